// Process-wide start-up services that come first: the memory-manager bridge and the socket start-up.
//
// No replacement memory manager is ever loaded here: the bridge routines always use the system
// allocator, and the end-of-run report has nothing to report. The socket layer needs no start-up
// on this system; what it does need is SIGPIPE ignored, so that writing to a socket or pipe whose
// reader has gone fails with EPIPE instead of ending the whole program.
#pragma once

#include <cstddef>

namespace qx {

// The three bridge routines: the program's allocator. FreeMem answers 0 on success.
void* MMBridgeGetMem(size_t size);
int MMBridgeFreeMem(void* block);
void* MMBridgeReallocMem(void* block, size_t size);

// Marks the bridge as the program's memory manager (it already is: the system allocator).
void InstallMMBridge();
bool MMBridgeInstalled();

// Set by the program once the single-instance check has let it run.
void SetMMReportAtExit(bool flag);
bool MMReportAtExit();

// The bridge unit: first of all initializations, among the last finalizations.
void MMBridgeInitialize();
void MMBridgeFinalize();

// Ignores SIGPIPE for the whole process (idempotent).
void IgnoreSigPipe();

// The first call marks the sockets started (and ignores SIGPIPE); later calls do nothing.
void SocketStartup();
bool SocketsStarted();
// The socket unit's finalization: clears the started mark.
void SocketsFinalize();

}  // namespace qx
