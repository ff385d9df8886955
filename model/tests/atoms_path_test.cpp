/*
 * Drives path, data address, external value and object reference atoms through raw bytes, text,
 * comparison and cloning, and compares refusals by exact message. Inputs are built from pairs that
 * become steps, and the expected bytes are spelled as 32-bit words. Paths and addresses share
 * their step operations through a common base, but an address carries an 8-byte root ahead of its
 * steps, which changes what its last step means when it has none. The reference tests need live
 * target objects, since a reference holds a number that is looked up in a shared handle table and
 * resolves to nil once the target is gone.
 */
#include "model/atoms/atoms_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/cells.h"
#include "model/atoms/atom_registry.h"
#include "platform/exceptions.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using test::Bytes;
using test::RawOf;

// Writes each word low byte first, so 1234 (0x04D2) gives D2 04 00 00. The shifts fix that order
// whatever the byte order of the machine running the test.
Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

// Steps are added in list order, so the first pair becomes step 1.
std::unique_ptr<TAtomPath> PathOf(std::initializer_list<std::pair<uint32_t, int32_t>> steps) {
  auto p = std::make_unique<TAtomPath>();
  for (const auto& [ida, element] : steps) p->AddStepOf(ida, element);
  return p;
}

std::unique_ptr<TAtomDataAddr> Address(uint32_t ido, std::initializer_list<std::pair<uint32_t, int32_t>> steps,
                                       int32_t tag = 0) {
  auto a = TAtomDataAddr::CreateFor(ido);
  for (const auto& [ida, element] : steps) a->AddStepOf(ida, element);
  // SetRootTag clears the null flag even when it is given 0, as NullFlagFollowsTheSteps checks, so
  // an address without a tag must not pass through it.
  if (tag != 0) a->SetRootTag(tag);
  return a;
}

// An object that object references may name.
class TTarget : public TObject {
public:
  // The handle is built and destroyed with the object, so its table entry lasts exactly as long as
  // the target does.
  TObjectHandle Handle{this};
};

TEST(AtomsPath, DataAddressBytesAndText) {
  auto a = Address(1234, {{12, 1}, {15, 3}});
  // The raw form is the object number, the root tag, then two words per step: 8 * (2 + 1) = 24
  // bytes here. The tag takes its four bytes even when it is 0, while the text leaves a zero tag
  // out.
  EXPECT_EQ(RawOf(*a), Words({1234, 0, 12, 1, 15, 3}));
  EXPECT_EQ(a->GetText(), "1234 /12.1/15.3/");
  auto tagged = Address(1234, {{12, 1}, {15, 3}}, 2);
  EXPECT_EQ(tagged->GetText(), "1234 /12.1/15.3/ [2]");
  // Equals takes the root tag into account, SameDataAddress ignores it. Code that asks whether two
  // addresses name the same data must choose between them deliberately.
  EXPECT_FALSE(TAtomValue::Equals(a.get(), tagged.get()));
  EXPECT_TRUE(SameDataAddress(a.get(), tagged.get()));
  // The space after the object number is written even when no steps follow.
  EXPECT_EQ(Address(1234, {})->GetText(), "1234 ");
  EXPECT_EQ(PathOf({{12, 1}, {15, 3}})->GetText(), "/12.1/15.3/");
  EXPECT_EQ(TAtomPath().GetText(), "");
  // The first number of a step prints as unsigned and the second as signed, so the same 32 bits
  // give 4294967295 and -1.
  EXPECT_EQ(PathOf({{0xFFFFFFFFu, -1}})->GetText(), "/4294967295.-1/");
}

TEST(AtomsPath, SameDataAddressTable) {
  struct Row {
    std::unique_ptr<TAtomDataAddr> a, b;
    bool same;
  };
  // A plain array, because a vector's initializer list would have to copy the unique_ptr members.
  // Two nils count as the same address, but an address without steps is not the same as nil.
  Row rows[] = {
      {Address(7, {{1, 1}}), Address(7, {{1, 1}}, 9), true},
      {Address(7, {{1, 1}}), Address(8, {{1, 1}}), false},
      {Address(7, {{1, 1}}), Address(7, {{1, 2}}), false},
      {Address(7, {{1, 1}}), Address(7, {{1, 1}, {2, 1}}), false},
      {nullptr, nullptr, true},
      {Address(7, {}), nullptr, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SameDataAddress(row.a.get(), row.b.get()), row.same);
    // Swapping the arguments must not change the answer, which matters for the rows with a nil or
    // a shorter path.
    EXPECT_EQ(SameDataAddress(row.b.get(), row.a.get()), row.same);
  }
}

