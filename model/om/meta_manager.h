// The metadata manager: by the run mode of the data layer it decides where the metadata image comes
// from at start-up, which image is current, how a new image reaches the database, the local files
// and the declaration, and what follows each metadata change.
//
// Two holders: the database image (the stored object IDO 2, read in a read block when the store has
// a data version) and a local file image in the meta folder (meta\path, default "meta"):
// "MetaLocal.xml" for a local start, "MetaClient.xml" for a remote client. The server writes the
// clients' copy into meta\ServerUpdatePath. "MetaAuto.xml" is applied at start when its version
// differs from the database's, unless meta\AutoApply is off; the applied file's SHA-256 is logged,
// and the image it replaced stays in the journal (the earlier new-metadata action). An image's
// version is its MetaUID text; versions compare as exact strings.
//
// State bits: 0 initialised, 1 local saving on, 2 applying (the manager's own applying and
// recalculation, during which the commit hook does nothing). Runs on the main thread, except
// NewEmptyKeeper and StoreSavedImage, which the background save calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "model/editing/meta_manager_intf.h"
#include "model/meta/meta_objects.h"
#include "model/om/om_users.h"
#include "model/transactions/actions.h"
#include "platform/object.h"

namespace qx {

class TObjectModel;

enum TMetaManagerMode : int32_t { armServer = 0, armClient = 1, armLocal = 2 };

constexpr uint8_t kMetaStateInit = 1;
constexpr uint8_t kMetaStateLocalSaving = 2;
constexpr uint8_t kMetaStateApplying = 4;

constexpr char kMetaLocalFile[] = "MetaLocal.xml";
constexpr char kMetaClientFile[] = "MetaClient.xml";
constexpr char kMetaAutoFile[] = "MetaAuto.xml";

// The version text of an image (empty for nil).
std::string MetaImageVersion(const PObj image);
// The lower-case hexadecimal SHA-256 of the image's stored bytes (as files carry them).
std::string MetaImageDigest(const PObj image);

class TMetaManager : public TObject, public IMetaManager, public IMetaImageReceiver {
public:
  TMetaManager();
  ~TMetaManager() override;
  TMetaManager(const TMetaManager&) = delete;
  TMetaManager& operator=(const TMetaManager&) = delete;

  // The object model whose start-up the manager drives (not owned); the data starter sets it.
  TObjectModel* ObjectModel = nullptr;

  // Makes the holders of the mode (modes 1 and 2 a local one, "CASE OUT OF RANGE: AMode" above
  // 2; mode 0 a database one unless the user is the designer, mode 2 always), keeps mode and user
  // kind and sets bit 0. Installs the manager as the model's metadata manager and image receiver.
  void Init(int32_t mode, uint8_t user_kind);
  // The start by mode, as a long job; see the unit's comment and the source for the steps.
  void Start(bool force_local_apply);
  // Local saving ends (armLocal).
  void Stop();

  int32_t Mode() const { return mode_; }
  uint8_t UserKind() const { return user_kind_; }
  uint8_t State() const { return state_; }
  bool LocalDiffers() const { return local_differs_; }
  // The declaration's version when RecalcAfterMetaChange last ran.
  const std::string& LastRecalcVersion() const { return last_recalc_version_; }
  TMetaObjectLocal* LocalImage() const { return local_.get(); }
  TMetaObjectService* DBImage() const { return db_.get(); }
  // True when all bits are set; else "недопустимое состояние" when Raise.
  bool HasState(uint8_t mask, bool raise) const;

  // The file of the mode in the meta folder: 1 "MetaClient.xml", 2 "MetaLocal.xml".
  static std::string FileNameForMode(int32_t mode);

  // --- images ---
  // A keeper over the current image (not owned by the keeper; nil image: an empty keeper). Waits
  // first until the background save has nothing pending.
  std::unique_ptr<TCustomIndexKeeper> CurrentImageKeeper();
  std::unique_ptr<TCustomIndexKeeper> NewEmptyKeeper();
  // Requires bit 0. A saved image whose version differs from the local one becomes the local
  // image (and file).
  void StoreSavedImage(TCustomIndexKeeper& keeper);
  void LocalVersion(bool reload, std::string& text);
  void DBVersion(std::string& text);
  void ReloadFromDB();
  bool ReloadFromLocal();
  // armLocal only: "MetaAuto.xml" becomes a copy of "MetaLocal.xml". Answers whether it did: false
  // in any other mode (nothing touched) and when the copy failed (no "MetaAuto.xml" left then).
  bool PublishLocalAsAuto();

  // --- applying ---
  // Requires armServer or armLocal; a new-metadata action in a modify block of its own.
  void ApplyNewMeta(const PObj blob);
  // The new-metadata action's call back.
  void OnNewMeta(PObj image) override;
  void AutoApply();
  void ApplyLocalToDB(bool force);
  void CompareImages();

  // --- local saving (armLocal only: "Mode <> armLocal") ---
  void StartLocalSaving();
  void StopLocalSaving();
  void OnEngineBeginModify();
  // Creates the settings objects that new settings relations lack on the root object.
  void RecalcAfterMetaChange();
  void LogMetaState();

  // IMetaManager
  std::unique_ptr<TCustomIndexKeeper> StoredKeeper() override { return CurrentImageKeeper(); }
  std::unique_ptr<TCustomIndexKeeper> NewKeeper() override { return NewEmptyKeeper(); }
  void StoreKeeper(TCustomIndexKeeper& keeper) override { StoreSavedImage(keeper); }

private:
  void StartServer();
  void StartClient();
  void StartLocal(bool force_local_apply);
  void ApplyImage(const PObj image);
  void StoreLocalImage(const PObj blob);
  void LoadDB();
  bool DBHasImage() const;
  TObjectModel& Model();
  std::string MetaFile(const char* name) const;

  int32_t mode_ = armServer;
  uint8_t user_kind_ = 0;
  // Atomic: the background save reads the state and sets local_differs_ (under images_lock_) while
  // the main thread changes the state and reads local_differs_.
  std::atomic<uint8_t> state_{0};
  std::atomic<bool> local_differs_{false};
  std::string last_recalc_version_;
  std::unique_ptr<TMetaObjectLocal> local_;
  std::unique_ptr<TMetaObjectService> db_;
  // Held while a holder is read or replaced: the background save writes the local image and
  // compares both.
  mutable std::recursive_mutex images_lock_;
};

// The one manager: nil outside the unit's start-up and shut-down.
TMetaManager* GlobalMetaManager();
void MetaManagerInitialize();
void MetaManagerFinalize();

// The database holder's read block over the installed transaction engine and object service.
IMetaReadBlock& EngineMetaReadBlock();

}  // namespace qx
