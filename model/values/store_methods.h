// Storage methods: where the values of an attribute of a data object come from and whether they can
// be written, by the attribute's storage mode (TAttr::Store, 0 to 4). Structure values read and
// write every attribute through its method. Mode 0, the values kept in the object's own data
// (TStoreStd), is here with its value factory and writer; modes 1 to 4 compute their values or take
// them from the user and the running computation, and are installed by the data engine when the
// data layer starts (SetStoreMethod). The methods hold no state and are shared by every thread.
//
// The value-state byte kept per stored value: bits 0-1 the state (0 and 2 no value, 1 stored data,
// 3 a pending modifier of the running modification), bit 2 (value 4), bit 3 (value 8, the data
// state: set means hidden) and bit 4 (value 16, recalculation needed) flags.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "model/values/values.h"

namespace qx {

class TModifier;

// The data bytes of one cell kept aside: short data (an atom's) inline, longer data on the heap.
class TCellBytes {
public:
  void Assign(const uint8_t* data, int32_t size);
  // Nil when empty.
  const uint8_t* Data() const;
  int32_t Size() const { return size_; }

private:
  static constexpr int32_t kInline = 24;
  int32_t size_ = 0;
  uint8_t inline_[kInline];
  std::vector<uint8_t> heap_;
};

class TStoreFunctional {
public:
  virtual ~TStoreFunctional() = default;

  virtual uint8_t GetState(TStructVal& obj, int32_t ida, int32_t element) = 0;
  virtual bool GetFlag4(TStructVal& obj, int32_t ida, int32_t element) = 0;
  virtual bool GetFlag8(TStructVal& obj, int32_t ida, int32_t element) = 0;
  virtual void SetState(TStructVal& obj, int32_t ida, uint8_t state, int32_t element) = 0;
  virtual void SetFlag4(TStructVal& obj, int32_t ida, bool flag, int32_t element) = 0;
  virtual void SetFlag8(TStructVal& obj, int32_t ida, bool flag, int32_t element) = 0;
  virtual bool GetFlag16(TStructVal& obj, int32_t ida, int32_t element) = 0;
  virtual void SetFlag16(TStructVal& obj, int32_t ida, bool flag, int32_t element) = 0;
  // A new value (the caller owns it) or nil.
  virtual std::unique_ptr<TCustomVal> ReadValue(TStructVal& obj, int32_t ida, int32_t element) = 0;
  virtual void WriteValue(TStructVal& obj, int32_t ida, int32_t element, const TCustomVal* value, uint8_t mode) = 0;
  // Writes a raw cell of the kind: the data, or with kind 3 the handle of a pending modifier of the
  // thread's session.
  virtual void WriteData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size,
                         uint8_t kind) = 0;
  // The raw data of the stored value (nil and 0 without data), valid until the value changes.
  virtual const uint8_t* ReadData(TStructVal& obj, int32_t ida, int32_t element, int32_t& size) = 0;
  // GetState in bits 0-1 and GetFlag8 as bit 3 (value 8), read in one visit where the method can.
  virtual uint8_t GetStateAndFlag8(TStructVal& obj, int32_t ida, int32_t element);
  // GetStateAndFlag8, and into value what ReadValue gives unless the state is 3 (a pending
  // modifier; value nil then), in one visit where the method can.
  virtual uint8_t ReadValueAndState(TStructVal& obj, int32_t ida, int32_t element, std::unique_ptr<TCustomVal>& value);
  // Puts a raw cell of the kind (as WriteData) in place of the stored one, in one visit where the
  // method can: answers the replaced cell's state and copies its data into saved, which is what
  // WriteData needs to put the cell back. Mode 0 writes into the stored cell itself where it can
  // (a value cell in a block of its own that holds the new bytes), without making a new one.
  virtual uint8_t ReplaceData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size,
                              uint8_t kind, TCellBytes& saved);
  // WriteValue (mode 0) over the cell that names the pending modifier of the handle: mode 0 writes
  // an atom into that cell itself where it can (the cell ReplaceData left in its own block), so
  // that a change's attachment and its write touch one cell without making another.
  virtual void WriteValueOverModifier(TStructVal& obj, int32_t ida, int32_t element, const TCustomVal* value,
                                      uint32_t handle);
  virtual bool IsDynamic() const { return false; }
  virtual bool IsStored() const { return true; }
};

