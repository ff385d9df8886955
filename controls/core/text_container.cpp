/*
 * Lays out, paints, measures and edits a block of text on a canvas supplied by the caller, and
 * stores its properties in a cell. The text is kept as UTF-8, while layout and editing work on
 * decoded code points whose caret and line-start indexes count from 1. BuildLines makes the cached
 * layout on demand and DoChange drops it, so measuring, painting and caret placement share one set
 * of lines. Anything that measures must run between BeginDraw and EndDraw, which nest; editing
 * binds the owner's canvas through TOwnerDraw. Keystrokes pass through the input template hooks or
 * a plain fallback, then the text is stored, the change announced and the caret placed again.
 */
#include "controls/core/text_container.h"

#include <algorithm>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "platform/codepage.h"
#include "platform/scope_close.h"
#include "platform/ui/graphics.h"
#include "script/masks/template_masks.h"

namespace qx {

// --- TQXCustomContainer ---

TQXCustomContainer::~TQXCustomContainer() { OnChange = nullptr; }

// Updates nest, and a change reported at an inner level waits for the outermost end:
// EndUpdate(true) followed by the outer EndUpdate(false) still raises one Changed.
void TQXCustomContainer::EndUpdate(bool changed) {
  if (update_count_ <= 0) RaiseError("Счетчик меньше нуля");
  --update_count_;
  if (changed) change_pending_ = true;
  if (update_count_ == 0 && change_pending_) {
    // Cleared before the call, so a listener that opens and closes an update of its own does not
    // raise the same change again.
    change_pending_ = false;
    Changed();
  }
}

// A call during an update is dropped without setting change_pending_; whoever closes the update
// has to pass true for listeners to hear of it.
void TQXCustomContainer::Changed() {
  if (!IsUpdating()) DoChange();
}

void TQXCustomContainer::DoChange() {
  if (OnChange) OnChange(this);
}

PCell TQXCustomContainer::SaveToCell() {
  TObjMaker maker = TObjMaker::CreateNew();
  TComponentSaver saver(maker);
  SaveProperties(saver);
  // Nothing written means a null cell, which LoadFromCell accepts and answers by leaving the
  // object as it is.
  if (maker.Count(0) == 0) return nullptr;
  return maker.ExtractObj(true);
}

void TQXCustomContainer::LoadFromCell(const PCell cell) {
  if (cell == nullptr) return;
  TObjMaker maker = TObjMaker::CreateOn(cell, false);
  TComponentSaver saver(maker);
  LoadProperties(saver);
}

// --- input templates ---

std::unique_ptr<TQXTextContainer> MakeGridText() {
  auto text = std::make_unique<TQXTextContainer>();
  // With tsEllipsis and no wrapping, GetPreferredSize reports just the side borders as the width,
  // here 4 + 4 = 8, however long the text is.
  text->SetTextStyle({tsVertAlignCenter, tsEllipsis});
  text->SetBorders({4, 0, 4, 0});
  return text;
}

TInputTemplateHooks& InputTemplateHooks() {
  // Built on the first call, so it is ready whatever the start-up order. While a hook is unset,
  // the Template functions below use their plain fallbacks.
  static TInputTemplateHooks hooks;
  return hooks;
}

void InputTemplatesInitialize() {
  TInputTemplateHooks& hooks = InputTemplateHooks();
  hooks.ValueToText = [](const std::string& value, const std::string& tmpl, std::string& text) {
    ValueToTemplateText(value, tmpl, text);
  };
  hooks.TextToValue = [](const std::string& text, const std::string& tmpl, std::string& value) {
    TemplateToValueText(text, tmpl, value);
  };
  hooks.TypeChar = [](const std::string& tmpl, std::u32string& text, char32_t key, int32_t count, int32_t& caret) {
    TemplateTypeChar(tmpl, text, key, count, caret);
  };
  hooks.CheckText = [](const std::string& tmpl, const std::u32string& text, int32_t caret) {
    return TemplateCheckText(tmpl, text, caret);
  };
}

// Replaces the whole set with a fresh one, which sends templates other than "*" back to the plain
// fallbacks.
void InputTemplatesFinalize() { InputTemplateHooks() = TInputTemplateHooks(); }

// The template "*" means no conversion: value and text are then the same string. The same holds
// for other templates while no hook is set.
void TemplateValueToText(const std::string& value, const std::string& tmpl, std::string& text) {
  if (tmpl != "*" && InputTemplateHooks().ValueToText) {
    InputTemplateHooks().ValueToText(value, tmpl, text);
    return;
  }
  text = value;
}

void TemplateTextToValue(const std::string& text, const std::string& tmpl, std::string& value) {
  if (tmpl != "*" && InputTemplateHooks().TextToValue) {
    InputTemplateHooks().TextToValue(text, tmpl, value);
    return;
  }
  value = text;
}

// The fallback edits plain text around a 1-based caret that stands before character number caret.
// First count characters from the caret on are removed, then the key acts. With "abcd", caret 2,
// count 2 and key X, "bc" goes, X is inserted and the result is "aXd" with the caret at 3.
void TemplateEditKey(const std::string& tmpl, std::u32string& text, char32_t key, int32_t count, int32_t& caret) {
  if (tmpl != "*" && InputTemplateHooks().TypeChar) {
    InputTemplateHooks().TypeChar(tmpl, text, key, count, caret);
    return;
  }
  const int32_t len = static_cast<int32_t>(text.size());
  // len + 1 is the position after the last character, so an empty text still has the one valid
  // caret position 1.
  caret = std::clamp(caret, 1, len + 1);
  if (count > 0) text.erase(static_cast<size_t>(caret - 1), static_cast<size_t>(std::min(count, len - caret + 1)));
  // Line feed and carriage return are the control codes that count as text; keys 2 and 8 are
  // commands, and the others below 32 change nothing.
  if (key == 10 || key == 13 || key >= 32) {
    text.insert(text.begin() + (caret - 1), key);
    // Key 2 with a count above 0 removes just the range erased above, which is what
    // DeleteSelection needs; with count 0 it deletes the character at the caret.
    ++caret;
  } else if (key == 2 && count == 0) {
    if (caret <= static_cast<int32_t>(text.size())) {
      // A CR LF pair is deleted as one, otherwise half a line break would stay behind.
      const bool cr_lf = text[caret - 1] == U'\r' && caret < static_cast<int32_t>(text.size()) && text[caret] == U'\n';
      text.erase(static_cast<size_t>(caret - 1), cr_lf ? 2 : 1);
    }
  } else if (key == 8) {
    if (caret > 1) {
      // The same pairing backwards: in "a\r\nb" with the caret at 4, both break characters go and
      // the caret lands at 2, between a and b.
      const bool cr_lf = text[caret - 2] == U'\n' && caret > 2 && text[caret - 3] == U'\r';
      const int32_t n = cr_lf ? 2 : 1;
      text.erase(static_cast<size_t>(caret - 1 - n), static_cast<size_t>(n));
      caret -= n;
    }
  }
}

// Without a template or a hook the caret may stand anywhere.
bool TemplateCheckPos(const std::string& tmpl, const std::u32string& text, int32_t caret) {
  if (tmpl != "*" && InputTemplateHooks().CheckText) return InputTemplateHooks().CheckText(tmpl, text, caret);
  return true;
}

// --- TQXTextContainer ---

namespace {

std::u32string ToChars(std::string_view s) {
  std::u32string out;
  size_t pos = 0;
  while (pos < s.size()) out.push_back(Utf8Decode(s, pos));
  return out;
}

std::string ToUtf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) Utf8Append(out, c);
  return out;
}

