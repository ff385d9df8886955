// Image panels, labels and buttons: splitting the panel between picture and caption, the disabled
// look, pressing, sticky and repeating buttons (on the test clock), keys, read-only buttons, editing
// a caption by typing, actions and button groups.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/core/image_panel.h"
#include "controls/tests/form_fixture.h"
#include "foundation/graphics/colors.h"
#include "foundation/components/obj_maker.h"
#include "controls/images/qx_bitmap.h"

namespace qx {
namespace {

// Drives panels on a form through simulated mouse, keyboard and window messages and checks their
// state, geometry or pixels afterwards. SetUp gives each test a fresh form, and Make puts controls
// on it that are owned by host. Pending messages are usually processed once the controls are in
// place, before input is sent to them. Where time matters, a test clock is created before the
// timer starts, so that Advance moves it in exact steps.
class ButtonTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({20, 20, 420, 320});
    Application->ProcessMessages();
  }
  // Takes r as edges in the coordinates of the form's child host and turns it into the position
  // and size SetBounds expects: {10, 10, 160, 40} becomes 150 by 30 at 10, 10. The host owns the
  // panel; the form's child host is only its parent.
  template <class P>
  P* Make(TRect r) {
    auto* p = new P(host.get());
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetParent(form->GetChildHost());
    return p;
  }
  TQXForm* form = nullptr;
};

TEST_F(ButtonTest, PictureAndCaptionShareTheInnerRectangle) {
  auto* button = Make<TQXButton>({10, 10, 160, 40});
  button->Image()->SetImageName("res>ok");
  button->Text()->SetText("Готово");
  button->UpdateRects();
  const TRect in = button->GetInnerRect();
  // The expected strip is the picture's own preferred width at the inner height, so no picture
  // size is fixed here. It must be positive, or a split would look like no split. In an inner
  // rectangle from 0 to 150, a strip of 20 would give the picture 0 to 20 and the caption 20 to
  // 150.
  const int32_t strip = button->Image()->GetPreferredSize(0, in.Bottom - in.Top).cx;
  ASSERT_GT(strip, 0);
  EXPECT_EQ(button->ImageRect(), (TRect{in.Left, in.Top, in.Left + strip, in.Bottom}));
  EXPECT_EQ(button->TextRect(), (TRect{in.Left + strip, in.Top, in.Right, in.Bottom}));
  // The alignment names the caption's side, so the picture moves to the right edge.
  button->SetTextAlign(itaLeft);
  EXPECT_EQ(button->ImageRect(), (TRect{in.Right - strip, in.Top, in.Right, in.Bottom}));
  EXPECT_EQ(button->TextRect(), (TRect{in.Left, in.Top, in.Right - strip, in.Bottom}));
  button->SetTextAlign(itaTop);
  EXPECT_EQ(button->ImageRect(), in);
  EXPECT_EQ(button->TextRect(), in);
  // One part alone takes everything.
  button->SetTextAlign(itaRight);
  button->Text()->SetText("");
  EXPECT_EQ(button->ImageRect(), in);
  button->Text()->SetText("Готово");
  button->Image()->SetImageName("");
  button->Image()->Clear();
  EXPECT_EQ(button->TextRect(), in);
}

TEST_F(ButtonTest, ALabelWrapsItsTextAndAPlainImagePanelDoesNot) {
  const std::string text = "несколько слов подряд в узкой панели";
  auto* label = Make<TQXLabel>({10, 10, 70, 120});
  label->Text()->SetText(text);
  auto* plain = Make<TQXImagePanel>({80, 10, 140, 120});
  plain->Text()->SetText(text);
  Application->ProcessMessages();
  // Both panels are 60 wide, so the difference comes from wrapping: the label's text has to be
  // more than twice as high as the unwrapped one, and narrower.
  EXPECT_GT(label->GetContentExtent().cy, 2 * plain->GetContentExtent().cy);
  EXPECT_LT(label->GetContentExtent().cx, plain->GetContentExtent().cx);
}

