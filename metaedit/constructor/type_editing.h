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
#include <string>
#include <string_view>
#include <vector>

#include "metaedit/alteration/decl_props.h"
#include "metaedit/constructor/meta_core.h"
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

// The metadata constructor's type editing: the precision rule, a type created from its snapshot
// (a class parent by parent, with its system attributes and super-object link), parents added,
// the class-name attribute spread, new types and their GUIDs.
class TMetaTypeEditing : public virtual TMetaCore {
public:
  // The precision rule of the atomic types (kinds 2 and 3): false with the rule's text.
  static bool CheckPrecision(const TType* type, int16_t precision, std::string& message);
  // In one conglomerate: the type from the snapshot; a structure or class gets its parents one by
  // one (AddParent), the class root its system attributes IDA 1 "Тип", 2 "Удален" and 3 "Объект",
  // a class below "Стандартный класс" its super-object link (a relation), a class below one of
  // those the Superclass's own list of it; then its class-name attribute is set.
  std::unique_ptr<TTypeAddr> CreateType(const TTypeProps& props);
  // The parent added after the type's others, the type's attribute and resource slots aligned with
  // the parent's (a different attribute or resource under a number the parent uses moves to a fresh
  // one) and inherited. A parent already there logs "такой предок уже есть" and changes nothing.
  void AddParent(int32_t type_idt, int32_t parent_idt);
  // Checks the attribute IDA (0: nothing) as the class-name attribute of a user type: single and
  // atomic; then, in the type and each descendant, every list of references to it (the opposite
  // end of the type's own single references and of its super-object) is keyed by the attribute:
  // the list's key type becomes the attribute's value type and its back connection takes the
  // attribute as its source parameter.
  void SetClassNameAttr(TType* type, int32_t ida);
  // A new type of one parent (0: none), applied.
  std::unique_ptr<TVType> NewTypeCopy(std::string_view name, uint8_t kind, int32_t parent_idt);
  // The same, answering the live type; with a GUID set through a bound copy afterwards.
  TType* NewType(std::string_view name, uint8_t kind, int32_t parent_idt);
  TType* NewTypeWithGUID(std::string_view name, std::string_view guid, int32_t parent_idt, uint8_t kind);
  // The snapshot stored into the type as it stands.
  void StoreType(int32_t idt, const TTypeProps& props);
  // The type's GUID through a bound copy that is applied; by the type's name: "Тип не найден".
  void SetTypeGUID(int32_t idt, std::string_view guid);
  void SetTypeGUIDByName(std::string_view type_name, std::string_view guid);

private:
  void KeyListsOf(TType* type, int32_t name_ida);
  void AddClassRootAttrs(TType* root);
  // The class's super-object reference (IDA 4, "суперобъект") and the Superclass's list of its
  // objects, which a back connection keeps filled: the two ends of one relation.
  void CreateSuperObjectLink(TType* type);
  // A class below one that has the super-object reference: not the class root, the Superclass,
  // "Стандартный класс" or a class right below the class root.
  static bool NeedsOwnSuperclassList(const TType* type);
  // The Superclass's own list of the class's objects, fed along the class's inherited
  // super-object reference.
  void CreateSuperclassList(TType* type);
};

}  // namespace qx
