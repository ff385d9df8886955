// What the server half of a selection setting reads from its peer and the attribute value source
// from stored forms: a route blob (part 0), loaded, written and loaded again to the same bytes,
// turned into execution records and their attribute path; a levels' visibility array (part 1) as
// the client half reads it. Damaged input raises the reader's error.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "fuzz/fuzz_support.h"
#include "model/om/om_addresses.h"
#include "runtime/client/session_settings.h"
#include "runtime/client/setting_options.h"

using namespace qx;

namespace {

std::string RouteBytes(const TSettingOptions& route) {
  const TObjHolder blob(route.SaveToBlob());
  const TObjHolder copy(ObjCopy(blob.get()));
  return std::string(reinterpret_cast<const char*>(copy.get()), static_cast<size_t>(CellSize(copy.get())));
}

void ReadRoute(const std::string& bytes) {
  TCellHolder blob = fuzz::SoundBlobCopy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (blob.get() == nullptr) return;
  TSettingOptions route;
  bool whole = false;
  fuzz::Guarded([&] {
    route.LoadFromBlob(blob.get());
    whole = true;
  });
  if (!whole) return;
  // A route read whole writes, and what it writes reads back to the same bytes.
  const std::string first = RouteBytes(route);
  TSettingOptions again;
  TCellHolder written = fuzz::SoundBlobCopy(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  if (written.get() == nullptr) std::abort();
  try {
    again.LoadFromBlob(written.get());
  } catch (...) {
    std::abort();
  }
  if (RouteBytes(again) != first) std::abort();
  fuzz::Guarded([&] {
    TSettingExecRecs recs;
    recs.LoadFromOptions(route);
    for (int32_t i = 0; i < recs.Count(); ++i) {
      if (recs.Get(i)->Next() != recs.Get(i + 1) || recs.Get(i)->Index() != i) std::abort();
    }
    recs.BuildAttrPath();
  });
}

void ReadVisibility(const std::string& bytes) {
  if (bytes.size() + 4 > static_cast<size_t>(kMaxCellSize)) return;
  TCellHolder cell(CellCreate(ctNone, bytes.data(), static_cast<int32_t>(bytes.size())));
  fuzz::Guarded([&] {
    const std::vector<TDSVisibleRecord> records = VisibleArrayFromCell(cell.get());
    TCellHolder written(VisibleArrayCell(records));
    if (VisibleArrayFromCell(written.get()).size() != records.size()) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = (OMAddressesInitialize(), true);
  (void)set_up;
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);
  ReadRoute(fuzz::Part(parts, 0));
  ReadVisibility(fuzz::Part(parts, 1));
  return 0;
}
