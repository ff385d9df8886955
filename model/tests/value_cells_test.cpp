/*
 * Checks how values are turned into cells and back. A value cell holds one byte with the class
 * code, followed by the data that the class's WriteData puts out; reading looks the class up by
 * that code and lets its ReadData take in the rest. Small test classes cover fixed data, no data,
 * text of any length and a code used twice. The class registry is shared by the whole process, so
 * the fixture saves it, fills it in a fixed order and restores it after each test.
 */
#include "model/atoms/value_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using Bytes = std::vector<uint8_t>;

// An address of two numbers, under the code of type addresses.
class TTestTypeAddr : public TCustomValue {
public:
  static uint8_t ClassCode() { return 1; }
  TValueClass ClassType() const override { return ValueClassOf<TTestTypeAddr>(); }

  uint32_t IDT = 0;
  uint32_t Extra = 0;

  std::string AsText() const override { return "IDT=" + std::to_string(IDT); }
  // Extra does not count: the address (0, 5) is empty although it is not equal to (0, 0).
  bool IsEmpty() const override { return IDT == 0; }
  // The cast is unchecked, so the caller must have made sure that both values are of this class;
  // CustomValuesEqual does not pass on values of different classes.
  bool Equals(const TCustomValue& other) const override {
    const auto& o = static_cast<const TTestTypeAddr&>(other);
    return IDT == o.IDT && Extra == o.Extra;
  }
  // Must match what WriteData writes and ReadData takes, here two numbers of 4 bytes.
  int32_t DataSize() const override { return 8; }
  void WriteData(uint8_t*& place) const override {
    PutLE32(place, IDT);
    PutLE32(place + 4, Extra);
    place += 8;
  }
  void ReadData(const uint8_t*& place, const uint8_t* end) override {
    // The check comes before the first assignment, so data that are too short leave both fields as
    // they were.
    CheckRead(place, end, 8);
    IDT = GetLE32(place);
    Extra = GetLE32(place + 4);
    place += 8;
  }
  void Assign(const TCustomValue& source) override {
    const auto& s = static_cast<const TTestTypeAddr&>(source);
    IDT = s.IDT;
    Extra = s.Extra;
  }
};

// A second class under the same code, registered after the first.
class TTestShadow : public TTestTypeAddr {
public:
  // ClassCode is inherited, so cells of this class carry code 1 as well and cannot be told from
  // those of TTestTypeAddr.
  TValueClass ClassType() const override { return ValueClassOf<TTestShadow>(); }
};

// A value without data, under the code of attribute addresses; keeps the default AsText, and its
// Equals must never be reached for values of another class.
class TTestMarker : public TCustomValue {
public:
  static uint8_t ClassCode() { return 2; }
  TValueClass ClassType() const override { return ValueClassOf<TTestMarker>(); }
  bool Equals(const TCustomValue&) const override {
    ADD_FAILURE() << "Equals reached";
    return true;
  }
  void WriteData(uint8_t*&) const override {}
  void ReadData(const uint8_t*&, const uint8_t*) override {}
  void Assign(const TCustomValue&) override {}
};

// A text of any length, under the code of form addresses; counts its living instances.
class TTestForm : public TCustomValue {
public:
  // Only the default constructor adds to the count, so instances are made with it and filled
  // afterwards, as Form does.
  static inline int Alive = 0;
  TTestForm() { ++Alive; }
  ~TTestForm() override { --Alive; }
  static uint8_t ClassCode() { return 10; }
  TValueClass ClassType() const override { return ValueClassOf<TTestForm>(); }

  std::string Name;

