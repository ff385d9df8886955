// What a client across the network may do on a server build, against the test host (the server
// application over a real store, in a process of its own, one client over loopback TCP): a client
// that speaks the protocol itself, past what the program's client half would send. Built-in users
// without a configured password, the users' password through scripts, data-source commands and
// pages, objects the client's sources do not show, and files through the script file system.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms.h"
#include "model/declared/declaration.h"
#include "model/om/om_addresses.h"
#include "model/om/om_users.h"
#include "platform/files.h"
#include "platform/tests/test_support.h"
#include "platform/ui/forms.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/records/om_value.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/fn_handler.h"
#include "runtime/tests/tcp_test_host.h"
#include "runtime/transport/client_transports.h"
#include "script/core/values.h"
#include "script/exec/value_streams.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx {
namespace {

using personal::testing::TWorkFolder;

const char kLogin[] = "TAppLoginPlugin";
const char kSource[] = "TSrvDataSource1";
const char kDesigner[] = "designer";
const char kDesignerPassword[] = "Secret7";  // the host's configuration
const char kNotLoggedIn[] = "Вход в систему не выполнен";

// The text of the error a call raised; "" for none.
std::string CallError(const std::function<void()>& call) { return ErrorText(call, ""); }

// Whether the cell's bytes hold a password hash.
bool HoldsHash(PCell cell) {
  if (cell == nullptr) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(CellData(cell)), static_cast<size_t>(CellDataSize(cell)));
  return bytes.find("$argon2id$") != std::string_view::npos;
}

class ServerGates : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(host.Start());
    // The host's model in this process, as a client's start holds it: the addresses the client
    // names come from it.
    test::EnsureDataUnits();
    folder_ = std::make_unique<TWorkFolder>(std::vector<std::string>{"[object_service]", "Personal=1"});
    ASSERT_TRUE(ForceDirectories(*folder_ / "meta"));
    ASSERT_TRUE(CopyFile(host.Folder() + "meta/MetaLocal.xml", *folder_ / "meta/MetaClient.xml", false));
    DataStarterInitialize();
    DataStarter()->Restart(armClient, kUserKindUser, 2);
    ASSERT_NE(TOMUsers::PasswordAttr(), nullptr);
    routing_ = std::make_unique<test::TAppRouting>(&core, &loop_back);
    login_ = std::make_unique<TTransportConnection>(&core, own_login.Method(), kLogin, kLogin);
    core.Connect(host.Address());
  }
  void TearDown() override {
    sources_.clear();
    group_.reset();
    core.Disconnect();
    login_.reset();
    Application->ProcessMessages();
    routing_.reset();
    if (DataStarter()->Started()) DataStarter()->Stop();
    DataStarterFinalize();
    folder_.reset();
  }

  // Command 2 for the name and password: the user's IDO.
  TIDO Authorise(const std::string& name, const std::string& password) {
    return login_->Call(2, {TMakerValue(name), TMakerValue(password), TMakerValue(int32_t{1})}).GetInt(1);
  }
  // Commands 2 and 3: the connection is logged in as that user.
  void LogIn(const std::string& name, const std::string& password) {
    const TIDO ido = Authorise(name, password);
    login_->Call(3, {TMakerValue(name), TMakerValue(password), TMakerValue(int32_t{1}), TMakerValue(static_cast<int32_t>(ido))});
  }

  // A client source of the class in the next slot, with its server half; a list of the class's
  // objects, one page of 20 rows.
  TClDataSource* AddSource(int32_t idt) {
    if (group_ == nullptr) {
      group_ = std::make_unique<TDSClGroup>(nullptr);
      group_->SetTransport(&core);
    }
    sources_.emplace_back(group_->AddSource());
    TClDataSource* source = sources_.back().get();
    source->SetLoopBack(&loop_back);
    source->SetClassAddr(TOMTypeAddr::CreateFor(idt));
    source->SetIsList(true);
    source->SetPageSize(20);
    return source;
  }
  TClDataSource* AddUsersSource() { return AddSource(TOMUsers::UserClass()->IDT); }

  static PCell AttrCell(const TAttr* attr) {
    return TCustomValue::ToCell(TOMAttrAddr::CreateFor(TOMUsers::UserClass()->IDT, attr->IDA, 0).get()).release();
  }
  static PCell ObjectCell(TIDO ido) { return TCustomValue::ToCell(TOMDObjAddr::CreateForObject(ido).get()).release(); }
  static PCell TextCell(const std::string& text) { return AtomValueToCell(TAtomString::CreateFrom(text).get()).release(); }
  // "Объект … не доступен источнику данных" for the object.
  static std::string NotShown(TIDO ido) {
    return "Объект " + TOMDObjAddr::CreateForObject(ido)->AsText() + " не доступен источнику данных";
  }

  // Command 26 on the source with the object as PARAM: the result's text (nil: "<nil>"), or
  // "error: " and the reply's error.
  std::string RunScript(const std::string& handler, const std::string& script, TIDO param) {
    try {
      TValuePtr<> result = ScriptResult(handler, script, param);
      return result == nullptr ? "<nil>" : ScriptValueText(result.get());
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
  }
  TValuePtr<> ScriptResult(const std::string& handler, const std::string& script, TIDO param) {
    TValuePtr<> value = MakeValue<TValueAtom>(TAtomDataAddr::CreateFor(param));
    TCellHolder blob(ScriptValueToBlob(value.get()));
    TObjMaker& reply = core.Call(handler, dscRunScript, {TMakerValue(script), TMakerValue(blob.release())});
    EXPECT_FALSE(HoldsHash(reply.GetCell(1))) << script;
    return ScriptValueFromBlob(reply.GetCell(1));
  }

  test::TTcpTestHost host;
  TClientCoreTransport core{nullptr};
  TLoobBackTransport loop_back{nullptr};
  test::TFnHandler own_login;
  std::unique_ptr<test::TAppRouting> routing_;
  std::unique_ptr<TTransportConnection> login_;
  std::unique_ptr<TWorkFolder> folder_;
  std::unique_ptr<TDSClGroup> group_;
  std::vector<std::unique_ptr<TClDataSource>> sources_;
};

