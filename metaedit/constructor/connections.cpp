#include "metaedit/constructor/connections.h"

#include <deque>
#include <string>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "engine/functionals/outgoing_base.h"
#include "model/declared/functional_base.h"

namespace qx {

// One socket of a chain being built: where it is and the snapshot its links are collected in.
struct TConnection::TChainEnd {
  // Type, attribute and socket keys; together they are the address the snapshot is stored under.
  int32_t IDT = 0;
  int32_t IDA = 0;
  int32_t IDS = 0;
  // Link changes are made here in memory and reach the model only when the snapshot is stored, so
  // each later change needs another store.
  std::unique_ptr<TSocketProps> Props;
};

namespace {

// Replaces the properties of an existing socket by the whole snapshot, so the snapshot must have
// been captured or fully initialised beforehand.
void Store(int32_t idt, int32_t ida, int32_t ids, const TSocketProps& props) {
  StructAlteration().SetSocketProps(idt, ida, ids, props);
}

// The step attribute in Cls; "Атрибут не найден" when Cls lacks it.
TAttr* StepAttr(int32_t cls, int32_t ida) {
  TAttr* attr = AttrOfType(TMetaConstructor::RequireType(cls), ida);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr;
}

int32_t OutFuncIndex(const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); }

}  // namespace

// Rebuilds the edited state from the live socket: link 0 gives the source route, the context link
// the target parameter. The source parameter hangs on the socket at the far end of the chain, so
// that end has to be found first.
void TConnection::Refresh() {
  TCustomStdSource::Refresh();
  const TSocket* target = LiveSocket();
  TMetaConstructor& c = RequireMetaConstructor();
  const int32_t idt = SocketAddr->TypeKey();
  // A missing link leaves the route null, which Check later reports for the source and which means
  // "no parameter" for the others.
  SourceRoute = target->GetA != nullptr ? c.RouteFromSocket(idt, target->GetA->IDA, target->GetS->IDS) : nullptr;
  TargetParamRoute =
      target->GetCtxA != nullptr ? c.RouteFromSocket(idt, target->GetCtxA->IDA, target->GetCtxS->IDS) : nullptr;
  SourceParamRoute = nullptr;
  SecondParamRoute = nullptr;
  TType* end_type = nullptr;
  TAttr* end_attr = nullptr;
  const TSocket* source = StructAlteration().GetChainEnd(idt, target, end_type, end_attr);
  // The route starts from the type where the chain ended, not from the target's type, because the
  // parameter belongs to the source.
  if (source != nullptr && source->GetCtxA != nullptr)
    SourceParamRoute = c.RouteFromSocket(end_type->IDT, source->GetCtxA->IDA, source->GetCtxS->IDS);
  Activity = static_cast<uint8_t>(TMetaStructAlteration::ChainDirection(target));
  // Kept, so that a connection applied again keeps the mark.
  PairMark = target->Flag(kSocketPairBit);
}

// The source is tested before the base checks and before AdjustActivity, which may change
// Activity, the active step count and the outgoing functional. Whether anything changed is of no
// interest here, so the flag is dropped.
void TConnection::Check() {
  if (SourceRoute == nullptr) RaiseError("Источник значения(ий) не задан");
  TCustomStdSource::Check();
  bool changed = false;
  AdjustActivity(changed);
}

