/*
 * Keeps a fixed-size text header in front of a data file and shifts every body position by the
 * header's size. A field read is answered from a memory copy when it can be and only notes where
 * the file position should be; the next body read, body write or relative seek takes it there. A
 * field write drops the copy first, writes to the file, and restores the copy only once the write
 * has succeeded. The stream, its text accessor, the copy and the position notes belong together
 * and are replaced together. The flushing stream underneath counts changes, so a flush with
 * nothing new ends before the system call.
 */
#include "foundation/files/text_header_stream.h"

#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace qx {

const char* const kSeekFailedText = "Не удалось переместить указатель в потоке данных";

// --- TFlushFileStream ---

std::atomic<int64_t> TFlushFileStream::system_flushes_{0};

int64_t TFlushFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = TFileStream::Write(buffer, count);
  unflushed_ += done;
  return done;
}

void TFlushFileStream::SetSize(int64_t new_size) {
  TFileStream::SetSize(new_size);
  // Adds one change, not a number of bytes: a write of 10 bytes followed by a resize leaves 11.
  // Only zero or not zero matters to Flush.
  ++unflushed_;
}

void TFlushFileStream::Flush(bool data_only) {
  // Tested before the counter, so a stream without a handle raises even when nothing is waiting.
  if (Handle() < 0) RaiseError("Handle = 0");
  if (unflushed_ == 0) return;
  TFileStream::Flush(data_only);
  ++system_flushes_;
  // Cleared last: if the system flush raises, the count stays and the next call tries again.
  unflushed_ = 0;
}

// --- TStremText ---

void TStremText::SeekTo(int64_t offset) {
  if (offset < 0 || stream_->Seek(offset, soBeginning) != offset) RaiseError(kSeekFailedText);
}

std::string TStremText::ReadText(int64_t offset, uint16_t width) {
  // Answers before any seek, so the position stays put. Offset 10 with width 5 needs a file of at
  // least 15 bytes.
  if (offset < 0 || offset + width > stream_->Size()) return std::string();
  SeekTo(offset);
  std::string bytes(width, '\0');
  stream_->ReadBuffer(bytes.data(), width);
  // The width counts bytes on disk; four Cyrillic letters in a field of width 4 come back as 8
  // bytes of UTF-8.
  return Cp1251ToUtf8(bytes);
}

int32_t TStremText::IntOfText(const std::string& field) {
  std::string text = Trim(field);
  if (text.empty()) return 0;
  return StrToInt(text);
}

int32_t TStremText::ReadInt(int64_t offset, uint16_t width) { return IntOfText(ReadText(offset, width)); }

void TStremText::WriteText(int64_t offset, std::string_view text, uint16_t width) {
  // Seeking first refuses a negative offset before the file can be resized.
  SeekTo(offset);
  // Converted before fitting, because the width counts code page bytes and a cut in UTF-8 could
  // split a letter. With width 5, "abc" gets two spaces and "abcdefg" becomes "abcde".
  std::string bytes = Utf8ToCp1251(text);
  bytes.resize(width, ' ');
  if (offset + width > stream_->Size()) {
    stream_->SetSize(offset + width);
    SeekTo(offset);  // setting the size moves the position
  }
  stream_->WriteBuffer(bytes.data(), width);
}

void TStremText::WriteInt(int64_t offset, int32_t value, uint16_t width) {
  std::string text = IntToStr(value);
  // Must come before WriteText, which would cut silently: 12345 in a field of 4 would be stored as
  // 1234. A minus sign takes a place too, so -12 needs width 3.
  if (text.size() > width)
    RaiseError(Format("Число %d не помещается в поле заголовка шириной %d", value, static_cast<int32_t>(width)));
  WriteText(offset, text, width);
}

// --- TFileStreamWithTextHeader ---