// The host configures passwords for "user" and "designer" only: "admin" and "system" keep the
// empty one they were made with, which logs in nobody over the network.
TEST_F(ServerGates, ABuiltInUserWithoutAConfiguredPasswordIsRefusedOverTheNetwork) {
  struct Case {
    const char* name;
    const char* password;
    int32_t command;
    std::string error;
  };
  const Case cases[] = {
      {"admin", "", 2, "Ошибка авторизации"},
      {"admin", "", 3, "Ошибка авторизации"},
      {"ADMIN", "", 2, "Ошибка авторизации"},
      {"system", "", 3, "Ошибка авторизации"},
      {"admin", "x", 2, "Ошибка авторизации"},
      {test::kRemoteUser, "", 2, "Ошибка авторизации"},
      {test::kRemoteUser, test::kRemotePassword, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password + " command " + std::to_string(c.command));
    EXPECT_EQ(CallError([&] {
                login_->Call(c.command, {TMakerValue(c.name), TMakerValue(c.password), TMakerValue(int32_t{1}),
                                         TMakerValue(int32_t{0})});
              }),
              c.error);
    EXPECT_EQ(CallError([&] { login_->Call(6, {}); }), kNotLoggedIn) << "nobody is logged in";
  }
  LogIn(test::kRemoteUser, test::kRemotePassword);
  EXPECT_EQ(CallError([&] { login_->Call(6, {}); }), "");
}

