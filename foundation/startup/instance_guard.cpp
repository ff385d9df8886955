/*
 * Makes one process per name the first instance by means of a non-blocking file lock, and lets
 * later ones signal it over a Unix socket. The constructor picks a private folder, derives both
 * paths from the name and tries the lock; the winner binds the socket and starts the listening
 * thread, the others keep lock_fd_ at -1. ActivateOther goes by that field when it decides whether
 * to connect and send the request line. The socket file is made and removed only while the lock is
 * held, so the lock alone settles who is first.
 */
#include "foundation/startup/instance_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "platform/ui_hooks.h"

namespace qx {

namespace {

constexpr char kActivateRequest[] = "activate\n";
// Bounds how long an idle listening thread takes to notice Terminate, and so how long the guard's
// destructor waits for it.
constexpr int kPollMs = 200;
constexpr int kRequestWaitMs = 1000;
// How long a second start keeps trying while the first is still setting up its socket.
constexpr int kConnectWaitMs = 2000;

// lstat does not follow a link, so a link to a folder fails S_ISDIR. Callers strip the trailing
// "/" first, because with it the link would be followed. Any group or other bit refuses the
// folder: 0700 passes, 0750 does not.
bool PrivateFolder(const std::string& dir) {
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

bool PlainNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// "%" is itself encoded (as %25), so two different names never give the same text. Example: "a/b"
// becomes "a%2Fb".
std::string EncodeName(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (PlainNameChar(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// The leading "#" cannot come out of EncodeName, so a hashed name never equals an encoded one. "#"
// and 16 digits with the final NUL take 18 of the 20 bytes.
std::string HashName(const std::string& name) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[20];
  std::snprintf(buf, sizeof(buf), "#%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Refuses a path that leaves no room for the final NUL: with the 108 bytes Linux gives sun_path,
// 107 characters fit. addr is untouched on failure.
bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The kernel records these credentials when the peer connects; nothing the peer sends can change
// them.
bool PeerIsOwnUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// Reads one request line, waiting at most kRequestWaitMs in all.
std::string ReadRequest(int fd) {
  std::string request;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestWaitMs);
  // A request may arrive in pieces, so reads are joined until a newline or 64 bytes. The deadline
  // is fixed before the loop, so a peer sending byte by byte gets no extra time.
  while (request.size() < 64 && request.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  return request;
}

}  // namespace

// Borrows the listening descriptor and never closes it; the guard must destroy this thread before
// closing it.
class TProcessSingleton::TListenThread : public TThread {
public:
  explicit TListenThread(int fd) : fd_(fd) { SetName("ProcessSingleton"); }
  ~TListenThread() override {
    Terminate();
    if (Started() && !Finished()) WaitFor();
  }

protected:
  void Execute() override {
    while (!Terminated()) {
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, kPollMs);
      if (ready <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // A connection from another user is closed unread. The comparison is exact, so bytes read
      // after the newline make the request fail.
      bool activate = PeerIsOwnUser(client) && ReadRequest(client) == kActivateRequest;
      ::close(client);
      if (activate) UIActivateMainWindow();
    }
  }

private:
  int fd_;
};

namespace {

// The user's home folder: $HOME when absolute, else the password database's.
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return ExcludeTrailingPathDelimiter(home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return ExcludeTrailingPathDelimiter(found->pw_dir);
  // getpwuid_r returns its error instead of promising to set errno, so a code is passed
  // explicitly.
  RaiseLastOSError(ENOENT);
}

// Makes the folder when missing, mode 0700.
void MakeFolder(const std::string& dir) {
  // EEXIST is accepted whatever stands under the name, so the caller has to check what it is.
  // Missing parents are not made and raise.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError();
}

}  // namespace

std::string UserRuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/' && PrivateFolder(ExcludeTrailingPathDelimiter(xdg)))
    return IncludeTrailingPathDelimiter(xdg);
  // Never a fixed name in a shared folder: another user could make it first. The user's own cache
  // folder instead, and in it a folder that only this user can reach.
  const char* cache_env = std::getenv("XDG_CACHE_HOME");
  std::string cache = cache_env != nullptr && cache_env[0] == '/' ? ExcludeTrailingPathDelimiter(cache_env)
                                                                   : HomeDir() + "/.cache";
  MakeFolder(cache);
  std::string dir = cache + "/quorvantis";
  MakeFolder(dir);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) RaiseLastOSError();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) RaiseLastOSError(EACCES);
  // Ours, so ours to close to others.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) RaiseLastOSError();
  return dir + "/";
}

std::string AlreadyRunningText(const std::string& name) {
  return "Программа уже запущена (имя приложения \"" + name +
         "\"): её окно вызвано на передний план, этот запуск завершается. Чтобы запустить ещё один "
         "экземпляр, задайте ему другое имя: [common] appname в config.ini его рабочей папки.";
}

TProcessSingleton::TProcessSingleton(std::string name, std::string runtime_dir) : name_(std::move(name)) {
  std::string dir = runtime_dir.empty() ? UserRuntimeDir() : IncludeTrailingPathDelimiter(NormalizePath(runtime_dir));
  if (!PrivateFolder(ExcludeTrailingPathDelimiter(dir))) RaiseLastOSError(EACCES);
  sockaddr_un addr;
  socket_path_ = dir + "ps" + EncodeName(name_);
  // Tested with ".lock", the longer of the two paths, so the socket path fits too. In
  // "/run/user/1000/" (15 characters) "ps" and ".lock" leave 85 for the encoded name; from 86 on
  // the hash is used.
  if (!MakeAddress(socket_path_ + ".lock", addr)) socket_path_ = dir + "ps" + HashName(name_);
  if (!MakeAddress(socket_path_ + ".lock", addr)) RaiseLastOSError(ENAMETOOLONG);

  const std::string lock_path = socket_path_ + ".lock";
  // O_CLOEXEC matters for the lock: flock belongs to the open file, so a program started from here
  // that inherited it would keep the marker taken. The lock file is never deleted, or two
  // processes could lock different files under one path.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) RaiseLastOSError();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, since close may change errno.
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return;  // another instance holds the marker
    RaiseLastOSError(error);
  }
  lock_fd_ = fd;

  // Whatever socket file is left belongs to an instance that has ended: the lock was free.
  ::unlink(socket_path_.c_str());
  int error = 0;
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  MakeAddress(socket_path_, addr);
  // The chain stops at the first failing call, whose errno is kept. The mode is narrowed before
  // listen, and until listen a connecting process is refused and tries again.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(listen_fd_, 8) != 0) {
    error = errno;
  }
  if (error == 0) {
    try {
      listener_ = std::make_unique<TListenThread>(listen_fd_);
      listener_->Start();
    } catch (const std::exception&) {
      listener_.reset();
      error = EAGAIN;
    }
  }
  // The destructor does not run when a constructor throws, so everything is undone here, the lock
  // last.
  if (error != 0) {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(socket_path_.c_str());
    ::close(lock_fd_);
    lock_fd_ = -1;
    RaiseLastOSError(error);
  }
}

TProcessSingleton::~TProcessSingleton() {
  // Joins the thread first, so it cannot poll or accept on a closed descriptor.
  listener_.reset();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  // Released last, so the socket is gone before another instance can take the marker.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool TProcessSingleton::ActivateOther() {
  if (IsFirst()) return false;
  sockaddr_un addr;
  if (!MakeAddress(socket_path_, addr)) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    // The request goes out without its NUL, as the listener compares it, and no reply is awaited.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
      ::send(fd, kActivateRequest, sizeof(kActivateRequest) - 1, MSG_NOSIGNAL);
      ::close(fd);
      return true;
    }
    int error = errno;
    ::close(fd);
    // ENOENT means the socket is not bound yet, ECONNREFUSED that nobody listens on it yet; both
    // are retried every 50 ms until the deadline. Other errors end the attempt at once.
    if ((error != ENOENT && error != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace qx