  bool Equals(const TCustomValue& other) const override { return Name == static_cast<const TTestForm&>(other).Name; }
  int32_t DataSize() const override { return 4 + static_cast<int32_t>(Name.size()); }
  void WriteData(uint8_t*& place) const override {
    PutLE32(place, static_cast<uint32_t>(Name.size()));
    // The text goes in without a terminating zero; the length in front of it tells where it ends.
    Name.copy(reinterpret_cast<char*>(place + 4), Name.size());
    place += 4 + Name.size();
  }
  void ReadData(const uint8_t*& place, const uint8_t* end) override {
    CheckRead(place, end, 4);
    const uint32_t n = GetLE32(place);
    place += 4;
    // The length comes from the cell itself and must be checked against the bytes left before it
    // is used. The first check covers only the 4 bytes of the length field.
    CheckRead(place, end, n);
    Name.assign(reinterpret_cast<const char*>(place), n);
    place += n;
  }
  void Assign(const TCustomValue& source) override { Name = static_cast<const TTestForm&>(source).Name; }
};

class ValueCellsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The list is copied before it is cleared, so that TearDown can put back the classes
    // registered before the test.
    saved_ = RegisteredValueClasses();
    ClearValueClasses();
    // The order matters: TTestTypeAddr comes before TTestShadow, which shares its code, and
    // TTestForm, added by a second call, ends up at index 3.
    RegisterValueClasses({ValueClassOf<TTestTypeAddr>(), ValueClassOf<TTestMarker>(), ValueClassOf<TTestShadow>()});
    RegisterValueClasses({ValueClassOf<TTestForm>()});
  }
  void TearDown() override {
    ClearValueClasses();
    // The saved order is kept, since the first class registered under a code is the one that is
    // found.
    for (TValueClass cls : saved_) RegisterValueClasses({cls});
  }

  static std::unique_ptr<TTestTypeAddr> TypeAddr(uint32_t idt, uint32_t extra) {
    auto v = std::make_unique<TTestTypeAddr>();
    v->IDT = idt;
    v->Extra = extra;
    return v;
  }
  static std::unique_ptr<TTestForm> Form(std::string name) {
    auto v = std::make_unique<TTestForm>();
    v->Name = std::move(name);
    return v;
  }

private:
  std::vector<TValueClass> saved_;
};

TEST_F(ValueCellsTest, ValuesRoundTripThroughCells) {
  std::vector<std::unique_ptr<TCustomValue>> values;
  values.push_back(TypeAddr(0, 0));
  values.push_back(TypeAddr(1, 2));
  // The largest number and one with only the top bit set would show a sign or width error in the
  // conversion.
  values.push_back(TypeAddr(0xFFFFFFFF, 0x80000000));
  values.push_back(Form(""));
  values.push_back(Form("форма"));
  values.push_back(Form(std::string(100000, 'x')));
  values.push_back(std::make_unique<TTestMarker>());
  for (const auto& v : values) {
    SCOPED_TRACE(v->ClassName());
    TCellHolder cell(v->ToCell());
    EXPECT_EQ(CellType(cell.get()), ctValue);
    // The extra byte is the class code: the empty form has 4 bytes of data, its length, and makes
    // a cell of 5.
    EXPECT_EQ(CellDataSize(cell.get()), v->DataSize() + 1);
    EXPECT_EQ(CellData(cell.get())[0], v->ClassCode());
    EXPECT_EQ(ValueClassOfCell(cell.get()), v->ClassType());
    auto back = CreateValueFromCell(cell.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ClassType(), v->ClassType());
    // The marker is left out because its Equals reports a test failure whenever it is called.
    if (v->ClassType() != ValueClassOf<TTestMarker>()) {
      EXPECT_TRUE(CustomValuesEqual(back.get(), v.get()));
    }
    TCellHolder again(back->ToCell());
    EXPECT_EQ(CellBytes(again.get()), CellBytes(cell.get()));
  }
}

TEST_F(ValueCellsTest, CellLayout) {
  TCellHolder cell(TypeAddr(0x04030201, 7)->ToCell());
  // The code 1 comes first, then each number with its lowest byte in front: 0x04030201 gives 1, 2,
  // 3, 4 and 7 gives 7, 0, 0, 0.
  EXPECT_EQ(CellBytes(cell.get()), (Bytes{1, 1, 2, 3, 4, 7, 0, 0, 0}));
}

