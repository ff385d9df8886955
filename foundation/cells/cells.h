// Cells: the system's universal unit of data. A cell is one heap block whose first 4 bytes hold
// the total size (bits 0-23, header included) and the type (bits 24-31), followed by its data.
// Integers inside cells are little-endian. STR cells hold code page 1251 text; the typed
// constructor and reader convert to and from the UTF-8 text used in memory.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/cells/route.h"
#include "platform/byte_order.h"

namespace qx {

struct TCell;           // opaque: the block itself; never declared further
using PCell = TCell*;   // the pointer is the cell's identity; whoever holds it owns it

class TStream;
struct TGUID;
struct TRect;
struct TPoint;

// Cell types.
constexpr uint8_t ctNone = 0;
constexpr uint8_t ctBool = 5;
constexpr uint8_t ctInt = 6;
constexpr uint8_t ctFloat = 7;
constexpr uint8_t ctStr = 8;
constexpr uint8_t ctFlags = 9;
constexpr uint8_t ctRoute = 10;
constexpr uint8_t ctMissing = 11;
constexpr uint8_t ctPacked = 17;
constexpr uint8_t ctGUID = 18;
constexpr uint8_t ctObject = 100;
constexpr uint8_t ctNode = 254;

constexpr int32_t kMaxCellSize = 0xFFFFFF;  // the largest total size the 24-bit field holds

// Primitives. A nil cell is accepted and answers the neutral value.
PCell CellCreate(uint8_t type, const void* data, int32_t data_size);  // data nil: zero-filled
// Frees the block (nil allowed) and sets the variable to nil. Every cell is freed here (or by
// CellResize, ObjFree), whoever allocated its block: small cells take their blocks from a pool of
// their own, which std::free and std::realloc must never see.
void CellFree(PCell& cell);
PCell CellClone(const PCell cell);
// The header word: one load where the machine is little-endian (a byte-wise read of the 24 size
// bits is not merged into one by the compiler).
inline uint32_t CellHeader(const PCell cell) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, cell, 4);
    return word;
  }
  return GetLE32(cell);
}
inline uint8_t CellType(const PCell cell) {
  return cell == nullptr ? 0 : reinterpret_cast<const uint8_t*>(cell)[3];
}
void CellSetType(PCell cell, uint8_t type);
inline int32_t CellSize(const PCell cell) {
  return cell == nullptr ? 0 : static_cast<int32_t>(CellHeader(cell) & 0xFFFFFF);
}
void CellSetSize(PCell cell, int32_t total_size);  // the block itself is not reallocated
// The first data byte; nil when the cell is nil or has no data.
inline uint8_t* CellData(const PCell cell) {
  return CellSize(cell) <= 4 ? nullptr : reinterpret_cast<uint8_t*>(cell) + 4;
}
inline int32_t CellDataSize(const PCell cell) { return cell == nullptr ? 0 : CellSize(cell) - 4; }
void CellInitHeader(void* place, uint8_t type, int32_t total_size);
PCell CellResize(PCell cell, int32_t new_data_size);  // the result may have moved
// Writes the type and the data (nil: zeros) over the cell itself, its size becoming 4 + data_size,
// where its block holds them: a pooled block of a class that large, another block no longer than
// the cell is now. False, with the cell unchanged, where they would not fit (or for nil).
bool CellRewrite(PCell cell, uint8_t type, const void* data, int32_t data_size);
bool CellEqual(const PCell a, const PCell b);
// Whether small cells take pooled blocks in this process: yes unless the environment sets
// QX_CELL_POOL=0. A leak checker sees only blocks of the general heap, so the sanitizer test run
// goes through once with the pool and once without it.
bool CellPoolOn();
// Whether the cell's block came from the pool of small cells, and how many pooled blocks the
// calling thread has taken less those it gave back: for tests and diagnostics.
bool CellIsPooled(const PCell cell);
int64_t CellPoolBlocksInUse();

