// The small widgets: check boxes and radio buttons, the spacer as gap and splitter, the progress
// bar's fill and text, the group box, the caption panel, the memo and the split button.
#include <gtest/gtest.h>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/small_widgets.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// Gives each test a form that is already shown and pumped. The tests build their controls on it,
// drive them with simulated mouse and key input, and call ProcessMessages before reading anything
// that depends on queued messages.
class SmallWidgetsTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({20, 20, 520, 420});
    Application->ProcessMessages();
  }
  // The host owns the control, and the form's child host is its parent unless another is given.
  // The rectangle's right and bottom are exclusive, so {10, 10, 110, 31} makes a control of 100 by
  // 21. The qualified SetVisible runs the TQXCustomPanel version whatever P declares under that
  // name.
  template <class P>
  P* Make(TRect r, TWinControl* parent = nullptr) {
    auto* p = new P(host.get());
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetParent(parent != nullptr ? parent : form->GetChildHost());
    p->TQXCustomPanel::SetVisible(true);
    return p;
  }
  TQXForm* form = nullptr;
};

// OnClick and OnChange are counted apart because they do not go together: a read-only box and a
// right click still report the click but change nothing, while a refusal in OnChanging suppresses
// both.
TEST_F(SmallWidgetsTest, CheckBoxClicksToggleUnlessReadOnlyOrRefused) {
  struct Case {
    const char* what;
    bool read_only;
    bool refuse;
    TMouseButton button;
    bool checked_after;
    int clicks_after;
  } cases[] = {
      {"plain left click", false, false, mbLeft, true, 1},
      {"read-only", true, false, mbLeft, false, 1},
      {"refused", false, true, mbLeft, false, 0},
      {"right click", false, false, mbRight, false, 1},
  };
  // Each case builds its own box at the same place and deletes it at the end. The handlers hold
  // references to this pass's counters, so the box must not outlive the pass.
  for (const Case& c : cases) {
    auto* box = Make<TQXCheckBox>({10, 10, 110, 31});
    box->SetOption(poReadOnly, c.read_only);
    if (c.refuse) box->OnChanging = [](TObject*, bool& allow) { allow = false; };
    int clicks = 0, changes = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    box->OnChange = [&](TObject*) { ++changes; };
    Application->ProcessMessages();
    SendMouse(box, maClick, {10, 10}, {}, c.button);
    Application->ProcessMessages();
    EXPECT_EQ(box->Checked(), c.checked_after) << c.what;
    // The picture has one frame per state, 0 for unchecked and 1 for checked, and must move
    // together with Checked().
    EXPECT_EQ(box->Image()->FrameIndex(), c.checked_after ? 1 : 0) << c.what;
    EXPECT_EQ(changes, c.checked_after ? 1 : 0) << c.what;
    EXPECT_EQ(clicks, c.clicks_after) << c.what;
    delete box;
  }
}

TEST_F(SmallWidgetsTest, ACheckedBoxShowsItsCheckedFrameAndKeepsIt) {
  auto* box = Make<TQXCheckBox>({10, 10, 110, 31});
  Application->ProcessMessages();
  TBitmap unchecked, checked, after_a_second;
  ASSERT_TRUE(GrabWindowPixels(box, unchecked));
  box->SetChecked(true);
  Application->ProcessMessages();
  ASSERT_TRUE(GrabWindowPixels(box, checked));
  {
    // A second passes on the test clock between the two checked grabs, which gives an image that
    // ran through its frames time to show another one.
    TUITestClock clock;
    clock.Advance(1000);
  }
  ASSERT_TRUE(GrabWindowPixels(box, after_a_second));
  // Walks the first bitmap's size and stops at the first unequal pixel, so the second must be at
  // least as large. Here both are grabs of the same box.
  auto differ = [](TBitmap& a, TBitmap& b) {
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        if (a.Canvas()->Pixel(x, y) != b.Canvas()->Pixel(x, y)) return true;
    return false;
  };
  EXPECT_TRUE(differ(unchecked, checked));
  EXPECT_FALSE(differ(checked, after_a_second)) << "the picture does not cycle through its frames";
}

