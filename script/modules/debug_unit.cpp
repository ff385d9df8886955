/*
 * Gives scripts SYSLOG, which writes one message to the system log channel named in the call, with
 * both parameters evaluated in the calling context at execution.
 */
#include "script/modules/debug_unit.h"

#include <memory>
#include <string>

#include "foundation/files/syslog.h"
#include "script/core/typed_decl.h"

namespace qx {

namespace {

class TFD_SysLog : public TTypedFunctionDecl {
public:
  TFD_SysLog()
      : TTypedFunctionDecl("SYSLOG",
                           "Вывести сообщение MSG в системный лог. Можно указать имя модуля MODULE, породившего это "
                           "сообщение.",
                           {"MSG", "MODULE"}, {{"MSG", AtomType("TAtomString")}}, NoType(), NoType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    std::string message = GetParamText(params, context, "MSG");
    std::string module = GetParamText(params, context, "MODULE");
    // Empty texts are replaced here, so a call with both of them empty writes "no message" to the
    // channel "no module" instead of a blank line.
    TSysLog::WriteTo(module.empty() ? "no module" : module, message.empty() ? "no message" : message);
    return nullptr;
  }
};

}  // namespace

void TFuncUnitDebug::RegisterFunctions(TContext* context) { DeclareFunction(context, std::make_unique<TFD_SysLog>()); }

}  // namespace qx
