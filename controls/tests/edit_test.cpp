// The edit and the caption editor: change events, Enter and Escape, copy and paste through the
// clipboard and the shortcuts, the popup's items, password edits, and the overlay editor over a
// panel's caption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/edit.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"

namespace qx {
namespace {

// Sizes are compared first, so the loops never read a pixel outside the smaller bitmap. The match
// is exact: one differing pixel makes the result false, and two empty bitmaps of the same size
// count as equal.
bool SamePixels(TBitmap& a, TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Canvas()->Pixel(x, y) != b.Canvas()->Pixel(x, y)) return false;
  return true;
}

// Tests drive the controls through simulated keys and clicks, then pump messages so that queued
// work is done before they look at the result. The clipboard, the notification hook and the popup
// handler are shared by the whole process, so SetUp and TearDown reset them around each test.
class EditTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({20, 20, 420, 320});
    Application->ProcessMessages();
    // Text left by an earlier test would otherwise be pasted; the empty-clipboard check relies on
    // this.
    Clipboard().Clear();
  }
  void TearDown() override {
    // Both handlers may hold lambdas that capture a finished test's locals by reference. They are
    // dropped before the desktop is torn down, also when an ASSERT ended the test early.
    NotificationHook() = nullptr;
    SetPopupMenuShownHandler(nullptr);
    DesktopFixture::TearDown();
  }
  // The control is owned by the host but placed in the form's child area, so r is relative to that
  // area.
  template <class P>
  P* Make(TRect r) {
    auto* p = new P(host.get());
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetParent(form->GetChildHost());
    return p;
  }
  // The text goes in silently and before the focus, so the edit starts from it with no change
  // event. Focusing selects the whole text: the first typed character replaces it unless a key
  // such as End drops the selection.
  TQXEdit* FocusedEdit(const std::string& text) {
    auto* edit = Make<TQXEdit>({10, 10, 200, 31});
    edit->SetTextSilently(text);
    Application->ProcessMessages();
    edit->SetFocus();
    Application->ProcessMessages();
    return edit;
  }
  // Meant for ASCII letters and digits, whose key codes follow from the character; the string is
  // walked byte by byte, so a Cyrillic letter would arrive as two keys.
  void Type(const std::string& s) {
    for (char c : s) {
      // Letter keys carry the code of the capital: 'a' (97) is sent as key 65, while the character
      // itself travels separately and stays lower case.
      const uint16_t vk = (c >= 'a' && c <= 'z') ? static_cast<uint16_t>(c - 'a' + 'A') : static_cast<uint16_t>(c);
      SendKey(vk, {}, std::string(1, c));
    }
    Application->ProcessMessages();
  }
  TQXForm* form = nullptr;
};

TEST_F(EditTest, TypingFiresOnChangePerChangeAndSilentSettingFiresNothing) {
  auto* edit = FocusedEdit("");
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  ASSERT_TRUE(edit->Text()->IsEditing()) << "a focused edit edits";
  Type("ab");
  EXPECT_EQ(edit->Text()->Text(), "ab");
  EXPECT_EQ(changes, 2);
  edit->SetTextSilently("тихо");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(edit->Text()->Text(), "тихо");
  EXPECT_FALSE(edit->Text()->EditChanged());
  ASSERT_TRUE(edit->OnChange) << "the event is back after the silent set";
  // A whole-text set is one change however long the text is, so the count goes from 2 to 3.
  edit->Text()->SetText("громко");
  EXPECT_EQ(changes, 3);
}

TEST_F(EditTest, EnterCommitsAndKeepsEditingEscapeRestores) {
  auto* edit = FocusedEdit("старт");
  int done = 0;
  // Only calls whose flags contain the bit of value 2 are counted; the Enter below must make
  // exactly one.
  edit->OnEditDone = [&](TObject*, uint8_t& flags) { done += (flags & 2) ? 1 : 0; };
  Type("x");
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  EXPECT_EQ(edit->Text()->Text(), "x");
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(edit->Text()->IsEditing()) << "still editing after Enter";
  // Enter leaves the committed text selected, so "yz" replaces "x" and does not give "xyz".
  Type("yz");
  EXPECT_EQ(edit->Text()->Text(), "yz");
  SendKey(VK_ESCAPE);
  Application->ProcessMessages();
  // Enter moved the restore point: Escape returns to the committed "x", not to the first "старт".
  EXPECT_EQ(edit->Text()->Text(), "x") << "the text from before this edit";
  EXPECT_TRUE(edit->Text()->IsEditing());
}

