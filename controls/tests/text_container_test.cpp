// The text container: line layout, measuring, editing with its own caret, persistence.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "controls/core/panel.h"
#include "controls/core/text_container.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// The fixture lays out and edits text on an in-memory canvas, with no window: the container asks
// for its rectangle through a callback, and keys, characters and mouse actions are handed to it as
// edit messages. Expected positions are computed from text extents on the same canvas, so they
// don't depend on the font. Text and caret indices count from 1, while caret positions are a
// column and line counted from 0. The last test puts a container into a panel and sends real
// window messages, which the panel's hook turns into edit messages.
class TextContainerTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartUIForTests();
    bitmap_ = std::make_unique<TBitmap>(240, 80);
    canvas_ = bitmap_->Canvas();
    auto& info = text_.GetOwnerInfo();
    info.Canvas = canvas_;
    // Reads rect_ at each call, so a test may change the rectangle after SetUp.
    info.OnGetDrawRect = [this](TObject*, TRect& r) { r = rect_; };
  }

  int Extent(const std::string& s) {
    TSize size;
    GetTextExtentPoint32(canvas_, s, size);
    return size.cx;
  }

  // Returns the text of each laid-out line. Start counts from 1, hence the minus one: in "ab cd
  // ef" the second line starts at 7 and substr(6, 2) gives "ef". The texts are copied out before
  // EndDraw, as the lines are held only by reference.
  std::vector<std::string> LineTexts(int width, TTextStyle style = {tsWordWrap}) {
    text_.BeginDraw(*canvas_);
    const TQXLinesInfo& lines = text_.BuildLines(width, style);
    std::vector<std::string> out;
    for (const auto& line : lines.Lines) out.push_back(text_.Text().substr(line.Start - 1, line.Length));
    text_.EndDraw();
    return out;
  }

  // Returns the message so that a test can read Result: 1 when the container used the key, 0 when
  // it is left to the owner. No character message follows, so keys that insert text need Type as
  // well.
  TTextEditMessage Key(uint16_t vk, TShiftState shift = {}) {
    TTextEditMessage m;
    m.Msg = WM_KEYDOWN;
    m.WParam = vk;
    m.Shift = shift;
    text_.HandleEditMessage(m);
    return m;
  }

  void Type(const std::string& s) {
    for (char c : s) {
      TTextEditMessage m;
      m.Msg = WM_CHAR;
      // Without the cast a byte above 127 would be sign-extended into a huge value where char is
      // signed.
      m.WParam = static_cast<unsigned char>(c);
      text_.HandleEditMessage(m);
    }
  }

  // Declared before text_, so it is destroyed after it and the canvas outlives the container that
  // refers to it.
  std::unique_ptr<TBitmap> bitmap_;
  TCanvas* canvas_ = nullptr;
  TRect rect_{0, 0, 240, 80};
  TQXTextContainer text_;
};

// Spaces at a break stay on the line they end and don't count against the width: "ab cd " is
// accepted at the width of "ab cd". A word wider than the line is not split. CR LF and a lone LF
// both break, and a break at the very end adds an empty line.
TEST_F(TextContainerTest, WordWrapBreaksBetweenWordsAndKeepsLongWordsWhole) {
  struct Case {
    std::string text;
    std::string fits;  // the width is the extent of this text
    std::vector<std::string> lines;
  } cases[] = {
      {"ab cd ef", "ab cd", {"ab cd ", "ef"}},
      {"abcdefghij", "ab", {"abcdefghij"}},
      {"abcdefghij ab cd", "ab cd", {"abcdefghij ", "ab cd"}},
      {"ab  cd", "ab ", {"ab  ", "cd"}},
      {"ab\r\ncd\nef", "abcdef", {"ab", "cd", "ef"}},
      {"ab\r\n", "abcdef", {"ab", ""}},
  };
  for (const auto& c : cases) {
    text_.SetText(c.text);
    EXPECT_EQ(LineTexts(Extent(c.fits)), c.lines) << c.text;
  }
}

