/*
 * Runs script calls against a fiscal register and turns the outcome into script values or script
 * errors. CREATE builds a connection, sends it select-kind, connect and password in that order,
 * and wraps it in an atom that owns it. The other functions resolve their DEVICE argument to that
 * connection, build command objects, run them through ExecuteStrict and convert the output fields.
 * Whether a register error stops the script depends on one thing, the text handed to
 * ExecuteStrict: empty means the caller gets the code back. State between calls lives in the
 * connection, not in the function objects.
 */
#include "fiscal/function_unit_fr.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/exception_log.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "script/core/typed_decl.h"
#include "script/modules/fiscal_units.h"

namespace qx {

const TSysLog& FRUnitLog() {
  static const TSysLog log("FunctionUnitFR");
  return log;
}

// --- Connections ---

TQXDeviceAccessServerCustom::TQXDeviceAccessServerCustom(std::string_view) {}
TQXDeviceAccessServerCustom::~TQXDeviceAccessServerCustom() = default;

// The result is non-zero also when the front refuses a command because no driver is selected (-1),
// so a strict run raises for that too. With an empty text the caller must look at the returned
// code itself.
int32_t TQXDeviceAccessServerCustom::ExecuteStrict(TFRDriverCommand& command, std::string_view text) {
  const int32_t result = Execute(command);
  if (result != 0 && !text.empty()) {
    const std::string message = Format("Не удалось выполнить команду: %s (ФР: %s)", {text, command.ResultText});
    // Written before the throw because EScriptFR is kept out of the exception log at start-up;
    // this line is the record of the failure.
    FRUnitLog().Write(message);
    throw EScriptFR(message);
  }
  return result;
}

// The command's outputs are gone once this returns. A caller that needs them keeps the command
// itself and calls ExecuteStrict, as FASTCHECK does for the closing command.
int32_t TQXDeviceAccessServerCustom::ExecuteAndFree(std::unique_ptr<TFRDriverCommand> command, std::string_view text) {
  return ExecuteStrict(*command, text);
}

// --- TAtomObjectRefFR ---

void TAtomObjectRefFR::SetConnection(std::unique_ptr<TObject> connection) {
  // The reference and the null flag are taken from the pointer before the move below empties it.
  // The connection held before is released last, when the atom already refers to the new one.
  SetValue(connection.get());
  SetNullFlag(connection == nullptr);
  connection_ = std::move(connection);
}

// The base copies the reference first, so if it raises, this atom still owns what it owned.
// Copying the shared pointer then keeps the connection alive for as long as either atom holds it.
void TAtomObjectRefFR::AssignData(const TAtomValue& source) {
  TAtomObjectRef::AssignData(source);
  connection_ = static_cast<const TAtomObjectRefFR&>(source).connection_;
}

void TAtomObjectRefFR::SetRawData(const uint8_t* data, int32_t size) {
  TAtomObjectRef::SetRawData(data, size);
  Reconcile();
}

void TAtomObjectRefFR::SetText(std::string_view text) {
  TAtomObjectRef::SetText(text);
  Reconcile();
}

// Compares what the reference now resolves to with the owned object. Bytes or a text that name the
// same connection therefore keep it, while a reference that resolves to nothing or to another
// object drops this atom's share.
void TAtomObjectRefFR::Reconcile() {
  if (connection_ != nullptr && Value() != connection_.get()) connection_.reset();
}

// --- Money and settings ---

int64_t ScriptMoneyToCurrency(Extended number) {
  // The finite test must stand beside the range test, since a NaN compares false with the limit
  // and would reach the integer conversion. The limit of 9.2e18 lies just under the 64-bit maximum
  // of about 9.223e18.
  const Extended scaled = number * 10000.0L;
  // The currency's range, with room for the rounding.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18L)
    throw EScript(Format("Сумма вне допустимого диапазона: %s", {FloatToStr(number)}));
  // Under the default rounding mode a half goes to the even neighbour: 0.03125 scales to 312.5 and
  // gives 312, while 0.09375 scales to 937.5 and gives 938.
  return static_cast<int64_t>(std::nearbyint(scaled));
}

namespace {

constexpr char kPasswordSection[] = "FR";
constexpr char kPasswordKey[] = "DefaultPassword";

// The configured access password; never written anywhere.
int32_t DefaultPassword() {
  // Spaces around the setting are dropped, and a setting of spaces alone counts as not set. The
  // error messages name the section and key but do not show the value.
  const std::string text = Trim(ACValueAsStr(GetConfigValue(kPasswordSection, kPasswordKey), ""));
  if (text.empty())
    throw EScript(Format("Не задан пароль доступа к фискальному регистратору: укажите его в настройке %s\\%s "
                         "или передайте PSWD",
                         {kPasswordSection, kPasswordKey}));
  // The test admits digits only, so a sign or an inner space is refused along with a third digit:
  // "7" passes, "-7" and "123" do not. StrToInt below therefore cannot fail or overflow.
  const bool digits = text.size() <= 2 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits)
    throw EScript(Format("Пароль доступа к фискальному регистратору в настройке %s\\%s должен быть числом из одной или "
                         "двух цифр",
                         {kPasswordSection, kPasswordKey}));
  return StrToInt(text);
}

// --- Functions ---

const std::vector<TParamType>& FRParamTypes() {
  // One table of parameter names and types serves the functions here and, through
  // FRParamTypesWith, the other fiscal module; a changed type affects each function that uses the
  // name. PORT, RATE, TOUT, HOST and PSWD of CREATE have no entry.
  static const std::vector<TParamType> types = {
      {"DEVICE", AtomType("TAtomObjectRefFR")}, {"KIND", AtomType("TAtomFloat")},
      {"PRICE", AtomType("TAtomFloat")},        {"QUANTITY", AtomType("TAtomFloat")},
      {"SUMM", AtomType("TAtomFloat")},         {"DEPARTMENT", AtomType("TAtomFloat")},
      {"TOVAR", AtomType("TAtomString")},       {"STR1", AtomType("TAtomString")},
      {"STR2", AtomType("TAtomString")},        {"STR3", AtomType("TAtomString")},
  };
  return types;
}

int32_t ParamInt(const TParams& params, TContext* context, std::string_view name) {
  return ScriptValueInt(TFunctionDecl::EvalParam(params, name, context).get());
}

// The time of day is cut off before the conversion, so 45000.75 is converted as day 45000.
TValuePtr<> DateValue(TDateTime value) {
  return MakeValue<TValueAtom>(TAtomDate::CreateFrom(time_engine::DateTimeToDayNumber(std::trunc(value))));
}

// Hours, minutes and seconds; the fraction of a second dropped.
TValuePtr<> TimeValue(TDateTime value) {
  uint16_t hour = 0, min = 0, sec = 0, msec = 0;
  DecodeTime(value, hour, min, sec, msec);
  // The atom takes seconds since midnight: 13:05:09.700 gives 13 * 3600 + 5 * 60 + 9 = 47109. The
  // day part of the value plays no role.
  return MakeValue<TValueAtom>(TAtomTime::CreateFrom(static_cast<uint32_t>(hour * 3600 + min * 60 + sec)));
}

// Derives from the plain typed declaration because there is no DEVICE yet, and so has to do its
// own conversion of errors to EScript.
class TFR_Create : public TTypedFunctionDecl {
public:
  TFR_Create()
      : TTypedFunctionDecl("CREATE", "Создать объект доступа к регистратору.",
                           {"KIND", "PORT", "RATE", "TOUT", "HOST", "PSWD"}, FRParamTypes(), NoType(),
                           AtomType("TAtomObjectRefFR")) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    const int32_t kind = ParamInt(params, context, "KIND");
    const int32_t port = ParamInt(params, context, "PORT");
    const int32_t rate = ParamInt(params, context, "RATE");
    const int32_t time_out = ParamInt(params, context, "TOUT");
    const std::string host = GetParamText(params, context, "HOST");
    const int32_t given_password = ParamInt(params, context, "PSWD");
    // Zero cannot be requested as a password, since it selects the setting. The setting is not
    // read when another number is given, so a script that passes PSWD works without it.
    const int32_t password = given_password != 0 ? given_password : DefaultPassword();
    std::unique_ptr<TQXDeviceAccessServerCustom> connection;
    // Has its own handler so that a failure to make the connection object is told apart by its
    // prefix from a failure of the commands that follow.
    try {
      connection = std::make_unique<TQXDeviceAccessServerLocal>();
    } catch (const Exception& e) {
      throw EScript("Подключение к фискальному регистратору: " + e.Message());
    }
    try {
      // A kind beyond the command's byte is another kind, not the one its low byte names.
      if (kind < 0 || kind > 255) RaiseCaseError("ACommand", kind);
      // Select-kind has to come first: the front refuses other commands until a driver exists. All
      // three commands carry a text, so the first one to fail ends CREATE and the later ones are
      // not sent.
      connection->ExecuteAndFree(std::make_unique<TFRDC_SelectKind>(static_cast<uint8_t>(kind)),
                                 "Выбор типа фискального аппарата.");
      connection->ExecuteAndFree(
          std::make_unique<TFRDC_Connect>(port, rate, time_out, host),
          Format("Установка параметров связи с фискальным регистратором: port=%d, rate=%d, timeout=%d",
                 {port, rate, time_out}));
      connection->ExecuteAndFree(std::make_unique<TFRDC_SetPassword>(password), "Установка пароля доступа");
    } catch (const EScript&) {
      // Passed on unchanged so that an EScriptFR keeps its class; the handler below would replace
      // it with a plain EScript.
      throw;
    } catch (const Exception& e) {
      // The connection goes with the stack; the script sees the message.
      throw EScript(e.Message());
    }
    // The atom is made only after the three commands have succeeded, so a script does not receive
    // a connection that is half set up.
    auto atom = std::make_unique<TAtomObjectRefFR>();
    atom->SetConnection(std::move(connection));
    return MakeValue<TValueAtom>(std::move(atom));
  }
};

