/*
 * Checks the model's value objects, from single atoms up to saved components. The first tests
 * build values by hand and cover copying, ownership by references, typed access, comparison and
 * storage. The tests on ValueEngine() depend on the declaration set by SetMDecl, so their fixture
 * sets that pointer before a test and clears it afterwards. They follow a type to its atom class,
 * to the atom made from raw bytes and to the cell that carries it. The last fixture changes the
 * shared list of value classes, and puts it back, to save and load an object whose properties are
 * values.
 */
#include "model/values/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms_time.h"
#include "model/tests/standard_types.h"
#include "model/values/dobj_ref.h"
#include "foundation/components/component_saver.h"
#include "model/atoms/value_cells.h"
#include "model/declared/decl_attrs.h"
#include "model/values/list_values.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

std::unique_ptr<TAtomVal> Float(Extended x) { return std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(x)); }

TEST(Values, CloneGivesAnIndependentValueAndNilForNil) {
  EXPECT_EQ(TCustomVal::Clone(nullptr), nullptr);
  auto value = Float(2.5);
  value->Method = vmOutside;
  std::unique_ptr<TCustomVal> copy = value->Clone();
  ASSERT_NE(dynamic_cast<TAtomVal*>(copy.get()), nullptr);
  EXPECT_NE(ValAtom(copy.get()), ValAtom(value.get()));
  EXPECT_EQ(copy->Method, vmOutside);
  // Writing 7 into the original would show through in the copy if both shared one atom.
  SetValFloat(value.get(), 7);
  EXPECT_EQ(ValFloat(copy.get()), 2.5L);
}

TEST(Values, ReferencesOwnWhatTheySay) {
  auto value = Float(1);
  TValRef owning(std::move(value));
  TCustomVal* before = owning.Val();
  // Own on a reference that already owns must change nothing: the unchanged pointer shows that no
  // copy was made.
  owning.Own();
  EXPECT_EQ(owning.Val(), before);
  EXPECT_TRUE(owning.Owned());

  TValRef empty(nullptr);
  empty.Own();
  EXPECT_EQ(empty.Val(), nullptr);

  // A borrowed value is copied when the reference takes ownership; the original stays its owner's.
  auto kept = Float(3);
  std::unique_ptr<TValRef> borrowed = TValRef::Borrow(kept.get());
  EXPECT_FALSE(borrowed->Owned());
  borrowed->Own();
  EXPECT_TRUE(borrowed->Owned());
  EXPECT_NE(borrowed->Val(), kept.get());
  EXPECT_EQ(ValFloat(borrowed->Val()), 3.0L);
  // Share refers to the same object without owning it, so borrowed has to outlive shared.
  // Destruction in reverse order of declaration sees to that here.
  std::unique_ptr<TValRef> shared = borrowed->Share();
  EXPECT_FALSE(shared->Owned());
  EXPECT_EQ(shared->Val(), borrowed->Val());
  EXPECT_EQ(TValRef::Share(nullptr), nullptr);
}

TEST(Values, TakeGivesTheHeldValueOrACopy) {
  // The held value itself leaves; the reference still names it but no longer frees it.
  auto value = Float(4);
  TCustomVal* held = value.get();
  TValRef owning(std::move(value));
  // The value now belongs to taken, and held stays valid just as long as taken keeps it. The
  // reference must not free it too, or it would be freed twice.
  std::unique_ptr<TCustomVal> taken = owning.Take();
  EXPECT_EQ(taken.get(), held);
  EXPECT_FALSE(owning.Owned());
  EXPECT_EQ(owning.Val(), held);

  // A value held elsewhere is copied; its holder keeps it.
  auto kept = Float(5);
  std::unique_ptr<TValRef> borrowed = TValRef::Borrow(kept.get());
  std::unique_ptr<TCustomVal> copy = borrowed->Take();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), kept.get());
  EXPECT_EQ(ValFloat(copy.get()), 5.0L);

  EXPECT_EQ(TValRef(nullptr).Take(), nullptr);
}

