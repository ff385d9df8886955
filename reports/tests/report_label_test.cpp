// Report labels: defaults, the font size kept through zooming, the content extent by image
// position, what the record holds, painting of text and image, and the in-place editor.
#include <gtest/gtest.h>

#include <algorithm>

#include "controls/widgets/edit.h"
#include "foundation/components/component_saver.h"
#include "platform/font.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "reports/controls/report_label.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

using ReportLabelTest = ReportPageFixture;

// Rows of r (within the picture) holding a pixel darker than mid grey.
int InkRows(TBitmap& pixels, const TRect& r) {
  // A row counts once, at its first dark pixel. The rectangle is clipped to the picture because a
  // zoomed label can reach past the window, and green alone stands in for brightness.
  int rows = 0;
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, pixels.Height()); ++y)
    for (int x = std::max(r.Left, 0); x < std::min(r.Right, pixels.Width()); ++x)
      if (GetGValue(ColorToRGB(pixels.Canvas()->Pixel(x, y))) < 128) {
        ++rows;
        break;
      }
  return rows;
}

TEST_F(ReportLabelTest, NewLabelIsATransparentFramelessCentredArialTen) {
  TQXReportLabel label;
  EXPECT_EQ(label.BoundsRect(), (TRect{0, 0, 250, 50}));
  EXPECT_TRUE(label.Transparent());
  EXPECT_EQ(label.FrameWidth(), 0);
  EXPECT_EQ(label.Text()->Font()->Name(), "Arial");
  EXPECT_EQ(label.Text()->Font()->Size(), 10);
  EXPECT_EQ(label.Text()->TextStyle(), (TTextStyle{tsVertAlignCenter, tsHorizAlignCenter}));
  EXPECT_EQ(label.Text()->Borders(), (TRect{10, 0, 10, 0}));
  EXPECT_EQ(label.Image()->Style(), 9);
  EXPECT_EQ(label.DesignFontSize(), 10);
  EXPECT_EQ(label.Caption, "Метка");
  EXPECT_TRUE(label.InPlaceEdit);
  // Placing a label asks nothing of its new parent's other children.
  auto* parent = Place({0, 0, 500, 500});
  auto* top = Place({0, 0, 100, 30}, parent);
  top->SetAlign(kAlignTop);
  auto* placed = Place<TQXReportLabel>({0, 100, 250, 150}, parent);
  // The parent does have an aligned child, but an unaligned label gives no reason to arrange it
  // again.
  EXPECT_FALSE(placed->ArrangePending());
  EXPECT_EQ(placed->BoundsRect(), (TRect{0, 100, 250, 150}));
}

TEST_F(ReportLabelTest, FontSizeFollowsTheUserAndZoomOnlyScalesTheDrawing) {
  // Capitals only: every letter has the same height, however much of the line is in view.
  auto* label = Place<TQXReportLabel>({100, 100, 500, 250});
  label->Text()->SetText("НОМЕР");
  label->Text()->Font()->SetSize(12);
  // A size set on the font becomes the design size, which the zoom below must leave alone.
  EXPECT_EQ(label->DesignFontSize(), 12);
  auto at_one = Grab();
  const int rows_at_one = InkRows(*at_one, label->ScreenRect());
  page->SetZoom(2.0);
  auto at_two = Grab();
  const int rows_at_two = InkRows(*at_two, label->ScreenRect());
  // Makes sure there is text to measure; with no ink at all, the comparison of twice zero with
  // zero would pass.
  ASSERT_GT(rows_at_one, 10);
  // Twice the rows at twice the zoom, give or take 3 for rounding and smoothed edges.
  EXPECT_NEAR(rows_at_two, 2 * rows_at_one, 3);
  EXPECT_EQ(label->DesignFontSize(), 12);
  // Reads the font itself as well as the design size: neither the size nor the borders may keep a
  // scaled value after painting.
  EXPECT_EQ(label->Text()->Font()->Size(), 12);
  EXPECT_EQ(label->Text()->Font()->Name(), "Arial");
  EXPECT_EQ(label->Text()->Borders(), (TRect{10, 0, 10, 0}));
}

TEST_F(ReportLabelTest, ContentExtentByImagePosition) {
  auto* label = Place<TQXCustomReportLabel>({0, 0, 250, 60});
  EXPECT_EQ(label->GetContentExtent(), (TSize{0, 0})) << "no content";
  label->Text()->SetText("Итого");
  label->SetImagePosition(2);
  const TSize text = label->GetContentExtent();
  ASSERT_GT(text.cx, 20);
  ASSERT_GT(text.cy, 5);
  label->Image()->SetImage(Picture(20, 30, 0xFF0000FF));  // 40 wide at the label's height of 60
  struct Case {
    uint8_t position;
    TSize expected;
  } cases[] = {
      {2, text},  // beside nothing: the text alone
      {4, text},
      {1, {text.cx + 40, std::max(text.cy, 60)}},
      {3, {text.cx + 40, std::max(text.cy, 60)}},
      {0, {std::max(text.cx, 250), std::max(text.cy, 60)}},
      {9, {0, 0}},  // unknown: the item's extent
  };
  for (const auto& c : cases) {
    label->SetImagePosition(c.position);
    EXPECT_EQ(label->GetContentExtent(), c.expected) << "position " << int(c.position);
  }
  // Page units at every zoom: the text measured at the zoom is taken back through it.
  label->SetImagePosition(2);
  for (double zoom : {0.5, 2.0}) {
    page->SetZoom(zoom);
    const TSize at_zoom = label->GetContentExtent();
    EXPECT_NEAR(at_zoom.cx, text.cx, text.cx / 10 + 2) << "zoom " << zoom;
    EXPECT_NEAR(at_zoom.cy, text.cy, text.cy / 10 + 2) << "zoom " << zoom;
  }
}

