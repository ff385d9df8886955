#include "fiscal/fr_commands.h"

#include <cmath>

#include "fiscal/shtrih_driver.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/sysutils.h"

namespace qx {

const char* const kFRNoDriverSelected = "Не выбран тип фискального регистратора";

const TSysLog& FRDriverLog() {
  static const TSysLog log("uFRDriver");
  return log;
}

// The fields of one command as attributes of one element, written or read.
class TFRFields {
public:
  TFRFields(TXMLNode node, bool save) : node_(node), save_(save) {}

  void Int(std::string_view name, int32_t& value) {
    if (save_) return Put(name, IntToStr(value));
    if (!TryStrToInt(Trim(Get(name)), value)) Bad(name);
  }
  void Byte(std::string_view name, uint8_t& value) {
    int32_t n = value;
    Int(name, n);
    if (n < 0 || n > 255) Bad(name);
    value = static_cast<uint8_t>(n);
  }
  void Currency(std::string_view name, int64_t& value) {
    if (save_) return Put(name, CurrToStr(value));
    long double number = 0;
    if (!TryStrToFloat(Get(name), number)) Bad(name);
    const long double scaled = std::nearbyint(number * 10000.0L);
    if (!(std::fabs(scaled) < 9.2e18L)) Bad(name);
    value = static_cast<int64_t>(scaled);
  }
  void Float(std::string_view name, double& value) {
    if (save_) return Put(name, FloatToStr(value));
    if (!TryStrToFloat(Get(name), value)) Bad(name);
  }
  void Bool(std::string_view name, bool& value) {
    if (save_) return Put(name, value ? "True" : "False");
    const std::string text = UpperCase(Trim(Get(name)));
    int32_t number = 0;
    if (text == "TRUE") value = true;
    else if (text == "FALSE") value = false;
    else if (TryStrToInt(text, number)) value = number != 0;
    else Bad(name);
  }
  void Text(std::string_view name, std::string& value) {
    if (save_) return Put(name, value);
    value = Get(name);
  }
  // A date-time value, its date part in the short date format and its time, when not midnight, in
  // the long time format.
  void DateTime(std::string_view name, TDateTime& value) {
    if (save_) return Put(name, DateTimeToStr(value));
    if (!TryStrToDateTime(Get(name), value)) Bad(name);
  }
  void Date(std::string_view name, TDateTime& value) {
    if (save_) return Put(name, DateToStr(value));
    if (!TryStrToDate(Get(name), value)) Bad(name);
  }
  void Time(std::string_view name, TDateTime& value) {
    if (save_) return Put(name, TimeToStr(value));
    if (!TryStrToTime(Get(name), value)) Bad(name);
  }

private:
  void Put(std::string_view name, std::string_view text) { node_.SetAttribute(name, text); }
  std::string Get(std::string_view name) {
    std::string text;
    if (!node_.GetAttribute(name, text)) RaiseErrorFmt("Нет атрибута \"%s\" у команды фискального регистратора", name);
    return text;
  }
  [[noreturn]] void Bad(std::string_view name) {
    std::string text;
    node_.GetAttribute(name, text);
    RaiseErrorFmt("Неверное значение атрибута \"%s\" команды фискального регистратора: \"%s\"", name, text);
  }

  TXMLNode node_;
  bool save_;
};

void TFRDriverCommand::LoadFromXML(TXMLNode node) {
  TFRFields fields(node, false);
  Fields(fields);
}

void TFRDriverCommand::SaveToXML(TXMLNode node) const {
  TFRFields fields(node, true);
  // Saving only reads the fields.
  const_cast<TFRDriverCommand*>(this)->Fields(fields);
}

void TFRDC_SelectKind::Fields(TFRFields& f) { f.Byte("kind", Kind); }

void TFRDC_PRINTSTRING::Fields(TFRFields& f) {
  f.Text("str", Str);
  f.Bool("UseReceiptRibbon", UseReceiptRibbon);
  f.Bool("UseJournalRibbon", UseJournalRibbon);
}

void TFRDC_CHEQUECLOSE::Fields(TFRFields& f) {
  f.Int("ResDocumentNumber", ResDocumentNumber);
  f.Int("ResKPKNumber", ResKPKNumber);
  f.Currency("ResKPKDocumentResult", ResKPKDocumentResult);
  f.Date("ResKPKDate", ResKPKDate);
  f.Time("ResKPKTime", ResKPKTime);
  f.Text("ResEKLZNumber", ResEKLZNumber);
}

void TFRDC_SALE::Fields(TFRFields& f) {
  f.Currency("Price", Price);
  f.Float("Quantity", Quantity);
  f.Int("Department", Department);
  f.Text("Str", Str);
  f.Currency("Summ", Summ);
  f.Int("Tax1", Tax1);
  f.Int("Tax2", Tax2);
  f.Int("Tax3", Tax3);
  f.Int("Tax4", Tax4);
}

void TFRDC_CashInCome::Fields(TFRFields& f) { f.Currency("Summ", Summ); }
void TFRDC_SetDate::Fields(TFRFields& f) { f.DateTime("Date", Date); }
void TFRDC_SetTime::Fields(TFRFields& f) { f.DateTime("Time", Time); }

void TFRDC_PrintDocumentTitle::Fields(TFRFields& f) {
  f.Int("DocumentNumber", DocumentNumber);
  f.Text("DocumentName", DocumentName);
}

void TFRDC_FeedDocument::Fields(TFRFields& f) {
  f.Int("StringQuantity", StringQuantity);
  f.Bool("UseReceiptRibbon", UseReceiptRibbon);
  f.Bool("UseJournalRibbon", UseJournalRibbon);
}

void TFRDC_PrintBarcode::Fields(TFRFields& f) { f.Text("Barcode", Barcode); }
void TFRDC_SetPassword::Fields(TFRFields& f) { f.Int("Password", Password); }

void TFRDC_GetDateTime::Fields(TFRFields& f) {
  f.Date("Date", Date);
  f.Time("Time", Time);
}

void TFRDC_Connect::Fields(TFRFields& f) {
  f.Int("Port", Port);
  f.Int("Rate", Rate);
  f.Int("TimeOut", TimeOut);
}

void TFRDC_ModeInfo::Fields(TFRFields& f) {
  f.Text("info", Info);
  f.Text("infoFull", InfoFull);
}

// --- TFRDriver ---

TFRDriver::TFRDriver() = default;
TFRDriver::~TFRDriver() = default;

int32_t TFRDriver::Execute(TFRDriverCommand& command) {
  LastResult = -1;
  int32_t result = 0;
  if (command.GetCode() == 1) {
    const auto& select = CommandAs<TFRDC_SelectKind>(command);
    if (select.Kind != 0) RaiseCaseError("ACommand", select.Kind);
    // The old driver and its connection go before the new one is made.
    driver_.reset();
    driver_ = std::make_unique<TShtrihMFRKDriver>();
  } else if (driver_ == nullptr) {
    result = -1;
    command.ResultText = kFRNoDriverSelected;
  } else {
    result = driver_->Execute(command);
  }
  command.ResultCode = result;
  LastResult = result;
  return result;
}

}  // namespace qx