TEST_F(ButtonTest, ADisabledPanelDrawsItsTextHalfwayToItsColour) {
  auto* panel = Make<TQXImagePanel>({10, 10, 210, 60});
  panel->SetColor(clWhite);
  panel->Font()->SetColor(clBlack);
  panel->Font()->SetSize(16);
  panel->Text()->SetText("ЖЖЖ");
  panel->SetEnabled(false);
  Application->ProcessMessages();
  ASSERT_TRUE(panel->SkinState() & kSkinDisabled);
  TBitmap shot;
  ASSERT_TRUE(GrabWindowPixels(panel, shot));
  int darkest = 255;
  // Searches for the darkest pixel, leaving out five columns at each side so that those edges do
  // not count. One byte of the colour is enough, since black mixed with white is grey. Halfway
  // between 0 and 255 is 127.5, hence 127 with a tolerance of 3.
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 5; x < shot.Width() - 5; ++x) darkest = std::min(darkest, int(shot.Canvas()->Pixel(x, y) & 0xFF));
  EXPECT_NEAR(darkest, 127, 3);
}

TEST_F(ButtonTest, StickyAndPlainButtonsGoDownAndUp) {
  auto* sticky = Make<TQXButton>({10, 10, 90, 34});
  sticky->SetSticky(true);
  auto* plain = Make<TQXButton>({100, 10, 180, 34});
  int changes = 0;
  plain->OnDownChanged = [&](TObject*) { ++changes; };
  Application->ProcessMessages();

  SendMouse(sticky, maClick, {5, 5});
  EXPECT_TRUE(sticky->Down());
  SendMouse(sticky, maClick, {5, 5});
  EXPECT_FALSE(sticky->Down());

  SendMouse(plain, maDown, {5, 5});
  EXPECT_TRUE(plain->Down());
  EXPECT_TRUE(plain->SkinState() & kSkinSelected);
  // Leaving during the press changes only the look.
  SendMouse(plain, maMove, {200, 5});
  EXPECT_TRUE(plain->Down());
  EXPECT_FALSE(plain->SkinState() & kSkinSelected);
  SendMouse(plain, maMove, {6, 6});
  EXPECT_TRUE(plain->SkinState() & kSkinSelected);
  SendMouse(plain, maUp, {6, 6});
  EXPECT_FALSE(plain->Down());
  EXPECT_FALSE(plain->SkinState() & kSkinSelected);
  // One change for going down and one for going up; leaving and coming back raised none.
  EXPECT_EQ(changes, 2);
  // A lost capture puts it up as well.
  SendMouse(plain, maDown, {5, 5});
  ASSERT_TRUE(plain->Down());
  ReleaseCapture();
  EXPECT_FALSE(plain->Down());
  SendMouse(plain, maUp, {5, 5});
}

TEST_F(ButtonTest, AutoRepeatClicksAfter250MsAndThenEveryRepeatInterval) {
  auto* button = Make<TQXButton>({10, 10, 90, 34});
  button->AutoRepeat = true;
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  Application->ProcessMessages();
  TUITestClock clock;
  SendMouse(button, maDown, {5, 5});
  struct TStep {
    uint32_t advance;
    int clicks;
  } steps[] = {{249, 0}, {1, 1}, {49, 1}, {1, 2}, {50, 3}, {100, 5}};
  // The steps add up to 249, 250, 299, 300, 350 and 450 ms. The first click and the first repeat
  // are each tested one millisecond early and then exactly; the last step of 100 ms covers two
  // repeats, at 400 and 450, which takes the count from 3 to 5.
  uint32_t at = 0;
  for (const TStep& s : steps) {
    clock.Advance(s.advance);
    at += s.advance;
    EXPECT_EQ(clicks, s.clicks) << "at " << at << " ms";
  }
  SendMouse(button, maUp, {5, 5});
  EXPECT_EQ(clicks, 6);  // the release clicks once more
  // The timer goes away with the release, so the 500 ms that follow add no clicks.
  EXPECT_EQ(button->RepeatTimer(), nullptr);
  clock.Advance(500);
  EXPECT_EQ(clicks, 6);
}

TEST_F(ButtonTest, AFlatButtonShowsTheButtonSkinOnlyWhileHot) {
  auto* button = Make<TQXButton>({10, 10, 90, 34});
  EXPECT_EQ(button->SkinKind(), 2);
  button->SetFlat(true);
  EXPECT_EQ(button->SkinKind(), 0);
  EXPECT_EQ(button->GetInnerRect(), button->GetClientRect());
  Application->ProcessMessages();
  button->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_EQ(button->SkinKind(), 2);
  button->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(button->SkinKind(), 0);
  // A sticky button that is down stays hot.
  button->SetSticky(true);
  button->SetDown(true);
  EXPECT_TRUE(button->SkinState() & kSkinHot);
  button->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_TRUE(button->SkinState() & kSkinHot);
  // Being down also reaches the parts. The picture keeps its style as a bit mask, so icPressed is
  // a bit number that has to be shifted; the caption keeps a set.
  EXPECT_TRUE(button->Image()->Style() & (1u << icPressed));
  EXPECT_TRUE(button->Text()->TextStyle().Contains(tsActive));
}

