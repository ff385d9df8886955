#include "foundation/system/recycled_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "model/values/modifiers.h"
#include "model/values/values.h"

namespace qx {
namespace {

using TBlocks = TRecycledBlocks<64>;

TEST(RecycledBlocks, AFreedBlockIsHandedOutAgainOnlyToItsOwnThread) {
  void* block = TBlocks::Take(40);
  std::memset(block, 0xAB, 64);  // the whole block is usable, whatever size was asked
  TBlocks::Give(block, 40);
  // Another thread keeps its own blocks: it gets a fresh one.
  void* other = nullptr;
  std::thread([&] {
    void* taken = TBlocks::Take(40);
    other = taken;
    TBlocks::Give(taken, 40);
  }).join();
  EXPECT_NE(other, block);
  void* again = TBlocks::Take(64);
  EXPECT_EQ(again, block);
  TBlocks::Give(again, 64);
}

TEST(RecycledBlocks, ALargerAskGoesToTheGeneralAllocator) {
  void* small = TBlocks::Take(8);
  TBlocks::Give(small, 8);
  void* large = TBlocks::Take(65);
  EXPECT_NE(large, small);  // the kept block is too small for it
  std::memset(large, 0, 65);
  TBlocks::Give(large, 65);
  EXPECT_EQ(TBlocks::Take(8), small);  // and the kept one is still there
  TBlocks::Give(small, 8);
}

TEST(RecycledBlocks, ModifiersComeAndGoThroughThem) {
  auto first = std::make_unique<TSingleModifier>(nullptr, nullptr, nullptr);
  void* address = first.get();
  first.reset();
  auto second = std::make_unique<TSingleModifier>(nullptr, nullptr, nullptr);
  EXPECT_EQ(static_cast<void*>(second.get()), address);
}

// Every read of a single value makes an atom and its value and frees them: the next read takes the
// same memory again instead of the general allocator's.
TEST(RecycledBlocks, AtomsAndAtomValuesComeAndGoThroughThem) {
  auto first = std::make_unique<TAtomVal>(TAtomString::CreateFrom("первое"));
  void* value_address = first.get();
  void* atom_address = first->Atom();
  first.reset();
  // The general allocator would hand the freed memory to the next ask of its size.
  void* general_atom = ::operator new(TAtomValue::kBlockSize);
  void* general_value = ::operator new(TAtomVal::kBlockSize);
  auto second = std::make_unique<TAtomVal>(TAtomString::CreateFrom("второе"));
  EXPECT_EQ(static_cast<void*>(second->Atom()), atom_address);
  EXPECT_EQ(static_cast<void*>(second.get()), value_address);
  EXPECT_EQ(second->GetText(), "второе");
  ::operator delete(general_atom);
  ::operator delete(general_value);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(RecycledBlocksDeathTest, AKeptBlockIsPoisoned) {
  EXPECT_DEATH(
      {
        auto* bytes = static_cast<volatile char*>(TBlocks::Take(16));
        bytes[0] = 1;
        TBlocks::Give(const_cast<char*>(bytes), 16);
        bytes[0] = 2;  // a use after free
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace qx
