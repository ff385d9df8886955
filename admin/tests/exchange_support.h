// Shared by the tests of the table drivers, the index lists and the import scheme: a private folder,
// the driver registry and the value classes registered for the length of a test (and given back as
// they were), and small helpers that write and read table files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/exchange/index_lists.h"
#include "admin/exchange/table_driver.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "runtime/tests/records_support.h"

namespace qx::test {

// A cell value of a row in a test table: absent, or a text.
using TTestCell = std::optional<std::string>;
using TTestRow = std::vector<TTestCell>;

class ExchangeFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(TableDrivers().empty());
    ASSERT_EQ(RegisteredIndexListCount(), 0);
    TableDriverInitialize();
    dir_ = ExcludeTrailingPathDelimiter(MakePrivateTempDir("exchange"));
  }
  void TearDown() override {
    TableDriverFinalize();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // A new table file through the driver class: the columns, then the rows (texts as STR cells).
  void WriteTable(TTableDriverClass cls, const std::string& path, const std::vector<std::string>& columns,
                  const std::vector<TTestRow>& rows) const {
    std::unique_ptr<TCustomTableDriver> driver = cls->Create();
    driver->SetFileName(path);
    for (const std::string& name : columns) driver->AddColumn().Name = name;
    for (const TTestRow& row : rows) {
      for (size_t i = 0; i < row.size(); ++i)
        if (row[i]) driver->SetRowValue(static_cast<int>(i), StrCell(*row[i]));
      driver->PostRow();
    }
  }

  // A driver of the class in read mode on the file.
  static std::unique_ptr<TCustomTableDriver> Open(TTableDriverClass cls, const std::string& path) {
    std::unique_ptr<TCustomTableDriver> driver = cls->Create();
    driver->SetMode(kTableReadMode);
    driver->SetFileName(path);
    return driver;
  }

  static std::vector<std::string> ColumnNames(const TCustomTableDriver& driver) {
    std::vector<std::string> names;
    for (int i = 0; i < driver.ColumnCount(); ++i) names.push_back(driver.GetColumn(i)->Name);
    return names;
  }

  // Every row as the driver reads it, column by column (absent cells nullopt).
  static std::vector<TTestRow> Rows(TCustomTableDriver& driver) {
    std::vector<TTestRow> rows;
    for (int r = 0; r < driver.RowCount(); ++r) {
      driver.SetCurrentRow(r);
      TTestRow row;
      for (int c = 0; c < driver.ColumnCount(); ++c) {
        const PCell cell = driver.GetRowValue(c);
        row.push_back(cell == nullptr ? TTestCell() : TTestCell(CellToStr(cell)));
      }
      rows.push_back(row);
    }
    return rows;
  }

  static TTableDriverClass Txt() { return &TTextTableDriver::Class(); }
  static TTableDriverClass Tbl() { return &TBaseTableDriver::Class(); }

  TValueClassesScope value_classes_;
  std::string dir_;
};

}  // namespace qx::test
