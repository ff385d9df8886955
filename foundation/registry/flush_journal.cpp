/*
 * Makes an in-place update of a store file repeatable after a cut. ChangedRuns finds the differing
 * byte ranges, WriteFlushJournal saves them durably in a side file, and ApplyFlushRuns then writes
 * them into the store; that order must be kept. At open, RecoverFlushJournal parses a leftover
 * side file and replays it through the same ApplyFlushRuns. Runs do not own their bytes: they
 * point into the image or into the loaded side file, which must outlive them.
 */
#include "foundation/registry/flush_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/cells/zstream.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace qx {

namespace {

// Written little-endian, so the file begins with the bytes 51 58 46 4A.
constexpr uint32_t kJournalSignature = 0x4A465851;  // "QXFJ"
constexpr uint32_t kJournalVersion = 1;
// Signature 4, version 4, store size 8 and run count 4 bytes; a run's head is offset 8 and length
// 4.
constexpr size_t kJournalHead = 20;
constexpr size_t kRunHead = 12;

// The whole file; false when it cannot be read.
bool ReadAll(int fd, std::vector<uint8_t>& bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes read means the file became shorter than fstat reported, which counts as a
    // failure.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The runs of a side file whose layout and checksum hold (pointing into bytes); false otherwise.
bool ParseJournal(const std::vector<uint8_t>& bytes, int64_t& new_size, std::vector<TFlushRun>& runs) {
  if (bytes.size() < kJournalHead + 4) return false;
  const uint8_t* p = bytes.data();
  const size_t body = bytes.size() - 4;
  if (GetLE32(p) != kJournalSignature || GetLE32(p + 4) != kJournalVersion) return false;
  // Checked before the count, offsets and lengths are used.
  if (ZCrc32(p, body) != GetLE32(p + body)) return false;
  const uint64_t size = GetLE64(p + 8);
  if (size > static_cast<uint64_t>(INT64_MAX)) return false;
  new_size = static_cast<int64_t>(size);
  const uint32_t count = GetLE32(p + 16);
  size_t at = kJournalHead;
  runs.clear();
  for (uint32_t i = 0; i < count; ++i) {
    // at never passes body, so the subtraction cannot wrap: it starts at 20, and each advance is
    // tested first.
    if (body - at < kRunHead) return false;
    TFlushRun run;
    const uint64_t offset = GetLE64(p + at);
    run.Size = GetLE32(p + at + 8);
    at += kRunHead;
    // Compares by subtraction so that no sum can overflow. With a store size of 100, a run at
    // offset 90 may hold 10 bytes but not 11.
    if (body - at < run.Size || offset > size || run.Size > size - offset) return false;
    run.Offset = static_cast<int64_t>(offset);
    run.Data = p + at;
    at += run.Size;
    runs.push_back(run);
  }
  // Bytes left over between the last run and the checksum make the file invalid.
  return at == body;
}

}  // namespace

std::string FlushJournalName(std::string_view store_path) { return std::string(store_path) + ".flush"; }

bool WriteFlushJournal(const std::string& journal_path, int64_t new_size, const std::vector<TFlushRun>& runs) {
  // One run of 4096 bytes gives 20 + 4 + 12 + 4096 = 4132 bytes.
  size_t total = kJournalHead + 4;
  for (const TFlushRun& run : runs) total += kRunHead + run.Size;
  std::vector<uint8_t> bytes(total);
  uint8_t* p = bytes.data();
  PutLE32(p, kJournalSignature);
  PutLE32(p + 4, kJournalVersion);
  PutLE64(p + 8, static_cast<uint64_t>(new_size));
  PutLE32(p + 16, static_cast<uint32_t>(runs.size()));
  size_t at = kJournalHead;
  for (const TFlushRun& run : runs) {
    PutLE64(p + at, static_cast<uint64_t>(run.Offset));
    PutLE32(p + at + 8, run.Size);
    // memcpy may not be given a null pointer even for zero bytes, and an empty run may have one.
    if (run.Size > 0) std::memcpy(p + at + kRunHead, run.Data, run.Size);
    at += kRunHead + run.Size;
  }
  PutLE32(p + at, ZCrc32(p, at));

  // A side file still there belongs to a flush whose in-place writes failed: it is the only repair
  // of the store until the new one is durable, so the new one replaces it by a rename.
  const bool pending = FileExists(journal_path);
  const std::string target = pending ? journal_path + "~" : journal_path;
  bool ok = false;
  int saved = 0;
  {
    TFdHolder fd(OpenDescriptor(target, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (fd.Get() >= 0) {
      ok = WriteFully(fd.Get(), bytes.data(), bytes.size()) && SyncDescriptor(fd.Get(), false) && fd.Close();
    }
    // Kept at once, before later calls can overwrite errno.
    saved = errno;
  }
  if (ok && pending && !RenameFile(target, journal_path)) {
    ok = false;
    saved = errno;
  }
  // If only the folder sync fails after a rename, ok stays true; that tells the cleanup below that
  // target already became the side file and must not be deleted.
  if (ok) {
    try {
      SyncDirectory(ExtractFilePath(journal_path));
      return true;
    } catch (const EInOutError& e) {
      saved = e.ErrorCode() != 0 ? e.ErrorCode() : EIO;
    } catch (const Exception&) {
      saved = EIO;
    }
  }
  // Not durable: the store was not touched. A pending side file is kept; the old one may already
  // have been replaced by the complete new one, which is as good.
  if (!pending || !ok) DeleteFile(target);
  // Set last because the deletion may change errno; EIO stands in when no cause was recorded.
  errno = saved != 0 ? saved : EIO;
  return false;
}

bool ApplyFlushRuns(int fd, int64_t new_size, const std::vector<TFlushRun>& runs) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  // ChangedRuns leaves out zero units past the old end, so the bytes gained here must read as
  // zero. Sizes and offsets are absolute, so applying the same runs twice gives the same store.
  if (static_cast<int64_t>(st.st_size) != new_size && !SetDescriptorSize(fd, new_size)) return false;
  for (const TFlushRun& run : runs) {
    if (!WriteFullyAt(fd, run.Data, run.Size, run.Offset)) return false;
  }
  return SyncDescriptor(fd, true);
}

bool LoadFlushJournal(const std::string& journal_path, std::vector<uint8_t>& bytes, int64_t& new_size,
                      std::vector<TFlushRun>& runs) {
  if (!FileExists(journal_path)) return false;
  bool read = false;
  {
    TFdHolder journal(OpenDescriptor(journal_path, O_RDONLY));
    read = journal.Get() >= 0 && ReadAll(journal.Get(), bytes);
  }
  // On false the size and runs may be partly filled and must not be used.
  return read && ParseJournal(bytes, new_size, runs);
}

TFlushRecovery RecoverFlushJournal(const std::string& journal_path, int fd) {
  DeleteFile(journal_path + "~");  // a replacement that never became durable
  if (!FileExists(journal_path)) return frNone;
  std::vector<uint8_t> bytes;
  int64_t new_size = 0;
  std::vector<TFlushRun> runs;
  if (!LoadFlushJournal(journal_path, bytes, new_size, runs)) {
    // The store was not touched before the side file was complete and synced.
    DeleteFile(journal_path);
    return frDiscarded;
  }
  if (!ApplyFlushRuns(fd, new_size, runs)) return frFailed;
  // Removed only after the store is synced; until then it is the only full copy of the changes.
  DeleteFile(journal_path);
  return frApplied;
}

std::vector<TFlushRun> ChangedRuns(const uint8_t* image, size_t image_size, const uint8_t* durable,
                                   size_t durable_size, uint32_t unit) {
  static const uint8_t kZeros[4096] = {};
  std::vector<TFlushRun> runs;
  // unit must be above zero or the loop never advances. A store that shrinks yields no run for its
  // lost tail; only the new size carries that.
  for (size_t at = 0; at < image_size; at += unit) {
    const size_t length = std::min<size_t>(unit, image_size - at);
    bool changed;
    if (at + length <= durable_size) {
      changed = std::memcmp(image + at, durable + at, length) != 0;
    } else if (at < durable_size) {
      // A unit across the old end is written without comparing. With unit 4096 and 6000 durable
      // bytes, the unit at 4096 always counts as changed, while the one at 8192 is compared with
      // zeros.
      changed = true;
    } else {
      // A unit longer than the zero table counts as changed, since memcmp would read past the
      // table.
      changed = length > sizeof(kZeros) || std::memcmp(image + at, kZeros, length) != 0;
    }
    if (!changed) continue;
    // Merges only touching units, and stops extending a run once it reaches 2^30 bytes, so that
    // its 32-bit Size does not overflow.
    if (!runs.empty() && runs.back().Offset + runs.back().Size == static_cast<int64_t>(at) &&
        runs.back().Size < (1u << 30)) {
      runs.back().Size += static_cast<uint32_t>(length);
    } else {
      runs.push_back(TFlushRun{static_cast<int64_t>(at), image + at, static_cast<uint32_t>(length)});
    }
  }
  return runs;
}

}  // namespace qx
