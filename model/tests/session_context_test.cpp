/*
 * Checks a session context directly: its counters, log indent, cache of computed values, nested
 * blocks, modifier table and close-context stack, and the store points that open objects through
 * its current block. Most tests run over an object service held in memory, with committed objects
 * planted by hand where needed; the last one takes the full session fixture, since it needs a
 * transaction engine to make a stored change. The service and the context must be installed before
 * a test body runs, because store points reach both without being handed them. Inside a test the
 * steps build on each other.
 */
#include "model/values/session_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/session/transaction_engine.h"
#include "model/tests/session_fixture.h"
#include "model/values/modifiers.h"
#include "model/values/transact_errors.h"
#include "model/values/values.h"
#include "platform/tests/test_support.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

// A context installed as the thread's for the test's life, over a memory object service.
class SessionContextTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto service = std::make_unique<TMemoryObjService>();
    service_ = service.get();
    SetObjService(std::move(service));
    SetThreadContext(&context_);
  }
  void TearDown() override {
    SetThreadContext(nullptr);
    while (context_.Block() != nullptr) context_.CloseBlock(false);
    // Goes last: blocks a test left open may hold states this service made, so they are closed
    // while it still exists.
    SetObjService(nullptr);
  }

  // A committed object whose header names header_ido.
  void Commit(TIDO ido, TIDO header_ido) {
    uint8_t header[kObjHeaderSize] = {};
    // The header opens with the object's own identifier in little-endian order and the rest stays
    // zero. Commit(6, 7) thus files under 6 an object that calls itself 7.
    PutLE32(header, header_ido);
    TObjHolder blob(CustomObjCreate(header));
    ObjSetReadOnly(blob.get(), true);
    service_->committed[ido] = std::move(blob);
  }

  TMemoryObjService* service_ = nullptr;
  TSessionContext context_{0, false};
};

TEST_F(SessionContextTest, LoopTrapWarnsAtFiftyAndStopsBeyondTwoHundred) {
  SysLogShutdown();
  const std::string dir = MakePrivateTempDir("qxloop");
  SysLogInit(kSysLogToFile, dir + "/loop.log", "");
  // Counts the warnings written so far. The log is closed for the reading and reopened on the same
  // path, and the expected 1, 1 and 2 are running totals, so reopening must keep the earlier
  // lines.
  auto warnings = [&] {
    SysLogShutdown();
    int n = 0;
    std::ifstream in(dir + "/loop.log");
    for (std::string line; std::getline(in, line);)
      if (line.find("omSessionContext: предупреждение: счетчик ловушки зацикливания приближается к линии Маннергейма") !=
          std::string::npos)
        ++n;
    SysLogInit(kSysLogToFile, dir + "/loop.log", "");
    return n;
  };
  // The depth passes 50 on its way to 60 and warns once: the warning belongs to arriving at 50,
  // and depths 51 to 60 add none.
  for (int i = 0; i < 60; ++i) context_.EnterLoopTrap();
  EXPECT_EQ(warnings(), 1);
  for (int i = 0; i < 15; ++i) context_.LeaveLoopTrap();  // 45
  for (int i = 0; i < 4; ++i) context_.EnterLoopTrap();   // 49: not again
  EXPECT_EQ(warnings(), 1);
  context_.EnterLoopTrap();  // 50 again
  EXPECT_EQ(warnings(), 2);
  // From 50 these 150 entries reach exactly 200, which is still allowed; the next one makes 201
  // and raises.
  for (int i = 50; i < 200; ++i) context_.EnterLoopTrap();
  EXPECT_EQ(context_.LoopTrap(), 200);
  EXPECT_EQ(ErrorText<ETransactError>([&] { context_.EnterLoopTrap(); }), "ловушка зацикливания прерывает отработку N = 201");
  SysLogShutdown();
  std::filesystem::remove_all(dir);
}

