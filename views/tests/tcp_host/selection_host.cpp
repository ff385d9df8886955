// The server build of the direct selection's remote tests: the runtime's test host (a server
// application over a personal store in its folder, serving one client over loopback TCP) with
// the direct selection's server half, and the store holding the model of selection_model.h.
//
//   qx_views_tcp_host <folder>
//
// The folder holds config.ini (the test writes it). Before it listens the host writes the model with
// kRemoteGoods goods (its metadata applied to the store), and ids.txt into the folder: the identifiers of Товар.Имя, Товар.Цена, Товар.Склад and
// Склад.Имя on the first line, then the object of each good, one a line. Then it prints
// "port <n>\n", serves one connection until the client leaves and ends with 0; a failed start
// ends with 2.
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "model/om/meta_manager.h"
#include "platform/sockets.h"
#include "runtime/client/serv_transport.h"
#include "runtime/client/server_session.h"
#include "runtime/tests/model_tables.h"
#include "runtime/tests/server_build.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/tests/selection_model.h"

namespace qx {
namespace {

void WriteModel(const std::string& folder, int32_t goods) {
  test::TModelFixture model;
  model.Build(test::SelectionTables(), test::SelectionObjects(goods));
  // The designer's model goes into the store, whose version a client's copy is checked against.
  GlobalMetaManager()->ApplyLocalToDB(true);
  const test::TSelectionIds ids = test::SelectionIdsOf(model, goods);
  std::ofstream out(folder + "ids.txt", std::ios::trunc);
  out << ids.Name << ' ' << ids.Price << ' ' << ids.Ref << ' ' << ids.WarehouseName << '\n';
  for (uint32_t ido : ids.Goods) out << ido << '\n';
}

int Serve(const std::string& folder, int32_t goods) {
  test::TServerBuild build(folder, folder + "host.log");
  if (!build.Started()) return 2;
  ListDataReaderInitialize();
  DirectSelectionInitialize();
  WriteModel(folder, goods);

  TSockAddr any;
  SocketResolve("127.0.0.1", 0, any);
  const TSocketHandle listener = SocketListen(any, 1);
  CheckSocket(listener != INVALID_SOCKET, "listen");
  TSockAddr bound;
  CheckSocket(SocketLocalAddress(listener, bound), "getsockname");
  std::printf("port %u\n", static_cast<unsigned>(bound.Port));
  std::fflush(stdout);
  TSockAddr peer;
  const TSocketHandle sock = SocketAccept(listener, &peer);
  CheckSocket(sock != INVALID_SOCKET, "accept");
  SocketClose(listener);

  auto socket = std::make_unique<TTransportClient>();
  socket->Attach(sock, peer);
  auto* transport = new TServCoreTransport(nullptr);  // the application's from here on
  transport->SetSocket(std::move(socket));
  {
    TServerApplication app(nullptr);
    app.ServerId = 7;
    app.SetTransport(transport);
    app.Run();
    while (transport->ServeNext()) {
    }
  }
  ListDataReaderFinalize();
  return 0;
}

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qx_views_tcp_host <folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  try {
    return qx::Serve(folder, qx::test::kRemoteGoods);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
