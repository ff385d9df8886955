/*
 * Turns a tree of report nodes into the bytes of the viewer's file. SaveToFile renders first and
 * then writes the result plain or compressed. Rendering walks down from the root: it shifts a
 * node's rectangle by the offset handed down, lets the node append its own lines and goes on to
 * its children. The file's bytes collect in one buffer in code page 1251, so text has to be
 * converted exactly once: lines built as UTF-8 go through WriteLine, while rectangles write
 * straight into the buffer and convert piece by piece. The public Format functions share the same
 * helpers but stay in UTF-8.
 */
#include "reports/graphic/report_stream.h"

#include <charconv>

#include "controls/images/qx_image.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/cells/zstream.h"
#include "platform/codepage.h"
#include "platform/streams.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"

namespace qx {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

void AppendInt(std::string& out, int64_t value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room. It writes no terminating zero; the length comes from result.ptr.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

void AppendRect(std::string& out, const TRect& rect) {
  AppendInt(out, rect.Left);
  out += ',';
  AppendInt(out, rect.Top);
  out += ',';
  AppendInt(out, rect.Right);
  out += ',';
  AppendInt(out, rect.Bottom);
}

void AppendColor(std::string& out, TColor color) {
  const uint32_t value = static_cast<uint32_t>(color);
  out += '$';
  // Six digits from bit 23 down to bit 0: 0x00C08040 gives $C08040, and 0xFF000010 gives $000010
  // because the bits from 24 up are not read.
  for (int shift = 20; shift >= 0; shift -= 4) out += kUpperHex[(value >> shift) & 15];
}

void AppendFrame(std::string& out, int32_t width, TFrameStyle style, TSkinBoxSides sides, TColor color) {
  out += "frame=";
  AppendInt(out, width);
  out += ',';
  AppendInt(out, static_cast<int>(style));
  out += ',';
  AppendInt(out, sides.Bits());
  out += ',';
  AppendColor(out, color);
}

// The UTF-8 text in code page 1251 ("?" for what it cannot hold), runs of ASCII copied whole.
void AppendCp1251(std::string& out, std::string_view text) {
  // Each turn copies an ASCII run, possibly an empty one, and then converts one character.
  // Utf8Decode has to move pos past the sequence it reads, as nothing else here gets beyond a
  // non-ASCII byte.
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t run = pos;
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
    out.append(text.data() + run, pos - run);
    if (pos >= text.size()) break;
    const int code = CodePointToCp1251(Utf8Decode(text, pos));
    out += code < 0 ? '?' : static_cast<char>(code);
  }
}

// Into UTF-8 text, or, with to_cp1251, into the file's bytes.
void AppendText(std::string& out, std::string_view text, bool to_cp1251) {
  if (to_cp1251) {
    AppendCp1251(out, text);
  } else {
    out += text;
  }
}

// Without to_cp1251 the non-ASCII bytes are copied as part of the run; with it they end the run
// and are converted one character at a time. A quote comes out as \22 and a backslash as \5C.
void AppendEscaped(std::string& out, std::string_view text, bool to_cp1251) {
  // Bytes of UTF-8 sequences are all 0x80 or more, so a byte scan finds exactly the ASCII ones.
  const char* data = text.data();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t run = pos;
    while (pos < text.size()) {
      const auto code = static_cast<unsigned char>(data[pos]);
      if (code < 32 || code == '"' || code == '\\' || (to_cp1251 && code >= 0x80)) break;
      ++pos;
    }
    out.append(data + run, pos - run);
    if (pos >= text.size()) break;
    const auto code = static_cast<unsigned char>(data[pos]);
    // Reached only with to_cp1251, since otherwise the scan does not stop at such bytes. Decoding
    // has already moved pos, so the step below must be passed over.
    if (code >= 0x80) {
      const int mapped = CodePointToCp1251(Utf8Decode(text, pos));
      out += mapped < 0 ? '?' : static_cast<char>(mapped);
      continue;
    }
    ++pos;
    out += '\\';
    out += kUpperHex[code >> 4];
    out += kUpperHex[code & 15];
  }
}

