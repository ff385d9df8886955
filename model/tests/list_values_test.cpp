#include "model/values/list_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/registry/global_info.h"
#include "model/tests/session_fixture.h"
#include "model/tests/standard_types.h"
#include "model/values/transact_errors.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

using testing::TSessionFixture;

constexpr int32_t kNumberIDT = 15;
constexpr int32_t kStringIDT = 10;

// Lists of both kinds in an open modify session, over a declaration of the standard types: keys
// are numbers, values strings.
class ListValuesTest : public TSessionFixture {
protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    engine_->BeginModify();
  }
  void TearDown() override {
    SetMDecl(nullptr);
    TSessionFixture::TearDown();
  }

  std::unique_ptr<TListVal> NewList(bool outer, bool keyed) {
    std::unique_ptr<TListVal> list;
    if (outer) {
      list = std::make_unique<TOuterListVal>();
    } else {
      list = std::make_unique<TInnerListVal>();
    }
    list->Entity = decl_.TypeByID(kStringIDT);
    if (keyed) list->KeyType = decl_.TypeByID(kNumberIDT);
    return list;
  }
  static void Add(TListVal& list, double key, const std::string& value) {
    list.Add(TAtomFloat::CreateFrom(key).get(), TAtomString::CreateFrom(value).get());
  }
  // "key:value" per element from the first; the cursor is left on the last element.
  static std::string Elements(TListVal& list) {
    std::string text;
    if (list.Count() == 0) return text;
    list.First();
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (i > 0) text += " ";
      if (list.CurrentKey() != nullptr) text += list.CurrentKey()->GetText() + ":";
      text += list.CurrentValue()->GetText();
      if (i + 1 < list.Count()) list.MoveBy(1);
    }
    return text;
  }

  TDeclaration decl_;
};

// A key the list does not hold leaves both kinds where the key would go: a key range narrowed
// with such a bound is the same over a list kept inside its owner and one stored apart.
TEST_F(ListValuesTest, LocatingAnAbsentKeyLeavesBothKindsWhereTheKeyWouldGo) {
  struct TCase {
    int32_t mode;
    double key;
    int32_t position;
  };
  const TCase cases[] = {
      {0, 3, 1}, {0, 1, 0}, {0, 7, 3},  // the first greater key; past the end
      {1, 5, 1}, {1, 1, 0}, {1, 7, 3},  // the last smaller key; none smaller; every key smaller
  };
  for (bool outer : {false, true}) {
    std::unique_ptr<TListVal> list = NewList(outer, true);
    for (const auto& [key, value] : {std::pair<double, const char*>{2, "a"}, {4, "b"}, {6, "c"}}) Add(*list, key, value);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(outer ? "outer" : "inner") + " mode " + std::to_string(c.mode) + " key " +
                   std::to_string(c.key));
      list->First();
      EXPECT_FALSE(list->Locate(c.mode, TAtomFloat::CreateFrom(c.key).get(), nullptr));
      EXPECT_EQ(list->Position(), c.position);
    }
  }
}

TEST_F(ListValuesTest, KeyedListsKeepKeyOrderWithEqualKeysInInsertionOrder) {
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer ? "outer" : "inner");
    std::unique_ptr<TListVal> list = NewList(outer, true);
    const std::vector<std::pair<double, std::string>> adds = {{5, "a"}, {3, "b"}, {5, "c"}, {7, "d"}};
    const std::vector<int32_t> position_after = {0, 0, 2, 3};
    for (size_t i = 0; i < adds.size(); ++i) {
      Add(*list, adds[i].first, adds[i].second);
      EXPECT_EQ(list->Position(), position_after[i]) << i;
      EXPECT_EQ(list->CurrentValue()->GetText(), adds[i].second);  // the cursor is on the new element
    }
    EXPECT_EQ(Elements(*list), "3:b 5:a 5:c 7:d");
    EXPECT_EQ(list->GetText(), "Count=4\r\n3  /  b\r\n5  /  a\r\n5  /  c\r\n7  /  d");
  }
}

