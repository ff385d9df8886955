// Building controls in code: the current layout and its stack around nested construction, the
// labelled creators' wrappers for each caption placement, the creators' own settings, and the
// internal checks of the stack and of hosts and labels of the wrong class.
#include <gtest/gtest.h>

#include "controls/dialogs/layout_builder.h"
#include "controls/tests/form_fixture.h"
#include "foundation/cells/errors.h"

namespace qx {
namespace {

// A panel that keeps its stored size in both directions.
class TStoredSizePanel : public TQXCustomPanel {
  QX_CLASS(TStoredSizePanel, TQXCustomPanel)

public:
  explicit TStoredSizePanel(TComponent* owner) : TQXCustomPanel(owner) {
    SetHorzSizeMode(2);
    SetVertSizeMode(2);
  }
};

// A composite control whose constructor builds into layouts of its own.
class TCompositePanel : public TQXCustomPanel {
  // This class and the failing one below exercise creation that changes the builder's state from
  // inside a constructor, since both open a layout of their own before CreateInLayout has
  // returned.
  QX_CLASS(TCompositePanel, TQXCustomPanel)

public:
  explicit TCompositePanel(TComponent* owner) : TQXCustomPanel(owner) {
    // Opening a layout makes it current, so the edit created next lands in this panel and not in
    // the layout the panel itself is being placed into. The constructor does not put the old
    // layout back; the caller that constructs it has to.
    OpenLayout(this, lkColumn, 0, 0);
    inner = CreateEdit("Внутри", 0);
  }
  // The initialiser runs before the constructor body, so it does not overwrite the edit stored
  // there.
  TQXEdit* inner = nullptr;
};

// Throws from its constructor after making its own layout current, which leaves both the current
// layout and a half-built component for the creator to roll back.
class TFailingPanel : public TQXCustomPanel {
  QX_CLASS(TFailingPanel, TQXCustomPanel)

public:
  explicit TFailingPanel(TComponent* owner) : TQXCustomPanel(owner) {
    OpenLayout(this, lkRow, 0, 0);
    // Must come after OpenLayout; raised earlier, there would be no changed layout to restore and
    // the test would prove less.
    RaiseError("сбой конструктора");
  }
};

// Each test starts with a form and a column layout, base, that is already current, and with
// nothing pushed. Creators called without further setup therefore place their controls in base.
class LayoutBuilderTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({10, 10, 510, 410});
    // Passing -1 for margin and spacing asks for the defaults, which the first test below pins at
    // 10 and 10.
    base = OpenLayout(form, lkColumn, -1, -1);
  }
  void TearDown() override {
    // The current layout and the stack are reached through free functions, not fixture members, so
    // they are finalized here, ahead of the base fixture's own teardown.
    LayoutBuilderFinalize();
    DesktopFixture::TearDown();
  }
  TQXForm* form = nullptr;
  TQXLayout* base = nullptr;
};

TEST_F(LayoutBuilderTest, OpenLayoutMakesTheLayoutCurrentWithItsMarginAndSpacing) {
  EXPECT_EQ(base->Parent(), form->ClientPanel());
  EXPECT_EQ(base->Margin(), 10);
  EXPECT_EQ(base->Spacing(), 10);
  // The new layout nests in whichever layout is current, here base. Margin 0 and spacing 3 are
  // given explicitly, so neither default applies.
  TQXLayout* row = OpenSubLayout(lkRow, 0, 3);
  EXPECT_EQ(CurrentLayout(), row);
  EXPECT_EQ(row->Parent(), base);
  EXPECT_EQ(row->Kind(), lkRow);
  EXPECT_EQ(row->Margin(), 0);
  EXPECT_EQ(row->Spacing(), 3);
  EXPECT_FALSE(row->IsLocked());

  // A gap is itself a layout, of kind lkNone, added to the row without becoming current; controls
  // created after it still go to the row. With stored width 300 and size mode 0 it weighs as much
  // in the row as a control with the creators' usual width of 300.
  TQXLayout* gap = CreateLayoutGap();
  EXPECT_EQ(CurrentLayout(), row);
  EXPECT_EQ(gap->Parent(), row);
  EXPECT_EQ(gap->Kind(), lkNone);
  EXPECT_EQ(gap->Margin(), 0);
  EXPECT_EQ(gap->Spacing(), 0);
  EXPECT_EQ(row->GetItem(row->IndexOf(gap)).Width, 300);
  EXPECT_EQ(gap->HorzSizeMode(), 0);
}

