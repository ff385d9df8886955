/*
 * Lays report pages out into a stream of output pages, saves the stream to a file and starts the
 * viewer on it. GenerateReport starts the sources, and RenderReportPage then repeats
 * RenderOutputPage until nothing overflows. Progress lives in the items and their expanders
 * (Printed, Continued, Consumed, Remainder), so an output page goes on where the last one stopped.
 * PlaceReportItem recurses through PlaceChildItem and PlaceTable. A panel that cannot start on a
 * page is rolled back, and a data row taken for it is held for the next page. The page and line
 * counters are globals, so runs must not overlap.
 */
#include "reports/graphic/report_generation.h"

#include <algorithm>
#include <utility>

#include "controls/dialogs/notification.h"
#include "controls/images/qx_image.h"
#include "foundation/cells/errors.h"
#include "foundation/components/signals.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/long_job.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/ui/controls.h"
#include "reports/controls/expander.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/controls/report_panel.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_stream.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

TSignal* g_page_number_signal = nullptr;
TSignal* g_row_held_signal = nullptr;
int32_t g_output_page_counter = 0;
int32_t g_data_line_counter = 0;
TTextReportPageHook g_text_page_hook;

// The file name's bytes around the report name, and the room a numbered suffix ("_" and up to ten
// digits) takes.
constexpr std::string_view kFilePrefix = "отчет_'";
constexpr std::string_view kFileSuffix = "'.pln";
constexpr size_t kNumberRoom = 11;
constexpr size_t kMaxFileName = 255;

int32_t Height(const TRect& r) { return r.Bottom - r.Top; }
int32_t NonNegative(int32_t value) { return std::max(value, 0); }

TRect MovedBy(TRect r, int32_t dx, int32_t dy) {
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
  return r;
}

TRect MovedTo(const TRect& r, TPoint point) { return MovedBy(r, point.X - r.Left, point.Y - r.Top); }

TCustomScenarioEntity* EntityOf(TQXReportItem* item) { return TCustomScenarioEntity::FindEntityByComponent(item); }

TQXReportPanel* AsPanel(TQXReportItem* item) { return dynamic_cast<TQXReportPanel*>(item); }

// The table's own source as a client source; nil without one.
TClDataSource* TableSource(TReportTable* table) {
  return table != nullptr ? dynamic_cast<TClDataSource*>(table->DataSource()) : nullptr;
}

// Disables the desktop for a run and enables it again however the run ends.
class TDesktopLock {
public:
  explicit TDesktopLock(TControl* desktop) : desktop_(desktop) {
    if (desktop_ != nullptr) desktop_->SetEnabled(false);
  }
  ~TDesktopLock() {
    if (desktop_ != nullptr) desktop_->SetEnabled(true);
  }
  TDesktopLock(const TDesktopLock&) = delete;
  TDesktopLock& operator=(const TDesktopLock&) = delete;

private:
  TControl* desktop_;
};

// Takes sources that are not lists and have no static masters, a source ahead of its slaves. One
// that fails the test also cuts off the slaves reached through it.
void CollectFrom(TClDataSource* source, std::vector<TClDataSource*>& list) {
  if (source == nullptr || source->IsList() || !source->HasNoStaticMasters()) return;
  // Reached again (from the directory and through a master, or links in a circle): started once.
  if (std::find(list.begin(), list.end(), source) != list.end()) return;
  list.push_back(source);
  for (int i = 0; i < source->SlaveLinks().Count(); ++i)
    CollectFrom(dynamic_cast<TClDataSource*>(source->SlaveLinks().Link(i)->Slave()), list);
}

int32_t CountPages(const TReportStream& stream) {
  int32_t pages = 0;
  for (int32_t i = 0; i < stream.ChildCount(); ++i)
    if (stream.Child(i) != nullptr) ++pages;
  return pages;
}

}  // namespace

// --- counters, the signal and the hook ---

TSignal& PageNumberSignal() {
  if (g_page_number_signal == nullptr) g_page_number_signal = new TSignal(nullptr);
  return *g_page_number_signal;
}

