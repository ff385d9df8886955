/*
 * Turns picture files into bitmap cells and draws images back out into files. On the way in, the
 * extension picks a kind; a stored cell is taken over as it is, while the other supported kinds
 * are decoded to pixels of four bytes and cut into frames. On the way out, the image is drawn at
 * its own or a given size, over white or onto a clear picture, and encoded in memory before the
 * file is created. Unsupported kinds and bad frame counts raise.
 */
#include "controls/images/image_import.h"

#include <algorithm>
#include <cstring>

#include "controls/images/image_manager.h"
#include "controls/images/qx_image.h"
#include "foundation/cells/errors.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace qx {

namespace {

// The rest of the stream, refused past `limit` before it is read.
std::string ReadWhole(TStream& stream, int64_t limit) {
  // Only what lies after the current position counts, so a stream that is already partly read
  // works. At or past the end the result is an empty string, which the picture reader then gets.
  const int64_t size = stream.Size() - stream.Position();
  if (size > limit) RaiseErrorFmt("Файл изображения слишком велик (%d байт)", size);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) stream.ReadBuffer(bytes.data(), size);
  return bytes;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void WriteFile(const std::string& file_name, const std::string& bytes) {
  TFileStream file(file_name, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A white picture of the size with the image drawn into all of it.
TPictureData DrawOnWhite(TQXImage& image, int32_t width, int32_t height) {
  TPictureData picture;
  picture.SetSize(width, height);
  TPixelTarget target(width, height);
  std::memset(target.Pixels.data(), 0xFF, target.Pixels.size());
  image.DrawInRect(target, 0, 0, width, height);
  picture.Pixels = std::move(target.Pixels);
  // On white nothing is transparent any more.
  for (size_t i = 3; i < picture.Pixels.size(); i += 4) picture.Pixels[i] = 255;
  return picture;
}

}  // namespace

int32_t TQXImageImport::FormatOfFile(const std::string& file_name) {
  const std::string ext = AnsiLowerCase(ExtractFileExt(file_name));
  if (ext == ".jpg" || ext == ".jpeg") return kPictureJPEG;
  if (ext == ".png") return kPicturePNG;
  if (ext == ".bmp") return kPictureBMP;
  if (ext == ".ico") return kPictureIcon;
  if (ext == ".qxi") return kPictureCell;
  return 0;
}

// The content is not looked at to choose the kind: a PNG named "a.jpg" goes to the JPEG reader. An
// unknown extension gives kind 0, so the file is opened and LoadPicture then raises.
TCellHolder TQXImageImport::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(FormatOfFile(file_name), file);
}

TCellHolder TQXImageImport::LoadFromStream(int32_t kind, TStream& stream) {
  if (kind == kPictureCell) {
    if (stream.Size() - stream.Position() > kMaxCellSize) RaiseError("Файл изображения больше 16 Мб");
    // The end is noted before the cell is read, because the cell itself decides how far the
    // reading goes; a stop short of the end means extra bytes, and the file is refused.
    const int64_t end = stream.Size();
    TCellHolder cell(CellLoadFromStream(stream));
    if (stream.Position() != end) RaiseError("Файл изображения повреждён: за ячейкой есть данные");
    return cell;
  }
  auto picture = LoadPicture(kind, stream);
  return MakeBitmapCell(*picture, 1, true)->SaveToCell();
}

std::unique_ptr<TPictureData> TQXImageImport::LoadPicture(int32_t kind, TStream& stream) {
  switch (kind) {
    case kPictureJPEG: {
      const std::string bytes = ReadWhole(stream, kMaxPictureFileBytes);
      return ReadJPEG(Bytes(bytes), bytes.size());
    }
    case kPicturePNG: {
      const std::string bytes = ReadWhole(stream, kMaxPictureFileBytes);
      return ReadPNG(Bytes(bytes), bytes.size());
    }
    case kPictureBMP: {
      const std::string bytes = ReadWhole(stream, kMaxPictureFileBytes);
      return ReadBMP(Bytes(bytes), bytes.size());
    }
    case kPictureIcon:
      return LoadIcon(stream);
    default:
      RaiseError("Формат изображения пока не поддерживается");
  }
}

std::unique_ptr<TPictureData> TQXImageImport::LoadIcon(TStream& stream) {
  const std::string bytes = ReadWhole(stream, kMaxPictureFileBytes);
  std::vector<uint8_t> mask;
  auto picture = ReadICO(Bytes(bytes), bytes.size(), &mask);
  bool any_alpha = false;
  // Pixels take four bytes with alpha last, so the search looks at bytes 3, 7, 11 and so on and
  // stops at the first that is not 0. One such pixel is enough to keep the icon's own alpha and
  // ignore the mask.
  for (size_t i = 3; i < picture->Pixels.size() && !any_alpha; i += 4) any_alpha = picture->Pixels[i] != 0;
  if (!any_alpha && !mask.empty()) {
    for (size_t i = 0; i < mask.size(); ++i) picture->Pixels[i * 4 + 3] = mask[i] != 0 ? 0 : 255;
  }
  // Set even when the mask was empty or unused, so that MakeBitmapCell picks the alpha body and
  // not JPEG.
  picture->HasAlpha = true;
  return picture;
}

std::unique_ptr<TQXBitmap> TQXImageImport::MakeBitmapCell(const TPictureData& picture, int32_t frame_count,
                                                          bool side_by_side) {
  // A picture of no size still makes its one empty frame.
  const int32_t cut = side_by_side ? picture.Width : picture.Height;
  if (frame_count < 1 || frame_count > std::max(cut, 1)) RaiseError("Недопустимое число кадров");
  auto bitmap = std::make_unique<TQXBitmap>();
  TQXBitmapHeader& h = bitmap->Header;
  h.Flags = picture.HasAlpha ? kBitmapAlpha : kBitmapJPEG;
  // Integer division drops the remainder: a picture 100 wide cut into 3 frames gives frames 33
  // wide, frame 2 starts at byte 2 * 132 = 264 of a source row, and column 99 is lost.
  h.Width = side_by_side ? picture.Width / frame_count : picture.Width;
  h.Height = side_by_side ? picture.Height : picture.Height / frame_count;
  h.FrameCount = frame_count;
  h.FPS = 0;
  h.Animation = kAnimationNone;
  const size_t row = static_cast<size_t>(h.Width) * 4;
  for (int32_t k = 0; k < frame_count; ++k) {
    uint8_t* frame = bitmap->FramePixels(k);
    for (int32_t y = 0; y < h.Height; ++y) {
      const uint8_t* source = side_by_side ? picture.Row(y) + static_cast<size_t>(k) * row
                                           : picture.Row(k * h.Height + y);
      if (row > 0) std::memcpy(frame + static_cast<size_t>(y) * row, source, row);
    }
  }
  return bitmap;
}

void ExportImageToFile(TQXImage& image, const std::string& file_name, int jpeg_quality) {
  const std::string ext = AnsiLowerCase(ExtractFileExt(file_name));
  if (ext != ".qxi" && ext != ".bmp" && ext != ".jpg" && ext != ".png") RaiseError("Неизвестное расширение файла");
  if (ext == ".qxi") {
    const TQXImageAddress address = image.FirstPart().GetSource().Address;
    TImageCustomStore* store = ImageMan()->GetStore(address.Store);
    if (store == nullptr) RaiseErrorFmt("Хранилище с индексом %d не зарегистрировано", address.Store);
    // The cell is read before the file is created, so a picture that cannot be read leaves an
    // existing file untouched.
    TCellHolder cell(store->ReadImage(address.Name));
    TFileStream file(file_name, fmCreate);
    CellSaveToStream(cell.get(), file);
    return;
  }
  int32_t width = 0, height = 0;
  image.GetSize(width, height);
  if (ext == ".png") {
    // Drawn onto a clear picture, so the image's own transparency stays.
    TPictureData picture;
    picture.SetSize(width, height);
    TPixelTarget target(width, height);
    image.DrawInRect(target, 0, 0, width, height);
    picture.Pixels = std::move(target.Pixels);
    picture.HasAlpha = true;
    WriteFile(file_name, WritePNG(picture));
    return;
  }
  const TPictureData picture = DrawOnWhite(image, width, height);
  // The encoders run before WriteFile opens the file, so a failed encoding does not empty an older
  // file of that name.
  WriteFile(file_name, ext == ".bmp" ? WriteBMP(picture) : WriteJPEG(picture, jpeg_quality));
}

void SaveImageAsBitmap(TQXImage& image, const std::string& file_name, int32_t width, int32_t height) {
  WriteFile(file_name, WriteBMP(DrawOnWhite(image, width, height)));
}

}  // namespace qx
