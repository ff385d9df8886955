// The form-configuration editor, the configuration choice and the copy and removal of an open form,
// in a local designer session over a personal store whose form store gets two derived levels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/scenario/conf_props.h"
#include "formdesigner/scenario/res_conf.h"
#include "foundation/identifiers/guid_text.h"
#include "forms/tests/designer_fixture.h"
#include "metaedit/persist/form_conf_manager.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "runtime/client/design_menus.h"

namespace qx {
namespace {

using test::DesignerFormsFixture;

// Shared fixture for a three-level chain: the base configuration, derived_ under it and
// grandchild_ under derived_. The plugin and the editor both ask their questions through a stub
// that records the text in asked_ and answers with answer_, so a test plays Yes or No by setting
// the flag before the call.
class ResConfTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignFormsInitialize();
    StdActionsInitialize();
    ConstructorInitialize();
    ResConfInitialize();
  }
  // The order matters: the model is started before the manager is checked, and derived_ is added
  // before grandchild_, which takes its parent from derived_->GUID.
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    StartWithModel({}, {});
    ASSERT_NE(Manager(), nullptr);
    derived_ = AddConf("Производная", Manager()->BaseConfiguration()->GUID);
    grandchild_ = AddConf("Внучка", derived_->GUID);
    // The stub reads answer_ at the time of the question, so a test can change its mind between
    // two calls without installing it again.
    Plugin()->Ask = [this](const std::string& caption, const std::string& text) {
      asked_.push_back(caption + ": " + text);
      return answer_;
    };
  }
  void TearDown() override {
    // OpenSync is static, so it would outlive the test, and the one test that sets it captures a
    // local vector by reference. Clearing it here keeps a later test from calling into a dead
    // stack frame.
    TResConfDialog::OpenSync = nullptr;
    DesignerFormsFixture::TearDown();
  }
  static TFRConfManager* Manager() { return FormConfManager(); }
  // The name, GUID and parent are filled in before ownership moves to the manager. What comes back
  // is a plain pointer that the fixture does not own, so once a subtree has been deleted the tests
  // look its configurations up by name instead of through derived_ or grandchild_.
  static TFRConfiguration* AddConf(const std::string& name, const std::string& parent) {
    auto configuration = std::make_unique<TFRConfiguration>();
    configuration->Name = name;
    configuration->GUID = NewGUIDHex();
    configuration->ParentGUID = parent;
    return Manager()->AddConfiguration(std::move(configuration));
  }
  // Callers use the result without a null check, which relies on ResConfInitialize having
  // registered the plugin.
  TResConfPlugin* Plugin() const {
    return dynamic_cast<TResConfPlugin*>(app_->FindPlugin(TResConfPlugin::StaticClass()));
  }
  // Goes through the plugin's action, as a user would, and lets the messages run before fetching
  // the window. Tests assert that the result is not null before they use it.
  TResConfDialog* OpenEditor() {
    Plugin()->EditorAction()->Execute();
    Application->ProcessMessages();
    TResConfDialog* editor = Plugin()->Editor();
    // The editor has an Ask of its own, separate from the plugin's, so it has to be set again on
    // every opening. Both write to the same asked_ list.
    if (editor != nullptr)
      editor->Ask = [this](const std::string& caption, const std::string& text) {
        asked_.push_back(caption + ": " + text);
        return answer_;
      };
    return editor;
  }
  // Each item: its level in blanks, its caption and "+" when it carries the current mark.
  static std::vector<std::string> Rows(TFormConfsTree* tree) {
    std::vector<std::string> rows;
    TQXTreeItemList* top = tree->Items();
    // GetNext also descends into children, so one loop from the first top item visits the whole
    // tree in display order. An empty tree gives no first item and therefore an empty result.
    for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
      auto* row = static_cast<TQXTreeItem*>(item);
      // Two blanks stand for one level. The grandchild at level 2 gets four, giving "    Внучка",
      // and with the current mark it becomes "    Внучка +".
      rows.push_back(std::string(static_cast<size_t>(2 * item->GetLevel()), ' ') + row->Caption() +
                     (row->GetImageContainer()->ImageName() == "res>ok" ? " +" : ""));
    }
    return rows;
  }
  static void Select(TFormConfsTree* tree, const TFRConfiguration* configuration) {
    tree->SetSelected(FindConfigurationItem(tree, configuration));
  }
  TOMFormAddr* ShownAddr() const { return dynamic_cast<TOMFormAddr*>(Session()->StartObject()); }
  std::string ShownName() const {
    TOMForm* form = ShownAddr() != nullptr ? ModelForm(*ShownAddr()) : nullptr;
    return form != nullptr ? form->Decl()->Name : "<none>";
  }
  // The form is created in the configuration that is current at the time of the call, which is why
  // tests call SetCurrent first when a desktop has to belong to derived_ or grandchild_.
  std::unique_ptr<TOMFormAddr> NewDesktop(const std::string& name, uint8_t form_type) {
    return NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, name, form_type, fkObject);
  }
  bool Offered(TQXCustomAction* action) { return Session()->ContextActions()->IsShown(action); }
  // The context actions are recomputed explicitly after the selection. Tests call this again for
  // the same form after switching configurations, so that Offered sees the new state.
  void SelectEntity(TScenarioEntity* entity) {
    Session()->Selection()->SetCurrent(entity);
    Session()->UpdateContextActions();
  }

  // Owned by the manager. Both pointers are set anew for each test in SetUp.
  TFRConfiguration* derived_ = nullptr;
  TFRConfiguration* grandchild_ = nullptr;
  // True plays Yes, the default; false plays No.
  bool answer_ = true;
  std::vector<std::string> asked_;
};