TSignal& ReportRowHeldSignal() {
  if (g_row_held_signal == nullptr) g_row_held_signal = new TSignal(nullptr);
  return *g_row_held_signal;
}

int32_t OutputPageCounter() { return g_output_page_counter; }
int32_t DataLineCounter() { return g_data_line_counter; }

void SetTextReportPageHook(TTextReportPageHook hook) { g_text_page_hook = std::move(hook); }

bool GenerateTextReportPage(TCustomScenarioEntity& page) { return g_text_page_hook && g_text_page_hook(page); }

void ReportGenerationInitialize() {
  PageNumberSignal();
  ReportRowHeldSignal();
}

void ReportGenerationFinalize() {
  delete g_page_number_signal;
  g_page_number_signal = nullptr;
  delete g_row_held_signal;
  g_row_held_signal = nullptr;
  g_text_page_hook = nullptr;
}

// --- sources ---

std::vector<TClDataSource*> CollectReportSources(TCustomScenarioEntity& form) {
  std::vector<TClDataSource*> list;
  TDSDirectory* directory = form.GetDSDirectory();
  if (directory == nullptr) return list;
  for (int32_t i = 1; i <= directory->Count(); ++i)
    CollectFrom(dynamic_cast<TClDataSource*>(directory->Source(i)), list);
  return list;
}

void TReportLayout::StartReportRead(TClDataSource& source) { source.RequestReport(); }

// Used when a data line is rolled back, so that the next request gives the same row again. The
// signal carries 1 when a row is held and 0 when NextReportRow takes it up again.
void TReportLayout::HoldReportRow(TClDataSource& source) {
  source.SkipNextReportWait();
  ReportRowHeldSignal().EmitTo(&source, nullptr, 1);
}

bool TReportLayout::NextReportRow(TClDataSource& source) {
  // Read before the request. A held row coming again is no progress and is not counted in
  // rows_taken_; counting it would make LayoutState differ between two equal pages and hide an
  // endless repetition.
  const bool held = (source.ReportFlags & kReportSkipWait) != 0;
  const bool more = source.RequestReportPage();
  if (!held) ++rows_taken_;
  if (held && more) ReportRowHeldSignal().EmitTo(&source, nullptr, 0);
  return more;
}

// --- the layout ---

// The placement of one item: its record, expander, entity, parent expander and the values the
// children's placements read.
struct TReportLayout::TItemPass {
  TReportPlacement& record;
  TQXReportItem& item;
  TExpander& expander;
  TExpander* parent_expander = nullptr;
  // Consumed before this page's part is added; the children take it as their Skip.
  int32_t consumed0 = 0;
  int32_t slot = -1;
  // The height left down to the limit, counted from the item's top: the limit in the children's
  // coordinates.
  int32_t space = 0;
};

void TReportLayout::RenderReportPage(TReportPage& page) {
  g_data_line_counter = 0;
  while (RenderOutputPage(page)) {
  }
}

