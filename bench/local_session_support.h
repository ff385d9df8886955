// What the benchmarks of whole local sessions share: the data layer and the client units of a local
// designer start in a private start-up folder with the program's default settings (the enterprise
// store, the password hash at its interactive cost; only the designer's password is given) or over
// a lightened personal store, and a store filled with plain objects in transactions of a thousand.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "controls/docking/docking.h"
#include "forms/tests/form_kinds.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/startup.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/forms/form_decls.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/data_units.h"

namespace qx::bench {

inline constexpr char kDesignerPassword[] = "Secret7";

// The units, started for the scope; Ready() false when the registry file could not be made.
class TLocalSessionUnits {
public:
  // With personal_store, a benchmark of what lies above the store: a personal store without
  // backups and the cheapest password hash instead of the program's defaults.
  explicit TLocalSessionUnits(bool personal_store = false) {
    StartUIForTests();
    test::AddDataUnits(units_);
    units_.Initialize();
    OMGlobalInitialize();
    ready_ = client_units_.Start();
    if (!ready_) return;
    {
      std::ofstream config(StartupDir() + "config.ini", std::ios::trunc);
      if (personal_store) config << "[object_service]\r\nPersonal=1\r\nArchiveDeep=0\r\n";
      config << "[users]\r\n";
      if (personal_store) config << "PasswordHashLimits=min\r\n";
      config << "designerpassword=" << kDesignerPassword << "\r\n";
    }
    DoneAppConfig();
    RegisterFormConfigurations();
    DockingInitialize();
    DataStarterInitialize();
  }
  ~TLocalSessionUnits() {
    if (ready_) {
      DataStarterFinalize();
      DockingFinalize();
      SetFormConfigurationsFactory(nullptr);
      client_units_.Stop();
    }
    OMGlobalFinalize();
    units_.Finalize();
  }
  TLocalSessionUnits(const TLocalSessionUnits&) = delete;
  TLocalSessionUnits& operator=(const TLocalSessionUnits&) = delete;

  bool Ready() const { return ready_; }

private:
  TUnitList units_;
  TClientUnitsForTests client_units_;
  bool ready_ = false;
};

// The client units of a benchmark's process over a lightened personal store, made at the first
// call: the units above them started by initialize_units, then the tests' form plug-in, which loads
// the designer's start desktop. Freed at exit before the units' own globals, which were made before
// it: its end finalizes the units (the metadata editing's save thread and tables among them) while
// they still stand. A process whose units cannot start ends at once.
template <typename Initialize>
TLocalSessionUnits& PersonalSessionUnits(Initialize initialize_units) {
  static std::unique_ptr<TLocalSessionUnits> units = [&] {
    auto made = std::make_unique<TLocalSessionUnits>(true);
    if (!made->Ready()) {
      std::fprintf(stderr, "the client units did not start\n");
      std::abort();
    }
    initialize_units();
    EntityClasses()->RegisterClasses({test::TCoreTestForm::StaticClass(), test::TCoreTestField::StaticClass()});
    RegisterPluginClass<test::TCoreTestFormPlugin>();
    return made;
  }();
  return *units;
}

// Objects of the class (the users class by default), committed a thousand to a transaction (a
// started data layer).
inline void FillUserObjects(int objects, int32_t idt = 0) {
  constexpr int kPerTransaction = 1000;
  TTransactionEngine& engine = *TransactionEngine();
  if (idt == 0) idt = TOMUsers::UserClass()->IDT;
  for (int done = 0; done < objects; done += kPerTransaction) {
    engine.BeginModify();
    for (int i = 0; i < kPerTransaction && done + i < objects; ++i) {
      TActionCreateNewObject action;
      action.SetTypeID(idt);
      engine.ExecuteAction(action);
    }
    engine.EndModify(true);
  }
}

// The designer's local session of the application, logged in with the designer's password.
inline void StartDesignerSession(TClientApplication& app) {
  TUserLoginInfo login;
  login.UserName = "designer";
  login.Password = kDesignerPassword;
  login.UserKind = 2;
  app.StartSession(true, login);
}

// A client application with its main window shown (1000 x 700) and the designer's local session
// started in it.
inline std::unique_ptr<TClientApplication> StartDesignerApplication() {
  auto app = std::make_unique<TClientApplication>(nullptr);
  app->Run();
  app->MainForm()->SetBounds(0, 0, 1000, 700);
  app->MainForm()->Show();
  Application->ProcessMessages();
  StartDesignerSession(*app);
  Application->ProcessMessages();
  return app;
}

// A new object form of the Superclass in the current configuration, without a resource.
inline std::unique_ptr<TOMFormAddr> NewSuperclassForm(const std::string& name) {
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
  modifier->IDT = OMGlobal()->SuperclassType()->Decl->IDT;
  modifier->Decl.Name = name;
  modifier->Decl.FormType = ftClass;
  modifier->Decl.FormKind = fkObject;
  modifier->Apply();
  return modifier->Address()->Clone();
}

}  // namespace qx::bench
