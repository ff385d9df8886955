// Writing a text report of 100,000 lines of three labels each in code page 866, the way a text
// page prints: every label's code page 1251 text through the print context (converted, buffered,
// written to the file), then the line's CR LF. The peer writes the same bytes (converted once,
// beforehand) with the plain file stream, piece by piece, into its own file; the two files are
// compared byte for byte after the rounds. Ours also shows its notice at the end of each round.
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

namespace qx {
namespace {

constexpr int kLines = 100000;

std::string ReadAll(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_TextReportCp866(benchmark::State& state) {
  StartUIForTests();
  ImageManInitialize();
  // The three labels of every line, as the page's labels hold them (code page 1251).
  std::vector<std::string> labels;
  for (int i = 0; i < 10; ++i) {
    labels.push_back(Utf8ToCp1251("Товар №" + std::to_string(i) + " "));
    labels.push_back(Utf8ToCp1251("Количество: " + std::to_string(i * 7) + " шт. "));
    labels.push_back(Utf8ToCp1251("Итого " + std::to_string(i * 1234) + ",00 руб."));
  }
  std::vector<std::string> converted;
  for (const std::string& label : labels) converted.push_back(StrToOem(label));
  const std::string line_break = "\r\n";
  const std::string ours_file = ExpandStartupPath("text_report_bench_ours.txt");
  const std::string peer_file = ExpandStartupPath("text_report_bench_peer.txt");

  auto ours = [&] {
    TRTPrintContext context;
    context.SetEncoding(kTextEncodingDos);
    context.SetFileName(ours_file);
    for (int line = 0; line < kLines; ++line) {
      const size_t k = static_cast<size_t>(line % 10) * 3;
      context.Print(labels[k]);
      context.Print(labels[k + 1]);
      context.Print(labels[k + 2]);
      context.Print(line_break);
    }
    bench::Keep(context.Finish());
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
  if (NotificationWindow() != nullptr) delete NotificationWindow();
  ImageManFinalize();
}
BENCHMARK(BM_TextReportCp866)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
