#include "fiscal/function_unit_shtrih.h"

#include "fiscal/cmd_server.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atoms_time.h"
#include "foundation/startup/exception_log.h"
#include "platform/format.h"
#include "script/modules/fiscal_units.h"

namespace qx::shtrih {

const char* const kShtrihDeviceName = "штрих-м фрк";

int32_t TQXDeviceAccessServerCustom::ExecuteStrict(TQXAdapterCommand& command, std::string_view text) {
  int32_t result = 0;
  try {
    result = Execute(command);
  } catch (const std::exception& e) {
    throw EScriptFR(Format("%s: ошибка при выполнении команды: %s", {text, std::string(e.what())}));
  }
  if (result != 0 && !text.empty()) {
    const std::string message = Format("Не удалось выполнить команду: %s (ФР: %s)", {text, command.ResultText});
    FRUnitLog().Write(message);
    throw EScriptFR(message);
  }
  return result;
}

int32_t TQXDeviceAccessServerCustom::ExecuteAndFree(std::unique_ptr<TQXAdapterCommand> command, std::string_view text) {
  return ExecuteStrict(*command, text);
}

int32_t TQXDeviceAccessServerCommands::Execute(TQXAdapterCommand& command) {
  ExecuteOneOnServer(Host, Port, kShtrihDeviceName, command);
  return command.ResultCode;
}

namespace {

const std::vector<TParamType>& ParamTypes() {
  static const std::vector<TParamType> types = FRParamTypesWith(
      {{"PASSW", AtomType("TAtomFloat")}, {"HOST", AtomType("TAtomString")}, {"PORT", AtomType("TAtomFloat")}});
  return types;
}

class TShtrih_Create : public TTypedFunctionDecl {
public:
  TShtrih_Create()
      : TTypedFunctionDecl("CREATE", "Создать объект доступа к регистратору.",
                           {"KIND", "PORT", "RATE", "TOUT", "HOST", "PSWD"}, ParamTypes(), NoType(),
                           AtomType("TAtomObjectRefFR")) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    const int32_t port = FRParamInt(params, context, "PORT");
    const int32_t given_password = FRParamInt(params, context, "PSWD");
    const std::string host = GetParamText(params, context, "HOST");
    // Read before anything is sent: a CREATE that cannot succeed reaches no server. Never logged.
    const int32_t password = given_password != 0 ? given_password : FRDefaultPassword();
    std::unique_ptr<TQXDeviceAccessServerCustom> connection;
    try {
      connection = std::make_unique<TQXDeviceAccessServerCommands>(host, port);
    } catch (const Exception& e) {
      throw EScript("Подключение к фискальному регистратору: " + e.Message());
    }
    connection->ExecuteAndFree(std::make_unique<pkt::TFRDC_WorkTest>(),
                               Format("Проверка связи с фискальным регистратором %s/%d ", {host, port}));
    connection->ExecuteAndFree(std::make_unique<pkt::TFRDC_SetPassword>(password), "Установка пароля доступа");
    auto atom = std::make_unique<TAtomObjectRefFR>();
    atom->SetConnection(std::move(connection));
    return MakeValue<TValueAtom>(std::move(atom));
  }
};

class TShtrih_DeviceFunction : public TFRDeviceFunction<TQXDeviceAccessServerCustom> {
public:
  TShtrih_DeviceFunction(std::string_view name, std::string_view description, std::vector<std::string> params,
                         TValuePhys result_type)
      : TFRDeviceFunction(name, description, std::move(params), ParamTypes(), std::move(result_type),
                          "Параметр DEVICE не является объектом доступа к фискальному регистратору сервера устройств") {}
};

class TShtrih_StrictCommand : public TShtrih_DeviceFunction {
public:
  using TMake = std::unique_ptr<TQXAdapterCommand> (*)();
  TShtrih_StrictCommand(std::string_view name, std::string_view description, TMake make, std::string_view text)
      : TShtrih_DeviceFunction(name, description, {}, AtomType("TAtomLogic")), make_(make), text_(text) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    return NewLogicValue(Device(context, params).ExecuteAndFree(make_(), text_) == 0);
  }

private:
  TMake make_;
  std::string text_;
};

