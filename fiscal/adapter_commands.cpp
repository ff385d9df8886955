#include "fiscal/adapter_commands.h"

#include <cmath>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

const TSysLog& AdapterCustomLog() {
  static const TSysLog log("qxAdapterCustom");
  return log;
}

const TSysLog& ShtrihMFrkAdapterLog() {
  static const TSysLog log("qxShtrihMFrkAdapter");
  return log;
}

// Walks a packet command's own fields by number, reading them from the maker's current record or
// writing them into it.
class TPacketFields {
public:
  TPacketFields(TObjMaker& maker, bool save) : maker_(maker), save_(save) {}

  void Int(int32_t index, int32_t& value) {
    if (save_) return maker_.PutInt(index, value);
    value = maker_.GetInt(index);
  }
  void Bool(int32_t index, bool& value) {
    if (save_) return maker_.PutBool(index, value);
    value = maker_.GetBool(index);
  }
  void Str(int32_t index, std::string& value) {
    if (save_) return maker_.PutStr(index, value);
    value = maker_.GetStr(index);
  }
  void Float(int32_t index, double& value) {
    if (save_) return maker_.PutFloat(index, value);
    value = maker_.GetFloat(index);
  }
  void Money(int32_t index, int64_t& value) {
    if (save_) return maker_.PutFloat(index, static_cast<double>(static_cast<long double>(value) / 10000.0L));
    const long double scaled = std::nearbyint(static_cast<long double>(maker_.GetFloat(index)) * 10000.0L);
    if (!(std::fabs(scaled) < 9.2e18L))
      RaiseErrorFmt("Сумма вне допустимого диапазона в поле %d команды фискального регистратора", index);
    value = static_cast<int64_t>(scaled);
  }
  void Date(int32_t index, TDateTime& value) {
    if (save_) return maker_.PutStr(index, DateToStr(value));
    value = StrToDate(maker_.GetStr(index));
  }
  void Time(int32_t index, TDateTime& value) {
    if (save_) return maker_.PutStr(index, TimeToStr(value));
    value = StrToTime(maker_.GetStr(index));
  }

private:
  TObjMaker& maker_;
  bool save_;
};

// --- TQXAdapterCommand ---

void TQXAdapterCommand::ReadFields(TObjMaker& maker) {
  TPacketFields fields(maker, false);
  Fields(fields);
}

void TQXAdapterCommand::WriteFields(TObjMaker& maker) const {
  TPacketFields fields(maker, true);
  // Writing only reads the fields.
  const_cast<TQXAdapterCommand*>(this)->Fields(fields);
}

PObj TQXAdapterCommand::SaveToPacket() const {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutInt(1, ResultCode);
  maker.PutStr(2, ResultText);
  {
    TMakerLevel level(maker, 3);
    WriteFields(maker);
  }
  return maker.ExtractObj(true);
}

void TQXAdapterCommand::LoadFromPacket(const PObj packet) {
  TObjMaker maker = TObjMaker::CreateOn(packet, false);
  ResultCode = maker.GetInt(1);
  ResultText = maker.GetStr(2);
  TMakerLevel level(maker, 3);
  ReadFields(maker);
}

void TQXAdapterCommand::Assign(const TQXAdapterCommand& source) {
  TObjHolder packet(source.SaveToPacket());
  LoadFromPacket(packet.get());
}

std::unique_ptr<TQXAdapterCommand> TQXAdapterCommand::Clone() const {
  std::unique_ptr<TQXAdapterCommand> copy(dynamic_cast<TQXAdapterCommand*>(ClassTypeOf(this)->Create()));
  copy->Assign(*this);
  return copy;
}

// --- The packet classes' fields ---

