// The Gantt tree from end to end in a local designer session over a personal store of tasks with
// start, end and check dates: in design mode "PlaceGantTreeAction" is offered on the list form of
// tasks and places a Gantt tree whose Gantt list shows the tasks with a band from their start to
// their end dates, labelled with their names; its current date is the current task's check date.
// The form is saved. In run mode the bands lie at the stored dates, the chart spans them and the
// current-date bar stands at the check date; the bar dragged with the mouse writes the check
// date. After the session starts anew the form shows the same bands and the moved date, and the
// store holds it. The run-mode chart is pictured ("gantt_tree_run.png").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/ui/test_support.h"
#include "views/tests/gantt_designer.h"

namespace qx::test {
namespace {

class GanttEndToEndTest : public GanttDesignerFixture {
protected:
  void SetUp() override {
    GanttDesignerFixture::SetUp();
    list_ = NewFormOf(model_.Type("Задача")->IDT, "Задачи", ftClass, fkList);
  }
  TDesignForm* OpenInRunMode() {
    TDesignForm* form = Load<TDesignForm>(*list_);
    if (form == nullptr) return nullptr;
    form->Window()->SetBounds(20, 20, 720, 360);
    form->StartData();
    Application->ProcessMessages();
    Application->ProcessMessages();
    return form;
  }
  // The bands' dates of the rows, with their labels: "label start..end".
  static std::vector<std::string> Bands(TDPGanttTree* tree) {
    std::vector<std::string> bands;
    TQXTreeItemList* rows = tree->TreeControl()->Items();
    for (int32_t i = 0; i < rows->Count(); ++i) {
      auto* row = dynamic_cast<TQXGanttTreeItem*>(rows->GetItem(i));
      auto* band = row != nullptr ? dynamic_cast<TQXGanttBand*>(row->GetElem(0)) : nullptr;
      if (band == nullptr) {
        bands.push_back("<none>");
        continue;
      }
      bands.push_back(band->Label()->Text() + " " + FormatDateTime("dd.mm.yyyy", band->StartDate()) + ".." +
                      FormatDateTime("dd.mm.yyyy", band->EndDate()));
    }
    return bands;
  }

  std::unique_ptr<TOMFormAddr> list_;
};

TEST_F(GanttEndToEndTest, PlacedSavedShownAndTheDraggedDateReachesTheStoreThroughARestart) {
  Session()->SetDesignMode(true);
  TDesignForm* design = Load<TDesignForm>(*list_);
  ASSERT_NE(design, nullptr);
  TDPGanttTree* tree = LayOutGanttTree(design, design->DataSource());
  ASSERT_NE(tree, nullptr);
  TCustomScenarioEntity::FreeEntity(design);

  Session()->SetDesignMode(false);
  TDesignForm* form = OpenInRunMode();
  ASSERT_NE(form, nullptr);
  tree = Child<TDPGanttTree>(form);
  ASSERT_NE(tree, nullptr) << "the form loads its Gantt tree";
  const std::vector<std::string> shown = {"Проект 10.01.2008..20.01.2008", "Сборка 15.01.2008..05.02.2008",
                                          "Сдача 01.02.2008..12.02.2008"};
  EXPECT_EQ(Bands(tree), shown);
  TQXGanttPanel* chart = tree->Chart();
  EXPECT_EQ(chart->ScalePreset(), tsDays7);
  EXPECT_DOUBLE_EQ(chart->StartDate(), EncodeDate(2008, 1, 10)) << "the chart spans the bands";
  EXPECT_DOUBLE_EQ(chart->EndDate(), EncodeDate(2008, 2, 12));
  // The first task is the current object: its check date.
  EXPECT_DOUBLE_EQ(chart->CurrentDate(), EncodeDate(2008, 1, 14));
  EXPECT_TRUE(chart->AllowCurDateDrag) << "an attribute that may be written";
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(form->Window(), TestOutputDir() + "/gantt_tree_run.png"));

