// Reading for the server half over a personal store: seances (nested reads on one state, the
// counter's errors, the thread's context put back), the list search (masks, prefixes, Exact, the
// sorted search and its nearest element, objects of other classes) and, from end to end, a filter
// written as text, saved as its record and loaded back, applied to a list read inside a seance.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "foundation/cells/errors.h"
#include "foundation/text/text_masks.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/tests/relation_sockets.h"
#include "model/om/om_addresses.h"
#include "model/om/om_data_reader.h"
#include "model/om/om_qactions.h"
#include "model/om/om_startup.h"
#include "model/tests/om_fixture.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "platform/codepage.h"
#include "platform/regexpr.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/dataread/list_search.h"
#include "runtime/dataread/seance.h"
#include "runtime/tests/records_support.h"
#include "runtime/tests/unit_scopes.h"

namespace qx {
namespace {

using testing::kDocName;
using testing::kDocNumber;

// Makes the seance's context the thread's for a scope, as the server's readers do inside its read.
class TSeanceReading {
public:
  explicit TSeanceReading(TSCSeance& seance) : previous_(ThreadContext()) { SetThreadContext(seance.Context()); }
  ~TSeanceReading() { SetThreadContext(previous_); }

private:
  TSessionContext* previous_;
};

// The data engine answers the reads while the scope lives (the data were written through the
// fixture's store engine); its outgoing functionals are those of the registry.
class TEngineReads {
public:
  TEngineReads() : previous_(&DataEngine()) {
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    SetDataEngine(&engine_);
  }
  ~TEngineReads() { SetDataEngine(previous_); }

private:
  IDataEngine* previous_;
  TDataEngine engine_;
};

class DataReadTest : public testing::TOMFixture {
protected:
  // The test's metadata constructor goes, the program's comes back.
  test::TMetaConstructorScope meta_scope_;
  void SetUp() override {
    TOMFixture::SetUp();
    TType* string_type = decl_.TypeByID(kIDTString);
    other_ = test::AddTestType(decl_, "Other", tkcClass, decl_.TypeByID(kIDTStandardClass));
    test::AddTestAttr(other_, "Name", string_type, PhysicSingle);
    // A shelf holds a plain list; an index a sorting by name (its connection is not built: a
    // search through it is positioned on it directly).
    shelf_type_ = test::AddTestType(decl_, "Shelf", tkcClass, decl_.TypeByID(kIDTStandardClass));
    index_type_ = test::AddTestType(decl_, "Index", tkcClass, decl_.TypeByID(kIDTStandardClass));
    items_ = test::AddTestAttr(shelf_type_, "Items", doc_, PhysicMulti2Outside);
    by_name_ = test::AddTestAttr(index_type_, "ByName", doc_, PhysicMulti2Outside);
    by_name_->KeyType = string_type;
    by_name_->X1 = static_cast<int64_t>(2) << 24;  // the sorting role
    MetaConstructorInitialize();
    InModify([&] {
      shelf_ = CreateOf(shelf_type_->IDT);
      index_ = CreateOf(index_type_->IDT);
    });
    key_attr_ = TOMAttrAddr::CreateFor(doc_->IDT, kDocName, 0);
    items_attr_ = TOMAttrAddr::CreateFor(shelf_type_->IDT, items_->IDA, 0);
    sorting_attr_ = TOMAttrAddr::CreateFor(index_type_->IDT, by_name_->IDA, 0);
  }
  void TearDown() override {
    MetaConstructorFinalize();
    TOMFixture::TearDown();
  }
  TIDO HolderOf(const TAttr* attr) const { return attr == items_ ? shelf_ : index_; }