TEST_F(LayoutBuilderTest, PushAndPopRestoreLayoutsLastInFirstOut) {
  // The stack saves base, then row, while the two opened layouts replace the current one. The
  // first pop therefore brings back row and the second base, leaving the stack empty.
  PushLayout();
  TQXLayout* row = OpenSubLayout(lkRow, 0, -1);
  PushLayout();
  OpenSubLayout(lkColumn, 0, -1);
  ASSERT_EQ(LayoutStack().size(), 2u);
  PopLayout();
  EXPECT_EQ(CurrentLayout(), row);
  PopLayout();
  EXPECT_EQ(CurrentLayout(), base);
  EXPECT_TRUE(LayoutStack().empty());
}

TEST_F(LayoutBuilderTest, PoppingAnEmptyStackIsAnInternalCheckNamingTheRoutine) {
  try {
    PopLayout();
    // FAIL returns from the test body, so a missing exception ends the test here with this
    // message.
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_NE(e.Message().find("PopLayout"), std::string::npos) << e.Message();
    EXPECT_FALSE(e.Quiet);
  }
  // The failed pop must not have touched the current layout.
  EXPECT_EQ(CurrentLayout(), base);
}

TEST_F(LayoutBuilderTest, CreateInLayoutParentsToTheHostAndAddsToTheCurrentLayout) {
  TQXLayout* row = OpenSubLayout(lkRow, 0, -1);
  // The overload taking a class reference returns the base panel type, so the cast below checks
  // that the requested class was really built.
  TQXCustomPanel* panel = CreateInLayout(TQXButton::StaticClass());
  ASSERT_NE(dynamic_cast<TQXButton*>(panel), nullptr);
  // Layouts are not windows. The chain row, base, client panel is followed up to the panel, which
  // becomes owner and parent, while the control's place in the arrangement is in row.
  EXPECT_EQ(panel->Owner(), form->ClientPanel());
  EXPECT_EQ(panel->Parent(), form->ClientPanel());
  EXPECT_EQ(panel->Layout(), row);
  EXPECT_EQ(CurrentLayout(), row);
}

TEST_F(LayoutBuilderTest, ACompositeOrFailingConstructorLeavesTheCurrentLayout) {
  TQXLayout* row = OpenSubLayout(lkRow, 0, -1);
  auto* composite = CreateInLayout<TCompositePanel>();
  // The composite's constructor left its own column current, so this holds because CreateInLayout
  // restores the layout it started from.
  EXPECT_EQ(CurrentLayout(), row);
  EXPECT_EQ(composite->Layout(), row);
  EXPECT_EQ(composite->inner->Parent(), composite);
  // Restoring must also leave nothing behind on the stack, or a later pop by the caller would
  // return the wrong layout.
  EXPECT_TRUE(LayoutStack().empty());

  // Counted before the failure to show that the half-built panel does not stay among the client
  // panel's components.
  const int before = form->ClientPanel()->ComponentCount();
  EXPECT_THROW(CreateInLayout<TFailingPanel>(), EQXException);
  // The restore has to happen on the exception path too; otherwise later controls would go to a
  // layout belonging to a panel that no longer exists.
  EXPECT_EQ(CurrentLayout(), row);
  EXPECT_TRUE(LayoutStack().empty());
  EXPECT_EQ(form->ClientPanel()->ComponentCount(), before);
}

