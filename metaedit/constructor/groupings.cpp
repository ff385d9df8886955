/*
 * Links an object to a group object at the end of a group route, picked by key when that end is a
 * list, and lays the back connections that fill a group created automatically. Refresh reads the
 * routes and the creation switch from the target attribute's sockets. Build goes the other way for
 * a new grouping: it settles the back connections first, then applies the grouping, the switch and
 * the back connections in that order. The older layout can only be read and deleted;
 * ConvertVersionZeroGroupings rebuilds it as a TGrouping.
 */
#include "metaedit/constructor/groupings.h"

#include <vector>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "model/atoms/atoms.h"
#include "model/declared/functional_base.h"

namespace qx {

namespace {

// These parameter numbers are stored in Code1 of the sockets. Build writes them and Refresh and
// the conversion search by them, so a changed number would leave stored groupings unrecognised.
constexpr int32_t kGroupingParam = 5;
constexpr int32_t kAutoCreateParam = 6;
// Read only for the older layout, where the key has a socket of its own. The present layout hangs
// the key route on link 2 of the grouping socket.
constexpr int32_t kOldKeyParam = 7;
constexpr int32_t kBackParam = 3;

const char kComputedKey[] =
    "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый атрибут. Варианты: снимите "
    "функционал / постройте группировку без автосоздания / измените схему метаданных";

// The first live incoming socket of the parameter, of the feeding kind and of element 0 or Element.
const TSocket* ParamSocket(const TAttr* attr, int32_t param_no, uint8_t func_kind, int32_t element) {
  // Starting from nil makes NextSocket give the first socket. A socket on element 0 serves every
  // element, so the one met first wins, be it for the whole attribute or for the element.
  TSocket* socket = nullptr;
  while (attr != nullptr && attr->NextSocket(socket, 0)) {
    if (!socket->IsIn() || (!socket->IsMain() && !socket->IsConstant())) continue;
    if (socket->Code1 == param_no && socket->Code2 == func_kind && (socket->Element == 0 || socket->Element == element))
      return socket;
  }
  return nullptr;
}

// The type a route step moves to from Type.
TType* StepTarget(TType* type, const TInterimMetaRouteUnit& step) {
  // A step may name its type explicitly, for instance a successor of the declared one; 0 means the
  // value type of the step attribute as Type sees it.
  if (step.GetType != 0) return TMetaConstructor::RequireType(step.GetType);
  const TAttr* attr = AttrOfType(type, step.IDA);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr->ValueType();
}

// A constant source on the parameter: a constant socket whose TAtomConstSourceFunc holds Text.
// The value sources of constants come with their own unit; a grouping needs only this one.
void BuildConstSource(const TElemAddr& target, uint8_t func_kind, int32_t param_no, std::string_view text) {
  TSocketProps props;
  props.Init(skConstant, target.Element(), false, false, false, false, svIn, func_kind, param_no, nullptr, 0);
  props.SrcFunc().Index = FuncManager().IndexOfClassName("TAtomConstSourceFunc", fkSource);
  // The value goes into property 1 of the source functional, the same property from which
  // TGrouping::Refresh reads the switch back.
  props.SrcFunc().SetValue(1, TAtomString::CreateFrom(text));
  RequireMetaConstructor().CreateSocketSlot(target.TypeKey(), target.AttrKey(), props);
}

// Prepares a new connection without any route. The caller must set SourceRoute, since
// TConnection::Check refuses a connection that has none.
std::unique_ptr<TConnection> NewConnection(int32_t idt, int32_t ida, int32_t element, uint8_t func_kind,
                                           int32_t param_no, uint8_t activity) {
  auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
  connection->Target = TElemAddr::Create(idt, ida, element);
  connection->FuncKind = func_kind;
  connection->ParamNo = param_no;
  connection->Activity = activity;
  return connection;
}

// The back connection that gives a new group object the owner of the group list: the embedding
// steps of the group route are followed from the target's class, the first other step is where the
// owner is read. A fixed key takes the owner whole.
std::unique_ptr<TConnection> OwnerBackConnection(const TMetaRoute& group_route, const TInterimMetaRouteUnit& s0,
                                                 TType* target_type, TType* n, int32_t b_ida, bool fixed) {
  // The connection is laid on the counterpart of the group attribute as class N sees it. For a
  // group route of embedding steps E1 and E2 followed by a relation R, the source route becomes
  // S0, E1, E2 with R as the end attribute; if R comes first, it is just S0 and R.
  const TAttr* b_in_n = AttrOfType(n, b_ida);
  if (b_in_n == nullptr) RaiseError("Оппозитный атрибут не получен");
  std::unique_ptr<TConnection> c1 = NewConnection(n->IDT, b_ida, 0, 2, kBackParam, 0);
  c1->JudgeCompatibility = false;
  c1->AllElements = b_in_n->PhysicFlag();
  c1->SourceRoute = std::make_unique<TMetaRoute>();
  auto first = std::make_unique<TInterimMetaRouteUnit>();
  first->Assign(s0);
  c1->SourceRoute->Path.Add(std::move(first));
  bool ended = false;
  // Moves only along embedding steps, so that each step attribute is looked up in the class the
  // route has reached.
  TType* cls = target_type;
  for (int32_t i = 1; i <= group_route.Path.Count() && !ended; ++i) {
    const TInterimMetaRouteUnit& step = *group_route.Path.Items(i);
    const TAttr* step_attr = AttrOfType(cls, step.IDA);
    if (step_attr == nullptr) RaiseError("Атрибут не найден");
    if (TMetaConstructor::RelationKind(step_attr) == rkEmbedding) {
      auto copy = std::make_unique<TInterimMetaRouteUnit>();
      copy->Assign(step);
      c1->SourceRoute->Path.Add(std::move(copy));
      cls = StepTarget(cls, step);
      continue;
    }
    // The get side of this step becomes the end of the route: the owner is read from the attribute
    // and not passed through. Steps after it are not needed.
    c1->SourceRoute->Last.IDA = step.IDA;
    c1->SourceRoute->Last.Element = step.GetNumber;
    c1->SourceRoute->Last.PA = step.GetPA;
    ended = true;
  }
  // A route that is empty or made of embedding steps alone has no attribute from which the owner
  // could be read.
  if (!ended) RaiseError("источник значения для Back соединения не найден");
  // With no active steps the U and R marks go to the set sockets of the chain, the opposite of
  // what Build asks for the grouping connection.
  c1->SourceRoute->ActiveSteps = 0;
  // Overrides the element taken from the step: had its GetNumber been 2, the end would still be
  // read as the whole array, and the whole target attribute is fed.
  if (fixed) {
    c1->AllElements = true;
    c1->SourceRoute->Last.PA = true;
    c1->SourceRoute->Last.Element = 0;
  }
  return c1;
}

// The back connection that gives a new group object the target's key: along the key route of the
// group list's sorting reversed, from the group object (s0) over the key route. A key that is no
// reference gets its value back through TInFunc_AtomBack (key_gets_back), which a computed key
// cannot.
std::unique_ptr<TConnection> KeyBackConnection(TMetaConstructor& constructor, const TSorting& sorting,
                                               const TSortingParam& group_key, const TMetaRoute& key_route,
                                               const TInterimMetaRouteUnit& s0, TType* n, bool& key_gets_back) {
  // The route is built from its middle outwards. It begins as the key route from the target, gets
  // S0 in front, and then each reversed sorting step in front of that. With sorting steps P1 and
  // P2 it ends as reversed P2, reversed P1, S0 and the key route, leading from the class that
  // holds the group key to the target's key.
  const TMetaRoute& sort_key = *sorting.KeyRoute;
  auto route = TMetaRoute::Clone(&key_route);
  auto front = std::make_unique<TInterimMetaRouteUnit>();
  front->Assign(s0);
  route->Path.InsertFirst(std::move(front));
  TType* step_cls = n;
  for (int32_t i = 1; i <= sort_key.Path.Count(); ++i) {
    const TInterimMetaRouteUnit& step = *sort_key.Path.Items(i);
    TType* opposite_type = nullptr;
    const TAttr* opposite = constructor.GetOppositeAttr(step_cls, step.IDA, opposite_type);
    auto reversed = std::make_unique<TInterimMetaRouteUnit>();
    reversed->IDA = opposite->IDA;
    // Walking a step backwards swaps its two sides: what was the get element, type and array mark
    // becomes the set one, and the reverse.
    reversed->GetNumber = step.SetNumber;
    reversed->GetPA = step.SetPA;
    reversed->SetNumber = step.GetNumber;
    reversed->SetPA = step.GetPA;
    reversed->SetType = step.GetType;
    reversed->GetType = step.SetType;
    // The first sorting step, reversed, has to arrive in N, where S0 begins. If the opposite
    // attribute is not declared with N as its value type, N is named explicitly.
    if (i == 1) reversed->GetType = opposite->ValueType() == n ? step.SetType : n->IDT;
    route->Path.InsertFirst(std::move(reversed));
    // Moves on along the sorting route itself, so that the next opposite is looked up in the class
    // that the next step starts from.
    step_cls = StepTarget(step_cls, step);
  }
  // A reference key is fed through the back parameter. Another key is fed through parameter 1 and
  // needs TInFunc_AtomBack as its functional, which the caller must put there when key_gets_back
  // comes back true.
  int32_t param_no = kBackParam;
  if (!TMetaConstructor::IsReferenceAttr(group_key.Attr)) {
    // A key without a functional, or with TInFunc_AtomBack already, can be used. Any other
    // functional computes the key, and replacing it would lose that computation, so the grouping
    // is refused here, before Build has changed anything.
    const std::string main = StoredFuncClassName(group_key.Attr->CalcFunc());
    if (!main.empty() && main != "TInFunc_AtomBack") RaiseError(kComputedKey);
    key_gets_back = true;
    param_no = 1;
  }
  const int32_t key_element = sort_key.Last.Element;
  std::unique_ptr<TConnection> connection =
      NewConnection(group_key.Type->IDT, group_key.Attr->IDA, key_element, 2, param_no, 0);
  connection->JudgeCompatibility = false;
  // Element 0 of an array key means that all its elements are fed; a key with a given element gets
  // only that one.
  connection->AllElements = key_element == 0 && group_key.Attr->PhysicFlag();
  route->ActiveSteps = 0;
  connection->SourceRoute = std::move(route);
  return connection;
}

}  // namespace

TGrouping::TGrouping() = default;
TGrouping::~TGrouping() = default;

std::unique_ptr<TGrouping> TGrouping::CreateFromSocket(const TSocketAddr& socket) {
  auto grouping = std::make_unique<TGrouping>();
  grouping->SocketAddr = TSocketAddr::Create(socket.TypeKey(), socket.AttrKey(), socket.SocketKey());
  grouping->Reload();
  return grouping;
}

// Answers 0 when there is no target or no switch socket. Refresh takes the lack of a socket as
// creation switched on.
int32_t TGrouping::AutoCreateSocket() const {
  if (Target == nullptr) return 0;
  const TSocket* socket = ParamSocket(TargetAttr(), kAutoCreateParam, FuncKind, Target->Element());
  return socket == nullptr ? 0 : socket->IDS;
}

bool TGrouping::WholeArrayTarget() const {
  const TAttr* attr = TargetAttr();
  return attr != nullptr && Target->Element() == 0 && attr->PhysicFlag();
}

// Reads the mark from the end socket of the key chain on link 2, not from KeyRoute, which only has
// to exist. A grouping whose fed socket has nothing on link 2 answers false.
bool TGrouping::KeyWholeArray() const {
  if (KeyRoute == nullptr) return false;
  const TSocket* fed = LiveSocket();
  const TSocket* last = fed == nullptr ? nullptr : fed->LinkSocket(2);
  if (last == nullptr) return false;
  // Follows the chain to its last socket; the limit of 256 steps keeps a chain that closes on
  // itself from looping for ever.
  for (int guard = 0; last->GetS != nullptr && guard < 256; ++guard) last = last->GetS;
  return last->Flag(kSocketWholeArrayBit);
}

// Attr and the result go together: when the route names no attribute both are nil, so callers may
// test either one.
TType* TGrouping::GroupEnd(TAttr*& attr) const {
  attr = nullptr;
  TType* type = TargetType();
  if (type == nullptr || GroupRoute == nullptr) return nullptr;
  TType* end = RequireMetaConstructor().ResolveRoute(type, *GroupRoute, attr);
  return attr == nullptr ? nullptr : end;
}

// Only a list has a sorting to search by key. A group route that ends in a single value, or cannot
// be resolved, gives nil, and the grouping then works without a key.
std::unique_ptr<TSorting> TGrouping::GroupSorting() const {
  TAttr* attr = nullptr;
  TType* end = GroupEnd(attr);
  if (attr == nullptr || !attr->IsMulti()) return nullptr;
  return TSorting::CreateFromAttr(end, attr->IDA);
}

TAttr* TGrouping::GroupKeyAttr() const {
  std::unique_ptr<TSorting> sorting = GroupSorting();
  return sorting == nullptr ? nullptr : sorting->KeyAttr();
}

// The inherited part comes first, and a live fed socket is required, as it is dereferenced for
// both routes.
void TGrouping::Refresh() {
  TCustomSource::Refresh();
  const TSocket* fed = LiveSocket();
  const int32_t idt = SocketAddr->TypeKey();
  GroupRoute = RequireMetaConstructor().RouteOnLink(idt, *fed, 0);
  // Cleared before the call because the older layout's RefreshKeyRoute assigns a route only when
  // it finds a key socket; without this an earlier route would remain.
  KeyRoute = nullptr;
  RefreshKeyRoute(*fed);
  AutoCreateRoute = nullptr;
  // The switch has three stored forms: no socket means constant true, a constant socket holds the
  // value as text, and any other socket carries a route. Build writes the same three forms.
  const TSocket* switch_socket = SocketOfAttr(TargetAttr(), AutoCreateSocket());
  if (switch_socket == nullptr) {
    AutoCreateConst = true;
    AutoCreate = true;
  } else if (switch_socket->IsConstant()) {
    AutoCreateConst = true;
    const auto* source = dynamic_cast<const TFuncEx*>(switch_socket->SrcFunc());
    const TAtomValue* text = source == nullptr || source->PropertyCount() < 1 ? nullptr : source->GetProperty(1);
    // Starts as false, so a constant with no text or with text that is not a logical value reads
    // as switched off.
    std::unique_ptr<TAtomLogic> value = TAtomLogic::CreateFrom(false);
    const bool parsed = text != nullptr && TAtomLogic::CanParse(text->GetText());
    if (parsed) value->SetText(text->GetText());
    AutoCreate = parsed && value->Equals(AtomTrue());
  } else {
    // AutoCreate keeps its former value here and means nothing while AutoCreateConst is false, so
    // the constant flag has to be tested first.
    AutoCreateConst = false;
    AutoCreateRoute = RequireMetaConstructor().RouteOnLink(idt, *switch_socket, 0);
  }
}

void TGrouping::RefreshKeyRoute(const TSocket& fed) {
  KeyRoute = RequireMetaConstructor().RouteOnLink(SocketAddr->TypeKey(), fed, 2);
}

void TGrouping::Build() {
  // Checked before anything else: a stored grouping consists of several connections, and rewriting
  // them in place is not supported.
  if (!IsNew) RaiseError("пока модификация не допустима");
  TMetaConstructor& c = RequireMetaConstructor();
  TType* target_type = TargetType();
  TAttr* target_attr = TargetAttr();
  if (target_attr == nullptr || GroupRoute == nullptr) RaiseError("Атрибут не найден");

  // The working values.
  TAttr* a = nullptr;
  TType* l = GroupEnd(a);
  if (a == nullptr) RaiseError("Атрибут не найден");
  const bool a_list = a->IsMulti();
  std::unique_ptr<TSorting> sorting = a_list ? GroupSorting() : nullptr;
  const TSortingParam group_key = sorting == nullptr ? TSortingParam{} : sorting->Key();
  // The class of a group object is the narrower of what the target attribute and the group
  // attribute accept, since it has to fit both.
  TType* n = NarrowerType(target_attr->ValueType(), a->ValueType());
  // A switch read through a route may turn out true at run time, so the back connections are
  // prepared for it too; only a constant false does without them.
  const bool auto_create = !AutoCreateConst || AutoCreate;

  // What the back connections need is settled before anything is built, so that a refusal leaves
  // the model as it was.
  std::unique_ptr<TConnection> c1;
  // Both stay nil when creation is off, and C2 also when there is no key to give; the steps at the
  // end of Build then pass over them.
  std::unique_ptr<TConnection> c2;
  bool key_gets_back = false;
  if (auto_create) {
    if (n == nullptr) RaiseError("Тип не найден");
    TType* b_type = nullptr;
    const TAttr* b = c.GetOppositeAttr(l, a->IDA, b_type);
    TType* t_type = nullptr;
    const TAttr* t_opposite = c.GetOppositeAttr(target_type, target_attr->IDA, t_type);
    // The list is sorted by the very reference that leads back to its owner, and that reference is
    // an array. C1 then fills the whole key, so no C2 is made.
    const bool fixed = group_key.Attr != nullptr && group_key.Attr->IDA == b->IDA && group_key.Attr->PhysicFlag() &&
                       TMetaConstructor::IsReferenceAttr(group_key.Attr);
    // S0: from the group object back to the target through the target's counterpart.
    const TAttr* t_in_n = AttrOfType(n, t_opposite->IDA);
    // This step is shared by both back connections, each of which copies it. Its get side goes
    // from the new group object to the target, its set side describes the way back.
    TInterimMetaRouteUnit s0;
    s0.IDA = t_opposite->IDA;
    // The type is named only where the declared one does not say it: 0 if the counterpart in N
    // already has the target class as its value type, otherwise the target class itself.
    s0.GetType = t_in_n != nullptr && t_in_n->ValueType() == target_type ? 0 : target_type->IDT;
    // The way back goes through the element being grouped: for a target on element 2 the set
    // number is 2, while element 0 of an array also sets the whole array mark below.
    s0.SetNumber = Target->Element();
    s0.SetType = target_attr->ValueType() != n ? n->IDT : 0;
    s0.SetPA = WholeArrayTarget();

    // C1 gives the new group object the owner of the group list: the embedding steps of the group
    // route are followed, the first other step is where the owner is read.
    c1 = OwnerBackConnection(*GroupRoute, s0, target_type, n, b->IDA, fixed);

    // C2 gives it the target's key, along the key route of the group list's sorting reversed.
    if (!fixed && a_list && sorting != nullptr && group_key.Attr != nullptr && KeyRoute != nullptr)
      c2 = KeyBackConnection(c, *sorting, group_key, *KeyRoute, s0, n, key_gets_back);
  }

  // The grouping connection.
  auto grouping = NewConnection(Target->TypeKey(), Target->AttrKey(), Target->Element(), FuncKind, kGroupingParam, 1);
  grouping->JudgeCompatibility = JudgeCompatibility;
  grouping->AllElements = WholeArrayTarget();
  grouping->SourceRoute = TMetaRoute::Clone(GroupRoute.get());
  // All steps are active, so with a path of two steps both carry their U and R marks on the get
  // sockets and none on the set sockets.
  grouping->SourceRoute->ActiveSteps = GroupRoute->Path.Count();
  // A list is read through TOutFunc_FAR, which is given the key as the target parameter below. A
  // single group value needs no outgoing functional, hence 0.
  grouping->SourceRoute->Last.OutFunc = a_list ? FuncManager().IndexOfClassName("TOutFunc_FAR", fkOutgoing) : 0;
  if (a_list && KeyRoute != nullptr) {
    grouping->TargetParamRoute = TMetaRoute::Clone(KeyRoute.get());
    TAttr* key_attr = nullptr;
    c.ResolveRoute(target_type, *KeyRoute, key_attr);
    // A key route that ends on an array without naming an element passes the whole array, and this
    // has to be said explicitly in the route's end.
    if (KeyRoute->Last.Element == 0 && key_attr != nullptr && key_attr->PhysicFlag())
      grouping->TargetParamRoute->Last.PA = true;
  }
  grouping->Apply();
  // The socket is known only after Apply. The address is copied because the connection that owns
  // it is gone when Build returns.
  SocketAddr = TSocketAddr::Create(grouping->SocketAddr->TypeKey(), grouping->SocketAddr->AttrKey(),
                                   grouping->SocketAddr->SocketKey());

  // The switch of automatic creation.
  if (!AutoCreateConst) {
    // The switch feeds another parameter of the same functional and element as the grouping, and
    // is fully active, whereas the grouping connection is partly active.
    auto switch_connection =
        NewConnection(Target->TypeKey(), Target->AttrKey(), Target->Element(), FuncKind, kAutoCreateParam, 0);
    switch_connection->JudgeCompatibility = JudgeCompatibility;
    switch_connection->SourceRoute = TMetaRoute::Clone(AutoCreateRoute.get());
    if (switch_connection->SourceRoute == nullptr) RaiseError("Источник значения(ий) не задан");
    switch_connection->Apply();
  } else if (!AutoCreate) {
    // Only the constant false is stored. A constant true needs no socket, as Refresh reads a
    // missing one as true.
    BuildConstSource(*Target, FuncKind, kAutoCreateParam, AtomFalse()->GetText());
  }

  // The back connections come last, after the grouping they serve.
  if (c1 != nullptr) c1->Apply();
  if (key_gets_back) {
    // The key receives its functional before C2 is applied, so that it is in place when C2
    // connects to the key's parameter 1.
    std::unique_ptr<TVAttr> key =
        TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(group_key.Type->IDT, group_key.Attr->IDA), true);
    key->Props().CalcFunc().Index = FuncManager().IndexOfClassName("TInFunc_AtomBack", fkIncoming);
    key->Apply();
  }
  if (c2 != nullptr) c2->Apply();
}

