/*
 * Holds a single TRegistry behind one recursive lock and offers it as free functions taking key
 * handles, with TQXRegistry turning their failure values into exceptions. Functions that alter the
 * registry call NoteChanged, which wakes a background thread that flushes about a second later
 * under the same lock. Opening publishes the registry and then starts the thread; closing stops
 * the thread first and frees the registry after it. Cells read back whole are checked against the
 * size in their own header before a caller sees them.
 */
#include "foundation/registry/qx_registry.h"

#include <atomic>
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace qx {

namespace {

// Null means no file is open. Read and replaced only under RegistryLock, as are the flag and the
// flusher below.
std::unique_ptr<TRegistry> g_process_registry;
// The open registry file did not exist before OpenRegistryFile made it.
bool g_registry_file_new = false;

// The file registry changes its file only at a flush, and every flush is atomic (registry.h). So that
// a crash loses no more than the last moment's settings, a change of the process registry is
// flushed by this thread a short while after it, many changes in one flush.
class TRegistryFlusher : public TThread {
public:
  static constexpr uint32_t kDelayMs = 1000;

  TRegistryFlusher() { SetName("qx-reg-flush"); }
  // The thread uses the events and the flag declared here, so it must have ended before they are
  // destroyed.
  ~TRegistryFlusher() override { Stop(); }

  void Changed() {
    // Only the first change of a batch sets the event; later ones find pending_ already true and
    // join the flush that is coming.
    if (!pending_.exchange(true)) wake_.SetEvent();
  }
  // Ends the thread without the last flush: the closing registry flushes itself.
  void Stop() {
    // Terminate comes before the events: a thread woken earlier could still see Terminated false
    // and go back to waiting with nothing left to wake it.
    Terminate();
    wake_.SetEvent();
    stop_.SetEvent();
    WaitFor();
  }

protected:
  void Execute() override {
    while (!Terminated()) {
      wake_.WaitFor();
      if (Terminated()) break;
      stop_.WaitFor(kDelayMs);  // gathers the changes of the next moment into this flush
      // Cleared before the flush, not after. A change made from here on sets the flag and the
      // event again and gets a round of its own; clearing afterwards could wipe out the mark of a
      // change the flush did not contain.
      if (!pending_.exchange(false)) continue;
      TLockGuard guard(RegistryLock());
      if (g_process_registry) g_process_registry->Flush();  // a failure is logged by the registry
    }
  }

private:
  std::atomic<bool> pending_{false};
  TEvent wake_{false, false};
  // Separate from wake_, so that further changes cannot cut the gathering delay short; only Stop
  // sets it.
  TEvent stop_{true, false};
};

std::unique_ptr<TRegistryFlusher> g_flusher;

// Lock held.
void NoteChanged() {
  if (g_flusher) g_flusher->Changed();
}

// A stored cell is trusted only when its header's total size is the stored size.
bool WholeCell(const void* data, int32_t size) {
  // The low 24 bits of the first word are the total size, header included: a first word of
  // 0x0100000C gives 12, so the value passes only when exactly 12 bytes are stored.
  return size >= 4 && static_cast<int32_t>(GetLE32(data) & 0xFFFFFF) == size;
}

}  // namespace

// The size counts the 4-byte header, so a value of 20 bytes gets a cell with 16 bytes of data. The
// check uses the count actually read, not the size asked for, so a value shorter than expected
// passes only if its own header agrees.
TCellHolder ReadWholeCell(TAbstractRegistry& registry, int32_t handle, std::string_view name, int32_t size) {
  if (size < 4) return TCellHolder();
  TCellHolder cell(CellCreate(ctNone, nullptr, size - 4));
  int32_t read = 0;
  if (!registry.ReadBuffer(handle, name, cell.get(), size, &read) || !WholeCell(cell.get(), read)) return TCellHolder();
  return cell;
}

TCriticalSection& RegistryLock() {
  // Built on first use, so code running during static initialization can already take it.
  static TCriticalSection lock;
  return lock;
}

TRegistry* ProcessRegistry() { return g_process_registry.get(); }

namespace {

// Lock held. damaged: the open failed on the file's content.
bool OpenProcessRegistry(const std::string& file_name, int32_t growth_size, bool* damaged) {
  if (damaged != nullptr) *damaged = false;
  if (g_process_registry) return false;  // the open registry stays as it is
  auto registry = std::make_unique<TRegistry>();
  registry->SetGrowthSize(growth_size > 0 ? static_cast<uint32_t>(growth_size) : 0);
  registry->SetFileName(file_name);
  // Asked before Open, which creates an absent file; afterwards the answer would always be yes. It
  // decides both whether the file counts as new and whether a failed open may be blamed on its
  // content.
  const bool existed = FileExists(ExpandFileName(file_name));
  if (!registry->Open()) {
    if (damaged != nullptr) *damaged = existed && registry->Damaged();
    return false;
  }
  // Published only after a successful open, so a failure leaves no half-open registry behind.
  g_process_registry = std::move(registry);
  g_registry_file_new = !existed;
  g_flusher = TThread::MakeRunning<TRegistryFlusher>();
  return true;
}

}  // namespace

bool OpenRegistryFile(const std::string& file_name, int32_t growth_size) {
  TLockGuard guard(RegistryLock());
  return OpenProcessRegistry(file_name, growth_size, nullptr);
}

bool OpenRegistryFileOrMoveAside(const std::string& file_name, int32_t growth_size, std::string& notice) {
  notice.clear();
  TLockGuard guard(RegistryLock());
  bool damaged = false;
  if (OpenProcessRegistry(file_name, growth_size, &damaged)) return true;
  // An already open registry also ends here, since damaged stays false for it; a file in use is
  // therefore not moved. The lock is held throughout, so no other thread can open a registry
  // between the two attempts.
  if (!damaged) return false;
  const std::string path = ExpandFileName(file_name);
  const std::string aside = MoveFileAside(path);
  if (aside.empty()) return false;
  if (!OpenProcessRegistry(file_name, growth_size, nullptr)) return false;
  notice = "Файл реестра " + path + " повреждён или не является файлом реестра: он перенесён в " + aside +
           ", создан новый реестр. Настройки и изображения, хранившиеся в реестре, начинаются заново.";
  return true;
}

void CloseRegistryFile() {
  std::unique_ptr<TRegistryFlusher> flusher;
  {
    TLockGuard guard(RegistryLock());
    // From here NoteChanged finds no flusher and does nothing. Changes made before the registry is
    // freed below are left to its closing flush.
    flusher = std::move(g_flusher);
  }
  flusher.reset();  // outside the lock: a flush in progress needs it to finish
  TLockGuard guard(RegistryLock());
  g_process_registry.reset();
  g_registry_file_new = false;
}

bool RegistryFileIsNew() {
  TLockGuard guard(RegistryLock());
  return g_process_registry && g_registry_file_new;
}

int32_t RegFileCreateKey(int32_t parent, std::string_view path) {
  TLockGuard guard(RegistryLock());
  if (!g_process_registry) return -1;
  // Noted before the change is made. That is sound because the flusher needs the lock held here,
  // so its flush cannot run until the change is complete. A call that then fails costs at most a
  // needless flush.
  NoteChanged();
  return g_process_registry->CreateKey(parent, path);
}

int32_t RegFileOpenKey(int32_t parent, std::string_view path) {
  TLockGuard guard(RegistryLock());
  return g_process_registry ? g_process_registry->OpenKey(parent, path) : -1;
}

bool RegFileCloseKey(int32_t handle) {
  TLockGuard guard(RegistryLock());
  return g_process_registry && g_process_registry->CloseKey(handle);
}

bool RegFileDelete(int32_t handle, std::string_view name) {
  TLockGuard guard(RegistryLock());
  if (!g_process_registry) return false;
  NoteChanged();
  return g_process_registry->DeleteValue(handle, name);
}

bool RegFileFindFirst(int32_t handle, TRegSearchRec* rec) {
  TLockGuard guard(RegistryLock());
  return rec != nullptr && g_process_registry && g_process_registry->FindFirst(handle, *rec);
}

bool RegFileFindNext(TRegSearchRec* rec) {
  TLockGuard guard(RegistryLock());
  return rec != nullptr && g_process_registry && g_process_registry->FindNext(*rec);
}

bool RegFileWriteCell(int32_t handle, std::string_view name, const PCell cell, int32_t size) {
  // A size below the cell's total stores a prefix: 12 bytes of a cell whose header says 20 are
  // written, but RegFileGetCell then answers nil for them.
  if (size < 0 || size > CellSize(cell)) return false;  // never read past the cell
  TLockGuard guard(RegistryLock());
  if (!g_process_registry) return false;
  NoteChanged();
  return g_process_registry->WriteBuffer(handle, name, size, cell);
}

bool RegFileReadInt(int32_t handle, std::string_view name, int32_t& value) {
  TLockGuard guard(RegistryLock());
  return g_process_registry && g_process_registry->ReadInteger(handle, name, value);
}

bool RegFileReadStr(int32_t handle, std::string_view name, std::string& text) {
  TLockGuard guard(RegistryLock());
  return g_process_registry && g_process_registry->ReadString(handle, name, text);
}

bool RegFileReadCell(int32_t handle, std::string_view name, void* buffer, int32_t buffer_size) {
  TLockGuard guard(RegistryLock());
  return g_process_registry && g_process_registry->ReadBuffer(handle, name, buffer, buffer_size);
}

int32_t RegFileDataSize(int32_t handle, std::string_view name) {
  TLockGuard guard(RegistryLock());
  return g_process_registry ? g_process_registry->GetDataSize(handle, name) : -1;
}

bool RegFileValueInfo(int32_t handle, std::string_view name, TRegValueInfo& info) {
  TLockGuard guard(RegistryLock());
  return g_process_registry && g_process_registry->GetValueInfo(handle, name, info);
}

// "meta\path" gives "meta" here and "path" from ExtractValueName; "a\b\c" gives "a\b" and "c".
std::string ExtractKeyPath(std::string_view path) {
  size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string ExtractValueName(std::string_view path) {
  size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool RegFilePutCell(std::string_view path, const PCell cell) {
  TLockGuard guard(RegistryLock());
  if (!g_process_registry) return false;
  NoteChanged();
  int32_t key = g_process_registry->CreateKey(0, ExtractKeyPath(path));
  if (key == -1) return false;
  bool ok = g_process_registry->WriteBuffer(key, ExtractValueName(path), CellSize(cell), cell);
  // Closed whether or not the write succeeded, so the handle does not leak.
  g_process_registry->CloseKey(key);
  return ok;
}

TCellHolder RegFileGetCell(std::string_view path) {
  TLockGuard guard(RegistryLock());
  if (!g_process_registry) return TCellHolder();
  int32_t key = g_process_registry->OpenKey(0, ExtractKeyPath(path));
  if (key == -1) return TCellHolder();
  const std::string name = ExtractValueName(path);
  int32_t size = g_process_registry->GetDataSize(key, name);
  if (size < 0) {
    // The key is closed before raising, because nothing would close it afterwards. Sizes 0 to 3 do
    // not raise; ReadWholeCell answers nil for them.
    g_process_registry->CloseKey(key);
    RaiseError("Sz < 0");
  }
  TCellHolder cell = ReadWholeCell(*g_process_registry, key, name, size);
  g_process_registry->CloseKey(key);
  return cell;
}

// --- TQXRegistry ---

TQXRegistry::TQXRegistry(std::string_view key_path, int32_t parent) {
  // Goes through the creating call, so constructing this object schedules a flush even when the
  // key already exists.
  handle_ = RegFileCreateKey(parent, key_path);
  if (handle_ == -1) {
    handle_ = 0;
    throw ERegistry("Не удалось создать ключ");
  }
}

TQXRegistry::~TQXRegistry() {
  EndEnum();
  // Handle 0 is the root, which this object does not close.
  if (handle_ != 0) RegFileCloseKey(handle_);
}

void TQXRegistry::SetHandle(int32_t handle) {
  // The object takes over the new handle and closes it in its destructor. Passing the handle
  // already held must not close it, or the object would keep a dead one.
  if (handle_ != 0 && handle_ != handle) RegFileCloseKey(handle_);
  handle_ = handle;
}

int32_t TQXRegistry::ReadInteger(std::string_view name) {
  int32_t value = 0;
  if (!RegFileReadInt(handle_, name, value)) throw ERegistry("Не удалось прочесть целое число");
  return value;
}

std::string TQXRegistry::ReadString(std::string_view name) {
  // Held over both calls: a value deleted between them would raise instead of giving the empty
  // string.
  TLockGuard guard(RegistryLock());
  if (RegFileDataSize(handle_, name) <= 0) return std::string();
  std::string text;
  if (!RegFileReadStr(handle_, name, text)) throw ERegistry("Не удалось прочесть строку");
  return text;
}

TCellHolder TQXRegistry::ReadCell(std::string_view name) {
  // Sized and read in one step: no write can come between.
  TLockGuard guard(RegistryLock());
  int32_t size = RegFileDataSize(handle_, name);
  // Catches missing and empty values; sizes 1 to 3 get past this and raise at the second check, as
  // does content that is not one whole cell.
  if (size <= 0) throw ERegistry("Не удалось получить размер ячейки");
  TCellHolder cell = g_process_registry ? ReadWholeCell(*g_process_registry, handle_, name, size) : TCellHolder();
  if (cell.get() == nullptr) throw ERegistry("Не удалось прочесть ячейку");
  return cell;
}

void TQXRegistry::WriteCell(std::string_view name, const PCell cell) {
  if (!RegFileWriteCell(handle_, name, cell, CellSize(cell))) throw ERegistry("Не удалось записать ячейку");
}

bool TQXRegistry::ValueExists(std::string_view name) {
  TRegValueInfo info;
  return RegFileValueInfo(handle_, name, info) && info.Kind != rkKey;
}

int TQXRegistry::ValueKind(std::string_view name) {
  TRegValueInfo info;
  if (!RegFileValueInfo(handle_, name, info)) RaiseError("Не удалось получить информацию о значении");
  // A link carries bit 24, so its word, for example 0x01000001, lies far above rkKey and raises
  // here.
  if (info.Kind < rkCell || info.Kind > rkKey) RaiseError("Неизвестный тип значения");
  return static_cast<int>(info.Kind);
}

void TQXRegistry::Delete(std::string_view name) {
  if (!RegFileDelete(handle_, name)) throw ERegistry("Ошибка удаления");
}

// The first call creates the search record and later ones continue from it, so after the end only
// EndEnum makes the enumeration start over. Item is refreshed even when nothing was found, so use
// it only after true.
bool TQXRegistry::NextEntry() {
  bool found;
  if (!search_) {
    search_ = std::make_unique<TRegSearchRec>();
    found = RegFileFindFirst(handle_, search_.get());
  } else {
    found = RegFileFindNext(search_.get());
  }
  // A kind word of 0x01000002 splits into Kind 2 and Link true.
  item_.Kind = static_cast<uint8_t>(search_->Kind & 0xFF);
  item_.Link = (search_->Kind & rkLinkFlag) != 0;
  item_.Name = search_->Name;
  return found;
}

void TQXRegistry::EndEnum() { search_.reset(); }

}  // namespace qx
