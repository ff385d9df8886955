// The system log written to a file of the test's own for the object's life, and the lines of a
// channel read back from it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/syslog.h"
#include "foundation/tests/test_support.h"
#include "platform/files.h"

namespace qx::test {

class TTestLog {
public:
  TTestLog() : folder_(MakePrivateTempDir("qxlog")) {
    SysLogShutdown();
    SysLogInit(kSysLogToFile, Name(), "");
  }
  ~TTestLog() {
    SysLogShutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  TTestLog(const TTestLog&) = delete;
  TTestLog& operator=(const TTestLog&) = delete;

  std::string Name() const { return folder_ + "test.log"; }
  // The texts of the channel's lines so far, in order.
  std::vector<std::string> Lines(const std::string& channel) const { return SysLogChannelLines(Name(), channel); }

private:
  std::string folder_;
};

}  // namespace qx::test
