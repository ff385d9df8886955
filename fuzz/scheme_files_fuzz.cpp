// Scheme files (".qxs") from outside: the blob is validated, then read into a document; a document
// that reads is searched, written and read again to the same shape, and its elements deleted one
// by one with their relation partners.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "fuzz/fuzz_support.h"
#include "model/meta/index_keeper.h"
#include "modeldesigner/schemes/scheme_document.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TCellHolder blob = fuzz::SoundBlobCopy(data, size);
  if (blob.get() == nullptr) return 0;
  auto keeper = ContainerKeeperOn(std::make_unique<TObjMaker>(blob.release(), true));
  TQXSchemeElementCustom root;
  bool read = false;
  fuzz::Guarded([&] {
    root.LoadFromKeeper(nullptr, *keeper);
    read = true;
  });
  if (!read) return 0;
  const int32_t count = root.DescendantCount();
  // Written again (the root not as a file of its name) and read back to the same shape.
  fuzz::Guarded([&] {
    auto again = NewContainerKeeper();
    const std::string name = root.Text();
    root.SetText(name.empty() ? "x" : name);
    root.SaveToKeeper(nullptr, *again);
    TQXSchemeElementCustom copy;
    copy.LoadFromKeeper(nullptr, *again);
    if (copy.DescendantCount() != count || copy.Id() != root.Id()) __builtin_trap();
  });
  TQxschemeManager manager;
  for (int32_t i = 1; i <= root.ChildCount(); ++i) {
    TQXSchemeElementCustom* child = root.GetChild(i);
    if (root.FindById(child->Id()) == nullptr) __builtin_trap();
    manager.FindPartnerPoint(root, *child);
  }
  while (root.ChildCount() > 0) manager.DeleteElement(root, root.GetChild(root.ChildCount()));
  return 0;
}
