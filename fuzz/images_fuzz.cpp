// Pictures from outside, without any window: the image stores kept in the registry file and image
// cells. Parts: the registry file holding the stores "sys" and "col", then one cell as a stream holds
// it (a bitmap cell, a composite image cell or an image address cell). Every picture the stores
// list is read, decoded and drawn; the cell is decoded (a bitmap cell's digest is put right first,
// so that damage reaches the decoders), resampled, drawn, saved and loaded again.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "controls/images/qx_image.h"
#include "foundation/identifiers/md5.h"
#include "foundation/registry/qx_registry.h"
#include "fuzz/fuzz_support.h"
#include "platform/streams.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

constexpr int32_t kDigestAt = 34;
constexpr int32_t kBodyAt = 50;

void DrawImage(TQXImage& image) {
  int32_t width = 0, height = 0;
  image.GetSize(width, height);
  TPixelTarget target(48, 40);
  image.Draw(target, 3, 2);
  image.DrawInRect(target, 0, 0, 47, 39);
  image.SetModifier(kModSize, 17, 9);
  image.SetModifier(kModTranslucency, 1, 50);
  image.Draw(target, 0, 0);
  if (image.IsAnimated()) {
    (void)image.GetAnimationRate();
    image.Animate();
    image.Draw(target, 0, 0);
  }
}

void ReadStore(TImageCustomStore& store, const std::string& path, int depth, int& visits) {
  if (depth > 4) return;
  TImageItemEnumRec rec;
  fuzz::Guarded([&] {
    store.EnumOpen(path, rec);
    while (visits < 60 && store.EnumNext(rec)) {
      ++visits;
      const std::string name = path.empty() ? rec.Name : path + "\\" + rec.Name;
      if (rec.IsFolder) {
        ReadStore(store, name, depth + 1, visits);
        continue;
      }
      fuzz::Guarded([&] {
        TCellHolder cell(store.ReadImage(name));
        auto bitmap = TQXBitmap::CreateFromCell(cell.get());
        (void)bitmap->Resample(0, 5, 7);
      });
      fuzz::Guarded([&] {
        auto image = TQXImage::CreateFromAddress(store.Prefix + ">" + name, 2);
        if (image) DrawImage(*image);
      });
    }
  });
  store.EnumClose(rec);
}

void ReadCell(const std::string& bytes) {
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  in.SetPosition(0);
  TCellHolder cell;
  fuzz::Guarded([&] { cell.reset(CellLoadFromStream(in)); });
  if (cell.get() == nullptr) return;
  if (CellType(cell.get()) == kBitmapCellType && CellDataSize(cell.get()) >= kBodyAt) {
    uint8_t* data = CellData(cell.get());
    const TMD5Digest digest = MD5Buffer(data + kBodyAt, static_cast<size_t>(CellDataSize(cell.get()) - kBodyAt));
    std::memcpy(data + kDigestAt, digest.data(), digest.size());
    fuzz::Guarded([&] {
      auto bitmap = TQXBitmap::CreateFromCell(cell.get());
      (void)bitmap->Resample(0, 3, 2);
      (void)bitmap->Resample(bitmap->Header.FrameCount - 1, 61, 45);
      TCellHolder saved(bitmap->SaveToCell());
      auto again = TQXBitmap::CreateFromCell(saved.get());
    });
  }
  fuzz::Guarded([&] { (void)ReadImageAddressCell(cell.get()); });
  fuzz::Guarded([&] {
    auto image = TQXImage::CreateFromCell(cell.get());
    if (!image) return;
    DrawImage(*image);
    TCellHolder saved(image->SaveToCell());
    auto again = TQXImage::CreateFromCell(saved.get());
    if (again) DrawImage(*again);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 2);
  const std::string registry = g_scratch.Fresh() + "qx.qxr";
  fuzz::WriteBytes(registry, fuzz::Part(parts, 0));
  ImageManInitialize();
  if (OpenRegistryFile(registry)) {
    RegisterRegistryImageStores();
    for (int32_t index : {2, 3}) {
      int visits = 0;
      fuzz::Guarded([&] {
        if (TImageCustomStore* store = ImageMan()->GetStore(index)) ReadStore(*store, "", 0, visits);
      });
    }
  }
  ReadCell(fuzz::Part(parts, 1));
  ImageManFinalize();
  CloseRegistryFile();
  return 0;
}