TEST(AtomsPath, RawDataIntoADataAddress) {
  struct Row {
    Bytes data;
    bool null;
    int32_t steps;
    uint32_t ido;
    int32_t tag;
  };
  // The first 8 bytes fill the root and each full 8 bytes after them make a step. Twelve bytes
  // leave 4 over, which is half a step, so the count is 0. Four bytes set the object and reset the
  // tag to 0, whereas an empty block keeps the old tag 7.
  const std::vector<Row> rows = {
      {Words({5, 2}), false, 0, 5, 2},
      {Bytes(), true, 0, 0, 7},  // no data: no steps, object 0, the root tag kept
      {Words({5, 2, 12, 1}), false, 1, 5, 2},
      {Words({5, 2, 12}), false, 0, 5, 2},  // a partial step is not taken
      {Words({5}), false, 0, 5, 0},         // a short block fills what it covers
  };
  for (const Row& row : rows) {
    // Starts with an object, a tag and two steps that differ from the rows, so anything SetData
    // fails to replace shows up.
    auto a = Address(99, {{1, 1}, {2, 2}}, 7);
    a->SetData(row.data.data(), static_cast<int32_t>(row.data.size()));
    EXPECT_EQ(a->IsNull(), row.null) << row.data.size();
    EXPECT_EQ(a->StepCount(), row.steps) << row.data.size();
    EXPECT_EQ(a->ObjectID(), row.ido) << row.data.size();
    EXPECT_EQ(a->RootTag(), row.tag) << row.data.size();
    EXPECT_EQ(a->RawSize(), 8 * (row.steps + 1));
  }
  // A clone reads the raw bytes of the original whatever state the new atom is in.
  auto original = Address(1234, {{12, 1}, {15, 3}}, 2);
  auto copy = CloneDataAddr(original.get());
  EXPECT_EQ(RawOf(*copy), RawOf(*original));
  EXPECT_TRUE(TAtomValue::Equals(copy.get(), original.get()));
}

TEST(AtomsPath, RawDataIntoAPath) {
  TAtomPath p;
  // A path has no root, so the 20 bytes divide straight into steps: two full ones are taken and
  // the last 4 bytes are dropped.
  const Bytes steps = Words({12, 1, 15, 3, 9});
  p.SetData(steps.data(), static_cast<int32_t>(steps.size()));
  EXPECT_EQ(p.StepCount(), 2);
  EXPECT_EQ(RawOf(p), Words({12, 1, 15, 3}));
  p.SetData(nullptr, 0);
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(p.StepCount(), 0);
  EXPECT_TRUE(p.IsZero());
}

