#include "fiscal/adapters.h"

#include "foundation/cells/errors.h"
#include "platform/drv_fr.h"

namespace qx {

int32_t TQXAdapterCustom::Execute(TQXAdapterCommand& command) {
  LastResult = -1;
  const int32_t result = DoExecute(command);
  command.ResultCode = result;
  LastResult = result;
  return result;
}

int32_t TQXAdapterCustom::ExecuteAndFree(std::unique_ptr<TQXAdapterCommand> command) { return Execute(*command); }

void TqxShtrihMFrkAdapter::Configure(const TIniFile& settings, std::string_view section) {
  ExecuteAndFree(std::make_unique<pkt::TFRDC_Connect>(settings.ReadInteger(section, "port", 1),
                                                      settings.ReadInteger(section, "rate", 6),
                                                      settings.ReadInteger(section, "timeout", 100), ""));
}

int32_t TqxShtrihMFrkAdapter::DoExecute(TQXAdapterCommand& command) {
  int32_t result = 0;
  try {
    result = Run(command);
  } catch (...) {
    // The first exception is the one that passes on.
    try {
      command.ResultText = driver_.Drv().GetText(TDrvFRProp::ResultCodeDescription);
    } catch (const std::exception&) {
    }
    throw;
  }
  command.ResultText = driver_.Drv().GetText(TDrvFRProp::ResultCodeDescription);
  return result;
}

int32_t TqxShtrihMFrkAdapter::Run(TQXAdapterCommand& command) {
  TDrvFR& d = driver_.Drv();
  if (auto* connect = dynamic_cast<pkt::TFRDC_Connect*>(&command)) return driver_.Execute(connect->Data);
  if (const int32_t linked = d.CallMethod(TDrvFRMethod::Connect); linked != 0) return linked;
  if (dynamic_cast<pkt::TFRDC_WorkTest*>(&command) != nullptr) return 0;
  if (auto* receipt = dynamic_cast<pkt::TFRDC_Salecheque*>(&command)) return RunReceipt(*receipt);
  // Each packet class of an operation holds the local command that the driver runs; the classes
  // outside the table of operations (the base, others) answer -1.
  TFRDriverCommand* local = command.Local();
  if (local == nullptr) return -1;
  return driver_.Execute(*local);
}

int32_t TqxShtrihMFrkAdapter::RunReceipt(pkt::TFRDC_Salecheque& receipt) {
  using P = TDrvFRProp;
  using M = TDrvFRMethod;
  TDrvFR& d = driver_.Drv();
  if (receipt.Password != 0) d.SetInt(P::Password, receipt.Password);
  if (const int32_t opened = d.CallMethod(M::OpenCheck); opened != 0) return opened;
  d.SetCurrency(P::Summ1, receipt.Summ);
  d.SetCurrency(P::Price, receipt.Price);
  d.SetDouble(P::Quantity, receipt.Quantity);
  d.SetInt(P::Department, receipt.Department);
  for (P tax : {P::Tax1, P::Tax2, P::Tax3, P::Tax4}) d.SetInt(tax, 0);
  d.SetText(P::StringForPrinting, receipt.Tovar);
  const int32_t sold = d.CallMethod(M::Sale);
  d.SetText(P::StringForPrinting, "");
  if (sold != 0) return sold;
  d.SetBool(P::UseReceiptRibbon, true);
  d.SetBool(P::UseJournalRibbon, true);
  for (const std::string* line : {&receipt.Str1, &receipt.Str2, &receipt.Str3}) {
    if (line->empty()) continue;
    d.SetText(P::StringForPrinting, *line);
    if (const int32_t printed = d.CallMethod(M::PrintString); printed != 0) return printed;
  }
  d.SetText(P::StringForPrinting, "");
  TFRDC_CHEQUECLOSE close;
  // The driver's close reads the outputs whatever the close answered.
  const int32_t closed = driver_.Execute(close);
  receipt.ResKPKDate = close.ResKPKDate;
  receipt.ResKPKTime = close.ResKPKTime;
  receipt.ResKPKNumber = close.ResKPKNumber;
  receipt.ResKPKDocumentResult = close.ResKPKDocumentResult;
  receipt.ResDocumentNumber = close.ResDocumentNumber;
  receipt.ResEKLZNumber = close.ResEKLZNumber;
  return closed;
}

namespace {

std::unique_ptr<TClassList> commands_registry;
std::unique_ptr<TClassList> adapters_registry;

}  // namespace

TClassList* TqxaCommands() {
  if (commands_registry == nullptr) RaiseError("Реестр команд фискальных устройств не создан");
  return commands_registry.get();
}

TClassList* TqxAdapters() {
  if (adapters_registry == nullptr) RaiseError("Реестр адаптеров фискальных устройств не создан");
  return adapters_registry.get();
}

void QXAdapterCustomInitialize() {
  AdapterCustomLog();
  if (commands_registry == nullptr) commands_registry = std::make_unique<TClassList>(TQXAdapterCommand::StaticClass());
  if (adapters_registry == nullptr) adapters_registry = std::make_unique<TClassList>(TQXAdapterCustom::StaticClass());
}

void QXAdapterCustomFinalize() {
  commands_registry.reset();
  adapters_registry.reset();
}

void QXShtrihMFrkAdapterInitialize() {
  ShtrihMFrkAdapterLog();
  if (TqxAdapters()->LookupClass("TqxShtrihMFrkAdapter", nullptr) != nullptr) return;
  TqxAdapters()->RegisterClass(TqxShtrihMFrkAdapter::StaticClass());
  TqxaCommands()->RegisterClasses(
      {pkt::TFRDC_Beep::StaticClass(), pkt::TFRDC_SmenaRep::StaticClass(), pkt::TFRDC_SMENAREPWITHGASHENIE::StaticClass(),
       pkt::TFRDC_DocRepeat::StaticClass(), pkt::TFRDC_CUTCHEQUE::StaticClass(), pkt::TFRDC_PRINTSTRING::StaticClass(),
       pkt::TFRDC_CHEQUEOPEN::StaticClass(), pkt::TFRDC_CHEQUECLOSE::StaticClass(), pkt::TFRDC_SALE::StaticClass(),
       pkt::TFRDC_PrintDepartmentReport::StaticClass(), pkt::TFRDC_PrintTaxReport::StaticClass(),
       pkt::TFRDC_PrintOperationReg::StaticClass(), pkt::TFRDC_CancelCheck::StaticClass(),
       pkt::TFRDC_SysAdminCancelCheck::StaticClass(), pkt::TFRDC_CashInCome::StaticClass(), pkt::TFRDC_SetDate::StaticClass(),
       pkt::TFRDC_SetTime::StaticClass(), pkt::TFRDC_ContinuePrint::StaticClass(), pkt::TFRDC_PrintWideString::StaticClass(),
       pkt::TFRDC_PrintDocumentTitle::StaticClass(), pkt::TFRDC_FeedDocument::StaticClass(), pkt::TFRDC_PrintBarcode::StaticClass(),
       pkt::TFRDC_StopEKLZDocumentPrinting::StaticClass(), pkt::TFRDC_SetPassword::StaticClass(),
       pkt::TFRDC_GetEKLZResultCode::StaticClass(), pkt::TFRDC_WorkTest::StaticClass(), pkt::TFRDC_GetDateTime::StaticClass(),
       pkt::TFRDC_Connect::StaticClass(), pkt::TFRDC_ModeInfo::StaticClass(), pkt::TFRDC_Salecheque::StaticClass()});
}

}  // namespace qx
