// The visual-properties editor over panels, image panels, forms and report items (a report adapter
// of the tests): which pages and selectors each control gets, what showing leaves alone, and what
// the colour, font, alignment, margin and picture-mode selectors write into every control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/control_interface.h"
#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/small_widgets.h"
#include "forms/design/visual_editor.h"
#include "platform/exceptions.h"
#include "platform/ui/common_dialogs.h"

namespace qx {
namespace {

// A report item of the tests; a label has a text, a picture label a picture as well.
class TTestReportItem : public TObject {
public:
  // The kinds build on one another: 0 has neither container, 1 has a text, 2 has a text and a
  // picture. A container left out stays null.
  explicit TTestReportItem(int kind) {
    if (kind >= 1) text = std::make_unique<TQXTextContainer>();
    if (kind >= 2) image = std::make_unique<TQXImageContainer>();
  }
  TColor color = 0, frame_color = 0;
  TFrameStyle frame = fsSolid;
  int32_t frame_width = 1;
  TSkinBoxSides sides = kAllSides;
  bool transparent = false;
  std::unique_ptr<TQXTextContainer> text;
  std::unique_ptr<TQXImageContainer> image;
};

// Only the colours, frame, transparency and label containers reach the item; bounds, signals and
// selection are stubs that answer empty, null or false.
class TTestReportAdapter : public IReportItemAdapter {
public:
  // The cast is unchecked, so the object must be a TTestReportItem; IsReportItem is the test that
  // tells, and it answers false for null too.
  static TTestReportItem* Item(TObject* o) { return static_cast<TTestReportItem*>(o); }
  bool IsReportItem(const TObject* o) override { return dynamic_cast<const TTestReportItem*>(o) != nullptr; }
  TRect GetBounds(TObject*) override { return {}; }
  void SetBoundsRect(TObject*, const TRect&) override {}
  TSignal* BoundsSignal(TObject*) override { return nullptr; }
  TSignal* ClickSignal(TObject*) override { return nullptr; }
  bool IsSelected(TObject*) override { return false; }
  void SetSelected(TObject*, bool) override {}
  void ClearPageSelection(TObject*) override {}
  void ScreenChanged() override {}
  TColor GetColor(TObject* o) override { return Item(o)->color; }
  void SetColor(TObject* o, TColor c) override { Item(o)->color = c; }
  TColor GetFrameColor(TObject* o) override { return Item(o)->frame_color; }
  void SetFrameColor(TObject* o, TColor c) override { Item(o)->frame_color = c; }
  TFrameStyle GetFrameStyle(TObject* o) override { return Item(o)->frame; }
  void SetFrameStyle(TObject* o, TFrameStyle s) override { Item(o)->frame = s; }
  int32_t GetFrameWidth(TObject* o) override { return Item(o)->frame_width; }
  void SetFrameWidth(TObject* o, int32_t w) override { Item(o)->frame_width = w; }
  TSkinBoxSides GetFrameSides(TObject* o) override { return Item(o)->sides; }
  void SetFrameSides(TObject* o, TSkinBoxSides s) override { Item(o)->sides = s; }
  bool GetTransparent(TObject* o) override { return Item(o)->transparent; }
  void SetTransparent(TObject* o, bool v) override { Item(o)->transparent = v; }
  // The item keeps ownership. Null, as for kind 0, stands for an item without a text, and such an
  // item is expected to get no caption page.
  TQXTextContainer* GetLabelText(TObject* o) override { return Item(o)->text.get(); }
  TQXImageContainer* GetLabelImage(TObject* o) override { return Item(o)->image.get(); }
};

class VisualEditorTest : public DesktopFixture {
protected:
  // The base fixture comes first because the editor is made with its host and desktop. The adapter
  // is registered before any pages are built, so report items are recognised by then.
  void SetUp() override {
    DesktopFixture::SetUp();
    VisualEditorInitialize();
    RegisterReportItemAdapter(&reports_);
    editor_ = new TQXVisualEditor(host.get());
    editor_->SetParent(desktop);
  }
  // Responders and the adapter are set through free functions and would outlast the test. The font
  // responder captures locals of its test, so it must not stay installed.
  void TearDown() override {
    SetColorDialogResponder(nullptr);
    SetFontDialogResponder(nullptr);
    // The registered pointer is to a member of this fixture, which is destroyed soon after
    // TearDown.
    RegisterReportItemAdapter(nullptr);
    VisualEditorFinalize();
    DesktopFixture::TearDown();
  }
  // A new editor with the pages of the controls, as Edit builds them.
  void Build(const TVisualControls& controls) {
    // Selector pointers taken before a second Build dangle after this, so a test that builds in a
    // loop fetches its selectors again on each pass.
    delete editor_;
    editor_ = new TQXVisualEditor(host.get());
    editor_->SetParent(desktop);
    editor_->SetEditedControls(controls);
    editor_->BuildPages();
  }
  // "page: Selector Selector | page: …" in tab order.
  std::string Layout() const {
    // No tabs give an empty string, which is what the table expects for an object of no known
    // kind.
    std::string text;
    TQXTabControl* tabs = editor_->Tabs();
    for (int32_t i = 0; i < tabs->GetTabCount(); ++i) {
      TQXTab* tab = tabs->GetTab(i);
      text += (i > 0 ? " | " : "") + tab->Text()->Text() + ":";
      // A tab without a page adds just its caption and a colon. Children that are not selectors
      // are skipped, and the rest appear in child order.
      auto* page = dynamic_cast<TWinControl*>(tab->GetPage());
      for (int32_t k = 0; page != nullptr && k < page->ControlCount(); ++k)
        if (auto* selector = dynamic_cast<TCustomSelector*>(page->Controls(k)))
          text += std::string(" ") + selector->ClassName();
    }
    return text;
  }
  // Finds a selector by class and page number, as TColorSelector sits on two pages. The tests use
  // 1 for the background, 2 for the frame, 3 for the caption and 4 for the picture.
  template <class T>
  T* Selector(uint8_t page) {
    auto* selector = dynamic_cast<T*>(editor_->FindSelector(T::StaticClass(), page));
    // A miss is recorded without stopping the test, since the ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_NE(selector, nullptr) << T::StaticClass()->ClassName() << " on page " << int(page);
    return selector;
  }
  template <class T>
  T* Make() {
    auto* control = new T(host.get());
    control->SetParent(desktop);
    return control;
  }

