#include "foundation/components/tree_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/cells/errors.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace qx {

namespace {

// The tag values are part of the stored data: changing one makes cells already written unreadable.
constexpr uint8_t kTagItem = 1;
constexpr uint8_t kTagBegin = 2;
constexpr uint8_t kTagEnd = 3;

}  // namespace

// --- TCustomCellWriteStream ---

int64_t TCustomCellWriteStream::Read(void*, int64_t) { RaiseError("Недопустимо чтение"); }

void TCustomCellWriteStream::WriteByte(uint8_t value) { WriteBuffer(&value, 1); }

void TCustomCellWriteStream::WriteInt(int32_t value) {
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(value));
  WriteBuffer(bytes, 4);
}

void TCustomCellWriteStream::WriteStr(std::string_view utf8) {
  // The length counts converted bytes: "да" takes 4 bytes in UTF-8 but 2 here, so 6 bytes are
  // written with the length.
  const std::string text = Utf8ToCp1251(utf8);
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) RaiseError("Размер ячейки >16Mb");
  WriteInt(static_cast<int32_t>(text.size()));
  WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

TCellHolder TCustomCellWriteStream::ToCell() const {
  const int64_t size = const_cast<TCustomCellWriteStream*>(this)->Size();
  if (size > kMaxCellSize - 4) RaiseError("Размер ячейки >16Mb");
  return TCellHolder(CellCreate(ctNone, Memory(), static_cast<int32_t>(size)));
}

// --- TCustomCellReadStream ---

int64_t TCustomCellReadStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const int64_t n = std::min(count, Remaining());
  if (n > 0) std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomCellReadStream::Write(const void*, int64_t) { RaiseError("Недопустима запись"); }

// Nothing is clamped: soCurrent with -5 from position 2 stores -3, and Read then answers 0 until
// the position is moved back.
int64_t TCustomCellReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = size_ + offset; break;
  }
  return position_;
}

void TCustomCellReadStream::SetCell(const PCell cell) {
  // This points into the cell's own data, so the cell must stay alive while the stream reads it.
  data_ = CellData(cell);
  size_ = CellDataSize(cell);
  position_ = 0;
}

uint8_t TCustomCellReadStream::ReadByte() {
  uint8_t value = 0;
  ReadBuffer(&value, 1);
  return value;
}

int32_t TCustomCellReadStream::ReadInt() {
  uint8_t bytes[4];
  ReadBuffer(bytes, 4);
  return static_cast<int32_t>(GetLE32(bytes));
}

std::string TCustomCellReadStream::ReadStr() {
  const int32_t length = ReadInt();
  // Checked before anything is allocated: the length comes from outside.
  if (length < 0 || position_ < 0 || length > Remaining()) RaiseStreamReadError();
  std::string text(static_cast<size_t>(length), '\0');
  ReadBuffer(text.data(), length);
  return Cp1251ToUtf8(text);
}

// --- TStrTreeWrite ---

void TStrTreeWrite::WriteItem(std::string_view name, std::string_view value) {
  stream_.WriteByte(kTagItem);
  stream_.WriteStr(name);
  stream_.WriteStr(value);
}

void TStrTreeWrite::BeginChildren() { stream_.WriteByte(kTagBegin); }

void TStrTreeWrite::EndChildren() { stream_.WriteByte(kTagEnd); }

TCellHolder TStrTreeWrite::GetData() {
  TCellHolder cell(stream_.ToCell());
  stream_.Clear();
  return cell;
}

// --- TStrTreeRead ---

TStrTreeRead::~TStrTreeRead() { CellFree(cell_); }

void TStrTreeRead::SetData(PCell cell) {
  // Setting the same cell again only rewinds; freeing it here would leave the stream reading
  // released memory.
  if (cell != cell_) CellFree(cell_);
  cell_ = cell;
  stream_.SetCell(cell_);
}

int TStrTreeRead::Next() {
  if (stream_.AtEnd()) return kEnd;
  switch (stream_.ReadByte()) {
    case kTagItem:
      name_ = stream_.ReadStr();
      value_ = stream_.ReadStr();
      return kItem;
    // name_ and value_ still hold the last item read, so the caller can tell which item the
    // children follow.
    case kTagBegin: return kBeginChildren;
    case kTagEnd: return kEndChildren;
    default: RaiseError("Ошибка в потоке");
  }
}

}  // namespace qx
