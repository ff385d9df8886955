#include "storage/enterprise/service_control.h"

#include "foundation/files/syslog.h"
#include "storage/standard/standard_store.h"

namespace qx::enterprise {

TServiceControl::TServiceControl(TStoreFactory make_store) : make_store_(std::move(make_store)) {
  DAT = std::make_unique<TDAT>();
  StateTable = std::make_unique<TStateTable>();
  CellTable = std::make_unique<TControlAccessTable>();
  Cache = std::make_unique<TCache>();
  WriteManager = std::make_unique<TWriteManager>();
}

TServiceControl::TServiceControl() : TServiceControl([] { return TStandartQXStore::FromConfig(); }) {}

TServiceControl::~TServiceControl() {
  if (!Running) return;
  try {
    Stop(false);
  } catch (const std::exception& e) {
    TSysLog::WriteTo("Control Service", e.what());
  }
}

void TServiceControl::Init() {
  if (Inited) ServiceMessage(this, "Cant Init not Uninited service!");
  auto parameters = std::make_unique<TServiceParameters>();
  parameters->Load();
  parameters_ = std::move(parameters);
  StartParts();
  Inited = true;
}

void TServiceControl::Init(const TServiceParameters& parameters) {
  if (Inited) ServiceMessage(this, "Cant Init not Uninited service!");
  parameters_ = std::make_unique<TServiceParameters>(parameters);
  StartParts();
  Inited = true;
}

void TServiceControl::StartParts() {
  store_ = make_store_();
  store_->Open();
  store_->Start();
  DAT->Start();
  StateTable->Start(this);
  CellTable->Start(this, parameters_->CATableSize);
  Cache->Start(CellTable.get(), parameters_->CHSize, parameters_->CHStaticObjMaxSize);
  WriteManager->Start(this);
  Running = true;
}

void TServiceControl::Stop(bool clear) {
  if (WriteManager->Failed()) {
    if (clear) ServiceMessage(this, "Сервис данных после сбоя записи нельзя очистить: перезапустите его");
    Abandon();
    return;
  }
  Running = false;
  WriteManager->Stop();
  if (WriteManager->Failed()) {
    // The last drain failed.
    Abandon();
    return;
  }
  try {
    StateTable->Stop();
  } catch (...) {
    // Sessions are still open: the engine goes on working for them.
    WriteManager->Start(this);
    Running = true;
    throw;
  }
  {
    TRankedGuard guard(CellTable->CellLock());
    CellTable->Stop();
    DAT->ShutDown();
    CellTable->Shutdown();
    Cache->Stop();
  }
  store_->Stop();
  store_->Close();
  if (clear) store_->Clear();
  store_.reset();
  Inited = false;
}

void TServiceControl::Abandon() {
  {
    TRankedGuard guard(StateTable->MainLock);
    const TStateRec& base = StateTable->Slot(StateTable->Base);
    if (base.StCount > 0 || base.TempSessions != nullptr || StateTable->Transact != 0)
      ServiceMessage(this, "Некоорректное завершение! Есть открытые состояния");
  }
  Running = false;
  WriteManager->Stop();
  TSysLog::WriteTo("Control Service",
                   "Остановка после сбоя записи: хранилище не закрывается, незаписанное восстановит журнал при "
                   "следующем запуске");
  {
    TRankedGuard guard(CellTable->CellLock());
    DAT->ShutDown();
    CellTable->Shutdown();
    Cache->Stop();
  }
  store_.reset();
  Inited = false;
}

void TServiceControl::ClearData() {
  Stop(true);
  StartParts();
}

void TServiceControl::Close() {
  if (Running) Stop(false);
  parameters_.reset();
}

}  // namespace qx::enterprise
