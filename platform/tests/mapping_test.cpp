/*
 * Checks the growable file mapping and the read-only window against ordinary file reads. The
 * fixture gives each test a temporary folder, and expected contents are written or read back
 * through plain streams, so the mapping is not judged by its own view alone. Growing may move the
 * view, which is why the tests ask for Data() again after it.
 */
#include "platform/mapping.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exceptions.h"
#include "platform/files.h"

namespace qx {
namespace {

class MappingTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxmapping"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Joins without a separator, so this relies on MakePrivateTempDir returning a folder that ends
  // in one.
  std::string Path(const std::string& name) const { return dir_ + name; }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

TEST_F(MappingTest, GrowKeepsContentAndFlushReachesTheFile) {
  TFileMapping map;
  map.Open(Path("reg.bin"), 4096);  // created and extended
  ASSERT_TRUE(map.IsOpen());
  ASSERT_EQ(map.Size(), 4096);
  EXPECT_EQ(FileSize(Path("reg.bin")), 4096);
  std::memcpy(map.Data(), "head", 4);
  std::memcpy(map.Data() + 4092, "tail", 4);

  // 12388 bytes is no multiple of 4096: the size has to be kept exactly, not rounded up to a page,
  // or the file read back below would be too long.
  map.Grow(3 * 4096 + 100);
  ASSERT_EQ(map.Size(), 3 * 4096 + 100);
  EXPECT_EQ(std::memcmp(map.Data(), "head", 4), 0);
  EXPECT_EQ(std::memcmp(map.Data() + 4092, "tail", 4), 0);
  for (int64_t i = 4096; i < map.Size(); ++i) ASSERT_EQ(map.Data()[i], 0) << i;
  std::memcpy(map.Data() + map.Size() - 3, "end", 3);
  map.Grow(100);  // never shrinks
  EXPECT_EQ(map.Size(), 3 * 4096 + 100);
  map.Flush();

  // A plain read of the file sees what was written through the mapping.
  const std::string text = Get("reg.bin");
  ASSERT_EQ(text.size(), 3u * 4096 + 100);
  EXPECT_EQ(text.substr(0, 4), "head");
  EXPECT_EQ(text.substr(4092, 4), "tail");
  EXPECT_EQ(text.substr(text.size() - 3), "end");

  map.Close();
  EXPECT_FALSE(map.IsOpen());
  map.Open(Path("reg.bin"));  // reopened at its own size
  EXPECT_EQ(map.Size(), 3 * 4096 + 100);
  EXPECT_EQ(std::memcmp(map.Data(), "head", 4), 0);
}

TEST_F(MappingTest, EmptyOrMissingFileCannotBeMapped) {
  { std::ofstream(Path("empty"), std::ios::binary); }
  TFileMapping map;
  EXPECT_THROW(map.Open(Path("empty")), EInOutError);
  EXPECT_FALSE(map.IsOpen());
  EXPECT_THROW(map.Open(Path("missing")), EInOutError);
  EXPECT_FALSE(FileExists(Path("missing")));  // not created without a size to give it
}

TEST_F(MappingTest, ReadOnlyWindows) {
  const int64_t page = TMappedWindow::Granularity();
  std::string data(static_cast<size_t>(2 * page + 10), '\0');
  // 253 does not divide a power of two, so pages start with different bytes: with 4096-byte pages
  // the second starts at 48 and the third at 96. A window mapped at the wrong page would not
  // compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 253);
  { std::ofstream(Path("data"), std::ios::binary) << data; }

  TMappedWindow first(Path("data"), 0, page);
  ASSERT_EQ(first.Size(), page);
  EXPECT_EQ(std::memcmp(first.Data(), data.data(), static_cast<size_t>(page)), 0);

  // The last window is cut at the end of the file.
  int fd = ::open(Path("data").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Asks for 512 KiB where 10 bytes are left. The descriptor is closed right after, and the window
  // must stay readable without it.
  TMappedWindow last(fd, 2 * page, 512 * 1024);
  ::close(fd);
  EXPECT_EQ(last.Offset(), 2 * page);
  ASSERT_EQ(last.Size(), 10);
  EXPECT_EQ(std::memcmp(last.Data(), data.data() + 2 * page, 10), 0);

  TMappedWindow moved(std::move(last));
  EXPECT_EQ(moved.Size(), 10);
  EXPECT_EQ(last.Data(), nullptr);

  EXPECT_THROW(TMappedWindow(Path("data"), 100, 10), EInOutError);       // not page-aligned
  // The offset is a multiple of the granularity, so the refusal can come only from its lying
  // beyond the 2 * page + 10 bytes of the file.
  EXPECT_THROW(TMappedWindow(Path("data"), 3 * page, 10), EInOutError);  // past the end
  EXPECT_THROW(TMappedWindow(Path("missing"), 0, 10), EInOutError);
}

}  // namespace
}  // namespace qx
