// The dialog framework: the custom dialog's button row and actions, the Apply protocol in modal and
// non-modal dialogs, the state a stored form keeps in the configuration store, the property and
// list dialogs, property pages and the dialog that hosts one.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/cells/errors.h"

namespace qx {
namespace {

// Runs dialogs and property pages through their actions and checks modal results, counters,
// layouts and the values they store. The counting classes replace the apply and load steps with
// counters, so a test can tell which step ran and how often. ShowModal blocks, so modal cases
// queue their steps with later->Run beforehand, and a step that leaves the result at 0 must set
// one or the loop goes on. The storage tests delete a dialog to have its state written, then show
// another under the same store name and compare. A dialog's constructor leaves its client layout
// current in the shared layout builder, so controls created right after it land in that dialog.
class TCountingDialog : public TQXCustomDialog {
  QX_CLASS(TCountingDialog, TQXCustomDialog)

public:
  explicit TCountingDialog(TComponent* owner) : TQXCustomDialog(owner) {}
  // A non-modal dialog frees itself, so the test learns of it through this flag. The flag must
  // outlive the dialog.
  ~TCountingDialog() override {
    if (destroyed != nullptr) *destroyed = true;
  }
  bool Apply() override {
    // Counted before the failure hook runs, so an attempt that throws is counted as well.
    ++applied;
    if (fail) fail();
    return true;
  }
  void BeforeShow() override {
    TQXCustomDialog::BeforeShow();
    // Goes up on the first showing and again after a successful Apply that keeps the dialog open,
    // which is how the tests see that the dialog refreshed itself.
    ++shown;
  }
  int applied = 0;
  int shown = 0;
  bool* destroyed = nullptr;
  std::function<void()> fail;
};

class TCountingPage : public TQXPropPanelCustom {
  QX_CLASS(TCountingPage, TQXPropPanelCustom)

public:
  explicit TCountingPage(TComponent* owner) : TQXPropPanelCustom(owner) {}
  bool ApplyChanges() override {
    ++applied;
    return true;
  }
  bool LoadValues() override {
    ++loaded;
    // Attaching a page to a dialog changes its size modes, so the modes are noted at the moment of
    // loading, when the page must see its own.
    modes_at_load = {HorzSizeMode(), VertSizeMode()};
    return true;
  }
  int applied = 0;
  int loaded = 0;
  std::pair<uint8_t, uint8_t> modes_at_load{};
};

using DialogsTest = DialogFixture;

TEST_F(DialogsTest, ConstructionBuildsTheButtonRowAndLeavesTheClientLayoutCurrent) {
  auto* d = MakeDialog<TQXCustomDialog>();
  EXPECT_EQ(CurrentLayout(), d->ClientLayout());
  // The constructor has to close every layout it opened. One left on the stack would take in
  // controls meant for something else.
  EXPECT_TRUE(LayoutStack().empty());
  TQXLayout* outer = d->OuterLayout();
  EXPECT_EQ(outer->Parent(), d->ClientPanel());
  EXPECT_EQ(outer->Kind(), lkColumn);
  EXPECT_EQ(outer->Margin(), 0);
  EXPECT_EQ(outer->Spacing(), 0);
  ASSERT_EQ(outer->Count(), 2);
  EXPECT_EQ(outer->GetItem(0).Item, d->ClientLayout());
  EXPECT_EQ(outer->GetItem(1).Item, d->ButtonLayout());
  EXPECT_EQ(d->ClientLayout()->Margin(), 0);
  EXPECT_EQ(d->ButtonLayout()->Kind(), lkRow);
  EXPECT_EQ(d->ButtonLayout()->Margin(), 10);
  EXPECT_EQ(d->ButtonLayout()->VertSizeMode(), 1);
  // The filler first, then the buttons in order.
  TQXLayout* row = d->ButtonLayout();
  // Six items: the filler and the five buttons. The buttons are all in the row from the start, and
  // SetButtons only changes which are visible.
  ASSERT_EQ(row->Count(), 6);
  auto* filler = dynamic_cast<TQXLayout*>(row->GetItem(0).Item);
  ASSERT_NE(filler, nullptr);
  EXPECT_EQ(filler->Count(), 0);
  EXPECT_EQ(filler->Margin(), 0);
  const TQXButton* order[] = {d->OkButton(), d->ApplyButton(), d->CancelButton(), d->YesButton(), d->NoButton()};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(row->GetItem(i + 1).Item, order[i]);
    EXPECT_EQ(row->GetItem(i + 1).Width, 75);
    EXPECT_EQ(row->GetItem(i + 1).Height, 23);
  }
  // The default set is 5 = 1 + 4, Ok and Cancel.
  EXPECT_EQ(d->Buttons(), 5);
  EXPECT_TRUE(d->GetOption(poSizable));
  EXPECT_TRUE(d->Behaviour & kFormEscapeCloses);
  EXPECT_EQ(d->Position(), 2);
  EXPECT_FALSE(d->WhatsThisButton()->Visible());
  EXPECT_EQ(d->WhatsThisButton()->Image()->ImageName(), "whatsthis");
  EXPECT_EQ(d->WhatsThisButton()->Hint(), "Что это ?");
  EXPECT_EQ(d->WhatsThisButton()->Parent(), d->Header());
}

TEST_F(DialogsTest, TheFiveActions) {
  auto* d = MakeDialog<TQXCustomDialog>();
  struct TCase {
    TQXAction* action;
    TQXButton* button;
    const char* caption;
    const char* hint;
    const char* image;
  };
  const TCase cases[] = {
      {d->OkAction(), d->OkButton(), "Ок", "Подтвердить изменения и закрыть", "res>ok"},
      {d->ApplyAction(), d->ApplyButton(), "Применить", "Применить изменения", "res>apply"},
      {d->CancelAction(), d->CancelButton(), "Отмена", "Отвергнуть изменения и закрыть", "res>cancel"},
      {d->YesAction(), d->YesButton(), "Да", "Согласиться", "res>ok"},
      {d->NoAction(), d->NoButton(), "Нет", "Отвергнуть", "res>cancel"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.action->Category(), "Диалог");
    EXPECT_EQ(c.action->Caption(), c.caption);
    EXPECT_EQ(c.action->Hint(), c.hint);
    EXPECT_EQ(c.action->ImageName(), c.image);
    EXPECT_EQ(c.button->Action(), c.action);
    EXPECT_EQ(c.button->Text()->Text(), c.caption);
    // Only Ok has a shortcut, Ctrl+Enter. The other four must have none, so that the key cannot
    // lead to two actions.
    EXPECT_EQ(c.action->ShortCut(), c.action == d->OkAction() ? ShortCut(VK_RETURN, {ssCtrl}) : scNone);
    EXPECT_NE(d->ActionList()->FindByShortCut(ShortCut(VK_RETURN, {ssCtrl})), nullptr);
  }
}

TEST_F(DialogsTest, SetButtonsShowsTheSetAndZeroHidesTheRow) {
  auto* d = MakeDialog<TQXCustomDialog>();
  Show(d);
  struct TCase {
    uint8_t set;
    bool row;
    bool ok, apply, cancel, yes, no;
  };
  // The set is a bit mask: 1 is Ok, 2 Apply, 4 Cancel, and 8 and 16 together are Yes and No. So 5
  // shows Ok and Cancel, and 24 shows Yes and No. The empty set comes twice, the second time after
  // all five were shown, to check that the row can be hidden and brought back.
  const TCase cases[] = {
      {0, false, false, false, false, false, false}, {5, true, true, false, true, false, false},
      {31, true, true, true, true, true, true},      {0, false, false, false, false, false, false},
      {2, true, false, true, false, false, false},   {24, true, false, false, false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.set));
    d->SetButtons(c.set);
    EXPECT_EQ(d->Buttons(), c.set);
    EXPECT_EQ(d->ButtonLayout()->GetVisible(), c.row);
    EXPECT_EQ(d->OkButton()->Visible(), c.ok);
    EXPECT_EQ(d->ApplyButton()->Visible(), c.apply);
    EXPECT_EQ(d->CancelButton()->Visible(), c.cancel);
    EXPECT_EQ(d->YesButton()->Visible(), c.yes);
    EXPECT_EQ(d->NoButton()->Visible(), c.no);
    if (!c.row) {
      // The row takes no room: the client layout reaches the bottom.
      Application->ProcessMessages();
      // Layout happens while messages are pumped, so the bounds are compared only after that. With
      // the row gone, both layouts end at the same bottom.
      EXPECT_EQ(d->ClientLayout()->Bounds().Bottom, d->OuterLayout()->Bounds().Bottom);
    }
  }
}

