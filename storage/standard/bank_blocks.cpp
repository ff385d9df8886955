/*
 * Keeps the numbered bank files of a folder as one set and lays byte streams, map counters and
 * object records over it. Reload is the centre: it lists the files, opens and tests the banks,
 * works out clean_ and version_, and calls the hooks through which the kinds join in. Reload also
 * destroys the former bank objects, so a reference from Bank, LastBank or FindBank must not be
 * kept across it. Byte blocks go through Seek, which sets current_ for Read and Write; object
 * blocks address a bank index and a cluster. What is written becomes clean on disk when the banks
 * are closed with a version.
 */
#include "storage/standard/bank_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace qx::enterprise {

namespace {

// Changes the 26 Latin capitals and leaves other bytes alone, so the comparison of extensions does
// not depend on the locale.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// --- TQXSBlock ---

TQXSBlock::TQXSBlock(std::string folder, TQxsCommunicator* communicator)
    : folder_(NormalizePath(folder)), communicator_(communicator) {}

TQXSBlock::~TQXSBlock() = default;

// Kept apart from the constructor because Reload calls MakeBank, FilePrefix and FileExt, which are
// pure virtual here and reach the kind's versions once the whole object is built.
void TQXSBlock::Load() {
  Reload();
  RepairIfUnclean();
}

std::string TQXSBlock::BankFileName(int64_t number, const std::string& ext) {
  // Names must keep exactly five digits because BankNumber reads five characters back: 3 gives
  // "00003", while 100000 would print six digits and be read as 10000.
  if (number > 99999 || number < 0) return "!!!!!." + ext;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(number));
  return std::string(digits) + "." + ext;
}

bool TQXSBlock::BelongsTo(const std::string& file_name, const std::string& prefix, const std::string& ext) {
  std::string file_ext = ExtractFileExt(file_name);
  if (!file_ext.empty()) file_ext.erase(0, 1);
  if (LowerAscii(file_ext) == LowerAscii(ext)) return true;
  return !prefix.empty() && file_name.find(prefix) != std::string::npos;
}

// With the prefix "Objs_", "Objs_00003.qxa" is cut after the prefix and "00003.qxa" at its start;
// both give 3. A name too short for five characters passes on what it has, down to an empty text,
// which does not convert.
int32_t TQXSBlock::BankNumber(const std::string& file_name, const std::string& prefix) {
  size_t at = prefix.empty() ? std::string::npos : file_name.find(prefix);
  std::string digits = at == std::string::npos ? file_name.substr(0, 5) : file_name.substr(at + prefix.size(), 5);
  return StrToInt(digits);
}

std::vector<std::string> TQXSBlock::ListBankFiles(const std::string& folder, const std::string& prefix,
                                                  const std::string& ext) {
  std::vector<std::string> paths;
  // This order becomes the order of the banks: Reload gives them the indexes 1, 2, ... and looks
  // for gaps between neighbours.
  for (const TDirEntry& entry : ListDirectory(folder))
    if (!entry.is_dir && BelongsTo(entry.name, prefix, ext)) paths.push_back(PathCombine(folder, entry.name));
  return paths;
}

std::string TQXSBlock::FirstGUIDInFolder(const std::string& folder, const std::string& prefix,
                                         const std::string& ext) {
  for (const std::string& path : ListBankFiles(folder, prefix, ext)) {
    // An EQXException moves the search on to the next file; an exception of another class ends it
    // and reaches the caller.
    try {
      std::string guid = TQXStoreBank::ReadFileGUID(path);
      if (!guid.empty()) return guid;
    } catch (const EQXException&) {
      // a damaged bank tells nothing about the store
    }
  }
  return std::string();
}

void TQXSBlock::SetAside(const std::string& path, const std::string& what) {
  // Nothing of a damaged bank is lost: it leaves the block's names, unchanged, where a person finds
  // it; only when it cannot be moved does it go.
  const std::string aside = MoveFileAside(path);
  if (!aside.empty()) {
    StoreLog().Write(what + " в " + aside + ": " + path);
    // The communicator outlives this block object, so its list still tells of the file after a
    // later Reload has come out clean.
    communicator_->SetAsideFiles.push_back(aside);
    return;
  }
  RemoveFileOrDir(path);
  StoreLog().Write(what + " не удалось, файл удаляется: " + path);
}

