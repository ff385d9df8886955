// A ".qxi" file as the image dialog's import takes it: read whole as one cell (its header checked
// before anything is allocated, nothing allowed after it), written into the image collection of the
// registry file under a name, then read back from there by its address, decoded and drawn as the
// controls draw a picture.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/images/image_import.h"
#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "controls/images/qx_image.h"
#include "foundation/registry/qx_registry.h"
#include "fuzz/fuzz_support.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

void Import(const uint8_t* data, size_t size) {
  const std::string file = g_scratch.Root() + "import.qxi";
  fuzz::WriteBytes(file, std::string(reinterpret_cast<const char*>(data), size));
  TCellHolder cell;
  fuzz::Guarded([&] { cell = TQXImageImport::LoadFromFile(file); });
  if (cell.get() == nullptr) return;
  TImageCustomStore* collection = ImageMan()->GetStore(3);
  fuzz::Guarded([&] {
    collection->WriteImage(cell.get(), "импорт");
    TCellHolder stored(collection->ReadImage("импорт"));
    auto bitmap = TQXBitmap::CreateFromCell(stored.get());
    (void)bitmap->Resample(0, 5, 7);
  });
  fuzz::Guarded([&] {
    auto image = TQXImage::CreateFromAddress(collection->Prefix + ">импорт", 3);
    if (!image) return;
    TPixelTarget target(40, 30);
    image->Draw(target, 1, 1);
    image->DrawInRect(target, 0, 0, 39, 29);
  });
}

}  // namespace

// The image stores of one registry file for the whole run (the new file gets the default pictures),
// closed before the process's globals go.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ImageManInitialize();
  if (!OpenRegistryFile(g_scratch.Root() + "qx.qxr")) std::abort();
  RegisterRegistryImageStores();
  std::atexit([] {
    ImageManFinalize();
    CloseRegistryFile();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Import(data, size);
  return 0;
}
