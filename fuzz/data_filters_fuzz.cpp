// Filters as a client sends them: a filter text (part 0) and a filter record blob (part 1), read
// over a class with a name, a number and a reference, then compiled and evaluated. Damaged input
// raises the reader's error; a text that parses saves a record that loads again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "fuzz/doc_model.h"
#include "fuzz/fuzz_support.h"
#include "model/om/om_addresses.h"
#include "runtime/dataread/data_formula.h"

using namespace qx;

namespace {

using TSetUp = fuzz::TDocModel;

void PrepareFilter(TDSFilter& filter, const TSetUp& set_up) {
  filter.SetClassAddr(TOMTypeAddr::CreateFor(set_up.doc->IDT));
  filter.ReadValue = [](const TOMAddr&, int32_t out_func) -> std::unique_ptr<TAtomValue> {
    if (out_func % 2 == 1) return nullptr;
    return TAtomFloat::CreateFrom(out_func);
  };
}

void Evaluate(TDSFilter& filter) {
  fuzz::Guarded([&] { (void)filter.Matches(); });
  fuzz::Guarded([&] { (void)filter.AsText(); });
}

void ReadText(const std::string& text, const TSetUp& set_up) {
  TDSFilter filter;
  PrepareFilter(filter, set_up);
  bool parsed = false;
  fuzz::Guarded([&] {
    filter.SetText(text);
    parsed = true;
  });
  if (!parsed) return;
  fuzz::Guarded([&] { filter.Compile(); });
  Evaluate(filter);
  // What parsed saves a record that loads again.
  TObjHolder record(filter.SaveToRecord());
  TDSFilter loaded;
  PrepareFilter(loaded, set_up);
  try {
    loaded.LoadFromRecord(record.get());
  } catch (...) {
    std::abort();
  }
  Evaluate(loaded);
}

void ReadRecord(const std::string& bytes, const TSetUp& set_up) {
  TCellHolder blob = fuzz::SoundBlobCopy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (blob.get() == nullptr) return;
  TDSFilter filter;
  PrepareFilter(filter, set_up);
  fuzz::Guarded([&] { filter.LoadFromRecord(blob.get()); });
  Evaluate(filter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetUp set_up;
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);
  ReadText(fuzz::Part(parts, 0), set_up);
  ReadRecord(fuzz::Part(parts, 1), set_up);
  return 0;
}
