/*
 * Holds two atomic maker slots, which the setters swap and AddFiscalUnits reads to build a new
 * module from each one set.
 */
#include "script/modules/fiscal_units.h"

#include <atomic>

namespace qx {

namespace {

std::atomic<TFuncUnitMaker> fr_unit_maker{nullptr};
std::atomic<TFuncUnitMaker> shtrih_unit_maker{nullptr};

}  // namespace

TFuncUnitMaker SetFRUnitMaker(TFuncUnitMaker maker) { return fr_unit_maker.exchange(maker); }
TFuncUnitMaker SetShtrihUnitMaker(TFuncUnitMaker maker) { return shtrih_unit_maker.exchange(maker); }

void AddFiscalUnits(TFuncUnitMan& units) {
  // One load serves both the test and the call, so a concurrent removal cannot turn the tested
  // maker into nil.
  if (TFuncUnitMaker maker = fr_unit_maker.load()) units.AddUnit(maker());
  if (TFuncUnitMaker maker = shtrih_unit_maker.load()) units.AddUnit(maker());
}

}  // namespace qx
