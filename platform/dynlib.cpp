/*
 * Keeps one dlopen handle per object: Load fills it, Symbol looks names up in it, and Unload or
 * the destructor closes it.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include "platform/files.h"

namespace qx {

TDynamicLibrary::~TDynamicLibrary() { Unload(); }

bool TDynamicLibrary::Load(const std::string& absolute_path) {
  // The old library is closed before the path is checked, so a refused path also leaves nothing
  // loaded.
  Unload();
  const std::string path = NormalizePath(absolute_path);
  if (path.empty() || path[0] != '/') {
    last_error_ = "Not an absolute path: \"" + absolute_path + "\"";
    return false;
  }
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* err = ::dlerror();
    last_error_ = err ? err : "Cannot load \"" + absolute_path + "\"";
    return false;
  }
  last_error_.clear();
  return true;
}

void TDynamicLibrary::Unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* TDynamicLibrary::Symbol(const std::string& name) const {
  if (!handle_) return nullptr;
  ::dlerror();
  void* address = ::dlsym(handle_, name.c_str());
  if (!address) {
    // Reading dlerror also clears it, hence the single call kept in err.
    const char* err = ::dlerror();
    last_error_ = err ? err : "Symbol not found: " + name;
  }
  return address;
}

}  // namespace qx