TEST_F(SessionContextTest, SessionNumbersRunPerNameAndRestartWithAnotherObject) {
  auto a = TAtomDataAddr::CreateFor(1);
  auto b = TAtomDataAddr::CreateFor(2);
  struct TStep {
    const char* Name;
    const TAtomDataAddr* Address;
    int32_t Expected;
  };
  // N returns to a after b and starts again at 1. M began without an address and runs on through a
  // and b as 2 and 3. Had n shared N's counter, the last step would give 2, so case matters in
  // names.
  const std::vector<TStep> steps = {
      {"N", a.get(), 1}, {"N", a.get(), 2}, {"N", b.get(), 1}, {"N", b.get(), 2}, {"M", nullptr, 1},
      {"n", a.get(), 1}, {"M", a.get(), 2}, {"M", b.get(), 3}, {"N", a.get(), 1},
  };
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(context_.NextSessionNumber(steps[i].Name, steps[i].Address), steps[i].Expected) << "step " << i;

  // A pushed set starts empty, so N gives 1 again; after the pop the old counter goes on from the
  // 1 of the last step to 2.
  context_.PushNumIncs();
  EXPECT_EQ(context_.NextSessionNumber("N", a.get()), 1);
  context_.PopNumIncs();
  EXPECT_EQ(context_.NextSessionNumber("N", a.get()), 2);
}

TEST_F(SessionContextTest, LogIndentation) {
  // An unindent at the margin must leave no debt. If it counted as minus one, two indents and an
  // unindent would end at level 0, not at one level of two spaces.
  context_.UnindentLog();
  EXPECT_EQ(context_.LogIndent(), "");
  context_.IndentLog();
  context_.IndentLog();
  context_.UnindentLog();
  EXPECT_EQ(context_.LogIndent(), "  ");
}

// The count is compared before the insert, so the cache can hold one entry more than
// kValCacheLimit. A refused value is dropped without an error, and no older entry makes room for
// it.
TEST_F(SessionContextTest, TheValueCacheStopsAtItsLimit) {
  auto address = TAtomDataAddr::CreateFor(9);
  TAtomVal value(TAtomFloat::CreateFrom(1));
  TCustomVal* found = nullptr;
  EXPECT_FALSE(context_.CachedValue(*address, 1, 0, found));
  for (int32_t i = 0; i < kValCacheLimit; ++i) context_.CacheValue(*address, i, 0, value);
  EXPECT_EQ(context_.ValueCacheCount(), 10000);
  context_.CacheValue(*address, 20000, 0, value);  // accepted while it holds 10000
  EXPECT_EQ(context_.ValueCacheCount(), 10001);
  context_.CacheValue(*address, 20001, 0, value);  // refused at 10001
  EXPECT_EQ(context_.ValueCacheCount(), 10001);
  ASSERT_TRUE(context_.CachedValue(*address, 20000, 0, found));
  EXPECT_NE(found, &value);  // a copy, owned by the cache
  EXPECT_EQ(ValFloat(found), 1.0L);
  EXPECT_FALSE(context_.CachedValue(*address, 20001, 0, found));
  EXPECT_FALSE(context_.CachedValue(*address, 20000, 1, found));
}

TEST_F(SessionContextTest, BlocksNestOverWriteStatesOnlyAndCarryTheirTransactionObject) {
  context_.OpenBlock(false);
  EXPECT_TRUE(context_.IsWriteState());
  EXPECT_FALSE(context_.IsTempState());
  auto point = HDSPService::CreateNew(40, 0);
  auto object = std::make_unique<TStructVal>();
  object->SetPoint(std::move(point));
  TStructVal* outer = object.get();
  context_.SetTransactObject(std::move(object));

  // The nested block works on a temporary state and gets its own copy of the transaction object,
  // so closing it brings back the outer block's object, the same pointer as before.
  context_.OpenBlock(false);
  EXPECT_EQ(context_.BlockDepth(), 2);
  EXPECT_TRUE(context_.IsTempState());
  ASSERT_NE(context_.TransactObject(), nullptr);
  EXPECT_NE(context_.TransactObject(), outer);  // a copy of its own
  EXPECT_EQ(context_.TransactObject()->ObjectID(), outer->ObjectID());
  context_.CloseBlock(true);
  EXPECT_EQ(context_.TransactObject(), outer);
  EXPECT_FALSE(context_.IsTempState());  // the kinds are the current block's
  EXPECT_TRUE(context_.IsWriteState());

  // A borrowed transaction object is not extracted.
  TStructVal borrowed;
  std::unique_ptr<TStructVal> keep = context_.Block()->TransactObjectRef().Extract();
  context_.Block()->TransactObjectRef().Refer(&borrowed);
  EXPECT_EQ(context_.ExtractTransactObject(), nullptr);
  EXPECT_EQ(context_.TransactObject(), &borrowed);
  context_.Block()->TransactObjectRef().Reset(nullptr);

  TState2* const state = context_.State();
  const std::unique_ptr<TState2> popped = context_.PopBlock(false);  // the block's state goes to the caller
  EXPECT_EQ(popped.get(), state);
  EXPECT_EQ(context_.Block(), nullptr);
  EXPECT_EQ(context_.State(), nullptr);
  EXPECT_FALSE(context_.IsWriteState());

  // A block whose state was taken is neither writable nor temporary.
  TSessionBlock taken(service_->NewWriteState(), false);
  EXPECT_TRUE(taken.IsWritable());
  EXPECT_NE(taken.TakeState(), nullptr);
  EXPECT_FALSE(taken.IsWritable());
  EXPECT_FALSE(taken.IsTemp());

  context_.PushBlock(service_->OpenState(true));
  EXPECT_FALSE(context_.IsWriteState());
  EXPECT_EQ(ErrorText([&] { context_.OpenBlock(false); }), "IF ... ELSE ...: AParent is...");
  EXPECT_EQ(ErrorText([&] { context_.PushBlock(service_->NewWriteState()); }),
            "попытка открыть вложенный блок в немодифицирующем блоке");
  EXPECT_NE(context_.PopBlock(false), nullptr);
}

