/*
 * Reads and writes single bank files, each a text header followed by a body, and makes their
 * plain, compressed and decompressed copies. The version field carries the state on disk: opening
 * for writing sets it to -1, and Close puts a real version back after the contents are flushed.
 * Appends gather in pending_ and zeros may be reserved behind the body, so body_size_, not the
 * file's length, tells where the body ends, and code that works on the file directly calls
 * WritePending first. New and rewritten files are built under a sibling name and renamed into
 * place. The communicator supplies the cluster geometry and the GUID shared by the banks of a
 * store.
 */
#include "storage/standard/bank_files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/long_job.h"
#include "foundation/text/numbers.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/sysutils.h"

namespace qx::enterprise {

namespace {

// One MiB. PutCompressedCopy reads the header into a buffer of this size, so it must not be made
// smaller than kBankHeaderSize.
constexpr int64_t kCopyBuffer = 1 << 20;
// The room a bank's gathered appends start with.
constexpr size_t kPendingStart = 64 << 10;
// The seventh failure is passed on, so an open waits through at most six pauses of kOpenPause.
constexpr int kOpenAttempts = 7;
constexpr uint32_t kOpenPause = 100;
const char* const kJobIdentifier = "{500C877E-0C8F-45F1-8C3C-3A6B75842047}";

// A rename or a deletion changes the folder, and survives a power cut for certain once the folder
// itself is synced. A bare file name has no folder part and means the current one.
void SyncFolderOf(const std::string& path) {
  std::string folder = ExtractFilePath(path);
  SyncDirectory(folder.empty() ? std::string(".") : folder);
}

// Removes a sibling that was not put in place, whatever stopped its building.
struct TSiblingGuard {
  std::string path;
  // Set after the rename, when the sibling's name is gone. The guard is declared before the
  // streams on the sibling, so they are closed by the time its destructor deletes the file.
  bool placed = false;
  ~TSiblingGuard() {
    if (!placed) DeleteFile(path);
  }
};

// Exact transfers on streams that answer how much moved.
void WriteExact(TFlushFileStream& stream, const void* buffer, int64_t count) {
  if (stream.Write(buffer, count) != count) throw EWriteError("Stream write error");
}

}  // namespace

TSysLog& StoreLog() {
  static TSysLog log("StandartQXStore");
  return log;
}

// Shared by the banks of the process. OpenFile holds it from the test for existence to the rename
// of a new file, and RewriteKeeping while it swaps files, so neither meets the other halfway.
TCriticalSection& BankFileLock() {
  static TCriticalSection lock;
  return lock;
}

// "Objs_00003.qxa" becomes "~Objs-00003-qxa.tmp" in the same folder. The extension is no bank's,
// and without the underscore the name no longer holds a prefix, so a block that lists its folder
// does not take a half-built file for a bank.
std::string BankSiblingPath(const std::string& path) {
  std::string name = ExtractFileName(path);
  std::replace(name.begin(), name.end(), '_', '-');
  std::replace(name.begin(), name.end(), '.', '-');
  return ExtractFilePath(path) + "~" + name + ".tmp";
}

// --- TQxsCommunicator ---

TQxsCommunicator::TQxsCommunicator(TVersionFunc data_version, TVersionFunc journal_version)
    : data_version_(std::move(data_version)), journal_version_(std::move(journal_version)) {
  // Read once, so a later change of the global parameters does not reach this communicator. The
  // cluster size is cut to 16 bits: 65536 would become 0, which BankBytes refuses.
  ClustersPerBank = static_cast<uint32_t>(QXGlobalInfo().ClastersByBank());
  ClusterSize = static_cast<uint16_t>(QXGlobalInfo().ClasterSize());
}

TQxsCommunicator::~TQxsCommunicator() = default;

// The first GUID seen becomes the store's, and with none given or known a new one is made. A GUID
// that differs is not an exception: the log tells of it and the answer is empty, so a caller that
// must refuse foreign files has to test the result.
std::string TQxsCommunicator::CheckGUID(const std::string& given) {
  if (given.empty()) {
    if (StoreGUID.empty()) {
      try {
        StoreGUID = GUIDToString(NewGUID());
      } catch (const std::exception&) {
        RaiseError("GUID не получен");
      }
    }
    return StoreGUID;
  }
  if (StoreGUID.empty()) {
    StoreGUID = given;
    return StoreGUID;
  }
  if (given != StoreGUID) {
    StoreLog().Write("Найдены элементы разных баз или незавершенная операция по перемещению файлов");
    return std::string();
  }
  return StoreGUID;
}

void TQxsCommunicator::BeginJob(const std::string& caption) {
  jobs_.push_back(std::make_unique<TLongJob>(kJobIdentifier + caption, caption, kJobTimed, 0, 0));
}

// Jobs nest: the one begun last ends first. A call without an open job does nothing.
void TQxsCommunicator::EndJob() {
  if (!jobs_.empty()) jobs_.pop_back();
}

int64_t TQxsCommunicator::BankBytes() const {
  // Widened before multiplying: 65535 bytes times 70000 clusters is 4587450000, more than 32 bits
  // hold.
  int64_t bytes = int64_t{ClusterSize} * ClustersPerBank;
  if (ClusterSize == 0 || bytes <= kBankHeaderSize)
    RaiseError(Format("Неверная геометрия хранилища: кластер %d байт, кластеров в банке %d",
                      static_cast<int32_t>(ClusterSize), static_cast<long long>(ClustersPerBank)));
  return bytes;
}

uint32_t TQxsCommunicator::HeaderClusters() const {
  // Called for its check alone, so that a cluster size of 0 raises there and does not reach the
  // division.
  BankBytes();
  return static_cast<uint32_t>(kBankHeaderSize / ClusterSize);
}

uint32_t TQxsCommunicator::DataClustersPerBank() const {
  uint32_t header = HeaderClusters();
  if (ClustersPerBank <= header) RaiseError("Неверная геометрия хранилища: нет кластеров данных");
  return ClustersPerBank - header;
}

int64_t TQxsCommunicator::ClustersFor(int64_t bytes) const {
  BankBytes();
  // Rounds up: with clusters of 512 bytes, 512 bytes take 1 cluster, 513 take 2 and 0 take none.
  return (bytes + ClusterSize - 1) / ClusterSize;
}

// ObjSize has two units. In a hole it counts clusters, so 3 means 3 clusters; in a record it
// counts the blob's bytes, to which the prefix is added before rounding.
int64_t TQxsCommunicator::PrefixClusters(const TRecordPrefix& p) const {
  return IsHole(p) ? int64_t{p.ObjSize} : ClustersFor(int64_t{p.ObjSize} + kRecordPrefixSize);
}

// Global clusters number the data clusters of the banks through from 1. With 100 per bank, cluster
// 5 of bank 2 is 105, and back: 104 / 100 + 1 = 2 and 104 % 100 + 1 = 5. Subtracting 1 first keeps
// 100 in bank 1. In the three conversions 0 stands for no cluster.
uint32_t TQxsCommunicator::GlobalCluster(uint32_t bank, uint32_t cluster) const {
  if (bank == 0 || cluster == 0) return 0;
  return cluster + DataClustersPerBank() * (bank - 1);
}

uint32_t TQxsCommunicator::BankOfCluster(uint32_t global) const {
  return global == 0 ? 0 : (global - 1) / DataClustersPerBank() + 1;
}

uint32_t TQxsCommunicator::ClusterInBank(uint32_t global) const {
  return global == 0 ? 0 : (global - 1) % DataClustersPerBank() + 1;
}

// How much of a run fits into the bank it starts in: with 100 data clusters, 5 clusters from 98 on
// give 3. The sum is taken in 64 bits so that a large count cannot wrap round.
uint32_t TQxsCommunicator::RunInBank(uint32_t cluster, uint32_t count) const {
  uint32_t data = DataClustersPerBank();
  if (cluster > data) return 0;
  if (int64_t{cluster} + count - 1 > data) return data - cluster + 1;
  return count;
}

// --- TQXStoreBank ---

TQXStoreBank::TQXStoreBank(std::string path, TQxsCommunicator* communicator)
    : path_(NormalizePath(path)), communicator_(communicator) {}

// Drops the file without Close, so a bank destroyed while open for writing stays at -1 on disk and
// reads as unclean.
TQXStoreBank::~TQXStoreBank() { DropFile(); }

// The new file is left open for writing; it counts as clean after Close.
void TQXStoreBank::CreateIfMissing() {
  if (!FileExists(path_)) EnsureWritable();
}

std::string TQXStoreBank::FileName() const { return ExtractFileName(path_); }

void TQXStoreBank::RaiseDamaged(const std::string& what) const {
  RaiseError("Банк " + path_ + " поврежден: " + what);
}

TFileStreamWithTextHeader& TQXStoreBank::File() {
  if (!file_) EnsureOpen();
  return *file_;
}

// The values describe the open file and go together. A size of -1 makes BodySize measure again,
// and swapping with an empty vector gives the memory back, which clear would not do.
void TQXStoreBank::ForgetFile() {
  body_size_ = -1;
  std::vector<uint8_t>().swap(pending_);
  pending_at_ = 0;
  reserved_end_ = 0;
}

// The reserved zeros must go before the file is closed, because the next open takes the body's
// size from the file's length. Gathered bytes are written first, since body_size_ already counts
// them.
void TQXStoreBank::CutReserve() {
  if (reserved_end_ == 0) return;
  if (file_ && writable_ && body_size_ >= 0) {
    WritePending();
    file_->SetFileSize(kBankHeaderSize + body_size_);
  }
  reserved_end_ = 0;
}

// Once body and reserve fall short of need, zeros are written up to end. With a body of 1000, need
// 1200 and end 2000 fill 1000 to 2000, and a later need of 1500 does nothing. The body's size does
// not change; appends overwrite the zeros without lengthening the file.
void TQXStoreBank::ReserveBody(int64_t need, int64_t end) {
  if (broken_) RaiseDamaged("запись в файл не удалась ранее");
  EnsureWritable();
  const int64_t from = std::max(BodySize(), reserved_end_);
  if (from >= need || end <= from) return;
  WritePending();
  const std::vector<uint8_t> zeros(static_cast<size_t>(end - from));
  file_->SetPosition(from);
  try {
    if (file_->Write(zeros.data(), end - from) != end - from) throw EWriteError("Stream write error");
  } catch (...) {
    // Part of the zeros may be on the file: the cut at the drop takes them off.
    reserved_end_ = end;
    throw;
  }
  reserved_end_ = end;
}

// Closes the file without vouching for it. It runs from destructors and guards, so failures of
// these writes are kept in broken_ and not thrown. Cutting the reserve needs the open file and
// body_size_, so both are forgotten last. modified_ is left to the caller.
void TQXStoreBank::DropFile() {
  if (!pending_.empty()) {
    try {
      WritePending();
    } catch (const std::exception&) {
      // WritePending broke the bank: its Close raises, and its version on disk stays -1.
    }
  }
  try {
    CutReserve();
  } catch (const std::exception&) {
    // The next open would take the zeros for body: the bank never vouches for the file again.
    broken_ = true;
  }
  file_.reset();
  writable_ = false;
  ForgetFile();
}

void TQXStoreBank::WritePending() {
  if (pending_.empty()) return;
  try {
    // Bytes gather behind a file that is open for writing, so this is a programming error; the
    // handler below treats it like a failed write and breaks the bank.
    if (!file_ || !writable_) RaiseAlgorithmError("WritePending: " + path_);
    file_->SetPosition(pending_at_);
    const auto count = static_cast<int64_t>(pending_.size());
    if (file_->Write(pending_.data(), count) != count) throw EWriteError("Stream write error");
  } catch (...) {
    // The file lacks bytes the bank answered for: forget the file, and never vouch for it again.
    broken_ = true;
    file_.reset();
    writable_ = false;
    ForgetFile();
    throw;
  }
  // The buffer goes with its bytes: a bank that is no longer appended to keeps no memory, however
  // many banks the store grows to.
  std::vector<uint8_t>().swap(pending_);
}

void TQXStoreBank::EnsureOpen() {
  if (!file_) OpenFile(false);
}

void TQXStoreBank::EnsureWritable() {
  if (!file_ || !writable_) OpenFile(true);
}

void TQXStoreBank::OpenFile(bool writable) {
  // Asked before the lock is taken or the file touched: if the gate raises, the bank is as it was.
  if (writable && write_gate_ != nullptr) write_gate_->BeforeWrite();
  TLockGuard guard(BankFileLock());
  int64_t position = 0;
  if (file_) {
    WritePending();
    // A bank open for reading is reopened for writing; the position is carried over so that a
    // caller who has already sought does not notice.
    position = file_->Position();
    DropFile();
  }
  const bool exists = FileExists(path_);
  if (!writable && !exists) RaiseError("нет файла для чтения: " + path_);
  uint16_t mode = writable ? fmCreate : fmOpenRead;
  if (!exists) modified_ = true;
  // Three cases remain: an existing file is opened for writing with its contents kept, a missing
  // one is created, and reading needs an existing file.
  if (writable && exists) mode = fmOpenReadWrite;
  // A new bank is built under its sibling name and appears only once its header is on the device.
  const std::string open_path = exists ? path_ : BankSiblingPath(path_);
  // A stream error, such as one while another process holds the file, is tried again after a
  // pause; other exceptions leave at once.
  for (int attempt = 1;; ++attempt) {
    // What a crash or a failed attempt left of an earlier try: a new bank starts from no file.
    if (!exists) DeleteFile(open_path);
    try {
      file_ = std::make_unique<TFileStreamWithTextHeader>(open_path, kBankHeaderSize, mode | fmShareDenyWrite);
      break;
    } catch (const EStreamError&) {
      if (attempt >= kOpenAttempts) throw;
      Sleep(kOpenPause);
    }
  }
  writable_ = writable;
  // A failure from here on leaves the bank closed rather than open on a half-made file.
  struct TOpenGuard {
    TQXStoreBank* bank;
    bool done = false;
    ~TOpenGuard() {
      if (!done) bank->DropFile();
    }
  } open_guard{this};
  // file_ and writable_ are set by now, so the setters called from InitHeader find an open file
  // and do not enter OpenFile again.
  if (!exists) InitHeader();
  // Must be read before the marker overwrites it, for Close may have to put it back.
  open_version_ = ReadField(kHdrVersion, "версия");
  // WriteField also sets modified_, so opening for writing counts as a change by itself: the next
  // Close raises the generation even when no body byte was written.
  if (writable) {
    // Dirty until Close: the marker reaches the device before any body byte changes.
    WriteField(kHdrVersion, -1);
    file_->Flush();
  }
  // The stream stays open across the rename and goes on with the file under its real name. If the
  // rename raises, the guard closes the bank and the next attempt deletes the leftover sibling.
  if (!exists) {
    PutSiblingInPlace(open_path);
  } else if (position != 0) {
    file_->SetPosition(position);
  }
  open_guard.done = true;
}

// The rename replaces an old file in one step, so a reader finds either the old bank or the
// finished one. The sibling must be flushed before this call.
void TQXStoreBank::PutSiblingInPlace(const std::string& sibling) {
  if (!RenameFile(sibling, path_)) RaiseError("not RenameFile: " + sibling + " -> " + path_);
  SyncFolderOf(path_);
}

int32_t TQXStoreBank::ReadField(int64_t offset, const char* what, uint16_t width) {
  EnsureOpen();
  try {
    return file_->ReadHeaderInt(offset, width, false);
  } catch (const EConvertError&) {
    RaiseDamaged(std::string("поле заголовка \"") + what + "\" не число");
  }
}

void TQXStoreBank::WriteField(int64_t offset, int32_t value) {
  EnsureWritable();
  file_->WriteHeaderInt(offset, value, kHdrNumberWidth);
  modified_ = true;
}

// Ends a writing session. Opened at version 5 and generation 8, Close(6) first flushes generation
// 9 and then version 6; a crash in between leaves -1. A bank that is not open takes no version,
// and a broken one raises. The guard closes the file even when a step fails, so the file then
// stays dirty.
void TQXStoreBank::Close(int32_t version) {
  if (broken_) {
    DropFile();
    modified_ = false;
    RaiseDamaged("запись в файл не удалась, версия не записана");
  }
  if (!file_) {
    modified_ = false;
    return;
  }
  struct TCloseGuard {
    TQXStoreBank* bank;
    ~TCloseGuard() {
      bank->modified_ = false;
      bank->DropFile();
    }
  } guard{this};
  // Runs before the first flush, because a map bank still changes its header here.
  BeforeClose(modified_);
  CutReserve();
  if (!modified_) version = open_version_;
  // The body and the new generation reach the device in one flush, before the version that makes
  // the bank clean: a bank that reads clean has the generation of its contents, so an archive copy
  // is never taken for current when a failed write or a cut fell before the version.
  if (modified_) {
    SetGeneration(Generation() + 1);
    Flush();
  }
  // A bank opened for reading gets nothing written, whatever version was passed.
  if (writable_) {
    SetVersion(version);
    Flush();
  }
}

void TQXStoreBank::DeleteBankFile() {
  // What the file lacks or would get goes with it.
  pending_.clear();
  // Close raises for a broken bank, which would make a bank with a failed write impossible to
  // delete. The object can then be used for a new file.
  broken_ = false;
  Close(0);
  const bool existed = FileExists(path_);
  if (!existed) return;
  if (!DeleteFile(path_)) RaiseError("not DeleteFile(FileName)");
  SyncFolderOf(path_);
  StoreLog().Write("Удален файл: " + path_);
}

void TQXStoreBank::CopyHeaderExtra(TQXStoreBank&, int) {}

void TQXStoreBank::BeforeClose(bool) {}

// Gives the header its starting fields. The version 0 set here is what OpenFile reads back into
// open_version_ before it writes the marker.
void TQXStoreBank::InitHeader() {
  SetHeaderState(1);
  SetHeaderKindText(KindText());
  SetVersion(0);
  SetStoreGUID(communicator_ != nullptr ? communicator_->CheckGUID(std::string()) : std::string());
  Flush();
}

int32_t TQXStoreBank::ClusterSize() const {
  // A bank without a communicator, as in ReadFileGUID, knows no geometry, and its clusters are
  // single bytes.
  if (communicator_ == nullptr) return 1;
  communicator_->BankBytes();  // checks the geometry
  return communicator_->ClusterSize;
}

int64_t TQXStoreBank::Capacity() const { return communicator_ != nullptr ? communicator_->BankCapacity() : 0; }

void TQXStoreBank::TestHeader() {
  std::string kind = HeaderKindText();
  if (kind != KindText()) RaiseDamaged("вид банка \"" + kind + "\" вместо \"" + KindText() + "\"");
  if (HeaderState() != 1) RaiseDamaged("состояние заголовка не 1");
  // This call and the next are made for their checks: they raise when the field is no number or no
  // GUID. A version of -1 passes; what a dirty bank means is decided by the block.
  Version();
  StoreGUID();
  if (Generation() < 0) RaiseDamaged("отрицательное поколение");
}

std::string TQXStoreBank::HeaderKindText() {
  EnsureOpen();
  return Trim(file_->ReadHeaderText(kHdrKindText, kHdrKindTextWidth));
}

int32_t TQXStoreBank::HeaderState() { return ReadField(kHdrState, "состояние", kHdrStateWidth); }
int32_t TQXStoreBank::Version() { return ReadField(kHdrVersion, "версия"); }
void TQXStoreBank::SetVersion(int32_t version) { WriteField(kHdrVersion, version); }
int32_t TQXStoreBank::Generation() { return ReadField(kHdrGeneration, "поколение"); }
void TQXStoreBank::SetGeneration(int32_t generation) { WriteField(kHdrGeneration, generation); }

void TQXStoreBank::SetHeaderState(int32_t state) {
  EnsureWritable();
  file_->WriteHeaderInt(kHdrState, state, kHdrStateWidth);
  modified_ = true;
}

void TQXStoreBank::SetHeaderKindText(const std::string& text) {
  EnsureWritable();
  file_->WriteHeaderText(kHdrKindText, text, kHdrKindTextWidth);
  modified_ = true;
}

std::string TQXStoreBank::StoreGUID() {
  EnsureOpen();
  std::string text = Trim(file_->ReadHeaderText(kHdrGUID, kHdrGUIDWidth));
  TGUID guid;
  // An empty field is valid and means that no GUID was written; otherwise the text must fill the
  // field and parse.
  if (!text.empty() && (text.size() != kHdrGUIDWidth || !TryStringToGUID(text, guid)))
    RaiseDamaged("поле GUID \"" + text + "\"");
  return text;
}

void TQXStoreBank::SetStoreGUID(const std::string& guid) {
  EnsureWritable();
  file_->WriteHeaderText(kHdrGUID, guid, kHdrGUIDWidth);
  modified_ = true;
}

// The gathered bytes have to be on the file before it is flushed, or the flush would miss them. A
// closed bank has nothing to flush.
void TQXStoreBank::Flush(bool data_only) {
  if (!file_) return;
  WritePending();
  file_->Flush(data_only);
}

int64_t TQXStoreBank::FileSize() { return kBankHeaderSize + BodySize(); }

// Measured once per open and then kept up by the writers. It counts gathered bytes that the file
// lacks and leaves out reserved zeros that the file has, so the file's own length cannot stand in
// for it.
int64_t TQXStoreBank::BodySize() {
  TFileStreamWithTextHeader& f = File();
  if (body_size_ < 0) body_size_ = f.Size();
  return body_size_;
}

int64_t TQXStoreBank::BodyPosition() { return File().Position(); }
int64_t TQXStoreBank::BodyClusters() { return BodySize() / ClusterSize(); }

bool TQXStoreBank::HasCluster(int64_t cluster) { return cluster >= 1 && cluster <= BodyClusters(); }

int64_t TQXStoreBank::UsedClusters() {
  int64_t data = communicator_ != nullptr ? int64_t{communicator_->DataClustersPerBank()} : BodyClusters();
  return std::min(BodyClusters(), data);
}

void TQXStoreBank::SetBodySize(int64_t n) {
  if (n < 0) RaiseAlgorithmError("SetBodySize < 0");
  if (BodySize() == n) return;
  EnsureWritable();
  // Written before the size changes, so that a cut takes the gathered bytes too and they are not
  // put back behind the new end later.
  WritePending();
  const int64_t cluster = ClusterSize();
  // Rounds the file with its header up to whole clusters. If the header fills whole clusters of
  // 512 bytes, asking for 600 gives a body of 1024, so the size reached can be larger than n.
  const int64_t total = (kBankHeaderSize + n + cluster - 1) / cluster * cluster;
  file_->SetFileSize(total);
  body_size_ = total - kBankHeaderSize;
  reserved_end_ = 0;
  modified_ = true;
}

void TQXStoreBank::GrowBody(int64_t n) {
  if (BodySize() < n) SetBodySize(n);
}

// Clusters count from 1 and positions from the start of the body: cluster 3 of 512 bytes with
// offset 10 is position 1034.
void TQXStoreBank::SeekCluster(int64_t cluster, int64_t offset) {
  File().SetPosition((cluster - 1) * ClusterSize() + offset);
}

void TQXStoreBank::ReadBody(void* buffer, int64_t count) {
  if (count <= 0) return;
  TFileStreamWithTextHeader& f = File();
  const int64_t position = f.Position();
  if (position < 0 || count > BodySize() - position) RaiseDamaged("чтение за концом данных");
  // Writing the gathered bytes moves the stream, so the position found above is set again before
  // the read.
  if (!pending_.empty()) {
    WritePending();
    f.SetPosition(position);
  }
  if (f.Read(buffer, count) != count) RaiseDamaged("файл прочитан не полностью");
}

void TQXStoreBank::ReadExactAt(int64_t position, void* buffer, int64_t count) {
  if (ReadAt(position, buffer, count) != count) RaiseDamaged("файл прочитан не полностью");
}

// Reads without disturbing the gathering. With a body of 1200 gathered from 1000 on, 200 bytes at
// 900 come half from the file and half from memory, and 200 at 1100 are cut to 100. Gathered bytes
// reach exactly to the body's end, which keeps the copies inside the buffer. The answer is smaller
// at the end, and 0 outside the body.
int64_t TQXStoreBank::ReadAt(int64_t position, void* buffer, int64_t count) {
  const int64_t body = BodySize();
  if (position < 0 || position >= body || count <= 0) return 0;
  count = std::min(count, body - position);
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (!pending_.empty() && position + count > pending_at_) {
    if (position >= pending_at_) {
      std::memcpy(bytes, pending_.data() + (position - pending_at_), static_cast<size_t>(count));
      return count;
    }
    // The part in front of the gathered bytes from the file, the rest from them.
    const int64_t head = pending_at_ - position;
    TFileStreamWithTextHeader& f = File();
    f.SetPosition(position);
    const int64_t got = f.Read(bytes, head);
    if (got != head) return got;
    std::memcpy(bytes + head, pending_.data(), static_cast<size_t>(count - head));
    return count;
  }
  TFileStreamWithTextHeader& f = File();
  f.SetPosition(position);
  return f.Read(bytes, count);
}

void TQXStoreBank::WriteBody(const void* buffer, int64_t count) {
  if (count <= 0) return;
  // Taken first, because both calls below can move the stream.
  int64_t position = File().Position();
  EnsureWritable();
  WritePending();
  const int64_t body = BodySize();
  file_->SetPosition(position);
  if (file_->Write(buffer, count) != count) throw EWriteError("Stream write error");
  body_size_ = std::max(body, position + count);
  modified_ = true;
}

// Chooses by position. With a body of 1200 gathered from 1000 on, 20 bytes at 1050 are changed in
// memory, bytes at 1200 are appended to the buffer, and 20 at 1190 cross the end and go straight
// to the file, making the body 1210.
void TQXStoreBank::WriteBodyAt(int64_t position, const void* buffer, int64_t count) {
  if (count <= 0) return;
  // After a failed write the file was dropped; without this test the bank would open it again and
  // go on over missing bytes.
  if (broken_) RaiseDamaged("запись в файл не удалась ранее");
  EnsureWritable();
  const int64_t body = BodySize();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  modified_ = true;
  if (!pending_.empty() && position >= pending_at_ && position + count <= body) {
    std::memcpy(pending_.data() + (position - pending_at_), bytes, static_cast<size_t>(count));
    return;
  }
  if (position == body) {
    if (pending_.empty()) {
      pending_at_ = position;
      pending_.reserve(std::max<size_t>(static_cast<size_t>(count), kPendingStart));
    }
    pending_.insert(pending_.end(), bytes, bytes + count);
    body_size_ = body + count;
    if (static_cast<int64_t>(pending_.size()) >= kPendingLimit) WritePending();
    return;
  }
  // Gathered bytes go first: written later, they would cover the newer bytes with older ones where
  // the two overlap.
  WritePending();
  file_->SetPosition(position);
  if (file_->Write(bytes, count) != count) throw EWriteError("Stream write error");
  body_size_ = std::max(body, position + count);
}

// Marks the bank changed without changing its body. The file is dirty on disk from here until
// Close.
void TQXStoreBank::Touch() {
  if (modified_) return;
  EnsureWritable();
  modified_ = true;
}

// The generation is copied as it is, because the blocks compare it to tell whether a copy is
// current. The version is left out except for a plain copy; CopyFrom writes it last.
void TQXStoreBank::CopyHeaderFrom(TQXStoreBank& source, int copy_kind) {
  SetHeaderKindText(source.HeaderKindText());
  SetHeaderState(source.HeaderState());
  SetStoreGUID(source.StoreGUID());
  SetGeneration(source.Generation());
  if (copy_kind == kCopyPlain) SetVersion(source.Version());
  CopyHeaderExtra(source, copy_kind);
}

std::string TQXStoreBank::ReadFileGUID(const std::string& path) {
  TQXStoreBank bank(path, nullptr);
  return bank.StoreGUID();
}

void TQXStoreBank::RewriteKeeping(int64_t body_bytes,
                                  const std::function<void(TFileStreamWithTextHeader&)>& edit) {
  // The copy below reads the file itself, so it has to hold the gathered bytes.
  WritePending();
  TFileStreamWithTextHeader& f = File();
  if (body_bytes < 0 || body_bytes > BodySize()) RaiseAlgorithmError("RewriteKeeping: " + path_);
  const std::string sibling = BankSiblingPath(path_);
  TSiblingGuard sibling_guard{sibling};
  {
    TFileStreamWithTextHeader copy(sibling, kBankHeaderSize, fmCreate);
    // The whole header goes over as one text, version included, so the copy is as clean or dirty
    // as the file was at this moment.
    copy.WriteHeaderText(0, f.ReadHeaderText(0, kBankHeaderSize), kBankHeaderSize);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(body_bytes, kCopyBuffer)));
    f.SetPosition(0);
    copy.SetPosition(0);
    for (int64_t left = body_bytes; left > 0;) {
      int64_t n = std::min(left, kCopyBuffer);
      if (f.Read(buffer.data(), n) != n) RaiseDamaged("файл прочитан не полностью");
      if (copy.Write(buffer.data(), n) != n) throw EWriteError("Stream write error");
      left -= n;
    }
    // The copy stands right behind the kept bytes here, so the callback can go on writing. If it
    // raises, the sibling is deleted and the bank's file is still the old one.
    edit(copy);
    copy.Flush();
  }
  {
    TLockGuard guard(BankFileLock());
    // The old file is closed before the new one takes its name; the next access opens the
    // rewritten file and measures it again.
    DropFile();
    modified_ = false;
    PutSiblingInPlace(sibling);
    sibling_guard.placed = true;
  }
}

