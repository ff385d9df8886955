/*
 * Turns BMP, ICO, PNG and JPEG file bytes into a TPictureData of four-byte B, G, R, A pixels, top
 * row first, and writes such a picture back out in the same four formats. BMP files and classic
 * icon images share one path: ReadDibHeader checks the header and palette and says where they end,
 * then ReadDibPixels converts the rows. An icon image that is itself a PNG goes to ReadPNG. Each
 * reader compares the stated size with kMaxDecodedPictureBytes before it allocates pixels, and bad
 * input ends in a raised error, not in a nil result.
 */
#include "controls/images/picture_files.h"

#include <algorithm>
#include <cstring>

#include <png.h>

#include "controls/images/jpeg_codec.h"
#include "foundation/cells/errors.h"
#include "platform/byte_order.h"

namespace qx {

namespace {

// Never returns, so the checks below need no return after it. Anything that must be freed by hand
// has to be freed before the call, as ReadPNG does with its png_image.
[[noreturn]] void RaiseDamaged(const std::string& what) { RaiseErrorFmt("Файл изображения повреждён: %s", what); }

// Appends the low 16 bits, low byte first; higher bits of v are dropped.
void Put16(std::string& out, uint32_t v) {
  char bytes[2];
  PutLE16(bytes, static_cast<uint16_t>(v));
  out.append(bytes, 2);
}
void Put32(std::string& out, uint32_t v) {
  char bytes[4];
  PutLE32(bytes, v);
  out.append(bytes, 4);
}

// The compression values ReadDibHeader accepts; any other is refused as unsupported.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

// A channel of a bit-field pixel scaled to 8 bits; a zero mask gives `absent`.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  // Shift becomes the position of the lowest set bit and Bits the length of the run of ones from
  // there: 0x03E0 gives Shift 5, Bits 5. A zero mask must leave first, since the search for a set
  // bit would never end.
  explicit TChannel(uint32_t mask) : Mask(mask) {
    if (mask == 0) return;
    while (((mask >> Shift) & 1) == 0) ++Shift;
    while (Shift + Bits < 32 && ((mask >> (Shift + Bits)) & 1) != 0) ++Bits;
  }
  uint8_t Of(uint32_t pixel, uint8_t absent) const {
    if (Mask == 0) return absent;
    const uint32_t v = (pixel & Mask) >> Shift;
    // Wide channels keep their top 8 bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (Bits >= 8) return static_cast<uint8_t>(v >> (Bits - 8));
    // Narrow channels are scaled with rounding so that full stays full: with 5 bits, 31 gives
    // (7905 + 15) / 31 = 255 and 16 gives (4080 + 15) / 31 = 132.
    const uint32_t max = (1u << Bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// The device-independent bitmap of a BMP file or an icon image: the header at `header`, the palette
// after it, the pixel rows at `bits`. An icon's DIB states twice its height (colour rows, then the
// AND mask) and keeps the colour image's alpha byte as stored.
struct TDib {
  int32_t Width = 0;
  int32_t Height = 0;  // of the colour image
  bool TopDown = false;
  uint16_t BitCount = 0;
  uint32_t Compression = BI_RGB;
  uint32_t Masks[4] = {};  // red, green, blue, alpha
  std::vector<uint32_t> Palette;  // 0x00RRGGBB
};

// Offsets count from data. palette_end receives the first byte after the header, any separate
// masks and the palette; in an icon the colour rows start right there, while a BMP states their
// place itself.
TDib ReadDibHeader(const uint8_t* data, size_t size, size_t header, bool icon, size_t& palette_end) {
  TDib dib;
  // Bounds are tested by subtracting from size, after header > size is ruled out, so that neither
  // side can wrap round.
  if (header > size || size - header < 4) RaiseDamaged("нет заголовка");
  const uint32_t header_size = GetLE32(data + header);
  // 12 is the old core header, with 16-bit sizes and 3-byte palette entries; the others start with
  // the 40-byte layout.
  if (header_size != 12 && (header_size < 40 || header_size > 1024)) RaiseDamaged("неизвестный заголовок");
  if (size - header < header_size) RaiseDamaged("заголовок длиннее файла");
  const uint8_t* h = data + header;
  // Held in 64 bits so that negating the lowest 32-bit height and multiplying the two sides cannot
  // overflow.
  int64_t width = 0, height = 0;
  uint32_t colours_used = 0;
  if (header_size == 12) {
    width = GetLE16(h + 4);
    height = GetLE16(h + 6);
    dib.BitCount = GetLE16(h + 10);
  } else {
    width = static_cast<int32_t>(GetLE32(h + 4));
    height = static_cast<int32_t>(GetLE32(h + 8));
    dib.BitCount = GetLE16(h + 14);
    dib.Compression = GetLE32(h + 16);
    colours_used = GetLE32(h + 32);
  }
  // A negative height means the rows are stored top first. Icons may not use it, so the mask rows
  // in ReadICO can be taken as bottom-up.
  if (height < 0) {
    if (icon) RaiseDamaged("недопустимые размеры");
    dib.TopDown = true;
    height = -height;
  }
  // A stated 64 means a 32-row picture. A stated 1 becomes 0 and is refused by the next check.
  if (icon) height /= 2;
  if (width <= 0 || height <= 0) RaiseDamaged("недопустимые размеры");
  // The limit is in bytes of decoded picture at 4 per pixel, whatever the depth in the file.
  if (width * height > kMaxDecodedPictureBytes / 4) {
    RaiseErrorFmt("Изображение слишком велико (%dx%d)", static_cast<int32_t>(width), static_cast<int32_t>(height));
  }
  dib.Width = static_cast<int32_t>(width);
  dib.Height = static_cast<int32_t>(height);
  const uint16_t bits = dib.BitCount;
  // ReadDibPixels divides by the bit count and shifts by it, so it depends on only these values
  // getting through.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) RaiseDamaged("недопустимое число бит");
  size_t after = header + header_size;
  if (dib.Compression == BI_BITFIELDS || dib.Compression == BI_ALPHABITFIELDS) {
    if (bits != 16 && bits != 32) RaiseDamaged("битовые маски не для этого числа бит");
    const int count = dib.Compression == BI_ALPHABITFIELDS ? 4 : 3;
    // The masks follow a 40-byte header; larger headers hold them inside.
    const size_t at = header_size >= 52 ? header + 40 : after;
    if (at + size_t(count) * 4 > size) RaiseDamaged("нет битовых масок");
    for (int i = 0; i < count; ++i) dib.Masks[i] = GetLE32(data + at + size_t(i) * 4);
    // Headers this long carry an alpha mask of their own, which is taken even when the compression
    // names only three masks.
    if (header_size >= 56) dib.Masks[3] = GetLE32(data + header + 52);
    // Separate masks push the end of the header data on by 12 or 16 bytes.
    if (header_size < 52) after += size_t(count) * 4;
  } else if (dib.Compression != BI_RGB) {
    RaiseError("Формат изображения пока не поддерживается");
  } else if (bits == 16) {
    // 16-bit pixels without masks hold 5 bits per colour. The alpha mask stays 0, so the top bit
    // is ignored and alpha_fill is used.
    dib.Masks[0] = 0x7C00, dib.Masks[1] = 0x03E0, dib.Masks[2] = 0x001F;
  }
  if (bits <= 8) {
    // A count of 0 stands for the full table, 256 entries at 8 bits. A shorter table is allowed;
    // ReadDibPixels handles indexes past its end.
    uint32_t count = colours_used == 0 ? (1u << bits) : colours_used;
    if (count > (1u << bits)) RaiseDamaged("палитра больше допустимой");
    const size_t entry = header_size == 12 ? 3 : 4;
    if (after > size || (size - after) / entry < count) RaiseDamaged("палитра за концом файла");
    dib.Palette.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = data + after + i * entry;
      // Entries are stored blue, green, red; the fourth byte of the longer form is ignored.
      dib.Palette[i] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    after += count * entry;
  }
  palette_end = after;
  return dib;
}

// Bytes of a row padded to a multiple of 4: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, 12 bytes. It serves colour rows and 1-bit mask rows alike.
size_t RowStride(int32_t width, uint16_t bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// The colour rows at `bits` into the picture; alpha_fill for pixels without an alpha of their own.
void ReadDibPixels(const TDib& dib, const uint8_t* data, size_t size, size_t bits_at, uint8_t alpha_fill,
                   TPictureData& picture) {
  const size_t stride = RowStride(dib.Width, dib.BitCount);
  // Tested before SetSize, so a file too short for its stated size allocates no pixels. The
  // division by stride relies on the width being above 0, which ReadDibHeader ensures.
  if (bits_at > size || (size - bits_at) / stride < static_cast<size_t>(dib.Height)) RaiseDamaged("точки за концом файла");
  picture.SetSize(dib.Width, dib.Height);
  const TChannel red(dib.Masks[0]), green(dib.Masks[1]), blue(dib.Masks[2]), alpha(dib.Masks[3]);
  const bool plain32 = dib.BitCount == 32 && dib.Compression == BI_RGB;
  for (int32_t y = 0; y < dib.Height; ++y) {
    // Bottom-up rows are turned over here: with 3 rows, y = 0 reads stored row 2.
    const int32_t source_row = dib.TopDown ? y : dib.Height - 1 - y;
    const uint8_t* in = data + bits_at + stride * static_cast<size_t>(source_row);
    uint8_t* out = picture.Row(y);
    for (int32_t x = 0; x < dib.Width; ++x, out += 4) {
      switch (dib.BitCount) {
        case 1:
        case 4:
        case 8: {
          const int per_byte = 8 / dib.BitCount;
          const uint8_t byte = in[x / per_byte];
          // The leftmost pixel sits in the high bits: at 4 bits x = 0 shifts by 4 and x = 1 by 0;
          // at 1 bit x = 5 shifts by 2.
          const int shift = 8 - dib.BitCount * (x % per_byte + 1);
          const uint32_t index = (byte >> shift) & ((1u << dib.BitCount) - 1);
          // An index past a short palette is black, as the system shows it.
          const uint32_t rgb = index < dib.Palette.size() ? dib.Palette[index] : 0;
          out[0] = rgb & 0xFF, out[1] = (rgb >> 8) & 0xFF, out[2] = (rgb >> 16) & 0xFF, out[3] = alpha_fill;
          break;
        }
        case 24:
          out[0] = in[x * 3], out[1] = in[x * 3 + 1], out[2] = in[x * 3 + 2], out[3] = alpha_fill;
          break;
        case 16:
        case 32: {
          // Without masks the bytes already lie as B, G, R, A, so the fourth is kept as stored and
          // alpha_fill plays no part.
          if (plain32) {
            std::memcpy(out, in + size_t(x) * 4, 4);
            break;
          }
          const uint32_t pixel = dib.BitCount == 16 ? GetLE16(in + size_t(x) * 2) : GetLE32(in + size_t(x) * 4);
          out[0] = blue.Of(pixel, 0), out[1] = green.Of(pixel, 0), out[2] = red.Of(pixel, 0);
          out[3] = alpha.Of(pixel, alpha_fill);
          break;
        }
      }
    }
  }
}

bool IsPNG(const uint8_t* data, size_t size) { return size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

}  // namespace

// Replaces any earlier pixels with zeros, which is transparent black. The check comes first, so a
// refused size leaves the picture as it was. A side of 0 is accepted.
void TPictureData::SetSize(int32_t width, int32_t height) {
  if (width < 0 || height < 0 || int64_t{width} * height > kMaxDecodedPictureBytes / 4) {
    RaiseErrorFmt("Изображение слишком велико (%dx%d)", width, height);
  }
  Width = width;
  Height = height;
  Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

std::unique_ptr<TPictureData> ReadBMP(const uint8_t* data, size_t size) {
  if (size < 14 || data[0] != 'B' || data[1] != 'M') RaiseDamaged("нет подписи BM");
  const uint32_t bits_at = GetLE32(data + 10);
  size_t palette_end = 0;
  // The information header follows the 14-byte file header. The rows are read from the offset
  // stated at byte 10, so palette_end goes unused and a gap after the palette does no harm.
  const TDib dib = ReadDibHeader(data, size, 14, false, palette_end);
  auto picture = std::make_unique<TPictureData>();
  ReadDibPixels(dib, data, size, bits_at, 255, *picture);
  picture->HasAlpha = dib.BitCount == 32;
  return picture;
}

// Decodes one image of an icon (type 1) or cursor (type 2). When asked for, mask gets one byte per
// pixel, top row first, 1 where the AND mask bit is set; it stays empty for a PNG image or one
// whose mask is cut short.
std::unique_ptr<TPictureData> ReadICO(const uint8_t* data, size_t size, std::vector<uint8_t>* mask) {
  if (mask != nullptr) mask->clear();
  if (size < 6 || GetLE16(data) != 0 || (GetLE16(data + 2) != 1 && GetLE16(data + 2) != 2)) RaiseDamaged("нет заголовка значка");
  const uint16_t count = GetLE16(data + 4);
  if (count == 0) RaiseDamaged("значок без изображений");
  if ((size - 6) / 16 < count) RaiseDamaged("каталог значка за концом файла");
  // The largest image, the one with more bits on a tie (sizes of 0 stand for 256).
  int best = -1;
  // Starts below any real area, so the first entry is always taken and best is a valid index once
  // count is not 0.
  int64_t best_area = -1;
  int best_bits = -1;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + size_t(i) * 16;
    const int64_t w = e[0] == 0 ? 256 : e[0], h = e[1] == 0 ? 256 : e[1];
    const int bits = GetLE16(e + 6);
    // Of 16x16 at 32 bits, 32x32 at 8 and 32x32 at 32, the last wins. A full tie keeps the earlier
    // entry.
    if (w * h > best_area || (w * h == best_area && bits > best_bits)) best = i, best_area = w * h, best_bits = bits;
  }
  const uint8_t* e = data + 6 + size_t(best) * 16;
  const uint32_t length = GetLE32(e + 8);
  const uint32_t offset = GetLE32(e + 12);
  if (offset > size || size - offset < length) RaiseDamaged("изображение значка за концом файла");
  const uint8_t* image = data + offset;
  if (IsPNG(image, length)) {
    auto picture = ReadPNG(image, length);
    picture->HasAlpha = true;
    return picture;
  }
  size_t palette_end = 0;
  const TDib dib = ReadDibHeader(image, length, 0, true, palette_end);
  auto picture = std::make_unique<TPictureData>();
  // Colour images of fewer than 32 bits have no alpha: 0 lets the mask decide.
  ReadDibPixels(dib, image, length, palette_end, 0, *picture);
  // Set for every depth: below 32 bits the alpha is all 0 or comes from a mask, so the caller
  // needs the AND mask to tell which pixels show.
  picture->HasAlpha = true;
  if (mask != nullptr) {
    const size_t colour_bytes = RowStride(dib.Width, dib.BitCount) * static_cast<size_t>(dib.Height);
    const size_t mask_at = palette_end + colour_bytes;
    const size_t stride = RowStride(dib.Width, 1);
    // An image cut short before its mask has none.
    if (mask_at <= length && (length - mask_at) / stride >= static_cast<size_t>(dib.Height)) {
      mask->assign(static_cast<size_t>(dib.Width) * static_cast<size_t>(dib.Height), 0);
      for (int32_t y = 0; y < dib.Height; ++y) {
        // The mask rows follow the colour rows and are also stored bottom-up.
        const uint8_t* in = image + mask_at + stride * static_cast<size_t>(dib.Height - 1 - y);
        for (int32_t x = 0; x < dib.Width; ++x) {
          (*mask)[static_cast<size_t>(y) * dib.Width + x] = (in[x / 8] >> (7 - x % 8)) & 1;
        }
      }
    }
  }
  return picture;
}

// Works in two steps: the first call reads only the header, giving size and format; the second
// decodes into pixels allocated here.
std::unique_ptr<TPictureData> ReadPNG(const uint8_t* data, size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!IsPNG(data, size) || !png_image_begin_read_from_memory(&image, data, size)) {
    png_image_free(&image);
    RaiseDamaged("PNG не читается");
  }
  // Must be read before image.format is overwritten below with the layout wanted from the decoder.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF ||
      uint64_t{image.width} * image.height > static_cast<uint64_t>(kMaxDecodedPictureBytes / 4)) {
    png_image_free(&image);
    RaiseErrorFmt("Изображение слишком велико (%dx%d)", static_cast<int64_t>(image.width), static_cast<int64_t>(image.height));
  }
  auto picture = std::make_unique<TPictureData>();
  picture->SetSize(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  picture->HasAlpha = alpha;
  // libpng converts any colour type and depth to this layout and gives pixels without alpha 255.
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, picture->Pixels.data(), static_cast<png_int_32>(image.width * 4), nullptr)) {
    png_image_free(&image);
    RaiseDamaged("PNG не читается");
  }
  png_image_free(&image);
  return picture;
}

std::unique_ptr<TPictureData> ReadJPEG(const uint8_t* data, size_t size) {
  auto picture = std::make_unique<TPictureData>();
  bool too_large = false;
  int32_t stated_width = 0, stated_height = 0;
  // The decoder calls back with the stated size before decoding, and nil refuses it. The lambda
  // notes why, so that an oversized picture and a broken one raise different errors; a side of 0
  // or less counts as broken.
  const bool ok = DecodeJPEG(data, size, [&](int32_t width, int32_t height) -> uint8_t* {
    stated_width = width, stated_height = height;
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxDecodedPictureBytes / 4) {
      too_large = width > 0 && height > 0;
      return nullptr;
    }
    picture->SetSize(width, height);
    return picture->Pixels.data();
  });
  // Comes before the ok test, because a refused size makes the decoder answer false as well.
  if (too_large) RaiseErrorFmt("Изображение слишком велико (%dx%d)", stated_width, stated_height);
  if (!ok) RaiseDamaged("JPEG не читается");
  return picture;
}

// Writes 32 bits per pixel whatever HasAlpha says, with the alpha in the fourth byte. A 2x2
// picture has 16 pixel bytes after 14 + 40 bytes of headers, 70 in all.
std::string WriteBMP(const TPictureData& picture) {
  const uint32_t pixels = static_cast<uint32_t>(picture.Pixels.size());
  std::string out;
  out.reserve(54 + pixels);
  out += "BM";
  Put32(out, 54 + pixels);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(picture.Width));
  Put32(out, static_cast<uint32_t>(picture.Height));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, BI_RGB);
  Put32(out, pixels);
  Put32(out, 0), Put32(out, 0), Put32(out, 0), Put32(out, 0);
  // A positive height in the header means bottom-up, so the last row goes first. Rows of 4-byte
  // pixels need no padding.
  for (int32_t y = picture.Height - 1; y >= 0; --y) {
    out.append(reinterpret_cast<const char*>(picture.Row(y)), static_cast<size_t>(picture.Width) * 4);
  }
  return out;
}

