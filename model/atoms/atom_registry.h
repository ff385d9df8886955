// Atom classes by number, and atom cells: a raw cell holding the number of the atom's class
// (signed 32-bit, little-endian; -1 for a class registered under no number) followed by the atom's
// raw data (none for a null atom). The numbers are part of every stored atom cell.
//
// The registry is filled while the units start and only read afterwards: logic 1, day of week 2,
// month 3, string 4, number 5, date 6, time 7, path 8, data address 9 and external value 10 are
// there from the first use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "foundation/cells/cells.h"
#include "model/atoms/atoms.h"

namespace qx {

constexpr int32_t kNoAtomNumber = -1;

class TAtomClassRegistry {
public:
  // A number that already holds a class raises "Класс уже зарегистрирован под переданной
  // константой"; a negative number or a nil class is refused as well.
  void RegisterAtomClass(TAtomClass cls, int32_t number);
  // Nil when no class holds the number.
  TAtomClass ClassOf(int32_t number) const;
  // kNoAtomNumber when the class holds no number.
  int32_t NumberOf(TAtomClass cls) const;

private:
  std::map<int32_t, TAtomClass> classes_;
};

// The process-wide registry, with the standard numbers of the atoms above.
TAtomClassRegistry& AtomClassRegistry();
void RegisterAtomClass(TAtomClass cls, int32_t number);
// The process-wide registry's ClassOf and NumberOf.
TAtomClass AtomClassByNumber(int32_t number);
int32_t AtomClassNumber(TAtomClass cls);

// A new raw cell (the caller owns it); nil for a nil atom.
TCellHolder AtomValueToCell(const TAtomValue* atom, const TAtomClassRegistry& registry = AtomClassRegistry());
// The atom of the numbered class, filled by SetData with the bytes after the number (no bytes give
// a null atom); nil for a nil cell. A cell that is not an atom cell raises "Несовпадение типов",
// a number that names no class "Класс атома не зарегистрирован: <number>".
std::unique_ptr<TAtomValue> CellToAtomValue(const PCell cell,
                                            const TAtomClassRegistry& registry = AtomClassRegistry());
// Loads the atom from the data after the number, whatever class the number names. A cell shorter
// than the number raises "Несовпадение типов".
void LoadAtomFromCell(TAtomValue& atom, const PCell cell);

}  // namespace qx
