// TObjMaker: the cursor through which records are built and read inside an object blob. A record is
// a NODE cell whose fields are numbered from 1 in slot order (field 0 is the record itself); the
// maker holds a current route, and field i means the cell at current route + [i]. Nested records are
// entered (the route lengthened, the old length saved on a level stack) and left again.
//
// A missing field reads as the neutral value (0, false, "", nil); a field of another cell type raises
// the typed reader's message. Writing a field creates and widens the records on the way. Every field
// access lengthens the current route in place for the call and cuts it back on every way out, errors
// included: after a failed access the maker stands where it stood before.
//
// TChildRecords caches typed child makers that view the items of list fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/route.h"
#include "foundation/containers/containers.h"
#include "platform/object.h"

namespace qx {

class TObjMaker;
class TChildRecords;

// The class of a child maker: makes a new maker of the class with no blob (its Create). Child makers
// are then attached to their record with the virtual Attach.
using TObjMakerClass = TObjMaker* (*)();

template <class T>
TObjMaker* MakerClassOf() {
  return new T();
}

// One element of PutValues, as an array of constants holds it.
class TMakerValue {
public:
  enum class Kind { Integer, Boolean, String, Pointer, Object, Int64, Float, Currency };

  TMakerValue(int32_t v) : kind_(Kind::Integer), int_(v) {}
  TMakerValue(bool v) : kind_(Kind::Boolean), int_(v ? 1 : 0) {}
  TMakerValue(const char* v) : kind_(Kind::String), str_(v ? v : "") {}
  TMakerValue(std::string_view v) : kind_(Kind::String), str_(v) {}
  TMakerValue(const std::string& v) : kind_(Kind::String), str_(v) {}
  // A cell handed to the blob as it is; nil leaves the field empty.
  TMakerValue(PCell v) : kind_(Kind::Pointer), cell_(v) {}
  TMakerValue(std::nullptr_t) : kind_(Kind::Pointer) {}
  TMakerValue(TObject* v) : kind_(Kind::Object), object_(v) {}
  // Kinds that a record cannot hold; PutValues refuses them.
  TMakerValue(int64_t v) : kind_(Kind::Int64), int_(v) {}
  TMakerValue(double v) : kind_(Kind::Float), float_(v) {}
  TMakerValue(long double v) : kind_(Kind::Float), float_(v) {}
  static TMakerValue Currency(int64_t scaled) {
    TMakerValue v(scaled);
    v.kind_ = Kind::Currency;
    return v;
  }

  Kind kind() const { return kind_; }
  // A record can hold it: false for the 64-bit, floating-point and currency kinds.
  bool Holdable() const {
    return kind_ == Kind::Integer || kind_ == Kind::Boolean || kind_ == Kind::String || kind_ == Kind::Pointer ||
           kind_ == Kind::Object;
  }
  int64_t AsInt() const { return int_; }
  std::string_view AsString() const { return str_; }
  PCell AsCell() const { return cell_; }
  TObject* AsObject() const { return object_; }

private:
  Kind kind_;
  int64_t int_ = 0;
  long double float_ = 0;
  std::string_view str_;
  PCell cell_ = nullptr;
  TObject* object_ = nullptr;
};

class TObjMaker : public TObject {
public:
  // Create: no blob; base route and current route empty.
  TObjMaker();
  // CreateOn: a maker over an existing blob.
  TObjMaker(PObj obj, bool owns_obj);
  ~TObjMaker() override;
  TObjMaker(const TObjMaker&) = delete;
  TObjMaker& operator=(const TObjMaker&) = delete;

  // A maker owning a new empty blob of kind 100 without info bytes: the usual way to build a record.
  static TObjMaker CreateNew();
  static TObjMaker CreateOn(PObj obj, bool owns_obj) { return TObjMaker(obj, owns_obj); }
  // With make_obj a new empty blob of the kind is made and attached.
  static TObjMaker CreateWith(bool make_obj, uint8_t obj_kind, bool owns_obj);
  static TObjMaker CreateWithKind(bool make_obj, bool owns_obj, uint8_t obj_kind) {
    return CreateWith(make_obj, obj_kind, owns_obj);
  }

