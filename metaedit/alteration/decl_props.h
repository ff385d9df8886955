// Snapshots of the editable properties of the declaration's entities: what the metadata editing
// reads out of a type, attribute, socket or resource, changes and writes back, and what the
// propagation of a change compares a descendant's values with. A snapshot holds values and keys
// only (IDT, IDA, IDS, resource identifiers, registry positions of functionals), never the
// entities or functionals themselves, so it stays valid while copy-on-write replaces an
// attribute's object or a cancelled session reloads the declaration. Keys resolve against the
// global declaration when a snapshot is applied or compared.
//
// A functional is kept as its registry position in its kind's list (TFuncManager, 1-based, 0 for
// none) and clones of its parameter values in property order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cells.h"
#include "foundation/containers/containers.h"
#include "model/atoms/atoms.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/editing/meta_addr.h"
#include "platform/object.h"

namespace qx {

class TFuncProps : public TObject {
public:
  TFuncProps();
  ~TFuncProps() override;
  TFuncProps(const TFuncProps&) = delete;
  TFuncProps& operator=(const TFuncProps&) = delete;

  int32_t Index = 0;  // 1-based registry position in the functional's kind; 0 for none

  // Index and clones of every parameter value; nil gives index 0 and no values.
  void Capture(const TFunctional* func);
  // For nil, Index 0; else the same index, as many values as the functional has parameters and
  // every one equal (two atoms of different classes raise "Ошибка атомарных типов: %s и %s").
  bool Matches(const TFunctional* func) const;
  // The functional this snapshot describes, for a holder that has Existing now: nil for index 0;
  // Existing itself when it has the index (Kept set; the holder keeps it); else a new one that the
  // registry makes for (Kind, Index) with Owner and Role. The parameter values are assigned into
  // the one that stays, property by property.
  std::unique_ptr<TFunctional> Materialize(TFunctional* existing, TAttr* owner, uint8_t role, uint8_t kind,
                                           bool& kept) const;
  // Holder gets the same index and clones of the values.
  void CopyTo(TFuncProps& holder) const;
  // The class registered at Index in the incoming list; nil for 0 and for a position not plugged.
  TClass DeclClass() const;
  // Index 0, no values.
  void Clear();
  int32_t Count() const;
  // 1-based; nil beyond the list.
  TAtomValue* Values(int32_t index) const;
  // Takes the atom; the list grows to Index.
  void SetValue(int32_t index, std::unique_ptr<TAtomValue> atom);
  // Takes the list, whose items are atoms (nil: no values).
  void SetValueList(std::unique_ptr<TIndexList> list);

private:
  std::unique_ptr<TIndexList> values_;  // owns its atoms
};

// The base of the entity snapshots: the deleted and hidden flags and the declaration entity number.
class TDeclEntityProps : public TObject {
public:
  bool Deleted = false;
  uint32_t UID = 0;  // the declaration entity number; 0 for an entity not registered yet
  bool IsHidden = false;

  void CaptureBase(const TDeclEntity& entity);
  // The flags; the number only when the entity has none yet.
  void ApplyBase(TDeclEntity& entity) const;
  // Whether a property of the snapshot's class differs from the entity's, which is of the entity
  // class the snapshot is made for.
  virtual bool Differs(const TDeclEntity& entity) const = 0;
  // The deleted or hidden flags differ, else Differs.
  static bool PropsDiffer(const TDeclEntityProps& props, const TDeclEntity& entity);
};

class TTypeProps : public TDeclEntityProps {
public:
  TTypeProps() = default;
  ~TTypeProps() override;
  TTypeProps(const TTypeProps&) = delete;
  TTypeProps& operator=(const TTypeProps&) = delete;

  std::string name;
  int16_t Exactness = 0;
  TTypeAddrL Ancestors;  // the direct parents
  uint8_t kind = 0;      // TTypeKindCode
  int32_t PriorAnc = 0;  // the IDT of the priority ancestor
  std::string IOMask;
  std::string Task;
  int32_t NameAttr = 0;  // IDA
  int32_t FormCreate = 0;  // the resource identifiers of the forms
  int32_t FormModify = 0;
  int32_t FormList = 0;
  int32_t FormSelect = 0;
  std::string GUID;
  int32_t PrimaryAttr = 0;  // IDA of the class-name attribute

