// Files, folders and attribute files inside a structured storage, and the info objects over an
// entry's attributes (see structured_streams.h).
#include "metaedit/persist/structured_streams.h"

#include <algorithm>

#include "platform/ansi_text.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {
namespace {

// An attribute file's bytes as pairs; every length checked against what is left.
std::vector<std::pair<std::string, std::string>> ParseAttributes(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t pos = 0;
  auto text = [&](std::string& out) {
    // Unsigned subtraction is sound here because pos never passes the end: it only moves after the
    // bytes it skips were checked. Comparing with the remainder, not adding to pos, also keeps a
    // huge length from wrapping.
    if (bytes.size() - pos < 4) RaiseDamaged("an attribute file ends inside a length");
    const uint32_t length = GetLE32(bytes.data() + pos);
    pos += 4;
    if (length > bytes.size() - pos) RaiseDamaged("an attribute runs past its file");
    out = Cp1251ToUtf8(std::string_view(bytes).substr(pos, length));
    pos += length;
    return length;
  };
  for (;;) {
    if (bytes.size() - pos < 4) break;  // an attribute file that was never written
    std::string name, value;
    // A zero name length is the end mark, so bytes after it are ignored. The pair "a" = "bc" takes
    // 4+1+4+2 = 11 bytes, and the mark brings the file to 15.
    if (text(name) == 0) break;
    text(value);
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

// Writes the form ParseAttributes reads: a 4-byte little-endian length, then the text. The length
// counts Windows-1251 bytes, not UTF-8 bytes, so one Cyrillic letter is stored with length 1
// although it takes two bytes in memory.
void AppendText(std::string& out, const std::string& utf8) {
  const std::string bytes = Utf8ToCp1251(utf8);
  char length[4];
  PutLE32(length, static_cast<uint32_t>(bytes.size()));
  out.append(length, 4);
  out += bytes;
}

}  // namespace

// --- TGpStructuredFile ---

TGpStructuredFile::TGpStructuredFile(IGpStructuredVolume& storage, uint32_t kind, PFolder parent,
                                     std::string name, uint32_t first_block, int64_t size)
    : storage_(storage), kind_(kind), parent_(std::move(parent)), name_(std::move(name)),
      first_block_(first_block), size_(size) {
  storage_.FAT().CheckDataBlock(first_block_);
  // A stream cannot hold more bytes than the blocks the allocation table covers.
  if (size_ < 0 || size_ > kMaxStreamSize || size_ > int64_t{storage_.FAT().BlockLimit()} * kBlockSize) {
    RaiseDamaged(Format("stream %s has size %d", {name_, size_}));
  }
  current_block_ = first_block_;
  // Only plain files (kind 0) count as open in their folder. The count goes up after the size
  // check because a constructor that throws never gets its destructor run, and the count would
  // stay raised.
  if (kind_ == 0 && parent_) ++parent_->OpenFiles();
}

TGpStructuredFile::~TGpStructuredFile() {
  if (kind_ == 0 && parent_) --parent_->OpenFiles();
  if (keep_) --keep_->OpenStreams();
}

// Shares ownership of the storage for as long as this stream lives. Call it at most once per
// stream and with a non-null pointer, since the destructor takes back a single count.
void TGpStructuredFile::KeepStorage(std::shared_ptr<IGpStructuredVolume> storage) {
  keep_ = std::move(storage);
  ++keep_->OpenStreams();
}

void TGpStructuredFile::CheckAlive() const {
  if (parent_ && parent_->Deleted()) RaiseStructuredStorage(Format("Folder %s was deleted", {parent_->FullName()}));
}

// Recomputes current_block_ and offset_ from position_ by walking the chain from its first block,
// so the cost grows with the position. The step limit ends the walk on a chain that loops.
void TGpStructuredFile::Resolve() {
  int64_t remaining = position_;
  uint32_t block = first_block_;
  uint32_t steps = 0;
  // The test is > and not >=, so a position on a block boundary stays at the end of the earlier
  // block. Position kBlockSize gives the first block with offset_ kBlockSize; 2 * kBlockSize + 5
  // gives the third block with offset_ 5. With >=, seeking to the end of an exactly full stream
  // would look for a block that does not exist.
  while (remaining > kBlockSize) {
    const uint32_t next = storage_.FAT().Link(block);
    if (next == 0 || ++steps > storage_.FAT().BlockLimit()) {
      RaiseException(
          Format("TGpStructuredStorage: Failed to resolve offset %d inside chain %d.", position_, first_block_));
    }
    block = next;
    remaining -= kBlockSize;
  }
  current_block_ = block;
  offset_ = remaining;
}

// Finds the end of the chain once and caches it; 0 means not known yet. SetSize has to refresh
// last_block_ whenever it cuts or extends the chain.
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
    // A used-up block is left only when more bytes are wanted, so a transfer may end exactly at
    // the end of the last block without needing a link after it.
    if (offset_ == kBlockSize) {
      const uint32_t next = storage_.FAT().Link(current_block_);
      if (next == 0) RaiseDamaged(Format("stream %s is shorter than its size", {name_}));
      current_block_ = next;
      offset_ = 0;
    }
    // Each step stops at the block's end or the request's end, whichever comes first. With 10
    // bytes left in the block and 30 requested, the steps are 10 and then 20.
    const int64_t step = std::min(kBlockSize - offset_, count - done);
    move(current_block_, offset_, done, step);
    offset_ += step;
    position_ += step;
    done += step;
  }
  return done;
}

