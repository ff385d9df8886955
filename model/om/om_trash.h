// The trash of deleted data objects. Deleting an object only marks it deleted (byte 28 of its
// stored header); the data engine's delete trigger then puts it into the trash, a keyless list of
// data addresses on the root object's standard trash attribute, and marks it "in the trash" (byte
// 30); restoring takes it out again. The clean-up makes the oldest entries beyond a kept minimum
// disappear for good (objtrash\clearminimum, objtrash\keepminimum); with objtrash\autoclear the
// transaction engine runs it after a committed modify session through ITrashAutoClean.
//
// One global instance, made by the data start in the modes that own the data; it works in the
// calling thread's session, as the data engine's triggers and the transaction engine call it.
// Every operation on the list opens the trash and closes it again, also on failure. Modify sessions
// run on several threads: the outermost Open takes the trash's lock and its Close gives it back, so
// one thread at a time holds the list, from reading it off the root object to writing it back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "model/session/transaction_engine.h"
#include "platform/object.h"
#include "platform/sync.h"

namespace qx {

class TSysLog;
class TStructVal;
class TOuterListVal;
class TAtomDataAddr;

// The log channel "omDObjTrash".
const TSysLog& DObjTrashLog();

// Bytes of the 32-byte stored header: deleted, deleted by another object's deletion, in the
// trash, destroyed (never to be restored; it waits for its disappearance).
constexpr int32_t kObjHdrDeleted = 28;
constexpr int32_t kObjHdrDeletedByCascade = 29;
constexpr int32_t kObjHdrInTrash = 30;
constexpr int32_t kObjHdrDestroyed = 31;
// At most this many objects go in one clean-up.
constexpr int32_t kTrashCleanCap = 1000;

class TDObjTrash : public TObject {
public:
  // Becomes the global trash (DObjTrash) and plugs its clean-up into the global transaction engine
  // when there is one.
  TDObjTrash();
  // Unplugs itself from both.
  ~TDObjTrash() override;
  TDObjTrash(const TDObjTrash&) = delete;
  TDObjTrash& operator=(const TDObjTrash&) = delete;

  // Nested opens: the first waits for the trash's lock and reads the list off the root object.
  void Open();
  // The last close writes a list made meanwhile back to the root object and gives the lock back.
  // Closing a trash this thread has not open raises "алгоритмическая ошибка".
  void Close();
  // "некорректный доступ к корзине " when this thread has not the trash open.
  void CheckOpen() const;
  // Open by the calling thread.
  bool IsOpen() const;

  // Requires an open trash.
  int32_t Count() const;
  // More entries than the clear minimum and the keep minimum together.
  bool NeedsClean();
  // When clean-up is due, the entries beyond the keep minimum (at most kTrashCleanCap) disappear
  // from the front of the list; the number sent, logged. Else 0.
  int32_t Clean();
  // The first n entries disappear and leave the list.
  void Purge(int32_t n);
  // Marks the deleted object as in the trash and lists it. A nested structure, an object already
  // marked and an object not deleted are refused.
  void Put(TStructVal& value);
  // Unmarks the object and takes it off the list ("элемент не найден" when it is not there).
  void Take(TStructVal& value);

  // What the transaction engine is given.
  ITrashAutoClean& AutoClean() { return auto_clean_; }

private:
  class TAutoClean : public ITrashAutoClean {
  public:
    explicit TAutoClean(TDObjTrash& trash) : trash_(trash) {}
    // Asked while a commit decides: a trash that cannot be read is logged and not due, so that the
    // commit goes on.
    bool CleanDue() override;
    bool Clean() override { return trash_.Clean() > 0; }

  private:
    TDObjTrash& trash_;
  };

  // Runs the body with the trash open, closing it also on failure.
  template <class F>
  auto Opened(F&& body);
  int32_t TrashIDA() const;

  // Held from the outermost Open to its Close; guards every field below it.
  mutable TCriticalSection lock_;
  std::atomic<std::thread::id> owner_{};
  int32_t open_count_ = 0;
  bool list_was_new_ = false;
  std::unique_ptr<TOuterListVal> list_;
  TAutoClean auto_clean_{*this};
};

// The global trash; nil when none was made.
TDObjTrash* DObjTrash();

// Runs a disappear action for the address's object through the data engine (collected, not
// journalled by itself).
void DisappearObject(const TAtomDataAddr& address);

}  // namespace qx
