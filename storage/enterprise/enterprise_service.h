// The enterprise (multi-user) object service: TCustomObjService over the engine of this folder and
// the standard store. The wrappers own the engine's sessions and cells; the service adds the
// waiting and retry rules: object access and object storing are retried after non-critical engine
// errors (object_service\CellTryCount attempts, i × object_service\CellTryPause ms between them),
// and opening a write session is retried while the engine is busy (waits of 200, 400, 600 ms). All
// waits go through the injectable clock and happen outside every engine lock.
//
// A writer that failed leaves the service failed: it refuses new write sessions and journal
// writes with a clear error, reads go on, and the next start re-executes what was not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/files/syslog.h"
#include "foundation/system/recycled_blocks.h"
#include "storage/enterprise/service_control.h"
#include "storage/obj_service.h"

namespace qx::enterprise {

// The log channel "EnterpriseObjectService".
const TSysLog& EnterpriseServiceLog();

class TEnterpriseObjectService;

class TEOSObjAccess final : public TObjAccess2 {
public:
  // The access takes over the cell's user; nil for a datum that exists nowhere.
  explicit TEOSObjAccess(TObjAccess* cell) : cell_(cell) {}
  // One is made and freed for every object a session opens: the thread's recycled blocks serve.
  static void* operator new(std::size_t size) { return TRecycledBlocks<sizeof(void*) * 2>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<sizeof(void*) * 2>::Give(block, size); }

  PObj Obj() override { return cell_ == nullptr ? nullptr : cell_->GetObj(); }
  TIDO ID() override { return cell_ == nullptr ? 0 : cell_->GetIDO(); }
  // A datum that exists nowhere raises "Объект не существует".
  void BeginModify() override;
  // Releases the cell and frees this object.
  void Release() override;

  TObjAccess* Cell() const { return cell_; }

private:
  TObjAccess* cell_;
};

class TEOSReadState final : public TReadState2 {
public:
  explicit TEOSReadState(TEnterpriseObjectService* service);

  TIDO LastListIDO() override { return inner_->LastListIDO; }
  TIDO LastObjIDO() override { return inner_->LastObjIDO; }
  int32_t DBVersion() override { return static_cast<int32_t>(inner_->DBVersion); }
  TObjAccessHolder GetObject(TIDO ido) override { return TObjAccessHolder(new TEOSObjAccess(inner_->GetObject(ido))); }
  void SetExternalDBVersion(int32_t version) override { inner_->SetExternalDBVersion(static_cast<uint32_t>(version)); }

  TReadState* Inner() const { return inner_.get(); }

private:
  std::unique_ptr<TReadState> inner_;
};

class TEOSWriteState final : public TWriteState2 {
public:
  // An outermost write session (a failed service refuses it).
  explicit TEOSWriteState(TEnterpriseObjectService* service);
  // Nested in the parent's engine session.
  explicit TEOSWriteState(TState2* parent);
  // Frees the engine session: what was not applied is dropped.
  ~TEOSWriteState() override;

  TIDO LastListIDO() override { return inner_->LastListIDO; }
  TIDO LastObjIDO() override { return inner_->LastObjIDO; }
  int32_t DBVersion() override { return static_cast<int32_t>(inner_->DBVersion); }
  TObjAccessHolder GetObject(TIDO ido) override { return TObjAccessHolder(new TEOSObjAccess(inner_->GetObject(ido))); }
  void SetExternalDBVersion(int32_t version) override { inner_->SetExternalDBVersion(static_cast<uint32_t>(version)); }
  bool Applied() override { return inner_->Applied; }
  // With the service's retries after non-critical errors.
  void ObjPut(TIDO ido, PObj blob) override;
  void ObjDelete(TIDO ido) override { inner_->ObjDelete(ido); }
  TIDO NewIDO(uint8_t kind) override { return inner_->NewIDO(kind); }
  void ResetModifications() override { inner_->ResetModifications(); }
  // An outermost session of a failed service is refused.
  void Apply() override;

  TWriteState* Inner() const { return inner_.get(); }

private:
  std::unique_ptr<TWriteState> inner_;
};

class TEOSTempState final : public TTempState2 {
public:
  explicit TEOSTempState(TEnterpriseObjectService* service);
  explicit TEOSTempState(TState2* parent);
  ~TEOSTempState() override;

