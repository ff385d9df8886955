// Property snapshots applied to types and attributes, and the merges that carry a change down the
// type hierarchy under the rule codes of the reduction tables: code 1 takes the new value, code 3
// takes it only while the descendant still holds the old one, codes 0 and 2 keep the descendant's.
#include <memory>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/meta/props_reduction.h"
#include "platform/classes.h"

namespace qx {

namespace {

// Code 1 takes the new value, code 3 only while the descendant still holds the old one; codes 0
// and 2 keep the descendant's.
template <class SameAsOld>
bool RuleTakes(const TMetaProp* prop, int column, SameAsOld same_as_old) {
  const uint8_t code = prop->Code(column);
  // The comparison with the old value is a callback so that it runs for code 3 alone. With an old
  // value of 5 and a new one of 7, a descendant holding 5 takes 7 under code 3, while one holding
  // 6 keeps 6; under code 1 both take 7.
  return code == 1 || (code == 3 && same_as_old());
}

// Whether two functional classes lie on one line of inheritance.
bool ClassesRelated(TClass a, TClass b) {
  // Either direction counts, so a change to a base class or to a derived class both stay on the
  // line. A null class is related to nothing.
  return a != nullptr && b != nullptr && (a->InheritsFrom(b) || b->InheritsFrom(a));
}

// The class the registry makes at an incoming position: its own, else the placeholder base.
TClass IncomingClassAt(int32_t index) {
  TClass cls = FuncManager().FuncClass(fkIncoming, index);
  return cls != nullptr ? cls : FuncManager().BaseFuncClass(fkIncoming);
}

// A copy of the functional for the attribute that takes it.
std::unique_ptr<TFunctional> CloneFor(const TFunctional* func, TAttr& owner) {
  std::unique_ptr<TFunctional> copy = TFunctional::Clone(func);
  // The copy must name the attribute that takes it, not the one it was cloned from. A null copy is
  // passed on as null.
  if (copy != nullptr) copy->Owner = &owner;
  return copy;
}

}  // namespace

// The raising form of AttrOfType, for callers that can't go on without the attribute. What it
// returns may still be shared with an ancestor, so a caller that wants to write goes through
// OwnAttr first.
TAttr* TMetaStructAlteration::RequireAttr(const TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr;
}

// --- types ---

void TMetaStructAlteration::SetTypeProps(int32_t idt, const TTypeProps& props) {
  CheckAlteration();
  TType* type = Decl().TypeByID(idt);
  // Equal properties end the call before anything is written, so the hierarchy is not walked for
  // an edit that changes nothing.
  if (!TDeclEntityProps::PropsDiffer(props, *type)) return;
  // The snapshot has to be taken before Apply: code 3 compares each descendant with the values the
  // type held until now, and after Apply they are gone.
  TTypeProps old;
  old.Capture(*type);
  props.Apply(*type);
  PropagateTypeProps(type, old);
}

// Carries a change depth first. Each child is captured before its merge, because those values are
// the old ones for its own children. The walk goes below a child only when the merge changed
// something in it; an untouched child has nothing new to hand down.
void TMetaStructAlteration::PropagateTypeProps(TType* type, const TTypeProps& old_props) {
  CheckAlteration();
  for (TType* child = nullptr; NextChildType(type, child);) {
    TTypeProps before;
    before.Capture(*child);
    // The column selects the rule code from the reduction table: 0 when this type is the child's
    // prior ancestor, 1 when it is another of the child's parents. One property can therefore
    // follow different rules along the two paths.
    const int column = child->PriorAncestor() == type ? 0 : 1;
    if (MergeTypeProps(type, child, old_props, column)) PropagateTypeProps(child, before);
  }
}

// Copies under the rules of column 1 between two types that need not be parent and child. The
// snapshot is the source's own present state, so a code 3 match means that the target already
// equals the source and nothing is taken; in effect only code 1 properties are copied. The
// target's earlier state then serves as the old one for its descendants.
void TMetaStructAlteration::CopyTypeProps(int32_t target_idt, int32_t source_idt) {
  CheckAlteration();
  TType* target = Decl().TypeByID(target_idt);
  TType* source = Decl().TypeByID(source_idt);
  TTypeProps target_props;
  target_props.Capture(*target);
  TTypeProps source_props;
  source_props.Capture(*source);
  if (MergeTypeProps(source, target, source_props, 1)) PropagateTypeProps(target, target_props);
}

// Takes properties from source into target as the rule codes of the column allow, with snapshot as
// the old state for code 3. The result tells whether any value really changed, and the callers use
// it to decide whether to go further down.
bool TMetaStructAlteration::MergeTypeProps(TType* source, TType* target, const TTypeProps& snapshot, int column) {
  const TMetaType& rules = *MetaTypeProps();
  bool changed = false;
  // A take that changes nothing does not count.
  const auto consider = [&](const TMetaProp* prop, auto same_as_old, auto same_as_source, auto take) {
    if (!RuleTakes(prop, column, same_as_old) || same_as_source()) return;
    take();
    changed = true;
  };
  TType& s = *source;
  TType& d = *target;
  const TTypeProps& p = snapshot;
  consider(rules.Name, [&] { return d.Name == p.name; }, [&] { return d.Name == s.Name; },
           [&] { d.SetName(s.Name); });
  consider(rules.Kind, [&] { return d.Kind == p.kind; }, [&] { return d.Kind == s.Kind; }, [&] { d.Kind = s.Kind; });
  consider(rules.Exactness, [&] { return d.Exactness == p.Exactness; }, [&] { return d.Exactness == s.Exactness; },
           [&] { d.Exactness = s.Exactness; });
  consider(rules.PriorAnc, [&] { return d.PriorAnc == p.PriorAnc; }, [&] { return d.PriorAnc == s.PriorAnc; },
           [&] { d.PriorAnc = s.PriorAnc; });
  // The icon is compared by content and cloned when taken, so the two types don't share one cell.
  // A source without an icon clears the target's.
  consider(rules.Icon, [&] { return CellEqual(d.Icon(), p.Icon()); }, [&] { return CellEqual(d.Icon(), s.Icon()); },
           [&] { d.SetIcon(s.Icon() == nullptr ? nullptr : CellClone(s.Icon())); });
  // The references go by identifier; the target takes its own entity of the source's identifier.
  const auto attr_ref = [&](const TMetaProp* prop, TAttr* TType::*field, int32_t old_id) {
    // The identifiers are compared, not the pointers: a descendant that redefines the attribute
    // has another object under the same identifier, and that is no difference.
    consider(prop, [&] { return DeclEntityID(d.*field) == old_id; },
             [&] { return DeclEntityID(d.*field) == DeclEntityID(s.*field); },
             [&] { d.*field = AttrOfType(&d, DeclEntityID(s.*field)); });
  };
  const auto form_ref = [&](const TMetaProp* prop, TResource* TType::*field, int32_t old_id) {
    consider(prop, [&] { return DeclEntityID(d.*field) == old_id; },
             [&] { return DeclEntityID(d.*field) == DeclEntityID(s.*field); },
             [&] { d.*field = ResourceOfType(&d, DeclEntityID(s.*field)); });
  };
  attr_ref(rules.NameAttr, &TType::NameAttr, p.NameAttr);
  attr_ref(rules.PrimaryAttr, &TType::PrimaryAttr, p.PrimaryAttr);
  form_ref(rules.FormCreate, &TType::FormCreate, p.FormCreate);
  form_ref(rules.FormModify, &TType::FormModify, p.FormModify);
  form_ref(rules.FormList, &TType::FormList, p.FormList);
  form_ref(rules.FormSelect, &TType::FormSelect, p.FormSelect);
  consider(rules.IOMask, [&] { return d.IOMask == p.IOMask; }, [&] { return d.IOMask == s.IOMask; },
           [&] { d.IOMask = s.IOMask; });
  consider(rules.Task, [&] { return d.Task == p.Task; }, [&] { return d.Task == s.Task; }, [&] { d.Task = s.Task; });
  consider(rules.GUID, [&] { return d.GUID == p.GUID; }, [&] { return d.GUID == s.GUID; }, [&] { d.GUID = s.GUID; });
  return changed;
}

// --- attributes ---

void TMetaStructAlteration::SetAttrProps(int32_t idt, int32_t ida, const TAttrProps& props) {
  CheckAlteration();
  TType* type = Decl().TypeByID(idt);
  // The comparison reads the attribute as it stands, shared or not. Only a real difference reaches
  // OwnAttr, so saving unchanged properties does not turn an inherited attribute into the type's
  // own.
  if (!TDeclEntityProps::PropsDiffer(props, *RequireAttr(type, ida))) return;
  TAttr* attr = OwnAttr(type, ida);
  // A source socket feeds a functional of one class line: when the functional it feeds goes, or
  // comes, or changes to an unrelated class, the socket is switched off. Kinds 0 and 4 have no
  // functional on either side.
  for (uint8_t kind = 1; kind <= 3; ++kind) {
    // The sockets are handled before Apply, while the attribute still has its current functional
    // to compare with the requested index. An equal index means the functional stays and its
    // sockets keep their marks.
    const TFunctional* current = attr->FunctionalOfKind(kind);
    const int32_t index = props.FuncIndexOfKind(kind);
    if (FuncRegIndex(current) == index) continue;
    // Both sides must have a functional and their classes must lie on one line; then the sockets
    // stay as they are. An index of 0 means no functional is wanted, which falls through to the
    // switching off.
    if (current != nullptr && index != 0 && ClassesRelated(ClassTypeOf(current), IncomingClassAt(index))) continue;
    for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
      // Code2 holds the kind of functional the socket feeds, so only the sources of the functional
      // in question are switched off. SetSocketActive carries the mark down to the descendants as
      // well.
      const TSocket* socket = attr->Sockets->ByID(ids);
      if (IsSourceSocket(socket) && socket->Code2 == kind) SetSocketActive(type, ida, false, true, ids);
    }
    // SetSocketActive writes through OwnAttr, so the attribute is read from its slot again before
    // the next kind and before the capture below.
    attr = type->Attrs->ByID(ida);
  }
  TAttrProps old;
  old.Capture(*attr);
  props.Apply(*attr);
  for (TType* child = nullptr; NextChildType(type, child);) PropagateAttr(ida, type, child, &old);
}

