// Streams of the class library: an abstract byte stream with a 64-bit position, a growable block of
// memory, a stream over a file descriptor and a file stream with the class library's open and share
// modes.
//
// Sharing on Linux is advisory. TFileStream emulates the Windows sharing rules with open file
// description (OFD) locks that only our own processes honour; deleting or renaming an open file still
// succeeds. Every TFileStream holds read locks on one-byte marker regions far beyond any real data:
//   kMarkReadAccess   it may read            kMarkDenyRead    it refuses other readers
//   kMarkWriteAccess  it may write           kMarkDenyWrite   it refuses other writers
// An opener first takes its own markers, then probes (F_OFD_GETLK for a write lock) the markers that
// would conflict with it: its access against the others' deny markers and its deny flags against the
// others' access markers. Any hit from another open file description refuses the open. Read locks never
// conflict with each other, so holders coexist; taking before probing means that of two racing openers
// at least one sees the other (both may fail, never both succeed). OFD locks belong to the open file
// description, so two opens inside one process exclude each other just as two processes do.
// Share modes: fmShareCompat and fmShareDenyNone deny nothing, fmShareDenyRead denies readers,
// fmShareDenyWrite denies writers, fmShareExclusive denies both. Every stream, whatever its share mode,
// shows its access, so an exclusive open fails while anyone else has the file open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"

namespace qx {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Open modes: one access mode combined with one share mode. fmCreate creates the file or truncates it
// (after the share check, so a held file is never emptied) and opens it for reading and writing.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
public:
  // Read and Write transfer up to count bytes and answer how many moved (0 at the end of the data).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position and answers the new one.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  virtual int64_t Size();
  // The base class cannot change its size and ignores the call, as the class library's does.
  virtual void SetSize(int64_t new_size);

  // Exact transfers: a short read raises EReadError "Stream read error", a short write EWriteError
  // "Stream write error"; on a stream with a name (a file) the message is Russian and names it.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // What the stream's errors name: the file of a file stream, "" for the others.
  virtual std::string StreamName() const { return std::string(); }

  // Copies count bytes from source's position; count 0 copies the whole source from its start.
  // Answers the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a block of memory. Seeking past the end is allowed; reads there answer 0 and a write
// there grows the block, the gap filled with zeros.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  // Grows (zero-filled) or shrinks the block; a position beyond the new end moves to the end.
  void SetSize(int64_t new_size) override;

  // The block's first byte; valid until the block grows.
  void* Memory() { return data_.data(); }
  const void* Memory() const { return data_.data(); }
  void Clear();

  // Replace the whole content with the stream's or file's and set the position to 0.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& file_name);
  // Write the whole content, whatever the position.
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& file_name);

private:
  std::vector<uint8_t> data_;  // capacity; the stream's bytes are the first size_
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// A stream over a file descriptor that the caller owns (it is not closed here). An error of the system
// raises EReadError/EWriteError with the system's text rather than passing for the end of the data.
class THandleStream : public TStream {
public:
  explicit THandleStream(int handle) : handle_(handle) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Truncates or extends the file; the position moves to the new size, as the class library does.
  void SetSize(int64_t new_size) override;

  int Handle() const { return handle_; }

protected:
  int handle_;
};

// A file opened by name with an open mode and a share mode (see the top of this file). Paths accept
// "\" and "/". A failed open raises EFOpenError "Не удалось открыть файл "<path>". <system text>", a
// failed create EFCreateError "Не удалось создать файл "<path>". <system text>"; a sharing conflict gives the
// system text for EBUSY.
class TFileStream : public THandleStream {
public:
  TFileStream(const std::string& file_name, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Reads on a write-only stream and writes on a read-only one move nothing.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;

  // Writes the file's data and metadata to the device (fsync); raises EWriteError on failure. With
  // data_only, the data and what reading it back needs (its size, its blocks) but not its times
  // (fdatasync): a file written in place then costs one write of its blocks, not one more of its inode.
  void Flush(bool data_only = false);

  const std::string& FileName() const { return file_name_; }
  std::string StreamName() const override { return file_name_; }

private:
  std::string file_name_;
  bool can_read_ = false;
  bool can_write_ = false;
};

}  // namespace qx
