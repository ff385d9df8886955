// The date loop in the data engine's waves: a schedule's dates, changed through the transaction
// engine, rebuild its days — the old ones deleted, one new day per step, each in the schedule's list
// with its date — and the refusals, the step that does not move and the step back leave a line on
// the unit's channel; nothing is rebuilt while the journal is replayed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/schedule_model.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/atoms_time.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"

namespace qx::test {
namespace {

// Drives the date loop through transaction-engine actions and reads the outcome straight back from
// the day list, the day objects and the channel's log. The tests start from the same three-day
// schedule, then change a date, the loop's constants or the replay flag and compare what is left.
// The constants live in the schedule model, so they have to be in place before the date is set,
// because setting the date is what makes the loop run. Expected dates go through DateText so that
// they have the same form as the values read from the objects.
constexpr auto DateText = &TScheduleModel::DateText;

const char* const kChannel = "omIncomingTimeFunctionals";

class DateLoopTest : public TEngineFixture {
protected:
  // The function units and the schedule model come first, so that the base SetUp starts with the
  // schedule types already in model_. SetFuncServices follows it because it takes the data engine
  // the fixture provides.
  void SetUp() override {
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    IncomingTimeFunctionalsInitialize();
    schedule_ = std::make_unique<TScheduleModel>(model_);
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
  }
  void TearDown() override {
    // The replay flag is global and would outlast the fixture: a test left early with the flag at
    // 1 would otherwise stop the loop in the tests after it.
    QXGlobalInfo().Replaying = 0;
    TEngineFixture::TearDown();
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }

  TIDO NewSchedule() {
    TActionCreateNewObject action;
    action.SetTypeID(schedule_->Schedule->IDT);
    EXPECT_TRUE(engine_->ExecuteAction(action));
    // The action carries the new object's identifier in IDO once it has been executed, so it is
    // read only after ExecuteAction.
    return static_cast<TIDO>(action.IDO);
  }
  // Sets the date attribute of the object through the transaction engine; "" clears it.
  void SetDate(TIDO ido, TAttr* attr, const std::string& text) {
    EXPECT_TRUE(engine_->ExecuteAction(*TScheduleModel::SetDateAction(ido, *attr, text))) << text;
  }
  // The days the schedule's list holds, in its order.
  std::vector<TIDO> Days(TIDO schedule) { return Listed(schedule, *schedule_->Days); }
  // The dates of the schedule's days, "empty" for a day without one.
  std::vector<std::string> DayDates(TIDO schedule) {
    std::vector<std::string> dates;
    for (TIDO day : Days(schedule)) {
      std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(day);
      // A deleted day that stayed in the list would still have a readable date, so the state is
      // checked apart from the date.
      EXPECT_FALSE(obj->IsDeleted()) << day;
      const bool empty = obj->IsAttrEmpty(schedule_->DayDate->IDA, 0);
      dates.push_back(empty ? "empty" : Read(*obj, schedule_->DayDate));
    }
    return dates;
  }
  std::vector<std::string> Lines() { return LogTexts(kChannel); }
  // The daily loop from 01.01.2006 to 04.01.2006.
  TIDO ThreeDays() {
    schedule_->DailyLoop();
    const TIDO schedule = NewSchedule();
    SetDate(schedule, schedule_->First, "01.01.2006");
    // The last date is exclusive: with a step of one day the loop yields 01.01, 02.01 and 03.01,
    // and 04.01 gets no day.
    SetDate(schedule, schedule_->Last, "04.01.2006");
    return schedule;
  }

