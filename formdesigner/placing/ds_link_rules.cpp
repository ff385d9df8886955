/*
 * Decides which reference attributes can link one data source to another, and derives from that
 * the possible masters, the state of a source being created and the references of a link.
 * CollectLinkRefs is the base: the master search and the creation state both ask it which
 * references exist. Classes come out of addresses through ClassOfAddr, whose nil result makes the
 * collectors add nothing. Nothing is remembered between calls; results go into the list, link or
 * state passed in.
 */
#include "formdesigner/placing/ds_link_rules.h"

#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

// Compares by address value, not by pointer. The address is taken by value, so a duplicate is
// destroyed on return.
void AddOnce(std::unique_ptr<TOMAttrAddr> addr, TAttrAddrList& list) {
  for (const auto& listed : list)
    if (listed->Equals(*addr)) return;
  list.push_back(std::move(addr));
}

bool Related(TOMType* a, TOMType* b) { return a->Decl->ISA(b->Decl) || b->Decl->ISA(a->Decl); }

}  // namespace

TOMType* ClassOfAddr(const TOMTypeAddr* addr) {
  if (addr == nullptr || !addr->IsValid() || OMGlobal() == nullptr) return nullptr;
  return OMGlobal()->TypeByID(addr->IDT);
}

void CollectLinkRefs(TOMType* master_class, TOMType* slave_class, bool for_list, TAttrAddrList& list) {
  if (master_class == nullptr || slave_class == nullptr) return;
  for (TOMAttr* attr = nullptr; master_class->NextAttr(attr);) {
    if (attr->IsRelationRole2()) continue;
    TOMType* value_type = attr->ValueType;
    if (value_type == nullptr || !value_type->Decl->IsClass()) continue;
    // The direction matters: the slave class must be the value type or derive from it. A reference
    // to a base class accepts a source of a derived class, but not the reverse.
    if (!slave_class->Decl->ISA(value_type->Decl)) continue;
    if (for_list ? !attr->IsBackward() : !attr->IsSingleSimple()) continue;
    const int32_t multiplicity = attr->RelationMultiplicity();
    // Multiplicity 3 gives elements 1, 2 and 3, while an ordinary single reference gives element
    // 0. An embedding of multiplicity 1 still takes this branch and gets element 1, not 0.
    if (multiplicity > 1 || attr->RelKind() == rkEmbedding) {
      for (int32_t elem = 1; elem <= multiplicity; ++elem)
        AddOnce(TOMAttrAddr::CreateFor(master_class->Decl->IDT, attr->ID(), elem), list);
    } else {
      AddOnce(TOMAttrAddr::CreateFor(master_class->Decl->IDT, attr->ID(), 0), list);
    }
  }
}

void GetLinkRefs(const TCustomDataSource& master, const TCustomDataSource& source, TAttrAddrList& list) {
  CollectLinkRefs(ClassOfAddr(master.ClassAddr()), ClassOfAddr(source.ClassAddr()), source.IsList(), list);
}

void CollectPossibleMasters(TOMType* cls, const TDSArray* directory, const TCustomDataSource* source,
                            std::vector<TCustomDataSource*>& list) {
  if (cls == nullptr || directory == nullptr) return;
  for (int32_t slot = 1; slot <= directory->Count(); ++slot) {
    TCustomDataSource* candidate = directory->Source(slot);
    if (candidate == nullptr || candidate == source) continue;
    TOMType* candidate_class = ClassOfAddr(candidate->ClassAddr());
    if (candidate_class == nullptr) continue;
    // Related classes need no reference attribute, so the loop below then ends at once.
    bool taken = Related(candidate_class, cls);
    for (bool for_list : {false, true}) {
      if (taken) break;
      // With a source only its own kind of link is tried; without one both kinds are, as the type
      // is still open.
      if (source != nullptr && for_list != source->IsList()) continue;
      TAttrAddrList refs;
      CollectLinkRefs(candidate_class, cls, for_list, refs);
      taken = !refs.empty();
    }
    if (taken) list.push_back(candidate);
  }
}

void GetPossibleMasters(const TCustomDataSource& source, std::vector<TCustomDataSource*>& list) {
  CollectPossibleMasters(ClassOfAddr(source.ClassAddr()), source.Directory(), &source, list);
}

bool HasListRelation(TOMType* cls) {
  if (cls == nullptr) return false;
  for (TOMAttr* attr = nullptr; cls->NextAttr(attr);) {
    if (!attr->IsDirect()) continue;
    TOMAttr* opposite = attr->OppositeAttr();
    if (opposite != nullptr && !opposite->IsSingleSimple()) return true;
  }
  return false;
}

void SetLinkRef(TDSLink& link, const TOMAttrAddr* ref_addr) {
  const bool valid = ref_addr != nullptr && ref_addr->IsValid();
  link.SetMasterRefAddr(valid ? ref_addr : nullptr);
  std::unique_ptr<TOMAttrAddr> slave_ref;
  if (TOMType* owner = valid ? ClassOfAddr(ref_addr) : nullptr)
    if (TOMAttr* attr = owner->AttrByID(ref_addr->IDA))
      if (TOMAttr* opposite = attr->OppositeAttr(); opposite != nullptr && opposite->OwnerType != nullptr)
        slave_ref = TOMAttrAddr::CreateFor(opposite->OwnerType->Decl->IDT, opposite->ID(), ref_addr->Elem);
  link.SetSlaveRefAddr(slave_ref.get());
}

void UpdateDSCreateState(TOMType* master_class, const TOMTypeAddr* class_addr, TDSCreateState& state) {
  TOMType* cls = ClassOfAddr(class_addr);
  const bool has_list = cls != nullptr && HasListRelation(cls);
  if (cls == nullptr) {
    state.Type = -1;
  } else {
    if (state.Type < 0) state.Type = 1;
    // An unset type passes through both lines: -1 becomes 1, then 0 when the class has no list
    // relation.
    if (state.Type == 1 && !has_list) state.Type = 0;
  }
  auto valid_ref = [&state] { return state.Ref != nullptr && state.Ref->IsValid(); };
  if (master_class != nullptr && cls != nullptr && !valid_ref()) {
    TAttrAddrList refs;
    // Object references are collected before list ones, so front() prefers an object link whenever
    // one exists.
    CollectLinkRefs(master_class, cls, false, refs);
    CollectLinkRefs(master_class, cls, true, refs);
    state.Ref = refs.empty() ? nullptr : std::move(refs.front());
  }
  if (valid_ref()) {
    TOMType* owner = ClassOfAddr(state.Ref.get());
    TOMAttr* attr = owner != nullptr ? owner->AttrByID(state.Ref->IDA) : nullptr;
    // Runs after the defaults above because a shown reference overrides them, including one found
    // just now.
    state.Type = attr != nullptr && attr->IsSingleSimple() ? 0 : 1;
  }
  state.RefEnabled = cls != nullptr;
  state.TypeChoosable = cls != nullptr && has_list && !valid_ref();
}

void GetLinkingClasses(TOMType* cls, std::vector<TOMType*>& list) {
  if (cls == nullptr || OMGlobal() == nullptr) return;
  for (TOMType* type = nullptr; OMGlobal()->NextType(type);)
    if (!type->IsDeleted() && type->Decl->IsClass() && type->FindLinkAttrTo(cls) != nullptr) list.push_back(type);
}

}  // namespace qx
