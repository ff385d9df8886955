// The default pictures of the system store (store 2, "sys"): the pictures that the controls name
// without a store prefix ("radio", "tree_status", "menuheader", "view", ...). A new registry file
// holds none of them, so they are drawn here, in code, and written into the store when the
// registry file has just been made; a picture the store already holds is never replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/cells/cells.h"

namespace qx {

class TImageCustomStore;

// Name and bitmap cell (the cell's bytes) of every default picture, in name order. Besides the
// pictures of the controls, those a fresh start asks for: the program's icon "mainicon", the login
// dialog's banner "ext\login", the auto-login's splash "ext\splash" and the icons of the model's
// standard types ("types\...").
const std::vector<std::pair<std::string, std::string>>& DefaultSystemPictures();
// A new bitmap cell of one default picture; empty when there is none of that name.
TCellHolder DefaultPictureCell(std::string_view name);

// Writes each default picture the store cannot read yet; answers how many were written.
int32_t InstallDefaultPictures(TImageCustomStore& store);

}  // namespace qx
