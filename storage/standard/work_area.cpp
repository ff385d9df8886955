/*
 * Keeps objects in four blocks of banks: an object index, a list index, the records and a map of
 * dead clusters per bank. A read goes from the ID through the in-memory index to a global cluster,
 * then to the record cache or the object bank. A write rewrites the record in place or appends it
 * to the hot bank, then moves the index entry and the cache with it. Load must fill the tables
 * first, and changed entries reach the index and map blocks only in CloseArea. The close seal
 * describes the bank files, so that a later start can tell whether they are untouched.
 */
#include "storage/standard/work_area.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace qx::enterprise {

// CheckIntegrity starts from this text and replaces it when an exception is caught. Blocks that
// merely disagree leave Integral false without changing the text there, so test Integral, not
// Status, to learn whether the store is whole.
const char* const kStorageStatusOk = "ок";

namespace {

// Ends a progress job of the communicator however the scope is left.
struct TJobScope {
  TJobScope(TQxsCommunicator* comm, const std::string& caption) : communicator(comm) { communicator->BeginJob(caption); }
  ~TJobScope() { communicator->EndJob(); }
  // A copy would end the same job twice.
  TJobScope(const TJobScope&) = delete;
  TJobScope& operator=(const TJobScope&) = delete;
  TQxsCommunicator* communicator;
};

// Sorts items by a 32-bit key, stably, in two passes of 16 bits each: a linear sort for the
// million places of a large store's check, where a comparison sort took a third of the open.
template <class T, class Key>
void SortByKey32(std::vector<T>& items, Key key) {
  // The low 16 bits are sorted first, then the high ones; the second pass keeps equal high halves
  // in the order the first gave. Keys 0x00020001, 0x00010005, 0x00010002 become 0x00020001,
  // 0x00010002, 0x00010005 and then 0x00010002, 0x00010005, 0x00020001.
  std::vector<T> sorted(items.size());
  std::vector<uint32_t> starts(size_t{1} << 16);
  for (const int shift : {0, 16}) {
    std::fill(starts.begin(), starts.end(), 0);
    for (const T& item : items) ++starts[(key(item) >> shift) & 0xFFFF];
    uint32_t at = 0;
    // Turns the counts into start offsets: counts 2, 0, 3 become 0, 2, 2. The pass below advances
    // an offset with each item placed, which is what keeps equal keys in their order.
    for (uint32_t& start : starts) at += std::exchange(start, at);
    for (T& item : items) sorted[starts[(key(item) >> shift) & 0xFFFF]++] = std::move(item);
    items.swap(sorted);
  }
}

// Entries are 4-byte little-endian numbers from offset 0 of the block. A count of 0 leaves the
// vector empty and does not touch the block.
void ReadEntries(TQxsBytesBlock& block, std::vector<uint32_t>& entries, size_t count) {
  entries.assign(count, 0);
  if (count == 0) return;
  std::vector<uint8_t> bytes(count * 4);
  block.Read(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  for (size_t i = 0; i < count; ++i) entries[i] = GetLE32(bytes.data() + 4 * i);
}

void WriteEntries(TQxsBytesBlock& block, const std::vector<uint32_t>& entries, size_t count) {
  if (count == 0) return;
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) PutLE32(bytes.data() + 4 * i, entries[i]);
  block.Write(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
}

}  // namespace

// --- TQxsStorage ---

TQxsStorage::TQxsStorage(const std::string& folder, TQxsCommunicator* communicator)
    : communicator_(communicator), folder_(IncludeTrailingPathDelimiter(NormalizePath(folder))) {
  // The folder has to exist before the blocks are created in it.
  if (!ForceDirectories(folder_)) RaiseError("not ForceDirectories(AFullDir)");
  list_index_ = CreateBlock<TQxsListDatBlock>(folder_, communicator_);
  obj_index_ = CreateBlock<TQxsObjDatBlock>(folder_, communicator_);
  objects_ = CreateBlock<TQxsObjectsBlock>(folder_, communicator_);
  map_ = CreateBlock<TQxsMapBlock>(folder_, communicator_);
}

TQxsStorage::~TQxsStorage() = default;

// The pointers are borrowed: the storage's members own the blocks. Clearing, touching, closing and
// reloading all follow this order.
std::vector<TQXSBlock*> TQxsStorage::DataBlocks() {
  return {list_index_.get(), obj_index_.get(), objects_.get(), map_.get()};
}

bool TQxsStorage::HasBanks() {
  for (TQXSBlock* block : DataBlocks())
    if (!block->IsEmpty()) return true;
  return false;
}

// Answers through Integral and Status instead of throwing: a std::exception from any block becomes
// a status text. Integral is set true at one place only, after every comparison has held.
void TQxsStorage::CheckIntegrity() {
  Status = kStorageStatusOk;
  Integral = false;
  try {
    if (list_index_->Clean() && obj_index_->Clean() && objects_->Clean() && map_->Clean()) {
      const std::string guid = StorageGUID();
      const bool same_store =
          guid == obj_index_->BlockGUID() && guid == objects_->BlockGUID() && guid == map_->BlockGUID();
      const uint32_t v = list_index_->Version();
      // The list index's version is the reference for the others. A map without banks is exempt
      // from the version comparison.
      const bool same_version = obj_index_->Version() == v && objects_->Version() == v &&
                                (map_->IsEmpty() || map_->Version() == v);
      const bool counts = map_->ObjBankCount() == objects_->BankCount() &&
                          map_->ObjIndexBankCount() == obj_index_->BankCount() &&
                          map_->ListIndexBankCount() == list_index_->BankCount();
      // A store without object banks does not count as integral, even when all the blocks agree.
      if (same_store && same_version && counts) Integral = !objects_->IsEmpty();
    }
    // Runs whether or not the blocks agreed. An exception from it takes back an Integral already
    // set.
    AfterCheck();
  } catch (const std::exception& e) {
    Integral = false;
    Status = std::string("Ошибка при доступе к данным: ") + e.what();
  }
}

void TQxsStorage::ClearStorage(const std::string& reason) {
  const std::string text = "Очистка данных: " + Caption() + "(" + reason + ")";
  StoreLog().Write(text);
  TJobScope job(communicator_, text);
  for (TQXSBlock* block : DataBlocks()) block->ClearBlock();
  // Comes after the banks are gone and before the new check, so that a derived class can drop what
  // it remembers of the old data.
  AfterClear();
  CheckIntegrity();
}

// --- TQxsDatTable ---

TQxsDatTable::TKind::TKind() : chunks(std::make_unique<std::atomic<TEntry*>[]>(kMaxChunks)) {}

TQxsDatTable::TQxsDatTable(TQxsCommunicator* communicator) : communicator_(communicator) {}

// Takes no lock, so it may run beside a writer. A number outside 1..count reads as 0, which means
// that no record exists. Numbers are 1-based: number kChunk is the last slot of chunk 0, and
// kChunk + 1 the first slot of chunk 1.
uint32_t TQxsDatTable::Get(TIDO ido) const {
  const TKind& kind = KindOf(ido);
  const uint32_t n = IDONumber(ido);
  if (n < 1 || n > kind.count.load(std::memory_order_acquire)) return 0;
  const uint32_t chunk = (n - 1) / kChunk;
  if (chunk >= kMaxChunks) return 0;
  const TEntry* entries = kind.chunks[chunk].load(std::memory_order_acquire);
  return entries == nullptr ? 0 : entries[(n - 1) % kChunk].load(std::memory_order_relaxed);
}

// Adds chunks until number n has a slot: kChunk numbers need one chunk, kChunk + 1 need two.
// Chunks already handed out stay where they are, so a reader's pointer remains valid while the
// table grows. The caller checks n against kNumberLimit first.
void TQxsDatTable::Cover(TKind& kind, uint32_t n) {
  while (kind.owned.size() * size_t{kChunk} < n) {
    auto entries = std::make_unique<TEntry[]>(kChunk);  // value-initialised: all 0
    // The release store pairs with the acquire load in Get, so that a reader who sees the pointer
    // also sees the zeros.
    kind.chunks[kind.owned.size()].store(entries.get(), std::memory_order_release);
    kind.owned.push_back(std::move(entries));
  }
}

void TQxsDatTable::Set(TIDO ido, uint32_t global) {
  // An unchanged value marks nothing dirty. It also means that setting 0 for a number beyond the
  // end neither grows the table nor raises an error.
  if (Get(ido) == global) return;
  TKind& kind = KindOf(ido);
  const uint32_t n = IDONumber(ido);
  if (n < 1 || n >= kNumberLimit) RaiseError(Format("Неверный дескриптор %d", static_cast<int32_t>(ido)));
  kind.modified = true;
  // Changes are tracked by page, so that SaveKind can skip pages the block already holds.
  const size_t page = (n - 1) / kPage;
  if (page >= kind.dirty.size()) kind.dirty.resize(page + 1, 0);
  kind.dirty[page] = 1;
  // A number far beyond the end (a rolled-back session may have taken many) is covered at once.
  Cover(kind, n);
  // The entry is stored before the count is raised with release order, so that a reader who sees
  // the new count also finds the value. Setting an entry to 0 does not lower the count.
  kind.owned[(n - 1) / kChunk][(n - 1) % kChunk].store(global, std::memory_order_relaxed);
  if (n > kind.count.load(std::memory_order_relaxed)) kind.count.store(n, std::memory_order_release);
}

void TQxsDatTable::LoadKind(TKind& kind, TQxsBytesBlock& block, uint32_t count) {
  // With the count at 0, lookups that start during the load answer 0. The old entries are zeroed
  // because chunks are reused: after a shorter load they would otherwise show up again once the
  // count grows past them.
  kind.count.store(0, std::memory_order_release);
  for (auto& entries : kind.owned)
    for (uint32_t i = 0; i < kChunk; ++i) entries[i].store(0, std::memory_order_relaxed);
  if (count >= kNumberLimit) RaiseError(Format("Неверное число дескрипторов %d", static_cast<int64_t>(count)));
  Cover(kind, count);
  std::vector<uint8_t> bytes;
  // The start is a multiple of kChunk in every round, so each read fills one chunk from its first
  // slot.
  for (uint32_t from = 0; from < count; from += kChunk) {
    const uint32_t n = std::min(kChunk, count - from);
    bytes.resize(size_t{n} * 4);
    block.Read(bytes.data(), static_cast<int64_t>(bytes.size()), int64_t{from} * 4);
    TEntry* entries = kind.owned[from / kChunk].get();
    for (uint32_t i = 0; i < n; ++i) entries[i].store(GetLE32(bytes.data() + 4 * i), std::memory_order_relaxed);
  }
  // Published only when all entries are in place.
  kind.count.store(count, std::memory_order_release);
  kind.modified = false;
  kind.dirty.clear();
  kind.saved = count;
}

void TQxsDatTable::SaveKind(TKind& kind, TQxsBytesBlock& block) {
  const uint32_t count = kind.count.load(std::memory_order_relaxed);
  // The page of an entry is written when it changed or reaches beyond what the block holds.
  auto due = [&](uint32_t entry) {
    const size_t page = entry / kPage;
    // With 2.5 pages saved, clean pages 0 and 1 are skipped, while page 2 is due even when clean,
    // because the block holds only half of it. Pages past the end of the dirty list count as
    // unchanged.
    return (page + 1) * size_t{kPage} > kind.saved || (page < kind.dirty.size() && kind.dirty[page] != 0);
  };
  auto page_end = [](uint32_t entry) { return (entry / kPage + 1) * kPage; };
  std::vector<uint8_t> bytes;
  for (uint32_t from = 0; from < count;) {
    if (!due(from)) {
      from = page_end(from);
      continue;
    }
    // A run of due pages, within one chunk, is one write.
    const uint32_t chunk_end = std::min(count, (from / kChunk + 1) * kChunk);
    // Runs stop at the chunk's end because entries are contiguous in memory only within a chunk.
    uint32_t to = std::min(chunk_end, page_end(from));
    while (to < chunk_end && due(to)) to = std::min(chunk_end, page_end(to));
    bytes.resize(size_t{to - from} * 4);
    const TEntry* entries = kind.owned[from / kChunk].get() + from % kChunk;
    for (uint32_t i = 0; i < to - from; ++i)
      PutLE32(bytes.data() + 4 * i, entries[i].load(std::memory_order_relaxed));
    block.Write(bytes.data(), static_cast<int64_t>(bytes.size()), int64_t{from} * 4);
    from = to;
  }
  kind.dirty.clear();
  kind.saved = count;
}

void TQxsDatTable::Load(TQxsObjDatBlock& objects, TQxsListDatBlock& lists) {
  TJobScope job(communicator_, "Загрузка DAT");
  LoadKind(objects_, objects, static_cast<uint32_t>(objects.EntryCount()));
  LoadKind(lists_, lists, static_cast<uint32_t>(lists.EntryCount()));
}

void TQxsDatTable::Save(TQxsObjDatBlock& objects, TQxsListDatBlock& lists) {
  TJobScope job(communicator_, "Сохранение DAT");
  SaveKind(lists_, lists);
  SaveKind(objects_, objects);
  // Both flags fall only after both blocks are written, so an exception in either write leaves the
  // table marked as modified.
  objects_.modified = false;
  lists_.modified = false;
}

// --- TQxsRecordCache ---

const uint8_t* TQxsRecordCache::Find(TIDO ido, uint32_t global, uint32_t& size) {
  auto found = by_ido_.find(ido);
  if (found == by_ido_.end()) return nullptr;
  auto it = found->second;
  if (it->global != global) return nullptr;
  // Splicing moves the entry to the front without invalidating the iterators kept in the map.
  entries_.splice(entries_.begin(), entries_, it);
  size = static_cast<uint32_t>(it->bytes.size());
  return it->bytes.data();
}

// Copies the blob, so the caller keeps its own. The front of the list is the most recently used
// entry, and eviction takes from the back until the budget is met. The last remaining entry stays
// even when it alone exceeds the budget.
void TQxsRecordCache::Put(TIDO ido, uint32_t global, const PObj blob) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(blob);
  const auto size = static_cast<size_t>(ObjSize(blob));
  auto found = by_ido_.find(ido);
  if (found != by_ido_.end()) {
    auto it = found->second;
    // Only the difference counts, as the entry's fixed cost is already charged: replacing 300
    // bytes with 500 adds 200.
    bytes_ += static_cast<int64_t>(size) - static_cast<int64_t>(it->bytes.size());
    it->global = global;
    it->bytes.assign(bytes, bytes + size);
    entries_.splice(entries_.begin(), entries_, it);
  } else {
    entries_.push_front(TEntry{ido, global, std::vector<uint8_t>(bytes, bytes + size)});
    by_ido_.emplace(ido, entries_.begin());
    bytes_ += static_cast<int64_t>(size) + kEntryCost;
  }
  while (bytes_ > budget_ && entries_.size() > 1) Erase(std::prev(entries_.end()));
}

