// The report button on a list form of a local designer session: what a press does in run mode (the
// report run in the button's quick-print mode, the mode given back and the form freed, also after
// an error), in design mode (the report form opened once, then brought to the front), with pending
// edits, without a report form; what the button stores.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "controls/dialogs/layout_builder.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/tree_items.h"
#include "platform/tests/test_support.h"
#include "controls/core/image_panel.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/data_field.h"
#include "forms/design/design_forms.h"
#include "forms/design/form_select.h"
#include "metaedit/persist/entity_captions.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/file_utils.h"
#include "platform/codepage.h"
#include "reports/controls/report_adapter.h"
#include "reports/design/report_button.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_form_entity.h"
#include "reports/graphic/report_generation.h"
#include "reports/tests/report_session.h"
#include "reports/text/quick_print.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// Товар (a, b, c) with its list form and the report form "Ведомость товаров" of the class: one
// page whose main panel holds a text.
class ReportButtonTest : public DesignerFormsFixture {
protected:
  // Adds the report controls, entities, generation, the button and quick print to what the
  // designer fixture registers. A press runs through all of them, and the tests look up the
  // quick-print plug-in directly.
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    RegisterPluginClass<TReportFormStandIn>();
    QuickPrintInitialize();
    ReportControlsInitialize();
    ReportEntitiesInitialize();
    ReportGenerationInitialize();
    ReportButtonInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Склад"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    tables.Relations = {{"Товар", "Место", "Склад", "Товары"}};
    // Three goods, the last one without a name. The run test relies on this number, because the
    // report's data line prints once for each of them.
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар", {{"Имя", "Бета"}}}, {"c", "Товар"}});
    list_form_ = NewFormOf(model_.Type("Товар")->IDT, "Список товаров", ftClass, fkList);
    report_ = NewFormOf(model_.Type("Товар")->IDT, "Ведомость товаров", ftReport, fkList);
    // A report form of the other class lets the property page test tell the two classes apart. The
    // data form created next must never show up in the page's selector.
    store_report_ = NewFormOf(model_.Type("Склад")->IDT, "Карточка склада", ftReport, fkObject);
    NewFormOf(model_.Type("Склад")->IDT, "Склад", ftClass, fkObject);
    // Design mode is on from here, before the report form is edited. Tests of run mode switch it
    // off themselves after placing the button.
    Session()->SetDesignMode(true);
    DesignReport();
    // Both files lie in the start-up folder and may be left from an earlier test. An old argument
    // record would be taken for the result of a new run, and an old viewer would spoil the case
    // that expects none.
    fs::remove(Args());
    fs::remove(Viewer());
  }
  void TearDown() override {
    fs::remove(Viewer());
    fs::remove(Args());
    ReportEntitiesFinalize();
    ReportControlsFinalize();
    ReportGenerationFinalize();
    DesignerFormsFixture::TearDown();
  }
  // The report form's page, panel and text, stored as its resource.
  void DesignReport() {
    auto* form = Load<TReportForm>(*report_);
    // This ASSERT leaves just the helper; SetUp carries on after it.
    ASSERT_NE(form, nullptr);
    TReportPage* page = form->AddReportPage();
    page->PageControl()->SetPageSize(1000, 1000);
    page->PageControl()->SetPrintSpace({100, 100, 900, 900});
    auto* panel = static_cast<TReportPanel*>(PlaceChildEntity(TReportPanel::StaticClass(), page, [](TCustomScenarioEntity* e) {
      static_cast<TReportPanel*>(e)->SetPanelType(rptMain);
    }));
    auto* decor = static_cast<TReportDecor*>(PlaceChildEntity(TReportDecor::StaticClass(), panel, [](TCustomScenarioEntity* e) {
      static_cast<TReportDecor*>(e)->SetDecorType(dtText);
    }));
    TypeText(decor, "Остатки");
    // A table over the report's list of goods: its data line prints once a row.
    auto* table = static_cast<TReportTable*>(PlaceChildEntity(TReportTable::StaticClass(), panel));
    // Source 0 is the form's own list of goods. Binding the table to it makes the line panel
    // repeat for each row, while the text in the main panel is printed once.
    table->SetDataSource(form->OwnDataSources()->GetSource(0));
    TReportPanel* line = table->AddPanel(rptLine);
    TypeText(static_cast<TReportDecor*>(PlaceChildEntity(TReportDecor::StaticClass(), line, [](TCustomScenarioEntity* e) {
               static_cast<TReportDecor*>(e)->SetDecorType(dtText);
             })),
             "строка товара");
    // The form is freed and pending messages are handled before a test begins. A form still open
    // would be found by FindOpenFormEntity and mistaken for one that the button opened.
    TCustomScenarioEntity::FreeEntity(form);
    Application->ProcessMessages();
  }
  // Sets the text and marks it as modified, as typing would. The other modify flags are kept, and
  // the cast is needed because the OR of the flags yields an int.
  static void TypeText(TReportDecor* decor, const std::string& text) {
    TQXTextContainer* container = decor->Label()->Text();
    container->SetText(text);
    container->SetModifyFlags(static_cast<uint8_t>(container->ModifyFlags() | kTextModifyText));
  }
  // How often the text stands in the report file.
  static int InReportFile(const std::string& text) {
    // Searches the raw bytes of the file for the text in code page 1251. A missing file reads as
    // empty and gives 0, so a failed run shows up as a wrong count.
    std::ifstream in(ReportFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string wanted = Utf8ToCp1251(text);
    int n = 0;
    for (size_t at = bytes.find(wanted); at != std::string::npos; at = bytes.find(wanted, at + 1)) ++n;
    return n;
  }
  // The list form with its rows read and a report button on its source.
  TDReportButton* PlaceButton() {
    form_ = Load<TDesignForm>(*list_form_);
    // A page of 20 rows is more than the three goods, so the whole list is read at once.
    dynamic_cast<TClDataSource*>(form_->DataSource())->SetPageSize(20);
    form_->StartData();
    auto* button = Place<TDReportButton>(form_);
    // The button gets a copy of its own through release(), so report_ stays with the fixture for
    // later comparisons.
    button->SetFormAddr(report_->Clone().release());
    return button;
  }
  // Despite its ".exe" name this is a shell script in the tests; the run looks for the viewer
  // under this name in the start-up folder.
  static std::string Viewer() { return PathCombine(GetStartupDir(), "printlens.exe"); }
  static std::string Args() { return PathCombine(GetStartupDir(), "args.txt"); }
  // The stub viewer: its arguments, one a line.
  static void WriteViewer() {
    // The script finds its folder from $0, so it needs no path written into it and does not depend
    // on the working folder. The rename at the end keeps a reader from seeing an incomplete
    // argument list.
    std::ofstream(Viewer(), std::ios::trunc)
        << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$(dirname \"$0\")/args.tmp\"\n"
           "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n";
    fs::permissions(Viewer(), fs::perms::owner_all);
  }
  static std::vector<std::string> ViewerArgs() {
    // Waits up to 400 times 25 ms, that is 10 s, because the viewer runs as a separate process. If
    // it never writes, the result is an empty list and the comparison fails.
    for (int i = 0; i < 400 && !FileExists(Args()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::vector<std::string> lines;
    std::ifstream in(Args());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::string ReportFile() {
    return PathCombine(PathCombine(GetStartupDir(), "reports"), "отчет_'Ведомость товаров'.pln");
  }
  // Report forms the button owns (a run's form, until it is freed).
  static int OwnedReports(TDReportButton* button) {
    // A run's form belongs to the button as a component, so counting the button's components shows
    // whether it was freed or is still open.
    int n = 0;
    for (int i = 0; i < button->ComponentCount(); ++i)
      if (dynamic_cast<TReportForm*>(button->Components(i)) != nullptr) ++n;
    return n;
  }
  TClDataSource* Source() const { return dynamic_cast<TClDataSource*>(form_->DataSource()); }
  // Must be called before the press. The click does not return until the message box is answered,
  // so the answer has to be queued beforehand.
  void AnswerBoxLater(int32_t result) {
    box_.Result = result;
    later_->Run([this] { box_.Answer(); });
  }

  std::unique_ptr<TOMFormAddr> list_form_;
  std::unique_ptr<TOMFormAddr> report_;
  std::unique_ptr<TOMFormAddr> store_report_;
  // A plain pointer to the form that PlaceButton loaded; the fixture does not delete it.
  TDesignForm* form_ = nullptr;
  TBoxAnswer box_;
};

TEST_F(ReportButtonTest, ALookAndWhatTheButtonStores) {
  TDReportButton* button = PlaceButton();
  EXPECT_EQ(button->Button()->Text()->Text(), "Ведомость товаров");
  EXPECT_EQ(button->Button()->Image()->ImageName(), "printer");
  EXPECT_TRUE(button->Options() & OptTrackSource);
  std::vector<TClass> panels;
  button->ListPropPanels(panels);
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(panels.back(), TReportButtonPropPanel::StaticClass());
  button->SetQuickPrint(true);
  TObjMaker record = TObjMaker::CreateNew();
  Session()->SaveEntityTree(record, button, 0);
  // The saved button is freed before loading, so what the loaded one holds can come only from the
  // record.
  TCustomScenarioEntity::FreeEntity(button);
  bool failed = false;
  auto* loaded =
      dynamic_cast<TDReportButton*>(Session()->LoadEntityTree(record, nullptr, failed, 0, form_, form_));
  ASSERT_NE(loaded, nullptr) << failed << LogText();
  ASSERT_NE(loaded->FormAddr(), nullptr);
  EXPECT_TRUE(loaded->FormAddr()->Equals(*report_));
  // An attribute that was never set must come back as null, not as an empty address.
  EXPECT_EQ(loaded->AttrAddr(), nullptr);
  EXPECT_TRUE(loaded->QuickPrint());
  // The caption is checked after ShowVisual, which brings the loaded button's look up to date with
  // its form address.
  loaded->ShowVisual();
  EXPECT_EQ(loaded->Button()->Text()->Text(), "Ведомость товаров");
}

TEST_F(ReportButtonTest, WithoutAReportFormThePressSaysSo) {
  TDReportButton* button = PlaceButton();
  Session()->SetDesignMode(false);
  // There are two ways to have no form: no address at all, and an address whose form GUID is null.
  // Both must give the same message and leave no report form behind.
  for (bool with_null_guid : {false, true}) {
    SCOPED_TRACE(with_null_guid);
    if (with_null_guid) {
      auto addr = report_->Clone();
      addr->FormGUID = GUID_NULL;
      button->SetFormAddr(addr.release());
    } else {
      button->SetFormAddr(nullptr);
    }
    EXPECT_EQ(ErrorText([&] { button->Execute(); }), "Отчётная форма не назначена");
    EXPECT_EQ(OwnedReports(button), 0);
  }
}

// Run mode: the viewer gets "-q" only with QuickPrint; the caller's mode comes back and the form
// goes, also when the run fails (no viewer).
TEST_F(ReportButtonTest, ARunPushesTheButtonsModeGivesTheCallersBackAndFreesTheForm) {
  // The caller's mode and the button's mode vary separately. In the third row the caller has quick
  // print on and the button off: the viewer gets no "-q", and the caller's mode is on again
  // afterwards.
  struct Case {
    const char* name;
    bool quick_print;
    bool callers_mode;
    bool viewer;
    std::vector<std::string> args;  // the file as "*"
    const char* error;
  };
  const Case cases[] = {
      {"plain", false, false, true, {"*"}, ""},
      {"quick print", true, false, true, {"-q", "*"}, ""},
      {"plain under a caller's quick print", false, true, true, {"*"}, ""},
      {"no viewer", true, true, false, {}, "Отсутствует утилита просмотра отчётов Printlens.exe"},
  };
  TDReportButton* button = PlaceButton();
  Session()->SetDesignMode(false);
  TDPQuickPrint* quick = FindQuickPrint();
  ASSERT_NE(quick, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Args());
    fs::remove(Viewer());
    // The whole report folder is removed, so the run has to create it, and the file found later
    // can only come from this row.
    fs::remove_all(ExtractFilePath(ReportFile()));
    if (c.viewer) WriteViewer();
    button->SetQuickPrint(c.quick_print);
    // Stands for a caller that has already chosen a mode. After the press the stack must hold this
    // one entry again, which shows that the button popped exactly what it pushed.
    quick->PushMode(c.callers_mode);
    // The mode while the report runs, seen by the viewer's hand-off.
    const std::string error = ErrorText([&] { button->HandleClick(); });
    EXPECT_EQ(error, *c.error ? std::string(c.error) : std::string("<no error>"));
    EXPECT_EQ(quick->Mode(), c.callers_mode);
    EXPECT_EQ(quick->ModeStack().size(), 1u);
    quick->PopMode();
    EXPECT_EQ(OwnedReports(button), 0) << "the report form is freed";
    EXPECT_EQ(FindOpenFormEntity(*report_), nullptr);
    // The "*" is replaced by the real path here because it is known only at run time. The row
    // without a viewer expects no arguments and skips the 10 s wait.
    std::vector<std::string> expected = c.args;
    for (std::string& a : expected)
      if (a == "*") a = ReportFile();
    EXPECT_EQ(c.viewer ? ViewerArgs() : std::vector<std::string>(), expected);
    // Checked in the row without a viewer too: the report is written before the missing viewer is
    // reported, so the file stays although the press fails.
    EXPECT_TRUE(FileExists(ReportFile()));
    EXPECT_EQ(InReportFile("Остатки"), 1);
    EXPECT_EQ(InReportFile("строка товара"), 3) << "a line for each of the three goods";
  }
}

TEST_F(ReportButtonTest, InDesignModeTheReportFormOpensOnceThenComesToTheFront) {
  TDReportButton* button = PlaceButton();
  // The viewer is in place even though design mode should not use it. If a press ran the report by
  // mistake, the run could then succeed and leave the files that are checked at the end.
  WriteViewer();
  button->HandleClick();
  Application->ProcessMessages();
  TCustomFormEntity* open = FindOpenFormEntity(*report_);
  ASSERT_NE(dynamic_cast<TReportForm*>(open), nullptr);
  EXPECT_EQ(OwnedReports(button), 1) << "kept open for editing";
  EXPECT_EQ(open->GetChildCount(), 1) << "its page";
  button->HandleClick();
  Application->ProcessMessages();
  // The same pointer shows that the second press found the open form and did not replace it with a
  // new one.
  EXPECT_EQ(FindOpenFormEntity(*report_), open);
  EXPECT_EQ(OwnedReports(button), 1) << "not opened again";
  EXPECT_FALSE(FileExists(ReportFile())) << "nothing is run in design mode";
  EXPECT_FALSE(FileExists(Args()));
}

// Pending edits: No leaves everything as it was; Yes applies them, keeps the form open and runs the
// report.
TEST_F(ReportButtonTest, PendingEditsAreAppliedFirstOrThePressDoesNothing) {
  TDReportButton* button = PlaceButton();
  Session()->SetDesignMode(false);
  WriteViewer();
  // No comes first on purpose of the sequence: it leaves the source modifying, so the Yes round
  // goes on with the same edit. After Yes the modification has ended.
  for (int32_t answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    fs::remove(Args());
    fs::remove(ReportFile());
    if (!Source()->IsModifying()) Source()->BeginModify(1, nullptr);
    Application->ProcessMessages();
    ASSERT_TRUE(Source()->IsModifying());
    // The counter is reset for each answer, so the value 1 below means one box per press.
    box_.Shown = 0;
    AnswerBoxLater(answer);
    button->HandleClick();
    EXPECT_EQ(box_.Shown, 1);
    EXPECT_EQ(box_.Caption, "Печать отчета");
    EXPECT_EQ(box_.Text, "Необходимо применение изменений.\nПродолжить?");
    // Yes applies the edits (the source's modification ends there); the form stays.
    EXPECT_EQ(Source()->IsModifying(), answer == mrNo);
    EXPECT_EQ(FindOpenFormEntity(*list_form_), form_);
    // The report file exists only after Yes. After No the press must end before anything is
    // generated, which is why the arguments are not waited for in that round.
    EXPECT_EQ(FileExists(ReportFile()), answer == mrYes);
    EXPECT_EQ(answer == mrYes ? ViewerArgs() : std::vector<std::string>(),
              answer == mrYes ? std::vector<std::string>{ReportFile()} : std::vector<std::string>());
  }
}

// Joins the selector's captions in list order with "|", so one comparison covers the items, their
// number and their order.
std::string ComboTexts(TFormSelectCombo* selector) {
  std::string text;
  TQXTreeItemList* items = selector->Combo()->GetItems();
  for (int32_t i = 0; i < items->Count(); ++i)
    text += (i > 0 ? "|" : "") + static_cast<TQXTreeItem*>(items->GetItem(i))->Caption();
  return text;
}

// The page: report forms only (of the attribute's value class once one is chosen), the attribute
// chosen and cleared through the field's button, quick print; applied to the button.
TEST_F(ReportButtonTest, ThePropertyPageChoosesTheReportFormTheAttributeAndQuickPrint) {
  TDReportButton* button = PlaceButton();
  button->SetQuickPrint(true);
  // Owned outside the block, so the page lives on after the layout scope in which it has to be
  // built.
  std::unique_ptr<TReportButtonPropPanel> page;
  {
    TLayoutScope scope;
    page = std::make_unique<TReportButtonPropPanel>(nullptr);
  }
  EXPECT_EQ(page->Caption, "Свойства кнопки");
  EXPECT_EQ(page->ImageName, "button:printer");
  // The page needs its button before LoadValues, which fills the selector, the attribute field and
  // the check box from it.
  page->SetEntity(button);
  page->LoadValues();
  EXPECT_FALSE(page->FormSelector()->ShowDefault);
  EXPECT_EQ(page->FormSelector()->FormType, ftReport);
  EXPECT_EQ(ComboTexts(page->FormSelector()), "Ведомость товаров") << "no data form, no default item";
  ASSERT_NE(page->FormSelector()->GetSelectedForm(), nullptr);
  EXPECT_TRUE(page->FormSelector()->GetSelectedForm()->Equals(*report_));
  EXPECT_TRUE(page->QuickPrintBox()->Checked());
  EXPECT_EQ(page->AttrField()->Text()->Text(), "");
  EXPECT_EQ(page->AttrField()->GetButton()->Image()->ImageName(), "view");

  // The address of the relation from the goods to their store. Its value class is the store, so
  // choosing it must switch the selector from the goods' report forms to the store's.
  const auto place = TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Место"), 0);
  int asked = 0;
  // Takes the place of the attribute choice that would otherwise be put to the user. It counts its
  // calls and returns a copy, so the page owns its attribute and place can still be compared with
  // it.
  page->ChooseAttr = [&](TComponent*, const TOMTypeAddr& class_addr) -> std::unique_ptr<TOMAttrAddr> {
    ++asked;
    EXPECT_EQ(class_addr.IDT, model_.Type("Товар")->IDT) << "rooted at the source's class";
    return place->Clone();
  };
  // The same button has two roles. With no attribute shown it asks for one and its image turns to
  // "res>cancel"; with one shown it clears it without asking, so asked is still 1 after the second
  // click.
  page->AttrButtonClick();
  EXPECT_EQ(asked, 1);
  ASSERT_NE(page->ShownAttr(), nullptr);
  EXPECT_EQ(page->AttrField()->Text()->Text(), GetEntityCaption(place.get()));
  EXPECT_EQ(page->AttrField()->GetButton()->Image()->ImageName(), "res>cancel");
  EXPECT_EQ(ComboTexts(page->FormSelector()), "Карточка склада") << "the attribute's value class";
  page->FormSelector()->SelectForm(store_report_.get());
  page->QuickPrintBox()->SetChecked(false);
  // Until this call the choices live in the page; now the form, the attribute and quick print go
  // to the button, and its caption follows the new form.
  page->ApplyChanges();
  EXPECT_TRUE(button->FormAddr()->Equals(*store_report_));
  ASSERT_NE(button->AttrAddr(), nullptr);
  EXPECT_TRUE(button->AttrAddr()->Equals(*place));
  EXPECT_FALSE(button->QuickPrint());
  EXPECT_EQ(button->Button()->Text()->Text(), "Карточка склада");

  // The button clears the attribute; with no form of the class selected the form stays.
  page->AttrButtonClick();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(page->ShownAttr(), nullptr);
  EXPECT_EQ(page->AttrField()->GetButton()->Image()->ImageName(), "view");
  EXPECT_EQ(ComboTexts(page->FormSelector()), "Ведомость товаров");
  // The button still points to the store's report form, which is not in the goods' list, so
  // nothing is selected. Applying in this state clears the attribute but must not clear the form
  // address.
  EXPECT_EQ(page->FormSelector()->GetSelectedForm(), nullptr);
  page->ApplyChanges();
  EXPECT_EQ(button->AttrAddr(), nullptr);
  EXPECT_TRUE(button->FormAddr()->Equals(*store_report_));
}

}  // namespace
}  // namespace qx::test
