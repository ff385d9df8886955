// Form resource files: a file "<form GUID as 32 hexadecimal characters>.fr" in the folder "Forms" below
// the program's start-up folder overrides the form's resource in the form configurations, whatever
// class or configuration the form belongs to. The file holds exactly one cell, header included.
#pragma once

#include <string>

#include "foundation/cells/cells.h"
#include "platform/guid.h"

namespace qx {

// The resolved "Forms" folder below the start-up folder (with a trailing separator).
std::string FormResFolder();
bool FormResFileExists(const TGUID& form_guid);
// The cell, or nil when there is no file.
TCellHolder LoadFormResFile(const TGUID& form_guid);
// Creates the folder when missing and replaces the file as a whole (written beside it, flushed and
// renamed into place). The cell is freed in every case, also when writing fails.
void SaveFormResFile(const TGUID& form_guid, PCell cell);

}  // namespace qx
