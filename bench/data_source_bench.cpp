// A data source's page of 50 rows of ten columns: written into one cell (WritePage, ToCell) and
// read back into a selection that already holds a page (ReadPage), each against an honest encoder
// of the same page: a hand-written binary format (the page's numbers, then per row its object's
// number and its ten values, each a tag and a number or a length and the text's bytes) written
// into a byte vector and read back, every length checked against the bytes left, into a page of
// plain structures that already holds one. The rows' objects and counts read back on both sides are
// compared. Counters: ours_ns and peer_ns per page, ratio = peer_ns / ours_ns, page_bytes (ours),
// peer_page_bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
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
    return writer.ToCell().release();
  }
  TDSSelection page;
};

// The peer's page: the same content in plain structures.
struct TPeerValue {
  bool is_text = false;
  int32_t number = 0;
  std::string text;
};
struct TPeerRow {
  uint32_t object = 0;
  std::vector<TPeerValue> values;
};
struct TPeerPage {
  int32_t seq = 0;
  int32_t row_count = 0;
  int32_t total_count = 0;
  int32_t sort_type = 0;
  int32_t sort_attr = 0;
  std::vector<TPeerRow> rows;
};

TPeerPage PeerPageOf() {
  TPeerPage page;
  page.seq = 1;
  page.row_count = kRows;
  page.total_count = 1000;
  page.sort_type = 40;
  page.sort_attr = 5;
  for (int32_t r = 0; r < kRows; ++r) {
    TPeerRow row;
    row.object = static_cast<uint32_t>(100 + r);
    for (int32_t c = 1; c <= kColumns; ++c) {
      TPeerValue value;
      value.is_text = c % 2 == 0;
      if (value.is_text)
        value.text = "Наименование строки";
      else
        value.number = r * c;
      row.values.push_back(value);
    }
    page.rows.push_back(std::move(row));
  }
  return page;
}

void PutInt(std::vector<uint8_t>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                            static_cast<uint8_t>(u >> 24)};
  out.insert(out.end(), bytes, bytes + 4);
}

void EncodePeer(const TPeerPage& page, std::vector<uint8_t>& out) {
  out.clear();
  for (int32_t v : {page.seq, page.row_count, page.total_count, page.sort_type, page.sort_attr,
                    static_cast<int32_t>(page.rows.size())})
    PutInt(out, v);
  for (const TPeerRow& row : page.rows) {
    PutInt(out, static_cast<int32_t>(row.object));
    PutInt(out, static_cast<int32_t>(row.values.size()));
    for (const TPeerValue& value : row.values) {
      out.push_back(value.is_text ? 1 : 0);
      if (value.is_text) {
        PutInt(out, static_cast<int32_t>(value.text.size()));
        out.insert(out.end(), value.text.begin(), value.text.end());
      } else {
        PutInt(out, value.number);
      }
    }
  }
}

// Reads what EncodePeer wrote; every count and length is checked against the bytes left.
class TPeerReader {
public:
  TPeerReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
  int32_t Int() {
    Need(4);
    const uint32_t u = uint32_t{at_[0]} | uint32_t{at_[1]} << 8 | uint32_t{at_[2]} << 16 | uint32_t{at_[3]} << 24;
    at_ += 4;
    return static_cast<int32_t>(u);
  }
  uint8_t Byte() {
    Need(1);
    return *at_++;
  }
  void Text(std::string& text) {
    const int32_t n = Int();
    if (n < 0) throw std::runtime_error("bad length");
    Need(static_cast<size_t>(n));
    text.assign(reinterpret_cast<const char*>(at_), static_cast<size_t>(n));
    at_ += n;
  }
  size_t Left() const { return static_cast<size_t>(end_ - at_); }

private:
  void Need(size_t n) const {
    if (n > Left()) throw std::runtime_error("page ends early");
  }
  const uint8_t* at_;
  const uint8_t* end_;
};

void DecodePeer(const std::vector<uint8_t>& bytes, TPeerPage& page) {
  TPeerReader in(bytes.data(), bytes.size());
  page.seq = in.Int();
  page.row_count = in.Int();
  page.total_count = in.Int();
  page.sort_type = in.Int();
  page.sort_attr = in.Int();
  const int32_t rows = in.Int();
  // Each row takes at least 8 bytes.
  if (rows < 0 || static_cast<size_t>(rows) > in.Left() / 8 || page.row_count > rows)
    throw std::runtime_error("bad row count");
  page.rows.resize(static_cast<size_t>(rows));
  for (TPeerRow& row : page.rows) {
    row.object = static_cast<uint32_t>(in.Int());
    const int32_t values = in.Int();
    if (values < 0 || static_cast<size_t>(values) > in.Left() / 5) throw std::runtime_error("bad value count");
    row.values.resize(static_cast<size_t>(values));
    for (TPeerValue& value : row.values) {
      value.is_text = in.Byte() != 0;
      if (value.is_text)
        in.Text(value.text);
      else
        value.number = in.Int();
    }
  }
}

// The rows' objects of our page, read back.
std::vector<uint32_t> ObjectsOf(const TDSSelection& page) {
  std::vector<uint32_t> objects;
  for (int32_t r = 0; r < page.RowCount; ++r) {
    const TDSSelectionRow* row = const_cast<TDSSelection&>(page).Row(r);
    objects.push_back(row->Main->Address ? row->Main->Address->HeldDataAddr()->ObjectID() : 0);
  }
  return objects;
}

std::vector<uint32_t> ObjectsOf(const TPeerPage& page) {
  std::vector<uint32_t> objects;
  for (int32_t r = 0; r < page.row_count; ++r) objects.push_back(page.rows[static_cast<size_t>(r)].object);
  return objects;
}

void BM_PageWrite(benchmark::State& state) {
  TBenchPage source;
  TCellHolder bytes(source.Written());
  const int32_t size = CellDataSize(bytes.get());
  const TPeerPage peer_page = PeerPageOf();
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
          std::vector<uint8_t> out;
          EncodePeer(peer_page, out);
          bench::Keep(out.data());
          sink.swap(out);
        }
        return kPages;
      });
  // What each side wrote reads back as the same rows.
  TDSSelection ours;
  TCellReadStream stream;
  stream.SetCell(bytes.get());
  ours.ReadPage(stream);
  TPeerPage peer;
  DecodePeer(sink, peer);
  if (ObjectsOf(ours) != ObjectsOf(peer)) state.SkipWithError("the two pages hold different rows");
  state.counters["page_bytes"] = size;
  state.counters["peer_page_bytes"] = static_cast<double>(sink.size());
}
BENCHMARK(BM_PageWrite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PageRead(benchmark::State& state) {
  TBenchPage source;
  TCellHolder bytes(source.Written());
  const int32_t size = CellDataSize(bytes.get());
  std::vector<uint8_t> peer_bytes;
  EncodePeer(PeerPageOf(), peer_bytes);
  TDSSelection reader;
  TPeerPage peer_reader;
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
          DecodePeer(peer_bytes, peer_reader);
          bench::Keep(peer_reader.row_count);
        }
        return kPages;
      });
  if (ObjectsOf(reader) != ObjectsOf(peer_reader)) state.SkipWithError("the two pages hold different rows");
  state.counters["page_bytes"] = size;
  state.counters["peer_page_bytes"] = static_cast<double>(peer_bytes.size());
}
BENCHMARK(BM_PageRead)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
