// A structured-storage file (".stg") from outside: recognised, opened read-only and walked (folders,
// files with their bytes, attributes), then opened for writing and changed (a file written and cut,
// an attribute set, a file and a folder moved, a folder moved into itself, entries deleted),
// compacted and opened once more.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "metaedit/persist/structured_storage.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

struct TTree {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // below the root, each ending with "\\"
};

// Every folder below path, files read whole; bounded so that a wide tree is not the finding.
void Walk(IGpStructuredStorage& storage, const std::string& path, int depth, int& visits, TTree& tree) {
  if (depth > 8 || visits > 400) return;
  TStringList names;
  fuzz::Guarded([&] {
    storage.FileNames(path, names);
    for (int i = 0; i < names.Count() && visits <= 400; ++i, ++visits) {
      const std::string file = path + names[i];
      tree.files.push_back(file);
      fuzz::Guarded([&] {
        auto stream = storage.OpenFile(file, kStgOpenMode);
        std::string bytes(static_cast<size_t>(std::min<int64_t>(stream->Size(), 1 << 20)), '\0');
        if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      });
      fuzz::Guarded([&] {
        auto info = storage.GetFileInfo(file);
        if (!info) return;
        TStringList attributes;
        info->AttributeNames(attributes);
        for (int k = 0; k < attributes.Count(); ++k) (void)info->GetAttribute(attributes[k]);
        (void)info->GetSize();
      });
    }
  });
  fuzz::Guarded([&] {
    storage.FolderNames(path, names);
    for (int i = 0; i < names.Count() && visits <= 400; ++i, ++visits) {
      tree.folders.push_back(path + names[i] + "\\");
      Walk(storage, tree.folders.back(), depth + 1, visits, tree);
    }
  });
}

TTree WalkAll(IGpStructuredStorage& storage) {
  TTree tree;
  int visits = 0;
  fuzz::Guarded([&] {
    auto root = storage.GetFileInfo("\\");
    TStringList attributes;
    root->AttributeNames(attributes);
    for (int k = 0; k < attributes.Count(); ++k) (void)root->GetAttribute(attributes[k]);
  });
  Walk(storage, "\\", 0, visits, tree);
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = g_scratch.Fresh() + "store.stg";
  fuzz::WriteBytes(file, std::string(reinterpret_cast<const char*>(data), size));
  fuzz::Guarded([&] {
    auto probe = CreateStructuredStorage();
    (void)probe->IsStructuredStorage(file);
  });
  fuzz::Guarded([&] {
    auto storage = CreateStructuredStorage();
    storage->Initialize(file, fmOpenRead | fmShareDenyNone);
    WalkAll(*storage);
  });
  fuzz::Guarded([&] {
    auto storage = CreateStructuredStorage();
    storage->Initialize(file, kStgOpenMode);
    const TTree tree = WalkAll(*storage);
    const std::vector<std::string>& files = tree.files;
    fuzz::Guarded([&] {
      auto stream = storage->OpenFile("\\new\\file.qxo", kStgCreateMode);
      const std::string bytes(3000, 'x');
      stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      stream->SetSize(100);
    });
    if (!files.empty()) {
      fuzz::Guarded([&] {
        auto info = storage->GetFileInfo(files.front());
        if (info) info->SetAttribute("Проверка", "значение");
      });
      fuzz::Guarded([&] {
        auto stream = storage->OpenFile(files.back(), kStgOpenMode);
        stream->SetPosition(stream->Size());
        stream->WriteBuffer("tail", 4);
      });
      fuzz::Guarded([&] { storage->Move(files.front(), "\\moved\\first"); });
      fuzz::Guarded([&] { storage->Delete(files.back()); });
    }
    if (!tree.folders.empty()) {
      // The last folder found moves into its own subtree (refused); the first moves with its
      // whole subtree to a new place, where it is walked.
      const std::string& folder = tree.folders.back();
      fuzz::Guarded([&] { storage->Move(folder, folder + "inner\\"); });
      fuzz::Guarded([&] { storage->Move(tree.folders.front(), "\\new\\moved folder\\"); });
      fuzz::Guarded([&] {
        int visits = 0;
        TTree moved;
        Walk(*storage, "\\new\\moved folder\\", 0, visits, moved);
      });
    }
    fuzz::Guarded([&] { storage->Delete("\\new\\"); });
    fuzz::Guarded([&] { storage->Compact(); });
    WalkAll(*storage);
  });
  // Whatever the writer left behind opens again.
  fuzz::Guarded([&] {
    auto storage = CreateStructuredStorage();
    storage->Initialize(file, fmOpenRead | fmShareDenyNone);
    WalkAll(*storage);
  });
  return 0;
}
