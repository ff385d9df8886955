/*
 * Puts the engine behind the general service interface. Each session object wraps one engine
 * state, which EngineState gets back out, and each access object wraps one engine cell. The
 * service owns the TServiceControl: Open makes it, Control hands it out or raises while the
 * service is closed, and most other calls go through it to the store. Reads and puts are retried
 * after non-critical engine errors, and opening a session through OpenState is retried after
 * timeouts. Changes are refused once writing to the store has failed.
 */
#include "storage/enterprise/enterprise_service.h"

#include "foundation/cells/errors.h"
#include "foundation/registry/global_info.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx::enterprise {

const TSysLog& EnterpriseServiceLog() {
  static const TSysLog log("EnterpriseObjectService");
  return log;
}

namespace {

// The texts of one retried operation.
struct TRetryTexts {
  const char* non_critical;  // followed directly by the error's message
  const char* gave_up;       // %d: the attempt count
  const char* sleep;         // %d: ms
  const char* no_exit;
};

constexpr TRetryTexts kObjGetTexts{"Некритичная ошибка сервиса:",
                                   "ObjGet. не удалось получить объект из сервиса, исполнено %d попыток",
                                   "ObjGet. Sleep %d ms", "ObjGet. непредусмотренный способ выхода из функции"};
constexpr TRetryTexts kObjPutTexts{"ObjPut. Некритичная ошибка сервиса:",
                                   "ObjPut. Не удалось получить объект из сервиса, исполнено %d попыток",
                                   "ObjPut. Sleep %d ms", "ObjPut. непредусмотренный способ выхода из функции"};

// Runs the call until it succeeds; a non-critical engine error is logged and the call tried again
// after i × CellTryPause ms, up to CellTryCount attempts. Every other error passes at once. The
// settings are read at the first failure: a call that succeeds (nearly every one) reads none.
template <class F>
auto WithRetries(const TRetryTexts& texts, F&& call) -> decltype(call()) {
  int32_t tries = 0;
  int32_t pause = 0;
  int32_t i = 0;
  // The bound only stops a runaway setting: the loop normally ends by returning or by raising at
  // the attempt limit, and no_exit is reached only with a CellTryCount above 1001.
  for (int round = 0; round <= 1000; ++round) {
    try {
      return call();
    } catch (const EQXService& e) {
      if (e.Critical) throw;
      EnterpriseServiceLog().Write(std::string(texts.non_critical) + e.what());
    }
    // i is still 0 only at the first failure, so the settings stay the same for all attempts of
    // one call.
    if (i == 0) {
      tries = QXGlobalInfo().CellTryCount();
      pause = QXGlobalInfo().CellTryPause();
    }
    ++i;
    // Tested before the pause, so there is no wait after the last attempt. With 3 tries and a
    // pause of 100, the failures are followed by 100 ms, 200 ms and then this error; with a count
    // of 0 or 1, the first failure ends it.
    if (i >= tries) RaiseErrorFmt(texts.gave_up, tries);
    const int32_t ms = i * pause;
    EnterpriseServiceLog().WriteFmt(texts.sleep, {ms});
    Sleep(static_cast<uint32_t>(ms));
  }
  RaiseError(texts.no_exit);
}

// A nested session needs a parent whose engine state can carry changes; any other parent raises an
// invalid cast before a new engine state is made.
TCustomWriteState* Carrier(TState2* parent) {
  auto* carrier = dynamic_cast<TCustomWriteState*>(EngineState(parent));
  if (carrier == nullptr) RaiseInvalidCast();
  return carrier;
}

}  // namespace

TState* EngineState(TState2* state) {
  // Tries the three wrappers in turn. A nullptr fails every cast and so ends in the same error as
  // a foreign session type.
  if (auto* read = dynamic_cast<TEOSReadState*>(state)) return read->Inner();
  if (auto* write = dynamic_cast<TEOSWriteState*>(state)) return write->Inner();
  if (auto* temp = dynamic_cast<TEOSTempState*>(state)) return temp->Inner();
  RaiseIfElseError("AState is...");
}

// --- Access objects ---

void TEOSObjAccess::BeginModify() {
  // An access object without a cell stands for a datum that does not exist, so there is nothing to
  // copy for a change.
  if (cell_ == nullptr) RaiseError("Объект не существует");
  cell_->BeginModify();
}

void TEOSObjAccess::Release() {
  if (cell_ != nullptr) cell_->Release();
  // Cleared so that a repeated Release cannot take a second user off the cell.
  cell_ = nullptr;
  TObjAccess2::Release();
}

// --- Sessions ---

TEOSReadState::TEOSReadState(TEnterpriseObjectService* service)
    : TReadState2(service), inner_(std::make_unique<TReadState>(&service->Control())) {}

TEOSWriteState::TEOSWriteState(TEnterpriseObjectService* service) : TWriteState2(service) {
  // Comes before the engine state is made, which is why inner_ is set in the body and not in the
  // initializer list. It also raises when the service is not open.
  service->CheckNotFailed();
  inner_ = std::make_unique<TWriteState>(&service->Control());
}

