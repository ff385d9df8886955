// The program's one client application. It builds the main window, registers the image stores,
// makes one plug-in of every registered class and owns the loop-back transport and the client
// core transport; on the login's request it starts and ends sessions (a local one runs both halves
// in this process). It also carries the application-wide handling of exceptions that reach the
// message loop, the deferred calls of the main thread and the deferred freeing of objects.
//
// Loop-back commands to the application's own name (all posts):
//   1  one integer, a handle of the process-wide table: frees that object, which DeferFree took
//   2  no parameters: Start (the first activation of the main window posts it)
//   3  one INT cell, a key of a call PostLoopBackCall made: runs that parameterless method
// Other commands, and handles of objects DeferFree does not hold, are ignored.
//
// Time of the server: a remote start reads the server's date and time and keeps the difference to
// the local clock as an offset in the process (ServerTimeOffset); the machine's clock is never
// set.
//
// Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "controls/core/main_form.h"
#include "controls/core/actions.h"
#include "platform/datetime.h"
#include "runtime/core/app_base.h"
#include "runtime/core/app_signals.h"
#include "runtime/transport/client_transports.h"

namespace qx {

class TObjectHandle;
class TDesktopPainterImage;

class TClientApplication : public TCustomApplication {
  QX_CLASS(TClientApplication, TCustomApplication)

public:
  // Becomes ClientApplication(); hears AppSignals' messages; makes the loop-back transport (with
  // the application's own handler), the core transport, the "ClApp" connection and the painter.
  explicit TClientApplication(TComponent* owner);
  // Ends the session, frees the main window, the painter and the rest.
  ~TClientApplication() override;

  // --- start-up ---
  // "Форма уже создана" the second time. Makes the main window (the platform's main form) with
  // the stored painter, the title, the registry's image stores and the plug-ins.
  void Run() override;

  // --- sessions ---
  // "Повторный запуск сессии" while a client or server session exists (nothing changes). Any
  // failure after that ends the half-started session and goes on to the caller.
  void StartSession(bool local, const TUserLoginInfo& login_info);
  // Ends whatever runs; without a session it only resets the transport.
  void EndSession();
  // EndSession once no modal loop runs over the session's windows, which its end frees: while a
  // session exists, every running loop is cancelled first (CancelModalLoops) and the end comes again
  // from the loop once they have unwound and their callers have freed the dialogs.
  void EndSessionAfterModalLoops();
  TCustomSession* GetSession() const { return Session(); }
  TCustomSession* ServerSession() const { return server_session_; }
  bool SessionRunning() const { return session_running_; }
  // The server plug-ins of a local session (TServerPlugin objects); nil otherwise.
  const TObjList* ServerPlugins() const { return server_plugins_.get(); }
  bool IsLocal() const override { return local_; }

  // --- parts ---
  TClientCoreTransport* GetTransport() const { return core_; }
  TLoobBackTransport* LoopBack() const { return loop_back_; }
  TTransportConnection* AppConnection() const { return app_connection_.get(); }
  TQXMainForm* MainForm() const { return main_form_; }
  TMainPanel* GetMainPanel() const { return main_form_ != nullptr ? main_form_->GetClientPanel() : nullptr; }
  TDesktopPainterImage* Painter() const { return painter_.get(); }
  // Emitted with a TAppMessage* for every application-window message, before the transports.
  TSignal* MessageSignal() const { return message_signal_; }

  // --- actions and the window ---
  // The desktop's own action list: its shortcuts work wherever the focus is on the desktop.
  TQXActionList* GetActionList();
  void AddActions(std::initializer_list<TQXCustomAction*> actions);
  // The platform application's title and the main window's caption.
  void SetTitle(const std::string& text);
  // Ends the message loop.
  void Terminate();
  bool Terminating() const { return terminating_; }
  // Consulted when the main window closes; caNone keeps it open.
  std::function<void(TObject* sender, TCloseAction& action)> OnCloseMain;

