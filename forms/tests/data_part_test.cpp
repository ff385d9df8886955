// Value sources: reading the value, editability by mode, the stored record with its actions, text
// entry that completes dates and times, writing outside run mode, the kinds' registry and the
// kind-choosing page.
#include "forms/fields/data_part.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "forms/fields/data_part_pages.h"
#include "forms/tests/fields_support.h"
#include "foundation/components/component_saver.h"
#include "model/atoms/time_engine.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

using fields_test::TOtherPart;
using fields_test::TTestPart;

// Adds nothing to the shared fixture; it gives these tests their own suite name, while session_
// comes from the base.
class DataPartTest : public fields_test::FieldsFixture {};

TEST_F(DataPartTest, AValueSourceWithoutAValueIsNeverRefreshedAndShowsNoText) {
  TTestPart part(nullptr);
  // Without a kind the probe has no value to make, so both reads give null and neither counts as a
  // refresh.
  part.ValueKind = nullptr;
  EXPECT_EQ(part.GetValue(), nullptr);
  EXPECT_EQ(part.GetValue(), nullptr);
  EXPECT_EQ(part.Refreshes, 0);
  std::string text = "прежний";
  // The text starts non-empty to show that it is overwritten with "" and not merely left alone.
  part.GetText(text);
  EXPECT_EQ(text, "");
  // With a value every read refreshes it, the first one made it.
  part.ValueKind = TAtomString::Class();
  TAtomVal* first = part.GetValue();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(part.GetValue(), first);
  // Two reads give two refreshes, so the read that creates the value refreshes it as well. The
  // equal pointers show that the second read did not make a new value.
  EXPECT_EQ(part.Refreshes, 2);
}

TEST_F(DataPartTest, EditModeOffForbidsEditingAndOnBehavesAsAuto) {
  struct TCase {
    TDPEditMode mode;
    bool can_modify;
    bool editable;
  };
  // The result is true only when the source can be modified and the mode is not off. "Always on"
  // does not override a source that cannot be modified: its two rows equal those of "auto".
  const TCase cases[] = {
      {dpemAuto, true, true},       {dpemAuto, false, false},     {dpemAlwaysOff, true, false},
      {dpemAlwaysOff, false, false}, {dpemAlwaysOn, true, true}, {dpemAlwaysOn, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.can_modify);
    TTestPart part(nullptr);
    part.Modifiable = c.can_modify;
    part.SetEditMode(c.mode);
    EXPECT_EQ(part.IsEditable(), c.editable);
  }
}

TEST_F(DataPartTest, SettersNotifyOnlyOnChange) {
  TTestPart part(nullptr);
  // Row 0, list mode off and the auto edit mode are the starting values, so setting them notifies
  // nobody. Of the three SetRow calls only the first SetRow(3) counts, which gives one
  // invalidation.
  part.SetRow(0);
  part.SetRow(3);
  part.SetRow(3);
  part.SetListMode(false);
  part.SetListMode(true);
  part.SetEditMode(dpemAuto);
  part.SetEditMode(dpemAlwaysOn);
  part.SetCurrentRow(false);
  EXPECT_EQ(part.Invalidates, 1);
  EXPECT_EQ(part.ListModeChanges, 1);
  EXPECT_EQ(part.EditModeChanges, 1);
  EXPECT_FALSE(part.CurrentRow());
  int state_changes = 0;
  // Attached after the other setters, so the counter sees the two SetTemplate calls alone, and the
  // repeated one adds nothing.
  part.OnStateChanged = [&] { ++state_changes; };
  part.SetTemplate("dd.mm.yyyy");
  part.SetTemplate("dd.mm.yyyy");
  EXPECT_EQ(state_changes, 1);
}