// Every function but CREATE.
class TFR_CustomDeviceFunction : public TFRDeviceFunction<TQXDeviceAccessServerCustom> {
public:
  // Derived classes list only their own parameters; the base template puts DEVICE in front of
  // them.
  TFR_CustomDeviceFunction(std::string_view name, std::string_view description, std::vector<std::string> params,
                           TValuePhys result_type)
      : TFRDeviceFunction(name, description, std::move(params), FRParamTypes(), std::move(result_type),
                          "Параметр DEVICE не является объектом доступа к фискальному регистратору") {}
};

// One command without fields, run strictly; true.
class TFR_StrictCommand : public TFR_CustomDeviceFunction {
public:
  using TMake = std::unique_ptr<TFRDriverCommand> (*)();
  // Takes a function that makes the command, not a command, because a command object carries its
  // own result: each call has to start with a new one.
  TFR_StrictCommand(std::string_view name, std::string_view description, TMake make, std::string_view text)
      : TFR_CustomDeviceFunction(name, description, {}, AtomType("TAtomLogic")), make_(make), text_(text) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    // A failure raises as long as the text is not empty, so the comparison then gives true
    // whenever it is reached.
    return NewLogicValue(Device(context, params).ExecuteAndFree(make_(), text_) == 0);
  }

private:
  TMake make_;
  std::string text_;
};

