/*
 * Runs transaction actions against a recording fake of the data engine and checks what reaches the
 * engine, what is stored and what comes back. The tables hold factories of filled actions; the
 * loops build a fresh action per case, then compare recorded calls, texts or flags. Storing and
 * restoring go through the static JournalAction and LoadAction alone, so no session is opened. Two
 * pieces of global state matter: the registry of action classes, which the fixture fills and frees
 * around each test, and the data engine, which is there only while a TFakeDataEngine is in scope.
 * The class and slot numbers expected here are the journal's storage format: entries already
 * stored depend on them.
 */
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "model/values/modifiers.h"
#include "model/tests/fake_data_engine.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using testing::TEngineCall;
using testing::TFakeDataEngine;
using Steps = std::initializer_list<std::pair<uint32_t, int32_t>>;

// The steps are pairs of attribute and element: Addr(12, {{3, 1}}) is object 12, step 3.1, and
// prints as "12 /3.1/". Without steps the address is the object alone.
std::unique_ptr<TAtomDataAddr> Addr(uint32_t ido, Steps steps = {}) {
  auto addr = TAtomDataAddr::CreateFor(ido);
  for (auto [ida, element] : steps) addr->AddStepOf(ida, element);
  return addr;
}

std::unique_ptr<TAtomPath> PathOf(Steps steps) {
  auto path = std::make_unique<TAtomPath>();
  for (auto [ida, element] : steps) path->AddStepOf(ida, element);
  return path;
}

// What one Execute did: the engine calls and the error it ended with.
struct TRun {
  // Copied out of the fake engine, which is gone by the time the caller compares.
  std::vector<TEngineCall> Calls;
  std::string Error;
};

// Execute takes no engine argument: the local fake is the one it finds, and it must outlive the
// call. A failure becomes text instead of leaving the function, so the calls made before it are
// still returned; a run without a failure gives "<no error>".
TRun RunRecorded(TCustomTransactionAction& action) {
  TFakeDataEngine engine;
  TRun run;
  run.Error = ErrorText([&] { action.Execute(); });
  run.Calls = engine.Calls;
  return run;
}

using TBuild = std::function<std::unique_ptr<TCustomTransactionAction>()>;

// Gives a factory, not an action, because a run changes an action (its flags, a new object's IDO)
// and the loops need an untouched one per pass. It also lets the case tables be plain initializer
// lists, from which a unique_ptr could not be moved. The fill is copied into the factory, so it
// may outlive the expression that made it.
template <class T, class F>
TBuild Make(F fill) {
  return [fill] {
    auto action = std::make_unique<T>();
    fill(*action);
    return std::unique_ptr<TCustomTransactionAction>(std::move(action));
  };
}

// For actions that are to run with the fields their constructor leaves.
template <class T>
TBuild Make() {
  return Make<T>([](T&) {});
}

// Fills the object and path of an attribute-of-object action.
template <class T>
TBuild MakeObjPath(int32_t idt = -1) {
  // The IDT is set only where the class has such a field; for the others the requires test drops
  // the assignment at compile time and the argument has no effect.
  return Make<T>([idt](T& a) {
    a.SetObject(Addr(12, {{3, 1}}));
    a.SetPath(PathOf({{5, 0}, {6, 2}}));
    if constexpr (requires { a.IDT; }) a.IDT = idt;
  });
}

// JournalAction refuses a class that is not registered, so the registry has to be filled before a
// test stores anything. Freeing it afterwards keeps one test's registry from reaching the next.
class ActionsTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterTransactionActions(); }
  void TearDown() override { FreeTransactionActionRegistry(); }
};

