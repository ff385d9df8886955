// A small object service over memory, for tests and benchmarks of code that works through the
// object-service interface. Committed data live in one map; a write or temporary session keeps
// its own versions (and deletions) until Apply hands them to its parent or commits them.
//
// Committed blobs are packed and write-protected, and a session's Obj is the committed blob until BeginModify
// gives the session its own copy: a change made without BeginModify fails with
// "Объект защищен от записи" instead of silently changing committed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/system/recycled_blocks.h"
#include "storage/obj_service.h"

namespace qx {

class TMemoryObjService;

// What a session sees of the data: its own versions first, then its parent's, then committed.
class TMemoryView {
public:
  virtual ~TMemoryView() = default;
  // The blob the session sees; nil when missing or deleted.
  virtual PObj View(TIDO ido) = 0;
  // The session's own writable version (made on first use); nil when the datum is missing.
  virtual PObj Own(TIDO ido) = 0;
};

class TMemoryAccess : public TObjAccess2 {
public:
  TMemoryAccess(TMemoryView* view, TIDO ido) : view_(view), ido_(ido) {}
  // Made for every object opened, as a store's access is: from the thread's recycled blocks.
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }
  static constexpr std::size_t kBlockSize = sizeof(void*) * 4;
  PObj Obj() override { return view_->View(ido_); }
  TIDO ID() override { return ido_; }
  void BeginModify() override {
    if (view_ == nullptr) RaiseError("BeginModify: сеанс только для чтения");
    view_->Own(ido_);
  }

private:
  TMemoryView* view_;
  TIDO ido_;
};

class TMemoryObjService : public TCustomObjService {
public:
  PObj Committed(TIDO ido) const {
    auto it = committed.find(ido);
    return it == committed.end() ? nullptr : it->second.get();
  }

  int32_t WriteTransaction(int32_t, PObj, uint8_t) override { return 0; }
  int32_t LastTransactionID() override { return 0; }
  void Transact_TructFrom(int32_t) override {}
  void ArchiveTo(const std::string&, const std::string&) override {}
  void Open() override { Opened = true; }
  void Close(bool) override { Opened = false; }
  void ClearData() override { committed.clear(); }
  void ClearJournal() override {}
  std::unique_ptr<TReadState2> NewReadState() override;
  std::unique_ptr<TWriteState2> NewWriteState() override;
  std::unique_ptr<TTempState2> NewTempState() override;
  std::unique_ptr<TWriteState2> NewWriteStateOver(TState2* parent) override;
  std::unique_ptr<TTempState2> NewTempStateOver(TState2* parent) override;
  int32_t ReexecLastID() override { return 0; }
  int32_t ReexecFirstID() override { return 0; }
  bool ReexecNext() override { return false; }
  PObj ReexecTransaction() override { return nullptr; }
  int32_t ReexecTransactionID() override { return 0; }
  void ReadTransaction(int32_t) override {}
  void ReleaseTransaction() override { SetTransaction(nullptr); }
  bool ReadNextTransaction() override { return false; }
  void ReadLastTransaction() override {}
  void ReservedOperation(int32_t) override { RaiseNotImplemented(); }
  TObjAccessHolder ObjGet(TState2* state, TIDO ido) override { return state->GetObject(ido); }
  std::unique_ptr<TState2> OpenState(bool read_only) override {
    if (read_only) return NewReadState();
    return NewWriteState();
  }
  bool IsListID(TIDO ido) override { return IDOKind(ido) == kIDOList; }
  bool IsObjectID(TIDO ido) override { return IDOKind(ido) == kIDOObject; }

  std::unordered_map<TIDO, TObjHolder> committed;  // write-protected blobs
  TIDO last_obj = 0;
  TIDO last_list = 0x80000000;  // list number 0
};

class TMemoryReadState : public TReadState2, public TMemoryView {
public:
  explicit TMemoryReadState(TMemoryObjService* service) : TReadState2(service), service_(service) {}
  TIDO LastListIDO() override { return service_->last_list; }
  TIDO LastObjIDO() override { return service_->last_obj; }
  int32_t DBVersion() override { return 1; }
  TObjAccessHolder GetObject(TIDO ido) override { return TObjAccessHolder(new TMemoryAccess(this, ido)); }
  PObj View(TIDO ido) override { return service_->Committed(ido); }
  PObj Own(TIDO) override { RaiseError("BeginModify: сеанс только для чтения"); }

private:
  TMemoryObjService* service_;
};

// Write and temporary sessions share everything but their base class.
template <class Base>
class TMemorySession : public Base, public TMemoryView {
  template <class>
  friend class TMemorySession;

public:
  explicit TMemorySession(TMemoryObjService* service)
      : Base(static_cast<TCustomObjService*>(service)), service_(service) {
    last_obj_ = service->last_obj;
    last_list_ = service->last_list;
  }
  TMemorySession(TMemoryObjService* service, TState2* parent) : Base(parent), service_(service) {
    auto* p = dynamic_cast<TCustomWriteState2*>(parent);
    parent_view_ = dynamic_cast<TMemoryView*>(parent);
    last_obj_ = p != nullptr ? p->LastObjIDO() : service->last_obj;
    last_list_ = p != nullptr ? p->LastListIDO() : service->last_list;
  }
  TIDO LastListIDO() override { return last_list_; }
  TIDO LastObjIDO() override { return last_obj_; }
  int32_t DBVersion() override { return 1; }
  TObjAccessHolder GetObject(TIDO ido) override { return TObjAccessHolder(new TMemoryAccess(this, ido)); }

