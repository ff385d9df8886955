// Combo boxes: where the drop-down opens and how it closes, typing a search into a closed
// non-editable combo, clearing the selection, and the stored-text combo's history.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controls/images/image_manager.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/registry/qx_registry.h"
#include "platform/files.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// Drives a combo box on a real form with key and mouse messages and checks its drop-down,
// selection, search editor and mouse capture. The fixture gives each test a new form of known size
// and a combo box with four items, which the tests address by index. Work that reaches the
// controls through the message queue is done only when ProcessMessages runs, so many checks come
// after a pump. StoredComboTest puts a private registry file under the same fixture, so that
// histories saved by the stored-text combo box can be read back by another.
class ComboBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ImageManInitialize();
    // Fixed metrics keep the choice between opening below and above independent of the machine:
    // the second rectangle ends at 740, just where the form does.
    SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 740});
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 1024, 740);
    // Without a border the form's client area starts at the screen's corner, so positions on the
    // form are also screen positions.
    form->SetBorderStyle(bsNone);
    combo = new TQXComboBox(form.get());
    combo->SetParent(form.get());
    combo->SetBounds(20, 20, 160, 22);
    // The qualified name calls the panel's own SetVisible, whatever the combo box class declares
    // under that name.
    combo->TQXCustomPanel::SetVisible(true);
    // The order fixes the indexes the tests use: red 0, green 1, blue 2, grey 3. Green and grey
    // share "gre", which the search test needs.
    for (const char* s : {"red", "green", "blue", "grey"}) combo->AddItem(s, "", 0);
    form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    // The form owns the combo box, so this destroys both and leaves combo dangling. It goes before
    // ImageManFinalize, so the controls are gone while the images still exist.
    form.reset();
    Application->ProcessMessages();
    ResetScreenMetrics();
    ImageManFinalize();
  }
  // Hands the message straight to the combo box, whatever has the focus, and no character message
  // follows it. Tests that depend on the focus use SendKey instead.
  void Key(uint16_t vk) { combo->Perform(WM_KEYDOWN, vk, 0); }
  // The cast through uint8_t keeps a character above 127 from being sign-extended into a huge
  // message parameter.
  void Char(char c) { combo->Perform(WM_CHAR, static_cast<uint8_t>(c), 0); }

  std::unique_ptr<TForm> form;
  TQXComboBox* combo = nullptr;
};

TEST_F(ComboBoxTest, DropDownOpensBelowOrAboveAndAClickOutsideClosesWithoutChoosing) {
  struct Case {
    const char* name;
    int32_t top;
    bool above;
  };
  // At top 20 the combo box ends at 42 and has the rest of the screen below it. At top 700 it ends
  // at 722, which leaves 18 pixels before 740, too few for the list, so the panel's bottom must
  // meet the combo box's top.
  for (const Case& c : {Case{"room below", 20, false}, Case{"near the bottom", 700, true}}) {
    SCOPED_TRACE(c.name);
    combo->SetBounds(20, c.top, 160, 22);
    int changes = 0;
    combo->OnChange = [&changes](TObject*) { ++changes; };
    combo->DropDown();
    ASSERT_TRUE(combo->IsDropped());
    TQXCtlPopupPanel* panel = combo->DropPanel();
    const TRect anchor = combo->GetScreenRect();
    const TRect r = panel->GetScreenRect();
    EXPECT_EQ(r.Left, anchor.Left);
    // The panel may be wider than the combo box but not narrower than its 160 pixels.
    EXPECT_GE(r.Right - r.Left, 160);
    if (c.above)
      EXPECT_EQ(r.Bottom, anchor.Top);
    else
      EXPECT_EQ(r.Top, anchor.Bottom);
    EXPECT_TRUE(combo->GetButton()->Down());
    // The point is relative to the panel, so negative coordinates lie above and to the left of it.
    // The message still goes to the panel, as it would while the panel holds the mouse capture.
    SendMouse(panel, maUp, {-30, -30});
    Application->ProcessMessages();
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_FALSE(combo->GetButton()->Down());
    EXPECT_EQ(combo->SelectedItem(), nullptr);
    EXPECT_EQ(changes, 0);
  }
}

