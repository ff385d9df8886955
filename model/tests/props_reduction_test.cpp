/*
 * Checks the built-in tables of type and attribute properties, each property with two codes, and
 * the loading of a settings file that overrides those codes. Loading changes the global tables in
 * place, so each test creates them afresh and frees them at the end. Test files are made by
 * filling a keeper and saving it, with group 1 for type properties and group 2 for attribute
 * properties; the codes are then read back from the tables.
 */
#include "model/meta/props_reduction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/meta/index_keeper.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

class PropsReductionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The closing slash is needed because file names are simply appended to this text.
    dir_ = MakePrivateTempDir("qxprops") + "/";
    CreatePropTables();
  }
  void TearDown() override {
    FreePropTables();
    std::filesystem::remove_all(dir_);
  }

  // A settings file with the built-in codes, changed by `edit` (group, row, keeper) before each
  // item is written; `rows1`/`rows2` cut the groups short.
  std::string WriteSettings(const std::function<void(int32_t, int32_t, TCustomIndexKeeper&)>& edit,
                            int32_t rows1 = -1, int32_t rows2 = -1) {
    auto k = NewContainerKeeper();
    const TMeta* tables[2] = {MetaTypeProps(), MetaAttrProps()};
    // A negative limit means the whole table; 0 would write no rows for that group.
    const int32_t limits[2] = {rows1, rows2};
    for (int32_t g = 1; g <= 2; ++g) {
      const TMeta& t = *tables[g - 1];
      const int32_t n = limits[g - 1] < 0 ? t.PropCount() : limits[g - 1];
      for (int32_t i = 1; i <= n; ++i) {
        // While this item lives, values set on the keeper go to row i of group g. It ends with the
        // loop body, before the next row is opened.
        TKeeperChild item(*k, g, i);
        // Values are numbered from 1 and codes from 0, so value 1 holds Code(0) and value 2 holds
        // Code(1).
        k->SetValue(1, TKeeperVariant(static_cast<int32_t>(t.PropAt(i)->Code(0))));
        k->SetValue(2, TKeeperVariant(static_cast<int32_t>(t.PropAt(i)->Code(1))));
        // Called after the built-in codes are set, so whatever it sets replaces them.
        edit(g, i, *k);
      }
    }
    const std::string name = dir_ + "PropsReductionSettings.xml";
    k->SaveToFile(name);
    return name;
  }

  std::string dir_;
};

