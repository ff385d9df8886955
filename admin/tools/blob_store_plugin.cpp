/*
 * Moves whole files between local working copies and the server's versioned store, with both ends
 * of each request in one class. A client operation packs its parameters and calls the connection;
 * on the server HandleMessage leads to Serve, which finds the store and the session's user and
 * dispatches through kServeTable. Parameter and result field numbers must agree on both ends.
 * Editing is a cycle: GetLocalCopy checks out and writes the file, then CheckIn sends it back or
 * CancelCheckOut gives it up. SessionStarted has to create the local store before copies can be
 * made.
 */
#include "admin/tools/blob_store_plugin.h"

#include "admin/tools/blob_dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>

#include "controls/core/actions.h"
#include "controls/dialogs/message_box.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/containers/containers.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/values/session_context.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/sysutils.h"
#include "platform/ui/file_dialogs.h"
#include "runtime/client/client_app.h"
#include "runtime/client/server_session.h"
#include "storage/blob/blob_store.h"
#include "storage/blob/local_blob_store.h"

namespace qx {

namespace {

constexpr const char kCaptionIni[] = "Caption.ini";

// Raises instead of returning null, so the Serve functions can use the reference without a check
// of their own.
TQXBlobStoreCustom& ServerStore() {
  TQXBlobStoreCustom* store = BlobStore();
  if (store == nullptr || !store->Started()) RaiseError("Хранилище документов не запущено");
  return *store;
}

// Only a file-based store passes the cast; GetLocalCopy depends on this when it downcasts a copy
// to TQXFileLocalBlob to get its path.
TQXFileLocalBlobStore& LocalStore() {
  auto* store = dynamic_cast<TQXFileLocalBlobStore*>(LocalBlobStore());
  if (store == nullptr || !store->Started()) RaiseError("Локальное хранилище документов не запущено");
  return *store;
}

// A user's login name; "" for no user. The names are read inside a read block of their own when the
// thread has no session context.
std::string LoginOf(int32_t user, int32_t acting_user) {
  if (user == 0) return "";
  if (ThreadContext() != nullptr) return OMUsers().UserName(static_cast<TIDO>(user));
  TReadBlock read(InstalledTransactionEngine(), acting_user);
  return OMUsers().UserName(static_cast<TIDO>(user));
}

// The user whose kind is asked is also the one the read block runs for. As in LoginOf, an existing
// thread context is used in place of a new block.
int32_t UserKind(int32_t user) {
  if (ThreadContext() != nullptr) return OMUsers().UserKindOf(static_cast<TIDO>(user));
  TReadBlock read(InstalledTransactionEngine(), user);
  return OMUsers().UserKindOf(static_cast<TIDO>(user));
}

// The content of a local file as a raw cell.
TCellHolder FileCell(const std::string& path) {
  TQXFileBlobValue value;
  value.LoadFromFile(path);
  return value.AsCell();
}

// Read and write for the owner, nobody runs it: a working copy is a document, never a program.
void DropExecuteBits(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined is left alone without an error.
  if (::stat(path.c_str(), &st) != 0) return;
  const mode_t mode = st.st_mode & 07777;
  // Only the three execute bits go and the rest of the mode is kept: 0755 becomes 0644. A file
  // without them is not touched.
  if ((mode & 0111) != 0) ::chmod(path.c_str(), mode & ~static_cast<mode_t>(0111));
}

bool AskBeforeRunning(const std::string& path) {
  if (TBlobStorePlugin::ConfirmRun != nullptr) return TBlobStorePlugin::ConfirmRun(path);
  return Confirm("Открытие документа",
                 "Документ \"" + ExtractFileName(path) +
                     "\" может быть исполнен как программа. Открыть его?");
}

}  // namespace

const TSysLog& BlobStoreLog() {
  static const TSysLog log("DP_BlobStore");
  return log;
}

std::string LocalDocumentName(const std::string& name, int32_t blob_id) {
  const std::string nameless = std::to_string(blob_id) + ".txt";
  // The empty test has to come first, because front() on an empty string is undefined. Blob 12
  // named "a/b.doc" or ".profile" becomes "12.txt".
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.front() == '.') return nameless;
  // The local store takes the first entry that is no part of "Caption.ini" for the data file.
  const std::string_view caption = kCaptionIni;
  // The first test is case-sensitive and catches fragments such as "ini" or "Caption"; the second
  // catches the whole name in another case, such as "CAPTION.INI".
  if (caption.find(name) != std::string_view::npos || AnsiSameText(name, caption)) return nameless;
  return ReplaceInvalidFileChars(name, '_');
}

