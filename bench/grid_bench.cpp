// The grids scrolled a step at a time, each step painted by the window (the posted repaint of what
// came into view), against the same step done by refilling and repainting the whole view:
//   - a 20-column cell grid paging rows of a data list through 30 visible rows as the data grid
//     does (vertical bar, RowsInserted, the new row filled, painted), over 1,000 and 100,000 rows;
//   - horizontal scrolling of a 50-column grid by 10 pixels (columns moved, pixels scrolled);
//   - the widget unit's grid scrolled a row at a time (ScrollRows, the new row filled), over 1,000
//     and 100,000 rows.
// No figure should grow with the row count: a step touches only the rows in view.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/alternate.h"
#include "controls/grid/cell_grid.h"
#include "controls/images/image_manager.h"
#include "controls/widgets/widget_grid.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

constexpr int32_t kVisibleRows = 30;
constexpr int32_t kSteps = 100;

// Of the same length for every row, so that a long list paints no longer texts than a short one.
std::string CellText(int32_t row, int32_t column) {
  char text[32];
  std::snprintf(text, sizeof text, "%06d / %02d", row, column);
  return std::string("строка ") + text;
}

// A cell grid that pages a list of rows as the data grid does: the vertical bar's position is the
// first row shown; a move of fewer rows than are shown deletes the rows that scrolled out
// (RowsInserted), and only the rows that came in are filled.
class TPagingGrid : public TQXCellGrid {
public:
  explicit TPagingGrid(TComponent* owner) : TQXCellGrid(owner) {}

  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override {
    TQXCellGrid::ScrollBarScrolled(bar, new_position);
    if (bar != VertScroll()) return;
    const int32_t delta = new_position - bar->Position();
    first_ = new_position;
    if (RefillAll || delta <= 0 || delta >= RowCount()) {
      Fill(0, RowCount());
      InvalidateRows();
      return;
    }
    RowsInserted(0, -delta);
    Fill(RowCount() - delta, RowCount());
    for (int32_t row = RowCount() - delta; row < RowCount(); ++row)
      for (int32_t column = 0; column < GetColumnCount(); ++column) InvalidateCell({column, row});
  }
  void Fill(int32_t from, int32_t to) {
    for (int32_t row = from; row < to; ++row)
      for (int32_t column = 0; column < GetColumnCount(); ++column)
        GetCellObject({column, row})->GetText()->SetText(CellText(first_ + row, column));
  }
  // The peer: every step fills and repaints the whole view.
  bool RefillAll = false;

private:
  int32_t first_ = 0;
};

// The vertical bar in the middle of the list, painted.
void StartInTheMiddle(TQXCustomScrollBar* bar) {
  bar->SetPosition(bar->Max() / 2);
  Application->ProcessMessages();
}

// kSteps moves of one row down, each painted.
int64_t StepDown(TQXCustomScrollBar* bar) {
  for (int32_t i = 0; i < kSteps; ++i) {
    bar->SetPosition(bar->Position() + 1);
    Application->ProcessMessages();
  }
  return kSteps;
}

struct TGridWindow {
  std::unique_ptr<TForm> form;

  TGridWindow() {
    StartUIForTests();
    ImageManInitialize();
    form.reset(new TForm(nullptr));
    form->SetBounds(0, 0, 900, 700);
  }
  ~TGridWindow() {
    form.reset();
    ImageManFinalize();
  }
  void Show() {
    form->Show();
    Application->ProcessMessages();
  }
};

struct TPagedGrid : TGridWindow {
  TPagingGrid* grid = nullptr;

  explicit TPagedGrid(int32_t rows) {
    grid = new TPagingGrid(form.get());
    grid->SetBounds(0, 0, 880, 680);
    grid->AutoCreateCells = true;
    grid->SetColumnCount(20);
    grid->SetRowCount(kVisibleRows);
    grid->SetFixedColumnCount(1);
    grid->VertScroll()->SetMax(rows);
    grid->VertScroll()->SetPageSize(kVisibleRows);
    grid->VertScroll()->SetVisible(true);
    grid->SetParent(form.get());
    grid->Fill(0, kVisibleRows);
    Show();
  }
  // Pages down a row at a time from the middle of the list.
  void Start(bool refill_all) {
    grid->RefillAll = refill_all;
    StartInTheMiddle(grid->VertScroll());
  }
  int64_t Steps() { return StepDown(grid->VertScroll()); }
};

