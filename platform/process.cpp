/*
 * Starts child processes through posix_spawn, waits for them and opens documents with the
 * desktop's program. SpawnProcess turns its options into file actions and attributes held by
 * TSpawnSetup; the pid it returns has to go to WaitProcess or ReapProcessLater, or the ended child
 * stays a zombie. OpenDocumentAndWait joins starting and waiting, unless SetDocumentOpener has put
 * a replacement into the process-wide opener.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/exceptions.h"
#include "platform/files.h"

extern char** environ;

namespace qx {

namespace {

// Frees the spawn attributes and file actions on every way out.
class TSpawnSetup {
public:
  TSpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~TSpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

bool IsChildFd(const std::vector<TSpawnFd>& fds, int fd) {
  return std::any_of(fds.begin(), fds.end(), [fd](const TSpawnFd& m) { return m.child_fd == fd; });
}

// Checks the rules of TSpawnOptions::fds: a broken mapping would give the child the wrong file.
bool ValidMappings(const std::vector<TSpawnFd>& fds) {
  // Every mapping is compared with every other one. With 5 to 3 followed by 3 to 4, the first copy
  // would overwrite 3 before the second reads it, so the list is refused. A mapping whose own
  // source equals its child number passes.
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].source < 0 || fds[i].child_fd < 0) return false;
    for (size_t j = 0; j < fds.size(); ++j) {
      if (i == j) continue;
      if (fds[i].child_fd == fds[j].child_fd || fds[i].source == fds[j].child_fd) return false;
    }
  }
  return true;
}

}  // namespace

pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& argv,
                   const TSpawnOptions& options) {
  if (!ValidMappings(options.fds)) RaiseLastOSError(EINVAL);
  // The pointers borrow the strings of argv, which must stay unchanged until the spawn call
  // returns; exec needs the null pointer as the end mark.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  TSpawnSetup setup;
  // The child changes folder before it executes the program, so a relative program path is
  // resolved against the new folder.
  if (!options.folder.empty()) {
    int error = posix_spawn_file_actions_addchdir_np(&setup.actions, options.folder.c_str());
    if (error != 0) RaiseLastOSError(error);
  }
  // For child numbers 1 and 6 this ends at 7: 3, 4 and 5 are closed one by one, 6 stays, and one
  // action closes everything from 7 up.
  int first_closed = 3;
  for (const TSpawnFd& m : options.fds) {
    int error = posix_spawn_file_actions_adddup2(&setup.actions, m.source, m.child_fd);
    if (error != 0) RaiseLastOSError(error);
    first_closed = std::max(first_closed, m.child_fd + 1);
  }
  // Closes come after the copies, so a source among them is still open when it is copied.
  for (int fd = 3; fd < first_closed; ++fd) {
    if (IsChildFd(options.fds, fd)) continue;
    int error = posix_spawn_file_actions_addclose(&setup.actions, fd);
    if (error != 0) RaiseLastOSError(error);
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed);

  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  // The two signal sets take effect only with these flags.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int error = options.search_path
                  ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, args.data(), environ)
                  : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, args.data(), environ);
  // The spawn calls return the error number instead of setting errno.
  if (error != 0) RaiseLastOSError(error);
  return pid;
}

bool WaitProcess(pid_t pid, int* exit_code) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (exit_code) {
    // A child ended by signal 9 gives 137. When the wait fails, exit_code is left untouched.
    if (WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) *exit_code = 128 + WTERMSIG(status);
    else *exit_code = -1;
  }
  return true;
}

void ReapProcessLater(pid_t pid) {
  // The detached thread outlives this call, so it holds its own copy of pid. The caller must not
  // wait for the same pid as well: one of the two waits would fail.
  std::thread([pid] { WaitProcess(pid); }).detach();
}

namespace {

TDocumentOpener& DocumentOpener() {
  static TDocumentOpener opener;
  return opener;
}

}  // namespace

void SetDocumentOpener(TDocumentOpener opener) { DocumentOpener() = std::move(opener); }

bool OpenDocumentAndWait(const std::string& path) {
  // An absolute path starts with "/", so the opener never takes it for an option.
  const std::string absolute = ExpandFileName(path);
  if (DocumentOpener()) return DocumentOpener()(absolute);
  TSpawnOptions options;
  options.search_path = true;
  pid_t pid = -1;
  try {
    pid = SpawnProcess("xdg-open", {"xdg-open", absolute}, options);
  } catch (const EOSError&) {
    return false;
  }
  // The exit code of xdg-open is not looked at: true means that it ran and ended.
  return WaitProcess(pid);
}

}  // namespace qx
