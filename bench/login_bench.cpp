// The designer's login in the program on a store of 100,000 objects with the program's default
// settings (the enterprise store, the password hash at its interactive cost), on Qt's offscreen
// platform. Ours: TAppLoginPlugin::Login from the login dialog's answer to a running session with
// its desktop shown (the check of the name and password against the store as it stands, the data
// start, the password check, the client and server sessions, the constructor desktop). The peer:
// the same object service opened alone. Alternating rounds; real time; the session ended, or the
// service closed, before each round (untimed). Each of our rounds is a first login: the clock moves
// on past the time a verified password is remembered before it, as between two users' logins.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "forms/design/design_forms.h"
#include "model/om/om_global.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "platform/clock.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/plugins/dp_login.h"
#include "runtime/starter/data_starter.h"
#include "storage/global/global_service.h"

namespace qx {
namespace {

constexpr int kObjects = 100000;

// The system's clock, its tick count moved on by what Skip added.
class TSkippingClock : public IClock {
public:
  TDateTime Now() override { return SystemClock().Now() + static_cast<double>(skipped_ms_.load()) / 86400000.0; }
  uint64_t TickCount64() override { return SystemClock().TickCount64() + skipped_ms_.load(); }
  void Sleep(uint32_t ms) override { SystemClock().Sleep(ms); }
  void Skip(uint64_t ms) { skipped_ms_.fetch_add(ms); }

private:
  std::atomic<uint64_t> skipped_ms_{0};
};

void BM_DesignerLoginToRunningSession(benchmark::State& state) {
  TSkippingClock clock;
  SetTestClock(&clock);
  {
    bench::TLocalSessionUnits session_units;
    if (!session_units.Ready()) {
      state.SkipWithError("no registry file");
      return;
    }
    LoginPluginInitialize();
    DesignFormsInitialize();
    ConstructorInitialize();
    // The store: the designer's first start, then the objects.
    DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
    OMUsers().CreateDefaultUsers();
    // The objects of a working store: the scenario's own, not users.
    OMGlobal()->Start(0);
    const int32_t superclass = OMGlobal()->SuperclassType()->Decl->IDT;
    OMGlobal()->Stop();
    bench::FillUserObjects(kObjects, superclass);
    state.counters["last_ido"] = static_cast<double>(ObjService()->NewReadState()->LastObjIDO());
    DataStarter()->Stop();
    {
      auto app = std::make_unique<TClientApplication>(nullptr);
      app->Run();
      app->MainForm()->SetBounds(0, 0, 1000, 700);
      app->MainForm()->Show();
      auto* plugin = dynamic_cast<TAppLoginPlugin*>(app->FindPluginOf(TAppLoginPlugin::StaticClass()));
      // The loop is never pumped between rounds: the login loop a log-out posts never opens.
      plugin->RunModal = [](TQXCustomForm&) { return 2; };
      TLoginInfoRec info;
      info.User = "designer";
      info.Password = bench::kDesignerPassword;
      bool service_open = false;
      auto stop_all = [&] {
        if (app->GetSession() != nullptr) app->EndSession();
        if (service_open) ObjService()->Close(false);
        service_open = false;
      };
      bool running = true;
      bench::AlternateWithSetup(
          state, 7,
          [&] {
            stop_all();
            clock.Skip(60000);
          },
          [&] {
            plugin->Login(info);
            running = running && app->SessionRunning() &&
                      static_cast<TClientSession*>(app->GetSession())->StartEntity() != nullptr;
            return 1;
          },
          stop_all,
          [&] {
            CreateObjectService();
            ObjService()->Open();
            service_open = true;
            return 1;
          });
      stop_all();
      if (!running) state.SkipWithError("a login did not end in a running session with its desktop");
      state.counters["objects"] = kObjects;  // made above, of the Superclass
    }
    LoginPluginFinalize();
  }
  SetTestClock(nullptr);
}

BENCHMARK(BM_DesignerLoginToRunningSession)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