// Saves the action into a new transaction, copies the blob and restores entry 1 of the copy.
std::unique_ptr<TCustomTransactionAction> StoreCopyRestore(const TCustomTransactionAction& action,
                                                           int32_t expected_index) {
  // The transaction is new, so the action becomes entry 1, the number used for the copy below. The
  // back-link 5 is an arbitrary nonzero value: a link that was dropped would show as 0.
  auto transaction = TTransaction::CreateNew(1, 0);
  TTransactionEngine::JournalAction(*transaction->Actions(), action, 5);
  // Reading from a copy of the blob shows that the entry is complete in the stored bytes and needs
  // nothing from the transaction that wrote it.
  auto copy = TTransaction::CreateFromBlob(ObjCopy(transaction->Point()->Blob()), true);
  TActionEntryHeader header;
  copy->Actions()->EntryHeader(1, header);
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function with
  // a result does not allow.
  EXPECT_EQ(header.ClassIndex, expected_index);
  EXPECT_EQ(header.PrevActionNumber, 5);
  return TTransactionEngine::LoadAction(*copy->Actions(), 1);
}

// The main guard of the journal format: what an action asks of the engine must be the same after
// it was stored and read back, or a replay would build different data.
TEST_F(ActionsTest, EveryRegisteredClassReplaysTheSameEngineCall) {
  struct TCase {
    int32_t Index;
    TBuild Build;
  };
  // Index is the class number written into the entry header. The fields get values other than
  // their defaults where the class has some to fill, so that one lost on the way to the journal
  // can show in the debug text or the engine call.
  const std::vector<TCase> cases = {
      {1, Make<TActionDObjSetCurrent>([](auto& a) { a.SetAddress(Addr(7, {{3, 1}})); })},
      {2, Make<TActionDObjDelete>([](auto& a) { a.SetAddress(Addr(8)); })},
      {3, Make<TActionDObjRestore>([](auto& a) { a.SetAddress(Addr(9, {{2, 0}})); })},
      {4, Make<TActionDObjDestroy>([](auto& a) { a.SetAddress(Addr(10)); })},
      {5, Make<TActionSetAtomValue>([](auto& a) {
         a.SetValue(PathOf({{5, 0}, {6, 2}}));
         a.SetData("abc", 3);
         a.OutFunc = 3;
       })},
      {6, Make<TActionListInsert>([](auto& a) {
         a.SetValue(PathOf({{7, 0}}));
         a.SetKey("k1", 2);
         a.SetData("data", 4);
       })},
      {7, Make<TActionListDelete>([](auto& a) {
         a.SetValue(PathOf({{7, 0}}));
         a.SetKey("k2", 2);
         a.SetData("xyz", 3);
       })},
      {8, Make<TActionRecalc>([](auto& a) { a.SetPath(PathOf({{8, 1}})); })},
      {9, Make<TActionPeriodClosing>([](auto& a) {
         a.SetFrom(TAtomEvent::CreateFrom(63000000000));
         a.SetTill(TAtomEvent::CreateFrom(63100000000));
       })},
      {10, Make<TActionCreateNewObject>([](auto& a) {
         a.SetTypeID(42);
         a.IDO = 77;
       })},
      {11, Make<TActionNewMeta>()},
      {12, Make<TActionNewScenario>()},
      {13, MakeObjPath<TActionFillEmpty>()},
      {14, Make<TActionClear>([](auto& a) { a.SetPath(PathOf({{9, 0}})); })},
      {15, MakeObjPath<TActionBlinkValue>()},
      {16, MakeObjPath<TActionRecalc2>()},
      {17, MakeObjPath<TActionRecalcPath>(31)},
      {18, Make<TActionMetaOnNewMetaAfter>()},
      {19, Make<TActionSetAtomValue2>([](auto& a) {
         a.SetValue(PathOf({{5, 0}}));
         a.SetData("\x01\x02", 2);
         a.OutFunc = 4;
         a.SetObject(Addr(13, {{4, 0}}));
       })},
      {20, Make<TActionScenarioClear>([](auto& a) { a.SetPath(PathOf({{9, 3}})); })},
      {21, Make<TActionObjReLateFill>([](auto& a) { a.SetAddress(Addr(14)); })},
      {22, Make<TDisappearObj>([](auto& a) { a.IDO = 99; })},
      {23, MakeObjPath<TActionClearPath>(32)},
  };
  // Ties the table to the registry: with 23 cases, registering a 24th class fails here until it
  // gets a case of its own. ASSERT stops before the loop compares numbers that no longer fit.
  ASSERT_EQ(static_cast<int32_t>(cases.size()), TransactionActionRegistry()->Count());

  for (const TCase& c : cases) {
    auto original = c.Build();
    SCOPED_TRACE(original->ClassName());
    ASSERT_EQ(TransactionActionRegistry()->IndexOf(original->ClassType()), c.Index);
    // Runs before the action is stored, the order ExecuteAction keeps too: a run may fill in
    // fields that the journal must then carry. It also has to precede the next step, since Execute
    // itself can change NotJournalled.
    const TRun first = RunRecorded(*original);
    // A replayed action starts with its flags clear, whatever the original had.
    original->NotJournalled = original->Recorded = original->JournalOnly = true;

    auto restored = StoreCopyRestore(*original, c.Index);
    ASSERT_NE(restored, nullptr);
    // The stored class number alone decides which class LoadAction creates; nothing here tells it
    // the original's type.
    EXPECT_EQ(restored->ClassType(), original->ClassType());
    EXPECT_FALSE(restored->NotJournalled || restored->Recorded || restored->JournalOnly);
    EXPECT_EQ(restored->DebugText(), original->DebugText());
    const TRun again = RunRecorded(*restored);
    EXPECT_EQ(again.Calls, first.Calls);
    // Errors are compared as well, so an action that fails on its first run must fail with the
    // same text when replayed.
    EXPECT_EQ(again.Error, first.Error);
  }
}