std::string WritePNG(const TPictureData& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.Width);
  image.height = static_cast<png_uint_32>(picture.Height);
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t length = 0;
  const png_int_32 stride = picture.Width * 4;
  // The first call, with no buffer, only works out the length; the second fills a string of that
  // length. An empty picture is refused before libpng is asked.
  if (picture.Width <= 0 || picture.Height <= 0 ||
      !png_image_write_to_memory(&image, nullptr, &length, 0, picture.Pixels.data(), stride, nullptr)) {
    png_image_free(&image);
    RaiseError("Не удалось записать изображение в PNG");
  }
  std::string out(length, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &length, 0, picture.Pixels.data(), stride, nullptr)) {
    png_image_free(&image);
    RaiseError("Не удалось записать изображение в PNG");
  }
  png_image_free(&image);
  out.resize(length);
  return out;
}

// Quality is brought into 0..100, so 150 is written as 100. The JPEG is 24-bit, so the alpha is
// lost.
std::string WriteJPEG(const TPictureData& picture, int quality) {
  return EncodeJPEG(picture.Pixels.data(), picture.Width, picture.Height, std::clamp(quality, 0, 100));
}

// Writes an icon of one image: 6 bytes of header, a 16-byte directory entry, then the image at
// offset 22. At 16x16 with alpha the image takes 40 + (64 + 4) * 16 = 1128 bytes.
std::string WriteICO(const TPictureData& picture) {
  const uint16_t bits = picture.HasAlpha ? 32 : 24;
  const size_t colour_stride = RowStride(picture.Width, bits);
  const size_t mask_stride = RowStride(picture.Width, 1);
  const size_t length = 40 + (colour_stride + mask_stride) * static_cast<size_t>(picture.Height);
  std::string out;
  Put16(out, 0), Put16(out, 1), Put16(out, 1);
  // A side of 256 becomes 0 here, which is how the directory spells 256.
  out.push_back(static_cast<char>(picture.Width & 0xFF));
  out.push_back(static_cast<char>(picture.Height & 0xFF));
  out.push_back(0), out.push_back(0);
  Put16(out, 1), Put16(out, bits);
  Put32(out, static_cast<uint32_t>(length));
  Put32(out, 22);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(picture.Width));
  // The height counts the colour rows and the mask rows together, the doubling that ReadDibHeader
  // halves again.
  Put32(out, static_cast<uint32_t>(picture.Height * 2));
  Put16(out, 1), Put16(out, bits);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (int32_t y = picture.Height - 1; y >= 0; --y) {
    std::string row(colour_stride, '\0');
    const uint8_t* in = picture.Row(y);
    for (int32_t x = 0; x < picture.Width; ++x) {
      // Copies 4 bytes with alpha or 3 without. The row was made at its padded length, so the
      // bytes left at its end are 0.
      std::memcpy(row.data() + size_t(x) * (bits / 8), in + size_t(x) * 4, bits / 8);
    }
    out += row;
  }
  for (int32_t y = picture.Height - 1; y >= 0; --y) {
    std::string row(mask_stride, '\0');
    const uint8_t* in = picture.Row(y);
    for (int32_t x = 0; x < picture.Width; ++x) {
      // Only alpha 0 sets a mask bit; a pixel with alpha 1 still counts as shown. The leftmost
      // pixel takes the high bit, so x = 9 sets 0x40 in byte 1, matching the way ReadICO takes the
      // bits out.
      if (in[size_t(x) * 4 + 3] == 0) row[size_t(x) / 8] = static_cast<char>(row[size_t(x) / 8] | (0x80 >> (x % 8)));
    }
    out += row;
  }
  return out;
}

}  // namespace qx
