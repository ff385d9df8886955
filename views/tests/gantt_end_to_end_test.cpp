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

#include "forms/design/grid.h"
#include "forms/fields/attr_source.h"
#include "forms/tests/designer_fixture.h"
#include "platform/datetime.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "views/gantt/gantt_design.h"

namespace qx::test {
namespace {

class GanttEndToEndTest : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    if (GlobalClassList()->LookupClass("TDPTreeItemRoot", nullptr) == nullptr) TreeCustomInitialize();
    GridInitialize();
    DPTreeInitialize();
    DPGanttTreeInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Задача"}};
    tables.Attrs = {{"Задача", "Имя", "строка"},
                    {"Задача", "Начало", "Дата"},
                    {"Задача", "Конец", "Дата"},
                    {"Задача", "Контроль", "Дата"}};
    StartWithModel(tables, {});
    // Dates by the day, before the tasks are written.
    for (const char* name : {"Начало", "Конец", "Контроль"}) model_.Attr("Задача", name)->Exactness = 3;
    model_.Write({{"a", "Задача", {{"Имя", "Проект"}, {"Начало", "10.01.2008"}, {"Конец", "20.01.2008"}, {"Контроль", "14.01.2008"}}},
                  {"b", "Задача", {{"Имя", "Сборка"}, {"Начало", "15.01.2008"}, {"Конец", "05.02.2008"}, {"Контроль", "01.02.2008"}}},
                  {"c", "Задача", {{"Имя", "Сдача"}, {"Начало", "01.02.2008"}, {"Конец", "12.02.2008"}, {"Контроль", "10.02.2008"}}}});
    list_ = NewFormOf(model_.Type("Задача")->IDT, "Задачи", ftClass, fkList);
  }
  std::unique_ptr<TOMAttrAddr> Attr(const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type("Задача")->IDT, model_.IDA("Задача", name), 0);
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
  // The check dates of the tasks in the store, in the order of their names.
  std::vector<std::string> StoredChecks() {
    std::unique_ptr<TClDataSource> tasks(Session()->NewDataSource());
    tasks->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Задача")->IDT));
    tasks->SetIsList(true);
    tasks->SetPageSize(100);
    tasks->Refresh();
    std::vector<std::string> checks;
    for (int32_t row = 0; row < tasks->Selection().RowCount; ++row) {
      tasks->SetCurrent(tasks->Selection().Row(row)->Main->Address.get());
      std::unique_ptr<TOMValue> name = tasks->QueryValue(*Attr("Имя"), 0, nullptr);
      std::unique_ptr<TOMValue> check = tasks->QueryValue(*Attr("Контроль"), 0, nullptr);
      checks.push_back((name != nullptr && name->Value() != nullptr ? name->Value()->GetText() : "") + " " +
                       (check != nullptr && check->Value() != nullptr ? check->Value()->GetText() : ""));
    }
    std::sort(checks.begin(), checks.end());
    return checks;
  }

  std::unique_ptr<TOMFormAddr> list_;
};

TEST_F(GanttEndToEndTest, PlacedSavedShownAndTheDraggedDateReachesTheStoreThroughARestart) {
  Session()->SetDesignMode(true);
  TDesignForm* design = Load<TDesignForm>(*list_);
  ASSERT_NE(design, nullptr);
  TGanttTreePlugin* plugin = TGanttTreePlugin::Current();
  ASSERT_NE(plugin, nullptr);
  if (TDGrid* grid = Child<TDGrid>(design)) {
    Session()->Selection()->SetCurrent(grid);
    Session()->UpdateContextActions();
    EXPECT_FALSE(plugin->PlaceGanttTreeAction()->Visible()) << "not on a grid";
  }
  Session()->Selection()->SetCurrent(design);
  Session()->Selection()->ClickPosition2 = {10, 40};
  Session()->UpdateContextActions();
  EXPECT_EQ(plugin->PlaceGanttTreeAction()->Name(), "PlaceGantTreeAction");
  ASSERT_TRUE(plugin->PlaceGanttTreeAction()->Visible()) << "offered on the form";
  ASSERT_TRUE(plugin->PlaceGanttTreeAction()->Execute());
  auto* tree = Child<TDPGanttTree>(design);
  ASSERT_NE(tree, nullptr) << "the action placed a Gantt tree";
  ASSERT_NE(dynamic_cast<TDPAttr*>(tree->CurrentDatePart()), nullptr) << "a new tree's current date is an attribute";

  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto tasks = std::make_unique<TDPTreeItemGantt>(nullptr);
  tasks->SetDSIndex(design->DataSource()->DirectoryIndex());
  auto name = std::make_unique<TDPTextField>(nullptr);
  name->SetDataPart(TDPAttr::CreateFor(Attr("Имя")));
  tasks->AddField(std::move(name));
  auto band = std::make_unique<TGanttBand>();
  band->Name = "план";
  band->Color = 0x3080F0;
  band->SetStartPart(TDPAttr::CreateFor(Attr("Начало")));
  band->SetEndPart(TDPAttr::CreateFor(Attr("Конец")));
  band->SetLabelPart(TDPAttr::CreateFor(Attr("Имя")));
  tasks->AddBand(std::move(band));
  root->AddChild(std::move(tasks));
  tree->SetRootItem(std::move(root));
  tree->SetCurrentDatePart(TDPAttr::CreateFor(Attr("Контроль")));
  tree->SetScale(tsDays7);
  tree->GanttControl()->SetBounds(10, 40, 680, 280);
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
  EXPECT_EQ(StoredChecks(), (std::vector<std::string>{"Проект 21.1.2008", "Сборка 1.2.2008", "Сдача 10.2.2008"}));
  form = OpenInRunMode();
  ASSERT_NE(form, nullptr);
  tree = Child<TDPGanttTree>(form);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Bands(tree), shown) << "the same bands after the restart";
  EXPECT_DOUBLE_EQ(tree->Chart()->CurrentDate(), EncodeDate(2008, 1, 21));
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
