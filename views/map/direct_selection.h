// The direct-selection plug-in (unit "DP_DirectSelection"): the transport endpoint through which
// a list data reader's request reaches the server half and its results come back. One class serves
// both halves under its class name "TDirectSelectionPlugin"; the application makes one instance,
// which becomes the program-wide plug-in client code reads through.
//
// Command 1 (a call, the only command): parameter 1 the request packet (list_data_reader.h); reply
// field 1 the result packet. The server half loads the request into a reader that owns its tasks
// and executes it inside one read block of the transaction engine for the user of the server
// session this half serves (in a local start the client application's in-process one), so that
// every value belongs to one state of the model; the block is closed on every way out and an error
// goes back to the caller. Any other command is logged as "неизвестная команда" on
// "DP_DirectSelection" and otherwise ignored.
//
// Main thread.
#pragma once

#include <cstdint>

#include "runtime/core/plugins.h"

namespace qx {

class TListDataReader;
class TSysLog;

// The log channel "DP_DirectSelection".
const TSysLog& DirectSelectionLog();

class TDirectSelectionPlugin : public TCoreNetworkPlugin {
  QX_CLASS(TDirectSelectionPlugin, TCoreNetworkPlugin)

public:
  static constexpr int32_t kCmdRead = 1;

  // Becomes the program-wide plug-in.
  explicit TDirectSelectionPlugin(TCustomApplication* application);
  // The program-wide plug-in goes with it.
  ~TDirectSelectionPlugin() override;

  // The program-wide plug-in; nil when none exists.
  static TDirectSelectionPlugin* Instance();

  // Client half: command 1 called with the reader's request, the reply's results handed to the
  // reader. Errors of the server half are raised here.
  void Read(TListDataReader& reader);

  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override;

private:
  // Command 1 on the server half.
  void ServeRead(TObjMaker& params, TObjMaker* reply);
};

// Registers the plug-in class (PluginClasses must exist).
void DirectSelectionInitialize();

}  // namespace qx