  std::unique_ptr<TScheduleModel> schedule_;
};

TEST_F(DateLoopTest, ADailyLoopMakesOneDayPerDateBeforeTheLast) {
  const TIDO schedule = ThreeDays();
  EXPECT_EQ(DayDates(schedule),
            (std::vector<std::string>{DateText("01.01.2006"), DateText("02.01.2006"), DateText("03.01.2006")}));
  for (TIDO day : Days(schedule)) {
    std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(day);
    EXPECT_EQ(obj->Type(), schedule_->Day);
    std::unique_ptr<TCustomVal> owner = obj->ReadAttr(schedule_->DaySchedule->IDA, 0);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(owner.get()));
    // ASSERT rather than EXPECT, since the next line dereferences the pointer, which is null when
    // the attribute is empty or holds another kind of atom.
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->ObjectID(), schedule);
  }
  EXPECT_TRUE(Lines().empty());
  // The schedule is the session's current object again: a change by path reaches it.
  TActionSetAtomValue set;
  auto path = std::make_unique<TAtomPath>();
  // The path names only the attribute and no object, so it resolves against the current object; if
  // the loop left one of its new days current, the change would miss the schedule.
  path->AddStepOf(static_cast<uint32_t>(schedule_->First->IDA), 0);
  set.SetValue(std::move(path));
  auto date = TAtomDate::CreateFrom(0);
  date->SetText("02.01.2006");
  set.SetData(date->DataPointer(), date->DataSize());
  EXPECT_TRUE(engine_->ExecuteAction(set));
  EXPECT_EQ(Read(*TStructVal::CreateByID(schedule), schedule_->First), DateText("02.01.2006"));
  // Moving the first date forward rebuilds as well: from 02.01 up to but not including 04.01
  // leaves two days.
  EXPECT_EQ(DayDates(schedule), (std::vector<std::string>{DateText("02.01.2006"), DateText("03.01.2006")}));
}

