// The text-report plug-in in a local designer session over a small model: its six actions and
// what they place, the mapper's offers for each kind of selected entity, the XML container's tag
// editing, its multi-line button, its stored values and its page, a list over the report form's
// own source with a file element per row (quick print through a stub program that records its
// words), and a picture of a text page in design holding a list with an XML and a condition
// container.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "forms/design/decorations.h"
#include "forms/design/grid_design.h"
#include "forms/fields/calc_source.h"
#include "forms/fields/data_field.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "metaedit/persist/entity_captions.h"
#include "platform/codepage.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_form.h"
#include "reports/design/reports_plugin.h"
#include "reports/graphic/report_entities.h"
#include "reports/tests/quick_print_stub.h"
#include "reports/tests/shown_part.h"
#include "reports/tests/written_files.h"
#include "reports/graphic/report_form_entity.h"
#include "reports/tests/mapper_marks.h"
#include "reports/text/print_context.h"
#include "reports/text/quick_print.h"
#include "reports/text/text_controls.h"
#include "reports/text/text_fields.h"
#include "reports/text/text_list.h"
#include "reports/text/text_page.h"
#include "reports/text/text_plugin.h"
#include "runtime/client/design_menus.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// Builds a one-class model with three objects, opens a report form over it in design mode and
// gives every test the form, its text page and the text-report plug-in. A test usually selects an
// entity, calls a placing method that works on that selection, then checks the entity tree, the
// control's caption or the text printed into memory. SetUp must have finished before the members
// are used, and a test that sets root_ hands its files and the quick-print mode to TearDown for
// removal.
class TextReportDesignTest : public DesignerFieldsFixture {
protected:
  // The base fixture registers first, then the controls, entities and text parts that the tests
  // create. The registrations that have a Finalize counterpart in TearDown are undone there in
  // reverse: text page, entities, controls.
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    DecorationsInitialize();
    QuickPrintInitialize();
    ReportControlsInitialize();
    ReportEntitiesInitialize();
    ReportsPluginInitialize();
    RepTextPageInitialize();
    RepTextFieldsInitialize();
    RepTextListInitialize();
    RepTextPluginInitialize();
    CalcPartInitialize();
  }
  // A failed ASSERT here returns at once; gtest then skips the test body but still runs TearDown,
  // so TearDown must cope with a form or page that was never made.
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар", {{"Имя", "Бета"}}},
                            {"c", "Товар", {{"Имя", "Гамма"}}}});
    // Design mode is switched on before the form is created and loaded, so the form and its page
    // come up in a design session.
    Session()->SetDesignMode(true);
    report_ = NewFormOf(model_.Type("Товар")->IDT, "Ведомость товаров", ftReport, fkList);
    plugin_ = TRepTextPlugin::Current();
    ASSERT_NE(plugin_, nullptr);
    form_ = Load<TReportForm>(*report_);
    ASSERT_NE(form_, nullptr);
    form_->Window()->SetBounds(10, 10, 900, 640);
    page_ = dynamic_cast<TRepTextPage*>(form_->AddTextPage());
    ASSERT_NE(page_, nullptr);
    // Messages posted while the form and page were being made are handled here, so a test starts
    // from a settled window.
    Application->ProcessMessages();
  }
  void TearDown() override {
    // A non-empty root_ is the sign that the quick-print stub was installed, so the mode is popped
    // only then. The check also keeps remove_all from being called with an empty path.
    if (!root_.empty()) {
      PopQuickPrintMode();
      fs::remove(GetQuickPrintSettingsFileName());
      std::error_code error;
      // The error_code overload keeps a file that is still held open from throwing out of
      // TearDown.
      fs::remove_all(root_, error);
    }
    // The window is reached through a global function, so one left over would let Notice() return
    // this test's message in the next test. It goes before the control classes are finalized.
    if (NotificationWindow() != nullptr) delete NotificationWindow();
    RepTextPageFinalize();
    ReportEntitiesFinalize();
    ReportControlsFinalize();
    DesignerFieldsFixture::TearDown();
  }
  // Placing methods take their target from the session's current selection, so this comes before a
  // placement whose parent matters. The click position is a fixed point, which keeps placement
  // independent of the real mouse.
  void Select(TScenarioEntity* entity) {
    Session()->Selection()->SetCurrent(entity);
    Session()->Selection()->ClickPosition2 = {40, 60};
  }
  // Looks the child up again on each call; the result is null when the page's first child is not a
  // line.
  TRepTextLine* FirstLine() const { return dynamic_cast<TRepTextLine*>(page_->GetChild(0)); }
  // What the entity prints into memory, back in UTF-8.
  static std::string Printed(TCustomScenarioEntity& entity) {
    TTempContext context;
    // An entity that does not implement IRepTextElement leaves the context empty, so the result is
    // an empty string and the comparison fails with readable text.
    if (auto* element = dynamic_cast<IRepTextElement*>(&entity)) element->PrintTo(context);
    // The context holds CP1251 bytes while the literals in this file are UTF-8, so comparing
    // without this conversion would fail on any Cyrillic letter.
    return Cp1251ToUtf8(context.Text());
  }
  // Returns a marker text when the field's value comes from something other than a formula, so a
  // wrong part shows up in the failure message and not as a null dereference.
  static std::string Formula(TEditableDataFieldCustom& field) {
    auto* calc = dynamic_cast<TDPCalc*>(field.DataPart());
    return calc != nullptr ? calc->GetFormulaText() : std::string("<no formula part>");
  }

  // Joins title and message with one space, as in "Файл выгружен: " followed by the path. An empty
  // result means that no notification window exists.
  static std::string Notice() {
    TQXPopupWindow* window = NotificationWindow();
    if (window == nullptr) return "";
    return window->TitlePanel()->Text()->Text() + " " + window->MessagePanel()->Text()->Text();
  }

  std::string root_;  // set by the tests that write files
  std::unique_ptr<TOMFormAddr> report_;
  // These three pointers are borrowed: nothing in the fixture deletes them, and only report_ owns
  // what it points to.
  TRepTextPlugin* plugin_ = nullptr;
  TReportForm* form_ = nullptr;
  TRepTextPage* page_ = nullptr;
};