TEST_F(ComboBoxTest, TypingIntoANonEditableComboOpensAndFindsAndEnterChooses) {
  ASSERT_FALSE(combo->Editable());
  int changes = 0;
  combo->OnChange = [&changes](TObject*) { ++changes; };
  Char('g');
  EXPECT_TRUE(combo->IsDropped());
  // The letter went to the search editor over the combo box; the combo's own text stays.
  TQXCaptionEditor* editor = combo->SearchEditor();
  ASSERT_NE(editor, nullptr);
  // With WriteBack off, the typed letters stay in the editor, so the combo box's text is still
  // empty below.
  EXPECT_FALSE(editor->WriteBack);
  EXPECT_EQ(editor->Text()->Text(), "g");
  EXPECT_EQ(combo->GetText(), "");
  ASSERT_NE(combo->Tree()->FirstSelected(), nullptr);
  EXPECT_EQ(static_cast<TQXTreeItem*>(combo->Tree()->FirstSelected())->Caption(), "green");
  EXPECT_EQ(changes, 0);  // highlighted only
  // "gr" and "gre" still fit both green and grey; only the "y" decides for grey.
  Char('r');
  Char('e');
  Char('y');
  EXPECT_EQ(static_cast<TQXTreeItem*>(combo->Tree()->FirstSelected())->Caption(), "grey");
  EXPECT_EQ(editor->Text()->Text(), "grey");
  // This Enter goes to the combo box itself; the next test sends it to the focused search editor.
  Key(VK_RETURN);
  Application->ProcessMessages();
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(combo->SearchEditor(), nullptr);
  EXPECT_EQ(combo->GetText(), "grey");
  EXPECT_EQ(combo->GetItemIndex(), 3);
  // Four letters moved the highlight, but only the final choice counts as a change.
  EXPECT_EQ(changes, 1);
  // Closed: Up and Down walk the items; Enter opens again.
  Key(VK_UP);
  EXPECT_EQ(combo->GetText(), "blue");
  Key(VK_RETURN);
  EXPECT_TRUE(combo->IsDropped());
  Key(VK_ESCAPE);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(combo->GetText(), "blue");
}

TEST_F(ComboBoxTest, TypedOnTheKeyboardTheSearchEndsWithEnterInItsEditor) {
  combo->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(combo->Focused());
  // The first letter arrives at the combo box, which has the focus; the next one goes to the
  // editor that this letter opened.
  SendKey('B', {}, "b");
  Application->ProcessMessages();
  ASSERT_NE(combo->SearchEditor(), nullptr);
  EXPECT_TRUE(combo->SearchEditor()->Focused());
  EXPECT_TRUE(combo->IsDropped()) << "the focus moving to the search editor keeps the drop-down";
  SendKey('L', {}, "l");
  Application->ProcessMessages();
  EXPECT_EQ(static_cast<TQXTreeItem*>(combo->Tree()->FirstSelected())->Caption(), "blue");
  EXPECT_EQ(combo->GetText(), "");
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(combo->SearchEditor(), nullptr);
  EXPECT_EQ(combo->GetText(), "blue");
  EXPECT_TRUE(combo->Focused()) << "the focus comes back to the combo box";
  // Escape in the editor drops the search; the choice stays.
  SendKey('R', {}, "r");
  Application->ProcessMessages();
  ASSERT_NE(combo->SearchEditor(), nullptr);
  SendKey(VK_ESCAPE);
  Application->ProcessMessages();
  EXPECT_EQ(combo->SearchEditor(), nullptr);
  EXPECT_EQ(combo->GetText(), "blue");
}

