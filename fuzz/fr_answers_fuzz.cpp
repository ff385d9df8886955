// The answers of a fiscal register's driver, as the Shtrih-M driver reads them: every property read
// takes the next record of the input (a kind byte, a length byte, that many value bytes) and every
// method call the next byte as its signed result; when the input is spent, each read gets a
// well-formed value of the property's kind and each call 0. The driver runs the state report with
// the mode text, the close of a receipt and the read of the clock. A malformed answer must end in
// the driver's error, never a crash or a read beyond the bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fiscal/fr_port.h"
#include "fiscal/shtrih_driver.h"

using namespace qx;

namespace {

// The kind of a property the input no longer answers.
TDispValue WellFormed(int32_t dispid) {
  switch (static_cast<TDrvFRProp>(dispid)) {
    case TDrvFRProp::ECRModeDescription:
    case TDrvFRProp::ECRAdvancedModeDescription:
    case TDrvFRProp::ECRSoftVersion:
    case TDrvFRProp::FMSoftVersion:
    case TDrvFRProp::INN:
    case TDrvFRProp::SerialNumber:
    case TDrvFRProp::ResultCodeDescription:
    case TDrvFRProp::EKLZNumber:
      return TDrvFR::TextValue("\xCE\xEA");
    case TDrvFRProp::Date:
    case TDrvFRProp::Time:
    case TDrvFRProp::ECRSoftDate:
    case TDrvFRProp::FMSoftDate:
      return TDrvFR::DateTimeValue(46000.5);
    case TDrvFRProp::KPKDocumentResult:
      return TDrvFR::CurrencyValue(12345678);
    case TDrvFRProp::ECRMode:
    case TDrvFRProp::ECRAdvancedMode:
    case TDrvFRProp::ECRBuild:
    case TDrvFRProp::ECRFlags:
    case TDrvFRProp::FMBuild:
    case TDrvFRProp::FMFlags:
    case TDrvFRProp::FreeRecordInFM:
    case TDrvFRProp::FreeRegistration:
    case TDrvFRProp::LogicalNumber:
    case TDrvFRProp::OpenDocumentNumber:
    case TDrvFRProp::PortNumber:
    case TDrvFRProp::RegistrationNumber:
    case TDrvFRProp::SessionNumber:
    case TDrvFRProp::KPKNumber:
    case TDrvFRProp::ECRModeStatus:
      return TDrvFR::IntValue(-7);
    default:
      return TDrvFR::BoolValue(true);  // the flags
  }
}

class TFuzzDrvFR : public TDrvFR {
public:
  TFuzzDrvFR(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  TDispValue GetProperty(int32_t dispid) override {
    if (at_ + 2 > size_) return WellFormed(dispid);
    const auto kind = static_cast<TDispKind>(data_[at_] % 6);
    size_t length = data_[at_ + 1];
    at_ += 2;
    if (length > size_ - at_) length = size_ - at_;
    TDispValue value{kind, std::string(reinterpret_cast<const char*>(data_ + at_), length)};
    at_ += length;
    return value;
  }
  void SetProperty(int32_t, const TDispValue&) override {}
  int32_t CallMethod(TDrvFRMethod) override {
    if (at_ >= size_) return 0;
    return static_cast<int8_t>(data_[at_++]);
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDrvFRMaker([&] { return std::make_unique<TFuzzDrvFR>(data, size); });
  TShtrihMFRKDriver driver;
  TFRDC_ModeInfo info;
  TFRDC_CHEQUECLOSE close;
  TFRDC_GetDateTime when;
  for (TFRDriverCommand* command : {static_cast<TFRDriverCommand*>(&info), static_cast<TFRDriverCommand*>(&close),
                                    static_cast<TFRDriverCommand*>(&when)}) {
    try {
      driver.Execute(*command);
    } catch (const EDrvFRAnswer&) {
    }
  }
  SetDrvFRMaker({});
  return 0;
}
