// The recalculation button on a list form of a local designer session over a personal store: the
// commands it sends (seen by a spy between the client and the server halves), its errors, its
// stored options and its property page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/data_field.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/design/recalc_button.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/components/component_saver.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/transport/transport.h"

namespace qx::test {
namespace {

// Stands in front of a registered handler: notes "<name> <command>" and passes the call on.
class TCommandSpy : public TObject {
public:
  // Swaps the handler inside the registered record itself, so callers need no change. With no
  // record under the name the spy stays detached: inner_ keeps no code and Attached() is false.
  // The transport and the log are held by reference and must outlive the spy.
  TCommandSpy(TCustomTransport& transport, std::string name, std::vector<std::string>& log)
      : transport_(transport), name_(std::move(name)), log_(log) {
    THandlerRec* rec = transport.FindHandler(name_);
    if (rec == nullptr) return;
    inner_ = rec->Handler;
    rec->Handler = MessageHandler<&TCommandSpy::Handle>(this);
  }
  // Looks the record up again by name instead of keeping a pointer to it, so a handler
  // unregistered in the meantime is simply left alone. A spy that never attached has nothing to
  // put back and must not overwrite a record that appeared later.
  ~TCommandSpy() override {
    if (THandlerRec* rec = transport_.FindHandler(name_); rec != nullptr && inner_.Code != nullptr) rec->Handler = inner_;
  }
  bool Attached() const { return inner_.Code != nullptr; }
  // Notes the command before passing it on, so a command whose handler raises is still in the log,
  // and commands sent from within a handler come after the one that caused them.
  void Handle(int32_t command, TObjMaker& params, TObjMaker* reply) {
    log_.push_back(name_ + " " + std::to_string(command));
    inner_.Code(inner_.Object, command, params, reply);
  }

private:
  TCustomTransport& transport_;
  std::string name_;
  std::vector<std::string>& log_;
  // The replaced handler; a null Code marks a spy that found no record.
  TMessageHandler inner_;
};

// Товар (Имя) with a list form.
class RecalcButtonTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    RecalcInitialize();
  }
  // Two objects, of which only the first has a name; the list form's address is kept in list_ for
  // each test to load.
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар"}});
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Список", ftClass, fkList);
  }
  TDesignForm* OpenList() {
    auto* form = Load<TDesignForm>(*list_);
    Source(form)->SetPageSize(20);
    form->StartData();
    return form;
  }
  // Null when the form's data source is of another class; the tests use the result unchecked.
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  std::unique_ptr<TOMAttrAddr> NameAttr() {
    return TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0);
  }
  // With valid false no address is set on the option, which is how the table below gets its
  // invalid address case.
  std::unique_ptr<TRecalcOption> Option(int32_t directory_index, uint8_t kind, bool valid = true) {
    auto option = std::make_unique<TRecalcOption>();
    option->DirectoryIndex = directory_index;
    option->Kind = kind;
    if (valid) option->AttrAddr = NameAttr();
    return option;
  }
  // The spies on the list source's server half and on the server group, the log cleared.
  void Spy(TClDataSource* source) {
    TCustomTransport* transport = app_->Transport();
    // The old spies must go before new ones are made. Assigning over a living spy would build the
    // new one first, which would save the old spy as its inner handler; the old one's destructor
    // would then put the original handler back and silently cut the new spy out.
    half_spy_.reset();
    group_spy_.reset();
    half_spy_ = std::make_unique<TCommandSpy>(*transport, "TSrvDataSource" + std::to_string(source->SlotIndex()), log_);
    group_spy_ = std::make_unique<TCommandSpy>(*transport, "SrvDSGroup", log_);
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
    // log uncleared.
    ASSERT_TRUE(half_spy_->Attached() && group_spy_->Attached());
    log_.clear();
  }
  // The log without the page requests, which follow every reload.
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const std::string& line : log_)
      if (line.find(" 102") == std::string::npos) commands.push_back(line);
    return commands;
  }
  // The spies' destructors reach into the transport taken from app_, so they go while the fixture
  // still stands.
  void TearDown() override {
    half_spy_.reset();
    group_spy_.reset();
    DesignerFormsFixture::TearDown();
  }

  std::unique_ptr<TOMFormAddr> list_;
  std::vector<std::string> log_;
  std::unique_ptr<TCommandSpy> half_spy_;
  std::unique_ptr<TCommandSpy> group_spy_;
};

