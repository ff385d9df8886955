// The structure alteration: the one object through which every change of the global declaration
// runs. It counts nested sessions and holds the metadata lock for the whole outermost one, stamps
// the declaration when a session opens, and at the outermost close either commits (placement
// check, changed signal, background save) or throws the changes away by reloading the stored
// declaration. It also owns the activity lock with its queue of deferred socket recalculations,
// the batch of new sockets and the numbering of conglomerates (entities created together).
//
// It is also the engine of every change of the declaration's structure and properties, which keeps
// the inheritance consistent: property snapshots applied to a type or an attribute and merged down
// into the descendant types under the rule codes of the reduction tables (props_propagation.cpp),
// copy-on-write of inherited attributes and resources, growth, holes, creation, renumbering of
// attributes and resources and deletion with conglomerates (struct_edits.cpp); the socket slots
// down the hierarchy: creation, propagation, relocation out of a collision and renumbering
// (socket_slots.cpp); the sockets' links, the walks along their chains, the activity of source
// sockets and the queries over sockets (socket_links.cpp). Every operation that changes the
// declaration raises the session error when no session is open. A descendant is walked once per
// path that leads to it; the walks find direct children through the declaration's child index.
//
// Invariants the edits keep: an inherited slot holds the very object of the parent slot it names
// as its source, a base or redefined slot its own object; a socket sits under the same IDS in
// every attribute that holds it, and its slot is base in exactly one of them (its origin).
// Copy-on-write and the merges keep a type's NameAttr, PrimaryAttr and form references on the
// objects of its own slots with those identifiers, as a reload makes them.
//
// A socket's mark byte (0 active, 1 inactive) belongs to its slot: an attribute that shares the
// slot shares the mark, a redefinition has its own.
//
// Sessions, lock depths and counters belong to the thread that opens the sessions; the save thread
// only copies the declaration under the metadata lock between sessions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/components/signals.h"
#include "foundation/files/syslog.h"
#include "metaedit/alteration/decl_props.h"
#include "metaedit/alteration/meta_save_thread.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/editing/alteration_intf.h"
#include "model/editing/meta_addr.h"
#include "platform/object.h"

namespace qx {

class TAtomPath;

class TMetaStructAlteration : public TObject, public IMetaAlteration {
public:
  // Starts the save thread and makes the property reduction tables, read from
  // "PropsReductionSettings.xml".
  TMetaStructAlteration();
  // Stops the save thread (after the save under way) and frees the reduction tables.
  ~TMetaStructAlteration() override;
  TMetaStructAlteration(const TMetaStructAlteration&) = delete;
  TMetaStructAlteration& operator=(const TMetaStructAlteration&) = delete;

  // --- sessions ---
  void BeginAlteration() override;
  // With no session open raises "Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)".
  // A commit that fails reloads the stored declaration and raises again. The metadata lock is left
  // in every case.
  void EndAlteration(bool save) override;
  bool InAlteration() const override { return alteration_deep_ > 0; }
  // "Сесиия модификации метаданных должна быть открыта (not hvAlteration)".
  void CheckAlteration() const override;
  int32_t AlterationDeep() const { return alteration_deep_; }

  // --- the declaration ---
  void RestoreDeclaration(bool restored) override;
  // A keeper that cannot be read leaves no global declaration and raises.
  void LoadDeclaration(TCustomIndexKeeper& keeper, bool restored) override;
  void CreateEmptyDeclaration() override;
  void EnsureDeclarationGUID(bool in_session) override;

  // --- the background save ---
  void RequestSave() override { save_thread_->RequestSave(); }
  void WaitSaveIdle() override { save_thread_->WaitIdle(); }
  bool IsSaving() const override { return save_thread_->Working(); }

  // --- signals ---
  TSignal& OnDeclarationLoaded() override { return *on_loaded_; }
  TSignal& OnDeclarationRestored() override { return *on_restored_; }
  TSignal& OnDeclarationChanged() override { return *on_changed_; }
  // Loaded or Restored, each followed by Changed.
  void NotifyLoaded();
  void NotifyRestored();
  void NotifyChanged();

