// Transfer values and the small shared runtime types.
#include "runtime/records/om_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "model/atoms/value_physic.h"
#include "platform/byte_order.h"
#include "runtime/core/runtime_types.h"
#include "runtime/tests/records_support.h"

namespace qx {
namespace {

// Exercises values carried as cells: the fixture's tests fill a TOMValue through GetValue, write
// it with ToCell and read it back through CreateValueFromCell, then check the bytes, the text, the
// copies and the refusals. Both scopes live for one test; classes_ is declared first, so it is set
// up before model_ and torn down after it. The RuntimeTypes tests at the end work without the
// fixture, on load parameters, design actions and the mapping of login kinds.
class OMValueTest : public ::testing::Test {
protected:
  test::TValueClassesScope classes_;
  test::TStandardModelScope model_;
};

TEST_F(OMValueTest, AValueCellCarriesTypePhysicsAndValue) {
  struct Case {
    const char* what;
    int32_t type_id;
    uint8_t physics;
    std::function<void(TCustomVal*)> set;
    // Empty: no literal to compare with; the text read back must still equal the text written.
    std::string text;
  };
  const Case cases[] = {
      {"number", test::kNumberType, PhysicSingle, [](TCustomVal* v) { SetValFloat(v, 12.5L); }, "12,5"},
      {"string", test::kStringType, PhysicOutside, [](TCustomVal* v) { SetValString(v, "Привет"); }, "Привет"},
      {"date", test::kDateType, PhysicSingle, [](TCustomVal* v) { SetValDate(v, 738000); }, ""},
      {"empty number", test::kNumberType, PhysicSingle, [](TCustomVal*) {}, ""},
  };
  for (const Case& c : cases) {
    TOMValue value(c.type_id, c.physics);
    c.set(value.GetValue());
    const std::string text = ValText(value.GetValue());
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text) << c.what;
    }
    TCellHolder cell(value.ToCell());
    // The data starts with a byte 8, followed by the type id in bytes 1 to 4 and the physics in
    // bytes 5 to 8, both little-endian.
    EXPECT_EQ(CellData(cell.get())[0], 8) << c.what;
    EXPECT_EQ(GetLE32(CellData(cell.get()) + 1), static_cast<uint32_t>(c.type_id)) << c.what;
    EXPECT_EQ(GetLE32(CellData(cell.get()) + 5), c.physics) << c.what;
    std::unique_ptr<TCustomValue> back = CreateValueFromCell(cell.get());
    auto* read = dynamic_cast<TOMValue*>(back.get());
    // The checks below dereference read, so a null has to end the test here.
    ASSERT_NE(read, nullptr) << c.what;
    EXPECT_EQ(read->TypeId, c.type_id) << c.what;
    EXPECT_EQ(read->Physics, c.physics) << c.what;
    EXPECT_EQ(ValText(read->Value()), text) << c.what;
    EXPECT_EQ(read->IsEmpty(), value.IsEmpty()) << c.what;
    EXPECT_EQ(read->AsText(), value.AsText()) << c.what;
  }
}

TEST_F(OMValueTest, EveryWritePacksAfreshAndTakeValueLeavesANewEmptyValue) {
  TOMValue value(test::kNumberType, PhysicSingle);
  SetValFloat(value.GetValue(), 1);
  TCellHolder first(value.ToCell());
  EXPECT_FALSE(value.HasPacked());  // dropped after writing
  SetValFloat(value.GetValue(), 2);
  TCellHolder second(value.ToCell());
  std::unique_ptr<TCustomValue> read = CreateValueFromCell(second.get());
  EXPECT_EQ(ValFloat(static_cast<TOMValue*>(read.get())->Value()), 2);  // not a stale packing

  std::unique_ptr<TCustomVal> taken = value.TakeValue();
  EXPECT_EQ(ValFloat(taken.get()), 2);
  // Value only looks, while GetValue makes a new value when there is none, so this check has to
  // come before the next call.
  EXPECT_EQ(value.Value(), nullptr);
  TCustomVal* fresh = value.GetValue();
  ASSERT_NE(fresh, nullptr);
  // The old value is still owned by taken, so the two addresses can't match through reused memory.
  EXPECT_NE(fresh, taken.get());
  EXPECT_TRUE(fresh->IsEmpty());
  EXPECT_EQ(fresh->Entity, model_.Decl().TypeByID(test::kNumberType));
}

