// The STR module: texts formatted with numbered placeholders, joined from lists and split into
// lists, converted from the DOS code page, read as numbers and laid into templates, and new GUID
// texts.
#pragma once

#include "script/core/contexts.h"

namespace qx {

class TFuncUnitString : public TFuncUnitCustom {
public:
  TFuncUnitString() : TFuncUnitCustom("STR") {}

protected:
  // FORMAT, JOIN, SPLIT, DOSTOWIN, NUM, TEMPLATE, GUID.
  void RegisterFunctions(TContext* context) override;
};

}  // namespace qx
