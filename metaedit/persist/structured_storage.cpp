// The structured storage (see structured_storage.h for the file layout).
//
// Objects: the storage owns the header, the FAT and the root folder. Every other folder object is
// shared: open file streams, file infos and subfolder objects hold their parent folder, the folder
// cache maps (parent, name) to the live object so that one folder never has two objects, and the ten
// folders released last stay cached. An open file stream also holds its storage, so the storage stays
// open while a stream of it is alive.
//
// Damage: a link must name a data block of a FAT group that exists, a chain is never followed for more
// steps than the storage has blocks, folder entries and attribute pairs must lie inside their stream,
// sizes stay below 2 GiB and folders nest at most kMaxDepth deep, so a damaged file raises instead of
// looping or reading past its end.
#include "metaedit/persist/structured_storage.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/flush_journal.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/format.h"

namespace qx {
namespace {

// Block n starts at byte n * 1024 and block 0 is the header, which is why a link, a free head or a
// cached last block of 0 can mean "none".
constexpr int64_t kBlockSize = 1024;
// 256 links of four bytes fill one 1024-byte block exactly.
constexpr uint32_t kLinksPerFat = 256;
// FAT blocks therefore fall at 1, 258, 515 and so on. Block b belongs to group (b - 1) / 257 at
// slot (b - 1) % 257, where slot 0 is the FAT block itself.
constexpr uint32_t kGroupSpan = kLinksPerFat + 1;  // a FAT block and the blocks it links
constexpr uint32_t kVersion = 0x01000200;
// Sizes are stored in 32-bit fields, in folder entries and in header words, so a stream must stay
// within this limit to be recorded.
constexpr int64_t kMaxStreamSize = 0x7FFFFFFF;
// The root has depth 0, so a folder at depth 256 still opens and one at 257 raises. The check is
// made when a folder object is built.
constexpr int kMaxDepth = 256;
constexpr size_t kReleasedFolders = 10;
constexpr char kSignature[28] = "GpStructuredStorage file\r\n\x1a";  // with its NUL: 28 bytes
// Must equal the array's size, because Load compares and CreateNew copies this many bytes, the NUL
// included.
constexpr int64_t kSignatureSize = 28;
// Seven words of four bytes start here and end exactly at the block's end: 996 + 28 = 1024.
constexpr int64_t kHeaderWords = 996;

// These values serve twice: as the attributes stored in a folder entry and as the kind of an open
// stream. A plain file is 0 in both uses, and SizeChanged relies on the match when it compares
// kind_ with them.
constexpr uint32_t kAttrFolder = 1;
constexpr uint32_t kAttrAttributeFile = 2;

// Header word indexes (byte 996 + 4 * index).
enum THeaderWord {
  // The root folder and the storage's own attribute file have no parent entry to record them, so
  // their first block and size are kept in header words.
  hwAttrFirst = 0, hwAttrSize = 1, hwFirstFat = 2, hwFreeHead = 3, hwRootFirst = 4, hwRootSize = 5,
  hwVersion = 6
};

// The log object is built on first use, so it does not depend on the order in which static objects
// are initialised.
const TSysLog& Log() {
  static const TSysLog log("StructuredStorage");
  return log;
}

// Raises the store's own error type. IsStructuredStorage turns it into false and WriteAttributes
// lets it pass unchanged, so the choice between this and RaisePlain affects callers.
[[noreturn]] void RaiseStorage(std::string message) { throw EGpStructuredStorage(std::move(message)); }
// Raises the general Exception, used for failed internal checks and for seeks outside a stream.
[[noreturn]] void RaisePlain(std::string message) { throw Exception(std::move(message)); }
[[noreturn]] void RaiseDamaged(std::string_view what) {
  RaiseStorage(Format("Structured storage is damaged: %s", {std::string(what)}));
}

// Works byte by byte, so the value may lie at any address: names of any length shift the fields
// that follow them in a folder stream.
uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The test for 0 is needed because block - 1 would wrap to 0xFFFFFFFF, which is itself a multiple
// of 257. With it, 258 gives 257 % 257 == 0, a FAT block, and 259 gives 1, a data block.
bool IsFatBlock(uint32_t block) { return block >= 1 && (block - 1) % kGroupSpan == 0; }

// Splits "\a\b\name" into "\a\b\" and "name".
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  // A path that ends in a backslash gives an empty name, which callers test for. Without any
  // backslash pos is npos, pos + 1 wraps to 0, and the whole text becomes the name with an empty
  // folder.
  const size_t pos = path.rfind('\\');
  folder = path.substr(0, pos + 1);
  name = path.substr(pos + 1);
}

// --- The store file behind its unflushed changes ---

// A file-backed storage reads and writes this stream, never the file: changed 1024-byte pages and
// the size stay here until Flush, which hands them to the file through its side file
// (foundation/registry/flush_journal.h). Pages not changed read from the file; bytes the storage cut
// off since the last flush read as zeros, as a file cut and grown again would.
class TWriteBackFile : public TStream {
 public:
  // The three sizes start equal, meaning nothing is cut off and nothing has changed. An
  // interrupted flush must be completed before this runs, since the file's size is taken here
  // once.
  TWriteBackFile(std::unique_ptr<TFileStream> file, std::string journal)
      : file_(std::move(file)), journal_(std::move(journal)) {
    file_size_ = file_->Size();
    clean_limit_ = file_size_;
    size_ = file_size_;
  }

  TFileStream& File() { return *file_; }

  // Reads through the dirty pages first and the file second, so a caller sees its own unflushed
  // writes. The count is clipped at size_, and at or past the end the result is 0.
  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || position_ >= size_) return 0;
    const int64_t n = std::min(count, size_ - position_);
    auto* out = static_cast<uint8_t*>(buffer);
    uint8_t page[kBlockSize];
    for (int64_t done = 0; done < n;) {
      const int64_t at = position_ + done;
      const int64_t offset = at % kBlockSize;
      // Each step stops at a page border. Reading 100 bytes at position 1000 takes 24 bytes from
      // page 0 and then 76 from page 1.
      const int64_t step = std::min(kBlockSize - offset, n - done);
      auto it = dirty_.find(at / kBlockSize);
      if (it != dirty_.end()) {
        std::memcpy(out + done, it->second.data() + offset, static_cast<size_t>(step));
      } else {
        // A clean page goes through a local buffer and is not entered in dirty_, so reading adds
        // nothing to the next flush.
        CleanPage(at / kBlockSize, page);
        std::memcpy(out + done, page + offset, static_cast<size_t>(step));
      }
      done += step;
    }
    position_ += n;
    return n;
  }

  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    // Growing comes first, so that the pages written below lie within size_. When position_ was
    // past the old end, the gap between reads as zeros.
    if (position_ + count > size_) SetSize(position_ + count);
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t done = 0; done < count;) {
      const int64_t at = position_ + done;
      const int64_t offset = at % kBlockSize;
      const int64_t step = std::min(kBlockSize - offset, count - done);
      // DirtyPage loads the page's present bytes before handing it out, so a write of a few bytes
      // keeps the ones around it.
      std::memcpy(DirtyPage(at / kBlockSize) + offset, in + done, static_cast<size_t>(step));
      done += step;
    }
    position_ += count;
    return count;
  }

  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
    // A position before the start becomes 0 and one past the end is allowed, unlike in
    // TGpStructuredFile::Seek, which raises for both.
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
  }

  int64_t Size() override { return size_; }

  void SetSize(int64_t new_size) override {
    new_size = std::max<int64_t>(0, new_size);
    if (new_size < size_) {
      // The limit only goes down until the next flush. After a cut from 3072 to 1024 bytes and a
      // growth back to 3072, the file still holds the old bytes from 1024 on, but they must read
      // as zeros.
      clean_limit_ = std::min(clean_limit_, new_size);
      // Rounding up finds the first page wholly past the new end. With a new size of 1500 that is
      // page 2, so page 1 stays.
      dirty_.erase(dirty_.lower_bound((new_size + kBlockSize - 1) / kBlockSize), dirty_.end());
      // The page that holds the new end keeps its start and loses its tail: for size 1500, bytes
      // 476 to 1023 of page 1 become zero, or a later growth would bring them back. At an exact
      // page border this page was already erased.
      auto it = dirty_.find(new_size / kBlockSize);
      if (it != dirty_.end()) {
        const int64_t offset = new_size % kBlockSize;
        std::memset(it->second.data() + offset, 0, static_cast<size_t>(kBlockSize - offset));
      }
    }
    size_ = new_size;
  }

  // A reader's view of a flush cut short: the side file's runs and size laid over the file.
  void Overlay(int64_t new_size, const std::vector<TFlushRun>& runs) {
    // The size is set first, which drops what the file holds beyond the flushed size. The runs
    // then become dirty pages that stay in memory, because Close flushes only a writable storage.
    SetSize(new_size);
    for (const TFlushRun& run : runs) {
      SetPosition(run.Offset);
      WriteBuffer(run.Data, run.Size);
    }
    SetPosition(0);
  }

  // The changes reach the file: side file, then in place (see the file's top). Raises
  // EGpStructuredStorage when a step fails; the side file of a failed in-place write stays and the
  // changes stay here, so a later flush or the next open completes them.
  void Flush() {
    // Bytes cut off and grown again must be written as the zeros they now read as.
    for (int64_t at = clean_limit_; at < std::min(file_size_, size_); at += kBlockSize - at % kBlockSize)
      DirtyPage(at / kBlockSize);
    // The size is compared as well, because a plain cut or growth may leave no dirty page and must
    // still reach the file.
    if (dirty_.empty() && size_ == file_size_) return;
    std::vector<TFlushRun> runs;
    // The map yields pages in ascending order, so neighbouring pages meet here and can be merged
    // into one run.
    for (const auto& [page, bytes] : dirty_) {
      const int64_t offset = page * kBlockSize;
      // The last page may be partly used: with size_ 1500, page 1 gives 476 bytes. SetSize erases
      // pages wholly past the end, so the length is at least 1.
      const auto length = static_cast<uint32_t>(std::min(kBlockSize, size_ - offset));
      // A page joins the run before it when it begins where that run ends. A run stops taking
      // pages once it reaches 1 GiB, which keeps its 32-bit size from overflowing.
      if (!runs.empty() && runs.back().Offset + runs.back().Size == offset && runs.back().Size < (1u << 30))
        runs.back().Size += length;
      else
        runs.push_back(TFlushRun{offset, bytes.data(), length});
    }
    // Runs that continue into the next page point into its own buffer: copy them into one image.
    std::vector<std::vector<uint8_t>> joined;
    for (TFlushRun& run : runs) {
      // A run of a single page keeps pointing into dirty_, so the map must not change before the
      // runs are written.
      if (run.Size <= kBlockSize) continue;
      std::vector<uint8_t> bytes(run.Size);
      for (uint32_t done = 0; done < run.Size; done += static_cast<uint32_t>(kBlockSize)) {
        const auto& page = dirty_.at((run.Offset + done) / kBlockSize);
        std::memcpy(bytes.data() + done, page.data(), std::min<size_t>(kBlockSize, run.Size - done));
      }
      joined.push_back(std::move(bytes));
      // The pointer stays valid when joined grows, because moving a vector hands over its buffer
      // without copying it.
      run.Data = joined.back().data();
    }
    if (!WriteFlushJournal(journal_, size_, runs)) {
      RaiseStorage(Format("Не удалось записать файл сброса \"%s\": %s", {journal_, SysErrorMessage(errno)}));
    }
    if (!ApplyFlushRuns(file_->Handle(), size_, runs)) {
      RaiseStorage(Format("Не удалось записать хранилище \"%s\": %s", {file_->FileName(), SysErrorMessage(errno)}));
    }
    // Comes only after the in-place write succeeded, since until then the side file is what a
    // later open would complete the change from.
    DeleteFile(journal_);
    // From here the file holds every byte, so the pages can be dropped and both limits moved to
    // the new size. The next flush then starts with no changes.
    dirty_.clear();
    file_size_ = size_;
    clean_limit_ = size_;
  }

 private:
  // What the page reads as when it is not dirty.
  void CleanPage(int64_t page, uint8_t* out) {
    // Clearing the whole page first means that whatever is not read below, past the limit or after
    // a short read, is already zero.
    std::memset(out, 0, kBlockSize);
    const int64_t start = page * kBlockSize;
    const int64_t limit = std::min(clean_limit_, file_size_);
    if (start >= limit) return;
    // Only the bytes before the limit come from the file. With a limit of 1500, page 1 starts at
    // 1024 and takes 476 bytes, and the remaining 548 stay zero.
    const auto want = static_cast<size_t>(std::min(kBlockSize, limit - start));
    for (size_t done = 0; done < want;) {
      // pread may return fewer bytes than asked, so the loop goes on from where it stopped, and an
      // interrupted call is simply repeated.
      const ssize_t n = ::pread(file_->Handle(), out + done, want - done, static_cast<off_t>(start) + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) RaiseStorage(Format("Не удалось прочитать хранилище \"%s\": %s", {file_->FileName(), SysErrorMessage(errno)}));
      if (n == 0) break;  // shortened behind our back: the rest reads as zeros
      done += static_cast<size_t>(n);
    }
  }

  // Gives the writable copy of a page and loads it on first use. Map nodes do not move, so the
  // pointer holds until that page is erased by SetSize or Flush.
  uint8_t* DirtyPage(int64_t page) {
    auto it = dirty_.find(page);
    if (it == dirty_.end()) {
      std::vector<uint8_t> bytes(kBlockSize);
      CleanPage(page, bytes.data());
      it = dirty_.emplace(page, std::move(bytes)).first;
    }
    return it->second.data();
  }

  std::unique_ptr<TFileStream> file_;
  std::string journal_;
  int64_t file_size_ = 0;    // the file's size as the last flush (or the open) left it
  int64_t clean_limit_ = 0;  // the file's bytes from here on were cut off since then: zeros
  int64_t size_ = 0;
  // May lie past size_: Read then returns 0 and Write fills the gap by growing.
  int64_t position_ = 0;
  std::map<int64_t, std::vector<uint8_t>> dirty_;  // page number -> its kBlockSize bytes
};

