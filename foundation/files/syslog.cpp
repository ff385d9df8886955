#include "foundation/files/syslog.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace qx {

namespace {

// The writer's state. `started` is read without the lock so that writing on a log that was never
// started costs one atomic load; everything else is guarded by `mutex`.
struct TLogState {
  std::mutex mutex;
  std::atomic<bool> started{false};
  std::string file_name;
  std::string path;  // file_name as the file layer spells it
  int fd = -1;
  dev_t dev = 0;  // the file fd writes to
  ino_t ino = 0;
  int sock = -1;
  sockaddr_storage server{};
  socklen_t server_len = 0;
};

TLogState& State() {
  static TLogState* state = new TLogState;  // never destroyed: threads may log during exit
  return *state;
}

std::string ProgramFileName() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "quorvantis";
  return ExtractFileName(std::string_view(buf, static_cast<size_t>(n)));
}

// "host:port", "[v6]:port". Numeric ports only; the host may be a name (resolved once, at start).
bool ResolveServer(const std::string& address, sockaddr_storage& out, socklen_t& out_len) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
  std::string host = address.substr(0, colon);
  std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr) return false;
  std::memcpy(&out, list->ai_addr, list->ai_addrlen);
  out_len = list->ai_addrlen;
  ::freeaddrinfo(list);
  return true;
}

void CloseAll(TLogState& st) {
  if (st.fd >= 0) ::close(st.fd);
  if (st.sock >= 0) ::close(st.sock);
  st.fd = -1;
  st.sock = -1;
  st.server_len = 0;
}

std::string LineHead(std::string_view channel) {
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(NowDateTime(), y, mo, d, h, mi, s, ms);
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u.%03u [%ld] ", y, mo, d, h, mi, s, ms,
                static_cast<long>(::gettid()));
  std::string head(buf);
  head.append(channel);
  head.append(": ");
  return head;
}

bool OpenLogFile(TLogState& st) {
  int fd = ::open(st.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  struct stat sb;
  if (fd < 0 || ::fstat(fd, &sb) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (st.fd >= 0) ::close(st.fd);
  st.fd = fd;
  st.dev = sb.st_dev;
  st.ino = sb.st_ino;
  return true;
}

// The start-up's clean-up trims log files by writing a copy and renaming it over the file; lines must
// then go to the new file, not to the one that was replaced.
void FollowReplacedFile(TLogState& st) {
  struct stat sb;
  if (::stat(st.path.c_str(), &sb) == 0 && sb.st_dev == st.dev && sb.st_ino == st.ino) return;
  OpenLogFile(st);  // on failure the old file keeps the lines
}

}  // namespace

void TSysLog::WriteTo(std::string_view channel, std::string_view text) {
  TLogState& st = State();
  if (!st.started.load(std::memory_order_acquire)) return;

  // Every line of the text gets the head, so a text can never pass for a line of its own.
  std::string head = LineHead(channel);
  std::string record;
  size_t pos = 0;
  do {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    record += head;
    record.append(text.substr(pos, end - pos));
    record += '\n';
    pos = end;
    if (pos < text.size() && text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    if (pos < text.size()) ++pos;
  } while (pos < text.size());

  std::lock_guard<std::mutex> lock(st.mutex);
  if (st.fd >= 0) {
    FollowReplacedFile(st);
    WriteFully(st.fd, record.data(), record.size());  // a full disk must not break the caller
  }
  if (st.sock >= 0) {
    ::sendto(st.sock, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&st.server), st.server_len);
  }
}

void TSysLog::WriteFmtToV(std::string_view channel, std::string_view fmt, std::span<const TVarRec> args) {
  WriteTo(channel, FormatV(fmt, args));
}

void SysLogInit(int32_t options, const std::string& file_name, const std::string& server_address) {
  // The error is raised after the lock is released: raising may log, and logging takes the lock.
  const char* error = nullptr;
  {
    TLogState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (st.started.load()) {
      error = "Лог уже инициализирован";
    } else {
      std::string name = file_name;
      if (name.empty()) name = ExpandStartupPath(ChangeFileExt(ProgramFileName(), ".log"));
      st.path = NormalizePath(name);
      if ((options & kSysLogToFile) && !OpenLogFile(st)) {
        error = "Не удалось инициализировать системный журнал";
      } else {
        if ((options & kSysLogToServer) && !server_address.empty() &&
            ResolveServer(server_address, st.server, st.server_len)) {
          st.sock = ::socket(st.server.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
          if (st.sock < 0) st.server_len = 0;
        }
        st.file_name = name;
        st.started.store(true, std::memory_order_release);
      }
    }
  }
  if (error) RaiseError(error);
}

std::string SysLogFileName() {
  TLogState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  return st.file_name;
}

bool SysLogStarted() { return State().started.load(std::memory_order_acquire); }

void SysLogShutdown() {
  TLogState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.started.store(false, std::memory_order_release);
  CloseAll(st);
  st.file_name.clear();
}

}  // namespace qx
