// The report stream and its file: the value formatters and the escaping, the child slots, the skip
// rule with its offsets, the header block, and a golden file compared byte for byte (code page
// 1251, CR LF) together with its compressed form.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/cells/zstream.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "reports/controls/report_label.h"
#include "reports/graphic/report_stream.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened gives an empty string,
// not an error, so callers check for that themselves.
std::string ReadFileBytes(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The standard output of a shell command.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // With no pipe the result is empty; the exit status is not looked at either, so callers judge a
  // command by its output alone.
  if (pipe == nullptr) return out;
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// A rectangle of a page described by source.
std::unique_ptr<TRepStreamRect> RectOf(TQXReportItem* source, const TRect& rect, const std::string& text = "") {
  // The node borrows the source and does not own it, so the item must outlive the node. Frame
  // sides and text style are copied here, so later changes to the item's own do not reach the
  // node, while other properties are read through Source when the node is written.
  auto node = std::make_unique<TRepStreamRect>();
  node->Source = source;
  node->Rect = rect;
  node->Text = text;
  node->FrameSides = source->FrameSides();
  // Plain items carry no text style, so the node's default stays for them.
  if (auto* label = dynamic_cast<TQXCustomReportLabel*>(source)) node->TextStyle = label->Text()->TextStyle();
  return node;
}

// TColor holds red in its lowest byte, so pure red 0x0000FF is written with blue first as $0000FF.
// A system colour is not looked up: 0x80000008 just loses its top byte and becomes $000008.
TEST(ReportFormatTest, ColoursKeepTheirLowThreeBytesBlueFirst) {
  const struct {
    TColor color;
    const char* text;
  } cases[] = {
      {0x0000FF, "$0000FF"},                            // pure red
      {0xFFFFFF, "$FFFFFF"},                            // white
      {0, "$000000"},                                   // black
      {0xAB12CD, "$AB12CD"},                            // upper-case digits
      {static_cast<TColor>(0x80000008u), "$000008"},    // a system colour: the top byte dropped
      {static_cast<TColor>(0xFF345678u), "$345678"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatColorText(c.color), c.text) << c.text;
}

TEST(ReportFormatTest, RectFrameAndTextParts) {
  EXPECT_EQ(FormatRectText({-5, 0, 2100, 29800}), "-5,0,2100,29800");
  // The parts are width, style number, side mask and colour. The mask adds one bit a side: all
  // four give 15, and top with bottom gives 10.
  EXPECT_EQ(FormatFrameText(2, fsDashDot, TSkinBoxSides{fsLeft, fsTop, fsRight, fsBottom}, 0x0000FF),
            "frame=2,4,15,$0000FF");
  EXPECT_EQ(FormatFrameText(1, fsSolid, TSkinBoxSides{fsTop, fsBottom}, 0), "frame=1,0,10,$000000");
  TFont font;
  font.SetName("Times \"New\"");  // the font name is written as it is
  font.SetSize(12);
  font.SetStyle(TFontStyles{fsItalic, fsStrikeOut});
  font.SetColor(0x00FF00);
  // The text is escaped but the font name is not, so its quotes stand bare in the line. After the
  // name come the size, the font style mask (italic 2 + strike-out 8 = 10), the colour and the
  // four borders.
  EXPECT_EQ(FormatTextPart("a\"b", {2, 0, 2, 0}, font, TTextStyle{tsVertAlignTop, tsWordWrap}),
            "text=\"a\\22b\",65,\"Times \"New\"\",12,10,$00FF00,(2,0,2,0)");
}

// Bytes below 0x20, the quote and the backslash become a backslash with two hex digits. The
// backslash must be among them, or the literal text \0D would read back as a carriage return.
// Cyrillic bytes are 0x80 and above in UTF-8, so they have to be compared as unsigned to stay out
// of the control range.
TEST(ReportFormatTest, EscapingWritesUpperCaseHexOfControlsQuoteAndBackslash) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain", "plain"},
      {"\"q\"", "\\22q\\22"},
      {"a\\b", "a\\5Cb"},
      {"1\r\n2", "1\\0D\\0A2"},
      {"\t\x1f\x01", "\\09\\1F\\01"},
      {"Итого: 5", "Итого: 5"},            // Cyrillic passes untouched
      {"\\0D", "\\5C0D"},                  // an escape-like text stays readable back
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeReportText(c.text), c.escaped) << c.escaped;
}

