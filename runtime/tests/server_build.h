// A server build's units and data started in a folder, as the test host starts them: the registry
// file, the units of the data layer, the model's facade and the form configurations, the log, the
// plug-in and server class registries, the login plug-in and the data starter with the designer's
// local start. The destructor undoes it in the reverse order. And the serving of one client over
// loopback TCP by a server application, which the test hosts share (ServeOneClient).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/files/syslog.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/startup/mm_bridge.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/om_global.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "runtime/client/serv_transport.h"
#include "runtime/client/server_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/plugins/dp_login.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units.h"

namespace qx::test {

class TServerBuild {
public:
  // folder ends with "/"; Started() is false when its registry file could not be opened.
  TServerBuild(const std::string& folder, const std::string& log_name) {
    SocketStartup();
    SetStartupDir(folder);
    registry_ = OpenRegistryFile(folder + "qx.qxr");
    if (!registry_) return;
    AddDataUnits(units_);
    units_.Initialize();
    OMGlobalInitialize();
    RegisterFormConfigurations();
    SysLogInit(kSysLogToFile, log_name, "");
    PluginClassesInitialize();
    ServerClassesInitialize();
    LoginPluginInitialize();
    DataStarterInitialize();
    DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
  }
  ~TServerBuild() {
    if (!registry_) return;
    if (DataStarter()->Started()) DataStarter()->Stop();
    DataStarterFinalize();
    LoginPluginFinalize();
    ServerClassesFinalize();
    PluginClassesFinalize();
    SysLogShutdown();
    CloseRegistryFile();
  }
  TServerBuild(const TServerBuild&) = delete;
  TServerBuild& operator=(const TServerBuild&) = delete;

  bool Started() const { return registry_; }

private:
  bool registry_ = false;
  TUnitList units_;  // finalized last, after the registry file is closed
};

// Listens on a loopback port the system picks, hands it to on_port, accepts one client and serves
// it with a server application (server identifier 7) on the server transport until the client
// leaves. serve, when given, runs that loop itself (a host that answers handlers of its own around
// it); its default is ServeNext until it answers false. A failing socket call raises.
inline void ServeOneClient(const std::function<void(uint16_t port)>& on_port,
                           const std::function<void(TServCoreTransport& transport)>& serve = {}) {
  TSockAddr any;
  SocketResolve("127.0.0.1", 0, any);
  const TSocketHandle listener = SocketListen(any, 1);
  CheckSocket(listener != INVALID_SOCKET, "listen");
  TSockAddr bound;
  CheckSocket(SocketLocalAddress(listener, bound), "getsockname");
  on_port(bound.Port);
  TSockAddr peer;
  const TSocketHandle sock = SocketAccept(listener, &peer);
  CheckSocket(sock != INVALID_SOCKET, "accept");
  SocketClose(listener);

  auto socket = std::make_unique<TTransportClient>();
  socket->Attach(sock, peer);
  auto* transport = new TServCoreTransport(nullptr);  // the application's from here on
  transport->SetSocket(std::move(socket));
  TServerApplication app(nullptr);
  app.ServerId = 7;
  app.SetTransport(transport);
  app.Run();
  if (serve) {
    serve(*transport);
    return;
  }
  while (transport->ServeNext()) {
  }
}

}  // namespace qx::test