TEST_F(RecalcButtonTest, EachOptionSendsItsCommandInOrderThenOneReload) {
  Session()->SetDesignMode(false);
  TDesignForm* list = OpenList();
  TClDataSource* source = Source(list);
  auto* button = Place<TRecalcButton>(list);
  // The server half is registered under a name that ends in the source's slot number, the same
  // name Spy() builds.
  const std::string half = "TSrvDataSource" + std::to_string(source->SlotIndex());
  const std::string recalc = half + " " + std::to_string(dscRecalc);
  const std::string reload = "SrvDSGroup " + std::to_string(dgcRefresh);
  // The cases share one button and run in order. Index 77 stands for a source that does not exist:
  // its option sends nothing and leaves a line in the text log, while the next option still runs.
  // With an invalid second address the first recalculation has already gone out when the error
  // comes, so the log holds one recalc and no reload.
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, bool>> options;  // directory index (0: the list's), valid address
    bool design;
    bool modifying;
    std::vector<std::string> sent;
    const char* error;
  } cases[] = {
      {"no options", {}, false, false, {}, ""},
      {"two options on one source", {{0, true}, {0, true}}, false, false, {recalc, recalc, reload}, ""},
      {"in the designer", {{0, true}}, true, false, {}, ""},
      {"an open modification applied first", {{0, true}}, false, true,
       {half + " " + std::to_string(dscFirstEmptyRequired), half + " " + std::to_string(dscEndModify), recalc, reload},
       ""},
      {"a missing source skipped", {{77, true}, {0, true}}, false, false, {recalc, reload}, ""},
      {"an invalid address", {{0, true}, {0, false}}, false, false, {recalc}, "Адрес атрибута некорректный"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.options.empty()) {
      // Clears what the previous case left on the shared button.
      button->SetOptions(nullptr);
    } else {
      auto options = std::make_unique<TRecalcOptions>();
      for (const auto& [index, valid] : c.options)
        options->Add(Option(index == 0 ? source->DirectoryIndex() : index, 1, valid));
      button->SetOptions(std::move(options));
    }
    Session()->SetDesignMode(c.design);
    // Begun before the spies attach, so the commands of opening the modification stay out of the
    // log.
    if (c.modifying) source->BeginModify(1, nullptr);
    Spy(source);
    std::string error;
    try {
      // The error is caught here so that the commands sent before it can still be compared; an
      // empty text means nothing was raised.
      button->HandleClick();
    } catch (const Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Commands(), c.sent);
    EXPECT_FALSE(source->IsModifying());
    Session()->SetDesignMode(false);
  }
  // Left by the case with index 77; the other expectations do not show that the skipped option was
  // reported.
  EXPECT_NE(LogText().find("В настройках назначен отсутствующий источник данных"), std::string::npos);
}

TEST_F(RecalcButtonTest, OptionsAreStoredWithTheButtonAndEditedOnItsPage) {
  Session()->SetDesignMode(true);
  TDesignForm* list = OpenList();
  TClDataSource* source = Source(list);
  auto* button = Place<TRecalcButton>(list);
  EXPECT_EQ(button->Button()->Text()->Text(), "Пересчет");
  TObjMaker without = TObjMaker::CreateNew();
  button->SaveToMaker(without);
  {
    TMakerLevel properties(without, 2);
    EXPECT_EQ(TComponentSaver::ReadNamedValue(without, "Options"), nullptr) << "nothing stored without options";
  }

  auto options = std::make_unique<TRecalcOptions>();
  // Two different kinds, 2 then 0, so the checks after loading also prove that the order is kept.
  options->Add(Option(source->DirectoryIndex(), 2));
  options->Add(Option(source->DirectoryIndex(), 0));
  button->SetOptions(std::move(options));
  TObjMaker record = TObjMaker::CreateNew();
  Session()->SaveEntityTree(record, button, 0);
  bool failed = false;
  // Loads the record as a second button on the same form, so the checks below read stored options
  // and not those of the original button.
  auto* loaded = dynamic_cast<TRecalcButton*>(Session()->LoadEntityTree(record, nullptr, failed, 0, list, list));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->Options(), nullptr);
  ASSERT_EQ(loaded->Options()->Count(), 2);
  EXPECT_EQ(loaded->Options()->Option(0)->Kind, 2);
  EXPECT_EQ(loaded->Options()->Option(1)->Kind, 0);
  EXPECT_TRUE(loaded->Options()->Option(0)->AttrAddr->Equals(*NameAttr()));
  EXPECT_EQ(loaded->Options()->Option(1)->DirectoryIndex, source->DirectoryIndex());

  auto* page = new TRecalcPropPanel(app_->MainForm());
  page->SetEntity(loaded);
  page->LoadValues();
  ASSERT_EQ(page->Tree()->Items()->Count(), 2);
  auto* row = static_cast<TQXTreeItem*>(page->Tree()->Items()->GetItem(0));
  EXPECT_EQ(row->Caption(), "Пересчет списка значений");
  EXPECT_EQ(static_cast<TQXItemValue*>(row->GetValue(2))->GetTextContainer()->Text(), "Имя");
  EXPECT_FALSE(page->DeleteAction()->Enabled()) << "nothing selected";
  page->Tree()->SetSelected(row);
  EXPECT_TRUE(page->DeleteAction()->Enabled());
  // Removes the selected row, the one of kind 2, so after ApplyChanges the button must hold just
  // the option of kind 0.
  page->DeleteOption();
  EXPECT_EQ(page->Tree()->Items()->Count(), 1);
  EXPECT_EQ(loaded->Options()->Count(), 2) << "the page edits its own copy";
  page->ApplyChanges();
  ASSERT_EQ(loaded->Options()->Count(), 1);
  EXPECT_EQ(loaded->Options()->Option(0)->Kind, 0);
}

