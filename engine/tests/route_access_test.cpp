// Reading along routes: what a reader sees of a pending modifier (the table of old, new and nothing
// with the not-actual flag), hidden values through transit sockets, the stored values' reader and
// writer, get iterators with their class and root-tag filters and the impulse's source skipped, set
// iterators to the readers of a changed object, outgoing evaluation on demand and the value
// iterators.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/route_access.h"
#include "engine/tests/engine_fixture.h"
#include "foundation/cells/route.h"
#include "foundation/tests/test_support.h"
#include "model/declared/functional_base.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"
#include "storage/hds_point.h"

namespace qx {

// Twice the source number, plus the near parameter when one is given.
class TDETwiceOut : public TAtomOutgoingFunc {
  QX_CLASS(TDETwiceOut, TAtomOutgoingFunc)
public:
  // A missing source, or a source reference without a value, gives no result object at all rather
  // than a zero. A source of 7 gives 14, and with a near parameter of 1 it gives 15.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override {
    if (exec.SourceRef == nullptr || exec.SourceRef->Val() == nullptr) return nullptr;
    Extended x = 2 * ValFloat(exec.SourceRef->Val());
    // HasNear guards the dereference: NearRef is touched only when a near parameter was given.
    if (HasNear()) x += ValFloat(exec.NearRef->Val());
    auto result = std::make_unique<TOutResult>();
    result->ValueRef = std::make_unique<TValRef>(test::Number(static_cast<double>(x)));
    return result;
  }
};

// Iterative memory: the derived value is the running count at which the far object was reached,
// the companion the source value.
class TDECountOut : public TAtomOutgoingFunc {
  QX_CLASS(TDECountOut, TAtomOutgoingFunc)
public:
  // The base fills the declaration first, so the iterative-memory mark set here is not overwritten
  // by it.
  void FillDecl(TOutFuncDecl& decl) const override {
    TAtomOutgoingFunc::FillDecl(decl);
    decl.IterMemory = 1;
  }
  // Runs before the steps and keeps a clone of the source value as the first result, or a clone of
  // nothing when the source reference is absent. The iterator hands this one out as its Second,
  // while what the steps leave becomes its Value, hence texts such as "1/9" in the test below.
  void IterateBegin(TMemIterateParams& params) override {
    params.SetFirst(TCustomVal::Clone(params.Refs[0] == nullptr ? nullptr : params.Refs[0]->Val()));
  }
  // Each step overwrites the previous count, so what remains is the number of the step at which
  // the walk stopped.
  void IterateStep(TMemIterateParams& params) override { params.SetSecond(test::Number(params.Count)); }
};

namespace {

using test::Number;

// --- the view of a pending modifier ---

TEST(ReaderViewTable, OldNewOrNothingByPassAndServedSocket) {
  // Seen is 1 for nothing, 2 for the old value and 3 for the new one. In the wpSet row a main
  // socket not yet served still gets the old value (2), a served one the new (3), and a parameter
  // gets nothing (1) with the not-actual flag raised.
  struct TCase {
    TWavePhase Phase;
    uint8_t Seen[4];       // main unserved, main served, param unserved, param served
    bool NotActual[4];
  } cases[] = {
      {wpUnset, {2, 2, 2, 1}, {false, false, false, true}},
      {wpResetNil, {1, 1, 1, 1}, {false, false, false, true}},
      {wpSet, {2, 3, 1, 1}, {false, false, true, true}},
      {wpUnsetNil, {1, 1, 1, 1}, {false, false, true, false}},
      {wpReset, {3, 3, 1, 3}, {false, false, true, false}},
  };
  // One socket serves all the cases. Its fixed IDS is what the position of the pass is measured
  // against, and its kind is changed for each column.
  TSocket socket;
  socket.IDS = 5;
  for (const TCase& c : cases) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(std::string(WavePhaseName(c.Phase)) + " case " + std::to_string(i));
      // Columns 0 and 1 use a main socket. The parameter columns use two different kinds, skParam
      // unserved and skTrpSet served, so both have to follow the parameter side of the table.
      socket.Kind = i < 2 ? skMain : (i == 2 ? skParam : skTrpSet);
      const bool served = i % 2 == 1;
      // The last argument is the IDS the pass has reached. At 5 it equals the socket's own, which
      // already counts as served; at 4 the pass is still before it.
      const TReaderView view = ReaderView(c.Phase, socket, served ? 5 : 4);
      EXPECT_EQ(view.Seen, c.Seen[i]);
      EXPECT_EQ(view.NotActual, c.NotActual[i]);
    }
  }
  // 5 is not one of the phases, and the call must raise the range error instead of falling back to
  // some view.
  EXPECT_EQ(ErrorOf([&] { ReaderView(static_cast<TWavePhase>(5), socket, 0); }), "CASE OUT OF RANGE: Phase");
}