TEST_F(DateLoopTest, EachRunDeletesTheOldDaysAndMakesTheNewOnesOrRefuses) {
  // A list of plain numbers, for the row that needs a list attribute whose element type is not a
  // class. It is registered because the loop's constants refer to attributes by UID.
  TAttr* numbers = TEngineModel::AddAttr(schedule_->Schedule, "Числа", model_.Std(kIDTNumber), PhysicMulti1);
  model_.Decl().RegisterEntity(numbers);
  const std::string days_uid = std::to_string(schedule_->Days->UID);
  const std::string date_uid = std::to_string(schedule_->DayDate->UID);
  // One case of the loop. With refused set, the old days must survive and dates is not looked at;
  // otherwise the old days must be deleted and dates is the whole new list, which may be empty. An
  // empty line means that nothing may be logged.
  struct Row {
    const char* name;
    std::string last;
    std::vector<std::string> steps;  // years … seconds
    std::string list_uid, loop_uid;
    bool refused;                    // the old days stay
    std::vector<std::string> dates;  // of the days in the list afterwards
    std::string line;
  };
  const std::vector<std::string> daily = {"0", "0", "1", "0", "0", "0"};
  const std::vector<std::string> none = {"0", "0", "0", "0", "0", "0"};
  const std::vector<std::string> half_day = {"0", "0", "0", "12", "0", "0"};
  const std::vector<std::string> month_and_day = {"0", "1", "1", "0", "0", "0"};
  const std::vector<std::string> day_back = {"0", "0", "-1", "0", "0", "0"};
  auto dates = [](std::initializer_list<const char*> texts) {
    std::vector<std::string> out;
    for (const char* text : texts) out.push_back(DateText(text));
    return out;
  };
  const std::string prefix = "TInFunc_DateLoop.Calc_Again: ";
  // The zero and negative steps are reported as the loop not working, yet their rows have refused
  // = false: the old days are gone and no new ones are made. The three messages below belong to
  // rows where the old days stay.
  const std::string zero_step = prefix + "шаг цикла = 0, поэтому функционал не отрабатывает";
  const std::string step_back = prefix + "шаг цикла < 0, поэтому функционал не отрабатывает";
  const std::string not_list = prefix + "необходим списковый атрибут, функционал не отрабатывает";
  const std::string not_class = prefix + "ожидался список класса";
  const std::string loop_type = prefix + "атрибут цикла несоответствующего типа";
  const std::string numbers_uid = std::to_string(numbers->UID);
  const std::string number_uid = std::to_string(schedule_->DayNumber->UID);
  // The dates follow from stepping while the value is before the last date. Twelve hours from
  // 01.01 to 03.01 gives 01.01 00:00, 01.01 12:00, 02.01 00:00 and 02.01 12:00, hence each date
  // twice. A month and a day gives 01.01, 02.02 and 03.03; the next, 04.04, is past 01.04. Without
  // a loop attribute, two days are still made, but undated.
  const std::vector<Row> rows = {
      {"first date = last date", "01.01.2006", daily, days_uid, date_uid, false, {}, ""},
      {"all steps 0", "05.01.2006", none, days_uid, date_uid, false, {}, zero_step},
      {"12 hours", "03.01.2006", half_day, days_uid, date_uid, false,
       dates({"01.01.2006", "01.01.2006", "02.01.2006", "02.01.2006"}), ""},
      {"no loop attribute", "03.01.2006", daily, days_uid, "0", false, {"empty", "empty"}, ""},
      {"a month and a day", "01.04.2006", month_and_day, days_uid, date_uid, false,
       dates({"01.01.2006", "02.02.2006", "03.03.2006"}), ""},
      {"a step back", "05.01.2006", day_back, days_uid, date_uid, false, {}, step_back},
      {"a list attribute of single values", "05.01.2006", daily, date_uid, date_uid, true, {}, not_list},
      {"a list of no class", "05.01.2006", daily, numbers_uid, date_uid, true, {}, not_class},
      {"a loop attribute of another type", "05.01.2006", daily, days_uid, number_uid, true, {}, loop_type},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a schedule of its own, and DailyLoop inside ThreeDays puts the daily constants
    // back after the previous row's changes; the row's own constants can therefore be set only
    // after this call.
    const TIDO schedule = ThreeDays();
    const std::vector<TIDO> old_days = Days(schedule);
    ASSERT_EQ(old_days.size(), 3u);
    // The channel keeps the lines of earlier rows, so only those added after this point are
    // compared.
    const size_t lines_before = Lines().size();
    // Constants 3 to 8 take the step from years down to seconds, so the "12" of half_day lands in
    // constant 6; 9 takes the list attribute's UID and 11 the loop attribute's.
    for (int32_t i = 0; i < 6; ++i) schedule_->SetConstant(3 + i, row.steps[static_cast<size_t>(i)]);
    schedule_->SetConstant(9, row.list_uid);
    schedule_->SetConstant(11, row.loop_uid);
    // This change triggers the run under test. No row uses 04.01.2006, the date ThreeDays has set,
    // so the value really changes each time.
    SetDate(schedule, schedule_->Last, row.last);
    for (TIDO day : old_days) EXPECT_EQ(TStructVal::CreateByID(day)->IsDeleted(), !row.refused) << day;
    if (row.refused) {
      EXPECT_EQ(Days(schedule), old_days);
    } else {
      EXPECT_EQ(DayDates(schedule), row.dates);
    }
    const std::vector<std::string> lines = Lines();
    const std::vector<std::string> written(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end());
    EXPECT_EQ(written, row.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.line});
  }
}

TEST_F(DateLoopTest, NothingIsRebuiltWhileTheJournalIsReplayed) {
  const TIDO schedule = ThreeDays();
  const std::vector<TIDO> days = Days(schedule);
  QXGlobalInfo().Replaying = 1;
  // Outside a replay this date would give nine days, 01.01 to 09.01. Comparing identifiers below
  // also rules out a rebuild that made equal days anew.
  SetDate(schedule, schedule_->Last, "10.01.2006");
  QXGlobalInfo().Replaying = 0;
  EXPECT_EQ(Days(schedule), days);
  for (TIDO day : days) EXPECT_FALSE(TStructVal::CreateByID(day)->IsDeleted()) << day;
}

}  // namespace
}  // namespace qx::test
