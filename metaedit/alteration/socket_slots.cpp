// The socket slots of an attribute down the type hierarchy: growth and holes, creation, the slot
// merge that carries a parent's socket into a child, the relocation of a child's socket that
// collides with a parent's, and the renumbering of sockets.
#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"

namespace qx {

namespace {

// The slot record moved out: the slot becomes a hole with a clear mark.
TSocketsRec TakeSocketSlot(TSockets& slots, int32_t ids) {
  TSocketsRec rec;
  // MakeHole hands the slot's old record over in rec and the socket is not freed here, so whoever
  // takes a base record becomes responsible for its socket.
  slots.MakeHole(ids, rec);
  slots.SetMarks(ids, 0);
  return rec;
}

// The record placed into an existing slot, whose entry it replaces.
void PlaceSocketSlot(TSockets& slots, int32_t ids, const TSocketsRec& rec) {
  slots.SetSlot(ids, rec.State, rec.Socket);
  slots.SetMarks(ids, rec.Mark);
}

// The holes of MakeSocketHole, in the type and below; the base sockets they free are handed out,
// to be freed once no slot holds them: another branch's redefinition may hold one as inherited
// until the walk reaches it, and making a copy of that attribute touches its sockets.
void HoleSocketSlots(TMetaStructAlteration& alt, TType* type, int32_t ida, int32_t ids,
                     std::vector<std::unique_ptr<TSocket>>& freed) {
  // The hole test comes before OwnAttr, so an inherited attribute is not copied when there is
  // nothing to empty. A type reached again by a second path finds a hole and is left as it is.
  const TAttr* attr = AttrOfType(type, ida);
  if (attr != nullptr && attr->IDSInRange(ids) && attr->Sockets->StateOf(ids) != srsHole) {
    TSocketsRec old = TakeSocketSlot(*alt.OwnAttr(type, ida)->Sockets, ids);
    // Only a base record owns its socket; an inherited one merely points at a socket that belongs
    // to another type.
    if (old.State == srsBase && old.Socket != nullptr) freed.emplace_back(old.Socket);
  }
  // The walk goes on even where this type has no such slot, since a descendant may have one.
  for (TType* child = nullptr; NextChildType(type, child);) HoleSocketSlots(alt, child, ida, ids, freed);
}

}  // namespace

// --- growth and holes ---

void TMetaStructAlteration::GrowSockets(TType* type, int32_t ida, int32_t count) {
  CheckAlteration();
  const TAttr* attr = AttrOfType(type, ida);
  // The copy is made only when slots are missing: with 3 slots and count 5, holes 4 and 5 are
  // appended. Descendants are visited in either case, as their own copies may be shorter.
  if (attr != nullptr && attr->SocketCount() < count) {
    TAttr* own = OwnAttr(type, ida);
    while (own->SocketCount() < count) own->Sockets->AddSlot(srsHole, nullptr);
  }
  for (TType* child = nullptr; NextChildType(type, child);) GrowSockets(child, ida, count);
}

void TMetaStructAlteration::MakeSocketHole(TType* type, int32_t ida, int32_t ids) {
  CheckAlteration();
  // Lives until the whole recursion has returned, which is when the collected sockets are
  // destroyed.
  std::vector<std::unique_ptr<TSocket>> freed;
  HoleSocketSlots(*this, type, ida, ids, freed);
}

// A type without the attribute counts as 0, but its descendants still take part: counts of 3 here
// and 5 and 4 in two children give 5.
int32_t TMetaStructAlteration::MaxSocketCount(TType* type, int32_t ida) {
  const TAttr* attr = AttrOfType(type, ida);
  int32_t top = attr != nullptr ? attr->SocketCount() : 0;
  for (TType* child = nullptr; NextChildType(type, child);) top = std::max(top, MaxSocketCount(child, ida));
  return top;
}

// --- creation ---

std::unique_ptr<TSocketAddr> TMetaStructAlteration::CreateSocket(int32_t idt, int32_t ida, int32_t ids,
                                                                 const TSocketProps& props) {
  CheckAlteration();
  TType* type = Decl().TypeByID(idt);
  RequireAttr(type, ida);
  // Holes go up to the slot before the wanted one, so that AddSlot below lands on it: with 3 slots
  // and ids 6, holes 4 and 5 come first. For ids 0 the count is -1 and nothing grows.
  GrowSockets(type, ida, ids - 1);
  // GrowSockets makes the attribute the type's own only if it grew, so this covers the other case.
  // It may replace the attribute object, which is why the slots are looked up afterwards.
  OwnAttr(type, ida);
  auto socket = std::make_unique<TSocket>();
  ApplySocketProps(type, ida, *socket, props);
  TSocket* placed = socket.get();
  TSockets& slots = *type->Attrs->ByID(ida)->Sockets;
  int32_t new_ids = ids;
  if (ids >= 1 && slots.InRange(ids)) {
    // Checked while the unique_ptr still owns the socket, so a refused slot frees it.
    if (slots.StateOf(ids) != srsHole) RaiseError("ошибка алгоритма");
    PlaceSocketSlot(slots, ids, {srsBase, socket.release(), 0});
  } else {
    new_ids = slots.AddSlot(srsBase, socket.release());
    // A requested number must be met exactly, because the descendants file the socket under the
    // same IDS.
    if (ids != 0 && new_ids != ids) RaiseError("ошибка алгоритма");
  }
  StampConglomerate(placed);
  for (TType* child = nullptr; NextChildType(type, child);) PropagateSocket(type, child, new_ids, ida);
  if (CollectingNewSockets()) RegisterNewSocket(placed);
  return TSocketAddr::Create(idt, ida, new_ids);
}

// --- propagation ---

void TMetaStructAlteration::PropagateSocket(TType* parent, TType* child, int32_t ids, int32_t ida) {
  CheckAlteration();
  const bool changed = MergeSocketSlot(parent, child, ids, ida);
  // An unchanged child that redefines the attribute ends the walk. An unchanged child that
  // inherits it shares the parent's object and so already shows the slot, while redefinitions
  // further down may still lack it.
  if (!changed && child->Attrs->InRange(ida) && child->Attrs->StateOf(ida) == amrsRedefined) return;
  for (TType* grandchild = nullptr; NextChildType(child, grandchild);) PropagateSocket(child, grandchild, ids, ida);
}

bool TMetaStructAlteration::MergeSocketSlot(TType* parent, TType* child, int32_t ids, int32_t ida) {
  CheckAlteration();
  // Both attributes are only read until a change is certain; OwnAttr is called just on the paths
  // that write, so a merge without effect makes no copy.
  const TAttr* from = AttrOfType(parent, ida);
  const TAttr* to = AttrOfType(child, ida);
  if (from == nullptr || to == nullptr || !from->IDSInRange(ids)) return false;
  const uint8_t from_state = from->Sockets->StateOf(ids);
  TSocket* socket = from->Sockets->ByID(ids);
  if (!to->IDSInRange(ids)) {
    uint8_t state = srsHole;
    switch (from_state) {
      case srsBase:
      case srsInherited:
        // Base and inherited both arrive as inherited, since the socket stays base in its origin
        // alone.
        state = srsInherited;
        break;
      case srsHole:
        socket = nullptr;
        break;
      default:
        RaiseCaseError("srcA.Sockets.State[AIDS]");
    }
    // Keeps the numbering aligned: a child with 2 slots that receives slot 5 gets holes 3 and 4
    // first, and AddSlot then makes slot 5.
    GrowSockets(child, ida, ids - 1);
    OwnAttr(child, ida)->Sockets->AddSlot(state, socket);
    RecalcSocketActivity(child, ida, ids);
    return true;
  }
  const bool child_hole = to->Sockets->StateOf(ids) == srsHole;
  if (from_state == srsHole) {
    if (child_hole) return false;
    TSocketsRec old = TakeSocketSlot(*OwnAttr(child, ida)->Sockets, ids);
    // A base socket of the child is destroyed on return; an inherited one is left to its owner.
    const std::unique_ptr<TSocket> freed(old.State == srsBase ? old.Socket : nullptr);
    return true;
  }
  // A filled slot of the child wins here, so a caller that wants the parent's socket in must clear
  // the slot first, as PropagateSocketsTo does through RelocateSocket.
  if (!child_hole) return false;
  // The mark starts at 0, active, and the recalculation that follows settles it for the child.
  PlaceSocketSlot(*OwnAttr(child, ida)->Sockets, ids, {srsInherited, socket, 0});
  RecalcSocketActivity(child, ida, ids);
  return true;
}

void TMetaStructAlteration::PropagateSocketsTo(TType* parent, TType* child, int32_t ida) {
  CheckAlteration();
  const TAttr* from = AttrOfType(parent, ida);
  const TAttr* to = AttrOfType(child, ida);
  if (from == nullptr || to == nullptr) return;
  const int32_t count = std::max(from->SocketCount(), to->SocketCount());
  for (int32_t ids = 1; ids <= count; ++ids) {
    // Read again on each turn, because the relocation and the propagation may have given a type a
    // new attribute object.
    from = AttrOfType(parent, ida);
    to = AttrOfType(child, ida);
    if (from == nullptr || to == nullptr || !from->IDSInRange(ids)) continue;
    if (to->IDSInRange(ids)) {
      // A slot the child took from this parent's line stays; any other socket of the child there
      // goes out of the way before the parent's comes in.
      const bool taken = child->Attrs->StateOf(ida) == amrsInherited || to->Sockets->StateOf(ids) != srsBase;
      // A base slot in an attribute of the child's own cannot hold the parent's socket, so the
      // origins are compared only in the other cases.
      if (taken) {
        const TType* origin = SocketOrigin(parent, ida, ids);
        if (origin != nullptr && origin == SocketOrigin(child, ida, ids)) continue;
      }
      RelocateSocket(child, ida, parent, ids);
    }
    PropagateSocket(parent, child, ids, ida);
  }
}

void TMetaStructAlteration::PropagateSocketsToChildren(TType* type, int32_t ida) {
  CheckAlteration();
  for (TType* child = nullptr; NextChildType(type, child);) PropagateSocketsTo(type, child, ida);
}

// --- origins, relocation, moves ---

TType* TMetaStructAlteration::SocketOrigin(TType* type, int32_t ida, int32_t ids) {
  for (TType* t = type;;) {
    const TAttr* attr = AttrOfType(t, ida);
    if (attr == nullptr || !attr->IDSInRange(ids)) return nullptr;
    const uint8_t state = attr->Sockets->StateOf(ids);
    if (state == srsHole) return nullptr;
    // An inherited attribute is the parent's very object, so its slot reads as base here too. The
    // attribute's own state has to be tested as well to find the real origin.
    if (t->Attrs->StateOf(ida) != amrsInherited && state == srsBase) return t;
    // Up to the first parent that holds the very socket.
    const TSocket* socket = attr->Sockets->ByID(ids);
    TType* next = nullptr;
    for (TType* p = nullptr; next == nullptr && t->NextParentMatching(p, ida);)
      if (SocketOfAttr(p->Attrs->ByID(ida), ids) == socket) next = p;
    if (next == nullptr) RaiseError("ошибка алгоритма или структур");
    t = next;
  }
}

void TMetaStructAlteration::RelocateSocket(TType* type, int32_t ida, TType* other_type, int32_t ids) {
  CheckAlteration();
  const TAttr* attr = AttrOfType(type, ida);
  // With no socket at this level, descendants may still hold different ones under this number, and
  // each is moved from its own origin.
  if (attr == nullptr || !attr->IDSInRange(ids) || attr->Sockets->StateOf(ids) == srsHole) {
    for (TType* child = nullptr; NextChildType(type, child);) RelocateSocket(child, ida, other_type, ids);
    return;
  }
  TType* origin = SocketOrigin(type, ida, ids);
  TType* other_origin = other_type != nullptr ? SocketOrigin(other_type, ida, ids) : nullptr;
  int32_t top = MaxSocketCount(type, ida);
  // The new number must be free in the trees of both origins: with largest counts 4, 6 and 5 the
  // socket goes to 7.
  for (TType* t : {origin, other_origin})
    if (t != nullptr) top = std::max(top, MaxSocketCount(t, ida));
  // Moved at the origin rather than in the type, so that the propagation renumbers it for every
  // descendant that inherits it.
  if (origin != nullptr) MoveSocket(origin, ida, top + 1, ids);
}

void TMetaStructAlteration::MoveSocket(TType* type, int32_t ida, int32_t new_ids, int32_t old_ids) {
  CheckAlteration();
  OwnAttr(type, ida);
  // With 4 slots and new_ids 7, holes 5 and 6 are added, so that Add below returns 7.
  GrowSockets(type, ida, new_ids - 1);
  TSockets& slots = *type->Attrs->ByID(ida)->Sockets;
  const TSocketsRec rec = TakeSocketSlot(slots, old_ids);
  // An existing target slot is overwritten without a look at its state, so the caller must pass a
  // number that is free.
  if (slots.InRange(new_ids)) {
    PlaceSocketSlot(slots, new_ids, rec);
  } else {
    if (slots.Add(rec) != new_ids) RaiseError("алгоритмическая ошибка");
  }
  RecalcSocketActivity(type, ida, new_ids);
  for (TType* child = nullptr; NextChildType(type, child);) {
    // The child's old slot holds the moved socket as inherited, so making it a hole does not
    // destroy the socket, which now lives under new_ids.
    PropagateSocket(type, child, new_ids, ida);
    MakeSocketHole(child, ida, old_ids);
  }
}

void TMetaStructAlteration::MergeSocketsWithin(TType* type, int32_t old_ida, int32_t new_ida) {
  CheckAlteration();
  const TAttr* old_attr = AttrOfType(type, old_ida);
  const TAttr* new_attr = AttrOfType(type, new_ida);
  if (old_attr == nullptr || new_attr == nullptr || old_attr == new_attr) return;
  const uint8_t old_state = type->Attrs->StateOf(old_ida);
  if (old_state == amrsInherited) return;  // the sockets are the parent's to move
  const int32_t count = std::max(old_attr->SocketCount(), new_attr->SocketCount());
  for (int32_t ids = 1; ids <= count; ++ids) {
    TSockets& old_slots = *type->Attrs->ByID(old_ida)->Sockets;
    // Inherited slots are skipped because their sockets belong to a type higher up.
    if (!old_slots.InRange(ids) || old_slots.StateOf(ids) == srsInherited) continue;
    RelocateSocket(type, new_ida, nullptr, ids);
    if (SocketsOf(type, new_ida).InRange(ids)) {
      if (old_slots.StateOf(ids) == srsHole) continue;
      // The record moves as it is, with its state and mark; the socket object stays the same, so
      // pointers to it remain good.
      PlaceSocketSlot(*OwnAttr(type, new_ida)->Sockets, ids, TakeSocketSlot(old_slots, ids));
    } else {
      OwnAttr(type, new_ida);
      // Brings the attribute to ids - 1 slots, so that Add puts the record under the same IDS it
      // had in the old attribute.
      GrowSockets(type, new_ida, ids - 1);
      SocketsOf(type, new_ida).Add(TakeSocketSlot(old_slots, ids));
    }
    RecalcSocketActivity(type, new_ida, ids);
    for (TType* child = nullptr; NextChildType(type, child);) PropagateSocket(type, child, ids, new_ida);
  }
}

TSockets& TMetaStructAlteration::SocketsOf(const TType* type, int32_t ida) { return *RequireAttr(type, ida)->Sockets; }

}  // namespace qx