TEST_F(ListValuesTest, ValueAtStandsOnTheElementAndAnswersItsValueInAnyOrder) {
  for (bool outer : {false, true}) {
    for (bool keyed : {false, true}) {
      SCOPED_TRACE(std::string(outer ? "outer" : "inner") + (keyed ? " keyed" : " keyless"));
      std::unique_ptr<TListVal> list = NewList(outer, keyed);
      Add(*list, 1, "а");
      Add(*list, 2, "б");
      Add(*list, 3, "в");
      const std::string order = Elements(*list);  // the list's own order of the values
      std::vector<std::string> values;
      for (int32_t i = 0; i < list->Count(); ++i) {
        list->SetPosition(i);
        values.push_back(list->CurrentValue()->GetText());
      }
      // Back and forth, so that a value kept from the position before would show.
      for (int32_t i : {2, 0, 1, 1, 2, 0}) {
        SCOPED_TRACE(i);
        const TAtomValue* value = list->ValueAt(i);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetText(), values[static_cast<size_t>(i)]);
        EXPECT_EQ(list->Position(), i);
        EXPECT_EQ(list->CurrentValue()->GetText(), values[static_cast<size_t>(i)]);
      }
      EXPECT_EQ(Elements(*list), order);
    }
  }
}

TEST_F(ListValuesTest, TheCursorSeesTheNewElementAfterAnInsertBeforeIt) {
  // Adding looks up its place first, which reads the elements it then moves on.
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer ? "outer" : "inner");
    std::unique_ptr<TListVal> list = NewList(outer, true);
    Add(*list, 2, "б");
    Add(*list, 1, "а");
    EXPECT_EQ(list->CurrentKey()->GetText(), "1");
    EXPECT_EQ(list->CurrentValue()->GetText(), "а");
    list->First();
    EXPECT_EQ(list->CurrentKey()->GetText(), "1");
    EXPECT_EQ(Elements(*list), "1:а 2:б");
  }
}

TEST_F(ListValuesTest, LocateModesOnAKeyedList) {
  struct TCase {
    int32_t Mode;
    double Key;
    const char* Value;  // nil: search by key alone
    int32_t Position;
    bool InnerResult;
    bool OuterResult;  // the stored list tells whether an equal key exists in every mode
  };
  const std::vector<TCase> cases = {
      {0, 5, nullptr, 1, true, true},  {1, 5, nullptr, 2, true, true},   {2, 5, nullptr, 0, false, true},
      {3, 5, nullptr, 3, false, true}, {3, 1, nullptr, 0, false, false}, {3, 9, nullptr, 4, false, false},
      {0, 5, "c", 2, true, true},      {0, 4, nullptr, -1, false, false},
  };
  for (bool outer : {false, true}) {
    std::unique_ptr<TListVal> list = NewList(outer, true);
    Add(*list, 5, "a");
    Add(*list, 3, "b");
    Add(*list, 5, "c");
    Add(*list, 7, "d");
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(outer ? "outer" : "inner") + " mode " + std::to_string(c.Mode) + " key " +
                   std::to_string(c.Key));
      auto key = TAtomFloat::CreateFrom(c.Key);
      auto value = c.Value == nullptr ? nullptr : TAtomString::CreateFrom(c.Value);
      EXPECT_EQ(list->Locate(c.Mode, key.get(), value.get()), outer ? c.OuterResult : c.InnerResult);
      if (c.Position >= 0) {
        EXPECT_EQ(list->Position(), c.Position);
      }
    }
  }
  std::unique_ptr<TListVal> inner = NewList(false, true);
  EXPECT_EQ(ErrorText([&] { inner->Locate(4, nullptr, nullptr); }), "CASE OUT OF RANGE: Mode");
}

