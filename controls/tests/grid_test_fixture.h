// A grid of class G in a form on the desktop of form_fixture.h: five columns of 100 pixels in a
// 600 x 300 grid, shown and focused, and the pixels of a cell as the window shows them.
#pragma once

#include <memory>

#include "controls/tests/form_fixture.h"
#include "platform/ui/canvas.h"

namespace qx {

template <class G>
class GridFixture : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({10, 10, 700, 420});
    grid = new G(host.get());
    grid->SetBounds(10, 10, 600, 300);
    grid->SetOption(poFocusable, true);
    grid->SetColumnCount(5);
    grid->SetParent(form->GetChildHost());
    Application->ProcessMessages();
  }
  void Focus() {
    grid->SetFocus();
    Application->ProcessMessages();
    ASSERT_TRUE(grid->GetState(psHasFocus));
  }
  // The window's pixels, in the client panel's coordinates (what PaintContent painted).
  void Grab() {
    shot = std::make_unique<TBitmap>();
    Application->ProcessMessages();
    ASSERT_TRUE(GrabWindowPixels(grid->ClientPanel(), *shot));
  }
  uint32_t Pixel(int x, int y) const { return static_cast<uint32_t>(shot->Canvas()->Pixel(x, y)) & 0xFFFFFFu; }

  TQXForm* form = nullptr;
  G* grid = nullptr;
  std::unique_ptr<TBitmap> shot;
};

}  // namespace qx
