/*
 * Serves reads from changed pages held in memory and, where a page is unchanged, from the file
 * itself. Write, SetSize and Overlay change only the page map and the sizes. Flush gathers the map
 * into runs, gives them to the journal and then to the file, and forgets them once both have
 * succeeded. No page in the map starts at or past the stream's size, which Flush relies on when it
 * works out run lengths.
 */
#include "metaedit/persist/write_back_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "metaedit/persist/structured_blocks.h"
#include "metaedit/persist/structured_storage.h"
#include "platform/files.h"
#include "platform/format.h"

namespace qx {

TWriteBackFile::TWriteBackFile(std::unique_ptr<TFileStream> file, std::string journal)
    : file_(std::move(file)), journal_(std::move(journal)) {
  file_size_ = file_->Size();
  clean_limit_ = file_size_;
  size_ = file_size_;
}

// Goes page by page, so one call can mix changed and unchanged pages: 100 bytes at position 1000
// are 24 from page 0 and 76 from page 1.
int64_t TWriteBackFile::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  auto* out = static_cast<uint8_t*>(buffer);
  uint8_t page[kBlockSize];
  for (int64_t done = 0; done < n;) {
    const int64_t at = position_ + done;
    const int64_t offset = at % kBlockSize;
    const int64_t step = std::min(kBlockSize - offset, n - done);
    auto it = dirty_.find(at / kBlockSize);
    if (it != dirty_.end()) {
      std::memcpy(out + done, it->second.data() + offset, static_cast<size_t>(step));
    } else {
      CleanPage(at / kBlockSize, page);
      std::memcpy(out + done, page + offset, static_cast<size_t>(step));
    }
    done += step;
  }
  position_ += n;
  return n;
}

int64_t TWriteBackFile::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Growing adds no pages: a gap between the old end and the position reads as zeros through
  // CleanPage.
  if (position_ + count > size_) SetSize(position_ + count);
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    const int64_t at = position_ + done;
    const int64_t offset = at % kBlockSize;
    const int64_t step = std::min(kBlockSize - offset, count - done);
    std::memcpy(DirtyPage(at / kBlockSize) + offset, in + done, static_cast<size_t>(step));
    done += step;
  }
  position_ += count;
  return count;
}

int64_t TWriteBackFile::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
  // A position past the end is allowed: Read then returns 0 and Write grows the stream.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TWriteBackFile::SetSize(int64_t new_size) {
  new_size = std::max<int64_t>(0, new_size);
  if (new_size < size_) {
    // The limit only falls until the next flush, so growing again cannot bring the file's old
    // bytes back.
    clean_limit_ = std::min(clean_limit_, new_size);
    // Cut to 3000, the stream drops pages from (3000 + 1023) / 1024 = 3 on; page 2 stays and is
    // zeroed below from its offset 952.
    dirty_.erase(dirty_.lower_bound((new_size + kBlockSize - 1) / kBlockSize), dirty_.end());
    auto it = dirty_.find(new_size / kBlockSize);
    if (it != dirty_.end()) {
      const int64_t offset = new_size % kBlockSize;
      std::memset(it->second.data() + offset, 0, static_cast<size_t>(kBlockSize - offset));
    }
  }
  size_ = new_size;
}

// The runs become changed pages of this stream; the file itself is not written.
void TWriteBackFile::Overlay(int64_t new_size, const std::vector<TFlushRun>& runs) {
  SetSize(new_size);
  for (const TFlushRun& run : runs) {
    SetPosition(run.Offset);
    WriteBuffer(run.Data, run.Size);
  }
  SetPosition(0);
}

void TWriteBackFile::Flush() {
  // Bytes cut off and grown again must be written as the zeros they now read as.
  for (int64_t at = clean_limit_; at < std::min(file_size_, size_); at += kBlockSize - at % kBlockSize)
    DirtyPage(at / kBlockSize);
  if (dirty_.empty() && size_ == file_size_) return;
  std::vector<TFlushRun> runs;
  for (const auto& [page, bytes] : dirty_) {
    const int64_t offset = page * kBlockSize;
    // The last page is cut at the stream's end: with size 5000, page 4 starts at 4096 and gives
    // 904 bytes.
    const auto length = static_cast<uint32_t>(std::min(kBlockSize, size_ - offset));
    // Neighbouring pages join into one run, and the 1 GiB bound keeps its length within 32 bits.
    if (!runs.empty() && runs.back().Offset + runs.back().Size == offset && runs.back().Size < (1u << 30))
      runs.back().Size += length;
    else
      runs.push_back(TFlushRun{offset, bytes.data(), length});
  }
  // Runs that continue into the next page point into its own buffer: copy them into one image.
  std::vector<std::vector<uint8_t>> joined;
  for (TFlushRun& run : runs) {
    if (run.Size <= kBlockSize) continue;
    std::vector<uint8_t> bytes(run.Size);
    for (uint32_t done = 0; done < run.Size; done += static_cast<uint32_t>(kBlockSize)) {
      const auto& page = dirty_.at((run.Offset + done) / kBlockSize);
      std::memcpy(bytes.data() + done, page.data(), std::min<size_t>(kBlockSize, run.Size - done));
    }
    joined.push_back(std::move(bytes));
    // Moving a vector keeps its buffer, so this pointer stays good when joined grows.
    run.Data = joined.back().data();
  }
  // The journal comes first: if it fails, the file has not been touched and the pages are still
  // here.
  if (!WriteFlushJournal(journal_, size_, runs)) {
    RaiseStructuredStorage(Format("Не удалось записать файл сброса \"%s\": %s", {journal_, SysErrorMessage(errno)}));
  }
  if (!ApplyFlushRuns(file_->Handle(), size_, runs)) {
    RaiseStructuredStorage(
        Format("Не удалось записать хранилище \"%s\": %s", {file_->FileName(), SysErrorMessage(errno)}));
  }
  DeleteFile(journal_);
  // Reached only when both writes succeeded; a raise above leaves the pages and sizes for another
  // Flush.
  dirty_.clear();
  file_size_ = size_;
  clean_limit_ = size_;
}

void TWriteBackFile::CleanPage(int64_t page, uint8_t* out) {
  std::memset(out, 0, kBlockSize);
  const int64_t start = page * kBlockSize;
  const int64_t limit = std::min(clean_limit_, file_size_);
  if (start >= limit) return;
  // Only bytes below the limit are read; the rest of the page keeps the zeros set above.
  const auto want = static_cast<size_t>(std::min(kBlockSize, limit - start));
  for (size_t done = 0; done < want;) {
    const ssize_t n = ::pread(file_->Handle(), out + done, want - done, static_cast<off_t>(start) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      RaiseStructuredStorage(
          Format("Не удалось прочитать хранилище \"%s\": %s", {file_->FileName(), SysErrorMessage(errno)}));
    }
    if (n == 0) break;  // shortened behind our back: the rest reads as zeros
    done += static_cast<size_t>(n);
  }
}

// The first change of a page starts from what it reads as now, so a partial write keeps the bytes
// around it.
uint8_t* TWriteBackFile::DirtyPage(int64_t page) {
  auto it = dirty_.find(page);
  if (it == dirty_.end()) {
    std::vector<uint8_t> bytes(kBlockSize);
    CleanPage(page, bytes.data());
    it = dirty_.emplace(page, std::move(bytes)).first;
  }
  return it->second.data();
}

}  // namespace qx