TEST_F(TextReportDesignTest, ThePluginOffersItsSixActionsToTextReports) {
  EXPECT_EQ(plugin_->Caption(), "Текстовые отчеты");
  EXPECT_EQ(plugin_->Category, "Дизайн");
  const struct {
    TDesignAction* action;
    const char* caption;
    const char* hint;
    const char* image;
    const char* name;
  } cases[] = {
      {plugin_->NewLineAction(), "Новая строка", "", "attr_store_mode::::new", "A3CB82990C3D144219C55D249DF9BC726"},
      {plugin_->NewLabelAction(), "Текстовая метка", "Метка в текстовом отчёте", "caption",
       "D94EDA72D2E04986BD8460323D743EE9"},
      {plugin_->NewSpecSymbolAction(), "Специальный символ", "", "metric", "CAC408AE55234277B0B303A01DAB9F8D"},
      {plugin_->PlaceListAction(), "Список", "", "scroll", "A1DD58815C87F4CE6B04F5996C1BDA44D"},
      {plugin_->PlaceXMLContainerAction(), "XML контейнер", "", "object::::create_child_class",
       "BE026CBE4A5D4442A6AAF6C6DE357B38"},
      {plugin_->PlaceBoolContainerAction(), "Логический контейнер", "", "object::::question2",
       "BB6B648FE47D45BE924BF5AD81DA63A2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.action, nullptr);
    EXPECT_EQ(c.action->Caption(), c.caption);
    EXPECT_EQ(c.action->Hint(), c.hint);
    EXPECT_EQ(c.action->ImageName(), c.image);
    // The lookup by name must give the very same object, so an equal-looking duplicate registered
    // under that name would fail.
    EXPECT_EQ(Session()->Actions()->FindByName(c.name), c.action) << "in the session";
    // Kinds 0 to 7 are tried, and the action must be offered for 4 and refused for the other
    // seven.
    for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(c.action->OfferedFor(kind), kind == 4) << kind;
  }
}

TEST_F(TextReportDesignTest, TheActionsPlaceTheirEntitiesInTheSelectedOne) {
  TRepTextLine* line = FirstLine();
  ASSERT_NE(line, nullptr);
  Select(line);
  TRepTextLabel* label = plugin_->NewLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Parent(), line);
  EXPECT_EQ(label->Text(), "Метка");
  // The line is selected again before each placement, because a placed entity may have become the
  // current one and would then receive the next.
  Select(line);
  TRepTextSpecSymbol* symbol = plugin_->NewSpecSymbol();
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->Parent(), line);
  // Reads as the label's text, the tab a new special symbol prints by default, and the line's own
  // break.
  EXPECT_EQ(Printed(*line), "Метка\t\r\n");

  // The containers: bound to the nearest source up the tree, with a formula part of their own.
  Select(line);
  TRepTextXMLContainer* xml = plugin_->PlaceXMLContainer();
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->Parent(), line);
  EXPECT_EQ(xml->DataSource(), form_->DataSource());
  // The formula is a string literal, so its text carries the quotes; TagText gives the evaluated
  // tag without them, and the caption adds the angle brackets.
  EXPECT_EQ(Formula(*xml), "\"XML_тег\"");
  EXPECT_EQ(xml->TagText(), "XML_тег");
  EXPECT_EQ(xml->ContainerControl()->CaptionLabel()->Text()->Text(), "<XML_тег>");
  EXPECT_EQ(xml->ContainerControl()->Caption, "XML контейнер");
  Select(line);
  TRepTextBoolContainer* condition = plugin_->PlaceBoolContainer();
  ASSERT_NE(condition, nullptr);
  EXPECT_EQ(Formula(*condition), "true");
  EXPECT_EQ(condition->ContainerControl()->CaptionLabel()->Text()->Text(), "true");

  // Inside them: a line, and the formulas evaluated at printing.
  Select(xml);
  // With a container selected the new line goes inside it, whereas a selected line gets the new
  // one as its next sibling, as checked further down.
  TRepTextLine* inner = plugin_->NewLine();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Parent(), xml);
  Select(inner);
  plugin_->NewLabel()->SetText("абв");
  Select(condition);
  plugin_->NewLabel()->SetText("да");
  // The label sits in a line inside the container, yet the expected text has a single break, after
  // the closing tag: with Multiline at its default of off, none separates the content from the
  // tags. The condition container adds neither tags nor a break.
  EXPECT_EQ(Printed(*xml), "<XML_тег>абв</XML_тег>\r\n");
  EXPECT_EQ(Printed(*condition), "да");

  // A new line after a selected line goes right after it, among the entities and the items.
  Select(line);
  TRepTextLine* added = plugin_->NewLine();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Parent(), page_);
  EXPECT_EQ(added->GetChildIndex(), line->GetChildIndex() + 1);
  // Entities and their visual items form two separate trees. An insertion that updated only one
  // would show the line in a different place from where it prints, so both indexes are compared.
  TRepItemList* items = added->Item()->GetSiblings();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->IndexOf(added->Item()), items->IndexOf(line->Item()) + 1);
}