// Each action once, in a modal and in a non-modal dialog.
TEST_F(DialogsTest, ActionsApplyCloseAndKeepOpen) {
  enum TWhich { kOk, kApply, kCancel, kYes, kNo };
  struct TCase {
    TWhich which;
    bool modal;
    int applied;
    int shown;   // BeforeShow calls after the action
    int result;  // the modal result right after the action
    bool ends;   // the modal loop ends, or the non-modal dialog is freed
  };
  // Apply succeeds with result 0 and a second BeforeShow, so the dialog stays and refreshes. In a
  // non-modal dialog Yes sets its result, 6, but does not free the dialog, unlike Ok and Cancel.
  const TCase cases[] = {
      {kOk, true, 1, 1, 1, true},    {kApply, true, 1, 2, 0, false}, {kCancel, true, 0, 1, 2, true},
      {kYes, true, 0, 1, 6, true},   {kNo, true, 0, 1, 7, true},     {kOk, false, 1, 1, 1, true},
      {kApply, false, 1, 2, 0, false}, {kCancel, false, 0, 1, 2, true}, {kYes, false, 0, 1, 6, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.which) + (c.modal ? " modal" : " non-modal"));
    bool destroyed = false;
    auto* d = MakeDialog<TCountingDialog>();
    d->destroyed = &destroyed;
    auto action = [&] {
      TQXAction* const actions[] = {d->OkAction(), d->ApplyAction(), d->CancelAction(), d->YesAction(),
                                    d->NoAction()};
      actions[c.which]->Execute();
    };
    // The counts start at -1, a value no action leaves, so a queued step that never ran fails the
    // checks.
    int applied = -1, shown = -1, result = -1;
    bool still_modal = false;
    if (c.modal) {
      // Queued before ShowModal, which does not return until a result is set. The step runs inside
      // the modal loop.
      later->Run([&] {
        action();
        applied = d->applied;
        shown = d->shown;
        result = d->ModalResult();
        still_modal = d->ModalResult() == 0;
        // Apply leaves the result at 0 and the loop would go on for ever. Setting 2 here ends it,
        // and the check of the return value allows for that.
        if (still_modal) d->SetModalResult(2);
      });
      const int r = d->ShowModal();
      EXPECT_EQ(still_modal, !c.ends);
      EXPECT_EQ(r, c.ends ? c.result : 2);
      // A modal dialog is still there after ShowModal returns, and the caller deletes it.
      EXPECT_FALSE(destroyed);
      delete d;
    } else {
      Show(d);
      action();
      // Read before the messages are pumped: closing a non-modal dialog only schedules its
      // deletion, so it is still valid here and may be gone after ProcessMessages.
      applied = d->applied;
      shown = d->shown;
      result = d->ModalResult();
      Application->ProcessMessages();
      EXPECT_EQ(destroyed, c.ends);
      // Deleted here only if the action left it alive; otherwise it has freed itself and a second
      // delete would be an error.
      if (!destroyed) delete d;
    }
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(DialogsTest, CtrlEnterAndEscapeInAModalDialog) {
  struct TCase {
    uint16_t key;
    TShiftState shift;
    int result;
    int applied;
  };
  const TCase cases[] = {{VK_RETURN, {ssCtrl}, 1, 1}, {VK_ESCAPE, {}, 2, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.key);
    auto* d = MakeDialog<TCountingDialog>();
    // Goes into the layout the dialog's constructor left current, so the edit belongs to this
    // dialog and can take its focus.
    TQXEdit* edit = CreateEdit("Имя", 0);
    later->Run([&] {
      d->FocusControl(edit);
      SendKey(c.key, c.shift);
      // If the key did nothing, 3 ends the loop. The test then fails on the result and does not
      // hang.
      if (d->ModalResult() == 0) d->SetModalResult(3);
    });
    EXPECT_EQ(d->ShowModal(), c.result);
    EXPECT_EQ(d->applied, c.applied);
    delete d;
  }
}

// A failing Apply keeps the dialog and its modal result; a platform error comes back as the
// system's error, not quiet, with its message; other exceptions pass unchanged.
TEST_F(DialogsTest, ApplyErrors) {
  auto* d = MakeDialog<TCountingDialog>();
  Show(d);
  d->fail = [] { RaiseException("нет связи"); };
  try {
    d->OkAction()->Execute();
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "нет связи");
    EXPECT_FALSE(e.Quiet);
  }
  // Ok sets its result only after Apply has succeeded, so a failure leaves 0 and the dialog stays
  // open for the user to correct.
  EXPECT_EQ(d->ModalResult(), 0);
  // The exception is thrown as quiet, but the action must pass it on as not quiet, with the same
  // message, so that the user gets to see it.
  d->fail = [] { throw EQXException("тихо", true); };
  try {
    d->ApplyAction()->Execute();
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "тихо");
    EXPECT_FALSE(e.Quiet);
  }
  // Still the one showing from the start: an Apply that throws does not run BeforeShow again.
  EXPECT_EQ(d->shown, 1);
  d->fail = [] { throw std::runtime_error("другое"); };
  EXPECT_THROW(d->OkAction()->Execute(), std::runtime_error);
  // Closing is deferred, so messages are pumped before checking that no failed action has closed
  // the dialog.
  Application->ProcessMessages();
  EXPECT_EQ(d->ModalResult(), 0);
  EXPECT_TRUE(d->Visible());
  delete d;
}

