// Device adapters (units "qxAdapterCustom" and "qxShtrihMFrkAdapter"): the device side of a
// device-access server. An adapter runs packet commands (adapter_commands.h) on one device and
// writes each one's result code into it. No operation of this system makes an adapter: a
// device-access server does (here, the tests' server).
//
// TqxShtrihMFrkAdapter drives a Shtrih-M register through its own driver control, as the local
// Shtrih-M driver does, with these differences: every command but the connect first calls the
// connect method with the settings the control holds (a non-zero answer is the result), so the
// register is reached again after a lost link; the work test is that connect alone; set-password,
// the EKLZ result and the date-time read answer 0; a whole receipt (TFRDC_Salecheque) runs open,
// sale, its non-empty extra lines and close in one command, and a receipt it opened stays open when
// a later step fails; an unknown class answers -1. After every command, also one that raised, its
// ResultText is the driver's description of the last result. Errors of the control pass on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fiscal/adapter_commands.h"
#include "fiscal/shtrih_driver.h"
#include "foundation/files/ini_file.h"

namespace qx {

class TQXAdapterCustom : public TObject {
  QX_CLASS(TQXAdapterCustom, TObject)

public:
  TQXAdapterCustom() = default;
  TQXAdapterCustom(const TQXAdapterCustom&) = delete;
  TQXAdapterCustom& operator=(const TQXAdapterCustom&) = delete;

  // -1 while a command runs, then its result code.
  int32_t LastResult = -1;

  // DoExecute; its result goes into the command's ResultCode and LastResult.
  int32_t Execute(TQXAdapterCommand& command);
  // Execute; the command is freed in every case.
  int32_t ExecuteAndFree(std::unique_ptr<TQXAdapterCommand> command);

  virtual int32_t DoExecute(TQXAdapterCommand&) { return 0; }
  virtual std::string GetKind() const { return "Custom"; }
  // Integers of the section of an ini-style settings file.
  virtual void Configure(const TIniFile&, std::string_view) {}
  virtual std::string GetModeText() { return {}; }
  virtual std::string GetStateReport() { return {}; }
};

class TqxShtrihMFrkAdapter : public TQXAdapterCustom {
  QX_CLASS(TqxShtrihMFrkAdapter, TQXAdapterCustom)

public:
  int32_t DoExecute(TQXAdapterCommand& command) override;
  std::string GetKind() const override { return "shtrih-m frk"; }
  // "port" (1), "rate" (6) and "timeout" (100), sent as a connect command.
  void Configure(const TIniFile& settings, std::string_view section) override;
  std::string GetModeText() override { return driver_.GetModeText(); }
  std::string GetStateReport() override { return driver_.GetStateReport(); }

private:
  int32_t Run(TQXAdapterCommand& command);
  int32_t RunReceipt(pkt::TFRDC_Salecheque& receipt);

  // Owns the driver control, made on first use.
  TShtrihMFRKDriver driver_;
};

}  // namespace qx
