// The look of a placed entity's visual as typed properties (unit "VisualPropList"): position, size,
// colours, frame and transparency (TBaseCtlVisualPropAdapter), and text, alignment and font
// (TImageTextCtlVisualPropAdapter). Both work on the two families of visuals that forms and reports
// use: the own controls (a TQXCustomPanel; for the text, a TQXCustomImagePanel) and the items of
// report pages (a TQXReportItem; for the text, a TQXCustomReportLabel). An entity of the class
// constructor (design kind 1) gets neither.
//
// On a report item the position and size are those of its BoundsRect (page units): a new left or
// top moves the item keeping its size, a new width or height moves only the right or bottom edge,
// and an item whose right (bottom) edge lies before its left (top) one reads a size of 0.
//
// The sides are the bits of the frame-side set: left 0, top 1, right 2, bottom 3; writing one side
// reads the current set, changes that one bit and writes the whole set back.
//
// The text properties work on the visual's text container and mark what they set in its
// ModifyFlags (the text: kTextModifyText; alignment and shadow: kTextModifyStyle; the font's name,
// styles, size and colour: kTextModifyFont), so that the container stores these parts with the
// entity instead of following its defaults. The alignment writes only the style's bits 0-5 and the
// shadow only bit 11; bold, italic and underline each change only their own font style.
//
// Writing does nothing without a component or on a visual of neither family. Main thread only.
#pragma once

#include "forms/design/std_props.h"

namespace qx {

// The entity's visual when the component is a scenario entity outside the class constructor;
// nil otherwise.
TObject* DesignedVisualOf(TObject* component);

class TBaseCtlVisualPropAdapter : public TComPropAdapter {
  QX_CLASS(TBaseCtlVisualPropAdapter, TComPropAdapter)

public:
  TBaseCtlVisualPropAdapter();
  // A designed entity whose visual is a TQXCustomPanel or a TQXReportItem.
  static bool Supports(TObject* component);
  void ReadProp(TComPropCustom* prop) override;
  void WriteProp(TComPropCustom* prop) override;

  TCPropBoolean* TransparentProp() const { return transparent_; }
  TCPropColor* ColorProp() const { return color_; }
  TCPropInteger* LeftProp() const { return left_; }
  TCPropInteger* TopProp() const { return top_; }
  TCPropInteger* WidthProp() const { return width_; }
  TCPropInteger* HeightProp() const { return height_; }
  TCPropColor* FrameColorProp() const { return frame_color_; }
  TCPropInteger* FrameWidthProp() const { return frame_width_; }
  // 0 left, 1 right, 2 top, 3 bottom, as the captions count them.
  TCPropBoolean* SideProp(int32_t index) const { return sides_[index]; }

private:
  TCPropBoolean* transparent_;
  TCPropColor* color_;
  TCPropInteger* left_;
  TCPropInteger* top_;
  TCPropInteger* width_;
  TCPropInteger* height_;
  TCPropColor* frame_color_;
  TCPropInteger* frame_width_;
  TCPropBoolean* sides_[4];
};

class TImageTextCtlVisualPropAdapter : public TComPropAdapter {
  QX_CLASS(TImageTextCtlVisualPropAdapter, TComPropAdapter)

public:
  TImageTextCtlVisualPropAdapter();
  // A designed entity whose visual is a TQXCustomImagePanel or a TQXCustomReportLabel.
  static bool Supports(TObject* component);
  void ReadProp(TComPropCustom* prop) override;
  void WriteProp(TComPropCustom* prop) override;

  TCPropString* TextProp() const { return text_; }
  TCPropTextAlign* AlignProp() const { return align_; }
  TCPropTextFont* FontNameProp() const { return font_name_; }
  TCPropBoolean* BoldProp() const { return bold_; }
  TCPropBoolean* ItalicProp() const { return italic_; }
  TCPropBoolean* UnderlineProp() const { return underline_; }
  TCPropFontSize* FontSizeProp() const { return font_size_; }
  TCPropColor* FontColorProp() const { return font_color_; }
  TCPropBoolean* ShadowProp() const { return shadow_; }

private:
  TCPropString* text_;
  TCPropTextAlign* align_;
  TCPropTextFont* font_name_;
  TCPropBoolean* bold_;
  TCPropBoolean* italic_;
  TCPropBoolean* underline_;
  TCPropFontSize* font_size_;
  TCPropColor* font_color_;
  TCPropBoolean* shadow_;
};

// Registers both adapters in the property manager (nothing without one).
void VisualPropsInitialize();

}  // namespace qx
