/*
 * Logs users in and out on the client and answers the login requests that arrive at the server
 * half. The application's started signal enters LoginLoop, which shows the dialog until a login
 * succeeds or the user cancels, or, when automatic login is configured, makes a single attempt
 * under a splash window. Login then takes one of three paths: a local start for the designer, a
 * local start for another user, or a connection to a server. All three reach StartSession, and the
 * two user paths go on to choose a desktop. The end of a session comes back through Notification,
 * which posts a command so that the next login begins from the message handler. The plug-in runs
 * in both halves, and client_ is null where the application is not the client one.
 */
#include "runtime/plugins/dp_login.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/long_job.h"
#include "foundation/text/string_tools.h"
#include "model/atoms/value_cells.h"
#include "model/declared/declaration.h"
#include "model/forms/form_decls.h"
#include "model/om/meta_manager.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "platform/files.h"
#include "platform/ansi_text.h"
#include "platform/format.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"
#include "platform/ui/timers.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/client_update.h"
#include "runtime/client/server_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/starter/data_starter.h"
#include "runtime/starter/starter_manager.h"
#include "storage/personal/personal_service.h"

namespace qx {

namespace {

const char kLogChannel[] = "DP_Login";
const char kSection[] = "Login";
const char kLoginJobId[] = "A7978C27-B2CC-4F4C-9BD1-714BB1EF87F1";
const char kServerJobId[] = "5A6A4D96-069A-4A5D-B934-AE9025D308C5";
const char kAuthorizeFailed[] = "Ошибка авторизации";
// What the in-process server session says of a wrong designer password.
const char kSessionLoginFailed[] = "Ошибка авторизации. Проверьте имя и пароль.";
const char kDialogStore[] = "TLoginDialog";
// The build identity both halves of one build share.
constexpr int32_t kBuildIdentity = 20261219;

// Commands.
constexpr int32_t kCmdLogout = 1;
// Checks the name and password without starting a session. The reply holds the user id, the kind,
// the build identity and the desktop list at positions 1 to 4, and ServerLogin reads them back by
// the same positions.
constexpr int32_t kCmdAuthorize = 2;
// Sent once the update, build and metadata checks have passed; it starts the session in the server
// application.
constexpr int32_t kCmdLogin = 3;
// Posted by the plug-in to itself when a watched session goes.
constexpr int32_t kCmdLoginLoop = 4;
constexpr int32_t kCmdRefresh = 6;
constexpr int32_t kCmdFileList = 7;
constexpr int32_t kCmdFileChunk = 8;
constexpr int32_t kCmdCheckMeta = 9;

constexpr uint8_t kDesktopFormType = ftDesktop;

// Exists from LoginPluginInitialize to LoginPluginFinalize; outside that span LoginConfig() gives
// null, which most callers test and answer with a default.
std::unique_ptr<TLoginConfig> g_login_config;

// The flag set for a scope, cleared again however the scope ends.
class TLoopFlag {
public:
  // The destructor writes false, not the value found here, so two of these on one flag must not
  // nest. LoginLoop therefore hands over to AutoLogin, which makes its own, before it makes one
  // itself.
  explicit TLoopFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TLoopFlag() { flag_ = false; }
  TLoopFlag(const TLoopFlag&) = delete;
  TLoopFlag& operator=(const TLoopFlag&) = delete;

private:
  bool& flag_;
};

// Asks the configuration at each call, so TLoginConfig holds no copy of a value, the password
// included.
bool ConfigBool(const char* key, bool def) { return ACValueAsBool(GetConfigValue(kSection, key), def); }
std::string ConfigStr(const char* key, const char* def = "") {
  return ACValueAsStr(GetConfigValue(kSection, key), def);
}

const TSysLog& LoginLog() {
  static TSysLog log(kLogChannel);
  return log;
}

// Neither the data store nor the journal of the personal store exists: its first start makes them.
bool NoPersonalStoreYet() {
  // The data store counts as present whether it is a file or a directory, and a journal left
  // without a data store counts too.
  const std::string data = personal::TPersonalObjectService::DataStoreFileName();
  return !FileExists(data) && !DirectoryExists(data) &&
         !FileExists(personal::TPersonalObjectService::TransactStoreFileName());
}

// The lines of a stored text value; nil gives none.
std::vector<std::string> StoredLines(PCell cell) {
  std::vector<std::string> lines;
  if (cell == nullptr) return lines;
  const std::string text = CellToStr(cell);
  size_t start = 0;
  // Splits at a single CR or LF and drops empty pieces, so the gap inside a CR LF pair yields
  // nothing: "a\r\nb\r\n" gives "a" and "b". The last piece sets start to size + 1, which ends the
  // loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// True when the ini file gives the key "Password" of its section "Login" a value.
bool IniHoldsLoginPassword(const std::string& path) {
  if (!FileExists(path)) return false;
  TStringList lines;
  lines.LoadFromFile(path);
  TIniText ini(true);
  ini.SetStrings(lines);
  return !ini.ReadString(kSection, "Password", "").empty();
}

}  // namespace

// --- TLoginConfig ---

bool TLoginConfig::AutoLogin() const { return ConfigBool("AutoLogin", false); }
bool TLoginConfig::LocalLogin() const { return ConfigBool("LocalLogin", false); }
std::string TLoginConfig::User() const { return ConfigStr("User"); }
std::string TLoginConfig::Password() const { return ConfigStr("Password"); }
std::string TLoginConfig::Server() const { return ConfigStr("Server"); }
std::string TLoginConfig::Desktop() const { return ConfigStr("Desktop"); }
bool TLoginConfig::ShowUserButtons() const { return ConfigBool("ShowUserButtons", true); }
bool TLoginConfig::ShowUserLogin() const { return ConfigBool("ShowUserLogin", true); }
std::string TLoginConfig::Image() const { return ConfigStr("Image", "ext\\splash"); }

// The result belongs to this unit and may be null.
TLoginConfig* LoginConfig() { return g_login_config.get(); }

// --- TLoginDialog ---

TLoginDialog::TLoginDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("");
  GetIconContainer()->SetImageName("accessuser");
  OpenLayout(PagePanel(), lkColumn, 0, 0);
  CreateLabel("", "ext\\login", TTextStyle::FromBits(kLabelStyleLeft));
  CreateSpacer(0);
  server_combo_ = CreateComboBox("Сервер", 0, nullptr);
  // The control names double as storage keys: LoadCombos and SaveCombos use "ServerCombo" for the
  // last text and "ServerComboList" for the list. Renaming a combo loses what users have stored
  // under the old name.
  server_combo_->SetName("ServerCombo");
  server_combo_->SetEditable(true);
  name_combo_ = CreateComboBox("Имя", 0, nullptr);
  name_combo_->SetName("NameCombo");
  name_combo_->SetEditable(true);
  password_edit_ = CreateEdit("Пароль", 0);
  password_edit_->SetPassword(true);
  // Controls made from here on land in the button row; the indexes 0 and 1 put the two quick-login
  // buttons at its front. The client layout is made current again at the end.
  SetCurrentLayout(ButtonLayout());
  user_button_ = CreateButton(3, "", "user", [this](TObject* sender) { OnUserButton(sender); }, "", 0);
  user_button_->SetHint("Пользователь");
  user_button_->SetLayoutIndex(0);
  designer_button_ = CreateButton(3, "", "designer", [this](TObject* sender) { OnDesignerButton(sender); }, "", 0);
  designer_button_->SetHint("Дизайнер");
  designer_button_->SetLayoutIndex(1);
  SetCurrentLayout(ClientLayout());
}

// Runs at each showing: it restores the remembered names, then hides what the configuration turns
// off. With no configuration both the buttons and the rows are shown.
void TLoginDialog::BeforeShow() {
  try {
    LoadCombos();
  } catch (const std::exception&) {
    // A damaged list only costs the user the remembered names.
  }
  TLoginConfig* config = LoginConfig();
  const bool buttons = config == nullptr || config->ShowUserButtons();
  user_button_->SetVisible(buttons);
  designer_button_->SetVisible(buttons);
  const bool rows = config == nullptr || config->ShowUserLogin();
  // The label's parent is the whole row, so hiding it takes the label and its field away together.
  if (TQXCustomPanel* row = GetControlLabel(name_combo_)) row->Parent()->SetVisible(rows);
  if (TQXCustomPanel* row = GetControlLabel(password_edit_)) row->Parent()->SetVisible(rows);
  // Must follow the visibility changes, so that the size is worked out from the rows that remain.
  FitToMinSize();
  TQXPropDialog::BeforeShow();
  // The server and the name usually come back from the store, which leaves the password to type.
  FocusControl(password_edit_);
}

// Fills User, Password and Server for the caller, which reads them after the modal run. If the
// base class refuses, the fields and the store stay as they were.
bool TLoginDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  Server = server_combo_->Text()->Text();
  TLoginConfig* config = LoginConfig();
  if (config == nullptr || config->ShowUserLogin()) {
    User = name_combo_->Text()->Text();
    Password = password_edit_->Text()->Text();
  } else {
    // With the rows hidden, the user cannot see or correct their text, so the configured
    // credentials are taken instead.
    User = config->User();
    Password = config->Password();
  }
  // Stores the server and the name only; the password is not among the remembered values.
  SaveCombos();
  return true;
}

