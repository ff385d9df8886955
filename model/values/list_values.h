// List values: (key, data) atom pairs with a cursor. An inner list is held inside its owner's data,
// an outer list is a stored list object of its own. What is here is the in-memory part that the
// modifiers and the data engine's list changes use; reading and writing lists through store points
// belongs to the list values' own unit and raises "Не реализовано" until it is built.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/values/values.h"

namespace qx {

// A keyless list has nil keys.
class TListVal : public TUnitaryVal {
public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t Position() const { return position_; }
  const TAtomValue* CurrentKey() const;
  const TAtomValue* CurrentValue() const;
  // Appends copies of the pair; the new element becomes current.
  void Add(const TAtomValue* key, const TAtomValue* value);
  // Mode 0: the first element whose key equals key and whose data equals value (a nil argument is
  // not tested; with neither nothing matches); the cursor stays on it. Other modes are the list
  // unit's: "CASE OUT OF RANGE: Mode".
  bool Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value);
  // The cursor then stands on the element that followed.
  void DeleteCurrent();

  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  void SaveTo(THDSPoint& point) const override;
  // The header and copies of every element.
  void AssignFrom(const TCustomVal& source, bool deep) override;
  bool IsEmpty() const override { return items_.empty(); }

private:
  struct TItem {
    std::unique_ptr<TAtomValue> Key;
    std::unique_ptr<TAtomValue> Value;
  };
  std::vector<TItem> items_;
  int32_t position_ = -1;
};

class TListValEx : public TListVal {};

// A list held inside its owner's data.
class TInnerListVal : public TListValEx {
protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TInnerListVal>(); }
};

// A list stored as an object of its own, named by its list identifier (0 until it has one).
class TOuterListVal : public TListValEx {
public:
  TIDO ListID = 0;
  void AssignFrom(const TCustomVal& source, bool deep) override;

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TOuterListVal>(); }
};

}  // namespace qx
