#include "foundation/identifiers/sha256.h"

#include <sodium.h>

namespace qx {

TSHA256Digest SHA256Buffer(const void* data, size_t size) {
  // The library asks to be set up before first use; hashing needs nothing else of it.
  [[maybe_unused]] static const int sodium_ready = sodium_init();
  TSHA256Digest digest;
  static_assert(sizeof(digest) == crypto_hash_sha256_BYTES);
  crypto_hash_sha256(digest.data(), static_cast<const unsigned char*>(data), size);
  return digest;
}

std::string SHA256Hex(const void* data, size_t size) {
  const TSHA256Digest digest = SHA256Buffer(data, size);
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof(text), digest.data(), digest.size());
  return text;
}

}  // namespace qx