// Holds the routes against the declarations of their outgoing functionals and raises on the first
// conflict. It runs from Write before the base class writes, so a refused connection has not been
// built.
void TConnection::CheckRoutes() const {
  TType* type = TargetType();
  if (type == nullptr) RaiseError("Тип не найден");
  TMetaConstructor& c = RequireMetaConstructor();
  const auto decl_of = [](const TMetaRoute* route) -> const TOutFuncDecl* {
    // Zero stands for the default functional that BuildChain picks by itself, so there is no
    // declaration to compare with.
    if (route == nullptr || route->Last.OutFunc == 0) return nullptr;
    // A position whose class is not built declares nothing to hold the routes to.
    const auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(route->Last.OutFunc));
    return decl != nullptr && decl->FuncClass != nullptr ? decl : nullptr;
  };
  // Only full activity is restricted here. With Activity 1 or 2 neither the functionals nor half
  // links on the way are looked at.
  if (Activity == 0) {
    const TInParam* param = FeedingParam();
    for (const TMetaRoute* route :
         {SourceRoute.get(), TargetParamRoute.get(), SourceParamRoute.get(), SecondParamRoute.get()}) {
      if (route == nullptr) continue;
      const TOutFuncDecl* decl = decl_of(route);
      // The functional's ban on activity is lifted when the fed parameter declares itself capable
      // of it; without a known parameter the ban stands.
      if (decl != nullptr && decl->NoActive != 0 && (param == nullptr || param->ActiveCapable == 0))
        RaiseError("в активном соединении задан параметр, который не может быть активным");
      if (c.RouteHasHalfLink(type, *route)) RaiseError("невозможно строить активное соединение через полуссылку");
    }
  }
  // The near parameters are the source's, the far one the target's.
  if (const TOutFuncDecl* end = decl_of(SourceRoute.get())) {
    // In these declarations 2 means the parameter is required and 0 that it is not accepted. Any
    // other value passes both tests, so the parameter is optional.
    if (end->NearParam == 2 && SourceParamRoute == nullptr) RaiseError("праметр источника необходим, но не задан");
    if (end->FarParam == 2 && TargetParamRoute == nullptr) RaiseError("целевой праметр необходим, но не задан");
    if (end->NearParam == 0 && SourceParamRoute != nullptr) RaiseError("праметр источника НЕ нужен, но задан");
    if (end->FarParam == 0 && TargetParamRoute != nullptr) RaiseError("целевой праметр НЕ нужен, но задан");
  }
  for (const TMetaRoute* route : {TargetParamRoute.get(), SourceParamRoute.get(), SecondParamRoute.get()}) {
    const TOutFuncDecl* decl = decl_of(route);
    if (decl == nullptr) continue;
    // A parameter's own functional may neither keep iterative memory nor require parameters.
    // Optional ones are tolerated, since only the value 2 is refused.
    if (decl->IterMemory != 0) RaiseError("функция параметра с итеративной памятью (ЗАПРЕЩЕНО)");
    if (decl->NearParam == 2 || decl->NearParam2 == 2 || decl->FarParam == 2)
      RaiseError("функция параметра с параметрами (ЗАПРЕЩЕНО)");
  }
}

// The checks come first because the base Write is what starts changing the model.
void TConnection::Write() {
  CheckRoutes();
  TCustomStdSource::Write();
}

// Gives the name to compare functionals by. A placeholder reports the class name it was stored
// with rather than its own, so name rules still work when the real class is not there; null gives
// an empty string.
std::string StoredFuncName(const TFunctional* func) {
  const auto* fx = dynamic_cast<const TFuncEx*>(func);
  if (fx == nullptr) return func == nullptr ? std::string() : func->ClassName();
  return fx->IsPlaceholder() ? fx->StoredClassName : fx->ClassName();
}

namespace {

// The functional's class is the registered class of the name or one of its descendants.
bool FuncInheritsFrom(const TFunctional* func, const char* name) {
  if (func == nullptr) return false;
  // The name is compared before the class, which lets a placeholder match exactly. Descendants are
  // recognised only through a registered class, so an unregistered name ends in false.
  if (StoredFuncName(func) == name) return true;
  const int32_t index = FuncManager().IndexOfClassName(name, fkIncoming);
  const TClass cls = index == 0 ? nullptr : FuncManager().FuncClass(fkIncoming, index);
  return cls != nullptr && ClassTypeOf(func)->InheritsFrom(cls);
}

}  // namespace

