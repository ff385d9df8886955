// Cell streams: memory streams with which larger data (selection pages, report pages) are written
// into one untyped cell for the transport and read back. All numbers are little-endian:
//   byte, Boolean  1 byte (Boolean 0 or 1)
//   integer        4 bytes, signed
//   string         4-byte length n, then n bytes (no terminator)
//   raw buffer     the bytes as they are
//   cell           4-byte total size of the cell (0 for no cell), then the whole cell, header included
// The byte, integer and string primitives and the refusal of the wrong direction come from the
// foundation's base classes, which the foundation's tree streams use.
#pragma once

#include <cstdint>

#include "foundation/cells/cells.h"
#include "foundation/components/tree_stream.h"

namespace qx {

// Writes only; reading raises "Недопустимо чтение". ToCell gives everything written as one untyped
// cell (the caller owns it) and leaves the stream as it is.
class TCellWriteStream : public TCustomCellWriteStream {
public:
  void WriteBool(bool value);
  void WriteBuf(const void* buffer, int32_t count);
  // nil writes a zero size.
  void WriteCell(const PCell cell);
  // WriteCell, then the cell is freed (also when writing fails) and the variable set to nil.
  void WriteCellFree(PCell& cell);
};

// Reads from a cell's data (SetCell; the cell stays the caller's and must outlive the reading);
// writing raises "Недопустима запись", reading beyond the end EReadError "Stream read error".
class TCellReadStream : public TCustomCellReadStream {
public:
  bool ReadBool();
  void ReadBuf(void* buffer, int32_t count);
  // A new block holding the whole cell; nil for a zero size. A size that does not match the cell's
  // own header, or runs beyond the data, raises the read error.
  TCellHolder ReadCell();
};

}  // namespace qx
