// The reply of a device-access server, as the client reads it: the first byte is the type of the
// cell the transport delivered, the rest its data. The client expects the two commands it sent
// back (a work test and a whole receipt). A damaged reply must end in a clear error, never a crash,
// a read beyond the bytes or an unbounded allocation.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fiscal/adapters.h"
#include "fiscal/cmd_server.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    QXAdapterCustomInitialize();
    QXShtrihMFrkAdapterInitialize();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 0xFFFFFF - 4) return 0;
  TCellHolder cell(CellCreate(data[0], data + 1, static_cast<int32_t>(size - 1)));
  static const std::vector<std::string> sent = {"TFRDC_WorkTest", "TFRDC_Salecheque"};
  TQXAdapterCommands commands;
  try {
    ReadServerReply(cell.get(), sent, commands);
    if (commands.Count() != 2) std::abort();
  } catch (const Exception&) {
  }
  return 0;
}
