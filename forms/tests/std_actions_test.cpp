// The standard commands on the selection of a local designer session: deleting with the question
// and only while the selection has the focus, the order of siblings, the text and label commands,
// the visuals the visual editor gets, and which commands the mapper offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/tabs.h"
#include "forms/design/decorations.h"
#include "forms/design/design_forms.h"
#include "forms/design/std_actions.h"
#include "forms/design/visual_editor.h"
#include "forms/tests/form_session.h"

namespace qx::test {
namespace {

// An entity whose visual is a bare panel: neither an image panel nor a scroll panel.
class TBarePanelEntity : public TScenarioEntity {
  QX_CLASS(TBarePanelEntity, TScenarioEntity)

public:
  explicit TBarePanelEntity(TComponent* owner) : TScenarioEntity(owner) {}
  // The base version runs first. The panel then gets its parent before SetVisual, so it already
  // sits in the entity's container when it becomes the visual.
  void CreateVisual() override {
    TScenarioEntity::CreateVisual();
    auto* panel = new TQXCustomPanel(this);
    panel->SetParent(GetParentContainer());
    SetVisual(panel);
  }
};

// Gives a test a designer session in design mode with one loaded form and the plugin under test.
// The usual path is Place, Select, Focus where the command depends on focus, then the command
// itself through the plugin's actions.
class StdActionsTest : public FormSessionFixture {
protected:
  // These must be registered before SetUp loads a form and asks for the plugin. TearDown finalizes
  // the visual editor and then the decorations, the reverse of the order here.
  void RegisterPlugins() override {
    DesignFormsInitialize();
    DecorationsInitialize();
    VisualEditorInitialize();
    StdActionsInitialize();
    RegisterPluginClass<TConstructDesktopStandIn>();
  }
  // The order matters: the session must run before design mode is set and before the form is
  // created and loaded. A failed ASSERT here makes gtest skip the test body, so the tests use
  // form_ and plugin_ without checking them again.
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    Session()->SetDesignMode(true);
    std::unique_ptr<TOMFormAddr> addr = NewForm("Карточка");
    form_ = Load<TDesignForm>(*addr);
    ASSERT_NE(form_, nullptr);
    form_->Window()->SetBounds(20, 20, 600, 400);
    plugin_ = TStdScenarioActionsPlugin::Current();
    ASSERT_NE(plugin_, nullptr);
    // The main form owns this control, so TearDown does not delete it.
    later_ = new TLater(app_->MainForm());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(app_->MainForm());
  }
  // The plugins are finalized first, while the session that the base class tears down still
  // exists.
  void TearDown() override {
    VisualEditorFinalize();
    DecorationsFinalize();
    FormSessionFixture::TearDown();
  }
  // Creates an entity of class T under the parent and makes it visible. Activate comes before the
  // bounds are set, and ShowVisual comes last, so callers can use GetVisual() on the result
  // straight away. The default rectangle is left, top, right, bottom: 100 wide and 20 high at 10,
  // 10.
  template <class T>
  T* Place(TCustomScenarioEntity* parent, const TRect& bounds = {10, 10, 110, 30}) {
    auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
    entity->SetParent(parent);
    entity->Activate();
    entity->Control()->SetBoundsRect(bounds);
    entity->ShowVisual();
    return entity;
  }
  // The entities selected in that order (the first one added becomes current, as a click makes
  // it), and the actions updated as the designer's selection frames do.
  void Select(std::initializer_list<TScenarioEntity*> entities) {
    // Adds to what is already selected and clears nothing. A test that selects a second time must
    // first remove the old entity, or the old one stays current.
    for (TScenarioEntity* entity : entities) Session()->Selection()->Add(entity);
    Session()->UpdateContextActions();
    Application->ProcessMessages();
  }
  // The entity's visual must be a TQXCustomPanel, because the cast result is used directly.
  // Entities made by Place with a decoration or TBarePanelEntity meet this.
  static void Focus(TScenarioEntity* entity) {
    auto* panel = dynamic_cast<TQXCustomPanel*>(entity->GetVisual());
    panel->SetFocus();
    Application->ProcessMessages();
    // A failed ASSERT leaves this helper only and the calling test goes on. The three streamed
    // values tell which condition for taking the focus was missing.
    ASSERT_TRUE(panel->Focused()) << panel->CanFocus() << panel->HandleAllocated() << panel->Visible();
  }
  // The delete command, with the answer ready for a question that may come.
  void DeleteWith(int32_t answer) {
    // A new box record sets Shown back to zero, so a question from an earlier call is not counted
    // again.
    box_ = TBoxAnswer();
    box_.Result = answer;
    // Must be scheduled before Execute: a question holds Execute until it is answered, so an
    // answer placed after that call would come too late. When no question comes, Shown stays 0.
    later_->Run([this] { box_.Answer(); });
    plugin_->DeleteAction()->Execute();
    Application->ProcessMessages();
  }
  // The names of the session's actions shown now.
  std::string Shown() {
    // Tests change the selection or the desktop flag just before calling this, so the actions are
    // updated here before their visibility is read.
    Session()->UpdateContextActions();
    std::string names;
    // The result follows this fixed list, joined by single spaces, whatever order the session
    // keeps. Actions of other plugins do not appear in it.
    for (TDesignAction* action : {plugin_->VisualPropsAction(), plugin_->MoveToTopAction(), plugin_->MoveToBottomAction(),
                                  plugin_->DeleteAction(), plugin_->EditTextAction(), plugin_->CreateLabelAction()})
      if (action->Visible()) names += (names.empty() ? "" : " ") + action->Name();
    return names;
  }
  static TRect Bounds(TCustomScenarioEntity* entity) { return entity->Control()->GetBoundsRect(); }