// A one-click login: it fills in the name with an empty password and then goes through the Ok
// action, so that Apply runs as for a typed login.
void TLoginDialog::OnUserButton(TObject*) {
  name_combo_->Text()->SetText("user");
  password_edit_->SetTextSilently("");
  OkAction()->Execute();
}

// Unlike the user button, it keeps the password field, so the designer types the password first
// and then presses the button.
void TLoginDialog::OnDesignerButton(TObject*) {
  name_combo_->Text()->SetText("designer");
  OkAction()->Execute();
}

void TLoginDialog::LoadCombos() {
  TConfigStore store(kDialogStore);
  for (TQXComboBox* combo : {server_combo_, name_combo_}) {
    combo->Clear();
    // The list goes in before the text, because Clear and the filling of the items come first and
    // the remembered text must be what remains. A combo with no stored text gets none set.
    combo->AddItemsFromStrings(StoredLines(store.ReadValue(combo->Name() + "List")));
    if (PCell text = store.ReadValue(combo->Name())) combo->Text()->SetText(CellToStr(text));
  }
}

void TLoginDialog::SaveCombos() {
  TConfigStore store(kDialogStore);
  for (TQXComboBox* combo : {server_combo_, name_combo_}) {
    std::vector<std::string> items;
    combo->GetItemsAsStrings(items);
    const std::string text = combo->Text()->Text();
    // Names are compared without regard to case: typing "Demo" when "demo" is listed adds no
    // second entry, yet "Demo" is still stored as the last text. An empty text is not added to the
    // list.
    const bool listed = std::any_of(items.begin(), items.end(), [&](const std::string& item) { return AnsiSameText(item, text); });
    if (!text.empty() && !listed) items.push_back(text);
    std::string lines;
    // One item per line, the form that StoredLines splits again.
    for (const std::string& item : items) lines += item + "\r\n";
    store.WriteValue(combo->Name() + "List", StrCell(lines));
    store.WriteValue(combo->Name(), StrCell(text));
  }
}

// --- TSelectDesktopDialog ---

TSelectDesktopDialog::TSelectDesktopDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Выбор рабочего стола");
  GetIconContainer()->SetImageName("view");
  SetWidth(300);
  // A double click or Enter in the tree acts as Ok, and UpdateOk keeps that action disabled while
  // no desktop is selected.
  Tree()->DblClickAction = OkAction();
  Tree()->EnterAction = OkAction();
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
}

// The state is saved here, while addresses_ and this class's SaveState still exist; in a base
// destructor the virtual call would no longer reach this class.
TSelectDesktopDialog::~TSelectDesktopDialog() { SaveStateOnce(); }

