// Exported form files (".qxf") as another model or a hand brings them: the file read and checked
// field by field, then its resource's addresses resolved over a model of the standard types and a
// class "Doc" (fuzz/doc_model.h) and kept as they are, as an import does. A file that passes the
// check gives a sound resource blob, and whatever the conversion makes of it is a sound packed blob.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/cells/blob.h"
#include "fuzz/doc_model.h"
#include "fuzz/fuzz_support.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/form_export.h"

using namespace qx;

namespace {

void CheckSound(const PObj blob) {
  try {
    ObjValidate(blob);
  } catch (...) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::TDocModel model;
  static fuzz::TScratch scratch;
  const std::string file = scratch.Fresh() + "form.qxf";
  fuzz::WriteBytes(file, std::string(reinterpret_cast<const char*>(data), size));
  fuzz::Guarded([&] {
    TExportedForm form = ReadExportedForm(file);
    if (form.Resource.get() == nullptr) return;
    CheckSound(form.Resource.get());
    for (uint8_t mode : {bamFromPortable, bamKeep}) {
      fuzz::Guarded([&] {
        TObjHolder converted(ConvertBlobAddresses(form.Resource.get(), mode));
        CheckSound(converted.get());
        if (!ObjIsPacked(converted.get())) std::abort();
      });
    }
  });
  return 0;
}
