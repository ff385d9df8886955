// The process-wide table of run-time objects that object references name by a 32-bit handle.
#pragma once

#include <cstdint>

#include "platform/object.h"

namespace qx {

// The process-wide table of objects that object references may name. Handles are positive and
// not given out again while the counter has not gone round; 0 is no object. Any thread may use it.
class TObjectHandles {
public:
  // A new handle for the object; nil raises.
  static int32_t Register(const TObject* object);
  static void Unregister(int32_t handle);
  // The object of a registered handle; nil for 0 and for a handle that is not registered.
  static TObject* Resolve(int32_t handle);
  static bool IsRegistered(int32_t handle);
  // The handle of a registered object, else 0.
  static int32_t HandleOf(const TObject* object);
};

// Registers its owner for its own lifetime: a member of any class whose objects object references
// may name, constructed with the object's this.
class TObjectHandle {
public:
  explicit TObjectHandle(const TObject* owner) : handle_(TObjectHandles::Register(owner)) {}
  ~TObjectHandle() { TObjectHandles::Unregister(handle_); }
  TObjectHandle(const TObjectHandle&) = delete;
  TObjectHandle& operator=(const TObjectHandle&) = delete;
  int32_t Value() const { return handle_; }

private:
  const int32_t handle_;
};

}  // namespace qx
