// The object-service interface: every datum of the object model (an object or a list) is one
// object blob kept under a 32-bit identifier, the IDO. The one global service hands out sessions
// (read, write and temporary states), access objects for single data inside a session, writes each
// committed transaction to the journal and drives the journal's re-execution. Both storage engines
// implement this one interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/cells/blob.h"
#include "platform/object.h"

namespace qx {

// --- IDOs ---
//
// Object n has the IDO n (objects stay below 0x3FFFFFFF); list n has the IDO 0x80000000 - n, so
// lists count down from 0x7FFFFFFF. 0 means none. Every comparison of IDOs is unsigned.

using TIDO = uint32_t;

constexpr uint8_t kIDOList = 0;
constexpr uint8_t kIDOObject = 1;
constexpr TIDO kIDOObjectLimit = 0x3FFFFFFF;  // object IDOs lie below it
constexpr TIDO kIDOFirstList = 0x7FFFFFFF;

// Kind 1: the number; kind 0: 0x80000000 - number; any other kind raises "CASE OUT OF RANGE: AType".
TIDO MakeIDO(uint8_t kind, uint32_t number);
uint8_t IDOKind(TIDO ido);
// Any kind but 0 and 1 raises "CASE OUT OF RANGE: IDO2_gType(AIDO)".
uint32_t IDONumberOfKind(TIDO ido, uint8_t kind);
uint32_t IDONumber(TIDO ido);
// The next IDO of the kind (for lists the next lower one) and the one before (number 0 before the
// first: 0 for objects, 0x80000000 for lists).
TIDO NextIDO(uint8_t kind, TIDO ido);
TIDO PrevIDO(uint8_t kind, TIDO ido);

// --- Stored objects ---
//
// Blob kind 100 with a 32-byte header in the info cell: the IDO, the creator's word, the version
// (DBVersion) of the commit that produced this edition, and 20 bytes the service carries unchanged
// (the object model keeps its last journalled action number at offset 16).

constexpr uint8_t kStoredObjKind = 100;
constexpr int32_t kObjHeaderSize = 32;
constexpr int32_t kObjHdrIDO = 0;
constexpr int32_t kObjHdrCreatorWord = 4;
constexpr int32_t kObjHdrDBVersion = 8;
constexpr int32_t kObjHdrLastAction = 16;

// An empty stored object with a copy of the 32-byte header, or a zeroed one.
PObj CustomObjCreate(const void* header = nullptr);
// The header in place. A blob whose info holds fewer than 32 bytes raises.
uint8_t* CustomObjHeader(const PObj blob);
TIDO CustomObjGetID(const PObj blob);  // 0 for nil

// The 32-byte header of the stored object as the session sees it, read through an access that is
// given back before the answer: the word at kObjHdrDBVersion is the object's stamp, which changes
// with every committed edition of it. False (the header zeroed) when the object does not exist.
class TState2;
bool ReadStoredHeader(TState2& session, TIDO ido, uint8_t (&header)[kObjHeaderSize]);
// The stamp word of such a header.
uint32_t StoredHeaderStamp(const uint8_t (&header)[kObjHeaderSize]);

// --- Serialised transactions ---
//
// Blob kind 100 with a 20-byte header whose first word is the transaction's ID; the rest of the
// layout belongs to the transaction store points (hds_point.h).

constexpr int32_t kTransHeaderSize = 20;

PObj TransactionCreate(const void* header = nullptr);
// The header in place. A blob whose info holds fewer than 20 bytes raises.
uint8_t* TransactionHeader(const PObj blob);
int32_t TransactionBlobID(const PObj blob);  // 0 for nil

// --- Sessions and access objects ---

class TCustomObjService;

// What ObjGet and GetObject hand out, in a TObjAccessHolder that gives it back with Release. Making
// one counts a live access and an access made; freeing it uncounts the live one.
class TObjAccess2 : public TObject {
public:
  TObjAccess2();
  ~TObjAccess2() override;
  TObjAccess2(const TObjAccess2&) = delete;
  TObjAccess2& operator=(const TObjAccess2&) = delete;

