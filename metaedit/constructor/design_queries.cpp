/*
 * Tests functionals, types and value sources against the declaration for the designer, and traces
 * what an attribute's value depends on. The two list queries walk the registry positions and keep
 * those that pass the single-position test with a declaration to hand out. The dependency walk
 * starts at an attribute's feeding sockets, follows each chain to its source end and recurses
 * there, passing one visited list down. Answers go back by value or are added to the caller's
 * list, and nothing is kept between calls.
 */
#include "metaedit/constructor/design_queries.h"

#include <algorithm>
#include <utility>

#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"

namespace qx {

namespace {

constexpr uint8_t kExcludedOptions = 0x05;  // bits 0 and 2
constexpr uint8_t kOpenContext = 4;
constexpr uint8_t kConstantFeed = 4;

// The class of a registry position is the kind's bare base or not plugged in yet.
bool IsPlaceholderPosition(uint8_t kind, int32_t index) {
  TClass cls = FuncManager().FuncClass(kind, index);
  return cls == nullptr || FuncManager().IsBaseFuncClass(cls);
}

// The set of the functionals' bases that takes anything holds bit 64, by which the representation
// test refuses every representation: it is taken for what it says.
bool SuitsResult(const TType* type, int32_t result_idt, uint8_t physic, uint8_t shapes) {
  // A declared IDT that resolves to no type refuses the functional, even when its shapes take
  // anything. Descent is tested from the attribute's type upwards, so a descendant of the declared
  // type suits and an ancestor of it does not.
  const TType* result = ModelTypeOrNil(result_idt);
  return type != nullptr && result != nullptr && type->ISA(result) &&
         (shapes == kShapesAnything || TMetaStructAlteration::PhysicAllowed(physic, shapes));
}

bool IsLimitPosition(int32_t index) {
  TClass cls = FuncManager().FuncClass(fkIncoming, index);
  return cls != nullptr && cls->InheritsFrom(TLimitIncomingFunc::StaticClass());
}

// A main socket that feeds the attribute's functional of kind 1 to 3 (Feeding) or a constant feed.
bool IsFeedOf(const TSocket* socket, int32_t element) {
  // An element-0 socket serves every element. Asked for element 2, sockets of elements 0 and 2
  // pass and one of element 1 does not; asked for element 0, only element-0 sockets pass.
  return socket->IsMain() && socket->IsIn() && (socket->Element == 0 || socket->Element == element);
}

// With IDS 0 the address stands for the attribute itself, so an attribute reached along two paths
// is listed once.
void AddAttrAddr(TAddrList& list, const TType* type, const TAttr* attr) {
  std::unique_ptr<TSocketAddr> addr = TSocketAddr::Create(type->IDT, attr->IDA, 0);
  list.AddUnique(addr);
}

}  // namespace

bool TMetaDesignQueries::IsApplicableInFunc(uint8_t physic, const TType* type, bool exclude, int32_t index) const {
  if (IsPlaceholderPosition(fkIncoming, index)) return true;
  if (exclude) {
    // The options are answered by an instance, not by the class, so a throwaway one is created
    // without an attribute and freed on leaving the block. Against the mask 0x05, options 4
    // exclude the functional while options 2 let it through.
    std::unique_ptr<TFunctional> probe = FuncManager().CreateFunc(fkIncoming, index, 0, nullptr);
    const auto* incoming = dynamic_cast<const TIncomingFunc*>(probe.get());
    if (incoming != nullptr && (incoming->Options() & kExcludedOptions) != 0) return false;
  }
  const auto* decl = dynamic_cast<const TInFuncDecl*>(FuncManager().IncomingDecls().GetItem(index));
  // A position without an incoming declaration suits here, yet ApplicableInFuncs leaves it out
  // because it has no declaration to add.
  if (decl == nullptr) return true;
  return SuitsResult(type, decl->ResultIDT, physic, decl->ResultShapes);
}

TInFuncDeclList TMetaDesignQueries::ApplicableInFuncs(uint8_t physic, const TType* type, bool limits) const {
  TInFuncDeclList list;
  const TFuncDelcList& decls = FuncManager().IncomingDecls();
  // Registry positions count from 1, so the last one equals Count. The limit test comes first and
  // spares the wrong group the creation of a probe.
  for (int32_t index = 1; index <= FuncManager().Count(fkIncoming); ++index) {
    if (IsLimitPosition(index) != limits || !IsApplicableInFunc(physic, type, true, index)) continue;
    if (auto* decl = dynamic_cast<TInFuncDecl*>(decls.GetItem(index))) list.Add(decl);
  }
  return list;
}

bool TMetaDesignQueries::IsApplicableOutFunc(uint8_t physic, const TType* type, int32_t index) const {
  if (IsPlaceholderPosition(fkOutgoing, index)) return true;
  const auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(index));
  if (decl == nullptr) return true;
  return SuitsResult(type, decl->SourceIDT, physic, decl->SourceShapes);
}

std::vector<TOutFuncDecl*> TMetaDesignQueries::ApplicableOutFuncs(uint8_t physic, const TType* type) const {
  std::vector<TOutFuncDecl*> list;
  const TFuncDelcList& decls = FuncManager().OutgoingDecls();
  for (int32_t index = 1; index <= FuncManager().Count(fkOutgoing); ++index) {
    if (!IsApplicableOutFunc(physic, type, index)) continue;
    if (auto* decl = dynamic_cast<TOutFuncDecl*>(decls.GetItem(index))) list.push_back(decl);
  }
  return list;
}

bool TMetaDesignQueries::CanCreateAttr(const TType* type) {
  return type != nullptr && (type->IsSuperclass() || type->IsUserClass());
}

