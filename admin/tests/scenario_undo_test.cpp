// Undo and redo of form edits in a local designer session on a fake clock: when snapshots are
// taken and skipped, undo, redo and the jump from the list over the stored series, where nothing
// happens (a dialog in front, run mode, a plain user's session), one call for several presses, the
// file's life with the session, and records in the file that must not reach a live form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "admin/scenario_undo.h"
#include "admin/tests/designer_session.h"
#include "controls/core/desktop.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/files/file_utils.h"
#include "metaedit/persist/structured_storage.h"
#include "platform/ui/messages.h"
#include "platform/ui/test_support.h"
#include "platform/ui/timers.h"

namespace qx::test {
namespace {

// Each test starts from the same point: one open card whose series holds two snapshots, the bare
// form and the form with two fields. From there a test edits the live form, lets the fake clock
// run one timer period with Tick, steps with Undo or Redo, and then compares two things, the
// series seen through List() and the form seen through NameLeft() or Record(). Current counts from
// one while GetSnap and the store count from zero, so the snapshot in force is GetSnap(Current -
// 1). A restore makes the form's children anew, so fields are looked up again after each step. The
// one test outside the fixture writes a series to a file and reads it back with no application at
// all.
class ScenarioUndoTest : public DesignerToolsFixture {
protected:
  // The plug-in is registered along with the fixture's own, so it is already there when the
  // session starts; Undo() finds it by its class.
  void RegisterPlugins() override {
    DesignerToolsFixture::RegisterPlugins();
    ScenarioUndoInitialize();
  }
  // The order matters. The session comes up first, then the fake clock, and the plug-in's timer is
  // restarted so that its period is counted on that clock. The form is opened after that, which
  // puts its first snapshot at 0 s and the one with the fields at 5 s.
  void SetUp() override {
    DesignerToolsFixture::SetUp();
    clock_.emplace();
    Undo()->Timer()->Restart();
    form_ = Open(*NewCard("Карточка"));
    ASSERT_NE(form_, nullptr);
    // The two fields differ in their top edge, 10 and 40. NameField() tells them apart by that
    // alone.
    name_ = AddField(form_, "Имя", {10, 10, 190, 32});
    price_ = AddField(form_, "Цена", {10, 40, 190, 62});
    // The edit order as a load leaves it, so that a reload gives back the same record.
    form_->RenumberEditOrder();
    Application->ProcessMessages();
    // The form as it was loaded, then with its fields.
    Tick();
    // Numbers in the tests are written relative to base_, and some tables use plain figures that
    // hold just for a value of 2. The assertions stop a test here if the start of the series ever
    // changes.
    base_ = List()->Count();
    ASSERT_EQ(base_, 2);
    ASSERT_EQ(List()->Current, base_);
  }
  // The session ends while the fake clock is still in place, so that no timer of the plug-in goes
  // over to real time during the shutdown.
  void TearDown() override {
    DesignerToolsFixture::TearDown();
    clock_.reset();
  }

