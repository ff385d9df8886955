// Two applications, each holding one half of the system on its own end of a joined pair of
// transports, as a client and a server do: a network plug-in pair and a plug-in that serves both
// halves, with calls nested three deep in both directions, their results and their errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "foundation/cells/errors.h"
#include "runtime/core/app_base.h"
#include "runtime/core/plugins.h"
#include "runtime/tests/memory_transport.h"

namespace qx {
namespace {

constexpr int32_t kDescend = 1;

// Command kDescend (level, fail_at): answers the path of handlers it went through, each adding its
// side and level, by asking the peer for level - 1 until level 0; the handler at fail_at raises a
// quiet error instead. A handler of level catch_at answers the error it got from below as text.
void Descend(TTransportConnection& connection, const char* side, int32_t command, TObjMaker& params,
             TObjMaker* reply) {
  if (command != kDescend || reply == nullptr) return;
  const int32_t level = params.GetInt(1);
  const int32_t fail_at = params.GetInt(2);
  const int32_t catch_at = params.GetInt(3);
  const std::string here = side + std::to_string(level);
  if (level == fail_at) RaiseError("сбой в " + here, true);
  std::string path = here;
  if (level > 0) {
    try {
      path += ">" + connection.Call(kDescend, {level - 1, fail_at, catch_at}).GetStr(1);
    } catch (const EQXException& e) {
      if (level != catch_at) throw;
      path += " перехватил: " + e.Message();
    }
  }
  reply->PutStr(1, path);
}

class TDescendCl : public TCoreNetworkClientPlugin {
  QX_CLASS(TDescendCl, TCoreNetworkClientPlugin)

public:
  explicit TDescendCl(TCustomApplication* application) : TCoreNetworkClientPlugin(application) {
    OwnName = "DescendCl";
    RemoteName = "DescendSrv";
  }
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override {
    Descend(*Connection(), "C", command, params, reply);
  }
};

class TDescendSrv : public TCoreNetworkServerPlugin {
  QX_CLASS(TDescendSrv, TCoreNetworkServerPlugin)

public:
  explicit TDescendSrv(TCustomApplication* application) : TCoreNetworkServerPlugin(application) {
    OwnName = "DescendSrv";
    RemoteName = "DescendCl";
  }
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override {
    Descend(*Connection(), "S", command, params, reply);
  }
};

class TDescendBoth : public TCoreNetworkPlugin {
  QX_CLASS(TDescendBoth, TCoreNetworkPlugin)

public:
  using TCoreNetworkPlugin::TCoreNetworkPlugin;
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override {
    Descend(*Connection(), Application()->Transport()->HandleErrors ? "s" : "c", command, params, reply);
  }
};

class Network : public testing::Test {
protected:
  void SetUp() override {
    PluginClassesInitialize();
    RegisterPluginClass<TDescendCl>();
    RegisterPluginClass<TDescendSrv>();
    RegisterPluginClass<TDescendBoth>();
    client_ = std::make_unique<TCustomApplication>(nullptr);
    server_ = std::make_unique<TCustomApplication>(nullptr);
    auto* client_end = new TMemoryTransport(nullptr);
    auto* server_end = new TMemoryTransport(nullptr);
    TMemoryTransport::Join(*client_end, *server_end);
    server_end->HandleErrors = true;
    client_->SetTransport(client_end);
    server_->SetTransport(server_end);
    // Each half makes the classes of its side, as the client and the server applications do.
    client_->CreatePlugins(TCoreNetworkClientPlugin::StaticClass());
    client_->CreatePlugins(TCoreNetworkPlugin::StaticClass());
    server_->CreatePlugins(TCoreNetworkPlugin::StaticClass());
    server_->CreatePlugins(TCoreNetworkServerPlugin::StaticClass());
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    PluginClassesFinalize();
  }

  TMemoryTransport& End(TCustomApplication& app) { return static_cast<TMemoryTransport&>(*app.Transport()); }
  template <class T>
  TTransportConnection& ConnectionOf(TCustomApplication& app) {
    return *static_cast<T*>(app.FindPlugin(T::StaticClass()))->Connection();
  }

  std::unique_ptr<TCustomApplication> client_;
  std::unique_ptr<TCustomApplication> server_;
};

TEST_F(Network, NestedCallsBothWays) {
  struct Case {
    const char* what;
    bool from_server;
    bool single_class;
    int32_t fail_at;  // -1: nowhere
    int32_t catch_at;
    std::string result;  // or the error the first caller raises
    size_t client_loop_errors;  // errors that went on at the client's end after its error reply
  };
  const Case cases[] = {
      {"client first", false, false, -1, -1, "S3>C2>S1>C0", 0},
      {"server first", true, false, -1, -1, "C3>S2>C1>S0", 0},
      {"one class, client first", false, true, -1, -1, "s3>c2>s1>c0", 0},
      {"one class, server first", true, true, -1, -1, "c3>s2>c1>s0", 0},
      {"deepest server handler fails", true, false, 0, -1, "сбой в S0", 2},
      {"deepest client handler fails", false, false, 0, -1, "сбой в C0", 2},
      {"a middle handler fails", false, false, 2, -1, "сбой в C2", 1},
      {"caught on the way up", false, false, 0, 2, "S3>C2 перехватил: сбой в C0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCustomApplication& caller = c.from_server ? *server_ : *client_;
    TTransportConnection& connection = c.single_class ? ConnectionOf<TDescendBoth>(caller)
                                       : c.from_server ? ConnectionOf<TDescendSrv>(caller)
                                                       : ConnectionOf<TDescendCl>(caller);
    End(*client_).LoopErrors.clear();
    std::string outcome;
    bool quiet = false;
    try {
      outcome = connection.Call(kDescend, {3, c.fail_at, c.catch_at}).GetStr(1);
    } catch (const EQXException& e) {
      outcome = e.Message();
      quiet = e.Quiet;
    }
    EXPECT_EQ(outcome, c.result);
    EXPECT_EQ(quiet, c.fail_at >= 0 && c.catch_at < 0);
    EXPECT_EQ(End(*client_).LoopErrors.size(), c.client_loop_errors);
    EXPECT_TRUE(End(*server_).LoopErrors.empty());
    // Nothing is left over on either end.
    EXPECT_EQ(End(*client_).InboxCount() + End(*server_).InboxCount(), 0u);
    EXPECT_EQ(End(*client_).QueuedReplies().Count() + End(*server_).QueuedReplies().Count(), 0);
  }
}

}  // namespace
}  // namespace qx
