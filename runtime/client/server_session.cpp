/*
 * Runs a user's session on the server side. TServerApplication installs one TServerSession at a
 * time and starts it; the session authorises the user, ties its data source group to a seance and
 * sends the global variables to the client. Both answer messages arriving on the application's
 * transport, which must be set before Run and StartSession. Error snapshots sent by clients also
 * end here and are measured against limits per session and for the whole folder before they are
 * saved.
 */
#include "runtime/client/server_session.h"

#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/om/om_global.h"
#include "model/om/om_users.h"
#include "model/om/om_vars.h"
#include "model/session/transaction_engine.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "runtime/client/error_snap.h"
#include "runtime/client/serv_transport.h"
#include "runtime/client/session_protocol.h"
#include "runtime/client/session_settings.h"
#include "runtime/core/plugins.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/dataread/seance.h"
#include "runtime/records/var_list.h"
#include "runtime/starter/data_starter.h"

namespace qx {

namespace {

const char kLoginFailed[] = "Ошибка авторизации. Проверьте имя и пароль.";
const char kSnapshotLog[] = "SrvApp";

// What clients may leave as error snapshots: per session, and in the whole "Errors" folder. A
// snapshot is two files; the size counted is what they hold.
constexpr int32_t kSnapshotsPerSession = 20;
// 32 << 20 is 33,554,432 bytes; the refusal text shifts it back by 20 to print 32.
constexpr int64_t kSnapshotBytesPerSession = int64_t{32} << 20;
constexpr int64_t kSnapshotBytesInTotal = int64_t{256} << 20;

// The bytes of the files in the folder and in its direct sub-folders (the layout the snapshots are
// stored in); 0 for a missing folder.
int64_t SnapshotFolderBytes(const std::string& folder) {
  int64_t bytes = 0;
  for (const TDirEntry& entry : ListDirectory(folder, "*")) {
    if (!entry.is_dir) {
      bytes += entry.size;
      continue;
    }
    for (const TDirEntry& inner : ListDirectory(PathCombine(folder, entry.name), "*"))
      if (!inner.is_dir) bytes += inner.size;
  }
  return bytes;
}

// What the variables may load a user's stored values from: the server and the seance's read
// session.
class TUserDataStore : public TObject {
public:
  // The read session is borrowed: PublishGlobals makes the store inside its read of the seance and
  // drops it there.
  TUserDataStore(int32_t server_id, TState2* read_session) : ServerId(server_id), ReadSession(read_session) {}
  int32_t ServerId;
  TState2* ReadSession;
};

}  // namespace

PCell ServerTimeCell(TDateTime time) {
  const double days = time;
  uint64_t bits;
  // The bits are copied unchanged into an integer so that PutLE64 fixes the byte order whatever
  // the machine. For example, 1.5 days has the bits 3FF8000000000000 and is stored as 00 00 00 00
  // 00 00 F8 3F.
  std::memcpy(&bits, &days, sizeof bits);
  uint8_t data[8];
  PutLE64(data, bits);
  return CellCreate(ctNone, data, sizeof data);
}

bool CellToServerTime(const PCell cell, TDateTime& time) {
  if (cell == nullptr || CellDataSize(cell) != 8) return false;
  const uint64_t bits = GetLE64(CellData(cell));
  double days;
  std::memcpy(&days, &bits, sizeof days);
  time = days;
  return true;
}

bool ServesRemotePeer(const TCustomTransport* transport) {
  // The transport's class alone decides; a null transport gives false.
  return dynamic_cast<const TServCoreTransport*>(transport) != nullptr;
}

// --- TServerSession ---

TServerSession::TServerSession(TComponent* owner)
    : TCustomSession(owner), seance_(std::make_unique<TSCSeance>()), srv_group_(new TDSSrvGroup(this)) {
  SetDSGroup(srv_group_);
}

TServerSession::~TServerSession() {
  Destroying();
  StopIfStarted();
  // The group's sources and the server settings read through the seance: they go before it.
  for (int i = ComponentCount() - 1; i >= 0; --i)
    if (auto* setting = dynamic_cast<TServerSetting*>(Components(i))) delete setting;
  // The inherited pointer is cleared before the delete, so the base class is not left with a freed
  // group. The seance is a member and is destroyed only after this body has ended.
  SetDSGroup(nullptr);
  delete srv_group_;
  srv_group_ = nullptr;
}

void TServerSession::StartSession() {
  TCustomSession::StartSession();
  if (Application == nullptr || Application->Transport() == nullptr) RaiseAlgorithmError("Application.Transport <> nil");
  TCustomTransport* transport = Application->Transport();
  srv_group_->SetTransport(transport);
  srv_group_->RemotePeer = ServesRemotePeer(transport);
  const auto* server_app = dynamic_cast<const TServerApplication*>(Application);
  seance_->ServerId = server_app != nullptr ? server_app->ServerId : 1;
  transport->RegisterHandler(session_protocol::kServerSession, MessageHandler<&TServerSession::HandleMessage>(this));
  // Set right after the registration and before CheckLogin can raise, so that a StopSession
  // following a failed login still removes the handler.
  handler_registered_ = true;
  if (User == 0) CheckLogin();
  seance_->User = static_cast<int32_t>(User);
  srv_group_->Seance = seance_.get();
  PublishGlobals();
}

void TServerSession::CheckLogin() {
  // In a read block a password still stored in the clear cannot be rewritten as a hash, so the
  // user check refuses it there.
  TIDO ido = 0;
  bool found = false;
  {
    TReadBlock read(InstalledTransactionEngine());
    found = OMUsers().Authorise(LoginInfo.UserName, LoginInfo.Password, ido);
  }
  // Raised only after the read block has closed; found and ido are declared outside it to carry
  // the result here.
  if (!found) RaiseError(kLoginFailed);
  User = ido;
}

void TServerSession::StopSession() {
  TCustomSession::StopSession();
  // A start that raised for a missing application or transport never set the flag, so this return
  // also keeps the line below from using a null pointer.
  if (!handler_registered_) return;
  handler_registered_ = false;
  Application->Transport()->UnregisterHandler(session_protocol::kServerSession);
}

void TServerSession::HandleMessage(int32_t command, TObjMaker& params, TObjMaker*) {
  if (command != session_protocol::kSrvSessionNewSetting) return;
  // Made whole before the session takes it: a setting whose name is taken is not kept.
  auto setting = std::make_unique<TServerSetting>(nullptr);
  setting->Group = srv_group_;
  setting->SetSettingId(params.GetInt(1));
  setting->SetTransport(Application->Transport());
  InsertComponent(setting.release());
}

void TServerSession::PublishGlobals() {
  TDistributedMaker& maker = Variables()->Maker();
  // The record gets its names and transport before any variable is loaded or added, so the closing
  // Flush has a destination.
  maker.RemoteName = session_protocol::kClientVars;
  maker.SetOwnName(session_protocol::kServerVars);
  maker.SetTransport(Application->Transport());

  {
    // The store is declared after the read and therefore goes first, while the read it points into
    // is still open.
    TSeanceRead read(*seance_);
    TUserDataStore store(seance_->ServerId, seance_->State());
    Variables()->LoadUserValues(&store);
  }

  if (TOMGlobal* global = OMGlobal()) {
    TOMEntity* cursor = nullptr;
    while (global->NextVar(cursor)) {
      auto* var = dynamic_cast<TOMGlobalVar*>(cursor);
      if (var == nullptr) continue;
      // The collection takes ownership of what it is given, so it gets a clone and the model keeps
      // its own address. A variable already held, perhaps with a value loaded above, is left alone
      // and the unused clone is freed.
      std::unique_ptr<TOMVarAddr> addr = var->Address()->Clone();
      if (!Variables()->Contains(addr.get())) Variables()->Add(std::move(addr));
    }
  }
  Variables()->Flush();
}

// --- TServerApplication ---

TServerApplication::TServerApplication(TComponent* owner) : TCustomApplication(owner) {}

TServerApplication::~TServerApplication() {
  Destroying();
  app_connection_.reset();
  SetSession(nullptr);
}

void TServerApplication::Run() {
  TCustomApplication::Run();
  if (Transport() == nullptr) RaiseAlgorithmError("Transport <> nil");
  // Set before the plug-ins are created, so that it already holds for handlers they may register.
  Transport()->HandleErrors = true;
  CreatePlugins(TCoreNetworkPlugin::StaticClass());
  CreatePlugins(TCoreNetworkServerPlugin::StaticClass());
}

void TServerApplication::StartSession(const TUserLoginInfo& login_info, TIDO user_ido) {
  // This check stands outside the try block: a repeated start raises without reaching
  // SetSession(nullptr) below, and the running session survives.
  if (Session() != nullptr) RaiseError("Повторный запуск сессии");
  if (Transport() == nullptr) RaiseAlgorithmError("Transport <> nil");
  try {
    // The change signal is held back while the session is filled in and installed. Both paths
    // unblock it, since an exception would otherwise leave it blocked for later sessions.
    SessionChangedSignal()->Block();
    try {
      auto* session = new TServerSession(this);
      session->Application = this;
      session->LoginInfo = login_info;
      session->User = user_ido;
      SetSession(session);
    } catch (...) {
      SessionChangedSignal()->Unblock(false);
      throw;
    }
    SessionChangedSignal()->Unblock(false);
    // One connection for the application's life: a session that failed to start leaves it for the
    // next one.
    if (app_connection_ == nullptr)
      app_connection_ = std::make_unique<TTransportConnection>(
          Transport(), MessageHandler<&TServerApplication::HandleMessage>(this), session_protocol::kClientApp, session_protocol::kServerApp);
    // An error in any of these three steps reaches the outer catch, which clears the session, so
    // that the next StartSession is not refused as a repeated one.
    Session()->Start();
    DoSessionStarted();
    Session()->AfterStart();
  } catch (...) {
    SetSession(nullptr);
    throw;
  }
}

void TServerApplication::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  switch (command) {
    case session_protocol::kSrvAppErrorSnapshot:
      // A refused snapshot does not reach the callback. The callback is tested too, because
      // calling an empty std::function throws.
      if (StoreErrorSnapshot(params.GetCell(1)) && OnErrorSnapshot) OnErrorSnapshot(this);
      break;
    case session_protocol::kSrvAppTime:
      if (reply != nullptr) reply->PutCell(1, ServerTimeCell(NowDateTime()));
      break;
    default:
      break;
  }
}

