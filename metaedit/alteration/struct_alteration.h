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
// resources and deletion with conglomerates (struct_edits.cpp). Every such operation raises the
// session error when no session is open. A descendant is walked once per path that leads to it;
// the walks find direct children through the declaration's child index.
//
// Invariants the edits keep: an inherited slot holds the very object of the parent slot it names
// as its source, a base or redefined slot its own object. Copy-on-write and the merges keep a
// type's NameAttr, PrimaryAttr and form references on the objects of its own slots with those
// identifiers, as a reload makes them.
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

  // A main or constant socket with vector svIn.
  static bool IsSourceSocket(const TSocket* socket);

protected:
  // The activity rules of one socket, run when no activity lock holds it back.
  virtual void RecalcSocketActivityNow(TType* type, int32_t ida, int32_t ids);

private:
  // The global declaration; "not assigned(MDecl)" when there is none.
  static TDeclaration& Decl();
  void CheckPlacement();
  bool MergeTypeProps(TType* source, TType* target, const TTypeProps& snapshot, int column);
  bool MergeResourceSlot(TType* source, TType* target, int32_t res_id);
  // The descendants of Type whose inherited slot IDA holds Old move onto New, and so on down.
  void RepointInheritors(TType* type, int32_t ida, TAttr* old_attr, TAttr* new_attr);
  void RepointResourceInheritors(TType* type, int32_t res_id, TResource* old_res, TResource* new_res);
  // The source socket switched off in the type and the descendants where it is on (the
  // deactivation of the socket activity rules).
  void SwitchOffSourceSocket(TType* type, int32_t ida, int32_t ids);
  // The mark a deleted socket gets, as far as the attribute deletion needs it now.
  static void MarkSocketDeleted(TAttr& attr, int32_t ids);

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

// The unit's log channel "omMetaStructAlteration".
const TSysLog& MetaStructAlterationLog();

// The one instance; nil outside the unit's start-up and shut-down.
TMetaStructAlteration* GetMetaStructAlteration();
// The unit's start-up: the instance, installed as the model's alteration sessions.
void MetaStructAlterationInitialize();
void MetaStructAlterationFinalize();

}  // namespace qx
