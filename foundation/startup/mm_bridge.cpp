/*
 * Passes allocation calls straight to the C allocator and keeps three atomic process-wide marks:
 * bridge installed, report at exit, sockets started. The allocation routines do not consult the
 * marks. Ignoring SIGPIPE is the one step here that changes how the process behaves.
 */
#include "foundation/startup/mm_bridge.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

namespace qx {

namespace {

std::atomic<bool> g_bridge_installed{false};
std::atomic<bool> g_report_at_exit{false};
std::atomic<bool> g_sockets_started{false};

}  // namespace

void* MMBridgeGetMem(size_t size) { return std::malloc(size); }

int MMBridgeFreeMem(void* block) {
  std::free(block);
  return 0;
}

void* MMBridgeReallocMem(void* block, size_t size) { return std::realloc(block, size); }

void InstallMMBridge() { g_bridge_installed.store(true); }
bool MMBridgeInstalled() { return g_bridge_installed.load(); }

void SetMMReportAtExit(bool flag) { g_report_at_exit.store(flag); }
bool MMReportAtExit() { return g_report_at_exit.load(); }

void MMBridgeInitialize() { InstallMMBridge(); }

// Without an outside memory manager there is no monitoring window to report to.
void MMBridgeFinalize() { g_report_at_exit.store(false); }

void IgnoreSigPipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

void SocketStartup() {
  // exchange returns the previous mark, so when several threads call at once exactly one goes on
  // to change the signal handling.
  if (g_sockets_started.exchange(true)) return;
  IgnoreSigPipe();
}

bool SocketsStarted() { return g_sockets_started.load(); }

void SocketsFinalize() { g_sockets_started.store(false); }

}  // namespace qx
