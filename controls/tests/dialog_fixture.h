// The desktop of form_fixture.h with a registry file of its own (the configuration store the stored
// dialogs write to) and the control builder's scope cleared after each test.
#pragma once

#include <filesystem>
#include <string>

#include "controls/dialogs/layout_builder.h"
#include "controls/tests/form_fixture.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/registry/qx_registry.h"
#include "platform/files.h"

namespace qx {

class DialogFixture : public DesktopFixture {
protected:
  void SetUp() override {
    old_startup_ = StartupDir();
    dir_ = MakePrivateTempDir("qxdialog");
    SetStartupDir(dir_);
    CloseRegistryFile();
    DoneAppConfig();
    DoneGlobalInfo();
    ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
    DesktopFixture::SetUp();
  }
  void TearDown() override {
    DesktopFixture::TearDown();
    LayoutBuilderFinalize();
    DoneGlobalInfo();
    DoneAppConfig();
    CloseRegistryFile();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }
  // The stored value's description, "" when absent.
  static std::string StoredValue(const std::string& section, const std::string& key) {
    TConfigStore store(section);
    PCell cell = store.ReadValue(key);
    return cell == nullptr ? "" : CellDescribe(cell);
  }
  static TRect StoredRect(const std::string& section) {
    TConfigStore store(section);
    TRect r{};
    if (PCell cell = store.ReadValue("Rect")) CellToRect(cell, r);
    return r;
  }

  // A dialog of class D on the desktop, owned by the host form.
  template <class D>
  D* MakeDialog(TRect bounds = {100, 100, 400, 300}) {
    auto* d = new D(host.get());
    d->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    d->SetParent(desktop);
    return d;
  }
  // Shows the form without a modal loop and lets it lay out and paint.
  static void Show(TQXCustomForm* form) {
    form->TQXCustomPanel::SetVisible(true);
    Application->ProcessMessages();
  }

  std::string old_startup_;
  std::string dir_;
};

}  // namespace qx
