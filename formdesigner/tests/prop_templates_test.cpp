// Property templates: what a template writes (its active values only), what the template tool
// shows after a template was applied and after a hand change, the empty template that matches
// everything, two templates of one name, the list dialog's Cancel, the stored list across a
// restart, a damaged stored list that must not stop the session, the stored records' layout, and
// a picture of the edit dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/tests/prop_tools_fixture.h"
#include "forms/design/prop_editors.h"
#include "foundation/cells/blob.h"
#include "foundation/registry/app_config.h"
#include "platform/ui/canvas.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// The tests capture panels with Snapshot, put the sets into the plug-in's list or a list of their
// own, and then drive the template tool or a dialog. Results are read from the panels, the combo,
// the list or the stored cell. The list in memory and the value in the configuration store are
// separate states, so a test that edits the plug-in's list directly calls NotifyTemplatesChanged
// before it relies on the change. Modal dialogs are answered by a call queued before they open.
class PropTemplatesTest : public PropToolsFixture {
protected:
  std::string StoredTemplates() {
    TConfigStore store(kTemplatesStore);
    PCell cell = store.ReadValue(kTemplatesValue);
    return cell == nullptr ? "<none>" : CellToHex(cell);
  }
  // Messages are pumped between the two sessions, so work the old one left queued runs before the
  // new one starts. Plug-in, tool and editor pointers fetched earlier must be fetched again
  // afterwards.
  void Restart() {
    app_->EndSession();
    Application->ProcessMessages();
    StartDesigner();
  }
  // Keeps the list's order and its duplicates, so a comparison with the result checks both.
  static std::vector<std::string> Names(const TTemplateList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.GetTemplate(i)->Name);
    return names;
  }
};

TEST_F(PropTemplatesTest, ATemplateWritesOnlyItsActiveValues) {
  PanelOf(panels_[1])->SetColor(0x0000FF);
  PanelOf(panels_[1])->SetWidth(77);
  // Panel 1 is now 77 wide, so a template that wrote its inactive width as well would show up in
  // the width check below.
  std::unique_ptr<TComValues> red = Snapshot(panels_[1], "Красный", {kBackId});
  // The snapshot holds every value; only the background colour is active.
  EXPECT_NE(red->Find(kWidthId), nullptr);
  EXPECT_FALSE(red->Find(kWidthId)->Active);
  // Taken before the template is applied. Panels 0 and 2 were made the same width, so one number
  // serves both.
  const int32_t width = PanelOf(panels_[0])->Width();
  Select({panels_[0], panels_[2]});
  TPropTool* tool = Plugin()->FindTool(kTemplatePropId);
  // The property gets a clone because red stays owned by the unique_ptr of this test.
  static_cast<TCPropTemplate*>(tool->Prop())->SetValue(TComValues::Clone(red.get()));
  Plugin()->ApplyProp(tool->Prop());
  for (TDecorPanel* panel : {panels_[0], panels_[2]}) {
    EXPECT_EQ(PanelOf(panel)->Color(), 0x0000FF);
    EXPECT_EQ(PanelOf(panel)->Width(), width);
  }
  // A template property without a set writes nothing.
  TTestLookAdapter::Writes = 0;
  static_cast<TCPropTemplate*>(tool->Prop())->SetValue(nullptr);
  Plugin()->ApplyProp(tool->Prop());
  // The counter goes up on a write even if the value stays the same, so zero shows more than
  // unchanged panels would.
  EXPECT_EQ(TTestLookAdapter::Writes, 0);
}