// --- stored state ---

TEST_F(DialogsTest, WithoutStoreStateTheSectionIsUntouched) {
  {
    // Puts a known rectangle under the name the dialog will have. Any write by the dialog would
    // replace it.
    TConfigStore store("Unstored");
    store.WriteValue("Rect", RectCell({1, 2, 3, 4}));
  }
  auto* d = MakeDialog<TCountingDialog>();
  d->SetName("Unstored");
  Show(d);
  d->SetBounds(50, 60, 333, 222);
  // Moving and maximising would change both stored values if the state were kept.
  d->Maximize();
  delete d;
  EXPECT_EQ(StoredRect("Unstored"), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(StoredValue("Unstored", "Maximized"), "");
}

TEST_F(DialogsTest, BoundsPersistAndTheStoreNameIsTheNameOrTheClass) {
  auto* d = MakeDialog<TCountingDialog>({100, 100, 400, 300});
  EXPECT_EQ(d->GetStoreName(), "TCountingDialog");
  // Set before the dialog is shown, because the stored state is applied on showing.
  d->StoreState = true;
  Show(d);
  // The size becomes 420 by 280 while the position stays, so the values read back below cannot be
  // the initial 300 by 200.
  d->SetBounds(d->Left(), d->Top(), 420, 280);
  delete d;
  EXPECT_EQ(StoredValue("TCountingDialog", "Maximized").empty(), false);
  const TRect stored = StoredRect("TCountingDialog");
  EXPECT_EQ(stored.Right - stored.Left, 420);
  EXPECT_EQ(stored.Bottom - stored.Top, 280);

  // Reopened: the stored size, placed by the placement rule (centre of the desktop).
  auto* again = MakeDialog<TCountingDialog>({0, 0, 300, 200});
  again->StoreState = true;
  Show(again);
  EXPECT_EQ(again->Width(), 420);
  EXPECT_EQ(again->Height(), 280);
  // Only the size is taken from the store. The left edge is computed anew: (800 - 420) / 2 = 190
  // on a desktop 800 wide.
  EXPECT_EQ(again->Left(), (800 - 420) / 2);
  EXPECT_FALSE(again->Maximized());
  delete again;

  // Never shown, an unnamed dialog writes nowhere (not under a base class's name).
  auto* unshown = MakeDialog<TCountingDialog>();
  unshown->StoreState = true;
  delete unshown;
  EXPECT_EQ(StoredValue("TQXStoredForm", "Rect"), "");
  EXPECT_EQ(StoredValue("TQXCustomDialog", "Rect"), "");

  // A named one keeps its own section.
  auto* named = MakeDialog<TCountingDialog>();
  named->SetName("Named");
  EXPECT_EQ(named->GetStoreName(), "Named");
  named->StoreState = true;
  Show(named);
  delete named;
  // The default bounds run from 100 to 400, which makes the width 300.
  EXPECT_EQ(StoredRect("Named").Right - StoredRect("Named").Left, 300);
}

TEST_F(DialogsTest, AMaximisedDialogStoresItsNormalBoundsAndReopensMaximised) {
  auto* d = MakeDialog<TCountingDialog>({100, 100, 400, 300});
  d->StoreState = true;
  Show(d);
  // Taken before maximising, since this is the rectangle that must be stored and not the one
  // filling the desktop.
  const TRect normal = d->BoundsRect();
  d->Maximize();
  Application->ProcessMessages();
  ASSERT_NE(d->BoundsRect(), normal);
  delete d;
  EXPECT_EQ(StoredRect("TCountingDialog"), normal);
  // Stored values are compared as descriptions, so the expected one is made from a real boolean
  // cell and does not rely on how a cell is worded.
  EXPECT_EQ(StoredValue("TCountingDialog", "Maximized"), CellDescribe(TCellHolder(BoolCell(true)).get()));

  auto* again = MakeDialog<TCountingDialog>({0, 0, 200, 150});
  again->StoreState = true;
  Show(again);
  EXPECT_TRUE(again->Maximized());
  // The reopened dialog is maximised but must already know its normal bounds, or Restore would
  // fall back to the 200 by 150 it was created with.
  EXPECT_EQ(again->GetNormalBounds(), normal);
  again->Restore();
  EXPECT_EQ(again->BoundsRect(), normal);
  delete again;
}

// A dialog with a splitter between two panels and a tree of two columns, both stored.
class TSplitDialog : public TQXCustomDialog {
  QX_CLASS(TSplitDialog, TQXCustomDialog)

public:
  explicit TSplitDialog(TComponent* owner) : TQXCustomDialog(owner) {
    // The name and the store flag are set in the constructor, so every instance shares one section
    // and needs no further set-up in the tests.
    SetName("Split");
    StoreState = true;
    // Opens a row for panel, splitter, panel. The splitter needs a neighbour on each side to have
    // a position to move.
    OpenSubLayout(lkRow, 0, 0);
    CreateInLayout<TQXPanel>();
    splitter = CreateSpacer(1);
    CreateInLayout<TQXPanel>();
    // Returns to the client layout; without this the tree and the edit would join the row with the
    // splitter.
    SetCurrentLayout(ClientLayout());
    tree = CreateTree(false, "", 0);
    tree->AddColumn();
    tree->AddColumn();
    edit = CreateEdit("", 0);
    // The edit is listed although it has no state worth keeping, so the test can check that such a
    // control writes nothing.
    StoredControls() = {splitter, tree, edit};
  }
  TQXSpacer* splitter = nullptr;
  TQXTree* tree = nullptr;
  TQXEdit* edit = nullptr;
};

TEST_F(DialogsTest, StoredControlsKeepSplitPositionsAndColumnWidths) {
  auto* d = MakeDialog<TSplitDialog>();
  Show(d);
  // The position before any change, needed at the end to recognise a splitter that found nothing
  // stored.
  const int32_t fresh = d->splitter->GetPositionInt();
  d->splitter->SetPositionInt(2500);
  d->tree->Column(0)->SetWidth(150);
  d->tree->Column(1)->SetWidth(60);
  // The keys are taken while the dialog exists, since they are derived from the live controls. The
  // values can be read only after it is deleted.
  const std::string splitter_key = d->StoredControlKey(d->splitter);
  const std::string edit_key = d->StoredControlKey(d->edit);
  // Searching backwards from position 0 can match only at the start, so this tests that the key
  // begins with the class name.
  EXPECT_EQ(splitter_key.rfind("TQXSpacer", 0), 0u);
  delete d;
  EXPECT_NE(StoredValue("Split", splitter_key), "");
  EXPECT_EQ(StoredValue("Split", edit_key), "");

  auto* again = MakeDialog<TSplitDialog>();
  Show(again);
  EXPECT_NEAR(again->splitter->GetPositionInt(), 2500, 100);
  EXPECT_EQ(again->tree->Column(0)->Width(), 150);
  EXPECT_EQ(again->tree->Column(1)->Width(), 60);
  delete again;

  // Moved to another index among its siblings, the splitter has another key; the old value is not
  // read.
  auto* moved = MakeDialog<TSplitDialog>();
  // Done before showing, because the stored values are looked up then. The new place among the
  // siblings gives another key, so the 2500 stored under the old one is left unused.
  moved->splitter->BringToFront();
  EXPECT_NE(moved->StoredControlKey(moved->splitter), splitter_key);
  Show(moved);
  EXPECT_NEAR(moved->splitter->GetPositionInt(), fresh, 100);
  delete moved;
}

// A property page in the stored controls stands for its own: a hosted list page keeps its tree's
// column widths, and the page itself gets no key.
TEST_F(DialogsTest, APageStandsForItsStoredControls) {
  std::string page_key;
  // The first round sets a width and stores it by deleting the dialog; the second builds
  // everything again and reads it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto* d = MakeDialog<TQXPropHostDialog>();
    d->SetName("ListHost");
    d->StoreState = true;
    // The dialog owns the page, so deleting the dialog also frees the page and its tree.
    auto* page = new TQXListPropPanel(d);
    page->Tree()->AddColumn();
    page->Tree()->AddColumn();
    d->SetPropPanel(page);
    Show(d);
    page_key = d->StoredControlKey(page);
    if (round == 0) {
      page->Tree()->Column(1)->SetWidth(140);
    } else {
      EXPECT_EQ(page->Tree()->Column(1)->Width(), 140);
      // The first column was never changed and keeps its width of 100, so the stored widths were
      // not mixed up between columns.
      EXPECT_EQ(page->Tree()->Column(0)->Width(), 100);
    }
    delete d;
  }
  // The page's own key stays empty: the width was kept under the key of the tree.
  EXPECT_EQ(StoredValue("ListHost", page_key), "");
}