// For a record whose place changed but whose bytes did not. Its rank in the eviction order stays
// the same.
void TQxsRecordCache::Relocate(TIDO ido, uint32_t global) {
  auto found = by_ido_.find(ido);
  if (found != by_ido_.end()) found->second->global = global;
}

void TQxsRecordCache::Drop(TIDO ido) {
  auto found = by_ido_.find(ido);
  if (found != by_ido_.end()) Erase(found->second);
}

void TQxsRecordCache::Erase(std::list<TEntry>::iterator it) {
  bytes_ -= static_cast<int64_t>(it->bytes.size()) + kEntryCost;
  // The map entry goes first, because its key is read from the list entry that the next line
  // destroys.
  by_ido_.erase(it->ido);
  entries_.erase(it);
}

void TQxsRecordCache::Clear() {
  by_ido_.clear();
  entries_.clear();
  bytes_ = 0;
}

// --- TQxsMapTable ---

uint32_t TQxsMapTable::Get(uint32_t bank) const {
  return bank >= 1 && bank <= entries_.size() ? entries_[bank - 1] : 0;
}

// Bank numbers start at 1 and 0 is ignored. Setting bank 5 in a table of 2 adds zeros for banks 3
// and 4; setting 0 beyond the end changes nothing, as Get already answers 0 there.
void TQxsMapTable::Set(uint32_t bank, uint32_t value) {
  if (bank < 1 || Get(bank) == value) return;
  modified_ = true;
  if (bank > entries_.size()) entries_.resize(bank, 0);
  entries_[bank - 1] = value;
}

