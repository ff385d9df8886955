// The report items as the control library reaches them: the control interface and the
// visual-properties editor change items and labels through the registered adapter, and the page
// shows the change; the screen scale follows the screen.
#include <gtest/gtest.h>

#include "controls/core/control_interface.h"
#include "controls/widgets/small_widgets.h"
#include "controls/core/report_display.h"
#include "controls/imagelib/image_selector.h"
#include "forms/design/visual_editor.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/graphics.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_label.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

// Sets the library up in layers: the page, the report controls, the visual editor. TearDown takes
// them down in reverse, with the editor object freed before the visual editor is finalised.
class ReportAdapterTest : public ReportPageFixture {
protected:
  void SetUp() override {
    ReportPageFixture::SetUp();
    ReportControlsInitialize();
    VisualEditorInitialize();
  }
  void TearDown() override {
    // The responder is global, so one left set would answer colour dialogs in later tests.
    SetColorDialogResponder(nullptr);
    delete editor;
    VisualEditorFinalize();
    ReportControlsFinalize();
    ReportPageFixture::TearDown();
  }
  void Build(const TVisualControls& controls) {
    // Frees the editor of an earlier Build, so a test can go on with other controls. It is null on
    // the first call, which delete allows.
    delete editor;
    editor = new TQXVisualEditor(form.get());
    editor->SetEditedControls(controls);
    editor->BuildPages();
  }
  template <class T>
  T* Selector(uint8_t editor_page) {
    // A missing selector is recorded and null is returned; EXPECT_NE does not stop the test. In
    // the tests below page 1 holds the fill colour, 2 the frame, 3 the text and 4 the image.
    auto* selector = dynamic_cast<T*>(editor->FindSelector(T::StaticClass(), editor_page));
    EXPECT_NE(selector, nullptr) << T::StaticClass()->ClassName() << " on page " << int(editor_page);
    return selector;
  }
  // Grabs the page anew on each call, so it shows changes made since the last one. The mask leaves
  // blue, green, red, with red in the low byte.
  TColor PixelAt(int x, int y) { return ColorToRGB(Grab()->Canvas()->Pixel(x, y)) & 0xFFFFFF; }

  TQXVisualEditor* editor = nullptr;
};

TEST_F(ReportAdapterTest, ControlInterfaceReachesReportItemsOnlyOnceRegistered) {
  auto* item = Place({10, 20, 110, 70});
  TControlInterface control(item);
  EXPECT_EQ(control.GetBoundsRect(), (TRect{10, 20, 110, 70}));
  control.SetBoundsRect({0, 0, 50, 50});
  EXPECT_EQ(item->BoundsRect(), (TRect{0, 0, 50, 50}));
  EXPECT_EQ(control.GetBoundsSignal(), item->BoundsChanged());
  EXPECT_EQ(control.GetClickSignal(), item->Clicked());
  IReportItemAdapter* adapter = ReportItemAdapter();
  ASSERT_NE(adapter, nullptr);
  adapter->SetSelected(item, true);
  EXPECT_TRUE(adapter->IsSelected(item));
  adapter->ClearPageSelection(item);
  EXPECT_EQ(page->GetSelectedCount(), 0);
  TQXReportItem plain;
  TQXReportLabel label;
  EXPECT_EQ(adapter->GetLabelText(&plain), nullptr);
  EXPECT_EQ(adapter->GetLabelText(&label), label.Text());
  EXPECT_EQ(adapter->GetLabelImage(&label), label.Image());
  EXPECT_FALSE(adapter->IsReportItem(page));
  // Without the adapter a control interface gives an empty rectangle for the same item. The
  // adapter is registered again below because TearDown finalises it once more.
  ReportControlsFinalize();
  EXPECT_EQ(ReportItemAdapter(), nullptr);
  EXPECT_EQ(TControlInterface(item).GetBoundsRect(), (TRect{0, 0, 0, 0}));
  ReportControlsInitialize();
}

// 1600 over 4000 and 1200 over 3000 both give 0.4. The work area's 1160 would give about 0.387, so
// ScaleY does not come from it.
TEST_F(ReportAdapterTest, ScreenScaleIsTheScreenWidthOverTheDisplayWidth) {
  const int32_t width = ReportDisplayWidth(), height = ReportDisplayHeight();
  SetScreenMetrics({0, 0, 1600, 1200}, {0, 0, 1600, 1160});
  SetReportDisplaySize(4000, 3000);
  ReportItemAdapter()->ScreenChanged();
  EXPECT_DOUBLE_EQ(ReportScreenScale(), 0.4);
  TQXReportPageCustom fresh(nullptr);
  EXPECT_DOUBLE_EQ(fresh.ScaleX(), 0.4);
  EXPECT_DOUBLE_EQ(fresh.ScaleY(), 0.4);
  ResetScreenMetrics();
  // Metrics and display size are put back before the scale is worked out from them; otherwise
  // later tests would run at 0.4.
  SetReportDisplaySize(width, height);
  UpdateScreenScale();
}

