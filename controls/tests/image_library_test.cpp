// The image library over the registry file's stores: the grid's arithmetic and keys, the tree of
// stores and folders with its actions, the preview's animation on a test clock, deleting and
// exporting pictures, the stored state per store filter, the extended import and the selector's
// zones; and pictures of the three to be looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/message_box.h"
#include "controls/images/image_import.h"
#include "controls/imagelib/image_dialog.h"
#include "controls/imagelib/image_import_dialog.h"
#include "controls/imagelib/image_selector.h"
#include "controls/tests/dialog_fixture.h"
#include "platform/byte_order.h"
#include "platform/ui/file_dialogs.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// A picture of `frames` frames, each a square of its own colour on a clear ground.
TCellHolder FramesCell(int32_t width, int32_t height, int32_t frames, uint8_t animation, int32_t fps) {
  TQXBitmap bitmap;
  bitmap.Header.Width = width;
  bitmap.Header.Height = height;
  bitmap.Header.Flags = kBitmapAlpha;
  bitmap.Header.FrameCount = frames;
  bitmap.Header.Animation = animation;
  bitmap.Header.FPS = fps;
  const uint32_t colours[] = {0xFFE04040u, 0xFF40A040u, 0xFF4060E0u, 0xFFE0A020u};
  for (int32_t f = 0; f < frames; ++f) {
    uint8_t* p = bitmap.FramePixels(f);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const bool inside = x >= width / 6 && x < width - width / 6 && y >= height / 6 && y < height - height / 6;
        PutLE32(p + (size_t(y) * width + x) * 4, inside ? colours[(f + x / 8) % 4] : 0x00000000u);
      }
  }
  return bitmap.SaveToCell();
}

class ImageLibraryTest : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterRegistryImageStores();
    SetMainWindow(desktop);
    col = ImageMan()->GetStore(3);
  }
  void TearDown() override {
    SetFileDialogResponder(nullptr);
    SetMainWindow(nullptr);
    DialogFixture::TearDown();
  }
  void Put(const std::string& name, const TCellHolder& cell) {
    col->WriteImage(cell.get(), name);
  }
  TQXImageDialog* OpenLibrary(int32_t filter, bool show = true) {
    TQXImageDialog* d = nullptr;
    {
      TLayoutScope scope;
      d = new TQXImageDialog(host.get());
    }
    d->SetBounds(20, 20, 640, 480);
    d->SetParent(desktop);
    d->StoreFilter = filter;
    if (show) Show(d);
    return d;
  }
  TImageFolderItem* FindFolder(TQXImageDialog* d, const std::string& path) {
    for (TQXCustomTreeItem* item : d->FolderTree->AllItems()) {
      auto* folder = static_cast<TImageFolderItem*>(item);
      if (folder->Path() == path && folder->StoreIndex() == 3) return folder;
    }
    return nullptr;
  }
  TImageCustomStore* col = nullptr;
};