TEST_F(EditTest, WithoutEditOnFocusEnterEndsAndEscapeCancels) {
  auto* edit = Make<TQXEdit>({10, 10, 200, 31});
  // Must be switched off before SetFocus, because the focus is what would start the edit.
  edit->EditOnFocus = false;
  edit->SetTextSilently("было");
  Application->ProcessMessages();
  edit->SetFocus();
  Application->ProcessMessages();
  EXPECT_FALSE(edit->Text()->IsEditing());
  // The key that starts the edit is also its first character and replaces "было".
  Type("n");
  ASSERT_TRUE(edit->Text()->IsEditing());
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  EXPECT_FALSE(edit->Text()->IsEditing());
  EXPECT_EQ(edit->Text()->Text(), "n");
  Type("m");
  SendKey(VK_ESCAPE);
  Application->ProcessMessages();
  EXPECT_FALSE(edit->Text()->IsEditing());
  EXPECT_EQ(edit->Text()->Text(), "n");
}

TEST_F(EditTest, PasteTypesTheClipboardAtTheCaretAndAnEmptyClipboardDoesNothing) {
  auto* edit = FocusedEdit("12");
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  // Drops the selection made by the focus, so a paste inserts at the caret and leaves "12" in
  // place.
  SendKey(VK_END);
  Application->ProcessMessages();
  edit->PasteText();
  Application->ProcessMessages();
  EXPECT_EQ(edit->Text()->Text(), "12");
  EXPECT_EQ(changes, 0);
  Clipboard().SetAsText("abc");
  // Moves the caret between the digits, 1|2, so the paste shows that it goes to the caret and not
  // to the end.
  SendKey(VK_LEFT);
  SendKey('V', {ssCtrl}, "\x16");
  Application->ProcessMessages();
  EXPECT_EQ(edit->Text()->Text(), "1abc2");
  EXPECT_EQ(changes, 3) << "one change per typed character";
  // The caret stands after the first paste, 1abc|2, so the second "abc" lands just before the 2.
  SendKey(VK_INSERT, {ssShift});
  Application->ProcessMessages();
  EXPECT_EQ(edit->Text()->Text(), "1abcabc2");
}

TEST_F(EditTest, CopyTakesTheSelectionOrTheWholeTextAndNotifies) {
  FocusedEdit("всё целиком");
  std::string shown, caption;
  // Stands in for the notification and keeps its text and caption for the checks below.
  NotificationHook() = [&](const std::string& text, const std::string& c) {
    shown = text;
    caption = c;
  };
  SendKey(VK_END);  // no selection any more
  SendKey('C', {ssCtrl}, "\x03");
  Application->ProcessMessages();
  EXPECT_EQ(Clipboard().AsText(), "всё целиком");
  EXPECT_EQ(shown, "всё целиком");
  EXPECT_EQ(caption, "Скопировано в буфер обмена");
  // Two steps back from the end select the last two letters of "целиком". They are letters, not
  // bytes: each takes two bytes in UTF-8.
  SendKey(VK_LEFT, {ssShift});
  SendKey(VK_LEFT, {ssShift});
  SendKey(VK_INSERT, {ssCtrl});
  Application->ProcessMessages();
  EXPECT_EQ(Clipboard().AsText(), "ом");
  // A long text is shortened in the middle for the notification only.
  auto* idle = Make<TQXEdit>({10, 40, 200, 61});
  const std::string long_text = std::string(150, 'a') + std::string(150, 'z');
  idle->SetTextSilently(long_text);
  // This edit never had the focus, so copying must also work while nothing is being edited.
  idle->CopyText();
  EXPECT_EQ(Clipboard().AsText(), long_text);
  // The 300 characters shrink to 100: 48 from the start, three dots at index 48, and 49 from the
  // end.
  EXPECT_EQ(shown.size(), 100u);
  EXPECT_EQ(shown.find("..."), 48u);
  EXPECT_EQ(shown.front(), 'a');
  EXPECT_EQ(shown.back(), 'z');
}

