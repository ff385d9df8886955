#include "foundation/components/component_saver.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "foundation/cells/errors.h"
#include "platform/ansi_text.h"

namespace qx {

namespace {

const char* const kUnsupported = "Неподдерживаемый тип свойства";

TValueObjectHooks& Hooks() {
  // A local static is made on first use, so hooks can be installed whatever the initialization
  // order of the units.
  static TValueObjectHooks hooks;
  return hooks;
}

bool IsValueObject(const TObject* object) {
  return Hooks().ValueClass != nullptr && ObjectInheritsFrom(object, Hooks().ValueClass);
}

bool IsValueClass(TClass cls) {
  return Hooks().ValueClass != nullptr && cls != nullptr && cls->InheritsFrom(Hooks().ValueClass);
}

// The name of entry index of the current record.
std::string EntryName(TObjMaker& maker, int32_t index) {
  TMakerLevel level(maker, index);
  return maker.GetStr(1);
}

// Unsorted bags: the first entry of that name, 0 when none.
int32_t ScanNamedValue(TObjMaker& maker, std::string_view name) {
  const int32_t count = maker.Count(0);
  for (int32_t i = 1; i <= count; ++i)
    if (EntryName(maker, i) == name) return i;
  // 0 can stand for a miss because fields are numbered from 1.
  return 0;
}

}  // namespace

void SetValueObjectHooks(TValueObjectHooks hooks) { Hooks() = std::move(hooks); }

const TValueObjectHooks& ValueObjectHooks() { return Hooks(); }

// --- named values ---

bool TComponentSaver::IsSortedBag(const TObjMaker& maker) { return maker.GetCell(1) == nullptr; }

// An equal name does not stop the search; it goes on to the left, so the first of several equal
// entries is found. The last comparison settles the index: after c > 0 the place is one past the
// entry last looked at. With a, c, e in fields 2 to 4, searching for d looks at field 3, then at
// field 4, and ends with index 4 and false; searching for f looks at the same fields and ends with
// index 5.
bool TComponentSaver::FindNamedValue(TObjMaker& maker, std::string_view name, int32_t& index) {
  // Field 1 stays empty as the mark of a sorted bag. In an empty bag index remains 2, so the first
  // entry goes there.
  int32_t low = 2;
  int32_t high = maker.Count(0);
  index = 2;
  bool found = false;
  int c = 0;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    index = middle;
    c = AnsiCompareStr(name, EntryName(maker, middle));
    if (c > 0) {
      low = middle + 1;
    } else {
      if (c == 0) found = true;
      high = middle - 1;
    }
  }
  if (c > 0) ++index;
  return found;
}

PCell TComponentSaver::ReadNamedValue(TObjMaker& maker, std::string_view name) {
  int32_t index = 0;
  if (IsSortedBag(maker)) {
    if (!FindNamedValue(maker, name, index)) return nullptr;
  } else {
    index = ScanNamedValue(maker, name);
    if (index == 0) return nullptr;
  }
  TMakerLevel level(maker, index);
  return maker.GetCell(2);
}

void TComponentSaver::WriteNamedValue(TObjMaker& maker, std::string_view name, PCell cell) {
  // Frees the cell when the insert or the write of the name raises. The release at the end hands
  // it to PutCell, which guards it in turn.
  TCellHolder value(cell);
  int32_t index = 0;
  bool found = false;
  if (IsSortedBag(maker)) {
    found = FindNamedValue(maker, name, index);
    // Opens an empty slot at the sorted place and moves any later entries up by one; name and
    // value are filled in below.
    if (!found) maker.Insert(index, nullptr);
  } else {
    index = ScanNamedValue(maker, name);
    found = index != 0;
    if (!found) index = maker.Count(0) + 1;
  }
  TMakerLevel level(maker, index);
  if (!found) maker.PutStr(1, name);
  maker.PutCell(2, value.release());
}

bool TComponentSaver::RemoveNamedValue(TObjMaker& maker, std::string_view name) {
  bool removed = false;
  if (IsSortedBag(maker)) {
    int32_t index = 0;
    // Delete closes the gap, so a further entry of the same name has to be searched for again.
    while (FindNamedValue(maker, name, index)) {
      maker.Delete(index, true);
      removed = true;
    }
  } else {
    // Runs backwards because a deletion renumbers only the entries after it, and those have been
    // looked at already.
    for (int32_t i = maker.Count(0); i >= 1; --i) {
      if (EntryName(maker, i) != name) continue;
      maker.Delete(i, true);
      removed = true;
    }
  }
  return removed;
}

// --- properties ---

bool TComponentSaver::IsExcluded(std::string_view name) const {
  size_t p = 0;
  const std::string_view list = Exclusions;
  while (p < list.size()) {
    while (p < list.size() && (list[p] == ' ' || list[p] == ',')) ++p;
    size_t end = p;
    while (end < list.size() && list[end] != ' ' && list[end] != ',') ++end;
    if (end > p && list.substr(p, end - p) == name) return true;
    p = end;
  }
  return false;
}