TEST_F(LayoutBuilderTest, AHostOrClassOfTheWrongKindIsAnInternalCheckNamingTheRoutine) {
  // A class that is no panel.
  try {
    // The class is a run-time argument here, so a class that is no panel can be refused no earlier
    // than at the call.
    CreateInLayout(TComponent::StaticClass());
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_NE(e.Message().find("CreateInLayout"), std::string::npos) << e.Message();
  }
  // A layout chain that ends in a window that is no panel.
  TCustomControl plain(nullptr);
  // Declared after the plain control, so it is destroyed before the control it was created in.
  std::unique_ptr<TQXLayout> foreign(TQXLayout::CreateIn(&plain, false, lkColumn));
  // The row is nested in the foreign layout, so the host lookup passes two layouts before it
  // reaches the window that is no panel.
  SetCurrentLayout(OpenLayout(foreign.get(), lkRow, 0, 0));
  try {
    CreateInLayout<TQXButton>();
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_NE(e.Message().find("CreateInLayout"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(LayoutStack().empty());
  // The foreign layout dies at the end of this scope, so the current layout is pointed back at
  // base first.
  SetCurrentLayout(base);
}

TEST_F(LayoutBuilderTest, AFirstItemThatIsNoLabelIsAnInternalCheckNamingTheRoutine) {
  // A fresh row makes the button the first item. GetControlLabel looks for the caption in the
  // first item of the control's layout, and here it finds a control of another class.
  OpenSubLayout(lkRow, 0, -1);
  CreateButton(1, "Кнопка", "", nullptr, "", 0);
  TQXEdit* edit = CreateEdit("", 0);
  try {
    GetControlLabel(edit);
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_NE(e.Message().find("GetControlLabel"), std::string::npos) << e.Message();
  }
  OpenSubLayout(lkRow, 0, -1);
  // The same check with a layout, not a control, in first place.
  CreateLayoutGap();
  TQXEdit* after_gap = CreateEdit("", 0);
  EXPECT_THROW(GetControlLabel(after_gap), EQXException);

  // A control that is in no layout has no label to look for, and that gives null instead of an
  // exception.
  auto* loose = new TQXEdit(form);
  EXPECT_EQ(GetControlLabel(loose), nullptr);
}

// What a labelled control gets around it, for each placement, with and without a caption.
TEST_F(LayoutBuilderTest, LabelledControlWrappersByPlacement) {
  // The expected surroundings of the control: nothing, a row or column holding label and control,
  // or a group box in its full or light form.
  enum TWrap { kNone, kRow, kColumn, kBox, kLightBox };
  struct TCase {
    const char* caption;
    uint8_t placement;
    TWrap wrap;
    bool hint;
  };
  // An empty caption yields no wrapper for any placement. With a caption, placements 0 to 3 choose
  // row, column, box and light box, and placement 4 adds no wrapper but puts the caption into the
  // hint.
  const TCase cases[] = {
      {"", 0, kNone, false},     {"", 1, kNone, false},    {"", 2, kNone, false},
      {"", 3, kNone, false},     {"", 4, kNone, false},    {"Имя", 0, kRow, false},
      {"Имя", 1, kColumn, false}, {"Имя", 2, kBox, false}, {"Имя", 3, kLightBox, false},
      {"Имя", 4, kNone, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + " placement " + std::to_string(c.placement));
    TQXEdit* edit = CreateEdit(c.caption, c.placement);
    // Whatever wrapper was opened for the caption, the creator must be back in base with an empty
    // stack, so that the next case starts from the same state.
    EXPECT_EQ(CurrentLayout(), base);
    EXPECT_TRUE(LayoutStack().empty());
    EXPECT_EQ(edit->GetItemWidth(), 300);
    EXPECT_EQ(edit->ShowHint(), c.hint);
    EXPECT_EQ(edit->Hint(), c.hint ? c.caption : "");
    TQXLayout* holder = edit->Layout();
    switch (c.wrap) {
      case kNone:
        EXPECT_EQ(holder, base);
        EXPECT_EQ(edit->Parent(), form->ClientPanel());
        break;
      case kRow:
      case kColumn: {
        ASSERT_EQ(holder->Parent(), base);
        EXPECT_EQ(holder->Kind(), c.wrap == kRow ? lkRow : lkColumn);
        EXPECT_EQ(holder->Margin(), 0);
        EXPECT_EQ(holder->Spacing(), c.wrap == kRow ? 10 : 4);
        // The label comes first and the control second; GetControlLabel depends on that order.
        ASSERT_EQ(holder->Count(), 2);
        EXPECT_EQ(holder->GetItem(1).Item, edit);
        TQXImagePanel* label = GetControlLabel(edit);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->Text()->Text(), c.caption);
        EXPECT_EQ(label->Text()->TextStyle().Bits(), c.wrap == kRow ? kLabelStyleRight : kLabelStyleLeft);
        EXPECT_EQ(label->GetItemWidth(), 100);
        EXPECT_EQ(label->FrameWidth(), 0);
        EXPECT_TRUE(label->GetOption(poFullRepaint));
        EXPECT_EQ(label->Image()->Style(), 9);
        // In a column the label takes its minimal height, leaving the rest of the height to the
        // control below it.
        if (c.wrap == kColumn) {
          EXPECT_EQ(label->VertSizeMode(), 1);
        }
        break;
      }
      case kBox:
      case kLightBox: {
        // Unlike a row or column, a box is a window of its own, so it becomes the edit's parent.
        // The box sits in base, and the edit sits in a column layout inside the box.
        auto* box = dynamic_cast<TQXGroupBox*>(edit->Parent());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Layout(), base);
        EXPECT_EQ(box->CaptionText()->Text(), c.caption);
        EXPECT_EQ(box->SkinKind(), c.wrap == kBox ? 10 : 11);
        EXPECT_EQ(holder->Parent(), box);
        EXPECT_EQ(holder->Kind(), lkColumn);
        EXPECT_EQ(holder->Margin(), c.wrap == kBox ? 5 : 0);
        break;
      }
    }
  }
}

// A control of stored size (mode 2) makes its wrapper minimal (mode 1) that way; other modes pass.
TEST_F(LayoutBuilderTest, WrappersTakeTheControlsSizeModesWithStoredAsMinimal) {
  // Placement 4 is left out because it makes no wrapper whose modes could be compared.
  for (uint8_t placement = 0; placement <= 3; ++placement) {
    SCOPED_TRACE(static_cast<int>(placement));
    auto* stored = CreateLabelledControl<TStoredSizePanel>("Подпись", placement);
    auto* plain = CreateLabelledControl<TQXEdit>("Подпись", placement);
    EXPECT_EQ(CurrentLayout(), base);
    // For placements 0 and 1 the wrapper is the control's layout itself; for 2 and 3 it is the
    // group box around it.
    if (placement <= 1) {
      EXPECT_EQ(stored->Layout()->HorzSizeMode(), 1);
      EXPECT_EQ(stored->Layout()->VertSizeMode(), 1);
      // Compared with the edit's own modes, not with fixed numbers, so the test follows whatever
      // modes the edit class starts with.
      EXPECT_EQ(plain->Layout()->HorzSizeMode(), plain->HorzSizeMode());
      EXPECT_EQ(plain->Layout()->VertSizeMode(), plain->VertSizeMode());
    } else {
      auto* box = dynamic_cast<TQXGroupBox*>(stored->Parent());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->HorzSizeMode(), 1);
      EXPECT_EQ(box->VertSizeMode(), 1);
    }
    // Turning 2 into 1 concerns the wrapper; the control inside keeps its stored size.
    EXPECT_EQ(stored->HorzSizeMode(), 2);
  }
}