TEST_F(ButtonTest, SpaceAndEnterPressAndClick) {
  auto* button = Make<TQXButton>({10, 10, 90, 34});
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  Application->ProcessMessages();
  button->SetFocus();
  ASSERT_TRUE(button->Focused());
  SendKey(VK_RETURN);
  EXPECT_EQ(clicks, 1);
  SendKey(VK_SPACE, {}, " ");
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(button->Down());
}

TEST_F(ButtonTest, AReadOnlyButtonNeitherPressesNorShowsTheHand) {
  auto* button = Make<TQXButton>({10, 10, 90, 34});
  EXPECT_EQ(button->Cursor()->Name(), "hand");
  button->SetOption(poReadOnly, true);
  EXPECT_EQ(button->Cursor()->Name(), "arrow");
  SendMouse(button, maDown, {5, 5});
  // Checked before the release is sent, because an ordinary button would be down only during the
  // press.
  EXPECT_FALSE(button->Down());
  SendMouse(button, maUp, {5, 5});
}

TEST_F(ButtonTest, EveryButtonAcceptsADragOver) {
  auto* button = Make<TQXButton>({10, 10, 90, 34});
  auto* panel = Make<TQXImagePanel>({100, 10, 190, 34});
  Application->ProcessMessages();
  // The button answers 1 with no drag handler assigned; a plain image panel given the same message
  // answers 0.
  EXPECT_EQ(SendMessage(button->Handle(), WM_QX_DRAGOVER, 7, PointToLParam(30, 30)), 1);
  EXPECT_EQ(SendMessage(panel->Handle(), WM_QX_DRAGOVER, 7, PointToLParam(30, 30)), 0);
}

TEST_F(ButtonTest, TypingOnAFocusedLabelStartsEditingWithThatLetter) {
  auto* label = Make<TQXLabel>({10, 10, 200, 40});
  label->Text()->SetText("старое");
  label->SetOption(poFocusable, true);
  label->EditMode = 1;
  int started = 0;
  label->OnEditStart = [&](TObject*) { ++started; };
  uint8_t done_flags = 0;
  label->OnEditDone = [&](TObject*, uint8_t& flags) { done_flags = flags; };
  Application->ProcessMessages();
  label->SetFocus();
  ASSERT_TRUE(label->Focused());
  // This key both starts the editing and becomes the first letter. Messages are processed before
  // the next key, so that editing is under way when it arrives. The result "no" shows that the old
  // caption was replaced, not added to.
  SendKey('N', {}, "n");
  Application->ProcessMessages();
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(label->IsEditing());
  SendKey('O', {}, "o");
  Application->ProcessMessages();
  EXPECT_EQ(label->Text()->Text(), "no");
  // Leaving the label accepts the text.
  auto* other = Make<TQXButton>({10, 50, 90, 74});
  Application->ProcessMessages();
  other->SetFocus();
  EXPECT_FALSE(label->IsEditing());
  EXPECT_EQ(label->Text()->Text(), "no");
  // Accepting the text sets the bit of value 2 in the flags passed to OnEditDone, and the text is
  // then marked as modified.
  EXPECT_TRUE(done_flags & 2);
  EXPECT_TRUE(label->Text()->ModifyFlags() & kTextModifyText);
}

TEST_F(ButtonTest, AButtonFollowsItsActionAndRunsIt) {
  TQXAction action(nullptr);
  action.SetCaption("Печать");
  action.SetHint("Печать документа");
  int runs = 0;
  TObject* target = nullptr;
  action.OnExecute = [&](TObject*) {
    ++runs;
    target = action.Target();
  };
  auto* button = Make<TQXButton>({10, 10, 120, 34});
  button->SetAction(&action);
  EXPECT_EQ(button->Text()->Text(), "Печать");
  EXPECT_TRUE(button->ShowHint());
  action.SetChecked(true);
  EXPECT_TRUE(button->Sticky());
  EXPECT_TRUE(button->Down());
  action.SetCaption("Печать всего");
  EXPECT_EQ(button->Text()->Text(), "Печать всего");
  Application->ProcessMessages();
  SendMouse(button, maClick, {5, 5});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(target, button);
  action.SetEnabled(false);
  EXPECT_FALSE(button->Enabled());
  // The action is a local of this test while the button belongs to host and outlives it, so the
  // link is cut before the action is destroyed.
  button->SetAction(nullptr);
}

