/*
 * Connects script calls to the data source that the host put into the context. Both functions look
 * the source up anew on each call and fail before doing anything else when there is none.
 * SCRIPTEXEC then hands over a script text with one value and returns what the source answers,
 * while UPDATE only triggers a refresh.
 */
#include "script/modules/ds_unit.h"

#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "script/core/typed_decl.h"

namespace qx {

namespace {

// The data source the host published; without one the call fails.
IScriptDataSource& RequireDataSource(const TContext* context, std::string_view function) {
  // A dynamic_cast of a null pointer gives null, so a missing item, an item that is no TRefObj and
  // an object without the interface all end in the same error below.
  auto* ref = dynamic_cast<TRefObj*>(context->Find(kDataSourceItem));
  auto* source = ref == nullptr ? nullptr : dynamic_cast<IScriptDataSource*>(ref->Obj);
  if (source == nullptr)
    RaiseErrorFmt("DS::%s: хост скрипта не опубликовал источник данных (\"%s\")", function, kDataSourceItem);
  return *source;
}

class TFD_ScriptExec : public TTypedFunctionDecl {
public:
  TFD_ScriptExec()
      : TTypedFunctionDecl("SCRIPTEXEC",
                           "Исполнить скрипт SCRIPT на сервере. Параметр PARAM на сервере доступен в переменной "
                           "$PARAM. Возвращает результат исполнения скрипта.",
                           {"SCRIPT", "PARAM"}, {{"SCRIPT", AtomType("TAtomString")}, {"PARAM", AnyType()}}, NoType(),
                           AnyType()) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    IScriptDataSource& source = RequireDataSource(context, "SCRIPTEXEC");
    // PARAM is evaluated before SCRIPT, and this holder keeps its value alive while ExecScript
    // works with the raw pointer.
    TValuePtr<> param = EvalParam(params, "PARAM", context);
    const std::string script = GetParamText(params, context, "SCRIPT");
    return source.ExecScript(script, param.get());
  }
};

class TFD_Update : public TTypedFunctionDecl {
public:
  TFD_Update()
      : TTypedFunctionDecl("UPDATE", "Обновить данные источника данных. Ничего не возвращает.", {}, {}, NoType(),
                           NoType()) {}

  TValuePtr<> Execute(TContext* context, const TParams&) override {
    RequireDataSource(context, "UPDATE").Refresh(1);
    return nullptr;
  }
};

}  // namespace

void TFuncUnitDS::RegisterFunctions(TContext* context) {
  DeclareFunction(context, std::make_unique<TFD_ScriptExec>());
  DeclareFunction(context, std::make_unique<TFD_Update>());
}

}  // namespace qx
