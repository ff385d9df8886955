// Type editing: TVType, the virtual entity of one type of the declared model (a group, an atomic
// type, a structure or a class). It checks a new or changed type against the type rules, has the
// metadata constructor create it (which builds a class's inheritance slot by slot and gives the
// class root its system attributes) or stores the snapshot into it, and afterwards narrows a
// class's "Объект" attribute to the class and spreads a new class-name attribute.
//
// The class-name attribute (the type property PrimaryAttr) is at most one single, atomic
// attribute of a user class whose value names the class's objects; a class and its descendants
// share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "metaedit/alteration/decl_props.h"
#include "metaedit/constructor/virtual_meta.h"
#include "model/declared/declaration.h"
#include "model/editing/meta_addr.h"

namespace qx {

class TVType : public TVirtualMeta {
  QX_CLASS(TVType, TVirtualMeta)

public:
  // An empty copy with a fresh snapshot.
  TVType();
  ~TVType() override;

  // A bound copy; with ReadNow the snapshot is read at once.
  static std::unique_ptr<TVType> CreateFromAddr(const TTypeAddr& type, bool read_now);
  static std::unique_ptr<TVType> CreateForIDT(int32_t idt, bool read_now);
  // A new copy (IsNew set) with one parent (nil: none); with ApplyNow it is applied at once.
  static std::unique_ptr<TVType> CreateNew(std::string_view name, bool apply_now, int16_t precision,
                                           const TType* parent, uint8_t kind);

  // The type's address; nil while the copy is new.
  const TTypeAddr* TypeAddr() const { return type_addr_.get(); }
  TTypeProps& Props() const { return *props_; }
  // The class-name attribute (IDA) the bound type had when last checked; 0 for a new type.
  int32_t OldNameAttr = 0;

  // The type the address designates now; nil for a new copy.
  TType* LiveType() const;

  void Refresh() override;
  // New: the constructor creates the type; bound: the snapshot is stored into it.
  void Write() override;
  // The structure alteration deletes the type, which refuses the standard types.
  void DeleteEntity() override;
  // The type rules, in order; a new type below the standard ones takes its first parent's kind,
  // and the name is made unique among the types.
  void Check() override;
  // The precision rule outside the standard-building mode; a class's "Объект" narrowed to the
  // class; a changed class-name attribute spread (the constructor's SetClassNameAttr).
  void AfterApply() override;

private:
  void CheckNewParent();
  void CheckNameAttrChange(TType& live);

  std::unique_ptr<TTypeAddr> type_addr_;
  std::unique_ptr<TTypeProps> props_;
};

}  // namespace qx
