// The designer's desktop list and the run-mode switch, in a local designer session over a personal
// store that starts on the real constructor desktop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/scenario/scenario_control.h"
#include "forms/tests/designer_fixture.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {
namespace {

using test::DesignerFormsFixture;

// Counts the desktop list's choices and keeps the last address.
struct TChoices : TComponent {
  TChoices() : TComponent(nullptr) {}
  // The signal passes the address as a pointer packed into an integer. It is cloned here, so Last
  // stays valid when the list's own item goes away.
  void Chosen(TObject*, intptr_t param) {
    ++Count;
    Last = reinterpret_cast<const TOMFormAddr*>(param)->Clone();
  }
  int Count = 0;
  std::unique_ptr<TOMFormAddr> Last;
};

// Fixture for the plugin's two commands. The session starts with an empty model on the constructor
// desktop, so the tests add whatever other desktops they need and watch the result through the
// session's start object and start entity.
class ScenarioControlTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignFormsInitialize();
    StdActionsInitialize();
    ConstructorInitialize();
    ScenarioControlInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    StartWithModel({}, {});
  }
  TScenarioControlPlugin* Plugin() const {
    return dynamic_cast<TScenarioControlPlugin*>(app_->FindPlugin(TScenarioControlPlugin::StaticClass()));
  }
  // Returns the plugin's own pointer, which becomes null once the list is closed and the messages
  // have been processed.
  TOMDesktopListDialog* OpenList() {
    Plugin()->DesktopsAction()->Execute();
    Application->ProcessMessages();
    return Plugin()->DesktopList();
  }
  // The captions of the list, a group's items indented by two blanks, a checked one marked "*".
  static std::vector<std::string> Rows(TOMDesktopListDialog* list) {
    std::vector<std::string> rows;
    TQXTreeItemList* top = list->Tree()->Items();
    for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
      auto* row = static_cast<TQXTreeItem*>(item);
      // Desktops are radio items and groups are not, so the cast tells them apart: a null result
      // is a group, printed without indent, while a checked desktop reads "  Склад *".
      auto* radio = dynamic_cast<TQXRadioItem*>(item);
      rows.push_back(std::string(radio != nullptr ? "  " : "") + row->Caption() +
                     (radio != nullptr && radio->Checked() ? " *" : ""));
    }
    return rows;
  }
  // Points at the session's present start object, so a test that needs the address after a switch
  // clones it first.
  const TOMFormAddr* Shown() const { return dynamic_cast<const TOMFormAddr*>(Session()->StartObject()); }
  TCustomFormEntity* ShownEntity() const { return dynamic_cast<TCustomFormEntity*>(Session()->StartEntity()); }
};

TEST_F(ScenarioControlTest, CheckingAnotherDesktopUnchecksTheShownOneAndShowsTheNew) {
  // Kept from before the switch, to find the constructor desktop's item again when the test goes
  // back to it.
  std::unique_ptr<TOMFormAddr> constructor = Shown()->Clone();
  std::unique_ptr<TOMFormAddr> store = NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Склад", ftDesktop, fkObject);
  NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Касса", ftDesktop, fkObject);
  NewForm("Карточка");  // not a desktop
  ASSERT_NE(dynamic_cast<TConstructDesktop*>(ShownEntity()), nullptr);

  TOMDesktopListDialog* list = OpenList();
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(Plugin()->DesktopsAction()->Enabled()) << "one list at a time";
  // The constructor group comes first, and desktops within a group keep the order in which they
  // were created. "Карточка" is missing because it is not a desktop.
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Конструкторские", "  Рабочий стол конструктора *",
                                                  "Пользовательские", "  Склад", "  Касса"}));
  EXPECT_EQ(list->Tree()->GetSelected(), list->Tree()->Items()->GetItem(0)) << "the first item selected";
  EXPECT_FALSE(list->OkButton()->Visible());
  list->SetBounds(10, 10, 260, 260);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(list, TestOutputDir() + "/desktop_list.png"));

  TChoices choices;
  list->DesktopChosen()->Connect(SignalMethod<&TChoices::Chosen>(&choices));
  // Checking is the whole command: the item's change unchecks the previous one, emits
  // DesktopChosen and makes the session show the new desktop. The checks below follow that chain
  // to its end.
  list->FindDesktopItem(*store)->SetChecked(true);
  Application->ProcessMessages();
  EXPECT_EQ(choices.Count, 1);
  ASSERT_NE(choices.Last, nullptr);
  EXPECT_TRUE(choices.Last->Equals(*store));
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Конструкторские", "  Рабочий стол конструктора",
                                                  "Пользовательские", "  Склад *", "  Касса"}));
  ASSERT_NE(Shown(), nullptr);
  EXPECT_TRUE(Shown()->Equals(*store));
  auto* desktop = dynamic_cast<TDesignDesktop*>(ShownEntity());
  ASSERT_NE(desktop, nullptr);
  EXPECT_TRUE(desktop->FormAddr()->Equals(*store));
  EXPECT_FALSE(Session()->DesignDesktop()) << "a design desktop ends the constructor's hold";
  EXPECT_TRUE(Session()->RunMode());
  EXPECT_TRUE(Plugin()->ModeAction()->Enabled());

  // Checking the checked one again switches nothing; the switch action checks the selected item.
  list->FindDesktopItem(*store)->SetChecked(true);
  list->Tree()->SetSelected(list->FindDesktopItem(*constructor));
  list->SwitchAction()->Execute();
  Application->ProcessMessages();
  // One choice came from "Склад" and one from the way back. A total of 2 shows that checking
  // "Склад" a second time emitted nothing.
  EXPECT_EQ(choices.Count, 2);
  EXPECT_NE(dynamic_cast<TConstructDesktop*>(ShownEntity()), nullptr);
  // With the constructor desktop shown again, the mode switch is locked once more.
  EXPECT_TRUE(Session()->DesignDesktop());
  EXPECT_FALSE(Plugin()->ModeAction()->Enabled());

  list->Close();
  Application->ProcessMessages();
  EXPECT_EQ(Plugin()->DesktopList(), nullptr);
  EXPECT_TRUE(Plugin()->DesktopsAction()->Enabled());
}

