/*
 * Ties the process-wide application object to its main window, its sessions and its message
 * transports. Run builds the window and the plug-ins; the window's activation then posts a start
 * command through the loop-back transport. StartSession sets up the sessions over the core
 * transport, and EndSession undoes a complete or a half-finished start alike. Work that must wait
 * until the current call has returned, such as freeing an object or ending a session under a modal
 * dialog, is kept in a map under an integer, and only that integer is posted.
 */
#include "runtime/client/client_app.h"

#include <cstring>
#include <exception>

#include "controls/core/desktop.h"
#include "controls/core/internal_form.h"
#include "controls/core/panel.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/docking/docking.h"
#include "controls/images/default_pictures.h"
#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/long_job.h"
#include "model/atoms/object_handles.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_session.h"
#include "runtime/client/error_snap.h"
#include "runtime/client/session_protocol.h"
#include "runtime/client/server_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"

namespace qx {

namespace {

const char kLogChannel[] = "ClientApp";
const char kPainterStore[] = "TClientApplication";
const char kPainterValue[] = "Painter";
const char kEndJobId[] = "01F421BF-C0C4-49FF-9261-31BB052F123A";
const char kErrorCaption[] = "Ошибка";
const char kNotConnected[] = "Нет соединения с сервером";

// Loop-back commands of the application's own name.
constexpr int32_t kLoopFree = 1;
constexpr int32_t kLoopStart = 2;
constexpr int32_t kLoopCall = 3;

TClientApplication* g_client_application = nullptr;
// In days, as TDateTime counts; zero until a usable time reply is applied or SetServerTimeOffset
// is called.
TDateTime g_server_time_offset = 0;

}  // namespace

TClientApplication* ClientApplication() { return g_client_application; }

TDateTime ServerTimeOffset() { return g_server_time_offset; }
void SetServerTimeOffset(TDateTime offset) { g_server_time_offset = offset; }
TDateTime ServerNow() { return NowDateTime() + g_server_time_offset; }

// The reply's first cell must carry exactly 8 data bytes, a little-endian double; with anything
// else the old offset stays. If it holds 45000.75 while the local clock reads 45000.50, the offset
// becomes 0.25 and ServerNow is six hours ahead of the local clock.
void ApplyServerTime(TObjMaker& result) {
  PCell cell = result.GetCell(1);
  if (cell == nullptr || CellDataSize(cell) != 8) return;
  const uint64_t bits = GetLE64(CellData(cell));
  double server_time;
  std::memcpy(&server_time, &bits, sizeof server_time);
  SetServerTimeOffset(server_time - NowDateTime());
}

// --- TClientApplication ---

TClientApplication::TClientApplication(TComponent* owner) : TCustomApplication(owner) {
  // Checked before the global pointer is set, so a refused construction does not leave it pointing
  // at a dead object.
  if (AppSignals() == nullptr) RaiseAlgorithmError("AppSignals <> nil");
  g_client_application = this;
  GetConnections()->Connect(AppSignals()->MessageSignal(),
                            SignalMethod<&TClientApplication::HandleAppMessage>(this));
  message_signal_ = new TSignal(this);
  loop_back_ = new TLoobBackTransport(this);
  loop_back_->RegisterObject(this, MessageHandler<&TClientApplication::HandleLoopBack>(this));
  core_ = new TClientCoreTransport(nullptr);
  SetTransport(core_);
  core_->OnDisconnect = [this](TObject* sender) { HandleDisconnect(sender); };
  app_connection_ = std::make_unique<TTransportConnection>(
      core_, MessageHandler<&TClientApplication::HandleClApp>(this), session_protocol::kServerApp, session_protocol::kClientApp);
  painter_ = std::make_unique<TDesktopPainterImage>();
  // Floating dock windows live on the main window's desktop panel.
  SetMainPanelProvider([this]() -> TQXCustomPanel* { return GetMainPanel(); });
}

// The connection goes while the core transport under it still exists. Exceptions are caught
// because a destructor must not let them out: the one from EndSession is logged, the one from
// unregistering is dropped.
TClientApplication::~TClientApplication() {
  Destroying();
  app_connection_.reset();
  server_plugins_.reset();
  try {
    loop_back_->UnregisterObject(this);
  } catch (const std::exception&) {
  }
  try {
    EndSession();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kLogChannel, e.what());
  }
  // Restored only if Run got as far as installing the hook; the installed lambda captures this and
  // must not outlive the object.
  if (shortcut_hook_) PanelHooks().ExecuteShortCut = previous_shortcut_hook_;
  // The window paints with the painter: it goes first.
  if (main_form_ != nullptr) {
    // The form is taken out of Application first, so that no pointer to the deleted window stays
    // there.
    if (Application != nullptr && Application->MainForm() == main_form_) Application->SetMainForm(nullptr);
    delete main_form_;
    main_form_ = nullptr;
  }
  painter_.reset();
  // Freed from a list of their own: their ends reach Notification, which must find none.
  std::map<int32_t, TDeferred> pending = std::move(deferred_);
  deferred_.clear();
  pending.clear();
  // The global names the application made last; destroying an earlier one must leave the newer
  // one's pointer and panel provider in place.
  if (g_client_application == this) {
    g_client_application = nullptr;
    SetMainPanelProvider(nullptr);
  }
}