TEST_F(TextReportDesignTest, PlacingAListAsksForOneOfTheListSources) {
  Select(FirstLine());
  std::vector<TCustomDataSource*> offered;
  TCustomDataSource* chosen = nullptr;
  bool confirm = true;
  // Stands in for running the dialog on screen: it opens the source page, refreshes the state and
  // applies. chosen is set only when Apply succeeds, and with confirm false the dialog is left
  // unapplied and reported as cancelled.
  plugin_->RunPlaceDialog = [&](TGridPlaceDialog& dialog) {
    dialog.ShowPage(dialog.SourcePage());
    dialog.UpdateState();
    if (confirm && dialog.Apply()) chosen = dialog.ChosenSource();
    return confirm;
  };
  TRepTextList* list = plugin_->PlaceList();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->IsList());
  EXPECT_EQ(list->DataSource(), chosen);
  EXPECT_EQ(list->Parent(), FirstLine());
  EXPECT_EQ(list->ListControl()->CaptionLabel()->Text()->Text(), "Список \"" + GetEntityCaption(chosen) + "\"");

  confirm = false;
  // Counted after the first list was placed, so the comparison below shows that cancelling adds
  // nothing to the line.
  const int children = FirstLine()->GetChildCount();
  EXPECT_EQ(plugin_->PlaceList(), nullptr) << "cancelled";
  EXPECT_EQ(FirstLine()->GetChildCount(), children);
}