bool TReportLayout::RenderOutputPage(TReportPage& page) {
  TQXReportPage* control = page.PageControl();
  if (control == nullptr) return false;
  const TRepItemList* items = control->Items();
  const int32_t item_count = items != nullptr ? items->Count() : 0;
  for (int32_t i = 0; i < item_count; ++i) MarkGrowingItems(*(*items)[i]);
  const std::vector<int64_t> state_before = LayoutState(page);

  if (ReportPrintManager() != nullptr) ReportPrintManager()->PageStarted(g_output_page_counter + 1);
  auto node = std::make_unique<TRepStreamPage>();
  TRepStreamPage* output_page = node.get();
  output_page->PageControl = control;
  const int32_t page_slot = stream_.AddChild(-1, std::move(node));
  try {
    ++g_output_page_counter;
    PageNumberSignal().Emit(g_output_page_counter);
    output_page->Number = g_output_page_counter;
    output_page->PrintDate = page.PrintDate();

    page_overflow_ = false;
    overflowing_panel_ = nullptr;
    const TRect& space = control->PrintSpace();
    TReportPlacement record;
    record.Parent = output_page;
    // Bottom run titles stack upwards from the lower edge. The room for first footers not yet
    // printed is then kept free while headers and main panels are placed. With a space of 0 to
    // 1000, a title 50 high and first footers of 100, main panels end by 850 and the footers may
    // go down to 950.
    record.Position = {space.Left, space.Bottom};
    record.Limit = space.Bottom;
    PlacePanelsOfType(page, record, rptBottomRunTitle);
    int32_t first_footers = 0;
    for (int32_t i = 0; i < item_count; ++i) {
      TQXReportPanel* panel = AsPanel((*items)[i]);
      if (panel == nullptr || panel->PanelType() != rptFirstFooter || panel->Printed) continue;
      first_footers += NonNegative(Height(panel->GetExpander()->GetCollapsedRect()));
    }
    record.Limit = record.Position.Y - first_footers;
    record.Position.Y = space.Top;
    for (uint8_t type : {rptTopRunTitle, rptHeader, rptMain}) PlacePanelsOfType(page, record, type);
    record.Limit += first_footers;
    for (uint8_t type : {rptFirstFooter, rptFooter}) PlacePanelsOfType(page, record, type);

    // The same state again would make the same page again, without end.
    if (page_overflow_ && LayoutState(page) == state_before) {
      const std::string caption = overflowing_panel_ != nullptr ? overflowing_panel_->Caption : std::string();
      RaiseErrorFmt("Панель \"%s\" не помещается на странице отчёта", caption);
    }
  } catch (...) {
    stream_.ClearChild(page_slot);
    throw;
  }
  return page_overflow_;
}

void TReportLayout::PlacePanelsOfType(TReportPage& page, TReportPlacement& record, uint8_t type) {
  const TRepItemList* items = page.PageControl()->Items();
  for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) {
    TQXReportPanel* panel = AsPanel((*items)[i]);
    if (panel == nullptr || panel->PanelType() != type) continue;
    // The position is a top edge, so a bottom title moves it up by the design height before
    // placement; the other types move it down afterwards by the height they took.
    if (type == rptBottomRunTitle) record.Position.Y -= NonNegative(Height(panel->BoundsRect()));
    record.Item = panel;
    record.SlotIndex = i;
    PlaceReportItem(page, record);
    if (record.Overflow) {
      page_overflow_ = true;
      if (overflowing_panel_ == nullptr) overflowing_panel_ = panel;
    }
    if (type != rptBottomRunTitle && record.StreamRect != nullptr)
      record.Position.Y += NonNegative(Height(record.StreamRect->Rect));
  }
}

// Works from the leaves up: an item with a growing child becomes growing too, and its expander's
// range is widened over that child. Growing children at 20 to 60 and 90 to 120 give a range of 20
// to 120. The mark stays in the item for later pages.
bool TReportLayout::MarkGrowingItems(TQXReportItem& item) {
  bool answer = item.HasGrowingContent;
  const TRepItemList* children = item.Children();
  for (int32_t i = 0; children != nullptr && i < children->Count(); ++i) {
    TQXReportItem& child = *(*children)[i];
    if (!MarkGrowingItems(child)) continue;
    TExpander* expander = item.GetExpander();
    expander->IncludeTop(child.BoundsRect().Top);
    expander->IncludeBottom(child.BoundsRect().Bottom);
    item.HasGrowingContent = true;
    answer = true;
  }
  return answer;
}