// to_cp1251 must match what out holds: true for the file's buffer, false for UTF-8 text. The
// numbers and punctuation are ASCII and the same in both.
void AppendTextPart(std::string& out, std::string_view text, const TRect& borders, const TFont& font,
                    TTextStyle text_style, bool to_cp1251) {
  out += "text=\"";
  AppendEscaped(out, text, to_cp1251);
  out += "\",";
  AppendInt(out, text_style.Bits());
  out += ",\"";
  AppendText(out, font.Name(), to_cp1251);
  out += "\",";
  AppendInt(out, font.Size());
  out += ',';
  AppendInt(out, font.Style().Bits());
  out += ',';
  AppendColor(out, font.Color());
  out += ",(";
  AppendRect(out, borders);
  out += ')';
}

void AppendIndent(std::string& out, int32_t level) {
  // The test keeps a negative level from turning into a huge count in the cast to size_t.
  if (level > 0) out.append(static_cast<size_t>(level) * 2, ' ');
}

// The text's control characters as blanks: a comment line stays one line.
std::string BlankControlChars(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    // Without the unsigned cast, a signed char would make the bytes of Cyrillic letters negative,
    // and they would be blanked as well.
    if (static_cast<unsigned char>(ch) < 32) ch = ' ';
  }
  return out;
}

// What the viewer's syntax help says; written after the two first comment lines.
constexpr std::string_view kSyntaxHelp[] = {
    ";",
    "; Синтаксис файла отчета:",
    ";",
    ";   - описание отчета",
    ";     report name=\"имя отчёта\" date=\"дата формирования отчета\"",
    ";   - описание страницы",
    ";     page size=[размеры страницы] printrect=[размеры области печати] align=[0 - портрет,1 - альбом]",
    ";   - элемент отчета",
    ";     rect=[координаты] bkcolor=[цвет фона]",
    ";       frame=ширина,стиль,стороны,цвет",
    ";       text=\"Текст\",расположение,\"шрифт...\",размер,стиль,цвет",
    ";       image=\"тело\",стиль",
    ";",
    "; Родительские отношения между элементами выражены отступом.",
};

}  // namespace

std::string FormatRectText(const TRect& rect) {
  std::string out;
  AppendRect(out, rect);
  return out;
}

std::string FormatColorText(TColor color) {
  std::string out;
  AppendColor(out, color);
  return out;
}

std::string FormatFrameText(int32_t width, TFrameStyle style, TSkinBoxSides sides, TColor color) {
  std::string out;
  AppendFrame(out, width, style, sides, color);
  return out;
}

std::string FormatTextPart(std::string_view text, const TRect& borders, const TFont& font, TTextStyle text_style) {
  std::string out;
  AppendTextPart(out, text, borders, font, text_style, false);
  return out;
}

std::string EscapeReportText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, false);
  return out;
}

// --- TReportLines ---

std::string& TReportLines::BeginLine(int32_t level) {
  // The buffer also holds all the lines before this one, so callers may only append to it. The
  // line is counted in EndLine, not here.
  AppendIndent(bytes_, level);
  return bytes_;
}

void TReportLines::EndLine() {
  bytes_ += "\r\n";
  ++count_;
}

std::vector<std::string> TReportLines::ToVector() const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes_.size()) {
    size_t end = bytes_.find("\r\n", start);
    // A last line that was begun but not ended is returned too; start then lies past the end and
    // the loop stops.
    if (end == std::string::npos) end = bytes_.size();
    lines.push_back(Cp1251ToUtf8(std::string_view(bytes_).substr(start, end - start)));
    start = end + 2;
  }
  return lines;
}

// --- TRepStreamItem ---

TRepStreamItem::TRepStreamItem() = default;
TRepStreamItem::~TRepStreamItem() = default;