// A click on a container's caption (its header's widest part) finds the container itself, so that
// a right click there selects it and opens its design menu; the buttons of the header and the
// line keep their own clicks.
TEST_F(TextReportDesignTest, AClickOnACaptionFindsItsContainer) {
  // Accepts whatever source the dialog has preselected; this test needs some list on the page, not
  // a particular one.
  plugin_->RunPlaceDialog = [&](TGridPlaceDialog& dialog) {
    dialog.ShowPage(dialog.SourcePage());
    dialog.UpdateState();
    return dialog.Apply();
  };
  Select(FirstLine());
  TRepTextList* list = plugin_->PlaceList();
  ASSERT_NE(list, nullptr);
  Select(FirstLine());
  TRepTextXMLContainer* xml = plugin_->PlaceXMLContainer();
  ASSERT_NE(xml, nullptr);
  // The click points come from the items' screen rectangles, so pending messages are handled
  // before these are read.
  Application->ProcessMessages();
  TQXReportPageCustom* page = page_->PageControl();
  const struct {
    const char* name;
    TQXReportItem* at;  // clicked at its centre
    // Differs from the clicked item only for the two captions, where the enclosing container
    // control is expected; each button must be found as itself.
    TQXReportItem* found;
  } cases[] = {
      {"the list's caption", list->ListControl()->CaptionLabel(), list->ListControl()},
      {"the XML container's caption", xml->ContainerControl()->CaptionLabel(), xml->ContainerControl()},
      {"the list's expand button", list->ListControl()->ExpandButton(), list->ListControl()->ExpandButton()},
      {"the line's button", FirstLine()->LineControl()->Button(), FirstLine()->LineControl()->Button()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The centre is the mean of opposite edges: a rectangle from 100 to 300 across is clicked at
    // 200.
    const TRect r = page->GetItemScreenRect(c.at);
    EXPECT_EQ(page->HitTest({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}), c.found);
  }
}

TEST_F(TextReportDesignTest, TheMapperOffersLinesOrElementsNeverBoth) {
  // The actions of the data-source page and the entity placing are other plug-ins'; stand-ins here.
  for (const char* name : {"ShowDSProps", "PlaceAction"}) {
    if (Session()->Actions()->FindByName(name) != nullptr) continue;
    auto* action = TDesignAction::CreateAction(Session(), 0, nullptr, "", "", name, name, 0xFF);
    Session()->AddAction(action);
  }
  TRepTextLine* line = FirstLine();
  Select(line);
  TRepTextLabel* label = plugin_->NewLabel();
  Select(line);
  TRepTextXMLContainer* xml_empty = plugin_->PlaceXMLContainer();
  Select(line);
  TRepTextXMLContainer* xml_elements = plugin_->PlaceXMLContainer();
  Select(xml_elements);
  plugin_->NewLabel();
  Select(line);
  TRepTextBoolContainer* condition_lines = plugin_->PlaceBoolContainer();
  Select(condition_lines);
  plugin_->NewLine();
  // The lists are placed directly and not through the plug-in's PlaceList, so no source dialog has
  // to be answered.
  auto* list_empty = static_cast<TRepTextList*>(PlaceChildEntity(TRepTextList::StaticClass(), line));
  auto* list_lines = static_cast<TRepTextList*>(PlaceChildEntity(TRepTextList::StaticClass(), line));
  PlaceChildEntity(TRepTextLine::StaticClass(), list_lines);

  // Offered (+), suppressed (-) or untouched (.) per action, in this order: NewLine, NewLabel,
  // NewSpecSymbol, PlaceList, PlaceXMLContainer, PlaceBoolContainer, PlaceAction, DeleteAction,
  // VisualProps, CreatePanelAction, ShowDSProps.
  const struct {
    const char* what;
    TScenarioEntity* entity;
    // For example, "+.......--." for the condition container of lines means that another line is
    // offered, the element actions, PlaceAction and DeleteAction are untouched, VisualProps and
    // CreatePanelAction are suppressed, and ShowDSProps is untouched. The container of elements is
    // the opposite case: its first mark is a dot and the next six are pluses.
    const char* marks;
  } cases[] = {
      {"a text page", page_, ".......---+"},
      {"a line of elements", line, "+++++++.--+"},
      {"an empty XML container", xml_empty, "+++++++.--."},
      {"an XML container of elements", xml_elements, ".++++++.--."},
      {"a condition container of lines", condition_lines, "+.......--."},
      {"an empty list", list_empty, "+++++++.--+"},
      {"a list holding a line", list_lines, "+.......--+"},
      {"a label", label, "........--."},
  };
  // The order here must match the positions in the mark strings: the plug-in's six first, then the
  // five found by name.
  std::vector<TQXCustomAction*> actions = {plugin_->NewLineAction(),        plugin_->NewLabelAction(),
                                           plugin_->NewSpecSymbolAction(),  plugin_->PlaceListAction(),
                                           plugin_->PlaceXMLContainerAction(), plugin_->PlaceBoolContainerAction()};
  for (const char* name : {"PlaceAction", "DeleteAction", "VisualProps", "CreatePanelAction", "ShowDSProps"}) {
    TQXCustomAction* action = Session()->Actions()->FindByName(name);
    ASSERT_NE(action, nullptr) << name;
    actions.push_back(action);
  }
  auto mapper = TCustomActionMapper::CreateFor(TRepTextActionMapper::StaticClass(), Session());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MapperMarks(*Session(), *mapper, c.entity, actions), c.marks);
  }
  Session()->Selection()->SetCurrent(nullptr);
  // Clearing first removes whatever the cases above left in the context actions, so the count of
  // zero speaks for this MapActions call alone.
  Session()->ContextActions()->Clear();
  mapper->MapActions();
  EXPECT_EQ(Session()->ContextActions()->Count(), 0) << "nothing without a selection";
}