void TQXSBlock::Reload() {
  BeforeReload();
  clean_ = true;
  // Destroying a bank drops its file without writing a version. A bank still open for writing
  // therefore keeps -1 on disk and makes this load unclean; close the banks first when their
  // contents are to count.
  banks_.clear();
  try {
    const std::vector<std::string> files = ListBankFiles(folder_, FilePrefix(), FileExt());
    bool gap = false;
    // The files 1, 2, 4 have a gap, because 4 is not 2 + 1; a number held twice counts as one too.
    // A name without a number raises here, before a bank is opened, and ends the load.
    for (size_t k = 1; k < files.size(); ++k)
      if (BankNumber(ExtractFileName(files[k]), FilePrefix()) !=
          BankNumber(ExtractFileName(files[k - 1]), FilePrefix()) + 1)
        gap = true;
    for (const std::string& path : files) {
      std::unique_ptr<TQXStoreBank> bank;
      try {
        // Making the object touches no file; StoreGUID is the call that opens it and so finds an
        // unreadable one. A GUID of another store is logged by CheckGUID without raising, and the
        // bank stays in the set.
        bank = MakeGatedBank(path);
        communicator_->CheckGUID(bank->StoreGUID());
        BankOpened(*bank);
      } catch (const std::exception&) {
        if (!communicator_->DeleteDamaged) throw;
        // The bank object holds the file open, so it goes before the file is moved.
        bank.reset();
        SetAside(path, "Внимание! Файл завален, отложен");
        clean_ = false;  // the set lost a bank
        continue;
      }
      try {
        bank->TestHeader();
      } catch (const std::exception&) {
        if (!communicator_->DeleteDamaged) throw;
        bank.reset();
        SetAside(path, "Внимание! Файл не прошел тест, отложен");
        clean_ = false;
        continue;
      }
      banks_.push_back(std::move(bank));
    }
    version_ = 0;
    for (auto& bank : banks_) {
      // This pass runs outside the inner handlers: an error in CheckOnLoad sets no file aside, but
      // ends the load with the banks still listed.
      bank->CheckOnLoad();
      const int32_t v = bank->Version();
      // Versions 5 and 7 give 7; 5, 7 and -1 give 0xFFFFFFFF, since -1 is the largest unsigned
      // value.
      version_ = std::max(version_, static_cast<uint32_t>(v));
      if (v == -1) clean_ = false;
      communicator_->CheckGUID(bank->StoreGUID());
    }
    if (gap) clean_ = false;
    // Comes last because the byte blocks add up the bodies of the finished list here. It also runs
    // for a set found unclean, but not after an error.
    AfterLoad();
  } catch (const std::exception&) {
    // The error stops here so that Load can go on to RepairIfUnclean; callers learn of it through
    // Clean().
    clean_ = false;
  }
}

// One repair and one more load, with no loop. The second Reload judges the files afresh: when bank
// 3 of 3 was set aside in the first load, the second finds 1 and 2 without a gap and can be clean.
void TQXSBlock::RepairIfUnclean() {
  if (clean_) return;
  Repair();
  Reload();
}

// The index is the place in the list, not the number in the name: with the files 1, 2 and 4,
// Bank(3) is "00004".
TQXStoreBank& TQXSBlock::Bank(int i) {
  if (i < 1 || i > BankCount())
    RaiseError(Format("Банк %d отсутствует в блоке %s", i, folder_));
  return *banks_[static_cast<size_t>(i - 1)];
}

// Counts on from the last file's number, not from the number of banks, so 1, 2, 4 is followed by 5
// and no existing name is taken again.
TQXStoreBank& TQXSBlock::NewBank() {
  int64_t number = banks_.empty() ? 1 : int64_t{BankNumber(banks_.back()->FileName(), FilePrefix())} + 1;
  return AddBankFile(BankFileName(number, FileExt()));
}

