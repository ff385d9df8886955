// The reports plug-in in a local designer session: its actions, which forms it loads, what its
// design actions place on a report page, the table wizard (finished and cancelled, pictured), and
// what the mapper offers and suppresses for each kind of selected entity.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/tests/form_fixture.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "metaedit/persist/entity_captions.h"
#include "runtime/datasource/cl_data_source.h"
#include "forms/design/decorations.h"
#include "forms/design/design_forms.h"
#include "forms/core/entity_icons.h"
#include "forms/design/ds_list_tree.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/std_actions.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_form.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_page.h"
#include "reports/design/report_button.h"
#include "reports/design/report_button_master.h"
#include "reports/design/reports_plugin.h"
#include "reports/tests/mapper_marks.h"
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
  // The kind matters to the mapper test: 4 is neither the 2 of the report button nor the 3 of the
  // four page actions, so an entity of this class is expected to get none of the five placing
  // actions and to have VisualProps and CreatePanelAction suppressed.
  int GetDesignKind() const override { return 4; }
};

// Gives the tests a designer session over a small model and the addresses of three stored forms.
// The forms themselves are not loaded here: a test calls Load, or ReportPage for the report form,
// then Select, and then a placing method of the plug-in, which takes its target from the session's
// selection and not from an argument.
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
    tables.Classes = {{"Товар"}, {"Склад"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    // The relation leads from Товар to Склад under the name Место. It is what puts a third item,
    // "Склад(Место)", into the button wizard's class tree, the one the cases choose by index 2.
    tables.Relations = {{"Товар", "Место", "Склад", "Товары"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}});
    Session()->SetDesignMode(true);
    list_form_ = NewFormOf(model_.Type("Товар")->IDT, "Список товаров", ftClass, fkList);
    // The two report forms differ in class and kind so that the wizard's form tree tells where it
    // was filled from: "Ведомость товаров" belongs to the class itself, "Карточка склада" to the
    // class at the relation's far end.
    report_ = NewFormOf(model_.Type("Товар")->IDT, "Ведомость товаров", ftReport, fkList);
    store_report_ = NewFormOf(model_.Type("Склад")->IDT, "Карточка склада", ftReport, fkObject);
    plugin_ = TReportsPlugin::Current();
    ASSERT_NE(plugin_, nullptr);
  }
  void TearDown() override {
    // The report entities go before the controls they are built on, the reverse of the order in
    // RegisterPlugins, and both go before the base fixture takes the session down.
    ReportEntitiesFinalize();
    ReportControlsFinalize();
    DesignerFormsFixture::TearDown();
  }
  // The report form with one page, shown on the desktop.
  TReportPage* ReportPage() {
    // Kept in the member because the tests read the form's own data sources later; report_form_
    // stays null until this method has run, so a test must call ReportPage before it uses the
    // member.
    report_form_ = Load<TReportForm>(*report_);
    EXPECT_NE(report_form_, nullptr);
    report_form_->Window()->SetBounds(10, 10, 900, 600);
    TReportPage* page = report_form_->AddReportPage();
    Application->ProcessMessages();
    return page;
  }
  // Makes the entity the target of the next placing call. Those calls take no coordinates, so a
  // fixed click point is left in the selection along with the entity.
  void Select(TScenarioEntity* entity) {
    Session()->Selection()->SetCurrent(entity);
    Session()->Selection()->ClickPosition2 = {40, 60};
  }

  std::unique_ptr<TOMFormAddr> list_form_;
  std::unique_ptr<TOMFormAddr> report_;
  std::unique_ptr<TOMFormAddr> store_report_;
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
  // The last column is the one design kind the action is offered for: 2 for the button, which goes
  // on a data form, and 3 for the four that build a report page.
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
    // Runs through kinds 0 to 7 so that a wrong offer is caught as well as an absent one: for the
    // button the answer must be true at 2 and false at the seven others.
    for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(c.action->OfferedFor(kind), kind == c.kind) << kind;
    // Compares pointers, so the session must hold the plug-in's own action under this name and not
    // another one with an equal name.
    EXPECT_EQ(Session()->Actions()->FindByName(c.name), c.action);
  }
  EXPECT_NE(Load<TReportForm>(*report_), nullptr);
  // Loaded by the general form class first: a non-null result shows that the form did load, and
  // only then does the failed cast below mean that it is no report form.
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
  // With the main panel selected instead of the page, the same call has to refuse and return null;
  // the child count at the end of the test also shows that nothing was added to the panel by it.
  EXPECT_EQ(plugin_->PlaceMainPanel(), nullptr) << "only on a page";
  for (TDecorType type : {dtText, dtFrame}) {
    SCOPED_TRACE(type);
    // Selected anew in each round, so that the frame goes into the panel too, whatever the placing
    // of the label left selected.
    Select(main);
    TReportDecor* decor = plugin_->PlaceDecor(type);
    ASSERT_NE(decor, nullptr);
    EXPECT_EQ(decor->DecorType(), type);
    EXPECT_EQ(decor->Parent(), main);
    // The entity tree and the tree of visual items are separate, so the parent is checked in both.
    EXPECT_EQ(decor->Item()->GetParentItem(), main->Item()) << "on the panel's item";
    EXPECT_EQ(decor->Item()->BoundsRect().Left % page->PageControl()->GridStep(), 0) << "on the grid";
  }
  EXPECT_EQ(main->GetChildCount(), 2);
}