TEST_F(TextContainerTest, LayoutForAnotherWidthIsNotReusedWhenWidestLineMatches) {
  // Built for width 1 the widest line is the long word; asked again for exactly that width, the
  // short words must now share a line.
  text_.SetText("abcdefghij ab cd");
  EXPECT_EQ(LineTexts(1), (std::vector<std::string>{"abcdefghij ", "ab ", "cd"}));
  // The space belongs to the widest line, so it has to be part of the measured text to hit exactly
  // the width that the first layout reported.
  const int wide = Extent("abcdefghij ");
  EXPECT_EQ(LineTexts(wide), (std::vector<std::string>{"abcdefghij ", "ab cd"}));
  // A layout without wrapping is not taken for a wrapped one either.
  EXPECT_EQ(LineTexts(1, {}), (std::vector<std::string>{"abcdefghij ab cd"}));
  EXPECT_EQ(LineTexts(1), (std::vector<std::string>{"abcdefghij ", "ab ", "cd"}));
}

TEST_F(TextContainerTest, SizesOfEmptyTextBordersAndStyles) {
  const int line = canvas_->TextHeight("A");
  text_.BeginDraw(*canvas_);
  // Empty text is still one line high, which leaves room for a caret.
  EXPECT_EQ(text_.MeasureText({0, 0, 100, 100}, {}), (TSize{0, line}));
  text_.EndDraw();
  EXPECT_EQ(text_.GetNaturalSize(*canvas_), (TSize{0, line}));
  // The 4 is the default left and right border of 2 each; the natural size above leaves them out.
  EXPECT_EQ(text_.GetPreferredSize(*canvas_, {0, 0, 100, 100}), (TSize{4, line}));
  text_.SetTextStyle({tsIgnoreSize});
  EXPECT_EQ(text_.GetPreferredSize(*canvas_, {0, 0, 100, 100}), (TSize{0, 0}));
  text_.SetText("ab cd");
  text_.SetTextStyle({tsWordWrap});
  // The widest word decides the width; the height is what the width less the borders takes.
  EXPECT_EQ(text_.GetPreferredSize(*canvas_, {0, 0, 200, 100}), (TSize{Extent("ab ") + 4, line}));
  text_.SetTextStyle({tsEllipsis});
  // Text that may be cut to an ellipsis asks for no width of its own, so just the borders remain.
  EXPECT_EQ(text_.GetPreferredSize(*canvas_, {0, 0, 200, 100}), (TSize{4, line}));
}

TEST_F(TextContainerTest, TextRectFollowsVerticalAlignmentAndPressedLook) {
  text_.SetText("ab");
  const int line = canvas_->TextHeight("A");
  text_.BeginDraw(*canvas_);
  text_.SetTextStyle({tsVertAlignCenter});
  // With a line height of 13, for example, the top is (41 - 13) / 2 = 14 and the bottom 27. The
  // sides lose the 2 pixel borders.
  EXPECT_EQ(text_.GetTextRect({0, 0, 100, 41}), (TRect{2, (41 - line) / 2, 98, (41 - line) / 2 + line}));
  text_.SetTextStyle({tsVertAlignBottom, tsActive});
  // The active style moves the whole rectangle one pixel right and down, so its bottom is 42 in an
  // area 41 high.
  EXPECT_EQ(text_.GetTextRect({0, 0, 100, 41}), (TRect{3, 41 - line + 1, 99, 42}));
  text_.EndDraw();
}

TEST_F(TextContainerTest, UpdateLockReportsOneChangeAndCountsBelowZeroRaise) {
  int changes = 0;
  text_.OnChange = [&](TObject*) { ++changes; };
  text_.BeginUpdate();
  text_.SetText("x");
  text_.SetTextStyle({tsWordWrap});
  // Closes the only open lock and reports both setters as one change. The count is now zero, so
  // one more EndUpdate must raise.
  text_.EndUpdate(true);
  EXPECT_EQ(changes, 1);
  try {
    text_.EndUpdate(false);
    FAIL();
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Счетчик меньше нуля");
  }
}

TEST_F(TextContainerTest, EditWithoutOwnerRaises) {
  // Unlike text_, this container has had no owner information filled in.
  TQXTextContainer bare;
  try {
    bare.BeginEdit();
    FAIL();
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Для редакции необходима панель-владелец");
  }
}

TEST_F(TextContainerTest, CaretIsOnePixelLineHighAndLivesWithTheEdit) {
  text_.SetText("abc");
  EXPECT_EQ(text_.Caret(), nullptr);
  text_.BeginEdit();
  ASSERT_NE(text_.Caret(), nullptr);
  // Copied, because the caret object is gone once the edit ends.
  const TRect r = text_.Caret()->Rect;
  EXPECT_TRUE(text_.Caret()->Visible);
  // The caret stands at the left border of 2 and is one pixel wide, so it spans 2 to 3.
  EXPECT_EQ(r, (TRect{2, 0, 3, canvas_->TextHeight("A")}));
  Key(VK_END);
  EXPECT_EQ(text_.Caret()->Rect.Left, 2 + Extent("abc"));
  text_.AcceptEdit();
  EXPECT_EQ(text_.Caret(), nullptr);
}

