// A thin layer over zlib (RFC 1950 streams, default window and memory level): whole-buffer
// compression and decompression, a write-only compressing stream and a read-only decompressing
// stream over another stream, and the compressed file: "QXZL" followed by one zlib stream.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace qx {

class EZLibError : public Exception { using Exception::Exception; };
class EZCompressionError : public EZLibError { using EZLibError::EZLibError; };
class EZDecompressionError : public EZLibError { using EZLibError::EZLibError; };

// Level indexes: 0 none, 1 fastest, 2 zlib's default, 3 best.
constexpr int zcNone = 0;
constexpr int zcFastest = 1;
constexpr int zcDefault = 2;
constexpr int zcMax = 3;
int ZLevelOf(int level_index);

// zlib's CRC-32 of the bytes (any length).
uint32_t ZCrc32(const void* data, size_t size);

// The most bytes a decompression may produce: the largest cell.
constexpr int32_t kMaxDecompressedSize = 0xFFFFFF;

// A malloc'd block of bytes that frees itself. release() hands the block over; whoever takes it
// frees it with std::free (a cell block may be taken as a cell and freed with CellFree).
class TZBuffer {
public:
  TZBuffer() = default;
  TZBuffer(void* block, int32_t size) : block_(static_cast<uint8_t*>(block)), size_(size) {}
  uint8_t* data() const { return block_.get(); }
  int32_t size() const { return size_; }
  void* release() {
    size_ = 0;
    return block_.release();
  }

private:
  struct TFree {
    void operator()(uint8_t* block) const { std::free(block); }
  };
  std::unique_ptr<uint8_t, TFree> block_;
  int32_t size_ = 0;
};

// Compresses size bytes into a new block.
TZBuffer ZCompressBuf(const void* data, int32_t size, int level_index);
// Decompresses a whole zlib stream into a new block. size_hint 0 means none. Raises
// EZDecompressionError when the result would exceed kMaxDecompressedSize.
TZBuffer ZDecompressBuf(const void* data, int32_t size, int32_t size_hint = 0);

class TCustomZStream : public TStream {
public:
  ~TCustomZStream() override;
  TCustomZStream(const TCustomZStream&) = delete;
  TCustomZStream& operator=(const TCustomZStream&) = delete;

  // Called after every block written to or read from the underlying stream.
  std::function<void(TObject* sender)> OnProgress;

protected:
  explicit TCustomZStream(TStream& stream);
  void Progress();

  TStream* stream_;
  int64_t stream_pos_;
  z_stream zs_{};
  std::unique_ptr<uint8_t[]> buffer_;
  std::unique_ptr<TStream> owned_;  // the file stream of the file constructors
};

constexpr int kZBufferSize = 65536;

class TZCompressionStream : public TCustomZStream {
public:
  // Writes to dest from its current position.
  TZCompressionStream(TStream& dest, int level_index);
  // Creates (or overwrites) the file, writes "QXZL" and compresses into the rest of it.
  static std::unique_ptr<TZCompressionStream> CreateFile(const std::string& file_name, int level_index);
  // Finishes quietly when Finish was not called; call Finish to see write errors.
  ~TZCompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;  // not allowed
  int64_t Write(const void* buffer, int64_t count) override;
  // Only Seek(0, soCurrent): the bytes written so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Ends the zlib stream and writes what remains. Later writes are not allowed.
  void Finish();

private:
  TZCompressionStream(std::unique_ptr<TStream> file, int level_index);
  void Init(int level_index);
  void Flush(int flush);

  bool finished_ = false;
};

class TZDecompressionStream : public TCustomZStream {
public:
  // Reads source from its current position.
  explicit TZDecompressionStream(TStream& source);
  // Opens a compressed file and checks its "QXZL" mark.
  static std::unique_ptr<TZDecompressionStream> CreateFile(const std::string& file_name);
  ~TZDecompressionStream() override;

  // Fewer bytes than asked only when the compressed data ends.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // not allowed
  // Back to the start, or forwards by reading; answers the bytes delivered so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // The compressed data reached its end; false after Read answered short means it was cut.
  bool Ended() const { return ended_; }

private:
  TZDecompressionStream(std::unique_ptr<TStream> file);
  void Init();

  int64_t start_pos_;
  bool ended_ = false;
};

}  // namespace qx