// Rebuilds the list so that the tree item at index i and addresses_[i] stand for the same desktop.
// Selected and LoadState depend on this pairing, so both must be filled and emptied together.
void TSelectDesktopDialog::Fill() {
  while (Tree()->Items()->Count() > 0) delete Tree()->Items()->GetItem(Tree()->Items()->Count() - 1);
  addresses_.clear();
  TOMType* superclass = OMGlobal() != nullptr ? OMGlobal()->SuperclassType() : nullptr;
  if (superclass == nullptr) return;
  // Starting from null makes NextForm give the first form; each call then moves the pointer on
  // until there is none left.
  TOMForm* form = nullptr;
  while (superclass->NextForm(form)) {
    TFormDecl* decl = form->Decl();
    if (decl == nullptr || decl->FormType != kDesktopFormType) continue;
    // Allowed holds form GUIDs as hex text, compared without regard to case. A null Allowed lets
    // every desktop form in.
    if (Allowed != nullptr &&
        std::none_of(Allowed->begin(), Allowed->end(),
                     [&](const std::string& hex) { return AnsiSameText(hex, GUIDToHex(form->FormGUID)); }))
      continue;
    new TQXTreeItem(Tree(), decl->Name, "form::::desktop");
    // The address is cloned, so the dialog owns what it hands out through Selected.
    addresses_.push_back(form->Address()->Clone());
  }
}

// The result belongs to the dialog and goes with it or with the next Fill, so a caller that keeps
// it has to clone it. Null means that nothing is selected.
const TOMFormAddr* TSelectDesktopDialog::Selected() const {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  if (item == nullptr) return nullptr;
  const int32_t index = Tree()->Items()->IndexOf(item);
  return index >= 0 && index < static_cast<int32_t>(addresses_.size()) ? addresses_[static_cast<size_t>(index)].get()
                                                                        : nullptr;
}

void TSelectDesktopDialog::BeforeShow() {
  // The list comes first: LoadState can select only a desktop that Fill has already put in
  // addresses_.
  Fill();
  TQXCustomListDialog::BeforeShow();
  UpdateOk();
  Tree()->SetFocus();
  if (TQXCustomTreeItem* item = Tree()->GetSelected()) Tree()->ScrollIntoView(item);
}

void TSelectDesktopDialog::UpdateOk() { OkAction()->SetEnabled(Selected() != nullptr); }

void TSelectDesktopDialog::SaveState(TConfigStore& store) {
  TQXCustomListDialog::SaveState(store);
  // Without a selection nothing is written, so a desktop remembered earlier stays in the store.
  if (const TOMFormAddr* selected = Selected()) store.WriteValue("Selected", selected->ToCell().release());
}

void TSelectDesktopDialog::LoadState(TConfigStore& store) {
  TQXCustomListDialog::LoadState(store);
  PCell cell = store.ReadValue("Selected");
  if (cell == nullptr) return;
  // A stored cell may give no value, hence the null test in the loop. If the remembered desktop is
  // no longer listed, no item matches and the selection stays as it is.
  std::unique_ptr<TCustomValue> stored = CreateValueFromCell(cell);
  for (size_t i = 0; i < addresses_.size(); ++i)
    if (stored != nullptr && addresses_[i]->Equals(*stored)) Tree()->SetSelected(Tree()->Items()->GetItem(static_cast<int32_t>(i)));
}

// --- TSplashWindow ---

TSplashWindow::TSplashWindow(TComponent* owner) : TQXForm(owner), timer_(std::make_unique<TTimer>(nullptr)) {
  SetFrameWidth(0);
  Header()->SetVisible(false);
  // At 100 ms a tick, TicksLeft counts tenths of a second.
  timer_->SetInterval(100);
  timer_->SetEnabled(false);
  timer_->SetOnTimer([this](TObject* sender) { Tick(sender); });
  OpenLayout(this, lkColumn, 0, 0);
  picture_ = CreateLabel("", "", TTextStyle::FromBits(kLabelStyleLeft));
  // A click only hides the window; it is freed by its owner in AutoLogin.
  picture_->OnClick = [this](TObject*) { SetVisible(false); };
  connections_ = TSignalConnections::CreateFor(this);
  connections_->Connect(FormManager().ChangeSignal(), SignalMethod<&TSplashWindow::FormsChanged>(this));
}

// Hides the splash when the form manager reports a change of code 1 for another form, so that it
// does not cover that form. The test against this keeps the splash from hiding on its own report.
void TSplashWindow::FormsChanged(TObject*, intptr_t param) {
  const auto* change = reinterpret_cast<const TFormManagerChange*>(param);
  if (change != nullptr && change->Code == 1 && change->Form != this) SetVisible(false);
}

TSplashWindow::~TSplashWindow() {
  // The form leaves the manager's list as its base goes: nothing may reach this part by then.
  delete connections_;
  timer_->SetEnabled(false);
}

void TSplashWindow::SetImage(const std::string& address) { picture_->Image()->SetImageName(address); }

void TSplashWindow::ShowSplash() {
  SetVisible(true);
  BringToFront();
  timer_->SetEnabled(true);
  // AutoLogin goes straight on to long work after this call, so the pending messages are handled
  // now to let the window paint.
  Application->ProcessMessages();
}

// Brings the splash back to the front at each tick while ticks remain. With TicksLeft at 2, the
// first tick leaves 1 and keeps it up; the second leaves 0, stops the timer and hides it.
void TSplashWindow::Tick(TObject*) {
  --TicksLeft;
  if (TicksLeft > 0) {
    BringToFront();
    return;
  }
  timer_->SetEnabled(false);
  SetVisible(false);
}

// --- TAppLoginPlugin ---