  // --- activity lock ---
  void LockActivity() { ++activity_lock_deep_; }
  // The last unlock recalculates the queued sockets in queue order.
  void UnlockActivity();
  bool ActivityLocked() const { return activity_lock_deep_ > 0; }
  // Recalculates a socket's activity now, or queues its address while the activity lock is held
  // (a socket may be queued more than once).
  void RecalcSocketActivity(TType* type, int32_t ida, int32_t ids);
  // RecalcSocketActivity in the type, then in each of its direct children (one level).
  void RecalcSocketActivityTree(TType* type, int32_t ida, int32_t ids);

  // --- new-socket batch ---
  // The first level empties the list.
  void BeginNewSockets();
  // The last level clears the new mark of every listed socket.
  void EndNewSockets();
  void RegisterNewSocket(TSocket* socket);
  bool CollectingNewSockets() const { return new_socket_deep_ != 0; }

  // --- conglomerates ---
  // The first level takes number, or the next free number for 0.
  void BeginConglomerate(int32_t number = 0);
  // "ConglomerateLockDeep = 0" when none is open.
  void EndConglomerate();
  bool InConglomerate() const { return conglomerate_lock_deep_ != 0; }
  int32_t ConglomerateLockDeep() const { return conglomerate_lock_deep_; }
  int32_t CurrentConglomerate() const { return current_conglomerate_; }
  // The last conglomerate number given out; a renumbering of the numbers in use sets it anew.
  int32_t ConglomerateCounter() const { return last_conglomerate_; }
  void SetConglomerateCounter(int32_t value) { last_conglomerate_ = value; }
  // The entity's conglomerate number := the current one (0 outside a conglomerate).
  void StampConglomerate(TDeclEntity* entity) const;

  uint32_t SessionStartTick() const { return session_start_tick_; }
  uint32_t SaveTick() const { return save_tick_; }

  // --- property snapshots and their propagation ---
  // Nothing when the snapshot equals the type (the priority ancestor is not compared); else the
  // snapshot is applied and the change propagated.
  virtual void SetTypeProps(int32_t idt, const TTypeProps& props);
  // The type merge from Source into Target with the source's own snapshot and rule column 1, so
  // that only properties of code 1 can change; a changed target propagates.
  void CopyTypeProps(int32_t target_idt, int32_t source_idt);
  // Nothing when the snapshot equals the attribute. Else the type's attribute is made its own,
  // source sockets whose functional changes class are switched off, the snapshot applied and the
  // change propagated. A hole raises "Атрибут не найден".
  void SetAttrProps(int32_t idt, int32_t ida, const TAttrProps& props);
  // Nothing when the snapshot equals the socket; else it is written into the socket, whose links
  // are resolved from the type (a link's attribute made its own in the type it lies in). A socket
  // whose slot is not base raises "менять свойства можно только у базового сокета", a missing one
  // "Сокет не найден". Sockets are shared with the descendants: nothing propagates.
  void SetSocketProps(int32_t idt, int32_t ida, int32_t ids, const TSocketProps& props);
  // For each direct child in IDT order, the type merge from Type with the old snapshot, column 0
  // when Type is the child's priority ancestor, else 1; a changed child propagates on.
  void PropagateTypeProps(TType* type, const TTypeProps& old_props);
  // The change of the parent's attribute IDA into the child and on: copy-on-write where two
  // parents provide it, the slot merge, the settlement of a child's own attribute (inherited when
  // equivalent, else redefined); it goes on below a child that changed or does not redefine it.
  // Old nil: the parent's attribute as it is now is the old state. Nothing for a parent's hole.
  void PropagateAttr(int32_t ida, TType* parent, TType* child, const TAttrProps* old_props);
  // The slot merge from (Source, SrcIDA) into (Target, DstIDA); whether the target changed. A
  // missing slot or a hole is filled by inheritance (the slot then holds the source's very object,
  // which takes the number DstIDA); otherwise each property is taken by its rule code (column 0
  // when the target's slot records Source as its parent), written into the target's own
  // attribute. Snapshot nil: the source attribute as it is now.
  bool MergeAttrSlot(TType* source, int32_t src_ida, TType* target, int32_t dst_ida, const TAttrProps* snapshot);
  // A child's attribute is equivalent to its parent's: equal properties, as many socket slots, none
  // of them base, each inherited where the parent's holds a socket and a hole where it has one. A
  // parent socket slot in an unknown state raises "CASE OUT OF RANGE: A2.Sockets.State[IDS]".
  static bool AttrsEquivalent(const TAttr& child_attr, const TAttr& parent_attr);
  // The type gives up its own attribute IDA for the parent's: references to it anywhere (and the
  // descendants inheriting it) move to the parent's attribute, which the slot then inherits; the
  // type's attribute is freed.
  void InheritFromParent(TType* type, int32_t ida, TType* parent);

