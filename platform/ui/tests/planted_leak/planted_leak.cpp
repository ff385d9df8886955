// A program with two leaks planted in UI handlers that run under the window system's event
// dispatch: 4242 bytes in a mouse-down handler and 2424 bytes in a paint handler. The test run
// runs it with the leak checker's suppressions and expects both leaks reported
// (scripts/check_planted_leaks.py): a suppression that hides the window system's whole libraries
// hides every leak of our handlers too.
#include <cstring>
#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace {

// Written through a volatile pointer and then cleared, so that the compiler keeps the allocation
// and nothing reaches the block afterwards.
char* volatile g_planted = nullptr;

[[gnu::noinline]] void Plant(size_t bytes) {
  g_planted = new char[bytes];
  std::memset(g_planted, 0x5A, bytes);
  g_planted = nullptr;
}

class TLeakyPainter : public qx::TCustomControl {
public:
  using TCustomControl::TCustomControl;
  bool planted = false;

protected:
  void Paint() override {
    if (planted) return;
    planted = true;
    Plant(2424);
  }
};

}  // namespace

int main() {
  qx::StartUIForTests();
  auto form = std::make_unique<qx::TForm>(nullptr);
  form->SetBounds(100, 100, 300, 200);
  auto* control = new TLeakyPainter(form.get());
  control->SetBounds(10, 10, 100, 60);
  control->SetParent(form.get());
  control->OnMouseDown = [](qx::TObject*, qx::TMouseButton, qx::TShiftState, int, int) { Plant(4242); };
  form->Show();
  control->Repaint();
  qx::SendMouse(control, qx::maClick, {5, 6});
  qx::Application->ProcessMessages();
  form.reset();
  qx::Application->ProcessMessages();
  return 0;
}
