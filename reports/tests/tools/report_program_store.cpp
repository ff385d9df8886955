// The stores of the report button's runs of the real program (report_program_test.sh and
// text_report_program_test.sh), made by the designer's side of a test session through the report
// design actions and their wizards, as the program's designer cannot do it yet: its desktops offer
// no form to design. Not a test of its own: each script runs one of its cases.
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
// MakeReportProgramStore.DesktopOnly (QX_REPORT_STORE=<folder>): the same goods and desktop without
// the button and the report form.
// MakeTextReportProgramStore.InFolder (QX_REPORT_STORE=<folder>): the same desktop over 20 goods with
// the button's quick print on; its report form a text report designed with the text-report actions.
// MakeTextReportProgramStore.OutputFileOnly (QX_REPORT_STORE=<folder>): the same, the report form's
// text page holding only the file element that names the output file; the program's designer
// designs the rest.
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
#include "reports/text/text_fields.h"
#include "reports/text/text_list.h"
#include "reports/text/text_page.h"
#include "reports/text/text_plugin.h"
#include "forms/design/grid_design.h"
#include "forms/fields/calc_source.h"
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
    auto* field = PutValue<T>(parent, source, std::move(part));
    field->Label()->SetBoundsRect(bounds);
    return field;
  }
  // A value element of the class in parent over the source, with the value source.
  template <class T>
  T* PutValue(TScenarioEntity* parent, TCustomDataSource* source, std::unique_ptr<TCustomDataPart> part) {
    return static_cast<T*>(PlaceChildEntity(T::StaticClass(), parent, [&](TCustomScenarioEntity* entity) {
      auto* f = static_cast<T*>(entity);
      f->SetSession(Session());
      f->SetDataSource(source);
      f->SetDataPart(std::move(part));
    }));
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
  // The report form opened for design, its window placed as the program places it, and a text page
  // added; the page.
  TRepTextPage* OpenTextPage(const TOMFormAddr& addr, TReportForm*& form) {
    form = Load<TReportForm>(addr);
    EXPECT_NE(form, nullptr);
    if (form == nullptr) return nullptr;
    EXPECT_NE(form->DataSource(), nullptr);
    EXPECT_TRUE(form->DataSource() != nullptr && form->DataSource()->IsList());
    form->Window()->SetBounds(10, 10, 900, 600);
    auto* page = dynamic_cast<TRepTextPage*>(form->AddTextPage());
    EXPECT_NE(page, nullptr);
    Application->ProcessMessages();
    return page;
  }
  // The file element "товары" (code page 866) in the page's first line, placed as the placing
  // wizard places value elements, its value a formula.
  void PutOutputFile(TRepTextPage& page, TCustomDataSource* source) {
    auto* first = dynamic_cast<TRepTextLine*>(page.GetChild(0));
    ASSERT_NE(first, nullptr);
    auto file_name = std::make_unique<TDPCalc>(nullptr);
    file_name->SetFormulaText("\"товары\"");
    PutValue<TRepTextFileField>(first, source, std::move(file_name))->SetEncoding(kTextEncodingDos);
  }
  // The report form's text page, designed with the text-report actions: a first line with the
  // file element ("товары", code page 866) and the label "Товары:", then a line holding the list
  // over the form's goods; the list's line holds the output field of the name, a condition
  // container ("true") around the label "+" and an XML container "сумма" around the output field
  // of the amount. Each good prints "<name>+<сумма><amount></сумма>" and two line breaks.
  void DesignTextReport(const TOMFormAddr& addr) {
    TRepTextPlugin* plugin = TRepTextPlugin::Current();
    ASSERT_NE(plugin, nullptr);
    TReportForm* form = nullptr;
    TRepTextPage* page = OpenTextPage(addr, form);
    ASSERT_NE(page, nullptr);
    TCustomDataSource* source = form->DataSource();
    ASSERT_NE(source, nullptr);
    // The value elements come from the placing wizard in the program; here they are placed as it
    // places them.
    PutOutputFile(*page, source);
    auto* first = dynamic_cast<TRepTextLine*>(page->GetChild(0));
    Select(first, {40, 60});
    plugin->NewLabel()->SetText("Товары:");
    Application->ProcessMessages();
    auto* second = dynamic_cast<TRepTextLine*>(page->GetChild(1));
    ASSERT_NE(second, nullptr);
    plugin->RunPlaceDialog = [&](TGridPlaceDialog& dialog) {
      dialog.TQXCustomPanel::SetVisible(true);  // entering its page
      dialog.SourceTree()->SelectDS(source);
      return dialog.Apply();
    };
    Select(second, {40, 60});
    TRepTextList* list = plugin->PlaceList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->DataSource(), source);
    Select(list, {40, 60});
    TRepTextLine* row = plugin->NewLine();
    ASSERT_NE(row, nullptr);
    PutValue<TRepTextField>(row, source, TDPAttr::CreateFor(Attr("Имя")));
    Select(row, {40, 60});
    TRepTextBoolContainer* condition = plugin->PlaceBoolContainer();
    ASSERT_NE(condition, nullptr);
    Select(condition, {40, 60});
    plugin->NewLabel()->SetText("+");
    Select(row, {40, 60});
    TRepTextXMLContainer* xml = plugin->PlaceXMLContainer();
    ASSERT_NE(xml, nullptr);
    xml->TagEdited("сумма");
    PutValue<TRepTextField>(xml, source, TDPAttr::CreateFor(Attr("Сумма")));
    Application->ProcessMessages();
    TCustomScenarioEntity::FreeEntity(form);  // saved: design mode
    Application->ProcessMessages();
  }
  // Goods (Имя, Сумма) and a desktop of the Superclass captioned "Склад" over a list of them
  // ("Товары", in goods), with a grid of their names; the desktop, open in design mode.
  TDesignDesktop* MakeGoodsDesktop(const std::vector<TObjectRow>& goods_rows, TClDataSource*& goods) {
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Сумма", "Число"}};
    StartWithModel(tables, goods_rows);
    std::unique_ptr<TOMFormAddr> desktop_addr =
        NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Склад", ftDesktop, fkObject);
    Session()->SetDesignMode(true);
    auto* desktop = Load<TDesignDesktop>(*desktop_addr);
    EXPECT_NE(desktop, nullptr);
    if (desktop == nullptr) return nullptr;
    goods = dynamic_cast<TClDataSource*>(desktop->AddDataSource(true));
    EXPECT_NE(goods, nullptr);
    if (goods == nullptr) return nullptr;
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
    return desktop;
  }
  // The goods' desktop of MakeGoodsDesktop with a report button placed by the button wizard, whose
  // forms page made the report form "Ведомость товаров"; the button's quick print as given. The
  // report form's address.
  std::unique_ptr<TOMFormAddr> MakeDesktopWithReportButton(const std::vector<TObjectRow>& goods_rows, bool quick_print) {
    TClDataSource* goods = nullptr;
    TDesignDesktop* desktop = MakeGoodsDesktop(goods_rows, goods);
    if (desktop == nullptr) return nullptr;

    // The button wizard: the class, then a new report form made on the forms page.
    TReportsPlugin* plugin = TReportsPlugin::Current();
    EXPECT_NE(plugin, nullptr);
    if (plugin == nullptr) return nullptr;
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
    EXPECT_NE(button, nullptr);
    if (button == nullptr || button->FormAddr() == nullptr) return nullptr;
    EXPECT_EQ(button->DataSource(), goods);
    button->Button()->SetBounds(20, 140, 200, 30);
    button->SetQuickPrint(quick_print);
    EXPECT_EQ(button->Button()->Text()->Text(), "Ведомость товаров");
    std::unique_ptr<TOMFormAddr> report = button->FormAddr()->Clone();
    TCustomScenarioEntity::FreeEntity(desktop);
    return report;
  }
  // The model applied and the forms given to the users' scenario, as the designer's publishing
  // would; the working folder copied to the folder.
  void Publish(const char* folder) {
    Session()->SetDesignMode(false);
    ASSERT_TRUE(PublishWithoutStandIn(*app_, folder)) << "no start desktop";
  }
};

