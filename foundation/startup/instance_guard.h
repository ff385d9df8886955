// The single-instance guard: one running instance of the program per application name and user.
//
// The running instance holds a lock on the file "ps<name>.lock" and listens on the local socket
// "ps<name>", both in the user's runtime folder (mode 0700, owned by the user; $XDG_RUNTIME_DIR when
// it is such a folder, else "quorvantis" in the user's cache folder, $XDG_CACHE_HOME or ~/.cache —
// never a fixed name in a shared folder, which another user could make first). The kernel drops the lock when the
// process ends, so a crashed instance never blocks the next start. A starting instance that cannot
// take the lock connects to the socket and asks the running one to come forward. The running one
// accepts requests from processes of its own user only and answers them through the UI hook
// UIActivateMainWindow, called on the guard's listening thread.
//
// Characters of the name other than ASCII letters, digits, ".", "_" and "-" are written as %XX, so
// that no name can reach outside the runtime folder; a name too long for a socket path is replaced
// by a hash of it.
#pragma once

#include <memory>
#include <string>

#include "platform/object.h"

namespace qx {

// The user's runtime folder with a trailing "/", made when missing; raises EOSError when no folder
// that only this user can reach is to be had.
std::string UserRuntimeDir();

// What a second start prints and logs before it ends: that the program runs already under that
// application name, and how another instance may run beside it.
std::string AlreadyRunningText(const std::string& name);

class TProcessSingleton : public TObject {
public:
  // Takes the lock and starts listening when no other instance holds it. runtime_dir empty:
  // UserRuntimeDir(); a folder given must be one only this user can reach. Raises EOSError when the
  // marker cannot be made.
  explicit TProcessSingleton(std::string name, std::string runtime_dir = {});
  ~TProcessSingleton() override;
  TProcessSingleton(const TProcessSingleton&) = delete;
  TProcessSingleton& operator=(const TProcessSingleton&) = delete;

  // "ps" + the application name.
  std::string MarkerText() const { return "ps" + name_; }
  // True when another instance runs; it has then been asked to come forward (true also when the
  // request could not be delivered).
  bool ActivateOther();

  const std::string& Name() const { return name_; }
  const std::string& SocketPath() const { return socket_path_; }
  // True for the instance that holds the marker.
  bool IsFirst() const { return lock_fd_ >= 0; }

private:
  class TListenThread;

  std::string name_;
  std::string socket_path_;
  int lock_fd_ = -1;    // held only by the first instance
  int listen_fd_ = -1;
  std::unique_ptr<TListenThread> listener_;
};

}  // namespace qx
