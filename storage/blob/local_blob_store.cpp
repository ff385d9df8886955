/*
 * Keeps each user's working copies of blobs on disk, one folder per user and blob, holding a data
 * file and "Caption.ini". The store hands out user handles, and these hand out blob handles that
 * work directly on the folder. The data file's name is recorded nowhere: it is found by listing
 * the folder. SetValue stores the checksum of what it wrote, and IsModified later compares the
 * file with it.
 */
#include "storage/blob/local_blob_store.h"

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/format.h"

namespace qx {

namespace {

constexpr std::string_view kCaptionIni = "Caption.ini";

// True for every piece of "Caption.ini", such as "ini" or "Caption", and for an empty name.
// FileName skips these names, so SetFileName has to refuse them too, or a renamed data file would
// no longer be found.
bool IsPartOfCaptionIni(std::string_view name) { return kCaptionIni.find(name) != std::string_view::npos; }

// The temporary that replacing "Caption.ini" leaves behind when it is cut short.
bool IsCaptionTemporary(std::string_view name) { return name.rfind(".Caption.ini.", 0) == 0; }

std::unique_ptr<TQXLocalBlobStoreCustom>& GlobalLocalStore() {
  static std::unique_ptr<TQXLocalBlobStoreCustom> store;
  return store;
}

}  // namespace

void TQXLocalBlobStoreCustom::StartWork() {
  if (started_) RaiseError("Work_Started");
  DoStart();
  // Set after DoStart, so a start that raises leaves the store stopped.
  started_ = true;
}

void TQXLocalBlobStoreCustom::StopWork() {
  if (!started_) RaiseError("not Work_Started");
  DoStop();
  started_ = false;
}

TQXFileLocalBlobStore::TQXFileLocalBlobStore(std::string root) : root_(IncludeTrailingPathDelimiter(root)) {}

std::unique_ptr<TQXLocalBlobUserCustom> TQXFileLocalBlobStore::GetUser(int32_t user) {
  return std::make_unique<TQXFileLocalBlobUser>(*this, user);
}

std::string TQXFileLocalBlobStore::CopyFolder(int32_t user, int32_t blob_id) const {
  // User 5 and blob 12 give "0000000005/0000000012/" under the root; the closing slash lets
  // callers append a file name directly.
  return root_ + Format("%.10d/%.10d/", {user, blob_id});
}

std::unique_ptr<TQXLocalBlobCustom> TQXFileLocalBlobUser::GetLocalBlob(int32_t blob_id) {
  return std::make_unique<TQXFileLocalBlob>(static_cast<TQXFileLocalBlobStore&>(Store), blob_id, User);
}

void TQXFileLocalBlobUser::DeleteLocalBlob(int32_t blob_id) {
  RemoveFileOrDir(ExcludeTrailingPathDelimiter(static_cast<TQXFileLocalBlobStore&>(Store).CopyFolder(User, blob_id)));
}

TQXFileLocalBlob::TQXFileLocalBlob(TQXFileLocalBlobStore& store, int32_t blob_id, int32_t user)
    : TQXLocalBlobCustom(store, blob_id, user),
      folder_(store.CopyFolder(user, blob_id)),
      ini_(folder_ + std::string(kCaptionIni)) {}

std::string TQXFileLocalBlob::FileName() {
  for (const TDirEntry& entry : ListDirectory(folder_)) {
    if (!IsPartOfCaptionIni(entry.name) && !IsCaptionTemporary(entry.name)) return entry.name;
  }
  return "";
}

std::string TQXFileLocalBlob::DataFilePath() {
  const std::string name = FileName();
  // A copy without a data file gets the name "datafile" on its first write; from then on FileName
  // finds it like any other.
  return folder_ + (name.empty() ? "datafile" : name);
}

void TQXFileLocalBlob::SetFileName(const std::string& name) {
  // The name stays inside the copy's folder and never hides the data file or replaces "Caption.ini".
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == ".." || name.empty() ||
      IsPartOfCaptionIni(name) || AnsiSameText(name, kCaptionIni) || IsCaptionTemporary(name)) {
    RaiseErrorFmt("недопустимое имя файла [%s]", name);
  }
  const std::string safe = ReplaceInvalidFileChars(name, '_');
  const std::string current = FileName();
  // The name exists only as the file's own name, so without a data file there is nothing to rename
  // and the call changes nothing.
  if (current.empty() || current == safe) return;
  RenameFile(folder_ + current, folder_ + safe);  // a failed move is ignored
}

bool TQXFileLocalBlob::Exists() { return FileExists(DataFilePath()); }

bool TQXFileLocalBlob::IsReadOnly() { return Exists() && FileIsReadOnly(DataFilePath()); }

void TQXFileLocalBlob::SetReadOnly(bool read_only) { FileSetReadOnly(DataFilePath(), read_only); }

std::unique_ptr<TQXBlobValueCustom> TQXFileLocalBlob::GetValue() {
  auto value = std::make_unique<TQXFileBlobValue>();
  if (Exists()) value->LoadFromFile(DataFilePath());
  return value;
}

void TQXFileLocalBlob::SetValue(const TQXBlobValueCustom& value) {
  // Checked before anything is touched, so a value of another class leaves the file and its
  // read-only mark as they were.
  const auto* file_value = dynamic_cast<const TQXFileBlobValue*>(&value);
  if (file_value == nullptr) RaiseError("not (AValue is TQXFileBlobValue)");
  const std::string path = DataFilePath();
  const bool read_only = IsReadOnly();
  // The mark is lifted just for the write and put back on both ways out, success and exception.
  if (read_only) FileSetReadOnly(path, false);
  try {
    file_value->SaveToFile(path);
  } catch (...) {
    if (read_only) FileSetReadOnly(path, true);
    throw;
  }
  if (read_only) FileSetReadOnly(path, true);
  // Taken from the file as it now is on disk and reached only after a successful save, so a failed
  // one keeps the former checksum.
  ini_.WriteString("main", "crc", Format("%u", {FileChecksum(path)}));
}

bool TQXFileLocalBlob::IsModified() {
  if (!Exists()) return false;
  const std::string stored = ini_.ReadString("main", "crc", "0");
  uint32_t crc = 0;
  // Reads the decimal digits into an unsigned 32-bit number, as checksums can exceed the int32
  // range: "123" runs through 1, 12 and 123. Without a stored checksum the default "0" applies,
  // and the file counts as modified unless its checksum is 0.
  for (char c : stored) {
    if (c < '0' || c > '9') break;
    crc = crc * 10 + static_cast<uint32_t>(c - '0');
  }
  return FileChecksum(DataFilePath()) != crc;
}

// Assigning frees the store held before, so pointers got earlier from LocalBlobStore must not be
// used afterwards.
void SetLocalBlobStore(std::unique_ptr<TQXLocalBlobStoreCustom> store) { GlobalLocalStore() = std::move(store); }

TQXLocalBlobStoreCustom* LocalBlobStore() { return GlobalLocalStore().get(); }

}  // namespace qx
