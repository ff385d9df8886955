// Scripts a client sends to the server half of a data source: the server's run of one (what the
// server half does with the request) and, until the client and server halves talk over the
// transport, a data source that hands the request to that run in this process.
//
// The server's run makes a new cached reader and a run context under the source's script root
// (CreateScriptContext, made once per source) holding
// the DB parameters (the reader, the source's current object and the user logged in on the source,
// for whom the script's read and write blocks run) and the variable "__CUROBJECT" (the object's
// address; nil without a current object); parses the text in a child context of the run context,
// stores the parameter as the run context's local "PARAM", runs it with ExecuteScript (a script
// error logged on "Script") and answers the result. The command that carries the request reads the
// parameter from its value blob and answers the result as one. No block is opened around the
// script: its DB functions open their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/cells/cells.h"
#include "platform/object.h"
#include "script/core/contexts.h"
#include "script/modules/ds_unit.h"

namespace qx {

class TAtomDataAddr;

// The script's result, new (nil allowed); the run's errors pass as raised. The run holds one more
// reference to the parameter (nil allowed) while it lasts.
TValuePtr<> RunDataSourceScript(TContext* script_root, std::string_view script, TValue* param,
                                const TAtomDataAddr* current_object, int32_t user);

// A data source whose server half runs in this process: the parameter and the result cross as
// value blobs, as over the transport, and a failure of the server's run reaches the caller as an
// error with the run's text, as an error reply would (a script error of the server is no script
// error of the caller).
class TLoopBackDataSource : public TObject, public IScriptDataSource {
public:
  // The user logged in on the source.
  explicit TLoopBackDataSource(int32_t user);
  ~TLoopBackDataSource() override;

  // The object the server half stands on (a copy is kept; nil for none).
  void SetCurrentObject(const TAtomDataAddr* object);
  const TAtomDataAddr* CurrentObject() const { return current_.get(); }
  int32_t User() const { return user_; }

  TValuePtr<> ExecScript(std::string_view script, TValue* param) override;
  // Nothing to rebuild: this source shows no selection.
  void Refresh(int32_t) override {}

private:
  int32_t user_;
  std::unique_ptr<TAtomDataAddr> current_;
  std::unique_ptr<TContext> script_root_;  // the server half's, made by the first run
};

}  // namespace qx
