// TQXImageContainer: the content container that holds one picture of the image manager for a panel,
// a button, a tree item or a cell. It keeps the picture's text address (with an optional "#frame"),
// a frame index, a margin, a placement style and a scale, answers the size its owner needs and
// draws the picture into a rectangle with the style's placement and state looks.
//
// Style bits: 0 fit to the inner rectangle, 1 shrink an axis larger than it, 2 hide when the result
// does not fit, 3 proportional (one scale for both axes), 4 top-left instead of centred, 5 hot
// (brightness), 6 pressed (one pixel right and down), 7 translucent, 8 selected (blend towards the
// highlight colour). Scale is in 96ths (96 = natural size) and applies when nothing fits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/core/text_container.h"
#include "controls/images/qx_image.h"
#include "foundation/containers/containers.h"

namespace qx {

// Pictures drawn onto a canvas: reads copy the canvas's pixels where it has them (a bitmap), writes
// are alpha-drawn so that transparent pixels leave the canvas alone.
class TCanvasImageTarget : public IImageTarget {
public:
  explicit TCanvasImageTarget(TCanvas& canvas) : canvas_(canvas) {}
  void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* buffer, int32_t stride) override;
  void WritePixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* buffer, int32_t stride) override;

private:
  TCanvas& canvas_;
};

enum TImageContainerStyleBit : uint8_t {
  icFit = 0, icShrink = 1, icHide = 2, icProportional = 3, icTopLeft = 4, icHot = 5, icPressed = 6,
  icTranslucent = 7, icSelected = 8
};

constexpr uint8_t kImageModifyImage = 1;
constexpr uint8_t kImageModifyStyle = 2;

class TQXImageContainer : public TQXCustomContainer {
  QX_CLASS(TQXImageContainer, TQXCustomContainer)

public:
  TQXImageContainer() = default;
  ~TQXImageContainer() override;
  static std::unique_ptr<TQXImageContainer> CreateWithAddress(const std::string& address, uint16_t style);

  const std::string& ImageName() const { return image_name_; }
  // "address#frame": the frame number is decimal; a malformed one raises and changes nothing.
  void SetImageName(const std::string& text);
  TQXImage* Image() const { return image_.get(); }
  // The container owns the image from now on.
  void SetImage(std::unique_ptr<TQXImage> image);
  void LoadImageFromCell(const PCell cell);
  // Raises "Передан nil" without a source.
  void AssignImage(const TQXImageContainer* source);
  int32_t FrameIndex() const { return frame_index_; }
  // Kept within the picture's frames, never below the first.
  void SetFrameIndex(int32_t index);
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t margin);
  uint16_t Style() const { return style_; }
  void SetStyle(uint16_t style);
  int32_t Scale() const { return scale_; }
  void SetScale(int32_t scale);
  uint8_t ModifyFlags() const { return modify_flags_; }
  void SetModifyFlags(uint8_t flags) { modify_flags_ = flags; }

  TQXBitmapHeader GetImageHeader() const;
  // Pass 0 for the axis to compute from the other.
  TSize GetPreferredSize(int32_t width, int32_t height) const;
  void Draw(TCanvas& canvas, const TRect& r) override;
  // Where Draw puts the picture, and how large; false when nothing would be drawn.
  bool GetDrawRect(const TRect& r, TRect& target, bool& scaled) const;

  void Clear() override;
  bool IsEmpty() const override { return image_ == nullptr; }
  void SaveProperties(TComponentSaver& saver) override;
  void LoadProperties(TComponentSaver& saver) override;

  TNotifyEvent OnImageChanged;

protected:
  virtual void ImageChanged();

private:
  bool Has(uint8_t bit) const { return (style_ >> bit) & 1u; }
  // The index of the picture's last frame; 0 without a picture.
  int32_t LastFrame() const;
  void ImageSize(int32_t& w, int32_t& h) const;

  uint16_t style_ = 0;
  int32_t margin_ = 0;
  int32_t frame_index_ = 0;
  int32_t scale_ = 96;
  uint8_t modify_flags_ = 0;
  std::string image_name_;
  std::unique_ptr<TQXImage> image_;
};

// The picture of a grid cell: margin 2, style 9 (proportional, shrunk to fit).
std::unique_ptr<TQXImageContainer> MakeGridImage();

// Pictures side by side in a header (the icons of grid columns): each container added gets style 9
// and tells OnChanged of its changes, as does every addition and removal.
class TQXIconList : public TObjList {
public:
  TQXIconList() : TObjList(okObject) {}
  // Quiet while it frees its containers.
  ~TQXIconList() override;
  // The container at index, made when the place is empty.
  TQXImageContainer* GetIcon(int32_t index);
  // The container at index, nil when there is none.
  TQXImageContainer* Icon(int32_t index) const;
  // Image style bit 6 (drawn one pixel right and down) on every container, or off again.
  void SetPressedLook(bool pressed);

  std::function<void()> OnChanged;

protected:
  void Notify(void* item, TListNotification action) override;
};

// Lays the left icons from the rectangle's left edge and the right ones from its right edge inwards
// (the last one outermost), each as wide as its picture at the rectangle's height and empty ones
// taking no room, draws those that meet the clip, and answers the room left between them.
TRect DrawSideIcons(TCanvas& canvas, const TRect& rect, const TQXIconList& left, const TQXIconList& right,
                    const TRect& clip);

// The text address that rebuilds a composite image of system-store pictures; raises "Все части
// изображения должны быть из системного хранилища" for a part of another store.
std::string CompositeImageAddress(TQXImage& image);

}  // namespace qx
