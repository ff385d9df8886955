// Compressed data from outside: the whole-buffer decompression, the decompressing stream (read
// whole and seeking) and the compressed file with its "QXZL" mark.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/cells/zstream.h"
#include "fuzz/fuzz_support.h"
#include "platform/streams.h"

using namespace qx;

namespace {
fuzz::TScratch g_scratch;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Guarded([&] {
    // The size hint comes from the first byte, 0 to 4080, and has no tie to the real output size.
    const int32_t hint = size >= 1 ? data[0] * 16 : 0;
    ZDecompressBuf(data, static_cast<int32_t>(size), hint);
  });
  fuzz::Guarded([&] {
    TMemoryStream in;
    in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    TZDecompressionStream z(in);
    char buf[4096];
    int64_t total = 0;
    // Small input can unpack to a huge output, so reading stops once 64 MiB have come out.
    for (int64_t got; (got = z.Read(buf, sizeof buf)) > 0 && total < (int64_t{64} << 20);) total += got;
    z.Seek(0, soBeginning);
    // Half of what was read is a position inside the output, reached here after a return to the
    // start.
    z.Seek(total / 2, soBeginning);
    (void)z.Read(buf, 16);
  });
  fuzz::Guarded([&] {
    const std::string file = g_scratch.Fresh() + "data.qxz";
    // The mark goes in front of the input, so the fuzzed bytes are what follows it.
    fuzz::WriteBytes(file, std::string("QXZL") + std::string(reinterpret_cast<const char*>(data), size));
    auto z = TZDecompressionStream::CreateFile(file);
    char buf[4096];
    int64_t total = 0;
    for (int64_t got; (got = z->Read(buf, sizeof buf)) > 0 && total < (int64_t{64} << 20);) total += got;
  });
  return 0;
}
