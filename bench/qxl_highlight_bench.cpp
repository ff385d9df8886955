// Colouring a 10,000-line QXL script line by line with the QXL highlighter (every line tokenized,
// its styled spans made, the range handed on), against splitting the same lines into words with a
// plain loop (runs of letters and "_" against every other byte), the least any colouring must do.
// Figures per line.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/alternate.h"
#include "forms/fields/qxl_syntax.h"

namespace qx {
namespace {

constexpr int kLines = 10000;

// A script of the kinds of lines a designer writes: comments, paths, strings, Cyrillic names.
std::vector<std::string> ScriptLines() {
  const std::vector<std::string> kinds = {
      "(* Пересчёт цены позиции и скидки клиента *)",
      "$цена := %{12.7} * (1 - $скидка / 100); // цена со скидкой",
      "if $цена > 1000 then MESSAGE(\"Большая сумма: \" + $цена) else $итог := $итог + $цена;",
      "foreach $строка in DB::GET(%{3.4.5}, $объект) do",
      "  while $i < 10 do $i := $i + 1; (* счётчик",
      "     строк *) return STRING::FORMAT(\"%s - %d\", $name_1, $count);",
      "",
  };
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) lines.push_back(kinds[static_cast<size_t>(i) % kinds.size()]);
  return lines;
}

void BM_HighlightScript(benchmark::State& state) {
  const std::vector<std::string> lines = ScriptLines();
  TSynQXLSyn syntax;
  TQXLLineHighlighter highlighter(syntax);
  std::vector<TTextSpan> spans;
  bench::Alternate(
      state, 9,
      [&] {
        int32_t range = 0;
        size_t styled = 0;
        for (const std::string& line : lines) {
          spans.clear();
          range = highlighter.HighlightLine(line, range, spans);
          styled += spans.size();
        }
        bench::Keep(styled);
        return kLines;
      },
      [&] {
        size_t words = 0;
        for (const std::string& line : lines) {
          bool in_word = false;
          for (char c : line) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            if (letter && !in_word) ++words;
            in_word = letter;
          }
        }
        bench::Keep(words);
        return kLines;
      });
}

BENCHMARK(BM_HighlightScript)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
