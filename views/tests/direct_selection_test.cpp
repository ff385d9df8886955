// The direct selection in a local start: a designer's session over a personal store of
// warehouses and goods (selection_model.h) reads through the client application's plug-in, whose
// command the in-process server session serves. The cases of a read (empty addresses, deleted
// objects, paths through an outgoing functional, errors inside a task, unknown task classes and
// commands), the user and the read block the server half reads in, and a thousand values in one
// call against each read alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/outgoing/string_out_funcs.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atom_registry.h"
#include "model/declared/functional_base.h"
#include "model/om/om_data_reader.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/tests/test_support.h"
#include "runtime/client/server_session.h"
#include "runtime/dataread/seance.h"
#include "runtime/tests/app_routing.h"
#include "storage/obj_service.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/tests/selection_model.h"

namespace qx {
namespace {

using test::ReadTask;
using test::ResultText;
using test::StepsPath;

// Records the session context it runs in.
class TProbeTask : public TCustomReaderTask {
  QX_CLASS(TProbeTask, TCustomReaderTask)

public:
  // Static, so the test can read what was seen without the object that ran. -1 stands both for a
  // probe that has not run since the last reset and for a run without a session context.
  static inline int32_t SeenUser = -1;
  static inline int32_t SeenReadDeep = -1;
  // Each run overwrites both fields, so with several probes in one read the values left are those
  // of the last one.
  void Run() override {
    SeenUser = ThreadContext() != nullptr ? ThreadContext()->User() : -1;
    SeenReadDeep = ThreadContext() != nullptr ? ThreadContext()->ReadDeep() : -1;
  }
};

// Fails when it runs.
class TFailingTask : public TCustomReaderTask {
  QX_CLASS(TFailingTask, TCustomReaderTask)

public:
  // The text is compared word for word on the caller's side, which shows the error crossing from
  // the server half unchanged.
  void Run() override { RaiseError("задача не выполнена"); }
};

// Known to the client only.
class TClientOnlyTask : public TCustomReaderTask {
  // No test registers this class with ReaderTaskClasses(), so a read that carries it fails on the
  // class name. Registering it would break the last failure case below.
  QX_CLASS(TClientOnlyTask, TCustomReaderTask)
};

class DirectSelectionLocal : public test::DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    ListDataReaderInitialize();
    DirectSelectionInitialize();
  }
  // The base goes first because it takes the application down, and the plug-in goes with it. The
  // reader's unit is finalized only after that, and the null Instance() proves that no plug-in is
  // left for the next test.
  void TearDown() override {
    DesignerFormsFixture::TearDown();
    ListDataReaderFinalize();
    EXPECT_EQ(TDirectSelectionPlugin::Instance(), nullptr) << "the plug-in went with the application";
  }
  // Must run before Task, Delete or any use of ids_: the ids are read out of the model that
  // StartWithModel has just built.
  void StartModel(int32_t goods) {
    StartWithModel(test::SelectionTables(), test::SelectionObjects(goods));
    ids_ = test::SelectionIdsOf(model_, goods);
    upper_case_ = FuncManager().IndexOfClass(TOutFunc_StrUpperCase::StaticClass(), fkOutgoing);
    // Index 0 means "no functional" in Task, so an index of 0 here would quietly turn the
    // upper-case reads into plain ones.
    ASSERT_GT(upper_case_, 0);
  }
  static TDirectSelectionPlugin& Plugin() {
    TDirectSelectionPlugin* plugin = TDirectSelectionPlugin::Instance();
    // An exception rather than an ASSERT macro: ASSERT returns from a void function, while this
    // one has to return a reference.
    if (plugin == nullptr) RaiseError("нет плагина");
    return *plugin;
  }
  std::unique_ptr<TSingleReaderTask> Task(const std::string& key, std::initializer_list<int32_t> idas, int32_t out_func = 0) {
    return ReadTask(model_.Address(key), StepsPath(idas), out_func);
  }
  void Delete(const std::string& key) {
    // The block is open until the function returns, so the deletion is over before the test starts
    // a read.
    TModifyBlock write(*TransactionEngine(), test::TModelFixture::kUser);
    TActionDObjDelete deletion;
    deletion.SetAddress(model_.Address(key));
    TransactionEngine()->ExecuteAction(deletion);
  }
  // The value the data engine derives at the path below the object through the functional, read
  // apart from the plug-in.
  std::string EngineValue(const std::string& key, std::initializer_list<int32_t> idas, int32_t out_func) {
    // Declared first and therefore destroyed last: the object and the value derived from it are
    // released while the read block is still open.
    TReadBlock read(*TransactionEngine());
    std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*model_.Address(key));
    std::unique_ptr<TCustomVal> value = ReadPathValue(*object, *StepsPath(idas), out_func, nullptr, nullptr);
    // The same text ResultText gives for a task without a value, so both ways of reading can be
    // compared as strings.
    return value != nullptr ? value->GetText() : "<none>";
  }
  // The user of the in-process server session, or -1 when the application has no server session of
  // that class.
  static int32_t SessionUser() {
    auto* server = dynamic_cast<TServerSession*>(ClientApplication()->ServerSession());
    return server != nullptr ? server->Seance()->User : -1;
  }

  test::TSelectionIds ids_;
  int32_t upper_case_ = 0;
};

