/*
 * Turns a script value into one raw cell and back by writing and reading a tagged byte stream
 * recursively. WriteValue and ReadValue mirror each other tag by tag, and both carry a depth that
 * starts at 1 and grows by one per list, so a change of layout or limit on one side must be made
 * on the other too. Failures leave as exceptions, never as a partial value.
 */
#include "script/exec/value_streams.h"

#include <string>

#include "foundation/cells/errors.h"
#include "model/atoms/atom_registry.h"
#include "platform/byte_order.h"
#include "platform/streams.h"

namespace qx {

namespace {

constexpr uint8_t kTagNil = 0;
constexpr uint8_t kTagAtom = 1;
constexpr uint8_t kTagList = 2;
// The cell header and the atom class number.
constexpr int32_t kAtomCellHead = 8;

void PutInt(TMemoryStream& stream, int32_t value) {
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(value));
  stream.WriteBuffer(bytes, 4);
}

void WriteValue(TMemoryStream& stream, TValue* value, int32_t depth) {
  const uint8_t nil = kTagNil;
  if (value == nullptr) {
    stream.WriteBuffer(&nil, 1);
    return;
  }
  if (TValueAtomCustom* atom_value = value->AsAtomValue()) {
    TCellHolder cell(AtomValueToCell(atom_value->GetAtom()));
    if (cell.get() == nullptr) {
      // Without an atom it means what nil means to a script.
      stream.WriteBuffer(&nil, 1);
      return;
    }
    const uint8_t tag = kTagAtom;
    stream.WriteBuffer(&tag, 1);
    PutInt(stream, CellSize(cell.get()));
    stream.WriteBuffer(cell.get(), CellSize(cell.get()));
    return;
  }
  // Only lists are held to the nesting limit: a list at depth 256 is written and one at 257 is
  // refused, while an atom or nil inside the list at 256 still passes.
  TValueListCustom* list = value->AsListValue();
  if (list == nullptr) RaiseError("Неизвестный тип значения для сохранения в поток");
  // What is written must read back: a list may even hold itself.
  if (depth > kMaxScriptValueNesting) RaiseError("Превышена вложенность списков значения");
  const uint8_t tag = kTagList;
  stream.WriteBuffer(&tag, 1);
  PutInt(stream, list->Count());
  std::unique_ptr<TValueListIteratorCustom> items = list->CreateIterator();
  int32_t written = 0;
  while (items->MoveNext()) {
    WriteValue(stream, items->Current(), depth + 1);
    ++written;
  }
  // The count went out before the elements, so a mismatch would make the reader take later bytes
  // for elements or leave some unread; the whole write fails instead.
  if (written != list->Count()) RaiseError("Список изменился во время записи в поток");
}

[[noreturn]] void RaiseDamaged(const std::string& what) { RaiseError("Поток значения поврежден: " + what); }

int32_t GetInt(TMemoryStream& stream) {
  uint8_t bytes[4];
  stream.ReadBuffer(bytes, 4);
  return static_cast<int32_t>(GetLE32(bytes));
}

int64_t BytesLeft(TMemoryStream& stream) { return stream.Size() - stream.Position(); }

TValuePtr<> ReadValue(TMemoryStream& stream, int32_t depth) {
  uint8_t tag = 0;
  stream.ReadBuffer(&tag, 1);
  if (tag == kTagNil) return nullptr;
  if (tag == kTagAtom) {
    const int32_t length = GetInt(stream);
    // The length includes the cell header: with 6 data bytes after the class number it is 4 + 4 +
    // 6 = 14, and the least is 8, an atom without data.
    if (length < kAtomCellHead || length > kMaxCellSize) RaiseDamaged("длина атома " + std::to_string(length));
    if (length > BytesLeft(stream)) RaiseDamaged("атом длиннее потока");
    uint8_t head[4];
    stream.ReadBuffer(head, 4);
    const uint32_t header = GetLE32(head);
    if (static_cast<int32_t>(header & 0xFFFFFF) != length || (header >> 24) != ctNone)
      RaiseDamaged("заголовок атома не совпадает с его длиной");
    // CellCreate supplies the new cell's header, so only what follows the 4 header bytes already
    // read is copied: 10 bytes for a length of 14.
    TCellHolder cell(CellCreate(ctNone, nullptr, length - 4));
    stream.ReadBuffer(CellData(cell.get()), length - 4);
    return MakeValue<TValueAtom>(CellToAtomValue(cell.get()));
  }
  if (tag != kTagList) RaiseError("Неизвестный тип загружаемого значения");
  if (depth > kMaxScriptValueNesting) RaiseDamaged("слишком глубокая вложенность списков");
  const int32_t count = GetInt(stream);
  // Every element takes at least its tag byte.
  if (count < 0 || count > BytesLeft(stream)) RaiseDamaged("число элементов " + std::to_string(count));
  TValuePtr<TValueListSimple> list = MakeValue<TValueListSimple>();
  for (int32_t i = 0; i < count; ++i) list->Add(ReadValue(stream, depth + 1));
  return list;
}

}  // namespace

PCell ScriptValueToBlob(TValue* value) {
  TMemoryStream stream;
  WriteValue(stream, value, 1);
  // The cell's own 4-byte header counts toward kMaxCellSize, hence the 4 taken off.
  if (stream.Size() > kMaxCellSize - 4) RaiseError("Значение слишком велико для записи в поток");
  return CellCreate(ctNone, stream.Memory(), static_cast<int32_t>(stream.Size()));
}

TValuePtr<> ScriptValueFromBlob(const PCell cell) {
  if (cell == nullptr) return nullptr;
  TMemoryStream stream;
  stream.WriteBuffer(CellData(cell), CellDataSize(cell));
  // Writing left the position at the end, so without this the first read would find no bytes.
  stream.SetPosition(0);
  return ReadValue(stream, 1);
}

}  // namespace qx