TAppLoginPlugin::TAppLoginPlugin(TCustomApplication* application)
    : TCoreNetworkPlugin(application), client_(dynamic_cast<TClientApplication*>(application)) {
  SetCaption("Авторизация");
  Description = "Отвечает за процессы авторизации в системе (login, logout).";
  Category = "Системные";
  ImageName = "accessuser";
  // The modal run and the delay go through replaceable function members, so that the login logic
  // can run with other behaviour in their place.
  RunModal = [](TQXCustomForm& dialog) { return dialog.ShowModal(); };
  Delay = [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // In an application other than the client one, construction ends here: no actions, signals or
  // loop-back exist, and the plug-in only answers HandleMessage. Members set below stay null
  // there.
  if (client_ == nullptr) return;
  logout_action_ = TQXAction::CreateCategorized(this, Category, "Завершить сеанс",
                                                "Завершение текущего сеанса и переход в режим авторизации", "logout",
                                                [this](TObject* sender) { OnLogout(sender); });
  logout_action_->SetShortCut(ShortCut('L', {ssCtrl}));
  exit_action_ = TQXAction::CreateCategorized(this, Category, "Выйти из приложения", "Завершение работы приложения",
                                              "exit", [this](TObject* sender) { OnExit(sender); });
  exit_action_->SetShortCut(ShortCut('Q', {ssCtrl}));
  client_->AddActions({logout_action_, exit_action_});
  client_->OnCloseMain = [this](TObject* sender, TCloseAction& action) { CanClose(sender, action); };
  GetConnections()->Connect(client_->StartedSignal(), SignalMethod<&TAppLoginPlugin::OnAppStarted>(this));
  GetConnections()->Connect(client_->SessionChangedSignal(), SignalMethod<&TAppLoginPlugin::OnSessionChanged>(this));
  loop_back_ = client_->LoopBack();
  // PostToObject reaches the plug-in through this registration, which the destructor has to take
  // back.
  loop_back_->RegisterObject(this, MessageHandler<&TAppLoginPlugin::LoopBack>(this));
  starter_manager_ = std::make_unique<TStarterManager>(nullptr);
  starter_manager_->Connect();
  RemoveOldUpdaters();
  UpdateLogoutAction();
}

TAppLoginPlugin::~TAppLoginPlugin() {
  Destroying();
  // The application's own part is gone by now (its plug-ins go last): only what the plug-in kept.
  if (loop_back_ != nullptr) {
    // A non-null loop_back_ tells that this was the client's plug-in. The data layer is stopped
    // while starter_manager_ still exists, and a failure is logged, because an exception must not
    // leave a destructor.
    if (DataStarter() != nullptr && DataStarter()->Started()) {
      try {
        DataStarter()->Stop();
      } catch (const std::exception& e) {
        LoginLog().Write(std::string("Остановка данных: ") + e.what());
      }
    }
    loop_back_->UnregisterObject(this);
  }
  starter_manager_.reset();
}

// Puts the exit and logout actions on the toolbar of the new session; a session that is not a
// client session, or has no toolbar emulator, is passed over.
void TAppLoginPlugin::SessionStarted() {
  if (client_ == nullptr) return;
  auto* session = dynamic_cast<TClientSession*>(client_->GetSession());
  if (session == nullptr || session->ToolbarEmulator() == nullptr) return;
  session->ToolbarEmulator()->AddAction(exit_action_);
  session->ToolbarEmulator()->AddAction(logout_action_);
}

void TAppLoginPlugin::Notification(TComponent* component, TComponentOperation operation) {
  TCoreNetworkPlugin::Notification(component, operation);
  // The session is half gone by now: it is known by its address.
  if (operation != opRemove || client_ == nullptr || component != watched_session_) return;
  // Cleared before any return below, so that the address of a freed session is not compared with a
  // later component.
  watched_session_ = nullptr;
  // While a login is in progress, a session that ends belongs to a failed attempt, such as a
  // cancelled choice of desktop. The running loop shows the dialog again itself, and a posted
  // command would bring up a second one.
  if (in_login_loop_ || client_->Terminating() || qx::Application->Terminated()) return;
  // Posted, not called: the login dialog is modal and must not run inside the destruction of the
  // session.
  loop_back_->PostToObject(this, kCmdLoginLoop);
}

// Agreement has already told the client to terminate; refusal turns the close action into caNone,
// which keeps the main window open.
void TAppLoginPlugin::CanClose(TObject*, TCloseAction& action) {
  if (!ConfirmExit()) action = caNone;
}

// Posted so that the session, with the toolbar holding this action, does not end inside the
// action's own handler.
void TAppLoginPlugin::OnLogout(TObject*) { loop_back_->PostToObject(this, kCmdLogout); }

void TAppLoginPlugin::OnExit(TObject*) { ConfirmExit(); }

void TAppLoginPlugin::OnAppStarted(TObject*, intptr_t) {
  UpdateLogoutAction();
  LoginLoop();
}

void TAppLoginPlugin::OnSessionChanged(TObject*, intptr_t) { UpdateLogoutAction(); }

void TAppLoginPlugin::UpdateLogoutAction() {
  if (logout_action_ != nullptr) logout_action_->SetEnabled(client_ != nullptr && client_->GetSession() != nullptr);
}

// Serves both the exit command and the closing of the main window. Returns false, with nothing
// changed, when the user declines.
bool TAppLoginPlugin::ConfirmExit() {
  if (!Confirm("Выход из приложения", "Вы уверены ?")) return false;
  if (client_ != nullptr) client_->Terminate();
  return true;
}

void TAppLoginPlugin::LoopBack(int32_t command, TObjMaker& params, TObjMaker* reply) {
  HandleMessage(command, params, reply);
}

// Takes both the client's loop-back commands and the requests of a client to the server.
// Parameters and reply values are numbered from 1, and reply is null when the sender expects none.
// An exception leaves the handler before the reply is filled.
void TAppLoginPlugin::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  switch (command) {
    case kCmdLogout:
      if (client_ == nullptr) return;
      // A dialog's modal loop may run over the session's windows, which the session's end frees.
      client_->EndSessionAfterModalLoops();
      return;
    case kCmdLoginLoop:
      if (client_ != nullptr) LoginLoop();
      return;
    case kCmdAuthorize: {
      TAuthorizeContext context;
      context.Name = params.GetStr(1);
      context.Password = params.GetStr(2);
      ServeAuthorize(context);
      if (reply != nullptr) {
        reply->PutInt(1, static_cast<int32_t>(context.UserIDO));
        reply->PutInt(2, context.Kind);
        reply->PutInt(3, kBuildIdentity);
        reply->PutStr(4, context.Desktops);
      }
      return;
    }
    case kCmdLogin: {
      TAuthorizeContext context;
      context.Name = params.GetStr(1);
      context.Password = params.GetStr(2);
      // The credentials are checked afresh. The kind and user id that the client sends as values 3
      // and 4 are not read; the session gets those found here.
      ServeAuthorize(context);
      TUserLoginInfo login;
      login.UserName = context.Name;
      login.Password = context.Password;
      login.UserKind = context.Kind;
      StartSession(login, context.UserIDO);
      return;
    }
    // Runs an empty modification between two empty reads, so only the engine's own begin and end
    // steps take effect.
    case kCmdRefresh: {
      TTransactionEngine& engine = InstalledTransactionEngine();
      engine.BeginRead();
      engine.EndRead();
      engine.BeginModify(0, false, 0);
      engine.EndModify(false);
      engine.BeginRead();
      engine.EndRead();
      return;
    }
    case kCmdCheckMeta: {
      const std::string client_uid = params.GetStr(1);
      const std::string task_uid = params.GetStr(2);
      bool compatible = false;
      if (TMetaManager* meta = GlobalMetaManager()) {
        std::string stored_uid;
        meta->DBVersion(stored_uid);
        const TDeclaration* decl = MDecl();
        // The version ids are compared as text: the client passes when its id sorts no later than
        // the stored one. A task id is compared only when one is given, and without a metadata
        // manager the answer stays false.
        compatible = client_uid <= stored_uid && (task_uid.empty() || (decl != nullptr && task_uid == decl->TaskUID));
      }
      if (reply != nullptr) reply->PutBool(1, compatible);
      return;
    }
    case kCmdFileList:
      if (reply != nullptr) reply->PutCell(1, ServeFileList());
      return;
    case kCmdFileChunk: {
      // The holder owns the chunk until it is released into the reply, so a request without a
      // reply does not leak it.
      TCellHolder chunk(ReadFileChunk(params.GetBool(1), params.GetStr(2), params.GetInt(3), params.GetInt(4)));
      if (reply != nullptr) reply->PutCell(1, chunk.release());
      return;
    }
    default:
      LoginLog().Write("неизвестный запрос...");
      return;
  }
}

