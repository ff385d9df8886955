// Questions to the operating system that the system once put to Windows: its version, the
// registry, the BIOS, the logged-in user and the process priority. This platform has no
// Windows registry: every key fails to open, as a missing key does there.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

// Answered as a current NT-family system would, so the older-system fallbacks never apply.
bool PlatformIsNTFamily();
uint32_t PlatformMajorVersion();

// Registry roots as the Windows API numbers them.
using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;

// The class library's registry object, reduced to what is read through it: a current key and
// the raw bytes of its values. Here no key opens and no value exists. (TRegistry is the registry
// file's class, foundation/registry/registry.h.)
class TOSRegistry {
public:
  TOSRegistry() = default;
  virtual ~TOSRegistry() = default;
  TOSRegistry(const TOSRegistry&) = delete;
  TOSRegistry& operator=(const TOSRegistry&) = delete;

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root) { root_ = root; }
  // Opens the key for reading; false when it cannot be opened.
  virtual bool OpenKeyReadOnly(const std::string& key_path);
  virtual void CloseKey() {}
  // The value's raw bytes; false when there is no such value.
  virtual bool ReadValueBytes(const std::string& value_name, std::string& bytes);

private:
  HKEY root_ = HKEY_CURRENT_USER;
};

// The folder of the firmware's DMI identification files.
inline constexpr char kDmiFolder[] = "/sys/class/dmi/id";
// The first line of a DMI file (trailing blanks and CR dropped); empty when it cannot be read.
std::string OSDmiLine(const std::string& file_name);
// The DMI BIOS version text (bios_version in kDmiFolder) without its line break; empty when it
// cannot be read.
std::string OSBiosVersion();

// The name of the user the process runs as; empty when it cannot be found.
std::string OSLoginUserName();

enum class TPriorityClass { Idle, BelowNormal, Normal, AboveNormal, High, RealTime };

// Sets the scheduling priority of the calling thread (threads started later inherit it); a
// refusal raises EOSError with the system's reason.
void OSSetPriorityClass(TPriorityClass priority);

}  // namespace qx