  // --- copy-on-write, growth and holes ---
  // An inherited slot gets a redefined copy, onto which the descendants inheriting the old object
  // move; the parent keeps its object. The type's attribute (possibly new).
  TAttr* OwnAttr(TType* type, int32_t ida);
  TResource* OwnResource(TType* type, int32_t res_id);
  // Hole slots appended to the type until it has Count, then the same for each descendant.
  void GrowAttrs(TType* type, int32_t count);
  void GrowResources(TType* type, int32_t count);
  // The slot emptied (an owned entity freed) and made a hole, in the type and every descendant.
  void MakeAttrHole(TType* type, int32_t ida);
  void ClearResourceSlot(TType* type, int32_t res_id);

  // --- creation ---
  // A new type from the snapshot, appended to the type table and stamped with the conglomerate.
  // Its parents' slots are not copied: AddParent of the metadata constructor aligns them.
  std::unique_ptr<TTypeAddr> CreateType(const TTypeProps& props);
  // A new base attribute at IDA (0: the next slot), stamped and propagated to the descendants. An
  // IDA whose slot is not a hole raises "ошибка алгоритма".
  std::unique_ptr<TAttrAddr> CreateAttr(int32_t idt, const TAttrProps& props, int32_t ida);

  // --- resources ---
  // The source's resource slot into the target and on down. A target left with a base slot raises
  // "недопустимая ситуация для ресурсов".
  void PropagateResource(int32_t res_id, TType* source, TType* target);
  // The type's resource slot renumbered, with its descendants'. An existing new slot raises
  // "недопустимая ситуация для ресурсов".
  void MoveResource(TType* type, int32_t old_res_id, int32_t new_res_id);

  // --- deletion: deleted entities stay in their slots ---
  // With its descendants, own attributes and conglomerate. A standard type raises "запрещено
  // удалять стандартные типы".
  void DeleteType(TType* type);
  // Marks the attribute deleted unless a parent still provides a live one, its base sockets and its
  // conglomerate with it, then goes on into the descendants. A standard attribute of a live type
  // raises "стандартные атрибуты можно удалять только в удаленном типе".
  void DeleteAttr(TType* type, int32_t ida);
  // Every live type, attribute and socket of the conglomerate; nothing for 0.
  void DeleteConglomerate(int32_t number);
  // Nothing for nil.
  void MarkDeleted(TDeclEntity* entity);
  // Every reference to From in the declaration (name and primary attributes of the types, the four
  // links of the sockets) made one to To. A nil end logs the reason and changes nothing.
  void RedirectAttrRefs(TAttr* from, TAttr* to);
  // Marks a live socket whose slot is base deleted and, unless NoGroup, its conglomerate with it;
  // any other socket is left alone.
  void DeleteSocket(TType* type, int32_t ida, bool no_group, int32_t ids);