  PObj View(TIDO ido) override {
    auto it = changes_.find(ido);
    if (it != changes_.end()) return it->second.get();
    return parent_view_ != nullptr ? parent_view_->View(ido) : service_->Committed(ido);
  }
  PObj Own(TIDO ido) override {
    auto it = changes_.find(ido);
    if (it != changes_.end()) return it->second.get();
    PObj seen = View(ido);
    if (seen == nullptr) return nullptr;
    TObjHolder copy(ObjCopy(seen));
    ObjSetReadOnly(copy.get(), false);
    return (changes_[ido] = std::move(copy)).get();
  }

  bool Applied() override { return applied_; }
  void ObjPut(TIDO ido, PObj blob) override {
    if (CustomObjGetID(blob) != ido) RaiseError("IDO <> CustomObjGetID(Obj)");
    TObjHolder copy(ObjCopy(blob));
    ObjSetReadOnly(copy.get(), false);
    Replace(ido, std::move(copy));
  }
  void ObjDelete(TIDO ido) override { Replace(ido, TObjHolder()); }
  TIDO NewIDO(uint8_t kind) override {
    if (kind == kIDOObject) return last_obj_ = NextIDO(kIDOObject, last_obj_);
    return last_list_ = NextIDO(kIDOList, last_list_);
  }
  void ResetModifications() override { changes_.clear(); }
  void Apply() override {
    // The parent may be a write or a temporary session (two instantiations of this template).
    auto hand_to = [this](auto* parent) {
      for (auto& [ido, blob] : changes_) parent->Replace(ido, std::move(blob));
      parent->last_obj_ = last_obj_;
      parent->last_list_ = last_list_;
    };
    if (auto* write_parent = dynamic_cast<TMemorySession<TWriteState2>*>(this->Parent)) {
      hand_to(write_parent);
    } else if (auto* temp_parent = dynamic_cast<TMemorySession<TTempState2>*>(this->Parent)) {
      hand_to(temp_parent);
    } else {
      for (auto& [ido, blob] : changes_) {
        service_->committed.erase(ido);
        if (blob.get() != nullptr) {
          ObjPack(blob.ref());  // kept packed, as a store keeps what it read or wrote
          ObjSetReadOnly(blob.get(), true);
          service_->committed[ido] = std::move(blob);
        }
      }
      service_->last_obj = last_obj_;
      service_->last_list = last_list_;
    }
    changes_.clear();
    applied_ = true;
  }

  // The IDOs of one kind that this session sees, in order.
  std::map<TIDO, PObj> Visible(uint8_t kind) {
    std::map<TIDO, PObj> seen;
    for (auto& [ido, blob] : service_->committed)
      if (IDOKind(ido) == kind) seen[ido] = blob.get();
    CollectChanges(kind, seen);
    return seen;
  }

private:
  void CollectChanges(uint8_t kind, std::map<TIDO, PObj>& seen) {
    if (auto* parent = dynamic_cast<TMemorySession*>(this->Parent)) parent->CollectChanges(kind, seen);
    for (auto& [ido, blob] : changes_) {
      if (IDOKind(ido) != kind) continue;
      if (blob.get() == nullptr) {
        seen.erase(ido);
      } else {
        seen[ido] = blob.get();
      }
    }
  }

  void Replace(TIDO ido, TObjHolder blob) { changes_[ido] = std::move(blob); }

  TMemoryObjService* service_;
  TMemoryView* parent_view_ = nullptr;
  std::unordered_map<TIDO, TObjHolder> changes_;  // nil: deleted in this session
  TIDO last_obj_ = 0;
  TIDO last_list_ = 0x80000000;
  bool applied_ = false;
};

class TMemoryWriteState : public TMemorySession<TWriteState2> {
public:
  using TMemorySession<TWriteState2>::TMemorySession;
};

class TMemoryTempState : public TMemorySession<TTempState2> {
public:
  using TMemorySession<TTempState2>::TMemorySession;
  bool IsOpen() override { return true; }
  void CloseUnlessKept(bool) override {}
  bool IsLocked() override { return locks_ > 0; }
  void Lock() override { ++locks_; }
  void Unlock() override { --locks_; }

private:
  int locks_ = 0;
};

inline std::unique_ptr<TReadState2> TMemoryObjService::NewReadState() { return std::make_unique<TMemoryReadState>(this); }
inline std::unique_ptr<TWriteState2> TMemoryObjService::NewWriteState() {
  return std::make_unique<TMemoryWriteState>(this);
}
inline std::unique_ptr<TTempState2> TMemoryObjService::NewTempState() { return std::make_unique<TMemoryTempState>(this); }
inline std::unique_ptr<TWriteState2> TMemoryObjService::NewWriteStateOver(TState2* parent) {
  return std::make_unique<TMemoryWriteState>(this, parent);
}
inline std::unique_ptr<TTempState2> TMemoryObjService::NewTempStateOver(TState2* parent) {
  return std::make_unique<TMemoryTempState>(this, parent);
}

}  // namespace qx