void PutIDList(TObjMaker& maker, int32_t index, const std::vector<int32_t>& ids) {
  TIndexList list;
  // The number itself is stored in the pointer slot and nothing is allocated, so the entries must
  // not be dereferenced or freed. GetIDList reverses the same casts.
  for (int32_t id : ids) list.Add(reinterpret_cast<void*>(static_cast<intptr_t>(id)));
  maker.PutIndexList(index, list);
}

std::vector<int32_t> GetIDList(const TObjMaker& maker, int32_t index) {
  std::unique_ptr<TIndexList> list = maker.GetIndexList(index);
  if (list == nullptr) RaiseError("Неверный список в ответе сервера");
  std::vector<int32_t> ids;
  // The list counts from 1, so the last valid index is Count() itself.
  for (int i = 1; i <= list->Count(); ++i)
    ids.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(list->GetItem(i))));
  return ids;
}

bool IsRunnableDocument(const std::string& path) {
  static constexpr std::array kRunnable = {".sh",  ".bash", ".zsh", ".csh", ".ksh", ".py",      ".pl",
                                           ".rb",  ".php",  ".js",  ".jar", ".run", ".bin",     ".desktop",
                                           ".exe", ".com",  ".bat", ".cmd", ".vbs", ".ps1",     ".msi",
                                           ".elf", ".out",  ".appimage", ".so", ".lnk", ".scr"};
  // The extension is tried first and needs no file access; only a name that gives no match leads
  // to reading the content.
  std::string ext = ExtractFileExt(path);
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can give for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (std::find(kRunnable.begin(), kRunnable.end(), ext) != kRunnable.end()) return true;
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  // A short or unreadable file is judged by the bytes that arrived: two are enough for "#!", the
  // ELF mark needs all four, and with none the answer is false.
  const std::streamsize got = in.gcount();
  if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
  return got == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

TBlobStorePlugin::TBlobStorePlugin(TCustomApplication* application) : TCoreNetworkPlugin(application) {
  // The lambda reads catalogue_action_ when the action is invoked, after this assignment. Null as
  // the first argument means that no chosen identifier is wanted back.
  catalogue_action_ = TQXAction::CreateCategorized(this, "", ClassName(), "", "",
                                                    [this](TObject*) { SelectBlob(nullptr, catalogue_action_); });
  // Under another kind of application the action exists but is not added to any application's
  // list.
  if (auto* client = dynamic_cast<TClientApplication*>(application)) client->AddActions({catalogue_action_});
}

TBlobStorePlugin::~TBlobStorePlugin() {
  // Covers destruction without a preceding SessionStopped, which clears the flag after freeing the
  // store itself.
  if (owns_local_store_) SetLocalBlobStore(nullptr);
}

void TBlobStorePlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  // Reset before the client test so that both halves drop the user of the previous session.
  current_user_ = 0;
  if (!IsClientSide()) return;
  // A store still owned from an earlier start is used again; the flag also keeps the plug-in from
  // later freeing a store that it did not install.
  if (!owns_local_store_) {
    SetLocalBlobStore(std::make_unique<TQXFileLocalBlobStore>(IncludeTrailingPathDelimiter(StartupDir()) +
                                                              "blobs/Local/"));
    owns_local_store_ = true;
  }
  LocalBlobStore()->StartWork();
}

