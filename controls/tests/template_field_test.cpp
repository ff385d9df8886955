// The input template field: template texts parsed and written back per kind, and the override
// check box switching between the inherited mask (shown disabled) and the field's own mask.
#include <gtest/gtest.h>

#include "controls/tests/form_fixture.h"
#include "controls/dialogs/template_field.h"

namespace qx {
namespace {

TEST(TemplateText, ParsesTheKindWidthAndMask) {
  struct Case {
    const char* text;
    const char* mask;
    int32_t width;
  };
  for (const Case& c : {
           Case{"", "", 0},
           Case{"|s|*|", "*", 0},
           Case{"|s12|###-######|", "###-######", 12},
           Case{"|d|D.M.CY|", "D.M.CY", 0},                      // "." only turns for numbers
           Case{"|n|@999.00|", "@999*00", 1},                     // no width: 1, first "." is the mark
           Case{"|n0|@9.9.9|", "@9*9.9", 1},                      // width 0 counts as none
           Case{"|n3|@9.99|", "@9.99", 3},                        // with a width the mask stays
           Case{"|n||", "", 1},
           Case{"|s|abc", "", 0},                                 // no closing bar
           Case{"|x|abc|", "", 0},                                // unknown kind letter
           Case{"s|abc|", "", 0},
           Case{"|n99999999999|@9|", "", 0},                      // width beyond an integer
           Case{"|s|a|b|", "a|b", 0},
       }) {
    const TParsedTemplate parsed = ParseTemplate(c.text);
    EXPECT_EQ(parsed.Mask, c.mask) << c.text;
    EXPECT_EQ(parsed.Width, c.width) << c.text;
  }
}

class TemplateFieldTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({20, 20, 420, 160});
    field = new TTemplateField(host.get());
    field->SetBounds(10, 10, 360, 24);
    field->SetParent(form->GetChildHost());
    field->TQXCustomPanel::SetVisible(true);
    field->OnChange = [this](TObject*) { ++changes; };
    Application->ProcessMessages();
  }
  // Clicks far enough apart not to make a double click.
  void ClickCheck() {
    clock.Advance(1000);
    SendMouse(field->Check(), maClick, {4, 4});
    Application->ProcessMessages();
  }
  void Type(const std::string& s) {
    for (char c : s) SendKey(static_cast<uint16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c), {}, std::string(1, c));
    Application->ProcessMessages();
  }
  TUITestClock clock;
  TQXForm* form = nullptr;
  TTemplateField* field = nullptr;
  int changes = 0;
};

TEST_F(TemplateFieldTest, TheTemplateIsWrittenWithTheFieldsKind) {
  struct Case {
    uint8_t kind;
    const char* set;
    const char* written;
    bool checked;
  };
  for (const Case& c : {
           Case{kTemplateNumber, "|n|@999|", "|n1|@999|", true},      // no width: 1 written
           Case{kTemplateString, "|d|D.M.CY|", "|s|D.M.CY|", true},   // the letter is the kind's
           Case{kTemplateDate, "|d|h:m:s|", "|d|h:m:s|", true},
           Case{kTemplateString, "|s7|###|", "|s7|###|", true},
           Case{kTemplateNumber, "|n4|@9.9|", "|n4|@9.9|", true},
           Case{0, "|s|*|", "", true},                                // no kind: no template
           Case{kTemplateString, "", "", false},
       }) {
    field->SetKind(c.kind);
    field->SetTemplate(c.set);
    EXPECT_EQ(field->GetTemplate(), c.written) << c.set;
    EXPECT_EQ(field->Check()->Checked(), c.checked) << c.set;
  }
  EXPECT_EQ(changes, 0) << "setting a template is no user's change";
}

TEST_F(TemplateFieldTest, WithoutTheOverrideTheInheritedMaskShowsDisabled) {
  field->SetKind(kTemplateString);
  field->SetInheritedTemplate("|s|###-######|");
  field->SetTemplate("|s|abc");  // no closing bar: no own template
  EXPECT_FALSE(field->Check()->Checked());
  EXPECT_EQ(field->OwnMask(), "");
  EXPECT_EQ(field->GetTemplate(), "");
  EXPECT_EQ(field->Combo()->GetText(), "###-######");
  EXPECT_FALSE(field->Combo()->GetEnabled());
  EXPECT_EQ(field->Check()->Hint(), "Переопределить");
  EXPECT_TRUE(field->Check()->ShowHint());
}

TEST_F(TemplateFieldTest, UncheckingClearsTheTemplateAndCheckingBringsBackTheLastEditedText) {
  field->SetKind(kTemplateString);
  field->SetInheritedTemplate("|s|###|");
  field->SetTemplate("|s|A|");
  ASSERT_TRUE(field->Check()->Checked());
  EXPECT_TRUE(field->Combo()->GetEnabled());

  // The user edits the mask.
  field->Combo()->SetFocus();
  Application->ProcessMessages();
  SendKey(VK_END);
  Type("bc");
  EXPECT_EQ(field->GetTemplate(), "|s|Abc|");
  EXPECT_EQ(changes, 2) << "one change per typed character";

  // The click ends the edit (its text kept, one more change), then unchecks.
  ClickCheck();
  EXPECT_FALSE(field->Check()->Checked());
  EXPECT_EQ(field->GetTemplate(), "");
  EXPECT_EQ(field->Combo()->GetText(), "###");
  EXPECT_FALSE(field->Combo()->GetEnabled());
  EXPECT_EQ(changes, 4);

  ClickCheck();
  EXPECT_TRUE(field->Check()->Checked());
  EXPECT_EQ(field->GetTemplate(), "|s|Abc|");
  EXPECT_EQ(field->Combo()->GetText(), "Abc");
  EXPECT_TRUE(field->Combo()->GetEnabled());
  EXPECT_EQ(changes, 5);
}

TEST_F(TemplateFieldTest, CheckingWithNothingEditedTakesTheInheritedMask) {
  field->SetKind(kTemplateDate);
  field->SetInheritedTemplate("|d|D.M.CY|");
  ClickCheck();
  EXPECT_EQ(field->GetTemplate(), "|d|D.M.CY|");
  EXPECT_EQ(changes, 1);
}

TEST_F(TemplateFieldTest, TheKindOffersItsMasksAndChoosingOneEditsTheTemplate) {
  struct Case {
    uint8_t kind;
    std::vector<std::string> masks;
  };
  for (const Case& c : {Case{kTemplateString, {"*", "###-######", "000\\.000\\.000\\.000"}},
                        Case{kTemplateNumber, {"@999999999990*999999", "@999 999 999 990*00", "@999999999990.00",
                                               "@999 999 999 990", "999 999 999 990"}},
                        Case{kTemplateDate, {"D.M.CY", "D MM CY", "D.M.CY h:m:s", "h:m:s"}},
                        Case{4, {}}}) {
    field->SetKind(c.kind);
    std::vector<std::string> masks;
    field->Combo()->GetItemsAsStrings(masks);
    EXPECT_EQ(masks, c.masks) << int(c.kind);
  }
  field->SetKind(kTemplateNumber);
  field->SetTemplate("|n2|@9|");
  changes = 0;
  field->Combo()->SetItemIndex(3);
  EXPECT_EQ(field->GetTemplate(), "|n2|@999 999 999 990|");
  EXPECT_EQ(changes, 1);
  // Another kind refills the list and keeps the field's own mask.
  field->SetKind(kTemplateDate);
  EXPECT_EQ(field->Combo()->GetText(), "@999 999 999 990");
  EXPECT_EQ(field->GetTemplate(), "|d2|@999 999 999 990|");
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace qx
