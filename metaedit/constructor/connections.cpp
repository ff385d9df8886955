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
  int32_t IDT = 0;
  int32_t IDA = 0;
  int32_t IDS = 0;
  std::unique_ptr<TSocketProps> Props;
};

namespace {

void Store(int32_t idt, int32_t ida, int32_t ids, const TSocketProps& props) {
  StructAlteration().SetSocketProps(idt, ida, ids, props);
}

// The value type of the step attribute in Cls; "Атрибут не найден" when Cls lacks it.
TAttr* StepAttr(int32_t cls, int32_t ida) {
  TAttr* attr = AttrOfType(TMetaConstructor::RequireType(cls), ida);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr;
}

int32_t OutFuncIndex(const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); }

}  // namespace

void TConnection::Refresh() {
  TCustomStdSource::Refresh();
  const TSocket* target = LiveSocket();
  TMetaConstructor& c = RequireMetaConstructor();
  const int32_t idt = SocketAddr->TypeKey();
  SourceRoute = target->GetA != nullptr ? c.RouteFromSocket(idt, target->GetA->IDA, target->GetS->IDS) : nullptr;
  TargetParamRoute =
      target->GetCtxA != nullptr ? c.RouteFromSocket(idt, target->GetCtxA->IDA, target->GetCtxS->IDS) : nullptr;
  SourceParamRoute = nullptr;
  SourceParamRoute2 = nullptr;
  TType* end_type = nullptr;
  TAttr* end_attr = nullptr;
  const TSocket* source = StructAlteration().GetChainEnd(idt, target, end_type, end_attr);
  if (source != nullptr && source->GetCtxA != nullptr)
    SourceParamRoute = c.RouteFromSocket(end_type->IDT, source->GetCtxA->IDA, source->GetCtxS->IDS);
  if (source != nullptr && source->GetCtxA2 != nullptr)
    SourceParamRoute2 = c.RouteFromSocket(end_type->IDT, source->GetCtxA2->IDA, source->GetCtxS2->IDS);
  Activity = static_cast<uint8_t>(TMetaStructAlteration::ChainDirection(target));
}

void TConnection::Check() {
  if (SourceRoute == nullptr) RaiseError("Источник значения(ий) не задан");
  TCustomStdSource::Check();
  bool changed = false;
  AdjustActivity(changed);
}

void TConnection::CheckRoutes() const {
  TType* type = TargetType();
  if (type == nullptr) RaiseError("Тип не найден");
  TMetaConstructor& c = RequireMetaConstructor();
  if (Activity == 0)
    for (const TMetaRoute* route :
         {SourceRoute.get(), TargetParamRoute.get(), SourceParamRoute.get(), SourceParamRoute2.get()})
      if (route != nullptr && c.RouteHasHalfLink(type, *route))
        RaiseError("невозможно строить активное соединение через полуссылку");
  const auto decl_of = [](const TMetaRoute* route) -> const TOutFuncDecl* {
    if (route == nullptr || route->Last.OutFunc == 0) return nullptr;
    // A position whose class is not built declares nothing to hold the routes to.
    const auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(route->Last.OutFunc));
    return decl != nullptr && decl->FuncClass != nullptr ? decl : nullptr;
  };
  // The near parameters are the source's, the far one the target's.
  if (const TOutFuncDecl* end = decl_of(SourceRoute.get())) {
    if (end->NearParam == 2 && SourceParamRoute == nullptr) RaiseError("праметр источника необходим, но не задан");
    if (end->FarParam == 2 && TargetParamRoute == nullptr) RaiseError("целевой праметр необходим, но не задан");
    if (end->NearParam == 0 && SourceParamRoute != nullptr) RaiseError("праметр источника НЕ нужен, но задан");
    if (end->FarParam == 0 && TargetParamRoute != nullptr) RaiseError("целевой праметр НЕ нужен, но задан");
  }
  for (const TMetaRoute* route : {TargetParamRoute.get(), SourceParamRoute.get(), SourceParamRoute2.get()}) {
    const TOutFuncDecl* decl = decl_of(route);
    if (decl == nullptr) continue;
    if (decl->IterMemory != 0) RaiseError("функция параметра с итеративной памятью (ЗАПРЕЩЕНО)");
    if (decl->NearParam == 2 || decl->NearParam2 == 2 || decl->FarParam == 2)
      RaiseError("функция параметра с параметрами (ЗАПРЕЩЕНО)");
  }
}

void TConnection::Write() {
  CheckRoutes();
  TCustomStdSource::Write();
}

