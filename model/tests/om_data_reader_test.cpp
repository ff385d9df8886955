#include "model/om/om_data_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "model/om/om_qactions.h"
#include "model/tests/om_fixture.h"
#include "platform/format.h"

namespace qx {
namespace {

using testing::kDocName;
using testing::kDocNumber;
using testing::kDocRef;
using testing::PathTo;
using testing::TOMDataEngine;
using testing::TOMFixture;

// Functionals of the test: 98 derives nothing, 99 fails; any other answers
// "<object>:<IDA>.<element>=<stored text>" and "+<near>" when a near value is given. The stored text
// is the element's for an array, the whole value's otherwise.
constexpr int32_t kNothing = 98;
constexpr int32_t kFailing = 99;

class TReaderDataEngine : public TOMDataEngine {
public:
  std::vector<std::string> Evaluated;  // "object:IDA.element/func"

  std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal& value, int32_t ida, const TCustomVal*,
                                              const TCustomVal* near_value, int32_t func_id,
                                              int32_t element) override {
    Evaluated.push_back(Format("%d:%d.%d/%d", value.ObjectID(), ida, element, func_id));
    if (func_id == kFailing) RaiseError("сбой функционала");
    if (func_id == kNothing) return nullptr;
    TAttr* attr = value.AttrByID(ida);
    const int32_t read_at = attr != nullptr && PhysicFlag(attr->Physic) != 0 ? element : 0;
    std::string text =
        Format("%d:%d.%d=", value.ObjectID(), ida, element) + ValText(value.ReadAttr(ida, read_at).get());
    if (near_value != nullptr) text += "+" + near_value->GetText();
    return Text(text);
  }
  static std::unique_ptr<TAtomVal> Text(const std::string& text) {
    return std::make_unique<TAtomVal>(TAtomString::CreateFrom(text));
  }
};

std::unique_ptr<TAtomPath> Path2(uint32_t ida1, int32_t element1, uint32_t ida2, int32_t element2) {
  const uint32_t idas[] = {ida1, ida2};
  const int32_t elements[] = {element1, element2};
  return MakePath(idas, elements);
}

// The text stored at the route of the tuple; "-" when nothing is there.
std::string TextAt(PObj tuple, const std::vector<int32_t>& route) {
  HDSPPtr point(tuple, false);
  PRoute at = MakeRoute(route.data(), static_cast<int>(route.size()));
  point.MoveTo(at);
  int32_t size = 0;
  const uint8_t* data = point.ReadData(size);
  if (data == nullptr) return "-";
  TAtomString text;
  text.SetRawData(data, size);
  return text.Value();
}

class DataReaderTest : public TOMFixture {
protected:
  void SetUp() override {
    TOMFixture::SetUp();
    reader_engine_ = UseDataEngine<TReaderDataEngine>();
    InModify([&] {
      other_ = CreateOf(doc_->IDT);
      SetAttrString(kDocName, 0, "второй");
      ASSERT_TRUE(CreateObjectAction(doc_, doc_id_));
      SetAttrString(kDocName, 0, "первый");
      SetAttrRef(kDocRef, 0, other_);
    });
  }
  std::string Id(TIDO ido) const { return std::to_string(ido); }

