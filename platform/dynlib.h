// Shared libraries loaded at run time. Only an absolute path is accepted: a bare name or a relative
// path would let the library search order (or the current folder) choose which code runs.
#pragma once

#include <string>

namespace qx {

class TDynamicLibrary {
public:
  TDynamicLibrary() = default;
  ~TDynamicLibrary();
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // Loads the library at an absolute path ("\" is read as "/"), unloading any loaded before. A
  // relative path or a bare name is refused. False when nothing was loaded; LastError says why.
  bool Load(const std::string& absolute_path);
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }

  // The address of an exported symbol, nullptr when absent or when nothing is loaded.
  void* Symbol(const std::string& name) const;

  const std::string& LastError() const { return last_error_; }

private:
  void* handle_ = nullptr;
  mutable std::string last_error_;
};

}  // namespace qx
