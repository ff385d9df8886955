// The standard store's start over its folders as it finds them: every part is one file, its path
// relative to the scratch folder up to the first NUL byte and its bytes after it, laid out as the
// store keeps its work area and archive ("work/", "work/arc/"), its control points and their
// "Info.ini" ("rollback/") and its reserve journal ("reserve/"). The store is opened and started
// (the start-up recovery decides what to trust), re-executes what it asks for, is read object by
// object and described, and is stopped and closed. A damaged or hostile folder gives the store's
// error, never a crash.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/standard_run.h"
#include "storage/standard/standard_store.h"

using namespace qx;
using namespace qx::enterprise;

namespace {

fuzz::TScratch g_scratch;

// A part's path when it stays inside the scratch folder; empty otherwise.
std::string InsidePath(const std::string& path) {
  if (path.empty() || path.size() > 200 || path.front() == '/' || path.back() == '/') return {};
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return {};
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 64);
  const std::string& dir = g_scratch.Fresh();
  for (const std::string& part : parts) {
    const size_t nul = part.find('\0');
    if (nul == std::string::npos) continue;
    const std::string path = InsidePath(part.substr(0, nul));
    if (path.empty()) continue;
    try {
      fuzz::WriteBytes(dir + path, part.substr(nul + 1));
    } catch (const std::exception&) {
      // a path that runs through a file of an earlier part: the input names no such file
    }
  }
  auto store = std::make_unique<TStandartQXStore>(dir + "work", dir + "reserve", dir + "rollback");
  fuzz::Guarded([&] { fuzz::RunStandardStore(*store); });
  store.reset();
  return 0;
}
