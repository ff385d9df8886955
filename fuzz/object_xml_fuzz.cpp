// Object XML texts as a paste takes them from the clipboard: read into a blob, which must then be
// sound; what the writer makes of that blob (when it writes it) reads back, and writing it again
// gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/cells/blob.h"
#include "fuzz/fuzz_support.h"
#include "runtime/records/object_xml.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)IsObjectXML(text);
  TObjHolder blob;
  fuzz::Guarded([&] { blob.reset(XMLToObject(text)); });
  if (blob.get() == nullptr) return 0;
  std::string written;
  try {
    ObjValidate(blob.get());
  } catch (...) {
    std::abort();
  }
  // A cell taken in hex may be too short for its type (a FLOAT of four bytes inside an embedded
  // blob): the writer refuses it with its error.
  fuzz::Guarded([&] { written = ObjectToXML(blob.get()); });
  if (written.empty()) return 0;
  try {
    if (!IsObjectXML(written)) std::abort();
    TObjHolder again(XMLToObject(written));
    if (ObjectToXML(again.get()) != written) std::abort();
  } catch (...) {
    std::abort();
  }
  return 0;
}
