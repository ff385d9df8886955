// The store of the report button's run of the real program (report_program_test.sh), made by the
// designer's side of a test session through the report design actions and their wizards, as the
// program's designer cannot do it yet: its desktops offer no form to design. Not a test of its own:
// the script runs one of its two cases.
//
// MakeReportProgramStore.InFolder (QX_REPORT_STORE=<folder>): goods Альфа 10, Бета 20 and Гамма 30
// (Имя, Сумма) and a desktop of the Superclass captioned "Склад" over a list of the goods, with a
// grid of their names and a report button placed by the button wizard: the goods on the sources
// page, the class on the class page, then "Создать отчет" on the forms page makes the report form
// "Ведомость товаров", which the wizard chooses. The report form gets a page, a main panel and,
// through the table wizard, a table over its list with header and footer; the data line holds the
// line number, the name and the amount, the footer the page sum of the amounts, the page's bottom
// the page number. The model applied to the store and the forms given to the users' scenario, as
// the designer's publishing would; the working folder copied to <folder>.
// ReadReportProgramFile.InFile (QX_REPORT_FILE=<file>): a written report file read back; prints each
// page's lines, the texts of one line left to right ("line: 1 | Альфа | 10"), and draws each page
// into report_program_page_<n>.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controls/core/desktop.h"
#include "forms/design/decorations.h"
#include "forms/design/ds_list_tree.h"
#include "forms/design/design_forms.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/program_store.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_form.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/design/report_button.h"
#include "reports/design/report_button_master.h"
#include "reports/design/reports_plugin.h"
#include "reports/graphic/print_values.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_fields.h"
#include "reports/graphic/report_form_entity.h"
#include "reports/graphic/report_generation.h"
#include "reports/tests/report_file_pages.h"
#include "reports/text/quick_print.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx::test {
namespace {

class MakeReportProgramStore : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    DecorationsInitialize();
    QuickPrintInitialize();
    ReportControlsInitialize();
    ReportEntitiesInitialize();
    ReportGenerationInitialize();
    ReportButtonInitialize();
    ReportsPluginInitialize();
    ReportFieldsInitialize();
    PrintValuesInitialize();
  }
  void TearDown() override {
    ReportEntitiesFinalize();
    ReportControlsFinalize();
    ReportGenerationFinalize();
    DesignerFieldsFixture::TearDown();
  }
  void Select(TScenarioEntity* entity, const TPoint& at) {
    Session()->Selection()->SetCurrent(entity);
    Session()->Selection()->ClickPosition2 = at;
  }
  std::unique_ptr<TOMAttrAddr> Attr(const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", name), 0);
  }
  // A field of the class in parent over the source, with the value source, at bounds (the
  // parent's coordinates).
  template <class T>
  T* PutField(TScenarioEntity* parent, TCustomDataSource* source, std::unique_ptr<TCustomDataPart> part,
              const TRect& bounds) {
    auto* field = static_cast<T*>(PlaceChildEntity(T::StaticClass(), parent, [&](TCustomScenarioEntity* entity) {
      auto* f = static_cast<T*>(entity);
      f->SetSession(Session());
      f->SetDataSource(source);
      f->SetDataPart(std::move(part));
    }));
    field->Label()->SetBoundsRect(bounds);
    return field;
  }
  // The report form's page: a main panel, the table through the table wizard (header and
  // footer), the data line's line number, name and amount, the footer's page sum, the page number
  // at the bottom.
  void DesignReport(const TOMFormAddr& addr) {
    TReportsPlugin* plugin = TReportsPlugin::Current();
    auto* form = Load<TReportForm>(addr);
    ASSERT_NE(form, nullptr);
    TCustomDataSource* source = form->DataSource();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->IsList());
    form->Window()->SetBounds(10, 10, 900, 600);
    TReportPage* page = form->AddReportPage();
    page->PageControl()->SetPageSize(1000, 1000);
    page->PageControl()->SetPrintSpace({100, 100, 900, 900});
    Application->ProcessMessages();
    Select(page, {40, 60});
    TReportPanel* main = plugin->PlaceMainPanel();
    ASSERT_NE(main, nullptr);
    plugin->RunTableDialog = [&](TReportPlaceTableDialog& dialog) {
      dialog.TQXCustomPanel::SetVisible(true);  // entering the first page
      dialog.SourceTree()->SelectDS(source);
      dialog.NextAction()->Execute();
      dialog.HeaderBox()->SetChecked(true);
      dialog.FooterBox()->SetChecked(true);
      return dialog.Apply();
    };
    Select(main, {40, 60});
    TReportTable* table = plugin->PlaceReportTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSource(), source);
    TReportPanel* line = nullptr;
    TReportPanel* footer = nullptr;
    for (int i = 0; i < table->GetChildCount(); ++i) {
      auto* panel = dynamic_cast<TReportPanel*>(table->GetChild(i));
      if (panel != nullptr && panel->PanelType() == rptLine) line = panel;
      if (panel != nullptr && panel->PanelType() == rptFooter) footer = panel;
    }
    ASSERT_NE(line, nullptr);
    ASSERT_NE(footer, nullptr);
    PutField<TReportField>(line, source, std::make_unique<TDPPrintLineNum>(nullptr), {0, 0, 80, 40});
    PutField<TReportField>(line, source, TDPAttr::CreateFor(Attr("Имя")), {80, 0, 400, 40});
    PutField<TReportField>(line, source, TDPAttr::CreateFor(Attr("Сумма")), {560, 0, 700, 40});
    auto sum = std::make_unique<TDPPrintAttrSumm>(nullptr);
    sum->SetAttrAddr(Attr("Сумма"));
    sum->SetClearOnPageChange(true);
    PutField<TReportField>(footer, source, std::move(sum), {560, 0, 700, 50});
    auto* bottom = static_cast<TReportPanel*>(PlaceChildEntity(TReportPanel::StaticClass(), page, [](TCustomScenarioEntity* e) {
      static_cast<TReportPanel*>(e)->SetPanelType(rptBottomRunTitle);
    }));
    bottom->Item()->SetBoundsRect({0, 0, 800, 30});
    PutField<TReportField>(bottom, source, std::make_unique<TDPPrintPageNum>(nullptr), {700, 0, 800, 30});
    TCustomScenarioEntity::FreeEntity(form);  // saved: design mode
    Application->ProcessMessages();
  }
};