// Brings one attribute of the child in line with the parent's, settles whether the child shares or
// redefines it, and goes on to the grandchildren. A null old_props means that no earlier state is
// known; MergeAttrSlot then uses the source's present one.
void TMetaStructAlteration::PropagateAttr(int32_t ida, TType* parent, TType* child, const TAttrProps* old_props) {
  CheckAlteration();
  if (!parent->Attrs->InRange(ida) || parent->Attrs->IsHole(ida)) return;
  // The slot list is held rather than the attribute, because OwnAttr, the merge and
  // InheritFromParent can each put another attribute into the slot.
  TAttrs& slots = *child->Attrs;
  // The child's state before the merge, for its own descendants. A child that shares the parent's
  // attribute has changed with it already: its old state is the parent's.
  std::unique_ptr<TAttrProps> captured;
  // Stays null when the child has no attribute in this slot: there is no old state to pass to the
  // grandchildren.
  const TAttrProps* child_before = nullptr;
  if (slots.InRange(ida) && !slots.IsHole(ida)) {
    if (old_props != nullptr && slots.ByID(ida) == parent->Attrs->ByID(ida)) {
      child_before = old_props;
    } else {
      captured = std::make_unique<TAttrProps>();
      captured->Capture(*slots.ByID(ida));
      child_before = captured.get();
    }
  }
  // An inherited slot points at the attribute of one parent only. When several parents have it,
  // the child gets its own first, so that the merge weighs the properties one by one instead of
  // ending at once on a shared pointer.
  if (slots.InRange(ida) && slots.StateOf(ida) == amrsInherited && child->ParentsWithAttr(ida) > 1)
    OwnAttr(child, ida);
  const bool changed = MergeAttrSlot(parent, ida, child, ida, old_props);
  // The parent has the attribute too, so the child's can't remain a base one: it either goes back
  // to sharing the parent's or is marked as redefined.
  if (slots.StateOf(ida) == amrsBase) {
    if (AttrsEquivalent(*slots.ByID(ida), *parent->Attrs->ByID(ida)))
      InheritFromParent(child, ida, parent);
    else
      slots.SetState(ida, amrsRedefined);
  }
  // An unchanged redefinition shields everything below it. An unchanged child that inherits does
  // not: it shares the parent's attribute, so the merge reports no change, yet its own descendants
  // may still hold the old values.
  if (!changed && slots.StateOf(ida) == amrsRedefined) return;
  for (TType* grandchild = nullptr; NextChildType(child, grandchild);)
    PropagateAttr(ida, child, grandchild, child_before);
}

