// The document windows over the document store of a local designer start: the information window
// (states, actions, history and the rollback), the catalogue and its picker, a user's checked-out
// documents and the user list, with pictures of the information window and the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "admin/tests/blob_session.h"
#include "admin/tools/blob_dialogs.h"
#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

using test::BlobSessionFixture;
using test::TBoxAnswer;

// Drives the document windows against a real document store with two acting users, the designer
// and a clerk, and checks each window's texts, rows and action states together with what ends up
// in the store. Windows are built by Window and filled by BeforeShow once their input field is
// set. Questions are answered by a call posted before the action that asks. Pickers run through
// the replaceable RunDocumentWindow hook, and the last test goes through truly nested modal
// windows with queued steps.
class BlobDialogsLocal : public BlobSessionFixture {
protected:
  // The hook is a global that the picker tests set. Left in place, it would run the windows of
  // later tests as well.
  void TearDown() override {
    RunDocumentWindow = nullptr;
    BlobSessionFixture::TearDown();
  }
  // Builds the dialog inside a layout scope and gives it its parent after the scope has closed. It
  // is neither filled nor shown: the caller sets its input and calls BeforeShow.
  template <class T>
  std::unique_ptr<T> Window() {
    std::unique_ptr<T> dialog;
    {
      TLayoutScope scope;
      dialog = std::make_unique<T>(nullptr);
    }
    dialog->SetParent(app_->MainForm());
    return dialog;
  }
  // The number has to be set before BeforeShow, which fills the window from it. This method hides
  // the fixture's Info of the same name, hence the qualified calls in the tests.
  std::unique_ptr<TBlobInfoDialog> Info(int32_t blob) {
    std::unique_ptr<TBlobInfoDialog> dialog = Window<TBlobInfoDialog>();
    dialog->BlobID = blob;
    dialog->BeforeShow();
    return dialog;
  }
  // The cells of each row, " | " between them.
  static std::vector<std::string> Rows(TQXTree* tree, int32_t columns) {
    // One string per row makes a whole row comparable at once, for instance "1 | a.txt" for two
    // columns. An empty last cell leaves the separator at the end.
    std::vector<std::string> rows;
    for (int32_t i = 0; i < tree->Items()->Count(); ++i) {
      auto* item = static_cast<TQXTreeItem*>(tree->Items()->GetItem(i));
      std::string row;
      for (int32_t c = 0; c < columns; ++c) {
        auto* value = static_cast<TQXItemValue*>(item->GetValue(c));
        row += (c == 0 ? "" : " | ") + value->GetTextContainer()->Text();
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Enabled and visible marks of the actions: "+" enabled, "-" disabled, "h" hidden.
  static std::string States(std::initializer_list<TQXAction*> actions) {
    // Hidden is tested first, so a hidden action gives "h" whether it is enabled or not.
    std::string marks;
    for (TQXAction* action : actions) marks += !action->Visible() ? 'h' : action->Enabled() ? '+' : '-';
    return marks;
  }
  // The order of the marks is view, modify, apply, cancel, take away: "++--h" is a free document,
  // and "++++h" one that the current user has checked out.
  static std::string Marks(TBlobInfoDialog& d) {
    return States({d.ViewAction(), d.ModifyAction(), d.ApplyAction(), d.CancelAction(), d.TakeAwayAction()});
  }
  // To be called before the action that asks, because the box holds the action until it is
  // answered. The answer object must live until then, and afterwards it holds the caption and text
  // of the box.
  void AnswerNextBox(TBoxAnswer& answer, int32_t result) {
    answer.Result = result;
    app_->PostCall(DeferredMethod<&TBoxAnswer::Answer>(&answer));
  }
  void Picture(TQXCustomDialog& dialog, const std::string& name) {
    dialog.Show();
    Application->ProcessMessages();
    std::filesystem::create_directories(TestOutputDir());
    EXPECT_TRUE(SaveWindowScreenshot(&dialog, TestOutputDir() + "/" + name));
  }
  std::string Login(int32_t user) { return OMUsers().UserName(static_cast<TIDO>(user)); }
};

// One document for each state: held by the current user, held by another, free. Two numbers
// without a document behind them cover the edges.
TEST_F(BlobDialogsLocal, TheInformationWindowShowsWhoMayDoWhat) {
  const int32_t held_by_me = Document("мой.txt", {"1"});
  Plugin().GetLocalCopy(held_by_me, 0, kBlobOpenEdit);
  const int32_t held_by_clerk = Document("чужой.txt", {"1"});
  // The check-out is recorded for whoever is acting, so the clerk must be current for this call.
  ActAs(Clerk);
  Plugin().GetLocalCopy(held_by_clerk, 0, kBlobOpenEdit);
  // Back to the designer before any window is built. Otherwise "held by me" and "held by another"
  // would change places in the table below.
  ActAs(Designer);
  const int32_t free_one = Document("свободный.txt", {"1", "2"});
  // The holder's check-out time is read from the store, since the status text quotes it and it
  // cannot be written down in advance.
  const TBlobInfo clerks = test::BlobSessionFixture::Info(held_by_clerk);
  const TBlobInfo mine = test::BlobSessionFixture::Info(held_by_me);
  struct Case {
    const char* name;
    int32_t blob;
    std::string status;
    std::string marks;  // view, modify, apply, cancel, take away
    std::string field;
    int32_t rows;
  };
  // Taking away is visible only where another user holds the document. A number without versions
  // counts as free and has no rows, while 0 means no document at all and disables even viewing.
  const Case cases[] = {
      {"no document", 0, "Нет объекта", "----h", "", 0},
      {"held by me", held_by_me, "Можно модифицировать. Объект взят " + DateTimeToStr(mine.CheckOutTime) + ".", "++++h",
       "мой.txt", 1},
      {"held by another", held_by_clerk,
       "Модифицируется пользователем: " + Login(Clerk) + " " + DateTimeToStr(clerks.CheckOutTime), "+---+", "чужой.txt", 1},
      {"free", free_one, "Доступен для чтения и модификации.", "++--h", "свободный.txt", 2},
      {"a number with no versions", 77, "Доступен для чтения и модификации.", "++--h", "не задано", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TBlobInfoDialog> dialog = Info(c.blob);
    EXPECT_EQ(dialog->StatusText(), c.status);
    EXPECT_EQ(Marks(*dialog), c.marks);
    EXPECT_EQ(dialog->NameField()->Text()->Text(), c.field);
    EXPECT_EQ(dialog->Versions()->Items()->Count(), c.rows);
    EXPECT_FALSE(dialog->RollbackAction()->Enabled()) << "no version row is selected";
    EXPECT_FALSE(dialog->VersionViewAction()->Enabled());
  }
  // The history: number, author and time of each version.
  std::unique_ptr<TBlobInfoDialog> dialog = Info(free_one);
  TBlobVersionInfo second;
  ASSERT_TRUE(Plugin().GetVersionInfo(free_one, 2, second));
  // Versions are listed from the oldest, so index 1 is version 2.
  EXPECT_EQ(Rows(dialog->Versions(), 3)[1], "2 | " + Login(Designer) + " | " + DateTimeToStr(second.Time));
  // Row 0 is version 1, holding "1", while the latest holds "2". The content read below therefore
  // tells whether the selected version was opened or just the last one.
  dialog->Versions()->SetSelected(dialog->Versions()->Items()->GetItem(0));
  EXPECT_TRUE(dialog->RollbackAction()->Enabled());
  EXPECT_TRUE(dialog->VersionViewAction()->Enabled());
  dialog->VersionViewAction()->Execute();
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(test::ReadAll(Opened[0]), "1") << "the selected version";

  // The designer takes the clerk's document away after a Yes.
  std::unique_ptr<TBlobInfoDialog> taking = Info(held_by_clerk);
  TBoxAnswer answer;
  AnswerNextBox(answer, mrYes);
  // Returns after the posted Yes has closed the box. The same window must then show the document
  // as free, without being built again.
  taking->TakeAwayAction()->Execute();
  EXPECT_EQ(answer.Caption, "Забрать документ, редактируемый другим пользователем?");
  EXPECT_EQ(taking->StatusText(), "Доступен для чтения и модификации.");
  EXPECT_EQ(Marks(*taking), "++--h");
}

// Goes through one document's life in a single window, counting version rows after each step: 3 at
// first, 4 after the rollback, 5 after an edit, and 5 still after a cancelled one.
TEST_F(BlobDialogsLocal, TheWindowsActionsChangeTheDocumentAndTheView) {
  const int32_t id = Document("план.txt", {"a", "b", "c"});
  std::unique_ptr<TBlobInfoDialog> dialog = Info(id);
  ASSERT_EQ(dialog->Versions()->Items()->Count(), 3);
  // Rollback to row 2 of 3 after a Yes: four rows, row 2 selected again.
  dialog->Versions()->SetSelected(dialog->Versions()->Items()->GetItem(1));
  TBoxAnswer answer;
  AnswerNextBox(answer, mrYes);
  // A rollback deletes nothing. It stores the chosen content as a new version, so a, b, c becomes
  // a, b, c, b, and the selection stays on the second row.
  dialog->RollbackAction()->Execute();
  EXPECT_EQ(answer.Caption, "Откат к заданномой версии файла");
  EXPECT_EQ(answer.Text, "Вы уверены?");
  ASSERT_EQ(dialog->Versions()->Items()->Count(), 4);
  EXPECT_EQ(dialog->Versions()->GetSelected(), dialog->Versions()->Items()->GetItem(1));
  EXPECT_TRUE(LastVersionHolds(id, "b"));
  // A No changes nothing.
  AnswerNextBox(answer, mrNo);
  // The same selected row, answered with No: the count stays at 4.
  dialog->RollbackAction()->Execute();
  EXPECT_EQ(dialog->Versions()->Items()->Count(), 4);

  // Modify, then apply an edit: a fifth version, free again.
  dialog->ModifyAction()->Execute();
  EXPECT_EQ(Marks(*dialog), "++++h");
  ASSERT_EQ(Opened.size(), 1u);
  // The temporary stream is destroyed at the end of this statement, which writes and closes the
  // file. Only then can the check-in below read the "d".
  std::ofstream(Opened[0], std::ios::binary | std::ios::trunc) << "d";
  dialog->ApplyAction()->Execute();
  EXPECT_EQ(dialog->Versions()->Items()->Count(), 5);
  EXPECT_EQ(dialog->StatusText(), "Доступен для чтения и модификации.");
  // Modify and cancel: nothing stored.
  dialog->ModifyAction()->Execute();
  // Cancelling gives the document back without storing a version, so the row count stays and the
  // marks return to free.
  dialog->CancelAction()->Execute();
  EXPECT_EQ(dialog->Versions()->Items()->Count(), 5);
  EXPECT_EQ(Marks(*dialog), "++--h");
  // A check-in that fails is an error, and the window shows the document still checked out.
  dialog->ModifyAction()->Execute();
  // Each modify opens another local copy, so the current one is the last in the list. With its
  // file gone, the check-in has nothing to store.
  std::filesystem::remove(Opened.back());
  EXPECT_NE(test::ErrorOf([&] { dialog->ApplyAction()->Execute(); }), "");
  EXPECT_EQ(Marks(*dialog), "++++h");
  // The failed check-in left the document checked out. It is released through the plugin, not
  // through this window, before the renaming.
  Plugin().CancelCheckOut(id);
  // The name field's button renames.
  dialog->NameField()->Text()->SetText("итог.txt");
  ASSERT_NE(dialog->NameField()->GetButton(), nullptr);
  // The handler is called directly with the button as its sender. The new name is then read from
  // the store and not from the field, which would show it in any case.
  dialog->NameField()->GetButton()->OnClick(dialog->NameField()->GetButton());
  EXPECT_EQ(test::BlobSessionFixture::Info(id).Name, "итог.txt");
}

TEST_F(BlobDialogsLocal, PictureOfTheInformationWindowAndTheCatalogue) {
  const int32_t id = Document("смета.ods", {"один", "два", "три"});
  Document("заметки.txt", {"x"});
  // Checked out first, so that the picture shows the window with its apply and cancel actions
  // available.
  Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);
  std::unique_ptr<TBlobInfoDialog> info = Info(id);
  ASSERT_EQ(info->Versions()->Items()->Count(), 3);
  Picture(*info, "blob_info_dialog.png");
  // The information window is closed before the catalogue is built, which keeps it out of the
  // second picture.
  info.reset();
  std::unique_ptr<TBlobListDialog> catalogue = Window<TBlobListDialog>();
  catalogue->BeforeShow();
  ASSERT_EQ(catalogue->List()->Items()->Count(), 2);
  Picture(*catalogue, "blob_list_dialog.png");
}

// Three documents: a held by the designer, b free, c held by the clerk. The filter and the picker
// are tried on the same set.
TEST_F(BlobDialogsLocal, TheCatalogueListsAndPicks) {
  const int32_t a = Document("a.txt", {"1"});
  const int32_t b = Document("b.txt", {"1"});
  const int32_t c = Document("c.txt", {"1"});
  Plugin().GetLocalCopy(a, 0, kBlobOpenEdit);
  ActAs(Clerk);
  Plugin().GetLocalCopy(c, 0, kBlobOpenEdit);
  const TBlobInfo held = test::BlobSessionFixture::Info(c);
  ActAs(Designer);
  std::unique_ptr<TBlobListDialog> dialog = Window<TBlobListDialog>();
  dialog->BeforeShow();
  EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Каталог документов в базе");
  EXPECT_FALSE(dialog->UserField()->Enabled());
  std::vector<std::string> rows = Rows(dialog->List(), 4);
  ASSERT_EQ(rows.size(), 3u);
  // The author's cell and the holder's cell each join a login with a date without the time. The
  // designer created the document and the clerk holds it, so the two logins cannot be confused.
  EXPECT_EQ(rows[2], "3 | c.txt | " + Login(Designer) + " " + DateToStr(test::BlobSessionFixture::Info(c).LastTime) +
                         " | " + Login(Clerk) + " " + DateToStr(held.CheckOutTime));
  // The last cell is empty, so the joined row ends with the bare separator.
  EXPECT_EQ(rows[1].substr(rows[1].size() - 3), " | ") << "a free document shows no holder";
  EXPECT_FALSE(dialog->ViewAction()->Enabled());
  dialog->List()->SetSelected(dialog->List()->Items()->GetItem(1));
  EXPECT_TRUE(dialog->ViewAction()->Enabled());
  EXPECT_EQ(dialog->SelectedBlob(), b);

  // Checked out only: every holder's without a user, one user's with him.
  dialog->CheckedOutOnly()->SetChecked(true);
  // Changing the check box from code is followed by an explicit refill. Choosing a user below
  // needs none: the list is checked straight after it.
  dialog->Refill();
  EXPECT_TRUE(dialog->UserField()->Enabled());
  EXPECT_EQ(dialog->List()->Items()->Count(), 2);
  dialog->SetChosenUser(Clerk);
  EXPECT_EQ(dialog->UserField()->Text()->Text(), Login(Clerk));
  ASSERT_EQ(dialog->List()->Items()->Count(), 1);
  EXPECT_EQ(RowIdentifier(dialog->List()->Items()->GetItem(0)), c);
  // 0 stands for no user. It clears the field while the check-out filter is still on.
  dialog->SetChosenUser(0);
  EXPECT_EQ(dialog->UserField()->Text()->Text(), "");
  dialog->CheckedOutOnly()->SetChecked(false);
  dialog->Refill();
  EXPECT_EQ(dialog->List()->Items()->Count(), 3);

  // The picker: Ok without a row picks nothing; with one, its document; Cancel nothing.
  struct Case {
    const char* name;
    int32_t row;  // -1 none
    int32_t result;
    int32_t picked;
  };
  const Case cases[] = {
      {"Ok without a row", -1, mrOk, 0},
      {"Ok on row 2", 1, mrOk, b},
      {"Cancel on row 2", 1, mrCancel, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Static, so that the lambda can reach it without a capture. It is set anew for each case,
    // before the picker runs.
    static const Case* current;
    current = &k;
    // Takes the place of the modal run: the result returned here is what the picker gets as the
    // user's answer. No window is really shown, so the lambda calls BeforeShow itself to fill the
    // list.
    RunDocumentWindow = [](TQXCustomDialog& window) -> int32_t {
      auto& picker = dynamic_cast<TBlobListDialog&>(window);
      EXPECT_TRUE(picker.Picker());
      EXPECT_EQ(picker.GetCaptionContainer()->Text(), "Выбор документа");
      EXPECT_EQ(picker.OkAction()->Caption(), "Выбрать");
      picker.BeforeShow();
      if (current->row >= 0) picker.List()->SetSelected(picker.List()->Items()->GetItem(current->row));
      return current->result;
    };
    // Starts at a value that is never a valid outcome here, which proves that SelectBlob writes 0
    // when nothing is picked instead of leaving the variable alone.
    int32_t picked = -1;
    EXPECT_EQ(SelectBlob(&picked, nullptr), k.picked != 0);
    EXPECT_EQ(picked, k.picked);
  }
}

TEST_F(BlobDialogsLocal, AUsersDocumentsAndTheUserList) {
  const int32_t a = Document("a.txt", {"1"});
  Document("b.txt", {"1"});
  Plugin().GetLocalCopy(a, 0, kBlobOpenEdit);
  std::unique_ptr<TUserBlobsObjectDialog> mine = Window<TUserBlobsObjectDialog>();
  EXPECT_EQ(mine->GetCaptionContainer()->Text(), "Текущий пользователь");
  // The user has to be set before BeforeShow, which takes both the rows and the caption from it.
  // Until then the window carries its general caption.
  mine->User = Designer;
  mine->BeforeShow();
  EXPECT_EQ(mine->GetCaptionContainer()->Text(), "Объекты, модифицируемые пользователем: " + Login(Designer));
  EXPECT_EQ(Rows(mine->List(), 3),
            std::vector<std::string>{"1 | a.txt | " + DateTimeToStr(test::BlobSessionFixture::Info(a).CheckOutTime)});
  EXPECT_EQ(mine->OkAction()->Caption(), "Закрыть");

  std::unique_ptr<TUserList> list = Window<TUserList>();
  list->BeforeShow();
  EXPECT_EQ(list->GetCaptionContainer()->Text(), "Список пользователей");
  std::unique_ptr<std::vector<TIDO>> users = OMUsers().UserIDs();
  ASSERT_EQ(list->List()->Items()->Count(), static_cast<int32_t>(users->size()));
  // The clerk's row index equals the numeric value of his user kind, and the number displayed is
  // one higher because rows are counted from 1.
  const int32_t clerk_row = static_cast<int32_t>(kUserKindUser);
  EXPECT_EQ(Rows(list->List(), 2)[static_cast<size_t>(clerk_row)],
            std::to_string(clerk_row + 1) + " | " + Login(Clerk));
  // The picker: cancelled or without a row, 0; Ok on the clerk's row, the clerk.
  struct Case {
    int32_t row;
    int32_t result;
    int32_t user;
  };
  // Only Ok on a row yields a user. Ok without a row and Cancel on a row both give 0.
  for (const Case& k : {Case{-1, mrOk, 0}, Case{clerk_row, mrCancel, 0}, Case{clerk_row, mrOk, Clerk}}) {
    static const Case* current;
    current = &k;
    RunDocumentWindow = [](TQXCustomDialog& window) -> int32_t {
      auto& picker = dynamic_cast<TUserList&>(window);
      EXPECT_EQ(picker.GetCaptionContainer()->Text(), "Выбор пользователя");
      picker.BeforeShow();
      if (current->row >= 0) picker.List()->SetSelected(picker.List()->Items()->GetItem(current->row));
      return current->result;
    };
    EXPECT_EQ(SelectUser(true, nullptr), k.user);
  }
}

// Two modal windows, one opened from the other, driven by three queued steps: open the row, read
// and close the information window, close the list.
TEST_F(BlobDialogsLocal, OpeningARowOfTheHeldDocumentsShowsItsInformation) {
  const int32_t id = Document("a.txt", {"1", "2"});
  Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);
  auto* later = new TLater(app_->MainForm());
  later->SetBounds(0, 0, 1, 1);
  later->SetParent(app_->MainForm());
  // Says how far the steps got: this text remains if not even the first one ran, and the later
  // texts name the window that was not found.
  std::string seen = "nothing";
  later->Run([&] {
    auto* list = test::FindModal<TUserBlobsObjectDialog>(app_->MainForm());
    if (list == nullptr) {
      seen = "no list";
      return;
    }
    list->List()->SetSelected(list->List()->Items()->GetItem(0));
    // Queued before the double click, because ExecuteFor does not return until the information
    // window has closed. This step runs while that window is open.
    later->Run([&, list] {
      auto* info = test::FindModal<TBlobInfoDialog>(app_->MainForm());
      seen = info != nullptr ? info->NameField()->Text()->Text() + " " + std::to_string(info->Versions()->Items()->Count())
                             : "no information window";
      if (info != nullptr) info->SetModalResult(mrCancel);
      // Closing the list is a step of its own, queued whether or not the information window was
      // found, so the list does not stay open in either case.
      later->Run([list] { list->SetModalResult(mrOk); });
    });
    list->List()->DblClickAction->ExecuteFor(list->List());
  });
  // Holds the test until the list has closed, so the steps are complete, and the locals they refer
  // to still alive, when the result is checked.
  ShowUserBlobs(Designer);
  EXPECT_EQ(seen, "a.txt 2");
}

}  // namespace
}  // namespace qx