TEST_F(ImageLibraryTest, TheGridLaysCellsOutByTheClientWidth) {
  struct Case {
    int32_t count, width, columns, rows, height;
  } cases[] = {{10, 130, 3, 4, 160}, {10, 39, 1, 10, 400}, {0, 130, 3, 0, 0}, {3, 400, 10, 1, 40}};
  for (const Case& c : cases) {
    const TImageGridLayout g = ImageGridLayout(c.count, c.width, 40, 40);
    EXPECT_EQ(g.Columns, c.columns) << c.count << " " << c.width;
    EXPECT_EQ(g.Rows, c.rows) << c.count << " " << c.width;
    EXPECT_EQ(g.Height, c.height) << c.count << " " << c.width;
  }

  // A live list of 10 pictures whose client is 130 pixels wide: 160 pixels to scroll.
  auto* form = MakeForm<TQXForm>({10, 10, 300, 300});
  auto* list = new TQXImageList(host.get());
  list->SetBounds(5, 5, 160, 100);
  list->SetParent(form->GetChildHost());
  list->TQXCustomPanel::SetVisible(true);
  for (int i = 0; i < 10; ++i) list->AddImage(std::make_unique<TQXImage>());
  Application->ProcessMessages();
  const int32_t extra = list->ClientPanel()->ClientWidth() - 130;
  list->SetBounds(5, 5, 160 - extra, 100);
  Application->ProcessMessages();
  ASSERT_EQ(list->ClientPanel()->ClientWidth(), 130);
  EXPECT_EQ(list->Columns, 3);
  EXPECT_TRUE(list->VertScroll()->Visible()) << list->ClientPanel()->ClientHeight() << " " << list->Height();
  EXPECT_EQ(list->VertScroll()->Max(), 160);
  EXPECT_EQ(list->ItemAt({45, 85}), 7);
  EXPECT_EQ(list->ItemAt({125, 150}), -1);  // column 3 of row 3 holds nothing

  // Arrows move within the grid and stop at its ends; the selected cell is scrolled into view.
  list->SetSelected(0);
  list->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(list->Focused());
  const std::pair<uint16_t, int32_t> keys[] = {{VK_DOWN, 3}, {VK_RIGHT, 4}, {VK_DOWN, 7}, {VK_DOWN, 9},
                                               {VK_DOWN, 9}, {VK_UP, 6},    {VK_LEFT, 5}};
  for (const auto& [key, selected] : keys) {
    SendKey(key);
    EXPECT_EQ(list->Selected, selected) << key;
  }
  SendKey(VK_DOWN);
  SendKey(VK_DOWN);
  EXPECT_EQ(list->VertScroll()->Position(), 160 - list->ClientPanel()->ClientHeight());
}

TEST_F(ImageLibraryTest, PreviewFramesStepByKindAndRate) {
  EXPECT_EQ(PreviewInterval(3, 5, kAnimationBackAndForth), 200u);
  EXPECT_EQ(PreviewInterval(3, 0, kAnimationForward), 1000u);
  EXPECT_EQ(PreviewInterval(3, 5, kAnimationNone), 1000u);
  EXPECT_EQ(PreviewInterval(1, 5, kAnimationForward), 0u);
  struct Case {
    uint8_t kind;
    std::vector<int32_t> frames;
  } cases[] = {{kAnimationBackAndForth, {1, 2, 1, 0, 1, 2, 1}}, {kAnimationForward, {1, 2, 0, 1}}, {kAnimationNone, {1, 2, 0}}};
  for (const Case& c : cases) {
    int32_t frame = 0, step = 1;
    for (int32_t expected : c.frames) {
      StepPreview(3, c.kind, frame, step);
      EXPECT_EQ(frame, expected) << int(c.kind);
    }
  }

  // The dialog's preview on a test clock: every 200 ms one step, back and forth.
  Put("anim", FramesCell(24, 24, 3, kAnimationBackAndForth, 5));
  TUITestClock clock;
  TQXImageDialog* d = OpenLibrary(3);
  d->FolderTree->SetSelected(FindFolder(d, ""));
  ASSERT_EQ(d->ImageList->Count(), 1);
  d->ImageList->SetSelected(0);
  EXPECT_EQ(d->StatusLine->Text()->Text(), "col>anim, 24x24");
  std::vector<int32_t> seen{d->PreviewFrame};
  for (int i = 0; i < 6; ++i) {
    clock.Advance(199);
    EXPECT_EQ(d->PreviewFrame, seen.back()) << "before the interval";
    clock.Advance(1);
    seen.push_back(d->PreviewFrame);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 1, 0, 1, 2}));
}