TEOSWriteState::TEOSWriteState(TState2* parent)
    : TWriteState2(parent), inner_(std::make_unique<TWriteState>(Carrier(parent))) {}

TEOSWriteState::~TEOSWriteState() = default;

void TEOSWriteState::ObjPut(TIDO ido, PObj blob) {
  // Each attempt passes the same blob; an error that is critical or not from the engine reaches
  // the caller at once.
  WithRetries(kObjPutTexts, [&] { inner_->ObjPut(ido, blob, true); });
}

void TEOSWriteState::Apply() {
  // Writing may have failed since the session was opened, so the outermost session checks again
  // before its changes go on. Nested sessions and those already applied go straight to the engine.
  if (inner_->Parent == nullptr && !inner_->Applied) static_cast<TEnterpriseObjectService*>(Service)->CheckNotFailed();
  inner_->Apply();
}

TEOSTempState::TEOSTempState(TEnterpriseObjectService* service)
    : TTempState2(service), inner_(std::make_unique<TTempState>(&service->Control())) {}

TEOSTempState::TEOSTempState(TState2* parent)
    : TTempState2(parent), inner_(std::make_unique<TTempState>(Carrier(parent))) {}

TEOSTempState::~TEOSTempState() = default;

// --- The service ---

TEnterpriseObjectService::TEnterpriseObjectService() : TEnterpriseObjectService(nullptr) {}

// An empty factory is allowed; Open then makes the control with its default store.
TEnterpriseObjectService::TEnterpriseObjectService(TEnterpriseStoreFactory make_store)
    : make_store_(std::move(make_store)) {}

TEnterpriseObjectService::TEnterpriseObjectService(TEnterpriseStoreFactory make_store,
                                                   const TServiceParameters& parameters)
    : make_store_(std::move(make_store)), parameters_(std::make_unique<TServiceParameters>(parameters)) {}

TEnterpriseObjectService::~TEnterpriseObjectService() {
  SetTransaction(nullptr);
  if (control_ == nullptr) return;
  // A destructor must not let an exception out, so a failing Close is only logged and the control
  // is destroyed all the same.
  try {
    control_->Close();
  } catch (const std::exception& e) {
    EnterpriseServiceLog().Write(e.what());
  }
  control_.reset();
}

TServiceControl& TEnterpriseObjectService::Control() const {
  // The common gate: calls made before Open or after Close end in this error and not in a null
  // pointer.
  if (control_ == nullptr) RaiseError("Сервис данных не открыт");
  return *control_;
}

void TEnterpriseObjectService::CheckNotFailed() const {
  const TServiceControl& control = Control();
  // Guards the outermost write sessions, their Apply and WriteTransaction. Read and temporary
  // sessions do not ask, so reading goes on after a failed write.
  if (control.Failed())
    RaiseError("Сервис данных не принимает изменений: запись в хранилище прервана ошибкой (" +
               control.WriteManager->FailureText() +
               "). Сохраненные транзакции будут восстановлены при следующем запуске.");
}

bool TEnterpriseObjectService::IsOptimizationOn() { return Control().Store()->Optimization; }

int32_t TEnterpriseObjectService::WriteTransaction(int32_t id, PObj transaction, uint8_t /*flag*/) {
  CheckNotFailed();
  Control().Store()->WriteTransaction(static_cast<uint32_t>(id), transaction, true);
  // The caller's own id is returned, not a number from the store.
  return id;
}

void TEnterpriseObjectService::GetInfo(std::string& text) { text = "TEnterpriseObjectService.GetInfo - не реализована"; }

void TEnterpriseObjectService::CreateControlPoint(const std::string& caption, int32_t number) {
  Control().Store()->CreateControlPoint(caption, number);
}

int32_t TEnterpriseObjectService::LastTransactionID() { return Control().Store()->LastTransactionID(); }

// Reads the id from the blob in Transaction, which ReexecNext, ReadTransaction and
// ReadLastTransaction set.
int32_t TEnterpriseObjectService::HeldTransactionID() { return TransactionBlobID(Transaction); }

void TEnterpriseObjectService::Transact_TructFrom(int32_t) {
  EnterpriseServiceLog().Write("TEnterpriseObjectService.Transact_TructFrom - не реализована");
}

void TEnterpriseObjectService::ArchiveTo(const std::string&, const std::string&) { RaiseError("не реализовано"); }

void TEnterpriseObjectService::Open() {
  // Built in a local and moved into control_ only after Init, so if Init raises, the service keeps
  // the state it had before.
  auto control = make_store_ ? std::make_unique<TServiceControl>(make_store_) : std::make_unique<TServiceControl>();
  if (parameters_ != nullptr)
    control->Init(*parameters_);
  else
    control->Init();
  control_ = std::move(control);
  Opened = true;
}

void TEnterpriseObjectService::Close(bool) {
  // Closing a closed service does nothing.
  if (control_ == nullptr) return;
  SetTransaction(nullptr);
  // If this raises, control_ and Opened stay as they are, and the destructor will try to close
  // again.
  control_->Close();
  control_.reset();
  Opened = false;
}

void TEnterpriseObjectService::ClearData() { Control().ClearData(); }

