// The one JPEG codec (libjpeg-turbo) of the image core: bitmap cells' JPEG bodies and JPEG picture
// files both go through it. Pixels are B, G, R, A, rows top-down; decoded pixels get alpha 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qx {

// Decodes data into the block that allocate answers for the size the data states, called before
// the decoder sets itself up for that size (a progressive stream would first allocate buffers for
// all of it); allocate answers nil to refuse the size. False when the data is no JPEG, the size was
// refused or the decoded size is not the stated one.
bool DecodeJPEG(const uint8_t* data, size_t size, const std::function<uint8_t*(int32_t width, int32_t height)>& allocate);
// The JPEG file bytes of the pixels (24-bit, the given quality); "Не удалось сжать изображение в
// JPEG" on failure.
std::string EncodeJPEG(const uint8_t* pixels, int32_t width, int32_t height, int quality);

}  // namespace qx
