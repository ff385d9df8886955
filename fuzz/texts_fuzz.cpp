// Texts the scanner and the value engines read: the scanner's calls driven by the input, numbers,
// dates and times scanned and converted back, and numbers in words.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text/string_tools.h"
#include "foundation/text/text_scanner.h"
#include "fuzz/fuzz_support.h"
#include "model/atoms/float_engine.h"
#include "model/atoms/time_engine.h"

using namespace qx;
using namespace qx::time_engine;

namespace {

// plan picks the first call and each step moves on to the next of the eight kinds: plan 6 starts
// with the position stack, then ExpectBlock, then SkipSpaces.
void Scan(std::string_view text, uint8_t plan) {
  TQXParser p(text);
  std::string inner;
  int stalls = 0;
  // stalls adds up over the whole run and is not reset by progress, so eight steps without
  // movement end the scan even when they are scattered.
  for (int step = 0; step < 64 && !p.AtEnd() && stalls < 8; ++step) {
    const int before = p.Pos();
    switch ((plan + step) % 8) {
      case 0:
        p.SkipSpaces();
        break;
      case 1:
        p.Match("begin", (step & 1) != 0);
        break;
      case 2:
        p.ReadBlock("(", ")", inner);
        break;
      case 3:
        p.ReadBlock("\"", "\"", inner);
        break;
      case 4:
        p.ReadUntil({";", "end", "\n"}, inner);
        break;
      case 5:
        p.SkipChars(TCharSet("0123456789,."), step % 3);
        break;
      case 6:
        p.PushPos();
        p.Match(";");
        p.PopPos(step % 2 == 0);
        break;
      default:
        // The guard inside the loop keeps a failed ExpectBlock to its own step; the scan goes on
        // with the next kind.
        fuzz::Guarded([&] { p.ExpectBlock("[", "]", inner); });
        break;
    }
    if (p.Pos() == before) ++stalls;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte is both the plan and the first character of the text.
  const uint8_t plan = size > 0 ? data[0] : 0;
  fuzz::Guarded([&] { Scan(text, plan); });
  fuzz::Guarded([&] {
    const Extended x = TextToFloat(text);
    (void)FloatToText(x);
    // Each conversion has its own guard, so an error in one does not skip the other; a failed
    // TextToFloat skips both.
    fuzz::Guarded([&] { (void)MoneyToWords((plan & 1) != 0, x); });
    fuzz::Guarded([&] { (void)RoundToDecimals(static_cast<int16_t>(plan % 20), x); });
  });
  fuzz::Guarded([&] { (void)NumberToWords(text); });
  fuzz::Guarded([&] {
    const TPackedDate d = TextToDate(text);
    (void)DateToText(d);
    fuzz::Guarded([&] { (void)DateToWords(d, plan % 3, plan % 4); });
    fuzz::Guarded([&] { (void)PackedDateToDayNumber(d); });
  });
  fuzz::Guarded([&] {
    TQXParser p(text);
    TPackedDate d;
    TPackedTime t;
    if (ScanDate(p, d)) (void)DateToText(d);
    p.SkipSpaces();
    // The time is scanned from wherever the date scan left the parser, even when no date was
    // found.
    if (ScanTime(p, t)) (void)TimeToText(t);
  });
  return 0;
}
