/*
 * Exercises the journal of a transaction and the in-memory actions that feed it. The journal tests
 * follow one path: CreateNew makes a transaction, JournalAction or Add puts an entry in its action
 * list, and LoadAction builds an action again from the class index and data of that entry. A class
 * index is a position in the shared action registry, which the fixture fills before a test and
 * frees after it, so actions can be journalled and restored only between these calls. The
 * remaining tests cover the ownership of actions in lists, the action stack, cloning and flag
 * bytes. Entries, registry items and action lists count from 1.
 */
#include "model/session/transaction_engine.h"
#include "model/transactions/transaction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "model/transactions/actions.h"
#include "model/tests/fake_data_engine.h"
#include "model/tests/test_support.h"
#include "platform/format.h"

namespace qx {
namespace {

// A delete action needs only an address to be complete and is registered at position 2, so it
// serves as the plain action of these tests. The object number tells one from another when they
// come back from a list, a stack or the journal.
std::unique_ptr<TActionDObjDelete> DeleteOf(uint32_t ido) {
  auto action = std::make_unique<TActionDObjDelete>();
  action->SetAddress(TAtomDataAddr::CreateFor(ido));
  return action;
}

// The cast is to a reference, so an action without an address of this kind throws std::bad_cast
// instead of yielding a null pointer. The pointer passed in must not be null.
uint32_t AddressOf(const TOMDataAction* action) {
  return dynamic_cast<const TActionDObjCustom&>(*action).Address()->ObjectID();
}

class TransactionTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterTransactionActions(); }
  // One test frees the registry in its own body, so this call must also work when the registry is
  // already gone.
  void TearDown() override { FreeTransactionActionRegistry(); }
};

TEST_F(TransactionTest, TheRegistryKeepsTheStoredOrder) {
  // The position of a name, counted from 1, is the class index stored in journal entries:
  // TActionDObjDelete stands second and is written as 2. Moving a name or inserting one before
  // others would make entries already stored restore as a different class.
  const std::vector<std::string> names = {
      "TActionDObjSetCurrent", "TActionDObjDelete",   "TActionDObjRestore",       "TActionDObjDestroy",
      "TActionSetAtomValue",   "TActionListInsert",   "TActionListDelete",        "TActionRecalc",
      "TActionPeriodClosing",  "TActionCreateNewObject", "TActionNewMeta",        "TActionNewScenario",
      "TActionFillEmpty",      "TActionClear",        "TActionBlinkValue",        "TActionRecalc2",
      "TActionRecalcPath",     "TActionMetaOnNewMetaAfter", "TActionSetAtomValue2", "TActionScenarioClear",
      "TActionObjReLateFill",  "TDisappearObj",       "TActionClearPath",
  };
  // Registering again clears and refills the same registry.
  TTransactionActionList* first = TransactionActionRegistry();
  RegisterTransactionActions();
  TTransactionActionList* registry = TransactionActionRegistry();
  ASSERT_EQ(registry, first);
  ASSERT_EQ(registry->Count(), static_cast<int32_t>(names.size()));
  for (int32_t i = 1; i <= registry->Count(); ++i) {
    EXPECT_EQ(registry->Items(i)->ClassName(), names[i - 1]) << i;
    EXPECT_EQ(registry->IndexOf(registry->Items(i)), i);
  }
  // There are 23 names, so 0 and 24 lie just outside the valid range. The registry answers null
  // there, unlike TOMDataActionList, whose Items throws.
  EXPECT_EQ(registry->Items(0), nullptr);
  EXPECT_EQ(registry->Items(24), nullptr);
  // IndexOf gives 0 for a class that is not registered, which cannot be confused with a position
  // because those start at 1.
  for (TOMDataActionClass memory_only :
       {ActionClassOf<TActionDObjDeleteOptional>(), ActionClassOf<TActionDObjDeleteEx>(),
        ActionClassOf<TActionNewObjState>(), ActionClassOf<TActionValSetState>(), ActionClassOf<TActionValClearing>(),
        ActionClassOf<TActionObjInit>(), ActionClassOf<TActionCreateFragmentation>()})
    EXPECT_EQ(registry->IndexOf(memory_only), 0) << memory_only->ClassName();
}