TEST_F(DataPartTest, TheStoredRecordCarriesPropertiesAndActionsAndSkipsActionsTheKindLost) {
  TTestPart part(nullptr);
  part.SetEditMode(dpemAlwaysOff);
  part.SetTemplate("###");
  part.Action("Clear")->SetSelected(true);
  part.Action("Clear")->SetCategory("Правка");
  TObjMaker record = TObjMaker::CreateNew();
  part.SaveToMaker(record);

  // A kind that lost "Select" reads the rest.
  TTestPart lost(nullptr);
  // The record still holds an entry for "Select", which now has no action to go to. Loading must
  // pass over it and still reach "Clear".
  lost.Actions()->RemoveAction(lost.Action("Select"));
  lost.LoadFromMaker(record);
  EXPECT_EQ(lost.EditMode(), dpemAlwaysOff);
  EXPECT_EQ(lost.Template(), "###");
  EXPECT_TRUE(lost.Action("Clear")->Selected());
  EXPECT_EQ(lost.Action("Clear")->Category(), "Правка");

  // The copy is of the same class and reads the same.
  std::unique_ptr<TCustomDataPart> copy = TCustomDataPart::CloneDataPart(&part);
  // The copy comes back as the base type, so the cast proves that it was created as the original's
  // class.
  auto* typed = dynamic_cast<TTestPart*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->EditMode(), dpemAlwaysOff);
  EXPECT_FALSE(typed->Action("Select")->Selected());
  EXPECT_TRUE(typed->Action("Clear")->Selected());
  EXPECT_EQ(TCustomDataPart::CloneDataPart(nullptr), nullptr);
}

TEST_F(DataPartTest, ActionsWithoutANameOrUnderAnotherNameAreRefused) {
  TTestPart part(nullptr);
  auto* unnamed = new TDPAction(&part);
  part.Actions()->AddAction(unnamed);
  TObjMaker record = TObjMaker::CreateNew();
  // RaisedText gives the text of the raised exception. Saving stops at the nameless action, since
  // a name is what ties a stored record to its action on loading.
  EXPECT_EQ(RaisedText<Exception>([&] { part.SaveToMaker(record); }), "TDPAction.Name не заполнено");

  TObjMaker action_record = TObjMaker::CreateNew();
  // The record carries the name "Select", so loading it into "Clear" must be refused instead of
  // giving one action the settings of another.
  part.Action("Select")->SaveTo(action_record);
  EXPECT_EQ(RaisedText<Exception>([&] { part.Action("Clear")->LoadFrom(action_record); }),
            "TDPAction.Name при загрузке не совпало с родным");
}

TEST_F(DataPartTest, TypedDateAndTimeTextsKeepTheComponentsTheyLeaveOut) {
  using namespace time_engine;
  auto date_atom = [](int year, uint8_t month, uint8_t day) {
    auto atom = std::make_unique<TAtomDate>();
    atom->SetPackedDate(EncodeDate(year, month, day));
    return atom;
  };
  auto time_atom = [](uint8_t hour, uint8_t minute, uint8_t second) {
    auto atom = std::make_unique<TAtomTime>();
    atom->SetPackedTime({hour, minute, second});
    return atom;
  };
  auto event_atom = [](int year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute) {
    auto atom = std::make_unique<TAtomEvent>();
    // An event is held as seconds. The seconds part is encoded as zero here, which is why the
    // expected texts end in ":0".
    atom->SetValue(EventToSeconds(EncodeEvent(year, month, day, hour, minute, 0)));
    return atom;
  };
  // The owned atom makes a case movable but not copyable, so the cases are pushed one by one; a
  // braced list of them would have to be copied into the vector.
  struct TCase {
    const char* name;
    std::unique_ptr<TAtomValue> old_atom;
    const char* typed;
    const char* shown;
  };
  std::vector<TCase> cases;
  cases.push_back({"a day into a date", date_atom(2010, 3, 3), "15", "15.3.2010"});
  cases.push_back({"day and month", date_atom(2010, 3, 3), "15.4", "15.4.2010"});
  // The year 11 takes its century from the old value: 2010 gives 2011.
  cases.push_back({"a two-digit year keeps the century", date_atom(2010, 3, 3), "15.4.11", "15.4.2011"});
  cases.push_back({"a full date", date_atom(2010, 3, 3), "1.12.1999", "1.12.1999"});
  cases.push_back({"a day into an event keeps the time", event_atom(2010, 3, 3, 9, 30), "15", "15.3.2010 9:30:0"});
  // Hours and minutes replace 9:30 and the date stays 3.3.2010. The shown text has no leading
  // zeros, so 18:05 reads back as 18:5:0.
  cases.push_back({"a time into an event keeps the date", event_atom(2010, 3, 3, 9, 30), "18:05", "3.3.2010 18:5:0"});
  cases.push_back({"hours and minutes into a time", time_atom(9, 30, 15), "10:45", "10:45:15"});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestPart part(nullptr);
    // A source without a session stands in design mode, where SetText is refused, so the session
    // is set before typing.
    part.Session = session_.get();
    // The class is read from the atom before the atom is moved into the value; afterwards the case
    // no longer holds it.
    part.ValueKind = c.old_atom->ClassType();
    part.EnsureValue();
    part.Value()->SetAtom(std::move(c.old_atom));
    int done = 0;
    part.OnEditDone = [&] { ++done; };
    part.SetText(c.typed);
    std::string text;
    part.GetText(text);
    EXPECT_EQ(text, c.shown);
    // One typed text leads to one write and one notice that the edit is done, even where it was
    // completed from the old value.
    EXPECT_EQ(part.Applies, 1);
    EXPECT_EQ(done, 1);
  }
}

