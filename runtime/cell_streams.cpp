/*
 * Frames a cell as a 4-byte total size followed by the whole block, on top of the base streams'
 * primitives; zero or negative buffer counts are skipped.
 */
#include "runtime/cell_streams.h"

#include <cstdlib>

#include "platform/exceptions.h"

namespace qx {

void TCellWriteStream::WriteBool(bool value) { WriteByte(value ? 1 : 0); }

void TCellWriteStream::WriteBuf(const void* buffer, int32_t count) {
  if (count > 0) WriteBuffer(buffer, count);
}

void TCellWriteStream::WriteCell(const PCell cell) {
  const int32_t size = CellSize(cell);
  WriteInt(size);
  if (size > 0) WriteBuffer(cell, size);
}

void TCellWriteStream::WriteCellFree(PCell& cell) {
  TCellHolder holder(cell);
  cell = nullptr;
  WriteCell(holder.get());
}

bool TCellReadStream::ReadBool() { return ReadByte() != 0; }

void TCellReadStream::ReadBuf(void* buffer, int32_t count) {
  if (count > 0) ReadBuffer(buffer, count);
}

TCellHolder TCellReadStream::ReadCell() {
  const int32_t size = ReadInt();
  if (size == 0) return TCellHolder();
  // Checked before anything is allocated: the size comes from outside.
  if (size < 4 || size > kMaxCellSize || size > Remaining()) RaiseStreamReadError();
  // CellCreate takes the data length, so the 4 header bytes come off: a size of 12 makes 8 data
  // bytes. ReadBuffer then overwrites the header too, hence the check after it.
  TCellHolder cell(CellCreate(ctNone, nullptr, size - 4));
  ReadBuffer(cell.get(), size);
  if (CellSize(cell.get()) != size) RaiseStreamReadError();
  return cell;
}

}  // namespace qx