// A new file stays open and dirty until the bank is closed. If creating it fails, the list is
// unchanged. The answered reference survives later additions, because the list holds pointers, but
// not a Reload.
TQXStoreBank& TQXSBlock::AddBankFile(const std::string& file_name) {
  std::unique_ptr<TQXStoreBank> bank = MakeGatedBank(PathCombine(folder_, file_name));
  bank->CreateIfMissing();
  banks_.push_back(std::move(bank));
  TQXStoreBank& added = *banks_.back();
  BankAdded(added);
  return added;
}

// Compares the bare name exactly, case included. This is how a bank is paired with its copy in
// another block, so both blocks must use the same naming.
TQXStoreBank* TQXSBlock::FindBank(const std::string& file_name) {
  for (auto& bank : banks_)
    if (bank->FileName() == file_name) return bank.get();
  return nullptr;
}

// The bank asks its gate when it opens for writing, so the gate has to be in place before the bank
// is handed out.
std::unique_ptr<TQXStoreBank> TQXSBlock::MakeGatedBank(const std::string& path) {
  std::unique_ptr<TQXStoreBank> bank = MakeBank(path);
  bank->SetWriteGate(write_gate_);
  return bank;
}

void TQXSBlock::SetWriteGate(TBankWriteGate* gate) {
  write_gate_ = gate;
  for (auto& bank : banks_) bank->SetWriteGate(gate);
}

// The version goes to the banks that were modified; one that was just read keeps its own. An error
// from a bank ends the pass, and later banks open for writing keep -1 on disk.
void TQXSBlock::CloseBanks(int32_t version) {
  for (auto& bank : banks_) bank->Close(version);
}

bool TQXSBlock::DeleteFiles() {
  bool all = true;
  bool any = false;
  // Works from the folder and not from banks_, so files that Reload could not load go as well. The
  // bank objects stay, which is why ClearBlock reloads afterwards.
  for (const std::string& path : ListBankFiles(folder_, FilePrefix(), FileExt())) {
    any = true;
    if (!DeleteFile(path)) all = false;
  }
  if (any && DirectoryExists(folder_)) SyncDirectory(folder_);
  return all;
}

void TQXSBlock::ClearBlock() {
  // Closing first releases the files and leaves nothing gathered that a bank could still write
  // once its file is deleted.
  CloseBanks(0);
  DeleteFiles();
  Reload();
}

std::string TQXSBlock::BlockGUID() {
  if (banks_.empty()) return communicator_->CheckGUID(std::string());
  return banks_.front()->StoreGUID();
}

// A bank that was not modified keeps its old version at Close. Touching the last one lets the
// block carry a new version even when no data changed.
void TQXSBlock::TouchLast() {
  if (!banks_.empty()) banks_.back()->Touch();
}

bool TQXSBlock::AnyModified() {
  for (auto& bank : banks_)
    if (bank->Modified()) return true;
  return false;
}

void TQXSBlock::SyncTo(int copy_kind, TQXSBlock& target, int flags) {
  if (flags & kSyncClearTarget) target.ClearBlock();
  if (flags & kSyncDropDirty) {
    bool any = false;
    for (int i = 1; i <= target.BankCount(); ++i) {
      if (target.Bank(i).Version() == -1) {
        target.Bank(i).DeleteBankFile();
        any = true;
      }
    }
    // Deleting a bank file leaves its object in the list, which keeps the indexes steady in the
    // loop. The reload removes those objects before a later step asks one for its generation and
    // finds no file.
    if (any) target.Reload();
  }
  if (flags & kSyncDropMissing) {
    bool any = false;
    for (int i = 1; i <= target.BankCount(); ++i) {
      TQXStoreBank& bank = target.Bank(i);
      if (FindBank(bank.FileName()) == nullptr) {
        bank.DeleteBankFile();
        StoreLog().Write("Удаляется отсутствующий целевой банк: " + bank.Path());
        any = true;
      }
    }
    if (any) target.Reload();
  }
  for (int i = 1; i <= BankCount(); ++i) target.SyncBank(copy_kind, Bank(i), (flags & kSyncChangedOnly) != 0);
}