  TReaderDataEngine* reader_engine_ = nullptr;
  TIDO doc_id_ = 0;
  TIDO other_ = 0;
};

// Where each request lands in the tuple, a failing functional leaving only its own field empty, and
// each value read back by path on a reader that holds the tuple, as the client half does.
TEST_F(DataReaderTest, TheTupleHoldsEveryRequestAtItsRouteAndReadsBackByPath) {
  auto query = std::make_unique<TCQuery>();
  query->AddFunc(*PathTo(kDocName), kFailing, nullptr, nullptr, 0);
  query->AddFunc(*PathTo(kDocName), 1, nullptr, nullptr, 0);
  query->AddFunc(*PathTo(kDocName), 1, nullptr, TReaderDataEngine::Text("ближний"), 7);
  query->AddFunc(*PathTo(kDocNumber, 3), 2, nullptr, nullptr, 0);
  query->AddFunc(*Path2(kDocRef, 0, kDocName, 0), 1, nullptr, nullptr, 0);
  query->AddFunc(*PathTo(kDocName), kNothing, nullptr, nullptr, 0);

  const std::string doc = Id(doc_id_);
  const std::string other = Id(other_);
  struct TCase {
    std::vector<int32_t> Route;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {{kDocName, 1, 1}, "-"},
      {{kDocName, 1, 2}, doc + ":5.0=первый"},
      {{kDocName, 1, 3}, doc + ":5.0=первый+ближний"},
      {{kDocNumber, 3, 1, 1}, doc + ":6.3=0"},
      {{kDocRef, 2, kDocName, 1, 1}, other + ":5.0=второй"},
      {{kDocName, 1, 4}, "-"},
  };
  TCortegeReader server;
  server.SetQuery(std::move(query));
  TCellHolder tuple;
  InRead<int>([&] {
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(doc_id_);
    tuple.reset(server.ReadTuple(*value));
    return 0;
  });
  EXPECT_EQ(server.Result(), nullptr);
  for (const TCase& c : cases) EXPECT_EQ(TextAt(tuple.get(), c.Route), c.Expected) << c.Expected;
  EXPECT_EQ(LogTexts("omDataReader"), std::vector<std::string>{"Ошибка при получении значения"});

  // The client half: the same query, the tuple handed over.
  struct TReadCase {
    std::unique_ptr<TAtomPath> Path;
    int32_t FuncID;
    intptr_t Key;
    std::string Expected;  // an error text for a request the query does not hold
  };
  TReadCase reads[] = {
      {PathTo(kDocName), 1, 0, doc + ":5.0=первый"},
      {PathTo(kDocName), 1, 7, doc + ":5.0=первый+ближний"},
      {PathTo(kDocNumber, 3), 2, 0, doc + ":6.3=0"},
      {Path2(kDocRef, 0, kDocName, 0), 1, 0, other + ":5.0=второй"},
      {PathTo(kDocName), kFailing, 0, ""},
      {PathTo(kDocName), 5, 0, "некорректный индекс для маршрута (для Route)"},
      {PathTo(kDocNumber), 2, 0, "некорректный индекс для маршрута (для Route)"},
      {PathTo(40), 1, 0, "некорректный индекс для маршрута (для Route)"},
  };
  TCortegeReader client;
  client.SetQuery(std::make_unique<TCQuery>());
  client.Query()->AddFunc(*PathTo(kDocName), kFailing, nullptr, nullptr, 0);
  client.Query()->AddFunc(*PathTo(kDocName), 1, nullptr, nullptr, 0);
  client.Query()->AddFunc(*PathTo(kDocName), 1, nullptr, nullptr, 7);
  client.Query()->AddFunc(*PathTo(kDocNumber, 3), 2, nullptr, nullptr, 0);
  client.Query()->AddFunc(*Path2(kDocRef, 0, kDocName, 0), 1, nullptr, nullptr, 0);
  // The caller keeps the tuple in its holder; the client half only borrows it.
  PObj handed = tuple.get();
  client.SetResult(handed);
  client.SetResult(handed);  // the same blob: nothing happens
  for (const TReadCase& r : reads) {
    SCOPED_TRACE(r.Expected);
    TAtomVal value(std::make_unique<TAtomString>());
    const std::string error = ErrorOf([&] { client.ReadValue(doc_, value, r.Key, r.FuncID, *r.Path); });
    if (r.Expected.rfind("некорректный", 0) == 0) {
      EXPECT_EQ(error, r.Expected);
    } else {
      EXPECT_EQ(error, "no error");
      EXPECT_EQ(value.GetText(), r.Expected);
    }
  }
  // A reader that never read a tuple itself does not own one it is handed: it stays the caller's.
  EXPECT_FALSE(client.OwnsResult());
  client.SetResult(nullptr);
  // A reader that read one owns what it is handed next (freed with it).
  EXPECT_TRUE(server.OwnsResult());
  server.SetResult(ObjCopy(handed));
}

// A request on an element sits below the element's number, and the structure at that element gets
// its own level below field 2; both read back by path. The references here are an array whose
// element 2 refers to the other object.
TEST_F(DataReaderTest, RequestsOnAnElementLandBelowItsNumber) {
  constexpr int32_t kDocObject = 3;
  const int32_t refs = test::AddTestAttr(doc_, "Refs", doc_, PhysicFlaggedOutside)->IDA;
  InModify([&] {
    ASSERT_TRUE(SetCurrentObjectAction(doc_id_));
    ASSERT_TRUE(SetAttrRef(refs, 2, other_));
  });
  auto query = std::make_unique<TCQuery>();
  query->AddFunc(*PathTo(refs, 2), 1, nullptr, nullptr, 0);
  query->AddFunc(*PathTo(refs, 2), 2, nullptr, nullptr, 0);
  query->AddFunc(*Path2(refs, 2, kDocObject, 0), 1, nullptr, nullptr, 0);
  query->AddFunc(*Path2(refs, 2, kDocName, 0), 1, nullptr, nullptr, 0);
  const std::string doc = Id(doc_id_);
  const std::string other = Id(other_);
  struct TCase {
    std::vector<int32_t> Route;
    std::unique_ptr<TAtomPath> Path;
    int32_t FuncID;
    std::string Expected;
  };
  const std::string at_element = doc + Format(":%d.2=", refs) + other + " ";
  const TCase cases[] = {
      {{refs, 2, 1, 1}, PathTo(refs, 2), 1, at_element},
      {{refs, 2, 1, 2}, PathTo(refs, 2), 2, at_element},
      {{refs, 2, 2, kDocObject, 1, 1}, Path2(refs, 2, kDocObject, 0), 1, other + ":3.0=0 "},
      {{refs, 2, 2, kDocName, 1, 1}, Path2(refs, 2, kDocName, 0), 1, other + ":5.0=второй"},
  };
  TCortegeReader reader;
  reader.SetQuery(std::move(query));
  InRead<int>([&] {
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(doc_id_);
    reader.Read(*value);
    return 0;
  });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(TextAt(reader.Result(), c.Route), c.Expected);
    TAtomVal value(std::make_unique<TAtomString>());
    reader.ReadValue(doc_, value, 0, c.FuncID, *c.Path);
    EXPECT_EQ(value.GetText(), c.Expected);
  }
}

