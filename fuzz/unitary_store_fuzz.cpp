// The unitary store over outside files. Parts: the data file, "Objs.dat", "Lists.dat" (an empty
// part leaves the file missing). The store opens for reading only and reads every identifier the
// index names; then it opens (converting, cutting the tail, reindexing), reads every identifier the
// index names, writes and commits a version, reassembles and cuts a version.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "storage/personal/unitary_store.h"

using namespace qx;
using namespace qx::personal;

namespace {

fuzz::TScratch g_scratch;

void ReadAll(TUnitaryStore& store) {
  const uint32_t objects = std::min<uint32_t>(StoreNumberOf(store.NextObjIDO) - 1, 300);
  const uint32_t lists = std::min<uint32_t>(StoreNumberOf(store.NextListIDO) - 1, 300);
  for (uint32_t k = 1; k <= objects; ++k)
    fuzz::Guarded([&] {
      TObjHolder obj(store.ReadObject(MakeIDO(kIDOObject, k)));
    });
  for (uint32_t k = 1; k <= lists; ++k)
    fuzz::Guarded([&] {
      TObjHolder obj(store.ReadObject(MakeIDO(kIDOList, k)));
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 3);
  const std::string& dir = g_scratch.Fresh();
  const char* names[] = {"SDataStore.qxb", "Objs.dat", "Lists.dat"};
  for (size_t i = 0; i < 3; ++i)
    if (!fuzz::Part(parts, i).empty()) fuzz::WriteBytes(dir + names[i], fuzz::Part(parts, i));
  fuzz::Guarded([&] {
    TUnitaryStore reader(dir + names[0], TReadOnly{});
    ReadAll(reader);
  });
  fuzz::Guarded([&] {
    TUnitaryStore store(dir + names[0]);
    ReadAll(store);
    fuzz::Guarded([&] {
      TObjHolder obj(CustomObjCreate());
      PutLE32(CustomObjHeader(obj.get()) + kObjHdrIDO, 1);
      store.WriteStamped(1, obj.get());
      store.CommitVersion();
    });
    fuzz::Guarded([&] { store.Reassemble(); });
    fuzz::Guarded([&] { store.CutToVersion(store.DBState > 0 ? store.DBState - 1 : 0); });
    ReadAll(store);
  });
  // Whatever the first open left behind opens again.
  fuzz::Guarded([&] {
    TUnitaryStore store(dir + names[0]);
    ReadAll(store);
  });
  return 0;
}