TEST_F(TextReportDesignTest, AnEditedTagBecomesAStringLiteralOfTheFormula) {
  Select(FirstLine());
  TRepTextXMLContainer* xml = plugin_->PlaceXMLContainer();
  ASSERT_NE(xml, nullptr);
  // No Select comes before this call: the container just placed is the current entity, so the
  // label lands inside it, as the printed text below shows.
  plugin_->NewLabel()->SetText("x");
  TDPCalc* part = dynamic_cast<TDPCalc*>(xml->DataPart());
  xml->TagEdited("товар код=\"7\"\\");
  EXPECT_EQ(xml->DataPart(), part) << "the formula part is kept";
  // Quotes and backslashes are written as a backslash and two hex digits: 22 for the quote, 5c for
  // the backslash. In \227 the escape is therefore \22 and the 7 is the tag's own digit.
  EXPECT_EQ(Formula(*xml), "\"товар код=\\227\\22\\5c\"");
  EXPECT_EQ(xml->TagText(), "товар код=\"7\"\\");
  EXPECT_EQ(xml->ContainerControl()->CaptionLabel()->Text()->Text(), "<товар код=\"7\"\\>");
  // The opening tag prints the whole text with its attribute, while the closing tag repeats only
  // the name before the first space.
  EXPECT_EQ(Printed(*xml), "<товар код=\"7\"\\>x</товар>\r\n");

  // Another value source gives way to a new formula part.
  xml->SetDataPart(std::make_unique<TShownPart>(nullptr));
  xml->TagEdited("имя");
  EXPECT_NE(dynamic_cast<TDPCalc*>(xml->DataPart()), nullptr);
  EXPECT_EQ(Formula(*xml), "\"имя\"");
  EXPECT_EQ(Printed(*xml), "<имя>x</имя>\r\n");

  // Through the control: Enter opens the editor over the caption with the tag; a changed text
  // accepted is the new tag.
  TRepTextXMLContCtl* control = xml->XMLControl();
  page_->PageControl()->SetBounds(0, 0, 860, 560);
  // The qualified call runs the base panel's SetVisible directly, bypassing any override in the
  // page control.
  page_->PageControl()->TQXCustomPanel::SetVisible(true);
  page_->PageControl()->ArrangeAll();
  Application->ProcessMessages();
  TMessage enter{WM_KEYDOWN, VK_RETURN, 0, 0};
  // The key message is handed straight to the control, so the test does not depend on keyboard
  // focus.
  control->KeyDown(enter);
  TQXCaptionEditor* editor = control->TagEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Text()->Text(), "имя");
  editor->Text()->SetText("поле");
  editor->Accept();
  // The editor is checked to be gone only after messages are handled; the editor pointer must not
  // be used from here on.
  Application->ProcessMessages();
  EXPECT_EQ(control->TagEditor(), nullptr);
  EXPECT_EQ(Formula(*xml), "\"поле\"");
  EXPECT_EQ(control->CaptionLabel()->Text()->Text(), "<поле>");
}

