// What a data source reads from its peer and from stored form configurations: a page (part 0, read
// as the data of one cell) and a record blob (part 1) read as the column list, the attribute
// options, the sorting properties and a source's configuration image with its links, loaded into
// a form directory. Damaged input raises the reader's error; a page read whole writes back and
// reads again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "fuzz/fuzz_support.h"
#include "model/declared/declaration.h"
#include "model/om/om_addresses.h"
#include "model/tests/standard_types.h"
#include "runtime/cell_streams.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/records/om_value.h"

using namespace qx;

namespace {

struct TSetUp {
  TSetUp() {
    OMAddressesInitialize();
    CommonDSInitialize();
    test::BuildStandardTypes(decl);
    SetMDecl(&decl);
  }
  TDeclaration decl;
};

std::vector<uint8_t> PageBytes(const TDSSelection& page) {
  TCellWriteStream writer;
  page.WritePage(writer);
  TCellHolder cell(writer.ToCell());
  const uint8_t* p = CellData(cell.get());
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + CellDataSize(cell.get()));
}

void ReadPage(const std::string& bytes) {
  if (bytes.size() + 4 > static_cast<size_t>(kMaxCellSize)) return;
  TCellHolder cell(CellCreate(ctNone, bytes.data(), static_cast<int32_t>(bytes.size())));
  TDSSelection page;
  bool whole = false;
  fuzz::Guarded([&] {
    TCellReadStream reader;
    reader.SetCell(cell.get());
    page.ReadPage(reader);
    whole = true;
  });
  if (!whole) return;
  // A page that was read whole is a page: it writes, and what it writes reads back the same.
  const std::vector<uint8_t> first = PageBytes(page);
  TCellHolder again(CellCreate(ctNone, first.data(), static_cast<int32_t>(first.size())));
  TDSSelection copy;
  TCellReadStream reader;
  reader.SetCell(again.get());
  try {
    copy.ReadPage(reader);
  } catch (...) {
    std::abort();
  }
  if (PageBytes(copy) != first) std::abort();
}

void ReadRecords(const std::string& bytes) {
  TCellHolder blob = fuzz::SoundBlobCopy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (blob.get() == nullptr) return;
  TObjMaker view(blob.get(), false);
  fuzz::Guarded([&] {
    TASCList columns;
    columns.LoadFromRecord(view);
  });
  fuzz::Guarded([&] {
    TDSAttrOptions options;
    options.LoadFromRecord(view);
  });
  fuzz::Guarded([&] {
    TDSSortingProps props;
    props.LoadFromRecord(view);
  });
  // The source loads into a form directory whose index 1 holds a master, as a form's own sources
  // do: its directory index registers it there and its static links resolve.
  fuzz::Guarded([&] {
    TDSGroup group(nullptr);
    group.Slots().SetOwnsSources(true);
    TDSDirectory directory;
    TCustomDataSource* master = group.AddSource(TClDataSource::StaticClass(), 0);
    master->SetDirectoryIndex(1);
    master->SetDirectory(&directory);
    TCustomDataSource* source = group.AddSource(TClDataSource::StaticClass(), 0);
    source->SetDirectory(&directory);
    source->LoadWithLinks(view);
    source->RefreshLinks();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetUp set_up;
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);
  ReadPage(fuzz::Part(parts, 0));
  ReadRecords(fuzz::Part(parts, 1));
  return 0;
}