// The argument is the number of failures so far, and none gives no wait. Three give 250 << 2 =
// 1000 ms; from the sixth on the shift stays at 5, which gives 250 << 5 = 8000 ms and keeps the
// shift in range.
int32_t TAppLoginPlugin::FailureDelay(int32_t failures) {
  if (failures <= 0) return 0;
  // 250 ms after the first failure, doubling up to 8 s.
  return 250 << std::min(failures - 1, 5);
}

// Wraps Authorize for requests from clients with a growing wait per name. The key is in lower
// case, so "Anna" and "ANNA" share one count. The wait comes before the check: after two failures
// the third attempt waits 500 ms, whether its password is right or wrong.
void TAppLoginPlugin::ServeAuthorize(TAuthorizeContext& context) {
  const std::string key = AnsiLowerCase(context.Name);
  auto it = failures_.find(key);
  if (it != failures_.end() && Delay) Delay(FailureDelay(it->second));
  // The refusal of an empty password lies inside the block too, so it counts as a failure like a
  // wrong password. Any other exception is counted as well and passed on.
  try {
    // Over the network every login needs a password: a built-in user whose password was never
    // configured logs in only locally.
    if (context.Password.empty() && ServesRemotePeer(TCoreCustomPlugin::Application()->Transport())) {
      LoginLog().Write(Format("Вход пользователя %s по сети без пароля отклонен", {context.Name}));
      RaiseError(kAuthorizeFailed);
    }
    Authorize(context);
  } catch (...) {
    ++failures_[key];
    throw;
  }
  // A successful login clears the count, so the next attempt under that name starts without a
  // wait.
  failures_.erase(key);
}

void TAppLoginPlugin::Authorize(TAuthorizeContext& context) {
  // Held until the method returns, so the check of the user and the reading of the desktops happen
  // in one read block.
  TReadBlock read(InstalledTransactionEngine());
  TIDO ido = 0;
  if (!OMUsers().Authorise(context.Name, context.Password, ido)) RaiseError(kAuthorizeFailed);
  context.UserIDO = ido;
  // Turns the kind that the name stands for into the session's numbering; a name of none of the
  // three special kinds gets 1, an ordinary user.
  switch (TOMUsers::UserKindByName(context.Name)) {
    case kUserKindSystem: context.Kind = 0; break;
    case kUserKindAdmin: context.Kind = 3; break;
    case kUserKindDesigner: context.Kind = 2; break;
    default: context.Kind = 1; break;
  }
  context.Desktops = OMUsers().UserDesktops(ido);
}