// --- property and list dialogs ---

TEST_F(DialogsTest, PropertyDialogHasAPagePanelAndASpacerAboveTheButtons) {
  auto* d = MakeDialog<TQXPropDialog>();
  EXPECT_EQ(CurrentLayout(), d->ClientLayout());
  ASSERT_GE(d->ClientLayout()->Count(), 1);
  EXPECT_EQ(d->ClientLayout()->GetItem(0).Item, d->PagePanel());
  EXPECT_EQ(d->PagePanel()->FrameWidth(), 0);
  EXPECT_EQ(d->Spacer()->Style(), 0);
  // Three items where a plain dialog has two. The spacer goes in between, which moves the button
  // row to index 2.
  ASSERT_EQ(d->OuterLayout()->Count(), 3);
  EXPECT_EQ(d->OuterLayout()->GetItem(0).Item, d->ClientLayout());
  EXPECT_EQ(d->OuterLayout()->GetItem(1).Item, d->Spacer());
  EXPECT_EQ(d->OuterLayout()->GetItem(2).Item, d->ButtonLayout());
}

TEST_F(DialogsTest, ListDialogHasAToolBarAndAStoredTree) {
  auto* d = MakeDialog<TQXCustomListDialog>();
  ASSERT_EQ(d->ClientLayout()->Count(), 2);
  EXPECT_EQ(d->ClientLayout()->GetItem(0).Item, d->ToolBar());
  EXPECT_EQ(d->ClientLayout()->GetItem(1).Item, d->Tree());
  EXPECT_EQ(d->ToolBar()->Orientation(), 0);
  EXPECT_EQ(d->ToolBar()->OwnLayout()->Margin(), 4);
  EXPECT_TRUE(d->Tree()->ShowLines());
  EXPECT_TRUE(d->Header()->MaximizeButton()->Visible());
  // The tree registers itself for storing, so a derived dialog gets its column widths kept without
  // adding anything.
  ASSERT_EQ(d->StoredControls().size(), 1u);
  EXPECT_EQ(d->StoredControls()[0], d->Tree());
  EXPECT_EQ(d->FocusedControl(), d->Tree());
}