TEST_F(TextContainerTest, TypingAndDeletingBackEndsWithoutTheKeepBit) {
  text_.SetText("abc");
  // Starts at a value the handler doesn't deliver here, so the check below also proves that it
  // ran.
  uint8_t seen = 0xFF;
  int text_changes = 0;
  text_.OnEditEnd = [&](TObject*, uint8_t& flags) { seen = flags; };
  text_.OnTextChanged = [&](TObject*) { ++text_changes; };
  text_.BeginEdit();
  Key(VK_END);
  Type("xy");
  EXPECT_EQ(text_.Text(), "abcxy");
  Key(VK_BACK);
  Key(VK_BACK);
  EXPECT_EQ(text_.Text(), "abc");
  // Tells that something was typed or deleted, not that the text differs: it is still true
  // although the text is "abc" again.
  EXPECT_TRUE(text_.EditChanged());
  EXPECT_EQ(Key(VK_RETURN).Result, 1);
  EXPECT_FALSE(text_.IsEditing());
  EXPECT_EQ(seen, 5);  // 7 without bit 1
  EXPECT_EQ(text_.Text(), "abc");
  EXPECT_FALSE(text_.EditChanged());
  EXPECT_GT(text_changes, 0);

  text_.BeginEdit();
  // A new edit starts with the caret before the first character, so the letter lands in front.
  Type("z");
  text_.AcceptEdit();
  // Bit 1 is back because the text really changed. Bit 2, which was set when Enter ended the edit
  // above, is clear after a direct AcceptEdit.
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(text_.Text(), "zabc");
  // An accepted change marks the text as modified, so it will be saved; SetText alone doesn't do
  // that.
  EXPECT_EQ(text_.ModifyFlags() & kTextModifyText, kTextModifyText);
}

TEST_F(TextContainerTest, SingleLineEnterAndEscape) {
  text_.SetText("abc");
  text_.BeginEdit();
  Type("q");
  // Ctrl+Enter ends the edit but leaves the key to the owner.
  EXPECT_EQ(Key(VK_RETURN, {ssCtrl}).Result, 0);
  EXPECT_FALSE(text_.IsEditing());
  EXPECT_EQ(text_.Text(), "qabc");

  text_.BeginEdit();
  Type("w");
  EXPECT_EQ(text_.Text(), "wqabc");
  EXPECT_EQ(Key(VK_ESCAPE).Result, 0);
  EXPECT_FALSE(text_.IsEditing());
  // Escape goes back to the text at the start of this edit, so the "q" accepted earlier stays.
  EXPECT_EQ(text_.Text(), "qabc");

  // A CR typed into a single-line edit inserts nothing.
  text_.BeginEdit();
  Type("\r");
  EXPECT_EQ(text_.Text(), "qabc");
  text_.CancelEdit();
}

TEST_F(TextContainerTest, LeftAndBackspaceTreatCrLfAsOne) {
  text_.SetTextStyle({tsMultiline});
  text_.SetText("ab\r\ncd");
  text_.BeginEdit();
  Key(VK_DOWN);
  EXPECT_EQ(text_.CaretPos(), (TPoint{0, 1}));
  // In "ab\r\ncd" the CR is 3, the LF 4 and the "c" 5.
  EXPECT_EQ(text_.GetCaretIndex(), 5);
  Key(VK_LEFT);
  EXPECT_EQ(text_.GetCaretIndex(), 3);  // before the CR, not between CR and LF
  EXPECT_EQ(text_.CaretPos(), (TPoint{2, 0}));
  Key(VK_RIGHT);
  EXPECT_EQ(text_.CaretPos(), (TPoint{0, 1}));
  Key(VK_BACK);
  EXPECT_EQ(text_.Text(), "abcd");
  EXPECT_EQ(text_.GetCaretIndex(), 3);
  // Delete before a CR LF removes both too.
  text_.SetCaretIndex(3);
  // The insertion leaves the caret behind the break, so it is set back to 3 before Delete is
  // tried.
  text_.InsertText("\r\n");
  EXPECT_EQ(text_.Text(), "ab\r\ncd");
  text_.SetCaretIndex(3);
  Key(VK_DELETE);
  EXPECT_EQ(text_.Text(), "abcd");
  text_.CancelEdit();
  // Cancelling undoes everything since BeginEdit, including the text put in by InsertText.
  EXPECT_EQ(text_.Text(), "ab\r\ncd");
}