TEST_F(ListValuesTest, KeylessListsOrder) {
  // An inner keyless list puts each new value first; an outer one keeps its values sorted.
  for (bool outer : {false, true}) {
    std::unique_ptr<TListVal> list = NewList(outer, false);
    for (const char* value : {"b", "a", "c"}) list->Add(nullptr, TAtomString::CreateFrom(value).get());
    EXPECT_EQ(Elements(*list), outer ? "a b c" : "c a b");
    EXPECT_EQ(list->CurrentKey(), nullptr);
    EXPECT_TRUE(list->Locate(0, nullptr, TAtomString::CreateFrom("a").get()));
    EXPECT_EQ(list->Position(), outer ? 0 : 1);
    // A copy keeps the order of its source.
    TInnerListVal copy;
    copy.AssignFrom(*list, false);
    EXPECT_EQ(Elements(copy), outer ? "a b c" : "c a b");
    // A value rewritten: in its place in the inner list, in the order of the values in the outer.
    list->SetPosition(0);
    list->SetCurrentValue(TAtomString::CreateFrom("d").get());
    EXPECT_EQ(Elements(*list), outer ? "b c d" : "d a b");
    list->SetPosition(list->Count());
    EXPECT_EQ(ErrorText([&] { list->SetCurrentValue(TAtomString::CreateFrom("e").get()); }),
              "невозможно установить заданную позицию");
  }
}

// String keys order a stored list as they order a list kept inside its owner (the atoms' own
// comparison): bytes of the code page unsigned, a key before every longer key it begins, the empty
// key first; a search stands at the same place in both, past the stored list's node size.
TEST_F(ListValuesTest, StringKeysOrderAStoredListAsTheAtomsCompare) {
  std::vector<std::string> keys = {"", "a", "ab", "a b", "b", "B", "Я", "а", "яя", "ё", "Ё", "z", "ъ", "abc", "~"};
  for (int i = 0; i < 60; ++i) keys.push_back("k" + std::to_string(i * 37 % 60) + (i % 3 == 0 ? "я" : ""));
  std::vector<std::unique_ptr<TListVal>> lists;
  for (bool outer : {false, true}) {
    std::unique_ptr<TListVal> list = NewList(outer, true);
    list->KeyType = decl_.TypeByID(kStringIDT);
    for (size_t i = 0; i < keys.size(); ++i)
      list->Add(TAtomString::CreateFrom(keys[(i * 7) % keys.size()]).get(), TAtomString::CreateFrom("v").get());
    lists.push_back(std::move(list));
  }
  TListVal& inner = *lists[0];
  TListVal& outer = *lists[1];
  ASSERT_EQ(outer.Count(), static_cast<int32_t>(keys.size()));
  std::vector<std::string> inner_keys, outer_keys;
  for (TListVal* list : {&inner, &outer}) {
    std::vector<std::string>& listed = list == &inner ? inner_keys : outer_keys;
    list->First();
    for (int32_t i = 0; i < list->Count(); ++i, list->MoveBy(1)) listed.push_back(list->CurrentKey()->GetText());
  }
  EXPECT_EQ(outer_keys, inner_keys);
  EXPECT_EQ(outer_keys.front(), "");
  EXPECT_EQ(outer_keys.back(), "яя");

  std::vector<std::string> probes = keys;
  for (const char* absent : {"0", "a a", "aa", "abcd", "k", "k5я", "я", "ёё", "\x7f", "ЯЯ", "zz"}) probes.push_back(absent);
  for (const std::string& probe : probes) {
    SCOPED_TRACE(probe);
    auto key = TAtomString::CreateFrom(probe);
    const bool present = std::find(keys.begin(), keys.end(), probe) != keys.end();
    for (int32_t mode : {0, 3}) {
      const bool inner_result = inner.Locate(mode, key.get(), nullptr);
      const bool outer_result = outer.Locate(mode, key.get(), nullptr);
      EXPECT_EQ(outer.Position(), inner.Position()) << "mode " << mode;
      // A value that names the stored list and opens it for the search stands there too.
      TOuterListVal again;
      again.AssignFrom(outer, false);
      EXPECT_EQ(again.Locate(mode, key.get(), nullptr), outer_result) << "mode " << mode;
      EXPECT_EQ(again.Position(), inner.Position()) << "mode " << mode;
      if (mode == 0) {
        EXPECT_EQ(inner_result, present);
        EXPECT_EQ(outer_result, present);
      }
    }
  }
}

