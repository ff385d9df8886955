// The image library over a folder of 1,000 and 10,000 pictures in the registry file's picture
// collection: filling the thumbnail grid from the folder, and scrolling the grid from top to bottom
// a page at a time with the window painting what comes into view. Peers in the same program: the
// bare enumeration of the same folder (what any list of it must do), and drawing the same
// thumbnails page by page onto a bitmap (the painting alone). Both figures should grow no faster
// than the picture count.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "controls/controls_units.h"
#include "controls/core/desktop.h"
#include "controls/core/image_container.h"
#include "controls/imagelib/image_dialog.h"
#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/qx_registry.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

struct TBigLibrary {
  std::string dir;
  std::unique_ptr<TForm> host;
  TQXImageDialog* dialog = nullptr;
  TImageCustomStore* store = nullptr;

  explicit TBigLibrary(int count) {
    StartUIForTests();
    dir = MakePrivateTempDir("qxbenchlib");
    OpenRegistryFile(dir + "qx.qxr");
    ImageManInitialize();
    ControlsInitialize();
    RegisterRegistryImageStores();
    store = ImageMan()->GetStore(3);
    store->CreateFolder("bench");
    for (int i = 0; i < count; ++i) {
      TQXBitmap bitmap;
      bitmap.Header.Width = 16;
      bitmap.Header.Height = 16;
      bitmap.Header.Flags = kBitmapAlpha;
      uint8_t* p = bitmap.FramePixels(0);
      for (int k = 0; k < 16 * 16; ++k) PutLE32(p + k * 4, 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8));
      TCellHolder cell(bitmap.SaveToCell());
      store->WriteImage(cell.get(), "bench\\p" + std::to_string(i));
    }
    host.reset(new TForm(nullptr));
    host->SetBounds(0, 0, 800, 600);
    auto* desktop = new TQXDesktopPanel(host.get());
    desktop->SetBounds(0, 0, 800, 600);
    desktop->SetParent(host.get());
    desktop->TQXCustomPanel::SetVisible(true);
    host->Show();
    {
      TLayoutScope scope;
      dialog = new TQXImageDialog(host.get());
    }
    dialog->SetBounds(10, 10, 640, 480);
    dialog->SetParent(desktop);
    dialog->StoreFilter = 3;
    dialog->TQXCustomPanel::SetVisible(true);
    Application->ProcessMessages();
    for (TQXCustomTreeItem* item : dialog->FolderTree->AllItems())
      if (static_cast<TImageFolderItem*>(item)->Path() == "bench") dialog->FolderTree->SetSelected(item);
    Application->ProcessMessages();
  }
  ~TBigLibrary() {
    host.reset();
    Application->ProcessMessages();
    ControlsFinalize();
    ImageManFinalize();
    CloseRegistryFile();
    std::filesystem::remove_all(dir);
  }
};

void BM_ImageLibraryFillVersusEnumeration(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TBigLibrary big(count);
  auto nothing = [] {};
  bench::AlternateWithSetup(
      state, 9, nothing,
      [&] {
        big.dialog->FillList();
        return big.dialog->ImageList->Count();
      },
      nothing,
      [&] {
        std::vector<std::string> names;
        TImageItemEnumRec rec;
        big.store->EnumOpen("bench", rec);
        while (big.store->EnumNext(rec))
          if (!rec.IsFolder) names.push_back(rec.Name);
        big.store->EnumClose(rec);
        bench::Keep(names.size());
        return static_cast<int>(names.size());
      });
}

void BM_ImageListScrollVersusDrawing(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TBigLibrary big(count);
  TQXImageList* list = big.dialog->ImageList;
  const int32_t page = list->ClientPanel()->ClientHeight();
  const int32_t width = list->ClientPanel()->ClientWidth();
  TBitmap canvas(width, page);
  bench::AlternateWithSetup(
      state, 5, [&] { list->VertScroll()->SetPosition(0); Application->ProcessMessages(); },
      [&] {
        // A page down at a time; the window moves its pixels and paints the rows that came in.
        int pages = 0;
        while (list->VertScroll()->Position() < list->VertScroll()->Max() - page) {
          list->VertScroll()->ScrollBy(SB_PAGEDOWN);
          Application->ProcessMessages();
          ++pages;
        }
        return pages;
      },
      [] {},
      [&] {
        // The same pages drawn cell by cell onto a bitmap.
        const int32_t per_page = (page / list->CellHeight) * list->Columns;
        int pages = 0;
        for (int32_t first = 0; first < list->Count(); first += per_page, ++pages) {
          TCanvasImageTarget target(*canvas.Canvas());
          for (int32_t k = first; k < std::min(first + per_page, list->Count()); ++k) {
            const int32_t x = ((k - first) % list->Columns) * list->CellWidth;
            const int32_t y = ((k - first) / list->Columns) * list->CellHeight;
            list->GetItem(k)->Image->DrawInRect(target, x + 1, y + 1, x + list->CellWidth - 1, y + list->CellHeight - 1);
          }
        }
        return pages - 1;
      });
}

BENCHMARK(BM_ImageLibraryFillVersusEnumeration)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ImageListScrollVersusDrawing)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace qx
