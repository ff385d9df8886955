#include "metaedit/constructor/sources.h"

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/functional_base.h"
#include "platform/format.h"

namespace qx {

TType* TCustomSource::TargetType() const { return TTypeAddr::ResolveType(Target.get()); }

TAttr* TCustomSource::TargetAttr() const { return Target == nullptr ? nullptr : Target->ResolveAttr(); }

TSocket* TCustomSource::LiveSocket() const { return SocketAddr == nullptr ? nullptr : SocketAddr->ResolveSocket(); }

int32_t TCustomSource::ExistingConglomerate() const {
  const TSocket* socket = LiveSocket();
  return socket == nullptr ? 0 : static_cast<int32_t>(socket->Revision);
}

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
  alt.BeginConglomerate(ExistingConglomerate());
  try {
    Build();
  } catch (...) {
    alt.EndConglomerate();
    alt.EndNewSockets();
    alt.UnlockActivity();
    throw;
  }
  alt.EndConglomerate();
  alt.EndNewSockets();
  alt.UnlockActivity();
  TType* type = TMetaConstructor::RequireType(SocketAddr->TypeKey());
  // A functional whose class is not built yet declares no parameters to judge the chain by.
  const auto* fed = dynamic_cast<const TFuncEx*>(AttrOfType(type, SocketAddr->AttrKey())->FunctionalOfKind(FuncKind));
  const bool judged = JudgeCompatibility && (fed == nullptr || !fed->IsPlaceholder());
  if (judged && !alt.CanActivate(type, SocketAddr->AttrKey(), SocketAddr->SocketKey()))
    RaiseError("попытка построить несовместимый источник данных");
  if (JudgeCompatibility) alt.RecalcSocketActivityTree(type, SocketAddr->AttrKey(), SocketAddr->SocketKey());
}

void TCustomSource::DeleteEntity() {
  if (SocketAddr == nullptr) RaiseError("Сокет не найден");
  StructAlteration().DeleteSocket(TMetaConstructor::RequireType(SocketAddr->TypeKey()), SocketAddr->AttrKey(), false,
                                  SocketAddr->SocketKey());
}

void TCustomStdSource::Refresh() {
  TCustomSource::Refresh();
  const TSocket* socket = LiveSocket();
  ParamNo = socket->Code1;
  AllElements = socket->Flag(kSocketWholeArrayBit);
}

// --- the routes of the sources ---

namespace {

TAttr* RequireStepAttr(const TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr;
}

TType* StepTarget(const TType* type, const TInterimMetaRouteUnit& step) {
  if (step.GetType != 0) return TMetaConstructor::RequireType(step.GetType);
  TType* next = RequireStepAttr(type, step.IDA)->ValueType();
  if (next == nullptr) RaiseError("Тип не найден");
  return next;
}

bool IsStandardEquality(int32_t out_func) {
  const TFuncManager& m = FuncManager();
  for (const char* name : {"TOutFunc_ListEqual", "TOutFunc_AtomEqualContext", "TOutFunc_AtomEqual"})
    if (out_func == m.IndexOfClassName(name, fkOutgoing)) return true;
  return false;
}

}  // namespace

std::unique_ptr<TMetaRoute> TMetaConstructor::RouteFromSocket(int32_t idt, int32_t ida, int32_t ids) {
  if (ids == 0) return nullptr;
  using alt = TMetaStructAlteration;
  auto route = std::make_unique<TMetaRoute>();
  const TSocket* socket = SocketOfAttr(AttrOfType(RequireType(idt), ida), ids);
  if (socket == nullptr) RaiseError("Сокет не найден");
  while (socket->Kind == skTrpGet) {
    int32_t next_idt = 0, next_ida = 0, next_ids = 0;
    if (!alt::GetStep(idt, ida, ids, next_idt, next_ida, next_ids)) RaiseError("not NextGetStep");
    const TSocket* next = SocketOfAttr(AttrOfType(RequireType(next_idt), next_ida), next_ids);
    if (next == nullptr) RaiseError("not NextGetStep");
    // The step's set socket is where the next socket's set link leads.
    int32_t set_idt = 0, set_ida = 0, set_ids = 0;
    const TSocket* set = nullptr;
    if (next->SetS != nullptr && next->SetS->Kind == skTrpSet &&
        alt::SetStep(next_idt, next_ida, next_ids, set_idt, set_ida, set_ids))
      set = next->SetS;
    TInterimMetaRouteUnit* step =
        route->Path.AddNew(ida, socket->Element, set != nullptr && set->Flag(kSocketWholeArrayBit),
                           set != nullptr ? DeclEntityID(set->SocketType) : 0, set != nullptr ? set->Element : 0,
                           socket->Flag(kSocketWholeArrayBit), DeclEntityID(socket->SocketType));
    if (set != nullptr) step->BackIDA = next->SetA != nullptr ? next->SetA->IDA : 0;
    if (socket->Flag(kSocketUBit) || socket->Flag(kSocketRBit)) ++route->ActiveSteps;
    idt = next_idt;
    ida = next_ida;
    ids = next_ids;
    socket = next;
  }
  route->Last.IDA = ida;
  route->Last.Element = socket->Element;
  route->Last.PA = socket->Flag(kSocketWholeArrayBit);
  route->Last.OutFunc = FuncRegIndex(socket->OutFunc());
  return route;
}

std::unique_ptr<TMetaRoute> TMetaConstructor::RouteOnLink(int32_t idt, const TSocket& socket, int slot) {
  const TAttr* attr = socket.LinkAttr(slot);
  const TSocket* start = socket.LinkSocket(slot);
  if (attr == nullptr || start == nullptr) return nullptr;
  return RouteFromSocket(idt, attr->IDA, start->IDS);
}

TType* TMetaConstructor::ResolveRoute(TType* type, const TMetaRoute& route, TAttr*& attr) {
  for (int32_t i = 1; i <= route.Path.Count(); ++i) type = StepTarget(type, *route.Path.Items(i));
  attr = AttrOfType(type, route.Last.IDA);
  return type;
}

bool TMetaConstructor::RouteHasHalfLink(TType* type, const TMetaRoute& route) {
  for (int32_t i = 1; i <= route.Path.Count(); ++i) {
    const TInterimMetaRouteUnit& step = *route.Path.Items(i);
    if (!IsReferenceAttr(RequireStepAttr(type, step.IDA))) return true;
    type = StepTarget(type, step);
  }
  return false;
}

std::string TMetaConstructor::RouteText(TType* type, const TMetaRoute* route) {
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
