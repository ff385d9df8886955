/*
 * Brings the process up in layers, runs the job window and takes the layers down again. Units that
 * need no window system start first, then the window system, then the image, action and control
 * units; the stop goes the other way. In between, the command line's three numbers are checked and
 * handed to the form before its threads start, because the threads read them. An exception that
 * gets out of either stage is printed to stderr and becomes the exit code.
 */
#include "jobman/jobman_main.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "controls/controls_units.h"
#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/images/image_manager.h"
#include "foundation/components/class_list.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/registry/registry.h"
#include "foundation/startup/mm_bridge.h"
#include "foundation/startup/startup.h"
#include "jobman/job_images.h"
#include "jobman/main_form.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"
#include "platform/ui_hooks.h"

namespace qx::jobman {

int RunJobManager(const std::vector<std::string>& args) {
  Application->SetTitle("Прогресс операции");
  auto form = std::make_unique<TMainForm>(Application);
  // Answers an empty string for a missing argument, so the pipes can be logged before the count is
  // checked.
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  TSysLog::WriteTo("qxobjman", Format("Pipes used: read:%s, write:%s", {arg(1), arg(2)}));

  int32_t numbers[3] = {0, 0, 0};
  bool valid = args.size() >= 4;
  // Stops at the first text that is no number: with "5 6 x" the third conversion turns valid
  // false.
  for (size_t i = 0; valid && i < 3; ++i) valid = TryStrToInt(args[i + 1], numbers[i]);
  if (!valid) {
    // The form goes before the box shows. Its threads have not started and its descriptors are
    // still -1, so its destructor has none to close.
    form.reset();
    ShowMessageBox("Программа предназначена для внутреннего использования", "Запуск не возможен", MB_ICONERROR);
    return kExitBadArguments;
  }
  form->ReadPipe = numbers[0];
  form->WritePipe = numbers[1];
  form->ParentPid = numbers[2];

  OpenRegistryFile(ExpandStartupPath("qxjobman.qxr"), 0);
  form->StartThreads();
  while (!Application->Terminated()) Application->HandleMessage();
  form.reset();
  TSysLog::WriteTo("qxjobman", "Programm finished.");
  return kExitNormal;
}

int JobManagerMain(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // What runs before the window system, then what needs it.
  TUnitList base;
  base.Add("FileUtils", CaptureStartupDir, [] { SetStartupDir(""); });
  base.Add(
      "RegCore",
      [] {
        ClearRegistryResolvers();
        RegisterRegistryResolver(RegFileResolver);
      },
      ClearRegistryResolvers);
  base.Add("RegAPI", [] { RegistryLock(); }, CloseRegistryFile);
  // A write to the pipe of a parent that has gone must fail, not end the program.
  base.Add("Sockets", IgnoreSigPipe, SocketsFinalize);
  base.Add("ClassList", CreateGlobalClassList, FreeGlobalClassList);
  base.Add("SysLog", [] { SysLogInit(kSysLogToFile, "", ""); }, SysLogShutdown);
  base.Add("AppConfig", {}, DoneAppConfig);
  TUnitList ui;
  ui.Add("ImageMan", [] {
    ImageManInitialize();
    InstallJobManImages();
  }, ImageManFinalize);
  ui.Add("QXActions", ActionsInitialize, ActionsFinalize);
  ui.Add("QXControls", ControlsInitialize, ControlsFinalize);

  int code = kExitStartFailed;
  try {
    base.Initialize();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitStartFailed;
  }
  auto channel = std::make_unique<TSysLog>(kFormLog);
  try {
    StartUI(argc, argv);
    ui.Initialize();
    code = RunJobManager(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    code = kExitStartFailed;
  }
  ui.Finalize();
  // StartUI may itself have thrown, so the window system is stopped only when it did start.
  if (UIStarted()) StopUI();
  // The log channel goes before base.Finalize shuts the system log down.
  channel.reset();
  base.Finalize();
  return code;
}

}  // namespace qx::jobman