void TBlobStorePlugin::SessionStopped() {
  TCoreNetworkPlugin::SessionStopped();
  if (!IsClientSide() || !owns_local_store_) return;
  // Work is stopped before the store is freed. The pointer is tested because the global store can
  // be unset while the flag is still true.
  if (LocalBlobStore() != nullptr) LocalBlobStore()->StopWork();
  SetLocalBlobStore(nullptr);
  owns_local_store_ = false;
}

// --- server half ---

int32_t TBlobStorePlugin::SessionUser() const {
  // On a session that is not a server session the cast gives null, so serving a command there ends
  // in this error.
  auto* server = dynamic_cast<TServerSession*>(GetSession());
  if (server == nullptr) RaiseError("Сессия сервера не запущена");
  return static_cast<int32_t>(server->GetUser());
}

void TBlobStorePlugin::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  // The range test relies on kCmdInfo being the lowest number and kCmdTakeAway the highest. A
  // command added after 13 needs this bound moved as well as an entry in kServeTable.
  if (command < kCmdInfo || command > kCmdTakeAway) return;
  if (reply != nullptr) {
    Serve(command, params, *reply);
    return;
  }
  // A post still acts; its answer goes nowhere.
  TObjMaker scratch = TObjMaker::CreateNew();
  Serve(command, params, scratch);
}

