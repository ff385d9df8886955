// Panels painted through every skin kind in every skin state, checked by their pixels and saved as
// a picture to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/core/panel.h"
#include "foundation/graphics/colors.h"
#include "foundation/graphics/geometry.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

constexpr int kCell = 46, kMargin = 8;
constexpr TColor kPanelColour = 0xE0C0A0;
constexpr TColor kFrameColour = 0x0000C0;

TEST(PanelPaintTest, EverySkinKindFillsAndFramesInEveryState) {
  StartUIForTests();
  std::unique_ptr<TForm> form(new TForm(nullptr));
  form->SetBounds(20, 20, 16 * kCell + 2 * kMargin, 13 * kCell + 2 * kMargin);
  form->SetColor(clBtnFace);
  std::vector<std::vector<TQXCustomPanel*>> panels(13);
  for (int kind = 0; kind <= 12; ++kind) {
    for (int state = 0; state < 16; ++state) {
      auto* p = new TQXCustomPanel(form.get());
      p->SetBounds(kMargin + state * kCell, kMargin + kind * kCell, 40, 40);
      p->SetSkinKind(static_cast<uint8_t>(kind));
      p->SetColor(kPanelColour);
      p->SetFrameColor1(kFrameColour);
      p->SetFrameWidth(1);
      p->SetSkinState(static_cast<uint8_t>(state));
      p->SetParent(form.get());
      panels[kind].push_back(p);
    }
  }
  form->Show();
  Application->ProcessMessages();
  TBitmap shot;
  ASSERT_TRUE(GrabWindowPixels(form.get(), shot));
  const std::string path = (std::filesystem::path(TestOutputDir()) / "panel_skins.png").string();
  ASSERT_TRUE(shot.SaveToPngFile(path));

  const uint32_t form_colour = ColorToRGB(clBtnFace) & 0xFFFFFF;
  for (int kind = 0; kind <= 12; ++kind) {
    for (int state = 0; state < 16; ++state) {
      const int x0 = kMargin + state * kCell, y0 = kMargin + kind * kCell;
      auto pixel = [&](int x, int y) { return shot.Canvas()->Pixel(x0 + x, y0 + y) & 0xFFFFFF; };
      const uint32_t centre = pixel(20, 20);
      // The item skin paints only a selected or focused item.
      const bool item_rest = kind == 7 && !(state & (kSkinSelected | kSkinFocused));
      if (!item_rest) {
        EXPECT_NE(centre, form_colour) << "kind " << kind << " state " << state;
      }
      if (kind == 7 && state == 0) continue;
      const TPoint probe = kind == 11 ? TPoint{1, 1} : kind == 9 ? TPoint{1, 20} : TPoint{0, 20};
      EXPECT_NE(pixel(probe.X, probe.Y), centre) << "frame of kind " << kind << " state " << state;
    }
  }
  // The plain panel skin shows the state colours exactly: backgrounds are not tinted by focus,
  // frame lines are.
  for (int state = 0; state < 16; ++state) {
    const int x0 = kMargin + state * kCell, y0 = kMargin;
    EXPECT_EQ(shot.Canvas()->Pixel(x0 + 20, y0 + 20) & 0xFFFFFF, StateColor(kPanelColour, state, 0.0)) << state;
    EXPECT_EQ(shot.Canvas()->Pixel(x0, y0 + 20) & 0xFFFFFF, StateColor(kFrameColour, state, 1.0)) << state;
  }
}

TEST(PanelPaintTest, DesignGridAndOutline) {
  StartUIForTests();
  std::unique_ptr<TForm> form(new TForm(nullptr));
  form->SetBounds(20, 20, 300, 200);
  auto make = [&](int left, uint32_t options) {
    auto* p = new TQXCustomPanel(form.get());
    p->SetBounds(left, 10, 100, 100);
    p->SetColor(0x808080);
    p->SetOptions(options);
    p->SetParent(form.get());
    return p;
  };
  auto* grid = make(10, (1u << poDesignSelect) | (1u << poDesignGrid));
  // The outline is drawn with the brush the canvas holds (the background's), over the whole panel.
  auto* outlined = make(150, (1u << poDesignSelect) | (1u << poDesignOutline));
  form->Show();
  SetDesignMode(true);
  Application->ProcessMessages();
  TBitmap shot, outline_shot;
  ASSERT_TRUE(GrabWindowPixels(grid, shot));
  ASSERT_TRUE(GrabWindowPixels(outlined, outline_shot));
  SetDesignMode(false);
  const uint32_t dot = ColorShift(0x808080, -30);
  EXPECT_EQ(shot.Canvas()->Pixel(5, 5) & 0xFFFFFF, dot);
  EXPECT_EQ(shot.Canvas()->Pixel(50, 45) & 0xFFFFFF, dot);
  EXPECT_EQ(shot.Canvas()->Pixel(6, 5) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(shot.Canvas()->Pixel(0, 0) & 0xFFFFFF, dot);  // no outline without option 18
  EXPECT_EQ(outline_shot.Canvas()->Pixel(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(outline_shot.Canvas()->Pixel(50, 50) & 0xFFFFFF, 0x808080u);
  // Leaving design mode repaints both without grid and outline.
  Application->ProcessMessages();
  ASSERT_TRUE(GrabWindowPixels(grid, shot));
  ASSERT_TRUE(GrabWindowPixels(outlined, outline_shot));
  EXPECT_EQ(shot.Canvas()->Pixel(5, 5) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(outline_shot.Canvas()->Pixel(0, 0) & 0xFFFFFF, 0x808080u);
}

}  // namespace
}  // namespace qx