  // --- attribute renumbering ---
  // The type's attribute OldIDA goes to slot NewIDA, in the type and every descendant. Onto a slot
  // that holds an attribute the two are merged (properties by the slot merge, sockets by
  // MergeSocketsWithin) and the old attribute is freed; the old slot is a hole everywhere after.
  void MoveAttr(TType* type, int32_t old_ida, int32_t new_ida);
  // The own sockets of the type's attribute OldIDA go to the same IDS of attribute NewIDA, whose
  // sockets there are relocated out of the way first.
  void MergeSocketsWithin(TType* type, int32_t old_ida, int32_t new_ida);

  // --- socket slots ---
  // The type's attribute (made its own when it grows) gets hole socket slots up to Count, and so
  // does every descendant's.
  void GrowSockets(TType* type, int32_t ida, int32_t count);
  // Unless already a hole, the slot is emptied (a base socket freed) in the type's own attribute,
  // then the same in every descendant.
  void MakeSocketHole(TType* type, int32_t ida, int32_t ids);
  // A new base socket from the snapshot (links resolved as SetSocketProps does) at IDS (0: the next
  // slot), stamped with the conglomerate, propagated to the descendants and registered while a
  // new-socket batch runs. A slot that is not a hole raises "ошибка алгоритма"; a missing
  // attribute "Атрибут не найден".
  std::unique_ptr<TSocketAddr> CreateSocket(int32_t idt, int32_t ida, int32_t ids, const TSocketProps& props);
  // The socket slot merge from the parent into the child, then on into the child's children while
  // it changed the child or the child does not redefine the attribute.
  void PropagateSocket(TType* parent, TType* child, int32_t ids, int32_t ida);
  // The socket slot merge; whether the child changed. A child lacking the slot gets the parent's
  // as inherited (a hole for a hole); a parent's hole empties the child's slot; a child's hole
  // takes the parent's socket; otherwise the child keeps its slot. A parent slot in an unknown
  // state raises "CASE OUT OF RANGE: srcA.Sockets.State[AIDS]".
  bool MergeSocketSlot(TType* parent, TType* child, int32_t ids, int32_t ida);
  // Every socket slot of the parent's attribute into the child's; a child socket that collides
  // (its origin is not the parent's) is relocated first.
  void PropagateSocketsTo(TType* parent, TType* child, int32_t ida);
  void PropagateSocketsToChildren(TType* type, int32_t ida);
  // The type where the socket of the slot is base, found up the inherited attribute and socket
  // slots (the first parent holding the very object); nil for a hole or a slot the type lacks. A
  // chain that breaks raises "ошибка алгоритма или структур".
  TType* SocketOrigin(TType* type, int32_t ida, int32_t ids);
  // The socket of the type's slot (with no socket there: of each descendant's) moved at its origin
  // to one above the largest MaxSocketCount of its origin, of OtherType's origin and of the type.
  void RelocateSocket(TType* type, int32_t ida, TType* other_type, int32_t ids);
  // The slot record OldIDS of the type's own attribute moved to NewIDS, its activity recalculated,
  // then propagated to the descendants and the old slot made a hole there.
  void MoveSocket(TType* type, int32_t ida, int32_t new_ids, int32_t old_ids);
  // The largest socket count of attribute IDA over the type and its descendants.
  int32_t MaxSocketCount(TType* type, int32_t ida);