// --- The data stream seen as blocks ---

class TGpStructuredStream {
 public:
  explicit TGpStructuredStream(TStream* data) : data_(data) {}

  TStream& Data() { return *data_; }
  // Rounds down, so a last block that is only partly written is not counted: 2050 bytes give 2
  // blocks. Trim has to round up for this reason.
  uint32_t BlockCount() { return static_cast<uint32_t>(data_->Size() / kBlockSize); }
  void SetBlockCount(uint32_t count) { data_->SetSize(static_cast<int64_t>(count) * kBlockSize); }

  // Bytes beyond the end of the file read as zeros: a block allocated but never written.
  void Read(uint32_t block, int64_t offset, void* buffer, int64_t count) {
    data_->SetPosition(static_cast<int64_t>(block) * kBlockSize + offset);
    const int64_t got = data_->Read(buffer, count);
    if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
  }
  void Write(uint32_t block, int64_t offset, const void* buffer, int64_t count) {
    data_->SetPosition(static_cast<int64_t>(block) * kBlockSize + offset);
    // Taking a data block from the free chain does not grow the data, but writing to it does. The
    // data may therefore end in the middle of the last block written.
    data_->WriteBuffer(buffer, count);
  }

 private:
  // Not owned: the storage keeps the data stream alive for as long as this object exists.
  TStream* data_;
};

// --- Header ---

class TGpStructuredHeader {
 public:
  explicit TGpStructuredHeader(TGpStructuredStream& blocks) : blocks_(blocks) {}

  uint32_t Word(THeaderWord index) const { return words_[index]; }
  // Keeps the word and writes it at once when it changed.
  void SetWord(THeaderWord index, uint32_t value) {
    // Skipping an unchanged word is right only while words_ mirrors block 0, so Load or CreateNew
    // must have run before.
    if (words_[index] == value) return;
    words_[index] = value;
    uint8_t bytes[4];
    PutLE32(bytes, value);
    // Only the four bytes of this word are written; hwVersion, for example, goes to byte 996 + 24
    // = 1020.
    blocks_.Write(0, kHeaderWords + 4 * index, bytes, 4);
  }

  void Load() {
    uint8_t block[kBlockSize];
    blocks_.Data().SetPosition(0);
    // A short read counts as a wrong signature. Both raise the store's own error, which
    // IsStructuredStorage needs in order to answer false.
    if (blocks_.Data().Read(block, kBlockSize) != kBlockSize || std::memcmp(block, kSignature, kSignatureSize) != 0) {
      RaiseStorage("Failed to load header.");
    }
    for (int i = 0; i < 7; ++i) words_[i] = GetLE32(block + kHeaderWords + 4 * i);
    if (words_[hwVersion] != kVersion) {
      RaiseStorage(Format("Invalid version (%x, expected %x).", {words_[hwVersion], kVersion}));
    }
  }

  // A fresh block 0 that makes the file exactly one block long.
  void CreateNew() {
    uint8_t block[kBlockSize];
    std::memset(block, ' ', sizeof block);
    std::memcpy(block, kSignature, kSignatureSize);
    std::memset(block + kHeaderWords, 0, kBlockSize - kHeaderWords);
    // Cutting to nothing first drops any bytes left in the data, so that the write below leaves
    // exactly one block.
    blocks_.SetBlockCount(0);
    blocks_.Write(0, 0, block, kBlockSize);
    if (blocks_.BlockCount() != 1) RaiseStorage("Failed to create structured storage header.");
    // The cached words must match the zeros just written, or SetWord could take a needed write for
    // an unchanged value.
    for (uint32_t& word : words_) word = 0;
    SetWord(hwVersion, kVersion);
  }

 private:
  TGpStructuredStream& blocks_;
  uint32_t words_[7] = {};
};

// --- FAT ---

struct TGpStructuredFATBlock {
  // Always 1 + 257 times the group's index in groups_, which lets Link find a group by division
  // instead of a search.
  uint32_t block = 0;               // where the FAT block lives
  uint32_t links[kGroupSpan] = {};  // links[i] for block + i; links[0] unused (the trim's free count)
  // Set when a link changes and cleared by WriteDirty. Changes to links[0] do not set it, because
  // that slot is not stored.
  bool dirty = false;
};

// Holds the whole allocation table in memory. A used block links to the next one of its chain and
// 0 ends it; free blocks form one more chain that starts at the header's free head. Link changes
// wait in memory for WriteDirty while the free head is written at once, so the methods that
// allocate, release or trim finish with WriteDirty.
class TGpStructuredFAT {
 public:
  TGpStructuredFAT(TGpStructuredStream& blocks, TGpStructuredHeader& header) : blocks_(blocks), header_(header) {}

  uint32_t GroupCount() const { return static_cast<uint32_t>(groups_.size()); }
  // One past the highest block number any group covers.
  uint32_t BlockLimit() const { return GroupCount() * kGroupSpan + 1; }

  // A block that may be part of a chain: inside an existing group and not a FAT block.
  bool IsDataBlock(uint32_t block) const { return block >= 2 && block < BlockLimit() && !IsFatBlock(block); }

  void CheckDataBlock(uint32_t block) const {
    if (!IsDataBlock(block)) RaiseDamaged(Format("block %d is outside the allocation table", {block}));
  }

  // Checks the result as well as the argument, so callers can follow a chain with it and meet only
  // 0 or a data block.
  uint32_t Link(uint32_t block) const {
    CheckDataBlock(block);
    // For block 300, 299 / 257 is 1 and 299 % 257 is 42, so its link is slot 42 of the second
    // group, whose FAT block is 258.
    const uint32_t next = groups_[(block - 1) / kGroupSpan].links[(block - 1) % kGroupSpan];
    if (next != 0) CheckDataBlock(next);
    return next;
  }

  // Does not check next, so the caller must pass 0 or a data block. Setting the value already
  // there leaves the group clean and saves a block write.
  void SetLink(uint32_t block, uint32_t next) {
    CheckDataBlock(block);
    TGpStructuredFATBlock& group = groups_[(block - 1) / kGroupSpan];
    uint32_t& link = group.links[(block - 1) % kGroupSpan];
    if (link == next) return;
    link = next;
    group.dirty = true;
  }

  void Load() {
    groups_.clear();
    const uint32_t count = blocks_.BlockCount();
    // The first group is loaded even when the data ends after the header; it then reads as zeros.
    // Later groups exist only when their FAT block is within the data.
    for (uint32_t block = 1; block == 1 || block < count; block += kGroupSpan) {
      TGpStructuredFATBlock group;
      group.block = block;
      uint8_t bytes[kBlockSize];
      blocks_.Read(block, 0, bytes, kBlockSize);
      // Slot i is stored at byte 4 * (i - 1), because the FAT block's own slot 0 has no place in
      // the file.
      for (uint32_t i = 1; i <= kLinksPerFat; ++i) group.links[i] = GetLE32(bytes + 4 * (i - 1));
      groups_.push_back(group);
    }
    // The links are checked in a second pass, since a block may link into a later group and the
    // limit is known only once every group is loaded.
    const uint32_t limit = BlockLimit();
    for (const TGpStructuredFATBlock& group : groups_) {
      for (uint32_t i = 1; i <= kLinksPerFat; ++i) {
        const uint32_t link = group.links[i];
        if (link != 0 && (link >= limit || link < 2 || IsFatBlock(link))) {
          RaiseDamaged(Format("block %d links to %d", {group.block + i, link}));
        }
      }
    }
    // The free head comes from the header and not from a link, so the pass above has not covered
    // it.
    const uint32_t head = header_.Word(hwFreeHead);
    if (head != 0) CheckDataBlock(head);
  }

  // Adds a group of 256 free blocks in front of the free chain. For a new storage block is 1: the
  // links run 2, 3, ... 257, then 0, and the free head becomes 2.
  void AppendFatBlock() {
    const uint32_t block = kGroupSpan * GroupCount() + 1;
    TGpStructuredFATBlock group;
    group.block = block;
    for (uint32_t i = 1; i < kLinksPerFat; ++i) group.links[i] = block + i + 1;
    // The last new block continues to the old free head, so blocks that were free before are not
    // lost.
    group.links[kLinksPerFat] = header_.Word(hwFreeHead);
    group.dirty = true;
    // The previous group's last blocks may never have been written; this brings the data up to the
    // place where the FAT block goes.
    blocks_.SetBlockCount(block);
    // WriteDirty walks groups_, so the group must be in the vector before the call. The header's
    // head moves last, when the links it leads to are written.
    groups_.push_back(group);
    WriteDirty();
    header_.SetWord(hwFreeHead, block + 1);
  }

