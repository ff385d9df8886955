// The script modules of the fiscal registers, which every script context offers. "FR" belongs to
// the fiscal registers, which stand above the scripts: their start-up installs its maker here, and
// every context made from then on holds the module (without a maker it has none). "SHTRIHMFRK"
// exists here with no function until the fiscal registers give it its own, so "USE SHTRIHMFRK"
// succeeds and a call of one of its functions fails to parse as an undeclared function.
#pragma once

#include <memory>

#include "script/core/contexts.h"

namespace qx {

class TFuncUnitShtrihMFRK : public TFuncUnitCustom {
public:
  TFuncUnitShtrihMFRK() : TFuncUnitCustom("SHTRIHMFRK") {}

protected:
  void RegisterFunctions(TContext*) override {}
};

using TFuncUnitMaker = std::unique_ptr<TFuncUnitCustom> (*)();

// Installs the maker of the module "FR" (nil removes it); answers the one installed before. Any
// thread may make contexts meanwhile.
TFuncUnitMaker SetFRUnitMaker(TFuncUnitMaker maker);
// Adds the module FR (when its maker is installed) and SHTRIHMFRK to the manager.
void AddFiscalUnits(TFuncUnitMan& units);

}  // namespace qx
