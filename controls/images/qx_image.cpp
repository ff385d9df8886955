/*
 * Builds, saves and draws pictures made of one or more layered parts. Addresses and cells become
 * parts, and a part takes its decoded picture from the image manager's source cache, at the latest
 * when SourceBitmap first needs it. Drawing goes through DrawArea, which puts the wanted size into
 * a part's modifiers, gets the source or a scaled frame from GetBitmap, and lets Compose mix it
 * into the manager's work bitmap before one write to the target. Parts hold records of the
 * manager's caches and give them back in Reset. Animate only moves frame numbers, so the image
 * must be drawn again to show the step.
 */
#include "controls/images/qx_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "foundation/cells/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/format.h"

namespace qx {

namespace {

// An animated picture with a rate the animation can step.
bool SteppedPicture(const TQXBitmap* bitmap) {
  // The lower bound keeps Animate from dividing by a zero rate. The upper bound is below
  // kMaxAnimationRate, so a picture's share of the tick rate is at least one whole tick.
  return bitmap != nullptr && bitmap->Header.Animation != kAnimationNone && bitmap->Header.FPS >= 1 &&
         bitmap->Header.FPS <= kMaxFPS;
}

}  // namespace

// --- TPixelTarget ---

void TPixelTarget::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* buffer, int32_t stride) {
  // Clipping skips pixels but does not shift the rest: with x = -2, target column 0 lands in
  // buffer column 2. Buffer bytes for places outside the target keep their old values. The stride
  // is in bytes.
  for (int32_t row = 0; row < height; ++row) {
    const int32_t ty = y + row;
    if (ty < 0 || ty >= Height) continue;
    for (int32_t col = 0; col < width; ++col) {
      const int32_t tx = x + col;
      if (tx < 0 || tx >= Width) continue;
      std::memcpy(buffer + static_cast<size_t>(row) * stride + col * 4, Pixel(tx, ty), 4);
    }
  }
}

// Clips exactly as ReadPixels does, so the places that were not read into the buffer are not
// written back either.
void TPixelTarget::WritePixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* buffer, int32_t stride) {
  for (int32_t row = 0; row < height; ++row) {
    const int32_t ty = y + row;
    if (ty < 0 || ty >= Height) continue;
    for (int32_t col = 0; col < width; ++col) {
      const int32_t tx = x + col;
      if (tx < 0 || tx >= Width) continue;
      std::memcpy(Pixel(tx, ty), buffer + static_cast<size_t>(row) * stride + col * 4, 4);
    }
  }
}

// --- TImagePart ---

TImagePart::~TImagePart() { Reset(); }

// Gives back the scaled frames first, then the source they are computed from. When there is no
// image manager the pointers are dropped without a release. SetSource and Assign call this before
// taking new records, and the destructor calls it last.
void TImagePart::Reset() {
  TQXImageMan* man = ImageMan();
  // Entries are null for frames that have not been drawn scaled, because GetBitmap grows the list
  // up to the frame it needs.
  for (TModifyRec* record : Modified) {
    if (record != nullptr && man != nullptr) man->ModifyMan().Release(record);
  }
  Modified.clear();
  if (SourceRec != nullptr && man != nullptr) man->SourceMan().ReleaseAndNil(SourceRec);
  SourceRec = nullptr;
}

void TImagePart::SetAddress(const TQXImageAddress& address) { SetSource(ImageSourceOfAddress(address)); }

void TImagePart::SetSourceCell(const PCell cell) { SetSource(ImageSourceOfCell(cell)); }

void TImagePart::SetSource(const TImageSource& given) {
  TImageSource source = given;
  // When the caller gives no digest, the body's MD5 is copied out of the bitmap cell, so that the
  // comparison below and Acquire both see it. It occupies bytes 34 to 49, hence the minimum of 50
  // bytes.
  if (source.Source.Cell != nullptr && MD5IsEmpty(source.Digest) && CellType(source.Source.Cell) == kBitmapCellType &&
      CellDataSize(source.Source.Cell) >= 50) {
    std::memcpy(source.Digest.data(), CellData(source.Source.Cell) + 34, 16);
  }
  // Setting the same source again keeps the frame and the records already held. A cell with no
  // record yet still goes on, since it has to be decoded now. An address needs no record here,
  // because SourceBitmap loads it on first use.
  if (!ImageSourceDiffers(source, Source) && (SourceRec != nullptr || source.Source.Cell == nullptr)) return;
  Reset();
  Source = source;
  Frame = 0;
  if (source.Source.Cell != nullptr) {
    // Decoded at once: from here on the part names its picture by the digest alone.
    SourceRec = ImageMan()->SourceMan().Acquire(source);
    Source = SourceRec->Source;
  }
}

