// A data source's page of 50 rows of ten columns: written into one cell (WritePage, ToCell) and
// read back into a selection that already holds a page (ReadPage), each against its floor, copying
// the same bytes through a std::vector. Counters: ours_ns and peer_ns per page, ratio =
// peer_ns / ours_ns, page_bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/alternate.h"
#include "foundation/cells/blob.h"
#include "model/om/om_addresses.h"
#include "runtime/cell_streams.h"
#include "runtime/datasource/ds_selection.h"

namespace qx {
namespace {

constexpr int kPages = 2000;
constexpr int32_t kRows = 50;
constexpr int32_t kColumns = 10;

struct TBenchPage {
  TBenchPage() {
    if (FindValueClass(TOMDObjAddr::ClassCode()) == nullptr) OMAddressesInitialize();
    page.Seq = 1;
    page.RowCount = kRows;
    page.TotalCount = 1000;
    page.SetListSortAttr(TOMAttrAddr::CreateFor(40, 5, 0));
    for (int32_t r = 0; r < kRows; ++r) {
      TDSSelectionRow* row = page.Row(r);
      row->Main->Address = TOMDObjAddr::CreateForObject(static_cast<uint32_t>(100 + r));
      // The cortege: one result per column, numbers and texts as a list shows them.
      TObjMaker cortege = TObjMaker::CreateNew();
      for (int32_t c = 1; c <= kColumns; ++c) {
        TMakerLevel column(cortege, c);
        if (c % 2 == 0) {
          cortege.PutStr(1, "Наименование строки");
        } else {
          cortege.PutInt(1, r * c);
        }
      }
      row->Main->SetCortege(cortege.ExtractObj(true));
    }
  }
  // The page as one cell.
  PCell Written() const {
    TCellWriteStream writer;
    page.WritePage(writer);
    return writer.ToCell();
  }
  TDSSelection page;
};

void BM_PageWrite(benchmark::State& state) {
  TBenchPage source;
  TCellHolder bytes(source.Written());
  const int32_t size = CellDataSize(bytes.get());
  std::vector<uint8_t> sink;
  bench::Alternate(
      state, 15,
      [&] {
        for (int i = 0; i < kPages; ++i) {
          TCellHolder cell(source.Written());
          bench::Keep(cell.get());
        }
        return kPages;
      },
      [&] {
        for (int i = 0; i < kPages; ++i) {
          std::vector<uint8_t> copy(CellData(bytes.get()), CellData(bytes.get()) + size);
          bench::Keep(copy.data());
          sink.swap(copy);
        }
        return kPages;
      });
  state.counters["page_bytes"] = size;
}
BENCHMARK(BM_PageWrite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PageRead(benchmark::State& state) {
  TBenchPage source;
  TCellHolder bytes(source.Written());
  const int32_t size = CellDataSize(bytes.get());
  const std::vector<uint8_t> held(CellData(bytes.get()), CellData(bytes.get()) + size);
  TDSSelection reader;
  std::vector<uint8_t> target(static_cast<size_t>(size));
  bench::Alternate(
      state, 15,
      [&] {
        for (int i = 0; i < kPages; ++i) {
          TCellReadStream stream;
          stream.SetCell(bytes.get());
          reader.ReadPage(stream);
          bench::Keep(reader.RowCount);
        }
        return kPages;
      },
      [&] {
        for (int i = 0; i < kPages; ++i) {
          std::vector<uint8_t> copy(held);
          std::memcpy(target.data(), copy.data(), copy.size());
          bench::Keep(target.data());
        }
        return kPages;
      });
  state.counters["page_bytes"] = size;
}
BENCHMARK(BM_PageRead)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