  // Takes the head of the free chain. With head 2 linking to 3 it returns 2, the head becomes 3,
  // and block 2 now ends its own chain.
  uint32_t AllocateBlock() {
    if (header_.Word(hwFreeHead) == 0) AppendFatBlock();
    const uint32_t block = header_.Word(hwFreeHead);
    if (block == 0) RaisePlain("TGpStructuredFAT.AllocateBlock: internal error");
    // The next free block must be read before the link is cleared, or the rest of the free chain
    // would be lost.
    header_.SetWord(hwFreeHead, Link(block));
    SetLink(block, 0);
    WriteDirty();
    return block;
  }

  // Takes a new block and links it after last, which must end its chain.
  uint32_t AppendBlock(uint32_t last) {
    // Linking a new block after one that already has a successor would cut off everything behind
    // it, so that raises.
    if (Link(last) != 0) RaisePlain(Format("TGpStructuredStorage: Block %d is not last in a FAT chain.", {last}));
    const uint32_t block = AllocateBlock();
    // AllocateBlock has already set the new block's link to 0, so the chain ends properly as soon
    // as this link is made.
    SetLink(last, block);
    WriteDirty();
    return block;
  }

  // Frees every block after `block` and makes it end its chain.
  void ReleaseAfter(uint32_t block) {
    // The tail is remembered before the link is cut, because afterwards nothing else leads to it.
    uint32_t next = Link(block);
    SetLink(block, 0);
    uint32_t steps = 0;
    while (next != 0) {
      if (++steps > BlockLimit()) RaiseDamaged("a chain loops");
      // Read before PushFree, which overwrites the link with the free head. Blocks go back one at
      // a time, so after releasing 6 and 7 the free chain starts 7, 6 and then the old head.
      const uint32_t following = Link(next);
      PushFree(next);
      next = following;
    }
    WriteDirty();
  }

  void ReleaseChain(uint32_t first) {
    // The tail goes first, since freeing the first block overwrites the only link to the rest.
    ReleaseAfter(first);
    PushFree(first);
    WriteDirty();
  }

  // Writes one whole FAT block for each group that changed, so several link changes within a group
  // cost a single write.
  void WriteDirty() {
    for (TGpStructuredFATBlock& group : groups_) {
      if (!group.dirty) continue;
      uint8_t bytes[kBlockSize];
      for (uint32_t i = 1; i <= kLinksPerFat; ++i) PutLE32(bytes + 4 * (i - 1), group.links[i]);
      blocks_.Write(group.block, 0, bytes, kBlockSize);
      group.dirty = false;
    }
  }

  // The closing trim: drops wholly free groups at the end (never the first), relinks the free chain
  // in ascending order and cuts free blocks off the end of the file.
  void Trim() {
    std::vector<uint32_t> free_blocks;
    // Slot 0 is borrowed as a counter of the free blocks in each group; WriteDirty leaves it out.
    for (TGpStructuredFATBlock& group : groups_) group.links[0] = 0;
    uint32_t steps = 0;
    // Every free block is listed and counted for its group. More steps than there are blocks can
    // only mean a loop.
    for (uint32_t block = header_.Word(hwFreeHead); block != 0; block = Link(block)) {
      if (++steps > BlockLimit()) RaiseDamaged("the free chain loops");
      free_blocks.push_back(block);
      ++groups_[(block - 1) / kGroupSpan].links[0];
    }
    // The order is needed twice: for the binary search below and for a free chain that hands out
    // low blocks first.
    std::sort(free_blocks.begin(), free_blocks.end());
    while (groups_.size() > 1 && groups_.back().links[0] == kLinksPerFat) {
      const uint32_t fat_block = groups_.back().block;
      // The block count equals the number of the first dropped block, so the blocks before it stay
      // and the group's FAT block goes with its data blocks.
      blocks_.SetBlockCount(fat_block);
      // Free blocks of the dropped group leave the list before relinking; otherwise a link would
      // point outside the table.
      free_blocks.erase(std::lower_bound(free_blocks.begin(), free_blocks.end(), fat_block), free_blocks.end());
      groups_.pop_back();
    }
    for (size_t i = 0; i < free_blocks.size(); ++i) {
      SetLink(free_blocks[i], i + 1 < free_blocks.size() ? free_blocks[i + 1] : 0);
    }
    header_.SetWord(hwFreeHead, free_blocks.empty() ? 0 : free_blocks.front());
    // The last block counts whole or partly written: a stream's last block holds only the bytes that
    // were written, and cutting at a whole-block count would drop them.
    for (auto it = free_blocks.rbegin(); it != free_blocks.rend(); ++it) {
      const int64_t size = blocks_.Data().Size();
      if (size > 0 && *it == (size + kBlockSize - 1) / kBlockSize - 1) blocks_.SetBlockCount(*it);
    }
    WriteDirty();
  }

 private:
  // Puts a block in front of the free chain. Its link stays in memory until the caller's
  // WriteDirty, so a long chain is freed without writing the table at each step.
  void PushFree(uint32_t block) {
    SetLink(block, header_.Word(hwFreeHead));
    header_.SetWord(hwFreeHead, block);
  }

  TGpStructuredStream& blocks_;
  TGpStructuredHeader& header_;
  std::vector<TGpStructuredFATBlock> groups_;
};

}  // namespace

// --- Storage, folders and files ---

class TGpStructuredStorage;
class TGpStructuredFolder;
using PFolder = std::shared_ptr<TGpStructuredFolder>;

// A name can appear twice in one folder: once for a file or folder and once for the attribute file
// that belongs to it, which bears the same name.
struct TGpStructuredFolderEntry {
  uint32_t attributes = 0;
  std::string name;  // UTF-8
  // Even an empty entry owns this block, so a stream always has a chain to start from.
  uint32_t first_block = 0;
  int64_t size = 0;

  bool IsFolder() const { return (attributes & kAttrFolder) != 0; }
  bool IsAttributeFile() const { return (attributes & kAttrAttributeFile) != 0; }
};

// One open stream: a file (kind 0), a folder (kind 1) or an attribute file (kind 2). The owner of its
// size (the parent folder's entry, or a header word) is told of every size change.
class TGpStructuredFile : public TStream {
 public:
  TGpStructuredFile(TGpStructuredStorage& storage, uint32_t kind, PFolder parent, std::string name,
                    uint32_t first_block, int64_t size);
  ~TGpStructuredFile() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t new_size) override;

  // An open stream handed to a caller keeps its storage open and blocks Compact.
  void KeepStorage(std::shared_ptr<TGpStructuredStorage> storage);

  uint32_t Kind() const { return kind_; }
  uint32_t FirstBlock() const { return first_block_; }
  const std::string& Name() const { return name_; }
  const PFolder& Parent() const { return parent_; }
  // Changes the object only. The cache is keyed by parent and name, so a folder must be moved
  // through Rekey, which renews its key as well.
  void Reparent(PFolder parent, std::string name) {
    parent_ = std::move(parent);
    name_ = std::move(name);
  }

  std::string ReadAll();
  // Writes bytes from position 0 and cuts the stream to their length.
  void Rewrite(const std::string& bytes);

 protected:
  virtual void SizeChanged();
  void CheckAlive() const;

  // A plain reference that keeps nothing alive; only streams handed to callers also hold the
  // storage, in keep_.
  TGpStructuredStorage& storage_;
  uint32_t kind_;
  PFolder parent_;
  std::string name_;
  // Not changed by growing or cutting: SetSize keeps at least one block, so the number stored in
  // the parent entry stays right.
  uint32_t first_block_;
  int64_t size_;

 private:
  // Puts current_block_/offset_ on position_ by walking the chain from its first block.
  void Resolve();
  template <class TMove>
  int64_t Transfer(int64_t count, const TMove& move);
  uint32_t LastBlock();

  int64_t position_ = 0;
  uint32_t current_block_ = 0;
  // Runs from 0 to 1024 inclusive. 1024 means the current block is used up and the link to the
  // next one has not been followed yet.
  int64_t offset_ = 0;
  // Remembered so that repeated appending does not walk the whole chain each time.
  uint32_t last_block_ = 0;  // 0 until known
  // Set only for streams returned by OpenFile; the storage's own short-lived streams leave it
  // empty.
  std::shared_ptr<TGpStructuredStorage> keep_;
};

class TGpStructuredFolder : public TGpStructuredFile {
 public:
  TGpStructuredFolder(TGpStructuredStorage& storage, PFolder parent, std::string name, uint32_t first_block,
                      int64_t size, int depth);
  ~TGpStructuredFolder() override;

  // Adding or erasing an entry can move the others in memory, so pointers from Find and references
  // from AddEntry hold only until the next such change.
  std::vector<TGpStructuredFolderEntry>& Entries() { return entries_; }
  int Depth() const { return depth_; }
  // Counts the open plain files directly in this folder; their constructor and destructor keep it,
  // and DeleteEntry refuses to delete the folder while it is above 0.
  int& OpenFiles() { return open_files_; }
  bool Deleted() const { return deleted_; }
  void MarkDeleted() { deleted_ = true; }

  // The entry of that name among files and folders (attribute_file false) or attribute files.
  TGpStructuredFolderEntry* Find(const std::string& entry_name, bool attribute_file);
  // Adds an empty entry with a new first block and rewrites the folder.
  TGpStructuredFolderEntry& AddEntry(const std::string& entry_name, uint32_t attributes);
  void Save();
  std::string FullName() const;

 private:
  void Load();

  std::vector<TGpStructuredFolderEntry> entries_;
  int depth_;
  int open_files_ = 0;
  bool deleted_ = false;
};

class TGpStructuredFileInfo;