  // --- links and chains (they read only the declaration: no session needed) ---
  // One step along the get (set) link: false when the socket has none. A get transport moves to
  // its restriction type, else to its attribute's value type (a set transport likewise along the
  // set link); every other kind stays in the type. Another kind raises
  // "CASE OUT OF RANGE: Socket.Kind".
  static bool GetStep(int32_t idt, int32_t ida, int32_t ids, int32_t& next_idt, int32_t& next_ida, int32_t& next_ids);
  static bool SetStep(int32_t idt, int32_t ida, int32_t ids, int32_t& next_idt, int32_t& next_ida, int32_t& next_ids);
  // The steps repeated until one fails; the last triple reached (the start when none succeeds).
  static void FollowGetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& end_idt, int32_t& end_ida, int32_t& end_ids);
  static void FollowSetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& end_idt, int32_t& end_ida, int32_t& end_ids);
  // The get chain from the socket's get link on: its last socket, with that socket's attribute
  // and type. A socket without a get link gives nil (Type the type of IDT, Attr nil).
  static TSocket* GetChainEnd(int32_t idt, const TSocket* socket, TType*& type, TAttr*& attr);
  // The set chain from the triple itself: its last socket, attribute and type.
  static void SetChainEnd(int32_t idt, int32_t ida, int32_t ids, TSocket*& socket, TAttr*& attr, TType*& type);
  // Where the chain's sockets lead: 2 for a constant socket; 0 when the last socket of the get
  // chain has the S flag; 1 when a transport on the get chain, or on the set chain of that last
  // socket, has the U or R flag; else 2.
  static int32_t ChainDirection(const TSocket* socket);
  // A transport along the get chain is reached through an attribute of several values.
  static bool ChainHasMultiAttr(const TSocket* socket);
  // The socket or one further along its get chain has the whole-array mark.
  static bool ChainHasFlag0(const TSocket* socket);
  // The largest element count a socket with the whole-array mark brings in, over the socket, its
  // get chain (with each step's set link), its context chain and the context chain of the get
  // chain's last socket.
  static int32_t MaxLinkedElementCount(const TAttr* attr, const TSocket* socket);
  // Whether the socket's get chain runs along the embedding path: each step a transport reached
  // through the step's attribute whose far set socket serves the step's element, and the first
  // transport's restriction type (if any) an ancestor of Type or Type itself. An outgoing socket
  // and kinds 1 to 4 give false; an empty path raises "(not assigned(AEmbed)) or (AEmbed.Len = 0)",
  // another kind "CASE OUT OF RANGE: Socket.Kind".
  bool SocketMatchesEmbedPath(TType* type, TType* owner, const TAtomPath* path, int32_t ids, int32_t ida);

  // --- activity of source sockets ---
  // Whether the socket should be active in the type: a base socket of an inherited attribute
  // always; otherwise it must feed an incoming functional (of the class, or a subclass of the
  // class, the origin's attribute has there when the slot is not base), CanActivate must hold, and
  // no other active main incoming socket may serve the same parameter dependently unless the
  // parameter takes several values.
  bool ShouldBeActive(TType* type, int32_t ida, int32_t ids);
  // Whether the functional the socket feeds can take what the socket's chain delivers (the value
  // flags, reverse, several values, the link permissions, the parameter code or the outgoing
  // functional's veto, the value type, the list answer), tested in that order. A socket that feeds
  // no functional (kind 4) asks only that the chain's end and the attribute its parameter number
  // names have related value types.
  bool CanActivate(TType* type, int32_t ida, int32_t ids);
  // Sets the source socket's mark (Inactive: 1) in the type and below: a deactivation always, an
  // activation when ShouldBeActive holds. With Log, a socket that is no source logs "сокет не
  // является началом источника данных" and a refused activation "источник не может быть
  // активирован".
  void SetSocketActive(TType* type, int32_t ida, bool log, bool inactive, int32_t ids);
  // Whether two source sockets of one attribute deliver different values: on an array attribute
  // sockets of different elements are; a constant one never is; otherwise their chains are walked
  // in step to a relation step that tells them apart. IDS1 = IDS2 raises "AIDS1 = AIDS2", a socket
  // that is no source "not SocketIsSource(Socket1)" (or 2).
  bool SourcesIndependent(TType* type, int32_t ida, int32_t ids1, int32_t ids2);

  // --- queries ---
  // A main or constant socket with vector svIn.
  static bool IsSourceSocket(const TSocket* socket);
  // A class-valued attribute whose value lives inside the object (ValuePhysic bit 3 clear).
  static bool IsInnerClassRef(const TAttr* attr);
  // The addresses resolved against the global declaration; nil when they designate nothing.
  static TType* TypeByAddr(const TTypeAddr& addr) { return addr.ResolveType(); }
  static TAttr* AttrByAddr(const TAttrAddr& addr) { return addr.ResolveAttr(); }
  static TSocket* SocketByAddr(const TSocketAddr& addr) { return addr.ResolveSocket(); }
  // Nil for IDT 0, a hole, or an identifier beyond its table.
  static TSocket* SocketByIDs(int32_t idt, int32_t ida, int32_t ids);
  // Whether a ValuePhysic byte is among the shapes of a mask (bit 64 refuses all; 32 single, 16
  // several, 8 simple, 4 interval). A multiplicity above 2 raises
  // "CASE OUT OF RANGE: Phys_Get_Element(AValPhys)".
  static bool PhysicAllowed(uint8_t physic, uint8_t mask);