// The cases show the flags as bits. 1 opens a column and 2 a row, with the column winning when
// both are set (3); 4 selects skin 11 and margin 0; 8 pushes the previous layout. So 9 = 8 + 1
// pushes and opens a column, while 12 = 8 + 4 pushes and opens nothing.
TEST_F(LayoutBuilderTest, GroupBoxFlags) {
  struct TCase {
    uint8_t flags;
    bool pushed;
    TLayoutKind opened;  // lkNone: nothing opened
    // Compared when a layout is opened; in the lkNone cases the value is not read.
    int32_t margin;
    uint8_t skin;
  };
  const TCase cases[] = {
      {0, false, lkNone, 0, 10},   {1, false, lkColumn, 5, 10}, {2, false, lkRow, 5, 10},
      {3, false, lkColumn, 5, 10}, {5, false, lkColumn, 0, 11}, {6, false, lkRow, 0, 11},
      {9, true, lkColumn, 5, 10},  {12, true, lkNone, 0, 11},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    // Cases that open a layout without pushing leave the box's layout current, so base is put back
    // before each box is made.
    SetCurrentLayout(base);
    TQXGroupBox* box = CreateGroupBox("Группа", c.flags);
    EXPECT_EQ(box->Layout(), base);
    EXPECT_EQ(box->SkinKind(), c.skin);
    EXPECT_EQ(box->CaptionText()->Text(), "Группа");
    if (c.opened == lkNone) {
      EXPECT_EQ(CurrentLayout(), base);
    } else {
      ASSERT_EQ(box->OwnLayout(), CurrentLayout());
      EXPECT_EQ(CurrentLayout()->Kind(), c.opened);
      EXPECT_EQ(CurrentLayout()->Margin(), c.margin);
      EXPECT_EQ(CurrentLayout()->Spacing(), 10);
    }
    ASSERT_EQ(LayoutStack().size(), c.pushed ? 1u : 0u);
    if (c.pushed) {
      // The push happens before the box's layout becomes current, so popping returns to the layout
      // the box was placed in.
      EXPECT_EQ(LayoutStack().back(), base);
      PopLayout();
      EXPECT_EQ(CurrentLayout(), base);
    }
  }
}