// Flags for the whole-text path, where DrawText does the layout. DT_NOPREFIX keeps an ampersand as
// a plain character. Vertical alignment has no flag here because GetTextRect moves the rectangle
// instead.
uint32_t StyleFlags(TTextStyle style) {
  uint32_t flags = DT_NOPREFIX;
  if (style.Contains(tsHorizAlignCenter)) flags |= DT_CENTER;
  if (style.Contains(tsHorizAlignRight)) flags |= DT_RIGHT;
  if (style.Contains(tsWordWrap)) flags |= DT_WORDBREAK;
  if (style.Contains(tsEllipsis)) flags |= DT_WORD_ELLIPSIS;
  return flags;
}

// Gives a line height even when the text is empty. It measures the font selected at the moment, so
// the container's font must already be bound by BeginDraw.
int32_t TextHeightOfA(TCanvas& canvas) {
  TSize size;
  GetTextExtentPoint32(&canvas, "A", size);
  return size.cy;
}

}  // namespace

// Lives from the outermost BeginDraw to its EndDraw. The old font and colour hold a value worth
// restoring only when FontSelected is true.
struct TQXTextContainer::TDrawContext {
  TCanvas* Canvas = nullptr;
  int32_t Nesting = 0;
  TRect DrawRect;
  HFONT OldFont = nullptr;
  uint32_t OldColor = 0;
  bool FontSelected = false;
};

// Exists only while editing, so a non-null edit_ is the test for edit mode. Column and Row count
// from 0 and start at -1, which makes the first SetCaretPos(0, 0) count as a move on both axes.
struct TQXTextContainer::TEditContext {
  int32_t Column = -1;
  int32_t Row = -1;
  // Pixel distance of the caret from the start of its line. Vertical moves keep it, so passing
  // through a short line does not lose the column.
  int32_t CaretX = 0;
  int32_t Index = 1;  // the caret index of (Column, Row), kept while the layout is rebuilt
  // The selection runs from the smaller to the larger of these two indexes, the larger one
  // excluded. Equal values mean no selection, and the anchor may lie after the end.
  int32_t SelAnchor = 1;
  int32_t SelEnd = 1;
  // Both the text to restore on cancel and the yardstick by which EndEdit decides whether anything
  // was changed.
  std::string TextBefore;
  TTextStyle StyleBefore;
  bool MouseDown = false;
  TTextCaret Caret;
};

// Editing runs outside painting: it measures through the owner's canvas.
class TQXTextContainer::TOwnerDraw {
public:
  // Dereferences the owner info and its canvas untested, so it may be made only while editing:
  // BeginEdit refuses to start without both. Being a scope object, it also balances BeginDraw on
  // early returns.
  explicit TOwnerDraw(TQXTextContainer& c) : c_(c) { c_.BeginDraw(*c_.owner_info_->Canvas); }
  ~TOwnerDraw() { c_.EndDraw(); }
  TOwnerDraw(const TOwnerDraw&) = delete;
  TOwnerDraw& operator=(const TOwnerDraw&) = delete;

private:
  TQXTextContainer& c_;
};

TQXTextContainer::TQXTextContainer() = default;

void TQXTextContainer::DeclareProperties(TPropertyDeclarer<TQXTextContainer>& d) {
  d.String("Text", &TQXTextContainer::Text, &TQXTextContainer::SetText);
  d.Set("TextStyle", &TQXTextContainer::TextStyle, &TQXTextContainer::SetTextStyle,
        {"tsVertAlignTop", "tsVertAlignCenter", "tsVertAlignBottom", "tsHorizAlignLeft", "tsHorizAlignCenter",
         "tsHorizAlignRight", "tsWordWrap", "tsEllipsis", "tsActive", "tsIgnoreSize", "tsMultiline", "tsShadow"});
  d.Class("Font", &TQXTextContainer::Font, &TQXTextContainer::SetFont);
}

TQXTextContainer::~TQXTextContainer() {
  // An edit still open is closed without OnEditEnd and without restoring the earlier text;
  // listeners of OnChange are still told.
  if (edit_ != nullptr) {
    InvalidateCaret();
    style_ = edit_->StyleBefore;
    edit_.reset();
    Changed();
  }
  // The font's handler captures this container, and a borrowed font can outlive it, so the handler
  // is removed before the pointer is dropped.
  if (font_ != nullptr) font_->OnChange = nullptr;
  font_ = nullptr;
  owned_font_.reset();
  OnTextChanged = nullptr;
  OnEditEnd = nullptr;
}

std::u32string TQXTextContainer::Chars() const { return ToChars(text_); }

// Masking replaces characters one for one, so indexes into the shown text fit the real text. Line
// breaks stay unmasked, which keeps the lines split at the same places.
std::u32string TQXTextContainer::ShownChars() const {
  std::u32string chars = ToChars(text_);
  if (MaskChar != 0)
    for (char32_t& c : chars)
      if (c != U'\r' && c != U'\n') c = MaskChar;
  return chars;
}

std::string TQXTextContainer::ShownText() const { return MaskChar != 0 ? ToUtf8(ShownChars()) : text_; }
void TQXTextContainer::SetChars(const std::u32string& chars) { text_ = ToUtf8(chars); }

void TQXTextContainer::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  // Text set from code does not count as edited. modify_flags_ is left alone too, whereas
  // TextChanged, used for typing, sets the flag that makes SaveProperties write the text.
  edit_changed_ = false;
  NotifyTextChanged();
  Changed();
}

