/*
 * Ties values and store points to stored objects through the thread's current session state.
 * Opening asks the state's service for an access by IDO, and the holder keeps that access until it
 * is closed or destroyed. A new object is first put into the state and then opened by its number,
 * so creation and ordinary opening share one path. Changes go through HDSPService::Modify, which
 * makes the object writable and drops cached values before the bytes change.
 */
#include "model/values/dobj_ref.h"

#include "foundation/cells/errors.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

// --- TDObjRef ---

TDObjRef::TDObjRef(std::unique_ptr<TStructVal> value) : held_(std::move(value)), value_(held_.get()) {}

TDObjRef::~TDObjRef() = default;

std::unique_ptr<TDObjRef> TDObjRef::Borrow(TStructVal* value) { return std::make_unique<TDObjRef>(TBorrowKey{}, value); }

void TDObjRef::Reset(std::unique_ptr<TStructVal> value) {
  held_ = std::move(value);
  value_ = held_.get();
}

void TDObjRef::Refer(TStructVal* value) {
  held_.reset();
  value_ = value;
}

std::unique_ptr<TStructVal> TDObjRef::Extract() {
  if (held_ == nullptr) return nullptr;
  value_ = nullptr;
  return std::move(held_);
}

// --- HDSPService ---

namespace {

TCustomWriteState2& CurrentWriteState() {
  // The pointer form of the cast yields null for a state that cannot be written, so the program's
  // own error is raised instead of std::bad_cast.
  auto* state = dynamic_cast<TCustomWriteState2*>(&CurrentState());
  if (state == nullptr) RaiseInvalidCast();
  return *state;
}

}  // namespace

HDSPService::~HDSPService() { Close(); }

std::unique_ptr<HDSPService> HDSPService::CreateFor(TObjAccess2& access) { return CreateByID(access.ID()); }

std::unique_ptr<HDSPService> HDSPService::CreateByID(TIDO ido) {
  auto point = std::make_unique<HDSPService>();
  point->Open(ido);
  return point;
}

std::unique_ptr<HDSPService> HDSPService::CreateNew(int32_t idt, TIDO ido) {
  TCustomWriteState2& state = CurrentWriteState();
  if (ido == 0)
    ido = state.NewIDO(kIDOObject);
  else
    state.ReserveObjIDOsUpTo(ido);
  uint8_t header[kObjHeaderSize] = {};
  PutLE32(header + kObjHdrIDO, ido);
  PutLE32(header + kObjHdrCreatorWord, static_cast<uint32_t>(idt));
  {
    TObjHolder blob(CustomObjCreate(header));
    state.ObjPut(ido, blob.get());
  }
  return CreateByID(ido);
}

void HDSPService::Open(TIDO ido) {
  Close();
  TState2& state = CurrentState();
  // The access stays in a local holder until both checks pass. A failed check therefore releases
  // it and leaves the point closed, because the previous access has already gone.
  TObjAccessHolder access = state.Service->ObjGet(&state, ido);
  if (access->Obj() == nullptr) RaiseErrorFmt("Объект по IDO=%d не получен. OA.Obj = nil", ido);
  if (CustomObjGetID(access->Obj()) != ido) RaiseError("Объектная модель по ID получила объект с другим ID.");
  access_ = std::move(access);
}

TIDO HDSPService::ObjectID() const { return access_ == nullptr ? 0 : access_->ID(); }

void HDSPService::Close() { access_.reset(); }

PObj HDSPService::Blob() const { return access_ == nullptr ? nullptr : access_->Obj(); }

void HDSPService::SetBlob(PObj) { RaiseError("нельзя менять указатель на объект"); }

THDSPoint* HDSPService::Modify() {
  if (access_ == nullptr) RaiseError("not assigned(OA)");
  access_->BeginModify();
  if (TSessionContext* context = ThreadContext()) context->ClearValueCache();
  return this;
}

// The caller owns the returned point. It is built in a unique_ptr so that it is freed if Open
// raises; a closed point yields another closed point.
THDSPoint* HDSPService::NewPoint() const {
  auto point = std::make_unique<HDSPService>();
  if (access_ != nullptr) point->Open(access_->ID());
  return point.release();
}

// --- TDObjCustom ---

TDObjCustom::TDObjCustom(TIDO ido) {
  if (ido == 0) RaiseError("AIDO = ni");
  Open(ido);
}

TDObjCustom::~TDObjCustom() { Close(); }

std::unique_ptr<TDObjCustom> TDObjCustom::CreateNew(int32_t idt, TIDO ido) {
  std::unique_ptr<HDSPService> point = HDSPService::CreateNew(idt, ido);
  auto holder = std::make_unique<TDObjCustom>();
  holder->Open(point->ObjectID());
  return holder;
}

void TDObjCustom::Open(TIDO ido) {
  if (access_ != nullptr) return;
  TState2& state = CurrentState();
  access_ = state.Service->ObjGet(&state, ido);
}

void TDObjCustom::Close() { access_.reset(); }

void TDObjCustom::Assign(const TDObjCustom& other) {
  // The number is read before Close because other may be this same object, whose access Close
  // would already have released.
  const TIDO ido = other.ObjectID();
  Close();
  if (ido != 0) Open(ido);
}

TIDO NewObjectID() { return CurrentWriteState().NewIDO(kIDOObject); }

}  // namespace qx