void TQXSBlock::SyncBank(int copy_kind, TQXStoreBank& source, bool only_changed) {
  if (TQXStoreBank* existing = FindBank(source.FileName())) {
    // An existing copy of generation 7 is kept for a source of 7 and replaced for a source of 8.
    if (only_changed && existing->Generation() >= source.Generation()) return;
    existing->DeleteBankFile();
  }
  TQXStoreBank& copy = AddBankFile(source.FileName());
  copy.CopyFrom(source, copy_kind);
  // The new object was appended at the end, beside the old one of the same name; reloading leaves
  // one object per file, in name order.
  Reload();
}

bool TQXSBlock::CompressChangedInto(TQXSBlock& archive, int level_index) {
  bool changed = false;
  for (int i = 1; i <= archive.BankCount(); ++i) {
    TQXStoreBank& bank = archive.Bank(i);
    const bool missing = FindBank(bank.FileName()) == nullptr;
    if (bank.Version() != -1 && !missing) continue;
    bank.Close(0);
    if (!DeleteFile(bank.Path())) RaiseError("not DeleteFile(FileName)");
    StoreLog().Write((missing ? "Удаляется отсутствующий целевой банк: " : "Удален файл: ") + bank.Path());
    changed = true;
  }
  for (int i = 1; i <= BankCount(); ++i) {
    TQXStoreBank& source = Bank(i);
    TQXStoreBank* archived = archive.FindBank(source.FileName());
    // The loop above deletes files but keeps their objects, so the file must be looked for before
    // Version, which raises without one. Generations must be equal here: an archived copy with a
    // higher one is also compressed again.
    if (archived != nullptr && FileExists(archived->Path()) && archived->Version() != -1 &&
        archived->Generation() == source.Generation())
      continue;
    std::unique_ptr<TQXStoreBank> made;
    if (archived == nullptr || !FileExists(archived->Path())) {
      made = archive.MakeGatedBank(PathCombine(archive.Folder(), source.FileName()));
      archived = made.get();
    }
    archived->PutCompressedCopy(source, level_index);
    changed = true;
  }
  if (changed) archive.Reload();
  return changed;
}

// --- TQxsBytesBlock ---

TQXBytesBank& TQxsBytesBlock::BytesBank(int i) {
  auto* bank = dynamic_cast<TQXBytesBank*>(&Bank(i));
  if (bank == nullptr) RaiseAlgorithmError("BytesBank");
  return *bank;
}

void TQxsBytesBlock::Recount() {
  total_ = 0;
  for (auto& bank : banks_) total_ += bank->BodySize();
}

void TQxsBytesBlock::AfterLoad() { Recount(); }

bool TQxsBytesBlock::Seek(bool extend, bool must_exist, int64_t position) {
  if (position < 0) RaiseError("Невозможно осуществить позиционирование в файле");
  // An empty block gets its first bank whatever extend says, so a Read of an empty block creates a
  // file too.
  if (IsEmpty()) NewBank();
  int64_t rest = position;
  for (int i = 1; i <= BankCount(); ++i) {
    const int64_t body = Bank(i).BodySize();
    // With bodies of 100 and 100, position 150 leaves 50 in bank 2, and 100 leaves 0 at the start
    // of bank 2. The test for 0 lets position 0 stand in bank 1 even when its body is empty.
    if (rest != 0 && rest >= body) {
      rest -= body;
      continue;
    }
    Bank(i).SeekCluster(1, rest);
    current_ = i;
    return true;
  }
  if (!extend) {
    if (must_exist) RaiseError("Невозможно осуществить позиционирование в файле");
    return false;
  }
  TQXStoreBank* last = LastBank();
  if (rest == 0 && last->BodySize() < last->Capacity()) {
    // The stream ends exactly at the end of a bank with room: it goes on there.
    last->SeekCluster(1, last->BodySize());
    current_ = BankCount();
    return true;
  }
  // A rest of two and a half capacities makes two full banks and a half-full one. A rest of 0
  // behind a full bank still needs one new, empty bank, hence the test at the end.
  do {
    TQXStoreBank& bank = NewBank();
    const int64_t size = std::min(rest, bank.Capacity());
    if (size > 0) bank.SetBodySize(size);
    rest -= size;
  } while (rest > 0);
  LastBank()->SeekCluster(1, LastBank()->BodySize());
  current_ = BankCount();
  return true;
}