void TQXTextContainer::SetTextStyle(TTextStyle style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TQXTextContainer::SetBorders(const TRect& borders) {
  if (borders == borders_) return;
  borders_ = borders;
  Changed();
}

// The font is borrowed unless owned_font_ also holds it, in which case it is freed when replaced.
// Null is allowed; BeginDraw then leaves the canvas's own font in place.
void TQXTextContainer::SetFont(TFont* font) {
  if (font == font_) return;
  if (font_ != nullptr) {
    font_->OnChange = nullptr;
    if (owned_font_.get() == font_) owned_font_.reset();
  }
  font_ = font;
  // Later changes made to the font itself also invalidate the layout through this handler.
  if (font_ != nullptr) font_->OnChange = [this](TFont*) { FontChanged(); };
  FontChanged();
}

void TQXTextContainer::SetTextByTemplate(const std::string& value) {
  std::string text;
  TemplateValueToText(value, template_, text);
  SetText(text);
}

std::string TQXTextContainer::GetValueByTemplate() const {
  std::string value;
  TemplateTextToValue(text_, template_, value);
  return value;
}

void TQXTextContainer::DoChange() {
  // Dropped before listeners run, so one that measures the text gets a new layout and not the
  // stale one.
  lines_.reset();
  TQXCustomContainer::DoChange();
}

void TQXTextContainer::FontChanged() {
  // Dropped here as well because Changed does nothing during an update, and the old measurements
  // no longer fit the font.
  lines_.reset();
  Changed();
}

void TQXTextContainer::NotifyTextChanged() {
  // During an update this notification is lost, not postponed: the closing EndUpdate raises
  // Changed but not OnTextChanged.
  if (!IsUpdating() && OnTextChanged) OnTextChanged(this);
}

// The path for edits made through the caret: it marks the text as one to save and as edited, then
// tells text listeners before general ones.
void TQXTextContainer::TextChanged() {
  modify_flags_ |= kTextModifyText;
  edit_changed_ = true;
  NotifyTextChanged();
  Changed();
}

// A source of another class is ignored. The scope ends with EndUpdate(true), so the setters below
// lead to one change notification instead of several, even when nothing differed.
void TQXTextContainer::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQXTextContainer*>(source);
  if (other == nullptr) return;
  TUpdateScope update(this, [](TQXTextContainer& self) { self.EndUpdate(true); });
  SetText(other->text_);
  if (other->font_ != nullptr) {
    // The font's settings are copied, not its pointer. A font is created and owned here only when
    // there is none yet; an existing one is overwritten in place, whoever owns it.
    if (font_ == nullptr) {
      auto font = std::make_unique<TFont>();
      TFont* raw = font.get();
      SetFont(raw);
      owned_font_ = std::move(font);
    }
    font_->Assign(other->font_);
  } else {
    SetFont(nullptr);
  }
  SetTextStyle(other->style_);
  SetBorders(other->borders_);
  modify_flags_ = other->modify_flags_;
}

// --- persistence ---

void TQXTextContainer::SaveProperties(TComponentSaver& saver) {
  // The flags byte says which of the values below were written, and LoadProperties reads nothing
  // without it. Properties whose flag is clear are left out of the cell.
  if (modify_flags_ != 0) saver.WriteValue("ModifyFlags", FlagsCell(&modify_flags_, 1));
  if (modify_flags_ & kTextModifyText) saver.WriteValue("Text", StrCell(text_));
  if (modify_flags_ & kTextModifyStyle) {
    // Two bytes, low byte first, whatever the machine's byte order: 0x0182 is stored as 82 01 and
    // put together again the same way on loading.
    const uint16_t bits = static_cast<uint16_t>(style_.Bits());
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
    saver.WriteValue("TextStyle", FlagsCell(bytes, 2));
  }
  if (modify_flags_ & kTextModifyBorders) saver.WriteValue("Borders", RectCell(borders_));
  if ((modify_flags_ & kTextModifyFont) && font_ != nullptr) saver.WriteValue("Font", TComponentSaver::SaveFont(*font_));
}

// Without a flags value the object stays as it was. Style and border values of an unexpected size
// are skipped, and the current setting remains.
void TQXTextContainer::LoadProperties(TComponentSaver& saver) {
  PCell flags = saver.ReadValue("ModifyFlags");
  if (flags == nullptr) return;
  if (CellDataSize(flags) >= 1) modify_flags_ = CellData(flags)[0];
  if (modify_flags_ & kTextModifyText) SetText(CellToStr(saver.ReadValue("Text")));
  if (modify_flags_ & kTextModifyStyle) {
    PCell cell = saver.ReadValue("TextStyle");
    if (CellDataSize(cell) >= 2) SetTextStyle(TTextStyle::FromBits(CellData(cell)[0] | (CellData(cell)[1] << 8)));
  }
  if (modify_flags_ & kTextModifyFont) {
    PCell cell = saver.ReadValue("Font");
    if (cell != nullptr) {
      // The loaded font needs an object to go into; one made here belongs to the container through
      // owned_font_.
      if (font_ == nullptr) {
        auto font = std::make_unique<TFont>();
        TFont* raw = font.get();
        SetFont(raw);
        owned_font_ = std::move(font);
      }
      TComponentSaver::LoadFont(*font_, cell);
      // Whatever character set was stored with the font is replaced by the default one.
      font_->SetCharset(DEFAULT_CHARSET);
    }
  }
  if (modify_flags_ & kTextModifyBorders) {
    PCell cell = saver.ReadValue("Borders");
    if (CellDataSize(cell) == 16) {
      const uint8_t* d = CellData(cell);
      // Reads a 32-bit value low byte first. The top byte is widened to unsigned before the shift
      // so that a negative number does not shift into an int's sign bit: FC FF FF FF gives -4.
      auto le = [d](int i) {
        return static_cast<int32_t>(d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (static_cast<uint32_t>(d[i + 3]) << 24));
      };
      SetBorders({le(0), le(4), le(8), le(12)});
    }
  }
}

// --- drawing context ---

TTextOwnerInfo& TQXTextContainer::GetOwnerInfo() {
  // Made on first request. Painting works without it, but BeginEdit needs it with a canvas set.
  if (owner_info_ == nullptr) owner_info_ = std::make_unique<TTextOwnerInfo>();
  return *owner_info_;
}

void TQXTextContainer::BeginDraw(TCanvas& canvas) {
  // Only the outermost call binds. A nested call just raises the count and keeps the first canvas,
  // whatever canvas it was given.
  if (draw_ == nullptr) {
    draw_ = std::make_unique<TDrawContext>();
    draw_->Canvas = &canvas;
    // Starts from the rectangle last painted or hit-tested, so editing between paints lays the
    // text out in the same place; the owner's handler may then replace it.
    draw_->DrawRect = last_draw_rect_;
    if (font_ != nullptr) {
      draw_->OldFont = SelectObject(&canvas, font_);
      draw_->OldColor = SetTextColor(&canvas, font_->Color());
      draw_->FontSelected = true;
    }
    if (owner_info_ != nullptr && owner_info_->OnGetDrawRect) owner_info_->OnGetDrawRect(this, draw_->DrawRect);
  }
  ++draw_->Nesting;
}

