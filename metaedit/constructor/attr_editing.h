// Attribute editing: TVAttr, the virtual entity of one attribute of a type. It holds the
// attribute's property snapshot, checks a change against the attribute rules, creates the
// attribute (through the metadata constructor, which numbers it above every number the owner's
// family uses) or stores the snapshot into it, and keeps the type lists of the sorting attributes
// built on a list in step with the list.
//
// The relation descriptor of the snapshot is the low 32 bits of its X1 (byte 0 multiplicity, 1
// kind, 2 direction, 3 role); the high 32 bits are the relation-partner link, which the descriptor
// setters keep.
//
// The three trigger values of a reference attribute are bounded by the relation kind and the
// attribute's side (its direction byte): each allowed set is a bit mask over the values (bit n
// allows value n) with a default, TriggerRule below. Delete trigger: 0 no reaction, 1 delete the
// referenced object, 2 delete it but leave it linked, 3 refuse while the reference holds a value,
// 4 break the relation, 5 unlink one side. Restore triggers: 0 no reaction, 1 abort the restore,
// 2 clear the reference, 3 restore the referenced object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metaedit/alteration/decl_props.h"
#include "metaedit/constructor/meta_core.h"
#include "metaedit/constructor/virtual_meta.h"
#include "model/declared/decl_attrs.h"
#include "model/editing/meta_addr.h"

namespace qx {

// The three triggers of an attribute, in the order of their fields.
enum TAttrTrigger : uint8_t { atDelete = 0, atRestoreDeleted = 1, atRestoreDestroyed = 2 };

struct TTriggerRule {
  uint8_t Mask = 0;
  uint8_t Default = 0;
};

// The allowed values and the default of a trigger for a relation kind (TRelKind) on a side (0 for
// direction 0, 1 for any other). A kind beyond rkSingleInv raises "CASE OUT OF RANGE: AKind".
TTriggerRule TriggerRule(uint8_t kind, uint8_t direction, TAttrTrigger trigger);

// What the designer sees of a trigger: its label ("Триггер удаления", "Объект удален", "Объект
// отсутствует") and the text of each of its values, value n at index n (delete 0..5, restore 0..3).
std::string_view TriggerCaption(TAttrTrigger trigger);
const std::vector<std::string_view>& TriggerValueTexts(TAttrTrigger trigger);

class TVAttr : public TVirtualMeta {
  QX_CLASS(TVAttr, TVirtualMeta)

public:
  // An empty copy with a fresh snapshot.
  TVAttr();
  ~TVAttr() override;

  // A bound copy of the attribute; Owner is its type; with ReadNow the snapshot is read at once.
  static std::unique_ptr<TVAttr> CreateFromAddr(const TAttrAddr& attr, bool read_now);
  // A new copy (IsNew set) of an attribute of Owner with these snapshot fields; with ApplyNow it
  // is applied at once (a refusal passes on and the copy is freed).
  static std::unique_ptr<TVAttr> CreateNew(int32_t owner_idt, bool apply_now, int16_t precision, int32_t value_type_idt,
                                           uint8_t value_physic, std::string_view name);

  // The attribute's address; nil while the copy is new.
  const TAttrAddr* Attr() const { return attr_.get(); }
  void SetAttr(std::unique_ptr<TAttrAddr> addr) { attr_ = std::move(addr); }
  // The type that holds (or will hold) the attribute; nil for an empty copy.
  const TTypeAddr* Owner() const { return owner_.get(); }
  void SetOwner(std::unique_ptr<TTypeAddr> addr) { owner_ = std::move(addr); }
  TAttrProps& Props() const { return *props_; }
  // Takes the snapshot (nil: a fresh one).
  void SetProps(std::unique_ptr<TAttrProps> props);

