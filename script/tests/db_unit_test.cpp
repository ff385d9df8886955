// The DB module over a personal store with the model's test classes and a data engine that reads
// stored values for every outgoing functional and records what it is asked: GET through the host's
// cached reader (what it shows the script and how long), SET and CREATE as journalled actions, the
// read and write blocks for the host's user, the errors the script sees, and calls where the host
// published nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/registry/global_info.h"
#include "model/om/om_data_reader.h"
#include "model/om/om_qactions.h"
#include "model/tests/om_fixture.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/transact_errors.h"
#include "platform/format.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

using testing::kDocName;
using testing::kDocNumber;
using testing::kDocRef;

constexpr const char* kInternal = "error: Внутренняя ошибка скрипта";

// Functionals of the test engine: 96 fails with a transaction error, 97 derives a structure, 98
// derives nothing; every other one gives the stored value at the element.
constexpr int32_t kRefusedRead = 96;
constexpr int32_t kStructureRead = 97;
constexpr int32_t kNothing = 98;

class TScriptDataEngine : public testing::TOMDataEngine {
public:
  std::vector<std::string> Calls;

  std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal& value, int32_t ida, const TCustomVal* far_value,
                                              const TCustomVal* near_value, int32_t func_id,
                                              int32_t element) override {
    Calls.push_back(Format("read %d:%d.%d/%d far=%s near=%s user=%d", value.ObjectID(), ida, element, func_id,
                           Text(far_value), Text(near_value), ThreadContext()->User()));
    if (func_id == kRefusedRead) throw ETransactError("чтение отвергнуто");
    if (func_id == kStructureRead) return value.Copy();
    if (func_id == kNothing) return nullptr;
    return value.ReadAttr(ida, element);
  }
  void SetAtomValue(const TAtomPath* path, const void* data, int32_t size, int32_t out_func,
                    bool& changed) override {
    Calls.push_back(Format("set %s size=%d out=%d", path->GetText(), size, out_func));
    TOMDataEngine::SetAtomValue(path, data, size, out_func, changed);
  }
  TIDO CreateObject(int32_t idt, TIDO ido) override {
    Calls.push_back(Format("create %d", idt));
    return TOMDataEngine::CreateObject(idt, ido);
  }

private:
  static std::string Text(const TCustomVal* value) { return value == nullptr ? "-" : value->GetText(); }
};

class DBUnitTest : public testing::TOMFixture, public test::TScriptRunner {
protected:
  using TScriptRunner::Run;  // not the test's own

  void SetUp() override {
    TOMFixture::SetUp();
    data_ = UseDataEngine<TScriptDataEngine>();
    tags_ = test::AddTestAttr(doc_, "Tags", decl_.TypeByID(kIDTString), PhysicMulti1)->IDA;
    InModify([&] {
      other_ = CreateOf(doc_->IDT);
      SetAttrString(kDocName, 0, "второй");
      doc_id_ = CreateOf(doc_->IDT);
      SetAttrString(kDocName, 0, "первый");
      SetAttrRef(kDocRef, 0, other_);
      std::unique_ptr<TStructVal> doc = TStructVal::CreateByID(doc_id_);
      std::unique_ptr<TCustomVal> read = doc->ReadAttr(tags_, 0);
      auto* tags = dynamic_cast<TListVal*>(read.get());
      ASSERT_NE(tags, nullptr);
      tags->Add(nullptr, TAtomString::CreateFrom("тег").get());
      doc->WriteAttr(tags_, 0, tags);
    });
    doc_addr_ = TAtomDataAddr::CreateFor(doc_id_);
    SetScriptVar(root_.get(), "OTHER", MakeValue<TValueAtom>(TAtomDataAddr::CreateFor(other_)), true);
    data_->Calls.clear();
  }
  void TearDown() override {
    root_.reset();
    reader_.Clear();
    TOMFixture::TearDown();
  }

