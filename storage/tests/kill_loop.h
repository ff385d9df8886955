// Shared by the kill tests of the storage engines: a child process that works and reports 4-byte
// numbers through a pipe, killed with SIGKILL at a chosen moment; the parent gets every number the
// child reported before it died.
#pragma once

#include <fcntl.h>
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
// reads the reports for delay_ms (counted from the moment the first wait_reports reports have
// arrived), kills the child and reads what is left in the pipe.
inline TKilledChild RunAndKill(const std::function<void(int)>& work, int delay_ms, size_t wait_reports = 0) {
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
  while (bytes.size() < 4 * wait_reports && read_some(10000)) {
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

// Forks the writers of a kill test from a small process made at once, while the test process is
// still small: a fork copies the parent's page tables, and the test process grows as it checks.
// Launch starts a writer running work(fd) (it writes its reports to fd and never returns); the
// caller kills it and Reap gives its wait status. ReportFd is the reports' read end, non-blocking.
class TForkServer {
public:
  explicit TForkServer(const std::function<void(int)>& work) {
    if (::pipe2(commands_, O_CLOEXEC) != 0 || ::pipe2(replies_, O_CLOEXEC) != 0 || ::pipe2(reports_, O_CLOEXEC) != 0)
      return;
    server_ = ::fork();
    if (server_ == 0) {
      ::close(commands_[1]);
      ::close(replies_[0]);
      ::close(reports_[0]);
      char command = 0;
      while (::read(commands_[0], &command, 1) == 1) {
        const pid_t writer = ::fork();
        if (writer == 0) {
          work(reports_[1]);
          ::_exit(5);
        }
        int status = 0;
        if (::write(replies_[1], &writer, sizeof writer) != sizeof writer) ::_exit(4);
        ::waitpid(writer, &status, 0);
        if (::write(replies_[1], &status, sizeof status) != sizeof status) ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(commands_[0]);
    ::close(replies_[1]);
    ::close(reports_[1]);
    ::fcntl(reports_[0], F_SETFL, O_NONBLOCK);
  }
  TForkServer(const TForkServer&) = delete;
  TForkServer& operator=(const TForkServer&) = delete;
  // Closing the command pipe ends the server.
  ~TForkServer() {
    for (int fd : {commands_[1], replies_[0], reports_[0]})
      if (fd >= 0) ::close(fd);
    if (server_ > 0) {
      int status = 0;
      ::waitpid(server_, &status, 0);
    }
  }

  bool Started() const { return server_ > 0; }
  // The new writer's process id, or -1.
  pid_t Launch() {
    pid_t pid = -1;
    if (::write(commands_[1], "w", 1) != 1 || ::read(replies_[0], &pid, sizeof pid) != sizeof pid) return -1;
    return pid;
  }
  // The wait status of the writer launched last, once it has ended; -1 when the server is gone.
  int Reap() {
    int status = 0;
    return ::read(replies_[0], &status, sizeof status) == sizeof status ? status : -1;
  }
  int ReportFd() const { return reports_[0]; }

private:
  int commands_[2] = {-1, -1};
  int replies_[2] = {-1, -1};
  int reports_[2] = {-1, -1};
  pid_t server_ = -1;
};

}  // namespace qx::testing