TEST_F(DataPartTest, TextsThatAreNeitherDateNorTimeAndOtherKindsOfValue) {
  TTestPart date_part(nullptr);
  date_part.Session = session_.get();
  date_part.ValueKind = TAtomDate::Class();
  date_part.EnsureValue();
  // An empty text cannot be turned into a date. The error comes before anything is applied, so the
  // counter stays at zero.
  EXPECT_EQ(RaisedText<Exception>([&] { date_part.SetText(""); }), "Ошибка перевода");
  EXPECT_EQ(date_part.Applies, 0);

  // A string goes into the atom as it is.
  TTestPart text_part(nullptr);
  text_part.Session = session_.get();
  // The same "15" that would be completed to a whole date in a date value stays as typed in a
  // string.
  text_part.SetText("15");
  std::string text;
  text_part.GetText(text);
  EXPECT_EQ(text, "15");

  // Without a value nothing is set or applied.
  TTestPart empty(nullptr);
  empty.ValueKind = nullptr;
  empty.SetText("15");
  EXPECT_EQ(empty.Applies, 0);
}

TEST_F(DataPartTest, WritingOutsideRunModeIsRefusedAndKeepsTheValue) {
  TTestPart part(nullptr);
  int done = 0;
  part.OnEditDone = [&] { ++done; };
  // Without a session the value source stands in design mode.
  EXPECT_EQ(RaisedText<Exception>([&] { part.SetText("черновик"); }), "Не допустима модификация");
  ASSERT_NE(part.Value(), nullptr);
  EXPECT_EQ(part.Value()->GetText(), "черновик");
  EXPECT_EQ(done, 0);

  part.Session = session_.get();
  // Having a session is not enough: its design mode refuses the write just as a missing session
  // does.
  session_->SetDesignMode(true);
  EXPECT_EQ(RaisedText<Exception>([&] { part.Commit(); }), "Не допустима модификация");
  session_->SetDesignMode(false);
  // An empty result means that nothing was raised. Commit writes the draft kept from the refused
  // attempt, without the text being entered again.
  EXPECT_EQ(RaisedText<Exception>([&] { part.Commit(); }), "");
  EXPECT_EQ(part.Value()->GetText(), "черновик");
  EXPECT_EQ(done, 1);
  EXPECT_EQ(RaisedText<Exception>([&] { part.Sort(true); }), "Сортировка запрещена");
}

TEST_F(DataPartTest, KindsAreListedByNameWithTheirOwnOrInheritedCaptions) {
  ASSERT_EQ(DataPartClasses()->Count(), 2);
  EXPECT_EQ(DataPartClasses()->GetClass(0), TOtherPart::StaticClass());
  std::string caption;
  TCustomDataPart::KindCaptionOf(TOtherPart::StaticClass(), caption);
  EXPECT_EQ(caption, "Проверочный");
  TCustomDataPart::KindCaptionOf(TDPCustomText::StaticClass(), caption);
  // A class with no caption of its own or from an ancestor is listed under its class name.
  EXPECT_EQ(caption, "TDPCustomText");
  EXPECT_EQ(TCustomDataPart::PropPanelClassOf(TTestPart::StaticClass()), nullptr);
  std::string target;
  TOtherPart part(nullptr);
  part.GetTargetCaption(target);
  EXPECT_EQ(target, "TOtherPart");
}

