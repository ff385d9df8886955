/*
 * Moves the look of a designed entity's visual into typed properties and back. The constructors
 * create the properties, and ReadProp and WriteProp are then handed one of them and find out which
 * by comparing pointers. Both methods look the visual up again from Component() at each call, so
 * no pointer to it is kept between calls. Reading sets the property from the visual, and writing
 * sends the property's Value to the visual. The helpers in the anonymous namespace hide the
 * difference between panels and report items where one set of values serves both.
 */
#include "formdesigner/properties/visual_props.h"

#include <algorithm>

#include "controls/core/image_panel.h"
#include "controls/core/panel.h"
#include "controls/core/text_container.h"
#include "platform/font.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_label.h"
#include "runtime/client/placed_entity.h"

namespace qx {

namespace {

// The class constructor's design kind.
constexpr int kClassConstructorKind = 1;
// The text style's alignment bits (0-5) and the shadow bit.
constexpr uint32_t kAlignBits = 63;
// 65472 is 0xFFC0, bits 6-15, which is the complement of kAlignBits within 16 bits. The two masks
// must not overlap, or an alignment write would mix old alignment bits into the new ones.
constexpr uint32_t kKeptStyleBits = 65472;

// The frame side of each side property, in caption order (left, right, top, bottom).
constexpr TSkinBoxSide kSideOfProp[4] = {fsLeft, fsRight, fsTop, fsBottom};

// A null visual gives null as well, because dynamic_cast of a null pointer is null. ReadProp and
// WriteProp rely on this and test just the container.
TQXTextContainer* TextContainerOf(TObject* visual) {
  if (auto* panel = dynamic_cast<TQXCustomImagePanel*>(visual)) return panel->Text();
  if (auto* label = dynamic_cast<TQXCustomReportLabel*>(visual)) return label->Text();
  return nullptr;
}

// The bits are or-ed in, so marks set earlier for other parts stay. The cast is needed because the
// or of two uint8_t values has type int.
void MarkModified(TQXTextContainer& text, uint8_t bits) {
  text.SetModifyFlags(static_cast<uint8_t>(text.ModifyFlags() | bits));
}

// A visual of neither family, or null, gives the empty set. The panel is tried first here and in
// SetSidesOf, so a read followed by a write reaches the same object in the same way.
TSkinBoxSides SidesOf(TObject* visual) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(visual)) return panel->Sides();
  if (auto* item = dynamic_cast<TQXReportItem*>(visual)) return item->FrameSides();
  return {};
}

void SetSidesOf(TObject* visual, TSkinBoxSides sides) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(visual))
    panel->SetSides(sides);
  else if (auto* item = dynamic_cast<TQXReportItem*>(visual))
    item->SetFrameSides(sides);
}

// The font style of a style property; -1 for another property.
int FontStyleOf(const TImageTextCtlVisualPropAdapter& adapter, const TComPropCustom* prop) {
  // The result is cast back to TFontStyle by the callers, which test for >= 0 first; -1 must
  // therefore never be a real style.
  if (prop == adapter.BoldProp()) return fsBold;
  if (prop == adapter.ItalicProp()) return fsItalic;
  if (prop == adapter.UnderlineProp()) return fsUnderline;
  return -1;
}

}  // namespace

// The null test stands before GetEntityDesignKind, so the kind is asked of a real entity only.
// Callers cast the result themselves and test the cast.
TObject* DesignedVisualOf(TObject* component) {
  auto* entity = dynamic_cast<TScenarioEntity*>(component);
  if (entity == nullptr || TCustomScenarioEntity::GetEntityDesignKind(entity) == kClassConstructorKind) return nullptr;
  return entity->GetVisual();
}

// --- TBaseCtlVisualPropAdapter ---

