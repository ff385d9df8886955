// The client's self-update. A server offers the files below its folders "Client\Update" (replaced on
// the client whenever they differ) and "Client\Init" (installed when missing, never replaced); before
// each remote login the client compares that list with the one of its last update, kept in
// "files.lst" in the start-up folder, and downloads what changed in chunks of at most 51,200 bytes.
//
// The list travels as an object blob, one sub-record per entry numbered from 1: 1 STR the name,
// 2 the 16 bytes of the MD5 as a raw cell, 3 INT the size, 4 BOOL whether the file is an init file,
// 5 the 32 bytes of the SHA-256 as a raw cell (our servers send it; a list without it is checked by
// the MD5 alone). "files.lst" holds one line "%s %d %s" per entry (name, size, upper-case MD5), CR LF.
//
// Names are relative to the offered folder (on the client: to the start-up folder), with
// backslashes. Both halves refuse a name that could leave its folder: empty, absolute, with a drive,
// with an empty, "." or ".." part (either separator counts), with a zero byte, or one that resolves
// (symbolic links followed) outside the folder. A refused name writes nothing.
//
// A download goes to a new file beside its target (created exclusively, "<target>.$$$"), is checked
// for its size and digests, and only then renamed over the target; a failure or a lost connection
// leaves the old file as it was, and what a killed run left beside a target goes at the next update.
// A replacement keeps the permissions of the file it replaces; a file new to the client gets 0644. A target in use is downloaded to a unique "tmp.$$$" in the start-up folder instead,
// and the updater program (carried beside the program as "qxupdater", copied to a unique
// "updater.$$$" of mode 0700 and started with an argument vector) replaces it once the program has
// ended. "files.lst" gets an entry only for a file that is in place: an entry the updater still has
// to place is left out, and such a file is compared by its content at the next login.
//
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/containers.h"
#include "foundation/identifiers/md5.h"
#include "foundation/identifiers/sha256.h"
#include "foundation/cells/blob.h"
#include "platform/object.h"

namespace qx {

class TObjMaker;
class TTransportConnection;

// The largest piece of a file one command 8 moves.
constexpr int32_t kUpdateChunkSize = 51200;

class TFileInfo : public TObject {
public:
  TFileInfo() = default;
  // Name := path; the size and the digests of the file at path expanded against the start-up folder
  // (read whole). Raises the platform's error when it cannot be read, "Файл слишком велик" beyond
  // 2 GiB.
  explicit TFileInfo(const std::string& path);

  std::string Name;
  TMD5Digest Digest{};
  int32_t Size = 0;
  bool IsInit = false;
  // The SHA-256 of the content; HasSha256 false when the list did not carry it.
  TSHA256Digest Sha256{};
  bool HasSha256 = false;

  // The fields of the sub-record the maker stands on.
  void LoadFromMaker(TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker) const;
  // Name (exact), Size and Digest equal.
  bool SameAs(const TFileInfo& other) const;
  // The size and the digests (the SHA-256 only when this entry carries it) of bytes.
  bool Matches(const std::string& bytes) const;
};

class TFileList : public TObjList {
public:
  TFileList() : TObjList(okObject) {}

  TFileInfo* Items(int index) const { return ItemAs<TFileInfo>(Get(index)); }
  // The first entry of exactly that name; nil when none.
  TFileInfo* Find(const std::string& name) const;

  // The blob form above; the cell is checked before it is read ("Объект поврежден: ..."). ToObj
  // answers a new packed blob, the caller's.
  void LoadFromObj(const PCell obj);
  PObj ToObj() const;
  // The text form of "files.lst". Lines that do not match, or whose size does not convert, are
  // skipped; a failure while reading keeps the entries read so far.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  // One entry per file below folder (recursively, in name order), named by its path below folder
  // with backslashes.
  void AddFolder(const std::string& folder, bool is_init);
};

// The path that name (relative, backslashes or slashes) stands for inside folder; raises
// "Недопустимое имя файла: <name>" for a name refused as the top of this file says.
std::string ResolveUpdateName(const std::string& folder, const std::string& name);

// --- server half (the login's commands 7 and 8) ---

// The list of "Client\Update" and then "Client\Init" below the start-up folder (a file in both is
// listed twice), as a new packed blob.
PObj ServeFileList();
// Size bytes of the file name inside "Client\Init" (is_init) or "Client\Update" from offset, as a
// raw cell. A refused name, a size outside 1 to 51,200, a negative offset or a file shorter than
// offset + size raise; the file is opened with others denied writing.
PCell ReadFileChunk(bool is_init, const std::string& name, int32_t offset, int32_t size);

// --- client half ---

class TClientUpdate : public TObject {
public:
  explicit TClientUpdate(TTransportConnection& connection);

  // Whether the target is in use (cannot be opened for writing with exclusive sharing; a running
  // program cannot be opened for writing at all).
  std::function<bool(const std::string& path)> TargetInUse;
  // The updater program to copy; the program's folder's "qxupdater" unless set.
  std::string UpdaterProgram;
  // Starts the updater with its argument vector, in the start-up folder; failures are not reported.
  std::function<void(const std::vector<std::string>& argv)> StartProcess;
  // Tells the user that the program restarts (a box that closes by itself after 2000 ms).
  std::function<void()> ShowRestartNotice;
  // The bytes asked for, call by call (tests look at the chunks).
  std::function<void(const std::string& name, int32_t offset, int32_t size)> OnChunk;

  // Compares and downloads; true when the program must end so that the updater replaces files in
  // use. Failures raise; the files already in place stay, "files.lst" is then not rewritten.
  bool Run();

  // The files downloaded by the last Run, in order.
  const std::vector<std::string>& Downloaded() const { return downloaded_; }

private:
  struct TPair {
    std::string Temp;
    std::string Target;
  };
  // Downloads the entry; answers true when it is in place, false when it waits for the updater.
  bool DownloadFile(const TFileInfo& entry, int64_t& position, std::function<void(int64_t)> progress);
  void StartUpdater();

  TTransportConnection& connection_;
  std::vector<TPair> pairs_;
  std::vector<std::string> downloaded_;
};

// The login's update: a TClientUpdate on the connection, given to prepare when set (tests), run.
bool UpdateClient(TTransportConnection& connection, const std::function<void(TClientUpdate& update)>& prepare = {});
// Deletes every "updater*.$$$" of the start-up folder (each with up to ten tries) and the downloads
// ("tmp.$$$", "tmp_<n>.$$$") a killed run left there for an updater; failures ignored.
void RemoveOldUpdaters();

}  // namespace qx
