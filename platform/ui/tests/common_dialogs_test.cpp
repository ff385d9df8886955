// The colour and font dialogs answered by their responders: Ok takes the value the user chose,
// Cancel leaves the dialog's value as it was, whatever the user had changed before cancelling.
#include "platform/ui/common_dialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(CommonDialogs, TheColourDialogTakesTheChoiceOnlyOnOk) {
  struct Case {
    bool ok;
    TColor expected;
  } cases[] = {{true, 0x00FF8040}, {false, 0x000000FF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ok ? "Ok" : "Cancel");
    TColor shown = -1;
    SetColorDialogResponder([&](TColor& color) {
      shown = color;
      color = 0x00FF8040;
      return c.ok;
    });
    TColorDialog dialog;
    dialog.Color = 0x000000FF;
    EXPECT_EQ(dialog.Execute(), c.ok);
    EXPECT_EQ(shown, 0x000000FF) << "the dialog opens on its colour";
    EXPECT_EQ(dialog.Color, c.expected);
  }
  SetColorDialogResponder(nullptr);
}

TEST(CommonDialogs, TheFontDialogTakesTheWholeChoiceOnlyOnOk) {
  struct Case {
    bool ok;
    const char* name;
    int32_t size;
    bool bold;
  } cases[] = {{true, "Arial", 12, true}, {false, "Tahoma", 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ok ? "Ok" : "Cancel");
    std::string shown;
    SetFontDialogResponder([&](TFont& font) {
      shown = font.Name() + " " + std::to_string(font.Size());
      font.SetName("Arial");
      font.SetSize(12);
      font.SetStyle(TFontStyles{fsBold});
      return c.ok;
    });
    TFontDialog dialog;
    dialog.Font()->SetName("Tahoma");
    dialog.Font()->SetSize(8);
    dialog.Font()->SetColor(0x0000FF00);
    EXPECT_EQ(dialog.Execute(), c.ok);
    EXPECT_EQ(shown, "Tahoma 8");
    EXPECT_EQ(dialog.Font()->Name(), c.name);
    EXPECT_EQ(dialog.Font()->Size(), c.size);
    EXPECT_EQ(dialog.Font()->Style().Contains(fsBold), c.bold);
    EXPECT_EQ(dialog.Font()->Color(), 0x0000FF00);
  }
  SetFontDialogResponder(nullptr);
}

}  // namespace
}  // namespace qx
