// Dragging a value between our own windows: nothing without movement, the acceptance colour over
// accepting and refusing windows, the drop with the release point, the hidden pointer.
#include <gtest/gtest.h>

#include "controls/core/drag_drop.h"
#include "controls/tests/form_fixture.h"

namespace qx {
namespace {

struct TDragMessage {
  uint32_t msg;
  intptr_t data;
  TPoint point;
};

class DragTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    source = Make({10, 10, 110, 60});
    source->Properties()->OnStartDrag = [this](TObject*, intptr_t& data, TBitmap*& image) {
      data = 4242;
      image = new TBitmap(20, 10, pf32bit);
      image->Canvas()->Brush()->SetColor(clWhite);
      image->Canvas()->FillRect({0, 0, 20, 10});
    };
    accepting = Make({200, 10, 300, 110});
    accepting->Properties()->OnDragOver = [this](TObject*, intptr_t data, bool& accept, TPoint p) {
      seen.push_back({WM_QXDRAGOVER, data, p});
      accept = true;
    };
    accepting->Properties()->OnDragDrop = [this](TObject*, intptr_t data, bool&, TPoint p) {
      seen.push_back({WM_QXDRAGDROP, data, p});
    };
    refusing = Make({400, 10, 500, 110});
    refusing->Properties()->OnDragOver = [this](TObject*, intptr_t data, bool& accept, TPoint p) {
      seen.push_back({WM_QXDRAGOVER, data, p});
      accept = false;
    };
    Application->ProcessMessages();
  }
  TQXCustomPanel* Make(TRect r) {
    auto* p = new TQXCustomPanel(host.get());
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetParent(desktop);
    return p;
  }
  // The drag follows the mouse on whatever window the pointer is over: the capture routes it.
  void MoveTo(TWinControl* over, TPoint client) { SendMouse(over, maMove, client); }
  TQXCustomPanel* source = nullptr;
  TQXCustomPanel* accepting = nullptr;
  TQXCustomPanel* refusing = nullptr;
  std::vector<TDragMessage> seen;
};

TEST_F(DragTest, AClickWithoutMovementSendsNothingAndLeavesNothing) {
  SendMouse(source, maDown, {20, 20});
  ASSERT_NE(CurrentDrag(), nullptr);
  EXPECT_FALSE(CurrentDrag()->Dragging());
  // Within the drag rectangle: still a click.
  SendMouse(source, maMove, {21, 22});
  EXPECT_FALSE(CurrentDrag()->Dragging());
  SendMouse(source, maUp, {21, 22});
  EXPECT_EQ(CurrentDrag(), nullptr);
  Application->ProcessMessages();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(DragTest, TheColourFollowsTheAnswerAndTheDropCarriesTheReleasePoint) {
  SendMouse(source, maDown, {20, 20});
  TQXDragObject* drag = CurrentDrag();
  ASSERT_NE(drag, nullptr);
  MoveTo(source, {40, 20});
  ASSERT_TRUE(drag->Dragging());
  EXPECT_EQ(ShowCursor(true), 0);  // hidden: the count was -1
  ShowCursor(false);
  EXPECT_TRUE(drag->Overlay().Visible());
  EXPECT_EQ(drag->Color(), drag->RefusedColour);  // the source answers nothing
  EXPECT_EQ(drag->Overlay().Position(), source->ClientToScreen({40, 20}));

  MoveTo(accepting, {30, 40});
  EXPECT_EQ(drag->Color(), static_cast<TColor>(0xFF8000));
  EXPECT_EQ(drag->Overlay().Tint(), static_cast<TColor>(0xFF8000));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().data, 4242);
  EXPECT_EQ(seen.back().point, accepting->ClientToScreen({30, 40}));

  MoveTo(refusing, {50, 50});
  EXPECT_EQ(drag->Color(), clRed);
  // Over no window of ours: refused, and nobody asked.
  const size_t asked = seen.size();
  SendMouse(source, maMove, source->ScreenToClient({1500, 900}));
  EXPECT_EQ(drag->Color(), clRed);
  EXPECT_EQ(seen.size(), asked);

  // Dropped on the accepting panel after a refused move: the drop goes there all the same.
  MoveTo(accepting, {60, 70});
  SendMouse(accepting, maUp, {61, 71});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().msg, WM_QXDRAGDROP);
  EXPECT_EQ(seen.back().data, 4242);
  EXPECT_EQ(seen.back().point, accepting->ClientToScreen({61, 71}));
  EXPECT_EQ(CurrentDrag(), nullptr);
  EXPECT_FALSE(drag->Overlay().Visible());  // the object itself goes when the loop gets back to it
  EXPECT_EQ(ShowCursor(false), -1);  // shown again: the count was 0
  ShowCursor(true);
  Application->ProcessMessages();
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(DragTest, TheDragStartGoesToTheWindowUnderThePointer) {
  std::vector<std::pair<uint32_t, intptr_t>> messages;
  accepting->MessageHook = [&](TObject*, TMessage& m) {
    if (m.Msg == WM_QXDRAGSTART) messages.emplace_back(m.Msg, static_cast<intptr_t>(m.WParam));
  };
  StartDrag(99, nullptr);
  TQXDragObject* drag = CurrentDrag();
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->Image()->Width(), 100);
  EXPECT_EQ(drag->Image()->Canvas()->Pixel(50, 50) & 0xFFFFFF, 0u);
  SendMouse(accepting, maMove, {50, 50});
  EXPECT_EQ(messages, (std::vector<std::pair<uint32_t, intptr_t>>{{WM_QXDRAGSTART, 99}}));
  SendMouse(accepting, maUp, {50, 50});
  accepting->MessageHook = nullptr;
  Application->ProcessMessages();
}

}  // namespace
}  // namespace qx
