/*
 * Holds a font's properties and reports changes through OnChange. Setters ignore a value equal to
 * the present one; others store it and call Changed. Size has no field of its own: it is computed
 * from Height by MulDiv, and setting it goes through SetHeight.
 */
#include "platform/font.h"

#include <limits>

namespace qx {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  // Two 32-bit factors always fit a 64-bit product, so only the quotient needs a range check.
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t magnitude = (product < 0 ? -product : product);
  const int64_t divisor = c < 0 ? -static_cast<int64_t>(c) : c;
  // Adding half the divisor rounds: 8 points give 768 / 72, (768 + 36) / 72 = 11, so Height is
  // -11. Back again, (792 + 48) / 96 = 8.
  int64_t q = (magnitude + divisor / 2) / divisor;
  if ((product < 0) != (c < 0)) q = -q;
  if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min()) return -1;
  return static_cast<int32_t>(q);
}

TFont::TFont() = default;

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetCharset(TFontCharset charset) {
  if (charset_ == charset) return;
  charset_ = charset;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TFont::SetHeight(int32_t height) {
  if (height_ == height) return;
  height_ = height;
  Changed();
}

void TFont::SetName(const std::string& name) {
  if (name.empty() || name_ == name) return;  // a font always has a family name
  name_ = name;
  Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
  if (pitch_ == pitch) return;
  pitch_ = pitch;
  Changed();
}

int32_t TFont::Size() const { return -MulDiv(height_, 72, PixelsPerInch); }

void TFont::SetSize(int32_t size) { SetHeight(-MulDiv(size, PixelsPerInch, 72)); }

void TFont::SetStyle(TFontStyles style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

void TFont::Assign(const TPersistent* source) {
  const TFont* font = dynamic_cast<const TFont*>(source);
  if (font == nullptr) {
    // Null and objects that are not fonts end up here.
    TPersistent::Assign(source);
    return;
  }
  if (font == this) return;
  charset_ = font->charset_;
  color_ = font->color_;
  height_ = font->height_;
  name_ = font->name_;
  pitch_ = font->pitch_;
  style_ = font->style_;
  // One notification covers all fields, even if none differed.
  Changed();
}

void TFont::DeclareProperties(TPropertyDeclarer<TFont>& d) {
  d.Integer("Charset", &TFont::Charset, &TFont::SetCharset);
  d.Integer("Color", &TFont::Color, &TFont::SetColor);
  d.Integer("Height", &TFont::Height, &TFont::SetHeight);
  d.String("Name", &TFont::Name, &TFont::SetName);
  d.Enumeration("Pitch", &TFont::Pitch, &TFont::SetPitch, {"fpDefault", "fpVariable", "fpFixed"}, fpDefault);
  d.Integer("Size", &TFont::Size, &TFont::SetSize);
  d.Set("Style", &TFont::Style, &TFont::SetStyle, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
}

}  // namespace qx
