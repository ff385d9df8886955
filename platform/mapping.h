// Memory-mapped files: a whole file mapped for reading and writing (shared with the file, so other
// mappings and readers see the changes) that can grow, and read-only windows over part of a file.
// Another process truncating a mapped file makes access beyond the new end fault (SIGBUS); only our
// own code changes these files, and it only grows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

class TFileMapping {
public:
  TFileMapping() = default;
  ~TFileMapping();
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;

  // Opens the file for reading and writing (created when absent and min_size > 0), extends it to
  // min_size when shorter and maps all of it. An empty file cannot be mapped: EInOutError. Any other
  // failure raises EInOutError with the system's text; the object stays closed.
  void Open(const std::string& path, int64_t min_size = 0);
  // Unmaps and closes; harmless when closed.
  void Close();
  bool IsOpen() const { return data_ != nullptr; }

  // Extends the file to new_size and maps the whole of it again. The base address may move: pointers
  // into the old mapping are stale afterwards. A size not above the current one changes nothing.
  void Grow(int64_t new_size);
  // Writes the changed pages and the file size to the device (msync MS_SYNC, then fdatasync).
  void Flush();

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  int64_t Size() const { return size_; }
  const std::string& FileName() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
};

// msync (MS_SYNC) of a range of a shared mapping of the file fd: the changed pages reach the device.
// False with errno set on failure.
bool SyncMappedRange(int fd, void* address, size_t length);

// A read-only view of length bytes at offset. The offset must be a multiple of Granularity(); the
// length is cut at the end of the file (access past the end of a file faults), and a window with
// nothing left to show raises EInOutError.
class TMappedWindow {
public:
  TMappedWindow(int fd, int64_t offset, int64_t length);
  TMappedWindow(const std::string& path, int64_t offset, int64_t length);
  ~TMappedWindow();
  TMappedWindow(TMappedWindow&& other) noexcept;
  TMappedWindow& operator=(TMappedWindow&& other) noexcept;
  TMappedWindow(const TMappedWindow&) = delete;
  TMappedWindow& operator=(const TMappedWindow&) = delete;

  const uint8_t* Data() const { return data_; }
  int64_t Size() const { return size_; }
  int64_t Offset() const { return offset_; }

  // The alignment window offsets need (the page size).
  static int64_t Granularity();

private:
  void Map(int fd, int64_t offset, int64_t length, const std::string& name);
  void Release();

  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t offset_ = 0;
};

}  // namespace qx
