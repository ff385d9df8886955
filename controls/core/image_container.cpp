/*
 * Holds a picture together with its frame, margin, style and scale, and works out where and how
 * large it appears in a rectangle. Setters ignore an unchanged value and otherwise report through
 * Changed; replacing the picture also reports ImageChanged first. Draw takes its rectangle from
 * GetDrawRect, puts the style's effects on the picture and paints through a canvas target that
 * exchanges 32-bit pixels with the canvas. Icon lists pass the changes of their containers on to
 * one handler, and DrawSideIcons lays two such lists along the edges of a rectangle.
 */
#include "controls/core/image_container.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "platform/sysutils.h"

namespace qx {

// --- TCanvasImageTarget ---

void TCanvasImageTarget::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* buffer,
                                    int32_t stride) {
  // Cleared up front so that a failed BitBlt leaves defined, fully transparent pixels. A pixel
  // takes 4 bytes and rows lie stride bytes apart.
  for (int32_t row = 0; row < height; ++row) std::memset(buffer + static_cast<size_t>(row) * stride, 0, static_cast<size_t>(width) * 4);
  if (width <= 0 || height <= 0) return;
  TBitmap copy(width, height);
  // A window canvas has no pixels to give: the picture is then composed over transparency.
  if (!BitBlt(copy.Canvas(), 0, 0, width, height, &canvas_, x, y, SRCCOPY)) return;
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(buffer + static_cast<size_t>(row) * stride, copy.ScanLine(row), static_cast<size_t>(width) * 4);
}

void TCanvasImageTarget::WritePixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* buffer,
                                     int32_t stride) {
  if (width <= 0 || height <= 0) return;
  TBitmap picture(width, height);
  // Copied row by row because the buffer's stride may be larger than width * 4.
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(picture.ScanLine(row), buffer + static_cast<size_t>(row) * stride, static_cast<size_t>(width) * 4);
  AlphaDraw(canvas_, {x, y, x + width, y + height}, picture, {0, 0, width, height}, 255, true);
}

// --- TQXImageContainer ---

