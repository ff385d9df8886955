// The calculator: its expressions through the window's fields, its paste into the focused control
// and its plug-in's shortcut.
#include "admin/calculator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls/tests/dialog_fixture.h"
#include "controls/widgets/edit.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/core/app_signals.h"

namespace qx {
namespace {

// A focusable window that records the keys it receives ("V+ctrl").
class TKeyRecorder : public TCustomControl {
public:
  explicit TKeyRecorder(TComponent* owner) : TCustomControl(owner) {}
  std::vector<std::string> Keys;

protected:
  void KeyDown(uint16_t& key, TShiftState shift) override {
    Keys.push_back(std::string(1, static_cast<char>(key)) + (shift.Contains(ssCtrl) ? "+ctrl" : ""));
    TCustomControl::KeyDown(key, shift);
  }
};

class CalculatorTest : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    AppSignalsInitialize();
  }
  void TearDown() override {
    ResetFormatSettings();
    DialogFixture::TearDown();
    AppSignalsFinalize();
  }
  TQXCalcDialog* OpenCalc() {
    TQXCalcDialog* dialog;
    {
      TLayoutScope scope;
      dialog = MakeDialog<TQXCalcDialog>({100, 100, 460, 260});
    }
    Show(dialog);
    return dialog;
  }
  static std::string ResultOf(TQXCalcDialog* dialog, const std::string& expression) {
    dialog->ExpressionEdit()->Text()->SetText(expression);
    return dialog->ResultEdit()->Text()->Text();
  }
};

TEST_F(CalculatorTest, ExpressionsShowTheirValueOrNothing) {
  struct Case {
    const char* expression;
    const char* expected;  // "" for no result
    char separator;
  };
  const Case cases[] = {
      {"2+3*4", "14", ','},
      {"(2+3)*4", "20", ','},
      {"2^10", "1024", ','},
      {"200+%10", "220", ','},
      {"200-%10", "180", ','},
      {"50%10", "5", ','},
      // The second "*" is not above the "^" just made: it takes 1+2*3^2 as its left operand.
      {"1+2*3^2*2", "38", ','},
      {"1/3", "0.333333333333333", '.'},
      {"1/3", "0,333333333333333", ','},
      {"1,5*2", "3", ','},
      {"-5", "", ','},
      {"2*-3", "", ','},
      {"", "", ','},
      {"(2+3", "", ','},
      {"2+3)", "", ','},
      {"(2+3)4", "", ','},
      {"1/0", "", ','},
      {"0^2", "", ','},
      {"(0-2)^2", "", ','},
      {"abc", "", ','},
      {"1.5", "", ','},
  };
  TQXCalcDialog* dialog = OpenCalc();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    FormatSettings().DecimalSeparator = c.separator;
    // Each case starts from a good result, so a failing one must clear it.
    ResultOf(dialog, "7");
    EXPECT_EQ(ResultOf(dialog, c.expression), c.expected);
  }
}

TEST_F(CalculatorTest, FailedTextKeepsTheLastParsedFormula) {
  TQXCalcDialog* dialog = OpenCalc();
  ResultOf(dialog, "2+2");
  EXPECT_EQ(ResultOf(dialog, "2+(2"), "");
  EXPECT_EQ(dialog->Formula().Text(), "2+2");
  EXPECT_EQ(dialog->Formula().Evaluate(), 4);
}

TEST_F(CalculatorTest, OkPutsTheResultOnTheClipboardAndPastesWhereTheFocusIs) {
  auto* recorder = new TKeyRecorder(host.get());
  recorder->SetBounds(10, 500, 100, 20);
  recorder->SetParent(host.get());
  recorder->Show();
  struct Case {
    const char* expression;
    const char* clipboard;
  };
  for (const Case& c : {Case{"2+3*4", "14"}, Case{"", ""}, Case{"2*-3", ""}}) {
    SCOPED_TRACE(c.expression);
    Clipboard().SetAsText("old");
    recorder->Keys.clear();
    TQXCalcDialog* dialog = OpenCalc();
    ResultOf(dialog, c.expression);
    dialog->OkAction()->Execute();
    EXPECT_EQ(Clipboard().AsText(), c.clipboard);
    // The strokes come later, to whatever has the focus once the window is gone.
    EXPECT_TRUE(recorder->Keys.empty());
    recorder->SetFocus();
    Application->ProcessMessages();
    EXPECT_EQ(recorder->Keys, std::vector<std::string>{"V+ctrl"});
  }
}

TEST_F(CalculatorTest, OkPastesTheResultIntoAnEdit) {
  TQXEdit* field;
  {
    TLayoutScope scope;
    field = new TQXEdit(host.get());
  }
  field->SetBounds(10, 500, 200, 24);
  field->SetParent(desktop);
  field->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  TQXCalcDialog* dialog = OpenCalc();
  ResultOf(dialog, "(2+3)*4");
  dialog->OkAction()->Execute();
  field->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(field->Text()->Text(), "20");
}

TEST_F(CalculatorTest, PictureOfTheWindowWithItsResult) {
  TQXCalcDialog* dialog = OpenCalc();
  ResultOf(dialog, "200+%10*2");
  Application->ProcessMessages();
  std::filesystem::create_directories(TestOutputDir());
  // The window alone: the host around it is never painted offscreen.
  EXPECT_TRUE(SaveWindowScreenshot(dialog, TestOutputDir() + "/calculator.png"));
}

}  // namespace
}  // namespace qx
