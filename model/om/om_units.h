// The start-up units of the object model core, in the program's order, and the globals their
// initializations prepare: the time engine's limit counts, the accepted decimal separators, the
// ValuePhysic constants and the value lists of the enumeration atoms. Each initialization runs its
// body once however often it is entered; its finalization releases only on the matching last exit.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/startup/startup.h"

namespace qx {

class TIndexList;

// The largest representable instant, 31.12.25599 23:59:59, counted from 01.01.0001 00:00:00 in
// each unit: Years is the zero-based year (25598), Centuries Years / 100, Months Years x 12 + 11,
// Days the day number of that date, and Hours, Minutes, Seconds the whole units up to its last
// second.
struct TTimeLimitCounts {
  int32_t Centuries = 0;
  int32_t Years = 0;
  int32_t Months = 0;
  int32_t Days = 0;
  int64_t Hours = 0;
  int64_t Minutes = 0;
  int64_t Seconds = 0;
};
// Zero until the "TimeEngine" unit has run.
const TTimeLimitCounts& TimeLimitCounts();

// '.', ',' and the locale's decimal separator as it was when the "FloatEngine" unit ran ('\0'
// before).
const std::array<char, 3>& DecimalSeparators();

// The nine ValuePhysic bytes that attributes are made with, in their order: 0x08, 0x04, 0x80,
// 0x00, 0x20, 0x10, 0xA8, 0x88, 0x28 (all zero before the "ValuePhysic" unit ran).
constexpr int kValuePhysicConstantCount = 9;
const std::array<uint8_t, kValuePhysicConstantCount>& ValuePhysicConstants();

// The value lists of the enumeration atoms: logic (false, true), characters (codes 33..255),
// operations (doTransfer .. coInside), days of the week (0..6), months of the year (0..11).
enum TEnumAtomListKind { ealLogic, ealChars, ealOperations, ealDaysOfWeek, ealMonths };
constexpr int kEnumAtomListCount = 5;
const TIndexList& EnumAtomList(TEnumAtomListKind kind);

// The registrations unit bodies (the counter is theirs; tests enter them twice).
void ModelCoreRegistrationsInitialize();
void ModelCoreRegistrationsFinalize();

// The units of the object model core, in order: "ValueClasses", "ValueEngine", "TimeEngine",
// "FloatEngine", "AtomData", "AtomPath", "ValuePhysic", "omDeclaration", "omTrActionRealization",
// "omDeclarationKeeper", "omMetaObjectService", "omTransactionActions", "omDObjEnumeration",
// "OmItegrityMonitoring", "omAddresses", "omGlobal", "omVars", "ObjectModel", "omMetaManager".
// The list gives each unit its log channel.
void AddModelCoreUnits(TUnitList& list);

}  // namespace qx