template <class T>
std::unique_ptr<TQXAdapterCommand> Make() {
  return std::make_unique<T>();
}

class TShtrih_FastCheck : public TShtrih_DeviceFunction {
public:
  TShtrih_FastCheck()
      : TShtrih_DeviceFunction(
            "FASTCHECK",
            "Пробить чек одной командой. При ошибке генерируется исключение. Результат - список: 0 - Сквозной номер "
            "документа1 - Порядковый номер КПК2 - КПК3 - Дата4 - Время5 - ResEKLZNumber",
            {"PRICE", "QUANTITY", "SUMM", "DEPARTMENT", "TOVAR", "STR1", "STR2", "STR3", "PASSW", "HOST", "PORT"},
            ListType("TAtomValue")) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    const std::string tovar = GetParamText(params, context, "TOVAR");
    const std::string str1 = GetParamText(params, context, "STR1");
    const std::string str2 = GetParamText(params, context, "STR2");
    const std::string str3 = GetParamText(params, context, "STR3");
    const std::string host = GetParamText(params, context, "HOST");
    const Extended price = GetParamFloat(params, context, "PRICE");
    const Extended quantity = GetParamFloat(params, context, "QUANTITY");
    const Extended summ = GetParamFloat(params, context, "SUMM");
    const int32_t department = FRParamInt(params, context, "DEPARTMENT");
    const int32_t password = FRParamInt(params, context, "PASSW");
    const int32_t port = FRParamInt(params, context, "PORT");
    std::unique_ptr<TQXDeviceAccessServerCommands> own;
    TQXDeviceAccessServerCustom* device = nullptr;
    if (!host.empty()) {
      own = std::make_unique<TQXDeviceAccessServerCommands>(host, port);
      device = own.get();
    } else {
      device = &Device(context, params);
    }
    pkt::TFRDC_Salecheque receipt(department, ScriptMoneyToCurrency(price), static_cast<double>(quantity),
                                  ScriptMoneyToCurrency(summ), tovar, str1, str2, str3, password);
    device->ExecuteStrict(receipt, "Чек с одной продажей.");
    auto list = MakeValue<TValueListSimple>();
    list->Add(NewFloatValue(receipt.ResDocumentNumber));
    list->Add(NewFloatValue(receipt.ResKPKNumber));
    list->Add(NewFloatValue(static_cast<Extended>(receipt.ResKPKDocumentResult) / 10000.0L));
    list->Add(FRDateValue(receipt.ResKPKDate));
    list->Add(FRTimeValue(receipt.ResKPKTime));
    list->Add(NewStringValue(receipt.ResEKLZNumber));
    return list;
  }
};

class TShtrih_GetDateTime : public TShtrih_DeviceFunction {
public:
  explicit TShtrih_GetDateTime(bool date)
      : TShtrih_DeviceFunction(date ? "GETDATE" : "GETTIME", date ? "Дата" : "Время", {},
                               AtomType(date ? "TAtomDate" : "TAtomTime")),
        date_(date) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    pkt::TFRDC_GetDateTime command;
    if (Device(context, params).ExecuteStrict(command, "") != 0) {
      FRUnitLog().Write(Format("%s: %s", {Name, command.ResultText}));
      if (date_) return MakeValue<TValueAtom>(std::make_unique<TAtomDate>());
      return MakeValue<TValueAtom>(std::make_unique<TAtomTime>());
    }
    return date_ ? FRDateValue(command.Data.Date) : FRTimeValue(command.Data.Time);
  }

private:
  bool date_;
};

