// qxupdater: replaces the files of the program that were in use while it downloaded them, then starts
// the program again. The program copies this one beside itself and starts it as
//
//   <own path> <program path> [<temporary file> <target> ...]
//
// (the first is argv[0])
//
// in the program's start-up folder, and then ends. The updater waits until the program that started
// it has ended (at most two minutes), renames each temporary file over its target (retrying a while
// when that fails), and starts the program with no arguments in the same folder. Its own copy is
// deleted by the program's next start.
//
// Exit codes: 2 for a wrong command line, 3 when the program could not be started again.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr auto kWaitForExit = std::chrono::minutes(2);
constexpr auto kRenameTries = 50;
constexpr auto kStep = std::chrono::milliseconds(100);

std::filesystem::path RealPathOf(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? std::filesystem::path() : real;
}

// True while the process is alive and runs the program.
bool RunsProgram(pid_t pid, const std::filesystem::path& program) {
  std::error_code error;
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && exe == program;
}

bool ReplaceFile(const char* temp, const char* target) {
  for (int i = 0; i < kRenameTries; ++i) {
    if (::rename(temp, target) == 0) return true;
    std::this_thread::sleep_for(kStep);
  }
  std::fprintf(stderr, "qxupdater: %s -> %s: %s\n", temp, target, std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 2 != 0) {
    std::fprintf(stderr, "usage: qxupdater <program> [<temporary file> <target>]...\n");
    return 2;
  }
  const char* program = argv[1];
  const pid_t parent = ::getppid();
  const std::filesystem::path real_program = RealPathOf(program);
  const auto until = std::chrono::steady_clock::now() + kWaitForExit;
  while (!real_program.empty() && ::getppid() == parent && RunsProgram(parent, real_program) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(kStep);
  for (int i = 2; i + 1 < argc; i += 2) ReplaceFile(argv[i], argv[i + 1]);
  char* const restart[] = {const_cast<char*>(program), nullptr};
  ::execv(program, restart);
  std::fprintf(stderr, "qxupdater: %s: %s\n", program, std::strerror(errno));
  return 3;
}
