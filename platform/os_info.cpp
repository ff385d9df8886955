/*
 * Answers questions about the system. The version and registry answers are constants, while the
 * firmware text, user name and priority come from the running Linux system. Failed lookups give
 * empty text; a refused priority change raises.
 */
#include "platform/os_info.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/exceptions.h"

namespace qx {

bool PlatformIsNTFamily() { return true; }

uint32_t PlatformMajorVersion() { return 10; }

bool TOSRegistry::OpenKeyReadOnly(const std::string&) { return false; }

bool TOSRegistry::ReadValueBytes(const std::string&, std::string&) { return false; }

std::string OSDmiLine(const std::string& file_name) {
  std::ifstream in(file_name);
  std::string line;
  // An empty file fails in getline and gives the same empty answer as a missing one.
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string OSBiosVersion() { return OSDmiLine(std::string(kDmiFolder) + "/bios_version"); }

std::string OSLoginUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it knows no limit, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with found null, so both are tested. pw_name points into buf
  // and is copied out by the return.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return {};
}

void OSSetPriorityClass(TPriorityClass priority) {
  // Nice values standing for the Windows priority classes; real time stays a nice value, never a
  // real-time scheduling policy that could starve the machine.
  int nice = 0;
  switch (priority) {
    case TPriorityClass::Idle: nice = 19; break;
    case TPriorityClass::BelowNormal: nice = 10; break;
    case TPriorityClass::Normal: nice = 0; break;
    case TPriorityClass::AboveNormal: nice = -5; break;
    case TPriorityClass::High: nice = -10; break;
    case TPriorityClass::RealTime: nice = -20; break;
  }
  // Lowering the nice value usually needs a privilege, so the classes above Normal can be refused
  // for an ordinary user.
  if (setpriority(PRIO_PROCESS, 0, nice) != 0) RaiseLastOSError(errno);
}

}  // namespace qx