TEST_F(DataPartTest, TheAcceptingClassDecidesAndWithoutOneEveryValueIsAccepted) {
  TTestPart part(nullptr);
  TFieldValueInfo info;
  EXPECT_TRUE(part.AcceptsValue(info));
  // Once set, this function decides alone: the same info that was accepted before is now refused
  // until its Physic is 3.
  part.AcceptsValueOf = [](const TFieldValueInfo& i) { return i.Physic == 3; };
  EXPECT_FALSE(part.AcceptsValue(info));
  info.Physic = 3;
  EXPECT_TRUE(part.AcceptsValue(info));
}

TEST_F(DataPartTest, TheEditPageMapsTheBoxToTheEditMode) {
  struct TCase {
    TDPEditMode loaded;
    bool ticked;
    bool tick;
    TDPEditMode applied;
  };
  // The box has two states for three modes. Auto and always on both load as ticked, and a ticked
  // box is applied as auto, so always on turns into auto even when the user leaves the box alone.
  const TCase cases[] = {{dpemAuto, true, false, dpemAlwaysOff},
                         {dpemAlwaysOn, true, true, dpemAuto},
                         {dpemAlwaysOff, false, true, dpemAuto}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.loaded));
    TTestPart part(nullptr);
    part.SetEditMode(c.loaded);
    TDataPartPropPanel page(nullptr);
    page.SetDataPart(&part);
    EXPECT_EQ(page.EditBox()->Checked(), c.ticked);
    page.EditBox()->SetChecked(c.tick);
    page.ApplyChanges();
    EXPECT_EQ(part.EditMode(), c.applied);
  }
}

TEST_F(DataPartTest, ChoosingAnotherKindAsksAndNoKeepsTheWorkingCopy) {
  TTestPart edited(nullptr);
  edited.SetTemplate("ддд");
  TSelectDataPartPropPanel page(nullptr);
  page.DataPart = &edited;
  int changes = 0;
  // Attached before LoadValues, so a change wrongly reported while the page fills its boxes would
  // be counted.
  page.OnChange = [&](TObject*) { ++changes; };
  page.LoadValues();
  ASSERT_EQ(page.KindBox()->GetItems()->Count(), 2);
  ASSERT_NE(page.WorkingCopy(), nullptr);
  // Kept to show later that answering No leaves the very same object in place, not an equal new
  // one.
  TCustomDataPart* copy = page.WorkingCopy();
  EXPECT_EQ(page.KindBox()->GetSelectedData(), 1);  // TTestPart, after TOtherPart by name
  EXPECT_EQ(changes, 0);

  std::string asked;
  // The answer has to be arranged before the index is set, because the question is asked during
  // that call.
  AnswerNextBox([&](TQXMessageBox* box) {
    ASSERT_NE(box, nullptr);
    asked = box->GetCaptionContainer()->Text();
    Press(box->NoButton());
  });
  page.KindBox()->SetItemIndex(0);
  EXPECT_EQ(asked, "Изменение");
  EXPECT_EQ(page.WorkingCopy(), copy);
  EXPECT_EQ(static_cast<TTestPart*>(copy)->Template(), "ддд");
  // After No the box goes back to the former kind, so what it shows still matches the working
  // copy.
  EXPECT_EQ(page.KindBox()->GetSelectedData(), 1);
  EXPECT_EQ(changes, 0);

  AnswerNextBox([&](TQXMessageBox* box) {
    ASSERT_NE(box, nullptr);
    Press(box->YesButton());
  });
  page.KindBox()->SetItemIndex(0);
  ASSERT_NE(page.WorkingCopy(), nullptr);
  // After Yes the working copy is a new object of the chosen class, and the change is reported
  // once.
  EXPECT_EQ(page.WorkingCopy()->ClassType(), TOtherPart::StaticClass());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(page.Result(), page.WorkingCopy());
  // Ownership passes to the caller. The page then has no working copy, so Result falls back to the
  // source being edited.
  std::unique_ptr<TCustomDataPart> taken = page.TakeWorkingCopy();
  EXPECT_EQ(page.Result(), &edited);
  EXPECT_EQ(taken->ClassType(), TOtherPart::StaticClass());
}

}  // namespace
}  // namespace qx
