// Taking a 4000 x 3000 JPEG (a camera's photograph, larger than a bitmap cell holds) into the image
// field with the limits 1600 x 1200 (read, cut to the proportion, bitmap cell, shrink, the stored
// cell), next to decoding the same file alone: the ratio shows what the taking in costs beyond the
// decoding it cannot avoid.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/alternate.h"
#include "controls/images/picture_files.h"
#include "foundation/cells/cells.h"
#include "views/media/image_field.h"

namespace qx {
namespace {

std::string MakeFile() {
  TPictureData p;
  p.SetSize(4000, 3000);
  for (int32_t y = 0; y < p.Height; ++y)
    for (int32_t x = 0; x < p.Width; ++x) {
      uint8_t* px = p.Row(y) + static_cast<size_t>(x) * 4;
      px[0] = static_cast<uint8_t>(x * 7 + y);
      px[1] = static_cast<uint8_t>(y * 3);
      px[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
      px[3] = 255;
    }
  const std::string name = (std::filesystem::temp_directory_path() / "qx_take_in_bench.jpg").string();
  std::ofstream(name, std::ios::binary) << WriteJPEG(p, 90);
  return name;
}

void BM_TakeInVersusDecode(benchmark::State& state) {
  const std::string file = MakeFile();
  bench::Alternate(
      state, 7,
      [&] {
        auto picture = LoadPictureFile(file);
        auto bitmap = TakeInPicture(*picture, 1600, 1200);
        if (bitmap->Header.Width != 1600 || bitmap->Header.Height != 1200) state.SkipWithError("not 1600 x 1200");
        TCellHolder cell(bitmap->SaveToCell());
        bench::Keep(CellSize(cell.get()));
        return 1;
      },
      [&] {
        auto picture = LoadPictureFile(file);
        bench::Keep(picture->Width);
        return 1;
      });
  std::filesystem::remove(file);
}
BENCHMARK(BM_TakeInVersusDecode)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