TEST(ReportStreamSlotsTest, SlotsGrowKeepGapsAndRefuseASecondNode) {
  TReportStream stream;
  EXPECT_TRUE(stream.Compressed);
  EXPECT_EQ(stream.AddChild(-1, std::make_unique<TRepStreamPage>()), 0);
  // Asking for slot 3 when there is one child makes slots 1 and 2 as empty gaps, so the count
  // becomes 4.
  EXPECT_EQ(stream.AddChild(3, std::make_unique<TRepStreamPage>()), 3);
  ASSERT_EQ(stream.ChildCount(), 4);
  EXPECT_EQ(stream.Child(1), nullptr);
  EXPECT_EQ(stream.Child(2), nullptr);
  // An index of -1 appends after the last slot and does not look for a gap, hence 4 and not 1.
  EXPECT_EQ(stream.AddChild(-1, std::make_unique<TRepStreamPage>()), 4);
  EXPECT_EQ(stream.AddChild(1, std::make_unique<TRepStreamPage>()), 1);

  // Kept to prove that the refused node did not replace the one already in the slot.
  TRepStreamItem* kept = stream.Child(3);
  auto second = std::make_unique<TRepStreamPage>();
  second->Number = 99;
  try {
    stream.AddChild(3, std::move(second));
    FAIL() << "a taken slot took a second node";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Уже есть !");
    EXPECT_FALSE(e.Quiet);
  }
  EXPECT_EQ(stream.Child(3), kept);
  // Filling gap 1 added no slot, and neither did the refused node: slots 0 to 4 remain.
  EXPECT_EQ(stream.ChildCount(), 5);
}

using ReportStreamTest = ReportPageFixture;

// A rectangle is skipped when its source is transparent, its frame has no width or no sides, it
// has no text, and its label, if it is one, holds no image. Each of the last four rows breaks just
// one of these conditions, which is enough to get a line written.
TEST_F(ReportStreamTest, NothingToDrawDecidesWhetherARectWritesALine) {
  auto image_label = std::make_unique<TQXReportLabel>();
  image_label->Image()->SetImage(Picture(2, 2, 0xFF0000FF));
  const struct {
    const char* name;
    bool transparent;
    int32_t frame_width;
    TSkinBoxSides sides;
    const char* text;
    bool label;
    bool label_image;
    bool skipped;
  } cases[] = {
      {"transparent, no frame, no text", true, 0, {}, "", false, false, true},
      {"frame width 0 with sides set", true, 0, {fsLeft, fsTop, fsRight, fsBottom}, "", false, false, true},
      {"frame width with no sides", true, 3, {}, "", false, false, true},
      {"label whose image container holds nothing", true, 0, {}, "", true, false, true},
      {"background", false, 0, {}, "", false, false, false},
      {"frame with sides", true, 1, {fsBottom}, "", false, false, false},
      {"text", true, 0, {}, "x", false, false, false},
      {"label with an image", true, 0, {}, "", true, true, false},
  };
  for (const auto& c : cases) {
    // These hold the row's source and are declared before the node, so the node that points at it
    // is destroyed first.
    std::unique_ptr<TQXReportItem> plain;
    std::unique_ptr<TQXReportLabel> label;
    TQXReportItem* source;
    if (c.label_image) {
      source = image_label.get();
    } else if (c.label) {
      label = std::make_unique<TQXReportLabel>();
      source = label.get();
    } else {
      plain = std::make_unique<TQXReportItem>();
      source = plain.get();
    }
    source->SetTransparent(c.transparent);
    source->SetFrameWidth(c.frame_width);
    auto node = RectOf(source, {1, 2, 3, 4}, c.text);
    // RectOf copied the source's sides; the row's own replace them, while the frame width is still
    // taken from the source.
    node->FrameSides = c.sides;
    TReportLines lines;
    bool skipped = false;
    node->WriteTo(lines, 1, skipped);
    EXPECT_EQ(skipped, c.skipped) << c.name;
    EXPECT_EQ(node->NothingToDraw(), c.skipped) << c.name;
    // A skipped node adds no line, not even a blank one.
    EXPECT_EQ(lines.Count(), c.skipped ? 0 : 1) << c.name;
  }
}

