// What a server or a client sends of files and snapshots, and what "files.lst" may hold: part 0 is a
// file list blob (the reply of the login's command 7), part 1 the text of "files.lst", part 2 a
// snapshot blob ("SrvApp" command 2), part 3 a name from the server. A list's entries are compared
// and written back, a snapshot is written into the scratch folder, a name is resolved against it.
#include <cstdint>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "fuzz/fuzz_support.h"
#include "runtime/client/client_update.h"
#include "runtime/client/error_snap.h"

using namespace qx;

namespace {

TCellHolder CellOf(const std::string& bytes) {
  return fuzz::SoundBlobCopy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TScratch scratch;
  const std::string& folder = scratch.Fresh();
  const auto parts = fuzz::SplitParts(data, size, 4);
  TFileList list;
  if (TCellHolder blob = CellOf(fuzz::Part(parts, 0)); blob.get() != nullptr)
    fuzz::Guarded([&] { list.LoadFromObj(blob.get()); });
  fuzz::WriteBytes(folder + "files.lst", fuzz::Part(parts, 1));
  list.LoadFromFile(folder + "files.lst");
  for (int i = 0; i < list.Count() && i < 32; ++i) {
    (void)list.Find(list.Items(i)->Name);
    (void)list.Items(i)->SameAs(*list.Items(0));
    (void)list.Items(i)->Matches("abc");
    fuzz::Guarded([&] { (void)ResolveUpdateName(folder, list.Items(i)->Name); });
  }
  fuzz::Guarded([&] { list.SaveToFile(folder + "again.lst"); });
  fuzz::Guarded([&] { TObjHolder back(list.ToObj()); });
  if (TCellHolder blob = CellOf(fuzz::Part(parts, 2)); blob.get() != nullptr) {
    TErrorSnap snap;
    snap.Folder = folder + "Errors";
    fuzz::Guarded([&] {
      snap.LoadFromObj(blob.get());
      snap.SaveToFolder();
    });
  }
  fuzz::Guarded([&] { (void)ResolveUpdateName(folder, fuzz::Part(parts, 3)); });
  return 0;
}