protected:
  // The activity rules of one socket, run when no activity lock holds it back: a source socket
  // that feeds a functional gets the mark ShouldBeActive gives, unless the type shares the
  // attribute with its parent (the marks are the parent's).
  virtual void RecalcSocketActivityNow(TType* type, int32_t ida, int32_t ids);

private:
  // The global declaration; "not assigned(MDecl)" when there is none.
  static TDeclaration& Decl();
  // The type's attribute IDA; "Атрибут не найден" for a hole or a slot the type lacks.
  static TAttr* RequireAttr(const TType* type, int32_t ida);
  static TSockets& SocketsOf(const TType* type, int32_t ida);
  void CheckPlacement();
  bool MergeTypeProps(TType* source, TType* target, const TTypeProps& snapshot, int column);
  bool MergeResourceSlot(TType* source, TType* target, int32_t res_id);
  // The descendants of Type whose inherited slot IDA holds Old move onto New, and so on down.
  void RepointInheritors(TType* type, int32_t ida, TAttr* old_attr, TAttr* new_attr);
  void RepointResourceInheritors(TType* type, int32_t res_id, TResource* old_res, TResource* new_res);
  // The socket part of the snapshots: the snapshot written into a socket of the type's attribute
  // IDA, its links resolved from the type.
  void ApplySocketProps(TType* type, int32_t ida, TSocket& socket, const TSocketProps& props);
  // SetSocketActive in the type's children; a child that shares the type's attribute has the mark
  // already, and its own children are reached through it.
  void SetSocketActiveBelow(TType* type, int32_t ida, bool inactive, int32_t ids);

  uint32_t session_start_tick_ = 0;
  uint32_t save_tick_ = 0;
  int32_t activity_lock_deep_ = 0;
  std::vector<TSocket*> new_sockets_;  // not owned
  int32_t new_socket_deep_ = 0;
  int32_t conglomerate_lock_deep_ = 0;
  int32_t last_conglomerate_ = 0;
  int32_t current_conglomerate_ = 0;
  TAddrList deferred_sockets_;
  std::unique_ptr<TSignal> on_loaded_;
  std::unique_ptr<TSignal> on_restored_;
  std::unique_ptr<TSignal> on_changed_;
  int32_t alteration_deep_ = 0;
  std::unique_ptr<TMetaSaveThread> save_thread_;
};

// One conglomerate level for the length of a scope: BeginConglomerate(number) when made,
// EndConglomerate however the scope is left (while an exception leaves it, a failure of the end is
// logged, never raised over the first one).
class TConglomerateBlock {
public:
  explicit TConglomerateBlock(TMetaStructAlteration& alteration, int32_t number = 0);
  ~TConglomerateBlock() noexcept(false);
  TConglomerateBlock(const TConglomerateBlock&) = delete;
  TConglomerateBlock& operator=(const TConglomerateBlock&) = delete;

private:
  TMetaStructAlteration& alteration_;
  int exceptions_ = 0;
};

// The type of the global declaration; nil without a declaration and for an IDT outside its table.
TType* ModelTypeOrNil(int32_t idt);

// The unit's log channel "omMetaStructAlteration".
const TSysLog& MetaStructAlterationLog();

// The one instance; nil outside the unit's start-up and shut-down.
TMetaStructAlteration* GetMetaStructAlteration();
// The unit's start-up: the instance, installed as the model's alteration sessions.
void MetaStructAlterationInitialize();
void MetaStructAlterationFinalize();

}  // namespace qx
