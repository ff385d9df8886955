// Edits with an input template, through the keys a user presses: the control library's start-up
// gives the text containers the template engine, so a money field re-lays its number at each digit
// and a date field keeps its fields in range. The form is grabbed into a picture to be looked at.
#include <gtest/gtest.h>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/spin_edit.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

constexpr const char* kMoney = "|n|@999 999 999 990.00|";
constexpr const char* kDate = "|d|D.M.CY|";

class TemplateEditTest : public DesktopFixture {
protected:
  void SetUp() override {
    FormatSettings().DecimalSeparator = ',';
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({20, 20, 320, 200});
    Application->ProcessMessages();
  }
  void TearDown() override {
    DesktopFixture::TearDown();
    ResetFormatSettings();
  }
  TQXEdit* TemplateEdit(TRect r, const char* tmpl, const char* value) {
    auto* edit = new TQXEdit(host.get());
    edit->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    edit->SetParent(form->GetChildHost());
    edit->TQXCustomPanel::SetVisible(true);
    edit->Text()->SetInputTemplate(tmpl);
    edit->SetTextByTemplateSilently(value);
    Application->ProcessMessages();
    return edit;
  }
  static void Focus(TQXEdit* edit) {
    edit->SetFocus();
    Application->ProcessMessages();
    SendKey(VK_HOME);
  }
  static void TypeDigits(const std::string& digits) {
    for (char c : digits) SendKey(static_cast<uint16_t>(c), {}, std::string(1, c));
    Application->ProcessMessages();
  }
  TQXForm* form = nullptr;
};

TEST_F(TemplateEditTest, TypedDigitsGrowIntoTheMoneyMaskAndTheMonthStaysInRange) {
  TQXEdit* money = TemplateEdit({10, 10, 200, 31}, kMoney, "0");
  TQXEdit* date = TemplateEdit({10, 40, 200, 61}, kDate, "1.1.2024");
  EXPECT_EQ(money->Text()->Text(), "0,00");
  EXPECT_EQ(date->Text()->Text(), "01.01.2024");

  Focus(money);
  ASSERT_TRUE(money->Text()->IsEditing());
  const char* shown[] = {"1,00", "12,00", "123,00", "1 234,00"};
  for (int i = 0; i < 4; ++i) {
    TypeDigits(std::string(1, static_cast<char>('1' + i)));
    EXPECT_EQ(money->Text()->Text(), shown[i]);
  }
  EXPECT_EQ(money->Text()->GetCaretIndex(), 6);  // after the 4, before the separator
  SendKey('X', {}, "x");                // refused
  SendLayoutKey(U',', 0, {}, ",");      // only moves the caret past the separator
  Application->ProcessMessages();
  EXPECT_EQ(money->Text()->Text(), "1 234,00");
  EXPECT_EQ(money->Text()->GetCaretIndex(), 7);
  EXPECT_EQ(StrToFloat(money->Text()->GetValueByTemplate()), 1234);

  // The caret steps over the literal "." to the month; 13 months are 12.
  Focus(date);
  ASSERT_TRUE(date->Text()->IsEditing());
  SendKey(VK_RIGHT);
  SendKey(VK_RIGHT);
  EXPECT_EQ(date->Text()->GetCaretIndex(), 4);
  TypeDigits("13");
  EXPECT_EQ(date->Text()->Text(), "01.12.2024");
  EXPECT_EQ(date->Text()->GetValueByTemplate(), "1.12.2024 #:#:#");

  ASSERT_TRUE(SaveWindowScreenshot(form, TestOutputDir() + "/template_fields.png"));
}

TEST_F(TemplateEditTest, ASpinEditWithDecimalsTakesTheTypedAmount) {
  auto* spin = new TQXSpinEdit(host.get());
  spin->SetBounds(10, 70, 150, 94);
  spin->SetParent(form->GetChildHost());
  spin->TQXCustomPanel::SetVisible(true);
  spin->SetDecimals(2);
  Application->ProcessMessages();
  EXPECT_EQ(spin->Edit()->Text()->Text(), "0,00");
  spin->Edit()->SetFocus();
  Application->ProcessMessages();
  SendKey(VK_HOME);
  TypeDigits("1234");
  EXPECT_EQ(spin->Edit()->Text()->Text(), "1 234,00");
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  EXPECT_EQ(spin->Value(), 1234);
}

}  // namespace
}  // namespace qx
