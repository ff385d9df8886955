/*
 * Searches the metadata depth first from a start class for routes that lead through class-valued
 * attributes to an attribute and an outgoing functional giving the target type. DoScan resets the
 * limits and caches, then ScanLevel handles one class: TryRouteEnds adds finished routes as
 * leaves, while TryDescents goes through Descend, Step and AddStep back into ScanLevel for the
 * next class. Branches that gain no child are removed on the way back. The conditions are checked
 * against one shared address, addr_, which deeper calls overwrite, so it is filled in again before
 * each group of checks.
 */
#include "modeldesigner/dialogs/route_scanner.h"

#include "engine/functionals/outgoing_base.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "platform/exceptions.h"

namespace qx {

const TSysLog& ScanerLog() {
  static const TSysLog log("omScaner");
  return log;
}

// --- TOutFuncSet ---

int32_t TOutFuncSet::Count() const {
  switch (Mode) {
    case ofmNone:
      return 0;
    case ofmAll:
      return FuncManager().OutgoingDecls().Count();
    case ofmList:
      return static_cast<int32_t>(indexes_.size());
    default:
      RaiseCaseError("Mode");
  }
}

// Positions count from 1: in a list holding 7 and 9, position 2 gives 9, while positions 0 and 3
// raise an error. In ofmAll the position already is the registry index and is returned as given.
// ofmNone has a count of 0, so a loop up to Count never gets here.
int32_t TOutFuncSet::GetIndex(int32_t i) const {
  switch (Mode) {
    case ofmNone:
      RaiseError("Mode = ofmNone");
    case ofmAll:
      return i;
    case ofmList:
      if (i < 1 || i > static_cast<int32_t>(indexes_.size())) RaiseListIndexError(i);
      return indexes_[static_cast<size_t>(i - 1)];
    default:
      RaiseCaseError("Mode");
  }
}

// Null when the registered declaration is not a TOutFuncDecl; PrepareCandidates skips such
// entries.
TOutFuncDecl* TOutFuncSet::GetDecl(int32_t i) const {
  return dynamic_cast<TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(GetIndex(i)));
}

// Either sign is enough, so an attribute with PhysicFlag and an ElementCount of 0 still has
// elements: it can be taken as a whole, but has no numbered element to try.
bool AttrHasElements(const TAttr* attr) {
  return attr != nullptr && (attr->PhysicFlag() || attr->ElementCount > 0);
}

// A declaration without a class, or with only a base class, gets 5, and PrepareCandidates drops it
// because it tests those same bits. Others get 0.
uint8_t OutFuncScanFlags(const TOutFuncDecl& decl) {
  if (decl.FuncClass == nullptr || FuncManager().IsBaseFuncClass(decl.FuncClass)) return 5;
  return 0;
}

// --- conditions ---

bool TOMC_AttrAddrCustom::Check(TObject* context) {
  auto* addr = dynamic_cast<TAttrAddr*>(context);
  return addr != nullptr && CheckAddr(*addr);
}

std::unique_ptr<TOMC_AttrIDA> TOMC_AttrIDA::CreateFromKeys(int32_t k1, int32_t k2, int32_t k3, int32_t k4) {
  const int32_t keys[] = {k1, k2, k3, k4};
  return CreateFromArray(keys);
}

std::unique_ptr<TOMC_AttrIDA> TOMC_AttrIDA::CreateFromArray(std::span<const int32_t> keys) {
  auto cnd = std::make_unique<TOMC_AttrIDA>();
  // Zeros are unused places in the key list, so 4, 0, 9, 0 gives the keys 4 and 9.
  for (int32_t key : keys)
    if (key != 0) cnd->Keys.insert(key);
  return cnd;
}

void TOMC_AttrIDA::Assign(const TCndCustom& source) {
  TOMC_AttrAddrCustom::Assign(source);
  // A source of another class passes on only the base part, and the present keys stay.
  if (const auto* other = dynamic_cast<const TOMC_AttrIDA*>(&source)) Keys = other->Keys;
}

bool TOMC_AttrIsList::CheckAddr(const TAttrAddr& addr) {
  const TAttr* attr = addr.ResolveAttr();
  return attr != nullptr && attr->IsMulti();
}

