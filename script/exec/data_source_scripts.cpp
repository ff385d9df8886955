/*
 * Runs a data source's script text in a throwaway context under a longer-lived script root.
 * ExecScript turns the parameter into a blob and back, passes the copy to RunDataSourceScript, and
 * returns the result the same way, so caller and script never share a value object.
 */
#include "script/exec/data_source_scripts.h"

#include <exception>
#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_data_reader.h"
#include "script/exec/script_exec.h"
#include "script/exec/value_streams.h"
#include "script/modules/db_unit.h"
#include "script/parser/parser.h"

namespace qx {

TValuePtr<> RunDataSourceScript(TContext* script_root, std::string_view script, TValue* param,
                                const TAtomDataAddr* current_object, int32_t user) {
  // Declared before the run context, which holds a pointer to it through the DB parameters, so it
  // is destroyed after that context.
  TCachedReader reader;
  auto run = std::make_unique<TContext>(script_root);
  auto db = std::make_unique<TFuncGetParams>();
  db->Reader = &reader;
  db->ObjectAddr = current_object;
  db->User = user;
  run->SetItem(kDBParamsItem, std::move(db), true);
  SetScriptVar(run.get(), "__CUROBJECT",
               current_object == nullptr ? nullptr : MakeValue<TValueAtom>(CloneDataAddr(current_object)), true);
  TValuePtr<> tree;
  {
    TContext parse_context(run.get());
    TFunctionParser parser;
    tree = parser.Parse(&parse_context, script);
  }
  // Set only after the parse, so the parser never meets this variable.
  SetScriptVar(run.get(), "PARAM", TValuePtr<>::Share(param), true);
  return ExecuteScript(run.get(), tree.get(), script);
}

TLoopBackDataSource::TLoopBackDataSource(int32_t user) : user_(user) {}

TLoopBackDataSource::~TLoopBackDataSource() = default;

void TLoopBackDataSource::SetCurrentObject(const TAtomDataAddr* object) {
  current_ = object == nullptr ? nullptr : CloneDataAddr(object);
}

TValuePtr<> TLoopBackDataSource::ExecScript(std::string_view script, TValue* param) {
  TCellHolder sent(ScriptValueToBlob(param));
  TCellHolder answer;
  try {
    if (script_root_ == nullptr) script_root_ = CreateScriptContext();
    TValuePtr<> received = ScriptValueFromBlob(sent.get());
    TValuePtr<> result = RunDataSourceScript(script_root_.get(), script, received.get(), current_.get(), user_);
    answer.reset(ScriptValueToBlob(result.get()));
  } catch (const std::exception& e) {
    // Only the text is carried over: the exception's type and any script position end here. Blob
    // conversions outside the try raise their errors unchanged.
    RaiseError(e.what());
  }
  return ScriptValueFromBlob(answer.get());
}

}  // namespace qx