// Gives each command class a plain function whose address fits TMake. The class needs a default
// constructor.
template <class T>
std::unique_ptr<TFRDriverCommand> Make() {
  return std::make_unique<T>();
}

class TFR_FastCheck : public TFR_CustomDeviceFunction {
public:
  TFR_FastCheck()
      : TFR_CustomDeviceFunction(
            "FASTCHECK",
            "Пробить чек одной командой. При ошибке генерируется исключение. Результат - список: 0 - Сквозной номер "
            "документа1 - Порядковый номер КПК2 - КПК3 - Дата4 - Время5 - ResEKLZNumber",
            {"PRICE", "QUANTITY", "SUMM", "DEPARTMENT", "TOVAR", "STR1", "STR2", "STR3"}, ListType("TAtomValue")) {}

protected:
  // Arguments are evaluated, the device resolved and both sums converted before the first command.
  // A bad argument or an amount out of range thus raises while no receipt has been opened.
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    const std::string tovar = GetParamText(params, context, "TOVAR");
    const std::string lines[] = {GetParamText(params, context, "STR1"), GetParamText(params, context, "STR2"),
                                 GetParamText(params, context, "STR3")};
    const Extended price = GetParamFloat(params, context, "PRICE");
    const Extended quantity = GetParamFloat(params, context, "QUANTITY");
    const Extended summ = GetParamFloat(params, context, "SUMM");
    const int32_t department = ParamInt(params, context, "DEPARTMENT");
    TQXDeviceAccessServerCustom& device = Device(context, params);
    const int64_t price_money = ScriptMoneyToCurrency(price);
    const int64_t summ_money = ScriptMoneyToCurrency(summ);
    // If a strict command after this one fails, no cancel is sent from here; the script decides,
    // for instance with CANCELCHECK.
    device.ExecuteAndFree(std::make_unique<TFRDC_CHEQUEOPEN>(), "Открыть чек.");
    // The sum is sent as the script gave it and is not computed from price and quantity. The four
    // zeros are the tax arguments.
    device.ExecuteAndFree(std::make_unique<TFRDC_SALE>(department, price_money, static_cast<double>(quantity),
                                                       summ_money, tovar, 0, 0, 0, 0),
                          "Продажа.");
    // The empty text makes these lines lenient: a register error while printing one does not keep
    // the receipt from being closed. An exception from the driver still ends the call. Empty
    // strings print nothing, not a blank line.
    for (const std::string& line : lines)
      if (!line.empty()) device.ExecuteAndFree(std::make_unique<TFRDC_PRINTSTRING>(line, true, true), "");
    // Kept in a local variable because its output fields are read after the run.
    auto close = std::make_unique<TFRDC_CHEQUECLOSE>();
    device.ExecuteStrict(*close, "Закрытие чека.");
    auto list = MakeValue<TValueListSimple>();
    // Scripts read the list by position, as the function's description states, so the order of
    // these additions must stay.
    list->Add(NewFloatValue(close->ResDocumentNumber));
    list->Add(NewFloatValue(close->ResKPKNumber));
    // Turns ten-thousandths back into units: 123400 becomes 12.34.
    list->Add(NewFloatValue(static_cast<Extended>(close->ResKPKDocumentResult) / 10000.0L));
    list->Add(DateValue(close->ResKPKDate));
    list->Add(TimeValue(close->ResKPKTime));
    list->Add(NewStringValue(close->ResEKLZNumber));
    return list;
  }
};