// Single-valued attributes pass whatever their flags; the unique-key flag matters only for the
// others.
bool TOMC_AttrIsUniqueKey_ListOnly::CheckAddr(const TAttrAddr& addr) {
  const TAttr* attr = addr.ResolveAttr();
  return attr != nullptr && (attr->IsSingle() || attr->Flag(kAttrKeyUnique));
}

bool TOMC_AttrIsEmbedding::CheckAddr(const TAttrAddr& addr) {
  const TAttr* attr = addr.ResolveAttr();
  return attr != nullptr && TMetaConstructor::RelationKind(attr) == rkEmbedding;
}

// Only type and attribute are compared, so the element plays no part; an unset Addr matches
// nothing.
bool TOMC_AttrIsEqual::CheckAddr(const TAttrAddr& addr) {
  return Addr != nullptr && Addr->TypeKey() == addr.TypeKey() && Addr->AttrKey() == addr.AttrKey();
}

void TOMC_AttrIsEqual::Assign(const TCndCustom& source) {
  TOMC_AttrAddrCustom::Assign(source);
  if (const auto* other = dynamic_cast<const TOMC_AttrIsEqual*>(&source))
    Addr = other->Addr != nullptr ? other->Addr->AsAttrAddr() : nullptr;
}

bool TOMC_ElemAddrCustom::Check(TObject* context) {
  auto* addr = dynamic_cast<TElemAddr*>(context);
  return addr != nullptr && CheckElem(*addr);
}

// Element 0 stands for the whole array here, and numbered elements start at 1.
bool TOMC_ElemIsArrayMain::CheckElem(const TElemAddr& addr) {
  const TAttr* attr = addr.ResolveAttr();
  return AttrHasElements(attr) && addr.Element() == 0;
}

// --- TRouteScaner ---

// A candidate functional of the scan: its registry position and declaration, taken once per scan.
struct TRouteScaner::TCandidate {
  int32_t Index = 0;
  TOutFuncDecl* Decl = nullptr;
  TType* SourceType = nullptr;  // the standard type the read attribute's type must match
};

// What one level of the search knows: the class scanned, its depth (the start class is 1), and
// the flags it was reached with.
struct TRouteScaner::TLevel {
  TType* Type = nullptr;
  int32_t Depth = 0;
  // Cleared by a step that has no counterpart attribute, and it then stays clear for everything
  // below.
  bool RelationFlag = true;
  // Set once a step has taken a whole array on either side; deeper whole arrays are then accepted
  // even without AllowLists.
  bool ElementFlag = false;
};

TRouteScaner::TRouteScaner() : out_funcs_(std::make_unique<TOutFuncSet>()) {}

TRouteScaner::~TRouteScaner() = default;

void TRouteScaner::AddCondition(int kind, std::unique_ptr<TCndCustom> condition, uint8_t list_mode, bool negated) {
  if (kind < 0 || kind >= kScanCondKinds) RaiseCaseError("AKind");
  // The first condition of a kind fixes the mode of its list; list_mode is ignored for later ones.
  if (lists_[kind] == nullptr) lists_[kind] = std::make_unique<TCndList>(list_mode);
  lists_[kind]->Add(std::move(condition), negated);
}

TCndList* TRouteScaner::Conditions(int kind) const {
  if (kind < 0 || kind >= kScanCondKinds) RaiseCaseError("AKind");
  return lists_[kind].get();
}

// A kind without conditions restricts nothing.
bool TRouteScaner::Passes(int kind, TObject* context) const {
  return lists_[kind] == nullptr || lists_[kind]->Check(context);
}

std::unique_ptr<TMetaRouteTree> TRouteScaner::ScanTree() {
  Scan();
  return TakeTree();
}

bool TRouteScaner::BeginScan() {
  TCustomScaner::BeginScan();
  // Each scan fills its own tree, so routes of an earlier scan do not mix with the new ones.
  tree_ = std::make_unique<TMetaRouteTree>();
  return true;
}

