#include "foundation/files/text_header_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "foundation/cells/errors.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

class TextHeaderStreamTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("hdrstream"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
  std::string Bytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // test opens it again.
  void Put(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string dir_;
};

TEST_F(TextHeaderStreamTest, NewFileGetsAHeaderOfSpacesAndAnEmptyBody) {
  const std::string path = dir_ + "sub/deeper/a.bin";  // the folders are made too
  {
    // The inner block closes the stream before the raw bytes are read.
    TFileStreamWithTextHeader f(path, 1024, fmCreate);
    EXPECT_EQ(f.Size(), 0);
    EXPECT_EQ(f.FileSize(), 1024);
    EXPECT_EQ(f.Position(), 0);
  }
  EXPECT_EQ(Bytes(path), std::string(1024, ' '));
}

TEST_F(TextHeaderStreamTest, FieldsArePaddedOrCutAndReadBack) {
  const std::string path = dir_ + "b.bin";
  TFileStreamWithTextHeader f(path, 1024, fmCreate);
  f.WriteHeaderInt(100, 42, 10);
  // Text longer than its field is cut without an error: only "ABCDEFGH" of the twelve letters is
  // kept.
  f.WriteHeaderText(200, "ABCDEFGHIJKL", 8);
  f.WriteHeaderText(300, "Банк", 6);  // one byte per letter on disk
  f.WriteHeaderInt(400, -1, 8);
  EXPECT_EQ(f.ReadHeaderInt(100, 10, false), 42);
  // Reading as text returns the padding too; the numeric read ignores it.
  EXPECT_EQ(f.ReadHeaderText(100, 10), "42        ");
  EXPECT_EQ(f.ReadHeaderText(200, 8), "ABCDEFGH");
  EXPECT_EQ(f.ReadHeaderText(300, 6), "Банк  ");
  EXPECT_EQ(f.ReadHeaderInt(400, 8, false), -1);
  f.Flush();
  std::string bytes = Bytes(path);
  // The slice takes two bytes on either side of the ten-byte field, which shows that the write
  // stayed inside it.
  EXPECT_EQ(bytes.substr(98, 14), "  42          ");
  EXPECT_EQ(bytes.substr(200, 9), "ABCDEFGH ");
  EXPECT_EQ(bytes.substr(300, 6), "\xC1\xE0\xED\xEA  ");
  EXPECT_EQ(bytes.size(), 1024u);
}

TEST_F(TextHeaderStreamTest, NumberFieldsThatDoNotReadAsNumbers) {
  // Blank fields read as 0, and blanks or a tab around the digits are skipped, but any other
  // character raises. The largest value that fits is 2147483647, one below the last row.
  struct Case {
    std::string field;  // 10 bytes at offset 100
    bool raises;
    int32_t value;  // when it does not raise
  } cases[] = {
      {"12AB      ", true, 0},
      {"abc       ", true, 0},
      {"          ", false, 0},
      {std::string(10, '\0'), false, 0},  // a header padded with zero bytes reads as empty
      {" 77\t      ", false, 77},
      {"2147483648", true, 0},  // beyond 32 bits
  };
  const std::string path = dir_ + "c.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    { TFileStreamWithTextHeader f(path, 1024, fmCreate); }
    // The field is patched in the closed file because the stream's own writers could not produce
    // such content. Each field is ten bytes long, so the file keeps its size.
    std::string bytes = Bytes(path);
    bytes.replace(100, 10, c.field);
    Put(path, bytes);
    TFileStreamWithTextHeader f(path, 1024, fmOpenRead);
    if (c.raises) {
      EXPECT_THROW(f.ReadHeaderInt(100, 10, false), EConvertError);
      // With the last argument true the same bad field gives 0 instead of an exception.
      EXPECT_EQ(f.ReadHeaderInt(100, 10, true), 0);
    } else {
      EXPECT_EQ(f.ReadHeaderInt(100, 10, false), c.value);
    }
  }
}