TEST_F(EditTest, ThePopupShowsCopyOnlyWithTextAndPasteOnlyWhenWritable) {
  struct Case {
    const char* text;
    bool read_only;
    bool copy_visible;
    bool paste_visible;
  } cases[] = {{"abc", false, true, true}, {"", false, false, true}, {"abc", true, true, false}};
  for (const Case& c : cases) {
    auto* edit = Make<TQXEdit>({10, 40, 200, 61});
    edit->SetTextSilently(c.text);
    edit->SetOption(poReadOnly, c.read_only);
    int shown = 0;
    // Runs while the menu is open, the moment when the items' visibility is current. Escape then
    // closes the menu so the test can go on.
    SetPopupMenuShownHandler([&](TCustomControl*) {
      ++shown;
      ASSERT_NE(edit->Popup(), nullptr);
      // A hidden item stays in the list, so the count is 2 in each case and only Visible differs.
      EXPECT_EQ(edit->Popup()->Items()->Count(), 2);
      EXPECT_EQ(edit->CopyAction()->Visible(), c.copy_visible) << c.text;
      EXPECT_EQ(edit->PasteAction()->Visible(), c.paste_visible) << c.read_only;
      SendKey(VK_ESCAPE);
    });
    Application->ProcessMessages();
    SendMouse(edit, maClick, {20, 10}, {}, mbRight);
    Application->ProcessMessages();
    EXPECT_EQ(shown, 1);
    // The handler refers to this pass's edit and counter, so it goes before they do.
    SetPopupMenuShownHandler(nullptr);
    delete edit;
  }
}

TEST_F(EditTest, TheDesignersRightClickOpensOnlyTheDesignersMenu) {
  // A listener of the click opens its own menu for the right button, as the designer's session
  // does for an edit it placed; the edit's popup follows only outside the designer's selection.
  struct TDesigner : TObject {
    TQXPopupMenu* menu = nullptr;
    void OnClick(TObject*, intptr_t param) {
      // The signal passes the click as a plain integer that holds the address of a TClickInfo.
      const auto* info = reinterpret_cast<const TClickInfo*>(param);
      if (info->Button == mbRight) menu->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
    }
  };
  struct Case {
    const char* name;
    bool design_mode;
    bool design_select;
    bool edit_popup;
  };
  // The four combinations of the two flags: the edit's own menu is held back only when both are
  // set.
  for (const Case& c : {Case{"run mode", false, false, true}, Case{"run mode, selectable", false, true, true},
                        Case{"design mode, not selectable", true, false, true},
                        Case{"selected by the designer", true, true, false}}) {
    SCOPED_TRACE(c.name);
    auto* edit = Make<TQXEdit>({10, 40, 200, 61});
    edit->SetTextSilently("abc");
    edit->SetOption(poDesignSelect, c.design_select);
    TDesigner designer;
    designer.menu = new TQXPopupMenu(host.get());
    TQXMenuItem::CreateItem(designer.menu, nullptr, "Свойства", nullptr);
    edit->ClickSignal()->Connect(SignalMethod<&TDesigner::OnClick>(&designer));
    std::vector<std::string> shown;
    SetPopupMenuShownHandler([&](TCustomControl*) {
      // Records which menu is open at each call, so the list also checks the order, designer
      // first. A "?" matches no expected list and fails the test.
      shown.push_back(designer.menu->IsOpen() ? "designer" : edit->Popup() != nullptr && edit->Popup()->IsOpen() ? "edit" : "?");
      SendKey(VK_ESCAPE);
    });
    Application->ProcessMessages();
    // Design mode is global, so it is on only for the click and off again before the checks.
    SetDesignMode(c.design_mode);
    SendMouse(edit, maClick, {20, 10}, {}, mbRight);
    Application->ProcessMessages();
    SetDesignMode(false);
    const std::vector<std::string> expected =
        c.edit_popup ? std::vector<std::string>{"designer", "edit"} : std::vector<std::string>{"designer"};
    EXPECT_EQ(shown, expected);
    SetPopupMenuShownHandler(nullptr);
    // The edit goes while the designer connected to its click is still alive, and both go before
    // the next pass builds new ones.
    delete edit;
    delete designer.menu;
  }
}

TEST_F(EditTest, TheContextMenuKeyOpensThePopupAtTheCentre) {
  auto* edit = FocusedEdit("abc");
  int shown = 0;
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    ++shown;
    const TRect r = edit->GetScreenRect();
    // The key has no pointer position, so the menu takes the middle of the edit: for one 190 wide,
    // 95 from its left side.
    EXPECT_EQ(window->Left(), (r.Left + r.Right) / 2);
    SendKey(VK_ESCAPE);
  });
  SendKey(VK_APPS);
  Application->ProcessMessages();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(edit->Text()->IsEditing()) << "the popup leaves the edit as it was";
}

