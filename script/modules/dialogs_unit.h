// The DIALOGS module: HINTINFO shows the information notification (TEXT under the bold heading
// CAPTION) through the platform's UI hooks, which the control library fills; without a UI it shows
// nothing.
#pragma once

#include "script/core/contexts.h"

namespace qx {

class TFuncUnitDialogs : public TFuncUnitCustom {
public:
  TFuncUnitDialogs() : TFuncUnitCustom("DIALOGS") {}

protected:
  // HINTINFO.
  void RegisterFunctions(TContext* context) override;
};

}  // namespace qx
