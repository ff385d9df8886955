// For the text-report tests: quick print on, with a rule for ".txt" files whose program is a stub
// in the folder that records the words it was started with in "<folder>/printed".
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "reports/text/quick_print.h"

namespace qx::test {

inline void InstallQuickPrintStub(const std::string& folder) {
  const std::string printer = folder + "/printer.sh";
  std::ofstream(printer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << folder << "/printed.tmp'\nmv '" << folder
                         << "/printed.tmp' '" << folder << "/printed'\n";
  ::chmod(printer.c_str(), 0755);
  TDPQuickPrintSettings settings;
  settings.ParseText(".txt\n" + printer + "\n%s\n");
  settings.SaveToFile(GetQuickPrintSettingsFileName());
  PushQuickPrintMode(true);
}

}  // namespace qx::test
