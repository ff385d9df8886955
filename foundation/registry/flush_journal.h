// The redo side file that makes a flush of a file changed in place atomic across a power cut. The
// registry file and the structured storage (".stg") use it; their own formats stay as they are.
//
// A flush goes:
//   1. Write: the byte runs the flush will change (offset and bytes each) and the file's size after
//      the flush go to the side file beside the store, "<store file name>.flush", closed by a crc32
//      of everything before it; the side file is synced, then its folder.
//   2. Apply: the runs are written into the store in place, its size set, and the store synced.
//   3. Remove: the side file is deleted (no folder sync: a complete side file left behind is applied
//      again at the next open, which changes nothing).
// The store changes only after step 1 returned, so a cut leaves either no complete side file and the
// store as the previous flush left it, or a complete side file whose runs carry the store to the new
// state whatever part of step 2 reached the device. Recover, called at open before the store is read,
// applies a complete side file whose checksum holds (then syncs the store and removes it) and
// discards an incomplete or damaged one.
//
// Side file layout (little-endian): "QXFJ" (the word 0x4A465851), version 1, store size after the
// flush (64 bits), run count (32 bits); per run its offset (64 bits), length (32 bits) and bytes; then
// the crc32 of all bytes before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct TFlushRun {
  int64_t Offset = 0;
  const uint8_t* Data = nullptr;
  uint32_t Size = 0;
};

// The side file of the store file path.
std::string FlushJournalName(std::string_view store_path);

// Step 1. False with errno set when the side file could not be written and synced; a partial side
// file is then removed (the store was not touched).
bool WriteFlushJournal(const std::string& journal_path, int64_t new_size, const std::vector<TFlushRun>& runs);
// Step 2 on the store's descriptor: the runs, the size, then fdatasync. False with errno set.
bool ApplyFlushRuns(int fd, int64_t new_size, const std::vector<TFlushRun>& runs);

enum TFlushRecovery {
  frNone,       // no side file
  frApplied,    // a complete side file was applied to the store and removed
  frDiscarded,  // an incomplete or damaged side file was removed
  frFailed      // applying failed (errno set); the side file stays for the next open
};
// At open, before the store is read: the side file of journal_path applied to the store's fd.
TFlushRecovery RecoverFlushJournal(const std::string& journal_path, int fd);

// A complete side file read without touching it (for a reader that may not write the store): true
// with the runs (pointing into bytes) and the size when it exists and its checksum holds.
bool LoadFlushJournal(const std::string& journal_path, std::vector<uint8_t>& bytes, int64_t& new_size,
                      std::vector<TFlushRun>& runs);

// Collects the runs where image differs from durable (compared in units of unit bytes, adjacent
// units merged); bytes of image beyond the end of durable count as changed unless they are zero.
std::vector<TFlushRun> ChangedRuns(const uint8_t* image, size_t image_size, const uint8_t* durable,
                                   size_t durable_size, uint32_t unit);

}  // namespace qx
