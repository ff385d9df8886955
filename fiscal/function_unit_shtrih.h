// The script module "SHTRIHMFRK" (unit "FunctionUnitShtrihMFRK"): the thirteen functions of module
// FR for a Shtrih-M register on another computer. Every command is a packet command sent to a
// device-access server with ExecuteOneOnServer (cmd_server.h, whose allow-list and time-out apply),
// one TCP connection per command, to the device "штрих-м фрк". A connection (CREATE's value) keeps
// only the host and the port.
//
// Differences from module FR: FASTCHECK takes PASSW, HOST and PORT after STR3 and sends one whole
// receipt command; with HOST set it serves itself and needs no DEVICE. A strict run whose call
// raises becomes EScriptFR "<text>: ошибка при выполнении команды: <message>"; a failed result with
// a text "Не удалось выполнить команду: <text> (ФР: <result text>)" (logged on "FunctionUnitFR", the
// channel module FR writes on). A connection of module FR given as DEVICE is a script error, and
// the reverse. CREATE's PSWD 0 sends the setting FR\DefaultPassword, as module FR does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fiscal/adapter_commands.h"
#include "fiscal/function_unit_fr.h"

namespace qx::shtrih {

// The device name the module sends.
extern const char* const kShtrihDeviceName;

// A strict command run of this module that failed.
class EScriptFR : public EScript {
public:
  using EScript::EScript;
};

// The base of this module's connections, registered in the object handles for its life.
class TQXDeviceAccessServerCustom : public TObject {
public:
  TQXDeviceAccessServerCustom() = default;
  TQXDeviceAccessServerCustom(const TQXDeviceAccessServerCustom&) = delete;
  TQXDeviceAccessServerCustom& operator=(const TQXDeviceAccessServerCustom&) = delete;

  // Runs one packet command and answers its result code.
  virtual int32_t Execute(TQXAdapterCommand& command) = 0;
  virtual int32_t ExecuteStrict(TQXAdapterCommand& command, std::string_view text);
  // ExecuteStrict; the command is freed in every case.
  int32_t ExecuteAndFree(std::unique_ptr<TQXAdapterCommand> command, std::string_view text);

private:
  TObjectHandle handle_{this};
};

class TQXDeviceAccessServerCommands : public TQXDeviceAccessServerCustom {
public:
  TQXDeviceAccessServerCommands(std::string host, int32_t port) : Host(std::move(host)), Port(port) {}
  std::string Host;
  int32_t Port;
  int32_t Execute(TQXAdapterCommand& command) override;
};

}  // namespace qx::shtrih

namespace qx {

class TFuncUnitShtrihMFRK : public TFuncUnitCustom {
public:
  TFuncUnitShtrihMFRK() : TFuncUnitCustom("SHTRIHMFRK") {}

protected:
  // The functions of module FR, in its order.
  void RegisterFunctions(TContext* context) override;
};

// "FunctionUnitShtrihMFRK": keeps its EScriptFR out of the exception log and hands the script
// contexts the module; the finalization takes it back. "qxCmdServer" makes its channel.
void FunctionUnitShtrihMFRKInitialize();
void FunctionUnitShtrihMFRKFinalize();

}  // namespace qx
