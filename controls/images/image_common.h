// Image addresses and sources: how a picture is named. An address is a store index (0: none) and an
// image name inside that store (backslashes between folders); a source is an address or a bitmap cell
// given directly, and the cache key adds the MD5 digest of the cell's body. The address cell (type 14)
// holds the store index and the name in code page 1251 ended by a zero byte.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cells/cells.h"
#include "foundation/identifiers/md5.h"
#include "platform/exceptions.h"

namespace qx {

class EQXImage : public Exception {
 public:
  using Exception::Exception;
};

constexpr uint8_t kBitmapCellType = 4;
constexpr uint8_t kCompositeCellType = 13;
constexpr uint8_t kImageAddressCellType = 14;

struct TQXImageAddress {
  int32_t Store = 0;
  std::string Name;
};

struct TQXImageSource {
  TQXImageAddress Address;
  PCell Cell = nullptr;  // not owned
};

// The cache key of a decoded picture.
struct TImageSource {
  TQXImageSource Source;
  TMD5Digest Digest{};
};

TQXImageAddress MakeImageAddress(int32_t store, std::string name);
TImageSource ImageSourceOfAddress(const TQXImageAddress& address);
TImageSource ImageSourceOfCell(PCell cell);
bool SameImageAddress(const TQXImageAddress& a, const TQXImageAddress& b);
// With a cell in a: both digests equal; without: the addresses are the same.
bool SameImageSource(const TImageSource& a, const TImageSource& b);
bool ImageSourceDiffers(const TImageSource& a, const TImageSource& b);
// Nil gives store 0 and an empty name; another cell type raises "Ячейка не является адресом изображения".
TQXImageAddress ReadImageAddressCell(const PCell cell);
PCell MakeImageAddressCell(const TQXImageAddress& address);

}  // namespace qx