// Joins the captions with "|" so that a whole tree compares as one string. A blank at the start of
// a caption is kept, hence the leading space in " Товар|Суперкласс(суперобъект)|Склад(Место)".
std::string ItemTexts(TQXTree* tree) {
  std::string text;
  for (int32_t i = 0; i < tree->Items()->Count(); ++i) text += (i > 0 ? "|" : "") + static_cast<TQXTreeItem*>(tree->Items()->GetItem(i))->Caption();
  return text;
}

// The button wizard over a list form's one source: it opens on the class page; the class item or a
// relation end chooses where the report forms come from; "Создать отчет" makes one there; Finish
// places the button bound to what was chosen; Cancel places nothing.
TEST_F(ReportsPluginTest, TheButtonWizardChoosesTheClassAndTheReportFormAndPlacesTheButton) {
  auto* list = Load<TDesignForm>(*list_form_);
  ASSERT_NE(list, nullptr);
  const std::filesystem::path out(TestOutputDir());
  std::filesystem::create_directories(out);
  struct Case {
    const char* name;
    int class_item;            // the class tree's item chosen: 0 the class, 2 the relation end
    bool create;               // a new report form made in the wizard
    bool finish;
    const char* forms;         // the form tree on entering its page
    uint8_t preset_kind;       // of the creation dialog
    const char* picture;       // the pages pictured, by this name prefix; "" none
  };
  // The order counts: the third case creates a form for the class, and that form goes into the
  // model, so the cases that expect the class to have one form come up to it and none after it.
  // The fourth reads the forms of the relation end instead.
  const Case cases[] = {
      {"the class, an existing form", 0, false, true, "Ведомость товаров", 0, "report_button_wizard"},
      {"cancelled", 0, false, false, "Ведомость товаров", 0, ""},
      {"the class, a new form", 0, true, true, "Ведомость товаров", fkList, ""},
      {"the relation end, a new form", 2, true, true, "Карточка склада", fkObject, ""},
  };
  // Lives outside the loop, so the forms created get different names, "Новый отчет 1" and then
  // "Новый отчет 2".
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(list);
    // Taken in each round, because the buttons placed by earlier rounds stay on the form.
    const int children = list->GetChildCount();
    std::string class_items, form_items;
    uint8_t preset_kind = 0;
    bool type_locked = false;
    std::unique_ptr<TOMFormAddr> created;
    // Points into the wizard's data and is later compared with null only. The created form's
    // address and the attribute address are compared by content after PlaceReportButton has
    // returned, so those two are cloned.
    const TOMFormAddr* chosen = nullptr;
    std::unique_ptr<TOMAttrAddr> chosen_attr;
    // PlaceReportButton hands its wizard to this function, which plays the user; true means
    // finished, false cancelled. The function returns bool, so it can't use the ASSERT macros: it
    // stores what it sees in the locals above, and they are checked after the call. It captures
    // them by reference and is therefore set again in each round.
    plugin_->RunButtonMaster = [&](TPlaceReportMaster& master) {
      master.TQXCustomPanel::SetVisible(true);  // entering the first page
      EXPECT_EQ(master.SourceCount(), 1);
      EXPECT_EQ(master.CurrentPage(), master.ClassPage()) << "one source: no sources page";
      EXPECT_EQ(master.Source(), list->DataSource());
      EXPECT_FALSE(master.NextAction()->Enabled()) << "nothing chosen yet";
      class_items = ItemTexts(master.ClassTree());
      // Choosing an item is what enables Next; the check before it and the one after it pin down
      // both states.
      master.ClassTree()->SetSelected(master.ClassTree()->Items()->GetItem(c.class_item));
      EXPECT_TRUE(master.NextAction()->Enabled());
      if (*c.picture) {
        Application->ProcessMessages();
        EXPECT_TRUE(SaveWindowScreenshot(master.Parent(), (out / (std::string(c.picture) + "_class.png")).string()));
      }
      master.NextAction()->Execute();
      EXPECT_EQ(master.CurrentPage(), master.FormsPage());
      EXPECT_FALSE(master.OkAction()->Enabled()) << "no form chosen yet";
      // Read after Next has run, since the form tree depends on the class item chosen on the page
      // before.
      form_items = ItemTexts(master.FormTree());
      EXPECT_EQ(master.FormMenu()->Items()->Count(), 1);
      EXPECT_EQ(master.FormMenu()->Items()->Items(0)->Action(), master.CreateReportAction());
      if (c.create) {
        TWinControl* host = master.Parent();
        // Queued before the action is executed, because the creation dialog is modal and Execute
        // does not come back until it is closed. The queued function runs meanwhile, finds the
        // dialog among the host's controls, notes its presets, names the form and confirms. The
        // host is captured by value, as it is local to this block.
        later_->Run([&, host] {
          for (int i = 0; host != nullptr && i < host->ControlCount(); ++i)
            if (auto* dialog = dynamic_cast<TFormCreateDialog*>(host->Controls(i)); dialog != nullptr && dialog->Modal()) {
              // The presets are read before OK is executed, while the dialog still shows what the
              // wizard put there.
              preset_kind = static_cast<uint8_t>(dialog->KindBox()->GetSelectedData());
              // Locked takes both: the type box can't be dropped down, and it stands on the report
              // type.
              type_locked = !dialog->TypeBox()->DropDownEnabled() && dialog->TypeBox()->GetSelectedData() == ftReport;
              dialog->NameEdit()->Text()->SetText("Новый отчет " + std::to_string(++made));
              dialog->OkAction()->Execute();
            }
        });
        master.CreateReportAction()->Execute();
        // The wizard is expected to leave the new form selected in its tree. With nothing
        // selected, created stays null and the ASSERT after the call stops the test.
        TQXCustomTreeItem* item = master.FormTree()->GetSelected();
        if (item != nullptr && GetControlEntity(item) != nullptr)
          created = static_cast<const TOMFormAddr*>(GetControlEntity(item))->Clone();
      } else {
        master.FormTree()->SetSelected(master.FormTree()->Items()->GetItem(0));
      }
      EXPECT_TRUE(master.OkAction()->Enabled());
      if (*c.picture) {
        Application->ProcessMessages();
        EXPECT_TRUE(SaveWindowScreenshot(master.Parent(), (out / (std::string(c.picture) + "_forms.png")).string()));
      }
      // The cancelled case leaves here with a class and a form already chosen, so it shows that
      // choosing alone places nothing.
      if (!c.finish) return false;
      const bool applied = master.Apply();
      chosen = master.Form();
      if (master.Attr() != nullptr) chosen_attr = master.Attr()->Clone();
      return applied;
    };
    TDReportButton* button = plugin_->PlaceReportButton();
    Application->ProcessMessages();
    EXPECT_EQ(class_items, " Товар|Суперкласс(суперобъект)|Склад(Место)");
    EXPECT_EQ(form_items, c.forms);
    if (c.create) {
      EXPECT_EQ(preset_kind, c.preset_kind);
      EXPECT_TRUE(type_locked);
      ASSERT_NE(created, nullptr);
      EXPECT_EQ(ModelForm(*created)->Decl()->FormType, ftReport);
    }
    if (!c.finish) {
      EXPECT_EQ(button, nullptr);
      EXPECT_EQ(list->GetChildCount(), children);
      continue;
    }
    ASSERT_NE(button, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(button->Parent(), list);
    EXPECT_EQ(button->DataSource(), list->DataSource());
    // Without creation the chosen item is the first in the tree, and the class has just one report
    // form, so the address must be that of report_.
    EXPECT_TRUE(button->FormAddr()->Equals(c.create ? *created : *report_));
    // A relation end needs its attribute address to lead from the list's objects to the report's,
    // so item 2 gives one and item 0, the class itself, gives null.
    EXPECT_EQ(button->AttrAddr() != nullptr, c.class_item == 2);
    if (chosen_attr != nullptr) {
      ASSERT_NE(button->AttrAddr(), nullptr);
      EXPECT_TRUE(button->AttrAddr()->Equals(*chosen_attr));
    }
    EXPECT_EQ(button->Button()->Text()->Text(), GetEntityCaption(button->FormAddr()));
    EXPECT_TRUE(button->Button()->Visible());
  }
}

