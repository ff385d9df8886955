#include "metaedit/alteration/meta_save_thread.h"

#include <exception>
#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_keeper.h"
#include "model/declared/declaration.h"
#include "model/editing/meta_manager_intf.h"

namespace qx {

namespace {

const TSysLog& SaveLog() {
  static const TSysLog log("omMetaStructAlteration");
  return log;
}

// Puts the idle state back when a save ends, however it ends.
class TIdleOnExit {
public:
  TIdleOnExit(std::atomic<bool>& working, TEvent& no_work) : working_(working), no_work_(no_work) {}
  ~TIdleOnExit() {
    working_.store(false);
    no_work_.SetEvent();
  }
  TIdleOnExit(const TIdleOnExit&) = delete;
  TIdleOnExit& operator=(const TIdleOnExit&) = delete;

private:
  std::atomic<bool>& working_;
  TEvent& no_work_;
};

}  // namespace

TMetaSaveThread::TMetaSaveThread() {
  SetName("MetaSave");
  SetPriority(tpLower);
}

TMetaSaveThread::~TMetaSaveThread() {
  if (Started() && !Finished()) {
    Terminate();
    meta_save_event_.SetEvent();
    WaitFor();
  }
}

void TMetaSaveThread::WaitIdle() {
  if (no_work_state_.WaitFor(INFINITE) != wrSignaled) RaiseCaseError("NoWorkState.WaitFor(INFINITE)");
}

void TMetaSaveThread::RequestSave() {
  DeclarationKeeper().Cancel = false;
  WaitIdle();
  // Busy before the thread is woken: a save that ended between the two steps would otherwise
  // leave the state busy for good.
  no_work_state_.ResetEvent();
  meta_save_event_.SetEvent();
}

void TMetaSaveThread::Pause() {
  // First let a save under way finish, so that a committed change is written before the next
  // session can throw the declaration away.
  WaitIdle();
  DeclarationKeeper().Cancel = true;
}

void TMetaSaveThread::Stop() {
  WaitIdle();
  stopping_.store(true);
  meta_save_event_.SetEvent();
}

void TMetaSaveThread::Execute() {
  while (!Terminated() && !stopping_.load()) {
    if (meta_save_event_.WaitFor(INFINITE) != wrSignaled) RaiseCaseError("MSA.MetaSaveEvent.WaitFor(INFINITE)");
    if (Terminated() || stopping_.load()) break;
    SaveOnce();
  }
}

void TMetaSaveThread::SaveOnce() {
  TIdleOnExit idle(working_, no_work_state_);
  try {
    IMetaManager& manager = RequireMetaManager();
    std::unique_ptr<TCustomIndexKeeper> keeper = manager.NewKeeper();
    no_work_state_.ResetEvent();
    working_.store(true);
    {
      TLockGuard lock(MetadataLock());
      DeclarationKeeper().Save(*keeper);
    }
    if (!DeclarationKeeper().Cancel) manager.StoreKeeper(*keeper);
  } catch (const std::exception& e) {
    // Logged before the idle state is back, so that whoever waits for the save finds the line. The
    // declaration stays in memory; the next request saves it again.
    SaveLog().Write(std::string("ERROR: фоновое сохранение метаданных не выполнено: ") + e.what());
  }
}

}  // namespace qx
