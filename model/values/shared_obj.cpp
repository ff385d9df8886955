/*
 * Creates and destroys holders by hand-kept count: a record starts at 1, joining adds one, and the
 * drop to zero deletes record and object.
 */
#include "model/values/shared_obj.h"

namespace qx {

// The vtable pointer and shared_ already fill both words, so another field fails here.
static_assert(sizeof(TSharedObj) <= 2 * sizeof(void*), "a holder fits its recycled block");

std::unique_ptr<TSharedObj> TSharedObj::CreateFor(std::unique_ptr<TObject> object) {
  std::unique_ptr<TSharedObj> holder(new TSharedObj());
  holder->shared_ = new Record();
  holder->shared_->Object = std::move(object);
  return holder;
}

std::unique_ptr<TSharedObj> TSharedObj::CreateShared(const TSharedObj* other) {
  std::unique_ptr<TSharedObj> holder(new TSharedObj());
  if (other != nullptr && other->shared_ != nullptr) {
    holder->shared_ = other->shared_;
    ++holder->shared_->Count;
  }
  return holder;
}

TSharedObj::~TSharedObj() {
  Record* record = std::exchange(shared_, nullptr);
  // Pins count too: with one left, 2 drops to 1 and the record stays.
  if (record != nullptr && --record->Count <= 0) delete record;
}

}  // namespace qx
