// Picture files from outside and back out: BMP and ICO read by our own code, PNG through libpng,
// JPEG through the image core's JPEG codec; BMP, PNG and JPEG written. No window system is involved.
//
// A decoded picture is 32 bits a pixel (B, G, R, A, rows top-down, straight alpha); HasAlpha tells
// whether the file had 32 bits a pixel (a BMP's bit count, a PNG's colour type or transparency
// chunk, every icon), which decides how the picture is kept later. Pictures without alpha have
// alpha 255, except the paletted and 24-bit colour images of icons, whose alpha stays 0 for the
// mask to decide.
//
// Every reader checks the sizes and offsets a file states against the bytes present before it
// trusts them, and a picture whose pixel block would exceed kMaxDecodedPictureBytes is refused
// before anything is allocated: a damaged or hostile file raises a Russian error, never reads
// outside the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/qx_bitmap.h"

namespace qx {

// The largest pixel block a picture file decodes to: more than a bitmap cell holds
// (kMaxPictureBytes), so that a photograph can be cut and shrunk before it is kept.
constexpr int64_t kMaxDecodedPictureBytes = 0x8000000;

struct TPictureData {
  int32_t Width = 0;
  int32_t Height = 0;
  bool HasAlpha = false;
  std::vector<uint8_t> Pixels;

  // Zero-filled pixels of the size; "Изображение слишком велико (%dx%d)" past kMaxDecodedPictureBytes.
  void SetSize(int32_t width, int32_t height);
  uint8_t* Row(int32_t y) { return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width) * 4; }
  const uint8_t* Row(int32_t y) const { return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width) * 4; }
};

// Readers: "Файл изображения повреждён: <what>" for data that does not hold what it states.
std::unique_ptr<TPictureData> ReadBMP(const uint8_t* data, size_t size);
// The icon's largest image (more bits a pixel on a tie), a DIB with its AND mask or a PNG; Mask gets
// the mask (1 transparent, rows top-down) or stays empty when the image has none.
std::unique_ptr<TPictureData> ReadICO(const uint8_t* data, size_t size, std::vector<uint8_t>* mask = nullptr);
std::unique_ptr<TPictureData> ReadPNG(const uint8_t* data, size_t size);
std::unique_ptr<TPictureData> ReadJPEG(const uint8_t* data, size_t size);

// Writers answer the file's bytes. BMP: 32 bits a pixel, no compression, rows bottom-up.
std::string WriteBMP(const TPictureData& picture);
// PNG with alpha.
std::string WritePNG(const TPictureData& picture);
std::string WriteJPEG(const TPictureData& picture, int quality);
// An icon of one 32-bit image with an AND mask (a pixel of alpha 0 is masked); for tests and seeds.
std::string WriteICO(const TPictureData& picture);

}  // namespace qx