TEST_F(LayoutBuilderTest, ButtonKinds) {
  struct TCase {
    uint8_t kind;
    // A negative height means the case does not check it.
    TSize item;
    uint8_t horz, vert;
    int32_t min_width;
    bool flat;
  };
  // Kinds 0 and 4 keep what the labelled creator set: item width 300 and the button's modes.
  const TQXButton probe(nullptr);
  // Read from a fresh button, so the table follows the class's own modes instead of repeating
  // them.
  const uint8_t h0 = probe.HorzSizeMode(), v0 = probe.VertSizeMode();
  const TCase cases[] = {
      {0, {300, -1}, h0, v0, 0, false}, {1, {75, 23}, 1, 2, 75, false}, {2, {30, 30}, 2, 2, 0, true},
      {3, {25, 25}, 2, 2, 0, true},     {4, {300, -1}, h0, v0, 0, false}, {5, {25, 25}, 2, 2, 0, false},
  };
  int clicks = 0;
  TObject* sender = nullptr;
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TQXButton* button = CreateButton(
        c.kind, "Текст", "res>ok",
        [&](TObject* s) {
          ++clicks;
          sender = s;
        },
        "", 0);
    EXPECT_EQ(button->Layout(), base);
    EXPECT_EQ(button->GetItemWidth(), c.item.cx);
    if (c.item.cy >= 0) {
      EXPECT_EQ(button->GetItemHeight(), c.item.cy);
    }
    EXPECT_EQ(button->HorzSizeMode(), c.horz);
    EXPECT_EQ(button->VertSizeMode(), c.vert);
    EXPECT_EQ(button->Constraints()->MinWidth(), c.min_width);
    EXPECT_EQ(button->Flat(), c.flat);
    // The flat kinds, 2 and 3, also take their parent's colour, hence one expected value for both
    // properties.
    EXPECT_EQ(button->ParentColor(), c.flat);
    EXPECT_EQ(button->Text()->Text(), "Текст");
    EXPECT_EQ(button->Image()->ImageName(), "res>ok");
    EXPECT_EQ(button->Image()->Style(), 9);
    TClickInfo info;
    info.Panel = button;
    button->DoClick(info);
    // The buttons of earlier cases still exist, so a sender left over from one of them cannot
    // equal this button.
    EXPECT_EQ(sender, button);
  }
  EXPECT_EQ(clicks, 6);
}