// Refuses a wrong login before the data start that follows, so that a mistyped password does not
// cost a full start. It raises failure_text for an unknown user. On a normal return the caller may
// restart the data, and must still authorise the user afterwards, since one branch returns without
// a check.
void TAppLoginPlugin::CheckBeforeStart(const std::string& name, const std::string& password,
                                       const std::string& failure_text, uint8_t start_kind) {
  TDataStarter* starter = DataStarter();
  if (starter == nullptr) return;
  if (starter->Started() && (starter->Mode() == armLocal || starter->Mode() == armServer)) {
    // The running data layer holds the users as they are: checked there, before any restart.
    if (!KnownUser(name, password)) RaiseError(failure_text);
    return;
  }
  // A client's start holds no users; the start that follows stops it anyway.
  if (starter->Started()) starter->Stop();
  const bool personal = QXGlobalInfo().Personal();
  if (personal && NoPersonalStoreYet()) {
    // Nothing is stored yet: the users will be the built-in ones with their configured passwords.
    if (!BuiltInPasswordMatches(name, password)) RaiseError(failure_text);
    return;
  }
  try {
    starter->OpenForLogin();
  } catch (const EQXException& e) {
    if (!personal) {
      // The enterprise store recovers in place at its open: the session checks once it started.
      LoginLog().Write(std::string("Проверка пользователя до старта данных невозможна: ") + e.Message());
      return;
    }
    // What only a full start reads (a journal waiting for re-execution, an index to rebuild) is
    // read from a copy of the store, which that start's work changes instead of the store.
    LoginLog().Write(std::string("Пользователь проверяется по копии хранилища: ") + e.Message());
    starter->OpenCopyForLogin(start_kind);
  }
  bool known = false;
  // The store opened for the check has to be closed on each way out: a failed read or an unknown
  // user stops the starter fully, and only a known user leaves the service for the next start.
  try {
    known = KnownUser(name, password);
  } catch (...) {
    starter->Stop();
    throw;
  }
  if (!known) {
    starter->Stop();
    RaiseError(failure_text);
  }
  // The data start that follows takes over the store this check opened and checked.
  starter->StopKeepingService();
}

// Answers whether the name and password match, from the stored users or, where the store has none
// yet, from the built-in ones. It uses VerifyLogin; Authorise is left to the callers, after the
// data start.
bool TAppLoginPlugin::KnownUser(const std::string& name, const std::string& password) {
  std::unique_ptr<std::vector<TIDO>> users = OMUsers().UserIDs();
  // Users that cannot be read admit nobody.
  if (users == nullptr) return false;
  if (users->empty()) return BuiltInPasswordMatches(name, password);
  TIDO ido = 0;
  return OMUsers().VerifyLogin(name, password, ido);
}

bool TAppLoginPlugin::BuiltInPasswordMatches(const std::string& name, const std::string& password) {
  // A store without users gets the built-in ones at its start, each with its configured password.
  const int32_t kind = TOMUsers::UserKindByName(name);
  // The kind serves as an index into DefaultUsers. Comparing that entry's name with the given one
  // refuses a name that merely falls under the kind without being the built-in user.
  if (!AnsiSameText(DefaultUsers[static_cast<size_t>(kind)].Name, name)) return false;
  return PasswordMatches(QXGlobalInfo().BuiltInUserPassword(DefaultUsers[static_cast<size_t>(kind)].Name), password);
}

// Wipes the password from the login data of both the client's session and the in-process server
// session. StartSession calls it last, since the start itself is given the password.
void TAppLoginPlugin::ForgetPasswords() {
  if (client_ == nullptr) return;
  if (TCustomSession* session = client_->GetSession()) session->LoginInfo.Password.clear();
  if (TCustomSession* session = client_->ServerSession()) session->LoginInfo.Password.clear();
}

void TAppLoginPlugin::WarnOfReadablePassword() {
  for (const char* name : {"quorvantis.ini", "config.ini"}) {
    // Both conditions must hold for the warning: others can read the file, and it holds a
    // password. It is only logged, and the login goes on.
    const std::string path = PathCombine(GetStartupDir(), name);
    if (FileReadableByOthers(path) && IniHoldsLoginPassword(path))
      LoginLog().Write(Format("Файл %s хранит пароль автоматического входа и доступен для чтения другим пользователям",
                              {path}));
  }
}

// Returns once a session has started or the client is to end. A failed attempt brings a new
// dialog, which offers the remembered server and name again.
void TAppLoginPlugin::LoginLoop() {
  if (client_ == nullptr || client_->Terminating()) return;
  if (LoginConfig() != nullptr && LoginConfig()->AutoLogin()) {
    AutoLogin();
    return;
  }
  // Covers the dialog and the login itself, so that Notification ignores sessions that end within
  // an attempt.
  TLoopFlag in_loop(in_login_loop_);
  for (;;) {
    try {
      TLoginInfoRec info;
      {
        // The block frees the dialog before Login runs, because the login may show other dialogs
        // on the same main panel. The fields are therefore copied out first.
        TLayoutScope scope;
        std::unique_ptr<TLoginDialog> dialog(new TLoginDialog(nullptr));
        dialog->SetParent(client_->GetMainPanel());
        // Only result 1 means Ok; any other way of closing the dialog ends the program.
        if (RunModal(*dialog) != 1) {
          client_->Terminate();
          return;
        }
        info.User = dialog->User;
        info.Password = dialog->Password;
        info.Server = dialog->Server;
      }
      Login(info);
      return;
    } catch (const EAbort&) {
      // Nothing to tell: the dialog comes back.
    } catch (const Exception& e) {
      NotifyError(e.Message(), "");
    }
  }
}

void TAppLoginPlugin::Login(const TLoginInfoRec& info) {
  TLoginConfig* config = LoginConfig();
  // The designer's name is tested first, so it leads to a local start even where a server is
  // configured or typed in.
  if (AnsiSameText(info.User, "designer")) {
    TLongJob job(kLoginJobId, "Вход дизайнера", 1, 0, 0);
    // The check has to come before Restart, which replaces the running data layer.
    CheckBeforeStart(info.User, info.Password, kSessionLoginFailed, kUserKindDesigner);
    DataStarter()->Restart(armLocal, 2, 3);
    // Only now may a password still stored in the clear become its hash.
    TIDO ido = 0;
    if (!OMUsers().Authorise(info.User, info.Password, ido)) RaiseError(kSessionLoginFailed);
    TUserLoginInfo login;
    login.UserName = info.User;
    login.Password = info.Password;
    login.UserKind = 2;
    StartSession(login, 0);
    // The designer is not asked for a desktop: a configured one becomes the start object, and
    // without one the session starts with none.
    const std::string desktop = config != nullptr ? config->Desktop() : std::string();
    if (!desktop.empty()) {
      std::unique_ptr<TOMFormAddr> holder;
      if (const TOMFormAddr* addr = FindDesktopByName(desktop, holder); addr != nullptr && addr->IsValid())
        SetStartObject(std::move(holder));
    }
    return;
  }
  if (config != nullptr && config->LocalLogin()) {
    {
      // The job ends with this block, before the choice of a desktop may wait for the user.
      TLongJob job(kLoginJobId, "Локальный вход", 1, 0, 0);
      LocalLogin(info);
    }
    SelectDesktopOrEnd();
    return;
  }
  ServerLogin(info);
}