// Ties the layers together: the header and the FAT work on blocks_, blocks_ works on data_, and
// folders and streams use all of them. InitializeOn builds the layers, path calls walk down from
// root_ through OpenFolder, and Close trims, flushes and takes the layers apart. OpenFile needs
// shared_from_this, so the object must live in a shared_ptr.
class TGpStructuredStorage final : public IGpStructuredStorage,
                                   public std::enable_shared_from_this<TGpStructuredStorage> {
 public:
  TGpStructuredStorage() = default;
  ~TGpStructuredStorage() override;

  std::string GetStorageFileName() override { return file_name_; }
  int64_t GetDataSize() override { return data_ ? data_->Size() : 0; }
  std::shared_ptr<IGpStructuredFileInfo> GetFileInfo(const std::string& path) override;
  bool IsStructuredStorage(const std::string& file_name) override;
  bool IsStructuredStorage(TStream& stream) override;
  void Initialize(const std::string& file_name, uint16_t mode) override;
  void Initialize(TStream& stream) override;
  std::unique_ptr<TStream> OpenFile(const std::string& path, uint16_t mode) override;
  void CreateFolder(const std::string& path) override;
  void Move(const std::string& source_path, const std::string& destination_path) override;
  void Delete(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  void FileNames(const std::string& folder_path, TStringList& names) override;
  void FolderNames(const std::string& folder_path, TStringList& names) override;
  bool IsFolderEmpty(const std::string& folder_path) override;
  void Compact() override;

  // --- used by the folders, files and infos ---
  TGpStructuredStream& Blocks() { return *blocks_; }
  TGpStructuredFAT& FAT() { return *fat_; }
  TGpStructuredHeader& Header() { return *header_; }
  bool IsOpen() const { return root_ != nullptr; }
  // Counts the streams given out by OpenFile, whose block numbers would be wrong after Compact.
  int& OpenStreams() { return open_streams_; }
  bool Writable() const { return writable_; }
  const PFolder& Root() const { return root_; }
  // The folder at path (normalised to end with "\"); nil when missing and create is false.
  PFolder OpenFolder(const std::string& path, bool create);
  // The subfolder object of parent for an existing folder entry (from the cache when alive).
  PFolder Subfolder(const PFolder& parent, const TGpStructuredFolderEntry& entry);
  void Forget(TGpStructuredFolder* folder);
  void Rekey(TGpStructuredFolder* folder, const PFolder& new_parent, const std::string& new_name);
  void Released(const PFolder& folder);
  std::string ReadAttributes(const PFolder& parent, const std::string& name);
  void WriteAttributes(const PFolder& parent, const std::string& name, const std::string& bytes);

 private:
  using TCacheKey = std::pair<const TGpStructuredFolder*, std::string>;

  // The name is upper-cased so that the cache matches Find, which ignores case: "Docs" and "docs"
  // lead to one object. The root is not cached; root_ holds it.
  static TCacheKey KeyOf(const TGpStructuredFolder* parent, const std::string& name) {
    return {parent, AnsiUpperCase(name)};
  }
  std::string CheckPath(const std::string& path) const;
  // A storage whose closing or reopening failed (a damaged allocation table met by Compact) has no
  // root any more: every later call raises instead of working on nothing.
  void CheckOpen() const;
  void InitializeOn(TStream* stream);
  void OpenStorage();
  void CreateStorage();
  void Close(bool keep_data);
  void DeleteEntry(const PFolder& folder, const std::string& name);
  void DeleteAll(const PFolder& folder);
  void Names(const std::string& folder_path, TStringList& names, bool folders);
  void CopyTree(TGpStructuredStorage& target, const PFolder& source, const PFolder& target_parent,
                const std::string& path);
  void AcquireWriteLock(TFileStream& file);
  [[noreturn]] static void RaiseWriterPresent(const std::string& file_name);
  // The file in the caller's mode; a refusal because another writer holds the store raises the
  // store's own error.
  static std::unique_ptr<TFileStream> OpenStoreFile(const std::string& file_name, uint16_t mode);

  std::string file_name_;
  uint16_t mode_ = 0;
  // Empty when the caller supplied the stream. data_ points to the stream in use in either case,
  // and Compact uses the difference to choose how it replaces the content.
  std::unique_ptr<TStream> owned_data_;
  TStream* data_ = nullptr;
  // Each of these three refers to the ones before it, so they are made in this order and released
  // in the reverse one.
  std::unique_ptr<TGpStructuredStream> blocks_;
  std::unique_ptr<TGpStructuredHeader> header_;
  std::unique_ptr<TGpStructuredFAT> fat_;
  PFolder root_;
  // Weak, so the cache alone keeps no folder alive; that is done by released_, open streams, file
  // infos and subfolder objects.
  std::map<TCacheKey, std::weak_ptr<TGpStructuredFolder>> cache_;
  std::vector<PFolder> released_;  // most recent first
  // Lets Close reach the infos that callers still hold and detach them.
  std::vector<std::weak_ptr<TGpStructuredFileInfo>> infos_;
  // Not set back to false, so one object serves one store and a second Initialize raises even
  // after a failed opening.
  bool initialized_ = false;
  bool writable_ = false;
  int open_streams_ = 0;
};

// The attributes of one entry; it holds its parent folder, never the storage.
class TGpStructuredFileInfo final : public IGpStructuredFileInfo {
 public:
  TGpStructuredFileInfo(TGpStructuredStorage* storage, PFolder parent, std::string name)
      : storage_(storage), parent_(std::move(parent)), name_(std::move(name)) {}

  std::string GetAttribute(const std::string& attribute_name) override;
  int64_t GetSize() override;
  void SetAttribute(const std::string& attribute_name, const std::string& value) override;
  void SetSize(int64_t new_size) override;
  void AttributeNames(TStringList& names) override;

  // After this call each use of the info raises instead of following a pointer to a closed
  // storage. Close calls it, so infos taken before a Compact must be fetched again.
  void Detach() {
    storage_ = nullptr;
    parent_.reset();
  }

 private:
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  TGpStructuredStorage& Storage() const {
    if (storage_ == nullptr) RaiseStorage("Structured storage is already destroyed");
    return *storage_;
  }
  TPairs ReadPairs();
  void WritePairs(const TPairs& pairs);
  TGpStructuredFolderEntry& PlainFile();

  TGpStructuredStorage* storage_;
  PFolder parent_;  // nil for the root
  std::string name_;
};

namespace {

// An attribute file's bytes as pairs; every length checked against what is left.
std::vector<std::pair<std::string, std::string>> ParseAttributes(const std::string& bytes) {
  // Each pair is a length and a name, then a length and a value, and a name of length 0 ends the
  // list. For a=1 the bytes are 1, "a", 1, "1", 0 with four-byte lengths: 14 bytes in all.
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t pos = 0;
  auto text = [&](std::string& out) {
    // pos never passes the end, so the subtraction cannot wrap.
    if (bytes.size() - pos < 4) RaiseDamaged("an attribute file ends inside a length");
    const uint32_t length = GetLE32(bytes.data() + pos);
    pos += 4;
    // Compared with what is left rather than by adding to pos, so a huge length cannot overflow
    // the sum.
    if (length > bytes.size() - pos) RaiseDamaged("an attribute runs past its file");
    out = Cp1251ToUtf8(std::string_view(bytes).substr(pos, length));
    pos += length;
    return length;
  };
  for (;;) {
    if (bytes.size() - pos < 4) break;  // an attribute file that was never written
    std::string name, value;
    // The byte length is tested, not the converted text; the end mark has no value after it.
    if (text(name) == 0) break;
    text(value);
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

void AppendText(std::string& out, const std::string& utf8) {
  // The length must be taken after the conversion: a Cyrillic letter is two bytes in UTF-8 and one
  // in code page 1251.
  const std::string bytes = Utf8ToCp1251(utf8);
  char length[4];
  PutLE32(length, static_cast<uint32_t>(bytes.size()));
  out.append(length, 4);
  out += bytes;
}

}  // namespace

// --- TGpStructuredFile ---

TGpStructuredFile::TGpStructuredFile(TGpStructuredStorage& storage, uint32_t kind, PFolder parent,
                                     std::string name, uint32_t first_block, int64_t size)
    : storage_(storage), kind_(kind), parent_(std::move(parent)), name_(std::move(name)),
      first_block_(first_block), size_(size) {
  // Checked before anything follows the chain, since the number comes from a folder entry or a
  // header word.
  storage_.FAT().CheckDataBlock(first_block_);
  // A stream cannot hold more bytes than the blocks the allocation table covers.
  if (size_ < 0 || size_ > kMaxStreamSize || size_ > int64_t{storage_.FAT().BlockLimit()} * kBlockSize) {
    RaiseDamaged(Format("stream %s has size %d", {name_, size_}));
  }
  current_block_ = first_block_;
  // Comes after the checks: when the constructor raises, no destructor runs to take the count
  // back. Folders and attribute files are not counted.
  if (kind_ == 0 && parent_) ++parent_->OpenFiles();
}

TGpStructuredFile::~TGpStructuredFile() {
  if (kind_ == 0 && parent_) --parent_->OpenFiles();
  if (keep_) --keep_->OpenStreams();
}

void TGpStructuredFile::KeepStorage(std::shared_ptr<TGpStructuredStorage> storage) {
  keep_ = std::move(storage);
  ++keep_->OpenStreams();
}

void TGpStructuredFile::CheckAlive() const {
  // Looking at the direct parent is enough, because DeleteEntry marks each nested folder as it
  // empties the tree.
  if (parent_ && parent_->Deleted()) RaiseStorage(Format("Folder %s was deleted", {parent_->FullName()}));
}

void TGpStructuredFile::Resolve() {
  int64_t remaining = position_;
  uint32_t block = first_block_;
  uint32_t steps = 0;
  // The comparison is > and not >=, so position 1024 stays in the first block at offset 1024; a
  // file of exactly 1024 bytes has no second block to step to. Position 2500 follows two links and
  // ends at offset 452.
  while (remaining > kBlockSize) {
    const uint32_t next = storage_.FAT().Link(block);
    if (next == 0 || ++steps > storage_.FAT().BlockLimit()) {
      RaisePlain(Format("TGpStructuredStorage: Failed to resolve offset %d inside chain %d.", {position_, first_block_}));
    }
    block = next;
    remaining -= kBlockSize;
  }
  current_block_ = block;
  offset_ = remaining;
}

// Finds the end of the chain by walking it once; SetSize keeps the remembered value current when
// it adds or releases blocks.
uint32_t TGpStructuredFile::LastBlock() {
  if (last_block_ != 0) return last_block_;
  uint32_t block = first_block_;
  uint32_t steps = 0;
  for (uint32_t next = storage_.FAT().Link(block); next != 0; next = storage_.FAT().Link(block)) {
    if (++steps > storage_.FAT().BlockLimit()) RaiseDamaged("a chain loops");
    block = next;
  }
  last_block_ = block;
  return block;
}

// Moves count bytes between the buffer and the stream from the current position, block by block,
// stepping to the next block of the chain only when the current one is used up.
template <class TMove>
int64_t TGpStructuredFile::Transfer(int64_t count, const TMove& move) {
  int64_t done = 0;
  while (done < count) {
    // The link is followed only when more bytes are wanted, so a transfer that ends on a block
    // border does not need a next block. From offset 1000, 100 bytes move as 24 in this block and
    // 76 in the next.
    if (offset_ == kBlockSize) {
      const uint32_t next = storage_.FAT().Link(current_block_);
      if (next == 0) RaiseDamaged(Format("stream %s is shorter than its size", {name_}));
      current_block_ = next;
      offset_ = 0;
    }
    const int64_t step = std::min(kBlockSize - offset_, count - done);
    move(current_block_, offset_, done, step);
    offset_ += step;
    position_ += step;
    done += step;
  }
  return done;
}

int64_t TGpStructuredFile::Read(void* buffer, int64_t count) {
  // Clipped at the end of the stream, so reading at the end returns 0 and Transfer is not asked
  // for bytes beyond the chain.
  count = std::min(count, size_ - position_);
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  return Transfer(count, [&](uint32_t block, int64_t offset, int64_t done, int64_t step) {
    storage_.Blocks().Read(block, offset, out + done, step);
  });
}

int64_t TGpStructuredFile::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  CheckAlive();
  if (position_ + count > kMaxStreamSize) RaiseStorage(Format("Stream %s cannot grow past 2 GB", {name_}));
  // The chain is extended before any byte moves, so Transfer finds a linked block at each border.
  // The new size is recorded with the owner at that moment too.
  if (position_ + count > size_) {
    const int64_t keep = position_;
    SetSize(position_ + count);
    position_ = keep;
    Resolve();
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  return Transfer(count, [&](uint32_t block, int64_t offset, int64_t done, int64_t step) {
    storage_.Blocks().Write(block, offset, in + done, step);
  });
}

int64_t TGpStructuredFile::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soCurrent) target = position_ + offset;
  else if (origin == soEnd) target = size_ + offset;
  // Staying in place skips Resolve, which would walk the chain from its first block.
  if (target == position_) return position_;
  if (target < 0) {
    RaisePlain(Format("TGpStructuredStorage: Trying to seek before the first byte (%d) in file %s.", {target, name_}));
  }
  if (target > size_) {
    RaisePlain(Format("TGpStructuredStorage: Trying to seek past the end of file (%d; %d) in file %s.",
                      {target, size_, name_}));
  }
  position_ = target;
  Resolve();
  return position_;
}

void TGpStructuredFile::SetSize(int64_t new_size) {
  if (new_size < 0 || new_size > kMaxStreamSize) RaiseStorage(Format("Invalid size %d of stream %s", {new_size, name_}));
  if (new_size == size_) return;
  CheckAlive();
  // An empty stream still counts as one block: 0 and 1024 bytes both need 1, and 1025 bytes need
  // 2.
  auto blocks_for = [](int64_t size) { return std::max<int64_t>(1, (size + kBlockSize - 1) / kBlockSize); };
  const int64_t old_blocks = blocks_for(size_);
  const int64_t new_blocks = blocks_for(new_size);
  TGpStructuredFAT& fat = storage_.FAT();
  if (new_blocks < old_blocks) {
    uint32_t block = first_block_;
    // Walks to the last block that stays. From 3000 to 1500 bytes the count goes from 3 to 2, so
    // one link is followed and the third block is released.
    for (int64_t i = 1; i < new_blocks; ++i) {
      block = fat.Link(block);
      if (block == 0) RaiseDamaged(Format("stream %s is shorter than its size", {name_}));
    }
    fat.ReleaseAfter(block);
    last_block_ = block;
  } else if (new_blocks > old_blocks) {
    uint32_t last = LastBlock();
    // AppendBlock demands the end of the chain, so each new block becomes the last for the next
    // round.
    for (int64_t i = old_blocks; i < new_blocks; ++i) last = fat.AppendBlock(last);
    last_block_ = last;
  }
  size_ = new_size;
  if (position_ > size_) position_ = size_;
  // A cut can release the block the position was in, so the block and offset are worked out again.
  Resolve();
  // Comes last, because the owner stores size_ and its own save may use the allocation table.
  SizeChanged();
}

void TGpStructuredFile::SizeChanged() {
  if (!parent_) {  // the root folder, or the storage's own attribute file
    storage_.Header().SetWord(kind_ == kAttrFolder ? hwRootSize : hwAttrSize, static_cast<uint32_t>(size_));
    return;
  }
  // The kind decides which of two entries with the same name is meant, so an attribute file does
  // not change its owner's size.
  TGpStructuredFolderEntry* entry = parent_->Find(name_, kind_ == kAttrAttributeFile);
  if (entry == nullptr) RaisePlain(Format("TGpStructuredStorage: Trying to update size for unexistent file %s", {name_}));
  entry->size = size_;
  // Only a field of fixed width changed, so the parent's stream normally keeps its length and the
  // save goes no further up.
  parent_->Save();
}

std::string TGpStructuredFile::ReadAll() {
  std::string bytes(static_cast<size_t>(size_), '\0');
  Seek(0, soBeginning);
  if (!bytes.empty()) ReadBuffer(bytes.data(), size_);
  return bytes;
}

void TGpStructuredFile::Rewrite(const std::string& bytes) {
  Seek(0, soBeginning);
  WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Longer content has already grown the stream in Write. Shorter content needs this cut: after
  // writing 20 bytes over 40, the last 20 are removed.
  if (size_ != static_cast<int64_t>(bytes.size())) SetSize(static_cast<int64_t>(bytes.size()));
}

// --- TGpStructuredFolder ---

TGpStructuredFolder::TGpStructuredFolder(TGpStructuredStorage& storage, PFolder parent, std::string name,
                                         uint32_t first_block, int64_t size, int depth)
    : TGpStructuredFile(storage, kAttrFolder, std::move(parent), std::move(name), first_block, size),
      depth_(depth) {
  if (depth_ > kMaxDepth) RaiseDamaged("folders nest too deep");
  // Save reports the new size to the parent's entry, so that entry must be in the parent before
  // the object is built, as OpenFolder does with AddEntry and then Subfolder.
  if (size_ == 0) {
    // A folder entry made a moment ago owns its block but holds no bytes yet: it is the empty folder.
    if (storage_.Writable()) Save();
    return;
  }
  Load();
}

TGpStructuredFolder::~TGpStructuredFolder() {
  if (storage_.IsOpen()) storage_.Forget(this);
}

void TGpStructuredFolder::Load() {
  const std::string bytes = ReadAll();
  size_t pos = 0;
  for (;;) {
    // Only a length of 0 ends the list, so a stream without that mark raises instead of being
    // taken as complete.
    if (bytes.size() - pos < 2) RaiseDamaged(Format("folder %s has no end", {name_}));
    const uint16_t length = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data() + pos));
    pos += 2;
    if (length == 0) break;
    // One test covers the name and the three fields of four bytes after it. An entry named "ab"
    // takes 2 + 2 + 12 = 16 bytes.
    if (bytes.size() - pos < static_cast<size_t>(length) + 12) RaiseDamaged(Format("folder %s ends inside an entry", {name_}));
    TGpStructuredFolderEntry entry;
    entry.name = Cp1251ToUtf8(std::string_view(bytes).substr(pos, length));
    pos += length;
    entry.attributes = GetLE32(bytes.data() + pos);
    entry.first_block = GetLE32(bytes.data() + pos + 4);
    const uint32_t size = GetLE32(bytes.data() + pos + 8);
    pos += 12;
    // The attributes may be 0, 1 or 2, so nothing is a folder and an attribute file at once. A
    // backslash in a name would make the entry unreachable, as paths are split there.
    if (entry.attributes > kAttrAttributeFile || size > kMaxStreamSize || entry.name.find('\\') != std::string::npos) {
      RaiseDamaged(Format("entry %s of folder %s", {entry.name, name_}));
    }
    entry.size = size;
    // Checked while loading, so a bad entry is reported when its folder opens and not when the
    // file is used.
    storage_.FAT().CheckDataBlock(entry.first_block);
    entries_.push_back(std::move(entry));
  }
}

