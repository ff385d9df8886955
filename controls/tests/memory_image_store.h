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

  PCell ReadImage(const std::string& name) override {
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

}  // namespace qx::testing
