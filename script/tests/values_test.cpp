#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/values/values.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

TValuePtr<> Number(Extended x) { return MakeValue<TValueAtom>(TAtomFloat::CreateFrom(x)); }
TValuePtr<> Text(std::string_view s) { return MakeValue<TValueAtom>(TAtomString::CreateFrom(s)); }

TEST(ScriptValues, TypesFitAsDeclared) {
  const struct {
    TValuePhys required;
    TValuePhys given;
    bool fits;
  } cases[] = {
      {{0, ""}, {2, "x"}, true},
      {{0, ""}, {0, ""}, true},
      {{1, "TAtomLogic"}, {2, ""}, false},
      {{1, "TAtomLogic"}, {1, "TAtomFloat"}, false},
      {{1, "TAtomLogic"}, {1, ""}, true},
      {{1, "TAtomLogic"}, {7, ""}, true},
      {{1, "TAtomLogic"}, {1, "TAtomLogic"}, true},
      {{1, "TAtomLogic"}, {1, "tatomlogic"}, false},
      {{7, ""}, {0, ""}, false},
      {{2, "TAtomString"}, {2, "var"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValueTypeFits(c.required, c.given), c.fits) << int(c.required.Kind) << c.required.ClassName << " / "
                                                          << int(c.given.Kind) << c.given.ClassName;
}

TEST(ScriptValues, TextsOfValues) {
  EXPECT_EQ(ValueText(nullptr), "<nil>");
  TValuePtr<> five = Number(5);
  EXPECT_EQ(ValueText(five.get()), "TAtomFloat: 5");
  auto empty = MakeValue<TValueAtom>(nullptr);
  EXPECT_EQ(ValueText(empty.get()), "OMVal=nil");
  auto list = MakeValue<TValueListSimple>();
  list->Add(Number(1));
  list->Add(Number(2));
  EXPECT_EQ(ValueText(list.get()), "<TValueListSimple: TAtomFloat: 1; TAtomFloat: 2>");
  auto call = MakeValue<TValueFunction>();
  call->SetName("F");
  call->Params.Put("B", Number(2));
  call->Params.Put("A", Text("x"));
  EXPECT_EQ(ValueText(call.get()), "F(A:TAtomString: x, B:TAtomFloat: 2)");
  EXPECT_EQ(ScriptValueText(five.get()), "5");
  EXPECT_EQ(ScriptValueText(nullptr), "");
  EXPECT_THROW(ScriptValueText(list.get()), EInvalidCast);
  EXPECT_THROW(ScriptValueFloat(Text("a").get()), EInvalidCast);
  EXPECT_EQ(ScriptValueFloat(empty.get()), 0);
  EXPECT_FALSE(ScriptValueLogic(nullptr));
}

TEST(ScriptValues, EvaluatingSharesAndCloningCopies) {
  auto list = MakeValue<TValueListSimple>();
  auto inner = MakeValue<TValueFunction>();
  inner->SetName("NOT_DECLARED");
  list->Add(std::move(inner));
  TValuePtr<> same = list->Evaluate(nullptr);
  EXPECT_EQ(same.get(), list.get());
  EXPECT_EQ(list->RefCount, 2);
  TValuePtr<> five = Number(5);
  TValuePtr<> five_again = five->Evaluate(nullptr);
  EXPECT_EQ(five_again.get(), five.get());
  EXPECT_EQ(five->RefCount, 2);

  list->IsConst = 1;
  EXPECT_THROW(list->Add(Number(1)), Exception);
  EXPECT_THROW(list->Delete(0), Exception);
  EXPECT_EQ(list->Count(), 1);
  TValuePtr<> copy = list->Clone();
  auto* copy_list = static_cast<TValueListSimple*>(copy.get());
  EXPECT_EQ(copy_list->IsConst, 0);
  copy_list->Add(nullptr);
  EXPECT_EQ(copy_list->Count(), 2);
  EXPECT_NE(copy_list->Item(0), list->Item(0));

  // A call's clone shares its arguments.
  auto call = MakeValue<TValueFunction>();
  call->SetName("F");
  call->Params.Put("A", Number(1));
  TValuePtr<> call_copy = call->Clone();
  EXPECT_EQ(static_cast<TValueFunction*>(call_copy.get())->Params.Find("A"), call->Params.Find("A"));
  EXPECT_EQ(call->Params.Find("A")->RefCount, 2);
}

TEST(ScriptValues, ListElementClassIsCachedUntilAddOrInsert) {
  auto list = MakeValue<TValueListSimple>();
  TValuePhys type;
  list->Add(nullptr);
  list->GetType(nullptr, type);
  EXPECT_EQ(type.Kind, 2);
  EXPECT_EQ(type.ClassName, "");
  list->Add(Number(1));
  list->Add(Number(2));
  list->GetType(nullptr, type);
  EXPECT_EQ(type.ClassName, "TAtomFloat");
  list->Insert(0, Text("a"));
  list->GetType(nullptr, type);
  EXPECT_EQ(type.ClassName, "var");
  list->Delete(0);
  list->GetType(nullptr, type);
  EXPECT_EQ(type.ClassName, "var");  // Delete keeps the cached name
  EXPECT_THROW(list->Item(7), EListError);
  EXPECT_THROW(list->Delete(-1), EListError);
  auto never = MakeValue<TValueListSimple>();
  EXPECT_THROW(never->Item(0), EListError);
  never->Insert(5, Number(1));  // into an empty list: an Add
  EXPECT_EQ(never->Count(), 1);
  EXPECT_THROW(never->Insert(5, Number(2)), EListError);
}

TEST(ScriptValues, IteratorsStandBeforeTheFirstElement) {
  auto list = MakeValue<TValueListSimple>();
  std::unique_ptr<TValueListIteratorCustom> it = list->CreateIterator();
  EXPECT_THROW(it->Current(), Exception);
  EXPECT_FALSE(it->MoveNext());
  list->Add(Number(1));
  it = list->CreateIterator();
  ASSERT_TRUE(it->MoveNext());
  EXPECT_EQ(ScriptValueFloat(it->Current()), 1);
  EXPECT_FALSE(it->MoveNext());
  try {
    it->Current();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Список пуст или достигнут его конец");
  }
}

TEST(ScriptValues, ParamsReplaceAndAssign) {
  TParams params;
  params.Put("B", Number(1));
  TValuePtr<> two = Number(2);
  params.Put("B", two);
  EXPECT_EQ(params.Find("B"), two.get());
  EXPECT_EQ(two->RefCount, 2);
  params.Put("A", nullptr);
  std::string text;
  params.GetText(text);
  EXPECT_EQ(text, "A:<nil>, B:TAtomFloat: 2");
  TParams other;
  other.Put("C", Number(3));
  other.Assign(params);
  EXPECT_EQ(other.Find("C"), nullptr);
  EXPECT_EQ(other.Find("B"), two.get());
  EXPECT_EQ(two->RefCount, 3);
}

// The block cache with its slabs on, whatever the build (a sanitizer build leaves them off for the
// values themselves): blocks of one size that a test fills and checks.
template <size_t Size>
struct TSlabbedBlocks {
  using TCache = TBlockCache<Size, true>;
  static_assert(TCache::kSlabbed);
  // More than the reuse list keeps and than a few slabs hold.
  static constexpr size_t kMany = TCache::kMaxKept + 3 * TCache::kPerSlab + 5;

  static std::vector<void*> Take(size_t count, uint8_t seed) {
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i) {
      blocks.push_back(TCache::Take());
      std::memset(blocks.back(), static_cast<uint8_t>(seed + i), Size);
    }
    return blocks;
  }
  // Every block still holds what Take wrote, so none overlaps another or was handed out twice.
  static bool Intact(const std::vector<void*>& blocks, uint8_t seed) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      const auto* bytes = static_cast<const uint8_t*>(blocks[i]);
      for (size_t b = 0; b < Size; ++b)
        if (bytes[b] != static_cast<uint8_t>(seed + i)) return false;
    }
    return true;
  }
  static void Give(const std::vector<void*>& blocks) {
    for (void* block : blocks) TCache::Give(block);
  }
};