// Code 28, lenient: the date or the time read; an empty atom of the class when the register
// failed (its text goes to the log), never a made-up value.
class TFR_GetDateTime : public TFR_CustomDeviceFunction {
public:
  // One class serves GETDATE and GETTIME; the flag fixes the name, the declared type and the field
  // returned. Each call asks the register anew, so a date and a time read by two calls around
  // midnight may belong to different days.
  explicit TFR_GetDateTime(bool date)
      : TFR_CustomDeviceFunction(date ? "GETDATE" : "GETTIME", date ? "Дата" : "Время", {},
                                 AtomType(date ? "TAtomDate" : "TAtomTime")),
        date_(date) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    TFRDC_GetDateTime command;
    if (Device(context, params).ExecuteStrict(command, "") != 0) {
      FRUnitLog().Write(Format("%s: %s", {Name, command.ResultText}));
      if (date_) return MakeValue<TValueAtom>(std::make_unique<TAtomDate>());
      return MakeValue<TValueAtom>(std::make_unique<TAtomTime>());
    }
    return date_ ? DateValue(command.Date) : TimeValue(command.Time);
  }

private:
  bool date_;
};

class TFR_ModeInfo : public TFR_CustomDeviceFunction {
public:
  // The flag selects the field and also the strictness: MODEINFOEX raises when the register
  // reports an error, MODEINFO does not. In that case MODEINFO returns whatever Info holds, which
  // is empty unless the driver filled it, and writes nothing to the log here.
  explicit TFR_ModeInfo(bool full)
      : TFR_CustomDeviceFunction(full ? "MODEINFOEX" : "MODEINFO",
                                 full ? "Полное описание текущего состояния (режима)."
                                      : "Описание текущего состояния (режима).",
                                 {}, AtomType("TAtomString")),
        full_(full) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    TFRDC_ModeInfo command;
    Device(context, params).ExecuteStrict(command, full_ ? "Получение полной информации о текущем состоянии." : "");
    return NewStringValue(full_ ? command.InfoFull : command.Info);
  }

private:
  bool full_;
};