TEST_F(ImageLibraryTest, StoreFilterTreeActionsAndTheStoredState) {
  Put("top", FramesCell(8, 8, 1, 0, 0));
  Put("icons\\one", FramesCell(8, 8, 1, 0, 0));
  col->CreateFolder("icons\\small");
  TQXImageDialog* d = OpenLibrary(3);
  EXPECT_EQ(d->Name(), "TQXImageDialog3");
  ASSERT_EQ(d->FolderTree->Items()->Count(), 1);
  auto* root = static_cast<TImageFolderItem*>(d->FolderTree->Items()->GetItem(0));
  EXPECT_EQ(root->Caption(), "Коллекция изображений");
  EXPECT_EQ(d->FolderTree->AllItems().size(), 3u);  // the root, "icons" and "icons\small"
  // Shown without waiting it is the browser.
  EXPECT_FALSE(d->OkAction()->Visible());
  EXPECT_EQ(d->CancelAction()->Caption(), "Закрыть");

  // The first root is selected: its top-level pictures, no folder to delete.
  EXPECT_EQ(d->FolderTree->GetSelected(), root);
  EXPECT_FALSE(d->DeleteFolderAction->Enabled());
  EXPECT_TRUE(d->CreateFolderAction->Enabled());
  ASSERT_EQ(d->ImageList->Count(), 1);
  EXPECT_EQ(d->ImageList->GetItem(0)->Image->FirstPart().GetSource().Address.Name, "top");
  // The list took the focus as the dialog showed, and with it its first picture.
  EXPECT_EQ(d->ImageList->Selected, 0);
  EXPECT_TRUE(d->DeleteImageAction->Enabled());

  TImageFolderItem* icons = FindFolder(d, "icons");
  ASSERT_NE(icons, nullptr);
  d->FolderTree->SetSelected(icons);
  EXPECT_TRUE(d->DeleteFolderAction->Enabled());
  ASSERT_EQ(d->ImageList->Count(), 1);
  EXPECT_EQ(d->ImageList->GetItem(0)->Image->FirstPart().GetSource().Address.Name, "icons\\one");
  d->ImageList->SetSelected(0);
  EXPECT_TRUE(d->DeleteImageAction->Enabled());
  EXPECT_FALSE(d->OkAction()->Enabled());  // no Ok in the browser

  delete d;
  EXPECT_EQ(StoredValue("TQXImageDialog3", "Store"), "INT = 3");
  EXPECT_EQ(StoredValue("TQXImageDialog3", "Image"), "INT = 0");
  EXPECT_EQ(StoredValue("TQXImageDialog0", "Store"), "");
  // A new dialog of the same filter comes back to the folder and picture.
  TQXImageDialog* again = OpenLibrary(3);
  EXPECT_EQ(again->CurrentPath(), "icons");
  EXPECT_EQ(again->ImageList->Selected, 0);
  // Filter 0 lists every registered store.
  TQXImageDialog* all = OpenLibrary(0);
  EXPECT_EQ(all->FolderTree->Items()->Count(), 3);
}

TEST_F(ImageLibraryTest, DeletingPicturesSelectsTheNewLastAndEndsWithNone) {
  for (const char* name : {"a", "b", "c"}) Put(name, FramesCell(8, 8, 1, 0, 0));
  TQXImageDialog* d = OpenLibrary(3);
  ASSERT_EQ(d->ImageList->Count(), 3);
  d->ImageList->SetSelected(2);
  d->DeleteImageAction->Execute();
  EXPECT_EQ(d->ImageList->Count(), 2);
  EXPECT_EQ(d->ImageList->Selected, 1);
  EXPECT_NE(RaisedText([&] { TCellHolder gone(col->ReadImage("c")); }), "");
  d->ImageList->SetSelected(0);
  d->DeleteImageAction->Execute();
  d->DeleteImageAction->Execute();
  EXPECT_EQ(d->ImageList->Count(), 0);
  EXPECT_EQ(d->ImageList->Selected, -1);
  EXPECT_EQ(d->GetPreview(), nullptr);
  EXPECT_EQ(d->StatusLine->Text()->Text(), "");
  EXPECT_FALSE(d->DeleteImageAction->Enabled());
}

