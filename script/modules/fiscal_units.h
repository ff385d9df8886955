// The script modules of the fiscal registers, "FR" and "SHTRIHMFRK", which every script context
// offers. Their functions come with the fiscal registers themselves; until then the modules exist
// with none, so "USE FR" succeeds and a call of one of their functions fails to parse as an
// undeclared function.
#pragma once

#include "script/core/contexts.h"

namespace qx {

class TFuncUnitFR : public TFuncUnitCustom {
public:
  TFuncUnitFR() : TFuncUnitCustom("FR") {}

protected:
  void RegisterFunctions(TContext*) override {}
};

class TFuncUnitShtrihMFRK : public TFuncUnitCustom {
public:
  TFuncUnitShtrihMFRK() : TFuncUnitCustom("SHTRIHMFRK") {}

protected:
  void RegisterFunctions(TContext*) override {}
};

}  // namespace qx
