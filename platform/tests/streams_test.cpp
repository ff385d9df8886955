/*
 * Puts the memory stream and the file stream through one set of checks, then tests what belongs to
 * one of them alone. The shared checks get their stream from Make, which picks the kind by the
 * test parameter. Contents are compared through ReadAll, which rewinds first and leaves the
 * position at the end. File tests use fixed names inside a temporary folder made anew for each
 * test. They cover modes, error texts and sharing rules, the last also between two processes.
 */
#include "platform/streams.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/files.h"

namespace qx {
namespace {

class StreamsTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxstreams"); }
  // The streams a test body declares are already closed here, since its locals go before TearDown
  // runs.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Plain concatenation: it relies on MakePrivateTempDir answering a folder that ends in a
  // delimiter.
  std::string Path(const std::string& name) const { return dir_ + name; }

  // ReadBuffer raises when fewer bytes arrive than Size promised, so a stream that overstates its
  // size fails here rather than giving back padding zeros.
  static std::string ReadAll(TStream& s) {
    s.SetPosition(0);
    std::string out(static_cast<size_t>(s.Size()), '\0');
    s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
  }

  std::string dir_;
};

// The same behaviours hold for a block of memory and for a file.
class StreamKindTest : public StreamsTest, public ::testing::WithParamInterface<bool> {
protected:
  // The tests read back what they wrote to this stream, so fmCreate has to grant reading as well
  // as writing.
  std::unique_ptr<TStream> Make() {
    if (GetParam()) return std::make_unique<TFileStream>(Path("s.bin"), fmCreate);
    return std::make_unique<TMemoryStream>();
  }
};

TEST_P(StreamKindTest, SeekTable) {
  auto s = Make();
  s->WriteBuffer("0123456789", 10);
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t position;
    std::string next_two;  // what a read of 2 bytes gives there
  };
  // Over ten bytes, 3 from position 0 gives 3, -3 from the end gives 7, and -4 from that 7 gives 3
  // again. The last row goes to 15, past the end, where a read answers 0 bytes instead of raising.
  const Case cases[] = {
      {0, soBeginning, 0, "01"}, {3, soCurrent, 3, "34"}, {-3, soEnd, 7, "78"},
      {-4, soCurrent, 3, "34"},  {0, soEnd, 10, ""},      {5, soEnd, 15, ""},
  };
  // Each case starts where the previous one left the position.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(s->Seek(c.offset, c.origin), c.position);
    EXPECT_EQ(s->Position(), c.position);
    char buf[2] = {};
    int64_t n = s->Read(buf, 2);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.next_two);
    // The read moved the position by up to two bytes; without this, the soCurrent rows would count
    // from the wrong place.
    s->SetPosition(c.position);
  }
  // Seeking to 15 alone must not grow the stream; that takes a write.
  EXPECT_EQ(s->Size(), 10);
}

TEST_P(StreamKindTest, WritePastEndFillsGapWithZeros) {
  auto s = Make();
  s->WriteBuffer("ab", 2);
  // Three bytes past the end of "ab": offsets 2 to 4 become the gap, z lands at 5 and the size
  // becomes 6.
  s->SetPosition(5);
  s->WriteBuffer("z", 1);
  EXPECT_EQ(s->Size(), 6);
  // The length is given because the literal holds zero bytes; without it the string would stop
  // after "ab".
  EXPECT_EQ(ReadAll(*s), std::string("ab\0\0\0z", 6));
}

TEST_P(StreamKindTest, ShortReadRaisesReadError) {
  auto s = Make();
  s->WriteBuffer("abc", 3);
  s->SetPosition(1);
  char buf[8];
  EXPECT_EQ(s->Read(buf, 8), 2);  // a plain read just answers less
  s->SetPosition(1);
  try {
    // From position 1 two of the three bytes remain, so asking for three must raise, where Read
    // above answered 2.
    s->ReadBuffer(buf, 3);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    // A file stream names its file, in the program's language.
    auto* file = dynamic_cast<TFileStream*>(s.get());
    EXPECT_EQ(std::string(e.what()), file == nullptr ? std::string("Stream read error")
                                                       : "Ошибка чтения файла \"" + file->FileName() +
                                                             "\": данные кончились раньше, чем ожидалось");
  }
}

