#include "fiscal/shtrih_driver.h"

#include <iterator>

#include "fiscal/fr_port.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

using P = TDrvFRProp;
using M = TDrvFRMethod;

struct TFlagRow {
  const char* label;
  P prop;
  const char* if_false;
  const char* if_true;
};

// In report order.
const TFlagRow kECRFlags[] = {
    {"Рулон операционного журнала ", P::JournalRibbonIsPresent, "<нет>", "<есть>"},
    {"Рулон чековой ленты ", P::ReceiptRibbonIsPresent, "<нет>", "<есть>"},
    {"Верхний датчик подкладного документа ", P::SlipDocumentIsMoving, "<нет>", "<есть>"},
    {"Нижний датчик подкаладного документа ", P::SlipDocumentIsPresent, "<нет>", "<есть>"},
    {"Положение десятичной точки ", P::PointPosition, "<0 знаков>", "<2 знака>"},
    {"ЭКЛЗ ", P::EKLZIsPresent, "<нет>", "<есть>"},
    {"Оптический датчик операционного журнала ", P::JournalRibbonOpticalSensor, "<нет>", "<есть>"},
    {"Оптический датчик чек. ленты ", P::ReceiptRibbonOpticalSensor, "<нет>", "<есть>"},
    {"Рычаг термоголовки операционного журнала ", P::JournalRibbonLever, "<поднят>", "<опущен>"},
    {"Рычаг термоголовки чек. ленты ", P::ReceiptRibbonLever, "<поднят>", "<опущен>"},
    {"Крышка корпуса ФР ", P::LidPositionSensor, "<опущена>", "<поднята>"},
    {"Денежный ящик ", P::CashDrawerIsOpened, "<закрыт>", "<открыт>"},
    {"Отказ правого датчика принтера ", P::RightSensorFailure, "<нет>", "<есть>"},
    {"Отказ левого датчика принтера ", P::LeftSensorFailure, "<нет>", "<есть>"},
    {"ЭКЛЗ почти заполнена ", P::IsEKLZOverflow, "<нет>", "<да>"},
    {"Положение точки в количестве ", P::QuantityPointPosition, "<6 знаков>", "<3 знака>"},
};

const TFlagRow kFMFlags[] = {
    {"ФП1 ", P::FM1IsPresent, "<нет>", "<есть>"},
    {"ФП2 ", P::FM2IsPresent, "<нет>", "<есть>"},
    {"Лицензия ", P::LicenseIsPresent, "<не введена>", "<введена>"},
    {"Переполнение ФП ", P::FMOverflow, "<нет>", "<есть>"},
    {"Батарея ФП ", P::IsBatteryLow, "< <80% >", "< >80% >"},
    {"Последняя запись в ФП", P::IsLastFMRecordCorrupted, "<корректна>", "<повреждена>"},
    {"Смена в ФП ", P::IsFMSessionOpen, "<закрыта>", "<открыта>"},
    {"24 часа в ФП ", P::IsFM24HoursOver, "<не кончились>", "<кончились>"},
};

template <size_t N>
std::string FlagText(const TFlagRow (&table)[N], int32_t row, TDrvFR& driver) {
  if (row < 0 || static_cast<size_t>(row) >= N) return "Неправильный номер бита";
  const TFlagRow& r = table[row];
  return driver.GetBool(r.prop) ? r.if_true : r.if_false;
}

// The method of a command that only calls one; none for the other codes.
bool PlainMethod(int32_t code, M& method) {
  switch (code) {
    case 2: method = M::Beep; return true;
    case 3: method = M::PrintReportWithoutCleaning; return true;
    case 4: method = M::PrintReportWithCleaning; return true;
    case 5: method = M::RepeatDocument; return true;
    case 6: method = M::CutCheck; return true;
    case 8: method = M::OpenCheck; return true;
    case 11: method = M::PrintDepartmentReport; return true;
    case 12: method = M::PrintTaxReport; return true;
    case 13: method = M::PrintOperationReg; return true;
    case 14: method = M::CancelCheck; return true;
    case 15: method = M::SysAdminCancelCheck; return true;
    case 19: method = M::ContinuePrint; return true;
    case 24: method = M::StopEKLZDocumentPrinting; return true;
    default: return false;
  }
}

}  // namespace

std::string ECRFlagText(int32_t row, TDrvFR& driver) { return FlagText(kECRFlags, row, driver); }
std::string FMFlagText(int32_t row, TDrvFR& driver) { return FlagText(kFMFlags, row, driver); }
std::string YesNoText(bool flag) { return flag ? "<есть>" : "<нет>"; }

