#include "foundation/components/tree_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"

namespace qx {
namespace {

using Bytes = std::vector<uint8_t>;

PCell RawCell(const Bytes& bytes) {
  return CellCreate(ctNone, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Reads to the end; an item shows as name=value.
std::vector<std::string> Events(TStrTreeRead& reader) {
  std::vector<std::string> events;
  for (;;) {
    const int code = reader.Next();
    if (code == TStrTreeRead::kItem)
      events.push_back(reader.Name() + "=" + reader.Value());
    else
      events.push_back(std::to_string(code));
    if (code == TStrTreeRead::kEnd) return events;
  }
}

TEST(TreeStream, WrittenBytesAndReadEvents) {
  struct Case {
    const char* what;
    std::function<void(TStrTreeWrite&)> write;
    Bytes bytes;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"nothing written", [](TStrTreeWrite&) {}, {}, {"3"}},
      {"an item with children",
       [](TStrTreeWrite& w) {
         w.WriteItem("a", "1");
         w.BeginChildren();
         w.WriteItem("b", "2");
         w.EndChildren();
       },
       {0x01, 0x01, 0, 0, 0, 'a', 0x01, 0, 0, 0, '1', 0x02, 0x01, 0x01, 0, 0, 0, 'b', 0x01, 0, 0, 0, '2', 0x03},
       {"a=1", "1", "b=2", "2", "3"}},
      {"empty name and value", [](TStrTreeWrite& w) { w.WriteItem("", ""); }, {0x01, 0, 0, 0, 0, 0, 0, 0, 0},
       {"=", "3"}},
      {"texts in code page 1251", [](TStrTreeWrite& w) { w.WriteItem("Имя", "Ёж"); },
       {0x01, 0x03, 0, 0, 0, 0xC8, 0xEC, 0xFF, 0x02, 0, 0, 0, 0xA8, 0xE6},
       {"Имя=Ёж", "3"}},
  };
  for (const Case& c : cases) {
    TStrTreeWrite writer;
    c.write(writer);
    TCellHolder cell = writer.GetData();
    EXPECT_EQ(CellType(cell.get()), ctNone) << c.what;
    EXPECT_EQ(CellBytes(cell.get()), c.bytes) << c.what;
    TStrTreeRead reader;
    reader.SetData(cell.release());  // the reader owns the cell
    EXPECT_EQ(Events(reader), c.events) << c.what;
    EXPECT_EQ(reader.Next(), TStrTreeRead::kEnd) << c.what;  // stays at the end
  }
}

TEST(TreeStream, WriterStartsEmptyAfterGetData) {
  TStrTreeWrite writer;
  writer.WriteItem("a", "1");
  // No reader takes over these cells, so holders own them.
  TCellHolder first(writer.GetData());
  writer.BeginChildren();
  TCellHolder second(writer.GetData());
  EXPECT_EQ(CellBytes(second.get()), Bytes{0x02});
}

TEST(TreeStream, DamagedData) {
  struct Case {
    const char* what;
    Bytes bytes;
    int good_events;  // Next answers before the failure
    bool stream_error;
  };
  // Cut-off data and an unknown tag fail with different exceptions. The length FF FF FF 7F is
  // 2147483647, far more than the one byte left, and FF FF FF FF reads as -1; both must fail as
  // read errors.
  const Case cases[] = {
      {"tag 4", {0x04}, 0, false},
      {"tag 0 after an item", {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, 1, false},
      {"ends inside a length", {0x01, 0x01, 0}, 0, true},
      {"ends inside a text", {0x01, 0x05, 0, 0, 0, 'a', 'b'}, 0, true},
      {"value missing", {0x01, 0x01, 0, 0, 0, 'a'}, 0, true},
      {"length beyond the data", {0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 0, true},
      {"negative length", {0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 0, true},
  };
  for (const Case& c : cases) {
    TStrTreeRead reader;
    reader.SetData(RawCell(c.bytes));
    // Damage is reported only when Next reaches it, so the events before it still arrive.
    for (int i = 0; i < c.good_events; ++i) reader.Next();
    if (c.stream_error) {
      EXPECT_THROW(reader.Next(), EReadError) << c.what;
    } else {
      try {
        reader.Next();
        ADD_FAILURE() << c.what;
      } catch (const EQXException& e) {
        EXPECT_EQ(e.Message(), "Ошибка в потоке") << c.what;
      }
    }
  }
}

TEST(TreeStream, SetDataReplacesTheCell) {
  TStrTreeRead reader;
  reader.SetData(RawCell({0x02}));
  EXPECT_EQ(reader.Next(), TStrTreeRead::kBeginChildren);
  reader.SetData(RawCell({0x03}));  // the first cell is freed
  EXPECT_EQ(reader.Next(), TStrTreeRead::kEndChildren);
  // A null cell reads like empty data.
  reader.SetData(nullptr);
  EXPECT_EQ(reader.Next(), TStrTreeRead::kEnd);
}

TEST(CellStreamBase, WrongDirection) {
  TCustomCellWriteStream writer;
  writer.WriteByte(1);
  uint8_t b = 0;
  try {
    writer.Read(&b, 1);
    ADD_FAILURE();
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Недопустимо чтение");
    EXPECT_FALSE(e.Quiet);
  }
  TCellHolder cell(writer.ToCell());
  TCustomCellReadStream reader;
  // Unlike the tree reader above, this stream is lent the pointer: the holder keeps the cell and,
  // being declared first, outlives the reader.
  reader.SetCell(cell.get());
  try {
    reader.Write(&b, 1);
    ADD_FAILURE();
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Недопустима запись");
    EXPECT_FALSE(e.Quiet);
  }
  // The refused write did not move the position, so the single byte is still there to read.
  EXPECT_EQ(reader.ReadByte(), 1);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_THROW(reader.ReadByte(), EReadError);
}

}  // namespace
}  // namespace qx