// Gives documents a number attribute to read and a text form for results. Sockets are added by
// each test, so that their order, and with it who is served first, is visible there.
class RouteAccessTest : public test::TEngineFixture {
protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    amount_ = test::TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
  }
  // Keeps "no value object" apart from a value whose text is empty.
  static std::string TextOf(const TCustomVal* value) { return value == nullptr ? "<nil>" : value->GetText(); }
  TAttr* amount_ = nullptr;
};

// The reads happen inside the wave: a hook stops at the second of three main sockets and asks what
// each reader would get at that moment. The change from 1 to 2 makes old and new values
// distinguishable.
TEST_F(RouteAccessTest, ReadersInTheSetPassSeeTheNewValueThroughServedMainSocketsOnly) {
  TSocket* first = test::TEngineModel::AddMain(amount_);
  TSocket* second = test::TEngineModel::AddMain(amount_);
  TSocket* third = test::TEngineModel::AddMain(amount_);
  TSocket* param = test::TEngineModel::AddParam(amount_);
  std::unique_ptr<TStructVal> obj = NewObject();
  // Stored before the hook is installed, so the hook sees just the second change and 1 is the old
  // value there.
  Change(*obj, amount_, Number(1));
  std::vector<std::string> seen;
  DE().OnSetPass = [&](TModifyCustom& modify, TSocket& socket) {
    // The pass calls the hook for other sockets too; reading at the second one alone leaves one
    // main socket before it and one after it.
    if (socket.IDS != second->IDS) return;
    for (TSocket* reader : {first, second, third, param}) {
      bool not_actual = false;
      std::unique_ptr<TCustomVal> value = ReadAttrValue(*modify.Obj, *amount_, &not_actual, reader, 0);
      seen.push_back(TextOf(value.get()) + (not_actual ? " not actual" : ""));
    }
    // A read that names no socket has no place in the pass; it gets the new value.
    seen.push_back("no socket: " + TextOf(ReadAttrValue(*modify.Obj, *amount_, nullptr, nullptr, 0).get()));
  };
  Change(*obj, amount_, Number(2));
  // The first socket and the second, which is being served, see the new 2; the third still sees
  // the old 1. The parameter sees nothing and is told that this is not actual.
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "2", "1", "<nil> not actual", "no socket: 2"}));
  // Once stored every reader sees the value.
  EXPECT_EQ(TextOf(ReadAttrValue(*obj, *amount_, nullptr, third, 0).get()), "2");
}

// Hiding is a flag beside the value, not a removal: the same stored 4 reads as nothing through the
// transit socket and as 4 through the main one.
TEST_F(RouteAccessTest, AHiddenValueIsNothingThroughATransitSocket) {
  TSocket* main = test::TEngineModel::AddMain(amount_);
  TSocket* transit = test::TEngineModel::AddTrigger(amount_);
  std::unique_ptr<TStructVal> obj = NewObject();
  Change(*obj, amount_, Number(4));
  obj->SetAttrFlag2(amount_->IDA, 0, true);
  EXPECT_EQ(TextOf(ReadAttrValue(*obj, *amount_, nullptr, transit, 0).get()), "<nil>");
  EXPECT_EQ(TextOf(ReadAttrValue(*obj, *amount_, nullptr, main, 0).get()), "4");
}

