// Data fields: the main button and side button lists, the room the buttons take from the text,
// which clicks and keys reach ButtonClick, and the focus look passed on to the buttons.
#include <gtest/gtest.h>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/data_field.h"

namespace qx {
namespace {

// Checks how a data field makes, lists, places and frees its buttons, and how clicks, Enter, focus
// and disabling pass between the field and them. The fixture makes a form for each test, and
// Field() puts a visible field on it. Buttons stand in two lists, side 0 on the left and side 1 on
// the right, and the main button is an entry of one of them. Messages are processed after focus
// and key input, so that their effects have arrived before the checks.
class DataFieldTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({20, 20, 420, 320});
    Application->ProcessMessages();
  }
  // The rectangle holds edges, not a size: {10, 10, 160, 35} gives a field 150 wide and 25 high.
  TQXData* Field(TRect r) {
    auto* f = new TQXData(host.get());
    f->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    f->SetParent(form->GetChildHost());
    f->TQXCustomPanel::SetVisible(true);
    return f;
  }
  TQXForm* form = nullptr;
};

TEST_F(DataFieldTest, ShowButtonMakesAndFreesOneMainButton) {
  TQXData* field = Field({10, 10, 160, 35});
  EXPECT_FALSE(field->EditOnFocus);
  EXPECT_EQ(field->GetButton(), nullptr);
  field->SetShowButton(true);
  TQXButton* button = field->GetButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(field->GetRightButton(0), button);
  EXPECT_EQ(field->RightButtonCount(), 1);
  EXPECT_EQ(field->LeftButtonCount(), 0);
  EXPECT_FALSE(button->GetOption(poFocusable));
  EXPECT_TRUE(button->GetOption(poNoExtent));
  // The one edge faces the text: the left one for a button on the right, and the right one when
  // the button moves to the left side.
  EXPECT_EQ(button->Sides(), TSkinBoxSides{fsLeft});
  EXPECT_EQ(button->Parent(), field);
  int freed = 0;
  // Owned by the button, so it is destroyed along with it. The count shows that the button is gone
  // without touching its dead pointer.
  struct TWatch : public TComponent {
    int* count;
    TWatch(TComponent* o, int* c) : TComponent(o), count(c) {}
    ~TWatch() override { ++*count; }
  };
  new TWatch(button, &freed);
  field->SetShowButton(false);
  EXPECT_EQ(freed, 1) << "the button is freed";
  EXPECT_EQ(field->GetButton(), nullptr);
  // An index past the end of the list gives null instead of failing.
  EXPECT_EQ(field->GetRightButton(5), nullptr);
  // The main button moves to the left side with ButtonSide 0.
  field->ButtonSide = 0;
  field->SetShowButton(true);
  EXPECT_EQ(field->GetLeftButton(0), field->GetButton());
  EXPECT_EQ(field->GetButton()->Sides(), TSkinBoxSides{fsRight});
}

TEST_F(DataFieldTest, OnlyAPlainLeftClickOrEnterOnAWritableFieldCallsButtonClick) {
  TQXData* field = Field({10, 10, 160, 35});
  field->SetShowButton(true);
  int calls = 0, own_clicks = 0;
  // Counts a call just when the field, not its button, is the sender.
  field->OnButtonClick = [&](TObject* sender) { calls += sender == field ? 1 : 0; };
  field->GetButton()->OnClick = [&](TObject*) { ++own_clicks; };
  Application->ProcessMessages();
  struct Case {
    TMouseButton button;
    TShiftState shift;
    int calls_after;
  } cases[] = {{mbRight, {}, 0}, {mbLeft, {ssCtrl}, 0}, {mbLeft, {ssShift}, 0}, {mbLeft, {}, 1}};
  // Advanced by a second after each click, so that two clicks in a row are not taken for a double
  // click.
  TUITestClock clock;
  for (const Case& c : cases) {
    calls = 0;
    SendMouse(field->GetButton(), maClick, {3, 3}, c.shift, c.button);
    clock.Advance(1000);
    EXPECT_EQ(calls, c.calls_after);
  }
  // Unlike calls, this counter is not reset between the cases, so it adds up all four clicks.
  EXPECT_EQ(own_clicks, 4) << "the button's own click runs for every click";
  calls = 0;
  // With the focus in the field, Enter reaches the field itself rather than its button.
  field->SetFocus();
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  EXPECT_EQ(calls, 1);
  field->SetOption(poReadOnly, true);
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  // The count is still 1 from the Enter before; a read-only field adds nothing to it.
  EXPECT_EQ(calls, 1) << "read-only";
}

