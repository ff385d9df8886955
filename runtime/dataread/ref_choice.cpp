#include "runtime/dataread/ref_choice.h"

namespace qx {

namespace {
IRefChoice* installed = nullptr;
}  // namespace

void SetRefChoice(IRefChoice* choice) { installed = choice; }

bool RefCanChoose(const TAtomDataAddr& object, const TAtomPath& ref_path) {
  return installed != nullptr && installed->CanChoose(object, ref_path);
}

}  // namespace qx