int64_t TGpStructuredFile::Read(void* buffer, int64_t count) {
  // Reading stops at the stream's size, not at the end of its last block; at the end of the stream
  // the result is 0.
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
  if (position_ + count > kMaxStreamSize) RaiseStructuredStorage(Format("Stream %s cannot grow past 2 GB", {name_}));
  // The stream grows before any byte is copied, so Transfer finds the whole chain linked. By then
  // SetSize has also recorded the new size in the parent folder or the header.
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
  // Staying in place skips the walk along the chain that Resolve would make.
  if (target == position_) return position_;
  if (target < 0) {
    RaiseException(Format("TGpStructuredStorage: Trying to seek before the first byte (%d) in file %s.", target, name_));
  }
  // The end itself is a valid target, but going beyond it raises an error. A stream grows through
  // Write or SetSize, not through Seek.
  if (target > size_) {
    RaiseException(Format("TGpStructuredStorage: Trying to seek past the end of file (%d; %d) in file %s.", target,
                          size_, name_));
  }
  position_ = target;
  Resolve();
  return position_;
}

// Changes the chain only when the number of blocks changes, then updates the size, the position
// and the stored record of the size, in that order.
void TGpStructuredFile::SetSize(int64_t new_size) {
  if (new_size < 0 || new_size > kMaxStreamSize) RaiseStructuredStorage(Format("Invalid size %d of stream %s", {new_size, name_}));
  if (new_size == size_) return;
  CheckAlive();
  // An empty stream still owns its first block, hence the minimum of 1. Sizes 0, 1 and kBlockSize
  // all need one block; kBlockSize + 1 needs two.
  auto blocks_for = [](int64_t size) { return std::max<int64_t>(1, (size + kBlockSize - 1) / kBlockSize); };
  const int64_t old_blocks = blocks_for(size_);
  const int64_t new_blocks = blocks_for(new_size);
  TGpStructuredFAT& fat = storage_.FAT();
  if (new_blocks < old_blocks) {
    uint32_t block = first_block_;
    // Walks to the last block to keep, which is new_blocks - 1 links from the first; everything
    // behind it is released. Shrinking to one block makes no step at all.
    for (int64_t i = 1; i < new_blocks; ++i) {
      block = fat.Link(block);
      if (block == 0) RaiseDamaged(Format("stream %s is shorter than its size", {name_}));
    }
    fat.ReleaseAfter(block);
    last_block_ = block;
  } else if (new_blocks > old_blocks) {
    uint32_t last = LastBlock();
    for (int64_t i = old_blocks; i < new_blocks; ++i) last = fat.AppendBlock(last);
    last_block_ = last;
  }
  size_ = new_size;
  // A position beyond the new end is pulled back to it. Resolve must follow, because
  // current_block_ may be one of the blocks just released.
  if (position_ > size_) position_ = size_;
  Resolve();
  SizeChanged();
}

