// A form of 300 fields in a local designer session over a personal store, on Qt's offscreen
// platform. Ours: the form loaded from its stored resource through the session's load-form signal
// into visible entities (an internal window on the desktop with a panel per field), saved back to
// its configuration, and freed. The peer: the same resource cell alone, unpacked, checked and
// packed again. Per form; alternating rounds; real time. The ratio (peer time / ours) is the share
// of the resource's own coding in a load and save of the form.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "controls/docking/docking.h"
#include "forms/core/form_entity.h"
#include "forms/tests/form_kinds.h"
#include "foundation/cells/blob.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/startup.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/files.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/data_units.h"

namespace qx {
namespace {

constexpr int kFields = 300;

void BM_FormOf300FieldsLoadedAndSaved(benchmark::State& state) {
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

      // The form: made blank, given its fields, saved once to its configuration.
      std::unique_ptr<TOMFormAddr> addr = bench::NewSuperclassForm("Форма из 300 полей");
      auto load = [&] {
        TFormLoadParams params;
        params.SetObjectAddr(addr->Clone());
        session->LoadForm(params);
        return static_cast<TCustomFormEntity*>(params.Entity);
      };
      TCustomFormEntity* form = load();
      for (int i = 0; i < kFields; ++i) {
        auto* field = static_cast<test::TCoreTestField*>(TCustomScenarioEntity::CreateEntity(test::TCoreTestField::StaticClass(), form));
        field->SetParent(form);
        field->SetText("Поле " + std::to_string(i));
        field->Activate();
        field->ShowVisual();
      }
      form->SaveResource();
      TCustomScenarioEntity::FreeEntity(form);
      TCellHolder resource(OMGlobal()->FormByAddr(*addr)->ResourceStream());
      state.counters["resource_bytes"] = CellSize(resource.get());

      int loaded_fields = 0;
      bench::Alternate(
          state, 11,
          [&] {
            TCustomFormEntity* shown = load();
            loaded_fields = shown->GetChildCount();
            shown->SaveResource();
            TCustomScenarioEntity::FreeEntity(shown);
            return 1;
          },
          [&] {
            TCellHolder tree(CellUnpack(resource.get()));
            ObjValidate(tree.get());
            TCellHolder packed(CellPack(tree.get(), ctPacked));
            bench::Keep(packed.get());
            return 1;
          });
      state.counters["fields"] = loaded_fields;
      app->EndSession();
    }
  }
}

BENCHMARK(BM_FormOf300FieldsLoadedAndSaved)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
