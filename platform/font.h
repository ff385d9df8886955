// TFont as a data object: the class library's font description with its published properties, so
// that fonts can be stored and loaded as property bags. Drawing with it is the UI layer's business;
// nothing here knows a window system. Fonts are measured at 96 pixels per inch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/classes.h"

namespace qx {

// A colour: 0x00BBGGRR, or a system colour 0x80000000 | index.
using TColor = int32_t;
constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);

using TFontCharset = uint8_t;
constexpr TFontCharset DEFAULT_CHARSET = 1;

enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

class TFont : public TPersistent {
  QX_CLASS(TFont, TPersistent)

public:
  static constexpr int PixelsPerInch = 96;

  // "MS Sans Serif", 8 points (Height -11), DEFAULT_CHARSET, clWindowText, fpDefault, no style.
  TFont();

  // Called after every change of a property.
  std::function<void(TFont* sender)> OnChange;

  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset charset);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // In pixels; negative for the character height without internal leading.
  int32_t Height() const { return height_; }
  void SetHeight(int32_t height);
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch);
  // In points: -Height * 72 / 96, rounded; setting it sets Height.
  int32_t Size() const;
  void SetSize(int32_t size);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);

  // Another font's properties; anything else as TPersistent does.
  void Assign(const TPersistent* source) override;

  static void DeclareProperties(TPropertyDeclarer<TFont>& d);

protected:
  virtual void Changed();

private:
  TFontCharset charset_ = DEFAULT_CHARSET;
  TColor color_ = clWindowText;
  int32_t height_ = -11;
  std::string name_ = "MS Sans Serif";
  TFontPitch pitch_ = fpDefault;
  TFontStyles style_;
};

// a * b / c rounded half away from zero, as the system's MulDiv; c = 0 gives -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace qx