// Random adds, searches, deletes and rewrites against a sorted vector, past the stored list's node size.
TEST_F(ListValuesTest, RandomChangesKeepTheOrderOfAModel) {
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer ? "outer" : "inner");
    std::unique_ptr<TListVal> list = NewList(outer, true);
    std::vector<std::pair<double, std::string>> model;
    uint32_t seed = 26;
    auto next = [&seed](uint32_t bound) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % bound;
    };
    for (int step = 0; step < 600; ++step) {
      const double key = next(60);
      const uint32_t op = next(11);
      if (op < 6 || model.empty()) {
        const std::string value = "v" + std::to_string(step);
        Add(*list, key, value);
        const auto at = std::upper_bound(model.begin(), model.end(), key,
                                         [](double k, const auto& element) { return k < element.first; });
        const auto index = static_cast<int32_t>(at - model.begin());
        model.insert(at, {key, value});
        ASSERT_EQ(list->Position(), index) << step;
      } else if (op < 9) {
        auto probe = TAtomFloat::CreateFrom(key);
        const auto first = std::lower_bound(model.begin(), model.end(), key,
                                            [](const auto& element, double k) { return element.first < k; });
        const auto after = std::upper_bound(model.begin(), model.end(), key,
                                            [](double k, const auto& element) { return k < element.first; });
        const bool present = first != after;
        ASSERT_EQ(list->Locate(0, probe.get(), nullptr), present) << step;
        if (present) {
          ASSERT_EQ(list->Position(), first - model.begin()) << step;
          ASSERT_TRUE(list->Locate(1, probe.get(), nullptr));
          ASSERT_EQ(list->Position(), after - model.begin() - 1) << step;
        }
        list->Locate(3, probe.get(), nullptr);
        ASSERT_EQ(list->Position(), after - model.begin()) << step;
      } else if (op < 10) {
        const auto index = static_cast<int32_t>(next(static_cast<uint32_t>(model.size())));
        list->SetPosition(index);
        ASSERT_EQ(list->CurrentValue()->GetText(), model[static_cast<size_t>(index)].second) << step;
        list->DeleteCurrent();
        model.erase(model.begin() + index);
      } else {
        // A value rewritten in place: the element keeps its key and its place.
        const auto index = static_cast<int32_t>(next(static_cast<uint32_t>(model.size())));
        list->SetPosition(index);
        ASSERT_EQ(list->CurrentValue()->GetText(), model[static_cast<size_t>(index)].second) << step;
        const std::string value = "w" + std::to_string(step);
        list->SetCurrentValue(TAtomString::CreateFrom(value).get());
        model[static_cast<size_t>(index)].second = value;
        ASSERT_EQ(list->Position(), index) << step;
        ASSERT_EQ(list->CurrentValue()->GetText(), value) << step;
      }
      ASSERT_EQ(list->Count(), static_cast<int32_t>(model.size()));
    }
    std::string expected;
    for (const auto& [key, value] : model)
      expected += (expected.empty() ? "" : " ") + std::to_string(static_cast<int>(key)) + ":" + value;
    EXPECT_EQ(Elements(*list), expected);
  }
}