void TEnterpriseObjectService::ClearJournal() { RaiseError("не реализовано"); }

std::unique_ptr<TReadState2> TEnterpriseObjectService::NewReadState() { return std::make_unique<TEOSReadState>(this); }
std::unique_ptr<TWriteState2> TEnterpriseObjectService::NewWriteState() { return std::make_unique<TEOSWriteState>(this); }
std::unique_ptr<TTempState2> TEnterpriseObjectService::NewTempState() { return std::make_unique<TEOSTempState>(this); }
std::unique_ptr<TWriteState2> TEnterpriseObjectService::NewWriteStateOver(TState2* parent) {
  return std::make_unique<TEOSWriteState>(parent);
}
std::unique_ptr<TTempState2> TEnterpriseObjectService::NewTempStateOver(TState2* parent) {
  return std::make_unique<TEOSTempState>(parent);
}

int32_t TEnterpriseObjectService::ReexecLastID() { return Control().Store()->ReexecLastID(); }
int32_t TEnterpriseObjectService::ReexecFirstID() { return Control().Store()->ReexecFirstID(); }

bool TEnterpriseObjectService::ReexecNext() {
  TCustomQXStore* store = Control().Store();
  const bool next = store->ReexecNext();
  // Fetched after the step, so it is the transaction the store has just moved to, or nullptr when
  // there is none.
  PObj current = store->ReexecTransaction();
  // A copy is kept, so the held transaction does not depend on the store's blob when the store
  // moves on.
  SetTransaction(current == nullptr ? nullptr : ObjCopy(current));
  return next;
}

// Answers false for a closed service, where Control would raise.
bool TEnterpriseObjectService::IsReexecution() { return control_ != nullptr && Control().Store()->State == ssReexecution; }

PObj TEnterpriseObjectService::ReexecTransaction() { return Control().Store()->ReexecTransaction(); }

int32_t TEnterpriseObjectService::ReexecTransactionID() { return Control().Store()->ReexecTransactionID(); }

// The blob from the store is handed on as it is, while ReadLastTransaction and ReexecNext hold a
// copy.
void TEnterpriseObjectService::ReadTransaction(int32_t id) { SetTransaction(Control().Store()->ReadTransaction(id)); }

void TEnterpriseObjectService::ReleaseTransaction() { RaiseError("Не реализовано"); }

void TEnterpriseObjectService::ReadLastTransaction() {
  PObj last = Control().Store()->LastTransaction();
  SetTransaction(last == nullptr ? nullptr : ObjCopy(last));
}

void TEnterpriseObjectService::ReservedOperation(int32_t) { RaiseError("не реализовано"); }

TObjAccessHolder TEnterpriseObjectService::ObjGet(TState2* state, TIDO ido) {
  // The whole lambda is repeated, so each attempt asks the session for the cell afresh.
  return WithRetries(kObjGetTexts, [&]() -> TObjAccessHolder {
    TObjAccessHolder access = state->GetObject(ido);
    // The object's own ID is compared with the one asked for, so a cell that holds another datum
    // never reaches the caller as a valid answer.
    const TIDO found = CustomObjGetID(access->Obj());
    if (found == ido) return access;
    const std::string text =
        Format("TEnterpriseObjectService.ObjGet: по переданному ID=%d сервис вернул объект с другим ID=%d",
               {static_cast<int64_t>(ido), static_cast<int64_t>(found)});
    auto* wrapper = dynamic_cast<TEOSObjAccess*>(access.get());
    TObjAccess* cell = wrapper == nullptr ? nullptr : wrapper->Cell();
    // cell is reached through access, so the report must come before the reset below.
    if (cell != nullptr)
      cell->ErrorReport(text);
    else
      EnterpriseServiceLog().Write("Ячейка = nil");
    access.reset();
    RaiseError(text);
  });
}

std::unique_ptr<TState2> TEnterpriseObjectService::OpenState(bool read_only) {
  const int32_t tries = QXGlobalInfo().StateTryCount();
  int32_t n = 0;
  // With a StateTryCount of 3 the waits are 200, 400 and 600 ms, and then the error names 3
  // attempts. Unlike WithRetries, it also waits after the last failure. A count of 0 raises
  // without trying.
  while (n + 1 <= tries) {
    try {
      if (read_only) return NewReadState();
      return NewWriteState();
    } catch (const EQXService& e) {
      // Only a timeout means that the engine is busy and worth waiting for; other errors would be
      // the same on a second try or need the caller, so they pass at once.
      if (e.Code() != kSvcErrTimeout) throw;
      const int32_t ms = (n + 1) * 200;
      EnterpriseServiceLog().WriteFmt("Не удалось открыть состояние. Ждем %d ms", {ms});
      Sleep(static_cast<uint32_t>(ms));
      ++n;
    }
  }
  RaiseErrorFmt("Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено %d попыток исполнить действие)",
                n);
}

void TEnterpriseObjectService::OptimizationOn() { Control().Store()->OptimizationOn(); }
void TEnterpriseObjectService::OptimizationOff() { Control().Store()->OptimizationOff(); }

}  // namespace qx::enterprise