namespace {

// One served command: the server's store, the session's user, the call's parameters, its answer.
using TServeFunc = void (*)(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker& reply);

// Fills the fields that GetBlobInfo reads by the same numbers.
void ServeInfo(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker& reply) {
  std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(params.GetInt(1));
  // Null for a blob without versions; author, time and check value then go out as 0 and the
  // author's login as an empty text.
  std::unique_ptr<TQXBlobVersionCustom> last = blob->LastVersion();
  const int32_t holder = blob->CheckOutUser();
  const int32_t author = last ? last->User() : 0;
  reply.PutStr(1, blob->Caption());
  reply.PutInt(2, author);
  reply.PutStr(3, LoginOf(author, user));
  reply.PutFloat(4, last ? static_cast<double>(last->Time()) : 0.0);
  reply.PutInt(5, blob->VersionCount());
  reply.PutInt(6, holder);
  reply.PutStr(7, LoginOf(holder, user));
  reply.PutFloat(8, holder != 0 ? static_cast<double>(blob->CheckOutTime()) : 0.0);
  reply.PutBool(9, true);
  reply.PutInt(10, last ? static_cast<int32_t>(last->Checksum()) : 0);
}

void ServeCreate(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker& reply) {
  TQXFileBlobValue value;
  value.FromCell(params.GetCell(2));
  // The content goes in first because the caption can only be set on a blob that already has an
  // identifier.
  const int32_t id = store.AddBlob(value, user, 0);
  store.GetBlob(id)->SetCaption(params.GetStr(1));
  reply.PutInt(1, id);
}

void ServeOpen(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker& reply) {
  std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(params.GetInt(1));
  const int32_t index = params.GetInt(2);
  const int32_t mode = params.GetInt(3);
  const int32_t count = blob->VersionCount();
  // With three versions, indexes 0 and 3 both count as the latest and 2 as an older one.
  const bool latest = index == 0 || index == count;
  std::unique_ptr<TQXBlobVersionCustom> version;
  // A blob without versions leaves this null: index 0 then goes on to an empty content, while any
  // other index raises below.
  if (count > 0) version = blob->VersionByIndex(index == 0 ? count : index);
  if (index != 0 && version == nullptr)
    RaiseErrorFmt("Версия %d документа [%s] не найдена", index, blob->Caption());
  // Has to be taken before the check-outs below; afterwards a document just checked out would look
  // as if it had been held before, and the client would keep an outdated local file.
  const bool held_before = latest && blob->CheckOutUser() == user;
  if (mode == kBlobOpenEdit) {
    if (!latest) RaiseError("Недопустимо открытие старой версии объекта на запись");
    if (blob->IsCheckedOut() && blob->CheckOutUser() != user) RaiseError("Объект захвачен другим пользователем");
    // A document the caller already holds keeps its existing check-out.
    if (!blob->IsCheckedOut()) blob->CheckOut(user, 0);
  } else if (mode == kBlobOpenOldVersion && !latest && !blob->IsCheckedOut()) {
    // The document is checked out here, yet the reply still says not editable, because that also
    // requires the latest version.
    blob->CheckOut(user, 0);
  }
  reply.PutInt(1, user);
  reply.PutStr(2, blob->Caption());
  if (version) {
    std::unique_ptr<TQXBlobValueCustom> value = version->GetValue();
    reply.PutCell(3, value->AsCell().release());
  } else {
    // The client reads field 3 in every case, so a document without versions sends an empty
    // content rather than no cell.
    reply.PutCell(3, TQXFileBlobValue().AsCell().release());
  }
  // The mode plays no part: the holder gets an editable copy of the latest version even when he
  // asked only to view it.
  reply.PutBool(4, blob->CheckOutUser() == user && latest);
  reply.PutBool(5, held_before);
}

void ServeCancelCheckOut(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker&) {
  // Called without the second argument that ServeTakeAway passes, so this is the form for the
  // holder's own check-out.
  store.GetBlob(params.GetInt(1))->CheckCancel(user);
}

void ServeCheckIn(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker&) {
  TQXFileBlobValue value;
  value.FromCell(params.GetCell(2));
  store.GetBlob(params.GetInt(1))->CheckIn(value, user, 0);
}

void ServeVersion(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker& reply) {
  std::unique_ptr<TQXBlobVersionCustom> version = store.GetBlob(params.GetInt(1))->VersionByIndex(params.GetInt(2));
  // An index below 1 is refused whatever the store returned for it: 0 does not mean the latest
  // here, unlike in ServeOpen.
  if (version == nullptr || params.GetInt(2) < 1) RaiseErrorFmt("Версия %d документа не найдена", params.GetInt(2));
  reply.PutInt(1, version->User());
  reply.PutStr(2, LoginOf(version->User(), user));
  reply.PutFloat(3, static_cast<double>(version->Time()));
}

void ServeRollback(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker&) {
  // The new version is the session user's: nobody stores versions in another user's name.
  if (params.GetInt(3) != user) RaiseError("Откат документа допускается только от имени текущего пользователя");
  std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(params.GetInt(1));
  const int32_t number = params.GetInt(2);
  // The store is not asked for numbers below 1; they end in the same error as a version that does
  // not exist.
  std::unique_ptr<TQXBlobVersionCustom> version = number >= 1 ? blob->VersionByIndex(number) : nullptr;
  if (version == nullptr) RaiseErrorFmt("Версия %d документа [%s] не найдена", number, blob->Caption());
  std::unique_ptr<TQXBlobValueCustom> value = version->GetValue();
  // Later versions are kept. Going back to version 2 of 5 adds a version 6 with the content of 2,
  // unless that equals version 5.
  blob->AddVersionIfChanged(*value, user, 0);
}

void ServeCheckedOut(TQXBlobStoreCustom& store, int32_t, TObjMaker& params, TObjMaker& reply) {
  const int32_t whose = params.GetInt(1);
  PutIDList(reply, 1, whose == 0 ? store.CheckedOutAll() : store.CheckedOutBy(whose));
}

void ServeAll(TQXBlobStoreCustom& store, int32_t, TObjMaker&, TObjMaker& reply) {
  PutIDList(reply, 1, store.AllBlobIDs());
}

void ServeUser(TQXBlobStoreCustom&, int32_t user, TObjMaker&, TObjMaker& reply) {
  reply.PutInt(1, user);
}

void ServeState(TQXBlobStoreCustom& store, int32_t, TObjMaker& params, TObjMaker& reply) {
  const int32_t id = params.GetInt(1);
  uint8_t flags = 0;
  // Blob 0 gives a zero byte without asking the store. A free document gives 0x13, a checked-out
  // one 0x1F.
  if (id != 0) {
    flags = 0x01 | 0x02 | 0x10;
    if (store.GetBlob(id)->IsCheckedOut()) flags |= 0x04 | 0x08;
  }
  reply.PutCell(1, FlagsCell(&flags, 1));
}

void ServeRename(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker&) {
  std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(params.GetInt(1));
  // A free document can be renamed by any user, a checked-out one only by its holder.
  if (blob->IsCheckedOut() && blob->CheckOutUser() != user) RaiseError("Объект захвачен другим пользователем");
  blob->SetCaption(params.GetStr(2));
}

void ServeTakeAway(TQXBlobStoreCustom& store, int32_t user, TObjMaker& params, TObjMaker&) {
  // The kind is looked up on the server for the session's user; nothing in the request can
  // influence it.
  const int32_t kind = UserKind(user);
  if (kind != kUserKindDesigner && kind != kUserKindAdmin)
    RaiseError("Забрать документ у другого пользователя может только дизайнер или администратор");
  // The check-out is only ended, not passed on: the document is free afterwards, and the caller
  // has to open it for editing to hold it.
  store.GetBlob(params.GetInt(1))->CheckCancel(user, true);
}

struct TServeEntry {
  int32_t command;
  TServeFunc serve;
};

// Each number is paired with its function, so the order of the entries has no effect on which one
// is found. A number without an entry is ignored by Serve.
constexpr TServeEntry kServeTable[] = {
    {TBlobStorePlugin::kCmdInfo, ServeInfo},
    {TBlobStorePlugin::kCmdCreate, ServeCreate},
    {TBlobStorePlugin::kCmdOpen, ServeOpen},
    {TBlobStorePlugin::kCmdCancelCheckOut, ServeCancelCheckOut},
    {TBlobStorePlugin::kCmdCheckIn, ServeCheckIn},
    {TBlobStorePlugin::kCmdVersion, ServeVersion},
    {TBlobStorePlugin::kCmdRollback, ServeRollback},
    {TBlobStorePlugin::kCmdCheckedOut, ServeCheckedOut},
    {TBlobStorePlugin::kCmdAll, ServeAll},
    {TBlobStorePlugin::kCmdUser, ServeUser},
    {TBlobStorePlugin::kCmdState, ServeState},
    {TBlobStorePlugin::kCmdRename, ServeRename},
    {TBlobStorePlugin::kCmdTakeAway, ServeTakeAway},
};

}  // namespace