TEST_F(DataReaderTest, RequestsAreKeptPerFunctionalAndKey) {
  TCQuery query;
  query.AddFunc(*PathTo(kDocName), 1, nullptr, TReaderDataEngine::Text("а"), 0);
  query.AddFunc(*PathTo(kDocName), 1, nullptr, TReaderDataEngine::Text("б"), 0);  // replaces
  query.AddFunc(*PathTo(kDocName), 1, nullptr, nullptr, 9);
  query.AddFunc(*PathTo(kDocName), 2, nullptr, nullptr, 0);
  TCElem* elem = query.FindElem(*PathTo(kDocName), false);
  ASSERT_NE(elem, nullptr);
  EXPECT_EQ(elem->Funcs.Count(), 3);
  EXPECT_EQ(elem->Funcs.IndexOf(1, 0), 1);
  EXPECT_EQ(elem->Funcs.IndexOf(1, 9), 2);
  EXPECT_EQ(elem->Funcs.IndexOf(2, 0), 3);
  EXPECT_EQ(elem->Funcs.IndexOf(2, 9), 0);
  EXPECT_EQ(elem->Funcs.Item(1).NearValue->GetText(), "б");

  // Looking up without creating: whatever is missing gives nil and makes nothing.
  struct TCase {
    std::unique_ptr<TAtomPath> Path;
    bool Found;
  };
  TCase cases[] = {
      {PathTo(kDocName), true},        {PathTo(kDocName, 2), false},        {PathTo(kDocNumber), false},
      {PathTo(80), false},             {Path2(kDocName, 0, 3, 0), false},   {std::make_unique<TAtomPath>(), false},
  };
  for (const TCase& c : cases) EXPECT_EQ(query.FindElem(*c.Path, false) != nullptr, c.Found) << c.Path->GetText();
  EXPECT_EQ(query.Attrs.Count(), kDocName);
  EXPECT_EQ(ErrorOf([&] { query.AddFunc(TAtomPath(), 1, nullptr, nullptr, 0); }),
            "некорректный индекс для маршрута (для Route)");
}

// Elements 1 and 2 share routes with the fields of the attribute as a whole, so one query holds only
// one of them; element 3 and other attributes are free.
TEST_F(DataReaderTest, AQueryRefusesTheWholeAttributeNextToItsFirstTwoElements) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TAtomPath> First, Second;
    bool Refused;
  };
  TCase cases[] = {
      {"whole, then element 1", PathTo(kDocRef), PathTo(kDocRef, 1), true},
      {"element 2, then whole", PathTo(kDocRef, 2), PathTo(kDocRef), true},
      {"nested below the whole, then element 2", Path2(kDocRef, 0, kDocName, 0), PathTo(kDocRef, 2), true},
      {"element 1, then nested below the whole", PathTo(kDocRef, 1), Path2(kDocRef, 0, kDocName, 0), true},
      {"whole, then element 3", PathTo(kDocRef), PathTo(kDocRef, 3), false},
      {"elements 1 and 2", PathTo(kDocRef, 1), PathTo(kDocRef, 2), false},
      {"two attributes", PathTo(kDocRef), PathTo(kDocName, 1), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCQuery query;
    query.AddFunc(*c.First, 1, nullptr, nullptr, 0);
    const std::string error = ErrorOf([&] { query.AddFunc(*c.Second, 1, nullptr, nullptr, 0); });
    EXPECT_EQ(error.rfind("запрос кортежа: атрибут 7 запрошен и целиком, и по элементу", 0) == 0, c.Refused) << error;
  }
}

