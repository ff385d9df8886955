// A writer of the store in the current folder for the login's kill tests: it starts the data as
// the designer's login does, commits a number of transactions (each a new user "писатель<n>" with
// the password "п"; half-way the designer's password is changed), writes "done" on its output and
// waits to be killed, so that the store is left as a crash leaves it.
//
// Usage: store_writer <designer's password> <new password> <commits>
// Ends with 1 and the reason when anything fails before "done".
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "foundation/cells/errors.h"
#include "foundation/startup/startup.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/om_qactions.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: store_writer <designer's password> <new password> <commits>\n");
    return 2;
  }
  const std::string old_password = argv[1];
  const std::string new_password = argv[2];
  const int commits = std::stoi(argv[3]);
  qx::TUnitList units;
  qx::AddFoundationUnits(units);
  qx::test::AddDataUnits(units);
  units.Add("FormResMan", qx::RegisterFormConfigurations, [] { qx::SetFormConfigurationsFactory(nullptr); });
  units.Add("DataStarter", qx::DataStarterInitialize, qx::DataStarterFinalize);
  try {
    units.Initialize();
    qx::DataStarter()->Restart(qx::armLocal, qx::kUserKindDesigner, 3);
    qx::TIDO designer = 0;
    if (!qx::OMUsers().Authorise("designer", old_password, designer)) qx::RaiseError("the designer's password is another");
    qx::TTransactionEngine& engine = qx::InstalledTransactionEngine();
    for (int i = 1; i <= commits; ++i) {
      qx::TModifyBlock block(engine);
      if (i == (commits + 1) / 2) {
        qx::RequireAction(qx::SetCurrentObjectAction(designer), "designer");
        qx::RequireAction(qx::SetAttrString(qx::TOMUsers::PasswordAttr()->IDA, 0, qx::HashPassword(new_password)),
                          "password");
      }
      qx::OMUsers().CreateUserObject("писатель" + std::to_string(i), "п");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("done\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