  TTestReportAdapter reports_;
  TQXVisualEditor* editor_ = nullptr;
};

TEST_F(VisualEditorTest, AnEmptyListIsRefused) {
  // Caught by hand instead of with EXPECT_THROW because the message text is checked as well. FAIL
  // leaves the test at once if nothing was thrown.
  try {
    editor_->Edit({});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Не указаны визуальные компоненты");
  }
  // The refusal must come before any page is built.
  EXPECT_EQ(editor_->Tabs()->GetTabCount(), 0);
}

TEST_F(VisualEditorTest, EachControlGetsThePagesAndSelectorsOfWhatItHas) {
  TTestReportItem item(0), label(1), picture_label(2);
  TObject nothing;
  // Shared by the plain panel, the form and the repeated panels. It has no TTransparentSelector,
  // which image panels and report items do get.
  const std::string panel_pages =
      "Фон: TColorSelector TStyleSelector | Рамка: TColorSelector TFrameSidesSelector TLineStyleSelector";
  struct Case {
    const char* what;
    std::vector<TObject*> controls;
    std::string layout;
  } cases[] = {
      {"nothing of the kinds", {&nothing}, ""},
      {"a plain panel", {Make<TQXCustomPanel>()}, panel_pages},
      {"an image panel",
       {Make<TQXImagePanel>()},
       "Фон: TColorSelector TTransparentSelector TStyleSelector | Рамка: TColorSelector TFrameSidesSelector "
       "TLineStyleSelector | Подпись: TFontSelector TTextAlignSelector TTextSelector | Изображение: "
       "TImageModeSelector TImageSelector"},
      {"a report item without text",
       {&item},
       "Фон: TColorSelector TTransparentSelector | Рамка: TColorSelector TFrameSidesSelector TLineStyleSelector"},
      {"a report label: all four caption selectors",
       {&label},
       "Фон: TColorSelector TTransparentSelector | Рамка: TColorSelector TFrameSidesSelector TLineStyleSelector | "
       "Подпись: TFontSelector TTextAlignSelector TTextSelector TTextBorderSelector"},
      {"a report label with a picture",
       {&picture_label},
       "Фон: TColorSelector TTransparentSelector | Рамка: TColorSelector TFrameSidesSelector TLineStyleSelector | "
       "Подпись: TFontSelector TTextAlignSelector TTextSelector TTextBorderSelector | Изображение: "
       "TImageModeSelector TImageSelector"},
      {"a form: its caption's font and alignment, its icon",
       {Make<TQXForm>()},
       panel_pages + " | Подпись: TFontSelector TTextAlignSelector | Изображение: TImageSelector"},
      {"nothing first, a panel after: pages in the order of first need, each selector once",
       {&nothing, Make<TQXCustomPanel>(), Make<TQXCustomPanel>()},
       panel_pages},
  };
  // The table made its controls when it was initialised, so they exist side by side; what
  // separates the cases is the new editor from Build.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.controls);
    EXPECT_EQ(Layout(), c.layout);
  }
}

TEST_F(VisualEditorTest, ShowingTheValuesChangesNoControl) {
  TTestReportItem label(2);
  // Uneven values, down to 5 hundredths, would expose a margin that was rounded for display and
  // written back.
  label.text->SetBorders({120, 30, 0, 5});
  auto* panel = Make<TQXImagePanel>();
  panel->Text()->SetText("Итог");
  // The panel comes first, so its text fills the memo. It has no margins, so the 1.2 expected
  // below comes from the label's 120.
  Build({panel, &label});
  // A selector's write raises these flags, as the other tests check, so zero means that filling
  // the pages wrote nothing back.
  EXPECT_EQ(panel->Text()->ModifyFlags(), 0);
  EXPECT_EQ(panel->Image()->ModifyFlags(), 0);
  EXPECT_EQ(label.text->ModifyFlags(), 0);
  EXPECT_EQ(label.text->Borders(), (TRect{120, 30, 0, 5}));
  EXPECT_EQ(Selector<TTextSelector>(3)->Memo()->Text()->Text(), "Итог") << "the first control's text";
  EXPECT_DOUBLE_EQ(Selector<TTextBorderSelector>(3)->Margin(0)->Value(), 1.2);
  editor_->SetBounds(20, 20, editor_->Width(), editor_->Height());
  // The qualified name calls the base class's SetVisible even if the editor overrides it.
  editor_->TQXCustomPanel::SetVisible(true);
  editor_->FitToPages();
  // Tabs 0 and 2 are the background and the caption; their pictures are saved as page1 and page3
  // and compared with nothing.
  for (int32_t tab : {0, 2}) {
    editor_->Tabs()->SetTabIndex(tab);
    // Pending messages of the tab switch are handled before the picture is taken.
    Application->ProcessMessages();
    SaveWindowScreenshot(editor_, TestOutputDir() + "/visual_editor_page" + std::to_string(tab + 1) + ".png");
  }
}

TEST_F(VisualEditorTest, MarginsAreStoredInHundredthsOfACentimetre) {
  TTestReportItem first(1), second(2);
  auto* panel = Make<TQXImagePanel>();
  // The panel stands between the labels, so skipping it must not keep the values from reaching the
  // second one.
  Build({&first, panel, &second});
  TTextBorderSelector* borders = Selector<TTextBorderSelector>(3);
  struct Case {
    int index;
    // In hundredths, 2.5 becomes 250 and 0.05 becomes 5, while 1.234 loses its third decimal and
    // becomes 123.
    double cm;
  } cases[] = {{0, 2.5}, {1, 0.05}, {2, 1.234}, {3, 0}};
  for (const Case& c : cases) borders->Margin(c.index)->SetValue(c.cm);
  for (TTestReportItem* item : {&first, &second}) {
    EXPECT_EQ(item->text->Borders(), (TRect{250, 5, 123, 0}));
    EXPECT_NE(item->text->ModifyFlags() & kTextModifyBorders, 0);
  }
  EXPECT_EQ(panel->Text()->ModifyFlags() & kTextModifyBorders, 0) << "an image panel has no margins here";
}

TEST_F(VisualEditorTest, AFontChosenForALabelAndAFormGoesIntoBothOnlyOnOk) {
  auto* label = Make<TQXLabel>();
  auto* form = Make<TQXForm>();
  // The two controls start with different fonts, so a Cancel that copied the first one's font into
  // the form would show.
  label->Text()->Font()->SetName("Tahoma");
  label->Text()->Font()->SetSize(9);
  form->GetCaptionContainer()->Font()->SetName("Arial");
  Build({label, form});
  TFontSelector* fonts = Selector<TFontSelector>(3);
  EXPECT_EQ(fonts->FontButton()->Text()->Font()->Name(), "Tahoma") << "the first control's font is shown";
  struct Case {
    bool ok;
    const char* label_font;
    // Cancel has to run first: Ok overwrites both fonts, and both passes expect the dialog to open
    // on Tahoma.
    const char* form_font;
  } cases[] = {{false, "Tahoma", "Arial"}, {true, "Courier New", "Courier New"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ok ? "Ok" : "Cancel");
    std::string opened_on;
    // Stands in for the user. It changes the font even when it answers Cancel, so the selector
    // must discard the edited font. The captured locals last for one pass, and the next pass
    // installs a new responder.
    SetFontDialogResponder([&](TFont& font) {
      opened_on = font.Name();
      font.SetName("Courier New");
      font.SetSize(12);
      return c.ok;
    });
    fonts->ChooseFont();
    EXPECT_EQ(opened_on, "Tahoma");
    EXPECT_EQ(label->Text()->Font()->Name(), c.label_font);
    EXPECT_EQ(form->GetCaptionContainer()->Font()->Name(), c.form_font);
    EXPECT_EQ((label->Text()->ModifyFlags() & kTextModifyFont) != 0, c.ok);
    EXPECT_EQ((form->GetCaptionContainer()->ModifyFlags() & kTextModifyFont) != 0, c.ok);
  }
  // The size is checked once after the loop, as Ok is the last case; it was 9 before.
  EXPECT_EQ(label->Text()->Font()->Size(), 12);
}

TEST_F(VisualEditorTest, ColoursGoToTheBackgroundOrTheFrameOfPanelsAndReportItems) {
  TTestReportItem item(0);
  auto* panel = Make<TQXCustomPanel>();
  panel->SetColor(0x00112233);
  Build({panel, &item});
  EXPECT_EQ(Selector<TColorSelector>(1)->ColorButton()->Color(), 0x00112233);
  // Answers both ChooseColor calls below with the same colour and Ok.
  SetColorDialogResponder([](TColor& color) {
    color = 0x000000FF;
    return true;
  });
  // The frame goes first, while the background still has its own colour to compare with.
  Selector<TColorSelector>(2)->ChooseColor();
  EXPECT_EQ(panel->FrameColor1(), 0x000000FF);
  EXPECT_EQ(item.frame_color, 0x000000FF);
  EXPECT_EQ(panel->Color(), 0x00112233) << "the frame page leaves the background";
  Selector<TColorSelector>(1)->ChooseColor();
  EXPECT_EQ(panel->Color(), 0x000000FF);
  EXPECT_EQ(item.color, 0x000000FF);
}

TEST_F(VisualEditorTest, TheAlignmentSetsItsBitsAndKeepsTheOthers) {
  auto* panel = Make<TQXImagePanel>();
  // tsMultiline and tsActive have no button in the groups used here; they are set to see that they
  // survive the edits.
  panel->Text()->SetTextStyle(TTextStyle{tsHorizAlignRight, tsVertAlignBottom, tsWordWrap, tsMultiline, tsActive});
  Build({panel});
  TTextAlignSelector* align = Selector<TTextAlignSelector>(3);
  EXPECT_EQ(GetDownButtonIndex(align->HorizGroup()), 2);
  EXPECT_EQ(GetDownButtonIndex(align->VertGroup()), 2);
  EXPECT_EQ(GetDownButtonIndex(align->ClipGroup()), 2) << "word wrap";
  EXPECT_EQ(panel->Text()->ModifyFlags(), 0);
  // Pressing a button writes to the controls at once, with no separate apply step.
  SetDownButtonIndex(align->HorizGroup(), 1);
  SetDownButtonIndex(align->ClipGroup(), 1);
  align->ShadowBox()->SetChecked(true);
  // Right became centre, word wrap became ellipsis and the shadow was added; bottom, multiline and
  // active were carried over.
  EXPECT_EQ(panel->Text()->TextStyle(),
            (TTextStyle{tsHorizAlignCenter, tsVertAlignBottom, tsEllipsis, tsShadow, tsMultiline, tsActive}));
  EXPECT_NE(panel->Text()->ModifyFlags() & kTextModifyStyle, 0);
}

TEST_F(VisualEditorTest, ThePictureModeReplacesOnlyTheFitAndFillBits) {
  TTestReportItem picture_label(2);
  auto* panel = Make<TQXImagePanel>();
  struct Case {
    // Styles are bit masks. Button 1 stands for icFit, 2 for icTopLeft and 0 for neither, so
    // icShrink alone shows as 0. Pressing 2 on fit with proportional swaps the fit bit and keeps
    // the proportional one.
    uint16_t style_before;
    int32_t shown;
    int32_t pressed;
    uint16_t style_after;
  } cases[] = {
      {(1u << icFit) | (1u << icProportional), 1, 2, (1u << icTopLeft) | (1u << icProportional)},
      {1u << icTopLeft, 2, 0, 0},
      {1u << icShrink, 0, 1, (1u << icFit) | (1u << icShrink)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style_before);
    // Set before Build, since the button shown is taken from the style when the pages are made.
    panel->Image()->SetStyle(c.style_before);
    picture_label.image->SetStyle(c.style_before);
    Build({panel, &picture_label});
    TImageModeSelector* mode = Selector<TImageModeSelector>(4);
    EXPECT_EQ(GetDownButtonIndex(mode->Group()), c.shown);
    SetDownButtonIndex(mode->Group(), c.pressed);
    EXPECT_EQ(panel->Image()->Style(), c.style_after);
    EXPECT_EQ(picture_label.image->Style(), c.style_after);
    EXPECT_NE(panel->Image()->ModifyFlags() & kImageModifyStyle, 0);
  }
}

TEST_F(VisualEditorTest, EditRunsTheEditorModallyOverTheList) {
  auto* panel = Make<TQXImagePanel>();
  TTestReportItem label(1);
  // Stays -1 if the callback does not run, so that case fails the count below.
  int32_t tabs_seen = -1;
  TRect bounds{};
  // Scheduled before Edit, which does not return until the modal loop ends; the callback runs
  // inside that loop.
  later->Run([&] {
    tabs_seen = editor_->Tabs()->GetTabCount();
    // Lets pending layout finish before the bounds are read.
    Application->ProcessMessages();
    bounds = editor_->BoundsRect();
    // Ends the modal loop; without it Edit would not return.
    editor_->SetModalResult(2);
  });
  editor_->Edit({panel, &label});
  // The image panel alone needs the background, frame, caption and picture pages; the label adds
  // none.
  EXPECT_EQ(tabs_seen, 4);
  EXPECT_EQ(bounds.Right - bounds.Left, 300);
  EXPECT_GT(bounds.Bottom - bounds.Top, 100) << "as high as its pages need";
  EXPECT_EQ(editor_->EditedControls().size(), 2u);
  EXPECT_EQ(editor_->GetCaptionContainer()->Text(), "Редактор визуальных свойств");
}

}  // namespace
}  // namespace qx
