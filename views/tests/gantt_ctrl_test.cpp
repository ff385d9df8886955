// The Gantt control on a form: bands placed by their dates in the tree's rows, empty element
// slots, the bands' date range, presets, dragging the current-date bar by mouse, the wheel, the
// stored record, and a picture of a chart of 30 rows at three presets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/tests/form_fixture.h"
#include "foundation/components/obj_maker.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/ui/canvas.h"
#include "views/gantt/gantt_ctrl.h"

namespace qx {
namespace {

// Every test gets a new form with a chart bounded by 1 January and 31 December 2008. The tests
// rely on those bounds: a drag beyond either end has to stop exactly on them.
class GanttCtrlTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({0, 0, 780, 590});
    ctrl = new TQXGanttTreeCtrl(host.get());
    ctrl->SetBounds(5, 5, 760, 560);
    ctrl->SetParent(form->GetChildHost());
    // The qualified name calls the base panel's SetVisible itself, with no virtual dispatch to an
    // override in a derived class.
    ctrl->TQXCustomPanel::SetVisible(true);
    panel = ctrl->Panel();
    panel->SetStartDate(EncodeDate(2008, 1, 1));
    panel->SetEndDate(EncodeDate(2008, 12, 31));
    Application->ProcessMessages();
  }
  TQXGanttTreeItem* AddRow(const std::string& caption) {
    return new TQXGanttTreeItem(ctrl->Tree(), caption, "");
  }
  // A date of 0 stands for a missing start or end. The band belongs to no row until the caller
  // hands it to PutElem, whose index decides its lane.
  static TQXGanttBand* Band(TDateTime start, TDateTime end, TColor color, const std::string& label, uint8_t pos) {
    auto* band = new TQXGanttBand;
    band->SetStartDate(start);
    band->SetEndDate(end);
    band->SetColor(color);
    band->Label()->SetText(label);
    band->SetLabelPos(pos);
    return band;
  }
  // Several passes give messages posted while handling earlier ones a turn as well. The fixed
  // count keeps the wait bounded even if painting keeps posting more.
  void Settle() {
    for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  }
  TQXForm* form = nullptr;
  TQXGanttTreeCtrl* ctrl = nullptr;
  TQXGanttPanel* panel = nullptr;
};

TEST_F(GanttCtrlTest, BandsLieAtTheirDatesInTheirRowsLanes) {
  panel->SetScalePreset(tsDays7);
  TQXGanttTreeItem* row = AddRow("Этап");
  // The three bands are identical apart from their slot, so any difference between their
  // rectangles comes from the lane alone. The middle one is measured because it has a neighbour on
  // both sides.
  for (int i = 0; i < 3; ++i) row->PutElem(i, Band(EncodeDate(2008, 2, 1), EncodeDate(2008, 3, 1), 0x80C080, "", 1));
  Settle();
  const TRect row_rect = ctrl->Tree()->GetItemRect(row);
  auto* band = static_cast<TQXGanttBand*>(row->GetElem(1));
  const TRect bar = band->GetBarRect();
  EXPECT_EQ(bar.Left, panel->DateToClientX(EncodeDate(2008, 2, 1)));
  EXPECT_EQ(bar.Right, panel->DateToClientX(EncodeDate(2008, 3, 1)));
  // Client coordinates already have the scroll taken out, while the scale counts pixels from its
  // own origin. Adding the scroll offset makes the two comparable.
  EXPECT_EQ(bar.Left + panel->GetScrollOffset(), panel->LowerScale()->DateToPixel(EncodeDate(2008, 2, 1)));
  EXPECT_GT(bar.Top, row_rect.Top);
  EXPECT_LE(bar.Bottom, row_rect.Bottom);
  // The lanes are stacked by index, 2 pixels apart.
  const TRect first = static_cast<TQXGanttBand*>(row->GetElem(0))->GetBarRect();
  EXPECT_EQ(bar.Top - first.Bottom, 2);
  // Scrolling to a date puts it at the left edge of the chart.
  panel->ScrollToDate(EncodeDate(2008, 2, 1));
  Settle();
  EXPECT_EQ(band->GetBarRect().Left, 0);
  // The view's start is read back from a pixel position, so it may miss the date by a fraction of
  // a day.
  EXPECT_NEAR(panel->GetViewStartDate(), EncodeDate(2008, 2, 1), 1.0);
}