// An element marked to follow the current element reads that one, for its requests and for the
// structure below it.
TEST_F(DataReaderTest, AnElementFollowingTheCurrentElementReadsIt) {
  TCortegeReader reader;
  reader.SetQuery(std::make_unique<TCQuery>());
  reader.Query()->AddFunc(*PathTo(kDocNumber, 3), 1, nullptr, nullptr, 0);
  reader.Query()->AddFunc(*PathTo(kDocName, 3), 1, nullptr, nullptr, 0);
  reader.Query()->AddFunc(*Path2(kDocRef, 4, kDocName, 0), 1, nullptr, nullptr, 0);
  reader.Query()->SetUseCurrentElem(*PathTo(kDocNumber, 3), true);
  reader.Query()->SetUseCurrentElem(*PathTo(kDocRef, 4), true);
  reader.Query()->SetUseCurrentElem(*PathTo(kDocName, 9), true);  // no such element: nothing
  reader.CurrentElem = 0;
  InRead<int>([&] {
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(doc_id_);
    reader.Read(*value);
    reader.Read(*value);  // a second tuple replaces the first
    return 0;
  });
  const std::string doc = Id(doc_id_);
  const std::string other = Id(other_);
  EXPECT_EQ(reader_engine_->Evaluated,
            (std::vector<std::string>{doc + ":5.3/1", doc + ":6.0/1", other + ":5.0/1", doc + ":5.3/1", doc + ":6.0/1",
                                      other + ":5.0/1"}));
  EXPECT_TRUE(reader.OwnsResult());
  // The reference read at the current element 0 leads to the other object, filed under element 4.
  EXPECT_EQ(TextAt(reader.Result(), {kDocRef, 4, 2, kDocName, 1, 1}), other + ":5.0=второй");
  EXPECT_EQ(TextAt(reader.Result(), {kDocNumber, 3, 1, 1}), doc + ":6.0=0");
}

TEST_F(DataReaderTest, ReadPathValueWalksToTheLastStepAndLogsFailures) {
  struct TCase {
    const char* Name;
    TIDO Object;
    std::unique_ptr<TAtomPath> Path;
    int32_t FuncID;
    std::string Expected;  // "nil", a result, or "error: <text>"
  };
  const std::string doc = Id(doc_id_);
  const std::string other = Id(other_);
  TCase cases[] = {
      {"one step", doc_id_, PathTo(kDocName), 1, doc + ":5.0=первый"},
      {"through the reference", doc_id_, Path2(kDocRef, 0, kDocName, 0), 1, other + ":5.0=второй"},
      {"nothing referred to", other_, Path2(kDocRef, 0, kDocName, 0), 1, "nil"},
      {"nothing derived", doc_id_, PathTo(kDocName), kNothing, "nil"},
      {"no such attribute", doc_id_, PathTo(40), 1, "error: Attr = nil"},
      {"the functional fails", doc_id_, PathTo(kDocName), kFailing, "error: сбой функционала"},
  };
  int failures = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string got = InRead<std::string>([&] {
      std::unique_ptr<TStructVal> value = TStructVal::CreateByID(c.Object);
      try {
        std::unique_ptr<TCustomVal> result = ReadPathValue(*value, *c.Path, c.FuncID, nullptr, nullptr);
        return result == nullptr ? std::string("nil") : result->GetText();
      } catch (const EQXException& e) {
        return "error: " + e.Message();
      }
    });
    EXPECT_EQ(got, c.Expected);
    failures += got.rfind("error: ", 0) == 0 ? 1 : 0;
  }
  const std::vector<std::string> logged = LogTexts(" ");
  ASSERT_EQ(static_cast<int>(logged.size()), failures);
  EXPECT_EQ(logged[0].rfind("Obj=/", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find(" Path="), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("40"), std::string::npos) << logged[0];
}

// The reader keeps every result it read; a holder that shares one keeps it alive after the reader
// dropped its own, as the script values over GET's results do.
TEST_F(DataReaderTest, TheCachedReaderKeepsItsResultsUntilClearedAndSharesThem) {
  auto text_of = [](const TSharedObj* holder) { return ValText(dynamic_cast<TCustomVal*>(holder->GetObject())); };
  TCachedReader cache;
  std::unique_ptr<TSharedObj> kept;
  InRead<int>([&] {
    const std::unique_ptr<TAtomDataAddr> doc = TAtomDataAddr::CreateFor(doc_id_);
    TSharedObj* name = cache.ReadShared(*doc, *PathTo(kDocName), nullptr, nullptr, 1);
    TSharedObj* far = cache.ReadShared(*doc, *Path2(kDocRef, 0, kDocName, 0), nullptr, nullptr, 1);
    EXPECT_EQ(cache.ReadShared(*doc, *PathTo(kDocName), nullptr, nullptr, kNothing), nullptr);
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(text_of(name), Id(doc_id_) + ":5.0=первый");  // still alive after the later reads
    EXPECT_EQ(text_of(far), Id(other_) + ":5.0=второй");
    kept = TSharedObj::CreateShared(far);
    return 0;
  });
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(text_of(kept.get()), Id(other_) + ":5.0=второй");
}

}  // namespace
}  // namespace qx