// An ordinary user, logged in over the network, neither reads nor sets the designer's password:
// not through a script (command 26), not through the commands that read (22, 23) or change (4, 15,
// 18) a value or search by one (13), not in a page; the designer still logs in with its own.
TEST_F(ServerGates, NoUsersPasswordIsReadOrSetThroughScriptsCommandsOrPages) {
  LogIn(test::kRemoteUser, test::kRemotePassword);
  const TIDO designer = Authorise(kDesigner, kDesignerPassword);
  ASSERT_NE(designer, 0);
  TAttr* password = TOMUsers::PasswordAttr();
  TAttr* name = TOMUsers::NameAttr();
  TClDataSource* source = AddUsersSource();
  TAttrSelectionContext name_column(source, TOMAttrAddr::CreateFor(TOMUsers::UserClass()->IDT, name->IDA, 0));
  name_column.SetKind(1);
  TAttrSelectionContext password_column(source, TOMAttrAddr::CreateFor(TOMUsers::UserClass()->IDT, password->IDA, 0));
  password_column.SetKind(1);
  group_->RefreshAll();
  ASSERT_GE(source->Selection().RowCount, 4) << "the built-in users";
  for (int32_t row = 0; row < source->Selection().RowCount; ++row) {
    TAtomVal shown(std::make_unique<TAtomString>());
    source->ReadColumnValueAt(password_column, row, shown);
    EXPECT_EQ(shown.GetText(), "") << "row " << row;
  }

  const std::string password_path = "%{" + std::to_string(password->IDA) + "}";
  const std::string name_path = "%{" + std::to_string(name->IDA) + "}";
  struct ScriptCase {
    std::string script;
    std::string outcome;
  };
  const ScriptCase scripts[] = {
      {"USE DB; DB::TRANSREAD(DB::GET(" + name_path + ", $PARAM))", kDesigner},
      {"USE DB; DB::TRANSREAD(DB::GET(" + password_path + ", $PARAM))", "<nil>"},
      {"USE DB; DB::TRANSREAD(DB::GET(" + password_path + "))", "<nil>"},
      {"USE DB; DB::TRANSWRITE(DB::SET(" + password_path + ", 'мой', $PARAM))", std::string("error: ") + kSecretAttrRefused},
      {"USE DB; DB::TRANSWRITE(DB::SET(" + password_path + ", '', $PARAM))", std::string("error: ") + kSecretAttrRefused},
  };
  // The designer is current (a row of the page), so that every command below acts on it.
  core.Call(kSource, dscSetCurrent, {ObjectCell(designer)});
  for (const ScriptCase& c : scripts) EXPECT_EQ(RunScript(kSource, c.script, designer), c.outcome) << c.script;

  struct CommandCase {
    const char* name;
    std::function<TObjMaker&()> call;
    std::string error;
  };
  const std::string refused = kSecretAttrRefused;
  auto call = [&](int32_t command, std::initializer_list<TMakerValue> params) -> TObjMaker& {
    return core.Call(kSource, command, params);
  };
  const CommandCase commands[] = {
      {"22 reads", [&]() -> TObjMaker& { return call(dscReadValue, {AttrCell(password), int32_t{0}, ObjectCell(designer)}); }, ""},
      {"22 reads the current object", [&]() -> TObjMaker& { return call(dscReadValue, {AttrCell(password), int32_t{0}}); }, ""},
      {"15 sets", [&]() -> TObjMaker& { return call(dscSetValue, {AttrCell(password), TextCell("мой"), false, int32_t{0}}); }, refused},
      {"18 clears", [&]() -> TObjMaker& { return call(dscClearValue, {AttrCell(password), false}); }, refused},
      {"13 searches", [&]() -> TObjMaker& { return call(dscSearch, {AttrCell(password), "$argon2id$"}); }, refused},
      // Column 2 of the list is the password's.
      {"4 sets the column", [&]() -> TObjMaker& { return call(dscSetColumnValue, {int32_t{2}, TextCell("мой"), true, true}); }, refused},
      {"23 describes", [&]() -> TObjMaker& { return call(dscDescribeState, {}); }, ""},
  };
  for (const CommandCase& c : commands) {
    SCOPED_TRACE(c.name);
    std::string error;
    try {
      TObjMaker& reply = c.call();
      EXPECT_FALSE(HoldsHash(reply.GetCell(1)));
      if (std::string(c.name).rfind("22", 0) == 0) {
        EXPECT_EQ(reply.GetCell(1), nullptr) << "no value";
      }
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error);
  }
  // Nothing changed: the designer's password is its own.
  EXPECT_EQ(Authorise(kDesigner, kDesignerPassword), designer);
  EXPECT_EQ(CallError([&] { Authorise(kDesigner, "мой"); }), "Ошибка авторизации");
  EXPECT_EQ(CallError([&] { Authorise(kDesigner, ""); }), "Ошибка авторизации");
}