// When the engine answers that nothing changed, the action marks itself NotJournalled, and
// ExecuteAction then leaves it out of the transaction. With the answer true the mark stays clear
// and the action is stored.
TEST_F(ActionsTest, OutcomesOfTheCallsThatCanChangeNothing) {
  const std::vector<TBuild> builds = {
      Make<TActionDObjSetCurrent>([](auto& a) { a.SetAddress(Addr(7)); }),
      Make<TActionSetAtomValue>([](auto& a) { a.SetValue(PathOf({{5, 0}})); }),
      Make<TActionSetAtomValue2>([](auto& a) { a.SetValue(PathOf({{5, 0}})); }),
      Make<TActionRecalc>(),
      MakeObjPath<TActionFillEmpty>(),
      Make<TActionClear>(),
      MakeObjPath<TActionBlinkValue>(),
      MakeObjPath<TActionRecalc2>(),
      Make<TActionScenarioClear>(),
  };
  for (bool engine_answer : {true, false}) {
    for (const TBuild& build : builds) {
      // Built anew for both answers, so that a mark left by one pass cannot decide the next.
      auto action = build();
      SCOPED_TRACE(action->ClassName());
      TFakeDataEngine engine;
      engine.Answer = engine_answer;
      action->Execute();
      EXPECT_EQ(action->NotJournalled, !engine_answer);
    }
  }
}