void TQXTextContainer::EndDraw() {
  if (draw_ == nullptr) return;
  if (--draw_->Nesting > 0) return;
  // The outermost end gives the canvas back its font and colour; inner ends leave them for the
  // code still drawing.
  if (draw_->FontSelected) {
    SelectObject(draw_->Canvas, draw_->OldFont);
    SetTextColor(draw_->Canvas, draw_->OldColor);
  }
  draw_.reset();
}

// Valid only between BeginDraw and EndDraw, since it dereferences the context untested.
TQXTextContainer::TDrawContext& TQXTextContainer::Ctx() { return *draw_; }

int32_t TQXTextContainer::LineHeight() { return lines_ != nullptr ? lines_->LineHeight : TextHeightOfA(*Ctx().Canvas); }

// --- layout and measuring ---

const TQXLinesInfo& TQXTextContainer::BuildLines(int32_t width, TTextStyle style) {
  // Splits the shown text at CR, LF or CR LF, and when wrapping also at spaces. Without wrapping
  // the width plays no part, so that cache serves any width.
  const bool wrap = style.Contains(tsWordWrap);
  // A cache is reused only for the same wrapping and, when wrapping, the same width: a layout
  // built for another width can share its widest line with this one and still break elsewhere.
  if (lines_ != nullptr && lines_->Wrapped == wrap && (!wrap || lines_->BuiltWidth == width)) return *lines_;
  TCanvas& canvas = *Ctx().Canvas;
  lines_ = std::make_unique<TQXLinesInfo>();
  lines_->Wrapped = wrap;
  lines_->BuiltWidth = width;
  lines_->LineHeight = TextHeightOfA(canvas);
  const std::u32string chars = ShownChars();
  const int32_t n = static_cast<int32_t>(chars.size());
  // Start is stored counting from 1 and Length leaves out the break characters: "ab\r\ncd" gives
  // lines (1, 2) and (5, 2). Trailing spaces do count in the width.
  auto add_line = [&](int32_t start, int32_t length) {
    TSize size;
    GetTextExtentPoint32(&canvas, ToUtf8(std::u32string_view(chars).substr(static_cast<size_t>(start), static_cast<size_t>(length))), size);
    lines_->Lines.push_back({start + 1, length, size.cx});
    lines_->MaxWidth = std::max(lines_->MaxWidth, size.cx);
  };
  int32_t i = 0;
  while (true) {
    int32_t end = i;
    while (end < n && chars[end] != U'\r' && chars[end] != U'\n') ++end;
    // An empty paragraph still gets a line of length 0. Blank lines therefore keep their height,
    // and an empty text yields one line, not none.
    if (!wrap || end == i) {
      add_line(i, end - i);
    } else {
      int32_t p = i;
      while (p < end) {
        const std::u32string_view rest = std::u32string_view(chars).substr(static_cast<size_t>(p), static_cast<size_t>(end - p));
        const int32_t rest_len = end - p;
        int fit = 0;
        GetTextExtentExPoint(&canvas, ToUtf8(rest), width, &fit, nullptr);
        int32_t take = fit;
        if (fit < rest_len) {
          // Looks back for the last space that fits. In "aaa bbb ccc" with 5 characters fitting,
          // it is found at 3, so the line takes "aaa " and the next starts at "bbb".
          int32_t space = fit - 1;
          while (space >= 0 && rest[space] != U' ') --space;
          if (space >= 0) {
            if (rest[fit] == U' ') {
              // The break falls right after a word, so the spaces that follow stay on this line,
              // even past the width, and the next line starts with a word.
              take = fit;
              while (take < rest_len && rest[take] == U' ') ++take;
            } else {
              take = space + 1;
            }
          } else {
            // No space before: the word stays whole, up to just after the next space.
            take = fit;
            while (take < rest_len && rest[take] != U' ') ++take;
            if (take < rest_len) ++take;
          }
        }
        // Each pass has to consume a character, or the loop would not end.
        if (take == 0) take = 1;
        add_line(p, take);
        p += take;
      }
    }
    if (end >= n) break;
    i = end + ((chars[end] == U'\r' && end + 1 < n && chars[end + 1] == U'\n') ? 2 : 1);
    // "ab\n" gives (1, 2) and (4, 0), which lets the caret stand after the final break.
    if (i >= n) {
      add_line(n, 0);  // a break at the very end starts an empty last line
      break;
    }
  }
  return *lines_;
}

TSize TQXTextContainer::MeasureText(const TRect& r, TTextStyle style) {
  TCanvas& canvas = *Ctx().Canvas;
  // DrawText measures the text here and the line cache is not used. Otherwise the size is the
  // widest line by the number of lines times the line height.
  if (WholeTextMode) {
    if (text_.empty()) return {0, 0};
    TRect calc = r;
    DrawText(&canvas, ShownText(), calc, StyleFlags(style) | DT_CALCRECT);
    return {calc.Right - calc.Left, calc.Bottom - calc.Top};
  }
  const TQXLinesInfo& lines = BuildLines(std::max(r.Right - r.Left, 0), style);
  return {lines.MaxWidth, std::max<int32_t>(static_cast<int32_t>(lines.Lines.size()), 1) * lines.LineHeight};
}

TRect TQXTextContainer::GetTextRect(const TRect& r) {
  // Insets the borders, then places the measured text vertically. Centring 16 pixels in 40 moves
  // the top down by 12; text taller than the space sticks out on both sides. With top alignment
  // the whole inset rectangle is returned, not just the text's height.
  TRect t{r.Left + borders_.Left, r.Top + borders_.Top, r.Right - borders_.Right, r.Bottom - borders_.Bottom};
  const TSize size = MeasureText(t, style_);
  const int32_t avail = std::max(t.Bottom - t.Top, 0);
  if (style_.Contains(tsVertAlignCenter)) {
    t.Top += (avail - size.cy) / 2;
    t.Bottom = t.Top + size.cy;
  } else if (style_.Contains(tsVertAlignBottom)) {
    t.Top = t.Top + avail - size.cy;
  }
  // Shifts the text one pixel right and down; the width stays the same, so the layout just
  // measured still fits.
  if (style_.Contains(tsActive)) {
    ++t.Left;
    ++t.Top;
    ++t.Right;
    ++t.Bottom;
  }
  return t;
}