int32_t TRepStreamItem::AddChild(int32_t index, std::unique_ptr<TRepStreamItem> node) {
  if (index < 0) {
    children_.push_back(std::move(node));
    return static_cast<int32_t>(children_.size()) - 1;
  }
  const auto slot = static_cast<size_t>(index);
  // Index 3 in an empty list makes four slots, the first three null. The slot is tested before the
  // assignment because assigning would free the node already there.
  if (slot >= children_.size()) children_.resize(slot + 1);
  if (children_[slot] != nullptr) RaiseError("Уже есть !");
  children_[slot] = std::move(node);
  return index;
}

void TRepStreamItem::ClearChild(int32_t index) {
  // Only the pointer is reset, so the indexes of the later slots stay valid.
  if (index >= 0 && static_cast<size_t>(index) < children_.size()) children_[static_cast<size_t>(index)].reset();
}

// The base writes no line but does not report itself as skipped, so its children still go one
// level deeper.
int32_t TRepStreamItem::WriteTo(TReportLines&, int32_t level, bool&) { return level; }

void TRepStreamItem::WriteLine(TReportLines& lines, int32_t level, std::string_view text) {
  AppendCp1251(lines.BeginLine(level), text);
  lines.EndLine();
}

void WriteReportStreamNode(TRepStreamItem& node, int32_t level, TPoint offset, TReportLines& lines) {
  // The move has to come before WriteTo, which prints the rectangle.
  node.Rect.Left += offset.X;
  node.Rect.Right += offset.X;
  node.Rect.Top += offset.Y;
  node.Rect.Bottom += offset.Y;
  bool skipped = false;
  // The answered level need not be the one passed in: the root answers -1 for level 0, which puts
  // its pages at level 0.
  int32_t child_level = node.WriteTo(lines, level, skipped) + 1;
  TPoint child_offset{0, 0};
  // A skipped node at 10,20 with a child at 5,5 gives a child line at 15,25, on the level the node
  // itself would have had. If that child is skipped too, its moved corner 15,25 is passed on to
  // its own children.
  if (skipped) {
    --child_level;
    child_offset = TPoint{node.Rect.Left, node.Rect.Top};
  }
  for (int32_t i = 0; i < node.ChildCount(); ++i) {
    if (TRepStreamItem* child = node.Child(i)) WriteReportStreamNode(*child, child_level, child_offset, lines);
  }
}

// --- TRepStreamPage ---

int32_t TRepStreamPage::WriteTo(TReportLines& lines, int32_t level, bool&) {
  WriteLine(lines, level, "");
  std::string text = "; страница ";
  AppendInt(text, Number);
  WriteLine(lines, level, text);
  text = "page size=";
  TSize size{0, 0};
  TRect print_space{0, 0, 0, 0};
  uint8_t orientation = 0;
  // Without a page control the page line is still complete, with zeros for the geometry.
  if (PageControl != nullptr) {
    size = PageControl->PageSize();
    print_space = PageControl->PrintSpace();
    orientation = PageControl->Orientation();
  }
  AppendInt(text, size.cx);
  text += ',';
  AppendInt(text, size.cy);
  text += " printrect=";
  AppendRect(text, print_space);
  text += " align=";
  AppendInt(text, orientation);
  text += " printdate=";
  text += PrintDate ? '1' : '0';
  WriteLine(lines, level, text);
  return level;
}

// --- TRepStreamRect ---

TRepStreamRect::TRepStreamRect() = default;
TRepStreamRect::~TRepStreamRect() = default;

void TRepStreamRect::SetImage(std::unique_ptr<TQXImage> image) { image_ = std::move(image); }

bool TRepStreamRect::NothingToDraw() const { return NothingToDraw(dynamic_cast<const TQXCustomReportLabel*>(Source)); }