namespace {

// Where an item starts on this page, before it grows: a continued item at the page's top with what
// it had left; one below its parent's range moved up with the range; otherwise moved up by the
// skipped height (not a multi-printed one); a placed item at its position.
TRect StartRect(const TReportPlacement& record, bool multi_print, TExpander& expander, int32_t remainder) {
  TExpander* parent = expander.GetParentExpander();
  TRect rect = expander.GetCollapsedRect();
  if (expander.Continued) {
    rect.Top = 0;
    rect.Bottom = remainder;
  } else if (parent != nullptr && expander.IsBelowParentRange() && record.Skip > parent->RangeTop) {
    // With RangeTop 20, Remainder 10 and rect.Top 100, a space below of 30 gives 100 - 20 - 30 +
    // 10 = 60, while a space of 5 gives 100 - 20 = 80.
    const int32_t below = parent->GetSpaceBelow();
    const int32_t top = below < parent->Remainder ? rect.Top - parent->RangeTop
                                                  : rect.Top - parent->RangeTop - below + parent->Remainder;
    rect = MovedBy(rect, 0, top - rect.Top);
  } else if (!multi_print) {
    // Skip is what the parent used up on earlier pages: with 80 skipped, an item at 100 starts at
    // 20.
    rect = MovedBy(rect, 0, -record.Skip);
  }
  if (record.HasPosition()) rect = MovedTo(rect, record.Position);
  return rect;
}

// The look of an item without a print part of its own: a label's text, style and picture, the
// frame sides and the rectangle.
void CopyItemLook(TRepStreamRect& node, TQXReportItem& item, const TRect& rect) {
  if (auto* label = dynamic_cast<TQXCustomReportLabel*>(&item)) {
    node.Text = label->Text()->Text();
    node.TextStyle = label->Text()->TextStyle();
    if (label->Image()->Image() != nullptr) node.SetImage(label->Image()->Image()->Clone());
  }
  node.FrameSides = item.FrameSides();
  node.Rect = rect;
}

}  // namespace

