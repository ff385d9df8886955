// Picture files from outside, without any window: the first byte picks the kind (JPEG, PNG, BMP,
// icon, as the importer numbers them after the file's extension) and the rest is the file. The
// picture is read, cut into frames both ways and made a bitmap cell; the icon's mask reader and the
// BMP reader also read the same bytes directly.
#include <cstdint>
#include <string>

#include "controls/images/image_import.h"
#include "controls/images/picture_files.h"
#include "fuzz/fuzz_support.h"
#include "platform/streams.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t kind = 1 + data[0] % 4;
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  fuzz::Guarded([&] {
    TMemoryStream in;
    in.WriteBuffer(file, static_cast<int64_t>(length));
    in.SetPosition(0);
    auto picture = TQXImageImport::LoadPicture(kind, in);
    for (const bool side_by_side : {true, false}) {
      fuzz::Guarded([&] {
        auto bitmap = TQXImageImport::MakeBitmapCell(*picture, 1 + data[0] / 4 % 4, side_by_side);
        TCellHolder cell(bitmap->SaveToCell());
      });
    }
  });
  if (kind == kPictureBMP) fuzz::Guarded([&] { (void)ReadBMP(file, length); });
  if (kind == kPictureIcon) {
    std::vector<uint8_t> mask;
    fuzz::Guarded([&] { (void)ReadICO(file, length, &mask); });
  }
  return 0;
}
