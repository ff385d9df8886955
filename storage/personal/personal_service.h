// The personal (single-user) object service: TCustomObjService over the simple data service
// engine. Its files live in the folder "sdb" under the working folder (S):
//
//   S/SDataStore.qxb, S/Objs.dat, S/Lists.dat   the data store (or S/SDataStore.qxb/ as the root
//                                               of a file store, object_service\SimpleStoreKind 2)
//   S/STransactStore.qxt                        the journal (meta\TransactionsFile names another)
//   S/Reexec/STransactStore.qxt                 transactions waiting for re-execution; "…_" after a run
//   B/1_by_weeks/yyyy_mm_dd                     backups (B: meta\BackUpDir, else S/BackUp), made
//   B/2_by_days/yyyy_mm_dd                      at Open while object_service\ArchiveDeep > 0; the
//   B/3_by_start/yyyy_mm_dd__hh_mm_ss           daily and per-start folders keep the newest 7
//   S/Readme.txt                                a description of the folders
//
// Sessions and accesses are thin wrappers over the engine's states and accesses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/files/syslog.h"
#include "platform/datetime.h"
#include "storage/obj_service.h"
#include "storage/personal/simple_data_service.h"

namespace qx::personal {

// The log channel "PersonalObjectService".
const TSysLog& PersonalServiceLog();

class TPersonalObjectService;

class TPOSObjAccess final : public TObjAccess2 {
public:
  // read_only: the access of a read session, whose BeginModify raises.
  TPOSObjAccess(TObjAccess* inner, bool read_only) : inner_(inner), read_only_(read_only) {}
  // One is made and freed for every read: the blocks are reused.
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  // After BeginModify the session's own copy.
  PObj Obj() override { return inner_->Obj; }
  TIDO ID() override { return inner_->IDO; }
  void BeginModify() override;
  // Releases the inner access and frees this object.
  void Release() override;

private:
  TObjAccess* inner_;
  bool read_only_;
};

class TPOSReadState final : public TReadState2 {
public:
  explicit TPOSReadState(TPersonalObjectService* service);

  TIDO LastListIDO() override;
  TIDO LastObjIDO() override;
  int32_t DBVersion() override;
  TObjAccessHolder GetObject(TIDO ido) override;

  TReadState* Inner() const { return inner_.get(); }

private:
  std::unique_ptr<TReadState> inner_;
};

class TPOSWriteState final : public TWriteState2 {
public:
  explicit TPOSWriteState(TPersonalObjectService* service);
  // Nested in the parent session (a write session).
  explicit TPOSWriteState(TState2* parent);
  // Frees the inner state: changes not applied are dropped.
  ~TPOSWriteState() override;

  TIDO LastListIDO() override;
  TIDO LastObjIDO() override;
  int32_t DBVersion() override;
  TObjAccessHolder GetObject(TIDO ido) override;
  bool Applied() override;
  void ObjPut(TIDO ido, PObj blob) override;
  void ObjDelete(TIDO ido) override;
  TIDO NewIDO(uint8_t kind) override;
  void ResetModifications() override;
  void Apply() override;

  TWriteState* Inner() const { return inner_.get(); }

private:
  std::unique_ptr<TWriteState> inner_;
};

class TPOSTempState final : public TTempState2 {
public:
  explicit TPOSTempState(TPersonalObjectService* service);
  explicit TPOSTempState(TState2* parent);
  ~TPOSTempState() override;

  TIDO LastListIDO() override;
  TIDO LastObjIDO() override;
  int32_t DBVersion() override;
  TObjAccessHolder GetObject(TIDO ido) override;
  bool Applied() override;
  void ObjPut(TIDO ido, PObj blob) override;
  void ObjDelete(TIDO ido) override;
  TIDO NewIDO(uint8_t kind) override;
  void ResetModifications() override;
  void Apply() override;
  bool IsOpen() override;
  void CloseUnlessKept(bool keep) override;
  bool IsLocked() override;
  void Lock() override;
  void Unlock() override;

  TTempState* Inner() const { return inner_.get(); }

private:
  std::unique_ptr<TTempState> inner_;
};

class TPersonalObjectService : public TCustomObjService {
public:
  TPersonalObjectService();
  ~TPersonalObjectService() override;

  // S joined with "SDataStore.qxb".
  static std::string DataStoreFileName();
  // meta\TransactionsFile when not empty, else S joined with "STransactStore.qxt".
  static std::string TransactStoreFileName();
  // S: the working folder joined with "sdb".
  static std::string StoreFolder();

  int32_t WriteTransaction(int32_t id, PObj transaction, uint8_t flag) override;
  int32_t LastTransactionID() override;
  void Transact_TructFrom(int32_t id) override;
  // The data file, then the journal; the caption is not used.
  void ArchiveTo(const std::string& folder, const std::string& caption) override;
  void Open() override;
  // Open for a reader that may write nothing (the login's password check): the engine's
  // OpenReadOnly over the same files, no folders made, no backups, no description. Close as after
  // Open.
  void OpenReadOnly();
  // The whole Open over the files of a store kept in another folder (the data store, the journal
  // and the re-execution journal there under the names S gives them): what the open puts right is
  // put right there. No backups, no description. The login's check opens a copy of a store so.
  void OpenIn(const std::string& folder);
  void Close(bool flag) override;
  void ClearData() override;
  void ClearJournal() override;
  std::unique_ptr<TReadState2> NewReadState() override;
  std::unique_ptr<TWriteState2> NewWriteState() override;
  std::unique_ptr<TTempState2> NewTempState() override;
  std::unique_ptr<TWriteState2> NewWriteStateOver(TState2* parent) override;
  std::unique_ptr<TTempState2> NewTempStateOver(TState2* parent) override;
  int32_t ReexecLastID() override;
  int32_t ReexecFirstID() override;
  bool ReexecNext() override;
  bool IsReexecution() override;
  PObj ReexecTransaction() override;
  int32_t ReexecTransactionID() override;
  // Closes the re-execution journal and renames its file with "_" appended; failures are logged.
  void FinishReexecution() override;
  void ReadTransaction(int32_t id) override;
  void ReleaseTransaction() override;
  bool ReadNextTransaction() override;
  void ReadLastTransaction() override;
  void ReservedOperation(int32_t value) override;
  // A missing object or one whose header names another IDO raises "По переданному ID сервис вернул
  // объект с другим ID".
  TObjAccessHolder ObjGet(TState2* state, TIDO ido) override;
  std::unique_ptr<TState2> OpenState(bool read_only) override;
  bool IsListID(TIDO ido) override { return IDOKind(ido) == kIDOList; }
  bool IsObjectID(TIDO ido) override { return IDOKind(ido) == kIDOObject; }

  TSimpleService& Engine() { return *engine_; }

  // Backup folder names: "yyyy_mm_dd", with time "yyyy_mm_dd__hh_mm_ss".
  static std::string BackupName(TDateTime when, bool with_time);
  // The Monday of the week of the date (day numbers from 01.01.0001, a Monday, rounded down to a
  // multiple of 7).
  static TDateTime WeekStart(TDateTime date);
  // Deletes the dated entries of the folder, earliest first, while it holds more than 7 entries.
  static void PruneBackups(const std::string& folder, const std::string& failure_text);

private:
  // Gives the engine the names of its files.
  void NameFiles();
  void BackupRotation();
  void WriteReadme();
  // The running journal; callers hold the engine's state lock.
  TUnitaryTransactStore& Journal();

  std::unique_ptr<TSimpleService> engine_;
};

}  // namespace qx::personal