void TBlobStorePlugin::Serve(int32_t command, TObjMaker& params, TObjMaker& reply) {
  // Store and user are resolved before the lookup, so a stopped store or a missing server session
  // raises before any command function runs.
  TQXBlobStoreCustom& store = ServerStore();
  const int32_t user = SessionUser();
  const auto entry = std::find_if(std::begin(kServeTable), std::end(kServeTable),
                                  [command](const TServeEntry& e) { return e.command == command; });
  if (entry != std::end(kServeTable)) entry->serve(store, user, params, reply);
}

// --- client half ---

int32_t TBlobStorePlugin::CurrentUserID() {
  // A session at hand is asked every time; only the server's answer is kept.
  if (auto* server = dynamic_cast<TServerSession*>(GetSession())) return static_cast<int32_t>(server->GetUser());
  // 0 means not asked yet; SessionStarted puts it back so that a new login is not taken for the
  // previous one.
  if (current_user_ == 0) current_user_ = Connection()->CallNoArgs(kCmdUser).GetInt(1);
  return current_user_;
}

bool TBlobStorePlugin::GetBlobInfo(int32_t blob_id, TBlobInfo& info, bool raise_on_failure) {
  bool got = false;
  try {
    // For blob 0 info keeps whatever the caller had in it.
    if (blob_id != 0) {
      TObjMaker& reply = Connection()->Call(kCmdInfo, {blob_id});
      info.Exists = reply.GetBool(9);
      info.Name = reply.GetStr(1);
      info.LastUser = reply.GetInt(2);
      info.LastUserName = reply.GetStr(3);
      info.LastTime = reply.GetFloat(4);
      info.VersionCount = reply.GetInt(5);
      info.CheckOutUser = reply.GetInt(6);
      info.CheckOutUserName = reply.GetStr(7);
      info.CheckOutTime = reply.GetFloat(8);
      info.LastChecksum = reply.GetInt(10);
      got = true;
    }
  } catch (const std::exception&) {
    // With false the call's own exception goes on to the caller, who needs a catch for it; with
    // true it is dropped here and the general error below replaces it.
    if (!raise_on_failure) throw;
  }
  if (!got && raise_on_failure) RaiseError("not Blob_GetInfo");
  return got;
}

