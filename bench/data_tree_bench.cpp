// A data tree's list of N objects (1,000, 10,000, 100,000) filled from its copy's page and then
// filled again from the same objects in reverse order, so that every node is reused and moved,
// against the plain tree control getting N new items in one update bracket. Ours is the whole
// refill a user meets: the copy's page asked for over the local transport (the recording server
// half answers the scripted rows), read back, and the node list rebuilt from it. Alternating
// rounds, real time per row; the result of every round is checked outside the timing (the nodes'
// objects in the page's order, no node made anew on a refill; N items in the plain tree). Should
// the refill grow faster than N, the time per row rises with N. Under callgrind the inclusive
// costs of TTreeBench::RefreshList (ours), of RebuildGroupNodes inside it (the node list's own
// part) and of TTreeBench::AddToPlain (the peer; both kept out of line) give instruction counts
// beside the times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "bench/alternate.h"
#include "controls/widgets/tree.h"
#include "runtime/tests/data_units.h"
#include "views/tests/tree_nodes.h"

namespace qx {
namespace {

class TTreeBench : public test::TTreeNodes {
public:
  explicit TTreeBench(int32_t rows) {
    Start();
    TClDataSource* source = AddTemplate();
    tree_->SetRootItem(RootWithList(1));
    tree_->ModeChanged();
    SetRows(source, {1});
    Refresh(source);  // the template's first selection arms the list
    copy_ = CopyOf(List());
    if (copy_ == nullptr) Fail("the list has no copy");
    order_.resize(static_cast<size_t>(rows));
    std::iota(order_.begin(), order_.end(), 1u);
    NewPlain();
  }
  ~TTreeBench() { Stop(); }

  TQXTreeItemList* List() const { return tree_->TreeControl()->Items(); }
  int32_t Rows() const { return static_cast<int32_t>(order_.size()); }

  // The list emptied, the copy's next page the objects in order: the next refresh makes every node.
  void EmptyList() {
    SetRows(copy_, {});
    Refresh(copy_);
    if (List()->Count() != 0) Fail("the list is not empty");
    SetRows(copy_, order_);
  }
  // The copy's next page: the objects in the reverse of the list's order.
  void ReverseNext() {
    std::reverse(order_.begin(), order_.end());
    SetRows(copy_, order_);
    before_ = List()->Count() > 0 ? List()->GetItem(0) : nullptr;
  }
  // The untimed first fill.
  void FillFirst() { Refresh(copy_); }
  // The timed fill or refill (callgrind: the inclusive cost of this function).
  [[gnu::noinline]] int64_t RefreshList() {
    Refresh(copy_);
    return Rows();
  }
  // The nodes show the page's objects in its order; a refill made no node (the old first node is
  // now the last).
  void Check(bool reused) const {
    if (Objects(List()) != order_) Fail("the nodes are not in the page's order");
    if (reused && before_ != nullptr && List()->GetItem(List()->Count() - 1) != before_) Fail("a node was made anew");
  }

  // A new plain tree, empty (freeing the old one's items is not timed).
  void NewPlain() {
    delete plain_;
    plain_ = new TQXTree(host_.get());
    plain_->SetBounds(0, 0, 400, 300);
    plain_->SetParent(host_.get());
    Application->ProcessMessages();
  }
  [[gnu::noinline]] int64_t AddToPlain() {
    plain_->BeginUpdate();
    for (int32_t i = 0; i < Rows(); ++i) new TQXTreeItem(plain_, "", "");
    plain_->EndUpdate();
    Application->ProcessMessages();
    return Rows();
  }
  void CheckPlain() const {
    if (plain_->Items()->Count() != Rows()) Fail("the plain tree lacks items");
  }
  // The peer's untimed setup: the last round's items checked, a new empty plain tree.
  void NextPlain() {
    if (plain_added_) CheckPlain();
    NewPlain();
    plain_added_ = true;
  }

private:
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "data_tree_bench: %s\n", what);
    std::abort();
  }

  TClDataSource* copy_ = nullptr;
  std::vector<uint32_t> order_;
  TQXTree* plain_ = nullptr;  // owned by the host
  TQXCustomTreeItem* before_ = nullptr;
  bool plain_added_ = false;
};

struct TUnits {
  TUnits() {
    StartUIForTests();
    test::AddDataUnits(units);
    units.Initialize();
  }
  ~TUnits() { units.Finalize(); }
  TUnitList units;
};

TUnits& Units() {
  static TUnits units;
  return units;
}

int RoundsFor(int64_t rows) { return rows >= 100000 ? 4 : 10; }

// The first fill: every node made. Each side's result is checked before its next round.
void BM_FillNewNodes(benchmark::State& state) {
  Units();
  TTreeBench bench(static_cast<int32_t>(state.range(0)));
  bool filled = false;
  bench::AlternateWithSetup(
      state, RoundsFor(state.range(0)),
      [&] {
        if (filled) bench.Check(false);
        bench.EmptyList();
        filled = true;
      },
      [&] { return bench.RefreshList(); },
      [&] { bench.NextPlain(); }, [&] { return bench.AddToPlain(); });
  bench.Check(false);
  bench.CheckPlain();
}

// The refill in reverse: every node reused and moved.
void BM_RefillReversed(benchmark::State& state) {
  Units();
  TTreeBench bench(static_cast<int32_t>(state.range(0)));
  bench.EmptyList();
  bench.FillFirst();
  bench::AlternateWithSetup(
      state, RoundsFor(state.range(0)),
      [&] {
        bench.Check(true);
        bench.ReverseNext();
      },
      [&] { return bench.RefreshList(); },
      [&] { bench.NextPlain(); }, [&] { return bench.AddToPlain(); });
  bench.Check(true);
  bench.CheckPlain();
}

BENCHMARK(BM_FillNewNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefillReversed)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
