// The file store over outside files. Parts: "dbstate", the redo file "commit", then pairs of an
// identifier (4 bytes) and the bytes of its file. The store opens (finishing or dropping the redo
// version), reads the identifiers, writes and commits a version.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "storage/personal/data_store.h"

using namespace qx;
using namespace qx::personal;

namespace {
fuzz::TScratch g_scratch;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 2 + 2 * 16);
  const std::string root = g_scratch.Fresh() + "store/";
  std::vector<TIDO> idos;
  fuzz::Guarded([&] {
    TFileStore layout(root);  // an empty store, for the paths
    if (!fuzz::Part(parts, 0).empty()) fuzz::WriteBytes(root + "dbstate", fuzz::Part(parts, 0));
    if (!fuzz::Part(parts, 1).empty()) fuzz::WriteBytes(root + "commit", fuzz::Part(parts, 1));
    for (size_t i = 2; i + 1 < parts.size(); i += 2) {
      const std::string& id = parts[i];
      if (id.size() < 4) continue;
      const TIDO ido = GetLE32(id.data());
      if (ido == 0 || ido > kIDOFirstList) continue;
      idos.push_back(ido);
      fuzz::WriteBytes(layout.FilePath(ido), parts[i + 1]);
    }
  });
  fuzz::Guarded([&] {
    TFileStore store(root);
    for (TIDO ido : idos)
      fuzz::Guarded([&] {
        TObjHolder obj(store.ReadObject(ido));
      });
    fuzz::Guarded([&] {
      TObjHolder obj(store.ReadObject(store.NextObjIDO));
    });
    fuzz::Guarded([&] {
      store.BeginVersion();
      const TIDO ido = store.NextObjIDO;
      TObjHolder obj(CustomObjCreate());
      PutLE32(CustomObjHeader(obj.get()) + kObjHdrIDO, ido);
      store.WriteStamped(ido, obj.get());
      if (!idos.empty()) store.DeleteObject(idos.front());
      store.CommitVersion();
    });
  });
  fuzz::Guarded([&] {
    TFileStore store(root);
    for (TIDO ido : idos)
      fuzz::Guarded([&] {
        TObjHolder obj(store.ReadObject(ido));
      });
  });
  return 0;
}
