// Picture files in and out: the kinds by extension, the flags and frames a picture becomes, icons
// and their masks, damaged files, and export by extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "controls/images/image_import.h"
#include "controls/images/image_manager.h"
#include "controls/images/qx_image.h"
#include "controls/tests/memory_image_store.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// A picture whose pixel (x, y) is B = x, G = y, R = 7, A = alpha.
TPictureData Gradient(int32_t width, int32_t height, bool has_alpha, uint8_t alpha = 255) {
  // B and G tell where a pixel came from, so it can be traced after cutting. They wrap past 255,
  // so a picture used that way stays within 256 pixels a side.
  TPictureData p;
  p.SetSize(width, height);
  p.HasAlpha = has_alpha;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* q = p.Row(y) + size_t(x) * 4;
      q[0] = static_cast<uint8_t>(x), q[1] = static_cast<uint8_t>(y), q[2] = 7, q[3] = alpha;
    }
  }
  return p;
}

// A 24-bit BMP as other programs write it: rows bottom-up, each padded to 4 bytes.
std::string Bmp24(const TPictureData& p) {
  // Rounds a row up to 4 bytes: 6 pixels take 18 bytes, so the stride is 20.
  const uint32_t stride = (uint32_t(p.Width) * 3 + 3) / 4 * 4;
  std::string out(54 + stride * uint32_t(p.Height), '\0');
  auto* b = reinterpret_cast<uint8_t*>(out.data());
  b[0] = 'B', b[1] = 'M';
  PutLE32(b + 2, uint32_t(out.size()));
  PutLE32(b + 10, 54);
  PutLE32(b + 14, 40);
  PutLE32(b + 18, uint32_t(p.Width));
  PutLE32(b + 22, uint32_t(p.Height));
  PutLE16(b + 26, 1);
  PutLE16(b + 28, 24);
  for (int32_t y = 0; y < p.Height; ++y) {
    // The file's first row is the picture's last: in a picture 4 high, y = 3 goes right behind the
    // 54 header bytes.
    uint8_t* row = b + 54 + stride * uint32_t(p.Height - 1 - y);
    for (int32_t x = 0; x < p.Width; ++x) std::memcpy(row + x * 3, p.Row(y) + x * 4, 3);
  }
  return out;
}

// The memory store's pictures with their alpha counting.
class AlphaStore : public testing::TMemoryImageStore {
public:
  TCellHolder ReadImage(const std::string& name) override {
    TCellHolder cell(TMemoryImageStore::ReadImage(name));
    auto bitmap = TQXBitmap::CreateFromCell(cell.get());
    // Replaces the flags and packs the bitmap again, so the .qxi test has to compare with a cell
    // read through this method, not with the base class's.
    bitmap->Header.Flags = kBitmapAlpha;
    return bitmap->SaveToCell();
  }
};

// Each test has a temporary directory of its own. Write puts bytes there, Import takes a file
// through the loader to an unpacked bitmap, and Read fetches exported bytes for comparison.
class ImageImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ImageManInitialize();
    dir_ = MakePrivateTempDir("qximport");
  }
  void TearDown() override {
    ImageManFinalize();
    std::filesystem::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // its path is returned. Binary mode keeps line-end bytes as they are.
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
    return dir_ + name;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::unique_ptr<TQXBitmap> Import(const std::string& path) {
    TCellHolder cell(TQXImageImport::LoadFromFile(path));
    return TQXBitmap::CreateFromCell(cell.get());
  }
  std::string dir_;
};