  TIDO LastListIDO() override { return inner_->LastListIDO; }
  TIDO LastObjIDO() override { return inner_->LastObjIDO; }
  int32_t DBVersion() override { return static_cast<int32_t>(inner_->DBVersion); }
  TObjAccessHolder GetObject(TIDO ido) override { return TObjAccessHolder(new TEOSObjAccess(inner_->GetObject(ido))); }
  void SetExternalDBVersion(int32_t version) override { inner_->SetExternalDBVersion(static_cast<uint32_t>(version)); }
  bool Applied() override { return inner_->Applied; }
  void ObjPut(TIDO ido, PObj blob) override { inner_->ObjPut(ido, blob, true); }
  void ObjDelete(TIDO ido) override { inner_->ObjDelete(ido); }
  TIDO NewIDO(uint8_t kind) override { return inner_->NewIDO(kind); }
  void ResetModifications() override { inner_->ResetModifications(); }
  void Apply() override { inner_->Apply(); }
  bool IsOpen() override { return inner_->IsOpenLocked(); }
  void CloseUnlessKept(bool keep) override { inner_->CloseUnlessKept(keep); }
  bool IsLocked() override { return inner_->IsLocked(); }
  void Lock() override { inner_->Lock(); }
  void Unlock() override { inner_->Unlock(); }

  TTempState* Inner() const { return inner_.get(); }

private:
  std::unique_ptr<TTempState> inner_;
};

// Makes the engine's store when the service opens; the default is the standard store of the
// configured folders.
using TEnterpriseStoreFactory = TStoreFactory;

class TEnterpriseObjectService : public TCustomObjService {
public:
  TEnterpriseObjectService();
  // Over another store (tests inject failing or in-memory stores), and optionally with given
  // engine parameters instead of the configured ones.
  explicit TEnterpriseObjectService(TEnterpriseStoreFactory make_store);
  TEnterpriseObjectService(TEnterpriseStoreFactory make_store, const TServiceParameters& parameters);
  ~TEnterpriseObjectService() override;

  bool IsOptimizationOn() override;
  int32_t WriteTransaction(int32_t id, PObj transaction, uint8_t flag) override;
  // "TEnterpriseObjectService.GetInfo - не реализована".
  void GetInfo(std::string& text) override;
  void CreateControlPoint(const std::string& caption, int32_t number) override;
  int32_t LastTransactionID() override;
  int32_t HeldTransactionID() override;
  // Only logs that it is not implemented.
  void Transact_TructFrom(int32_t id) override;
  void ArchiveTo(const std::string& folder, const std::string& caption) override;
  void Open() override;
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
  // The store's next step of re-execution; Transaction holds a packed copy of its transaction.
  bool ReexecNext() override;
  bool IsReexecution() override;
  // The store's current transaction (not a copy).
  PObj ReexecTransaction() override;
  int32_t ReexecTransactionID() override;
  void ReadTransaction(int32_t id) override;
  void ReleaseTransaction() override;
  bool ReadNextTransaction() override { return ReexecNext(); }
  void ReadLastTransaction() override;
  void ReservedOperation(int32_t value) override;
  // Retries after non-critical engine errors; a blob of another IDO (also a datum that exists
  // nowhere, found ID 0) raises at once.
  TObjAccessHolder ObjGet(TState2* state, TIDO ido) override;
  // A write session is tried StateTryCount times while the engine times out.
  std::unique_ptr<TState2> OpenState(bool read_only) override;
  void OptimizationOn() override;
  void OptimizationOff() override;
  bool IsListID(TIDO ido) override { return IDOKind(ido) == kIDOList; }
  bool IsObjectID(TIDO ido) override { return IDOKind(ido) == kIDOObject; }

  // The engine; a closed service raises "Сервис данных не открыт".
  TServiceControl& Control() const;
  bool IsOpen() const { return control_ != nullptr; }
  // Raises the failed service's error when its writer failed.
  void CheckNotFailed() const;

private:
  TEnterpriseStoreFactory make_store_;
  std::unique_ptr<TServiceParameters> parameters_;  // nil: the configured ones
  std::unique_ptr<TServiceControl> control_;
};

// The engine session of a wrapper; any other object raises "IF ... ELSE ...: AState is...".
TState* EngineState(TState2* state);

}  // namespace qx::enterprise