TEST_F(LayoutBuilderTest, DataFieldButtonOnlyWithAnImageOrAHandler) {
  struct TCase {
    const char* image;
    bool handler;
    bool button;
  };
  // The field gets a button when there is an image to show or a handler to call; with neither it
  // gets none.
  const TCase cases[] = {{"", false, false}, {"res>ok", false, true}, {"", true, true}, {"res>ok", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.image) + (c.handler ? " handler" : ""));
    TObject* sender = nullptr;
    TNotifyEvent handler;
    if (c.handler) handler = [&](TObject* s) { sender = s; };
    TQXData* field = CreateDataField(c.image, "Поле", 0, handler);
    EXPECT_EQ(field->GetItemWidth(), 300);
    TQXButton* button = field->GetButton();
    // An assertion, not an expectation, because the lines below dereference the button.
    ASSERT_EQ(button != nullptr, c.button);
    if (!c.button) continue;
    EXPECT_EQ(button->Image()->ImageName(), c.image);
    TClickInfo info;
    info.Panel = button;
    // With an image but no handler the click must pass without effect, and the sender stays null.
    button->DoClick(info);
    EXPECT_EQ(sender, c.handler ? button : nullptr);
  }
}

TEST_F(LayoutBuilderTest, TheOtherCreators) {
  int changes = 0;
  TQXCheckBox* check = CreateCheckBox("Флажок", [&](TObject*) { ++changes; });
  EXPECT_EQ(check->Text()->Text(), "Флажок");
  EXPECT_EQ(check->VertSizeMode(), 1);
  EXPECT_EQ(check->Layout(), base);
  // Changing the state from code also calls the handler, which is what the counter relies on here
  // and for the radio button and combo box.
  check->SetChecked(true);
  TQXRadioButton* radio = CreateRadioButton("Вариант", [&](TObject*) { ++changes; });
  EXPECT_EQ(radio->Text()->Text(), "Вариант");
  radio->SetChecked(true);
  EXPECT_EQ(changes, 2);

  TQXComboBox* combo = CreateComboBox("Список", 1, [&](TObject*) { ++changes; });
  combo->AddItem("Один", "", 1);
  combo->SetItemIndex(0);
  // Adding the item and selecting it raise one change between them, taking the count from 2 to 3.
  EXPECT_EQ(changes, 3);
  EXPECT_NE(GetControlLabel(combo), nullptr);

  // The first argument picks a plain list: whole rows are selected, and lines, buttons and indent
  // are switched off. With false the tree keeps its lines.
  TQXTree* list = CreateTree(true, "", 0);
  EXPECT_TRUE(list->RowSelect());
  EXPECT_FALSE(list->ShowLines());
  EXPECT_FALSE(list->ShowButtons());
  EXPECT_EQ(list->Indent(), 0);
  TQXTree* tree = CreateTree(false, "", 0);
  EXPECT_TRUE(tree->ShowLines());

  TQXToolBar* bar = CreateToolBar(1, 2, 0);
  EXPECT_EQ(bar->Orientation(), 1);
  EXPECT_EQ(bar->ButtonSize, 25);
  EXPECT_EQ(bar->OwnLayout()->Margin(), 0);
  // For a toolbar a margin of -1 means 4, not the 10 that OpenLayout uses.
  EXPECT_EQ(CreateToolBar(0, 0, -1)->OwnLayout()->Margin(), 4);

  EXPECT_EQ(CreateSpacer(0)->Style(), 0);
  EXPECT_EQ(CreateSpacer(1)->Style(), 1);
  EXPECT_EQ(CreateSpinEdit("Число", 0)->GetItemWidth(), 300);

  // The first argument says whether the memo can be edited, so false sets the read-only option.
  // Placement 1 wraps it in a column, whose vertical mode 0 lets it stretch.
  TQXMemo* read_only = CreateMemo(false, "Заметки", 1);
  EXPECT_TRUE(read_only->GetOption(poReadOnly));
  EXPECT_EQ(read_only->Layout()->VertSizeMode(), 0);
  EXPECT_FALSE(CreateMemo(true, "", 0)->GetOption(poReadOnly));

  TQXProgressBar* progress = CreateProgressBar(1, "Ход", 2);
  EXPECT_EQ(progress->Orientation(), 1);
  EXPECT_NE(dynamic_cast<TQXGroupBox*>(progress->Parent()), nullptr);
  // The toolbar has its own layout and several controls were wrapped, yet after all these calls
  // base is still current and nothing is left pushed.
  EXPECT_EQ(CurrentLayout(), base);
  EXPECT_TRUE(LayoutStack().empty());
}

}  // namespace
}  // namespace qx