  // The image address cell of the icon (owned), nil for none.
  PCell Icon() const { return icon_; }
  // Takes the cell; the old one is freed.
  void SetIcon(PCell cell);

  // name, kind, Exactness and PriorAnc at once, and the parent's address added (nil adds none).
  void Init(std::string_view type_name, uint8_t type_kind, int16_t exactness, int32_t prior_anc, const TType* parent);
  void Capture(const TType& type);
  // The name through the type's setter; the parent list rebuilt from the addresses' type keys;
  // NameAttr, PrimaryAttr and the forms become the type's own attribute and resource of those
  // identifiers (nil when it has none); a copy of the icon.
  void Apply(TType& type) const;
  // Every property but PriorAnc: the parents as a set, the icon as a cell, the attribute and form
  // references by identifier.
  bool Differs(const TDeclEntity& entity) const override;

private:
  PCell icon_ = nullptr;
};

class TAttrProps : public TDeclEntityProps {
public:
  TAttrProps();
  ~TAttrProps() override;
  TAttrProps(const TAttrProps&) = delete;
  TAttrProps& operator=(const TAttrProps&) = delete;

  bool isAutoFill = false;  // flag bit 1
  bool isLateFill = false;  // flag bit 2
  bool isDynamic = false;   // flag bit 0
  int64_t X1 = 0;
  int32_t ElementCount = 0;
  std::string Name;
  int16_t Exactness = 0;
  uint8_t KeyComplex = 0;
  uint8_t Physic = 0;        // the ValuePhysic byte
  std::string ElementNames;  // one element name per line
  bool KeyUnique = false;    // flag bit 3
  int16_t KeyEtn = 0;
  TTypeAddrL VTL_LEGAL;
  TTypeAddrL VTL_TABOO;
  uint8_t DelTrigger = 0;
  uint8_t RstrDelTrgr = 0;
  uint8_t RstrLackTrgr = 0;
  std::string IOMask;
  uint8_t Store = 0;
  uint8_t EVisibility = 0;
  bool isObjHEntry = false;  // flag bit 5
  std::string GUID;          // the attribute keeps at most 38 characters

  // The value type; nil for none.
  const TTypeAddr* AType() const { return a_type_.get(); }
  void SetAType(std::unique_ptr<TTypeAddr> addr) { a_type_ = std::move(addr); }
  // The key type; nil for none.
  const TTypeAddr* KeyType() const { return key_type_.get(); }
  void SetKeyType(std::unique_ptr<TTypeAddr> addr) { key_type_ = std::move(addr); }
  // The initialising, calculating and limiting functionals (kinds 1, 2 and 3 of the attribute).
  TFuncProps& InitFunc() const { return *init_func_; }
  TFuncProps& CalcFunc() const { return *calc_func_; }
  TFuncProps& LimitFunc() const { return *limit_func_; }
  // Take the snapshot (nil: an empty one); the one held before is freed.
  void SetInitFunc(std::unique_ptr<TFuncProps> func);
  void SetCalcFunc(std::unique_ptr<TFuncProps> func);
  void SetLimitFunc(std::unique_ptr<TFuncProps> func);
  // Kind 1 InitFunc, 2 CalcFunc, 3 LimitFunc, 0 nothing; another kind "CASE OUT OF RANGE: AKind".
  void SetFuncIndex(uint8_t func_kind, int32_t index);
  // The index of kinds 1 to 3; 0 for any other kind.
  int32_t FuncIndexOfKind(uint8_t func_kind) const;

  // The parts of Physic: bit 2, bits 4-6, bit 3, bit 7.
  uint8_t PhysicComplex() const;
  uint8_t PhysicElement() const;
  uint8_t PhysicMethod() const;
  uint8_t PhysicFlag() const;
  void SetPhysicComplex(uint8_t value);
  void SetPhysicElement(uint8_t value);
  void SetPhysicMethod(uint8_t value);
  void SetPhysicFlag(uint8_t value);