// Typed constructors and readers. A reader given a cell of another type raises; a cell too
// short for the value it must hold raises "Несовпадение размера данных". The rectangle, point
// and pair readers take no nil ("Передан пустой указатель").
PCell BoolCell(bool value);
bool CellToBool(const PCell cell, bool def = false);
PCell IntCell(int32_t value);
int32_t CellToInt(const PCell cell);
// Memory only: the full 64-bit pointer (an INT cell with 8 data bytes).
PCell PtrCell(const void* pointer);
void* CellToPtr(const PCell cell);
PCell FloatCell(uint8_t flag, long double value);  // flag is always 0xFF
long double CellToFloat(const PCell cell, long double def = 0);
PCell StrCell(std::string_view utf8);
void CellToStr(const PCell cell, std::string& utf8);
std::string CellToStr(const PCell cell);
// The same on the stored code page 1251 bytes, without conversion.
PCell StrCellRaw(std::string_view cp1251);
std::string CellToStrRaw(const PCell cell);
PCell FlagsCell(const void* data, int32_t size);
uint32_t CellToFlags(const PCell cell);
PCell RouteCell(const PRoute route);  // nil route gives nil
// A read-only route into the cell itself, valid while the cell lives.
PRoute CellToRoute(const PCell cell);
PCell GUIDCell(const TGUID& guid);
void CellToGUID(const PCell cell, TGUID& guid);
PCell RectCell(const TRect& rect);
void CellToRect(const PCell cell, TRect& rect);
PCell PointCell(const TPoint& point);
void CellToPoint(const PCell cell, TPoint& point);
// A pair of integers (a size: width then height).
PCell SizeCell(int32_t cx, int32_t cy);
void CellToSize(const PCell cell, int32_t& cx, int32_t& cy);
void CellReadData(const PCell cell, void* buffer, int32_t size);

// Conversions and transfer.
void CellTypeName(const PCell cell, std::string& text);
std::string CellTypeName(const PCell cell);
int CellCompare(const PCell a, const PCell b);
void CellDescribe(const PCell cell, std::string& text);
std::string CellDescribe(const PCell cell);
void CellToHex(const PCell cell, std::string& text);
std::string CellToHex(const PCell cell);
// The bytes of a hex text as a block; raises when they do not make one whole cell.
PCell HexToCell(std::string_view text);
void CellSaveToStream(const PCell cell, TStream& stream);
// Validates the header against the bytes present before allocating.
PCell CellLoadFromStream(TStream& stream);
void CellSaveToFile(const PCell cell, const std::string& file_name);
PCell CellLoadFromFile(const std::string& file_name);
// A cell of new_type holding the zlib stream of the whole cell; level_index as in zstream.h
// (2: zlib's default). CellUnpack gives the cell back and raises when the bytes do not make one
// whole cell; the second form reads the zlib stream from bytes of any origin.
PCell CellPack(const PCell cell, uint8_t new_type, int level_index = 2);
PCell CellUnpack(const PCell packed);
PCell CellUnpack(const void* data, int32_t size);

// --- The region of pooled blocks; nothing outside the cells and blobs units uses cell_internal. ---
namespace cell_internal {

constexpr size_t kPoolRegionBytes = size_t{256} << 20;
// Nil until the first pooled block; then fixed for the life of the process. g_pool_base holds the
// same address for readers of pooled cells, who come after its one store: a plain read, which
// leaves the compiler free to hoist it. Any other reader takes the atomic.
extern constinit std::atomic<uint8_t*> g_pool_region;
extern constinit uint8_t* g_pool_base;

inline bool InPoolRegion(const void* p) {
  const uint8_t* base = g_pool_region.load(std::memory_order_relaxed);
  return base != nullptr && static_cast<const uint8_t*>(p) >= base &&
         static_cast<size_t>(static_cast<const uint8_t*>(p) - base) < kPoolRegionBytes;
}

}  // namespace cell_internal

// Owns a cell for the length of a scope.
class TCellHolder {
public:
  explicit TCellHolder(PCell cell = nullptr) : cell_(cell) {}
  ~TCellHolder() { CellFree(cell_); }
  TCellHolder(const TCellHolder&) = delete;
  TCellHolder& operator=(const TCellHolder&) = delete;
  TCellHolder(TCellHolder&& other) noexcept : cell_(other.release()) {}
  TCellHolder& operator=(TCellHolder&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  PCell get() const { return cell_; }
  PCell& ref() { return cell_; }
  PCell release() {
    PCell c = cell_;
    cell_ = nullptr;
    return c;
  }
  void reset(PCell cell = nullptr) {
    CellFree(cell_);
    cell_ = cell;
  }

private:
  PCell cell_;
};

}  // namespace qx
