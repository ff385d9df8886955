// Decorations on an object form of a local designer session: where a label goes beside an entity
// and how it follows it, which texts a default replaces, what a new and a loaded decoration look
// like, editing in design mode only, the designer's panel action and the fields' caption labels.
#include <gtest/gtest.h>

#include <string>

#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "forms/design/decorations.h"
#include "forms/design/design_forms.h"
#include "forms/fields/data_field.h"
#include "forms/tests/form_session.h"
#include "platform/ui/graphics.h"

namespace qx::test {
namespace {

// The fixture starts a designer session in design mode and leaves one loaded, empty object form in
// form_. Tests put entities on that form, so the child counts they check start from zero.
class DecorationsTest : public FormSessionFixture {
protected:
  // DecorationsInitialize here is matched by DecorationsFinalize in TearDown; a new plug-in with a
  // finalizer of its own needs the same pairing.
  void RegisterPlugins() override {
    DesignFormsInitialize();
    DecorationsInitialize();
    RegisterPluginClass<TConstructDesktopStandIn>();
  }
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    // Design mode is set before the form is loaded, so the form comes up already in that mode.
    Session()->SetDesignMode(true);
    std::unique_ptr<TOMFormAddr> addr = NewForm("Карточка");
    form_ = Load<TDesignForm>(*addr);
    // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use form_
    // without checking it again.
    ASSERT_NE(form_, nullptr);
    form_->Window()->SetBounds(20, 20, 600, 400);
  }
  // The decorations are finalized first, before the base fixture takes down what it set up.
  void TearDown() override {
    DecorationsFinalize();
    FormSessionFixture::TearDown();
  }
  // A field standing at the bounds.
  TCoreTestField* FieldAt(const TRect& r) {
    // Each call adds one more field named "f" to form_. Tests that loop over cases therefore
    // collect several fields with the same name and must keep the returned pointer instead of
    // looking the field up.
    TCoreTestField* field = AddField(form_, "f");
    field->Control()->SetBoundsRect(r);
    field->ShowVisual();
    return field;
  }
  template <class T>
  T* Place() {
    // CreateEntity works from a run-time class and returns the base type, so the cast is right as
    // long as T is the class passed in. The parent must be set before Activate, because activation
    // makes the visual and a visual such as TLabelledField's asks for its parent container.
    auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), form_));
    entity->SetParent(form_);
    entity->Activate();
    entity->ShowVisual();
    return entity;
  }
  static TRect Bounds(TCustomScenarioEntity* entity) { return entity->Control()->GetBoundsRect(); }
  // The form saved as an entity tree and loaded again as a new form (nil when the load failed).
  TCustomScenarioEntity* SavedAndLoaded() {
    TObjMaker record = TObjMaker::CreateNew();
    Session()->SaveEntityTree(record, form_, 0);
    bool failed = false;
    TCustomScenarioEntity* copy = Session()->LoadEntityTree(record, nullptr, failed, 0, Session(), nullptr);
    // This is EXPECT and not ASSERT because gtest's fatal assertions can be used only in functions
    // returning void. A caller has to check the result for nil and free the copy with FreeEntity.
    EXPECT_FALSE(failed);
    return copy;
  }

  TDesignForm* form_ = nullptr;
};