TGpStructuredFolderEntry* TGpStructuredFolder::Find(const std::string& entry_name, bool attribute_file) {
  // Callers that can meet an empty name, such as FileExists for a path ending in a backslash, have
  // to test for it first.
  if (entry_name.empty()) throw Exception("Trying to access entry with empty name");
  for (TGpStructuredFolderEntry& entry : entries_) {
    // Case is ignored, as in the cache key.
    if (entry.IsAttributeFile() == attribute_file && AnsiSameText(entry.name, entry_name)) return &entry;
  }
  return nullptr;
}

TGpStructuredFolderEntry& TGpStructuredFolder::AddEntry(const std::string& entry_name, uint32_t attributes) {
  CheckAlive();
  // CheckAlive looks only at the parent; the folder's own mark is tested here. No search for an
  // existing name is made, so the caller must have looked first.
  if (Deleted()) RaiseStorage(Format("Folder %s was deleted", {FullName()}));
  // The stored length has 16 bits and counts bytes of code page 1251, so the limit is tested on
  // the converted name.
  if (Utf8ToCp1251(entry_name).size() > 0xFFFF) RaiseStorage(Format("Entry name is too long: %s", {entry_name}));
  TGpStructuredFolderEntry entry;
  entry.attributes = attributes;
  entry.name = entry_name;
  entry.first_block = storage_.FAT().AllocateBlock();
  entries_.push_back(std::move(entry));
  Save();
  return entries_.back();
}

void TGpStructuredFolder::Save() {
  if (Deleted()) RaiseStorage(Format("Folder %s was deleted", {FullName()}));
  std::string bytes;
  // The whole folder is written again at each change of an entry, in the layout that Load reads.
  for (const TGpStructuredFolderEntry& entry : entries_) {
    const std::string name = Utf8ToCp1251(entry.name);
    uint8_t fields[14];
    PutLE16(fields, static_cast<uint16_t>(name.size()));
    bytes.append(reinterpret_cast<const char*>(fields), 2);
    bytes += name;
    PutLE32(fields, entry.attributes);
    PutLE32(fields + 4, entry.first_block);
    PutLE32(fields + 8, static_cast<uint32_t>(entry.size));
    bytes.append(reinterpret_cast<const char*>(fields), 12);
  }
  // The zero length that ends the list; an empty folder consists of these two bytes alone.
  bytes.append(2, '\0');
  Rewrite(bytes);
}

// Built from the root down, so a folder b in a gives "\a\b\". The closing backslash lets Move
// compare it as a prefix.
std::string TGpStructuredFolder::FullName() const {
  if (!parent_) return "\\";
  return parent_->FullName() + name_ + "\\";
}

// --- TGpStructuredFileInfo ---

TGpStructuredFileInfo::TPairs TGpStructuredFileInfo::ReadPairs() {
  // The pairs are read anew on each call, so two infos of one entry see each other's changes.
  return ParseAttributes(Storage().ReadAttributes(parent_, name_));
}

void TGpStructuredFileInfo::WritePairs(const TPairs& pairs) {
  std::string bytes;
  for (const auto& [name, value] : pairs) {
    AppendText(bytes, name);
    AppendText(bytes, value);
  }
  // An empty name as four zero bytes, which is where ParseAttributes stops.
  bytes.append(4, '\0');
  Storage().WriteAttributes(parent_, name_, bytes);
}

std::string TGpStructuredFileInfo::GetAttribute(const std::string& attribute_name) {
  for (auto& [name, value] : ReadPairs()) {
    // Attribute names are compared with their case, unlike entry names, and a missing one gives
    // "".
    if (name == attribute_name) return value;
  }
  return "";
}

void TGpStructuredFileInfo::SetAttribute(const std::string& attribute_name, const std::string& value) {
  TPairs pairs = ReadPairs();
  auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == attribute_name; });
  // An empty value removes the pair. GetAttribute returns "" for a missing name, so both read the
  // same.
  if (value.empty()) {
    if (it == pairs.end()) return;
    pairs.erase(it);
  } else if (it != pairs.end()) {
    // An unchanged value returns without writing, so the attribute file is not touched.
    if (it->second == value) return;
    it->second = value;
  } else {
    pairs.emplace_back(attribute_name, value);
  }
  WritePairs(pairs);
}

void TGpStructuredFileInfo::AttributeNames(TStringList& names) {
  names.Clear();
  for (auto& pair : ReadPairs()) names.Add(pair.first);
}

TGpStructuredFolderEntry& TGpStructuredFileInfo::PlainFile() {
  // Called only for its error: a detached info has no parent, and without this it would report a
  // missing file instead of a closed storage.
  Storage();
  TGpStructuredFolderEntry* entry = parent_ ? parent_->Find(name_, false) : nullptr;
  if (entry == nullptr || entry->IsFolder()) RaiseStorage(Format("File '%s' does not exist.", {name_}));
  return *entry;
}

int64_t TGpStructuredFileInfo::GetSize() { return PlainFile().size; }

void TGpStructuredFileInfo::SetSize(int64_t new_size) {
  TGpStructuredFolderEntry& entry = PlainFile();
  // A short-lived stream does the work, so the blocks are adjusted and the parent's entry saved in
  // the same way as for an open file.
  TGpStructuredFile file(Storage(), 0, parent_, entry.name, entry.first_block, entry.size);
  file.SetSize(new_size);
}