// Brings Activity, ActiveSteps and in one case the outgoing functional into line with the fed
// functional and the relation crossed. Each early return means that no further rule applies and
// leaves the remaining values as they were. The flag tells the caller whether something was
// altered.
void TConnection::AdjustActivity(bool& changed) {
  changed = false;
  const TAttr* target = TargetAttr();
  if (target == nullptr) RaiseError("Атрибут не найден");
  // Sets the flag only on a real change, so running the rules again on a passive connection
  // reports nothing new.
  const auto make_passive = [&] {
    if (Activity != 2) changed = true;
    Activity = 2;
  };
  // These targets are passive whatever functional is fed, so the choice is made before the
  // functional is looked up.
  if (FuncKind == 4 || target->Store == 1) {
    make_passive();
    return;
  }
  const TFunctional* fed = FeedingFunc();
  if (fed == nullptr) return;
  const TInParam* param = FeedingParam();
  // No return follows: the additive functional below must still be set for a passive connection.
  // The activity rules further down stop at Activity 2 by themselves.
  if (param != nullptr && param->Passive != 0) make_passive();
  TMetaConstructor& c = RequireMetaConstructor();
  TType* type = TargetType();
  const std::string name = StoredFuncName(fed);
  // Stays null when the route does not resolve; the tests below check it before they touch the
  // source type.
  TAttr* source = nullptr;
  const TType* source_type = SourceRoute != nullptr ? c.ResolveRoute(type, *SourceRoute, source) : nullptr;
  // An additive analytic reads another one through its own outgoing functional.
  if (name == "TInFunc_AdditiveAnalytic" && source != nullptr && StoredFuncName(source->CalcFunc()) == name) {
    const int32_t additive = FuncManager().IndexOfClassName("TOutFunc_AdditiveAnalytic", fkOutgoing);
    if (SourceRoute->Last.OutFunc != additive) changed = true;
    SourceRoute->Last.OutFunc = additive;
  }
  static const char* const kCopies[] = {"TInFunc_AnySimpleEqual", "TInFunc_AnySimpleEqualWithoutUnset"};
  static const char* const kAggregates[] = {
      "TInFunc_NumTotalize", "TInFunc_ListOfValues", "TInFunc_AtomMaximum",         "TInFunc_AtomMinimum",
      "TInFunc_AdditiveAnalytic", "TInFunc_LogicAND", "TInFunc_LogicOR",         "TInFunc_NumMultiplicative",
      "TInFunc_NumDivision",      "TInFunc_NumAdditive", "TInFunc_StrFormat"};
  // From here on only functionals in these groups are ruled on. The detalization test also takes
  // in descendants, while the two lists match exact names, so a new subclass of a listed
  // functional has to be added by name.
  bool copies = (name == "TInFunc_Direct" && ParamNo == 1) || FuncInheritsFrom(fed, "TInFunc_DetalizationCustom");
  for (const char* n : kCopies) copies = copies || name == n;
  for (const char* n : kAggregates) copies = copies || name == n;
  if (!copies) return;
  if (TMetaConstructor::IsRelationList(target) && FuncKind == 2) return;
  // A reference in direction 1 fed from the object attribute of the source type is left as the
  // caller set it.
  if (TMetaConstructor::IsReferenceAttr(target) && TMetaConstructor::RelationDirection(target) == 1 &&
      source != nullptr && source_type->ObjectAttr() != nullptr && source->IDA == source_type->ObjectAttr()->IDA)
    return;
  // The rule covers a path of exactly one step. Longer paths keep their given ActiveSteps, and for
  // a passive connection the count has no effect in BuildChain.
  if (SourceRoute == nullptr || SourceRoute->Path.Count() != 1 || Activity >= 2) return;
  const TAttr* step = AttrOfType(type, SourceRoute->Path.Items(1)->IDA);
  if (step == nullptr || !TMetaConstructor::IsRelationAttr(step)) return;
  // ActiveSteps counts the leading steps flagged on their get transport; the others are flagged on
  // their set transport. A multi-valued step keeps 0 here. A single-valued step whose opposite is
  // multi-valued gets 1, and one whose opposite is also single is left unchanged.
  int32_t active = 0;
  if (step->PhysicFlag()) {
    // An array of references carries values the rule has no activity for.
    MetaConstructorLog().Write("TMetaConstructor.Connection_Transport_Auto_Activity... транспортный атрибут не распознан");
    return;
  }
  if (step->IsSingle()) {
    TType* opposite_type = nullptr;
    const TAttr* opposite = c.GetOppositeAttr(type, step->IDA, opposite_type);
    if (opposite->IsSingle()) return;
    active = 1;
  }
  // A detalization whose first parameter carries the mark is never fully active.
  if ((name == "TInFunc_DetalizationEx" || name == "TInFunc_DetalizationSimple") && Activity == 0) {
    const auto* fx = dynamic_cast<const TFuncEx*>(fed);
    const auto* decl = fx == nullptr ? nullptr : dynamic_cast<const TInFuncDecl*>(fx->Decl);
    if (decl != nullptr && decl->Params.Count() >= 1 && decl->Params.GetItem(1)->Detalization != 0) {
      // Lowering 0 to 1 takes the flag off the source end while the steps stay flagged.
      Activity = 1;
      changed = true;
    }
  }
  if (changed || SourceRoute->ActiveSteps != active) {
    SourceRoute->ActiveSteps = active;
    changed = true;
  }
}

