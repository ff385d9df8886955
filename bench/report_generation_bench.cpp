// A report of one table over 100,000 rows: the layout of its report page into output pages (a
// header, a data line with the row's text and a footer repeated on every page, the rows taken one
// at a time from the client data source) and the report file written, against the report pass
// alone reading the same rows from the same source (StartReportRead, then NextReportRow until the
// end). Both read the rows from a scripted server half over the in-process transport of a local
// start, through the message loop. The ratio (peer time / ours) is the report pass's share of the
// run; the rest is the layout and the file. The page entity is built afresh before every round of
// ours (a run works on a report form loaded for it), untimed.
//
// Memory: the heap in use over the round's start at every output page and with the stream whole
// just before it is written (the largest of these is the stream at its fullest), the file's size
// (rendering it holds its bytes once more), and the process's peak resident size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>

#include "bench/alternate.h"
#include "controls/images/image_manager.h"
#include "foundation/components/signals.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_generation.h"
#include "reports/graphic/report_stream.h"
#include "reports/tests/report_rows.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/recording_server.h"

namespace qx {
namespace {

constexpr int32_t kRows = 100000;

// Samples the heap in use at every output page.
class THeapWatch : public TObject {
public:
  void Page(TObject*, intptr_t) { Sample(); }
  void Sample() { peak = std::max(peak, static_cast<int64_t>(mallinfo2().uordblks) - base); }
  void Reset() {
    base = static_cast<int64_t>(mallinfo2().uordblks);
    peak = 0;
  }
  int64_t base = 0;
  int64_t peak = 0;
};

template <class T>
T* Put(TCustomScenarioEntity* parent, const std::function<void(T*)>& prepare = nullptr) {
  auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
  if (prepare) prepare(entity);
  entity->SetParent(parent);
  entity->Activate();
  entity->ShowVisual();
  return entity;
}

TReportDecor* PutLabel(TCustomScenarioEntity* parent, const TRect& bounds, const std::string& text) {
  auto* decor = Put<TReportDecor>(parent, [](TReportDecor* d) { d->SetDecorType(dtText); });
  decor->Label()->Text()->SetText(text);
  decor->Label()->SetFrameWidth(1);
  decor->Item()->SetBoundsRect(bounds);
  return decor;
}

// An A4 page (1 cm margins) with a main panel holding the table over source.
TReportPage* BuildPage(TCustomScenarioEntity* form, TClDataSource* source) {
  auto* page = Put<TReportPage>(form);
  page->PageControl()->SetPageSize(2100, 2980);
  page->PageControl()->SetPrintSpace({100, 100, 2000, 2880});
  auto* main = Put<TReportPanel>(page, [](TReportPanel* p) { p->SetPanelType(rptMain); });
  main->Item()->SetBoundsRect({0, 0, 1900, 140});
  auto* table = Put<TReportTable>(main);
  table->SetDataSource(source);
  TReportPanel* header = table->AddPanel(rptHeader);
  TReportPanel* line = table->AddPanel(rptLine);
  TReportPanel* footer = table->AddPanel(rptFooter);
  table->Item()->SetBoundsRect({0, 0, 1900, 140});
  PutLabel(header, {0, 0, 1900, 50}, "Наименование");
  PutLabel(footer, {0, 0, 1900, 50}, "Итого");
  PutLabel(line, {0, 0, 1900, 40}, "")->SetPrintPart(std::make_unique<test::TRowPart>(source));
  return page;
}

void BM_ReportGeneration(benchmark::State& state) {
  TUnitList units;
  test::AddDataUnits(units);
  units.Initialize();
  ImageManInitialize();
  ReportControlsInitialize();
  ReportGenerationInitialize();
  {
    test::TLocalStart local;
    test::TFakeServer server(local.Core);
    TDSClGroup group(nullptr);
    group.SetTransport(&local.Core);
    std::unique_ptr<TClDataSource> source(group.AddSource());
    source->SetLoopBack(&local.LoopBack);
    source->SetIsList(true);
    server.Answer = [&](test::TFakeHalf& half, int32_t command, TObjMaker&, TObjMaker*) {
      if (command != dscReportPages) return;
      test::PostReportRows(local.Core, half.Slot, kRows, true);
    };
    auto* form = static_cast<TScenarioEntity*>(TCustomScenarioEntity::CreateEntity(TScenarioEntity::StaticClass(), nullptr));
    form->Activate();
    TReportPage* page = nullptr;
    THeapWatch heap;
    std::unique_ptr<TSignalConnections> connections(TSignalConnections::CreateFor(&heap));
    connections->Connect(&PageNumberSignal(), SignalMethod<&THeapWatch::Page>(&heap));
    const std::string file = TestOutputDir() + "/bench_report_generation.pln";
    int32_t pages = 0;
    int64_t stream_peak = 0;
    bool rows_right = true;
    bench::AlternateWithSetup(
        state, 5,
        [&] {
          if (page != nullptr) TCustomScenarioEntity::FreeEntity(page);
          page = BuildPage(form, source.get());
          heap.Reset();
        },
        [&] {
          TReportStream stream;
          stream.Name = "Ведомость";
          stream.Compressed = false;
          TReportLayout layout(stream);
          layout.RenderReportPage(*page);
          heap.Sample();
          stream.SaveToFile(file);
          pages = stream.ChildCount();
          stream_peak = std::max(stream_peak, heap.peak);
          return static_cast<int64_t>(kRows);
        },
        [] {},
        [&] {
          TReportLayout::StartReportRead(*source);
          int32_t rows = 0;
          while (source->RequestReportPage()) ++rows;
          rows_right = rows_right && rows == kRows;
          return static_cast<int64_t>(kRows);
        });
    if (page != nullptr) TCustomScenarioEntity::FreeEntity(page);
    TCustomScenarioEntity::FreeEntity(form);
    connections.reset();
    state.counters["rows"] = kRows;
    state.counters["pages"] = pages;
    state.counters["stream_heap_mb"] = static_cast<double>(stream_peak) / (1 << 20);
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
    if (!rows_right) state.SkipWithError("the report pass read another number of rows");
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(Utf8ToCp1251("строка 100000")) == std::string::npos) state.SkipWithError("the last row is missing");
  }
  Application->ProcessMessages();
  ReportGenerationFinalize();
  ReportControlsFinalize();
  ImageManFinalize();
  units.Finalize();
}

BENCHMARK(BM_ReportGeneration)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