TBaseCtlVisualPropAdapter::TBaseCtlVisualPropAdapter() {
  // The first argument is the property's Id. Property templates store values under such Ids and
  // find them by exact match, so changing one cuts the link to values already saved.
  transparent_ = TComPropCustom::CreateNamed<TCPropBoolean>("CE2D29AF832442C384A9ACD7DA542A68", "Прозрачный фон",
                                                           "transparent", "Визуальные");
  color_ = TComPropCustom::CreateNamed<TCPropColor>("3718E3D2CC1D4FA5AD8E9068F0A681BB", "Цвет фона", "", "Визуальные");
  left_ = TComPropCustom::CreateNamed<TCPropInteger>("23066B53D88541A2A0B1B0A4BA9474A1", "%01 Слева", "prop_left",
                                                    "Визуальные\\Размер");
  top_ = TComPropCustom::CreateNamed<TCPropInteger>("3A2FBF118EC74FF695A676C01466C50C", "%02 Сверху", "prop_top",
                                                   "Визуальные\\Размер");
  width_ = TComPropCustom::CreateNamed<TCPropInteger>("13BAAA249B164C06A18DACB6D83133D2", "%03 Ширина", "prop_width",
                                                     "Визуальные\\Размер");
  height_ = TComPropCustom::CreateNamed<TCPropInteger>("468FE877B9BC42F0B735911492AA8118", "%04 Высота",
                                                      "prop_height", "Визуальные\\Размер");
  frame_color_ = TComPropCustom::CreateNamed<TCPropColor>("77CC581DA18C456D96BEBB05F3D80F28", "%01 Цвет рамки", "",
                                                         "Визуальные\\Рамка");
  frame_width_ = TComPropCustom::CreateNamed<TCPropInteger>("329160C009D849B28C29B03E45194C56", "%02 Ширина рамки",
                                                           "line_width", "Визуальные\\Рамка");
  // The array order is left, right, top, bottom and must match kSideOfProp entry by entry. It
  // differs from the bit order of the set: sides_[1] is the right side, whose bit is 2, while bit
  // 1 is the top.
  sides_[0] = TComPropCustom::CreateNamed<TCPropBoolean>("89981EE0E0534BCDBE754A2EEBDC4593", "%03 Левая граница",
                                                        "sides#0", "Визуальные\\Рамка");
  sides_[1] = TComPropCustom::CreateNamed<TCPropBoolean>("696CD7295A5E4B83B247B693368BC37B", "%04 Правая граница",
                                                        "sides#1", "Визуальные\\Рамка");
  sides_[2] = TComPropCustom::CreateNamed<TCPropBoolean>("26D9109D050744288B424B88BB71CE34", "%05 Верхняя граница",
                                                        "sides#2", "Визуальные\\Рамка");
  sides_[3] = TComPropCustom::CreateNamed<TCPropBoolean>("C435826A7CAF4B88B85B9083877A6D97", "%06 Нижняя граница",
                                                        "sides#3", "Визуальные\\Рамка");
  AddProps({transparent_, color_, left_, top_, width_, height_, frame_color_, frame_width_, sides_[0], sides_[1],
            sides_[2], sides_[3]});
}

// A null visual fails both casts, so an entity of the class constructor is refused here without a
// test of its own.
bool TBaseCtlVisualPropAdapter::Supports(TObject* component) {
  TObject* visual = DesignedVisualOf(component);
  return dynamic_cast<TQXCustomPanel*>(visual) != nullptr || dynamic_cast<TQXReportItem*>(visual) != nullptr;
}

void TBaseCtlVisualPropAdapter::ReadProp(TComPropCustom* prop) {
  TObject* visual = DesignedVisualOf(Component());
  // The sides come before the split into families because SidesOf serves both. Without a visual
  // the property keeps the value it had.
  for (int32_t i = 0; i < 4; ++i)
    if (prop == sides_[i]) {
      if (visual != nullptr) sides_[i]->SetValue(SidesOf(visual).Contains(kSideOfProp[i]));
      return;
    }
  // The tests are independent, but prop can equal one member at most, so one value is read per
  // call. A property of another adapter matches nothing and stays untouched.
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(visual)) {
    if (prop == transparent_) transparent_->SetValue(panel->Transparent());
    if (prop == color_) color_->SetValue(panel->Color());
    if (prop == left_) left_->SetValue(panel->Left());
    if (prop == top_) top_->SetValue(panel->Top());
    if (prop == width_) width_->SetValue(panel->Width());
    if (prop == height_) height_->SetValue(panel->Height());
    if (prop == frame_color_) frame_color_->SetValue(panel->FrameColor1());
    if (prop == frame_width_) frame_width_->SetValue(panel->FrameWidth());
  } else if (auto* item = dynamic_cast<TQXReportItem*>(visual)) {
    const TRect& bounds = item->BoundsRect();
    if (prop == transparent_) transparent_->SetValue(item->Transparent());
    if (prop == color_) color_->SetValue(item->Color());
    if (prop == left_) left_->SetValue(bounds.Left);
    if (prop == top_) top_->SetValue(bounds.Top);
    // The rectangle holds edges, not sizes: Left 10 and Right 110 read as 100, while Left 50 and
    // Right 40 give -10, which max turns into 0.
    if (prop == width_) width_->SetValue(std::max(0, bounds.Right - bounds.Left));
    if (prop == height_) height_->SetValue(std::max(0, bounds.Bottom - bounds.Top));
    if (prop == frame_color_) frame_color_->SetValue(item->FrameColor());
    if (prop == frame_width_) frame_width_->SetValue(item->FrameWidth());
  }
}