TEST_F(ImageLibraryTest, ExportKeepsFilesInTheChosenFolderAndFolderNamesAreChecked) {
  Put("a/b", FramesCell(8, 8, 1, 0, 0));
  Put("plain.v2", FramesCell(8, 8, 1, 0, 0));
  const std::string out = dir_ + "out";
  std::filesystem::create_directory(out);
  std::vector<TFileDialogRequest> asked;
  SetFileDialogResponder([&](const TFileDialogRequest& r, std::vector<std::string>& paths) {
    asked.push_back(r);
    paths = {out};
    return true;
  });
  TQXImageDialog* d = OpenLibrary(3);
  ASSERT_EQ(d->ImageList->Count(), 2);
  d->ExportAction->Execute();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Folder);
  EXPECT_EQ(asked[0].Title, "Укажите папку для выгрузки икон");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a_b.qxi", "plain.qxi"}));
  // The file is the stored cell.
  std::ifstream in(out + "/a_b.qxi", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  TCellHolder stored(col->ReadImage("a/b"));
  EXPECT_EQ(bytes.size(), size_t(CellSize(stored.get())));

  struct Case {
    const char* name;
    std::string file;
  } names[] = {{"folder\\pic.bmp", "/x/pic.qxi"}, {"..", ""}, {".", ""}, {"..\\..", ""}, {"a:b*c", "/x/a_b_c.qxi"}};
  for (const Case& c : names) {
    std::string file;
    const std::string error = RaisedText([&] { file = ExportFileName("/x", c.name); });
    EXPECT_EQ(file, c.file) << c.name;
    EXPECT_EQ(error.empty(), !c.file.empty()) << c.name;
  }
  EXPECT_EQ(RaisedText([] { CheckFolderName("x\\y"); }), "Имя папки не может содержать \"\\\"");
  EXPECT_EQ(RaisedText([] { CheckFolderName(""); }), "Имя папки не может быть пустым");
  EXPECT_EQ(RaisedText([] { CheckFolderName("новая"); }), "");
}

TEST_F(ImageLibraryTest, CreatingAFolderRefusesABackslashBeforeWriting) {
  TQXImageDialog* d = OpenLibrary(3);
  for (const char* typed : {"x\\y", "новая"}) {
    std::string error;
    later->Run([&, typed] {
      // The input dialog is the front form now.
      TQXInputDialog* input = nullptr;
      for (int i = 0; i < desktop->ControlCount() && input == nullptr; ++i) {
        input = dynamic_cast<TQXInputDialog*>(desktop->Controls(i));
      }
      ASSERT_NE(input, nullptr);
      input->Edit()->Text()->SetText(typed);
      input->OkAction()->Execute();
    });
    error = RaisedText([&] { d->CreateFolderAction->Execute(); });
    EXPECT_EQ(error.empty(), std::string(typed) == "новая") << typed;
  }
  TImageItemEnumRec rec;
  std::vector<std::string> folders;
  col->EnumOpen("", rec);
  while (col->EnumNext(rec)) folders.push_back(rec.Name);
  col->EnumClose(rec);
  EXPECT_EQ(folders, (std::vector<std::string>{"новая"}));
  EXPECT_EQ(d->CurrentPath(), "новая");
}

TEST_F(ImageLibraryTest, SimpleImportSkipsFilesThatFail) {
  TPictureData picture;
  picture.SetSize(6, 6);
  picture.HasAlpha = true;
  std::ofstream(dir_ + "Good.PNG", std::ios::binary) << WritePNG(picture);
  std::ofstream(dir_ + "bad.png", std::ios::binary) << "not a picture";
  TFileDialogRequest asked;
  SetFileDialogResponder([&](const TFileDialogRequest& r, std::vector<std::string>& paths) {
    asked = r;
    paths = {dir_ + "Good.PNG", dir_ + "bad.png"};
    return true;
  });
  TQXImageDialog* d = OpenLibrary(3);
  d->SimpleImportAction->Execute();
  EXPECT_TRUE(asked.MultiSelect);
  EXPECT_EQ(asked.Title, "Импорт изображения");
  ASSERT_EQ(d->ImageList->Count(), 1);
  EXPECT_EQ(d->ImageList->GetItem(0)->Image->FirstPart().GetSource().Address.Name, "Good");
  // The filter's Windows patterns find names of any case.
  const auto patterns = FilterPatterns(asked.Filter, 0);
  for (const char* name : {"a.png", "B.Jpeg", "c.qxi", "/some/dir/d.ICO"}) EXPECT_TRUE(MatchesFilterPatterns(name, patterns)) << name;
  for (const char* name : {"a.gif", "png", "a.png.txt"}) EXPECT_FALSE(MatchesFilterPatterns(name, patterns)) << name;
  EXPECT_TRUE(MatchesFilterPatterns("anything", FilterPatterns(asked.Filter, 1)));
}