void TQxsMapTable::Load(TQxsMapBlock& map) {
  // Bytes that do not fill an entry are ignored: 14 bytes give 3 entries.
  ReadEntries(map, entries_, static_cast<size_t>(map.TotalSize() / 4));
  modified_ = false;
}

void TQxsMapTable::Save(TQxsMapBlock& map) {
  WriteEntries(map, entries_, entries_.size());
  modified_ = false;
}

// Reads one entry from the block without loading the table. Bank 3 lies in bytes 8 to 11, so the
// block must hold at least 12 bytes; otherwise the answer is 0.
uint32_t TQxsMapTable::ReadDirect(TQxsMapBlock& map, uint32_t bank) {
  if (bank < 1 || int64_t{bank} * 4 > map.TotalSize()) return 0;
  uint8_t bytes[4];
  map.Read(bytes, 4, (int64_t{bank} - 1) * 4);
  return GetLE32(bytes);
}

// --- TQxsCloseSeal ---

namespace {

constexpr const char* kSealHead = "QX work area close seal 1\n";
// The last line: a seal without it was cut short.
constexpr const char* kSealEnd = "end\n";
// A seal is a line per bank; anything longer is not one.
constexpr int64_t kSealMaxBytes = int64_t{1} << 20;
// How long a close waits for the file system's clock to pass the banks' last change.
constexpr int kSealClockTries = 200;

std::string ReadSmallFile(const std::string& path) {
  const int64_t size = FileSize(path);
  // An empty answer stands for a size out of range or a short read. Holds compares it with a text
  // that is not empty, so it cannot match.
  if (size <= 0 || size > kSealMaxBytes) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  TFileStream file(path, fmOpenRead | fmShareDenyNone);
  if (file.Read(text.data(), size) != size) return std::string();
  return text;
}

}  // namespace

