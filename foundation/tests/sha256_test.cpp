/*
 * Compares SHA256Hex with known digests for inputs that are empty, short, awkward to pad and a
 * million bytes long.
 */
#include "foundation/identifiers/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(SHA256Test, StandardVectorsAcrossTheBlockBoundaries) {
  struct TCase {
    std::string Text;
    const char* Hex;
  };
  // The million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its own.
  const TCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(SHA256Hex(c.Text.data(), c.Text.size()), c.Hex) << c.Text.size();
}

}  // namespace
}  // namespace qx