TSize TQXTextContainer::GetNaturalSize(TCanvas& canvas) {
  BeginDraw(canvas);
  TSize size;
  // The empty style means no wrapping, so the empty rectangle's width does not matter. An empty
  // text has no width but keeps the height of one line.
  if (!text_.empty()) size = MeasureText(TRect{}, TTextStyle{});
  else size = {0, TextHeightOfA(canvas)};
  EndDraw();
  return size;
}

TSize TQXTextContainer::GetPreferredSize(TCanvas& canvas, const TRect& r) {
  const int32_t bx = borders_.Left + borders_.Right;
  const int32_t by = borders_.Top + borders_.Bottom;
  if (style_.Contains(tsIgnoreSize)) return {0, 0};
  if (style_.Contains(tsWordWrap)) {
    BeginDraw(canvas);
    // At one pixel wide, nearly every word gets its own line, so the widest line gives the
    // narrowest useful width.
    TRect narrow = r;
    narrow.Right = narrow.Left + 1;
    const int32_t w = MeasureText(narrow, style_).cx + bx;
    // The height is measured separately at the width really offered, less the side borders.
    TRect less = r;
    less.Right -= bx;
    const int32_t h = MeasureText(less, style_).cy + by;
    EndDraw();
    return {w, h};
  }
  if (style_.Contains(tsEllipsis)) return {bx, GetNaturalSize(canvas).cy + by};
  const TSize natural = GetNaturalSize(canvas);
  return {natural.cx + bx, natural.cy + by};
}

bool TQXTextContainer::HitTest(TCanvas& canvas, const TRect& r, TPoint p) {
  BeginDraw(canvas);
  // Set after BeginDraw, which may have filled in another rectangle. It is also remembered, so
  // later caret work uses the place tested here.
  Ctx().DrawRect = r;
  last_draw_rect_ = r;
  const TRect t = GetTextRect(r);
  EndDraw();
  // Right and bottom edges are outside, so neighbouring rectangles never both claim a point.
  return p.X >= t.Left && p.X < t.Right && p.Y >= t.Top && p.Y < t.Bottom;
}

TRect TQXTextContainer::LineRect(const TRect& text_rect, int32_t row) {
  // Needs a layout already built. Alignment uses this line's own width, then the sides are cut to
  // the text rectangle: in 0 to 100, a centred line of 60 gets 20 to 80, and one of 140 is cut
  // from -20 to 120 down to 0 to 100.
  const TQXLineInfo& line = lines_->Lines[static_cast<size_t>(row)];
  const int32_t w = line.Width;
  int32_t left = text_rect.Left;
  if (style_.Contains(tsHorizAlignCenter)) left += (text_rect.Right - text_rect.Left - w) / 2;
  else if (style_.Contains(tsHorizAlignRight)) left = text_rect.Right - w;
  TRect r{left, text_rect.Top + row * lines_->LineHeight, left + w, text_rect.Top + (row + 1) * lines_->LineHeight};
  r.Left = std::max(r.Left, text_rect.Left);
  r.Right = std::min(r.Right, text_rect.Right);
  return r;
}

// --- drawing ---