TEST_F(ImageLibraryTest, TheExtendedImportCutsFramesAndKeepsOkUntilAPicture) {
  TPictureData strip;
  strip.SetSize(96, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      uint8_t* p = strip.Row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x / 32 * 100), p[1] = 80, p[2] = 200, p[3] = 255;
    }
  std::ofstream(dir_ + "strip.bmp", std::ios::binary) << [&] {
    // A 24-bit BMP, rows bottom-up.
    std::string out(54 + 96 * 3 * 32, '\0');
    auto* b = reinterpret_cast<uint8_t*>(out.data());
    b[0] = 'B', b[1] = 'M';
    PutLE32(b + 10, 54), PutLE32(b + 14, 40), PutLE32(b + 18, 96), PutLE32(b + 22, 32);
    PutLE16(b + 26, 1), PutLE16(b + 28, 24);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 96; ++x) std::memcpy(b + 54 + (31 - y) * 288 + x * 3, strip.Row(y) + x * 4, 3);
    return out;
  }();

  auto* d = MakeDialog<TQXImageImportDialog>({20, 20, 660, 520});
  Show(d);
  EXPECT_FALSE(d->OkAction()->Enabled());
  EXPECT_EQ(d->FrameCountEdit->Text()->Text(), "3");
  EXPECT_TRUE(d->HorizontalButton->Checked());
  EXPECT_NE(RaisedText([&] { d->LoadPictureFile(dir_ + "none.qxi"); }), "");
  EXPECT_EQ(d->Picture, nullptr);
  // A count typed before there is a picture is held to the picture once it is loaded.
  d->SetFrameCount(2147483647);

  d->LoadPictureFile(dir_ + "strip.bmp");
  EXPECT_EQ(d->FrameCount, 96);
  d->SetFrameCount(3);
  Application->ProcessMessages();
  EXPECT_TRUE(d->OkAction()->Enabled());
  // The preview stands left of the settings, and a picture that fits does not scroll.
  EXPECT_EQ(d->ScrollBox->Width(), 400);
  EXPECT_LT(d->ScrollBox->BoundsRect().Right, d->NameField->Left());
  EXPECT_FALSE(d->ScrollBox->VertScroll()->Showing());
  EXPECT_FALSE(d->ScrollBox->HorizScroll()->Showing());
  EXPECT_EQ(d->NameField->Text()->Text(), "strip");
  EXPECT_FALSE(d->TransparencyBox->Checked());  // 24 bits
  // Up to one frame a pixel in the direction cut; past that (a typed count of any size) no lines.
  struct LinesCase {
    int32_t frames;
    bool side_by_side;
    size_t lines;
  } lines_cases[] = {{96, true, 97}, {97, true, 0},         {32, false, 33},
                     {33, false, 0}, {2147483647, true, 0}, {0, true, 0}};
  for (const LinesCase& c : lines_cases)
    EXPECT_EQ(DivisionLines(0, 0, 96, 32, c.frames, c.side_by_side).size(), c.lines)
        << c.frames << " " << c.side_by_side;
  const auto lines = DivisionLines(0, 0, 96, 32, 3, true);
  ASSERT_EQ(lines.size(), 4u);
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].From.X, int32_t(k) * 32);
    EXPECT_EQ(lines[k].To.X, int32_t(k) * 32);
    EXPECT_EQ(lines[k].To.Y - lines[k].From.Y, 32);
  }
  // The preview shows them: four red columns 32 pixels apart across the picture, its own colours
  // between them.
  TBitmap preview;
  ASSERT_TRUE(GrabWindowPixels(d->PreviewBox, preview));
  const TPoint at = d->PictureOrigin();
  for (int32_t k = 0; k <= 3; ++k)
    for (int32_t y : {at.Y, at.Y + 16, at.Y + 31})
      EXPECT_EQ(preview.Canvas()->Pixel(at.X + k * 32, y) & 0xFFFFFF, 0x0000FFu) << k << " " << y;
  EXPECT_NE(preview.Canvas()->Pixel(at.X + 16, at.Y + 16) & 0xFFFFFF, 0x0000FFu);
  EXPECT_NE(preview.Canvas()->Pixel(at.X + 48, at.Y + 16) & 0xFFFFFF, 0x0000FFu);

  // A 24-bit picture with transparency checked: a JPEG body with the alpha flag.
  d->TransparencyBox->SetChecked(true);
  d->AnimationBox->SetItemIndex(2);
  ASSERT_TRUE(d->Apply());
  auto bitmap = TQXBitmap::CreateFromCell(d->GetCell());
  EXPECT_EQ(bitmap->Header.Flags, kBitmapJPEG | kBitmapAlpha);
  EXPECT_EQ(bitmap->Header.FrameCount, 3);
  EXPECT_EQ(bitmap->Header.Width, 32);
  EXPECT_EQ(bitmap->Header.Height, 32);
  EXPECT_EQ(bitmap->Header.FPS, 5);
  EXPECT_EQ(bitmap->Header.Animation, kAnimationBackAndForth);
  EXPECT_NEAR(bitmap->FramePixels(2)[(16 * 32 + 16) * 4], 200, 8);
  EXPECT_EQ(d->ImageName, "strip");

  // The typed frame count: a number held to 1 up to the 96 pixels being cut, 1 for no number.
  const std::pair<const char*, int32_t> counts[] = {
      {"0", 1},   {"x", 1},   {"-4", 1},          {"4", 4},          {"", 1},
      {"96", 96}, {"97", 96}, {"2147483647", 96}, {"100000000", 96}, {"99999999999999999999", 96},
  };
  for (const auto& [text, expected] : counts) EXPECT_EQ(FrameCountOfText(text, 96), expected) << text;
  EXPECT_EQ(FrameCountOfText("5", 0), 1);  // a picture of no size still has its one frame
  // An edit that ends with its text changed (flag bit 1).
  d->FrameCountEdit->Text()->SetText("0");
  uint8_t flags = 2;
  d->FrameCountEdit->Text()->OnEditEnd(d->FrameCountEdit->Text(), flags);
  EXPECT_EQ(d->FrameCount, 1);
  EXPECT_EQ(d->FrameCountEdit->Text()->Text(), "1");
  // A count past the strip's width stops at one frame a pixel wide, and at its height once stacked;
  // the preview paints and Ok cuts with it.
  d->FrameCountEdit->Text()->SetText("2147483647");
  d->FrameCountEdit->Text()->OnEditEnd(d->FrameCountEdit->Text(), flags);
  EXPECT_EQ(d->FrameCount, 96);
  EXPECT_EQ(d->FrameCountEdit->Text()->Text(), "96");
  d->PreviewBox->Repaint();
  d->FPSEdit->Text()->SetText("5");
  ASSERT_TRUE(d->Apply());
  EXPECT_EQ(TQXBitmap::CreateFromCell(d->GetCell())->Header.Width, 1);
  d->SetSideBySide(false);
  EXPECT_EQ(d->FrameCount, 32);
  EXPECT_EQ(d->FrameCountEdit->Text()->Text(), "32");
  d->SetFrameCount(-7);
  EXPECT_EQ(d->FrameCount, 1);
  d->SetSideBySide(true);
  // An FPS that is no number keeps the dialog open with the conversion's error.
  d->FPSEdit->Text()->SetText("быстро");
  EXPECT_NE(RaisedText([&] { d->Apply(); }), "");
  // A rate outside 1..100 is refused in the user's words, and no picture is made of it.
  d->Cell.reset();
  for (const char* fps : {"0", "-5", "101", "2147483647"}) {
    d->FPSEdit->Text()->SetText(fps);
    EXPECT_EQ(RaisedText([&] { d->Apply(); }), "Частота кадров (FPS) должна быть от 1 до 100") << fps;
    EXPECT_EQ(d->GetCell(), nullptr) << fps;
  }
  d->FPSEdit->Text()->SetText("100");
  ASSERT_TRUE(d->Apply());
  EXPECT_EQ(TQXBitmap::CreateFromCell(d->GetCell())->Header.FPS, 100);
}