// Null stands for "no value" in both directions and is not an error here, unlike LoadFromCell on
// an existing object, which refuses a null cell.
TEST_F(ValueCellsTest, NilValueAndNilCell) {
  EXPECT_EQ(TCustomValue::ToCell(nullptr).get(), nullptr);
  EXPECT_EQ(CreateValueFromCell(nullptr), nullptr);
  EXPECT_EQ(TCustomValue::Clone(nullptr), nullptr);
  EXPECT_EQ(ValueClassOfCell(nullptr), nullptr);
}

TEST_F(ValueCellsTest, ValueWithoutDataMakesOneByteCell) {
  TTestMarker marker;
  TCellHolder cell(marker.ToCell());
  EXPECT_EQ(CellBytes(cell.get()), (Bytes{2}));
  auto back = CreateValueFromCell(cell.get());
  EXPECT_EQ(back->ClassType(), ValueClassOf<TTestMarker>());
}

TEST_F(ValueCellsTest, WrongCodeIsATypeMismatchAndChangesNothing) {
  auto addr = TypeAddr(5, 6);
  // The form's cell carries code 10 where the address expects 1, so it is refused before any data
  // are read and both fields keep their values.
  TCellHolder form_cell(Form("abc")->ToCell());
  EXPECT_EQ(ErrorText([&] { addr->LoadFromCell(form_cell.get()); }), "Несовпадение типов");
  EXPECT_EQ(addr->IDT, 5u);
  EXPECT_EQ(addr->Extra, 6u);
  // A cell that is no value cell at all.
  TCellHolder int_cell(IntCell(1));
  EXPECT_EQ(ErrorText([&] { addr->LoadFromCell(int_cell.get()); }), "Несовпадение типов");
  // A value cell with no bytes lacks even the class code, so no class can be looked up for it.
  TCellHolder empty(CellCreate(ctValue, nullptr, 0));
  EXPECT_EQ(ErrorText([&] { CreateValueFromCell(empty.get()); }), "Несовпадение типов");
  EXPECT_EQ(ErrorText([&] { addr->LoadFromCell(nullptr); }), "Несовпадение типов");
}