void TQXTextContainer::Draw(TCanvas& canvas, const TRect& r) {
  BeginDraw(canvas);
  // Read after BeginDraw, so it is the font's colour when a font is set; it is put back before
  // EndDraw.
  const uint32_t color = GetTextColor(&canvas);
  // The shadow is painted first, one pixel right and down, so that the text covers it. The
  // override colour is applied afterwards and leaves the shadow black.
  if (style_.Contains(tsShadow)) {
    SetTextColor(&canvas, clBlack);
    Ctx().DrawRect = {r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
    DrawLines(canvas);
    SetTextColor(&canvas, color);
  }
  Ctx().DrawRect = r;
  // The unshifted rectangle is the one remembered for editing, not the shadow's.
  last_draw_rect_ = r;
  if (ColorOverride) SetTextColor(&canvas, OverrideColor);
  DrawLines(canvas);
  if (edit_ != nullptr && edit_->Caret.Visible) {
    // The caret is a solid block in the current text colour; the brush belongs to the caller and
    // is restored.
    const TColor brush = canvas.Brush()->Color();
    const TBrushStyle brush_style = canvas.Brush()->Style();
    canvas.Brush()->SetColor(static_cast<TColor>(GetTextColor(&canvas)));
    canvas.Brush()->SetStyle(bsSolid);
    canvas.FillRect(edit_->Caret.Rect);
    canvas.Brush()->SetColor(brush);
    canvas.Brush()->SetStyle(brush_style);
  }
  SetTextColor(&canvas, color);
  EndDraw();
}

void TQXTextContainer::DrawLines(TCanvas& canvas) {
  const TRect text_rect = GetTextRect(Ctx().DrawRect);
  if (WholeTextMode) {
    TRect t = text_rect;
    DrawText(&canvas, ShownText(), t, StyleFlags(style_));
    return;
  }
  // GetTextRect has measured at this same width, so the call normally returns the cached layout.
  BuildLines(std::max(text_rect.Right - text_rect.Left, 0), style_);
  const TRect clip = canvas.ClipRect();
  const uint32_t flags = DT_NOPREFIX | (style_.Contains(tsEllipsis) ? DT_END_ELLIPSIS : 0);
  for (int32_t row = 0; row < static_cast<int32_t>(lines_->Lines.size()); ++row) {
    const TRect lr = LineRect(text_rect, row);
    // Lines wholly outside the clip are skipped, which saves decoding and measuring them.
    if (lr.Bottom <= clip.Top || lr.Top >= clip.Bottom || lr.Right <= clip.Left || lr.Left >= clip.Right) continue;
    DrawLine(canvas, lr, row, flags);
  }
}

void TQXTextContainer::DrawLine(TCanvas& canvas, const TRect& line_rect, int32_t row, uint32_t flags) {
  const TQXLineInfo& line = lines_->Lines[static_cast<size_t>(row)];
  const std::u32string chars = ShownChars();
  auto piece = [&](int32_t from, int32_t count) {
    return ToUtf8(std::u32string_view(chars).substr(static_cast<size_t>(from - 1), static_cast<size_t>(count)));
  };
  const auto [sel_start, sel_end] = Selection();
  // Cuts the selection to this line. For a line starting at 5 with length 4 and a selection from 3
  // to 7, nothing comes before it, 2 characters are selected and 2 follow.
  const int32_t a = std::clamp(sel_start, line.Start, line.Start + line.Length);
  const int32_t b = std::clamp(sel_end, line.Start, line.Start + line.Length);
  // A line without selected text is drawn in one piece, with the ellipsis flag if the style asks
  // for it.
  if (edit_ == nullptr || a >= b) {
    TRect r = line_rect;
    DrawText(&canvas, piece(line.Start, line.Length), r, flags);
    return;
  }
  int32_t x = line_rect.Left;
  auto draw_part = [&](int32_t from, int32_t count, bool selected) {
    if (count <= 0) return;
    const std::string s = piece(from, count);
    TSize size;
    GetTextExtentPoint32(&canvas, s, size);
    // The piece is cut at the line's right edge, but x below advances by the full width so the
    // next piece starts where its text belongs.
    TRect r{x, line_rect.Top, std::min(x + size.cx, line_rect.Right), line_rect.Bottom};
    if (selected) {
      // The three settings are saved and restored so that the unselected piece that follows is
      // drawn plainly.
      const uint32_t old_color = SetTextColor(&canvas, static_cast<TColor>(GetSysColor(COLOR_HIGHLIGHTTEXT)));
      const uint32_t old_bk = SetBkColor(&canvas, static_cast<TColor>(GetSysColor(COLOR_HIGHLIGHT)));
      const int old_mode = SetBkMode(&canvas, OPAQUE);
      DrawText(&canvas, s, r, DT_NOPREFIX);
      SetTextColor(&canvas, static_cast<TColor>(old_color));
      SetBkColor(&canvas, static_cast<TColor>(old_bk));
      SetBkMode(&canvas, old_mode);
    } else {
      DrawText(&canvas, s, r, DT_NOPREFIX);
    }
    x += size.cx;
  };
  draw_part(line.Start, a - line.Start, false);
  draw_part(a, b - a, true);
  draw_part(b, line.Start + line.Length - b, false);
}

// --- editing ---

void TQXTextContainer::BeginEdit() {
  // Checked first because all caret measuring goes through the owner's canvas. Starting again
  // during an edit changes nothing.
  if (owner_info_ == nullptr || owner_info_->Canvas == nullptr) RaiseError("Для редакции необходима панель-владелец");
  if (edit_ != nullptr) return;
  edit_changed_ = false;
  edit_ = std::make_unique<TEditContext>();
  edit_->TextBefore = text_;
  edit_->StyleBefore = style_;
  // An ellipsis would hide text the caret has to reach. It is removed without a notification, and
  // StopEdit puts the saved style back.
  if (style_.Contains(tsEllipsis)) {
    style_.Exclude(tsEllipsis);
    lines_.reset();
  }
  TOwnerDraw draw(*this);
  Relayout();
  edit_->Caret.Visible = true;
  SetCaretPos(0, 0);
}

// The flag of value 2 decides: set, the typed text stays; clear, the earlier text returns.
// Unchanged text clears it, so flags 3 come back as 1, both to the caller and to OnEditEnd.
bool TQXTextContainer::EndEdit(uint8_t& flags) {
  if (edit_ == nullptr) return false;
  if (text_ == edit_->TextBefore) flags &= static_cast<uint8_t>(~2u);
  if (!(flags & 2)) {
    // Restores the text without a change notification at this point; StopEdit raises it once the
    // edit is gone.
    BeginUpdate();
    text_ = edit_->TextBefore;
    EndUpdate(false);
    edit_changed_ = false;
    NotifyTextChanged();
  }
  // Edit mode ends before the handler runs, so the handler sees a container that is no longer
  // editing.
  StopEdit();
  if (OnEditEnd) OnEditEnd(this, flags);
  return true;
}

void TQXTextContainer::StopEdit() {
  // Must come first: it needs the caret's rectangle, which goes away with edit_.
  InvalidateCaret();
  style_ = edit_->StyleBefore;
  edit_.reset();
  Changed();
}

void TQXTextContainer::AcceptEdit() {
  uint8_t flags = 3;
  EndEdit(flags);
}

void TQXTextContainer::CancelEdit() {
  uint8_t flags = 0;
  EndEdit(flags);
}

// The pointer is good only until the edit ends; null means there is no edit.
const TTextCaret* TQXTextContainer::Caret() const { return edit_ != nullptr ? &edit_->Caret : nullptr; }

TPoint TQXTextContainer::CaretPos() const {
  return edit_ != nullptr ? TPoint{edit_->Column, edit_->Row} : TPoint{-1, -1};
}

std::pair<int32_t, int32_t> TQXTextContainer::Selection() const {
  if (edit_ == nullptr) return {0, 0};
  return {std::min(edit_->SelAnchor, edit_->SelEnd), std::max(edit_->SelAnchor, edit_->SelEnd)};
}

void TQXTextContainer::Relayout() {
  // GetTextRect builds no lines in WholeTextMode, hence the separate BuildLines call. Afterwards
  // lines_ can be read directly.
  const TRect t = GetTextRect(Ctx().DrawRect);
  BuildLines(std::max(t.Right - t.Left, 0), style_);
}

int32_t TQXTextContainer::GetCaretIndex() const { return edit_ != nullptr ? edit_->Index : 1; }

int32_t TQXTextContainer::ExtentOf(int32_t row, int32_t count) {
  // Width of the first count characters of a row, measured on the masked text so that the caret
  // matches what is painted.
  if (count <= 0) return 0;
  const TQXLineInfo& line = lines_->Lines[static_cast<size_t>(row)];
  TSize size;
  GetTextExtentPoint32(Ctx().Canvas, ToUtf8(ShownChars().substr(static_cast<size_t>(line.Start - 1), static_cast<size_t>(count))), size);
  return size.cx;
}

void TQXTextContainer::SetCaretIndex(int32_t index) {
  if (edit_ == nullptr) return;
  TOwnerDraw draw(*this);
  Relayout();
  const auto& lines = lines_->Lines;
  if (lines.empty()) {
    SetCaretPos(0, 0);
    return;
  }
  for (int32_t row = 0; row < static_cast<int32_t>(lines.size()); ++row) {
    const TQXLineInfo& line = lines[static_cast<size_t>(row)];
    // The first line whose end reaches the index wins. With wrapped lines (1, 4) and (5, 3), index
    // 5 goes to the end of the first. An index inside a CR LF pair becomes column 0 of the next
    // line, and one past the text goes to its end.
    if (line.Start + line.Length >= index) {
      SetCaretPos(std::max(index - line.Start, 0), row);
      return;
    }
  }
  const int32_t last = static_cast<int32_t>(lines.size()) - 1;
  SetCaretPos(lines[static_cast<size_t>(last)].Length, last);
}

void TQXTextContainer::SetCaretPos(int32_t column, int32_t row) {
  if (edit_ == nullptr) return;
  TOwnerDraw draw(*this);
  Relayout();
  const auto& lines = lines_->Lines;
  if (lines.empty()) {
    edit_->Row = 0;
    edit_->Column = 0;
    edit_->CaretX = 0;
    edit_->Index = 1;
  } else {
    // Three cases follow: a new column sets the remembered x, a new row alone looks for that x in
    // the other line, and no move just fits the column to the rebuilt line.
    const bool row_changed = row != edit_->Row;
    const bool column_changed = column != edit_->Column;
    if (row_changed) edit_->Row = std::clamp(row, 0, static_cast<int32_t>(lines.size()) - 1);
    const TQXLineInfo& line = lines[static_cast<size_t>(edit_->Row)];
    if (column_changed) {
      edit_->Column = std::clamp(column, 0, line.Length);
      edit_->CaretX = ExtentOf(edit_->Row, edit_->Column);
    } else if (row_changed) {
      // The boundary nearest the remembered x; the x itself stays for the next vertical move.
      int32_t best = 0;
      // With boundaries at 0, 10 and 20 and a remembered x of 13, the distances 3 and 7 give
      // column 1; at 15 the tie goes left. If the line ends before x, the caret stops at its end.
      int32_t prev = 0;
      for (int32_t k = 1; k <= line.Length; ++k) {
        const int32_t e = ExtentOf(edit_->Row, k);
        if (e > edit_->CaretX) {
          best = (edit_->CaretX - prev <= e - edit_->CaretX) ? k - 1 : k;
          break;
        }
        prev = e;
        best = k;
      }
      edit_->Column = best;
    } else {
      edit_->Column = std::clamp(edit_->Column, 0, line.Length);
    }
    edit_->Index = line.Start + edit_->Column;
  }
  PlaceCaret();
}

void TQXTextContainer::PlaceCaret() {
  // Called twice, for the old place and then the new one, so the old caret is wiped as the new one
  // appears.
  InvalidateCaret();
  const TRect t = GetTextRect(Ctx().DrawRect);
  TRect lr{t.Left, t.Top, t.Left, t.Top + LineHeight()};
  int32_t x = 0;
  if (lines_ != nullptr && !lines_->Lines.empty()) {
    lr = LineRect(t, edit_->Row);
    x = ExtentOf(edit_->Row, edit_->Column);
  }
  edit_->Caret.Rect = {lr.Left + x, lr.Top, lr.Left + x + 1, lr.Top + LineHeight()};
  InvalidateCaret();
}

void TQXTextContainer::InvalidateCaret() {
  if (edit_ == nullptr || owner_info_ == nullptr || owner_info_->Window == 0) return;
  InvalidateRect(owner_info_->Window, &edit_->Caret.Rect, false);
}

TPoint TQXTextContainer::PointToCaretPos(TPoint p) {
  if (edit_ == nullptr) return {0, 0};
  TOwnerDraw draw(*this);
  Relayout();
  const TRect t = GetTextRect(Ctx().DrawRect);
  const auto& lines = lines_->Lines;
  if (lines.empty()) return {0, 0};
  const int32_t h = std::max(lines_->LineHeight, 1);
  // With the text's top at 4 and lines of 16, y 40 gives row 2. Points above or below the text are
  // brought to the first or last row.
  int32_t row = (p.Y - t.Top) / h;
  if (p.Y < t.Top) row = 0;
  row = std::clamp(row, 0, static_cast<int32_t>(lines.size()) - 1);
  const TQXLineInfo& line = lines[static_cast<size_t>(row)];
  const TRect lr = LineRect(t, row);
  // Counts the characters that fit before the point, so a click anywhere on a character puts the
  // caret in front of it.
  int fit = 0;
  GetTextExtentExPoint(Ctx().Canvas, ToUtf8(ShownChars().substr(static_cast<size_t>(line.Start - 1), static_cast<size_t>(line.Length))),
                       p.X - lr.Left, &fit, nullptr);
  return {fit, row};
}

void TQXTextContainer::EditKey(uint16_t key, int32_t count) {
  std::u32string chars = Chars();
  int32_t caret = GetCaretIndex();
  TemplateEditKey(template_, chars, key, count, caret);
  SetChars(chars);
  TextChanged();
  // The caret is placed next and needs a layout of the new text; inside an update TextChanged
  // leaves the old one in place.
  lines_.reset();
  SetCaretIndex(caret);
  edit_->SelAnchor = edit_->SelEnd = GetCaretIndex();
}

void TQXTextContainer::InsertText(const std::string& s) {
  if (edit_ == nullptr) return;
  // Typing replaces the selection, so the caret index is read only after it has been deleted.
  DeleteSelection();
  std::u32string chars = Chars();
  int32_t caret = GetCaretIndex();
  // Characters go through the template one by one, as if typed, but the result is stored and
  // announced once.
  for (char32_t c : ToChars(s)) TemplateEditKey(template_, chars, c, 0, caret);
  SetChars(chars);
  TextChanged();
  lines_.reset();
  SetCaretIndex(caret);
  edit_->SelAnchor = edit_->SelEnd = GetCaretIndex();
}

void TQXTextContainer::DeleteSelection() {
  if (edit_ == nullptr) return;
  const auto [start, end] = Selection();
  if (start >= end) return;
  std::u32string chars = Chars();
  int32_t caret = start;
  // Key 2 with a count removes exactly the range; key 8 would also take the character before it.
  TemplateEditKey(template_, chars, 2, end - start, caret);
  SetChars(chars);
  TextChanged();
  lines_.reset();
  SetCaretIndex(start);
  edit_->SelAnchor = edit_->SelEnd = start;
}

void TQXTextContainer::SelectAll() {
  if (edit_ == nullptr) return;
  const int32_t len = static_cast<int32_t>(Chars().size());
  edit_->SelAnchor = 1;
  // The end is exclusive, so it lies one past the last character.
  edit_->SelEnd = len + 1;
  Changed();
  SetCaretIndex(len + 1);
}

std::string TQXTextContainer::GetSelectedText() const {
  const auto [start, end] = Selection();
  if (start >= end) return "";
  return ToUtf8(Chars().substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start)));
}

