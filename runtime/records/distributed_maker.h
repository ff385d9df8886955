// Replicated records: a field record that exists once on each half of a client/server pair and is
// kept equal on both. Every field put on one side whose cell really changed (byte comparison) is
// posted to the peer record's handler, which puts it straight into its own blob, so that nothing
// bounces back, and announces it.
//
// TObjAddrMaker is the record cursor that also caches an object-model address object per field.
// TDistributedMaker adds the replication. A root record has the transport and the two handler
// names; child cursors attached to it (Attach) send through their root, and fields arriving below a
// child's base route are announced on that child with the route shortened to its own.
//
// Messages, always posted to RemoteName, never called:
//   command 1  parameter 1: ROUTE cell, the field's full route in the record's blob;
//              parameter 2: the field's new cell (absent: the field was cleared)
//   command 2  parameter 1: a packed object blob (the batch) holding the cells put while updates
//              were held, at their routes in the record's own tree shape; a data-less cell of type
//              11 marks a cleared field
// Any other command raises "Неизвестная команда". A message whose routes leave the bounds of
// replica_limits.h, whose batch does not validate as a blob, or whose fields OnCheckField refuses
// raises "Повреждено сообщение записи <name>: ..." before anything in the record changes.
//
// Main thread only, like the transports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/route.h"
#include "foundation/components/obj_maker.h"
#include "foundation/components/signals.h"
#include "foundation/containers/containers.h"
#include "model/om/om_addresses.h"
#include "runtime/records/replica_limits.h"
#include "runtime/transport/transport.h"

namespace qx {

// Owns a route for the length of a scope.
class TRouteHolder {
public:
  explicit TRouteHolder(PRoute route) : route_(route) {}
  ~TRouteHolder() { RouteFree(route_); }
  TRouteHolder(const TRouteHolder&) = delete;
  TRouteHolder& operator=(const TRouteHolder&) = delete;
  TRouteHolder(TRouteHolder&& other) noexcept : route_(std::exchange(other.route_, nullptr)) {}
  PRoute get() const { return route_; }
  PRoute& ref() { return route_; }

private:
  PRoute route_;
};

// Replication commands.
constexpr int32_t kReplicaFieldCommand = 1;
constexpr int32_t kReplicaBatchCommand = 2;

class TObjAddrMaker : public TObjMaker {
public:
  TObjAddrMaker() = default;
  ~TObjAddrMaker() override = default;

  // The cached address of the field; else one made from the field's value cell, cached and
  // answered; nil for an empty field. A cell that makes no model address raises EInvalidCast; the
  // object made is freed whenever caching fails.
  TOMAddr* GetAddr(int32_t index);
  // Frees the cached address of the field; the field stays.
  void ForgetAddr(int32_t index);
  // nil: deletes the field (the slot stays empty, later fields keep their numbers) and forgets its
  // address. Else the cached object (a new one of addr's class when none is cached or the cached
  // one is of another class) takes addr's value and its value cell is put with PutCell. The
  // caller keeps addr.
  virtual void PutAddr(int32_t index, const TOMAddr* addr);

  void ResetChildren() override;

private:
  TIndexList addr_cache_{okObject};  // by field index: TOMAddr, owned
};

class TDistributedMaker : public TObjAddrMaker {
public:
  TDistributedMaker();
  // Unregisters, leaves its root, detaches its children.
  ~TDistributedMaker() override;

  // --- names and transport (roots only) ---
  const std::string& OwnName() const { return own_name_; }
  // Re-registers the handler under the new name.
  void SetOwnName(std::string_view name);
  TCustomTransport* Transport() const { return transport_; }
  void SetTransport(TCustomTransport* transport);
  // The peer record's handler name, set by the owner.
  std::string RemoteName;

  // --- tree of cursors ---
  // The root this cursor is attached to (always the topmost); nil for a root.
  TDistributedMaker* Parent() const { return parent_; }
  const std::vector<TDistributedMaker*>& Children() const { return children_; }
  void SetParent(TDistributedMaker* root);
  void DetachChildren();