namespace pkt {

void TFRDC_PRINTSTRING::Fields(TPacketFields& f) {
  f.Str(1, Data.Str);
  f.Bool(2, Data.UseReceiptRibbon);
  f.Bool(3, Data.UseJournalRibbon);
}

void TFRDC_CHEQUECLOSE::Fields(TPacketFields& f) {
  f.Int(1, Data.ResDocumentNumber);
  f.Int(2, Data.ResKPKNumber);
  f.Money(3, Data.ResKPKDocumentResult);
  f.Date(4, Data.ResKPKDate);
  f.Time(5, Data.ResKPKTime);
  f.Str(6, Data.ResEKLZNumber);
}

void TFRDC_SALE::Fields(TPacketFields& f) {
  f.Money(1, Data.Price);
  f.Float(2, Data.Quantity);
  f.Int(3, Data.Department);
  f.Str(4, Data.Str);
  f.Money(5, Data.Summ);
  f.Int(6, Data.Tax1);
  f.Int(7, Data.Tax2);
  f.Int(8, Data.Tax3);
  f.Int(9, Data.Tax4);
}

void TFRDC_CashInCome::Fields(TPacketFields& f) { f.Money(1, Data.Summ); }
void TFRDC_SetDate::Fields(TPacketFields& f) { f.Date(1, Data.Date); }
void TFRDC_SetTime::Fields(TPacketFields& f) { f.Time(1, Data.Time); }

void TFRDC_PrintDocumentTitle::Fields(TPacketFields& f) {
  f.Int(1, Data.DocumentNumber);
  f.Str(2, Data.DocumentName);
}

void TFRDC_FeedDocument::Fields(TPacketFields& f) {
  f.Int(1, Data.StringQuantity);
  f.Bool(2, Data.UseReceiptRibbon);
  f.Bool(3, Data.UseJournalRibbon);
}

void TFRDC_PrintBarcode::Fields(TPacketFields& f) { f.Str(1, Data.Barcode); }
void TFRDC_SetPassword::Fields(TPacketFields& f) { f.Int(1, Data.Password); }
void TFRDC_GetEKLZResultCode::Fields(TPacketFields& f) { f.Int(1, Data.EKLZResultCode); }

void TFRDC_GetDateTime::Fields(TPacketFields& f) {
  f.Date(1, Data.Date);
  f.Time(2, Data.Time);
}

void TFRDC_Connect::Fields(TPacketFields& f) {
  f.Int(1, Data.Port);
  f.Int(2, Data.Rate);
  f.Int(3, Data.TimeOut);
}

void TFRDC_ModeInfo::Fields(TPacketFields& f) {
  f.Str(1, Data.Info);
  f.Str(2, Data.InfoFull);
}

void TFRDC_Salecheque::Fields(TPacketFields& f) {
  f.Money(1, Price);
  f.Float(2, Quantity);
  f.Int(3, Department);
  f.Str(4, Tovar);
  f.Money(5, Summ);
  f.Str(6, Str1);
  f.Str(7, Str2);
  f.Str(8, Str3);
  f.Int(9, ResDocumentNumber);
  f.Int(10, ResKPKNumber);
  f.Money(11, ResKPKDocumentResult);
  f.Date(12, ResKPKDate);
  f.Time(13, ResKPKTime);
  f.Str(14, ResEKLZNumber);
  f.Int(15, Password);
}

}  // namespace pkt

// --- TQXAdapterCommands ---

void TQXAdapterCommands::Add(std::unique_ptr<TQXAdapterCommand> command) { items_.push_back(std::move(command)); }

TQXAdapterCommand& TQXAdapterCommands::Items(int32_t index) const {
  if (index < 1 || index > Count()) RaiseListIndexError(index);
  return *items_[static_cast<size_t>(index - 1)];
}

PObj TQXAdapterCommands::SaveToPacket() const {
  TObjMaker maker = TObjMaker::CreateNew();
  for (int32_t k = 1; k <= Count(); ++k) {
    const TQXAdapterCommand& item = Items(k);
    maker.PutStr(2 * k - 1, ClassNameOf(ClassTypeOf(item)));
    maker.PutCell(2 * k, item.SaveToPacket());
  }
  return maker.ExtractObj(true);
}

PObj NestedPacketCopy(const TObjMaker& maker, int32_t index, std::string_view what) {
  const PCell cell = maker.GetCell(index);
  if (cell == nullptr) return nullptr;
  if (CellType(cell) != ctObject) RaiseErrorFmt("%s: поле %d не является пакетом", what, index);
  TCellHolder bytes(CellClone(cell));
  try {
    ObjValidate(bytes.get());
  } catch (const Exception& e) {
    RaiseErrorFmt("%s: %s", what, e.Message());
  }
  return bytes.release();
}

void TQXAdapterCommands::LoadFromPacket(const PObj packet) {
  Clear();
  TObjMaker maker = TObjMaker::CreateOn(packet, false);
  const int32_t n = maker.Count(0);
  for (int32_t k = 1; k <= n / 2; ++k) {
    auto command = TqxaCommands()->NewObject<TQXAdapterCommand>(maker.GetStr(2 * k - 1));
    TObjHolder item(NestedPacketCopy(maker, 2 * k, "Неверный пакет команды фискального регистратора"));
    if (item.get() != nullptr) command->LoadFromPacket(item.get());
    Add(std::move(command));
  }
}

}  // namespace qx
