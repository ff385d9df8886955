// Report generation over client data sources whose server halves the tests script (one report
// answer per row, then the end): the layout of report pages into output pages (tables over 0 and
// many rows, a table that moves to the next page, a held row, the first-page footer, a cut label,
// a panel that is never cut, panels that fit no page), the sources started once, the page-number
// signal, the report files' names and retention, a run that raises, and the viewer started as a
// program of its own with its arguments, also from a folder with a blank in its name.
#include "reports/graphic/report_generation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/components/signals.h"
#include "controls/dialogs/notification.h"
#include "controls/images/image_manager.h"
#include "foundation/files/file_utils.h"
#include "foundation/startup/long_job.h"
#include "platform/files.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/ui/canvas.h"
#include "platform/ui/test_support.h"
#include "platform/ui/controls.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/controls/report_panel.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_stream.h"
#include "reports/tests/report_file_pages.h"
#include "reports/tests/report_rows.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/recording_server.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::test {
namespace {

using personal::testing::TWorkFolder;

// Header, one line and footer come to 140, the least height for a table with a row. Main panels of
// 140 below are filled exactly by their table.
constexpr int32_t kHeader = 50;
constexpr int32_t kLine = 40;
constexpr int32_t kFooter = 50;

// Hears a signal's parameters.
class TListener : public TObject {
public:
  void Heard(TObject*, intptr_t param) {
    Params.push_back(param);
    if (OnHeard) OnHeard();
  }
  std::vector<intptr_t> Params;
  std::function<void()> OnHeard;
};

// Each output page of a stream as lines "<what> <top>-<bottom>" in page coordinates, depth first:
// the top-level panels by caption and every node with a text by its text.
using TOutline = std::vector<std::vector<std::string>>;

// top is the parent's top in page coordinates and a node's rectangle is relative to its parent, so
// the tops add up on the way down: a header at 0-50 in a panel at 100 is listed as 100-150. A node
// that is no rectangle passes top on unchanged.
void OutlineNode(const TRepStreamItem& node, int32_t depth, int32_t top, std::vector<std::string>& lines) {
  const auto* rect = dynamic_cast<const TRepStreamRect*>(&node);
  const int32_t y = top + (rect != nullptr ? rect->Rect.Top : 0);
  if (rect != nullptr) {
    const int32_t bottom = top + rect->Rect.Bottom;
    // A text wins over a caption. Captions are listed only for direct children of the page (depth
    // 1), so a table's header, line and footer panels add no lines of their own.
    if (!rect->Text.empty()) {
      lines.push_back(Format("%s %d-%d", rect->Text, y, bottom));
    } else if (depth == 1 && rect->Source != nullptr) {
      lines.push_back(Format("%s %d-%d", rect->Source->Caption, y, bottom));
    }
  }
  for (int32_t i = 0; i < node.ChildCount(); ++i)
    if (const TRepStreamItem* child = node.Child(i)) OutlineNode(*child, depth + 1, y, lines);
}

TOutline Outline(const TReportStream& stream) {
  TOutline pages;
  for (int32_t i = 0; i < stream.ChildCount(); ++i) {
    // A page given up during layout leaves a null child in the stream; it does not count as an
    // output page.
    if (stream.Child(i) == nullptr) continue;
    pages.emplace_back();
    OutlineNode(*stream.Child(i), 0, 0, pages.back());
  }
  return pages;
}

// Rows first..last of kLine each from top, as the outline shows them.
std::vector<std::string> Rows(int32_t first, int32_t last, int32_t top) {
  // Rows(1, 2, 150) gives "строка 1 150-190" and "строка 2 190-230": each row starts where the one
  // before it ends.
  std::vector<std::string> lines;
  for (int32_t row = first; row <= last; ++row, top += kLine)
    lines.push_back(Format("строка %d %d-%d", row, top, top + kLine));
  return lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// Builds a form with one page and lets the layout or a whole run work on it, while a scripted
// server half answers the sources' report requests. Members that others refer to are declared
// first: server_ uses local_.Core, and sources_ holds what group_ made. Destruction runs in
// reverse order, so the sources go before the group.
class ReportGenerationTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureDataUnits();
    group_.SetTransport(&local_.Core);
    ImageManInitialize();
    ReportControlsInitialize();
    ReportGenerationInitialize();
    server_.Answer = [this](TFakeHalf& half, int32_t command, TObjMaker&, TObjMaker*) {
      if (command == dscReportPages) AnswerReport(half);
    };
    form_ = static_cast<TScenarioEntity*>(TCustomScenarioEntity::CreateEntity(TScenarioEntity::StaticClass(), nullptr));
    form_->SetDirectory(std::make_unique<TDSDirectory>());
    form_->Activate();
    page_ = NewPage();
    desktop_ = std::make_unique<TWinControl>(nullptr);
  }
  // The form goes first because its tables and row labels refer to the sources, then the sources,
  // and only then the transport they work through.
  void TearDown() override {
    TCustomScenarioEntity::FreeEntity(form_);
    sources_.clear();
    group_.SetTransport(nullptr);
    ReportGenerationFinalize();
    ReportControlsFinalize();
    Application->ProcessMessages();
    ImageManFinalize();
  }