TEST(AtomsPath, StepOperations) {
  auto p = PathOf({{1, 1}, {2, 2}});
  p->SetCount(1);
  EXPECT_EQ(p->GetText(), "/1.1/");
  // Growing the count appends zero steps, and the step cut off by SetCount(1) does not come back.
  p->SetCount(3);
  EXPECT_EQ(p->GetText(), "/1.1/0.0/0.0/");
  p->SetStep(2, {5, 6});
  p->SetStepAttr(3, 7);
  p->SetStepElement(3, 8);
  // Overwrites the 8 just stored in step 3, since the last step is whatever stands at the current
  // count.
  p->SetLastElement(9);
  EXPECT_EQ(p->GetText(), "/1.1/5.6/7.9/");
  p->SetLastAttr(4);
  // Inserting at 1 moves the existing steps up by one: the old step 1 is then read at index 2, and
  // 5.6 moves from 2 to 3.
  p->InsertStepOf(1, 3, 3);
  EXPECT_EQ(p->GetText(), "/3.3/1.1/5.6/4.9/");
  TAtomStep last;
  p->GetLastStep(last);
  EXPECT_EQ(last, (TAtomStep{4, 9}));
  EXPECT_EQ(p->StepAttr(2), 1u);
  EXPECT_EQ(p->StepElement(3), 6);
  EXPECT_EQ(FirstStepAttr(p.get()), 3u);
  EXPECT_EQ(FirstStepElement(p.get()), 3);
  EXPECT_EQ(FirstStepAttr(nullptr), 0u);
  EXPECT_EQ(FirstStepElement(Address(5, {}).get()), 0);

  // Steps are counted from 1 and never reach the root of an address.
  auto a = Address(5, {{1, 2}}, 3);
  // With one step only index 1 is valid. Index 0 does not fall through to the root, and 2 does not
  // extend the path; growing takes SetCount or the add calls.
  for (int32_t bad : {0, 2, -1}) {
    EXPECT_EQ(ErrorText([&] { a->StepAttr(bad); }), "Индекс шага вне диапазона: " + std::to_string(bad));
    EXPECT_EQ(ErrorText([&] { a->SetStep(bad, {}); }), "Индекс шага вне диапазона: " + std::to_string(bad));
  }
  EXPECT_EQ(a->LastAttr(), 1u);
  // Without steps the last-step operations of an address act on its root; a path has none.
  auto root_only = Address(5, {}, 3);
  EXPECT_EQ(root_only->LastAttr(), 5u);
  EXPECT_EQ(root_only->LastElement(), 3);
  // With no steps this renames the object itself, so a caller that means to change a step must
  // check StepCount first.
  root_only->SetLastAttr(6);
  EXPECT_EQ(root_only->ObjectID(), 6u);
  TAtomPath empty;
  // The index in the message is the step count, 0, because a path has no root to fall back on.
  EXPECT_EQ(ErrorText([&] { empty.LastAttr(); }), "Индекс шага вне диапазона: 0");
  EXPECT_EQ(ErrorText([&] { empty.SetLastStep({}); }), "Индекс шага вне диапазона: 0");
}

TEST(AtomsPath, NullFlagFollowsTheSteps) {
  struct Row {
    std::string what;
    std::function<void(TAtomCustomPath&)> act;
    bool path_null, address_null;
  };
  const std::vector<Row> rows = {
      {"nothing", [](TAtomCustomPath&) {}, true, true},
      {"SetCount(0)", [](TAtomCustomPath& p) { p.SetCount(0); }, true, true},
      {"SetCount(2)", [](TAtomCustomPath& p) { p.SetCount(2); }, false, false},
      {"AddStep", [](TAtomCustomPath& p) { p.AddStepOf(1, 1); }, false, false},
  };
  for (const Row& row : rows) {
    TAtomPath p;
    TAtomDataAddr a;
    // The same action runs on both classes through their common base, each starting as a fresh
    // null atom.
    row.act(p);
    row.act(a);
    EXPECT_EQ(p.IsNull(), row.path_null) << row.what;
    EXPECT_EQ(a.IsNull(), row.address_null) << row.what;
  }
  TAtomDataAddr tagged;
  // Setting the tag clears the null flag although the value stays 0 and no step is added.
  tagged.SetRootTag(0);
  EXPECT_FALSE(tagged.IsNull());
  // Insertion is tried on a path alone, because an address refuses InsertStepOf.
  TAtomPath inserted;
  inserted.InsertStepOf(1, 2, 2);
  EXPECT_FALSE(inserted.IsNull());
  inserted.Clear();
  EXPECT_TRUE(inserted.IsNull());
  EXPECT_EQ(inserted.StepCount(), 0);
}