  // Name, Physic, Exactness and the value type (by IDT, 0 for none) at once.
  void Init(std::string_view attr_name, uint8_t physic, int16_t exactness, int32_t value_type_idt);
  void Capture(const TAttr& attr);
  // The value and key types resolved; each functional materialized (incoming kind, the attribute
  // as owner, its own role) in place of the attribute's one; the element names replaced; GUID cut
  // to 38 characters.
  void Apply(TAttr& attr) const;
  // Every property: the types by IDT, the functionals by Matches, the element names as text, the
  // type lists as sets, X1 as one 64-bit value.
  bool Differs(const TDeclEntity& entity) const override;
  // The element names as the attribute holds them once applied.
  bool SameElementNames(const TAttr& attr) const;

private:
  std::unique_ptr<TTypeAddr> a_type_;
  std::unique_ptr<TTypeAddr> key_type_;
  std::unique_ptr<TFuncProps> calc_func_;
  std::unique_ptr<TFuncProps> limit_func_;
  std::unique_ptr<TFuncProps> init_func_;
};

// Bits of a socket's flag byte (TSocket::SockFlags).
constexpr int kSocketWholeArrayBit = 0;  // the socket serves every element of an array attribute
constexpr int kSocketFlag1Bit = 1;
constexpr int kSocketSBit = 2;
constexpr int kSocketUBit = 3;
constexpr int kSocketRBit = 4;
constexpr int kSocketReverseBit = 5;
constexpr int kSocketPairBit = 7;

// A socket's properties. Its links are kept as the IDA of the link attribute and the IDS of the
// link socket; the flags are the bits of the socket's flag byte.
class TSocketProps : public TDeclEntityProps {
public:
  TSocketProps();
  ~TSocketProps() override;
  TSocketProps(const TSocketProps&) = delete;
  TSocketProps& operator=(const TSocketProps&) = delete;

  bool UFlag = false;       // bit 3
  bool Flag1 = false;       // bit 1
  bool SFlag = false;       // bit 2
  bool WholeArray = false;  // bit 0
  bool RFlag = false;       // bit 4
  int32_t SetA = 0;
  int32_t GetA = 0;
  int32_t GetCtxA = 0;
  int32_t Element = 0;
  int32_t SetS = 0;
  int32_t GetS = 0;
  int32_t Code1 = 0;  // the parameter number
  int32_t GetCtxS = 0;
  uint8_t Code2 = 0;  // the feeding functional kind: 1 initialisation, 2 main, 3 limiting, 4 none
  uint8_t Code3 = 0;  // the byte value
  uint8_t Kind = skMain;
  uint8_t Vector = svOut;
  int32_t SocketType = 0;  // the IDT of the restriction type; 0 for none
  bool Reverse = false;    // bit 5
  bool PairMark = false;   // bit 7
  int32_t GetCtxA2 = 0;
  int32_t GetCtxS2 = 0;

  TFuncProps& OutFunc() const { return *out_func_; }
  TFuncProps& SrcFunc() const { return *src_func_; }
  // Take the snapshot (nil: an empty one); the one held before is freed.
  void SetOutFunc(std::unique_ptr<TFuncProps> func);
  void SetSrcFunc(std::unique_ptr<TFuncProps> func);

  // Kind, element, flag bits 0, 2, 3 and 4, vector, feeding kind, parameter number, the outgoing
  // functional's index (of OutFunc, nil for none) and the restriction type at once.
  void Init(uint8_t socket_kind, int32_t element, bool whole_array, bool s_flag, bool u_flag, bool r_flag,
            uint8_t vector, uint8_t feed_kind, int32_t param_number, const TFunctional* out_func,
            int32_t restriction_idt);
  // Every property; the source functional keeps what the caller put there, and only a snapshot
  // holding none takes the socket's, so that writing the snapshot back keeps the socket's constant.
  void Capture(const TSocket& socket);
  // Every property but the source functional.
  bool Differs(const TDeclEntity& entity) const override;

private:
  std::unique_ptr<TFuncProps> out_func_;
  std::unique_ptr<TFuncProps> src_func_;
};

class TResourceProps : public TDeclEntityProps {
public:
  std::string Name;
  uint8_t Code1 = 0;
  uint8_t Code2 = 0;
  int32_t Value = 0;

  void Capture(const TResource& resource);
  void Apply(TResource& resource) const;
  // The name, the two bytes and the value.
  bool Differs(const TDeclEntity& entity) const override;
};

}  // namespace qx
