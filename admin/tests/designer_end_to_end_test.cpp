// A designer's session from end to end over a personal store: a card of goods with a name and a
// price field is laid out and saved; opened again, the designer selects both fields and sets their
// font through the visual editor, gives the name field a label and types its text, deletes the
// price field with its caption label (the question about several components answered yes),
// copies what is left as object XML and pastes it into a second card at a point of its own. Both
// cards are saved, and opened again they show the result: the fonts, the label's text, no price,
// and the second card the same layout moved to the placing point. Pictures of the steps go to the
// test output folder (designer_end_to_end_*.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/tests/designer_session.h"
#include "controls/core/image_panel.h"
#include "controls/widgets/tabs.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/test_support.h"
#include "runtime/records/object_xml.h"

namespace qx::test {
namespace {

class DesignerEndToEndTest : public DesignerToolsFixture {
protected:
  void TearDown() override {
    SetFontDialogResponder(nullptr);
    DesignerToolsFixture::TearDown();
  }
  void Picture(const std::string& step) {
    Application->ProcessMessages();
    std::filesystem::create_directories(TestOutputDir());
    EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/designer_end_to_end_" + step + ".png"));
  }
  // Saved as a form is when the designer closes it: nothing of it stays selected.
  void SaveAndClose(TDesignForm* form) {
    Select({});
    TCustomScenarioEntity::FreeEntity(form);
    Application->ProcessMessages();
  }
  static TQXTextContainer* TextOf(TCustomScenarioEntity* entity) {
    auto* panel = dynamic_cast<TQXCustomImagePanel*>(entity->GetVisual());
    return panel != nullptr ? panel->Text() : nullptr;
  }
  // The caption label that follows the field; nil when none.
  static TDecorLabel* CaptionLabelOf(TCustomScenarioEntity* field) {
    for (TDecorLabel* label : ChildrenOf<TDecorLabel>(field->Parent()))
      if (field->Link().MasterID() != 0 && label->Link().SlaveID() == field->Link().MasterID()) return label;
    return nullptr;
  }
  // "class(attribute) font size | ..." of a form's entities in child order, with the text a label
  // was given.
  std::string Content(TCustomScenarioEntity* form) {
    std::string text;
    for (int32_t i = 0; i < form->GetChildCount(); ++i) {
      TCustomScenarioEntity* child = form->GetChild(i);
      std::string item = child->ClassName();
      if (auto* field = dynamic_cast<TDEditField*>(child)) {
        const TOMAttrAddr* attr = dynamic_cast<TDPAttr*>(field->DataPart())->AttrAddr();
        item += attr->Equals(*Attr("Имя")) ? "(Имя)" : attr->Equals(*Attr("Цена")) ? "(Цена)" : "(?)";
        const TFont* font = TextOf(field)->Font();
        item += " " + font->Name() + " " + std::to_string(font->Size());
      } else if (auto* label = dynamic_cast<TDecorLabel*>(child)) {
        // A text the designer gave; a caption label's default text is not stored.
        TQXTextContainer* caption = label->Panel()->Text();
        if ((caption->ModifyFlags() & kTextModifyText) != 0) item += " \"" + caption->Text() + "\"";
      }
      text += (text.empty() ? "" : " | ") + item;
    }
    return text;
  }
  // The smallest left and top of the entities' bounds.
  static TPoint Corner(TCustomScenarioEntity* form) {
    TPoint corner{1 << 30, 1 << 30};
    for (int32_t i = 0; i < form->GetChildCount(); ++i) {
      const TRect r = Bounds(form->GetChild(i));
      corner = {std::min(corner.X, r.Left), std::min(corner.Y, r.Top)};
    }
    return corner;
  }