void TQxsBytesBlock::Read(void* buffer, int64_t count, int64_t position) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (!Seek(false, false, position + done)) break;
    TQXBytesBank& bank = BytesBank(current_);
    const int64_t at = bank.BodyPosition();
    const int64_t n = std::min(bank.BodySize() - at, count - done);
    if (n <= 0) break;
    bank.ReadBytes(out + done, n, at);
    done += n;
  }
  // For a stream of 100 bytes, reading 30 from position 90 gives 10 bytes and then 20 zeros.
  if (done < count) std::memset(out + done, 0, static_cast<size_t>(count - done));
}

int64_t TQxsBytesBlock::Write(const void* buffer, int64_t count, int64_t position) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    Seek(true, true, position);
    TQXBytesBank& bank = BytesBank(current_);
    const int64_t at = bank.BodyPosition();
    // With a capacity of 1000, writing 30 bytes at 990 of the last bank puts 10 there, and the
    // next round's Seek makes a bank for the other 20.
    const int64_t n = std::min(bank.Capacity() - at, count);
    // Reached when the position lies in a body that is larger than the capacity; without the error
    // the loop would make no progress.
    if (n <= 0) RaiseError("Банк " + bank.Path() + " поврежден: данные больше банка");
    bank.WriteBytes(in, n, at);  // durable at the bank's close, which alone makes it clean
    position += n;
    in += n;
    count -= n;
  }
  Recount();
  return position;
}

// --- Kinds ---

std::unique_ptr<TQXStoreBank> TQxsDatBlock::MakeBank(const std::string& path) {
  return std::make_unique<TQXDATBank>(path, Communicator());
}

std::unique_ptr<TQXStoreBank> TQxsMapBlock::MakeBank(const std::string& path) {
  return std::make_unique<TQXMapBank>(path, Communicator());
}

TQXMapBank* TQxsMapBlock::MapBank(TQXStoreBank* bank) {
  if (bank == nullptr) return nullptr;
  auto* map = dynamic_cast<TQXMapBank*>(bank);
  if (map == nullptr) RaiseAlgorithmError("MapBank");
  return map;
}

// AddBankFile calls this and Reload does not, so a loaded map goes on reporting the geometry
// stored in it.
void TQxsMapBlock::BankAdded(TQXStoreBank& bank) {
  TQXMapBank* map = MapBank(&bank);
  map->SetMapClusterSize(Communicator()->ClusterSize);
  map->SetMapClustersPerBank(static_cast<int32_t>(Communicator()->ClustersPerBank));
}

// The setters below make bank 1 through this; the getters answer 0 for an empty block and create
// no file.
void TQxsMapBlock::EnsureBank() {
  if (IsEmpty()) NewBank();
}

int32_t TQxsMapBlock::ObjBankCount() { return IsEmpty() ? 0 : MapBank(&Bank(1))->ObjBankCount(); }
int32_t TQxsMapBlock::ObjIndexBankCount() { return IsEmpty() ? 0 : MapBank(&Bank(1))->ObjIndexBankCount(); }
int32_t TQxsMapBlock::ListIndexBankCount() { return IsEmpty() ? 0 : MapBank(&Bank(1))->ListIndexBankCount(); }

void TQxsMapBlock::SetObjBankCount(int32_t n) {
  EnsureBank();
  MapBank(&Bank(1))->SetObjBankCount(n);
}