TEST_F(ComboBoxTest, APressOpensTheDropDownExceptForTheDesigner) {
  struct Case {
    const char* name;
    bool design;
    bool editable;
    bool dropped;
  };
  for (const Case& c : {Case{"plain", false, false, true}, Case{"editable: the press edits", false, true, false},
                        Case{"selected by the designer", true, false, false}}) {
    SCOPED_TRACE(c.name);
    combo->SetEditable(c.editable);
    combo->SetOption(poDesignSelect, c.design);
    SetDesignMode(c.design);
    SendMouse(combo, maDown, {10, 10});
    EXPECT_EQ(combo->IsDropped(), c.dropped);
    // Design mode is global, so it is switched off inside the loop before the release is sent and
    // the next case begins.
    SetDesignMode(false);
    combo->SetOption(poDesignSelect, false);
    // The release goes to the panel if the press opened it, otherwise to the combo box, and lies
    // outside either one so that it picks nothing. The cast gives both branches of the conditional
    // a common pointer type.
    SendMouse(combo->IsDropped() ? static_cast<TWinControl*>(combo->DropPanel()) : combo, maUp, {-40, -40});
    combo->CloseDropDown();
    Application->ProcessMessages();
  }
}

TEST_F(ComboBoxTest, ItemIndexMinusOneClearsTextAndImageAndFiresOnChange) {
  // Selected before OnChange is assigned, so this selection is not counted.
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->GetText(), "green");
  int changes = 0;
  combo->OnChange = [&changes](TObject*) { ++changes; };
  combo->SetItemIndex(-1);
  EXPECT_EQ(combo->GetText(), "");
  EXPECT_EQ(combo->Image()->ImageName(), "");
  EXPECT_EQ(combo->GetItemIndex(), -1);
  EXPECT_EQ(changes, 1);
  combo->SetItemIndex(-1);
  EXPECT_EQ(changes, 1);  // no change, no event
  EXPECT_EQ(combo->SelectByText("Blue"), nullptr);  // exact, case-sensitive
  EXPECT_NE(combo->SelectByText("blue"), nullptr);
  combo->Clear();
  EXPECT_EQ(combo->SelectedItem(), nullptr);
  EXPECT_EQ(combo->GetItems()->Count(), 0);
}

TEST_F(ComboBoxTest, TheDropDownRoutesTheMouseToTheControlUnderThePointer) {
  combo->DropDown();
  Application->ProcessMessages();
  TQXCtlPopupPanel* panel = combo->DropPanel();
  TQXTree* tree = combo->Tree();
  EXPECT_TRUE(panel->WindowClassStyle() & CS_DROPSHADOW);
  EXPECT_TRUE(panel->WindowClassStyle() & CS_SAVEBITS);
  EXPECT_FALSE(tree->ClientPanel()->ControlStyle().Contains(csCaptureMouse)) << "the panel keeps the capture";
  EXPECT_EQ(panel->FirstChild(), tree);
  int changes = 0;
  combo->OnChange = [&changes](TObject*) { ++changes; };
  // Points of the items in the panel's client coordinates.
  auto at = [&](int index) {
    // The item's rectangle is relative to the tree's client panel, while the mouse messages go to
    // the drop-down panel. The point therefore passes through screen coordinates: 10 pixels in
    // from the item's left edge, at half its height.
    const TRect r = tree->GetItemRect(tree->Items()->GetItem(index));
    const TPoint screen = tree->ClientPanel()->ClientToScreen({r.Left + 10, (r.Top + r.Bottom) / 2});
    return panel->ScreenToClient(screen);
  };
  // Moving over an item highlights it without choosing.
  SendMouse(panel, maMove, at(2));
  EXPECT_EQ(tree->FirstSelected(), tree->Items()->GetItem(2));
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(combo->IsDropped());
  // A press captures the control under the pointer until the release; the click chooses.
  SendMouse(panel, maDown, at(1));
  // This is the panel's own record of the control that gets the mouse until the release. The
  // tree's client panel does not take the window capture itself, as checked above.
  EXPECT_EQ(panel->CapturedControl(), tree->ClientPanel());
  EXPECT_TRUE(combo->IsDropped());
  SendMouse(panel, maUp, at(1));
  Application->ProcessMessages();
  EXPECT_EQ(panel->CapturedControl(), nullptr);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(combo->GetText(), "green");
  EXPECT_EQ(changes, 1);
}