TEST(Values, TypedAccessorsGiveDefaultsForNilAndRefuseOtherAtoms) {
  // A nil value gives the caller's default, and RefLogic without one gives false. A default does
  // not cover a wrong atom class: reading a string as a float throws EInvalidCast.
  EXPECT_TRUE(ValLogic(nullptr, true));
  TValRef empty(nullptr);
  EXPECT_FALSE(RefLogic(&empty));
  EXPECT_FALSE(RefLogic(nullptr));
  EXPECT_EQ(ValString(nullptr, "x"), "x");
  auto text = std::make_unique<TAtomVal>(TAtomString::CreateFrom("слово"));
  EXPECT_EQ(ValString(text.get()), "слово");
  EXPECT_THROW(ValFloat(text.get()), EInvalidCast);
  EXPECT_THROW(SetValLogic(text.get(), true), EInvalidCast);
  auto truth = std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(true));
  EXPECT_TRUE(ValLogic(truth.get()));
  EXPECT_TRUE(RefLogic(TValRef::Borrow(truth.get()).get()));
}

TEST(Values, CompareOpByOperation) {
  auto one = Float(1);
  auto two = Float(2);
  auto other_one = Float(1);
  struct TCase {
    TOperation Operation;
    bool Less;   // 1 op 2
    bool Equal;  // 1 op 1
  };
  const std::vector<TCase> cases = {
      {coEqual, false, true},    {coNotEqual, true, false}, {coMore, false, false},
      {coMoreEqual, false, true}, {coLess, true, false},     {coLessEqual, true, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(one->CompareOp(c.Operation, *two), c.Less) << OperationName(c.Operation);
    EXPECT_EQ(one->CompareOp(c.Operation, *other_one), c.Equal) << OperationName(c.Operation);
  }
  // 2 compared with 1 gives 2, so the result must not be read as the difference of the values.
  EXPECT_EQ(two->Compare(*one), 2);
  EXPECT_TRUE(one->Equals(*other_one));
  for (TOperation op : {doAdd, doTransfer, coInside})
    EXPECT_EQ(ErrorText([&] { one->CompareOp(op, *two); }), "case Operation of: out of range");
}

TEST(Values, AtomValuesThroughAStorePoint) {
  std::unique_ptr<HDSPPtr> holder = HDSPPtr::CreateEmpty(true);
  HDSPPtr& point = *holder;
  point.Enter(3);
  // SaveTo writes at the position the point has entered and sets its kind, by which loading later
  // tells data from null.
  Float(4.5)->SaveTo(point);
  EXPECT_EQ(point.Kind(), dkData);
  auto read = std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>());
  read->LoadFromStorePoint(point, false);
  EXPECT_EQ(ValFloat(read.get()), 4.5L);
  EXPECT_FALSE(ValAtom(read.get())->IsNull());

  // A cell of kind 2 reads as null even when it still holds data.
  point.SetKind(dkNull);
  // The value still holds 4.5 here, so a null result shows that loading drops the old data.
  read->LoadFromStorePoint(point, false);
  EXPECT_TRUE(ValAtom(read.get())->IsNull());

  // A value without data is written as kind 2.
  std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>())->SaveTo(point);
  EXPECT_EQ(point.Kind(), dkNull);
  point.Leave();
  point.Enter(4);
  read->LoadFromStorePoint(point, true);  // no cell at all
  EXPECT_TRUE(ValAtom(read.get())->IsNull());
}

TEST(Values, DebugTexts) {
  EXPECT_EQ(TCustomVal::DebugText(nullptr), "[nil]");
  auto value = Float(2);
  // Complex is set by hand while the atom remains a plain float, so the text reports the value's
  // field and not the atom's class.
  value->Complex = vcInterval;
  EXPECT_EQ(TCustomVal::DebugText(value.get()), "TAtomVal/Type=nil/vmInside/vcInterval/val ... 2");
  TArrayVal array;
  EXPECT_EQ(array.GetText(), "[не реализовано]");
  EXPECT_EQ(ErrorText([&] { array.SetText("1"); }), "нет реализации");
}