void TAppLoginPlugin::LocalLogin(const TLoginInfoRec& info) {
  CheckBeforeStart(info.User, info.Password, kAuthorizeFailed, kUserKindUser);
  DataStarter()->Restart(armLocal, 3, 2);
  // Only now may a password still stored in the clear become its hash.
  TIDO ido = 0;
  if (!OMUsers().Authorise(info.User, info.Password, ido)) RaiseError(kAuthorizeFailed);
  // Reset first, so that no id, kind or desktop of an earlier user remains. Authorize then fills
  // in all three, and SelectDesktopOrEnd reads the desktops after this method has returned.
  local_context_ = TAuthorizeContext();
  local_context_.Name = info.User;
  local_context_.Password = info.Password;
  Authorize(local_context_);
  TUserLoginInfo login;
  login.UserName = local_context_.Name;
  login.Password = local_context_.Password;
  login.UserKind = local_context_.Kind;
  // The context is a member and outlives the login, so its password is dropped as soon as the
  // login record has it.
  local_context_.Password.clear();
  StartSession(login, local_context_.UserIDO);
}

// Must follow LocalLogin, which fills local_context_. If the user cancels or the desktop is not
// found, the session just started is ended, and the exception goes on to the caller.
void TAppLoginPlugin::SelectDesktopOrEnd() {
  try {
    SelectDesktop(local_context_.Desktops);
  } catch (...) {
    client_->EndSession();
    throw;
  }
}

// One unattended attempt with the configured values: a login that fails ends the program and does
// not bring up the dialog. The splash lives as long as this method at most.
void TAppLoginPlugin::AutoLogin() {
  TLoopFlag in_loop(in_login_loop_);
  std::unique_ptr<TSplashWindow> splash;
  {
    TLayoutScope scope;
    splash.reset(new TSplashWindow(nullptr));
  }
  splash->SetParent(client_->GetMainPanel());
  splash->SetImage(LoginConfig()->Image());
  splash->ShowSplash();
  WarnOfReadablePassword();
  TLoginInfoRec info;
  info.User = LoginConfig()->User();
  if (info.User.empty()) RaiseError("Не указан пользователь");
  info.Password = LoginConfig()->Password();
  info.Desktop = LoginConfig()->Desktop();
  if (LoginConfig()->LocalLogin()) {
    try {
      LocalLogin(info);
      SelectDesktopOrEnd();
    } catch (const std::exception& e) {
      LoginLog().Write(std::string("Автоматический вход не удался: ") + e.what());
      // Lets pending messages be handled once more before the client is told to end.
      qx::Application->ProcessMessages();
      client_->Terminate();
    }
    return;
  }
  // A server login works on the server's data, so a data layer left from a local start is stopped
  // first.
  if (DataStarter() != nullptr && DataStarter()->Started()) DataStarter()->Stop();
  info.Server = LoginConfig()->Server();
  if (info.Server.empty()) RaiseError("Не указан сервер");
  try {
    ServerLogin(info);
  } catch (const EAbort&) {
    // An abort has nothing to tell the user, so the program ends without a message; other errors
    // are shown first.
    client_->Terminate();
  } catch (const Exception& e) {
    ShowError(e.Message(), "Вход в систему");
    client_->Terminate();
  }
}

// --- remote login ---

void TAppLoginPlugin::ServerLogin(const TLoginInfoRec& info) {
  // A user login with no server given has nowhere to go: said so, before any connection is tried.
  if (Trim(info.Server).empty()) RaiseError("Не указан сервер");
  // Held by pointer so that the job can end early, before a question or the desktop dialog waits
  // for the user.
  auto job = std::make_unique<TLongJob>(kServerJobId, "Подключение к серверу", 1, 0, 0);
  TClientCoreTransport* transport = client_->GetTransport();
  transport->Connect(info.Server);
  // From here on each exception, a cancelled question included, closes the connection before it
  // goes on to the caller.
  try {
    // Command 2 carries the password as the server program's protocol has it; it is never logged.
    TObjMaker& authorized = Connection()->Call(
        kCmdAuthorize, {TMakerValue(info.User), TMakerValue(info.Password), TMakerValue(kBuildIdentity)});
    const TIDO user_ido = static_cast<TIDO>(authorized.GetInt(1));
    const auto kind = static_cast<uint8_t>(authorized.GetInt(2));
    // A server that sends no build identity counts as 0, which differs from the client's and so
    // leads to the question below.
    const int32_t server_build = authorized.GetCell(3) != nullptr ? authorized.GetInt(3) : 0;
    const std::string desktops = authorized.GetStr(4);
    if (user_ido == 0) RaiseError("UserIDO = 0");
    // The update comes before the comparison of builds: a client about to be replaced need not ask
    // about a difference.
    if (UpdateClient(*Connection(), PrepareUpdate)) {
      // The updater replaces the files in use once the program has ended.
      client_->Terminate();
      Abort();
    }
    if (server_build != kBuildIdentity) {
      job.reset();
      if (!Confirm("Внимание", "Сборка сервера и клиента разнятся.\r\rПродолжить ?")) Abort();
    }
    // Comes before the login command, so that the server starts no session for a client whose
    // metadata does not fit.
    CheckMetadata();
    Connection()->Call(kCmdLogin, {TMakerValue(info.User), TMakerValue(info.Password), TMakerValue(int32_t{kind}),
                                   TMakerValue(static_cast<int32_t>(user_ido))});
    TUserLoginInfo login;
    login.UserName = info.User;
    login.Password = info.Password;
    login.UserKind = kind;
    StartSession(login, 0);
    job.reset();
    try {
      // If no desktop is chosen, the inner handler ends the session while the connection is still
      // open, and only then does the outer one disconnect.
      SelectDesktop(desktops);
    } catch (...) {
      client_->EndSession();
      throw;
    }
  } catch (...) {
    transport->Disconnect();
    throw;
  }
}