TEST_F(SmallWidgetsTest, SpaceTogglesACheckBox) {
  auto* box = Make<TQXCheckBox>({10, 10, 110, 31});
  Application->ProcessMessages();
  // The simulated key goes to the focused control, so the box needs the focus first.
  box->SetFocus();
  SendKey(VK_SPACE, {}, " ");
  Application->ProcessMessages();
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(box->SkinKind(), 0) << "no button skin";
}

// The group is formed by the parent: a and b share the panel, while outside sits on the form. That
// is why a and outside can be checked at the same time, and why checking b clears a alone.
TEST_F(SmallWidgetsTest, CheckingARadioButtonUnchecksOnlyItsSiblings) {
  auto* group = Make<TQXCustomPanel>({10, 10, 200, 100});
  auto* a = Make<TQXRadioButton>({0, 0, 100, 21}, group);
  auto* b = Make<TQXRadioButton>({0, 30, 100, 51}, group);
  auto* outside = Make<TQXRadioButton>({10, 120, 110, 141});
  Application->ProcessMessages();
  a->SetChecked(true);
  outside->SetChecked(true);
  EXPECT_TRUE(a->Checked());
  // The right button is used on purpose: it leaves a check box unchanged but does check a radio
  // button.
  SendMouse(b, maClick, {5, 5}, {}, mbRight);
  Application->ProcessMessages();
  EXPECT_TRUE(b->Checked()) << "any mouse button checks";
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(outside->Checked());
  EXPECT_EQ(a->Image()->ImageName(), "radio");
}

// Puts three items in a row layout: a left panel that may shrink to 40, the spacer, and a right
// panel that may shrink to 60. The unequal minimums let a test tell which side stopped a drag.
class SpacerTest : public SmallWidgetsTest {
protected:
  // The order of joining the layout fixes the indexes: left is 0, the spacer 1 and right 2. The
  // tests rely on them in GetItem and MoveItem. EndUpdate comes only after all three have joined.
  void SetUp() override {
    SmallWidgetsTest::SetUp();
    host_panel = Make<TQXCustomPanel>({10, 10, 410, 110});
    layout = TQXLayout::CreateIn(host_panel, true, lkRow);
    left = Item(100, 40);
    spacer = new TQXSpacer(host.get());
    // Style 1 is the splitter that can be dragged; the test of the plain gap switches to 0.
    spacer->SetStyle(1);
    spacer->SetBounds(0, 0, 6, 20);
    spacer->SetParent(host_panel);
    spacer->TQXCustomPanel::SetVisible(true);
    spacer->SetLayout(layout);
    right = Item(100, 60);
    layout->EndUpdate(1);
    Application->ProcessMessages();
  }
  // The minimum width is set before the panel joins, so the layout knows the limit from the start.
  TQXCustomPanel* Item(int32_t width, int32_t min_width) {
    auto* p = Make<TQXCustomPanel>({0, 0, width, 20}, host_panel);
    p->Constraints()->SetMinWidth(min_width);
    p->SetLayout(layout);
    return p;
  }
  TQXCustomPanel* host_panel = nullptr;
  TQXLayout* layout = nullptr;
  TQXCustomPanel* left = nullptr;
  TQXSpacer* spacer = nullptr;
  TQXCustomPanel* right = nullptr;
};

TEST_F(SpacerTest, ASplitterTakesTheRowLookAndKeepsItsNeighboursAtTheirMinimalSizes) {
  EXPECT_EQ(spacer->SkinKind(), 12);
  // In a row the mode is 1 across and 0 down; a column swaps the two, as the test of the plain gap
  // shows.
  EXPECT_EQ(spacer->HorzSizeMode(), 1);
  EXPECT_EQ(spacer->VertSizeMode(), 0);
  EXPECT_EQ(spacer->Cursor()->Name(), "sizew");
  EXPECT_TRUE(spacer->Visible());
  const int32_t total = left->Width() + right->Width();
  // Both drags go far past the row's ends, so only the minimums can stop them. The second starts
  // where the first ended, with left at 40, and has to push right down to 60.
  for (int d : {-1000, 1000}) {
    SendMouse(spacer, maDown, {2, 5});
    ASSERT_TRUE(spacer->Dragging());
    SendMouse(spacer, maMove, {2 + d, 5});
    SendMouse(spacer, maUp, {2 + d, 5});
    Application->ProcessMessages();
    EXPECT_FALSE(spacer->Dragging());
    if (d < 0) EXPECT_EQ(left->Width(), 40) << "left at its minimum";
    else EXPECT_EQ(right->Width(), 60) << "right at its minimum";
    // The splitter moves width from one neighbour to the other. One pixel of the sum may be lost
    // to rounding.
    EXPECT_GE(left->Width() + right->Width(), total - 1);
  }
}