TEST_F(TransactionTest, HeaderOfANewTransaction) {
  auto transaction = TTransaction::CreateNew(41, 36526.5);
  transaction->SetUserValue(7);
  EXPECT_EQ(transaction->FirstActionNumber(), 41);
  EXPECT_EQ(transaction->UserValue(), 7);
  EXPECT_EQ(transaction->Time(), 36526.5);
  TTransactionHeaderRec header;
  transaction->ReadHeader(header);
  EXPECT_EQ(header.ID, 0);
  EXPECT_EQ(header.FirstAction, 41);
  EXPECT_EQ(header.UserValue, 7);
  EXPECT_EQ(header.Time, 36526.5);

  // Going through a copy of the blob shows that the first action number is kept in the stored
  // object and not just in the TTransaction that set it.
  auto copy = TTransaction::CreateFromBlob(ObjCopy(transaction->Point()->Blob()), true);
  EXPECT_EQ(copy->FirstActionNumber(), 41);
  EXPECT_EQ(copy->Actions()->Count(), 0);

  TObjHolder not_a_transaction(ObjNew(4));
  // Only the fact that an error is raised matters here; its text is left open.
  EXPECT_NE(ErrorText([&] { TTransaction::CreateFromBlob(not_a_transaction.get(), false); }), "<no error>");
}

TEST_F(TransactionTest, EntriesOfAnActionList) {
  auto transaction = TTransaction::CreateNew(1, 0);
  TActionList& list = *transaction->Actions();
  // A list without a NODE yet: the first entry makes it.
  EXPECT_EQ(list.Count(), 0);
  // Add takes the class index and the previous action number and returns the number of the new
  // entry.
  EXPECT_EQ(list.Add(5, 0), 1);
  EXPECT_EQ(list.Add(2, 17), 2);
  EXPECT_EQ(list.Count(), 2);
  TActionEntryHeader header;
  list.EntryHeader(2, header);
  EXPECT_EQ(header.ClassIndex, 2);
  EXPECT_EQ(header.PrevActionNumber, 17);
  EXPECT_FALSE(list.HasSubActions(1));
  EXPECT_EQ(transaction->Point()->CountAt(kTransJournalList, 1), 1);  // header only, no slot 3
  EXPECT_EQ(transaction->Deferred()->Count(), 0);

  // An entry without its header cell is a damaged journal.
  transaction->Point()->WriteDataAt(kTransJournalList, 3, "x", 1);
  // With a start position of 0, rfind can match only at the very beginning, so this compares the
  // start of the message and leaves the rest free.
  EXPECT_EQ(ErrorText([&] { list.EntryHeader(3, header); }).rfind("Запись журнала транзакций повреждена", 0), 0u);
}

TEST_F(TransactionTest, SubActionsAreStoredUnderTheirEntry) {
  TActionDObjSetCurrent parent;
  parent.SetAddress(TAtomDataAddr::CreateFor(3));
  parent.SubActions().Add(DeleteOf(4));
  parent.SubActions().Add(DeleteOf(5));
  auto transaction = TTransaction::CreateNew(1, 0);
  // The 9 goes into the parent's own entry. The sub-actions are written along with it, and the
  // second one is checked below to carry 0 as its previous number.
  TTransactionEngine::JournalAction(*transaction->Actions(), parent, 9);
  TTransactionEngine::JournalAction(*transaction->Actions(), *DeleteOf(6), 0);

  auto copy = TTransaction::CreateFromBlob(ObjCopy(transaction->Point()->Blob()), true);
  TActionList& list = *copy->Actions();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.HasSubActions(1));
  EXPECT_FALSE(list.HasSubActions(2));
  // A list of sub-actions is read with the same calls as the top-level list, again from 1, so
  // LoadAction works on either.
  auto subs = list.SubActionList(1);
  ASSERT_EQ(subs->Count(), 2);
  TActionEntryHeader header;
  subs->EntryHeader(2, header);
  EXPECT_EQ(header.ClassIndex, 2);
  EXPECT_EQ(header.PrevActionNumber, 0);
  EXPECT_EQ(AddressOf(TTransactionEngine::LoadAction(*subs, 1).get()), 4u);
  EXPECT_EQ(AddressOf(TTransactionEngine::LoadAction(*subs, 2).get()), 5u);
  // A restored action has no sub-actions of its own: replay reads them from the entry.
  EXPECT_EQ(TTransactionEngine::LoadAction(list, 1)->SubActionCount(), 0);
}

