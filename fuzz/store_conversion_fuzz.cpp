// The store conversion over a personal store as the start finds it: the data file (part 0) and
// its journal (part 1) of "sdb", the options in the first byte of part 2 (the journal skipped, the
// old files deleted). The conversion either builds the standard store under "qxs", which then opens,
// starts (re-executing what it asks for) and reads object by object, or fails leaving the personal
// files in place, so that the next start converts again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/cells/blob.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/standard_run.h"
#include "platform/files.h"
#include "runtime/starter/store_convertor.h"
#include "storage/personal/personal_service.h"
#include "storage/standard/standard_store.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

void ReadConverted() {
  const std::string qxs = ConvertedStoreFolder();
  enterprise::TStandartQXStore store(IncludeTrailingPathDelimiter(qxs + "WorkArea"), "",
                                     IncludeTrailingPathDelimiter(qxs + "RollBack"));
  fuzz::RunStandardStore(store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 3);
  const std::string& dir = g_scratch.Fresh();
  SetStartupDir(dir);
  const std::string data_file = personal::TPersonalObjectService::DataStoreFileName();
  const std::string journal = personal::TPersonalObjectService::TransactStoreFileName();
  ForceDirectories(personal::TPersonalObjectService::StoreFolder());
  if (parts.size() > 0) fuzz::WriteBytes(data_file, parts[0]);
  if (parts.size() > 1) fuzz::WriteBytes(journal, parts[1]);
  const uint8_t options = fuzz::Part(parts, 2).empty() ? 0 : static_cast<uint8_t>(fuzz::Part(parts, 2)[0]);
  const bool had_data = FileExists(data_file), had_journal = FileExists(journal);
  bool converted = false;
  fuzz::Guarded([&] {
    ConvertPersonalStore(options & (kConvertSkipJournal | kConvertDeleteOld));
    converted = true;
  });
  if (!converted && ((had_data && !FileExists(data_file)) || (had_journal && !FileExists(journal))))
    std::abort();  // a failed conversion took the personal store away
  if (converted) fuzz::Guarded(ReadConverted);
  SetStartupDir("");
  return 0;
}