TEST(DObjRef, ExtractTakesOnlyWhatTheReferenceOwns) {
  auto value = std::make_unique<TStructVal>();
  std::unique_ptr<TDObjRef> borrowed = TDObjRef::Borrow(value.get());
  EXPECT_FALSE(borrowed->Owned());
  EXPECT_EQ(borrowed->Extract(), nullptr);
  EXPECT_EQ(borrowed->Val(), value.get());

  TDObjRef owning(std::move(value));
  EXPECT_TRUE(owning.Owned());
  TStructVal* held = owning.Val();
  std::unique_ptr<TStructVal> taken = owning.Extract();
  EXPECT_EQ(taken.get(), held);
  // Unlike TValRef::Take, which goes on naming the value it gave up, Extract leaves the reference
  // empty.
  EXPECT_EQ(owning.Val(), nullptr);
  EXPECT_FALSE(owning.Owned());

  // A held value is freed when the reference is pointed elsewhere (the sanitizer sees a leak otherwise).
  owning.Reset(std::make_unique<TStructVal>());
  owning.Refer(taken.get());
  EXPECT_FALSE(owning.Owned());
  EXPECT_EQ(owning.Val(), taken.get());
}

class ValueEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
  }
  // The declaration dies with the fixture, so the global pointer is cleared first and cannot be
  // left dangling.
  void TearDown() override { SetMDecl(nullptr); }

  TType* Type(int32_t idt) { return decl_.TypeByID(idt); }

  TDeclaration decl_;
};

TEST_F(ValueEngineTest, NewValueByShape) {
  struct TCase {
    int32_t IDT;
    uint8_t Array, List, Method, Complex;
    std::string Made;  // class name, class name and atom class, or the error
  };
  // Array outranks List: type 10 with both set to 1 gives TArrayVal, not TInnerListVal. With Array
  // 0, List chooses between an atom (0), an inner list (1) and an outer list (2). For an atom, the
  // type and Complex then decide the class, so type 11 as an interval gives TAtomRange. Type 29 is
  // a structure: held outside, it becomes a data address, and held inside as a single value it is
  // refused.
  const std::vector<TCase> cases = {
      {10, 0, 0, vmInside, vcSimple, "TAtomVal TAtomString"},
      {15, 0, 0, vmInside, vcSimple, "TAtomVal TAtomFloat"},
      {4, 0, 0, vmInside, vcSimple, "TAtomVal TAtomLogic"},
      {27, 0, 0, vmInside, vcSimple, "TAtomVal TAtomFloat"},
      {11, 0, 0, vmInside, vcInterval, "TAtomVal TAtomRange"},
      {29, 0, 0, vmOutside, vcSimple, "TAtomVal TAtomDataAddr"},
      {10, 0, 1, vmInside, vcSimple, "TInnerListVal"},
      {29, 0, 2, vmOutside, vcSimple, "TOuterListVal"},
      {10, 1, 1, vmInside, vcSimple, "TArrayVal"},
      {10, 2, 0, vmInside, vcSimple, "CASE OUT OF RANGE: Struct"},
      {10, 0, 3, vmInside, vcSimple, "CASE OUT OF RANGE: AElem"},
      {10, 0, 0, vmInside, 2, "CASE OUT OF RANGE: AComplex"},
      {29, 0, 0, vmInside, vcSimple, "IF ... ELSE ...: vmInside: точка не реализована. М.б. и не должна быть реализована"},
      {29, 0, 0, 2, vcSimple, "CASE OUT OF RANGE: AMethod"},
      {1, 0, 0, vmInside, vcSimple, "IF ... ELSE ...: AAType.isAtom, AAType.isStruct, ... "},
  };
  for (const TCase& c : cases) {
    std::string made;
    // If NewValue throws, made stays empty and the error text is compared instead, so one column
    // of the table serves both outcomes.
    const std::string error = ErrorText([&] {
      std::unique_ptr<TCustomVal> value = ValueEngine().NewValue(Type(c.IDT), c.Array, c.List, c.Method, c.Complex);
      made = value->ClassName();
      if (TAtomValue* atom = ValAtom(value.get())) {
        made += " " + atom->ClassName();
        EXPECT_TRUE(atom->IsNull()) << c.IDT;
      }
      EXPECT_EQ(value->Entity, Type(c.IDT));
      EXPECT_EQ(value->Method, c.Method);
      EXPECT_EQ(value->Complex, c.Complex);
    });
    EXPECT_EQ(error == "<no error>" ? made : error, c.Made) << c.IDT << "/" << int(c.Array) << "/" << int(c.List);
  }
}