// Over the network a source names only objects it shows: in commands 10, 22 and 24 an object of
// another class is refused, though it refers to the super object that owns the class's list.
TEST_F(ServerGates, ARemoteClientNamesOnlyObjectsItsSourcesShow) {
  LogIn(test::kRemoteUser, test::kRemotePassword);
  const TIDO designer = Authorise(kDesigner, kDesignerPassword);
  // An object of a class of its own, made by a script of another source over that class.
  TType* other = nullptr;
  for (int32_t idt = 1; idt <= MDecl()->Types->Count() && other == nullptr; ++idt) {
    TType* type = MDecl()->TypeByID(idt);
    if (type != nullptr && !type->Deleted && type->IsUserClass() && type->SuperObjectAttr() != nullptr &&
        type != TOMUsers::UserClass())
      other = type;
  }
  ASSERT_NE(other, nullptr) << "a class besides the users'";
  TClDataSource* users = AddUsersSource();
  AddSource(other->IDT);
  TValuePtr<> made = ScriptResult("TSrvDataSource2", "USE DB; DB::TRANSWRITE(DB::CREATE(" + std::to_string(other->IDT) + "))", 0);
  const auto* made_addr = made != nullptr && made->AsAtomValue() != nullptr
                              ? dynamic_cast<const TAtomDataAddr*>(made->AsAtomValue()->GetAtom())
                              : nullptr;
  ASSERT_NE(made_addr, nullptr);
  const TIDO foreign = made_addr->ObjectID();
  ASSERT_NE(foreign, 0u);
  group_->RefreshAll();
  ASSERT_GE(users->Selection().RowCount, 4);

  // A third source follows the users' source: its master key must be an object that source shows.
  TClDataSource* slave = AddUsersSource();
  slave->NewLink()->SetMasterSlot(1);

  struct Case {
    const char* name;
    const char* handler;
    int32_t command;
    TIDO object;
    std::string error;
  };
  const Case cases[] = {
      {"10, another class", kSource, dscSetCurrent, foreign, NotShown(foreign)},
      {"22, another class", kSource, dscReadValue, foreign, NotShown(foreign)},
      {"24, another class", "TSrvDataSource3", dscMasterKey, foreign, NotShown(foreign)},
      {"10, a user of the list", kSource, dscSetCurrent, designer, ""},
      {"22, a user of the list", kSource, dscReadValue, designer, ""},
      {"24, a user of the list", "TSrvDataSource3", dscMasterKey, designer, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CallError([&] {
                if (c.command == dscSetCurrent) core.Call(c.handler, c.command, {ObjectCell(c.object)});
                if (c.command == dscReadValue)
                  core.Call(c.handler, c.command, {AttrCell(TOMUsers::NameAttr()), int32_t{0}, ObjectCell(c.object)});
                if (c.command == dscMasterKey) core.Call(c.handler, c.command, {true, int32_t{0}, ObjectCell(c.object)});
              }),
              c.error);
  }
  // The refused object did not become current: 22 without an object reads the designer's name.
  TObjMaker& reply = core.Call(kSource, dscReadValue, {AttrCell(TOMUsers::NameAttr()), int32_t{0}});
  std::unique_ptr<TOMValue> value = ValueFromCellAs<TOMValue>(reply.GetCell(1));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetValue()->GetText(), kDesigner);
}

// A remote client's script runs on the server with no script file system: neither the server's
// start-up folder nor its disk can be read through it.
TEST_F(ServerGates, ARemoteScriptReachesNoFile) {
  {
    std::ofstream secret(host.Folder() + "secret.txt", std::ios::binary);
    secret << "server secret";
  }
  LogIn(test::kRemoteUser, test::kRemotePassword);
  AddUsersSource();
  for (const std::string& path : {std::string("work:\\\\secret.txt"), "file:" + host.Folder() + "secret.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RunScript(kSource, "USE FILE; FILE::LOAD('" + path + "')", 0), "error: Не удалось получить хранилище файлов");
  }
}

}  // namespace
}  // namespace qx
