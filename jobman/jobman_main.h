// The job-manager program "qxjobman". The parent's long-job link starts it from its own folder as
//   qxjobman <read descriptor> <write descriptor> <parent pid>
// with the two pipe ends inherited. It shows the parent's long jobs until the parent sends Quit or
// ends. Its log is "qxjobman.log" and its registry file "qxjobman.qxr" (the stored durations of
// timed jobs), both in the start-up folder.
//
// Exit codes:
//   0  a normal end: Quit from the parent, the parent's death or the end of its pipe
//   1  the program could not start (its units or the window system failed)
//   2  fewer than three arguments, or one that is not a number: the message box "Запуск не
//      возможен" has been shown and nothing else was started
#pragma once

#include <string>
#include <vector>

namespace qx::jobman {

constexpr int kExitNormal = 0;
constexpr int kExitStartFailed = 1;
constexpr int kExitBadArguments = 2;

// The whole program: units, log, window system, RunJobManager, and the stop in reverse order.
int JobManagerMain(int argc, char** argv);

// The program's run once its units and the window system are started: the main form, the
// arguments (args[0] is the program), the registry file, the threads and the message loop, then
// the stop. Answers the exit code.
int RunJobManager(const std::vector<std::string>& args);

}  // namespace qx::jobman