TEST_P(StreamKindTest, SetSizeTruncatesAndExtends) {
  auto s = Make();
  s->WriteBuffer("abcdef", 6);
  s->SetSize(3);
  EXPECT_EQ(s->Size(), 3);
  s->SetSize(5);
  // The bytes cut off before must not come back.
  EXPECT_EQ(ReadAll(*s), std::string("abc\0\0", 5));
}

TEST_P(StreamKindTest, WritesAfterAShrinkShowNoCutOffBytes) {
  auto s = Make();
  s->WriteBuffer("abcdefgh", 8);
  // The position stood at 8 and must fall to 2 with the size; otherwise the next write would leave
  // a gap instead of appending.
  s->SetSize(2);
  s->WriteBuffer("x", 1);  // appended at the end
  // The size is 3 now, so offsets 3 and 4, which once held "de", must read as zeros.
  s->SetPosition(5);
  s->WriteBuffer("z", 1);  // past the end, over bytes the shrink cut off
  EXPECT_EQ(ReadAll(*s), std::string("abx\0\0z", 6));
}

TEST_P(StreamKindTest, CopyFromWholeOrCount) {
  TMemoryStream source;
  source.WriteBuffer("hello world", 11);
  auto s = Make();
  // Count 0 copies everything from the start, wherever the source stood.
  EXPECT_EQ(s->CopyFrom(source, 0), 11);
  source.SetPosition(6);
  // A nonzero count copies from where the source stands: five bytes from 6 are "world", added
  // after the first copy.
  EXPECT_EQ(s->CopyFrom(source, 5), 5);
  EXPECT_EQ(ReadAll(*s), "hello worldworld");
  // Three bytes, "rld", remain from here, so a count of 5 cannot be met and raises.
  source.SetPosition(8);
  EXPECT_THROW(s->CopyFrom(source, 5), EReadError);
}

TEST_P(StreamKindTest, LargeTransfersAcrossBufferSizes) {
  std::string data(200000, '\0');
  // i * 7 alone repeats every 256 bytes; the i / 251 term shifts each repeat, so a 4096-byte chunk
  // copied twice or out of place would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  TMemoryStream source;
  source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  auto s = Make();
  s->CopyFrom(source, 0);
  EXPECT_EQ(ReadAll(*s), data);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, StreamKindTest, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "File" : "Memory"; });

TEST_F(StreamsTest, MemoryStreamPositionFollowsShrink) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  s.SetSize(10);
  // Growing leaves the position alone; only the shrink had to pull it back from 6.
  EXPECT_EQ(s.Position(), 2);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST_F(StreamsTest, MemoryStreamFileRoundTripUsesBackslashPaths) {
  ASSERT_TRUE(CreateDir(Path("sub")));
  TMemoryStream out;
  // Nine bytes are the three raw ones, the five of " text" and the literal's own terminating zero,
  // so a zero stands at both ends.
  out.WriteBuffer("\x00\x01\xff text", 9);
  // Saved with a backslash and loaded with a slash: both must reach the same file in sub, not a
  // file whose name contains a backslash.
  out.SaveToFile(Path("sub\\data.bin"));
  TMemoryStream in;
  // Longer than the file, so any old bytes that survived the load would show in the size.
  in.WriteBuffer("old content that is longer", 26);
  in.LoadFromFile(Path("sub/data.bin"));
  EXPECT_EQ(in.Position(), 0);
  ASSERT_EQ(in.Size(), 9);
  EXPECT_EQ(std::string(static_cast<const char*>(in.Memory()), 9), std::string("\x00\x01\xff text", 9));
}

TEST_F(StreamsTest, FileOpenAndCreateErrorsNameTheFile) {
  const std::string missing = Path("missing.bin");
  try {
    TFileStream s(missing, fmOpenRead);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Не удалось открыть файл \"" + missing + "\". Нет такого файла или папки");
  }
  // Here the folder is absent, so creating fails too, with its own exception type but the same
  // system reason.
  const std::string nowhere = Path("no/such/folder.bin");
  try {
    TFileStream s(nowhere, fmCreate);
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Не удалось создать файл \"" + nowhere + "\". Нет такого файла или папки");
  }
}