// Resolves the source route from the target type. The class is filled in only together with a
// found attribute, so callers can test the returned pointer alone.
TAttr* TConnection::SourceAttr(TType*& source_class) const {
  source_class = nullptr;
  TType* type = TargetType();
  if (type == nullptr || SourceRoute == nullptr) return nullptr;
  TAttr* attr = nullptr;
  TType* reached = RequireMetaConstructor().ResolveRoute(type, *SourceRoute, attr);
  if (attr != nullptr) source_class = reached;
  return attr;
}

// Resolves in two stages, because the parameter's route begins at the class the source route
// arrives at.
TAttr* TConnection::SourceParamAttr(TType*& param_class) const {
  param_class = nullptr;
  TType* source_class = nullptr;
  if (SourceParamRoute == nullptr || SourceAttr(source_class) == nullptr) return nullptr;
  TAttr* attr = nullptr;
  TType* reached = RequireMetaConstructor().ResolveRoute(source_class, *SourceParamRoute, attr);
  if (attr != nullptr) param_class = reached;
  return attr;
}

// Creates the outgoing functional for the source attribute and hands ownership to the caller; null
// when the source does not resolve. With no functional chosen, a multi-valued source gets the list
// copy and a single one the atom copy, the same default BuildChain applies, so the two must stay
// in step.
std::unique_ptr<TFunctional> TConnection::OutFunc() const {
  TType* source_class = nullptr;
  TAttr* source = SourceAttr(source_class);
  if (source == nullptr) return nullptr;
  const int32_t index = SourceRoute->Last.OutFunc != 0 ? SourceRoute->Last.OutFunc
                        : source->IsMulti()              ? OutFuncIndex("TOutFunc_ListEqual")
                                                         : OutFuncIndex("TOutFunc_AtomEqual");
  return FuncManager().CreateFunc(fkOutgoing, index, 0, source);
}

// True when the target is a reference to a class and the live socket is the very one the type
// holds as main for that reference. The sockets are compared by address, so a socket that is
// merely equal does not count.
bool TConnection::IsBaseRefConnection() const {
  const TType* type = TargetType();
  const TAttr* target = TargetAttr();
  const TSocket* socket = LiveSocket();
  if (type == nullptr || target == nullptr || socket == nullptr || !TMetaConstructor::IsReferenceAttr(target)) return false;
  if (target->ValueType() == nullptr || !target->ValueType()->IsClass()) return false;
  return RequireMetaConstructor().MainRefSocket(type, target->IDA) == socket;
}

std::string TConnection::GetStdDetails() const {
  return IsBaseRefConnection() ? " базовое ссылочное соединение" : std::string();
}

namespace {

// The steps are the same in every field; the last units too, their functionals only when asked.
bool SameRoute(const TMetaRoute* a, const TMetaRoute* b, bool with_func) {
  // Two absent routes are equal, an absent and a present one are not.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Path.Count() != b->Path.Count() || !a->Last.Equals(b->Last, !with_func)) return false;
  for (int32_t i = 1; i <= a->Path.Count(); ++i)
    if (!a->Path.Items(i)->Equals(*b->Path.Items(i), false)) return false;
  return true;
}

}  // namespace