TEST_F(RouteAccessTest, StoredValuesAreWrittenAndReadByShape) {
  TAttr* slots = test::TEngineModel::AddAttr(model_.Doc(), "Ячейки", model_.Std(kIDTNumber),
                                             MakeValuePhysic(1, 0, vmInside, vcSimple));
  // Set before the object is created and its elements written; the whole-array read below relies
  // on this count of 3.
  slots->ElementCount = 3;
  std::unique_ptr<TStructVal> obj = NewObject();
  WriteStoredValue(*obj, amount_->IDA, Number(5).get(), 0);
  EXPECT_EQ(obj->AttrValueState(amount_->IDA, 0), dkData);

  // A null atom and no value at all both write an empty cell.
  auto null_number = Number(0);
  // The atom object still exists and is passed to the write; it is its null state that must
  // produce the empty cell.
  null_number->SetNull();
  WriteStoredValue(*obj, amount_->IDA, null_number.get(), 0);
  EXPECT_EQ(obj->AttrValueState(amount_->IDA, 0), dkNull);
  // Starts at -1 so that the 0 checked below can come only from the call.
  int32_t size = -1;
  obj->AttrRawCell(amount_->IDA, 0, size);
  EXPECT_EQ(size, 0);
  // A number goes in again first; otherwise the cell would still be dkNull from the previous step
  // and the write of nullptr would prove nothing.
  WriteStoredValue(*obj, amount_->IDA, Number(5).get(), 0);
  WriteStoredValue(*obj, amount_->IDA, nullptr, 0);
  EXPECT_EQ(obj->AttrValueState(amount_->IDA, 0), dkNull);

  // Element 0 of an attribute with elements reads the whole array; an element reads its atom.
  for (int32_t element = 1; element <= 3; ++element) WriteStoredValue(*obj, slots->IDA, Number(element * 10).get(), element);
  // Elements are numbered from 1, which leaves 0 free to mean the whole attribute.
  std::unique_ptr<TCustomVal> whole = ReadStoredValue(*obj, slots->IDA, 0);
  auto* array = dynamic_cast<TArrayVal*>(whole.get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 3);
  // The array counts from 1 as well: Item(2) is the second element, 2 * 10 = 20, the same one the
  // single-element read below returns.
  EXPECT_EQ(TextOf(array->Item(2).get()), "20");
  EXPECT_EQ(TextOf(ReadAttrValue(*obj, *slots, nullptr, nullptr, 2).get()), "20");

  // The value iterators walk every element of it.
  TAttrElmValsIterator elements(*obj, slots->IDA);
  // CurrentElement is recorded with the text, so a walk giving the right values under wrong
  // element numbers would fail too.
  std::vector<std::string> texts;
  while (elements.Next()) texts.push_back(std::to_string(elements.CurrentElement()) + "=" + TextOf(elements.Current()));
  EXPECT_EQ(texts, (std::vector<std::string>{"1=10", "2=20", "3=30"}));
}

