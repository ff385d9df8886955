// Report generation: a report form's graphic pages laid out band by band against the current rows
// of their data sources into one report stream (report_stream.h), written once as the ".pln" file
// in the "reports" folder of the start-up folder and handed to the report viewer "printlens.exe".
//
// A run (RunReport): the print manager and a long job for the run's length, then GenerateReport:
// the desktop disabled, the single-object sources started on their first rows, every report page
// rendered into as many output pages as its content needs, the file written, the viewer started
// (an argument vector, never a command line; not waited for), the desktop enabled again on every
// path. Text pages go to the text-report hook.
//
// Layout (TReportLayout): one call of RenderOutputPages per output page, repeated while a placement
// overflowed. Bottom run titles stack up from the print space's bottom, the other panels down from
// its top in the order top run titles, headers, main panels, first-page footer, footers. Items keep
// their design heights; only tables grow, by the panels they stack (header, one data line per row,
// footer), and carry their parents' bands with them (TExpander). A report panel is split only when
// it holds a table that grew; any other item is cut at the page's limit and goes on at the top of
// its parent's part on the next page. A data line that does not fit is rolled back and its row held
// (HoldReportRow), so it comes first on the next page after the repeated header.
//
// Per item the state from one output page to the next is Printed and the expander's Consumed,
// Remainder and Continued. An output page on which the layout's state did not move (nothing new
// placed, no row taken, nothing cut) is dropped and ends the run with an error naming the panel
// that does not fit, instead of beginning pages without end.
//
// Report rows: StartReportRead is TClDataSource::RequestReport, NextReportRow RequestReportPage
// (the wait bounded by common\NetworkTimeout, the message loop running), HoldReportRow
// SkipNextReportWait.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_hooks.h"

namespace qx {

class TClDataSource;
class TControl;
class TCustomScenarioEntity;
class TExpander;
class TQXReportItem;
class TReportPage;
class TReportStream;
class TRepStreamItem;
class TRepStreamRect;
class TSignal;

// What a run needs of its report form: the entity whose children are the report pages (in order)
// and whose data-source directory holds the sources, the report's name (the file's and the
// stream's), the quick-print switch and the desktop panel disabled while the run lasts (nil: none).
struct TReportRunForm {
  // Must be set.
  TCustomScenarioEntity* Form = nullptr;
  std::string Name;
  bool QuickPrint = false;
  TControl* Desktop = nullptr;
};

// The long job of a run.
inline constexpr const char* kReportJobId = "C132E785-EDFD-4D75-A37B-9D5A037AADFB";
// The viewer in the start-up folder.
inline constexpr const char* kReportViewerName = "printlens.exe";

// The print manager and the long job "Генерация отчёта" (indeterminate, no flags) around
// GenerateReport; both freed, and the manager nil again, on every path.
void RunReport(const TReportRunForm& form);
// The run itself. Errors propagate after the desktop is enabled again; no file is written when a
// page raised.
void GenerateReport(const TReportRunForm& form);

// The form's single-object sources without a static master link: those of its directory in index
// order, each followed depth first by such slaves of its slave links. Each source once, however
// often it is reached.
std::vector<TClDataSource*> CollectReportSources(TCustomScenarioEntity& form);

// Emitted with 0 when a run starts and with the page's number for every output page, right after
// OutputPageCounter grew. Lives from the unit's start to its end (made on first use before).
TSignal& PageNumberSignal();
// Emitted by the source (the sender) whose current row did not fit its output page and is held for
// the next one (parameter 1), and again when that row is taken up to be printed there (0). Lives
// as PageNumberSignal does.
TSignal& ReportRowHeldSignal();
// Output pages begun in the run (numbers run on across the form's report pages).
int32_t OutputPageCounter();
// Row requests of tables in the current report page.
int32_t DataLineCounter();

// "отчет_'<name>'.pln" with " * / : < > ? \ | in the name as underscores, the name shortened at a
// character boundary so that the file name with a numbered suffix fits 255 bytes.
std::string ReportFileName(std::string_view report_name);
// The report files' retention: when the path's folder holds more than keep report files
// ("отчет_*.pln"; no other file counts or goes), the oldest of them by modification time are deleted
// down to keep; then the first free name for the path ("%s_%d%s" from 1).
std::string PruneReportFiles(const std::string& path, int keep);
// The viewer's arguments: its path, "-q" with quick print, the report file.
std::vector<std::string> ReportViewerArguments(const std::string& viewer, bool quick_print,
                                               const std::string& file);
// ExpandStartupPath("printlens.exe") started on the file, not waited for, reaped when it ends.
// Raises "Отсутствует утилита просмотра отчётов Printlens.exe" when it is missing and the
// platform's error when it cannot start.
void StartReportViewer(const std::string& file, bool quick_print);

// Text pages: the hook answers whether the child is a text page, and when it is prints it (it
// writes and hands over its own file). Without a hook nothing is a text page.
using TTextReportPageHook = std::function<bool(TCustomScenarioEntity& page)>;
void SetTextReportPageHook(TTextReportPageHook hook);
bool GenerateTextReportPage(TCustomScenarioEntity& page);

// Where an item goes: into which slot of which stream node, at which point (none: its own
// position), the lowest coordinate the page holds and the height of the parent printed before.
struct TReportPlacement {
  static constexpr TPoint kNoPosition{-1, -1};

  TQXReportItem* Item = nullptr;
  int32_t SlotIndex = -1;
  TRepStreamItem* Parent = nullptr;
  TPoint Position = kNoPosition;
  int32_t Limit = 0;
  int32_t Skip = 0;
  // Out: the node made for the item (nil when none) and whether it or a descendant did not fit.
  TRepStreamRect* StreamRect = nullptr;
  bool Overflow = false;

  bool HasPosition() const { return Position.X != -1 || Position.Y != -1; }
};

// The layout of report pages into a stream. Uses the running print manager when there is one.
class TReportLayout {
public:
  explicit TReportLayout(TReportStream& stream) : stream_(stream) {}

  // DataLineCounter := 0, then output pages until nothing overflows. An error removes the output
  // page it happened on and propagates.
  void RenderReportPage(TReportPage& page);
  // Rows of a table's source: the wrappers count the rows that moved on.
  bool NextReportRow(TClDataSource& source);
  static void StartReportRead(TClDataSource& source);
  static void HoldReportRow(TClDataSource& source);

private:
  struct TItemPass;

  // One output page; answers whether something overflowed.
  bool RenderOutputPage(TReportPage& page);
  void PlacePanelsOfType(TReportPage& page, TReportPlacement& record, uint8_t type);
  static bool MarkGrowingItems(TQXReportItem& item);
  void PlaceReportItem(TReportPage& page, TReportPlacement& record);
  bool PlaceChildItem(TReportPage& page, TItemPass& pass, int32_t index);
  void RollBackItem(TItemPass& pass);
  void ResetItemSubtree(TQXReportItem& item, int32_t line_number);
  void PlaceTable(TReportPage& page, TReportPlacement& record);
  // The state that carries from one output page to the next, to tell a page that moved nothing.
  std::vector<int64_t> LayoutState(TReportPage& page) const;

  TReportStream& stream_;
  int64_t rows_taken_ = 0;
  bool page_overflow_ = false;
  TQXReportItem* overflowing_panel_ = nullptr;
};

// The unit: PageNumberSignal and ReportRowHeldSignal made and freed.
void ReportGenerationInitialize();
void ReportGenerationFinalize();

}  // namespace qx
