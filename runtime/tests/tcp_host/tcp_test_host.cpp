// A server build for the tests: the server application with the server halves (the login plug-in,
// the server session, the data-source groups) over a personal store in its folder, serving one
// client over TCP on loopback.
//
//   qx_tcp_test_host <folder>
//
// The folder holds config.ini (the test writes it). The host listens on a port the system picks,
// writes "port <n>\n" to its standard output, serves one connection until the client leaves and
// ends with 0; a failed start ends with 2.
//
// For the fault tests the host also answers "TestHost" (once logged in, as everything else):
//   1  a call it never answers
//   2  a call answered with the first half of a cell, then nothing
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/startup/mm_bridge.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/meta_manager.h"
#include "model/om/om_global.h"
#include "model/om/om_users.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "runtime/client/serv_transport.h"
#include "runtime/client/server_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/plugins/dp_login.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/server_build.h"

namespace qx {
namespace {

// The fault-test handler "TestHost".
class TTestHostHandler : public TObject {
public:
  explicit TTestHostHandler(TServCoreTransport* transport) : transport_(transport) {}
  void Handle(int32_t command, TObjMaker&, TObjMaker*) {
    if (command == 2) {
      // A header announcing 100 bytes, and 10 of them.
      uint8_t half[14] = {100, 0, 0, ctFlags, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
      transport_->Socket()->SendBuffer(half, sizeof half);
    }
    if (command == 1 || command == 2) {
      for (;;) ::pause();
    }
  }

private:
  TServCoreTransport* transport_;
};

int Serve(const std::string& folder) {
  test::TServerBuild build(folder, folder + "host.log");
  if (!build.Started()) return 2;
  test::ServeOneClient(
      [](uint16_t port) {
        std::printf("port %u\n", static_cast<unsigned>(port));
        std::fflush(stdout);
      },
      [](TServCoreTransport& transport) {
        TTestHostHandler faults(&transport);
        transport.RegisterHandler("TestHost", MessageHandler<&TTestHostHandler::Handle>(&faults));
        while (transport.ServeNext()) {
        }
        transport.UnregisterHandler("TestHost");
      });
  return 0;
}

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qx_tcp_test_host <folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  try {
    return qx::Serve(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