TEST_F(TextContainerTest, MultilineEnterAndCharacters) {
  text_.SetTextStyle({tsMultiline});
  text_.SetText("ab");
  text_.BeginEdit();
  Key(VK_END);
  // The key press is taken but inserts nothing; in a multiline edit the break comes with the CR
  // character that follows it.
  EXPECT_EQ(Key(VK_RETURN).Result, 1);
  EXPECT_TRUE(text_.IsEditing());
  EXPECT_EQ(text_.Text(), "ab");
  // Ctrl+Enter inserts its break on the key press itself. The CR typed next adds the second one,
  // and the tab is dropped.
  Key(VK_RETURN, {ssCtrl});
  Type("\rc\t");
  EXPECT_EQ(text_.Text(), "ab\r\n\r\nc");
  EXPECT_EQ(text_.CaretPos(), (TPoint{1, 2}));
  // Swallows one matching character and is then used up, so of the two typed one arrives.
  text_.SwallowedChar = U'x';
  Type("xx");
  EXPECT_EQ(text_.Text(), "ab\r\n\r\ncx");
  text_.AcceptEdit();
}

TEST_F(TextContainerTest, SelectionByShiftKeysMouseAndSelectAll) {
  text_.SetText("hello world");
  text_.BeginEdit();
  Key(VK_RIGHT, {ssShift});
  Key(VK_RIGHT, {ssShift});
  EXPECT_EQ(text_.GetSelectedText(), "he");
  // Shrinks the selection from its moving end; the anchor stays at the start of the text.
  Key(VK_LEFT, {ssShift});
  EXPECT_EQ(text_.GetSelectedText(), "h");
  Key(VK_END);
  EXPECT_EQ(text_.GetSelectedText(), "");
  EXPECT_EQ(Key('A', {ssCtrl}).Result, 1);
  EXPECT_EQ(text_.GetSelectedText(), "hello world");
  Type("X");
  EXPECT_EQ(text_.Text(), "X");

  text_.SetText("hello world");
  // The x is the border of 2 plus the text before the wanted place, plus one pixel, so the press
  // falls just behind "he" and the move just behind "hello". That selects characters 3 to 5,
  // "llo".
  TTextEditMessage down{WM_LBUTTONDOWN, 0, PointToLParam(2 + Extent("he") + 1, 2), {}, 0};
  text_.HandleEditMessage(down);
  TTextEditMessage move{WM_MOUSEMOVE, 0, PointToLParam(2 + Extent("hello") + 1, 2), {}, 0};
  text_.HandleEditMessage(move);
  EXPECT_EQ(move.Result, 1);
  TTextEditMessage up{WM_LBUTTONUP, 0, 0, {}, 0};
  text_.HandleEditMessage(up);
  EXPECT_EQ(text_.GetSelectedText(), "llo");
  Key(VK_DELETE);
  EXPECT_EQ(text_.Text(), "he world");
  text_.CancelEdit();
}

TEST_F(TextContainerTest, VerticalMovesKeepTheirHorizontalPlace) {
  text_.SetTextStyle({tsMultiline});
  text_.SetText("abcdef\r\nx\r\nabcdef");
  text_.BeginEdit();
  text_.SetCaretIndex(5);  // column 4 of the first line
  Key(VK_DOWN);
  // The middle line has one character, so the caret stops at column 1, but the wanted place is
  // remembered and the next line puts it back at column 4. Taking the place from the current
  // column would leave it at 1.
  EXPECT_EQ(text_.CaretPos(), (TPoint{1, 1}));
  Key(VK_DOWN);
  EXPECT_EQ(text_.CaretPos(), (TPoint{4, 2}));
  Key(VK_DOWN);
  // On the last line Down does nothing.
  EXPECT_EQ(text_.CaretPos(), (TPoint{4, 2}));
  text_.CancelEdit();
}