TEST_F(EditTest, APasswordEditMasksRefusesCopyNeverNotifiesAndIsNotSaved) {
  auto* edit = FocusedEdit("");
  edit->SetPassword(true);
  bool notified = false;
  NotificationHook() = [&](const std::string&, const std::string&) { notified = true; };
  Type("secret");
  EXPECT_EQ(edit->Text()->Text(), "secret");
  // A known text in the clipboard shows a refused copy: if either the shortcut or the direct call
  // went through, it would be replaced.
  Clipboard().SetAsText("before");
  // Selects everything first, so the refusal is tested with a selection and not just with an idle
  // caret.
  SendKey('A', {ssCtrl}, "\x01");
  SendKey('C', {ssCtrl}, "\x03");
  Application->ProcessMessages();
  edit->CopyText();
  EXPECT_EQ(Clipboard().AsText(), "before");
  EXPECT_FALSE(notified);
  edit->UpdateActions();
  EXPECT_FALSE(edit->CopyAction()->Visible());
  // The drawn text is the mask: two passwords of one length look alike, the plain word does not.
  auto make = [&](int top, const char* text, bool password) {
    auto* e = Make<TQXEdit>({10, top, 200, top + 21});
    e->SetPassword(password);
    e->SetTextSilently(text);
    return e;
  };
  // Same width, same length and no focus, so only the drawn text can make the pictures differ.
  TQXEdit* shown[] = {make(40, "secret", true), make(70, "qwerty", true), make(100, "secret", false)};
  Application->ProcessMessages();
  TBitmap pictures[3];
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(GrabWindowPixels(shown[i], pictures[i]));
  EXPECT_TRUE(SamePixels(pictures[0], pictures[1]));
  EXPECT_FALSE(SamePixels(pictures[0], pictures[2]));
  // Saving leaves the text out.
  {
    TObjMaker record = TObjMaker::CreateNew();
    edit->SaveToRecord(record);
    EXPECT_EQ(TComponentSaver(record).ReadValue("Text"), nullptr);
    EXPECT_EQ(edit->PersistedParts, 3);
  }
  // The same edit is saved again, so the password flag alone decides whether "Text" is in the
  // record.
  edit->SetPassword(false);
  TObjMaker record = TObjMaker::CreateNew();
  edit->SaveToRecord(record);
  EXPECT_NE(TComponentSaver(record).ReadValue("Text"), nullptr) << "a plain edit saves its typed text";
}

// --- the caption editor ---

class CaptionEditorTest : public EditTest {
protected:
  TQXLabel* CaptionPanel(TRect r, const std::string& caption) {
    auto* label = Make<TQXLabel>(r);
    label->Text()->SetText(caption);
    // The panel must be able to take the focus, since a closing editor hands it back.
    label->SetOption(poFocusable, true);
    label->EditMode = 2;
    Application->ProcessMessages();
    return label;
  }
};

TEST_F(CaptionEditorTest, EscapeKeepsTheCaptionAndEnterWritesItBack) {
  auto* label = CaptionPanel({10, 10, 150, 40}, "Имя");
  ASSERT_TRUE(label->StartTextEdit(2));
  TQXCaptionEditor* editor = CaptionEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->EditedObject(), label);
  EXPECT_EQ(editor->Text()->Text(), "Имя");
  EXPECT_TRUE(label->IsEditing());
  const TRect inner = label->GetInnerRect();
  // The editor is placed on the screen, so the label's inner corner is converted before the two
  // are compared.
  EXPECT_EQ(editor->BoundsRect().Left, label->ClientToScreen({inner.Left, inner.Top}).X) << "screen coordinates";
  Type("q");
  EXPECT_EQ(editor->Text()->Text(), "q");
  SendKey(VK_ESCAPE);
  Application->ProcessMessages();
  EXPECT_EQ(CaptionEditor(), nullptr);
  EXPECT_EQ(label->Text()->Text(), "Имя");
  EXPECT_FALSE(label->IsEditing());
  EXPECT_TRUE(label->Focused()) << "the focus goes back to the panel";

  // Clears the flags left from setting the caption, so the text bit checked at the end can come
  // only from the accepted edit.
  label->Text()->SetModifyFlags(0);
  ASSERT_TRUE(label->StartTextEdit(2));
  Type("new");
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  EXPECT_EQ(CaptionEditor(), nullptr);
  EXPECT_EQ(label->Text()->Text(), "new");
  EXPECT_TRUE(label->Text()->ModifyFlags() & kTextModifyText);
}