TEST_F(GanttCtrlTest, EmptyElementSlotsAreSkippedAndLanesStayByIndex) {
  TQXGanttTreeItem* row = AddRow("С пропуском");
  // Filling slot 3 first makes the row grow past empty slots. The count becomes 4, the highest
  // index plus one, and stays 4 when slot 1 is emptied again.
  row->PutElem(3, Band(EncodeDate(2008, 2, 1), EncodeDate(2008, 2, 20), 0x4080F0, "последняя", 1));
  row->PutElem(1, Band(EncodeDate(2008, 3, 1), EncodeDate(2008, 3, 5), 0x40F080, "", 1));
  row->PutElem(1, nullptr);  // a removed middle band leaves a gap
  row->PutElem(0, Band(0, EncodeDate(2008, 3, 5), 0x40F080, "без начала", 1));
  EXPECT_EQ(row->GetElemCount(), 4);
  EXPECT_EQ(row->GetElem(1), nullptr);
  EXPECT_EQ(row->GetElem(2), nullptr);
  // An index past the end gives null, the same answer as an empty slot, so callers need a single
  // check.
  EXPECT_EQ(row->GetElem(9), nullptr);
  EXPECT_EQ(row->GetElem(3)->Lane, 3);
  Settle();
  // Painting straight to a bitmap and then through the window runs both paths over the null slots.
  // Nothing is compared here; the step passes by getting through.
  TBitmap picture(760, 560);
  row->PaintElems(*picture.Canvas(), {0, 0, 760, 560});
  form->Invalidate();
  Settle();
  TDateTime earliest = 0, latest = 0;
  panel->GetBandsDateRange(earliest, latest);
  // The band in slot 0 has no start, and its 0 must not win as the minimum, so 1 February comes
  // from slot 3. Its end still counts: 5 March is later than slot 3's 20 February.
  EXPECT_EQ(earliest, EncodeDate(2008, 2, 1));
  EXPECT_EQ(latest, EncodeDate(2008, 3, 5));
}

TEST_F(GanttCtrlTest, TheBandsDateRangeWithoutBandsOrWithoutEnds) {
  // With no bands both ends of the range fall back to the current time. A fixed clock allows an
  // exact comparison, since a running one would move on between the call and the check.
  TFakeClock clock(EncodeDateTime(2026, 12, 29, 8, 0, 0, 0));
  TScopedClock scoped(clock);
  TDateTime earliest = 0, latest = 0;
  panel->GetBandsDateRange(earliest, latest);
  EXPECT_EQ(earliest, clock.Now());
  EXPECT_EQ(latest, clock.Now());
  TQXGanttTreeItem* parent = AddRow("Группа");
  auto* child = new TQXGanttTreeItem(parent, "Свёрнутая", "");  // collapsed: still counted
  // The later start goes in first, so taking the first band's date as the earliest would fail.
  child->PutElem(0, Band(EncodeDate(2008, 5, 1), 0, 0x808080, "", 1));
  child->PutElem(1, Band(EncodeDate(2008, 4, 1), 0, 0x808080, "", 1));
  panel->GetBandsDateRange(earliest, latest);
  EXPECT_EQ(earliest, EncodeDate(2008, 4, 1));
  // Neither band has an end, so a band's start serves as its end too: the starts are 1 April and 1
  // May, and the latest date is 1 May.
  EXPECT_EQ(latest, EncodeDate(2008, 5, 1));
}