TEST_F(DecorationsTest, ALabelStandsBesideItsEntityOnEachSide) {
  const TRect field{100, 100, 181, 131};  // 81 by 31: the halves truncate
  // The fitted size of the text, from a label that keeps its place.
  TDecorLabel* probe = CreateLabelFor(FieldAt(field), "Наименование", 7);
  // The size is measured and not written as a constant, so the expected rectangles below hold
  // whatever font the text is fitted with.
  const TRect fitted = Bounds(probe);
  const int32_t w = fitted.Right - fitted.Left, h = fitted.Bottom - fitted.Top;
  ASSERT_GT(w, 0);
  ASSERT_NE(h, 20) << "the height above must be the side's own";
  // Left and right labels keep a gap of 5: the left one ends at 100 - 5 = 95, the right one starts
  // at 181 + 5 = 186, and both are centred vertically. The labels above and below touch the field.
  // Above is aligned left and 20 high, from 80 to 100. Below is centred: with w = 60 it starts at
  // 100 + 21 / 2 = 110, and with w = 90 at 100 - 9 / 2 = 96, as the division truncates toward
  // zero.
  struct Case {
    int32_t side;
    TRect expected;
  } cases[] = {
      {kLabelLeft, {100 - 5 - w, 100 + (31 - h) / 2, 95, 100 + (31 - h) / 2 + h}},
      {kLabelAbove, {100, 80, 100 + w, 100}},
      {kLabelRight, {186, 100 + (31 - h) / 2, 186 + w, 100 + (31 - h) / 2 + h}},
      {kLabelBelow, {100 + (81 - w) / 2, 131, 100 + (81 - w) / 2 + w, 131 + h}},
  };
  // The fields and labels of earlier rounds stay on the form at the same place, so a label's
  // bounds must depend on its own entity and not on what else stands there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    TCoreTestField* entity = FieldAt(field);
    TDecorLabel* label = CreateLabelFor(entity, "Наименование", c.side);
    EXPECT_EQ(Bounds(label), c.expected);
    EXPECT_EQ(label->Parent(), form_);
    // The label shares the owner of the entity instead of being owned by it.
    EXPECT_EQ(label->Owner(), entity->Owner());
    EXPECT_TRUE(label->Panel()->Visible());
    EXPECT_EQ(label->Panel()->Text()->Text(), "Наименование");
  }
}