TEST_F(PropsReductionTest, BuiltInRows) {
  const TMetaType& t = *MetaTypeProps();
  const TMetaAttribute& a = *MetaAttrProps();
  EXPECT_EQ(t.PropCount(), 17);
  EXPECT_EQ(a.PropCount(), 29);
  struct Row {
    const TMeta* table;
    const TMetaProp* field;
    int32_t index;
    const char* name;
    const char* rus;
    uint8_t code0, code1;
  };
  const std::vector<Row> rows = {
      {&t, t.Name, 1, "name", "имя", 2, 2},
      {&t, t.Exactness, 3, "Exactness", "точность", 1, 3},
      {&t, t.Ancestors, 4, "Ancestors", "предки", 0, 0},
      {&t, t.IOMask, 13, "IOMask", "маска в/в", 1, 3},
      {&t, t.PrimaryAttr, 17, "PrimaryAttr", "Первичный атрибут", 2, 2},
      {&a, a.Physic, 2, "Physic", "физика", 1, 1},
      {&a, a.KeyUnique, 16, "KeyUnique", "уникальность ключа", 1, 1},
      {&a, a.Sockets, 17, "Sockets", "сокеты", 0, 0},
      {&a, a.VTL_TABOO, 20, "VTL_TABOO", "информирование ... запрещенные типы ", 1, 3},
      {&a, a.IOMask, 24, "IOMask", "маска ВВ", 1, 3},
      {&a, a.GUID, 29, "GUID", "уникальный ID", 2, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Compares pointers: the named field and the table entry must be the same object. The
    // position, counted from 1, also ties a file row to its property, so reordering a table would
    // change the meaning of existing files.
    EXPECT_EQ(r.table->PropAt(r.index), r.field);
    EXPECT_EQ(r.field->Name, r.name);
    EXPECT_EQ(r.field->RusName, r.rus);
    EXPECT_EQ(r.field->Code(0), r.code0);
    EXPECT_EQ(r.field->Code(1), r.code1);
  }
  // Only indexes 0 and 1 are valid.
  EXPECT_EQ(ErrorText([&] { t.Name->Code(2); }), "CASE OUT OF RANGE: Index");
}

TEST_F(PropsReductionTest, NoFileOrAnEmptyFileKeepsTheBuiltInCodes) {
  LoadPropsReduction(dir_ + "missing.xml");
  EXPECT_EQ(MetaAttrProps()->Physic->Code(0), 1);
  EXPECT_EQ(MetaTypeProps()->Name->Code(1), 2);

  // A keeper without any rows counts as no settings at all, unlike a file that starts a group and
  // breaks off.
  NewContainerKeeper()->SaveToFile(dir_ + "empty.xml");
  LoadPropsReduction(dir_ + "empty.xml");
  EXPECT_EQ(MetaTypeProps()->Exactness->Code(0), 1);
  EXPECT_EQ(MetaTypeProps()->Exactness->Code(1), 3);
}

TEST_F(PropsReductionTest, TheFileOverridesTheCodes) {
  const std::string name = WriteSettings([](int32_t g, int32_t i, TCustomIndexKeeper& k) {
    if (g == 1 && i == 3) {
      k.SetValue(1, TKeeperVariant(2));
      k.SetValue(2, TKeeperVariant(1));
    }
    // Changes the second code alone, from 2 to 3; the first must still be 2 after loading.
    if (g == 2 && i == 29) k.SetValue(2, TKeeperVariant(3));
  });
  LoadPropsReduction(name);
  EXPECT_EQ(MetaTypeProps()->Exactness->Code(0), 2);
  EXPECT_EQ(MetaTypeProps()->Exactness->Code(1), 1);
  EXPECT_EQ(MetaAttrProps()->GUID->Code(0), 2);
  EXPECT_EQ(MetaAttrProps()->GUID->Code(1), 3);
  EXPECT_EQ(MetaTypeProps()->Name->Code(0), 2);  // rows the file repeats stay as they were
}

TEST_F(PropsReductionTest, AShortFileFailsAfterTheRowsItHas) {
  // Group 1 ends after 5 of its 17 rows, so loading fails on reaching row 6. Rows are applied as
  // they are read and not undone, so the name's first code stays changed from 2 to 3.
  const std::string name = WriteSettings(
      [](int32_t g, int32_t i, TCustomIndexKeeper& k) {
        if (g == 1 && i == 1) k.SetValue(1, TKeeperVariant(3));
      },
      5);
  EXPECT_EQ(ErrorText([&] { LoadPropsReduction(name); }), "CASE OUT OF RANGE: CellGetType(ACell)");
  EXPECT_EQ(MetaTypeProps()->Name->Code(0), 3);
}

TEST_F(PropsReductionTest, AnItemWithoutItsSecondValueFails) {
  auto k = NewContainerKeeper();
  {
    // The inner block closes the item before the keeper is saved. With value 2 never set, the load
    // fails with the same error as for a missing row, so a row must carry both codes.
    TKeeperChild item(*k, 1, 1);
    k->SetValue(1, TKeeperVariant(1));
  }
  k->SaveToFile(dir_ + "half.xml");
  EXPECT_EQ(ErrorText([&] { LoadPropsReduction(dir_ + "half.xml"); }), "CASE OUT OF RANGE: CellGetType(ACell)");
}

}  // namespace
}  // namespace qx