void TAppLoginPlugin::CheckMetadata() {
  // The version of the client's own copy of the server's metadata ("MetaClient.xml", read again),
  // whatever the manager served before; empty when there is none.
  std::string client_uid;
  // Without a manager the id stays empty and is sent as such.
  if (TMetaManager* meta = GlobalMetaManager()) {
    // A data layer left from a local start is stopped first: it must not lose its manager's mode.
    if (DataStarter() != nullptr && DataStarter()->Started()) DataStarter()->Stop();
    meta->Init(armClient, kUserKindUser);
    meta->LocalVersion(true, client_uid);
  }
  if (!Connection()->Call(kCmdCheckMeta, {TMakerValue(client_uid), TMakerValue("")}).GetBool(1))
    RaiseError("Метаданные не совместимы с метаданными на сервере");
}

// Starts the session in whichever application the plug-in belongs to. Only the server's start uses
// user_ido, which is why the designer and remote logins on the client pass 0.
void TAppLoginPlugin::StartSession(const TUserLoginInfo& login_info, TIDO user_ido) {
  if (client_ == nullptr) {
    if (auto* server = dynamic_cast<TServerApplication*>(TCoreCustomPlugin::Application()))
      server->StartSession(login_info, user_ido);
    return;
  }
  // Kind 2, the designer, always works locally; other users do so only when the configuration says
  // so.
  const bool local = login_info.UserKind == 2 || (LoginConfig() != nullptr && LoginConfig()->LocalLogin());
  client_->StartSession(local, login_info);
  ForgetPasswords();
  if (TCustomSession* session = client_->GetSession()) {
    // Ties the session's end to Notification: FreeNotification asks for the call, and the kept
    // pointer serves only to recognise the session by its address.
    watched_session_ = session;
    session->FreeNotification(this);
  }
}

// Takes over the address. If the current session is not a client session, the address is simply
// freed on return.
void TAppLoginPlugin::SetStartObject(std::unique_ptr<TOMFormAddr> addr) {
  if (auto* session = dynamic_cast<TClientSession*>(client_->GetSession())) session->SetStartObject(std::move(addr));
}

// Gives the first desktop form whose name matches without regard to case. The holder owns the
// result, so the pointer is good only as long as the held address lives. A name that is not found,
// or a missing superclass, raises an error.
const TOMFormAddr* TAppLoginPlugin::FindDesktopByName(const std::string& caption, std::unique_ptr<TOMFormAddr>& holder) {
  TOMType* superclass = OMGlobal() != nullptr ? OMGlobal()->SuperclassType() : nullptr;
  TOMForm* form = nullptr;
  while (superclass != nullptr && superclass->NextForm(form)) {
    TFormDecl* decl = form->Decl();
    if (decl != nullptr && decl->FormType == kDesktopFormType && AnsiSameText(decl->Name, caption)) {
      holder = form->Address()->Clone();
      return holder.get();
    }
  }
  RaiseErrorFmt("Рабочий стол \"%s\" не найден", caption.c_str());
}

// Returns false when the user cancels or nothing is selected, and leaves it to the caller to
// abort. The list is only pointed to and must outlive the call.
bool TAppLoginPlugin::ShowDesktopDialog(const std::vector<std::string>* allowed) {
  TLayoutScope scope;
  std::unique_ptr<TSelectDesktopDialog> dialog(new TSelectDesktopDialog(nullptr));
  dialog->SetParent(client_->GetMainPanel());
  dialog->Allowed = allowed;
  if (RunModal(*dialog) != 1 || dialog->Selected() == nullptr) return false;
  // Cloned because the selected address goes with the dialog at the end of this method.
  SetStartObject(dialog->Selected()->Clone());
  return true;
}

// Picks the start desktop from a comma-separated list of form GUIDs in hex. Blank entries are
// dropped, so "A, ,B" gives A and B. One entry is taken without asking, several are offered in the
// dialog, and none falls back on the configured name and then on a choice among all desktops.
// Cancelling raises an abort.
void TAppLoginPlugin::SelectDesktop(const std::string& desktops) {
  std::vector<std::string> list;
  TStringList entries;
  SplitByString(desktops, entries, ",");
  for (int i = 0; i < entries.Count(); ++i)
    if (!Trim(entries[i]).empty()) list.push_back(Trim(entries[i]));
  if (list.size() == 1) {
    TOMType* superclass = OMGlobal()->SuperclassType();
    TGUID guid{};
    // Text that is not a GUID is treated like an unknown form: both leave form null and raise the
    // error below.
    TOMForm* form = superclass != nullptr && HexToGUID(list[0], guid) ? superclass->FormByGUID(guid) : nullptr;
    if (form == nullptr || form->Decl() == nullptr || form->Decl()->FormType != kDesktopFormType)
      RaiseErrorFmt("Рабочий стол c UID=%s не найден", list[0].c_str());
    if (!form->Address()->IsValid()) Abort();
    SetStartObject(form->Address()->Clone());
    return;
  }
  if (list.size() > 1) {
    if (!ShowDesktopDialog(&list)) Abort();
    return;
  }
  const std::string desktop = LoginConfig() != nullptr ? LoginConfig()->Desktop() : std::string();
  if (!desktop.empty()) {
    std::unique_ptr<TOMFormAddr> holder;
    const TOMFormAddr* addr = FindDesktopByName(desktop, holder);
    if (addr == nullptr || !addr->IsValid()) Abort();
    SetStartObject(std::move(holder));
    return;
  }
  if (!ShowDesktopDialog(nullptr)) Abort();
}

void LoginPluginInitialize() {
  // Made before the class is registered, so that the settings are there when a plug-in is created.
  g_login_config = std::make_unique<TLoginConfig>();
  RegisterPluginClass<TAppLoginPlugin>();
}

void LoginPluginFinalize() { g_login_config.reset(); }

}  // namespace qx
