// The Gantt tree over scripted pages: bands filled from value sources read at each row, the
// date range asked for once per burst of changes, the stored bands and their per-group value
// sources, zoom, and the current date bound to its value source; then its pages, the band
// dialog and the property adapters.
#include "views/gantt/gantt_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "forms/fields/data_part.h"
#include "foundation/components/component_saver.h"
#include "foundation/registry/qx_registry.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "platform/datetime.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/fields/attr_source.h"
#include "views/gantt/gantt_design.h"
#include "views/gantt/gantt_props.h"
#include "views/tests/tree_support.h"

namespace qx::test {
namespace {

// The dates and labels the test value sources read, by row.
struct TRowValues {
  TDateTime Start = 0;
  TDateTime End = 0;
  std::string Label;
};
// Read when a source refreshes, so a test moves a bar by changing an entry here and filling the
// rows again. SetUp empties it between tests.
std::vector<TRowValues> g_rows;
// The current-date source's value and what was written through it.
TDateTime g_current = 0;
std::vector<std::string> g_written;

// A value source of events read from g_rows at its row (Column 0 start, 1 end, 2 label) or, for
// Column 3, g_current; writes are recorded in g_written.
class TTestDatePart : public TCustomDataPart {
  QX_CLASS(TTestDatePart, TCustomDataPart)

public:
  // The value class marks the source as one that holds events; a case below clears it, and then
  // nothing is written through the source.
  explicit TTestDatePart(TComponent* owner) : TCustomDataPart(owner) { ValueClass = TAtomEvent::Class(); }
  int32_t Column() const { return column_; }
  void SetColumn(int32_t value) { column_ = value; }
  static std::unique_ptr<TCustomDataPart> Of(int32_t column) {
    auto part = std::make_unique<TTestDatePart>(nullptr);
    part->SetColumn(column);
    return part;
  }

  std::unique_ptr<TAtomVal> CreateValue() override { return std::make_unique<TAtomVal>(std::make_unique<TAtomEvent>()); }
  void RefreshValue() override {
    auto* event = dynamic_cast<TAtomEvent*>(Value()->Atom());
    // Column 3 is tested first below and needs no row. For the other columns this check guards the
    // indexing, and a row outside g_rows, such as -1, reads as the empty date 0.
    const bool in_rows = Row() >= 0 && Row() < static_cast<int32_t>(g_rows.size());
    const TDateTime date = column_ == 3 ? g_current : !in_rows ? 0 : column_ == 0 ? g_rows[Row()].Start : g_rows[Row()].End;
    // The event stores whole seconds, so a shift of less than a second in g_rows need not reach
    // the chart.
    event->SetValue(time_engine::EventToSeconds(time_engine::DateTimeToEvent(date)));
  }
  void GetText(std::string& text) override {
    const bool in_rows = Row() >= 0 && Row() < static_cast<int32_t>(g_rows.size());
    text = column_ == 2 && in_rows ? g_rows[Row()].Label : "";
  }
  bool CanModify() override { return true; }
  // A write leaves its text here and does not change g_current, so a test can count the writes
  // apart from what the source reads.
  void ApplyValue() override { g_written.push_back(Value()->Atom()->GetText()); }

