// The data-version tasks over a real local start on a personal store: which steps run against the
// stored version, in which order, what the version becomes, a failing step and the start after it,
// and the built-in users' passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/tests/test_support.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/declared/declaration.h"
#include "model/om/om_qactions.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"
#include "model/om/om_variants.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/transaction.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/codepage.h"
#include "runtime/starter/data_starter.h"
#include "runtime/starter/dv_tasks.h"
#include "runtime/starter/tillhouse_task.h"
#include "runtime/tests/data_units_env.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx {
namespace {

using personal::testing::TWorkFolder;

constexpr char kTillhouseUID[] = "{2FE918CC-6466-4435-A0F5-A45F4434E49C}";

// The solution's task without the solution's model: the work on its types is noted, not done; the
// users step is the real one. Every step that runs is traced by its number, and the step fail_at
// raises instead of running.
class TTracedTillhouse : public TTillhouseTaskDVAlt {
public:
  TTracedTillhouse() {
    for (int32_t i = 1; i <= StepCount(); ++i) {
      auto inner = Step(i).Method;
      Step(i).Method = [this, i, inner](TTaskDVAlt& task) {
        if (i == fail_at) RaiseError("сбой шага");
        trace.push_back(i);
        inner(task);
      };
    }
  }
  void RecalcAttr(int32_t, int32_t) override {}
  void FillNumberedList(int32_t, int32_t, int32_t, std::span<const TNumberedName>) override {}
  void LinkPointer38() override {}
  void RecalcWithFlag(int32_t, int32_t, std::span<const std::pair<int32_t, int32_t>>) override {}

  std::vector<int32_t> trace;
  int32_t fail_at = 0;
};

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> steps;
  for (int32_t i = from; i <= to; ++i) steps.push_back(i);
  return steps;
}

class DataVersionTasksTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureDataUnits();
    folder_ = std::make_unique<TWorkFolder>(std::vector<std::string>{
        "[object_service]", "Personal=1", "ArchiveDeep=0", "[users]", "PasswordHashLimits=min",
        "designerpassword=Secret7"});
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    DataStarterInitialize();
    DataStarter()->Restart(armLocal, 2, 3);
    MDecl()->MetaNumber = 5;
    MDecl()->TaskUID = kTillhouseUID;
  }
  void TearDown() override {
    DataStarterFinalize();
    SysLogShutdown();
    folder_.reset();
  }
  std::string LogName() const { return folder_->Path() + "/test.log"; }
  std::vector<std::string> Lines(const std::string& channel) { return SysLogChannelLines(LogName(), channel); }

  static void StoreVersion(int32_t version) {
    TTransactionEngine* engine = TransactionEngine();
    engine->BeginModify();
    WriteDataVersion(version);
    engine->EndModify(true);
  }
  // The names of the model's users, in list order.
  static std::vector<std::string> UserNames() {
    std::vector<std::string> names;
    TTransactionEngine* engine = TransactionEngine();
    engine->BeginRead();
    std::unique_ptr<TStructVal> root = TStructVal::CreateByID(1);
    std::unique_ptr<TCustomVal> read = root->ReadAttr(TOMUsers::UserListAttr()->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(read.get());
    if (list != nullptr && list->Count() > 0) {
      for (list->First(); list->OnElement(); list->Next(false)) {
        auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
        std::unique_ptr<TStructVal> user = TStructVal::CreateByID(address->ObjectID());
        std::string name;
        AttrText(*user, TOMUsers::NameAttr()->IDA, 0, name);
        names.push_back(name);
      }
    }
    engine->EndRead();
    return names;
  }
  static std::string StoredPassword(const std::string& name) {
    TTransactionEngine* engine = TransactionEngine();
    engine->BeginRead();
    std::string stored;
    std::unique_ptr<TStructVal> root = TStructVal::CreateByID(1);
    std::unique_ptr<TCustomVal> read = root->ReadAttr(TOMUsers::UserListAttr()->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(read.get());
    for (list->First(); list->OnElement(); list->Next(false)) {
      auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      std::unique_ptr<TStructVal> user = TStructVal::CreateByID(address->ObjectID());
      std::string user_name;
      AttrText(*user, TOMUsers::NameAttr()->IDA, 0, user_name);
      if (user_name == name) AttrText(*user, TOMUsers::PasswordAttr()->IDA, 0, stored);
    }
    engine->EndRead();
    return stored;
  }

  std::unique_ptr<TWorkFolder> folder_;
};

struct TVersionCase {
  const char* name;
  int32_t stored;
  std::vector<int32_t> steps;  // of the solution's task, in order
  int32_t after;
  const char* version_line;  // on the solution's channel; nullptr: none
};

TEST_F(DataVersionTasksTest, StepsRunOnceInOrderAgainstTheStoredVersion) {
  const std::vector<TVersionCase> cases = {
      {"version 0", 0, Range(1, 41), 21, "Версия данных переведена в 21"},
      {"version 21", 21, {1}, 21, nullptr},
      {"version 8", 8, [] {
         std::vector<int32_t> s = {1};
         for (int32_t i : Range(28, 41)) s.push_back(i);
         return s;
       }(), 21, "Версия данных переведена в 21"},
      {"version 20", 20, {1, 41}, 21, "Версия данных переведена в 21"},
  };
  for (const TVersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreVersion(c.stored);
    TSysUserPasswVAlt all;
    TTracedTillhouse task;
    RunDataVersionTaskList({&all, &task});
    EXPECT_EQ(task.trace, c.steps);
    EXPECT_EQ(ReadDataVersion(), c.after);
    const std::vector<std::string> lines = Lines("TillhouseTaskDVAlt");
    const bool logged = std::count(lines.begin(), lines.end(), "Версия данных переведена в 21") > 0;
    EXPECT_EQ(logged, c.version_line != nullptr);
    SysLogShutdown();
    std::remove(LogName().c_str());
    SysLogInit(kSysLogToFile, LogName(), "");
  }
  const std::vector<std::string> names = UserNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "administrator"), 1);
}