// Two sources offered: the sources page comes first, then the class of the chosen source.
TEST_F(ReportsPluginTest, TheButtonWizardAsksForTheSourceWhenThereAreTwo) {
  auto* list = Load<TDesignForm>(*list_form_);
  // Loaded for its list source alone, which serves as the second source offered.
  TReportPage* page = ReportPage();
  (void)page;
  TDSList sources;
  sources.Add(list->DataSource());
  sources.Add(report_form_->OwnDataSources()->GetSource(0));
  // Declared after the list of sources it is given, so it is destroyed before that list.
  std::unique_ptr<TPlaceReportMaster> master;
  {
    TLayoutScope scope;
    master = std::make_unique<TPlaceReportMaster>(nullptr);
  }
  master->SetParent(app_->MainForm());
  master->SetSources(&sources);
  master->TQXCustomPanel::SetVisible(true);  // entering the first page
  EXPECT_EQ(master->CurrentPage(), master->SourcesPage());
  EXPECT_EQ(master->SourceTree()->SourceCount(), 2);
  EXPECT_FALSE(master->NextAction()->Enabled());
  // The second source is chosen, so the later check of Source() can't pass by the wizard simply
  // falling back on the first.
  master->SourceTree()->SelectDS(sources.GetSource(1));
  EXPECT_TRUE(master->NextAction()->Enabled());
  Application->ProcessMessages();
  const std::filesystem::path out(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), (out / "report_button_wizard_sources.png").string()));
  master->NextAction()->Execute();
  EXPECT_EQ(master->CurrentPage(), master->ClassPage());
  EXPECT_EQ(master->Source(), sources.GetSource(1));
  // The same items as for the list form, since the report form is also one of the class Товар.
  EXPECT_EQ(ItemTexts(master->ClassTree()), " Товар|Суперкласс(суперобъект)|Склад(Место)");
  master->BackAction()->Execute();
  EXPECT_EQ(master->CurrentPage(), master->SourcesPage());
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
    // The table's child panels in the order they were added, not in the order they print: the data
    // line is there first, so a header comes after it in this list.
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
    // Tables from finished rounds stay on the panel, so each round counts from its own start.
    const int children = main->GetChildCount();
    TCustomDataSource* offered = nullptr;
    bool header_at_start = false;
    plugin_->RunTableDialog = [&](TReportPlaceTableDialog& dialog) {
      dialog.TQXCustomPanel::SetVisible(true);  // entering the first page
      EXPECT_EQ(dialog.CurrentPage(), dialog.SourcePage());
      EXPECT_FALSE(dialog.OkAction()->Enabled()) << "nothing selected yet";
      EXPECT_EQ(dialog.SourceTree()->SourceCount(), 1) << "the report's list source";
      dialog.SourceTree()->SelectDS(report_form_->OwnDataSources()->GetSource(0));
      offered = dialog.SourceTree()->GetSelectedDS();
      // OK is enabled as soon as a source is selected, so the wizard could be finished from this
      // page without visiting the setup page.
      EXPECT_TRUE(dialog.OkAction()->Enabled());
      if (!pictured) {
        Application->ProcessMessages();
        EXPECT_TRUE(SaveWindowScreenshot(dialog.Parent(), (out / "report_table_wizard_source.png").string()));
      }
      dialog.NextAction()->Execute();
      EXPECT_EQ(dialog.CurrentPage(), dialog.SetupPage());
      // Must be read before the case sets the box: the header is expected to be ticked at the
      // start in all four cases, also in the one that then unticks it.
      header_at_start = dialog.HeaderBox()->Checked();
      dialog.HeaderBox()->SetChecked(c.header);
      dialog.FooterBox()->SetChecked(c.footer);
      if (!pictured) {
        Application->ProcessMessages();
        EXPECT_TRUE(SaveWindowScreenshot(dialog.Parent(), (out / "report_table_wizard_setup.png").string()));
        pictured = true;
      }
      // When cancelled, the left side is false and Apply is not called at all.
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
    // The height follows the number of panels: a line with a header gives 2 * 50 = 100, a line
    // with both header and footer 3 * 50 = 150.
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
  // Places panels straight through PlaceChildEntity, past the plug-in's own actions, because the
  // mapper cases need panel types those actions don't take as a choice. The type is set in the
  // callback, as part of the placing.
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
  // Created without a parent entity, so no form's tree takes it along; the test deletes it itself
  // at the end.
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
  // Each mark stands at its action's position. The page's ".+...-..+." reads: PlaceReportMainPanel
  // offered, DeleteAction suppressed, ShowDSProps offered, the rest untouched.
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
  // The order here must stay that of the marks, as the two are matched by position; a new action
  // needs a new mark in every case.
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
    EXPECT_EQ(MapperMarks(*Session(), *mapper, c.entity, actions), c.marks);
  }
  Session()->Selection()->SetCurrent(nullptr);
  // The last case left its offers in the list, so it is emptied first; otherwise the count below
  // would include them.
  Session()->ContextActions()->Clear();
  mapper->MapActions();
  EXPECT_EQ(Session()->ContextActions()->Count(), 0) << "nothing without a selection";
  delete text_entity;
}

}  // namespace
}  // namespace qx::test