template <size_t Size>
void CheckSlabbedBlocks() {
  using T = TSlabbedBlocks<Size>;
  const size_t before = TBlockSlab::Count();
  std::thread([&] {
    std::vector<void*> blocks = T::Take(T::kMany, 1);
    EXPECT_TRUE(T::Intact(blocks, 1)) << Size;
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size()) << Size;
    for (void* block : blocks) {
      // A type's size is a multiple of its alignment: a size of 16s gets 16-aligned blocks.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (Size % 16 == 0 ? 16 : 8), 0u) << Size;
      EXPECT_EQ(TBlockSlab::Of(block), TBlockSlab::Of(static_cast<char*>(block) + Size - 1)) << Size;
    }
    using C = typename T::TCache;
    EXPECT_GE(TBlockSlab::Count() - before, T::kMany / C::kPerSlab) << Size;
    T::Give(blocks);
    // What the reuse list does not take goes back to the slabs, and the ones left empty go but for
    // a few spares: what stays is the slabs of the reuse list's blocks (the first ones given back,
    // in at most one slab more than they fill), the one being carved and the spares.
    const size_t kept_slabs = (C::kMaxKept + C::kPerSlab - 1) / C::kPerSlab + 1;
    EXPECT_LE(TBlockSlab::Count() - before, kept_slabs + 1 + C::kSpareSlabs) << Size;
    blocks = T::Take(T::kMany, 7);
    EXPECT_TRUE(T::Intact(blocks, 7)) << Size;
    T::Give(blocks);
  }).join();
  // The thread's end gave back its reuse list, its carving and its spare slabs.
  EXPECT_EQ(TBlockSlab::Count(), before) << Size;
}

