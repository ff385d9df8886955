// Local fiscal commands and the driver front (unit "uFRDriver"). A fiscal-register operation is
// one command object: the caller sets its inputs, hands it to an executor and reads its outputs
// and its result back from the same object. Command codes 1 to 30 are one numbering for the whole
// subsystem (the codes without a local class here travel only as packet commands).
//
// A command's ResultCode is -1 until it has run, 0 after success, else the driver's error code;
// ResultText is the driver's description of the last result. Executors raise nothing for errors of
// the register: the caller decides whether a failed command is an error.
//
// Money is a currency (a signed 64-bit count of ten-thousandths); dates and times are TDateTime.
// Texts are UTF-8 here; the driver converts them to code page 1251 at the register.
//
// Each class writes its own fields as attributes of one XML element and reads them back: numbers
// and Booleans as their texts, dates, times and date-times in the texts of the locale record
// (FormatSettings: the short date and the long time format). A missing or unreadable attribute
// raises EQXException naming it. The base has no attribute of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/xml_document.h"

namespace qx {

class TSysLog;
class TFRFields;

// The log channel "uFRDriver" (its unit writes no line on it).
const TSysLog& FRDriverLog();

class TFRDriverCommand : public TObject {
public:
  TFRDriverCommand() = default;
  TFRDriverCommand(const TFRDriverCommand&) = delete;
  TFRDriverCommand& operator=(const TFRDriverCommand&) = delete;

  int32_t ResultCode = -1;
  std::string ResultText;
  bool Succeeded() const { return ResultCode == 0; }

