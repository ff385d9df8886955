// The reports plug-in in a local designer session: its actions, which forms it loads, what its
// design actions place on a report page, the table wizard (finished and cancelled, pictured), and
// what the mapper offers and suppresses for each kind of selected entity.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/small_widgets.h"
#include "forms/design/decorations.h"
#include "forms/design/design_forms.h"
#include "forms/design/ds_list_tree.h"
#include "forms/design/std_actions.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_form.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_page.h"
#include "reports/design/report_button.h"
#include "reports/design/reports_plugin.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_form_entity.h"
#include "reports/text/quick_print.h"
#include "runtime/client/design_menus.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// An entity of the text-report designer (design kind 4), as the text pages will be.
class TTextReportStandIn : public TScenarioEntity {
  QX_CLASS(TTextReportStandIn, TScenarioEntity)

public:
  explicit TTextReportStandIn(TComponent* owner) : TScenarioEntity(owner) {}
  int GetDesignKind() const override { return 4; }
};

class ReportsPluginTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    DecorationsInitialize();
    QuickPrintInitialize();
    ReportControlsInitialize();
    ReportEntitiesInitialize();
    ReportButtonInitialize();
    ReportsPluginInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}});
    Session()->SetDesignMode(true);
    list_form_ = NewFormOf(model_.Type("Товар")->IDT, "Список товаров", ftClass, fkList);
    report_ = NewFormOf(model_.Type("Товар")->IDT, "Ведомость товаров", ftReport, fkList);
    plugin_ = TReportsPlugin::Current();
    ASSERT_NE(plugin_, nullptr);
  }
  void TearDown() override {
    ReportEntitiesFinalize();
    ReportControlsFinalize();
    DesignerFormsFixture::TearDown();
  }
  // The report form with one page, shown on the desktop.
  TReportPage* ReportPage() {
    report_form_ = Load<TReportForm>(*report_);
    EXPECT_NE(report_form_, nullptr);
    report_form_->Window()->SetBounds(10, 10, 900, 600);
    TReportPage* page = report_form_->AddReportPage();
    Application->ProcessMessages();
    return page;
  }
  void Select(TScenarioEntity* entity) {
    Session()->Selection()->SetCurrent(entity);
    Session()->Selection()->ClickPosition2 = {40, 60};
  }

  std::unique_ptr<TOMFormAddr> list_form_;
  std::unique_ptr<TOMFormAddr> report_;
  TReportForm* report_form_ = nullptr;
  TReportsPlugin* plugin_ = nullptr;
};

TEST_F(ReportsPluginTest, TheFiveActionsJoinTheSessionAndOnlyReportFormsLoadAsReportForms) {
  EXPECT_EQ(plugin_->Caption(), "Отчеты");
  EXPECT_EQ(plugin_->Description, "Предоставляет набор действий для работы с отчетами");
  EXPECT_EQ(plugin_->Category, "Дизайн");
  EXPECT_EQ(plugin_->ImageName, "list:printer");
  struct Case {
    TDesignAction* action;
    const char* name;
    const char* caption;
    const char* image;
    int kind;
  };
  const Case cases[] = {
      {plugin_->PlaceReportButtonAction(), "PlaceReportButton", "Кнопка отчета", "button:printer", 2},
      {plugin_->PlaceMainPanelAction(), "PlaceReportMainPanel", "Основная панель отчета", "print_panels#2", 3},
      {plugin_->PlaceLabelAction(), "PlaceReportLabel", "Метка", "caption", 3},
      {plugin_->PlacePanelAction(), "PlaceReportPanel", "Панель", "panel", 3},
      {plugin_->PlaceTableAction(), "PlaceReportTable", "Разместить отчетную таблицу", "grid", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.action->Name(), c.name);
    EXPECT_EQ(c.action->Caption(), c.caption);
    EXPECT_EQ(c.action->ImageName(), c.image);
    EXPECT_EQ(c.action->Hint(), "");
    EXPECT_EQ(c.action->ShortCut(), 0);
    for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(c.action->OfferedFor(kind), kind == c.kind) << kind;
    EXPECT_EQ(Session()->Actions()->FindByName(c.name), c.action);
  }
  EXPECT_NE(Load<TReportForm>(*report_), nullptr);
  auto* list = Load<TCustomFormEntity>(*list_form_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(dynamic_cast<TReportForm*>(list), nullptr) << "a data form is left to the design forms";
}

TEST_F(ReportsPluginTest, MainPanelsLabelsAndFramesArePlacedAndSelected) {
  TReportPage* page = ReportPage();
  Select(page);
  TReportPanel* main = plugin_->PlaceMainPanel();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->PanelType(), rptMain);
  EXPECT_EQ(main->Parent(), page);
  Select(main);
  EXPECT_EQ(plugin_->PlaceMainPanel(), nullptr) << "only on a page";
  for (TDecorType type : {dtText, dtFrame}) {
    SCOPED_TRACE(type);
    Select(main);
    TReportDecor* decor = plugin_->PlaceDecor(type);
    ASSERT_NE(decor, nullptr);
    EXPECT_EQ(decor->DecorType(), type);
    EXPECT_EQ(decor->Parent(), main);
    EXPECT_EQ(decor->Item()->GetParentItem(), main->Item()) << "on the panel's item";
    EXPECT_EQ(decor->Item()->BoundsRect().Left % page->PageControl()->GridStep(), 0) << "on the grid";
  }
  EXPECT_EQ(main->GetChildCount(), 2);
}