TEST_F(TextReportDesignTest, TheMultilineButtonAndThePageSetTheXMLContainer) {
  Select(FirstLine());
  TRepTextXMLContainer* xml = plugin_->PlaceXMLContainer();
  TRepTextXMLContCtl* control = xml->XMLControl();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->Margins().Left, control->Margins().Right);
  EXPECT_EQ(control->MultilineButton()->Image()->ImageName(), "newline_off");
  // Toggling starts at the control and must reach the entity; SetMultiline below starts at the
  // entity and must reach the control. The wider left margin of 60 exists only while the mode is
  // on.
  control->ToggleMultiline();
  EXPECT_TRUE(xml->Multiline());
  EXPECT_EQ(control->Margins().Left, 60);
  EXPECT_EQ(control->MultilineButton()->Image()->ImageName(), "newline");
  xml->SetMultiline(false);
  EXPECT_FALSE(control->Multiline());
  EXPECT_EQ(control->Margins().Left, control->Margins().Right);

  TRepTextXMLContainerPropPanel panel(nullptr);
  panel.SetEntity(xml);
  // The last tag and the indent are moved off their defaults before loading, so the panel cannot
  // pass by showing its initial state.
  xml->SetLastTagEnabled(false);
  xml->SetIndent("\t");
  panel.LoadValues();
  EXPECT_TRUE(panel.FirstTagBox()->Checked());
  EXPECT_FALSE(panel.LastTagBox()->Checked());
  EXPECT_FALSE(panel.SkipEmptyBox()->Checked());
  EXPECT_FALSE(panel.MultilineBox()->Checked());
  EXPECT_EQ(panel.IndentEdit()->Text()->Text(), "\t");
  panel.FirstTagBox()->SetChecked(false);
  panel.SkipEmptyBox()->SetChecked(true);
  panel.MultilineBox()->SetChecked(true);
  panel.IndentEdit()->Text()->SetText("    ");
  // The boxes and the indent edit changed above reach the container through this call. The spaces
  // in the indent must arrive untrimmed.
  panel.ApplyChanges();
  EXPECT_FALSE(xml->FirstTagEnabled());
  EXPECT_TRUE(xml->SkipEmpty());
  EXPECT_TRUE(xml->Multiline());
  EXPECT_TRUE(control->Multiline()) << "the control shows it";
  EXPECT_EQ(xml->Indent(), "    ");
}