// However the drop-down closes, it gives the mouse capture back and the combo box's button goes up;
// a press then reaches the control under the pointer again.
TEST_F(ComboBoxTest, EveryWayOfClosingGivesTheCaptureBack) {
  // Controls the time the clicks are measured by, so the test can separate them without waiting.
  TUITestClock clock;
  auto* other = new TQXButton(form.get());
  other->SetParent(form.get());
  other->SetBounds(400, 20, 80, 24);
  other->TQXCustomPanel::SetVisible(true);
  int other_clicks = 0;
  other->OnClick = [&other_clicks](TObject*) { ++other_clicks; };
  Application->ProcessMessages();
  // Computed when a case runs, not when the table is built, because the list must be open and laid
  // out for its rectangles to be of use.
  auto item_point = [&](int index) {
    TQXTree* tree = combo->Tree();
    const TRect r = tree->GetItemRect(tree->Items()->GetItem(index));
    return combo->DropPanel()->ScreenToClient(tree->ClientPanel()->ClientToScreen({r.Left + 10, (r.Top + r.Bottom) / 2}));
  };
  const struct Case {
    const char* name;
    std::function<void()> close;
  } cases[] = {
      {"Escape", [&] { Key(VK_ESCAPE); }},
      {"an item picked", [&] {
         SendMouse(combo->DropPanel(), maDown, item_point(1));
         SendMouse(combo->DropPanel(), maUp, item_point(1));
       }},
      {"a click outside", [&] { SendMouse(combo->DropPanel(), maUp, {-30, -30}); }},
      {"closed by code", [&] { combo->CloseDropDown(); }},
      {"hidden by another", [&] { combo->DropPanel()->SetVisible(false); }},
      {"its capture taken by another window", [&] { SetCapture(other->Handle()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    combo->DropDown();
    Application->ProcessMessages();
    ASSERT_TRUE(combo->IsDropped());
    // Without this, the check after closing could pass for a panel that never held the capture.
    ASSERT_EQ(GetCapture(), combo->DropPanel()->Handle());
    c.close();
    Application->ProcessMessages();
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_FALSE(combo->DropPanel()->IsOpen());
    EXPECT_FALSE(combo->GetButton()->Down());
    EXPECT_NE(GetCapture(), combo->DropPanel()->Handle());
    // In the last case the other button's window holds the capture; it is let go here so that it
    // cannot affect the click below or the next case.
    ReleaseCapture();
    // The counter runs on through all cases, so each one compares with the value before its own
    // click.
    const int clicks = other_clicks;
    clock.Advance(GetDoubleClickTime() + 1);  // a click, not the second of a double click
    SendMouse(other, maClick, {5, 5});
    EXPECT_EQ(other_clicks, clicks + 1);
  }
}

// A list longer than its drop-down has its bar from the first drop, and the chosen item far down
// shows there (the bar set only by a later change left the chosen row out of reach).
TEST_F(ComboBoxTest, TheFirstDropShowsTheBarAndTheChosenItemFarDown) {
  // The new items follow the four from the fixture, so index 40 is "item 36".
  for (int i = 0; i < 40; ++i) combo->AddItem("item " + std::to_string(i), "", i);
  combo->SetItemIndex(40);
  ASSERT_EQ(combo->GetText(), "item 36");
  combo->DropDown();
  Application->ProcessMessages();
  TQXTree* tree = combo->Tree();
  // No UpdateScrollBars call comes before this: the drop itself must have set the bar.
  ASSERT_TRUE(tree->VertScroll()->Visible());
  EXPECT_LT(tree->VertScroll()->PageSize(), tree->VertScroll()->Max());
  const TRect row = tree->GetItemRect(combo->SelectedItem());
  const TRect items = tree->GetItemsRect();
  // Together the two checks require the whole row to be in view, not just a part of it.
  EXPECT_GE(row.Top, items.Top);
  EXPECT_LE(row.Bottom, items.Bottom);
  combo->CloseDropDown();
}

TEST_F(ComboBoxTest, WheelAndKeysOfAnOpenDropDown) {
  for (int i = 0; i < 40; ++i) combo->AddItem("item " + std::to_string(i), "", i);
  combo->DropDown();
  Application->ProcessMessages();
  TQXTree* tree = combo->Tree();
  tree->UpdateScrollBars();
  ASSERT_TRUE(tree->VertScroll()->Visible());
  EXPECT_EQ(tree->VertScroll()->Position(), 0);
  const TPoint screen = combo->ClientToScreen({5, 5});
  // The wheel distance travels in the high word: -120 becomes 0xFF88 as uint16_t, and shifted it
  // is 0xFF880000. Without that cast the sign would spread into the upper bits. The position in
  // the other parameter is in screen coordinates.
  combo->Perform(WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(-120)) << 16,
                 PointToLParam(screen.X, screen.Y));
  EXPECT_GT(tree->VertScroll()->Position(), 0) << "the combo box hands the wheel to the list";
  // Escape and the arrows are the drop-down's own; Enter is the combo box's.
  TQXCtlPopupPanel* panel = combo->DropPanel();
  // An answer of 1 claims the key for the control, so the form does not use it for its own
  // navigation.
  for (uint16_t key : {VK_ESCAPE, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) EXPECT_EQ(panel->Perform(CM_WANTSPECIALKEY, key, 0), 1) << key;
  EXPECT_EQ(combo->Perform(CM_WANTSPECIALKEY, VK_RETURN, 0), 1);
  // Keys go to the list: Down highlights, Enter chooses.
  combo->SetFocus();
  Application->ProcessMessages();
  // Nothing is selected yet, so the first Down highlights item 0 and the second item 1, green.
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(tree->FirstSelected(), tree->Items()->GetItem(1));
  EXPECT_TRUE(combo->IsDropped());
  Key(VK_RETURN);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(combo->GetText(), "green");
}

class TCountingComboButton : public TQXComboButton {
 public:
  using TQXComboButton::TQXComboButton;
  // Only counts; the base method is not called.
  void DropDownClosed() override { ++closed; }
  int closed = 0;
};

TEST_F(ComboBoxTest, ComboButtonStaysDownWhileItsDropDownIsOpen) {
  auto* button = new TCountingComboButton(form.get());
  button->SetParent(form.get());
  button->SetBounds(300, 20, 80, 24);
  button->TQXCustomPanel::SetVisible(true);
  auto* inner = new TQXPanel(button->DropPanel());
  inner->SetParent(button->DropPanel());
  inner->SetBounds(0, 0, 120, 90);
  button->DropPanel()->SetBounds(0, 0, 120, 90);
  Application->ProcessMessages();
  // Only a press is sent, with no release, so opening must happen on the way down.
  SendMouse(button, maDown, {5, 5});
  EXPECT_TRUE(button->DropPanel()->IsOpen());
  EXPECT_TRUE(button->Down());
  EXPECT_TRUE(button->Sticky());
  EXPECT_EQ(button->DropPanel()->FirstChild(), inner);
  // A control placed in the drop-down is expected to look focused without being able to take the
  // focus.
  EXPECT_TRUE(inner->GetOption(poAlwaysFocused));
  EXPECT_FALSE(inner->GetOption(poFocusable));
  EXPECT_GE(button->DropPanel()->Width(), 120);
  button->CloseDropDown();
  EXPECT_FALSE(button->DropPanel()->IsOpen());
  EXPECT_FALSE(button->Down());
  EXPECT_FALSE(button->Sticky());
  // One close must notify exactly once.
  EXPECT_EQ(button->closed, 1);
}

TEST_F(ComboBoxTest, PictureOfAComboBoxWithItsDropDownOpen) {
  // The form is cut down to fit the picture; the combo box, from 20 to 180 across and 20 to 42
  // down, still lies inside it.
  form->SetBounds(0, 0, 260, 80);
  combo->SetItemIndex(2);
  combo->DropDown();
  Application->ProcessMessages();
  combo->Tree()->Repaint();
  combo->Repaint();
  Application->ProcessMessages();
  ASSERT_TRUE(SaveWindowScreenshot(form.get(), TestOutputDir() + "/combo_box.png"));
  // The drop-down is a window of its own, so it needs its own picture. Only the saving is checked,
  // not what the pictures show.
  ASSERT_TRUE(SaveWindowScreenshot(combo->DropPanel(), TestOutputDir() + "/combo_box_drop_down.png"));
  combo->CloseDropDown();
}

class StoredComboTest : public ComboBoxTest {
 protected:
  void SetUp() override {
    old_startup_ = StartupDir();
    dir_ = MakePrivateTempDir("qxcombo");
    SetStartupDir(dir_);
    // The registry file, the configuration and the global info are shared by the whole process.
    // They are closed first so that nothing left from an earlier test is used with the new
    // directory.
    CloseRegistryFile();
    DoneAppConfig();
    DoneGlobalInfo();
    // The name is appended without a separator, so dir_ has to end in one. The file is opened
    // before the base SetUp creates any controls.
    ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
    ComboBoxTest::SetUp();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the controls go first, then the shared state. The directory is
    // removed last, once the registry file in it is closed.
    ComboBoxTest::TearDown();
    DoneGlobalInfo();
    DoneAppConfig();
    CloseRegistryFile();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }
  std::string old_startup_;
  std::string dir_;
};

TEST_F(StoredComboTest, NewestFirstNoDuplicatesTwelveSavedAsEleven) {
  auto* stored = new TQXStoredTextComboBox(form.get());
  stored->SetParent(form.get());
  stored->ComboId = "SearchPattern";
  EXPECT_TRUE(stored->Editable());
  // The blanks around each text must be trimmed, as the texts are compared without them below.
  for (int i = 1; i <= 12; ++i) stored->RememberText("  text" + std::to_string(i) + " ");
  stored->RememberText("text5");  // already there
  stored->RememberText("   ");     // empty after trimming
  std::vector<std::string> texts;
  stored->GetItemsAsStrings(texts);
  // Twelve texts remain from fourteen calls. "text5" neither adds an entry nor moves to the front,
  // where "text12" stays.
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts.front(), "text12");
  EXPECT_EQ(texts.back(), "text1");
  stored->SaveHistory();

  auto* again = new TQXStoredTextComboBox(form.get());
  again->ComboId = "SearchPattern";
  again->LoadHistory();
  std::vector<std::string> loaded;
  again->GetItemsAsStrings(loaded);
  // Saving keeps the eleven newest, so the oldest, "text1", is lost and "text2" becomes the last.
  ASSERT_EQ(loaded.size(), 11u);
  EXPECT_EQ(loaded.front(), "text12");
  EXPECT_EQ(loaded.back(), "text2");

  auto* other = new TQXStoredTextComboBox(form.get());
  // Histories are kept apart by ComboId, so this one finds nothing of what was saved under
  // "SearchPattern".
  other->ComboId = "ReplacePattern";
  other->LoadHistory();
  EXPECT_EQ(other->GetItems()->Count(), 0);
}

}  // namespace
}  // namespace qx
