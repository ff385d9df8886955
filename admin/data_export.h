// The data-export plug-in (unit "DP_Export", log channel "DP_Export"): on the client half the action
// "Экспорт данных" (a designer's tool bar) that opens the export window; on both halves the transport
// handler "DP_ExportPlugin" (in a local start the same instance serves its own calls).
//
// Messages on "DP_ExportPlugin" (field 2 the command, field 3 the parameters):
//   1 client to server, call: 1 the export scheme (an object blob). The server half reads every
//     object of each class record in one read block and posts 2 and 3 back; the reply is empty.
//   2 server to client, post: 1 INT class index (from 1), 2 INT the number of the class's objects.
//   3 server to client, post: 1 the row (an object blob, field j the text of attribute record j),
//     2 INT the object's position in the class's list (from 1).
// Any other command is logged ("получена неизвестная команда").
//
// The server half checks what the client's gate promised: command 1 serves only a session whose
// user is the designer (others get kExportRefused as the error reply), and refuses a scheme that
// names the users' password attribute.
//
// Main thread (the thread that dispatches the transport's messages).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/core/plugins.h"

namespace qx {

class TExportTableWriter;
class TQXAction;
class TSysLog;

// "Экспорт данных доступен только дизайнеру"
extern const char* const kExportRefused;

// The log channel "DP_Export".
const TSysLog& ExportLog();

class TAppExportPlugin : public TCoreNetworkPlugin {
  QX_CLASS(TAppExportPlugin, TCoreNetworkPlugin)

public:
  static constexpr const char* kHandlerName = "DP_ExportPlugin";
  static constexpr int32_t kCmdExport = 1;
  static constexpr int32_t kCmdClass = 2;
  static constexpr int32_t kCmdRow = 3;

  explicit TAppExportPlugin(TCustomApplication* application);
  // Takes "DP_ExportPlugin" off the transport.
  ~TAppExportPlugin() override;

  void AfterConstruction() override;
  // Client half: the action on the designer's tool bar and enabled; disabled for anyone else.
  void SessionStarted() override;

  TQXAction* Action() const { return action_; }
  TTransportConnection* ExportConnection() const { return export_connection_.get(); }

  // The handler of "DP_ExportPlugin".
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* reply);

  // Client: sends the scheme (command 1); the posts 2 and 3 go to the writer until the call ends.
  void Export(PObj scheme, TExportTableWriter& writer);

  // The action's handler when set (tests); otherwise the export window in the main panel, modal.
  static inline void (*OpenDialog)(TAppExportPlugin& plugin) = nullptr;

private:
  void RunExport(TObjMaker& params);
  void CheckDesigner();

  TQXAction* action_ = nullptr;  // owned component
  std::unique_ptr<TTransportConnection> export_connection_;
  TExportTableWriter* writer_ = nullptr;  // during Export
};

// Registers the plug-in class (PluginClasses must exist).
void DataExportInitialize();

}  // namespace qx
