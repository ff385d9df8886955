/*
 * Wraps one metamodel source entity per designer object, words it as text, and builds the route
 * scanners that offer candidate routes for it. A source object first gets its entity through
 * CreateNew or CreateFromSocket; the accessors that go through RequireEntity raise until then.
 * Setters change that entity's fields in memory, while ApplySource and Delete pass it to the
 * metamodel inside a structure alteration scope. The scanner builders are free functions over
 * sortings, direct sources, groupings and connections, so they also work without a wrapper. They
 * translate the entity's target, element and functional into a start type, target type, shape
 * mask, depth and conditions, and the tree functions then run ScanTree on the result.
 */
#include "modeldesigner/dialogs/value_sources.h"

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "engine/incoming/additive_analytic.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "metaedit/alteration/decl_props.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "model/declared/functional_base.h"
#include "modeldesigner/dialogs/model_change.h"

namespace qx {

// The log object is a function-local static, so it is constructed on the first call and shared by
// all later ones.
const TSysLog& SourceManagerLog() {
  static const TSysLog log("omSourceManager");
  return log;
}

std::string MetaRouteText(TType* type, const TMetaRoute* route) {
  return GetMetaConstructor()->RouteText(type, route);
}

// --- TVSourceCustom ---

TVSourceCustom::~TVSourceCustom() = default;

// The static_cast is unchecked, so EntityClass() must name a descendant of TCustomSource. Any
// entity held before is destroyed by the reset. The address is copied, so the caller keeps
// ownership of its own.
void TVSourceCustom::CreateNew(const TElemAddr& addr, uint8_t func_kind) {
  std::unique_ptr<TVirtualMeta> made = TVirtualMeta::CreateWithState(EntityClass(), true);
  entity_.reset(static_cast<TCustomSource*>(made.release()));
  entity_->Target = addr.Copy();
  entity_->FuncKind = func_kind;
}

// The entity is built from an existing socket instead of a target address, and it replaces and
// destroys any entity held before.
void TVSourceCustom::CreateFromSocket(const TSocketAddr& socket) {
  entity_ = TCustomSource::CreateForSocket(EntityClass(), socket, true);
}

// The entity is required before the alteration scope opens, so a missing one raises without
// starting a change. A new entity is refused too, because it has not been stored yet; that
// exception leaves through the scope.
void TVSourceCustom::Delete() {
  TCustomSource& entity = RequireEntity();
  TStructAlterationScope alteration;
  if (entity.IsNew) RaiseError("Попытка уделения несозданного источника");
  entity.Delete();
}

// Works on the entity of the argument, not on the one held by this object. As in Delete, a missing
// entity raises before the scope is opened.
void TVSourceCustom::ApplySource(TVSourceCustom& source) {
  TCustomSource& entity = source.RequireEntity();
  TStructAlterationScope alteration;
  entity.Apply();
}

// The common gate for entity access: it turns a missing entity into an error, so callers can use
// the returned reference without a nil check. The reference is valid only until the entity is
// replaced.
TCustomSource& TVSourceCustom::RequireEntity() const {
  if (entity_ == nullptr) RaiseError("Источник не создан");
  return *entity_;
}

const TSocketAddr* TVSourceCustom::SocketAddr() const { return RequireEntity().SocketAddr.get(); }
bool TVSourceCustom::IsNew() const { return RequireEntity().IsNew; }
const TElemAddr* TVSourceCustom::ElemAddr() const { return RequireEntity().Target.get(); }
// Reads the pointer directly instead of going through RequireEntity, so with no entity the answer
// is false, not an error.
bool TVSourceCustom::StdSource() const { return dynamic_cast<const TCustomStdSource*>(entity_.get()) != nullptr; }

// Gives 0 both for an entity that is not a standard source and for no entity at all, so 0 alone
// does not tell the two apart.
int32_t TVSourceCustom::ParamIndex() const {
  const auto* std_source = dynamic_cast<const TCustomStdSource*>(entity_.get());
  return std_source != nullptr ? std_source->ParamNo : 0;
}

TType* TVSourceCustom::SourceClass() const { return RequireEntity().TargetType(); }
TAttr* TVSourceCustom::SourceAttr() const { return RequireEntity().TargetAttr(); }

// --- standard sources ---

void TVCustomStdSource::CreateStd(const TElemAddr& addr, int32_t param_index, uint8_t func_kind) {
  // Must come first: it creates the entity that the next line writes the parameter number into.
  CreateNew(addr, func_kind);
  StdEntity().ParamNo = param_index;
}

void TVconnectionSource::CreateStd(const TElemAddr& addr, int32_t param_index, uint8_t func_kind) {
  TVCustomStdSource::CreateStd(addr, param_index, func_kind);
  const TAttr* attr = addr.ResolveAttr();
  // The whole list is connected only when the attribute has elements and the address names none of
  // them. A list attribute addressed with element 0 gives true; the same attribute with element 3
  // gives false. ConnectionScanner later takes this flag as the starting element flag.
  Connection().AllElements = AttrHasElements(attr) && addr.Element() == 0;
}

void TVconnectionSource::GetText(std::string& text) const {
  text = "Src:" + MetaRouteText(SourceClass(), Connection().SourceRoute.get());
}

// Nil has two causes: the source has no attribute, or its functional of this kind is missing or is
// not an incoming one.
TIncomingFunc* TVSourceFunc::InFunc() const {
  const TAttr* attr = SourceAttr();
  return attr != nullptr ? dynamic_cast<TIncomingFunc*>(attr->FunctionalOfKind(RequireEntity().FuncKind)) : nullptr;
}

void TVSourceFunc::GetText(std::string& text) const {
  const int32_t index = FuncProps().Index;
  text = "внешний источник ";
  if (index == 0) {
    // Index 0 means no function has been chosen, so there is no declaration to look up and the
    // text ends here.
    text += "[Функция не определена]";
    return;
  }
  text += FuncManager().SourceDecls().GetItem(index)->Caption;
  // A new source ends with the caption; only a stored one is asked for its live socket, and the
  // part after the dots appears only if there is one.
  if (IsNew()) return;
  if (const TSocket* socket = Func().LiveSocket()) text += " ... " + TFunctional::Text(socket->SrcFunc());
}

// --- TVSourceRoute ---

void TVSourceRoute::SetRoute(int destination, std::unique_ptr<TMetaRoute> route) {
  // The route's ownership moves into the connection and the former route in that place is
  // destroyed; a nil route clears it. The other routes are left as they were, even when the main
  // route they were chosen against changes.
  TConnection& connection = Connection();
  switch (destination) {
    case kRouteMain:
      connection.SourceRoute = std::move(route);
      return;
    case kRouteNear:
      connection.SourceParamRoute = std::move(route);
      return;
    case kRouteFar:
      connection.TargetParamRoute = std::move(route);
      return;
    default:
      RaiseCaseError("ADestination");
  }
}

void TVSourceRoute::SetRouteFromTree(int destination, const TMetaRouteTree& node) {
  SetRoute(destination, RouteOfTreeNode(node));
}

// Walks the main route from the source class to the type it ends at. This is the type that
// near-parameter routes start from, and it is nil while either the route or the class is missing.
TType* TVSourceRoute::MainRouteEnd() const {
  const TMetaRoute* route = MainRoute();
  TType* type = SourceClass();
  if (route == nullptr || type == nullptr) return nullptr;
  TAttr* attr = nullptr;
  return GetMetaConstructor()->ResolveRoute(type, *route, attr);
}

std::unique_ptr<TRouteScaner> TVSourceRoute::GetScanner(int destination, int32_t depth, int32_t min_depth,
                                                        const TAtomCustomPath* path) const {
  return ConnectionScanner(Connection(), destination, depth, min_depth, path);
}

std::unique_ptr<TMetaRouteTree> TVSourceRoute::GetRouteTree(int destination, int32_t depth, int32_t min_depth,
                                                            const TAtomCustomPath* path) const {
  // ConnectionScanner answers nil when a parameter route cannot be offered, so the tree is nil as
  // well and callers must expect that.
  std::unique_ptr<TRouteScaner> scanner = GetScanner(destination, depth, min_depth, path);
  return scanner != nullptr ? scanner->ScanTree() : nullptr;
}

void TVSourceRoute::GetText(std::string& text) const {
  TType* type = SourceClass();
  text = "Src:" + MetaRouteText(type, MainRoute());
  // The far route is worded from the source class, the near one from the type where the main route
  // ends, because each route can only be read from its own starting type.
  if (FarRoute() != nullptr) text += " /tgtp:" + MetaRouteText(type, FarRoute());
  if (NearRoute() != nullptr) text += " /srcp:" + MetaRouteText(MainRouteEnd(), NearRoute());
}

// --- TVSourceGrouping ---

void TVSourceGrouping::CreateNew(const TElemAddr& addr, uint8_t func_kind) {
  // The base call creates the entity, so it has to run before Grouping() is used to set the two
  // flags.
  TVSourceCustom::CreateNew(addr, func_kind);
  Grouping().AutoCreateConst = true;
  Grouping().AutoCreate = true;
}

std::unique_ptr<TRouteScaner> TVSourceGrouping::GetSourceScanner(int32_t depth, const TAtomCustomPath* path) const {
  return GroupingSourceScanner(Grouping(), depth, path);
}

std::unique_ptr<TMetaRouteTree> TVSourceGrouping::GetKeyRouteTree(int32_t depth, const TAtomCustomPath* path) const {
  return GroupingKeyRouteTree(Grouping(), depth, path);
}

void TVSourceGrouping::GetText(std::string& text) const {
  const TGrouping& grouping = Grouping();
  TType* type = SourceClass();
  text = Format("Grouping: %s key=%s", MetaRouteText(type, grouping.GroupRoute.get()),
                MetaRouteText(type, grouping.KeyRoute.get()));
  // AutoCreateConst selects which field counts: when true, the fixed AutoCreate value decides;
  // when false, creation depends on AutoCreateRoute, whose route is shown instead.
  if (grouping.AutoCreateConst)
    text += grouping.AutoCreate ? "[CAN CREATE]" : "[CREATION LOCKED]";
  else
    text += Format("[CAN CREATE = %s]", MetaRouteText(type, grouping.AutoCreateRoute.get()));
}

// --- TVSourceDirect ---

std::unique_ptr<TRouteScaner> TVSourceDirect::GetScanner(int32_t depth, const TAtomCustomPath* path) const {
  return DirectScanner(Direct(), depth, path);
}

void TVSourceDirect::GetText(std::string& text) const {
  text = "direct: " + MetaRouteText(SourceClass(), Direct().Route.get());
}

// --- the builders ---

namespace {

// A nil type becomes 0, which lets the builders pass on unresolved types without checking each
// one.
int32_t IDTOf(const TType* type) { return type != nullptr ? type->IDT : 0; }

// Steps are numbered from 1. The scanner receives a copy of its own, always a TAtomPath whatever
// class the original has, so the caller's path may go away first.
std::unique_ptr<TAtomCustomPath> ClonePath(const TAtomCustomPath* path) {
  if (path == nullptr) return nullptr;
  auto copy = std::make_unique<TAtomPath>();
  for (int32_t i = 1; i <= path->StepCount(); ++i) copy->AddStep(path->Step(i));
  return copy;
}

std::unique_ptr<TRouteScaner> NewScanner(TType* start, TType* target, uint8_t shapes, int32_t depth) {
  auto scanner = std::make_unique<TRouteScaner>();
  scanner->StartType = IDTOf(start);
  scanner->TargetType = IDTOf(target);
  scanner->AcceptedShapes = shapes;
  scanner->MaxDepth = depth;
  scanner->MinDepth = 1;
  return scanner;
}

// Only the listed outgoing functionals are candidates.
void OnlyFuncs(TRouteScaner& scanner, std::initializer_list<int32_t> indexes) {
  // The mode has to be ofmList for the indexes added below to act as the list of candidates.
  scanner.OutFuncs().Mode = ofmList;
  for (int32_t index : indexes) scanner.OutFuncs().Add(index);
}

std::unique_ptr<TOMC_AttrIsEqual> SameAttr(const TElemAddr& addr) {
  return std::make_unique<TOMC_AttrIsEqual>(addr.AsAttrAddr());
}

int32_t OutFuncIndex(TClass cls) { return FuncManager().IndexOfClass(cls, fkOutgoing); }

// The sorting attribute's value type (the class its elements are of).
TType* SortingClass(const TSorting& sorting) {
  // The live sorting attribute takes precedence; the element class is used only when there is
  // none.
  if (const TAttr* attr = sorting.SortAttrLive()) return attr->ValueType();
  return sorting.ElementClass();
}

std::unique_ptr<TRouteScaner> SortingScanner(const TSorting& sorting, int32_t depth, TType* target,
                                             uint8_t shapes) {
  std::unique_ptr<TRouteScaner> scanner = NewScanner(SortingClass(sorting), target, shapes, depth);
  scanner->AddCondition(sckDescend, std::make_unique<TOMC_AttrIsEmbedding>(), cndAnd, false);
  scanner->AddCondition(sckEndElem, std::make_unique<TOMC_ElemIsArrayMain>(), cndAnd, true);
  return scanner;
}


// The type and shapes an outgoing functional's parameter query answers; the pair (IDT, shapes)
// of a class that tells them, else the parameter's type, else any type of any shape.
void ParamTarget(const TOutParamInfo& info, int32_t& idt, uint8_t& shapes) {
  // Type and shapes fall back independently. With IDT 0, a ParamType of IDT 57 and Shapes 0, the
  // result is 57 with kShapesAnything; without the ParamType it is 1 with kShapesAnything.
  idt = info.IDT != 0 ? info.IDT : (info.ParamType != nullptr ? info.ParamType->IDT : 1);
  shapes = info.Shapes != 0 ? info.Shapes : kShapesAnything;
}

}  // namespace

// Keys are searched towards type 1, the same value ParamTarget uses for any type, and with mask
// 172, which is the filter's 168 plus the bit of value 4.
std::unique_ptr<TRouteScaner> SortingKeyScanner(const TSorting& sorting, int32_t depth) {
  return SortingScanner(sorting, depth, TypeByIDOrNil(1), 172);
}

std::unique_ptr<TMetaRouteTree> SortingKeyRouteTree(const TSorting& sorting, int32_t depth) {
  return SortingKeyScanner(sorting, depth)->ScanTree();
}

std::unique_ptr<TRouteScaner> SortingFilterScanner(const TSorting& sorting, int32_t depth) {
  return SortingScanner(sorting, depth, TypeByIDOrNil(4), 168);
}

std::unique_ptr<TMetaRouteTree> SortingFilterRouteTree(const TSorting& sorting, int32_t depth) {
  return SortingFilterScanner(sorting, depth)->ScanTree();
}

std::unique_ptr<TRouteScaner> DirectScanner(const TDirect& direct, int32_t depth, const TAtomCustomPath* path) {
  const TAttr* attr = direct.TargetAttr();
  std::unique_ptr<TRouteScaner> scanner =
      NewScanner(direct.TargetType(), attr != nullptr ? attr->ValueType() : nullptr, 168, depth);
  scanner->Path = ClonePath(path);
  // The flag is set only when the target is the whole list: a target exists, names no element, and
  // its attribute has elements.
  scanner->StartElemFlag = direct.Target != nullptr && direct.Target->Element() == 0 && AttrHasElements(direct.TargetAttr());
  OnlyFuncs(*scanner, {FuncManager().EqualityFuncIndex(false, false)});
  scanner->AddCondition(sckDescendElem, std::make_unique<TOMC_ElemIsArrayMain>(), cndAnd, true);
  scanner->AddCondition(sckEndAttr, TOMC_AttrIDA::CreateFromKeys(2, 3, 4, 0), cndAnd, true);
  // SameAttr dereferences the target, so this condition is added only when there is one.
  if (direct.Target != nullptr) scanner->AddCondition(sckEndAttr, SameAttr(*direct.Target), cndAnd, true);
  return scanner;
}

std::unique_ptr<TRouteScaner> GroupingSourceScanner(const TGrouping& grouping, int32_t depth,
                                                    const TAtomCustomPath* path) {
  const TAttr* attr = grouping.TargetAttr();
  std::unique_ptr<TRouteScaner> scanner =
      NewScanner(grouping.TargetType(), attr != nullptr ? attr->ValueType() : nullptr, 184, depth);
  scanner->Path = ClonePath(path);
  const bool no_element = grouping.Target == nullptr || grouping.Target->Element() == 0;
  scanner->StartElemFlag = no_element && AttrHasElements(attr);
  OnlyFuncs(*scanner, {FuncManager().EqualityFuncIndex(true, false), FuncManager().EqualityFuncIndex(false, false)});
  // The element condition and StartElemFlag exclude each other. For a list attribute with element
  // 0 the flag is true and the condition is left out; with element 3 the flag is false and the
  // condition is added.
  if (!(no_element && AttrHasElements(attr)))
    scanner->AddCondition(sckDescendElem, std::make_unique<TOMC_ElemIsArrayMain>(), cndAnd, true);
  scanner->AddCondition(sckEndAttr, std::make_unique<TOMC_AttrIsUniqueKey_ListOnly>(), cndAnd, false);
  if (grouping.Target != nullptr) scanner->AddCondition(sckEndAttr, SameAttr(*grouping.Target), cndAnd, true);
  scanner->AddCondition(sckEndAttr, TOMC_AttrIDA::CreateFromKeys(3, 0, 0, 0), cndAnd, true);
  // The target's own attribute is tested here on the steps descended through, in addition to the
  // test on the end attribute above.
  if (grouping.Target != nullptr) scanner->AddCondition(sckDescend, SameAttr(*grouping.Target), cndAnd, true);
  return scanner;
}

std::unique_ptr<TMetaRouteTree> GroupingKeyRouteTree(const TGrouping& grouping, int32_t depth,
                                                     const TAtomCustomPath* path) {
  return GroupingKeyScanner(grouping, depth, path)->ScanTree();
}

std::unique_ptr<TRouteScaner> GroupingKeyScanner(const TGrouping& grouping, int32_t depth,
                                                 const TAtomCustomPath* path) {
  // The key is chosen to match the group route's key attribute, so without that route there is no
  // type to search for. This raises, unlike ConnectionScanner, which logs and returns nil for a
  // missing main route.
  if (grouping.GroupRoute == nullptr) RaiseError("источник значения не определен");
  const TAttr* key_attr = grouping.GroupKeyAttr();
  const TAttr* attr = grouping.TargetAttr();
  std::unique_ptr<TRouteScaner> scanner =
      NewScanner(grouping.TargetType(), key_attr != nullptr ? key_attr->ValueType() : nullptr, 184, depth);
  scanner->Path = ClonePath(path);
  const bool no_element = grouping.Target == nullptr || grouping.Target->Element() == 0;
  // A key attribute with elements sets the flag by itself, even when the target names a single
  // element; otherwise the whole-list rule of GroupingSourceScanner applies.
  scanner->StartElemFlag = AttrHasElements(key_attr) || (no_element && AttrHasElements(attr));
  OnlyFuncs(*scanner, {FuncManager().EqualityFuncIndex(false, false)});
  scanner->AddCondition(sckDescend, std::make_unique<TOMC_AttrIsEmbedding>(), cndAnd, false);
  scanner->AddCondition(sckDescendElem, std::make_unique<TOMC_ElemIsArrayMain>(), cndAnd, true);
  return scanner;
}

std::unique_ptr<TMetaRouteTree> OpenParamRouteTree(TType* type, bool array_main, const TAttr& param_attr) {
  return OpenParamScanner(type, array_main, param_attr)->ScanTree();
}

std::unique_ptr<TRouteScaner> OpenParamScanner(TType* type, bool array_main, const TAttr& param_attr) {
  // Minimum and maximum depth are both 1, so the candidates lie exactly one step from the given
  // type.
  std::unique_ptr<TRouteScaner> scanner = NewScanner(type, param_attr.ValueType(), 168, 1);
  scanner->NoSubtypes = true;
  scanner->StartElemFlag = array_main;
  OnlyFuncs(*scanner, {OutFuncIndex(TOutFunc_AtomEqual::StaticClass())});
  scanner->AddCondition(sckEndAttr, TOMC_AttrIDA::CreateFromKeys(3, 1, 0, 0), cndAnd, true);
  return scanner;
}

std::unique_ptr<TRouteScaner> ConnectionScanner(const TConnection& connection, int destination, int32_t depth,
                                                int32_t min_depth, const TAtomCustomPath* path) {
  // The range test relies on kRouteMain and kRouteFar being the lowest and highest destination
  // constants. A new destination outside them would be refused here.
  if (destination < kRouteMain || destination > kRouteFar) RaiseCaseError("ADestination");
  TType* type = connection.TargetType();
  auto* in_func = dynamic_cast<TIncomingFunc*>(connection.FeedingFunc());
  auto scanner = std::make_unique<TRouteScaner>();
  scanner->MaxDepth = depth;
  scanner->MinDepth = min_depth;
  scanner->Path = ClonePath(path);
  if (destination == kRouteMain) {
    scanner->StartType = IDTOf(type);
    scanner->StartElemFlag = connection.AllElements;
    scanner->AllowParamFuncs = true;
    // Any type and shape is the starting point; it is narrowed below only when the connection
    // feeds a real functional, not a placeholder.
    scanner->TargetType = 1;
    scanner->AcceptedShapes = kShapesAnything;
    if (in_func != nullptr && !in_func->IsPlaceholder()) {
      scanner->TargetType = IDTOf(in_func->ParamType(connection.ParamNo));
      scanner->AcceptedShapes = in_func->ParamShapes(connection.ParamNo);
      // Compares the exact class, so a functional derived from TInFunc_AdditiveAnalytic does not
      // get this restricted list.
      if (ClassTypeOf(in_func) == TInFunc_AdditiveAnalytic::StaticClass())
        OnlyFuncs(*scanner, {OutFuncIndex(TOutFunc_AdditiveAnalytic::StaticClass()),
                             OutFuncIndex(TOutFunc_AtomEqualContext::StaticClass())});
    }
    if (const TInParam* param = connection.FeedingParam()) {
      // A parameter that takes several values takes them through a list on the way too (the
      // activity rules let such a chain be active), a list parameter takes lists.
      scanner->NeedListDecl = param->ParamList != 0;
      // With ParamList 0 and ParamMulti 1, lists are allowed on the way but no list is demanded,
      // and NoElements is set. With ParamList 1 and ParamMulti 0, a list is both allowed and
      // demanded.
      scanner->AllowLists = param->ParamList != 0 || param->ParamMulti != 0;
      scanner->NoElements = param->ParamMulti != 0;
    }
    return scanner;
  }
  // Everything from here on serves parameter routes. They depend on the outgoing functional of the
  // connection and, for near ones, on where the main route ends, so the main route must be chosen
  // first.
  if (connection.SourceRoute == nullptr) {
    SourceManagerLog().Write("Основной маршрут не определен");
    return nullptr;
  }
  // The local pointer owns the functional; out_func only borrows it and is still queried further
  // down, so it must stay alive until the scanner is filled.
  std::unique_ptr<TFunctional> made = connection.OutFunc();
  auto* out_func = dynamic_cast<TOutgoingFunc*>(made.get());
  const TOutFuncDecl* decl = out_func != nullptr ? out_func->OutDecl() : nullptr;
  const uint8_t declared = decl == nullptr                  ? 0
                           : destination == kRouteNear      ? decl->NearParam
                           : destination == kRouteNear2     ? decl->NearParam2
                                                            : decl->FarParam;
  // Zero also covers a connection whose outgoing functional or declaration is missing, so past
  // this point out_func is known to be non-nil.
  if (declared == 0) {
    SourceManagerLog().Write(destination == kRouteNear    ? "функционалу не требуется определения ближнего параметра"
                             : destination == kRouteNear2 ? "функционалу не требуется определения ближнего параметра 2"
                                                          : "функционалу не требуется определения дальнего параметра");
    return nullptr;
  }
  TOutParamInfo info;
  int32_t target = 1;
  uint8_t shapes = kShapesAnything;
  // A far parameter is looked for from the connection's target type, a near one from the type
  // where the main route ends.
  if (destination == kRouteFar) {
    out_func->FarParamInfo(0, info);
    scanner->StartType = IDTOf(type);
    scanner->StartElemFlag = connection.AllElements;
  } else {
    // Set before the query so that ParamInfo sees the fed parameter's type; if the query leaves it
    // and gives no IDT, ParamTarget falls back on it.
    if (in_func != nullptr && !in_func->IsPlaceholder()) info.ParamType = in_func->ParamType(connection.ParamNo);
    out_func->ParamInfo(0, destination == kRouteNear2, info);
    TAttr* end_attr = nullptr;
    TType* end = type != nullptr ? GetMetaConstructor()->ResolveRoute(type, *connection.SourceRoute, end_attr) : nullptr;
    scanner->StartType = IDTOf(end);
    // The first near parameter always gets the flag. The second gets it only when the main route
    // ends at an attribute with elements and its last step names element 0, that is, the whole
    // list.
    scanner->StartElemFlag =
        destination == kRouteNear || (AttrHasElements(end_attr) && connection.SourceRoute->Last.Element == 0);
  }
  ParamTarget(info, target, shapes);
  scanner->TargetType = target;
  scanner->AcceptedShapes = shapes;
  return scanner;
}

}  // namespace qx