  // What a host does before it runs a script.
  void Publish(int32_t user = 0, int32_t default_type = 0) {
    auto params = std::make_unique<TFuncGetParams>();
    params->Reader = &reader_;
    params->ObjectAddr = doc_addr_.get();
    params->User = user;
    params->DefaultTypeID = default_type;
    root_->SetItem(kDBParamsItem, std::move(params), true);
  }
  std::string Name(TIDO ido) {
    return InRead<std::string>([&] { return ValText(TStructVal::CreateByID(ido)->ReadAttr(kDocName, 0).get()); });
  }
  std::string Id(TIDO ido) const { return std::to_string(ido); }

  TScriptDataEngine* data_ = nullptr;
  TCachedReader reader_;
  std::unique_ptr<TAtomDataAddr> doc_addr_;
  int32_t tags_ = 0;
  TIDO doc_id_ = 0;
  TIDO other_ = 0;
};

TEST_F(DBUnitTest, GetReadsThroughTheHostsReader) {
  Publish(7);
  const std::string doc = Id(doc_id_);
  struct TCase {
    std::string script;
    std::string expected;
    std::string call;  // what the engine was asked; "" for nothing
  };
  const TCase cases[] = {
      {"DB::GET(%{5})", "'первый'", "read " + doc + ":5.0/0 far=- near=- user=7"},
      {"DB::GET(%{5}, OUTFUNC: 2.9)", "'первый'", "read " + doc + ":5.0/2 far=- near=- user=7"},
      {"DB::GET(%{5}, PARAM1: 'дальний', PARAM2: 3)", "'первый'",
       "read " + doc + ":5.0/0 far=дальний near=3 user=7"},
      {"DB::GET(%{5}, $OTHER)", "'второй'", "read " + Id(other_) + ":5.0/0 far=- near=- user=7"},
      {"DB::GET(%{7.5})", "'второй'", "read " + Id(other_) + ":5.0/0 far=- near=- user=7"},
      {"DB::GET(%{7.5}, $OTHER)", "nil", ""},  // no object referred to: nothing read
      {"DB::GET(%{5}, OUTFUNC: 98)", "nil", "read " + doc + ":5.0/98 far=- near=- user=7"},
      {"DB::GET(%{" + std::to_string(tags_) + "})", "['тег']", ""},
      // A transaction error keeps its text; a value of another kind is the internal error.
      {"DB::GET(%{5}, OUTFUNC: 96)", "error: чтение отвергнуто", ""},
      {"DB::GET(%{5}, OUTFUNC: 97)", kInternal, ""},
      // Arguments of the wrong kind.
      {"DB::GET(5)", "error: Недопустимый тип параметра", ""},
      {"$p := 5; DB::GET($p)", kInternal, ""},
      {"DB::GET(%{5}, 'адрес')", kInternal, ""},
      {"DB::GET(%{5}, $none)", kInternal, ""},  // a nil address is no address, not the host's object
      {"DB::GET(%{5}, OUTFUNC: 'два')", kInternal, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.script);
    data_->Calls.clear();
    EXPECT_EQ(Outcome("USE DB; DB::TRANSREAD((" + c.script + "))"), c.expected);
    if (!c.call.empty()) {
      EXPECT_EQ(data_->Calls, std::vector<std::string>{c.call});
    }
  }
  EXPECT_EQ(ThreadContext(), nullptr);  // every read block closed
}