namespace {

const TQXBitmapHeader& EmptyHeader() {
  static const TQXBitmapHeader header = [] {
    TQXBitmapHeader h;
    h.FrameCount = 0;
    return h;
  }();
  return header;
}

// Relies on the default rounding mode, in which 2.5 becomes 2 and 3.5 becomes 4.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// The handlers go first, so nothing that runs later in the destruction can call back into the
// owner.
TQXImageContainer::~TQXImageContainer() {
  OnImageChanged = nullptr;
  OnChange = nullptr;
}

// Sets the fields directly, so no handler runs. The image name stays empty, and a later
// SetImageName with the same non-empty address loads the picture again.
std::unique_ptr<TQXImageContainer> TQXImageContainer::CreateWithAddress(const std::string& address, uint16_t style) {
  auto container = std::make_unique<TQXImageContainer>();
  container->image_ = CreateImageOrNil(address);
  container->style_ = style;
  return container;
}

void TQXImageContainer::ImageChanged() {
  if (OnImageChanged) OnImageChanged(this);
}

void TQXImageContainer::SetImageName(const std::string& text) {
  if (text == image_name_) return;
  // "a#2" gives address "a" and frame 2. Without '#' the whole text is the address and the present
  // frame is kept if the new picture has it.
  const size_t hash = text.find('#');
  const std::string address = text.substr(0, hash);
  int32_t frame = frame_index_;
  if (hash != std::string::npos) frame = StrToInt(text.substr(hash + 1));  // raises before anything changes
  SetImage(CreateImageOrNil(address));
  image_name_ = text;
  // The kept index is lowered to the new picture too: an index beyond its frames would draw nothing.
  // It never goes below the first frame: an empty name in between must not leave the index at -1
  // for the next picture.
  if (hash == std::string::npos && frame_index_ > LastFrame()) {
    frame_index_ = LastFrame();
    Changed();
  }
  // With index 5 kept and a new picture of 3 frames, the index is 2 by now; this call clamps 5 to
  // 2 again and returns without a second change.
  SetFrameIndex(frame);
}

void TQXImageContainer::SetImage(std::unique_ptr<TQXImage> image) {
  // The argument and the container would both own the same object; releasing the argument keeps
  // its destructor from freeing the picture still in use.
  if (image != nullptr && image.get() == image_.get()) {
    (void)image.release();
    return;
  }
  if (image == nullptr && image_ == nullptr) return;
  image_ = std::move(image);
  ImageChanged();
  Changed();
}

// Loads into the picture object already held, if there is one, so pointers to it stay valid. The
// name and the frame index are not touched.
void TQXImageContainer::LoadImageFromCell(const PCell cell) {
  if (image_ == nullptr) image_ = std::make_unique<TQXImage>();
  image_->LoadFromCell(cell);
  ImageChanged();
  Changed();
}

void TQXImageContainer::AssignImage(const TQXImageContainer* source) {
  if (source == nullptr) RaiseError("Передан nil");
  SetImage(source->image_ != nullptr ? source->image_->Clone() : nullptr);
  // Must follow SetImage, because the index is clamped to the frames of the picture held at that
  // moment. Margin, style, scale and name are not copied.
  SetFrameIndex(source->frame_index_);
}

TQXBitmapHeader TQXImageContainer::GetImageHeader() const {
  if (image_ == nullptr || image_->IsEmpty()) return EmptyHeader();
  return image_->FirstPart().Info();
}

// Only the first part's frames count. Without a picture the header says 0 frames, and the result
// is 0, not -1.
int32_t TQXImageContainer::LastFrame() const { return std::max(GetImageHeader().FrameCount - 1, 0); }

void TQXImageContainer::SetFrameIndex(int32_t index) {
  if (index == frame_index_) return;
  // A request beyond the picture ends at its nearest frame: with 4 frames, 9 becomes 3 and -1
  // becomes 0. If that is the frame already shown, nobody is told.
  const int32_t limited = std::clamp(index, 0, LastFrame());
  if (limited == frame_index_) return;
  frame_index_ = limited;
  Changed();
}

void TQXImageContainer::SetMargin(int32_t margin) {
  if (margin == margin_) return;
  margin_ = margin;
  Changed();
}

void TQXImageContainer::SetStyle(uint16_t style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TQXImageContainer::SetScale(int32_t scale) {
  if (scale == scale_) return;
  scale_ = scale;
  Changed();
}

void TQXImageContainer::Clear() {
  SetImage(nullptr);
  // Cleared as well, since SetImageName returns early on an equal name and could not load the same
  // picture again.
  image_name_.clear();
}

void TQXImageContainer::ImageSize(int32_t& w, int32_t& h) const {
  w = h = 0;
  if (image_ != nullptr && !image_->IsEmpty()) image_->GetSize(w, h);
}

// A width or height of 0 means that side is free. Without icFit and icShrink the arguments do not
// matter: a 16 x 16 picture with margin 2 wants 20 x 20.
TSize TQXImageContainer::GetPreferredSize(int32_t width, int32_t height) const {
  int32_t w = 0, h = 0;
  ImageSize(w, h);
  const int32_t m = margin_;
  if (!Has(icFit) && !Has(icShrink)) return {w + 2 * m, h + 2 * m};
  if (!Has(icProportional)) return {std::max(width, 2 * m), std::max(height, 2 * m)};
  // The scale that fits the picture between the margins on this side; 0 for a picture without
  // width, and never negative when the margins exceed the space.
  const double sx = w == 0 ? 0.0 : std::max(width - 2 * m, 0) / static_cast<double>(w);
  const double sy = h == 0 ? 0.0 : std::max(height - 2 * m, 0) / static_cast<double>(h);
  double s = 0;
  if (width > 0 && height > 0) s = std::min(sx, sy);
  else if (width > 0) s = sx;
  else if (height > 0) s = sy;
  // Only a free side gets a real answer; a given side comes back as the two margins alone. A 32 x
  // 16 picture with margin 2, asked with (0, 28), has 24 left for its height, so the scale is 1.5
  // and the width 4 + 48 = 52.
  return {width == 0 ? 2 * m + RoundHalfEven(w * s) : 2 * m, height == 0 ? 2 * m + RoundHalfEven(h * s) : 2 * m};
}

// False means there is nothing to draw, and then target and scaled are left unset.
bool TQXImageContainer::GetDrawRect(const TRect& r, TRect& target, bool& scaled) const {
  if (image_ == nullptr || image_->IsEmpty()) return false;
  const TRect inner{r.Left + margin_, r.Top + margin_, r.Right - margin_, r.Bottom - margin_};
  const int32_t iw = inner.Right - inner.Left;
  const int32_t ih = inner.Bottom - inner.Top;
  int32_t w = 0, h = 0;
  ImageSize(w, h);
  const bool shrink_x = Has(icShrink) && iw < w;
  const bool shrink_y = Has(icShrink) && ih < h;
  int32_t tw = 0, th = 0;
  // A 100 x 20 picture in an inner space of 60 x 40 becomes 60 x 40 with icFit, 60 x 12 once
  // icProportional is added, and 60 x 20 with icShrink alone, which cuts only the side that is too
  // long.
  if (Has(icFit) || shrink_x || shrink_y) {
    tw = iw;
    th = ih;
    if (Has(icProportional)) {
      const double rx = w == 0 ? 0.0 : iw / static_cast<double>(w);
      const double ry = h == 0 ? 0.0 : ih / static_cast<double>(h);
      const double s = std::min(rx, ry);
      tw = RoundHalfEven(w * s);
      th = RoundHalfEven(h * s);
    } else if (!Has(icFit)) {
      if (!shrink_x) tw = w;
      if (!shrink_y) th = h;
    }
  } else if (Has(icTopLeft)) {
    // Taking the whole inner size makes the centring below land on the inner top-left corner; at
    // scale 96 Draw then paints the picture from there in its own size.
    tw = iw;
    th = ih;
  } else {
    // 96 is full size: at 144, 16 pixels become 24.
    tw = RoundHalfEven(w * scale_ / 96.0);
    th = RoundHalfEven(h * scale_ / 96.0);
  }
  // Concerns pictures in their own or scaled size; the fitted and shrunk ones above already stay
  // within the inner space.
  if (Has(icHide) && (tw > iw || th > ih)) return false;
  // Centred in r, which has the same centre as the inner rectangle. A picture wider than r gets a
  // negative offset and hangs over on both sides: 16 in 10 starts at -3.
  int32_t x = r.Left + (r.Right - r.Left - tw) / 2;
  int32_t y = r.Top + (r.Bottom - r.Top - th) / 2;
  // Shifted after the icHide test, so pressing never makes a picture vanish.
  if (Has(icPressed)) {
    ++x;
    ++y;
  }
  target = {x, y, x + tw, y + th};
  scaled = Has(icFit) || shrink_x || shrink_y || scale_ != 96;
  return true;
}

void TQXImageContainer::Draw(TCanvas& canvas, const TRect& r) {
  try {
    TRect target;
    bool scaled = false;
    if (!GetDrawRect(r, target, scaled)) return;
    // The modifiers stay on the picture between calls, so each one is written every time, with 0
    // to take off the effect of an earlier style.
    image_->SetModifier(kModBrightness, Has(icHot) ? 50 : 0, 0);
    if (Has(icSelected)) image_->SetModifier(kModBlend, 150, 0xE06828);
    else image_->SetModifier(kModBlend, 0, 0);
    image_->SetModifier(kModTranslucency, Has(icTranslucent) ? 150 : 0, 0);
    // The frame index applies only to a still picture; an animated one is not given a frame here.
    if (!image_->IsAnimated()) image_->FirstPart().SetFrame(frame_index_);
    TCanvasImageTarget out(canvas);
    if (scaled) image_->DrawInRect(out, target.Left, target.Top, target.Right, target.Bottom);
    else image_->Draw(out, target.Left, target.Top);
  } catch (const std::exception&) {
    // A bad frame or a missing picture draws nothing; the container stays as it was.
  }
}

// Writes only what is flagged as modified. ModifyFlags tells LoadProperties what to look for;
// without it, loading changes nothing.
void TQXImageContainer::SaveProperties(TComponentSaver& saver) {
  if (modify_flags_ != 0) saver.WriteValue("ModifyFlags", FlagsCell(&modify_flags_, 1));
  if ((modify_flags_ & kImageModifyImage) && image_ != nullptr) saver.WriteValue("ImageAddr", image_->SaveToCell());
  if ((modify_flags_ & kImageModifyStyle) && style_ != 0) {
    // Low byte first, as LoadProperties puts it together: 0x0109 is stored as 09 01.
    const uint8_t bytes[2] = {static_cast<uint8_t>(style_ & 0xFF), static_cast<uint8_t>(style_ >> 8)};
    saver.WriteValue("Style", FlagsCell(bytes, 2));
  }
}

void TQXImageContainer::LoadProperties(TComponentSaver& saver) {
  PCell flags = saver.ReadValue("ModifyFlags");
  if (flags == nullptr) return;
  if (CellDataSize(flags) >= 1) modify_flags_ = CellData(flags)[0];
  if (modify_flags_ & kImageModifyImage) {
    PCell cell = saver.ReadValue("ImageAddr");
    // A flagged picture without an address cell leaves the present one in place.
    if (cell != nullptr) {
      if (image_ == nullptr) image_ = std::make_unique<TQXImage>();
      image_->LoadFromCell(cell);
    }
  }
  if (modify_flags_ & kImageModifyStyle) {
    PCell cell = saver.ReadValue("Style");
    if (CellDataSize(cell) >= 2) SetStyle(static_cast<uint16_t>(CellData(cell)[0] | (CellData(cell)[1] << 8)));
  }
}

// Builds one text from a picture of several parts: up to six "prefix>name" entries joined by ':',
// where the place in the text stands for the place in the picture. A part from another store
// raises before anything is built.
std::string CompositeImageAddress(TQXImage& image) {
  constexpr int32_t kSystemStore = 2;
  for (int32_t i = 0; i < image.PartCount(); ++i) {
    if (image.Parts(i).Source.Source.Address.Store != kSystemStore)
      RaiseError("Все части изображения должны быть из системного хранилища");
  }
  // Part rectangles are in thousandths of the picture. The positions are 0 whole, 1 inset on all
  // sides, 2 top left, 3 top right, 4 bottom right, 5 bottom left.
  auto matches = [](const TImageRect& r, int position) {
    switch (position) {
      case 0: return r.Left == 0 && r.Top == 0 && r.Right == 1000 && r.Bottom == 1000;
      case 1: return r.Left > 0 && r.Top > 0 && r.Right < 1000 && r.Bottom < 1000;
      case 2: return r.Left == 0 && r.Top == 0 && r.Right < 1000 && r.Bottom < 1000;
      case 3: return r.Left > 0 && r.Top == 0 && r.Right == 1000 && r.Bottom < 1000;
      case 4: return r.Left > 0 && r.Top > 0 && r.Right == 1000 && r.Bottom == 1000;
      default: return r.Left == 0 && r.Top > 0 && r.Right < 1000 && r.Bottom == 1000;
    }
  };
  std::string prefix = "sys";
  if (ImageMan() != nullptr && ImageMan()->StoreCount() >= kSystemStore && ImageMan()->GetStore(kSystemStore) != nullptr)
    prefix = ImageMan()->GetStore(kSystemStore)->Prefix;
  std::string texts[6];
  int last = -1;
  for (int position = 0; position < 6; ++position) {
    for (int32_t i = 0; i < image.PartCount(); ++i) {
      if (matches(image.Parts(i).Rect, position)) {
        texts[position] = prefix + ">" + image.Parts(i).Source.Source.Address.Name;
        last = position;
        // The first part that matches a position takes it.
        break;
      }
    }
  }
  std::string out;
  // Empty positions before the last used one keep their colon, or later entries would move to
  // another place: a whole picture "a" with "b" at top right gives "sys>a:::sys>b" under the
  // prefix "sys". No match gives an empty text.
  for (int position = 0; position <= last; ++position) {
    if (position > 0) out += ":";
    out += texts[position];
  }
  return out;
}

std::unique_ptr<TQXImageContainer> MakeGridImage() {
  auto image = std::make_unique<TQXImageContainer>();
  image->SetMargin(2);
  image->SetStyle(9);
  return image;
}

// --- TQXIconList ---

TQXIconList::~TQXIconList() {
  // The owner must not hear of the removals while it is being torn down. Clear has to run here,
  // because in the base destructor Notify would no longer reach this class.
  OnChanged = nullptr;
  Clear();
}

// Makes the icon when the slot has none. Loops over the list use Icon instead, which answers nil
// and leaves the gap.
TQXImageContainer* TQXIconList::GetIcon(int32_t index) {
  if (TQXImageContainer* icon = Icon(index)) return icon;
  PutAt(index, new TQXImageContainer());
  return Icon(index);
}

TQXImageContainer* TQXIconList::Icon(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return static_cast<TQXImageContainer*>(ItemAs<TObject>(Get(index)));
}

void TQXIconList::SetPressedLook(bool pressed) {
  // icPressed is a bit number while the style is a mask, hence the shift. Icons whose bit already
  // matches report no change.
  constexpr uint16_t kPressed = 1u << icPressed;
  for (int32_t i = 0; i < Count(); ++i)
    if (TQXImageContainer* icon = Icon(i)) icon->SetStyle(pressed ? icon->Style() | kPressed : icon->Style() & ~kPressed);
}

void TQXIconList::Notify(void* item, TListNotification action) {
  if (action == lnAdded) {
    auto* icon = static_cast<TQXImageContainer*>(ItemAs<TObject>(item));
    // Replaces whatever style the icon came with. It is set before the handler below is attached,
    // so an addition reaches OnChanged once, from the end of this method.
    icon->SetStyle(9);
    icon->OnChange = [this](TObject*) {
      if (OnChanged) OnChanged();
    };
  }
  TObjList::Notify(item, action);
  if (OnChanged) OnChanged();
}

// Returns the room left between the icons. It is not clamped: icons wider than the rectangle can
// leave Left beyond Right.
TRect DrawSideIcons(TCanvas& canvas, const TRect& rect, const TQXIconList& left, const TQXIconList& right,
                    const TRect& clip) {
  const int32_t height = std::max(rect.Bottom - rect.Top, 0);
  auto draw = [&](TQXImageContainer* icon, const TRect& r) {
    // Clipping skips only the drawing; the icon still takes its width, so the layout and the
    // returned room do not depend on clip.
    if (RectsIntersect(r, clip)) icon->Draw(canvas, r);
  };
  TRect room = rect;
  for (int32_t i = 0; i < left.Count(); ++i) {
    TQXImageContainer* icon = left.Icon(i);
    if (icon == nullptr || icon->IsEmpty()) continue;
    const int32_t width = icon->GetPreferredSize(0, height).cx;
    draw(icon, {room.Left, rect.Top, room.Left + width, rect.Bottom});
    room.Left += width;
  }
  // Runs backwards from the right edge so that the icons read left to right in list order. In 0 ..
  // 100 with a left icon 20 wide and right icons 16 and 20 wide, the right ones take 64 .. 80 and
  // 80 .. 100, and 20 .. 64 remains.
  for (int32_t i = right.Count() - 1; i >= 0; --i) {
    TQXImageContainer* icon = right.Icon(i);
    if (icon == nullptr || icon->IsEmpty()) continue;
    const int32_t width = icon->GetPreferredSize(0, height).cx;
    draw(icon, {room.Right - width, rect.Top, room.Right, rect.Bottom});
    room.Right -= width;
  }
  return room;
}

}  // namespace qx