class TShtrih_ModeInfo : public TShtrih_DeviceFunction {
public:
  explicit TShtrih_ModeInfo(bool full)
      : TShtrih_DeviceFunction(full ? "MODEINFOEX" : "MODEINFO",
                               full ? "Полное описание текущего состояния (режима)."
                                    : "Описание текущего состояния (режима).",
                               {}, AtomType("TAtomString")),
        full_(full) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    pkt::TFRDC_ModeInfo command;
    Device(context, params).ExecuteStrict(command, full_ ? "Получение полной информации о текущем состоянии." : "");
    return NewStringValue(full_ ? command.Data.InfoFull : command.Data.Info);
  }

private:
  bool full_;
};

class TShtrih_CancelCheck : public TShtrih_DeviceFunction {
public:
  TShtrih_CancelCheck()
      : TShtrih_DeviceFunction("CANCELCHECK",
                               "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - "
                               "true/false, 1 - код результата, 2 - расшифровка кода результата.",
                               {}, ListType("TAtomValue")) {}

protected:
  TValuePtr<> DoExecute(TContext* context, const TParams& params) override {
    pkt::TFRDC_CancelCheck command;
    Device(context, params).ExecuteStrict(command, "Аннулирование чека.");
    auto list = MakeValue<TValueListSimple>();
    list->Add(NewLogicValue(command.Succeeded()));
    list->Add(NewFloatValue(command.ResultCode));
    list->Add(NewStringValue(command.ResultText));
    return list;
  }
};

std::unique_ptr<TFuncUnitCustom> MakeShtrihUnit() { return std::make_unique<TFuncUnitShtrihMFRK>(); }

}  // namespace

}  // namespace qx::shtrih

namespace qx {

void TFuncUnitShtrihMFRK::RegisterFunctions(TContext* context) {
  using namespace shtrih;
  auto strict = [&](std::string_view name, std::string_view description, TShtrih_StrictCommand::TMake make,
                    std::string_view text) {
    DeclareFunction(context, std::make_unique<TShtrih_StrictCommand>(name, description, make, text));
  };
  DeclareFunction(context, std::make_unique<TShtrih_FastCheck>());
  strict("WORKTEST", "Проверка работоспособности. Если устройство не готово, то генерируется исключение.",
         Make<pkt::TFRDC_WorkTest>, "Проверка связи с устройством.");
  DeclareFunction(context, std::make_unique<TShtrih_Create>());
  DeclareFunction(context, std::make_unique<TShtrih_GetDateTime>(true));
  DeclareFunction(context, std::make_unique<TShtrih_GetDateTime>(false));
  strict("CONTINUE", "Продолжить печать. Иначе генерится исключение.", Make<pkt::TFRDC_ContinuePrint>,
         "Продолжить печать.");
  strict("SMENAREP", "Сменный отчет без гашения. Если не выполнился, то генерится исключение.",
         Make<pkt::TFRDC_SmenaRep>, "Сменный отчет без гашения.");
  strict("SMENAREPWITHGASHENIE", "Сменный отчет с гашением. Если не выполнился, то генерится исключение.",
         Make<pkt::TFRDC_SMENAREPWITHGASHENIE>, "Сменный отчет с гашением.");
  DeclareFunction(context, std::make_unique<TShtrih_ModeInfo>(false));
  DeclareFunction(context, std::make_unique<TShtrih_ModeInfo>(true));
  DeclareFunction(context, std::make_unique<TShtrih_CancelCheck>());
  strict("OPENCHECK", "Открыть чек.", Make<pkt::TFRDC_CHEQUEOPEN>, "Открыть чек.");
  strict("ADMINCANCELCHECK", "Аннулировать чек. Предназначено для отмены незакрытого чека.",
         Make<pkt::TFRDC_SysAdminCancelCheck>, "Аннулирование чека.");
}

void FunctionUnitShtrihMFRKInitialize() {
  FRUnitLog();
  DebugIgnoreClass<shtrih::EScriptFR>();
  SetShtrihUnitMaker(&shtrih::MakeShtrihUnit);
}

void FunctionUnitShtrihMFRKFinalize() { SetShtrihUnitMaker(nullptr); }

}  // namespace qx