  // The bar dragged to the right by the mouse.
  chart->ScrollToDate(EncodeDate(2008, 1, 7));
  Application->ProcessMessages();
  TQXCustomPanel* client = chart->ClientPanel();
  const TRect bar = chart->GetCurDateBarRect(chart->CurrentDate());
  // A week on, one pixel into the 21st (a pixel's date is that of its left edge).
  const int64_t week = chart->DateToClientX(EncodeDate(2008, 1, 21)) - chart->DateToClientX(EncodeDate(2008, 1, 14)) + 1;
  const TPoint press{bar.Left + 1, bar.Top + 40};
  SendMouse(client, maDown, press);
  ASSERT_TRUE(chart->Dragging());
  SendMouse(client, maMove, {press.X + static_cast<int32_t>(week), press.Y}, {ssLeft});
  SendMouse(client, maUp, {press.X + static_cast<int32_t>(week), press.Y});
  Application->ProcessMessages();
  EXPECT_DOUBLE_EQ(chart->CurrentDate(), EncodeDate(2008, 1, 21)) << "the bar snaps to the date the attribute holds";
  TCustomScenarioEntity::FreeEntity(form);

  app_->EndSession();
  StartDesigner();
  Session()->SetDesignMode(false);
  EXPECT_EQ(StoredTaskChecks(Session()), (std::vector<std::string>{"Проект 21.1.2008", "Сборка 1.2.2008", "Сдача 10.2.2008"}));
  form = OpenInRunMode();
  ASSERT_NE(form, nullptr);
  tree = Child<TDPGanttTree>(form);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Bands(tree), shown) << "the same bands after the restart";
  EXPECT_DOUBLE_EQ(tree->Chart()->CurrentDate(), EncodeDate(2008, 1, 21));
  TCustomScenarioEntity::FreeEntity(form);
}

// A desktop frees its panel, and with it the chart and its tree, before its entities: the Gantt
// tree placed there is freed after its controls, in design mode and in run mode alike, and the
// desktop shows it again: a row chosen brings its check date, and a date set on the chart reaches
// the store through a restart.
TEST_F(GanttEndToEndTest, AGanttTreeOnADesktopGoesWithItsDesktop) {
  std::unique_ptr<TOMFormAddr> desktop_addr = MakeTasksDesktop("Планы");
  ASSERT_NE(desktop_addr, nullptr);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  desktop->StartData();
  Application->ProcessMessages();
  Application->ProcessMessages();
  auto* tree = Child<TDPGanttTree>(desktop);
  ASSERT_NE(tree, nullptr) << "the desktop loads its Gantt tree";
  EXPECT_EQ(Bands(tree).size(), 3U);
  // A row chosen brings its task's check date; a date set on the chart is written to that task.
  TQXCustomTree* rows = tree->TreeControl();
  const TRect first = rows->GetItemRect(rows->Items()->GetItem(0));
  SendMouse(rows->ClientPanel(), maClick, {first.Left + 20, (first.Top + first.Bottom) / 2});
  Application->ProcessMessages();
  EXPECT_DOUBLE_EQ(tree->Chart()->CurrentDate(), EncodeDate(2008, 1, 14));
  // A dragged bar lets go within a day (a pixel is hours at weeks): the day is written.
  tree->Chart()->SetCurrentDate(EncodeDate(2008, 1, 21) + 8.0 / 24);
  Application->ProcessMessages();
  EXPECT_DOUBLE_EQ(tree->Chart()->CurrentDate(), EncodeDate(2008, 1, 21));
  TCustomScenarioEntity::FreeEntity(desktop);
  app_->EndSession();
  StartDesigner();
  EXPECT_EQ(StoredTaskChecks(Session()), (std::vector<std::string>{"Проект 21.1.2008", "Сборка 1.2.2008", "Сдача 10.2.2008"}));
}

}  // namespace
}  // namespace qx::test