void TReportLayout::PlaceReportItem(TReportPage& page, TReportPlacement& record) {
  TQXReportItem& item = *record.Item;
  TExpander& expander = *item.GetExpander();
  record.StreamRect = nullptr;
  record.Overflow = false;
  // A multi-printed item starts from nothing on each page: without the clearing, Printed from the
  // page before would end the call below.
  if (item.MultiPrint) {
    item.Printed = false;
    expander.SetLimits(0, 0);
    item.ClearPrinted();
  }
  if (item.Printed) return;
  expander.Recalculate();
  TCustomScenarioEntity* entity = EntityOf(&item);
  if (dynamic_cast<TReportTable*>(entity) != nullptr) {
    PlaceTable(page, record);
    return;
  }

  TItemPass pass{record, item, expander};
  pass.consumed0 = expander.Consumed;
  const int32_t remainder0 = expander.Remainder;
  pass.parent_expander = expander.GetParentExpander();
  TExpander* parent = pass.parent_expander;
  // The range is shortened by what earlier pages took: RangeTop 50 with 30 consumed starts it at
  // 20, with 60 consumed at 0. End starts there too and moves down as children are placed.
  if (expander.Continued && expander.RangeSet) {
    expander.Base = expander.End = pass.consumed0 >= expander.RangeTop ? 0 : expander.RangeTop - pass.consumed0;
  }

  TRect rect = StartRect(record, item.MultiPrint, expander, remainder0);
  // A negative top lies in the part that earlier pages covered: with Skip 80 an item at 30 comes
  // to -50. It gets no node and does not count as overflow.
  if (rect.Top < 0) return;

  TPrintPartCustom* part = nullptr;
  if (auto* printing = dynamic_cast<IReportPrintPart*>(entity)) part = printing->GetPrintPart();
  std::unique_ptr<TRepStreamRect> made = part != nullptr ? part->MakeStreamRect(rect) : std::make_unique<TRepStreamRect>();
  TRepStreamRect* node = made.get();
  pass.slot = record.Parent->AddChild(record.SlotIndex, std::move(made));
  record.StreamRect = node;
  try {
    node->Source = &item;
    if (part == nullptr) CopyItemLook(*node, item, rect);
    pass.space = record.Limit - rect.Top;

    const TRepItemList* children = item.Children();
    if (children != nullptr && children->Count() > 0) {
      bool grew = false;
      // Growing children go first, as they decide where the range ends. PlaceChildItem stands left
      // of ||, so it still runs for the others after one has been drawn.
      for (int32_t i = 0; i < children->Count(); ++i)
        if ((*children)[i]->HasGrowingContent) grew = PlaceChildItem(page, pass, i) || grew;
      // A panel that overflows before a growing child drew anything would leave an empty frame
      // here, so it goes whole to the next page.
      if (AsPanel(&item) != nullptr && record.Overflow && !grew) {
        RollBackItem(pass);
        return;
      }
      // The limit is pulled up to where the growing content stopped. With rect.Top 100, Limit 500
      // and End 340, Limit becomes 440 and space 340. The change stays in the caller's record, so
      // a panel placed after this one finds no room left under it.
      if (record.Overflow && expander.End < pass.space) {
        record.Limit -= pass.space - expander.End;
        pass.space = expander.End;
      }
      // The fixed children follow in two passes: those spanning the parent's range wait until the
      // others have moved its end.
      for (const bool spanning : {false, true}) {
        for (int32_t i = 0; i < children->Count(); ++i) {
          TQXReportItem* child = (*children)[i];
          if (!child->HasGrowingContent && child->GetExpander()->SpansParentRange() == spanning)
            PlaceChildItem(page, pass, i);
        }
      }
    }

    // A growing item takes its height from its own expander, a fixed child follows its parent's
    // growth, and a fixed item placed at a position keeps its rectangle.
    if (item.HasGrowingContent) {
      rect = expander.GetGrownRect(rect);
    } else if (!record.HasPosition() && parent != nullptr) {
      rect = parent->GetChildGrownRect(record.SlotIndex, rect);
    }

    // An overflowing child makes the item overflow even if its own rectangle fits, and a spanning
    // item overflows already when it ends exactly at the limit.
    if (record.Limit < rect.Bottom || (record.Limit == rect.Bottom && expander.SpansParentRange()) ||
        record.Overflow) {
      record.Overflow = true;
      expander.Continued = true;
      // An item that starts above the limit is cut there, but a panel only when it is growing;
      // otherwise the item moves on whole. With nothing consumed before, top 20, bottom 150 and
      // limit 100 store 80 consumed and 50 remaining, and the next page starts the item at 0 to
      // 50.
      if (record.Limit > rect.Top && (AsPanel(&item) == nullptr || expander.IsGrowing())) {
        expander.SetLimits(expander.Consumed + record.Limit - rect.Top, rect.Bottom - record.Limit);
        rect.Bottom = record.Limit;
      } else {
        RollBackItem(pass);
        return;
      }
    } else {
      // Finished: the cleared limits leave no remainder, and Printed keeps the item off later
      // pages until its marks are cleared or it is rolled back.
      expander.SetLimits(0, 0);
      expander.Continued = false;
      item.Printed = true;
    }
    if (record.StreamRect != nullptr) record.StreamRect->Rect = rect;
  } catch (...) {
    record.Parent->ClearChild(pass.slot);
    record.StreamRect = nullptr;
    throw;
  }
}

// Places one child in coordinates counted from the parent's top. The child's end extends the
// parent's range only if its design rectangle ends within that range; its overflow is passed up.
// Answers whether a node was left on the page.
bool TReportLayout::PlaceChildItem(TReportPage& page, TItemPass& pass, int32_t index) {
  TReportPlacement child;
  child.Item = (*pass.item.Children())[index];
  child.SlotIndex = index;
  child.Parent = pass.record.StreamRect;
  child.Limit = pass.space;
  child.Skip = pass.consumed0;
  PlaceReportItem(page, child);
  if (child.StreamRect != nullptr && child.Item->BoundsRect().Bottom <= pass.expander.RangeBottom)
    pass.expander.ExtendEnd(child.StreamRect->Rect.Bottom);
  pass.record.Overflow = pass.record.Overflow || child.Overflow;
  return child.StreamRect != nullptr;
}

