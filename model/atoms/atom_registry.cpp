#include "model/atoms/atom_registry.h"

#include <cstring>

#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"

namespace qx {

void TAtomClassRegistry::RegisterAtomClass(TAtomClass cls, int32_t number) {
  if (cls == nullptr || number < 0) RaiseErrorFmt("Недопустимый номер класса атома: %d", number);
  // emplace does not overwrite, so the first class keeps its number when a second one is refused.
  if (!classes_.emplace(number, cls).second) RaiseError("Класс уже зарегистрирован под переданной константой");
}

TAtomClass TAtomClassRegistry::ClassOf(int32_t number) const {
  const auto it = classes_.find(number);
  return it == classes_.end() ? nullptr : it->second;
}

int32_t TAtomClassRegistry::NumberOf(TAtomClass cls) const {
  // The map is ordered, so a class registered under several numbers yields the lowest.
  for (const auto& [number, c] : classes_)
    if (c == cls) return number;
  return kNoAtomNumber;
}

TAtomClassRegistry& AtomClassRegistry() {
  // Built once, on first use, so callers in other units' static initializers already find the
  // standard numbers.
  static TAtomClassRegistry registry = [] {
    TAtomClassRegistry r;
    r.RegisterAtomClass(TAtomLogic::Class(), 1);
    r.RegisterAtomClass(TAtomDayOfWeek::Class(), 2);
    r.RegisterAtomClass(TAtomMonthOfYear::Class(), 3);
    r.RegisterAtomClass(TAtomString::Class(), 4);
    r.RegisterAtomClass(TAtomFloat::Class(), 5);
    r.RegisterAtomClass(TAtomDate::Class(), 6);
    r.RegisterAtomClass(TAtomTime::Class(), 7);
    r.RegisterAtomClass(TAtomPath::Class(), 8);
    r.RegisterAtomClass(TAtomDataAddr::Class(), 9);
    r.RegisterAtomClass(TAtomExternal::Class(), 10);
    return r;
  }();
  return registry;
}

void RegisterAtomClass(TAtomClass cls, int32_t number) { AtomClassRegistry().RegisterAtomClass(cls, number); }

TAtomClass AtomClassByNumber(int32_t number) { return AtomClassRegistry().ClassOf(number); }

int32_t AtomClassNumber(TAtomClass cls) { return AtomClassRegistry().NumberOf(cls); }

void LoadAtomFromCell(TAtomValue& atom, const PCell cell) {
  const int32_t size = CellDataSize(cell);
  if (size < 4) RaiseError("Несовпадение типов");
  // A cell of exactly 4 bytes passes zero bytes on to SetData.
  atom.SetData(CellData(cell) + 4, size - 4);
}

TCellHolder AtomValueToCell(const TAtomValue* atom, const TAtomClassRegistry& registry) {
  if (atom == nullptr) return TCellHolder();
  const int32_t size = atom->DataSize();
  TCellHolder cell(CellCreate(ctNone, nullptr, 4 + size));
  uint8_t* data = CellData(cell.get());
  PutLE32(data, static_cast<uint32_t>(registry.NumberOf(atom->ClassType())));
  if (size > 0) std::memcpy(data + 4, atom->DataPointer(), static_cast<size_t>(size));
  return cell;
}

std::unique_ptr<TAtomValue> CellToAtomValue(const PCell cell, const TAtomClassRegistry& registry) {
  if (cell == nullptr) return nullptr;
  // The size is checked before the number is read, which keeps GetLE32 inside the cell.
  if (CellType(cell) != ctNone || CellDataSize(cell) < 4) RaiseError("Несовпадение типов");
  const uint8_t* data = CellData(cell);
  const auto number = static_cast<int32_t>(GetLE32(data));
  TAtomClass cls = registry.ClassOf(number);
  if (cls == nullptr) RaiseErrorFmt("Класс атома не зарегистрирован: %d", number);
  return cls->CreateWithData(data + 4, CellDataSize(cell) - 4);
}

}  // namespace qx