TEST_F(ScenarioControlTest, ANewDesktopIsSelectedUncheckedAndTheDeletedShownOneStaysShown) {
  TOMDesktopListDialog* list = OpenList();
  ASSERT_NE(list, nullptr);
  TChoices choices;
  list->DesktopChosen()->Connect(SignalMethod<&TChoices::Chosen>(&choices));
  std::string asked;
  bool answer = false;
  // The stub fills in the name even when it returns false, so the result alone decides whether a
  // desktop is made.
  list->AskName = [&](const std::string& caption, std::string& name) {
    asked = caption;
    name = "Новый";
    return answer;
  };
  list->CreateDesktop(ftDesktop);
  EXPECT_EQ(asked, "Создание нового рабочего стола");
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Конструкторские", "  Рабочий стол конструктора *"}))
      << "cancelled: nothing made";
  answer = true;
  list->CreateDesktop(ftDesktop);
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Конструкторские", "  Рабочий стол конструктора *",
                                                  "Пользовательские", "  Новый"}));
  // The address belongs to the list's item, so it is cloned below before that item is deleted.
  const TOMFormAddr* made = TOMDesktopListDialog::ItemAddr(list->Tree()->GetSelected());
  ASSERT_NE(made, nullptr) << "the new desktop selected";
  TOMForm* form = ModelForm(*made);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Decl()->Name, "Новый");
  EXPECT_EQ(form->Decl()->FormType, ftDesktop);
  EXPECT_EQ(form->Decl()->FormKind, fkObject);
  EXPECT_EQ(choices.Count, 0) << "creating switches nothing";
  EXPECT_NE(dynamic_cast<TConstructDesktop*>(ShownEntity()), nullptr);
  // The answer is still true, so this really makes a constructor desktop, also called "Новый". It
  // is the one that appears in the rows after the deletion.
  list->CreateDesktop(ftConstructDesktop);
  EXPECT_EQ(asked, "Создание нового конструкторского стола");

  // The new one shown, then deleted while shown.
  std::unique_ptr<TOMFormAddr> shown = made->Clone();
  // The single choice counted in this test, which the later check of Count against 1 relies on.
  list->FindDesktopItem(*shown)->SetChecked(true);
  TCustomFormEntity* entity = ShownEntity();
  ASSERT_NE(dynamic_cast<TDesignDesktop*>(entity), nullptr);
  list->Tree()->SetSelected(list->FindDesktopItem(*shown));
  list->DeleteAction()->Execute();
  EXPECT_EQ(list->FindDesktopItem(*shown), nullptr);
  // Either outcome counts as deleted: the model no longer finds the form, or it still holds it
  // marked as deleted.
  EXPECT_TRUE(ModelForm(*shown) == nullptr || ModelForm(*shown)->IsDeleted());
  EXPECT_EQ(ShownEntity(), entity) << "still shown until another is chosen";
  // No row carries the mark, because the desktop on screen has no item any more.
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Конструкторские", "  Рабочий стол конструктора",
                                                  "  Новый", "Пользовательские"}))
      << "the emptied group stays";
  // A selected group deletes nothing; Ok without a selection is refused, with one keeps it.
  list->Tree()->SetSelected(list->Tree()->Items()->GetItem(0));
  list->DeleteDesktop();
  // Two groups and two constructor desktops. The selected group has no address, so there was
  // nothing to delete.
  EXPECT_EQ(Rows(list).size(), 4u);
  list->Tree()->ClearSelection();
  try {
    list->Apply();
    ADD_FAILURE() << "no selection";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Необходимо указать рабочий стол");
  }
  EXPECT_FALSE(list->OkAction()->Enabled());
  EXPECT_FALSE(list->DeleteAction()->Enabled());
  // The item after the first group is its first child, the constructor desktop.
  list->Tree()->SetSelected(list->Tree()->Items()->GetItem(0)->GetNext());
  // Ok accepts the selection but leaves the switching to others: the count stays at 1 and the
  // constructor desktop does not appear.
  EXPECT_TRUE(list->Apply());
  EXPECT_EQ(choices.Count, 1) << "Ok emits nothing";
  EXPECT_EQ(dynamic_cast<TConstructDesktop*>(ShownEntity()), nullptr);
}

