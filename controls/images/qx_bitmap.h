// The bitmap cell (type 4) and the decoded picture TQXBitmap that all drawing works on.
//
// Cell data (offsets from the first data byte, little-endian):
//   0 "qxi\0" (written, not checked) | 4 version (514 written; above 514 refused; built-in pictures 513)
//   8 width | 12 height | 16 flags (bit 0 alpha, bit 1 JPEG body) | 17 reserved 8 bytes (kept as read)
//   25 frame count | 29 frames per second | 33 animation kind (0 none, 1 forward, 2 back and forth)
//   34 MD5 of the body | 50 body
// Body: a zlib stream (best compression) of width x height x 4 x frames bytes of B, G, R, A pixels, rows
// top-down, frames one after another; or, with flag bit 1, a JPEG (24-bit, quality 85) of width x
// (height x frames) pixels with the frames stacked top-down. A ".qxi" file is one bitmap cell.
//
// Every size read from a cell is checked before use (dimensions, the pixel block at most
// kMaxPictureBytes, the inflated or decoded size exactly the block's), so a damaged cell raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/image_common.h"

namespace qx {

constexpr int32_t kBitmapVersion = 514;
constexpr uint8_t kBitmapAlpha = 1;
constexpr uint8_t kBitmapJPEG = 2;
constexpr uint8_t kAnimationNone = 0;
constexpr uint8_t kAnimationForward = 1;
constexpr uint8_t kAnimationBackAndForth = 2;
// The frame rates an animated picture may have; a stored picture with another rate is not stepped.
constexpr int32_t kMaxFPS = 100;
// The largest pixel block a picture may have: what a cell can inflate to.
constexpr int64_t kMaxPictureBytes = 0xFFFFFF;

struct TQXBitmapHeader {
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t Flags = 0;
  uint8_t Reserved[8] = {};
  int32_t FrameCount = 1;
  int32_t FPS = 0;
  uint8_t Animation = 0;
};

class TQXBitmap : public TObject {
 public:
  TQXBitmap() = default;
  static std::unique_ptr<TQXBitmap> CreateFromCell(const PCell cell);
  ~TQXBitmap() override;

  void LoadFromCell(const PCell cell);
  // A new bitmap cell (the caller owns it); "Изображение слишком велико (%dx%d)" for a picture
  // whose pixel block exceeds kMaxPictureBytes.
  TCellHolder SaveToCell();
  // The picture's own cell (made on the first call and kept); owned by the bitmap.
  PCell GetCell();

  void SetFrameCount(int32_t count);
  int64_t FrameSize() const { return int64_t{Header.Width} * Header.Height * 4; }
  int64_t RowSize() const { return int64_t{Header.Width} * 4; }
  uint8_t* FramePixels(int32_t frame);
  uint8_t* CurrentPixels() { return FramePixels(CurrentFrame); }
  void AllocPixels();
  bool HasPixels() const { return !pixels_.empty() || FrameSize() * Header.FrameCount == 0; }
  int64_t MemorySize() const;
  // One frame scaled to a new size: Mitchell when enlarging, Lanczos-3 when shrinking; nil below 2 px.
  std::unique_ptr<TQXBitmap> Resample(int32_t frame, int32_t new_width, int32_t new_height);
  // The JPEG file bytes of all frames (made once and kept for later writes).
  const std::string& MakeJPEG();

  TQXBitmapHeader Header;
  TMD5Digest Digest{};
  int32_t CurrentFrame = 0;

 private:
  void LoadFromJPEG(const uint8_t* data, size_t size);

  std::vector<uint8_t> pixels_;
  PCell cell_ = nullptr;
  std::string jpeg_;
};

}  // namespace qx