  static void DeclareProperties(TPropertyDeclarer<TTestDatePart>& d) {
    // Declared as a property so that the column is stored with the part; without it a part read
    // back would stand on column 0.
    d.Integer("Column", &TTestDatePart::Column, &TTestDatePart::SetColumn);
  }

private:
  int32_t column_ = 0;
};

class TTestGanttTree : public TDPGanttTree {
  QX_CLASS(TTestGanttTree, TDPGanttTree)

public:
  explicit TTestGanttTree(TComponent* owner) : TDPGanttTree(owner) {}
  std::function<TClDataSource*()> MakeSource;
  TCustomDataSource* CreateDataSource() override { return MakeSource ? MakeSource() : nullptr; }
};

TDateTime At(int year, int month, int day, int hour = 0) { return EncodeDate(year, month, day) + hour / 24.0; }

// Start, end and label read columns 0, 1 and 2 of the same row. Without a label the band has no
// label source at all, which is not the same as a source that gives an empty text.
std::unique_ptr<TGanttBand> MakeBand(const std::string& name, bool with_label = true) {
  auto band = std::make_unique<TGanttBand>();
  band->Name = name;
  band->SetStartPart(TTestDatePart::Of(0));
  band->SetEndPart(TTestDatePart::Of(1));
  if (with_label) band->SetLabelPart(TTestDatePart::Of(2));
  return band;
}

class GanttTreeTest : public TreeNodesFixture {
protected:
  void SetUp() override {
    // Put in place before the base SetUp, so that the entity made for the fixture is a
    // TTestGanttTree; Gantt() relies on this in its static_cast.
    MakeEntity = [](std::function<TClDataSource*()> make_source) -> TDPTreeCustom* {
      auto* tree = new TTestGanttTree(nullptr);
      tree->MakeSource = std::move(make_source);
      return tree;
    };
    TreeNodesFixture::SetUp();
    // Remembers who opened the class registry: TearDown may finalize it only if this fixture
    // initialized it, otherwise other users would lose their classes.
    own_kinds_ = DataPartClasses() == nullptr;
    if (own_kinds_) DataPartClassesInitialize();
    // The registries can hold these classes from an earlier test, so each is looked up first and
    // registered once. Reading a stored part finds its class by this name.
    if (DataPartClasses()->LookupClass("TTestDatePart", nullptr) == nullptr) RegisterDataPartClass<TTestDatePart>();
    if (DataPartClasses()->LookupClass("TDPAttr", nullptr) == nullptr) RegisterDataPartClass<TDPAttr>();
    if (GlobalClassList()->LookupClass("TDPTreeItemGantt", nullptr) == nullptr) RegisterTreeItemClass<TDPTreeItemGantt>();
    g_rows.clear();
    g_written.clear();
    g_current = 0;
  }
  void TearDown() override {
    TreeNodesFixture::TearDown();
    if (own_kinds_) DataPartClassesFinalize();
  }
  TDPGanttTree* Gantt() const { return static_cast<TDPGanttTree*>(entity_); }
  TQXGanttPanel* Chart() const { return Gantt()->Chart(); }
  TQXTreeItemList* Top() const { return Gantt()->TreeControl()->Items(); }
  // Null has two causes: the row's node is no Gantt node, or the slot at this index is empty
  // because the band draws nothing there.
  TQXGanttBand* BandOf(int32_t row, int32_t index) const {
    auto* node = dynamic_cast<TQXGanttTreeItem*>(Top()->GetItem(row));
    return node != nullptr ? dynamic_cast<TQXGanttBand*>(node->GetElem(index)) : nullptr;
  }
  // A root with one Gantt list on the template at index 1 holding the bands; the rows filled.
  TDPTreeItemGantt* FillWith(std::vector<std::unique_ptr<TGanttBand>> bands, const std::vector<uint32_t>& objects) {
    // The steps depend on each other: the definition must be in the tree and the mode applied
    // before the template's rows are refreshed, because that refresh makes the group whose copy of
    // the source is filled at the end. CopyOf finds that copy from the node list.
    TClDataSource* source = AddTemplate();
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto item = std::make_unique<TDPTreeItemGantt>(nullptr);
    item->SetDSIndex(1);
    for (auto& band : bands) item->AddBand(std::move(band));
    // Taken before the move; the item then belongs to the root and the root to the tree, so the
    // pointer returned holds until another root is set.
    TDPTreeItemGantt* made = item.get();
    root->AddChild(std::move(item));
    Gantt()->SetRootItem(std::move(root));
    Gantt()->ModeChanged();
    SetRows(source, objects);
    Refresh(source);
    TClDataSource* copy = CopyOf(Top());
    EXPECT_NE(copy, nullptr);
    // An ASSERT cannot be used here, as it returns without a value; the failure is recorded and
    // the fill ends early.
    if (copy == nullptr) return made;
    SetRows(copy, objects);
    Refresh(copy);
    return made;
  }