TEST_F(CaptionEditorTest, ASecondEditorAcceptsTheFirst) {
  auto* first = CaptionPanel({10, 10, 150, 40}, "один");
  auto* second = CaptionPanel({10, 50, 150, 80}, "два");
  ASSERT_TRUE(first->StartTextEdit(2));
  Type("x");
  // No Enter is sent to the first editor: opening the second one is what writes "x" to the first
  // panel.
  ASSERT_TRUE(second->StartTextEdit(2));
  Application->ProcessMessages();
  EXPECT_EQ(first->Text()->Text(), "x");
  ASSERT_NE(CaptionEditor(), nullptr);
  EXPECT_EQ(CaptionEditor()->EditedObject(), second);
}

TEST_F(CaptionEditorTest, TheEditorWidensWithItsTextAndNeverNarrows) {
  auto* label = CaptionPanel({10, 10, 60, 40}, "ab");
  ASSERT_TRUE(label->StartTextEdit(2));
  TQXCaptionEditor* editor = CaptionEditor();
  const int32_t start_width = editor->Width();
  Type("wwwwwwwwwwwwwwwwwwww");
  const int32_t wide = editor->Width();
  EXPECT_GT(wide, start_width);
  EXPECT_GE(wide, editor->GetMinSize().cx);
  // Three of the twenty letters go, which makes the text shorter while the width must stay.
  SendKey(VK_BACK);
  SendKey(VK_BACK);
  SendKey(VK_BACK);
  Application->ProcessMessages();
  EXPECT_EQ(editor->Width(), wide);
  // The editor is a window of its own over the form.
  SaveWindowScreenshot(editor, TestOutputDir() + "/caption_editor.png");
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  // Twenty typed less three deleted is 17, and the old "ab" is gone because the editor opens with
  // its text selected.
  EXPECT_EQ(label->Text()->Text(), std::string(17, 'w'));
}

TEST_F(CaptionEditorTest, LosingTheFocusAcceptsAndTellsTheCloseHandler) {
  auto* label = CaptionPanel({10, 10, 150, 40}, "было");
  auto* other = Make<TQXButton>({10, 100, 90, 124});
  Application->ProcessMessages();
  ASSERT_TRUE(label->StartTextEdit(2));
  bool by_focus = false;
  // The handler belongs to this one editor, so it can be set only after StartTextEdit. The reason
  // for closing is read inside it, because no editor is left to ask afterwards.
  CaptionEditor()->OnClose = [&](TObject* sender) {
    by_focus = static_cast<TQXCaptionEditor*>(sender)->ClosedByFocusLoss();
  };
  Type("stalo");
  other->SetFocus();
  Application->ProcessMessages();
  EXPECT_TRUE(by_focus);
  EXPECT_EQ(CaptionEditor(), nullptr);
  EXPECT_EQ(label->Text()->Text(), "stalo");
  EXPECT_TRUE(other->Focused()) << "the focus stays where it went";
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

TEST_F(CaptionEditorTest, FreeingTheEditedPanelFreesItsOpenEditor) {
  auto* label = CaptionPanel({10, 10, 150, 40}, "метка");
  ASSERT_TRUE(label->StartTextEdit(2));
  ASSERT_NE(CaptionEditor(), nullptr);
  Type("x");
  // The panel goes with a typed but unaccepted "x", so the editor has to close without its target.
  // The pump after it delivers whatever messages are still waiting.
  delete label;
  Application->ProcessMessages();
  EXPECT_EQ(CaptionEditor(), nullptr);
}

TEST_F(CaptionEditorTest, CtrlEnterInASingleLineCaptionAcceptsAndGoesOnToThePanel) {
  auto* label = CaptionPanel({10, 10, 150, 40}, "a");
  ASSERT_TRUE(label->StartTextEdit(2));
  TQXCaptionEditor* editor = CaptionEditor();
  // The style is a local copy, so the change takes effect only when it is set back.
  TTextStyle style = editor->Text()->TextStyle();
  style.Exclude(tsMultiline);
  editor->Text()->SetTextStyle(style);
  int keys = 0;
  // Counts Return presses that reach the panel itself; the comparison adds 1 or 0.
  label->MessageHook = [&](TObject*, TMessage& m) { keys += m.Msg == WM_KEYDOWN && m.WParam == VK_RETURN; };
  Type("b");
  // Without multiline text Ctrl+Enter has no line to break, so it accepts "b", closes the editor
  // and reaches the panel once.
  SendKey(VK_RETURN, {ssCtrl});
  Application->ProcessMessages();
  EXPECT_EQ(label->Text()->Text(), "b");
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(CaptionEditor(), nullptr);
}

}  // namespace
}  // namespace qx