TQxsCloseSeal::TQxsCloseSeal(const std::string& folder)
    : folder_(IncludeTrailingPathDelimiter(folder)), path_(folder_ + kFileName) {
  present_ = FileExists(path_);
}

// Writes one line per block and one per bank, with the file's identity and times, so that a
// replaced file shows even at equal size. Answers an empty text when a bank's file cannot be
// identified, and the newest change time of the banks through the parameter.
std::string TQxsCloseSeal::Describe(const std::vector<TQXSBlock*>& blocks, int64_t& latest_change) {
  latest_change = 0;
  std::string text = kSealHead;
  for (TQXSBlock* block : blocks) {
    text += Format("%s %d\n", block->FileExt(), block->BankCount());
    for (int i = 1; i <= block->BankCount(); ++i) {
      TQXStoreBank& bank = block->Bank(i);
      const std::optional<TFileIdentity> id = FileIdentityOf(bank.Path());
      if (!id) return std::string();
      latest_change = std::max(latest_change, id->changed_ns);
      text += Format("%s %d %d %d %d %d %d %d\n", bank.FileName(), bank.Version(), bank.Generation(),
                     static_cast<long long>(id->size), static_cast<long long>(id->device),
                     static_cast<long long>(id->inode), static_cast<long long>(id->modified_ns),
                     static_cast<long long>(id->changed_ns));
    }
  }
  return text + kSealEnd;
}