void TQXStoreBank::CopyFrom(TQXStoreBank& source, int copy_kind) {
  if (copy_kind != kCopyPlain && copy_kind != kCopyCompress && copy_kind != kCopyDecompress)
    RaiseError("Запрошенный тип перемещения файлов не поддерживается.");
  // The destination is dirty on disk (-1) from here until the finished copy replaces it, so that a
  // crash in between never leaves it looking like a finished, empty copy.
  EnsureWritable();
  Close(-1);
  // The source is read through its path, so its gathered bytes and final header must be on the
  // file. A source still modified gets version 0 here; close it beforehand if it should carry
  // another.
  source.Close(0);
  const std::string sibling = BankSiblingPath(path_);
  TSiblingGuard sibling_guard{sibling};
  if (copy_kind == kCopyPlain) {
    if (!qx::CopyFile(source.Path(), sibling, false)) RaiseError("not CopyFile");
    PutSiblingInPlace(sibling);
    sibling_guard.placed = true;
    StoreLog().Write("Файл скопирован: " + source.Path() + " -> " + path_);
    return;
  }
  // The old body goes before the sibling is built, so the two do not take up room together. If a
  // later step fails, an empty bank with version -1 remains.
  SetBodySize(0);
  modified_ = true;
  Close(-1);
  if (copy_kind == kCopyCompress) {
    TQXFileCompress zip(sibling, zcDefault, kBankHeaderSize);
    zip.CompressFile(source.Path(), kBankHeaderSize);
    zip.Finish();
  } else {
    // Lets the unpacked data pass the bank's nominal size by one largest blob, and stops a damaged
    // archive from filling the disk.
    const int64_t limit = (communicator_ != nullptr ? communicator_->BankBytes() : 0) + kMaxRecordBlob;
    TQXFileDecompress unzip(source.Path(), kBankHeaderSize);
    unzip.DecompressTo(sibling, kBankHeaderSize, limit);
  }
  // The header goes onto the sibling: this bank works on it until it is renamed into place.
  const std::string real_path = path_;
  // Puts the bank back on its own path even when the header cannot be written; the file is dropped
  // first, so that nothing keeps working on the sibling.
  struct TPathGuard {
    TQXStoreBank* bank;
    std::string path;
    ~TPathGuard() {
      bank->DropFile();
      bank->modified_ = false;
      bank->path_ = path;
    }
  };
  {
    TPathGuard guard{this, real_path};
    path_ = sibling;
    // The compress kind is passed for both directions so that the version is not copied yet. The
    // sibling keeps the -1 from its opening until the first flush is through, and then gets the
    // source's version.
    CopyHeaderFrom(source, kCopyCompress);
    Flush();
    SetVersion(source.Version());
    Flush();
    open_version_ = source.Version();
  }
  // Must follow the guard's scope: the rename goes onto path_, which is the real path again.
  PutSiblingInPlace(sibling);
  sibling_guard.placed = true;
}

