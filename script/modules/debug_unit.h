// The DEBUG module (SYSLOG: a line on a channel of the system log) and the DATE module, which
// declares no functions: USE DATE succeeds and adds nothing.
#pragma once

#include "script/core/contexts.h"

namespace qx {

class TFuncUnitDebug : public TFuncUnitCustom {
public:
  TFuncUnitDebug() : TFuncUnitCustom("DEBUG") {}

protected:
  // SYSLOG.
  void RegisterFunctions(TContext* context) override;
};

class TFuncUnitDate : public TFuncUnitCustom {
public:
  TFuncUnitDate() : TFuncUnitCustom("DATE") {}

protected:
  void RegisterFunctions(TContext*) override {}
};

}  // namespace qx