bool TQxsCloseSeal::Holds(const std::vector<TQXSBlock*>& blocks) {
  if (!present_) return false;
  const std::optional<TFileIdentity> own = FileIdentityOf(path_);
  if (!own) return false;
  int64_t latest_change = 0;
  try {
    const std::string now = Describe(blocks, latest_change);
    // The seal must be strictly younger than every bank. With equal stamps, a bank could have
    // changed once more within the same clock tick and still show the time that was written down.
    return !now.empty() && own->changed_ns > latest_change && ReadSmallFile(path_) == now;
  } catch (const Exception&) {
    return false;  // a bank that does not read is for the full check to name
  }
}

void TQxsCloseSeal::Write(const std::vector<TQXSBlock*>& blocks) {
  TLockGuard guard(lock_);
  if (Holds(blocks)) return;  // a run that wrote nothing leaves every file as it found it
  int64_t latest_change = 0;
  const std::string text = Describe(blocks, latest_change);
  if (text.empty()) RaiseError("не удалось прочесть сведения о файлах банков");
  present_ = true;  // from the first byte on, a write must remove it first
  // Written whole beside its place and renamed over it, but not synced: the banks are on the device
  // already, and a seal that a power cut takes away, empties or tears only does not hold.
  const std::string fresh = path_ + ".new";
  {
    // The inner scope closes the file before it is renamed.
    TFileStream file(fresh, fmCreate);
    if (file.Write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size()))
      RaiseError("not WriteFile: " + fresh);
  }
  if (!RenameFile(fresh, path_)) RaiseError("not RenameFile: " + fresh + " -> " + path_);
  // The seal's own stamp must come after every bank's: the file system's clock may still be in the
  // tick of the banks' last change, so the seal is touched until it moves on. A stamp that a power
  // cut takes back only makes the seal not hold.
  for (int i = 0; i < kSealClockTries; ++i) {
    // When the clock has not moved after all tries, Write still returns normally; Holds then
    // rejects the seal by its stamp, and the cost is a full check.
    const std::optional<TFileIdentity> own = FileIdentityOf(path_);
    if (own && own->changed_ns > latest_change) return;
    // The file system's clock, which the injectable one does not move: a real pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TouchFile(path_);
  }
}

void TQxsCloseSeal::BeforeWrite() {
  // A cheap way out once the seal is gone; the test is repeated under the lock because another
  // thread may have removed it meanwhile.
  if (!present_) return;
  TLockGuard guard(lock_);
  if (!present_) return;
  if (!DeleteFile(path_) && FileExists(path_)) RaiseError("not DeleteFile: " + path_);
  DeleteFile(path_ + ".new");  // what a crash in a seal's write left
  // The removal must reach the device before the bank changes, or a power cut could bring the old
  // seal back. The flag falls last, so after an exception the next write tries again.
  SyncDirectory(folder_);
  present_ = false;
}

