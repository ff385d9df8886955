#include "platform/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/power_cut.h"

namespace qx {

namespace {

// A read that ended early or failed: the file named when the stream has a name, else the class
// library's text, which the cell streams give too.
[[noreturn]] void RaiseFileReadError(const std::string& name, int error_code = 0) {
  if (name.empty()) {
    if (error_code == 0) RaiseStreamReadError();
    RaiseStreamReadError(error_code);
  }
  if (error_code == 0)
    throw EReadError("Ошибка чтения файла \"" + name + "\": данные кончились раньше, чем ожидалось");
  throw EReadError("Ошибка чтения файла \"" + name + "\". " + SysErrorMessage(error_code));
}

// The head of a failed write's message, the file named when the stream has a name.
std::string WriteFailure(const std::string& name) {
  return name.empty() ? "Stream write error. " : "Ошибка записи файла \"" + name + "\". ";
}

}  // namespace

// --- TStream ---

int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) RaiseFileReadError(StreamName());
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count == 0 || Write(buffer, count) == count) return;
  const std::string name = StreamName();
  throw EWriteError(name.empty() ? "Stream write error" : "Ошибка записи файла \"" + name + "\"");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count <= 0) return 0;
  constexpr int64_t kMaxBuffer = 0xF000;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kMaxBuffer)));
  for (int64_t left = count; left > 0;) {
    int64_t n = std::min(left, kMaxBuffer);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// --- TMemoryStream ---

namespace {

// Makes the block hold at least wanted_size bytes. Small blocks double and large ones grow by a
// quarter, so that many small writes stay linear and a stream of a few hundred bytes (most
// messages) costs one small block.
void GrowBlock(std::vector<uint8_t>& block, int64_t wanted_size) {
  const int64_t capacity = static_cast<int64_t>(block.size());
  if (wanted_size <= capacity) return;
  constexpr int64_t kFirst = 256;
  constexpr int64_t kDoubleBelow = 0x10000;
  int64_t wanted = std::max(kFirst, capacity < kDoubleBelow ? capacity * 2 : capacity + capacity / 4);
  wanted = std::max(wanted, wanted_size);
  wanted = (wanted + 63) & ~int64_t{63};
  block.resize(static_cast<size_t>(wanted));
}

}  // namespace

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (position_ < 0 || count <= 0 || position_ >= size_) return 0;
  int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  if (count > std::numeric_limits<int64_t>::max() - position_) return 0;
  int64_t end = position_ + count;
  if (position_ > size_) {
    SetSize(end);  // zero-fills the gap left by seeking past the end
  } else if (end > size_) {
    GrowBlock(data_, end);  // the bytes past the old end are written over at once
    size_ = end;
  }
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = size_ + offset; break;
  }
  return position_;
}

void TMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0) throw EStreamError("Stream size cannot be negative");
  GrowBlock(data_, new_size);
  // Bytes between the old and the new end may hold data from before a shrink.
  if (new_size > size_) std::memset(data_.data() + size_, 0, static_cast<size_t>(new_size - size_));
  size_ = new_size;
  if (position_ > new_size) position_ = new_size;
}

void TMemoryStream::Clear() {
  std::vector<uint8_t>().swap(data_);
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  int64_t count = stream.Size();
  SetSize(count);
  if (count != 0) stream.ReadBuffer(data_.data(), count);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& stream) {
  if (size_ != 0) stream.WriteBuffer(data_.data(), size_);
}