// Offset and width of the fields that PutCompressedCopy carries over. A new header field has to be
// added here, or compressed copies will hold zero bytes in its place.
std::vector<std::pair<int64_t, uint16_t>> TQXStoreBank::HeaderFields() const {
  return {{kHdrKindText, kHdrKindTextWidth},
          {kHdrState, kHdrStateWidth},
          {kHdrVersion, kHdrNumberWidth},
          {kHdrGUID, kHdrGUIDWidth},
          {kHdrGeneration, kHdrNumberWidth}};
}

// Replaces the bank by a compressed copy without opening it for writing: the header, version
// included, is put together in memory and written ahead of the body. Until the rename the former
// archive file stays whole. A source still modified is closed with version 0.
void TQXStoreBank::PutCompressedCopy(TQXStoreBank& source, int level_index) {
  source.Close(0);
  Close(0);
  const std::string sibling = BankSiblingPath(path_);
  TSiblingGuard sibling_guard{sibling};
  {
    TFileStream from(source.Path(), fmOpenRead | fmShareDenyWrite);
    std::vector<uint8_t> buffer(static_cast<size_t>(kCopyBuffer));
    // This read ends exactly behind the header, so the loop below starts with the first byte of
    // the body.
    if (from.Read(buffer.data(), kBankHeaderSize) != kBankHeaderSize)
      RaiseError("Банк " + source.Path() + " поврежден: файл прочитан не полностью");
    std::vector<uint8_t> header(static_cast<size_t>(kBankHeaderSize), 0);
    for (const auto& [offset, width] : source.HeaderFields())
      std::memcpy(header.data() + offset, buffer.data() + offset, width);
    TFlushFileStream to(sibling, fmCreate);
    WriteExact(to, header.data(), kBankHeaderSize);
    TZCompressionStream zip(to, level_index);
    for (;;) {
      const int64_t n = from.Read(buffer.data(), kCopyBuffer);
      if (n <= 0) break;
      zip.WriteBuffer(buffer.data(), n);
    }
    zip.Finish();
    to.Flush();
  }
  DropFile();
  modified_ = false;
  if (!RenameFile(sibling, path_)) RaiseError("not RenameFile: " + sibling + " -> " + path_);
  sibling_guard.placed = true;
}

