// Helpers shared by the test programs of foundation and the subsystems above it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/tests/test_support.h"

namespace qx {

// Expects f to raise an EQXException with exactly this message, not a quiet one.
template <class F>
void ExpectQX(F&& f, const std::string& message) {
  try {
    std::forward<F>(f)();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_FALSE(e.Quiet);
  }
}

// The message of the E that f raises, or "no error".
template <class E = EQXException, class F>
std::string ErrorOf(F&& f) {
  return ErrorText<E>(std::forward<F>(f), "no error");
}

// The data bytes of a cell (empty for nil or a cell without data).
inline std::vector<uint8_t> CellBytes(const PCell cell) {
  const uint8_t* p = CellData(cell);
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + CellDataSize(cell));
}

// The texts of a log's lines on one channel, in order (a line reads "... ] channel: text").
inline std::vector<std::string> ChannelLines(const std::string& log, const std::string& channel) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  const std::string mark = "] " + channel + ": ";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(mark);
    if (at != std::string::npos) lines.push_back(line.substr(at + mark.size()));
  }
  return lines;
}

// The channel's lines in the file the system log writes to: the log is closed for the read, so
// everything written is on disk, and opened again on the same file.
inline std::vector<std::string> SysLogChannelLines(const std::string& log_name, const std::string& channel) {
  SysLogShutdown();
  std::stringstream log;
  {
    std::ifstream in(log_name);
    log << in.rdbuf();
  }
  SysLogInit(kSysLogToFile, log_name, "");
  return ChannelLines(log.str(), channel);
}

}  // namespace qx