// --- TGpStructuredStorage ---

TGpStructuredStorage::~TGpStructuredStorage() {
  try {
    // A storage that was never initialised passes through this as well, with all its parts null.
    Close(false);
  } catch (const std::exception& e) {
    // Nobody is left to raise to: the changes since the last flush are not on the device. A side
    // file left by the failed flush completes it at the next open.
    Log().WriteFmt("Ошибка: хранилище %s закрыто без записи изменений на диск: %s", file_name_,
                   std::string(e.what()));
  }
}

void TGpStructuredStorage::CheckOpen() const {
  if (!root_) RaiseStorage(Format("Структурированное хранилище \"%s\" закрыто после ошибки", {file_name_}));
}

// Gives the path back unchanged. The result is not empty, so callers can look at its last
// character.
std::string TGpStructuredStorage::CheckPath(const std::string& path) const {
  if (path.empty() || path[0] != '\\') RaiseStorage(Format("Relative paths are not supported: %s", {path}));
  return path;
}

void TGpStructuredStorage::AcquireWriteLock(TFileStream& file) {
  // The call does not wait. The lock belongs to the open file, so it ends when that stream closes.
  if (::flock(file.Handle(), LOCK_EX | LOCK_NB) != 0) RaiseWriterPresent(file.FileName());
}

void TGpStructuredStorage::RaiseWriterPresent(const std::string& file_name) {
  RaiseStorage(Format("Хранилище \"%s\" уже открыто для записи другим экземпляром программы", {file_name}));
}

std::unique_ptr<TFileStream> TGpStructuredStorage::OpenStoreFile(const std::string& file_name, uint16_t mode) {
  try {
    return std::make_unique<TFileStream>(file_name, mode);
  } catch (const EFOpenError&) {
    // The sharing mode the callers use (others denied writing) makes the platform refuse a second
    // writer before the store's lock is asked; when a writer holds the store, say so.
    bool writer_present = false;
    try {
      TFileStream probe(file_name, fmOpenRead | fmShareDenyNone);
      // The probe opens for reading with sharing allowed, so a writer does not stop it. Only
      // EWOULDBLOCK proves a holder, and a lock gained here goes when the probe closes.
      writer_present = ::flock(probe.Handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    } catch (const EStreamError&) {
    }
    if (writer_present) RaiseWriterPresent(file_name);
    // No writer was found, so the first error goes on to the caller unchanged.
    throw;
  }
}

void TGpStructuredStorage::Initialize(const std::string& file_name, uint16_t mode) {
  if (initialized_) RaiseStorage("Already initialized");
  // Write-only access is widened, since the header and the allocation table have to be read before
  // anything can be changed.
  if ((mode & 0x0F) == fmOpenWrite) mode = static_cast<uint16_t>((mode & ~0x0F) | fmOpenReadWrite);
  const bool create = (mode & fmCreate) == fmCreate;
  if (!create) {
    // A file too short to hold a header is not a storage: keep its bytes aside before a new
    // storage is written in its place.
    const int64_t size = qx::FileSize(file_name);
    // An empty file is not set aside: it has no bytes to keep and becomes a new storage below.
    // With read access nothing is renamed.
    if (size > 0 && size < kBlockSize && (mode & 0x0F) != fmOpenRead) {
      const std::string damaged = file_name + ".damaged";
      DeleteFile(damaged);
      if (!RenameFile(file_name, damaged)) {
        RaiseStorage(Format("Не удалось отложить повреждённое хранилище \"%s\"", {file_name}));
      }
      Log().WriteFmt("Хранилище %s короче одного блока (%d байт): отложено в %s, создаётся новое",
                     file_name, size, damaged);
      mode = fmCreate;
    }
  }
  // Worked out again, because setting a short file aside changed the mode to fmCreate.
  const bool created = (mode & fmCreate) == fmCreate;
  std::unique_ptr<TFileStream> file = created ? std::make_unique<TFileStream>(file_name, fmCreate)
                                               : OpenStoreFile(file_name, mode);
  // The lock is taken before the side file is touched, so two writers cannot both try to complete
  // the same flush.
  if (created || (mode & 0x0F) != fmOpenRead) AcquireWriteLock(*file);
  // A new file's entry (and a damaged one moved aside) must be durable, or the flush of a clean
  // close could vanish with the file.
  if (created) SyncDirectory(ExtractFilePath(ExpandFileName(file_name)));
  file_name_ = file_name;
  mode_ = mode;
  writable_ = created || (mode & 0x0F) != fmOpenRead;
  // Built from the full path, so the side file stays the same one when the working directory
  // changes.
  const std::string journal = FlushJournalName(ExpandFileName(file_name));
  if (created) {
    DeleteFile(journal);  // it belonged to the content just emptied
  } else if (writable_) {
    // A flush cut short is completed, or forgotten when its side file never became whole.
    const TFlushRecovery recovery = RecoverFlushJournal(journal, file->Handle());
    if (recovery == frFailed) {
      RaiseStorage(Format("Не удалось завершить прерванную запись хранилища \"%s\": %s",
                          {file_name, SysErrorMessage(errno)}));
    }
    if (recovery == frApplied) Log().WriteFmt("Хранилище %s: прерванная запись завершена при открытии", file_name);
    if (recovery == frDiscarded) Log().WriteFmt("Хранилище %s: неполный файл сброса отброшен", file_name);
  }
  auto write_back = std::make_unique<TWriteBackFile>(std::move(file), journal);
  if (!writable_) {
    // A reader may not write the store: it reads a flush cut short through its side file.
    std::vector<uint8_t> bytes;
    int64_t new_size = 0;
    std::vector<TFlushRun> runs;
    if (LoadFlushJournal(journal, bytes, new_size, runs)) write_back->Overlay(new_size, runs);
  }
  // Asked before InitializeOn, which writes a header and so makes the size non-zero.
  const bool fresh = write_back->Size() == 0;
  // Ownership moves in the next line; the object itself stays where it is, so this pointer remains
  // usable.
  TWriteBackFile* flushed = write_back.get();
  owned_data_ = std::move(write_back);
  InitializeOn(owned_data_.get());
  // A new storage is flushed at once, so that the file is a storage (empty) from its first moment.
  if (fresh && writable_) flushed->Flush();
}

void TGpStructuredStorage::Initialize(TStream& stream) {
  if (initialized_) RaiseStorage("Already initialized");
  // The caller keeps the stream, and it must outlive the storage, because closing trims and may
  // flush through it.
  writable_ = true;
  InitializeOn(&stream);
}

void TGpStructuredStorage::InitializeOn(TStream* stream) {
  initialized_ = true;
  data_ = stream;
  blocks_ = std::make_unique<TGpStructuredStream>(data_);
  header_ = std::make_unique<TGpStructuredHeader>(*blocks_);
  fat_ = std::make_unique<TGpStructuredFAT>(*blocks_, *header_);
  // The count rounds down, so data shorter than 1024 bytes has no block and gets a new storage.
  if (blocks_->BlockCount() >= 1) OpenStorage();
  else CreateStorage();
}

void TGpStructuredStorage::OpenStorage() {
  // The header comes first: loading the allocation table checks the free head, which is a header
  // word.
  header_->Load();
  fat_->Load();
  const uint32_t root_first = header_->Word(hwRootFirst);
  const uint32_t root_size = header_->Word(hwRootSize);
  fat_->CheckDataBlock(root_first);
  fat_->CheckDataBlock(header_->Word(hwAttrFirst));
  if (header_->Word(hwAttrSize) > kMaxStreamSize) RaiseDamaged("the storage's attribute file is too large");
  if (root_size == 0) {
    // A root that was never written: write it as an empty folder.
    const std::string empty(2, '\0');
    // Written to the block directly, since there is no folder object yet. The two zero bytes are
    // the end mark that Load expects.
    blocks_->Write(root_first, 0, empty.data(), 2);
    header_->SetWord(hwRootSize, 2);
  }
  root_ = std::make_shared<TGpStructuredFolder>(*this, nullptr, "", root_first, header_->Word(hwRootSize), 0);
}

void TGpStructuredStorage::CreateStorage() {
  header_->CreateNew();
  // After CreateNew the data is one block long, so this stores 1, the place where AppendFatBlock
  // puts the first FAT block.
  header_->SetWord(hwFirstFat, blocks_->BlockCount());
  header_->SetWord(hwFreeHead, 0);
  fat_->AppendFatBlock();
  // On a new table the root gets block 2 and the attribute file below gets block 3, which leaves 4
  // as the free head.
  const uint32_t root_first = fat_->AllocateBlock();
  const uint8_t empty[2] = {0, 0};
  blocks_->Write(root_first, 0, empty, 2);
  header_->SetWord(hwRootSize, 2);
  header_->SetWord(hwRootFirst, root_first);
  header_->SetWord(hwAttrFirst, fat_->AllocateBlock());
  header_->SetWord(hwAttrSize, 0);
  root_ = std::make_shared<TGpStructuredFolder>(*this, nullptr, "", root_first, 2, 0);
}

// The order matters: infos and cached folders go first, then the trim while the table still
// exists, then the layers, and the flush last, so that it includes what the trim changed.
void TGpStructuredStorage::Close(bool keep_data) {
  for (auto& weak : infos_) {
    if (auto info = weak.lock()) info->Detach();
  }
  infos_.clear();
  released_.clear();
  // root_ is set only when opening succeeded, so a storage that failed to open is not trimmed.
  if (fat_ && root_) {
    root_.reset();
    cache_.clear();
    if (fat_->GroupCount() > 0) fat_->Trim();
  }
  root_.reset();
  cache_.clear();
  fat_.reset();
  header_.reset();
  blocks_.reset();
  // Only a writable storage is flushed; a reader's pages, such as those laid over by Overlay, are
  // dropped with the stream.
  if (auto* write_back = dynamic_cast<TWriteBackFile*>(data_); write_back != nullptr && writable_) {
    write_back->Flush();
  } else if (auto* file = dynamic_cast<TFileStream*>(data_); file != nullptr && writable_) {
    file->Flush();
  }
  // Compact passes true, because it still needs data_ to replace or refill the content.
  if (!keep_data) {
    owned_data_.reset();
    data_ = nullptr;
  }
}

PFolder TGpStructuredStorage::Subfolder(const PFolder& parent, const TGpStructuredFolderEntry& entry) {
  const TCacheKey key = KeyOf(parent.get(), entry.name);
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    // The folder is in use again, so it leaves the released list and frees a place there.
    if (PFolder folder = it->second.lock()) {
      released_.erase(std::remove(released_.begin(), released_.end(), folder), released_.end());
      return folder;
    }
  }
  auto folder = std::make_shared<TGpStructuredFolder>(*this, parent, entry.name, entry.first_block, entry.size,
                                                      parent->Depth() + 1);
  // Registered only after the constructor finished, so a folder that failed to load leaves no
  // entry.
  cache_[key] = folder;
  return folder;
}

void TGpStructuredStorage::Released(const PFolder& folder) {
  // Null is accepted, so callers can pass the result of a failed OpenFolder. The root is held by
  // root_, and a deleted folder must not be kept.
  if (!folder || folder == root_ || folder->Deleted()) return;
  released_.erase(std::remove(released_.begin(), released_.end(), folder), released_.end());
  // The most recent comes first, so the eleventh folder pushes out the one released longest ago;
  // that one goes away if nobody else holds it.
  released_.insert(released_.begin(), folder);
  if (released_.size() > kReleasedFolders) released_.pop_back();
}

