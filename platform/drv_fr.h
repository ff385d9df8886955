// The driver control of a fiscal register as the fiscal registers use it: properties read and
// written by dispatch identifier, and methods without arguments, called by their role, each
// answering a result code (0 for success, anything else the driver's error code). A property
// travels as a dispatch value: its kind and the bytes of its value (little-endian integers,
// IEEE doubles, a 16-bit Boolean that counts as true when it is not zero, texts in code page
// 1251).
//
// What a driver answers is untrusted: the typed readers check the kind and the size of every
// answer and refuse a date outside the calendar, raising EDrvFRAnswer with the property's number;
// nothing is read beyond the bytes given. The typed writers convert the system's UTF-8 texts to
// code page 1251 at this boundary, and the readers convert back.
//
// Only the interface lives here: the fiscal registers make the control through their own port,
// and tests put a simulated register behind it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/object.h"

namespace qx {

// The properties by dispatch identifier.
enum class TDrvFRProp : int32_t {
  BarCode = 103,
  BaudRate = 110,
  ComNumber = 114,
  Date = 122,
  Department = 123,
  DocumentName = 127,
  DocumentNumber = 128,
  ECRAdvancedMode = 132,             // the submode number
  ECRAdvancedModeDescription = 133,  // the submode's text
  ECRBuild = 134,
  ECRFlags = 135,
  ECRMode = 137,
  ECRModeDescription = 139,
  ECRSoftDate = 141,
  ECRSoftVersion = 142,
  EKLZIsPresent = 143,
  FMBuild = 155,
  FMFlags = 156,
  FMOverflow = 157,
  FMSoftDate = 158,
  FMSoftVersion = 159,
  FreeRecordInFM = 160,
  FreeRegistration = 161,
  INN = 162,
  FM1IsPresent = 153,
  FM2IsPresent = 154,
  CashDrawerIsOpened = 165,
  JournalRibbonIsPresent = 166,
  JournalRibbonLever = 167,
  JournalRibbonOpticalSensor = 168,
  LicenseIsPresent = 175,
  LidPositionSensor = 176,
  LogicalNumber = 179,
  OpenDocumentNumber = 186,
  Password = 188,
  PointPosition = 190,
  PortNumber = 191,
  Price = 192,
  Quantity = 193,
  ReceiptRibbonIsPresent = 195,
  ReceiptRibbonLever = 196,
  ReceiptRibbonOpticalSensor = 197,
  RegistrationNumber = 199,
  ResultCodeDescription = 202,
  SerialNumber = 208,
  SessionNumber = 209,
  SlipDocumentIsMoving = 210,
  SlipDocumentIsPresent = 211,
  StringForPrinting = 216,
  StringQuantity = 217,
  Summ1 = 218,
  Tax1 = 224,
  Tax2 = 225,
  Tax3 = 226,
  Tax4 = 227,
  Time = 228,
  Timeout = 229,
  UseJournalRibbon = 242,
  UseReceiptRibbon = 243,
  LeftSensorFailure = 255,
  RightSensorFailure = 256,
  EKLZNumber = 261,
  KPKDocumentResult = 264,
  KPKNumber = 267,
  EKLZResultCode = 286,
  IsEKLZOverflow = 289,
  QuantityPointPosition = 470,
  IsBatteryLow = 476,
  IsLastFMRecordCorrupted = 477,
  IsFMSessionOpen = 478,
  IsFM24HoursOver = 479,
  ECRModeStatus = 481,
  IsPaperAtEntry = 547,
  IsPaperAtExit = 548,
};

// The methods by role; each value is the method's place in the driver's interface.
enum class TDrvFRMethod : int32_t {
  Beep = 8,
  CancelCheck = 11,
  CashIncome = 12,
  CloseCheck = 16,
  Connect = 18,
  ContinuePrint = 19,
  CutCheck = 21,
  CheckLink = 24,  // the second step of the work test, after a successful connect
  FeedDocument = 34,
  GetECRStatus = 44,  // the full state of the register
  OpenCheck = 65,
  PrintBarcode = 67,
  PrintDepartmentReport = 68,
  PrintDocumentTitle = 69,
  PrintOperationReg = 70,
  PrintReportWithCleaning = 71,     // Z report
  PrintReportWithoutCleaning = 72,  // X report
  PrintString = 73,
  PrintWideString = 74,
  RepeatDocument = 79,
  Sale = 88,
  SetDate = 91,
  SetTime = 99,
  StopEKLZDocumentPrinting = 101,
  SysAdminCancelCheck = 108,
  PrintTaxReport = 709,
};

enum class TDispKind : uint8_t { dkInteger, dkCurrency, dkDouble, dkBoolean, dkText, dkDateTime };

// A property's value as it crosses the driver boundary.
struct TDispValue {
  TDispKind Kind = TDispKind::dkInteger;
  std::string Bytes;
};

// An answer of the driver that is not what the property holds.
class EDrvFRAnswer : public Exception {
  using Exception::Exception;
};

class TDrvFR : public TObject {
public:
  // --- The driver's side ---
  virtual TDispValue GetProperty(int32_t dispid) = 0;
  virtual void SetProperty(int32_t dispid, const TDispValue& value) = 0;
  virtual int32_t CallMethod(TDrvFRMethod method) = 0;

  // --- Typed access: each reader raises EDrvFRAnswer for an answer of another kind or size ---
  int32_t GetInt(TDrvFRProp prop);
  void SetInt(TDrvFRProp prop, int32_t value);
  int64_t GetCurrency(TDrvFRProp prop);
  void SetCurrency(TDrvFRProp prop, int64_t value);
  double GetDouble(TDrvFRProp prop);
  void SetDouble(TDrvFRProp prop, double value);
  bool GetBool(TDrvFRProp prop);
  bool GetBool(int32_t dispid);
  void SetBool(TDrvFRProp prop, bool value);
  // UTF-8 in memory, code page 1251 at the driver.
  std::string GetText(TDrvFRProp prop);
  void SetText(TDrvFRProp prop, std::string_view utf8);
  // Also refused: a value that is not a number or lies outside 01.01.0001 .. 31.12.9999.
  TDateTime GetDateTime(TDrvFRProp prop);
  void SetDateTime(TDrvFRProp prop, TDateTime value);

  // --- The values' bytes, for a driver's side ---
  static TDispValue IntValue(int32_t value);
  static TDispValue CurrencyValue(int64_t value);
  static TDispValue DoubleValue(double value);
  static TDispValue BoolValue(bool value);
  static TDispValue TextValue(std::string_view cp1251);
  static TDispValue DateTimeValue(TDateTime value);
  // The decoders the typed readers use; dispid only names the property in the error.
  static int32_t AsInt(const TDispValue& value, int32_t dispid);
  static int64_t AsCurrency(const TDispValue& value, int32_t dispid);
  static double AsDouble(const TDispValue& value, int32_t dispid);
  static bool AsBool(const TDispValue& value, int32_t dispid);
  static TDateTime AsDateTime(const TDispValue& value, int32_t dispid);
};

}  // namespace qx