TEST_F(DataVersionTasksTest, NothingRunsWithoutMetadataNumberOrVersionAttribute) {
  TAttr* version_attr = MDecl()->TypeByID(kIDTSuperclass)->FindAttrByGUID(sysguid::kDataVersion);
  ASSERT_NE(version_attr, nullptr);
  for (const char* missing : {"metadata number", "data-version attribute"}) {
    SCOPED_TRACE(missing);
    const std::string guid = version_attr->GUID;
    if (std::string(missing) == "metadata number")
      MDecl()->MetaNumber = 0;
    else
      version_attr->GUID = "{00000000-0000-0000-0000-000000000000}";
    TTracedTillhouse task;
    RunDataVersionTaskList({&task});
    version_attr->GUID = guid;
    MDecl()->MetaNumber = 5;
    EXPECT_TRUE(task.trace.empty());
    EXPECT_EQ(ReadDataVersion(), 0);
  }
}

TEST_F(DataVersionTasksTest, AFailedStepKeepsWhatCommittedBeforeItAndTheNextStartGoesOnFromThere) {
  {
    TTracedTillhouse task;
    task.fail_at = 30;
    EXPECT_THROW(RunDataVersionTaskList({&task}), std::exception);
    EXPECT_EQ(task.trace, Range(1, 29));
  }
  // Version 8 is finished; of version 9 (steps 28 to 32) steps 28 and 29 committed, the rest not.
  EXPECT_EQ(ReadDataVersion(), 8);
  TTracedTillhouse task;
  RunDataVersionTaskList({&task});
  std::vector<int32_t> expected = {1};
  for (int32_t i : Range(28, 41)) expected.push_back(i);
  EXPECT_EQ(task.trace, expected);
  EXPECT_EQ(ReadDataVersion(), 21);
  const std::vector<std::string> names = UserNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "administrator"), 1);
}

TEST_F(DataVersionTasksTest, AFailedStepInItsBlockLeavesNeitherItsWorkNorAVersion) {
  // Step 3 (the users) runs in a modify block of its own: failing after its work, nothing of it stays.
  TTracedTillhouse task;
  auto users = task.Step(3).Method;
  task.Step(3).Method = [users](TTaskDVAlt& t) {
    users(t);
    RaiseError("сбой после работы шага");
  };
  EXPECT_THROW(RunDataVersionTaskList({&task}), std::exception);
  EXPECT_EQ(ReadDataVersion(), 1);
  const std::vector<std::string> names = UserNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "administrator"), 0);
}

