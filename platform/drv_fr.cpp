#include "platform/drv_fr.h"

#include <bit>
#include <cmath>

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/format.h"

namespace qx {

namespace {

// 01.01.0001 and the day after 31.12.9999 as days since 30.12.1899.
constexpr double kFirstDay = -693593.0;
constexpr double kDayAfterLast = 2958466.0;

const char* KindName(TDispKind kind) {
  switch (kind) {
    case TDispKind::dkInteger: return "целое";
    case TDispKind::dkCurrency: return "денежное";
    case TDispKind::dkDouble: return "дробное";
    case TDispKind::dkBoolean: return "логическое";
    case TDispKind::dkText: return "строка";
    case TDispKind::dkDateTime: return "дата-время";
  }
  return "неизвестное";
}

// The bytes of an answer of the kind and size the property holds.
const uint8_t* Payload(const TDispValue& value, TDispKind kind, size_t size, int32_t dispid) {
  if (value.Kind != kind)
    throw EDrvFRAnswer(Format("Неверный ответ фискального регистратора: свойство %d, ожидалось значение типа «%s», "
                              "получено «%s»",
                              {dispid, KindName(kind), KindName(value.Kind)}));
  if (value.Bytes.size() != size)
    throw EDrvFRAnswer(Format("Неверный ответ фискального регистратора: свойство %d, %d байт вместо %d",
                              {dispid, static_cast<int32_t>(value.Bytes.size()), static_cast<int32_t>(size)}));
  return reinterpret_cast<const uint8_t*>(value.Bytes.data());
}

TDispValue Bytes(TDispKind kind, const void* data, size_t size) {
  return {kind, std::string(static_cast<const char*>(data), size)};
}

int32_t Id(TDrvFRProp prop) { return static_cast<int32_t>(prop); }

}  // namespace

TDispValue TDrvFR::IntValue(int32_t value) {
  uint8_t b[4];
  PutLE32(b, static_cast<uint32_t>(value));
  return Bytes(TDispKind::dkInteger, b, sizeof b);
}

TDispValue TDrvFR::CurrencyValue(int64_t value) {
  uint8_t b[8];
  PutLE64(b, static_cast<uint64_t>(value));
  return Bytes(TDispKind::dkCurrency, b, sizeof b);
}

TDispValue TDrvFR::DoubleValue(double value) {
  uint8_t b[8];
  PutLE64(b, std::bit_cast<uint64_t>(value));
  return Bytes(TDispKind::dkDouble, b, sizeof b);
}

TDispValue TDrvFR::BoolValue(bool value) {
  uint8_t b[2];
  PutLE16(b, value ? 0xFFFF : 0);
  return Bytes(TDispKind::dkBoolean, b, sizeof b);
}

TDispValue TDrvFR::TextValue(std::string_view cp1251) { return {TDispKind::dkText, std::string(cp1251)}; }

TDispValue TDrvFR::DateTimeValue(TDateTime value) {
  TDispValue v = DoubleValue(value);
  v.Kind = TDispKind::dkDateTime;
  return v;
}

int32_t TDrvFR::AsInt(const TDispValue& value, int32_t dispid) {
  return static_cast<int32_t>(GetLE32(Payload(value, TDispKind::dkInteger, 4, dispid)));
}

int64_t TDrvFR::AsCurrency(const TDispValue& value, int32_t dispid) {
  return static_cast<int64_t>(GetLE64(Payload(value, TDispKind::dkCurrency, 8, dispid)));
}

double TDrvFR::AsDouble(const TDispValue& value, int32_t dispid) {
  return std::bit_cast<double>(GetLE64(Payload(value, TDispKind::dkDouble, 8, dispid)));
}

bool TDrvFR::AsBool(const TDispValue& value, int32_t dispid) {
  return GetLE16(Payload(value, TDispKind::dkBoolean, 2, dispid)) != 0;
}

TDateTime TDrvFR::AsDateTime(const TDispValue& value, int32_t dispid) {
  const double v = std::bit_cast<double>(GetLE64(Payload(value, TDispKind::dkDateTime, 8, dispid)));
  if (!std::isfinite(v) || v < kFirstDay || v >= kDayAfterLast)
    throw EDrvFRAnswer(Format("Неверный ответ фискального регистратора: свойство %d, дата вне календаря", {dispid}));
  return v;
}

int32_t TDrvFR::GetInt(TDrvFRProp prop) { return AsInt(GetProperty(Id(prop)), Id(prop)); }
void TDrvFR::SetInt(TDrvFRProp prop, int32_t value) { SetProperty(Id(prop), IntValue(value)); }
int64_t TDrvFR::GetCurrency(TDrvFRProp prop) { return AsCurrency(GetProperty(Id(prop)), Id(prop)); }
void TDrvFR::SetCurrency(TDrvFRProp prop, int64_t value) { SetProperty(Id(prop), CurrencyValue(value)); }
double TDrvFR::GetDouble(TDrvFRProp prop) { return AsDouble(GetProperty(Id(prop)), Id(prop)); }
void TDrvFR::SetDouble(TDrvFRProp prop, double value) { SetProperty(Id(prop), DoubleValue(value)); }
bool TDrvFR::GetBool(TDrvFRProp prop) { return GetBool(Id(prop)); }
bool TDrvFR::GetBool(int32_t dispid) { return AsBool(GetProperty(dispid), dispid); }
void TDrvFR::SetBool(TDrvFRProp prop, bool value) { SetProperty(Id(prop), BoolValue(value)); }

std::string TDrvFR::GetText(TDrvFRProp prop) {
  const TDispValue value = GetProperty(Id(prop));
  Payload(value, TDispKind::dkText, value.Bytes.size(), Id(prop));
  return Cp1251ToUtf8(value.Bytes);
}

void TDrvFR::SetText(TDrvFRProp prop, std::string_view utf8) { SetProperty(Id(prop), TextValue(Utf8ToCp1251(utf8))); }

TDateTime TDrvFR::GetDateTime(TDrvFRProp prop) { return AsDateTime(GetProperty(Id(prop)), Id(prop)); }
void TDrvFR::SetDateTime(TDrvFRProp prop, TDateTime value) { SetProperty(Id(prop), DateTimeValue(value)); }

}  // namespace qx
