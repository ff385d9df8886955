// Shared by the kill tests: a child process that works and reports on a pipe until it is killed
// (SIGKILL) at a chosen moment, as a crash would stop it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace qx::test {

// Forks a child that runs body with the write end of a pipe (the body never returns: it works
// until it is killed, or ends with _exit), kills it after delay_us microseconds and answers the
// whole values of T it wrote. With after_first the delay starts when the first value has come (or
// the pipe closed), so that the kill falls into the work rather than into the child's start. A
// child that ended by itself, or a failed fork, is a test failure.
template <class T>
std::vector<T> RunChildUntilKilled(useconds_t delay_us, const std::function<void(int fd)>& body,
                                   bool after_first = false) {
  std::vector<T> written;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return written;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(4);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    ADD_FAILURE() << "no child";
    return written;
  }
  T first{};
  if (after_first && ::read(fds[0], &first, sizeof first) == sizeof first) written.push_back(first);
  ::usleep(delay_us);
  ::kill(pid, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
  for (T value{}; ::read(fds[0], &value, sizeof value) == sizeof value;) written.push_back(value);
  ::close(fds[0]);
  return written;
}

}  // namespace qx::test