// A node with nothing to draw would leave its children without a parent line, so they take its
// level and have its corner added. Corners add up through nested skips: 100 + 5 + 1 = 106 across
// and 200 + 5 + 1 = 206 down.
TEST_F(ReportStreamTest, SkippedNodeHandsItsChildrenUpMovedByItsCorner) {
  TQXReportItem hidden;  // transparent, no frame
  hidden.SetTransparent(true);
  hidden.SetFrameWidth(0);
  // One item serves as the source of several nodes, because position comes from each node's Rect
  // and only the looks from the source.
  TQXReportItem box;
  box.SetTransparent(false);
  box.SetColor(0x00FF00);
  box.SetFrameWidth(0);

  TRepStreamPage page_node;
  page_node.PageControl = page;
  page_node.Number = 1;
  auto skipped = RectOf(&hidden, {100, 200, 600, 700});
  auto inner_skipped = RectOf(&hidden, {5, 5, 50, 50});
  inner_skipped->AddChild(-1, RectOf(&box, {1, 1, 2, 2}));
  skipped->AddChild(-1, RectOf(&box, {10, 20, 30, 40}));
  // The gap at slot 1 must be passed over without a line and without stopping the walk to slot 2.
  skipped->AddChild(2, std::move(inner_skipped));  // slot 1 stays empty
  auto shown = RectOf(&box, {1000, 1000, 1500, 1500});
  shown->AddChild(-1, RectOf(&box, {10, 20, 30, 40}));
  page_node.AddChild(-1, std::move(skipped));
  page_node.AddChild(-1, std::move(shown));

  TReportLines lines;
  // Depth 0 and a zero offset start the walk; the offset is what a skipped node passes on to its
  // children.
  WriteReportStreamNode(page_node, 0, {0, 0}, lines);
  const std::vector<std::string> expected = {
      "",
      "; страница 1",
      "page size=2100,2980 printrect=100,100,2000,2880 align=0 printdate=1",
      "  rect=110,220,130,240 bkcolor=$00FF00",   // one level up, moved by 100,200
      "  rect=106,206,107,207 bkcolor=$00FF00",   // through two skipped nodes: 100+5+1
      "  rect=1000,1000,1500,1500 bkcolor=$00FF00",
      "    rect=10,20,30,40 bkcolor=$00FF00",     // a drawn parent keeps its child relative
  };
  EXPECT_EQ(lines.ToVector(), expected);
}

TEST_F(ReportStreamTest, HeaderBlockEscapesTheNameAndKeepsTheFirstLineOneLine) {
  TReportStream stream;
  // The name mixes each kind of awkward character: quotes, CR LF, a backslash and a tab. In the
  // first line a raw line break would end the comment and leave the rest of the name on a line of
  // its own, while the report line can keep it all as escapes.
  stream.Name = "Счёт \"№1\"\r\nC:\\отчёты\tитог";
  stream.Date = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0);
  const std::vector<std::string> lines = stream.RenderLines().ToVector();
  // Sixteen comment lines, 0 to 15, come before the report line at index 16; tests further down
  // rely on this count.
  ASSERT_EQ(lines.size(), 17u);
  const std::string date_text = DateTimeToStr(stream.Date);
  // Control characters of the name become blanks, one for one; the quote and backslash stay.
  EXPECT_EQ(lines[0], "; Счёт \"№1\"  C:\\отчёты итог");
  EXPECT_EQ(lines[1], "; Отчет сформирован: " + date_text);
  EXPECT_EQ(lines[2], ";");
  EXPECT_EQ(lines[15], "; Родительские отношения между элементами выражены отступом.");
  EXPECT_EQ(lines[16], "report name=\"Счёт \\22№1\\22\\0D\\0AC:\\5Cотчёты\\09итог\" date=\"" + date_text + "\"");
  // A date at midnight leaves the time out.
  TReportStream midnight;
  midnight.Date = EncodeDate(2026, 3, 4);
  EXPECT_EQ(midnight.RenderLines().ToVector()[1], "; Отчет сформирован: " + DateToStr(midnight.Date));
}

