// The job window with two jobs, grabbed into a picture to be looked at.
#include "jobman/job_panel.h"
#include "jobman/tests/jobman_test_support.h"

namespace qx::jobman {
namespace {

class JobWindowScreenshot : public testing::JobWindowFixture {};

TEST_F(JobWindowScreenshot, TwoJobs) {
  AddJob("C", "Импорт данных из внешнего файла с длинным именем", kJobCounted,
         kJobShowAtOnce | kJobCanPause | kJobCanCancel, 250);
  AddJob("T", "Сканирование", kJobTimed, kJobShowAtOnce | kJobCanCancel);
  UpdateJob("C", 100);
  Advance(3100);
  ASSERT_TRUE(form->Showing());
  ASSERT_EQ(form->Panels().size(), 2u);
  EXPECT_EQ(form->Panels()[0]->ProgressBar()->Text()->Text(), "40 %");
  EXPECT_EQ(form->Panels()[1]->ElapsedLabel()->Text()->Text(), "3 сек");
  ASSERT_TRUE(SaveWindowScreenshot(form.get(), TestOutputDir() + "/job_window.png"));
}

}  // namespace
}  // namespace qx::jobman
