/*
 * Builds the parts of the storage engine, starts them over a fresh store and takes them down
 * again. Either Init sets the parameters and calls StartParts; Stop ends the writer first, then
 * checks the sessions, then tears down the cells and closes the store. If the writer has failed,
 * Stop goes to Abandon, which drops the memory side and releases the store unclosed. The part
 * objects live as long as the control, while the store lives from StartParts to Stop or Abandon.
 */
#include "storage/enterprise/service_control.h"

#include <random>

#include "foundation/files/syslog.h"
#include "platform/clock.h"
#include "platform/format.h"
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
  // The store's copies of records share the object cache setting with the cache of editions: a
  // quarter of it, so that the engine's memory stays within what the setting says.
  store_->SetCacheBytes(int64_t{parameters_->CHSize} / 4);
  store_->Open();
  store_->Start();
  DAT->Start();
  // The state table copies the store's id counters and version into its first slot, so the store
  // has to be open by now; it also reads SessionCount from parameters_.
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
  // The writer stops before the session check because TStateTable::Stop also refuses while the
  // write queue holds cells.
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
    // TStateTable::Stop would also refuse over a write queue that is not empty, which a failed
    // writer can leave behind, so the open sessions are tested here separately.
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

void TServiceControl::CellTest() {
  constexpr std::string_view kChannel = "Control Service";
  // Each thread has its own generator, so it needs no lock; chance(9) holds for about 9 calls in
  // 100.
  thread_local std::minstd_rand random(static_cast<uint32_t>(GetTickCount()));
  auto chance = [&](uint32_t in_100) { return random() % 100 < in_100; };
  if (CellTestError) {
    if (chance(9)) TSysLog::WriteTo(kChannel, "Напоминание: проверка ячеек нашла ошибку и более не производится.");
    return;
  }
  TRankedGuard guard(CellTable->CellLock());
  const uint32_t start = GetTickCount();
  DAT->ForEach([&](TIDO ido, uint32_t index) {
    TObjAccess* cell = CellTable->Cell(index);
    while (cell != nullptr && cell->FMemory == camRedirect) cell = cell->PrevEditionCell();
    if (cell == nullptr || cell->FMemory == camLoading) return;
    const TIDO found = cell->GetIDO();
    // A cell with id 0 is passed over; other ids are compared by IDONumber rather than whole.
    if (found == 0 || IDONumber(found) == IDONumber(ido)) return;
    cell->ErrorReport(Format("TServiceControl.__CellTest: ошибка в ячейке ido=%d или %d",
                             {static_cast<int64_t>(found), static_cast<int64_t>(IDONumber(ido))}));
    CellTestError = true;
  });
  if (chance(1))
    TSysLog::WriteFmtTo(kChannel, "Продолжительность проверки =%d ms",
                        {static_cast<int32_t>(TicksElapsed(start, GetTickCount()))});
  if (CellTestError) TSysLog::WriteTo(kChannel, "Выполнение проверок __CellTest завершено.");
}

void TServiceControl::ClearData() {
  Stop(true);
  StartParts();
}

void TServiceControl::Close() {
  if (Running) Stop(false);
  // The parameters go last: if Stop throws over open sessions, the engine runs on and still reads
  // them.
  parameters_.reset();
}

}  // namespace qx::enterprise
