/*
 * Keeps two process-wide hooks, one answering whether a reference can be chosen and one making
 * selectors, and forwards calls to whichever is installed.
 */
#include "runtime/dataread/ref_choice.h"

#include "foundation/cells/errors.h"

namespace qx {

namespace {
// Never freed here, so the installer must keep the object alive until another pointer or nil
// replaces it.
IRefChoice* installed = nullptr;
TRefSelectorMaker installed_maker = nullptr;
}  // namespace

void SetRefChoice(IRefChoice* choice) { installed = choice; }

// Without an installed choice the answer is simply false, whereas NewRefSelector raises when its
// maker is missing.
bool RefCanChoose(const TAtomDataAddr& object, const TAtomPath& ref_path) {
  return installed != nullptr && installed->CanChoose(object, ref_path);
}

void SetRefSelectorMaker(TRefSelectorMaker maker) { installed_maker = maker; }

std::unique_ptr<IRefSelector> NewRefSelector(std::unique_ptr<TAtomDataAddr> prime_obj_addr,
                                             std::unique_ptr<TAtomPath> prime_ref_path,
                                             std::unique_ptr<TAtomPath> call_path, bool direction, bool hier_avail) {
  if (installed_maker == nullptr) RaiseError("Выбор значения ссылки недоступен");
  return installed_maker(std::move(prime_obj_addr), std::move(prime_ref_path), std::move(call_path), direction,
                         hier_avail);
}

}  // namespace qx