TEST_F(RecalcButtonTest, AnOptionIsAddedThroughItsDialogWithAnAttributeChosenInTheEntityDialog) {
  Session()->SetDesignMode(true);
  TDesignForm* list = OpenList();
  auto* button = Place<TRecalcButton>(list);
  auto* page = new TRecalcPropPanel(app_->MainForm());
  page->SetEntity(button);
  page->LoadValues();
  // Each default is the opposite of what is expected below, so the test fails if a dialog is never
  // found and its callback returns early.
  struct Seen {
    bool ok_without_attr = true;
    bool ok_with_attr = false;
    bool class_item_shown = true;
    std::string attr_text;
    bool cleared_by_kind = false;
  } seen;
  // Queued before AddOption() because that call returns only after its dialog closes; the callback
  // runs while the dialog is open and plays the user.
  later_->Run([&] {
    auto* dialog = FindModal<TRecalcOptionDialog>(app_->MainForm());
    if (dialog == nullptr) return;
    seen.ok_without_attr = dialog->OkAction()->Enabled();
    // The same again one level deeper: ChooseAttr() opens the entity dialog and waits for it, so
    // its callback has to be queued first.
    later_->Run([&] {
      auto* entities = FindModal<TOMSelectEntityDialog>(app_->MainForm());
      if (entities == nullptr) return;
      // The class's attributes make the top level, with no item of the class above them.
      TQXTreeItemList* top = entities->Tree()->Items();
      // Cleared only once the entity dialog is reached; a top-level item that carries no attribute
      // address sets it again.
      seen.class_item_shown = false;
      for (int32_t i = 0; i < top->Count(); ++i) {
        if (dynamic_cast<const TOMAttrAddr*>(GetControlEntity(top->GetItem(i))) == nullptr) seen.class_item_shown = true;
        if (auto* item = static_cast<TQXTreeItem*>(top->GetItem(i)); item->Caption() == "Имя")
          entities->Tree()->SetSelected(item);
      }
      // Closes the entity dialog, which lets ChooseAttr() return with the attribute selected in
      // the loop.
      entities->OkAction()->Execute();
    });
    dialog->ChooseAttr();
    seen.attr_text = dialog->AttrField()->Text()->Text();
    seen.ok_with_attr = dialog->OkAction()->Enabled();
    // A change of kind clears the attribute; choose it again.
    dialog->KindBox()->SelectByData(2);
    // Both halves must hold: the address is gone and OK is disabled again, as it was before an
    // attribute was chosen.
    seen.cleared_by_kind = dialog->ChosenAttr() == nullptr && !dialog->OkAction()->Enabled();
    dialog->SetChosenAttr(NameAttr());
    // Closes the option dialog, so AddOption() returns and the checks on seen can run.
    dialog->OkAction()->Execute();
  });
  page->AddOption();
  EXPECT_FALSE(seen.ok_without_attr);
  EXPECT_FALSE(seen.class_item_shown);
  EXPECT_EQ(seen.attr_text, "Имя");
  EXPECT_TRUE(seen.ok_with_attr);
  EXPECT_TRUE(seen.cleared_by_kind);
  // ApplyChanges() is not called in this test, so the new option is looked for in the page's own
  // copy and not on the button. Its kind is the 2 picked in the dialog.
  ASSERT_EQ(page->EditedOptions().Count(), 1);
  TRecalcOption* option = page->EditedOptions().Option(0);
  EXPECT_EQ(option->Kind, 2);
  EXPECT_EQ(option->DirectoryIndex, Source(list)->DirectoryIndex()) << "the button's own source";
  EXPECT_TRUE(option->AttrAddr->Equals(*NameAttr()));
  EXPECT_EQ(page->Tree()->GetSelected(), page->Tree()->Items()->GetItem(0)) << "the new row selected";
}

}  // namespace
}  // namespace qx::test
