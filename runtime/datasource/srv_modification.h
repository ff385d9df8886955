// The modification state of a server data source (TSrvDataSource): whether an object is being
// edited or made, the object under modification, the new object that still waits for its values
// and how many counted values it got, and the steps that begin and end a modification and give
// the object its values. Each change is one write transaction for the source's seance user,
// run through the source (a friend of that class).
//
// Everything runs on the thread that dispatches the transport's messages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/runtime_types.h"

namespace qx {

class TAtomDataAddr;
class TAtomValue;
class TOMAttrAddr;
class TOMDObjAddr;
class TOMType;
class TOMTypeAddr;
class TSrvDataSource;

class TSrvModification {
public:
  explicit TSrvModification(TSrvDataSource& source);
  ~TSrvModification();
  TSrvModification(const TSrvModification&) = delete;
  TSrvModification& operator=(const TSrvModification&) = delete;

  TDSModifyType Mode() const { return modify_mode_; }
  // The object under modification; nil outside one.
  TOMDObjAddr* Object() const { return modified_object_.get(); }
  // A new object made by the source that waits for its values; nil when none.
  const TAtomDataAddr* PendingNew() const { return pending_new_.get(); }
  int32_t NewValueCount() const { return new_value_count_; }
  bool SingleKeepsCurrent() const { return single_keeps_current_; }

  // "Модификация уже идет" with one open. Mode 2 makes a new object of type_addr (nil: the first
  // allowed type); else the current object is edited ("Текущий объект не определен" without one).
  // Any failure after the mode is set cancels the modification.
  void BeginModify(TDSModifyType mode, const TOMTypeAddr* type_addr);
  // Applies (after the required check) or throws away the modification; see the .cpp for the steps.
  // "Модификации не было" without one. Always ends in dmtNone, except a failed required check,
  // which leaves the modification open.
  void EndModify(bool apply, bool close);
  // The address of the first attribute option that must be filled, is shown by the source and is
  // empty for its current object; nil when none.
  std::unique_ptr<TOMAttrAddr> FirstEmptyRequired();
  // A value action for attr through the source's ApplyAction; counted values of a new object are
  // counted.
  void SetValue(const TOMAttrAddr& attr, const TAtomValue* value, bool counted, int32_t out_func);

private:
  void CreateNewObject(const TOMTypeAddr* type_addr);
  // The allowed types of a new object, in order (read block open).
  std::vector<TOMType*> CandidateTypes();

  TSrvDataSource& source_;
  TDSModifyType modify_mode_ = dmtNone;
  std::unique_ptr<TOMDObjAddr> modified_object_;
  std::unique_ptr<TAtomDataAddr> pending_new_;
  int32_t new_value_count_ = 0;
  bool single_keeps_current_ = false;
};

}  // namespace qx
