/*
 * Plays a fiscal register in memory for tests: property reads, writes and method calls arrive from
 * the control, act on a small state of link, shift, receipt and paper, and leave a result code
 * with its text. Call records the method, lets an injected fault answer in its place, and
 * otherwise goes through Run and Done. Arguments travel as properties, so a caller writes Price,
 * Quantity and the like before it calls Sale. TSimPort installs a maker whose controls all share
 * one register, held by reference, so the register must outlive both the port and the controls.
 */
#include "fiscal/tests/sim_register.h"

#include <cmath>

#include "platform/codepage.h"

namespace qx::test {

namespace {

using P = TDrvFRProp;
using M = TDrvFRMethod;

int32_t Id(P prop) { return static_cast<int32_t>(prop); }

// Gives UTF-8; Get converts it to the register's code page when ResultCodeDescription is read.
std::string CodeText(int32_t code) {
  switch (code) {
    case 0: return "Ошибок нет";
    case kSimNoLink: return "Нет связи";
    case kSimReceiptOpen: return "Открыт чек - операция невозможна";
    case kSimReceiptClosed: return "Чек закрыт - операция невозможна";
    case kSimAwaitContinue: return "Ожидание команды продолжения печати";
    default: return "Неизвестная ошибка";
  }
}

// These are held while paper_break is set. ContinuePrint falls to the default, so the call that
// ends the break can still get through.
bool Printing(M method) {
  switch (method) {
    case M::OpenCheck:
    case M::Sale:
    case M::CloseCheck:
    case M::CancelCheck:
    case M::SysAdminCancelCheck:
    case M::PrintString:
    case M::PrintWideString:
    case M::PrintReportWithCleaning:
    case M::PrintReportWithoutCleaning:
    case M::PrintDocumentTitle:
    case M::PrintBarcode:
    case M::FeedDocument:
    case M::CashIncome:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Seeding a property does two things: it makes the name known to Put, which raises on a missing
// entry, and it fixes the kind that Put will accept from then on.
TSimRegister::TSimRegister() {
  clock = EncodeDateTime(2026, 12, 29, 10, 15, 30, 0);
  for (P flag : {P::JournalRibbonIsPresent, P::ReceiptRibbonIsPresent, P::SlipDocumentIsMoving, P::SlipDocumentIsPresent,
                 P::PointPosition, P::EKLZIsPresent, P::JournalRibbonOpticalSensor, P::ReceiptRibbonOpticalSensor,
                 P::JournalRibbonLever, P::ReceiptRibbonLever, P::LidPositionSensor, P::CashDrawerIsOpened,
                 P::RightSensorFailure, P::LeftSensorFailure, P::IsEKLZOverflow, P::QuantityPointPosition,
                 P::FM1IsPresent, P::FM2IsPresent, P::LicenseIsPresent, P::FMOverflow, P::IsBatteryLow,
                 P::IsLastFMRecordCorrupted, P::IsFMSessionOpen, P::IsFM24HoursOver, P::IsPaperAtEntry,
                 P::IsPaperAtExit, P::UseJournalRibbon, P::UseReceiptRibbon})
    SetFlag(flag, false);
  auto text = [&](P prop, const char* utf8) { SetProp(prop, TDrvFR::TextValue(Utf8ToCp1251(utf8))); };
  auto number = [&](P prop, int32_t value) { SetProp(prop, TDrvFR::IntValue(value)); };
  text(P::ECRSoftVersion, "A.4");
  text(P::FMSoftVersion, "B.2");
  text(P::SerialNumber, "00112233");
  text(P::INN, "7701234567");
  text(P::EKLZNumber, "0123456789");
  text(P::StringForPrinting, "");
  text(P::DocumentName, "");
  text(P::BarCode, "");
  number(P::ECRBuild, 3263);
  number(P::FMBuild, 215);
  number(P::ECRFlags, 0);
  number(P::FMFlags, 0);
  number(P::LogicalNumber, 1);
  number(P::RegistrationNumber, 1);
  number(P::FreeRegistration, 15);
  number(P::FreeRecordInFM, 2000);
  number(P::ECRModeStatus, 0);
  number(P::EKLZResultCode, 0);
  number(P::Password, 0);
  for (P prop : {P::ComNumber, P::BaudRate, P::Timeout, P::Department, P::DocumentNumber, P::StringQuantity, P::Tax1,
                 P::Tax2, P::Tax3, P::Tax4})
    number(prop, 0);
  SetProp(P::ECRSoftDate, TDrvFR::DateTimeValue(EncodeDate(2009, 3, 2)));
  SetProp(P::FMSoftDate, TDrvFR::DateTimeValue(EncodeDate(2008, 11, 20)));
  SetProp(P::Date, TDrvFR::DateTimeValue(0));
  SetProp(P::Time, TDrvFR::DateTimeValue(0));
  SetProp(P::Price, TDrvFR::CurrencyValue(0));
  SetProp(P::Summ1, TDrvFR::CurrencyValue(0));
  SetProp(P::Quantity, TDrvFR::DoubleValue(0));
}

// Reads the stored table directly, so neither injected answers nor computed values show here. A
// property without an entry makes at() throw.
int32_t TSimRegister::Int(P prop) const { return TDrvFR::AsInt(props_.at(Id(prop)), Id(prop)); }

std::string TSimRegister::Text(P prop) const { return Cp1251ToUtf8(props_.at(Id(prop)).Bytes); }

void TSimRegister::SetFlag(P prop, bool value) { SetProp(prop, TDrvFR::BoolValue(value)); }

void TSimRegister::SetProp(P prop, TDispValue value) { props_[Id(prop)] = std::move(value); }

// The receipt is tested first because opening one opens the shift as well: with both flags set the
// mode is 8, not 2.
int32_t TSimRegister::Mode() const {
  if (receipt_open) return 8;
  return shift_open ? 2 : 4;
}

// Injected answers come first and can hide any property, then the values computed from state, then
// the stored table.
TDispValue TSimRegister::Get(int32_t dispid) {
  if (auto it = answers.find(dispid); it != answers.end()) return it->second;
  switch (static_cast<P>(dispid)) {
    case P::ECRMode: return TDrvFR::IntValue(Mode());
    case P::ECRModeDescription: {
      const char* text = Mode() == 8 ? "Открытый документ"
                         : Mode() == 2 ? "Открытая смена, 24 часа не кончились"
                                       : "Закрытая смена";
      return TDrvFR::TextValue(Utf8ToCp1251(text));
    }
    case P::ECRAdvancedMode: return TDrvFR::IntValue(paper_break ? 3 : 0);
    case P::ECRAdvancedModeDescription:
      return TDrvFR::TextValue(Utf8ToCp1251(paper_break ? "После активного отсутствия бумаги" : "Бумага есть"));
    // The whole part of the clock is the day and the fraction is the time: 10:15:30 is 36930 of
    // 86400 seconds, about 0.4274.
    case P::Date: return TDrvFR::DateTimeValue(std::floor(clock));
    case P::Time: return TDrvFR::DateTimeValue(clock - std::floor(clock));
    case P::ResultCodeDescription: return TDrvFR::TextValue(Utf8ToCp1251(last_text_));
    case P::OpenDocumentNumber: return TDrvFR::IntValue(document_number);
    case P::SessionNumber: return TDrvFR::IntValue(session_number);
    case P::KPKNumber: return TDrvFR::IntValue(kpk_number);
    // Changes with each closed receipt, so a test can tell documents apart: number 5001 gives the
    // raw amount 50011234.
    case P::KPKDocumentResult: return TDrvFR::CurrencyValue(int64_t{kpk_number} * 10000 + 1234);
    // PortNumber is not seeded in the table; it reads back whatever ComNumber holds.
    case P::PortNumber: return props_.at(Id(P::ComNumber));
    default: break;
  }
  auto it = props_.find(dispid);
  if (it == props_.end()) RaiseException("Unknown name");
  return it->second;
}

void TSimRegister::Put(int32_t dispid, const TDispValue& value) {
  auto it = props_.find(dispid);
  if (it == props_.end()) RaiseException("Unknown name");
  // Kinds must match exactly and nothing is converted: an integer written to Price, which holds a
  // currency value, raises.
  if (it->second.Kind != value.Kind) RaiseException("Type mismatch");
  it->second = value;
}

int32_t TSimRegister::Done(int32_t code) {
  last_code = code;
  last_text_ = CodeText(code);
  return code;
}

int32_t TSimRegister::Call(M method) {
  calls.push_back(method);
  // A fault replaces Run, so the state stays as it was: a faulted CloseCheck leaves the receipt
  // open. The entry is not removed and answers again on the next call. Code and text are stored
  // before the raise, so both can be read after it.
  if (auto it = faults.find(method); it != faults.end()) {
    last_code = it->second.code;
    last_text_ = it->second.text;
    if (it->second.raise) RaiseException("Сбой вызова метода драйвера");
    return it->second.code;
  }
  return Done(Run(method));
}

int32_t TSimRegister::Run(M method) {
  // Handled before the link check, since it is what makes the link. A failed connect also drops a
  // link that was up.
  if (method == M::Connect) {
    const int32_t port = Int(P::ComNumber);
    connected = present && port >= 1 && port <= 255;
    return connected ? 0 : kSimNoLink;
  }
  if (!connected) return kSimNoLink;
  // A held method returns before the switch, so it changes nothing and is not queued; the caller
  // has to repeat it after ContinuePrint.
  if (paper_break && Printing(method)) return kSimAwaitContinue;
  auto open_receipt = [&] {
    receipt_open = true;
    shift_open = true;
  };
  switch (method) {
    case M::CheckLink:
    case M::GetECRStatus:
    case M::Beep:
      return 0;
    case M::ContinuePrint:
      paper_break = false;
      return 0;
    case M::OpenCheck:
      if (receipt_open) return kSimReceiptOpen;
      open_receipt();
      return 0;
    case M::Sale:
      // A sale opens the receipt when none is open, as the register does.
      open_receipt();
      // The values are copied as they stand at this call, so later property writes do not alter a
      // recorded sale.
      sales.push_back({TDrvFR::AsCurrency(props_.at(Id(P::Price)), 0), TDrvFR::AsDouble(props_.at(Id(P::Quantity)), 0),
                       TDrvFR::AsCurrency(props_.at(Id(P::Summ1)), 0), Int(P::Department), Text(P::StringForPrinting)});
      return 0;
    case M::PrintString:
    case M::PrintWideString:
      printed.push_back(Text(P::StringForPrinting));
      return 0;
    case M::CloseCheck:
      if (!receipt_open) return kSimReceiptClosed;
      receipt_open = false;
      ++document_number;
      ++kpk_number;
      return 0;
    case M::CancelCheck:
    case M::SysAdminCancelCheck:
      if (!receipt_open) return kSimReceiptClosed;
      receipt_open = false;
      return 0;
    case M::PrintReportWithoutCleaning:
    case M::PrintReportWithCleaning:
    case M::PrintDocumentTitle:
      if (receipt_open) return kSimReceiptOpen;
      ++document_number;
      if (method == M::PrintReportWithCleaning) {
        shift_open = false;
        ++session_number;
      }
      return 0;
    case M::SetDate:
      // Takes the day from the stored Date and keeps the clock's time of day. Until this runs, a
      // written Date has no effect on reads, which come from the clock.
      clock = std::floor(TDrvFR::AsDateTime(props_.at(Id(P::Date)), 0)) + (clock - std::floor(clock));
      return 0;
    case M::SetTime: {
      const double time = TDrvFR::AsDateTime(props_.at(Id(P::Time)), 0);
      clock = std::floor(clock) + (time - std::floor(time));
      return 0;
    }
    // Other methods succeed once linked and change no state.
    default:
      return 0;
  }
}

TSimDrvFR::TSimDrvFR(TSimRegister& device) : device_(device) {
  ++device_.controls_made;
  ++device_.controls_alive;
}

TSimDrvFR::~TSimDrvFR() { --device_.controls_alive; }

// The maker found here is kept and put back at the end, so nested ports must end in reverse order
// of their making.
TSimPort::TSimPort(TSimRegister& device)
    : before_(SetDrvFRMaker([&device] { return std::make_unique<TSimDrvFR>(device); })) {}

TSimPort::~TSimPort() { SetDrvFRMaker(std::move(before_)); }

}  // namespace qx::test