TEST_F(ValueEngineTest, AtomsFromRawData) {
  uint8_t day[4];
  // A date atom's data is four little-endian bytes: 738000 is 0x000B42D0 and is stored as D0 42 0B
  // 00.
  PutLE32(day, 738000);
  std::unique_ptr<TAtomVal> date = ValueEngine().NewAtomVal(Type(11), vcSimple, 4, day);
  EXPECT_EQ(ValDate(date.get()), 738000u);
  EXPECT_EQ(date->Entity, Type(11));
  // A structure's atom is a data address.
  auto address = TAtomDataAddr::CreateFor(42);
  std::unique_ptr<TAtomValue> atom = ValueEngine().NewAtom(Type(29), vcSimple, address->DataSize(), address->DataPointer());
  ASSERT_EQ(atom->ClassType(), TAtomDataAddr::Class());
  EXPECT_EQ(static_cast<TAtomDataAddr*>(atom.get())->ObjectID(), 42u);
  EXPECT_EQ(ValueEngine().AtomClassOf(999), nullptr);
  std::unique_ptr<TAtomVal> wrapped = ValueEngine().WrapAtom(Type(10), TAtomString::CreateFrom("a"), vcSimple);
  EXPECT_EQ(ValString(wrapped.get()), "a");
}

TEST_F(ValueEngineTest, AnAtomsClassComesFromTheStandardTypeItDescendsFrom) {
  // The class comes from the ancestors: money stands under 15, itself under the numeric root 14,
  // and gets TAtomFloat. The enumeration grade, with no standard value type above it, gets
  // TAtomIndex, while letter, also an enumeration but under 5, gets TAtomChar.
  TType* money = test::AddTestType(decl_, "Деньги", tkcAtomic, Type(15));
  TType* both = test::AddTestType(decl_, "Строка-логика", tkcAtomic, Type(10));
  both->Ancestors.Add(Type(4));  // declared after the string, still the lower standard type wins
  TType* grade = test::AddTestType(decl_, "Оценка", tkcEnumeration, Type(3));
  TType* letter = test::AddTestType(decl_, "Буква", tkcEnumeration, Type(5));
  TType* external = test::AddTestType(decl_, "Внешние данные", tkcExternal, Type(2));
  TType* document = test::AddTestType(decl_, "Документ", tkcAtomic, external);
  struct TCase {
    int32_t IDT;
    TAtomClass Class;
    const char* Name;
  };
  const TCase cases[] = {
      {4, TAtomLogic::Class(), "logic"},
      {5, TAtomChar::Class(), "character"},
      {6, TAtomOperation::Class(), "operation"},
      {7, TAtomDayOfWeek::Class(), "day of week"},
      {8, TAtomMonthOfYear::Class(), "month of year"},
      {10, TAtomString::Class(), "string"},
      {11, TAtomDate::Class(), "date"},
      {12, TAtomTime::Class(), "time"},
      {13, TAtomEvent::Class(), "event"},
      {14, TAtomFloat::Class(), "numeric root"},
      {15, TAtomFloat::Class(), "number, under the numeric root"},
      {money->IDT, TAtomFloat::Class(), "a user type two levels under the numeric root"},
      {both->IDT, TAtomLogic::Class(), "under string and logic"},
      {grade->IDT, TAtomIndex::Class(), "an enumeration of its own"},
      {letter->IDT, TAtomChar::Class(), "an enumeration under a standard type"},
      {29, TAtomDataAddr::Class(), "a class"},
      {external->IDT, TAtomExternal::Class(), "an external type"},
      {document->IDT, TAtomExternal::Class(), "a type under an external type"},
      {2, nullptr, "the atomic root"},
      {9, nullptr, "the unbounded root"},
      {0, nullptr, "no type"},
      {999, nullptr, "an IDT past the table"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ValueEngine().AtomClassOf(c.IDT), c.Class) << c.Name;
  // An external type's values hold external atoms, as a blob reference does.
  for (TType* type : {external, document}) {
    std::unique_ptr<TCustomVal> value = ValueEngine().NewValueByPhysic(type, PhysicSingle);
    ASSERT_NE(ValAtom(value.get()), nullptr) << type->Name;
    EXPECT_EQ(ValAtom(value.get())->ClassType(), TAtomExternal::Class()) << type->Name;
    const uint8_t bytes[4] = {7, 0, 0, 0};
    EXPECT_EQ(ValueEngine().NewAtom(type, vcSimple, 4, bytes)->ClassType(), TAtomExternal::Class()) << type->Name;
  }
}

// The same type is asked about after each change, so an answer remembered from before would fail
// here. A class may be cached only if a change of Kind, a change of Ancestors at the type or above
// it, or a new SetMDecl drops the cached answer.
TEST_F(ValueEngineTest, AnAtomsClassFollowsItsTypeWhenTheModelChanges) {
  TType* middle = test::AddTestType(decl_, "Промежуточный", tkcAtomic, Type(2));
  TType* code = test::AddTestType(decl_, "Код", tkcAtomic, middle);
  EXPECT_EQ(ValueEngine().AtomClassOf(code->IDT), nullptr);
  // AtomClassOf reports a type without an atom class by nil, but making an atom of such a type
  // throws.
  EXPECT_THROW(ValueEngine().NewTypeAtom(code->IDT, vcSimple, 0, nullptr), EQXException);

  // A standard type given to an ancestor two levels up.
  middle->Ancestors.Add(Type(10));
  EXPECT_EQ(ValueEngine().NewTypeAtom(code->IDT, vcSimple, 0, nullptr)->ClassType(), TAtomString::Class());
  // The type's own parents replaced.
  code->Ancestors.Clear();
  code->Ancestors.Add(Type(11));
  EXPECT_EQ(ValueEngine().NewTypeAtom(code->IDT, vcSimple, 0, nullptr)->ClassType(), TAtomDate::Class());
  // Made a structure.
  code->Kind = tkcStructure;
  // The type still has the date type 11 as its ancestor, so the structure kind outranks what the
  // ancestors would give.
  EXPECT_EQ(ValueEngine().AtomClassOf(code->IDT), TAtomDataAddr::Class());

  // Another declaration, holding the standard types only.
  TDeclaration other;
  test::BuildStandardTypes(other);
  SetMDecl(&other);
  EXPECT_EQ(ValueEngine().AtomClassOf(11), TAtomDate::Class());
  EXPECT_EQ(ValueEngine().AtomClassOf(code->IDT), nullptr);
  // The second declaration is destroyed when this test body ends, before TearDown runs, so the
  // global pointer goes back to decl_ first.
  SetMDecl(&decl_);
}

TEST_F(ValueEngineTest, AtomCellsCarryTheRegisteredClassNumber) {
  // The position in this list plus one is the number written into cells: 4 for a string, 9 for a
  // data address. Changing the order of registration would make cells written earlier read back as
  // another class.
  const std::vector<TAtomClass> numbered = {
      TAtomLogic::Class(), TAtomDayOfWeek::Class(), TAtomMonthOfYear::Class(), TAtomString::Class(),
      TAtomFloat::Class(), TAtomDate::Class(),      TAtomTime::Class(),        TAtomPath::Class(),
      TAtomDataAddr::Class(), TAtomExternal::Class()};
  for (size_t i = 0; i < numbered.size(); ++i) {
    const auto number = static_cast<int32_t>(i + 1);
    EXPECT_EQ(AtomClassByNumber(number), numbered[i]) << number;
    EXPECT_EQ(AtomClassNumber(numbered[i]), number);
  }

  struct TCase {
    const char* Name;
    std::unique_ptr<TAtomValue> Atom;
    std::vector<uint8_t> Head;  // the cell's first bytes
    int32_t Size;
  };
  auto range = TAtomRange::CreateFromBounds(TAtomDate::Class(), nullptr, nullptr);
  // The length is passed because the data contains zero bytes, at which a C string would end.
  range->LowBound()->SetData("\x01\x00\x00\x00", 4);
  auto address = TAtomDataAddr::CreateFor(0x01020304);
  // The size is read before address is moved into the table, since the moved-from pointer is null
  // and must not be called through.
  const int32_t address_size = address->DataSize();
  std::vector<TCase> cases;
  // A cell is a four-byte little-endian class number followed by the atom's data. A null string
  // leaves just the number, four bytes in all, while the one-letter string adds the single byte
  // 0xDF and makes five. A range has no registered number and is written with -1, four bytes of
  // 0xFF. Its eight bytes of data are two four-byte bounds, and the unset upper one takes its
  // place too.
  cases.push_back({"null string", std::make_unique<TAtomString>(), {4, 0, 0, 0}, 4});
  cases.push_back({"string", TAtomString::CreateFrom("Я"), {4, 0, 0, 0, 0xDF}, 5});
  cases.push_back({"data address", std::move(address), {9, 0, 0, 0}, 4 + address_size});
  cases.push_back({"range", std::move(range), {0xFF, 0xFF, 0xFF, 0xFF}, 4 + 8});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellHolder cell(AtomValueToCell(c.Atom.get()));
    ASSERT_EQ(CellDataSize(cell.get()), c.Size);
    const std::vector<uint8_t> head(CellData(cell.get()), CellData(cell.get()) + c.Head.size());
    EXPECT_EQ(head, c.Head);
    if (c.Size > 4) {
      EXPECT_EQ(std::memcmp(CellData(cell.get()) + 4, c.Atom->DataPointer(), static_cast<size_t>(c.Size - 4)), 0);
    }
    // Among these cases the range alone starts with 0xFF. Its number leads to no class, so the
    // general reader refuses it and there is no atom to compare.
    if (c.Head[0] == 0xFF) {
      EXPECT_EQ(ErrorText([&] { CellToAtomValue(cell.get()); }), "Класс атома не зарегистрирован: -1");
      continue;
    }
    std::unique_ptr<TAtomValue> back = CellToAtomValue(cell.get());
    EXPECT_EQ(back->ClassType(), c.Atom->ClassType());
    EXPECT_EQ(back->IsNull(), c.Atom->IsNull());
    EXPECT_TRUE(TAtomValue::Equals(back.get(), c.Atom.get()));
  }

  // A cell of an interval attribute is read into an interval of the attribute's type, whatever
  // number it carries.
  TAttr attr;
  // The cell does not say what its bounds are, so the attribute has to: type 11 makes both of them
  // dates.
  attr.AType = Type(11);
  attr.Physic = PhysicInterval;
  auto interval = TAtomRange::CreateFromBounds(TAtomDate::Class(), nullptr, nullptr);
  interval->LowBound()->SetData("\x05\x00\x00\x00", 4);
  interval->HighBound()->SetData("\x09\x00\x00\x00", 4);
  TCellHolder cell(AtomValueToCell(interval.get()));
  std::unique_ptr<TAtomValue> read = IntervalFromCell(&attr, cell.get());
  ASSERT_EQ(read->ClassType(), TAtomRange::Class());
  EXPECT_TRUE(TAtomValue::Equals(read.get(), interval.get()));
  // Two bytes are too few even for the class number, and the cell must end in an error, not in a
  // read past its end.
  TCellHolder stub(CellCreate(ctNone, "\x01\x00", 2));
  EXPECT_EQ(ErrorText([&] { IntervalFromCell(&attr, stub.get()); }), "Несовпадение типов");
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A value class of the kind the model's addresses are: one int32 of data.
class TTestAddrValue : public TCustomValue {
  QX_CLASS(TTestAddrValue, TCustomValue)

public:
  static uint8_t ClassCode() { return 77; }
  TValueClass ClassType() const override { return ValueClassOf<TTestAddrValue>(); }
  std::string AsText() const override { return std::to_string(key); }
  // A key of 0 counts as empty, and the saver leaves empty values out. Such a property therefore
  // loads as nil and not as an object whose key is 0.
  bool IsEmpty() const override { return key == 0; }
  // The cast is unchecked, so the caller must pass a value of this same class. Assign relies on
  // the same rule.
  bool Equals(const TCustomValue& other) const override { return key == static_cast<const TTestAddrValue&>(other).key; }
  int32_t DataSize() const override { return 4; }
  // Writing moves place past the four bytes written. The step has to agree with DataSize and
  // ReadData, or whatever follows in the buffer would be misread.
  void WriteData(uint8_t*& place) const override {
    PutLE32(place, static_cast<uint32_t>(key));
    place += 4;
  }
  void ReadData(const uint8_t*& place, const uint8_t* end) override {
    CheckRead(place, end, 4);
    key = static_cast<int32_t>(GetLE32(place));
    place += 4;
  }
  void Assign(const TCustomValue& source) override { key = static_cast<const TTestAddrValue&>(source).key; }

  int32_t key = 0;
};

class TValueHolder : public TPersistent {
  QX_CLASS(TValueHolder, TPersistent)

public:
  TTestAddrValue* Addr() const { return addr_.get(); }
  // The holder takes over the raw pointer and frees the object it had, so the caller passes a
  // fresh object and must not delete it.
  void SetAddr(TTestAddrValue* value) { addr_.reset(value); }
  TTestAddrValue* Other() const { return other_.get(); }
  void SetOther(TTestAddrValue* value) { other_.reset(value); }
  // The names given here are the ones by which the saved cells are looked up, so the test must ask
  // for exactly these.
  static void DeclareProperties(TPropertyDeclarer<TValueHolder>& d) {
    d.Class("Addr", &TValueHolder::Addr, &TValueHolder::SetAddr);
    d.Class("Other", &TValueHolder::Other, &TValueHolder::SetOther);
  }

private:
  std::unique_ptr<TTestAddrValue> addr_;
  std::unique_ptr<TTestAddrValue> other_;
};

class ValueObjectPropertiesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The list of value classes outlives the test, so its contents are remembered before the test
    // class joins it.
    saved_ = RegisteredValueClasses();
    RegisterValueClasses({ValueClassOf<TTestAddrValue>()});
    InitValueEngineUnit();
  }
  void TearDown() override {
    // The engine's hooks go first, then the list is emptied, which drops the test class, and the
    // remembered classes return in their former order.
    DoneValueEngineUnit();
    ClearValueClasses();
    for (TValueClass cls : saved_) RegisterValueClasses({cls});
  }
  std::vector<TValueClass> saved_;
};

