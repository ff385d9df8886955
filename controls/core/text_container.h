// Content containers: what an image panel, a label, a button, a tree item or a grid cell shows is
// held by a container, not by the control. TQXCustomContainer is the common base (change event,
// update lock, drawing into a rectangle, settings saved as named values of a field record);
// TQXTextContainer holds a text with its style, font and margins, lays it out into lines with a
// cache, draws and measures it, and carries an in-place editor (own caret, selection, keys, mouse)
// that the owning panel drives by forwarding its window messages.
//
// Character positions (caret index, selection, line starts) are 1-based and count characters, not
// UTF-8 bytes. Lines end at CR LF, CR or LF; the editor writes CR LF.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "platform/classes.h"
#include "platform/font.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"

namespace qx {

class TComponentSaver;

class TQXCustomContainer : public TPersistent {
  QX_CLASS(TQXCustomContainer, TPersistent)

public:
  TQXCustomContainer() = default;
  ~TQXCustomContainer() override;
  TQXCustomContainer(const TQXCustomContainer&) = delete;
  TQXCustomContainer& operator=(const TQXCustomContainer&) = delete;

  void BeginUpdate() { ++update_count_; }
  // Raises "Счетчик меньше нуля" without a matching BeginUpdate. With changed the change is
  // remembered; the last EndUpdate reports a remembered change once.
  void EndUpdate(bool changed);
  bool IsUpdating() const { return update_count_ > 0; }
  // DoChange unless updating (a change inside the lock is not remembered: writers end with
  // EndUpdate(true)).
  void Changed();

  // A new record holding the saved settings, or nil when nothing was written.
  PCell SaveToCell();
  // Nil does nothing.
  void LoadFromCell(const PCell cell);

  virtual void SaveProperties(TComponentSaver&) {}
  virtual void LoadProperties(TComponentSaver&) {}
  virtual void Draw(TCanvas&, const TRect&) {}
  virtual void Clear() {}
  virtual bool IsEmpty() const { return true; }
  // The base copies nothing.
  void Assign(const TPersistent*) override {}

  TNotifyEvent OnChange;

protected:
  virtual void DoChange();

private:
  int32_t update_count_ = 0;
  bool change_pending_ = false;
};

enum TTextStyleItem : uint8_t {
  tsVertAlignTop, tsVertAlignCenter, tsVertAlignBottom, tsHorizAlignLeft, tsHorizAlignCenter,
  tsHorizAlignRight, tsWordWrap, tsEllipsis, tsActive, tsIgnoreSize, tsMultiline, tsShadow
};
using TTextStyle = TSet<TTextStyleItem>;

// What the owning panel supplies for editing: its canvas (for measuring), its window (where the
// caret shows) and a hook that gives the rectangle the text is drawn into.
struct TTextOwnerInfo {
  TCanvas* Canvas = nullptr;
  HWND Window = 0;
  std::function<void(TObject* sender, TRect& draw_rect)> OnGetDrawRect;
};

struct TQXLineInfo {
  int32_t Start = 1;   // 1-based character index into the text
  int32_t Length = 0;  // characters, line break excluded
  int32_t Width = 0;   // pixels
};

// The lines of the last layout and what it was built for.
struct TQXLinesInfo {
  std::vector<TQXLineInfo> Lines;
  bool Wrapped = false;
  int32_t BuiltWidth = 0;
  int32_t MaxWidth = 0;
  int32_t LineHeight = 0;
};

// The editor's own caret: one pixel wide and one line high, in the owner window's coordinates.
struct TTextCaret {
  bool Visible = false;
  TRect Rect;
};

// A window message forwarded by the owner; Result is set to 1 when the message was consumed.
struct TTextEditMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  TShiftState Shift;
  intptr_t Result = 0;
};

// Modify flag bits: which properties SaveProperties writes.
constexpr uint8_t kTextModifyText = 1;
constexpr uint8_t kTextModifyStyle = 2;
constexpr uint8_t kTextModifyFont = 4;
constexpr uint8_t kTextModifyBorders = 8;

class TQXTextContainer : public TQXCustomContainer {
  QX_CLASS(TQXTextContainer, TQXCustomContainer)

public:
  TQXTextContainer();
  ~TQXTextContainer() override;

  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  TTextStyle TextStyle() const { return style_; }
  void SetTextStyle(TTextStyle style);
  TFont* Font() const { return font_; }
  // The container does not own a font given here.
  void SetFont(TFont* font);
  TRect Borders() const { return borders_; }
  void SetBorders(const TRect& borders);
  uint8_t ModifyFlags() const { return modify_flags_; }
  void SetModifyFlags(uint8_t flags) { modify_flags_ = flags; }
  bool EditChanged() const { return edit_changed_; }
  const std::string& InputTemplate() const { return template_; }
  void SetInputTemplate(const std::string& value) { template_ = value; }
  bool WholeTextMode = false;
  bool ColorOverride = false;
  TColor OverrideColor = 0;
  // A character whose next WM_CHAR is ignored once.
  char32_t SwallowedChar = 0;
  // Not 0: every character but line breaks is shown, measured and hit-tested as this one (a
  // password); the text itself is kept.
  char32_t MaskChar = 0;

  void SetTextByTemplate(const std::string& value);
  std::string GetValueByTemplate() const;

  TTextOwnerInfo& GetOwnerInfo();
  void BeginDraw(TCanvas& canvas);
  void EndDraw();