  // --- deferred work ---
  void PostCall(const TDeferredCall& call);
  void PostCallOnce(const TDeferredCall& call);
  // Takes the object over and frees it from the loop (nil: nothing). For objects that must not be
  // freed inside their own handlers. A component its owner frees first is only forgotten.
  void DeferFree(TObject* object);
  template <class T>
  void DeferFreeAndNil(T*& object) {
    T* taken = object;
    object = nullptr;
    DeferFree(taken);
  }
  // Runs the call from the loop through the loop-back transport (command 3).
  void PostLoopBackCall(const TDeferredCall& call);

  // --- painter ---
  // The stored painter ("Painter" of the configuration store "TClientApplication"), when stored.
  void LoadPainter();
  void SavePainter();

  // --- errors ---
  // Every exception that reaches the loop: nothing for EAbort; a report unless quiet; then the
  // message in the error notification.
  void HandleException(const Exception& e) override;
  // The error's report: a line of the log, then an error snapshot titled "Ошибка" with the end of
  // the system log under "Client", written into "Errors" (a local start, or no connection) or posted
  // to "SrvApp" as command 2.
  virtual void ReportError(const Exception& e);
  // Remote starts only: asks "SrvApp" for its time and keeps the offset.
  void SyncClockWithServer();

  // The handlers, reachable for the tests of the window and the transport.
  void HandleMainFormActivate(TObject* sender);
  void HandleMainFormClose(TObject* sender, TCloseAction& action);
  void HandleDisconnect(TObject* sender);

protected:
  // The two halves of a session.
  virtual TCustomSession* CreateClientSession();
  virtual TCustomSession* CreateServerSession();
  void DoStarted() override;
  // A component DeferFree holds that is freed elsewhere leaves the list unfreed.
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  void HandleAppMessage(TObject* sender, intptr_t param);
  void HandleLoopBack(int32_t command, TObjMaker& params, TObjMaker* reply);
  void HandleClApp(int32_t command, TObjMaker& params, TObjMaker* reply);
  void FreeDeferred(int32_t handle);
  // One of each class of ServerPluginClasses, in name order, each started as it is made.
  void StartServerPlugins(const TUserLoginInfo& login_info);

  TSignal* message_signal_ = nullptr;
  TLoobBackTransport* loop_back_ = nullptr;
  TClientCoreTransport* core_ = nullptr;  // owned as the inherited Transport
  std::unique_ptr<TTransportConnection> app_connection_;
  std::unique_ptr<TDesktopPainterImage> painter_;
  TQXMainForm* main_form_ = nullptr;
  TQXActionList* action_list_ = nullptr;  // owned component
  TCustomSession* server_session_ = nullptr;  // owned component
  std::unique_ptr<TObjList> server_plugins_;
  bool local_ = false;
  bool session_running_ = false;
  bool terminating_ = false;
  bool start_posted_ = false;
  // Objects DeferFree took, by handle, with the handle it made for those that had none.
  struct TDeferred {
    std::unique_ptr<TObject> Object;
    std::unique_ptr<TObjectHandle> OwnHandle;
  };
  std::map<int32_t, TDeferred> deferred_;
  std::map<int32_t, TDeferredCall> loop_back_calls_;
  int32_t last_loop_back_call_ = 0;
  bool shortcut_hook_ = false;
  std::function<bool(TQXCustomPanel*, uint16_t, TShiftState)> previous_shortcut_hook_;
};

// The one client application while it exists; nil otherwise.
TClientApplication* ClientApplication();

// Makes the application, runs it and the message loop until it terminates, and frees it (also when
// Run or the loop raised). on_ready, when given, runs after Run and before the loop.
void RunClientApplication(const std::function<void(TClientApplication& app)>& on_ready = {});

// The server's time minus the local time, in days; 0 until a remote start read the server's time.
TDateTime ServerTimeOffset();
void SetServerTimeOffset(TDateTime offset);
// The local time moved by the offset.
TDateTime ServerNow();
// Reads the server's date and time from field 1 of a "SrvApp" command 3 result (an 8-byte cell
// holding a double day count) and keeps the offset; a reply without that field changes nothing.
void ApplyServerTime(TObjMaker& result);

}  // namespace qx