  TBoxAnswer box_;
};

TEST_F(DesignerEndToEndTest, FontsALabelADeleteAndAPasteIntoASecondFormSurviveSavingAndReopening) {
  const std::unique_ptr<TOMFormAddr> card = NewCard("Карточка товара");
  const std::unique_ptr<TOMFormAddr> copy = NewCard("Копия карточки");
  TStdScenarioActionsPlugin* commands = TStdScenarioActionsPlugin::Current();
  ASSERT_NE(commands, nullptr);

  // The card laid out and saved.
  TDesignForm* first = Open(*card);
  ASSERT_NE(first, nullptr);
  AddField(first, "Имя", {120, 40, 300, 62});
  AddField(first, "Цена", {120, 100, 300, 122});
  SaveAndClose(first);

  // Opened again: both fields selected, their font set through the visual editor.
  first = Open(*card);
  ASSERT_NE(first, nullptr);
  std::vector<TDEditField*> fields = ChildrenOf<TDEditField>(first);
  ASSERT_EQ(fields.size(), 2u);
  TDEditField* name = fields[0];
  TDEditField* price = fields[1];
  Select({name, price});
  SetFontDialogResponder([](TFont& font) {
    font.SetName("Courier New");
    font.SetSize(12);
    return true;
  });
  bool edited = false;
  later_->Run([&] {
    auto* editor = FindModal<TQXVisualEditor>(app_->MainForm());
    if (editor == nullptr) return;
    auto* fonts = dynamic_cast<TFontSelector*>(editor->FindSelector(TFontSelector::StaticClass(), 3));
    if (fonts != nullptr) {
      fonts->ChooseFont();
      edited = true;
    }
    // The caption page, where the font is.
    for (int32_t i = 0; i < editor->Tabs()->GetTabCount(); ++i)
      if (editor->Tabs()->GetTab(i)->Text()->Text() == "Подпись") editor->Tabs()->SetTabIndex(i);
    Picture("1_visual_editor");
    editor->SetModalResult(1);
  });
  commands->VisualPropsAction()->Execute();
  ASSERT_TRUE(edited) << "the editor showed the font selector";
  for (TDEditField* field : fields) {
    EXPECT_EQ(TextOf(field)->Font()->Name(), "Courier New");
    EXPECT_EQ(TextOf(field)->Font()->Size(), 12);
  }

  // A label for the name field, its text typed by the designer.
  TDecorLabel* price_caption = CaptionLabelOf(price);
  ASSERT_NE(price_caption, nullptr);
  const std::vector<TDecorLabel*> captions = ChildrenOf<TDecorLabel>(first);
  Select({name});
  commands->CreateLabelAction()->Execute();
  Application->ProcessMessages();
  TDecorLabel* label = nullptr;
  for (TDecorLabel* candidate : ChildrenOf<TDecorLabel>(first))
    if (std::find(captions.begin(), captions.end(), candidate) == captions.end()) label = candidate;
  ASSERT_NE(label, nullptr);
  label->SetText("Наименование товара");
  Picture("2_label");

  // The price field goes with its caption label: two components, so the question comes first.
  Select({price, price_caption});
  dynamic_cast<TQXCustomPanel*>(price->GetVisual())->SetFocus();
  Application->ProcessMessages();
  box_.Result = mrYes;
  later_->Run([this] { box_.Answer(); });
  commands->DeleteAction()->Execute();
  Application->ProcessMessages();
  EXPECT_EQ(box_.Shown, 1);
  EXPECT_EQ(box_.Text, kDeleteQuestion);
  ASSERT_EQ(ChildrenOf<TDEditField>(first).size(), 1u);
  const std::string kept = Content(first);
  EXPECT_EQ(kept.find("Цена"), std::string::npos) << kept;

  // What is left copied as object XML and pasted into the second card.
  std::vector<TScenarioEntity*> rest;
  for (int32_t i = 0; i < first->GetChildCount(); ++i) rest.push_back(dynamic_cast<TScenarioEntity*>(first->GetChild(i)));
  Select({});
  for (TScenarioEntity* entity : rest) Session()->Selection()->Add(entity);
  Session()->UpdateContextActions();
  Clip()->CopyAction()->Execute();
  ASSERT_TRUE(IsObjectXML(Clipboard().AsText()));
  TDesignForm* second = Open(*copy);
  ASSERT_NE(second, nullptr);
  second->Window()->SetBounds(540, 20, 440, 360);
  Select({second}, {30, 30});
  Clip()->PasteAction()->Execute();
  Application->ProcessMessages();
  EXPECT_EQ(Content(second), Content(first));
  EXPECT_EQ(Corner(second), (TPoint{30, 30}));
  Picture("3_pasted");

  // Both saved and opened again.
  const TPoint first_corner = Corner(first);
  SaveAndClose(first);
  SaveAndClose(second);
  first = Open(*card);
  second = Open(*copy);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  second->Window()->SetBounds(540, 20, 440, 360);
  EXPECT_EQ(Content(first), kept);
  EXPECT_EQ(Content(second), kept);
  EXPECT_NE(kept.find("TDEditField(Имя) Courier New 12"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"Наименование товара\""), std::string::npos) << kept;
  EXPECT_EQ(Corner(first), first_corner);
  EXPECT_EQ(Corner(second), (TPoint{30, 30}));
  Picture("4_reopened");
}

}  // namespace
}  // namespace qx::test
