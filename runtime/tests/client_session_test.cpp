// The client session without a data layer: nested form loads, entity trees and their records, the
// switch between run and design mode, the design menus, the layout's store, and the per-user
// settings of placed entities.
#include "runtime/client/client_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/panel.h"
#include "controls/core/size_editor.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/popup_menu.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/app_config.h"
#include "foundation/text/numbers.h"
#include "model/om/om_global.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "runtime/client/design_menus.h"
#include "runtime/client/session_toolbars.h"
#include "runtime/core/class_registries.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/unit_scopes.h"

namespace qx {
namespace {

// Drives a real TClientSession through its public calls, with small entity classes and signal
// handlers standing where an application's own would be. The fixture starts the units and the
// object model first, then the session; tests save entity trees into a TObjMaker, load them back
// and compare notes, visuals and flags. Tests about stored layouts end one session and start the
// next over the same configuration store, so the order in which sessions are destroyed is part of
// what they check. These counters are globals because the entities and panels that raise them are
// created inside the session's load; SetUp clears them for each test.
int g_settings_loaded = 0;
int g_settings_saved = 0;
int g_visual_records_read = 0;

// A panel that counts the stored states it reads.
class TCountingPanel : public TQXCustomPanel {
  QX_CLASS(TCountingPanel, TQXCustomPanel)

public:
  explicit TCountingPanel(TComponent* owner) : TQXCustomPanel(owner) {}
  // The count goes up before the inherited read, so a state whose reading throws is counted as
  // well. The entity tree test compares this count with the number of visuals, to prove that a
  // stored state is read once for each panel made and not at all when visuals are left out.
  void LoadFromRecord(TObjMaker& record) override {
    ++g_visual_records_read;
    TQXCustomPanel::LoadFromRecord(record);
  }
};

// An entity whose identity can be seen from outside: Note is a stored property and so survives a
// save and a load, while DesignKind is a plain field, absent from the declared properties, that a
// test sets directly on the live object.
class TSessionTestEntity : public TScenarioEntity {
  QX_CLASS(TSessionTestEntity, TScenarioEntity)

public:
  explicit TSessionTestEntity(TComponent* owner) : TScenarioEntity(owner) {}
  std::string Note;
  const std::string& GetNote() const { return Note; }
  void SetNote(const std::string& value) { Note = value; }
  bool WithVisual = true;
  int DesignKind = 2;
  // The kind selects the design menu and is matched against an action's mask by bit: kind 2 takes
  // actions whose mask contains 1 << 2, that is 4, and leaves out one made with 1 << 1.
  int GetDesignKind() const override { return DesignKind; }
  // The inherited part runs first, then the panel is made with the entity as its owner and the
  // parent container as its parent. SetVisual comes last, so the entity is handed a panel that
  // already has its parent and bounds; from then on GetVisual is not null, which is what the tree
  // test counts.
  void CreateVisual() override {
    TScenarioEntity::CreateVisual();
    if (!WithVisual) return;
    auto* panel = new TCountingPanel(this);
    panel->SetParent(GetParentContainer());
    panel->SetBounds(0, 0, 100, 20);
    SetVisual(panel);
  }
  // Counts the call and touches no settings object, so the tests see only whether and how often
  // the session asks. The inherited method is not called.
  void LoadUserSettings(TObject*) override { ++g_settings_loaded; }
  void SaveUserSettings(TObject*) override { ++g_settings_saved; }
  // Declaring Note puts it among the properties written to field 2 of an entity record. Without it
  // loaded entities would come back with empty notes, and comparisons such as "корень а в" could
  // not tell which children survived.
  static void DeclareProperties(TPropertyDeclarer<TSessionTestEntity>& d) {
    d.String("Note", &TSessionTestEntity::GetNote, &TSessionTestEntity::SetNote);
  }
};

// An entity that keeps per-user settings.
class TSettingsTestEntity : public TSessionTestEntity {
  QX_CLASS(TSettingsTestEntity, TSessionTestEntity)

public:
  explicit TSettingsTestEntity(TComponent* owner) : TSessionTestEntity(owner) { SetOptions(OptUserSettings); }
};

class ClientSessionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  test::TTestClassList class_list_;
  // The order matters: the units come before the object model, and the entity classes are
  // registered before a test loads a record, since a record names its class only by text. A failed
  // start ends SetUp at once, as ASSERT_TRUE returns from it.
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    OMGlobalInitialize();
    EntityClasses()->RegisterClasses({TSessionTestEntity::StaticClass(), TSettingsTestEntity::StaticClass()});
    session_ = std::make_unique<TClientSession>(nullptr);
    session_->LoginInfo.UserName = "designer";
    // Kind 2 is the user kind for which TheMenuConfigurationIsStoredForDesignersOnly expects the
    // design menus to be stored; kind 1 is the plain user there.
    session_->LoginInfo.UserKind = 2;
    g_settings_loaded = g_settings_saved = g_visual_records_read = 0;
  }
  // Undoes SetUp in reverse. The session goes first, while the units and the object model it uses
  // are still up; a notification left by a failed load is then hidden, and the waiting messages
  // are handled before the controls units finish.
  void TearDown() override {
    session_.reset();
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    Application->ProcessMessages();
    OMGlobalFinalize();
    units_.Stop();
  }
  // Gives the text of the notification on screen, or an empty string when there is no window or it
  // is hidden. The window outlives a single load, so a caller that expects silence must hide an
  // earlier message first.
  static std::string Notified() {
    TQXPopupWindow* window = NotificationWindow();
    return window != nullptr && window->Visible() ? window->MessagePanel()->Text()->Text() : "";
  }
  // A root with children named by their notes, saved as an entity record into maker.
  void SaveTree(const std::vector<std::string>& children, TObjMaker& maker) {
    auto* root = static_cast<TSessionTestEntity*>(
        TCustomScenarioEntity::CreateEntity(TSessionTestEntity::StaticClass(), nullptr));
    root->Note = "корень";
    root->Activate();
    for (const std::string& note : children) {
      auto* child = static_cast<TSessionTestEntity*>(
          TCustomScenarioEntity::CreateEntity(TSessionTestEntity::StaticClass(), root));
      child->SetParent(root);
      child->Note = note;
      child->Activate();
    }
    session_->SaveEntityTree(maker, root, 0);
    TCustomScenarioEntity::FreeEntity(root);
  }
  // Joins the root's note and those of its direct children in child order, so a lost or moved
  // child changes the text. The casts are unchecked: every entity in the tree must be a
  // TSessionTestEntity or derive from it.
  static std::string Notes(TCustomScenarioEntity* root) {
    std::string text = static_cast<TSessionTestEntity*>(root)->Note;
    for (int i = 0; i < root->GetChildCount(); ++i) text += " " + static_cast<TSessionTestEntity*>(root->GetChild(i))->Note;
    return text;
  }

