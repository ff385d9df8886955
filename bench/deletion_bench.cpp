// Deleting through the delete triggers against deleting one by one, in the same program, alternating
// rounds, over a memory object service with the trash:
//   Cascade      one deletion of an order whose list of lines (delete trigger 1) references 1,000
//                lines: the order's state action queues one deletion per line, each of which runs
//                as its own action with its own state action and goes into the trash;
//   peer         the 1,000 lines deleted one by one by their own deletion actions in the same block.
// Figures: nanoseconds per deleted object (the cascade deletes 1,001), ratio = peer / ours.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/alternate.h"
#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/store/storage_methods.h"
#include "engine/tests/engine_model.h"
#include "model/om/om_startup.h"
#include "model/om/om_trash.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

using test::Number;

constexpr int kLines = 1000;

class TDeletionWorld {
public:
  TDeletionWorld() : context_(0, false) {
    TType* root = model_.Root();
    test::TEngineModel::AddAttr(root, "Объект", root, PhysicOutside);
    TType* super = model_.Std(kIDTSuperclass);
    for (TAttr* system : {root->TypeAttr(), root->DeletedAttr(), root->ObjectAttr()})
      test::TEngineModel::AddAttr(super, system->Name, system->AType, system->Physic);
    test::TEngineModel::AddAttr(super, "_____dobjtrash", root, PhysicMulti2Outside)->GUID = sysguid::kTrash;
    order_ = model_.AddType("Заказ", tkcClass, root);
    line_ = model_.AddType("Строка", tkcClass, root);
    lines_ = test::TEngineModel::AddAttr(order_, "Строки", line_, PhysicMulti2Outside);
    lines_->DelTrigger = 1;
    SetMDecl(&model_.Decl());
    SetObjService(std::make_unique<TMemoryObjService>());
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    StoreFunctionalInitialize();
    engine_.Install();
    SetThreadContext(&context_);
    context_.OpenBlock(false);
    NewObject(super, 1);
    trash_ = std::make_unique<TDObjTrash>();
  }
  ~TDeletionWorld() {
    trash_.reset();
    context_.CloseBlock(false);
    SetThreadContext(nullptr);
    StoreFunctionalFinalize();
    SetObjService(nullptr);
    SetMDecl(nullptr);
  }
  TDeletionWorld(const TDeletionWorld&) = delete;
  TDeletionWorld& operator=(const TDeletionWorld&) = delete;

  TIDO NewObject(TType* type, TIDO ido = 0) {
    std::unique_ptr<TStructVal> obj = TStructVal::CreateNew(type, ido);
    obj->WriteAttr(1, 0, Number(type->IDT).get());
    return obj->ObjectID();
  }
  // An order and its lines; the order first.
  std::vector<TIDO> MakeOrder() {
    std::vector<TIDO> made{NewObject(order_)};
    std::unique_ptr<TStructVal> order = TStructVal::CreateByID(made[0]);
    std::unique_ptr<TCustomVal> read = order->ReadAttr(lines_->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(read.get());
    for (int i = 0; i < kLines; ++i) {
      made.push_back(NewObject(line_));
      list->Add(nullptr, TAtomDataAddr::CreateFor(made.back()).get());
    }
    order->WriteAttr(lines_->IDA, 0, list);
    list->Release();
    return made;
  }
  void Delete(TIDO ido) {
    TActionDObjDelete deletion;
    deletion.SetAddress(TAtomDataAddr::CreateFor(ido));
    engine_.Execute(deletion, 0);
  }

  test::TEngineModel model_;
  TType* order_ = nullptr;
  TType* line_ = nullptr;
  TAttr* lines_ = nullptr;
  TSessionContext context_;
  TDataEngine engine_;
  std::unique_ptr<TDObjTrash> trash_;
};

void BM_DeleteThousandLinesByTrigger(benchmark::State& state) {
  TDeletionWorld world;
  std::vector<TIDO> ours, peer;
  bench::AlternateWithSetup(
      state, 9, [&] { ours = world.MakeOrder(); },
      [&] {
        world.Delete(ours[0]);
        return kLines + 1;
      },
      [&] { peer = world.MakeOrder(); },
      [&] {
        for (size_t i = 1; i < peer.size(); ++i) world.Delete(peer[i]);
        return kLines;
      });
  bench::Keep(TStructVal::CreateByID(ours.back())->IsDeleted());
}
BENCHMARK(BM_DeleteThousandLinesByTrigger)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
