/*
 * Keeps a store's history as a row of numbered folders, each with data blocks, a journal and an
 * ini file. One class opens such a folder and judges whether its parts agree; the other scans the
 * parent folder, keeps the points sorted by number with the oldest first, and routes journal
 * appends and lookups to them. A point counts as unfinished until its ini carries a real name, and
 * the next scan clears it if it does not. Rescan destroys the point objects, so references to
 * points must not be held across it.
 */
#include "storage/standard/control_points.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"

namespace qx::enterprise {

const char* const kTempPointName = "temppoint";

namespace {

const char* const kInfoFile = "Info.ini";
const char* const kNewPointPattern = "^\\d{4}-\\d{2}-\\d{2}_\\d{6}$";
const char* const kOldPointPattern = "^point\\d{6} \\d{1,4}_\\d{1,2}_\\d{1,2}$";
const char* const kClearFailed =
    "Внимание! Не удалось очистить контрольную точку. Возможные причины: использование данных к каталоге "
    "контрольной точки, вирусная активность.";

// Exec searches anywhere in the text, so a whole-name test relies on the ^ and $ in the pattern
// itself.
bool Matches(const char* pattern, const std::string& text) {
  TRegExpr re(pattern);
  return re.Exec(text);
}

}  // namespace

// --- TQXSSafePoint ---

TQXSSafePoint::TQXSSafePoint(const std::string& folder, TQxsCommunicator* communicator)
    : TQxsStorage(folder, communicator) {
  ini_ = std::make_unique<TIniFile>(PathCombine(Folder(), kInfoFile));
  journal_ = CreateBlock<TQxsTransactBlock>(Folder(), communicator);
  CheckIntegrity();
}

TQXSSafePoint::~TQXSSafePoint() = default;

std::string TQXSSafePoint::FolderName() const { return ExtractFileName(ExcludeTrailingPathDelimiter(Folder())); }

std::string TQXSSafePoint::Name() const { return ini_ ? ini_->ReadString("main", "name", "") : std::string(); }

void TQXSSafePoint::SetName(const std::string& name) {
  if (ini_) ini_->WriteString("main", "name", name);
}

void TQXSSafePoint::SetTime(TDateTime time) {
  if (ini_) ini_->WriteDateTime("main", "time", time);
}

// A fresh folder has no name in its ini and therefore counts as temporary until SetName gives it
// one other than kTempPointName.
bool TQXSSafePoint::IsTemporary() const {
  const std::string name = Name();
  return name.empty() || name == kTempPointName;
}

uint32_t TQXSSafePoint::Version() {
  return journal_->IsJournalEmpty() ? list_index_->Version() : journal_->Version();
}

// The ini object goes before its file, after which Name answers an empty string and SetName does
// nothing. Syncing the parent folder makes the removal of this one durable.
void TQXSSafePoint::AfterClear() {
  journal_->ClearBlock();
  ini_.reset();
  DeleteFile(PathCombine(Folder(), kInfoFile));
  RemoveFileOrDir(Folder());
  SyncDirectory(ExtractFilePath(ExcludeTrailingPathDelimiter(Folder())));
}

void TQXSSafePoint::CloseAll() {
  const auto data_version = static_cast<int32_t>(Communicator()->DataVersion());
  for (TQXSBlock* block : DataBlocks()) block->CloseBanks(data_version);
  // The journal's banks vouch for what they hold: its last ID, whatever the store last handed out.
  journal_->CloseBanks(static_cast<int32_t>(journal_->LastID()));
}

// A mismatch leaves Integral false with Status still ok; only an exception puts its text into
// Status. Nothing escapes, so a damaged point can still be constructed and listed.
void TQXSSafePoint::CheckIntegrity() {
  Status = kStorageStatusOk;
  Integral = false;
  try {
    // With no data blocks, a point that has only a journal is judged by that journal alone.
    if (list_index_->IsEmpty() && obj_index_->IsEmpty() && objects_->IsEmpty()) {
      Integral = !journal_->IsEmpty() && journal_->Clean();
      return;
    }
    if (!(list_index_->Clean() && obj_index_->Clean() && objects_->Clean() && journal_->Clean() && map_->Clean()))
      return;
    const std::string guid = StorageGUID();
    if (guid != list_index_->BlockGUID() || guid != obj_index_->BlockGUID() || guid != objects_->BlockGUID() ||
        guid != journal_->BlockGUID() || guid != map_->BlockGUID())
      return;
    const uint32_t v = list_index_->Version();
    // An empty map has no version to compare, though its GUID and bank counts must still agree.
    if (obj_index_->Version() != v || objects_->Version() != v || (!map_->IsEmpty() && map_->Version() != v)) return;
    if (map_->ObjBankCount() != objects_->BankCount() || map_->ObjIndexBankCount() != obj_index_->BankCount() ||
        map_->ListIndexBankCount() != list_index_->BankCount())
      return;
    // The journal must continue exactly where the data ends: data at version 41 needs a first
    // transaction of 42, or changes would be missing or applied twice.
    if (!journal_->IsJournalEmpty() && journal_->FirstID() != v + 1) return;
    Integral = !(objects_->IsEmpty() && journal_->IsJournalEmpty());
  } catch (const std::exception& e) {
    Integral = false;
    Status = std::string("Ошибка при доступе к данным: ") + e.what();
  }
}

// --- TQXSRollBack ---

TQXSRollBack::TQXSRollBack(int32_t limit, TQxsCommunicator* communicator, const std::string& folder)
    : folder_(IncludeTrailingPathDelimiter(NormalizePath(folder))), communicator_(communicator), limit_(limit) {
  Rescan();
}

TQXSRollBack::~TQXSRollBack() = default;

// Reads the number from either name form: "2024-03-05_000017" gives 17, "point000012 2009_3_7"
// gives 12, and other names give 0.
int32_t TQXSRollBack::SequenceOf(const std::string& name) {
  TRegExpr fresh("(\\d{6})$");
  if (fresh.Exec(name)) return StrToIntDef(fresh.Match(1), 0);
  TRegExpr old("point(\\d{6})\\s\\d{1,4}_\\d{1,2}_\\d{1,2}$");
  if (old.Exec(name)) return StrToIntDef(old.Match(1), 0);
  return 0;
}

// Accepts a new-style point name behind a tilde, such as "~2024-03-05_000017". PointFolders never
// lists such a folder because its patterns are anchored at the start.
bool TQXSRollBack::IsBuildFolder(const std::string& name) {
  return name.size() > 1 && name[0] == '~' && Matches(kNewPointPattern, name.substr(1));
}

std::vector<std::string> TQXSRollBack::PointFolders(const std::string& folder) {
  std::vector<std::string> names;
  for (const TDirEntry& entry : ListDirectory(folder))
    if (entry.is_dir && (Matches(kNewPointPattern, entry.name) || Matches(kOldPointPattern, entry.name)))
      names.push_back(entry.name);
  // Sorting by number rather than by text puts both name forms in one sequence and ignores the
  // dates, so a changed clock cannot reorder points.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return SequenceOf(a) < SequenceOf(b); });
  return names;
}

// A failed clearing is only logged, so one stuck folder does not stop a scan.
void TQXSRollBack::ClearQuietly(TQXSSafePoint& point, const std::string& reason) {
  try {
    point.ClearStorage(reason);
  } catch (const std::exception&) {
    StoreLog().Write(kClearFailed);
  }
}

void TQXSRollBack::Rescan() {
  points_.clear();
  for (const TDirEntry& entry : ListDirectory(folder_)) {
    if (!entry.is_dir || !IsBuildFolder(entry.name)) continue;
    try {
      RemoveFileOrDir(PathCombine(folder_, entry.name));
      StoreLog().Write("Удалена недостроенная контрольная точка: " + entry.name);
    } catch (const std::exception&) {
      StoreLog().Write(kClearFailed);
    }
  }
  for (const std::string& name : PointFolders(folder_)) {
    auto point = std::make_unique<TQXSSafePoint>(PathCombine(folder_, name), communicator_);
    // This test precedes HasBanks, so an unnamed point is cleared even when it holds data.
    if (point->IsTemporary()) {
      ClearQuietly(*point, "Временная/незавершенная точка");
    } else if (point->HasBanks()) {
      points_.push_back(std::move(point));
    } else {
      ClearQuietly(*point, "Пустая точка");
    }
  }
}

// Points are numbered from 1, the oldest first.
TQXSSafePoint& TQXSRollBack::Point(int i) {
  if (i < 1 || i > PointCount()) RaiseError(Format("Контрольная точка %d отсутствует", i));
  return *points_[static_cast<size_t>(i - 1)];
}

// The number continues from the newest point whatever its date or name form: after "point000012
// 2009_3_7" comes today's date with "_000013".
std::string TQXSRollBack::NextPointName() {
  const int32_t number = points_.empty() ? 1 : SequenceOf(points_.back()->FolderName()) + 1;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", number);
  return Format("%s_%s", FormatDateTime("yyyy-mm-dd", NowDateTime()), std::string(digits));
}

// The list holds pointers, so the returned reference survives later additions, but not Rescan.
TQXSSafePoint& TQXSRollBack::AddPoint(const std::string& name) {
  points_.push_back(std::make_unique<TQXSSafePoint>(PathCombine(folder_, name), communicator_));
  return *points_.back();
}

TQXSSafePoint& TQXSRollBack::NewPoint() { return AddPoint(NextPointName()); }

// Clears at most the oldest point per call; a limit of 0 means no limit. Rescan also clears
// unnamed points, so a newly made point must be named before this runs.
void TQXSRollBack::EnforceLimit() {
  if (limit_ == 0 || PointCount() <= limit_) return;
  TQXSSafePoint& oldest = *points_.front();
  // Marked before clearing, so that if the clearing is interrupted a later Rescan finishes it.
  oldest.SetName(kTempPointName);
  ClearQuietly(oldest, Format("Превышен заданный лимит=%d", limit_));
  Rescan();
}

void TQXSRollBack::CloseHot() {
  if (TQXSSafePoint* hot = HotPoint()) hot->CloseAll();
}

// Points whose last ID is below the wanted one are skipped without a search: with journals ending
// at 100 and 180, ID 150 is looked up only in the second.
PObj TQXSRollBack::FindTransaction(uint32_t id) {
  for (auto& point : points_) {
    if (point->LastTransactionID() < id) continue;
    if (PObj blob = point->Journal().FindByID(id)) return blob;
  }
  return nullptr;
}

PObj TQXSRollBack::LastTransaction() {
  for (auto it = points_.rbegin(); it != points_.rend(); ++it)
    if (PObj blob = (*it)->Journal().LastRecordCached()) return blob;
  return nullptr;
}

uint32_t TQXSRollBack::LastTransactionID() { return static_cast<uint32_t>(TransactionBlobID(LastTransaction())); }

// Bank numbers run on across points: if the newest non-empty journal ends in bank 7, the answer is
// 8, and 1 when all are empty. With skip_hot the last point is left out.
int64_t TQXSRollBack::NextJournalBankNumber(bool skip_hot) {
  const int skip = skip_hot ? 1 : 0;
  for (int i = PointCount() - skip; i >= 1; --i) {
    TQxsTransactBlock& journal = Point(i).Journal();
    if (!journal.IsEmpty())
      return int64_t{TQXSBlock::BankNumber(journal.LastBank()->FileName(), TQxsTransactBlock::kPrefix)} + 1;
  }
  return 1;
}

void TQXSRollBack::AppendTransaction(uint32_t id, const PObj blob, bool flush) {
  TQXSSafePoint* hot = HotPoint();
  if (hot == nullptr) RaiseError("нет горячей точки");
  TQxsTransactBlock& journal = hot->Journal();
  // The hot point's first record creates its journal bank, numbered after those of the earlier
  // points.
  if (journal.IsEmpty())
    journal.AddBankFile(TQXSBlock::BankFileName(NextJournalBankNumber(true), TQxsTransactBlock::kExt));
  journal.Append(id, blob, flush);
}

}  // namespace qx::enterprise