void TComponentSaver::LoadProperties() {
  if (Persistent == nullptr) return;
  TObject& object = *Persistent;
  for (const TPropInfo* prop : ClassTypeOf(Persistent)->Properties()) {
    const PCell cell = ReadNamedValue(*maker_, prop->Name);
    if (cell == nullptr) continue;
    switch (prop->Kind) {
      case tkInteger:
      case tkEnumeration:
        if (prop->SetOrd) SetOrdProp(object, *prop, CellToInt(cell));
        break;
      case tkString:
        if (prop->SetStr) SetStrProp(object, *prop, CellToStr(cell));
        break;
      case tkSet:
        if (prop->SetOrd) SetSetProp(object, *prop, CellToStr(cell));
        break;
      case tkClass: {
        TObject* held = GetObjectProp(object, *prop);
        if (held == nullptr) {
          if (!IsValueClass(prop->PropClass) || !prop->SetObj) break;
          std::unique_ptr<TObject> made(prop->PropClass->Create(nullptr));
          // The object is loaded before the setter sees it, so a setter that copies takes the
          // finished value. If loading raises, made frees the object.
          Hooks().LoadFromCell(*made, cell);
          SetObjectProp(object, *prop, made.get());
          // A setter that kept the object owns it now; one that copied it leaves it to us.
          if (GetObjectProp(object, *prop) == made.get()) made.release();
        } else if (IsValueObject(held)) {
          Hooks().LoadFromCell(*held, cell);
        } else if (auto* nested = dynamic_cast<TPersistent*>(held)) {
          ObjValidate(cell);  // the nested blob's bytes came from outside like the bag's
          // The view borrows the cell, which stays owned by the outer blob.
          TObjMaker view(cell, false);
          LoadFrom(*nested, view);
        } else {
          RaiseError(kUnsupported);
        }
        break;
      }
      default:
        RaiseError(kUnsupported);
    }
  }
}

void TComponentSaver::SaveProperties() {
  if (Persistent == nullptr) return;
  const TObject& object = *Persistent;
  for (const TPropInfo* prop : ClassTypeOf(Persistent)->Properties()) {
    const std::string& name = prop->Name;
    if (IsExcluded(name)) continue;
    TCellHolder cell;
    switch (prop->Kind) {
      case tkInteger:
      case tkEnumeration: {
        const int64_t value = GetOrdProp(object, *prop);
        if (prop->Default && value == *prop->Default) break;
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
          RaiseError(kUnsupported);
        cell.reset(IntCell(static_cast<int32_t>(static_cast<uint32_t>(value))));
        break;
      }
      case tkString: {
        const std::string text = GetStrProp(object, *prop);
        if (!text.empty()) cell.reset(StrCell(text));
        break;
      }
      case tkSet:
        cell.reset(StrCell(GetSetProp(object, *prop)));
        break;
      case tkClass: {
        const TObject* held = GetObjectProp(object, *prop);
        if (held == nullptr) break;
        if (IsValueObject(held)) {
          if (!Hooks().IsEmpty(*held)) cell = Hooks().ToCell(*held);
        } else if (auto* nested = dynamic_cast<const TPersistent*>(held)) {
          TObjMaker blob = TObjMaker::CreateNew();
          SaveTo(*nested, blob);
          cell.reset(blob.ExtractObj(true));
        } else {
          RaiseError(kUnsupported);
        }
        break;
      }
      default:
        RaiseError(kUnsupported);
    }
    // A skipped property must not load as an older value left in the bag.
    if (cell.get() == nullptr)
      RemoveNamedValue(*maker_, name);
    else
      WriteNamedValue(*maker_, name, cell.release());
  }
}

void TComponentSaver::LoadFrom(TPersistent& persistent, TObjMaker& maker) {
  TComponentSaver saver(maker);
  saver.Persistent = &persistent;
  saver.LoadProperties();
}

void TComponentSaver::SaveTo(const TPersistent& persistent, TObjMaker& maker) {
  TComponentSaver saver(maker);
  // Persistent serves loading as well and so is not const; saving only reads the object.
  saver.Persistent = const_cast<TPersistent*>(&persistent);
  saver.SaveProperties();
}

void TComponentSaver::LoadFont(TFont& font, const PObj obj) {
  if (obj == nullptr) return;
  if (ObjIsPacked(obj)) ObjValidate(obj);
  TObjMaker view(obj, false);
  LoadFrom(font, view);
}

PObj TComponentSaver::SaveFont(const TFont& font) {
  TObjMaker blob = TObjMaker::CreateNew();
  SaveTo(font, blob);
  return blob.ExtractObj(true);
}

}  // namespace qx
