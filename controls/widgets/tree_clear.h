// Emptying a tree: every item freed, last first (each item frees its own children).
#pragma once

namespace qx {

class TQXCustomTree;

void DeleteAllItems(TQXCustomTree* tree);

}  // namespace qx
