// Cells from outside bytes: a cell loaded from a stream, from its hex text and from a packed cell,
// then every read a caller may make of it.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "fuzz/fuzz_support.h"
#include "platform/streams.h"

using namespace qx;

namespace {

void Exercise(const PCell cell) {
  fuzz::Guarded([&] { (void)CellTypeName(cell); });
  fuzz::Guarded([&] { (void)CellDescribe(cell); });
  fuzz::Guarded([&] {
    TCellHolder back(HexToCell(CellToHex(cell)));
    (void)CellEqual(back.get(), cell);
  });
  fuzz::Guarded([&] { (void)CellCompare(cell, cell); });
  fuzz::Guarded([&] { (void)CellToStr(cell); });
  fuzz::Guarded([&] { (void)CellToInt(cell); });
  fuzz::Guarded([&] { (void)CellToBool(cell); });
  fuzz::Guarded([&] { (void)CellToFloat(cell); });
  fuzz::Guarded([&] { (void)CellToFlags(cell); });
  fuzz::Guarded([&] { (void)CellToRoute(cell); });
  fuzz::Guarded([&] {
    TCellHolder copy(CellClone(cell));
    TMemoryStream out;
    CellSaveToStream(copy.get(), out);
  });
  fuzz::Guarded([&] { TCellHolder unpacked(CellUnpack(cell)); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Guarded([&] {
    TMemoryStream in;
    in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    TCellHolder cell(CellLoadFromStream(in));
    Exercise(cell.get());
  });
  fuzz::Guarded([&] {
    TCellHolder cell(HexToCell(std::string_view(reinterpret_cast<const char*>(data), size)));
    Exercise(cell.get());
  });
  return 0;
}
