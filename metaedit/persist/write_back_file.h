// The structured storage's file behind its unflushed changes. A file-backed storage reads and writes
// this stream, never the file: changed 1024-byte pages and the size stay here until Flush, which
// hands them to the file through its side file (foundation/registry/flush_journal.h). Pages not
// changed read from the file; bytes the storage cut off since the last flush read as zeros, as a file
// cut and grown again would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/registry/flush_journal.h"
#include "platform/streams.h"

namespace qx {

class TWriteBackFile : public TStream {
 public:
  // journal: the side file's name ("<file name>.flush" of the expanded name).
  TWriteBackFile(std::unique_ptr<TFileStream> file, std::string journal);

  TFileStream& File() { return *file_; }

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t new_size) override;

  // A reader's view of a flush cut short: the side file's runs and size laid over the file.
  void Overlay(int64_t new_size, const std::vector<TFlushRun>& runs);

  // The changes reach the file: side file, synced, then in place, synced, then the side file goes.
  // Raises EGpStructuredStorage when a step fails; the side file of a failed in-place write stays and
  // the changes stay here, so a later flush or the next open completes them.
  void Flush();

 private:
  // What the page reads as when it is not dirty.
  void CleanPage(int64_t page, uint8_t* out);
  uint8_t* DirtyPage(int64_t page);

  std::unique_ptr<TFileStream> file_;
  std::string journal_;
  int64_t file_size_ = 0;    // the file's size as the last flush (or the open) left it
  int64_t clean_limit_ = 0;  // the file's bytes from here on were cut off since then: zeros
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::map<int64_t, std::vector<uint8_t>> dirty_;  // page number -> its kBlockSize bytes
};

}  // namespace qx
