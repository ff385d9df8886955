// Our side against its peer in one program: rounds that alternate between the two, so that both
// meet the same machine load, with the median of each side and the ratio peer time / our time
// (above 1: we are faster). The machine's one-minute load is reported beside them.
//
// Under callgrind each timed side is its own dump, named "ours <ops>" or "peer <ops>" (the counts
// start from zero at the side's start): instructions per operation that the machine's load does not
// change (scripts/bench_instructions.py adds the dumps up).
#pragma once

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace qx::bench {

// benchmark::DoNotOptimize on a non-const lvalue uses an in-out asm operand with two alternatives,
// which g++ 12 can miscompile (the variable loses its value: a blob freed afterwards is nil or
// garbage). Keep passes the value as const.
template <class T>
inline void Keep(const T& value) {
  benchmark::DoNotOptimize(value);
}

inline double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `rounds` rounds; in each, ours() and peer() once (their order swapping every round), each
// after its untimed setup (ours_setup(), peer_setup()). Each timed call does the same work on its
// side and answers the number of operations it did. Reports ours_ns and peer_ns (median
// nanoseconds per operation) and ratio = peer_ns / ours_ns. Register with
// ->Iterations(1)->UseRealTime().
template <class OursSetup, class Ours, class PeerSetup, class Peer>
void AlternateWithSetup(benchmark::State& state, int rounds, OursSetup&& ours_setup, Ours&& ours,
                        PeerSetup&& peer_setup, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours_ns, peer_ns;
  auto timed = [](const char* name, auto& setup, auto& side) {
    setup();
    CALLGRIND_ZERO_STATS;
    const auto start = Clock::now();
    const double ops = static_cast<double>(side());
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / ops;
    if (RUNNING_ON_VALGRIND) {
      const std::string dump = std::string(name) + " " + std::to_string(static_cast<int64_t>(ops));
      CALLGRIND_DUMP_STATS_AT(dump.c_str());
    }
    return ns;
  };
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      if (r % 2 == 0) {
        ours_ns.push_back(timed("ours", ours_setup, ours));
        peer_ns.push_back(timed("peer", peer_setup, peer));
      } else {
        peer_ns.push_back(timed("peer", peer_setup, peer));
        ours_ns.push_back(timed("ours", ours_setup, ours));
      }
    }
  }
  const double o = Median(ours_ns);
  const double p = Median(peer_ns);
  state.counters["ours_ns"] = o;
  state.counters["peer_ns"] = p;
  state.counters["ratio"] = p / o;
  state.counters["load1"] = LoadAverage();
}

// The same without setups.
template <class Ours, class Peer>
void Alternate(benchmark::State& state, int rounds, Ours&& ours, Peer&& peer) {
  auto none = [] {};
  AlternateWithSetup(state, rounds, none, ours, none, peer);
}

}  // namespace qx::bench