namespace {

// The main window's icon: the program's own picture "mainicon".
void SetProgramIcon(TCustomForm& form) {
  // Without the picture the form keeps the icon it has. Otherwise the first frame is copied row by
  // row: with rows of 128 bytes, row 3 is read from byte 384.
  const TCellHolder cell = DefaultPictureCell("mainicon");
  if (cell.get() == nullptr) return;
  const std::unique_ptr<TQXBitmap> picture = TQXBitmap::CreateFromCell(cell.get());
  TBitmap icon(picture->Header.Width, picture->Header.Height);
  for (int32_t y = 0; y < picture->Header.Height; ++y)
    std::memcpy(icon.ScanLine(y), picture->FramePixels(0) + y * picture->RowSize(), static_cast<size_t>(picture->RowSize()));
  form.SetIcon(&icon);
}

}  // namespace

// Needs the window system's Application and succeeds once per object, since main_form_ stays set.
// The painter's settings are loaded before the window receives the painter, and the plug-ins are
// made after the window, its title and the shortcut hook are in place.
void TClientApplication::Run() {
  TCustomApplication::Run();
  if (main_form_ != nullptr) RaiseError("Форма уже создана");
  if (Application == nullptr) RaiseError("Интерфейс пользователя не запущен");
  LoadPainter();
  main_form_ = Application->CreateForm<TQXMainForm>();
  Application->SetMainForm(main_form_);
  SetProgramIcon(*main_form_);
  main_form_->OnActivate = [this](TObject* sender) { HandleMainFormActivate(sender); };
  main_form_->OnClose = [this](TObject* sender, TCloseAction& action) { HandleMainFormClose(sender, action); };
  main_form_->SetDesktopPainter(painter_.get());
  SetTitle(Application->Title());
  // The desktop's own actions answer their shortcuts wherever the focus is on the desktop.
  previous_shortcut_hook_ = PanelHooks().ExecuteShortCut;
  shortcut_hook_ = true;
  // The earlier hook has the first say. After it only keys given to the main panel itself reach
  // the action list, and a key that yields scNone is left unhandled.
  PanelHooks().ExecuteShortCut = [this](TQXCustomPanel* panel, uint16_t key, TShiftState shift) {
    if (previous_shortcut_hook_ && previous_shortcut_hook_(panel, key, shift)) return true;
    if (panel == nullptr || panel != GetMainPanel() || action_list_ == nullptr) return false;
    const TShortCut shortcut = ShortCut(key, shift);
    return shortcut != scNone && action_list_->ExecuteShortCut(shortcut, panel);
  };
  // The stores belong to the process: an application made again in it finds them there.
  if (ImageMan()->StoreCount() < 2 || ImageMan()->GetStore(2) == nullptr) RegisterRegistryImageStores();
  CreatePlugins(TCoreCustomPlugin::StaticClass());
  TSysLog::WriteFmtTo(kLogChannel, "Главное окно создано, плагинов: %d", {Plugins().Count()});
  // The job manager is another process: it gets the window system's id of the window, which it
  // keeps its own window above.
  if (TLongJobMan* jobs = LongJobManager())
    jobs->OwnerWindow = static_cast<int32_t>(NativeWindowId(main_form_->GetClientPanel()->Handle()));
}