// --- the older layout ---

std::unique_ptr<TGroupingVersion_Zero> TGroupingVersion_Zero::CreateFromSocket(const TSocketAddr& socket) {
  auto grouping = std::make_unique<TGroupingVersion_Zero>();
  grouping->SocketAddr = TSocketAddr::Create(socket.TypeKey(), socket.AttrKey(), socket.SocketKey());
  grouping->Reload();
  return grouping;
}

// Objects of this class are made only to read an old grouping and delete it; the conversion
// creates a TGrouping instead.
void TGroupingVersion_Zero::Build() { RaiseError("старая версия, создание не поддерживается"); }

// Here the key is the source of a separate main socket, so its route is on link 0 of that socket
// and not on link 2 of Fed. If there is none, KeyRoute stays nil as Refresh left it.
void TGroupingVersion_Zero::RefreshKeyRoute(const TSocket& fed) {
  const TSocket* key = ParamSocket(TargetAttr(), kOldKeyParam, FuncKind, fed.Element);
  if (key != nullptr && key->IsMain()) KeyRoute = RequireMetaConstructor().RouteOnLink(SocketAddr->TypeKey(), *key, 0);
}

// Finds the groupings of the older layout in the whole model and rebuilds each in the present one.
// Without a declaration or without such groupings it does nothing.
void ConvertVersionZeroGroupings() {
  // The sockets are collected first: the conversion adds and deletes sockets.
  std::vector<std::unique_ptr<TSocketAddr>> old;
  TDeclaration* decl = MDecl();
  TType* type = nullptr;
  while (decl != nullptr && decl->NextType(type)) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      // Only attributes that a class introduces or redefines are examined, and below only sockets
      // in the base state, so a grouping that successors inherit is not collected again for each
      // of them.
      const uint8_t state = type->Attrs->StateOf(attr->IDA);
      if ((state != amrsBase && state != amrsRedefined) || !TMetaConstructor::IsRelationAttr(attr) || attr->IsMulti())
        continue;
      TSocket* socket = nullptr;
      while (attr->NextSocket(socket, 0))
        // A grouping that has its key on link 2 is of the present layout already: the conversion
        // runs once however often it is called.
        if (attr->Sockets->StateOf(socket->IDS) == srsBase && socket->IsIn() && socket->IsMain() &&
            socket->Code1 == kGroupingParam && socket->LinkSocket(2) == nullptr)
          old.push_back(TSocketAddr::Create(type->IDT, attr->IDA, socket->IDS));
    }
  }
  // Leaves before a session is opened, so a model that has nothing to convert is not saved.
  if (old.empty()) return;
  InSavedSession([&](TMetaStructAlteration&) {
    for (const std::unique_ptr<TSocketAddr>& addr : old) {
      std::unique_ptr<TGroupingVersion_Zero> zero = TGroupingVersion_Zero::CreateFromSocket(*addr);
      // Made in the new state, which TGrouping::Build insists on.
      auto grouping = TVirtualMeta::CreateWithState<TGrouping>(true);
      grouping->Target = TElemAddr::Create(zero->Target->TypeKey(), zero->Target->AttrKey(), zero->Target->Element());
      grouping->FuncKind = zero->FuncKind;
      // The routes are cloned because the old object owns its own; everything needed must be
      // copied before it is deleted.
      grouping->GroupRoute = TMetaRoute::Clone(zero->GroupRoute.get());
      grouping->KeyRoute = TMetaRoute::Clone(zero->KeyRoute.get());
      grouping->AutoCreateConst = zero->AutoCreateConst;
      grouping->AutoCreate = zero->AutoCreate;
      grouping->AutoCreateRoute = TMetaRoute::Clone(zero->AutoCreateRoute.get());
      // The old sockets go first, since the new grouping feeds the same parameter of the same
      // element. Both steps run inside one session for all the groupings.
      zero->Delete();
      grouping->Apply();
    }
  });
}

}  // namespace qx