TEST_F(TextReportDesignTest, TheXMLContainerStoresOnlyWhatDiffersFromItsDefaults) {
  Select(FirstLine());
  TRepTextXMLContainer* xml = plugin_->PlaceXMLContainer();
  // These are the names used in storage, where the indent is kept under "Ident"; the order fixes
  // the order of the marks.
  const char* names[] = {"Ident", "FirstTagEnabled", "LastTagEnabled", "Multiline", "SkipEmpty"};
  // Saves the container, marks each name as present or absent, then loads the data into a fresh
  // container and appends its values, a capital letter meaning true.
  auto stored = [&] {
    TObjMaker maker = TObjMaker::CreateNew();
    Session()->SaveEntityTree(maker, xml, 0);
    TMakerLevel properties(maker, 2);
    std::string marks;
    for (const char* name : names) marks += TComponentSaver::ReadNamedValue(maker, name) != nullptr ? '+' : '.';
    TRepTextXMLContainer loaded(nullptr);
    // A value that is neither the default nor stored: if it survives loading, nothing was read for
    // the indent.
    loaded.SetIndent("?");
    loaded.LoadFromMaker(maker);
    marks += " " + loaded.Indent() + (loaded.FirstTagEnabled() ? "F" : "f") + (loaded.LastTagEnabled() ? "L" : "l") +
             (loaded.Multiline() ? "M" : "m") + (loaded.SkipEmpty() ? "S" : "s");
    return marks;
  };
  EXPECT_EQ(stored(), "..... ?FLms") << "defaults: nothing stored, nothing read";
  xml->SetIndent("\t");
  xml->SetFirstTagEnabled(false);
  xml->SetLastTagEnabled(false);
  xml->SetMultiline(true);
  xml->SetSkipEmpty(true);
  EXPECT_EQ(stored(), "+++++ \tflMS");
}

