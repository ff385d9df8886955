/*
 * Checks what entering the model core's registrations sets up: constant tables, enumeration atom
 * lists, time limits and decimal separators, and separately the order of the unit list. The
 * fixture enters the registrations before each of its tests and leaves them afterwards. That state
 * is global and counted, so a test that enters or leaves by itself must restore the balance before
 * TearDown runs.
 */
#include "model/om/om_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/containers.h"
#include "foundation/startup/exception_log.h"
#include "model/atoms/atoms.h"
#include "model/atoms/float_engine.h"
#include "model/atoms/time_engine.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

class ModelUnitsTest : public ::testing::Test {
protected:
  void SetUp() override { ModelCoreRegistrationsInitialize(); }
  void TearDown() override { ModelCoreRegistrationsFinalize(); }
};

TEST_F(ModelUnitsTest, TheValuePhysicConstantsInTheirOrder) {
  const std::array<uint8_t, kValuePhysicConstantCount> expected = {0x08, 0x04, 0x80, 0x00, 0x20,
                                                                   0x10, 0xA8, 0x88, 0x28};
  EXPECT_EQ(ValuePhysicConstants(), expected);
}

TEST_F(ModelUnitsTest, EnteringAgainChangesNothingAndOnlyTheLastExitReleases) {
  // Copied by value, so the later comparison has figures that do not change along with the global
  // ones.
  const TTimeLimitCounts limits = TimeLimitCounts();
  // The third separator is taken from these settings, so a second real initialization would turn
  // it from ',' into '#'.
  FormatSettings().DecimalSeparator = '#';
  ModelCoreRegistrationsInitialize();  // its counter already taken: the separators stay as they were
  EXPECT_EQ(DecimalSeparators()[2], ',');
  ModelCoreRegistrationsFinalize();
  EXPECT_EQ(TimeLimitCounts().Days, limits.Days);
  EXPECT_EQ(ValuePhysicConstants()[0], 0x08);
  // This exit answers the entry made in SetUp: the counter went 1, 2, 1 and now 0, so the limits
  // and separators are cleared.
  ModelCoreRegistrationsFinalize();
  EXPECT_EQ(TimeLimitCounts().Days, 0);
  EXPECT_EQ(ValuePhysicConstants()[0], 0x08);  // constant data: its unit releases nothing
  EXPECT_EQ(DecimalSeparators()[0], '\0');
  // Must come before entering again, or '#' would be picked up as the third separator.
  ResetFormatSettings();
  ModelCoreRegistrationsInitialize();  // for TearDown
}

TEST_F(ModelUnitsTest, TheEnumerationAtomLists) {
  struct TCase {
    TEnumAtomListKind Kind;
    int Count;
    std::string First;
    std::string Last;
  };
  // Counts include both ends of a range: the characters 33 to 255 make 255 - 33 + 1 = 223 atoms.
  const TCase cases[] = {
      {ealLogic, 2, AtomFalse()->GetText(), AtomTrue()->GetText()},
      {ealChars, 223, TAtomChar::CreateFrom(33)->GetText(), TAtomChar::CreateFrom(255)->GetText()},
      {ealOperations, 15, TAtomOperation::CreateFrom(doTransfer)->GetText(),
       TAtomOperation::CreateFrom(coInside)->GetText()},
      {ealDaysOfWeek, 7, TAtomDayOfWeek::CreateFrom(0)->GetText(), TAtomDayOfWeek::CreateFrom(6)->GetText()},
      {ealMonths, 12, TAtomMonthOfYear::CreateFrom(0)->GetText(), TAtomMonthOfYear::CreateFrom(11)->GetText()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    const TIndexList& list = EnumAtomList(c.Kind);
    ASSERT_EQ(list.Count(), c.Count);
    // Items are numbered from 1, so the last one is at Count() and not at Count() - 1.
    EXPECT_EQ(static_cast<TAtomValue*>(list.GetItem(1))->GetText(), c.First);
    EXPECT_EQ(static_cast<TAtomValue*>(list.GetItem(c.Count))->GetText(), c.Last);
  }
  EXPECT_EQ(static_cast<TAtomChar*>(EnumAtomList(ealChars).GetItem(1))->Value(), 33);
  EXPECT_EQ(AtomOne()->Value(), 1);
}

// The limits count whole units already passed at that last second, which is why the final year
// adds 11 months and not 12: 25598 * 12 + 11 = 307187. In the same way the final day adds 23
// hours, and the final hour 59 minutes.
TEST_F(ModelUnitsTest, TimeLimitCountsUpToTheLastSecondOf25599) {
  const TTimeLimitCounts& c = TimeLimitCounts();
  EXPECT_EQ(c.Years, 25598);
  EXPECT_EQ(c.Centuries, 255);
  EXPECT_EQ(c.Months, 25598 * 12 + 11);
  EXPECT_EQ(static_cast<uint32_t>(c.Days), time_engine::DayLimit);
  EXPECT_EQ(c.Hours, static_cast<int64_t>(c.Days) * 24 + 23);
  EXPECT_EQ(c.Seconds, (c.Hours * 60 + 59) * 60 + 59);
  EXPECT_EQ(c.Minutes, c.Hours * 60 + 59);
}

TEST_F(ModelUnitsTest, DecimalSeparatorsAndConversionErrorsKeptOutOfTheLog) {
  const std::array<char, 3> separators = {'.', ',', FormatSettings().DecimalSeparator};
  EXPECT_EQ(DecimalSeparators(), separators);
  // 12.5 has an exact binary form, so plain equality is enough here.
  for (const char* text : {"12.5", "12,5"}) EXPECT_EQ(TextToFloat(text), 12.5L) << text;
  EXPECT_FALSE(ShouldLogException(EConvertError("не число")));
}

// Names are compared as exact text and by position, so a unit moved, added or renamed in
// AddModelCoreUnits must be changed here too.
TEST(ModelUnitListTest, TheUnitsInTheirOrder) {
  TUnitList list;
  AddModelCoreUnits(list);
  const std::vector<std::string> expected = {
      "ValueClasses",         "ValueEngine",          "TimeEngine",          "FloatEngine",
      "AtomData",             "AtomPath",             "ValuePhysic",         "omDeclaration",
      "omTrActionRealization", "omDeclarationKeeper", "omMetaObjectService", "omTransactionActions",
      "omDObjEnumeration",    "OmItegrityMonitoring", "omAddresses",         "omGlobal",
      "omVars",               "omUsers",              "ObjectModel",          "omMetaManager"};
  EXPECT_EQ(list.Names(), expected);
}

}  // namespace
}  // namespace qx
