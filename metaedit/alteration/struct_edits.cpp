// The structural edits of types, attributes and resources: copy-on-write of inherited slots,
// growth and holes down the hierarchy, creation, renumbering of attributes, renumbering and
// propagation of resources, deletion with conglomerates and the redirection of references.
#include <memory>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"

namespace qx {

namespace {

// Only base and redefined slots own their object. An inherited slot shares a parent's object and a
// hole has none, so code that empties a slot must ask this before freeing.
bool OwnsAttr(uint8_t state) { return state == amrsBase || state == amrsRedefined; }
bool OwnsResource(uint8_t state) { return state == rrsBase || state == rrsRedefined; }

// A type's references to one of its attributes or resources follow the object its slot holds.
void FollowAttrObject(TType& type, const TAttr* old_attr, TAttr* new_attr) {
  if (type.NameAttr == old_attr) type.NameAttr = new_attr;
  if (type.PrimaryAttr == old_attr) type.PrimaryAttr = new_attr;
}

// Each of the four form links is compared on its own, so one resource serving as two forms is
// replaced in both, and a form pointing elsewhere keeps its target.
void FollowResourceObject(TType& type, const TResource* old_res, TResource* new_res) {
  for (TResource* TType::*form : {&TType::FormCreate, &TType::FormModify, &TType::FormList, &TType::FormSelect})
    if (type.*form == old_res) type.*form = new_res;
}

}  // namespace

// --- copy-on-write ---

TAttr* TMetaStructAlteration::OwnAttr(TType* type, int32_t ida) {
  // Returns an attribute that may be edited without changing the parent's. A slot that is not
  // inherited is returned as it is. Otherwise a redefinition is made, and the inheritors below are
  // switched to it. With A base, B and C inheriting in a chain, owning the slot in B leaves A's
  // object alone and makes C share B's copy.
  CheckAlteration();
  TAttrs& slots = *type->Attrs;
  if (slots.StateOf(ida) != amrsInherited) return slots.ByID(ida);
  TAttr* old_attr = slots.ByID(ida);
  TAttr* own = old_attr->CreateRedefinition().release();
  slots.Put(ida, own);  // an inherited slot frees nothing
  slots.SetState(ida, amrsRedefined);
  FollowAttrObject(*type, old_attr, own);
  RepointInheritors(type, ida, old_attr, own);
  return own;
}

// Descends only through slots that still inherit old_attr. A child with its own redefinition stops
// the walk, since its descendants follow that object instead. A child reached again through a
// second parent already holds new_attr and is skipped.
void TMetaStructAlteration::RepointInheritors(TType* type, int32_t ida, TAttr* old_attr, TAttr* new_attr) {
  for (TType* child = nullptr; NextChildType(type, child);) {
    TAttrs& slots = *child->Attrs;
    if (!slots.InRange(ida) || slots.StateOf(ida) != amrsInherited || slots.ByID(ida) != old_attr) continue;
    slots.Put(ida, new_attr);
    FollowAttrObject(*child, old_attr, new_attr);
    RepointInheritors(child, ida, old_attr, new_attr);
  }
}

// Works as OwnAttr does, with a plain copy of the resource. The old pointer is kept because both
// the form links and the inheritors are matched against it after the slot has changed.
TResource* TMetaStructAlteration::OwnResource(TType* type, int32_t res_id) {
  CheckAlteration();
  TResources& slots = *type->Resources;
  if (slots.StateOf(res_id) != rrsInherited) return slots.ByID(res_id);
  TResource* old_res = slots.ByID(res_id);
  TResource* own = old_res->CopyAsNew().release();
  slots.Put(res_id, own);
  slots.SetState(res_id, rrsRedefined);
  FollowResourceObject(*type, old_res, own);
  RepointResourceInheritors(type, res_id, old_res, own);
  return own;
}

void TMetaStructAlteration::RepointResourceInheritors(TType* type, int32_t res_id, TResource* old_res,
                                                      TResource* new_res) {
  for (TType* child = nullptr; NextChildType(type, child);) {
    TResources& slots = *child->Resources;
    if (!slots.InRange(res_id) || slots.StateOf(res_id) != rrsInherited || slots.ByID(res_id) != old_res) continue;
    slots.Put(res_id, new_res);
    FollowResourceObject(*child, old_res, new_res);
    RepointResourceInheritors(child, res_id, old_res, new_res);
  }
}

// --- growth and holes ---

void TMetaStructAlteration::GrowAttrs(TType* type, int32_t count) {
  // Pads with holes so that the next appended slot gets the number count + 1: with 4 slots and
  // count 6, slots 5 and 6 become holes. A zero or negative count adds nothing. Children are
  // visited even when this type is already long enough, as they may be shorter.
  CheckAlteration();
  while (type->Attrs->Count() < count) type->Attrs->AddSlot(amrsHole, nullptr);
  for (TType* child = nullptr; NextChildType(type, child);) GrowAttrs(child, count);
}

void TMetaStructAlteration::GrowResources(TType* type, int32_t count) {
  CheckAlteration();
  while (type->Resources->Count() < count) type->Resources->AddSlot(rrsHole, nullptr);
  for (TType* child = nullptr; NextChildType(type, child);) GrowResources(child, count);
}

// Empties the number in the type and in all its descendants, redefinitions included. Each slot
// frees its object only if it owned it, so an attribute shared by several inheritors is freed
// once. A type without the slot still passes the call down.
void TMetaStructAlteration::MakeAttrHole(TType* type, int32_t ida) {
  CheckAlteration();
  if (type->Attrs->InRange(ida)) {
    TAttrsRec old;
    type->Attrs->MakeHole(ida, old);
    // The state is read from the saved record, because the slot itself is already a hole by now.
    const std::unique_ptr<TAttr> freed(OwnsAttr(old.State) ? old.Attr : nullptr);
  }
  for (TType* child = nullptr; NextChildType(type, child);) MakeAttrHole(child, ida);
}

// The resource counterpart of MakeAttrHole: descendants lose their own redefinitions as well, and
// inherited slots are emptied without freeing.
void TMetaStructAlteration::ClearResourceSlot(TType* type, int32_t res_id) {
  CheckAlteration();
  if (type->Resources->InRange(res_id)) {
    TResourcesRec old;
    type->Resources->MakeHole(res_id, old);
    const std::unique_ptr<TResource> freed(OwnsResource(old.State) ? old.Resource : nullptr);
  }
  for (TType* child = nullptr; NextChildType(type, child);) ClearResourceSlot(child, res_id);
}

// --- creation ---

std::unique_ptr<TTypeAddr> TMetaStructAlteration::CreateType(const TTypeProps& props) {
  CheckAlteration();
  auto type = std::make_unique<TType>();
  props.Apply(*type);
  TType* added = type.release();
  Decl().Types->Add(added);
  StampConglomerate(added);
  return TTypeAddr::CreateFromKey(added->IDT);
}

// An ida of 0 means the next free number at the end; a positive ida asks for exactly that number.
// With 4 slots and ida 7, slots 5 and 6 become holes and the append yields 7. An existing slot is
// accepted only if it is a hole.
std::unique_ptr<TAttrAddr> TMetaStructAlteration::CreateAttr(int32_t idt, const TAttrProps& props, int32_t ida) {
  CheckAlteration();
  TType* type = Decl().TypeByID(idt);
  GrowAttrs(type, ida - 1);
  auto attr = std::make_unique<TAttr>();
  props.Apply(*attr);
  TAttrs& slots = *type->Attrs;
  // Kept because attr gives up its pointer on release, while the stamping below still needs the
  // object.
  TAttr* placed = attr.get();
  int32_t new_ida = ida;
  if (ida >= 1 && slots.InRange(ida)) {
    if (!slots.IsHole(ida)) RaiseError("ошибка алгоритма");
    slots.Put(ida, attr.release());
    slots.SetState(ida, amrsBase);
    slots.SetSourceIDT(ida, 0);
  } else {
    new_ida = slots.AddSlot(amrsBase, attr.release());
    if (ida != 0 && new_ida != ida) RaiseError("ошибка алгоритма");
  }
  StampConglomerate(placed);
  for (TType* child = nullptr; NextChildType(type, child);) PropagateAttr(new_ida, type, child, nullptr);
  return TAttrAddr::CreateFromKeys(idt, new_ida);
}

// --- attribute renumbering ---

void TMetaStructAlteration::MoveAttr(TType* type, int32_t old_ida, int32_t new_ida) {
  // Moves the attribute to new_ida here and in the descendants. If new_ida is occupied, the two
  // are merged and the old object is freed at the end; otherwise the slot record moves whole,
  // object and state together.
  CheckAlteration();
  TAttrs& slots = *type->Attrs;
  // The type may lack the old number while a descendant has it, so the search goes on below.
  if (!slots.InRange(old_ida) || slots.IsHole(old_ida)) {
    for (TType* child = nullptr; NextChildType(type, child);) MoveAttr(child, old_ida, new_ida);
    return;
  }
  GrowAttrs(type, new_ida - 1);
  // Captured while old_ida still holds its object, because both the merge and the propagation to
  // children need the properties as they were before the move.
  TAttrProps snapshot;
  snapshot.Capture(*slots.ByID(old_ida));
  // A hole at the new number takes the slot record as an appended slot would. Merged into, the
  // hole would receive the very object as an inheritance of the type from itself, and freeing the
  // old slot would then free the attribute the new one holds.
  const bool merge = slots.InRange(new_ida) && !slots.IsHole(new_ida);
  bool changed = false;
  if (merge) {
    changed = MergeAttrSlot(type, old_ida, type, new_ida, &snapshot);
    MergeSocketsWithin(type, old_ida, new_ida);
    // A slot cannot stay base where a parent provides the same number. If the two are equivalent,
    // the type inherits the parent's; if not, its own becomes a redefinition.
    TType* parent = nullptr;
    if (slots.StateOf(new_ida) == amrsBase && type->NextParentMatching(parent, new_ida)) {
      if (AttrsEquivalent(*slots.ByID(new_ida), *parent->Attrs->ByID(new_ida)))
        InheritFromParent(type, new_ida, parent);
      else
        slots.SetState(new_ida, amrsRedefined);
    }
  } else {
    TAttrsRec rec;
    slots.MakeHole(old_ida, rec);
    if (slots.InRange(new_ida)) {
      slots.Put(new_ida, rec.Attr);
      slots.SetState(new_ida, rec.State);
      slots.SetSourceIDT(new_ida, rec.SourceIDT);
    } else if (slots.Add(rec) != new_ida) {
      RaiseError("ошибка в алгоритме");
    }
  }
  // A moved record always puts something new at this number, so children must hear of it. A merge
  // that changed nothing has nothing to pass on.
  if (changed || !merge)
    for (TType* child = nullptr; NextChildType(type, child);) PropagateAttr(new_ida, type, child, &snapshot);
  // Descendants give up old_ida before this type's old object is freed below, so no inherited slot
  // is left holding it.
  for (TType* child = nullptr; NextChildType(type, child);) {
    MoveAttr(child, old_ida, new_ida);
    MakeAttrHole(child, old_ida);
  }
  PropagateSocketsToChildren(type, new_ida);
  // Without a merge the same object now sits at the new number, so pointers to it stay valid and
  // there is nothing to redirect or free.
  if (!merge) return;
  TAttrsRec old;
  slots.MakeHole(old_ida, old);
  // Links must be redirected before the object is freed at the end of the scope. An inherited
  // object lives on in its parent, so links to it are left alone.
  if (old.State != amrsInherited) RedirectAttrRefs(old.Attr, slots.ByID(new_ida));
  const std::unique_ptr<TAttr> freed(OwnsAttr(old.State) ? old.Attr : nullptr);
}

// --- resources ---

void TMetaStructAlteration::PropagateResource(int32_t res_id, TType* source, TType* target) {
  // Offers the source's resource to the target and carries it further down. An inherited slot with
  // more than one providing parent first becomes the target's own copy. The walk stops at an
  // unchanged redefinition, since the types below inherit from that one.
  CheckAlteration();
  if (!source->Resources->InRange(res_id) || source->Resources->StateOf(res_id) == rrsHole) return;
  TResources& slots = *target->Resources;
  if (slots.InRange(res_id) && slots.StateOf(res_id) == rrsInherited && target->ResourceParentsCount(res_id) > 1)
    OwnResource(target, res_id);
  const bool changed = MergeResourceSlot(source, target, res_id);
  if (slots.StateOf(res_id) == rrsBase) RaiseError("недопустимая ситуация для ресурсов");
  if (!changed && slots.StateOf(res_id) == rrsRedefined) return;
  for (TType* child = nullptr; NextChildType(target, child);) PropagateResource(res_id, target, child);
}

// Returns true only when the target's slot newly takes the source's object as an inheritance,
// either in an appended slot or in a hole. If another parent is the slot's source, nothing is
// touched.
bool TMetaStructAlteration::MergeResourceSlot(TType* source, TType* target, int32_t res_id) {
  TResources& slots = *target->Resources;
  TResource* resource = source->Resources->ByID(res_id);
  if (slots.InRange(res_id)) {
    const TType* from = target->ResourceSourceParent(res_id);
    if (from != nullptr && from != source) return false;
  } else {
    GrowResources(target, res_id - 1);
    slots.AddSlot(rrsInherited, resource);
    return true;
  }
  if (slots.StateOf(res_id) == rrsHole) {
    slots.Put(res_id, resource);
    slots.SetState(res_id, rrsInherited);
    return true;
  }
  return false;  // its own resource, or the source's already
}

// Unlike attributes, resources are never merged: the new number must lie past the last slot. With
// 4 slots, moving 2 to 7 adds holes 5 and 6 and appends at 7, while moving 2 to 3 raises an error,
// even if 3 is a hole.
void TMetaStructAlteration::MoveResource(TType* type, int32_t old_res_id, int32_t new_res_id) {
  CheckAlteration();
  TResources& slots = *type->Resources;
  if (!slots.InRange(old_res_id) || slots.StateOf(old_res_id) == rrsHole) {
    for (TType* child = nullptr; NextChildType(type, child);) MoveResource(child, old_res_id, new_res_id);
    return;
  }
  GrowResources(type, new_res_id - 1);
  if (slots.InRange(new_res_id)) RaiseError("недопустимая ситуация для ресурсов");
  TResourcesRec rec;
  slots.MakeHole(old_res_id, rec);
  if (slots.Add(rec) != new_res_id) RaiseError("ошибка в алгоритме");
  // Each descendant moves its own slot first: propagated first, the new slot would be there
  // already, and the descendant's move would refuse it.
  for (TType* child = nullptr; NextChildType(type, child);) {
    MoveResource(child, old_res_id, new_res_id);
    PropagateResource(new_res_id, type, child);
    ClearResourceSlot(child, old_res_id);
  }
}

// --- deletion ---

void TMetaStructAlteration::DeleteType(TType* type) {
  CheckAlteration();
  if (type->IsStandard()) RaiseError("запрещено удалять стандартные типы");
  if (type->Deleted) return;
  // Set before any cascade. It ends the recursion when the conglomerate leads back to this type,
  // and it lets DeleteAttr accept system attributes, which it refuses in a live type.
  type->Deleted = true;
  for (TType* child = nullptr; NextChildType(type, child);) DeleteType(child);
  for (int32_t ida = 1; ida <= type->Attrs->Count(); ++ida) {
    const TAttr* attr = type->Attrs->ByID(ida);
    if (attr != nullptr && !attr->Deleted && OwnsAttr(type->Attrs->StateOf(ida))) DeleteAttr(type, ida);
  }
  DeleteConglomerate(static_cast<int32_t>(type->Revision));
}

// An inherited slot marks nothing itself and only passes the call to the children, because the
// flag belongs to the owner's object.
void TMetaStructAlteration::DeleteAttr(TType* type, int32_t ida) {
  CheckAlteration();
  TAttrs& slots = *type->Attrs;
  if (!slots.InRange(ida) || slots.IsHole(ida)) return;
  const uint8_t state = slots.StateOf(ida);
  // A redefinition stays while a parent still provides a live attribute of that number.
  int32_t live_providers = 0;
  if (state == amrsRedefined)
    for (TType* p = nullptr; type->NextParentMatching(p, ida);)
      if (!p->Attrs->ByID(ida)->Deleted) ++live_providers;
  if (type->IsSystemIDA(ida) && !type->Deleted)
    RaiseError("стандартные атрибуты можно удалять только в удаленном типе");
  if (OwnsAttr(state)) {
    TAttr* attr = slots.ByID(ida);
    if (attr->Deleted) return;
    // When a base attribute is deleted, its flag is set before the children are visited, so a
    // child's redefinition counts no live provider and is marked too. If another parent still has
    // a live one, the count is 1 and the redefinition stays, losing only its base sockets.
    if (live_providers == 0) attr->Deleted = true;
    for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
      if (attr->Sockets->StateOf(ids) == srsBase) DeleteSocket(type, ida, false, ids);
    if (live_providers == 0) DeleteConglomerate(static_cast<int32_t>(attr->Revision));
  }
  for (TType* child = nullptr; NextChildType(type, child);) DeleteAttr(child, ida);
}

// Only a live socket introduced at this attribute, in state srsBase, is marked. With no_group set,
// the rest of its conglomerate is left alone.
void TMetaStructAlteration::DeleteSocket(TType* type, int32_t ida, bool no_group, int32_t ids) {
  CheckAlteration();
  const TAttr* attr = AttrOfType(type, ida);
  TSocket* socket = SocketOfAttr(attr, ids);
  if (socket == nullptr || socket->Deleted || attr->Sockets->StateOf(ids) != srsBase) return;
  socket->Deleted = true;
  if (!no_group) DeleteConglomerate(static_cast<int32_t>(socket->Revision));
}

// Deletes every type, attribute and socket whose Revision equals number; 0 means no group. The
// delete methods call back here with the same number, and this ends because each sets its Deleted
// flag before the nested call, so every round has fewer live members.
void TMetaStructAlteration::DeleteConglomerate(int32_t number) {
  CheckAlteration();
  if (number == 0) return;
  const auto member = [number](const TDeclEntity* e) { return static_cast<int32_t>(e->Revision) == number; };
  for (TType* type = nullptr; Decl().NextType(type);) {
    if (member(type)) DeleteType(type);
    for (TAttr* attr = nullptr; type->NextAttr(attr);)
      if (member(attr)) DeleteAttr(type, attr->IDA);
    for (TAttr* attr = nullptr; type->NextAttr(attr);)
      for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        const TSocket* socket = attr->Sockets->ByID(ids);
        if (socket != nullptr && !socket->Deleted && member(socket)) DeleteSocket(type, attr->IDA, false, ids);
      }
  }
}