void TRouteScaner::DoScan() {
  target_ = TypeByIDOrNil(TargetType);
  // The cached functionals depend on the target, the conditions and the options, which may have
  // changed since the last scan.
  end_funcs_.clear();
  // Zero selects the default limits, 10 levels at most and 1 at least.
  max_depth_ = MaxDepth == 0 ? 10 : MaxDepth;
  min_depth_ = MinDepth == 0 ? 1 : MinDepth;
  PrepareCandidates();
  TType* start = TypeByIDOrNil(StartType);
  // A missing start class is logged and leaves the tree empty; no error is raised.
  if (start == nullptr) {
    ScanerLog().WriteFmt("нет начального класса %d", StartType);
    return;
  }
  ScanLevel(*tree_, start, 0, true, StartElemFlag);
}

void TRouteScaner::PrepareCandidates() {
  candidates_.clear();
  const int32_t count = out_funcs_->Count();
  for (int32_t i = 1; i <= count; ++i) {
    TCandidate candidate;
    candidate.Index = out_funcs_->GetIndex(i);
    candidate.Decl = out_funcs_->GetDecl(i);
    if (candidate.Decl == nullptr || (OutFuncScanFlags(*candidate.Decl) & 5) != 0) continue;
    candidate.SourceType = TypeByIDOrNil(candidate.Decl->SourceIDT);
    candidates_.push_back(candidate);
  }
}

void TRouteScaner::ScanLevel(TMetaRouteTree& node, TType* type, int32_t depth, bool relation_flag,
                             bool element_flag) {
  const TLevel level{type, depth + 1, relation_flag, element_flag};
  // Past the limit an empty last unit is added in place of further search. It counts as a child,
  // so AddStep keeps the branch that was cut off here. The limit also ends the recursion when
  // classes refer to each other in a circle.
  if (level.Depth > max_depth_) {
    node.AddChild(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>()));
    return;
  }
  for (TAttr* attr = nullptr; type->NextAttr(attr);) {
    addr_.SetTypeKey(type->IDT);
    addr_.SetAttrKey(attr->IDA);
    addr_.SetElement(0);
    // Failing this condition rules out both ending at the attribute and going through it.
    if (level.Depth == 1 && !Passes(sckFirstLevel, &addr_)) continue;
    // Below the minimum depth only ends are held back: with a minimum of 3, levels 1 and 2 are
    // still descended through.
    if (min_depth_ <= level.Depth && Passes(sckEndAttr, &addr_)) TryRouteEnds(node, level, attr);
    TryDescents(node, level, attr);
  }
}

const std::vector<int32_t>& TRouteScaner::EndFuncsOf(TAttr* attr) {
  // The entry is created before any check, so an attribute with no fitting functional is
  // remembered too and costs nothing at the next visit.
  auto [found, added] = end_funcs_.try_emplace(attr);
  std::vector<int32_t>& funcs = found->second;
  if (!added) return funcs;
  TType* value_type = attr->ValueType();
  if (value_type == nullptr) return funcs;
  // The attribute asks for one bit of each pair: a multi-valued attribute that is no interval
  // needs 16 and 8, so SourceShapes of 24 fits and 40, which is 32 plus 8, does not.
  const uint8_t count_shape = attr->IsMulti() ? 16 : 32;
  const uint8_t complex_shape = attr->IsInterval() ? 4 : 8;
  for (const TCandidate& candidate : candidates_) {
    TOutFuncDecl& decl = *candidate.Decl;
    if (!Passes(sckFuncDecl, &decl)) continue;
    if ((decl.SourceShapes & count_shape) == 0 || (decl.SourceShapes & complex_shape) == 0) continue;
    if (value_type->IsClass() ? !TypesRelated(value_type, candidate.SourceType) : !value_type->ISA(candidate.SourceType))
      continue;
    // The result type and shapes are asked of a functional bound to this attribute, so one is made
    // for the check and freed at the end of the pass. The cheaper tests on the declaration come
    // first.
    std::unique_ptr<TFunctional> made = FuncManager().CreateFunc(fkOutgoing, candidate.Index, 0, attr);
    auto* func = dynamic_cast<TOutgoingFunc*>(made.get());
    if (func == nullptr || !Passes(sckFunc, func)) continue;
    TType* result = func->ResultType();
    if (result == nullptr) continue;
    if (target_ != nullptr && target_->IsClass() ? !(result->IsClass() && TypesRelated(result, target_))
                                                  : !result->ISA(target_))
      continue;
    // Every result shape must be accepted: with a result of 24 and accepted shapes of 8, the bit
    // 16 remains and the functional is rejected.
    if ((func->ResultShapes() & ~AcceptedShapes) != 0) continue;
    if (NeedListDecl && decl.AllowsMulti == 0) continue;
    if (!AllowParamFuncs && (decl.NearParam != 0 || decl.NearParam2 != 0 || decl.FarParam != 0)) continue;
    funcs.push_back(candidate.Index);
  }
  return funcs;
}