  std::unique_ptr<TClientSession> session_;

private:
  TClientUnitsForTests units_;
};

// One plug-in serves both loads. LoadForm(outer) calls the handler, which calls LoadForm(inner),
// which calls the handler again; the second call sees &inner and goes no deeper. When it returns,
// the current parameters must be &outer again, and that one pointer is what the list receives.
TEST_F(ClientSessionTest, ANestedLoadRestoresTheOuterParameters) {
  TFormLoadParams outer, inner;
  std::vector<TFormLoadParams*> seen_after_inner;
  struct TPlugin : TObject {
    TClientSession* session;
    TFormLoadParams* inner;
    std::vector<TFormLoadParams*>* seen;
    void Load(TObject*, intptr_t) {
      // The pointer is taken before the nested load and kept, so the entity made here goes to the
      // parameters this call was raised for, whatever the session holds in between.
      TFormLoadParams* params = session->CurrentLoadParams();
      auto* entity = TCustomScenarioEntity::CreateEntity(TSessionTestEntity::StaticClass(), nullptr);
      // This test ends the recursion. Without it the inner load would start another inner load
      // without end.
      if (params != inner) {
        session->LoadForm(*inner);
        seen->push_back(session->CurrentLoadParams());
      }
      // The answer to a load request is the entity left in the parameters. A load that finds none
      // there fails with an exception, as the case without a plug-in shows.
      params->Entity = entity;
    }
  } plugin;
  plugin.session = session_.get();
  plugin.inner = &inner;
  plugin.seen = &seen_after_inner;
  session_->LoadFormSignal()->Connect(SignalMethod<&TPlugin::Load>(&plugin));
  session_->LoadForm(outer);
  EXPECT_EQ(seen_after_inner, std::vector<TFormLoadParams*>{&outer});
  EXPECT_EQ(session_->CurrentLoadParams(), nullptr);
  EXPECT_EQ(session_->FormCount(), 2);
  // No plug-in answers: the load fails and the parameters are still restored.
  session_->LoadFormSignal()->DisconnectObject(&plugin);
  TFormLoadParams lonely;
  try {
    session_->LoadForm(lonely);
    ADD_FAILURE() << "loaded without a plug-in";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Форма не загружена");
  }
  EXPECT_EQ(session_->CurrentLoadParams(), nullptr);
  // A loaded form that goes away leaves the forms.
  TCustomScenarioEntity* first = session_->GetForm(0);
  TCustomScenarioEntity::FreeEntity(first);
  // The count goes from 2 to 1, which also shows that the failed load above added no form.
  EXPECT_EQ(session_->FormCount(), 1);
}