// Runs of adds into inner lists, read back at once after each add or first after the whole run
// (through the cursor, the list's point or its saved copy), on a point of the list's own and on
// a stored object's data, against what the order rule gives: keyed, after the last element of a
// key not greater (a nil key first, where it reads as 0); keyless, first.
TEST_F(ListValuesTest, RunsOfAddsKeepTheOrderHoweverTheyAreReadBack) {
  constexpr int kNil = 1000;  // a nil key
  struct TRun {
    const char* Name;
    bool Keyed;
    std::vector<int> Keys;
  };
  std::vector<int> random_keys;
  uint32_t seed = 7;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    random_keys.push_back(static_cast<int>((seed >> 8) % 40));
  }
  std::vector<int> ascending, descending;
  for (int i = 0; i < 120; ++i) ascending.push_back(i / 3), descending.push_back(100 - i / 2);
  const std::vector<TRun> runs = {
      {"random keys with repeats", true, random_keys},
      {"ascending keys", true, ascending},
      {"descending keys", true, descending},
      // A nil key put first reads as 0 ahead of smaller keys: the keys are then out of order, and
      // halving would put -4 first.
      {"nil keys among negative ones", true, {-5, -1, kNil, kNil, kNil, kNil, -4, -3, kNil, 2, -6, 0, -2}},
      {"keyless", false, std::vector<int>(150, 0)},
  };
  enum TLook { lkEachAdd, lkCursor, lkPoint, lkSavedCopy, lkObjectData };
  const std::vector<std::pair<TLook, const char*>> looks = {
      {lkEachAdd, "read after each add"},
      {lkCursor, "read by the cursor after the run"},
      {lkPoint, "read through the point after the run"},
      {lkSavedCopy, "read from a saved copy after the run"},
      {lkObjectData, "over a stored object's data, read through another point of it"}};
  for (const TRun& run : runs) {
    for (const auto& [look, look_name] : looks) {
      SCOPED_TRACE(std::string(run.Name) + ", " + look_name);
      std::unique_ptr<TListVal> made = NewList(false, run.Keyed);
      auto* list = static_cast<TInnerListVal*>(made.get());
      TIDO ido = 0;
      if (look == lkObjectData) {
        ido = Create();
        std::unique_ptr<THDSPoint> child = HDSPService::CreateByID(ido)->ChildPoint(7, 0);
        list->LoadFromPoint(child, true);
      }
      // (key as it orders, whether nil, value) in the order the rule gives.
      std::vector<std::tuple<int, bool, std::string>> model;
      int32_t last_place = 0;
      for (size_t i = 0; i < run.Keys.size(); ++i) {
        const int key = run.Keys[i];
        const std::string value = "v" + std::to_string(i);
        size_t at = 0;
        if (run.Keyed && key != kNil)
          for (size_t j = 0; j < model.size(); ++j)
            if (std::get<0>(model[j]) <= key) at = j + 1;
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), {key == kNil ? 0 : key, key == kNil, value});
        last_place = static_cast<int32_t>(at);
        if (run.Keyed && key != kNil)
          Add(*list, key, value);
        else
          list->Add(nullptr, TAtomString::CreateFrom(value).get());
        ASSERT_EQ(list->Count(), static_cast<int32_t>(model.size())) << i;
        if (look == lkEachAdd) {
          ASSERT_EQ(list->Position(), last_place) << i;
          ASSERT_EQ(list->CurrentValue()->GetText(), value) << i;
        }
      }
      // A nil key reads as a key atom without data.
      std::unique_ptr<TAtomValue> nil_key = made->NewKeyAtom(false);
      const std::string nil_text = nil_key == nullptr ? std::string() : nil_key->GetText();
      std::string expected;
      for (const auto& [key, nil, value] : model) {
        if (!expected.empty()) expected += " ";
        if (run.Keyed) expected += (nil ? nil_text : std::to_string(key)) + ":";
        expected += value;
      }
      // "key:value" per element of the point, as the stored form holds them.
      auto point_text = [&](THDSPoint& point) {
        std::string text;
        for (int32_t i = 1; i <= point.Count(); ++i) {
          std::unique_ptr<TListVal> one = NewList(false, run.Keyed);
          std::unique_ptr<THDSPoint> element = point.ChildPoint(i, 0);
          int32_t size = 0;
          const uint8_t* key = element->ReadDataAt(1, 0, size);
          if (run.Keyed) {
            std::unique_ptr<TAtomValue> atom = one->NewKeyAtom(false);
            atom->SetData(key, size);
            text += (text.empty() ? "" : " ") + atom->GetText() + ":";
          } else {
            EXPECT_EQ(element->KindAt(1, 0), dkNone) << "a keyless element holds no key";
            text += text.empty() ? "" : " ";
          }
          std::unique_ptr<TAtomValue> value = one->NewValueAtom(false);
          const uint8_t* data = element->ReadDataAt(2, 0, size);
          value->SetData(data, size);
          text += value->GetText();
        }
        return text;
      };
      switch (look) {
        case lkEachAdd:
        case lkCursor:
          if (look == lkCursor) {
            EXPECT_EQ(list->Position(), last_place);
          }
          EXPECT_EQ(Elements(*list), expected);
          break;
        case lkPoint:
          EXPECT_EQ(point_text(*list->Point()), expected);
          EXPECT_EQ(list->Position(), last_place);
          break;
        case lkSavedCopy: {
          std::unique_ptr<THDSPoint> saved = HDSPPtr::CreateEmpty(true);
          list->SaveTo(*saved);
          EXPECT_EQ(point_text(*saved), expected);
          std::unique_ptr<TListVal> back = NewList(false, run.Keyed);
          back->LoadFromPoint(saved, true);
          EXPECT_EQ(Elements(*back), expected);
          break;
        }
        case lkObjectData: {
          // The adds are in the object's data as soon as they are made.
          std::unique_ptr<THDSPoint> other = HDSPService::CreateByID(ido)->ChildPoint(7, 0);
          EXPECT_EQ(point_text(*other), expected);
          EXPECT_EQ(list->Position(), last_place);
          break;
        }
      }
    }
  }
}

