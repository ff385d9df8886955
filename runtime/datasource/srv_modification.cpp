/*
 * Runs one modification at a time on the data source's current object or on a newly created one.
 * BeginModify opens it, SetValue sends each value through the source as it arrives, and EndModify
 * closes it by keeping or deleting the object. A new object is created in a write transaction at
 * the start, so cancelling means deleting it. modify_mode_ tells whether a modification is open,
 * new_value_count_ how many counted values a new object received, and pending_new_ remembers a new
 * object not yet applied with values, even into a later edit.
 */
#include "runtime/datasource/srv_modification.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "foundation/cells/errors.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/entity_captions.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/values.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/datasource/srv_helpers.h"

namespace qx {

using namespace srv_detail;

TSrvModification::TSrvModification(TSrvDataSource& source) : source_(source) {}

TSrvModification::~TSrvModification() = default;

// The mode is set before the object exists because SetValue, called while a new object is being
// made, counts defaults only in dmtNew, and because the handler below uses it to decide whether
// there is something to cancel.
void TSrvModification::BeginModify(TDSModifyType mode, const TOMTypeAddr* type_addr) {
  if (modify_mode_ != dmtNone) RaiseError("Модификация уже идет");
  modify_mode_ = mode;
  try {
    modified_object_.reset();
    if (mode == dmtNew) {
      // Reset before creation, since defaults set there already count.
      new_value_count_ = 0;
      CreateNewObject(type_addr);
      source_.NotifySlaves();
      pending_new_ = DataAddrOf(*modified_object_);
    } else {
      if (!IsValidAddr(source_.CurrentObjectAddr())) RaiseError(kNoCurrentObject);
      modified_object_ = source_.CurrentObjectAddr()->Clone();
      // Editing a different object forgets the pending one; editing the same object keeps it, so
      // cancelling that edit still deletes it.
      if (pending_new_ != nullptr && pending_new_->ObjectID() != ObjectOf(modified_object_.get()))
        pending_new_.reset();
    }
    TReadBlock read = source_.ReadBlock();
    modified_object_->TypeID = OMGlobal()->ObjectTypeID(*modified_object_->HeldDataAddr());
  } catch (...) {
    // By hand, not by a guard: cancelling runs EndModify, which deletes a new object made so far.
    if (modify_mode_ != dmtNone) EndModify(false, false);
    throw;
  }
}

// Walks the type tree parent first, then lets each usable master link strike out the types its
// reference does not accept. Filtering keeps the order, so the front entry is the first survivor
// of the walk: with A over B and C, a link allowing only B leaves B.
std::vector<TOMType*> TSrvModification::CandidateTypes() {
  std::vector<TOMType*> candidates;
  std::function<void(TOMType*)> add = [&](TOMType* type) {
    candidates.push_back(type);
    for (TOMType* child = nullptr; type->NextChildType(child);) add(child);
  };
  if (TOMType* actual = source_.GetActualType()) add(actual);
  for (int i = 0; i < source_.MasterLinks().Count() && !candidates.empty(); ++i) {
    TDSLink* link = source_.MasterLinks().Link(i);
    const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
    TOMAttr* slave_ref = AttrOf(link->SlaveRefAddr());
    if (ObjectOf(key) == 0 || link->IsSameClassLink() || slave_ref == nullptr || !slave_ref->IsSingleSimple()) continue;
    // The master object's own attribute says which classes it may refer to.
    const TOMAttrAddr* master_ref = link->MasterRefAddr();
    TOMType* master_type = IsValidAddr(master_ref) ? OMGlobal()->TypeOfObject(*key->HeldDataAddr()) : nullptr;
    TOMAttr* attr = master_type != nullptr ? master_type->AttrByID(master_ref->IDA) : nullptr;
    TOMType* allowed = attr != nullptr ? attr->ValueType : nullptr;
    if (allowed == nullptr) continue;
    std::erase_if(candidates, [allowed](TOMType* type) { return !type->Decl->ISA(allowed->Decl); });
  }
  return candidates;
}

void TSrvModification::CreateNewObject(const TOMTypeAddr* type_addr) {
  std::vector<TOMType*> candidates;
  {
    TReadBlock read = source_.ReadBlock();
    candidates = CandidateTypes();
  }
  TOMType* chosen = candidates.empty() ? nullptr : candidates.front();
  if (IsValidAddr(type_addr)) {
    // A requested type counts just when it survived the links; otherwise the first candidate stays
    // chosen.
    const auto given = std::find_if(candidates.begin(), candidates.end(),
                                    [type_addr](TOMType* type) { return type->Decl->IDT == type_addr->IDT; });
    if (given != candidates.end()) chosen = *given;
  }
  if (chosen == nullptr) RaiseError("Невозможно создать объект из-за ссылочного конфликта");

  // A list under a leaf of an object hierarchy makes the new object a fragment of that leaf.
  TDSLink* fragment_link = nullptr;
  if (source_.IsList()) {
    // The search stops at the first link whose slave reference is its type's hierarchy attribute
    // and whose master has no children at the moment.
    for (int i = 0; i < source_.MasterLinks().Count() && fragment_link == nullptr; ++i) {
      TDSLink* link = source_.MasterLinks().Link(i);
      TOMAttr* slave_ref = AttrOf(link->SlaveRefAddr());
      const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
      if (slave_ref == nullptr || !slave_ref->IsDirect() || ObjectOf(key) == 0) continue;
      if (slave_ref->OwnerType == nullptr || slave_ref->OwnerType->Decl->HierarchyAttr != slave_ref->Decl) continue;
      if (!IsValidAddr(link->MasterRefAddr())) continue;
      bool leaf = false;
      {
        TReadBlock read = source_.ReadBlock();
        std::unique_ptr<TStructVal> master = TStructVal::CreateFor(*key->HeldDataAddr());
        std::unique_ptr<TCustomVal> children =
            ReadPathValue(*master, *OMAddrToAtomPath(*link->MasterRefAddr()), 0, nullptr, nullptr);
        leaf = children == nullptr || children->IsEmpty();
      }
      if (leaf) fragment_link = link;
    }
  }
  if (fragment_link != nullptr) {
    const auto* key = static_cast<const TOMDObjAddr*>(fragment_link->GetMasterKey());
    if (key->HeldDataAddr()->StepCount() > 0) RaiseError("Путь в адресе недопустим");
    // Made once, in the write transaction; the fragment itself is what the client edits.
    TActionCreateFragmentation action;
    action.SetTypeID(chosen->Decl->IDT);
    action.Parent = static_cast<int32_t>(key->HeldDataAddr()->ObjectID());
    source_.RunWriteTransaction({&action}, kRefused);
    modified_object_ = TOMDObjAddr::CreateForObject(static_cast<uint32_t>(action.IDO));
  } else {
    TActionCreateNewObject action;
    action.SetTypeID(chosen->Decl->IDT);
    action.CreatorFills = true;
    source_.RunWriteTransaction({&action}, kRefused);
    modified_object_ = TOMDObjAddr::CreateForObject(static_cast<uint32_t>(action.IDO));
  }

  // The new object refers to each master it was made under, unless it does already.
  for (int i = 0; i < source_.MasterLinks().Count(); ++i) {
    TDSLink* link = source_.MasterLinks().Link(i);
    const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
    const TOMAttrAddr* slave_ref = link->SlaveRefAddr();
    TOMAttr* ref_attr = AttrOf(slave_ref);
    if (ref_attr == nullptr || !ref_attr->IsSingleSimple() || ObjectOf(key) == 0) continue;
    // Its master already went in as the action's Parent.
    if (link == fragment_link) continue;
    const TDSAttrOption* option = source_.AttrOptions().ClassId() != 0 ? source_.AttrOptions().Find(*slave_ref) : nullptr;
    if (option != nullptr && option->NoLinkInit()) continue;
    std::unique_ptr<TOMValue> now = source_.ReadValue(*slave_ref, 0, nullptr);
    if (now != nullptr && !now->IsEmpty()) continue;
    // Not counted: a reference to the master alone leaves new_value_count_ at 0, so the object
    // still passes for untouched.
    SetValue(*slave_ref, key->HeldDataAddr(), false, 0);
  }
  // The defaults of the attribute options count as values the user gave.
  for (int i = 0; i < source_.AttrOptions().Count(); ++i) {
    const TDSAttrOption* option = source_.AttrOptions().Item(i);
    if (option->DefaultValue() == nullptr || option->DefaultValue()->IsEmpty() || !IsValidAddr(option->AttrAddr()))
      continue;
    TOMAttr* attr = AttrOf(option->AttrAddr());
    if (attr != nullptr && attr->IsRelation()) continue;
    // Counted, so one default takes new_value_count_ from 0 to 1 and applying keeps the object
    // even if the user enters nothing.
    SetValue(*option->AttrAddr(), option->DefaultValue(), true, 0);
  }
}

// Checks just the required attributes that appear in a column or as a link's slave reference; one
// that appears in neither does not block applying. The result is a clone the caller owns, nil when
// nothing is missing.
std::unique_ptr<TOMAttrAddr> TSrvModification::FirstEmptyRequired() {
  auto shown = [this](int32_t ida) {
    for (int i = 0; i < source_.ASCList().Count(); ++i) {
      const TAttrSelectionContext* column = source_.ASCList().Item(i);
      const TOMAttrAddr* addr = column != nullptr ? column->AttrAddr() : nullptr;
      if (addr == nullptr) continue;
      // A column reached through steps stands for its first step: an address with Step(1).IDA 7
      // and IDA 12 shows attribute 7, not 12.
      if ((addr->StepCount() > 0 ? addr->Step(1).IDA : addr->IDA) == ida) return true;
    }
    for (int i = 0; i < source_.MasterLinks().Count(); ++i) {
      const TOMAttrAddr* ref = source_.MasterLinks().Link(i)->SlaveRefAddr();
      if (ref != nullptr && ref->IDA == ida) return true;
    }
    return false;
  };
  for (int i = 0; i < source_.AttrOptions().Count(); ++i) {
    const TDSAttrOption* option = source_.AttrOptions().Item(i);
    const TOMAttrAddr* addr = option->AttrAddr();
    if (!option->MustInit() || !IsValidAddr(addr) || !shown(addr->IDA)) continue;
    std::unique_ptr<TOMValue> value = source_.ReadValue(*addr, 0, nullptr);
    if (value == nullptr || value->IsEmpty()) return addr->Clone();
  }
  return nullptr;
}

// The order matters: required fields are checked first, then the object's fate is settled by
// deleting or late filling it, then the mode is cleared, and only afterwards are the list, the
// current object and the slaves brought up to date.
void TSrvModification::EndModify(bool apply, bool close) {
  if (modify_mode_ == dmtNone) RaiseError("Модификации не было");
  if (apply) {
    // Raised before any state changes, so the modification stays open and the field can be filled
    // before another try.
    if (std::unique_ptr<TOMAttrAddr> empty = FirstEmptyRequired()) {
      std::string caption;
      GetEntityCaption(empty.get(), caption);
      RaiseErrorFmt("Применение невозможно:\rПоле \"%s\" не заполнено", caption);
    }
  }
  const TDSModifyType mode = modify_mode_;
  std::unique_ptr<TOMDObjAddr> modified;
  bool drop = false;
  try {
    // Applying an edit, or a new object with values, ends the pending state, so a later cancelled
    // edit no longer deletes the object.
    if (apply && (mode == dmtEdit || (mode == dmtNew && new_value_count_ > 0))) pending_new_.reset();
    // The last row that holds wins.
    if (mode == dmtNew && !source_.IsList()) drop = !(new_value_count_ > 0 && apply);
    // In a list a new object survives an apply with no counted values; outside a list the row
    // above drops it.
    if (mode == dmtNew && source_.IsList() && !apply) drop = true;
    if (mode == dmtEdit && pending_new_ != nullptr && !apply) drop = true;
    // For a new object outside a list with 0 counted values, apply and close both true, drop was
    // set above and is cleared here.
    if (apply && close) drop = false;

    if (drop && modified_object_ != nullptr) {
      // DeleteCurrent works on the current object, so the modified one is made current first.
      source_.SetCurrentObject(modified_object_->Clone());
      source_.DeleteCurrent(false);
      pending_new_.reset();
    }
    if (!drop && apply && mode == dmtNew && new_value_count_ > 0) {
      TActionObjReLateFill late_fill;
      late_fill.SetAddress(DataAddrOf(*modified_object_));
      source_.RunWriteTransaction({&late_fill}, kRefused);
    }
  } catch (...) {
    // If the mode stayed set, the next BeginModify would refuse with the message that a
    // modification is already running.
    modify_mode_ = dmtNone;
    modified_object_.reset();
    throw;
  }
  if (apply && mode == dmtNew && !source_.IsList()) single_keeps_current_ = true;
  modify_mode_ = dmtNone;
  // Taken out of the member so that the calls below run with no modified object left in it.
  modified = std::move(modified_object_);

  if (source_.IsList()) source_.ResetList();
  bool moved = false;
  if (apply && !drop && modified != nullptr) {
    if (ObjectOf(source_.CurrentObjectAddr()) != ObjectOf(modified.get())) {
      source_.SetCurrentObject(modified->Clone());
      moved = true;
    }
  } else if (drop && source_.CurrentObjectAddr() != nullptr) {
    source_.SetCurrentObject(nullptr);
    moved = true;
  }
  if (apply) {
    try {
      source_.RefreshOthers();
    } catch (const Exception&) {
      // The change is stored; the other sources catch up with their next pages.
    }
  }
  // A cancel is always announced here; an applied change is announced here only when the current
  // object was not switched above.
  if (!apply || !moved) source_.TellSlavesOfMaster();
  if (apply && mode == dmtNew && !drop) {
    // A kept new object makes slaves of this same source class reset their filter kinds; slaves of
    // another class are passed over.
    for (int i = 0; i < source_.SlaveLinks().Count(); ++i)
      if (auto* slave = dynamic_cast<TSrvDataSource*>(source_.SlaveLinks().Link(i)->Slave())) slave->ResetFilterKinds();
  }
}

void TSrvModification::SetValue(const TOMAttrAddr& attr, const TAtomValue* value, bool counted, int32_t out_func) {
  source_.RefuseSecretChange(attr);
  TActionSetAtomValue action;
  action.SetValue(ValuePath(attr));
  action.OutFunc = out_func;
  if (value != nullptr) action.SetData(value->DataPointer(), value->DataSize());
  source_.ApplyAction(action);
  // Counted after ApplyAction, so a value whose action throws leaves the count as it was.
  if (counted && modify_mode_ == dmtNew) ++new_value_count_;
}

}  // namespace qx