  bool own_kinds_ = false;
};

TEST(GanttBandDates, AddOneDayAndDatesBeforeTheYearTwo) {
  struct TCase {
    const char* name;
    TDateTime start, end;
    bool add_one_day;
    TDateTime want_start, want_end;
  };
  const TDateTime day = At(2008, 3, 10);
  // With the added day, 30 December of the year 1 becomes 31 December and is still before the year
  // 2. One such date empties both ends of the band, not just its own.
  const TCase cases[] = {
      {"same day, AddOneDay: one day", day, day, true, day, day + 1},
      {"same day without: empty bar at the day", day, day, false, day, day},
      {"start in the year 1", At(1, 6, 1), day, false, 0, 0},
      {"end in the year 1", day, At(1, 12, 31), false, 0, 0},
      {"end in the year 1 even with a day added", day, At(1, 12, 30), true, 0, 0},
      {"the first day of the year 2 stays", At(2, 1, 1), day, false, At(2, 1, 1), day},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDateTime start = c.start, end = c.end;
    NormalizeBandDates(start, end, c.add_one_day);
    EXPECT_DOUBLE_EQ(start, c.want_start);
    EXPECT_DOUBLE_EQ(end, c.want_end);
  }
}

TEST(GanttBandDates, OnlyDatesAndEventsGiveADate) {
  auto event = std::make_unique<TAtomEvent>();
  // An event counts seconds and a date counts days, so each atom is given its value in its own
  // unit. DateOfValue has to bring both back to a TDateTime, keeping noon for the event.
  event->SetValue(time_engine::EventToSeconds(time_engine::DateTimeToEvent(At(2008, 2, 15, 12))));
  auto date = std::make_unique<TAtomDate>();
  date->SetValue(time_engine::DateTimeToDayNumber(At(2008, 2, 15)));
  TAtomVal event_value(std::move(event));
  TAtomVal date_value(std::move(date));
  TAtomVal null_event(std::make_unique<TAtomEvent>());
  EXPECT_DOUBLE_EQ(DateOfValue(&event_value), At(2008, 2, 15, 12));
  EXPECT_DOUBLE_EQ(DateOfValue(&date_value), At(2008, 2, 15));
  EXPECT_DOUBLE_EQ(DateOfValue(&null_event), 0);
  EXPECT_DOUBLE_EQ(DateOfValue(nullptr), 0);
}

TEST_F(GanttTreeTest, RowsGetABandPerDefinitionAtTheirDatesAndTheChartSpansThem) {
  // The second row starts and ends on 1 February, so the first band's bar there has a width only
  // through AddOneDay; that same added day sets the chart's end to 2 February below.
  g_rows = {{At(2008, 1, 10), At(2008, 1, 20), "план 1"}, {At(2008, 2, 1), At(2008, 2, 1), "план 2"}};
  std::vector<std::unique_ptr<TGanttBand>> bands;
  bands.push_back(MakeBand("план"));
  bands.back()->AddOneDay = true;
  bands.back()->Color = 0x00FF00;
  bands.back()->LabelPlace = 2;
  // Without an end: the band draws nothing and leaves its slot empty.
  bands.push_back(std::make_unique<TGanttBand>());
  bands.back()->SetStartPart(TTestDatePart::Of(0));
  bands.push_back(MakeBand("факт", false));
  bands.back()->TopPercent = 50;
  bands.back()->BottomPercent = 100;
  FillWith(std::move(bands), {7, 8});
  ASSERT_EQ(Top()->Count(), 2);
  TQXGanttBand* first = BandOf(0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_DOUBLE_EQ(first->StartDate(), At(2008, 1, 10));
  EXPECT_DOUBLE_EQ(first->EndDate(), At(2008, 1, 21)) << "AddOneDay";
  EXPECT_EQ(first->Label()->Text(), "план 1");
  EXPECT_EQ(first->Color(), 0x00FF00u);
  EXPECT_EQ(first->LabelPos(), 2);
  ASSERT_NE(first->Label()->Font(), nullptr) << "the label has its own font";
  EXPECT_TRUE(first->Label()->TextStyle().Contains(tsEllipsis));
  EXPECT_EQ(BandOf(0, 1), nullptr) << "a band without an end leaves its slot empty";
  TQXGanttBand* third = BandOf(1, 2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Lane, 2) << "lanes stay by index";
  EXPECT_EQ(third->TopPercent(), 50);
  EXPECT_EQ(third->Label()->Text(), "") << "no label source: no text";
  // The posted update has run: the chart spans the bands.
  EXPECT_FALSE(Gantt()->DateRangePending());
  EXPECT_DOUBLE_EQ(Chart()->StartDate(), At(2008, 1, 10));
  EXPECT_DOUBLE_EQ(Chart()->EndDate(), At(2008, 2, 2));
}

TEST_F(GanttTreeTest, RefillingPostsOneDateRangeUpdateOnlyWhenADateMovedBySecondsOrMore) {
  g_rows = {{At(2008, 1, 10), At(2008, 1, 20), ""}, {At(2008, 2, 1), At(2008, 2, 5), ""}};
  std::vector<std::unique_ptr<TGanttBand>> bands;
  bands.push_back(MakeBand("план"));
  TDPTreeItemGantt* item = FillWith(std::move(bands), {7, 8});
  ASSERT_EQ(Top()->Count(), 2);
  ASSERT_FALSE(Gantt()->DateRangePending());
  // Fills the nodes directly and handles no messages, so an update that was posted stays pending
  // and can be counted.
  const auto refill = [&] {
    for (int32_t r = 0; r < Top()->Count(); ++r) item->NodeFilled(Top()->GetItem(r), r);
  };
  refill();
  EXPECT_FALSE(Gantt()->DateRangePending()) << "unchanged dates post nothing";
  EXPECT_EQ(AppSignals()->CallsInFlight(Gantt()), 0);

  // Two seconds are more than the one-second step of an event, so the change survives the
  // conversion. The moves go outwards at both ends, so the chart's start and end both have to
  // follow.
  g_rows[1].End += 2.0 / 86400.0;
  g_rows[0].Start -= 2.0 / 86400.0;
  refill();
  EXPECT_TRUE(Gantt()->DateRangePending());
  EXPECT_EQ(AppSignals()->CallsInFlight(Gantt()), 1) << "two moved rows: one update";
  // Handling the messages runs the posted update, which sets the chart's dates and clears the
  // pending mark.
  Application->ProcessMessages();
  EXPECT_FALSE(Gantt()->DateRangePending());
  EXPECT_NEAR(Chart()->EndDate(), At(2008, 2, 5) + 2.0 / 86400.0, 1e-9);
  EXPECT_NEAR(Chart()->StartDate(), At(2008, 1, 10) - 2.0 / 86400.0, 1e-9);
}

TEST_F(GanttTreeTest, TwoStoredBandsReadBackNumberedWithTheirValuesAndEachGroupHoldsTheirSources) {
  auto item = std::make_unique<TDPTreeItemGantt>(nullptr);
  item->SetDSIndex(1);
  TGanttBand* plan = item->AddBand(MakeBand("план"));
  plan->Color = 0x123456;
  plan->TopPercent = 10;
  plan->BottomPercent = 40;
  plan->AddOneDay = true;
  plan->ShowLabel = false;
  plan->LabelTemplate = "dd.mm";
  plan->LabelPlace = 0;
  TGanttBand* fact = item->AddBand(MakeBand("факт", false));
  fact->ShowBand = false;
  // A removed middle band leaves the others' indexes; reading numbers them afresh.
  TGanttBand* middle = item->AddBand(MakeBand("лишний"));
  // The order goes from plan, fact, extra to plan, extra, fact, so the band removed next is the
  // middle one. Its pointer must not be used after that.
  item->MoveBand(middle, -1);
  ASSERT_EQ(item->Band(1), middle);
  item->RemoveBand(middle);
  ASSERT_EQ(item->Band(1)->Index, 1);

  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  root->AddChild(std::move(item));
  TObjMaker maker = TObjMaker::CreateNew();
  WriteItemTree(maker, *root);
  std::unique_ptr<TDPTreeItemCustom> read = ReadItemTree(maker);
  ASSERT_EQ(read->ChildCount(), 1);
  auto* gantt = dynamic_cast<TDPTreeItemGantt*>(read->GetChild(0));
  ASSERT_NE(gantt, nullptr);
  ASSERT_EQ(gantt->BandCount(), 2);
  const TGanttBand& a = *gantt->Band(0);
  const TGanttBand& b = *gantt->Band(1);
  EXPECT_EQ(a.Index, 0);
  EXPECT_EQ(b.Index, 1);
  EXPECT_EQ(a.Name, "план");
  EXPECT_EQ(a.Color, 0x123456u);
  EXPECT_EQ(a.TopPercent, 10);
  EXPECT_EQ(a.BottomPercent, 40);
  EXPECT_TRUE(a.AddOneDay);
  EXPECT_FALSE(a.ShowLabel);
  EXPECT_TRUE(a.ShowBand);
  EXPECT_EQ(a.LabelTemplate, "dd.mm");
  EXPECT_EQ(a.LabelPlace, 0);
  ASSERT_NE(a.LabelOpts().Font(), nullptr);
  EXPECT_EQ(a.LabelOpts().Font()->Name(), "Tahoma");
  EXPECT_EQ(b.Name, "факт");
  EXPECT_FALSE(b.ShowBand);
  // These were not set above, so they show that defaults come back as well: a visible label, place
  // 1 and, with no percentages given, an automatic vertical range.
  EXPECT_TRUE(b.ShowLabel);
  EXPECT_EQ(b.LabelPlace, 1);
  EXPECT_TRUE(b.AutoVertRange());
  EXPECT_EQ(b.LabelPart(), nullptr);
  // The part comes back as its own class with its Column, which needs both the registration in
  // SetUp and the declared property.
  ASSERT_NE(dynamic_cast<TTestDatePart*>(a.EndPart()), nullptr);
  EXPECT_EQ(static_cast<TTestDatePart*>(a.EndPart())->Column(), 1);

  // Filled in the entity: the group of the list holds both bands' sources under their indexes.
  g_rows = {{At(2008, 1, 10), At(2008, 1, 20), "x"}};
  std::vector<std::unique_ptr<TGanttBand>> copies;
  for (int32_t i = 0; i < gantt->BandCount(); ++i) {
    copies.push_back(std::make_unique<TGanttBand>());
    copies.back()->AssignBand(*gantt->Band(i));
  }
  FillWith(std::move(copies), {7});
  // The group keys its sources by the band's index and the part's name, such as "1EndDP". Two
  // bands with one index would collide there; numbering them in order on reading keeps the keys
  // apart.
  auto* group = dynamic_cast<TDSListGroup*>(Top()->OwnedObject());
  ASSERT_NE(group, nullptr);
  for (const char* key : {"0StartDP", "0EndDP", "0LabelDP", "1StartDP", "1EndDP"})
    EXPECT_EQ(group->Values().count(key), 1u) << key;
  EXPECT_EQ(group->Values().count("1LabelDP"), 0u);
  auto* start = dynamic_cast<TCustomDataPart*>(group->Values()["0StartDP"].get());
  EXPECT_EQ(start->DataSource(), group->Source()) << "bound to the group's copy";
}

TEST_F(GanttTreeTest, AnUnknownValueSourceClassInAStoredBandRaises) {
  TObjMaker bands = TObjMaker::CreateNew();
  {
    // The braces close the level for band 1 before the record around it is extracted.
    TMakerLevel band(bands, 1);
    TObjMaker part = TObjMaker::CreateNew();
    // Entry 1 of a stored part is its class name. This one is in no registry, so loading has no
    // class to make.
    part.PutStr(1, "TNoSuchDataPart");
    TComponentSaver::WriteNamedValue(bands, "StartDP", part.ExtractObj(true));
  }
  TObjMaker record = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(record, "Bands", bands.ExtractObj(true));
  TDPTreeItemGantt item(nullptr);
  EXPECT_THROW(item.LoadFrom(record), Exception);
  EXPECT_EQ(item.BandCount(), 0);
}

TEST_F(GanttTreeTest, ACopiedDefinitionKeepsItsBandsNamesAndNumbersThemInOrder) {
  TDPTreeItemGantt item(nullptr);
  item.AddBand(MakeBand("план"));
  item.AddBand(MakeBand("факт"));
  // After this the first band left still has index 1 in the original; the clone must count from 0
  // in list order instead.
  item.RemoveBand(item.Band(0));
  item.AddBand(MakeBand("прогноз"));
  std::unique_ptr<TDPTreeItemCustom> copy = item.Clone();
  auto* gantt = dynamic_cast<TDPTreeItemGantt*>(copy.get());
  ASSERT_NE(gantt, nullptr);
  ASSERT_EQ(gantt->BandCount(), 2);
  EXPECT_EQ(gantt->Band(0)->Name, "факт");
  EXPECT_EQ(gantt->Band(0)->Index, 0);
  EXPECT_EQ(gantt->Band(1)->Name, "прогноз");
  EXPECT_EQ(gantt->Band(1)->Index, 1);
  // The back pointer must name the clone; one to the original would dangle once that item is gone.
  EXPECT_EQ(gantt->Band(1)->Item, gantt);
  EXPECT_NE(gantt->Band(1)->StartPart(), item.Band(1)->StartPart()) << "the copy has its own sources";
}

TEST_F(GanttTreeTest, ZoomStaysWithinTheTenPresetsAndKeepsTheLeftEdgeDate) {
  Chart()->SetStartDate(At(2008, 1, 1));
  Chart()->SetEndDate(At(2009, 1, 1));
  struct TCase {
    const char* name;
    int from;
    int delta;
    int want;
  };
  const TCase cases[] = {
      {"in at minutes stays", tsMinutes, -1, tsMinutes},
      {"out at half years stays", tsHalfYear, 1, tsHalfYear},
      {"in from days to hours", tsDays, -1, tsHours},
      {"out from days to two days", tsDays, 1, tsDays2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Chart()->SetScalePreset(c.from);
    // Scrolling turns a date into pixels, so the scales of the new preset have to be prepared
    // first.
    Chart()->PrepareScales();
    Chart()->ScrollToDate(At(2008, 3, 1));
    // Read back rather than taken as 1 March, because the view may not reach that date: a wide
    // scale can show the whole year at once.
    const TDateTime left = Chart()->GetViewStartDate();
    Gantt()->Zoom(c.delta);
    EXPECT_EQ(Chart()->ScalePreset(), c.want);
    // Neither SetScalePreset nor Zoom touches Scale(), the stored setting; just the chart's preset
    // moves. It therefore stays tsDays in all four cases.
    EXPECT_EQ(Gantt()->Scale(), tsDays) << "the property stays";
    // Within one pixel of the new scale.
    EXPECT_NEAR(Chart()->GetViewStartDate(), left, 1.0 / Chart()->LowerScale()->GetPixelsPerDay() + 1e-9);
  }
}

TEST_F(GanttTreeTest, TheCurrentDateFollowsItsSourceAndADateSetOnTheChartIsWrittenBack) {
  Chart()->SetStartDate(At(2008, 1, 1));
  Chart()->SetEndDate(At(2008, 6, 1));
  // The source's value moves the bar; an editable source allows dragging.
  g_current = At(2008, 2, 14, 12);
  Gantt()->SetCurrentDatePart(TTestDatePart::Of(3));
  // The handler is called by hand: g_current is a plain variable and tells nobody that it changed.
  Gantt()->CurrentDatePart()->OnValueChanged();
  EXPECT_DOUBLE_EQ(Chart()->CurrentDate(), At(2008, 2, 14, 12));
  EXPECT_TRUE(Chart()->AllowCurDateDrag);
  EXPECT_TRUE(g_written.empty()) << "following the source writes nothing";

  struct TCase {
    const char* name;
    std::function<std::unique_ptr<TCustomDataPart>()> make;
    bool written;
  };
  const TCase cases[] = {
      {"no current-date source", [] { return nullptr; }, false},
      {"a source without a value class",
       [] {
         std::unique_ptr<TCustomDataPart> part = TTestDatePart::Of(3);
         part->ValueClass = nullptr;
         return part;
       },
       false},
      {"an event source", [] { return TTestDatePart::Of(3); }, true},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_written.clear();
    Gantt()->SetCurrentDatePart(c.make());
    ++index;
    // The three cases use 70, 100 and 130, so the target differs each time and a bar that did not
    // move would show.
    const int32_t x = 40 + index * 30;
    const TDateTime target = Chart()->GetDateAtX(x);
    // HandlePopup notes the place that was clicked and the action uses it, so this order matters.
    Gantt()->HandlePopup(x);
    Gantt()->SetDateAction()->Execute();
    // One write and no more: the bar following the source after the write must not write again.
    EXPECT_EQ(g_written.size(), c.written ? 1u : 0u);
    if (!c.written) {
      EXPECT_DOUBLE_EQ(Chart()->CurrentDate(), target) << "the bar moves";
      EXPECT_EQ(Gantt()->SetDateAction()->Caption(), "Установить текущую дату: ");
      continue;
    }
    // rfind with position 0 tests the beginning of the caption; together with the next line it
    // asks for the fixed text followed by something more.
    EXPECT_EQ(Gantt()->SetDateAction()->Caption().rfind("Установить текущую дату: ", 0), 0u);
    EXPECT_NE(Gantt()->SetDateAction()->Caption(), "Установить текущую дату: ");
    // The bar snaps to what the event holds: whole seconds.
    EXPECT_NEAR(Chart()->CurrentDate(), target, 1.0 / 86400.0);
    const double seconds = Chart()->CurrentDate() * 86400.0;
    // The date in seconds must lie on a whole number; 1e-3 allows for the rounding of a double of
    // this size.
    EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
  }
}

TEST_F(GanttTreeTest, TheEntityStoresItsCurrentDateSourceAndTheChartFollowsItsLook) {
  ASSERT_NE(Gantt()->CurrentDatePart(), nullptr) << "a new entity gets an attribute source";
  Gantt()->SetCurrentDatePart(TTestDatePart::Of(3));
  Gantt()->SetScale(tsDays7);
  EXPECT_EQ(Chart()->ScalePreset(), tsDays7);
  Gantt()->SetColumnsHeight(52);
  EXPECT_EQ(Chart()->HeaderHeight(), 52);
  TObjMaker maker = TObjMaker::CreateNew();
  TComponentSaver::SaveTo(*Gantt(), maker);
  Gantt()->SaveToMaker(maker);
  ASSERT_NE(TComponentSaver::ReadNamedValue(maker, "CurrentDP"), nullptr);
  ASSERT_NE(TComponentSaver::ReadNamedValue(maker, "Scale"), nullptr);
  TTestGanttTree read(nullptr);
  TComponentSaver::LoadFrom(read, maker);
  read.LoadFromMaker(maker);
  EXPECT_EQ(read.Scale(), tsDays7);
  ASSERT_NE(dynamic_cast<TTestDatePart*>(read.CurrentDatePart()), nullptr);
  EXPECT_EQ(static_cast<TTestDatePart*>(read.CurrentDatePart())->Column(), 3);
  std::string kind;
  read.GetKindCaption(kind);
  EXPECT_EQ(kind, "Дерево с диаграммой Гантта");
  ASSERT_EQ(read.Columns().Count(), 1);
  EXPECT_EQ(read.Columns().Column(0)->Text().Text(), "Колонка 1");
}

// --- the pages, the band dialog and the property adapters ---

using GanttDesignTest = GanttTreeTest;

// Answers the design dialogs with answer (restored when it goes).
class TDialogAnswers {
public:
  // The old runner is copied before the new one is set. The lambda holds this in order to count,
  // so the object must stay where it is while it is installed, and copying is ruled out below.
  explicit TDialogAnswers(std::function<bool(TQXCustomDialog&)> answer) : saved_(DesignDialogRunner()) {
    DesignDialogRunner() = [this, answer = std::move(answer)](TQXCustomDialog& dialog) {
      ++Shown;
      return answer(dialog);
    };
  }
  ~TDialogAnswers() { DesignDialogRunner() = saved_; }
  TDialogAnswers(const TDialogAnswers&) = delete;
  TDialogAnswers& operator=(const TDialogAnswers&) = delete;
  int Shown = 0;

private:
  std::function<bool(TQXCustomDialog&)> saved_;
};

// A registry file of its own while none is open (the dialogs keep their window state there).
class TOwnRegistry {
public:
  TOwnRegistry() {
    // An open registry belongs to someone else: own_ stays false and the destructor then neither
    // closes nor removes anything.
    if (ProcessRegistry() != nullptr) return;
    // The process number keeps test processes that run side by side from sharing a file.
    path_ = std::filesystem::temp_directory_path() / ("gantt_dialogs_" + std::to_string(getpid()) + ".reg");
    own_ = OpenRegistryFile(path_.string());
  }
  ~TOwnRegistry() {
    if (!own_) return;
    // Closed before the file is removed, so that closing cannot write it anew.
    CloseRegistryFile();
    std::filesystem::remove(path_);
  }
  TOwnRegistry(const TOwnRegistry&) = delete;
  TOwnRegistry& operator=(const TOwnRegistry&) = delete;

private:
  std::filesystem::path path_;
  bool own_ = false;
};

// The band dialog filled, the name typed, applied.
std::function<bool(TQXCustomDialog&)> RenameTo(const std::string& name) {
  return [name](TQXCustomDialog& dialog) {
    // The cast to a reference throws std::bad_cast if some other dialog is shown, so a wrong
    // dialog cannot pass for the right one.
    auto& band_dialog = dynamic_cast<TDPGanttBandPropDialog&>(dialog);
    // BeforeShow loads the band into the fields, so it has to come before the name is typed or it
    // would overwrite it.
    band_dialog.BeforeShow();
    band_dialog.NameEdit()->Text()->SetText(name);
    return band_dialog.Apply();
  };
}

std::vector<std::string> ListedNames(TDPGanttItemBandsPropPanel& page) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < page.List()->Items()->Count(); ++i) {
    auto* value = dynamic_cast<TQXItemValue*>(page.List()->Items()->GetItem(i)->GetValue(0));
    names.push_back(value != nullptr && value->TextIfAny() != nullptr ? value->TextIfAny()->Text() : "");
  }
  return names;
}

TEST_F(GanttDesignTest, TheBandsPageAddsEditsMovesAndDeletesBandsThroughTheBandDialog) {
  TOwnRegistry registry;
  TDPTreeItemGantt* item = FillWith({}, {7});
  item->AddBand(MakeBand("план"));
  std::unique_ptr<TDPGanttItemBandsPropPanel> page;
  {
    TLayoutScope scope;
    page.reset(new TDPGanttItemBandsPropPanel(nullptr));
  }
  page->Item = item;
  page->LoadValues();
  EXPECT_EQ(ListedNames(*page), std::vector<std::string>{"план"});
  EXPECT_TRUE(page->AddAction()->Enabled());
  for (TQXAction* action : {page->EditAction(), page->DeleteAction(), page->UpAction(), page->DownAction()})
    EXPECT_FALSE(action->Enabled()) << action->Caption() << ": nothing selected";

  {
    // A cancelled band is not added; a confirmed one is, with the next index.
    TDialogAnswers cancel([](TQXCustomDialog&) { return false; });
    page->AddBand();
    EXPECT_EQ(item->BandCount(), 1);
  }
  {
    TDialogAnswers add(RenameTo(""));
    page->AddBand();
  }
  ASSERT_EQ(item->BandCount(), 2);
  EXPECT_EQ(item->Band(1)->Index, 1);
  EXPECT_NE(dynamic_cast<TDPAttr*>(item->Band(1)->StartPart()), nullptr) << "a new band reads attributes";
  EXPECT_EQ(ListedNames(*page), (std::vector<std::string>{"план", "1"})) << "a band without a name shows its index";

  // Renamed in the dialog: listed and stored; the copy edited keeps the other values.
  item->Band(1)->Color = 0x00AA00;
  page->List()->SetSelected(page->List()->Items()->GetItem(1));
  // Down is enabled although row 1 is the last, so enabling depends on there being a selection,
  // not on where it is.
  for (TQXAction* action : {page->EditAction(), page->DeleteAction(), page->UpAction(), page->DownAction()})
    EXPECT_TRUE(action->Enabled()) << action->Caption();
  {
    TDialogAnswers rename(RenameTo("факт"));
    page->EditSelected();
    EXPECT_EQ(rename.Shown, 1);
  }
  EXPECT_EQ(item->Band(1)->Name, "факт");
  EXPECT_EQ(item->Band(1)->Color, 0x00AA00u);
  EXPECT_EQ(ListedNames(*page), (std::vector<std::string>{"план", "факт"}));
  {
    TDialogAnswers cancel([](TQXCustomDialog& dialog) {
      // Apply has already written the new name to the band being edited; the answer false must
      // still drop it, which works because the dialog edits a copy.
      RenameTo("прочее")(dialog);
      return false;
    });
    page->EditSelected();
  }
  EXPECT_EQ(item->Band(1)->Name, "факт") << "a cancelled dialog changes nothing";
  TObjMaker maker = TObjMaker::CreateNew();
  item->SaveTo(maker);
  TDPTreeItemGantt read(nullptr);
  read.LoadFrom(maker);
  ASSERT_EQ(read.BandCount(), 2);
  EXPECT_EQ(read.Band(1)->Name, "факт");

  // The selection is on row 1, so the first move swaps the two bands and the second, from row 0,
  // does nothing.
  page->MoveSelected(-1);
  EXPECT_EQ(ListedNames(*page), (std::vector<std::string>{"факт", "план"}));
  EXPECT_EQ(page->List()->GetSelected(), page->List()->Items()->GetItem(0)) << "the moved band stays selected";
  page->MoveSelected(-1);
  EXPECT_EQ(ListedNames(*page), (std::vector<std::string>{"факт", "план"})) << "nothing above the first";
  // The answer is set up before DeleteSelected asks its question. The moved band is still
  // selected, so "факт" goes and "план" stays.
  AnswerBox(mrYes);
  page->DeleteSelected();
  EXPECT_EQ(ListedNames(*page), std::vector<std::string>{"план"});
  ASSERT_EQ(item->BandCount(), 1);
  EXPECT_EQ(item->Band(0)->Name, "план");
}

TEST_F(GanttDesignTest, TheBandDialogStoresTheVerticalRangeOrderedOrAutomatic) {
  TOwnRegistry registry;
  TDPTreeItemGantt* item = FillWith({}, {7});
  struct TCase {
    const char* name;
    bool automatic;
    double top, bottom;
    int32_t want_top, want_bottom;
  };
  // The automatic case must ignore the 30 and 60 typed and store 0 and 0. In the last case 80.4
  // and 19.6 are rounded to 80 and 20 and exchanged, so the smaller one becomes the top.
  const TCase cases[] = {
      {"automatic", true, 30, 60, 0, 0},
      {"in order", false, 10, 55, 10, 55},
      {"the smaller first", false, 80.4, 19.6, 20, 80},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGanttBand band;
    band.Item = item;
    // Percentages other than 0 make the band's range a fixed one, which is why the automatic box
    // is expected to be clear at first.
    band.TopPercent = 5;
    band.BottomPercent = 95;
    std::unique_ptr<TDPGanttBandPropDialog> dialog;
    {
      TLayoutScope scope;
      dialog.reset(new TDPGanttBandPropDialog(nullptr));
    }
    dialog->Band = &band;
    dialog->BeforeShow();
    EXPECT_FALSE(dialog->AutoBox()->Checked());
    EXPECT_TRUE(dialog->TopEdit()->Enabled());
    dialog->AutoBox()->SetChecked(c.automatic);
    dialog->UpdateRangeEdits();
    EXPECT_EQ(dialog->TopEdit()->Enabled(), !c.automatic);
    dialog->TopEdit()->SetValue(c.top);
    dialog->BottomEdit()->SetValue(c.bottom);
    dialog->AddDayBox()->SetChecked(true);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(band.TopPercent, c.want_top);
    EXPECT_EQ(band.BottomPercent, c.want_bottom);
    EXPECT_TRUE(band.AddOneDay);
  }
}

TEST_F(GanttDesignTest, EachBandPropertyReadsAndWritesOnlyItsOwnValue) {
  TGanttBand band;
  TPropMan man;
  man.RegisterAdapter<TDPGanttBandPropAdapter>();
  std::unique_ptr<TSelectionProps> selection = man.SelectionPropsFor(&band);
  selection->ReadAll();
  TPropList* props = selection->FirstProps();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->Count(), 11);
  const auto set_bool = [&](const char* id, bool value) {
    auto* prop = dynamic_cast<TCPropBoolean*>(props->FindProp(id));
    // ASSERT leaves just the lambda, so a missing property is reported here and the case goes on
    // to its checks.
    ASSERT_NE(prop, nullptr) << id;
    prop->SetValue(value);
    // Setting a value does not report it, so Changed has to follow for the band to receive it.
    prop->Changed();
  };
  TFont& font = *band.LabelOpts().Font();
  struct TCase {
    const char* name;
    std::function<void()> change;
    bool bold, italic, show_band, show_label, shadow;
  };
  // The cases build on each other and their order counts: bold is set while italic is on, and when
  // the shadow comes, bar and label are already hidden. A property that wrote more than its own
  // flag would undo an earlier row.
  const TCase cases[] = {
      {"italic", [&] { set_bool("806A5D2AB01C42A8965CC3F5D0972F63", true); }, false, true, true, true, false},
      {"bold", [&] { set_bool("B6A985282F7C44098786E5459CB926EB", true); }, true, true, true, true, false},
      {"italic off", [&] { set_bool("806A5D2AB01C42A8965CC3F5D0972F63", false); }, true, false, true, true, false},
      {"bar hidden", [&] { set_bool("D0137824ABFE450A8373605BB51DB98A", false); }, true, false, false, true, false},
      {"label hidden", [&] { set_bool("6493922BFFD14CD6BD7D73AC42E29961", false); }, true, false, false, false, false},
      {"shadow", [&] { set_bool("7E2EC5D08002468FAA6D7FFDC3C9E627", true); }, true, false, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(font.Style().Contains(fsBold), c.bold);
    EXPECT_EQ(font.Style().Contains(fsItalic), c.italic);
    EXPECT_FALSE(font.Style().Contains(fsUnderline));
    EXPECT_EQ(band.ShowBand, c.show_band);
    EXPECT_EQ(band.ShowLabel, c.show_label);
    EXPECT_EQ(band.LabelOpts().TextStyle().Contains(tsShadow), c.shadow);
  }
  // The others read what the band holds.
  band.Color = 0x112233;
  band.LabelPlace = 2;
  // The properties hold values of their own, so a change made directly in the band is seen only
  // after reading again.
  selection->ReadAll();
  EXPECT_EQ(static_cast<TCPropColor*>(props->FindProp("D70CABC97E8D4960BF1989042C935D6E"))->Value, 0x112233);
  EXPECT_EQ(static_cast<TCPropLabelPos*>(props->FindProp("35703295123B47BDA185EB3DAD26307C"))->Value, 2);
  EXPECT_EQ(static_cast<TCPropTextFont*>(props->FindProp("1070CD5EA8A5412C9D6192ECD77AB6F4"))->Value, "Tahoma");
}

struct TChangeCounter : TObject {
  void Count(TObject*, intptr_t) { ++Changes; }
  int Changes = 0;
};

TEST_F(GanttDesignTest, TheLabelPlaceComboShowsAndSetsThePositionOneApart) {
  TCPropLabelPos* prop = TComPropCustom::CreateNamed<TCPropLabelPos>("id", "Размещение", "", "Подпись");
  std::unique_ptr<TComPropCustom> owned(prop);
  EXPECT_EQ(prop->Image, "format-left");
  EXPECT_EQ(prop->CreateToolbarEditor(), nullptr);
  TChangeCounter counter;
  // Declared after the counter and so destroyed before it: the connection is cut while its
  // receiver still exists.
  std::unique_ptr<TSignalConnections> connections(TSignalConnections::CreateFor(&counter));
  connections->Connect(prop->ChangedSignal(), SignalMethod<&TChangeCounter::Count>(&counter));
  const int& changes = counter.Changes;
  // Set before the editor exists. The 0 changes expected below cover this call as well as the
  // showing.
  prop->SetValue(2);
  std::unique_ptr<TListPropEditor> editor(prop->MakeListEditor());
  auto* combo = static_cast<TLabelPlaceListEditor*>(editor.get())->Combo();
  EXPECT_EQ(combo->GetSelectedData(), 3) << "shown as the value + 1";
  EXPECT_EQ(changes, 0) << "showing is no change";
  // The combo's data runs one ahead of the place: 2 was shown as 3, and choosing 1 gives place 0
  // and a single change.
  combo->SelectByData(1);
  EXPECT_EQ(prop->Value, 0) << "chosen: the data - 1";
  EXPECT_EQ(changes, 1);
  std::unique_ptr<TCPropLabelPos> read(TComPropCustom::CreateNamed<TCPropLabelPos>("id", "", "", ""));
  TCellHolder saved(prop->SaveValue());
  read->LoadValue(saved.get());
  EXPECT_EQ(read->Value, 0);
}

TEST_F(GanttDesignTest, TheChartColourPropertyAndTheScaleOfTheContentPage) {
  TPropMan man;
  man.RegisterAdapter<TGanttTreePropAdapter>();
  std::unique_ptr<TSelectionProps> selection = man.SelectionPropsFor(Gantt());
  selection->ReadAll();
  auto* color = dynamic_cast<TCPropColor*>(selection->FirstProps()->FindProp("B2CB44016C794FFD8C10B2ED08F11558"));
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->Caption, "Цвет полоски  текущей даты");
  EXPECT_EQ(color->Value, Chart()->CurDateColor());
  color->SetValue(0x2040C0);
  color->Changed();
  EXPECT_EQ(Chart()->CurDateColor(), 0x2040C0);

  std::unique_ptr<TGanttTreePropPanel> page;
  {
    TLayoutScope scope;
    page.reset(new TGanttTreePropPanel(nullptr));
  }
  page->SetEntity(Gantt());
  // Set before LoadValues, which copies the tree's scale into the combo; a choice made there
  // reaches the tree through ApplyChanges.
  Gantt()->SetScale(tsMonthsQuart);
  page->LoadValues();
  EXPECT_EQ(page->ScaleCombo()->GetSelectedData(), tsMonthsQuart);
  ASSERT_EQ(page->CreateActions().size(), 2u) << "labels and Gantt lists";
  EXPECT_EQ(page->CreateActions()[1]->Caption(), "Создать \"Список объектов диаграммы Гантта\"");
  page->ScaleCombo()->SelectByData(tsHalfYear);
  page->ApplyChanges();
  // Applying goes through the tree, so the stored scale and the chart's preset change together,
  // unlike zooming.
  EXPECT_EQ(Gantt()->Scale(), tsHalfYear);
  EXPECT_EQ(Chart()->ScalePreset(), tsHalfYear);
}

}  // namespace
}  // namespace qx::test
