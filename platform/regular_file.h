// Reading a whole file that outside input names: only a regular file of a bounded size is read, so
// that a FIFO, a device or a folder given as a file name never stalls or floods the reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// The whole content of a regular file of at most max_size bytes. The file is opened without
// blocking and checked before a byte is read. False with errno set otherwise: EINVAL for anything
// not a regular file, EISDIR for a folder, EFBIG for a file larger than max_size (also when it grows
// past it while being read); bytes is then empty.
bool ReadRegularFile(std::string_view path, int64_t max_size, std::string& bytes);

}  // namespace qx
