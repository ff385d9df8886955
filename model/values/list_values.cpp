#include "model/values/list_values.h"

#include "foundation/cells/errors.h"

namespace qx {

const TAtomValue* TListVal::CurrentKey() const {
  return position_ >= 0 && position_ < Count() ? items_[position_].Key.get() : nullptr;
}

const TAtomValue* TListVal::CurrentValue() const {
  return position_ >= 0 && position_ < Count() ? items_[position_].Value.get() : nullptr;
}

void TListVal::Add(const TAtomValue* key, const TAtomValue* value) {
  items_.push_back({TAtomValue::Clone(key), TAtomValue::Clone(value)});
  position_ = Count() - 1;
}

bool TListVal::Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) {
  if (mode != 0) RaiseCaseError("Mode");
  if (key == nullptr && value == nullptr) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    position_ = i;
    const TItem& item = items_[i];
    if (key != nullptr && !TAtomValue::CompareOp(item.Key.get(), coEqual, key)) continue;
    if (value != nullptr && !TAtomValue::CompareOp(item.Value.get(), coEqual, value)) continue;
    return true;
  }
  return false;
}

void TListVal::DeleteCurrent() {
  if (position_ < 0 || position_ >= Count()) RaiseError("невозможно установить заданную позицию");
  items_.erase(items_.begin() + position_);
}

void TListVal::LoadFromPoint(std::unique_ptr<THDSPoint>&, bool) { RaiseNotImplemented(); }

void TListVal::SaveTo(THDSPoint&) const { RaiseNotImplemented(); }

void TListVal::AssignFrom(const TCustomVal& source, bool deep) {
  TUnitaryVal::AssignFrom(source, deep);
  auto* from = dynamic_cast<const TListVal*>(&source);
  if (from == nullptr) return;
  items_.clear();
  for (const TItem& item : from->items_)
    items_.push_back({TAtomValue::Clone(item.Key.get()), TAtomValue::Clone(item.Value.get())});
  position_ = items_.empty() ? -1 : 0;
}

void TOuterListVal::AssignFrom(const TCustomVal& source, bool deep) {
  TListValEx::AssignFrom(source, deep);
  if (auto* from = dynamic_cast<const TOuterListVal*>(&source)) ListID = from->ListID;
}

}  // namespace qx
