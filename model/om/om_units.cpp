/*
 * Prepares the shared tables of the model core and registers the start-up units in order. An
 * initializer fills its table only when its counter says this is the first entry, and the
 * accessors hand out references to those tables. Because the unit list and
 * ModelCoreRegistrationsInitialize enter the same counters, either may run first or both may run,
 * and a table is cleared only after as many exits as entries. Initialization must come before the
 * accessors are read, since until then the tables hold zeros.
 */
#include "model/om/om_units.h"

#include "foundation/containers/containers.h"
#include "foundation/startup/exception_log.h"
#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/time_engine.h"
#include "model/atoms/value_cells.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_keeper.h"
#include "model/declared/declaration.h"
#include "model/om/meta_manager.h"
#include "model/om/om_addresses.h"
#include "model/om/om_global.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"
#include "model/om/om_vars.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Entered any number of times; the body runs on the first entry and the release on the matching
// last exit.
class TUnitCounter {
public:
  // The counter runs downwards: two entries take it 0, -1, -2 and only the first sees 0; two exits
  // bring it back to -1 and 0 and only the second reports true. Each Leave needs an earlier Enter,
  // because a counter above 0 would make the next Enter skip its body.
  bool Enter() { return counter_-- == 0; }
  bool Leave() { return ++counter_ == 0; }

private:
  int counter_ = 0;
};

TTimeLimitCounts g_time_limits;
std::array<char, 3> g_decimal_separators{};
std::array<uint8_t, kValuePhysicConstantCount> g_physic_constants{};

TUnitCounter g_time_unit;
TUnitCounter g_float_unit;
TUnitCounter g_atom_unit;
TUnitCounter g_physic_unit;

void TimeEngineInitialize() {
  if (!g_time_unit.Enter()) return;
  TTimeLimitCounts c;
  // Zero-based, so the last year 25599 counts as 25598; that gives 255 centuries and 25598 * 12 +
  // 11 = 307187 months.
  c.Years = 25599 - 1;
  c.Centuries = c.Years / 100;
  c.Months = c.Years * 12 + 11;
  c.Days = static_cast<int32_t>(time_engine::DayLimit);
  // The added 23, 59 and 59 reach the last hour, minute and second of the final day. The sums are
  // 64-bit because the minutes alone run to billions.
  c.Hours = static_cast<int64_t>(c.Days) * 24 + 23;
  c.Minutes = c.Hours * 60 + 59;
  c.Seconds = c.Minutes * 60 + 59;
  g_time_limits = c;
}
void TimeEngineFinalize() {
  if (g_time_unit.Leave()) g_time_limits = {};
}

void FloatEngineInitialize() {
  if (!g_float_unit.Enter()) return;
  // A text that is not a number is an everyday answer of the conversions, not a fault to log.
  DebugIgnoreClass<EConvertError>();
  // The locale's separator is copied here, so a later change of the format settings does not reach
  // the table. Where the locale uses '.' or ',' that character simply stands twice.
  g_decimal_separators = {'.', ',', FormatSettings().DecimalSeparator};
}
void FloatEngineFinalize() {
  if (g_float_unit.Leave()) g_decimal_separators = {};
}

void AtomDataInitialize() {
  if (!g_atom_unit.Enter()) return;
  // The results are dropped on purpose: the calls themselves make the atoms and lists, so that
  // they exist before the model uses them.
  AtomFalse();
  AtomTrue();
  AtomOne();
  // Casting 0 to 4 relies on the enumerators being numbered without gaps from 0 and on
  // kEnumAtomListCount matching them.
  for (int kind = 0; kind < kEnumAtomListCount; ++kind) EnumAtomList(static_cast<TEnumAtomListKind>(kind));
}
// The atoms and lists are constant data made once and kept until the program ends.
void AtomDataFinalize() { g_atom_unit.Leave(); }

void ValuePhysicInitialize() {
  if (!g_physic_unit.Enter()) return;
  // Readers pick these bytes by position, so the order must stay as the header lists it. The
  // arguments add up as bits: (1, 2, vmOutside, vcSimple) gives 0x80 + 0x20 + 0x08 = 0xA8.
  g_physic_constants = {MakeValuePhysic(0, 0, vmOutside, vcSimple),  MakeValuePhysic(0, 0, vmInside, vcInterval),
                        MakeValuePhysic(1, 0, vmInside, vcSimple),   MakeValuePhysic(0, 0, vmInside, vcSimple),
                        MakeValuePhysic(0, 2, vmInside, vcSimple),   MakeValuePhysic(0, 1, vmInside, vcSimple),
                        MakeValuePhysic(1, 2, vmOutside, vcSimple),  MakeValuePhysic(1, 0, vmOutside, vcSimple),
                        MakeValuePhysic(0, 2, vmOutside, vcSimple)};
}
void ValuePhysicFinalize() { g_physic_unit.Leave(); }

}  // namespace

const TTimeLimitCounts& TimeLimitCounts() { return g_time_limits; }
const std::array<char, 3>& DecimalSeparators() { return g_decimal_separators; }
const std::array<uint8_t, kValuePhysicConstantCount>& ValuePhysicConstants() { return g_physic_constants; }

const TIndexList& EnumAtomList(TEnumAtomListKind kind) {
  switch (kind) {
    case ealLogic: return *TAtomLogic::ValueList();
    case ealChars: return *TAtomChar::ValueList();
    case ealOperations: return *TAtomOperation::ValueList();
    case ealDaysOfWeek: return *TAtomDayOfWeek::ValueList();
    case ealMonths: return *TAtomMonthOfYear::ValueList();
  }
  // Reached only by a value outside the five enumerators, such as a bad cast.
  RaiseCaseError("Kind");
}

void ModelCoreRegistrationsInitialize() {
  TimeEngineInitialize();
  FloatEngineInitialize();
  AtomDataInitialize();
  ValuePhysicInitialize();
}

// Leaves in the reverse order of the entries.
void ModelCoreRegistrationsFinalize() {
  ValuePhysicFinalize();
  AtomDataFinalize();
  FloatEngineFinalize();
  TimeEngineFinalize();
}

void AddModelCoreUnits(TUnitList& list) {
  // Empty braces stand for a missing initialization; such a unit still keeps its name and its
  // place in the order.
  list.Add("ValueClasses", {}, ClearValueClasses);
  list.Add("ValueEngine", InitValueEngineUnit, DoneValueEngineUnit);
  list.Add("TimeEngine", TimeEngineInitialize, TimeEngineFinalize);
  list.Add("FloatEngine", FloatEngineInitialize, FloatEngineFinalize);
  list.Add("AtomData", AtomDataInitialize, AtomDataFinalize);
  list.Add("AtomPath", AtomsPathInitialize);
  list.Add("ValuePhysic", ValuePhysicInitialize, ValuePhysicFinalize);
  list.Add("omDeclaration", DeclarationInitialize);
  list.Add("omTrActionRealization", {});
  list.Add("omDeclarationKeeper", [] { DeclarationKeeper(); });
  list.Add("omMetaObjectService", {});
  list.Add("omTransactionActions", {});
  list.Add("omDObjEnumeration", {});
  list.Add("OmItegrityMonitoring", {});
  list.Add("omAddresses", OMAddressesInitialize);
  list.Add("omGlobal", OMGlobalInitialize, OMGlobalFinalize);
  list.Add("omVars", OMVarsInitialize);
  list.Add("omUsers", InitOMUsersUnit, DoneOMUsersUnit);
  list.Add("ObjectModel", {}, ClearTypePlugins);
  list.Add("omMetaManager", MetaManagerInitialize, MetaManagerFinalize);
}

}  // namespace qx