// The cases run in order on one object and build on each other: "a number over the handle" needs
// the modifier handle left in the cell by the case before it. Reordering them changes what is
// tested.
TEST_F(RouteAccessTest, AStoredAtomIsReadByItsCellsKindAndTheObjectStaysWhereItWas) {
  TAttr* link = test::TEngineModel::AddAttr(model_.Doc(), "Ссылка", model_.Root(),
                                            MakeValuePhysic(0, 0, vmOutside, vcSimple));
  std::unique_ptr<TStructVal> obj = NewObject();
  // Taken before any read. Comparing it after each case shows that reading a cell leaves the
  // object's point where it was.
  const std::string route = RouteToStr(obj->Point()->Route());
  auto null_number = Number(0);
  null_number->SetNull();
  struct TCase {
    const char* Name;
    TAttr* Attr;
    // Deferred, so that building the table writes nothing; each write happens just before its own
    // read.
    std::function<void()> Prepare;
    const char* Text;  // "<null>" for a null atom
  };
  const TCase cases[] = {
      {"never written", amount_, [] {}, "<null>"},
      {"a number", amount_, [&] { WriteStoredValue(*obj, amount_->IDA, Number(5).get(), 0); }, "5"},
      {"an empty cell", amount_, [&] { WriteStoredValue(*obj, amount_->IDA, null_number.get(), 0); }, "<null>"},
      {"a pending modifier's handle", amount_, [&] { obj->WriteAttrCell(amount_->IDA, 0, dkModifier, 77); }, "<null>"},
      {"a number over the handle", amount_, [&] { WriteStoredValue(*obj, amount_->IDA, Number(7).get(), 0); }, "7"},
      {"an object held outside", link,
       [&] {
         // No object 42 is created here: the test compares the address itself and never opens what
         // it refers to.
         TAtomVal address(TAtomDataAddr::CreateFor(42));
         WriteStoredValue(*obj, link->IDA, &address, 0);
       },
       "42"},
  };
  for (const TCase& c : cases) {
    c.Prepare();
    std::unique_ptr<TCustomVal> value = ReadStoredValue(*obj, c.Attr->IDA, 0);
    TAtomValue* atom = ValAtom(value.get());
    // Even a cell never written, or one holding a modifier's handle, must yield an atom. It is a
    // null atom, which is not the same as no value.
    ASSERT_NE(atom, nullptr) << c.Name;
    if (c.Attr == link) {
      // The class is asserted before the static_cast below, which does no check of its own.
      ASSERT_EQ(atom->ClassType(), TAtomDataAddr::Class()) << c.Name;
      EXPECT_EQ(std::to_string(static_cast<TAtomDataAddr*>(atom)->ObjectID()), c.Text) << c.Name;
    } else {
      EXPECT_EQ(atom->IsNull() ? "<null>" : value->GetText(), c.Text) << c.Name;
    }
    // Holds for the null atoms too: the value carries the attribute's type even when there is no
    // data.
    EXPECT_EQ(value->Entity, c.Attr->ValueType()) << c.Name;
    EXPECT_EQ(RouteToStr(obj->Point()->Route()), route) << c.Name;
  }
}

// Calls the functional directly on an attribute, with no socket or route. The class index given by
// the registry selects it, and the two null arguments in the first call stand for parameters not
// supplied.
TEST_F(RouteAccessTest, OutgoingEvaluationOnDemand) {
  TFuncManager registry;
  const int32_t twice = registry.RegisterFuncClass(fkOutgoing, TDETwiceOut::StaticClass());
  std::unique_ptr<TStructVal> obj = NewObject();
  Change(*obj, amount_, Number(7));
  EXPECT_EQ(TextOf(EvaluateOutFunc(registry, *obj, amount_->IDA, nullptr, nullptr, twice, 0).get()), "14");
  auto near = Number(1);
  EXPECT_EQ(TextOf(EvaluateOutFunc(registry, *obj, amount_->IDA, nullptr, near.get(), twice, 0).get()), "15");
  // Added after the object was made and never written, so the functional finds no source value and
  // its null result must come through unchanged.
  TAttr* empty = test::TEngineModel::AddAttr(model_.Doc(), "Пусто", model_.Std(kIDTNumber), PhysicSingle, 1);
  EXPECT_EQ(EvaluateOutFunc(registry, *obj, empty->IDA, nullptr, nullptr, twice, 0), nullptr);  // no result
}