  // Looks the plug-in up on each call. The cast gives null if it is not registered, and callers
  // use the result unchecked.
  TScenarioUndoPlugin* Undo() const {
    return dynamic_cast<TScenarioUndoPlugin*>(app_->FindPlugin(TScenarioUndoPlugin::StaticClass()));
  }
  // The key is made of three parts: the type's id, the form's GUID and the configuration's GUID.
  // It needs a live form_ and a session that has snapshots, so tests that close the form or end
  // the session build their own key or ask the plug-in directly.
  TFormSnapList* List() const { return Undo()->Snaps()->GetList(MakeFormSnapAddr(form_->FormAddr()->IDT, form_->FormAddr()->FormGUID, form_->ConfigurationGUID())); }
  // One timer period of the plug-in.
  void Tick() { clock_->Advance(5000); }
  // Moves both side edges by dx, so the width stays and the top stays at 10, which keeps the field
  // findable. The ASSERT leaves just this helper, not the calling test.
  void MoveName(int32_t dx) {
    TDEditField* field = NameField();
    ASSERT_NE(field, nullptr);
    const TRect r = Bounds(field);
    field->Control()->SetBoundsRect({r.Left + dx, r.Top, r.Right + dx, r.Bottom});
  }
  // The field over the attribute "Имя" on the form as it is now (the entities are made anew by
  // every restore); its left edge.
  TDEditField* NameField() const {
    // Takes the first field whose top edge is 10. A test that moved the name vertically, or put
    // another field at that height, would get null or the wrong field.
    for (int32_t i = 0; i < form_->GetChildCount(); ++i)
      if (auto* field = dynamic_cast<TDEditField*>(form_->GetChild(i)))
        if (field->Control()->GetBoundsRect().Top == 10) return field;
    return nullptr;
  }
  // Gives -1 when the field is missing, as on the form before its fields were added. The moves in
  // these tests keep the real left edge above zero, so the two cannot be confused.
  int32_t NameLeft() const {
    TDEditField* field = NameField();
    return field != nullptr ? field->Control()->GetBoundsRect().Left : -1;
  }
  // The form's record as a snapshot would hold it.
  TObjHolder Record() const {
    // Saves the live form through the session into a new record that the returned holder owns. Two
    // such records can be compared byte by byte to prove that a form did not change.
    TObjMaker maker = TObjMaker::CreateNew();
    Session()->SaveEntityTree(maker, form_, 0);
    return TObjHolder(maker.ExtractObj(true));
  }
  // The series from the fields on: the name at 10 in snapshot base_, then moved by 10 in each of
  // the n - 1 snapshots after it.
  void TakeSteps(int n) {
    // Starts at 1 because snapshot base_ already stands for the first step. TakeSteps(3) moves the
    // name to 20 and 30 and leaves 2 + 2 = 4 snapshots; TakeSteps(1) would do nothing.
    for (int i = 1; i < n; ++i) {
      MoveName(10);
      Tick();
    }
  }
  static std::string UndoFile() { return ExpandStartupPath("scenarioundo.stg"); }