void TGpStructuredStorage::Forget(TGpStructuredFolder* folder) {
  if (!folder->Parent()) return;
  auto it = cache_.find(KeyOf(folder->Parent().get(), folder->Name()));
  // Called from the folder's destructor, when its own weak pointer has expired. A live one belongs
  // to a newer object under the same key and stays.
  if (it != cache_.end() && it->second.expired()) cache_.erase(it);
}

void TGpStructuredStorage::Rekey(TGpStructuredFolder* folder, const PFolder& new_parent, const std::string& new_name) {
  // The old key comes from the present parent and name, so it must be looked up before Reparent.
  // Subfolder keys use this object's address and need no change.
  auto it = cache_.find(KeyOf(folder->Parent().get(), folder->Name()));
  std::weak_ptr<TGpStructuredFolder> weak;
  if (it != cache_.end()) {
    weak = it->second;
    cache_.erase(it);
  }
  folder->Reparent(new_parent, new_name);
  if (!weak.expired()) cache_[KeyOf(new_parent.get(), new_name)] = weak;
}

PFolder TGpStructuredStorage::OpenFolder(const std::string& path, bool create) {
  CheckOpen();
  if (path.empty() || path[0] != '\\') RaisePlain(Format("TGpStructuredStorage: Invalid folder name %s", {path}));
  PFolder folder = root_;
  size_t pos = 1;
  // Takes one name per round: "\a\b\" gives "a" and then "b", while "\" skips the loop and returns
  // the root.
  while (pos < path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(pos, end - pos);
    pos = end + 1;
    // Doubled backslashes are passed over, since Find would raise on an empty name.
    if (name.empty()) continue;
    TGpStructuredFolderEntry* entry = folder->Find(name, false);
    if (entry == nullptr) {
      if (!create) return nullptr;
      entry = &folder->AddEntry(name, kAttrFolder);
    } else if (!entry->IsFolder()) {
      // A file in the way counts as no such folder when only looking, but is an error when folders
      // are to be created.
      if (!create) return nullptr;
      RaiseStorage(Format("Entry %s already exists with different attributes.", {name}));
    }
    PFolder next = Subfolder(folder, *entry);
    // The child is taken first and holds this folder as its parent, so releasing it cannot end it
    // while the walk goes on.
    Released(folder);
    folder = std::move(next);
  }
  if (!folder) RaisePlain("TGpStructuredStorage: Result is not assigned");
  return folder;
}

std::string TGpStructuredStorage::ReadAttributes(const PFolder& parent, const std::string& name) {
  // No parent means the storage itself, whose attribute file is recorded in the header.
  if (!parent) {
    TGpStructuredFile file(*this, kAttrAttributeFile, nullptr, "", header_->Word(hwAttrFirst), header_->Word(hwAttrSize));
    return file.ReadAll();
  }
  TGpStructuredFolderEntry* entry = parent->Find(name, true);
  // Without an attribute file the text is empty, which ParseAttributes reads as no pairs.
  if (entry == nullptr) return "";
  TGpStructuredFile file(*this, kAttrAttributeFile, parent, entry->name, entry->first_block, entry->size);
  return file.ReadAll();
}

void TGpStructuredStorage::WriteAttributes(const PFolder& parent, const std::string& name, const std::string& bytes) {
  if (!parent) {
    TGpStructuredFile file(*this, kAttrAttributeFile, nullptr, "", header_->Word(hwAttrFirst), header_->Word(hwAttrSize));
    file.Rewrite(bytes);
    return;
  }
  TGpStructuredFolderEntry* entry = parent->Find(name, true);
  // The attribute file is made by the first write to it, so entries without attributes cost no
  // block.
  if (entry == nullptr) {
    try {
      entry = &parent->AddEntry(name, kAttrAttributeFile);
    } catch (const EGpStructuredStorage&) {
      throw;
    } catch (const std::exception&) {
      RaisePlain(Format("TGpStructuredStorage(%s): Failed to create attribute file %s.", {file_name_, name}));
    }
  }
  TGpStructuredFile file(*this, kAttrAttributeFile, parent, entry->name, entry->first_block, entry->size);
  file.Rewrite(bytes);
}

std::shared_ptr<IGpStructuredFileInfo> TGpStructuredStorage::GetFileInfo(const std::string& path) {
  CheckOpen();
  std::shared_ptr<TGpStructuredFileInfo> info;
  if (path.empty() || path == "\\") {
    info = std::make_shared<TGpStructuredFileInfo>(this, nullptr, "");
  } else {
    std::string full = CheckPath(path);
    // A closing backslash is dropped, so "\a\" asks for the entry a in the root.
    if (full.size() > 1 && full.back() == '\\') full.pop_back();
    std::string folder_path, name;
    SplitPath(full, folder_path, name);
    PFolder folder = OpenFolder(folder_path, true);
    TGpStructuredFolderEntry* entry = folder->Find(name, false);
    // A file or folder comes first; an attribute file is found only when nothing else has the
    // name.
    if (entry == nullptr) entry = folder->Find(name, true);
    if (entry == nullptr) {
      Released(folder);
      return nullptr;
    }
    info = std::make_shared<TGpStructuredFileInfo>(this, folder, entry->name);
  }
  // Infos that nobody holds any more are removed here, so the list does not grow with each call.
  infos_.erase(std::remove_if(infos_.begin(), infos_.end(), [](const auto& weak) { return weak.expired(); }),
               infos_.end());
  infos_.push_back(info);
  return info;
}

bool TGpStructuredStorage::IsStructuredStorage(TStream& stream) {
  if (initialized_) RaiseStorage("Already initialized");
  if (stream.Size() < kBlockSize) return false;
  TGpStructuredStream blocks(&stream);
  TGpStructuredHeader header(blocks);
  try {
    // Only the signature and the version decide the answer; the allocation table is not read. The
    // stream's position is moved by the test.
    header.Load();
  } catch (const EGpStructuredStorage&) {
    return false;
  }
  return true;
}

bool TGpStructuredStorage::IsStructuredStorage(const std::string& file_name) {
  if (initialized_) RaiseStorage("Already initialized");
  std::unique_ptr<TFileStream> file;
  try {
    // Shares the file freely, so the question can be asked about a store that is in use.
    file = std::make_unique<TFileStream>(file_name, fmOpenRead | fmShareDenyNone);
  } catch (const EStreamError&) {
    return false;
  }
  return IsStructuredStorage(*file);
}

std::unique_ptr<TStream> TGpStructuredStorage::OpenFile(const std::string& path, uint16_t mode) {
  std::string folder_path, name;
  SplitPath(CheckPath(path), folder_path, name);
  PFolder folder = OpenFolder(folder_path, true);
  if (name.empty()) RaiseStorage("Trying to open file with empty name");
  TGpStructuredFolderEntry* entry = folder->Find(name, false);
  if (entry != nullptr && entry->IsFolder()) RaiseStorage(Format("Entry %s already exists with different attributes.", {name}));
  if (entry == nullptr) {
    // The mode matters only for a missing file. An existing one opens with its content as it is.
    if (mode != kStgCreateMode && (mode & fmCreate) != fmCreate) RaiseStorage(Format("File %s doesn't exist.", {path}));
    entry = &folder->AddEntry(name, 0);
  }
  auto file = std::make_unique<TGpStructuredFile>(*this, 0, folder, entry->name, entry->first_block, entry->size);
  // Makes the stream count as open, which blocks Compact, and keeps the storage alive with it.
  file->KeepStorage(shared_from_this());
  return file;
}

void TGpStructuredStorage::CreateFolder(const std::string& path) {
  CheckPath(path);
  std::string normal = path;
  if (normal.back() != '\\') normal += '\\';
  // When a file has this name the first call returns null and the second one raises, so a folder
  // does not replace a file.
  if (OpenFolder(normal, false)) RaiseStorage(Format("Folder %s already exists", {path}));
  if (!OpenFolder(normal, true)) RaiseStorage(Format("Failed to create folder %s", {path}));
}

void TGpStructuredStorage::DeleteAll(const PFolder& folder) {
  // Starts again from the front each time, because one DeleteEntry can remove two entries, a file
  // and its attribute file.
  while (!folder->Entries().empty()) {
    const size_t before = folder->Entries().size();
    const std::string name = folder->Entries().front().name;  // a copy: the entry goes away
    DeleteEntry(folder, name);
    // If nothing went away the loop would run forever, so it raises.
    if (folder->Entries().size() >= before) {
      RaiseStorage(Format("TGpStructuredFolder.DeleteAll: Failed to delete %s", {folder->Entries().front().name}));
    }
  }
}

