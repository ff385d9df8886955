// Bank files of the standard store from outside (small banks: 64-byte clusters, 32 a bank). Parts:
// object banks 1 and 2 ("objs/"), the map bank ("map/"), an object-index byte bank ("idx/"), and a
// compressed object bank 1 of an archive ("arc/"); an empty part leaves the file missing. Each block
// loads (checking every header), its banks are read record by record or byte by byte, written and
// closed; the archive is restored by decompression and read; then everything loads again, and so
// does an untouched copy of the files, with damaged banks deleted.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "fuzz/fuzz_support.h"
#include "storage/standard/bank_blocks.h"

using namespace qx;
using namespace qx::enterprise;

namespace {

fuzz::TScratch g_scratch;

TObjHolder Record(uint32_t id) {
  TObjHolder obj(ObjNew(0));
  PRoute route = MakeRoute({1});
  ObjPut(obj.ref(), route, IntCell(static_cast<int32_t>(id)));
  RouteFree(route);
  ObjPack(obj.ref());
  return obj;
}

void ReadObjects(TQxsObjectsBlock& block) {
  for (int bank = 1; bank <= block.BankCount(); ++bank) {
    fuzz::Guarded([&] {
      (void)block.UsedClusters(bank);
      const int64_t clusters = block.ObjBank(bank).BodyClusters();
      int64_t cluster = 1;
      for (int steps = 0; cluster <= clusters && steps < 200; ++steps) {
        TRecordPrefix prefix;
        if (!block.ReadPrefixAt(bank, cluster, prefix)) break;
        const int64_t span = block.Communicator()->PrefixClusters(prefix);
        if (!TQxsCommunicator::IsHole(prefix)) {
          fuzz::Guarded([&] {
            TObjHolder obj(block.ReadObjAt(bank, cluster));
          });
        }
        if (span <= 0) break;
        cluster += span;
      }
    });
  }
  for (uint32_t global : {1u, 2u, 33u, 40u}) {
    fuzz::Guarded([&] {
      TRecordPrefix prefix;
      if (block.ReadPrefix(global, false, prefix) && !TQxsCommunicator::IsHole(prefix)) {
        TObjHolder obj(block.ReadObj(global));
      }
    });
  }
}

void WriteObject(TQxsObjectsBlock& block) {
  fuzz::Guarded([&] {
    TQXStoreBank* last = block.LastBank();
    if (last == nullptr || last->BodySize() >= block.Communicator()->BankCapacity()) last = &block.NewBank();
    TObjHolder obj = Record(77);
    block.WriteObjAt(block.BankCount(), last->BodyClusters() + 1, 77, obj.get());
    block.WritePrefixAt(block.BankCount(), 1, TQxsCommunicator::MakeHole(1));
  });
}

void ReadBytes(TQxsBytesBlock& block) {
  fuzz::Guarded([&] {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(block.TotalSize(), 8192)));
    if (!bytes.empty()) block.Read(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    uint8_t word[4] = {1, 2, 3, 4};
    block.Read(word, 4, block.TotalSize() + 10);
  });
}

void Run(const std::string& dir, TQxsCommunicator& comm, bool write) {
  fuzz::Guarded([&] {
    auto objects = CreateBlock<TQxsObjectsBlock>(dir + "objs/", &comm);
    (void)objects->BlockGUID();
    ReadObjects(*objects);
    if (write) {
      WriteObject(*objects);
      ReadObjects(*objects);
    }
    fuzz::Guarded([&] { objects->CloseBanks(6); });
  });
  fuzz::Guarded([&] {
    auto map = CreateBlock<TQxsMapBlock>(dir + "map/", &comm);
    fuzz::Guarded([&] {
      (void)map->ObjBankCount();
      (void)map->ObjIndexBankCount();
      (void)map->ListIndexBankCount();
      (void)map->SaveCount();
      (void)map->MapClusterSize();
      (void)map->MapClustersPerBank();
    });
    ReadBytes(*map);
    if (write) {
      fuzz::Guarded([&] { map->SetObjBankCount(2); });
      fuzz::Guarded([&] { map->Write("\x01\x02\x03\x04", 4, 8); });
    }
    fuzz::Guarded([&] { map->CloseBanks(6); });
  });
  fuzz::Guarded([&] {
    auto index = CreateBlock<TQxsObjDatBlock>(dir + "idx/", &comm);
    ReadBytes(*index);
    if (write) fuzz::Guarded([&] { index->Write("\x05\x06\x07\x08", 4, index->TotalSize()); });
    fuzz::Guarded([&] { index->CloseBanks(6); });
  });
  if (write) {
    fuzz::Guarded([&] {
      auto archive = CreateBlock<TQxsObjectsBlock>(dir + "arc/", &comm);
      auto restored = CreateBlock<TQxsObjectsBlock>(dir + "restored/", &comm);
      archive->SyncTo(kCopyDecompress, *restored, kSyncClearTarget);
      ReadObjects(*restored);
      restored->CloseBanks(6);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 5);
  const std::string& dir = g_scratch.Fresh();
  // Two copies of the files: the writing run replaces a damaged bank with a new one of its number,
  // so the untouched copy is where damaged banks are met and deleted.
  const std::string written = dir + "written/";
  const std::string untouched = dir + "untouched/";
  const char* names[] = {"objs/00001.qxo", "objs/00002.qxo", "map/00001.qxc", "idx/00001.qxa", "arc/00001.qxo"};
  for (size_t i = 0; i < 5; ++i) {
    if (fuzz::Part(parts, i).empty()) continue;
    fuzz::WriteBytes(written + names[i], fuzz::Part(parts, i));
    fuzz::WriteBytes(untouched + names[i], fuzz::Part(parts, i));
  }
  uint32_t version = 5;
  TQxsCommunicator comm([&] { return version; }, [&] { return version; });
  comm.ClusterSize = 64;
  comm.ClustersPerBank = 32;
  Run(written, comm, true);
  comm.DeleteDamaged = true;
  Run(written, comm, false);
  Run(untouched, comm, false);
  return 0;
}