TEST_F(TextContainerTest, SavesOnlyFlaggedProperties) {
  text_.SetText("abc");
  // Nothing is flagged, so there is no cell at all rather than an empty one.
  EXPECT_EQ(text_.SaveToCell(), nullptr);

  TFont font;
  font.SetName("Arial");
  font.SetHeight(-15);
  text_.SetFont(&font);
  text_.SetTextStyle({tsWordWrap, tsShadow});
  // Four different values, so that a mixed-up side would show after loading.
  text_.SetBorders({1, 2, 3, 4});
  text_.SetModifyFlags(kTextModifyText | kTextModifyStyle | kTextModifyFont | kTextModifyBorders);
  TCellHolder cell(text_.SaveToCell());
  ASSERT_NE(cell.get(), nullptr);

  TQXTextContainer copy;
  copy.LoadFromCell(cell.get());
  EXPECT_EQ(copy.Text(), "abc");
  EXPECT_EQ(copy.TextStyle(), (TTextStyle{tsWordWrap, tsShadow}));
  EXPECT_EQ(copy.Borders(), (TRect{1, 2, 3, 4}));
  ASSERT_NE(copy.Font(), nullptr);
  EXPECT_EQ(copy.Font()->Name(), "Arial");
  EXPECT_EQ(copy.Font()->Height(), -15);

  // Only the text flagged: style and borders stay as they are.
  text_.SetModifyFlags(kTextModifyText);
  TCellHolder text_only(text_.SaveToCell());
  TQXTextContainer other;
  other.LoadFromCell(text_only.get());
  EXPECT_EQ(other.Text(), "abc");
  EXPECT_EQ(other.TextStyle(), TTextStyle{});
  // These are the default borders of a new container, not the ones set above.
  EXPECT_EQ(other.Borders(), (TRect{2, 0, 2, 0}));
  EXPECT_EQ(other.Font(), nullptr);
  // The font is a local of this test while text_ lives on in the fixture, so it is taken out
  // before the font is destroyed.
  text_.SetFont(nullptr);
}

TEST_F(TextContainerTest, PublishedPropertiesGoThroughTheComponentSaver) {
  TFont font;
  font.SetName("Courier New");
  text_.SetFont(&font);
  text_.SetText("abc");
  text_.SetTextStyle({tsWordWrap, tsMultiline});
  TObjMaker maker = TObjMaker::CreateNew();
  // No modify flags are set here, yet the text and style come through: this way of saving doesn't
  // depend on them as SaveToCell does.
  TComponentSaver::SaveTo(text_, maker);
  TQXTextContainer copy;
  TComponentSaver::LoadFrom(copy, maker);
  EXPECT_EQ(copy.Text(), "abc");
  EXPECT_EQ(copy.TextStyle(), (TTextStyle{tsWordWrap, tsMultiline}));
  text_.SetFont(nullptr);
}

