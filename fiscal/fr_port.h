// The port through which the fiscal registers reach a register's driver control (TDrvFR). The
// register's driver is a component of another platform and is not on this computer: the
// production port raises EQXException naming the missing driver as soon as it is made, so that
// the first command that touches the register fails with that message. Tests put a simulated
// register behind the port with SetDrvFRMaker.
#pragma once

#include <functional>
#include <memory>

#include "platform/drv_fr.h"

namespace qx {

using TDrvFRMaker = std::function<std::unique_ptr<TDrvFR>()>;

// Installs the maker of new controls (empty: the production port); answers the one before.
TDrvFRMaker SetDrvFRMaker(TDrvFRMaker maker);
// A new control from the installed maker, else the production port's.
std::unique_ptr<TDrvFR> CreateDrvFR();

// "Драйвер фискального регистратора DrvFR не установлен на этом компьютере ...": the production
// port's message.
extern const char* const kDrvFRMissing;

}  // namespace qx
