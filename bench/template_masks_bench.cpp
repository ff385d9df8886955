// Templates against the platform's own number and date texts, alternating rounds in this program:
//   MoneyTemplate      10,000 amounts through ValueToTemplateText with «|n|@999 999 999 990.00|»,
//                      against Format("%.2n") of the same numbers (digit groups, two decimals).
//   DateTemplate       10,000 dates through «|d|D.M.CY|», against FormatDateTime("dd.mm.yyyy").
//   ...FourThreads     the same work split over four threads: every template call parses into the
//                      engine's globals under TemplateLock, so ours run one at a time while the
//                      platform's texts run side by side.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/alternate.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "script/masks/template_masks.h"

namespace qx {
namespace {

constexpr int kValues = 10000;
constexpr int kThreads = 4;

struct TValues {
  std::vector<long double> amounts;
  std::vector<std::string> amount_texts;
  std::vector<TDateTime> dates;
  std::vector<std::string> date_texts;
};

const TValues& Values() {
  static const TValues values = [] {
    TValues made;
    for (int i = 0; i < kValues; ++i) {
      const long double amount = static_cast<long double>((i * 7919LL) % 100000000) / 100;
      made.amounts.push_back(amount);
      made.amount_texts.push_back(FloatToStr(amount));
      const int year = 1990 + i % 40, month = 1 + i % 12, day = 1 + i % 28;
      made.dates.push_back(EncodeDate(year, month, day));
      made.date_texts.push_back(Format("%d.%d.%d", day, month, year));
    }
    return made;
  }();
  return values;
}

// The value texts from..to-1 through the template on this thread; the lengths written, so that
// nothing is optimised away.
size_t OursTexts(const std::vector<std::string>& values, const char* tmpl, int from, int to) {
  size_t total = 0;
  std::string text;
  for (int i = from; i < to; ++i) {
    ValueToTemplateText(values[static_cast<size_t>(i)], tmpl, text);
    total += text.size();
  }
  return total;
}
size_t OursMoney(int from, int to) { return OursTexts(Values().amount_texts, "|n|@999 999 999 990.00|", from, to); }
size_t OursDate(int from, int to) { return OursTexts(Values().date_texts, "|d|D.M.CY|", from, to); }
size_t PeerMoney(int from, int to) {
  size_t total = 0;
  for (int i = from; i < to; ++i) total += Format("%.2n", Values().amounts[static_cast<size_t>(i)]).size();
  return total;
}
size_t PeerDate(int from, int to) {
  size_t total = 0;
  for (int i = from; i < to; ++i) total += FormatDateTime("dd.mm.yyyy", Values().dates[static_cast<size_t>(i)]).size();
  return total;
}

// All values split over the threads; the total of what each wrote.
template <class Work>
size_t Threaded(int threads, Work work) {
  std::vector<size_t> totals(static_cast<size_t>(threads));
  std::vector<std::thread> running;
  const int share = kValues / threads;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&, t] { totals[static_cast<size_t>(t)] = work(t * share, (t + 1) * share); });
  size_t total = 0;
  for (int t = 0; t < threads; ++t) {
    running[static_cast<size_t>(t)].join();
    total += totals[static_cast<size_t>(t)];
  }
  return total;
}

template <class Ours, class Peer>
void Compare(benchmark::State& state, int threads, Ours ours, Peer peer) {
  Values();
  size_t ours_total = 0, peer_total = 0;
  bench::Alternate(
      state, 21,
      [&] {
        ours_total = threads == 1 ? ours(0, kValues) : Threaded(threads, ours);
        return kValues;
      },
      [&] {
        peer_total = threads == 1 ? peer(0, kValues) : Threaded(threads, peer);
        return kValues;
      });
  // The platform's groups are a no-break space (two bytes), the template's a plain one.
  state.counters["ours_bytes"] = static_cast<double>(ours_total);
  state.counters["peer_bytes"] = static_cast<double>(peer_total);
}

void BM_MoneyTemplate(benchmark::State& state) { Compare(state, 1, OursMoney, PeerMoney); }
void BM_MoneyTemplateFourThreads(benchmark::State& state) { Compare(state, kThreads, OursMoney, PeerMoney); }
void BM_DateTemplate(benchmark::State& state) { Compare(state, 1, OursDate, PeerDate); }
void BM_DateTemplateFourThreads(benchmark::State& state) { Compare(state, kThreads, OursDate, PeerDate); }

BENCHMARK(BM_MoneyTemplate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoneyTemplateFourThreads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DateTemplate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DateTemplateFourThreads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
