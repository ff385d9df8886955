/*
 * Wraps a QPlainTextEdit in a TWinControl. The Qt widget holds the text, caret and selection;
 * CreateWnd puts it into the control's window and DestroyWnd takes it out again, so the content
 * outlives the window. Keys and focus changes arrive as messages in WndProc and reach the widget
 * through direct handler calls, while mouse events go to its viewport with a filter watching. Line
 * colours come from a highlighter run per text block, line backgrounds from a list of extra
 * selections. Qt counts in UTF-16 units and callers in characters, so Utf16Of and CharsOf convert
 * between them.
 */
#include "platform/ui/text_editor.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QSyntaxHighlighter>
#include <QtGui/QTextBlock>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <algorithm>

#include "platform/ui/forms.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

QColor ToQColor(TColor color) {
  uint32_t rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                                 static_cast<uint8_t>(c.blue())));
}

// UTF-16 units of the first count characters of s.
int Utf16Of(const QString& s, int count) {
  int pos = 0;
  // A surrogate pair is one character but two units: for the text a, U+1F600, b a count of 2 gives
  // 1 + 2 = 3. A count past the end stops at the size of s, and a negative one gives 0.
  for (int i = 0; i < count && pos < s.size(); ++i) pos += s.at(pos).isHighSurrogate() && pos + 1 < s.size() ? 2 : 1;
  return pos;
}

// Characters in the first units UTF-16 units of s.
int CharsOf(const QString& s, int units) {
  int chars = 0;
  // A position inside a surrogate pair counts the whole pair: for a, U+1F600, b both 2 and 3 units
  // give 2 characters.
  for (int pos = 0; pos < units && pos < s.size(); ++chars) pos += s.at(pos).isHighSurrogate() && pos + 1 < s.size() ? 2 : 1;
  return chars;
}

class TPlainEdit;

// Runs the TLineHighlighter from Qt's per-block callback. The range a line ends in is stored as
// the block's state, which is where the next line picks it up.
class TLineHighlighterAdapter : public QSyntaxHighlighter {
public:
  explicit TLineHighlighterAdapter(QTextDocument* document) : QSyntaxHighlighter(document) {}
  TLineHighlighter* highlighter = nullptr;

protected:
  void highlightBlock(const QString& text) override {
    // Qt answers -1 when there is no previous block or it has no state yet; the highlighter's
    // first range is 0.
    int start_range = std::max(0, previousBlockState());
    if (highlighter == nullptr) {
      // Resets the state, so that no range from an earlier highlighter stays on the block.
      setCurrentBlockState(0);
      return;
    }
    std::vector<TTextSpan> spans;
    int range = highlighter->HighlightLine(text.toStdString(), start_range, spans);
    for (const TTextSpan& span : spans) {
      // Spans count characters while setFormat wants UTF-16 units, so both ends are converted and
      // the length is their difference. In a, U+1F600, b a span with Start 1 and Length 2 becomes
      // units 1 to 4, a length of 3.
      int start = Utf16Of(text, span.Start);
      int end = Utf16Of(text, span.Start + span.Length);
      QTextCharFormat format;
      if (span.Style.Foreground != clNone) format.setForeground(ToQColor(span.Style.Foreground));
      if (span.Style.Bold) format.setFontWeight(QFont::Bold);
      if (span.Style.Italic) format.setFontItalic(true);
      setFormat(start, end - start, format);
    }
    // When this differs from the block's former state, Qt highlights the next block too. That is
    // how a change on one line recolours the lines below it whose starting range it alters.
    setCurrentBlockState(range);
  }
};

// Passes size and painting on to TPlainEdit, because the block geometry needed for the numbers is
// reachable only through protected members of QPlainTextEdit.
class TLineNumberArea : public QWidget {
public:
  explicit TLineNumberArea(TPlainEdit* edit);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  TPlainEdit* edit_;
};