// A reader class with a list of references to documents, and a second class of referenced objects.
class RouteIteratorTest : public RouteAccessTest {
protected:
  // The base SetUp has to come first, because the route ends at amount_, which it creates. Both
  // types get a number attribute, so objects of the other class are skipped for their class and
  // not for lacking a value.
  void SetUp() override {
    RouteAccessTest::SetUp();
    other_ = model_.AddType("Прочее", tkcClass, model_.Root());
    test::TEngineModel::AddAttr(other_, "Сумма", model_.Std(kIDTNumber));
    reader_ = model_.AddType("Читатель", tkcClass, model_.Root());
    refs_ = test::TEngineModel::AddAttr(reader_, "Ссылки", model_.Root(), MakeValuePhysic(0, 1, vmOutside, vcSimple));
    // The route: the references (a get link with the class filter) to the documents' amounts.
    source_ = test::TEngineModel::AddMain(amount_);
    link_ = test::TEngineModel::AddSocket(refs_, {.Kind = skTrpGet, .Vector = svIn});
    // GetS names the next socket of the route and GetA the attribute that socket sits on; the two
    // must be changed together. A read thus goes from refs_ to each referenced object and there to
    // amount_.
    link_->GetS = source_;
    link_->GetA = amount_;
  }
  // A new object of the type with the amount.
  TIDO NewWith(TType* type, double amount) {
    std::unique_ptr<TStructVal> obj = NewObject(type);
    // The literal 3 must be the attribute number of the amount in both types, which relies on it
    // being the first attribute each type receives.
    WriteStoredValue(*obj, 3, Number(amount).get(), 0);
    return obj->ObjectID();
  }
  // A reader whose list refers to the objects (with the root tags given, 0 none).
  std::unique_ptr<TStructVal> NewReader(const std::vector<TIDO>& idos, const std::vector<int32_t>& tags = {}) {
    // The list is keyless and holds outside references, matching the storage chosen for refs_. The
    // tags may be fewer than the objects: an address beyond their end, or with a tag of 0, stays
    // untagged.
    std::unique_ptr<TStructVal> reader = NewObject(reader_);
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = model_.Root();
    list->Method = vmOutside;
    for (size_t i = 0; i < idos.size(); ++i) {
      auto address = TAtomDataAddr::CreateFor(idos[i]);
      if (i < tags.size() && tags[i] != 0) address->SetRootTag(tags[i]);
      list->Add(nullptr, address.get());
    }
    reader->WriteAttr(refs_->IDA, 0, list.get());
    return reader;
  }
  // Collects what the get iterator yields, as sorted text. A source without a value appears as
  // "<nil>" instead of being dropped, so the length of the result is the number of sources
  // visited.
  std::vector<std::string> Walk(TStructVal& reader, TIncomingImpulse* impulse = nullptr) {
    TGetIterator it(&reader, impulse, nullptr, &reader, 0, link_, reader.MapAttr(refs_));
    std::vector<std::string> values;
    while (it.Next()) values.push_back(TextOf(it.Value == nullptr ? nullptr : it.Value->Val()));
    // A keyless list keeps its own order; the walk follows it.
    std::sort(values.begin(), values.end());
    return values;
  }

  TType* other_ = nullptr;
  TType* reader_ = nullptr;
  TAttr* refs_ = nullptr;
  TSocket* source_ = nullptr;
  TSocket* link_ = nullptr;
};

TEST_F(RouteIteratorTest, AGetIteratorYieldsEverySourceAndItsClassFilterSkipsOtherClasses) {
  const TIDO a1 = NewWith(model_.Doc(), 1);
  const TIDO b1 = NewWith(other_, 2);
  const TIDO a2 = NewWith(model_.Doc(), 3);
  std::unique_ptr<TStructVal> reader = NewReader({a1, b1, a2});
  // The reader refers to a document, an object of the other type and a document again, so the
  // skipped one lies in the middle and the walk must go on past it.
  link_->ClassFilter = model_.Doc();
  EXPECT_EQ(Walk(*reader), (std::vector<std::string>{"1", "3"}));
  // The first value in the list's order (a keyless list puts the newest element first).
  EXPECT_EQ(TextOf(FirstRouteValue(*reader, refs_, link_, 0).get()), "3");
  // Starting from the attribute gives the same first value as the call above; without a starting
  // attribute, as in the next line, there is nothing to read.
  EXPECT_EQ(TextOf(ReadRouteValue(*reader, refs_, nullptr, 0, link_).get()), "3");
  EXPECT_EQ(TextOf(ReadRouteValue(*reader, nullptr, nullptr, 0, link_).get()), "<nil>");
}

