/*
 * Reads and writes a storage file as numbered blocks and manages which of them are in use. The
 * header keeps the head of the free chain, and the FAT groups keep the links of both streams and
 * free blocks in memory. Allocation takes the head of the free chain and release pushes blocks
 * back onto it; link changes mark a group dirty until WriteDirty stores it. The header must be
 * loaded or created before the table is used, since the table takes the free head from it.
 */
#include "metaedit/persist/structured_blocks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "metaedit/persist/structured_storage.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {
namespace {

constexpr char kSignature[28] = "GpStructuredStorage file\r\n\x1a";  // with its NUL: 28 bytes
constexpr int64_t kSignatureSize = 28;
// 1024 - 7 * 4: the seven header words fill the end of the block.
constexpr int64_t kHeaderWords = 996;

}  // namespace

void RaiseStructuredStorage(const std::string& message) { throw EGpStructuredStorage(message); }

void RaiseDamaged(std::string_view what) {
  RaiseStructuredStorage(Format("Structured storage is damaged: %s", {std::string(what)}));
}

// --- TGpStructuredStream ---

void TGpStructuredStream::Read(uint32_t block, int64_t offset, void* buffer, int64_t count) {
  // Block 3 with offset 16 starts at byte 3 * 1024 + 16 = 3088; nothing here keeps offset + count
  // within the block.
  data_->SetPosition(static_cast<int64_t>(block) * kBlockSize + offset);
  const int64_t got = data_->Read(buffer, count);
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
}

void TGpStructuredStream::Write(uint32_t block, int64_t offset, const void* buffer, int64_t count) {
  data_->SetPosition(static_cast<int64_t>(block) * kBlockSize + offset);
  data_->WriteBuffer(buffer, count);
}

// --- TGpStructuredHeader ---

void TGpStructuredHeader::SetWord(THeaderWord index, uint32_t value) {
  // Skipping equal values is correct only while words_ mirrors the file.
  if (words_[index] == value) return;
  words_[index] = value;
  uint8_t bytes[4];
  PutLE32(bytes, value);
  blocks_.Write(0, kHeaderWords + 4 * index, bytes, 4);
}

void TGpStructuredHeader::Load() {
  uint8_t block[kBlockSize];
  blocks_.Data().SetPosition(0);
  if (blocks_.Data().Read(block, kBlockSize) != kBlockSize || std::memcmp(block, kSignature, kSignatureSize) != 0) {
    RaiseStructuredStorage("Failed to load header.");
  }
  for (int i = 0; i < 7; ++i) words_[i] = GetLE32(block + kHeaderWords + 4 * i);
  if (words_[hwVersion] != kStgVersion) {
    RaiseStructuredStorage(Format("Invalid version (%x, expected %x).", {words_[hwVersion], kStgVersion}));
  }
}

void TGpStructuredHeader::CreateNew() {
  uint8_t block[kBlockSize];
  std::memset(block, ' ', sizeof block);
  std::memcpy(block, kSignature, kSignatureSize);
  std::memset(block + kHeaderWords, 0, kBlockSize - kHeaderWords);
  blocks_.SetBlockCount(0);
  blocks_.Write(0, 0, block, kBlockSize);
  if (blocks_.BlockCount() != 1) RaiseStructuredStorage("Failed to create structured storage header.");
  // Matches the zeros just written. A version left from an earlier load would make the SetWord
  // below return early and leave zero in the file.
  for (uint32_t& word : words_) word = 0;
  SetWord(hwVersion, kStgVersion);
}

// --- TGpStructuredFAT ---

void TGpStructuredFAT::RaiseOutside(uint32_t block) {
  RaiseDamaged(Format("block %d is outside the allocation table", {block}));
}

void TGpStructuredFAT::Load() {
  groups_.clear();
  const uint32_t count = blocks_.BlockCount();
  // FAT blocks lie at 1, 258, 515 and so on, each followed by the 256 blocks it links.
  for (uint32_t block = 1; block == 1 || block < count; block += kGroupSpan) {
    TGpStructuredFATBlock group;
    group.block = block;
    uint8_t bytes[kBlockSize];
    blocks_.Read(block, 0, bytes, kBlockSize);
    for (uint32_t i = 1; i <= kLinksPerFat; ++i) group.links[i] = GetLE32(bytes + 4 * (i - 1));
    groups_.push_back(group);
  }
  // Links are checked only after all groups are read, because a chain may lead into a later group.
  // With one group the limit is 258, so 257 is the highest valid link.
  const uint32_t limit = BlockLimit();
  for (const TGpStructuredFATBlock& group : groups_) {
    for (uint32_t i = 1; i <= kLinksPerFat; ++i) {
      const uint32_t link = group.links[i];
      if (link != 0 && (link >= limit || link < 2 || IsFatBlock(link))) {
        RaiseDamaged(Format("block %d links to %d", {group.block + i, link}));
      }
    }
  }
  const uint32_t head = header_.Word(hwFreeHead);
  if (head != 0) CheckDataBlock(head);
}