// Copies the source, rectangle and frame. Modifiers, Direction and Ticks stay as they are in this
// part, and scaled frames are made anew when it is drawn.
void TImagePart::Assign(const TImagePart& part) {
  Reset();
  Source = part.Source;
  if (part.SourceRec != nullptr) {
    // The record is fetched from the cache by its ID instead of copying the pointer: each part
    // releases its own SourceRec in Reset, so a plain copy would be released twice.
    int32_t id = part.SourceRec->CacheID;
    SourceRec = static_cast<TSourceRec*>(ImageMan()->GetSourceCache().GetItem(id, true));
  }
  Rect = part.Rect;
  Frame = part.Frame;
}

// Looks only at what the source names and loads nothing, so a part with an address counts as
// filled before its picture has been read.
bool TImagePart::IsEmpty() const {
  return Source.Source.Cell == nullptr && (Source.Source.Address.Store == 0 || Source.Source.Address.Name.empty());
}

// Loads on first use and keeps the record in SourceRec until Reset. The returned bitmap belongs to
// that record, so callers must not delete it or keep it past a change of source. Errors from
// Acquire reach the caller.
TQXBitmap* TImagePart::SourceBitmap() {
  if (IsEmpty()) return nullptr;
  if (SourceRec == nullptr) SourceRec = ImageMan()->SourceMan().Acquire(Source);
  return SourceRec->Bitmap.get();
}

TQXBitmapHeader TImagePart::Info() {
  TQXBitmap* bitmap = SourceBitmap();
  // The zeros are spelled out because a default header has a frame count of 1.
  return bitmap != nullptr ? bitmap->Header : TQXBitmapHeader{0, 0, 0, {}, 0, 0, 0};
}

void TImagePart::SetFrame(int32_t frame) {
  // The current frame is accepted without loading the picture, so setting frame 0 on an untouched
  // part does nothing, even if the part is empty.
  if (frame == Frame) return;
  TQXBitmap* bitmap = SourceBitmap();
  if (bitmap == nullptr || frame < 0 || frame >= bitmap->Header.FrameCount) {
    throw EQXImage("Попытка установить недопустимый номер кадра");
  }
  Frame = frame;
}

TQXBitmap* TImagePart::GetBitmap() {
  // A zero width entry means the picture's own size. Scaled frames are of no use then and are
  // released.
  if (Modifiers.A[kModSize] == 0) {
    TQXImageMan* man = ImageMan();
    for (TModifyRec* record : Modified) {
      if (record != nullptr) man->ModifyMan().Release(record);
    }
    Modified.clear();
    TQXBitmap* bitmap = SourceBitmap();
    // The source bitmap can be shared by several parts, for example after Assign, so its current
    // frame is set on each call and the result must be drawn before another part asks for it. The
    // frame is held in range: frame 5 of a 3-frame picture becomes 2, and a picture without frames
    // gives 0.
    if (bitmap != nullptr) bitmap->CurrentFrame = std::min(Frame, std::max(0, bitmap->Header.FrameCount - 1));
    return bitmap;
  }
  if (IsEmpty()) return nullptr;
  SourceBitmap();  // keeps the source locked, so its scaled frames can always be computed
  if (Modified.size() <= static_cast<size_t>(Frame)) Modified.resize(static_cast<size_t>(Frame) + 1, nullptr);
  // A reference into the list, so the record assigned below is stored for this frame and found by
  // the next draw and by Reset.
  TModifyRec*& record = Modified[static_cast<size_t>(Frame)];
  TImageModifyMan& modify = ImageMan()->ModifyMan();
  if (record == nullptr) {
    // Each frame is scaled when it is first drawn. Later a change of width or height goes through
    // Update, while an unchanged size reuses the record as it is.
    record = modify.Acquire(Source, Modifiers, Frame);
  } else if (record->Modifiers.A[kModSize] != Modifiers.A[kModSize] || record->Modifiers.B[kModSize] != Modifiers.B[kModSize]) {
    record = modify.Update(record, Modifiers);
  }
  // A scaled bitmap holds just the one frame, so its index is 0 whatever the part's Frame is.
  if (record->Bitmap) record->Bitmap->CurrentFrame = 0;
  return record->Bitmap.get();
}