TEST_F(SpacerTest, PositionsAreHundredthsOfTheStoredSizes) {
  // The integer position counts hundredths of a percent: 2500 is 25 %, so left stores 2500 and
  // right the remaining 7500 of 10000. GetPosition returns the same share as 25.0.
  spacer->SetPositionInt(2500);
  EXPECT_EQ(layout->GetItem(0).Width, 2500);
  EXPECT_EQ(layout->GetItem(2).Width, 7500);
  EXPECT_EQ(spacer->GetPositionInt(), 2500);
  EXPECT_FLOAT_EQ(spacer->GetPosition(), 25.0f);
  EXPECT_LT(left->Width(), right->Width());
  // This spacer never joins a layout, so it has no neighbours to measure, and both reading and
  // setting the position raise an error.
  auto* loose = Make<TQXSpacer>({0, 0, 5, 5});
  EXPECT_EQ(RaisedText([&] { loose->SetPositionInt(10); }), "Не в лайауте!");
  EXPECT_EQ(RaisedText([&] { loose->GetPosition(); }), "Не в лайауте!");
}

TEST_F(SpacerTest, ASpacerWithoutAVisibleItemOnBothSidesHides) {
  // Visibility is decided within MoveItem, as no messages are pumped before the checks. At either
  // end one neighbour is missing; the position then reads 0 instead of raising, because the spacer
  // is still in a layout.
  layout->MoveItem(spacer, 2);
  EXPECT_FALSE(spacer->Visible()) << "at the end";
  layout->MoveItem(spacer, 0);
  EXPECT_FALSE(spacer->Visible()) << "at the start";
  EXPECT_EQ(spacer->GetPosition(), 0);
  layout->MoveItem(spacer, 1);
  EXPECT_TRUE(spacer->Visible());
  // A plain gap in a column.
  spacer->SetStyle(0);
  // Turning the row into a column makes the gap take its size along the other axis, without the
  // spacer being added again.
  layout->SetKind(lkColumn);
  EXPECT_EQ(spacer->SkinKind(), 0);
  EXPECT_EQ(spacer->VertSizeMode(), 1);
  EXPECT_EQ(spacer->HorzSizeMode(), 0);
  EXPECT_EQ(spacer->Cursor()->Name(), "arrow");
}

