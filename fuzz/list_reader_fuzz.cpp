// The list data reader's packets as the two halves receive them (the input, one blob as the peer
// sends it): loaded as a request by the server half's owning reader, whose tasks are then packed
// and loaded again; and handed as a result packet to a client's reader of three tasks. A damaged
// packet or an unknown task class gives the reader's error, never a read outside the bytes.
#include <cstdint>
#include <memory>

#include "foundation/cells/blob.h"
#include "fuzz/fuzz_support.h"
#include "model/atoms/atoms.h"
#include "views/map/list_data_reader.h"

using namespace qx;

namespace {

// The input as a cell: itself when its header gives its size, else its bytes as a blob's data.
TCellHolder InputCell(const uint8_t* data, size_t size) {
  if (size >= 4 && size <= static_cast<size_t>(kMaxCellSize) && (GetLE32(data) & 0xFFFFFF) == size)
    return TCellHolder(CellCreate(data[3], data + 4, static_cast<int32_t>(size - 4)));
  if (size > static_cast<size_t>(kMaxCellSize) - 4) return TCellHolder();
  return TCellHolder(CellCreate(ctObject, data, static_cast<int32_t>(size)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    ListDataReaderInitialize();
    return true;
  }();
  (void)registered;
  TCellHolder packet = InputCell(data, size);
  if (packet.get() == nullptr) return 0;

  fuzz::Guarded([&] {
    TListDataReader server(true);
    server.LoadRequest(packet.get());
    // What loaded packs and loads again as the same number of tasks.
    TObjHolder again(server.PackRequest());
    TListDataReader other(true);
    other.LoadRequest(again.get());
    if (other.Count() != server.Count()) __builtin_trap();
  });

  std::unique_ptr<TSingleReaderTask> tasks[3];
  TListDataReader client(false);
  for (auto& task : tasks) {
    task = std::make_unique<TSingleReaderTask>();
    client.AddTask(task.get());
  }
  fuzz::Guarded([&] {
    client.UnpackResults(packet.get());
    for (auto& task : tasks)
      if (task->Result() != nullptr) (void)task->Result()->GetText();
  });
  return 0;
}