// The table wizard: Finish binds the source and adds the header and footer chosen, the table 50 a
// panel high; Cancel leaves the panel without a new table.
TEST_F(ReportsPluginTest, TheTableWizardSetsTheTableUpOrTakesItAwayAgain) {
  TReportPage* page = ReportPage();
  Select(page);
  TReportPanel* main = plugin_->PlaceMainPanel();
  struct Case {
    const char* name;
    bool finish;
    bool header;
    bool footer;
    std::vector<TReportPanelType> panels;
  };
  const Case cases[] = {
      {"cancelled", false, true, false, {}},
      {"header at start", true, true, false, {rptLine, rptHeader}},
      {"footer only", true, false, true, {rptLine, rptFooter}},
      {"both", true, true, true, {rptLine, rptHeader, rptFooter}},
  };
  const std::filesystem::path out(TestOutputDir());
  std::filesystem::create_directories(out);
  bool pictured = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(main);
    const int children = main->GetChildCount();
    TCustomDataSource* offered = nullptr;
    bool header_at_start = false;
    plugin_->RunTableDialog = [&](TReportPlaceTableDialog& dialog) {
      dialog.TQXCustomPanel::SetVisible(true);
      dialog.BeforeShow();
      EXPECT_EQ(dialog.CurrentPage(), dialog.SourcePage());
      EXPECT_FALSE(dialog.OkAction()->Enabled()) << "nothing selected yet";
      EXPECT_EQ(dialog.SourceTree()->SourceCount(), 1) << "the report's list source";
      dialog.SourceTree()->SelectDS(report_form_->OwnDataSources()->GetSource(0));
      offered = dialog.SourceTree()->GetSelectedDS();
      EXPECT_TRUE(dialog.OkAction()->Enabled());
      if (!pictured) {
        Application->ProcessMessages();
        EXPECT_TRUE(SaveWindowScreenshot(dialog.Parent(), (out / "report_table_wizard_source.png").string()));
      }
      dialog.NextAction()->Execute();
      EXPECT_EQ(dialog.CurrentPage(), dialog.SetupPage());
      header_at_start = dialog.HeaderBox()->Checked();
      dialog.HeaderBox()->SetChecked(c.header);
      dialog.FooterBox()->SetChecked(c.footer);
      if (!pictured) {
        Application->ProcessMessages();
        EXPECT_TRUE(SaveWindowScreenshot(dialog.Parent(), (out / "report_table_wizard_setup.png").string()));
        pictured = true;
      }
      return c.finish && dialog.Apply();
    };
    TReportTable* table = plugin_->PlaceReportTable();
    Application->ProcessMessages();
    EXPECT_TRUE(header_at_start);
    EXPECT_NE(offered, nullptr);
    if (!c.finish) {
      EXPECT_EQ(table, nullptr);
      EXPECT_EQ(main->GetChildCount(), children) << "no new table";
      continue;
    }
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(main->GetChildCount(), children + 1);
    EXPECT_EQ(table->DataSource(), offered);
    std::vector<TReportPanelType> panels;
    for (int i = 0; i < table->GetChildCount(); ++i)
      panels.push_back(dynamic_cast<TReportPanel*>(table->GetChild(i))->PanelType());
    EXPECT_EQ(panels, c.panels);
    const TRect bounds = table->Item()->BoundsRect();
    EXPECT_EQ(bounds.Bottom - bounds.Top, 50 * static_cast<int32_t>(c.panels.size()));
  }
}

