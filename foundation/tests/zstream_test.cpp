/*
 * Tests zlib compression in two forms, whole buffers in memory and streams layered over another
 * stream or a file. Data goes through a compressor and back, and the bytes must agree; damaged,
 * oversized or unmarked input must raise with a given message. A compressing stream passes on full
 * blocks as they fill and the remainder when it is finished or destroyed, so the result may be
 * read only after that. A decompressing stream moves forward or returns to its start.
 */
#include "foundation/cells/zstream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/streams.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// A fixed seed makes each run use the same bytes. They hardly compress, so the output grows about
// as large as the input.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Repeats an 11-byte phrase, which compresses very well.
std::vector<uint8_t> Text(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>("quorvantis "[i % 11]);
  return v;
}

std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& in, int level, int32_t hint) {
  // The hint is the expected output size. It must not change the result, so the callers pass 0 and
  // a value that is far too small.
  TZBuffer packed = ZCompressBuf(in.data(), static_cast<int32_t>(in.size()), level);
  TZBuffer out = ZDecompressBuf(packed.data(), packed.size(), hint);
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

TEST(ZBuffers, RoundTripAtEveryLevel) {
  const std::vector<uint8_t> inputs[] = {{}, Text(1), Text(100000), Noise(70000, 1)};
  for (int level = 0; level <= 3; ++level) {
    for (const auto& in : inputs) {
      EXPECT_EQ(RoundTrip(in, level, 0), in) << "level " << level << " size " << in.size();
      EXPECT_EQ(RoundTrip(in, level, 7), in);
    }
  }
}

TEST(ZBuffers, ZeroBytesGiveAValidStream) {
  TZBuffer packed = ZCompressBuf(nullptr, 0, zcDefault);
  ASSERT_GT(packed.size(), 0);
  EXPECT_EQ(packed.data()[0] & 0x0F, 8);  // zlib header: deflate
  EXPECT_EQ(ZDecompressBuf(packed.data(), packed.size()).size(), 0);
}

TEST(ZBuffers, LevelsMatchZlib) {
  // The project's levels 0 to 3 map to zlib's own: -1 is its default compression and 9 its best.
  EXPECT_EQ(ZLevelOf(0), 0);
  EXPECT_EQ(ZLevelOf(1), 1);
  EXPECT_EQ(ZLevelOf(2), -1);
  EXPECT_EQ(ZLevelOf(3), 9);
  // Level 0 stores: the output is larger than the input.
  std::vector<uint8_t> text = Text(5000);
  EXPECT_GT(ZCompressBuf(text.data(), 5000, zcNone).size(), 5000);
}

TEST(ZBuffers, DamagedInputRaises) {
  std::vector<uint8_t> text = Text(10000);
  TZBuffer packed = ZCompressBuf(text.data(), 10000, zcDefault);
  const int32_t size = packed.size();
  std::vector<uint8_t> bytes(packed.data(), packed.data() + size);
  // The input ends before the stream does, which is reported differently from wrong content.
  ExpectRaises<EZLibError>([&] { ZDecompressBuf(bytes.data(), size / 2); }, "buffer error");
  std::vector<uint8_t> bad = bytes;
  bad[0] = 0x12;  // not a zlib header
  ExpectRaises<EZLibError>([&] { ZDecompressBuf(bad.data(), size); }, "data error");
  bad = bytes;
  // The last byte belongs to the checksum that ends a zlib stream, so the data itself still
  // unpacks and only the final comparison fails.
  bad[size - 1] ^= 0xFF;  // checksum
  ExpectRaises<EZLibError>([&] { ZDecompressBuf(bad.data(), size); }, "data error");
  // Empty input is not a valid stream, although compressing no bytes gives one.
  ExpectRaises<EZLibError>([&] { ZDecompressBuf(bytes.data(), 0); }, "buffer error");
}

TEST(ZBuffers, OutputIsCappedAtTheCellLimit) {
  std::vector<uint8_t> zeros(0x1000000);
  // The limit is 0xFFFFFF bytes of output: exactly that many pass and one more raises. Zeros keep
  // the packed input small.
  for (int32_t n : {0xFFFFFF, 0x1000000}) {
    TZBuffer packed = ZCompressBuf(zeros.data(), n, zcFastest);
    if (n == 0xFFFFFF) {
      // A size hint beyond the limit is only a hint.
      EXPECT_EQ(ZDecompressBuf(packed.data(), packed.size(), 0x7FFFFFFF).size(), n);
    } else {
      ExpectRaises<EZLibError>([&] { ZDecompressBuf(packed.data(), packed.size()); },
              "Размер распакованных данных превышает допустимый размер для ячейки");
    }
  }
}

TEST(ZStreams, LargeOutputWrittenInBlocksThenOnFinish) {
  std::vector<uint8_t> in = Noise(200000, 7);  // incompressible: more than three 64 KB blocks out
  TMemoryStream dest;
  // Existing content shows that the compressor writes from the current position and leaves what is
  // before it alone.
  dest.WriteBuffer("head", 4);
  int blocks = 0;
  {
    TZCompressionStream z(dest, zcDefault);
    z.OnProgress = [&](TObject* sender) {
      EXPECT_EQ(sender, &z);
      ++blocks;
    };
    z.WriteBuffer(in.data(), 100000);
    z.WriteBuffer(in.data() + 100000, 100000);
    // The position counts bytes before compression.
    EXPECT_EQ(z.Position(), 200000);
    EXPECT_GE(blocks, 3);
    // Until the stream is finished, the target holds only whole blocks after the 4 bytes of
    // "head"; the rest is still buffered.
    EXPECT_EQ(dest.Size(), 4 + blocks * int64_t{kZBufferSize});
    EXPECT_THROW(z.SetPosition(10), EZCompressionError);
    char c;
    ExpectRaises<EZLibError>([&] { z.Read(&c, 1); }, "Invalid ZStream operation!");
    ExpectRaises<EZLibError>([&] { z.Seek(0, soBeginning); }, "Invalid ZStream operation!");
  }
  // The destructor at the end of the scope has written the remaining data. Noise does not shrink,
  // so the total exceeds the input.
  EXPECT_GT(dest.Size(), 200000);
  dest.SetPosition(4);
  TZDecompressionStream unz(dest);
  // Ten spare bytes let the read ask for more than there is; it must return the true count of
  // 200000.
  std::vector<uint8_t> out(in.size() + 10);
  EXPECT_EQ(unz.Read(out.data(), static_cast<int64_t>(out.size())), 200000);
  out.resize(200000);
  EXPECT_EQ(out, in);
}

TEST(ZStreams, FinishReportsAndForbidsLaterWrites) {
  TMemoryStream dest;
  TZCompressionStream z(dest, zcFastest);
  z.WriteBuffer("abc", 3);
  z.Finish();
  // Finishing twice is harmless, which the destructor also relies on after an explicit finish.
  z.Finish();
  EXPECT_THROW(z.Write("d", 1), EZCompressionError);
  TZBuffer out = ZDecompressBuf(dest.Memory(), static_cast<int32_t>(dest.Size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(out.size())), "abc");
}

// Provides compressed data set between foreign bytes, so that a decompressor must start at the
// source's current position and stop at the end of its own data.
class ZDecompressing : public ::testing::Test {
protected:
  void SetUp() override {
    data_ = Text(50000);
    // 7 * i alone would repeat every 256 bytes; adding i / 256 shifts each round, so landing at a
    // wrong offset shows. Position 15 holds 105 and position 30000 holds 197.
    for (size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<uint8_t>(i * 7 + i / 256);
    source_.WriteBuffer("pre", 3);  // compressed data that does not begin at the source's start
    TZCompressionStream z(source_, zcDefault);
    z.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
    // This must come before "tail" is written: the compressor lives to the end of the method, and
    // its last block would otherwise land behind those bytes.
    z.Finish();
    source_.WriteBuffer("tail", 4);
    source_.SetPosition(3);
  }
  std::vector<uint8_t> data_;
  TMemoryStream source_;
};

TEST_F(ZDecompressing, SeeksForwardOnlyOrToTheStart) {
  TZDecompressionStream z(source_);
  uint8_t buf[10];
  z.ReadBuffer(buf, 10);
  EXPECT_EQ(0, std::memcmp(buf, data_.data(), 10));
  // An absolute seek must go beyond the current position, so even 10, where the stream already
  // stands, is refused.
  ExpectRaises<EZLibError>([&] { z.Seek(10, soBeginning); }, "Invalid ZStream operation!");
  ExpectRaises<EZLibError>([&] { z.Seek(5, soBeginning); }, "Invalid ZStream operation!");
  ExpectRaises<EZLibError>([&] { z.Seek(-1, soCurrent); }, "Invalid ZStream operation!");
  ExpectRaises<EZLibError>([&] { z.Seek(0, soEnd); }, "Invalid ZStream operation!");
  EXPECT_EQ(z.Seek(5, soCurrent), 15);
  z.ReadBuffer(buf, 1);
  EXPECT_EQ(buf[0], data_[15]);
  EXPECT_EQ(z.Seek(30000, soBeginning), 30000);
  z.ReadBuffer(buf, 1);
  EXPECT_EQ(buf[0], data_[30000]);
  // The start is the one place behind that can be reached: decompression begins again at offset 3
  // of the source, not at 0.
  EXPECT_EQ(z.Seek(0, soBeginning), 0);
  z.ReadBuffer(buf, 10);
  EXPECT_EQ(0, std::memcmp(buf, data_.data(), 10));
  EXPECT_EQ(z.Position(), 10);
  ExpectRaises<EZLibError>([&] { z.Write(buf, 1); }, "Invalid ZStream operation!");
}

TEST_F(ZDecompressing, ReadStopsAtTheEndOfTheCompressedData) {
  TZDecompressionStream z(source_);
  std::vector<uint8_t> out(data_.size() + 100);
  EXPECT_EQ(z.Read(out.data(), static_cast<int64_t>(out.size())), static_cast<int64_t>(data_.size()));
  // At the end further reads give 0, and the "tail" bytes are not taken for data.
  EXPECT_EQ(z.Read(out.data(), 10), 0);
  out.resize(data_.size());
  EXPECT_EQ(out, data_);
}

TEST_F(ZDecompressing, SourceMovedBetweenReadsIsPutBack) {
  TZDecompressionStream z(source_);
  uint8_t a[4], b[4];
  z.ReadBuffer(a, 4);
  // The decompressor keeps its own place in the source, so another user moving it must not disturb
  // the next read.
  source_.SetPosition(0);
  z.ReadBuffer(b, 4);
  EXPECT_EQ(0, std::memcmp(b, data_.data() + 4, 4));
}

class ZFiles : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxzfile"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(ZFiles, QxzlFileRoundTrip) {
  std::vector<uint8_t> in = Noise(150000, 3);
  std::string name = dir_ + "data.qxz";
  {
    // The scope closes the file before it is opened again for reading.
    auto z = TZCompressionStream::CreateFile(name, zcMax);
    z->WriteBuffer(in.data(), static_cast<int64_t>(in.size()));
    z->Finish();
  }
  {
    TFileStream f(name, fmOpenRead);
    char magic[4];
    f.ReadBuffer(magic, 4);
    // The file starts with this four-byte mark, and the compressed data follows it.
    EXPECT_EQ(std::string(magic, 4), "QXZL");
    EXPECT_GT(f.Size(), 65536);
  }
  auto unz = TZDecompressionStream::CreateFile(name);
  std::vector<uint8_t> out(in.size());
  unz->ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  EXPECT_EQ(out, in);
  EXPECT_EQ(unz->Seek(0, soBeginning), 0);  // back to the data after the mark
  uint8_t first;
  unz->ReadBuffer(&first, 1);
  EXPECT_EQ(first, in[0]);
}

TEST_F(ZFiles, DestroyingFinishesTheFile) {
  std::string name = dir_ + "small.qxz";
  {
    auto z = TZCompressionStream::CreateFile(name, zcDefault);
    // Thirteen Cyrillic letters of two bytes each and a space make 27 bytes. There is no explicit
    // finish, so the destructor must write everything out.
    z->WriteBuffer("короткий текст", 27);
  }
  auto unz = TZDecompressionStream::CreateFile(name);
  // Zero-filled, so the bytes read end as a C string.
  char buf[40] = {};
  EXPECT_EQ(unz->Read(buf, sizeof buf), 27);
  EXPECT_EQ(std::string(buf), "короткий текст");
}

TEST_F(ZFiles, FileWithoutTheMarkIsRefused) {
  std::string name = dir_ + "plain.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("PLAIN", 5);
  }
  // The mark is checked when the stream is created, before any read. The file is longer than the
  // mark, so it is the content that is refused, not the length.
  ExpectRaises<EZLibError>([&] { TZDecompressionStream::CreateFile(name); }, "Файл не является сжатым файлом QXZL");
}

}  // namespace
}  // namespace qx
