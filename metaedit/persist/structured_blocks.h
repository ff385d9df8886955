// The structured storage's data seen as numbered 1024-byte blocks: the format's constants, the
// header block and the allocation table (FAT) that chains blocks into streams and keeps the free
// chain (the layout is in structured_storage.h).
//
// Damage: a link must name a data block of a FAT group that exists and a chain is never followed for
// more steps than the storage has blocks, so a damaged table raises instead of looping or reading past
// the end of the file. Every change to a link or a header word is written to the data at once (the
// data may be a write-back file that keeps it from the device until a flush).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/streams.h"

namespace qx {

constexpr int64_t kBlockSize = 1024;
constexpr uint32_t kLinksPerFat = 256;
constexpr uint32_t kGroupSpan = kLinksPerFat + 1;  // a FAT block and the blocks it links
constexpr uint32_t kStgVersion = 0x01000200;
constexpr int64_t kMaxStreamSize = 0x7FFFFFFF;

// Folder entry attributes.
constexpr uint32_t kAttrFolder = 1;
constexpr uint32_t kAttrAttributeFile = 2;

// Header word indexes (byte 996 + 4 * index).
enum THeaderWord {
  hwAttrFirst = 0, hwAttrSize = 1, hwFirstFat = 2, hwFreeHead = 3, hwRootFirst = 4, hwRootSize = 5,
  hwVersion = 6
};

// Raises EGpStructuredStorage "Structured storage is damaged: <what>".
[[noreturn]] void RaiseDamaged(std::string_view what);

inline bool IsFatBlock(uint32_t block) { return block >= 1 && (block - 1) % kGroupSpan == 0; }

class TGpStructuredStream {
 public:
  explicit TGpStructuredStream(TStream* data) : data_(data) {}

  TStream& Data() { return *data_; }
  uint32_t BlockCount() { return static_cast<uint32_t>(data_->Size() / kBlockSize); }
  void SetBlockCount(uint32_t count) { data_->SetSize(static_cast<int64_t>(count) * kBlockSize); }

  // Bytes beyond the end of the file read as zeros: a block allocated but never written.
  void Read(uint32_t block, int64_t offset, void* buffer, int64_t count);
  void Write(uint32_t block, int64_t offset, const void* buffer, int64_t count);

 private:
  TStream* data_;
};

// Block 0: the signature and the seven header words, kept in memory and written through.
class TGpStructuredHeader {
 public:
  explicit TGpStructuredHeader(TGpStructuredStream& blocks) : blocks_(blocks) {}

  uint32_t Word(THeaderWord index) const { return words_[index]; }
  // Keeps the word and writes it at once when it changed.
  void SetWord(THeaderWord index, uint32_t value);
  // Raises EGpStructuredStorage when the block is short, the signature wrong or the version other.
  void Load();
  // A fresh block 0 that makes the file exactly one block long.
  void CreateNew();

 private:
  TGpStructuredStream& blocks_;
  uint32_t words_[7] = {};
};

struct TGpStructuredFATBlock {
  uint32_t block = 0;               // where the FAT block lives
  uint32_t links[kGroupSpan] = {};  // links[i] for block + i; links[0] unused (the trim's free count)
  bool dirty = false;
};

class TGpStructuredFAT {
 public:
  TGpStructuredFAT(TGpStructuredStream& blocks, TGpStructuredHeader& header) : blocks_(blocks), header_(header) {}

  uint32_t GroupCount() const { return static_cast<uint32_t>(groups_.size()); }
  // One past the highest block number any group covers.
  uint32_t BlockLimit() const { return GroupCount() * kGroupSpan + 1; }

  // A block that may be part of a chain: inside an existing group and not a FAT block.
  bool IsDataBlock(uint32_t block) const { return block >= 2 && block < BlockLimit() && !IsFatBlock(block); }

  void CheckDataBlock(uint32_t block) const {
    if (!IsDataBlock(block)) RaiseOutside(block);
  }

  uint32_t Link(uint32_t block) const {
    CheckDataBlock(block);
    const uint32_t next = groups_[(block - 1) / kGroupSpan].links[(block - 1) % kGroupSpan];
    if (next != 0) CheckDataBlock(next);
    return next;
  }

  void SetLink(uint32_t block, uint32_t next) {
    CheckDataBlock(block);
    TGpStructuredFATBlock& group = groups_[(block - 1) / kGroupSpan];
    uint32_t& link = group.links[(block - 1) % kGroupSpan];
    if (link == next) return;
    link = next;
    group.dirty = true;
  }

  // Reads every FAT block the file holds and checks each link and the free chain's head.
  void Load();
  void AppendFatBlock();
  uint32_t AllocateBlock();
  // Takes a new block and links it after last, which must end its chain.
  uint32_t AppendBlock(uint32_t last);
  // Frees every block after `block` and makes it end its chain.
  void ReleaseAfter(uint32_t block);
  void ReleaseChain(uint32_t first);
  void WriteDirty();
  // The closing trim: drops wholly free groups at the end (never the first), relinks the free chain
  // in ascending order and cuts free blocks off the end of the file.
  void Trim();

 private:
  [[noreturn]] static void RaiseOutside(uint32_t block);
  void PushFree(uint32_t block);

  TGpStructuredStream& blocks_;
  TGpStructuredHeader& header_;
  std::vector<TGpStructuredFATBlock> groups_;
};

}  // namespace qx