TEST_F(SessionContextTest, CountersAndWavesRefuseToGoBelowZero) {
  EXPECT_EQ(ErrorText([&] { context_.DecReadDeep(); }), "FReadDeep = 0");
  EXPECT_EQ(ErrorText([&] { context_.DecModifyDeep(); }), "FModifyDeep = 0");
  TSessionBlock block(nullptr, false);
  block.BeginWave();
  block.EndWave();
  EXPECT_EQ(ErrorText([&] { block.EndWave(); }), "Алгоритмическая ошибка ... FModifyWaveCount < 0");
}

TEST_F(SessionContextTest, StorePointsOpenTheirOwnAccessAndCheckTheObjectsIdentity) {
  Commit(5, 5);
  Commit(6, 7);
  context_.OpenBlock(true);
  // The baseline is taken after the block is open, so only the accesses of the points made below
  // are counted: one for first, one more for its clone.
  const int32_t live = LiveAccessCount();
  auto first = HDSPService::CreateByID(5);
  std::unique_ptr<THDSPoint> clone = first->Clone();
  EXPECT_EQ(LiveAccessCount(), live + 2);
  clone.reset();
  EXPECT_TRUE(first->IsOpen());
  EXPECT_EQ(first->ObjectID(), 5u);
  EXPECT_EQ(LiveAccessCount(), live + 1);
  EXPECT_EQ(ErrorText([&] { first->SetBlob(nullptr); }), "нельзя менять указатель на объект");
  first->Close();
  EXPECT_EQ(LiveAccessCount(), live);

  EXPECT_EQ(ErrorText([&] { HDSPService::CreateByID(6); }), "Объектная модель по ID получила объект с другим ID.");
  EXPECT_EQ(ErrorText([&] { HDSPService::CreateByID(77); }), "Объект по IDO=77 не получен. OA.Obj = nil");
  // Neither failed open left an access behind, although object 6 was found before its header was
  // rejected.
  EXPECT_EQ(LiveAccessCount(), live);
  // New objects are made in write states only.
  EXPECT_THROW(HDSPService::CreateNew(40, 0), EInvalidCast);
  EXPECT_EQ(ErrorText([&] { TDObjCustom none(0); }), "AIDO = ni");
}

TEST_F(SessionContextTest, CreateNewAdvancesTheAllocatorToAGivenIDO) {
  // The requested 57 lies above 40, so the allocator must move up to it. Left at 40, it would hand
  // out 41 next and in time give 57 to a second object.
  service_->last_obj = 40;
  context_.OpenBlock(false);
  auto point = HDSPService::CreateNew(33, 57);
  EXPECT_EQ(point->ObjectID(), 57u);
  EXPECT_EQ(context_.State()->LastObjIDO(), 57u);
  uint8_t header[kObjHeaderSize];
  point->ReadObjectHeader(header);
  EXPECT_EQ(GetLE32(header), 57u);
  EXPECT_EQ(GetLE32(header + 4), 33u);
  EXPECT_EQ(HDSPService::CreateNew(33, 0)->ObjectID(), 58u);
  EXPECT_EQ(NewObjectID(), 59u);
}