  // The blob, nil when the datum is missing.
  virtual PObj Obj() = 0;
  virtual TIDO ID() = 0;
  // Makes the datum writable in a write or temporary session.
  virtual void BeginModify() = 0;

protected:
  friend struct TObjAccessRelease;
  // Gives the access back; the base frees the object, which must not be used afterwards.
  virtual void Release();
};

struct TObjAccessRelease {
  void operator()(TObjAccess2* access) const { access->Release(); }
};
// The owner of an access: Release when it goes.
using TObjAccessHolder = std::unique_ptr<TObjAccess2, TObjAccessRelease>;

// Process-wide access statistics.
int32_t LiveAccessCount();
int32_t TotalAccessCount();

// A session (state). Sessions are made by the service and owned by the code that asked for them.
class TState2 : public TObject {
public:
  explicit TState2(TCustomObjService* service) : Service(service) {}
  TState2(const TState2&) = delete;
  TState2& operator=(const TState2&) = delete;

  virtual TIDO LastListIDO() = 0;
  virtual TIDO LastObjIDO() = 0;
  virtual int32_t DBVersion() = 0;
  // The datum as this session sees it; the access's Obj is nil when it does not exist.
  virtual TObjAccessHolder GetObject(TIDO ido) = 0;
  // Base: logs that it is not implemented and does nothing.
  virtual void SetExternalDBVersion(int32_t version);

  TCustomObjService* const Service;
};

class TReadState2 : public TState2 {
public:
  explicit TReadState2(TCustomObjService* service);
  ~TReadState2() override;
};

// The common base of write and temporary sessions.
class TCustomWriteState2 : public TState2 {
public:
  explicit TCustomWriteState2(TCustomObjService* service) : TState2(service) {}
  // Nested in the parent, over the parent's service.
  explicit TCustomWriteState2(TState2* parent);

  virtual bool Applied() = 0;
  virtual void ObjPut(TIDO ido, PObj blob) = 0;
  virtual void ObjDelete(TIDO ido) = 0;
  // The next IDO of the kind (0 list, 1 object).
  virtual TIDO NewIDO(uint8_t kind) = 0;
  virtual void ResetModifications() = 0;
  // A nested session hands its changes to its parent; an outermost write session makes them a new
  // committed version.
  virtual void Apply() = 0;

  // Allocates object IDOs until LastObjIDO reaches the given one (for a datum whose IDO is
  // prescribed, as when a creation is re-executed).
  void ReserveObjIDOsUpTo(TIDO ido);

  // The count of changes made to the data list with this root in this session, shared by every
  // list object open on it (see data_lists.h).
  const std::shared_ptr<uint64_t>& ListChanges(TIDO root);

  TState2* const Parent = nullptr;

private:
  std::unordered_map<TIDO, std::shared_ptr<uint64_t>> list_changes_;
};

class TWriteState2 : public TCustomWriteState2 {
public:
  explicit TWriteState2(TCustomObjService* service);
  explicit TWriteState2(TState2* parent);
  ~TWriteState2() override;

  // Ends the session without changes: what it changed is reset, then it is freed. Nil does nothing.
  static void Close(std::unique_ptr<TWriteState2>& state);
};

class TTempState2 : public TCustomWriteState2 {
public:
  explicit TTempState2(TCustomObjService* service);
  explicit TTempState2(TState2* parent);
  ~TTempState2() override;