// --- TQXImage ---

TQXImage::TQXImage() {
  if (TQXImageMan* man = ImageMan()) ++man->LiveImages;
}

TQXImage::~TQXImage() {
  // Parts are destroyed here and not with the other members, so that they have released their
  // records through the manager before this image stops counting as live.
  parts_.clear();
  if (TQXImageMan* man = ImageMan()) --man->LiveImages;
}

std::unique_ptr<TQXImage> TQXImage::CreateFromCell(const PCell cell) {
  auto image = std::make_unique<TQXImage>();
  image->LoadFromCell(cell);
  return image;
}

std::unique_ptr<TQXImage> TQXImage::CreateFromAddress(const std::string& text, int32_t default_store) {
  auto image = std::make_unique<TQXImage>();
  image->AddPartsFromAddress(text, default_store);
  return image;
}

std::unique_ptr<TQXImage> TQXImage::Clone() const {
  auto image = std::make_unique<TQXImage>();
  image->Assign(*this);
  return image;
}

void TQXImage::Assign(const TQXImage& source) {
  Width = source.Width;
  Height = source.Height;
  Modifiers = source.Modifiers;
  // The table is derived from the modifiers just copied, so the next Compose has to rebuild it.
  colour_table_valid_ = false;
  parts_.clear();
  for (const auto& part : source.parts_) AddPart().Assign(*part);
}

TImagePart& TQXImage::FirstPart() {
  if (parts_.empty()) AddPart();
  return *parts_.front();
}

// Parts sit behind unique_ptr, so a reference to one stays good while the list grows or is
// reordered. AddPartsFromAddress relies on this for its centre part.
TImagePart& TQXImage::AddPart() { return *parts_.emplace_back(std::make_unique<TImagePart>(*this)); }

// The index must be within 0..PartCount(), where PartCount() itself appends.
TImagePart& TQXImage::InsertPart(int32_t index) {
  return **parts_.insert(parts_.begin() + index, std::make_unique<TImagePart>(*this));
}

void TQXImage::DeletePart(int32_t index) { parts_.erase(parts_.begin() + index); }

void TQXImage::SetPartCount(int32_t count) {
  while (PartCount() < count) AddPart();
  while (PartCount() > count) parts_.pop_back();
}

void TQXImage::BringPartToFront(TImagePart& part) {
  auto it = std::find_if(parts_.begin(), parts_.end(), [&](const auto& p) { return p.get() == &part; });
  if (it == parts_.end()) return;
  // Taken out of the list before the erase, which would otherwise destroy the part and release its
  // records. The end of the list is the front because DrawArea lays parts over each other in list
  // order.
  std::unique_ptr<TImagePart> moving = std::move(*it);
  parts_.erase(it);
  parts_.push_back(std::move(moving));
}

void TQXImage::GetSize(int32_t& width, int32_t& height) {
  if (IsComposite()) {
    width = Width;
    height = Height;
    return;
  }
  width = height = 0;
  if (parts_.empty()) return;
  if (TQXBitmap* bitmap = parts_.front()->SourceBitmap()) {
    width = bitmap->Header.Width;
    height = bitmap->Header.Height;
  }
}

void TQXImage::SetModifier(int entry, int32_t a, int32_t b) {
  Modifiers.A[entry] = a;
  Modifiers.B[entry] = b;
  // Only these two entries feed the colour table. Blend and translucency are read afresh by each
  // Compose.
  if (entry == kModContrast || entry == kModBrightness) colour_table_valid_ = false;
}