// A unique list refuses a key whether the element holding it is written yet or still kept aside,
// and the cursor then stands on that element, as the check's walk leaves it.
TEST_F(ListValuesTest, AUniqueListRefusesAKeyHeldWrittenOrStillAside) {
  struct TCase {
    const char* Name;
    std::vector<int> Keys;
    int Duplicate;
    int32_t Position;
  };
  const std::vector<TCase> cases = {
      {"the key written", {5, 7, 9}, 7, 1},
      {"the key aside", {9, 3, 5, 4}, 5, 2},
      {"the key first of those aside", {9, 3, 5, 4}, 3, 0},
      {"the key written before others put aside", {2, 9, 3, 5}, 2, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TListVal> list = NewList(false, true);
    list->Unique = true;
    for (int key : c.Keys) Add(*list, key, "v" + std::to_string(key));
    EXPECT_THROW(Add(*list, c.Duplicate, "dup"), TTR_List_Unique_Violation);
    EXPECT_EQ(list->Count(), static_cast<int32_t>(c.Keys.size()));
    EXPECT_EQ(list->Position(), c.Position);
    EXPECT_EQ(list->CurrentValue()->GetText(), "v" + std::to_string(c.Duplicate));
    // A new key is still taken, in its place.
    Add(*list, 6, "six");
    EXPECT_EQ(list->Position(), static_cast<int32_t>(std::count_if(c.Keys.begin(), c.Keys.end(), [](int k) { return k < 6; })));
    // During replay the duplicate is added after its equal key.
    QXGlobalInfo().Replaying = 1;
    Add(*list, c.Duplicate, "dup");
    QXGlobalInfo().Replaying = 0;
    EXPECT_EQ(list->Position(), c.Position + 1 + (c.Duplicate > 6 ? 1 : 0));
    EXPECT_EQ(list->CurrentValue()->GetText(), "dup");
  }
}

TEST_F(ListValuesTest, CursorAtTheEnds) {
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer ? "outer" : "inner");
    std::unique_ptr<TListVal> list = NewList(outer, true);
    for (int k = 1; k <= 4; ++k) Add(*list, k, "v");
    list->Last();
    EXPECT_EQ(list->Position(), 3);
    EXPECT_TRUE(list->Next(false));  // onto the place after the last
    EXPECT_EQ(list->Position(), 4);
    EXPECT_FALSE(list->OnElement());
    EXPECT_FALSE(list->Next(false));  // and back onto the last
    EXPECT_EQ(list->Position(), 3);
    EXPECT_FALSE(list->Next(true));
    list->SetPosition(1);
    EXPECT_EQ(list->MoveBy(10), 2);
    EXPECT_EQ(list->Position(), 3);
    EXPECT_EQ(list->MoveBy(-10), -3);
    EXPECT_TRUE(list->AtStart());
    EXPECT_FALSE(list->Prior());
    list->SetPosition(2);
    list->PushPosition();
    list->First();
    list->PopPosition();
    EXPECT_EQ(list->Position(), 2);
  }
  std::unique_ptr<TListVal> empty = NewList(false, true);
  EXPECT_EQ(empty->MoveBy(1), 0);
  EXPECT_EQ(ErrorText([&] { empty->First(); }), "Count = 0");
  EXPECT_EQ(ErrorText([&] { empty->Last(); }), "Count = 0");
  EXPECT_EQ(ErrorText([&] { empty->SetPosition(1); }), "невозможно установить заданную позицию");
  // An outer list that has no stored list yet has nothing to move.
  std::unique_ptr<TListVal> fresh = NewList(true, true);
  EXPECT_EQ(fresh->Count(), 0);
  EXPECT_EQ(fresh->Position(), 0);
  fresh->Last();
  EXPECT_EQ(fresh->MoveBy(3), 0);
}