// Tells whether the stored chains can be updated in place. The source route must have the same
// steps and end, but its functional may differ, since BuildChain rewrites that on the kept socket.
// Parameter routes must match with their functionals.
bool TConnection::SupportsModify() const {
  const TSocket* target = LiveSocket();
  if (IsNew || target == nullptr) return false;
  const int32_t idt = SocketAddr->TypeKey();
  if (!SameRoute(RequireMetaConstructor().RouteOnLink(idt, *target, 0).get(), SourceRoute.get(), false)) return false;
  if (!SameRoute(RequireMetaConstructor().RouteOnLink(idt, *target, 2).get(), TargetParamRoute.get(), true)) return false;
  TType* source_type = nullptr;
  TAttr* source_attr = nullptr;
  const TSocket* source = StructAlteration().GetChainEnd(idt, target, source_type, source_attr);
  if (source == nullptr) return false;
  if (!SameRoute(RequireMetaConstructor().RouteOnLink(source_type->IDT, *source, 3).get(), SecondParamRoute.get(), true)) return false;
  // A source parameter, stored or newly given, rules out modification except for the base
  // reference connection.
  if ((source->GetCtxA != nullptr || SourceParamRoute != nullptr) && !IsBaseRefConnection()) return false;
  return true;
}

namespace {

// The socket marked deleted with the chain behind it: each get transport's successor along link
// 0 and the set transport that successor's set link reaches.
void DeleteChainFrom(int32_t idt, int32_t ida, int32_t ids) {
  TMetaStructAlteration& alt = StructAlteration();
  // The bound ends the walk even if links form a ring. It otherwise stops after the first socket
  // that is not a get transport, which is deleted too.
  for (int guard = 0; ids != 0 && guard < 256; ++guard) {
    const TSocket* link = SocketOfAttr(AttrOfType(TMetaConstructor::RequireType(idt), ida), ids);
    if (link == nullptr) break;
    const bool transport = link->Kind == skTrpGet;
    int32_t next_idt = 0, next_ida = 0, next_ids = 0;
    // The successor is looked up before the current socket is deleted, since its link is the only
    // way onward.
    const bool more = transport && alt.GetStep(idt, ida, ids, next_idt, next_ida, next_ids);
    if (more) {
      int32_t set_idt = 0, set_ida = 0, set_ids = 0;
      const TSocket* next = SocketOfAttr(AttrOfType(TMetaConstructor::RequireType(next_idt), next_ida), next_ids);
      if (next != nullptr && next->SetS != nullptr && next->SetS->Kind == skTrpSet &&
          alt.SetStep(next_idt, next_ida, next_ids, set_idt, set_ida, set_ids))
        alt.DeleteSocket(TMetaConstructor::RequireType(set_idt), set_ida, true, set_ids);
    }
    alt.DeleteSocket(TMetaConstructor::RequireType(idt), ida, true, ids);
    if (!more) break;
    idt = next_idt;
    ida = next_ida;
    ids = next_ids;
  }
}

// Link Slot of the snapshot: 0 get, 1 set, 2 and 3 the parameters.
void SetLink(TSocketProps& props, int slot, int32_t ida, int32_t ids) {
  switch (slot) {
    case 0: props.GetA = ida, props.GetS = ids; break;
    case 1: props.SetA = ida, props.SetS = ids; break;
    case 2: props.GetCtxA = ida, props.GetCtxS = ids; break;
    default: props.GetCtxA2 = ida, props.GetCtxS2 = ids; break;
  }
}

}  // namespace

