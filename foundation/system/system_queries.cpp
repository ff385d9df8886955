/*
 * Answers separate questions about the system and desktop through the platform layer: priority,
 * login name, clipboard, screen, pointer, keys, registry values and BIOS text. The functions share
 * no state of their own, and many hand the result back through a reference parameter. Where a
 * fallback exists it is a plain value, such as an empty text or a zero rectangle; an unknown
 * priority code or a null registry raises instead.
 */
#include "foundation/system/system_queries.h"

#include <cerrno>
#include <cstring>

#include "foundation/cells/errors.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"

namespace qx {

bool IsWinNT() { return PlatformIsNTFamily(); }

uint32_t OSMajorVersion() { return PlatformMajorVersion(); }

// Below version 5 the two in-between classes are replaced by Normal: code 1 gives Normal for
// version 4 and AboveNormal for version 5.
TPriorityClass ProcessPriorityForCode(int code, uint32_t major_version) {
  switch (code) {
    case -2: return TPriorityClass::Idle;
    case -1: return major_version < 5 ? TPriorityClass::Normal : TPriorityClass::BelowNormal;
    case 0: return TPriorityClass::Normal;
    case 1: return major_version < 5 ? TPriorityClass::Normal : TPriorityClass::AboveNormal;
    case 2: return TPriorityClass::High;
    case 3: return TPriorityClass::RealTime;
    default: RaiseError("Неверный приоритет");
  }
}

void SetProcessPriority(int code) { OSSetPriorityClass(ProcessPriorityForCode(code, OSMajorVersion())); }

void GetLoginUserName(std::string& name) {
  // The name was read into a buffer of 100 characters, the terminating zero included.
  name = Utf8Copy(OSLoginUserName(), 1, 99);
}

void SetClipboardText(const std::string& text) { UIClipboardSetText(text); }

void GetClipboardText(std::string& text) { text = UIClipboardGetText(); }

void ClipboardPutData(uint32_t format, const void* data, size_t size) { UIClipboardPutData(format, data, size); }

void GetScreenRect(bool work_area, TRect& r) {
  // Zeroed first, so a failed query yields an empty rectangle and not the caller's old values.
  r = TRect{};
  if (work_area) {
    TRect area;
    if (UIScreenWorkArea(area)) r = area;
    return;
  }
  TSize size;
  if (UIScreenSize(size)) r = {0, 0, size.cx, size.cy};
}

void GetMousePos(TPoint& p) {
  TPoint at;
  // (-1, -1) stands for a position that could not be read.
  p = UICursorPos(at) ? at : TPoint{-1, -1};
}

// The bits add up: Shift is 1, Alt 2 and Ctrl 4, so Shift with Ctrl gives 5.
uint32_t GetKeyShiftState() {
  uint32_t state = 0;
  if (UIKeyIsDown(VK_SHIFT)) state |= 1;
  if (UIKeyIsDown(VK_MENU)) state |= 2;
  if (UIKeyIsDown(VK_CONTROL)) state |= 4;
  return state;
}

void PostTextAsChars(TWindowId window, std::string_view text) {
  // Utf8Decode moves pos past the character it reads, which is what ends the loop; each decoded
  // character becomes one message.
  size_t pos = 0;
  while (pos < text.size()) UIPostCharMessage(window, Utf8Decode(text, pos));
}

void LastErrorText(std::string& text) {
  // Saved before anything else, because later library calls may overwrite errno.
  const int code = errno;
  text.clear();
  if (code == 0) return;
  std::string message = SysErrorMessage(code);
  while (!message.empty() && (message.back() == ' ' || message.back() == '\r' || message.back() == '\n'))
    message.pop_back();
  text = "Win32: " + message;
}

void GetWallpaperPath(std::string& path) {
  path.clear();
  if (OSMajorVersion() > 4) path = Utf8Copy(UIWallpaperPath(), 1, 260);
}

// Leaves text as it was when the key or the value cannot be read, so the caller can preset a
// default. The stored bytes count only up to the first zero.
void ReadRegString(HKEY root_key, const std::string& key_path, const std::string& value_name, std::string& text) {
  TOSRegistry registry;
  registry.SetRootKey(root_key);
  if (!registry.OpenKeyReadOnly(key_path)) return;
  std::string bytes;
  if (registry.ReadValueBytes(value_name, bytes)) {
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    text = Cp1251ToUtf8(bytes);
  }
  registry.CloseKey();
}

// Returns nullptr for a missing or empty value. Any byte below 32 ends a line, not just zero, and
// empty lines are dropped.
std::unique_ptr<TStringList> ReadRegMultiString(TOSRegistry* registry, const std::string& value_name) {
  if (registry == nullptr) RaiseError("TRegistry object not assigned.");
  std::string bytes;
  if (!registry->ReadValueBytes(value_name, bytes) || bytes.empty()) return nullptr;
  auto lines = std::make_unique<TStringList>();
  std::string line;
  // Stops before the last byte, the closing zero. For "a", 0, "b", 0 the loop adds "a" and leaves
  // "b" in line, which the check after the loop adds.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 32) {
      if (!line.empty()) lines->Add(Cp1251ToUtf8(line));
      line.clear();
    } else {
      line += static_cast<char>(b);
    }
  }
  if (!line.empty()) lines->Add(Cp1251ToUtf8(line));
  return lines;
}

void BiosVersionText(std::string& text) {
  try {
    text = OSBiosVersion();
  } catch (...) {
    text.clear();
  }
}

void BiosInfoText(std::string& text, const std::string& dmi_folder) {
  text.clear();
  for (const char* name : {"bios_vendor", "bios_version", "bios_date"}) {
    const std::string line = OSDmiLine(dmi_folder + "/" + name);
    if (line.empty()) continue;
    // The break goes in only between lines, so a missing version leaves vendor and date on two
    // adjacent lines.
    if (!text.empty()) text += "\r\n";
    text += line;
  }
}

}  // namespace qx
