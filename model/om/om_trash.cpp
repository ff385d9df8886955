/*
 * Keeps the addresses of deleted objects in a list stored on the root object, and makes the oldest
 * of them disappear when there are too many. Work on the list passes through Opened, which pairs
 * Open with Close; calls may nest, as Clean does around Purge, and only the outermost pair loads
 * the list and lets it go. The lock, the owner thread and the open count together decide who may
 * touch the list. The transaction engine reaches the clean-up through the nested TAutoClean
 * object.
 */
#include "model/om/om_trash.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/declared/declaration.h"
#include "model/om/om_startup.h"
#include "model/transactions/actions.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/list_values.h"
#include "platform/format.h"

namespace qx {

namespace {

std::atomic<TDObjTrash*> g_trash{nullptr};

constexpr TIDO kRootObject = 1;

}  // namespace

const TSysLog& DObjTrashLog() {
  static const TSysLog log("omDObjTrash");
  return log;
}

TDObjTrash* DObjTrash() { return g_trash.load(); }

void DisappearObject(const TAtomDataAddr& address) {
  TDisappearObj action;
  action.IDO = static_cast<int32_t>(address.ObjectID());
  DataEngine().ExecuteAction(action, kExecCollect);
}

TDObjTrash::TDObjTrash() {
  g_trash.store(this);
  if (TTransactionEngine* engine = TransactionEngine()) engine->SetTrash(&auto_clean_);
}

TDObjTrash::~TDObjTrash() {
  // Detaches only what is still its own, here and below: if a later trash has taken over either
  // place, that one stays.
  if (TTransactionEngine* engine = TransactionEngine(); engine != nullptr && engine->Trash() == &auto_clean_)
    engine->SetTrash(nullptr);
  TDObjTrash* self = this;
  g_trash.compare_exchange_strong(self, nullptr);
}

bool TDObjTrash::TAutoClean::CleanDue() {
  try {
    return trash_.NeedsClean();
  } catch (const std::exception& e) {
    DObjTrashLog().Write("Корзина недоступна: " + FailureText(e));
    return false;
  }
}

// Looked up on each call instead of being kept, so a rebuilt declaration cannot leave a stale
// identifier behind.
int32_t TDObjTrash::TrashIDA() const {
  TDeclaration* decl = MDecl();
  TType* super = decl == nullptr ? nullptr : decl->Types->SuperclassType();
  TAttr* attr = super == nullptr ? nullptr : super->FindAttrByGUID(sysguid::kTrash);
  if (attr == nullptr) RaiseError("некорректный доступ к корзине ");
  return attr->IDA;
}

// The return type is deduced, so this definition must stay above the methods that call it.
template <class F>
auto TDObjTrash::Opened(F&& body) {
  // Outside the try: an Open that fails has given the lock back itself and must not be matched by
  // a Close.
  Open();
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      Close();
    } else {
      auto result = body();
      Close();
      return result;
    }
  } catch (...) {
    // The failure that brought us here is the one to report.
    try {
      // If the Close above was the one that failed, the owner is already cleared; this second call
      // then raises at its first check and leaves the lock alone.
      Close();
    } catch (const std::exception&) {
    }
    throw;
  }
}

void TDObjTrash::Open() {
  TLockUntilKept held(lock_);  // Close leaves it
  if (open_count_ == 0) {
    std::unique_ptr<TStructVal> root = TStructVal::CreateByID(kRootObject);
    std::unique_ptr<TCustomVal> read = root->ReadAttr(TrashIDA(), 0);
    auto* list = dynamic_cast<TOuterListVal*>(read.get());
    if (list == nullptr) RaiseError("некорректный доступ к корзине ");
    (void)read.release();
    list_.reset(list);
    list_was_new_ = list_->ListID == 0;
    // Set only once the list is held, so a failed read leaves the trash unowned and the count at
    // 0.
    owner_.store(std::this_thread::get_id());
  }
  ++open_count_;
  held.Keep();
}

