/*
 * Answers a data starter's re-execution signals: it logs the run and tells the starter whether to
 * go on. The four handlers share no state of their own. Each gets the address of a TReexecParam as
 * an integer, and those that decide something write Action back into that record.
 */
#include "runtime/starter/starter_manager.h"

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/om/om_users.h"
#include "runtime/starter/data_starter.h"

namespace qx {

namespace {

// A reference, not a copy: Action must land in the sender's own record. The integer has to be the
// address of a live TReexecParam, as nothing here checks it.
TReexecParam& Param(intptr_t param) { return *reinterpret_cast<TReexecParam*>(param); }

}  // namespace

const TSysLog& StarterManagerLog() {
  static const TSysLog log("omtStarterManager");
  return log;
}

TStarterManager::TStarterManager(TComponent* owner) : TComponent(owner) {
  connections_ = new TSignalConnections(this);
}

void TStarterManager::Connect() {
  TDataStarter* starter = DataStarter();
  if (starter == nullptr) RaiseError("not assigned(DataStarter)");
  ConnectTo(*starter);
}

void TStarterManager::ConnectTo(TDataStarter& starter) {
  connections_->Connect(starter.ReexecStartSignal(), SignalMethod<&TStarterManager::ReexecStart>(this));
  connections_->Connect(starter.ReexecProgressSignal(), SignalMethod<&TStarterManager::ReexecProgress>(this));
  connections_->Connect(starter.ReexecErrorSignal(), SignalMethod<&TStarterManager::ReexecError>(this));
  connections_->Connect(starter.ReexecEndSignal(), SignalMethod<&TStarterManager::ReexecEnd>(this));
}

void TStarterManager::ReexecStart(TObject*, intptr_t param) {
  TReexecParam& p = Param(param);
  StarterManagerLog().WriteFmt("Переисполнение с %d по %d транзакцию начинается", p.FirstID, p.LastID);
  p.Action = raContinue;
}

void TStarterManager::ReexecProgress(TObject*, intptr_t param) {
  TReexecParam& p = Param(param);
  // One line per 500 identifiers keeps the log short: 1500 is written, 1501 is not.
  if (p.CurrentID % 500 == 0) StarterManagerLog().Write("Transact ID = " + std::to_string(p.CurrentID));
  p.Action = raContinue;
}

void TStarterManager::ReexecError(TObject*, intptr_t param) {
  TReexecParam& p = Param(param);
  p.Action = p.StartKind == kUserKindUser ? raCancel : raContinue;
}

void TStarterManager::ReexecEnd(TObject*, intptr_t param) {
  StarterManagerLog().WriteFmt("Переисполнение завершено, порследняя исполнявшаяся транзакци=%d",
                               static_cast<int32_t>(Param(param).CurrentID));
}

// The call builds the function's static log object now instead of at the first signal.
void StarterManagerInitialize() { (void)StarterManagerLog(); }

}  // namespace qx