// The window system's editor with the gutter of line numbers; it never takes the window system's
// focus: the control hands it keys and focus changes.
class TPlainEdit : public QPlainTextEdit {
public:
  TPlainEdit() {
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    gutter_ = new TLineNumberArea(this);
    // One more or one fewer digit in the line count changes the width the gutter needs.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
    // A nonzero dy means the text scrolled, so the gutter's pixels are moved along with it;
    // otherwise just the strip beside the changed text is repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
      if (dy != 0)
        gutter_->scroll(0, dy);
      else
        gutter_->update(0, r.y(), gutter_->width(), r.height());
    });
    UpdateGutterWidth();
  }

  int GutterWidth() const {
    int digits = 1;
    // Counts decimal digits by division: 1234 goes to 123, 12 and 1, which makes 4. The width
    // below allows for at least two digits, so it stays the same when the text grows from 9 to 10
    // lines.
    for (int count = std::max(1, blockCount()); count >= 10; count /= 10) ++digits;
    return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(2, digits);
  }
  // The left margin keeps the text clear of the strip where resizeEvent places the gutter.
  void UpdateGutterWidth() { setViewportMargins(GutterWidth(), 0, 0, 0); }

  void PaintGutter(QPaintEvent* e) {
    QPainter painter(gutter_);
    QLinearGradient gradient(0, 0, gutter_->width(), 0);
    gradient.setColorAt(0, QColor(250, 250, 250));
    gradient.setColorAt(1, QColor(225, 225, 232));
    painter.fillRect(e->rect(), gradient);
    painter.setPen(QColor(128, 128, 128));
    QTextBlock block = firstVisibleBlock();
    // contentOffset turns the block's document geometry into viewport coordinates. The gutter
    // starts at the same height as the viewport, so the same y serves for painting the number.
    int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
    // Starts at the first visible block and stops below the area to repaint, so the cost depends
    // on what is on screen and not on the length of the text.
    while (block.isValid() && top <= e->rect().bottom()) {
      int height = static_cast<int>(blockBoundingRect(block).height());
      if (block.isVisible())
        painter.drawText(0, top, gutter_->width() - 4, fontMetrics().height(), Qt::AlignRight,
                         QString::number(block.blockNumber() + 1));
      top += height;
      block = block.next();
    }
  }

  // The window system's handlers, reached from the control.
  void Key(QKeyEvent* e) { keyPressEvent(e); }
  // With the NoFocus policy a click or Tab does not focus the widget, so the control builds the
  // event itself and calls the handler directly. This makes the caret appear or go away.
  void Focus(bool in) {
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
    if (in)
      focusInEvent(&e);
    else
      focusOutEvent(&e);
  }

protected:
  void resizeEvent(QResizeEvent* e) override {
    QPlainTextEdit::resizeEvent(e);
    QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), GutterWidth(), r.height()));
  }

private:
  // A Qt child of this widget, deleted together with it.
  TLineNumberArea* gutter_;
};

TLineNumberArea::TLineNumberArea(TPlainEdit* edit) : QWidget(edit), edit_(edit) { setFocusPolicy(Qt::NoFocus); }
QSize TLineNumberArea::sizeHint() const { return QSize(edit_->GutterWidth(), 0); }
void TLineNumberArea::paintEvent(QPaintEvent* e) { edit_->PaintGutter(e); }

// The counterpart of ShiftOf: this one serves keys on their way into Qt, ShiftOf serves mouse
// events on their way out.
Qt::KeyboardModifiers ModifiersOf(TShiftState shift) {
  Qt::KeyboardModifiers mods;
  if (shift.Contains(ssShift)) mods |= Qt::ShiftModifier;
  if (shift.Contains(ssCtrl)) mods |= Qt::ControlModifier;
  if (shift.Contains(ssAlt)) mods |= Qt::AltModifier;
  return mods;
}

TShiftState ShiftOf(Qt::KeyboardModifiers mods) {
  TShiftState shift;
  if (mods & Qt::ShiftModifier) shift.Include(ssShift);
  if (mods & Qt::ControlModifier) shift.Include(ssCtrl);
  if (mods & Qt::AltModifier) shift.Include(ssAlt);
  return shift;
}