// Covers the fixed arguments by which actions sharing one engine call differ. It also reaches
// classes that the round-trip table lacks because they have no class number, such as
// TActionDObjDeleteOptional and TActionValSetState; these can be executed but not journalled.
TEST_F(ActionsTest, ModesAndFlagsPassedToTheEngine) {
  struct TCase {
    TBuild Build;
    TEngineCall Call;
  };
  // An atom is recorded as class name, size in bytes and the bytes in hex. Object 12 is 0C000000
  // with the low byte first, followed by four zero bytes, 8 in all; the path step 9.0 is likewise
  // 09000000 and 00000000.
  const std::string addr = "TAtomDataAddr(8:0C00000000000000)";
  const std::string path = "TAtomPath(8:0900000000000000)";
  // TActionClear and TActionScenarioClear make the same ClearValue call and differ only in the
  // last argument, 2 against 0. TActionDObjDeleteOptional adds the optional flag, while
  // TActionDObjDeleteEx is recorded exactly like a plain delete.
  const std::vector<TCase> cases = {
      {Make<TActionClear>([](auto& a) { a.SetPath(PathOf({{9, 0}})); }), {"ClearValue", path + " 2"}},
      {Make<TActionScenarioClear>([](auto& a) { a.SetPath(PathOf({{9, 0}})); }), {"ClearValue", path + " 0"}},
      {Make<TActionDObjDelete>([](auto& a) { a.SetAddress(Addr(12)); }), {"DeleteObject", addr}},
      {Make<TActionDObjDeleteOptional>([](auto& a) { a.SetAddress(Addr(12)); }), {"DeleteObject", addr + " optional"}},
      {Make<TActionDObjDeleteEx>([](auto& a) { a.SetAddress(Addr(12)); }), {"DeleteObject", addr}},
      {Make<TActionNewObjState>([](auto& a) {
         a.SetAddress(Addr(12));
         a.SetState(1);
       }),
       {"SetObjectState", addr + " 1"}},
      {Make<TActionValSetState>([](auto& a) {
         a.IDA = 4;
         a.Element = 2;
         a.State = dsHidden;
       }),
       {"SetRefState", "4 2 1"}},
      {Make<TActionCreateFragmentation>([](auto& a) {
         a.IDT = 42;
         a.Parent = 5;
       }),
       {"CreateFragment", "42 5 0"}},
      {Make<TDisappearObj>([](auto& a) { a.IDO = 99; }), {"Disappear", "99 TDisappearObj"}},
  };
  for (const TCase& c : cases) {
    auto action = c.Build();
    SCOPED_TRACE(action->ClassName());
    const TRun run = RunRecorded(*action);
    EXPECT_EQ(run.Error, "<no error>");
    // Compares the whole list, so an extra engine call fails the case just as a wrong one does.
    EXPECT_EQ(run.Calls, std::vector<TEngineCall>{c.Call});
  }
}

// The engine chooses the number of a new object, and Execute keeps it in IDO before the action is
// stored. A replay then asks for that same number: the engine gives 321, and the restored action
// calls CreateObject with "42 321". Otherwise later entries that address object 321 would miss it.
TEST_F(ActionsTest, ANewObjectKeepsTheEngineIDOAndReplaysWithIt) {
  TFakeDataEngine engine;
  engine.NewIDO = 321;
  TActionCreateNewObject action;
  action.SetTypeID(42);
  action.Execute();
  EXPECT_EQ(action.IDO, 321);
  auto restored = StoreCopyRestore(action, 10);
  restored->Execute();
  EXPECT_EQ(engine.Calls.back(), (TEngineCall{"CreateObject", "42 321"}));
  // After a rollback a new run must make a new object.
  action.Reset();
  // With 321 left in place, the next run would ask for the old number again.
  EXPECT_EQ(action.IDO, 0);
}