void TRouteScaner::TryRouteEnds(TMetaRouteTree& node, const TLevel& level, TAttr* attr) {
  for (int32_t func_index : EndFuncsOf(attr)) {
    // With an ElementCount of 3 each functional is tried four times, for element 0 and for
    // elements 1 to 3.
    AddRouteEnd(node, level, attr, func_index, 0);
    if (AttrHasElements(attr))
      for (int32_t element = 1; element <= attr->ElementCount; ++element)
        AddRouteEnd(node, level, attr, func_index, element);
  }
}

void TRouteScaner::AddRouteEnd(TMetaRouteTree& node, const TLevel& level, TAttr* attr, int32_t func_index,
                               int32_t element) {
  addr_.SetTypeKey(level.Type->IDT);
  addr_.SetAttrKey(attr->IDA);
  addr_.SetElement(element);
  if (!Passes(sckEndElem, &addr_)) return;
  if (level.Depth == 1 && !Passes(sckFirstLevelEnd, &addr_)) return;
  // Element 0 of an attribute without elements is an ordinary value, so the array restriction does
  // not touch it.
  const bool whole = AttrHasElements(attr) && element == 0;
  if (whole && !level.ElementFlag && !AllowLists) return;
  node.AddChild(std::make_unique<TMetaRouteTree>(
      std::make_unique<TLastMetaRouteUnit>(attr->IDA, func_index, whole, element)));
}

void TRouteScaner::TryDescents(TMetaRouteTree& node, const TLevel& level, TAttr* attr) {
  if (TMetaConstructor::IsSortingAttr(attr)) return;
  TType* value_type = attr->ValueType();
  if (value_type == nullptr || !value_type->IsClass()) return;
  // TryRouteEnds may have left another element in the shared address.
  addr_.SetTypeKey(level.Type->IDT);
  addr_.SetAttrKey(attr->IDA);
  addr_.SetElement(0);
  if (!Passes(sckDescend, &addr_)) return;
  // A given path fixes the attributes of its own levels only: with two steps, levels 1 and 2 must
  // match and level 3 is free.
  if (Path != nullptr && level.Depth <= Path->StepCount() &&
      static_cast<int32_t>(Path->StepAttr(level.Depth)) != attr->IDA)
    return;
  if (attr->IsObjectAttr()) return;
  if (attr->IsMulti() && !AllowLists) return;
  Descend(node, level, attr, 0);
  if (AttrHasElements(attr) && !NoElements)
    for (int32_t element = 1; element <= attr->ElementCount; ++element) Descend(node, level, attr, element);
}

namespace {

// The attribute at the other end of a relation end, in the end's value type; nil when none.
TAttr* CounterpartOf(const TType* type, const TAttr* attr) {
  // The direct pairing is used when present. Otherwise the number found by the metadata
  // constructor is looked up in the declared type, and is accepted only if it is in range and not
  // a hole.
  if (attr->PairedAttr != nullptr) return attr->PairedAttr;
  const int32_t ida = GetMetaConstructor()->CounterpartIDA(type->IDT, attr->IDA);
  TType* value_type = attr->AType;
  if (ida == 0 || value_type == nullptr || !value_type->IDAInRange(ida) || value_type->Attrs->IsHole(ida))
    return nullptr;
  return value_type->Attrs->ByID(ida);
}

// The attribute is one of the type's own attribute slots (not inherited from a parent).
bool IsOwnSlot(const TType* type, const TAttr* attr) {
  return type->IDAInRange(attr->IDA) && type->Attrs->StateOf(attr->IDA) != amrsInherited &&
         !type->Attrs->IsHole(attr->IDA);
}

}  // namespace

