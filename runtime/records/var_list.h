// TSCVarList: the scenario variables that a data source or a session uses, with their current
// values, mirrored between the client and the server half through a replicated record of its own.
// Unlike a data source's settings, the record is sent only in explicit batches: changes collect
// until Flush, which sends them with the list of the slots that changed, so that the receiver can
// announce them in that order.
//
// The variables' record:
//   1        raw cell of int32 slot numbers (little-endian): the slots changed in this batch, in order
//   2i + 2   value cell of the TOMVarAddr of slot i; nil when the slot was freed
//   2i + 3   value cell of the TOMValue of slot i
// The saved form (SaveToRecord, LoadFromRecord): field 2i + 2 the address of slot i, field 2i + 1
// its value, kept only for a global variable whose SaveValue is set.
//
// Slots from the peer are bounded by kMaxVarSlot (within replica_limits.h); a batch whose fields do
// not have the record's shape, or whose values do not read back as transfer values, is refused
// whole with "Повреждено сообщение записи <name>: ...".
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/components/signals.h"
#include "model/atoms/value_cells.h"
#include "model/om/om_addresses.h"
#include "platform/classes.h"
#include "runtime/records/distributed_maker.h"
#include "runtime/records/om_value.h"

namespace qx {

class TOMCustomVar;

// The highest slot whose fields stay within the bound a peer may name.
constexpr int32_t kMaxVarSlot = (kMaxReplicaIndex - 3) / 2;

class TSCVarList : public TComponent {
  QX_CLASS(TSCVarList, TComponent)

public:
  // One slot; free when Addr is nil.
  struct TSlot {
    std::unique_ptr<TOMVarAddr> Addr;
    std::unique_ptr<TOMValue> Value;  // made on first use
  };

  explicit TSCVarList(TComponent* owner);
  ~TSCVarList() override;

  // The variables' record; its owner binds its names and transport.
  TDistributedMaker& Maker() { return *maker_; }
  // Fired with a variable's address (a TOMVarAddr* as the parameter) when its value changed; the
  // list is the sender.
  TSignal& OnChanged() { return *on_changed_; }

  // Takes the first free slot (or appends one), writes field 2i + 2 and marks the slot changed.
  // Beyond kMaxVarSlot raises "Слишком много переменных".
  void Add(std::unique_ptr<TOMVarAddr> addr);
  // Clears fields 2i + 2 and 2i + 3 and frees the slot. An unlisted address raises the record
  // array's index error.
  void Remove(const TOMVarAddr* addr);
  // Slots, free ones included.
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // The slot of an equal address, -1 when none (and for nil).
  int32_t IndexOf(const TOMVarAddr* addr) const;
  bool Contains(const TOMVarAddr* addr) const { return IndexOf(addr) >= 0; }
  // nil for a free slot and outside the slots.
  TOMVarAddr* AddrAt(int32_t slot) const;
  // The slot's value, made on first use with the variable's type and physics and loaded from field
  // 2i + 3 when the record holds one. An unlisted address raises the record array's index error.
  TOMValue* GetValue(const TOMVarAddr* addr);
  // MarkChanged, then OnChanged with the address.
  void SetChanged(const TOMVarAddr* addr);
  // Moves the slot to the end of ChangedSlots and sets Dirty.
  void MarkChanged(int32_t slot);
  // Sends the changes as one batch; nothing unless Dirty.
  void Flush();
  const std::vector<int32_t>& ChangedSlots() const { return changed_slots_; }
  bool Dirty() const { return dirty_; }

  // The first variable whose name equals name ignoring the case of any Unicode letter; nil when none.
  TOMVarAddr* FindByName(std::string_view name) const;
  // The first reference variable of the list that refers to the global variable at addr.
  TOMVarAddr* FindRefTo(const TOMVarAddr* addr) const;
  // A copy of every slot's address (nil for a free slot).
  std::unique_ptr<TValueList> CopyAddrs() const;
  // The saved form into the record's current fields, from the last slot to the first.
  void SaveToRecord(TObjMaker& record) const;
  // Clears the slots and loads the saved form; every loaded slot is marked changed, so the next
  // flush sends them all.
  void LoadFromRecord(TObjMaker& record);
  // The per-user values of global variables are not loaded through the list.
  void LoadUserValues(TObject* store);

private:
  int32_t SlotOf(const TOMVarAddr* addr) const;
  TSlot& Grow(int32_t slot);
  void CheckField(int32_t* route, const PCell cell);
  void FieldReceived(int32_t* route);
  void BatchReceived();

  std::vector<TSlot> items_;
  std::vector<int32_t> changed_slots_;
  std::unique_ptr<TSignal> on_changed_;
  std::unique_ptr<TDistributedMaker> maker_;
  bool dirty_ = false;
};

// The model's variable at the address, through the object-model facade; nil without one.
TOMCustomVar* SCVarOf(const TOMVarAddr* addr);

}  // namespace qx
