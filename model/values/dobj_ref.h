// What ties in-memory values to stored objects: TDObjRef, a reference to a structure value that owns
// it or not (the session blocks keep their transaction object in one); HDSPService, a store point
// over one stored object opened in the thread's current session state, through which every
// structure value reads and writes its object; TDObjCustom, the plain holder of one object's
// access. All three work in the thread's current session (session_context.h).
#pragma once

#include <cstdint>
#include <memory>

#include "storage/hds_point.h"
#include "storage/obj_service.h"

namespace qx {

class TStructVal;

// Either holds its value (freed with the reference) or refers to one held elsewhere; the holder alone
// tells which.
class TDObjRef {
  struct TBorrowKey {};

public:
  // Holds the value (nil for none).
  explicit TDObjRef(std::unique_ptr<TStructVal> value = nullptr);
  // Refers to a value held elsewhere; only Borrow makes these.
  TDObjRef(TBorrowKey, TStructVal* value) : value_(value) {}
  ~TDObjRef();
  TDObjRef(const TDObjRef&) = delete;
  TDObjRef& operator=(const TDObjRef&) = delete;

  // A reference to a value someone else holds (nil for none).
  static std::unique_ptr<TDObjRef> Borrow(TStructVal* value);

  TStructVal* Val() const { return value_; }
  static TStructVal* Val(const TDObjRef* ref) { return ref == nullptr ? nullptr : ref->value_; }
  // Whether the reference holds its value (an empty reference holds nothing).
  bool Owned() const { return held_ != nullptr; }
  // Holds the value from now on; a value held before is freed.
  void Reset(std::unique_ptr<TStructVal> value);
  // Refers to a value held elsewhere from now on; a value held before is freed.
  void Refer(TStructVal* value);
  // The held value (the reference is left empty); nil when the value is held elsewhere, the value
  // staying in place.
  std::unique_ptr<TStructVal> Extract();

private:
  std::unique_ptr<TStructVal> held_;
  TStructVal* value_ = nullptr;
};

// A store point over the data of one stored object in the session's current state. Each point holds
// an access of its own; clones and child points open their own access to the same object. Every
// write first makes the object writable in the state (and drops the session's cached values, which
// may be derived from what is about to change).
class HDSPService : public THDSPoint {
public:
  HDSPService() = default;
  ~HDSPService() override;

  // A new point on the object of the access (by its IDO; the access is not taken over).
  static std::unique_ptr<HDSPService> CreateFor(TObjAccess2& access);
  // A new point on the stored object with that IDO. Errors: Format("Объект по IDO=%d не получен.
  // OA.Obj = nil", IDO) and "Объектная модель по ID получила объект с другим ID.".
  static std::unique_ptr<HDSPService> CreateByID(TIDO ido);
  // A new stored object of type idt in the current write or temporary state (another state raises
  // EInvalidCast): IDO 0 takes a new identifier, a given IDO first advances the state's allocator
  // to it. The object's header holds the IDO and the IDT.
  static std::unique_ptr<HDSPService> CreateNew(int32_t idt, TIDO ido);

  TIDO ObjectID() const;
  bool IsOpen() const { return access_ != nullptr; }
  // Gives the access back.
  void Close();
  // Releases a previous access, then opens the IDO in the current state.
  void Open(TIDO ido);

  PObj Blob() const override;
  // Raises "нельзя менять указатель на объект".
  void SetBlob(PObj blob) override;
  THDSPoint* Modify() override;

protected:
  THDSPoint* NewPoint() const override;

private:
  TObjAccessHolder access_;
};

// The access to one stored object, without a point.
class TDObjCustom : public TObject {
public:
  TDObjCustom() = default;
  // "AIDO = ni" for IDO 0.
  explicit TDObjCustom(TIDO ido);
  ~TDObjCustom() override;
  TDObjCustom(const TDObjCustom&) = delete;
  TDObjCustom& operator=(const TDObjCustom&) = delete;

  // As HDSPService::CreateNew, then open.
  static std::unique_ptr<TDObjCustom> CreateNew(int32_t idt, TIDO ido);

  // Nothing when already open.
  void Open(TIDO ido);
  void Close();
  // Close, then open the other's object.
  void Assign(const TDObjCustom& other);
  TObjAccess2* Access() const { return access_.get(); }
  TIDO ObjectID() const { return access_ == nullptr ? 0 : access_->ID(); }

private:
  TObjAccessHolder access_;
};

// A new object identifier from the current write or temporary state.
TIDO NewObjectID();

}  // namespace qx
