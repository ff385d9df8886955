// The scenario grid's row text (escaping, joining, bounded splitting of pasted text), the copy
// notice, the vertical bar's lever and its scroll moves, and the grid control's last column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/scroll_panel.h"
#include "controls/tests/grid_test_fixture.h"
#include "forms/design/grid.h"
#include "runtime/datasource/ds_selection.h"

namespace qx {
namespace {

// Checks the grid's text and scroll rules by tables of cases, then one rule of the live control.
// Cell texts are escaped and joined into a tab-separated row, and splitting must bring them back.
// Navigation flags give the lever its resting place, and scroll codes with a lever place give a
// move of the source. The control test resizes a real grid and reads its column widths once the
// messages have run.
TEST(GridRowTextTest, FieldsEscapeTabsAndBackslashesAndJoinWithSingleTabs) {
  struct Case {
    std::vector<std::string> cells;
    std::string row;
  } cases[] = {
      {{"a\tb", "c\\d"}, "a\\09b\tc\\5cd"},
      {{"", "x", ""}, "\tx\t"},  // empty texts keep their places, the first included
      {{"plain"}, "plain"},
      {{"\\09"}, "\\5c09"},  // a literal escape-looking text survives the round trip
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields;
    for (const std::string& cell : c.cells) fields.push_back(EscapeRowField(cell));
    const std::string row = JoinRowFields(fields);
    EXPECT_EQ(row, c.row);
    // The split is allowed exactly as many columns as there were cells. An escaped tab, \09, holds
    // no real tab, so it cannot cut a cell in two.
    EXPECT_EQ(SplitRowText(row, c.cells.size()), c.cells) << row;
  }
}

// An escape is a backslash with two hexadecimal digits. In a\zz\5c the zz is no number, so that
// backslash stays, and reading goes on to \5c, which becomes a single backslash.
TEST(GridRowTextTest, PastedTextIsSplitWithinTheColumnsLeftAndUnescapedWithBounds) {
  struct Case {
    std::string text;
    size_t columns_left;
    std::vector<std::string> fields;
  } cases[] = {
      {"one\ttwo\tthree", 2, {"one", "two"}},  // from the second-last column: the third is dropped
      {"one\ttwo", 5, {"one", "two"}},
      {"", 3, {}},
      {"a\\", 1, {"a\\"}},        // a trailing backslash stays
      {"a\\5", 1, {"a\\5"}},      // one digit: no escape
      {"a\\zz\\5c", 1, {"a\\zz\\"}},
      {"x\t\t", 3, {"x", "", ""}},
      {"x\ty", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitRowText(c.text, c.columns_left), c.fields) << c.text;
}

TEST(GridRowTextTest, TheCopyNoticeKeepsFortyEightCharactersAnEllipsisAndFortyNine) {
  std::string text;
  // The letters repeat every 26, so a cut shifted by one place would show. Characters 0 to 47 and
  // 101 to 149 remain, 100 with the dots.
  for (int i = 0; i < 150; ++i) text += static_cast<char>('a' + i % 26);
  const std::string notice = CopyNoticeText(text);
  EXPECT_EQ(notice, text.substr(0, 48) + "..." + text.substr(text.size() - 49));
  EXPECT_EQ(CopyNoticeText("short"), "short");
}

// The lever rests at 4 when objects lie only before the page, at 0 when only after it, and at 2
// between both. Other navigation flags alone give -1.
TEST(GridLeverTest, AFilteredPageRestsTheLeverByWhatLiesAroundIt) {
  struct Case {
    uint8_t nav;
    int32_t position;
  } cases[] = {{0, -1}, {kNavBefore, 4}, {kNavAfter, 0}, {kNavBefore | kNavAfter, 2},
               {kNavCanBack | kNavCanForward, -1}};
  for (const Case& c : cases) EXPECT_EQ(LeverPosition(c.nav), c.position) << int(c.nav);
}

// On a filtered source Kind 3 moves by lines, 1 by pages and 2 to an end, and the sign of Amount
// is the direction. Releasing the lever at 0 or 4 thus equals SB_TOP or SB_BOTTOM; place 5 is
// refused.
TEST(GridLeverTest, ScrollRequestsBecomeMovesOfTheSource) {
  struct Case {
    bool filtered;
    uint8_t code;
    int32_t lever, delta;
    bool moves;
    int32_t kind, amount;
  } cases[] = {
      {false, SB_THUMBPOSITION, 0, 37, true, 3, 37},  // a counted list scrolls by the delta
      {false, SB_ENDSCROLL, 2, 0, true, 3, 0},
      {true, SB_LINEUP, 0, 0, true, 3, -1},
      {true, SB_LINEDOWN, 0, 0, true, 3, 1},
      {true, SB_PAGEUP, 0, 0, true, 1, -1},
      {true, SB_PAGEDOWN, 0, 0, true, 1, 1},
      {true, SB_TOP, 0, 0, true, 2, -1},
      {true, SB_BOTTOM, 0, 0, true, 2, 1},
      {true, SB_ENDSCROLL, 0, 0, true, 2, -1},
      {true, SB_ENDSCROLL, 1, 0, true, 1, -1},
      {true, SB_ENDSCROLL, 2, 0, true, 0, 0},  // released in the middle: only a refresh
      {true, SB_ENDSCROLL, 3, 0, true, 1, 1},
      {true, SB_ENDSCROLL, 4, 0, true, 2, 1},
      {true, SB_ENDSCROLL, 5, 0, false, 0, 0},
      {true, SB_THUMBTRACK, 2, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    TGridMove move;
    ASSERT_EQ(ScrollRequestMove(c.filtered, c.code, c.lever, c.delta, move), c.moves) << int(c.code) << " " << c.lever;
    if (!c.moves) continue;
    EXPECT_EQ(move.Kind, c.kind) << int(c.code) << " " << c.lever;
    EXPECT_EQ(move.Amount, c.amount) << int(c.code) << " " << c.lever;
  }
}

class GridCtrlTest : public GridFixture<TQXGridCtrl> {};

TEST_F(GridCtrlTest, TheLastColumnTakesTheRestOfTheWidthOnlyWhileAutoSized) {
  const int32_t client = grid->ClientPanel()->ClientWidth();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(grid->GetColumn(i)->Width(), 100);
  grid->SetAutoSizeLast(true);
  // The first four columns keep 100 each, so 400 is taken before the last one.
  EXPECT_EQ(grid->GetColumn(4)->Width(), client - 400);
  grid->SetBounds(10, 10, 700, 300);
  Application->ProcessMessages();
  EXPECT_EQ(grid->GetColumn(4)->Width(), grid->ClientPanel()->ClientWidth() - 400);
  grid->SetAutoSizeLast(false);
  // Set back to 100 by hand, so that the next resize shows whether the last column is left alone
  // with auto-sizing off.
  grid->GetColumn(4)->SetBounds(grid->GetColumn(4)->Left(), grid->GetColumn(4)->Top(), 100, grid->GetColumn(4)->Height());
  grid->SetBounds(10, 10, 650, 300);
  Application->ProcessMessages();
  EXPECT_EQ(grid->GetColumn(4)->Width(), 100);
  const TSize extent = grid->GetContentExtent();
  EXPECT_EQ(extent.cx, 5);
  EXPECT_EQ(extent.cy, 5);
}

}  // namespace
}  // namespace qx