// A value read stays what the script holds after the host cleared its reader; a list read refuses
// changes with the view's texts.
TEST_F(DBUnitTest, ValuesReadLiveWithTheScriptAndListsStayReadOnly) {
  Publish();
  TValuePtr<> name = Run("USE DB; DB::TRANSREAD(DB::GET(%{5}))");
  TValuePtr<> tags = Run("USE DB; DB::TRANSREAD(DB::GET(%{" + std::to_string(tags_) + "}))");
  EXPECT_EQ(reader_.Count(), 2);
  reader_.Clear();
  ASSERT_NE(dynamic_cast<TValueAtomOM*>(name.get()), nullptr);
  EXPECT_EQ(ScriptValueText(name.get()), "первый");
  ASSERT_NE(dynamic_cast<TValueListOM*>(tags.get()), nullptr);
  EXPECT_EQ(test::Shape(tags.get()), "['тег']");

  EXPECT_EQ(Direct("LIST", "PUSH", {{"LIST", tags}, {"VALUE", NewStringValue("c")}}),
            "error: Запрещено добавление в списки OM");
  EXPECT_EQ(Direct("LIST", "DELETE", {{"LIST", tags}, {"NUM", NewFloatValue(0)}}),
            "error: Запрещено удаление из списков OM напрямую");
  SetScriptVar(root_.get(), "TAGS", tags, true);
  EXPECT_EQ(Outcome("USE LIST; LIST::PUSH($TAGS, 'c')"), kInternal);
  EXPECT_EQ(test::Shape(tags.get()), "['тег']");

  // The kind of value the read gave decides the script value; a structure is refused.
  InRead<int>([&] {
    TValuePtr<> path = MakeValue<TValueAtom>(TAtomPath::CreateFromArrays(std::vector<uint32_t>{5},
                                                                           std::vector<int32_t>{0}));
    EXPECT_EQ(Direct("DB", "GET", {{"PATH", path}, {"OUTFUNC", NewFloatValue(kStructureRead)}}),
              "error: Прочитано не поддерживаемое значение");
    return 0;
  });
}

TEST_F(DBUnitTest, SetWritesTheAtomThroughActions) {
  Publish();
  TValuePtr<> value = NewStringValue("новое");
  SetScriptVar(root_.get(), "V", value, true);
  const std::string doc = Id(doc_id_);
  struct TCase {
    std::string script;
    std::string expected;
    std::vector<std::string> calls;
    TIDO object;
    std::string name;  // the object's name afterwards
  };
  const TCase cases[] = {
      {"DB::SET(%{5}, 'третий')", "'третий'", {"set /5.0/ size=6 out=0"}, doc_id_, "третий"},
      {"DB::SET(%{5})", "nil", {"set /5.0/ size=0 out=0"}, doc_id_, ""},
      {"DB::SET(%{5}, 'иной', $OTHER, 3.7)", "'иной'", {"set /5.0/ size=4 out=3"}, other_, "иной"},
      {"DB::SET(%{5}, [1])", "error: Недопустимый тип параметра", {}, doc_id_, ""},
      {"$l := [1]; DB::SET(%{5}, $l)", kInternal, {}, doc_id_, ""},
      {"DB::SET(%{5}, 'x', $none)", kInternal, {}, doc_id_, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.script);
    data_->Calls.clear();
    EXPECT_EQ(Outcome("USE DB; DB::TRANSWRITE((" + c.script + "))"), c.expected);
    EXPECT_EQ(data_->Calls, c.calls);
    EXPECT_EQ(Name(c.object), c.name);
  }
  // SET gives back the very value it wrote.
  EXPECT_EQ(Run("USE DB; DB::TRANSWRITE(DB::SET(%{5}, $V))").get(), value.get());
  EXPECT_EQ(Name(doc_id_), "новое");

  // A refused write reaches the script with its own text, and nothing is stored.
  data_->RefuseValue = true;
  data_->RefusedValue = GetLE32(reinterpret_cast<const uint8_t*>("abcd"));
  EXPECT_EQ(Outcome("USE DB; DB::TRANSWRITE(DB::SET(%{5}, 'abcd'))"), "error: значение отвергнуто");
  EXPECT_EQ(Name(doc_id_), "новое");
}