void TGpStructuredFAT::AppendFatBlock() {
  // With one group present the new FAT block is 258. Its blocks 259 to 514 are chained in order,
  // and 514 leads to the former free head.
  const uint32_t block = kGroupSpan * GroupCount() + 1;
  TGpStructuredFATBlock group;
  group.block = block;
  for (uint32_t i = 1; i < kLinksPerFat; ++i) group.links[i] = block + i + 1;
  group.links[kLinksPerFat] = header_.Word(hwFreeHead);
  group.dirty = true;
  // Ends the file exactly where the new FAT block is then written.
  blocks_.SetBlockCount(block);
  groups_.push_back(group);
  WriteDirty();
  // The head moves last, when the group that covers it is in memory and written.
  header_.SetWord(hwFreeHead, block + 1);
}

uint32_t TGpStructuredFAT::AllocateBlock() {
  if (header_.Word(hwFreeHead) == 0) AppendFatBlock();
  const uint32_t block = header_.Word(hwFreeHead);
  if (block == 0) RaiseException("TGpStructuredFAT.AllocateBlock: internal error");
  // The head must advance before the link is cleared, or the rest of the free chain would be lost.
  // With 5, 6, 7 free, block 5 is returned and 6 becomes the head.
  header_.SetWord(hwFreeHead, Link(block));
  SetLink(block, 0);
  WriteDirty();
  return block;
}

uint32_t TGpStructuredFAT::AppendBlock(uint32_t last) {
  if (Link(last) != 0) RaiseException(Format("TGpStructuredStorage: Block %d is not last in a FAT chain.", last));
  const uint32_t block = AllocateBlock();
  SetLink(last, block);
  WriteDirty();
  return block;
}

void TGpStructuredFAT::ReleaseAfter(uint32_t block) {
  uint32_t next = Link(block);
  SetLink(block, 0);
  uint32_t steps = 0;
  while (next != 0) {
    if (++steps > BlockLimit()) RaiseDamaged("a chain loops");
    // Read before PushFree, which overwrites this link with the old free head.
    const uint32_t following = Link(next);
    PushFree(next);
    next = following;
  }
  WriteDirty();
}

void TGpStructuredFAT::ReleaseChain(uint32_t first) {
  // The tail goes first because it is reached through the link of `first`. Releasing 4, 5, 6
  // leaves the free chain as 4, 6, 5 and then the old head.
  ReleaseAfter(first);
  PushFree(first);
  WriteDirty();
}

void TGpStructuredFAT::WriteDirty() {
  for (TGpStructuredFATBlock& group : groups_) {
    if (!group.dirty) continue;
    uint8_t bytes[kBlockSize];
    // links[0] is not stored, so links[1] goes to byte 0 of the block.
    for (uint32_t i = 1; i <= kLinksPerFat; ++i) PutLE32(bytes + 4 * (i - 1), group.links[i]);
    blocks_.Write(group.block, 0, bytes, kBlockSize);
    group.dirty = false;
  }
}

void TGpStructuredFAT::Trim() {
  std::vector<uint32_t> free_blocks;
  for (TGpStructuredFATBlock& group : groups_) group.links[0] = 0;
  uint32_t steps = 0;
  for (uint32_t block = header_.Word(hwFreeHead); block != 0; block = Link(block)) {
    if (++steps > BlockLimit()) RaiseDamaged("the free chain loops");
    free_blocks.push_back(block);
    ++groups_[(block - 1) / kGroupSpan].links[0];
  }
  std::sort(free_blocks.begin(), free_blocks.end());
  // A count of 256 means that the whole group is free; cutting at its FAT block removes that block
  // and all after it.
  while (groups_.size() > 1 && groups_.back().links[0] == kLinksPerFat) {
    const uint32_t fat_block = groups_.back().block;
    blocks_.SetBlockCount(fat_block);
    free_blocks.erase(std::lower_bound(free_blocks.begin(), free_blocks.end(), fat_block), free_blocks.end());
    groups_.pop_back();
  }
  // Relinking waits until the dropped groups' blocks are out of the list, since SetLink raises for
  // blocks outside the table.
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

void TGpStructuredFAT::PushFree(uint32_t block) {
  // The old head is linked behind the block before the header word is replaced, so the chain is
  // not lost.
  SetLink(block, header_.Word(hwFreeHead));
  header_.SetWord(hwFreeHead, block);
}

}  // namespace qx
