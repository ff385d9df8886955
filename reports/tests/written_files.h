// What tests read back from files the code under test wrote, or a program it started writes.
#pragma once

#include <chrono>
#include <cstdio>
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

// The file's bytes through iconv from the code page to UTF-8 (a real reader of the code page);
// "<iconv failed>" when it refuses.
inline std::string Iconv(const std::string& code_page, const std::string& path) {
  const std::string command = "iconv -f " + code_page + " -t UTF-8 '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<iconv failed>";
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  return ::pclose(pipe) == 0 ? out : "<iconv failed>";
}

}  // namespace qx::test
