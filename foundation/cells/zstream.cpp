/*
 * Wraps zlib both as whole-buffer calls and as streams. The buffer calls fill a block that grows
 * as needed and hand it over as a TZBuffer. The stream classes pass data through one fixed buffer
 * and remember their own position in the underlying stream, so they can resume after other code
 * has moved it. Compressed output is complete only after Finish, which the destructor calls if the
 * owner did not. Negative zlib codes become exceptions of the compression or decompression kind.
 */
#include "foundation/cells/zstream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qx {

namespace {

const char* const kInvalidOp = "Invalid ZStream operation!";
const char kMagic[4] = {'Q', 'X', 'Z', 'L'};

// Only negative codes are errors; Z_OK and Z_STREAM_END come back so that loops can branch on
// them.
int CompressCheck(int code) {
  if (code < 0) throw EZCompressionError(zError(code));
  return code;
}

// Z_NEED_DICT is positive and would pass, which is why the inflate loops turn it into Z_DATA_ERROR
// first.
int DecompressCheck(int code) {
  if (code < 0) throw EZDecompressionError(zError(code));
  return code;
}

// The block of a buffer being filled: grows in place and frees itself unless handed over.
class TGrowingBlock {
public:
  TGrowingBlock() = default;
  ~TGrowingBlock() { std::free(block_); }
  TGrowingBlock(const TGrowingBlock&) = delete;
  TGrowingBlock& operator=(const TGrowingBlock&) = delete;
  uint8_t* get() const { return static_cast<uint8_t*>(block_); }
  void Resize(size_t size) {
    // Asking realloc for 0 bytes may free the block and return nil, so at least 1 byte is
    // requested. On failure block_ still owns the old block.
    void* grown = std::realloc(block_, size == 0 ? 1 : size);
    if (grown == nullptr) throw std::bad_alloc();
    block_ = grown;
  }
  // Trims the block to size bytes and hands it over.
  TZBuffer Take(int32_t size) {
    Resize(static_cast<size_t>(size));
    void* block = block_;
    // Cleared so that the destructor does not free the block just handed over.
    block_ = nullptr;
    return TZBuffer(block, size);
  }

private:
  void* block_ = nullptr;
};

// Ends a zlib stream on every way out of a scope.
template <int (*End)(z_streamp)>
struct TZEnd {
  z_stream& zs;
  ~TZEnd() { End(&zs); }
};

[[noreturn]] void TooLarge() {
  throw EZDecompressionError("Размер распакованных данных превышает допустимый размер для ячейки");
}

}  // namespace

uint32_t ZCrc32(const void* data, size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    // zlib takes a 32-bit length, so large data goes in pieces of at most 1 GiB, each continuing
    // the previous crc. Empty data gives 0.
    const uInt step = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, bytes, step);
    bytes += step;
    size -= step;
  }
  return static_cast<uint32_t>(crc);
}

// Maps the index to a zlib level: 0 stores without compression, 1 is fastest, 2 is zlib's default
// and 3 is the strongest.
int ZLevelOf(int level_index) {
  static const int kLevels[4] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
  if (level_index < 0 || level_index > 3) throw EZCompressionError(zError(Z_STREAM_ERROR));
  return kLevels[level_index];
}

TZBuffer ZCompressBuf(const void* data, int32_t size, int level_index) {
  if (size < 0) throw EZCompressionError(zError(Z_STREAM_ERROR));
  int level = ZLevelOf(level_index);
  // The size plus a tenth plus 12, rounded up to a multiple of 256: 1000 bytes give 1112, hence
  // 1280, and an empty input still gets 256.
  size_t capacity = ((static_cast<size_t>(size) + size / 10 + 267) / 256) * 256;
  TGrowingBlock out;
  out.Resize(capacity);
  z_stream zs{};
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.get();
  zs.avail_out = static_cast<uInt>(capacity);
  CompressCheck(deflateInit(&zs, level));
  // Declared after deflateInit has succeeded, so the zlib state is released on every exit from
  // here, including a bad_alloc while growing.
  TZEnd<deflateEnd> end{zs};
  // With Z_FINISH, a result of Z_OK means the output room ran out, so the loop adds 256 bytes and
  // goes on.
  while (CompressCheck(deflate(&zs, Z_FINISH)) != Z_STREAM_END) {
    capacity += 256;
    out.Resize(capacity);
    // The block may have moved, so the write position is rebuilt from its new start and the bytes
    // already produced.
    zs.next_out = out.get() + zs.total_out;
    zs.avail_out = static_cast<uInt>(capacity - zs.total_out);
  }
  return out.Take(static_cast<int32_t>(zs.total_out));
}

