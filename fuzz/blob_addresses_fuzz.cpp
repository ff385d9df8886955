// Object blobs from outside as exported forms and component settings bring them: the addresses in
// every value cell, record and nested blob converted to portable ones and back over a model of the
// standard types and a class "Doc" (fuzz/doc_model.h), and the form load options read from the same blob. Whatever
// the conversion makes is a sound packed blob.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/cells/blob.h"
#include "fuzz/doc_model.h"
#include "fuzz/fuzz_support.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/form_load_options.h"

using namespace qx;

namespace {

// The blob converted by mode; a result that is not a sound packed blob is a finding.
TObjHolder Converted(const PObj blob, uint8_t mode) {
  TObjHolder result;
  fuzz::Guarded([&] { result.reset(ConvertBlobAddresses(blob, mode)); });
  if (result.get() == nullptr) return result;
  try {
    ObjValidate(result.get());
  } catch (...) {
    std::abort();
  }
  if (!ObjIsPacked(result.get())) std::abort();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::TDocModel model;
  TCellHolder blob = fuzz::SoundBlobCopy(data, size);
  if (blob.get() == nullptr) return 0;
  TObjHolder portable = Converted(blob.get(), bamToPortable);
  if (portable.get() != nullptr) {
    TObjHolder back = Converted(portable.get(), bamFromPortable);
    // What was made portable stays so: a second pass changes nothing.
    TObjHolder twice = Converted(portable.get(), bamToPortable);
    if (twice.get() == nullptr || CellSize(twice.get()) != CellSize(portable.get())) std::abort();
  }
  TObjHolder kept = Converted(blob.get(), bamKeep);
  (void)Converted(blob.get(), bamFromPortable);
  fuzz::Guarded([&] {
    TFormLoadOptions options;
    options.LoadFromBlob(blob.get());
    TObjHolder saved(options.SaveToBlob());
    (void)options.IsDefault();
    TFormLoadOptions::Clone(&options);
  });
  return 0;
}
