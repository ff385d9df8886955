#include "storage/enterprise/write_manager.h"

#include <vector>

#include "foundation/files/syslog.h"
#include "platform/clock.h"
#include "storage/enterprise/service_control.h"
#include "storage/service_errors.h"

namespace qx::enterprise {

namespace {
constexpr std::string_view kChannel = "WriteManager_new";
// The most editions the writer takes off the queue at once.
constexpr size_t kWriteBatch = 256;
}

class TWriteManager::TWriterThread final : public TThread {
public:
  explicit TWriterThread(TWriteManager* manager) : manager_(manager) {}
  ~TWriterThread() override {
    if (Started() && !Finished()) WaitFor();
  }

protected:
  void Execute() override { manager_->WriteObj(); }

private:
  TWriteManager* manager_;
};

TWriteManager::TWriteManager() = default;

TWriteManager::~TWriteManager() {
  if (active_.load()) {
    try {
      Stop();
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kChannel, e.what());
    }
  }
}

void TWriteManager::Start(TServiceControl* owner) {
  if (active_.load()) ServiceError(this, "", kSvcErrWriteManager);
  owner_ = owner;
  failed_.store(false);
  event_.ResetEvent();
  thread_ = std::make_unique<TWriterThread>(this);
  thread_->SetName("QX writer");
  thread_->SetPriority(tpIdle);
  active_.store(true);
  thread_->Start();
  TSysLog::WriteFmtTo(kChannel, "Поток записи=%d", {static_cast<int32_t>(thread_->ThreadID())});
  while (!thread_running_.load() && !thread_->Finished()) Sleep(1);
  if (!thread_running_.load()) ServiceError(this, "", kSvcErrWriteManager);
  WriteCount = NewCounter("Write Operation Count", "WriteManager", 0);
  WritedSize = NewCounter("Writed Total Size", "WriteManager", 0);
}

std::string TWriteManager::FailureText() const {
  std::lock_guard<std::mutex> guard(failure_lock_);
  return failure_text_;
}

void TWriteManager::Signal() {
  // A failed writer was logged when it ended and the service refuses commits since: the
  // absorbing session goes on (raising here would break the absorption half-way).
  if (failed_.load()) return;
  if (!thread_running_.load()) ServiceMessage(this, "Внимание! Поток записи не работает!");
  event_.SetEvent();
}

void TWriteManager::Stop() {
  active_.store(false);
  if (thread_ == nullptr) return;
  if (thread_running_.load()) event_.SetEvent();
  if (thread_->Started()) thread_->WaitFor();
  thread_.reset();
}

void TWriteManager::WriteObj() {
  thread_running_.store(true);
  struct TEnd {
    std::atomic<bool>& running;
    ~TEnd() { running.store(false); }
  } end{thread_running_};
  try {
    for (;;) {
      event_.WaitFor(INFINITE);
      // Stop clears Active before it wakes the writer: a drain that began with Active clear sees
      // every absorbed edition and is the last one. (Testing Active after a drain instead would
      // miss a version absorbed while that drain ran.)
      const bool last = !active_.load();
      Drain();
      if (last) {
        TStateTable* table = owner_->StateTable.get();
        TRankedGuard guard(table->MainLock);
        if (table->WriteQueueHead != table->WriteQueueTail)
          TSysLog::WriteTo(kChannel, "Остановка сервиса с не закрытыми состояниями");
        return;
      }
    }
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kChannel, std::string("Сбой потока записи: ") + e.what());
    {
      std::lock_guard<std::mutex> guard(failure_lock_);
      failure_text_ = e.what();
    }
    failed_.store(true);
  }
}

void TWriteManager::Drain() {
  TStateTable* table = owner_->StateTable.get();
  TControlAccessTable* cells = owner_->CellTable.get();
  TCustomQXStore* store = owner_->Store();
  // Editions taken off the queue together (their order kept): the locks are taken once per batch,
  // not once per edition, so that committing sessions seldom meet the writer at the cell lock.
  struct TTaken {
    TStaticObjAccess* cell;
    PObj blob;
    TIDO ido;
    bool deleted;
  };
  std::vector<TTaken> batch;
  batch.reserve(kWriteBatch);
  for (;;) {
    batch.clear();
    bool inconsistent = false;
    {
      TRankedGuard main_guard(table->MainLock);
      TRankedGuard cell_guard(cells->CellLock());
      while (batch.size() < kWriteBatch && table->WriteQueueHead != 0) {
        TStaticObjAccess* cell = cells->Cell(table->WriteQueueHead);
        if (cell->FStatus != cstOutOfSession && cell->FStatus != cstBase) break;  // not absorbed yet
        if (cell->FMemory != camAccess || cell->FCount == 0) {
          inconsistent = true;
          break;
        }
        if (table->WriteQueueHead == table->WriteQueueTail) {
          table->WriteQueueHead = table->WriteQueueTail = 0;
        } else {
          table->WriteQueueHead = static_cast<uint32_t>(cell->FNext);
        }
        TObjAccess* newer = cell->NextEditionCell();
        if (newer != nullptr && newer->FStatus != cstModification) {
          // A newer committed edition will be written instead.
          cell->FisSkipped = 1;
          cell->FisStored = 1;
          cell->CountDec();
          continue;
        }
        batch.push_back({cell, cell->Blob(), cell->GetIDO(), cell->FisDeleted != 0});
      }
    }
    size_t done = 0;
    try {
      for (; done < batch.size(); ++done) {
        const TTaken& taken = batch[done];
        if (taken.deleted)
          store->ObjDelete(taken.ido);
        else
          store->ObjWrite(taken.ido, taken.blob);
        WriteCount->Add(1);
        WritedSize->Add(ObjSize(taken.blob));
      }
    } catch (...) {
      // The editions not written go back to the front of the queue in their order, still pinned by
      // the queue's user: they stay what sessions read, and the queue shows that the store is behind.
      TRankedGuard main_guard(table->MainLock);
      TRankedGuard cell_guard(cells->CellLock());
      for (size_t k = 0; k < done; ++k) {
        batch[k].cell->FisStored = 1;
        batch[k].cell->CountDec();
      }
      for (size_t k = batch.size(); k-- > done;) {
        TStaticObjAccess* cell = batch[k].cell;
        cell->FNext = table->WriteQueueHead;
        if (table->WriteQueueHead != 0)
          cells->Cell(table->WriteQueueHead)->FPrev = cell->Index();
        else
          table->WriteQueueTail = static_cast<uint32_t>(cell->Index());
        table->WriteQueueHead = static_cast<uint32_t>(cell->Index());
      }
      throw;
    }
    if (!batch.empty()) {
      TRankedGuard cell_guard(cells->CellLock());
      for (const TTaken& taken : batch) {
        taken.cell->FisStored = 1;
        taken.cell->CountDec();
      }
    }
    if (inconsistent) ServiceError(this, "ошибка состояния объекта при записи", kSvcErrInconsistent);
    if (batch.empty()) return;
  }
}

}  // namespace qx::enterprise