// --- TQxsWorkArea ---

TQxsWorkArea::TQxsWorkArea(const std::string& folder, TQxsCommunicator* communicator, int64_t record_cache_bytes)
    : TQxsStorage(folder, communicator), seal_(folder), index_(communicator), records_(record_cache_bytes) {
  // The gate is set before anything is written through this area, so that the seal is removed
  // ahead of the first change to a bank.
  for (TQXSBlock* block : DataBlocks()) block->SetWriteGate(&seal_);
  CheckIntegrity();
}

// Stopped in the body, while the members still exist.
TQxsWorkArea::~TQxsWorkArea() { StopOptimizer(); }

void TQxsWorkArea::AfterClear() {
  TLockGuard guard(lock_);
  // The cached records name clusters of banks that have just been deleted.
  records_.Clear();
}

void TQxsWorkArea::Load() {
  TLockGuard guard(lock_);
  records_.Clear();
  index_.Load(*obj_index_, *list_index_);
  map_table_.Load(*map_);
  optimizer_allowed_ = true;
}

void TQxsWorkArea::CloseArea() {
  optimizer_allowed_ = false;
  TLockGuard guard(lock_);
  records_.Clear();
  // The next append has to choose a bank anew.
  SetHotBank(0);
  const auto version = static_cast<int32_t>(Communicator()->DataVersion());
  // Every block must carry the version the data moved to, also one whose banks this session left
  // alone (the object index after rewrites in place, any block after a re-executed deletion).
  if (static_cast<uint32_t>(version) != Version())
    for (TQXSBlock* block : DataBlocks()) block->TouchLast();
  if (index_.ObjectsModified() || index_.ListsModified()) index_.Save(*obj_index_, *list_index_);
  if (map_table_.Modified()) map_table_.Save(*map_);
  if (!objects_->IsEmpty()) {
    // An index block without a bank would carry no version, and the area could never be whole.
    if (list_index_->IsEmpty()) list_index_->NewBank();
    if (obj_index_->IsEmpty()) obj_index_->NewBank();
  }
  // Counted after the saves and the new banks above, either of which may change the numbers.
  // CheckIntegrity compares these counts with the blocks, so a stale one would make the area not
  // integral.
  map_->SetObjBankCount(objects_->BankCount());
  map_->SetObjIndexBankCount(obj_index_->BankCount());
  map_->SetListIndexBankCount(list_index_->BankCount());
  for (TQXSBlock* block : DataBlocks()) block->CloseBanks(version);
  // The blocks answer the versions and the cleanness they read at load: read them again.
  for (TQXSBlock* block : DataBlocks()) block->Reload();
}

