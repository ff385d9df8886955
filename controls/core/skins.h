// Skins: the stateless painters that fill and frame every panel. One skin instance per skin kind
// (0-12) lives in the skin registry and is shared by every panel of that kind; a paint binds it to
// a canvas with BeginPaint, hands it the panel's colours, asks for the background, the frame or
// the inner rectangle, and releases it with EndPaint. One skin serves one paint at a time.
//
// Colours are 0x00BBGGRR values; system colours are resolved to RGB when they are handed in.
// The skin state is a byte: bit 0 selected (pressed), bit 1 focused, bit 2 hot, bit 3 disabled look.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/canvas.h"

namespace qx {

enum TFrameStyle : uint8_t { fsSolid, fsDot, fsDash, fsLongDash, fsDashDot, fsRaised, fsSunken };
enum TSkinBoxSide : uint8_t { fsLeft, fsTop, fsRight, fsBottom };
// Held in one byte: 1 left, 2 top, 4 right, 8 bottom.
using TSkinBoxSides = TSet<TSkinBoxSide>;
constexpr TSkinBoxSides kAllSides = TSkinBoxSides::FromBits(15);

constexpr uint8_t kSkinSelected = 1;
constexpr uint8_t kSkinFocused = 2;
constexpr uint8_t kSkinHot = 4;
constexpr uint8_t kSkinDisabled = 8;

// The colour as the skin state shows it: hot lightens by 20, focus blends towards the highlight by
// weight x 200 / 256, the disabled look blends 100/256 towards silver.
uint32_t StateColor(uint32_t colour, uint8_t state, double weight, uint32_t highlight = 0xE06828);
// Row y of h rows gets round(top + (bottom - top) / h * y) per byte.
void FillGradientColumn(uint32_t top, uint32_t bottom, TBitmap& bitmap);
// A vertical gradient painted directly in at most 256 solid bands.
void FillGradient(TCanvas& canvas, const TRect& rect, uint32_t top, uint32_t bottom);
// A 1 x 40 button gradient.
std::unique_ptr<TBitmap> MakeButtonGradient(uint32_t colour, bool pressed);

class TCustomSkin {
public:
  TCustomSkin() = default;
  virtual ~TCustomSkin();
  TCustomSkin(const TCustomSkin&) = delete;
  TCustomSkin& operator=(const TCustomSkin&) = delete;

  // Raises "Попытка выполнить двойной BeginPaint" while a canvas is bound.
  void BeginPaint(TCanvas* canvas);
  // Raises "Повторный вызов метода" when no canvas is bound.
  void EndPaint();
  TCanvas* Canvas() const { return canvas_; }

  virtual void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width);
  virtual TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width);
  virtual void FillBackground(const TRect& rect, uint8_t state);

  void SetFrameColor(uint32_t c);
  void SetColor(uint32_t c);
  void SetBackgroundColor(uint32_t c);
  void SetParentColor(uint32_t c);
  uint32_t FrameColor() const { return frame_colour_; }
  uint32_t BackgroundColor() const { return background_colour_; }
  uint32_t HighlightColor() const { return highlight_colour_; }

protected:
  uint32_t State(uint32_t colour, uint8_t state, double weight) const {
    return StateColor(colour, state, weight, highlight_colour_);
  }
  // Pen-drawn pieces in the class library's geometry (the last point left out).
  void Line(int x1, int y1, int x2, int y2, uint32_t colour);
  void Poly(const std::vector<TPoint>& points, uint32_t colour);
  void Fill(const TRect& r, uint32_t colour);
  // Lines of the styles 0-4 on the present sides.
  void DrawBaseFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width);
  static TRect BaseInnerRect(const TRect& rect, TSkinBoxSides sides, int32_t width);

  TCanvas* canvas_ = nullptr;
  uint32_t frame_colour_ = 0;
  uint32_t colour_ = 0xF0F0F0;
  uint32_t background_colour_ = 0xC0C0C0;
  uint32_t highlight_colour_ = 0xE06828;
  uint8_t state_ = 0;
  uint32_t parent_colour_ = 0;