void TConnection::AdjustActivity(bool& changed) {
  changed = false;
  const TAttr* target = TargetAttr();
  if (target == nullptr) RaiseError("Атрибут не найден");
  if (FuncKind == 4 || target->Store == 1) {
    changed = Activity != 2;
    Activity = 2;
    return;
  }
  const auto* fed = dynamic_cast<const TFuncEx*>(target->FunctionalOfKind(FuncKind));
  if (fed == nullptr) return;
  const std::string name = fed->IsPlaceholder() ? fed->StoredClassName : fed->ClassName();
  static const char* const kCopies[] = {"TInFunc_AnySimpleEqual", "TInFunc_AnySimpleEqualWithoutUnset"};
  static const char* const kAggregates[] = {
      "TInFunc_NumTotalize", "TInFunc_ListOfValues", "TInFunc_AtomMaximum",         "TInFunc_AtomMinimum",
      "TInFunc_AdditiveAnalytic", "TInFunc_LogicAND", "TInFunc_LogicOR",         "TInFunc_DetalizationCustom",
      "TInFunc_NumMultiplicative", "TInFunc_NumDivision", "TInFunc_NumAdditive", "TInFunc_StrFormat"};
  bool copies = name == "TInFunc_Direct" && ParamNo == 1;
  for (const char* n : kCopies) copies = copies || name == n;
  for (const char* n : kAggregates) copies = copies || name == n;
  if (!copies) return;
  TMetaConstructor& c = RequireMetaConstructor();
  if (TMetaConstructor::IsRelationList(target) && FuncKind == 2) return;
  TType* type = TargetType();
  if (TMetaConstructor::IsReferenceAttr(target) && TMetaConstructor::RelationDirection(target) == 1 &&
      SourceRoute != nullptr) {
    TAttr* source = nullptr;
    c.ResolveRoute(type, *SourceRoute, source);
    if (source != nullptr && source->IDA == type->ObjectAttr()->IDA) return;
  }
  if (SourceRoute == nullptr || SourceRoute->Path.Count() != 1 || Activity >= 2) return;
  const TAttr* step = AttrOfType(type, SourceRoute->Path.Items(1)->IDA);
  if (step == nullptr || !TMetaConstructor::IsRelationAttr(step)) return;
  int32_t active = 0;
  if (step->IsSingle()) {
    TType* opposite_type = nullptr;
    const TAttr* opposite = c.GetOppositeAttr(type, step->IDA, opposite_type);
    if (opposite->IsSingle()) return;
    active = 1;
  }
  if (changed || SourceRoute->ActiveSteps != active) {
    SourceRoute->ActiveSteps = active;
    changed = true;
  }
}

namespace {

// The steps agree in every field the chain stores.
bool SameSteps(const TMetaRoute& a, const TMetaRoute& b) {
  if (a.Path.Count() != b.Path.Count() || a.Last.IDA != b.Last.IDA || a.Last.Element != b.Last.Element ||
      a.Last.PA != b.Last.PA)
    return false;
  for (int32_t i = 1; i <= a.Path.Count(); ++i) {
    const TInterimMetaRouteUnit& x = *a.Path.Items(i);
    const TInterimMetaRouteUnit& y = *b.Path.Items(i);
    if (x.IDA != y.IDA || x.GetType != y.GetType || x.SetNumber != y.SetNumber || x.GetNumber != y.GetNumber ||
        x.SetType != y.SetType || x.GetPA != y.GetPA || x.SetPA != y.SetPA)
      return false;
  }
  return true;
}

// Every socket of the chain that hangs on the socket's context link marked deleted, the link cleared.
void DeleteParamChain(int32_t idt, int32_t ida, int32_t ids) {
  TMetaStructAlteration& alt = StructAlteration();
  TType* type = TMetaConstructor::RequireType(idt);
  const TSocket* socket = SocketOfAttr(AttrOfType(type, ida), ids);
  if (socket == nullptr || socket->GetCtxA == nullptr) return;
  int32_t at_idt = idt, at_ida = socket->GetCtxA->IDA, at_ids = socket->GetCtxS->IDS;
  TSocketProps props;
  props.Capture(*socket);
  props.GetCtxA = props.GetCtxS = 0;
  alt.SetSocketProps(idt, ida, ids, props);
  for (int guard = 0; at_ids != 0 && guard < 64; ++guard) {
    const TSocket* link = SocketOfAttr(AttrOfType(TMetaConstructor::RequireType(at_idt), at_ida), at_ids);
    if (link == nullptr) break;
    const bool transport = link->Kind == skTrpGet;
    int32_t next_idt = 0, next_ida = 0, next_ids = 0;
    const bool more = transport && alt.GetStep(at_idt, at_ida, at_ids, next_idt, next_ida, next_ids);
    if (transport && link->SetS != nullptr) {
      int32_t set_idt = 0, set_ida = 0, set_ids = 0;
      if (alt.SetStep(next_idt, next_ida, next_ids, set_idt, set_ida, set_ids))
        alt.DeleteSocket(TMetaConstructor::RequireType(set_idt), set_ida, true, set_ids);
    }
    alt.DeleteSocket(TMetaConstructor::RequireType(at_idt), at_ida, true, at_ids);
    if (!more) break;
    at_idt = next_idt;
    at_ida = next_ida;
    at_ids = next_ids;
  }
}

}  // namespace