TEST_F(ResConfTest, TheEditorShowsTheTreeAndItsActionsFollowTheSelection) {
  TResConfDialog* editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(Plugin()->EditorAction()->Enabled()) << "one editor at a time";
  TFormConfsTree* tree = editor->ConfTree();
  EXPECT_EQ(Rows(tree), (std::vector<std::string>{"Базовая конфигурация +", "  Производная", "    Внучка"}));
  // Fixed bounds give the screenshot a known size, and the messages are processed so that the new
  // layout is in place before the picture is taken.
  editor->SetBounds(10, 10, 330, 260);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(editor, TestOutputDir() + "/res_conf_editor.png"));

  struct TCase {
    const char* current;
    const char* selected;
    bool remove, make_current, group_copy;
  };
  // Rules behind the table: Delete is off for the base and for the current configuration itself,
  // Make current is off just for the current one, and Group copy is on just for the current one.
  // With "Производная" current, selecting "Внучка" therefore gives true, true, false.
  const TCase cases[] = {
      {"Базовая конфигурация", "Базовая конфигурация", false, false, true},       {"Базовая конфигурация", "Производная", true, true, false},
      {"Производная", "Базовая конфигурация", false, true, false},    {"Производная", "Производная", false, false, true},
      {"Производная", "Внучка", true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " current, " + c.selected + " selected");
    // The current configuration is changed behind the editor's back, through the manager, and the
    // selection follows, so the actions have to be worked out from the manager's present state.
    Manager()->SetCurrent(Manager()->FindConfigurationByName(c.current));
    Select(tree, Manager()->FindConfigurationByName(c.selected));
    EXPECT_TRUE(editor->NewAction()->Enabled());
    EXPECT_TRUE(editor->EditAction()->Enabled());
    EXPECT_TRUE(editor->SyncAction()->Enabled());
    EXPECT_EQ(editor->DeleteAction()->Enabled(), c.remove);
    EXPECT_EQ(editor->MakeCurrentAction()->Enabled(), c.make_current);
    EXPECT_EQ(editor->GroupCopyAction()->Enabled(), c.group_copy);
  }
  // Every command works on a selected configuration, even New, which adds its result under the
  // selected one, so an empty selection turns all six off.
  tree->ClearSelection();
  for (TQXAction* action : {editor->NewAction(), editor->EditAction(), editor->DeleteAction(),
                            editor->MakeCurrentAction(), editor->SyncAction(), editor->GroupCopyAction()})
    EXPECT_FALSE(action->Enabled()) << action->Caption();
  editor->Close();
  // The closed editor is let go of while messages are processed, so the plugin's state is checked
  // after that.
  Application->ProcessMessages();
  EXPECT_EQ(Plugin()->Editor(), nullptr);
  EXPECT_TRUE(Plugin()->EditorAction()->Enabled());
}

