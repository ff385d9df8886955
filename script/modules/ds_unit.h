// The DS module, for scripts that run on the client half of a data source (the host publishes that
// half under kDataSourceItem as a TRefObj): SCRIPTEXEC runs a script on the source's server half
// with one value passed there (the server script reads it as $PARAM) and gives the script's result
// back; UPDATE asks the source to rebuild its selection. In a context whose host published no data
// source both fail as ordinary errors (the script sees "Внутренняя ошибка скрипта"), as does a
// failure of the server script.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/core/contexts.h"

namespace qx {

// The item a host publishes its data source under.
constexpr const char* kDataSourceItem = "datasource";

// What the DS module asks of the client half of a data source; the object the host publishes
// implements it.
class IScriptDataSource {
public:
  // Runs the script on the server half with the parameter (nil allowed) and answers the result, new
  // (nil allowed). Values cross as value streams: a parameter they cannot carry fails before
  // anything is sent ("Неизвестный тип значения для сохранения в поток").
  virtual TValuePtr<> ExecScript(std::string_view script, TValue* param) = 0;
  // Rebuilds the selection unless updates are held; DS::UPDATE passes 1.
  virtual void Refresh(int32_t mode) = 0;

protected:
  ~IScriptDataSource() = default;
};

class TFuncUnitDS : public TFuncUnitCustom {
public:
  TFuncUnitDS() : TFuncUnitCustom("DS") {}

protected:
  // SCRIPTEXEC, UPDATE.
  void RegisterFunctions(TContext* context) override;
};

}  // namespace qx
