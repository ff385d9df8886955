/*
 * Converts a picture between its stored cell and one block of pixels, and scales single frames of
 * it. Loading checks the header, then the body's MD5, and only then inflates or JPEG-decodes the
 * body into the block; saving runs the same path backwards. The block's size follows from the
 * header, so the header has to be set before pixels are requested, and the block is allocated on
 * first need. The finished cell and the JPEG bytes are kept beside the pixels and handed out again
 * until another cell is loaded.
 */
#include "controls/images/qx_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/images/jpeg_codec.h"
#include "foundation/cells/errors.h"
#include "foundation/cells/zstream.h"

namespace qx {

namespace {

// The offsets chain: 8 + 26 header bytes = 34 for the digest, and 34 + 16 digest bytes = 50 for
// the body.
constexpr int32_t kHeaderOffset = 8;
constexpr int32_t kHeaderSize = 26;
constexpr int32_t kDigestOffset = 34;
constexpr int32_t kBodyOffset = 50;
constexpr int kJPEGQuality = 85;

[[noreturn]] void RaiseDamaged(const char* what) { RaiseErrorFmt("Изображение повреждено: %s", std::string(what)); }

// Fields are read one by one because the single flag byte leaves the later integers unaligned:
// FrameCount sits at 8 + 17 = 25 in the cell. Values are taken as they come; LoadFromCell judges
// them.
void ReadHeader(const uint8_t* p, TQXBitmapHeader& h) {
  h.Width = static_cast<int32_t>(GetLE32(p));
  h.Height = static_cast<int32_t>(GetLE32(p + 4));
  h.Flags = p[8];
  std::memcpy(h.Reserved, p + 9, 8);
  h.FrameCount = static_cast<int32_t>(GetLE32(p + 17));
  h.FPS = static_cast<int32_t>(GetLE32(p + 21));
  h.Animation = p[25];
}

void WriteHeader(uint8_t* p, const TQXBitmapHeader& h) {
  PutLE32(p, static_cast<uint32_t>(h.Width));
  PutLE32(p + 4, static_cast<uint32_t>(h.Height));
  p[8] = h.Flags;
  std::memcpy(p + 9, h.Reserved, 8);
  PutLE32(p + 17, static_cast<uint32_t>(h.FrameCount));
  PutLE32(p + 21, static_cast<uint32_t>(h.FPS));
  p[25] = h.Animation;
}

// --- resampling ---

struct TContributor {
  int32_t index;
  float weight;
};

// Cubic filter reaching 2 pixels each way. The two pieces meet at t = 1, where both give 1/18; at
// whole offsets the weights add up to 8/9 + 2 * 1/18 = 1.
float Mitchell(float t) {
  t = std::fabs(t);
  if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
  if (t < 2.0f) return (-(7.0f / 3.0f) * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

float Sinc(float u) {
  // The limit at zero, where the division below would be 0 / 0.
  if (u == 0.0f) return 1.0f;
  const float x = static_cast<float>(M_PI) * u;
  return std::sin(x) / x;
}

float Lanczos3(float t) {
  t = std::fabs(t);
  return t < 3.0f ? Sinc(t) * Sinc(t / 3.0f) : 0.0f;
}

// For each destination pixel, lists the source pixels it mixes and their weights. Resample calls
// it once per axis and reuses the lists for every row or column.
std::vector<std::vector<TContributor>> Contributors(int32_t source_size, int32_t destination_size) {
  // Counting gaps between pixels rather than pixels makes the first and last pixels of both sizes
  // coincide: 5 to 3 gives 2 / 4 = 0.5, so destination pixel 2 is centred on source pixel 4.
  const float scale = source_size == 1 ? static_cast<float>(destination_size) / static_cast<float>(source_size)
                                       : static_cast<float>(destination_size - 1) / static_cast<float>(source_size - 1);
  const bool enlarge = scale >= 1.0f;
  // When shrinking, the filter is stretched over more source pixels so that none is skipped: at
  // scale 0.5 the width is 2 and the radius 6. Dividing the weight by the width makes up for the
  // larger number of contributors.
  const float width = enlarge ? 1.0f : 1.0f / scale;
  const float radius = enlarge ? 2.0f : 3.0f / scale;
  std::vector<std::vector<TContributor>> lists(static_cast<size_t>(destination_size));
  for (int32_t i = 0; i < destination_size; ++i) {
    const float centre = static_cast<float>(i) / scale;
    const auto first = static_cast<int32_t>(std::floor(centre - radius));
    const auto last = static_cast<int32_t>(std::ceil(centre + radius));
    for (int32_t j = first; j <= last; ++j) {
      const float x = (centre - static_cast<float>(j)) / width;
      const float weight = (enlarge ? Mitchell(x) : Lanczos3(x)) / width;
      if (weight == 0.0f) continue;
      // Positions past an edge are mirrored inwards: with 5 pixels, -1 reads 1 and 5 reads 4.
      int32_t source = j < 0 ? -j : j >= source_size ? 2 * source_size - j - 1 : j;
      // On a very small source the mirrored index can still fall outside: with 2 pixels, -3
      // becomes 3 and is held at 1.
      source = std::clamp(source, 0, source_size - 1);
      lists[static_cast<size_t>(i)].push_back({source, weight});
    }
  }
  return lists;
}

// Both filters have negative lobes, so a sum near a sharp edge can leave 0..255, and converting
// such a float to a byte would be undefined. Fractions are dropped: 254.9 gives 254.
uint8_t ClampByte(float sum) {
  if (sum < 0.0f) return 0;
  if (sum > 255.0f) return 255;
  return static_cast<uint8_t>(sum);
}

}  // namespace

std::unique_ptr<TQXBitmap> TQXBitmap::CreateFromCell(const PCell cell) {
  auto bitmap = std::make_unique<TQXBitmap>();
  bitmap->LoadFromCell(cell);
  return bitmap;
}

TQXBitmap::~TQXBitmap() { CellFree(cell_); }

void TQXBitmap::LoadFromCell(const PCell cell) {
  pixels_.clear();
  jpeg_.clear();
  if (cell == nullptr || CellType(cell) != kBitmapCellType) RaiseError("Ячейка не изображение");
  const int32_t size = CellDataSize(cell);
  if (size < kBodyOffset) RaiseDamaged("ячейка короче заголовка");
  const uint8_t* data = CellData(cell);
  if (static_cast<int32_t>(GetLE32(data + 4)) > kBitmapVersion) RaiseError("Не поддерживаемая версия изображения");
  TQXBitmapHeader header;
  ReadHeader(data + kHeaderOffset, header);
  // Step by step, so that no product of the four fields can overflow before it is compared.
  if (header.Width < 0 || header.Height < 0 || header.FrameCount < 1 ||
      int64_t{header.Width} * header.Height > kMaxPictureBytes / 4 ||
      int64_t{header.Width} * header.Height * 4 * header.FrameCount > kMaxPictureBytes) {
    // The pixel limit is 16777215 / 4 = 4194303, so 2048 x 2048 is refused and 2048 x 2047 passes
    // with one frame. A zero width or height passes and gives an empty block.
    RaiseDamaged("недопустимые размеры");
  }
  TMD5Digest digest;
  std::memcpy(digest.data(), data + kDigestOffset, 16);
  const uint8_t* body = data + kBodyOffset;
  const size_t body_size = static_cast<size_t>(size - kBodyOffset);
  if (MD5Buffer(body, body_size) != digest) RaiseError("Не совпадает контрольная сумма изображения");

  // Header, Digest and cell_ are replaced only after every check above, so a cell refused there
  // leaves them as they were, though the old pixels and JPEG bytes are already dropped.
  Header = header;
  Digest = digest;
  CellFree(cell_);
  cell_ = CellClone(cell);
  AllocPixels();
  if (header.Flags & kBitmapJPEG) {
    LoadFromJPEG(body, body_size);
    return;
  }
  const TZBuffer inflated = ZDecompressBuf(body, static_cast<int32_t>(body_size), static_cast<int32_t>(pixels_.size()));
  // The copy below takes pixels_.size() bytes, so a shorter result has to be refused first.
  if (static_cast<size_t>(inflated.size()) != pixels_.size()) RaiseDamaged("размер данных не совпадает с размерами");
  if (inflated.size() > 0) std::memcpy(pixels_.data(), inflated.data(), pixels_.size());
}

void TQXBitmap::LoadFromJPEG(const uint8_t* data, size_t size) {
  const int64_t rows = int64_t{Header.Height} * Header.FrameCount;
  // The decoder gets the block only if the JPEG's own size matches the header: 16 x 16 with 3
  // frames needs 16 x 48. Any other size would not fit the block.
  const bool ok = DecodeJPEG(data, size, [&](int32_t width, int32_t height) -> uint8_t* {
    return width == Header.Width && height == rows ? pixels_.data() : nullptr;
  });
  if (!ok) {
    pixels_.clear();
    RaiseDamaged("тело JPEG не читается");
  }
  // Keeping the original bytes lets a later save write them back without a second lossy encoding.
  jpeg_.assign(reinterpret_cast<const char*>(data), size);
}

// The first result is returned from then on, so pixels changed afterwards do not show in it.
const std::string& TQXBitmap::MakeJPEG() {
  if (!jpeg_.empty()) return jpeg_;
  AllocPixels();
  jpeg_ = EncodeJPEG(pixels_.data(), Header.Width, static_cast<int32_t>(int64_t{Header.Height} * Header.FrameCount),
                     kJPEGQuality);
  return jpeg_;
}

TCellHolder TQXBitmap::SaveToCell() {
  // A cell past the pixel block its reader accepts would be kept and never shown again.
  if (FrameSize() * std::max(Header.FrameCount, 1) > kMaxPictureBytes)
    RaiseErrorFmt("Изображение слишком велико (%dx%d)", Header.Width, Header.Height);
  AllocPixels();
  std::string body;
  if (Header.Flags & kBitmapJPEG) {
    body = MakeJPEG();
  } else {
    const TZBuffer deflated = ZCompressBuf(pixels_.data(), static_cast<int32_t>(pixels_.size()), zcMax);
    body.assign(reinterpret_cast<const char*>(deflated.data()), static_cast<size_t>(deflated.size()));
  }
  TCellHolder cell(CellCreate(kBitmapCellType, nullptr, static_cast<int32_t>(body.size() + kBodyOffset)));
  uint8_t* data = CellData(cell.get());
  // Four bytes include the literal's closing zero.
  std::memcpy(data, "qxi", 4);
  PutLE32(data + 4, kBitmapVersion);
  WriteHeader(data + kHeaderOffset, Header);
  // Taken over the compressed body, the same bytes LoadFromCell checks before it decodes anything.
  const TMD5Digest digest = MD5Buffer(body.data(), body.size());
  std::memcpy(data + kDigestOffset, digest.data(), 16);
  if (!body.empty()) std::memcpy(data + kBodyOffset, body.data(), body.size());
  return cell;
}

// The cell holds the picture as it was at the first call; SaveToCell builds one from the current
// pixels.
PCell TQXBitmap::GetCell() {
  if (cell_ == nullptr) cell_ = SaveToCell().release();
  return cell_;
}

// Does nothing when the size already fits. Otherwise existing bytes stay, new ones are zero, and
// pointers from FramePixels may become invalid.
void TQXBitmap::AllocPixels() {
  const auto size = static_cast<size_t>(FrameSize() * Header.FrameCount);
  if (pixels_.size() != size) pixels_.resize(size, 0);
}

void TQXBitmap::SetFrameCount(int32_t count) {
  if (count == Header.FrameCount) return;
  Header.FrameCount = count;
  // Frames lie one after another, so resizing at the end keeps the leading frames intact. Without
  // pixels the allocation is left to AllocPixels.
  if (!pixels_.empty()) pixels_.resize(static_cast<size_t>(FrameSize() * count), 0);
}

// The frame has to lie in 0..FrameCount - 1.
uint8_t* TQXBitmap::FramePixels(int32_t frame) {
  AllocPixels();
  return pixels_.data() + FrameSize() * frame;
}

// The pixel block is counted in full even before it is allocated.
int64_t TQXBitmap::MemorySize() const {
  return static_cast<int64_t>(sizeof(*this)) + FrameSize() * Header.FrameCount + (cell_ != nullptr ? CellSize(cell_) : 0);
}

std::unique_ptr<TQXBitmap> TQXBitmap::Resample(int32_t frame, int32_t new_width, int32_t new_height) {
  // A new size of 1 would make the scale in Contributors 0, and it divides by the scale.
  if (Header.Width < 2 || Header.Height < 2 || new_width < 2 || new_height < 2) return nullptr;
  const int32_t width = Header.Width;
  const int32_t height = Header.Height;
  const uint8_t* source = FramePixels(frame);

  // Horizontal pass into new_width x height.
  const auto columns = Contributors(width, new_width);
  // Already has the new width but still the old height; filtering the axes separately costs far
  // fewer multiplications than one two-dimensional filter.
  std::vector<uint8_t> temp(static_cast<size_t>(new_width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < new_width; ++x) {
      float sums[4] = {0, 0, 0, 0};
      for (const TContributor& c : columns[static_cast<size_t>(x)]) {
        const uint8_t* p = source + (static_cast<size_t>(y) * width + c.index) * 4;
        for (int b = 0; b < 4; ++b) sums[b] += c.weight * static_cast<float>(p[b]);
      }
      uint8_t* out = temp.data() + (static_cast<size_t>(y) * new_width + x) * 4;
      for (int b = 0; b < 4; ++b) out[b] = ClampByte(sums[b]);
    }
  }

  // Vertical pass into the result.
  auto result = std::make_unique<TQXBitmap>();
  result->Header.Width = new_width;
  result->Header.Height = new_height;
  result->Header.Flags = Header.Flags;
  result->Header.FrameCount = 1;
  // Follows the header assignments because FramePixels sizes the block from them. FPS and
  // Animation stay 0, as the result is a single still frame.
  uint8_t* target = result->FramePixels(0);
  const auto rows = Contributors(height, new_height);
  for (int32_t x = 0; x < new_width; ++x) {
    for (int32_t y = 0; y < new_height; ++y) {
      float sums[4] = {0, 0, 0, 0};
      for (const TContributor& c : rows[static_cast<size_t>(y)]) {
        const uint8_t* p = temp.data() + (static_cast<size_t>(c.index) * new_width + x) * 4;
        for (int b = 0; b < 4; ++b) sums[b] += c.weight * static_cast<float>(p[b]);
      }
      uint8_t* out = target + (static_cast<size_t>(y) * new_width + x) * 4;
      for (int b = 0; b < 4; ++b) out[b] = ClampByte(sums[b]);
    }
  }
  return result;
}

}  // namespace qx
