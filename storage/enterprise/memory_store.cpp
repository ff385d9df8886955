#include "storage/enterprise/memory_store.h"

namespace qx::enterprise {

TMemoryQXStore::TMemoryQXStore() {
  NextObjIDO = MakeIDO(kIDOObject, 1);
  NextListIDO = MakeIDO(kIDOList, 1);
}

TMemoryQXStore::~TMemoryQXStore() { FreeAll(); }

void TMemoryQXStore::FreeAll() {
  for (auto& [ido, blob] : objects_) ObjFree(blob);
  for (auto& [id, blob] : journal_) ObjFree(blob);
  objects_.clear();
  journal_.clear();
}

int32_t TMemoryQXStore::WriteCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int32_t TMemoryQXStore::DeleteCount() const {
  std::lock_guard lock(mutex_);
  return deletes_;
}

PObj TMemoryQXStore::StoredCopy(TIDO ido) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(ido);
  return it == objects_.end() ? nullptr : ObjCopy(it->second);
}

std::vector<TIDO> TMemoryQXStore::StoredIDOs() const {
  std::lock_guard lock(mutex_);
  std::vector<TIDO> result;
  for (const auto& [ido, blob] : objects_) result.push_back(ido);
  return result;
}

PObj TMemoryQXStore::DoObjRead(TIDO ido) { return StoredCopy(ido); }

void TMemoryQXStore::DoObjWrite(TIDO ido, const PObj blob) {
  PObj copy = ObjCopy(blob);
  std::lock_guard lock(mutex_);
  PObj& place = objects_[ido];
  ObjFree(place);
  place = copy;
  ++writes_;
}

void TMemoryQXStore::DoObjDelete(TIDO ido) {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(ido);
  if (it != objects_.end()) {
    ObjFree(it->second);
    objects_.erase(it);
  }
  ++deletes_;
}

bool TMemoryQXStore::DoObjExists(TIDO ido) {
  std::lock_guard lock(mutex_);
  return objects_.count(ido) != 0;
}

void TMemoryQXStore::DoWriteTransaction(uint32_t aid, PObj blob, bool) {
  PObj copy = ObjCopy(blob);
  std::lock_guard lock(mutex_);
  PObj& place = journal_[static_cast<int32_t>(aid)];
  ObjFree(place);
  place = copy;
}

PObj TMemoryQXStore::DoLastTransaction() {
  std::lock_guard lock(mutex_);
  return journal_.empty() ? nullptr : journal_.rbegin()->second;
}

int32_t TMemoryQXStore::DoLastTransactionID() {
  std::lock_guard lock(mutex_);
  return journal_.empty() ? 0 : journal_.rbegin()->first;
}

PObj TMemoryQXStore::DoReadTransaction(int32_t id) {
  std::lock_guard lock(mutex_);
  auto it = journal_.find(id);
  return it == journal_.end() ? nullptr : ObjCopy(it->second);
}

void TMemoryQXStore::TruncateJournal(int32_t id) {
  std::lock_guard lock(mutex_);
  for (auto it = journal_.upper_bound(id); it != journal_.end();) {
    ObjFree(it->second);
    it = journal_.erase(it);
  }
}

void TMemoryQXStore::ClearWorkArea() {
  std::lock_guard lock(mutex_);
  for (auto& [ido, blob] : objects_) ObjFree(blob);
  objects_.clear();
}

void TMemoryQXStore::DoClear() {
  std::lock_guard lock(mutex_);
  FreeAll();
  DBVersion = 0;
  NextObjIDO = MakeIDO(kIDOObject, 1);
  NextListIDO = MakeIDO(kIDOList, 1);
}

void TMemoryQXStore::DoCreateControlPoint(const std::string& caption, int32_t) { ControlPoints.push_back(caption); }

}  // namespace qx::enterprise