// Answers an empty text when all indexed records are sound, otherwise the first damage found, with
// the path of the bank to blame. That is the object bank when the record itself fails its check,
// and the index bank when its entry points to a missing bank or to another object's record.
std::string TQxsWorkArea::CheckRecords(std::string& damaged_bank) {
  TLockGuard guard(lock_);
  damaged_bank.clear();
  TQxsCommunicator& comm = *Communicator();
  TJobScope job(&comm, "Проверка данных рабочей области");
  // A table of its own, read from the blocks, so that the stored index is checked and the working
  // one stays as it is.
  TQxsDatTable table(&comm);
  table.Load(*obj_index_, *list_index_);
  // Small, as a large store has a million of them to sort; the index entry is found from the kind.
  struct TPlace {
    uint32_t global;
    TIDO ido;
    uint8_t kind;
  };
  std::vector<TPlace> places;
  places.reserve(size_t{table.ObjectCount()} + table.ListCount());
  auto collect = [&](uint8_t kind, uint32_t count) {
    for (uint32_t n = 1; n <= count; ++n) {
      const TIDO ido = MakeIDO(kind, n);
      if (const uint32_t g = table.Get(ido); g != 0) places.push_back({g, ido, kind});
    }
  };
  collect(kIDOObject, table.ObjectCount());
  collect(kIDOList, table.ListCount());
  // Bank by bank, front to back: the files are read in one sweep each (records written one after
  // another are in that order already).
  auto by_place = [](const TPlace& a, const TPlace& b) { return a.global < b.global; };
  if (!std::is_sorted(places.begin(), places.end(), by_place))
    SortByKey32(places, [](const TPlace& place) { return place.global; });
  // The bank of the index block whose entry names the place.
  auto index_bank = [&](const TPlace& place) -> TQXStoreBank& {
    TQXSBlock* index = place.kind == kIDOObject ? static_cast<TQXSBlock*>(obj_index_.get()) : list_index_.get();
    // Entry n starts at byte (n - 1) * 4. With a capacity of 1000 bytes, number 250 starts at 996
    // in bank 1 and number 251 at 1000 in bank 2. The result is held within 1 and the bank count.
    const int64_t at = (int64_t{IDONumberOfKind(place.ido, place.kind)} - 1) * 4;
    const int bank = static_cast<int>(std::min<int64_t>(at / comm.BankCapacity() + 1, index->BankCount()));
    return index->Bank(std::max(bank, 1));
  };
  std::vector<uint8_t> scratch;
  TRecordWindow window;
  for (const TPlace& place : places) {
    const uint32_t bank = comm.BankOfCluster(place.global);
    if (bank < 1 || bank > static_cast<uint32_t>(objects_->BankCount())) {
      damaged_bank = index_bank(place).Path();
      return Format("Банк %s поврежден: запись %d указана в банке %d, которого нет", damaged_bank,
                    static_cast<int64_t>(place.ido), static_cast<int64_t>(bank));
    }
    TQXObjBank& objects = objects_->ObjBank(static_cast<int>(bank));
    TRecordPrefix prefix;
    try {
      prefix = objects.CheckRecord(comm.ClusterInBank(place.global), scratch, window);
    } catch (const Exception& e) {
      damaged_bank = objects.Path();
      return e.Message();
    }
    if (prefix.ObjID != place.ido) {
      damaged_bank = index_bank(place).Path();
      return Format("Банк %s поврежден: запись %d указывает на запись %d банка %s", damaged_bank,
                    static_cast<int64_t>(place.ido), static_cast<int64_t>(prefix.ObjID), objects.Path());
    }
  }
  return std::string();
}

PObj TQxsWorkArea::ReadObject(TIDO ido) {
  TLockGuard guard(lock_);
  const uint32_t g = index_.Get(ido);
  uint32_t size = 0;
  if (const uint8_t* cached = records_.Find(ido, g, size); cached != nullptr) {
    // The caller owns the blob it gets, and the cached bytes may go with the next Put, hence the
    // copy.
    TCellHolder copy(static_cast<PCell>(std::malloc(size)));
    if (copy.get() == nullptr) throw std::bad_alloc();
    std::memcpy(copy.get(), cached, size);
    return copy.release();
  }
  PObj blob = objects_->ReadObj(g);
  records_.Put(ido, g, blob);
  return blob;
}

// The cached size saves reading the prefix from the bank. The prefix size is added because a
// record's clusters hold prefix and blob together.
uint32_t TQxsWorkArea::RecordClustersAt(TIDO ido, uint32_t global) {
  uint32_t size = 0;
  if (records_.Find(ido, global, size) != nullptr)
    return static_cast<uint32_t>(Communicator()->ClustersFor(int64_t{size} + kRecordPrefixSize));
  TRecordPrefix prefix;
  objects_->ReadPrefix(global, true, prefix);
  return static_cast<uint32_t>(Communicator()->PrefixClusters(prefix));
}

uint32_t TQxsWorkArea::LocationOf(TIDO ido) {
  TLockGuard guard(lock_);
  return index_.Get(ido);
}

uint32_t TQxsWorkArea::DeadClusters(uint32_t bank) {
  TLockGuard guard(lock_);
  return map_table_.Get(bank);
}

