// TComponentSaver: the published properties of a persistent object as named values in a record of
// an object blob (a property bag), and back. A bag also serves on its own as a small dictionary of
// named cells (ReadNamedValue, WriteNamedValue).
//
// A bag is a record of entries, each a record {1: the name (STR), 2: the value (any cell)}. The
// written layout is sorted: field 1 of the bag is empty and the entries are fields 2..n in the
// locale's case-sensitive order of their names. Bags stored unsorted (entries 1..n in any order) are
// read by scanning; a write into one replaces the first entry of the name or appends one, so that
// such a bag stays readable.
//
// Property cells: integers and enumerations INT, texts STR, sets STR holding the set's text without
// brackets, value objects their value cells, any other persistent object a packed object blob
// holding its own bag. Floating-point and method properties have no cell form and raise
// "Неподдерживаемый тип свойства" (exclude them by name).
//
// Value objects (the object model's TCustomValue) belong to a higher layer, which installs their
// operations with SetValueObjectHooks at start-up; until then no class counts as a value class.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "platform/classes.h"
#include "platform/font.h"

namespace qx {

struct TValueObjectHooks {
  // The base class of value objects; its descendants are stored as value cells.
  TClass ValueClass = nullptr;
  // A new value cell of the object (the caller owns it).
  std::function<TCellHolder(const TObject& value)> ToCell;
  // Loads the object from a value cell (raising for a cell of another class).
  std::function<void(TObject& value, const PCell cell)> LoadFromCell;
  std::function<bool(const TObject& value)> IsEmpty;
};

void SetValueObjectHooks(TValueObjectHooks hooks);
const TValueObjectHooks& ValueObjectHooks();

class TComponentSaver : public TObject {
public:
  // A saver over the record at the maker's current route; neither the maker nor the object is owned.
  explicit TComponentSaver(TObjMaker& maker) : maker_(&maker) {}

  // The object whose published properties are loaded or saved.
  TPersistent* Persistent = nullptr;
  // Property names that SaveProperties leaves alone, separated by blanks or commas.
  std::string Exclusions;

  // Sets every published property that has an entry in the bag. Read-only properties are left as
  // they are; a class property holding no object gets a new value object when its class is a value
  // class, and stays empty otherwise. A nested object blob is checked before it is read.
  void LoadProperties();
  // Writes every published property that is not excluded. An integer or enumeration equal to its
  // declared default, an empty text, an empty object property and an empty value object are not
  // written, and an entry that the bag holds under their names is removed, so that they load as
  // what they are now. An integer beyond 32 bits has no cell form.
  void SaveProperties();

  static void LoadFrom(TPersistent& persistent, TObjMaker& maker);
  static void SaveTo(const TPersistent& persistent, TObjMaker& maker);

  // ReadNamedValue and WriteNamedValue on the saver's maker.
  PCell ReadValue(std::string_view name) const { return ReadNamedValue(*maker_, name); }
  PCell GetValue(std::string_view name) const { return ReadValue(name); }
  void WriteValue(std::string_view name, PCell cell) { WriteNamedValue(*maker_, name, cell); }
  void SetValue(std::string_view name, PCell cell) { WriteValue(name, cell); }

  // The name equals (exactly) one word of the exclusion list.
  bool IsExcluded(std::string_view name) const;

  // Field 1 of the maker's current record is empty.
  static bool IsSortedBag(const TObjMaker& maker);
  // Binary search of a sorted bag: true when the entry of that name is at index; otherwise index is
  // the place where it belongs.
  static bool FindNamedValue(TObjMaker& maker, std::string_view name, int32_t& index);
  // The value cell of the entry of that name (the blob keeps owning it), or nil.
  static PCell ReadNamedValue(TObjMaker& maker, std::string_view name);
  // Stores the cell (the bag takes it, and frees it when the write fails) as the value of that name,
  // replacing and freeing an older value.
  static void WriteNamedValue(TObjMaker& maker, std::string_view name, PCell cell);
  // Removes the entries of that name, closing the gap; true when there was one.
  static bool RemoveNamedValue(TObjMaker& maker, std::string_view name);

  // A font's properties from an object blob of its own (nil: nothing changes), or into a new packed
  // one (the caller owns it).
  static void LoadFont(TFont& font, const PObj obj);
  static PObj SaveFont(const TFont& font);

private:
  TObjMaker* maker_;
};

}  // namespace qx