// The outer label has no text and so writes no text part. The inner one sets neither background
// nor frame and writes neither, which leaves its rectangle and text. Its 18, Arial and 10 are the
// label's defaults, and the 1 after them is bold.
TEST_F(ReportStreamTest, FramedLabelWithABoldCentredChildWritesFiveLines) {
  page->SetPrintSpace({100, 100, 2000, 2880});
  TQXReportLabel outer;
  outer.SetTransparent(false);
  outer.SetColor(0xFFFFFF);
  outer.SetFrameWidth(1);
  outer.SetFrameColor(0);
  outer.SetFrameSides(TSkinBoxSides{fsLeft, fsTop, fsRight, fsBottom});
  TQXReportLabel inner;
  inner.Text()->Font()->SetStyle(TFontStyles{fsBold});
  inner.Text()->Font()->SetColor(0);
  inner.Text()->SetBorders({2, 0, 2, 0});

  TReportStream stream;
  auto page_node = std::make_unique<TRepStreamPage>();
  page_node->PageControl = page;
  page_node->Number = 1;
  auto outer_node = RectOf(&outer, {100, 100, 2000, 400});
  outer_node->AddChild(-1, RectOf(&inner, {10, 10, 900, 60}, "Итого"));
  page_node->AddChild(-1, std::move(outer_node));
  stream.AddChild(-1, std::move(page_node));
  const std::vector<std::string> lines = stream.RenderLines().ToVector();
  ASSERT_EQ(lines.size(), 22u);
  const std::vector<std::string> tail(lines.begin() + 17, lines.end());
  const std::vector<std::string> expected = {
      "",
      "; страница 1",
      "page size=2100,2980 printrect=100,100,2000,2880 align=0 printdate=1",
      "  rect=100,100,2000,400 bkcolor=$FFFFFF frame=1,0,15,$000000",
      "    rect=10,10,900,60 text=\"Итого\",18,\"Arial\",10,1,$000000,(2,0,2,0)",
  };
  EXPECT_EQ(tail, expected);
}

// Two pages (the second landscape without the print date), nested labels, a skipped node between
// a page and its items, an empty slot and an image part.
class ReportGoldenTest : public ReportPageFixture {
protected:
  void BuildStream(TReportStream& stream) {
    // Made anew on each call and left to the form, so a test may build two streams and the first
    // one's page pointer stays good.
    second_page = new TQXReportPageCustom(form.get());
    second_page->SetPageSize(2100, 2980);
    second_page->SetPrintSpace({150, 100, 1950, 2880});
    // Turning comes last, so the margins carry over: left 150, top 100, right 150 and bottom 100
    // on a page of 2980 x 2100 give a print space of 150,100,2830,2000.
    second_page->SetOrientation(1);

    title.SetTransparent(false);
    title.SetColor(0xF0E0D0);
    title.SetFrameWidth(2);
    title.SetFrameStyle(fsDash);
    title.SetFrameColor(0x0000FF);
    title.Text()->Font()->SetStyle(TFontStyles{fsBold, fsUnderline});
    title.Text()->Font()->SetColor(0x800000);
    caption.Text()->Font()->SetName("DejaVu Sans");
    caption.Text()->Font()->SetSize(8);
    caption.Text()->SetTextStyle(TTextStyle{tsVertAlignTop, tsHorizAlignLeft, tsWordWrap});
    // Transparent and without a frame, the holder's node is skipped, so the two captions under it
    // move by (100, 400): the first lands at 100,400,1000,460.
    holder.SetTransparent(true);
    holder.SetFrameWidth(0);
    picture.Image()->SetImage(Picture(2, 1, 0xFF102030));
    picture.Image()->SetStyle(5);

    stream.Name = "Ведомость \"Склад\"";
    stream.Date = EncodeDate(2026, 12, 29) + EncodeTime(4, 30, 15, 0);
    auto first = std::make_unique<TRepStreamPage>();
    first->PageControl = page;
    first->Number = 1;
    auto title_node = RectOf(&title, {100, 100, 2000, 300}, "Остатки на 29.12");
    title_node->FrameSides = TSkinBoxSides{fsLeft, fsTop, fsRight, fsBottom};
    // Line break, quotes and backslash in one text put the escaping into the golden file too.
    title_node->AddChild(-1, RectOf(&caption, {20, 20, 700, 80}, "Склад №1\r\nул. \"Мира\", 5\\a"));
    first->AddChild(-1, std::move(title_node));
    auto skipped = RectOf(&holder, {100, 400, 2000, 900});
    skipped->AddChild(0, RectOf(&caption, {0, 0, 900, 60}, "Гвозди"));
    // Slot 1 stays empty between the two captions.
    skipped->AddChild(2, RectOf(&caption, {900, 0, 1800, 60}, "120 кг"));
    first->AddChild(-1, std::move(skipped));
    auto second = std::make_unique<TRepStreamPage>();
    second->PageControl = second_page;
    second->Number = 2;
    second->PrintDate = false;
    auto picture_node = RectOf(&picture, {200, 200, 400, 300});
    // The image is given to the node itself as well as to its source label.
    picture_node->SetImage(Picture(2, 1, 0xFF102030));
    second->AddChild(-1, std::move(picture_node));
    stream.AddChild(-1, std::move(first));
    stream.AddChild(-1, std::move(second));
  }