TEST(AtomsPath, Comparisons) {
  struct Row {
    std::unique_ptr<TAtomValue> a, b;
    int expected;
  };
  // Results are 0 for less, 1 for equal and 2 for greater. Words compare as unsigned, so element
  // -1 (0xFFFFFFFF) ranks above 1, and root tag -1 above tag 1. When one path is the beginning of
  // the other, the shorter is less. An address is decided by object, then tag, then steps: tag 1
  // without steps beats tag 0 with one.
  Row rows[] = {
      {PathOf({{1, 1}}), PathOf({{1, 1}, {2, 1}}), 0},
      {PathOf({{2, 1}}), PathOf({{1, 5}}), 2},
      {PathOf({{1, 1}}), PathOf({{1, 1}}), 1},
      {PathOf({{0xFFFFFFFFu, 1}}), PathOf({{1, 1}}), 2},  // unsigned
      {PathOf({{1, -1}}), PathOf({{1, 1}}), 2},
      {Address(2, {}), Address(1, {{1, 1}}), 2},  // the object first
      {Address(1, {}, 1), Address(1, {{1, 1}}), 2},  // then the root tag
      {Address(1, {}, -1), Address(1, {}, 1), 2},
      {Address(1, {}), Address(1, {{1, 1}}), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(TAtomValue::Compare(row.a.get(), row.b.get()), row.expected) << row.a->GetText();
}

TEST(AtomsPath, ExternalValues) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t abd[] = {'a', 'b', 'd'};
  TAtomExternal x, y, z;
  x.SetBytes(abc, 3);
  y.SetBytes(abd, 3);
  z.SetBytes(abc, 2);
  // Equal sizes with different bytes give 2 in both directions, so here 2 says the values differ
  // and gives no order. Only a difference in size gives a 0 one way and a 2 the other.
  EXPECT_EQ(x.CompareData(y), 2);
  EXPECT_EQ(y.CompareData(x), 2);
  EXPECT_EQ(x.CompareData(x), 1);
  EXPECT_EQ(z.CompareData(x), 0);
  EXPECT_EQ(x.CompareData(z), 2);
  EXPECT_EQ(x.GetText(), "External Val");
  EXPECT_EQ(RawOf(x), Bytes(abc, abc + 3));
  TAtomExternal empty;
  // SetBytes with size 0 stores an empty value that is not null, while SetData with size 0 makes
  // the atom null. Both leave a size of 0, so the null flag is what tells them apart.
  empty.SetBytes(abc, 0);
  EXPECT_FALSE(empty.IsNull());
  EXPECT_TRUE(empty.IsZero());
  EXPECT_EQ(empty.Data(), nullptr);
  x.SetData(nullptr, 0);
  EXPECT_TRUE(x.IsNull());
  EXPECT_EQ(x.Size(), 0);
}

TEST(AtomsPath, TextInputAndReservedOperationsRefuse) {
  TAtomPath p;
  TAtomDataAddr a;
  TAtomExternal x;
  const std::vector<std::pair<std::function<void()>, std::string>> rows = {
      {[&] { p.SetText("/1.1/"); }, "TAtomPath.LoadStr ... не реализована"},
      {[&] { a.SetText("1 /1.1/"); }, "Empty"},
      {[&] { x.SetText("x"); }, "Empty"},
      {[&] { a.InsertStepOf(1, 1, 1); }, "empty"},
      {[&] { a.ReservedStep(1); }, "empty"},
      {[&] { p.ReservedStep(1); }, "empty"},
  };
  for (const auto& [act, text] : rows) EXPECT_EQ(ErrorText(act), text);
  for (const TAtomValue* atom : std::initializer_list<const TAtomValue*>{&p, &a, &x}) {
    // CanParse accepts any text although SetText refuses, so its answer does not promise that a
    // text can be read for these three classes.
    EXPECT_TRUE(atom->ClassType()->CanParse("anything"));
    EXPECT_EQ(atom->ClassType()->FixedSize(), 0);
    EXPECT_FALSE(atom->IsNumeric());
  }
}

TEST(AtomsPath, CreateFromArraysAndClones) {
  const uint32_t idas[] = {3, 4};
  const int32_t elements[] = {1, 2, 99};
  // The first array sets the number of steps: the third element, 99, is ignored, while fewer
  // elements than the first array needs is an error.
  EXPECT_EQ(TAtomPath::CreateFromArrays(idas, elements)->GetText(), "/3.1/4.2/");
  EXPECT_ANY_THROW(TAtomPath::CreateFromArrays(idas, std::span<const int32_t>(elements, 1)));
  auto path = PathOf({{1, 1}});
  EXPECT_EQ(ClonePath(path.get())->GetText(), "/1.1/");
  EXPECT_EQ(CloneCustomPath(path.get())->StepCount(), 1);
  // A plain path is not a data address, so the clone fails with a cast error instead of inventing
  // a root.
  EXPECT_THROW(CloneDataAddr(path.get()), EInvalidCast);
  EXPECT_EQ(ClonePath(nullptr), nullptr);
}

TEST(AtomsPath, AtomCellsByClassNumber) {
  AtomsPathInitialize();
  AtomsPathInitialize();  // again: changes nothing
  struct Row {
    std::unique_ptr<TAtomValue> atom;
    int32_t number;
  };
  auto external = std::make_unique<TAtomExternal>();
  external->SetBytes("xyz", 3);
  Row rows[] = {{PathOf({{1, 2}}), 8}, {Address(5, {{1, 2}}, 3), 9}, {std::move(external), 10}};
  for (const Row& row : rows) {
    EXPECT_EQ(AtomClassRegistry().NumberOf(row.atom->ClassType()), row.number);
    TCellHolder cell(AtomValueToCell(row.atom.get()));
    // The cell begins with the class number as four little-endian bytes, and reading back picks
    // the class by it. Changing 8, 9 or 10 would make existing cells read as another class or be
    // refused.
    EXPECT_EQ(static_cast<int32_t>(GetLE32(CellData(cell.get()))), row.number);
    std::unique_ptr<TAtomValue> back = CellToAtomValue(cell.get());
    EXPECT_EQ(back->ClassType(), row.atom->ClassType());
    EXPECT_TRUE(TAtomValue::Equals(back.get(), row.atom.get())) << row.number;
  }
  EXPECT_EQ(AtomClassRegistry().NumberOf(TAtomObjectRef::Class()), kNoAtomNumber);
}

// --- object references ---

TEST(AtomsObjectRef, ReferencesGoThroughRegisteredHandles) {
  TTarget target;
  std::unique_ptr<TAtomObjectRef> ref = TAtomObjectRef::CreateFrom(&target);
  // The null flag says nothing about the target here: a reference filled by SetValue still reports
  // null, while one filled by SetData or SetText does not. Test Value() to learn whether there is
  // an object.
  EXPECT_TRUE(ref->IsNull());  // SetValue leaves the null flag
  EXPECT_EQ(ref->Value(), &target);
  EXPECT_EQ(ref->Handle(), target.Handle.Value());
  EXPECT_EQ(ref->GetText(), std::to_string(target.Handle.Value()));
  const Bytes handle = Words({static_cast<uint32_t>(target.Handle.Value())});

  TAtomObjectRef copy;
  copy.SetData(handle.data(), 4);
  EXPECT_FALSE(copy.IsNull());
  EXPECT_EQ(copy.Value(), &target);
  EXPECT_EQ(RawOf(copy), handle);
  TAtomObjectRef by_text;
  by_text.SetText(std::to_string(target.Handle.Value()));
  EXPECT_EQ(by_text.Value(), &target);
  EXPECT_FALSE(by_text.IsNull());
  EXPECT_TRUE(TAtomValue::Equals(&copy, &by_text));
  EXPECT_EQ(TAtomValue::Clone(&copy)->Compare(&copy), 1);
  // Empty text clears the reference and makes it null. The text 0 is read as a handle, the one
  // that stands for no object.
  by_text.SetText("");
  EXPECT_TRUE(by_text.IsNull());
  EXPECT_EQ(by_text.Value(), nullptr);
  by_text.SetText("0");
  EXPECT_TRUE(by_text.IsZero());
}

TEST(AtomsObjectRef, TextAndBytesNeverBecomeAPointer) {
  TTarget target;
  // Far enough above the handle just issued that it names no registered object.
  const int32_t unknown = target.Handle.Value() + 1000;
  // The low 32 bits of a real address, as the bytes of an old 32-bit reference would have held.
  const auto address_bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&target));
  TAtomObjectRef ref;
  ref.SetValue(&target);
  struct Row {
    std::string what;
    std::function<void()> act;
    std::string error;
  };
  const Bytes unknown_bytes = Words({static_cast<uint32_t>(unknown)});
  const Bytes address_bytes = Words({address_bits});
  const uint8_t three[] = {1, 2, 3};
  // Each action fails in a different check: table lookup, block size, number parsing, or a missing
  // registration. Handles are signed in the messages, so address bits from 0x80000000 up print as
  // a negative number.
  const std::vector<Row> rows = {
      {"unknown handle as text", [&] { ref.SetText(std::to_string(unknown)); },
       "Неизвестная ссылка на объект: " + std::to_string(unknown)},
      {"unknown handle as bytes", [&] { ref.SetData(unknown_bytes.data(), 4); },
       "Неизвестная ссылка на объект: " + std::to_string(unknown)},
      {"an address as bytes", [&] { ref.SetData(address_bytes.data(), 4); },
       "Неизвестная ссылка на объект: " + std::to_string(static_cast<int32_t>(address_bits))},
      {"three bytes", [&] { ref.SetData(three, 3); }, "передан некорректный размер данных"},
      {"not a number", [&] { ref.SetText("12abc"); }, "'12abc' is not a valid integer value"},
      {"an object without a handle", [&] {
         // A bare TObject has no TObjectHandle member, so nothing has entered it in the table.
         TObject plain;
         ref.SetValue(&plain);
       },
       "Объект не зарегистрирован в таблице ссылок"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorText(row.act), row.error) << row.what;
    EXPECT_EQ(ref.Value(), &target) << row.what;  // the reference stays
  }
  EXPECT_TRUE(TAtomObjectRef::CanParse("-12"));
  EXPECT_FALSE(TAtomObjectRef::CanParse("abc"));
}

