// The designer's rows through the property-editor window: three input fields of one form selected,
// their colour, width, input template and data source changed in the window's rows reach all
// three, and the form saved and opened again from its configuration shows them; and a picture of
// the window for one input field with every look row, the template and the data-source row.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/dialogs/template_field.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/small_widgets.h"
#include "formdesigner/tests/designer_props_fixture.h"
#include "forms/design/prop_inspector.h"
#include "platform/ui/canvas.h"
#include "runtime/client/session_toolbars.h"

namespace qx::test {
namespace {

constexpr const char* kColorId = "3718E3D2CC1D4FA5AD8E9068F0A681BB";
constexpr const char* kWidthId = "13BAAA249B164C06A18DACB6D83133D2";
constexpr int32_t kYes = 6;
const std::string kStringTemplate = "|s|###-######|";

class DesignerPropsEndToEndTest : public DesignerPropsFixture {
protected:
  void SetUp() override {
    DesignerPropsFixture::SetUp();
    int32_t top = 10;
    for (const char* attr : {"Имя", "Код", "Описание"}) {
      auto* field = FieldOver<TDEditField>(form_, attr);
      field->Control()->SetBoundsRect({10, top, 110, top + 20});
      fields_.push_back(field);
      top += 30;
    }
    Application->ProcessMessages();
  }
  static std::vector<TDEditField*> FieldsOf(TCustomScenarioEntity* form) {
    std::vector<TDEditField*> fields;
    for (int32_t i = 0; i < form->GetChildCount(); ++i)
      if (auto* field = dynamic_cast<TDEditField*>(form->GetChild(i))) fields.push_back(field);
    return fields;
  }
  TPropRecord* Row(const std::string& id) const { return Page() != nullptr ? Page()->RowOf(id) : nullptr; }

  std::vector<TDEditField*> fields_;
};

TEST_F(DesignerPropsEndToEndTest, ChangesInTheWindowReachEverySelectedFieldAndStayWithTheForm) {
  Plugin()->Action()->Execute();
  Select({fields_[0], fields_[1], fields_[2]});
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->Header()->Text()->Text(), "Выделено 3 объектов");

  // The colour and the width, each as its row's editor stores an edit.
  TPropRecord* color = Row(kColorId);
  ASSERT_NE(color, nullptr);
  static_cast<TCPropColor*>(color->Prop)->Value = 0x00CCFF;
  color->Editor->PropChanged();
  TPropRecord* width = Row(kWidthId);
  ASSERT_NE(width, nullptr);
  static_cast<TCPropInteger*>(width->Prop)->Value = 150;
  width->Editor->PropChanged();
  Application->ProcessMessages();

  // The template: the own template turned on in the row's template field and a mask typed.
  TPropRecord* templ = Row(kIOTemplPropId);
  ASSERT_NE(templ, nullptr);
  auto* templ_editor = dynamic_cast<TIOTemplListEditor*>(templ->Editor.get());
  ASSERT_NE(templ_editor, nullptr);
  TTemplateField* mask = templ_editor->Field();
  EXPECT_EQ(mask->Kind(), kTemplateString);
  mask->Check()->SetChecked(true);
  mask->Combo()->Text()->SetText("###-######");
  mask->Combo()->TQXEdit::OnChange(mask->Combo());
  Application->ProcessMessages();

  // The data source: the other source of the form chosen, the question answered with Yes.
  TPropRecord* source = Row(kDSSelectPropId);
  ASSERT_NE(source, nullptr);
  auto* source_editor = dynamic_cast<TDSSelectListEditor*>(source->Editor.get());
  ASSERT_NE(source_editor, nullptr);
  TSelectDSCombo* combo = source_editor->Combo();
  int32_t other_item = -1;
  for (int32_t i = 0; i < combo->SourceCount(); ++i)
    if (combo->SourceAt(i) == others_) other_item = i;
  ASSERT_GE(other_item, 0);
  AnswerBox(kYes);
  combo->SetItemIndex(other_item);
  Application->ProcessMessages();
  EXPECT_NE(asked_, "");

