/*
 * Writes to a record are compared with the current cell, stored in the local blob and, when they
 * differ, handed to the root cursor, which posts them at once or gathers them in a batch while
 * updates are held. Arriving messages take the opposite path: HandleMessage checks the message,
 * puts its cells into the blob, announces each field on the cursor whose base route covers it, and
 * then lets the changed cursors notify. Attach hangs cursors directly on the topmost one, whose
 * transport, update count and batch serve them all. Address objects are cached beside the cells
 * and are dropped when a field arrives from the peer.
 */
#include "runtime/records/distributed_maker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/cells/errors.h"
#include "model/atoms/value_cells.h"
#include "platform/exceptions.h"

namespace qx {

// --- TObjAddrMaker ---

TOMAddr* TObjAddrMaker::GetAddr(int32_t index) {
  if (void* cached = addr_cache_.ItemOrNil(index)) return ItemAs<TOMAddr>(cached);
  const PCell cell = GetCell(index);
  if (cell == nullptr) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  auto* addr = dynamic_cast<TOMAddr*>(value.get());
  if (addr == nullptr) RaiseInvalidCast();
  // Reserve comes while value still owns the object, so a failure to grow the list frees it. After
  // release the list is the owner, and addr stays valid until the entry is replaced or cleared.
  addr_cache_.Reserve(index);
  addr_cache_.PutItem(index, static_cast<TObject*>(value.release()));
  return addr;
}

void TObjAddrMaker::ForgetAddr(int32_t index) {
  // The cache grows only when an address is stored, so a valid field index may lie beyond its end;
  // such a field has nothing to forget.
  if (addr_cache_.CheckIndex(index)) addr_cache_.PutItem(index, nullptr);
}

void TObjAddrMaker::PutAddr(int32_t index, const TOMAddr* addr) {
  if (addr == nullptr) {
    DeleteField(index);
    ForgetAddr(index);
    return;
  }
  auto* cached = static_cast<TOMAddr*>(ItemAs<TObject>(addr_cache_.ItemOrNil(index)));
  if (cached == nullptr || cached->ClassType() != addr->ClassType()) {
    // A cached object of another class could not take the value.
    std::unique_ptr<TCustomValue> made = addr->ClassType()->Create();
    cached = dynamic_cast<TOMAddr*>(made.get());
    if (cached == nullptr) RaiseInvalidCast();
    addr_cache_.Reserve(index);
    addr_cache_.PutItem(index, static_cast<TObject*>(made.release()));
  }
  cached->Assign(*addr);
  // PutCell is virtual: on a TDistributedMaker this reaches the override that compares and sends.
  PutCell(index, cached->ToCell().release());
}

void TObjAddrMaker::ResetChildren() {
  TObjMaker::ResetChildren();
  addr_cache_.Clear();
}

// --- TDistributedMaker: names and transport ---

TDistributedMaker::TDistributedMaker() : field_signal_(std::make_unique<TSignal>(nullptr)) {}

TDistributedMaker::~TDistributedMaker() {
  field_signal_.reset();
  // Unregisters the handler, which is bound to this object, while the old transport and name are
  // still known. Leaving the root and detaching the children then removes the remaining pointers
  // to this cursor; a batch still pending is dropped unsent.
  SetTransport(nullptr);
  SetParent(nullptr);
  pending_batch_.reset();
  DetachChildren();
}

void TDistributedMaker::SetOwnName(std::string_view name) {
  if (name == own_name_) return;
  // Must run before the name changes, because Unregister looks the handler up by own_name_.
  // SetTransport keeps the same order for the old transport.
  Unregister();
  own_name_ = std::string(name);
  Register();
}

void TDistributedMaker::SetTransport(TCustomTransport* transport) {
  if (transport == transport_) return;
  Unregister();
  transport_ = transport;
  Register();
}

void TDistributedMaker::Register() {
  // Name and transport may be set in either order; whichever comes second registers the handler.
  if (own_name_.empty() || transport_ == nullptr) return;
  transport_->RegisterHandler(own_name_, MessageHandler<&TDistributedMaker::HandleMessage>(this));
  registered_ = true;
}

void TDistributedMaker::Unregister() {
  if (!registered_ || transport_ == nullptr) return;
  registered_ = false;
  transport_->UnregisterHandler(own_name_);
}

// --- the tree of cursors ---

void TDistributedMaker::SetParent(TDistributedMaker* root) {
  // Returning early for the same parent also keeps a cursor from being listed twice among its
  // children.
  if (root == parent_) return;
  if (parent_ != nullptr) std::erase(parent_->children_, this);
  parent_ = root;
  if (parent_ != nullptr) parent_->children_.push_back(this);
}

// SetParent(nullptr) erases the child from children_, which is what ends the loop.
void TDistributedMaker::DetachChildren() {
  while (!children_.empty()) children_.back()->SetParent(nullptr);
  children_.clear();
  children_.shrink_to_fit();
}

void TDistributedMaker::Attach(TObjMaker* maker, int32_t index, int32_t alt_index) {
  TObjAddrMaker::Attach(maker, index, alt_index);
  // Takes the other cursor's root, not the cursor itself: if B hangs on A and C is attached to B,
  // C's parent becomes A. Attached to a maker without replication, the cursor leaves its tree and
  // acts as its own root.
  if (auto* distributed = dynamic_cast<TDistributedMaker*>(maker))
    SetParent(distributed->Root());
  else
    SetParent(nullptr);
}

void TDistributedMaker::Clear() {
  TObjAddrMaker::Clear();
  SetParent(nullptr);
}

// --- sending ---

void TDistributedMaker::PutCell(int32_t index, PCell cell) {
  const PCell current = GetCell(index);
  // The very cell again: putting it would free what the blob still holds.
  if (cell != nullptr && cell == current) return;
  // Compared before the put, since the put replaces the cell that current points to.
  const bool changed = !CellEqual(current, cell);
  TObjAddrMaker::PutCell(index, cell);
  if (changed) FieldChanged(index);
}

void TDistributedMaker::PutAddr(int32_t index, const TOMAddr* addr) {
  // Has to be worked out first: the inherited PutAddr assigns into the very cached object that
  // GetAddr returns, after which the two would compare equal.
  const bool changed = !CustomValuesEqual(GetAddr(index), addr);
  TObjAddrMaker::PutAddr(index, addr);
  if (changed) FieldChanged(index);
}

void TDistributedMaker::FieldChanged(int32_t index) {
  TDistributedMaker* root = Root();
  // Without a transport nothing is batched either, so changes made before one is set are not sent
  // later.
  if (root->transport_ == nullptr) return;
  // The field's route is the current route lengthened in place for the call.
  TMakerLevel level(*this, index);
  SendField(root, CurrentRoute(), CellClone(GetCell(0)));
}

void TDistributedMaker::SendField(TDistributedMaker* root, const PRoute route, PCell cell) {
  // Owns the cell on every way out, including a raise and the return without a transport.
  TCellHolder held(cell);
  if (root->IsUpdating()) {
    if (root->pending_batch_.get() == nullptr) root->pending_batch_.reset(ObjCreate(ctObject, 0));
    // A nil slot in a batch means an untouched field and is skipped by the receiver, so clearing a
    // field needs a cell of its own to be seen.
    if (held.get() == nullptr) held.reset(CellCreate(ctMissing, nullptr, 0));
    ObjPut(root->pending_batch_.get(), route, held.get());
    held.release();
    return;
  }
  if (root->transport_ == nullptr) return;
  PCell route_cell = RouteCell(route);
  if (held.get() == nullptr)
    root->transport_->Post(root->RemoteName, kReplicaFieldCommand, {route_cell});
  else
    root->transport_->Post(root->RemoteName, kReplicaFieldCommand, {route_cell, held.release()});
}

void TDistributedMaker::BeginUpdate() {
  // A child's hold is counted on its root too, as SendField asks only the root. Child begins (root
  // 1), root begins (root 2), child ends (root 1, nothing sent), root ends (root 0, batch posted).
  // The parent must stay the same between a begin and its end, or the counts no longer pair.
  if (parent_ != nullptr) parent_->BeginUpdate();
  ++update_count_;
}

void TDistributedMaker::EndUpdate() {
  --update_count_;
  if (update_count_ == 0) Flush();
  if (parent_ != nullptr) parent_->EndUpdate();
}

void TDistributedMaker::Flush() {
  if (pending_batch_.get() == nullptr) return;
  // Taken out of the member first, so the record has no pending batch while posting; without a
  // transport the batch is simply freed.
  TObjHolder batch(pending_batch_.release());
  if (transport_ == nullptr) return;
  transport_->Post(RemoteName, kReplicaBatchCommand, {static_cast<PCell>(ObjCopy(batch.get()))});
}

int32_t TDistributedMaker::NextFreeIndex() const {
  // With fields 1, 2 and 4 filled the count is 4 and the answer is 3; an empty record gives 1.
  const int32_t count = Count(0);
  for (int32_t i = 1; i <= count; ++i)
    if (GetCell(i) == nullptr) return i;
  return count + 1;
}

// --- receiving ---

void TDistributedMaker::RaiseDamaged(const std::string& what) const {
  RaiseError("Повреждено сообщение записи " + own_name_ + ": " + what);
}

void TDistributedMaker::CheckRoute(const PRoute route) const {
  const int len = RouteLen(route);
  if (len < 1 || len > kMaxReplicaDepth) RaiseDamaged("недопустимая длина маршрута " + std::to_string(len));
  for (int i = 0; i < len; ++i)
    if (route[i] < 1 || route[i] > kMaxReplicaIndex) RaiseDamaged("недопустимый маршрут " + RouteToStr(route));
}

namespace {

// Calls visit (route, cell) for every leaf of the record at route, depth first in index order,
// entering the records below it; a type-11 mark is visited as nil. route stands where it stood
// afterwards. With check, the batch's width and depth are checked on the way.
template <class Visit>
void WalkBatch(const PObj batch, TRouteHolder& route, int depth, bool check, const TDistributedMaker& owner,
               Visit&& visit) {
  const int32_t count = ObjCount(batch, route.get());
  if (check && count > kMaxReplicaIndex) owner.RaiseDamaged("запись пакета шире допустимого: " + std::to_string(count));
  for (int32_t i = 1; i <= count; ++i) {
    RouteAdd(route.ref(), i);
    const PCell cell = ObjGet(batch, route.get());
    if (cell != nullptr) {
      if (CellType(cell) == ctNode) {
        // Fields at depth d have routes d steps long, so a record found at the greatest depth
        // would hold routes one step too long.
        if (check && depth >= kMaxReplicaDepth) owner.RaiseDamaged("пакет глубже допустимого");
        WalkBatch(batch, route, depth + 1, check, owner, visit);
      } else {
        visit(route.get(), CellType(cell) == ctMissing ? nullptr : cell);
      }
    }
    // Takes the step off again so the next sibling starts from the same record, and so one route
    // can serve several walks. A raise skips this, but then the whole message is abandoned.
    RouteCut(route.get(), 1);
  }
}

}  // namespace

void TDistributedMaker::HandleMessage(int32_t command, TObjMaker& params, TObjMaker*) {
  if (command != kReplicaFieldCommand && command != kReplicaBatchCommand) RaiseError("Неизвестная команда");
  if (Obj() == nullptr) RaiseError("Нет объекта для записи");
  if (command == kReplicaFieldCommand) {
    const PCell route_cell = params.GetCell(1);
    if (route_cell == nullptr || CellType(route_cell) != ctRoute) RaiseDamaged("нет маршрута поля");
    // A copy of its own: the route inside the message may lie at any address.
    TRouteHolder held_route(RouteCopy(CellToRoute(route_cell)));
    const PRoute route = held_route.get();
    CheckRoute(route);
    const PCell cell = params.GetCell(2);
    // A record's slots mean places in the blob that made it, never in this one.
    if (CellType(cell) == ctNode) RaiseDamaged("поле-запись вместо значения");
    if (OnCheckField) OnCheckField(route, cell);
    PutArrived(route, cell);
    ApplyRemote(route);
  } else {
    const PCell batch_cell = params.GetCell(1);
    if (batch_cell == nullptr || CellType(batch_cell) != ctObject) RaiseDamaged("нет пакета полей");
    // The batch came from outside: its bytes are checked before anything walks them.
    TCellHolder bytes(CellClone(batch_cell));
    try {
      ObjValidate(bytes.get());
    } catch (const Exception& e) {
      RaiseDamaged(e.what());
    }
    TObjHolder batch(bytes.release());
    TRouteHolder walk(RouteAlloc(kMaxReplicaDepth + 1));
    // The whole batch is checked before anything is put, and every field is in place before the
    // first one is announced.
    WalkBatch(batch.get(), walk, 1, true, *this, [&](const PRoute route, const PCell cell) {
      if (OnCheckField) OnCheckField(route, cell);
    });
    WalkBatch(batch.get(), walk, 1, false, *this,
              [&](const PRoute route, const PCell cell) { PutArrived(route, cell); });
    TRouteHolder tail(RouteAlloc(kMaxReplicaDepth));
    // Handlers run during this walk, but it reads the local batch and not the record's blob, so
    // what they write to the record cannot disturb it.
    WalkBatch(batch.get(), walk, 1, false, *this,
              [&](const PRoute route, const PCell) { ApplyRemote(route, tail); });
  }
  NotifyChanged();
}

void TDistributedMaker::PutArrived(const PRoute route, const PCell cell) {
  // The blob takes the copy only when the put succeeds.
  TCellHolder copy(CellClone(cell));
  ObjPut(Obj(), route, copy.get());
  copy.release();
}

void TDistributedMaker::ApplyRemote(const PRoute route) {
  TRouteHolder tail(RouteAlloc(kMaxReplicaDepth));
  ApplyRemote(route, tail);
}

void TDistributedMaker::ApplyRemote(const PRoute route, TRouteHolder& tail) {
  // A one-step route is a field of this cursor itself. Longer ones go to the first child whose
  // base route is a proper prefix: with base 3.2, the route 3.2.5 reaches the child as 5. With no
  // such child, the full route is announced here.
  const int len = RouteLen(route);
  if (len == 1) {
    FieldArrived(route);
    Changed = true;
    return;
  }
  for (TDistributedMaker* child : children_) {
    const PRoute base = child->BaseRoute();
    const int base_len = RouteLen(base);
    if (base_len == 0 || base_len >= len || !RouteIsPrefix(base, route)) continue;
    // Empties the shared buffer, which still holds the tail of the previous field.
    RouteCut(tail.get(), RouteLen(tail.get()));
    for (int i = base_len; i < len; ++i) RouteAdd(tail.ref(), route[i]);
    child->FieldArrived(tail.get());
    child->Changed = true;
    return;
  }
  FieldArrived(route);
}

void TDistributedMaker::FieldArrived(const PRoute route) {
  // The arriving cell went into the blob without passing through PutAddr, so a cached address
  // would still show the old value; the next GetAddr builds a new one. Only the first step counts,
  // as the cache is indexed by the cursor's own fields.
  ForgetAddr(route[0]);
  field_signal_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(route));
  if (OnFieldChanged) OnFieldChanged(route);
}

void TDistributedMaker::NotifyChanged() {
  if (Changed) {
    // Cleared before the handler runs, so a field arriving during it marks the cursor again
    // instead of being lost.
    Changed = false;
    try {
      DoChanged();
    } catch (const std::exception&) {
      // A handler's failure must not stop the other cursors from hearing of their changes.
    }
  }
  // A handler may detach children: walk a copy.
  const std::vector<TDistributedMaker*> children = children_;
  // The copy may name children that an earlier handler detached or destroyed. Destruction also
  // removes a cursor from children_, so the search keeps such pointers from being followed.
  for (TDistributedMaker* child : children)
    if (std::find(children_.begin(), children_.end(), child) != children_.end()) child->NotifyChanged();
}

void TDistributedMaker::DoChanged() {
  if (OnChanged) OnChanged(this);
}

}  // namespace qx
