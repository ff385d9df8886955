// A page's tuple as the client half of a data source reads it (the input, one blob as the server
// sends it in a page row): the values of a column set's requests on the class "Doc"
// (fuzz/doc_model.h) read back by path with the client's query, each into a value of a string, a
// number, a date and a data address, as the columns read them. A damaged tuple gives the reader's
// error, never a read outside the blob.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/doc_model.h"
#include "fuzz/fuzz_support.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"
#include "model/om/om_data_reader.h"
#include "model/values/values.h"

using namespace qx;

namespace {

struct TRequest {
  std::unique_ptr<TAtomPath> path;
  int32_t func_id;
  intptr_t key;
};

std::unique_ptr<TAtomPath> PathOf(std::initializer_list<std::pair<int32_t, int32_t>> steps) {
  auto path = std::make_unique<TAtomPath>();
  for (const auto& [ida, element] : steps) path->AddStepOf(static_cast<uint32_t>(ida), element);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TDocModel model;
  TCellHolder tuple = fuzz::SoundBlobCopy(data, size);
  if (tuple.get() == nullptr) return 0;
  std::vector<TRequest> requests;
  const int32_t name = model.name->IDA, number = model.number->IDA, ref = model.ref->IDA;
  requests.push_back({PathOf({{name, 0}}), 0, 0});
  requests.push_back({PathOf({{name, 0}}), 1, 7});
  requests.push_back({PathOf({{number, 0}}), 2, 0});
  requests.push_back({PathOf({{ref, 0}, {name, 0}}), 1, 0});
  requests.push_back({PathOf({{ref, 0}, {number, 0}}), 2, 0});
  TCortegeReader reader;
  reader.SetQuery(std::make_unique<TCQuery>());
  for (const TRequest& r : requests) reader.Query()->AddFunc(*r.path, r.func_id, nullptr, nullptr, r.key);
  // The page keeps the tuple; the reader only borrows it.
  reader.SetResult(tuple.get());
  for (const TRequest& r : requests) {
    std::vector<std::unique_ptr<TCustomVal>> values;
    values.push_back(std::make_unique<TAtomVal>(std::make_unique<TAtomString>()));
    values.push_back(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>()));
    values.push_back(std::make_unique<TAtomVal>(std::make_unique<TAtomDate>()));
    values.push_back(std::make_unique<TAtomVal>(AtomClassByNumber(9)->Create()));  // a data address
    for (auto& value : values) {
      fuzz::Guarded([&] {
        reader.ReadValue(model.doc, *value, r.key, r.func_id, *r.path);
        (void)value->GetText();
      });
    }
  }
  reader.SetResult(nullptr);
  return 0;
}
