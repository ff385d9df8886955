// TQXImage: the picture every control, menu item, action and form component holds and draws. Parts are
// laid over each other in list order, each showing one frame of a picture from a store or a cell,
// scaled into a rectangle given in thousandths of the image's size. Built from a text address
// ("res>folder:res>ok"), from a cell (an address cell of type 14 or a composite cell of type 13) or part
// by part; saved as a composite cell that embeds every part's bitmap cell.
//
// Composite cell (type 13) data: int32 1, width, height, part count, then per part 16 bytes of rectangle
// (left, top, right, bottom) and one whole cell: the part's bitmap cell, or an empty cell of type 0.
// A composite larger than a picture may be (kMaxPictureBytes) or a rectangle edge outside 0..1000
// raises "Ячейка изображения повреждена".
//
// Drawing composes into the image manager's work bitmap (reading the background first only when some
// pixel can let it through) and copies the result to the target. Drawing never raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/image_manager.h"

namespace qx {

struct TImageRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 1000;
  int32_t Bottom = 1000;
};

// Where pictures are drawn: a device context's pixels (B, G, R, A rows). Reads and writes outside the
// target are clipped by the target.
class IImageTarget {
 public:
  virtual ~IImageTarget() = default;
  virtual void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* buffer, int32_t stride) = 0;
  virtual void WritePixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* buffer, int32_t stride) = 0;
};

// A target over a block of memory.
class TPixelTarget : public IImageTarget {
 public:
  TPixelTarget(int32_t width, int32_t height) : Width(width), Height(height), Pixels(static_cast<size_t>(width) * height * 4, 0) {}
  void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* buffer, int32_t stride) override;
  void WritePixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* buffer, int32_t stride) override;
  uint8_t* Pixel(int32_t x, int32_t y) { return Pixels.data() + (static_cast<size_t>(y) * Width + x) * 4; }

  const int32_t Width;
  const int32_t Height;
  std::vector<uint8_t> Pixels;
};

class TQXImage;

class TImagePart : public TObject {
 public:
  explicit TImagePart(TQXImage& image) : Image(image) {}
  ~TImagePart() override;

  void SetAddress(const TQXImageAddress& address);
  void SetSourceCell(const PCell cell);
  void SetSource(const TImageSource& source);
  TQXImageSource GetSource() const { return Source.Source; }
  void Assign(const TImagePart& part);
  bool IsEmpty() const;
  // The picture's header (loading it when needed); all zero without a picture.
  TQXBitmapHeader Info();
  // "Попытка установить недопустимый номер кадра" outside 0..frame count - 1.
  void SetFrame(int32_t frame);
  // The picture to draw: the source itself at its own size, or the frame resampled to the size entry.
  TQXBitmap* GetBitmap();
  TQXBitmap* SourceBitmap();

  TQXImage& Image;
  TImageSource Source;
  TSourceRec* SourceRec = nullptr;
  std::vector<TModifyRec*> Modified;  // one per frame, each locked
  int32_t Frame = 0;
  TImageRect Rect;
  TImageModifiers Modifiers;
  int32_t Direction = 1;
  int32_t Ticks = 0;

 private:
  void Reset();
};

class TQXImage : public TObject {
 public:
  TQXImage();
  ~TQXImage() override;
  static std::unique_ptr<TQXImage> CreateFromCell(const PCell cell);
  static std::unique_ptr<TQXImage> CreateFromAddress(const std::string& text, int32_t default_store);
  std::unique_ptr<TQXImage> Clone() const;

  void Assign(const TQXImage& source);
  bool IsEmpty() const { return parts_.empty(); }
  bool IsComposite() const { return parts_.size() > 1; }
  int32_t PartCount() const { return static_cast<int32_t>(parts_.size()); }
  TImagePart& Parts(int32_t index) { return *parts_.at(static_cast<size_t>(index)); }
  TImagePart& FirstPart();
  TImagePart& AddPart();
  TImagePart& InsertPart(int32_t index);
  void DeletePart(int32_t index);
  void SetPartCount(int32_t count);
  void BringPartToFront(TImagePart& part);
  // The image's size for a composite image; else the first part's picture's (0 x 0 without one).
  void GetSize(int32_t& width, int32_t& height);
  void SetModifier(int entry, int32_t a, int32_t b);

  // "Неверный префикс хранилища в имени \"%s\"" for a prefix no store has.
  void AddPartsFromAddress(const std::string& text, int32_t default_store);
  // "Ячейка не является ресурсом изображения" for a cell of another type.
  void LoadFromCell(const PCell cell);
  PCell SaveToCell();
  // Shows the image in the program the desktop associates with ".qxi" files: the composite cell goes
  // to "image.qxi" in a private folder of the temporary folder, the program is waited for, then the
  // file and its folder are removed. Every error is swallowed.
  void ShowExternally();

  void Draw(IImageTarget& target, int32_t x, int32_t y);
  void DrawInRect(IImageTarget& target, int32_t left, int32_t top, int32_t right, int32_t bottom);

  static constexpr int32_t kMaxAnimationRate = 1000;
  bool IsAnimated();
  // The ticks a second that step every animated picture: the least common multiple of their rates
  // (1..kMaxFPS; a picture with another rate stays on its frame), held at kMaxAnimationRate, the
  // timer's millisecond, where each picture then steps at its rate rounded down to whole ticks.
  int32_t GetAnimationRate();
  void Animate();

  int32_t Width = 64;
  int32_t Height = 64;
  TImageModifiers Modifiers;

 private:
  void BuildColourTable();
  void Compose(TWorkBitmap& work, TQXBitmap* picture, int32_t left, int32_t top);
  void DrawArea(IImageTarget& target, int32_t x, int32_t y, int32_t width, int32_t height, bool part_loop);

  std::vector<std::unique_ptr<TImagePart>> parts_;
  std::vector<uint8_t> colour_table_;
  bool colour_table_valid_ = false;
  int32_t animation_rate_ = 0;
  bool animation_rate_valid_ = false;
};

// A new image from the address with default store 2; nil for an empty text or when building fails.
std::unique_ptr<TQXImage> CreateImageOrNil(const std::string& text);
// Adds the address's parts with default store 2; errors are swallowed, an empty text does nothing.
void LoadImageAddressQuietly(TQXImage& image, const std::string& text);

}  // namespace qx