TEST_F(DBUnitTest, CreateMakesTheHostsTypeWithoutIDT) {
  struct TCase {
    const char* name;
    int32_t default_type;
    std::string script;
    int32_t made_type;
  };
  const TCase cases[] = {
      {"the script functional's host", doc_->IDT, "DB::CREATE()", doc_->IDT},
      {"a data source's host", 0, "DB::CREATE()", 0},
      {"a type of the script's", doc_->IDT, "DB::CREATE(" + std::to_string(users_->IDT) + ".5)", users_->IDT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    root_ = CreateScriptContext();
    Publish(0, c.default_type);
    data_->Calls.clear();
    TValuePtr<> made = Run("USE DB; DB::TRANSWRITE(" + c.script + ")");
    EXPECT_EQ(data_->Calls, std::vector<std::string>{Format("create %d", c.made_type)});
    auto* address = made == nullptr ? nullptr : AtomAs<TAtomDataAddr>(made->AsAtomValue()->GetAtom());
    ASSERT_NE(address, nullptr);
    EXPECT_GT(address->ObjectID(), other_);
  }
}

TEST_F(DBUnitTest, TransWriteCommitsOnlyWhatItsBodyFinished) {
  Publish();
  const int32_t written = counting_->Written;
  // A failing BODY is rolled back and the script sees its error.
  EXPECT_EQ(Outcome("USE DB; DB::TRANSWRITE((DB::SET(%{5}, 'x'); ERROR('стоп')))"), "error: стоп");
  EXPECT_EQ(Name(doc_id_), "первый");
  EXPECT_EQ(counting_->Written, written);
  EXPECT_EQ(ThreadContext(), nullptr);
  // RETURN ends BODY without failing it: what it did is committed.
  EXPECT_EQ(Outcome("USE DB; FUNC F() (DB::TRANSWRITE((DB::SET(%{5}, 'r'); RETURN(1); ERROR('не здесь')))); F()"),
            "1");
  EXPECT_EQ(Name(doc_id_), "r");
  EXPECT_EQ(counting_->Written, written + 1);
  // A read block closes whatever BODY does.
  EXPECT_EQ(Outcome("USE DB; DB::TRANSREAD(ERROR('чтение'))"), "error: чтение");
  EXPECT_EQ(ThreadContext(), nullptr);
  EXPECT_EQ(Outcome("USE DB; DB::TRANSREAD(5)"), "5");
  EXPECT_EQ(Outcome("USE DB; DB::TRANSWRITE()"), "nil");

  // Inside the host's open modify block the script's block nests: the host commits.
  engine_->BeginModify();
  EXPECT_EQ(Outcome("USE DB; DB::TRANSWRITE(DB::SET(%{5}, 'вложенный'))"), "'вложенный'");
  EXPECT_EQ(counting_->Written, written + 1);
  engine_->EndModify(true);
  EXPECT_EQ(counting_->Written, written + 2);
  EXPECT_EQ(Name(doc_id_), "вложенный");
}

// The session's user goes into the blocks the script opens, and a committed write records it.
TEST_F(DBUnitTest, ScriptBlocksRunForTheHostsUser) {
  struct TCase {
    int32_t user;
  };
  for (const TCase c : {TCase{0}, TCase{42}}) {
    SCOPED_TRACE(c.user);
    root_ = CreateScriptContext();
    Publish(c.user);
    ASSERT_EQ(Outcome("USE DB; DB::TRANSWRITE(DB::SET(%{5}, 'от пользователя'))"), "'от пользователя'");
    std::unique_ptr<TTransaction> stored = LastStored();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->UserValue(), c.user);
    data_->Calls.clear();
    ASSERT_EQ(Outcome("USE DB; DB::TRANSREAD(DB::GET(%{5}))"), "'от пользователя'");
    EXPECT_EQ(data_->Calls.at(0).substr(data_->Calls.at(0).rfind(' ')), Format(" user=%d", c.user));
  }
}

