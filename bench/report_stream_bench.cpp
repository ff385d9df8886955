// Writing a report file of 2,000 pages with 50 rectangles each (a framed background, a text in a
// label with a quote to escape, a nested one, a skipped holder), the way a report run saves its
// stream: rendering the tree into lines, code page 1251 and CR LF, one plain file. The peer writes
// the same lines (already rendered and converted) with the plain text stream, line by line with
// CR LF, into its own file; the two files are compared byte for byte after the rounds. The stream
// is rebuilt before every round of ours (writing moves its rectangles), untimed.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "controls/images/image_manager.h"
#include "platform/codepage.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/graphic/report_stream.h"

namespace qx {
namespace {

constexpr int32_t kPages = 2000;
constexpr int32_t kRectsPerPage = 50;

std::string ReadAll(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_ReportStreamWrite(benchmark::State& state) {
  StartUIForTests();
  ImageManInitialize();
  {
    TForm form(nullptr);
    auto* page = new TQXReportPageCustom(&form);
    TQXReportItem box;
    box.SetTransparent(false);
    box.SetColor(0xF0F0F0);
    box.SetFrameWidth(1);
    TQXReportLabel text;
    text.Text()->Font()->SetStyle(TFontStyles{fsBold});
    TQXReportItem holder;
    holder.SetTransparent(true);
    holder.SetFrameWidth(0);

    auto build = [&](TReportStream& stream) {
      stream.Name = "Ведомость \"Склад\"";
      stream.Date = 46020.5;
      stream.Compressed = false;
      for (int32_t p = 0; p < kPages; ++p) {
        auto page_node = std::make_unique<TRepStreamPage>();
        page_node->PageControl = page;
        page_node->Number = p + 1;
        // 10 holders (skipped) of 4 rectangles each: a frame, a text with a nested text, a frame.
        for (int32_t h = 0; h < kRectsPerPage / 5; ++h) {
          auto holder_node = std::make_unique<TRepStreamRect>();
          holder_node->Source = &holder;
          holder_node->Rect = {100, 100 + h * 250, 2000, 340 + h * 250};
          for (int32_t k = 0; k < 2; ++k) {
            auto frame = std::make_unique<TRepStreamRect>();
            frame->Source = &box;
            frame->FrameSides = TSkinBoxSides{fsLeft, fsTop, fsRight, fsBottom};
            frame->Rect = {k * 950, 0, k * 950 + 900, 100};
            auto label = std::make_unique<TRepStreamRect>();
            label->Source = &text;
            label->Text = "Строка " + std::to_string(p * 100 + h) + " \"итог\"";
            label->TextStyle = text.Text()->TextStyle();
            label->Rect = {10, 10, 890, 90};
            frame->AddChild(-1, std::move(label));
            holder_node->AddChild(-1, std::move(frame));
          }
          page_node->AddChild(-1, std::move(holder_node));
        }
        stream.AddChild(-1, std::move(page_node));
      }
    };
    const std::string ours_file = TestOutputDir() + "/bench_report_stream_ours.pln";
    const std::string peer_file = TestOutputDir() + "/bench_report_stream_peer.pln";

    // The peer's lines: the very lines ours writes, rendered and converted once, untimed.
    std::vector<std::string> peer_lines;
    {
      TReportStream stream;
      build(stream);
      for (const std::string& line : stream.RenderLines().ToVector()) peer_lines.push_back(Utf8ToCp1251(line));
    }
    std::unique_ptr<TReportStream> stream;
    bench::AlternateWithSetup(
        state, 9,
        [&] {
          stream = std::make_unique<TReportStream>();
          build(*stream);
        },
        [&] {
          stream->SaveToFile(ours_file);
          return static_cast<int64_t>(peer_lines.size());
        },
        [] {},
        [&] {
          std::ofstream out(peer_file, std::ios::binary | std::ios::trunc);
          for (const std::string& line : peer_lines) {
            out << line << "\r\n";
          }
          out.close();
          return static_cast<int64_t>(peer_lines.size());
        });
    stream.reset();
    state.counters["lines"] = static_cast<double>(peer_lines.size());
    const std::string ours_bytes = ReadAll(ours_file);
    state.counters["bytes"] = static_cast<double>(ours_bytes.size());
    if (ours_bytes != ReadAll(peer_file)) state.SkipWithError("the two files differ");
  }
  Application->ProcessMessages();
  ImageManFinalize();
}

BENCHMARK(BM_ReportStreamWrite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
