/*
 * Checks the walk that finds value cells inside an object blob, also in blobs nested in its
 * records, and hands each one to a visitor as a value object. The fixture swaps the process's
 * value class registry for the address classes, then builds one sample blob holding two addresses
 * and a text. The tests read that blob with a visit, rewrite it in plain and packed form, and
 * visit the result again to see what changed.
 */
#include "model/forms/form_value_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/om/om_addresses.h"

namespace qx {
namespace {

class FormValueWalkTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The saved list must be taken before the clear, since TearDown rebuilds the registry from it
    // alone.
    saved_ = RegisteredValueClasses();
    ClearValueClasses();
    OMAddressesInitialize();
  }
  void TearDown() override {
    ClearValueClasses();
    for (TValueClass cls : saved_) RegisterValueClasses({cls});
  }
  // Field 1 a type address, 2 a text, 3 a record holding an object blob with an attribute address
  // at its field 1.
  static PCell Resource() {
    TObjMaker inner = TObjMaker::CreateNew();
    inner.PutCell(1, TOMAttrAddr::CreateFor(5, 1, 0)->ToCell().release());
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutCell(1, TOMTypeAddr::CreateFor(5)->ToCell().release());
    maker.PutStr(2, "подпись");
    {
      // While the level is open, field numbers count inside record 3, so the PutCell(1) below does
      // not touch the type address in the outer field 1. The block closes the level before the
      // outer object is extracted.
      TMakerLevel level(maker, 3);
      maker.PutCell(1, inner.ExtractObj(true));
    }
    return maker.ExtractObj(true);
  }
  static std::vector<int32_t> SeenIDTs(const PCell blob) {
    std::vector<int32_t> seen;
    VisitValueCells(blob, nullptr, [&](TCustomValue& value, TObject*, PCell&) {
      // The cast is unchecked: each class the walk can meet here has to be a TOMTypeAddr or derive
      // from it.
      seen.push_back(static_cast<TOMTypeAddr&>(value).IDT);
    });
    return seen;
  }
  std::vector<TValueClass> saved_;
};

TEST_F(FormValueWalkTest, VisitsNestedCellsAndRewritesPackedBlobsPacked) {
  TCellHolder plain(Resource());
  EXPECT_EQ(SeenIDTs(plain.get()), (std::vector<int32_t>{5, 5}));
  TCellHolder packed(CellPack(plain.get(), ctPacked));
  const int32_t packed_size = CellSize(packed.get());

  auto to_six = [](TCustomValue& value, TObject*, PCell& replacement) {
    auto& addr = static_cast<TOMTypeAddr&>(value);
    addr.IDT = 6;
    // Giving up ownership leaves the cell to the walk.
    replacement = addr.ToCell().release();
  };
  VisitValueCells(packed.get(), nullptr, to_six);  // a visit changes nothing
  EXPECT_EQ(CellSize(packed.get()), packed_size);
  EXPECT_EQ(SeenIDTs(packed.get()), (std::vector<int32_t>{5, 5}));

  TCellHolder rewritten(RewriteValueCells(packed.get(), nullptr, to_six));
  EXPECT_EQ(CellType(rewritten.get()), ctPacked);
  EXPECT_EQ(SeenIDTs(rewritten.get()), (std::vector<int32_t>{6, 6}));
  TCellHolder unpacked(CellUnpack(rewritten.get()));
  TObjMaker maker = TObjMaker::CreateOn(unpacked.get(), false);
  EXPECT_EQ(maker.GetStr(2), "подпись");
  TCellHolder plain_rewritten(RewriteValueCells(plain.get(), nullptr, to_six));
  EXPECT_EQ(CellType(plain_rewritten.get()), ctObject);
  EXPECT_EQ(SeenIDTs(plain_rewritten.get()), (std::vector<int32_t>{6, 6}));
  // The rewrite builds a new blob, so its source still reads 5, 5.
  EXPECT_EQ(SeenIDTs(plain.get()), (std::vector<int32_t>{5, 5}));
}


// A value replaced with nothing leaves its field empty; the others stay, and the visitor gets the
// caller's context.
TEST_F(FormValueWalkTest, AValueReplacedWithNothingLeavesItsFieldEmpty) {
  struct TCase {
    const char* Name;
    bool RemoveType, RemoveAttr;
    std::vector<std::string> Left;  // class names seen in the copy
  };
  const std::vector<TCase> cases = {
      {"none", false, false, {"TOMTypeAddr", "TOMAttrAddr"}},
      {"top level", true, false, {"TOMAttrAddr"}},
      {"in an embedded blob", false, true, {"TOMTypeAddr"}},
      {"both", true, true, {}},
  };
  TObject context;
  for (bool packed : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (packed ? " packed" : ""));
      TCellHolder plain(Resource());
      TCellHolder source(packed ? CellPack(plain.get(), ctPacked) : ObjCopy(plain.get()));
      TCellHolder copy(RewriteValueCells(source.get(), &context, [&](TCustomValue& value, TObject* got, PCell& out) {
        EXPECT_EQ(got, &context);
        const bool is_type = value.ClassName() == "TOMTypeAddr";
        // An untouched out keeps the value: in the "top level" row only the type address gets the
        // empty cell, so the later visit sees just TOMAttrAddr.
        if (is_type ? c.RemoveType : c.RemoveAttr) out = EmptyFieldCell();
      }));
      std::vector<std::string> left;
      VisitValueCells(copy.get(), nullptr,
                      [&](TCustomValue& value, TObject*, PCell&) { left.push_back(value.ClassName()); });
      EXPECT_EQ(left, c.Left);
      TCellHolder unpacked(packed ? CellUnpack(copy.get()) : ObjCopy(copy.get()));
      TObjMaker maker = TObjMaker::CreateOn(unpacked.get(), false);
      // This looks at the outer field only; removal inside the embedded blob shows in the visited
      // names above.
      EXPECT_EQ(maker.GetCell(1) == nullptr, c.RemoveType);
      EXPECT_EQ(maker.GetStr(2), "подпись");
    }
  }
}

}  // namespace
}  // namespace qx
