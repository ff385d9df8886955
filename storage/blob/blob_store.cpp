/*
 * Stores blobs as numbered versions in a folder tree and guards their editing with check-out
 * marks. The custom classes hold the rules for check-out, check-in, cancelling and adding
 * versions, and reach storage through virtual calls; the file classes answer those calls with
 * folders, version files and one Caption.ini per blob. A write runs from the store to a blob
 * handle, which picks the next number, then to a version handle, which writes the record and then
 * the content. Handles keep only numbers, a store reference and an opened ini, so the store must
 * outlive them. StartWork has to run before the check-out list exists; without it, only the marks
 * in the blobs are kept.
 */
#include "storage/blob/blob_store.h"

#include <algorithm>
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "platform/ansi_text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "storage/blob/checkout_list.h"

namespace qx {

namespace {

constexpr char kCaptionIni[] = "Caption.ini";
constexpr char kMain[] = "main";
constexpr char kNameKey[] = "name";
constexpr char kCheckOutUserKey[] = "checkout_user";
constexpr char kCheckOutTimeKey[] = "checkout_time";

TDateTime NowIfZero(TDateTime time) { return time == 0 ? NowDateTime() : time; }

// A version file name: 3 to 6 digits.
bool IsVersionName(std::string_view name, int32_t& number) {
  // Six digits at most keeps the value at 999999 or below, so the sum cannot overflow int32_t.
  if (name.size() < 3 || name.size() > 6) return false;
  int32_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Written only on success: a refused name leaves the caller's number as it was.
  number = value;
  return true;
}

// Raises for a value of another class, because only TQXFileBlobValue can be written to a version
// file. The reference is valid as long as the argument is.
const TQXFileBlobValue& FileValueOf(const TQXBlobValueCustom& value) {
  const auto* file_value = dynamic_cast<const TQXFileBlobValue*>(&value);
  if (file_value == nullptr) RaiseError("not (AValue is TQXFileBlobValue)");
  return *file_value;
}

// A function-local static is built on first use, so the store can be set from any initialisation
// code, whatever the order of the translation units. It holds null until SetBlobStore runs.
std::unique_ptr<TQXBlobStoreCustom>& GlobalStore() {
  static std::unique_ptr<TQXBlobStoreCustom> store;
  return store;
}

// The hidden file that WriteFileAtomic writes beside one of the store's files: "." + the name + "."
// + six characters.
bool IsLeftOfAtomicWrite(std::string_view name) {
  // Nine characters is the shortest match: the leading dot, one character of name, the second dot
  // and six more. The length test also keeps the index size - 7 in range.
  if (name.size() < 9 || name.front() != '.' || name[name.size() - 7] != '.') return false;
  // Drops the leading dot and the last seven characters. For ".001.a1b2c3", 11 characters long,
  // this takes 3 characters from position 1 and gives "001", which IsVersionName accepts.
  const std::string_view target = name.substr(1, name.size() - 8);
  int32_t number = 0;
  return target == kCaptionIni || target == "checkedout.txt" || target == "checkedout.txt2" ||
         IsVersionName(target, number);
}

}  // namespace

// The precision is a minimum width: 7 gives "007" and 1234 gives "1234". Both the file name and
// the ini section of a version are built from this text, so a change here loses sight of stored
// versions.
std::string VersionText(int32_t number) { return Format("%.3d", {number}); }

// --- TQXFileBlobValue ---

bool TQXFileBlobValue::Equals(const TQXBlobValueCustom& value) const {
  const auto* other = dynamic_cast<const TQXFileBlobValue*>(&value);
  if (other == nullptr) return false;
  return Bytes() == other->Bytes();
}

// Copies the whole content whatever the stream's position. The const_cast serves reading alone;
// nothing in the stream is changed.
std::string TQXFileBlobValue::Bytes() const {
  auto& content = const_cast<TMemoryStream&>(Content);
  return std::string(static_cast<const char*>(content.Memory()), static_cast<size_t>(content.Size()));
}

TCellHolder TQXFileBlobValue::AsCell() const {
  const std::string bytes = Bytes();
  return TCellHolder(CellCreate(ctNone, bytes.data(), static_cast<int32_t>(bytes.size())));
}

void TQXFileBlobValue::FromCell(const PCell cell) {
  Content.Clear();
  if (cell == nullptr) return;
  const int32_t size = CellDataSize(cell);
  if (size > 0) Content.WriteBuffer(CellData(cell), size);
  // Back to the start, so that whoever reads Content next gets the bytes just written and not the
  // end of the stream.
  Content.SetPosition(0);
}

void TQXFileBlobValue::LoadFromFile(const std::string& file_name) { Content.LoadFromFile(file_name); }

void TQXFileBlobValue::SaveToFile(const std::string& file_name) const {
  // The folder has to exist first, because the atomic write puts its hidden file beside the
  // target.
  if (!ForceDirectories(ExtractFilePath(file_name))) RaiseError("not ForceDirectories(Dir)");
  // Replaced whole and synced: a version that returned survives a power loss, and a cut while it is
  // written leaves the old content, never a part of the new one.
  auto& content = const_cast<TMemoryStream&>(Content);
  WriteFileAtomic(file_name, std::string_view(static_cast<const char*>(content.Memory()), static_cast<size_t>(content.Size())));
}

void TQXFileBlobValue::SetText(std::string_view text) {
  Content.Clear();
  if (!text.empty()) Content.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  Content.SetPosition(0);
}

// --- TQXBlobVersionCustom ---

void TQXBlobVersionCustom::SetRecord(int32_t user, TDateTime time) {
  SetUser(user);
  SetTime(time);
}

// --- TQXBlobCustom ---

std::unique_ptr<TQXBlobVersionCustom> TQXBlobCustom::NewVersion() { return VersionByNumber(LastVersionNumber() + 1); }

// Counts the versions that exist, not the highest number: with versions 1, 2 and 4 the answer is
// 3.
int32_t TQXBlobCustom::VersionCount() {
  int32_t count = 0;
  for (int32_t number = 0; NextVersion(number);) ++count;
  return count;
}

void TQXBlobCustom::CheckOut(int32_t user, TDateTime time) {
  if (IsCheckedOut()) RaiseErrorFmt("ресурс [%s] уже забран", Caption());
  // The mark is written before the list entry. The list is rebuilt from the marks on loading, so
  // an interruption between the two steps is made good at the next start; the reverse order would
  // list a blob that is not reserved.
  SetCheckOut(user, NowIfZero(time));
  // The list is null while the store is not started; the mark alone then carries the check-out.
  if (auto* list = Store.CheckOutList()) list->Add(ID, user);
}

void TQXBlobCustom::CheckActingUser(int32_t acting_user, bool administrator) {
  if (!administrator && acting_user != CheckOutUser()) {
    RaiseErrorFmt("ресурс [%s] забран другим пользователем", Caption());
  }
}

// Ends a check-out and stores the edited content under acting_user. Content equal to the last
// version's adds no version, but the blob is released all the same.
void TQXBlobCustom::CheckIn(const TQXBlobValueCustom& value, int32_t acting_user, TDateTime time, bool administrator) {
  if (!IsCheckedOut()) RaiseErrorFmt("невозможно выполнить check in для свободного ресурса [%s]", Caption());
  CheckActingUser(acting_user, administrator);
  const TDateTime when = NowIfZero(time);
  // Must come before AddVersionIfChanged, which raises for a blob that is still checked out.
  SetCheckOut(0, 0);
  AddVersionIfChanged(value, acting_user, when);
  if (auto* list = Store.CheckOutList()) list->Remove(ID);
}

// Releases the blob without touching its versions. The order is that of CheckOut: first the mark,
// then the list.
void TQXBlobCustom::CheckCancel(int32_t acting_user, bool administrator) {
  if (!IsCheckedOut()) RaiseErrorFmt("невозможно выполнить Check Cancel для свободного ресурса [%s]", Caption());
  CheckActingUser(acting_user, administrator);
  SetCheckOut(0, 0);
  if (auto* list = Store.CheckOutList()) list->Remove(ID);
}

// Adds without comparing content or looking at the check-out mark; AddVersionIfChanged does both.
// The time is stored as given, so a caller that wants 0 to mean now has to convert it first, as
// AddBlob does.
int32_t TQXBlobCustom::AddVersion(const TQXBlobValueCustom& value, int32_t user, TDateTime time) {
  std::unique_ptr<TQXBlobVersionCustom> version = NewVersion();
  // A version exists once its content does: the record goes first, so that no version is ever seen
  // without its author and time. A record whose content never came is taken over by the next version
  // of that number.
  version->SetRecord(user, time);
  version->SetValue(value);
  return version->Number;
}

// Compares with the last version only: storing A, B and A again gives three versions, while A and
// A give one. The answer 0 cannot be mistaken for a version, since new numbers start at 1.
int32_t TQXBlobCustom::AddVersionIfChanged(const TQXBlobValueCustom& value, int32_t user, TDateTime time) {
  if (IsCheckedOut()) RaiseErrorFmt("невозможно добавить состояние для занятого ресурса [%s]", Caption());
  std::unique_ptr<TQXBlobVersionCustom> last = LastVersion();
  if (last) {
    std::unique_ptr<TQXBlobValueCustom> last_value = last->GetValue();
    if (last_value && last_value->Equals(value)) return 0;
  }
  return AddVersion(value, user, NowIfZero(time));
}

// Brings an older state back as a new version: copying 2 when the last is 5 adds 6. Copying the
// last version itself finds equal content and answers 0.
int32_t TQXBlobCustom::CopyVersion(int32_t number, int32_t user, TDateTime time) {
  std::unique_ptr<TQXBlobValueCustom> value = VersionByNumber(number)->GetValue();
  return AddVersionIfChanged(*value, user, time);
}

int32_t TQXBlobCustom::LastVersionNumber() {
  int32_t number = 0;
  // NextVersion leaves number alone when it answers false, so after the loop it still holds the
  // last one found, or 0 for a blob without versions.
  while (NextVersion(number)) {
  }
  return number;
}

std::unique_ptr<TQXBlobVersionCustom> TQXBlobCustom::LastVersion() {
  const int32_t number = LastVersionNumber();
  return number == 0 ? nullptr : VersionByNumber(number);
}

// The index counts existing versions from 1 and differs from the number once there are gaps: with
// versions 1, 2 and 4, index 3 steps 0, 1, 2, 4 and answers version 4.
std::unique_ptr<TQXBlobVersionCustom> TQXBlobCustom::VersionByIndex(int32_t index) {
  int32_t number = 0;
  for (int32_t i = 0; i < index; ++i) {
    if (!NextVersion(number)) return nullptr;
  }
  return VersionByNumber(number);
}

// --- TQXBlobStoreCustom ---

TQXBlobStoreCustom::~TQXBlobStoreCustom() = default;

// The order matters: DoStart clears leftovers before the list is loaded, and InitCheckOutList
// gives the list its file name before Start needs it. The started flag is set last, so a step that
// raises leaves the store not started.
void TQXBlobStoreCustom::StartWork() {
  if (started_) RaiseError("Work_Started");
  check_out_list_ = NewCheckOutList();
  DoStart();
  InitCheckOutList(*check_out_list_);
  check_out_list_->Start();
  started_ = true;
}

void TQXBlobStoreCustom::StopWork() {
  if (!started_) RaiseError("not Work_Started");
  // DoStop runs while the check-out list still exists; afterwards CheckedOutAll and CheckedOutBy
  // answer empty lists.
  DoStop();
  check_out_list_.reset();
  started_ = false;
}

// Uses AddVersion rather than AddVersionIfChanged, as a new blob has nothing to compare with; even
// empty content becomes version 1.
int32_t TQXBlobStoreCustom::AddBlob(const TQXBlobValueCustom& value, int32_t user, TDateTime time) {
  const int32_t id = NewBlobID();
  GetBlob(id)->AddVersion(value, user, NowIfZero(time));
  return id;
}

std::unique_ptr<TQXBlobVersionCustom> TQXBlobStoreCustom::GetVersion(int32_t blob_id, int32_t index) {
  // The blob handle dies at the end of this statement. The version survives it because it refers
  // to the store and the blob's number, not to the blob object.
  return GetBlob(blob_id)->VersionByIndex(index);
}

std::string TQXBlobStoreCustom::GetCaption(int32_t blob_id) { return GetBlob(blob_id)->Caption(); }

std::vector<int32_t> TQXBlobStoreCustom::CheckedOutAll() {
  return check_out_list_ ? check_out_list_->ListAll() : std::vector<int32_t>{};
}

std::vector<int32_t> TQXBlobStoreCustom::CheckedOutBy(int32_t user) {
  return check_out_list_ ? check_out_list_->ListByUser(user) : std::vector<int32_t>{};
}

std::vector<int32_t> TQXBlobStoreCustom::AllBlobIDs() {
  std::vector<int32_t> ids;
  for (int32_t id = 0; NextBlobID(id);) ids.push_back(id);
  return ids;
}

// --- TQXFileBlobStore ---

TQXFileBlobStore::TQXFileBlobStore(std::string root) : root_(IncludeTrailingPathDelimiter(root)) {}

TQXFileBlobStore::~TQXFileBlobStore() = default;

void TQXFileBlobStore::DoStart() {
  // A write replaces a file by renaming a hidden one written beside it; a writer killed before the
  // rename leaves the hidden one behind.
  for (const TDirEntry& entry : ListDirectory(root_)) {
    if (!entry.is_dir && IsLeftOfAtomicWrite(entry.name)) DeleteFile(root_ + entry.name);
  }
  // Goes by the folders that exist rather than by counting up to the highest number, so gaps in
  // the numbering cost nothing.
  for (int32_t id : StoredBlobIDs()) {
    const std::string folder = BlobFolder(id);
    for (const TDirEntry& entry : ListDirectory(folder)) {
      if (!entry.is_dir && IsLeftOfAtomicWrite(entry.name)) DeleteFile(folder + entry.name);
    }
  }
}
void TQXFileBlobStore::DoStop() {}

std::unique_ptr<TQXBlocbCheckOutListCustom> TQXFileBlobStore::NewCheckOutList() {
  return std::make_unique<TQXFileBlocbCheckOutList>(*this);
}

void TQXFileBlobStore::InitCheckOutList(TQXBlocbCheckOutListCustom& list) {
  // The cast relies on NewCheckOutList making this very class; an override of one needs a matching
  // override of the other.
  static_cast<TQXFileBlocbCheckOutList&>(list).FileName = root_ + "checkedout.txt";
}

// Spreads the blobs so that a group folder holds at most five entries. For id 37, integer division
// gives 36 / 5 * 5 + 1 = 36 and 36 / 25 * 25 + 1 = 26, hence
// "blobs/0000000026/0000000036/0000000037/". Ids 36 to 40 share the folder 36.
std::string TQXFileBlobStore::BlobFolder(int32_t id) const {
  if (id < 1) RaiseErrorFmt("недопустимый номер ресурса [%d]", id);
  const int32_t g5 = (id - 1) / 5 * 5 + 1;
  const int32_t g25 = (id - 1) / 25 * 25 + 1;
  return root_ + Format("blobs/%.10d/%.10d/%.10d/", {g25, g5, id});
}

std::unique_ptr<TQXBlobCustom> TQXFileBlobStore::GetBlob(int32_t id) { return std::make_unique<TQXFileBlob>(*this, id); }

// Goes down the three levels, taking the last entry at each, without visiting all blobs. This
// relies on ListDirectory answering in name order; the zeros in front make that the order of the
// numbers.
int32_t TQXFileBlobStore::HighestBlobID() {
  std::string folder = root_ + "blobs";
  int32_t highest = 0;
  for (int level = 0; level < 3; ++level) {
    const std::vector<TDirEntry> entries = ListDirectory(folder);
    // Where a level is empty or ends in a file, the answer is the number of the group above it.
    // With group 36 emptied, that is 36, so the next blob becomes 37.
    if (entries.empty() || !entries.back().is_dir) return highest;
    highest = StrToInt(entries.back().name);
    folder += "/" + entries.back().name;
  }
  return highest;
}

// Creating the folder is what takes the number: the next call finds it as the highest and goes one
// further, even before the blob has content.
int32_t TQXFileBlobStore::NewBlobID() {
  const int32_t id = HighestBlobID() + 1;
  if (!ForceDirectories(BlobFolder(id))) RaiseError("not ForceDirectories");
  return id;
}

void TQXFileBlobStore::RemoveBlob(int32_t id) {
  // The folder goes first; if its removal raises, the list entry stays with the blob that is still
  // there.
  RemoveFileOrDir(BlobFolder(id));
  if (CheckOutList() != nullptr) CheckOutList()->Remove(id);
}

std::vector<int32_t> TQXFileBlobStore::StoredBlobIDs() {
  std::vector<int32_t> ids;
  const std::string blobs = root_ + "blobs/";
  for (const TDirEntry& g25 : ListDirectory(blobs)) {
    if (!g25.is_dir) continue;
    for (const TDirEntry& g5 : ListDirectory(blobs + g25.name)) {
      if (!g5.is_dir) continue;
      for (const TDirEntry& blob : ListDirectory(blobs + g25.name + "/" + g5.name)) {
        int32_t id = 0;
        // Folders whose names are not positive numbers are passed over, so foreign folders in the
        // tree do no harm here.
        if (blob.is_dir && TryStrToInt(blob.name, id) && id > 0) ids.push_back(id);
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  // The same number found under two group folders is answered once; unique needs the sort before
  // it.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A walk starts with id 0, which notes the highest number once; blobs added during the walk are
// not reached. Numbers without a folder are stepped through too. The noted number belongs to the
// store, so walks running at the same time share it.
bool TQXFileBlobStore::NextBlobID(int32_t& id) {
  if (id == 0) noted_highest_ = HighestBlobID();
  if (noted_highest_ < id + 1) return false;
  ++id;
  return true;
}

// --- TQXFileBlob ---

TIniFile& TQXFileBlob::Ini() {
  // Opened on first use and kept for the life of the handle, so listing versions does not open the
  // ini at all.
  if (!ini_) ini_ = std::make_unique<TIniFile>(Folder() + kCaptionIni);
  return *ini_;
}

std::string TQXFileBlob::Caption() { return Ini().ReadString(kMain, kNameKey, "не задано"); }

void TQXFileBlob::SetCaption(const std::string& caption) { Ini().WriteString(kMain, kNameKey, caption); }

TDateTime TQXFileBlob::CheckOutTime() { return Ini().ReadDateTime(kMain, kCheckOutTimeKey, 0); }

int32_t TQXFileBlob::CheckOutUser() { return Ini().ReadInteger(kMain, kCheckOutUserKey, 0); }

// Reads the same section as the built-in keys, so asking for "name" answers the caption. A
// property that was never set reads as an empty string.
std::string TQXFileBlob::GetProperty(const std::string& name) { return Ini().ReadString(kMain, name, ""); }

void TQXFileBlob::SetProperty(const std::string& name, const std::string& value) {
  // The built-in keys are the blob's own state: a property of that name would forge it.
  for (const char* reserved : {kNameKey, kCheckOutUserKey, kCheckOutTimeKey}) {
    // The comparison ignores case, so "NAME" is refused like "name".
    if (AnsiSameText(name, reserved)) RaiseErrorFmt("недопустимое имя свойства ресурса [%s]", name);
  }
  // These characters have a meaning of their own in an ini line: a key "a=b" would be read back as
  // "a" with a value starting at "b". Names with blanks at either end are refused as well.
  if (name.empty() || name.find_first_of("=[];\r\n") != std::string::npos || Trim(name) != name) {
    RaiseErrorFmt("недопустимое имя свойства ресурса [%s]", name);
  }
  Ini().WriteString(kMain, name, value);
}

// User 0 means free, as IsCheckedOut tests the user alone; the time is only information.
void TQXFileBlob::SetCheckOut(int32_t user, TDateTime time) {
  Ini().WriteInteger(kMain, kCheckOutUserKey, user);
  Ini().WriteDateTime(kMain, kCheckOutTimeKey, time);
}

std::unique_ptr<TQXBlobVersionCustom> TQXFileBlob::VersionByNumber(int32_t number) {
  return std::make_unique<TQXFileBlobVersion>(file_store_, ID, number);
}

// The caller's number is the only state of the walk, and the folder is listed afresh on each call,
// so versions may be added or deleted between steps. Start with 0.
bool TQXFileBlob::NextVersion(int32_t& number) {
  for (const TDirEntry& entry : ListDirectory(Folder())) {
    if (entry.is_dir) continue;
    int32_t value = 0;
    if (IsVersionName(entry.name, value) && value > number) {
      number = value;
      return true;
    }
  }
  return false;
}

// Takes an index as VersionByIndex does, not a number; index 0 or one past the end deletes
// nothing. Only the content file goes and the record stays in the ini. When the last version is
// deleted, its number is given to the next one, whose SetRecord overwrites that record.
void TQXFileBlob::DeleteVersion(int32_t index) {
  int32_t number = 0;
  for (int32_t i = 0; i < index; ++i) {
    if (!NextVersion(number)) return;
  }
  if (number == 0) return;
  RemoveFileOrDir(static_cast<TQXFileBlobVersion&>(*VersionByNumber(number)).FileName());
}

// --- TQXFileBlobVersion ---

TIniFile& TQXFileBlobVersion::Ini() {
  // The same Caption.ini that the blob handle uses; the versions' records lie in sections of their
  // own beside "main".
  if (!ini_) ini_ = std::make_unique<TIniFile>(file_store_.BlobFolder(BlobID) + kCaptionIni);
  return *ini_;
}

std::string TQXFileBlobVersion::FileName() const { return file_store_.BlobFolder(BlobID) + VersionText(Number); }

// The spelling is part of the stored format: under another one, the authors and times already
// written would not be found.
std::string TQXFileBlobVersion::Section() const { return "Verion" + VersionText(Number); }

TDateTime TQXFileBlobVersion::Time() { return Ini().ReadDateTime(Section(), "time", 0); }

int32_t TQXFileBlobVersion::User() { return Ini().ReadInteger(Section(), "user", 0); }

void TQXFileBlobVersion::SetTime(TDateTime time) { Ini().WriteDateTime(Section(), "time", time); }

void TQXFileBlobVersion::SetUser(int32_t user) { Ini().WriteInteger(Section(), "user", user); }

// Writes both keys in one call, where the base method would rewrite the file twice and could leave
// a user without a time.
void TQXFileBlobVersion::SetRecord(int32_t user, TDateTime time) {
  Ini().WriteStrings(Section(), {{"user", IntToStr(user)}, {"time", DateTimeToStr(time)}});
}

// A version without a file, such as version 0, answers an empty value and not null.
std::unique_ptr<TQXBlobValueCustom> TQXFileBlobVersion::GetValue() {
  auto value = std::make_unique<TQXFileBlobValue>();
  if (FileExists(FileName())) value->LoadFromFile(FileName());
  return value;
}

void TQXFileBlobVersion::SetValue(const TQXBlobValueCustom& value) { FileValueOf(value).SaveToFile(FileName()); }

uint32_t TQXFileBlobVersion::Checksum() { return FileChecksum(FileName()); }

// Not always the stored bytes: content "a" without a line break comes back as "a" followed by CR
// LF. LastVersionHolds is the one to use for an exact comparison.
std::string TQXFileBlobVersion::ValueText() {
  const std::string bytes = static_cast<TQXFileBlobValue&>(*GetValue()).Bytes();
  TStringList lines;
  lines.SetText(bytes);
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) text += lines[i] + "\r\n";
  return text;
}

// --- the global store ---

void SetBlobStore(std::unique_ptr<TQXBlobStoreCustom> store) { GlobalStore() = std::move(store); }

TQXBlobStoreCustom* BlobStore() { return GlobalStore().get(); }

// Needs a global store to be set, like the helpers below. The dynamic_cast of a null pointer gives
// null, so a blob without versions and a version of another class both end in the empty string.
std::string LastVersionText(int32_t blob_id) {
  std::unique_ptr<TQXBlobVersionCustom> last = BlobStore()->GetBlob(blob_id)->LastVersion();
  auto* version = dynamic_cast<TQXFileBlobVersion*>(last.get());
  return version != nullptr ? version->ValueText() : std::string();
}

int32_t AddBlobFromText(const std::string& text, int32_t user) {
  TQXFileBlobValue value;
  value.SetText(text);
  // The time 0 is turned into the current time by AddBlob.
  return BlobStore()->AddBlob(value, user, 0);
}

// Answers 0 when the text equals the last version's content, and raises while the blob is checked
// out.
int32_t AddVersionFromText(int32_t blob_id, const std::string& text, int32_t user) {
  TQXFileBlobValue value;
  value.SetText(text);
  return BlobStore()->GetBlob(blob_id)->AddVersionIfChanged(value, user, NowDateTime());
}

bool LastVersionHolds(int32_t blob_id, const std::string& text) {
  std::unique_ptr<TQXBlobCustom> blob = BlobStore()->GetBlob(blob_id);
  // LastVersion answers null for a blob without versions, so this test has to come before the
  // dereference below.
  if (blob->LastVersionNumber() == 0) return false;
  TQXFileBlobValue value;
  value.SetText(text);
  return blob->LastVersion()->GetValue()->Equals(value);
}

}  // namespace qx