TEST_F(ValueObjectPropertiesTest, AValuePropertyIsSavedAsAValueCellAndLoadedBack) {
  TValueHolder holder;
  holder.SetAddr(new TTestAddrValue);
  holder.Addr()->key = 4242;
  holder.SetOther(new TTestAddrValue);  // empty: not written
  TObjMaker maker = TObjMaker::CreateNew();
  TComponentSaver::SaveTo(holder, maker);
  PCell cell = TComponentSaver::ReadNamedValue(maker, "Addr");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(CellType(cell), ctValue);
  EXPECT_EQ(CellData(cell)[0], 77);
  EXPECT_EQ(TComponentSaver::ReadNamedValue(maker, "Other"), nullptr);

  TValueHolder loaded;  // holds no objects: the loader makes them
  TComponentSaver::LoadFrom(loaded, maker);
  ASSERT_NE(loaded.Addr(), nullptr);
  EXPECT_EQ(loaded.Addr()->key, 4242);
  EXPECT_EQ(loaded.Other(), nullptr);

  // Without the value engine's hooks the saver knows no value classes.
  DoneValueEngineUnit();
  TObjMaker other = TObjMaker::CreateNew();
  EXPECT_NE(ErrorText([&] { TComponentSaver::SaveTo(holder, other); }), "<no error>");
}

}  // namespace
}  // namespace qx
