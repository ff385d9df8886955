/*
 * Tests the intrusive chains, which keep only head, tail and count and reach the links through
 * virtual accessors, together with the signal list used between threads. Two small subclasses put
 * the links in an array owned by the fixture, so a test can look at the links of an item directly,
 * even after it has left the chain. The chain tests run once for each of two nil handles. Items()
 * walks a two-way chain in both directions and compares the walks with each other and with Count,
 * which catches a link updated on one side only.
 */
#include "storage/chains.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/exceptions.h"

namespace qx {
namespace {

// Items 1..8 whose links live in an array, as the engine's cells keep theirs in cell fields. Links
// start as garbage so that a missed write shows.
constexpr TChainHandle kGarbage = 0xDEAD;

// Both links start at a value far beyond the 16 slots, so following a link that was never written
// makes at() throw instead of quietly reading some other item.
struct Links {
  TChainHandle next = kGarbage;
  TChainHandle prev = kGarbage;
};

// Holds a reference to the fixture's vector and no links of its own. The vector has to outlive the
// chain.
class ArrayOneChain : public TCustomOneChain {
public:
  ArrayOneChain(std::vector<Links>& links, TChainHandle nil) : TCustomOneChain(nil), links_(links) {}
  TChainHandle GetNext(TChainHandle item) override { return links_.at(item).next; }
  void SetNext(TChainHandle item, TChainHandle next) override { links_.at(item).next = next; }

private:
  std::vector<Links>& links_;
};

// The same storage as above with both directions in use; an item's handle is its index in the
// vector.
class ArrayTwoChain : public TCustomTwoChainEx {
public:
  ArrayTwoChain(std::vector<Links>& links, TChainHandle nil) : TCustomTwoChainEx(nil), links_(links) {}
  TChainHandle GetNext(TChainHandle item) override { return links_.at(item).next; }
  void SetNext(TChainHandle item, TChainHandle next) override { links_.at(item).next = next; }
  TChainHandle GetPrev(TChainHandle item) override { return links_.at(item).prev; }
  void SetPrev(TChainHandle item, TChainHandle prev) override { links_.at(item).prev = prev; }

private:
  std::vector<Links>& links_;
};

// Chains are run with nil 0 (the engine's) and with a nil that is a real index, so that no
// operation may take 0 for the end.
class ChainTest : public ::testing::TestWithParam<TChainHandle> {
protected:
  // Sixteen slots make index 15, the second nil handle, a valid one. A chain that wrote through
  // nil would change slot 15 without an exception, so items must never use the nil index
  // themselves.
  ChainTest() : links_(16) {}
  TChainHandle Nil() const { return GetParam(); }

  // The items from First along the next links, checked against the walk from Last backwards.
  std::vector<TChainHandle> Items(ArrayTwoChain& chain) {
    std::vector<TChainHandle> forward, backward;
    // The limit of 20 exceeds the number of slots, so it is reached only when the links form a
    // loop. The walk then ends and the test fails on the comparison instead of hanging.
    for (TChainHandle i = chain.First; i != Nil() && forward.size() < 20; i = chain.GetNext(i)) forward.push_back(i);
    for (TChainHandle i = chain.Last; i != Nil() && backward.size() < 20; i = chain.GetPrev(i))
      backward.insert(backward.begin(), i);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(static_cast<int32_t>(forward.size()), chain.Count);
    return forward;
  }