  // --- sending ---
  // Byte comparison with the current cell first; only a change is sent (FieldChanged).
  void PutCell(int32_t index, PCell cell) override;
  // A changed address reaches the peer twice (once through PutCell) with the same cell; a removed
  // one once.
  void PutAddr(int32_t index, const TOMAddr* addr) override;
  // The field at the current route + index goes to the peer through the root; nothing happens
  // while the root has no transport.
  virtual void FieldChanged(int32_t index);
  // While the root holds updates the cell (nil: a data-less type-11 cell) joins the root's batch
  // at route; else command 1 is posted. Takes the cell over.
  static void SendField(TDistributedMaker* root, const PRoute route, PCell cell);
  // Holds the root's sends; nests, also across a child and its root.
  void BeginUpdate();
  // The outermost end on a cursor flushes its own batch; the root's count reaching 0 sends it.
  void EndUpdate();
  bool IsUpdating() const { return update_count_ > 0; }
  int32_t UpdateCount() const { return update_count_; }
  // Posts command 2 with a packed copy of the pending batch and frees it; nothing without one.
  void Flush();
  bool HasPendingBatch() const { return pending_batch_.get() != nullptr; }

  // The first empty field from 1; FieldCount + 1 when all are filled.
  int32_t NextFreeIndex() const;

  void Attach(TObjMaker* maker, int32_t index, int32_t alt_index) override;
  void Clear() override;

  // --- receiving ---
  // The record's transport handler.
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);
  // Announces an arrived field on the cursor that views it (see the .cpp).
  void ApplyRemote(const PRoute route);
  // The same, building a child's shortened route in tail (reused across the fields of a batch).
  void ApplyRemote(const PRoute route, TRouteHolder& tail);
  // OnChanged (through DoChanged) of every cursor whose field arrived; errors there are swallowed.
  void NotifyChanged();

  // Emitted with the route (a PRoute as the parameter) of every field that arrives; the record is
  // the sender.
  TSignal& FieldSignal() { return *field_signal_; }
  // The events get the route as a plain pointer (std::function takes no aligned(1) types); it is a
  // whole route, aligned, valid for the call: RouteLen and the other route routines read it.
  std::function<void(int32_t* route)> OnFieldChanged;
  std::function<void(TObject* sender)> OnChanged;
  // Called for every field of an arriving message before anything is put (cell nil: cleared); an
  // owner that knows its record's shape refuses a damaged message here by raising.
  std::function<void(int32_t* route, const PCell cell)> OnCheckField;
  // A field arrived for this cursor since the last NotifyChanged.
  bool Changed = false;
  // "Повреждено сообщение записи <OwnName>: <what>": how the record and its owner refuse a message.
  [[noreturn]] void RaiseDamaged(const std::string& what) const;

protected:
  virtual void DoChanged();

private:
  void Register();
  void Unregister();
  TDistributedMaker* Root() { return parent_ != nullptr ? parent_ : this; }
  void FieldArrived(const PRoute route);
  // A copy of a cell from the peer put straight into the blob at route (nil clears the field).
  void PutArrived(const PRoute route, const PCell cell);
  // A route from the peer within the bounds; the raised error names the route.
  void CheckRoute(const PRoute route) const;

  TCustomTransport* transport_ = nullptr;
  std::string own_name_;
  bool registered_ = false;
  std::unique_ptr<TSignal> field_signal_;
  TDistributedMaker* parent_ = nullptr;
  std::vector<TDistributedMaker*> children_;  // not owned
  int32_t update_count_ = 0;
  TObjHolder pending_batch_;
};

// BeginUpdate for the scope: EndUpdate on every way out of a held batch.
class TUpdateHold {
public:
  explicit TUpdateHold(TDistributedMaker& maker) : maker_(maker) { maker_.BeginUpdate(); }
  ~TUpdateHold() { maker_.EndUpdate(); }
  TUpdateHold(const TUpdateHold&) = delete;
  TUpdateHold& operator=(const TUpdateHold&) = delete;

private:
  TDistributedMaker& maker_;
};

}  // namespace qx