// Writes the target socket first, since every chain needs an existing socket to start from, then
// the chains. A new connection gets a fresh slot; a modified one keeps its address and has its own
// fields overwritten on a captured snapshot, so the rest of the socket survives.
void TConnection::Build() {
  if (!IsNew) {
    std::string description;
    Describe(description);
    MetaConstructorLog().Write("Внимание! Модификация соединения: " + description);
  }
  const TInParam* param = FeedingParam();
  // Without a known parameter nothing is refused, so both flags may be set on the sockets.
  const bool p_u = param == nullptr || param->RefusesU == 0;
  const bool p_r = param == nullptr || param->RefusesR == 0;
  TMetaConstructor& c = RequireMetaConstructor();
  if (IsNew) {
    TSocketProps target;
    target.Init(skMain, Target->Element(), AllElements, false, false, false, svIn, FuncKind, ParamNo, nullptr, 0);
    target.PairMark = PairMark;
    SocketAddr = c.CreateSocketSlot(Target->TypeKey(), Target->AttrKey(), target);
  } else {
    const TSocket* live = LiveSocket();
    if (live == nullptr) RaiseError("Сокет не найден");
    TSocketProps target;
    target.Capture(*live);
    target.Element = Target->Element();
    target.WholeArray = AllElements;
    target.Code2 = FuncKind;
    target.Code1 = ParamNo;
    target.PairMark = PairMark;
    Store(SocketAddr->TypeKey(), SocketAddr->AttrKey(), SocketAddr->SocketKey(), target);
  }
  const int32_t idt = SocketAddr->TypeKey();
  const int32_t ida = SocketAddr->AttrKey();
  const int32_t ids = SocketAddr->SocketKey();
  // The arguments differ in the end flag: at Activity 1 the source end is left unflagged, yet the
  // target parameter's end is still flagged.
  BuildChain(SourceRoute.get(), idt, ida, ids, Activity == 0, Activity < 2, 0, p_u, p_r);
  BuildChain(TargetParamRoute.get(), idt, ida, ids, Activity < 2, Activity < 2, 2, p_u, p_r);
  int32_t src_idt = 0, src_ida = 0, src_ids = 0;
  // Finds the source end by following the links just stored, so it must come after the source
  // chain is built. Both source parameters attach to that socket, in slots 2 and 3.
  StructAlteration().FollowGetChain(idt, ida, ids, src_idt, src_ida, src_ids);
  BuildChain(SourceParamRoute.get(), src_idt, src_ida, src_ids, Activity == 0, Activity < 2, 2, p_u, p_r);
  BuildChain(SecondParamRoute.get(), src_idt, src_ida, src_ids, Activity == 0, Activity < 2, 3, p_u, p_r);
}

