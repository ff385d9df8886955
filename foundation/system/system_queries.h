// Questions to the operating system and the desktop.
//
// Clipboard, screen, cursor and keyboard go through the UI hooks (platform/ui_hooks.h); without
// a UI they answer empty or zero. The Windows registry does not exist here: its readers answer as
// for a key that cannot be opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os_info.h"
#include "platform/ui_hooks.h"

namespace qx {

class TStringList;

bool IsWinNT();
uint32_t OSMajorVersion();
// The priority class a code stands for: -2 idle, -1 below normal, 0 normal, 1 above normal,
// 2 high, 3 real time; below and above normal are normal before major version 5; any other code
// raises "Неверный приоритет".
TPriorityClass ProcessPriorityForCode(int code, uint32_t major_version);
// Sets the process priority; a refusal by the system raises EOSError.
void SetProcessPriority(int code);
void GetLoginUserName(std::string& name);
void SetClipboardText(const std::string& text);
void GetClipboardText(std::string& text);
void ClipboardPutData(uint32_t format, const void* data, size_t size);
// The desktop's work area, or (0, 0, screen width, screen height); all zero without a screen.
void GetScreenRect(bool work_area, TRect& r);
// (-1, -1) when the cursor position cannot be read.
void GetMousePos(TPoint& p);
// Bit 0 Shift, bit 1 Alt, bit 2 Ctrl.
uint32_t GetKeyShiftState();
void PostTextAsChars(TWindowId window, std::string_view text);
// Empty when the last system error (errno) is 0, else "Win32: " and the system's text.
void LastErrorText(std::string& text);
void GetWallpaperPath(std::string& path);
// Leaves text as it was when the key cannot be opened (always, on this system).
void ReadRegString(HKEY root_key, const std::string& key_path, const std::string& value_name, std::string& text);
// Lines of the value's bytes (a byte below 32 ends a line; empty lines dropped; the last byte is
// not looked at); nil when the value is missing or empty. A nil registry raises
// "TRegistry object not assigned.".
std::unique_ptr<TStringList> ReadRegMultiString(TOSRegistry* registry, const std::string& value_name);
// Empty on any error.
void BiosVersionText(std::string& text);
// The BIOS identification text: the lines of the DMI files bios_vendor, bios_version and bios_date
// of the folder, joined with CR LF; a file that cannot be read gives no line, so the text is empty
// where none can (containers). Windows gave the lines of its registry value instead.
void BiosInfoText(std::string& text, const std::string& dmi_folder = kDmiFolder);

}  // namespace qx