bool TMetaDesignQueries::CanCreateInternalRel(const TType* type) {
  if (type == nullptr) return false;
  // The Superclass is accepted before the scan, so a hierarchy attribute of its own does not stop
  // it.
  if (type->IsSuperclass()) return true;
  if (!type->IsUserClass()) return false;
  for (TAttr* attr = nullptr; type->NextAttr(attr);)
    if (IsHierarchyAttr(attr)) return false;
  return true;
}

bool TMetaDesignQueries::CanCreateSuccessor(const TType* type) {
  if (type == nullptr) return false;
  switch (type->IDT) {
    case 1: case 2: case 9: case 28: case 29: case 30: return false;
    default: return true;
  }
}

bool TMetaDesignQueries::IsSettingsClass(const TType* type) {
  const TDeclaration* decl = MDecl();
  return type != nullptr && decl != nullptr && type->IsUserClass() && !type->ISA(decl->Types->StandardClassType());
}

uint8_t TMetaDesignQueries::SourceKindsFor(int32_t func_index, int32_t param_no) {
  // Position 0 means no functional and takes the general answer, 3, which is bits 0 and 1:
  // connection and constant. For TInFunc_Direct the parameters not listed, such as 3 and 6, get 0,
  // so no source kind is offered.
  if (func_index == 0 || func_index != FuncManager().IndexOfClassName("TInFunc_Direct", fkIncoming)) return 3;
  switch (param_no) {
    case 1: case 4: return 1;
    case 2: return 8;
    case 5: return 4;
    default: return 0;
  }
}

void TMetaDesignQueries::CollectOpenContexts(TType* type, int32_t ida, bool with_constants, TAddrList& list,
                                           int32_t element) {
  std::vector<std::pair<const TAttr*, int32_t>> visited;
  // The walk fills the list first and the constants are taken out afterwards. Only constant feeds
  // on the starting attribute count, not those met further along the chains. The removal looks at
  // the whole list, entries the caller had put there before included.
  CollectOpenContextsOf(type, ida, element, visited, list);
  if (!with_constants) return;
  const TAttr* attr = RequireAttr(type, ida);
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) {
    if (!IsFeedOf(socket, element) || socket->Code2 != kConstantFeed) continue;
    // Running from the end keeps the positions still to be visited valid after a deletion.
    for (int32_t i = list.Count(); i >= 1; --i) {
      const TAttr* listed = list.Items(i).ResolveAttr();
      if (listed != nullptr && listed->UID == static_cast<uint32_t>(socket->Code1)) list.Delete(i);
    }
  }
}

void TMetaDesignQueries::CollectOpenContextsOf(TType* type, int32_t ida, int32_t element,
                                             std::vector<std::pair<const TAttr*, int32_t>>& visited, TAddrList& list) {
  const TAttr* attr = RequireAttr(type, ida);
  // An array asked for as a whole is split into its elements: with ElementCount 2 it is walked for
  // 1 and then 2. The split comes before the visited test, so element 0 of an array is never
  // recorded.
  if (attr->PhysicFlag() && element == 0) {
    for (int32_t e = 1; e <= attr->ElementCount; ++e) CollectOpenContextsOf(type, ida, e, visited, list);
    return;
  }
  // The key pairs attribute and element, so elements 1 and 2 of one array are each walked. Without
  // this test, attributes that feed each other in a ring would recurse without end.
  const std::pair<const TAttr*, int32_t> key(attr, element);
  if (std::find(visited.begin(), visited.end(), key) != visited.end()) return;
  visited.push_back(key);
  const auto add_open = [&](const TType* holder, const TAttr* candidate) {
    if (candidate != nullptr && candidate->Store == kOpenContext) AddAttrAddr(list, holder, candidate);
  };
  TMetaStructAlteration& alt = StructAlteration();
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) {
    // Only feeding kinds 1 to 3 are followed; a constant feed, kind 4, has no source attribute to
    // go on to.
    if (!IsFeedOf(socket, element) || socket->Code2 < 1 || socket->Code2 > 3) continue;
    add_open(type, socket->LinkAttr(2));
    add_open(type, socket->LinkAttr(3));
    TType* source_type = nullptr;
    TAttr* source_attr = nullptr;
    // The target side's parameters are already collected at this point, so a chain without a
    // resolvable end still contributes them.
    const TSocket* source = alt.GetChainEnd(type->IDT, socket, source_type, source_attr);
    if (source == nullptr || source_attr == nullptr) continue;
    add_open(source_type, source->LinkAttr(2));
    add_open(source_type, source->LinkAttr(3));
    add_open(source_type, source_attr);
    // The walk goes on with the element the source socket names, so one element of an array source
    // does not bring in the others. A source that is this same attribute of the same type is not
    // walked again.
    if (source_attr != attr || source_type != type)
      CollectOpenContextsOf(source_type, source_attr->IDA, source->Element, visited, list);
  }
}

void TMetaDesignQueries::ConstSocketsOfParam(const TType* type, int32_t ida, TAddrList& list, int32_t param_no,
                                           int32_t element) {
  const TAttr* attr = RequireAttr(type, ida);
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) {
    if (!IsFeedOf(socket, element) || socket->Code2 != kConstantFeed) continue;
    // Parameter 0 takes the constants of all parameters; otherwise Code1 must match exactly.
    // Addresses are appended to what the list already holds, each with the socket's own IDS.
    if (param_no != 0 && socket->Code1 != param_no) continue;
    list.Add(TSocketAddr::Create(type->IDT, ida, socket->IDS));
  }
}

}  // namespace qx
