// The spin edit: limits and change events, the template made from the decimals, typing and its
// failures, stepping by buttons, keys and the wheel, and holding a button at the maximum.
#include <gtest/gtest.h>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/spin_edit.h"

namespace qx {
namespace {

class SpinEditTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({20, 20, 420, 320});
    Application->ProcessMessages();
    spin = new TQXSpinEdit(host.get());
    spin->SetBounds(10, 10, 120, 24);
    spin->SetParent(form->GetChildHost());
    spin->TQXCustomPanel::SetVisible(true);
    // Attached after the spin edit is built and placed, so the counter starts with the test's own
    // changes. It keeps adding up through a test unless it is reset.
    spin->OnChange = [this](TObject*) { ++changes; };
    Application->ProcessMessages();
  }
  TQXForm* form = nullptr;
  TQXSpinEdit* spin = nullptr;
  int changes = 0;
};

TEST_F(SpinEditTest, ValuesAreLimitedAndOnlyAChangeFires) {
  EXPECT_EQ(spin->Value(), 0);
  EXPECT_EQ(spin->Edit()->Text()->Text(), "0");
  struct Case {
    double set;
    double value;
    int changes;
  } cases[] = {{-5, 0, 0}, {7, 7, 1}, {-5, 0, 2}, {3e10, 2147483647.0, 3}, {2147483647.0, 2147483647.0, 3}};
  // The rows build on one another and changes is a running total: the first -5 is limited to the 0
  // already there and fires nothing, while the second one takes 7 back to 0 and fires. 3e10 stops
  // at the default maximum, 2147483647, and setting that again is no change.
  for (const Case& c : cases) {
    spin->SetValue(c.set);
    EXPECT_EQ(spin->Value(), c.value) << c.set;
    EXPECT_EQ(changes, c.changes) << c.set;
  }
  spin->SetValueSilently(12.5);
  // The value keeps its fraction although the text shows none, and the silent setter leaves both
  // the counter and the handler as they were.
  EXPECT_EQ(spin->Value(), 12.5);
  EXPECT_EQ(spin->Edit()->Text()->Text(), "12");  // no decimals: the template rounds, a half to even
  EXPECT_EQ(changes, 3);
  ASSERT_TRUE(spin->OnChange);
}

TEST_F(SpinEditTest, DecimalsMakeTheNumberTemplate) {
  spin->SetDecimals(2);
  // Two decimals append ",00" to the whole-number template; with none the comma goes as well.
  EXPECT_EQ(spin->Edit()->Text()->InputTemplate(), "|n|@999 999 999 990,00|");
  spin->SetDecimals(0);
  EXPECT_EQ(spin->Edit()->Text()->InputTemplate(), "|n|@999 999 999 990|");
}

TEST_F(SpinEditTest, TypedTextIsReadBackAndNonsenseRestoresTheValue) {
  spin->SetValue(4);
  // SetValue(4) has fired once, so the counter is cleared to count just what typing causes.
  changes = 0;
  spin->Edit()->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(spin->Edit()->Text()->IsEditing());
  // The number template refuses letters at the key (typed over the selection they would clear it).
  SendKey(VK_END);
  // Sends the upper-case letter as the key code and the typed character as the text, so 'b' goes
  // out as key 'B' with "b".
  for (char c : std::string("abc")) SendKey(static_cast<uint16_t>(c - 'a' + 'A'), {}, std::string(1, c));
  Application->ProcessMessages();
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  EXPECT_EQ(spin->Edit()->Text()->Text(), "4");
  EXPECT_EQ(spin->Value(), 4);
  EXPECT_EQ(changes, 0);
  // Ctrl+A selects the old text, so the 9 replaces the 4 instead of being added to it. Return then
  // reads the text back into the value.
  SendKey('A', {ssCtrl}, "\x01");
  SendKey('9', {}, "9");
  Application->ProcessMessages();
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  EXPECT_EQ(spin->Value(), 9);
  EXPECT_EQ(changes, 1);
}

TEST_F(SpinEditTest, ButtonsAndShiftArrowsStepByTheIncrementTheWheelByUnits) {
  spin->Increment = 0.5;
  SendMouse(spin->UpButton(), maClick, {5, 3});
  EXPECT_EQ(spin->Value(), 0.5);
  spin->SetValue(3);
  SendMouse(spin->DownButton(), maClick, {5, 3});
  EXPECT_EQ(spin->Value(), 2.5);
  spin->Edit()->SetFocus();
  Application->ProcessMessages();
  SendKey(VK_UP, {ssShift});
  EXPECT_EQ(spin->Value(), 3);
  SendKey(VK_DOWN);
  SendKey(VK_UP);
  EXPECT_EQ(spin->Value(), 3) << "plain arrows do not step";
  EXPECT_TRUE(spin->Edit()->Focused()) << "Shift+arrows do not move the focus";
  // The wheel ignores the increment of 0.5: 120 is one unit, so 240 takes 3 to 5 and -120 brings
  // it back to 4.
  SendMouse(spin->Edit(), maWheel, {5, 5}, {}, mbLeft, 240);
  EXPECT_EQ(spin->Value(), 5);
  SendMouse(spin->Edit(), maWheel, {5, 5}, {}, mbLeft, -120);
  EXPECT_EQ(spin->Value(), 4);
}

TEST_F(SpinEditTest, HoldingUpAtTheMaximumFiresNothingMore) {
  spin->MaxValue = 2;
  // Has to exist before the button goes down, so that the repeat runs on test time.
  TUITestClock clock;
  SendMouse(spin->UpButton(), maDown, {5, 3});
  clock.Advance(250 + 50 * 6);
  SendMouse(spin->UpButton(), maUp, {5, 3});
  EXPECT_EQ(spin->Value(), 2);
  // The held button steps 0 to 1 to 2 within the 550 ms. Repeats after that leave the value at 2
  // and fire no event.
  EXPECT_EQ(changes, 2);
}

// Focus sits in the inner edit, yet the spin edit and both its buttons take the focused state with
// it, and the up button has to drop it when another control gets the focus.
TEST_F(SpinEditTest, TheButtonsFollowTheFocusedLook) {
  spin->Edit()->SetFocus();
  Application->ProcessMessages();
  EXPECT_TRUE(spin->SkinState() & kSkinFocused);
  EXPECT_TRUE(spin->UpButton()->SkinState() & kSkinFocused);
  EXPECT_TRUE(spin->DownButton()->SkinState() & kSkinFocused);
  auto* other = new TQXButton(host.get());
  other->SetBounds(10, 100, 60, 120);
  other->SetParent(form->GetChildHost());
  other->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  other->SetFocus();
  Application->ProcessMessages();
  EXPECT_FALSE(spin->UpButton()->SkinState() & kSkinFocused);
}

}  // namespace
}  // namespace qx
