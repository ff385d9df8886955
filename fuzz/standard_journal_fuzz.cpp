// Journal banks of the standard store from outside. Parts: journal banks 1 and 2 ("00001.qxj",
// "00002.qxj"); an empty part leaves the file missing. The block loads (repairing what it
// repairs), is read through transaction by transaction, searched, positioned, cut and appended to,
// then loads again.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "fuzz/fuzz_support.h"
#include "storage/obj_service.h"
#include "storage/standard/transact_journal.h"

using namespace qx;
using namespace qx::enterprise;

namespace {

fuzz::TScratch g_scratch;

TObjHolder Transaction(uint32_t id) {
  TObjHolder t = fuzz::EmptyTransaction(static_cast<int32_t>(id));
  ObjPack(t.ref());
  return t;
}

std::vector<uint32_t> ReadThrough(TQxsTransactBlock& journal) {
  std::vector<uint32_t> ids;
  fuzz::Guarded([&] {
    journal.ResetAll();
    // Not bounded here: a journal that makes this loop run on is the fault.
    while (journal.NextTransaction()) {
      ids.push_back(journal.CursorID());
      (void)journal.CursorRecord();
    }
  });
  return ids;
}

void Work(TQxsTransactBlock& journal, uint32_t& version) {
  fuzz::Guarded([&] { (void)journal.FirstID(); });
  fuzz::Guarded([&] { (void)journal.LastID(); });
  fuzz::Guarded([&] { (void)journal.IsJournalEmpty(); });
  fuzz::Guarded([&] { (void)journal.LastRecordCached(); });
  const std::vector<uint32_t> ids = ReadThrough(journal);
  if (!ids.empty()) {
    const uint32_t middle = ids[ids.size() / 2];
    fuzz::Guarded([&] {
      TObjHolder found(journal.FindByID(middle));
    });
    fuzz::Guarded([&] {
      journal.SeekTo(middle);
      if (journal.NextTransaction()) (void)journal.CursorRecord();
    });
    fuzz::Guarded([&] { (void)journal.Truncate(middle); });
  }
  fuzz::Guarded([&] {
    const uint32_t next = journal.LastID() + 1;
    TObjHolder t = Transaction(next);
    journal.Append(next, t.get(), true);
    version = next;
  });
  ReadThrough(journal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 2);
  const std::string& dir = g_scratch.Fresh();
  const char* names[] = {"trans/00001.qxj", "trans/00002.qxj"};
  for (size_t i = 0; i < 2; ++i)
    if (!fuzz::Part(parts, i).empty()) fuzz::WriteBytes(dir + names[i], fuzz::Part(parts, i));
  uint32_t version = 0;
  TQxsCommunicator comm([&] { return version; }, [&] { return version; });
  comm.ClusterSize = 64;
  comm.ClustersPerBank = 32;
  fuzz::Guarded([&] {
    auto journal = CreateBlock<TQxsTransactBlock>(dir + "trans/", &comm);
    version = journal->LastID();
    Work(*journal, version);
    fuzz::Guarded([&] { journal->CloseBanks(static_cast<int32_t>(version)); });
  });
  comm.DeleteDamaged = true;
  fuzz::Guarded([&] {
    auto journal = CreateBlock<TQxsTransactBlock>(dir + "trans/", &comm);
    ReadThrough(*journal);
    fuzz::Guarded([&] { journal->CloseBanks(static_cast<int32_t>(version)); });
  });
  return 0;
}