TEST_F(PropTemplatesTest, TheToolShowsTheAppliedTemplateUntilAValueIsChangedByHand) {
  PanelOf(panels_[2])->SetColor(0x0000FF);
  // release() gives up the unique_ptr's ownership; from here on the test does not delete the set.
  Templates()->Templates().Add(Snapshot(panels_[2], "Красный", {kBackId}).release());
  Templates()->NotifyTemplatesChanged();
  TToolLink* link = PlaceTool(kTemplatePropId);
  TToolLink* color = PlaceTool(kBackId);
  auto* editor = EditorOf<TTemplateTBEditor>(link);
  ASSERT_NE(editor, nullptr);
  Select({panels_[0]});
  EXPECT_EQ(editor->Combo()->GetText(), "[ Не по шаблону ]");
  // The two items are the "not by template" entry and the one template, which is why the choice
  // below takes index 1.
  ASSERT_EQ(editor->Combo()->GetItems()->Count(), 2);
  // The user chooses the template: the panel takes it and the combo names it.
  editor->Combo()->SetSelected(editor->Combo()->GetItems()->GetItem(1));
  Application->ProcessMessages();
  EXPECT_EQ(PanelOf(panels_[0])->Color(), 0x0000FF);
  EXPECT_EQ(editor->Combo()->GetText(), "Красный");
  // A hand change of the template's value.
  auto* color_editor = EditorOf<TColorTBEditor>(color);
  // Assigning Value only changes the editor's property; PropChanged carries it to the selection.
  // The panel then has 0x00FF00 against the template's active 0x0000FF, so the match is lost.
  static_cast<TCPropColor*>(color_editor->Prop())->Value = 0x00FF00;
  color_editor->PropChanged();
  Application->ProcessMessages();
  EXPECT_EQ(editor->Combo()->GetText(), "[ Не по шаблону ]");
}

TEST_F(PropTemplatesTest, AnEmptyTemplateMatchesEveryComponentAndTwoOfOneNameAreKept) {
  Templates()->Templates().Add(Snapshot(panels_[0], "Все", {}).release());
  Templates()->Templates().Add(Snapshot(panels_[0], "Дубль", {kWidthId}).release());
  // Same name as the set before, but taken from another panel and with another active Id, which is
  // how the two are told apart after loading.
  Templates()->Templates().Add(Snapshot(panels_[1], "Дубль", {kLeftId}).release());
  Templates()->NotifyTemplatesChanged();
  auto* editor = EditorOf<TTemplateTBEditor>(PlaceTool(kTemplatePropId));
  // Panel 0 also matches the first "Дубль", whose width was taken from it. The combo still names
  // "Все", the earlier one in the list.
  for (TDecorPanel* panel : panels_) {
    Select({panel});
    EXPECT_EQ(editor->Combo()->GetText(), "Все");
  }
  // Three templates and the "not by template" entry; equal names are not merged.
  EXPECT_EQ(editor->Combo()->GetItems()->Count(), 4);
  TCellHolder packed(Templates()->Templates().SaveToCell());
  TTemplateList loaded;
  loaded.LoadFromCell(packed.get());
  EXPECT_EQ(Names(loaded), std::vector<std::string>({"Все", "Дубль", "Дубль"}));
  // The third set still has left active and width not, so the order and the active flags came
  // through the cell as well as the names.
  EXPECT_TRUE(loaded.GetTemplate(2)->Find(kLeftId)->Active);
  EXPECT_FALSE(loaded.GetTemplate(2)->Find(kWidthId)->Active);
}