// Merges one attribute slot into another, of the same type or of a different one. An empty target
// slot simply shares the source's attribute, which counts as a change; an occupied one is merged
// property by property.
bool TMetaStructAlteration::MergeAttrSlot(TType* source, int32_t src_ida, TType* target, int32_t dst_ida,
                                          const TAttrProps* snapshot) {
  CheckAlteration();
  TAttr* s = AttrOfType(source, src_ida);
  if (s == nullptr) return false;
  TAttrs& slots = *target->Attrs;
  if (!slots.InRange(dst_ida)) {
    // The list is grown to one short of the wanted number so that the added slot gets exactly that
    // number: with 4 slots and dst_ida 7 it grows to 6, and AddSlot makes the seventh.
    GrowAttrs(target, dst_ida - 1);
    slots.AddSlot(amrsInherited, s, source->IDT);
    return true;
  }
  if (slots.IsHole(dst_ida)) {
    slots.Put(dst_ida, s);
    slots.SetState(dst_ida, amrsInherited);
    slots.SetSourceIDT(dst_ida, source->IDT);
    return true;
  }
  TAttr* d = slots.ByID(dst_ida);
  // A shared attribute shows the source's change already, so there is nothing to merge and no
  // reason to make a copy.
  if (d == s) return false;

  std::unique_ptr<TAttrProps> taken_now;
  // Without a snapshot the source's present state stands in for the old one. Code 3 can then match
  // only where both sides are already equal, which leaves code 1 as the only code that takes.
  if (snapshot == nullptr) {
    taken_now = std::make_unique<TAttrProps>();
    taken_now->Capture(*s);
    snapshot = taken_now.get();
  }
  const TAttrProps& p = *snapshot;
  // Column 0 applies when the target gets this attribute from the source type. Copying between two
  // slots of one type, or from any other type, goes by column 1.
  const int column = target != source && target->AttrSourceParent(dst_ida) == source ? 0 : 1;
  const TMetaAttribute& rules = *MetaAttrProps();
  bool changed = false;
  // As for types; the value is written into the target's own attribute, made so on the first take.
  const auto consider = [&](const TMetaProp* prop, auto same_as_old, auto same_as_source, auto take) {
    if (!RuleTakes(prop, column, same_as_old) || same_as_source()) return;
    // The lambdas hold d by reference, so after the first take the later comparisons and writes
    // all see the target's own attribute. Writing before OwnAttr would change the attribute of
    // every type that shares it.
    d = OwnAttr(target, dst_ida);
    take(*d);
    changed = true;
  };
  const auto flag = [&](const TMetaProp* prop, int bit, bool old_value) {
    consider(prop, [&] { return d->Flag(bit) == old_value; }, [&] { return d->Flag(bit) == s->Flag(bit); },
             [&](TAttr& own) { own.SetFlag(bit, s->Flag(bit)); });
  };
  // The functionals: against the old state by Matches, against the source by class.
  const auto func = [&](const TMetaProp* prop, uint8_t role, const TFuncProps& old_func) {
    consider(prop, [&] { return old_func.Matches(d->FunctionalOfKind(role)); },
             [&] { return SameFuncClass(d->FunctionalOfKind(role), s->FunctionalOfKind(role)); },
             [&](TAttr& own) {
               // The clone belongs to the target's attribute, not to the source's. Roles 1, 2 and
               // 3 are the initial, calculating and limiting functional, so the last branch stands
               // for role 3.
               std::unique_ptr<TFunctional> copy = CloneFor(s->FunctionalOfKind(role), own);
               if (role == 1) own.SetInitFunc(std::move(copy));
               else if (role == 2) own.SetCalcFunc(std::move(copy));
               else own.SetLimitFunc(std::move(copy));
             });
  };
  const auto type_list = [&](const TMetaProp* prop, TTypeList TAttr::*field, const TTypeAddrL& old_list) {
    consider(prop, [&] { return old_list.SameTypes(&(d->*field)); }, [&] { return (d->*field).SameSet(&(s->*field)); },
             [&](TAttr& own) { (own.*field).Assign(&(s->*field)); });
  };
  const auto type_ref = [&](const TMetaProp* prop, TType* TAttr::*field, const TTypeAddr* old_type) {
    // Unlike the attribute references of a type, a type reference is copied as a pointer, since
    // both attributes refer to the same type object. Only the snapshot holds a key, so the old
    // state is compared by key.
    consider(prop, [&] { return DeclEntityID(d->*field) == TTypeAddr::TypeKey(old_type); },
             [&] { return d->*field == s->*field; }, [&](TAttr& own) { own.*field = s->*field; });
  };
  // A plain field compared and taken as it is.
  const auto value = [&]<class F>(const TMetaProp* prop, F TAttr::*field, const F& old_value) {
    consider(prop, [&] { return d->*field == old_value; }, [&] { return d->*field == s->*field; },
             [&](TAttr& own) { own.*field = s->*field; });
  };

  value(rules.Name, &TAttr::Name, p.Name);
  value(rules.Physic, &TAttr::Physic, p.Physic);
  type_ref(rules.AType, &TAttr::AType, p.AType());
  value(rules.Exactness, &TAttr::Exactness, p.Exactness);
  flag(rules.isDynamic, kAttrIsDynamic, p.isDynamic);
  flag(rules.isAutoFill, kAttrIsAutoFill, p.isAutoFill);
  flag(rules.isLateFill, kAttrIsLateFill, p.isLateFill);
  func(rules.InitFunc, 1, p.InitFunc());
  func(rules.CalcFunc, 2, p.CalcFunc());
  func(rules.LimitFunc, 3, p.LimitFunc());
  value(rules.ElementCount, &TAttr::ElementCount, p.ElementCount);
  consider(rules.ElementNames, [&] { return p.SameElementNames(*d); },
           [&] { return d->ElementNames.Text() == s->ElementNames.Text(); },
           [&](TAttr& own) { own.ElementNames.Assign(s->ElementNames); });
  type_ref(rules.KeyType, &TAttr::KeyType, p.KeyType());
  value(rules.KeyComplex, &TAttr::KeyComplex, p.KeyComplex);
  value(rules.KeyEtn, &TAttr::KeyEtn, p.KeyEtn);
  flag(rules.KeyUnique, kAttrKeyUnique, p.KeyUnique);
  value(rules.X1, &TAttr::X1, p.X1);
  type_list(rules.VTL_LEGAL, &TAttr::VTL_LEGAL, p.VTL_LEGAL);
  type_list(rules.VTL_TABOO, &TAttr::VTL_TABOO, p.VTL_TABOO);
  value(rules.DelTrigger, &TAttr::DelTrigger, p.DelTrigger);
  value(rules.RstrDelTrgr, &TAttr::RstrDelTrgr, p.RstrDelTrgr);
  value(rules.RstrLackTrgr, &TAttr::RstrLackTrgr, p.RstrLackTrgr);
  value(rules.IOMask, &TAttr::IOMask, p.IOMask);
  value(rules.Store, &TAttr::Store, p.Store);
  value(rules.EVisibility, &TAttr::EVisibility, p.EVisibility);
  flag(rules.isObjHEntry, kAttrIsObjHEntry, p.isObjHEntry);
  consider(rules.isHidden, [&] { return d->IsHidden == p.IsHidden; }, [&] { return d->IsHidden == s->IsHidden; },
           [&](TAttr& own) { own.IsHidden = s->IsHidden; });
  consider(rules.GUID, [&] { return d->GUID == p.GUID; }, [&] { return d->GUID == s->GUID; },
           [&](TAttr& own) { own.GUID = s->GUID.substr(0, 38); });
  return changed;
}

