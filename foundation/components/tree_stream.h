// Name-value tree streams: a tree of named text values packed into one untyped cell, written item by
// item with nesting marks (TStrTreeWrite) and read back event by event (TStrTreeRead).
//
// Data: a sequence of entries, each starting with a tag byte: 1 an item (name, then value, each a
// little-endian signed 32-bit byte count and the bytes), 2 begin children (of the last item), 3 end
// children. The data ends with the cell. The balance of begin and end marks is the callers' concern.
//
// The byte-level cell streams live here too: the application runtime's TCellWriteStream and
// TCellReadStream derive from them and add their other primitives. Texts travel in code page 1251,
// as every stored and sent text does: the streams convert from and to the UTF-8 of memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cells.h"
#include "platform/streams.h"

namespace qx {

// A memory stream that only writes. Reading raises "Недопустимо чтение".
class TCustomCellWriteStream : public TMemoryStream {
public:
  int64_t Read(void* buffer, int64_t count) override;

  void WriteByte(uint8_t value);
  void WriteInt(int32_t value);
  // The text in code page 1251: its length as a 32-bit integer, then its bytes without a terminator.
  void WriteStr(std::string_view utf8);
  // A new untyped cell (type 0) holding every byte written so far; the caller owns it. More than a
  // cell holds raises "Размер ячейки >16Mb".
  TCellHolder ToCell() const;
};

// A read-only stream over the data of a cell that stays the caller's and must outlive the reading.
// Writing raises "Недопустима запись"; reading beyond the end raises EReadError "Stream read error".
class TCustomCellReadStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

  // Reads from the first data byte of the cell (nil: no data).
  void SetCell(const PCell cell);
  uint8_t ReadByte();
  int32_t ReadInt();
  // A 32-bit length and that many bytes of code page 1251, as UTF-8; a length beyond the data
  // raises the read error.
  std::string ReadStr();
  bool AtEnd() const { return position_ >= size_; }

protected:
  int64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }

private:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

class TStrTreeWrite : public TObject {
public:
  void WriteItem(std::string_view name, std::string_view value);
  void BeginChildren();
  void EndChildren();
  // The entries written as a new untyped cell; the writer starts empty again.
  TCellHolder GetData();

private:
  TCustomCellWriteStream stream_;
};

class TStrTreeRead : public TObject {
public:
  // The codes of Next.
  static constexpr int kItem = 0;
  static constexpr int kBeginChildren = 1;
  static constexpr int kEndChildren = 2;
  static constexpr int kEnd = 3;

  TStrTreeRead() = default;
  ~TStrTreeRead() override;
  TStrTreeRead(const TStrTreeRead&) = delete;
  TStrTreeRead& operator=(const TStrTreeRead&) = delete;

  // Frees the cell read before and takes this one, from its first byte.
  void SetData(PCell cell);
  // Reads one entry: 0 an item (Name and Value are then its texts), 1 begin children, 2 end children,
  // 3 the end of the data. Another tag raises "Ошибка в потоке"; data ending inside an item raises
  // the stream's read error.
  int Next();
  const std::string& Name() const { return name_; }
  const std::string& Value() const { return value_; }

private:
  std::string value_;
  std::string name_;
  TCustomCellReadStream stream_;
  PCell cell_ = nullptr;
};

}  // namespace qx
