// What tests read back from files the code under test wrote, or a program it started writes.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace qx::test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file's bytes once it exists (a started program that renames it into place when done);
// "<none>" when it did not appear within 10 s.
inline std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return std::filesystem::exists(path) ? ReadAll(path) : "<none>";
}

}  // namespace qx::test