// A record in a modified or hot bank is rewritten in place if it fits. With 5 old clusters and 3
// new ones it stays at c, and a hole of 2 starts at c + 3. With 3 old and 5 new it is appended to
// the hot bank, and the old run counts as dead.
void TQxsWorkArea::WriteObject(TIDO ido, const PObj blob) {
  TLockGuard guard(lock_);
  TQxsCommunicator& comm = *Communicator();
  uint32_t g = index_.Get(ido);
  uint32_t b = 0;
  uint32_t c = 0;
  uint32_t freed = 0;
  uint32_t hole = 0;
  const auto fresh = static_cast<uint32_t>(comm.RecordClusters(blob));
  if (g != 0) {
    b = comm.BankOfCluster(g);
    c = comm.ClusterInBank(g);
    const uint32_t old = RecordClustersAt(ido, g);
    if (objects_->Bank(static_cast<int>(b)).Modified() || b == hot_bank_) {
      if (old < fresh) {
        g = 0;
        freed = comm.RunInBank(c, old);
      } else if (fresh < old) {
        hole = old - fresh;
        freed = comm.RunInBank(c + fresh, hole);
      }
    } else {
      // A bank that is neither modified nor hot is not overwritten: even a record of equal size
      // moves to the hot bank.
      g = 0;
      freed = comm.RunInBank(c, old);
    }
    map_table_.Set(b, map_table_.Get(b) + freed);
  }
  if (g == 0) {
    ChooseHotBank();
    // Clusters are 1-based, so a body of 10 clusters takes the next record at cluster 11.
    g = comm.GlobalCluster(hot_bank_,
                           static_cast<uint32_t>(objects_->Bank(static_cast<int>(hot_bank_)).BodyClusters() + 1));
  }
  // The record is written before the index names it. If the write throws, the index and the cache
  // still point to the old place.
  objects_->WriteObjAt(static_cast<int>(comm.BankOfCluster(g)), comm.ClusterInBank(g), ido, blob);
  index_.Set(ido, g);
  records_.Put(ido, g, blob);
  // Gives the leftover clusters a prefix of their own, directly behind the shortened record.
  if (hole != 0) objects_->WritePrefixAt(static_cast<int>(b), c + fresh, TQxsCommunicator::MakeHole(hole));
  if (freed != 0 && NeedsPacking(b)) WakeOptimizer();
  MarkModified();
}

void TQxsWorkArea::DeleteObject(TIDO ido) {
  TLockGuard guard(lock_);
  const uint32_t g = index_.Get(ido);
  if (g == 0) {
    StoreLog().Write(
        Format("Warning. Освобождение дескриптора %d. Размещение объекта уже = 0.", static_cast<int32_t>(ido)));
    return;
  }
  index_.Set(ido, 0);
  TQxsCommunicator& comm = *Communicator();
  // Measured with the saved location, as the index entry is already 0, and before the cache entry
  // is dropped, since its size can save a read. The record's bytes stay in the bank; only the dead
  // count grows.
  const uint32_t clusters = RecordClustersAt(ido, g);
  records_.Drop(ido);
  const uint32_t b = comm.BankOfCluster(g);
  map_table_.Set(b, map_table_.Get(b) + comm.RunInBank(comm.ClusterInBank(g), clusters));
}

bool TQxsWorkArea::HasObject(TIDO ido) {
  // Without the lock: the engine asks this under its own locks, while the writer holds this one.
  return index_.Get(ido) != 0;
}

void TQxsWorkArea::MarkModified() {
  // WriteObject calls this with the lock already held, so the lock must allow re-entry by the same
  // thread.
  TLockGuard guard(lock_);
  map_->TouchLast();
  list_index_->TouchLast();
  obj_index_->TouchLast();  // a run that only rewrites in place changes no entry, yet closes with its version
  objects_->TouchLast();
}

// The test is made before the append, so one record may carry a bank past its capacity; the next
// append then moves on. Other banks with room are tried from bank 1 upward, passing over the
// target bank, before a new one is added.
void TQxsWorkArea::ChooseHotBank() {
  TLockGuard guard(lock_);
  const int64_t capacity = Communicator()->BankCapacity();
  const auto count = static_cast<uint32_t>(objects_->BankCount());
  if (hot_bank_ != 0 && hot_bank_ <= count && objects_->Bank(static_cast<int>(hot_bank_)).BodySize() < capacity)
    return;
  for (uint32_t i = 1; i <= count; ++i) {
    if (i != target_.bank && objects_->Bank(static_cast<int>(i)).BodySize() < capacity) {
      SetHotBank(i);
      return;
    }
  }
  objects_->NewBank();
  SetHotBank(static_cast<uint32_t>(objects_->BankCount()));
}

void TQxsWorkArea::SetHotBank(uint32_t n) {
  // Without a change there is neither a wake-up nor a log line.
  if (n == hot_bank_) return;
  hot_bank_ = n;
  WakeOptimizer();
  StoreLog().Write("Кипящий банк теперь -> " + IntToStr(static_cast<int64_t>(n)));
}

// --- TWorkAreaArchive ---

TWorkAreaArchive::TWorkAreaArchive(const std::string& folder, TQxsCommunicator* communicator)
    : TQxsStorage(folder, communicator) {
  // The base constructor only creates the blocks, so the check has to be run here.
  CheckIntegrity();
}

}  // namespace qx::enterprise
