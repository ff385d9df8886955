// Shared by the fuzz targets: splitting one input into parts, a scratch folder per process, and
// running a reader so that the errors it is meant to raise end the input quietly.
//
// Input framing of targets that need several parts (files of a store, nodes of a list): a part is
// a 4-byte little-endian length and that many bytes; a length beyond the input takes what is left.
// The seed generator writes its seeds in the same framing (JoinParts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "storage/obj_service.h"

namespace qx::fuzz {

inline std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t max_parts = 64) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < size && parts.size() < max_parts) {
    if (size - pos < 4) {
      parts.emplace_back(reinterpret_cast<const char*>(data + pos), size - pos);
      break;
    }
    uint32_t len = static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
                   static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
    pos += 4;
    size_t take = len < size - pos ? len : size - pos;
    parts.emplace_back(reinterpret_cast<const char*>(data + pos), take);
    pos += take;
  }
  return parts;
}

inline std::string JoinParts(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    const uint32_t len = static_cast<uint32_t>(p.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((len >> (8 * i)) & 0xFF);
    out += p;
  }
  return out;
}

inline std::string Part(const std::vector<std::string>& parts, size_t index) {
  return index < parts.size() ? parts[index] : std::string();
}

// A private folder for this process, emptied before each input.
class TScratch {
public:
  TScratch() : root_(MakePrivateTempDir("qxfuzz")) {
    if (!root_.empty() && root_.back() != '/') root_ += '/';
  }
  ~TScratch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // The emptied folder, with a trailing "/".
  const std::string& Fresh() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ec))
      std::filesystem::remove_all(entry.path(), ec);
    return root_;
  }
  const std::string& Root() const { return root_; }

private:
  std::string root_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the reader step; the system's own errors (Exception and what derives from it) are a reader's
// answer to bad bytes, not a finding. Anything else escapes and ends the run as a finding: a
// standard library exception (an index out of range, a length error, a failed allocation), a
// crash, a sanitizer report, a hang.
template <class F>
void Guarded(F&& step) {
  try {
    step();
  } catch (const Exception&) {
  }
}

// The input as a blob of its own when it is one whole sound blob (its size field gives the input's
// size and ObjValidate passes); else an empty holder.
inline TCellHolder SoundBlobCopy(const uint8_t* data, size_t size) {
  if (size < 4 || size > static_cast<size_t>(kMaxCellSize) || (GetLE32(data) & 0xFFFFFF) != size) return TCellHolder();
  TCellHolder blob(CellCreate(data[3], data + 4, static_cast<int32_t>(size - 4)));
  try {
    ObjValidate(blob.get());
  } catch (const Exception&) {
    return TCellHolder();
  }
  return blob;
}

// An empty transaction blob whose header carries the id, as a journal's writer is handed one.
inline TObjHolder EmptyTransaction(int32_t id) {
  TObjHolder t(TransactionCreate());
  PutLE32(TransactionHeader(t.get()), static_cast<uint32_t>(id));
  return t;
}

}  // namespace qx::fuzz
