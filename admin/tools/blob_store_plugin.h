// The document store plug-in (unit "DP_BlobStore", log channel "DP_BlobStore"): documents are whole
// files kept in the server's blob store (storage/blob/blob_store.h) with numbered versions and a
// check-out mark. One class serves both halves over the transport name "TBlobStorePlugin": the server
// half answers the commands below against the server's blob store; the client half offers the
// operations the document windows and the document fields call, keeps local working copies in a
// folder of its own and opens them with the desktop's program for the file.
//
// A document is named by its blob identifier (counting up from 1; 0 is no document); versions are
// numbered from 1, a version index of 0 in a request meaning the latest. Users are IDOs of user objects.
//
// Commands (field 3 of the request the parameters, the reply's parameter record the results):
//    1 info: 1 INT blob -> 1 STR name, 2 INT author of the latest version (0 none), 3 STR his login,
//      4 FLOAT time of the latest version, 5 INT versions, 6 INT holder (0 free), 7 STR his login,
//      8 FLOAT check-out time, 9 BOOL true, 10 INT check value of the latest content (0 none)
//    2 create: 1 STR name, 2 raw cell content -> 1 INT the new blob (version 1 by the session's user)
//    3 open: 1 INT blob, 2 INT version index, 3 INT mode (0 view, 1 edit, 2 see below) -> 1 INT the
//      session's user, 2 STR name, 3 raw cell content, 4 BOOL editable, 5 BOOL held before. Mode 1
//      refuses an older version ("Недопустимо открытие старой версии объекта на запись") and a
//      document another user holds ("Объект захвачен другим пользователем"), and checks a free one
//      out to the caller; mode 2 checks a free document out only for an older version.
//    4 cancel the check-out; 5 check in: 1 INT blob, 2 raw cell -> a new version only when the
//      bytes differ from the latest; the check-out ends either way
//    6 version: 1 INT blob, 2 INT index -> 1 INT author, 2 STR login, 3 FLOAT time
//    7 rollback: 1 INT blob, 2 INT version, 3 INT user -> the version's content again as a new
//      version, only when it differs from the latest; a checked-out document refuses
//    8 checked out: 1 INT user (0 all) -> 1 the blobs as an index record; 9 all -> 1 the blobs 1..
//      the highest handed out; 10 -> 1 INT the session's user; 11 state: 1 INT blob -> 1 FLAGS one
//      byte: bits 0, 1, 4 for any blob, 2 and 3 when checked out
//   12 rename: 1 INT blob, 2 STR name; 13 take away: 1 INT blob (as 4, for whoever holds it)
// Unknown numbers are ignored. Errors travel back as the reply's error text.
//
// The server does not take the client's word: the acting user is always the server session's user;
// 7 refuses a user in field 3 other than that one, 4 and 5 refuse a caller who does not hold the
// document, 12 refuses a document someone else holds, and 13 serves only designers and
// administrators.
//
// Local copies (client half): the local store of storage/blob/local_blob_store.h under the start-up
// folder's "blobs/Local", made at session start and freed at its end; a copy for reading goes into the
// folder of user 0, an editable one into the user's. The local file's name comes from the document's
// name through LocalDocumentName, which never leaves the copy's folder; copies never carry an execute
// permission, and a file that the system would run as a program is opened only after the user agreed.
// Opening goes through OpenDocumentAndWait (platform/process.h), which waits for "xdg-open" only:
// the viewer it hands the file to runs on, and nobody learns when the user closed it.
//
// Main thread (the thread that dispatches the transport's messages).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;
class TSysLog;

// The log channel "DP_BlobStore".
const TSysLog& BlobStoreLog();

struct TBlobInfo {
  bool Exists = false;
  std::string Name;
  int32_t LastUser = 0;
  std::string LastUserName;
  TDateTime LastTime = 0;
  int32_t VersionCount = 0;
  int32_t CheckOutUser = 0;
  std::string CheckOutUserName;
  TDateTime CheckOutTime = 0;
  int32_t LastChecksum = 0;
};

struct TBlobVersionInfo {
  int32_t User = 0;
  std::string UserName;
  TDateTime Time = 0;
};

// Open modes of command 3.
constexpr int32_t kBlobOpenView = 0;
constexpr int32_t kBlobOpenEdit = 1;
constexpr int32_t kBlobOpenOldVersion = 2;

class TBlobStorePlugin : public TCoreNetworkPlugin {
  QX_CLASS(TBlobStorePlugin, TCoreNetworkPlugin)

public:
  enum Command : int32_t {
    kCmdInfo = 1,
    kCmdCreate = 2,
    kCmdOpen = 3,
    kCmdCancelCheckOut = 4,
    kCmdCheckIn = 5,
    kCmdVersion = 6,
    kCmdRollback = 7,
    kCmdCheckedOut = 8,
    kCmdAll = 9,
    kCmdUser = 10,
    kCmdState = 11,
    kCmdRename = 12,
    kCmdTakeAway = 13,
  };

