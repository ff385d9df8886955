// Shared by the kill tests of the storage engines: a child process that works and reports 4-byte
// numbers through a pipe, killed with SIGKILL at a chosen moment; the parent gets every number the
// child reported before it died.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace qx::testing {

struct TKilledChild {
  std::vector<uint32_t> reports;  // in the order the child wrote them
  bool killed = false;            // false: the child ended by itself
  int exit_code = 0;              // when it ended by itself
};

// Forks; the child runs work(fd) (which writes its reports to fd and never returns). The parent
// reads the reports for delay_ms (after the first report when wait_first_report), kills the child
// and reads what is left in the pipe.
inline TKilledChild RunAndKill(const std::function<void(int)>& work, int delay_ms, bool wait_first_report = false) {
  TKilledChild result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    ::close(fds[0]);
    work(fds[1]);
    ::_exit(5);
  }
  ::close(fds[1]);
  std::vector<uint8_t> bytes;
  auto read_some = [&](int timeout) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, timeout) <= 0) return false;
    uint8_t buffer[4096];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) return false;
    bytes.insert(bytes.end(), buffer, buffer + got);
    return true;
  };
  if (wait_first_report)
    while (bytes.size() < 4 && read_some(10000)) {
    }
  const auto kill_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    read_some(static_cast<int>(left.count()));
  }
  ::kill(pid, SIGKILL);
  while (read_some(-1)) {
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.killed = WIFSIGNALED(status);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t n;
    std::memcpy(&n, bytes.data() + i, 4);
    result.reports.push_back(n);
  }
  return result;
}

// What a child writes for each report; a broken pipe ends the child.
inline void Report(int fd, uint32_t n) {
  if (::write(fd, &n, sizeof n) != sizeof n) ::_exit(4);
}

}  // namespace qx::testing
