// The script file system's paths as a script gives them: a stored local store (part 0, checked as
// the script button loads it) and up to 32 operations (parts 1..: a byte naming the operation, then
// the path, and for a write the data after the first "|"), through the root with the drives "local"
// (the store) and "work" (the disk under a scratch folder); the whole disk is only asked whether a
// path is a folder or a file. Whatever the paths, nothing outside the scratch folder changes, the
// folder itself stays, and the store stays a sound blob.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "fuzz/fuzz_support.h"
#include "platform/string_list.h"
#include "script/modules/virtual_fs.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

void Operate(TVFSCustom& fs, uint8_t op, const std::string& path, const std::string& data) {
  fuzz::Guarded([&] {
    switch (op % 7) {
      case 0: {
        TStringList names;
        fs.List(path, names);
        break;
      }
      case 1: (void)fs.IsFolder(path); break;
      case 2: fs.CreateFolder(path); break;
      case 3: fs.Delete(path); break;
      case 4: (void)fs.FileExists(path); break;
      case 5: {
        TCellHolder cell(op & 0x80 ? CellCreate(ctNone, data.data(), static_cast<int32_t>(data.size())) : StrCellRaw(data));
        fs.WriteFile(path, cell.get());
        break;
      }
      default: {
        TCellHolder cell = fs.ReadFile(path);
        break;
      }
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 33);
  const std::string& scratch = g_scratch.Fresh();
  const std::string root = scratch + "work";
  const std::string outside = scratch + "outside/";
  std::filesystem::create_directories(root + "/Отчеты");
  fuzz::WriteBytes(outside + "secret.txt", "secret");
  fuzz::WriteBytes(root + "/Отчеты/итог.txt", "Итог: 5");

  TVFSLocal local;
  const std::string stored = fuzz::Part(parts, 0);
  TCellHolder blob = fuzz::SoundBlobCopy(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
  if (blob.get() != nullptr) local.SetData(ObjCopy(blob.get()));
  TVFSFile work(root);
  TVFSFile disk;
  TVFSRoot vfs;
  vfs.AddDrive("local", &local);
  vfs.AddDrive("work", &work);

  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) continue;
    const uint8_t op = static_cast<uint8_t>(part[0]);
    std::string path = part.substr(1);
    std::string bytes;
    if (const size_t bar = path.find('|'); bar != std::string::npos) {
      bytes = path.substr(bar + 1);
      path.resize(bar);
    }
    Operate(vfs, op, path, bytes);
    // The whole disk is only asked about, never changed.
    if (op & 0x40) Operate(disk, (op & 1) ? 1 : 4, path, {});
  }

  struct stat st;
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) std::abort();  // the root itself went
  if (fuzz::FileText(outside + "secret.txt") != "secret") std::abort();      // a file outside changed
  try {
    TCellHolder copy(ObjCopy(local.GetData()));
    ObjValidate(copy.get());
  } catch (const Exception&) {
    std::abort();  // an operation left the store damaged
  }
  return 0;
}