  std::vector<Links> links_;
};

INSTANTIATE_TEST_SUITE_P(NilHandles, ChainTest, ::testing::Values(TChainHandle{0}, TChainHandle{15}));

TEST_P(ChainTest, OneWayChainIsAStack) {
  ArrayOneChain chain(links_, Nil());
  // Popping an empty chain answers nil and must not take Count below 0.
  EXPECT_EQ(chain.Pop(), Nil());
  EXPECT_EQ(chain.Count, 0);
  EXPECT_EQ(chain.Head, Nil());

  for (TChainHandle i : {1, 2, 3}) chain.Push(i);
  EXPECT_EQ(links_[1].next, Nil());  // the first item pushed ends the chain
  EXPECT_EQ(chain.Count, 3);
  // The chain now reads 3, 2, 1 from the head, so pops come in the reverse of the pushes.
  EXPECT_EQ(chain.Pop(), TChainHandle{3});
  EXPECT_EQ(links_[3].next, Nil());  // popped items are cut loose
  EXPECT_EQ(chain.Pop(), TChainHandle{2});
  EXPECT_EQ(chain.Pop(), TChainHandle{1});
  EXPECT_EQ(chain.Pop(), Nil());
  EXPECT_EQ(chain.Count, 0);
}

// One scenario: steps run on an empty chain, and the items expected from first to last.
struct TwoChainCase {
  const char* name;
  std::function<void(ArrayTwoChain&)> steps;
  std::vector<TChainHandle> expected;
};

TEST_P(ChainTest, TwoWayOperations) {
  const TChainHandle nil = Nil();
  // Within a row the comma operator fixes the order of the calls. Rows that insert before the end
  // capture nil, because its value changes with the test parameter.
  const TwoChainCase cases[] = {
      {"add last", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.AddLast(3); }, {1, 2, 3}},
      {"add first", [](ArrayTwoChain& c) { c.AddFirst(1), c.AddFirst(2), c.AddFirst(3); }, {3, 2, 1}},
      {"remove middle", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.AddLast(3), c.Remove(2); }, {1, 3}},
      {"remove first", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.Remove(1); }, {2}},
      {"remove last", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.Remove(2); }, {1}},
      {"remove only item", [](ArrayTwoChain& c) { c.AddLast(4), c.Remove(4); }, {}},
      {"take first", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.TakeFirst(); }, {2}},
      {"take last", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.TakeLast(); }, {1}},
      {"take first of empty", [](ArrayTwoChain& c) { c.TakeFirst(); }, {}},
      {"insert before nil appends",
       [nil](ArrayTwoChain& c) { c.AddLast(1), c.InsertBefore(2, nil); }, {1, 2}},
      {"insert before first", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.InsertBefore(3, 1); }, {3, 1, 2}},
      {"insert in the middle", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.InsertBefore(3, 2); }, {1, 3, 2}},
      {"insert into empty", [nil](ArrayTwoChain& c) { c.InsertBefore(5, nil); }, {5}},
      {"re-add after remove", [](ArrayTwoChain& c) { c.AddLast(1), c.AddLast(2), c.Remove(1), c.AddLast(1); }, {2, 1}},
  };
  for (const TwoChainCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Fresh garbage for every row, so links left by the row before cannot hide a missed write. The
    // chain refers to the vector itself, so refilling it is harmless.
    links_.assign(16, Links{});
    ArrayTwoChain chain(links_, nil);
    tc.steps(chain);
    EXPECT_EQ(Items(chain), tc.expected);
    // The walks stop at nil but do not show what the outer links hold on the far sides, so the
    // ends are checked separately.
    if (tc.expected.empty()) {
      EXPECT_EQ(chain.First, nil);
      EXPECT_EQ(chain.Last, nil);
    } else {
      EXPECT_EQ(links_[tc.expected.front()].prev, nil);
      EXPECT_EQ(links_[tc.expected.back()].next, nil);
    }
  }
}

TEST_P(ChainTest, RemovedAndTakenItemsAreUnlinked) {
  ArrayTwoChain chain(links_, Nil());
  for (TChainHandle i : {1, 2, 3, 4}) chain.AddLast(i);
  // The chain goes from 1 2 3 4 to 1 3 4, then 3 4, then 3. The three ways of leaving it must each
  // clear both links of the item.
  EXPECT_EQ(chain.Remove(2), TChainHandle{2});
  EXPECT_EQ(chain.TakeFirst(), TChainHandle{1});
  EXPECT_EQ(chain.TakeLast(), TChainHandle{4});
  for (TChainHandle i : {1, 2, 4}) {
    EXPECT_EQ(links_[i].next, Nil()) << i;
    EXPECT_EQ(links_[i].prev, Nil()) << i;
  }
  EXPECT_EQ(Items(chain), std::vector<TChainHandle>{3});
}

TEST_P(ChainTest, EmptyChainRefusesRemoveButNotTheNilHandle) {
  ArrayTwoChain chain(links_, Nil());
  // Nil passes straight through Remove, even on an empty chain, whereas a real item raises there.
  EXPECT_EQ(chain.Remove(Nil()), Nil());
  EXPECT_EQ(chain.TakeLast(), Nil());
  try {
    chain.Remove(3);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Get From zero count Chain!!!");
  }
  EXPECT_EQ(chain.Count, 0);
  // The count is checked before any link is written, so the item still holds its initial garbage.
  EXPECT_EQ(links_[3].next, kGarbage);  // nothing touched
}

TEST_P(ChainTest, ResetForgetsItemsWithoutTouchingThem) {
  ArrayTwoChain chain(links_, Nil());
  chain.AddLast(1);
  chain.AddLast(2);
  chain.Reset();
  EXPECT_EQ(chain.Count, 0);
  EXPECT_EQ(chain.First, Nil());
  EXPECT_EQ(chain.Last, Nil());
  // Only the chain's own fields are cleared. Item 1 still points to 2, so after a Reset the old
  // links say nothing about membership.
  EXPECT_EQ(links_[1].next, TChainHandle{2});
}

TEST(SignalListTest, UseCountIsInterlockedAndSignalAutoResets) {
  TSignalList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&list] {
      for (int i = 0; i < 20000; ++i) {
        // Each round adds one net use out of three updates, so a lost update in either direction
        // would shift the total from 80000.
        list.IncUse();
        list.DecUse();
        list.IncUse();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(list.UseCount(), 4 * 20000);

  // Created signalled; one waiter takes the signal.
  EXPECT_EQ(list.Signal.WaitFor(0), wrSignaled);
  EXPECT_EQ(list.Signal.WaitFor(0), wrTimeout);
  list.SetSignal();
  // Resetting withdraws a signal nobody has waited for yet.
  list.ResetSignal();
  EXPECT_EQ(list.Signal.WaitFor(0), wrTimeout);
}

}  // namespace
}  // namespace qx
