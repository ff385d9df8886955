// A TCP stream from outside as the transport's reader takes it: the bytes come through a socket
// whose far end closes after them, and ReceiveCell reads cells until the stream ends or breaks.
// Every cell answered must be whole (its size as its header says, within the bytes sent); a broken
// stream must close the connection; nothing may hang.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/startup/mm_bridge.h"
#include "platform/sockets.h"
#include "runtime/transport/sock_transport.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Whatever fits into the socket's buffer, so that the writer never waits for the reader.
  if (size > 60000) size = 60000;
  SocketStartup();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  if (size > 0 && ::send(ends[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
  ::close(ends[1]);
  TTransportClient client;
  // The peer as a loopback address: nothing about it may be asked of anybody off the machine.
  TSockAddr peer;
  SocketIsDotted("127.0.0.1", &peer);
  client.Attach(ends[0], peer);
  size_t taken = 0;
  for (int round = 0; round < 100000 && client.Connected(); ++round) {
    PCell cell = nullptr;
    try {
      cell = client.ReceiveCell();
    } catch (const EQXException&) {
      // A header below 4 bytes: the connection must be closed by now.
      if (client.Connected()) std::abort();
      break;
    }
    if (cell == nullptr) break;
    const int32_t cell_size = CellSize(cell);
    if (cell_size < 4) std::abort();
    taken += static_cast<size_t>(cell_size);
    if (taken > size) std::abort();
    CellFree(cell);
  }
  if (client.Connected()) std::abort();
  return 0;
}