  // In the open modify session: a new object of the type with a name and a number.
  TIDO NewObject(TType* type, const std::string& name, double number) {
    const TIDO ido = CreateOf(type->IDT);
    std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(ido);
    obj->WriteAttr(kDocName, 0, std::make_unique<TAtomVal>(TAtomString::CreateFrom(name)).get());
    if (type == doc_) obj->WriteAttr(kDocNumber, 0, std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(number)).get());
    return ido;
  }
  TIDO NewDoc(const std::string& name, double number) { return NewObject(doc_, name, number); }
  // In the open modify session: appends (key, object) pairs to a list of the holder.
  void AddToList(TAttr* attr, const std::vector<std::pair<std::string, TIDO>>& entries) {
    std::unique_ptr<TStructVal> holder = TStructVal::CreateByID(HolderOf(attr));
    std::unique_ptr<TCustomVal> read = holder->ReadAttr(attr->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(read.get());
    ASSERT_NE(list, nullptr);
    for (const auto& [key, ido] : entries) {
      std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(ido);
      std::unique_ptr<TAtomString> key_atom = TAtomString::CreateFrom(key);
      list->Add(attr->KeyType == nullptr ? nullptr : key_atom.get(), address.get());
    }
    holder->WriteAttr(attr->IDA, 0, list);
    list->Release();
  }
  // Names of Doc objects made in one session, appended to Items in that order.
  std::vector<TIDO> FillItems(const std::vector<std::string>& names) {
    std::vector<TIDO> made;
    InModify([&] {
      std::vector<std::pair<std::string, TIDO>> entries;
      for (const std::string& name : names) {
        made.push_back(NewDoc(name, 0));
        entries.emplace_back("", made.back());
      }
      AddToList(items_, entries);
    });
    return made;
  }

  struct TSearch {
    TSearch(std::string v, bool e = false, bool s = false, std::function<bool(const TAtomDataAddr&)> a = {})
        : value(std::move(v)), exact(e), sorted(s), accept(std::move(a)) {}
    std::string value;
    bool exact;
    bool sorted;
    std::function<bool(const TAtomDataAddr&)> accept;
  };
  // In the open read: FindInList over the owner's list; the IDO found (0 for none) and Found.
  static std::pair<TIDO, bool> Search(TIDO owner_ido, const TOMAttrAddr& list_attr, const TOMAttrAddr& key_attr,
                                      const TAtomValue& value, bool exact, const TOMAttrAddr* filter_key = nullptr,
                                      std::function<bool(const TAtomDataAddr&)> accept = {}) {
    std::unique_ptr<TOMDObjAddr> owner = TOMDObjAddr::CreateForObject(owner_ido);
    TListSearchParams params;
    params.Owner = owner.get();
    params.ListAttr = &list_attr;
    params.KeyAttr = &key_attr;
    params.FilterKey = filter_key;
    params.Value = &value;
    params.Exact = exact;
    params.Accept = std::move(accept);
    std::unique_ptr<TOMDObjAddr> found = FindInList(params);
    return std::make_pair(found == nullptr ? TIDO(0) : TIDO(found->HeldDataAddr()->ObjectID()), params.Found);
  }
  std::pair<TIDO, bool> Find(const TSearch& search) {
    return InRead<std::pair<TIDO, bool>>([&] {
      std::unique_ptr<TAtomString> value = TAtomString::CreateFrom(search.value);
      return Search(search.sorted ? index_ : shelf_, search.sorted ? *sorting_attr_ : *items_attr_, *key_attr_,
                    *value, search.exact, nullptr, search.accept);
    });
  }

  test::TValueClassesScope classes_;
  TType* other_ = nullptr;
  TAttr* items_ = nullptr;
  TAttr* by_name_ = nullptr;
  TType* shelf_type_ = nullptr;
  TType* index_type_ = nullptr;
  TIDO shelf_ = 0;
  TIDO index_ = 0;
  std::unique_ptr<TOMAttrAddr> key_attr_;
  std::unique_ptr<TOMAttrAddr> items_attr_;
  std::unique_ptr<TOMAttrAddr> sorting_attr_;
};

// --- seances ---

TEST_F(DataReadTest, NestedReadsShareOneStateFreedAtTheLastEnd) {
  TSCSeance seance;
  EXPECT_EQ(seance.Context(), nullptr);
  seance.Begin(false);
  TState2* state = seance.State();
  ASSERT_NE(state, nullptr);
  seance.Begin(false);
  seance.Begin(false);
  EXPECT_EQ(seance.State(), state);
  EXPECT_EQ(seance.Count(), 3);
  EXPECT_EQ(ThreadContext(), nullptr);  // the seance's context is not the thread's while it reads
  seance.EndRead();
  seance.EndRead();
  EXPECT_EQ(seance.State(), state);
  seance.EndRead();
  EXPECT_EQ(seance.State(), nullptr);
  EXPECT_EQ(seance.Context()->BlockDepth(), 0);
  EXPECT_EQ(seance.Count(), 0);
  TSessionContext* context = seance.Context();
  seance.Begin(false);  // the context lives on between reads
  EXPECT_EQ(seance.Context(), context);
  seance.EndRead();
}

TEST_F(DataReadTest, SeanceCounterAndModifyErrors) {
  struct Case {
    const char* name;
    int32_t open;  // reads open before the step
    std::function<void(TSCSeance&)> step;
    const char* message;
  };
  const Case cases[] = {
      {"end while idle", 0, [](TSCSeance& s) { s.EndRead(); }, "Ошибка счетчика"},
      {"modify at the first level", 0, [](TSCSeance& s) { s.Begin(true); },
       "попытка нетранзакционного открытия сессии модификации..."},
      {"modify inside a read", 1, [](TSCSeance& s) { s.Begin(true); }, "Недопустимо модифицировать в состоянии чтения"},
  };
  for (const Case& c : cases) {
    TSCSeance seance;
    for (int32_t i = 0; i < c.open; ++i) seance.Begin(false);
    try {
      c.step(seance);
      ADD_FAILURE() << c.name;
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    EXPECT_EQ(seance.Count(), c.open) << c.name;
    EXPECT_EQ(seance.State() != nullptr, c.open > 0) << c.name;
    for (int32_t i = 0; i < c.open; ++i) seance.EndRead();
  }
}

TEST_F(DataReadTest, ASeanceReadGuardEndsItsLevelHoweverItsScopeIsLeft) {
  struct Case {
    const char* name;
    int32_t open;                             // levels open around the guard
    std::function<void(TSCSeance&)> body;     // inside the guard's scope
    const char* message;                      // what leaves the scope; nil: nothing
  };
  const Case cases[] = {
      {"the end of the scope", 0, [](TSCSeance&) {}, nullptr},
      {"inside an open level", 1, [](TSCSeance&) {}, nullptr},
      {"an exception", 0, [](TSCSeance&) { RaiseError("тело"); }, "тело"},
      {"an exception inside an open level", 1, [](TSCSeance&) { RaiseError("тело"); }, "тело"},
      // The body closed the guard's level itself: the guard's own end fails.
      {"a failing end on a normal exit", 0, [](TSCSeance& s) { s.EndRead(); }, "Ошибка счетчика"},
      {"a failing end under an exception", 0,
       [](TSCSeance& s) {
         s.EndRead();
         RaiseError("тело");
       },
       "тело"},
  };
  for (const Case& c : cases) {
    TSCSeance seance;
    for (int32_t i = 0; i < c.open; ++i) seance.Begin(false);
    std::string left;
    try {
      TSeanceRead read(seance);
      EXPECT_EQ(seance.Count(), c.open + 1) << c.name;
      c.body(seance);
    } catch (const EQXException& e) {
      left = e.Message();
    }
    EXPECT_EQ(left, c.message != nullptr ? c.message : "") << c.name;
    EXPECT_EQ(seance.Count(), c.open) << c.name;
    EXPECT_EQ(seance.State() != nullptr, c.open > 0) << c.name;
    for (int32_t i = 0; i < c.open; ++i) seance.EndRead();
  }
}

TEST_F(DataReadTest, ClosingPutsTheThreadsContextBack) {
  engine_->BeginRead();
  TSessionContext* own = ThreadContext();
  TSCSeance seance;
  seance.Begin(false);
  seance.EndRead();
  EXPECT_EQ(ThreadContext(), own);
  engine_->EndRead();
}

// --- the list search ---

TEST_F(DataReadTest, WalkMatchesMasksPrefixesAndExactTexts) {
  InModify([&] {
    // An object of another class with a matching name comes first: the walk passes it over.
    const TIDO other = NewObject(other_, "Ivanov", 0);
    AddToList(items_, {{"", other}});
  });
  const std::vector<TIDO> docs = FillItems({"Smith", "Petrov", "ivanova", "Ivanov", "Иванов", "Сидоров"});
  const TIDO smith = docs[0], petrov = docs[1], ivanova = docs[2], ivanov = docs[3], ivanov_ru = docs[4];
  struct Case {
    const char* value;
    bool exact;
    TIDO expected;
    bool found;
  };
  const Case cases[] = {
      {"Iv*", false, ivanova, false},       // begins with iv in any case
      {"*ov", false, petrov, false},        // ov anywhere
      {"иВАН*", false, ivanov_ru, false},   // Cyrillic in the other case
      {"*ИДОР*", false, docs[5], false},
      {"IVA", false, ivanova, false},       // no "*": a prefix, ignoring case
      {"ivanov", true, ivanov, true},       // Exact: only an equal text, ignoring case
      {"smith", true, smith, true},
      {"Iva", true, 0, false},              // only inexact matches
      {"Nobody*", false, 0, false},
      {"(", false, 0, false},               // mask characters are literal
  };
  for (const Case& c : cases) {
    const auto [ido, found] = Find({c.value, c.exact});
    EXPECT_EQ(ido, c.expected) << c.value;
    EXPECT_EQ(found, c.found) << c.value;
  }
  // Accept refuses a candidate: the walk goes on to the next match.
  const auto [ido, found] = Find({"Iv*", false, false, [&](const TAtomDataAddr& a) { return a.ObjectID() != ivanova; }});
  EXPECT_EQ(ido, ivanov);
}

// The walk matches a mask on the texts' own bytes: whatever the mask and the text, the first object
// it finds is the first whose text the mask's case-blind expression matches.
TEST_F(DataReadTest, MaskWalkFindsWhatTheMaskExpressionMatches) {
  const std::vector<std::string> texts = {"Smith", "sMITH-2", "a.b", "a+b", "Ёжик", "ёЖИК", "Ґанок", "ґанок",
                                          "Іван", "іван", "Їжак", "Ўсход", "x\xC2\x98y", "50%", "stop", "Ștefan"};
  // Names as the store keeps them: the code page's characters only.
  std::vector<std::string> names;
  for (const std::string& text : texts) names.push_back(Cp1251ToUtf8(Utf8ToCp1251(text)));
  const std::vector<TIDO> docs = FillItems(names);
  const std::vector<std::string> masks = {"sm*", "SMITH*2", "*ith", "a.b", "a*b", "ёж*", "ЁЖ*К", "ґа*", "ГА*",
                                          "і*", "І*Н", "ї*", "ў*", "x*y", "*%", "**", "",   "ſtop",
                                          "*\xC2\x98*", "ș*", "st*p*"};
  for (const std::string& given : masks) {
    // A mask is a string value too: the code page's characters only.
    const std::string mask = Cp1251ToUtf8(Utf8ToCp1251(given));
    std::string expression;
    MaskToRegExpr(mask, expression);
    TRegExpr regex(expression);
    TIDO expected = 0;
    for (size_t i = 0; i < names.size() && expected == 0; ++i)
      if (regex.Exec(names[i])) expected = docs[i];
    EXPECT_EQ(Find({mask}).first, expected) << given;
  }
}

TEST_F(DataReadTest, KeyWithStepsIsReadWhereTheyLead) {
  // Each listed document refers to another; the key is the other's name, one step away.
  std::vector<TIDO> listed;
  InModify([&] {
    std::vector<std::pair<std::string, TIDO>> entries;
    for (const std::string target_name : {"Smith", "Ivanov"}) {
      const TIDO target = NewDoc(target_name, 0);
      listed.push_back(NewDoc("of " + target_name, 0));
      ASSERT_TRUE(SetAttrRef(testing::kDocRef, 0, target));
      entries.emplace_back("", listed.back());
    }
    AddToList(items_, entries);
  });
  key_attr_->AddStep(testing::kDocRef, 0);
  EXPECT_EQ(Find({"Iv*"}).first, listed[1]);
  EXPECT_EQ(Find({"smith", true}), std::make_pair(listed[0], true));
  EXPECT_EQ(Find({"of*"}).first, TIDO(0));  // the listed documents' own names are not the key
}

TEST_F(DataReadTest, SortedSearchGivesEqualOrNearestElement) {
  TIDO b = 0, d1 = 0, d2 = 0, f = 0;
  InModify([&] {
    b = NewDoc("b", 0), d1 = NewDoc("d", 0), d2 = NewDoc("d", 0), f = NewDoc("f", 0);
    AddToList(by_name_, {{"b", b}, {"d", d1}, {"d", d2}, {"f", f}});
  });
  struct Case {
    TSearch search;
    TIDO expected;
    bool found;
  };
  const Case cases[] = {
      {{"d", true, true}, d1, true},
      {{"c", true, true}, d1, false},  // between two keys: the nearest, Found left false
      {{"c", false, true}, d1, false},
      {{"a", false, true}, b, false},
      {{"g", true, true}, 0, false},   // beyond the last key
      {{"d", true, true, [&](const TAtomDataAddr& a) { return a.ObjectID() != d1; }}, d2, true},
      {{"d", false, true, [&](const TAtomDataAddr& a) { return a.ObjectID() == f; }}, f, false},
      {{"d*", false, true}, d1, false},  // a mask walks the sorting's keys
  };
  for (const Case& c : cases) {
    const auto [ido, found] = Find(c.search);
    EXPECT_EQ(ido, c.expected) << c.search.value << " exact " << c.search.exact;
    EXPECT_EQ(found, c.found) << c.search.value;
  }
}

TEST_F(DataReadTest, MaskNeverTakesTheSortedSearch) {
  std::unique_ptr<TAtomString> mask = TAtomString::CreateFrom("a*b");
  std::unique_ptr<TAtomString> plain = TAtomString::CreateFrom("ab");
  std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateFrom(1);
  EXPECT_TRUE(IsMask(mask.get()));
  EXPECT_FALSE(IsMask(plain.get()));
  EXPECT_FALSE(IsMask(number.get()));
  EXPECT_FALSE(IsMask(nullptr));
}

// A value that is not a string is compared as an atom: equal values match, and a value of another
// atom class than the key is an error, as in the sorted search, not an object never found.
TEST_F(DataReadTest, WalkComparesOtherValuesAsAtoms) {
  std::vector<TIDO> docs;
  InModify([&] {
    std::vector<std::pair<std::string, TIDO>> entries;
    for (int i = 1; i <= 4; ++i) {
      docs.push_back(NewDoc("doc", i));
      entries.emplace_back("", docs.back());
    }
    AddToList(items_, entries);
  });
  std::unique_ptr<TOMAttrAddr> number_attr = TOMAttrAddr::CreateFor(doc_->IDT, kDocNumber, 0);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TAtomValue>()> value;
    TIDO expected;
    const char* error;
  };
  const Case cases[] = {
      {"equal number", [] { return TAtomFloat::CreateFrom(3); }, docs[2], ""},
      {"number between", [] { return TAtomFloat::CreateFrom(2.5); }, 0, ""},
      {"index", [] { return TAtomIndex::CreateFrom(3); }, 0, "Ошибка атомарных типов: TAtomFloat и TAtomIndex"},
      {"logic", [] { return TAtomLogic::CreateFrom(true); }, 0, "Ошибка атомарных типов: TAtomFloat и TAtomLogic"},
  };
  for (const Case& c : cases) {
    for (bool exact : {false, true}) {
      std::unique_ptr<TAtomValue> value = c.value();
      std::string error;
      std::pair<TIDO, bool> result;
      engine_->BeginRead();
      try {
        result = Search(shelf_, *items_attr_, *number_attr, *value, exact);
      } catch (const EQXException& e) {
        error = e.Message();
      }
      engine_->EndRead();
      EXPECT_EQ(error, c.error) << c.name << " exact " << exact;
      EXPECT_EQ(result, std::make_pair(c.expected, exact && c.expected != 0)) << c.name << " exact " << exact;
    }
  }
}

// Without a sorting list given, the search asks the metadata for a sorting over the list whose key
// and filter attributes are the search's, and takes it when there is one: the nearest key answers
// then, which a walk would not give.
TEST_F(DataReadTest, SortingFoundThroughTheMetadataIsSearchedInKeyOrder) {
  using testing::AddTestBackConnection;
  using testing::AddTestChain;
  using testing::AddTestSocket;
  using testing::LinkTestSocket;
  TType* string_type = decl_.TypeByID(kIDTString);
  TType* catalog_type = test::AddTestType(decl_, "Catalog", tkcClass, decl_.TypeByID(kIDTStandardClass));
  TAttr* entries = test::AddTestAttr(catalog_type, "Entries", doc_, PhysicMulti2Outside);
  entries->X1 = RelationDescriptor(1, rkSingle, 1, kRelationRole);
  TAttr* by_name = test::AddTestAttr(catalog_type, "sort_by_Name", doc_, PhysicMulti2Outside);
  TAttr* active_by_name = test::AddTestAttr(catalog_type, "sort_active_by_Name", doc_, PhysicMulti2Outside);
  for (TAttr* sorting : {by_name, active_by_name}) {
    sorting->X1 = RelationDescriptor(1, rkSingle, 1, kSortingRole);
    sorting->KeyType = string_type;
  }
  TAttr* in_catalog = test::AddTestAttr(doc_, "Catalog", catalog_type, PhysicOutside);
  in_catalog->X1 = RelationDescriptor(1, rkSingle, 0, kRelationRole);
  TAttr* active = test::AddTestAttr(doc_, "Active", decl_.TypeByID(4), PhysicSingle);
  TAttr* object_attr = AttrOfType(doc_, 3);
  TAttr* name_attr = AttrOfType(doc_, kDocName);
  AddTestBackConnection(in_catalog, entries, object_attr);
  // By name; and by name among the active ones (the key on link 2, the locker on link 3).
  testing::AddTestSortingConnection(by_name, entries, in_catalog, object_attr,
                                    std::make_unique<TOutFunc_AtomEqualContext>(), name_attr);
  TSocket* end = AddTestChain(active_by_name, entries, in_catalog, object_attr);
  end->SetOutFunc(std::make_unique<TOutFunc_EqualWithKeyAndLogicLocker>());
  LinkTestSocket(end, 2, name_attr, AddTestSocket(name_attr, skParam, svOut));
  LinkTestSocket(end, 3, active, AddTestSocket(active, skParam, svOut));

  // The base list in another order than the sortings; only b and f are active.
  TIDO catalog = 0, b = 0, d = 0, f = 0;
  InModify([&] {
    catalog = CreateOf(catalog_type->IDT);
    d = NewDoc("d", 0), b = NewDoc("b", 0), f = NewDoc("f", 0);
    std::unique_ptr<TStructVal> holder = TStructVal::CreateByID(catalog);
    auto fill = [&](TAttr* attr, const std::vector<std::pair<std::string, TIDO>>& list_entries) {
      std::unique_ptr<TCustomVal> read = holder->ReadAttr(attr->IDA, 0);
      auto* list = dynamic_cast<TListVal*>(read.get());
      ASSERT_NE(list, nullptr);
      for (const auto& [key, ido] : list_entries) {
        std::unique_ptr<TAtomString> key_atom = TAtomString::CreateFrom(key);
        list->Add(attr->KeyType == nullptr ? nullptr : key_atom.get(), TAtomDataAddr::CreateFor(ido).get());
      }
      holder->WriteAttr(attr->IDA, 0, list);
      list->Release();
    };
    fill(entries, {{"", d}, {"", b}, {"", f}});
    fill(by_name, {{"b", b}, {"d", d}, {"f", f}});
    fill(active_by_name, {{"b", b}, {"f", f}});
  });
  ASSERT_EQ(FindSortingAttr(catalog_type, entries, nullptr, name_attr), by_name);
  ASSERT_EQ(FindSortingAttr(catalog_type, entries, active, name_attr), active_by_name);

  std::unique_ptr<TOMAttrAddr> entries_attr = TOMAttrAddr::CreateFor(catalog_type->IDT, entries->IDA, 0);
  std::unique_ptr<TOMAttrAddr> active_key = TOMAttrAddr::CreateFor(doc_->IDT, active->IDA, 0);
  std::unique_ptr<TOMAttrAddr> number_key = TOMAttrAddr::CreateFor(doc_->IDT, kDocNumber, 0);
  struct Case {
    const char* name;
    const TOMAttrAddr* filter_key;
    const char* value;
    bool exact;
    TIDO expected;
    bool found;
  };
  const Case cases[] = {
      {"by name, between keys", nullptr, "c", false, d, false},
      {"by name, exact between keys", nullptr, "c", true, d, false},
      {"by name, exact", nullptr, "b", true, b, true},
      {"active by name", active_key.get(), "c", false, f, false},
      {"active by name, exact", active_key.get(), "d", true, f, false},  // d is not in that sorting
      {"no sorting with that filter: a walk", number_key.get(), "c", false, 0, false},
      {"no sorting with that filter: a walk", number_key.get(), "d", true, d, true},
      {"a mask walks the base list", nullptr, "*", false, d, false},
  };
  for (const Case& c : cases) {
    const auto [ido, found] = InRead<std::pair<TIDO, bool>>([&] {
      std::unique_ptr<TAtomString> value = TAtomString::CreateFrom(c.value);
      return Search(catalog, *entries_attr, *key_attr_, *value, c.exact, c.filter_key);
    });
    EXPECT_EQ(ido, c.expected) << c.name << " " << c.value;
    EXPECT_EQ(found, c.found) << c.name << " " << c.value;
  }
}

// --- end to end ---

TEST_F(DataReadTest, FilterFromTextPassesItsObjectsInsideASeanceRead) {
  std::vector<TIDO> docs;
  InModify([&] {
    std::vector<std::pair<std::string, TIDO>> entries;
    for (int i = 1; i <= 20; ++i) {
      docs.push_back(NewDoc("doc" + std::to_string(i), i));
      // Documents 6 and 7 refer to the first one.
      if (i == 6 || i == 7) {
        ASSERT_TRUE(SetAttrRef(testing::kDocRef, 0, docs[0]));
      }
      entries.emplace_back("", docs.back());
    }
    AddToList(items_, entries);
  });
  TEngineReads engine_reads;
  const int32_t no_data = FuncManager().IndexOfClass(TOutFunc_NotHaveData::StaticClass(), fkOutgoing);
  ASSERT_NE(no_data, 0);

  struct Case {
    std::string text;
    std::vector<TIDO> passed;
  };
  const Case cases[] = {
      {"%{Number} >= 5 and %{Number} < 9", {docs[4], docs[5], docs[6], docs[7]}},
      // Read through an outgoing functional: those without a reference.
      {"%{Number} >= 5 and %{Number} < 9 and %{Ref|" + std::to_string(no_data) + "}", {docs[4], docs[7]}},
  };
  for (const Case& c : cases) {
    // The client's text becomes the record the server loads.
    TObjHolder record;
    {
      TDSFilter written;
      written.SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
      written.SetText(c.text);
      record = TObjHolder(written.SaveToRecord());
    }
    TDSFilter filter;
    filter.SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
    filter.LoadFromRecord(record.get());
    ASSERT_TRUE(filter.Valid()) << c.text;

    TSCSeance seance;
    seance.Begin(false);
    std::vector<TIDO> passed;
    {
      TSeanceReading reading(seance);
      std::unique_ptr<TStructVal> current;
      // As the server data source reads a filter's operand: the value at the address as a path
      // below the object, through the data engine's outgoing functional.
      filter.ReadValue = [&](const TOMAddr& addr, int32_t out_func) -> std::unique_ptr<TAtomValue> {
        std::unique_ptr<TAtomPath> path = OMAddrToAtomPath(static_cast<const TOMAttrAddr&>(addr));
        std::unique_ptr<TCustomVal> value = ReadPathValue(*current, *path, out_func, nullptr, nullptr);
        auto* atom = dynamic_cast<TAtomVal*>(value.get());
        return atom == nullptr ? nullptr : TAtomValue::Clone(atom->Atom());
      };
      std::unique_ptr<TStructVal> holder = TStructVal::CreateByID(shelf_);
      std::unique_ptr<TCustomVal> read = holder->ReadAttr(items_->IDA, 0);
      auto* list = dynamic_cast<TListVal*>(read.get());
      ASSERT_NE(list, nullptr);
      list->First();
      for (bool more = list->OnElement(); more; more = list->MoveBy(1) == 1) {
        current = TStructVal::CreateFor(*static_cast<const TAtomDataAddr*>(list->CurrentValue()));
        if (filter.Matches()) passed.push_back(current->ObjectID());
      }
      list->Release();
    }
    seance.EndRead();
    EXPECT_EQ(passed, c.passed) << c.text;
  }
}

TEST_F(DataReadTest, FindsInASortedListOfAHundredThousand) {
  constexpr int kCount = 100000;
  auto key_of = [](int i) {
    std::string digits = std::to_string(i);
    return "Имя " + std::string(6 - digits.size(), '0') + digits;
  };
  std::vector<TIDO> docs;
  InModify([&] {
    std::vector<std::pair<std::string, TIDO>> entries;
    for (int i = 0; i < kCount; ++i) {
      docs.push_back(NewDoc(key_of(i), i));
      entries.emplace_back(key_of(i), docs.back());
    }
    AddToList(by_name_, entries);
  });
  TSCSeance seance;
  seance.Begin(false);
  {
    TSeanceReading reading(seance);
    struct Case {
      std::string value;
      bool exact;
      TIDO expected;
      bool found;
    };
    const Case cases[] = {
        {key_of(54321), true, docs[54321], true},
        {"имя 00999*", false, docs[9990], false},
        {"*99998", false, docs[99998], false},
        {key_of(99999) + "z", true, 0, false},
    };
    for (const Case& c : cases) {
      std::unique_ptr<TAtomString> value = TAtomString::CreateFrom(c.value);
      EXPECT_EQ(Search(index_, *sorting_attr_, *key_attr_, *value, c.exact), std::make_pair(c.expected, c.found))
          << c.value;
    }
  }
  seance.EndRead();
}

}  // namespace
}  // namespace qx