TEST_F(ListValuesTest, DeletingElements) {
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer ? "outer" : "inner");
    std::unique_ptr<TListVal> list = NewList(outer, true);
    for (int k = 1; k <= 4; ++k) Add(*list, k, std::string(1, static_cast<char>('a' + k - 1)));
    list->SetPosition(1);
    list->DeleteCurrent();
    EXPECT_EQ(list->CurrentValue()->GetText(), "c");  // the element that followed
    list->DeleteByKey(TAtomFloat::CreateFrom(4).get(), nullptr, true);
    EXPECT_EQ(Elements(*list), "1:a 3:c");
    EXPECT_EQ(ErrorText([&] { list->DeleteByKey(TAtomFloat::CreateFrom(9).get(), nullptr, true); }),
              "элемент не найден");
    list->SetNull();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(list->IsEmpty());
  }
}

TEST_F(ListValuesTest, UniqueListsRefuseADuplicateKeyExceptDuringReplay) {
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer ? "outer" : "inner");
    std::unique_ptr<TListVal> list = NewList(outer, true);
    list->Unique = true;
    Add(*list, 5, "a");
    Add(*list, 6, "b");
    try {
      Add(*list, 5, "z");
      ADD_FAILURE() << "no violation";
    } catch (const TTR_List_Unique_Violation& e) {
      EXPECT_EQ(std::string(e.what()), "Повтор значения");
      EXPECT_EQ(e.Key()->GetText(), "5");
      EXPECT_EQ(e.Data()->GetText(), "z");
    }
    EXPECT_EQ(list->Count(), 2);
    // A null key is never a duplicate.
    list->Add(TAtomFloat::Class()->Create().get(), TAtomString::CreateFrom("n").get());
    list->Add(TAtomFloat::Class()->Create().get(), TAtomString::CreateFrom("m").get());
    EXPECT_EQ(list->Count(), 4);

    QXGlobalInfo().Replaying = 1;
    Add(*list, 6, "dup");
    QXGlobalInfo().Replaying = 0;
    EXPECT_EQ(list->Count(), 5);
    EXPECT_TRUE(list->Locate(0, TAtomFloat::CreateFrom(6).get(), TAtomString::CreateFrom("dup").get()));
  }
  const std::vector<std::string> log = LogTexts("ValueEngine");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "нарушение униакльности списка... key=6 val=dup");
}