TEST_F(ImageImportTest, KindsComeFromTheExtensionInAnyCase) {
  // 0 stands for no known kind. In "dir.png/file" the dot belongs to the directory, so the file
  // has no extension.
  const std::pair<const char*, int32_t> cases[] = {
      {"a.jpg", 1}, {"PHOTO.JPEG", 1}, {"x.Png", 2}, {"b.BMP", 3}, {"i.ico", 4}, {"c.QXI", 5},
      {"d.gif", 0}, {"noext", 0},      {"dir.png/file", 0}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(TQXImageImport::FormatOfFile(name), kind) << name;
}

TEST_F(ImageImportTest, FilesBecomeCellsWithTheFlagsOfTheirBitsPerPixel) {
  const TPictureData solid = Gradient(6, 4, false);
  const TPictureData clear = Gradient(6, 4, true, 40);
  // The flag follows the bits per pixel, not the extension: a .bmp gives a JPEG cell at 24 bits
  // and an alpha cell when it carries alpha.
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t flags;
  } cases[] = {
      {"PHOTO.JPEG", WriteJPEG(solid, 100), kBitmapJPEG},
      {"flat.bmp", Bmp24(solid), kBitmapJPEG},
      {"deep.bmp", WriteBMP(clear), kBitmapAlpha},
      {"clear.png", WritePNG(clear), kBitmapAlpha},
      {"icon.ico", WriteICO(clear), kBitmapAlpha},
  };
  for (const Case& c : cases) {
    auto bitmap = Import(Write(c.name, c.bytes));
    EXPECT_EQ(bitmap->Header.Flags, c.flags) << c.name;
    EXPECT_EQ(bitmap->Header.Width, 6) << c.name;
    EXPECT_EQ(bitmap->Header.Height, 4) << c.name;
    EXPECT_EQ(bitmap->Header.FrameCount, 1) << c.name;
    // Rows stay in order (a BMP's bottom-up rows are turned); JPEG only comes near.
    const uint8_t* p = bitmap->FramePixels(0) + (3 * 6 + 5) * 4;
    // Pixel (5, 3) is the last of the 6x4 picture, so B is about 5 and G about 3. The 24-bit BMP
    // needs the tolerance as well, since its cell is JPEG too.
    EXPECT_NEAR(p[0], 5, 8) << c.name;
    EXPECT_NEAR(p[1], 3, 8) << c.name;
    if (c.flags == kBitmapAlpha) {
      EXPECT_EQ(p[3], 40) << c.name;
    }
  }
}

TEST_F(ImageImportTest, UnlistedKindsAndExportExtensionsAreRefused) {
  const std::string gif = Write("anim.gif", "GIF89a");
  EXPECT_EQ(RaisedText<Exception>([&] { TCellHolder c(TQXImageImport::LoadFromFile(gif)); }), "Формат изображения пока не поддерживается");
  // A ".qxi" is a cell, not a picture.
  TMemoryStream stream;
  EXPECT_EQ(RaisedText<Exception>([&] { (void)TQXImageImport::LoadPicture(kPictureCell, stream); }),
            "Формат изображения пока не поддерживается");
  TQXImage image;
  // ".jpeg" is read but not written: export takes ".jpg". The extension is turned down before a
  // file is created.
  for (const char* name : {"out.jpeg", "out.gif", "out"}) {
    EXPECT_EQ(RaisedText<Exception>([&] { ExportImageToFile(image, dir_ + name, 80); }), "Неизвестное расширение файла") << name;
    EXPECT_FALSE(FileExists(dir_ + name)) << name;
  }
}

TEST_F(ImageImportTest, CuttingIntoFramesDropsWhatIsLeftOver) {
  const TPictureData picture = Gradient(100, 20, true);
  // 100 / 3 = 33 leaves one column over and 20 / 3 = 6 leaves two rows; the uncut side keeps its
  // full size.
  struct Case {
    bool side_by_side;
    int32_t frames, width, height;
  } cases[] = {{true, 3, 33, 20}, {false, 3, 100, 6}, {true, 1, 100, 20}};
  for (const Case& c : cases) {
    auto bitmap = TQXImageImport::MakeBitmapCell(picture, c.frames, c.side_by_side);
    ASSERT_EQ(bitmap->Header.Width, c.width);
    ASSERT_EQ(bitmap->Header.Height, c.height);
    ASSERT_EQ(bitmap->Header.FrameCount, c.frames);
    EXPECT_EQ(bitmap->Header.FPS, 0);
    EXPECT_EQ(bitmap->Header.Animation, 0);
    for (int32_t k = 0; k < c.frames; ++k) {
      // The frame's last pixel is the source's at the frame's own offset.
      const int32_t x = c.width - 1, y = c.height - 1;
      const uint8_t* p = bitmap->FramePixels(k) + (y * c.width + x) * 4;
      // For the third frame side by side, x = 32 comes from column 2 * 33 + 32 = 98, so column 99
      // is the one dropped. Stacked, y = 5 comes from row 2 * 6 + 5 = 17.
      EXPECT_EQ(p[0], c.side_by_side ? k * c.width + x : x);
      EXPECT_EQ(p[1], c.side_by_side ? y : k * c.height + y);
    }
  }
  // The cell keeps what was cut.
  auto three = TQXImageImport::MakeBitmapCell(picture, 3, true);
  TCellHolder cell(three->SaveToCell());
  auto back = TQXBitmap::CreateFromCell(cell.get());
  EXPECT_EQ(back->FramePixels(2)[0], 66);
  // No frame is less than a pixel in the direction cut: 100 wide, 20 high.
  struct Count {
    int32_t frames;
    bool side_by_side, allowed;
  } counts[] = {{0, true, false},   {100, true, true},         {101, true, false}, {20, false, true},
                {21, false, false}, {2147483647, true, false}, {-1, false, false}};
  for (const Count& c : counts) {
    // An empty text means nothing was raised. The limit is the side being cut, so 20 frames pass
    // when stacked and 21 do not; the largest int32_t and -1 are refused with the same text as 0.
    EXPECT_EQ(RaisedText<Exception>([&] { (void)TQXImageImport::MakeBitmapCell(picture, c.frames, c.side_by_side); }),
              c.allowed ? "" : "Недопустимое число кадров")
        << c.frames << " " << c.side_by_side;
  }
}

