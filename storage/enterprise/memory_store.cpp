/*
 * Keeps packed copies of blobs in two ordered maps, one for objects and one for the journal,
 * inside a data block that successive stores can share. Writes and deletes change the maps at once
 * under the data's mutex, while the version and the next IDOs live in the store and reach the
 * block only on stop or clear. Opening loads them back, so a later store over the same data
 * continues from the last stop.
 */
#include "storage/enterprise/memory_store.h"

namespace qx::enterprise {

// The maps own their blobs as plain pointers, so these are freed by hand when the last store or
// test lets go of the data.
TMemoryStoreData::~TMemoryStoreData() {
  for (auto& [ido, blob] : objects) ObjFree(blob);
  for (auto& [id, blob] : journal) ObjFree(blob);
}

TMemoryQXStore::TMemoryQXStore(std::shared_ptr<TMemoryStoreData> data) : data_(std::move(data)) {
  DBVersion = data_->db_version;
  NextObjIDO = data_->next_obj;
  NextListIDO = data_->next_list;
}

TMemoryQXStore::~TMemoryQXStore() = default;

void TMemoryQXStore::DoOpen() {
  std::lock_guard lock(data_->mutex);
  DBVersion = data_->db_version;
  NextObjIDO = data_->next_obj;
  NextListIDO = data_->next_list;
}

void TMemoryQXStore::DoStop() {
  std::lock_guard lock(data_->mutex);
  data_->db_version = DBVersion;
  data_->next_obj = NextObjIDO;
  data_->next_list = NextListIDO;
}

int32_t TMemoryQXStore::WriteCount() const {
  std::lock_guard lock(data_->mutex);
  return data_->writes;
}

int32_t TMemoryQXStore::DeleteCount() const {
  std::lock_guard lock(data_->mutex);
  return data_->deletes;
}

PObj TMemoryQXStore::StoredCopy(TIDO ido) const {
  std::lock_guard lock(data_->mutex);
  auto it = data_->objects.find(ido);
  return it == data_->objects.end() ? nullptr : ObjCopy(it->second);
}

std::vector<TIDO> TMemoryQXStore::StoredIDOs() const {
  std::lock_guard lock(data_->mutex);
  std::vector<TIDO> result;
  for (const auto& [ido, blob] : data_->objects) result.push_back(ido);
  return result;
}

PObj TMemoryQXStore::DoObjRead(TIDO ido) { return StoredCopy(ido); }

// The copy is made before the lock is taken, which keeps the locked part short. A new ido gets a
// nil place from operator[], so ObjFree is then called with nil.
void TMemoryQXStore::DoObjWrite(TIDO ido, const PObj blob) {
  PObj copy = ObjCopy(blob);
  std::lock_guard lock(data_->mutex);
  PObj& place = data_->objects[ido];
  ObjFree(place);
  place = copy;
  ++data_->writes;
}

void TMemoryQXStore::DoObjDelete(TIDO ido) {
  std::lock_guard lock(data_->mutex);
  auto it = data_->objects.find(ido);
  if (it != data_->objects.end()) {
    ObjFree(it->second);
    data_->objects.erase(it);
  }
  // Counts the call even when nothing was stored under the ido.
  ++data_->deletes;
}

bool TMemoryQXStore::DoObjExists(TIDO ido) {
  std::lock_guard lock(data_->mutex);
  return data_->objects.count(ido) != 0;
}

void TMemoryQXStore::DoWriteTransaction(uint32_t aid, PObj blob, bool) {
  PObj copy = ObjCopy(blob);
  std::lock_guard lock(data_->mutex);
  PObj& place = data_->journal[static_cast<int32_t>(aid)];
  ObjFree(place);
  place = copy;
}

// Returns the journal's own blob, unlike DoReadTransaction, which returns a copy. The caller must
// not free it, and it lasts only until that entry is rewritten, truncated or cleared.
PObj TMemoryQXStore::DoLastTransaction() {
  std::lock_guard lock(data_->mutex);
  return data_->journal.empty() ? nullptr : data_->journal.rbegin()->second;
}

int32_t TMemoryQXStore::DoLastTransactionID() {
  std::lock_guard lock(data_->mutex);
  return data_->journal.empty() ? 0 : data_->journal.rbegin()->first;
}

PObj TMemoryQXStore::DoReadTransaction(int32_t id) {
  std::lock_guard lock(data_->mutex);
  auto it = data_->journal.find(id);
  return it == data_->journal.end() ? nullptr : ObjCopy(it->second);
}

void TMemoryQXStore::TruncateJournal(int32_t id) {
  std::lock_guard lock(data_->mutex);
  // The entry with this id stays: with 3, 4 and 5 in the journal, an id of 4 removes only 5.
  for (auto it = data_->journal.upper_bound(id); it != data_->journal.end();) {
    ObjFree(it->second);
    it = data_->journal.erase(it);
  }
}

// The journal, the version and the next IDOs are kept.
void TMemoryQXStore::ClearWorkArea() {
  std::lock_guard lock(data_->mutex);
  for (auto& [ido, blob] : data_->objects) ObjFree(blob);
  data_->objects.clear();
}

void TMemoryQXStore::DoClear() {
  std::lock_guard lock(data_->mutex);
  for (auto& [ido, blob] : data_->objects) ObjFree(blob);
  for (auto& [id, blob] : data_->journal) ObjFree(blob);
  data_->objects.clear();
  data_->journal.clear();
  // Store and shared data are reset together, so a reopen without a stop does not bring back the
  // old numbers. The write and delete counts run on.
  data_->db_version = DBVersion = 0;
  data_->next_obj = NextObjIDO = MakeIDO(kIDOObject, 1);
  data_->next_list = NextListIDO = MakeIDO(kIDOList, 1);
}

void TMemoryQXStore::DoCreateControlPoint(const std::string& caption, int32_t) { ControlPoints.push_back(caption); }

}  // namespace qx::enterprise