TEST_F(MakeReportProgramStore, InFolder) {
  const char* folder = std::getenv("QX_REPORT_STORE");
  ASSERT_NE(folder, nullptr) << "QX_REPORT_STORE names no folder";
  const std::unique_ptr<TOMFormAddr> report =
      MakeDesktopWithReportButton({{"a", "Товар", {{"Имя", "Альфа"}, {"Сумма", "10"}}},
                                   {"b", "Товар", {{"Имя", "Бета"}, {"Сумма", "20"}}},
                                   {"c", "Товар", {{"Имя", "Гамма"}, {"Сумма", "30"}}}},
                                  false);
  ASSERT_NE(report, nullptr);
  DesignReport(*report);
  Publish(folder);
}

// The goods' desktop alone, without a report button or report form: the program's designer places
// the button, makes its report form through the wizard and designs the form's page
// (report_design_run_test.sh).
TEST_F(MakeReportProgramStore, DesktopOnly) {
  const char* folder = std::getenv("QX_REPORT_STORE");
  ASSERT_NE(folder, nullptr) << "QX_REPORT_STORE names no folder";
  TClDataSource* goods = nullptr;
  TDesignDesktop* desktop = MakeGoodsDesktop({{"a", "Товар", {{"Имя", "Альфа"}, {"Сумма", "10"}}},
                                              {"b", "Товар", {{"Имя", "Бета"}, {"Сумма", "20"}}},
                                              {"c", "Товар", {{"Имя", "Гамма"}, {"Сумма", "30"}}}},
                                             goods);
  ASSERT_NE(desktop, nullptr);
  TCustomScenarioEntity::FreeEntity(desktop);
  Publish(folder);
}

