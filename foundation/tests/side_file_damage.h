// Damaged side files of the atomic flush (foundation/registry/flush_journal.h), for the tests of the
// stores that flush through one: each damage leaves a side file that the next open must drop.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace qx::testing {

enum TSideFileDamage { dNone, dCutLastByte, dHeadOnly, dFlipCrc, dFlipData, dEmpty };

// Rewrites the side file at path with the damage done to it.
inline void DamageSideFile(const std::string& path, TSideFileDamage damage) {
  std::string side;
  {
    std::ifstream in(path, std::ios::binary);
    side.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  switch (damage) {
    case dNone: break;
    case dCutLastByte: side.pop_back(); break;
    case dHeadOnly: side.resize(20); break;
    case dFlipCrc: side.back() = static_cast<char>(side.back() ^ 1); break;
    case dFlipData: side[side.size() / 2] = static_cast<char>(side[side.size() / 2] ^ 0x40); break;
    case dEmpty: side.clear(); break;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << side;
}

}  // namespace qx::testing
