// The login plug-in: brings a user into the program and out again. It shows the login dialog until
// a login succeeds, starts the data layer in this process for the built-in designer and for local
// logins, lets the user choose a desktop and starts the client session; it owns the log-out and exit
// actions and the question before exit. The same class on a server application is the server half
// that answers the authorisation and log-in commands of remote clients.
//
// Commands of the connection "TAppLoginPlugin" and of the plug-in's loop-back name (see
// HandleMessage):
//   1  client: ends the session (log-out)            2  server: authorises; reply 1 UserIDO, 2 Kind,
//   4  client: opens the login loop                       3 build identity, 4 Desktops
//   6  server: refreshes the object service          3  server: authorises, then starts the session
//   9  server: the metadata check; reply 1 BOOL      7, 8  server: the client's files (client_update.h)
//
// Before a local start writes anything, the name and password are verified against the users of
// the store as it stands (opened for reading only), or, where only a full start could read them (a
// journal to re-execute, an index to rebuild), of a copy of the store opened in full; a wrong
// password changes no file of the store and starts nothing. On a store without users the built-in
// users with their configured passwords are the bootstrap. Over the network (the server half on a
// server build's TCP transport) an empty password is refused: a built-in user whose password was
// never configured logs in only locally. Typed passwords leave both sessions' login records once the server
// session has checked them; the auto-login password "Login\Password" is read, never written or
// logged, and a warning is logged when a file that holds it can be read by other users. After a
// failed authorisation the server half delays its next answer to that name, longer with each
// failure.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/internal_form.h"
#include "controls/dialogs/dialogs.h"
#include "model/om/om_addresses.h"
#include "platform/object.h"
#include "platform/ui/forms.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"
#include "storage/obj_service.h"

namespace qx {

class TClientApplication;
class TClientUpdate;
class TLoobBackTransport;
class TImageLabel;
class TQXAction;
class TQXButton;
class TQXComboBox;
class TQXEdit;
class TQXImagePanel;
class TSignalConnections;
class TStarterManager;
class TTimer;

// What the login dialog and the auto-login hand to the login.
struct TLoginInfoRec {
  std::string User;
  std::string Password;
  // A host, optionally followed by a colon and the port.
  std::string Server;
  // A desktop caption (auto-login only).
  std::string Desktop;
};

// Input and result of an authorisation.
struct TAuthorizeContext {
  std::string Name;
  std::string Password;
  // The login's user kind: 0 system, 1 user, 2 designer, 3 administrator.
  uint8_t Kind = 0;
  TIDO UserIDO = 0;
  // Desktop form GUIDs as 32 hexadecimal digits, separated by commas.
  std::string Desktops;
};

// The section "Login" of the configuration.
class TLoginConfig : public TObject {
public:
  bool AutoLogin() const;        // false
  bool LocalLogin() const;       // false
  std::string User() const;      // empty
  std::string Password() const;  // empty
  std::string Server() const;    // empty
  std::string Desktop() const;   // empty
  bool ShowUserButtons() const;  // true
  bool ShowUserLogin() const;    // true
  std::string Image() const;     // "ext\splash"
};

// The global configuration reader; nil outside the unit's life.
TLoginConfig* LoginConfig();

class TLoginDialog : public TQXPropDialog {
  QX_CLASS(TLoginDialog, TQXPropDialog)

public:
  explicit TLoginDialog(TComponent* owner);

  // The result of Ok.
  std::string User;
  std::string Password;
  std::string Server;

  TQXComboBox* ServerCombo() const { return server_combo_; }
  TQXComboBox* NameCombo() const { return name_combo_; }
  TQXEdit* PasswordEdit() const { return password_edit_; }
  TQXButton* UserButton() const { return user_button_; }
  TQXButton* DesignerButton() const { return designer_button_; }

