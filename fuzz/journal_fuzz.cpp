// The transaction journal over an outside file: opened for reading only and read through, then
// opened with its checks, read through, searched, cut, written and compacted.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "storage/personal/transact_store.h"

using namespace qx;
using namespace qx::personal;

namespace {

fuzz::TScratch g_scratch;

std::vector<int32_t> ReadThrough(TUnitaryTransactStore& journal) {
  std::vector<int32_t> ids;
  // Not bounded here: a journal that makes this loop run on is the fault.
  for (int32_t id = 0; journal.ReadNext(id);) ids.push_back(id);
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = g_scratch.Fresh() + "STransactStore.qxt";
  fuzz::WriteBytes(file, std::string(reinterpret_cast<const char*>(data), size));
  fuzz::Guarded([&] {
    TUnitaryTransactStore reader(file, TReadOnly{});
    (void)reader.LastID();
    ReadThrough(reader);
  });
  fuzz::Guarded([&] {
    TUnitaryTransactStore journal(file);
    (void)journal.FirstID();
    const int32_t last = journal.LastID();
    std::vector<int32_t> ids;
    fuzz::Guarded([&] { ids = ReadThrough(journal); });
    fuzz::Guarded([&] {
      TObjHolder obj(journal.ReadLast());
    });
    if (!ids.empty()) {
      fuzz::Guarded([&] {
        TObjHolder obj(journal.Find(ids[ids.size() / 2]));
      });
      fuzz::Guarded([&] { journal.TruncateAfter(ids[ids.size() / 2]); });
    }
    // The next identifier, unless the journal already ends at the highest one.
    if (last < INT32_MAX) {
      fuzz::Guarded([&] {
        TObjHolder t = fuzz::EmptyTransaction(last + 1);
        journal.Write(last + 1, t.get(), false);
      });
    }
    fuzz::Guarded([&] { journal.Compact(); });
    fuzz::Guarded([&] { ReadThrough(journal); });
  });
  return 0;
}