TEST_F(TextHeaderStreamTest, ANumberTooWideForItsFieldIsRefusedNotCut) {
  TFileStreamWithTextHeader f(dir_ + "d.bin", 1024, fmCreate);
  f.WriteHeaderInt(25, 7, 8);
  // Nine digits do not fit in eight bytes, and cutting them would store a different number,
  // 12345678. The width is checked before anything is written, so the 7 survives.
  EXPECT_THROW(f.WriteHeaderInt(25, 123456789, 8), EQXException);
  EXPECT_EQ(f.ReadHeaderInt(25, 8, false), 7);
}

TEST_F(TextHeaderStreamTest, FieldsBeyondTheEndReadEmptyAndWritesExtendTheFile) {
  TFileStreamWithTextHeader f(dir_ + "e.bin", 16, fmCreate);
  // The field would span bytes 10 to 19 of a 16-byte file; it reads as empty, not as the six bytes
  // that exist.
  EXPECT_EQ(f.ReadHeaderText(10, 10), "");
  EXPECT_EQ(f.ReadHeaderInt(10, 10, false), 0);
  // Offsets are not limited to the header: this field starts beyond its 16 bytes and ends at 30 +
  // 4 = 34, the new file size.
  f.WriteHeaderText(30, "x", 4);
  EXPECT_EQ(f.FileSize(), 34);
  EXPECT_EQ(f.ReadHeaderText(30, 4), "x   ");
}

TEST_F(TextHeaderStreamTest, BodyPositionsCountFromTheHeader) {
  const std::string path = dir_ + "f.bin";
  {
    TFileStreamWithTextHeader f(path, 1024, fmCreate);
    f.SetPosition(0);
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.Position(), 10);
    // The argument counts from the body but the result from the file: 1024 + 2 = 1026. Likewise
    // one byte before the end is 1034 - 1 = 1033 below.
    EXPECT_EQ(f.Seek(2, soBeginning), 1026);
    char two[2];
    EXPECT_EQ(f.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "23");
    EXPECT_EQ(f.Seek(-1, soEnd), 1033);
    // Four body bytes make a file of 1028; growing the file to 1030 then gives a body of 6, whose
    // last two bytes are zero.
    f.SetSize(4);
    EXPECT_EQ(f.FileSize(), 1028);
    f.SetFileSize(1030);
    EXPECT_EQ(f.Size(), 6);
  }
  std::string bytes = Bytes(path);
  EXPECT_EQ(bytes.substr(1024, 4), "0123");
  EXPECT_EQ(bytes.substr(1028), std::string(2, '\0'));
}

// Field reads come from a copy of the header: after each way of changing the file through the
// stream, a field reads what the file holds, and the position is where a read from the file leaves it.
TEST_F(TextHeaderStreamTest, FieldsReadWhatTheFileHoldsAfterEveryChangeThroughTheStream) {
  const std::string path = dir_ + "h.bin";
  const struct Case {
    const char* name;
    std::function<void(TFileStreamWithTextHeader& f)> change;
    std::string field;  // the 8 bytes at offset 16, as the file must then have them
  } cases[] = {
      {"a field written", [](TFileStreamWithTextHeader& f) { f.WriteHeaderInt(16, 42, 8); }, "42      "},
      {"a text field written over part of it",
       [](TFileStreamWithTextHeader& f) { f.WriteHeaderText(12, "abcdefgh", 8); }, "efgh567 "},
      {"a body write from a position inside the header",
       [](TFileStreamWithTextHeader& f) {
         f.Seek(16 - 1024, soBeginning);  // file offset 16
         f.Write("XY", 2);
       }, "XY34567 "},
      {"a body write after a field read", [](TFileStreamWithTextHeader& f) {
         f.ReadHeaderText(10, 6);  // leaves the position at 16, inside the header
         f.Write("Z", 1);
       }, "Z234567 "},
      {"the file cut into the header and read again",
       [](TFileStreamWithTextHeader& f) {
         f.SetFileSize(20);
         f.SetFileSize(1024);
       }, std::string("1234\0\0\0\0", 8)},
      {"the body written", [](TFileStreamWithTextHeader& f) {
         f.SetPosition(0);
         f.Write("body", 4);
       }, "1234567 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    {
      TFileStreamWithTextHeader f(path, 1024, fmCreate);
      f.WriteHeaderInt(16, 1234567, 8);
    }
    TFileStreamWithTextHeader f(path, 1024, fmOpenReadWrite);
    EXPECT_EQ(f.ReadHeaderInt(16, 8, false), 1234567);  // the copy is made
    c.change(f);
    EXPECT_EQ(f.ReadHeaderText(16, 8), c.field);
    EXPECT_EQ(f.Position(), 16 + 8 - 1024);
    EXPECT_EQ(Bytes(path).substr(16, 8), c.field);
    char next = 0;
    ASSERT_EQ(f.Read(&next, 1), 1);  // from where the field read left the position
    EXPECT_EQ(next, Bytes(path)[24]);
  }
}