TEST_F(ButtonTest, AButtonGroupKeepsOneButtonDown) {
  auto* group = Make<TQXImagePanel>({10, 10, 300, 50});
  group->SetOption(poButtonGroup, true);
  int changes = 0;
  group->OnDownButtonChanged = [&](TObject*) { ++changes; };
  TQXButton* buttons[3];
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new TQXButton(host.get());
    buttons[i]->SetBounds(5 + 60 * i, 5, 50, 24);
    buttons[i]->SetParent(group);
  }
  Application->ProcessMessages();
  SendMouse(buttons[1], maClick, {5, 5});
  EXPECT_EQ(FindDownButton(group), buttons[1]);
  SendMouse(buttons[2], maClick, {5, 5});
  EXPECT_EQ(FindDownButton(group), buttons[2]);
  EXPECT_FALSE(buttons[1]->Down());
  // Clicking the button that is already down leaves it down, so a click cannot empty the group.
  SendMouse(buttons[2], maClick, {5, 5});
  EXPECT_EQ(FindDownButton(group), buttons[2]);
  SetDownButtonIndex(group, 0);
  EXPECT_EQ(FindDownButton(group), buttons[0]);
  // Two clicks and the change by index count; the second click on the same button does not.
  EXPECT_EQ(changes, 3);
}

// The down button's position counts only the button children: labels between them do not move it.
TEST_F(ButtonTest, TheDownButtonIndexCountsOnlyButtons) {
  // Labels and buttons alternate, so button i is child 2 * i + 1 of the group but has index i
  // among the buttons: the last one is child 5 and index 2.
  auto* group = Make<TQXImagePanel>({10, 10, 400, 50});
  group->SetOption(poButtonGroup, true);
  TQXButton* buttons[3];
  for (int i = 0; i < 3; ++i) {
    auto* label = new TQXImagePanel(host.get());
    label->SetBounds(5 + 120 * i, 5, 40, 24);
    label->SetParent(group);
    label->Text()->SetText("№" + std::to_string(i + 1));
    buttons[i] = new TQXButton(host.get());
    buttons[i]->SetBounds(50 + 120 * i, 5, 60, 24);
    buttons[i]->SetParent(group);
    buttons[i]->Text()->SetText("Кнопка " + std::to_string(i + 1));
  }
  EXPECT_EQ(GetDownButtonIndex(group), -1);
  struct TCase {
    int32_t set;
    int32_t down;
  };
  // An index without a button changes nothing.
  for (TCase c : {TCase{2, 2}, TCase{0, 0}, TCase{1, 1}, TCase{3, 1}, TCase{-1, 1}}) {
    // The cases build on each other: button 1 is down after the third, and both 3, one past the
    // last button, and -1 leave it so. Here -1 does not release the button.
    SetDownButtonIndex(group, c.set);
    EXPECT_EQ(GetDownButtonIndex(group), c.down) << c.set;
  }
  Application->ProcessMessages();
  SaveWindowScreenshot(group, TestOutputDir() + "/button_group_down_index.png");
  SelectDownButton(group, nullptr);
  EXPECT_EQ(GetDownButtonIndex(group), -1);
}

