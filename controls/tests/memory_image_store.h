// A store 2 ("Системные иконы") held in memory for the controls tests: pictures drawn by a pixel
// function, frame by frame, and read back by name. A fresh registry file has no such pictures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "foundation/cells/errors.h"
#include "platform/byte_order.h"

namespace qx::testing {

class TMemoryImageStore : public TImageCustomStore {
public:
  TMemoryImageStore() : TImageCustomStore("Системные иконы", "sys") {}

  // pixel(frame, x, y) gives the colour 0xAARRGGBB of each pixel.
  template <class F>
  TMemoryImageStore& Put(const std::string& name, int width, int height, int frames, F pixel) {
    auto bitmap = std::make_unique<TQXBitmap>();
    bitmap->Header.Width = width;
    bitmap->Header.Height = height;
    bitmap->Header.FrameCount = frames;
    for (int f = 0; f < frames; ++f) {
      uint8_t* p = bitmap->FramePixels(f);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) PutLE32(p + (y * width + x) * 4, pixel(f, x, y));
    }
    pictures_[name] = std::move(bitmap);
    return *this;
  }

  TCellHolder ReadImage(const std::string& name) override {
    auto it = pictures_.find(name);
    if (it == pictures_.end()) RaiseError("нет изображения " + name);
    return it->second->SaveToCell();
  }
  void WriteImage(const PCell, const std::string&) override {}
  void CreateFolder(const std::string&) override {}
  bool EnumNext(TImageItemEnumRec&) override { return false; }
  void EnumClose(TImageItemEnumRec&) override {}

private:
  std::map<std::string, std::unique_ptr<TQXBitmap>> pictures_;
};

// Store 2 with the tree's pictures: "tree_status" (a boxed plus, frame 0, and minus, frame 1),
// "radio" (an empty and a filled circle) and "view" (a small magnifier).
inline std::unique_ptr<TImageCustomStore> TreePictures() {
  auto store = std::make_unique<TMemoryImageStore>();
  const int n = 11;
  store->Put("tree_status", n, n, 2, [n](int f, int x, int y) {
    uint32_t c = 0xFFFFFFFFu;
    if (x == 0 || y == 0 || x == n - 1 || y == n - 1) c = 0xFF808080u;
    if (y == n / 2 && x >= 2 && x <= n - 3) c = 0xFF000000u;
    if (f == 0 && x == n / 2 && y >= 2 && y <= n - 3) c = 0xFF000000u;
    return c;
  });
  store->Put("radio", 16, 16, 2, [](int f, int x, int y) {
    const int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
    if (d <= 9 && f == 1) return 0xFF000000u;
    if (d >= 36 && d <= 56) return 0xFF404040u;
    return d < 36 ? 0xFFFFFFFFu : 0x00000000u;
  });
  store->Put("view", 16, 16, 1, [](int, int x, int y) {
    const int d = (x - 6) * (x - 6) + (y - 6) * (y - 6);
    if (d >= 16 && d <= 30) return 0xFF202060u;
    if (x == y && x >= 9 && x <= 14) return 0xFF202060u;
    return 0x00000000u;
  });
  return store;
}

}  // namespace qx::testing
