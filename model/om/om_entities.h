// The wrappers through which the designer and the user interface see the declared model: one per
// type, attribute and socket, handed out and cached by the model facade (om_global.h). A wrapper
// keeps its identifier and its declaration entity, gives the entity's address, answers the
// interface's questions about it and re-binds itself when the declaration is rebuilt.
//
// Caches own their wrappers: the facade its type wrappers, a type its attribute wrappers, an
// attribute its socket wrappers. OwnerType, ValueType and OwnerAttr are plain references.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/editing/meta_addr.h"
#include "model/editing/om_entity.h"
#include "model/om/om_addresses.h"

namespace qx {

// What the wrappers need of the metadata constructor (the metadata editing installs it): relation
// records, counterparts and deleting entities. Deleting raises what the constructor raises.
class IOMMetaConstructor {
public:
  virtual ~IOMMetaConstructor() = default;
  // Byte 0 multiplicity, 1 relation kind (TRelKind), 2 direction (non-zero: backward end),
  // 3 role (1 relation end, 2 sorting attribute, 0 none).
  virtual std::array<uint8_t, 4> RelationRecord(int32_t idt, int32_t ida) = 0;
  // The IDA of the attribute at the other end of the relation (on the value type); 0 when none.
  virtual int32_t CounterpartIDA(int32_t idt, int32_t ida) = 0;
  virtual void DeleteType(int32_t idt) = 0;
  virtual void DeleteAttr(const TAttrAddr& addr) = 0;
  virtual void DeleteSocket(const TSocketAddr& addr) = 0;
  // Sets the socket's mark byte in the owner type and all its descendants.
  virtual void SetSocketMark(const TSocketAddr& addr, uint8_t mark) = 0;
};
void SetOMMetaConstructor(IOMMetaConstructor* constructor);
// Raises "конструктор метаданных не установлен" when none is installed.
IOMMetaConstructor& OMMetaConstructor();

// The data engine's answer whether a computed attribute may be set by hand (for no particular
// object). The engine registers it at start; without one every attribute counts as editable, as
// the engine itself answers for an attribute with nothing to compute.
class IOMEditability {
public:
  virtual ~IOMEditability() = default;
  virtual bool IsEditable(TAttr* attr, int32_t kind, int32_t element) = 0;
};
void SetOMEditability(IOMEditability* editability);

enum TRelKind : uint8_t {
  rkBUNG, rkSingle, rkEmbedding, rkAccordance, rkChain, rkChaotic, rkEnumeration, rkInternal, rkTransfer,
  rkSingleInv
};

class TOMAttr;
class TOMSocket;
class TOMForm;
struct TFormTypeDecl;

class TOMType : public TOMEntity {
public:
  TOMType();
  ~TOMType() override;
  TType* Decl = nullptr;

  // Cached; on a miss the cache grows to IDA and a wrapper is made when the type has attribute IDA
  // (deleted ones too). Nil for a hole or an IDA beyond the slots.
  TOMAttr* AttrByID(int32_t ida);
  // Live attributes in IDA order ("Next" convention: nil starts, nil and false at the end).
  bool NextAttr(TOMAttr*& cursor);
  int32_t AttrSlotCount() const { return Decl->AttrCount(); }
  bool NextChildType(TOMType*& cursor);
  bool HasChildTypes();
  // Nil for a root type; else the designated parent when set, otherwise the first one.
  TOMType* ParentType();
  // The first own live relation end (not a sorting attribute) whose value type Type ISA.
  TOMAttr* FindLinkAttrTo(const TOMType* type);
  TOMAttr* SuperObjectAttr();
  bool IsUnboundedNonString() const;

  TCustomValue* GetAddr() override;
  TOMTypeAddr* Address() { return static_cast<TOMTypeAddr*>(GetAddr()); }
  bool IsDeleted() const override { return Decl->Deleted; }
  // "Type=<name>(<IDT>)".
  void DebugText(std::string& text) const override;
  // Re-reads Decl by IDT, then re-binds every live attribute (making the wrappers not made yet).
  TOMEntity* Rebind() override;
  void Delete() override;