TShtrihMFRKDriver::TShtrihMFRKDriver() = default;
TShtrihMFRKDriver::~TShtrihMFRKDriver() = default;

TDrvFR& TShtrihMFRKDriver::Drv() {
  if (drv_ == nullptr) drv_ = CreateDrvFR();
  return *drv_;
}

int32_t TShtrihMFRKDriver::Execute(TFRDriverCommand& command) {
  int32_t result = 0;
  try {
    result = Run(command);
  } catch (...) {
    // The driver's description of what went wrong, when there is a driver to ask; the first
    // exception is the one that passes on.
    if (drv_ != nullptr) {
      try {
        command.ResultText = drv_->GetText(P::ResultCodeDescription);
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  command.ResultText = Drv().GetText(P::ResultCodeDescription);
  return result;
}

namespace {

// The longer commands of Run. A printed string is cleared from the driver after the call.

int32_t RunPrintString(TDrvFR& d, const TFRDC_PRINTSTRING& c, M method) {
  d.SetBool(P::UseReceiptRibbon, c.UseReceiptRibbon);
  d.SetBool(P::UseJournalRibbon, c.UseJournalRibbon);
  d.SetText(P::StringForPrinting, c.Str);
  const int32_t result = d.CallMethod(method);
  d.SetText(P::StringForPrinting, "");
  return result;
}

int32_t RunCloseCheck(TDrvFR& d, TFRDC_CHEQUECLOSE& c) {
  const int32_t result = d.CallMethod(M::CloseCheck);
  // Filled whatever the close answered.
  c.ResKPKDate = d.GetDateTime(P::Date);
  c.ResKPKTime = d.GetDateTime(P::Time);
  c.ResKPKNumber = d.GetInt(P::KPKNumber);
  c.ResKPKDocumentResult = d.GetCurrency(P::KPKDocumentResult);
  c.ResDocumentNumber = d.GetInt(P::OpenDocumentNumber);
  c.ResEKLZNumber = d.GetText(P::EKLZNumber);
  return result;
}

int32_t RunSale(TDrvFR& d, const TFRDC_SALE& c) {
  d.SetCurrency(P::Summ1, c.Summ);
  d.SetCurrency(P::Price, c.Price);
  d.SetDouble(P::Quantity, c.Quantity);
  d.SetInt(P::Department, c.Department);
  d.SetInt(P::Tax1, c.Tax1);
  d.SetInt(P::Tax2, c.Tax2);
  d.SetInt(P::Tax3, c.Tax3);
  d.SetInt(P::Tax4, c.Tax4);
  d.SetText(P::StringForPrinting, c.Str);
  const int32_t result = d.CallMethod(M::Sale);
  d.SetText(P::StringForPrinting, "");
  return result;
}

}  // namespace

int32_t TShtrihMFRKDriver::Run(TFRDriverCommand& command) {
  const int32_t code = command.GetCode();
  if (M method; PlainMethod(code, method)) return Drv().CallMethod(method);
  TDrvFR& d = Drv();
  switch (code) {
    case 7:
    case 20:
      return RunPrintString(d, CommandAs<TFRDC_PRINTSTRING>(command), code == 7 ? M::PrintString : M::PrintWideString);
    case 9:
      return RunCloseCheck(d, CommandAs<TFRDC_CHEQUECLOSE>(command));
    case 10:
      return RunSale(d, CommandAs<TFRDC_SALE>(command));
    case 16:
      d.SetCurrency(P::Summ1, CommandAs<TFRDC_CashInCome>(command).Summ);
      return d.CallMethod(M::CashIncome);
    case 17:
      d.SetDateTime(P::Date, CommandAs<TFRDC_SetDate>(command).Date);
      return d.CallMethod(M::SetDate);
    case 18:
      d.SetDateTime(P::Time, CommandAs<TFRDC_SetTime>(command).Time);
      return d.CallMethod(M::SetTime);
    case 21: {
      const auto& c = CommandAs<TFRDC_PrintDocumentTitle>(command);
      d.SetInt(P::DocumentNumber, c.DocumentNumber);
      d.SetText(P::DocumentName, c.DocumentName);
      return d.CallMethod(M::PrintDocumentTitle);
    }
    case 22: {
      const auto& c = CommandAs<TFRDC_FeedDocument>(command);
      d.SetInt(P::StringQuantity, c.StringQuantity);
      d.SetBool(P::UseReceiptRibbon, c.UseReceiptRibbon);
      d.SetBool(P::UseJournalRibbon, c.UseJournalRibbon);
      return d.CallMethod(M::FeedDocument);
    }
    case 23:
      d.SetText(P::BarCode, CommandAs<TFRDC_PrintBarcode>(command).Barcode);
      return d.CallMethod(M::PrintBarcode);
    case 25:
      d.SetInt(P::Password, CommandAs<TFRDC_SetPassword>(command).Password);
      return 0;
    case 26:
      CommandAs<TFRDC_GetEKLZResultCode>(command).EKLZResultCode = d.GetInt(P::EKLZResultCode);
      return 0;
    case 27: {
      const int32_t result = d.CallMethod(M::Connect);
      return result != 0 ? result : d.CallMethod(M::CheckLink);
    }
    case 28: {
      auto& c = CommandAs<TFRDC_GetDateTime>(command);
      c.Date = d.GetDateTime(P::Date);
      c.Time = d.GetDateTime(P::Time);
      return 0;
    }
    case 29: {
      const auto& c = CommandAs<TFRDC_Connect>(command);
      d.SetInt(P::ComNumber, c.Port);
      d.SetInt(P::BaudRate, c.Rate);
      d.SetInt(P::Timeout, c.TimeOut);
      return d.CallMethod(M::Connect);
    }
    case 30: {
      auto& c = CommandAs<TFRDC_ModeInfo>(command);
      c.Info = GetModeText();
      c.InfoFull = GetStateReport();
      return 0;
    }
    default:
      return 0;
  }
}

std::string TShtrihMFRKDriver::GetModeText() {
  TDrvFR& d = Drv();
  return Format("%d-%s; %d-%s", {d.GetInt(P::ECRMode), d.GetText(P::ECRModeDescription), d.GetInt(P::ECRAdvancedMode),
                                 d.GetText(P::ECRAdvancedModeDescription)});
}

std::string TShtrihMFRKDriver::GetStateReport() {
  TDrvFR& d = Drv();
  if (d.CallMethod(M::GetECRStatus) != 0) return {};
  std::string report;
  auto line = [&](std::string_view text) {
    report += text;
    report += "\r\n";
  };
  auto num = [&](P prop) { return IntToStr(d.GetInt(prop)); };
  auto date = [&](P prop) { return DateToStr(d.GetDateTime(prop)); };
  line("ПО ФР:");
  line("\tВерсия: " + d.GetText(P::ECRSoftVersion));
  line("\tСборка: " + num(P::ECRBuild));
  line("\tДата: " + date(P::ECRSoftDate));
  line("ПО ФП:");
  line("\tВерсия: " + d.GetText(P::FMSoftVersion));
  line("\tСборка: " + num(P::FMBuild));
  line("\tДата: " + date(P::FMSoftDate));
  line("Флаги ФР:<" + num(P::ECRFlags) + ">");
  for (int32_t row = 0; row < static_cast<int32_t>(std::size(kECRFlags)); ++row)
    line(std::string("\t") + kECRFlags[row].label + ECRFlagText(row, d));
  line("\tБумага на входе в накопитель " + YesNoText(d.GetBool(P::IsPaperAtEntry)));
  line("\tБумага на выходе из накопителя " + YesNoText(d.GetBool(P::IsPaperAtExit)));
  line("Флаги ФП:<" + num(P::FMFlags) + ">");
  for (int32_t row = 0; row < static_cast<int32_t>(std::size(kFMFlags)); ++row)
    line(std::string("\t") + kFMFlags[row].label + FMFlagText(row, d));
  line("Номер ККМ в зале: " + num(P::LogicalNumber));
  line("Номер документа: " + num(P::OpenDocumentNumber));
  line("Порт ФР: " + num(P::PortNumber));
  line("Режим ФР: " + num(P::ECRMode) + " " + d.GetText(P::ECRModeDescription));
  line("Статус режима: " + num(P::ECRModeStatus));
  line("Подрежим ФР: " + num(P::ECRAdvancedMode) + " " + d.GetText(P::ECRAdvancedModeDescription));
  line("Кол-во фискализаций: " + num(P::RegistrationNumber));
  line("Кол-во оставшихся фискализаций: " + num(P::FreeRegistration));
  line("Последняя закрытая смена: " + num(P::SessionNumber));
  line("Свободных записей в ФП: " + num(P::FreeRecordInFM));
  line("Дата: " + date(P::Date));
  line("Время: " + TimeToStr(d.GetDateTime(P::Time)));
  line("Заводской номер: " + d.GetText(P::SerialNumber));
  line("ИНН: " + d.GetText(P::INN));
  return report;
}

}  // namespace qx