// Without the host's parameters every call that needs them fails, and the log says which; the
// others work where the host holds a block.
TEST_F(DBUnitTest, CallsWithoutTheHostsParameters) {
  const struct {
    const char* script;
    const char* function;
  } needing[] = {
      {"DB::GET(%{5}, $OTHER)", "GET"},         {"DB::SET(%{5}, 'x')", "SET"},
      {"DB::CREATE()", "CREATE"},               {"DB::TRANSREAD(1)", "TRANSREAD"},
      {"DB::TRANSWRITE(1)", "TRANSWRITE"},
  };
  engine_->BeginModify();
  for (const auto& n : needing) EXPECT_EQ(Outcome(std::string("USE DB; ") + n.script), kInternal) << n.script;
  EXPECT_EQ(Outcome("USE DB; DB::SET(%{5}, 'сам', $OTHER)"), "'сам'");
  EXPECT_EQ(Outcome("USE DB; DB::CREATE(" + std::to_string(doc_->IDT) + ")") == kInternal, false);
  engine_->EndModify(true);
  EXPECT_EQ(Name(other_), "сам");
  const std::vector<std::string> logged = LogTexts("FunctionUnitDB");
  ASSERT_EQ(logged.size(), std::size(needing));
  for (size_t i = 0; i < logged.size(); ++i)
    EXPECT_EQ(logged[i], Format("DB::%s: хост скрипта не опубликовал параметры DB (\"funcs/get/params\")",
                                needing[i].function));
  // An address the host did not give.
  auto params = std::make_unique<TFuncGetParams>();
  params->Reader = &reader_;
  root_->SetItem(kDBParamsItem, std::move(params), true);
  EXPECT_EQ(Outcome("USE DB; DB::TRANSREAD(DB::GET(%{5}))"), kInternal);
  EXPECT_EQ(Outcome("USE DB; DB::TRANSREAD(DB::GET(%{5}, $OTHER))"), "'сам'");
}

TEST_F(DBUnitTest, SuperObjectAndReexecutionNeedNothing) {
  const std::string super = TAtomDataAddr::CreateFor(1)->GetText();
  EXPECT_EQ(Outcome("USE DB; DB::SUPEROBJ"), super);
  EXPECT_EQ(Outcome("USE DB; DB::ISREEXEC"), "false");
  QXGlobalInfo().Replaying = 1;
  EXPECT_EQ(Outcome("USE DB; DB::ISREEXEC()"), "true");
  QXGlobalInfo().Replaying = 0;
}

TEST_F(DBUnitTest, DeclarationsCarryTheirTypesAndTexts) {
  struct TCase {
    const char* function;
    const char* param;  // "" for the result
    const char* type;
  };
  const TCase cases[] = {
      {"GET", "PATH", "1 TAtomPath"},        {"GET", "OBJADDR", "0 "},         {"GET", "PARAM2", "0 "},
      {"GET", "", "7 "},                     {"SET", "VALUE", "1 "},           {"SET", "OBJADDR", "1 TAtomDataAddr"},
      {"SET", "OUTFUNC", "1 TAtomFloat"},    {"SET", "", "1 "},                {"CREATE", "IDT", "1 TAtomFloat"},
      {"CREATE", "", "1 TAtomDataAddr"},     {"TRANSREAD", "BODY", "7 "},      {"TRANSWRITE", "", "7 "},
      {"SUPEROBJ", "", "1 TAtomDataAddr"},   {"ISREEXEC", "", "1 TAtomLogic"}, {"SET", "OTHER", "0 "},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(test::DeclaredType(root_.get(), "DB", c.function, c.param), c.type) << c.function << " " << c.param;
  TContext* unit = GetUnitManager(root_.get())->GetUnit("DB")->GetContext();
  EXPECT_EQ(FindFunction(unit, "SUPEROBJ")->Description, "Адрес суперобъекта. ");
  EXPECT_EQ(FindFunction(unit, "GET")->Description,
            "Получение значения из базы. По умолчанию идет обращение к объекту в переменной $__curobject.");
  EXPECT_EQ(FindFunction(unit, "GET")->ParamNames,
            (std::vector<std::string>{"PATH", "OBJADDR", "OUTFUNC", "PARAM1", "PARAM2"}));
}

}  // namespace
}  // namespace qx
