// The default pictures of the system store (store 2, "sys"): the pictures that the controls name
// without a store prefix ("radio", "tree_status", "menuheader", "view", ...). A new registry file
// holds none of them, so they are drawn here, in code, and written into the store when the
// registry file has just been made; a picture the store already holds is never replaced.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx {

class TImageCustomStore;

// Name and bitmap cell (the cell's bytes) of every default picture, in name order.
const std::vector<std::pair<std::string, std::string>>& DefaultSystemPictures();

// Writes each default picture the store cannot read yet; answers how many were written.
int32_t InstallDefaultPictures(TImageCustomStore& store);

}  // namespace qx