// Builds or updates the chain behind one link of a socket and returns the end socket's key, or 0
// for a null route. With two steps that both have a way back, link 0 leads get1 to get2 to end,
// while link 1 leads end to set2 to set1 to the start. Each set transport's link 0 also points at
// the next get or the end, and the start's slot points at get1.
int32_t TConnection::BuildChain(const TMetaRoute* route, int32_t idt, int32_t ida, int32_t ids, bool end_active,
                                bool steps_active, int slot, bool p_u, bool p_r) {
  TMetaConstructor& c = RequireMetaConstructor();
  const TSocket* live = TSocketAddr::Create(idt, ida, ids)->ResolveSocket();
  if (live == nullptr) RaiseError("Сокет не найден");
  const auto link_of = [](const TSocket* socket, int which, int32_t& link_ida, int32_t& link_ids) {
    const TAttr* attrs[4] = {socket->GetA, socket->SetA, socket->GetCtxA, socket->GetCtxA2};
    const TSocket* sockets[4] = {socket->GetS, socket->SetS, socket->GetCtxS, socket->GetCtxS2};
    // A link counts only when both its attribute and its socket are present; otherwise both keys
    // are zero.
    link_ida = attrs[which] != nullptr && sockets[which] != nullptr ? attrs[which]->IDA : 0;
    link_ids = link_ida != 0 ? sockets[which]->IDS : 0;
  };
  int32_t first_ida = 0, first_ids = 0;
  link_of(live, slot, first_ida, first_ids);
  // A dropped route clears the link in the model before the old chain is deleted, so the start
  // never points at deleted sockets.
  if (route == nullptr) {
    if (first_ids == 0) return 0;
    TSocketProps props;
    props.Capture(*live);
    SetLink(props, slot, 0, 0);
    Store(idt, ida, ids, props);
    DeleteChainFrom(idt, first_ida, first_ids);
    return 0;
  }

  // The chain's sockets stay in place while the links between them are collected.
  std::deque<TChainEnd> sockets;
  const auto add = [&](int32_t s_idt, int32_t s_ida, int32_t s_ids, std::unique_ptr<TSocketProps> props) {
    sockets.push_back(TChainEnd{s_idt, s_ida, s_ids, std::move(props)});
    return &sockets.back();
  };
  // The held socket (a bound copy) or, without one, a new socket on the attribute; Init fills the
  // snapshot first.
  const auto place = [&](const TSocketAddr* held, int32_t s_idt, int32_t s_ida, const auto& init) {
    auto props = std::make_unique<TSocketProps>();
    if (held != nullptr) {
      const TSocket* socket = held->ResolveSocket();
      if (socket == nullptr) RaiseError("Сокет не найден");
      props->Capture(*socket);
      init(*props);
      return add(held->TypeKey(), held->AttrKey(), held->SocketKey(), std::move(props));
    }
    init(*props);
    const int32_t made = c.CreateSocketSlot(s_idt, s_ida, *props)->SocketKey();
    return add(s_idt, s_ida, made, std::move(props));
  };
  const auto link = [](TChainEnd& from, const TChainEnd* to, int which) {
    SetLink(*from.Props, which, to == nullptr ? 0 : to->IDA, to == nullptr ? 0 : to->IDS);
  };
  const auto store = [](const TChainEnd* s) {
    if (s != nullptr) Store(s->IDT, s->IDA, s->IDS, *s->Props);
  };

  auto x_props = std::make_unique<TSocketProps>();
  x_props->Capture(*live);
  TChainEnd* x = add(idt, ida, ids, std::move(x_props));
  // Present only when the slot already has a chain. Its steps must then match the new ones, and
  // its sockets are reused instead of created.
  const std::unique_ptr<TMetaRoute> existing = first_ids != 0 ? c.RouteFromSocket(idt, first_ida, first_ids) : nullptr;
  TChainEnd* prev = x;
  TChainEnd* prev_set = x;
  int32_t cls = idt;
  int32_t n = route->ActiveSteps;
  for (int32_t i = 1; i <= route->Path.Count(); ++i) {
    const TInterimMetaRouteUnit& step = *route->Path.Items(i);
    TChainStep held;
    if (existing != nullptr) {
      // An existing chain can keep or shorten its path, not extend or change it. Going from three
      // steps to the first two passes here, and the leftover tail is removed after the loop.
      if (i > existing->Path.Count() || !existing->Path.Items(i)->Equals(step, false))
        RaiseError("Неподдерживаемая модификация соединения.");
      held = c.FollowChain(idt, first_ida, i, first_ids);
    }
    // With three steps and ActiveSteps 1, step 1 is flagged on its get transport and steps 2 and 3
    // on their set transports. When steps are not active, neither side is flagged.
    const bool active_step = steps_active && n > 0;
    const bool passive_step = steps_active && !active_step;
    const TAttr* step_attr = StepAttr(cls, step.IDA);
    TChainEnd* get = place(held.Get.get(), cls, step.IDA, [&](TSocketProps& props) {
      props.Init(skTrpGet, step.GetNumber, step.GetPA, false, active_step && p_u, active_step && p_r, svOut, 0, 0,
                 nullptr, step.GetType);
    });
    // Only the first socket of a parameter chain hangs on the parameter slot; from then on every
    // chain continues through link 0.
    if (slot == 0 || prev != x)
      link(*prev, get, 0);
    else
      link(*x, get, slot);
    // Null after a step without a way back, so the next get transport has no set link to receive.
    // For the first step this is the start itself, whose forward link was made above and must not
    // be set again.
    if (prev_set != nullptr) {
      link(*get, prev_set, 1);
      if (prev != x) link(*prev_set, get, 0);
    }
    // An explicit way back wins; otherwise a relation supplies its opposite attribute. If neither
    // exists the step is a half link and gets no set transport.
    int32_t back = step.BackIDA;
    if (back == 0 && TMetaConstructor::IsRelationAttr(step_attr)) back = c.OppositeAttrIDByIDT(cls, step.IDA);
    // A type given in the step overrides the attribute's value type, and the next step is looked
    // up in the result.
    const int32_t next_cls = step.GetType != 0 ? step.GetType : DeclEntityID(step_attr->ValueType());
    TChainEnd* set = nullptr;
    if (back != 0) {
      set = place(held.Set.get(), next_cls, back, [&](TSocketProps& props) {
        props.Init(skTrpSet, step.SetNumber, step.SetPA, false, passive_step && p_u, passive_step && p_r, svOut, 0, 0,
                   nullptr, step.SetType);
      });
      link(*set, prev_set, 1);
    }
    // The previous sockets have just received their links to this step and must be stored again.
    // At the first step both pointers are the start, hence the test against storing it twice.
    store(prev_set);
    if (prev != prev_set) store(prev);
    store(get);
    store(set);
    prev = get;
    prev_set = set;
    cls = next_cls;
    --n;
  }

  // The end: the socket behind the last step when it is on the end attribute; one on another
  // attribute goes, with the chain behind it.
  const TAttr* end_attr = StepAttr(cls, route->Last.IDA);
  int32_t behind_ida = 0, behind_ids = 0;
  // With an empty path the end hangs directly on the start's slot, so the link read at the
  // beginning applies; otherwise the last get transport is asked.
  if (prev == x) {
    behind_ida = first_ida;
    behind_ids = first_ids;
  } else {
    link_of(TSocketAddr::Create(prev->IDT, prev->IDA, prev->IDS)->ResolveSocket(), 0, behind_ida, behind_ids);
  }
  std::unique_ptr<TSocketAddr> kept;
  if (behind_ids != 0) {
    const TSocket* behind = SocketOfAttr(AttrOfType(TMetaConstructor::RequireType(cls), behind_ida), behind_ids);
    // A get transport here means the old path went further, so it cannot serve as the end even on
    // the same attribute.
    if (behind_ida == route->Last.IDA && behind != nullptr && behind->Kind != skTrpGet) {
      kept = TSocketAddr::Create(cls, behind_ida, behind_ids);
    } else {
      DeleteChainFrom(cls, behind_ida, behind_ids);
      // The link is cleared and stored at once, so that the model does not go on pointing at a
      // deleted socket until the new end is linked.
      link(*prev, nullptr, prev == x ? slot : 0);
      store(prev);
    }
  }
  // Slots 2 and 3 end in a parameter socket, the source route in a main one. The activity flags go
  // to different arguments of Init for the two kinds, and each is still subject to the feeding
  // parameter's refusals.
  const bool is_param = slot == 2 || slot == 3;
  const int32_t out_func = route->Last.OutFunc != 0 ? route->Last.OutFunc
                           : end_attr->IsMulti()    ? OutFuncIndex("TOutFunc_ListEqual")
                                                    : OutFuncIndex("TOutFunc_AtomEqual");
  TChainEnd* end = place(kept.get(), cls, route->Last.IDA, [&](TSocketProps& props) {
    props.Init(is_param ? skParam : skMain, route->Last.Element, route->Last.PA, !is_param && end_active && p_r,
               is_param && end_active && p_u, is_param && end_active && p_r, svOut, 0, 0, nullptr, 0);
    props.OutFunc().Index = out_func;
  });
  // Gives the end its way back, which for an empty path is the start itself. After a final half
  // link there is none.
  if (prev_set != nullptr) link(*end, prev_set, 1);
  store(end);
  if (slot == 0 || prev != x) {
    link(*prev, end, 0);
    if (prev_set != nullptr && prev_set != prev) link(*prev_set, end, 0);
  } else {
    link(*x, end, slot);
  }
  // The last transports, or the start for an empty path, got their link to the end only now, so
  // they are stored once more.
  store(prev);
  if (prev_set != prev) store(prev_set);
  return end->IDS;
}