void TRouteScaner::Descend(TMetaRouteTree& node, const TLevel& level, TAttr* attr, int32_t element) {
  addr_.SetTypeKey(level.Type->IDT);
  addr_.SetAttrKey(attr->IDA);
  addr_.SetElement(element);
  if (!Passes(sckDescendElem, &addr_)) return;
  const bool attr_whole = AttrHasElements(attr) && element == 0;
  if (attr_whole && !level.ElementFlag && !AllowLists) return;
  TAttr* counterpart = TMetaConstructor::IsRelationAttr(attr) ? CounterpartOf(level.Type, attr) : nullptr;
  // Without a counterpart there is nothing to record for the other side, so the relation flag is
  // passed on as false.
  if (counterpart == nullptr) {
    Step(node, level, attr, element, attr_whole, nullptr, 0, false);
    return;
  }
  if (!AttrHasElements(counterpart) || NoElements) {
    Step(node, level, attr, element, attr_whole, counterpart, 0, level.RelationFlag);
    return;
  }
  // Starts at 0 to try the whole counterpart too, which Step may still refuse; two elements give
  // three steps.
  for (int32_t e = 0; e <= counterpart->ElementCount; ++e)
    Step(node, level, attr, element, attr_whole, counterpart, e, level.RelationFlag);
}

void TRouteScaner::Step(TMetaRouteTree& node, const TLevel& level, TAttr* attr, int32_t element, bool attr_whole,
                        TAttr* counterpart, int32_t counterpart_element, bool relation_flag) {
  // The path also fixes the element on the counterpart's side, which is known only here.
  if (Path != nullptr && level.Depth <= Path->StepCount() && Path->StepElement(level.Depth) != counterpart_element)
    return;
  TInterimMetaRouteUnit unit;
  unit.IDA = attr->IDA;
  unit.GetNumber = element;
  unit.GetPA = attr_whole;
  unit.SetNumber = counterpart_element;
  if (relation_flag) {
    if (counterpart != nullptr && AttrHasElements(counterpart) && counterpart_element == 0) {
      if (!level.ElementFlag && !AllowLists) return;
      unit.SetPA = true;
    }
    // The class is recorded only if it holds the attribute in its own slot; an inherited attribute
    // leaves 0.
    unit.SetType = IsOwnSlot(level.Type, attr) ? level.Type->IDT : 0;
  }
  const bool element_flag = level.ElementFlag || unit.GetPA || unit.SetPA;
  TType* value_type = attr->ValueType();
  // The value type itself comes first and its subtypes follow, each as a separate branch, because
  // a subtype may have attributes that lead to further routes.
  AddStep(node, level, unit, nullptr, relation_flag, element_flag);
  if (!NoSubtypes && value_type != nullptr) StepIntoSubtypes(node, level, unit, value_type, relation_flag, element_flag);
}

void TRouteScaner::StepIntoSubtypes(TMetaRouteTree& node, const TLevel& level, TInterimMetaRouteUnit& unit,
                                    TType* type, bool relation_flag, bool element_flag) {
  for (TType* child = nullptr; NextChildType(type, child);) {
    AddStep(node, level, unit, child, relation_flag, element_flag);
    // A subtype is added before its own subtypes, so for B under A and C under B the branches come
    // in the order A, B, C.
    StepIntoSubtypes(node, level, unit, child, relation_flag, element_flag);
  }
}

void TRouteScaner::AddStep(TMetaRouteTree& node, const TLevel& level, const TInterimMetaRouteUnit& unit,
                           TType* into, bool relation_flag, bool element_flag) {
  const TAttr* attr = level.Type->Attrs->ByID(unit.IDA);
  // A redefined value type is recorded like a chosen subtype; GetType stays 0 only when the
  // declared type is used unchanged.
  if (into == nullptr && attr->ValueType() != attr->AType) into = attr->ValueType();
  auto step = std::make_unique<TInterimMetaRouteUnit>();
  step->Assign(unit);
  step->GetType = into != nullptr ? into->IDT : 0;
  // The node is attached before the search because ScanLevel hangs what it finds under it.
  TMetaRouteTree* child = node.AddChild(std::make_unique<TMetaRouteTree>(std::move(step)));
  ScanLevel(*child, into != nullptr ? into : attr->AType, level.Depth, relation_flag, element_flag);
  // A step that leads nowhere is taken back. The deeper search adds only below child, so the last
  // child of node is still this one.
  if (child->ChildCount() == 0) node.DeleteLast();
}

}  // namespace qx
