// What the tests of the alteration sessions and of the edits they commit run on: the metadata store
// of one start mode held in memory (the image the background save writes, and what a cancelled
// session reloads; gates let a test stop a save where it asks for a keeper or writes one), and the
// surroundings of a session: a private start-up folder, a file log, message boxes answered.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "model/declared/decl_keeper.h"
#include "model/editing/alteration_intf.h"
#include "model/editing/meta_manager_intf.h"
#include "model/meta/index_keeper.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/ui_hooks.h"

namespace qx::testing {

// A gate that a save blocks on until the test opens it, and tells when it is reached.
class TGate {
public:
  void Close() { closed_ = true; }
  void Pass() {
    if (!closed_) return;
    reached_.SetEvent();
    open_.WaitFor();
  }
  void WaitReached() { reached_.WaitFor(); }
  void Open() { open_.SetEvent(); }

private:
  std::atomic<bool> closed_{false};
  TEvent reached_{true, false};
  TEvent open_{true, false};
};

// The metadata store of one start mode, in memory. An image is written when its version text
// differs from the stored one.
class TMemoryMetaManager : public IMetaManager {
public:
  std::unique_ptr<TCustomIndexKeeper> StoredKeeper() override {
    if (IMetaAlteration* a = MetaAlteration()) a->WaitSaveIdle();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stored_ == nullptr) return NewContainerKeeper();
    return ContainerKeeperOn(std::make_unique<TObjMaker>(ObjCopy(stored_->Obj()), true));
  }
  std::unique_ptr<TCustomIndexKeeper> NewKeeper() override {
    NewKeeperGate.Pass();
    return NewContainerKeeper();
  }
  void StoreKeeper(TCustomIndexKeeper& keeper) override {
    StoreGate.Pass();
    if (FailNext.exchange(false)) RaiseError("Диск переполнен", false);
    auto& k = dynamic_cast<TContainerIndexKeeper&>(keeper);
    std::string uid;
    DeclarationKeeper().ImageMetaUID(k, uid);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!written_.empty() && written_.back() == uid) return;
    stored_ = std::make_unique<TObjMaker>(ObjCopy(k.Maker().Obj()), true);
    written_.push_back(uid);
    changed_.notify_all();
  }

  // Writes the global declaration as the stored image, outside any count.
  void PutCurrent() {
    auto k = NewContainerKeeper();
    DeclarationKeeper().Save(*k);
    std::lock_guard<std::mutex> lock(mutex_);
    stored_ = std::make_unique<TObjMaker>(ObjCopy(k->Maker().Obj()), true);
  }
  std::vector<std::string> Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }
  // A guard against a save that never comes: false when count images are not written in a minute.
  bool WaitForWrites(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return written_.size() >= count; });
  }

  TGate NewKeeperGate;
  TGate StoreGate;
  std::atomic<bool> FailNext{false};

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<TObjMaker> stored_;
  std::vector<std::string> written_;
};

// A private folder as the start-up folder (with no reduction settings file in it), the system log
// in a file there, message boxes answered Ok, the keeper's cancel flag down and Store installed as
// the metadata manager. Destroyed after the alteration object it served: it uninstalls the manager,
// frees the global declaration and takes everything back.
class TAlterationEnvironment {
public:
  TAlterationEnvironment(const std::string& prefix, const std::string& log_file)
      : Dir(MakePrivateTempDir(prefix) + "/"), LogName(Dir + log_file), old_startup_(StartupDir()) {
    SetStartupDir(Dir);
    DoneAppConfig();
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName, "");
    TUIHooks hooks;
    hooks.ShowMessageBox = [](const std::string&, const std::string&, uint32_t) { return 1; };
    hooks_ = std::make_unique<TScopedUIHooks>(hooks);
    DeclarationKeeper().Cancel = false;
    SetMetaManager(&Store);
  }
  ~TAlterationEnvironment() {
    SetMetaManager(nullptr);
    std::unique_ptr<TDeclaration> last(MDecl());
    SetMDecl(nullptr);
    DeclarationKeeper().Cancel = false;
    hooks_.reset();
    SysLogShutdown();
    DoneAppConfig();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(Dir);
  }
  TAlterationEnvironment(const TAlterationEnvironment&) = delete;
  TAlterationEnvironment& operator=(const TAlterationEnvironment&) = delete;

  const std::string Dir;
  const std::string LogName;
  TMemoryMetaManager Store;

private:
  std::string old_startup_;
  std::unique_ptr<TScopedUIHooks> hooks_;
};

}  // namespace qx::testing