// --- TQXBytesBank ---

void TQXBytesBank::ReadBytes(void* buffer, int64_t count, int64_t position) {
  if (count <= 0) return;
  // Unlike ReadAt, this gives no short answer: a range that is not wholly inside the body raises.
  if (position < 0 || position > BodySize() - count) RaiseError("Попытка читать больше, чем есть");
  File().SetPosition(position);
  ReadBody(buffer, count);
}

void TQXBytesBank::WriteBytes(const void* buffer, int64_t count, int64_t position) {
  if (count <= 0) return;
  if (position < 0) RaiseAlgorithmError("WriteBytes < 0");
  // Growing first rounds the file to whole clusters, so a body can end in padding behind the last
  // byte written.
  GrowBody(position + count);
  EnsureWritable();
  File().SetPosition(position);
  WriteBody(buffer, count);
}

// --- TQXMapBank ---

void TQXMapBank::CopyHeaderExtra(TQXStoreBank& source, int) {
  auto* map = dynamic_cast<TQXMapBank*>(&source);
  if (map == nullptr) return;
  SetSaveCount(map->SaveCount());
  SetMapClusterSize(map->MapClusterSize());
  SetMapClustersPerBank(map->MapClustersPerBank());
  SetObjBankCount(map->ObjBankCount());
  SetObjIndexBankCount(map->ObjIndexBankCount());
  SetListIndexBankCount(map->ListIndexBankCount());
}

