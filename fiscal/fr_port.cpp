/*
 * Keeps one replaceable maker of driver controls for the process and falls back to a control whose
 * constructor raises.
 */
#include "fiscal/fr_port.h"

#include <utility>

#include "foundation/cells/errors.h"

namespace qx {

const char* const kDrvFRMissing =
    "Драйвер фискального регистратора DrvFR (COM-класс {E187099F-8C5C-4723-8866-D8DBB6353ADE}) не установлен "
    "на этом компьютере";

namespace {

// Held in a function so that it exists, empty, at the first call, whatever the start-up order of
// the units.
TDrvFRMaker& Maker() {
  static TDrvFRMaker maker;
  return maker;
}

// What this computer offers of the register's driver: nothing.
class TDrvFRProduction : public TDrvFR {
public:
  // Raising here means no object is ever completed.
  TDrvFRProduction() { RaiseError(kDrvFRMissing); }
  TDispValue GetProperty(int32_t) override { RaiseError(kDrvFRMissing); }
  void SetProperty(int32_t, const TDispValue&) override { RaiseError(kDrvFRMissing); }
  int32_t CallMethod(TDrvFRMethod) override { RaiseError(kDrvFRMissing); }
};

}  // namespace

TDrvFRMaker SetDrvFRMaker(TDrvFRMaker maker) { return std::exchange(Maker(), std::move(maker)); }

std::unique_ptr<TDrvFR> CreateDrvFR() {
  if (Maker()) return Maker()();
  return std::make_unique<TDrvFRProduction>();
}

}  // namespace qx