TEST_F(ValueCellsTest, DataThatDoNotFitTheClassAreRefused) {
  TCellHolder good(TypeAddr(1, 2)->ToCell());
  const Bytes bytes = CellBytes(good.get());
  // Of the 9 bytes, 1 leaves the code alone, 4 cuts through the first number and 8 is one byte
  // short.
  for (size_t cut : {size_t{1}, size_t{4}, bytes.size() - 1}) {
    TCellHolder shorter(CellCreate(ctValue, bytes.data(), static_cast<int32_t>(cut)));
    EXPECT_EQ(ErrorText([&] { CreateValueFromCell(shorter.get()); }), "Несовпадение размера данных") << cut;
  }
  Bytes longer = bytes;
  // One byte too many is refused as well: the class has to use up the data exactly.
  longer.push_back(0);
  TCellHolder longer_cell(CellCreate(ctValue, longer.data(), static_cast<int32_t>(longer.size())));
  EXPECT_EQ(ErrorText([&] { CreateValueFromCell(longer_cell.get()); }), "Несовпадение размера данных");
  // A length field that points past the end.
  const Bytes lying = {10, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  // The code 10 selects TTestForm, whose length field then claims 0x7FFFFFFF bytes while a single
  // one follows.
  TCellHolder lying_cell(CellCreate(ctValue, lying.data(), static_cast<int32_t>(lying.size())));
  EXPECT_EQ(ErrorText([&] { CreateValueFromCell(lying_cell.get()); }), "Несовпадение размера данных");
}

TEST_F(ValueCellsTest, UnknownCode) {
  const uint8_t data[] = {7};
  TCellHolder cell(CellCreate(ctValue, data, 1));
  EXPECT_EQ(FindValueClass(7), nullptr);
  // Asking for the class of an unknown code gives null; creating a value from such a cell raises
  // an error that names the code.
  EXPECT_EQ(ValueClassOfCell(cell.get()), nullptr);
  EXPECT_EQ(ErrorText([&] { CreateValueFromCell(cell.get()); }), "Неизвестный код класса значения: 7");
}

TEST_F(ValueCellsTest, FirstRegisteredClassWins) {
  EXPECT_EQ(FindValueClass(1), ValueClassOf<TTestTypeAddr>());
  TTestShadow shadow;
  shadow.IDT = 9;
  TCellHolder cell(shadow.ToCell());
  // The shadow's cell comes back as the first class under code 1, with its data intact.
  auto back = CreateValueFromCell(cell.get());
  EXPECT_EQ(back->ClassType(), ValueClassOf<TTestTypeAddr>());
  EXPECT_EQ(static_cast<TTestTypeAddr&>(*back).IDT, 9u);
  // The second class under a code stays in the list although a search by code does not reach it.
  EXPECT_EQ(RegisteredValueClasses().size(), 4u);
  EXPECT_EQ(RegisteredValueClasses()[3], ValueClassOf<TTestForm>());
}

TEST_F(ValueCellsTest, EqualityEmptinessAndText) {
  TTestMarker marker;
  auto addr = TypeAddr(1, 0);
  EXPECT_TRUE(CustomValuesEqual(nullptr, nullptr));
  EXPECT_FALSE(CustomValuesEqual(addr.get(), nullptr));
  EXPECT_FALSE(CustomValuesEqual(nullptr, addr.get()));
  EXPECT_FALSE(CustomValuesEqual(&marker, addr.get()));  // Equals of the marker is not reached
  EXPECT_FALSE(CustomValuesEqual(addr.get(), &marker));
  EXPECT_FALSE(CustomValuesEqual(addr.get(), TypeAddr(1, 1).get()));
  EXPECT_TRUE(CustomValuesEqual(addr.get(), TypeAddr(1, 0).get()));

  EXPECT_TRUE(CustomValueIsEmpty(nullptr));
  EXPECT_TRUE(CustomValueIsEmpty(TypeAddr(0, 5).get()));
  EXPECT_FALSE(CustomValueIsEmpty(addr.get()));
  // A value without data still counts as present: the marker does not override IsEmpty, and the
  // default answer is false.
  EXPECT_FALSE(CustomValueIsEmpty(&marker));

  EXPECT_EQ(CustomValueText(nullptr), "[nil]");
  // Without an AsText of its own a value is shown by its class name.
  EXPECT_EQ(CustomValueText(&marker), "TTestMarker");
  EXPECT_EQ(CustomValueText(addr.get()), "IDT=1");
}

TEST_F(ValueCellsTest, CloneAndCreateFromCell) {
  auto form = Form("окно");
  auto copy = form->Clone();
  EXPECT_EQ(copy->ClassType(), ValueClassOf<TTestForm>());
  EXPECT_EQ(static_cast<TTestForm&>(*copy).Name, "окно");
  TCellHolder cell(form->ToCell());
  auto made = ValueClassOf<TTestForm>()->CreateFromCell(cell.get());
  EXPECT_EQ(static_cast<TTestForm&>(*made).Name, "окно");
  // CreateFromCell is bound to the class it is called on and does not switch to the one the code
  // names, so a form's cell is refused by the address class.
  EXPECT_THROW(ValueClassOf<TTestTypeAddr>()->CreateFromCell(cell.get()), EQXException);
}

TEST_F(ValueCellsTest, ValueListOwnsItsValues) {
  const int before = TTestForm::Alive;
  {
    TValueList list;
    // The list takes a raw pointer and becomes the owner, so the unique_ptr has to let go of the
    // value; otherwise it would be deleted twice.
    list.Add(Form("a").release());
    list.Add(Form("b").release());
    list.Add(Form("c").release());
    EXPECT_EQ(TTestForm::Alive, before + 3);
    EXPECT_EQ(static_cast<TTestForm*>(list.Items(1))->Name, "b");
    // Delete destroys the value as well as removing it, and the list's destructor frees the two
    // that are left.
    list.Delete(0);
    EXPECT_EQ(TTestForm::Alive, before + 2);
    EXPECT_THROW(list.Items(5), EListError);
  }
  EXPECT_EQ(TTestForm::Alive, before);
}

}  // namespace
}  // namespace qx