  virtual bool IsOpen() = 0;
  // Closes the session (nested ones first) unless keep.
  virtual void CloseUnlessKept(bool keep) = 0;
  // The lock of the outermost temporary session of the chain.
  virtual bool IsLocked() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Applies the session and frees it; a session whose Apply raises stays with its owner.
template <class S>
void CommitAndFree(std::unique_ptr<S>& state) {
  state->Apply();
  state.reset();
}

// --- The service ---

class TCustomObjService : public TObject {
public:
  TCustomObjService() = default;
  ~TCustomObjService() override;
  TCustomObjService(const TCustomObjService&) = delete;
  TCustomObjService& operator=(const TCustomObjService&) = delete;

  virtual bool IsOptimizationOn() { return false; }
  // Writes one committed transaction to the journal under the ID.
  virtual int32_t WriteTransaction(int32_t id, PObj transaction, uint8_t flag) = 0;
  virtual void GetInfo(std::string& text);
  virtual void CreateControlPoint(const std::string& caption, int32_t number);
  virtual int32_t LastTransactionID() = 0;
  virtual int32_t HeldTransactionID();
  // Cuts the journal after the transaction with the ID, which stays the last one.
  virtual void Transact_TructFrom(int32_t id) = 0;
  virtual void ArchiveTo(const std::string& folder, const std::string& caption) = 0;
  virtual void Open() = 0;
  virtual void Close(bool flag) = 0;
  virtual void ClearData() = 0;
  virtual void ClearJournal() = 0;
  virtual void ClearCleanFlag() {}
  // New sessions.
  virtual std::unique_ptr<TReadState2> NewReadState() = 0;
  virtual std::unique_ptr<TWriteState2> NewWriteState() = 0;
  virtual std::unique_ptr<TTempState2> NewTempState() = 0;
  virtual std::unique_ptr<TWriteState2> NewWriteStateOver(TState2* parent) = 0;
  virtual std::unique_ptr<TTempState2> NewTempStateOver(TState2* parent) = 0;
  // Re-execution of the journal after an unclean stop.
  virtual int32_t ReexecLastID() = 0;
  virtual int32_t ReexecFirstID() = 0;
  virtual bool ReexecNext() = 0;
  virtual bool IsReexecution() { return false; }
  virtual PObj ReexecTransaction() = 0;
  virtual int32_t ReexecTransactionID() = 0;
  virtual void FinishReexecution() {}
  // Reading the journal into Transaction.
  virtual void ReadTransaction(int32_t id) = 0;
  virtual void ReleaseTransaction() = 0;
  virtual bool ReadNextTransaction() = 0;
  virtual void ReadLastTransaction() = 0;
  virtual void ReservedOperation(int32_t value) = 0;
  // The access to one datum in the session.
  virtual TObjAccessHolder ObjGet(TState2* state, TIDO ido) = 0;
  // A read session when read_only, else a write session, with the implementation's waiting rules.
  virtual std::unique_ptr<TState2> OpenState(bool read_only) = 0;
  virtual void OptimizationOn() {}
  virtual void OptimizationOff() {}
  virtual bool IsListID(TIDO ido) = 0;
  virtual bool IsObjectID(TIDO ido) = 0;

  // A nested session of the parent's kind (write or temporary); any other parent raises
  // "IF ... ELSE ...: AParent is...".
  std::unique_ptr<TCustomWriteState2> NewStateOver(TState2* parent);
  // Writes a packed copy of the transaction, stamped with the ID, through WriteTransaction; the
  // caller's blob is left as it was.
  void PutTransaction(int32_t id, const PObj transaction, uint8_t flag);

  // Frees the held transaction and keeps the new one (nil allowed).
  void SetTransaction(PObj transaction);

  std::string BackUpPath;
  // The serialised transaction read from the journal; owned.
  PObj Transaction = nullptr;
  std::atomic<int32_t> TempCount{0};
  std::atomic<int32_t> WriteCount{0};
  std::atomic<int32_t> ReadCount{0};
  bool Opened = false;
};

// The one global service: nil until one is installed. Installing frees the service held before.
TCustomObjService* ObjService();
void SetObjService(std::unique_ptr<TCustomObjService> service);

}  // namespace qx