void TClientApplication::DoStarted() {
  TSysLog::WriteTo(kLogChannel, "Приложение запущено");
  TCustomApplication::DoStarted();
}

TCustomSession* TClientApplication::CreateClientSession() { return new TClientSession(this); }
TCustomSession* TClientApplication::CreateServerSession() { return new TServerSession(this); }

void TClientApplication::StartSession(bool local, const TUserLoginInfo& login_info) {
  // Stands outside the try block, so a refused second start leaves the running session alone;
  // every later failure goes through EndSession.
  if (Session() != nullptr || server_session_ != nullptr) RaiseError("Повторный запуск сессии");
  local_ = local;
  try {
    if (!local && !core_->IsConnected()) RaiseError(kNotConnected);
    SyncClockWithServer();
    // Both ways out unblock the signal: without the inner catch, a session that fails to construct
    // would leave it blocked for later starts.
    SessionChangedSignal()->Block();
    try {
      if (local) {
        server_session_ = CreateServerSession();
        server_session_->Application = this;
        server_session_->LoginInfo = login_info;
      }
      TCustomSession* session = CreateClientSession();
      session->Application = this;
      session->LoginInfo = login_info;
      SetSession(session);
    } catch (...) {
      SessionChangedSignal()->Unblock(false);
      throw;
    }
    SessionChangedSignal()->Unblock(false);
    core_->Active = true;
    core_->Local = IsLocal();
    core_->ResetPostedCount();
    if (auto* client = dynamic_cast<TClientSession*>(Session())) client->Painter()->Assign(*painter_);
    Session()->Start();
    // For a local session the client side starts first, then the server plug-ins, then the server
    // session; DoSessionStarted follows once both sides have started.
    if (server_session_ != nullptr) {
      StartServerPlugins(login_info);
      server_session_->Start();
    }
    DoSessionStarted();
    Session()->AfterStart();
    // Set only after every step has passed, so the cleanup of a failed start ends the sessions
    // without calling DoSessionStopped.
    session_running_ = true;
  } catch (...) {
    try {
      EndSession();
    } catch (const std::exception& e) {
      // The failure of the start is the one the caller hears of.
      TSysLog::WriteTo(kLogChannel, e.what());
    }
    throw;
  }
}

void TClientApplication::StartServerPlugins(const TUserLoginInfo& login_info) {
  server_plugins_ = std::make_unique<TObjList>(okObject);
  TClassList* classes = ServerPluginClasses();
  if (classes == nullptr) return;
  for (int i = 0; i < classes->Count(); ++i) {
    // The holder keeps the plug-in until the list has it, so a wrong class or a failing Add still
    // frees it. It is released before Start, because a throwing Start would otherwise leave the
    // plug-in with two owners.
    std::unique_ptr<TObject> made(classes->GetClass(i)->Create(nullptr));
    auto* plugin = dynamic_cast<TServerPlugin*>(made.get());
    if (plugin == nullptr) RaiseErrorFmt("Класс \"%s\" не является серверным плагином", classes->GetClass(i)->ClassName());
    plugin->Designer = login_info.UserKind == 2;
    server_plugins_->Add(plugin);
    made.release();
    plugin->Start();
  }
}

// Either session may be missing, which lets StartSession call this from any stage of a failed
// start. The transport is made inactive first and disconnected only after the sessions, the stop
// event and the server plug-ins are done with.
void TClientApplication::EndSession() {
  TLongJob job(kEndJobId, "Завершение работы", 1, 0, 0);
  core_->Active = false;
  delete server_session_;
  server_session_ = nullptr;
  SetSession(nullptr);
  // Copied and cleared before the event, so an EndSession called from within DoSessionStopped does
  // not raise it again.
  const bool was_running = session_running_;
  session_running_ = false;
  if (was_running) DoSessionStopped();
  server_plugins_.reset();
  core_->Disconnect();
  // A later remote login must not dispatch its commands in the process.
  core_->Local = false;
}

// Made on first use and owned by the application; until then the shortcut hook treats the missing
// list as having no shortcuts.
TQXActionList* TClientApplication::GetActionList() {
  if (action_list_ == nullptr) action_list_ = new TQXActionList(this);
  return action_list_;
}