TEST_F(GanttCtrlTest, PresetsReplaceBothScalesAndAnUnknownOneKeepsThem) {
  panel->SetScalePreset(tsMonthsQuart);
  TScaleInfo* upper = panel->UpperScale();
  TScaleInfo* lower = panel->LowerScale();
  panel->SetScalePreset(10);
  // Comparing pointers shows that the scale objects themselves stay in place, not merely that
  // equal ones were built.
  EXPECT_EQ(panel->UpperScale(), upper);
  EXPECT_EQ(panel->LowerScale(), lower);
  EXPECT_EQ(panel->ScalePreset(), tsMonthsQuart);
  panel->SetScalePreset(tsHours);
  // Choosing a preset only marks the scales as not prepared. Their widths are valid after
  // PrepareScales, which is why it is called before the scroll range is read.
  EXPECT_FALSE(panel->ScalesPrepared());
  Settle();
  panel->PrepareScales();
  // The margin counts on both sides: a scale 1000 pixels wide with a margin of 10 gives a maximum
  // of 1020.
  EXPECT_EQ(panel->HorizScroll()->Max(), panel->LowerScale()->TotalWidth() + 2 * panel->LeftMargin());
}

TEST_F(GanttCtrlTest, TheCurrentDateBarIsDraggedWithinTheChart) {
  panel->SetScalePreset(tsDays7);
  AddRow("Строка");
  Settle();
  std::vector<TDateTime> changes;
  panel->OnCurDateChanged = [&](TObject*) { changes.push_back(panel->CurrentDate()); };
  panel->SetCurrentDate(EncodeDate(2008, 1, 20));
  panel->ScrollToDate(EncodeDate(2008, 1, 1));
  Settle();
  TQXCustomPanel* client = panel->ClientPanel();
  const TRect bar = panel->GetCurDateBarRect(panel->CurrentDate());
  // The press point is computed once, for a bar at 20 January with the view at 1 January. Each
  // case below restores both before pressing, otherwise the point would miss the bar.
  const TPoint press{bar.Left + 2, bar.Top + 30};
  struct TCase {
    const char* name;
    int32_t to_x;
    TDateTime expected;
  };
  const int32_t client_width = client->GetClientRect().Right;
  for (const TCase& c : std::vector<TCase>{{"past the end", client_width + 4000, EncodeDate(2008, 12, 31)},
                                           {"before the start", -4000, EncodeDate(2008, 1, 1)}}) {
    panel->ScrollToDate(EncodeDate(2008, 1, 1));
    panel->AllowCurDateDrag = false;
    panel->SetCurrentDate(EncodeDate(2008, 1, 20));
    Settle();
    // Without AllowCurDateDrag a press does nothing (lower on the bar: no double click after it).
    SendMouse(client, maDown, {press.X, press.Y + 200});
    EXPECT_FALSE(panel->Dragging()) << c.name;
    SendMouse(client, maUp, {press.X, press.Y + 200});
    Settle();
    panel->AllowCurDateDrag = true;
    SendMouse(client, maDown, press);
    // The moves below mean nothing without a drag in progress, so a failure here ends the test.
    ASSERT_TRUE(panel->Dragging()) << c.name;
    SendMouse(client, maMove, {press.X + 30, press.Y}, {ssLeft});
    EXPECT_GT(panel->DragDate(), EncodeDate(2008, 1, 20)) << c.name;
    EXPECT_EQ(panel->CurrentDate(), EncodeDate(2008, 1, 20)) << c.name;  // only the release sets it
    SendMouse(client, maMove, {c.to_x, press.Y}, {ssLeft});
    SendMouse(client, maUp, {c.to_x, press.Y});
    EXPECT_FALSE(panel->Dragging()) << c.name;
    // Holding the pointer outside the chart can start automatic scrolling; the release has to end
    // it, or the chart would go on moving.
    EXPECT_EQ(panel->AutoScrollTimer(), nullptr) << c.name;
    EXPECT_EQ(panel->CurrentDate(), c.expected) << c.name;
  }
  EXPECT_EQ(changes.back(), EncodeDate(2008, 1, 1));
  // Taken anywhere on the bar and let go where it was taken: the date stays (within the pixel).
  panel->ScrollToDate(EncodeDate(2008, 1, 1));
  panel->SetCurrentDate(EncodeDate(2008, 1, 20));
  Settle();
  const TRect still = panel->GetCurDateBarRect(panel->CurrentDate());
  // The days covered by one pixel: at 4 pixels a day the tolerance is 0.25 day.
  const double day_per_pixel = 1.0 / panel->LowerScale()->GetPixelsPerDay();
  // The right edge of the rectangle is exclusive, so the last column on the bar is Right - 1.
  for (const int32_t at : {still.Left, still.Right - 1}) {
    SendMouse(client, maDown, {at, press.Y});
    SendMouse(client, maUp, {at, press.Y});
    EXPECT_NEAR(panel->CurrentDate(), EncodeDate(2008, 1, 20), day_per_pixel) << at;
  }
}

