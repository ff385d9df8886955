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

// The side files the stores are opened over: whether the in-place writes ran (and are torn), the
// damage done to the side file, and whether the open applies it (a whole one) or drops it.
struct TSideFileCase {
  const char* Name;
  bool StoreWritten;
  TSideFileDamage Damage;
  bool Applied;
};
inline constexpr TSideFileCase kSideFileCases[] = {
    {"whole side file, store untouched", false, dNone, true},
    {"whole side file, store torn", true, dNone, true},
    {"side file cut by a byte", false, dCutLastByte, false},
    {"side file head only", false, dHeadOnly, false},
    {"side file checksum wrong", false, dFlipCrc, false},
    {"side file data changed", false, dFlipData, false},
    {"empty side file", false, dEmpty, false},
};

}  // namespace qx::testing
