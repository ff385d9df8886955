// The date loop from end to end on the personal store: a schedule's daily loop over February 2024,
// set through the transaction engine, keeps its 29 days with their dates across reopening; moving
// the last date rebuilds the list and puts the old days into the trash; the journal, replayed into
// an empty store, brings the same days without the loop making any of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/incoming/time_in_funcs.h"
#include "engine/tests/schedule_model.h"
#include "engine/tests/store_engine_fixture.h"
#include "model/atoms/atoms_time.h"
#include "model/transactions/actions.h"

namespace qx::test {
namespace {

constexpr auto DateText = &TScheduleModel::DateText;

// The dates of February 2024 from the first day to the last one given.
std::vector<std::string> February(int last_day) {
  std::vector<std::string> dates;
  for (int day = 1; day <= last_day; ++day) dates.push_back(DateText(std::to_string(day) + ".02.2024"));
  return dates;
}

class DateLoopStoreTest : public TStoreEngineFixture {
protected:
  void AddTypes() override { schedule_ = std::make_unique<TScheduleModel>(model_); }
  void StartUnits() override { IncomingTimeFunctionalsInitialize(); }

  void SetDate(TIDO ido, TAttr* attr, const std::string& text) {
    EXPECT_TRUE(Engine().ExecuteAction(*TScheduleModel::SetDateAction(ido, *attr, text))) << text;
  }
  std::vector<TIDO> Days(TIDO schedule) {
    return InRead<std::vector<TIDO>>([&] { return Listed(schedule, *schedule_->Days); });
  }
  // The dates of the listed days, in the list's order.
  std::vector<std::string> DayDates(TIDO schedule) {
    return InRead<std::vector<std::string>>([&] {
      std::vector<std::string> dates;
      for (TIDO day : Listed(schedule, *schedule_->Days)) {
        std::unique_ptr<TCustomVal> date = TStructVal::CreateByID(day)->ReadAttr(schedule_->DayDate->IDA, 0);
        dates.push_back(ValText(date.get()));
      }
      return dates;
    });
  }

  std::unique_ptr<TScheduleModel> schedule_;
};

TEST_F(DateLoopStoreTest, TheDaysOfAScheduleAreKeptRebuiltAndReplayed) {
  schedule_->DailyLoop();
  TIDO schedule = 0;
  InModify([&] {
    schedule = Create(schedule_->Schedule->IDT);
    SetDate(schedule, schedule_->First, "01.02.2024");
    SetDate(schedule, schedule_->Last, "01.03.2024");
  });
  Reopen();
  const std::vector<TIDO> february = Days(schedule);
  EXPECT_EQ(february.size(), 29u);
  EXPECT_EQ(DayDates(schedule), February(29));
  EXPECT_EQ(States(february), Same(29, "live"));

  InModify([&] { SetDate(schedule, schedule_->Last, "15.02.2024"); });
  Reopen();
  const std::vector<TIDO> half = Days(schedule);
  EXPECT_EQ(DayDates(schedule), February(14));
  for (TIDO day : half) EXPECT_EQ(std::count(february.begin(), february.end(), day), 0) << day;
  EXPECT_EQ(States(february), Same(29, "deleted in-trash"));
  EXPECT_EQ(TrashCount(), 29);

  ReplayJournal();
  EXPECT_EQ(Days(schedule), half);
  EXPECT_EQ(DayDates(schedule), February(14));
  EXPECT_EQ(States(february), Same(29, "deleted in-trash"));
  EXPECT_EQ(TrashCount(), 29);
}

}  // namespace
}  // namespace qx::test