  // --- forms (om_forms.cpp); the list and the default forms are built on first use ---
  int32_t FormCount();
  // 1-based.
  TOMForm* FormAt(int32_t position);
  // Skips deleted forms.
  bool NextForm(TOMForm*& cursor);
  // The first form whose declaration has the GUID; nil if none.
  TOMForm* FormByGUID(const TGUID& guid);
  // The default forms; nil when the GUID is null, no such form exists or it is deleted.
  TOMForm* NewForm();
  TOMForm* EditForm();
  TOMForm* ListForm();
  TOMForm* ViewForm();
  TFormTypeDecl& FormTypeDecl();
  // Frees the form list and the default forms (both rebuilt on the next request).
  void DropForms();

private:
  void BuildForms();
  void CollectForms(int32_t idt);
  TOMForm* DefaultForm(const TGUID& guid);

  std::vector<std::unique_ptr<TOMAttr>> attr_cache_;  // index IDA
  std::unique_ptr<std::vector<std::unique_ptr<TOMForm>>> forms_;
  std::unique_ptr<TFormTypeDecl> form_type_decl_;
};

class TOMAttr : public TOMEntity {
public:
  TAttr* Decl = nullptr;
  TOMType* OwnerType = nullptr;
  TOMType* ValueType = nullptr;

  TOMSocket* SocketByID(int32_t ids);
  bool NextSocket(TOMSocket*& cursor);
  // The facade's wrapper of the declaration attribute's value type.
  void BindValueType();

  bool IsRelation() { return Relation()[3] == 1; }
  bool IsNotRelation() { return !IsRelation(); }
  bool IsRelationRole2() { return Relation()[3] == 2; }
  bool IsBackward() { auto r = Relation(); return r[3] == 1 && r[2] != 0; }
  bool IsDirect() { auto r = Relation(); return r[3] == 1 && r[2] == 0; }
  uint8_t RelKind() { return Relation()[1]; }
  uint8_t RelationMultiplicity() { return Relation()[0]; }
  bool IsInternalRelation() { return RelKind() == rkInternal; }
  TOMAttr* OppositeAttr();
  // Nil off a relation; itself at the direct end; else the opposite attribute.
  TOMAttr* MainRelationAttr();
  // IDA 1, 2, 3 or a reference to the super-object (value type Superclass).
  bool IsSystem() const;
  bool IsUserAttr() const { return ID() > 3; }
  // Only for attributes of a class value type; false otherwise.
  bool IsSingleSimple() const;
  bool IsSingleOuterRef() const;
  bool IsInherited() const;
  // The attribute's own input template, else its value type's.
  void InputTemplate(std::string& text) const;
  std::unique_ptr<TAttrAddr> ToStableAddr() const;
  // The data engine's editability test for the attribute (no object, kind 0, element 0).
  bool CanEdit() const;

  int32_t ID() const { return Key; }
  TCustomValue* GetAddr() override;
  TOMAttrAddr* Address() { return static_cast<TOMAttrAddr*>(GetAddr()); }
  bool IsDeleted() const override { return Decl->Deleted; }
  // A sorting attribute is read-only.
  bool IsReadOnly() const override;
  // "Attr=<type>(<IDT>).<attr>(<IDA>), ValT=<type>(<IDT>), [IsDirect|IsBackward]".
  void DebugText(std::string& text) const override;
  TOMEntity* Rebind() override;
  void Delete() override;

private:
  std::array<uint8_t, 4> Relation() const;
  std::vector<std::unique_ptr<TOMSocket>> socket_cache_;  // index IDS
};

class TOMSocket : public TOMEntity {
public:
  TSocket* Decl = nullptr;
  TOMAttr* OwnerAttr = nullptr;

  bool IsInherited() const;
  std::unique_ptr<TSocketAddr> ToStableAddr() const;

  TCustomValue* GetAddr() override;
  TOMSocketAddr* Address() { return static_cast<TOMSocketAddr*>(GetAddr()); }
  bool IsDeleted() const override { return Decl->Deleted; }
  TOMEntity* Rebind() override;
  // An inherited socket is switched off (mark 1) in its owner and descendants; any other is deleted.
  void Delete() override;
};

}  // namespace qx
