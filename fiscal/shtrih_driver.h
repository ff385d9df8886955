// The Shtrih-M register driver: runs one local command at a time on the register through its
// driver control (TDrvFR, made through the fiscal port on first use and kept until the driver is
// freed), fills the command's outputs and result text, and builds the register's state report.
//
// Inputs are written as properties before a method is called and outputs read after it; a
// method's non-zero answer is the command's result code, raised as nothing. After every command,
// also one whose call raised, the command's ResultText is the driver's description of the last
// result. An exception of the control (no driver on this computer, a malformed answer) passes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fiscal/fr_commands.h"
#include "platform/drv_fr.h"

namespace qx {

class TShtrihMFRKDriver : public TFRAdapter {
public:
  TShtrihMFRKDriver();
  ~TShtrihMFRKDriver() override;

  int32_t Execute(TFRDriverCommand& command) override;
  // The full state report, lines ended by CR LF; empty when the register refuses the full status.
  std::string GetStateReport();
  // "%d-%s; %d-%s": the mode's number and text, the submode's number and text.
  std::string GetModeText();
  // The control, made on first use.
  TDrvFR& Drv();

private:
  int32_t Run(TFRDriverCommand& command);

  std::unique_ptr<TDrvFR> drv_;
};

// The flag texts of a row of the register's flag table (rows 0 to 15) and of the fiscal memory's
// (rows 0 to 7), read from the control now; "Неправильный номер бита" for any other row.
std::string ECRFlagText(int32_t row, TDrvFR& driver);
std::string FMFlagText(int32_t row, TDrvFR& driver);
// "<есть>" or "<нет>".
std::string YesNoText(bool flag);

}  // namespace qx