// Undoes the item's part of this page so that it starts afresh on the next. The highest line
// number among the item and its parents tells which data line it belongs to; 0 means none.
void TReportLayout::RollBackItem(TItemPass& pass) {
  int32_t line_number = 0;
  for (TQXReportItem* up = &pass.item; up != nullptr; up = up->GetParentItem())
    if (TQXReportPanel* panel = AsPanel(up)) line_number = std::max(line_number, panel->LineNumber);
  ResetItemSubtree(pass.item, line_number);
  pass.record.Parent->ClearChild(pass.slot);
  pass.record.StreamRect = nullptr;
}

void TReportLayout::ResetItemSubtree(TQXReportItem& item, int32_t line_number) {
  int32_t passed_on = line_number;
  auto* line = dynamic_cast<TReportPanel*>(EntityOf(&item));
  if (line != nullptr && line->PanelType() == rptLine) {
    const int32_t own = AsPanel(&item) != nullptr ? AsPanel(&item)->LineNumber : 0;
    TClDataSource* source = TableSource(dynamic_cast<TReportTable*>(line->Parent()));
    if (source != nullptr && own >= line_number && line_number != 0) {
      // The row comes again first on the next page.
      HoldReportRow(*source);
      passed_on = own;
    }
  }
  TExpander& expander = *item.GetExpander();
  expander.SetLimits(0, 0);
  expander.Continued = false;
  item.Printed = false;
  const TRepItemList* children = item.Children();
  for (int32_t i = 0; children != nullptr && i < children->Count(); ++i)
    ResetItemSubtree(*(*children)[i], passed_on);
}

void TReportLayout::PlaceTable(TReportPage& page, TReportPlacement& record) {
  TQXReportItem& table = *record.Item;
  TExpander& expander = *table.GetExpander();
  TClDataSource* source = TableSource(dynamic_cast<TReportTable*>(EntityOf(&table)));
  if (source == nullptr) return;
  // The read starts only when the table is not a continued one: a restart on a later page would go
  // back to the first row.
  if (source->HasNoStaticMasters() && !expander.Continued) StartReportRead(*source);

  TRect table_rect = table.BoundsRect();
  if (expander.Continued) table_rect = MovedBy(table_rect, 0, -table_rect.Top);
  if (record.HasPosition()) table_rect = MovedTo(table_rect, record.Position);

  TQXReportPanel* header = nullptr;
  TQXReportPanel* line = nullptr;
  TQXReportPanel* footer = nullptr;
  const TRepItemList* children = table.Children();
  for (int32_t i = 0; children != nullptr && i < children->Count(); ++i) {
    TQXReportPanel* panel = AsPanel((*children)[i]);
    if (panel == nullptr) continue;
    const struct {
      TReportPanelType type;
      TQXReportPanel** slot;
      const char* repeated;
    } kinds[] = {{rptHeader, &header, "Повтор заголовка"}, {rptLine, &line, "Повтор строки"},
                 {rptFooter, &footer, "Повтор подвала"}};
    for (const auto& kind : kinds) {
      if (panel->PanelType() != kind.type) continue;
      if (*kind.slot != nullptr) RaiseError(kind.repeated);
      *kind.slot = panel;
    }
  }
  if (line == nullptr) return;

  const int32_t header_height = header != nullptr ? NonNegative(Height(header->BoundsRect())) : 0;
  const int32_t line_height = NonNegative(Height(line->GetExpander()->GetCollapsedRect()));
  const int32_t footer_height = footer != nullptr ? NonNegative(Height(footer->BoundsRect())) : 0;
  int32_t space = record.Limit - table_rect.Top;
  // With 80 left, a header of 40, a footer of 30 and a line of 20 do not fit. No row has been
  // taken yet and Continued stays as it was, so there is nothing to undo.
  if (header_height + footer_height + line_height > space) {
    // Not even the header, the footer and one line: the table starts on the next page.
    record.Overflow = true;
    return;
  }

  auto made = std::make_unique<TRepStreamRect>();
  TRepStreamRect* node = made.get();
  node->Source = &table;
  node->FrameSides = table.FrameSides();
  node->Rect = table_rect;
  const int32_t slot = record.Parent->AddChild(record.SlotIndex, std::move(made));
  record.StreamRect = node;
  try {
    TPoint running{0, 0};
    // Places a panel at the running height inside the table and moves that height on by what was
    // drawn. No slot index is set, since the line panel goes through here again for further rows.
    // The space is captured by reference, so the changes below take effect.
    auto place_panel = [&](TQXReportPanel* panel) {
      TReportPlacement placement;
      placement.Item = panel;
      placement.Parent = node;
      placement.Position = running;
      placement.Limit = space;
      PlaceReportItem(page, placement);
      if (placement.Overflow) record.Overflow = true;
      if (placement.StreamRect != nullptr) running.Y += NonNegative(Height(placement.StreamRect->Rect));
    };
    // Cleared marks let the header print again on a page that continues the table; the footer
    // below is treated the same way.
    if (header != nullptr) {
      header->ClearPrinted();
      place_panel(header);
    }
    // The footer's room is kept free while lines are placed: with 500 left and a footer of 30,
    // lines end by 470.
    space -= footer_height;
    while (!record.Overflow) {
      // A continued line still has the rest of its row to print, so no new row is taken. A line
      // that was rolled back is not continued: it asks here and gets the held row.
      if (!line->GetExpander()->Continued) {
        const bool more = NextReportRow(*source);
        // Numbered even when the read found the end, so that a rollback of an enclosing line can
        // tell that this line was reached under it.
        line->LineNumber = ++g_data_line_counter;
        if (!more) {
          table.Printed = true;
          break;
        }
        line->ClearPrinted();
      }
      place_panel(line);
    }
    space += footer_height;
    if (footer != nullptr) {
      footer->ClearPrinted();
      place_panel(footer);
    }
    table_rect.Bottom = table_rect.Top + running.Y;
    node->Rect = table_rect;
    // Tells the next page to go on with the rows instead of starting the read again.
    expander.Continued = record.Overflow;
  } catch (...) {
    record.Parent->ClearChild(slot);
    record.StreamRect = nullptr;
    throw;
  }
}