TEST(ScriptValues, BlockCacheCarvesSlabsAndGivesThemBackEmpty) {
  CheckSlabbedBlocks<40>();
  CheckSlabbedBlocks<48>();
  CheckSlabbedBlocks<232>();
  CheckSlabbedBlocks<4096>();
}

TEST(ScriptValues, BlocksOutliveTheThreadThatCarvedThem) {
  using T = TSlabbedBlocks<96>;
  const size_t before = TBlockSlab::Count();
  std::vector<void*> blocks;
  std::thread([&] { blocks = T::Take(T::kMany, 3); }).join();
  // The carving thread has ended; its blocks are still taken, so their slabs stand.
  EXPECT_GT(TBlockSlab::Count(), before);
  EXPECT_TRUE(T::Intact(blocks, 3));
  // Given back on another thread (the reuse list there takes some, the rest go to the slabs), the
  // last block of each slab frees it, once that thread's list is gone too.
  std::thread([&] {
    T::Give(blocks);
    std::vector<void*> again = T::Take(10, 9);
    EXPECT_TRUE(T::Intact(again, 9));
    T::Give(again);
  }).join();
  EXPECT_EQ(TBlockSlab::Count(), before);
}

TEST(ScriptValues, ParamsKeepTheirNamesInOrderHoweverManyThereAre) {
  // Two entries live inside the arguments, more elsewhere: every count is read, copied, moved and
  // freed alike.
  const struct {
    std::vector<const char*> names;  // in the order put
    const char* order;               // GetText's names
  } cases[] = {
      {{"B"}, "B"},
      {{"B", "A"}, "A B"},
      {{"A", "B"}, "A B"},
      {{"TRUE", "LOGIC", "FALSE"}, "FALSE LOGIC TRUE"},
      {{"C", "A", "B"}, "A B C"},
      {{"A2", "A10", "A1", "B", "A"}, "A A1 A10 A2 B"},
      {{"LIST", "FUNC", "LIST", "COND"}, "COND FUNC LIST"},  // the second LIST replaces the first
      {{"A", "B", "A"}, "A B"},                              // so does the second A, before the last
      {{"D", "B", "C", "A", "B"}, "A B C D"},
      {{"B", "a long parameter name"}, "a long parameter name B"},  // the locale's order
      {{"ABCDEFGH", "ABCDEFG", "FUNCLIST"}, "ABCDEFG ABCDEFGH FUNCLIST"},  // 7 bytes in place, 8 not
  };
  for (const auto& c : cases) {
    TValuePtr<> value = Number(1);
    {
      TParams params;
      for (const char* name : c.names) params.Put(name, value);
      std::string order;
      for (int32_t i = 0; i < params.Count(); ++i) {
        if (i > 0) order += ' ';
        order += params.NameAt(i);
        EXPECT_EQ(params.ValueAt(i), value.get()) << c.order;
        EXPECT_EQ(params.Find(params.NameAt(i)), value.get()) << c.order;
      }
      EXPECT_EQ(order, c.order);
      EXPECT_EQ(params.Find("X"), nullptr) << c.order;
      const int32_t held = params.Count() + 1;
      EXPECT_EQ(value->RefCount, held) << c.order;
      TParams copy;
      copy.Put("X", Number(2));
      copy.Assign(params);
      EXPECT_EQ(copy.Count(), params.Count()) << c.order;
      EXPECT_EQ(value->RefCount, held + params.Count()) << c.order;
      TParams moved;
      moved.MoveFrom(copy);
      EXPECT_EQ(copy.Count(), 0) << c.order;
      EXPECT_EQ(copy.Find(params.NameAt(0)), nullptr) << c.order;
      std::string text, moved_text;
      params.GetText(text);
      moved.GetText(moved_text);
      EXPECT_EQ(moved_text, text) << c.order;
      EXPECT_EQ(value->RefCount, held + params.Count()) << c.order;
      // Emptied and filled again, both layouts are left as new.
      moved.Assign(TParams());
      EXPECT_EQ(moved.Count(), 0) << c.order;
      moved.Put("Z", value);
      EXPECT_EQ(moved.NameAt(0), "Z") << c.order;
      EXPECT_EQ(value->RefCount, held + 1) << c.order;
    }
    EXPECT_EQ(value->RefCount, 1) << c.order;
  }
}

