/*
 * Builds picture addresses and sources, compares them, and converts an address to and from its
 * cell form. A source carries an address or a borrowed cell, and a non-nil cell decides which of
 * the two the comparisons look at first. Names are UTF-8 in memory and code page 1251 in the cell,
 * so both cell functions convert.
 */
#include "controls/images/image_common.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace qx {

TQXImageAddress MakeImageAddress(int32_t store, std::string name) { return TQXImageAddress{store, std::move(name)}; }

TImageSource ImageSourceOfAddress(const TQXImageAddress& address) {
  TImageSource source;
  source.Source.Address = address;
  return source;
}

TImageSource ImageSourceOfCell(PCell cell) {
  TImageSource source;
  source.Source.Cell = cell;
  return source;
}

bool SameImageAddress(const TQXImageAddress& a, const TQXImageAddress& b) { return a.Store == b.Store && a.Name == b.Name; }

// Cell pointers are not compared, only digests. ImageSourceOfCell leaves the digest zeroed, so it
// must be filled in before two cell sources are compared.
bool SameImageSource(const TImageSource& a, const TImageSource& b) {
  if (a.Source.Cell != nullptr) return b.Source.Cell != nullptr && MD5Equal(a.Digest, b.Digest);
  return b.Source.Cell == nullptr && SameImageAddress(a.Source.Address, b.Source.Address);
}

// Stricter than negating SameImageSource: store, name and digest all count, even when both sources
// have cells.
bool ImageSourceDiffers(const TImageSource& a, const TImageSource& b) {
  return (a.Source.Cell == nullptr) != (b.Source.Cell == nullptr) || a.Source.Address.Store != b.Source.Address.Store ||
         !MD5Equal(a.Digest, b.Digest) || a.Source.Address.Name != b.Source.Address.Name;
}

TQXImageAddress ReadImageAddressCell(const PCell cell) {
  if (cell == nullptr) return {};
  if (CellType(cell) != kImageAddressCellType) throw EQXImage("Ячейка не является адресом изображения");
  const int32_t size = CellDataSize(cell);
  if (size < 4) throw EQXImage("Ячейка не является адресом изображения");
  const uint8_t* data = CellData(cell);
  TQXImageAddress address;
  address.Store = static_cast<int32_t>(GetLE32(data));
  const char* name = reinterpret_cast<const char*>(data + 4);
  const size_t room = static_cast<size_t>(size - 4);
  // The name ends at the first zero byte or, without one, at the cell's end.
  address.Name = Cp1251ToUtf8(std::string_view(name, std::find(name, name + room, '\0') - name));
  return address;
}

PCell MakeImageAddressCell(const TQXImageAddress& address) {
  const std::string name = Utf8ToCp1251(address.Name);
  // Sized after conversion, as Cyrillic letters shrink from two bytes to one; "radio" takes 4 + 5
  // + 1 = 10 bytes.
  PCell cell = CellCreate(kImageAddressCellType, nullptr, static_cast<int32_t>(4 + name.size() + 1));
  PutLE32(CellData(cell), static_cast<uint32_t>(address.Store));
  std::memcpy(CellData(cell) + 4, name.data(), name.size());
  return cell;
}

}  // namespace qx
