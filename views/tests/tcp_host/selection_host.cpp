// The server build of the direct selection's remote tests (tests/selection_server.h) with
// kRemoteGoods goods in its store, started by runtime/tests/tcp_test_host.h:
//
//   qx_views_tcp_host <folder>
//
// The folder holds config.ini (the test writes it). The host prints "port <n>\n" once it listens,
// serves one connection until the client leaves and ends with 0; a failed start ends with 2.
#include <cstdio>
#include <exception>
#include <string>

#include "views/tests/selection_server.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qx_views_tcp_host <folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  try {
    return qx::test::ServeSelection(folder, qx::test::kRemoteGoods, [](uint16_t port) {
      std::printf("port %u\n", static_cast<unsigned>(port));
      std::fflush(stdout);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