TEST_F(ActionsTest, TextsOfEveryActionClass) {
  struct TCase {
    TBuild Build;
    std::string DebugText;
    std::string Description;
    std::string Comment;  // empty: the Description
  };
  // The argument is a null pointer that only carries the type T and is never dereferenced; this
  // lets a generic lambda be called with a chosen class.
  auto with_address = [](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    return Make<T>([](T& a) { a.SetAddress(Addr(12, {{3, 1}})); });
  };
  auto with_path = [](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    return Make<T>([](T& a) { a.SetPath(PathOf({{5, 0}})); });
  };
  auto set_value = [](TActionSetAtomValue& a) {
    a.SetValue(PathOf({{5, 0}}));
    a.SetData("abc", 3);
    a.OutFunc = 2;
  };
  // Takes the common base class, so one fill serves both the insert and the delete action.
  auto list_element = [](TActionListCustom& a) {
    a.SetValue(PathOf({{5, 0}}));
    a.SetKey("ab", 2);
    a.SetData("abc", 3);
  };
  const std::string obj_path = "obj=12 /3.1/ path=/5.0/6.2/";
  // The texts are compared exactly, spelling and spacing included. The state change is worded from
  // the new State alone: 1 gives "норама -> удален", and the default 0 gives the reverse.
  const std::vector<TCase> cases = {
      {with_address((TActionDObjSetCurrent*)nullptr), "сurr: obj=12 /3.1/", "установить текущий объект", ""},
      {with_address((TActionDObjDelete*)nullptr), "del: 12 /3.1/", "удалить объект", ""},
      {with_address((TActionDObjDeleteOptional*)nullptr), "[SYSTEM] удалить опционально: 12 /3.1/ isOptional = -1",
       "опциональное удаление объекта", "можно поставить признак отката удаления, в случае ошибки"},
      {with_address((TActionDObjDeleteEx*)nullptr), "[SYSTEM] удалить: 12 /3.1/", "удалить объект 2", ""},
      {Make<TActionNewObjState>([](auto& a) {
         a.SetAddress(Addr(12, {{3, 1}}));
         a.SetState(1);
       }),
       "[SYSTEM] смена состояния объекта : 12 /3.1/ / норама -> удален", "[SYSTEM] obj new state", ""},
      {with_address((TActionNewObjState*)nullptr), "[SYSTEM] смена состояния объекта : 12 /3.1/ / удален -> норама",
       "[SYSTEM] obj new state", ""},
      {with_address((TActionDObjRestore*)nullptr), "восстановить: 12 /3.1/", "восстановить объект", ""},
      {with_address((TActionDObjDestroy*)nullptr), "уничтожить: 12 /3.1/", "уничтожить объект", ""},
      {with_address((TActionObjReLateFill*)nullptr), "Отложенное заполнение LateFill атрибутов",
       "Отложенное заполнение LateFill атрибутов", ""},
      {Make<TActionSetAtomValue>(set_value), "set: path=/5.0/ size=3 outfunc=2",
       "установить значение атомарного атрибута", ""},
      {Make<TActionSetAtomValue2>([&](auto& a) {
         set_value(a);
         a.SetObject(Addr(12, {{3, 1}}));
       }),
       "set: path=/5.0/ size=3 outfunc=2 / obj = 12 /3.1/", "установить значение атомарного атрибута", ""},
      {Make<TActionListInsert>(list_element), "вставка в список: path=/5.0/ keyS=2 DataS=3",
       "добавить элемент в писок", ""},
      {Make<TActionListDelete>(list_element), "удаление из списка: path=/5.0/ keyS=2 DataS=3",
       "удалить элемент из списка", ""},
      {with_path((TActionRecalc*)nullptr), "перерасчет: path=/5.0/", "перерасчет", ""},
      {with_path((TActionClear*)nullptr), "очистить: path=/5.0/", "очистка значения", ""},
      {with_path((TActionScenarioClear*)nullptr), "очистить сценарно: path=/5.0/", "очистка значения из сценария",
       "Очистка значения из сценария (с поблажками)"},
      {MakeObjPath<TActionFillEmpty>(), "[SYSTEM] заполнить, если пусто : " + obj_path,
       "заполнение пустого значения", ""},
      {MakeObjPath<TActionRecalc2>(), "перерасчет персональный: " + obj_path, "перерасчет 2", ""},
      {MakeObjPath<TActionBlinkValue>(), "\"мигнуть\" значением: " + obj_path, "мигнуть значением",
       "мигнуть значением: сохр. старое, очистить, вписать старое"},
      {MakeObjPath<TActionRecalcPath>(7), "перерасчет пути: " + obj_path, "пересчитать путь", ""},
      {MakeObjPath<TActionClearPath>(7), "очистка пути: " + obj_path, "очистить путь", ""},
      {Make<TActionValSetState>([](auto& a) {
         a.IDA = 4;
         a.Element = 2;
         a.State = dsHidden;
       }),
       "[SYSTEM]состояние ссылки: ida=4 ide=2 state=1", "Установка состояния значению атрибута", ""},
      {Make<TActionValClearing>([](auto& a) {
         a.IDA = 4;
         a.Element = 2;
         a.SetKey(TAtomString::CreateFrom("k"));
         a.SetData(TAtomString::CreateFrom("d"));
       }),
       "[SYSTEM]несобытийная очистка значения/элемента списка: ida=4 ide=2 key=k data=d", "Очистка значения", ""},
      {Make<TActionPeriodClosing>(), "Закрытие периода", "закрытие периода", ""},
      {Make<TActionCreateNewObject>([](auto& a) {
         a.IDT = 42;
         a.IDO = 77;
       }),
       "new: type=42 ido=77", "создание нового объекта", ""},
      {Make<TActionCreateFragmentation>([](auto& a) {
         a.IDT = 42;
         a.IDO = 77;
         a.Parent = 5;
       }),
       "Fragmentation: type=42 ido=77 parent=5", "разбиение объекта объектной иерархии", ""},
      {Make<TActionObjInit>(), "[СЛУЖЕБНОЕ] инициализация объекта", "[СЛУЖЕБНОЕ] инициализация объекта", ""},
      {Make<TDisappearObj>(), "нет описания", "Окончательное освобождение объекта. IDO и все списки.", ""},
      {Make<TActionNewMeta>(), "метаданные 0,00 Кбайт", "Новые метаданные", ""},
      {Make<TActionNewScenario>(), "сценарий 0,00 Кбайт", "Новый сценарий", ""},
      {Make<TActionMetaOnNewMetaAfter>(), "реакция на создание метаданных", "действия после применения метаданных", ""},
  };
  for (const TCase& c : cases) {
    auto action = c.Build();
    SCOPED_TRACE(action->ClassName());
    EXPECT_EQ(action->DebugText(), c.DebugText);
    EXPECT_EQ(action->GetDebugText(), c.DebugText);
    EXPECT_EQ(action->ClassType()->Description(), c.Description);
    EXPECT_EQ(action->ClassType()->Comment(), c.Comment.empty() ? c.Description : c.Comment);
  }
}