TEST_F(ScenarioControlTest, TheModeFollowsF5UnlessAModificationIsOpenOrTheConstructorDesktopShows) {
  TQXAction* mode = Plugin()->ModeAction();
  EXPECT_FALSE(mode->Enabled()) << "the constructor desktop holds design mode";
  EXPECT_EQ(mode->Caption(), "Режим редакции");
  // Called directly, past the disabled action, and it still changes nothing. RunMode and
  // DesignMode are both false here, so one cannot be derived as the opposite of the other.
  Plugin()->ToggleMode();
  EXPECT_FALSE(Session()->RunMode());
  EXPECT_FALSE(Session()->DesignMode());

  std::unique_ptr<TOMFormAddr> store = NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Склад", ftDesktop, fkObject);
  Session()->SetStartObject(store->Clone());
  Application->ProcessMessages();
  struct TStep {
    const char* caption;
    const char* image;
    bool run;
  };
  // The caption names the present mode, not the one a click leads to. Each step checks the state
  // and then toggles, so three steps go from run to design, to run and back to design, and the
  // part below starts with RunMode false.
  for (const TStep& step : {TStep{"Режим исполнения", "execution", true}, TStep{"Режим редакции", "construct", false},
                            TStep{"Режим исполнения", "execution", true}}) {
    SCOPED_TRACE(step.caption);
    EXPECT_EQ(Session()->RunMode(), step.run);
    EXPECT_TRUE(mode->Enabled());
    EXPECT_EQ(mode->Caption(), step.caption);
    EXPECT_EQ(mode->Hint(), step.caption);
    EXPECT_EQ(mode->ImageName(), step.image);
    mode->Execute();
    Application->ProcessMessages();
  }

  std::unique_ptr<TClDataSource> source(Session()->NewDataSource());
  // A data source in modification is enough to block the switch. The action stays executable, but
  // it shows a notification and keeps the mode.
  source->ModifyMode = 2;
  const bool run = Session()->RunMode();
  mode->Execute();
  EXPECT_EQ(Session()->RunMode(), run) << "the mode kept";
  ASSERT_NE(NotificationWindow(), nullptr);
  EXPECT_EQ(NotificationWindow()->TitlePanel()->Text()->Text(), "Переключение режима исполнения невозможно");
  EXPECT_EQ(NotificationWindow()->MessagePanel()->Text()->Text(), "Завершите модификацию данных");
  // With the modification ended the same action works again, so the refusal left nothing locked.
  source->ModifyMode = 0;
  mode->Execute();
  EXPECT_NE(Session()->RunMode(), run);
}

TEST_F(ScenarioControlTest, AUserSessionHasNeitherCommand) {
  EXPECT_TRUE(Plugin()->DesktopsAction()->Enabled());
  // Between sessions the commands must not keep the old state: the list is disabled, and the mode
  // action falls back to a neutral caption.
  app_->EndSession();
  Application->ProcessMessages();
  EXPECT_FALSE(Plugin()->DesktopsAction()->Enabled());
  EXPECT_EQ(Plugin()->ModeAction()->Caption(), "Изменение режима исполнения");
  EXPECT_EQ(Plugin()->ModeAction()->ImageName(), "construct");
  StartUser();
  ASSERT_NE(Session(), nullptr);
  EXPECT_FALSE(Plugin()->DesktopsAction()->Enabled());
  EXPECT_FALSE(Plugin()->ModeAction()->Enabled());
  // Calling the method directly skips the disabled action and shows that the method itself also
  // refuses to open a list in a user session.
  Plugin()->ShowDesktopList();
  EXPECT_EQ(Plugin()->DesktopList(), nullptr);
}

}  // namespace
}  // namespace qx