void TConnection::Rebuild() {
  std::string description;
  Describe(description);
  MetaConstructorLog().Write("Внимание! Модификация соединения: " + description);
  TMetaConstructor& c = RequireMetaConstructor();
  const TSocket* target = LiveSocket();
  if (target == nullptr) RaiseError("Сокет не найден");
  const int32_t idt = SocketAddr->TypeKey();
  std::unique_ptr<TMetaRoute> existing =
      target->GetA != nullptr ? c.RouteFromSocket(idt, target->GetA->IDA, target->GetS->IDS) : nullptr;
  if (existing == nullptr || !SameSteps(*existing, *SourceRoute) || TargetParamRoute != nullptr ||
      target->GetCtxA != nullptr)
    RaiseError("Неподдерживаемая модификация соединения.");
  // The main chain stays; its end takes the route's functional, and the source parameter's chain
  // is made anew.
  TType* end_type = nullptr;
  TAttr* end_attr = nullptr;
  TSocket* end = StructAlteration().GetChainEnd(idt, target, end_type, end_attr);
  if (end == nullptr) RaiseError("Неподдерживаемая модификация соединения.");
  if (SourceRoute->Last.OutFunc != 0) {
    TSocketProps props;
    props.Capture(*end);
    props.OutFunc().Index = SourceRoute->Last.OutFunc;
    StructAlteration().SetSocketProps(end_type->IDT, end_attr->IDA, end->IDS, props);
  }
  const int32_t end_ids = end->IDS;
  DeleteParamChain(end_type->IDT, end_attr->IDA, end_ids);
  if (SourceParamRoute != nullptr)
    BuildChain(*SourceParamRoute, end_type->IDT, end_attr->IDA, end_ids, Activity == 0, Activity < 2, 2);
}

void TConnection::Build() {
  if (!IsNew) {
    Rebuild();
    return;
  }
  TSocketProps target;
  target.Init(skMain, Target->Element(), AllElements, false, false, false, svIn, FuncKind, ParamNo, nullptr, 0);
  target.PairMark = PairMark;
  SocketAddr = RequireMetaConstructor().CreateSocketSlot(Target->TypeKey(), Target->AttrKey(), target);
  const int32_t idt = SocketAddr->TypeKey();
  const int32_t ida = SocketAddr->AttrKey();
  const int32_t source_ids =
      BuildChain(*SourceRoute, idt, ida, SocketAddr->SocketKey(), Activity == 0, Activity < 2, 0);
  if (TargetParamRoute != nullptr)
    BuildChain(*TargetParamRoute, idt, ida, SocketAddr->SocketKey(), Activity < 2, Activity < 2, 2);
  if (SourceParamRoute == nullptr && SourceParamRoute2 == nullptr) return;
  // The source socket lies on the route's end attribute in the class the route reaches.
  int32_t cls = idt;
  for (int32_t i = 1; i <= SourceRoute->Path.Count(); ++i) {
    const TInterimMetaRouteUnit* step = SourceRoute->Path.Items(i);
    cls = step->GetType != 0 ? step->GetType : DeclEntityID(StepAttr(cls, step->IDA)->ValueType());
  }
  if (SourceParamRoute != nullptr)
    BuildChain(*SourceParamRoute, cls, SourceRoute->Last.IDA, source_ids, Activity == 0, Activity < 2, 2);
  if (SourceParamRoute2 != nullptr)
    BuildChain(*SourceParamRoute2, cls, SourceRoute->Last.IDA, source_ids, Activity == 0, Activity < 2, 3);
}

