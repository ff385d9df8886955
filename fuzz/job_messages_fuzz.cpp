// The job manager's pipe from its parent, as the program reads it: the input is the whole stream
// the parent wrote (a 4-byte header with the length, then the packed blob, message after message),
// written into a pipe whose far end then closes; the job manager's reader thread frames, checks and
// hands each message to the main form, which handles it there (jobs added, updated, removed, their
// panels rebuilt); the stream's end ends the reader. Nothing may crash or hang, whatever the bytes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/controls_units.h"
#include "controls/core/actions.h"
#include "controls/images/image_manager.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/startup/mm_bridge.h"
#include "fuzz/fuzz_support.h"
#include "jobman/job_images.h"
#include "jobman/main_form.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

using namespace qx;
using namespace qx::jobman;

namespace {

fuzz::TScratch g_scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  StartUIForTests();
  IgnoreSigPipe();
  if (!OpenRegistryFile(g_scratch.Root() + "qxjobman.qxr")) std::abort();
  ImageManInitialize();
  InstallJobManImages();
  ActionsInitialize();
  ControlsInitialize();
  SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 740});
  // Before the globals go at the process's end.
  std::atexit([] {
    ControlsFinalize();
    ActionsFinalize();
    ImageManFinalize();
    CloseRegistryFile();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What fits into the pipe at once, so that the writer never waits for the reader.
  if (size > 60000) size = 60000;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return 0;
  if (size > 0 && ::write(ends[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(ends[1]);
  auto form = std::make_unique<TMainForm>(nullptr);
  form->ReadPipe = ends[0];
  form->WritePipe = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  form->ParentPid = ::getpid();
  form->ReadThread()->Start();
  // Each message waits for the main thread; the end of the stream ends the reader.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 0; !form->ReadThread()->Finished(); ++round) {
    if (std::chrono::steady_clock::now() > until) std::abort();  // the reader hangs
    Application->ProcessMessages();
    if (round % 64 == 63) form->OnTimer(nullptr);
  }
  Application->ProcessMessages();
  form->OnTimer(nullptr);
  form.reset();
  ResetTerminatedForTests();
  return 0;
}