  // The combos' lists and texts from the store "TLoginDialog" ("ServerCombo", "NameCombo", each
  // with its "…List"); the password is never stored.
  void LoadCombos();
  void SaveCombos();

protected:
  void BeforeShow() override;
  bool Apply() override;

private:
  void OnUserButton(TObject* sender);
  void OnDesignerButton(TObject* sender);

  TQXComboBox* server_combo_ = nullptr;
  TQXComboBox* name_combo_ = nullptr;
  TQXEdit* password_edit_ = nullptr;
  TQXButton* user_button_ = nullptr;
  TQXButton* designer_button_ = nullptr;
};

// The choice of one user desktop (a form of kind 3 of Superclass).
class TSelectDesktopDialog : public TQXCustomListDialog {
  QX_CLASS(TSelectDesktopDialog, TQXCustomListDialog)

public:
  explicit TSelectDesktopDialog(TComponent* owner);
  // The state written while the dialog is whole (its own part stores the selection).
  ~TSelectDesktopDialog() override;

  // The GUID texts (32 hexadecimal digits) of the desktops that may be offered; nil: all. Not
  // owned.
  const std::vector<std::string>* Allowed = nullptr;

  // One item per user desktop of Superclass, in the type's order, within Allowed.
  void Fill();
  // The selected desktop; nil when none.
  const TOMFormAddr* Selected() const;

protected:
  void BeforeShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

private:
  void UpdateOk();
  std::vector<std::unique_ptr<TOMFormAddr>> addresses_;  // by item data
};

// The auto-login's picture: no frame, no header; it hides itself after 20 ticks of 100 ms, when
// clicked, or when another form becomes active.
class TSplashWindow : public TQXForm {
  QX_CLASS(TSplashWindow, TQXForm)

public:
  explicit TSplashWindow(TComponent* owner);
  ~TSplashWindow() override;

  TTimer* Timer() const { return timer_.get(); }
  int32_t TicksLeft = 20;
  TQXImagePanel* Picture() const { return picture_; }

  void SetImage(const std::string& address);
  // Shows the window, starts the timer and lets the message loop run once.
  void ShowSplash();
  void Tick(TObject* sender);

private:
  void FormsChanged(TObject* sender, intptr_t param);

  std::unique_ptr<TTimer> timer_;
  TQXImagePanel* picture_ = nullptr;
  TSignalConnections* connections_ = nullptr;  // owned as a component, freed first
};

class TAppLoginPlugin : public TCoreNetworkPlugin {
  QX_CLASS(TAppLoginPlugin, TCoreNetworkPlugin)

public:
  // The plug-in's texts; on the client half the two actions (added to the main window's), the
  // main window's close handler, the application's started and session signals, the loop-back
  // registration and the starter manager.
  explicit TAppLoginPlugin(TCustomApplication* application);
  // Client half: a running data layer is stopped and the loop-back name goes.
  ~TAppLoginPlugin() override;

  TQXAction* LogoutAction() const { return logout_action_; }
  TQXAction* ExitAction() const { return exit_action_; }
  bool InLoginLoop() const { return in_login_loop_; }
  TStarterManager* StarterManager() const { return starter_manager_.get(); }
  bool IsClientHalf() const { return client_ != nullptr; }

  // Runs a dialog modally and answers its modal result: ShowModal unless a test puts its own hand
  // here.
  std::function<int32_t(TQXCustomForm& dialog)> RunModal;
  // Sleeps the server half's delay after failed authorisations (ms); a test counts instead.
  std::function<void(int32_t ms)> Delay;
  // Given the client's update before it runs, when set: a test puts its own updater and looks on.
  std::function<void(TClientUpdate& update)> PrepareUpdate;

  void SessionStarted() override;
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override;

