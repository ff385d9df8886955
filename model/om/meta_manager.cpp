/*
 * Chooses a metadata image by run mode, feeds it to the declaration and carries later images
 * between the file, the database and the declaration. Init must come first, since it makes the
 * holders that the start steps fill. A new image goes to the database as an action in ApplyNewMeta
 * and comes back through OnNewMeta, which refreshes the holders and the declaration. Both holders
 * are shared with the background save under images_lock_, so the reload and apply paths copy an
 * image under the lock and use the copy after releasing it. In a designer's local run the engine
 * hook also leads each modify block to RecalcAfterMetaChange.
 */
#include "model/om/meta_manager.h"

#include <utility>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/sha256.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/long_job.h"
#include "model/declared/decl_keeper.h"
#include "model/declared/declaration.h"
#include "model/editing/alteration_intf.h"
#include "model/meta/index_keeper.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/files.h"

namespace qx {

namespace {

// The key MetaImageVersion probes before it asks for a version; an image without it counts as
// having no version.
constexpr int32_t kRootMetaUID = 1;
// The model's root object: the one object of the Superclass.
constexpr TIDO kRootObjectIDO = 1;

const TSysLog& ManagerLog() {
  static const TSysLog log("omMetaManager");
  return log;
}

std::unique_ptr<TMetaManager> g_manager;

// For callers that cannot go on without the editing sessions. CurrentImageKeeper and
// ApplyLocalToDB ask MetaAlteration() themselves, because for them a missing interface just means
// there is no save to wait for.
IMetaAlteration& Alteration() {
  IMetaAlteration* a = MetaAlteration();
  if (a == nullptr) RaiseError("сессии изменения метаданных не подключены", false);
  return *a;
}

// A keeper over a copy of the image; nil gives an empty keeper.
std::unique_ptr<TCustomIndexKeeper> KeeperOverCopy(const PObj image) {
  if (image == nullptr) return NewContainerKeeper();
  // The copy lets the keeper outlive the caller's hold on images_lock_, after which the holder may
  // replace its image.
  return ContainerKeeperOn(std::make_unique<TObjMaker>(ObjCopy(image), true));
}

// Holds the applying bit for a scope and gives back the bit as it found it.
class TApplyingScope {
public:
  explicit TApplyingScope(std::atomic<uint8_t>& state) : state_(state) {
    // fetch_or sets the bit and returns the former state in one atomic step. With state 3
    // (initialised, local saving) the outer scope makes it 7 and has had_ false; a nested scope
    // finds the bit set and leaves it, and the outer one brings the state back to 3.
    had_ = (state_.fetch_or(kMetaStateApplying) & kMetaStateApplying) != 0;
  }
  ~TApplyingScope() {
    if (!had_) state_ &= static_cast<uint8_t>(~kMetaStateApplying);
  }
  TApplyingScope(const TApplyingScope&) = delete;
  TApplyingScope& operator=(const TApplyingScope&) = delete;

private:
  std::atomic<uint8_t>& state_;
  bool had_ = false;
};

// The database holder's read block over the installed engine and object service.
class TEngineReadBlock : public IMetaReadBlock {
public:
  void BeginRead() override { InstalledTransactionEngine().BeginRead(); }
  void EndRead() override { InstalledTransactionEngine().EndRead(); }
  bool HasSession() override {
    // A store without a data version holds no metadata yet.
    TSessionContext* context = ThreadContext();
    return context != nullptr && context->State() != nullptr && context->HasDataVersion() && ObjService() != nullptr;
  }
  // Makes no checks of its own: HasSession must have answered true on this thread, as the context
  // and the service are used directly.
  TObjAccessHolder ObjGet(TIDO ido) override { return ObjService()->ObjGet(ThreadContext()->State(), ido); }
};

}  // namespace

// An image without the root key gives the same empty text as nil, so in a comparison the two count
// as equal versions.
std::string MetaImageVersion(const PObj image) {
  if (image == nullptr) return {};
  auto keeper = ContainerKeeperOn(std::make_unique<TObjMaker>(image, false));
  if (!keeper->HasValue(kRootMetaUID)) return {};
  std::string text;
  DeclarationKeeper().ImageMetaUID(*keeper, text);
  return text;
}

std::string MetaImageDigest(const PObj image) {
  TCellHolder packed(ObjCopy(image));
  return SHA256Hex(packed.get(), static_cast<size_t>(CellSize(packed.get())));
}

IMetaReadBlock& EngineMetaReadBlock() {
  // One shared block is enough: it has no fields and looks up the engine and the thread's context
  // at each call.
  static TEngineReadBlock block;
  return block;
}

TMetaManager::TMetaManager() = default;

TMetaManager::~TMetaManager() {
  // The global pointers are cleared only while they still name this object, so a manager installed
  // later stays connected. The engine hook holds a raw this and must go before the object does;
  // the engine itself may already be gone, hence the nil test.
  if (MetaManager() == this) SetMetaManager(nullptr);
  if (MetaImageReceiver() == this) SetMetaImageReceiver(nullptr);
  TTransactionEngine* engine = TransactionEngine();
  if (engine != nullptr && HasState(kMetaStateLocalSaving, false)) engine->OnBeginModify = nullptr;
}

std::string TMetaManager::FileNameForMode(int32_t mode) {
  switch (mode) {
    case armClient: return kMetaClientFile;
    case armLocal: return kMetaLocalFile;
  }
  RaiseCaseError("AMode");
}

std::string TMetaManager::MetaFile(const char* name) const { return PathCombine(QXGlobalInfo().MetaPath(), name); }

bool TMetaManager::HasState(uint8_t mask, bool raise) const {
  // All bits of the mask must be set. State 3 satisfies masks 1, 2 and 3, but not 5, since 3 & 5
  // is 1.
  const bool has = (state_ & mask) == mask;
  if (!has && raise) RaiseError("недопустимое состояние", false);
  return has;
}

bool TMetaManager::DBHasImage() const {
  std::lock_guard<std::recursive_mutex> lock(images_lock_);
  return db_ != nullptr && db_->HasBlob();
}

TObjectModel& TMetaManager::Model() {
  if (ObjectModel == nullptr) RaiseError("not assigned(ObjectModel)", false);
  return *ObjectModel;
}

void TMetaManager::Init(int32_t mode, uint8_t user_kind) {
  // Checked before anything is built, so a bad mode leaves the manager as it was.
  if (mode < armServer || mode > armLocal) RaiseCaseError("AMode");
  std::unique_ptr<TMetaObjectLocal> local;
  if (mode == armClient || mode == armLocal)
    local = std::make_unique<TMetaObjectLocal>(MetaFile(FileNameForMode(mode).c_str()));
  std::unique_ptr<TMetaObjectService> db;
  if ((mode == armServer && user_kind != kUserKindDesigner) || mode == armLocal)
    db = std::make_unique<TMetaObjectService>();
  {
    std::lock_guard<std::recursive_mutex> lock(images_lock_);
    local_ = std::move(local);
    db_ = std::move(db);
  }
  mode_ = mode;
  user_kind_ = user_kind;
  state_ |= kMetaStateInit;
  // Installed last, so that a call arriving through either interface finds the mode and the
  // holders in place.
  SetMetaManager(this);
  SetMetaImageReceiver(this);
}

void TMetaManager::LoadDB() {
  if (db_ == nullptr) return;
  // The database is read into a temporary holder without images_lock_, so a slow read does not
  // hold up the background save. The temporary dies at return, hence the copy. A read that finds
  // no image clears the one held before.
  TMetaObjectService read;
  LoadServiceMetadata(read, EngineMetaReadBlock());
  std::lock_guard<std::recursive_mutex> lock(images_lock_);
  db_->SetBlob(read.HasBlob() ? ObjCopy(read.Blob()) : nullptr);
}

void TMetaManager::Start(bool force_local_apply) {
  HasState(kMetaStateInit, true);
  TLongJob job("FA56EDA7-7B16-461C-8BBF-BCF34F3FEFB8", "Запуск менеджера метаданных", kJobTimed, 0, 0);
  switch (mode_) {
    case armServer: StartServer(); return;
    case armClient: StartClient(); return;
    case armLocal: StartLocal(force_local_apply); return;
  }
  RaiseCaseError("Mode");
}

void TMetaManager::StartServer() {
  LoadDB();
  if (!DBHasImage()) RaiseError("В базе данных отсутствую метаданные", false);
  Alteration().RestoreDeclaration(false);
  AutoApply();
  Model().RunTypePlugins(1);
  Model().ConnectRestoreSignal();
  const std::string folder = QXGlobalInfo().ServerUpdatePath();
  // The clients' file is written after AutoApply, so it carries the image that AutoApply may just
  // have put into the database.
  ForceDirectories(folder);
  std::lock_guard<std::recursive_mutex> lock(images_lock_);
  db_->SaveToFile(PathCombine(folder, kMetaClientFile));
}

void TMetaManager::StartClient() {
  {
    std::lock_guard<std::recursive_mutex> lock(images_lock_);
    local_->Load();
    if (!local_->HasBlob()) RaiseError("клиент не получил метаданных", false);
  }
  Alteration().RestoreDeclaration(false);
  Model().RunTypePlugins(1);
  Model().ConnectRestoreSignal();
}

void TMetaManager::StartLocal(bool force_local_apply) {
  if (user_kind_ != kUserKindDesigner) {
    LoadDB();
    if (!DBHasImage()) RaiseError("Локальный запуск не возможен, т.к. в базе отсутствуют метаданные", false);
    Alteration().RestoreDeclaration(false);
    AutoApply();
    Model().RunTypePlugins(1);
    Model().ConnectRestoreSignal();
    // This branch returns before StartLocalSaving hooks the engine, so the recalculation is called
    // directly here.
    RecalcAfterMetaChange();
    return;
  }
  bool have_local = false;
  {
    std::lock_guard<std::recursive_mutex> lock(images_lock_);
    local_->Load();
    have_local = local_->HasBlob();
  }
  // The designer's own file comes first, then the database's image, and with neither the type tree
  // is built from scratch. The database image goes into a temporary holder and on to local_; db_
  // is not filled here.
  if (!have_local) {
    TMetaObjectService from_db;
    LoadServiceMetadata(from_db, EngineMetaReadBlock());
    if (from_db.HasBlob()) {
      std::lock_guard<std::recursive_mutex> lock(images_lock_);
      local_->Assign(ObjCopy(from_db.Blob()));
    } else {
      Model().BuildInitialTypeTree();
    }
  }
  Alteration().RestoreDeclaration(false);
  Model().EnsureSystemClasses();
  CompareImages();
  Model().ConnectRestoreSignal();
  // Runs before the hook is installed and under the applying bit, so sending the image does not
  // set off a recalculation.
  if (InstalledTransactionEngine().IsEmptyDatabase()) ApplyLocalToDB(force_local_apply);
  StartLocalSaving();
  // Comes after StartLocalSaving, so modify blocks opened by the upgrade already pass through
  // OnEngineBeginModify.
  if (IModelConstructor* constructor = ModelConstructor(); constructor != nullptr) constructor->UpgradeMetadata();
  LogMetaState();
}

void TMetaManager::Stop() {
  if (mode_ == armLocal) StopLocalSaving();
}

// --- images ---

std::unique_ptr<TCustomIndexKeeper> TMetaManager::CurrentImageKeeper() {
  // Must stay ahead of the lock. The background save takes images_lock_ in StoreSavedImage, so
  // waiting for it with the lock held would block both threads for good.
  if (IMetaAlteration* a = MetaAlteration()) a->WaitSaveIdle();
  std::lock_guard<std::recursive_mutex> lock(images_lock_);
  switch (mode_) {
    case armServer: return KeeperOverCopy(db_ ? db_->Blob() : nullptr);
    case armClient: return KeeperOverCopy(local_ ? local_->Blob() : nullptr);
    case armLocal:
      // The designer works on the local file's image, the other users of a local start on the
      // database's.
      if (user_kind_ == kUserKindDesigner) return KeeperOverCopy(local_ ? local_->Blob() : nullptr);
      return KeeperOverCopy(db_ ? db_->Blob() : nullptr);
  }
  RaiseCaseError("Mode");
}

std::unique_ptr<TCustomIndexKeeper> TMetaManager::NewEmptyKeeper() { return NewContainerKeeper(); }

void TMetaManager::StoreSavedImage(TCustomIndexKeeper& keeper) {
  HasState(kMetaStateInit, true);
  auto* container = dynamic_cast<TContainerIndexKeeper*>(&keeper);
  if (container == nullptr) RaiseError("недопустимый хранитель метаданных", false);
  // The image is taken out of the keeper and now belongs to blob, so the caller should not count
  // on the keeper's contents afterwards.
  TCellHolder blob(container->ExtractObject());
  std::string local_version;
  LocalVersion(false, local_version);
  // Only the version texts are compared: an image with the same MetaUID is dropped and the file is
  // not rewritten.
  if (MetaImageVersion(blob.get()) != local_version) StoreLocalImage(blob.get());
}

void TMetaManager::StoreLocalImage(const PObj blob) {
  switch (mode_) {
    case armClient:
    case armLocal: {
      std::lock_guard<std::recursive_mutex> lock(images_lock_);
      // A copy, because StoreSavedImage frees its blob on return.
      local_->Assign(ObjCopy(blob));
      // Takes images_lock_ a second time on this thread, which works because the mutex is
      // recursive.
      if (mode_ == armLocal) CompareImages();
      return;
    }
  }
  // armServer ends here, as it has no local holder to store into.
  RaiseCaseError("Mode");
}

void TMetaManager::LocalVersion(bool reload, std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(images_lock_);
  if (local_ == nullptr) {
    text.clear();
    return;
  }
  if (reload) local_->Load();
  text = MetaImageVersion(local_->Blob());
}

void TMetaManager::DBVersion(std::string& text) {
  // Reads the database afresh, so db_ may now hold a newer image than the declaration.
  // ReloadFromDB is the call that also applies it.
  LoadDB();
  std::lock_guard<std::recursive_mutex> lock(images_lock_);
  text = MetaImageVersion(db_ ? db_->Blob() : nullptr);
}

void TMetaManager::ReloadFromDB() {
  LoadDB();
  TCellHolder copy;
  {
    std::lock_guard<std::recursive_mutex> lock(images_lock_);
    if (db_ != nullptr && db_->HasBlob()) copy.reset(ObjCopy(db_->Blob()));
  }
  // Applied after the lock is released. With no image in the database the copy is nil, and
  // ApplyImage falls back to RestoreDeclaration.
  ApplyImage(copy.get());
}

bool TMetaManager::ReloadFromLocal() {
  TCellHolder copy;
  {
    std::lock_guard<std::recursive_mutex> lock(images_lock_);
    if (local_ == nullptr || !local_->HasBlob()) return false;
    copy.reset(ObjCopy(local_->Blob()));
  }
  ApplyImage(copy.get());
  return true;
}

bool TMetaManager::PublishLocalAsAuto() {
  if (mode_ != armLocal) return false;
  const std::string auto_file = MetaFile(kMetaAutoFile);
  // Deleted first so that a failed copy cannot leave an older file for AutoApply to pick up at the
  // next start.
  DeleteFile(auto_file);
  return CopyFile(MetaFile(kMetaLocalFile), auto_file, false);
}

// --- applying ---

void TMetaManager::ApplyImage(const PObj image) {
  // Nil leaves the choice of image to RestoreDeclaration, which suits callers that have just
  // filled db_. An image that is passed in is loaded as it stands, and neither holder changes.
  if (image == nullptr) {
    Alteration().RestoreDeclaration(false);
    return;
  }
  std::unique_ptr<TCustomIndexKeeper> keeper = KeeperOverCopy(image);
  Alteration().LoadDeclaration(*keeper, false);
}

void TMetaManager::ApplyNewMeta(const PObj blob) {
  if (mode_ != armServer && mode_ != armLocal) RaiseError("not (Mode in [armServer, armLocal])", false);
  TTransactionEngine& engine = InstalledTransactionEngine();
  TModifyBlock block(engine);
  TActionNewMeta action;
  action.SetImageFromStream(blob);
  // The holders are not updated here; that happens when the action calls OnNewMeta. A refused
  // action becomes an exception, so callers need no result to test.
  if (!engine.ExecuteAction(action)) RaiseError("действие не выполнено", false);
}

void TMetaManager::OnNewMeta(PObj image) {
  switch (mode_) {
    case armServer:
      {
        std::lock_guard<std::recursive_mutex> lock(images_lock_);
        db_->SetBlob(ObjCopy(image));
      }
      ApplyImage(nullptr);
      return;
    case armClient:
      RaiseAlgorithmError("в режиме \"клиент\" получено недопустимое событие");
    case armLocal:
      if (user_kind_ == kUserKindDesigner) {
        // Neither holder is touched, so the designer's local image stays as it is and LocalDiffers
        // keeps its former answer until the next compare.
        ApplyImage(image);
        ManagerLog().Write(
            "метаданные взяты из транзакции, но не помещены в локальное хранилище, так как пользователь - дизайнер");
        return;
      }
      {
        std::lock_guard<std::recursive_mutex> lock(images_lock_);
        db_->SetBlob(ObjCopy(image));
        // The file is read on first need, and the new image becomes the local one only if there is
        // no file. Once a local image is in memory, kUserKindUser has it replaced and other kinds
        // keep theirs.
        if (!local_->HasBlob()) {
          local_->Load();
          if (!local_->HasBlob()) local_->Assign(ObjCopy(image));
        } else if (user_kind_ == kUserKindUser) {
          local_->Assign(ObjCopy(image));
        }
      }
      // db_ already holds the new image at this point; rebuilding the declaration earlier would
      // work from the old one.
      ApplyImage(nullptr);
      CompareImages();
      return;
  }
  RaiseCaseError("Mode");
}

void TMetaManager::AutoApply() {
  const std::string file = MetaFile(kMetaAutoFile);
  if (!ACValueAsBool(GetConfigValue("meta", "AutoApply"), true)) {
    if (FileExists(file)) ManagerLog().Write("Файл автоприменения пропущен: meta\\AutoApply выключен");
    return;
  }
  TCellHolder blob(FileExists(file) ? ObjLoadFromFile(file) : nullptr);
  if (blob.get() == nullptr) return;
  std::string db_version;
  {
    std::lock_guard<std::recursive_mutex> lock(images_lock_);
    db_version = MetaImageVersion(db_ ? db_->Blob() : nullptr);
  }
  // The file is not removed after use, so without this test the same image would be applied again
  // at every start.
  if (db_version == MetaImageVersion(blob.get())) {
    ManagerLog().Write("Файл автоприменения содержит ту же версию метаданных... пропускается");
    return;
  }
  // Taken before the apply, so it describes the image as read from the file. Both log lines are
  // written only if ApplyNewMeta did not throw.
  const std::string digest = MetaImageDigest(blob.get());
  ApplyNewMeta(blob.get());
  ManagerLog().Write("Метаданные загружены из файла \"" + file + "\"");
  ManagerLog().Write("SHA-256 примененного файла: " + digest);
}

void TMetaManager::ApplyLocalToDB(bool force) {
  TApplyingScope applying(state_);
  // local_differs_ is true only when both images exist and their versions differ, so when either
  // is missing only force gets past this test.
  if (!force && !local_differs_) return;
  // Lets a pending save reach local_ first. As in CurrentImageKeeper, the wait has to come before
  // the lock.
  if (IMetaAlteration* a = MetaAlteration()) a->WaitSaveIdle();
  TCellHolder copy;
  {
    std::lock_guard<std::recursive_mutex> lock(images_lock_);
    if (local_ == nullptr || !local_->HasBlob()) return;
    copy.reset(ObjCopy(local_->Blob()));
  }
  ApplyNewMeta(copy.get());
}

void TMetaManager::CompareImages() {
  std::lock_guard<std::recursive_mutex> lock(images_lock_);
  local_differs_ = mode_ == armLocal && local_ != nullptr && db_ != nullptr && local_->HasBlob() && db_->HasBlob() &&
                   MetaImageVersion(local_->Blob()) != MetaImageVersion(db_->Blob());
}

// --- local saving ---

void TMetaManager::StartLocalSaving() {
  if (mode_ != armLocal) RaiseError("Mode <> armLocal", false);
  state_ |= kMetaStateLocalSaving;
  // The hook captures a raw this, so it has to be taken off by StopLocalSaving or the destructor
  // before the manager goes.
  InstalledTransactionEngine().OnBeginModify = [this] { OnEngineBeginModify(); };
  CompareImages();
}

void TMetaManager::StopLocalSaving() {
  state_ &= static_cast<uint8_t>(~kMetaStateLocalSaving);
  if (TTransactionEngine* engine = TransactionEngine()) engine->OnBeginModify = nullptr;
}

void TMetaManager::OnEngineBeginModify() {
  if (mode_ != armLocal) RaiseError("Mode <> armLocal", false);
  // RecalcAfterMetaChange opens a modify block itself, which would call this hook again; the
  // applying bit breaks the circle.
  if (HasState(kMetaStateApplying, false)) return;
  RecalcAfterMetaChange();
}

void TMetaManager::RecalcAfterMetaChange() {
  // Leaves without noting the version, so the first call after the replay still does the work.
  if (QXGlobalInfo().Replaying != 0) return;
  TDeclaration* d = MDecl();
  const std::string version = d == nullptr ? std::string() : d->MetaUID;
  // The hook runs for each modify block, so an unchanged version has to end cheaply. An empty
  // version matches the initial empty text and does nothing.
  if (version == last_recalc_version_) return;
  TApplyingScope applying(state_);
  TTransactionEngine& engine = InstalledTransactionEngine();
  // A settings relation whose object the root object lacks: a late-filled class reference with a
  // counterpart whose value on the root object is empty.
  auto is_candidate = [](TStructVal& root, TAttr* a) {
    if (!a->Flag(2) || a->AType == nullptr || !a->AType->IsClass() || a->PairedAttr == nullptr) return false;
    std::unique_ptr<TCustomVal> value = root.ReadAttr(a->IDA, 0);
    return value == nullptr || value->IsEmpty();
  };
  bool any = false;
  {
    // The first pass only looks for one candidate, so that no modify block is opened when nothing
    // is lacking.
    TReadBlock read(engine);
    // The version is not noted here either, so the check is repeated at a later modify block.
    if (ThreadContext()->IsInitialVersion()) return;
    std::unique_ptr<TStructVal> root = TStructVal::CreateByID(kRootObjectIDO);
    TType* type = root->Type();
    TAttr* a = nullptr;
    while (!any && type != nullptr && type->NextAttr(a)) any = is_candidate(*root, a);
  }
  if (any) {
    TModifyBlock block(engine);
    // Read again, since the first root object belonged to the read block that has ended.
    std::unique_ptr<TStructVal> root = TStructVal::CreateByID(kRootObjectIDO);
    TActionDObjSetCurrent current;
    current.SetAddress(TAtomDataAddr::CreateFor(kRootObjectIDO));
    // Makes the root object current before the recalculations, whose paths hold a single step, the
    // attribute, and name no object.
    engine.ExecuteAction(current);
    TType* type = root->Type();
    TAttr* a = nullptr;
    while (type != nullptr && type->NextAttr(a)) {
      // Tested again for each attribute, because the first pass stopped at its first hit.
      if (!is_candidate(*root, a)) continue;
      auto path = std::make_unique<TAtomPath>();
      path->AddStepOf(static_cast<uint32_t>(a->IDA), 0);
      TActionRecalc recalc;
      recalc.SetPath(std::move(path));
      engine.ExecuteAction(recalc);
    }
  }
  // Noted last: an exception above leaves the old version in place, and the next modify block
  // tries again.
  last_recalc_version_ = version;
}

void TMetaManager::LogMetaState() {
  TDeclaration* d = MDecl();
  if (d == nullptr) return;
  ManagerLog().WriteFmt("Метаданные: модификация-%d изменены-%s", d->MetaNumber, d->LastChange);
}

// --- the unit ---

TMetaManager* GlobalMetaManager() { return g_manager.get(); }

void MetaManagerInitialize() {
  // Creates the log at start-up instead of at the first message. A second call of this function
  // keeps the existing manager.
  ManagerLog();
  if (!g_manager) g_manager = std::make_unique<TMetaManager>();
}

// The destructor takes the manager out of the global pointers and the engine hook.
void MetaManagerFinalize() { g_manager.reset(); }

}  // namespace qx
