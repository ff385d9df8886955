// The script module "FR" (unit "FunctionUnitFR"): receipts and reports on a Shtrih-M register
// attached to this computer. CREATE opens a connection and answers it as a TAtomObjectRefFR atom;
// every other function takes that atom as its first parameter DEVICE, builds local commands and
// runs them through the connection's driver front.
//
// A strict command run (ExecuteStrict with a text) that fails raises EScriptFR "Не удалось выполнить
// команду: <text> (ФР: <driver's result text>)", after writing it on the channel "FunctionUnitFR";
// a lenient one (no text) raises nothing for the register's errors. Inside every function but
// CREATE any error reaches the script as an EScript with the same message (an EScriptFR stays
// what it is). Money goes to the register multiplied by 10000, halves to even.
//
// The access password CREATE sends when PSWD is 0 is the setting FR\DefaultPassword (a number of
// one or two decimal digits); no value is built in: without the setting such a CREATE fails before
// it connects. The password is never logged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/fr_commands.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/object_handles.h"
#include "script/core/contexts.h"
#include "script/core/typed_decl.h"

namespace qx {

class TSysLog;

// The log channel "FunctionUnitFR".
const TSysLog& FRUnitLog();

// A strict command run that failed.
class EScriptFR : public EScript {
public:
  using EScript::EScript;
};

// The base of fiscal connections: registered in the object handles for its life, so that object
// references can name it.
class TQXDeviceAccessServerCustom : public TObject {
public:
  // The name is not kept.
  explicit TQXDeviceAccessServerCustom(std::string_view name = {});
  ~TQXDeviceAccessServerCustom() override;
  TQXDeviceAccessServerCustom(const TQXDeviceAccessServerCustom&) = delete;
  TQXDeviceAccessServerCustom& operator=(const TQXDeviceAccessServerCustom&) = delete;

  // Runs one command and answers its result code.
  virtual int32_t Execute(TFRDriverCommand& command) = 0;
  // Execute; a non-zero result with a text given raises EScriptFR (see above).
  virtual int32_t ExecuteStrict(TFRDriverCommand& command, std::string_view text);
  // ExecuteStrict; the command is freed in every case.
  int32_t ExecuteAndFree(std::unique_ptr<TFRDriverCommand> command, std::string_view text);

private:
  TObjectHandle handle_{this};
};

// A connection on this computer: its own driver front.
class TQXDeviceAccessServerLocal : public TQXDeviceAccessServerCustom {
public:
  explicit TQXDeviceAccessServerLocal(std::string_view name = {}) : TQXDeviceAccessServerCustom(name) {}
  int32_t Execute(TFRDriverCommand& command) override { return driver_.Execute(command); }
  TFRDriver& Driver() { return driver_; }

private:
  TFRDriver driver_;
};

// The value CREATE answers (of module FR and of module SHTRIHMFRK): a reference to a connection
// that it owns; each module takes only its own kind of connection as DEVICE. Copies of the atom (the
// script runtime copies atoms freely) share the connection, which goes with the last atom that
// holds it; putting another reference in (bytes, a text, another atom, none) lets go of it.
class TAtomObjectRefFR : public TAtomObjectRef {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomObjectRefFR>(); }
  TAtomClass ClassType() const override { return Class(); }

  // Takes the connection over and refers to it; nil lets go.
  void SetConnection(std::unique_ptr<TObject> connection);
  TObject* Connection() const { return connection_.get(); }

  void AssignData(const TAtomValue& source) override;
  void SetRawData(const uint8_t* data, int32_t size) override;
  void SetText(std::string_view text) override;

private:
  // Lets go of the connection when the reference no longer names it.
  void Reconcile();

  std::shared_ptr<TObject> connection_;
};

class TFuncUnitFR : public TFuncUnitCustom {
public:
  TFuncUnitFR() : TFuncUnitCustom("FR") {}

protected:
  // FASTCHECK, WORKTEST, CREATE, GETDATE, GETTIME, CONTINUE, SMENAREP, SMENAREPWITHGASHENIE,
  // MODEINFO, MODEINFOEX, CANCELCHECK, OPENCHECK, ADMINCANCELCHECK.
  void RegisterFunctions(TContext* context) override;
};

// The money of a script number: times 10000, rounded to the nearest, halves to even. A number
// that is not finite or beyond the currency's range raises EScript.
int64_t ScriptMoneyToCurrency(Extended number);

// The functions of both fiscal modules that take a connection of the module (TConnection) as
// DEVICE, in front of the declared parameters; any error of the run reaches the script as an EScript
// with the same message (a script error stays what it is). A missing DEVICE and one that is not
// the module's connection are script errors, the latter with wrong_device.
template <class TConnection>
class TFRDeviceFunction : public TTypedFunctionDecl {
public:
  TFRDeviceFunction(std::string_view name, std::string_view description, std::vector<std::string> params,
                    std::vector<TParamType> types, TValuePhys result_type, std::string_view wrong_device)
      : TTypedFunctionDecl(name, description, std::move(params), std::move(types), NoType(), std::move(result_type)),
        wrong_device_(wrong_device) {
    ParamNames.insert(ParamNames.begin(), "DEVICE");
  }

  TValuePtr<> Execute(TContext* context, const TParams& params) final {
    try {
      return DoExecute(context, params);
    } catch (const EScriptHidden&) {
      throw;
    } catch (const EScript&) {
      throw;
    } catch (const std::exception& e) {
      throw EScript(e.what());
    }
  }

protected:
  virtual TValuePtr<> DoExecute(TContext* context, const TParams& params) = 0;

  TConnection& Device(TContext* context, const TParams& params) const {
    TObject* object = GetParamObjectRef(params, context, "DEVICE");
    if (object == nullptr) throw EScript("Не передан объект доступа к фискальному регистратору (DEVICE)");
    auto* device = dynamic_cast<TConnection*>(object);
    if (device == nullptr) throw EScript(wrong_device_);
    return *device;
  }

private:
  std::string wrong_device_;
};

// Shared with module SHTRIHMFRK: the declared parameter types (extra ones after FR's), an integer
// parameter, the configured access password (EScript without a usable setting), the date and the
// time of a fiscal date-time as script values.
std::vector<TParamType> FRParamTypesWith(std::vector<TParamType> extra);
int32_t FRParamInt(const TParams& params, TContext* context, std::string_view name);
int32_t FRDefaultPassword();
TValuePtr<> FRDateValue(TDateTime value);
TValuePtr<> FRTimeValue(TDateTime value);

// The units' start-up: "uFRDriver" makes its channel; "FunctionUnitFR" hands the script contexts
// the module FR and keeps EScriptFR out of the exception log, and its finalization takes the
// module back.
void FRDriverInitialize();
void FunctionUnitFRInitialize();
void FunctionUnitFRFinalize();

}  // namespace qx