  // The server half's report: one answer per row (AbsIndex counting from 1), then the end for a
  // list; the single object for any other source.
  void AnswerReport(TFakeHalf& half) {
    ++starts_[half.Slot];
    TClDataSource* source = SourceOfSlot(half.Slot);
    // An unknown slot is treated like a single-object source. A list with 0 rows sends no row,
    // just the end, which is how the empty-table case comes about.
    const bool list = source != nullptr && source->IsList();
    PostReportRows(local_.Core, half.Slot, list ? rows_[half.Slot] : 1, list);
  }
  TClDataSource* SourceOfSlot(int32_t slot) const {
    for (const auto& source : sources_)
      if (source->SlotIndex() == slot) return source.get();
    return nullptr;
  }

  // A list source of rows rows, or a single-object source; in the form's directory at index when
  // index is not 0.
  TClDataSource* NewSource(int32_t rows, bool list = true, int32_t index = 0) {
    sources_.emplace_back(group_.AddSource());
    TClDataSource* source = sources_.back().get();
    source->SetLoopBack(&local_.LoopBack);
    source->SetIsList(list);
    rows_[source->SlotIndex()] = rows;
    if (index != 0) {
      source->SetDirectoryIndex(index);
      source->SetDirectory(form_->Directory());
    }
    return source;
  }

  template <class T>
  T* Put(TCustomScenarioEntity* parent, const std::function<void(T*)>& prepare = nullptr) {
    // The entity is built in a fixed order: prepare, parent, activation, visual. prepare comes
    // first so that a value set in it, such as the panel type, is already there when the entity
    // joins its parent.
    auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
    try {
      if (prepare) prepare(entity);
      entity->SetParent(parent);
      entity->Activate();
      entity->ShowVisual();
    } catch (...) {
      // No caller has the pointer yet, so a half-built entity must be freed here before the error
      // is passed on.
      TCustomScenarioEntity::FreeEntity(entity);
      throw;
    }
    return entity;
  }
  // A page of 1000 x 1000 whose print space runs from 100 to 900 both ways.
  TReportPage* NewPage() {
    TReportPage* page = Put<TReportPage>(form_);
    page->PageControl()->SetPageSize(1000, 1000);
    page->PageControl()->SetPrintSpace({100, 100, 900, 900});
    return page;
  }
  TQXReportPage* Control() const { return page_->PageControl(); }

  TReportPanel* PutPanel(TCustomScenarioEntity* parent, TReportPanelType type, int32_t height) {
    auto* panel = Put<TReportPanel>(parent, [type](TReportPanel* p) { p->SetPanelType(type); });
    // 800 is the full width of the print space (900 - 100). The top is 0 even when a page gets
    // several panels, since the layout stacks them itself.
    panel->Item()->SetBoundsRect({0, 0, 800, height});
    return panel;
  }
  TReportDecor* PutLabel(TCustomScenarioEntity* parent, const TRect& bounds, const std::string& text = "Метка") {
    auto* decor = Put<TReportDecor>(parent, [](TReportDecor* d) { d->SetDecorType(dtText); });
    decor->Label()->Text()->SetText(text);
    decor->Item()->SetBoundsRect(bounds);
    return decor;
  }
  // A table at top of its parent over source: a header holding "шапка", a data line holding the
  // row and a footer holding "итог", 50, 40 and 50 high.
  TReportTable* PutTable(TCustomScenarioEntity* parent, int32_t top, TClDataSource* source, int32_t line = kLine) {
    auto* table = Put<TReportTable>(parent);
    table->SetDataSource(source);
    TReportPanel* header = table->AddPanel(rptHeader);
    TReportPanel* data_line = table->AddPanel(rptLine);
    TReportPanel* footer = table->AddPanel(rptFooter);
    // With the standard line the table is 50 + 40 + 50 = 140 high. The check below makes sure that
    // the line panel lies right under the header, at 50-90, because the expected outlines are
    // computed from that.
    table->Item()->SetBoundsRect({0, top, 500, top + kHeader + line + kFooter});
    EXPECT_EQ(data_line->Item()->BoundsRect(), (TRect{0, kHeader, 500, kHeader + line}));
    PutLabel(header, {0, 0, 200, kHeader}, "шапка");
    PutLabel(footer, {0, 0, 200, kFooter}, "итог");
    TReportDecor* row = PutLabel(data_line, {0, 0, 200, line}, "");
    // The label's own text is empty; what it prints comes from the row part, "строка N" for the
    // row being printed.
    row->SetPrintPart(std::make_unique<TRowPart>(source));
    return table;
  }