TEST_F(SmallWidgetsTest, TheProgressBarFillsByRatioAndWritesItsText) {
  auto* bar = Make<TQXProgressBar>({10, 10, 210, 33});
  Application->ProcessMessages();
  const TRect in = bar->GetInnerRect();
  const int32_t w = in.Right - in.Left;
  // Mode 0 writes nothing, 1 the percentage and 2 the bare position. The width is rounded to the
  // nearest pixel: with w = 199, 5 of 10 gives (199 * 5 + 5) / 10 = 100. Only the bar is clipped
  // to its range; the text is not, hence "-30 %" beside an empty bar.
  struct Case {
    int32_t position, max;
    uint8_t mode;
    int32_t bar_width;
    const char* text;
  } cases[] = {
      {5, 10, 1, (w + 1) / 2, "50 %"},
      {0, 0, 1, w, "0 %"},       // no maximum: a full bar
      {-3, 10, 1, 0, "-30 %"},   // an empty bar
      {7, 10, 2, (w * 7 + 5) / 10, "7"},
      {12, 10, 0, w, ""},        // clipped to the inner rectangle
  };
  // One bar serves all the cases, so each sets mode, maximum and position afresh and nothing
  // carries over.
  for (const Case& c : cases) {
    bar->SetTextMode(c.mode);
    bar->SetMax(c.max);
    bar->SetPosition(c.position);
    const TRect r = bar->GetBarRect();
    EXPECT_EQ(r.Right - r.Left, c.bar_width) << c.position << "/" << c.max;
    EXPECT_EQ(r.Left, in.Left);
    EXPECT_EQ(bar->Text()->Text(), c.text) << c.position << "/" << c.max;
  }
  // The swinging block: a fifth of the width, inside the bar.
  bar->SetTextMode(3);
  // The maximum is still 10 from the last case while the positions run up to 39, so the block must
  // stay inside the bar for positions beyond the maximum too.
  for (int32_t p = 0; p < 40; p += 3) {
    bar->SetPosition(p);
    const TRect r = bar->GetBarRect();
    EXPECT_EQ(r.Right - r.Left, w / 5);
    EXPECT_GE(r.Left, in.Left);
    EXPECT_LE(r.Right, in.Right);
  }
  EXPECT_EQ(bar->Text()->Text(), "");
  // A mode above 3 raises an error before anything is stored, so the mode stays 3.
  EXPECT_EQ(RaisedText([&] { bar->SetTextMode(4); }), "case");
  EXPECT_EQ(bar->TextMode(), 3);
}

TEST_F(SmallWidgetsTest, AVerticalBarFillsFromTheBottom) {
  auto* bar = Make<TQXProgressBar>({10, 10, 210, 33});
  // Changing the orientation swaps width and height at once: the bar of 200 by 23 becomes 23 by
  // 200.
  bar->SetOrientation(1);
  EXPECT_EQ(bar->Width(), 23);
  EXPECT_EQ(bar->Height(), 200);
  Application->ProcessMessages();
  bar->SetMax(4);
  const TRect in = bar->GetInnerRect();
  int32_t last_top = in.Top;
  // Counts down from full to empty. The bottom edge stays put and the top may only sink. At 0 the
  // rectangle is empty, so only Top equal to Bottom is required, not where it lies.
  for (int32_t p = 4; p >= 0; --p) {
    bar->SetPosition(p);
    const TRect r = bar->GetBarRect();
    EXPECT_EQ(r.Bottom, p == 0 ? r.Top : in.Bottom);
    EXPECT_GE(r.Top, last_top) << "empties from the top down";
    last_top = r.Top;
  }
}

TEST_F(SmallWidgetsTest, TheBarTextIsWhiteOnTheBarAndBlackBesideIt) {
  auto* bar = Make<TQXProgressBar>({10, 10, 210, 33});
  bar->Font()->SetSize(14);
  bar->SetMax(100);
  // Half full, so the end of the bar runs through the middle of the control, where the text "50"
  // has to show both colours.
  bar->SetPosition(50);
  bar->SetTextMode(2);
  Application->ProcessMessages();
  TBitmap shot;
  ASSERT_TRUE(GrabWindowPixels(bar, shot));
  const TRect b = bar->GetBarRect();
  bool white_on_bar = false, dark_beside = false;
  // Scans the bar and up to 20 pixels beside it. On the bar only pure white counts; beside it any
  // dark pixel does, so smoothed edges of the digits are accepted.
  for (int y = b.Top; y < b.Bottom; ++y)
    for (int x = b.Left; x < b.Right + 20 && x < shot.Width(); ++x) {
      const uint32_t c = ColorToRGB(shot.Canvas()->Pixel(x, y)) & 0xFFFFFF;
      if (x < b.Right && c == 0xFFFFFF) white_on_bar = true;
      if (x >= b.Right && (c & 0xFF) < 60 && ((c >> 8) & 0xFF) < 60) dark_beside = true;
    }
  EXPECT_TRUE(white_on_bar);
  EXPECT_TRUE(dark_beside);
}