TEST(ScriptValues, ShortTextsJoinPartsFromAnywhere) {
  // Either part may lie outside or in the text itself (a rename to its own name, a piece of it),
  // the text held in place or in a block of its own, before and after.
  struct TPart {
    const char* outside;  // nil: the text itself from byte own_from on
    size_t own_from;
  };
  const TPart kNone{"", 0};
  auto out = [](const char* text) { return TPart{text, 0}; };
  auto own = [](size_t from) { return TPart{nullptr, from}; };
  const struct {
    size_t room;  // 8 or 24
    const char* start;
    TPart prefix, text;
    const char* joined;
  } cases[] = {
      {8, "", out("ab"), out("cde"), "abcde"},
      {8, "", out("abc"), out("defg"), "abcdefg"},  // the most kept in place
      {8, "", out("abcd"), out("efgh"), "abcdefgh"},
      {8, "abcdef", out("x"), own(0), "xabcdef"},
      {8, "abcdef", kNone, own(2), "cdef"},
      {8, "abc", own(0), own(0), "abcabc"},
      {8, "abcd", own(0), own(0), "abcdabcd"},
      {8, "abcdefghij", kNone, own(2), "cdefghij"},
      {8, "abcdefghij", own(7), kNone, "hij"},
      {8, "abcdefghij", out("p"), own(0), "pabcdefghij"},
      {24, "", out("funcs/"), out("ADD"), "funcs/ADD"},
      {24, "funcs/ADD", out("funcs/"), own(6), "funcs/ADD"},
      {24, "funcs/SYSTEM::ADD", own(0), own(14), "funcs/SYSTEM::ADDADD"},
      {24, "funcs/SYSTEM::MOREEQUAL", out("funcs/"), own(6), "funcs/SYSTEM::MOREEQUAL"},
      {24, "funcs/SYSTEM::MOREEQUALS", out("funcs/"), own(20), "funcs/UALS"},
  };
  auto check = [&](auto& text, const auto& c) {
    text.Assign(c.start);
    ASSERT_EQ(text.View(), c.start);
    auto part = [&](const TPart& p) {
      return p.outside != nullptr ? std::string_view(p.outside) : text.View().substr(p.own_from);
    };
    text.Assign(part(c.prefix), part(c.text));
    EXPECT_EQ(text.View(), c.joined) << c.start;
  };
  for (const auto& c : cases) {
    if (c.room == 8) {
      TShortText<8> text;
      check(text, c);
    } else {
      TShortText<24> text;
      check(text, c);
    }
  }
}

TEST(ScriptValues, SharedHoldersFreeTheirObjectWithTheLastHolder) {
  struct Probe : TObject {
    explicit Probe(bool& alive) : alive_(alive) { alive_ = true; }
    ~Probe() override { alive_ = false; }
    bool& alive_;
  };
  bool alive = false;
  auto first = TSharedObj::CreateFor(std::make_unique<Probe>(alive));
  auto second = TSharedObj::CreateShared(first.get());
  EXPECT_EQ(first->GetObject(), second->GetObject());
  first.reset();
  EXPECT_TRUE(alive);
  second.reset();
  EXPECT_FALSE(alive);
  auto empty = TSharedObj::CreateShared(nullptr);
  EXPECT_EQ(empty->GetObject(), nullptr);
}