void TClientApplication::AddActions(std::initializer_list<TQXCustomAction*> actions) {
  GetActionList()->AddActions(actions);
}

void TClientApplication::SetTitle(const std::string& text) {
  if (Application != nullptr) Application->SetTitle(text);
  if (main_form_ != nullptr) main_form_->SetCaption(text);
}

void TClientApplication::Terminate() {
  if (Application != nullptr) Application->Terminate();
  terminating_ = true;
}

void TClientApplication::PostCall(const TDeferredCall& call) { AppSignals()->PostCall(call); }
void TClientApplication::PostCallOnce(const TDeferredCall& call) { AppSignals()->PostCallOnce(call); }

// Takes ownership and frees the object when the posted command comes back, so the object may still
// be in use by the calls now running. The command carries a handle and no pointer: if the object
// is gone by then, the lookup finds no entry.
void TClientApplication::DeferFree(TObject* object) {
  if (object == nullptr) return;
  TDeferred held;
  held.Object.reset(object);
  int32_t handle = TObjectHandles::HandleOf(object);
  if (handle == 0) {
    // An object without a handle gets one here, and the entry keeps it alive until the command
    // arrives.
    held.OwnHandle = std::make_unique<TObjectHandle>(object);
    handle = held.OwnHandle->Value();
  }
  // A second DeferFree of an object already held changes nothing.
  if (deferred_.count(handle) != 0) {
    // Without this, leaving the method would delete the object while the first entry still owns
    // it.
    held.Object.release();
    return;
  }
  // A component may still be freed by its owner first: the entry then goes without freeing.
  if (auto* component = dynamic_cast<TComponent*>(object)) component->FreeNotification(this);
  deferred_.emplace(handle, std::move(held));
  loop_back_->PostToObject(this, kLoopFree, {handle});
}

void TClientApplication::FreeDeferred(int32_t handle) {
  auto it = deferred_.find(handle);
  if (it == deferred_.end()) return;  // not an object DeferFree took
  // The entry leaves the map before the object is destroyed, so a destructor that calls DeferFree
  // or reaches Notification does not meet it. The entry's own handle goes before the object it
  // refers to.
  TDeferred held = std::move(it->second);
  deferred_.erase(it);
  held.OwnHandle.reset();
  if (auto* component = dynamic_cast<TComponent*>(held.Object.get())) RemoveFreeNotification(component);
  held.Object.reset();
}

void TClientApplication::Notification(TComponent* component, TComponentOperation operation) {
  TCustomApplication::Notification(component, operation);
  if (operation != opRemove) return;
  for (auto it = deferred_.begin(); it != deferred_.end(); ++it) {
    if (it->second.Object.get() != component) continue;
    // Freed elsewhere: the entry forgets it (the posted command then finds no entry).
    it->second.Object.release();
    // The pointer had to be given up before this erase: the component is already being destroyed,
    // and an entry still owning it would delete it a second time.
    deferred_.erase(it);
    return;
  }
}

// The call waits in the map and only its key travels. With 4 as the last key and 5 still waiting,
// the new call is stored under 6.
void TClientApplication::PostLoopBackCall(const TDeferredCall& call) {
  int32_t key = last_loop_back_call_ + 1;
  if (key <= 0) key = 1;
  while (loop_back_calls_.count(key) != 0) ++key;
  last_loop_back_call_ = key;
  loop_back_calls_[key] = call;
  loop_back_->PostToObject(this, kLoopCall, {IntCell(key)});
}

void TClientApplication::HandleLoopBack(int32_t command, TObjMaker& params, TObjMaker*) {
  switch (command) {
    case kLoopFree:
      FreeDeferred(params.GetInt(1));
      break;
    case kLoopStart:
      // Cleared before Start, so that if Start throws, the next activation can post another
      // request.
      start_posted_ = false;
      Start();
      break;
    case kLoopCall: {
      PCell cell = params.GetCell(1);
      if (cell == nullptr || CellType(cell) != ctInt) return;
      auto it = loop_back_calls_.find(CellToInt(cell));
      if (it == loop_back_calls_.end()) return;
      // Copied and erased before it runs, so a call that posts itself again, as
      // EndSessionAfterModalLoops does, gets an entry of its own and the old key cannot run twice.
      const TDeferredCall call = it->second;
      loop_back_calls_.erase(it);
      if (call.Code != nullptr) call.Code(call.Object);
      break;
    }
    default:
      break;
  }
}