// Sets the flag alone, with no cascade to children, sockets or the conglomerate.
void TMetaStructAlteration::MarkDeleted(TDeclEntity* entity) {
  CheckAlteration();
  if (entity != nullptr) entity->Deleted = true;
}

// Replaces from by to in the name and primary links of all types and in the live sockets of their
// live attributes. If either is null, it writes to the log and changes nothing.
void TMetaStructAlteration::RedirectAttrRefs(TAttr* from, TAttr* to) {
  CheckAlteration();
  if (from == nullptr || to == nullptr) {
    MetaStructAlterationLog().Write(from == nullptr ? "not assigned(AFrom) ... ошибка или нет пока не ясно"
                                                    : "not assigned(ATo) ... ошибка или нет пока не ясно");
    return;
  }
  for (TType* type = nullptr; Decl().NextType(type);) {
    if (type->NameAttr == from) type->NameAttr = to;
    if (type->PrimaryAttr == from) type->PrimaryAttr = to;
    for (int32_t ida = 1; ida <= type->Attrs->Count(); ++ida) {
      const TAttr* attr = type->Attrs->ByID(ida);
      if (attr == nullptr || attr->Deleted) continue;
      for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        TSocket* socket = attr->Sockets->ByID(ids);
        if (socket == nullptr || socket->Deleted) continue;
        // All four links: the second context link too, or it would name the attribute that is
        // freed after a settlement.
        if (socket->GetA != from && socket->SetA != from && socket->GetCtxA != from && socket->GetCtxA2 != from)
          continue;
        // An inherited attribute must become the type's own before its socket is written, or the
        // edit would reach the parent's object. The socket is then fetched again, since the
        // earlier pointer may belong to the parent's attribute.
        attr = OwnAttr(type, ida);
        socket = attr->Sockets->ByID(ids);
        for (TAttr* TSocket::*link : {&TSocket::GetA, &TSocket::SetA, &TSocket::GetCtxA, &TSocket::GetCtxA2})
          if (socket->*link == from) socket->*link = to;
      }
    }
  }
}

}  // namespace qx