TEST_F(TransactionTest, AnUnregisteredActionIsRefusedBeforeAnythingIsWritten) {
  const std::string refused = "Действие TActionDObjDeleteOptional не может быть записано в журнал: класс не зарегистрирован";
  auto transaction = TTransaction::CreateNew(1, 0);

  TActionDObjDeleteOptional optional;
  optional.SetAddress(TAtomDataAddr::CreateFor(3));
  EXPECT_EQ(ErrorText([&] { TTransactionEngine::JournalAction(*transaction->Actions(), optional, 0); }), refused);
  EXPECT_EQ(transaction->Actions()->Count(), 0);

  // As a sub-action, too: the parent's entry is not begun.
  auto parent = DeleteOf(2);
  auto sub = std::make_unique<TActionDObjDeleteOptional>();
  sub->SetAddress(TAtomDataAddr::CreateFor(4));
  // The acceptable sub-action comes first on purpose: a check made only while writing would
  // already have begun the parent's entry by the time it met the refused one.
  parent->SubActions().Add(DeleteOf(5));
  parent->SubActions().Add(std::move(sub));
  EXPECT_EQ(ErrorText([&] { TTransactionEngine::JournalAction(*transaction->Actions(), *parent, 0); }), refused);
  EXPECT_EQ(transaction->Actions()->Count(), 0);

  // This entry succeeds, so the final count of 1 shows both that refusals leave the list usable
  // and that the last attempt adds nothing.
  TTransactionEngine::JournalAction(*transaction->Actions(), *DeleteOf(7), 0);

  // Without a registry nothing can be journalled.
  FreeTransactionActionRegistry();
  EXPECT_NE(ErrorText([&] { TTransactionEngine::JournalAction(*transaction->Actions(), *DeleteOf(9), 0); }), "<no error>");
  EXPECT_EQ(transaction->Actions()->Count(), 1);
}

TEST_F(TransactionTest, AnEntryOfAnUnknownClassIsNotRestored) {
  auto transaction = TTransaction::CreateNew(1, 0);
  // 0 is no registry position, 24 is one past the last class and 25 lies further out. Add stores
  // these indexes unchecked; the refusal comes when the entry is loaded.
  for (int32_t index : {0, 24, 25}) {
    const int32_t entry = transaction->Actions()->Add(index, 0);
    EXPECT_EQ(ErrorText([&] { TTransactionEngine::LoadAction(*transaction->Actions(), entry); }),
              Format("Класс действия с индексом %d не зарегистрирован", index));
  }
  // A fragment creation exists only in memory, yet is journalled: with class index 0, after the
  // fields of its base and its parent.
  TActionCreateFragmentation fragment;
  fragment.SetTypeID(42);
  fragment.IDO = 78;
  fragment.Parent = 5;
  const int32_t before = transaction->Actions()->Count();
  TTransactionEngine::JournalAction(*transaction->Actions(), fragment, 0);
  ASSERT_EQ(transaction->Actions()->Count(), before + 1);
  TActionEntryHeader header;
  transaction->Actions()->EntryHeader(before + 1, header);
  EXPECT_EQ(header.ClassIndex, 0);
  // LoadAction cannot build this action, since index 0 names no class, so the test makes the
  // object itself and reads the entry's data into it. Comparing through DebugText covers just the
  // fields that text shows.
  TActionCreateFragmentation read;
  read.LoadFromPoint(*transaction->Actions()->EntryDataPoint(before + 1));
  EXPECT_EQ(read.DebugText(), fragment.DebugText());
}

TEST_F(TransactionTest, ActionListsOwnAndMoveTheirActions) {
  TOMDataActionList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.Items(1), EListError);
  list.Add(DeleteOf(1));
  auto other = std::make_unique<TOMDataActionList>();
  other->Add(DeleteOf(2));
  other->Add(DeleteOf(3));
  // TakeAll appends behind what is already there and keeps the order, giving 1, 2, 3.
  list.TakeAll(std::move(other));
  ASSERT_EQ(list.Count(), 3);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(AddressOf(list.Items(i)), static_cast<uint32_t>(i));
  // Extract hands the action to the caller, which leaves 1 and 3; DeleteFirst then destroys 1, and
  // 3 moves to position 1.
  std::unique_ptr<TOMDataAction> taken = list.Extract(2);
  EXPECT_EQ(AddressOf(taken.get()), 2u);
  list.DeleteFirst();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(AddressOf(list.Items(1)), 3u);
}