// A value of no bytes must stay distinct from a value that was never written: its cell exists but
// holds no data. The size 0 decides, so the text passed with it is not stored.
TEST_F(ActionsTest, AValueOfNoBytesAndTheOutgoingFunctionalSlot) {
  TActionSetAtomValue action;
  action.SetValue(PathOf({{5, 0}}));
  action.SetData("ignored", 0);
  auto point = HDSPPtr::CreateEmpty(true);
  action.SaveToPoint(*point);
  // Slot 3 holds a cell without data; OutFunc 0 is four zero bytes in slot 5.
  point->Enter(3);
  EXPECT_NE(ObjGet(point->Blob(), point->Route()), nullptr);
  // Leaves slot 3 again, because the slot numbers in the reads below count from the data point.
  point->Leave();
  // Starts at -1 so that the 0 expected below must have been written by the read.
  int32_t size = -1;
  EXPECT_EQ(point->ReadDataAt(3, 0, size), nullptr);
  EXPECT_EQ(size, 0);
  const uint8_t* out_func = point->ReadDataAt(5, 0, size);
  ASSERT_EQ(size, 4);
  EXPECT_EQ(std::vector<uint8_t>(out_func, out_func + 4), std::vector<uint8_t>(4, 0));
  // Slot 5 is the last one, which is why it can be removed further down without moving another
  // slot.
  EXPECT_EQ(point->Count(), 5);

  // An entry written without slot 5 replays with OutFunc 0.
  TActionSetAtomValue old_entry;
  old_entry.SetValue(PathOf({{5, 0}}));
  old_entry.SetData("ab", 2);
  old_entry.OutFunc = 9;
  auto old_point = HDSPPtr::CreateEmpty(true);
  old_entry.SaveToPoint(*old_point);
  old_point->RemoveAt(5);
  TActionSetAtomValue replayed;
  // Set beforehand to show that loading writes 0 when the slot is absent; otherwise the 6 would
  // survive, and an action object used again would keep the value of an earlier entry.
  replayed.OutFunc = 6;
  replayed.LoadFromPoint(*old_point);
  EXPECT_EQ(replayed.OutFunc, 0);
  EXPECT_EQ(replayed.Size(), 2);

  // Follows the empty value to the end: loaded from the first point, it still reaches the engine
  // as a SetAtomValue call with size 0 and is not skipped.
  TFakeDataEngine engine;
  TActionSetAtomValue empty;
  empty.LoadFromPoint(*point);
  empty.Execute();
  EXPECT_EQ(engine.Calls, (std::vector<TEngineCall>{{"SetAtomValue", "TAtomPath(8:0500000000000000) 0: 0"}}));
}

