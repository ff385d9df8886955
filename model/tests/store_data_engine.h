// The least data engine that really changes stored objects, for the tests and benchmarks of the
// transaction engine: it runs each action in the current block's action stack, makes new objects
// through store points, writes a value's bytes at (IDA, element) of the object, and runs a block's
// deferred actions in order. It installs itself for its lifetime. There are no functionals, waves or
// modifiers here; that is the real data engine's work.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "model/tests/unbuilt_data_engine.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/dobj_ref.h"
#include "model/values/session_context.h"
#include "model/values/transact_errors.h"
#include "model/values/values.h"

namespace qx::testing {

class TStoreDataEngine : public TUnbuiltDataEngine {
public:

  // A value write of exactly these 4 bytes fails with ETransactError "значение отвергнуто".
  bool RefuseValue = false;
  uint32_t RefusedValue = 0;
  int32_t EffectiveStarts = 0;
  int32_t Executed = 0;

  void ExecuteAction(TCustomTransactionAction& action, uint8_t) override {
    TSessionBlock* block = ThreadContext()->Block();
    block->ActionStack().Push(&action);
    try {
      action.Execute();
    } catch (...) {
      block->ActionStack().Pop();
      throw;
    }
    block->ActionStack().Pop();
    ++Executed;
  }
  void ExecutePendingActions(TSessionBlock& block) override {
    while (block.Deferred().Count() > 0) {
      std::unique_ptr<TOMDataAction> action = block.Deferred().Extract(1);
      action->Execute();
    }
  }
  void CountEffectiveStart() override { ++EffectiveStarts; }

  bool SetCurrentObject(const TAtomDataAddr* address) override {
    TSessionContext* context = ThreadContext();
    TStructVal* current = context->TransactObject();
    if (current != nullptr && current->ObjectID() == address->ObjectID()) return false;
    context->SetTransactObject(TStructVal::CreateByID(address->ObjectID()));
    return true;
  }
  void SetAtomValue(const TAtomPath* path, const void* data, int32_t size, int32_t, bool& changed) override {
    TStructVal* current = ThreadContext()->TransactObject();
    if (current == nullptr) RaiseError("not assigned(TransactObject)");
    changed = WriteValue(*current->Point(), *path, data, size);
  }
  void SetAtomValueOf(const TAtomDataAddr* address, const TAtomPath* path, const void* data, int32_t size,
                      bool& changed) override {
    std::unique_ptr<HDSPService> point = HDSPService::CreateByID(address->ObjectID());
    changed = WriteValue(*point, *path, data, size);
  }
  TIDO CreateObject(int32_t idt, TIDO ido) override {
    std::unique_ptr<HDSPService> point = HDSPService::CreateNew(idt, ido);
    const TIDO made = point->ObjectID();
    auto value = std::make_unique<TStructVal>();
    value->SetPoint(std::move(point));
    ThreadContext()->SetTransactObject(std::move(value));
    return made;
  }

  void ClosePeriod(const TAtomEvent*, const TAtomEvent*) override { RaiseError("пусто"); }

private:
  // True when the bytes at the path's last step changed.
  bool WriteValue(THDSPoint& point, const TAtomPath& path, const void* data, int32_t size) {
    if (RefuseValue && size == 4 && std::memcmp(data, &RefusedValue, 4) == 0) throw ETransactError("значение отвергнуто");
    const int32_t ida = static_cast<int32_t>(path.LastAttr());
    const int32_t element = path.LastElement();
    int32_t old_size = 0;
    const uint8_t* old = point.ReadDataAt(ida, element, old_size);
    if (old_size == size && (size == 0 || std::memcmp(old, data, static_cast<size_t>(size)) == 0)) return false;
    point.WriteDataKindAt(ida, element, data, KindOfData(size > 0), size);
    return true;
  }
};

// A one-step path and a data address.
inline std::unique_ptr<TAtomPath> PathTo(uint32_t ida, int32_t element = 0) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(ida, element);
  return path;
}

}  // namespace qx::testing