TEST_F(GanttCtrlTest, ItemsOutsideAGanttControlRaiseTheInvalidCast) {
  auto* tree = new TQXTree(host.get());
  tree->SetParent(form->GetChildHost());
  auto* item = new TQXGanttTreeItem(tree, "чужой", "");
  // An item in a tree that is not inside a Gantt control throws, while an item in no tree at all
  // gives null.
  EXPECT_THROW(item->GetGanttPanel(), EInvalidCast);
  TQXGanttTreeItem loose;
  EXPECT_EQ(loose.GetGanttPanel(), nullptr);
  delete tree;
}

TEST_F(GanttCtrlTest, TheRecordKeepsTheSpacerAndTheCurrentDateColour) {
  panel->SetCurDateColor(0x3050D0);
  ctrl->Spacer()->SetPositionInt(3500);
  TObjMaker record = TObjMaker::CreateNew();
  ctrl->SaveToRecord(record);
  // A second control starts with its own defaults, so matching values can only have come through
  // the record.
  auto* loaded = new TQXGanttTreeCtrl(host.get());
  loaded->SetParent(form->GetChildHost());
  loaded->LoadFromRecord(record);
  EXPECT_EQ(loaded->Panel()->CurDateColor(), TColor{0x3050D0});
  // Compared with the saved control's position and not with 3500, so the check holds even if the
  // spacer adjusts the value it is given.
  EXPECT_EQ(loaded->Spacer()->GetPositionInt(), ctrl->Spacer()->GetPositionInt());
  delete loaded;
}

TEST_F(GanttCtrlTest, PictureOfThirtyRowsAtThreePresets) {
  ctrl->Tree()->BeginUpdate();
  for (int i = 0; i < 30; ++i) {
    TQXGanttTreeItem* row = AddRow("Задача " + std::to_string(i + 1));
    // Each row starts 5 days after the one before, from 3 January for the first to 27 May for the
    // thirtieth, so all bands fit within the chart's year.
    const TDateTime start = EncodeDate(2008, 1, 3) + i * 5;
    row->PutElem(0, Band(start, start + 12, 0x60A0E0, "план", i % 3 == 0 ? 0 : 1));
    // Together the two bands cover label positions 0, 1 and 2, repeating every three rows: 0 and
    // 1, then 1 and 1, then 1 and 2.
    row->PutElem(1, Band(start + 3, start + 18, 0x60C060, "факт " + std::to_string(i + 1), i % 3 == 2 ? 2 : 1));
  }
  ctrl->Tree()->EndUpdate();
  panel->SetCurrentDate(EncodeDate(2008, 2, 14));
  struct TShot {
    int preset;
    const char* name;
  };
  for (const TShot& shot : std::vector<TShot>{{tsDays, "gantt_days"}, {tsDays7, "gantt_weeks"},
                                              {tsMonthsQuart, "gantt_months"}}) {
    panel->SetScalePreset(shot.preset);
    // A preset changes how many pixels a day takes, so the view is put back to the same date for
    // each picture.
    panel->ScrollToDate(EncodeDate(2008, 1, 1));
    Settle();
    form->Invalidate();
    Settle();
    // Only the saving is checked, not the picture's content. A failed shot does not stop the
    // remaining presets.
    EXPECT_TRUE(SaveWindowScreenshot(ctrl, TestOutputDir() + "/" + shot.name + ".png")) << shot.name;
  }
}

}  // namespace
}  // namespace qx
