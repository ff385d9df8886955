// The small value types that travel with every data source between its designer, its form
// configuration and its two halves: the columns the form's entities read (attribute selection
// contexts, kept in the source's column list), the per-attribute options of the source and its
// sorting properties. Each has a record (an object blob field tree) in which it is sent and stored;
// an absent field reads as nil, false or 0.
//
// Column record:            1 INT Kind, 2 INT Index, 3 INT OutFunc, 4 AttrAddr, 5 EditRefAddr,
//                           6 OutFuncNearParam, 7 OutFuncFarParam, 8 NestedAddr (value cells, each
//                           only when set), 9 STR ScriptText when not empty.
// Column-list record:       entry i is the record of the column at position i (empty when free).
// Attribute-options record: entry i = {1 AttrAddr, 2 BOOL MustInit, 3 atom cell of DefaultValue
//                           when set, 4 BOOL NoLinkInit only when true}.
// Sorting-properties record: 1 DefaultSortAttr, 2 FilterKey (value cells or nil), 3 BOOL
//                           AllowDynamic, 4 entry i = {1 attribute address, 2 BOOL Allowed}.
//
// Records reach here from the peer and from stored configurations: every value cell is read back
// as the class it must be ("Несовпадение типов" otherwise), and counts come from the validated
// blob's own nodes, never from a number inside the data.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/components/obj_maker.h"
#include "foundation/containers/containers.h"
#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_addresses.h"
#include "runtime/records/om_value.h"

namespace qx {

class TCustomDataSource;
class TASCList;

// The value of a value cell as an object of class T, nil for nil; a cell of another class raises
// "Несовпадение типов".
template <class T>
std::unique_ptr<T> ValueFromCellAs(const PCell cell) {
  if (cell == nullptr) return nullptr;
  auto value = std::make_unique<T>();
  value->LoadFromCell(cell);
  return value;
}

// Kinds of a column: 0 read for the current row only, 1 for every row of the page; kinds above
// kMaxReadColumnKind are never read.
constexpr uint8_t kMaxReadColumnKind = 7;

// A column: the attribute path whose value (or outgoing functional result) a form entity reads.
class TAttrSelectionContext : public TObject {
public:
  // Joins the source's column list (when a source is given) and takes the address over.
  TAttrSelectionContext(TCustomDataSource* source, std::unique_ptr<TOMAttrAddr> attr_addr);
  // Leaves its list.
  ~TAttrSelectionContext() override;
  TAttrSelectionContext(const TAttrSelectionContext&) = delete;
  TAttrSelectionContext& operator=(const TAttrSelectionContext&) = delete;

  // Every setter changes the field only when the value differs, and then sets Changed. The
  // address-valued ones take their argument over.
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr);
  uint8_t Kind() const { return kind_; }
  void SetKind(uint8_t kind);
  int32_t OutFunc() const { return out_func_; }
  void SetOutFunc(int32_t out_func);
  const TOMValue* OutFuncNearParam() const { return near_param_.get(); }
  void SetOutFuncNearParam(std::unique_ptr<TOMValue> value);
  const TOMValue* OutFuncFarParam() const { return far_param_.get(); }
  void SetOutFuncFarParam(std::unique_ptr<TOMValue> value);
  const TOMAttrAddr* EditRefAddr() const { return edit_ref_addr_.get(); }
  void SetEditRefAddr(std::unique_ptr<TOMAttrAddr> addr);
  const TOMDObjAddr* NestedAddr() const { return nested_addr_.get(); }
  void SetNestedAddr(std::unique_ptr<TOMDObjAddr> addr);
  const std::string& ScriptText() const { return script_text_; }
  void SetScriptText(const std::string& text);

  // 1-based position in its source's column list; 0 while in no list. Kept by the list.
  int32_t Index = 0;
  bool Changed = false;

  TCustomDataSource* Source() const { return source_; }
  // Leaves the old source's list (its place becomes nil, Index 0) and joins the new one.
  void SetSource(TCustomDataSource* source);
  // AttrAddr as an atom path, made on first use and dropped when AttrAddr changes; nil without a
  // valid address.
  const TAtomPath* GetPath();
  // 0 (no key) when neither parameter of the outgoing functional is set, else Index.
  intptr_t ParamKey() const;

  void LoadFromRecord(const TObjMaker& record);
  void SaveToRecord(TObjMaker& record) const;

private:
  friend class TASCList;

  std::unique_ptr<TOMAttrAddr> attr_addr_;
  uint8_t kind_ = 0;
  TCustomDataSource* source_ = nullptr;
  std::unique_ptr<TAtomPath> path_;
  int32_t out_func_ = 0;
  std::unique_ptr<TOMValue> near_param_;
  std::unique_ptr<TOMValue> far_param_;
  std::unique_ptr<TOMAttrAddr> edit_ref_addr_;
  std::unique_ptr<TOMDObjAddr> nested_addr_;
  std::string script_text_;
  TASCList* list_ = nullptr;  // the list whose place the column holds
};

// The columns of one source by position; a free position is nil. Owns its columns unless the
// ownership kind is switched off (the client half's list).
class TASCList : public TObjList {
public:
  explicit TASCList(bool owns_columns = true) : TObjList(owns_columns ? okObject : okNone) {}
  // Every column still in the list loses its place (Index 0, no source) before it is released.
  ~TASCList() override;