// The editing keys the editor takes from key-downs; characters come as WM_CHAR.
int QtKeyOf(uint16_t vk, TShiftState shift) {
  switch (vk) {
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_RETURN: return Qt::Key_Return;
    case VK_TAB: return Qt::Key_Tab;
    case VK_INSERT: return Qt::Key_Insert;
    default: break;
  }
  // Letter key codes equal the capital's ASCII code, so Ctrl+C gives Key_A + 2, which is Key_C.
  // Without Ctrl a letter gives 0 and ForwardKey drops it; the same key press also arrives as
  // WM_CHAR, and taking both would type it twice.
  if (shift.Contains(ssCtrl) && vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  return 0;
}

}  // namespace

// Keeps the Qt types out of the header. The control deletes edit and filter itself; adapter
// belongs to the edit's document.
struct TTextEditorImpl {
  TPlainEdit* edit = nullptr;
  TLineHighlighterAdapter* adapter = nullptr;
  QObject* filter = nullptr;
};

namespace {

// Mouse presses in the text give the control the focus; releases reach its events.
class TMouseFilter : public QObject {
public:
  explicit TMouseFilter(TTextEditor* control) : control_(control) {}

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Events of other types pass through untouched; this check is also what makes the cast to
    // QMouseEvent below valid.
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonRelease) return false;
    auto* me = static_cast<QMouseEvent*>(e);
    auto* viewport = static_cast<QWidget*>(watched);
    ui_internal::Guarded(control_, [&] {
      if (e->type() == QEvent::MouseButtonPress) {
        if (control_->CanFocus()) control_->SetFocus();
        return;
      }
      // Goes from viewport to window to screen and back to the control's client area. The viewport
      // begins to the right of the gutter, so the event's own position would be off by the
      // gutter's width.
      QPoint p = viewport->mapTo(viewport->window(), me->position().toPoint());
      TPoint client = control_->ScreenToClient(ClientToScreenOfWindow(viewport, p));
      TMouseButton button = me->button() == Qt::RightButton ? mbRight : me->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
      // OnClick fires on release and before OnMouseUp; by then the viewport has handled the press
      // and moved the caret.
      if (button == mbLeft && control_->OnClick) control_->OnClick();
      if (control_->OnMouseUp) control_->OnMouseUp(button, ShiftOf(me->modifiers()), client);
    });
    // False lets the viewport handle the event as well, which is what places the caret and drags
    // the selection.
    return false;
  }

private:
  static TPoint ClientToScreenOfWindow(QWidget* viewport, QPoint window_point) {
    QPoint g = viewport->window()->mapToGlobal(window_point);
    return {g.x(), g.y()};
  }
  TTextEditor* control_;
};

}  // namespace

// Takes a whole code point, so callers must join surrogate pairs first, as SearchReplace does.
bool IsSearchWordChar(char32_t ch) { return ch == U'_' || QChar::isLetterOrNumber(ch); }

TTextEditor::TTextEditor(TComponent* owner) : TWinControl(owner), impl_(std::make_unique<TTextEditorImpl>()) {
  impl_->edit = new TPlainEdit();
  impl_->adapter = new TLineHighlighterAdapter(impl_->edit->document());
  impl_->filter = new TMouseFilter(this);
  // Qt delivers mouse events to the viewport and not to the QPlainTextEdit around it, so the
  // filter has to sit there.
  impl_->edit->viewport()->installEventFilter(impl_->filter);
  // The current-line band is tied to a copy of the caret's cursor, so it must be rebuilt whenever
  // the caret moves.
  QObject::connect(impl_->edit, &QPlainTextEdit::cursorPositionChanged, [this] { ApplyExtraSelections(); });
  // OnChange is looked up at each change, so it may be set at any time. Changes made by code, such
  // as SetText or InsertText, are reported as well as typing.
  QObject::connect(impl_->edit, &QPlainTextEdit::textChanged, [this] {
    ui_internal::Guarded(this, [&] {
      if (OnChange) OnChange();
    });
  });
  SetTabStop(true);
  SetBounds(0, 0, 200, 120);
}

TTextEditor::~TTextEditor() {
  // The viewport belongs to the edit, so the filter must come off before the edit is deleted.
  impl_->edit->viewport()->removeEventFilter(impl_->filter);
  delete impl_->edit;  // the adapter and the gutter with it
  delete impl_->filter;
}

