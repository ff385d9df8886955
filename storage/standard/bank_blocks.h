// Bank blocks: the bank files of one kind in one folder, numbered from 1 ("00001.qxa"; a name that
// carries the kind's prefix, "Objs_00003.qxa", is recognised too). A block knows which files of its
// folder are its banks, opens and checks them, decides whether the set is clean (no gap in the
// numbering, no bank left open for writing, no error), makes the next bank when one fills up, and
// copies itself bank by bank into another block (plain, compressed or decompressed), skipping banks
// whose generation did not change.
//
// A block has no lock of its own: its owner serialises the calls. Blocks are made with CreateBlock,
// which loads them (and repairs an unclean load the way the kind says).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/standard/bank_files.h"

namespace qx::enterprise {

// Flags of SyncTo.
constexpr int kSyncClearTarget = 1;
constexpr int kSyncChangedOnly = 2;
constexpr int kSyncDropDirty = 4;
constexpr int kSyncDropMissing = 8;

class TQXSBlock : public TObject {
public:
  // Keeps both; touches no file (CreateBlock loads).
  TQXSBlock(std::string folder, TQxsCommunicator* communicator);
  ~TQXSBlock() override;
  TQXSBlock(const TQXSBlock&) = delete;
  TQXSBlock& operator=(const TQXSBlock&) = delete;

  // Reload, then RepairIfUnclean: the second half of making a block.
  void Load();

  // --- Virtual operations ---
  virtual void AfterLoad() {}
  virtual void Repair() {}
  virtual void BankAdded(TQXStoreBank&) {}
  virtual void BankOpened(TQXStoreBank&) {}
  virtual std::string FilePrefix() const = 0;
  virtual std::string FileExt() const = 0;
  // A bank object of the kind's class on the path; no file is created.
  virtual std::unique_ptr<TQXStoreBank> MakeBank(const std::string& path) = 0;

  // Lists the folder's bank files again and opens each. A damaged file is moved aside unchanged
  // (MoveFileAside: "<file>.damaged", which no block takes for a bank) while the communicator's
  // DeleteDamaged is set, else ends the listing; every error makes the block unclean and goes no
  // further.
  void Reload();
  void RepairIfUnclean();

  int BankCount() const { return static_cast<int>(banks_.size()); }
  // 1-based; an index outside the list raises.
  TQXStoreBank& Bank(int i);
  TQXStoreBank* LastBank() { return banks_.empty() ? nullptr : banks_.back().get(); }
  bool IsEmpty() const { return banks_.empty(); }
  // The bank numbered after the last one (1 for an empty block).
  TQXStoreBank& NewBank();
  // Makes the bank object on folder + name, creating the file when missing, and appends it.
  TQXStoreBank& AddBankFile(const std::string& file_name);
  TQXStoreBank* FindBank(const std::string& file_name);
  void CloseBanks(int32_t version);
  // Deletes every file of the folder that belongs to the block; false when one could not be deleted.
  bool DeleteFiles();
  void ClearBlock();
  std::string BlockGUID();
  void TouchLast();
  bool AnyModified();
  // Every bank of the block, those made later too, calls the gate before it opens for writing.
  void SetWriteGate(TBankWriteGate* gate);
  // Copies every bank into the target (flags kSync*).
  void SyncTo(int copy_kind, TQXSBlock& target, int flags);
  // On the target: replaces its bank of the source's file name by a copy of the source, unless
  // only_changed and its generation is not below the source's.
  void SyncBank(int copy_kind, TQXStoreBank& source, bool only_changed);
  // Brings an archive block in step with this one, as SyncTo with copy kind 1 and the flags 14 does,
  // at the cost of what changed: archive banks that are dirty or that this block lacks are deleted,
  // and each bank whose archived copy is missing, dirty or of another generation is compressed again
  // (PutCompressedCopy); every other archive bank stays as it is. The renames and deletions are
  // left for the caller to sync. Answers whether the archive block changed.
  bool CompressChangedInto(TQXSBlock& archive, int level_index);

  // The largest header version of the banks, unsigned (a bank left open gives 0xFFFFFFFF).
  uint32_t Version() const { return version_; }
  bool Clean() const { return clean_; }
  const std::string& Folder() const { return folder_; }
  TQxsCommunicator* Communicator() const { return communicator_; }

  // Naming. A number above 99999 gives "!!!!!".
  static std::string BankFileName(int64_t number, const std::string& ext);
  // A file belongs to the block when its extension is the block's (any case) or its name holds the
  // block's prefix.
  static bool BelongsTo(const std::string& file_name, const std::string& prefix, const std::string& ext);
  // The 5 characters after the prefix when the name holds it, else the first 5; EConvertError when
  // they are not a number.
  static int32_t BankNumber(const std::string& file_name, const std::string& prefix);
  // The full paths of the folder's files of the kind, in name order.
  static std::vector<std::string> ListBankFiles(const std::string& folder, const std::string& prefix,
                                                const std::string& ext);
  // The store GUID of the first bank file of the kind in the folder whose GUID is not empty.
  static std::string FirstGUIDInFolder(const std::string& folder, const std::string& prefix,
                                       const std::string& ext);

protected:
  // Called before the bank list is replaced, so that nothing keeps pointing into old banks.
  virtual void BeforeReload() {}