void TMemoryStream::SaveToFile(const std::string& file_name) {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

// --- THandleStream ---

int64_t THandleStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
    ssize_t n = ::read(handle_, p + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFileReadError(StreamName(), errno);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  const bool recorded = TPowerCut::Active();
  if (recorded && count > 0) {
    if (int err = TPowerCut::FaultForFd(TPowerCut::fkWrite, handle_))
      throw EWriteError(WriteFailure(StreamName()) + SysErrorMessage(err));
  }
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
    off_t at = recorded ? ::lseek(handle_, 0, SEEK_CUR) : 0;
    ssize_t n = ::write(handle_, p + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(WriteFailure(StreamName()) + SysErrorMessage(errno));
    }
    if (n == 0) break;
    if (recorded && at >= 0) TPowerCut::NoteWrite(handle_, at, p + done, static_cast<size_t>(n));
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(handle_, static_cast<off_t>(offset), whence);
  if (pos < 0) RaiseLastOSError();
  return static_cast<int64_t>(pos);
}

void THandleStream::SetSize(int64_t new_size) {
  Seek(new_size, soBeginning);
  if (!SetDescriptorSize(handle_, new_size)) RaiseLastOSError();
}

// --- TFileStream ---

namespace {

// One-byte marker regions at the top of the lock space, far beyond any data. Other byte-range locks
// on files opened through TFileStream must stay below kMarkBase (a lock "to the end of the file"
// covers the markers and reads as a sharing conflict).
constexpr off_t kMarkBase = std::numeric_limits<off_t>::max() - 15;
constexpr off_t kMarkReadAccess = kMarkBase + 0;
constexpr off_t kMarkWriteAccess = kMarkBase + 1;
constexpr off_t kMarkDenyRead = kMarkBase + 2;
constexpr off_t kMarkDenyWrite = kMarkBase + 3;

struct flock MarkerLock(short type, off_t mark) {
  struct flock lk;
  std::memset(&lk, 0, sizeof lk);
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = mark;
  lk.l_len = 1;
  return lk;
}

// Answers EBUSY when another open file description holds a marker that conflicts with this open,
// 0 when the open may proceed. A file system without OFD locks gets no sharing emulation.
int ClaimSharing(int fd, bool fd_readable, bool read, bool write, bool deny_read, bool deny_write) {
  const std::pair<bool, off_t> own[] = {
      {read, kMarkReadAccess}, {write, kMarkWriteAccess}, {deny_read, kMarkDenyRead}, {deny_write, kMarkDenyWrite}};
  // A read lock needs a descriptor open for reading; a write-only one can still probe.
  if (fd_readable) {
    for (const auto& [wanted, mark] : own) {
      if (!wanted) continue;
      struct flock lk = MarkerLock(F_RDLCK, mark);
      if (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
        if (errno == EAGAIN || errno == EACCES) return EBUSY;
        return 0;
      }
    }
  }
  const std::pair<bool, off_t> probes[] = {
      {read, kMarkDenyRead}, {write, kMarkDenyWrite}, {deny_read, kMarkReadAccess}, {deny_write, kMarkWriteAccess}};
  for (const auto& [wanted, mark] : probes) {
    if (!wanted) continue;
    struct flock lk = MarkerLock(F_WRLCK, mark);
    if (::fcntl(fd, F_OFD_GETLK, &lk) != 0) return 0;
    if (lk.l_type != F_UNLCK) return EBUSY;
  }
  return 0;
}

}  // namespace

TFileStream::TFileStream(const std::string& file_name, uint16_t mode) : THandleStream(-1), file_name_(file_name) {
  const bool create = (mode & fmCreate) == fmCreate;
  const int access = mode & 0x0003;
  const int share = mode & 0x00F0;
  auto fail = [&](int error_code) {
    const char* what = create ? "Не удалось создать файл \"" : "Не удалось открыть файл \"";
    std::string message = what + file_name + "\". " + SysErrorMessage(error_code);
    if (create) throw EFCreateError(message);
    throw EFOpenError(message);
  };
  if ((!create && access == 3) || share > fmShareDenyNone) fail(EINVAL);

  can_read_ = create || access != fmOpenWrite;
  can_write_ = create || access != fmOpenRead;
  const std::string path = NormalizePath(file_name);
  // Write-only opens ask for reading too where allowed, so that they can hold their sharing markers.
  int flags = O_CLOEXEC | (create ? O_RDWR | O_CREAT : can_read_ && !can_write_ ? O_RDONLY : O_RDWR);
  struct stat before;
  const bool existed = !create || !TPowerCut::Active() || ::lstat(path.c_str(), &before) == 0;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  bool fd_readable = true;
  if (fd < 0 && errno == EACCES && !create && access == fmOpenWrite) {
    fd_readable = false;
    do {
      fd = ::open(path.c_str(), O_CLOEXEC | O_WRONLY);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) fail(errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail(EISDIR);
  }

  const bool deny_read = share == fmShareDenyRead || share == fmShareExclusive;
  const bool deny_write = share == fmShareDenyWrite || share == fmShareExclusive;
  if (int err = ClaimSharing(fd, fd_readable, can_read_, can_write_, deny_read, deny_write)) {
    ::close(fd);
    fail(err);
  }
  // Truncate only once the sharing check passed, so a file someone holds is never emptied.
  if (create && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    fail(err);
  }
  if (TPowerCut::Active() && can_write_) TPowerCut::NoteOpen(fd, path, !existed, create && existed);
  handle_ = fd;
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  return can_read_ ? THandleStream::Read(buffer, count) : 0;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  return can_write_ ? THandleStream::Write(buffer, count) : 0;
}

void TFileStream::Flush(bool data_only) {
  if (!SyncDescriptor(handle_, data_only)) throw EWriteError(WriteFailure(StreamName()) + SysErrorMessage(errno));
}

}  // namespace qx
