// A selection change in the property inspector: the page switches between two components of 200
// properties each (no Id shared), so every switch builds the selection's properties, reads them,
// hides one set of rows and shows the other, and arranges and paints the sheet. The peer is the
// window system's plain two-column table filled with the same 200 captions and values, read from
// the component the same way, then laid out and painted. Rounds alternate (alternate.h); the
// ratio is peer time / our time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/alternate.h"
#include "controls/core/panel.h"
#include "controls/images/image_manager.h"
#include "forms/design/prop_inspector.h"
#include "forms/design/std_props.h"
#include "platform/format.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

constexpr int kRows = 200;
constexpr int kSwitches = 20;

class TBenchComponent : public TObject {
public:
  explicit TBenchComponent(int32_t kind) : Kind(kind) {}
  int32_t Kind;
  int32_t Value(int32_t row) const { return Kind * 1000 + row; }
};

std::string IdOf(int32_t kind, int32_t row) { return Format("%.8X%.24X", kind + 1, row); }
std::string CaptionOf(int32_t row) { return Format("%%%.3d Свойство %d", row, row); }
std::string CategoryOf(int32_t row) { return Format("Визуальные\\Группа %d", row % 8); }

// The 200 properties of one kind of component.
void AddRows(TComPropAdapter& adapter, int32_t kind) {
  for (int32_t row = 0; row < kRows; ++row)
    adapter.AddProp(TComPropCustom::CreateNamed<TCPropInteger>(IdOf(kind, row), CaptionOf(row), "", CategoryOf(row)));
}

void ReadRow(TComPropAdapter& adapter, TComPropCustom* prop) {
  auto* c = static_cast<TBenchComponent*>(adapter.Component());
  const auto row = static_cast<int32_t>(std::stoul(prop->Id.substr(8), nullptr, 16));
  static_cast<TCPropInteger*>(prop)->SetValue(c->Value(row));
}

class TBenchAdapterA : public TComPropAdapter {
  QX_CLASS(TBenchAdapterA, TComPropAdapter)

public:
  TBenchAdapterA() { AddRows(*this, 0); }
  static bool Supports(TObject* c) { return static_cast<TBenchComponent*>(c)->Kind == 0; }
  void ReadProp(TComPropCustom* prop) override { ReadRow(*this, prop); }
};

class TBenchAdapterB : public TComPropAdapter {
  QX_CLASS(TBenchAdapterB, TComPropAdapter)

public:
  TBenchAdapterB() { AddRows(*this, 1); }
  static bool Supports(TObject* c) { return static_cast<TBenchComponent*>(c)->Kind == 1; }
  void ReadProp(TComPropCustom* prop) override { ReadRow(*this, prop); }
};

void BM_SelectionChange(benchmark::State& state) {
  StartUIForTests();
  ImageManInitialize();
  TPropMan man;
  man.RegisterAdapters<TBenchAdapterA, TBenchAdapterB>();
  TBenchComponent a(0), b(1);
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 360, 600);
  auto* panel = new TPropEditorPanel(form.get());
  panel->SetBounds(0, 0, 360, 600);
  panel->SetParent(form.get());
  form->Show();
  std::unique_ptr<TSelectionProps> selection;
  auto select = [&](TBenchComponent* c) {
    selection = man.SelectionPropsFor(c);
    panel->SetSelection(selection.get());
    Application->ProcessMessages();
  };
  // The rows of both sets exist from here on, as after the designer's first two selections.
  const auto t0 = std::chrono::steady_clock::now();
  select(&a);
  const auto t1 = std::chrono::steady_clock::now();
  select(&b);
  const auto t2 = std::chrono::steady_clock::now();
  select(&a);
  const auto t3 = std::chrono::steady_clock::now();
  // The first selections make the rows; later ones reuse them.
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  state.counters["first_ms"] = ms(t1 - t0);
  state.counters["second_ms"] = ms(t2 - t1);
  state.counters["reused_ms"] = ms(t3 - t2);
  bool to_a = true;
  auto fill_peer = [&](TBenchComponent* c) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(kRows);
    for (int32_t row = 0; row < kRows; ++row)
      rows.emplace_back(CaptionOf(row).substr(5), std::to_string(c->Value(row)));
    FillPeerTable(rows, 360, 600);
    Application->ProcessMessages();
  };
  fill_peer(&a);
  bench::Alternate(
      state, 15,
      [&] {
        for (int i = 0; i < kSwitches; ++i, to_a = !to_a) select(to_a ? &a : &b);
        return kSwitches;
      },
      [&] {
        for (int i = 0; i < kSwitches; ++i, to_a = !to_a) fill_peer(to_a ? &a : &b);
        return kSwitches;
      });
  panel->SetSelection(nullptr);
  selection.reset();
  FreePeerTable();
  form.reset();
  ImageManFinalize();
}

BENCHMARK(BM_SelectionChange)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