  TQXReportPageCustom* second_page = nullptr;
  // Fixture members and not locals of BuildStream, because the nodes keep pointers to them until
  // the stream is written.
  TQXReportLabel title, caption, holder, picture;
};

TEST_F(ReportGoldenTest, PlainFileMatchesTheGoldenBytesInCodePage1251WithCrLf) {
  TReportStream stream;
  BuildStream(stream);
  stream.Compressed = false;
  const std::string file_name = TestOutputDir() + "/report_stream.pln";
  stream.SaveToFile(file_name);
  const std::string written = ReadFileBytes(file_name);
  const std::string golden = ReadFileBytes(std::string(QX_REPORTS_GOLDEN_DIR) + "/report_stream.pln");
  // A golden file that is missing reads as empty; stopping here names that cause instead of a long
  // mismatch.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(written, golden) << "written to " << file_name;
  // Every line, the last included, ends in CR LF; no bare LF or CR anywhere.
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\n') {
      // The index is tested before the byte in front is read, so a line feed at the very start
      // counts as bare.
      EXPECT_TRUE(i > 0 && written[i - 1] == '\r') << "bare LF at " << i;
    }
    if (written[i] == '\r') {
      EXPECT_TRUE(i + 1 < written.size() && written[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  // The bytes are code page 1251: iconv decodes them into the UTF-8 the stream rendered.
  std::string rendered;
  TReportStream again;
  BuildStream(again);
  // Rendered lines are UTF-8 without line ends, so CR LF is added to each, the last one too, as
  // the file has it.
  for (const std::string& line : again.RenderLines().ToVector()) rendered += line + "\r\n";
  // The quotes keep a path with blanks as one argument. The test needs the iconv and file
  // commands; without them the output is empty and the checks fail.
  EXPECT_EQ(CommandOutput("iconv -f CP1251 -t UTF-8 '" + file_name + "'"), rendered);
  EXPECT_NE(CommandOutput("file '" + file_name + "'").find("with CRLF line terminators"), std::string::npos)
      << CommandOutput("file '" + file_name + "'");
}

TEST_F(ReportGoldenTest, CompressedFileHoldsTheSameBytesBehindItsMark) {
  TReportStream stream;
  BuildStream(stream);
  const std::string file_name = TestOutputDir() + "/report_stream_compressed.pln";
  // Compressed is left at its default, true.
  stream.SaveToFile(file_name);
  const std::string written = ReadFileBytes(file_name);
  ASSERT_GT(written.size(), 4u);
  EXPECT_EQ(written.substr(0, 4), "QXZL");
  // The reader is given the whole file, so it takes the four-byte mark off itself before it
  // inflates.
  auto reader = TZDecompressionStream::CreateFile(file_name);
  std::string plain;
  char buffer[4096];
  int64_t got;
  while ((got = reader->Read(buffer, sizeof(buffer))) > 0) plain.append(buffer, static_cast<size_t>(got));
  // Reading nothing more is not enough: this tells a stream that came to its proper end from one
  // that was cut short.
  EXPECT_TRUE(reader->Ended());
  EXPECT_EQ(plain, ReadFileBytes(std::string(QX_REPORTS_GOLDEN_DIR) + "/report_stream.pln"));
}

// Both settings are tried because Compressed chooses how the file is written, and a folder that
// does not exist must fail either way. Just the fact of an exception is checked, not its type or
// text.
TEST_F(ReportStreamTest, FileErrorsReachTheCaller) {
  TReportStream stream;
  stream.Compressed = false;
  EXPECT_ANY_THROW(stream.SaveToFile(TestOutputDir() + "/no such folder/r.pln"));
  stream.Compressed = true;
  EXPECT_ANY_THROW(stream.SaveToFile(TestOutputDir() + "/no such folder/r.pln"));
}

}  // namespace
}  // namespace qx