std::vector<std::pair<int64_t, uint16_t>> TQXMapBank::HeaderFields() const {
  std::vector<std::pair<int64_t, uint16_t>> fields = TQXStoreBank::HeaderFields();
  for (int64_t offset : {kHdrSaveCount, kHdrClusterSize, kHdrClustersPerBank, kHdrObjBankCount,
                         kHdrObjIndexBankCount, kHdrListIndexBankCount})
    fields.emplace_back(offset, kHdrNumberWidth);
  return fields;
}

// Counts the closes that changed the map: 4 becomes 5 after such a close, while closing an
// unchanged map leaves 4.
void TQXMapBank::BeforeClose(bool was_modified) {
  if (!was_modified) return;
  SetSaveCount(SaveCount() + 1);  // flushed by Close with the body
}

void TQXMapBank::TestHeader() {
  TQXStoreBank::TestHeader();
  const int32_t fields[] = {SaveCount(), MapClustersPerBank(), ObjBankCount(), ObjIndexBankCount(),
                            ListIndexBankCount()};
  for (int32_t v : fields)
    if (v < 0) RaiseDamaged("отрицательное число в заголовке карты");
  int32_t cluster = MapClusterSize();
  // The communicator keeps the cluster size in 16 bits, so a larger number could not be used.
  if (cluster < 0 || cluster > 0xFFFF) RaiseDamaged("размер кластера вне 16 бит");
}