// --- sockets ---

void TMetaStructAlteration::SetSocketProps(int32_t idt, int32_t ida, int32_t ids, const TSocketProps& props) {
  CheckAlteration();
  TType* type = Decl().TypeByID(idt);
  const TAttr* attr = RequireAttr(type, ida);
  TSocket* socket = SocketOfAttr(attr, ids);
  if (socket == nullptr) RaiseError("Сокет не найден");
  // Comes before the state check, so that passing unchanged properties for an inherited socket is
  // accepted silently and only a real change is refused.
  if (!TDeclEntityProps::PropsDiffer(props, *socket)) return;
  if (attr->Sockets->StateOf(ids) != srsBase) RaiseError("менять свойства можно только у базового сокета");
  ApplySocketProps(type, ida, *socket, props);
}

// Writes all properties into the socket and turns the identifiers of its links into pointers. The
// socket's attribute becomes the type's own, and so does each attribute a link resolves to.
void TMetaStructAlteration::ApplySocketProps(TType* type, int32_t ida, TSocket& socket, const TSocketProps& props) {
  props.ApplyBase(socket);
  TAttr* owner = OwnAttr(type, ida);
  TType* value_type = owner->ValueType();
  socket.Kind = props.Kind;
  socket.Element = props.Element;
  socket.SetFlag(kSocketWholeArrayBit, props.WholeArray);
  socket.SetFlag(kSocketFlag1Bit, props.Flag1);
  // A link names an attribute of the type it leads into, which becomes that type's own, and a
  // socket of it.
  TType* restriction = TypeByIDOrNil(props.SocketType);
  const auto link = [&](TAttr* resolved, TType* holder, int32_t link_ida, int32_t link_ids, TAttr*& attr_field,
                        TSocket*& socket_field) {
    // The linked attribute is made the holder's own before its socket is looked up, so that both
    // pointers lead into the same object. A link that does not resolve gets a null attribute.
    TAttr* own = resolved != nullptr ? OwnAttr(holder, link_ida) : nullptr;
    attr_field = own;
    socket_field = SocketOfAttr(own, link_ids);
  };
  TType* holder = nullptr;
  // The resolver also reports in holder the type the link leads into, which link needs for
  // OwnAttr. The restriction comes from the new properties, because socket.SocketType still has
  // its previous value until further down.
  TAttr* resolved = ResolveGetContext(type, value_type, props.Kind, holder, restriction, props.GetA);
  link(resolved, holder, props.GetA, props.GetS, socket.GetA, socket.GetS);
  resolved = ResolveSetContext(type, value_type, props.Kind, holder, restriction, props.SetA);
  link(resolved, holder, props.SetA, props.SetS, socket.SetA, socket.SetS);
  // The context links stay within the type itself, so no resolver is needed and the type is its
  // own holder.
  link(AttrOfType(type, props.GetCtxA), type, props.GetCtxA, props.GetCtxS, socket.GetCtxA, socket.GetCtxS);
  link(AttrOfType(type, props.GetCtxA2), type, props.GetCtxA2, props.GetCtxS2, socket.GetCtxA2, socket.GetCtxS2);
  socket.SetFlag(kSocketUBit, props.UFlag);
  socket.SetFlag(kSocketRBit, props.RFlag);
  socket.Vector = props.Vector;
  socket.SetFlag(kSocketSBit, props.SFlag);
  socket.Code2 = props.Code2;
  socket.Code1 = props.Code1;
  socket.SetFlag(kSocketReverseBit, props.Reverse);
  bool kept = false;
  // When kept comes back true, the functional the socket already has stays in place; otherwise the
  // one just made replaces it. The same holds for the source functional below.
  std::unique_ptr<TFunctional> made = props.OutFunc().Materialize(socket.OutFunc(), owner, 0, fkOutgoing, kept);
  if (!kept) socket.SetOutFunc(std::move(made));
  made = props.SrcFunc().Materialize(socket.SrcFunc(), owner, 0, fkSource, kept);
  if (!kept) socket.SetSrcFunc(std::move(made));
  socket.Code3 = props.Code3;
  socket.SocketType = restriction;
  socket.SetFlag(kSocketPairBit, props.PairMark);
}

