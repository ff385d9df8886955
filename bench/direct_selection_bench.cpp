// The direct selection: 1,000 values of a store of warehouses and goods (views/tests/
// selection_model.h: names, prices, warehouses' names along a reference, and those through the
// upper-case outgoing functional) read in one request of a list data reader with 1,000 tasks,
// against 1,000 requests of one task each for the same values over the same transport, in the same
// run (alternating rounds):
//   BM_LocalStart  a designer's local session: the plug-in's command served by the in-process
//                  server session;
//   BM_Tcp         a client application's remote session over loopback TCP to a server process
//                  (views/tests/selection_server.h, forked before anything else starts).
// ours_ns and peer_ns are per value; ratio = peer / ours (above 1: one request is faster). Every
// round's results are checked against the store's values outside the timing. Run BM_Tcp first (it
// forks before the user interface starts), as the registration order does.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "engine/outgoing/string_out_funcs.h"
#include "forms/tests/form_kinds.h"
#include "model/declared/functional_base.h"
#include "platform/files.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/plugins/dp_login.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/tests/selection_server.h"

namespace qx {
namespace {

constexpr int32_t kValues = 1000;
constexpr int32_t kGoods = 250;
constexpr int kRounds = 10;
constexpr char kRemoteUser[] = "user";
constexpr char kRemotePassword[] = "Remote5";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "direct_selection_bench: %s\n", what.c_str());
  std::abort();
}

// The same values read both ways, each side's results checked before its next round.
class TSelectionRun {
public:
  TSelectionRun(const test::TSelectionIds& ids, int32_t upper_case) : batch_(false) {
    for (int32_t i = 0; i < kValues; ++i) tasks_.push_back(test::MixedTask(ids, i, upper_case));
    for (auto& t : tasks_) batch_.AddTask(t.Task.get());
  }
  void Clear() {
    for (auto& t : tasks_) t.Task->SetResult(nullptr);
  }
  void Check() const {
    for (const auto& t : tasks_)
      if (test::ResultText(*t.Task) != t.Expected) Fail("read " + test::ResultText(*t.Task) + ", stored " + t.Expected);
  }
  int64_t OneRequest() {
    TDirectSelectionPlugin::Instance()->Read(batch_);
    return kValues;
  }
  int64_t RequestEach() {
    for (auto& t : tasks_) {
      TListDataReader alone(false);
      alone.AddTask(t.Task.get());
      TDirectSelectionPlugin::Instance()->Read(alone);
    }
    return kValues;
  }
  void Measure(benchmark::State& state) {
    bool ours_ran = false, peer_ran = false;
    bench::AlternateWithSetup(
        state, kRounds,
        [&] {
          if (ours_ran || peer_ran) Check();
          Clear();
          ours_ran = true;
        },
        [&] { return OneRequest(); },
        [&] {
          if (ours_ran || peer_ran) Check();
          Clear();
          peer_ran = true;
        },
        [&] { return RequestEach(); });
    Check();
    state.counters["values"] = kValues;
  }

private:
  std::vector<test::TMixedTask> tasks_;
  TListDataReader batch_;
};

int32_t UpperCase() { return FuncManager().IndexOfClass(TOutFunc_StrUpperCase::StaticClass(), fkOutgoing); }

// The client's units for the process, with the direct selection and the login plug-in.
bench::TLocalSessionUnits& ClientUnits() {
  return bench::PersonalSessionUnits([] {
    ListDataReaderInitialize();
    DirectSelectionInitialize();
    LoginPluginInitialize();
  });
}

// The server process: its port on the pipe, then it serves until the client leaves.
pid_t ForkServer(const std::string& folder, uint16_t& port) {
  {
    // As the remote tests' host is configured (runtime/tests/tcp_test_host.h).
    std::ofstream config(folder + "config.ini", std::ios::binary);
    config << "[object_service]\r\nPersonal=1\r\nArchiveDeep=0\r\n[users]\r\nPasswordHashLimits=min\r\n"
           << "userpassword=" << kRemotePassword << "\r\n";
  }
  int fds[2];
  if (::pipe(fds) != 0) Fail("pipe");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    int code = 2;
    try {
      code = test::ServeSelection(folder, kGoods, [&](uint16_t p) {
        if (::write(fds[1], &p, sizeof p) != sizeof p) std::_Exit(2);
      });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "server: %s\n", e.what());
    }
    std::_Exit(code);
  }
  ::close(fds[1]);
  if (::read(fds[0], &port, sizeof port) != sizeof port) Fail("the server did not start");
  ::close(fds[0]);
  return pid;
}

void BM_Tcp(benchmark::State& state) {
  const std::string folder = MakePrivateTempDir("qxselbench");
  uint16_t port = 0;
  const pid_t server = ForkServer(folder, port);
  ClientUnits();
  const test::TSelectionIds ids = test::ReadSelectionIds(folder);
  if (ids.Goods.size() != static_cast<size_t>(kGoods)) Fail("the server's ids");
  std::filesystem::create_directories(StartupDir() + "meta");
  std::filesystem::copy_file(folder + "meta/MetaLocal.xml", StartupDir() + "meta/MetaClient.xml",
                             std::filesystem::copy_options::overwrite_existing);
  bool measured = false;
  {
    TClientApplication app(nullptr);
    app.Run();
    auto* login = dynamic_cast<TAppLoginPlugin*>(app.FindPluginOf(TAppLoginPlugin::StaticClass()));
    if (login == nullptr) Fail("no login plug-in");
    login->RunModal = [&](TQXCustomForm& dialog) {
      if (dynamic_cast<TSelectDesktopDialog*>(&dialog) == nullptr || measured) return 2;
      if (app.IsLocal() || app.ServerSession() != nullptr) Fail("not a remote session");
      TSelectionRun run(ids, UpperCase());
      run.Measure(state);
      measured = true;
      login->LogoutAction()->Execute();
      for (int i = 0; i < 500 && app.SessionRunning(); ++i) {
        Application->ProcessMessages();
        ::usleep(10000);
      }
      return 2;
    };
    TLoginInfoRec info;
    info.User = kRemoteUser;
    info.Password = kRemotePassword;
    info.Server = "127.0.0.1:" + std::to_string(port);
    try {
      login->Login(info);
    } catch (const EAbort&) {
    }
  }
  Application->ProcessMessages();
  int status = 0;
  ::waitpid(server, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (!measured) Fail("the remote session did not run");
}

void BM_LocalStart(benchmark::State& state) {
  ClientUnits();
  TClientApplication app(nullptr);
  app.Run();
  TUserLoginInfo login;
  login.UserName = "designer";
  login.Password = bench::kDesignerPassword;
  login.UserKind = 2;
  app.StartSession(true, login);
  if (app.ServerSession() == nullptr) Fail("not a local start");
  test::TModelFixture model;
  model.Build(test::SelectionTables(), test::SelectionObjects(kGoods));
  TSelectionRun run(test::SelectionIdsOf(model, kGoods), UpperCase());
  run.Measure(state);
  app.EndSession();
}

BENCHMARK(BM_Tcp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalStart)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
