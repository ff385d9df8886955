// One undo snapshot of a form of 500 entities in a local designer session over a personal store,
// on Qt's offscreen platform. Ours: the snapshot as the undo timer takes it every 5 seconds (the
// form's tree packed into one record, then the MD5 digest of the whole record). The peer: the same
// tree packed alone. Per snapshot; alternating rounds; real time. The ratio (peer time / ours) is
// the share of the packing in a snapshot: the rest is the digest.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "admin/scenario_undo.h"
#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "forms/core/form_entity.h"
#include "forms/tests/form_kinds.h"
#include "foundation/cells/blob.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {
namespace {

constexpr int kEntities = 500;

void BM_UndoSnapshotOf500Entities(benchmark::State& state) {
  {
    bench::TLocalSessionUnits session_units(/*personal_store=*/true);
    if (!session_units.Ready()) {
      state.SkipWithError("no registry file");
      return;
    }
    EntityClasses()->RegisterClasses({test::TCoreTestForm::StaticClass(), test::TCoreTestField::StaticClass()});
    RegisterPluginClass<test::TCoreTestFormPlugin>();
    {
      auto app = bench::StartDesignerApplication();
      auto* session = static_cast<TClientSession*>(app->GetSession());

      TFormLoadParams params;
      params.SetObjectAddr(bench::NewSuperclassForm("Форма из 500 сущностей"));
      session->LoadForm(params);
      auto* form = static_cast<TCustomFormEntity*>(params.Entity);
      for (int i = 0; i < kEntities; ++i) {
        auto* field = static_cast<test::TCoreTestField*>(
            TCustomScenarioEntity::CreateEntity(test::TCoreTestField::StaticClass(), form));
        field->SetParent(form);
        field->SetText("Поле " + std::to_string(i));
        field->Activate();
        field->ShowVisual();
      }
      Application->ProcessMessages();

      int32_t record_bytes = 0;
      bench::Alternate(
          state, 21,
          [&] {
            std::unique_ptr<TFormUndoSnap> snap = MakeFormSnapshot(*session, form, "");
            record_bytes = CellSize(snap->Data.get());
            bench::Keep(snap->Digest);
            return 1;
          },
          [&] {
            TObjMaker maker = TObjMaker::CreateNew();
            session->SaveEntityTree(maker, form, 0);
            TObjHolder record(maker.ExtractObj(true));
            bench::Keep(record.get());
            return 1;
          });
      state.counters["record_bytes"] = record_bytes;
      state.counters["entities"] = form->GetChildCount();
      TCustomScenarioEntity::FreeEntity(form);
      app->EndSession();
    }
  }
}

BENCHMARK(BM_UndoSnapshotOf500Entities)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