TEST_F(ListValuesTest, TextsOfLists) {
  std::unique_ptr<TListVal> list = NewList(false, true);
  list->KeyType = decl_.TypeByID(kStringIDT);
  list->SetText("  x \t b\r\ny\ta\nz");
  EXPECT_EQ(Elements(*list), ":z a:y b:x");  // a line without tab has an empty key text
  EXPECT_EQ(list->GetText(), "Count=3\r\n  /  z\r\na  /  y\r\nb  /  x");
  std::unique_ptr<TListVal> keyless = NewList(false, false);
  keyless->SetText("p\t9");
  EXPECT_EQ(keyless->GetText(), "Count=1\r\n[nil]  /  p");
  EXPECT_EQ(NewList(true, true)->GetText(), "Count=0");
}

TEST_F(ListValuesTest, AnInnerListThroughAStoredObject) {
  std::unique_ptr<TListVal> list = NewList(false, true);
  Add(*list, 2, "two");
  Add(*list, 1, "one");
  const TIDO ido = Create();
  {
    std::unique_ptr<HDSPService> point = HDSPService::CreateByID(ido);
    std::unique_ptr<THDSPoint> child = point->ChildPoint(7, 0);
    list->SaveTo(*child);
  }
  engine_->EndModify(true);
  engine_->BeginRead();
  std::unique_ptr<THDSPoint> child = HDSPService::CreateByID(ido)->ChildPoint(7, 0);
  std::unique_ptr<TListVal> back = NewList(false, true);
  back->LoadFromPoint(child, true);
  EXPECT_EQ(Elements(*back), "1:one 2:two");
  engine_->EndRead();
}

TEST_F(ListValuesTest, AnOuterListIsNamedByItsIdentifier) {
  std::unique_ptr<TListVal> list = NewList(true, true);
  for (int k = 40; k >= 1; --k) Add(*list, k, "v" + std::to_string(k));
  auto& outer = static_cast<TOuterListVal&>(*list);
  ASSERT_NE(outer.ListID, 0u);
  const TIDO ido = Create();
  HDSPService::CreateByID(ido)->ChildPoint(3, 0)->WriteData(nullptr, 0);
  {
    std::unique_ptr<THDSPoint> child = HDSPService::CreateByID(ido)->ChildPoint(3, 0);
    list->SaveTo(*child);
  }
  // A copy shares the stored list.
  std::unique_ptr<TCustomVal> copy = list->Clone();
  EXPECT_EQ(static_cast<TOuterListVal&>(*copy).ListID, outer.ListID);
  list.reset();
  copy.reset();
  engine_->EndModify(true);

  engine_->BeginRead();  // read in a session that cannot write
  std::unique_ptr<TListVal> back = NewList(true, true);
  std::unique_ptr<THDSPoint> child = HDSPService::CreateByID(ido)->ChildPoint(3, 0);
  back->LoadFromPoint(child, true);
  EXPECT_EQ(back->Count(), 40);
  EXPECT_TRUE(back->Locate(0, TAtomFloat::CreateFrom(17).get(), nullptr));
  EXPECT_EQ(back->Position(), 16);
  EXPECT_EQ(back->CurrentValue()->GetText(), "v17");
  back->Last();
  EXPECT_EQ(back->CurrentKey()->GetText(), "40");
  back->Release();
  engine_->EndRead();

  // Without identifier an empty cell is written, and read back as none.
  TOuterListVal none;
  std::unique_ptr<THDSPoint> blank = HDSPPtr::CreateEmpty(true);
  none.SaveTo(*blank);
  EXPECT_EQ(blank->Kind(), dkNull);
  none.ListID = 5;
  none.LoadFromPoint(blank, true);
  EXPECT_EQ(none.ListID, 0u);
  engine_->BeginModify();
}

}  // namespace
}  // namespace qx