TZBuffer ZDecompressBuf(const void* data, int32_t size, int32_t size_hint) {
  if (size < 0) throw EZDecompressionError(zError(Z_STREAM_ERROR));
  // One byte beyond the limit is room enough to see that the output would exceed it.
  const size_t limit = static_cast<size_t>(kMaxDecompressedSize) + 1;
  // Growth goes by the compressed size rounded up to 256: 1000 bytes give steps of 1024. The hint
  // sets only the first capacity; a wrong one costs a resize, not the result.
  size_t step = (static_cast<size_t>(size) + 255) / 256 * 256;
  if (step == 0) step = 256;
  size_t capacity = size_hint > 0 ? static_cast<size_t>(size_hint) : step;
  if (capacity > limit) capacity = limit;
  TGrowingBlock out;
  out.Resize(capacity);
  z_stream zs{};
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.get();
  zs.avail_out = static_cast<uInt>(capacity);
  DecompressCheck(inflateInit(&zs));
  TZEnd<inflateEnd> end{zs};
  while (true) {
    int code = inflate(&zs, Z_NO_FLUSH);
    if (code == Z_STREAM_END) break;
    if (code == Z_NEED_DICT) code = Z_DATA_ERROR;
    // A full output buffer is no error even with Z_BUF_ERROR; inflate continues once there is more
    // room. At the limit the output is already one byte too long.
    if (zs.avail_out == 0 && (code == Z_OK || code == Z_BUF_ERROR)) {
      if (capacity >= limit) TooLarge();
      capacity += step;
      if (capacity > limit) capacity = limit;
      out.Resize(capacity);
      zs.next_out = out.get() + zs.total_out;
      zs.avail_out = static_cast<uInt>(capacity - zs.total_out);
      continue;
    }
    DecompressCheck(code);
    // Input used up before the end of the stream.
    if (zs.avail_in == 0) DecompressCheck(Z_BUF_ERROR);
  }
  // A stream can end exactly on the extra byte, leaving the loop without passing the check made
  // when growing.
  if (zs.total_out > static_cast<uLong>(kMaxDecompressedSize)) TooLarge();
  return out.Take(static_cast<int32_t>(zs.total_out));
}

// --- Streams ---

TCustomZStream::TCustomZStream(TStream& stream)
    : stream_(&stream), stream_pos_(stream.Position()), buffer_(new uint8_t[kZBufferSize]) {}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::Progress() {
  if (OnProgress) OnProgress(this);
}

TZCompressionStream::TZCompressionStream(TStream& dest, int level_index) : TCustomZStream(dest) {
  Init(level_index);
}

TZCompressionStream::TZCompressionStream(std::unique_ptr<TStream> file, int level_index)
    : TCustomZStream(*file) {
  // Moving the pointer does not move the file object, so the stream pointer taken by the base
  // class stays valid.
  owned_ = std::move(file);
  Init(level_index);
}

void TZCompressionStream::Init(int level_index) {
  zs_.next_out = buffer_.get();
  zs_.avail_out = kZBufferSize;
  CompressCheck(deflateInit(&zs_, ZLevelOf(level_index)));
}

std::unique_ptr<TZCompressionStream> TZCompressionStream::CreateFile(const std::string& file_name,
                                                                     int level_index) {
  auto file = std::make_unique<TFileStream>(file_name, fmCreate);
  // Must come before the stream is constructed: the base class records the current position, and
  // compressed data begins there, after the signature.
  file->WriteBuffer(kMagic, sizeof kMagic);
  return std::unique_ptr<TZCompressionStream>(new TZCompressionStream(std::move(file), level_index));
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor must not throw; callers who need the error call Finish first.
  }
}

// Writes the part of the buffer that zlib filled.
void TZCompressionStream::Flush(int flush) {
  while (true) {
    int code = CompressCheck(deflate(&zs_, flush));
    // Ordinary writes go out only when the buffer is full, so small ones gather in it; finishing
    // also writes a partly filled buffer.
    if (zs_.avail_out == 0 || (flush == Z_FINISH && zs_.avail_out < kZBufferSize)) {
      if (stream_->Position() != stream_pos_) stream_->SetPosition(stream_pos_);
      int64_t filled = kZBufferSize - zs_.avail_out;
      stream_->WriteBuffer(buffer_.get(), filled);
      stream_pos_ = stream_->Position();
      zs_.next_out = buffer_.get();
      zs_.avail_out = kZBufferSize;
      Progress();
    }
    // Finishing may take several buffers and ends only at Z_STREAM_END. Otherwise it is enough
    // that the input is consumed, though zlib may still hold output back.
    if (flush == Z_FINISH) {
      if (code == Z_STREAM_END) return;
    } else if (zs_.avail_in == 0) {
      return;
    }
  }
}

