// Pictures into the system and out of it. TQXImageImport turns a ".bmp", ".jpg"/".jpeg", ".png",
// ".ico" or ".qxi" file into a bitmap cell, optionally cutting one picture into the frames of an
// animation; ExportImageToFile draws an image into a ".bmp", ".jpg" or ".png" file or copies its
// stored bitmap cell into a ".qxi" file; SaveImageAsBitmap draws it into a ".bmp" of a given size.
//
// Picture kinds come from the extension, compared in lower case: 1 JPEG, 2 PNG, 3 BMP, 4 icon,
// 5 cell file, 0 anything else. A picture file is read whole, at most kMaxPictureFileBytes; a
// ".qxi" file at most kMaxCellSize (one cell, its header checked before anything is allocated;
// its type, version and digest are checked when the cell is decoded).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/picture_files.h"
#include "controls/images/qx_bitmap.h"

namespace qx {

class TStream;
class TQXImage;

constexpr int32_t kPictureJPEG = 1;
constexpr int32_t kPicturePNG = 2;
constexpr int32_t kPictureBMP = 3;
constexpr int32_t kPictureIcon = 4;
constexpr int32_t kPictureCell = 5;
constexpr int64_t kMaxPictureFileBytes = 64 * 1024 * 1024;

class TQXImageImport {
public:
  static int32_t FormatOfFile(const std::string& file_name);
  // A new bitmap cell.
  static TCellHolder LoadFromFile(const std::string& file_name);
  // Kind 5: the stream's whole content as the cell; any other kind a one-frame bitmap of the
  // picture.
  static TCellHolder LoadFromStream(int32_t kind, TStream& stream);
  // "Формат изображения пока не поддерживается" for a kind without a picture reader (0 and 5).
  static std::unique_ptr<TPictureData> LoadPicture(int32_t kind, TStream& stream);
  // An icon with 32 bits a pixel: when no pixel has alpha and the icon has a mask, the masked
  // pixels get alpha 0 and the others 255.
  static std::unique_ptr<TPictureData> LoadIcon(TStream& stream);
  // Flags: alpha and a zlib body for a picture with 32 bits a pixel, else a JPEG body. Side by side
  // each frame is width div n wide, else height div n high; the columns or rows past the last
  // whole frame are dropped. FPS and animation kind stay 0. "Недопустимое число кадров" below 1 or
  // above the width (side by side) or height being cut: no frame is less than a pixel.
  static std::unique_ptr<TQXBitmap> MakeBitmapCell(const TPictureData& picture, int32_t frame_count, bool side_by_side);
};

// "Неизвестное расширение файла" for an extension other than ".qxi", ".bmp", ".jpg" and ".png".
// ".qxi" writes the stored cell of the first part's store address, whose lookup raises for a part
// without one (nothing is written then).
void ExportImageToFile(TQXImage& image, const std::string& file_name, int jpeg_quality);
// A white bitmap of the size with the image drawn into all of it, as a ".bmp" file.
void SaveImageAsBitmap(TQXImage& image, const std::string& file_name, int32_t width, int32_t height);

}  // namespace qx