TEST_F(TextReportDesignTest, AListWithAFileElementPerRowWritesAFilePerRow) {
  root_ = ExcludeTrailingPathDelimiter(StartupDir()) + "/text list files";
  // Clears what an interrupted earlier run may have left, so a file found later was written by
  // this run.
  fs::remove_all(root_);
  fs::create_directories(root_);
  InstallQuickPrintStub(root_);
  auto* rows = dynamic_cast<TClDataSource*>(form_->DataSource());
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(rows->IsList());
  auto* list = static_cast<TRepTextList*>(PlaceChildEntity(TRepTextList::StaticClass(), FirstLine(), [&](TCustomScenarioEntity* e) {
    e->SetDataSource(rows);
  }));
  auto* line = static_cast<TRepTextLine*>(PlaceChildEntity(TRepTextLine::StaticClass(), list));
  // Without its own line break each row's file holds only the field text, for example "строка 1"
  // with nothing after it.
  line->SetLineFeed(false);
  std::vector<std::string> notices;
  // The rows of the form's source are counted by each element's own part.
  auto put_row_text = [&](TClass cls, const std::string& prefix, bool record) {
    return PlaceChildEntity(cls, line, [&](TCustomScenarioEntity* e) {
      auto* field = static_cast<TEditableDataFieldCustom*>(e);
      field->SetDataSource(rows);
      auto part = std::make_unique<TRowTextPart>(nullptr);
      part->Prefix = prefix;
      part->Rows = rows;
      // The count lives inside the closure, so the file element and the text field each number the
      // rows 1, 2, 3 independently. A shared counter would give them different numbers for the
      // same row.
      part->RowNumber = [count = 0]() mutable { return ++count; };
      if (record) part->OnText = [&] { notices.push_back(Notice()); };
      field->SetDataPart(std::move(part));
    });
  };
  // The file element comes before the text field in the line, so each row names its file before
  // its text is printed. The prefix has no extension; the files are expected with .txt.
  put_row_text(TRepTextFileField::StaticClass(), root_ + "/файл ", false);
  put_row_text(TRepTextField::StaticClass(), "строка ", true);
  FirstLine()->SetLineFeed(false);
  // Removes an earlier record of the stub, so the wait at the end can only be satisfied by this
  // generation.
  fs::remove(root_ + "/printed");
  Application->ProcessMessages();
  ASSERT_EQ(page_->GetChildCount(), 2) << "the page's trailing empty line prints the last line break";
  EXPECT_TRUE(GenerateTextReportPage(*page_));
  for (int row = 1; row <= 3; ++row) {
    const std::string name = root_ + "/файл " + std::to_string(row) + ".txt";
    // The page's trailing line prints after the list, while the third file is still the current
    // output, so only that file ends with a break.
    EXPECT_EQ(Iconv("CP1251", name), "строка " + std::to_string(row) + (row == 3 ? "\r\n" : "")) << name;
  }
  // A row's output field is asked after the row's file element named its file: by then the
  // earlier row's file was announced.
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0], "");
  EXPECT_EQ(notices[1], "Файл выгружен: " + root_ + "/файл 1.txt");
  EXPECT_EQ(notices[2], "Файл выгружен: " + root_ + "/файл 2.txt");
  EXPECT_EQ(Notice(), "Файл выгружен: " + root_ + "/файл 3.txt");
  EXPECT_EQ(WaitForFile(root_ + "/printed"), root_ + "/файл 3.txt\n") << "only the last file";
}

TEST_F(TextReportDesignTest, PictureOfAListWithContainersInDesign) {
  TRepTextPageCtl* control = page_->PageControl();
  control->SetBounds(0, 0, 900, 620);
  control->TQXCustomPanel::SetVisible(true);
  TRepTextLine* top = FirstLine();
  Select(top);
  plugin_->NewLabel()->SetText("Ведомость");
  auto* list = static_cast<TRepTextList*>(PlaceChildEntity(TRepTextList::StaticClass(), top, [&](TCustomScenarioEntity* e) {
    e->SetDataSource(form_->DataSource());
  }));
  Select(list);
  // With the list selected, the line becomes its child and serves as the row that holds both
  // containers.
  TRepTextLine* row = plugin_->NewLine();
  Select(row);
  TRepTextXMLContainer* xml = plugin_->PlaceXMLContainer();
  xml->TagEdited("товар код=\"1\"");
  Select(xml);
  plugin_->NewLabel()->SetText("Имя:");
  Select(xml);
  plugin_->NewSpecSymbol();
  Select(row);
  TRepTextBoolContainer* condition = plugin_->PlaceBoolContainer();
  Select(condition);
  plugin_->NewLabel()->SetText("есть");
  Application->ProcessMessages();
  // The new entities are laid out first, then a repaint is requested and its messages handled;
  // grabbing earlier could catch the old picture.
  control->ArrangeAll();
  control->ClientPanel()->Invalidate();
  Application->ProcessMessages();
  EXPECT_TRUE(list->ListControl()->IsVertical()) << "a list of lines is a column";
  EXPECT_FALSE(xml->XMLControl()->IsVertical()) << "an XML container of elements is a row";
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(control->ClientPanel(), pixels));
  // The image is written for viewing: the test checks that it can be grabbed and saved, and
  // compares it with no reference.
  const std::string path = TestOutputDir() + "/text_report_containers.png";
  EXPECT_TRUE(pixels.SaveToPngFile(path)) << path;
}

}  // namespace
}  // namespace qx::test