TEST_F(SmallWidgetsTest, GroupBoxCaptionPanelMemoAndSplitButton) {
  auto* box = Make<TQXGroupBox>({10, 10, 210, 110});
  box->CaptionText()->SetText("Параметры");
  Application->ProcessMessages();
  EXPECT_GT(box->GetInnerRect().Top, 5) << "the inner rectangle starts below the caption";
  box->Collapsible = true;
  auto* inside = Make<TQXButton>({10, 40, 60, 60}, box);
  TUITestClock clock;
  // Height 3 lies above the inner rectangle, on the caption. The box is expanded after the first
  // click, and the second collapses it and hides the button inside.
  SendMouse(box, maClick, {20, 3});
  EXPECT_TRUE(box->Expanded());
  clock.Advance(1000);  // not a double click
  SendMouse(box, maClick, {20, 3});
  EXPECT_FALSE(box->Expanded());
  EXPECT_FALSE(inside->Visible());

  auto* caption = Make<TQXCaptionPanel>({220, 10, 420, 110});
  caption->Header()->GetText(0)->SetText("Заголовок");
  EXPECT_EQ(caption->GetCaption(), "Заголовок");
  auto* child = Make<TQXButton>({0, 0, 50, 20}, caption->GetChildHost());
  EXPECT_EQ(child->Parent(), caption->ClientPanel());
  int clicks = 0;
  // A click on the inner client panel must be reported with the caption panel as its sender; one
  // with another sender adds 0 and fails the count.
  caption->Properties()->OnClick = [&](TObject* sender, const TClickInfo&) { clicks += sender == caption ? 1 : 0; };
  Application->ProcessMessages();
  // The click point is taken 5 pixels in from the bottom right corner, clear of the child button,
  // so the panel must have been laid out first.
  ASSERT_GT(caption->ClientPanel()->Height(), 0);
  SendMouse(caption->ClientPanel(), maClick, {caption->ClientPanel()->Width() - 5, caption->ClientPanel()->Height() - 5});
  EXPECT_EQ(clicks, 1);

  auto* memo = Make<TQXMemo>({10, 120, 210, 200});
  EXPECT_TRUE(memo->Text()->TextStyle().Contains(tsMultiline));
  EXPECT_EQ(memo->VertSizeMode(), 0);

  auto* split = Make<TQXSplittedButton>({220, 120, 340, 146});
  Application->ProcessMessages();
  const TRect drop = split->DropButton()->BoundsRect();
  EXPECT_EQ(drop.Right - drop.Left, drop.Bottom - drop.Top);
  EXPECT_EQ(split->GetInnerRect().Right, drop.Left);
  // drop keeps the button's place from before it was hidden, so the check shows the inner
  // rectangle growing into the room it leaves.
  split->DropButton()->TQXCustomPanel::SetVisible(false);
  EXPECT_GT(split->GetInnerRect().Right, drop.Left);
}

TEST_F(SmallWidgetsTest, AWrappingGroupBoxCaptionWrapsAtTheBoxsWidthAndNeedsOnlyItsLongestWord) {
  const std::string text = "Триггера восстановления (варианты по состоянию объекта)";
  // This wide box with the same caption is the yardstick: its minimal width is that of the
  // unwrapped text, and its inner rectangle starts below exactly one line.
  auto* one_line = Make<TQXGroupBox>({10, 10, 410, 110});
  one_line->CaptionText()->SetText(text);
  auto* box = Make<TQXGroupBox>({10, 120, 170, 220});
  box->CaptionText()->SetText(text);
  TTextStyle style = box->CaptionText()->TextStyle();
  style.Include(tsWordWrap);
  box->CaptionText()->SetTextStyle(style);
  Application->ProcessMessages();
  const int32_t natural = one_line->GetMinSize().cx;
  EXPECT_GT(natural, 160) << "the caption is wider than the box";
  EXPECT_LT(box->GetMinSize().cx, 160) << "a wrapping caption asks only for its longest word";
  // The caption takes several lines inside the box, and the inner rectangle starts below them.
  EXPECT_GT(box->GetInnerRect().Top, one_line->GetInnerRect().Top + 10);
  // Wide enough for one line, it stays one line.
  box->SetBounds(10, 120, 400, 100);
  Application->ProcessMessages();
  EXPECT_EQ(box->GetInnerRect().Top, one_line->GetInnerRect().Top);
}

}  // namespace
}  // namespace qx
