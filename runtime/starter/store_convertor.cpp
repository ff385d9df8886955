/*
 * Moves a personal store's transactions and objects into a standard store so that an interrupted
 * run can be taken up again. ConvertPersonalStore first looks at the old files and the markers to
 * choose between nothing to do, finishing a deletion, refusing and building. A build copies the
 * journal, then the data, closes the new store, and touches the old files last. The order of
 * marker writes and removals carries the crash protection, so it must not be changed casually.
 */
#include "runtime/starter/store_convertor.h"

#include <chrono>
#include <memory>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "platform/files.h"
#include "platform/format.h"
#include "storage/obj_service.h"
#include "storage/personal/personal_service.h"
#include "storage/personal/transact_store.h"
#include "storage/personal/unitary_store.h"
#include "storage/standard/standard_store.h"

namespace qx {

namespace {

constexpr char kBuildingMarker[] = "~converting";
constexpr char kBuiltMarker[] = "~converted";

// Milliseconds of a steady clock: setting the system time does not disturb them, but just the
// difference of two values has a meaning.
int64_t Ticks() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string StoreDir(const std::string& name) {
  return IncludeTrailingPathDelimiter(PathCombine(ConvertedStoreFolder(), name));
}

// Anything at all in the folder (or below it).
bool HoldsEntries(const std::string& folder) { return DirectoryExists(folder) && !ListDirectory(folder).empty(); }

// The marker may be the first thing written under the folder, so the folder is made beforehand.
// Its existence is the whole message; the content is not read.
void PutMarker(const std::string& name) {
  ForceDirectories(ConvertedStoreFolder());
  WriteFileAtomic(PathCombine(ConvertedStoreFolder(), name), "");
}

// An absent marker is fine, so callers need not test for it. A marker that cannot be removed is an
// error, because it would steer the next conversion into the wrong branch.
void DropMarker(const std::string& name) {
  const std::string path = PathCombine(ConvertedStoreFolder(), name);
  if (!FileExists(path)) return;
  if (!DeleteFile(path)) RaiseError(Format("Не удалось удалить файл %s", path.c_str()));
  SyncDirectory(ConvertedStoreFolder());
}

// Either file may be gone already, which lets a deletion cut short between the two be repeated.
void DeletePersonalFiles(const std::string& journal_name, const std::string& data_name) {
  for (const std::string& path : {journal_name, data_name}) {
    if (FileExists(path) && !DeleteFile(path)) RaiseError(Format("Не удалось удалить файл %s", path.c_str()));
    SyncDirectory(ExtractFilePath(path));
  }
}

// Copies every journalled transaction in order.
void CopyJournal(personal::TUnitaryTransactStore& journal, enterprise::TStandartQXStore& store, int64_t start) {
  const TSysLog& log = DataStoreConvertorLog();
  log.Write("ТРАНЗАКЦИИ...");
  int32_t id = 0;
  // ReadNext moves on and sets id; Current() then gives the transaction written under that id.
  while (journal.ReadNext(id)) {
    store.WriteTransaction(static_cast<uint32_t>(id), journal.Current(), true);
    if (id % 1000 == 0) log.WriteFmt("%s: %d", "транзакции", id);
  }
  log.WriteFmt("Перенос транзакций занял %d мсек", static_cast<int32_t>(Ticks() - start));
}

// Copies one identifier; a missing one is logged and skipped.
void CopyObject(personal::TUnitaryStore& data, enterprise::TStandartQXStore& store, TIDO ido, const char* kind,
                const char* gap_text) {
  TObjHolder blob(data.ReadObject(ido));
  if (blob.get() == nullptr) {
    DataStoreConvertorLog().WriteFmt(gap_text, static_cast<int32_t>(ido));
    return;
  }
  store.ObjWrite(ido, blob.get());
  if (ido % 1000 == 0) DataStoreConvertorLog().WriteFmt("%s: %d", kind, static_cast<int32_t>(ido));
}

// Objects are numbered upwards from 1 and lists downwards from kIDOFirstList. Both counters name
// the next free identifier, so they are excluded: NextObjIDO = 4 copies 1, 2 and 3, and a
// NextListIDO three below kIDOFirstList copies three lists.
void CopyData(personal::TUnitaryStore& data, enterprise::TStandartQXStore& store, int64_t start) {
  const TSysLog& log = DataStoreConvertorLog();
  log.Write("ДАННЫХ...");
  const int64_t data_start = Ticks();
  for (TIDO ido = 1; ido < data.NextObjIDO; ++ido)
    CopyObject(data, store, ido, "объекты", "Внимание объект с IDO=%d отсутствует в базе! Пропущен.");
  for (TIDO idl = kIDOFirstList; idl > data.NextListIDO; --idl)
    CopyObject(data, store, idl, "списки", "Внимание список с IDL=%d отсутствует в базе! Пропущен.");
  // The version and the counters are set after the objects are written. The counters are taken
  // over whole, so identifiers skipped as missing stay gaps and are not handed out again.
  store.SetDBVersion(data.DBState);
  store.SetIDOCounters(data.NextObjIDO, data.NextListIDO);
  log.WriteFmt("Перенос данных занял %d мсек", static_cast<int32_t>(Ticks() - data_start));
  log.WriteFmt("Общее время переноса %d мсек", static_cast<int32_t>(Ticks() - start));
}

}  // namespace

const TSysLog& DataStoreConvertorLog() {
  static const TSysLog log("DataStoreConvertor");
  return log;
}

std::string ConvertedStoreFolder() { return IncludeTrailingPathDelimiter(PathCombine(GetStartupDir(), "qxs")); }

void ConvertPersonalStore(uint8_t options) {
  const int64_t start = Ticks();
  const TSysLog& log = DataStoreConvertorLog();
  const std::string journal_name = personal::TPersonalObjectService::TransactStoreFileName();
  const std::string data_name = personal::TPersonalObjectService::DataStoreFileName();
  const bool has_journal = FileExists(journal_name);
  const bool has_data = FileExists(data_name);
  const std::string folder = ConvertedStoreFolder();
  if (!has_journal && !has_data) {
    // The old files are gone already: a mark of a whole build would delete personal files that
    // come back later (a copied store) without converting them.
    DropMarker(kBuiltMarker);
    return;
  }
  const std::string work = StoreDir("WorkArea");
  const std::string rollback = StoreDir("RollBack");
  const std::string rollback2 = StoreDir("RollBack2");

  // A whole build whose old files were not deleted yet: only the deletion is left.
  if (FileExists(PathCombine(folder, kBuiltMarker))) {
    if ((options & kConvertDeleteOld) != 0) DeletePersonalFiles(journal_name, data_name);
    // "~converted" goes last. If it went first and a crash followed, a left "~converting" would
    // make the next run with personal files clear the finished store.
    DropMarker(kBuildingMarker);
    DropMarker(kBuiltMarker);
    return;
  }
  if (!FileExists(PathCombine(folder, kBuildingMarker)) &&
      (HoldsEntries(work) || HoldsEntries(rollback) || HoldsEntries(rollback2))) {
    log.Write(Format("Перенос данных отменен: стандартное хранилище в %s уже содержит данные. Оба хранилища "
                     "оставлены без изменений.",
                     folder.c_str()));
    return;
  }

  std::unique_ptr<personal::TUnitaryTransactStore> journal;
  std::unique_ptr<personal::TUnitaryStore> data;
  // Half a store is accepted: the reader of a missing file stays null and its copying is left out
  // below.
  if (has_journal) journal = std::make_unique<personal::TUnitaryTransactStore>(journal_name);
  if (has_data) data = std::make_unique<personal::TUnitaryStore>(data_name);

  // Committed versions that only the journal holds would be lost with it: the personal service
  // has to re-execute them into the data file first.
  if (journal && data && (options & kConvertSkipJournal) != 0 &&
      static_cast<uint32_t>(journal->LastID()) > data->DBState) {
    RaiseError(Format("Перенос данных невозможен: журнал транзакций (%d) опережает данные (%d). Запустите "
                      "программу с личным сервисом данных, чтобы он переисполнил журнал.",
                      journal->LastID(), static_cast<int32_t>(data->DBState)));
  }
  // Must precede the clearing: from here on, entries left by a crash are recognised as a partial
  // build instead of blocking the next conversion.
  PutMarker(kBuildingMarker);
  // This temporary object is gone at the end of the statement, before another one opens the same
  // folders.
  enterprise::TStandartQXStore(work, rollback2, rollback).Clear();
  {
    enterprise::TStandartQXStore store(work, "", rollback);
    store.Open();
    store.Start();
    if (journal) {
      if ((options & kConvertSkipJournal) != 0)
        log.Write("Перенос транзакций пропускается (так задано параметрически)");
      else
        CopyJournal(*journal, store, start);
    }
    if (data) CopyData(*data, store, start);
    log.Write("ОК...");
    store.Stop();
    store.Close();
  }
  // The readers are destroyed before the old files are deleted, since a file still held open may
  // refuse deletion.
  journal.reset();
  data.reset();
  // For a moment both markers exist. A crash there is harmless to the new store, because the next
  // run tests "~converted" before "~converting".
  PutMarker(kBuiltMarker);
  DropMarker(kBuildingMarker);
  // Without this option the personal files stay and both markers go, so a later call finds a
  // filled standard store and refuses.
  if ((options & kConvertDeleteOld) != 0) DeletePersonalFiles(journal_name, data_name);
  DropMarker(kBuiltMarker);
}

}  // namespace qx
