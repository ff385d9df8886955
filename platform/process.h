// Child processes: starting a program with an argument vector (never through a shell), waiting for
// it and reaping it. A child starts clean: it inherits the standard three descriptors and the ones
// mapped for it, nothing else, with default signal handling and an empty signal mask (this process
// ignores SIGPIPE, which a child would otherwise inherit).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qx {

// One descriptor handed to the child: the parent's source appears in the child as child_fd.
struct TSpawnFd {
  int source = -1;
  int child_fd = -1;
};

struct TSpawnOptions {
  // Looks a bare program name up on PATH; otherwise the program is a path taken as it is.
  bool search_path = false;
  // The child's working folder; empty keeps ours.
  std::string folder;
  // Applied in order. The child numbers must differ, and no source may be another mapping's child
  // number (it would be overwritten before it is copied): move such a source higher first.
  std::vector<TSpawnFd> fds;
};

// Starts program with argv (argv[0] included) and the current environment and answers the child's
// pid. Every descriptor of 3 and above that is not a mapped child number is closed in the child.
// Raises EOSError (the class library's "System Error" text, ErrorCode() the errno value) when the
// child cannot start.
pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& argv,
                   const TSpawnOptions& options = {});

// Waits until the child ends. Its exit code is the exit status, or 128 + the signal number when a
// signal ended it. False with errno set when the pid cannot be waited for.
bool WaitProcess(pid_t pid, int* exit_code = nullptr);

// Reaps the child in the background when it ends, so that a child nobody waits for leaves no zombie.
void ReapProcessLater(pid_t pid);

// Opens a document with the program the desktop associates with it ("xdg-open", looked up on PATH,
// with the absolute path as its one argument, never through a shell) and waits until that program
// ends. False when it cannot be started or waited for.
bool OpenDocumentAndWait(const std::string& path);
// Replaces how OpenDocumentAndWait opens documents, for tests that must not start a viewer; nil
// restores the real opener.
using TDocumentOpener = std::function<bool(const std::string& path)>;
void SetDocumentOpener(TDocumentOpener opener);

}  // namespace qx
