// The program's main window as it first shows: full screen over the work area, painted by the
// desktop painter, with an empty desktop and two internal forms on it. The picture lands in the
// test output folder; under Xvfb the test runs once more on a real X server.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/controls_units.h"
#include "controls/core/main_form.h"
#include "controls/images/image_manager.h"
#include "foundation/registry/app_config.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

TEST(MainWindowScreenshot, AnEmptyDesktopWithTwoInternalForms) {
  StartUIForTests();
  ImageManInitialize();
  ControlsInitialize();
  // The second rectangle is the work area, 28 rows shorter than the screen. It must be set before
  // the form is shown, because the bounds checked below are expected to match it exactly.
  SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 740});
  // Declared outside the inner block because main and desktop are given only its address, so it
  // has to outlive both.
  TDesktopPainterImage painter;
  {
    std::unique_ptr<TQXMainForm> main(new TQXMainForm(nullptr));
    main->SetCaption("Quorvantis");
    main->SetDesktopPainter(&painter);
    auto* desktop = new TQXDesktopPanel(main.get());
    desktop->SetParent(main->ClientPanel());
    desktop->SetAlignClient(true);
    desktop->SetPainter(&painter);
    desktop->TQXCustomPanel::SetVisible(true);

    // Bounds arrive as edges and become a position and size: {60, 50, 480, 330} gives a form 420
    // wide and 280 high.
    auto make_form = [&](const char* caption, TRect bounds) {
      auto* form = new TQXForm(main.get());
      form->GetCaptionContainer()->SetText(caption);
      form->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
      form->SetParent(desktop);
      return form;
    };
    TQXForm* documents = make_form("Документы", {60, 50, 480, 330});
    documents->Header()->MaximizeButton()->SetVisible(true);
    auto* note = new TQXLabel(main.get());
    note->SetBounds(12, 12, 390, 60);
    note->SetColor(documents->Color());
    note->Text()->SetText("Список документов пуст. Создайте новый документ или откройте справочник.");
    note->SetParent(documents->GetChildHost());
    auto* create = new TQXButton(main.get());
    create->SetBounds(12, 200, 130, 28);
    create->Image()->SetImageName("res>ok");
    create->Text()->SetText("Создать");
    create->SetParent(documents->GetChildHost());
    auto* cancel = new TQXButton(main.get());
    cancel->SetBounds(152, 200, 130, 28);
    cancel->Image()->SetImageName("res>cancel");
    cancel->Text()->SetText("Закрыть");
    cancel->SetParent(documents->GetChildHost());

    // Overlaps the first form by 80 by 80 pixels (400 to 480 across, 250 to 330 down), so the
    // picture also shows which form lies on top.
    TQXForm* catalogue = make_form("Справочник", {400, 250, 760, 520});
    auto* info = new TQXImagePanel(main.get());
    info->SetBounds(12, 12, 320, 48);
    info->SetColor(catalogue->Color());
    info->Image()->SetImageName("res>info");
    info->Text()->SetText("Записей: 0");
    info->SetParent(catalogue->GetChildHost());

    documents->TQXCustomPanel::SetVisible(true);
    // The activity checks below depend on this order: the form shown last is the active one.
    catalogue->TQXCustomPanel::SetVisible(true);
    main->Show();
    Application->ProcessMessages();

    EXPECT_EQ(main->BoundsRect(), (TRect{0, 0, 1024, 740}));
    EXPECT_EQ(desktop->BoundsRect(), (TRect{0, 0, 1024, 740}));
    EXPECT_TRUE(catalogue->Active());
    EXPECT_FALSE(documents->Active());
    EXPECT_EQ(FormManager().ActiveForm(), catalogue);
    const std::string path = (std::filesystem::path(TestOutputDir()) / "main_window.png").string();
    // ASSERT rather than EXPECT, since file_size throws for a missing file and must not run after
    // a failed save.
    ASSERT_TRUE(SaveWindowScreenshot(main.get(), path));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
  }
  // The main form is destroyed by now, and messages still queued are handled before anything is
  // shut down. The finalizers then run in the reverse order of the initializers.
  Application->ProcessMessages();
  ResetScreenMetrics();
  ControlsFinalize();
  ImageManFinalize();
}

}  // namespace
}  // namespace qx