// Stores size_ where the next opening will read it: in the header for a stream without a parent,
// otherwise in the parent's entry. Saving the parent does not climb further up, because the size
// field has a fixed width and the parent's own length stays the same.
void TGpStructuredFile::SizeChanged() {
  if (!parent_) {  // the root folder, or the storage's own attribute file
    storage_.Header().SetWord(kind_ == kAttrFolder ? hwRootSize : hwAttrSize, static_cast<uint32_t>(size_));
    return;
  }
  // The flag is part of the lookup because a file and its attribute file may share a name within
  // one folder.
  TGpStructuredFolderEntry* entry = parent_->Find(name_, kind_ == kAttrAttributeFile);
  if (entry == nullptr) RaiseException(Format("TGpStructuredStorage: Trying to update size for unexistent file %s", name_));
  entry->size = size_;
  parent_->Save();
}

// Returns the whole stream and leaves the position at its end.
std::string TGpStructuredFile::ReadAll() {
  std::string bytes(static_cast<size_t>(size_), '\0');
  Seek(0, soBeginning);
  if (!bytes.empty()) ReadBuffer(bytes.data(), size_);
  return bytes;
}

void TGpStructuredFile::Rewrite(const std::string& bytes) {
  Seek(0, soBeginning);
  WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Write has already grown the stream if the new content is longer; this cuts off the old tail if
  // it is shorter.
  if (size_ != static_cast<int64_t>(bytes.size())) SetSize(static_cast<int64_t>(bytes.size()));
}

// --- TGpStructuredFolder ---

TGpStructuredFolder::TGpStructuredFolder(IGpStructuredVolume& storage, PFolder parent, std::string name,
                                         uint32_t first_block, int64_t size, int depth)
    : TGpStructuredFile(storage, kAttrFolder, std::move(parent), std::move(name), first_block, size),
      depth_(depth) {
  // The depth is checked before Load reads anything from the folder.
  if (depth_ > kMaxDepth) RaiseDamaged("folders nest too deep");
  if (size_ == 0) {
    // A folder entry made a moment ago owns its block but holds no bytes yet: it is the empty folder.
    if (storage_.Writable()) Save();
    return;
  }
  Load();
}

// Runs before the base destructor, so a storage held through KeepStorage is still alive when it is
// asked to forget this folder.
TGpStructuredFolder::~TGpStructuredFolder() {
  if (storage_.IsOpen()) storage_.Forget(this);
}

void TGpStructuredFolder::Load() {
  const std::string bytes = ReadAll();
  size_t pos = 0;
  for (;;) {
    if (bytes.size() - pos < 2) RaiseDamaged(Format("folder %s has no end", {name_}));
    const uint16_t length = GetLE16(bytes.data() + pos);
    pos += 2;
    // A zero name length ends the list, so a stored entry cannot have an empty name.
    if (length == 0) break;
    // The name is followed by 12 fixed bytes: attributes, first block and size, 4 each. An entry
    // named "abc" takes 2+3+12 = 17 bytes, and a folder holding only that entry takes 19.
    if (bytes.size() - pos < static_cast<size_t>(length) + 12) RaiseDamaged(Format("folder %s ends inside an entry", {name_}));
    TGpStructuredFolderEntry entry;
    entry.name = Cp1251ToUtf8(std::string_view(bytes).substr(pos, length));
    pos += length;
    entry.attributes = GetLE32(bytes.data() + pos);
    entry.first_block = GetLE32(bytes.data() + pos + 4);
    const uint32_t size = GetLE32(bytes.data() + pos + 8);
    pos += 12;
    // The backslash is refused because FullName uses it to separate folders.
    if (entry.attributes > kAttrAttributeFile || size > kMaxStreamSize || entry.name.find('\\') != std::string::npos) {
      RaiseDamaged(Format("entry %s of folder %s", {entry.name, name_}));
    }
    entry.size = size;
    storage_.FAT().CheckDataBlock(entry.first_block);
    entries_.push_back(std::move(entry));
  }
}

TGpStructuredFolderEntry* TGpStructuredFolder::Find(const std::string& entry_name, bool attribute_file) {
  if (entry_name.empty()) RaiseException("Trying to access entry with empty name");
  for (TGpStructuredFolderEntry& entry : entries_) {
    if (entry.IsAttributeFile() == attribute_file && AnsiSameText(entry.name, entry_name)) return &entry;
  }
  return nullptr;
}