TFileStreamWithTextHeader::TFileStreamWithTextHeader(const std::string& file_name, int32_t header_size,
                                                     uint16_t mode)
    : header_size_(header_size) {
  const std::string path = ExpandStartupPath(file_name);
  // Asked before the open, since fmCreate makes the file and the answer would then be true each
  // time.
  const bool existed = FileExists(path);
  if (!existed) {
    std::string folder = ExtractFilePath(path);
    // A folder that could not be made (or made durable) must not pass unnoticed.
    if (!folder.empty() && !ForceDirectories(folder)) RaiseLastOSError();
  }
  SetStream(std::make_unique<TFlushFileStream>(path, mode));
  if (stream_->Size() < header_size) {
    // The whole mode is compared, so fmOpenReadWrite combined with a sharing flag takes the other
    // branch.
    if (mode == fmCreate || mode == fmOpenWrite || mode == fmOpenReadWrite) {
      stream_->SetSize(header_size);
    } else {
      // Closes the first stream, whose sharing mode could refuse the read-write open below. The
      // inner block likewise closes the widened file before it is opened again.
      SetStream(nullptr);
      {
        TFlushFileStream widen(path, fmOpenReadWrite);
        widen.SetSize(header_size);
        widen.Flush();
      }
      SetStream(std::make_unique<TFlushFileStream>(path, mode));
    }
  }
  if (!existed && header_size > 0) {
    std::vector<char> spaces(static_cast<size_t>(header_size), ' ');
    // Filling starts at 0 and ends at header_size, so a new file is left standing at the body's
    // start.
    stream_->Seek(0, soBeginning);
    stream_->WriteBuffer(spaces.data(), header_size);
  }
}

TFileStreamWithTextHeader::~TFileStreamWithTextHeader() = default;

TFlushFileStream& TFileStreamWithTextHeader::Checked() {
  if (!stream_) RaiseError("Handle = 0");
  return *stream_;
}

void TFileStreamWithTextHeader::SetStream(std::unique_ptr<TFlushFileStream> stream) {
  // The accessor holds a plain pointer to the old stream, so it goes before that stream is freed.
  // The copy and the due position describe the old file and are void as well.
  text_.reset();
  header_copied_ = false;
  in_header_ = true;
  due_position_ = -1;
  stream_ = std::move(stream);
  if (stream_) text_ = std::make_unique<TStremText>(stream_.get());
}

// With a valid copy nothing is sought or read. Otherwise the file position moves, so callers must
// set or note it afterwards; after a short read the next call tries again.
bool TFileStreamWithTextHeader::HeaderCopy() {
  if (header_copied_) return true;
  TFlushFileStream& stream = Checked();
  if (header_size_ <= 0) return false;
  header_.assign(static_cast<size_t>(header_size_), '\0');
  due_position_ = -1;
  in_header_ = true;
  if (stream.Seek(0, soBeginning) != 0) RaiseError(kSeekFailedText);
  // A file shorter than its header has no copy.
  header_copied_ = stream.Read(header_.data(), header_size_) == header_size_;
  return header_copied_;
}

TFlushFileStream& TFileStreamWithTextHeader::Placed() {
  TFlushFileStream& stream = Checked();
  if (due_position_ >= 0) {
    if (stream.Seek(due_position_, soBeginning) != due_position_) RaiseError(kSeekFailedText);
    // Cleared only after the seek arrived, so a failed one stays due.
    due_position_ = -1;
  }
  return stream;
}

std::string TFileStreamWithTextHeader::ReadHeaderText(int64_t offset, uint16_t width) {
  Checked();
  // A field must lie wholly in the header to come from the copy: with a header of 64, offset 60
  // and width 4 does, offset 62 and width 4 is read from the file.
  if (offset < 0 || offset + width > header_size_ || !HeaderCopy()) {
    // ReadText may return or raise without seeking, so the position is taken as possibly inside
    // the header.
    in_header_ = true;
    due_position_ = -1;
    return text_->ReadText(offset, width);
  }
  // Where the read from the file would leave the position, taken there by the next call that needs it.
  due_position_ = offset + width;
  // A field ending exactly at the header's end counts as outside, so a body write straight after
  // it keeps the copy.
  NotePosition(offset + width);
  return Cp1251ToUtf8(std::string_view(header_).substr(static_cast<size_t>(offset), width));
}

