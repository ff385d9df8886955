// The script value streams over outside bytes (the script blobs of a data-source call come from the
// peer): any input gives a value or the system's error, never a crash, an oversized allocation or a
// run-out stack. A value that reads is written again and must read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "script/exec/value_streams.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(kMaxCellSize) - 4) return 0;
  TCellHolder cell(CellCreate(ctNone, data, static_cast<int32_t>(size)));
  fuzz::Guarded([&] {
    TValuePtr<> value = ScriptValueFromBlob(cell.get());
    TCellHolder again(ScriptValueToBlob(value.get()));
    TValuePtr<> back = ScriptValueFromBlob(again.get());
    if (ValueText(back.get()) != ValueText(value.get())) std::abort();
  });
  return 0;
}