TEST_F(TextHeaderStreamTest, AShortFileOpenedReadOnlyIsExtendedWithoutSpaces) {
  const std::string path = dir_ + "g.bin";
  Put(path, std::string(100, 'q'));
  // Even a read-only open first brings a short file up to the full header, here with 1024 - 100 =
  // 924 zero bytes.
  TFileStreamWithTextHeader f(path, 1024, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(f.FileSize(), 1024);
  EXPECT_EQ(Bytes(path), std::string(100, 'q') + std::string(924, '\0'));
  // Still read-only: a write moves nothing.
  f.SetPosition(0);
  EXPECT_EQ(f.Write("z", 1), 0);
  // And still denying writers.
  EXPECT_THROW(TFileStream(path, fmOpenWrite), EFOpenError);
}

TEST_F(TextHeaderStreamTest, ShortFileExtendedInPlaceForExactWriteModes) {
  for (uint16_t mode : {fmOpenWrite, fmOpenReadWrite}) {
    // The mode is part of the name, so the two rounds use separate files.
    const std::string path = dir_ + "h" + std::to_string(mode) + ".bin";
    Put(path, "abc");
    TFileStreamWithTextHeader f(path, 64, mode);
    EXPECT_EQ(f.FileSize(), 64);
    EXPECT_EQ(Bytes(path), "abc" + std::string(61, '\0'));
  }
}

TEST_F(TextHeaderStreamTest, OneSystemFlushForTwoFlushesAfterOneWrite) {
  TFileStreamWithTextHeader f(dir_ + "i.bin", 1024, fmCreate);
  // The new header is itself an unflushed change; flushing it here keeps it out of the count.
  f.Flush();  // the header of spaces
  // The counter is shared by all streams, so only differences from this value mean anything.
  const int64_t before = TFlushFileStream::SystemFlushCount();
  f.Write("x", 1);
  f.Flush();
  f.Flush();
  EXPECT_EQ(TFlushFileStream::SystemFlushCount() - before, 1);
  f.WriteHeaderInt(0, 1, 2);
  f.Flush();
  EXPECT_EQ(TFlushFileStream::SystemFlushCount() - before, 2);
  f.SetSize(0);  // a cut is a change too
  f.Flush();
  EXPECT_EQ(TFlushFileStream::SystemFlushCount() - before, 3);
}

TEST_F(TextHeaderStreamTest, WithoutAStreamEveryCallRaises) {
  TFileStreamWithTextHeader f(dir_ + "j.bin", 8, fmCreate);
  f.SetStream(nullptr);
  EXPECT_THROW(f.Flush(), EQXException);
  EXPECT_THROW(f.Size(), EQXException);
  // The flag that turns a bad number into 0 covers the missing stream as well.
  EXPECT_EQ(f.ReadHeaderInt(0, 2, true), 0);
}

TEST_F(TextHeaderStreamTest, MissingFileOpenedForReadingRaisesTheOpenError) {
  // Opening for reading creates neither the file nor its folder, unlike fmCreate.
  EXPECT_THROW(TFileStreamWithTextHeader(dir_ + "none/k.bin", 8, fmOpenRead), EFOpenError);
}

}  // namespace
}  // namespace qx