// Removes everything of that name in the folder: the file or the folder with its content, and the
// attribute file.
void TGpStructuredStorage::DeleteEntry(const PFolder& folder, const std::string& name) {
  TGpStructuredFolderEntry* entry = folder->Find(name, false);
  if (entry != nullptr && entry->IsFolder()) {
    // The object is needed even for a folder nobody has open, since its entries must be read to
    // free their blocks.
    PFolder sub = Subfolder(folder, *entry);
    if (sub->OpenFiles() > 0) {
      RaiseStorage(Format("Cannot delete folder %s/%s because it contains open files.", {folder->FullName(), name}));
    }
    DeleteAll(sub);
    // Marked only when it is empty, because Save raises for a deleted folder and emptying it saves
    // after each entry.
    sub->MarkDeleted();
    released_.erase(std::remove(released_.begin(), released_.end(), sub), released_.end());
    // Without this a new folder of the same name could be given the deleted object.
    cache_.erase(KeyOf(folder.get(), sub->Name()));
  }
  auto& entries = folder->Entries();
  std::vector<uint32_t> chains;
  for (auto it = entries.begin(); it != entries.end();) {
    if (AnsiSameText(it->name, name)) {
      // The first blocks are noted down, as they are lost once the entries are erased.
      chains.push_back(it->first_block);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  if (chains.empty()) return;
  // The folder is saved before the chains are released, so its stream no longer names blocks that
  // are already free.
  folder->Save();
  for (uint32_t first : chains) fat_->ReleaseChain(first);
}

void TGpStructuredStorage::Delete(const std::string& path) {
  std::string folder_path, name;
  SplitPath(CheckPath(path), folder_path, name);
  PFolder folder = OpenFolder(folder_path, false);
  if (!folder) return;
  // A path ending in a backslash names the folder itself: it is emptied and then removed from its
  // parent. For "\" the root is emptied and stays.
  if (name.empty()) {
    DeleteAll(folder);
    if (folder != root_) {
      const PFolder parent = folder->Parent();
      // A copy, since the folder object that owns the name may go away in the next line.
      const std::string own_name = folder->Name();
      folder.reset();
      DeleteEntry(parent, own_name);
    }
    return;
  }
  DeleteEntry(folder, name);
  Released(folder);
}

void TGpStructuredStorage::Move(const std::string& source_path, const std::string& destination_path) {
  std::string source = CheckPath(source_path);
  std::string destination = CheckPath(destination_path);
  // Closing backslashes are dropped for folders only; for a file such a path gives an empty name
  // and raises below.
  if (FolderExists(source)) {
    if (source.size() > 1 && source.back() == '\\') source.pop_back();
    if (destination.size() > 1 && destination.back() == '\\') destination.pop_back();
  }
  std::string source_folder_path, source_name, destination_folder_path, destination_name;
  SplitPath(source, source_folder_path, source_name);
  SplitPath(destination, destination_folder_path, destination_name);
  PFolder source_folder = OpenFolder(source_folder_path, false);
  if (!source_folder) RaiseStorage(Format("Source folder %s does not exist", {source_folder_path}));
  if (source_name.empty() || source_folder->Find(source_name, false) == nullptr) {
    RaiseStorage(Format("Source object %s does not exist", {source}));
  }
  TGpStructuredFolderEntry* moving = source_folder->Find(source_name, false);
  if (moving->IsFolder()) {
    // Moving a folder into its own subtree would cut it off from the root.
    const std::string moved = source_folder->FullName() + moving->name + "\\";
    if (destination_folder_path.size() >= moved.size() &&
        AnsiSameText(destination_folder_path.substr(0, moved.size()), moved)) {
      RaiseStorage(Format("Cannot move folder %s into itself", {source}));
    }
  }
  // May create folders and so add to the source folder's entries, which can move them in memory;
  // moving must not be used after this.
  PFolder destination_folder = OpenFolder(destination_folder_path, true);
  if (destination_name.empty() || destination_folder->Find(destination_name, false) != nullptr) {
    // A rename that changes only the case, such as "Doc" to "doc", finds the object itself at the
    // destination and is allowed.
    if (!(destination_folder == source_folder && AnsiSameText(source_name, destination_name) && !destination_name.empty())) {
      RaiseStorage(Format("Destination object %s already exists", {destination}));
    }
  }
  bool renamed = false;
  // Comparing pointers is enough, because the cache gives one object for each folder.
  if (destination_folder == source_folder) {
    // Goes over the whole list and does not stop at the first match, so the attribute file is
    // renamed together with its owner.
    for (TGpStructuredFolderEntry& entry : source_folder->Entries()) {
      if (!AnsiSameText(entry.name, source_name)) continue;
      if (entry.IsFolder()) {
        // Looked up while the entry still has its old name, which is part of the key.
        auto it = cache_.find(KeyOf(source_folder.get(), entry.name));
        if (it != cache_.end()) {
          if (PFolder cached = it->second.lock()) Rekey(cached.get(), source_folder, destination_name);
        }
      }
      entry.name = destination_name;
      renamed = true;
    }
    if (!renamed) RaiseStorage(Format("Failed to rename entry %s", {source}));
    source_folder->Save();
    return;
  }
  std::vector<TGpStructuredFolderEntry> detached;
  auto& entries = source_folder->Entries();
  for (auto it = entries.begin(); it != entries.end();) {
    if (AnsiSameText(it->name, source_name)) {
      // Only the entry is moved. It carries the first block, so the content stays where it is.
      detached.push_back(*it);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  if (detached.empty()) RaiseStorage(Format("Failed to detach entry %s", {source}));
  for (TGpStructuredFolderEntry& entry : detached) {
    if (entry.IsFolder()) {
      auto it = cache_.find(KeyOf(source_folder.get(), entry.name));
      if (it != cache_.end()) {
        if (PFolder cached = it->second.lock()) Rekey(cached.get(), destination_folder, destination_name);
      }
    }
    entry.name = destination_name;
    destination_folder->Entries().push_back(entry);
    renamed = true;
  }
  if (!renamed) RaiseStorage(Format("Failed to rename entry %s", {source}));
  source_folder->Save();
  destination_folder->Save();
}

bool TGpStructuredStorage::FileExists(const std::string& path) {
  std::string folder_path, name;
  SplitPath(CheckPath(path), folder_path, name);
  // Tested first, because Find raises on an empty name.
  if (name.empty()) return false;
  PFolder folder = OpenFolder(folder_path, false);
  if (!folder) return false;
  TGpStructuredFolderEntry* entry = folder->Find(name, false);
  const bool exists = entry != nullptr && !entry->IsFolder();
  Released(folder);
  return exists;
}

bool TGpStructuredStorage::FolderExists(const std::string& path) {
  std::string normal = CheckPath(path);
  if (normal.back() != '\\') normal += '\\';
  PFolder folder = OpenFolder(normal, false);
  Released(folder);
  return folder != nullptr;
}

void TGpStructuredStorage::Names(const std::string& folder_path, TStringList& names, bool folders) {
  std::string normal = CheckPath(folder_path);
  if (normal.back() != '\\') normal += '\\';
  names.Clear();
  // Called with create on, so a missing folder is made and then lists nothing.
  PFolder folder = OpenFolder(normal, true);
  for (const TGpStructuredFolderEntry& entry : folder->Entries()) {
    // Attribute files are left out of both lists.
    if (!entry.IsAttributeFile() && entry.IsFolder() == folders) names.Add(entry.name);
  }
  Released(folder);
}

void TGpStructuredStorage::FileNames(const std::string& folder_path, TStringList& names) {
  Names(folder_path, names, false);
}

void TGpStructuredStorage::FolderNames(const std::string& folder_path, TStringList& names) {
  Names(folder_path, names, true);
}

bool TGpStructuredStorage::IsFolderEmpty(const std::string& folder_path) {
  std::string normal = CheckPath(folder_path);
  if (normal.back() != '\\') normal += '\\';
  PFolder folder = OpenFolder(normal, false);
  // A missing folder counts as empty. An attribute file counts as an entry, so it makes the folder
  // not empty.
  const bool empty = !folder || folder->Entries().empty();
  Released(folder);
  return empty;
}

// Copies a folder: its own attribute file, every subfolder (empty), every file with its contents and
// its attribute file, then the same for each subfolder in turn.
void TGpStructuredStorage::CopyTree(TGpStructuredStorage& target, const PFolder& source, const PFolder& target_parent,
                                    const std::string& path) {
  // For the root the parent is null and this reads the storage's own attributes; target_parent is
  // then null too, so they go into the target's header-recorded file.
  const std::string own_attributes = ReadAttributes(source->Parent(), source->Name());
  if (!own_attributes.empty()) target.WriteAttributes(target_parent, source->Name(), own_attributes);
  PFolder target_folder = target.OpenFolder(path, true);
  // A copy, so the loops do not depend on the live list.
  const std::vector<TGpStructuredFolderEntry> entries = source->Entries();
  for (const TGpStructuredFolderEntry& entry : entries) {
    // The entries exist before the recursion below, whose OpenFolder call then finds them. This
    // keeps folders in front of files in the copy.
    if (entry.IsFolder()) target_folder->AddEntry(entry.name, kAttrFolder);
  }
  std::string chunk(64 * 1024, '\0');
  for (const TGpStructuredFolderEntry& entry : entries) {
    if (entry.IsFolder() || entry.IsAttributeFile()) continue;
    TGpStructuredFile from(*this, 0, source, entry.name, entry.first_block, entry.size);
    const TGpStructuredFolderEntry& added = target_folder->AddEntry(entry.name, 0);
    TGpStructuredFile to(target, 0, target_folder, added.name, added.first_block, 0);
    // Moves at most 64 KiB at a time: 150000 bytes go as 65536, 65536 and 18928.
    for (int64_t left = entry.size; left > 0;) {
      const int64_t step = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
      from.ReadBuffer(chunk.data(), step);
      to.WriteBuffer(chunk.data(), step);
      left -= step;
    }
    const std::string attributes = ReadAttributes(source, entry.name);
    if (!attributes.empty()) target.WriteAttributes(target_folder, entry.name, attributes);
  }
  // Comes last, so the files of a folder are written before those of its subfolders.
  for (const TGpStructuredFolderEntry& entry : entries) {
    if (entry.IsFolder()) CopyTree(target, Subfolder(source, entry), target_folder, path + entry.name + "\\");
  }
}

namespace {

// A private folder for the compaction's temporary file, removed on every exit.
class TTempStore {
 public:
  TTempStore() : folder_(MakePrivateTempDir("gss")), file_name_(folder_ + "gss.stg") {}
  ~TTempStore() {
    // The file goes first, so that the folder is empty when it is removed.
    DeleteFile(file_name_);
    RemoveDir(folder_);
  }
  const std::string& FileName() const { return file_name_; }

 private:
  // Must be declared before file_name_, which is built from it in the constructor.
  std::string folder_;
  std::string file_name_;
};

}  // namespace

void TGpStructuredStorage::Compact() {
  CheckOpen();
  // Open streams would keep block numbers of the old image.
  if (open_streams_ > 0) {
    RaiseStorage(Format("Cannot compact structured storage %s because it contains open files.", {file_name_}));
  }
  // Declared first and so destroyed last: the image stream below is closed before its file is
  // removed.
  TTempStore temp;
  {
    auto copy = std::make_shared<TGpStructuredStorage>();
    copy->Initialize(temp.FileName(), fmCreate);
    // Only content reachable from the root is copied, so free and lost blocks stay behind.
    CopyTree(*copy, root_, nullptr, "\\");
  }  // the copy closes: trimmed and flushed
  // Detaches the infos and drops the folders, whose block numbers belong to the old layout, but
  // keeps the data stream. From here until OpenStorage succeeds root_ is null, and calls that open
  // a folder raise.
  Close(true);
  TFileStream image(temp.FileName(), fmOpenRead | fmShareDenyNone);
  if (owned_data_ && !file_name_.empty()) {
    // Never overwrite the only copy in place: write the image beside the store, flush it and rename
    // it over the store, then reopen.
    const std::string sibling = file_name_ + ".compact";
    {
      TFileStream out(sibling, fmCreate);
      out.CopyFrom(image, 0);
      out.Flush();
    }
    // The old stream is closed before the rename, which also gives up its lock.
    owned_data_.reset();
    data_ = nullptr;
    if (!RenameFile(sibling, file_name_)) {
      DeleteFile(sibling);
      RaiseStorage(Format("Не удалось заменить хранилище \"%s\" сжатой копией", {file_name_}));
    }
    // Makes the rename itself durable, as the directory entry is what changed.
    SyncDirectory(ExtractFilePath(ExpandFileName(file_name_)));
    auto file = std::make_unique<TFileStream>(file_name_, kStgOpenMode);
    // The lock belonged to the replaced file, so the new one has to be locked again.
    AcquireWriteLock(*file);
    mode_ = kStgOpenMode;
    owned_data_ = std::make_unique<TWriteBackFile>(std::move(file), FlushJournalName(ExpandFileName(file_name_)));
    data_ = owned_data_.get();
  } else {
    data_->SetPosition(0);
    data_->CopyFrom(image, 0);
    // The compacted image is often shorter than the old content, so the rest is cut off.
    data_->SetSize(image.Size());
  }
  // New layer objects are made, so no header word or link of the old image survives in memory;
  // OpenStorage then reads everything again.
  blocks_ = std::make_unique<TGpStructuredStream>(data_);
  header_ = std::make_unique<TGpStructuredHeader>(*blocks_);
  fat_ = std::make_unique<TGpStructuredFAT>(*blocks_, *header_);
  OpenStorage();
}

std::shared_ptr<IGpStructuredStorage> CreateStructuredStorage() {
  // Made in a shared_ptr because OpenFile calls shared_from_this, which needs one.
  return std::make_shared<TGpStructuredStorage>();
}

}  // namespace qx