int32_t TConnection::BuildChain(const TMetaRoute& route, int32_t idt, int32_t ida, int32_t ids, bool end_active,
                                bool steps_active, int slot) {
  // The chain's sockets stay in place while the links between them are collected.
  std::deque<TChainEnd> sockets;
  const auto add = [&](int32_t s_idt, int32_t s_ida, int32_t s_ids, std::unique_ptr<TSocketProps> props) {
    sockets.push_back(TChainEnd{s_idt, s_ida, s_ids, std::move(props)});
    return &sockets.back();
  };
  const auto create = [&](int32_t s_idt, int32_t s_ida, std::unique_ptr<TSocketProps> props) {
    const int32_t made = RequireMetaConstructor().CreateSocketSlot(s_idt, s_ida, *props)->SocketKey();
    return add(s_idt, s_ida, made, std::move(props));
  };
  const auto link = [](TChainEnd& from, const TChainEnd& to, int which) {
    int32_t* fields[4][2] = {{&from.Props->GetA, &from.Props->GetS},
                             {&from.Props->SetA, &from.Props->SetS},
                             {&from.Props->GetCtxA, &from.Props->GetCtxS},
                             {&from.Props->GetCtxA2, &from.Props->GetCtxS2}};
    *fields[which][0] = to.IDA;
    *fields[which][1] = to.IDS;
  };
  const auto store = [](const TChainEnd* s) {
    if (s != nullptr) Store(s->IDT, s->IDA, s->IDS, *s->Props);
  };

  const TSocket* live = TSocketAddr::Create(idt, ida, ids)->ResolveSocket();
  if (live == nullptr) RaiseError("Сокет не найден");
  auto x_props = std::make_unique<TSocketProps>();
  x_props->Capture(*live);
  TChainEnd* x = add(idt, ida, ids, std::move(x_props));
  TChainEnd* prev = x;
  TChainEnd* prev_set = x;
  int32_t cls = idt;
  int32_t n = route.ActiveSteps;
  // The marks go on the incoming side of the parameter's value; no parameter refuses them yet.
  const bool p_u = true;
  const bool p_r = true;
  for (int32_t i = 1; i <= route.Path.Count(); ++i) {
    const TInterimMetaRouteUnit& step = *route.Path.Items(i);
    const bool active_step = steps_active && n > 0;
    const bool passive_step = steps_active && !active_step;
    const TAttr* step_attr = StepAttr(cls, step.IDA);
    auto get_props = std::make_unique<TSocketProps>();
    get_props->Init(skTrpGet, step.GetNumber, step.GetPA, false, active_step && p_u, active_step && p_r, svOut, 0, 0,
                    nullptr, step.GetType);
    TChainEnd* get = create(cls, step.IDA, std::move(get_props));
    if (slot == 0 || prev != x)
      link(*prev, *get, 0);
    else
      link(*x, *get, slot);
    if (prev_set != nullptr) {
      link(*get, *prev_set, 1);
      if (prev != x) link(*prev_set, *get, 0);
    }
    int32_t back = step.BackIDA;
    if (back == 0 && TMetaConstructor::IsRelationAttr(step_attr))
      back = RequireMetaConstructor().OppositeAttrIDByIDT(cls, step.IDA);
    const int32_t next_cls = step.GetType != 0 ? step.GetType : DeclEntityID(step_attr->ValueType());
    TChainEnd* set = nullptr;
    if (back != 0) {
      auto set_props = std::make_unique<TSocketProps>();
      set_props->Init(skTrpSet, step.SetNumber, step.SetPA, false, passive_step && p_u, passive_step && p_r, svOut, 0,
                      0, nullptr, step.SetType);
      set = create(next_cls, back, std::move(set_props));
      if (prev_set != nullptr) link(*set, *prev_set, 1);
    }
    store(prev_set);
    if (prev != prev_set) store(prev);
    store(get);
    store(set);
    prev = get;
    prev_set = set;
    cls = next_cls;
    --n;
  }

  const TAttr* end_attr = StepAttr(cls, route.Last.IDA);
  const int32_t out_func = route.Last.OutFunc != 0 ? route.Last.OutFunc
                           : end_attr->IsMulti()   ? OutFuncIndex("TOutFunc_ListEqual")
                                                   : OutFuncIndex("TOutFunc_AtomEqual");
  auto end_props = std::make_unique<TSocketProps>();
  if (slot == 0)
    end_props->Init(skMain, route.Last.Element, route.Last.PA, end_active && p_r, false, false, svOut, 0, 0, nullptr,
                    0);
  else
    end_props->Init(skParam, route.Last.Element, route.Last.PA, false, end_active && p_u, end_active && p_r, svOut, 0,
                    0, nullptr, 0);
  end_props->OutFunc().Index = out_func;
  TChainEnd* end = create(cls, route.Last.IDA, std::move(end_props));
  if (prev_set != nullptr) link(*end, *prev_set, 1);
  store(end);
  if (slot == 0 || prev != x) {
    link(*prev, *end, 0);
    if (prev_set != nullptr && prev_set != prev) link(*prev_set, *end, 0);
  } else {
    link(*x, *end, slot);
  }
  store(prev);
  if (prev_set != prev) store(prev_set);
  return end->IDS;
}

// --- connections from loose values ---

void TMetaConstructor::CreateConnection(uint8_t activity, int32_t target_idt, uint8_t func_kind,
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

void TMetaConstructor::CreateConstantContextConnection(int32_t target_idt, bool end_whole_array, int32_t end_func,
                                                       int32_t end_element, int32_t end_ida, bool all_elements,
                                                       int32_t param_no, int32_t target_element,
                                                       int32_t target_ida) {
  CreateConnection(2, target_idt, 4, nullptr, nullptr, end_whole_array, end_func, end_element, end_ida, all_elements,
                   param_no, target_element, target_ida);
}

}  // namespace qx