TEST_F(ButtonTest, PublishedPropertiesOfTheImagePanel) {
  std::vector<std::string> names;
  for (const TPropInfo* p : TQXImagePanel::StaticClass()->Properties()) names.push_back(p->Name);
  for (const char* name : {"Frame", "FrameColor1", "FrameColor2", "FrameWidth", "Sides", "TextAlign", "Image", "Text",
                           "Transparent", "OnMouseDown", "OnMouseMove", "OnMouseUp", "Font"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  auto* panel = Make<TQXImagePanel>({10, 10, 100, 40});
  const TPropInfo* align = TQXImagePanel::StaticClass()->FindProperty("TextAlign");
  ASSERT_NE(align, nullptr);
  EXPECT_EQ(GetEnumProp(*panel, *align), "itaRight");
  SetEnumProp(*panel, *align, "itaBottom");
  EXPECT_EQ(panel->TextAlign(), itaBottom);
  const TPropInfo* sides = TQXImagePanel::StaticClass()->FindProperty("Sides");
  // The set is written as names parted by commas, without brackets, and reaches the panel as a set
  // of sides.
  SetSetProp(*panel, *sides, "fsLeft,fsBottom");
  EXPECT_EQ(panel->Sides(), (TSkinBoxSides{fsLeft, fsBottom}));
}

TEST_F(ButtonTest, TextAndPictureAreSavedAsThePersistedPartsSay) {
  auto* panel = Make<TQXImagePanel>({10, 10, 100, 40});
  // Both parts are given their modify flags once, before the cases, so only PersistedParts differs
  // from one save to the next.
  panel->Text()->SetModifyFlags(kTextModifyText);
  panel->Text()->SetText("сохранено");
  panel->Image()->SetModifyFlags(kImageModifyImage);
  panel->Image()->SetImageName("res>ok");
  struct TCase {
    uint8_t parts;
    bool text, image;
  } cases[] = {{3, true, true}, {2, true, false}, {1, false, true}, {0, false, false}};
  for (const TCase& c : cases) {
    // The bit of value 2 stands for the text and that of value 1 for the picture: 3 saves both, 2
    // the text alone, 1 the picture alone, 0 neither.
    panel->PersistedParts = c.parts;
    TObjMaker record = TObjMaker::CreateNew();
    panel->SaveToRecord(record);
    auto* loaded = Make<TQXImagePanel>({10, 50, 100, 80});
    loaded->LoadFromRecord(record);
    EXPECT_EQ(loaded->Text()->Text() == "сохранено", c.text) << int(c.parts);
    EXPECT_EQ(!loaded->Image()->IsEmpty(), c.image) << int(c.parts);
    EXPECT_EQ(loaded->Left(), 10);
    // The new panel was made at 50, so 10 shows that the position was loaded whatever
    // PersistedParts says.
    EXPECT_EQ(loaded->Top(), 10);
    delete loaded;
  }
}

TEST_F(ButtonTest, AnAnimatedPictureStepsAtItsRate) {
  TQXBitmap bitmap;
  bitmap.Header.Width = 4;
  bitmap.Header.Height = 4;
  bitmap.SetFrameCount(3);
  // Ten frames a second give the timer interval of 1000 / 10 = 100 ms checked below.
  bitmap.Header.FPS = 10;
  bitmap.Header.Animation = kAnimationForward;
  bitmap.AllocPixels();
  TCellHolder cell(bitmap.SaveToCell());
  auto image = std::make_unique<TQXImage>();
  image->FirstPart().SetSourceCell(cell.get());
  auto* panel = Make<TQXImagePanel>({10, 10, 60, 60});
  Application->ProcessMessages();
  TUITestClock clock;
  panel->Image()->SetImage(std::move(image));
  ASSERT_NE(panel->AnimationTimer(), nullptr);
  EXPECT_EQ(panel->AnimationTimer()->Interval(), 100u);
  // A reference into the image the panel now owns; it is not to be used once SetImage(nullptr) has
  // taken that image away.
  TImagePart& part = panel->Image()->Image()->FirstPart();
  EXPECT_EQ(part.Frame, 0);
  clock.Advance(100);
  EXPECT_EQ(part.Frame, 1);
  clock.Advance(100);
  EXPECT_EQ(part.Frame, 2);
  panel->Image()->SetImage(nullptr);
  EXPECT_EQ(panel->AnimationTimer(), nullptr);
}

TEST_F(ButtonTest, PanelsOfEveryKindSavedAsAPicture) {
  auto* plain = Make<TQXButton>({10, 10, 130, 40});
  plain->Image()->SetImageName("res>ok");
  plain->Text()->SetText("Готово");
  auto* down = Make<TQXButton>({140, 10, 260, 40});
  down->Image()->SetImageName("res>cancel");
  down->Text()->SetText("Отмена");
  down->SetSticky(true);
  down->SetDown(true);
  auto* flat = Make<TQXButton>({270, 10, 380, 40});
  flat->Text()->SetText("Плоская");
  flat->SetFlat(true);
  auto* label = Make<TQXLabel>({10, 50, 180, 120});
  label->Text()->SetText("Метка переносит длинный текст на несколько строк");
  auto* disabled = Make<TQXButton>({190, 50, 380, 80});
  disabled->Image()->SetImageName("res>warning");
  disabled->Text()->SetText("Недоступна");
  disabled->SetEnabled(false);
  Application->ProcessMessages();
  // The only check is that the picture gets saved; the look of the five panels is left to whoever
  // opens it.
  const std::string path = (std::filesystem::path(TestOutputDir()) / "buttons.png").string();
  ASSERT_TRUE(SaveWindowScreenshot(form, path));
}

}  // namespace
}  // namespace qx