TEST(ScriptValues, ModelAtomsShowThroughUntilCloned) {
  auto model_value = std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(1));
  TAtomVal* raw = model_value.get();
  auto view = MakeValue<TValueAtomOM>(TSharedObj::CreateFor(std::move(model_value)));
  TValuePtr<> snapshot = view->Clone();
  SetValFloat(raw, 2);
  EXPECT_EQ(ScriptValueFloat(view.get()), 2);
  EXPECT_EQ(ScriptValueFloat(snapshot.get()), 1);
  EXPECT_NE(dynamic_cast<TValueAtom*>(snapshot.get()), nullptr);
}

TEST(ScriptValues, CallsOfNamesOfAnyLengthFindTheirDeclarationAgainAfterARename) {
  // Names up to 17 bytes are kept in the call itself, longer ones in a block of their own.
  const std::string names[] = {"F", "N2345678901234567", "N23456789012345678", std::string(70, 'L') + "9"};
  test::TScriptRunner runner;
  std::string declarations;
  for (size_t i = 0; i < std::size(names); ++i)
    declarations += "FUNC " + names[i] + "() (" + std::to_string(i + 1) + ");";
  runner.Run(declarations);
  TContext* root = runner.root_.get();
  auto call = MakeValue<TValueFunction>();
  for (size_t i = 0; i < std::size(names); ++i) {
    // Each name after a run under the one before: the lookup must not keep the old declaration.
    call->SetName(names[i]);
    EXPECT_EQ(call->Name(), names[i]);
    EXPECT_EQ(ValueText(call.get()), names[i] + "()");
    EXPECT_EQ(ScriptValueFloat(call->Evaluate(root).get()), Extended(i + 1)) << names[i];
    EXPECT_EQ(ScriptValueFloat(call->Evaluate(root).get()), Extended(i + 1)) << names[i];
    TValuePtr<> copy = call->Clone();
    EXPECT_EQ(static_cast<TValueFunction*>(copy.get())->Name(), names[i]);
    EXPECT_EQ(ScriptValueFloat(copy->Evaluate(root).get()), Extended(i + 1)) << names[i];
  }
  // From a long name back to a short one, then to none declared.
  call->SetName(names[0]);
  EXPECT_EQ(ScriptValueFloat(call->Evaluate(root).get()), 1);
  const std::string missing = std::string(40, 'M');
  call->SetName(missing);
  TValuePhys type;
  try {
    call->GetType(root, type);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Использование не объявленной Функции \"" + missing + "\"");
  }
  EXPECT_THROW(call->Evaluate(root), EScript);
}

TEST(ScriptValues, ScriptErrorsTakeTheInnermostCallPosition) {
  auto root = CreateScriptContext();
  // ERROR inside a call inside a call: the inner ERROR's end position wins and the outer keeps it.
  auto error = MakeValue<TValueFunction>();
  error->SetName("ERROR");
  error->Params.Put("MSG", Text("x"));
  error->EndPos = 5;
  auto outer = MakeValue<TValueFunction>();
  outer->SetName("NOT");
  outer->EndPos = 9;
  outer->Params.Put("VAL", error);
  try {
    outer->Evaluate(root.get());
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(e.Position, 5);
  }
  error->EndPos = 0;
  try {
    outer->Evaluate(root.get());
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(e.Position, 9);
  }
  // An ordinary error inside a call turns into the internal script error at the call's end.
  auto bad = MakeValue<TValueFunction>();
  bad->SetName("NOT");
  bad->EndPos = 3;
  bad->Params.Put("VAL", Number(1));
  try {
    bad->Evaluate(root.get());
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message(), "Внутренняя ошибка скрипта");
    EXPECT_EQ(e.Position, 3);
  }
  // An undeclared function is an internal error too when it runs.
  auto missing = MakeValue<TValueFunction>();
  missing->SetName("NOPE");
  missing->EndPos = 4;
  try {
    missing->Evaluate(root.get());
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message(), "Внутренняя ошибка скрипта");
    EXPECT_EQ(e.Position, 4);
  }
  TValuePhys type;
  try {
    missing->GetType(root.get(), type);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Использование не объявленной Функции \"NOPE\"");
  }
  // Control flow passes through calls unchanged.
  auto brk = MakeValue<TValueFunction>();
  brk->SetName("BREAK");
  auto wrap = MakeValue<TValueFunction>();
  wrap->SetName("NOT");
  wrap->Params.Put("VAL", brk);
  EXPECT_THROW(wrap->Evaluate(root.get()), EScriptBreak);
}

}  // namespace
}  // namespace qx