TEST_F(ImageLibraryTest, SelectorZonesAndParts) {
  auto* form = MakeForm<TQXForm>({10, 10, 260, 280});
  auto* selector = new TQXImageSelector(host.get());
  selector->SetBounds(10, 10, 210, 210);
  selector->SetParent(form->GetChildHost());
  selector->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  const TRect square = selector->DrawingSquare();
  const int32_t side = square.Right - square.Left;
  EXPECT_EQ(side, square.Bottom - square.Top);
  struct Case {
    int32_t x, y, zone;  // thousandths of the square
  } cases[] = {{500, 500, 5}, {50, 50, 0}, {950, 950, 0}, {200, 200, 1}, {800, 200, 2}, {800, 800, 3}, {200, 800, 4},
               {350, 350, 5}, {250, 350, 1}};
  for (const Case& c : cases) {
    const TPoint p{square.Left + c.x * side / 1000, square.Top + c.y * side / 1000};
    EXPECT_EQ(selector->HitTest(p), c.zone) << c.x << "," << c.y;
  }
  SendMouse(selector, maMove, {(square.Left + square.Right) / 2, (square.Top + square.Bottom) / 2});
  EXPECT_EQ(selector->HotZone, 5);

  // Parts go to the nearest rectangle; GetImage leaves the empty ones out.
  Put("pic", FramesCell(8, 8, 1, 0, 0));
  TQXImage given;
  given.AddPart().SetAddress(MakeImageAddress(3, "pic"));
  TImagePart& centre = given.AddPart();
  centre.SetAddress(MakeImageAddress(3, "pic"));
  centre.Rect = {200, 200, 800, 800};
  selector->SetImage(&given);
  EXPECT_FALSE(selector->Image->Parts(0).IsEmpty());
  EXPECT_FALSE(selector->Image->Parts(5).IsEmpty());
  for (int32_t i = 1; i <= 4; ++i) EXPECT_TRUE(selector->Image->Parts(i).IsEmpty()) << i;
  EXPECT_EQ(selector->GetImage()->PartCount(), 2);

  // A right release empties the zone's part; a left one puts the library's choice there.
  int changes = 0;
  selector->OnChange = [&](TObject*) { ++changes; };
  const TPoint middle{(square.Left + square.Right) / 2, (square.Top + square.Bottom) / 2};
  SendMouse(selector, maClick, middle, {}, mbRight);
  EXPECT_TRUE(selector->Image->Parts(5).IsEmpty());
  EXPECT_EQ(changes, 1);
  selector->OnChoose = [](TQXImageSelector*) { return TQXImage::CreateFromAddress("col>pic", 2); };
  const TPoint corner{square.Left + side / 5, square.Top + side / 5};
  SendMouse(selector, maClick, corner);
  EXPECT_FALSE(selector->Image->Parts(1).IsEmpty());
  EXPECT_EQ(selector->Image->Parts(1).GetSource().Address.Name, "pic");
  EXPECT_EQ(changes, 2);
}

