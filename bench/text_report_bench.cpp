// Writing a text report of 100,000 lines of three labels each in code page 866. Ours is a text page
// of 100,000 lines (TRepTextLine) of three labels (TRepTextLabel) each, printed by
// GenerateTextReportPage: every label converts its text to code page 1251 and prints it through
// the print context (converted to 866, buffered, written to the file), every line its CR LF. The
// peer writes the same bytes (converted once, beforehand) with the plain file stream, piece by
// piece, into its own file; the two files are compared byte for byte after the rounds. Ours also
// shows its notice at the end of each round.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "controls/dialogs/notification.h"
#include "controls/images/image_manager.h"
#include "foundation/files/file_utils.h"
#include "platform/codepage.h"
#include "platform/ui/test_support.h"
#include "reports/text/print_context.h"
#include "reports/text/text_page.h"

namespace qx {
namespace {

constexpr int kLines = 100000;

// Names the page's output file in code page 866, as a report's file element does.
class TBenchFileElement : public TScenarioEntity, public IRepTextElement {
  QX_CLASS(TBenchFileElement, TScenarioEntity)

public:
  explicit TBenchFileElement(TComponent* owner) : TScenarioEntity(owner) {}
  void PrintTo(TRTPrintContextCustom& context) override {
    context.SetEncoding(kTextEncodingDos);
    context.SetFileName(Name);
  }
  std::string Name;
};

// A child of parent, owned by owner.
template <class T>
T* NewChild(TCustomScenarioEntity* parent, TComponent* owner) {
  auto* child = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), owner));
  child->SetParent(parent);
  return child;
}

std::string ReadAll(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_TextReportCp866(benchmark::State& state) {
  StartUIForTests();
  ImageManInitialize();
  // The three labels of every line (UTF-8, as the page's labels hold them).
  std::vector<std::string> labels;
  for (int i = 0; i < 10; ++i) {
    labels.push_back("Товар №" + std::to_string(i) + " ");
    labels.push_back("Количество: " + std::to_string(i * 7) + " шт. ");
    labels.push_back("Итого " + std::to_string(i * 1234) + ",00 руб.");
  }
  std::vector<std::string> converted;
  for (const std::string& label : labels) converted.push_back(StrToOem(Utf8ToCp1251(label)));
  const std::string line_break = "\r\n";
  const std::string ours_file = ExpandStartupPath("text_report_bench_ours.txt");
  const std::string peer_file = ExpandStartupPath("text_report_bench_peer.txt");

  // The page: its file element, then the lines. Loading, so that nothing is normalized or
  // arranged while it is built; the lines' controls stand alone (the page shows nowhere). The
  // lines are the page's children but owned by nobody: an owner of 100,000 components tells each
  // of them of every new one, which would make building the page quadratic.
  auto* page = static_cast<TRepTextPage*>(TCustomScenarioEntity::CreateEntity(TRepTextPage::StaticClass(), nullptr));
  page->SetState(page->State() | StLoading);
  NewChild<TBenchFileElement>(page, page)->Name = ours_file;
  std::vector<TRepTextLine*> lines;
  for (int line = 0; line < kLines; ++line) {
    auto* text_line = NewChild<TRepTextLine>(page, nullptr);
    lines.push_back(text_line);
    text_line->Activate();
    const size_t k = static_cast<size_t>(line % 10) * 3;
    for (size_t j = 0; j < 3; ++j) {
      auto* label = NewChild<TRepTextLabel>(text_line, text_line);
      label->Activate();
      label->SetText(labels[k + j]);
    }
  }

  auto ours = [&] {
    bench::Keep(GenerateTextReportPage(*page));
    return kLines;
  };
  auto peer = [&] {
    std::ofstream out(peer_file, std::ios::binary | std::ios::trunc);
    for (int line = 0; line < kLines; ++line) {
      const size_t k = static_cast<size_t>(line % 10) * 3;
      out << converted[k] << converted[k + 1] << converted[k + 2] << line_break;
    }
    out.close();
    return kLines;
  };
  // The notice window is made once, before the rounds: every round of ours shows its notice in it.
  NotifyInfo(ours_file, "Файл выгружен:");
  bench::Alternate(state, 7, ours, peer);
  const std::string a = ReadAll(ours_file);
  if (a != ReadAll(peer_file) || a.empty()) state.SkipWithError("the two files differ");
  state.counters["bytes"] = static_cast<double>(a.size());
  std::remove(ours_file.c_str());
  std::remove(peer_file.c_str());
  // The page first: it lets go of the lines it does not own all at once.
  TCustomScenarioEntity::FreeEntity(page);
  for (TRepTextLine* line : lines) TCustomScenarioEntity::FreeEntity(line);
  if (NotificationWindow() != nullptr) delete NotificationWindow();
  ImageManFinalize();
}
BENCHMARK(BM_TextReportCp866)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