TEST_F(ResConfTest, ASwitchShowsTheSameDesktopElseOneOfItsTypeElseAnyAndWithNoneStillSwitches) {
  std::unique_ptr<TOMFormAddr> base_user = NewDesktop("Базовый стол", ftDesktop);
  // Desktops made from here on belong to derived_ and are not visible from the base. The current
  // configuration goes back to the base before the editor opens.
  Manager()->SetCurrent(derived_);
  std::unique_ptr<TOMFormAddr> derived_user = NewDesktop("Свой стол", ftDesktop);
  std::unique_ptr<TOMFormAddr> derived_constructor = NewDesktop("Свой конструктор", ftConstructDesktop);
  Manager()->SetCurrent(Manager()->BaseConfiguration());
  TResConfDialog* editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  struct TCase {
    const char* name;
    const TOMFormAddr* shown;
    TFRConfiguration* to;
    const char* expected;
  };
  // The first case keeps its desktop because a derived configuration also sees its ancestors'
  // forms. In the third, "Свой стол" does not exist in the base, so the first ftDesktop there,
  // "Базовый стол", replaces it. In the fourth the lost desktop is an ftConstructDesktop, so the
  // base's own constructor desktop is taken although a user desktop exists too.
  const TCase cases[] = {
      {"an ancestor's desktop is still there", base_user.get(), derived_, "Базовый стол"},
      {"its own desktop", derived_user.get(), derived_, "Свой стол"},
      {"gone: the first of its type", derived_user.get(), Manager()->BaseConfiguration(), "Базовый стол"},
      {"gone constructor desktop", derived_constructor.get(), Manager()->BaseConfiguration(), "Рабочий стол конструктора"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The derived configurations' desktops are shown from their own configuration.
    Manager()->SetCurrent(c.shown == base_user.get() ? Manager()->BaseConfiguration() : derived_);
    // The session gets a clone, so the addresses in the table stay usable for later cases.
    Session()->SetStartObject(c.shown->Clone());
    Application->ProcessMessages();
    Select(editor->ConfTree(), c.to);
    // Called directly and not through its action, because in the second case the target is already
    // current and the action would be disabled.
    editor->MakeCurrent();
    Application->ProcessMessages();
    EXPECT_EQ(Manager()->CurrentConfiguration(), c.to);
    EXPECT_EQ(ShownName(), c.expected);
    EXPECT_NE(Session()->StartEntity(), nullptr);
  }
  EXPECT_EQ(asked_.back(), "Смена конфигурации: Сейчас произойдет перезагрузка рабочего стола.\r\nПродолжить ?");
}

TEST_F(ResConfTest, WithoutADesktopOfItsTypeAUserDesktopIsShownAndWithNoneTheSwitchStillHappens) {
  // The address of the constructor desktop the session started on is kept now, because it is no
  // longer the shown one when it has to be deleted below.
  std::unique_ptr<TOMFormAddr> constructor = ShownAddr()->Clone();
  std::unique_ptr<TOMFormAddr> base_user = NewDesktop("Базовый стол", ftDesktop);
  Manager()->SetCurrent(derived_);
  std::unique_ptr<TOMFormAddr> own = NewDesktop("Свой конструктор", ftConstructDesktop);
  Session()->SetStartObject(own->Clone());
  Application->ProcessMessages();
  // A deletion in the model has to sit between BeginChange and EndChange. The address is resolved
  // inside, so the form must still exist when this is called.
  const auto remove = [this](const TOMFormAddr& addr) {
    OMGlobal()->BeginChange();
    ModelForm(addr)->Delete();
    OMGlobal()->EndChange();
  };
  // The base now has no ftConstructDesktop left. Switching to it from "Свой конструктор" finds
  // neither the same desktop nor one of its type, and falls through to the last choice, a desktop
  // of another type.
  remove(*constructor);
  TResConfDialog* editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  Select(editor->ConfTree(), Manager()->BaseConfiguration());
  editor->MakeCurrent();
  EXPECT_EQ(ShownName(), "Базовый стол") << "no constructor desktop left: a user desktop";

  // The mirror case: the shown ftDesktop is deleted, and derived_ offers just a constructor
  // desktop, which is taken although its type differs.
  remove(*base_user);
  Select(editor->ConfTree(), derived_);
  editor->MakeCurrent();
  EXPECT_EQ(ShownName(), "Свой конструктор");
  Select(editor->ConfTree(), grandchild_);
  // Removed after the selection is made, which leaves grandchild_ and its ancestors without a
  // single desktop.
  remove(*own);
  // The exception comes after the switch itself. The checks below pin that down: the manager and
  // the tree's mark have moved to grandchild_ while the session shows nothing.
  try {
    editor->MakeCurrent();
    ADD_FAILURE() << "no desktop at all";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Не найдено ни одного рабочего стола для показа");
  }
  EXPECT_EQ(Manager()->CurrentConfiguration(), grandchild_) << "switched all the same";
  EXPECT_EQ(Session()->StartEntity(), nullptr);
  EXPECT_EQ(Rows(editor->ConfTree()), (std::vector<std::string>{"Базовая конфигурация", "  Производная", "    Внучка +"}));
  // No: nothing changes.
  answer_ = false;
  // Refusing the question must stop the switch before the manager is touched, so grandchild_ stays
  // current although derived_ is selected.
  Select(editor->ConfTree(), derived_);
  editor->MakeCurrent();
  EXPECT_EQ(Manager()->CurrentConfiguration(), grandchild_);
}

TEST_F(ResConfTest, DeletingTheSubtreeThatHoldsTheCurrentMakesItsParentCurrentAndShowsADesktop) {
  Manager()->SetCurrent(grandchild_);
  // Created while grandchild_ is current, so this desktop disappears together with the subtree.
  std::unique_ptr<TOMFormAddr> own = NewDesktop("Стол внучки", ftDesktop);
  Session()->SetStartObject(own->Clone());
  Application->ProcessMessages();
  ASSERT_EQ(ShownName(), "Стол внучки");
  TResConfDialog* editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  Select(editor->ConfTree(), derived_);
  // Deletion is refused for the current configuration itself but not for an ancestor of it:
  // derived_ can go although grandchild_ below it is current.
  ASSERT_TRUE(editor->DeleteAction()->Enabled());
  answer_ = false;
  editor->DeleteAction()->Execute();
  EXPECT_NE(Manager()->FindConfigurationByName("Производная"), nullptr) << "No deletes nothing";
  answer_ = true;
  editor->DeleteAction()->Execute();
  EXPECT_EQ(asked_.back(), "Удаление конфигурации: Действительно хотите удалить конфигурацию\n\r со всеми ее формами?");
  // Looked up by name, because derived_ and grandchild_ point to configurations that have just
  // been deleted.
  EXPECT_EQ(Manager()->FindConfigurationByName("Производная"), nullptr);
  EXPECT_EQ(Manager()->FindConfigurationByName("Внучка"), nullptr);
  EXPECT_EQ(Manager()->CurrentConfiguration(), Manager()->BaseConfiguration());
  EXPECT_EQ(Rows(editor->ConfTree()), std::vector<std::string>{"Базовая конфигурация +"});
  // The shown "Стол внучки" is gone and the base has no other ftDesktop, so the choice falls to
  // the constructor desktop.
  EXPECT_EQ(ShownName(), "Рабочий стол конструктора");
  EXPECT_NE(Session()->StartEntity(), nullptr);
}

// A properties window opened from the editor goes in two ways: the user closes it (after a rename,
// which the tree then shows), or the removal of its configuration's subtree takes it along. Either
// way the editor lets go of it, and the tree shows only the configurations that are left.
TEST_F(ResConfTest, APropertiesWindowClosedOrRemovedWithItsConfigurationLeavesTheTreeShowingWhatIsLeft) {
  struct TCase {
    const char* name;
    bool remove_subtree;
    std::vector<std::string> rows;
  };
  // The order of the cases matters. The first leaves the grandchild renamed to "Рабочая", and the
  // second, which compares the name box with grandchild_->Name, starts from that. The second
  // destroys both derived configurations, so nothing that needs them can follow it.
  const TCase cases[] = {
      {"closed after a rename", false, {"Базовая конфигурация +", "  Производная", "    Рабочая"}},
      {"removed with the subtree", true, {"Базовая конфигурация +"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TResConfDialog* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    Select(editor->ConfTree(), grandchild_);
    editor->EditAction()->Execute();
    Application->ProcessMessages();
    ASSERT_EQ(editor->PropsWindows().size(), 1u);
    TConfProps* props = editor->PropsWindows().front();
    EXPECT_EQ(props->NameEdit()->Text()->Text(), grandchild_->Name);
    // In this branch the properties window is still open when its configuration is deleted through
    // the parent, and nothing here closes it.
    if (c.remove_subtree) {
      Select(editor->ConfTree(), derived_);
      editor->DeleteAction()->Execute();
    } else {
      props->NameEdit()->Text()->SetText("Рабочая");
      ASSERT_TRUE(props->Apply());
      props->Close();
    }
    // Both ways of closing finish while messages are processed, so the list of windows is checked
    // after that.
    Application->ProcessMessages();
    EXPECT_TRUE(editor->PropsWindows().empty());
    EXPECT_EQ(Rows(editor->ConfTree()), c.rows);
    // The next case opens the editor through the plugin's action, which is disabled while an
    // editor is open.
    editor->Close();
    Application->ProcessMessages();
  }
}

TEST_F(ResConfTest, ANewConfigurationCancelledChangesNothingAndOkAddsItUnderTheSelected) {
  TResConfDialog* editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  Select(editor->ConfTree(), derived_);
  std::string caption;
  // Stands in for showing the window; its result decides between Ok and Cancel. It calls
  // BeforeShow itself, so the caption and the name box are filled before they are read.
  editor->RunNewProps = [&](TConfProps& props) {
    props.BeforeShow();
    caption = props.GetCaptionContainer()->Text();
    EXPECT_EQ(props.NameEdit()->Text()->Text(), "Новая конфигурация");
    EXPECT_TRUE(props.OwnFileBox()->Enabled());
    return false;
  };
  editor->NewConfiguration();
  EXPECT_EQ(caption, "Новая конфигурация");
  EXPECT_EQ(Rows(editor->ConfTree()), (std::vector<std::string>{"Базовая конфигурация +", "  Производная", "    Внучка"}));
  EXPECT_EQ(Manager()->FindConfigurationByName("Новая конфигурация"), nullptr);
  // Still just "Внучка": the cancelled configuration has not been left attached to its parent
  // either.
  EXPECT_EQ(derived_->Children.size(), 1u);

  // This time the name is changed and Apply supplies the result, so the stub reports Ok if the
  // window accepted its data.
  editor->RunNewProps = [](TConfProps& props) {
    props.BeforeShow();
    props.NameEdit()->Text()->SetText("Сестра");
    return props.Apply();
  };
  editor->NewConfiguration();
  // The parent is the selected derived_, so "Сестра" lands at level 2, after "Внучка".
  EXPECT_EQ(Rows(editor->ConfTree()),
            (std::vector<std::string>{"Базовая конфигурация +", "  Производная", "    Внучка", "    Сестра"}));
  TFRConfiguration* added = Manager()->FindConfigurationByName("Сестра");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->ParentGUID, derived_->GUID);
  // The manager's key is a 16-byte GUID written as 32 hex digits without separators, the form
  // NewGUIDHex is used for in the fixture.
  EXPECT_EQ(added->GUID.size(), 32u);
  EXPECT_EQ(editor->ConfTree()->SelectedConfiguration(), added);
}

TEST_F(ResConfTest, TheChoiceNeverTakesTheCurrentConfigurationAndSynchronisingIntoItIsRefused) {
  Manager()->SetCurrent(derived_);
  std::vector<std::string> opened;
  // Records source and target as one string, so both the number of openings and their direction
  // can be compared at once.
  TResConfDialog::OpenSync = [&](TResConfDialog&, const std::string& source, const std::string& target) {
    opened.push_back(source + ">" + target);
  };
  TResConfDialog* editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->SyncAction()->Visible());
  TFRConfiguration* choose = nullptr;
  std::vector<bool> ok;
  // Tries Ok on the three configurations, then selects the one the test wants and returns true
  // even if Ok is disabled for it. That gets past the dialog's own guard and makes StartSync face
  // a forbidden target.
  editor->RunSelect = [&](TConfSelectDialog& dialog) {
    dialog.BeforeShow();
    EXPECT_EQ(dialog.ConfTree()->SelectedConfiguration(), Manager()->BaseConfiguration());
    for (TFRConfiguration* configuration : {Manager()->BaseConfiguration(), derived_, grandchild_}) {
      Select(dialog.ConfTree(), configuration);
      ok.push_back(dialog.OkAction()->Enabled());
    }
    Select(dialog.ConfTree(), choose);
    return true;
  };
  Select(editor->ConfTree(), grandchild_);
  choose = derived_;
  try {
    editor->StartSync();
    ADD_FAILURE() << "the current configuration taken";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Нельзя копировать формы в активную конфигурацию. \r\nСперва переключитесь на другую конфигурацию.");
  }
  // Compared after the first run, because the second StartSync adds three more values. The false
  // in the middle belongs to derived_, the current configuration.
  EXPECT_EQ(ok, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(opened.empty());
  // The base is not current, so it is accepted. The selected grandchild_ is the source, and the
  // base goes out as the target "Forms".
  choose = Manager()->BaseConfiguration();
  editor->StartSync();
  EXPECT_EQ(opened, std::vector<std::string>{grandchild_->GUID + ">Forms"});
}

TEST_F(ResConfTest, AnOpenFormIsCopiedIntoTheCurrentConfigurationAndRemovedFromItAgain) {
  Session()->SetDesignMode(true);
  std::unique_ptr<TOMFormAddr> addr = NewForm("Карточка");
  // Opens the form and makes it the selected entity, since the two commands are offered for the
  // current selection.
  const auto open = [&] {
    TCustomFormEntity* form = OpenConfForm(*Session(), *addr);
    SelectEntity(form);
    return form;
  };
  TCustomFormEntity* form = open();
  ASSERT_NE(form, nullptr);
  TDesignAction* add = Plugin()->AddAction();
  TDesignAction* remove = Plugin()->RemoveAction();
  EXPECT_FALSE(Offered(add));
  EXPECT_FALSE(Offered(remove)) << "the base current, a form of the base";

  Manager()->SetCurrent(derived_);
  // The same form is selected again because the configuration changed under it. It still comes
  // from the base and derived_ has no copy, so adding is offered and removing is not.
  SelectEntity(form);
  EXPECT_TRUE(Offered(add));
  EXPECT_FALSE(Offered(remove));
  EXPECT_EQ(add->Caption(), "Добавить в конфигурацию: Производная");
  answer_ = false;
  Plugin()->AddFormToConfiguration();
  EXPECT_EQ(asked_.back(), "Добавление в конфигурацию: Форма будет добавлена в конфигурацию \"Производная\" и перезагружена.\n\rПродолжить?");
  EXPECT_EQ(Session()->FormCount(), 2) << "No: the form stays open";
  answer_ = true;
  Plugin()->AddFormToConfiguration();
  Application->ProcessMessages();
  // The key combines the type and the form's GUID. Together with a configuration GUID it reads
  // what that one level stores, so an inherited declaration does not count as a copy.
  TFormResKey key;
  MakeFormResKey(addr->IDT, addr->FormGUID, key);
  {
    TCellHolder decl(Manager()->ReadEntry(fekDecl, key, derived_->GUID));
    EXPECT_NE(decl.get(), nullptr) << "the form's declaration copied";
  }
  // Adding reloads the form, so the old form pointer must not be used any more. The new entity is
  // found by comparing addresses among the session's forms.
  TCustomFormEntity* reopened = nullptr;
  for (int32_t i = 0; i < Session()->FormCount(); ++i)
    if (auto* entity = dynamic_cast<TCustomFormEntity*>(Session()->GetForm(i));
        entity != nullptr && entity->FormAddr() != nullptr && entity->FormAddr()->Equals(*addr))
      reopened = entity;
  ASSERT_NE(reopened, nullptr) << "opened again";
  // The address is unchanged, but the form is now read from derived_, which is why the two
  // commands swap below.
  EXPECT_EQ(reopened->ConfigurationGUID(), derived_->GUID);
  SelectEntity(reopened);
  EXPECT_FALSE(Offered(add));
  EXPECT_TRUE(Offered(remove));
  EXPECT_EQ(remove->Caption(), "Удалить из конфигурации: Производная");

  // The copy in derived_ goes while the base still has the form, so it is opened again from there.
  Plugin()->RemoveFormFromConfiguration();
  Application->ProcessMessages();
  {
    TCellHolder decl(Manager()->ReadEntry(fekDecl, key, derived_->GUID));
    EXPECT_EQ(decl.get(), nullptr);
  }
  reopened = dynamic_cast<TCustomFormEntity*>(Session()->Selection()->Current());
  bool open_again = false;
  for (int32_t i = 0; i < Session()->FormCount(); ++i)
    if (auto* entity = dynamic_cast<TCustomFormEntity*>(Session()->GetForm(i));
        entity != nullptr && entity->FormAddr() != nullptr && entity->FormAddr()->Equals(*addr)) {
      open_again = true;
      EXPECT_EQ(entity->ConfigurationGUID(), Manager()->BaseConfiguration()->GUID) << "from the ancestor";
    }
  EXPECT_TRUE(open_again);

  // A form of the current configuration alone leaves nothing to open again.
  std::unique_ptr<TOMFormAddr> own = NewForm("Своя");
  // Created while derived_ is current, so no ancestor has it. Removing it closes the form for
  // good: one form fewer, and a notification instead of a reload.
  TCustomFormEntity* own_form = OpenConfForm(*Session(), *own);
  ASSERT_NE(own_form, nullptr);
  SelectEntity(own_form);
  EXPECT_TRUE(Offered(remove));
  const int32_t before = Session()->FormCount();
  Plugin()->RemoveFormFromConfiguration();
  Application->ProcessMessages();
  EXPECT_EQ(Session()->FormCount(), before - 1);
  ASSERT_NE(NotificationWindow(), nullptr);
  EXPECT_EQ(NotificationWindow()->MessagePanel()->Text()->Text(),
            "Форма удалена, но перезагрузить не \r\nполучилось по причине отсутствия формы.");
  Session()->SetDesignMode(false);
}

}  // namespace
}  // namespace qx