TEST_F(DataFieldTest, ButtonsTakeOneSquareOfTheInnerHeightEachAndHiddenOnesNone) {
  TQXData* field = Field({10, 10, 160, 30});  // 20 px high
  Application->ProcessMessages();
  const TRect plain = field->GetInnerRect();
  const int32_t side = plain.Bottom - plain.Top;
  // With a side of 0 the checks on the room taken would hold even if the buttons took none.
  ASSERT_GT(side, 0);
  TQXButton* near = field->AddButton(1, 0);
  TQXButton* far = field->AddButton(1, 1);
  Application->ProcessMessages();
  EXPECT_EQ(field->GetInnerRect().Right, plain.Right - 2 * side);
  EXPECT_EQ(far->BoundsRect(), (TRect{plain.Right - side, plain.Top, plain.Right, plain.Bottom}));
  // The entry with the higher index stands at the outer edge, and entry 0 lies next to the text.
  EXPECT_EQ(near->BoundsRect(), (TRect{plain.Right - 2 * side, plain.Top, plain.Right - side, plain.Bottom}));
  // Hiding gives the room back but leaves the button in the list, where it still counts as entry
  // 1.
  far->TQXCustomPanel::SetVisible(false);
  EXPECT_EQ(field->GetInnerRect().Right, plain.Right - side);
  // Empty entries take no room either; the count trims and frees.
  field->SetRightButtonCount(4);
  // Two buttons are in the list, one of them hidden, so growing it to 4 adds entries 2 and 3 with
  // no button in them.
  EXPECT_EQ(field->RightButtonCount(), 4);
  EXPECT_EQ(field->GetRightButton(3), nullptr);
  EXPECT_EQ(field->GetInnerRect().Right, plain.Right - side);
  // Cuts off entries 1 to 3 and frees the hidden button, so far must not be used from here on.
  field->SetRightButtonCount(1);
  EXPECT_EQ(field->GetRightButton(1), nullptr);
  EXPECT_EQ(field->GetRightButton(0), near);
  TQXButton* left = field->AddButton(0, 0);
  Application->ProcessMessages();
  EXPECT_EQ(field->GetInnerRect().Left, plain.Left + side);
  EXPECT_EQ(left->Left(), plain.Left);
  field->SetRightButtonCount(0);
  EXPECT_EQ(field->RightButtonCount(), 0);
  EXPECT_EQ(field->GetInnerRect().Right, plain.Right);
}

TEST_F(DataFieldTest, TheButtonsShareTheFocusedAndDisabledLook) {
  TQXData* field = Field({10, 10, 160, 35});
  field->SetShowButton(true);
  TQXButton* button = field->GetButton();
  // Set before the field gets the focus, to show that the focused bit is added to the button's
  // state and does not replace what is there.
  button->SetSkinState(kSkinHot);
  Application->ProcessMessages();
  field->SetFocus();
  Application->ProcessMessages();
  EXPECT_TRUE(field->SkinState() & kSkinFocused);
  EXPECT_EQ(button->SkinState(), kSkinHot | kSkinFocused);
  field->SetEnabled(false);
  EXPECT_TRUE(button->SkinState() & kSkinDisabled);
  field->SetEnabled(true);
  EXPECT_FALSE(button->SkinState() & kSkinDisabled);
}

}  // namespace
}  // namespace qx