TEST_F(SessionContextTest, APendingModifierIsAHandleIntoTheSessionsTable) {
  context_.OpenBlock(false);
  auto point = HDSPService::CreateNew(40, 0);
  TSingleModifier modifier(nullptr, nullptr, nullptr);
  const uint32_t handle = context_.RegisterModifier(&modifier);
  WriteModifierRef(*point, 5, 0, handle);
  EXPECT_EQ(point->KindAt(5, 0), dkModifier);
  int32_t size = 0;
  const uint8_t* data = point->ReadDataAt(5, 0, size);
  ASSERT_EQ(size, 4);
  EXPECT_EQ(GetLE32(data), handle);
  EXPECT_EQ(ReadModifierRef(*point, 5, 0), &modifier);
  // The handle means nothing to another session, nor once the modifier is gone.
  TSessionContext other(0, false);
  SetThreadContext(&other);
  EXPECT_EQ(ReadModifierRef(*point, 5, 0), nullptr);
  SetThreadContext(&context_);
  // Only the table entry goes. The cell keeps its kind and its four bytes, so it is the lookup
  // that now answers null.
  context_.UnregisterModifier(handle);
  EXPECT_EQ(ReadModifierRef(*point, 5, 0), nullptr);
  EXPECT_NE(context_.RegisterModifier(&modifier), handle);  // handles are not reused
  // Modifiers leave the table in any order; the others keep resolving.
  TSingleModifier second(nullptr, nullptr, nullptr), third(nullptr, nullptr, nullptr);
  // The older handle is removed first, while a newer one is still in use, so removal can't work
  // like a stack.
  const uint32_t second_handle = context_.RegisterModifier(&second);
  const uint32_t third_handle = context_.RegisterModifier(&third);
  context_.UnregisterModifier(second_handle);
  EXPECT_EQ(context_.ModifierOf(second_handle), nullptr);
  EXPECT_EQ(context_.ModifierOf(third_handle), &third);
  context_.UnregisterModifier(third_handle);
  EXPECT_EQ(context_.ModifierOf(third_handle), nullptr);
  // An atom read from the cell is null, never the handle's bytes.
  TAtomVal value(TAtomFloat::CreateFrom(3));
  point->Enter(5);
  value.LoadFromStorePoint(*point, false);
  EXPECT_TRUE(ValAtom(&value)->IsNull());
}

TEST_F(SessionContextTest, CloseCtxStackFindsTheTopmostPairOfAKey) {
  // Keys are compared by address: key_a and key_b both hold 0 and are still told apart.
  TCloseCtxStack& stack = context_.CloseCtxStack();
  int key_a = 0, key_b = 0;
  EXPECT_EQ(stack.Find(&key_a), nullptr);
  stack.Push(&key_a, std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(1)));
  stack.Push(&key_b, std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(2)));
  stack.Push(&key_a, std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(3)));
  EXPECT_EQ(ValFloat(stack.Find(&key_a)), 3.0L);
  stack.Pop(1);
  EXPECT_EQ(ValFloat(stack.Find(&key_a)), 1.0L);
  EXPECT_EQ(ValFloat(stack.Find(&key_b)), 2.0L);
  stack.Pop(5);
  EXPECT_EQ(stack.Count(), 0);
}

// The cache of computed values must not outlive a change of stored data within the session.
class ValueCacheTest : public testing::TSessionFixture {};

TEST_F(ValueCacheTest, AStoredChangeDropsTheCachedValues) {
  engine_->BeginModify();
  const TIDO ido = Create();
  Set(ido, 5, 1);
  auto address = TAtomDataAddr::CreateFor(ido);
  TAtomVal computed(TAtomFloat::CreateFrom(1));
  // Cached under number 9 while the change below is to attribute 5, so a change also drops entries
  // that don't name the changed attribute.
  ThreadContext()->CacheValue(*address, 9, 0, computed);
  TCustomVal* found = nullptr;
  engine_->BeginRead();
  EXPECT_EQ(ValueNow(ido, 5), 1u);  // reading keeps the cache
  engine_->EndRead();
  EXPECT_TRUE(ThreadContext()->CachedValue(*address, 9, 0, found));
  // The value must differ from the stored 1: the data engine compares the bytes first and reports
  // no change when they are equal.
  Set(ido, 5, 2);
  EXPECT_FALSE(ThreadContext()->CachedValue(*address, 9, 0, found));
  engine_->EndModify(true);
}

}  // namespace
}  // namespace qx