TEST_F(MakeReportProgramStore, InFolder) {
  const char* folder = std::getenv("QX_REPORT_STORE");
  ASSERT_NE(folder, nullptr) << "QX_REPORT_STORE names no folder";
  TModelTables tables;
  tables.Classes = {{"Товар"}};
  tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Сумма", "Число"}};
  StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}, {"Сумма", "10"}}},
                          {"b", "Товар", {{"Имя", "Бета"}, {"Сумма", "20"}}},
                          {"c", "Товар", {{"Имя", "Гамма"}, {"Сумма", "30"}}}});
  std::unique_ptr<TOMFormAddr> desktop_addr = NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Склад", ftDesktop, fkObject);
  Session()->SetDesignMode(true);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  auto* goods = dynamic_cast<TClDataSource*>(desktop->AddDataSource(true));
  ASSERT_NE(goods, nullptr);
  goods->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Товар")->IDT));
  goods->SetIsList(true);
  goods->SetName("Товары");
  auto* grid = Place<TDGrid>(desktop, false);
  grid->SetDataSource(goods);
  auto* names = Place<TDGridEdit>(grid);
  names->SetDataPart(TDPAttr::CreateFor(Attr("Имя")));
  names->UpdateView();
  grid->ShowVisual();
  grid->GridCtrl()->SetBounds(20, 20, 300, 100);

  // The button wizard: the class, then a new report form made on the forms page.
  TReportsPlugin* plugin = TReportsPlugin::Current();
  ASSERT_NE(plugin, nullptr);
  plugin->RunButtonMaster = [&](TPlaceReportMaster& master) {
    master.TQXCustomPanel::SetVisible(true);  // entering the first page
    // The desktop's own source and the goods: the sources page asks first.
    EXPECT_EQ(master.CurrentPage(), master.SourcesPage());
    master.SourceTree()->SelectDS(goods);
    master.NextAction()->Execute();
    EXPECT_EQ(master.CurrentPage(), master.ClassPage());
    master.ClassTree()->SetSelected(master.ClassTree()->Items()->GetItem(0));
    master.NextAction()->Execute();
    EXPECT_EQ(master.CurrentPage(), master.FormsPage());
    TWinControl* host = master.Parent();
    later_->Run([host] {
      if (auto* dialog = FindModal<TFormCreateDialog>(host)) {
        dialog->NameEdit()->Text()->SetText("Ведомость товаров");
        dialog->OkAction()->Execute();
      }
    });
    master.CreateReportAction()->Execute();
    EXPECT_TRUE(master.OkAction()->Enabled()) << "the new form chosen";
    return master.Apply();
  };
  Select(desktop, {20, 140});
  TDReportButton* button = plugin->PlaceReportButton();
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->FormAddr(), nullptr);
  ASSERT_EQ(button->DataSource(), goods);
  button->Button()->SetBounds(20, 140, 200, 30);
  EXPECT_EQ(button->Button()->Text()->Text(), "Ведомость товаров");
  const std::unique_ptr<TOMFormAddr> report = button->FormAddr()->Clone();
  TCustomScenarioEntity::FreeEntity(desktop);
  DesignReport(*report);
  Session()->SetDesignMode(false);
  // The start desktop here is the test's stand-in for the constructor desktop, which the program
  // cannot load: it goes, and the program makes its own at the designer's first login.
  auto* start = dynamic_cast<TCustomFormEntity*>(Session()->StartEntity());
  ASSERT_NE(start, nullptr);
  start->SetSkipNextSave(true);
  TFormModifier::CreateFor(*start->FormAddr())->Delete();
  PublishStore(*app_, folder);
}

using ReadReportProgramFile = DesignerFieldsFixture;

TEST_F(ReadReportProgramFile, InFile) {
  const char* file = std::getenv("QX_REPORT_FILE");
  ASSERT_NE(file, nullptr) << "QX_REPORT_FILE names no file";
  const std::vector<TFilePage> pages = ReadReportFile(file);
  std::filesystem::create_directories(TestOutputDir());
  for (size_t p = 0; p < pages.size(); ++p) {
    std::printf("page: %d\n", static_cast<int>(p + 1));
    // The texts of each line (one top), left to right.
    std::map<int32_t, std::map<int32_t, std::string>> lines;
    for (const TFileRect& r : pages[p].rects)
      if (!r.text.empty()) lines[r.rect.Top][r.rect.Left] = r.text;
    for (const auto& [top, texts] : lines) {
      std::string line = "line:";
      for (const auto& [left, text] : texts) line += (line.size() > 5 ? " | " : " ") + text;
      std::printf("%s\n", line.c_str());
    }
    const std::string png = TestOutputDir() + "/report_program_page_" + std::to_string(p + 1) + ".png";
    EXPECT_TRUE(DrawFilePage(pages[p])->SaveToPngFile(png)) << png;
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace qx::test