TEST_F(ImageLibraryTest, PicturesToLookAt) {
  col->CreateFolder("Кнопки");
  for (int i = 0; i < 10; ++i) {
    Put("pic" + std::to_string(i), FramesCell(24 + i * 4, 24, i % 3 + 1, i % 3 == 2 ? kAnimationBackAndForth : 0, 5));
  }
  TQXImageDialog* d = OpenLibrary(3);
  d->FolderTree->SetSelected(FindFolder(d, ""));
  d->ImageList->SetSelected(4);
  Application->ProcessMessages();
  EXPECT_EQ(d->ImageList->Columns, d->ImageList->ClientPanel()->ClientWidth() / 40) << d->ImageList->ClientPanel()->Width();
  // Two rows fit: no bar, not even one left showing from before the columns were known.
  EXPECT_FALSE(d->ImageList->VertScroll()->Showing());
  EXPECT_TRUE(SaveWindowScreenshot(d, TestOutputDir() + "/image_library.png"));
  delete d;

  TPictureData strip;
  strip.SetSize(96, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      uint8_t* p = strip.Row(y) + x * 4;
      const bool ring = std::abs((x % 32 - 16) * (x % 32 - 16) + (y - 16) * (y - 16) - 120) < 40;
      p[0] = ring ? 40 : 230, p[1] = ring ? uint8_t(60 + x) : 230, p[2] = ring ? 200 : 230, p[3] = 255;
    }
  std::ofstream(dir_ + "strip.png", std::ios::binary) << WritePNG(strip);
  auto* import = MakeDialog<TQXImageImportDialog>({20, 20, 660, 480});
  import->LoadPictureFile(dir_ + "strip.png");
  Show(import);
  EXPECT_TRUE(SaveWindowScreenshot(import, TestOutputDir() + "/image_import.png"));
  delete import;

  auto* form = MakeForm<TQXForm>({10, 10, 260, 280});
  form->GetCaptionContainer()->SetText("Выбор иконы");
  auto* selector = new TQXImageSelector(host.get());
  selector->SetBounds(10, 10, 220, 220);
  selector->SetParent(form->GetChildHost());
  selector->TQXCustomPanel::SetVisible(true);
  TQXImage composite;
  composite.AddPart().SetAddress(MakeImageAddress(3, "pic5"));
  TImagePart& corner = composite.AddPart();
  corner.SetAddress(MakeImageAddress(3, "pic2"));
  corner.Rect = {400, 400, 1000, 1000};
  selector->SetImage(&composite);
  Application->ProcessMessages();
  const TRect zone = selector->ZoneRect(2);
  SendMouse(selector, maMove, {(zone.Left + zone.Right) / 2, (zone.Top + zone.Bottom) / 2});
  EXPECT_EQ(selector->HotZone, 2);
  // The hot zone is outlined in red, two pixels wide; the inside keeps the picture.
  TBitmap shot;
  ASSERT_TRUE(GrabWindowPixels(selector, shot));
  const int32_t mid_y = (zone.Top + zone.Bottom) / 2, mid_x = (zone.Left + zone.Right) / 2;
  for (const TPoint p : {TPoint{zone.Left, mid_y}, TPoint{zone.Left + 1, mid_y}, TPoint{zone.Right - 1, mid_y},
                         TPoint{mid_x, zone.Top}, TPoint{mid_x, zone.Bottom - 2}})
    EXPECT_EQ(shot.Canvas()->Pixel(p.X, p.Y) & 0xFFFFFF, 0x0000FFu) << p.X << "," << p.Y;
  EXPECT_NE(shot.Canvas()->Pixel(zone.Left + 2, mid_y) & 0xFFFFFF, 0x0000FFu);
  EXPECT_TRUE(SaveWindowScreenshot(form, TestOutputDir() + "/image_selector.png"));
}

}  // namespace
}  // namespace qx
