// The text editor control: a multi-line editor over the window system's plain-text editor, with a
// line highlighter of ours run per line (its range kept as the line's state), line numbers in a
// gutter, a colour for the caret's line, per-line colours, and search and replace.
//
// Positions are characters (code points) everywhere in this interface; the control converts them
// to the window system's units at its edge. Lines and columns are 1-based, indexes 0-based.
//
// Keys come through the window messages like every control's: the control offers each key-down to
// OnKeyDown first (true takes it), then edits. Tab and the arrow keys stay with the editor.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

namespace qx {

struct TTextSpanStyle {
  TColor Foreground = clNone;  // clNone: the editor's text colour
  bool Bold = false;
  bool Italic = false;
  bool IsDefault() const { return Foreground == clNone && !Bold && !Italic; }
  bool operator==(const TTextSpanStyle&) const = default;
};

// A run of characters of one line in one style.
struct TTextSpan {
  int32_t Start = 0;
  int32_t Length = 0;
  TTextSpanStyle Style;
  bool operator==(const TTextSpan&) const = default;
};

// Colours lines one at a time; a line's range is what the line before left (0 for the first).
class TLineHighlighter {
public:
  virtual ~TLineHighlighter() = default;
  // Appends the line's styled spans (default-styled text may be left out; adjacent spans of one
  // style are joined) and answers the range the next line starts in.
  virtual int32_t HighlightLine(std::string_view line, int32_t start_range, std::vector<TTextSpan>& spans) = 0;
};

// The search option bits.
constexpr uint8_t ssoMatchCase = 0x01;
constexpr uint8_t ssoWholeWord = 0x02;
constexpr uint8_t ssoBackwards = 0x04;
constexpr uint8_t ssoEntireScope = 0x08;
constexpr uint8_t ssoSelectedOnly = 0x10;
constexpr uint8_t ssoReplace = 0x20;
constexpr uint8_t ssoReplaceAll = 0x40;
constexpr uint8_t ssoPrompt = 0x80;

// The answer to the prompt before one replacement.
enum TReplaceAction : uint8_t { rpaCancel, rpaSkip, rpaReplace, rpaReplaceAll };

// "Whole words" are runs of letters, digits and "_".
bool IsSearchWordChar(char32_t ch);

struct TTextEditorImpl;

class TTextEditor : public TWinControl {
  QX_CLASS(TTextEditor, TWinControl)

public:
  explicit TTextEditor(TComponent* owner);
  ~TTextEditor() override;

  void SetText(std::string_view text);
  std::string Text() const;
  int32_t LineCount() const;
  std::string LineText(int32_t line) const;

  // Not owned; nil for plain text. Rehighlight colours every line again.
  void SetHighlighter(TLineHighlighter* highlighter);
  void Rehighlight();
  // The spans the editor shows for a line (1-based), in characters: what the highlighter gave.
  std::vector<TTextSpan> LineSpans(int32_t line) const;

  // A font of that (Windows) name, or the system's fixed font when it is not installed.
  void SetEditorFont(const std::string& name, int32_t size);
  std::string EditorFontFamily() const;
  void SetTabWidth(int32_t chars);
  void SetCurrentLineColor(TColor color);
  // Colours the whole line (1-based; 0 clears): background and text.
  void SetSpecialLine(int32_t line, TColor background, TColor foreground);
  int32_t SpecialLine() const { return special_line_; }

  // The caret as a 0-based character index into the whole text, and as line and column.
  int32_t CaretIndex() const;
  void SetCaretIndex(int32_t index);
  TPoint CaretLineCol() const;
  // Line and column (1-based) of a 0-based character index; past the end gives the end.
  TPoint IndexToLineCol(int32_t index) const;
  // The caret's place in screen coordinates.
  TPoint CaretScreenPos() const;
  // Moves the caret to a client point of the control.
  void SetCaretAtPoint(TPoint client_point);

  std::string SelectedText() const;
  // Selects count characters from the 0-based index (the caret ends after them).
  void Select(int32_t index, int32_t count);
  // Replaces the selection (or inserts at the caret) with the clipboard's text.
  void PasteFromClipboard();
  void InsertText(std::string_view text);

  // Searches from the caret (within the selection with ssoSelectedOnly) and selects the first
  // match; with ssoReplace replaces it, with ssoReplaceAll every one after it too, asking
  // OnReplacePrompt first for each when ssoPrompt is set. Answers the number found (without
  // ssoReplace) or replaced.
  int32_t SearchReplace(std::string_view search, std::string_view replacement, uint8_t options);

  // A key-down offered first: true takes the key from the editor.
  std::function<bool(uint16_t key, TShiftState shift)> OnKeyDown;
  // A button pressed in the text (after the caret moved there).
  std::function<void()> OnClick;
  // A button released in the text, at a client point.
  std::function<void(TMouseButton button, TShiftState shift, TPoint client_point)> OnMouseUp;
  std::function<TReplaceAction(const std::string& found)> OnReplacePrompt;
  std::function<void()> OnChange;

  void WndProc(TMessage& message) override;
  void SetFocus() override;
  bool CanFocus() override;

protected:
  void CreateWnd() override;
  void DestroyWnd() override;
  void Resize() override;

private:
  friend struct TTextEditorImpl;
  void ForwardKey(uint16_t key, TShiftState shift);
  void ApplyExtraSelections();

  std::unique_ptr<TTextEditorImpl> impl_;
  int32_t special_line_ = 0;
  TColor special_background_ = clNone;
  TColor special_foreground_ = clNone;
  TColor current_line_color_ = clNone;
};

}  // namespace qx