  // The command's own fields from the attributes of the element, and into them.
  virtual void LoadFromXML(TXMLNode node);
  virtual void SaveToXML(TXMLNode node) const;
  virtual int32_t GetCode() const = 0;

protected:
  // Walks the command's own fields with their attribute names; the base has none.
  virtual void Fields(TFRFields&) {}
};

class TFRDC_SelectKind : public TFRDriverCommand {
public:
  TFRDC_SelectKind() = default;
  explicit TFRDC_SelectKind(uint8_t kind) : Kind(kind) {}
  uint8_t Kind = 0;  // 0: Shtrih-M
  int32_t GetCode() const override { return 1; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_SmenaRep : public TFRDriverCommand {
public:
  int32_t GetCode() const override { return 3; }
};

class TFRDC_SMENAREPWITHGASHENIE : public TFRDriverCommand {
public:
  int32_t GetCode() const override { return 4; }
};

class TFRDC_PRINTSTRING : public TFRDriverCommand {
public:
  TFRDC_PRINTSTRING() = default;
  TFRDC_PRINTSTRING(std::string str, bool use_receipt_ribbon, bool use_journal_ribbon)
      : Str(std::move(str)), UseReceiptRibbon(use_receipt_ribbon), UseJournalRibbon(use_journal_ribbon) {}
  std::string Str;
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
  int32_t GetCode() const override { return 7; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_CHEQUEOPEN : public TFRDriverCommand {
public:
  int32_t GetCode() const override { return 8; }
};

class TFRDC_CHEQUECLOSE : public TFRDriverCommand {
public:
  int32_t ResDocumentNumber = 0;     // the document's running number
  int32_t ResKPKNumber = 0;          // the serial number of the KPK
  int64_t ResKPKDocumentResult = 0;  // the KPK, currency
  TDateTime ResKPKDate = 0;
  TDateTime ResKPKTime = 0;
  std::string ResEKLZNumber;
  int32_t GetCode() const override { return 9; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_SALE : public TFRDriverCommand {
public:
  TFRDC_SALE() = default;
  TFRDC_SALE(int32_t department, int64_t price, double quantity, int64_t summ, std::string str, int32_t tax1,
             int32_t tax2, int32_t tax3, int32_t tax4)
      : Price(price), Quantity(quantity), Department(department), Str(std::move(str)), Summ(summ), Tax1(tax1),
        Tax2(tax2), Tax3(tax3), Tax4(tax4) {}
  int64_t Price = 0;
  double Quantity = 0;
  int32_t Department = 0;
  std::string Str;  // the goods' name printed on the line
  int64_t Summ = 0;
  int32_t Tax1 = 0;
  int32_t Tax2 = 0;
  int32_t Tax3 = 0;
  int32_t Tax4 = 0;
  int32_t GetCode() const override { return 10; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_CancelCheck : public TFRDriverCommand {
public:
  int32_t GetCode() const override { return 14; }
};

class TFRDC_SysAdminCancelCheck : public TFRDriverCommand {
public:
  int32_t GetCode() const override { return 15; }
};

class TFRDC_CashInCome : public TFRDriverCommand {
public:
  int64_t Summ = 0;
  int32_t GetCode() const override { return 16; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_SetDate : public TFRDriverCommand {
public:
  TDateTime Date = 0;
  int32_t GetCode() const override { return 17; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_SetTime : public TFRDriverCommand {
public:
  TDateTime Time = 0;
  int32_t GetCode() const override { return 18; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_ContinuePrint : public TFRDriverCommand {
public:
  int32_t GetCode() const override { return 19; }
};

class TFRDC_PrintDocumentTitle : public TFRDriverCommand {
public:
  int32_t DocumentNumber = 0;
  std::string DocumentName;
  int32_t GetCode() const override { return 21; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_FeedDocument : public TFRDriverCommand {
public:
  int32_t StringQuantity = 0;  // lines
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
  int32_t GetCode() const override { return 22; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_PrintBarcode : public TFRDriverCommand {
public:
  std::string Barcode;
  int32_t GetCode() const override { return 23; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_SetPassword : public TFRDriverCommand {
public:
  TFRDC_SetPassword() = default;
  explicit TFRDC_SetPassword(int32_t password) : Password(password) {}
  int32_t Password = 0;
  int32_t GetCode() const override { return 25; }

protected:
  void Fields(TFRFields& f) override;
};

// No XML form.
class TFRDC_GetEKLZResultCode : public TFRDriverCommand {
public:
  int32_t EKLZResultCode = 0;
  int32_t GetCode() const override { return 26; }
};

class TFRDC_WorkTest : public TFRDriverCommand {
public:
  int32_t GetCode() const override { return 27; }
};

class TFRDC_GetDateTime : public TFRDriverCommand {
public:
  TDateTime Date = 0;
  TDateTime Time = 0;
  int32_t GetCode() const override { return 28; }

protected:
  void Fields(TFRFields& f) override;
};

// Host has no XML form.
class TFRDC_Connect : public TFRDriverCommand {
public:
  TFRDC_Connect() = default;
  TFRDC_Connect(int32_t port, int32_t rate, int32_t time_out, std::string host)
      : Port(port), Rate(rate), TimeOut(time_out), Host(std::move(host)) {}
  int32_t Port = 0;  // the serial port's number
  int32_t Rate = 0;  // the driver's baud-rate index
  int32_t TimeOut = 0;
  std::string Host;
  int32_t GetCode() const override { return 29; }

protected:
  void Fields(TFRFields& f) override;
};

class TFRDC_ModeInfo : public TFRDriverCommand {
public:
  std::string Info;      // the short mode text
  std::string InfoFull;  // the full state report
  int32_t GetCode() const override { return 30; }

protected:
  void Fields(TFRFields& f) override;
};

// The command as the class its code stands for; another class raises the invalid-cast error.
template <class T>
T& CommandAs(TFRDriverCommand& command) {
  auto* typed = dynamic_cast<T*>(&command);
  if (typed == nullptr) RaiseInvalidCast();
  return *typed;
}

// The base of register drivers.
class TFRAdapter : public TObject {
public:
  // Runs the command and answers its result code; sets the command's ResultText, not its
  // ResultCode (the front does).
  virtual int32_t Execute(TFRDriverCommand& command) = 0;
};

// The front: select-kind (code 1) picks the driver, every other command goes to it.
class TFRDriver : public TObject {
public:
  TFRDriver();
  ~TFRDriver() override;
  TFRDriver(const TFRDriver&) = delete;
  TFRDriver& operator=(const TFRDriver&) = delete;

  // -1 while a command runs, then the last result code.
  int32_t LastResult = -1;
  // The selected driver; nil until a select-kind has run.
  TFRAdapter* Driver() const { return driver_.get(); }

  // Runs the command and answers its result code, which the command's ResultCode holds too.
  // Select-kind with kind 0 frees the driver and makes a new Shtrih-M driver (result 0); another
  // kind raises "CASE OUT OF RANGE: ACommand" and changes nothing. Any other command before a
  // select-kind is not run: result -1 with the text "Не выбран тип фискального регистратора". An
  // exception of the driver passes on, ResultCode and LastResult staying -1.
  int32_t Execute(TFRDriverCommand& command);

private:
  std::unique_ptr<TFRAdapter> driver_;
};

// "Не выбран тип фискального регистратора".
extern const char* const kFRNoDriverSelected;

}  // namespace qx
