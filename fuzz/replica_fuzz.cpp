// Replication messages from a damaged or hostile peer: each part of the input is a transport message
// dispatched to a replicated record with a child cursor ("R") and to a scenario variables' list
// ("V"). A message the handlers refuse raises; afterwards both are read and changed as their owners
// would, which must work whatever arrived.
#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/replica_support.h"
#include "runtime/records/distributed_maker.h"
#include "runtime/records/var_list.h"

using namespace qx;

namespace {

// Drops what is sent: the peer is not there.
class TSinkTransport : public TCustomTransport {
public:
  TSinkTransport() : TCustomTransport(nullptr) {}

protected:
  void Send(PObj&, int32_t) override {}
};

void UseRecord(TDistributedMaker& record, TDistributedMaker& child, int round) {
  const int32_t count = std::min(record.Count(0), 24);
  for (int32_t i = 1; i <= count; ++i) fuzz::Guarded([&] { (void)record.GetAddr(i); });
  fuzz::Guarded([&] { (void)child.Count(0); });
  fuzz::Guarded([&] {
    record.BeginUpdate();
    child.PutInt(1, round);
    record.PutStr(3, "после");
    record.EndUpdate();
  });
  (void)record.NextFreeIndex();
}

void UseVars(TSCVarList& vars, int round) {
  const int32_t count = std::min(vars.Count(), 64);
  for (int32_t slot = 0; slot < count; ++slot) {
    TOMVarAddr* addr = vars.AddrAt(slot);
    if (addr == nullptr) continue;
    fuzz::Guarded([&] {
      TOMValue* value = vars.GetValue(addr);
      (void)ValText(value->GetValue());
      (void)value->AsText();
    });
  }
  (void)vars.FindByName("сумма");
  fuzz::Guarded([&] {
    if (TOMVarAddr* first = vars.AddrAt(0)) vars.SetChanged(first);
    if (round % 2 == 0) vars.Add(TOMVarAddr::CreateFor(2));
    vars.Flush();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TReplicaModel model;
  TSinkTransport transport;
  TDistributedMaker record;
  fuzz::BindReplica(record, transport, fuzz::kReplicaRecordName, "Peer");
  record.PutInt(1, 1);
  TDistributedMaker child;
  child.Attach(&record, 2, 0);
  TSCVarList vars(nullptr);
  fuzz::BindReplica(vars.Maker(), transport, fuzz::kReplicaVarsName, "PeerVars");
  vars.Add(TOMVarAddr::CreateFor(1));
  vars.Flush();

  int round = 0;
  for (const std::string& part : fuzz::SplitParts(data, size, 16)) {
    if (part.size() < 4 || part.size() > static_cast<size_t>(kMaxCellSize)) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(part.data());
    TObjHolder message(CellCreate(bytes[3], bytes + 4, static_cast<int32_t>(part.size() - 4)));
    fuzz::Guarded([&] { transport.Dispatch(message.get()); });
    UseRecord(record, child, round);
    UseVars(vars, round);
    ++round;
  }
  return 0;
}
