/*
 * Keeps the picture stores and shares decoded pictures between the images that use them. A request
 * goes from an address or a cell to a source record with the decoded bitmap, and from there, for a
 * changed size, to a modify record with one resampled frame. Both kinds of record live in
 * reference-counted caches: an acquire locks a record, each lock needs one release, and a released
 * record stays cached until its slot is needed. ImageManInitialize must run before the global
 * manager is used, and the registry stores are added after it.
 */
#include "controls/images/image_manager.h"

#include <algorithm>
#include <cstring>

#include "controls/images/default_pictures.h"
#include "controls/images/qx_image.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/qx_registry.h"
#include "model/declared/declaration.h"
#include "platform/ansi_text.h"
#include "platform/format.h"

namespace qx {

namespace {

const TSysLog& Log() {
  static const TSysLog log("ImageMan");
  return log;
}

std::unique_ptr<TQXImageMan>& GlobalMan() {
  static std::unique_ptr<TQXImageMan> man;
  return man;
}

}  // namespace

// --- TImageCustomStore ---

void TImageCustomStore::Delete(const std::string& name) {
  if (OnDeleteImage) OnDeleteImage(*this, name);
}

void TImageCustomStore::DeleteFolder(const std::string& path) {
  if (OnDeleteFolder) OnDeleteFolder(*this, path);
}

// Clearing the record also drops the Handle of an earlier enumeration, and EnumNext takes an empty
// Handle as the sign to start anew. The real opening is therefore done by EnumNext, and its errors
// appear there.
void TImageCustomStore::EnumOpen(const std::string& path, TImageItemEnumRec& rec) {
  rec = TImageItemEnumRec{};
  rec.Path = path;
}

// --- TImageRegStore ---

std::string TImageRegStore::PathOf(const std::string& name) const {
  // Joins key and name with exactly one backslash: key "SystemImages\" and name "\ext\login" give
  // "SystemImages\ext\login". An empty name leaves the backslash at the end, which is why EnumNext
  // uses Key itself for the root.
  std::string key = Key;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  size_t start = 0;
  while (start < name.size() && name[start] == '\\') ++start;
  return key + "\\" + name.substr(start);
}

TCellHolder TImageCustomStore::TryReadImage(const std::string& name) {
  try {
    return ReadImage(name);
  } catch (const Exception&) {
    return TCellHolder();
  }
}

TCellHolder TImageRegStore::TryReadImage(const std::string& name) {
  // Asked first, so that a missing value raises nothing on the way.
  const std::string path = PathOf(name);
  const int32_t handle = RegFileOpenKey(0, ExtractKeyPath(path));
  if (handle < 0) return TCellHolder();
  const int32_t size = RegFileDataSize(handle, ExtractValueName(path));
  RegFileCloseKey(handle);
  // A size of 0 or less counts as no picture. The handle served only for the size question and is
  // already closed, as RegFileGetCell finds the value by its full path.
  return size > 0 ? RegFileGetCell(path) : TCellHolder();
}

TCellHolder TImageRegStore::ReadImage(const std::string& name) {
  const std::string path = PathOf(name);
  TCellHolder cell;
  try {
    cell = RegFileGetCell(path);
  } catch (const Exception&) {
    cell.reset();
  }
  if (cell.get() == nullptr) throw EQXImage(Format("Не удалось прочесть изображение из реестра \"%s\"", {path}));
  return cell;
}

void TImageRegStore::WriteImage(const PCell cell, const std::string& name) {
  const std::string path = PathOf(name);
  if (!RegFilePutCell(path, cell)) throw EQXImage(Format("Не удалось разместить в реестре изображение \"%s\"", {path}));
}

void TImageRegStore::DeleteEntry(const std::string& name) {
  const std::string path = PathOf(name);
  const std::string folder = ExtractKeyPath(path);
  const int32_t handle = RegFileOpenKey(0, folder);
  if (handle < 0) throw EQXImage(Format("Не удалось открыть ключ в реестре \"%s\"", {folder}));
  const bool deleted = RegFileDelete(handle, ExtractValueName(path));
  RegFileCloseKey(handle);
  if (!deleted) throw EQXImage(Format("Не удалось удалить в реестре \"%s\"", {path}));
}

void TImageRegStore::Delete(const std::string& name) { DeleteEntry(name); }

void TImageRegStore::DeleteFolder(const std::string& path) { DeleteEntry(path); }

void TImageRegStore::CreateFolder(const std::string& path) {
  const std::string key = PathOf(path);
  const int32_t handle = RegFileCreateKey(0, key);
  if (handle < 0) throw EQXImage(Format("Не удалось создать папку в реестре \"%s\"", {key}));
  RegFileCloseKey(handle);
}

namespace {
struct TRegEnumState {
  std::unique_ptr<TQXRegistry> key;
};
}  // namespace

bool TImageRegStore::EnumNext(TImageItemEnumRec& rec) {
  if (!rec.Handle) {
    auto state = std::make_shared<TRegEnumState>();
    const std::string key = rec.Path.empty() ? Key : PathOf(rec.Path);
    if (RegFileOpenKey(0, key) < 0) throw EQXImage(Format("Не удалось открыть ключ в реестре %s", {key}));
    state->key = std::make_unique<TQXRegistry>(key);
    rec.Handle = state;
  }
  auto* state = static_cast<TRegEnumState*>(rec.Handle.get());
  if (!state->key->NextEntry()) return false;
  rec.Name = state->key->Item().Name.substr(0, 256);
  rec.IsFolder = state->key->Item().Kind == 4;
  return true;
}

void TImageRegStore::EnumClose(TImageItemEnumRec& rec) { rec.Handle.reset(); }

// --- TImageResStore ---

TCellHolder TImageResStore::TryReadImage(const std::string& name) {
  for (const auto& [res_name, bytes] : BuiltInImageResources()) {
    if (AnsiSameText(res_name, name)) {
      // The resource bytes are a whole cell, four header bytes included. The cell is created with
      // size - 4 bytes of data and then overwritten from its first byte: 100 resource bytes give
      // 96 data bytes behind the header.
      TCellHolder cell(CellCreate(0, nullptr, static_cast<int32_t>(bytes.size()) - 4));
      std::memcpy(cell.get(), bytes.data(), bytes.size());
      return cell;
    }
  }
  return TCellHolder();
}

TCellHolder TImageResStore::ReadImage(const std::string& name) {
  if (TCellHolder cell = TryReadImage(name); cell.get() != nullptr) return cell;
  throw EQXImage(Format("Ресурс изображения \"%s\" не найден", {name}));
}

void TImageResStore::WriteImage(const PCell, const std::string&) { throw EQXImage("Недопустимая операция"); }
void TImageResStore::Delete(const std::string&) { throw EQXImage("Недопустимая операция"); }
void TImageResStore::CreateFolder(const std::string&) { throw EQXImage("Недопустимая операция"); }
void TImageResStore::DeleteFolder(const std::string&) { throw EQXImage("Недопустимая операция"); }

bool TImageResStore::EnumNext(TImageItemEnumRec& rec) {
  // The state is just the index of the next resource. The path is ignored, as the resources form
  // one flat list without folders; names come out in lower case, which TryReadImage accepts
  // because it compares without case.
  if (!rec.Handle) rec.Handle = std::make_shared<size_t>(0);
  auto& next = *static_cast<size_t*>(rec.Handle.get());
  const auto& resources = BuiltInImageResources();
  if (next >= resources.size()) return false;
  rec.Name = AnsiLowerCase(resources[next++].first);
  rec.IsFolder = false;
  return true;
}

void TImageResStore::EnumClose(TImageItemEnumRec& rec) { rec.Handle.reset(); }

// --- TCustomCache ---

TCustomCache::~TCustomCache() {
  // The derived destructors free their items (FreeItem is theirs); nothing is left here but a safety net.
  for (TSlot& slot : slots_) {
    delete slot.Item;
    slot.Item = nullptr;
  }
}

void TCustomCache::FreeItem(TObject*& item) {
  delete item;
  item = nullptr;
}
bool TCustomCache::SameItem(const TObject*, const void*) const { return false; }
int64_t TCustomCache::ItemSize(const TObject*) const { return 0; }

// Slots are linked by 1-based id, with 0 for no neighbour, from First, the one filled longest ago,
// to Last. At either end there is no neighbour to repair, so First or Last moves instead. The item
// itself is left in the slot.
void TCustomCache::Unlink(int32_t id) {
  TSlot& slot = slots_[static_cast<size_t>(id - 1)];
  if (slot.Prev != 0) slots_[static_cast<size_t>(slot.Prev - 1)].Next = slot.Next;
  else First = slot.Next;
  if (slot.Next != 0) slots_[static_cast<size_t>(slot.Next - 1)].Prev = slot.Prev;
  else Last = slot.Prev;
  slot.Prev = slot.Next = 0;
}

// Owns the item from the call on, even when it raises. Below SoftLimit it opens a new slot; from
// there on it reuses the unused slot filled longest ago, and grows up to HardLimit only when every
// slot is locked. With SoftLimit 2 and HardLimit 3, a third item replaces an unused one or else
// opens slot 3, and a fourth raises if all three are locked.
int32_t TCustomCache::Add(TObject* item) {
  std::unique_ptr<TObject> owned(item);
  int32_t id = 0;
  if (SlotCount() < SoftLimit) {
    slots_.emplace_back();
    id = SlotCount();
  } else {
    for (int32_t i = First; i != 0; i = slots_[static_cast<size_t>(i - 1)].Next) {
      if (slots_[static_cast<size_t>(i - 1)].UseCount == 0) {
        id = i;
        break;
      }
    }
    if (id != 0) {
      Unlink(id);
      FreeItem(slots_[static_cast<size_t>(id - 1)].Item);
      // From here the id names another item, so an id or record pointer may be kept only while it
      // is locked.
      slots_[static_cast<size_t>(id - 1)] = TSlot{};
    } else if (SlotCount() < HardLimit) {
      slots_.emplace_back();
      id = SlotCount();
    }
  }
  if (id == 0) {
    // Freed through FreeItem, not by the owner's delete, so that the derived class destroys the
    // item as its real type.
    TObject* to_free = owned.release();
    FreeItem(to_free);
    RaiseError("Не удалось разместить данные / Переполнение КЭШ объектов");
  }
  TSlot& slot = slots_[static_cast<size_t>(id - 1)];
  slot.Item = owned.release();
  // The new item is handed over already locked once, so the caller owes one Release.
  slot.UseCount = 1;
  slot.Prev = Last;
  slot.Next = 0;
  if (Last != 0) slots_[static_cast<size_t>(Last - 1)].Next = id;
  if (First == 0) First = id;
  Last = id;
  return id;
}

// A linear search that also finds items whose count has dropped to 0; locking one brings it back
// into use. It does not move in the list, so reuse of slots follows the order of filling, not of
// last use.
int32_t TCustomCache::FindAndLock(const void* key) {
  for (int32_t id = 1; id <= SlotCount(); ++id) {
    TSlot& slot = slots_[static_cast<size_t>(id - 1)];
    if (slot.Item != nullptr && SameItem(slot.Item, key)) {
      ++slot.UseCount;
      return id;
    }
  }
  return 0;
}

TCustomCache::TSlot& TCustomCache::CheckedSlot(int32_t id) {
  if (id < 1 || id > SlotCount()) RaiseErrorFmt("Некорректный ID=%d", id);
  return slots_[static_cast<size_t>(id - 1)];
}

TObject* TCustomCache::GetItem(int32_t id, bool lock) {
  TSlot& slot = CheckedSlot(id);
  if (lock) ++slot.UseCount;
  return slot.Item;
}

// At count 0 the item stays cached and can be found again. The caller's id is zeroed so that it
// cannot be released twice through the same variable: id 0 fails in CheckedSlot.
void TCustomCache::Release(int32_t& id) {
  TSlot& slot = CheckedSlot(id);
  if (slot.UseCount == 0) RaiseError("Счетчик объекта уже равен 0");
  --slot.UseCount;
  id = 0;
}

bool TCustomCache::IsShared(int32_t id) { return CheckedSlot(id).UseCount > 1; }

int32_t TCustomCache::ItemCount() const {
  return static_cast<int32_t>(std::count_if(slots_.begin(), slots_.end(), [](const TSlot& s) { return s.Item != nullptr; }));
}

int32_t TCustomCache::LockCount() const {
  int32_t count = 0;
  for (const TSlot& slot : slots_) count += slot.UseCount;
  return count;
}

int64_t TCustomCache::MemorySize() const {
  int64_t size = 0;
  for (const TSlot& slot : slots_) {
    if (slot.Item != nullptr) size += ItemSize(slot.Item);
  }
  return size;
}

void TImageSourceCache::FreeItem(TObject*& item) {
  delete static_cast<TSourceRec*>(item);
  item = nullptr;
}

bool TImageSourceCache::SameItem(const TObject* item, const void* key) const {
  return SameImageSource(static_cast<const TSourceRec*>(item)->Source, *static_cast<const TImageSource*>(key));
}

int64_t TImageSourceCache::ItemSize(const TObject* item) const {
  const auto* record = static_cast<const TSourceRec*>(item);
  return static_cast<int64_t>(sizeof(TSourceRec)) + (record->Bitmap ? record->Bitmap->MemorySize() : 0);
}

bool TImageModifiers::operator==(const TImageModifiers& other) const {
  // Compares both arrays in full, so entries that play no part in resampling would split the
  // cache; SizeOnly leaves those at their defaults before a lookup.
  return std::memcmp(A, other.A, sizeof A) == 0 && std::memcmp(B, other.B, sizeof B) == 0;
}

void TModifyCache::FreeItem(TObject*& item) {
  delete static_cast<TModifyRec*>(item);
  item = nullptr;
}

bool TModifyCache::SameItem(const TObject* item, const void* key) const {
  const auto* a = static_cast<const TModifyRec*>(item);
  const auto* b = static_cast<const TModifyRec*>(key);
  return SameImageSource(a->Source, b->Source) && a->Modifiers == b->Modifiers && a->Frame == b->Frame;
}

int64_t TModifyCache::ItemSize(const TObject* item) const {
  const auto* record = static_cast<const TModifyRec*>(item);
  return static_cast<int64_t>(sizeof(TModifyRec)) + (record->Bitmap ? record->Bitmap->MemorySize() : 0);
}

// --- TImageSourceMan ---

namespace {
// Each flag allows one live manager of its kind. A constructor that raises does not run the
// destructor, so a refused second manager leaves the flag set for the first.
bool g_source_man_alive = false;
bool g_modify_man_alive = false;

// The cell of a cached key: a cached source keeps no pointer to a cell it does not own, only the
// fact that it had one (the digest names the picture). This cell is never read.
PCell DigestOnlyCell() {
  static uint8_t marker[4] = {};
  return reinterpret_cast<PCell>(marker);
}

// The cell pointer is swapped for the marker and not for null, because a non-null cell tells
// SameImageSource to compare digests instead of addresses.
TImageSource KeyCopy(const TImageSource& source) {
  TImageSource copy = source;
  if (copy.Source.Cell != nullptr) copy.Source.Cell = DigestOnlyCell();
  return copy;
}

TImageSource WithDigest(const TImageSource& source) {
  TImageSource keyed = source;
  // The marker must be ruled out before CellType, which would read it as a real cell. The digest
  // takes 16 bytes at offset 34, hence the minimum of 34 + 16 = 50 data bytes; a cell that is
  // shorter or of another type keeps the digest it came with.
  if (keyed.Source.Cell != nullptr && keyed.Source.Cell != DigestOnlyCell() && MD5IsEmpty(keyed.Digest) && CellType(keyed.Source.Cell) == kBitmapCellType &&
      CellDataSize(keyed.Source.Cell) >= 50) {
    std::memcpy(keyed.Digest.data(), CellData(keyed.Source.Cell) + 34, 16);
  }
  return keyed;
}
}  // namespace

TImageSourceMan::TImageSourceMan() {
  if (g_source_man_alive) throw EQXImage("ImageSourceMan уже создан");
  g_source_man_alive = true;
}

TImageSourceMan::~TImageSourceMan() { g_source_man_alive = false; }

// Index 0 means the next number at the end: with three slots the store becomes number 4. A given
// index may lie past the end; index 6 with three slots stretches the list, and 4 and 5 stay null
// until they are registered.
void TImageSourceMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index) {
  if (index == 0) {
    Stores.push_back(nullptr);
    index = static_cast<int32_t>(Stores.size());
  } else {
    if (static_cast<int32_t>(Stores.size()) < index) Stores.resize(static_cast<size_t>(index));
    if (Stores[static_cast<size_t>(index - 1)]) throw EQXImage("Хранилище с заданным индексом уже зарегистрировано");
  }
  store->OnDeleteFolder = [this](TImageCustomStore& s, const std::string& path) { CheckFolderNotOpen(s, path); };
  store->OnDeleteImage = [this](TImageCustomStore& s, const std::string& name) { CheckImageNotOpen(s, name); };
  Stores[static_cast<size_t>(index - 1)] = std::move(store);
}