TEST_F(TransactionTest, TheActionStack) {
  TDataActionStack stack;
  EXPECT_EQ(stack.Top(), nullptr);
  EXPECT_EQ(stack.TopDeferred(), nullptr);
  EXPECT_EQ(ErrorText([&] { stack.Defer(DeleteOf(1)); }), "Стек действий пуст");
  EXPECT_EQ(ErrorText([&] { stack.Pop(); }), "Стек действий пуст");

  auto outer = DeleteOf(1);
  auto inner = DeleteOf(2);
  // The stack receives bare pointers, so both actions must stay alive while they are on it.
  // Deferred actions, by contrast, are handed over to it.
  stack.Push(outer.get());
  stack.Defer(DeleteOf(10));
  stack.Push(inner.get());
  EXPECT_EQ(stack.Depth(), 2);
  EXPECT_EQ(stack.Top(), inner.get());
  EXPECT_EQ(stack.TopDeferred()->Count(), 0);
  // Deferred actions belong to the level on top at that moment. 20 and 21 go to the inner action
  // and leave with it, so after Pop the outer level still holds its single 10.
  stack.Defer(DeleteOf(20));
  stack.Defer(DeleteOf(21));
  EXPECT_EQ(stack.TopDeferred()->Count(), 2);
  EXPECT_EQ(stack.Pop(), inner.get());
  ASSERT_EQ(stack.TopDeferred()->Count(), 1);
  EXPECT_EQ(AddressOf(stack.TopDeferred()->Items(1)), 10u);
  stack.Clear();
  EXPECT_EQ(stack.Depth(), 0);
}

TEST_F(TransactionTest, CloneCopiesTheFieldsButNotTheSubActions) {
  TActionDObjRestore action;
  action.SetAddress(TAtomDataAddr::CreateFor(5));
  action.StateByte = true;
  action.NotJournalled = true;
  action.Recorded = true;
  action.JournalOnly = true;
  action.SubActions().Add(DeleteOf(6));
  auto clone = action.Clone(kCloneModeEngine);
  auto& copy = dynamic_cast<TActionDObjRestore&>(*clone);
  EXPECT_EQ(copy.Address()->ObjectID(), 5u);
  // The address is duplicated, not shared, so the clone and its source can each change or free
  // their own.
  EXPECT_NE(copy.Address(), action.Address());
  EXPECT_TRUE(copy.StateByte);
  EXPECT_TRUE(copy.NotJournalled);
  EXPECT_TRUE(copy.Recorded);
  // JournalOnly is the one flag set above that a clone does not take over.
  EXPECT_FALSE(copy.JournalOnly);
  EXPECT_EQ(copy.SubActionCount(), 0);

  EXPECT_EQ(ErrorText([&] { action.Clone(kCloneModeNone); }), "данный тип клонирования не поддерживается");
  EXPECT_EQ(ErrorText([&] { copy.CopyFrom(action, kCloneModeNone); }), "данный тип клонирования не поддерживается");

  // The data engine moves sub-actions separately.
  copy.SetSubActions(action.ExtractSubActions());
  EXPECT_EQ(action.SubActionCount(), 0);
  EXPECT_EQ(copy.SubActionCount(), 1);
  auto recorded = CreateRecorded<TActionDObjRestore>();
  EXPECT_TRUE(recorded->Recorded);
}

TEST_F(TransactionTest, ResetAndExecuteClearsTheStateByteFirst) {
  testing::TFakeDataEngine engine;
  TActionCreateNewObject action;
  action.IDT = 3;
  action.IDO = 40;
  action.StateByte = true;
  action.ResetAndExecute();
  EXPECT_FALSE(action.StateByte);
  // The engine is asked for type 3 with object number 0, although IDO is 40: after the reset the
  // old number is not passed on.
  EXPECT_EQ(engine.Calls, (std::vector<testing::TEngineCall>{{"CreateObject", "3 0"}}));
}

TEST(TransactionFlags, ByteSets) {
  EXPECT_TRUE(FlagsInclude(0x8C, 0x0C));
  // FlagsInclude wants every bit of the mask, FlagsAny at least one. 0x88 and 0x0C share only
  // 0x08, so the first fails and the second holds; 0x80 shares nothing with the mask.
  EXPECT_FALSE(FlagsInclude(0x88, 0x0C));
  EXPECT_TRUE(FlagsAny(0x88, 0x0C));
  EXPECT_FALSE(FlagsAny(0x80, 0x0C));
  uint8_t set = 0x80;
  FlagsAdd(set, 0x05);
  EXPECT_EQ(set, 0x85);
}

}  // namespace
}  // namespace qx
