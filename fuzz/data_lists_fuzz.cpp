// Data lists over outside nodes. Each part is the blob of one list node, the first the root; the
// node of part i gets list IDO i + 1 (its word 0 is set to it, as a store hands out only records
// of the asked identifier). The list is opened, walked, searched, and changed.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "fuzz/fuzz_support.h"
#include "storage/data_lists.h"
#include "storage/tests/memory_obj_service.h"

using namespace qx;

namespace {

// The part as a validated blob carrying the IDO, or an empty holder.
TObjHolder NodeOf(const std::string& bytes, TIDO ido) {
  TCellHolder node = fuzz::SoundBlobCopy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (node.get() == nullptr || CellDataSize(ObjInfoCell(node.get())) < 4) return TObjHolder();
  PutLE32(ObjInfoData(node.get()), ido);
  return TObjHolder(node.release());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 48);
  if (parts.empty()) return 0;
  TMemoryObjService service;
  std::unique_ptr<TWriteState2> session(service.NewWriteState());
  TCustomWriteState2* writer = session.get();
  for (size_t i = 0; i < parts.size(); ++i) {
    const TIDO ido = MakeIDO(kIDOList, static_cast<uint32_t>(i + 1));
    TObjHolder node = NodeOf(parts[i], ido);
    if (node.get() == nullptr) continue;
    fuzz::Guarded([&] { writer->ObjPut(ido, node.get()); });
  }
  // New nodes get identifiers beyond the given ones, as a store hands them out.
  for (size_t i = 0; i < parts.size(); ++i) writer->NewIDO(kIDOList);
  const TIDO root = MakeIDO(kIDOList, 1);
  fuzz::Guarded([&] {
    auto list = TDataList::CreateOpen(writer, root);
    const int32_t count = list->Count();
    fuzz::Guarded([&] {
      list->SetPosition(0);
      for (int steps = 0; steps < 2000 && list->MoveBy(1) == 1;) ++steps;
    });
    fuzz::Guarded([&] { list->SetPosition(count / 2); });
    fuzz::Guarded([&] {
      (void)list->CurrentKey();
      (void)list->CurrentData();
    });
    for (int32_t mode : {kFindFirstEqual, kFindLastEqual, kFindLastLess, kFindFirstGreater}) {
      fuzz::Guarded([&] {
        TCellHolder key(IntCell(7));
        list->Find(mode, key.get());
      });
    }
    fuzz::Guarded([&] { list->MoveByClamped(-count); });
    for (int i = 0; i < 40; ++i) {
      fuzz::Guarded([&] {
        list->SetPosition(i % 3 == 0 ? 0 : list->Count());
        list->Insert(IntCell(i), StrCell("fuzz"));
      });
    }
    for (int i = 0; i < 45; ++i) {
      fuzz::Guarded([&] {
        list->SetPosition(i % 2 == 0 ? 0 : list->Count() - 1);
        list->DeleteCurrent();
      });
    }
    fuzz::Guarded([&] {
      list->SavePath();
      list->RestorePath();
    });
    fuzz::Guarded([&] { list->DeleteAll(); });
  });
  return 0;
}