// Returns a locked record, which the caller gives back with Release. On a miss the source is
// decoded and cached under a key without the cell pointer. A picture that a store cannot deliver
// is cached as an empty bitmap, so it is neither read nor logged again while that record stays.
TSourceRec* TImageSourceMan::Acquire(const TImageSource& given) {
  const TImageSource source = WithDigest(given);
  if (const int32_t id = Cache.FindAndLock(&source)) return static_cast<TSourceRec*>(Cache.GetItem(id, false));
  auto record = std::make_unique<TSourceRec>();
  record->Source = KeyCopy(source);
  if (source.Source.Cell == DigestOnlyCell()) {
    // Named by digest alone and no longer cached: nothing to decode it from.
    Log().WriteFmt("Open: Не удалось загрузить изображение \"%s: %s\"", std::string(), MD5ToHex(source.Digest));
    record->Bitmap = std::make_unique<TQXBitmap>();
  } else if (source.Source.Cell != nullptr) {
    // Outside any try: a given cell that cannot be decoded raises to the caller, and nothing is
    // cached for it.
    record->Bitmap = TQXBitmap::CreateFromCell(source.Source.Cell);
  } else {
    const int32_t store_index = source.Source.Address.Store;
    TImageCustomStore* store = store_index >= 1 && store_index <= static_cast<int32_t>(Stores.size())
                                   ? Stores[static_cast<size_t>(store_index - 1)].get()
                                   : nullptr;
    // A picture that is missing is one line of the log, never an exception with its stack; one
    // that is there but damaged raises on decoding and is logged so too.
    try {
      TCellHolder cell = store != nullptr ? store->TryReadImage(source.Source.Address.Name) : TCellHolder();
      if (cell.get() != nullptr) record->Bitmap = TQXBitmap::CreateFromCell(cell.get());
    } catch (const std::exception&) {
    }
    if (!record->Bitmap) {
      Log().WriteFmt("Open: Не удалось загрузить изображение \"%s: %s\"", store != nullptr ? store->GetCaption() : std::string(),
                     source.Source.Address.Name);
      record->Bitmap = std::make_unique<TQXBitmap>();
    }
  }
  TSourceRec* raw = record.get();
  raw->CacheID = Cache.Add(record.release());
  return raw;
}

