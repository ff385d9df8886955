// A holder through which several owners share one object: the last holder to go frees it. The
// tuple reader keeps the values it read for the script modules in such holders, and the script
// values that show those values to a script hold further holders of the same record, so a value
// read stays alive as long as either side keeps it.
//
// Counts are plain counters: the holders of one record belong to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/system/recycled_blocks.h"
#include "platform/object.h"

namespace qx {

class TSharedObj : public TObject {
public:
  // A new shared record, count 1, owning the object.
  static std::unique_ptr<TSharedObj> CreateFor(std::unique_ptr<TObject> object);
  // Joins the other holder's record; a holder of an empty one (or of nil) stays empty.
  static std::unique_ptr<TSharedObj> CreateShared(const TSharedObj* other);
  ~TSharedObj() override;
  TSharedObj(const TSharedObj&) = delete;
  TSharedObj& operator=(const TSharedObj&) = delete;

  // Holders and their records are made and freed at every step of a script.
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }

  // Nil for an empty holder.
  inline TObject* GetObject() const;

  // Keeps the shared object alive for its own lifetime, as one more holder would, without a
  // holder of its own: for a caller that uses the object while others may drop their holders.
  class TPin {
  public:
    inline explicit TPin(const TSharedObj* holder);
    inline ~TPin();
    TPin(const TPin&) = delete;
    TPin& operator=(const TPin&) = delete;
    TPin(TPin&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    TPin& operator=(TPin&&) = delete;

  private:
    void* record_;
  };

private:
  static constexpr std::size_t kBlockSize = 2 * sizeof(void*);
  TSharedObj() = default;
  struct Record {
    static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
    static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }
    int32_t Count = 1;
    std::unique_ptr<TObject> Object;
  };
  Record* shared_ = nullptr;
};

inline TObject* TSharedObj::GetObject() const { return shared_ == nullptr ? nullptr : shared_->Object.get(); }

inline TSharedObj::TPin::TPin(const TSharedObj* holder) : record_(holder == nullptr ? nullptr : holder->shared_) {
  if (record_ != nullptr) ++static_cast<Record*>(record_)->Count;
}

inline TSharedObj::TPin::~TPin() {
  auto* record = static_cast<Record*>(record_);
  if (record != nullptr && --record->Count <= 0) delete record;
}

}  // namespace qx
