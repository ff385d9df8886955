// What the object model asks of the metadata editing's alteration sessions. Every change of the
// global declaration runs inside a session; the session object lives above the model, which reaches
// it through this interface once the metadata editing has installed it at start-up.
#pragma once

#include "foundation/components/signals.h"
#include "model/meta/index_keeper.h"

namespace qx {

class IMetaAlteration {
public:
  virtual ~IMetaAlteration() = default;

  // Opens one nesting level; the outermost one pauses the background save, takes the metadata lock
  // and stamps the declaration.
  virtual void BeginAlteration() = 0;
  // Closes one level; the outermost one commits (save) or reloads the stored declaration.
  virtual void EndAlteration(bool save) = 0;
  virtual bool InAlteration() const = 0;
  // Raises when no session is open.
  virtual void CheckAlteration() const = 0;

  // Reloads the stored declaration through the metadata manager.
  virtual void RestoreDeclaration(bool restored) = 0;
  // Replaces the global declaration by the one read from the keeper.
  virtual void LoadDeclaration(TCustomIndexKeeper& keeper, bool restored) = 0;
  // The first, empty global declaration; raises "assigned(MDecl)" when one exists.
  virtual void CreateEmptyDeclaration() = 0;
  // Gives the declaration its GUID text when it has none.
  virtual void EnsureDeclarationGUID(bool in_session) = 0;

  // The background save: wake it, wait until no save runs, whether one runs.
  virtual void RequestSave() = 0;
  virtual void WaitSaveIdle() = 0;
  virtual bool IsSaving() const = 0;

  // Each is emitted with the alteration object as the parameter. Changed follows every commit and
  // every load; Restored a reload after a cancel or a failed commit; Loaded any other load.
  virtual TSignal& OnDeclarationLoaded() = 0;
  virtual TSignal& OnDeclarationRestored() = 0;
  virtual TSignal& OnDeclarationChanged() = 0;
};

// One session level for the length of a scope: BeginAlteration when made; when the scope is left
// normally (its end, a return) EndAlteration saves and a failed save is raised; when an exception
// leaves it, EndAlteration ends without saving and the exception passes on (a failure of that end
// is logged, never raised over the first one). Cancel ends the level without saving at once.
class TAlterationBlock {
public:
  explicit TAlterationBlock(IMetaAlteration& alteration);
  ~TAlterationBlock() noexcept(false);
  TAlterationBlock(const TAlterationBlock&) = delete;
  TAlterationBlock& operator=(const TAlterationBlock&) = delete;

  void Cancel();

private:
  IMetaAlteration& alteration_;
  int exceptions_ = 0;
  bool open_ = true;
};

// The installed session object; nil until the metadata editing has started (and after it ended).
void SetMetaAlteration(IMetaAlteration* alteration);
IMetaAlteration* MetaAlteration();

}  // namespace qx
