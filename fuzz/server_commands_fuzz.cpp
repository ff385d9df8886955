// The server halves as a logged-in peer reaches them: a server application over a real personal
// store, started as a server build starts it, whose built-in user "user" logged in through the
// login plug-in's commands 2 and 3 (once, at start). Every input is up to 32 transport messages
// (parts, each a packed cell) dispatched in order on the server's transport: the group's commands
// ("SrvDSGroup"), the data sources' ("TSrvDataSource<slot>"), the session's ("SrvSession"), the
// application's ("SrvApp") and the rest. Handler errors are answers to the peer; every answer reads
// back as a transport message. After each input the sources and the settings it made are freed.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/startup/mm_bridge.h"
#include "fuzz/fuzz_support.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/om_global.h"
#include "runtime/client/server_session.h"
#include "runtime/client/session_settings.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/plugins/dp_login.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/server_build.h"
#include "runtime/transport/transport.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

const char kUser[] = "user";
const char kPassword[] = "Fuzz5";

// The server's end of the connection: what it sends must read back; the last reply is kept.
class TFuzzServerTransport : public TCustomTransport {
public:
  TFuzzServerTransport() : TCustomTransport(nullptr) { HandleErrors = true; }
  TObjHolder LastReply;

protected:
  void Send(PObj& message, int32_t) override {
    try {
      if (ReadTransportMessage(message).IsReply) LastReply.reset(ObjCopy(message));
    } catch (...) {
      std::abort();  // the server wrote a message that does not read back
    }
  }
};

test::TServerBuild* g_build = nullptr;
TFuzzServerTransport* g_transport = nullptr;
TServerApplication* g_app = nullptr;

// At the process's end, before the globals go: the server ends as a server build ends.
void ShutDown() {
  delete g_app;  // with its session and its transport
  g_app = nullptr;
  delete g_build;
  g_build = nullptr;
}

// A call of the peer; the result record of its reply, or nil when it failed.
PObj PeerCall(const char* handler, int32_t command, std::initializer_list<TMakerValue> params, int32_t id) {
  TObjHolder request(BuildTransportMessage(handler, command, params, id, false, {}, false));
  g_transport->LastReply.reset();
  g_transport->Dispatch(request.get());
  if (g_transport->LastReply.get() == nullptr || !ReadTransportMessage(g_transport->LastReply.get()).ErrorText.empty())
    return nullptr;
  return g_transport->LastReply.get();
}

// Commands 2 and 3 of the login plug-in, as the client sends them.
void LogIn() {
  PObj authorized = PeerCall("TAppLoginPlugin", 2, {TMakerValue(kUser), TMakerValue(kPassword), TMakerValue(int32_t{1})}, 1);
  if (authorized == nullptr) std::abort();
  TObjMaker reader(authorized, false);
  reader.Down(tfParams);
  const int32_t ido = reader.GetInt(1);
  if (PeerCall("TAppLoginPlugin", 3, {TMakerValue(kUser), TMakerValue(kPassword), TMakerValue(int32_t{1}), TMakerValue(ido)}, 2) ==
          nullptr ||
      g_app->GetSession() == nullptr)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& dir = g_scratch.Root();
  fuzz::WriteBytes(dir + "config.ini",
                   "[object_service]\r\nPersonal=1\r\nArchiveDeep=0\r\n[users]\r\nPasswordHashLimits=min\r\nuserpassword=" +
                       std::string(kPassword) + "\r\n");
  g_build = new test::TServerBuild(dir, dir + "server.log");
  if (!g_build->Started()) std::abort();
  g_transport = new TFuzzServerTransport();  // the application's from here on
  g_app = new TServerApplication(nullptr);
  g_app->ServerId = 7;
  g_app->SetTransport(g_transport);
  g_app->Run();
  LogIn();
  std::atexit(ShutDown);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 32);
  for (const std::string& part : parts) {
    if (part.size() < 4 || part.size() > static_cast<size_t>(kMaxCellSize)) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(part.data());
    TObjHolder message(CellCreate(bytes[3], bytes + 4, static_cast<int32_t>(part.size() - 4)));
    fuzz::Guarded([&] { g_transport->Dispatch(message.get()); });
  }
  // What the input made goes, so that the next one starts from the logged-in session alone.
  TServerSession* session = g_app->GetSession();
  if (session == nullptr) {
    // The peer ended its session (a log-out): it logs in again.
    LogIn();
    return 0;
  }
  TDSSrvGroup* group = session->SrvGroup();
  for (int32_t slot = group->Count(); slot >= 1; --slot) delete group->Source(slot);
  for (int i = session->ComponentCount() - 1; i >= 0; --i)
    if (auto* setting = dynamic_cast<TServerSetting*>(session->Components(i))) delete setting;
  return 0;
}
