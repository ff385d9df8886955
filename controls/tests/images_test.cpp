/*
 * Checks the picture code from the MD5 digest up to finished drawing: bitmaps saved to and loaded
 * from cells, resampling, stores, the source cache, composite images and their animation. Pictures
 * are mostly synthetic, made by a pixel function, so expected bytes can be worked out by hand; the
 * rest come from the built-in store with index 1. Tests on the ImagesTest fixture run between
 * initialising and finalising the global image manager, while the MD5, bitmap and cache tests run
 * without it. Error cases compare the raised text, so a changed message fails here too. Two tests
 * also leave PNG files for a person to look at.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "controls/images/qx_image.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/md5.h"
#include "model/declared/declaration.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// Writes B, G, R, A pixels as a PNG into the test output folder, to be looked at.
void WritePng(const std::string& name, int32_t width, int32_t height, const uint8_t* bgra, int32_t stride) {
  std::filesystem::create_directories(QX_TEST_OUTPUT_DIR);
  const std::string path = std::string(QX_TEST_OUTPUT_DIR) + "/" + name + ".png";
  FILE* file = std::fopen(path.c_str(), "wb");
  // A fatal assertion returns from this helper only; the calling test goes on and is marked as
  // failed.
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The pixels are stored blue first, while PNG wants red first. libpng swaps them as each row is
  // written, so this must be set before the first row.
  png_set_bgr(png);
  png_write_info(png, info);
  // libpng takes a non-const row pointer, hence the cast. The offset is computed as size_t so that
  // a tall picture does not overflow 32 bits.
  for (int32_t y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(bgra + static_cast<size_t>(y) * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A picture filled by f(x, y, frame) -> B, G, R, A.
std::unique_ptr<TQXBitmap> Picture(int32_t width, int32_t height, int32_t frames, uint8_t flags,
                                   uint32_t (*f)(int32_t, int32_t, int32_t)) {
  // The header is filled before any pixel is touched, because the frame size and the place of each
  // frame follow from width, height and frame count. The callback is a plain function pointer, so
  // only lambdas without captures fit.
  auto bitmap = std::make_unique<TQXBitmap>();
  bitmap->Header.Width = width;
  bitmap->Header.Height = height;
  bitmap->Header.Flags = flags;
  bitmap->Header.FrameCount = frames;
  for (int32_t frame = 0; frame < frames; ++frame) {
    uint8_t* p = bitmap->FramePixels(frame);
    for (int32_t y = 0; y < height; ++y) {
      // The value reads as 0xAARRGGBB; written little-endian it lands in memory as B, G, R, A. In
      // a picture 16 wide, pixel (2, 1) starts at byte (1 * 16 + 2) * 4 = 72.
      for (int32_t x = 0; x < width; ++x) PutLE32(p + (static_cast<size_t>(y) * width + x) * 4, f(x, y, frame));
    }
  }
  return bitmap;
}

// Blue grows with x, green with y and red with the frame, so a misplaced row, column or frame
// changes the bytes. Pixel (1, 2) of frame 1 is 0xFF641008. Coordinates must stay below 32 and
// frames below 3, or a product spills into the next channel.
uint32_t Gradient(int32_t x, int32_t y, int32_t frame) {
  return static_cast<uint32_t>(x * 8) | (static_cast<uint32_t>(y * 8) << 8) | (static_cast<uint32_t>(frame * 100) << 16) | 0xFF000000u;
}

// Gives each test a fresh manager, so stores registered and pictures cached by one test are gone
// before the next. It also means index 2 is free for a test to register.
class ImagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ImageManInitialize(); }
  void TearDown() override { ImageManFinalize(); }
};

TEST(MD5Test, DigestsOfRfc1321AndTheTextForms) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [text, hex] : vectors) EXPECT_EQ(MD5ToHex(MD5String(text)), hex) << text;
  const TMD5Digest digest = MD5String("abc");
  // Lower case is accepted on input although the output form is upper case.
  EXPECT_EQ(HexToMD5("900150983cd24fb0d6963f7d28e17f72"), digest);
  EXPECT_EQ(ErrorText([] { HexToMD5("00"); }), "Неверная длина входной строки");
  // 31 zeros and a "g" make the right length of 32, so this reaches the check of the characters
  // and not the one of the length.
  EXPECT_EQ(ErrorText([] { HexToMD5(std::string(31, '0') + "g"); }), "Неверные символы во входной строке");
  EXPECT_TRUE(MD5IsEmpty(TMD5Digest{}));
  EXPECT_FALSE(MD5IsEmpty(digest));
}

TEST(BitmapTest, CellsRoundTripAndAreChecked) {
  auto picture = Picture(16, 16, 2, kBitmapAlpha, Gradient);
  // A frame is 16 * 16 * 4 = 1024 bytes, two make 2048, and they lie one after the other without a
  // gap.
  EXPECT_EQ(picture->FrameSize() * picture->Header.FrameCount, 2048);
  EXPECT_EQ(picture->FramePixels(1) - picture->FramePixels(0), 1024);
  picture->Header.FPS = 5;
  picture->Header.Animation = kAnimationBackAndForth;
  picture->Header.Reserved[3] = 0x5A;
  TCellHolder cell(picture->SaveToCell());
  EXPECT_EQ(CellType(cell.get()), kBitmapCellType);
  // The explicit length 4 keeps the closing zero byte in the comparison; a plain literal would
  // stop before it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CellData(cell.get())), 4), std::string("qxi\0", 4));

  auto loaded = TQXBitmap::CreateFromCell(cell.get());
  EXPECT_EQ(std::memcmp(loaded->FramePixels(0), picture->FramePixels(0), 2048), 0);
  TCellHolder again(loaded->SaveToCell());
  // Header bytes (reserved, rate and animation kind included) come back as they were read.
  EXPECT_EQ(std::memcmp(CellData(again.get()) + 8, CellData(cell.get()) + 8, 26), 0);

  // Returns a copy of the good cell with one data byte replaced, so each case below differs from a
  // loadable cell in that byte alone.
  auto patched = [&](size_t offset, uint8_t value) {
    PCell copy = CellClone(cell.get());
    CellData(copy)[offset] = value;
    return copy;
  };
  // Offset 4 is the low byte of the little-endian version and the byte above it stays 2: 0x0201 is
  // 513 and 0x0203 is 515. An older version must load, a newer one must be refused.
  TCellHolder old_version(patched(4, 1));  // 513
  EXPECT_NO_THROW(TQXBitmap::CreateFromCell(old_version.get()));
  TCellHolder new_version(patched(4, 3));  // 515
  EXPECT_EQ(ErrorText([&] { TQXBitmap::CreateFromCell(new_version.get()); }), "Не поддерживаемая версия изображения");
  // The body starts at offset 50, so byte 60 lies inside it. Flipping one bit guarantees a real
  // change, which the stored digest no longer matches.
  TCellHolder changed(patched(60, static_cast<uint8_t>(CellData(cell.get())[60] ^ 1)));
  EXPECT_EQ(ErrorText([&] { TQXBitmap::CreateFromCell(changed.get()); }), "Не совпадает контрольная сумма изображения");
  TCellHolder other(StrCell("text"));
  EXPECT_EQ(ErrorText([&] { TQXBitmap::CreateFromCell(other.get()); }), "Ячейка не изображение");
}

TEST(BitmapTest, JpegBodiesStackTheFrames) {
  // Frame 0 is a flat colour and frame 1 a blue ramp, so frames in the wrong order or mixed up
  // would show in the sampled pixel.
  auto picture = Picture(24, 16, 2, kBitmapJPEG, [](int32_t x, int32_t, int32_t frame) {
    return frame == 0 ? 0xFF2040E0u : static_cast<uint32_t>(0xFF000000u | (x * 10));
  });
  TCellHolder cell(picture->SaveToCell());
  auto loaded = TQXBitmap::CreateFromCell(cell.get());
  ASSERT_EQ(loaded->Header.FrameCount, 2);
  // Pixel (12, 8) is in the middle of frame 0, away from its edge with frame 1. JPEG is lossy,
  // hence the tolerance of 8 on the colours; alpha must be exactly 255.
  const uint8_t* p = loaded->FramePixels(0) + (8 * 24 + 12) * 4;
  EXPECT_NEAR(p[0], 0xE0, 8);
  EXPECT_NEAR(p[1], 0x40, 8);
  EXPECT_NEAR(p[2], 0x20, 8);
  EXPECT_EQ(p[3], 255);
}

// Damaged cells under the sanitizers: every one raises, none crashes.
TEST(BitmapTest, DamagedCellsRaise) {
  auto picture = Picture(8, 8, 1, 0, Gradient);
  TCellHolder good(picture->SaveToCell());
  // Builds a bitmap cell by hand: version at 4, width at 8, height at 12, flags at 16, frame count
  // at 25, digest at 34 and the body from 50. The digest is taken over the given body, so a
  // checksum mismatch is never what makes these cases raise.
  auto with_body = [](int32_t width, int32_t height, int32_t frames, uint8_t flags, const std::string& body) {
    std::string data(50, '\0');
    PutLE32(data.data() + 4, kBitmapVersion);
    PutLE32(data.data() + 8, static_cast<uint32_t>(width));
    PutLE32(data.data() + 12, static_cast<uint32_t>(height));
    data[16] = static_cast<char>(flags);
    PutLE32(data.data() + 25, static_cast<uint32_t>(frames));
    const TMD5Digest digest = MD5Buffer(body.data(), body.size());
    std::memcpy(data.data() + 34, digest.data(), 16);
    data += body;
    return CellCreate(kBitmapCellType, data.data(), static_cast<int32_t>(data.size()));
  };
  // The stored body of the good picture, without its 50 header bytes. It stands for 8 * 8 * 4 =
  // 256 bytes of pixels, so a header of 16 x 8 promises 512 and one of 4 x 8 only 128.
  const std::string body(reinterpret_cast<const char*>(CellData(good.get())) + 50, static_cast<size_t>(CellDataSize(good.get()) - 50));
  // The large sizes aim at the arithmetic. 100000 * 100000 * 4 passes 32 bits, three times
  // 0x7FFFFFFF passes even 64 bits, and 2000 * 2000 * 4 is a modest 16000000 bytes until it is
  // multiplied by the frame count.
  std::vector<std::pair<std::string, PCell>> cases = {
      {"short", CellCreate(kBitmapCellType, "qxi", 3)},
      {"negative width", with_body(-8, 8, 1, 0, body)},
      {"no frames", with_body(8, 8, 0, 0, body)},
      {"huge", with_body(100000, 100000, 1, 0, body)},
      {"sizes whose product overflows", with_body(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, body)},
      {"many frames of a large picture", with_body(2000, 2000, 0x40000000, 0, body)},
      {"larger than the body", with_body(16, 8, 1, 0, body)},
      {"smaller than the body", with_body(4, 8, 1, 0, body)},
      {"not zlib", with_body(8, 8, 1, 0, "garbage bytes")},
      {"not jpeg", with_body(8, 8, 1, kBitmapJPEG, "garbage bytes")},
      {"jpeg of another size", with_body(9, 8, 1, kBitmapJPEG, Picture(8, 8, 1, kBitmapJPEG, Gradient)->MakeJPEG())},
  };
  for (auto& [name, cell] : cases) {
    TCellHolder holder(cell);
    // Any raised text will do, since the cases fail at different checks; "<no error>" is what
    // ErrorText gives when nothing was raised.
    EXPECT_NE(ErrorText([&] { TQXBitmap::CreateFromCell(holder.get()); }), "<no error>") << name;
  }
}

TEST(BitmapTest, ResampleUsesBothKernelsAndRefusesTinySizes) {
  auto picture = Picture(32, 32, 1, 0, [](int32_t, int32_t, int32_t) { return 0xFF646464u; });
  // A width of 1 is refused on either side: here as the wanted size, in the next line as the size
  // of the source. The refusal is a null result and not an exception, so callers have to test for
  // it.
  EXPECT_EQ(picture->Resample(0, 1, 16), nullptr);
  EXPECT_EQ(Picture(1, 8, 1, 0, Gradient)->Resample(0, 4, 4), nullptr);
  auto smaller = picture->Resample(0, 16, 16);
  auto larger = picture->Resample(0, 64, 48);
  ASSERT_TRUE(smaller && larger);
  EXPECT_EQ(larger->Header.Width, 64);
  EXPECT_EQ(larger->Header.Height, 48);
  // Weights are not normalised, but both kernels keep a flat picture close to its value.
  EXPECT_NEAR(smaller->FramePixels(0)[(8 * 16 + 8) * 4], 100, 4);
  EXPECT_NEAR(larger->FramePixels(0)[(20 * 64 + 30) * 4], 100, 4);
  // A gradient stays a gradient.
  auto gradient = Picture(16, 16, 1, 0, Gradient)->Resample(0, 40, 40);
  // Blue rises with x. Column 5 of 40 falls near source column 2, about 16, and column 35 near
  // source column 14, about 112.
  EXPECT_LT(gradient->FramePixels(0)[(20 * 40 + 5) * 4], gradient->FramePixels(0)[(20 * 40 + 35) * 4]);
}

TEST_F(ImagesTest, TheBuiltInStoreAndTheStoreRegistry) {
  TQXImageMan& man = *ImageMan();
  // Prefixes are case-sensitive, and 0 means not found, which is why store indexes start at 1.
  EXPECT_EQ(man.FindStoreByPrefix("res"), 1);
  EXPECT_EQ(man.FindStoreByPrefix("RES"), 0);
  TImageCustomStore& res = *man.GetStore(1);
  EXPECT_EQ(res.GetCaption(), "Встроенные системные иконы");
  TImageItemEnumRec rec;
  res.EnumOpen("", rec);
  std::vector<std::string> names;
  while (res.EnumNext(rec)) names.push_back(rec.Name);
  res.EnumClose(rec);
  // The whole list is compared in order, so adding, renaming or removing a built-in picture means
  // changing it here as well.
  EXPECT_EQ(names, (std::vector<std::string>{"apply", "cancel", "ctl_checkbox", "ctl_close", "ctl_combo_down", "ctl_maximize",
                                             "ctl_scroll_down", "ctl_scroll_left", "ctl_scroll_right", "ctl_scroll_thumb_horiz",
                                             "ctl_scroll_thumb_vert", "ctl_scroll_up", "error", "folder", "help", "info", "ok",
                                             "warning"}));
  for (const std::string& name : names) {
    TCellHolder cell(res.ReadImage(name));
    EXPECT_EQ(GetLE32(CellData(cell.get()) + 4), 513u) << name;
    auto bitmap = TQXBitmap::CreateFromCell(cell.get());
    // Frames are contiguous, so multiplying the height by the frame count writes them all as one
    // tall picture.
    WritePng("builtin_" + name, bitmap->Header.Width, bitmap->Header.Height * bitmap->Header.FrameCount, bitmap->FramePixels(0),
             bitmap->Header.Width * 4);
  }
  // The temporary holder lives until the end of the full expression, which keeps the cell alive
  // while the bitmap is being loaded from it.
  auto checkbox = TQXBitmap::CreateFromCell(TCellHolder(res.ReadImage("ctl_checkbox")).get());
  EXPECT_EQ(checkbox->Header.FrameCount, 2);
  EXPECT_EQ(checkbox->Header.FPS, 5);
  EXPECT_EQ(TQXBitmap::CreateFromCell(TCellHolder(res.ReadImage("folder")).get())->Header.Width, 65);
  EXPECT_EQ(ErrorText([&] { res.WriteImage(nullptr, "x"); }), "Недопустимая операция");

  EXPECT_EQ(ErrorText([&] { man.RegisterStore(std::make_unique<TImageRegStore>("a", "res", "k"), 1); }),
            "Хранилище с заданным индексом уже зарегистрировано");
  // Index 5 leaves a gap after 1. StoreCount then gives the highest index and not the number of
  // stores; an empty slot such as 3 reads as null, while 6, past the end, raises.
  man.RegisterStore(std::make_unique<TImageRegStore>("пять", "five", "k"), 5);
  EXPECT_EQ(man.StoreCount(), 5);
  EXPECT_EQ(man.GetStore(3), nullptr);
  EXPECT_NE(ErrorText([&] { man.GetStore(6); }), "<no error>");
  // The fixture's manager already has its source manager, and a second one is refused in the
  // constructor.
  EXPECT_EQ(ErrorText([] { TImageSourceMan second; }), "ImageSourceMan уже создан");
}

// A store that counts its reads and holds nothing.
class TCountingStore : public TImageRegStore {
 public:
  TCountingStore() : TImageRegStore("Счётчик", "cnt", "none") {}
  TCellHolder ReadImage(const std::string& name) override {
    ++reads;
    return TImageRegStore::ReadImage(name);
  }
  TCellHolder TryReadImage(const std::string& name) override {
    ++reads;
    return TImageRegStore::TryReadImage(name);
  }
  int reads = 0;
};

TEST_F(ImagesTest, AMissingPictureIsLoggedOnceAndCachedEmpty) {
  auto store = std::make_unique<TCountingStore>();
  // Kept to read the counter later: the manager takes ownership of the store, which stays where it
  // is until TearDown.
  TCountingStore* counting = store.get();
  ImageMan()->RegisterStore(std::move(store), 2);
  TImageSourceMan& sources = ImageMan()->SourceMan();
  TSourceRec* first = sources.Acquire(ImageSourceOfAddress(MakeImageAddress(2, "нет такого")));
  // A missing picture still gives a usable record, with a bitmap of width 0 in place of a null
  // pointer or an exception.
  EXPECT_EQ(first->Bitmap->Header.Width, 0);
  sources.Release(first);
  TSourceRec* second = sources.Acquire(ImageSourceOfAddress(MakeImageAddress(2, "нет такого")));
  // The record survives its release with a count of 0 and is handed out again, so the store is not
  // asked a second time. Without this, a missing picture would be looked up at each use.
  EXPECT_EQ(second, first);
  EXPECT_EQ(counting->reads, 1);
  sources.Release(second);
  EXPECT_EQ(ErrorText([&] { sources.Release(second); }), "Счетчик объекта уже равен 0");
}

class TTestCache : public TCustomCache {
 public:
  using TCustomCache::TCustomCache;
};

TEST(CacheTest, EvictionTakesTheOldestEntryNotInUse) {
  // Three slots are the normal size and four the hard limit. Add returns IDs counted from 1 and
  // leaves the new entry in use, so a, b and c start out locked as 1, 2 and 3.
  TTestCache cache(3, 4);
  const int32_t a = cache.Add(new TObject);
  int32_t b = cache.Add(new TObject);
  int32_t c = cache.Add(new TObject);
  cache.Release(b);  // the second oldest is free, the oldest in use
  EXPECT_EQ(cache.Add(new TObject), 2);  // the slot of b is reused
  // Now only slot 3 is free, so the next Add must take it without growing the cache.
  cache.Release(c);
  EXPECT_EQ(cache.SlotCount(), 3);
  EXPECT_EQ(cache.Add(new TObject), 3);
  EXPECT_EQ(cache.Add(new TObject), 4);  // every entry in use: the cache grows to its hard limit
  // Slots 1 to 4 are all in use and the limit is reached, so nothing can be evicted and Add
  // raises.
  EXPECT_EQ(ErrorText([&] { cache.Add(new TObject); }), "Не удалось разместить данные / Переполнение КЭШ объектов");
  int32_t zero = 0;
  EXPECT_EQ(ErrorText([&] { cache.Release(zero); }), "Некорректный ID=0");
  EXPECT_EQ(cache.LockCount(), 4);
  EXPECT_TRUE(a == 1);
}

TEST_F(ImagesTest, AddressesMakeParts) {
  // An address is "prefix>name"; the second argument is the store for names without a prefix.
  // Rectangles are in thousandths of the image, so a right edge of 1000 is its full width.
  auto folder = TQXImage::CreateFromAddress("res>folder", 2);
  ASSERT_EQ(folder->PartCount(), 1);
  EXPECT_EQ(folder->Parts(0).Rect.Right, 1000);
  EXPECT_EQ(folder->Parts(0).Source.Source.Address.Store, 1);

  // The empty place before the colon makes no part, but the name after it still gets the centre
  // position, starting at 200.
  auto centred = TQXImage::CreateFromAddress(":res>ok", 2);
  ASSERT_EQ(centred->PartCount(), 1);
  EXPECT_EQ(centred->Parts(0).Rect.Left, 200);

  auto three = TQXImage::CreateFromAddress("a:b:c", 2);
  ASSERT_EQ(three->PartCount(), 3);
  const std::string names[] = {"a", "c", "b"};  // the centre one drawn last
  const int32_t lefts[] = {0, 0, 200};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(three->Parts(i).Source.Source.Address.Store, 2);
    EXPECT_EQ(three->Parts(i).Source.Source.Address.Name, names[i]);
    EXPECT_EQ(three->Parts(i).Rect.Left, lefts[i]);
  }
  // An unknown prefix raises here, whereas CreateImageOrNil turns the same address into null.
  EXPECT_EQ(ErrorText([] { TQXImage::CreateFromAddress("zzz>x", 2); }), "Неверный префикс хранилища в имени \"zzz>x\"");
  EXPECT_EQ(CreateImageOrNil("zzz>x"), nullptr);
  EXPECT_EQ(CreateImageOrNil(""), nullptr);
}

TEST_F(ImagesTest, ACompositeCellEmbedsItsPicturesAndLoadsBack) {
  auto image = TQXImage::CreateFromAddress("res>folder:res>ok", 2);
  TCellHolder cell(image->SaveToCell());
  EXPECT_EQ(CellType(cell.get()), kCompositeCellType);
  auto loaded = TQXImage::CreateFromCell(cell.get());
  ASSERT_EQ(loaded->PartCount(), 2);
  EXPECT_EQ(loaded->Parts(1).Rect.Left, 200);
  // After loading, a part carries its picture as a cell of its own and no longer depends on the
  // store. Saving once more must give an equal cell.
  EXPECT_NE(loaded->Parts(0).Source.Source.Cell, nullptr);
  EXPECT_EQ(loaded->Parts(0).Info().Width, 65);
  EXPECT_EQ(loaded->Parts(1).Info().Width, 32);
  TCellHolder again(loaded->SaveToCell());
  EXPECT_TRUE(CellEqual(cell.get(), again.get()));

  TCellHolder text(StrCell("x"));
  EXPECT_EQ(ErrorText([&] { TQXImage::CreateFromCell(text.get()); }), "Ячейка не является ресурсом изображения");
  // The declared model's type icons are made here once the manager runs.
  TCellHolder icon(IconCellFromAddress("res>folder"));
  EXPECT_EQ(CellType(icon.get()), kCompositeCellType);
}

// Shown outside: the viewer gets "image.qxi" holding the composite cell in a folder only we can
// enter; afterwards nothing is left, and whatever the viewer does never reaches the caller.
TEST_F(ImagesTest, ShownExternallyThroughATemporaryFileThatIsRemovedAfterwards) {
  auto image = TQXImage::CreateFromAddress("res>folder:res>ok", 2);
  TCellHolder cell(image->SaveToCell());
  // The whole cell is expected in the file, its own header included, hence CellSize from the start
  // of the cell and not just its data.
  const std::string expected(reinterpret_cast<const char*>(cell.get()), static_cast<size_t>(CellSize(cell.get())));
  enum TViewer { vwOpens, vwCannotStart, vwRaises };
  for (TViewer viewer : {vwOpens, vwCannotStart, vwRaises}) {
    std::vector<std::string> paths;
    std::string seen;
    int folder_mode = 0;
    // The opener stands in for the viewer. It reads the file and the folder's mode during the
    // call, because both are gone once ShowExternally returns.
    SetDocumentOpener([&](const std::string& path) {
      paths.push_back(path);
      std::ifstream file(path, std::ios::binary);
      seen.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      struct stat st {};
      if (::stat(ExtractFilePath(path).c_str(), &st) == 0) folder_mode = static_cast<int>(st.st_mode & 0777);
      if (viewer == vwRaises) RaiseException("просмотрщик упал");
      return viewer == vwOpens;
    });
    image->ShowExternally();
    // The opener refers to locals of this loop pass, so it is removed before they go away, and
    // before the assertion below, which may leave the test early.
    SetDocumentOpener(nullptr);
    ASSERT_EQ(paths.size(), 1u) << viewer;
    EXPECT_EQ(ExtractFileName(paths[0]), "image.qxi");
    std::string folder = ExtractFilePath(paths[0]);
    // The path ends with a separator; with that cut off, the next ExtractFilePath gives the
    // parent, which must be the temp folder.
    folder.pop_back();
    EXPECT_EQ(ExtractFilePath(folder), GetTempDir());
    EXPECT_EQ(seen, expected) << viewer;
    EXPECT_EQ(folder_mode, 0700) << viewer;
    EXPECT_FALSE(FileExists(paths[0])) << viewer;
    EXPECT_FALSE(DirectoryExists(ExtractFilePath(paths[0]))) << viewer;
  }
}

// A composite is drawn through a work bitmap of its own size and each part resampled to its
// rectangle: sizes a picture cannot have and rectangles outside the image are refused.
TEST_F(ImagesTest, DamagedCompositeCellsRaise) {
  TCellHolder good(TQXImage::CreateFromAddress("res>folder:res>ok", 2)->SaveToCell());
  // Width is at offset 4, height at 8, and the first part's rectangle starts at 16 with left, top,
  // right and bottom of four bytes each, so 16 + 8 is its right edge. Edges may run from 0 to
  // 1000; 1001 and -5 are just outside.
  auto patched = [&](size_t offset, int32_t value) {
    PCell copy = CellClone(good.get());
    PutLE32(CellData(copy) + offset, static_cast<uint32_t>(value));
    return copy;
  };
  const std::pair<std::string, PCell> cases[] = {
      {"huge width", patched(4, 100000)},
      {"sizes whose product is huge", patched(8, 0x7FFFFFFF)},
      {"negative height", patched(8, -1)},
      {"rectangle right beyond the image", patched(16 + 8, 1001)},
      {"rectangle left before the image", patched(16, -5)},
  };
  for (const auto& [name, cell] : cases) {
    TCellHolder holder(cell);
    EXPECT_EQ(ErrorText([&] { TQXImage::CreateFromCell(holder.get()); }), "Ячейка изображения повреждена") << name;
  }
  // The untouched cell still loads, which shows that the patches are what made the others fail.
  EXPECT_EQ(TQXImage::CreateFromCell(good.get())->PartCount(), 2);
}

TEST_F(ImagesTest, Drawing) {
  TPixelTarget target(120, 80);
  for (size_t i = 0; i < target.Pixels.size(); i += 4) PutLE32(target.Pixels.data() + i, 0xFFF0F0F0u);
  // A single part draws at its picture's own size, whatever the image's size.
  auto ok = TQXImage::CreateFromAddress("res>ok", 2);
  ok->Width = ok->Height = 100;
  ok->Draw(target, 4, 4);
  // The picture is 32 wide although the image says 100, so a point 40 pixels in must still be
  // background. This has to be checked before the composite is drawn, as that one covers the same
  // point.
  EXPECT_EQ(GetLE32(target.Pixel(4 + 40, 4 + 40)), 0xFFF0F0F0u);
  auto composite = TQXImage::CreateFromAddress("res>folder:res>ok", 2);
  composite->DrawInRect(target, 40, 8, 104, 72);
  auto translucent = TQXImage::CreateFromAddress("res>error", 2);
  translucent->SetModifier(kModTranslucency, 128, 0);
  translucent->Draw(target, 56, 16);
  WritePng("drawn_images", target.Width, target.Height, target.Pixels.data(), target.Width * 4);
  // The ok mark (green) landed inside its own 32 x 32 square.
  int green = 0;
  for (int32_t y = 4; y < 36; ++y)
    for (int32_t x = 4; x < 36; ++x) green += target.Pixel(x, y)[1] > target.Pixel(x, y)[2] + 40 ? 1 : 0;
  EXPECT_GT(green, 20);
}

// Over a target that gives no background (a window reads as clear), the parts of a composite cover
// together: a clear pixel of the upper part leaves the lower part's pixel as it was, opaque.
TEST_F(ImagesTest, ACompositeOverAClearTargetKeepsTheLowerPartsUnderClearPixels) {
  auto lower = Picture(8, 8, 1, kBitmapAlpha, [](int32_t, int32_t, int32_t) { return 0xFF2040C0u; });
  auto upper = Picture(8, 8, 1, kBitmapAlpha, [](int32_t x, int32_t, int32_t) { return x < 4 ? 0x00000000u : 0xFF30A030u; });
  TCellHolder lower_cell(lower->SaveToCell()), upper_cell(upper->SaveToCell());
  TQXImage image;
  image.AddPart().SetSourceCell(lower_cell.get());
  TImagePart& top = image.AddPart();
  top.SetSourceCell(upper_cell.get());
  // The upper part takes the right half: 500 thousandths of 16 is x = 8. Its clear columns 0 to 3
  // land on 8 to 11 and its green ones on 12 to 15, so x = 9 must show the lower part and x = 14
  // the upper.
  top.Rect = {500, 0, 1000, 1000};
  TPixelTarget target(16, 8);
  image.DrawInRect(target, 0, 0, 16, 8);
  struct Case {
    int32_t x;
    uint32_t pixel;
  } cases[] = {{2, 0xFF2040C0u}, {9, 0xFF2040C0u}, {14, 0xFF30A030u}};
  // Resampling moves the bytes a little.
  for (const Case& c : cases)
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(target.Pixel(c.x, 4)[i], (c.pixel >> (8 * i)) & 0xFF, 6) << c.x << " " << i;
  // Nothing drawn stays clear.
  TQXImage alone;
  alone.AddPart().SetSourceCell(upper_cell.get());
  TPixelTarget clear(8, 8);
  alone.DrawInRect(clear, 0, 0, 8, 8);
  EXPECT_EQ(GetLE32(clear.Pixel(1, 1)), 0u);
}

TEST_F(ImagesTest, AnimationSteps) {
  auto frames = [](int32_t count, uint8_t kind, int32_t fps) {
    auto bitmap = Picture(4, 4, count, 0, Gradient);
    bitmap->Header.Animation = kind;
    bitmap->Header.FPS = fps;
    return bitmap;
  };
  TCellHolder back_forth(frames(2, kAnimationBackAndForth, 5)->SaveToCell());
  TCellHolder forward(frames(3, kAnimationForward, 2)->SaveToCell());
  TQXImage image;
  image.AddPart().SetSourceCell(back_forth.get());
  image.AddPart().SetSourceCell(forward.get());
  EXPECT_TRUE(image.IsAnimated());
  // The common rate is the least common multiple of 5 and 2. The first picture then steps each 10
  // / 5 = 2 ticks and the second each 10 / 2 = 5.
  EXPECT_EQ(image.GetAnimationRate(), 10);
  std::vector<int32_t> first, second;
  for (int tick = 0; tick < 20; ++tick) {
    image.Animate();
    first.push_back(image.Parts(0).Frame);
    second.push_back(image.Parts(1).Frame);
  }
  // The first step comes on tick 2, not on tick 1. With two frames, back and forth just
  // alternates.
  EXPECT_EQ(first, (std::vector<int32_t>{0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0}));
  // Steps fall on ticks 5, 10, 15 and 20; the third wraps from frame 2 to 0.
  EXPECT_EQ(second, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(ErrorText([&] { image.Parts(0).SetFrame(2); }), "Попытка установить недопустимый номер кадра");
}

// Stored pictures may carry any rate: one outside 1..100 is not stepped, and the common rate of
// pictures whose multiple would pass the timer's millisecond is held there.
TEST_F(ImagesTest, AnimationRatesFromStoredPicturesStayBounded) {
  struct Row {
    std::vector<int32_t> fps;
    int32_t rate;
  };
  const Row rows[] = {
      {{5, 2}, 10},
      {{0, -3, 101, 2147483647}, 1},  // none of these is stepped
      {{4, 2147483647}, 4},
      {{97, 89, 83, 79, 73}, TQXImage::kMaxAnimationRate},  // their multiple overflows 32 bits
  };
  // Runs on across the rows, as the manager and its cache last for the whole test: the 13 pictures
  // get widths 4 to 16.
  int32_t made = 0;
  for (const Row& row : rows) {
    // Declared before the image, so the cells are destroyed after the image that was given them.
    std::vector<TCellHolder> cells;
    TQXImage image;
    for (int32_t fps : row.fps) {
      // Pictures of different sizes: the image cache knows a picture by its pixels.
      auto bitmap = Picture(4 + made++, 4, 2, 0, Gradient);
      bitmap->Header.Animation = kAnimationForward;
      bitmap->Header.FPS = fps;
      cells.emplace_back(bitmap->SaveToCell());
      image.AddPart().SetSourceCell(cells.back().get());
    }
    EXPECT_EQ(image.GetAnimationRate(), row.rate) << row.fps.front();
    // Three ticks give an odd number of steps for thresholds 1, 2 and 3 (three, one and one), so a
    // stepped two-frame picture ends on frame 1. An even number would bring it back to 0 and look
    // like no movement.
    for (int tick = 0; tick < 3; ++tick) image.Animate();
    for (size_t i = 0; i < row.fps.size(); ++i) {
      const bool stepped = row.fps[i] >= 1 && row.fps[i] <= kMaxFPS;
      // 3 ticks step a picture whose threshold (rate / FPS) is at most 3.
      const bool moved = stepped && row.rate / row.fps[i] <= 3;
      EXPECT_EQ(image.Parts(static_cast<int32_t>(i)).Frame != 0, moved) << row.fps[i];
    }
  }
}

}  // namespace
}  // namespace qx
