// Table files and import schemes from outside, as the data import reads them. Parts (fuzz_support.h
// framing): 1 the kind, "txt", "tbl" or "sdi"; 2 the file's bytes; 3 for a scheme, the "txt" bytes
// put under the file name of each of its tables in the data path.
//   A table is opened in read mode, every row read whole and through the column filter, a unique
//   index built over its first column and searched; the cells a "txt" file gives are STR cells.
//   A scheme is loaded (its checks passed or refused), its tables walked with their run-time state,
//   edited, saved and loaded again, which must succeed.
// After each input no shared index list may stay registered.
#include <cstdint>
#include <string>
#include <vector>

#include "admin/exchange/import_scheme.h"
#include "admin/exchange/table_driver.h"
#include "fuzz/fuzz_support.h"
#include "model/om/om_addresses.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

constexpr int kMaxRows = 4000;
constexpr int kMaxColumns = 64;

void ReadTable(TCustomTableDriver& driver, bool text) {
  const int rows = std::min(driver.RowCount(), kMaxRows);
  const int columns = std::min(driver.ColumnCount(), kMaxColumns);
  for (int r = 0; r < rows; ++r) {
    fuzz::Guarded([&] {
      driver.SetCurrentRow(r);
      for (int c = 0; c < columns; ++c) {
        const PCell cell = driver.GetRowValue(c);
        if (text && cell != nullptr && CellType(cell) != ctStr) __builtin_trap();
      }
    });
  }
  if (columns == 0) return;
  // A filtered read, then the same row whole.
  fuzz::Guarded([&] {
    driver.SetColumnFilter(columns - 1);
    if (rows > 0) driver.SetCurrentRow(0);
    driver.SetColumnFilter(-1);
    if (rows > 0) driver.SetCurrentRow(0);
    if (rows > 0 && driver.CurrentRow() != 0) __builtin_trap();
  });
  driver.SetColumnFilter(-1);
  if (driver.RowCount() > kMaxRows) return;
  fuzz::Guarded([&] {
    TIndexListHold index(GetColumnIndex(driver, 0, true));
    if (index.get()->Count() > driver.RowCount()) __builtin_trap();
    driver.SetCurrentRow(0);
    int position = 0;
    TCellHolder key(CellClone(driver.GetRowValue(0)));
    index.get()->Find(key.get(), bsExact, position);
    index.get()->Find(key.get(), bsAfterEqual, position);
  });
}

void Table(const std::string& kind, const std::string& folder, const std::string& bytes) {
  const std::string path = folder + "t." + kind;
  fuzz::WriteBytes(path, bytes);
  fuzz::Guarded([&] {
    std::unique_ptr<TCustomTableDriver> driver = FindTableDriverForFile(path)->Create();
    driver->SetMode(kTableReadMode);
    driver->SetFileName(path);
    ReadTable(*driver, kind == "txt");
    // A second driver on the same file takes the first one's offsets.
    std::unique_ptr<TCustomTableDriver> second = FindTableDriverForFile(path)->Create();
    second->SetMode(kTableReadMode);
    second->SetFileName(path);
    if (second->RowCount() != driver->RowCount()) __builtin_trap();
  });
}

void Scheme(const std::string& folder, const std::string& bytes, const std::string& data) {
  const std::string path = folder + "s.sdi";
  fuzz::WriteBytes(path, bytes);
  TImportDataScheme scheme;
  bool loaded = false;
  fuzz::Guarded([&] {
    scheme.LoadFromFile(path);
    loaded = true;
  });
  if (!loaded) return;
  const int tables = std::min(scheme.TableCount(), 16);
  for (int t = 1; t <= tables; ++t) fuzz::WriteBytes(folder + scheme.TableByNumber(t)->FileName(), data);
  scheme.SetDataPath(folder);
  for (int t = 1; t <= tables; ++t) {
    TIDSTable& table = *scheme.TableByNumber(t);
    fuzz::Guarded([&] {
      (void)table.Name();
      (void)table.ClassAddr();
      const int columns = std::min(table.ColumnCount(), kMaxColumns);
      for (int c = 1; c <= columns; ++c) {
        (void)table.Column(c)->Kind();
        (void)table.Column(c)->Attr();
      }
      const int rows = std::min(table.RowCount(), 200);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) fuzz::Guarded([&] { (void)table.CellText(c, r); });
      table.BuildUniqueIndex();
      table.UniqueView = true;
      if (table.RowCount() > 0) fuzz::Guarded([&] { (void)table.CellText(0, 0); });
      table.EditState(0).SetRowAction(kRowActionSkip);
      fuzz::Guarded([&] { table.AddRow(); });
      if (table.StateOf(0).RowAction() != kRowActionSkip) __builtin_trap();
    });
  }
  fuzz::Guarded([&] {
    if (tables >= 1) {
      TIDSTable& first = *scheme.TableByNumber(1);
      if (first.ColumnCount() >= 1) scheme.ToggleUnique(first, *first.Column(1));
      scheme.DeleteTable(tables);
      scheme.RestoreTable(tables);
    }
  });
  // What we save loads again.
  scheme.SaveToFile(folder + "again.sdi");
  TImportDataScheme again;
  again.LoadFromFile(folder + "again.sdi");
  if (again.TableCount() != scheme.TableCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    TableDriverInitialize();
    OMAddressesInitialize();
    return true;
  }();
  (void)ready;
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 3);
  const std::string kind = fuzz::Part(parts, 0);
  const std::string& folder = g_scratch.Fresh();
  if (kind == "sdi")
    Scheme(folder, fuzz::Part(parts, 1), fuzz::Part(parts, 2));
  else if (kind == "txt" || kind == "tbl")
    Table(kind, folder, fuzz::Part(parts, 1));
  if (RegisteredIndexListCount() != 0) __builtin_trap();
  return 0;
}