void TBaseCtlVisualPropAdapter::WriteProp(TComPropCustom* prop) {
  TObject* visual = DesignedVisualOf(Component());
  if (visual == nullptr) return;
  for (int32_t i = 0; i < 4; ++i)
    if (prop == sides_[i]) {
      // The set is taken from the visual, not from the other three side properties, whose values
      // may be out of date at this moment.
      TSkinBoxSides sides = SidesOf(visual);
      if (sides_[i]->Value)
        sides.Include(kSideOfProp[i]);
      else
        sides.Exclude(kSideOfProp[i]);
      SetSidesOf(visual, sides);
      return;
    }
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(visual)) {
    if (prop == transparent_) panel->SetTransparent(transparent_->Value);
    if (prop == color_) panel->SetColor(color_->Value);
    if (prop == left_) panel->SetLeft(left_->Value);
    if (prop == top_) panel->SetTop(top_->Value);
    if (prop == width_) panel->SetWidth(width_->Value);
    if (prop == height_) panel->SetHeight(height_->Value);
    if (prop == frame_color_) panel->SetFrameColor1(frame_color_->Value);
    if (prop == frame_width_) panel->SetFrameWidth(frame_width_->Value);
  } else if (auto* item = dynamic_cast<TQXReportItem*>(visual)) {
    // A copy, unlike the reference in ReadProp: its edges are changed here and the whole rectangle
    // is then handed back through SetBoundsRect.
    TRect bounds = item->BoundsRect();
    if (prop == transparent_) item->SetTransparent(transparent_->Value);
    if (prop == color_) item->SetColor(color_->Value);
    if (prop == frame_color_) item->SetFrameColor(frame_color_->Value);
    if (prop == frame_width_) item->SetFrameWidth(frame_width_->Value);
    if (prop == left_) {
      // Right must move before Left is overwritten, as the shift is the new left minus the old
      // one. With Left 10, Right 110 and a new left of 30, Right becomes 130 and the width stays
      // 100; in the other order the shift would be 0 and the width 80.
      bounds.Right += left_->Value - bounds.Left;
      bounds.Left = left_->Value;
      item->SetBoundsRect(bounds);
    } else if (prop == top_) {
      // The same order for the vertical edges: Top 20, Bottom 50 and a new top of 5 give a shift
      // of -15, so Bottom becomes 35 and the height stays 30.
      bounds.Bottom += top_->Value - bounds.Top;
      bounds.Top = top_->Value;
      item->SetBoundsRect(bounds);
    } else if (prop == width_) {
      // Left stays fixed: Left 10 with a width of 80 puts Right at 90. The value is not clamped
      // here, so a negative width places Right before Left.
      bounds.Right = bounds.Left + width_->Value;
      item->SetBoundsRect(bounds);
    } else if (prop == height_) {
      bounds.Bottom = bounds.Top + height_->Value;
      item->SetBoundsRect(bounds);
    }
  }
}

// --- TImageTextCtlVisualPropAdapter ---

TImageTextCtlVisualPropAdapter::TImageTextCtlVisualPropAdapter() {
  text_ = TComPropCustom::CreateNamed<TCPropString>("33E0A432470645899A715CE075C5FD5B", "Текст", "", "Визуальные");
  align_ = TComPropCustom::CreateNamed<TCPropTextAlign>("DEC0288679E84A0AAA27FB1B29593114", "Ориентация текста",
                                                       "format-up-left", "Визуальные");
  font_name_ = TComPropCustom::CreateNamed<TCPropTextFont>("F3F205C4EBC2481FA30DFF38064809D4", "Шрифт текста", "",
                                                          "Визуальные\\Шрифт");
  bold_ = TComPropCustom::CreateNamed<TCPropBoolean>("45B3760D744D4D7AACD0F5E2217C10CA", "Жирный", "format-text-bold",
                                                    "Визуальные\\Шрифт");
  italic_ = TComPropCustom::CreateNamed<TCPropBoolean>("20E5D2B5C9FF4330BBCE27D904287877", "Наклонный",
                                                      "format-text-italic", "Визуальные\\Шрифт");
  underline_ = TComPropCustom::CreateNamed<TCPropBoolean>("854F58F30D614E84A1F68DD01ADD7348", "Подчеркнутый",
                                                         "format-text-underline", "Визуальные\\Шрифт");
  font_size_ = TComPropCustom::CreateNamed<TCPropFontSize>("450B6C954349475BBD3230C54B7AAB7B", "Размер шрифта",
                                                          "prop_font_size", "Визуальные\\Шрифт");
  font_color_ =
      TComPropCustom::CreateNamed<TCPropColor>("BD426574583B4536B9CDD1EA837A51C9", "Цвет", "", "Визуальные\\Шрифт");
  shadow_ = TComPropCustom::CreateNamed<TCPropBoolean>("0638422B842E4DF48D54637B4E861EE5", "Тень", "shadow",
                                                      "Визуальные\\Шрифт");
  AddProps({text_, align_, font_name_, bold_, italic_, underline_, font_size_, font_color_, shadow_});
}