TEST_F(ImageImportTest, AnIconWithoutAlphaTakesItsMask) {
  // A 24-bit icon whose left half is masked.
  TPictureData picture = Gradient(8, 4, false, 255);
  // HasAlpha is false, so these zeros reach the file as mask bits and not as alpha values.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) picture.Row(y)[x * 4 + 3] = 0;
  const std::string path = Write("mask.ico", WriteICO(picture));
  auto bitmap = Import(path);
  EXPECT_EQ(bitmap->Header.Flags, kBitmapAlpha);
  // Samples row 2 at both edges and on either side of the border between columns 3 and 4; a mask
  // gives 0 or 255 and nothing between.
  for (int32_t x : {0, 3, 4, 7}) EXPECT_EQ(bitmap->FramePixels(0)[(2 * 8 + x) * 4 + 3], x < 4 ? 0 : 255) << x;
  // An icon with alpha of its own keeps it, mask or not.
  TPictureData own = Gradient(4, 4, true, 90);
  own.Row(0)[3] = 0;
  auto kept = Import(Write("own.ico", WriteICO(own)));
  EXPECT_EQ(kept->FramePixels(0)[3], 0);
  EXPECT_EQ(kept->FramePixels(0)[7], 90);
}

TEST_F(ImageImportTest, DamagedFilesRaiseBeforeReadingPastTheirData) {
  const std::string bmp = WriteBMP(Gradient(5, 5, true));
  const std::string ico = WriteICO(Gradient(5, 5, false));
  const std::string png = WritePNG(Gradient(5, 5, true));
  auto patched = [](std::string s, size_t at, uint32_t v) {
    // The string comes by value, so each damaged file starts from an intact one; calls nest when
    // two fields are to be changed.
    PutLE32(s.data() + at, v);
    return s;
  };
  // In the BMP, 10 is where the pixels start, 14 the header's size, 18 and 22 width and height, 28
  // the bits and 46 the palette count; in the icon, 14 and 18 are the first entry's length and
  // offset. Values near 0xFFFFFFFF would wrap a 32-bit sum of offset and length. Strings with zero
  // bytes inside are given a length, or they would end at the first zero.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"short.bmp", bmp.substr(0, bmp.size() - 3)},
      {"huge.bmp", patched(patched(bmp, 18, 30000), 22, 30000)},
      {"offset.bmp", patched(bmp, 10, 0xFFFFFFF0u)},
      {"negative.bmp", patched(bmp, 18, 0x80000000u)},
      {"header.bmp", patched(bmp, 14, 0x7FFFFFFFu)},
      {"palette.bmp", patched(patched(bmp, 28, 8), 46, 100000)},
      {"empty.bmp", "BM"},
      {"entry.ico", patched(ico, 18, 0xFFFFFF00u)},
      {"length.ico", patched(ico, 14, 0xFFFFFFFFu)},
      {"count.ico", std::string("\0\0\1\0\xFF\xFF", 6)},
      {"short.ico", ico.substr(0, 30)},
      {"short.png", png.substr(0, png.size() / 2)},
      {"none.png", "not a png at all"},
      {"bad.jpg", "\xFF\xD8\xFF\xE0 and then nothing"},
      {"tail.qxi", std::string("\x08\0\0\x04", 4) + "abcdEXTRA"},
      {"short.qxi", std::string("\x40\0\0\x04", 4) + "abc"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    EXPECT_NE(RaisedText<Exception>([&] { TCellHolder cell(TQXImageImport::LoadFromFile(path)); }), "") << c.name;
  }
  // The size a picture states is checked before anything is allocated.
  EXPECT_EQ(RaisedText<Exception>([&] { TCellHolder cell(TQXImageImport::LoadFromFile(Write("h.bmp", cases[1].bytes))); }),
            "Изображение слишком велико (30000x30000)");
  // A photograph that decodes but is past what a cell holds is refused rather than kept as a cell
  // its own reader turns down.
  {
    TPictureData photo;
    photo.SetSize(3000, 2000);
    const std::string path = Write("photo.jpg", WriteJPEG(photo, 50));
    TFileStream file(path, fmOpenRead);
    // The same file decodes here, so the refusal that follows comes from making the cell, not from
    // the JPEG reader.
    EXPECT_EQ(TQXImageImport::LoadPicture(kPictureJPEG, file)->Width, 3000);
    EXPECT_EQ(RaisedText<Exception>([&] { TCellHolder cell(TQXImageImport::LoadFromFile(path)); }),
              "Изображение слишком велико (3000x2000)");
  }
  // A ".qxi" file past the largest cell is not read.
  {
    // One byte over the limit, with no valid content needed. The block closes the stream before
    // the file is loaded.
    TFileStream big(dir_ + "big.qxi", fmCreate);
    big.SetSize(kMaxCellSize + 1);
  }
  EXPECT_EQ(RaisedText<Exception>([&] { TCellHolder cell(TQXImageImport::LoadFromFile(dir_ + "big.qxi")); }),
            "Файл изображения больше 16 Мб");
}