TEST_F(DialogsTest, PropertyPageActions) {
  auto* page = new TCountingPage(host.get());
  std::vector<TQXCustomAction*> heard;
  // The handler hears every action of the page, Cancel included, which is how a host dialog can
  // learn that it should close.
  page->OnAction = [&](TObject* sender, TQXCustomAction* action) {
    EXPECT_EQ(sender, page);
    heard.push_back(action);
  };
  struct TCase {
    TQXAction* action;
    const char* caption;
    const char* hint;
    const char* image;
    int applied;
  };
  // The applied counts add up over the cases: Ok makes 1, Apply makes 2, and Cancel leaves it at
  // 2.
  const TCase cases[] = {
      {page->OkAction(), "Ок", "Применить изменения", "res>ok", 1},
      {page->ApplyAction(), "Применить", "Применить изменения", "res>apply", 2},
      {page->CancelAction(), "Отмена", "Отменить изменения", "res>cancel", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.action->Category(), "");
    EXPECT_EQ(c.action->Caption(), c.caption);
    EXPECT_EQ(c.action->Hint(), c.hint);
    EXPECT_EQ(c.action->ImageName(), c.image);
    c.action->Execute();
    EXPECT_EQ(page->applied, c.applied);
    EXPECT_EQ(heard.back(), c.action);
  }
  // The static helpers take the page as an argument and end in the same overrides, so the count
  // goes on to 3.
  TQXPropPanelCustom::ExecuteApply(page);
  EXPECT_EQ(page->applied, 3);
  EXPECT_TRUE(TQXPropPanelCustom::DoLoadValues(page));
  EXPECT_EQ(page->loaded, 1);
}