void TDObjTrash::Close() {
  if (!IsOpen()) RaiseError("алгоритмическая ошибка");
  // Each Open entered the lock once, so each Close leaves it once. With two nested opens the inner
  // Close brings the count from 2 to 1 and keeps the list and the owner; the outer one goes on
  // below.
  if (--open_count_ > 0) {
    lock_.Leave();
    return;
  }
  // Cleared while the lock is still held; later, it could wipe out the next thread's mark.
  owner_.store(std::thread::id());
  // The lock goes back whatever the write does: the list is dropped either way.
  struct TLeave {
    TCriticalSection& lock;
    ~TLeave() { lock.Leave(); }
  } leave{lock_};
  std::unique_ptr<TOuterListVal> list = std::move(list_);
  struct TRelease {
    TOuterListVal& list;
    ~TRelease() { list.Release(); }
  } release{*list};
  // A list that had an identifier when it was read is already referenced by the root object. One
  // that still has none received nothing worth writing.
  if (list_was_new_ && list->ListID != 0) {
    std::unique_ptr<TStructVal> root = TStructVal::CreateByID(kRootObject);
    root->WriteAttr(TrashIDA(), 0, list.get());
  }
}

// Needs no lock: another thread may change the owner meanwhile, but never to or from the caller's
// own identifier.
bool TDObjTrash::IsOpen() const { return owner_.load() == std::this_thread::get_id(); }

void TDObjTrash::CheckOpen() const {
  if (!IsOpen()) RaiseError("некорректный доступ к корзине ");
}

int32_t TDObjTrash::Count() const {
  CheckOpen();
  return list_->Count();
}

bool TDObjTrash::NeedsClean() {
  TQXGlobalInfo& info = QXGlobalInfo();
  // Added in 64 bits so that two large settings cannot overflow. With a clear minimum of 100 and a
  // keep minimum of 50, 150 entries are not yet due and 151 are.
  const int64_t limit = static_cast<int64_t>(info.TrashClearMinimum()) + info.TrashKeepMinimum();
  return Opened([&] { return Count() > limit; });
}

int32_t TDObjTrash::Clean() {
  TQXGlobalInfo& info = QXGlobalInfo();
  const int64_t keep = info.TrashKeepMinimum();
  const int64_t limit = static_cast<int64_t>(info.TrashClearMinimum()) + keep;
  return Opened([&] {
    const int32_t count = Count();
    if (count <= limit) return 0;
    // With the same settings 151 entries send 101 and leave 50, while 5000 send only 1000 and the
    // rest waits for later runs.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - keep, kTrashCleanCap));
    Purge(n);
    DObjTrashLog().Write(Format("Корзина. На зачистку отправлено %d объектов.", n));
    return n;
  });
}

void TDObjTrash::Purge(int32_t n) {
  Opened([&] {
    // Counts attempts, not deletions, so the loop ends after n passes even when an entry is not
    // found again.
    for (int32_t handled = 0; handled < n && list_->Count() > 0; ++handled) {
      list_->First();
      // A copy, because the address is still needed after the action has run and the cursor may
      // have moved.
      std::unique_ptr<TAtomDataAddr> address = CloneDataAddr(list_->CurrentValue());
      DisappearObject(*address);
      // Deleted by its address: a miss must not take whatever entry the cursor stands on.
      if (list_->Locate(0, nullptr, address.get())) list_->DeleteCurrent();
    }
  });
}

void TDObjTrash::Put(TStructVal& value) {
  if (value.IsNested()) RaiseError("попытка поместить в корзину объект - часть конгломерата");
  uint8_t header[kObjHeaderSize];
  // The checks work on a copy of the header and come before the trash is opened, so a refused
  // object costs no lock and changes nothing.
  value.ReadObjectHeader(header);
  if (header[kObjHdrInTrash] != 0) RaiseError("объект помечен, как уже присутствующий в корзине");
  if (header[kObjHdrDeleted] == 0) RaiseError("попытка поместить в корзину действующий объект");
  const std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(value.ObjectID());
  Opened([&] {
    value.ObjectHeader()[kObjHdrInTrash] = 1;
    list_->Add(nullptr, address.get());
  });
}

void TDObjTrash::Take(TStructVal& value) {
  const std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(value.ObjectID());
  Opened([&] {
    value.ObjectHeader()[kObjHdrInTrash] = 0;
    // The list has no keys, so the entry is found by its address alone.
    list_->DeleteByKey(nullptr, address.get(), true);
  });
}

}  // namespace qx