  void LoginLoop();
  void Login(const TLoginInfoRec& info);
  void AutoLogin();
  // Connects the client core transport to info.Server and logs in on the server program: commands
  // 2 (authorisation), the update of the client's files (7 and 8; when files in use wait for the
  // updater, the application terminates and an abort goes on), 9 (the metadata check) and 3 (the
  // server session), then the client session in remote mode and the desktop. Any failure after the connection disconnects it.
  void ServerLogin(const TLoginInfoRec& info);
  // Command 9 with the client's metadata version: "Метаданные не совместимы с метаданными на
  // сервере" when the server refuses it.
  void CheckMetadata();
  // In a read block: the user found by name and password ("Ошибка авторизации" when none), the
  // kind from the built-in name and the user's desktop list.
  void Authorize(TAuthorizeContext& context);
  void StartSession(const TUserLoginInfo& login_info, TIDO user_ido);
  void SelectDesktop(const std::string& desktops);
  // "Выход из приложения" / "Вы уверены ?"; Yes terminates the application and answers true.
  bool ConfirmExit();
  // The delay before the next answer to a name whose authorisation failed `failures` times.
  static int32_t FailureDelay(int32_t failures);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  void CanClose(TObject* sender, TCloseAction& action);
  void OnLogout(TObject* sender);
  void OnExit(TObject* sender);
  void OnAppStarted(TObject* sender, intptr_t param);
  void OnSessionChanged(TObject* sender, intptr_t param);
  void UpdateLogoutAction();
  void LoopBack(int32_t command, TObjMaker& params, TObjMaker* reply);
  // Verifies the name and password before the data layer starts for them, writing nothing; raises
  // failure_text when they name no user. In a running data layer its users decide; else the users
  // of the store as it stands (read only), or, when that needs the work of a full start (a journal
  // to re-execute, an index to rebuild), of a copy of the store opened in full; a store without
  // users admits the built-in users with their configured passwords. Users that cannot be read
  // admit nobody. start_kind: the start that follows (its rule re-executes the copy's journal).
  // The data start must follow a check that passed: a store the check opened in full stays open
  // for it (TDataStarter::StopKeepingService).
  void CheckBeforeStart(const std::string& name, const std::string& password, const std::string& failure_text,
                        uint8_t start_kind);
  // The name and password name a user of the open data layer (a read of its own).
  bool KnownUser(const std::string& name, const std::string& password);
  // The name is a built-in one and the password its configured one.
  static bool BuiltInPasswordMatches(const std::string& name, const std::string& password);
  // The password out of both sessions' login records.
  void ForgetPasswords();
  void WarnOfReadablePassword();
  bool ShowDesktopDialog(const std::vector<std::string>* allowed);
  const TOMFormAddr* FindDesktopByName(const std::string& caption, std::unique_ptr<TOMFormAddr>& holder);
  void SetStartObject(std::unique_ptr<TOMFormAddr> addr);
  // A login whose data start in this process: checked before the start, the data layer started
  // for a user, the clear password rewritten, the user authorised (local_context_) and the session
  // started.
  void LocalLogin(const TLoginInfoRec& info);
  // SelectDesktop of the local login's desktops; a failure ends the session and goes on.
  void SelectDesktopOrEnd();
  // Server half: the delay owed to the name, then the authorisation, counting failures.
  void ServeAuthorize(TAuthorizeContext& context);

  TClientApplication* client_ = nullptr;
  // The client application's loop-back transport, which outlives the plug-in.
  TLoobBackTransport* loop_back_ = nullptr;
  TQXAction* logout_action_ = nullptr;
  TQXAction* exit_action_ = nullptr;
  bool in_login_loop_ = false;
  // The client session this plug-in started, watched for its end.
  TComponent* watched_session_ = nullptr;
  std::unique_ptr<TStarterManager> starter_manager_;
  TAuthorizeContext local_context_;  // the last local login's, without its password
  std::map<std::string, int32_t> failures_;  // server half: failed authorisations by lower-case name
};

// The unit "DP_Login": the global LoginConfig and the plug-in class.
void LoginPluginInitialize();
void LoginPluginFinalize();

}  // namespace qx