TEST_F(DirectSelectionLocal, EachTaskGetsTheValueAtItsPathOrNoneByPosition) {
  StartModel(6);
  // Deleted before any case runs. Its task stands between g1 and g3, so a result that slipped to a
  // neighbour would show up as a shifted list.
  Delete("g2");
  const int32_t name = ids_.Name, ref = ids_.Ref, warehouse = ids_.WarehouseName;
  struct Case {
    const char* name;
    // A function rather than a ready list: the tasks are built when their case runs, and
    // unique_ptr elements cannot be copied out of a braced list.
    std::function<std::vector<std::unique_ptr<TSingleReaderTask>>()> tasks;
    std::vector<std::string> results;
  };
  const Case cases[] = {
      {"an empty address",
       [&] {
         std::vector<std::unique_ptr<TSingleReaderTask>> tasks;
         // Both forms of an empty address are covered: no address object at all, and an address
         // made for id 0.
         tasks.push_back(ReadTask(nullptr, StepsPath({name})));
         tasks.push_back(ReadTask(TAtomDataAddr::CreateFor(0), StepsPath({name})));
         return tasks;
       },
       {"<none>", "<none>"}},
      {"the second on a deleted object",
       [&] {
         std::vector<std::unique_ptr<TSingleReaderTask>> tasks;
         tasks.push_back(Task("g1", {name}));
         tasks.push_back(Task("g2", {name}));
         tasks.push_back(Task("g3", {name}));
         return tasks;
       },
       {"Товар 1", "<none>", "Товар 3"}},
      {"two steps, plain and through an outgoing functional",
       [&] {
         std::vector<std::unique_ptr<TSingleReaderTask>> tasks;
         tasks.push_back(Task("g4", {ref, warehouse}));
         // The same path as the task before it, so the functional is the only difference: "Юг"
         // becomes "ЮГ".
         tasks.push_back(Task("g4", {ref, warehouse}, upper_case_));
         tasks.push_back(Task("g5", {ref, warehouse}, upper_case_));
         return tasks;
       },
       {"Юг", "ЮГ", "ЗАПАД"}},
      {"a reference and a number",
       [&] {
         std::vector<std::unique_ptr<TSingleReaderTask>> tasks;
         tasks.push_back(Task("g6", {ids_.Price}));
         // The path stops at the reference, so the result is the text of the warehouse's address
         // and not its name; g6 refers to w0.
         tasks.push_back(Task("g6", {ref}));
         return tasks;
       },
       {"6", model_.Address("w0")->GetText()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<TSingleReaderTask>> tasks = c.tasks();
    TListDataReader reader(false);
    for (auto& task : tasks) {
      // A result of an earlier read, which this read replaces.
      TCellHolder earlier(AtomValueToCell(TAtomString::CreateFrom("прежний").get()));
      task->SetResult(earlier.get());
      reader.AddTask(task.get());
    }
    Plugin().Read(reader);
    std::vector<std::string> got;
    for (auto& task : tasks) got.push_back(ResultText(*task));
    EXPECT_EQ(got, c.results);
    EXPECT_EQ(ThreadContext(), nullptr) << "the read block is closed";
  }
  // The functional's value is the one the data engine derives at that path.
  EXPECT_EQ(EngineValue("g4", {ref, warehouse}, upper_case_), "ЮГ");
}

TEST_F(DirectSelectionLocal, TheServerHalfReadsInOneReadBlockOfTheSessionsUser) {
  StartModel(3);
  // The server half finds task classes by registration; without this line the probes would fail as
  // unregistered instead of running.
  ReaderTaskClasses()->RegisterClasses({TProbeTask::StaticClass(), TFailingTask::StaticClass()});
  TProbeTask::SeenUser = -1;
  auto first = std::make_unique<TProbeTask>();
  auto value = Task("g1", {ids_.Name});
  auto second = std::make_unique<TProbeTask>();
  TListDataReader reader(false);
  reader.AddTask(first.get());
  // An ordinary read between the two probes, so the context is looked at again after a value has
  // been read in the same call.
  reader.AddTask(value.get());
  reader.AddTask(second.get());
  Plugin().Read(reader);
  EXPECT_NE(SessionUser(), 0);
  EXPECT_EQ(TProbeTask::SeenUser, SessionUser()) << "the read runs for the session's user";
  // Depth 1 means that one block is open around the probe; a further block nested for the task
  // would give 2, and no context -1.
  EXPECT_EQ(TProbeTask::SeenReadDeep, 1) << "every task inside the one block";
  EXPECT_EQ(ResultText(*value), "Товар 1");
  EXPECT_EQ(ThreadContext(), nullptr);

  // Errors of the server half reach the caller with the block closed, and the next read works.
  struct Failure {
    const char* name;
    std::function<std::unique_ptr<TCustomReaderTask>()> task;
    std::string error;  // "*": any
  };
  // Wrong ids are made by shifting real ones: Name + 1000 for the attribute, the last good + 5000
  // for the object.
  const Failure failures[] = {
      {"a task that fails", [] { return std::make_unique<TFailingTask>(); }, "задача не выполнена"},
      {"an attribute the class lacks", [&] { return Task("g1", {ids_.Name + 1000}); }, "Attr = nil"},
      {"a functional beyond the registry", [&] { return Task("g1", {ids_.Name}, 100000); }, "*"},
      {"an address of a list", [&] { return ReadTask(TAtomDataAddr::CreateFor(MakeIDO(kIDOList, 1)), StepsPath({ids_.Name})); },
       "Вместо объекта получен список"},
      {"an object the store never had",
       [&] { return ReadTask(TAtomDataAddr::CreateFor(ids_.Goods.back() + 5000), StepsPath({ids_.Name})); },
       "По переданному ID сервис вернул объект с другим ID"},
      {"a class the server does not know", [] { return std::make_unique<TClientOnlyTask>(); },
       "Класс \"TClientOnlyTask\" не зарегистрирован"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    std::unique_ptr<TCustomReaderTask> failing = f.task();
    auto after = Task("g2", {ids_.Name});
    TListDataReader bad(false);
    // A good task goes first, so the failure comes in the middle of a call that has already had
    // work to do.
    bad.AddTask(value.get());
    bad.AddTask(failing.get());
    const std::string error = ErrorText([&] { Plugin().Read(bad); }, "");
    if (f.error == "*")
      EXPECT_NE(error, "");
    else
      EXPECT_EQ(error, f.error);
    EXPECT_EQ(ThreadContext(), nullptr) << "the read block is closed";
    // A new reader, because the earlier one still lists the failing task.
    TListDataReader next(false);
    next.AddTask(after.get());
    Plugin().Read(next);
    EXPECT_EQ(ResultText(*after), "Товар 2");
  }
}

TEST_F(DirectSelectionLocal, AnUnknownCommandIsOnlyLogged) {
  StartModel(1);
  TTransportConnection* connection = Plugin().Connection();
  ASSERT_NE(connection, nullptr);
  // Call comes back with a reply even for an unknown number, so the caller is not left waiting;
  // the reply just has no cell 1.
  TObjMaker& reply = connection->Call(2, {TMakerValue(int32_t{5})});
  EXPECT_EQ(reply.GetCell(1), nullptr) << "nothing answered";
  connection->Post(7, {});
  // The posted command has no reply to wait for; the messages are processed here so that its log
  // line is written before the log is read.
  Application->ProcessMessages();
  // One line for the call and one for the post. The whole channel is compared, so any further line
  // would fail the test.
  EXPECT_EQ(SysLogChannelLines(LogFile(), "DP_DirectSelection"),
            (std::vector<std::string>{"неизвестная команда", "неизвестная команда"}));
  EXPECT_EQ(ThreadContext(), nullptr);
}

TEST_F(DirectSelectionLocal, AThousandValuesInOneCallAgreeWithEachReadAlone) {
  constexpr int32_t kGoods = 250;
  StartModel(kGoods);
  std::vector<test::TMixedTask> tasks;
  TListDataReader reader(false);
  for (int32_t i = 0; i < 1000; ++i) {
    tasks.push_back(test::MixedTask(ids_, i, upper_case_));
    // The reader gets the pointer to the task itself, not to the vector's element, so it stays
    // valid when the vector grows and moves its elements.
    reader.AddTask(tasks.back().Task.get());
  }
  Plugin().Read(reader);
  int32_t agreed = 0;
  for (test::TMixedTask& t : tasks) {
    // Taken before the single read, which stores its result in the same task and replaces this
    // one.
    const std::string together = ResultText(*t.Task);
    TListDataReader alone(false);
    alone.AddTask(t.Task.get());
    Plugin().Read(alone);
    EXPECT_EQ(together, ResultText(*t.Task));
    EXPECT_EQ(together, t.Expected);
    if (together == t.Expected && ResultText(*t.Task) == together) ++agreed;
  }
  // The count also proves that all 1000 tasks were compared, which the checks inside the loop
  // could not show for an empty list.
  EXPECT_EQ(agreed, 1000);
}

}  // namespace
}  // namespace qx