void TFileStreamWithTextHeader::KeepWritten(bool copied, int64_t offset, std::string_view text, uint16_t width) {
  NotePosition(offset + width);
  // Without an earlier copy there is nothing to patch, and a field reaching past the header leaves
  // the copy dropped; the next field read loads it afresh.
  if (!copied || offset < 0 || offset + width > header_size_) return;
  // Must convert, cut and pad exactly as TStremText::WriteText does, or the copy and the file
  // would differ.
  std::string bytes = Utf8ToCp1251(text);
  bytes.resize(width, ' ');
  header_.replace(static_cast<size_t>(offset), width, bytes);
  header_copied_ = true;
}

void TFileStreamWithTextHeader::WriteHeaderText(int64_t offset, std::string_view text, uint16_t width) {
  Checked();
  const bool copied = DropCopy();
  text_->WriteText(offset, text, width);
  KeepWritten(copied, offset, text, width);
}

void TFileStreamWithTextHeader::WriteHeaderInt(int64_t offset, int32_t value, uint16_t width) {
  Checked();
  const bool copied = DropCopy();
  text_->WriteInt(offset, value, width);
  // The text fits here, since WriteInt has already refused a longer one.
  KeepWritten(copied, offset, IntToStr(value), width);
}

int32_t TFileStreamWithTextHeader::ReadHeaderInt(int64_t offset, uint16_t width, bool quiet) {
  if (!quiet) return TStremText::IntOfText(ReadHeaderText(offset, width));
  // Quiet covers a missing stream and a failed seek as well as text that is no number, so 0 does
  // not prove that the field holds 0.
  try {
    return TStremText::IntOfText(ReadHeaderText(offset, width));
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t TFileStreamWithTextHeader::Read(void* buffer, int64_t count) { return Placed().Read(buffer, count); }

int64_t TFileStreamWithTextHeader::Write(const void* buffer, int64_t count) {
  TFlushFileStream& stream = Placed();
  // Reads and writes move the position only forward, so a false in_header_ stays right without an
  // update; a stale true merely costs another load of the copy.
  if (in_header_) header_copied_ = false;  // the bytes may land in the header
  return stream.Write(buffer, count);
}

int64_t TFileStreamWithTextHeader::Seek(int64_t offset, TSeekOrigin origin) {
  // With a header of 64, offset 10 seeks to 74, and 74 is also the answer, while Position then
  // gives 10.
  if (origin == soBeginning) offset += header_size_;
  // Only a relative seek depends on the present position: after a field read ending at 20, a move
  // of 5 must arrive at 25.
  if (origin == soCurrent) Placed();
  due_position_ = -1;
  const int64_t at = Checked().Seek(offset, origin);
  NotePosition(at);
  return at;
}

int64_t TFileStreamWithTextHeader::Position() {
  // Answers without seeking. Inside the header the result is negative: due at 20 with a header of
  // 64 gives -44.
  if (due_position_ >= 0) return due_position_ - header_size_;
  return Checked().Position() - header_size_;
}

void TFileStreamWithTextHeader::SetPosition(int64_t position) {
  due_position_ = -1;
  Checked().Seek(position + header_size_, soBeginning);
  NotePosition(position + header_size_);
}

int64_t TFileStreamWithTextHeader::Size() { return Checked().Size() - header_size_; }

void TFileStreamWithTextHeader::SetSize(int64_t size) { SetFileSize(size + header_size_); }

int64_t TFileStreamWithTextHeader::FileSize() { return Checked().Size(); }

void TFileStreamWithTextHeader::SetFileSize(int64_t size) {
  TFlushFileStream& stream = Checked();
  // A size equal to the header's keeps the copy, since no header byte is lost.
  if (size < header_size_) header_copied_ = false;
  due_position_ = -1;
  stream.SetSize(size);  // which leaves the position at the new size
  NotePosition(size);
}

void TFileStreamWithTextHeader::Flush(bool data_only) { Checked().Flush(data_only); }

}  // namespace qx