// The same desktop over 20 goods ("Товар 1" .. "Товар 20", amounts 1 .. 20) with the button's quick
// print on, its report form a text report (DesignTextReport), and quick print's rule for ".txt"
// files: the program "<folder>/printer.sh" with the file's name.
class MakeTextReportProgramStore : public MakeReportProgramStore {
protected:
  void RegisterPlugins() override {
    MakeReportProgramStore::RegisterPlugins();
    CalcPartInitialize();
    RepTextPageInitialize();
    RepTextFieldsInitialize();
    RepTextListInitialize();
    RepTextPluginInitialize();
  }
  void TearDown() override {
    RepTextPageFinalize();
    MakeReportProgramStore::TearDown();
  }
  // "Товар 1" .. "Товар 20" with the amounts 1 .. 20.
  static std::vector<TObjectRow> TwentyGoods() {
    std::vector<TObjectRow> goods;
    for (int i = 1; i <= 20; ++i)
      goods.push_back({"g" + std::to_string(i), "Товар", {{"Имя", "Товар " + std::to_string(i)}, {"Сумма", std::to_string(i)}}});
    return goods;
  }
  // Quick print's rule for ".txt" files: the program "<folder>/printer.sh" with the file's name.
  static void SetPrinterRule(const char* folder) {
    TDPQuickPrintSettings settings;
    settings.ParseText(".txt\n" + std::string(folder) + "/printer.sh\n%s\n");
    settings.SaveToFile(GetQuickPrintSettingsFileName());
  }
};

TEST_F(MakeTextReportProgramStore, InFolder) {
  const char* folder = std::getenv("QX_REPORT_STORE");
  ASSERT_NE(folder, nullptr) << "QX_REPORT_STORE names no folder";
  const std::unique_ptr<TOMFormAddr> report = MakeDesktopWithReportButton(TwentyGoods(), true);
  ASSERT_NE(report, nullptr);
  DesignTextReport(*report);
  SetPrinterRule(folder);
  Publish(folder);
}

// The same desktop, button and quick print's rule; the report form's text page holds only the file
// element "товары" (code page 866) in its first line: the rest is for the program's designer to
// design (text_report_design_run_test.sh).
TEST_F(MakeTextReportProgramStore, OutputFileOnly) {
  const char* folder = std::getenv("QX_REPORT_STORE");
  ASSERT_NE(folder, nullptr) << "QX_REPORT_STORE names no folder";
  const std::unique_ptr<TOMFormAddr> report = MakeDesktopWithReportButton(TwentyGoods(), true);
  ASSERT_NE(report, nullptr);
  TReportForm* form = nullptr;
  TRepTextPage* page = OpenTextPage(*report, form);
  ASSERT_NE(page, nullptr);
  PutOutputFile(*page, form->DataSource());
  Application->ProcessMessages();
  TCustomScenarioEntity::FreeEntity(form);  // saved: design mode
  Application->ProcessMessages();
  SetPrinterRule(folder);
  Publish(folder);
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