// Splits the text at ':' and places each piece by its position: whole area, centre, top left, top
// right, bottom right, bottom left, then the whole area again for any further ones. Empty pieces
// add no part but still use up a position, so "res>a::res>b" draws a over the whole area and b at
// the top left.
void TQXImage::AddPartsFromAddress(const std::string& text, int32_t default_store) {
  static const TImageRect kPlaces[] = {{0, 0, 1000, 1000}, {200, 200, 800, 800}, {0, 0, 600, 600},
                                       {400, 0, 1000, 600}, {400, 400, 1000, 1000}, {0, 400, 600, 1000}};
  TImagePart* centre = nullptr;
  size_t position = 0;
  size_t start = 0;
  // The comparison includes the text's end so that a trailing empty piece is handled too. After
  // the last piece start is size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (!piece.empty()) {
      TQXImageAddress address;
      const size_t arrow = piece.find('>');
      if (arrow != std::string::npos) {
        address.Store = ImageMan()->FindStoreByPrefix(piece.substr(0, arrow));
        if (address.Store == 0) throw EQXImage(Format("Неверный префикс хранилища в имени \"%s\"", {piece}));
        address.Name = piece.substr(arrow + 1);
      } else {
        address.Store = default_store;
        address.Name = piece;
      }
      TImagePart& part = AddPart();
      part.Rect = position < std::size(kPlaces) ? kPlaces[position] : kPlaces[0];
      part.SetAddress(address);
      if (position == 1) centre = &part;
    }
    ++position;
    start = end + 1;
  }
  // The centre piece is second in the text but has to cover the corner pieces that overlap it, so
  // it moves to the end of the list once all parts exist.
  if (centre != nullptr) BringPartToFront(*centre);
}

// An address cell only replaces the first part's source, while a composite cell replaces the size
// and all parts.
void TQXImage::LoadFromCell(const PCell cell) {
  if (cell != nullptr && CellType(cell) == kImageAddressCellType) {
    FirstPart().SetAddress(ReadImageAddressCell(cell));
    return;
  }
  if (cell == nullptr || CellType(cell) != kCompositeCellType) throw EQXImage("Ячейка не является ресурсом изображения");
  const uint8_t* data = CellData(cell);
  const int32_t size = CellDataSize(cell);
  auto damaged = [] { throw EQXImage("Ячейка изображения повреждена"); };
  if (size < 16) damaged();
  const auto count = static_cast<int32_t>(GetLE32(data + 12));
  // A part takes at least 20 bytes, 16 of rectangle and a 4-byte empty cell. Dividing the size
  // avoids the overflow that multiplying a damaged count could cause: 56 bytes of data allow (56 -
  // 16) / 20 = 2 parts.
  if (count < 0 || count > (size - 16) / 20) damaged();
  // The composite is drawn through a work bitmap of its size, and each part is resampled to its
  // rectangle's share of it: both are checked as a picture's own sizes are.
  const auto width = static_cast<int32_t>(GetLE32(data + 4));
  const auto height = static_cast<int32_t>(GetLE32(data + 8));
  // The product is taken in 64 bits so it cannot wrap. 4096 x 1024 x 4 is 16777216, one more than
  // kMaxPictureBytes, and is refused.
  if (width < 0 || height < 0 || int64_t{width} * height * 4 > kMaxPictureBytes) damaged();
  Width = width;
  Height = height;
  parts_.clear();
  int32_t pos = 16;
  for (int32_t i = 0; i < count; ++i) {
    // Checked again for each part, since embedded cells larger than 4 bytes may have used up the
    // room the count check allowed for. It also makes sure the embedded cell's first 4 bytes can
    // be read.
    if (size - pos < 20) damaged();
    TImagePart& part = AddPart();
    part.Rect = {static_cast<int32_t>(GetLE32(data + pos)), static_cast<int32_t>(GetLE32(data + pos + 4)),
                 static_cast<int32_t>(GetLE32(data + pos + 8)), static_cast<int32_t>(GetLE32(data + pos + 12))};
    for (int32_t edge : {part.Rect.Left, part.Rect.Top, part.Rect.Right, part.Rect.Bottom}) {
      if (edge < 0 || edge > 1000) damaged();
    }
    pos += 16;
    const PCell embedded = reinterpret_cast<PCell>(const_cast<uint8_t*>(data + pos));
    const int32_t total = CellSize(embedded);
    // The lower limit keeps pos moving past the cell, and the upper one keeps the cell inside the
    // data.
    if (total < 4 || total > size - pos) damaged();
    // A 4-byte cell is the empty one SaveToCell writes. The part then stays without a picture but
    // keeps its rectangle and its place in the order.
    if (total > 4) part.SetSourceCell(embedded);
    pos += total;
  }
}