TEST_F(DialogsTest, ListPageToolBarPlacements) {
  auto* page = new TQXListPropPanel(host.get());
  EXPECT_TRUE(LayoutStack().empty());
  EXPECT_EQ(page->OwnLayout()->Margin(), 0);
  EXPECT_EQ(page->OwnLayout()->Spacing(), 4);
  EXPECT_EQ(page->ToolBar()->OwnLayout()->Margin(), 0);
  ASSERT_EQ(page->StoredControls().size(), 1u);
  EXPECT_EQ(page->StoredControls()[0], page->Tree());
  struct TCase {
    uint8_t placement;
    TLayoutKind kind;
    uint8_t orientation;
    int32_t bar_index;
  };
  // Placements 1 and 3 stack the bar above or below the tree, 0 and 2 set it to the left or right,
  // where its orientation becomes 1. The index tells whether the bar comes before the tree (0) or
  // after it (1). The first case is repeated at the end to check the way back.
  const TCase cases[] = {{1, lkColumn, 0, 0}, {0, lkRow, 1, 0}, {2, lkRow, 1, 1}, {3, lkColumn, 0, 1}, {1, lkColumn, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.placement));
    page->SetToolBarPlacement(c.placement);
    EXPECT_EQ(page->ToolBarPlacement(), c.placement);
    EXPECT_EQ(page->OwnLayout()->Kind(), c.kind);
    EXPECT_EQ(page->ToolBar()->Orientation(), c.orientation);
    EXPECT_EQ(page->ToolBar()->GetLayoutIndex(), c.bar_index);
    // Whatever locking the move needs must be undone, or the page would stop laying itself out.
    EXPECT_FALSE(page->OwnLayout()->IsLocked());
  }
}