// Writing a field opens the file for writing and marks the bank modified. Comparing first leaves
// the bank untouched when the count is already right; the two setters below do the same.
void TQXMapBank::SetObjBankCount(int32_t n) {
  if (ObjBankCount() != n) WriteField(kHdrObjBankCount, n);
}

void TQXMapBank::SetObjIndexBankCount(int32_t n) {
  if (ObjIndexBankCount() != n) WriteField(kHdrObjIndexBankCount, n);
}

void TQXMapBank::SetListIndexBankCount(int32_t n) {
  if (ListIndexBankCount() != n) WriteField(kHdrListIndexBankCount, n);
}

// --- TQXCustomObjBank ---

TRecordPrefix TQXCustomObjBank::ReadRecordPrefixAt(int64_t position, int64_t* body_size) {
  const int64_t body = BodySize();
  if (body_size != nullptr) *body_size = body;
  // Written as a subtraction so that a huge position cannot overflow. A body shorter than a prefix
  // makes the bound negative and refuses every position.
  if (position < 0 || position > body - kRecordPrefixSize) RaiseDamaged("заголовок записи вне данных");
  uint8_t bytes[kRecordPrefixSize];
  ReadExactAt(position, bytes, kRecordPrefixSize);
  TRecordPrefix prefix{GetLE32(bytes), GetLE32(bytes + 4), GetLE32(bytes + 8)};
  return prefix;
}