// --- connections from loose values ---

void TMetaSourceRoutes::CreateConnection(uint8_t activity, int32_t target_idt, uint8_t func_kind,
                                        std::unique_ptr<TMetaRoute> target_param_route,
                                        std::unique_ptr<TMetaRoute> source_param_route, bool end_whole_array,
                                        int32_t end_func, int32_t end_element, int32_t end_ida, bool all_elements,
                                        int32_t param_no, int32_t target_element, int32_t target_ida) {
  auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
  connection->Activity = activity;
  connection->Target = TElemAddr::Create(target_idt, target_ida, target_element);
  connection->FuncKind = func_kind;
  connection->ParamNo = param_no;
  connection->AllElements = all_elements;
  connection->SourceRoute = TMetaRoute::CreateTo(end_ida, end_whole_array, end_func, end_element);
  connection->TargetParamRoute = std::move(target_param_route);
  connection->SourceParamRoute = std::move(source_param_route);
  connection->Apply();
}

void TMetaSourceRoutes::CreateConstantContextConnection(int32_t target_idt, bool end_whole_array, int32_t end_func,
                                                       int32_t end_element, int32_t end_ida, bool all_elements,
                                                       int32_t param_no, int32_t target_element,
                                                       int32_t target_ida) {
  CreateConnection(2, target_idt, 4, nullptr, nullptr, end_whole_array, end_func, end_element, end_ida, all_elements,
                   param_no, target_element, target_ida);
}

}  // namespace qx