void TClientApplication::HandleClApp(int32_t, TObjMaker&, TObjMaker*) {}

// The parameter is the address of a TAppMessage. Listeners of message_signal_ see the message
// before it is routed to the two transports.
void TClientApplication::HandleAppMessage(TObject*, intptr_t param) {
  auto* record = reinterpret_cast<TAppMessage*>(param);
  if (record == nullptr || record->Msg == nullptr) return;
  message_signal_->Emit(param);
  RouteAppMessage(loop_back_, core_, *record->Msg, record->Handled);
}

void TClientApplication::HandleMainFormActivate(TObject*) {
  if (TMainPanel* panel = GetMainPanel()) {
    panel->Show();
    panel->BringToFront();
  }
  // One start request at a time: activations before the loop took it post nothing more.
  if ((State() & kStartedBit) == 0 && !start_posted_) {
    start_posted_ = true;
    loop_back_->PostToObject(this, kLoopStart);
  }
}

void TClientApplication::HandleMainFormClose(TObject*, TCloseAction& action) {
  if (OnCloseMain) OnCloseMain(this, action);
}

// While CancelModalLoops answers true, the method posts itself and returns, which gives the
// cancelled loops a chance to unwind. EndSession runs on the first pass that answers false, or at
// once when there is no session.
void TClientApplication::EndSessionAfterModalLoops() {
  if ((Session() != nullptr || server_session_ != nullptr) && TQXCustomForm::CancelModalLoops()) {
    PostLoopBackCall(DeferredMethod<&TClientApplication::EndSessionAfterModalLoops>(this));
    return;
  }
  EndSession();
}

void TClientApplication::HandleDisconnect(TObject*) {
  ShowError("Произошел разрыв соединения с сервером.", kErrorCaption);
  // The notice may arrive inside a dialog's modal loop.
  EndSessionAfterModalLoops();
}

// EAbort ends here without a report or a notice. A quiet exception skips the report, yet the user
// is still notified of it.
void TClientApplication::HandleException(const Exception& e) {
  TCustomApplication::HandleException(e);
  if (dynamic_cast<const EAbort*>(&e) != nullptr) return;
  if (!IsQuietException(e)) {
    try {
      ReportError(e);
    } catch (...) {
      // A failing report must not hide the error itself.
    }
  }
  NotifyError(e.Message(), kErrorCaption);
}

void TClientApplication::ReportError(const Exception& e) {
  TSysLog::WriteFmtTo(kLogChannel, "Ошибка: %s", {e.Message()});
  TErrorSnap snap(kErrorCaption, SysLogFileName(), "Client");
  // A snapshot can be posted only to a connected remote server; a local session or a lost
  // connection saves it to a folder.
  if (IsLocal() || !core_->IsConnected()) {
    snap.SaveToFolder();
    return;
  }
  app_connection_->Post(session_protocol::kSrvAppErrorSnapshot, {TMakerValue(static_cast<PCell>(snap.ToObj()))});
}

void TClientApplication::SyncClockWithServer() {
  // An inactive transport answers a call at once with the last reply: no time of the server there.
  if (IsLocal() || !core_->Active || !core_->IsConnected()) return;
  TObjMaker& result = app_connection_->CallNoArgs(session_protocol::kSrvAppTime);
  ApplyServerTime(result);
}

void TClientApplication::LoadPainter() {
  TConfigStore store(kPainterStore);
  // Without a stored value the painter stays as the constructor made it.
  if (PCell cell = store.ReadValue(kPainterValue)) painter_->LoadFromCell(cell);
}

void TClientApplication::SavePainter() {
  TConfigStore store(kPainterStore);
  store.WriteValue(kPainterValue, painter_->SaveToCell().release());
}

// The application's Run only prepares the window and returns; Application's Run then processes
// messages until termination. The unique_ptr destroys the client application after that loop, also
// when on_ready throws.
void RunClientApplication(const std::function<void(TClientApplication& app)>& on_ready) {
  auto app = std::make_unique<TClientApplication>(nullptr);
  app->Run();
  if (on_ready) on_ready(*app);
  Application->Run();
}

}  // namespace qx