template <class Room>
TRecordPrefix TQXCustomObjBank::ReadRecordWith(int64_t position, Room&& room) {
  return ReadRecordFrom([this](int64_t at, void* buffer, int64_t count) { return ReadAt(at, buffer, count); },
                        position, std::forward<Room>(room));
}

// The common path of ReadObj, ReadRecord and CheckRecord. The read callback answers how many bytes
// it delivered, and room supplies memory for the blob. Room is called after the size has passed
// its checks, so a damaged size cannot ask for a huge block.
template <class Read, class Room>
TRecordPrefix TQXCustomObjBank::ReadRecordFrom(Read&& read, int64_t position, Room&& room) {
  if (position < 0) RaiseDamaged("заголовок записи вне данных");
  // The prefix and, for a record of usual size, the whole blob in one read; the rest of a larger
  // blob in a second one.
  uint8_t head[kRecordPrefixSize + kRecordReadAhead];
  const int64_t got = read(position, head, sizeof head);
  if (got < kRecordPrefixSize) RaiseDamaged("заголовок записи вне данных");
  const TRecordPrefix prefix{GetLE32(head), GetLE32(head + 4), GetLE32(head + 8)};
  if (prefix.ObjSize > kMaxRecordBlob) RaiseError("Слишком большой объект");
  if (prefix.ObjSize < 4 || prefix.ObjSize > static_cast<uint32_t>(kMaxCellSize)) RaiseDamaged("неверный размер записи");
  if (position + kRecordPrefixSize + int64_t{prefix.ObjSize} > BodySize()) RaiseDamaged("запись выходит за конец данных");
  uint8_t* blob = room(prefix.ObjSize);
  // The first read may have brought part of the next record too, so no more than ObjSize bytes are
  // taken. A record that fitted needs no second read.
  const int64_t ahead = std::min<int64_t>(got - kRecordPrefixSize, prefix.ObjSize);
  std::memcpy(blob, head + kRecordPrefixSize, static_cast<size_t>(ahead));
  if (ahead < prefix.ObjSize &&
      read(position + kRecordPrefixSize + ahead, blob + ahead, prefix.ObjSize - ahead) != prefix.ObjSize - ahead)
    RaiseDamaged("запись выходит за конец данных");
  PObj cell = reinterpret_cast<PObj>(blob);
  // The prefix and the cell must agree on the size before the checksum is taken over it. The
  // structure is tested last, and its error is reported as damage with the bank's path.
  if (static_cast<uint32_t>(CellSize(cell)) != prefix.ObjSize) RaiseDamaged("размер записи не совпадает с объектом");
  if (BufChecksum(blob, prefix.ObjSize) != prefix.CRC) RaiseDamaged("контрольная сумма записи не совпадает");
  try {
    ObjValidate(cell);
  } catch (const EQXException& e) {
    RaiseDamaged(e.Message());
  }
  return prefix;
}

void TQXCustomObjBank::ReadRecord(int64_t position, TRecordPrefix& prefix, std::vector<uint8_t>& blob) {
  prefix = ReadRecordWith(position, [&](uint32_t size) {
    blob.resize(size);
    return blob.data();
  });
}

TRecordPrefix TQXCustomObjBank::ReadPrefix(int64_t cluster) {
  if (cluster == 0) RaiseError("AClaster = 0");
  if (cluster < 0) RaiseDamaged("кластер вне банка");
  const int64_t position = (cluster - 1) * ClusterSize();
  return ReadRecordPrefixAt(position, nullptr);
}

PObj TQXCustomObjBank::ReadObj(int64_t cluster) {
  if (cluster == 0) RaiseError("AClaster = 0");
  if (cluster < 0) RaiseDamaged("кластер вне банка");
  // Owns the block while the checks can still raise; release then hands it to the caller, who
  // frees it.
  TCellHolder holder;
  ReadRecordWith((cluster - 1) * ClusterSize(), [&](uint32_t size) {
    holder.reset(static_cast<PCell>(std::malloc(size)));
    if (holder.get() == nullptr) throw std::bad_alloc();
    return reinterpret_cast<uint8_t*>(holder.get());
  });
  return holder.release();
}