// Pins the position of the fields in an entry. A reordering in both SaveToPoint and LoadFromPoint
// would pass the round-trip test, yet make entries already stored unreadable; only fixed slot
// numbers catch it.
TEST_F(ActionsTest, SlotsOfTheStoredFields) {
  // A slot without data reads as an empty string, so a missing field fails the comparison instead
  // of dereferencing null.
  auto read = [](THDSPoint& point, int32_t index) {
    int32_t size = 0;
    const uint8_t* data = point.ReadDataAt(index, 0, size);
    return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
  };
  // The four bytes as they lie in memory, since the slots hold raw integers and not text.
  auto int32_bytes = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };

  TActionCreateFragmentation fragment;
  fragment.IDT = 42;
  fragment.IDO = 77;
  fragment.Parent = 5;
  auto point = HDSPPtr::CreateEmpty(true);
  fragment.SaveToPoint(*point);
  EXPECT_EQ(read(*point, 1), int32_bytes(42));
  EXPECT_EQ(read(*point, 2), int32_bytes(77));
  EXPECT_EQ(read(*point, 3), int32_bytes(5));

  TActionListInsert insert;
  insert.SetValue(PathOf({{7, 0}}));
  insert.SetKey("KEY", 3);
  insert.SetData("DATA", 4);
  auto list_point = HDSPPtr::CreateEmpty(true);
  insert.SaveToPoint(*list_point);
  EXPECT_EQ(read(*list_point, 2), "KEY");
  EXPECT_EQ(read(*list_point, 3), "DATA");
  TActionListInsert copy;
  copy.CopyFrom(insert, kCloneModeEngine);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Key()), copy.KeySize()), "KEY");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), copy.DataSize()), "DATA");

  // The path of a path-only action is the cell at the data point itself.
  TActionRecalc recalc;
  recalc.SetPath(PathOf({{8, 1}}));
  auto recalc_point = HDSPPtr::CreateEmpty(true);
  recalc.SaveToPoint(*recalc_point);
  // No slots are in use: the 8 bytes read below are the single step 8.1, two four-byte numbers,
  // held by the point's own cell.
  EXPECT_EQ(recalc_point->Count(), 0);
  int32_t size = 0;
  EXPECT_NE(recalc_point->ReadData(size), nullptr);
  EXPECT_EQ(size, 8);
}

// Integers and atoms are treated differently on loading. An integer slot must hold exactly four
// bytes, so the two bytes "12" raise the damage error, and an absent slot raises too; an absent
// atom is accepted and read as null.
TEST_F(ActionsTest, AMissingInt32SlotIsADamagedEntry) {
  TDisappearObj action;
  auto point = HDSPPtr::CreateEmpty(true);
  point->WriteDataAt(1, "12", 2);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(ErrorText([&] { action.LoadFromPoint(*point); }).rfind("Запись журнала транзакций повреждена", 0), 0u);
  TActionCreateNewObject create;
  auto empty = HDSPPtr::CreateEmpty(true);
  EXPECT_NE(ErrorText([&] { create.LoadFromPoint(*empty); }), "<no error>");
  // An absent atom slot reads as a null atom.
  TActionDObjDelete del;
  del.LoadFromPoint(*empty);
  // The address object exists even when its slot was absent, so callers test IsNull and not the
  // pointer.
  ASSERT_NE(del.Address(), nullptr);
  EXPECT_TRUE(del.Address()->IsNull());
}