  // --- blob and routes ---
  PObj Obj() const { return obj_; }
  bool OwnsObj = false;
  // Nothing when obj is the current blob; else frees the current one when owned, attaches obj,
  // resets the base route (and the current route) to the empty route and calls Changed.
  void SetObj(PObj obj);
  // With free_old the current blob is freed whether owned or not; then SetObj and SetBaseRoute.
  void SetObjRoute(PObj obj, const PRoute base_route, bool free_old);
  // SetObjRoute with a new empty blob and the empty base route; OwnsObj stays.
  void NewObj(uint8_t obj_kind, int32_t info_size, bool free_old);
  // Packs first when asked, then hands the blob over (the caller owns it) and calls Changed.
  PObj ExtractObj(bool pack);
  void PackObj();
  // Base route := a copy of route (nil: the empty route); the current route := a copy of the base.
  void SetBaseRoute(const PRoute route);
  // Current route := a copy of route, unless equal; nil leaves the maker without a current route.
  void SetRoute(const PRoute route);
  PRoute BaseRoute() const { return base_; }
  PRoute CurrentRoute() const { return route_; }
  // True when there is no cell at the base route.
  bool IsEmpty() const;
  // SetObj of the loaded blob (which the maker frees only when it owns its blobs); ObjSaveToFile.
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

  // --- levels ---
  void PushLevel();
  // Appends index to the current route (0 changes nothing) without saving a level.
  void Down(int32_t index);
  // PushLevel, then Down: pair with LeaveLevel (TMakerLevel does it on every way out).
  void Enter(int32_t index);
  void EnterRoute(std::span<const int32_t> indexes, bool push);
  void EnterRoute(std::initializer_list<int32_t> indexes, bool push) {
    EnterRoute(std::span<const int32_t>(indexes.begin(), indexes.size()), push);
  }
  // Pops levels saved lengths and cuts the current route to the last one popped; 0 does nothing.
  // Popping more levels than were saved raises EListError.
  void Leave(int levels);
  void LeaveLevel() { Leave(1); }
  int LevelCount() const { return static_cast<int>(levels_.size()); }

  // --- reading fields (index 0: the current record itself) ---
  // The cell of the field, still owned by the blob; nil without a blob or field.
  PCell GetCell(int32_t index) const;
  PCell GetObj(int32_t index) const { return GetCell(index); }
  PCell GetData(int32_t index) const { return GetCell(index); }
  PCell GetValue(int32_t index) const { return GetCell(index); }
  // The cell at current route + route.
  PCell GetCellAt(const PRoute route) const;
  // The number of fields of the record at index; 0 when it is no record.
  int32_t Count(int32_t index) const;
  int32_t FieldCount(int32_t index) const { return Count(index); }
  bool IsNode(int32_t index) const;
  int32_t GetInt(int32_t index) const;
  void* GetPtr(int32_t index) const;
  bool GetBool(int32_t index) const;
  // The FLOAT field rounded to a double.
  double GetFloat(int32_t index) const;
  void GetStr(int32_t index, std::string& s) const;
  std::string GetStr(int32_t index) const;

  // --- writing fields ---
  // Stores cell (which the blob takes) as the field; nil empties it. Without a blob or a current
  // route raises EQXException "Нет объекта для записи". When the write fails the cell is freed.
  virtual void PutCell(int32_t index, PCell cell);
  void PutValue(int32_t index, PCell cell) { PutCell(index, cell); }
  void PutData(int32_t index, PCell cell) { PutCell(index, cell); }
  void PutInt(int32_t index, int32_t i);
  void PutPtr(int32_t index, const void* p);
  // BOOL: -1 for true, 0 for false.
  void PutBool(int32_t index, bool b);
  // FLOAT with flag byte 0xFF; the double widened exactly.
  void PutFloat(int32_t index, double x);
  void PutStr(int32_t index, std::string_view s);
  // Inserts a field at pos of the current record (pos 0 raises "Pos = NO_INDEX"); beyond the last
  // field it is PutCell. The cell may be nil (an empty field).
  void Insert(int32_t pos, PCell cell);
  // Frees the field; shift closes the gap. Without a blob nothing happens.
  void Delete(int32_t index, bool shift);
  // Delete without shift, and the cached child makers of the field are dropped.
  void DeleteField(int32_t index);
  // Deletes item of the list field index (closing the gap unless keep_slot) and drops its cached
  // child makers.
  void DeleteChild(int32_t index, int32_t item, bool keep_slot);
  // Deep copy of field src_index into field dest_index of dest (which is emptied first). Records
  // are copied where a leaf lies below them; each copied record is as wide as its highest
  // non-empty slot. dest may be this maker.
  void CopyTo(int32_t src_index, TObjMaker& dest, int32_t dest_index) const;
  // Fields 1..n of the record at index from the values: integers INT, booleans BOOL, texts STR, cells
  // as they are (nil: an empty field), a TObjMaker a deep copy of its current record, any other object
  // leaves its field alone. Other kinds raise "Неподдерживаемый тип параметра" before anything is
  // written.
  void PutValues(int32_t index, std::span<const TMakerValue> values);
  void PutValues(int32_t index, std::initializer_list<TMakerValue> values) {
    PutValues(index, std::span<const TMakerValue>(values.begin(), values.size()));
  }
  // A new list (owning nothing) of the INT fields 1..Count of the record at index, read as pointers;
  // nil when any of them cannot be read.
  std::unique_ptr<TIndexList> GetIndexList(int32_t index) const;
  // Empties field index, then writes the items (1-based) as INT fields 1..n of the record at index.
  void PutIndexList(int32_t index, const TIndexList& list);