// Gathers what carries over from one output page to the next, in a fixed order of the walk, so
// that two states compare by ==. An item without an expander counts like one with cleared limits.
std::vector<int64_t> TReportLayout::LayoutState(TReportPage& page) const {
  std::vector<int64_t> state{rows_taken_};
  std::function<void(TQXReportItem&)> add = [&](TQXReportItem& item) {
    // Run titles start afresh on every page: they carry nothing over.
    if (item.MultiPrint) return;
    const TExpander* expander = item.Expander();
    state.push_back(item.Printed);
    state.push_back(expander != nullptr ? expander->Consumed : 0);
    state.push_back(expander != nullptr ? expander->Remainder : 0);
    state.push_back(expander != nullptr && expander->Continued);
    const TRepItemList* children = item.Children();
    for (int32_t i = 0; children != nullptr && i < children->Count(); ++i) add(*(*children)[i]);
  };
  const TRepItemList* items = page.PageControl()->Items();
  for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) add(*(*items)[i]);
  return state;
}

// --- the file and the viewer ---

std::string ReportFileName(std::string_view report_name) {
  std::string name = ReplaceInvalidFileChars(report_name, '_');
  // 255 bytes less 12 for the prefix (its Cyrillic letters take two each), 5 for the suffix and 11
  // for a number leave 227. A name of 120 Cyrillic letters has 240 bytes; byte 227 is inside a
  // letter, so the cut goes back to 226, which is 113 letters.
  const size_t room = kMaxFileName - kFilePrefix.size() - kFileSuffix.size() - kNumberRoom;
  if (name.size() > room) {
    size_t cut = room;
    // Back to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return std::string(kFilePrefix) + name + std::string(kFileSuffix);
}

std::string PruneReportFiles(const std::string& path, int keep) {
  const std::string folder = ExtractFilePath(path);
  std::vector<TDirEntry> reports;
  for (TDirEntry& entry : ListDirectory(folder.empty() ? "." : folder, "отчет_*.pln"))
    if (!entry.is_dir) reports.push_back(std::move(entry));
  // Signed arithmetic, as fewer files than keep would wrap an unsigned difference. With 12 files
  // and keep 10 the two oldest go; a negative keep counts as 0. Reports of other names in the
  // folder count too, but the file about to be written does not.
  const auto excess = static_cast<int64_t>(reports.size()) - std::max(keep, 0);
  if (excess > 0) {
    std::stable_sort(reports.begin(), reports.end(),
                     [](const TDirEntry& a, const TDirEntry& b) { return a.modified < b.modified; });
    for (int64_t i = 0; i < excess; ++i) DeleteFile(PathCombine(folder, reports[static_cast<size_t>(i)].name));
  }
  return UniqueFileName(path, false);
}

std::vector<std::string> ReportViewerArguments(const std::string& viewer, bool quick_print, const std::string& file) {
  std::vector<std::string> arguments{viewer};
  if (quick_print) arguments.emplace_back("-q");
  arguments.push_back(file);
  return arguments;
}

void StartReportViewer(const std::string& file, bool quick_print) {
  const std::string viewer = ExpandStartupPath(kReportViewerName);
  if (!FileExists(viewer)) RaiseError("Отсутствует утилита просмотра отчётов Printlens.exe");
  ReapProcessLater(SpawnProcess(viewer, ReportViewerArguments(viewer, quick_print, file)));
}

// --- the run ---

void GenerateReport(const TReportRunForm& form) {
  // Declared first and so released last: the desktop is enabled again after the viewer has been
  // started, or when an error leaves the function.
  TDesktopLock desktop(form.Desktop);
  g_output_page_counter = 0;
  PageNumberSignal().Emit(0);
  std::string written;
  int32_t form_pages = 0;
  {
    TReportStream stream;
    stream.Name = form.Name;
    stream.Date = Now();
    stream.Compressed = false;
    // These sources are read ahead of the layout. Lists are left out of the collection, as
    // PlaceTable reads the rows of a table's source itself.
    for (TClDataSource* source : CollectReportSources(*form.Form)) {
      source->RequestReport();
      source->RequestReportPage();
    }
    TReportLayout layout(stream);
    for (int i = 0; i < form.Form->GetChildCount(); ++i) {
      TCustomScenarioEntity* child = form.Form->GetChild(i);
      if (auto* page = dynamic_cast<TReportPage*>(child)) {
        ++form_pages;
        layout.RenderReportPage(*page);
      } else if (child != nullptr && GenerateTextReportPage(*child)) {
        ++form_pages;
      }
    }
    if (CountPages(stream) > 0) {
      const std::string folder = PathCombine(GetStartupDir(), "reports");
      ForceDirectories(folder);
      written = PruneReportFiles(PathCombine(folder, ReportFileName(form.Name)),
                                 QXGlobalInfo().ReportFilesCount());
      stream.SaveToFile(written);
    }
  }
  // A form whose pages were handled but gave no output ends silently; the notice is for a form
  // without a page that could be generated.
  if (!written.empty()) {
    StartReportViewer(written, form.QuickPrint);
  } else if (form_pages == 0) {
    NotifyInfo("Отчёт пока не реализован", "");
  }
}

void RunReport(const TReportRunForm& form) {
  struct TRunScope {
    std::unique_ptr<TReportPrintManager> manager = std::make_unique<TReportPrintManager>();
    TRunScope() { SetReportPrintManager(manager.get()); }
    ~TRunScope() {
      manager.reset();
      SetReportPrintManager(nullptr);
    }
  } scope;
  // Declared after the scope, so the job ends before the print manager goes.
  TLongJob job(kReportJobId, "Генерация отчёта", kJobIndeterminate, 0, 0);
  GenerateReport(form);
}

}  // namespace qx
