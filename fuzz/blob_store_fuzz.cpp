// The blob store's files from outside. Parts: the check-out list "checkedout.txt" and its copy
// "checkedout.txt2", the "Caption.ini" and the content of version 1 of one blob, and the bytes of the
// external atom that refers to that blob. The reference is read as a blob number, the blob's files are
// put in its folder, the store starts (loading or rebuilding the check-out list), and the blob is read,
// checked out, checked in and read again; then the store starts once more over what is left.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "model/atoms/atoms_path.h"
#include "model/values/blob_refs.h"
#include "model/values/values.h"
#include "storage/blob/blob_store.h"
#include "storage/blob/checkout_list.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

void ReadBlob(TQXFileBlobStore& store, int32_t id) {
  std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(id);
  fuzz::Guarded([&] { (void)blob->Caption(); });
  fuzz::Guarded([&] { (void)blob->CheckOutUser(); });
  fuzz::Guarded([&] { (void)blob->CheckOutTime(); });
  fuzz::Guarded([&] { (void)blob->GetProperty("автор"); });
  fuzz::Guarded([&] { (void)blob->VersionCount(); });
  fuzz::Guarded([&] {
    auto last = blob->LastVersion();
    if (!last) return;
    (void)last->Time();
    (void)last->User();
    (void)last->Checksum();
    (void)static_cast<TQXFileBlobVersion&>(*last).ValueText();
  });
}

void Work(TQXFileBlobStore& store, int32_t id) {
  store.StartWork();
  (void)store.CheckedOutAll();
  (void)store.CheckedOutBy(5);
  int reads = 0;
  for (int32_t listed : store.CheckedOutAll()) {
    if (++reads > 20) break;
    fuzz::Guarded([&] { (void)store.GetCaption(listed); });
  }
  if (id != 0) {
    ReadBlob(store, id);
    std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(id);
    fuzz::Guarded([&] { blob->CheckOut(5, 45000.0); });
    fuzz::Guarded([&] {
      TQXFileBlobValue value;
      value.SetText("новое\r\nсодержимое");
      blob->CheckIn(value, 5, 45001.0);
    });
    fuzz::Guarded([&] { blob->CheckCancel(5, true); });
    fuzz::Guarded([&] { blob->SetProperty("автор", "кто-то\r\n[main]"); });
    ReadBlob(store, id);
  }
  store.StopWork();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 5);
  const std::string root = g_scratch.Fresh() + "blobs_root/";
  int32_t id = 0;
  fuzz::Guarded([&] {
    const std::string reference = fuzz::Part(parts, 4);
    auto atom = TAtomExternal::Class()->CreateWithData(reference.data(), static_cast<int32_t>(reference.size()));
    TAtomVal value(std::move(atom));
    id = BlobIDFromValue(&value);
  });
  fuzz::Guarded([&] {
    TQXFileBlobStore store(root);
    if (id != 0) {
      const std::string folder = store.BlobFolder(id);
      if (!fuzz::Part(parts, 2).empty()) fuzz::WriteBytes(folder + "Caption.ini", fuzz::Part(parts, 2));
      if (!fuzz::Part(parts, 3).empty()) fuzz::WriteBytes(folder + "001", fuzz::Part(parts, 3));
    }
    if (!fuzz::Part(parts, 0).empty()) fuzz::WriteBytes(root + "checkedout.txt", fuzz::Part(parts, 0));
    if (!fuzz::Part(parts, 1).empty()) fuzz::WriteBytes(root + "checkedout.txt2", fuzz::Part(parts, 1));
    Work(store, id);
  });
  fuzz::Guarded([&] {
    TQXFileBlobStore store(root);
    Work(store, id);
  });
  return 0;
}