  // --- the relation descriptor of the snapshot ---
  // The partner link or the descriptor is not zero.
  bool IsReference() const;
  bool IsSortingAttr() const { return Role() == 2; }
  uint8_t Multiplicity() const { return DescriptorByte(0); }
  uint8_t Kind() const { return DescriptorByte(1); }
  uint8_t Direction() const { return DescriptorByte(2); }
  uint8_t Role() const { return DescriptorByte(3); }
  void SetMultiplicity(uint8_t value) { SetDescriptorByte(0, value); }
  void SetKind(uint8_t value) { SetDescriptorByte(1, value); }
  void SetDirection(uint8_t value) { SetDescriptorByte(2, value); }
  void SetRole(uint8_t value) { SetDescriptorByte(3, value); }

  // The three triggers := the defaults of TriggerRule for the snapshot's kind and direction.
  void SetDefaultTriggers();

  // The attribute the address designates now; nil for a new copy or a vanished attribute.
  TAttr* LiveAttr() const;
  TType* OwnerType() const;

  // The snapshot := the attribute's current properties.
  void Refresh() override;
  // The trigger checks, then a new attribute created in the owner (Attr set) or the snapshot
  // stored into the bound one, whose allowed and forbidden type lists then go to the sorting
  // attributes built on it.
  void Write() override;
  // Refuses the owner's class-name attribute; otherwise the structure alteration deletes it.
  void DeleteEntity() override;
  // The attribute rules, in order; the first broken one raises. A new unnamed attribute of an
  // atomic value type takes the type's name, a named one is made unique among the owner's.
  void Check() override;

private:
  uint8_t DescriptorByte(int index) const;
  void SetDescriptorByte(int index, uint8_t value);
  // The rules that compare a bound copy with the live attribute.
  void CheckAgainstLive(const TAttr& live) const;
  void CheckTriggers() const;

  std::unique_ptr<TAttrAddr> attr_;
  std::unique_ptr<TTypeAddr> owner_;
  std::unique_ptr<TAttrProps> props_;
};

// The metadata constructor's attribute editing: attribute slots numbered over the owner's family,
// snapshots stored, the type lists of sorting attributes kept in step, single properties set
// through bound copies, new attributes.
class TMetaAttrEditing : public virtual TMetaCore {
public:
  // A new base attribute numbered one above every attribute number of the type and its
  // descendants.
  std::unique_ptr<TAttrAddr> CreateAttrSlot(int32_t idt, const TAttrProps& props);
  // The snapshot stored into the attribute, then its type lists given to the sorting attributes
  // built on it.
  void StoreAttr(int32_t idt, int32_t ida, const TAttrProps& props);
  // The allowed and forbidden type lists of the list IDA copied to every sorting attribute whose
  // base list it is, in the type and its descendants.
  void PropagateTypeLists(TType* type, int32_t ida);
  // The functional of kind 1 (initialization), 2 (main) or 3 (limiting) := the registered class
  // (nil: none), through a bound copy; another kind raises "CASE OUT OF RANGE: AFuncKind".
  void SetFunctional(int32_t idt, int32_t ida, uint8_t func_kind, TClass func_class);
  // One property each, through a bound copy that is applied.
  void SetPrecision(int32_t idt, int32_t ida, int16_t precision);
  void RenameAttr(int32_t idt, int32_t ida, std::string_view name);
  void SetContextMark(int32_t idt, int32_t ida, uint8_t mark);
  void SetHidden(int32_t idt, int32_t ida, bool hidden);
  void SetAttrGUID(int32_t idt, int32_t ida, std::string_view guid);
  // By the attribute's name in the type (or the type's name): "Атрибут не найден", "Тип не найден".
  void SetAttrGUIDByName(int32_t idt, std::string_view attr_name, std::string_view guid);
  void SetAttrGUIDByTypeName(std::string_view type_name, std::string_view attr_name, std::string_view guid);
  // A new attribute of these properties, applied.
  std::unique_ptr<TVAttr> NewAttrCopy(int32_t idt, std::string_view name, int16_t precision,
                                      std::string_view element_names, int32_t dimension, uint8_t key_complex,
                                      int32_t key_type_idt, TClass main_func_class, uint8_t physic,
                                      int32_t value_type_idt);
  // Representation 0x00.
  TAttr* NewSimpleAttr(int32_t idt, std::string_view name, int16_t precision, int32_t value_type_idt);
};

}  // namespace qx
