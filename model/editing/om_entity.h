// The base of the object-model facade's wrappers (types, attributes, sockets, forms, variables):
// a key, a cached address, persistence of the published properties through the component saver,
// a debug text and the hooks the facade calls after a change or a reload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/components/obj_maker.h"
#include "model/atoms/value_cells.h"
#include "platform/classes.h"

namespace qx {

class TOMEntity : public TPersistent {
  QX_CLASS(TOMEntity, TPersistent)

public:
  // Sets the creation flag.
  TOMEntity();
  // Frees the cached address.
  ~TOMEntity() override;
  TOMEntity(const TOMEntity&) = delete;
  TOMEntity& operator=(const TOMEntity&) = delete;

  // The wrapped entity's identifier within its kind (the IDT of a type wrapper).
  int32_t Key = 0;
  // Set when the wrapper is constructed; a new variable registers itself on its first Commit.
  bool Creating = false;

  // The entity's address, built and cached (in the address field) by each wrapper; the object-model
  // address classes derive from the value base.
  virtual TCustomValue* GetAddr() = 0;
  virtual bool IsDeleted() const { return false; }
  virtual bool IsReadOnly() const { return false; }
  // The published properties as named values of the record at the maker's current route.
  virtual void SaveToMaker(TObjMaker& maker) const;
  virtual void LoadFromMaker(TObjMaker& maker);
  // The class name in the base.
  virtual void DebugText(std::string& text) const;
  // The entity itself in the base; a wrapper re-finds what it wraps by its key.
  virtual TOMEntity* Rebind() { return this; }
  // Called by the designer after it applied changes to the wrapped entity.
  virtual void Commit() {}
  virtual void Delete() {}

  // The entity's DebugText, "[nil]" for nil.
  static void AsText(const TOMEntity* entity, std::string& text);
  static bool SameEntity(const TOMEntity* a, const TOMEntity* b) { return a == b; }

protected:
  // The cached address; the wrapper fills it on first use.
  std::unique_ptr<TCustomValue> addr_;
};

}  // namespace qx
