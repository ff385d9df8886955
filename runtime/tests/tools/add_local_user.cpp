// Adds a user with one desktop of its own to the store in the current folder, for the program's
// end-to-end login test: it runs between two starts of the program, over the folder that the
// designer's first start made. The desktop is a form of the Superclass in the users' scenario:
// the one of that caption when the scenario has one already (a desktop laid out beforehand), else
// a new, empty one.
//
// Usage: add_local_user <name> <password> <desktop caption>
// Prints the new desktop's GUID (32 hexadecimal digits); ends with 1 and the reason on failure.
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/identifiers/guid_text.h"
#include "foundation/startup/startup.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/declared/declaration.h"
#include "model/forms/form_decls.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "model/om/om_qactions.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units.h"

namespace {

// The GUID of the Superclass's desktop of the caption; empty when there is none.
std::string FindDesktop(const std::string& caption) {
  qx::TOMType* superclass = qx::OMGlobal()->SuperclassType();
  qx::TOMForm* form = nullptr;
  while (superclass->NextForm(form)) {
    const qx::TFormDecl* decl = form->Decl();
    if (decl != nullptr && decl->FormType == qx::ftDesktop && decl->Name == caption) return qx::GUIDToHex(form->FormGUID);
  }
  return {};
}

std::string AddUser(const std::string& name, const std::string& password, const std::string& desktop) {
  std::string guid = FindDesktop(desktop);
  if (guid.empty()) {
    std::unique_ptr<qx::TFormModifier> modifier = qx::TFormModifier::CreateNew();
    modifier->IDT = qx::OMGlobal()->SuperclassType()->Decl->IDT;
    modifier->Decl.Name = desktop;
    modifier->Decl.FormType = qx::ftDesktop;
    modifier->Decl.FormKind = qx::fkObject;
    modifier->Apply();
    guid = qx::GUIDToHex(modifier->Address()->FormGUID);
  }
  qx::TTransactionEngine& engine = qx::InstalledTransactionEngine();
  qx::TModifyBlock block(engine);
  qx::OMUsers().CreateUserObject(name, password);
  qx::TAttr* desktops = qx::TOMUsers::UserClass()->FindAttrByGUID(qx::sysguid::kUserDesktops);
  if (desktops == nullptr || !qx::SetAttrString(desktops->IDA, 0, guid)) qx::RaiseError("no desktop list on the users");
  return guid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: add_local_user <name> <password> <desktop caption>\n");
    return 2;
  }
  qx::TUnitList units;
  qx::AddFoundationUnits(units);
  qx::test::AddDataUnits(units);
  units.Add("FormResMan", qx::RegisterFormConfigurations, [] { qx::SetFormConfigurationsFactory(nullptr); });
  units.Add("DataStarter", qx::DataStarterInitialize, qx::DataStarterFinalize);
  int code = 1;
  try {
    units.Initialize();
    qx::DataStarter()->Restart(qx::armLocal, qx::kUserKindDesigner, 3);
    // Users work in the scenario published to them, not in the designer's: the desktop goes there.
    qx::OMGlobal()->Start(1);
    const std::string guid = AddUser(argv[1], argv[2], argv[3]);
    qx::OMGlobal()->SaveToDeclaration();
    qx::OMGlobal()->Stop();
    qx::DataStarter()->Stop();
    std::printf("%s\n", guid.c_str());
    code = 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  units.Finalize();
  return code;
}
