// A registry file from outside: opened, walked key by key with every value read, checked, and
// changed a little; a damaged file answers failure, never a read outside the mapping or a loop.
#include <cstdint>
#include <string>

#include "foundation/registry/registry.h"
#include "fuzz/fuzz_support.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

// Visits is shared by reference across the whole recursion, so 4000 caps the entries of the entire
// walk, not of one key. The depth limit ends a chain of keys that leads back to itself.
void Walk(TRegistry& reg, int32_t handle, int depth, int& visits) {
  if (depth > 16) return;
  TRegSearchRec rec;
  for (bool found = reg.FindFirst(handle, rec); found && visits < 4000; found = reg.FindNext(rec)) {
    ++visits;
    const std::string name = rec.Name;
    switch (rec.Kind & rkKindMask) {
      case rkString: {
        std::string text;
        reg.ReadString(handle, name, text);
        break;
      }
      case rkInteger: {
        int32_t value = 0;
        reg.ReadInteger(handle, name, value);
        break;
      }
      case rkCell: {
        // The capacity passed is the buffer's own 256 bytes, not a size taken from the file.
        char buf[256];
        int32_t got = 0;
        reg.ReadBuffer(handle, name, buf, sizeof buf, &got);
        break;
      }
      default:
        break;
    }
    reg.GetDataSize(handle, name);
    TRegValueInfo info;
    reg.GetValueInfo(handle, name, info);
    if (rec.Kind == rkKey) {
      const int32_t child = reg.OpenKey(handle, name);
      // A child stays open while its subtree is walked; with depths 0 to 16 entered, at most 17
      // are open at once.
      if (child >= 0) {
        Walk(reg, child, depth + 1, visits);
        reg.CloseKey(child);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = g_scratch.Fresh() + "qx.qxr";
  fuzz::WriteBytes(file, std::string(reinterpret_cast<const char*>(data), size));
  fuzz::Guarded([&] {
    TRegistry reg;
    reg.SetFileName(file);
    reg.SetCreateMissing(false);
    if (!reg.Open()) return;
    int visits = 0;
    // Runs before the edits below, so the walk meets the keys as the input gave them.
    Walk(reg, 0, 0, visits);
    TRegStatistics stats;
    reg.GetStatistics(stats);
    reg.CheckFile();
    const int32_t key = reg.CreateKey(0, "Config\\Store\\Fuzz");
    if (key >= 0) {
      reg.WriteString(key, "Text", "значение");
      reg.WriteInteger(key, "Number", 7);
      reg.RenameValue(key, "Number", "Count");
      reg.DeleteValue(key, "Text");
      reg.CloseKey(key);
    }
    // Outside the check on key, so a "Config" that came with the input is deleted even when
    // CreateKey fails; the key opened beneath it is closed by then.
    reg.DeleteValue(0, "Config");
    reg.Close();
  });
  return 0;
}