TEST_F(RouteIteratorTest, AnImpulsesSourceIsSkippedAlsoUnderARootTag) {
  const TIDO a1 = NewWith(model_.Doc(), 1);
  const TIDO a2 = NewWith(model_.Doc(), 2);
  const TIDO a3 = NewWith(model_.Doc(), 3);
  // The impulse is given a plain pointer to this object, so it is declared first and outlives the
  // impulse.
  std::unique_ptr<TStructVal> source = TStructVal::CreateByID(a2);
  TIncomingImpulse impulse;
  impulse.SetObject(source.get());
  std::unique_ptr<TStructVal> plain = NewReader({a1, a2, a3});
  EXPECT_EQ(Walk(*plain, &impulse), (std::vector<std::string>{"1", "3"}));
  // The tag changes the stored address of a2 but not the object it names, and the skip must still
  // recognize the object.
  std::unique_ptr<TStructVal> tagged = NewReader({a1, a2, a3}, {0, 2, 0});
  EXPECT_EQ(Walk(*tagged, &impulse), (std::vector<std::string>{"1", "3"}));
  // The control: without an impulse the tagged reference is read like the others, so the skip
  // above was not caused by its tag.
  EXPECT_EQ(Walk(*tagged), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(RouteIteratorTest, ARootTagFilterPassesOnlyAddressesWithThatTag) {
  const TIDO a1 = NewWith(model_.Doc(), 1);
  const TIDO a2 = NewWith(model_.Doc(), 2);
  // The first object is listed twice under different tags, so the filter has to judge each address
  // and not the object behind it.
  std::unique_ptr<TStructVal> reader = NewReader({a1, a2, a1}, {1, 2, 300});
  link_->RootTagFilter = 2;
  EXPECT_EQ(Walk(*reader), (std::vector<std::string>{"2"}));
  // 0 switches the filter off. The object listed twice is then yielded twice, with no merging of
  // duplicates.
  link_->RootTagFilter = 0;
  // Without the filter every reference passes, whatever its tag.
  EXPECT_EQ(Walk(*reader), (std::vector<std::string>{"1", "1", "2"}));
}

TEST_F(RouteIteratorTest, AParametersSourceAttributeIsAtItsRoutesFarEnd) {
  TAttr* total = test::TEngineModel::AddAttr(reader_, "Итого", model_.Std(kIDTNumber));
  // A decoy with a different Code1, added before the wanted socket: a search that took the first
  // socket of the attribute would stop here.
  TSocket* other_param = test::TEngineModel::AddSocket(total, {.Kind = skMain, .Vector = svIn});
  other_param->Code1 = 1;
  other_param->Code2 = 2;
  TSocket* param = test::TEngineModel::AddSocket(total, {.Kind = skMain, .Vector = svIn, .Element = 0});
  param->Code1 = 2;
  param->Code2 = 2;
  param->GetS = link_;
  param->GetA = refs_;
  // Differs from the parameter socket's own element 0, so the 4 expected below can come only from
  // the far end of the route.
  source_->Element = 4;
  int32_t element = -1;
  EXPECT_EQ(ParamSourceAttr(2, element, 2, 0, *total), amount_);
  EXPECT_EQ(element, 4);
  // When no parameter matches, the result is null and the element is reset to 0 instead of keeping
  // the 4 from the call before.
  EXPECT_EQ(ParamSourceAttr(3, element, 2, 0, *total), nullptr);  // another place
  EXPECT_EQ(element, 0);
  EXPECT_EQ(RouteEnd(param), source_);
  // The search starts from a null cursor and moves it to each match in turn; the loop ends after
  // one, as the decoy does not count.
  TSocket* cursor = nullptr;
  int found = 0;
  while (NextParamSocket(2, cursor, 2, 0, *total)) ++found;
  EXPECT_EQ(found, 1);
}

// Here a get has to run the set route as well: to find the reader's count, the iterator walks from
// the document back over its list of readers. Both directions are therefore wired and both sets of
// references written.
TEST_F(RouteIteratorTest, IterativeMemoryCountsTheReadersOfTheSourceUpToTheFarObject) {
  TFuncManager registry;
  const int32_t count = registry.RegisterFuncClass(fkOutgoing, TDECountOut::StaticClass());
  source_->SetOutFunc(registry.CreateFunc(fkOutgoing, count, 0, amount_));
  // The source's readers: back references of the document to the readers' main socket.
  TAttr* back = test::TEngineModel::AddAttr(model_.Doc(), "Читатели", model_.Root(),
                                            MakeValuePhysic(0, 1, vmOutside, vcSimple));
  TAttr* total = test::TEngineModel::AddAttr(reader_, "Итого", model_.Std(kIDTNumber));
  TSocket* reader_main = test::TEngineModel::AddSocket(total, {.Kind = skMain, .Vector = svIn});
  TSocket* back_link = test::TEngineModel::AddSocket(back, {.Kind = skTrpSet});
  // The way back: source_ leads to back_link on the document's list, and that leads to reader_main
  // on the readers' total. As with the get side, each socket is paired with the attribute that
  // holds it.
  back_link->SetS = reader_main;
  back_link->SetA = total;
  source_->SetS = back_link;
  source_->SetA = back;

  std::unique_ptr<TStructVal> doc = NewObject();
  WriteStoredValue(*doc, amount_->IDA, Number(9).get(), 0);
  std::vector<std::unique_ptr<TStructVal>> readers;
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = model_.Root();
  list->Method = vmOutside;
  for (int i = 0; i < 3; ++i) {
    // The forward reference is written here and the backward one collected in the list. The
    // readers are kept alive because each is the start of a walk below.
    readers.push_back(NewReader({doc->ObjectID()}));
    list->Add(nullptr, TAtomDataAddr::CreateFor(readers.back()->ObjectID()).get());
  }
  doc->WriteAttr(back->IDA, 0, list.get());
  std::vector<std::string> counts;
  for (auto& reader : readers) {
    // A fresh iterator for each reader restarts the count, which stops when the walk over the
    // document's list reaches that reader.
    TGetIterator it(reader.get(), nullptr, nullptr, reader.get(), 0, link_, refs_);
    ASSERT_TRUE(it.Next());
    counts.push_back(TextOf(it.Value->Val()) + "/" + TextOf(it.Second->Val()));
  }
  // The counts depend on the order of the list, so the test fixes that the three positions 1, 2
  // and 3 are each given once, not which reader has which.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::string>{"1/9", "2/9", "3/9"}));

  // A reader the source does not list gets the empty result.
  std::unique_ptr<TStructVal> stranger = NewReader({doc->ObjectID()});
  TGetIterator it(stranger.get(), nullptr, nullptr, stranger.get(), 0, link_, refs_);
  ASSERT_TRUE(it.Next());
  ASSERT_NE(it.Value, nullptr);
  EXPECT_TRUE(it.Value->Val()->IsEmpty());
  EXPECT_EQ(it.Second, nullptr);
}

// The opposite direction to the get tests: it starts at the changed document's back_link and
// visits the objects its list names, setting the current object and the socket to be served there.
TEST_F(RouteIteratorTest, ASetIteratorReachesEveryReaderOfAChangedObject) {
  // Backwards: from a document over its back references to the readers' main socket.
  TAttr* back = test::TEngineModel::AddAttr(model_.Doc(), "Читатели", model_.Root(),
                                            MakeValuePhysic(0, 1, vmOutside, vcSimple));
  TAttr* total = test::TEngineModel::AddAttr(reader_, "Итого", model_.Std(kIDTNumber));
  TSocket* reader_main = test::TEngineModel::AddSocket(total, {.Kind = skMain, .Vector = svIn});
  TSocket* back_link = test::TEngineModel::AddSocket(back, {.Kind = skTrpSet});
  back_link->SetS = reader_main;
  back_link->SetA = total;
  std::unique_ptr<TStructVal> doc = NewObject();
  std::vector<TIDO> readers;
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = model_.Root();
  list->Method = vmOutside;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(NewReader({doc->ObjectID()})->ObjectID());
    list->Add(nullptr, TAtomDataAddr::CreateFor(readers.back()).get());
  }
  doc->WriteAttr(back->IDA, 0, list.get());
  TSetIterator it(doc.get(), 0, back_link, back);
  std::vector<TIDO> reached;
  while (it.Next()) {
    reached.push_back(it.CurObj->ObjectID());
    EXPECT_EQ(it.CurSocket, reader_main);
  }
  // Sorted because the list has its own order. The expected readers stay in creation order, so the
  // comparison relies on object numbers rising as objects are created.
  std::sort(reached.begin(), reached.end());
  EXPECT_EQ(reached, readers);

  // The referenced objects of the back references, null addresses passed over.
  auto values = std::make_unique<TAllAttrValsIterator>(*doc, back->IDA);
  // Takes over the value iterator, which is moved in and must not be used afterwards, and turns
  // each address it yields into an object.
  TDObjIterator objects(std::move(values));
  std::vector<TIDO> seen;
  while (objects.Next()) seen.push_back(objects.Current()->ObjectID());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, readers);
  // Read after the walk has run out, when it holds the total of objects yielded.
  EXPECT_EQ(objects.Count, 3);
}

}  // namespace
}  // namespace qx
