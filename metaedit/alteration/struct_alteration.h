// The structure alteration: the one object through which every change of the global declaration
// runs. It counts nested sessions and holds the metadata lock for the whole outermost one, stamps
// the declaration when a session opens, and at the outermost close either commits (placement
// check, changed signal, background save) or throws the changes away by reloading the stored
// declaration. It also owns the activity lock with its queue of deferred socket recalculations,
// the batch of new sockets and the numbering of conglomerates (entities created together).
//
// Sessions, lock depths and counters belong to the thread that opens the sessions; the save thread
// only copies the declaration under the metadata lock between sessions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/components/signals.h"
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

protected:
  // The activity rules of one socket, run when no activity lock holds it back.
  virtual void RecalcSocketActivityNow(TType* type, int32_t ida, int32_t ids);

private:
  void CheckPlacement();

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

// The one instance; nil outside the unit's start-up and shut-down.
TMetaStructAlteration* GetMetaStructAlteration();
// The unit's start-up: the instance, installed as the model's alteration sessions.
void MetaStructAlterationInitialize();
void MetaStructAlterationFinalize();

}  // namespace qx