  // Optional, so that the clock can be put in place after the session is up and taken away after
  // it has ended.
  std::optional<TUITestClock> clock_;
  int32_t base_ = 0;
  TDesignForm* form_ = nullptr;
  // This pointer and price_ lead to the fields as SetUp made them. After the first undo, redo or
  // jump they are stale, so use NameField() from then on.
  TDEditField* name_ = nullptr;
  TDEditField* price_ = nullptr;
};

TEST_F(ScenarioUndoTest, AnUnchangedFormKeepsOneSnapshotAndEachChangeAddsOne) {
  // Thirty seconds with no edit: six timer periods, and each finds the digest of the newest
  // snapshot again.
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_EQ(List()->Count(), base_) << "equal digests are not stored again";
  EXPECT_EQ(List()->Current, base_);
  MoveName(5);
  Tick();
  // The second period after one move has nothing new to store, so a single edit gives a single
  // snapshot however long the clock runs on.
  Tick();
  EXPECT_EQ(List()->Count(), base_ + 1);
  EXPECT_EQ(List()->Current, base_ + 1);
  // Index base_ is 2, the third and newest snapshot. Its data is not kept in memory even while it
  // is the current one.
  EXPECT_EQ(List()->GetSnap(base_)->Data.get(), nullptr) << "memory keeps only the description and digest";
  EXPECT_FALSE(MD5IsEmpty(List()->GetSnap(base_)->Digest));
}

TEST_F(ScenarioUndoTest, UndoAndRedoWalkTheSeriesAndStopAtItsEnds) {
  TakeSteps(3);  // the form without fields, then the name at 10, 20, 30
  ASSERT_EQ(List()->Count(), 4);
  // One continuous walk and not separate cases: each row begins where the row before it ended, so
  // rows cannot be reordered or dropped alone. Four snapshots give Current values from 1 to 4, and
  // the rows that press on at either end must leave both the position and the form as they are.
  struct Case {
    const char* what;
    bool undo;
    int32_t current_after;
    int32_t left_after;  // -1: no such field
  } cases[] = {
      {"undo", true, 3, 20},
      {"undo", true, 2, 10},
      {"undo to the form as it was loaded", true, 1, -1},
      {"undo at the first does nothing", true, 1, -1},
      {"redo gives back the state undo left", false, 2, 10},
      {"redo", false, 3, 20},
      {"redo to the last", false, 4, 30},
      {"redo at the last does nothing", false, 4, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.undo)
      Undo()->Undo();
    else
      Undo()->Redo();
    EXPECT_EQ(List()->Current, c.current_after);
    EXPECT_EQ(List()->Count(), 4) << "a restored form is not stored again";
    EXPECT_EQ(NameLeft(), c.left_after);
    EXPECT_FALSE(form_->LoadErrors());
  }
}

// A field placed just now holds an edit order that a load renumbers: the form as reloaded differs
// from its record only by that, and the next snapshot must not count it as an edit.
TEST_F(ScenarioUndoTest, AFieldPlacedJustNowCanBeUndoneAndRedone) {
  // Unlike in SetUp, the edit order is deliberately not renumbered here, which leaves the
  // difference between the live form and its reloaded copy that this test is about.
  AddField(form_, "Цена", {10, 100, 190, 122});
  Tick();
  ASSERT_EQ(List()->Count(), base_ + 1);
  Undo()->Undo();
  EXPECT_EQ(form_->GetChildCount(), 4) << "the two fields with their labels";
  Tick();
  EXPECT_EQ(List()->Count(), base_ + 1) << "the reload is no edit";
  Undo()->Redo();
  EXPECT_EQ(List()->Current, base_ + 1);
  EXPECT_EQ(form_->GetChildCount(), 6);
}

TEST_F(ScenarioUndoTest, AnEditAfterTwoUndosCutsTheRedoSeries) {
  // Five snapshots with the name at 40 in the last. Two undos go back to Current 3 with the name
  // at 20, and moving it by -3 gives 17. The next period drops snapshots 4 and 5 and stores the 17
  // as the new number 4.
  TakeSteps(4);
  Undo()->Undo();
  Undo()->Undo();
  ASSERT_EQ(List()->Current, base_ + 1);
  MoveName(-3);
  Tick();
  EXPECT_EQ(List()->Current, base_ + 2);
  EXPECT_EQ(List()->Count(), List()->Current) << "both redo snapshots freed";
  Undo()->Redo();
  EXPECT_EQ(List()->Current, base_ + 2) << "nothing to redo";
  EXPECT_EQ(NameLeft(), 17);
}

TEST_F(ScenarioUndoTest, RedoAfterAnEditDoesNothingButStoreTheEdit) {
  // Undo goes from 30 back to 20 and the move makes it 21. Redo first stores that edit, which cuts
  // the old step ahead, and so finds nothing to go to. Current is 4 just as a real redo would
  // leave it; the left edge, 21 and not 30, is what tells the two apart.
  TakeSteps(3);
  Undo()->Undo();
  MoveName(1);
  Undo()->Redo();
  EXPECT_EQ(List()->Current, base_ + 2);
  EXPECT_EQ(List()->Count(), base_ + 2);
  EXPECT_EQ(NameLeft(), 21) << "the edit stays";
}

TEST_F(ScenarioUndoTest, WithADialogInFrontNothingIsTakenOrRestored) {
  TakeSteps(2);
  struct Case {
    const char* what;
    bool undo_list;
  } cases[] = {{"the undo list", true}, {"another dialog", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared outside the branch so that the dialog stays open through the checks and goes at
    // other.reset().
    std::unique_ptr<TQXCustomDialog> other;
    if (c.undo_list) {
      Undo()->ShowUndoList();
    } else {
      TLayoutScope scope;
      other = std::make_unique<TQXCustomDialog>(nullptr);
    }
    if (other != nullptr) {
      other->SetParent(Session()->DesktopPanel());
      other->SetBounds(600, 20, 200, 150);
      other->Show();
    }
    Application->ProcessMessages();
    // With no form entity in front, the timer, Undo, Redo and the list are all expected to do
    // nothing. The checks below mean little unless this holds.
    ASSERT_EQ(Undo()->FrontFormEntity(), nullptr);
    MoveName(7);
    Tick();
    EXPECT_EQ(List()->Count(), base_ + 1) << "no snapshot";
    Undo()->Undo();
    Undo()->Redo();
    EXPECT_EQ(List()->Current, base_ + 1);
    EXPECT_EQ(NameLeft(), 27);
    // Counted before the call, so that a list opened by it would show up as one more child entity
    // of the form.
    const int32_t lists = static_cast<int32_t>(ChildrenOf<TCustomScenarioEntity>(form_).size());
    Undo()->ShowUndoList();
    EXPECT_EQ(static_cast<int32_t>(ChildrenOf<TCustomScenarioEntity>(form_).size()), lists);
    int32_t dialogs = 0;
    // The comparison adds 1 for each snapshot list among the open windows and 0 for others.
    for (int32_t i = 0; i < FormManager().Count(); ++i) dialogs += dynamic_cast<TSnapListDialog*>(FormManager().GetForm(i)) != nullptr;
    EXPECT_EQ(dialogs, c.undo_list ? 1 : 0) << "no second list";
    // The form to the front again, as the designer clicks on it; its edit is taken then.
    for (int32_t i = FormManager().Count() - 1; i >= 0; --i)
      if (auto* list = dynamic_cast<TSnapListDialog*>(FormManager().GetForm(i))) delete list;
    other.reset();
    FormManager().BringToFront(form_->Window());
    Application->ProcessMessages();
    ASSERT_EQ(Undo()->FrontFormEntity(), form_);
    // Undoes the move by 7 by hand. The name is at 20 again as in the newest snapshot, so the
    // period stores nothing and the next case starts from the same three snapshots.
    MoveName(-7);
    Tick();
    ASSERT_EQ(List()->Count(), base_ + 1);
  }
}

TEST_F(ScenarioUndoTest, InRunModeTheActionsAreOffAndNothingIsTaken) {
  Session()->SetDesignMode(false);
  ASSERT_TRUE(Session()->RunMode());
  for (TDesignAction* action : {Undo()->UndoAction(), Undo()->RedoAction(), Undo()->ShowUndoListAction()})
    EXPECT_FALSE(action->Enabled()) << action->Name();
  // An edit, a timer period and a direct call to Undo(), which goes past the disabled actions.
  // None of them may touch the series in run mode.
  MoveName(4);
  Tick();
  Undo()->Undo();
  EXPECT_EQ(List()->Count(), base_);
  EXPECT_EQ(List()->Current, base_);
  // No Tick follows: the switch to design mode by itself stores the move made while running.
  Session()->SetDesignMode(true);
  EXPECT_TRUE(Undo()->UndoAction()->Enabled());
  EXPECT_EQ(List()->Count(), base_ + 1) << "the switch back takes the form as it is";
}

TEST_F(ScenarioUndoTest, SeveralPressesBeforeTheLoopRunsGiveOneUndo) {
  TakeSteps(4);
  const int32_t last = base_ + 3;
  ASSERT_EQ(List()->Current, last);
  // Three presses before messages are processed must collapse into one step, from 5 to 4. Running
  // them one by one would end at 2.
  for (int i = 0; i < 3; ++i) Undo()->UndoAction()->Execute();
  EXPECT_EQ(List()->Current, last) << "the handler only posts";
  Application->ProcessMessages();
  EXPECT_EQ(List()->Current, last - 1) << "one undo call";
  for (int i = 0; i < 2; ++i) Undo()->RedoAction()->Execute();
  Application->ProcessMessages();
  EXPECT_EQ(List()->Current, last);
}

TEST_F(ScenarioUndoTest, EachFormHasItsOwnSeries) {
  TDesignForm* second = Open(*NewCard("Вторая"));
  ASSERT_NE(second, nullptr);
  // The new form has its own timer history: the load gives the first snapshot, the first period
  // stores the field, and the second period finds no change.
  AddField(second, "Цена", {10, 10, 190, 32});
  FormManager().BringToFront(second->Window());
  Application->ProcessMessages();
  Tick();
  Tick();
  EXPECT_EQ(List()->Count(), base_);
  const TFSFormAddr key =
      MakeFormSnapAddr(second->FormAddr()->IDT, second->FormAddr()->FormGUID, second->ConfigurationGUID());
  EXPECT_EQ(Undo()->Snaps()->GetList(key)->Count(), 2) << "as loaded, then with its field";
}

// A desktop of the designer is a form of its own kind: its edits are undone in the same way.
TEST_F(ScenarioUndoTest, ADesignersDesktopHasItsSeriesToo) {
  // The card is closed first, and form_ is cleared because it no longer points to a form. List(),
  // NameLeft() and Record() all go through form_, so this test keeps a key and a list of its own.
  TCustomScenarioEntity::FreeEntity(form_);
  form_ = nullptr;
  const std::unique_ptr<TOMFormAddr> addr =
      NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Склад", ftDesktop, fkObject);
  TFormLoadParams params;
  // The parameters get a copy, since addr is needed again below to build the key.
  params.SetObjectAddr(addr->Clone());
  Session()->LoadForm(params);
  auto* desktop = dynamic_cast<TCustomFormEntity*>(params.Entity);
  ASSERT_NE(desktop, nullptr);
  Application->ProcessMessages();
  ASSERT_EQ(Undo()->FrontFormEntity(), desktop);
  TDecorLabel* label = AddDecoration<TDecorLabel>(desktop, {10, 10, 110, 30});
  // Done before the first period for the same reason as in SetUp: a reload must give back the same
  // record.
  desktop->RenumberEditOrder();
  Tick();
  const TFSFormAddr key = MakeFormSnapAddr(addr->IDT, addr->FormGUID, desktop->ConfigurationGUID());
  TFormSnapList* list = Undo()->Snaps()->GetList(key);
  // Read from the series and not assumed, so the checks hold whatever number of snapshots the load
  // left, provided there is at least one.
  const int32_t placed = list->Current;
  ASSERT_GE(placed, 1);
  label->Control()->SetBoundsRect({60, 10, 160, 30});
  Tick();
  ASSERT_EQ(list->Current, placed + 1);
  Undo()->Undo();
  EXPECT_EQ(list->Current, placed);
  // The label pointer from before the undo is stale, so the label is fetched again after each
  // step. A size of 1 also shows that the restore replaced the label and did not add a second one.
  auto labels = ChildrenOf<TDecorLabel>(desktop);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(Bounds(labels[0]).Left, 10);
  Undo()->Redo();
  labels = ChildrenOf<TDecorLabel>(desktop);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(Bounds(labels[0]).Left, 60);
}

TEST_F(ScenarioUndoTest, TheFileLivesForOneDesignerSessionAndAPlainUserGetsNone) {
  const std::string file = UndoFile();
  // With the session ended Snaps() is null and List() must not be called; the checks below ask the
  // plug-in itself.
  app_->EndSession();
  Application->ProcessMessages();
  EXPECT_FALSE(FileExists(file)) << "deleted at the end";
  EXPECT_EQ(Undo()->Snaps(), nullptr);

  // A file left behind is not read: the new session starts empty.
  {
    // The inner block closes the stream, so the junk is on disk before the next session opens the
    // same path.
    std::ofstream junk(file, std::ios::binary);
    junk << "left over from a session that died";
  }
  StartDesigner();
  Session()->SetDesignMode(true);
  ASSERT_NE(Undo()->Snaps(), nullptr);
  EXPECT_TRUE(Undo()->Timer()->Enabled());
  EXPECT_TRUE(Undo()->UndoAction()->Enabled());
  // The store must answer although the file held junk a moment ago. Zero for an address that was
  // not used shows that it is open and readable.
  EXPECT_EQ(Undo()->Snaps()->Store()->GetCount(MakeFormSnapAddr(1, TGUID{}, "Forms")), 0);

  StartUser();
  Session()->SetDesignMode(true);
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(Undo()->Snaps(), nullptr);
  EXPECT_FALSE(Undo()->Timer()->Enabled());
  for (TDesignAction* action : {Undo()->UndoAction(), Undo()->RedoAction(), Undo()->ShowUndoListAction()})
    EXPECT_FALSE(action->Enabled()) << action->Name();
  // Called directly, because the disabled actions would stop a press before it got here. With no
  // snapshots both calls must return quietly and must not create the file.
  Undo()->TakeSnapshotNow();
  Undo()->Undo();
  EXPECT_FALSE(FileExists(file));
}

TEST(FormSnapsTest, TheSeriesIsWrittenBackWhenTheSnapshotsCloseAndReadAgainByANewList) {
  // The process id in the folder name keeps test runs going on at the same time out of each
  // other's files.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qx_snaps_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "undo.stg").string();
  const TFSFormAddr key = MakeFormSnapAddr(7, TGUID{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, "Forms");
  // Same type id and configuration as key, with just the GUID different, so the two series stay
  // apart only if the GUID is part of the address.
  const TFSFormAddr other = MakeFormSnapAddr(7, TGUID{}, "Forms");
  {
    TFormSnaps snaps(file);
    TFormSnapList* list = snaps.GetList(key);
    for (const char* text : {"first", "second", "third"}) {
      auto snap = std::make_unique<TFormUndoSnap>();
      snap->Descr = text;
      TObjMaker maker = TObjMaker::CreateNew();
      maker.PutStr(1, text);
      snap->Data.reset(maker.ExtractObj(true));
      list->Add(std::move(snap));
    }
    // Set to 2 of 3 on purpose. If the position were not stored and merely taken from the count,
    // the second block would read 3. The series reaches the file when snaps goes out of scope at
    // the end of this block.
    list->Current = 2;
    EXPECT_EQ(snaps.GetList(other)->Count(), 0);
  }
  {
    TFormSnaps snaps(file);
    TFormSnapList* list = snaps.GetList(key);
    EXPECT_EQ(list->Current, 2);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->GetSnap(1)->Descr, "second");
    EXPECT_TRUE(MD5IsEmpty(list->GetSnap(1)->Digest)) << "read back without its digest";
    // The holder keeps the cell alive while maker reads from it.
    TCellHolder data(list->GetSnap(2)->ReadData());
    TObjMaker maker(data.get(), false);
    EXPECT_EQ(maker.GetStr(1), "third");
    // Index 3 is one past the last of three snapshots: the answer is null and not an error.
    EXPECT_EQ(list->GetSnap(3), nullptr);
    EXPECT_EQ(snaps.GetList(other)->Count(), 0);
  }
  std::filesystem::remove_all(folder);
}

// Records in the undo file that a form must never be loaded from: each is skipped with a log
// line, the form stays as it is and the step is not taken.
TEST_F(ScenarioUndoTest, ADamagedSnapshotIsSkippedAndTheFormStaysUnchanged) {
  TakeSteps(2);
  const TFSFormAddr key = List()->Addr();
  // Holds the form with the name at 20. It serves twice, as the source of the broken copy and as
  // the record that repairs the series at the end.
  TObjHolder good(Record());
  auto other_class = [] {
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutStr(1, "TDecorLabel");
    return maker.ExtractObj(true);
  };
  auto no_name = [] {
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutInt(1, 5);
    return maker.ExtractObj(true);
  };
  // Carries the form's real class name, so the record passes the check of the class and has to be
  // refused for its child, an integer where a record is expected. The inner block closes the
  // nested level before the record is extracted.
  auto child_not_a_record = [this] {
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutStr(1, form_->ClassName());
    {
      TMakerLevel children(maker, 4);
      maker.PutInt(1, 7);
    }
    return maker.ExtractObj(true);
  };
  auto short_int = [this] {
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutStr(1, form_->ClassName());
    {
      TMakerLevel properties(maker, 2);
      // The cell is cut to 6 bytes after it was made, then handed over to the maker, which is why
      // it is released from its holder.
      TCellHolder cell(IntCell(3));
      CellSetSize(cell.get(), 6);
      maker.PutCell(1, cell.release());
    }
    return maker.ExtractObj(true);
  };
  // Works on a copy, because good itself must stay whole for the last step of the test.
  auto bad_offset = [&good] {
    PObj copy = ObjCopy(good.get());
    uint8_t* bytes = reinterpret_cast<uint8_t*>(copy);
    bytes[8] = 0xF0;
    bytes[9] = 0xFF;
    bytes[10] = 0xFF;
    return copy;
  };
  struct Case {
    const char* what;
    std::function<PCell()> make;
  } cases[] = {
      {"not a record", [] { return IntCell(42); }},
      {"an offset outside the block", bad_offset},
      {"a record of another class", other_class},
      {"no class name", no_name},
      {"a child that is no record", child_not_a_record},
      {"an integer cell shorter than its value", short_int},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TCellHolder bad(c.make());
      // Index base_ - 1 is the second snapshot, the one an undo from Current 3 goes to. Snapshot
      // data is not kept in memory, so writing to the store is enough for the next undo to meet
      // the bad record.
      Undo()->Snaps()->Store()->WriteRes(key, base_ - 1, bad.get());
    }
    ASSERT_EQ(List()->Current, base_ + 1);
    // Taken anew in each case. An undo that changed the form and then gave up would differ from it
    // even if the number of children were the same.
    TObjHolder before(Record());
    const int32_t children = form_->GetChildCount();
    Undo()->Undo();
    EXPECT_EQ(List()->Current, base_ + 1) << "no step";
    EXPECT_EQ(form_->GetChildCount(), children);
    TObjHolder after(Record());
    EXPECT_TRUE(CellEqual(before.get(), after.get())) << "the form unchanged";
    EXPECT_NE(LogText().find("Снимок формы пропущен"), std::string::npos);
  }
  // The good record back: the step goes.
  Undo()->Snaps()->Store()->WriteRes(key, base_ - 1, good.get());
  // The repaired slot holds the form at 20 and not the 10 it first held, so the position is what
  // is checked here, not the field.
  Undo()->Undo();
  EXPECT_EQ(List()->Current, base_);
}

TEST_F(ScenarioUndoTest, TheListShowsEverySnapshotAndJumpsToTheOneChosen) {
  TakeSteps(3);
  Undo()->ShowUndoList();
  TSnapListDialog* dialog = nullptr;
  for (int32_t i = 0; i < FormManager().Count() && dialog == nullptr; ++i)
    dialog = dynamic_cast<TSnapListDialog*>(FormManager().GetForm(i));
  ASSERT_NE(dialog, nullptr);
  Application->ProcessMessages();
  TQXTreeItemList* items = dialog->Tree()->Items();
  ASSERT_EQ(items->Count(), 4);
  // One mark for each item, so a single comparison shows both which snapshot is current and that
  // no other item is checked.
  auto checked = [items] {
    std::string marks;
    for (int32_t i = 0; i < items->Count(); ++i) marks += static_cast<TQXRadioItem*>(items->GetItem(i))->Checked() ? "x" : "-";
    return marks;
  };
  auto text = [items](int32_t i) { return static_cast<TQXRadioItem*>(items->GetItem(i))->GetTextContainer()->Text(); };
  EXPECT_EQ(checked(), "---x");
  EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Список отмены");
  // Labels give the time since the session's clock began. The load is at 0 s and the periods
  // follow at 5, 10 and 15 s.
  EXPECT_EQ(text(0), "0:00:00") << "taken when the form was loaded";
  EXPECT_EQ(text(1), "0:00:05");
  EXPECT_EQ(text(3), "0:00:15");
  EXPECT_EQ(dialog->Tree()->GetSelected(), items->GetItem(3));
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/scenario_undo_list.png"));

  // A click on the second item's radio button: a jump, with no snapshot of the present first.
  MoveName(3);
  static_cast<TQXRadioItem*>(items->GetItem(1))->SetChecked(true);
  // Item 1 is the second snapshot, so Current becomes 2. The name was at 33 after the last move;
  // that edit is dropped, the count stays 4 and the name is back at 10.
  EXPECT_EQ(List()->Current, 2);
  EXPECT_EQ(List()->Count(), 4);
  EXPECT_EQ(NameLeft(), 10);
  EXPECT_EQ(checked(), "-x--");

  // The default action on the selected item.
  dialog->Tree()->SetSelected(items->GetItem(2));
  ASSERT_TRUE(dialog->GoAction()->Enabled());
  dialog->GoAction()->Execute();
  EXPECT_EQ(List()->Current, 3);
  EXPECT_EQ(NameLeft(), 20);
  EXPECT_EQ(checked(), "--x-");

  // The list follows the series on its own timer.
  FormManager().BringToFront(form_->Window());
  Application->ProcessMessages();
  // The form stands at snapshot 3 of 4. The edit cuts number 4 and is stored in its place at 20 s,
  // so the count is the same and the changed label of the last item shows that it is a new one.
  MoveName(50);
  Tick();
  EXPECT_EQ(items->Count(), 4) << "the redo step cut, the new one added";
  EXPECT_EQ(checked(), "---x");
  EXPECT_NE(text(3), "0:00:15");
}

// Edits for 20 seconds on the fake clock, three undos and one redo: the form equals its snapshot
// byte for byte after each step.
TEST_F(ScenarioUndoTest, EditsThenUndosAndARedoGiveBackEachSnapshotExactly) {
  Tick();
  // Moves come at seconds 4, 8, 12, 16 and 20, the price changes at second 10, and the timer fires
  // after seconds 5, 10, 15 and 20. Each of the four periods sees a change, which makes 2 + 4 = 6
  // snapshots, the last with the name at 10 + 60 = 70.
  for (int second = 1; second <= 20; ++second) {
    if (second % 4 == 0) MoveName(second);
    if (second == 10) price_->Control()->SetBoundsRect({30, 80, 210, 102});
    clock_->Advance(1000);
  }
  const int32_t steps = List()->Count();
  // Three undos need at least four snapshots to walk back through.
  ASSERT_GE(steps, 4);
  ASSERT_EQ(List()->Current, steps);
  // Turns the one-based Current into an index and reads the data from the file, so the comparison
  // is with what was stored and not with something left in memory.
  auto snapshot = [this](int32_t current) {
    TFormUndoSnap* snap = List()->GetSnap(current - 1);
    return TCellHolder(snap->ReadData());
  };
  struct Case {
    const char* what;
    bool undo;
  } cases[] = {{"undo 1", true}, {"undo 2", true}, {"undo 3", true}, {"redo", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t before = List()->Current;
    c.undo ? Undo()->Undo() : Undo()->Redo();
    ASSERT_EQ(List()->Current, before + (c.undo ? -1 : 1));
    TObjHolder now(Record());
    TCellHolder stored(snapshot(List()->Current));
    // The sizes are compared on their own first, so a failure tells a record of another length
    // from one with other bytes.
    EXPECT_EQ(CellSize(now.get()), CellSize(stored.get()));
    EXPECT_TRUE(CellEqual(now.get(), stored.get()));
  }
  EXPECT_EQ(List()->Count(), steps) << "no step stored anew";
}

}  // namespace
}  // namespace qx::test
