// The script modules of the fiscal registers, which every script context offers. "FR" and
// "SHTRIHMFRK" belong to the fiscal registers, which stand above the scripts: their start-up
// installs each module's maker here, and every context made from then on holds the module (without
// a maker it has none).
#pragma once

#include <memory>

#include "script/core/contexts.h"

namespace qx {

using TFuncUnitMaker = std::unique_ptr<TFuncUnitCustom> (*)();

// Install the maker of the module "FR" or "SHTRIHMFRK" (nil removes it); each answers the one
// installed before. Any thread may make contexts meanwhile.
TFuncUnitMaker SetFRUnitMaker(TFuncUnitMaker maker);
TFuncUnitMaker SetShtrihUnitMaker(TFuncUnitMaker maker);
// Adds the modules whose makers are installed to the manager.
void AddFiscalUnits(TFuncUnitMan& units);

}  // namespace qx