  TOutline Render(TReportPage* page = nullptr) {
    TReportStream stream;
    TReportLayout layout(stream);
    layout.RenderReportPage(page != nullptr ? *page : *page_);
    return Outline(stream);
  }
  TReportRunForm RunForm(const std::string& name = "Ведомость") {
    TReportRunForm run;
    run.Form = form_;
    run.Name = name;
    run.Desktop = desktop_.get();
    return run;
  }
  // The viewer in the start-up folder: a script that waits for "go" beside it (at most 10 s), then
  // writes its arguments, one a line, $0 first, into "args.txt".
  void WriteViewer() {
    const std::string viewer = PathCombine(StartupDir(), kReportViewerName);
    std::ofstream out(viewer, std::ios::trunc);
    // Up to 200 waits of 0.05 s make the 10 seconds. The arguments go to args.tmp, which is then
    // renamed, so args.txt is complete as soon as it can be seen.
    out << "#!/bin/sh\n"
           "dir=$(dirname \"$0\")\n"
           "n=0\n"
           "while [ ! -f \"$dir/go\" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n"
           "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$dir/args.tmp\"\n"
           "mv \"$dir/args.tmp\" \"$dir/args.txt\"\n";
    // Closed before it is made executable and run: Linux refuses to start a file that is open for
    // writing.
    out.close();
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
  }
  // Lets the viewer go on and answers the lines it wrote ({} when it wrote none within 10 s).
  std::vector<std::string> ViewerArguments() {
    // Creating "go" ends the script's wait. Tests call this even when they do not look at the
    // result, so that the viewer has finished before its folder goes away or is used again.
    std::ofstream(PathCombine(StartupDir(), "go")).put('1');
    const std::string args = PathCombine(StartupDir(), "args.txt");
    for (int i = 0; i < 400 && !FileExists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::vector<std::string> lines;
    std::ifstream in(args);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> ReportFiles() const {
    std::vector<std::string> names;
    for (const TDirEntry& e : ListDirectory(PathCombine(StartupDir(), "reports"))) names.push_back(e.name);
    return names;
  }

  // A slave's wait for the row its master moved it to ends soon (the scripted halves answer each
  // start alone).
  TWorkFolder folder_{{"[common]", "NetworkTimeout=200"}};
  TLocalStart local_;
  TFakeServer server_{local_.Core};
  TDSClGroup group_{nullptr};
  std::vector<std::unique_ptr<TClDataSource>> sources_;
  std::map<int32_t, int32_t> rows_;    // rows of each slot's report
  std::map<int32_t, int32_t> starts_;  // report starts each slot answered
  TScenarioEntity* form_ = nullptr;
  TReportPage* page_ = nullptr;
  std::unique_ptr<TWinControl> desktop_;
};

TEST_F(ReportGenerationTest, PagesAreLaidOutBandByBand) {
  struct TCase {
    const char* name;
    std::function<void()> build;
    TOutline pages;
  };
  const std::vector<TCase> cases = {
      {"table over 0 rows: header and footer once, no data line",
       [this] {
         // The panel is designed 200 high with a table of 140. Without rows the table loses its
         // line of 40, so the panel shrinks to 160 and ends at 260.
         TReportPanel* main = PutPanel(page_, rptMain, 200);
         PutTable(main, 0, NewSource(0));
       },
       {{"Основная панель 100-260", "шапка 100-150", "итог 150-200"}}},
      {"header, footer and one line not fitting below the table's top: the table starts on the next page",
       [this] {
         // The header takes 100-800 and leaves 100, less than the 140 the table needs, so the
         // whole main panel moves on. There two rows make the table 180 high and the panel 240:
         // 100-340.
         PutPanel(page_, rptHeader, 700);
         TReportPanel* main = PutPanel(page_, rptMain, 200);
         PutTable(main, 0, NewSource(2));
       },
       {{"Заголовок 100-800"},
        Join({{"Основная панель 100-340", "шапка 100-150"}, Rows(1, 2, 150), {"итог 230-280"}})}},
      {"data line not fitting: held, first on the next page after the repeated header",
       [this] {
         // Of the 800 available, the table's header and footer take 100. 700 / 40 is 17 whole
         // rows, ending at 150 + 17 * 40 = 830, and the footer ends at 880. Row 18 does not fit
         // and has to be held for the next page, or it would be lost.
         TReportPanel* main = PutPanel(page_, rptMain, 140);
         PutTable(main, 0, NewSource(20));
       },
       {Join({{"Основная панель 100-880", "шапка 100-150"}, Rows(1, 17, 150), {"итог 830-880"}}),
        Join({{"Основная панель 100-320", "шапка 100-150"}, Rows(18, 20, 150), {"итог 270-320"}})}},
      {"first-page footer: room kept for it, printed once where it first fits",
       [this] {
         // The first-page footer keeps 100, so the table has to end by 800: 600 / 40 is 15 rows,
         // up to 750, and the table's footer to 800. The second page has no such footer and takes
         // the remaining 5 rows.
         TReportPanel* main = PutPanel(page_, rptMain, 140);
         PutTable(main, 0, NewSource(20));
         PutPanel(page_, rptFirstFooter, 100);
       },
       {Join({{"Основная панель 100-800", "шапка 100-150"}, Rows(1, 15, 150), {"итог 750-800"},
              {"Подвал на первой странице 800-900"}}),
        Join({{"Основная панель 100-400", "шапка 100-150"}, Rows(16, 20, 150), {"итог 350-400"}})}},
      {"label taller than the space left: cut, the rest at the top of its parent's part",
       [this] {
         // Three rows make the table 80 higher, which pushes the label from 150 to 230 in the
         // panel, or 330 on the page. It is 700 high: 570 fit up to 900 and the other 130 go to
         // 100-230 on the next page.
         TReportPanel* main = PutPanel(page_, rptMain, 850);
         PutTable(main, 0, NewSource(3));
         PutLabel(main, {0, 150, 300, 850});
       },
       {Join({{"Основная панель 100-900", "шапка 100-150"}, Rows(1, 3, 150), {"итог 270-320", "Метка 330-900"}}),
        {"Основная панель 100-230", "Метка 100-230"}}},
      {"report panel without a grown table: never cut, moved whole",
       [this] {
         // The header leaves 500-900, which is 400; the panel needs 500. Having no table that
         // grew, it may not be cut and moves on as a whole.
         PutPanel(page_, rptHeader, 400);
         TReportPanel* main = PutPanel(page_, rptMain, 500);
         PutLabel(main, {0, 0, 300, 500});
       },
       {{"Заголовок 100-500"}, {"Основная панель 100-600", "Метка 100-600"}}},
      {"run titles on every page, bottom ones stacked up from the print space's bottom",
       [this] {
         // The run titles leave 130-850 for the body. After the table's header and footer, 620 /
         // 40 is 15 rows, ending at 780. The first bottom title lies lowest, at 880-900, and the
         // second above it at 850-880.
         PutPanel(page_, rptTopRunTitle, 30);
         PutPanel(page_, rptBottomRunTitle, 20);
         PutPanel(page_, rptBottomRunTitle, 30);
         TReportPanel* main = PutPanel(page_, rptMain, 140);
         PutTable(main, 0, NewSource(18));
       },
       // (Nodes follow the order of the page's items.)
       {Join({{"Верхний колонтитул 100-130", "Нижний колонтитул 880-900", "Нижний колонтитул 850-880",
               "Основная панель 130-830", "шапка 130-180"},
              Rows(1, 15, 180), {"итог 780-830"}}),
        Join({{"Верхний колонтитул 100-130", "Нижний колонтитул 880-900", "Нижний колонтитул 850-880",
               "Основная панель 130-350", "шапка 130-180"},
              Rows(16, 18, 180), {"итог 300-350"}})}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomScenarioEntity::FreeEntity(page_);
    page_ = NewPage();
    c.build();
    const TOutline pages = Render();
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], c.pages[i]) << "page " << i + 1;
  }
}

TEST_F(ReportGenerationTest, APanelThatFitsNoEmptyPageEndsTheReportWithAnErrorInsteadOfEndlessPages) {
  struct TCase {
    const char* name;
    std::function<void()> build;
    const char* message;
  };
  const std::vector<TCase> cases = {
      {"main panel taller than the print space",
       [this] { PutPanel(page_, rptMain, 900); },
       "Панель \"Основная панель\" не помещается на странице отчёта"},
      {"a table's header, footer and one line taller than the print space",
       [this] {
         // 50 + 720 + 50 = 820 is more than the 800 of an empty page. The panel itself is set to
         // 140, yet it is the panel, not the table, that the message names.
         TReportPanel* main = PutPanel(page_, rptMain, 140);
         PutTable(main, 0, NewSource(3), 720);
       },
       "Панель \"Основная панель\" не помещается на странице отчёта"},
      {"a page footer below a header that takes the page, then no room for it on the next",
       [this] {
         // The run title leaves 700 of the 800 and the footer needs 750, so a new page would not
         // help either.
         PutPanel(page_, rptTopRunTitle, 100);
         PutPanel(page_, rptFooter, 750);
       },
       "Панель \"Подвал\" не помещается на странице отчёта"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomScenarioEntity::FreeEntity(page_);
    page_ = NewPage();
    c.build();
    TReportStream stream;
    TReportLayout layout(stream);
    // Counts the pages that were begun. At most two signals show that the layout gave up and did
    // not go on opening empty pages.
    TListener pages;
    std::unique_ptr<TSignalConnections> connections(TSignalConnections::CreateFor(&pages));
    connections->Connect(&PageNumberSignal(), SignalMethod<&TListener::Heard>(&pages));
    try {
      layout.RenderReportPage(*page_);
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_TRUE(Outline(stream).empty()) << "the page that placed nothing is dropped";
    EXPECT_LE(pages.Params.size(), 2u);
  }
  // Through the run: the desktop is enabled again and no file is written.
  TCustomScenarioEntity::FreeEntity(page_);
  page_ = NewPage();
  PutPanel(page_, rptMain, 900);
  EXPECT_THROW(GenerateReport(RunForm()), EQXException);
  EXPECT_TRUE(desktop_->Enabled());
  EXPECT_TRUE(ReportFiles().empty());
}

TEST_F(ReportGenerationTest, EachSourceIsStartedOnceOnItsFirstRow) {
  // Indexes 1 to 4 put a source into the form's directory; deeper has 0 and can be found only by
  // following links.
  TClDataSource* master = NewSource(1, false, 1);
  TClDataSource* slave = NewSource(1, false, 2);
  TClDataSource* list = NewSource(4, true, 3);
  TClDataSource* fixed = NewSource(1, false, 4);
  TClDataSource* deeper = NewSource(1, false, 0);
  // slave reached from the directory and again through master; deeper only through slave; fixed
  // has a static master link; list is a list.
  auto link = [](TClDataSource* from, TClDataSource* to) {
    auto* l = new TDSLink();
    l->SetSlave(to);
    l->SetMaster(from);
    return l;
  };
  // deeper hangs below both slave and master, so it is reached twice but must be listed once. list
  // is left out as a list, and fixed because of its static master index.
  link(master, slave);
  link(slave, deeper);
  link(master, deeper);
  link(list, fixed)->SetStaticMasterIndex(3);
  EXPECT_EQ(CollectReportSources(*form_), (std::vector<TClDataSource*>{master, slave, deeper}));

  // The panel has no table, so nothing on the page asks for rows; the starts counted below come
  // from the collected sources.
  PutPanel(page_, rptMain, 100);
  // Needed even though the test is not about the viewer's arguments: without a viewer
  // GenerateReport raises after writing the file.
  WriteViewer();
  GenerateReport(RunForm());
  EXPECT_EQ(starts_[master->SlotIndex()], 1);
  EXPECT_EQ(starts_[slave->SlotIndex()], 1);
  EXPECT_EQ(starts_[deeper->SlotIndex()], 1);
  EXPECT_EQ(starts_[list->SlotIndex()], 0);
  EXPECT_EQ(starts_[fixed->SlotIndex()], 0);
  EXPECT_EQ(master->Selection().AbsIndex, 1) << "stands on its first row";
  EXPECT_TRUE(master->ReportQueue().empty());
  EXPECT_FALSE(ViewerArguments().empty());
}

TEST_F(ReportGenerationTest, PageNumbersSignalOnceAtTheStartAndOncePerOutputPageAcrossReportPages) {
  // 20 rows fill two output pages (17 and 3 rows) and the second report page adds one, so the
  // numbers run from 1 to 3 after the 0 at the start. The count is not reset between report pages.
  TReportPanel* main = PutPanel(page_, rptMain, 140);
  PutTable(main, 0, NewSource(20));
  TReportPage* second = NewPage();
  PutPanel(second, rptMain, 300);
  TListener pages;
  std::vector<int32_t> counters;
  // Reads the counter from inside the signal, to check that it has already moved on when the
  // listeners hear the number.
  pages.OnHeard = [&] { counters.push_back(OutputPageCounter()); };
  std::unique_ptr<TSignalConnections> connections(TSignalConnections::CreateFor(&pages));
  connections->Connect(&PageNumberSignal(), SignalMethod<&TListener::Heard>(&pages));
  WriteViewer();
  RunReport(RunForm());
  EXPECT_EQ(pages.Params, (std::vector<intptr_t>{0, 1, 2, 3}));
  EXPECT_EQ(counters, (std::vector<int32_t>{0, 1, 2, 3}));
  const std::vector<std::string> files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadText(PathCombine(PathCombine(StartupDir(), "reports"), files[0]));
  for (const char* line : {"; \xF1\xF2\xF0\xE0\xED\xE8\xF6\xE0 1\r\n", "; \xF1\xF2\xF0\xE0\xED\xE8\xF6\xE0 3\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  ViewerArguments();
}

TEST_F(ReportGenerationTest, ARunThatRaisesInsideAPageFreesEverythingAndEnablesTheDesktop) {
  TReportPanel* main = PutPanel(page_, rptMain, 140);
  TReportTable* table = PutTable(main, 0, NewSource(3));
  // A second data line panel in the same table is what makes the layout raise.
  table->AddPanel(rptLine);
  // The layout alone: the output page goes with the error.
  {
    TReportStream stream;
    TReportLayout layout(stream);
    try {
      layout.RenderReportPage(*page_);
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), "Повтор строки");
    }
    EXPECT_EQ(stream.ChildCount(), 1);
    EXPECT_EQ(stream.Child(0), nullptr);
  }
  // The run: during it the manager and the job exist and the desktop is disabled.
  CreateLongJobManager("/nonexistent/qxjobman");
  bool seen = false;
  TListener pages;
  pages.OnHeard = [&] {
    // Signal 0 comes at the start and is passed over; the state is looked at on the first output
    // page, before the error ends the run.
    if (pages.Params.back() != 1) return;
    seen = ReportPrintManager() != nullptr && LongJobManager()->FindJob(kReportJobId) != nullptr &&
           LongJobManager()->FindJob(kReportJobId)->Caption == "Генерация отчёта" && !desktop_->Enabled();
  };
  std::unique_ptr<TSignalConnections> connections(TSignalConnections::CreateFor(&pages));
  connections->Connect(&PageNumberSignal(), SignalMethod<&TListener::Heard>(&pages));
  WriteViewer();
  EXPECT_THROW(RunReport(RunForm()), EQXException);
  EXPECT_TRUE(seen);
  EXPECT_EQ(LongJobManager()->FindJob(kReportJobId), nullptr);
  EXPECT_EQ(ReportPrintManager(), nullptr);
  EXPECT_TRUE(desktop_->Enabled());
  EXPECT_TRUE(ReportFiles().empty());
  FreeLongJobManager();
}

TEST_F(ReportGenerationTest, ReportFileNamesReplaceInvalidCharactersAndFit255Bytes) {
  const std::string long_name(300, 'x');
  std::string cyrillic;
  // 150 letters of two bytes give the same 300 bytes as long_name, but here a cut at an odd place
  // would split a letter.
  for (int i = 0; i < 150; ++i) cyrillic += "ж";
  struct TCase {
    std::string name;
    std::string expected;  // empty: only the length and the characters are checked
  } cases[] = {
      {"Ведомость", "отчет_'Ведомость'.pln"},
      {"Итоги: 1/2", "отчет_'Итоги_ 1_2'.pln"},
      {"a\"b*c<d>e?f\\g|h", "отчет_'a_b_c_d_e_f_g_h'.pln"},
      {long_name, ""},
      {cyrillic, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = ReportFileName(c.name);
    if (!c.expected.empty()) {
      EXPECT_EQ(file, c.expected);
    }
    // The name may use 244 bytes at most. The 11 left are enough for "_" and a number of ten
    // digits.
    EXPECT_LE(file.size() + 11, 255u) << "room for a numbered suffix";
    EXPECT_EQ(file.substr(file.size() - 5), "'.pln");
    // Cut at a character: the name is still whole UTF-8 (a cut inside "ж" would leave a lone 0xD0).
    EXPECT_EQ(file.find("\xD0'"), std::string::npos);
  }
  EXPECT_GT(ReportFileName(long_name).size(), 200u);
}

TEST_F(ReportGenerationTest, TwoRunsLeaveTwoFilesAndRetentionDeletesOnlyTheOldestReports) {
  PutPanel(page_, rptMain, 100);
  WriteViewer();
  GenerateReport(RunForm("Ведомость: май"));
  ViewerArguments();
  // Both files must go before the second run. An old args.txt would end the next wait at once with
  // the first run's lines, and an old "go" would let the script run without waiting.
  std::filesystem::remove(PathCombine(StartupDir(), "args.txt"));
  std::filesystem::remove(PathCombine(StartupDir(), "go"));
  GenerateReport(RunForm("Ведомость: май"));
  ViewerArguments();
  EXPECT_EQ(ReportFiles(), (std::vector<std::string>{"отчет_'Ведомость_ май'.pln", "отчет_'Ведомость_ май'_1.pln"}));

  // A user's file, older than every report, and six reports whose name order is not their age.
  const std::string reports = PathCombine(StartupDir(), "reports");
  std::filesystem::remove_all(reports);
  ForceDirectories(reports);
  const auto now = std::chrono::system_clock::now();
  auto put = [&](const std::string& name, int minutes_ago) {
    const std::string path = PathCombine(reports, name);
    std::ofstream(path) << name;
    FileSetModified(path, now - std::chrono::minutes(minutes_ago));
  };
  put("заметки.txt", 100);
  const char* names[] = {"отчет_'f'.pln", "отчет_'e'.pln", "отчет_'d'.pln",
                         "отчет_'c'.pln", "отчет_'b'.pln", "отчет_'a'.pln"};
  // f is 60 minutes old and a 55, so names and ages run in opposite directions; deleting by name
  // would remove a instead of f.
  for (int i = 0; i < 6; ++i) put(names[i], 60 - i);  // f is the oldest, a the newest
  // Six reports with five to keep: f goes. The wanted name is taken by a file that stays, so the
  // answer is the name with "_1". The notes are the oldest file but no report, so they are neither
  // counted nor deleted.
  EXPECT_EQ(PruneReportFiles(PathCombine(reports, "отчет_'a'.pln"), 5), PathCombine(reports, "отчет_'a'_1.pln"));
  EXPECT_EQ(ReportFiles(), (std::vector<std::string>{"заметки.txt", "отчет_'a'.pln", "отчет_'b'.pln",
                                                     "отчет_'c'.pln", "отчет_'d'.pln", "отчет_'e'.pln"}));
  // Within the keep count nothing goes.
  EXPECT_EQ(PruneReportFiles(PathCombine(reports, "отчет_'new'.pln"), 5), PathCombine(reports, "отчет_'new'.pln"));
  EXPECT_EQ(ReportFiles().size(), 6u);
}

TEST_F(ReportGenerationTest, TheViewerGetsTheFileAsItsOwnArgumentAlsoFromAFolderWithABlank) {
  PutPanel(page_, rptMain, 100);
  const std::string base = StartupDir();
  struct TCase {
    const char* folder;
    bool quick;
  } cases[] = {{"plain", false}, {"папка с пробелом; echo взлом", true}};
  // The second folder has blanks and a semicolon in its name. A path put into a shell command line
  // unquoted would be split there; the script must get it as one argument.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = PathCombine(base, c.folder);
    ForceDirectories(folder);
    SetStartupDir(folder);
    WriteViewer();
    TReportRunForm run = RunForm("Счёт");
    run.QuickPrint = c.quick;
    const auto started = std::chrono::steady_clock::now();
    RunReport(run);
    // Not waited for: the viewer is still waiting for "go".
    EXPECT_FALSE(FileExists(PathCombine(folder, "args.txt")));
    // 8 seconds is below the script's own wait of 10, so a run that waited for the viewer would be
    // too late.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    const std::string viewer = PathCombine(folder, "printlens.exe");
    const std::string file = PathCombine(PathCombine(folder, "reports"), "отчет_'Счёт'.pln");
    const std::vector<std::string> expected =
        c.quick ? std::vector<std::string>{viewer, "-q", file} : std::vector<std::string>{viewer, file};
    EXPECT_EQ(ViewerArguments(), expected);
    EXPECT_TRUE(FileExists(file));
  }
  SetStartupDir(base);
}

TEST_F(ReportGenerationTest, AMissingViewerIsReportedAfterTheFileWasWritten) {
  PutPanel(page_, rptMain, 100);
  try {
    GenerateReport(RunForm());
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Отсутствует утилита просмотра отчётов Printlens.exe");
  }
  EXPECT_EQ(ReportFiles(), std::vector<std::string>{"отчет_'Ведомость'.pln"});
  EXPECT_TRUE(desktop_->Enabled());
}

TEST_F(ReportGenerationTest, AFormWithoutPagesSaysSoAndTextPagesGoToTheirHook) {
  TCustomScenarioEntity::FreeEntity(page_);
  page_ = nullptr;
  GenerateReport(RunForm());
  EXPECT_TRUE(ReportFiles().empty());
  ASSERT_NE(NotificationWindow(), nullptr);
  EXPECT_EQ(NotificationWindow()->MessagePanel()->Text()->Text(), "Отчёт пока не реализован");
  // Hidden so that the check after the second run, which expects no notification window, does not
  // meet this one.
  NotificationWindow()->HideWindow();

  // A child the hook takes for a text page: no file of ours and no notice.
  Put<TScenarioEntity>(form_);
  std::vector<TCustomScenarioEntity*> printed;
  SetTextReportPageHook([&](TCustomScenarioEntity& page) {
    printed.push_back(&page);
    return true;
  });
  GenerateReport(RunForm());
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_EQ(NotificationWindow(), nullptr);
  EXPECT_TRUE(ReportFiles().empty());
  SetTextReportPageHook(nullptr);
}

TEST_F(ReportGenerationTest, AThreePageTableReportReadBackFromItsFileRepeatsHeadersAndKeepsRowsContinuous) {
  PutPanel(page_, rptTopRunTitle, 40);
  TReportPanel* bottom = PutPanel(page_, rptBottomRunTitle, 40);
  PutLabel(bottom, {0, 0, 800, 40}, "Ведомость за май");
  TReportPanel* main = PutPanel(page_, rptMain, 140);
  // Between the run titles 140-860 is free, 720 in all. The table's header and footer take 100,
  // and 620 / 40 gives 15 rows a page, so 40 rows split into 15, 15 and 10 on three pages.
  TReportTable* table = PutTable(main, 0, NewSource(40));
  table->Item()->SetFrameWidth(2);
  table->Item()->SetTransparent(true);
  WriteViewer();
  GenerateReport(RunForm("Ведомость"));
  ViewerArguments();
  const std::vector<std::string> files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::vector<TFilePage> pages = ReadReportFile(PathCombine(PathCombine(StartupDir(), "reports"), files[0]));
  ASSERT_EQ(pages.size(), 3u);
  // Kept outside the loop, so that the numbering has to go on from page to page without a gap or a
  // repeat.
  int32_t next_row = 1;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p + 1);
    std::vector<const TFileRect*> rows;
    const TFileRect* header = nullptr;
    const TFileRect* footer = nullptr;
    const TFileRect* title = nullptr;
    for (const TFileRect& r : pages[p].rects) {
      if (r.text.rfind("строка ", 0) == 0) rows.push_back(&r);
      if (r.text == "шапка") header = &r;
      if (r.text == "итог") footer = &r;
      if (r.text == "Ведомость за май") title = &r;
    }
    ASSERT_TRUE(header != nullptr && footer != nullptr && title != nullptr && !rows.empty());
    EXPECT_EQ(header->rect.Top, 140) << "below the top run title";
    EXPECT_EQ(rows.front()->rect.Top, header->rect.Bottom);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]->text, Format("строка %d", next_row++));
      if (i > 0) {
        EXPECT_EQ(rows[i]->rect.Top, rows[i - 1]->rect.Bottom) << "no gap";
      }
    }
    EXPECT_EQ(footer->rect.Top, rows.back()->rect.Bottom);
    EXPECT_LE(footer->rect.Bottom, title->rect.Top);
    EXPECT_EQ(title->rect.Bottom, 900) << "the bottom run title at the print space's bottom";
    const std::string png = TestOutputDir() + Format("/report_generation_page_%d.png", static_cast<int32_t>(p + 1));
    EXPECT_TRUE(DrawFilePage(pages[p])->SaveToPngFile(png)) << png;
  }
  // One past row 40: rows lost at the end would pass the checks in the loop and show up only here.
  EXPECT_EQ(next_row, 41);
}

}  // namespace
}  // namespace qx::test