// A host dialog with one counting page attached. The dialog belongs to the host form and the page
// to the dialog, so neither is deleted by the tests.
class HostDialogTest : public DialogsTest {
protected:
  void SetUp() override {
    DialogsTest::SetUp();
    d = MakeDialog<TCountingHost>();
    page = new TCountingPage(d);
    // The caption, picture and size modes are set before attaching, because SetPropPanel takes the
    // first two over into the dialog and changes the modes.
    page->Caption = "Свойства";
    page->ImageName = "res>info";
    page->SetHorzSizeMode(0);
    page->SetVertSizeMode(1);
    d->SetPropPanel(page);
  }
  class TCountingHost : public TQXPropHostDialog {
  public:
    explicit TCountingHost(TComponent* owner) : TQXPropHostDialog(owner) {}
    // Does not call the inherited Apply, so this counter shows only that the dialog's own step was
    // reached, apart from the page's counter.
    bool Apply() override {
      ++applied;
      return true;
    }
    int applied = 0;
  };
  TCountingHost* d = nullptr;
  TCountingPage* page = nullptr;
};

TEST_F(HostDialogTest, AttachingTheHostedPage) {
  EXPECT_EQ(d->ClientLayout()->Margin(), 10);
  EXPECT_TRUE(d->Header()->MaximizeButton()->Visible());
  EXPECT_EQ(d->OuterLayout()->GetItem(1).Item, d->Spacer());
  EXPECT_EQ(page->Parent(), d->ClientPanel());
  EXPECT_EQ(page->Layout(), d->ClientLayout());
  // The page came with modes 0 and 1. Attaching sets both to 2, so the page follows the dialog's
  // size.
  EXPECT_EQ(page->HorzSizeMode(), 2);
  EXPECT_EQ(page->VertSizeMode(), 2);
  EXPECT_EQ(d->GetCaptionContainer()->Text(), "Свойства");
  EXPECT_EQ(d->GetIconContainer()->ImageName(), "res>info");
  // The dialog's buttons now carry the page's actions, so a click reaches the page before the
  // dialog.
  EXPECT_EQ(d->OkButton()->Action(), page->OkAction());
  EXPECT_EQ(d->ApplyButton()->Action(), page->ApplyAction());
  EXPECT_EQ(d->CancelButton()->Action(), page->CancelAction());
  ASSERT_EQ(d->StoredControls().size(), 1u);

  Show(d);
  EXPECT_EQ(page->loaded, 1);
  EXPECT_EQ(page->modes_at_load, (std::pair<uint8_t, uint8_t>{0, 1}));

  d->SetSpacerVisible(false);
  EXPECT_FALSE(d->Spacer()->Visible());

  // Another page replaces it in the stored controls.
  auto* other = new TCountingPage(d);
  // The new page takes the old one's place in the stored controls, so the count stays at 1, and
  // the buttons move to its actions.
  d->SetPropPanel(other);
  ASSERT_EQ(d->StoredControls().size(), 1u);
  EXPECT_EQ(d->StoredControls()[0], other);
  EXPECT_EQ(d->OkButton()->Action(), other->OkAction());
  // The replaced page still exists, but its Ok must no longer end the dialog.
  page->OkAction()->Execute();
  EXPECT_EQ(d->ModalResult(), 0);
}

