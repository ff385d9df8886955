// The route tree dialog over a ready route tree of 5,000 route ends (one class with 5,000 string
// attributes "Поле 0000" … "Поле 4999", each ending a route through the atom equality), on the
// personal store of a designer's local start, mode "B", every variant shown:
// - ours: one keystroke of a filter being typed, "П" … "Поле 1234" in turn (the tree rebuilt and
//   filtered, as the filter's button does);
// - beside it: the tree built once from the route tree, as the dialog does when it shows.
// Alternating rounds, real time; "ratio" = build time / keystroke time, so a ratio near 1 says a
// keystroke costs a whole build.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/alternate.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/images/image_manager.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/tree.h"
#include "controls/core/actions.h"
#include "controls/widgets/combo_box.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "modeldesigner/dialogs/route_tree_dialog.h"
#include "platform/ui/test_support.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int kEnds = 5000;
const char* const kTyped[] = {"П", "По", "Пол", "Поле", "Поле ", "Поле 1", "Поле 12", "Поле 123", "Поле 1234"};

std::string FieldName(int i) {
  std::string digits = std::to_string(i);
  return "Поле " + std::string(4 - digits.size(), '0') + digits;
}

struct TWorld {
  TWorld() {
    test::AddDataUnits(units);
    units.Initialize();
    StartUIForTests();
    ImageManInitialize();
    model = std::make_unique<test::TModelFixture>();
    model->Start();
    test::TModelTables tables;
    tables.Classes.emplace_back("Справочник");
    for (int i = 0; i < kEnds; ++i) tables.Attrs.emplace_back("Справочник", FieldName(i), "строка");
    model->Declare(tables);
    start = model->Type("Справочник")->IDT;
    TRouteScaner scanner;
    scanner.StartType = start;
    scanner.TargetType = 1;
    scanner.AcceptedShapes = 252;
    scanner.MaxDepth = 1;
    scanner.OutFuncs().Mode = ofmList;
    scanner.OutFuncs().Add(FuncManager().EqualityFuncIndex(false, false));
    {
      TLayoutScope scope;
      dialog.reset(new TOMRouteTreeDialog(nullptr));
    }
    dialog->StartClass = start;
    // The view set here rather than read from the settings.
    dialog->AllAction()->SetChecked(true);
    dialog->ModeCombo()->SetItemIndex(1);
    dialog->Loading = false;
    dialog->SetRouteTree(scanner.ScanTree());
  }
  ~TWorld() {
    dialog.reset();
    model->Stop();
    model.reset();
    ImageManFinalize();
    units.Finalize();
  }
  int Items() { return static_cast<int>(dialog->SourceTree()->AllItems().size()); }

  TUnitList units;
  std::unique_ptr<test::TModelFixture> model;
  std::unique_ptr<TOMRouteTreeDialog> dialog;
  int32_t start = 0;
};

void BM_FilterKeystroke(benchmark::State& state) {
  auto world = std::make_unique<TWorld>();
  world->dialog->BeforeShow();
  size_t key = 0;
  int built = 0, filtered = 0;
  bench::AlternateWithSetup(
      state, 9,
      [&] {
        world->dialog->FilterField()->Text()->SetText(kTyped[key % std::size(kTyped)]);
        ++key;
      },
      [&] {
        world->dialog->Rebuild();
        filtered = world->Items();
        return 1;
      },
      [&] { world->dialog->FilterField()->Text()->SetText(""); },
      [&] {
        world->dialog->BeforeShow();
        built = world->Items();
        return 1;
      });
  state.counters["tree_items"] = built;
  state.counters["last_filtered_items"] = filtered;
}

BENCHMARK(BM_FilterKeystroke)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