// A label keeps its distance to one edge of the entity. Widening the field from 180 to 200 moves a
// right label by 20 and a left one not at all; growing it from 130 to 160 moves a label below by
// 30 and leaves one above where it was.
TEST_F(DecorationsTest, ALabelFollowsItsEntityByTheEdgeItStandsAt) {
  struct Case {
    const char* what;
    int32_t side;
    TRect moved_to;  // the entity's new bounds, from (100, 100, 180, 130)
    int32_t dx, dy;  // the label's move
  } cases[] = {
      {"left label, entity moved", kLabelLeft, {110, 107, 190, 137}, 10, 7},
      {"left label, entity widened", kLabelLeft, {100, 100, 200, 130}, 0, 0},
      {"right label, entity widened", kLabelRight, {100, 100, 200, 130}, 20, 0},
      {"label above, entity made taller", kLabelAbove, {100, 100, 180, 160}, 0, 0},
      {"label below, entity made taller", kLabelBelow, {100, 100, 180, 160}, 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCoreTestField* entity = FieldAt({100, 100, 180, 130});
    TDecorLabel* label = CreateLabelFor(entity, "Цена", c.side);
    const TRect before = Bounds(label);
    // Only the entity's control is moved and nothing is called on the label, so the label has to
    // react to the change of bounds by itself.
    entity->Control()->SetBoundsRect(c.moved_to);
    EXPECT_EQ(Bounds(label), (TRect{before.Left + c.dx, before.Top + c.dy, before.Right + c.dx, before.Bottom + c.dy}));
  }
}

TEST_F(DecorationsTest, AStoredFormBringsItsLabelsBackFollowingTheirEntities) {
  TCoreTestField* entity = FieldAt({100, 100, 180, 130});
  // SetText makes this a text that was set and not a default one. Default texts are not stored, as
  // the last test of this file expects, so the copy would otherwise have no caption of its own to
  // compare.
  CreateLabelFor(entity, "Цена", kLabelLeft)->SetText("Цена");
  TCustomScenarioEntity* copy = SavedAndLoaded();
  ASSERT_NE(copy, nullptr);
  // The children come back in the order they were made, the field first and the label second; the
  // two casts below rely on it.
  ASSERT_EQ(copy->GetChildCount(), 2);
  auto* field = dynamic_cast<TCoreTestField*>(copy->GetChild(0));
  auto* label = dynamic_cast<TDecorLabel*>(copy->GetChild(1));
  ASSERT_NE(field, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Panel()->Text()->Text(), "Цена");
  const TRect before = Bounds(label);
  field->Control()->SetBoundsRect({130, 110, 210, 140});
  // The field moved by 130 - 100 = 30 and 110 - 100 = 10 at an unchanged size, so the label must
  // shift by the same amounts. This shows that the link was restored and not just the position.
  EXPECT_EQ(Bounds(label), (TRect{before.Left + 30, before.Top + 10, before.Right + 30, before.Bottom + 10}));
  TCustomScenarioEntity::FreeEntity(copy);
}

TEST_F(DecorationsTest, ADefaultTextReplacesOnlyATextNobodyChanged) {
  struct Case {
    const char* what;
    int how;  // 0 nothing, 1 SetText, 2 edited in place
    const char* text_after;
  } cases[] = {
      {"untouched", 0, "Новый"},
      {"set by SetText", 1, "Свой"},
      {"edited by the user", 2, "Свой"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round takes a new label, because a text once marked as changed would keep later
    // defaults out.
    TDecorLabel* label = Place<TDecorLabel>();
    label->SetDefaultText("Старый");
    if (c.how == 1) label->SetText("Свой");
    if (c.how == 2) {
      // An edit by the user is imitated in two steps. The text goes straight into the panel's
      // container, past the label's own SetText, so it is EditDone that has to tell the label of
      // the change.
      label->Panel()->Text()->SetText("Свой");
      uint8_t flags = 2;  // the editor kept a changed text
      label->Panel()->EditDone(flags);
    }
    // The second default is the actual check: "Старый" gives way to "Новый" in the untouched
    // label, while "Свой" stays in both others.
    label->SetDefaultText("Новый");
    EXPECT_EQ(label->Panel()->Text()->Text(), c.text_after);
  }
}

TEST_F(DecorationsTest, NewDecorationsGetTheirLookLoadedOnesKeepTheirs) {
  TDecorLabel* label = Place<TDecorLabel>();
  TDecorPanel* panel = Place<TDecorPanel>();
  TDecorImage* image = Place<TDecorImage>();
  // A label placed by hand starts at a fixed 100 by 20, unlike one from CreateLabelFor, which gets
  // its size from the text or the side.
  EXPECT_EQ(Bounds(label).Right - Bounds(label).Left, 100);
  EXPECT_EQ(Bounds(label).Bottom - Bounds(label).Top, 20);
  EXPECT_EQ(label->Panel()->FrameWidth(), 0);
  EXPECT_EQ(panel->Panel()->Frame(), fsSunken);
  EXPECT_TRUE(panel->Panel()->GetOption(poDesignGrid));
  EXPECT_EQ(panel->GetContainerKind(), form_->GetContainerKind()) << "a panel holds what its form holds";
  EXPECT_EQ(label->GetContainerKind(), 0);
  EXPECT_EQ(image->GetContainerKind(), 0);
  // Stored and read back: the stored size and frame stay.
  label->Control()->SetBoundsRect({10, 10, 70, 40});
  // Every stored value differs from the look of a new decoration: 60 by 30 instead of 100 by 20,
  // frame width 2 instead of 0, raised instead of sunken. A load that applied the new look over
  // the stored one would fail the comparison below.
  label->Panel()->SetFrameWidth(2);
  label->SetText("Итого");
  panel->Panel()->SetFrame(fsRaised);
  // The casts give both elements one type; without them the braced list has no common type for the
  // loop to deduce.
  for (TDecorEntity* d : {static_cast<TDecorEntity*>(label), static_cast<TDecorEntity*>(panel)}) {
    SCOPED_TRACE(d->ClassName());
    // The bounds are taken before saving and compared with the copy's, so the original can't hide
    // a change made while it is being saved.
    const TRect bounds = Bounds(d);
    TObjMaker record = TObjMaker::CreateNew();
    Session()->SaveEntityTree(record, d, 0);
    bool failed = false;
    auto* loaded = dynamic_cast<TDecorEntity*>(Session()->LoadEntityTree(record, nullptr, failed, 0, form_, form_));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(failed);
    EXPECT_EQ(Bounds(loaded), bounds);
    EXPECT_EQ(loaded->Panel()->Frame(), d->Panel()->Frame());
    EXPECT_EQ(loaded->Panel()->FrameWidth(), d->Panel()->FrameWidth());
    EXPECT_EQ(loaded->Panel()->Text()->Text(), d->Panel()->Text()->Text());
  }
}

TEST_F(DecorationsTest, TheTextIsEditedInPlaceInDesignModeOnly) {
  struct Case {
    const char* what;
    bool design;
    bool by_enter;  // else a double click
    bool edits;
  } cases[] = {{"run mode, double click", false, false, false},
               {"run mode, Enter", false, true, false},
               {"design mode, double click", true, false, true},
               {"design mode, Enter", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mode is set before the label is made, and the label is expected to be focusable only in
    // design mode.
    Session()->SetDesignMode(c.design);
    TDecorLabel* label = Place<TDecorLabel>();
    label->Control()->SetBoundsRect({10, 10, 110, 30});
    label->SetText("Метка");
    Application->ProcessMessages();
    TQXImagePanel* panel = label->Panel();
    EXPECT_EQ(panel->GetOption(poFocusable), c.design);
    if (c.by_enter) {
      // The handler takes the key by reference and sets it to 0 when it has used it, so it needs a
      // variable. In run mode the key must come back unchanged, so that others can still handle
      // Enter.
      uint16_t key = VK_RETURN;
      // The handlers are called directly and not through window messages, so the outcome doesn't
      // depend on which window has the focus.
      panel->Properties()->OnKeyDown(panel, key, {});
      EXPECT_EQ(key == 0, c.edits) << "the key is used only when it starts the editor";
    } else {
      TClickInfo info;
      info.Panel = panel;
      panel->Properties()->OnDblClick(panel, info);
    }
    EXPECT_EQ(panel->IsEditing(), c.edits);
    // In the design rounds the label is freed with its editor still open. Processing the messages
    // afterwards delivers whatever is still queued before the next round makes its label.
    TCustomScenarioEntity::FreeEntity(label);
    Application->ProcessMessages();
  }
}

TEST_F(DecorationsTest, ThePanelActionPutsAPanelWhereTheDesignerClicked) {
  TDecorEntityPlugin* plugin = TDecorEntityPlugin::Current();
  ASSERT_NE(plugin, nullptr);
  TDesignAction* action = plugin->CreatePanelAction();
  EXPECT_EQ(action->Name(), "CreatePanelAction");
  EXPECT_EQ(action->Caption(), "Создать панель 1");
  EXPECT_EQ(action->Hint(), "Создать панель");
  EXPECT_EQ(action->EntityKinds, 1u << 2);
  EXPECT_EQ(Session()->Actions()->FindByName("CreatePanelAction"), action);
  Session()->Selection()->SetCurrent(form_);
  // The click is off the grid on both axes: 52 goes down to 50 and 33 goes up to 35, the nearest
  // multiples of 5. Plain truncation would give 30 for the top and fail.
  Session()->Selection()->ClickPosition1 = {52, 33};
  action->SetVisible(true);  // as the mapper of the standard actions offers it
  action->Execute();
  ASSERT_EQ(form_->GetChildCount(), 1);
  auto* panel = dynamic_cast<TDecorPanel*>(form_->GetChild(0));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Bounds(panel).Left, 50) << "snapped to the grid";
  EXPECT_EQ(Bounds(panel).Top, 35);
  EXPECT_TRUE(panel->Panel()->Visible());
  // Into the new panel goes the next one.
  Session()->Selection()->SetCurrent(panel);
  // The decoration goes into the current selection, here the new panel. The two checks below look
  // at both trees, the entity's parent and the control's parent, which have to agree.
  TDecorEntity* inner = plugin->CreateDecoration(TDecorLabel::StaticClass());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Parent(), panel);
  EXPECT_EQ(inner->Panel()->Parent(), panel->Panel());
}

// A field of the tests that asks for its caption label when its visual is made.
class TLabelledField : public TEditableDataFieldCustom {
  QX_CLASS(TLabelledField, TEditableDataFieldCustom)

public:
  explicit TLabelledField(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  // Position and Bounds are static because instances are made from the class alone, by
  // CreateEntity or by the loader. Set them before an instance is created; they keep their values
  // for later instances.
  static inline int32_t Position = 1;
  static inline TRect Bounds{200, 200, 320, 224};
  void CreateVisual() override {
    TEditableDataFieldCustom::CreateVisual();
    auto* panel = new TQXPanel(this);
    panel->SetParent(GetParentContainer());
    panel->SetBoundsRect(Bounds);
    // The visual has to be set before the label is asked for, since the label is placed beside the
    // entity's control.
    SetVisual(panel);
    CreateLinkedLabel(Position);
  }
  // Asks for its label while it loads, as a field that attaches its value source does.
  void LoadFromMaker(TObjMaker& maker) override {
    // While the field loads, its label may not exist yet, as it is stored after the field. The
    // request made here must neither fail nor create a second label.
    TEditableDataFieldCustom::LoadFromMaker(maker);
    UpdateLinkedLabel();
  }
};

TEST_F(DecorationsTest, AFieldGetsItsCaptionLabelWhichKeepsATextTheDesignerGaveIt) {
  struct Case {
    int32_t position;
    bool white_with_shadow;
  } cases[] = {{kLabelLeft, false}, {kLabelAbove, false}, {kLabelBelow, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    TLabelledField::Position = c.position;
    // The rounds are 70 apart so that the 24 high fields and their labels don't cover each other
    // in the screenshot; position 1, for example, gives 120 to 144.
    TLabelledField::Bounds = {200, 50 + 70 * c.position, 320, 74 + 70 * c.position};
    auto* field = static_cast<TLabelledField*>(TCustomScenarioEntity::CreateEntity(TLabelledField::StaticClass(), form_));
    field->SetParent(form_);
    // Activation alone makes the visual and with it the label, so the link is there without a call
    // to ShowVisual.
    field->Activate();
    ASSERT_EQ(field->Link().Count(), 1);
    auto* label = dynamic_cast<TDecorLabel*>(field->Link().GetItem(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Panel()->Text()->Text(), "Поле ввода/вывода");
    TQXTextContainer* text = label->Panel()->Text();
    // Transparent background, shadow and white text belong together: the label below has all
    // three, the others none of them.
    EXPECT_EQ(label->Panel()->Transparent(), c.white_with_shadow);
    EXPECT_EQ(text->TextStyle().Contains(tsShadow), c.white_with_shadow);
    EXPECT_EQ(text->Font()->Color() == clWhite, c.white_with_shadow);
    label->SetText("Своя подпись");
    // UpdateLinkedLabel would put the default caption back; it must leave a text set by the
    // designer alone.
    field->UpdateLinkedLabel();
    EXPECT_EQ(text->Text(), "Своя подпись");
  }
  Application->ProcessMessages();
  SaveWindowScreenshot(form_->Window(), TestOutputDir() + "/decor_field_labels.png");
}

TEST_F(DecorationsTest, AStoredFieldFindsItsCaptionLabelAgainAndGivesItItsDefaultText) {
  // The loader needs the class registered to make the field from the record. Tests that only call
  // CreateEntity pass the class itself and do without this.
  EntityClasses()->RegisterClasses({TLabelledField::StaticClass()});
  TLabelledField::Position = kLabelAbove;
  TLabelledField::Bounds = {200, 100, 320, 124};
  auto* field = static_cast<TLabelledField*>(TCustomScenarioEntity::CreateEntity(TLabelledField::StaticClass(), form_));
  field->SetParent(form_);
  field->Activate();
  ASSERT_EQ(field->Link().Count(), 1);
  TCustomScenarioEntity* copy = SavedAndLoaded();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GetChildCount(), 2);
  // The field is loaded before its label and asks for it while loading: the label is found all the
  // same once the whole form is there.
  auto* loaded = dynamic_cast<TLabelledField*>(copy->GetChild(0));
  auto* label = dynamic_cast<TDecorLabel*>(copy->GetChild(1));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(label, nullptr);
  // Together with the two children above, a count of one shows that the request made during
  // loading found the stored label and did not add another.
  ASSERT_EQ(loaded->Link().Count(), 1);
  EXPECT_EQ(loaded->Link().GetItem(0), label);
  EXPECT_EQ(label->Panel()->Text()->Text(), "Поле ввода/вывода") << "the default text is not stored, it comes again";
  const TRect before = Bounds(label);
  // The new bounds keep the size of 120 by 24 and shift the field by 30 and 40, so whichever edge
  // the label follows, it must move by just that.
  loaded->Control()->SetBoundsRect({230, 140, 350, 164});
  EXPECT_EQ(Bounds(label), (TRect{before.Left + 30, before.Top + 40, before.Right + 30, before.Bottom + 40}));
  TCustomScenarioEntity::FreeEntity(copy);
}

}  // namespace
}  // namespace qx::test