private:
  void DashedLine(int x, int y, int length, int width, bool vertical, TFrameStyle style, uint8_t state);

  // The last dash pattern built, with what it was built for.
  std::unique_ptr<TBitmap> pattern_;
  std::unique_ptr<TBitmap> scaled_pattern_;
  TFrameStyle pattern_style_ = fsSolid;
  uint8_t pattern_orientation_ = 0;
  uint32_t pattern_on_ = 0, pattern_off_ = 0;
  int32_t pattern_width_ = 0;
};

class TPanelSkin : public TCustomSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
  TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width) override;
  void FillBackground(const TRect& rect, uint8_t state) override;
};

class TNewPanelSkin : public TCustomSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
  TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width) override;
};

class TEditSkin : public TCustomSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
  TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width) override;
  void FillBackground(const TRect& rect, uint8_t state) override;
};

class TRoundedEditSkin : public TEditSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
};

class TButtonSkin : public TNewPanelSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
  TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width) override;
  void FillBackground(const TRect& rect, uint8_t state) override;
  // How many times the four gradients were built (they are rebuilt only for a new colour).
  int32_t GradientBuilds() const { return gradient_builds_; }

private:
  std::unique_ptr<TBitmap> normal_, hot_, pressed_, pressed_hot_;
  uint32_t built_colour_ = 0xE0E0E0;
  int32_t gradient_builds_ = 0;
};

class TRoundedButtonSkin : public TButtonSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
};

class TGridHeaderSkin : public TButtonSkin {
public:
  TGridHeaderSkin() { background_colour_ = 0xE0E0E0; }
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
  TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width) override;
};

class TSpacerSkin : public TNewPanelSkin {
public:
  void FillBackground(const TRect& rect, uint8_t state) override;
};

class TFormCaptionSkin : public TCustomSkin {
public:
  void FillBackground(const TRect& rect, uint8_t state) override;

private:
  std::unique_ptr<TBitmap> gradient_;
  uint32_t built_colour_ = 0;
};

class TItemSkin : public TCustomSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
  TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width) override;
  void FillBackground(const TRect& rect, uint8_t state) override;

private:
  std::unique_ptr<TBitmap> focused_, selected_;
  uint32_t built_colour_ = 0xE06828;
};

class TScrollBarSkin : public TCustomSkin {};

class TCustomGroupBoxSkin : public TCustomSkin {
public:
  virtual TRect GetCaptionRect(const TRect& rect) const;
  int32_t CaptionWidth = 0;
  int32_t CaptionHeight = 0;
  uint8_t CaptionAlignment = 0;  // 0 left, 1 centre, 2 right
  int32_t CaptionIndent = 10;
};

class TGroupBoxSkin : public TCustomGroupBoxSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
  TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width) override;
};

class TLiteGroupBoxSkin : public TCustomGroupBoxSkin {
public:
  void DrawFrame(const TRect& rect, TFrameStyle style, uint8_t state, TSkinBoxSides sides, int32_t width) override;
  TRect GetInnerRect(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width) override;
};

struct TSkinDecl {
  std::string Name;
  int32_t Index = 0;
};

// Makes a skin of a class: the registry's virtual constructor.
using TSkinClass = std::unique_ptr<TCustomSkin> (*)();
template <class T>
std::unique_ptr<TCustomSkin> SkinClassOf() {
  return std::make_unique<T>();
}

class TSkins {
public:
  // The thirteen kinds 0-12.
  TSkins();
  // Raises "Запрошен не зарегистрированный тип скинов" for a kind without a skin.
  TCustomSkin* GetSkin(int32_t kind) const;
  // The declaration of kind 0-12, built once; raises "Неопределенный тип скина" otherwise.
  const TSkinDecl& GetSkinDecl(int32_t index);
  static int32_t GetMaxKind() { return 12; }
  void RegisterSkin(int32_t kind, TSkinClass skin_class);

private:
  std::vector<std::unique_ptr<TCustomSkin>> skins_;
  std::vector<std::unique_ptr<TSkinDecl>> decls_;
};

// The one skin registry.
TSkins& Skins();

}  // namespace qx