// Takes a block for the new entry at once, so even an empty file has a valid first block, and
// saves the folder. It does not look for an existing entry of that name; the caller has to use
// Find first.
TGpStructuredFolderEntry& TGpStructuredFolder::AddEntry(const std::string& entry_name, uint32_t attributes) {
  CheckAlive();
  if (Deleted()) RaiseStructuredStorage(Format("Folder %s was deleted", {FullName()}));
  // The length is stored in 16 bits, so the limit applies to the converted name, not to its UTF-8
  // form.
  if (Utf8ToCp1251(entry_name).size() > 0xFFFF) RaiseStructuredStorage(Format("Entry name is too long: %s", {entry_name}));
  TGpStructuredFolderEntry entry;
  entry.attributes = attributes;
  entry.name = entry_name;
  entry.first_block = storage_.FAT().AllocateBlock();
  entries_.push_back(std::move(entry));
  Save();
  return entries_.back();
}

// Rebuilds the whole entry list in the layout Load reads and replaces the folder's stream with it.
// An empty folder is just the two zero bytes of the end mark.
void TGpStructuredFolder::Save() {
  if (Deleted()) RaiseStructuredStorage(Format("Folder %s was deleted", {FullName()}));
  std::string bytes;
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
  bytes.append(2, '\0');
  Rewrite(bytes);
}

// The root's own name is not used: folder b inside folder a of the root gives \a\b\.
std::string TGpStructuredFolder::FullName() const {
  if (!parent_) return "\\";
  return parent_->FullName() + name_ + "\\";
}

// --- TGpStructuredFileInfo ---

IGpStructuredVolume& TGpStructuredFileInfo::Storage() const {
  if (storage_ == nullptr) RaiseStructuredStorage("Structured storage is already destroyed");
  return *storage_;
}

// Nothing is cached: every call reads and parses the attribute file again.
TGpStructuredFileInfo::TPairs TGpStructuredFileInfo::ReadPairs() {
  return ParseAttributes(Storage().ReadAttributes(parent_, name_));
}

void TGpStructuredFileInfo::WritePairs(const TPairs& pairs) {
  std::string bytes;
  for (const auto& [name, value] : pairs) {
    AppendText(bytes, name);
    AppendText(bytes, value);
  }
  bytes.append(4, '\0');
  Storage().WriteAttributes(parent_, name_, bytes);
}

// Names are compared exactly, and the first match wins. An empty result means the attribute is
// absent or its stored value is empty.
std::string TGpStructuredFileInfo::GetAttribute(const std::string& attribute_name) {
  for (auto& [name, value] : ReadPairs()) {
    if (name == attribute_name) return value;
  }
  return "";
}

void TGpStructuredFileInfo::SetAttribute(const std::string& attribute_name, const std::string& value) {
  TPairs pairs = ReadPairs();
  auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == attribute_name; });
  // Setting an empty value removes the attribute. Removing an absent one, or setting the value it
  // already has, returns without writing to the storage.
  if (value.empty()) {
    if (it == pairs.end()) return;
    pairs.erase(it);
  } else if (it != pairs.end()) {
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
  // Called only for its check, so that a destroyed storage is reported before the folder is
  // searched.
  Storage();
  TGpStructuredFolderEntry* entry = parent_ ? parent_->Find(name_, false) : nullptr;
  if (entry == nullptr || entry->IsFolder()) RaiseStructuredStorage(Format("File '%s' does not exist.", {name_}));
  return *entry;
}

int64_t TGpStructuredFileInfo::GetSize() { return PlainFile().size; }

void TGpStructuredFileInfo::SetSize(int64_t new_size) {
  TGpStructuredFolderEntry& entry = PlainFile();
  // A temporary stream does the resizing. It gets the entry's size by value; the entry itself is
  // updated when SizeChanged finds it again through parent_. While it exists, it counts as an open
  // file of the folder.
  TGpStructuredFile file(Storage(), 0, parent_, entry.name, entry.first_block, entry.size);
  file.SetSize(new_size);
}

}  // namespace qx
