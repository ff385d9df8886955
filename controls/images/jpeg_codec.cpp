/*
 * Decodes JPEG bytes into 32-bit B, G, R, A rows and encodes such rows back, working in memory
 * through libjpeg. In both directions a fatal library error jumps back to the setjmp in the
 * running call and falls through to its cleanup; decoding then returns false, while encoding
 * raises.
 */
#include "controls/images/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "foundation/cells/errors.h"

namespace qx {

namespace {

// libjpeg reports errors by a jump back to the call, which holds no object with a destructor.
struct TJpegError {
  // Must stay the first member: libjpeg knows only this address, and JpegErrorExit casts it back
  // to the whole structure.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process.
void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->jump, 1); }

}  // namespace

bool DecodeJPEG(const uint8_t* data, size_t size, const std::function<uint8_t*(int32_t width, int32_t height)>& allocate) {
  jpeg_decompress_struct info{};
  TJpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.output_message = [](j_common_ptr) {};
  bool ok = false;
  if (setjmp(error.jump) == 0) {
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    uint8_t* pixels = nullptr;
    if (info.image_width <= 0x7FFFFFFF && info.image_height <= 0x7FFFFFFF) {
      // The caller supplies the buffer once the header has given the size; returning nil declines
      // the picture.
      pixels = allocate(static_cast<int32_t>(info.image_width), static_cast<int32_t>(info.image_height));
    }
    if (pixels != nullptr) {
      const JDIMENSION width = info.image_width;
      const JDIMENSION height = info.image_height;
      jpeg_start_decompress(&info);
      // The buffer was sized from the header, so rows are written only if the output agrees. At
      // 640x480 each row takes 2560 bytes.
      if (info.output_width == width && info.output_height == height && info.output_components == 4) {
        const size_t row_size = size_t{width} * 4;
        while (info.output_scanline < info.output_height) {
          JSAMPROW row = pixels + row_size * info.output_scanline;
          jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        ok = true;
      }
    }
  }
  // Also works when creation failed, because the structure started zeroed.
  jpeg_destroy_decompress(&info);
  return ok;
}

std::string EncodeJPEG(const uint8_t* pixels, int32_t width, int32_t height, int quality) {
  jpeg_compress_struct info{};
  TJpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  bool ok = false;
  // A size of zero or less skips the work, leaves ok false and raises below.
  if (width > 0 && height > 0 && setjmp(error.jump) == 0) {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRA;
    // The defaults depend on the input colour space, so it is set first; the quality then adjusts
    // those defaults.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t row_size = static_cast<size_t>(width) * 4;
    while (info.next_scanline < info.image_height) {
      // libjpeg takes rows it does not change through a non-const pointer.
      JSAMPROW row = const_cast<uint8_t*>(pixels) + row_size * info.next_scanline;
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    ok = true;
  }
  jpeg_destroy_compress(&info);
  std::string result;
  if (ok && out != nullptr) result.assign(reinterpret_cast<const char*>(out), out_size);
  // libjpeg allocated this buffer with malloc. It is freed before raising, so failure does not
  // leak it.
  std::free(out);
  if (!ok) RaiseError("Не удалось сжать изображение в JPEG");
  return result;
}

}  // namespace qx
