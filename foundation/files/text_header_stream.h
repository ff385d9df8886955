// A data file that begins with a header a person can read in any text viewer: a fixed number of
// bytes, filled with spaces, in which fields stand as text at fixed offsets and widths (numbers in
// decimal). Header fields are read and written by absolute offset and width; the body behind the
// header is read, written, sized and positioned as if it started at 0.
//
// TFlushFileStream is the file underneath: it knows whether anything changed since it last flushed,
// so that frequent flush points cost nothing on an unchanged file. TStremText does the field access.
// Header texts are code page 1251 on disk and UTF-8 in memory; a text is cut to its field's width or
// padded with spaces (byte 32). A number that does not fit its field is refused rather than cut, so
// that no field ever reads back as another number.
//
// TFileStreamWithTextHeader reads the header from the file once and answers field reads from that
// copy; every field write goes to the file and the copy alike, and a write or a cut through it that
// may reach into the header drops the copy. The header must change only through this object while it
// is open (the store's banks open their files denying writes to others). A field read leaves the
// position where a read from the file would (sought only when a call needs it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/object.h"
#include "platform/streams.h"

namespace qx {

// "Не удалось переместить указатель в потоке данных": a seek that did not arrive.
extern const char* const kSeekFailedText;

class TFlushFileStream : public TFileStream {
public:
  TFlushFileStream(const std::string& file_name, uint16_t mode) : TFileStream(file_name, mode) {}

  // The inherited write; the bytes written are counted until the next flush.
  int64_t Write(const void* buffer, int64_t count) override;
  // A change of size counts as a change to flush, so that a cut file reaches the device too.
  void SetSize(int64_t new_size) override;

  // Asks the system to write the file through (fsync; fdatasync with data_only, see TFileStream)
  // only when something changed since the last flush; otherwise does nothing. A stream without a
  // handle raises EQXException "Handle = 0".
  void Flush(bool data_only = false);

  int64_t Unflushed() const { return unflushed_; }

  // How many times any TFlushFileStream of the process asked the system to flush: the tests' view
  // of the durability points.
  static int64_t SystemFlushCount() { return system_flushes_.load(); }

private:
  int64_t unflushed_ = 0;
  static std::atomic<int64_t> system_flushes_;
};

// Field access on a file stream (not owned). Offsets are absolute file offsets.
class TStremText : public TObject {
public:
  explicit TStremText(TFlushFileStream* stream) : stream_(stream) {}

  // The empty text when offset + width lies beyond the end of the file; else the width bytes at the
  // offset, filling blanks kept.
  std::string ReadText(int64_t offset, uint16_t width);
  // ReadText trimmed (blanks and control characters); empty gives 0; any other text goes through
  // StrToInt (EConvertError for a non-number).
  int32_t ReadInt(int64_t offset, uint16_t width);
  // A field's text as ReadInt takes it.
  static int32_t IntOfText(const std::string& field);
  // Fits the text to the width and writes it; a file too short for the field is first extended.
  void WriteText(int64_t offset, std::string_view text, uint16_t width);
  // The decimal text of the value; one longer than the width raises EQXException.
  void WriteInt(int64_t offset, int32_t value, uint16_t width);

private:
  void SeekTo(int64_t offset);

  TFlushFileStream* stream_;
};

class TFileStreamWithTextHeader : public TObject {
public:
  // Opens (or, with fmCreate, creates) the file with the open mode. A missing file's folder is made
  // first with all missing parents (a relative name counts from the start-up folder). A file shorter
  // than the header is extended to it: in place when the mode is exactly fmCreate, fmOpenWrite or
  // fmOpenReadWrite, otherwise through a short read-write open before the open asked for. A file that
  // did not exist gets a header of spaces; an existing one is never filled.
  TFileStreamWithTextHeader(const std::string& file_name, int32_t header_size, uint16_t mode);
  ~TFileStreamWithTextHeader() override;
  TFileStreamWithTextHeader(const TFileStreamWithTextHeader&) = delete;
  TFileStreamWithTextHeader& operator=(const TFileStreamWithTextHeader&) = delete;

  std::string ReadHeaderText(int64_t offset, uint16_t width);
  void WriteHeaderText(int64_t offset, std::string_view text, uint16_t width);
  void WriteHeaderInt(int64_t offset, int32_t value, uint16_t width);
  // With quiet, any error gives 0.
  int32_t ReadHeaderInt(int64_t offset, uint16_t width, bool quiet);

  // At the current position; answer the bytes moved.
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // soBeginning counts from the body's start; the others pass unchanged. Answers the file position.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  // Body-relative position and size.
  int64_t Position();
  void SetPosition(int64_t position);
  int64_t Size();
  void SetSize(int64_t size);
  // The whole file.
  int64_t FileSize();
  void SetFileSize(int64_t size);
  void Flush(bool data_only = false);

  // Frees the present stream and takes this one (nullptr leaves the object without a file).
  void SetStream(std::unique_ptr<TFlushFileStream> stream);
  // The file underneath; its position may still lag behind a field read's.
  TFlushFileStream* Stream() const { return stream_.get(); }
  int32_t HeaderSize() const { return header_size_; }

private:
  TFlushFileStream& Checked();
  // The header's bytes as the file has them, read once; false when the file holds no whole header.
  bool HeaderCopy();
  // After the position was set to the file offset: whether it lies inside the header.
  void NotePosition(int64_t file_offset) { in_header_ = file_offset < header_size_; }
  // Before a header write: drops the copy (a failed write leaves none) and answers whether there was one.
  bool DropCopy() {
    in_header_ = true;
    due_position_ = -1;  // the write seeks
    return std::exchange(header_copied_, false);
  }
  // The stream with the position a field read left due taken there.
  TFlushFileStream& Placed();
  // After the write of the field: the copy takes the bytes the file got.
  void KeepWritten(bool copied, int64_t offset, std::string_view text, uint16_t width);

  std::unique_ptr<TFlushFileStream> stream_;
  std::unique_ptr<TStremText> text_;
  int32_t header_size_;
  // The header copy (valid while header_copied_) and whether the position may lie inside the header.
  std::string header_;
  bool header_copied_ = false;
  bool in_header_ = true;
  // The file offset a field read from the copy left the position at, not yet sought; -1 for none.
  int64_t due_position_ = -1;
};

}  // namespace qx