  TChildRecords& GetChildren();
  bool HasChildren() const { return children_ != nullptr; }

  // --- virtual operations ---
  // After the blob was replaced or extracted: ResetChildren.
  virtual void Changed();
  // Packs the blob in place and resets the child cache.
  virtual void Pack();
  // Called after the child cache made a child maker for a field.
  virtual void ChildCreated(int32_t field_index, TObjMaker* child);
  // Makes this maker a view of field index (or alt_index when index is 0) of maker's current
  // record: same blob, not owned, base and current route there. nil raises "Не передан Maker".
  virtual void Attach(TObjMaker* maker, int32_t index, int32_t alt_index);
  // Detaches the blob (freed when owned), resets the base route and leaves no current route.
  virtual void Clear();
  // Opens the blob (or, with copy_first, a copy of the current record) in the desktop's viewer.
  virtual void Show(bool copy_first);
  virtual void ResetChildren();

  // CreateFrom: a new maker of cls viewing field index (or alt_index) of maker.
  static std::unique_ptr<TObjMaker> CreateFrom(TObjMakerClass cls, TObjMaker* maker, int32_t index,
                                               int32_t alt_index);

private:
  friend class TChildRecords;
  class FieldScope;

  void FreeObj();

  PObj obj_ = nullptr;
  std::vector<int> levels_;
  std::unique_ptr<TChildRecords> children_;
  PRoute route_ = nullptr;  // owned; nil only after Clear
  PRoute base_ = nullptr;   // owned, or the shared empty route
};

// Enter on construction, LeaveLevel on destruction: a nested record is always left again.
class TMakerLevel {
public:
  TMakerLevel(TObjMaker& maker, int32_t index) : maker_(maker) { maker_.Enter(index); }
  ~TMakerLevel() { maker_.LeaveLevel(); }
  TMakerLevel(const TMakerLevel&) = delete;
  TMakerLevel& operator=(const TMakerLevel&) = delete;

private:
  TObjMaker& maker_;
};

// The typed child makers of list fields of one maker, made on demand and cached per item.
class TChildRecords : public TObject {
public:
  explicit TChildRecords(TObjMaker& maker) : maker_(maker) {}

  // Registers (or replaces) the maker class of a list field's items.
  void SetClass(int32_t field_index, TObjMakerClass cls);
  // The place of the field in the class table, -1 when absent.
  int IndexOfField(int32_t field_index) const;
  TObjMakerClass ClassOf(int32_t field_index) const;
  // The cached child maker of item (1-based) of the list field, made by the field's class and
  // attached to owner's current route + [field_index, item]. A field without a class raises
  // "Не задан класс для свойства".
  TObjMaker* Get(int32_t field_index, int32_t item);
  void Reset();
  // Drops the item's cached child, keeping its place (keep_slot) or closing it up, when the cache
  // reaches it.
  void ClearItem(int32_t field_index, int32_t item, bool keep_slot);
  void ClearField(int32_t field_index);

private:
  TObjList* FieldList(int32_t field_index) const;

  TObjMaker& maker_;
  TObjList children_{okObject};  // place field_index: a TObjList (owning) of child makers
  std::vector<std::pair<int32_t, TObjMakerClass>> classes_;
};

}  // namespace qx
