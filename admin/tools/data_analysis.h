// The data analysis (unit "DP_DataAnalysis", log channel "DP_DataAnalysis"): the designer's action
// "Данные" (Ctrl+Alt+D) opens TDataAnalysisDialog, which asks the checking side for a
// referential-integrity check of the stored data and shows the counters it sends back. The
// plug-in owns the connection "DP_DataAnalysisPlugin" (own and peer name the same) on the
// application's transport; messages are posted, none is answered:
//   1 window -> checking side: start the check (no fields);
//   2 checking side -> window: f1 STR start, f2 STR end (date-time texts), f3 INT checked,
//     f4 INT violations, f5 INT unknown errors, f6 INT total;
//   3 checking side -> window: f1 STR a text to show.
// The check itself is the separate server program's: in a local start nothing answers command 1.
// Commands 2 and 3 reach only an open window; with none open they are dropped. Any other number is
// logged "получена неизвестная команда".
//
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "runtime/core/plugins.h"

namespace qx {

class TAppDataAnalysisPlugin;
class TObjMaker;
class TQXAction;
class TQXMemo;
class TTransportConnection;

// The six lines of a result (CR LF between them): the times as times of day in the long time
// format; a start or end text that is no date-time raises the conversion error.
std::string DataAnalysisResultText(const std::string& start, const std::string& finish, int32_t checked,
                                   int32_t violations, int32_t unknown, int32_t total);

class TDataAnalysisDialog : public TQXCustomDialog {
  QX_CLASS(TDataAnalysisDialog, TQXCustomDialog)

public:
  explicit TDataAnalysisDialog(TComponent* owner);

  TAppDataAnalysisPlugin* Plugin = nullptr;
  TQXMemo* Description() const { return description_; }
  TQXAction* CheckAction() const { return check_action_; }

private:
  TQXMemo* description_ = nullptr;
  TQXAction* check_action_ = nullptr;
};

class TAppDataAnalysisPlugin : public TCoreNetworkPlugin {
  QX_CLASS(TAppDataAnalysisPlugin, TCoreNetworkPlugin)

public:
  static constexpr const char* kHandlerName = "DP_DataAnalysisPlugin";
  static constexpr int32_t kCmdStartCheck = 1;
  static constexpr int32_t kCmdResult = 2;
  static constexpr int32_t kCmdText = 3;

  explicit TAppDataAnalysisPlugin(TCustomApplication* application);
  ~TAppDataAnalysisPlugin() override;

  void AfterConstruction() override;
  // Client half: on the tool bar and enabled for the designer's session, disabled for anyone else.
  void SessionStarted() override;
  TQXAction* Action() const { return action_; }
  TTransportConnection* AnalysisConnection() const { return analysis_connection_.get(); }
  TDataAnalysisDialog* Window() const { return window_; }
  // The handler of "DP_DataAnalysisPlugin".
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* reply);
  // Posts command 1.
  void StartCheck();
  // Opens the window modally on the main panel; remembered while it runs.
  void Execute();

private:
  TQXAction* action_ = nullptr;  // owned component
  std::unique_ptr<TTransportConnection> analysis_connection_;
  TDataAnalysisDialog* window_ = nullptr;
};

// Registers the plug-in class (PluginClasses must exist) and makes the log channel.
void DataAnalysisInitialize();

}  // namespace qx