TEST_F(HostDialogTest, ButtonsRunThePagesActionsAndEndTheDialog) {
  struct TCase {
    const char* name;
    std::function<void(TCountingHost*)> act;
    int page_applied;
    int dialog_applied;
    int result;  // 0: the dialog stays
  };
  // Ok applies the page and then the dialog and ends with 1. Apply reaches only the page and
  // leaves the dialog open. Cancel applies nothing and ends with 2.
  const TCase cases[] = {
      {"Ok button", [](TCountingHost* h) { h->OkButton()->Action()->Execute(); }, 1, 1, 1},
      {"Apply button", [](TCountingHost* h) { h->ApplyButton()->Action()->Execute(); }, 1, 0, 0},
      {"Cancel button", [](TCountingHost* h) { h->CancelButton()->Action()->Execute(); }, 0, 0, 2},
      // Ctrl+Enter runs the dialog's own Ok action: the page applies first all the same.
      {"dialog Ok", [](TCountingHost* h) { h->OkAction()->Execute(); }, 1, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One dialog and page serve all the cases, so the counters start from zero each time, and
    // ShowModal has to work again on a dialog closed before.
    page->applied = 0;
    d->applied = 0;
    int result = -1;
    later->Run([&] {
      c.act(d);
      result = d->ModalResult();
      // Needed for the Apply case, which sets no result. The value is noted first, so the 3 does
      // not reach the check.
      if (result == 0) d->SetModalResult(3);
    });
    d->ShowModal();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(page->applied, c.page_applied);
    EXPECT_EQ(d->applied, c.dialog_applied);
  }
}

}  // namespace
}  // namespace qx