// Checks a record through a window that the caller keeps between calls, so one large read serves
// many neighbouring records. Writes to the bank do not refresh the window, so it suits a pass
// during which the bank does not change.
TRecordPrefix TQXCustomObjBank::CheckRecord(int64_t cluster, std::vector<uint8_t>& scratch, TRecordWindow& window) {
  if (cluster == 0) RaiseError("AClaster = 0");
  if (cluster < 0) RaiseDamaged("кластер вне банка");
  auto read = [&](int64_t position, void* buffer, int64_t count) -> int64_t {
    const bool inside = window.Bank == this && position >= window.At && position + count <= window.At + window.Size;
    if (!inside) {
      // A blob larger than the window is read straight into the caller's buffer, and the window
      // keeps what it had.
      if (count > TRecordWindow::kBytes) return ReadAt(position, buffer, count);
      window.Bytes.resize(static_cast<size_t>(TRecordWindow::kBytes));
      window.Bank = this;
      window.At = position;
      window.Size = std::max<int64_t>(ReadAt(position, window.Bytes.data(), TRecordWindow::kBytes), 0);
    }
    // Fewer than count only where ReadAt too would answer fewer: at the body's end.
    const int64_t got = std::clamp<int64_t>(window.At + window.Size - position, 0, count);
    if (got > 0) std::memcpy(buffer, window.Bytes.data() + (position - window.At), static_cast<size_t>(got));
    return got;
  };
  return ReadRecordFrom(read, (cluster - 1) * ClusterSize(), [&](uint32_t size) {
    scratch.resize(size);
    return scratch.data();
  });
}

void TQXCustomObjBank::WriteObj(const PObj blob, int64_t cluster, uint32_t ido) {
  if (!ObjIsPacked(blob)) RaiseError("not ObjPAcked");
  if (cluster < 1) RaiseError("AClaster = 0");
  const int32_t size = ObjSize(blob);
  const int64_t cluster_size = ClusterSize();
  const int64_t start = (cluster - 1) * cluster_size;
  const int64_t end = start + size + kRecordPrefixSize;
  if (end > kMaxRecordBlob) StoreLog().Write("Запрошен слишком большой размер файла");
  int64_t length = size + kRecordPrefixSize;
  EnsureWritable();
  const int64_t body = BodySize();
  if (end > body) {
    if (start <= body) {
      // Written with the zero padding that rounds the file to whole clusters: the file ends where
      // GrowBody would have put its end, without a separate change of size.
      const int64_t total = (kBankHeaderSize + end + cluster_size - 1) / cluster_size * cluster_size;
      // With clusters of 512 and a header of whole clusters, 600 bytes at start 1024 end at 1624;
      // the length becomes 1024 and the body ends at 2048.
      length = total - kBankHeaderSize - start;
    } else {
      // The record starts behind the end, so the body first grows over the space between, and the
      // record is then written inside it.
      GrowBody(end);
    }
  }
  // The vector starts zeroed, which supplies the padding. Prefix, blob and padding then go out as
  // one write, and one that begins at the body's end joins the gathered appends.
  std::vector<uint8_t> record(static_cast<size_t>(length));
  PutLE32(record.data(), static_cast<uint32_t>(size));
  PutLE32(record.data() + 4, BufChecksum(blob, static_cast<size_t>(size)));
  PutLE32(record.data() + 8, ido);
  std::memcpy(record.data() + kRecordPrefixSize, blob, static_cast<size_t>(size));
  WriteBodyAt(start, record.data(), length);
}

// Changes the prefix and leaves the bytes behind it as they are. The body grows first if the
// prefix would end outside it.
void TQXCustomObjBank::WritePrefix(int64_t cluster, const TRecordPrefix& prefix) {
  if (cluster < 1) RaiseError("AClaster = 0");
  uint8_t bytes[kRecordPrefixSize];
  PutLE32(bytes, prefix.ObjSize);
  PutLE32(bytes + 4, prefix.CRC);
  PutLE32(bytes + 8, prefix.ObjID);
  const int64_t start = (cluster - 1) * ClusterSize();
  GrowBody(start + kRecordPrefixSize);
  WriteBodyAt(start, bytes, kRecordPrefixSize);
}

// --- Compressed copies ---

TQXFileCompress::TQXFileCompress(const std::string& path, int level_index, int64_t offset)
    : file_(path, fmCreate) {
  // The space in front is left for the bank header, which CopyFrom writes later. The compressor is
  // made after the seek because it writes from the stream's position on.
  if (file_.Seek(offset, soBeginning) != offset) RaiseError(kSeekFailedText);
  zip_ = std::make_unique<TZCompressionStream>(file_, level_index);
}

void TQXFileCompress::CompressFile(const std::string& source_path, int64_t offset) {
  TFileStream source(source_path, fmOpenRead | fmShareDenyWrite);
  if (source.Seek(offset, soBeginning) != offset) RaiseError(kSeekFailedText);
  std::vector<uint8_t> buffer(static_cast<size_t>(kCopyBuffer));
  for (;;) {
    int64_t n = source.Read(buffer.data(), kCopyBuffer);
    if (n <= 0) break;
    zip_->WriteBuffer(buffer.data(), n);
  }
}

void TQXFileCompress::Finish() {
  // Writes the end of the compressed stream, without which DecompressTo reports the data as cut
  // off; the flush has to come after it.
  zip_->Finish();
  file_.Flush();
}

TQXFileDecompress::TQXFileDecompress(const std::string& path, int64_t offset)
    : file_(path, fmOpenRead | fmShareDenyWrite) {
  if (file_.Seek(offset, soBeginning) != offset) RaiseError(kSeekFailedText);
  unzip_ = std::make_unique<TZDecompressionStream>(file_);
}

void TQXFileDecompress::DecompressTo(const std::string& dest_path, int64_t offset, int64_t limit) {
  TFlushFileStream dest(dest_path, fmCreate);
  if (dest.Seek(offset, soBeginning) != offset) RaiseError(kSeekFailedText);
  std::vector<uint8_t> buffer(static_cast<size_t>(kCopyBuffer));
  int64_t total = 0;
  for (;;) {
    int64_t n = unzip_->Read(buffer.data(), kCopyBuffer);
    if (n <= 0) break;
    total += n;
    // Tested before the write, so the file does not grow past the limit.
    if (total > limit) RaiseError("Сжатый банк " + file_.FileName() + " поврежден: данные больше банка");
    WriteExact(dest, buffer.data(), n);
  }
  // A read that gives nothing can also mean that the input ran out early; the stream's own end
  // mark tells the two apart.
  if (!unzip_->Ended()) RaiseError("Сжатый банк " + file_.FileName() + " поврежден: данные обрезаны");
  dest.Flush();
}

}  // namespace qx::enterprise