// Takes the label already cast, so that WriteTo casts only once. With no Source, only Text can
// make the node draw. The image test asks the label's container and not image_, which only decides
// whether WriteTo adds the image part.
bool TRepStreamRect::NothingToDraw(const TQXCustomReportLabel* label) const {
  const bool transparent = Source == nullptr || Source->Transparent();
  const bool no_frame = Source == nullptr || Source->FrameWidth() <= 0 || FrameSides.Bits() == 0;
  const bool no_image = label == nullptr || label->Image()->Image() == nullptr;
  return transparent && no_frame && Text.empty() && no_image;
}

int32_t TRepStreamRect::WriteTo(TReportLines& lines, int32_t level, bool& skipped) {
  const auto* label = dynamic_cast<const TQXCustomReportLabel*>(Source);
  if (NothingToDraw(label)) {
    skipped = true;
    return level;
  }
  // This is the file's buffer itself, so every piece added from here on must already be in code
  // page 1251, and EndLine must follow.
  std::string& line = lines.BeginLine(level);
  line += "rect=";
  AppendRect(line, Rect);
  if (Source != nullptr && !Source->Transparent()) {
    line += " bkcolor=";
    AppendColor(line, Source->Color());
  }
  if (Source != nullptr && Source->FrameWidth() >= 1) {
    line += ' ';
    AppendFrame(line, Source->FrameWidth(), Source->FrameStyle(), FrameSides, Source->FrameColor());
  }
  if (!Text.empty()) {
    line += ' ';
    if (label != nullptr && label->Text()->Font() != nullptr) {
      AppendTextPart(line, Text, label->Text()->Borders(), *label->Text()->Font(), TextStyle, true);
    } else {
      // A text without a label, or whose label has no font, still gets a complete text part, with
      // a default font and the borders 2,0,2,0.
      const TFont font;
      AppendTextPart(line, Text, TRect{2, 0, 2, 0}, font, TextStyle, true);
    }
  }
  if (label != nullptr && image_ != nullptr && image_->PartCount() > 0) {
    // The saved cell is written whole, two lower-case digits a byte with the high half first: 0x3F
    // becomes 3f.
    TCellHolder cell(image_->SaveToCell());
    const auto* bytes = reinterpret_cast<const uint8_t*>(cell.get());
    const int32_t size = CellSize(cell.get());
    line += " image=\"";
    for (int32_t i = 0; i < size; ++i) {
      line += kLowerHex[bytes[i] >> 4];
      line += kLowerHex[bytes[i] & 15];
    }
    line += "\",";
    AppendInt(line, label->Image()->Style());
  }
  lines.EndLine();
  return level;
}

// --- TReportStream ---

TReportStream::TReportStream() = default;

int32_t TReportStream::WriteTo(TReportLines& lines, int32_t level, bool&) {
  const std::string date_text = DateTimeToStr(Date);
  WriteLine(lines, level, "; " + BlankControlChars(Name));
  WriteLine(lines, level, "; Отчет сформирован: " + date_text);
  for (const std::string_view text : kSyntaxHelp) WriteLine(lines, level, text);
  std::string report = "report name=\"";
  // Escaped but left in UTF-8, because WriteLine converts the finished line; converting here as
  // well would make it read code page 1251 bytes as UTF-8.
  AppendEscaped(report, Name, false);
  report += "\" date=\"";
  report += date_text;
  report += '"';
  WriteLine(lines, level, report);
  return level - 1;
}

TReportLines TReportStream::RenderLines() {
  TReportLines lines;
  // Each call moves the rectangles again: a child at 5 under a skipped parent at 10 is written at
  // 15, and a second call would write it at 25.
  WriteReportStreamNode(*this, 0, TPoint{0, 0}, lines);
  return lines;
}

void TReportStream::SaveToFile(const std::string& file_name) {
  // Rendering comes before either stream is created, so an error raised in the tree leaves an
  // existing file as it was.
  const TReportLines lines = RenderLines();
  const std::string& bytes = lines.Bytes();
  if (Compressed) {
    const auto stream = TZCompressionStream::CreateFile(file_name, zcMax);
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->Finish();
  } else {
    TFileStream stream(file_name, fmCreate);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
}

}  // namespace qx
