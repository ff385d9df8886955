// Transport messages from outside: a damaged message raises in Dispatch (and in a waiting call)
// before any handler runs; a sound one runs its handler, which reads its parameters as handlers
// do, and a call is answered with a message that reads back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "fuzz/fuzz_support.h"
#include "runtime/transport/transport.h"

using namespace qx;

namespace {

class TFuzzTransport : public TCustomTransport {
public:
  TFuzzTransport() : TCustomTransport(nullptr) {}
  TObjHolder Next;  // what Receive answers, once

protected:
  void Send(PObj& message, int32_t) override {
    // What the transport writes itself always reads back.
    try {
      (void)ReadTransportMessage(message);
    } catch (...) {
      std::abort();
    }
  }
  PObj Receive(int32_t) override { return Next.release(); }
};

// Reads a record's fields by their types, entering nested records a few levels deep.
void ReadRecord(TObjMaker& params, int depth) {
  const int32_t n = std::min(params.Count(0), 40);
  for (int32_t i = 1; i <= n; ++i) {
    PCell cell = params.GetCell(i);
    if (cell == nullptr) continue;
    fuzz::Guarded([&] {
      switch (CellType(cell)) {
        case ctInt: (void)params.GetInt(i); break;
        case ctBool: (void)params.GetBool(i); break;
        case ctStr: (void)params.GetStr(i); break;
        case ctFloat: (void)params.GetFloat(i); break;
        case ctNode:
          if (depth < 4) {
            TMakerLevel level(params, i);
            ReadRecord(params, depth + 1);
          }
          break;
        default: (void)CellDescribe(cell); break;
      }
    });
  }
}

class TParamReader : public TObject {
public:
  void Handle(int32_t command, TObjMaker& params, TObjMaker* reply) {
    ReadRecord(params, 0);
    if (reply != nullptr) {
      reply->PutInt(1, params.Count(0));
      params.CopyTo(1, *reply, 2);
    }
    if (command % 3 == 1) RaiseError("ошибка обработчика", command % 2 != 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > static_cast<size_t>(kMaxCellSize)) return 0;
  TParamReader reader;
  for (bool handle_errors : {false, true}) {
    TFuzzTransport t;
    t.HandleErrors = handle_errors;
    t.RegisterHandler("H", MessageHandler<&TParamReader::Handle>(&reader));
    t.RegisterHandler("Descend", MessageHandler<&TParamReader::Handle>(&reader));
    {
      TObjHolder message(CellCreate(data[3], data + 4, static_cast<int32_t>(size - 4)));
      fuzz::Guarded([&] { t.Dispatch(message.get()); });
    }
    // The same bytes meet a waiting call: a reply, a request served inside it, or an error.
    t.Next.reset(CellCreate(data[3], data + 4, static_cast<int32_t>(size - 4)));
    t.LastCallId = handle_errors ? -1 : 0;
    fuzz::Guarded([&] { t.Call("H", 1, {}); });
  }
  return 0;
}
