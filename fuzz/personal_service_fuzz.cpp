// The personal service's open and recovery over outside files. Parts: the data file, the journal,
// the re-execution journal. Open compares versions, cuts the data back or prepares re-execution;
// the re-execution journal is read through, every object read, and one version committed.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "storage/personal/simple_data_service.h"

using namespace qx;
using namespace qx::personal;

namespace {

fuzz::TScratch g_scratch;

void ReadObjects(TSimpleService& svc) {
  TReadState reader(&svc);
  const uint32_t objects = std::min<uint32_t>(StoreNumberOf(reader.NextObjIDO()) - 1, 200);
  for (uint32_t k = 1; k <= objects; ++k) fuzz::Guarded([&] { reader.GetObject(MakeIDO(kIDOObject, k))->Release(); });
}

void Commit(TSimpleService& svc) {
  const int32_t id = svc.Journal()->LastID() + 1;
  TObjHolder t = fuzz::EmptyTransaction(id);
  svc.Journal()->Write(id, t.get(), false);
  TWriteState state(&svc);
  const TIDO ido = state.NewID(1);
  TObjHolder obj(CustomObjCreate());
  PutLE32(CustomObjHeader(obj.get()) + kObjHdrIDO, ido);
  state.PutObject(ido, obj.get());
  state.Apply();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 3);
  const std::string& dir = g_scratch.Fresh();
  const std::string names[] = {dir + "SDataStore.qxb", dir + "STransactStore.qxt", dir + "Reexec/STransactStore.qxt"};
  for (size_t i = 0; i < 3; ++i)
    if (!fuzz::Part(parts, i).empty()) fuzz::WriteBytes(names[i], fuzz::Part(parts, i));
  std::filesystem::create_directories(dir + "Reexec");
  for (int round = 0; round < 2; ++round) {
    TSimpleService svc;
    svc.DataStoreName = names[0];
    svc.JournalName = names[1];
    svc.ReexecName = names[2];
    fuzz::Guarded([&] {
      svc.Open();
      if (svc.HasReexec()) {
        // Not bounded here: a journal that makes this loop run on is the fault.
        for (int32_t id = 0; svc.ReexecJournal()->ReadNext(id);) {
        }
      }
      for (int32_t id = 0; svc.Journal()->ReadNext(id);) {
      }
      ReadObjects(svc);
      fuzz::Guarded([&] { Commit(svc); });
    });
    fuzz::Guarded([&] { svc.Shutdown(); });
  }
  return 0;
}