TEST_F(DataVersionTasksTest, BuiltInPasswordsComeOnlyFromTheConfigurationAndNeverReplaceOnes) {
  // The store made its users with designerpassword only; now admin and designer are configured.
  folder_->WriteConfig({"[object_service]", "Personal=1", "ArchiveDeep=0", "[users]", "PasswordHashLimits=min",
                        "designerpassword=Другой", "adminpassword=Admin9"});
  ASSERT_TRUE(PasswordMatches(StoredPassword("admin"), ""));
  TSysUserPasswVAlt all;
  RunDataVersionTaskList({&all});
  struct TCase {
    const char* user;
    const char* password;
    bool matches;
  };
  const TCase cases[] = {
      {"admin", "Admin9", true},       // had none: takes the configured one
      {"designer", "Secret7", true},   // had one: kept
      {"designer", "Другой", false},
      {"system", "", true},            // none configured: left as it was
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.password);
    EXPECT_EQ(PasswordMatches(StoredPassword(c.user), c.password), c.matches);
  }
  EXPECT_TRUE(IsPasswordHash(StoredPassword("admin")));
  EXPECT_EQ(ReadDataVersion(), 1);
}

// The solution's own administrator gets its first password from users\administratorpassword, as
// every stored password a hash; left empty, the log says so (never the password itself).
TEST_F(DataVersionTasksTest, TheAdministratorsFirstPasswordComesFromTheConfiguration) {
  struct TCase {
    const char* name;
    const char* configured;
    size_t warnings;  // on the solution's channel so far
  };
  const TCase cases[] = {{"configured", "Адм1н", 0}, {"left empty", "", 1}};
  bool first = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> config = {"[object_service]", "Personal=1", "ArchiveDeep=0", "[users]",
                                       "PasswordHashLimits=min", "designerpassword=Secret7"};
    // The configuration is read in code page 1251.
    if (*c.configured != '\0') config.push_back(Utf8ToCp1251(std::string("administratorpassword=") + c.configured));
    folder_->WriteConfig(config);
    if (!first) {
      // A new store: the administrator is made once per store.
      DataStarter()->Stop();
      std::filesystem::remove_all(folder_->Path() + "/sdb");
      std::filesystem::remove_all(folder_->Path() + "/meta");
      DataStarter()->Restart(armLocal, 2, 3);
      MDecl()->MetaNumber = 5;
      MDecl()->TaskUID = kTillhouseUID;
    }
    first = false;
    TTracedTillhouse task;
    RunDataVersionTaskList({&task});
    const std::string stored = StoredPassword("administrator");
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_TRUE(PasswordMatches(stored, c.configured));
    EXPECT_FALSE(PasswordMatches(stored, "x"));
    size_t warnings = 0;
    for (const std::string& line : Lines("TillhouseTaskDVAlt")) {
      if (line.find("administrator создан с пустым паролем") != std::string::npos) ++warnings;
      EXPECT_EQ(line.find("Адм1н"), std::string::npos);
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The steps that make objects or users find what an earlier run of them made: run a second time
// (a start after a later step of the same version failed), they write nothing, and the users are
// as one run leaves them.
TEST_F(DataVersionTasksTest, AStepThatMakesObjectsOrUsersWritesNothingTheSecondTime) {
  IMetaAlteration* alteration = MetaAlteration();
  alteration->BeginAlteration();
  TDeclaration& decl = *MDecl();
  IModelConstructor& c = *ModelConstructor();
  TType* type = c.CreateType("Группа товаров", tkcClass, decl.Types->StandardClassType(), 0, nullptr);
  TAttr* name = c.CreateAttr(type, "Имя", decl.TypeByID(kIDTString), PhysicSingle);
  TAttr* number = c.CreateAttr(type, "Номер", decl.TypeByID(15), PhysicSingle);
  // The solution's user flags, by their identifiers in the declaration.
  std::map<uint32_t, TAttr*> flags;
  for (const auto& [uid, flag_name] : {std::pair<uint32_t, const char*>{7780, "P"}, {8927, "Q"}, {8928, "R"}}) {
    decl.UIDs->Counter = uid - 1;
    flags[uid] = c.CreateAttr(TOMUsers::UserClass(), flag_name, decl.Types->LogicType(), PhysicSingle);
    ASSERT_EQ(flags[uid]->UID, uid);
  }
  alteration->EndAlteration(true);
  alteration->WaitSaveIdle();

  const TNumberedName names[] = {{12, "мясо и птица"}, {13, "в том числе мясо птицы"}};
  TTillhouseTaskDVAlt task;
  struct TCase {
    const char* name;
    std::function<void()> run;
  };
  const TCase cases[] = {
      {"the users", [&] { task.PrepareUsers(); }},
      {"a numbered list", [&] { task.FillNumberedList(type->IDT, number->IDA, name->IDA, names); }},
  };
  TTransactionEngine* engine = TransactionEngine();
  for (const TCase& step : cases) {
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(std::string(step.name) + " run " + std::to_string(run));
      engine->BeginModify();
      step.run();
      const int32_t actions = ThreadContext()->Transaction()->Actions()->Count();
      engine->EndModify(true);
      if (run == 1) {
        EXPECT_GT(actions, 0);
      } else {
        EXPECT_EQ(actions, 0) << "nothing written again";
      }
    }
  }
  // The users as one run leaves them: "administrator" once, with Q and R only.
  const std::vector<std::string> users = UserNames();
  EXPECT_EQ(std::count(users.begin(), users.end(), "administrator"), 1);
  engine->BeginRead();
  std::string flags_of_administrator;
  for (const auto& [uid, flag] : flags) {
    std::unique_ptr<TStructVal> user = TStructVal::CreateByID(task.FindUserByName("administrator"));
    std::unique_ptr<TCustomVal> value = user->ReadAttr(flag->IDA, 0);
    const TAtomValue* atom = ValAtom(value.get());
    if (atom != nullptr && !atom->IsNull() && atom->GetText() == TAtomLogic::CreateFrom(true)->GetText())
      flags_of_administrator += flag->Name;
  }
  engine->EndRead();
  EXPECT_EQ(flags_of_administrator, "QR");
}

TEST_F(DataVersionTasksTest, ANumberedListGetsEachMissingNumberOnceAndTheNamesAsGiven) {
  IMetaAlteration* alteration = MetaAlteration();
  alteration->BeginAlteration();
  TDeclaration& decl = *MDecl();
  IModelConstructor& c = *ModelConstructor();
  TType* type = c.CreateType("Переменная договора", tkcClass, decl.Types->StandardClassType(), 0, nullptr);
  TAttr* name = c.CreateAttr(type, "Имя", decl.TypeByID(kIDTString), PhysicSingle);
  TAttr* number = c.CreateAttr(type, "Номер", decl.TypeByID(15), PhysicSingle);
  alteration->EndAlteration(true);
  alteration->WaitSaveIdle();
  // Number 2 is there under an old name, number 3 with its name.
  TTransactionEngine* engine = TransactionEngine();
  engine->BeginModify();
  for (const auto& [n, text] : {std::pair<int32_t, const char*>{2, "старое"}, {3, "Договор.Дата"}}) {
    TIDO ido = 0;
    CreateObjectAction(type, ido);
    SetAttrFloat(number->IDA, 0, n);
    SetAttrString(name->IDA, 0, text);
  }
  engine->EndModify(true);

  const TNumberedName names[] = {{1, "Договор.Номер"}, {2, "Договор.Место"}, {3, "Договор.Дата"}};
  TTillhouseTaskDVAlt task;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    engine->BeginModify();
    task.FillNumberedList(type->IDT, number->IDA, name->IDA, names);
    engine->EndModify(true);
    std::map<int32_t, std::vector<std::string>> found;  // number: the names of its objects
    engine->BeginRead();
    std::unique_ptr<TListVal> list = ClassObjectList(type);
    ASSERT_NE(list, nullptr);
    for (list->First(); list->OnElement(); list->Next(false)) {
      auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(address->ObjectID());
      std::unique_ptr<TCustomVal> value = object->ReadAttr(number->IDA, 0);
      std::string text;
      AttrText(*object, name->IDA, 0, text);
      found[static_cast<int32_t>(ValAtom(value.get())->AsFloat())].push_back(text);
    }
    engine->EndRead();
    const std::map<int32_t, std::vector<std::string>> expected = {
        {1, {"Договор.Номер"}}, {2, {"Договор.Место"}}, {3, {"Договор.Дата"}}};
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace qx