TEST_F(StreamsTest, FileAccessModes) {
  {
    TFileStream s(Path("f.bin"), fmCreate);
    s.WriteBuffer("12345", 5);
    s.Flush();
  }
  {
    TFileStream s(Path("f.bin"), fmOpenRead);
    EXPECT_EQ(ReadAll(s), "12345");
    s.SetPosition(0);
    EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  }
  {
    // Opening for writing keeps the contents: two bytes written at 1 turn "12345" into "1AB45".
    TFileStream s(Path("f.bin"), fmOpenWrite);
    char c;
    EXPECT_THROW(s.ReadBuffer(&c, 1), EReadError);
    s.SetPosition(1);
    s.WriteBuffer("AB", 2);
  }
  {
    TFileStream s(Path("f.bin"), fmOpenReadWrite);
    EXPECT_EQ(ReadAll(s), "1AB45");
  }
  {
    TFileStream s(Path("f.bin"), fmCreate);  // truncates
    EXPECT_EQ(s.Size(), 0);
  }
}

TEST_F(StreamsTest, FileSharingRules) {
  struct Case {
    uint16_t first;
    uint16_t second;
    bool allowed;
  };
  // The check runs both ways: the second opener's access must suit the first one's share mode, and
  // its share mode must suit the access already held. So a reader that denies writing is refused
  // while a read-write stream is open, although that stream denies nothing.
  const Case cases[] = {
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyWrite, fmCreate, false},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareExclusive, false},
      {fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareExclusive, false},
      {fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
      {fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareCompat, fmOpenReadWrite | fmShareCompat, true},
      {fmCreate | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
  };
  const std::string path = Path("shared.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
    {
      // Refilled for each row, since a row with a successful create leaves the file empty.
      TFileStream init(path, fmCreate);
      init.WriteBuffer("keep", 4);
    }
    {
      TFileStream first(path, c.first);
      if (c.allowed) {
        EXPECT_NO_THROW((TFileStream{path, c.second}));
      } else {
        EXPECT_THROW((TFileStream{path, c.second}), EStreamError);
      }
    }
    // A refused create must not have emptied the held file, and closing the first frees the file.
    const bool emptied = (c.first & fmCreate) == fmCreate || (c.second == fmCreate && c.allowed);
    // For example, a plain fmCreate refused by a reader that denies writing must leave the 4 bytes
    // of "keep".
    EXPECT_EQ(FileSize(path), emptied ? 0 : 4);
    // An exclusive open succeeds only if no conflicting hold is left, so it shows that the first
    // stream let go.
    EXPECT_NO_THROW((TFileStream{path, fmOpenRead | fmShareExclusive}));
  }
}

TEST_F(StreamsTest, SharingConflictMessage) {
  const std::string path = Path("held.bin");
  TFileStream holder(path, fmCreate | fmShareExclusive);
  try {
    TFileStream second(path, fmOpenRead);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Не удалось открыть файл \"" + path + "\". " + SysErrorMessage(EBUSY));
  }
}

TEST_F(StreamsTest, SharingHoldsAcrossProcesses) {
  const std::string path = Path("cross.bin");
  TFileStream holder(path, fmCreate | fmShareDenyWrite);
  // The child gets a copy of holder, but its own opens must still be checked against the parent's
  // deny-write.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A failed expectation recorded in the child would not reach the parent, so the child reports
  // through bits of its exit code; 0 means the reader got in and the writer did not.
  if (child == 0) {
    int code = 0;
    try {
      TFileStream reader(path, fmOpenRead | fmShareDenyNone);
    } catch (...) {
      code |= 1;
    }
    try {
      TFileStream writer(path, fmOpenWrite | fmShareDenyNone);
      code |= 2;
    } catch (const EFOpenError&) {
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reader refused, 2: writer admitted";
}

TEST_F(StreamsTest, InvalidModeIsRefused) {
  // The file has to exist, so that the refusals below come from the mode and not from a missing
  // file.
  TFileStream{Path("m.bin"), fmCreate};
  EXPECT_THROW((TFileStream{Path("m.bin"), fmOpenWrite | fmOpenReadWrite}), EFOpenError);
  EXPECT_THROW((TFileStream{Path("m.bin"), fmOpenRead | 0x50}), EFOpenError);
}

}  // namespace
}  // namespace qx