void TZCompressionStream::Finish() {
  if (finished_) return;
  // Set before the work, so that after a failed Finish the destructor does not try again and
  // deflateEnd runs once.
  finished_ = true;
  try {
    zs_.next_in = nullptr;
    zs_.avail_in = 0;
    Flush(Z_FINISH);
  } catch (...) {
    deflateEnd(&zs_);
    throw;
  }
  deflateEnd(&zs_);
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError(kInvalidOp); }

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  if (finished_) throw EZCompressionError(kInvalidOp);
  const Bytef* p = static_cast<const Bytef*>(buffer);
  int64_t left = count;
  // zlib counts in 32 bits; feed larger writes in parts.
  while (left > 0) {
    uInt part = left > 0x40000000 ? 0x40000000u : static_cast<uInt>(left);
    zs_.next_in = const_cast<Bytef*>(p);
    zs_.avail_in = part;
    // Flush returns only when this part is consumed and throws otherwise, so the full count can be
    // reported at the end.
    Flush(Z_NO_FLUSH);
    p += part;
    left -= part;
  }
  return count;
}

// Supports only the position query, answered in uncompressed bytes accepted so far.
int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return static_cast<int64_t>(zs_.total_in);
  throw EZCompressionError(kInvalidOp);
}

TZDecompressionStream::TZDecompressionStream(TStream& source) : TCustomZStream(source) {
  start_pos_ = stream_pos_;
  Init();
}

TZDecompressionStream::TZDecompressionStream(std::unique_ptr<TStream> file) : TCustomZStream(*file) {
  owned_ = std::move(file);
  start_pos_ = stream_pos_;
  Init();
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&zs_); }

void TZDecompressionStream::Init() {
  zs_.next_in = buffer_.get();
  // With no input pending, the first Read starts by filling the buffer from the source.
  zs_.avail_in = 0;
  DecompressCheck(inflateInit(&zs_));
}

std::unique_ptr<TZDecompressionStream> TZDecompressionStream::CreateFile(const std::string& file_name) {
  auto file = std::make_unique<TFileStream>(file_name, fmOpenRead | fmShareDenyWrite);
  char magic[sizeof kMagic] = {};
  // A file shorter than the signature is refused the same way as one with other bytes.
  if (file->Read(magic, sizeof magic) != sizeof magic || std::memcmp(magic, kMagic, sizeof magic) != 0)
    throw EZDecompressionError("Файл не является сжатым файлом QXZL");
  return std::unique_ptr<TZDecompressionStream>(new TZDecompressionStream(std::move(file)));
}

// Alternates between refilling the input buffer and inflating straight into the caller's memory.
// The result is below count when the source runs out or the compressed data ends.
int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  Bytef* out = static_cast<Bytef*>(buffer);
  int64_t delivered = 0;
  while (delivered < count && !ended_) {
    if (zs_.avail_in == 0) {
      if (stream_->Position() != stream_pos_) stream_->SetPosition(stream_pos_);
      int64_t got = stream_->Read(buffer_.get(), kZBufferSize);
      if (got <= 0) break;
      stream_pos_ += got;
      zs_.next_in = buffer_.get();
      zs_.avail_in = static_cast<uInt>(got);
      Progress();
    }
    int64_t want = count - delivered;
    uInt part = want > 0x40000000 ? 0x40000000u : static_cast<uInt>(want);
    zs_.next_out = out + delivered;
    zs_.avail_out = part;
    int code = inflate(&zs_, Z_NO_FLUSH);
    delivered += part - zs_.avail_out;
    if (code == Z_NEED_DICT) code = Z_DATA_ERROR;
    if (code == Z_BUF_ERROR) continue;  // no progress possible yet: more input comes first
    DecompressCheck(code);
    // The compressed data ended: what follows it in the source is not ours, so stop here.
    if (code == Z_STREAM_END) ended_ = true;
  }
  return delivered;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) { throw EZDecompressionError(kInvalidOp); }

// Rewinding restarts decompression; moving forward decompresses and discards. With 100 bytes
// delivered, seeking to 250 from the beginning skips 150, while seeking back to 40 raises.
int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t delivered = static_cast<int64_t>(zs_.total_out);
  if (offset == 0 && origin == soBeginning) {
    DecompressCheck(inflateReset(&zs_));
    zs_.next_in = buffer_.get();
    // Drops input buffered from the old position, which would otherwise be fed to the restarted
    // stream.
    zs_.avail_in = 0;
    ended_ = false;
    // Back where the compressed data began, which is not always the source's first byte.
    stream_pos_ = start_pos_;
    stream_->SetPosition(start_pos_);
    return 0;
  }
  int64_t skip;
  if (origin == soCurrent && offset >= 0) {
    skip = offset;
  } else if (origin == soBeginning && offset > delivered) {
    skip = offset - delivered;
  } else {
    throw EZDecompressionError(kInvalidOp);
  }
  uint8_t scratch[4096];
  while (skip > 0) {
    int64_t part = skip > 4096 ? 4096 : skip;
    int64_t got = Read(scratch, part);
    skip -= got;
    // A short read means no more data, so the position returned below can be less than the one
    // requested.
    if (got < part) break;
  }
  return static_cast<int64_t>(zs_.total_out);
}

}  // namespace qx