// Storage mode 0: every operation works on the object's point.
class TStoreStd : public TStoreFunctional {
public:
  uint8_t GetState(TStructVal& obj, int32_t ida, int32_t element) override;
  bool GetFlag4(TStructVal& obj, int32_t ida, int32_t element) override;
  bool GetFlag8(TStructVal& obj, int32_t ida, int32_t element) override;
  void SetState(TStructVal& obj, int32_t ida, uint8_t state, int32_t element) override;
  void SetFlag4(TStructVal& obj, int32_t ida, bool flag, int32_t element) override;
  void SetFlag8(TStructVal& obj, int32_t ida, bool flag, int32_t element) override;
  bool GetFlag16(TStructVal& obj, int32_t ida, int32_t element) override;
  void SetFlag16(TStructVal& obj, int32_t ida, bool flag, int32_t element) override;
  // ReadStoredValue.
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& obj, int32_t ida, int32_t element) override;
  // WriteStoredValue.
  void WriteValue(TStructVal& obj, int32_t ida, int32_t element, const TCustomVal* value, uint8_t mode) override;
  void WriteData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size,
                 uint8_t kind) override;
  const uint8_t* ReadData(TStructVal& obj, int32_t ida, int32_t element, int32_t& size) override;
  uint8_t GetStateAndFlag8(TStructVal& obj, int32_t ida, int32_t element) override;
  // One visit for a single atom stored inside the object; the others as the base.
  uint8_t ReadValueAndState(TStructVal& obj, int32_t ida, int32_t element,
                            std::unique_ptr<TCustomVal>& value) override;
  uint8_t ReplaceData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size, uint8_t kind,
                      TCellBytes& saved) override;
  void WriteValueOverModifier(TStructVal& obj, int32_t ida, int32_t element, const TCustomVal* value,
                              uint32_t handle) override;
};

namespace store_methods_detail {
// Mode 0's one method, found inline: every stored value of a change is reached through StoreOf
// several times.
extern TStoreStd standard_method;
TStoreFunctional& InstalledMethodOf(uint8_t mode);
}  // namespace store_methods_detail

// The method of the attribute's storage mode. A mode above 4 raises the index-list error; a mode
// whose method is not installed raises "Способ хранения <mode> не подключен".
inline TStoreFunctional& StoreOf(const TAttr& attr) {
  if (attr.Store == 0) [[likely]]
    return store_methods_detail::standard_method;
  return store_methods_detail::InstalledMethodOf(attr.Store);
}
// Installs the method of a mode from 1 to 4 (nil uninstalls it); the method stays the caller's.
void SetStoreMethod(uint8_t mode, TStoreFunctional* method);

// The stored value of the attribute IDA of the object at the element, made by the attribute's
// value shape: an inner list on the child point, an outer list from its identifier, a data address
// for a reference, a structure value on the child point for a nested structure (nil when it holds
// no value), an atom value otherwise; an array value for an attribute with elements read at
// element 0. The value gets the attribute's method, value type, interval flag, and for lists the
// key type, key complexity and unique flag.
std::unique_ptr<TCustomVal> ReadStoredValue(TStructVal& owner, int32_t ida, int32_t element);
// Writes the value into the child point (IDA, element): an atom's data (an empty cell for a null
// atom or nil), an outer list's identifier, a structure value's subtree, an inner list's elements.
// Another value class raises "TStructVal.WriteValue ... частично не реализована / Val ..." and the
// class name.
void WriteStoredValue(TStructVal& owner, int32_t ida, const TCustomVal* value, int32_t element);

}  // namespace qx