// What the mapper offers and suppresses, by the selected entity.
TEST_F(ReportsPluginTest, TheMapperOffersAndSuppressesByTheSelectedEntity) {
  // The actions of the data-source page and the entity placing are other plug-ins'; stand-ins here.
  for (const char* name : {"ShowDSProps", "PlaceAction"}) {
    auto* action = TDesignAction::CreateAction(Session(), 0, nullptr, "", "", name, name, 0xFF);
    Session()->AddAction(action);
  }
  auto* list = Load<TDesignForm>(*list_form_);
  ASSERT_NE(list, nullptr);
  TReportPage* page = ReportPage();
  Select(page);
  TReportPanel* main = plugin_->PlaceMainPanel();
  auto put_panel = [&](TReportPanelType type) {
    return static_cast<TReportPanel*>(PlaceChildEntity(TReportPanel::StaticClass(), page, [type](TCustomScenarioEntity* e) {
      static_cast<TReportPanel*>(e)->SetPanelType(type);
    }));
  };
  TReportPanel* header = put_panel(rptHeader);
  TReportPanel* top = put_panel(rptTopRunTitle);
  TReportPanel* footer = put_panel(rptFooter);
  Select(main);
  TReportDecor* decor = plugin_->PlaceDecor(dtText);
  auto* table = static_cast<TReportTable*>(PlaceChildEntity(TReportTable::StaticClass(), main));
  TReportPanel* line = table->AddPanel(rptLine);
  auto* text_entity = static_cast<TTextReportStandIn*>(
      TCustomScenarioEntity::CreateEntity(TTextReportStandIn::StaticClass(), Session()));

  // Offered (+), suppressed (-) or untouched (.) per action, in this order:
  // PlaceReportButton, PlaceReportMainPanel, PlaceReportLabel, PlaceReportPanel, PlaceReportTable,
  // DeleteAction, VisualProps, CreatePanelAction, ShowDSProps, PlaceAction.
  struct Case {
    const char* name;
    TScenarioEntity* entity;
    const char* marks;
  };
  const Case cases[] = {
      {"a data form of the form designer", list, "+........."},
      {"a report page", page, ".+...-..+."},
      {"a main panel", main, "..+++...++"},
      {"a header", header, "..+++....+"},
      {"a top run title", top, "..+++...++"},
      {"a footer", footer, "..+++...++"},
      {"a data line", line, "..+++-...+"},
      {"a decoration", decor, "..+++....+"},
      {"a table", table, "........+-"},
      {"a text report's entity", text_entity, "......--.."},
  };
  std::vector<TQXCustomAction*> actions = {
      plugin_->PlaceReportButtonAction(), plugin_->PlaceMainPanelAction(), plugin_->PlaceLabelAction(),
      plugin_->PlacePanelAction(),        plugin_->PlaceTableAction()};
  for (const char* name : {"DeleteAction", "VisualProps", "CreatePanelAction", "ShowDSProps", "PlaceAction"}) {
    TQXCustomAction* action = Session()->Actions()->FindByName(name);
    ASSERT_NE(action, nullptr) << name;
    actions.push_back(action);
  }
  auto mapper = TCustomActionMapper::CreateFor(TRepActionMapper::StaticClass(), Session());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session()->Selection()->SetCurrent(c.entity);
    Session()->ContextActions()->Clear();
    mapper->MapActions();
    std::string marks;
    for (TQXCustomAction* action : actions) {
      const TContextActionRec* rec = Session()->ContextActions()->Find(action, false);
      marks += rec == nullptr ? '.' : rec->Suppressed ? '-' : rec->Offered ? '+' : '.';
    }
    EXPECT_EQ(marks, c.marks);
  }
  Session()->Selection()->SetCurrent(nullptr);
  Session()->ContextActions()->Clear();
  mapper->MapActions();
  EXPECT_EQ(Session()->ContextActions()->Count(), 0) << "nothing without a selection";
  delete text_entity;
}

}  // namespace
}  // namespace qx::test
