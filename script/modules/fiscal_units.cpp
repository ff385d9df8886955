#include "script/modules/fiscal_units.h"

#include <atomic>

namespace qx {

namespace {

std::atomic<TFuncUnitMaker> fr_unit_maker{nullptr};

}  // namespace

TFuncUnitMaker SetFRUnitMaker(TFuncUnitMaker maker) { return fr_unit_maker.exchange(maker); }

void AddFiscalUnits(TFuncUnitMan& units) {
  if (TFuncUnitMaker maker = fr_unit_maker.load()) units.AddUnit(maker());
  units.AddUnit(std::make_unique<TFuncUnitShtrihMFRK>());
}

}  // namespace qx