TEST_F(OMValueTest, RefusalsAndCopies) {
  for (uint8_t physics : {PhysicFlagged, PhysicMulti1, PhysicMulti2}) {
    // The constructor accepts these physics; the refusal comes when the value is asked for.
    TOMValue value(test::kNumberType, physics);
    ExpectQX([&] { value.GetValue(); }, "Не поддерживаемая физика");
  }
  // Type and physics are the same on both sides, so the refusal is not about a mismatch.
  TOMValue a(test::kStringType, PhysicSingle), b(test::kStringType, PhysicSingle);
  ExpectQX([&] { CustomValuesEqual(&a, &b); }, "Не поддерживается");

  SetValString(a.GetValue(), "копия");
  std::unique_ptr<TCustomValue> clone = a.Clone();
  auto* copy = static_cast<TOMValue*>(clone.get());
  EXPECT_EQ(copy->TypeId, test::kStringType);
  EXPECT_EQ(ValString(copy->Value()), "копия");
  SetValString(a.GetValue(), "другое");
  EXPECT_EQ(ValString(copy->Value()), "копия");  // a deep copy
}

TEST_F(OMValueTest, DamagedCellsRaiseInsteadOfReadingBeyondTheData) {
  TOMValue value(test::kStringType, PhysicSingle);
  SetValString(value.GetValue(), "abc");
  TCellHolder good(value.ToCell());
  const std::vector<uint8_t> bytes = CellBytes(good.get());
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // The packed value starts at byte 9, after 1 + 4 + 4 bytes: its header lies at 9 and its data at
  // 13. The low bytes of the header give the size: 0xF0 claims 240 bytes, and 2 is less than the
  // four bytes of the header itself. A cut at 7 ends the data inside the physics.
  const Case cases[] = {
      {"cut in the header", [](std::vector<uint8_t>& b) { b.erase(b.begin() + 7, b.end()); }},
      {"cut in the packed value", [](std::vector<uint8_t>& b) { b.erase(b.end() - 2, b.end()); }},
      {"packed size beyond the data", [](std::vector<uint8_t>& b) { PutLE32(b.data() + 9, 0x0A0000F0); }},
      {"packed size below a header", [](std::vector<uint8_t>& b) { PutLE32(b.data() + 9, 0x0A000002); }},
      {"packed bytes no blob", [](std::vector<uint8_t>& b) { PutLE32(b.data() + 13, 0x7FFFFFFF); }},
      {"bytes left over", [](std::vector<uint8_t>& b) { b.push_back(0); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    c.damage(damaged);
    // The outer cell is created for the damaged length, so its own size is right and only its
    // contents are wrong.
    TCellHolder cell(CellCreate(ctValue, damaged.data(), static_cast<int32_t>(damaged.size())));
    EXPECT_THROW(CreateValueFromCell(cell.get()), Exception) << c.what;
  }
}

TEST(RuntimeTypes, FormLoadParamsStartWithDefaultPlacement) {
  TFormLoadParams params;
  EXPECT_EQ(params.Left, -1);
  EXPECT_EQ(params.Top, -1);
  EXPECT_FALSE(params.NoVisual);
  EXPECT_EQ(params.ObjectAddr(), nullptr);
  EXPECT_EQ(params.Entity, nullptr);
  params.SetObjectAddr(TOMVarAddr::CreateFor(3));
  params.SetObjectAddr(TOMVarAddr::CreateFor(4));  // the first is freed
  EXPECT_EQ(static_cast<TOMVarAddr*>(params.ObjectAddr())->VarID, 4);
}

TEST(RuntimeTypes, DesignActionsAreOfferedForTheirKindsOnly) {
  TComponent owner(nullptr);
  int runs = 0;
  TDesignAction* action = TDesignAction::CreateAction(&owner, scCtrl | 'D', [&](TObject*) { ++runs; }, "img",
                                                      "Подсказка", "Заголовок", "DesignIt", 1 << 3);
  // The last argument above is a mask with one bit per kind: 1 << 3 offers the action for kind 3
  // alone, and -1 has no bit at all.
  for (int32_t kind = -1; kind <= 8; ++kind) EXPECT_EQ(action->OfferedFor(kind), kind == 3) << kind;
  EXPECT_EQ(action->Owner(), &owner);
  EXPECT_EQ(action->Name(), "DesignIt");
  EXPECT_EQ(action->Caption(), "Заголовок");
  EXPECT_EQ(action->Hint(), "Подсказка");
  EXPECT_EQ(action->ImageName(), "img");
  EXPECT_EQ(action->ShortCut(), scCtrl | 'D');
  action->Execute();
  EXPECT_EQ(runs, 1);
}

TEST(RuntimeTypes, LoginKindToStartKind) {
  // Indexed by login kind: 0 stays 0, while 1, 2 and 3 become 3, 2 and 1.
  const int32_t expected[] = {0, 3, 2, 1};
  for (int32_t kind = 0; kind < 4; ++kind) EXPECT_EQ(LoginKindToStartKind(kind), expected[kind]) << kind;
  // The neighbours of the range 0 to 3 on both sides raise instead of giving a default.
  for (int32_t kind : {-1, 4}) ExpectQX([&] { LoginKindToStartKind(kind); }, "CASE OUT OF RANGE: AUSerKind");
}

}  // namespace
}  // namespace qx