void TTextEditor::CreateWnd() {
  TWinControl::CreateWnd();
  // The window exists only after the base call. Without a host widget the edit stays unparented
  // and hidden, but still holds its text.
  auto* host = static_cast<QWidget*>(ui_internal::WindowWidget(WindowImpl()));
  if (host == nullptr) return;
  impl_->edit->setParent(host);
  TRect r = GetClientRect();
  impl_->edit->setGeometry(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  // setParent hides a widget, so it has to be shown again.
  impl_->edit->show();
}

void TTextEditor::DestroyWnd() {
  impl_->edit->hide();
  // Must happen before the base call: Qt deletes children with their parent, and the text, caret
  // and formats have to survive until the window is created again.
  impl_->edit->setParent(nullptr);
  TWinControl::DestroyWnd();
}

void TTextEditor::Resize() {
  TWinControl::Resize();
  TRect r = GetClientRect();
  impl_->edit->setGeometry(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

bool TTextEditor::CanFocus() { return TWinControl::CanFocus(); }
void TTextEditor::SetFocus() { TWinControl::SetFocus(); }

void TTextEditor::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE:
      // Claims arrows, Tab and the other keys for the editor, so they are not used for moving
      // between controls.
      message.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS | DLGC_WANTALLKEYS;
      return;
    case WM_KEYDOWN: {
      TWinControl::WndProc(message);
      // Not taken by the events of the class library (KeyDown left the key): the editor edits.
      if (message.WParam != 0) {
        uint16_t key = static_cast<uint16_t>(message.WParam);
        TShiftState shift = KeyDataToShiftState(message.LParam);
        // OnKeyDown sees the key after the base class; when it returns true, nothing is forwarded.
        if (!OnKeyDown || !OnKeyDown(key, shift)) ForwardKey(key, shift);
      }
      return;
    }
    case WM_CHAR: {
      TWinControl::WndProc(message);
      char32_t ch = static_cast<char32_t>(message.WParam);
      // Return, Tab and Backspace also arrive here as codes below 32. ForwardKey has already
      // handled them as key-downs, so inserting them here would double them.
      if (ch >= 32 && ch != 127 && ch != 0) {
        QString text = QString::fromUcs4(&ch, 1);
        // Replaces the selection if there is one.
        impl_->edit->insertPlainText(text);
        impl_->edit->ensureCursorVisible();
      }
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The base class handles the change first; then the Qt widget is told, so that its caret
      // follows the control's focus.
      TWinControl::WndProc(message);
      impl_->edit->Focus(message.Msg == WM_SETFOCUS);
      return;
    default:
      TWinControl::WndProc(message);
  }
}

void TTextEditor::ForwardKey(uint16_t key, TShiftState shift) {
  int qt_key = QtKeyOf(key, shift);
  // 0 marks a key the editor does not edit with; plain characters come through WM_CHAR.
  if (qt_key == 0) return;
  QString text;
  // Qt inserts the text carried by the event, so Tab needs its character here. Ctrl+Tab carries
  // none.
  if (key == VK_TAB && !shift.Contains(ssCtrl)) text = QStringLiteral("\t");
  QKeyEvent e(QEvent::KeyPress, qt_key, ModifiersOf(shift), text);
  impl_->edit->Key(&e);
  impl_->edit->ensureCursorVisible();
}

void TTextEditor::SetText(std::string_view text) {
  // Also clears the undo history. The length is passed along because a string_view need not end in
  // a zero byte.
  impl_->edit->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string TTextEditor::Text() const { return impl_->edit->toPlainText().toStdString(); }

// An empty document still has one block, so the result is at least 1.
int32_t TTextEditor::LineCount() const { return impl_->edit->document()->blockCount(); }

std::string TTextEditor::LineText(int32_t line) const {
  QTextBlock block = impl_->edit->document()->findBlockByNumber(line - 1);
  // A line out of range gives an empty string, the same answer as for an empty line.
  return block.isValid() ? block.text().toStdString() : std::string();
}

void TTextEditor::SetHighlighter(TLineHighlighter* highlighter) {
  // Only the pointer is kept, so the highlighter must outlive its use here or be replaced with
  // null first. With null, the rehighlight below removes the colours.
  impl_->adapter->highlighter = highlighter;
  impl_->adapter->rehighlight();
}

void TTextEditor::Rehighlight() { impl_->adapter->rehighlight(); }

std::vector<TTextSpan> TTextEditor::LineSpans(int32_t line) const {
  std::vector<TTextSpan> spans;
  QTextBlock block = impl_->edit->document()->findBlockByNumber(line - 1);
  if (!block.isValid() || block.layout() == nullptr) return spans;
  const QString text = block.text();
  // Reads back the formats that highlightBlock left on the block's layout, so the result is what
  // is displayed and not a fresh run of the highlighter.
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    TTextSpan span;
    span.Start = CharsOf(text, range.start);
    // The length is the difference of two converted positions, since range.length counts units: in
    // a, U+1F600, b start 1 and length 3 become Start 1 and Length 2.
    span.Length = CharsOf(text, range.start + range.length) - span.Start;
    if (range.format.hasProperty(QTextFormat::ForegroundBrush))
      span.Style.Foreground = FromQColor(range.format.foreground().color());
    span.Style.Bold = range.format.fontWeight() >= QFont::Bold;
    span.Style.Italic = range.format.fontItalic();
    if (span.Style.IsDefault()) continue;
    // Joins neighbours of equal style: bold at 0 with length 3 and bold at 3 with length 2 become
    // one span of length 5.
    if (!spans.empty() && spans.back().Style == span.Style && spans.back().Start + spans.back().Length == span.Start)
      spans.back().Length += span.Length;
    else
      spans.push_back(span);
  }
  return spans;
}

void TTextEditor::SetEditorFont(const std::string& name, int32_t size) {
  QString family = QString::fromStdString(ui_internal::ScreenFontFamily(name));
  // A proportional family (the mapping's fallback for an unknown name) gives way to the fixed one.
  QFont font = QFontDatabase::hasFamily(family) && QFontDatabase::isFixedPitch(family)
                   ? QFont(family)
                   : QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  // Points at 96 pixels per inch.
  font.setPixelSize(std::max(1, (size * 96 + 36) / 72));
  impl_->edit->setFont(font);
  // The gutter's width is measured in digits of the font, so it has to follow a font change.
  impl_->edit->UpdateGutterWidth();
}

std::string TTextEditor::EditorFontFamily() const { return impl_->edit->font().family().toStdString(); }

void TTextEditor::SetTabWidth(int32_t chars) {
  // The distance is stored in pixels of the present font and does not follow a later
  // SetEditorFont, so set the font first.
  impl_->edit->setTabStopDistance(impl_->edit->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * chars);
}

void TTextEditor::SetCurrentLineColor(TColor color) {
  current_line_color_ = color;
  ApplyExtraSelections();
}

void TTextEditor::SetSpecialLine(int32_t line, TColor background, TColor foreground) {
  special_line_ = line;
  special_background_ = background;
  special_foreground_ = foreground;
  ApplyExtraSelections();
  impl_->edit->viewport()->update();
}

// Builds the full list each time, because setExtraSelections replaces the previous one. The
// special line comes after the current line, so its colours win where both fall on the same line.
void TTextEditor::ApplyExtraSelections() {
  QList<QTextEdit::ExtraSelection> selections;
  if (current_line_color_ != clNone) {
    QTextEdit::ExtraSelection s;
    s.format.setBackground(ToQColor(current_line_color_));
    s.format.setProperty(QTextFormat::FullWidthSelection, true);
    s.cursor = impl_->edit->textCursor();
    // Qt fills the full width only for a cursor without a selection; otherwise just the selected
    // characters would be coloured.
    s.cursor.clearSelection();
    selections.append(s);
  }
  QTextBlock block = impl_->edit->document()->findBlockByNumber(special_line_ - 1);
  if (special_line_ > 0 && block.isValid()) {
    // The whole width in the background colour, then the line's text in both colours.
    QTextEdit::ExtraSelection line;
    line.format.setBackground(ToQColor(special_background_));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    // A cursor at the block's start with nothing selected, as the full-width fill requires. On an
    // empty line this band is all that shows.
    line.cursor = QTextCursor(block);
    selections.append(line);
    QTextEdit::ExtraSelection text;
    text.format.setBackground(ToQColor(special_background_));
    text.format.setForeground(ToQColor(special_foreground_));
    text.cursor = QTextCursor(block);
    // A text colour applies to selected characters, so this second entry spans the line's text.
    text.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    selections.append(text);
  }
  impl_->edit->setExtraSelections(selections);
}

int32_t TTextEditor::CaretIndex() const {
  // toPlainText turns each block separator into one line feed, so its offsets match document
  // positions. It copies the whole text, so the cost grows with the document.
  return CharsOf(impl_->edit->toPlainText(), impl_->edit->textCursor().position());
}

void TTextEditor::SetCaretIndex(int32_t index) {
  QTextCursor cursor = impl_->edit->textCursor();
  // characterCount includes the final block separator, so the last caret position is one less: 2
  // for the text ab. Negative indexes go to the start.
  cursor.setPosition(std::min(Utf16Of(impl_->edit->toPlainText(), std::max(0, index)),
                              static_cast<int>(impl_->edit->document()->characterCount() - 1)));
  impl_->edit->setTextCursor(cursor);
  impl_->edit->ensureCursorVisible();
}

TPoint TTextEditor::CaretLineCol() const {
  QTextCursor cursor = impl_->edit->textCursor();
  QTextBlock block = cursor.block();
  // X is the column and Y the line. With the caret at unit 3 in a, U+1F600, b there are 2
  // characters before it, so the column is 3.
  return {CharsOf(block.text(), cursor.positionInBlock()) + 1, block.blockNumber() + 1};
}

TPoint TTextEditor::IndexToLineCol(int32_t index) const {
  const QString text = impl_->edit->toPlainText();
  int pos = std::min(Utf16Of(text, std::max(0, index)), static_cast<int>(text.size()));
  QTextBlock block = impl_->edit->document()->findBlock(pos);
  if (!block.isValid()) block = impl_->edit->document()->lastBlock();
  return {CharsOf(block.text(), pos - block.position()) + 1, block.blockNumber() + 1};
}

TPoint TTextEditor::CaretScreenPos() const {
  QRect r = impl_->edit->cursorRect();
  // Takes the lower left corner of the caret, not its top.
  QPoint g = impl_->edit->viewport()->mapToGlobal(r.bottomLeft());
  return {g.x(), g.y()};
}

void TTextEditor::SetCaretAtPoint(TPoint client_point) {
  // The point is relative to the parent that hosts the edit, so mapping it into the viewport takes
  // off the gutter's width. Without a parent it is read as relative to the edit itself.
  QPoint in_viewport = impl_->edit->viewport()->mapFrom(impl_->edit->parentWidget() != nullptr ? impl_->edit->parentWidget() : impl_->edit,
                                                         QPoint(client_point.X, client_point.Y));
  impl_->edit->setTextCursor(impl_->edit->cursorForPosition(in_viewport));
}

std::string TTextEditor::SelectedText() const {
  // The window system's paragraph separator stands for a line feed.
  return impl_->edit->textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n')).toStdString();
}

void TTextEditor::Select(int32_t index, int32_t count) {
  const QString text = impl_->edit->toPlainText();
  QTextCursor cursor = impl_->edit->textCursor();
  cursor.setPosition(Utf16Of(text, index));
  // The first setPosition set the anchor, and this one drags the caret to the end. An end past the
  // text stops at its last position, and a count of 0 leaves just a caret.
  cursor.setPosition(Utf16Of(text, index + count), QTextCursor::KeepAnchor);
  impl_->edit->setTextCursor(cursor);
}

void TTextEditor::PasteFromClipboard() {
  InsertText(Clipboard().AsText());
}

void TTextEditor::InsertText(std::string_view text) {
  impl_->edit->insertPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  impl_->edit->ensureCursorVisible();
}

int32_t TTextEditor::SearchReplace(std::string_view search, std::string_view replacement, uint8_t options) {
  const QString pattern = QString::fromUtf8(search.data(), static_cast<qsizetype>(search.size()));
  const QString with = QString::fromUtf8(replacement.data(), static_cast<qsizetype>(replacement.size()));
  // An empty pattern matches at every position, so a replace-all would never finish.
  if (pattern.isEmpty()) return 0;
  const Qt::CaseSensitivity cs = (options & ssoMatchCase) != 0 ? Qt::CaseSensitive : Qt::CaseInsensitive;
  QTextCursor cursor = impl_->edit->textCursor();
  int from = cursor.position();
  int to = -1;  // the end of the scope, -1 for the text's end
  // With ssoSelectedOnly but no selection, the search runs from the caret to the end of the text.
  if ((options & ssoSelectedOnly) != 0 && cursor.hasSelection()) {
    from = cursor.selectionStart();
    to = cursor.selectionEnd();
  } else if (cursor.hasSelection()) {
    // A selection that is a match (the last one found) is passed over.
    from = cursor.selectionEnd();
  }
  // Without ssoReplace the first match is selected and 1 is returned, even if ssoReplaceAll is
  // set.
  bool replace = (options & ssoReplace) != 0;
  bool replace_all = (options & ssoReplaceAll) != 0;
  bool prompt = (options & ssoPrompt) != 0;
  int32_t count = 0;
  auto is_word = [](const QString& s, int pos) {
    // The edges of the text count as word boundaries.
    if (pos < 0 || pos >= s.size()) return false;
    char32_t ch = s.at(pos).unicode();
    // The position before a match may be the second half of a surrogate pair and the one after it
    // the first half; either way the whole character is put together before the test.
    if (s.at(pos).isLowSurrogate() && pos > 0) ch = QChar::surrogateToUcs4(s.at(pos - 1), s.at(pos));
    if (s.at(pos).isHighSurrogate() && pos + 1 < s.size()) ch = QChar::surrogateToUcs4(s.at(pos), s.at(pos + 1));
    return IsSearchWordChar(ch);
  };
  while (true) {
    // Read again on each pass, since a replacement shifts the text behind it.
    const QString text = impl_->edit->toPlainText();
    int end = to < 0 ? static_cast<int>(text.size()) : to;
    int found = static_cast<int>(text.indexOf(pattern, from, cs));
    // The match must lie wholly inside the scope: with end 5, a match of 3 units found at 3 would
    // reach 6 and ends the search.
    if (found < 0 || found + pattern.size() > end) break;
    if ((options & ssoWholeWord) != 0 &&
        (is_word(text, found - 1) || is_word(text, found + static_cast<int>(pattern.size())))) {
      // Moves on by one unit and not by the pattern's length, so overlapping candidates are tried:
      // looking for "a a" in "xa a a", the match at 1 fails the word test and the one at 3 passes.
      from = found + 1;
      continue;
    }
    QTextCursor match(impl_->edit->document());
    match.setPosition(found);
    match.setPosition(found + static_cast<int>(pattern.size()), QTextCursor::KeepAnchor);
    // Selected before the prompt, so the user can see which match the question is about.
    impl_->edit->setTextCursor(match);
    if (!replace) return 1;
    // Without an OnReplacePrompt handler, replacements go ahead unasked.
    if (prompt && OnReplacePrompt) {
      TReplaceAction action = OnReplacePrompt(match.selectedText().toStdString());
      // Replacements already made stay and are counted; the refused match remains selected.
      if (action == rpaCancel) break;
      if (action == rpaSkip) {
        from = found + static_cast<int>(pattern.size());
        if (!replace_all) break;
        continue;
      }
      if (action == rpaReplaceAll) {
        // Replaces this match and all later ones without asking again.
        replace_all = true;
        prompt = false;
      }
    }
    match.insertText(with);
    // Leaves the caret behind the inserted text, so the next call continues from there.
    impl_->edit->setTextCursor(match);
    ++count;
    // The end of the scope moves with the text: replacing 3 units by 5 takes an end of 20 to 22.
    if (to >= 0) to += static_cast<int>(with.size() - pattern.size());
    // Continues behind the inserted text, so replacing a with aa does not find its own result
    // again.
    from = found + static_cast<int>(with.size());
    if (!replace_all) break;
  }
  impl_->edit->ensureCursorVisible();
  return count;
}

}  // namespace qx