  for (TDEditField* field : fields_) {
    SCOPED_TRACE(field->Editor()->Top());
    EXPECT_EQ(field->Editor()->Color(), 0x00CCFF);
    EXPECT_EQ(field->Editor()->Width(), 150);
    EXPECT_EQ(field->Template(), kStringTemplate);
    EXPECT_EQ(field->DataSource(), others_);
  }

  // Saved into the configuration and opened again.
  Select({});
  form_->SaveResource();
  TCustomScenarioEntity::FreeEntity(form_);
  form_ = nullptr;
  Application->ProcessMessages();
  TDesignForm* reopened = Load<TDesignForm>(*card_);
  ASSERT_NE(reopened, nullptr);
  std::vector<TDEditField*> fields = FieldsOf(reopened);
  ASSERT_EQ(fields.size(), 3u);
  for (TDEditField* field : fields) {
    SCOPED_TRACE(field->Editor()->Top());
    EXPECT_EQ(field->Editor()->Color(), 0x00CCFF);
    EXPECT_EQ(field->Editor()->Width(), 150);
    EXPECT_EQ(field->Template(), kStringTemplate);
    ASSERT_NE(field->DataSource(), nullptr);
    EXPECT_EQ(field->DataSource()->Name(), "Другие товары");
  }
}

TEST_F(DesignerPropsEndToEndTest, TheTemplateToolOnABarReachesEverySelectedField) {
  TPropTool* tool = Plugin()->FindTool(kIOTemplPropId);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetCaption(), "Шаблон ввода/вывода");
  TSCToolbar* bar = Session()->ToolbarManager()->GetToolbar(0);
  bar->Show();
  TToolLink* link = TToolLink::CreateFor(tool, bar);
  link->CreateControl();
  Application->ProcessMessages();
  auto* editor = dynamic_cast<TIOTemplTBEditor*>(link->Extra());
  ASSERT_NE(editor, nullptr);
  Select({fields_[0], fields_[1], fields_[2]});
  EXPECT_TRUE(tool->Visible());
  TTemplateField* mask = editor->Field();
  EXPECT_EQ(mask->Kind(), kTemplateString);
  mask->Check()->SetChecked(true);
  mask->Combo()->Text()->SetText("###-######");
  mask->Combo()->TQXEdit::OnChange(mask->Combo());
  Application->ProcessMessages();
  for (TDEditField* field : fields_) EXPECT_EQ(field->Template(), kStringTemplate);
  // Nothing selected: the tool is disabled and shows no template.
  Select({});
  EXPECT_FALSE(tool->Visible());
  EXPECT_FALSE(mask->Enabled());
  EXPECT_EQ(mask->OwnMask(), "");
}

TEST_F(DesignerPropsEndToEndTest, PictureOfTheWindowForAnInputField) {
  fields_[0]->SetTemplate(kStringTemplate);
  Plugin()->Action()->Execute();
  Select({fields_[0]});
  ASSERT_NE(Page(), nullptr);
  TQXPropHostDialog* window = Plugin()->Bind()->Dialog();
  window->SetBounds(10, 10, 380, 720);
  for (const char* id : {kColorId, kWidthId, kIOTemplPropId, kHideZeroPropId, kDSSelectPropId,
                         "33E0A432470645899A715CE075C5FD5B", "C435826A7CAF4B88B85B9083877A6D97"})
    EXPECT_NE(Row(id), nullptr) << id;
  Application->ProcessMessages();
  TBitmap picture;
  ASSERT_TRUE(GrabWindowPixels(window, picture));
  ASSERT_TRUE(picture.SaveToPngFile((std::filesystem::path(TestOutputDir()) / "designer_props_window.png").string()));
}

}  // namespace
}  // namespace qx::test