bool TServerApplication::StoreErrorSnapshot(const PCell cell) {
  TErrorSnap snap;
  snap.LoadFromObj(cell);
  THostInfo peer;
  if (auto* transport = dynamic_cast<TServCoreTransport*>(Transport()); transport != nullptr && transport->Socket() != nullptr)
    peer = transport->Socket()->PeerInfo;
  // Only the part after "Errors\" has its characters replaced, so that separator stays while one
  // inside the peer's name becomes "_": a host "a/b" is filed under "a_b".
  snap.Folder = "Errors\\" + ReplaceInvalidFileChars(Format("%s (%s)", peer.Name, peer.Address), '_');
  const std::string log = GetLogFileName();
  if (!log.empty() && FileExists(NormalizePath(ExpandStartupPath(log)))) snap.AddLogTail(log, "Server");

  // The counts start again with each session.
  if (snapshot_session_ != Session()) {
    snapshot_session_ = Session();
    session_snapshots_ = 0;
    session_snapshot_bytes_ = 0;
  }
  // Measured after the log tail was added, so the tail counts against the limits as well.
  const int64_t size = static_cast<int64_t>(snap.Text.size()) + 2 + CellDataSize(snap.Screenshot.get());
  std::string refused;
  // The cheap counters are tested first, and the folder is walked only when both pass. With 30 MB
  // already stored in the session, a snapshot of 2 MB reaches exactly 32 MB and is accepted, while
  // one of 3 MB is refused.
  if (session_snapshots_ >= kSnapshotsPerSession) {
    refused = Format("уже %d за сеанс", {kSnapshotsPerSession});
  } else if (session_snapshot_bytes_ + size > kSnapshotBytesPerSession) {
    refused = Format("больше %d МБ за сеанс", {static_cast<int32_t>(kSnapshotBytesPerSession >> 20)});
  } else if (SnapshotFolderBytes(NormalizePath(ExpandStartupPath("Errors"))) + size > kSnapshotBytesInTotal) {
    refused = Format("в папке \"Errors\" больше %d МБ", {static_cast<int32_t>(kSnapshotBytesInTotal >> 20)});
  }
  if (!refused.empty()) {
    TSysLog::WriteTo(kSnapshotLog, Format("Снимок ошибки от %s (%s) не сохранён: %s", {peer.Name, peer.Address, refused}));
    return false;
  }
  snap.SaveToFolder();
  // Counted only after SaveToFolder has returned, so a save that throws uses up none of the
  // session's allowance.
  ++session_snapshots_;
  session_snapshot_bytes_ += size;
  // The rule of the data start, held now too: the oldest beyond the count go.
  PruneSnapshotFolder(NormalizePath(ExpandStartupPath(snap.Folder)), QXGlobalInfo().ErrorsFilesLimit());
  return true;
}

// A session of another class gives nil here, the same as no session, and raises nothing.
TServerSession* TServerApplication::GetSession() const { return dynamic_cast<TServerSession*>(Session()); }

std::string TServerApplication::GetLogFileName() const { return SysLogFileName(); }

}  // namespace qx
