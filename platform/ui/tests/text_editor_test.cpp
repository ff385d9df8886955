// The text editor control: positions in characters, highlighter spans, keys, search and replace.
#include "platform/ui/text_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/tests/ui_fixture.h"

namespace qx::testing {
namespace {

// Colours every "x" blue; an "{" opens a range the next line continues (all red) until a "}".
class TProbeHighlighter : public TLineHighlighter {
public:
  // Works on code points, so Start counts characters and not bytes: in "aяx" the "x" gets Start 2,
  // though its UTF-8 offset is 3. The returned range (0 outside braces, 1 inside) is what the next
  // line must be given as start_range; that is how one "{" colours following lines.
  int32_t HighlightLine(std::string_view line, int32_t start_range, std::vector<TTextSpan>& spans) override {
    ++calls;
    std::u32string chars = Utf8ToChars(line);
    int32_t range = start_range;
    for (int32_t i = 0; i < static_cast<int32_t>(chars.size()); ++i) {
      if (range == 1) {
        spans.push_back({i, 1, {RGB(255, 0, 0), false, false}});
        // The span is pushed before the range drops to 0, so the closing brace itself is still
        // red.
        if (chars[static_cast<size_t>(i)] == U'}') range = 0;
      } else if (chars[static_cast<size_t>(i)] == U'{') {
        range = 1;
        spans.push_back({i, 1, {RGB(255, 0, 0), false, false}});
      } else if (chars[static_cast<size_t>(i)] == U'x') {
        spans.push_back({i, 1, {RGB(0, 0, 255), true, false}});
      }
      // Join as the interface asks.
      if (spans.size() > 1) {
        // Comparing just the last two spans is enough, because any earlier pair was joined when
        // its second half was pushed. For "{b" the spans {5, 1} and {6, 1} become {5, 2}. Popping
        // the last element leaves the reference to the one before it valid.
        TTextSpan& a = spans[spans.size() - 2];
        const TTextSpan& b = spans.back();
        if (a.Style == b.Style && a.Start + a.Length == b.Start) {
          a.Length += b.Length;
          spans.pop_back();
        }
      }
    }
    return range;
  }
  int calls = 0;
};

constexpr uint16_t kF9 = VK_F1 + 8;

class TextEditorTest : public UITest {
protected:
  void SetUp() override {
    UITest::SetUp();
    // The form is passed as the owner, and no test here deletes the editor.
    editor = new TTextEditor(form.get());
    editor->SetBounds(0, 0, 380, 260);
    editor->SetParent(form.get());
    form->Show();
  }
  TTextEditor* editor = nullptr;
};

TEST_F(TextEditorTest, SpansAndPositionsCountCharacters) {
  TProbeHighlighter highlighter;
  editor->SetText("aяx\U0001F600x{b\nc}x");
  editor->SetHighlighter(&highlighter);
  const TTextSpanStyle blue{RGB(0, 0, 255), true, false};
  const TTextSpanStyle red{RGB(255, 0, 0), false, false};
  // What the highlighter said, in characters, after the window system's units went both ways.
  EXPECT_EQ(editor->LineSpans(1), (std::vector<TTextSpan>{{2, 1, blue}, {4, 1, blue}, {5, 2, red}}));
  EXPECT_EQ(editor->LineSpans(2), (std::vector<TTextSpan>{{0, 2, red}, {2, 1, blue}}));
  // Index 5 is the "x" after the character outside the basic plane: line 1, column 6.
  EXPECT_EQ(editor->IndexToLineCol(5), (TPoint{6, 1}));
  EXPECT_EQ(editor->IndexToLineCol(8), (TPoint{1, 2}));
  EXPECT_EQ(editor->IndexToLineCol(100), (TPoint{4, 2}));
  editor->SetCaretIndex(4);
  EXPECT_EQ(editor->CaretIndex(), 4);
  EXPECT_EQ(editor->CaretLineCol(), (TPoint{5, 1}));
  // The arguments are start and length: two characters from index 3, the emoji and the "x" after
  // it.
  editor->Select(3, 2);
  EXPECT_EQ(editor->SelectedText(), "\U0001F600x");

  // An edit recolours the lines after it as their range changes.
  editor->SetCaretIndex(6);
  editor->InsertText("}");
  EXPECT_EQ(editor->LineSpans(2), (std::vector<TTextSpan>{{2, 1, blue}}));
}

TEST_F(TextEditorTest, KeysGoToTheOwnHandlerFirstThenEdit) {
  editor->SetFocus();
  std::vector<uint16_t> offered;
  // Returning true marks the key as handled and keeps it from the editor. Only F9 is claimed, but
  // each key is recorded, so the test also sees that Tab and Return are offered before they edit.
  editor->OnKeyDown = [&](uint16_t key, TShiftState) {
    offered.push_back(key);
    return key == kF9;
  };
  // Each key as the loop handles it: its characters are posted, handled before the next key.
  auto key = [](uint16_t vk, const std::string& text = "") {
    SendKey(vk, {}, text);
    Application->ProcessMessages();
  };
  key('A', "a");
  key('B', "b");
  key(VK_LEFT);
  key(kF9);
  key(VK_TAB, "\t");
  key(VK_RETURN, "\r");
  key('C', "я");
  // Traced: "ab" with the caret moved left between the letters, then a tab, a line break and "я"
  // go in there. The "\r" of Return is stored as "\n".
  EXPECT_EQ(editor->Text(), "a\t\nяb");
  EXPECT_EQ(offered, (std::vector<uint16_t>{'A', 'B', VK_LEFT, kF9, VK_TAB, VK_RETURN, 'C'}));
  // Tab stayed with the editor: the focus did not move on.
  EXPECT_EQ(GetFocus(), editor->Handle());
}

TEST_F(TextEditorTest, ClickFocusesAndReportsTheRelease) {
  editor->SetText("abc\ndef");
  int clicks = 0;
  std::vector<TMouseButton> ups;
  editor->OnClick = [&] { ++clicks; };
  editor->OnMouseUp = [&](TMouseButton button, TShiftState, TPoint) { ups.push_back(button); };
  SendMouse(editor, maClick, {100, 40});
  SendMouse(editor, maClick, {100, 40}, {}, mbRight);
  // The right button reports its release but makes no click, so two presses give one click.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ups, (std::vector<TMouseButton>{mbLeft, mbRight}));
  EXPECT_EQ(GetFocus(), editor->Handle());
}

TEST_F(TextEditorTest, SearchAndReplace) {
  struct TCase {
    const char* name;
    std::string text;
    std::string search, replacement;
    uint8_t options;
    std::vector<TReplaceAction> answers;
    int32_t count;
    std::string after;
  };
  // With whole words, "ab" fails in "abc", "_ab" and "ab1" because letters, underscore and digits
  // all continue a word, which leaves the first and last. Replacing "a" by "aa" gives 2, since the
  // scan goes on after the inserted text; rescanning it would never end. In the skip, replace,
  // cancel row only the second "a" changes, and cancelling leaves the remaining two.
  const std::vector<TCase> cases = {
      {"finds ignoring case", "aXa", "x", "", 0, {}, 1, "aXa"},
      {"case kept", "aXa", "x", "", ssoMatchCase, {}, 0, "aXa"},
      {"replaces the first", "ab ab", "ab", "c", ssoReplace, {}, 1, "c ab"},
      {"replaces all", "ab ab ab", "ab", "c", ssoReplace | ssoReplaceAll, {}, 3, "c c c"},
      {"whole words only", "ab abc _ab ab1 я ab", "ab", "X", ssoReplace | ssoReplaceAll | ssoWholeWord, {}, 2,
       "X abc _ab ab1 я X"},
      {"a Cyrillic letter is a word character", "жab ab", "ab", "X", ssoReplace | ssoReplaceAll | ssoWholeWord, {}, 1,
       "жab X"},
      {"replacement containing the pattern", "aa", "a", "aa", ssoReplace | ssoReplaceAll, {}, 2, "aaaa"},
      {"prompt: skip, replace, cancel", "a a a a", "a", "b", ssoReplace | ssoReplaceAll | ssoPrompt,
       {rpaSkip, rpaReplace, rpaCancel}, 1, "a b a a"},
      {"prompt: replace all stops asking", "a a a", "a", "b", ssoReplace | ssoReplaceAll | ssoPrompt,
       {rpaReplaceAll}, 3, "b b b"},
      {"the empty pattern", "abc", "", "x", ssoReplace | ssoReplaceAll, {}, 0, "abc"},
  };
  for (const auto& c : cases) {
    editor->SetText(c.text);
    // The search starts at the caret, and the same editor serves every row, so the caret goes back
    // to the start.
    editor->SetCaretIndex(0);
    size_t asked = 0;
    editor->OnReplacePrompt = [&](const std::string& found) {
      EXPECT_EQ(found, c.search) << c.name;
      // When the answers run out the handler cancels, which ends the run without reading past the
      // list.
      return asked < c.answers.size() ? c.answers[asked++] : rpaCancel;
    };
    EXPECT_EQ(editor->SearchReplace(c.search, c.replacement, c.options), c.count) << c.name;
    EXPECT_EQ(editor->Text(), c.after) << c.name;
    EXPECT_EQ(asked, c.answers.size()) << c.name;
  }
  // A search selects the match; the next one goes on after it.
  editor->SetText("ab ab");
  editor->SetCaretIndex(0);
  editor->SearchReplace("ab", "", 0);
  editor->SearchReplace("ab", "", 0);
  // The first search takes characters 0 to 2 and the second 3 to 5, with the caret left at the end
  // of the match.
  EXPECT_EQ(editor->CaretIndex(), 5);
  // Only in the selection.
  editor->SetText("ab ab ab");
  // Four characters from index 2 are " ab ", which holds just the middle word.
  editor->Select(2, 4);
  EXPECT_EQ(editor->SearchReplace("ab", "c", ssoReplace | ssoReplaceAll | ssoSelectedOnly), 1);
  EXPECT_EQ(editor->Text(), "ab c ab");
}

TEST_F(TextEditorTest, FontFallsBackToAFixedOne) {
  editor->SetEditorFont("Courier New", 10);
  EXPECT_EQ(editor->EditorFontFamily(), "DejaVu Sans Mono");
  // An unknown family must give some installed fixed-width font: not the requested name echoed
  // back, and not the proportional DejaVu Sans.
  editor->SetEditorFont("No Such Font Anywhere", 10);
  EXPECT_FALSE(editor->EditorFontFamily().empty());
  EXPECT_NE(editor->EditorFontFamily(), "No Such Font Anywhere");
  EXPECT_NE(editor->EditorFontFamily(), "DejaVu Sans");
}

}  // namespace
}  // namespace qx::testing