int32_t TBlobStorePlugin::CreateBlobFromFile(const std::string& full_file_name) {
  if (!FileExists(full_file_name)) RaiseError("not FileExists(AFullFileName)");
  // The whole file is read into memory before the request is made, so a read error leaves no blob
  // on the server.
  TCellHolder content(FileCell(full_file_name));
  return Connection()->Call(kCmdCreate, {ExtractFileName(full_file_name), TMakerValue(content.release())}).GetInt(1);
}

bool TBlobStorePlugin::AddBlobFromDialog(int32_t* blob_id) {
  std::string path;
  if (ChooseFile != nullptr) {
    path = ChooseFile();
  } else {
    TOpenDialog dialog;
    if (dialog.Execute()) path = dialog.FileName;
  }
  // An empty path stands for a cancelled choice from either source; blob_id is then left
  // unchanged.
  if (path.empty()) return false;
  const int32_t id = CreateBlobFromFile(path);
  if (blob_id != nullptr) *blob_id = id;
  BlobStoreLog().Write("Создан Блоб... " + std::to_string(id) + " из файла" + path);
  return true;
}

std::string TBlobStorePlugin::GetLocalCopy(int32_t blob_id, int32_t version, int32_t mode) {
  // Fetched before the request, because command 3 can check the document out: if the local store
  // is not running, the error comes while the server's state is still unchanged.
  TQXFileLocalBlobStore& local = LocalStore();
  TObjMaker& reply = Connection()->Call(kCmdOpen, {blob_id, version, mode});
  // The server's own answer names the user, and thereby the folder, so no separate CurrentUserID
  // call is needed.
  const int32_t user = reply.GetInt(1);
  const std::string name = LocalDocumentName(reply.GetStr(2), blob_id);
  TQXFileBlobValue content;
  content.FromCell(reply.GetCell(3));
  const bool editable = reply.GetBool(4);
  const bool held_before = reply.GetBool(5);

  // User 7 viewing a free document gets the copy in folder 0, and after opening it for editing in
  // folder 7. As ServeOpen computes them, held before implies editable.
  std::unique_ptr<TQXLocalBlobCustom> copy =
      local.GetUser(editable || held_before ? user : 0)->GetLocalBlob(blob_id);
  // A document held before keeps the file as its user left it, unsaved edits included.
  if (!held_before || !copy->Exists()) copy->SetValue(content);
  copy->SetFileName(name);
  auto* file_copy = static_cast<TQXFileLocalBlob*>(copy.get());
  // Asked only after SetFileName, so that the path carries the final name.
  const std::string path = file_copy->DataFilePath();
  DropExecuteBits(path);
  // Set on every call, since a kept file may still carry the state of an earlier opening.
  copy->SetReadOnly(!editable);
  return path;
}