void TQXTextContainer::HandleEditMessage(TTextEditMessage& message) {
  if (edit_ == nullptr) return;
  switch (message.Msg) {
    case WM_KEYDOWN:
      HandleKeyDown(message);
      break;
    case WM_CHAR: {
      const char32_t ch = static_cast<char32_t>(message.WParam);
      // Drops one matching character and then disarms itself; a different character passes and
      // leaves it armed.
      if (SwallowedChar != 0 && ch == SwallowedChar) {
        SwallowedChar = 0;
        break;
      }
      // Enter adds a line only in a multiline text. Other control codes are ignored, as Backspace,
      // for one, was already handled on key down.
      if (ch == U'\r') {
        if (style_.Contains(tsMultiline)) InsertText("\r\n");
      } else if (ch >= 32) {
        std::string s;
        Utf8Append(s, ch);
        InsertText(s);
      }
      message.Result = 1;
      break;
    }
    case WM_LBUTTONDOWN: {
      edit_->MouseDown = true;
      const TPoint pos = PointToCaretPos({LParamX(message.LParam), LParamY(message.LParam)});
      SetCaretPos(pos.X, pos.Y);
      // A press collapses the selection at the clicked place. Moving with the button down then
      // changes only SelEnd, so the selection can grow either way from there.
      edit_->SelAnchor = edit_->SelEnd = GetCaretIndex();
      Changed();
      break;
    }
    case WM_MOUSEMOVE:
      if (edit_->MouseDown) {
        const TPoint pos = PointToCaretPos({LParamX(message.LParam), LParamY(message.LParam)});
        SetCaretPos(pos.X, pos.Y);
        edit_->SelEnd = GetCaretIndex();
        Changed();
        message.Result = 1;
      }
      break;
    case WM_LBUTTONUP:
      edit_->MouseDown = false;
      break;
    default:
      break;
  }
}