  // Set by every insertion, removal or replacement of an item.
  bool Changed = false;
  // The list's flag or any column's.
  bool IsChanged() const;
  // 0-based; nil for a free position.
  TAttrSelectionContext* Item(int index) const { return ItemAs<TAttrSelectionContext>(Get(index)); }
  // At the first free position, else appended; Index := its 1-based position.
  void AddContext(TAttrSelectionContext* column);
  // Index := 0, then its position becomes nil (an owning list frees the column).
  void RemoveContext(TAttrSelectionContext* column);
  void SetAllChanged(bool value);
  void SaveToRecord(TObjMaker& record) const;
  // Clears the list, then loads every non-empty entry i as a new column at position i, the last
  // entry first. New columns have no source unless source is given.
  void LoadFromRecord(const TObjMaker& record, TCustomDataSource* source = nullptr);

protected:
  void Notify(void* item, TListNotification action) override;
};

class TDSAttrOptions;

// The options of one attribute of the source's class. Every setter marks the owner changed.
class TDSAttrOption : public TObject {
public:
  TDSAttrOption() = default;
  TDSAttrOption(const TDSAttrOption&) = delete;
  TDSAttrOption& operator=(const TDSAttrOption&) = delete;

  bool MustInit() const { return must_init_; }
  void SetMustInit(bool value);
  const TAtomValue* DefaultValue() const { return default_value_.get(); }
  void SetDefaultValue(std::unique_ptr<TAtomValue> value);
  TDSAttrOptions* Owner() const { return owner_; }
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr);
  bool NoLinkInit() const { return no_link_init_; }
  void SetNoLinkInit(bool value);

  std::unique_ptr<TDSAttrOption> Clone() const;
  void LoadFromRecord(const TObjMaker& record);
  void SaveToRecord(TObjMaker& record) const;

private:
  friend class TDSAttrOptions;
  void MarkOwner();

  bool must_init_ = false;
  std::unique_ptr<TAtomValue> default_value_;
  TDSAttrOptions* owner_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  bool no_link_init_ = false;
};

// The per-attribute options of a source, for the class ClassId (0: none).
class TDSAttrOptions : public TObject {
public:
  TDSAttrOptions() = default;
  TDSAttrOptions(const TDSAttrOptions&) = delete;
  TDSAttrOptions& operator=(const TDSAttrOptions&) = delete;

  bool Changed = false;
  int32_t ClassId() const { return class_id_; }

  // Appended, its owner set; Changed.
  void Add(std::unique_ptr<TDSAttrOption> option);
  // Removed and freed; Changed.
  void Remove(TDSAttrOption* option);
  // The first option whose address is valid and equal; nil when none. "Класс не передан" without a
  // class.
  TDSAttrOption* Find(const TOMAttrAddr& addr) const;
  int Count() const { return items_.Count(); }
  // 0-based.
  TDSAttrOption* Item(int index) const { return ItemAs<TDSAttrOption>(items_.Get(index)); }
  // The class and copies of all options.
  void Assign(const TDSAttrOptions& other);
  std::unique_ptr<TDSAttrOptions> Clone() const;
  // Clears the list, adds one option per entry, clears Changed and retargets.
  void LoadFromRecord(const TObjMaker& record);
  void SaveToRecord(TObjMaker& record) const;
  // When the class differs: stores it and retargets.
  void SetClass(int32_t class_id);
  // For each option (last first) with a valid address: retargeted to the class; an attribute of
  // the class itself replaces the address, one reached only through a path deletes the option.
  void Retarget();

private:
  TObjList items_{okObject};
  int32_t class_id_ = 0;
};

class TDSSortingProps;

// Whether sorting by one attribute is allowed.
class TDSAttrProp : public TObject {
public:
  TDSSortingProps* Owner = nullptr;
  std::unique_ptr<TOMAttrAddr> AttrAddr;
  bool Allowed() const { return allowed_; }
  // Marks the owner changed when the value differs.
  void SetAllowed(bool value);

private:
  friend class TDSSortingProps;
  bool allowed_ = false;
};

// The sorting properties of a source: allowed sortings, the default sorting and the filter key.
class TDSSortingProps : public TObject {
public:
  TDSSortingProps() = default;
  TDSSortingProps(const TDSSortingProps&) = delete;
  TDSSortingProps& operator=(const TDSSortingProps&) = delete;

  bool Changed = false;
  bool AllowDynamic() const { return allow_dynamic_; }
  // Changed only when different.
  void SetAllowDynamic(bool value);
  const TOMAttrAddr* FilterKey() const { return filter_key_.get(); }
  const TOMAttrAddr* DefaultSortAttr() const { return default_sort_attr_.get(); }
  // Each taken over; always marks changed.
  void SetFilterKey(std::unique_ptr<TOMAttrAddr> addr);
  void SetDefaultSortAttr(std::unique_ptr<TOMAttrAddr> addr);
  // nil while no prop was ever added.
  const TObjList* Attrs() const { return attrs_.get(); }
  int AttrCount() const { return attrs_ ? attrs_->Count() : 0; }
  TDSAttrProp* Attr(int index) const { return ItemAs<TDSAttrProp>(attrs_->Get(index)); }

  void Assign(const TDSSortingProps& other);
  std::unique_ptr<TDSSortingProps> Clone() const;
  // Frees Attrs and both addresses.
  void Clear();
  // The position of the prop of an equal address, -1 when none.
  int IndexOf(const TOMAttrAddr& addr) const;
  // That prop, or a new one (Allowed false) appended; the list is made when missing.
  TDSAttrProp* FindOrAdd(const TOMAttrAddr& addr);
  void LoadFromRecord(const TObjMaker& record);
  void SaveToRecord(TObjMaker& record) const;
  // FilterKey, DefaultSortAttr and every prop's address retargeted to the class; an address is
  // replaced when the retargeting yields one.
  void Retarget(const TOMTypeAddr& type_addr);

private:
  bool allow_dynamic_ = true;
  std::unique_ptr<TOMAttrAddr> filter_key_;
  std::unique_ptr<TOMAttrAddr> default_sort_attr_;
  std::unique_ptr<TObjList> attrs_;
};

}  // namespace qx