TEST_F(ReportLabelTest, RecordHoldsTextAndImageOnlyWhenModified) {
  TQXReportLabel label;
  // Saves into a new record each time and answers whether "Text" and "Image" are in it, in that
  // order.
  auto names = [](TQXReportItem& item) {
    TObjMaker record = TObjMaker::CreateNew();
    item.Properties()->SaveToRecord(record);
    TComponentSaver saver(record);
    return std::make_pair(saver.ReadValue("Text") != nullptr, saver.ReadValue("Image") != nullptr);
  };
  EXPECT_EQ(names(label), std::make_pair(false, false));
  label.Text()->SetText("Заголовок");
  label.Text()->Font()->SetSize(14);
  label.Image()->SetImage(Picture(4, 4, 0xFF00FF00));
  EXPECT_EQ(names(label), std::make_pair(false, false)) << "content, but nothing marked modified";
  // The editors mark what they change.
  label.Text()->SetModifyFlags(kTextModifyText | kTextModifyFont);
  label.Image()->SetModifyFlags(kImageModifyImage);
  EXPECT_EQ(names(label), std::make_pair(true, true));
  label.Text()->SetText("");
  // Storing takes both the flag and some content. The flag survives the emptying, as the text set
  // again below is saved without marking it anew.
  EXPECT_EQ(names(label), std::make_pair(false, true)) << "modified, but empty";
  label.Text()->SetText("Заголовок");

  TObjMaker record = TObjMaker::CreateNew();
  label.Properties()->SaveToRecord(record);
  TQXReportLabel copy;
  copy.Properties()->LoadFromRecord(record);
  EXPECT_EQ(copy.Text()->Text(), "Заголовок");
  // The size comes back with the stored font and becomes the copy's design size.
  EXPECT_EQ(copy.DesignFontSize(), 14);
  EXPECT_FALSE(copy.Image()->IsEmpty());
  EXPECT_EQ(copy.BoundsRect(), label.BoundsRect());
}

TEST_F(ReportLabelTest, TextAndImageSitByImagePosition) {
  // A square red picture as tall as the label: at the left, at the right, or centred over the
  // whole rectangle and drawn over the text.
  struct Case {
    uint8_t position;
    bool red_at_left, red_in_middle, red_at_right;
  } cases[] = {{1, true, false, false}, {3, false, false, true}, {0, false, true, false}};
  for (const auto& c : cases) {
    // The label is 400 x 60, so the square picture is drawn 60 x 60. Centred, it covers about 170
    // to 230 from the left, which leaves both sampled ends clear.
    auto* label = Place<TQXReportLabel>({100, 100, 500, 160});
    label->Text()->SetText("Текст");
    // The number is stored low byte first, so the bytes are B = 0, G = 0, R = 255, A = 255: opaque
    // red.
    label->Image()->SetImage(Picture(10, 10, 0xFFFF0000));
    label->SetImagePosition(c.position);
    auto pixels = Grab();
    const TRect s = label->ScreenRect();
    const int mid_y = (s.Top + s.Bottom) / 2;
    auto red = [&](int x) { return (ColorToRGB(pixels->Canvas()->Pixel(x, mid_y)) & 0xFFFFFF) == 0x0000FFu; };
    // Five pixels in is less than the text's border of 10, so the picture has to start at the
    // label's edge. Right - 6 is the mirror image, five in from the last pixel.
    EXPECT_EQ(red(s.Left + 5), c.red_at_left) << "position " << int(c.position);
    EXPECT_EQ(red((s.Left + s.Right) / 2), c.red_in_middle) << "position " << int(c.position);
    EXPECT_EQ(red(s.Right - 6), c.red_at_right) << "position " << int(c.position);
    // Removed so that the next case's label does not lie over this one.
    delete label;
  }
}

TEST_F(ReportLabelTest, EnterOpensTheInPlaceEditorOnlyOnAReportLabel) {
  // The editor's shared state is set up before any key is sent and taken down at the end of the
  // test.
  CaptionEditorInitialize();
  page->SetFocus();
  Application->ProcessMessages();
  auto* custom = Place<TQXCustomReportLabel>({100, 100, 350, 150});
  custom->SetSelected(true);
  SendKey(VK_RETURN);
  Application->ProcessMessages();
  EXPECT_EQ(CaptionEditor(), nullptr);
  // Deselected so that the second Enter concerns only the report label.
  custom->SetSelected(false);
  auto* label = Place<TQXReportLabel>({100, 200, 350, 250});
  label->Text()->SetText("Подпись");
  label->SetSelected(true);
  SendKey(VK_RETURN);
  Application->ProcessMessages();
  TQXCaptionEditor* editor = CaptionEditor();
  ASSERT_NE(editor, nullptr);
  // The editor refers to the label's own text object but holds the wording in a text of its own,
  // checked next.
  EXPECT_EQ(editor->EditedText(), label->Text());
  EXPECT_EQ(editor->Text()->Text(), "Подпись");
  EXPECT_EQ(editor->Parent(), page->ClientPanel());
  // Closed, with its messages handled, before the shared state goes and before TearDown frees the
  // label it refers to.
  editor->CloseEditor();
  Application->ProcessMessages();
  CaptionEditorFinalize();
}

}  // namespace
}  // namespace qx