TEST_F(TextContainerTest, DrawsWrappedCentredTextWithSelection) {
  canvas_->Brush()->SetColor(clWhite);
  canvas_->FillRect({0, 0, 240, 80});
  text_.SetText("ab cd ef gh ij kl mn");
  text_.SetTextStyle({tsWordWrap, tsHorizAlignCenter, tsVertAlignCenter});
  // Leaves room for three words a line once the borders of 2 on each side are taken off.
  rect_ = {0, 0, Extent("ab cd ef") + 4, 80};
  text_.BeginEdit();
  // Index 4 is before the "c", so the two steps right with Shift select "cd".
  text_.SetCaretIndex(4);
  Key(VK_RIGHT, {ssShift});
  Key(VK_RIGHT, {ssShift});
  text_.Draw(*canvas_, rect_);
  bitmap_->SaveToPngFile(TestOutputDir() + "/text_container_wrapped.png");
  // Some pixel of the selection shows the highlight colour.
  bool highlight = false;
  const TColor hl = static_cast<TColor>(GetSysColor(COLOR_HIGHLIGHT));
  for (int y = 0; y < 80 && !highlight; ++y)
    for (int x = 0; x < 240 && !highlight; ++x) highlight = canvas_->Pixel(x, y) == hl;
  EXPECT_TRUE(highlight);
  // Nothing right of the rectangle.
  for (int y = 0; y < 80; ++y)
    for (int x = rect_.Right + 1; x < 240; ++x) ASSERT_EQ(canvas_->Pixel(x, y), clWhite);
  text_.CancelEdit();
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A panel that shows a text container and forwards its edit messages, as the label panels do.
class TTextPanel : public TQXCustomPanel {
public:
  explicit TTextPanel(TComponent* owner) : TQXCustomPanel(owner) {
    auto& info = Text.GetOwnerInfo();
    info.Canvas = Canvas();
    // Paint passes the same rectangle to Draw, so the caret and mouse places agree with the text
    // on the screen.
    info.OnGetDrawRect = [this](TObject*, TRect& r) { r = GetClientRect(); };
    Text.OnChange = [this](TObject*) { Invalidate(); };
    MessageHook = [this](TObject*, TMessage& m) {
      // While no edit is running, messages pass by untouched and the panel handles them as usual.
      if (!Text.IsEditing()) return;
      if (m.Msg != WM_KEYDOWN && m.Msg != WM_CHAR && m.Msg != WM_LBUTTONDOWN && m.Msg != WM_LBUTTONUP &&
          m.Msg != WM_MOUSEMOVE)
        return;
      TTextEditMessage em{m.Msg, m.WParam, m.LParam, {}, 0};
      // Key messages alone get their shift state, taken from the key data; characters and mouse
      // messages go on with an empty one.
      if (m.Msg == WM_KEYDOWN) em.Shift = KeyDataToShiftState(m.LParam);
      Text.HandleEditMessage(em);
      // Hands the container's verdict back to the window, so keys left with 0 still count as
      // unhandled.
      m.Result = em.Result;
    };
  }
  TQXTextContainer Text;

protected:
  void Paint() override {
    // The background has to be painted first, or it would cover the text.
    TQXCustomPanel::Paint();
    Text.Draw(*Canvas(), GetClientRect());
  }
};

TEST(TextContainerPanelTest, EditsThroughTheWindowsKeysAndShowsItsCaret) {
  StartUIForTests();
  std::unique_ptr<TForm> form(new TForm(nullptr));
  form->SetBounds(40, 40, 260, 120);
  form->SetColor(clWhite);
  auto* panel = new TTextPanel(form.get());
  panel->SetBounds(10, 10, 200, 60);
  panel->SetColor(clWhite);
  // Lets the panel take the focus, which it needs to receive the keys sent below.
  panel->SetOptions(1u << poFocusable);
  panel->SetParent(form.get());
  panel->Text.SetTextStyle({tsMultiline});
  panel->Text.SetText("first");
  form->Show();
  Application->ProcessMessages();
  panel->SetFocus();
  ASSERT_TRUE(panel->Focused());
  // Set before the edit begins, at a point where the form is shown and the panel has its window.
  panel->Text.GetOwnerInfo().Window = panel->Handle();
  panel->Text.BeginEdit();
  SendKey(VK_END);
  SendKey(VK_RETURN, {ssCtrl});
  // Typed characters come as posted messages.
  for (char c : std::string("sec")) {
    // Virtual key codes of letters are their capitals, so "s" is sent as key 'S' with "s" as the
    // character it produces.
    SendKey(static_cast<uint16_t>(std::toupper(c)), {}, std::string(1, c));
    Application->ProcessMessages();
  }
  SendKey(VK_LEFT, {ssShift});
  SendKey(VK_LEFT, {ssShift});
  Application->ProcessMessages();
  EXPECT_EQ(panel->Text.Text(), "first\r\nsec");
  EXPECT_EQ(panel->Text.GetSelectedText(), "ec");
  // Three letters put the caret at column 3 of the second line, and two steps left bring it to 1.
  EXPECT_EQ(panel->Text.CaretPos(), (TPoint{1, 1}));
  const TRect caret = panel->Text.Caret()->Rect;
  EXPECT_EQ(caret.Right - caret.Left, 1);
  EXPECT_EQ(caret.Top, panel->Text.Lines()->LineHeight);
  TBitmap shot;
  ASSERT_TRUE(GrabWindowPixels(panel, shot));
  SaveWindowScreenshot(panel, TestOutputDir() + "/text_container_panel_edit.png");
  // The caret column is drawn in the text colour.
  int dark = 0;
  // The mask drops the high byte, so zero means pure black. Each row of the caret must count, as a
  // partly drawn caret would give fewer.
  for (int y = caret.Top; y < caret.Bottom; ++y) dark += (shot.Canvas()->Pixel(caret.Left, y) & 0xFFFFFF) == 0 ? 1 : 0;
  EXPECT_EQ(dark, caret.Bottom - caret.Top);
  SendKey(VK_ESCAPE);
  EXPECT_FALSE(panel->Text.IsEditing());
  EXPECT_EQ(panel->Text.Text(), "first");
}

}  // namespace
}  // namespace qx