TEST_F(PropTemplatesTest, MatchingComparesTheActiveCellsByteForByte) {
  // The fixed side of every comparison. The cases alter only the template, which starts as a
  // snapshot of the same panel and therefore equal in all values.
  std::unique_ptr<TComValues> values = Snapshot(panels_[0], "", {});
  struct TCase {
    const char* name;
    std::vector<std::string> active;
    std::function<void(TComValues&)> change;
    bool matches;
  };
  // The third and fourth cases make the same change, width replaced by 1. With only the colour
  // active it is ignored and the template matches; with width active it breaks the match. In the
  // last case the active value keeps its cell but has an Id the set does not hold, which counts as
  // a mismatch.
  const std::vector<TCase> cases = {
      {"no active value", {}, [](TComValues& t) { t.Find(kWidthId)->Value.reset(IntCell(1)); }, true},
      {"equal active values", {kWidthId, kBackId}, [](TComValues&) {}, true},
      {"an inactive value differs", {kBackId}, [](TComValues& t) { t.Find(kWidthId)->Value.reset(IntCell(1)); }, true},
      {"an active value differs", {kWidthId}, [](TComValues& t) { t.Find(kWidthId)->Value.reset(IntCell(1)); }, false},
      {"an active Id the set lacks", {kWidthId},
       [](TComValues& t) { t.Find(kWidthId)->Id = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"; }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh snapshot for each case, so a change made by one does not carry over to the next.
    std::unique_ptr<TComValues> templ = Snapshot(panels_[0], "T", c.active);
    c.change(*templ);
    EXPECT_EQ(TComValues::MatchesTemplate(*templ, *values), c.matches);
  }
}

TEST_F(PropTemplatesTest, TheStoredRecordsAreLaidOutFieldByField) {
  TTemplateList list;
  auto* templ = new TComValues;
  templ->Name = "Рамка";
  // The set is filled only after it was added. The list keeps this very object, so the later
  // changes through templ appear in the saved blob.
  list.Add(templ);
  TCPropInteger width;
  width.Id = kWidthId;
  width.SetValue(5);
  templ->AddFromProp(width);
  templ->ValueAt(0)->Active = true;
  TCellHolder blob(list.SaveToCell());
  ObjValidate(blob.get());
  TObjMaker maker(blob.get(), false);
  ASSERT_EQ(maker.Count(0), 1);
  // Each TMakerLevel goes one step deeper: into the first set, then its field 1 with the values,
  // then the first value. Count(0) therefore counts sets at the top and values further down, and
  // the same field number means different things at different levels.
  TMakerLevel set(maker, 1);
  EXPECT_EQ(maker.GetStr(2), "Рамка");
  TMakerLevel values(maker, 1);
  ASSERT_EQ(maker.Count(0), 1);
  TMakerLevel value(maker, 1);
  EXPECT_EQ(maker.GetStr(1), kWidthId);
  EXPECT_EQ(CellToInt(maker.GetCell(2)), 5);
  EXPECT_TRUE(maker.GetBool(3));
}

TEST_F(PropTemplatesTest, DeletingInTheListDialogAndCancellingKeepsTheTemplates) {
  Templates()->Templates().Add(Snapshot(panels_[0], "Первый", {kBackId}).release());
  Templates()->Templates().Add(Snapshot(panels_[0], "Второй", {kWidthId}).release());
  Templates()->NotifyTemplatesChanged();
  auto* editor = EditorOf<TTemplateTBEditor>(PlaceTool(kTemplatePropId));
  Select({panels_[0]});
  struct TCase {
    const char* name;
    int32_t result;
    std::vector<std::string> left;
  };
  // Both cases work on the same list, so cancel has to come first: it leaves two templates for the
  // ok case to delete from.
  for (const TCase& c : std::vector<TCase>{{"cancel", 2, {"Первый", "Второй"}}, {"ok", 1, {"Второй"}}}) {
    SCOPED_TRACE(c.name);
    // Catches a run in which the queued call found no dialog, since the checks inside it would
    // then be skipped silently.
    bool answered = false;
    // Queued before EditTemplates because that call returns only after the dialog has closed; the
    // lambda runs while it is open.
    QueueCall([&] {
      auto* dialog = FindModal<TTemplListDialog>(app_->GetMainPanel());
      if (dialog == nullptr) return;
      answered = true;
      EXPECT_FALSE(dialog->DeleteAction()->Enabled());
      EXPECT_TRUE(dialog->CreateAction()->Enabled());
      dialog->Tree()->SetSelected(dialog->Tree()->Items()->GetItem(0));
      EXPECT_TRUE(dialog->DeleteAction()->Enabled());
      dialog->DeleteAction()->Execute();
      // The dialog's list is already down to one in both cases, yet after cancel the plug-in still
      // has two. Deleting thus works on a separate list that only result 1 takes over.
      EXPECT_EQ(dialog->Templates->Count(), 1);
      dialog->SetModalResult(c.result);
    });
    editor->EditTemplates();
    EXPECT_TRUE(answered);
    EXPECT_EQ(Names(Templates()->Templates()), c.left);
    ASSERT_EQ(editor->Combo()->GetItems()->Count(), static_cast<int32_t>(c.left.size()) + 1);
  }
}

TEST_F(PropTemplatesTest, TemplatesSurviveARestartAfterANormalSessionEnd) {
  Templates()->Templates().Add(Snapshot(panels_[0], "Сохранённый", {kBackId}).release());
  Templates()->NotifyTemplatesChanged();
  Restart();
  EXPECT_EQ(Names(Templates()->Templates()), std::vector<std::string>({"Сохранённый"}));
  EXPECT_TRUE(Templates()->Templates().GetTemplate(0)->Find(kBackId)->Active);
}

TEST_F(PropTemplatesTest, ADamagedStoredListLeavesTheSessionRunningEmptyAndTheValueUntouched) {
  Templates()->Templates().Add(Snapshot(panels_[0], "Есть", {}).release());
  Templates()->NotifyTemplatesChanged();
  // The session is ended before the store is damaged, so the value written below is what the next
  // start reads.
  app_->EndSession();
  Application->ProcessMessages();
  struct TCase {
    const char* name;
    std::function<PCell()> damaged;
  };
  const std::vector<TCase> cases = {
      {"a text", [] { return StrCell("не список"); }},
      {"a cut blob", [] {
         TTemplateList list;
         list.Add(Snapshot(nullptr, "", {}).release());
         TCellHolder blob(list.SaveToCell());
         std::string hex = CellToHex(blob.get());
         // Eight hex digits are four bytes, cut from the end of an otherwise valid blob.
         hex.resize(hex.size() - 8);
         return HexToCell(hex);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TConfigStore store(kTemplatesStore);
      PCell damaged = nullptr;
      try {
        damaged = c.damaged();
      } catch (...) {
        // If the damaged cell cannot even be built, there is nothing to store and the case is
        // skipped.
        continue;
      }
      store.WriteValue(kTemplatesValue, damaged);
    }
    // Read back before the start and compared after the session has ended, so neither loading nor
    // closing may replace the damaged value with an empty list.
    const std::string stored = StoredTemplates();
    StartDesigner();
    ASSERT_NE(Session(), nullptr);
    EXPECT_TRUE(Session()->IsDesigner());
    EXPECT_EQ(Templates()->Templates().Count(), 0);
    EXPECT_NE(LogText().find("TemplateProp"), std::string::npos);
    app_->EndSession();
    Application->ProcessMessages();
    EXPECT_EQ(StoredTemplates(), stored);
  }
}

TEST_F(PropTemplatesTest, TheEditDialogMovesValuesBetweenItsListsAndNamesTheSet) {
  std::unique_ptr<TComValues> values = Snapshot(panels_[0], "Образец", {kBackId});
  // A stored value whose Id no adapter offers any more is captioned with its Id.
  auto unknown = std::make_unique<TCPropInteger>();
  unknown->Id = "ABCDEF0123456789ABCDEF0123456789";
  values->AddFromProp(*unknown);
  auto* dialog = new TTemplateEditDialog(nullptr);
  dialog->SetParent(app_->GetMainPanel());
  // The dialog works on this set through a plain pointer, so values must outlive it. Moving an
  // entry flips Active in the set at once, while the name arrives only with Apply.
  dialog->Values = values.get();
  dialog->SetBounds(30, 30, 520, 380);
  dialog->BeforeShow();
  dialog->Show();
  Application->ProcessMessages();
  auto captions = [](TQXTree* list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->Items()->Count(); ++i)
      out.push_back(static_cast<TQXTreeItem*>(list->Items()->GetItem(i))->Caption());
    return out;
  };
  EXPECT_EQ(captions(dialog->ChosenList()), std::vector<std::string>({"Цвет фона"}));
  // The inactive values in the adapter's order, with the sorting prefix such as "%01" gone from
  // the captions. Index 1 is therefore the width chosen below.
  EXPECT_EQ(captions(dialog->AvailableList()),
            std::vector<std::string>({"Слева", "Ширина", "Толщина рамки", "ABCDEF0123456789ABCDEF0123456789"}));
  EXPECT_EQ(dialog->NameEdit()->Text()->Text(), "Образец");
  EXPECT_FALSE(dialog->ChooseAction()->Enabled());
  dialog->AvailableList()->SetSelected(dialog->AvailableList()->Items()->GetItem(1));
  EXPECT_TRUE(dialog->ChooseAction()->Enabled());
  dialog->ChooseAction()->Execute();
  EXPECT_TRUE(values->Find(kWidthId)->Active);
  EXPECT_EQ(captions(dialog->ChosenList()), std::vector<std::string>({"Цвет фона", "Ширина"}));
  Application->ProcessMessages();
  TBitmap picture;
  ASSERT_TRUE(GrabWindowPixels(dialog, picture));
  ASSERT_TRUE(picture.SaveToPngFile((std::filesystem::path(TestOutputDir()) / "template_edit_dialog.png").string()));
  dialog->ChosenList()->SetSelected(dialog->ChosenList()->Items()->GetItem(0));
  dialog->UnchooseAction()->Execute();
  EXPECT_FALSE(values->Find(kBackId)->Active);
  dialog->NameEdit()->Text()->SetText("Новое имя");
  dialog->Apply();
  EXPECT_EQ(values->Name, "Новое имя");
  delete dialog;
}

}  // namespace
}  // namespace qx::test
