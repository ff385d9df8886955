// A text report's list over 100,000 rows. Ours: the list's line holds an XML container (its tag and
// attributes from a value) around two output fields that print the row's number and a fixed
// value; the peer is the same list whose line holds two labels only. Both lists read their rows
// from a scripted server half over the in-process transport of a local start (their own report
// pass each round, through the message loop) and print into a file context in code page 1251; the
// files are checked after the rounds (row count, first and last rows). The ratio (peer time / ours)
// is what the values and the XML wrapping cost beyond the list's pass and the printing of fixed
// texts.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/alternate.h"
#include "controls/dialogs/notification.h"
#include "controls/images/image_manager.h"
#include "model/atoms/atoms.h"
#include "platform/codepage.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_adapter.h"
#include "reports/graphic/report_generation.h"
#include "reports/tests/report_rows.h"
#include "reports/tests/shown_part.h"
#include "reports/text/print_context.h"
#include "reports/text/text_fields.h"
#include "reports/text/text_list.h"
#include "reports/text/text_page.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/recording_server.h"

namespace qx {
namespace {

constexpr int32_t kRows = 100000;

template <class T>
T* Put(TCustomScenarioEntity* parent, const std::function<void(T*)>& prepare = nullptr) {
  auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
  if (prepare) prepare(entity);
  entity->SetParent(parent);
  entity->Activate();
  entity->ShowVisual();
  return entity;
}

std::unique_ptr<TAtomValue> Text(const std::string& text) {
  auto atom = TAtomString::Class()->Create();
  atom->SetText(text);
  return atom;
}

// The list over source: a line (its line feed on) holding an XML container "товар код=\"N\""
// around two output fields ("строка N" and "Альфа"), or two labels.
TRepTextList* BuildList(TCustomScenarioEntity* form, TClDataSource* source, bool values) {
  auto* list = Put<TRepTextList>(form, [&](TRepTextList* l) { l->SetDataSource(source); });
  auto* line = Put<TRepTextLine>(list);
  if (!values) {
    Put<TRepTextLabel>(line)->SetText("строка");
    Put<TRepTextLabel>(line)->SetText("Альфа");
    return list;
  }
  auto* xml = Put<TRepTextXMLContainer>(line, [&](TRepTextXMLContainer* x) {
    x->SetDataSource(source);
    x->SetDataPart(std::make_unique<test::TShownPart>(nullptr));
  });
  static_cast<test::TShownPart*>(xml->DataPart())->Show(Text("товар код=\"1\""));
  Put<TRepTextField>(xml, [&](TRepTextField* f) {
    f->SetDataSource(source);
    auto part = std::make_unique<test::TRowTextPart>(nullptr);
    part->Prefix = "строка ";
    part->Rows = source;
    f->SetDataPart(std::move(part));
  });
  auto* fixed = Put<TRepTextField>(xml, [&](TRepTextField* f) {
    f->SetDataSource(source);
    f->SetDataPart(std::make_unique<test::TShownPart>(nullptr));
  });
  static_cast<test::TShownPart*>(fixed->DataPart())->Show(Text("Альфа"));
  return list;
}

void Print(TRepTextList& list, const std::string& file) {
  TRTPrintContext context;
  context.SetFileName(file);
  list.PrintTo(context);
  context.Finish();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

void BM_TextListXMLFieldsVsLabels(benchmark::State& state) {
  TUnitList units;
  test::AddDataUnits(units);
  units.Initialize();
  ImageManInitialize();
  ReportControlsInitialize();
  {
    test::TLocalStart local;
    test::TFakeServer server(local.Core);
    TDSClGroup group(nullptr);
    group.SetTransport(&local.Core);
    auto new_source = [&] {
      std::unique_ptr<TClDataSource> source(group.AddSource());
      source->SetLoopBack(&local.LoopBack);
      source->SetIsList(true);
      return source;
    };
    std::unique_ptr<TClDataSource> ours_source = new_source();
    std::unique_ptr<TClDataSource> peer_source = new_source();
    server.Answer = [&](test::TFakeHalf& half, int32_t command, TObjMaker&, TObjMaker*) {
      if (command == dscReportPages) test::PostReportRows(local.Core, half.Slot, kRows, true);
    };
    auto* form = static_cast<TScenarioEntity*>(TCustomScenarioEntity::CreateEntity(TScenarioEntity::StaticClass(), nullptr));
    form->Activate();
    TRepTextList* ours = BuildList(form, ours_source.get(), true);
    TRepTextList* peer = BuildList(form, peer_source.get(), false);
    const std::string ours_file = TestOutputDir() + "/bench_text_list_xml.txt";
    const std::string peer_file = TestOutputDir() + "/bench_text_list_labels.txt";
    bench::AlternateWithSetup(
        state, 5, [] {},
        [&] {
          Print(*ours, ours_file);
          return static_cast<int64_t>(kRows);
        },
        [] {},
        [&] {
          Print(*peer, peer_file);
          return static_cast<int64_t>(kRows);
        });
    const std::string ours_text = ReadFile(ours_file);
    const std::string peer_text = ReadFile(peer_file);
    const std::string tag = Utf8ToCp1251("<товар код=\"1\">");
    const bool ours_right = Count(ours_text, tag) == static_cast<size_t>(kRows) &&
                            ours_text.rfind(Utf8ToCp1251("<товар код=\"1\">строка 100000Альфа</товар>\r\n\r\n")) ==
                                ours_text.size() - Utf8ToCp1251("<товар код=\"1\">строка 100000Альфа</товар>\r\n\r\n").size() &&
                            ours_text.find(Utf8ToCp1251("<товар код=\"1\">строка 1Альфа</товар>\r\n\r\n")) == 0;
    const bool peer_right = peer_text.size() == static_cast<size_t>(kRows) * Utf8ToCp1251("строкаАльфа\r\n").size() &&
                            Count(peer_text, Utf8ToCp1251("строкаАльфа\r\n")) == static_cast<size_t>(kRows);
    state.counters["rows"] = kRows;
    state.counters["ours_mb"] = static_cast<double>(ours_text.size()) / (1 << 20);
    state.counters["peer_mb"] = static_cast<double>(peer_text.size()) / (1 << 20);
    if (!ours_right) state.SkipWithError("the XML list's file is not what it should be");
    if (!peer_right) state.SkipWithError("the label list's file is not what it should be");
    TCustomScenarioEntity::FreeEntity(form);
    if (NotificationWindow() != nullptr) delete NotificationWindow();
  }
  Application->ProcessMessages();
  ReportControlsFinalize();
  ImageManFinalize();
  units.Finalize();
}

BENCHMARK(BM_TextListXMLFieldsVsLabels)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