TEST_F(ImageImportTest, ExportWritesEachFormatAndQxiCopiesTheStoredCell) {
  auto store = std::make_unique<AlphaStore>();
  store->Put("half", 16, 4, 1, [](int, int x, int) { return x < 8 ? 0xFFFF0000u : 0x00000000u; });
  // The pointer is moved away here, which is why the store is reached through GetStore(2) from now
  // on.
  ImageMan()->RegisterStore(std::move(store), 2);
  auto image = TQXImage::CreateFromAddress("sys>half", 2);

  ExportImageToFile(*image, dir_ + "out.qxi", 80);
  TCellHolder stored(ImageMan()->GetStore(2)->ReadImage("half"));
  const std::string qxi = Read(dir_ + "out.qxi");
  // Fatal on a mismatch, because memcmp below reads as many bytes from the cell as the file has.
  ASSERT_EQ(qxi.size(), size_t(CellSize(stored.get())));
  EXPECT_EQ(std::memcmp(qxi.data(), stored.get(), qxi.size()), 0);

  // The clear half is white in BMP and JPEG, clear in PNG.
  struct Case {
    const char* name;
    uint8_t flags;
    uint8_t right_alpha;
  } cases[] = {{"out.bmp", kBitmapAlpha, 255}, {"out.png", kBitmapAlpha, 0}, {"out.jpg", kBitmapJPEG, 255}};
  for (const Case& c : cases) {
    ExportImageToFile(*image, dir_ + c.name, 100);
    auto back = Import(dir_ + c.name);
    ASSERT_EQ(back->Header.Width, 16) << c.name;
    EXPECT_EQ(back->Header.Flags, c.flags) << c.name;
    // Row 1, columns 2 and 13: one in the red half and one in the clear half, both away from the
    // border at column 8, where JPEG may blur them.
    const uint8_t* left = back->FramePixels(0) + (16 + 2) * 4;
    const uint8_t* right = back->FramePixels(0) + (16 + 13) * 4;
    EXPECT_NEAR(left[2], 255, 12) << c.name;
    EXPECT_NEAR(left[0], 0, 12) << c.name;
    EXPECT_EQ(right[3], c.right_alpha) << c.name;
    // Under a clear PNG pixel the colour does not matter, so white is checked just where the
    // picture came back opaque.
    if (c.right_alpha == 255) {
      EXPECT_NEAR(right[0], 255, 12) << c.name;
    }
  }

  // A picture given as a cell has no store to copy from: no file.
  TCellHolder cell(TQXImageImport::MakeBitmapCell(Gradient(3, 3, true), 1, true)->SaveToCell());
  TQXImage loose;
  loose.AddPart().SetSourceCell(cell.get());
  EXPECT_NE(RaisedText<Exception>([&] { ExportImageToFile(loose, dir_ + "loose.qxi", 80); }), "");
  EXPECT_FALSE(FileExists(dir_ + "loose.qxi"));

  SaveImageAsBitmap(*image, dir_ + "big.bmp", 8, 6);
  auto big = Import(dir_ + "big.bmp");
  EXPECT_EQ(big->Header.Width, 8);
  EXPECT_EQ(big->Header.Height, 6);
  // The last pixel of 8x6 lies in the clear right half; its blue byte would be 0 were it red.
  EXPECT_EQ(big->FramePixels(0)[(5 * 8 + 7) * 4], 255);  // white where the picture is clear
}

}  // namespace
}  // namespace qx