  std::vector<std::unique_ptr<TQXStoreBank>> banks_;
  uint32_t version_ = 0;
  bool clean_ = false;

private:
  // Moves a damaged bank file aside and logs it (what, then where to); deletes it only when it
  // cannot be moved.
  void SetAside(const std::string& path, const std::string& what);

  // MakeBank, with the block's write gate.
  std::unique_ptr<TQXStoreBank> MakeGatedBank(const std::string& path);

  std::string folder_;
  TQxsCommunicator* communicator_;
  TBankWriteGate* write_gate_ = nullptr;
};

template <class B>
std::unique_ptr<B> CreateBlock(const std::string& folder, TQxsCommunicator* communicator) {
  auto block = std::make_unique<B>(folder, communicator);
  block->Load();
  return block;
}

// One byte stream cut into banks: byte p lies in the bank that holds it when the bodies of banks 1,
// 2, ... are laid end to end.
class TQxsBytesBlock : public TQXSBlock {
public:
  using TQXSBlock::TQXSBlock;

  void AfterLoad() override;
  int64_t TotalSize() const { return total_; }
  // Finds the bank of the position and makes it current. Past the last bank: with extend new banks
  // are made; else "Невозможно осуществить позиционирование в файле" with must_exist, false without.
  bool Seek(bool extend, bool must_exist, int64_t position);
  // Bytes beyond the stream read as zeros.
  void Read(void* buffer, int64_t count, int64_t position);
  // Answers the end position.
  int64_t Write(const void* buffer, int64_t count, int64_t position);

protected:
  void BeforeReload() override { current_ = 0; }
  TQXBytesBank& BytesBank(int i);

private:
  void Recount();

  int64_t total_ = 0;
  int current_ = 0;
};

class TQxsDatBlock : public TQxsBytesBlock {
public:
  using TQxsBytesBlock::TQxsBytesBlock;
  std::string FileExt() const override { return "dat"; }
  std::unique_ptr<TQXStoreBank> MakeBank(const std::string& path) override;
  int64_t EntryCount() const { return TotalSize() / 4; }
};

class TQxsObjDatBlock : public TQxsDatBlock {
public:
  using TQxsDatBlock::TQxsDatBlock;
  static constexpr const char* kPrefix = "Objs_";
  static constexpr const char* kExt = "qxa";
  std::string FilePrefix() const override { return kPrefix; }
  std::string FileExt() const override { return kExt; }
};

class TQxsListDatBlock : public TQxsDatBlock {
public:
  using TQxsDatBlock::TQxsDatBlock;
  static constexpr const char* kPrefix = "Lists_";
  static constexpr const char* kExt = "qxl";
  std::string FilePrefix() const override { return kPrefix; }
  std::string FileExt() const override { return kExt; }
};

class TQxsMapBlock : public TQxsBytesBlock {
public:
  using TQxsBytesBlock::TQxsBytesBlock;
  static constexpr const char* kPrefix = "Bnks_";
  static constexpr const char* kExt = "qxc";
  std::string FilePrefix() const override { return kPrefix; }
  std::string FileExt() const override { return kExt; }
  std::unique_ptr<TQXStoreBank> MakeBank(const std::string& path) override;
  // Writes the store's cluster size and bank size into the new bank's header.
  void BankAdded(TQXStoreBank& bank) override;

  void EnsureBank();
  // From the first bank; 0 for an empty block.
  int32_t ObjBankCount();
  int32_t ObjIndexBankCount();
  int32_t ListIndexBankCount();
  void SetObjBankCount(int32_t n);
  void SetObjIndexBankCount(int32_t n);
  void SetListIndexBankCount(int32_t n);
  // From the last bank; 0 for an empty block.
  int32_t SaveCount();
  int32_t MapClusterSize();
  int32_t MapClustersPerBank();

private:
  TQXMapBank* MapBank(TQXStoreBank* bank);
};

class TQxsObjectsBlock : public TQXSBlock {
public:
  using TQXSBlock::TQXSBlock;
  static constexpr const char* kPrefix = "Data_";
  static constexpr const char* kExt = "qxo";
  std::string FilePrefix() const override { return kPrefix; }
  std::string FileExt() const override { return kExt; }
  std::unique_ptr<TQXStoreBank> MakeBank(const std::string& path) override;

  TQXObjBank& ObjBank(int i);
  // The blob at a global cluster (a new block the caller frees).
  PObj ReadObj(uint32_t global);
  PObj ReadObjAt(int bank, int64_t cluster);
  // Counts the write; every 1000th logs "итераций записи=%d". When the write starts gathering
  // appends in another bank than the last one that gathered, that one's appends go to its file:
  // the memory of gathered appends stays that of one bank however many banks the store fills.
  void WriteObjAt(int bank, int64_t cluster, uint32_t ido, const PObj blob);
  // False when the bank has no such cluster.
  bool ReadPrefixAt(int bank, int64_t cluster, TRecordPrefix& prefix);
  // "Заголовок объекта не прочитан" when it is missing and must exist.
  bool ReadPrefix(uint32_t global, bool must_exist, TRecordPrefix& prefix);
  int64_t UsedClusters(int bank);
  // Counts the hole writes.
  void WritePrefixAt(int bank, int64_t cluster, const TRecordPrefix& prefix);

  int32_t ObjectWrites() const { return object_writes_; }
  int32_t HoleWrites() const { return hole_writes_; }

private:
  int32_t object_writes_ = 0;
  int32_t hole_writes_ = 0;
  int gathering_bank_ = 0;
};

}  // namespace qx::enterprise