  TRect GetTextRect(const TRect& r);
  TSize MeasureText(const TRect& r, TTextStyle style);
  TSize GetNaturalSize(TCanvas& canvas);
  TSize GetPreferredSize(TCanvas& canvas, const TRect& r);
  bool HitTest(TCanvas& canvas, const TRect& r, TPoint p);
  void Draw(TCanvas& canvas, const TRect& r) override;
  // The layout for the width (inside BeginDraw); the cache is kept until the next change.
  const TQXLinesInfo& BuildLines(int32_t width, TTextStyle style);
  const TQXLinesInfo* Lines() const { return lines_.get(); }

  void BeginEdit();
  // False when no edit runs. Bit 1 of flags keeps the edited text; it is cleared when the text is
  // what it was before the edit.
  bool EndEdit(uint8_t& flags);
  void AcceptEdit();
  void CancelEdit();
  bool IsEditing() const { return edit_ != nullptr; }
  void HandleEditMessage(TTextEditMessage& message);
  std::string GetSelectedText() const;
  void SelectAll();
  void InsertText(const std::string& s);
  void DeleteSelection();
  int32_t GetCaretIndex() const;
  void SetCaretIndex(int32_t index);
  void SetCaretPos(int32_t column, int32_t row);
  TPoint PointToCaretPos(TPoint p);
  // (column, row); (-1, -1) without an edit.
  TPoint CaretPos() const;
  // Normalised selection [first, second); (0, 0) without an edit.
  std::pair<int32_t, int32_t> Selection() const;
  // The caret while editing, nil otherwise.
  const TTextCaret* Caret() const;

  void Clear() override { SetText(""); }
  bool IsEmpty() const override { return text_.empty(); }
  void Assign(const TPersistent* source) override;
  void SaveProperties(TComponentSaver& saver) override;
  void LoadProperties(TComponentSaver& saver) override;

  TNotifyEvent OnTextChanged;
  std::function<void(TObject* sender, uint8_t& flags)> OnEditEnd;

  // Published: Text, TextStyle, Font.
  static void DeclareProperties(TPropertyDeclarer<TQXTextContainer>& d);

protected:
  void DoChange() override;
  void FontChanged();
  void NotifyTextChanged();
  void TextChanged();

private:
  struct TDrawContext;
  struct TEditContext;
  // BeginDraw over the owner's canvas for the editing operations.
  class TOwnerDraw;

  std::u32string Chars() const;
  // What is shown: the characters, masked with MaskChar.
  std::u32string ShownChars() const;
  std::string ShownText() const;
  void SetChars(const std::u32string& chars);
  TDrawContext& Ctx();
  int32_t LineHeight();
  TRect LineRect(const TRect& text_rect, int32_t row);
  void DrawLines(TCanvas& canvas);
  void DrawLine(TCanvas& canvas, const TRect& line_rect, int32_t row, uint32_t flags);
  void Relayout();
  void PlaceCaret();
  void InvalidateCaret();
  int32_t ExtentOf(int32_t row, int32_t count);
  void EditKey(uint16_t key, int32_t count);
  void HandleKeyDown(TTextEditMessage& message);
  void StopEdit();

  std::string text_;
  TTextStyle style_;
  TFont* font_ = nullptr;
  std::unique_ptr<TFont> owned_font_;
  bool edit_changed_ = false;
  TRect borders_{2, 0, 2, 0};
  uint8_t modify_flags_ = 0;
  std::unique_ptr<TTextOwnerInfo> owner_info_;
  std::unique_ptr<TQXLinesInfo> lines_;
  std::unique_ptr<TDrawContext> draw_;
  std::unique_ptr<TEditContext> edit_;
  std::string template_ = "*";
  TRect last_draw_rect_{};
};

// The text of grid headers and cells: centred vertically, cut with an ellipsis, 4 pixels of room left
// and right (text style 130, borders 4, 0, 4, 0).
std::unique_ptr<TQXTextContainer> MakeGridText();

// Input templates. "*" means none; another template goes to the template engine through
// InputTemplateHooks() (plain editing while no engine is installed).
struct TInputTemplateHooks {
  std::function<void(const std::string& value, const std::string& tmpl, std::string& text)> ValueToText;
  std::function<void(const std::string& text, const std::string& tmpl, std::string& value)> TextToValue;
  std::function<void(const std::string& tmpl, std::u32string& text, char32_t key, int32_t count, int32_t& caret)>
      TypeChar;
  std::function<bool(const std::string& tmpl, const std::u32string& text, int32_t caret)> CheckText;
};
TInputTemplateHooks& InputTemplateHooks();
// The control library's start-up gives the hooks the template engine; the finalization takes it
// back (plain editing again).
void InputTemplatesInitialize();
void InputTemplatesFinalize();

void TemplateValueToText(const std::string& value, const std::string& tmpl, std::string& text);
void TemplateTextToValue(const std::string& text, const std::string& tmpl, std::string& value);
// Deletes count characters at the caret (1-based), then applies the key: a character 10, 13 or
// 32 and above is inserted; 2 deletes at the caret (CR LF as one), 8 deletes before it (CR LF as
// one).
void TemplateEditKey(const std::string& tmpl, std::u32string& text, char32_t key, int32_t count, int32_t& caret);
bool TemplateCheckPos(const std::string& tmpl, const std::u32string& text, int32_t caret);

}  // namespace qx
