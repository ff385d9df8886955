/*
 * Maps files into memory: a whole file, shared for reading and writing and able to grow, or a
 * read-only window over part of one. Both fill their members only after mmap has succeeded. The
 * writable mapping keeps its descriptor, which Grow and Flush need; a window needs none once
 * mapped. The file is extended before the mapping, because touching a page past the end of the
 * file faults.
 */
#include "platform/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/power_cut.h"

namespace qx {

namespace {

[[noreturn]] void RaiseMapping(const char* action, const std::string& path, int error_code) {
  throw EInOutError(std::string(action) + " \"" + path + "\". " + SysErrorMessage(error_code), error_code);
}

// Extends the file without leaving a hole the next write could fail to fill: posix_fallocate
// reserves the blocks so that a full disk is reported here rather than as SIGBUS on a page touch.
int ExtendFile(int fd, int64_t old_size, int64_t size) {
  // Returns its error instead of setting errno. The length must be positive, so callers check that
  // size exceeds old_size. Going from 4096 to 10000 reserves 5904 bytes starting at 4096.
  int err = ::posix_fallocate(fd, static_cast<off_t>(old_size), static_cast<off_t>(size - old_size));
  if (err == EOPNOTSUPP || err == EINVAL) {
    // File systems without allocation: a plain size change.
    return SetDescriptorSize(fd, size) ? 0 : errno;
  }
  // posix_fallocate is called directly, so the power-cut record has to be told of the new size
  // here.
  if (err == 0 && TPowerCut::Active()) TPowerCut::NoteSize(fd, size);
  return err;
}

}  // namespace

// --- TFileMapping ---

TFileMapping::~TFileMapping() { Close(); }

// Closes any earlier mapping first, so after a failure the object is closed, not still on the old
// file. FileName then still gives the previous path.
void TFileMapping::Open(const std::string& path, int64_t min_size) {
  Close();
  const std::string p = NormalizePath(path);
  int flags = O_RDWR | (min_size > 0 ? O_CREAT : 0);
  int fd = OpenDescriptor(p, flags, 0666);
  if (fd < 0) RaiseMapping("Не удалось открыть файл", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved because close may overwrite errno.
    int err = errno;
    ::close(fd);
    RaiseMapping("Не удалось открыть файл", path, err);
  }
  int64_t size = static_cast<int64_t>(st.st_size);
  if (size < min_size) {
    if (int err = ExtendFile(fd, size, min_size)) {
      ::close(fd);
      RaiseMapping("Не удалось увеличить файл", path, err);
    }
    size = min_size;
  }
  // mmap refuses a zero length; this case gets its own message. It arises when min_size is not
  // positive and the file is empty.
  if (size == 0) {
    ::close(fd);
    RaiseMapping("Нельзя отобразить в память пустой файл", path, EINVAL);
  }
  void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    int err = errno;
    ::close(fd);
    RaiseMapping("Не удалось отобразить в память файл", path, err);
  }
  path_ = path;
  fd_ = fd;
  data_ = static_cast<uint8_t*>(data);
  size_ = size;
}

// Does not flush: changes to a shared mapping stay with the kernel, which writes them in its own
// time. path_ is kept, so a Grow after Close can still name the file in its error.
void TFileMapping::Close() {
  if (data_) ::munmap(data_, static_cast<size_t>(size_));
  if (fd_ >= 0) ::close(fd_);
  data_ = nullptr;
  fd_ = -1;
  size_ = 0;
}

void TFileMapping::Grow(int64_t new_size) {
  if (!IsOpen()) RaiseMapping("Не удалось увеличить файл", path_, EBADF);
  if (new_size <= size_) return;
  if (int err = ExtendFile(fd_, size_, new_size)) RaiseMapping("Не удалось увеличить файл", path_, err);
  // If this fails the file is already longer while size_ keeps the old value, so a repeated Grow
  // extends from size_ again.
  void* data = ::mremap(data_, static_cast<size_t>(size_), static_cast<size_t>(new_size), MREMAP_MAYMOVE);
  // On failure the old mapping stays valid and the object usable at its old size.
  if (data == MAP_FAILED) RaiseMapping("Не удалось отобразить в память файл", path_, errno);
  data_ = static_cast<uint8_t*>(data);
  size_ = new_size;
}

void TFileMapping::Flush() {
  if (!IsOpen()) return;
  if (!SyncMappedRange(fd_, data_, static_cast<size_t>(size_))) RaiseMapping("Не удалось сбросить на диск файл", path_, errno);
  // The data pages are out; the size change of a Grow needs the file's metadata as well.
  if (!SyncDescriptor(fd_, true)) RaiseMapping("Не удалось сбросить на диск файл", path_, errno);
}

// msync needs a page-aligned address, which the base of a mapping is. In power-cut mode the
// address and length are ignored and the whole file is synced.
bool SyncMappedRange(int fd, void* address, size_t length) {
  // The power-cut mode sees the mapped bytes when the file is flushed (SyncDescriptor).
  if (TPowerCut::Active()) return SyncDescriptor(fd, true);
  return ::msync(address, length, MS_SYNC) == 0;
}

// --- TMappedWindow ---

int64_t TMappedWindow::Granularity() {
  static const int64_t page = ::sysconf(_SC_PAGESIZE);
  return page;
}

TMappedWindow::TMappedWindow(int fd, int64_t offset, int64_t length) {
  Map(fd, offset, length, "descriptor " + std::to_string(fd));
}

TMappedWindow::TMappedWindow(const std::string& path, int64_t offset, int64_t length) {
  const std::string p = NormalizePath(path);
  int fd;
  // An open interrupted by a signal is simply tried again.
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseMapping("Не удалось открыть файл", path, errno);
  // When a constructor throws, its destructor does not run, so the descriptor has to be closed
  // here.
  try {
    Map(fd, offset, length, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);  // the mapping keeps the file
}

void TMappedWindow::Map(int fd, int64_t offset, int64_t length, const std::string& name) {
  // With 4096-byte pages an offset of 8192 passes and 5000 is refused.
  if (offset < 0 || length <= 0 || offset % Granularity() != 0) RaiseMapping("Не удалось отобразить в память файл", name, EINVAL);
  struct stat st;
  if (::fstat(fd, &st) != 0) RaiseMapping("Не удалось отобразить в память файл", name, errno);
  int64_t available = static_cast<int64_t>(st.st_size) - offset;
  if (available <= 0) RaiseMapping("Не удалось отобразить в память файл", name, EINVAL);
  // For a file of 10000 bytes, offset 8192 and length 4096 give a window of 1808 bytes.
  int64_t size = length < available ? length : available;
  void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (data == MAP_FAILED) RaiseMapping("Не удалось отобразить в память файл", name, errno);
  data_ = static_cast<const uint8_t*>(data);
  size_ = size;
  offset_ = offset;
}

// Clearing data_ makes a second call harmless.
void TMappedWindow::Release() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  data_ = nullptr;
  size_ = 0;
  offset_ = 0;
}

TMappedWindow::~TMappedWindow() { Release(); }

// The source is left empty, so its destructor does not unmap the pages taken over.
TMappedWindow::TMappedWindow(TMappedWindow&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      offset_(std::exchange(other.offset_, 0)) {}

TMappedWindow& TMappedWindow::operator=(TMappedWindow&& other) noexcept {
  // Without this test a self-move would unmap the very pages it is meant to keep.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    offset_ = std::exchange(other.offset_, 0);
  }
  return *this;
}

}  // namespace qx