  TDesignForm* form_ = nullptr;
  TStdScenarioActionsPlugin* plugin_ = nullptr;
  TLater* later_ = nullptr;
  TBoxAnswer box_;
};

// Picks the six names out of the session's whole list, so foreign actions may stand between them.
// A name registered twice would appear twice and fail the comparison.
TEST_F(StdActionsTest, TheSixActionsJoinTheSessionInTheirOrder) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < Session()->Actions()->Count(); ++i) {
    const std::string name = Session()->Actions()->GetAction(i)->Name();
    for (const char* own : {"VisualProps", "MoveToTop", "MoveToBottom", "DeleteAction", "EditTextAction",
                            "CreateLabelAction"})
      if (name == own) names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"VisualProps", "MoveToTop", "MoveToBottom", "DeleteAction",
                                             "EditTextAction", "CreateLabelAction"}));
  EXPECT_EQ(plugin_->DeleteAction()->ShortCut(), VK_DELETE);
  EXPECT_EQ(plugin_->DeleteAction()->Caption(), "Удалить");
  EXPECT_TRUE(plugin_->DeleteAction()->OfferedFor(4));
  EXPECT_FALSE(plugin_->CreateLabelAction()->OfferedFor(3));
}

// The selected entity counts too: with no children one component goes and nothing is asked, with
// one child two go and the question comes. The rows share one form, so each has to leave it empty
// for the next.
TEST_F(StdActionsTest, DeletingAsksFirstWhenMoreThanOneComponentGoes) {
  struct Case {
    const char* what;
    int children;     // labels inside the selected panel
    int32_t answer;   // to the question, when it comes
    bool asked;
    bool deleted;
  };
  const Case cases[] = {
      {"one entity, no children", 0, mrNo, false, true},
      {"one entity with one child, yes", 1, mrYes, true, true},
      {"one entity with one child, no", 1, mrNo, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* panel = Place<TDecorPanel>(form_, {10, 10, 200, 120});
    for (int i = 0; i < c.children; ++i) Place<TDecorLabel>(panel);
    Select({panel});
    Focus(panel);
    // Counts the form's direct children. The label lies inside the panel, so before is 1 in each
    // row, and a deletion brings it to 0 even when the label goes too.
    const int before = form_->GetChildCount();
    DeleteWith(c.answer);
    EXPECT_EQ(box_.Shown, c.asked ? 1 : 0);
    if (c.asked) {
      EXPECT_EQ(box_.Caption, "Удаление");
      EXPECT_EQ(box_.Text, kDeleteQuestion);
    }
    EXPECT_EQ(form_->GetChildCount(), c.deleted ? before - 1 : before);
    if (!c.deleted) {
      EXPECT_EQ(Session()->Selection()->Current(), panel) << "a refused question leaves the selection";
      // Clears the form for the next row. Freeing the entity must also take it out of the
      // selection, which the count check below relies on for the refused case.
      TCustomScenarioEntity::FreeEntity(panel);
    }
    EXPECT_EQ(Session()->Selection()->Count(), 0);
  }
}

// The focused label is not in the selection, so the command does nothing. A lone label would be
// deleted without a question anyway, so the child count is the telling check here and not Shown.
TEST_F(StdActionsTest, DelWithTheFocusElsewhereDeletesNothing) {
  auto* selected = Place<TDecorLabel>(form_, {10, 10, 110, 30});
  auto* other = Place<TDecorLabel>(form_, {10, 50, 110, 70});
  Select({selected});
  Focus(other);
  DeleteWith(mrYes);
  EXPECT_EQ(form_->GetChildCount(), 2);
  EXPECT_EQ(box_.Shown, 0);
  EXPECT_EQ(Session()->Selection()->Current(), selected);
}

// The inner label is selected itself and also belongs to the selected panel, so it must not be
// freed a second time. One question covers the whole selection. The current entity is outer, the
// first one added, yet focus on the panel is enough: it need not be on the current one.
TEST_F(StdActionsTest, ASelectedChildOfASelectedParentGoesOnce) {
  auto* panel = Place<TDecorPanel>(form_, {10, 10, 300, 200});
  auto* inner = Place<TDecorLabel>(panel);
  auto* outer = Place<TDecorLabel>(form_, {10, 250, 110, 270});
  // The parent is deleted before its child, which goes with it.
  Select({outer, inner, panel});
  Focus(panel);
  DeleteWith(mrYes);
  EXPECT_EQ(box_.Shown, 1);
  EXPECT_EQ(form_->GetChildCount(), 0);
  EXPECT_EQ(Session()->Selection()->Count(), 0);
}

// Top means the last child, which is painted last. Starting from first, second, third, moving
// first to the top gives second, third, first. Moving third to the bottom then gives third,
// second, first.
TEST_F(StdActionsTest, OrderCommandsMakeTheEntityTheLastOrTheFirstChild) {
  auto* first = Place<TDecorLabel>(form_, {10, 10, 110, 30});
  auto* second = Place<TDecorLabel>(form_, {20, 15, 120, 35});
  auto* third = Place<TDecorLabel>(form_, {30, 20, 130, 40});
  TWinControl* host = dynamic_cast<TQXCustomPanel*>(first->GetVisual())->Parent();
  // Position of the entity's visual among the host's controls, or -1 when it is not there. A
  // higher index is painted later. This is checked apart from GetChildIndex because the command
  // has to change both orders.
  auto z_order = [host](TScenarioEntity* entity) {
    for (int i = 0; i < host->ControlCount(); ++i)
      if (host->Controls(i) == entity->GetVisual()) return i;
    return -1;
  };
  Select({first});
  plugin_->MoveToTopAction()->Execute();
  EXPECT_EQ(first->GetChildIndex(), 2);
  EXPECT_EQ(z_order(first), host->ControlCount() - 1) << "painted over its siblings";
  EXPECT_EQ(second->GetChildIndex(), 0);
  Session()->Selection()->Remove(first);
  Select({third});
  plugin_->MoveToBottomAction()->Execute();
  EXPECT_EQ(third->GetChildIndex(), 0);
  EXPECT_LT(z_order(third), z_order(second));
  // An entity whose visual is no panel is refused.
  auto* bare = static_cast<TScenarioEntity*>(TCustomScenarioEntity::CreateEntity(TCoreTestField::StaticClass(), form_));
  // Unlike in Place, neither Activate nor ShowVisual is called for this entity.
  bare->SetParent(form_);
  Session()->Selection()->Remove(third);
  Select({bare});
  EXPECT_THROW(plugin_->MoveCurrent(true), EInvalidCast);
  EXPECT_THROW(plugin_->EditText(), EInvalidCast);
}

// The label's bottom edge touches the field's top and their left edges agree: for a field at 100,
// 100 the label spans 80 to 100 vertically. Its text is the field's caption.
TEST_F(StdActionsTest, ALabelGoesAboveTheEntityWithItsCaptionAndFollowsIt) {
  TCoreTestField* field = AddField(form_, "f");
  field->Control()->SetBoundsRect({100, 100, 200, 125});
  field->ShowVisual();
  Select({field});
  TDecorLabel* label = plugin_->CreateLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(Bounds(label).Bottom, 100);
  EXPECT_EQ(Bounds(label).Bottom - Bounds(label).Top, 20);
  EXPECT_EQ(Bounds(label).Left, 100);
  std::string caption;
  field->GetCaption(caption);
  EXPECT_EQ(label->Panel()->Text()->Text(), caption);
  // Moves the field by 50 and 30. The label must arrive at left 150 and bottom 130 without another
  // call to the plugin, checked after messages are processed.
  field->Control()->SetBoundsRect({150, 130, 250, 155});
  Application->ProcessMessages();
  EXPECT_EQ(Bounds(label).Left, 150);
  EXPECT_EQ(Bounds(label).Bottom, 130);
  EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/std_actions_label_above.png"));
}

// A panel that is no decoration is passed over silently, while an entity without a panel visual
// makes EditText throw, as the order test shows.
TEST_F(StdActionsTest, EditTextOpensTheCaptionEditorOfADecoration) {
  auto* label = Place<TDecorLabel>(form_);
  auto* bare = Place<TBarePanelEntity>(form_, {10, 40, 110, 60});
  Select({bare});
  plugin_->EditText();  // another panel: nothing
  Session()->Selection()->Remove(bare);
  Select({label});
  plugin_->EditTextAction()->Execute();
  EXPECT_TRUE(label->Panel()->IsEditing());
}

TEST_F(StdActionsTest, TheVisualEditorGetsEachSelectedVisualOnceTheCurrentFirst) {
  auto* a = Place<TDecorLabel>(form_, {10, 10, 110, 30});
  auto* b = Place<TDecorLabel>(form_, {10, 40, 110, 60});
  auto* c = Place<TDecorLabel>(form_, {10, 70, 110, 90});
  // The second b must not give a second entry. Making c current then puts it in front, and the
  // others keep the order they were added in: c, a, b.
  Select({a, b, c, b});
  Session()->Selection()->SetCurrent(c);
  const std::vector<TObject*> expected = {c->GetVisual(), a->GetVisual(), b->GetVisual()};
  EXPECT_EQ(SelectedVisuals(*Session()->Selection()), expected);
  // The editor runs over that list on the session's desktop, next to the current visual.
  std::vector<TObject*> edited;
  TObject* target = nullptr;
  TWinControl* parent = nullptr;
  int32_t tabs = 0;
  // Runs while Execute is held by the open editor, so it must be scheduled first. Capturing locals
  // by reference works because they outlive that call. If no editor is found, they keep their
  // initial values and the checks below fail.
  later_->Run([&] {
    TQXDesktopPanel* desktop = Session()->DesktopPanel();
    for (int i = 0; i < desktop->ControlCount(); ++i)
      if (auto* editor = dynamic_cast<TQXVisualEditor*>(desktop->Controls(i))) {
        edited = editor->EditedControls();
        tabs = editor->Tabs()->GetTabCount();
        target = editor->Target();
        parent = editor->Parent();
        Application->ProcessMessages();
        SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/std_actions_visual_editor.png");
        // Ends the editor's modal run so that Execute returns. The values are copied out before
        // this, while the editor is still there to ask.
        editor->SetModalResult(2);
      }
  });
  plugin_->VisualPropsAction()->Execute();
  EXPECT_EQ(edited, expected);
  EXPECT_EQ(target, c->GetVisual());
  EXPECT_EQ(parent, Session()->DesktopPanel());
  EXPECT_GT(tabs, 0);
}

// Goes from the entity that allows everything to the one that allows least: a decoration gets six
// commands, a plain field loses text editing, and a bare panel loses the order commands as well.
TEST_F(StdActionsTest, TheMapperOffersWhatTheCurrentEntityAllows) {
  auto* label = Place<TDecorLabel>(form_);
  TCoreTestField* field = AddField(form_, "f");
  field->ShowVisual();
  auto* bare = Place<TBarePanelEntity>(form_, {10, 40, 110, 60});
  EXPECT_EQ(Shown(), "") << "nothing selected";
  Select({label});
  EXPECT_EQ(Shown(), "VisualProps MoveToTop MoveToBottom DeleteAction EditTextAction CreateLabelAction");
  Session()->SetDesignDesktop(true);
  EXPECT_EQ(Shown(), "VisualProps DeleteAction EditTextAction CreateLabelAction")
      << "no order on the class constructor's desktop";
  // The flag is reset because the field case below expects the order commands to be back.
  Session()->SetDesignDesktop(false);
  Session()->Selection()->Remove(label);
  Select({field});
  EXPECT_EQ(Shown(), "VisualProps MoveToTop MoveToBottom DeleteAction CreateLabelAction") << "no decoration";
  Session()->Selection()->Remove(field);
  Select({bare});
  EXPECT_EQ(Shown(), "VisualProps DeleteAction CreateLabelAction") << "neither an image nor a scroll panel";
}

}  // namespace
}  // namespace qx::test
