// Internal forms: placement, activation, the modal loop with its results and disabled siblings,
// closing, maximizing and persistence.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <stdexcept>

#include "controls/core/internal_form.h"
#include "controls/tests/form_fixture.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"

namespace qx {
namespace {

class FormTest : public DesktopFixture {};

// A form that records the modal results it was asked for and can refuse one.
class TRecordingForm : public TQXForm {
public:
  using TQXForm::TQXForm;
  std::vector<int32_t> asked;
  // No test asks for the result -1, so nothing is refused until a test sets this.
  int32_t refuse = -1;
  bool fail_before_show = false;
  void ModalResultChanging(int32_t& value) override {
    // The value is recorded before the refusal, so a refused result still appears in the list.
    asked.push_back(value);
    if (value == refuse) throw std::runtime_error("refused");
  }
  // Lets a test break ShowModal partway, before the form is on the screen.
  void BeforeShow() override {
    if (fail_before_show) throw std::runtime_error("not ready");
  }
};

TEST_F(FormTest, PlacementAtTheCursorAndAtItsOwnPositionFitsIntoTheParent) {
  // Rule 3 opens at the cursor, rule 4 at the form's own position. Each axis is handled by itself
  // in the 800 x 600 parent: at (700, 500) a 300 x 200 form would reach 1000 and 700, so it opens
  // at 700 - 300 = 400 and 500 - 200 = 300. At (250, 580) only the height does not fit, so only
  // the top moves, to 380.
  struct TCase {
    uint8_t rule;
    TRect bounds;
    TPoint cursor;  // in the desktop's client
    TPoint expected;
  } cases[] = {
      // Past the right and bottom edges: opens left of and above the cursor.
      {3, {0, 0, 300, 200}, {700, 500}, {400, 300}},
      {3, {0, 0, 300, 200}, {100, 50}, {100, 50}},
      // Left of the point would leave the parent: the left edge bounds it.
      {3, {0, 0, 300, 200}, {250, 580}, {250, 380}},
      {3, {0, 0, 300, 200}, {200, 10}, {200, 10}},
      // Its own position past the right edge: it opens to the left of that point.
      {4, {600, 450, 900, 650}, {0, 0}, {300, 250}},
      // Wider than the parent: the right edges meet.
      {4, {10, 10, 910, 110}, {0, 0}, {-100, 10}},
      {4, {-50, -20, 250, 180}, {0, 0}, {0, 0}},
  };
  for (const TCase& c : cases) {
    // The cursor has to stand in its place before the form is shown, as the position is worked out
    // on showing. SetCursorPos takes screen coordinates, hence the conversion.
    SetCursorPos(desktop->ClientToScreen(c.cursor));
    auto* form = MakeForm<TQXForm>(c.bounds, false);
    form->SetPosition(c.rule);
    form->TQXCustomPanel::SetVisible(true);
    EXPECT_EQ(TPoint(form->Left(), form->Top()), c.expected) << int(c.rule) << " at " << c.cursor.X << " size " << form->Width() << "x" << form->Height();
    delete form;
  }
}

TEST_F(FormTest, PlacementAtTheCentresAndAtTheTarget) {
  auto* anchor = new TQXButton(host.get());
  anchor->SetBounds(700, 520, 40, 20);
  anchor->SetParent(desktop);
  Application->ProcessMessages();
  // The anchor's point is asked for after the messages have run, and brought into the desktop's
  // client coordinates, in which the form's Left and Top are given.
  const TPoint at = desktop->ScreenToClient(GetTargetScreenPoint(anchor));
  // Rule 1 centres on the screen and rule 2 in the parent: (800 - 300) / 2 = 250 and (600 - 200) /
  // 2 = 200. The screen case is computed from the system metrics, because the desktop need not
  // stand at the screen's origin.
  struct TCase {
    uint8_t rule;
    TPoint expected;
  } cases[] = {
      {1, desktop->ScreenToClient({(GetSystemMetrics(SM_CXFULLSCREEN) - 300) / 2, (GetSystemMetrics(SM_CYFULLSCREEN) - 200) / 2})},
      {2, {250, 200}},
      // The target's anchor is near the bottom right: the form opens left of and above it.
      {5, {at.X - 300, at.Y - 200}},
  };
  for (const TCase& c : cases) {
    auto* form = MakeForm<TQXForm>({0, 0, 300, 200}, false);
    // SetTarget switches the rule to 5 by itself, which the check of Position below confirms.
    if (c.rule == 5)
      form->SetTarget(anchor);
    else
      form->SetPosition(c.rule);
    EXPECT_EQ(form->Position(), c.rule);
    form->TQXCustomPanel::SetVisible(true);
    EXPECT_EQ(TPoint(form->Left(), form->Top()), c.expected) << int(c.rule);
    delete form;
  }
}

TEST_F(FormTest, DraggingTheHeaderMovesTheFormAndTheMaximizeButtonToggles) {
  auto* form = MakeForm<TQXForm>({100, 100, 400, 300});
  form->Header()->MaximizeButton()->SetVisible(true);
  Application->ProcessMessages();
  TQXFormHeader* header = form->Header();
  SendMouse(header, maDown, {60, 8});
  SendMouse(header, maMove, {61, 9});  // inside the drag rectangle: nothing yet
  EXPECT_EQ(form->Left(), 100);
  // Measured from the press at (60, 8), the pointer has moved 30 pixels each way, so the form goes
  // from 100 to 130 on both axes. The one-pixel move before it does not count as a drag.
  SendMouse(header, maMove, {90, 38});
  // The release goes to the form and not to the header, converted to the form's client
  // coordinates; it must end the sizing state.
  SendMouse(form, maUp, form->ScreenToClient(header->ClientToScreen({90, 38})));
  EXPECT_EQ(TPoint(form->Left(), form->Top()), TPoint(130, 130));
  EXPECT_FALSE(form->IsSizing());
  SendMouse(header->MaximizeButton(), maClick, {3, 3});
  EXPECT_TRUE(form->Maximized());
  EXPECT_EQ(form->BoundsRect(), (TRect{0, 0, 800, 600}));
  SendMouse(form->Header()->MaximizeButton(), maClick, {3, 3});
  EXPECT_FALSE(form->Maximized());
  // Restoring brings back the bounds from just before maximizing, that is, the dragged position
  // and not the one the form was made with.
  EXPECT_EQ(form->BoundsRect(), (TRect{130, 130, 430, 330}));
}

TEST_F(FormTest, ActiveHeaderTextsTurnHotAndTakeClicksAndTheCaptionEditsInPlace) {
  auto* form = MakeForm<TQXForm>({100, 100, 400, 300});
  TQXFormHeader* header = form->Header();
  TQXHeaderTextContainer* link = header->AddText();
  link->SetText("ссылка");
  link->SetTextStyle({tsActive});
  Application->ProcessMessages();
  const TRect r = header->GetTextRect(link);
  // Text rectangles exist only once the header has been laid out, which is why messages are
  // processed first. With an empty rectangle the points below would miss the text.
  ASSERT_GT(r.Bottom, r.Top);
  TQXTextContainer* clicked = nullptr;
  header->OnTextClick = [&](TQXTextContainer* text) { clicked = text; };
  const TPoint inside{r.Left + 3, (r.Top + r.Bottom) / 2};
  SendMouse(header, maMove, inside);
  EXPECT_EQ(header->HotText(), link);
  EXPECT_EQ(link->OwnFont()->Color(), clYellow);
  EXPECT_EQ(header->Cursor()->Kind(), 2);
  // The caption is no active text: it never turns hot.
  const TRect caption = header->GetTextRect(header->GetText(0));
  SendMouse(header, maMove, {caption.Left + 3, (caption.Top + caption.Bottom) / 2});
  EXPECT_EQ(header->HotText(), nullptr);
  // Leaving the text must undo the hot colour as well as clear HotText.
  EXPECT_EQ(link->OwnFont()->Color(), static_cast<TColor>(16768200));
  SendMouse(header, maClick, inside);
  EXPECT_EQ(clicked, link);

  header->StartCaptionEdit();
  ASSERT_TRUE(header->GetText(0)->IsEditing());
  for (char c : std::string("ab")) {
    // Virtual-key codes of letters equal their capitals in ASCII, so the code is upper case while
    // the text argument carries the character typed.
    SendKey(static_cast<uint16_t>(std::toupper(c)), {}, std::string(1, c));
    Application->ProcessMessages();
  }
  SendKey(VK_RETURN);
  EXPECT_FALSE(header->GetText(0)->IsEditing());
  // The typed text replaces the old caption and is not added to it, and Return takes it over. The
  // header takes focus only for the edit, so it must not be focusable afterwards.
  EXPECT_EQ(form->GetCaptionContainer()->Text(), "ab");
  EXPECT_FALSE(header->GetOption(poFocusable));
}

TEST_F(FormTest, ShowingActivatesAndHidingHandsTheFocusToTheFormBehind) {
  auto* a = MakeForm<TQXForm>({10, 10, 310, 210});
  auto* b = MakeForm<TQXForm>({50, 50, 350, 250});
  Application->ProcessMessages();
  EXPECT_TRUE(b->Active());
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(FormManager().ActiveForm(), b);
  // Activation also shows in the header's skin state, so both headers have to change together with
  // the active form.
  EXPECT_TRUE(b->Header()->SkinState() & kSkinFocused);
  EXPECT_FALSE(a->Header()->SkinState() & kSkinFocused);
  b->TQXCustomPanel::SetVisible(false);
  EXPECT_TRUE(a->Active());
  EXPECT_EQ(FormManager().ActiveForm(), a);
}

TEST_F(FormTest, ModalLoopResults) {
  auto* sibling = MakeForm<TQXForm>({0, 0, 200, 150});
  // A control inside the sibling, to tell the disabled count, which reaches the children, from the
  // disabled look, which stays on the form.
  auto* inner = new TQXButton(host.get());
  inner->SetParent(sibling->GetChildHost());
  auto* form = MakeForm<TRecordingForm>({100, 100, 400, 300}, false);
  auto* ok = new TQXButton(host.get());
  ok->SetBounds(10, 10, 80, 24);
  ok->SetModalResult(1);
  ok->SetParent(form->GetChildHost());

  // The actions run inside the modal loop on one form that is shown again for each case, so every
  // case must leave it hidden, not modal and ready for the next ShowModal.
  struct TCase {
    const char* name;
    std::function<void()> inside;
    int32_t expected;
  } cases[] = {
      {"a button with modal result 1", [&] { SendMouse(ok, maClick, {5, 5}); }, 1},
      {"Escape on the form", [&] { form->FocusControl(form); SendKey(VK_ESCAPE); }, 2},
      {"Escape on a button of a form that previews keys",
       [&] {
         // With key preview the form sees Escape although the button has the focus. The flag is
         // cleared again because later cases use the same form.
         form->Behaviour = kFormKeyPreview;
         ok->SetFocus();
         ASSERT_TRUE(ok->Focused());
         SendKey(VK_ESCAPE);
         form->Behaviour = 0;
       },
       2},
      {"the close button", [&] { SendMouse(form->Header()->CloseButton(), maClick, {3, 3}); }, 2},
      {"Apply never stays",
       [&] {
         // Apply is taken back to 0 at once and the loop goes on, so a second result is needed to
         // end it.
         form->SetModalResult(kModalApply);
         EXPECT_EQ(form->ModalResult(), 0);
         EXPECT_TRUE(form->Modal());
         later->Run([&] { form->SetModalResult(6); });
       },
       6},
      {"a nested call answers 0",
       [&] {
         // Calling ShowModal on a form that is already modal returns 0 without starting another
         // loop; the outer call still ends with its own result, 7.
         EXPECT_EQ(form->ShowModal(), 0);
         form->SetModalResult(7);
       },
       7},
  };
  for (TCase& c : cases) {
    bool checked = false;
    // ShowModal does not return before a result is set, so the checks are queued beforehand and
    // run from within its loop.
    later->Run([&] {
      EXPECT_TRUE(form->Modal()) << c.name;
      // Both are counted as disabled, but only the sibling form is drawn so; its button keeps its
      // normal look.
      EXPECT_EQ(sibling->DisabledCount(), 1) << c.name;
      EXPECT_EQ(inner->DisabledCount(), 1) << c.name;
      EXPECT_TRUE(sibling->SkinState() & kSkinDisabled) << c.name;
      EXPECT_FALSE(inner->SkinState() & kSkinDisabled) << c.name;
      checked = true;
      c.inside();
      // A loop that did not end would wait for ever: this ends it with a result no case expects.
      later->Run([&] { later->Run([&] { if (form->Modal()) form->SetModalResult(99); }); });
    });
    EXPECT_EQ(form->ShowModal(), c.expected) << c.name;
    // Without this flag a queued action that never ran would leave the checks inside it unnoticed.
    EXPECT_TRUE(checked) << c.name;
    EXPECT_FALSE(form->Visible()) << c.name;
    EXPECT_FALSE(form->Modal()) << c.name;
    EXPECT_EQ(sibling->DisabledCount(), 0) << c.name;
    EXPECT_EQ(inner->DisabledCount(), 0) << c.name;
    EXPECT_FALSE(sibling->SkinState() & kSkinDisabled) << c.name;
    EXPECT_EQ(Application->ModalLevel(), 0) << c.name;
  }
}

TEST_F(FormTest, ARefusedCloseKeepsTheLoopRunning) {
  auto* form = MakeForm<TQXForm>({100, 100, 400, 300}, false);
  int asked = 0;
  form->OnCloseQuery = [&](TObject*, bool& allow) {
    ++asked;
    // The first query counts as 1 and is refused; the second counts as 2 and is allowed.
    allow = asked > 1;
  };
  later->Run([&] {
    form->Close();
    // A refused Close sets no result, so there is nothing to end the loop. The second attempt is
    // queued to run in a later pass of that same loop, and a Close that goes through answers 2.
    EXPECT_EQ(form->ModalResult(), 0);
    EXPECT_TRUE(form->Modal());
    later->Run([&] { form->Close(); });
  });
  EXPECT_EQ(form->ShowModal(), 2);
  EXPECT_EQ(asked, 2);
}

TEST_F(FormTest, AVetoedModalResultLeavesTheOldOne) {
  auto* form = MakeForm<TRecordingForm>({100, 100, 400, 300}, false);
  form->refuse = 6;
  form->SetModalResult(1);
  // The hook is called before the new value is stored, so an exception from it reaches the caller
  // and the old result, 1, stays. The form need not be shown for this.
  EXPECT_THROW(form->SetModalResult(6), std::runtime_error);
  EXPECT_EQ(form->ModalResult(), 1);
  EXPECT_EQ(form->asked, (std::vector<int32_t>{1, 6}));
}

TEST_F(FormTest, TheLoopRestoresTheSiblingsWhenItEndsByAnError) {
  auto* sibling = MakeForm<TQXForm>({0, 0, 200, 150});
  auto* form = MakeForm<TRecordingForm>({100, 100, 400, 300}, false);
  form->fail_before_show = true;
  // The error must pass through to the caller, and whatever ShowModal had set up by then, such as
  // disabled siblings and the modal level, has to be undone on the way out.
  EXPECT_THROW(form->ShowModal(), std::runtime_error);
  EXPECT_EQ(sibling->DisabledCount(), 0);
  EXPECT_FALSE(form->Modal());
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(FormTest, ASiblingReleasedDuringTheLoopLeavesTheList) {
  auto* stays = MakeForm<TQXForm>({0, 0, 200, 150});
  auto* goes = MakeForm<TQXForm>({210, 0, 410, 150});
  auto* form = MakeForm<TQXForm>({100, 100, 400, 300}, false);
  later->Run([&] {
    // The modal form itself is not in its list of siblings, so there are just the two others.
    EXPECT_EQ(form->ModalSiblings().size(), 2u);
    // Release takes the form off the list and lifts its disabling at once, but destroys it only
    // when messages are processed. Its count can therefore still be read here, and not from the
    // next queued action on.
    goes->Release();
    EXPECT_EQ(form->ModalSiblings().size(), 1u);
    EXPECT_EQ(goes->DisabledCount(), 0);
    // Ending the loop one step later lets it run on after the sibling has gone, so a stale entry
    // in the list would be touched.
    later->Run([&] { form->SetModalResult(1); });
  });
  EXPECT_EQ(form->ShowModal(), 1);
  EXPECT_EQ(stays->DisabledCount(), 0);
}

TEST_F(FormTest, WhileModalASiblingTakesNoClicksButItsHeaderStillGetsThePress) {
  auto* sibling = MakeForm<TQXForm>({0, 0, 300, 200});
  auto* button = new TQXButton(host.get());
  button->SetBounds(10, 10, 60, 24);
  button->SetParent(sibling->GetChildHost());
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  int header_presses = 0;
  // Counts presses at the header itself: a disabled sibling still passes these on, while its
  // client controls get nothing.
  sibling->Header()->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++header_presses; };
  auto* form = MakeForm<TQXForm>({350, 100, 650, 300}, false);
  later->Run([&] {
    SendMouse(button, maClick, {5, 5});
    SendMouse(sibling->Header(), maDown, {40, 5});
    SendMouse(sibling->Header(), maUp, {40, 5});
    form->SetModalResult(1);
  });
  form->ShowModal();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(header_presses, 1);
  // The same click works once the loop has ended, so the zero above was due to the modal state
  // alone.
  SendMouse(button, maClick, {5, 5});
  EXPECT_EQ(clicks, 1);
}

TEST_F(FormTest, EscapeReleasesANonModalFormThatAsksForIt) {
  auto* form = MakeForm<TQXForm>({100, 100, 400, 300});
  form->Behaviour |= kFormEscapeCloses;
  form->SetFocus();
  SendKey(VK_ESCAPE);
  // Escape only marks the form as released. The deletion happens while messages are processed,
  // after which the pointer must not be used.
  EXPECT_TRUE(form->GetState(psReleased));
  Application->ProcessMessages();
  EXPECT_EQ(desktop->ControlCount(), 0);
}

TEST_F(FormTest, FocusOnAHiddenFormRaises) {
  auto* form = MakeForm<TQXForm>({100, 100, 400, 300}, false);
  // Caught by hand and not with EXPECT_THROW, because the text of the message is checked too.
  try {
    form->SetFocus();
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Невидимое или заблокированное окно не может принять фокус");
  }
}

TEST_F(FormTest, ActivationFocusesTheFirstTabStopAndKeysMoveAmongThePanels) {
  // Made hidden so that the buttons are in place before showing activates the form and looks for
  // its first tab stop.
  auto* form = MakeForm<TQXForm>({100, 100, 400, 300}, false);
  TQXButton* buttons[3];
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new TQXButton(host.get());
    buttons[i]->SetBounds(10 + 70 * i, 10, 60, 24);
    buttons[i]->SetParent(form->GetChildHost());
  }
  form->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  EXPECT_EQ(form->FocusedControl(), buttons[0]);
  EXPECT_TRUE(buttons[0]->Focused());
  // Tab and the right arrow both go to the next button and Shift+Tab goes back, so the focus runs
  // 0, 1, 2, 1.
  SendKey(VK_TAB);
  EXPECT_TRUE(buttons[1]->Focused());
  SendKey(VK_RIGHT);
  EXPECT_TRUE(buttons[2]->Focused());
  SendKey(VK_TAB, {ssShift});
  EXPECT_TRUE(buttons[1]->Focused());
  EXPECT_EQ(form->FocusedControl(), buttons[1]);
  // The focused control goes away: the next one takes its place.
  delete buttons[1];
  // The focus moves on to the next button in order, not back to the first.
  EXPECT_EQ(form->FocusedControl(), buttons[2]);
}

// A form that takes no focus itself (as a desktop) holds a focused button: after a modal form over
// it is answered, and after another form took the activation, a click on the button activates the
// form and focuses the button.
TEST_F(FormTest, AFormThatTakesNoFocusItselfIsActivatedByAClickOnItsControl) {
  auto* behind = MakeForm<TQXForm>({0, 0, 300, 200}, false);
  // The form cannot take the focus itself, so its activation has to come through the button.
  behind->SetOption(poFocusable, false);
  auto* button = new TQXButton(host.get());
  button->SetBounds(10, 10, 80, 24);
  button->SetParent(behind->GetChildHost());
  behind->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  button->SetFocus();
  ASSERT_TRUE(behind->Active());
  ASSERT_TRUE(button->Focused());
  auto* modal = MakeForm<TQXForm>({100, 100, 300, 200}, false);
  auto* other = MakeForm<TQXForm>({400, 0, 600, 200}, false);
  // The cases build on each other: the second starts with the form active again, as the first one
  // left it.
  struct TCase {
    const char* name;
    std::function<void()> away;
  } cases[] = {
      {"a modal form over it answered",
       [&] {
         later->Run([&] { modal->SetModalResult(1); });
         EXPECT_EQ(modal->ShowModal(), 1);
         SendMouse(button, maClick, {5, 5});
       }},
      {"another form active, then a click on the button",
       [&] {
         other->TQXCustomPanel::SetVisible(true);
         Application->ProcessMessages();
         // Makes sure the activation was really lost, or the click would prove nothing.
         EXPECT_FALSE(behind->Active());
         SendMouse(button, maClick, {5, 5});
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.away();
    Application->ProcessMessages();
    EXPECT_TRUE(behind->Active());
    EXPECT_TRUE(button->Focused());
  }
}

TEST_F(FormTest, AMaximizedFormSavesItsNormalSizeAndComesBackMaximized) {
  auto* form = MakeForm<TQXForm>({30, 40, 330, 240});
  form->Maximize();
  EXPECT_EQ(form->BoundsRect(), (TRect{0, 0, 800, 600}));
  // A maximized form has no frame; Restore brings back its width of 2.
  EXPECT_EQ(form->FrameWidth(), 0);
  TObjMaker record = TObjMaker::CreateNew();
  form->SaveToRecord(record);
  TComponentSaver saver(record);
  TRect saved;
  CellToRect(saver.ReadValue("BoundsRect"), saved);
  // The record gets the normal size moved to the origin, {30, 40, 330, 240} becoming {0, 0, 300,
  // 200}, and not the 800 x 600 of the maximized state. The position is not kept.
  EXPECT_EQ(saved, (TRect{0, 0, 300, 200}));
  EXPECT_TRUE(CellToBool(saver.ReadValue("Maximized")));
  form->Restore();
  EXPECT_EQ(form->BoundsRect(), (TRect{30, 40, 330, 240}));
  EXPECT_EQ(form->FrameWidth(), 2);

  auto* again = MakeForm<TQXForm>({5, 5, 105, 105});
  again->LoadFromRecord(record);
  EXPECT_TRUE(again->Maximized());
  EXPECT_EQ(again->BoundsRect(), (TRect{0, 0, 800, 600}));
  // Restoring gives the 300 x 200 from the record, although this form was made 100 x 100, so
  // loading must replace the remembered normal size as well.
  again->Restore();
  EXPECT_EQ(again->Width(), 300);
  EXPECT_EQ(again->Height(), 200);
}

TEST_F(FormTest, ALoadedFormIsCutToTheWorkArea) {
  auto* form = MakeForm<TQXForm>({0, 0, 300, 200});
  TObjMaker record = TObjMaker::CreateNew();
  TComponentSaver(record).WriteValue("BoundsRect", RectCell({0, 0, 1500, 900}));
  form->LoadFromRecord(record);
  // The limit is larger than the 800 x 600 parent, so a loaded form is measured against the work
  // area and not the desktop panel it stands on.
  EXPECT_EQ(form->Width(), 1024);
  EXPECT_EQ(form->Height(), 740);
}

TEST_F(FormTest, TheHeaderShowsCaptionAndCloseButtonAndKeepsTheClientSize) {
  auto* form = MakeForm<TQXForm>({0, 0, 300, 200});
  Application->ProcessMessages();
  TQXFormHeader* header = form->Header();
  EXPECT_EQ(form->GetCaptionContainer()->Text(), "Form");
  EXPECT_TRUE(header->CloseButton()->Visible());
  EXPECT_FALSE(header->MaximizeButton()->Visible());
  // The area inside the frame. The header takes its minimum height at the top of it, and the
  // client panel fills the rest down to the bottom, without a gap.
  const TRect in = form->GetSkin()->GetInnerRect(form->GetClientRect(), form->Frame(), form->Sides(), form->FrameWidth());
  EXPECT_EQ(form->Height(), 200);
  EXPECT_EQ(header->BoundsRect(), (TRect{in.Left, in.Top, in.Right, in.Top + header->GetMinSize().cy}));
  EXPECT_GE(header->Height(), 21);
  EXPECT_EQ(form->ClientPanel()->BoundsRect(), (TRect{in.Left, header->Top() + header->Height(), in.Right, in.Bottom}));
  // The close button stands at the right end of the header.
  EXPECT_EQ(header->CloseButton()->Left() + 17, header->Width() - 2);
  // Heights taken before the second line is added. The form must grow by exactly what the header
  // gains, so that the client panel loses nothing: a header 15 pixels taller would make the form
  // 215 high.
  const int32_t client_height = form->ClientPanel()->Height(), header_height = header->Height();
  header->AddText()->SetText("second line");
  Application->ProcessMessages();
  EXPECT_GT(header->Height(), header_height);
  EXPECT_EQ(form->Height(), 200 + header->Height() - header_height);
  EXPECT_EQ(form->ClientPanel()->Height(), client_height);
}

}  // namespace
}  // namespace qx
