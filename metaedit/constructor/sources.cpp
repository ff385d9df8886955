/*
 * Turns source descriptions into chains of sockets and reads such chains back as sources and
 * routes. Apply deletes a bound source that cannot be modified and carries on with it as new;
 * Write then runs Build between the alteration's brackets and continues with the SocketAddr that
 * Build leaves. In the other direction SourceForSocket picks a class from the socket's kind,
 * functional and parameter number, and that class's Refresh fills its fields from the live socket.
 * Chain reading rests on TakeChainStep, which moves one type, attribute and socket triple along
 * the chain for RouteFromSocket and FollowChain. Routes hold identifiers only, so the functions
 * that walk one use StepTarget to learn the type reached after each step.
 */
#include "metaedit/constructor/sources.h"

#include "engine/functionals/incoming_base.h"
#include "foundation/cells/errors.h"
#include "metaedit/alteration/decl_props.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/groupings.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sockets.h"
#include "model/declared/functional_base.h"
#include "platform/format.h"

namespace qx {

TType* TCustomSource::TargetType() const { return TTypeAddr::ResolveType(Target.get()); }

TAttr* TCustomSource::TargetAttr() const { return Target == nullptr ? nullptr : Target->ResolveAttr(); }

TSocket* TCustomSource::LiveSocket() const { return SocketAddr == nullptr ? nullptr : SocketAddr->ResolveSocket(); }

// The conglomerate number is kept in the socket's Revision. Write passes it on, so a source
// rebuilt in place keeps its number, while one whose address Apply has dropped passes 0.
int32_t TCustomSource::ExistingConglomerate() const {
  const TSocket* socket = LiveSocket();
  return socket == nullptr ? 0 : static_cast<int32_t>(socket->Revision);
}

// Without read_now only SocketAddr is filled: Target stays nil and the other fields keep their
// defaults until a reload.
std::unique_ptr<TCustomSource> TCustomSource::CreateForSocket(TClass cls, const TSocketAddr& addr, bool read_now) {
  std::unique_ptr<TVirtualMeta> made = CreateWithState(cls, false);
  auto* source = dynamic_cast<TCustomSource*>(made.get());
  if (source == nullptr) RaiseAlgorithmError("made is TCustomSource");
  // Ownership moves from the base pointer to the typed one only after the cast has succeeded; on
  // the error path above, made still frees the object.
  static_cast<void>(made.release());
  std::unique_ptr<TCustomSource> held(source);
  held->SocketAddr = TSocketAddr::Create(addr.TypeKey(), addr.AttrKey(), addr.SocketKey());
  if (read_now) held->Reload();
  return held;
}

// The target's type and attribute come from the address and its element from the socket, so a
// bound source feeds the attribute its socket lies in. The missing socket is reported before any
// field changes, and derived classes rely on that: after this call they use LiveSocket without
// testing it.
void TCustomSource::Refresh() {
  const TSocket* socket = LiveSocket();
  if (socket == nullptr) RaiseError("Сокет не найден");
  Target = TElemAddr::Create(SocketAddr->TypeKey(), SocketAddr->AttrKey(), socket->Element);
  FuncKind = socket->Code2;
}

void TCustomSource::Write() {
  TMetaStructAlteration& alt = StructAlteration();
  alt.LockActivity();
  alt.BeginNewSockets();
  try {
    // The block's scope ends before the new-socket batch does, also when Build raises: unwinding
    // destroys it before the handler closes the batch and releases the activity lock.
    TConglomerateBlock conglomerate(alt, ExistingConglomerate());
    Build();
  } catch (...) {
    alt.EndNewSockets();
    alt.UnlockActivity();
    throw;
  }
  alt.EndNewSockets();
  alt.UnlockActivity();
  // SocketAddr may be read only from here on, because for a new source Build has just set it.
  TType* type = TMetaConstructor::RequireType(SocketAddr->TypeKey());
  // A functional whose class is not built yet declares no parameters to judge the chain by.
  const auto* fed = dynamic_cast<const TFuncEx*>(AttrOfType(type, SocketAddr->AttrKey())->FunctionalOfKind(FuncKind));
  // A placeholder functional skips only the compatibility test; the activity recalculation below
  // depends on JudgeCompatibility alone. A target without a functional of this kind is still
  // judged.
  const bool judged = JudgeCompatibility && (fed == nullptr || !fed->IsPlaceholder());
  if (judged && !alt.CanActivate(type, SocketAddr->AttrKey(), SocketAddr->SocketKey()))
    RaiseError("попытка построить несовместимый источник данных");
  if (JudgeCompatibility) alt.RecalcSocketActivityTree(type, SocketAddr->AttrKey(), SocketAddr->SocketKey());
  // Runs for unjudged sources too, so clearing JudgeCompatibility does not suppress the correction
  // of the functional.
  RequireMetaConstructor().CorrectFuncIfNeeded(type, SocketAddr->AttrKey(), SocketAddr->SocketKey());
}

void TCustomSource::DeleteEntity() {
  if (SocketAddr == nullptr) RaiseError("Сокет не найден");
  StructAlteration().DeleteSocket(TMetaConstructor::RequireType(SocketAddr->TypeKey()), SocketAddr->AttrKey(), false,
                                  SocketAddr->SocketKey());
}

// An unresolved type or attribute is printed as an empty name with 0, giving " Цель: (0).(0)", so
// a description can still be made for an error message.
void TCustomSource::GetDescription(std::string& text) const {
  TVirtualMeta::GetDescription(text);
  const TType* type = TargetType();
  const TAttr* attr = TargetAttr();
  text += Format(" Цель: %s(%d).%s(%d)", type == nullptr ? std::string() : type->Name, type == nullptr ? 0 : type->IDT,
                 attr == nullptr ? std::string() : attr->FullName(), attr == nullptr ? 0 : attr->IDA);
  const std::string details = GetDetails();
  if (!details.empty()) text += " " + details;
}

void TCustomSource::Apply() {
  if (!IsNew && !SupportsModify()) {
    if (!SupportsRecreate()) {
      std::string description;
      Describe(description);
      RaiseError("Попытка удалить источник, не поддерживающий пересоздание. " + description);
    }
    // The order matters: DeleteEntity raises without SocketAddr, so the address is dropped only
    // after the deletion. The other fields stay in the object and are what Build makes the new
    // sockets from.
    Delete();
    SocketAddr.reset();
    IsNew = true;
  }
  TVirtualMeta::Apply();
}

TFunctional* TCustomStdSource::FeedingFunc() const {
  const TAttr* attr = TargetAttr();
  return attr == nullptr ? nullptr : attr->FunctionalOfKind(FuncKind);
}

// ParamNo counts from 1: with four declared parameters, 0 and 5 both give nil. The range test also
// covers connections whose ParamNo holds an entity number instead of a position.
const TInParam* TCustomStdSource::FeedingParam() const {
  const auto* func = dynamic_cast<const TFuncEx*>(FeedingFunc());
  const auto* decl = func == nullptr ? nullptr : dynamic_cast<const TInFuncDecl*>(func->Decl);
  if (decl == nullptr || ParamNo < 1 || ParamNo > decl->Params.Count()) return nullptr;
  return decl->Params.GetItem(ParamNo);
}

void TCustomStdSource::Refresh() {
  TCustomSource::Refresh();
  const TSocket* socket = LiveSocket();
  ParamNo = socket->Code1;
  AllElements = socket->Flag(kSocketWholeArrayBit);
}

// --- direct references ---

namespace {

TAttr* RequireStepAttr(const TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr;
}

// An explicit get transition type wins over the attribute's value type, and then the step's
// attribute is not looked up at all. With GetType 0 the attribute must exist and have a value
// type, otherwise this raises.
TType* StepTarget(const TType* type, const TInterimMetaRouteUnit& step) {
  if (step.GetType != 0) return TMetaConstructor::RequireType(step.GetType);
  TType* next = RequireStepAttr(type, step.IDA)->ValueType();
  if (next == nullptr) RaiseError("Тип не найден");
  return next;
}

}  // namespace

void TDirect::Refresh() {
  TCustomSource::Refresh();
  const TSocket* socket = LiveSocket();
  Route = socket->GetA == nullptr
              ? nullptr
              : RequireMetaConstructor().RouteFromSocket(SocketAddr->TypeKey(), socket->GetA->IDA, socket->GetS->IDS);
}

// Apply turns a bound direct source into a new one before Write gets here, so the first error is
// met only when Build is reached without that conversion.
void TDirect::Build() {
  if (!IsNew) RaiseError("модификация не поддерживается");
  if (Route == nullptr) RaiseError("Источник значения(ий) не задан");
  // Every step is made active, so a route of three steps gets ActiveSteps 3, whatever count the
  // caller had set.
  Route->ActiveSteps = Route->Path.Count();
  const TAttr* target = TargetAttr();
  if (target == nullptr) RaiseError("Атрибут не найден");
  auto direct = TVirtualMeta::CreateWithState<TConnection>(true);
  direct->Target = TElemAddr::Create(Target->TypeKey(), Target->AttrKey(), Target->Element());
  direct->FuncKind = FuncKind;
  // The number is also how the source is recognized later: SourceForSocket takes an incoming main
  // socket of the direct functional with Code1 equal to 2 for a TDirect.
  direct->ParamNo = 2;
  // A target that names one element, say 3, is fed alone; only element 0 of an attribute with the
  // physic flag is fed as a whole array.
  direct->AllElements = Target->Element() == 0 && target->PhysicFlag();
  direct->Activity = 0;
  // The connection gets its own copy because Route is still needed by BuildFarRule and stays with
  // this source.
  direct->SourceRoute = TMetaRoute::Clone(Route.get());
  direct->Apply();
  // The address is copied, as the connection object is freed when Build returns. It is the direct
  // connection's socket, not the back one's, that stands for this source.
  SocketAddr = TSocketAddr::Create(direct->SocketAddr->TypeKey(), direct->SocketAddr->AttrKey(),
                                   direct->SocketAddr->SocketKey());
  BuildFarRule();
}

// Example: the target attribute is a and Route goes through embedding e, then relation r. The path
// starts as [a]; passing e puts its opposite in front, giving [opposite of e, a]; r then becomes
// the restricted attribute, in the class that e leads to. The finished route runs from that class
// back through e, out through a, and ends at the opposite of Route's end attribute.
void TDirect::BuildFarRule() {
  TMetaConstructor& c = RequireMetaConstructor();
  TType* target_type = TargetType();
  TAttr* target = TargetAttr();
  TAttr* end = nullptr;
  TType* end_type = c.ResolveRoute(target_type, *Route, end);
  if (end == nullptr) RaiseError("Атрибут не найден");
  TType* opposite_type = nullptr;
  const TAttr* end_opposite = c.GetOppositeAttr(end_type, end->IDA, opposite_type);
  auto far = TVirtualMeta::CreateWithState<TConnection>(true);
  far->FuncKind = 2;
  far->ParamNo = 4;
  far->AllElements = false;
  far->Activity = 2;
  far->SourceRoute = TMetaRoute::CreateTo(end_opposite->IDA, false, 0, 0);
  // The first step goes out through the target attribute, to the narrower of the two ends' types.
  TType* narrow = NarrowerType(target->ValueType(), end->ValueType());
  // When neither type is the narrower one the target's own value type stands, and the unit below
  // then carries no get transition type.
  if (narrow == nullptr) narrow = target->ValueType();
  TType* back_type = nullptr;
  const TAttr* target_opposite = c.GetOppositeAttr(target_type, target->IDA, back_type);
  // Types are written only where they differ from what the attributes already give; 0 means no
  // transition, which StepTarget reads as the attribute's value type.
  far->SourceRoute->Path.AddNew(target->IDA, Target->Element(), false,
                                target_opposite->ValueType() != target_type ? target_type->IDT : 0, 0, false,
                                narrow != target->ValueType() ? DeclEntityID(narrow) : 0);
  // The embeddings the route starts with are walked back in front of it; the first other step is
  // the attribute the rule restricts.
  TType* cls = target_type;
  for (int32_t i = 1; i <= Route->Path.Count(); ++i) {
    const TInterimMetaRouteUnit& step = *Route->Path.Items(i);
    if (TMetaConstructor::RelationKind(RequireStepAttr(cls, step.IDA)) != rkEmbedding) {
      far->Target = TElemAddr::Create(cls->IDT, step.IDA, step.GetNumber);
      break;
    }
    // The get and set halves change places because the step is walked in the opposite direction:
    // what the forward step read through its get side, the backward one has on its set side.
    auto back = std::make_unique<TInterimMetaRouteUnit>(c.OppositeAttrIDByIDT(cls->IDT, step.IDA), step.GetPA,
                                                        step.GetType, step.GetNumber, step.SetPA, step.SetType,
                                                        step.SetNumber);
    // Inserting in front reverses the order: embeddings e1 and e2 give opposite of e2, opposite of
    // e1, then the target attribute.
    far->SourceRoute->Path.InsertFirst(std::move(back));
    cls = StepTarget(cls, step);
  }
  // Reached with no target when the route has no steps or consists of embeddings only. The direct
  // connection has been applied by then; Write's handler closes the brackets.
  if (far->Target == nullptr) RaiseError("цель для построения производного FAR_RULE соединения не найдена");
  far->Apply();
}

namespace constructor {

TSourceFunc::TSourceFunc() : func_(std::make_unique<TFuncProps>()) {}
// Defined here because the header only declares TFuncProps, and unique_ptr needs the complete type
// to delete it.
TSourceFunc::~TSourceFunc() = default;

void TSourceFunc::SetFuncIndex(int32_t index) {
  // A new functional holds the declared default of each property.
  std::unique_ptr<TFunctional> made = FuncManager().CreateFunc(fkSource, index, 0, nullptr);
  func_->Capture(made.get());
}

void TSourceFunc::Refresh() {
  TCustomStdSource::Refresh();
  TSocketProps props;
  props.Capture(*LiveSocket());
  // Emptied first, so that a repeated refresh keeps no property values from the previous reading.
  func_->Clear();
  props.SrcFunc().CopyTo(*func_);
}

void TSourceFunc::Build() {
  std::unique_ptr<TVSocket> socket = TVSocket::CreateNew(*TAttrAddr::CreateFromKeys(Target->TypeKey(), Target->AttrKey()));
  // FuncKind and ParamNo are what Refresh later reads back from the socket's Code2 and Code1.
  socket->Props().Init(skConstant, Target->Element(), AllElements, false, false, false, svIn, FuncKind, ParamNo,
                       nullptr, 0);
  func_->CopyTo(socket->Props().SrcFunc());
  socket->Apply();
  const TSocketAddr* made = socket->SocketAddr();
  SocketAddr = TSocketAddr::Create(made->TypeKey(), made->AttrKey(), made->SocketKey());
}

}  // namespace constructor

// --- the source of a socket ---

std::unique_ptr<TCustomSource> TMetaSourceRoutes::SourceForSocket(const TSocketAddr& addr) {
  const TSocket* socket = addr.ResolveSocket();
  if (socket == nullptr) RaiseError("Сокет не найден");
  if (socket->Kind != skConstant && !(socket->Kind == skMain && socket->Vector == svIn))
    RaiseError("сокет не является сокетом источника");
  const TAttr* attr = AttrOfType(RequireType(addr.TypeKey()), addr.AttrKey());
  // The functional is found by the kind stored in Code2, so the same parameter number can mean
  // different sources: 2 gives a TDirect on the direct functional and a plain connection on
  // another. Parameter 4 of the direct functional, which the derived back connection feeds, is
  // also read as a TConnection.
  const bool direct = FuncHasRegIndex(FuncManager().IndexOfClassName("TInFunc_Direct", fkIncoming),
                                      attr->FunctionalOfKind(socket->Code2));
  TClass cls = nullptr;
  switch (socket->Kind) {
    case skConstant:
      cls = constructor::TSourceFunc::StaticClass();
      break;
    case skMain:
      if (direct && socket->Code1 == 5) {
        cls = TGrouping::StaticClass();
      } else if (direct && socket->Code1 == 2) {
        cls = TDirect::StaticClass();
      } else {
        cls = TConnection::StaticClass();
      }
      break;
    default:
      RaiseCaseError("AKind");
  }
  return TCustomSource::CreateForSocket(cls, addr, true);
}

void TMetaSourceRoutes::DeleteSourceAt(const TSocketAddr& addr) { SourceForSocket(addr)->Delete(); }

// --- the routes of the sources ---

namespace {

// RouteText leaves out the captions of these three, so that only a less usual functional shows in
// the text.
bool IsStandardEquality(int32_t out_func) {
  const TFuncManager& m = FuncManager();
  for (const char* name : {"TOutFunc_ListEqual", "TOutFunc_AtomEqualContext", "TOutFunc_AtomEqual"})
    if (out_func == m.IndexOfClassName(name, fkOutgoing)) return true;
  return false;
}

}  // namespace

// The step the get transport at (IDT, IDA, IDS) makes, the triple moved on to the next socket;
// false, the triple unchanged, for a socket that is no get transport. The step's set socket is
// where the next socket's set link leads.
bool TMetaSourceRoutes::TakeChainStep(int32_t& idt, int32_t& ida, int32_t& ids, TChainStep& step) {
  // The link walkers need no open alteration session.
  using alt = TMetaStructAlteration;
  const TSocket* socket = SocketOfAttr(AttrOfType(RequireType(idt), ida), ids);
  if (socket == nullptr) RaiseError("Сокет не найден");
  // Both the loop in RouteFromSocket and the count check in FollowChain rest on this: the end of
  // the chain returns false with the triple still naming the end socket.
  if (socket->Kind != skTrpGet) return false;
  int32_t next_idt = 0, next_ida = 0, next_ids = 0;
  if (!alt::GetStep(idt, ida, ids, next_idt, next_ida, next_ids)) RaiseError("not NextGetStep");
  const TSocket* next = SocketOfAttr(AttrOfType(RequireType(next_idt), next_ida), next_ids);
  if (next == nullptr) RaiseError("not NextGetStep");
  int32_t set_idt = 0, set_ida = 0, set_ids = 0;
  const TSocket* set = nullptr;
  // The set side hangs on the next socket, not on this one. A step whose next socket has no set
  // transport is still valid; its set fields are then zero and its Set address is nil.
  if (next->SetS != nullptr && next->SetS->Kind == skTrpSet &&
      alt::SetStep(next_idt, next_ida, next_ids, set_idt, set_ida, set_ids))
    set = next->SetS;
  step.Unit = std::make_unique<TInterimMetaRouteUnit>(
      ida, set != nullptr && set->Flag(kSocketWholeArrayBit), set != nullptr ? DeclEntityID(set->SocketType) : 0,
      set != nullptr ? set->Element : 0, socket->Flag(kSocketWholeArrayBit), DeclEntityID(socket->SocketType),
      socket->Element);
  if (set != nullptr) step.Unit->BackIDA = next->SetA != nullptr ? next->SetA->IDA : 0;
  step.Active = socket->Flag(kSocketUBit) || socket->Flag(kSocketRBit);
  step.Get = TSocketAddr::Create(idt, ida, ids);
  step.Set = set != nullptr ? TSocketAddr::Create(set_idt, set_ida, set_ids) : nullptr;
  // The triple moves last, after the step's own address has been stored from it.
  idt = next_idt;
  ida = next_ida;
  ids = next_ids;
  return true;
}

std::unique_ptr<TMetaRoute> TMetaSourceRoutes::RouteFromSocket(int32_t idt, int32_t ida, int32_t ids) {
  if (ids == 0) return nullptr;
  auto route = std::make_unique<TMetaRoute>();
  // Example: a get transport with U, one without U or R, then a main socket give two path steps
  // and ActiveSteps 1, and the main socket fills the last unit. Each unit is moved into the path,
  // and the next call makes a fresh one.
  for (TChainStep step; TakeChainStep(idt, ida, ids, step);) {
    if (step.Active) ++route->ActiveSteps;
    route->Path.Add(std::move(step.Unit));
  }
  // The socket is known to exist: the call that ended the loop has already looked it up and raises
  // when it is missing.
  const TSocket* socket = SocketOfAttr(AttrOfType(RequireType(idt), ida), ids);
  route->Last.IDA = ida;
  route->Last.Element = socket->Element;
  route->Last.PA = socket->Flag(kSocketWholeArrayBit);
  route->Last.OutFunc = FuncRegIndex(socket->OutFunc());
  return route;
}

// For a chain of two get transports and a source, Count 2 returns the second step and Count 3
// raises. Count 0 returns an empty step with nil pointers.
TChainStep TMetaSourceRoutes::FollowChain(int32_t idt, int32_t ida, int32_t count, int32_t ids) {
  TChainStep step;
  for (int32_t i = 1; i <= count; ++i)
    if (!TakeChainStep(idt, ida, ids, step)) RaiseAlgorithmError("функция добралась до источника значения");
  return step;
}

std::unique_ptr<TVSocket> TMetaSourceRoutes::SourceSocketOf(int32_t idt, int32_t ida, int32_t ids) {
  int32_t end_idt = 0, end_ida = 0, end_ids = 0;
  StructAlteration().FollowGetChain(idt, ida, ids, end_idt, end_ida, end_ids);
  return TVSocket::CreateFromAddr(*TSocketAddr::Create(end_idt, end_ida, end_ids), true);
}

std::unique_ptr<TMetaRoute> TMetaSourceRoutes::RouteOnLink(int32_t idt, const TSocket& socket, int slot) {
  const TAttr* attr = socket.LinkAttr(slot);
  const TSocket* start = socket.LinkSocket(slot);
  if (attr == nullptr || start == nullptr) return nullptr;
  return RouteFromSocket(idt, attr->IDA, start->IDS);
}

// Steps that cannot be followed raise, but a missing end attribute only leaves attr nil, so
// callers must test it.
TType* TMetaSourceRoutes::ResolveRoute(TType* type, const TMetaRoute& route, TAttr*& attr) {
  for (int32_t i = 1; i <= route.Path.Count(); ++i) type = StepTarget(type, *route.Path.Items(i));
  attr = AttrOfType(type, route.Last.IDA);
  return type;
}

bool TMetaSourceRoutes::RouteHasHalfLink(TType* type, const TMetaRoute& route) {
  for (int32_t i = 1; i <= route.Path.Count(); ++i) {
    const TInterimMetaRouteUnit& step = *route.Path.Items(i);
    // Tested before moving on, since the type behind a non-reference attribute may not be
    // resolvable. The last unit is not examined, and a route without steps gives false.
    if (!IsReferenceAttr(RequireStepAttr(type, step.IDA))) return true;
    type = StepTarget(type, step);
  }
  return false;
}

// Example: a step with get element 2 and a whole-array set side, then an end attribute with
// element 3, gives "  «-  Step[g2](SPA)  «-  End[3]", with the attributes' full names in place of
// Step and End.
std::string TMetaSourceRoutes::RouteText(TType* type, const TMetaRoute* route) {
  if (route == nullptr) return "[nil]";
  static constexpr char kSeparator[] = "  «-  ";
  std::string text;
  for (int32_t i = 1; i <= route->Path.Count(); ++i) {
    const TInterimMetaRouteUnit& step = *route->Path.Items(i);
    const TAttr* attr = RequireStepAttr(type, step.IDA);
    text += kSeparator + attr->FullName();
    if (step.GetNumber != 0) text += Format("[g%d]", step.GetNumber);
    if (step.SetNumber != 0) text += Format("[s%d]", step.SetNumber);
    if (step.GetPA) text += "(GPA)";
    if (step.SetPA) text += "(SPA)";
    const TType* value_type = attr->ValueType();
    if (step.GetType != 0 && step.GetType != DeclEntityID(value_type))
      text += Format("[get mst переход на ... %s]", RequireType(step.GetType)->Name);
    // The set transition is compared with the type the step leaves, the get transition with the
    // type it enters; type must therefore not advance until the step's text is complete.
    if (step.SetType != 0 && step.SetType != type->IDT)
      text += Format("[set mst переход на ... %s]", RequireType(step.SetType)->Name);
    type = StepTarget(type, step);
  }
  const TAttr* end = RequireStepAttr(type, route->Last.IDA);
  text += kSeparator + end->FullName();
  if (route->Last.Element != 0) text += Format("[%d]", route->Last.Element);
  if (route->Last.PA) text += "(PA)";
  if (route->Last.OutFunc != 0 && !IsStandardEquality(route->Last.OutFunc))
    text += "(" + FuncManager().OutgoingDecls().GetItem(route->Last.OutFunc)->Caption + ")";
  return text;
}

}  // namespace qx