TEST(AtomsObjectRef, AGoneObjectResolvesToNilAndItsHandleIsNotReused) {
  TAtomObjectRef ref;
  int32_t old_handle = 0;
  {
    TTarget target;
    old_handle = target.Handle.Value();
    ref.SetValue(&target);
    EXPECT_EQ(ref.Value(), &target);
  }
  // The reference keeps its number after the target dies and looks it up again on each Value()
  // call, which is why the result turns to nil without the atom being told.
  EXPECT_EQ(ref.Value(), nullptr);
  EXPECT_EQ(ref.Handle(), old_handle);
  TTarget next;
  EXPECT_NE(next.Handle.Value(), old_handle);
  EXPECT_EQ(ref.Value(), nullptr);
  const Bytes stale = Words({static_cast<uint32_t>(old_handle)});
  // Loading a dead handle is an error, unlike holding one that died later.
  EXPECT_ANY_THROW(ref.SetData(stale.data(), 4));
  EXPECT_EQ(TObjectHandles::Resolve(0), nullptr);
  EXPECT_EQ(TObjectHandles::HandleOf(&next), next.Handle.Value());
  EXPECT_EQ(TObjectHandles::HandleOf(nullptr), 0);
}

TEST(AtomsObjectRef, ComparesHandlesAsSignedNumbers) {
  TTarget first, second;
  auto a = TAtomObjectRef::CreateFrom(&first);
  auto b = TAtomObjectRef::CreateFrom(&second);
  EXPECT_EQ(a->Compare(b.get()), first.Handle.Value() < second.Handle.Value() ? 0 : 2);
  EXPECT_EQ(b->Compare(a.get()), first.Handle.Value() < second.Handle.Value() ? 2 : 0);
  TAtomObjectRef none;
  // An unset reference holds handle 0, which ranks below the handle of a live target.
  EXPECT_EQ(none.Compare(a.get()), 0);
  EXPECT_EQ(ErrorText([&] { none.SetText("1.5"); }), "'1.5' is not a valid integer value");
}

TEST(AtomsObjectRef, HandlesFromManyThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own hundred slots (thread 7 fills
  // 700 to 799) and the vector needs no lock.
  std::vector<int32_t> handles(8 * 100);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // The target dies at the end of each pass, so a handle given out again after release would
        // appear twice in the sorted list.
        TTarget target;
        handles[static_cast<size_t>(t * 100 + i)] = target.Handle.Value();
        EXPECT_EQ(TObjectHandles::Resolve(target.Handle.Value()), &target);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());  // none given twice
}

}  // namespace
}  // namespace qx