void BM_CellGridPagingRows(benchmark::State& state) {
  TPagedGrid paged(static_cast<int32_t>(state.range(0)));
  bench::AlternateWithSetup(
      state, 7, [&] { paged.Start(false); }, [&] { return paged.Steps(); }, [&] { paged.Start(true); },
      [&] { return paged.Steps(); });
}

struct TWideGrid : TGridWindow {
  TQXCellGrid* grid = nullptr;

  TWideGrid() {
    grid = new TQXCellGrid(form.get());
    grid->SetBounds(0, 0, 880, 680);
    grid->AutoCreateCells = true;
    grid->SetColumnCount(50);
    grid->SetRowCount(kVisibleRows);
    for (int32_t row = 0; row < kVisibleRows; ++row)
      for (int32_t column = 0; column < 50; ++column) grid->GetCellObject({column, row})->GetText()->SetText(CellText(row, column));
    grid->SetParent(form.get());
    Show();
  }
  int64_t Scroll(bool repaint_all) {
    grid->HorizScroll()->SetPosition(0);
    Application->ProcessMessages();
    for (int32_t i = 0; i < kSteps; ++i) {
      grid->HorizScroll()->SetPosition(grid->HorizScroll()->Position() + 10);
      if (repaint_all) grid->InvalidateClient();
      Application->ProcessMessages();
    }
    return kSteps;
  }
};

void BM_CellGridHorizontalScrolling(benchmark::State& state) {
  TWideGrid wide;
  bench::Alternate(state, 7, [&] { return wide.Scroll(false); }, [&] { return wide.Scroll(true); });
}

// The widget unit's grid over a list of rows: the rows that come into view are filled after
// every ScrollRows.
class TListedGrid : public widget_grid::TQXCellGrid {
public:
  explicit TListedGrid(TComponent* owner) : widget_grid::TQXCellGrid(owner) {}
  void ScrollRows(int32_t delta) override {
    widget_grid::TQXCellGrid::ScrollRows(RefillAll ? RowCount() : delta);
    if (RefillAll) InvalidateClient();
    for (int32_t row = 0; row < RowCount(); ++row)
      for (int32_t column = 0; column < GetColumnCount(); ++column)
        if (widget_grid::TGridCell* cell = GetCell(column, row); !cell->HasText())
          cell->Text()->SetText(CellText(ToLogical({column, row}).Y, column));
  }
  // The peer: every row empties and is filled again, and the view is repainted.
  bool RefillAll = false;
};

struct TListGrid : TGridWindow {
  TListedGrid* grid = nullptr;

  explicit TListGrid(int32_t rows) {
    grid = new TListedGrid(form.get());
    grid->SetBounds(0, 0, 880, 680);
    grid->SetColumnCount(20);
    grid->SetRowCount(kVisibleRows);
    grid->VertScroll()->SetMax(rows);
    grid->VertScroll()->SetPageSize(kVisibleRows);
    grid->VertScroll()->SetVisible(true);
    grid->SetParent(form.get());
    grid->ScrollRows(0);
    Show();
  }
  void Start(bool refill_all) {
    grid->RefillAll = refill_all;
    StartInTheMiddle(grid->VertScroll());
  }
  int64_t Steps() { return StepDown(grid->VertScroll()); }
};

void BM_WidgetGridScrollRows(benchmark::State& state) {
  TListGrid listed(static_cast<int32_t>(state.range(0)));
  bench::AlternateWithSetup(
      state, 7, [&] { listed.Start(false); }, [&] { return listed.Steps(); }, [&] { listed.Start(true); },
      [&] { return listed.Steps(); });
}

BENCHMARK(BM_CellGridPagingRows)->Arg(1000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellGridHorizontalScrolling)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidgetGridScrollRows)->Arg(1000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
