/*
 * Checks how address values are written to cells, read back, compared, copied, validated and
 * printed. CellBytes and RoundTrip carry most of this: the first exposes the bytes a value writes,
 * the second rebuilds a value from its cell. The class registry and the text provider are shared
 * state outside the tests, so the fixture fills the registry before a test and puts both back
 * afterwards. The expected byte strings spell out the stored layout, so a change to that layout
 * shows up here first.
 */
#include "model/om/om_addresses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "platform/exceptions.h"

namespace qx {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the cell's data out before the holder releases the cell, so the result can be kept and
// compared later. The first byte is the value's class number.
Bytes CellBytes(const TCustomValue& value) {
  TCellHolder cell(value.ToCell());
  const uint8_t* data = CellData(cell.get());
  return Bytes(data, data + CellDataSize(cell.get()));
}

// The cell is gone once this returns, so whatever the tests read from the result comes from the
// value alone. The caller owns it.
std::unique_ptr<TCustomValue> RoundTrip(const TCustomValue& value) {
  TCellHolder cell(value.ToCell());
  return CreateValueFromCell(cell.get());
}

// Appends the low byte first, so 40 becomes 28 00 00 00 in hex. The cast to unsigned makes the
// shifts bring in zero bits for a negative number too.
void Le32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

class OMAddressesTest : public ::testing::Test {
protected:
  // The current registrations are saved before the registry is cleared; in the other order there
  // would be nothing left to restore. The tests then see just what OMAddressesInitialize sets up.
  void SetUp() override {
    saved_ = RegisteredValueClasses();
    ClearValueClasses();
    OMAddressesInitialize();
  }
  // The provider is reset first because Texts installs a FakeTexts that lives on its own stack and
  // is already destroyed at this point.
  void TearDown() override {
    SetOMAddrTexts(nullptr);
    ClearValueClasses();
    for (TValueClass cls : saved_) RegisterValueClasses({cls});
  }
  std::vector<TValueClass> saved_;
};

// The facade's side as the addresses see it.
class FakeTexts : public IOMAddrTexts {
public:
  // The letter tells which method answered and the number which ID it was given, so an expected
  // "A6" proves that AttrText was asked about attribute 6.
  std::string TypeText(const TOMTypeAddr& a) override { return "T" + std::to_string(a.IDT); }
  std::string AttrText(const TOMAttrAddr& a) override { return "A" + std::to_string(a.IDA); }
  std::string VarName(int32_t id) override { return id == 3 ? "Итог" : ""; }
};

TEST_F(OMAddressesTest, CellBytesByClass) {
  auto path_attr = TOMAttrAddr::CreateFor(40, 9, 2);
  path_attr->AddStep(5, 0);
  path_attr->Text = "Я";  // one code page byte
  // The fields are chosen so that the stored GUID reads 1 to 16 in order: D1 gives 1 2 3 4, D2
  // gives 5 6, D3 gives 7 8 and D4 gives 9 to 16. A swapped byte or field breaks the run.
  TGUID guid;
  guid.D1 = 0x04030201;
  guid.D2 = 0x0605;
  guid.D3 = 0x0807;
  for (int i = 0; i < 8; ++i) guid.D4[i] = static_cast<uint8_t>(9 + i);
  auto dobj = TOMDObjAddr::CreateForObject(77);
  dobj->TypeID = 12;
  // The data address has a size of its own, so it is measured here and added to the fixed part of
  // the expected length below.
  const int32_t n = TAtomValue::DataSize(&dobj->DataAddr());
  ASSERT_GT(n, 0);

  struct Case {
    const char* name;
    std::unique_ptr<TCustomValue> value;
    Bytes expected;
  };
  std::vector<Case> cases;
  {
    // Layout: class byte, text length, step count in one byte, then IDT. With no text and no steps
    // that makes 1 + 4 + 1 + 4 = 10 bytes.
    Bytes b{1};
    Le32(b, 0);
    b.push_back(0);
    Le32(b, 40);
    cases.push_back({"bare type", TOMTypeAddr::CreateFor(40), b});
  }
  {
    // The text byte follows its length, and the step follows the step count as an IDA and element
    // pair. The address's own IDT, IDA and element come last.
    Bytes b{2};
    Le32(b, 1);
    b.push_back(0xDF);
    b.push_back(1);
    Le32(b, 5);
    Le32(b, 0);
    Le32(b, 40);
    Le32(b, 9);
    Le32(b, 2);
    cases.push_back({"attr with text and step", path_attr->Clone(), b});
  }
  {
    // The third number is the element, which is 0 here; the IDS of 3 given to CreateFor appears
    // nowhere in the bytes.
    Bytes b{3};
    Le32(b, 0);
    b.push_back(0);
    Le32(b, 40);
    Le32(b, 9);
    Le32(b, 0);
    cases.push_back({"socket stores no IDS", TOMSocketAddr::CreateFor(40, 9, 3), b});
  }
  {
    // A form has no step count byte: IDT follows the text length directly, then the 16 GUID bytes.
    Bytes b{10};
    Le32(b, 0);
    Le32(b, 40);
    for (int i = 1; i <= 16; ++i) b.push_back(static_cast<uint8_t>(i));
    cases.push_back({"form", TOMFormAddr::CreateFor(40, guid), b});
  }
  {
    Bytes b{6};
    Le32(b, 0);
    Le32(b, 3);
    cases.push_back({"variable", TOMVarAddr::CreateFor(3), b});
  }
  {
    // After the text length come TypeID and the length of the data address, both 0 for an object
    // that was just made.
    Bytes b{5};
    Le32(b, 0);
    Le32(b, 0);
    Le32(b, 0);
    cases.push_back({"fresh data object", std::make_unique<TOMDObjAddr>(), b});
  }
  {
    auto old = std::make_unique<TOMFormAddrOld>();
    old->IDT = 4;
    old->Index = 2;
    Bytes b{4};
    Le32(b, 0);
    Le32(b, 4);
    Le32(b, 2);
    cases.push_back({"old form", std::move(old), b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CellBytes(*c.value), c.expected);
    // DataSize() leaves out the leading class byte, so the 10 bytes of the bare type mean a
    // DataSize of 9.
    EXPECT_EQ(c.value->DataSize() + 1, static_cast<int32_t>(c.expected.size()));
    auto back = RoundTrip(*c.value);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ClassType(), c.value->ClassType());
    EXPECT_TRUE(CustomValuesEqual(back.get(), c.value.get()));
    EXPECT_EQ(CellBytes(*back), c.expected);
  }

  Bytes dobj_bytes = CellBytes(*dobj);
  // Class byte, text length, then TypeID and the data length (8 bytes together), then the data
  // address itself. TypeID therefore starts at offset 5, where its low byte 12 is checked next.
  ASSERT_EQ(dobj_bytes.size(), 1u + 4 + 8 + static_cast<size_t>(n));
  EXPECT_EQ(dobj_bytes[5], 12);
  auto dobj_back = RoundTrip(*dobj);
  EXPECT_TRUE(CustomValuesEqual(dobj_back.get(), dobj.get()));
  EXPECT_EQ(static_cast<TOMDObjAddr&>(*dobj_back).DataAddr().ObjectID(), 77u);
}

// IsText is not taken from the cell but follows from whether a text was stored. An address with
// text comes back text-only and not valid, even with IDs 1 and 2 set; one without text comes back
// resolved, whatever its flag was in memory.
TEST_F(OMAddressesTest, TextDecidesTextOnlyOnRead) {
  auto with_text = TOMAttrAddr::CreateFor(1, 2, 0);
  with_text->Text = "Товар.Цена";
  auto back = RoundTrip(*with_text);
  auto& a = static_cast<TOMAttrAddr&>(*back);
  EXPECT_TRUE(a.IsText);
  EXPECT_EQ(a.Text, "Товар.Цена");
  EXPECT_FALSE(IsValidAddr(&a));

  auto resolved = TOMTypeAddr::CreateFor(7);
  resolved->IsText = true;  // text-only in memory, but no text
  auto back2 = RoundTrip(*resolved);
  EXPECT_FALSE(static_cast<TOMAddr&>(*back2).IsText);
  EXPECT_TRUE(IsValidAddr(back2.get()));
}

// The step count is stored in one byte, so 255 is the longest path that can be written. The 256th
// step is accepted in memory, and the exception comes from ToCell.
TEST_F(OMAddressesTest, PathOfMoreThan255StepsRaisesOnWrite) {
  auto addr = TOMTypeAddr::CreateFor(1);
  addr->SetStepCount(255);
  auto back = RoundTrip(*addr);
  EXPECT_EQ(static_cast<TOMTypeAddr&>(*back).StepCount(), 255);
  addr->AddStep(1, 0);
  EXPECT_THROW(TCellHolder(addr->ToCell()), Exception);
}

// IDS is lost in the cell, so 3 comes back as 0. Equality doesn't look at IDS but validity needs
// it, so the two values are equal while just the original is valid.
TEST_F(OMAddressesTest, SocketReadBackEqualButNotValid) {
  auto sock = TOMSocketAddr::CreateFor(40, 9, 3);
  EXPECT_TRUE(IsValidAddr(sock.get()));
  auto back = RoundTrip(*sock);
  EXPECT_TRUE(CustomValuesEqual(back.get(), sock.get()));
  EXPECT_EQ(static_cast<TOMSocketAddr&>(*back).IDS, 0);
  EXPECT_FALSE(IsValidAddr(back.get()));
}

// Validity and emptiness are separate questions: a type address with IDT 0 is not valid, yet not
// empty either. Among these rows only variable 0 is empty.
TEST_F(OMAddressesTest, ValidityAndEmptiness) {
  auto form = TOMFormAddr::CreateFor(40, GUID_NULL);
  auto fresh = std::make_unique<TOMDObjAddr>();
  struct Case {
    const char* name;
    std::unique_ptr<TOMAddr> addr;
    bool valid;
    bool empty;
  };
  Case cases[] = {
      {"type", TOMTypeAddr::CreateFor(1), true, false},
      {"type 0", TOMTypeAddr::CreateFor(0), false, false},
      {"attr without IDA", TOMAttrAddr::CreateFor(1, 0, 0), false, false},
      {"socket without IDS", TOMSocketAddr::CreateFor(1, 2, 0), false, false},
      {"form with zero GUID", TOMFormAddr::CreateFor(40, GUID_NULL), false, false},
      {"form", TOMFormAddr::CreateFor(40, NewGUID()), true, false},
      {"variable 0", TOMVarAddr::CreateFor(0), false, true},
      {"variable", TOMVarAddr::CreateFor(8), true, false},
      {"fresh data object", std::make_unique<TOMDObjAddr>(), false, false},
      {"data object", TOMDObjAddr::CreateForObject(5), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidAddr(c.addr.get()), c.valid);
    EXPECT_EQ(CustomValueIsEmpty(c.addr.get()), c.empty);
  }
  EXPECT_FALSE(IsValidAddr(nullptr));
  EXPECT_TRUE(fresh->DataAddr().IsNull());
  EXPECT_FALSE(IsValidAddr(fresh.get()));
}

TEST_F(OMAddressesTest, Texts) {
  auto type = TOMTypeAddr::CreateFor(40);
  type->AddStep(5, 0);
  type->AddStep(7, 2);
  // The element is printed after a colon only when it isn't 0, so step (5, 0) gives "A=5" and step
  // (7, 2) gives "A=7:2".
  EXPECT_EQ(type->PathText(), "A=5, A=7:2");
  EXPECT_EQ(TOMTypeAddr::CreateFor(1)->PathText(), "");
  EXPECT_EQ(type->AsText(), "TypeAddr: IDT=40, [A=5, A=7:2] ([nil])");
  FakeTexts texts;
  SetOMAddrTexts(&texts);
  EXPECT_EQ(type->AsText(), "TypeAddr: IDT=40, [A=5, A=7:2] (T40)");
  EXPECT_EQ(TOMAttrAddr::CreateFor(4, 6, 1)->AsText(), "AttrAddr: IDT=4, IDA=6, Elem=1 (A6)");
  // A socket prints as an attribute address: its IDS of 2 is not shown, and Elem is 0.
  EXPECT_EQ(TOMSocketAddr::CreateFor(4, 6, 2)->AsText(), "AttrAddr: IDT=4, IDA=6, Elem=0 (A6)");
  EXPECT_EQ(TOMVarAddr::CreateFor(0)->AsText(), "TOMVarAddr: 0");
  EXPECT_EQ(TOMVarAddr::CreateFor(3)->AsText(), "TOMVarAddr: \"Итог\" (3)");
  EXPECT_EQ(TOMFormAddr::CreateFor(2, GUID_NULL)->AsText(),
            "Formddr: IDT=2, UIDF={00000000-0000-0000-0000-000000000000} ()");
  // A text-only address prints its portable text and never asks the facade.
  auto text_only = TOMAttrAddr::CreateFor(0, 0, 0);
  text_only->IsText = true;
  text_only->Text = "Товар.Цена";
  EXPECT_EQ(text_only->AsText(), "AttrAddr: IDT=0, IDA=0, Elem=0 (Товар.Цена)");
}

// Assigning across classes takes over what both sides have, here IDT, steps and IsText for the
// type address. Clone, in contrast, keeps the exact class and its own fields, IDS included.
TEST_F(OMAddressesTest, AssignCopiesOnlyTheSharedParts) {
  auto attr = TOMAttrAddr::CreateFor(4, 6, 1);
  attr->AddStep(2, 0);
  attr->Text = "x";
  attr->IsText = true;
  TOMTypeAddr type;
  type.Assign(*attr);
  EXPECT_EQ(type.IDT, 4);
  EXPECT_EQ(type.StepCount(), 1);
  EXPECT_TRUE(type.IsText);
  TOMSocketAddr sock;
  sock.IDS = 9;
  sock.Assign(*attr);
  EXPECT_EQ(sock.IDA, 6);
  EXPECT_EQ(sock.IDS, 9);  // kept: the source has none
  auto clone = TOMSocketAddr::CreateFor(1, 2, 3)->Clone();
  EXPECT_EQ(clone->ClassType(), ValueClassOf<TOMSocketAddr>());
  EXPECT_EQ(static_cast<TOMSocketAddr&>(*clone).IDS, 3);
}

// A data object's copy holds all that the original holds, in a data address of its own.
TEST_F(OMAddressesTest, ACopyOfADataObjectAddressHoldsEveryPart) {
  auto stepped = TOMDObjAddr::CreateForObject(77);
  stepped->TypeID = 12;
  stepped->DataAddr().SetRootTag(2);
  stepped->DataAddr().AddStepOf(5, 1);
  stepped->DataAddr().AddStepOf(9, 0);
  auto text = TOMDObjAddr::CreateForObject(3);
  text->IsText = true;
  text->Text = "Я";
  const TOMDObjAddr fresh;
  // Three shapes: a data address with a root tag and steps, a text-only address, and an untouched
  // one that holds no data address.
  const TOMDObjAddr* cases[] = {stepped.get(), text.get(), &fresh};
  for (const TOMDObjAddr* original : cases) {
    SCOPED_TRACE(original->AsText());
    std::unique_ptr<TOMDObjAddr> copy = original->Clone();
    EXPECT_EQ(copy->TypeID, original->TypeID);
    EXPECT_EQ(copy->IsText, original->IsText);
    EXPECT_EQ(copy->Text, original->Text);
    EXPECT_TRUE(CustomValuesEqual(copy.get(), original));
    TCellHolder original_cell(original->ToCell());
    TCellHolder copy_cell(copy->ToCell());
    ASSERT_EQ(CellSize(copy_cell.get()), CellSize(original_cell.get()));
    // The whole cells are compared, not just their data. The size check above must come first, or
    // memcmp could read past the shorter cell.
    EXPECT_EQ(std::memcmp(copy_cell.get(), original_cell.get(), static_cast<size_t>(CellSize(copy_cell.get()))), 0);
    ASSERT_EQ(copy->HeldDataAddr() == nullptr, original->HeldDataAddr() == nullptr);
    if (original->HeldDataAddr() == nullptr) continue;
    // The pointers must differ: with a shared data address, a change to the copy would also change
    // the original.
    EXPECT_NE(copy->HeldDataAddr(), original->HeldDataAddr());
    EXPECT_EQ(copy->HeldDataAddr()->RootTag(), original->HeldDataAddr()->RootTag());
    EXPECT_EQ(copy->HeldDataAddr()->StepCount(), original->HeldDataAddr()->StepCount());
    EXPECT_TRUE(copy->HeldDataAddr()->Equals(original->HeldDataAddr()));
  }
}

// A stable path keeps only attribute keys, so step (5, 3) returns as 5 with element 0. Items and
// Step both count from 1.
TEST_F(OMAddressesTest, StableAddressConversions) {
  auto type = TOMTypeAddr::CreateFor(40);
  type->AddStep(5, 3);
  type->AddStep(7, 0);
  auto sock = TOMSocketAddr::CreateFor(40, 9, 2);
  sock->Steps = type->Steps;
  auto stable = sock->ToSocketAddr();
  EXPECT_EQ(stable->TypeKey(), 40);
  EXPECT_EQ(stable->AttrKey(), 9);
  EXPECT_EQ(stable->SocketKey(), 2);
  ASSERT_EQ(TMetaPath::Count(stable->Path()), 2);
  EXPECT_EQ(stable->Path()->Items(1).AttrKey, 5);
  EXPECT_EQ(stable->Path()->Items(1).TypeKey, 0);
  auto back = TOMSocketAddr::CreateFromSocketAddr(*stable);
  EXPECT_EQ(back->IDS, 2);
  EXPECT_EQ(back->Step(1).Elem, 0);  // elements are dropped
  EXPECT_EQ(back->Step(2).IDA, 7);
  EXPECT_EQ(TMetaPath::Count(TOMTypeAddr::CreateFor(3)->ToTypeAddr()->Path()), 0);
}

TEST_F(OMAddressesTest, DamagedCellsRaise) {
  auto attr = TOMAttrAddr::CreateFor(1, 2, 0);
  Bytes good = CellBytes(*attr);
  // Cuts the 18-byte cell at lengths 2 to 17. The class byte is there each time, so what is
  // missing is part of the address's own data.
  for (size_t cut = 2; cut < good.size(); ++cut) {
    TCellHolder cell(CellCreate(ctValue, good.data(), static_cast<int32_t>(cut)));
    EXPECT_THROW(CreateValueFromCell(cell.get()), Exception) << cut;
  }
  TCellHolder other(TOMVarAddr::CreateFor(1)->ToCell());
  TOMTypeAddr type;
  // The cell is intact but belongs to a variable address, so a type address must refuse it.
  EXPECT_THROW(type.LoadFromCell(other.get()), Exception);
}

}  // namespace
}  // namespace qx