// These are the two classes TextContainerOf tries. Both places have to change together, or an
// accepted component would have no container and its properties would do nothing.
bool TImageTextCtlVisualPropAdapter::Supports(TObject* component) {
  TObject* visual = DesignedVisualOf(component);
  return dynamic_cast<TQXCustomImagePanel*>(visual) != nullptr ||
         dynamic_cast<TQXCustomReportLabel*>(visual) != nullptr;
}

void TImageTextCtlVisualPropAdapter::ReadProp(TComPropCustom* prop) {
  TQXTextContainer* text = TextContainerOf(DesignedVisualOf(Component()));
  if (text == nullptr) return;
  const uint32_t style = text->TextStyle().Bits();
  TFont* font = text->Font();
  if (prop == text_) text_->SetValue(text->Text());
  // The mask strips the other style bits: with the shadow bit (2048) set and alignment 5, the
  // style is 2053 and reads as 5.
  if (prop == align_) align_->SetValue(static_cast<uint16_t>(style & kAlignBits));
  if (prop == shadow_) shadow_->SetValue(text->TextStyle().Contains(tsShadow));
  // Text, alignment and shadow come from the container and are read above this test; without a
  // font, the font properties alone keep their former values.
  if (font == nullptr) return;
  if (prop == font_name_) font_name_->SetValue(font->Name());
  // The cast to TCPropBoolean holds because FontStyleOf gives a non-negative result just for the
  // bold, italic and underline members.
  if (const int style_bit = FontStyleOf(*this, prop); style_bit >= 0)
    static_cast<TCPropBoolean*>(prop)->SetValue(font->Style().Contains(static_cast<TFontStyle>(style_bit)));
  if (prop == font_size_) font_size_->SetValue(font->Size());
  if (prop == font_color_) font_color_->SetValue(font->Color());
}

void TImageTextCtlVisualPropAdapter::WriteProp(TComPropCustom* prop) {
  TQXTextContainer* text = TextContainerOf(DesignedVisualOf(Component()));
  if (text == nullptr) return;
  if (prop == text_) {
    // The text is set before the mark, so MarkModified adds its bit to the flags as they stand
    // after SetText.
    text->SetText(text_->Value);
    MarkModified(*text, kTextModifyText);
    return;
  }
  if (prop == align_ || prop == shadow_) {
    TTextStyle style = text->TextStyle();
    if (prop == align_) {
      // The new alignment replaces bits 0-5 and the rest is carried over: style 2053 (shadow plus
      // alignment 5) with a new alignment of 18 gives 18 | 2048 = 2066.
      style = TTextStyle::FromBits((align_->Value & kAlignBits) | (style.Bits() & kKeptStyleBits));
    } else if (shadow_->Value) {
      style.Include(tsShadow);
    } else {
      style.Exclude(tsShadow);
    }
    text->SetTextStyle(style);
    MarkModified(*text, kTextModifyStyle);
    return;
  }
  TFont* font = text->Font();
  // Leaving here also skips the mark at the end, so the font does not count as modified when
  // nothing could be written.
  if (font == nullptr) return;
  if (prop == font_name_) font->SetName(font_name_->Value);
  if (const int style_bit = FontStyleOf(*this, prop); style_bit >= 0) {
    // The set is read, changed by one style and written back whole, so switching bold on leaves an
    // italic font italic.
    TFontStyles styles = font->Style();
    if (static_cast<TCPropBoolean*>(prop)->Value)
      styles.Include(static_cast<TFontStyle>(style_bit));
    else
      styles.Exclude(static_cast<TFontStyle>(style_bit));
    font->SetStyle(styles);
  }
  if (prop == font_size_) font->SetSize(font_size_->Value);
  if (prop == font_color_) font->SetColor(font_color_->Value);
  // This is reached by whatever the branches above did not return for. A new property that is not
  // part of the font needs its own return before this point, or writing it would mark the font as
  // modified.
  MarkModified(*text, kTextModifyFont);
}

void VisualPropsInitialize() {
  // The call has to come once the property manager exists; an earlier one registers nothing and is
  // not repeated from here.
  if (PropMan() != nullptr) PropMan()->RegisterAdapters<TBaseCtlVisualPropAdapter, TImageTextCtlVisualPropAdapter>();
}

}  // namespace qx