namespace {

// The caret index one step left or right of index (a CR LF pair is one step) that the input
// template lets the caret stand at; index itself when there is none before the text's end.
int32_t StepToTemplatePos(const std::string& tmpl, const std::u32string& chars, int32_t index, bool left) {
  const int32_t len = static_cast<int32_t>(chars.size());
  int32_t next = index;
  while (true) {
    if (left) {
      --next;
      // Stops the caret landing between CR and LF: from 4 in "a\r\nb" the step goes to 2, not 3.
      if (next >= 2 && chars[next - 1] == U'\n' && chars[next - 2] == U'\r') --next;
    } else {
      ++next;
    }
    if (next < 1 || next > len + 1) return index;
    if (TemplateCheckPos(tmpl, chars, next)) return next;
  }
}

// The caret index nearest to target that the template allows, the left one first at a distance;
// fallback when there is none.
int32_t NearestTemplatePos(const std::string& tmpl, const std::u32string& chars, int32_t target, int32_t fallback) {
  const int32_t len = static_cast<int32_t>(chars.size());
  // The target itself is not tried because the caller has already found it refused. A distance of
  // len + 1 is enough to reach both ends of the text.
  for (int32_t d = 1; d <= len + 1; ++d) {
    if (target - d >= 1 && TemplateCheckPos(tmpl, chars, target - d)) return target - d;
    if (target + d <= len + 1 && TemplateCheckPos(tmpl, chars, target + d)) return target + d;
  }
  return fallback;
}

}  // namespace

void TQXTextContainer::HandleKeyDown(TTextEditMessage& message) {
  const uint16_t key = static_cast<uint16_t>(message.WParam);
  const bool ctrl = message.Shift.Contains(ssCtrl);
  const auto [sel_start, sel_end] = Selection();
  const bool has_selection = sel_start < sel_end;
  const int32_t len = static_cast<int32_t>(Chars().size());
  // Editing keys finish inside the switch. Movement keys break out of it to share the caret and
  // selection handling below.
  switch (key) {
    case VK_BACK:
      if (has_selection) DeleteSelection();
      else if (GetCaretIndex() > 1) EditKey(8, 0);
      message.Result = 1;
      return;
    case VK_DELETE:
      if (has_selection) DeleteSelection();
      else if (GetCaretIndex() <= len) EditKey(2, 0);
      message.Result = 1;
      return;
    case VK_RETURN:
      // In a multiline text a plain Enter is left to WM_CHAR, and Ctrl+Enter inserts the break
      // here. In a single-line text either one ends the edit and keeps what was typed.
      if (style_.Contains(tsMultiline)) {
        if (ctrl) InsertText("\r\n");
        message.Result = 1;
      } else {
        uint8_t flags = 7;
        EndEdit(flags);
        if (!ctrl) message.Result = 1;
      }
      return;
    case VK_ESCAPE: {
      uint8_t flags = 0;
      EndEdit(flags);
      return;
    }
    case 'A':
      if (ctrl) {
        SelectAll();
        message.Result = 1;
      }
      return;
    case VK_HOME:
    case VK_END:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      break;
    default:
      return;
  }
  const int32_t old_index = GetCaretIndex();
  const std::u32string chars = Chars();
  if (key == VK_LEFT || key == VK_RIGHT) {
    const int32_t index = StepToTemplatePos(template_, chars, old_index, key == VK_LEFT);
    if (index != old_index) SetCaretIndex(index);
  } else {
    const TPoint pos = CaretPos();
    {
      // The Changed call that ends a movement key drops the layout, so it is rebuilt before lines_
      // is read directly. The lines outlive this short canvas binding.
      TOwnerDraw draw(*this);
      Relayout();
    }
    const int32_t line_count = static_cast<int32_t>(lines_->Lines.size());
    // Up and Down pass the present column unchanged, which makes SetCaretPos follow the remembered
    // x. Home and End keep the row.
    if (key == VK_HOME) SetCaretPos(0, pos.Y);
    else if (key == VK_END) SetCaretPos(line_count > 0 ? lines_->Lines[static_cast<size_t>(pos.Y)].Length : 0, pos.Y);
    else if (key == VK_UP) SetCaretPos(pos.X, std::max(pos.Y - 1, 0));
    else SetCaretPos(pos.X, std::min(pos.Y + 1, std::max(line_count - 1, 0)));
    const int32_t target = GetCaretIndex();
    // A place the template refuses is swapped for the nearest allowed one, or for where the caret
    // was if there is none.
    if (!TemplateCheckPos(template_, chars, target)) SetCaretIndex(NearestTemplatePos(template_, chars, target, old_index));
  }
  const int32_t new_index = GetCaretIndex();
  if (message.Shift.Contains(ssShift)) {
    // If the caret was not at the moving end, the selection starts afresh from the old place. From
    // 3 with nothing selected, Shift+Right twice gives anchor 3 and end 4, then 5.
    if (old_index != edit_->SelEnd) edit_->SelAnchor = old_index;
    edit_->SelEnd = new_index;
  } else {
    edit_->SelAnchor = edit_->SelEnd = new_index;
  }
  Changed();
  message.Result = 1;
}

}  // namespace qx