TEST_F(ReportAdapterTest, VisualEditorChangesItemsAndLabelsAndThePageShowsIt) {
  auto* item = Place({100, 100, 300, 200});
  auto* label = Place<TQXReportLabel>({400, 100, 650, 150});
  Build({item, label});
  SetColorDialogResponder([](TColor& color) {
    color = 0x0000FF;  // red
    return true;
  });
  Selector<TColorSelector>(1)->ChooseColor();
  EXPECT_EQ(item->Color(), 0x0000FFu);
  EXPECT_EQ(label->Color(), 0x0000FFu);
  const TRect s = page->GetItemScreenRect(item);
  EXPECT_EQ(PixelAt((s.Left + s.Right) / 2, (s.Top + s.Bottom) / 2), 0x0000FFu);

  SetColorDialogResponder([](TColor& color) {
    color = 0xFF0000;  // blue
    return true;
  });
  Selector<TColorSelector>(2)->ChooseColor();
  EXPECT_EQ(item->FrameColor(), 0xFF0000u);
  EXPECT_EQ(PixelAt(s.Left, (s.Top + s.Bottom) / 2), 0xFF0000u);

  TFrameSidesSelector* sides = Selector<TFrameSidesSelector>(2);
  TQXButton* left = sides->SideButton(0);
  left->SetDown(false);
  // The click handler is called by hand after the state is set, standing in for a mouse click.
  left->OnClick(left);
  EXPECT_EQ(item->FrameSides(), (TSkinBoxSides{fsTop, fsRight, fsBottom}));
  EXPECT_EQ(PixelAt(s.Left, (s.Top + s.Bottom) / 2), 0x0000FFu) << "no left side: the fill";

  Build({label});
  TTextSelector* text = Selector<TTextSelector>(3);
  text->Memo()->Text()->SetText("Итого");
  // WriteValues carries the memo's text to the label and leaves the text bit set in its modify
  // flags.
  text->WriteValues();
  EXPECT_EQ(label->Text()->Text(), "Итого");
  EXPECT_NE(label->Text()->ModifyFlags() & kTextModifyText, 0);
}

TEST_F(ReportAdapterTest, ImageSelectorPutsAPictureIntoALabelAndThePageShowsIt) {
  // The picture goes at the label's left: before it is chosen that place shows the page's white.
  auto* label = Place<TQXReportLabel>({100, 100, 500, 160});
  label->Text()->SetText("Текст");
  label->SetImagePosition(1);
  const TRect s = page->GetItemScreenRect(label);
  const int mid_y = (s.Top + s.Bottom) / 2;
  EXPECT_EQ(PixelAt(s.Left + 5, mid_y), 0xFFFFFFu);
  Build({label});
  TImageSelector* image = Selector<TImageSelector>(4);
  ASSERT_NE(image, nullptr);
  // Red is 0xFFFF0000 here, with alpha first, and 0x0000FF in the pixels read back.
  image->Selector()->OnChoose = [this](TQXImageSelector*) { return Picture(10, 10, 0xFFFF0000); };
  image->Selector()->ChooseForZone(0);
  ASSERT_FALSE(label->Image()->IsEmpty());
  EXPECT_NE(label->Image()->ModifyFlags() & kImageModifyImage, 0);
  EXPECT_EQ(PixelAt(s.Left + 5, mid_y), 0x0000FFu) << "the red picture at the label's left";
  // The right end stays free of red: the picture is neither stretched nor repeated across the
  // label.
  EXPECT_NE(PixelAt(s.Right - 6, mid_y), 0x0000FFu);

  // Emptying the part (a right release) takes the picture out again.
  image->Selector()->ClearPart(0);
  image->Selector()->OnChange(image->Selector());
  // The container keeps its image and only loses the part. TRepStreamRect::NothingToDraw therefore
  // still counts such a label as having something to draw.
  ASSERT_NE(label->Image()->Image(), nullptr);
  EXPECT_TRUE(label->Image()->Image()->IsEmpty()) << "an image without parts";
  EXPECT_EQ(PixelAt(s.Left + 5, mid_y), 0xFFFFFFu);
}

}  // namespace
}  // namespace qx