// Saves the size, the rectangles and the pictures. Modifiers and current frames are not part of
// the cell. The caller owns the returned cell.
PCell TQXImage::SaveToCell() {
  std::string bytes(16, '\0');
  PutLE32(bytes.data(), 1);
  PutLE32(bytes.data() + 4, static_cast<uint32_t>(Width));
  PutLE32(bytes.data() + 8, static_cast<uint32_t>(Height));
  PutLE32(bytes.data() + 12, static_cast<uint32_t>(parts_.size()));
  for (const auto& part : parts_) {
    char rect[16];
    PutLE32(rect, static_cast<uint32_t>(part->Rect.Left));
    PutLE32(rect + 4, static_cast<uint32_t>(part->Rect.Top));
    PutLE32(rect + 8, static_cast<uint32_t>(part->Rect.Right));
    PutLE32(rect + 12, static_cast<uint32_t>(part->Rect.Bottom));
    bytes.append(rect, 16);
    // Loads the picture if needed, because the composite embeds the picture itself and not its
    // address.
    TQXBitmap* bitmap = part->SourceBitmap();
    if (bitmap != nullptr && bitmap->Header.Width > 0) {
      const PCell own = bitmap->GetCell();
      bytes.append(reinterpret_cast<const char*>(own), static_cast<size_t>(CellSize(own)));
    } else {
      TCellHolder empty(CellCreate(0, nullptr, 0));
      bytes.append(reinterpret_cast<const char*>(empty.get()), 4);
    }
  }
  return CellCreate(kCompositeCellType, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TQXImage::ShowExternally() {
  // A private folder, not the shared temporary folder itself: nobody else can plant a link under
  // the fixed file name or read the picture.
  std::string folder;
  try {
    folder = MakePrivateTempDir("qxi");
    TCellHolder cell(SaveToCell());
    CellSaveToFile(cell.get(), folder + "image.qxi");
    OpenDocumentAndWait(folder + "image.qxi");
  } catch (...) {
    // Showing a picture outside never disturbs the caller.
  }
  // The folder name is declared outside the try so that this also runs after a failure. It is
  // empty only if the folder was not made, and then there is nothing to remove. The file goes
  // before the folder that holds it.
  if (!folder.empty()) {
    DeleteFile(folder + "image.qxi");
    RemoveDir(folder);
  }
}

void TQXImage::BuildColourTable() {
  colour_table_valid_ = true;
  colour_table_.clear();
  // An empty table tells Compose that colours pass unchanged.
  if (Modifiers.A[kModContrast] == 0 && Modifiers.A[kModBrightness] == 0) return;
  const double k = Modifiers.A[kModContrast];
  // Contrast becomes an exponent on the 0..1 colour value: 0 gives 1 (no change), 127 gives 0
  // (every value but 0 becomes 255), and -128 gives 11 (strong darkening).
  const double e = k >= 0 ? 1 - k / 127 : (k / -128) * 10 + 1;
  const double brightness = Modifiers.A[kModBrightness];
  colour_table_.resize(256);
  for (int i = 0; i < 256; ++i) {
    // Value 0 is set apart because its logarithm is not finite. Brightness is added afterwards and
    // the sum is held in 0..255, so 250 with brightness 20 and no contrast gives 255.
    const double d = i == 0 ? 0 : 255 * std::exp(std::log(i / 255.0) * e);
    colour_table_[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(std::trunc(brightness + d), 0.0, 255.0));
  }
}

// Mixes one picture into the work bitmap, clipped to it. Each pixel goes through the blend colour,
// then the colour table, then alpha and translucency, and changing that order changes the result.
void TQXImage::Compose(TWorkBitmap& work, TQXBitmap* picture, int32_t left, int32_t top) {
  if (picture == nullptr || picture->Header.Width == 0 || picture->Header.Height == 0) return;
  if (!colour_table_valid_) BuildColourTable();
  const bool alpha = (picture->Header.Flags & kBitmapAlpha) != 0;
  const int32_t translucency = Modifiers.A[kModTranslucency];
  const int32_t blend = Modifiers.A[kModBlend];
  const uint32_t blend_colour = static_cast<uint32_t>(Modifiers.B[kModBlend]);
  // The blend colour has blue in its high byte and red in its low byte. It is unpacked into the B,
  // G, R order of the pixels.
  const int32_t blend_bgr[3] = {static_cast<int32_t>((blend_colour >> 16) & 0xFF), static_cast<int32_t>((blend_colour >> 8) & 0xFF),
                                static_cast<int32_t>(blend_colour & 0xFF)};
  const uint8_t* source = picture->CurrentPixels();
  for (int32_t y = 0; y < picture->Header.Height; ++y) {
    const int32_t wy = top + y;
    if (wy < 0 || wy >= work.Height) continue;
    for (int32_t x = 0; x < picture->Header.Width; ++x) {
      const int32_t wx = left + x;
      if (wx < 0 || wx >= work.Width) continue;
      const uint8_t* s = source + (static_cast<size_t>(y) * picture->Header.Width + x) * 4;
      int32_t c[3] = {s[0], s[1], s[2]};
      if (blend != 0) {
        // Blend is a weight out of 256: 128 with blend value 200 over 100 gives (128 * 200 + 128 *
        // 100) / 256 = 150. Weights within 0..256 keep the result a valid index for the colour
        // table.
        for (int i = 0; i < 3; ++i) c[i] = (blend * blend_bgr[i] + (256 - blend) * c[i]) / 256;
      }
      if (!colour_table_.empty()) {
        for (int i = 0; i < 3; ++i) c[i] = colour_table_[static_cast<size_t>(c[i])];
      }
      uint8_t* d = work.Row(wy) + static_cast<size_t>(wx) * 4;
      if (translucency != 0 || alpha) {
        // The weight w is the picture's share out of 256. Alpha 200 with translucency 64 gives 192
        // * 200 / 256 = 150, and colour 200 over 40 then becomes (106 * 40 + 150 * 200) / 256 =
        // 133.
        int32_t w = alpha ? s[3] : 256;
        if (translucency != 0) w = (256 - translucency) * w / 256;
        for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(((256 - w) * d[i] + w * c[i]) / 256);
        // The cover of both, not the picture's alpha alone: a window gives no background to blend
        // with (it reads as transparent), and a clear pixel of an upper part must not make the
        // parts below it vanish when the result is drawn over the window.
        d[3] = static_cast<uint8_t>((w * 255 + (256 - w) * d[3]) / 256);
      } else {
        for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(c[i]);
        d[3] = s[3];
      }
    }
  }
}

// The image must have at least one part, which Draw and DrawInRect check first. With part_loop
// each part is scaled into its rectangle; without it the first part is drawn at its own size.
void TQXImage::DrawArea(IImageTarget& target, int32_t x, int32_t y, int32_t width, int32_t height, bool part_loop) {
  if (width <= 0 || height <= 0) return;
  TWorkBitmap& work = ImageMan()->GetWorkBitmap(width, height);
  TQXBitmap* first = parts_.front()->SourceBitmap();
  // The background can be left unread only for a single opaque picture at its own size, which
  // covers every pixel of the area. With part_loop the rectangles may leave gaps that must show
  // what was there.
  const bool read_background = IsComposite() || (first != nullptr && (first->Header.Flags & kBitmapAlpha) != 0) ||
                               Modifiers.A[kModTranslucency] != 0 || part_loop;
  if (read_background) target.ReadPixels(x, y, width, height, work.Pixels.data(), work.Width * 4);
  if (part_loop) {
    for (auto& part : parts_) {
      if (part->IsEmpty()) continue;
      // Both edges are rounded down and the size is their difference, so parts that share an edge
      // meet without a gap. For 200..800 on a width of 64 the edges are 12 and 51, which makes 39
      // pixels. The 64-bit product avoids overflow.
      const int32_t left = static_cast<int32_t>(int64_t{part->Rect.Left} * width / 1000);
      const int32_t top = static_cast<int32_t>(int64_t{part->Rect.Top} * height / 1000);
      const int32_t right = static_cast<int32_t>(int64_t{part->Rect.Right} * width / 1000);
      const int32_t bottom = static_cast<int32_t>(int64_t{part->Rect.Bottom} * height / 1000);
      part->Modifiers.A[kModSize] = std::max(0, right - left);
      part->Modifiers.B[kModSize] = std::max(0, bottom - top);
      Compose(work, part->GetBitmap(), left, top);
    }
  } else {
    TImagePart& part = *parts_.front();
    // Clears a size left by an earlier DrawInRect, so that GetBitmap returns the unscaled source.
    part.Modifiers.A[kModSize] = 0;
    part.Modifiers.B[kModSize] = 0;
    Compose(work, part.GetBitmap(), 0, 0);
  }
  target.WritePixels(x, y, width, height, work.Pixels.data(), work.Width * 4);
}

void TQXImage::Draw(IImageTarget& target, int32_t x, int32_t y) {
  if (IsEmpty()) return;
  try {
    int32_t width = 0, height = 0;
    GetSize(width, height);
    DrawArea(target, x, y, width, height, IsComposite());
  } catch (const std::exception&) {
    // Drawing never fails the paint that asked for it.
  }
}

void TQXImage::DrawInRect(IImageTarget& target, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (IsEmpty()) return;
  try {
    // Always takes the part loop, so a single picture is scaled to the rectangle too.
    DrawArea(target, left, top, right - left, bottom - top, true);
  } catch (const std::exception&) {
  }
}

bool TQXImage::IsAnimated() {
  for (auto& part : parts_) {
    if (TQXBitmap* bitmap = part->SourceBitmap(); bitmap != nullptr && bitmap->Header.Animation != kAnimationNone) return true;
  }
  return false;
}

int32_t TQXImage::GetAnimationRate() {
  if (animation_rate_valid_) return animation_rate_;
  // Starting at 1 gives a usable rate when no picture can be stepped. Rates of 10 and 15 give 30,
  // and Animate then steps those pictures every 3 and every 2 ticks.
  int64_t rate = 1;
  for (auto& part : parts_) {
    TQXBitmap* bitmap = part->SourceBitmap();
    // A picture without a rate cannot be stepped: it stays on its frame.
    if (SteppedPicture(bitmap)) rate = std::min<int64_t>(std::lcm(rate, bitmap->Header.FPS), kMaxAnimationRate);
  }
  animation_rate_ = static_cast<int32_t>(rate);
  animation_rate_valid_ = true;
  return rate;
}

// Expects one call per tick at GetAnimationRate. Each part counts its own ticks, so pictures with
// different rates advance independently.
void TQXImage::Animate() {
  const int32_t rate = GetAnimationRate();
  for (auto& part : parts_) {
    TQXBitmap* bitmap = part->SourceBitmap();
    if (!SteppedPicture(bitmap)) continue;
    if (++part->Ticks < rate / bitmap->Header.FPS) continue;
    part->Ticks = 0;
    const int32_t frames = bitmap->Header.FrameCount;
    if (bitmap->Header.Animation == kAnimationForward) {
      part->Frame = frames > 0 ? (part->Frame + 1) % frames : 0;
    } else if (frames < 2) {
      part->Frame = 0;
    } else {
      // Direction turns on reaching an end, so the end frames are shown once per pass: 4 frames
      // run 0, 1, 2, 3, 2, 1, 0, 1. Pictures with fewer than 2 frames were handled above, which
      // keeps the clamp's upper limit from falling below its lower one.
      part->Frame += part->Direction;
      if ((part->Direction > 0 && part->Frame >= frames - 1) || (part->Direction < 0 && part->Frame <= 0)) {
        part->Direction = -part->Direction;
      }
      part->Frame = std::clamp(part->Frame, 0, frames - 1);
    }
  }
}

std::unique_ptr<TQXImage> CreateImageOrNil(const std::string& text) {
  if (text.empty()) return nullptr;
  try {
    return TQXImage::CreateFromAddress(text, 2);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Parts added before a failing piece stay in the image.
void LoadImageAddressQuietly(TQXImage& image, const std::string& text) {
  if (text.empty()) return;
  try {
    image.AddPartsFromAddress(text, 2);
  } catch (const std::exception&) {
  }
}

}  // namespace qx