class TFR_CancelCheck : public TFR_CustomDeviceFunction {
public:
  TFR_CancelCheck()
      : TFR_CustomDeviceFunction("CANCELCHECK",
                                 "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - "
                                 "true/false, 1 - код результата, 2 - расшифровка кода результата.",
                                 {}, ListType("TAtomValue")) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    // A local command, so that its code and text can still be read after the run.
    TFRDC_CancelCheck command;
    Device(context, params).ExecuteStrict(command, "Аннулирование чека.");
    auto list = MakeValue<TValueListSimple>();
    list->Add(NewLogicValue(command.Succeeded()));
    list->Add(NewFloatValue(command.ResultCode));
    list->Add(NewStringValue(command.ResultText));
    return list;
  }
};

std::unique_ptr<TFuncUnitCustom> MakeFRUnit() { return std::make_unique<TFuncUnitFR>(); }

}  // namespace

// Works on a copy, so the shared table stays as it is for the functions of this module.
std::vector<TParamType> FRParamTypesWith(std::vector<TParamType> extra) {
  std::vector<TParamType> types = FRParamTypes();
  types.insert(types.end(), extra.begin(), extra.end());
  return types;
}
// This and the next three functions only give the other fiscal module access to helpers local to
// this unit; a change to a helper changes both modules.
int32_t FRParamInt(const TParams& params, TContext* context, std::string_view name) {
  return ParamInt(params, context, name);
}
int32_t FRDefaultPassword() { return DefaultPassword(); }
TValuePtr<> FRDateValue(TDateTime value) { return DateValue(value); }
TValuePtr<> FRTimeValue(TDateTime value) { return TimeValue(value); }

// The last argument of strict is the text that appears in the script's error message and in the
// log. It must not be empty, or the command would become lenient and the function would return
// false instead of raising.
void TFuncUnitFR::RegisterFunctions(TContext* context) {
  auto strict = [&](std::string_view name, std::string_view description, TFR_StrictCommand::TMake make,
                    std::string_view text) {
    DeclareFunction(context, std::make_unique<TFR_StrictCommand>(name, description, make, text));
  };
  DeclareFunction(context, std::make_unique<TFR_FastCheck>());
  strict("WORKTEST", "Проверка работоспособности. Если устройство не готово, то генерируется исключение.",
         Make<TFRDC_WorkTest>, "Проверка связи с устройством.");
  DeclareFunction(context, std::make_unique<TFR_Create>());
  DeclareFunction(context, std::make_unique<TFR_GetDateTime>(true));
  DeclareFunction(context, std::make_unique<TFR_GetDateTime>(false));
  strict("CONTINUE", "Продолжить печать. Иначе генерится исключение.", Make<TFRDC_ContinuePrint>, "Продолжить печать.");
  strict("SMENAREP", "Сменный отчет без гашения. Если не выполнился, то генерится исключение.", Make<TFRDC_SmenaRep>,
         "Сменный отчет без гашения.");
  strict("SMENAREPWITHGASHENIE", "Сменный отчет с гашением. Если не выполнился, то генерится исключение.",
         Make<TFRDC_SMENAREPWITHGASHENIE>, "Сменный отчет с гашением.");
  DeclareFunction(context, std::make_unique<TFR_ModeInfo>(false));
  DeclareFunction(context, std::make_unique<TFR_ModeInfo>(true));
  DeclareFunction(context, std::make_unique<TFR_CancelCheck>());
  strict("OPENCHECK", "Открыть чек.", Make<TFRDC_CHEQUEOPEN>, "Открыть чек.");
  strict("ADMINCANCELCHECK", "Аннулировать чек. Предназначено для отмены незакрытого чека.",
         Make<TFRDC_SysAdminCancelCheck>, "Аннулирование чека.");
}

// Calling the accessor is enough, as the channel is made by its first use.
void FRDriverInitialize() { FRDriverLog(); }

void FunctionUnitFRInitialize() {
  FRUnitLog();
  // ExecuteStrict has already logged such a failure on this unit's channel.
  DebugIgnoreClass<EScriptFR>();
  SetFRUnitMaker(&MakeFRUnit);
}

// Takes the maker away again, so that no further FR unit is made through it after finalization.
void FunctionUnitFRFinalize() { SetFRUnitMaker(nullptr); }

}  // namespace qx