  explicit TBlobStorePlugin(TCustomApplication* application);
  // Frees the local store, then the base frees the connection.
  ~TBlobStorePlugin() override;

  // Client half: a new local store under "blobs/Local" of the start-up folder, started ("Work_Started"
  // when it was); both halves forget the cached user.
  void SessionStarted() override;
  // Client half: the local store stopped and freed.
  void SessionStopped() override;
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override;

  // The catalogue action (no shortcut); it opens the document catalogue to browse.
  TQXAction* CatalogueAction() const { return catalogue_action_; }

  // --- client operations (synchronous calls on the plug-in's connection) ---

  // The user of this half's session: the server session's own when one is at hand, else command 10
  // (its answer cached until the next session start).
  int32_t CurrentUserID();
  // False for blob 0 (nothing sent); else command 1 into info and true. With raise_on_failure a false
  // result or a failed call raises "not Blob_GetInfo" in place of the call's own error.
  bool GetBlobInfo(int32_t blob_id, TBlobInfo& info, bool raise_on_failure);
  // "not FileExists(AFullFileName)" for a missing file; else command 2 with the file's name without
  // its folder and its bytes. The new blob.
  int32_t CreateBlobFromFile(const std::string& full_file_name);
  // The system's file-open dialog; a chosen file becomes a new blob (logged "Создан Блоб... <id> из
  // файла<path>") and blob_id receives it. False when the dialog was cancelled.
  bool AddBlobFromDialog(int32_t* blob_id = nullptr);
  // The local copy of a version (0 the latest) in the mode, written or kept as the header says; its
  // full path.
  std::string GetLocalCopy(int32_t blob_id, int32_t version, int32_t mode);
  // GetLocalCopy, then the copy opened with the desktop's program (a file the system would run asks
  // first; no opening without a Yes). A failing open raises.
  void OpenBlob(int32_t blob_id, int32_t mode, int32_t version);
  // Command 4; nothing for blob 0.
  void CancelCheckOut(int32_t blob_id);
  // Command 13 (the server serves designers and administrators only).
  void TakeAway(int32_t blob_id);
  // The current user's local copy sent as command 5. Every failure raises (the local file missing,
  // the transport, the server), and the local copy stays as it is.
  void CheckIn(int32_t blob_id);
  // False when blob or index is 0; else command 6 and true.
  bool GetVersionInfo(int32_t blob_id, int32_t index, TBlobVersionInfo& info);
  // The trimmed name; "Имя не задано." for a name of blanks, before anything is sent.
  void RenameBlob(int32_t blob_id, const std::string& name);
  // "параметры не заданы" when either is 0; else command 7 with the current user.
  void RollbackToVersion(int32_t blob_id, int32_t version);
  // Command 8 (user 0: every checked-out document).
  std::vector<int32_t> CheckedOutBlobs(int32_t user);
  // Command 9.
  std::vector<int32_t> AllBlobs();

  // How OpenBlob asks before opening a file the system would run (tests); unset, a Yes/No box.
  static inline bool (*ConfirmRun)(const std::string& path) = nullptr;
  // The file-open dialog of AddBlobFromDialog (tests): the chosen path, or empty when cancelled.
  static inline std::string (*ChooseFile)() = nullptr;

private:
  // The server session's user of this half; "Сессия сервера не запущена" without one.
  int32_t SessionUser() const;
  void Serve(int32_t command, TObjMaker& params, TObjMaker& reply);

  TQXAction* catalogue_action_ = nullptr;  // owned component
  int32_t current_user_ = 0;
  bool owns_local_store_ = false;
};

// The client application's instance (checked: "нет плагина TBlobStorePlugin" without one).
TBlobStorePlugin& GetBlobStorePlugin();

// The local file name of a document: the name with the characters that file names cannot hold made
// "_"; an empty name, and one that could leave or spoil the copy's folder (a separator, a leading
// dot, "." or "..", a part of "Caption.ini"), gives the blob's number in decimal followed by ".txt".
std::string LocalDocumentName(const std::string& name, int32_t blob_id);
// The identifiers (blobs, users) as the index record of field index, and read back from one ("Неверный
// список в ответе сервера" when the field holds no such record).
void PutIDList(TObjMaker& maker, int32_t index, const std::vector<int32_t>& ids);
std::vector<int32_t> GetIDList(const TObjMaker& maker, int32_t index);
// True for a file the system would run as a program when opened: an executable or script type by
// its extension, or content that starts as a script ("#!") or an ELF program does.
bool IsRunnableDocument(const std::string& path);

// Registers the plug-in class (PluginClasses must exist) and makes the log channel.
void BlobStorePluginInitialize();

}  // namespace qx