// Each case saves a tree, damages the record if asked, and loads it back. A child that cannot be
// created is left out while its siblings stay: with the second of three broken, the notes read
// "корень а в" and three visuals remain, the root's and two children's. The failure is reported
// twice, through the flag and in a notification.
TEST_F(ClientSessionTest, EntityTreesLoadWhatTheyCanAndSayWhatFailed) {
  struct TCase {
    const char* name;
    std::vector<std::string> children;
    int broken_child;  // 1-based; 0: none
    uint8_t options;
    const char* notes;
    bool failed;
    int visuals;  // entities with a visual after the load
  };
  const std::vector<TCase> cases = {
      {"a whole tree", {"а", "б", "в"}, 0, 0, "корень а б в", false, 4},
      {"second child of an unknown class: the rest kept", {"а", "б", "в"}, 2, 0, "корень а в", true, 3},
      {"option bit 1: no visuals", {"а", "б"}, 0, kTreeNoVisuals, "корень а б", false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the message of the case before; otherwise the error of the second case would still be
    // visible when the third expects no text.
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    g_visual_records_read = 0;
    TObjMaker maker = TObjMaker::CreateNew();
    SaveTree(c.children, maker);
    if (c.broken_child != 0) {
      // Field 4 holds the children, numbered from 1, and field 1 of each is its class name. Only
      // that name is overwritten, so the child's other fields stay as saved and the load fails on
      // the class alone. Both level objects end with this block, before the maker is passed to the
      // load.
      TMakerLevel children(maker, 4);
      TMakerLevel child(maker, c.broken_child);
      maker.PutStr(1, "TNoSuchEntity");
    }
    bool failed = false;
    TCustomScenarioEntity* root = session_->LoadEntityTree(maker, nullptr, failed, c.options, nullptr, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Notes(root), c.notes);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(Notified(), c.failed ? "В процессе загрузки произошла ошибка" : "");
    int visuals = root->GetVisual() != nullptr ? 1 : 0;
    for (int i = 0; i < root->GetChildCount(); ++i) visuals += root->GetChild(i)->GetVisual() != nullptr ? 1 : 0;
    EXPECT_EQ(visuals, c.visuals);
    EXPECT_EQ(g_visual_records_read, c.visuals);  // field 3 read exactly where a visual was made
    // The loading state must be gone from the root once the call returns, even when a child
    // failed.
    EXPECT_EQ(root->State() & StLoading, 0);
    // No existing entity was passed, so the session made the root itself and became its owner.
    EXPECT_EQ(root->Owner(), session_.get());
    TCustomScenarioEntity::FreeEntity(root);
  }
}

// An entity with no visual and no children leaves fields 3 and 4 out altogether instead of writing
// them empty. The same record is then loaded into existing entities, to show when one is reused
// and when it is refused.
TEST_F(ClientSessionTest, RecordsOfBareEntitiesHaveFieldsOneAndTwoOnly) {
  auto* bare = static_cast<TSessionTestEntity*>(
      TCustomScenarioEntity::CreateEntity(TSessionTestEntity::StaticClass(), nullptr));
  bare->Note = "один";
  TObjMaker maker = TObjMaker::CreateNew();
  session_->SaveEntityTree(maker, bare, 0);
  EXPECT_EQ(maker.GetStr(1), "TSessionTestEntity");
  EXPECT_NE(maker.GetCell(2), nullptr);
  EXPECT_EQ(maker.GetCell(3), nullptr);
  EXPECT_EQ(maker.GetCell(4), nullptr);
  EXPECT_EQ(maker.Count(0), 2);
  // An existing entity of another class is refused, and freed.
  bool failed = false;
  // TSettingsTestEntity derives from the stored class, yet it is refused: the class has to match
  // exactly, and being a descendant is not enough. The load frees the entity it refuses, so the
  // pointer must not be used afterwards.
  auto* other = TCustomScenarioEntity::CreateEntity(TSettingsTestEntity::StaticClass(), nullptr);
  EXPECT_EQ(session_->LoadEntityTree(maker, other, failed, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(failed);
  // The same class is reused and takes the stored properties.
  bare->Note = "другое";
  failed = false;
  EXPECT_EQ(session_->LoadEntityTree(maker, bare, failed, kTreeNoVisuals, nullptr, nullptr), bare);
  EXPECT_FALSE(failed);
  EXPECT_EQ(bare->Note, "один");
  TCustomScenarioEntity::FreeEntity(bare);
}

// Run mode holds only while both the design mode and the design desktop flags are off. The two
// flags change four times here, but the mode itself only twice: into design with the first call
// and out of it with the last. Saving is asked for only on the way out, hence one request against
// two mode changes.
TEST_F(ClientSessionTest, EnteringRunModeAsksTheFormsToSaveAndDropsTheDesignHandles) {
  int save_requests = 0, mode_changes = 0;
  struct TCounter : TObject {
    int* count;
    void Heard(TObject*, intptr_t) { ++*count; }
  } saves, modes;
  saves.count = &save_requests;
  modes.count = &mode_changes;
  session_->SaveRequestSignal()->Connect(SignalMethod<&TCounter::Heard>(&saves));
  session_->ModeChangedSignal()->Connect(SignalMethod<&TCounter::Heard>(&modes));
  EXPECT_TRUE(session_->RunMode());
  session_->SetDesignMode(true);
  EXPECT_FALSE(session_->RunMode());
  EXPECT_EQ(save_requests, 0);
  // A size editor is the design handle being watched. One is made while the session is in design
  // mode, so that the final count of zero shows the return to run mode removed it and not that
  // there was none.
  auto host = std::make_unique<TQXCustomPanel>(nullptr);
  auto* panel = new TQXCustomPanel(host.get());
  panel->SetParent(host.get());
  panel->SetOption(poSizeEditor, true);
  panel->CreateSizeEditor(true);
  ASSERT_EQ(SizeEditors().Count(), 1);
  session_->SetDesignDesktop(true);  // still design: nothing changes
  // The desktop flag is still on, so turning off the first flag leaves the session in design mode.
  session_->SetDesignMode(false);
  EXPECT_FALSE(session_->RunMode());
  session_->SetDesignDesktop(false);
  EXPECT_TRUE(session_->RunMode());
  EXPECT_EQ(save_requests, 1);
  EXPECT_EQ(mode_changes, 2);
  EXPECT_EQ(SizeEditors().Count(), 0);
}

// The session from SetUp never loaded its layout, so what it holds at its end is no user's layout,
// and writing it could replace a stored one. The second half repeats the ending with LoadLayout
// called, and now the value appears.
TEST_F(ClientSessionTest, ASessionDestroyedBeforeItsLayoutWasLoadedWritesNone) {
  session_.reset();
  TConfigStore store("TClientSession");
  EXPECT_EQ(store.ReadValue("Toolbars."), nullptr);
  EXPECT_EQ(store.ReadValue("DockHosts"), nullptr);
  // Once loaded, the layout is written on the way out.
  session_ = std::make_unique<TClientSession>(nullptr);
  session_->LoadLayout();
  session_.reset();
  TConfigStore again("TClientSession");
  // This session was given no user name, so its bars are stored under the bare prefix; for a named
  // user the name follows the dot, as in "Toolbars.buhgalter".
  EXPECT_NE(again.ReadValue("Toolbars."), nullptr);
}

TEST_F(ClientSessionTest, DesignMenusHoldTheActionsOfTheKindAndAreKeptUntilTheConfigurationChanges) {
  auto* field = static_cast<TSessionTestEntity*>(
      TCustomScenarioEntity::CreateEntity(TSessionTestEntity::StaticClass(), nullptr));
  TNotifyEvent nothing = [](TObject*) {};
  // The last argument is a mask of entity kinds. 1 << 2 gives 4 and puts this action in the menu
  // of kind 2; the next one has 1 << 1, which is 2, and belongs to kind 1 only.
  auto* form_action = TDesignAction::CreateAction(session_.get(), scNone, nothing, "", "", "Свойства формы", "Props", 1 << 2);
  auto* class_action = TDesignAction::CreateAction(session_.get(), scNone, nothing, "", "", "Новый класс", "NewClass", 1 << 1);
  session_->AddActions({form_action, class_action});
  session_->Selection()->SetCurrent(field);
  session_->BuildDesignMenu();
  TQXPopupMenu* menu = session_->DesignMenu(2);
  ASSERT_NE(menu, nullptr);
  // The title, then the one action of kind 2.
  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_EQ(menu->Items()->Items(1)->Action(), form_action);
  // Building again with the same kind and configuration must keep the menu object, so the pointer
  // compares equal.
  session_->BuildDesignMenu();
  EXPECT_EQ(session_->DesignMenu(2), menu);  // kept
  // A configuration puts a sub-menu first and renames the action inside it.
  auto config = std::make_unique<TDesignMenuConfig>();
  auto tree = std::make_unique<TDesignMenuItem>();
  auto group = std::make_unique<TDesignMenuItem>();
  group->Caption = "Форма";
  auto entry = std::make_unique<TDesignMenuItem>();
  // The entry is filled in before it is added, since std::move leaves the local pointer empty. The
  // action is found by its name "Props"; the caption set here replaces "Свойства формы" in this
  // menu.
  entry->ActionName = "Props";
  entry->Caption = "Свойства…";
  group->AddChild(std::move(entry));
  tree->AddChild(std::move(group));
  auto missing = std::make_unique<TDesignMenuItem>();
  // No action has this name. The entry is dropped without an item, which is why the count below is
  // 2 and not 3.
  missing->ActionName = "NoSuchAction";
  tree->AddChild(std::move(missing));
  config->SetItem(2, std::move(tree));
  session_->SetDesignMenuConfig(std::move(config));
  session_->BuildDesignMenu();
  // The menu is fetched again, because the pointer taken before the new configuration need not be
  // valid any more.
  menu = session_->DesignMenu(2);
  ASSERT_EQ(menu->Items()->Count(), 2);  // the title and the group; the action is inside it
  auto* group_item = static_cast<TQXMenuItem*>(menu->Items()->Items(1));
  EXPECT_EQ(group_item->CaptionBox()->Text(), "Форма");
  ASSERT_EQ(group_item->Count(), 1);
  EXPECT_EQ(group_item->Items(0)->Action(), form_action);
  EXPECT_EQ(static_cast<TQXMenuItem*>(group_item->Items(0))->CaptionBox()->Text(), "Свойства…");
  // The caption of the title is the entity's; an invisible action hides its item and the group.
  form_action->SetVisible(false);
  session_->UpdateDesignMenuCaption();
  EXPECT_EQ(static_cast<TQXMenuItem*>(menu->Items()->Items(0))->CaptionBox()->Text(), "TSessionTestEntity");
  // The group's only item is hidden with its action, and a group with nothing visible in it hides
  // too.
  EXPECT_FALSE(group_item->Visible());
  TCustomScenarioEntity::FreeEntity(field);
}

// The configuration names D and then B, so these lead in that order; A and C follow in the order
// they were given to AddActions. E has the mask 1 << 3 and stays out of the menu of kind 2,
// although it was added between B and C.
TEST_F(ClientSessionTest, ADesignMenuListsTheConfiguredEntriesFirstThenTheRestInActionsOrder) {
  auto* field = static_cast<TSessionTestEntity*>(
      TCustomScenarioEntity::CreateEntity(TSessionTestEntity::StaticClass(), nullptr));
  TNotifyEvent nothing = [](TObject*) {};
  std::vector<TDesignAction*> actions;
  for (const char* name : {"A", "B", "C", "D"})
    actions.push_back(TDesignAction::CreateAction(session_.get(), scNone, nothing, "", "", name, name, 1 << 2));
  auto* other_kind = TDesignAction::CreateAction(session_.get(), scNone, nothing, "", "", "E", "E", 1 << 3);
  session_->AddActions({actions[0], actions[1], other_kind, actions[2], actions[3]});
  auto config = std::make_unique<TDesignMenuConfig>();
  auto tree = std::make_unique<TDesignMenuItem>();
  for (const char* name : {"D", "B"}) {
    auto entry = std::make_unique<TDesignMenuItem>();
    entry->ActionName = name;
    tree->AddChild(std::move(entry));
  }
  config->SetItem(2, std::move(tree));
  session_->SetDesignMenuConfig(std::move(config));
  session_->Selection()->SetCurrent(field);
  session_->BuildDesignMenu();
  TQXPopupMenu* menu = session_->DesignMenu(2);
  ASSERT_NE(menu, nullptr);
  std::string order;
  // Starts at 1 to pass over the title, which is item 0 and has no part in the order.
  for (int i = 1; i < menu->Items()->Count(); ++i)
    order += static_cast<TQXCustomAction*>(menu->Items()->Items(i)->Action())->Name();
  EXPECT_EQ(order, "DBAC");
  TCustomScenarioEntity::FreeEntity(field);
}

// Each kind's menu made before a new configuration follows it when next opened, whichever kind is
// opened first.
TEST_F(ClientSessionTest, ANewConfigurationReachesTheMenuOfEveryKindMadeBefore) {
  TNotifyEvent nothing = [](TObject*) {};
  std::vector<TDesignAction*> actions;
  for (const char* name : {"A", "B"})
    actions.push_back(TDesignAction::CreateAction(session_.get(), scNone, nothing, "", "", name, name, (1 << 1) | (1 << 2)));
  session_->AddActions({actions[0], actions[1]});
  std::vector<TSessionTestEntity*> entities;
  for (const int kind : {1, 2}) {
    entities.push_back(static_cast<TSessionTestEntity*>(
        TCustomScenarioEntity::CreateEntity(TSessionTestEntity::StaticClass(), nullptr)));
    entities.back()->DesignKind = kind;
  }
  // Joins the action names after the title. A kind without a menu gives an empty string, so a
  // missing menu shows as a failed comparison and not as a crash.
  const auto order = [this](int kind) {
    std::string names;
    TQXPopupMenu* menu = session_->DesignMenu(kind);
    for (int i = 1; menu != nullptr && i < menu->Items()->Count(); ++i)
      names += static_cast<TQXCustomAction*>(menu->Items()->Items(i)->Action())->Name();
    return names;
  };
  for (TSessionTestEntity* entity : entities) {
    session_->Selection()->SetCurrent(entity);
    session_->BuildDesignMenu();
  }
  ASSERT_EQ(order(1), "AB");
  ASSERT_EQ(order(2), "AB");
  auto config = std::make_unique<TDesignMenuConfig>();
  for (const int kind : {1, 2}) {
    auto tree = std::make_unique<TDesignMenuItem>();
    auto entry = std::make_unique<TDesignMenuItem>();
    entry->ActionName = "B";
    tree->AddChild(std::move(entry));
    config->SetItem(kind, std::move(tree));
  }
  session_->SetDesignMenuConfig(std::move(config));
  // The constructor's menu opens first, then the form designer's.
  for (TSessionTestEntity* entity : entities) {
    session_->Selection()->SetCurrent(entity);
    session_->BuildDesignMenu();
  }
  EXPECT_EQ(order(1), "BA");
  EXPECT_EQ(order(2), "BA");
  for (TSessionTestEntity* entity : entities) TCustomScenarioEntity::FreeEntity(entity);
}

// Both passes use one store, so the plain user has to come first: after a designer's session the
// stored menus would already be there, and their absence could not be checked.
TEST_F(ClientSessionTest, TheMenuConfigurationIsStoredForDesignersOnly) {
  // A plain user first, on the fresh store of the test, then a designer.
  for (const int32_t kind : {1, 2}) {
    // The new session is built before the assignment destroys the old one. In the first pass that
    // is the session from SetUp, which never loaded a layout and so writes nothing into the store.
    session_ = std::make_unique<TClientSession>(nullptr);
    session_->LoginInfo.UserKind = kind;
    session_->LoadLayout();
    session_.reset();
    TConfigStore store("TClientSession");
    PCell menus = store.ReadValue("DesignerMenus");
    if (kind == 1) {
      EXPECT_EQ(menus, nullptr);
      // The toolbars are there for the plain user too, so the missing menus come from the user
      // kind and not from a layout that was never written.
      EXPECT_NE(store.ReadValue("Toolbars."), nullptr);
    } else {
      ASSERT_NE(menus, nullptr);
      EXPECT_EQ(ObjCount(menus, EmptyRoute()), 5);
    }
  }
}

TEST_F(ClientSessionTest, ToolbarActionsWithoutANameAreNamedAfterTheirCaption) {
  TNotifyEvent nothing = [](TObject*) {};
  auto* action = TDesignAction::CreateAction(session_.get(), scNone, nothing, "", "", "Печать", "", 0);
  session_->AddToolbarActions({action});
  // The check value of the code page 1251 bytes of "Печать", as a signed decimal.
  const std::string bytes = Utf8ToCp1251("Печать");
  EXPECT_EQ(action->Name(), Format("A%d", {static_cast<int32_t>(BufChecksum(bytes.data(), bytes.size()))}));
  EXPECT_EQ(session_->ToolbarManager()->ToolCount(), 2);  // the spacer and this one
}

// The users of one working folder share its configuration store but have different tools: each
// keeps a bar of its own, so neither loses a tool to the other's session nor goes without its own.
TEST_F(ClientSessionTest, EachUserKeepsABarOfItsOwnTools) {
  TNotifyEvent nothing = [](TObject*) {};
  struct TLogin {
    const char* user;
    std::vector<const char*> actions;  // what the session puts on its bars
    const char* bar;                   // the bar it shows, the tools' captions in order
  };
  const TLogin logins[] = {
      {"designer", {"Список транзакций", "Настройка приложения"}, "Список транзакций Настройка приложения"},
      {"buhgalter", {"Калькулятор", "Настройка приложения"}, "Калькулятор Настройка приложения"},
      // Back again: the designer's bar as it stored it, the user's session in between.
      {"designer", {"Список транзакций", "Настройка приложения"}, "Список транзакций Настройка приложения"},
      {"buhgalter", {"Калькулятор", "Настройка приложения"}, "Калькулятор Настройка приложения"},
  };
  for (const TLogin& login : logins) {
    SCOPED_TRACE(login.user);
    session_ = std::make_unique<TClientSession>(nullptr);
    // The name is set before LoadLayout, since it decides which stored bar is read, and it is
    // still in place when the reset at the end of the pass stores the bar.
    session_->LoginInfo.UserName = login.user;
    for (const char* caption : login.actions) {
      auto* action = TDesignAction::CreateAction(session_.get(), scNone, nothing, "", "", caption, "", 0);
      // The tools are registered before the layout is loaded, so that the links of a stored bar
      // find the tools they name. Without a name of its own, an action takes one from its caption
      // and is therefore the same tool in every session.
      session_->AddToolbarActions({action});
    }
    session_->LoadLayout();
    TSCToolbarManager* bars = session_->ToolbarManager();
    ASSERT_EQ(bars->ToolbarCount(), 1);
    std::string shown;
    for (int l = 0; l < bars->GetToolbar(0)->LinkCount(); ++l)
      shown += (shown.empty() ? "" : " ") + bars->GetToolbar(0)->GetLink(l)->Tool()->GetCaption();
    EXPECT_EQ(shown, login.bar);
    // Ending the session stores this user's bar before the next user's session starts.
    session_.reset();
  }
}

// A user's stored bar and tools that came later: a tool the stored layout did not know takes its
// default place (after the nearest tool registered before it that the bar shows), while a tool the
// user took off stays off, and the order the user gave the bar stays.
TEST_F(ClientSessionTest, ToolsNewToAStoredLayoutTakeTheirDefaultPlaces) {
  TNotifyEvent nothing = [](TObject*) {};
  // Finds a tool by its caption, or gives null when there is none. The callers use the result at
  // once, so they may only ask for captions registered in the same step.
  auto tool_of = [](TSCToolbarManager* bars, const std::string& caption) -> TSCTBTool* {
    for (int i = 0; i < bars->ToolCount(); ++i)
      if (bars->GetTool(i)->GetCaption() == caption) return bars->GetTool(i);
    return nullptr;
  };
  auto take_off = [&](const char* caption) {
    // Deleting the link takes the tool off the bar while the tool stays registered, which is how
    // the layout can tell a tool taken off from a new one. The caption is captured by value, as
    // the outer function's parameter is gone when the step runs.
    return [&tool_of, caption](TSCToolbarManager* bars) { delete tool_of(bars, caption)->GetLink(0); };
  };
  struct TStep {
    const char* name;
    std::vector<const char*> actions;  // registered in this order
    bool old_layout;                   // the stored layout is replaced by one without the known tools
    const char* bar;                   // the bars shown after the load, "|" between bars
    std::function<void(TSCToolbarManager*)> then;  // the user's change before the session ends
  };
  // In the fourth step the bar is stored as "Выход Окна". "Опции" is new; the nearest tool
  // registered before it that the bar shows is "Выход", so it goes right behind it and the bar
  // reads "Выход Опции Окна". "Калькулятор" was taken off in the second step and does not return.
  // In the last step the four known tools stay off although the bar itself was removed, and only
  // the new tool gets a bar.
  const TStep steps[] = {
      {"first start", {"Окна", "Выход"}, false, "Окна Выход", nullptr},
      {"a new tool between the two", {"Окна", "Калькулятор", "Выход"}, false, "Окна Калькулятор Выход",
       take_off("Калькулятор")},
      {"taken off, it stays off", {"Окна", "Калькулятор", "Выход"}, false, "Окна Выход",
       [&](TSCToolbarManager* bars) { bars->GetToolbar(0)->MoveLink(tool_of(bars, "Выход")->GetLink(0), 0); }},
      {"the user's order stays; a new last tool follows its predecessor", {"Окна", "Калькулятор", "Выход", "Опции"},
       false, "Выход Опции Окна", nullptr},
      {"a layout stored before the known tools: every tool it does not show is new",
       {"Окна", "Калькулятор", "Выход", "Опции"}, true, "Окна Калькулятор Выход Опции",
       [](TSCToolbarManager* bars) { bars->RemoveToolbar(bars->GetToolbar(0)); }},
      {"without a bar a new tool gets one", {"Окна", "Калькулятор", "Выход", "Опции", "Список транзакций"}, false,
       "Список транзакций", nullptr},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.name);
    session_ = std::make_unique<TClientSession>(nullptr);
    session_->LoginInfo.UserName = "buhgalter";
    for (const char* caption : step.actions)
      session_->AddToolbarActions({TDesignAction::CreateAction(session_.get(), scNone, nothing, "", "", caption, "", 0)});
    TSCToolbarManager* bars = session_->ToolbarManager();
    if (step.old_layout) {
      // One bar that shows "Выход" alone, as a layout was stored before it named the known tools.
      TObjMaker old = TObjMaker::CreateNew();
      {
        TMakerLevel list(old, 1);
        TMakerLevel bar(old, 1);
        old.PutStr(1, "Сеанс");
        TMakerLevel links(old, 2);
        TMakerLevel link(old, 1);
        // The link refers to the tool by its Id, taken from the live tool, so the tools must have
        // been registered by now.
        old.PutStr(1, tool_of(bars, "Выход")->Id);
        old.PutBool(2, false);
      }
      // Stands after the inner block on purpose: the level objects have ended there, the innermost
      // first, so this field goes to the record's top level and not into the link.
      old.PutInt(2, 2);
      TConfigStore("TClientSession").WriteValue("Toolbars.buhgalter", old.ExtractObj(true));
    }
    session_->LoadLayout();
    std::string shown;
    for (int b = 0; b < bars->ToolbarCount(); ++b) {
      if (b > 0) shown += "|";
      for (int l = 0; l < bars->GetToolbar(b)->LinkCount(); ++l)
        shown += (l > 0 ? " " : "") + bars->GetToolbar(b)->GetLink(l)->Tool()->GetCaption();
    }
    EXPECT_EQ(shown, step.bar);
    // The change is made after the bars were compared and before the reset, so it is stored with
    // the layout and shows in the next step.
    if (step.then) step.then(bars);
    session_.reset();
  }
}

// Settings are kept under an entity's GUID. Run mode gives none to an entity that lacks one, so
// there is nothing to load or save by. Design mode gives a new one, under which nothing can have
// been stored yet. Only a GUID that came with the record, loaded in run mode, leads to one load
// and one save.
TEST_F(ClientSessionTest, PerUserSettingsNeedAGuidThatOnlyDesignModeGives) {
  struct TCase {
    const char* name;
    bool design;
    bool stored_guid;
    int loaded;
    int saved;
    bool guid_after;
  };
  const std::vector<TCase> cases = {
      {"run mode without GUID: no load, no save", false, false, 0, 0, false},
      {"design mode without GUID: a new one, nothing loaded", true, false, 0, 0, true},
      {"run mode with a stored GUID: loaded and saved", false, true, 1, 1, true},
  };
  TGUID stored = NewGUID();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_settings_loaded = g_settings_saved = 0;
    session_->SetDesignMode(c.design);
    auto* source = TCustomScenarioEntity::CreateEntity(TSettingsTestEntity::StaticClass(), nullptr);
    TObjMaker maker = TObjMaker::CreateNew();
    session_->SaveEntityTree(maker, source, 0);
    TCustomScenarioEntity::FreeEntity(source);
    if (c.stored_guid) {
      // The GUID goes among the named properties in field 2, where a load finds it like any other
      // stored property. The entity saved above was made without one, so it has to be added by
      // hand.
      TMakerLevel properties(maker, 2);
      TComponentSaver::WriteNamedValue(maker, "GUID", GUIDCell(stored));
    }
    bool failed = false;
    auto* entity = static_cast<TScenarioEntity*>(
        session_->LoadEntityTree(maker, nullptr, failed, kTreeNoVisuals, nullptr, nullptr));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(!IsNullGUID(entity->Guid()), c.guid_after);
    if (c.stored_guid) {
      EXPECT_EQ(entity->Guid(), stored);
    }
    // The GUID is stored at the next save.
    TObjMaker saved = TObjMaker::CreateNew();
    session_->SaveEntityTree(saved, entity, 0);
    {
      // Reads the new record and not the live entity: a GUID given in design mode must be written
      // out with the entity, and one that was never given must leave no value behind.
      TMakerLevel properties(saved, 2);
      EXPECT_EQ(TComponentSaver::ReadNamedValue(saved, "GUID") != nullptr, c.guid_after);
    }
    TCustomScenarioEntity::FreeEntity(entity);
    // Compared only after the entity is freed, so that a save made on its way out is included in
    // the count.
    EXPECT_EQ(g_settings_loaded, c.loaded);
    EXPECT_EQ(g_settings_saved, c.saved);
  }
}

}  // namespace
}  // namespace qx
