// What the power-cut mode costs while it is off: positioned writes and size changes through the
// file layer (one branch each) against the same system calls made directly, on one file in memory
// (a tmpfs where there is one) so that the device does not hide the difference.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/alternate.h"
#include "platform/files.h"

namespace qx {
namespace {

constexpr int kWrites = 200000;

std::string BenchFolder() {
  if (std::filesystem::is_directory("/dev/shm")) {
    char name[] = "/dev/shm/qxpcbenchXXXXXX";
    if (::mkdtemp(name) != nullptr) return std::string(name) + "/";
  }
  return MakePrivateTempDir("qxpcbench");
}

void BM_PositionedWrites(benchmark::State& state) {
  const std::string dir = BenchFolder();
  const int fd = OpenDescriptor(dir + "f", O_RDWR | O_CREAT | O_TRUNC, 0600);
  char bytes[64] = {};
  bench::Alternate(
      state, 21,
      [&] {
        for (int i = 0; i < kWrites; ++i)
          if (!WriteFullyAt(fd, bytes, sizeof bytes, (i % 1024) * 64)) state.SkipWithError("write");
        return kWrites;
      },
      [&] {
        for (int i = 0; i < kWrites; ++i)
          if (::pwrite(fd, bytes, sizeof bytes, (i % 1024) * 64) != sizeof bytes) state.SkipWithError("write");
        return kWrites;
      });
  ::close(fd);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PositionedWrites)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
