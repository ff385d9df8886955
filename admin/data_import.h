// The data-import plug-in (unit "DP_DataImport", log channel "DataImport"): on the client half the
// action "Импорт данных" (Ctrl+Alt+I, a designer's tool bar) that opens the import dialog; on both
// halves the transport handler "DP_DataImport", which serves the import's two requests on the server
// half and through which the client half calls them (in a local start the same instance serves its
// own calls).
//
// Requests (field 2 the command, field 3 the parameters; the reply's parameter record the results):
//   4 apply a row: 1 the row's transaction (a packed transaction blob) -> 2 INT the IDO of the row's
//     object or 0; 3 STR the error text when the row failed. The transaction runs in one modify
//     block of the session's user, committed when every action ran, else rolled back.
//   5 find an object: 1 INT IDT, 2 INT IDA, 3 INT element, 4 STR text -> 1 INT the IDO of the first
//     object in the class's list whose attribute text equals the text exactly, or 0.
// Any other command is logged ("Серверная сторона плагина TDataImportPlugin получила неивестную
// команду: <n>") and answered with an empty record.
//
// The server half checks what the client's gate promised: both commands answer only a session whose
// user is the designer (otherwise command 4 answers the error text, command 5 raises it); command 4
// runs only a transaction of one object action (a new object of a user class, IDT 32 or more, or
// the current object, an object of such a class) followed by atom values, nothing deferred, no
// sub-actions, and a new object's identifier is always the engine's; command 5 never compares the
// users' password attribute.
//
// Main thread (the thread that dispatches the transport's messages).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "admin/exchange/import_run.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;
class TSysLog;

// The log channel "DataImport".
const TSysLog& DataImportLog();

class TDataImportPlugin : public TCoreNetworkPlugin, public IImportServer {
  QX_CLASS(TDataImportPlugin, TCoreNetworkPlugin)

public:
  static constexpr const char* kHandlerName = "DP_DataImport";
  static constexpr int32_t kCmdApplyRow = 4;
  static constexpr int32_t kCmdFindObject = 5;
  // Command 5 for many texts in one pass of the class's list: field 4 a record of the texts, the
  // reply's fields 1..n their objects.
  static constexpr int32_t kCmdFindObjects = 6;

  explicit TDataImportPlugin(TCustomApplication* application);
  // Takes "DP_DataImport" off the transport.
  ~TDataImportPlugin() override;

  // The base's, then "DP_DataImport" on the application's transport.
  void AfterConstruction() override;
  // Client half: the action on the designer's tool bar and enabled; disabled for anyone else.
  void SessionStarted() override;

  TQXAction* Action() const { return action_; }
  TTransportConnection* ImportConnection() const { return import_connection_.get(); }

  // The handler of "DP_DataImport".
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* reply);

  // Client calls of the commands.
  uint32_t FindObjectByText(int32_t idt, int32_t ida, int32_t element, const std::string& text) override;
  std::vector<uint32_t> FindObjectsByTexts(int32_t idt, int32_t ida, int32_t element,
                                           const std::vector<std::string>& texts) override;
  uint32_t ApplyRow(PObj transaction, std::string& error) override;

  // The action's handler when set (tests); otherwise the import dialog in the main panel, modal.
  static inline void (*OpenDialog)(TDataImportPlugin& plugin) = nullptr;

private:
  void ServeApplyRow(TObjMaker& params, TObjMaker& reply);
  void ServeFindObject(TObjMaker& params, TObjMaker& reply);
  void ServeFindObjects(TObjMaker& params, TObjMaker& reply);
  // The user of the server session this half serves; raises unless it is the designer.
  int32_t DesignerUser();

  TQXAction* action_ = nullptr;  // owned component
  std::unique_ptr<TTransportConnection> import_connection_;
};

// Registers the plug-in class (PluginClasses must exist).
void DataImportInitialize();

}  // namespace qx