void TImageSourceMan::Release(TSourceRec* record) {
  if (record == nullptr) return;
  // The cache zeroes the id it is given, so a copy is passed; the record stays cached and needs
  // its CacheID for the next user.
  int32_t id = record->CacheID;
  Cache.Release(id);
}

void TImageSourceMan::ReleaseAndNil(TSourceRec*& record) {
  Release(record);
  record = nullptr;
}

int32_t TImageSourceMan::IndexOf(const TImageCustomStore& store) const {
  for (size_t i = 0; i < Stores.size(); ++i) {
    if (Stores[i].get() == &store) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

void TImageSourceMan::CheckNotOpen(TImageCustomStore& store, const std::string& name, bool folder) {
  const int32_t index = IndexOf(store);
  for (int32_t id = 1; id <= Cache.SlotCount(); ++id) {
    const TCustomCache::TSlot& slot = Cache.Slot(id);
    if (slot.Item == nullptr || slot.UseCount <= 0) continue;
    const TImageSource& source = static_cast<const TSourceRec*>(slot.Item)->Source;
    if (source.Source.Cell != nullptr || source.Source.Address.Store != index) continue;
    const std::string& open = source.Source.Address.Name;
    if (folder ? open.compare(0, name.size(), name) == 0 : open == name) {
      throw EQXImage(folder ? "Данная папка открыта - удаление невозможно" : "Данное изображение открыто - удаление невозможно");
    }
  }
}

void TImageSourceMan::CheckImageNotOpen(TImageCustomStore& store, const std::string& name) { CheckNotOpen(store, name, false); }

void TImageSourceMan::CheckFolderNotOpen(TImageCustomStore& store, const std::string& path) { CheckNotOpen(store, path, true); }

// --- TImageModifyMan ---

TImageModifyMan::TImageModifyMan() {
  if (g_modify_man_alive) throw EQXImage("ImageModifyMan уже создан");
  g_modify_man_alive = true;
}

TImageModifyMan::~TImageModifyMan() { g_modify_man_alive = false; }

namespace {
// Leaves out the modifiers that Compute does not use, so requests that differ only in those can
// share one resampled bitmap.
TImageModifiers SizeOnly(const TImageModifiers& modifiers) {
  TImageModifiers only;
  only.A[kModSize] = modifiers.A[kModSize];
  only.B[kModSize] = modifiers.B[kModSize];
  return only;
}
}  // namespace

// Rebuilds the bitmap from the record's own source. It stays null when the size entry is 0 or the
// frame is past the last one, as with frame 3 of a picture that has three, so users of the record
// must expect null.
void TImageModifyMan::Compute(TModifyRec& record) {
  TImageSourceMan& sources = ImageMan()->SourceMan();
  TImageSource source = record.Source;
  TSourceRec* loaded = sources.Acquire(source);
  record.Bitmap.reset();
  if (record.Modifiers.A[kModSize] != 0 && loaded->Bitmap && record.Frame < loaded->Bitmap->Header.FrameCount) {
    record.Bitmap = loaded->Bitmap->Resample(record.Frame, record.Modifiers.A[kModSize], record.Modifiers.B[kModSize]);
  }
  sources.Release(loaded);
}

TModifyRec* TImageModifyMan::Acquire(const TImageSource& source, const TImageModifiers& modifiers, int32_t frame) {
  auto record = std::make_unique<TModifyRec>();
  record->Source = source;
  record->Modifiers = SizeOnly(modifiers);
  record->Frame = frame;
  if (const int32_t id = Cache.FindAndLock(record.get())) return static_cast<TModifyRec*>(Cache.GetItem(id, false));
  record->Source = KeyCopy(WithDigest(source));
  // Computing needs the source's cell while it is given: compute first, then keep only the key.
  TModifyRec* raw = record.get();
  {
    TImageSource live = WithDigest(source);
    TSourceRec* loaded = ImageMan()->SourceMan().Acquire(live);
    if (raw->Modifiers.A[kModSize] != 0 && loaded->Bitmap && frame < loaded->Bitmap->Header.FrameCount) {
      raw->Bitmap = loaded->Bitmap->Resample(frame, raw->Modifiers.A[kModSize], raw->Modifiers.B[kModSize]);
    }
    ImageMan()->SourceMan().Release(loaded);
  }
  raw->CacheID = Cache.Add(record.release());
  return raw;
}

// The result replaces the caller's pointer. A record with other users must not change under them,
// so the caller moves to another one; a sole user's record is recomputed in place. Acquiring comes
// before releasing: if it raises, the caller still holds the old record.
TModifyRec* TImageModifyMan::Update(TModifyRec* record, const TImageModifiers& modifiers) {
  if (Cache.IsShared(record->CacheID)) {
    TModifyRec* fresh = Acquire(record->Source, modifiers, record->Frame);
    Release(record);
    return fresh;
  }
  record->Modifiers = SizeOnly(modifiers);
  Compute(*record);
  return record;
}

void TImageModifyMan::Release(TModifyRec* record) {
  if (record == nullptr) return;
  int32_t id = record->CacheID;
  Cache.Release(id);
}

// --- TQXImageMan ---

TQXImageMan::TQXImageMan()
    : source_man_(std::make_unique<TImageSourceMan>()), modify_man_(std::make_unique<TImageModifyMan>()) {}

TQXImageMan::~TQXImageMan() {
  work_ = TWorkBitmap{};
  modify_man_.reset();
  source_man_.reset();
}

// Each side only grows: 100 x 50 followed by a request for 60 x 80 gives 100 x 80. The bitmap may
// thus be larger than asked for, so rows must be stepped by its own Width. Growing yields zeroed
// pixels, but a call that fits returns whatever was drawn before.
TWorkBitmap& TQXImageMan::GetWorkBitmap(int32_t width, int32_t height) {
  if (width > work_.Width || height > work_.Height) {
    TWorkBitmap grown;
    grown.Width = std::max(width, work_.Width);
    grown.Height = std::max(height, work_.Height);
    grown.Pixels.assign(static_cast<size_t>(grown.Width) * grown.Height * 4, 0);
    work_ = std::move(grown);
  }
  return work_;
}

TImageCustomStore* TQXImageMan::GetStore(int32_t index) {
  // Store numbers start at 1 while the list error counts from 0, hence the - 1. A number inside
  // the range can still give null, for a slot nobody registered.
  if (index < 1 || index > StoreCount()) RaiseListIndexError(index - 1);
  return source_man_->Stores[static_cast<size_t>(index - 1)].get();
}

int32_t TQXImageMan::FindStoreByPrefix(const std::string& prefix) const {
  for (size_t i = 0; i < source_man_->Stores.size(); ++i) {
    if (source_man_->Stores[i] && source_man_->Stores[i]->Prefix == prefix) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

void TQXImageMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index) {
  source_man_->RegisterStore(std::move(store), index);
}

TQXImageMan* ImageMan() { return GlobalMan().get(); }

namespace {
PCell MakeIconCell(std::string_view text, int32_t default_store) {
  return TQXImage::CreateFromAddress(std::string(text), default_store)->SaveToCell();
}
}  // namespace

void ImageManInitialize() {
  if (GlobalMan()) return;
  GlobalMan() = std::make_unique<TQXImageMan>();
  GlobalMan()->RegisterStore(std::make_unique<TImageResStore>("Встроенные системные иконы", "res", "QXIMAGE"), 1);
  SetIconCellMaker(&MakeIconCell);
}

void ImageManFinalize() {
  SetIconCellMaker(nullptr);
  // The reset clears the pointer before it destroys the manager, so ImageMan answers null while
  // the destructors run, and they must not rely on it.
  GlobalMan().reset();
}

// Needs ImageManInitialize first and may run once per manager: a second call finds index 2 taken
// and raises.
void RegisterRegistryImageStores() {
  ImageMan()->RegisterStore(std::make_unique<TImageRegStore>("Системные иконы", "sys", "SystemImages"), 2);
  ImageMan()->RegisterStore(std::make_unique<TImageRegStore>("Коллекция изображений", "col", "ImageCollection"), 3);
  // A fresh installation gets the pictures the controls draw; an existing file keeps what it has.
  if (RegistryFileIsNew()) {
    // A failure here costs only default pictures: it is logged, and the start goes on with
    // whatever was written before it.
    try {
      InstallDefaultPictures(*ImageMan()->GetStore(2));
    } catch (const Exception& e) {
      Log().WriteFmt("Не удалось записать изображения по умолчанию: %s", e.Message());
    }
  }
}

}  // namespace qx