void TBlobStorePlugin::OpenBlob(int32_t blob_id, int32_t mode, int32_t version) {
  // A check-out made here stays in force if the user answers No below or the desktop fails to open
  // the file; CheckIn or CancelCheckOut ends it.
  const std::string path = GetLocalCopy(blob_id, version, mode);
  if (IsRunnableDocument(path) && !AskBeforeRunning(path)) return;
  if (!OpenDocumentAndWait(path)) RaiseErrorFmt("Не удалось открыть документ \"%s\"", path);
}

void TBlobStorePlugin::CancelCheckOut(int32_t blob_id) {
  if (blob_id == 0) return;
  // Only the server's mark is removed; the local file stays. The next opening for editing finds
  // the document not held before and overwrites that file.
  Connection()->Call(kCmdCancelCheckOut, {blob_id});
}

void TBlobStorePlugin::TakeAway(int32_t blob_id) { Connection()->Call(kCmdTakeAway, {blob_id}); }

void TBlobStorePlugin::CheckIn(int32_t blob_id) {
  auto* copy_store = &LocalStore();
  // Must name the same folder that GetLocalCopy wrote to. Both identifiers come from the session's
  // user, there through the reply of command 3.
  std::unique_ptr<TQXLocalBlobCustom> copy = copy_store->GetUser(CurrentUserID())->GetLocalBlob(blob_id);
  // Tested before any content is sent, so a lost working file cannot become an empty version.
  if (!copy->Exists()) RaiseErrorFmt("Нет локальной копии документа %d", blob_id);
  std::unique_ptr<TQXBlobValueCustom> value = copy->GetValue();
  TCellHolder content(value->AsCell());
  // After success the local file remains, but the check-out has ended, so the next opening for
  // editing writes it anew from the server.
  Connection()->Call(kCmdCheckIn, {blob_id, TMakerValue(content.release())});
}

bool TBlobStorePlugin::GetVersionInfo(int32_t blob_id, int32_t index, TBlobVersionInfo& info) {
  // Index 0 is answered here because command 6 has no meaning for it; a negative index does reach
  // the server and is refused there.
  if (blob_id == 0 || index == 0) return false;
  TObjMaker& reply = Connection()->Call(kCmdVersion, {blob_id, index});
  info.User = reply.GetInt(1);
  info.UserName = reply.GetStr(2);
  info.Time = reply.GetFloat(3);
  return true;
}

void TBlobStorePlugin::RenameBlob(int32_t blob_id, const std::string& name) {
  const std::string trimmed = Trim(name);
  if (trimmed.empty()) RaiseError("Имя не задано.");
  Connection()->Call(kCmdRename, {blob_id, trimmed});
}

void TBlobStorePlugin::RollbackToVersion(int32_t blob_id, int32_t version) {
  if (blob_id == 0 || version == 0) RaiseError("параметры не заданы");
  // The user is sent only to be compared: ServeRollback refuses any value other than its own
  // session's user.
  Connection()->Call(kCmdRollback, {blob_id, version, CurrentUserID()});
}

std::vector<int32_t> TBlobStorePlugin::CheckedOutBlobs(int32_t user) {
  return GetIDList(Connection()->Call(kCmdCheckedOut, {user}), 1);
}

std::vector<int32_t> TBlobStorePlugin::AllBlobs() { return GetIDList(Connection()->CallNoArgs(kCmdAll), 1); }

TBlobStorePlugin& GetBlobStorePlugin() {
  TClientApplication* app = ClientApplication();
  // A missing application and an application without the plug-in both end as null and raise the
  // same error, so callers get a usable reference or an exception.
  auto* plugin = app != nullptr ? dynamic_cast<TBlobStorePlugin*>(app->FindPluginOf(TBlobStorePlugin::StaticClass()))
                                : nullptr;
  if (plugin == nullptr) RaiseError("нет плагина TBlobStorePlugin");
  return *plugin;
}

void BlobStorePluginInitialize() {
  (void)BlobStoreLog();
  RegisterPluginClass<TBlobStorePlugin>();
}

}  // namespace qx