void TQxsMapBlock::SetObjIndexBankCount(int32_t n) {
  EnsureBank();
  MapBank(&Bank(1))->SetObjIndexBankCount(n);
}

void TQxsMapBlock::SetListIndexBankCount(int32_t n) {
  EnsureBank();
  MapBank(&Bank(1))->SetListIndexBankCount(n);
}

int32_t TQxsMapBlock::SaveCount() { return IsEmpty() ? 0 : MapBank(LastBank())->SaveCount(); }
int32_t TQxsMapBlock::MapClusterSize() { return IsEmpty() ? 0 : MapBank(LastBank())->MapClusterSize(); }
int32_t TQxsMapBlock::MapClustersPerBank() { return IsEmpty() ? 0 : MapBank(LastBank())->MapClustersPerBank(); }

std::unique_ptr<TQXStoreBank> TQxsObjectsBlock::MakeBank(const std::string& path) {
  return std::make_unique<TQXObjBank>(path, Communicator());
}

TQXObjBank& TQxsObjectsBlock::ObjBank(int i) {
  auto* bank = dynamic_cast<TQXObjBank*>(&Bank(i));
  if (bank == nullptr) RaiseAlgorithmError("ObjBank");
  return *bank;
}

// With 100 data clusters per bank, global cluster 101 is cluster 1 of bank 2. Global 0 gives bank
// 0, which Bank refuses. The bank number is used as a list index, so the numbering must have no
// gap.
PObj TQxsObjectsBlock::ReadObj(uint32_t global) {
  return ReadObjAt(static_cast<int>(Communicator()->BankOfCluster(global)), Communicator()->ClusterInBank(global));
}

PObj TQxsObjectsBlock::ReadObjAt(int bank, int64_t cluster) { return ObjBank(bank).ReadObj(cluster); }

void TQxsObjectsBlock::WriteObjAt(int bank, int64_t cluster, uint32_t ido, const PObj blob) {
  TQXObjBank& target = ObjBank(bank);
  target.WriteObj(blob, cluster, ido);
  // A write inside bytes already on the file gathers nothing and leaves the gathering bank as it
  // is; the switch comes when another bank holds appends.
  if (bank != gathering_bank_ && target.HasPending()) {
    // The remembered index outlives a Reload that may have shortened the list, so it is checked; 0
    // means that no bank has gathered yet.
    if (gathering_bank_ >= 1 && gathering_bank_ <= BankCount()) Bank(gathering_bank_).WritePending();
    gathering_bank_ = bank;
  }
  ++object_writes_;
  if (object_writes_ % 1000 == 0) StoreLog().WriteFmt("итераций записи=%d", object_writes_);
}

bool TQxsObjectsBlock::ReadPrefixAt(int bank, int64_t cluster, TRecordPrefix& prefix) {
  TQXObjBank& b = ObjBank(bank);
  if (!b.HasCluster(cluster)) return false;
  prefix = b.ReadPrefix(cluster);
  return true;
}

bool TQxsObjectsBlock::ReadPrefix(uint32_t global, bool must_exist, TRecordPrefix& prefix) {
  const uint32_t bank = Communicator()->BankOfCluster(global);
  // The index is tested first because Bank raises outside the list, while a missing prefix must be
  // able to answer false; global cluster 0 ends here as bank 0.
  bool found = bank >= 1 && bank <= static_cast<uint32_t>(BankCount()) &&
               ReadPrefixAt(static_cast<int>(bank), Communicator()->ClusterInBank(global), prefix);
  if (!found && must_exist) RaiseError("Заголовок объекта не прочитан");
  return found;
}

int64_t TQxsObjectsBlock::UsedClusters(int bank) { return ObjBank(bank).UsedClusters(); }

void TQxsObjectsBlock::WritePrefixAt(int bank, int64_t cluster, const TRecordPrefix& prefix) {
  ObjBank(bank).WritePrefix(cluster, prefix);
  ++hole_writes_;
}

}  // namespace qx::enterprise
