// GUID helpers: comparison and the hexadecimal and text forms.
// Newguid is the platform's.
#pragma once

#include <string>
#include <string_view>

#include "platform/guid.h"

namespace qx {

void ClearGUID(TGUID& guid);
bool SameGUID(const TGUID& a, const TGUID& b);
bool IsNullGUID(const TGUID& guid);
// The 16 bytes in memory order as 32 upper-case hex digits.
std::string GUIDToHex(const TGUID& guid);
// The reverse; false (and the null GUID) unless the text is 32 hex digits.
bool HexToGUID(std::string_view hex, TGUID& guid);
std::string NewGUIDHex();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGUIDString();

}  // namespace qx
