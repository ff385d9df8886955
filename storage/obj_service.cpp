/*
 * Provides what object services share: the numbering of objects and lists, the checked headers of
 * stored blobs, the counts of accesses and sessions, and the one service the process uses.
 * Sessions add themselves to their service's counters when built and take themselves off when
 * destroyed, so the service must outlive them. A transaction is copied and stamped with its ID
 * here before the concrete service writes it. The global service is published through an atomic
 * pointer, while a separate owner controls its lifetime.
 */
#include "storage/obj_service.h"

#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"

namespace qx {

// --- IDOs ---

TIDO MakeIDO(uint8_t kind, uint32_t number) {
  switch (kind) {
    case kIDOObject:
      return number;
    case kIDOList:
      // Lists are numbered downwards: number 1 is kIDOFirstList itself, number 2 the value below
      // it.
      return kIDOFirstList - number + 1;
    default:
      RaiseCaseError("AType", kind);
  }
}

uint8_t IDOKind(TIDO ido) { return ido < kIDOObjectLimit ? kIDOObject : kIDOList; }

uint32_t IDONumberOfKind(TIDO ido, uint8_t kind) {
  switch (kind) {
    case kIDOObject:
      return ido;
    case kIDOList:
      // Undoes MakeIDO as long as kIDOFirstList + 1 equals 0x80000000: IDO 0x7FFFFFFF gives 1,
      // 0x7FFFFFFE gives 2.
      return 0x80000000u - ido;
    default:
      RaiseCaseError("IDO2_gType(AIDO)", kind);
  }
}

uint32_t IDONumber(TIDO ido) { return IDONumberOfKind(ido, IDOKind(ido)); }

// Steps by number, not by IDO value, so the next list has a smaller IDO than the one before it.
TIDO NextIDO(uint8_t kind, TIDO ido) { return MakeIDO(kind, IDONumberOfKind(ido, kind) + 1); }

TIDO PrevIDO(uint8_t kind, TIDO ido) { return MakeIDO(kind, IDONumberOfKind(ido, kind) - 1); }

// --- Stored objects and serialised transactions ---

namespace {

PObj CreateWithHeader(const void* header, int32_t size) {
  // Objects and transactions share this blob kind and differ in header size. A non-nil header must
  // supply all of the size bytes.
  PObj blob = ObjCreate(kStoredObjKind, size);
  if (header != nullptr) std::memcpy(ObjInfoData(blob), header, static_cast<size_t>(size));
  return blob;
}

// The info data when it holds at least `size` bytes: blobs come from stores and wires.
uint8_t* HeaderOf(const PObj blob, int32_t size, const char* what) {
  if (blob == nullptr) RaiseError(std::string(what) + ": передан пустой объект");
  // The size is a minimum, so a longer header passes; without the check a short blob would be read
  // past its end.
  if (CellDataSize(ObjInfoCell(blob)) < size)
    RaiseError(std::string(what) + ": заголовок объекта короче " + std::to_string(size) + " байт");
  return ObjInfoData(blob);
}

}  // namespace

PObj CustomObjCreate(const void* header) { return CreateWithHeader(header, kObjHeaderSize); }

uint8_t* CustomObjHeader(const PObj blob) { return HeaderOf(blob, kObjHeaderSize, "CustomObjHeader"); }

TIDO CustomObjGetID(const PObj blob) {
  // A nil blob gives 0 here, where CustomObjHeader raises.
  return blob == nullptr ? 0 : GetLE32(HeaderOf(blob, 4, "CustomObjGetID") + kObjHdrIDO);
}

PObj TransactionCreate(const void* header) { return CreateWithHeader(header, kTransHeaderSize); }

bool ReadStoredHeader(TState2& session, TIDO ido, uint8_t (&header)[kObjHeaderSize]) {
  // Cleared first, so after a false result the header is all zeros and StoredHeaderStamp gives 0
  // for it.
  std::memset(header, 0, sizeof header);
  TObjAccessHolder access = session.GetObject(ido);
  const PObj blob = access == nullptr ? nullptr : access->Obj();
  if (blob == nullptr) return false;
  // Copied while the access is still held; the caller's array does not depend on it afterwards.
  std::memcpy(header, CustomObjHeader(blob), sizeof header);
  return true;
}

uint32_t StoredHeaderStamp(const uint8_t (&header)[kObjHeaderSize]) { return GetLE32(header + kObjHdrDBVersion); }

uint8_t* TransactionHeader(const PObj blob) { return HeaderOf(blob, kTransHeaderSize, "TransactionHeader"); }

int32_t TransactionBlobID(const PObj blob) {
  return blob == nullptr ? 0 : static_cast<int32_t>(GetLE32(HeaderOf(blob, 4, "TransactionBlobID")));
}

// --- Access objects ---

namespace {

// Every object access from every thread bumps these, so each thread counts in a stripe of its own
// cache line; a reader (the statistics view) sums the stripes. Counts wrap at 32 bits.
constexpr int kAccessStripes = 16;

struct alignas(64) TAccessStripe {
  std::atomic<int32_t> live{0};
  std::atomic<int32_t> total{0};
};

TAccessStripe g_access_stripes[kAccessStripes];
std::atomic<uint32_t> g_next_stripe{0};

TAccessStripe& ThreadStripe() {
  // A thread takes its stripe on first use and keeps it. The seventeenth thread gets 16 % 16 = 0
  // and shares with the first, so the counters must still be atomic.
  thread_local TAccessStripe* stripe =
      &g_access_stripes[g_next_stripe.fetch_add(1, std::memory_order_relaxed) % kAccessStripes];
  return *stripe;
}

int32_t SumStripes(std::atomic<int32_t> TAccessStripe::*field) {
  // One stripe's live count can be negative: an access made on stripe 0 and freed on stripe 1
  // leaves 1 and -1, sum 0. Adding as unsigned keeps wrapping well defined. The stripes are read
  // one after another, so the sum is no exact snapshot while threads run.
  uint32_t sum = 0;
  for (TAccessStripe& stripe : g_access_stripes) sum += static_cast<uint32_t>((stripe.*field).load());
  return static_cast<int32_t>(sum);
}

}  // namespace

TObjAccess2::TObjAccess2() {
  TAccessStripe& stripe = ThreadStripe();
  stripe.live.fetch_add(1, std::memory_order_relaxed);
  stripe.total.fetch_add(1, std::memory_order_relaxed);
}

// Another thread may free the access: its stripe takes the decrement, the sum stays right.
TObjAccess2::~TObjAccess2() { ThreadStripe().live.fetch_sub(1, std::memory_order_relaxed); }

// The access must have been made with new and must not be touched after this call.
void TObjAccess2::Release() { delete this; }

int32_t LiveAccessCount() { return SumStripes(&TAccessStripe::live); }

int32_t TotalAccessCount() { return SumStripes(&TAccessStripe::total); }

// --- Sessions ---

void TState2::SetExternalDBVersion(int32_t) {
  TSysLog::WriteTo("CustomObjService", "TState2.ExternalDBVersionset - не реализована");
}

TReadState2::TReadState2(TCustomObjService* service) : TState2(service) {
  // A session without a service is not counted; the destructor makes the same test, so the count
  // stays balanced.
  if (Service != nullptr) Service->ReadCount.fetch_add(1);
}

TReadState2::~TReadState2() {
  if (Service != nullptr) Service->ReadCount.fetch_sub(1);
}

TCustomWriteState2::TCustomWriteState2(TState2* parent)
    : TState2(parent != nullptr ? parent->Service : nullptr), Parent(parent) {}

// The counter is made at 0 on first request, and later calls for the same root give the same one.
// The result refers to the session's own entry; a caller that copies the shared pointer keeps the
// counter beyond the session.
const std::shared_ptr<uint64_t>& TCustomWriteState2::ListChanges(TIDO root) {
  std::shared_ptr<uint64_t>& changes = list_changes_[root];
  if (changes == nullptr) changes = std::make_shared<uint64_t>(0);
  return changes;
}

// Does nothing when the last object IDO is already at or above the given one. Every NewIDO must
// raise LastObjIDO, or the loop would not end.
void TCustomWriteState2::ReserveObjIDOsUpTo(TIDO ido) {
  while (LastObjIDO() < ido) NewIDO(kIDOObject);
}

TWriteState2::TWriteState2(TCustomObjService* service) : TCustomWriteState2(service) {
  if (Service != nullptr) Service->WriteCount.fetch_add(1);
}

TWriteState2::TWriteState2(TState2* parent) : TCustomWriteState2(parent) {
  // A nested session counts as well: one write session with another over it makes 2.
  if (Service != nullptr) Service->WriteCount.fetch_add(1);
}

TWriteState2::~TWriteState2() {
  if (Service != nullptr) Service->WriteCount.fetch_sub(1);
}

void TWriteState2::Close(std::unique_ptr<TWriteState2>& state) {
  if (state == nullptr) return;
  // Runs while the session is still whole. If it raises, the caller keeps the session; otherwise
  // the pointer ends up nil and a second Close does nothing.
  state->ResetModifications();
  state.reset();
}

TTempState2::TTempState2(TCustomObjService* service) : TCustomWriteState2(service) {
  if (Service != nullptr) Service->TempCount.fetch_add(1);
}

TTempState2::TTempState2(TState2* parent) : TCustomWriteState2(parent) {
  if (Service != nullptr) Service->TempCount.fetch_add(1);
}

TTempState2::~TTempState2() {
  if (Service != nullptr) Service->TempCount.fetch_sub(1);
}

// --- TCustomObjService ---

TCustomObjService::~TCustomObjService() { SetTransaction(nullptr); }

void TCustomObjService::GetInfo(std::string& text) { text = "Информация не задана"; }

void TCustomObjService::CreateControlPoint(const std::string&, int32_t) {}

int32_t TCustomObjService::HeldTransactionID() { return TransactionBlobID(Transaction); }

// The new session has the parent's kind. A read session or a nil parent matches neither cast and
// raises.
std::unique_ptr<TCustomWriteState2> TCustomObjService::NewStateOver(TState2* parent) {
  if (dynamic_cast<TWriteState2*>(parent) != nullptr) return NewWriteStateOver(parent);
  if (dynamic_cast<TTempState2*>(parent) != nullptr) return NewTempStateOver(parent);
  RaiseIfElseError("AParent is...");
}

void TCustomObjService::PutTransaction(int32_t id, const PObj transaction, uint8_t flag) {
  if (transaction == nullptr) RaiseError("PutTransaction: передан пустой объект");
  // The ID is stamped into a copy, so the caller's blob stays unchanged. The holder frees the copy
  // on return, so WriteTransaction must not keep the pointer.
  TObjHolder copy(ObjCopy(transaction));
  PutLE32(TransactionHeader(copy.get()), static_cast<uint32_t>(id));
  WriteTransaction(id, copy.get(), flag);
}

// The service takes ownership of the blob. Setting the one already held must do nothing, or it
// would be freed while still in use.
void TCustomObjService::SetTransaction(PObj transaction) {
  if (transaction == Transaction) return;
  ObjFree(Transaction);
  Transaction = transaction;
}

// --- The global service ---

namespace {

std::unique_ptr<TCustomObjService> g_service_owner;
std::atomic<TCustomObjService*> g_service{nullptr};

}  // namespace

// The acquire pairs with the release in SetObjService, so a thread that sees the pointer also sees
// the service fully built.
TCustomObjService* ObjService() { return g_service.load(std::memory_order_acquire); }

void SetObjService(std::unique_ptr<TCustomObjService> service) {
  // The new pointer is published before the old service is destroyed, so later ObjService calls,
  // including those from the old one's destructor, get the new one. Pointers fetched earlier do
  // not keep the old service alive, so their users must have finished. The owner is not atomic, so
  // calls to this function must not overlap.
  g_service.store(service.get(), std::memory_order_release);
  std::unique_ptr<TCustomObjService> old = std::move(g_service_owner);
  g_service_owner = std::move(service);
  old.reset();
}

}  // namespace qx
