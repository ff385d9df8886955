// The list data reader's packets without a store: a request packed by one reader loads as the
// same tasks into another; damaged or hostile requests raise and leave the reader empty; results
// go to the tasks by position; a reader that does not own its tasks leaves them to the caller.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms.h"
#include "platform/tests/test_support.h"
#include "views/map/list_data_reader.h"

namespace qx {
namespace {

std::unique_ptr<TSingleReaderTask> TaskOf(uint32_t ido, std::vector<std::pair<uint32_t, int32_t>> steps,
                                          int32_t out_func = 0) {
  auto task = std::make_unique<TSingleReaderTask>();
  if (ido != 0) {
    auto address = TAtomDataAddr::CreateFor(ido);
    address->SetRootTag(3);
    task->SetObjAddr(std::move(address));
  }
  auto path = std::make_unique<TAtomPath>();
  for (const auto& [ida, element] : steps) path->AddStepOf(ida, element);
  task->SetPath(std::move(path));
  task->OutFunc = out_func;
  return task;
}

std::string TextOf(const TAtomValue* atom) { return atom == nullptr ? "<none>" : atom->GetText(); }

// A request of the blob of tasks (taken); the blob the caller's.
PObj RequestOf(PObj tasks) {
  TObjMaker request = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(request, "tasks", tasks);
  return request.ExtractObj(true);
}

// A request whose one task is the record the writer makes.
PObj RequestWith(const std::function<void(TObjMaker& task)>& write) {
  TObjMaker tasks = TObjMaker::CreateNew();
  {
    TMakerLevel level(tasks, 1);
    write(tasks);
  }
  return RequestOf(tasks.ExtractObj(true));
}

class ListDataReaderPackets : public ::testing::Test {
protected:
  void SetUp() override { ListDataReaderInitialize(); }
  void TearDown() override { ListDataReaderFinalize(); }
};

TEST_F(ListDataReaderPackets, ARequestLoadsAsTheSameTasksInTheSameOrder) {
  TListDataReader client(true);
  client.AddTask(TaskOf(12, {{5, 0}}).release());
  client.AddTask(TaskOf(0, {}).release());  // an empty address and path stay empty
  client.AddTask(TaskOf(40, {{7, 2}, {9, 0}}, 31).release());
  TObjHolder request(client.PackRequest());

  TListDataReader server(true);
  server.AddTask(TaskOf(99, {{1, 0}}).release());  // replaced by the request's
  server.LoadRequest(request.get());
  ASSERT_EQ(server.Count(), 3);
  for (int32_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    auto* sent = static_cast<TSingleReaderTask*>(client.GetTask(i));
    auto* got = dynamic_cast<TSingleReaderTask*>(server.GetTask(i));
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(TAtomValue::Equals(got->ObjAddr(), sent->ObjAddr())) << got->ObjAddr()->GetText();
    EXPECT_EQ(got->ObjAddr()->RootTag(), sent->ObjAddr()->RootTag());
    EXPECT_EQ(got->ObjAddr()->IsNull(), sent->ObjAddr()->IsNull());
    EXPECT_TRUE(TAtomValue::Equals(got->Path(), sent->Path())) << got->Path()->GetText();
    EXPECT_EQ(got->Path()->IsNull(), sent->Path()->IsNull());
    EXPECT_EQ(got->OutFunc, sent->OutFunc);
  }
  EXPECT_EQ(static_cast<TSingleReaderTask*>(server.GetTask(3))->Path()->GetText(), "/7.2/9.0/");
}

// A task class the receiving half does not know.
class TUnknownTask : public TCustomReaderTask {
  QX_CLASS(TUnknownTask, TCustomReaderTask)
};

TEST_F(ListDataReaderPackets, DamagedOrHostileRequestsRaiseAndLeaveTheReaderEmpty) {
  TObjHolder good([] {
    TListDataReader reader(true);
    reader.AddTask(TaskOf(12, {{5, 0}}).release());
    return reader.PackRequest();
  }());
  struct Case {
    const char* name;
    std::function<PCell()> packet;  // the caller's
    std::string error;              // "" for none: no tasks
  };
  const Case cases[] = {
      {"no packet", [] { return nullptr; }, "Несовпадение типов"},
      {"a text instead of a blob", [] { return StrCell("tasks"); }, "Несовпадение типов"},
      {"a blob without tasks", [] { return TObjMaker::CreateNew().ExtractObj(true); }, ""},
      {"tasks that are a number", [] { return RequestOf(IntCell(3)); }, "Несовпадение типов"},
      {"a damaged blob of tasks",
       [] {
         const uint8_t bytes[8] = {200, 0, 0, 0, 1, 2, 3, 4};  // its root beyond its end
         return RequestOf(CellCreate(ctObject, bytes, 8));
       },
       "*"},
      {"an unknown class", [] { return RequestWith([](TObjMaker& t) { TComponentSaver::WriteNamedValue(t, "_class", StrCell("TNoSuchTask")); }); },
       "Класс \"TNoSuchTask\" не зарегистрирован"},
      {"a class outside the tasks", [] { return RequestWith([](TObjMaker& t) { TComponentSaver::WriteNamedValue(t, "_class", StrCell("TObject")); }); },
       "Класс \"TObject\" не зарегистрирован"},
      {"no class", [] { return RequestWith([](TObjMaker& t) { TComponentSaver::WriteNamedValue(t, "OutFunc", IntCell(1)); }); },
       "Класс \"\" не зарегистрирован"},
      {"a task that is no record",
       [] {
         TObjMaker tasks = TObjMaker::CreateNew();
         tasks.PutInt(1, 5);
         return RequestOf(tasks.ExtractObj(true));
       },
       "Класс \"\" не зарегистрирован"},
      {"a class name that is a number", [] { return RequestWith([](TObjMaker& t) { TComponentSaver::WriteNamedValue(t, "_class", IntCell(1)); }); },
       "*"},
      {"an address that is a text",
       [] {
         return RequestWith([](TObjMaker& t) {
           TComponentSaver::WriteNamedValue(t, "_class", StrCell("TSingleReaderTask"));
           TComponentSaver::WriteNamedValue(t, "ObjAddr", StrCell("12"));
         });
       },
       "Несовпадение типов"},
      {"a functional that is a text",
       [] {
         return RequestWith([](TObjMaker& t) {
           TComponentSaver::WriteNamedValue(t, "_class", StrCell("TSingleReaderTask"));
           TComponentSaver::WriteNamedValue(t, "OutFunc", StrCell("1"));
         });
       },
       "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCellHolder packet(c.packet());
    TListDataReader reader(true);
    reader.LoadRequest(good.get());
    ASSERT_EQ(reader.Count(), 1);
    const std::string error = ErrorText([&] { reader.LoadRequest(packet.get()); }, "");
    if (std::string(c.error) == "*")
      EXPECT_NE(error, "");
    else
      EXPECT_EQ(error, c.error);
    EXPECT_EQ(reader.Count(), 0);
  }
  // Every cut of a sound request is refused or read, never read beyond its bytes.
  const int32_t size = CellSize(good.get());
  for (int32_t cut = 4; cut < size; ++cut) {
    TCellHolder part(CellCreate(ctObject, CellData(good.get()), cut - 4));
    TListDataReader reader(true);
    (void)ErrorText([&] { reader.LoadRequest(part.get()); });
  }
  // A reader that does not own its tasks has no owner for tasks it would make.
  TListDataReader borrowing(false);
  EXPECT_NE(ErrorText([&] { borrowing.LoadRequest(good.get()); }, ""), "");
  // A task of a class the other half does not know is packed by its name.
  TListDataReader sender(true);
  sender.AddTask(new TUnknownTask);
  TObjHolder unknown(sender.PackRequest());
  TListDataReader receiver(true);
  EXPECT_EQ(ErrorText([&] { receiver.LoadRequest(unknown.get()); }), "Класс \"TUnknownTask\" не зарегистрирован");
}

TEST_F(ListDataReaderPackets, ResultsGoToTheTasksByPosition) {
  auto atom_cell = [](const char* text) { return AtomValueToCell(TAtomString::CreateFrom(text).get()).release(); };
  struct Case {
    const char* name;
    std::function<PCell()> packet;  // the caller's
    std::vector<std::string> results;
  };
  const Case cases[] = {
      {"first and third",
       [&] {
         TObjMaker results = TObjMaker::CreateNew();
         results.PutCell(1, atom_cell("один"));
         results.PutCell(3, atom_cell("три"));
         return results.ExtractObj(true);
       },
       {"один", "<none>", "три"}},
      {"more results than tasks",
       [&] {
         TObjMaker results = TObjMaker::CreateNew();
         for (int32_t i = 1; i <= 5; ++i) results.PutCell(i, atom_cell(std::to_string(i).c_str()));
         return results.ExtractObj(true);
       },
       {"1", "2", "3"}},
      {"an empty packet", [] { return TObjMaker::CreateNew().ExtractObj(true); }, {"<none>", "<none>", "<none>"}},
      {"no packet", [] { return nullptr; }, {"<none>", "<none>", "<none>"}},
  };
  std::vector<std::unique_ptr<TSingleReaderTask>> tasks;
  for (int i = 0; i < 3; ++i) tasks.push_back(TaskOf(10 + i, {{5, 0}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TListDataReader reader(false);
    for (auto& task : tasks) {
      TCellHolder before(atom_cell("прежний"));
      task->SetResult(before.get());
      reader.AddTask(task.get());
    }
    TCellHolder packet(c.packet());
    reader.UnpackResults(packet.get());
    std::vector<std::string> got;
    for (auto& task : tasks) got.push_back(TextOf(task->Result()));
    EXPECT_EQ(got, c.results);
  }
  // What is no result packet, or holds no atom value, is refused.
  TListDataReader reader(false);
  reader.AddTask(tasks[0].get());
  TCellHolder text(StrCell("результат"));
  EXPECT_EQ(ErrorText([&] { reader.UnpackResults(text.get()); }), "Несовпадение типов");
  TObjMaker results = TObjMaker::CreateNew();
  results.PutStr(1, "не атом");
  TObjHolder wrong(results.ExtractObj(true));
  EXPECT_NE(ErrorText([&] { reader.UnpackResults(wrong.get()); }, ""), "");
}

TEST_F(ListDataReaderPackets, AReaderThatDoesNotOwnItsTasksLeavesThemToTheCaller) {
  auto first = TaskOf(1, {{5, 0}});
  auto second = TaskOf(2, {{6, 0}});
  {
    TListDataReader reader(false);
    reader.AddTask(first.get());
    reader.AddTask(second.get());
    EXPECT_EQ(reader.GetTask(2), second.get());
    reader.ClearTasks();
    EXPECT_EQ(reader.Count(), 0);
    reader.AddTask(first.get());
  }
  // Alive after the reader went (the address sanitizer sees any use of freed memory).
  EXPECT_EQ(first->ObjAddr()->ObjectID(), 1u);
  EXPECT_EQ(second->Path()->GetText(), "/6.0/");
  TListDataReader reader(false);
  EXPECT_EQ(ErrorText([&] { reader.GetTask(1); }), "TIndexList.CheckIndex: неверный индекс");
}

}  // namespace
}  // namespace qx