// Tells whether the child's attribute adds nothing to the parent's, so that it can be dropped in
// favour of sharing. Equal properties are not enough: the sockets must correspond slot by slot,
// and a base socket of the child's own rules it out.
bool TMetaStructAlteration::AttrsEquivalent(const TAttr& child_attr, const TAttr& parent_attr) {
  TAttrProps props;
  props.Capture(child_attr);
  if (TDeclEntityProps::PropsDiffer(props, parent_attr)) return false;
  if (child_attr.SocketCount() != parent_attr.SocketCount()) return false;
  for (int32_t ids = 1; ids <= parent_attr.SocketCount(); ++ids) {
    const uint8_t own = child_attr.Sockets->StateOf(ids);
    if (own == srsBase) return false;
    // Parent slots in the states base, hole, inherited call for inherited, hole, inherited in the
    // child. A slot the child has redefined does not pass.
    switch (parent_attr.Sockets->StateOf(ids)) {
      case srsBase:
      case srsInherited:
        if (own != srsInherited) return false;
        break;
      case srsHole:
        if (own != srsHole) return false;
        break;
      default:
        RaiseCaseError("A2.Sockets.State[IDS]");
    }
  }
  return true;
}

// Replaces the type's attribute by the parent's. The parent's is looked up before the slot is
// emptied, so a failed lookup leaves the type as it was.
void TMetaStructAlteration::InheritFromParent(TType* type, int32_t ida, TType* parent) {
  CheckAlteration();
  TAttr* inherited = RequireAttr(parent, ida);
  TAttrsRec old;
  type->Attrs->MakeHole(ida, old);
  // Owned here from now on: freed once nothing names it any more.
  std::unique_ptr<TAttr> own(old.State == amrsBase || old.State == amrsRedefined ? old.Attr : nullptr);
  // The descendants that inherit the type's attribute go first, so that the redirection below
  // finds them already on the parent's and makes none of them a copy of the attribute that goes.
  RepointInheritors(type, ida, old.Attr, inherited);
  // Moves the remaining references to the old attribute over to the parent's; any left behind
  // would dangle once own is destroyed at the end of the method.
  RedirectAttrRefs(old.Attr, inherited);
  type->Attrs->Put(ida, inherited);
  // The state has to change with the pointer, since it decides who owns the attribute. The source
  // is the direct parent, even when the parent inherits the attribute itself.
  type->Attrs->SetState(ida, amrsInherited);
  type->Attrs->SetSourceIDT(ida, parent->IDT);
}

}  // namespace qx