TEST_F(ActionsTest, CopiesOfTheAttributeOfObjectActions) {
  const std::vector<TBuild> builds = {
      MakeObjPath<TActionFillEmpty>(), MakeObjPath<TActionBlinkValue>(), MakeObjPath<TActionRecalc2>(),
      MakeObjPath<TActionRecalcPath>(7), MakeObjPath<TActionClearPath>(7),
  };
  for (const TBuild& build : builds) {
    auto source = build();
    SCOPED_TRACE(source->ClassName());
    auto copy = source->Clone(kCloneModeEngine);
    // A cast to a reference throws when the clone is of an unrelated class, which fails the test.
    auto& typed = dynamic_cast<TActionAttrOfObjectCustom&>(*copy);
    auto& original = dynamic_cast<TActionAttrOfObjectCustom&>(*source);
    EXPECT_TRUE(typed.Object()->Equals(original.Object()));
    EXPECT_TRUE(typed.Path()->Equals(original.Path()));
    // Equal content at different addresses: the copy has an atom of its own, so changing or
    // freeing one action does not touch the other.
    EXPECT_NE(typed.Object(), original.Object());
  }
  // The IDT filter is not part of a copy.
  TActionRecalcPath recalc_path;
  // The value 7 comes out as 0, so code that clones such an action must set the IDT on the copy
  // itself.
  recalc_path.IDT = 7;
  auto recalc_copy = recalc_path.Clone(kCloneModeEngine);
  EXPECT_EQ(dynamic_cast<TActionRecalcPath&>(*recalc_copy).IDT, 0);
  TActionClearPath clear_path;
  clear_path.IDT = 7;
  auto clear_copy = clear_path.Clone(kCloneModeEngine);
  EXPECT_EQ(dynamic_cast<TActionClearPath&>(*clear_copy).IDT, 0);
}

// A clone is not the same as a journal round trip. OutFunc 4 becomes 0 in a clone, while an entry
// stores it in slot 5; State and CreatorFills are reset as well. The path, data, owner and object
// numbers are carried over, so whoever clones has to set only the dropped fields again.
TEST_F(ActionsTest, WhatACopyLeavesOut) {
  TActionSetAtomValue set;
  set.SetValue(PathOf({{5, 0}}));
  set.SetData("abc", 3);
  set.OutFunc = 4;
  auto set_copy = set.Clone(kCloneModeEngine);
  auto& set_typed = dynamic_cast<TActionSetAtomValue&>(*set_copy);
  EXPECT_EQ(set_typed.OutFunc, 0);
  EXPECT_EQ(set_typed.Size(), 3);
  EXPECT_TRUE(set_typed.Path()->Equals(set.Path()));

  TActionNewObjState state;
  state.SetAddress(Addr(5));
  state.OwnerIDA = 3;
  state.SetOwner(Addr(6));
  state.SetState(1);
  auto state_clone = state.Clone(kCloneModeEngine);
  auto& state_copy = dynamic_cast<TActionNewObjState&>(*state_clone);
  EXPECT_EQ(state_copy.State, 0);
  EXPECT_EQ(state_copy.OwnerIDA, 3);
  EXPECT_TRUE(state_copy.Owner()->Equals(state.Owner()));

  TActionCreateNewObject create;
  create.IDT = 4;
  create.IDO = 8;
  create.CreatorFills = true;
  auto create_clone = create.Clone(kCloneModeEngine);
  auto& create_copy = dynamic_cast<TActionCreateNewObject&>(*create_clone);
  EXPECT_EQ(create_copy.IDT, 4);
  EXPECT_EQ(create_copy.IDO, 8);
  EXPECT_FALSE(create_copy.CreatorFills);
}

TEST_F(ActionsTest, NoEngineNoChange) {
  // Checked first, because a fake engine still installed from another test would take the delete
  // and hide the missing error.
  ASSERT_FALSE(HasDataEngine());
  TActionDObjDelete action;
  EXPECT_EQ(ErrorText([&] { action.Execute(); }), "Ядро данных не подключено");
}

TEST_F(ActionsTest, OnlyTheSetCurrentActionNeedsNoTransactionObject) {
  EXPECT_FALSE(TActionDObjSetCurrent().NeedsTransactObject());
  EXPECT_TRUE(TActionDObjDelete().NeedsTransactObject());
  EXPECT_TRUE(TActionSetAtomValue().NeedsTransactObject());
  TActionSetAtomValue2 set2;
  set2.SetObject(Addr(4));
  // Compares pointers: ObjectAddress hands out the action's own object and not a copy. Actions
  // that hold just a path answer null, so a caller has to test the result before using it.
  EXPECT_EQ(set2.ObjectAddress(), set2.Object());
  EXPECT_EQ(TActionSetAtomValue().ObjectAddress(), nullptr);
  EXPECT_EQ(TActionClear().ObjectAddress(), nullptr);
}

}  // namespace
}  // namespace qx
