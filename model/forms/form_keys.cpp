/*
 * Gives entry kinds their texts and creates the form configurations through a factory installed at
 * run time, so the model calls their implementation only through a function pointer.
 */
#include "model/forms/form_keys.h"

#include <atomic>

#include "foundation/cells/errors.h"
#include "platform/exceptions.h"

namespace qx {

std::string_view FormEntryKindText(TFormEntryKind kind) {
  switch (kind) {
    case fekDecl: return "decl";
    case fekRes: return "res";
    case fekHistory: return "history";
  }
  // Reached only by a number cast from outside the enumeration, since each enumerator returns
  // above.
  RaiseCaseError("TFormEntryKind", static_cast<int>(kind));
}

namespace {
std::atomic<TFormConfigurationsFactory> g_factory{nullptr};
}

void SetFormConfigurationsFactory(TFormConfigurationsFactory factory) { g_factory = factory; }

std::unique_ptr<IFormConfigurations> CreateFormConfigurations(const std::string& store_file, const std::string& folder) {
  // Read once into a local, so the pointer tested for null is the one called even if another
  // thread installs a different factory in between.
  TFormConfigurationsFactory factory = g_factory;
  return factory != nullptr ? factory(store_file, folder) : nullptr;
}

namespace {
const char* const kUnsupported = "Операция конфигураций форм не поддерживается";
}  // namespace

void IFormConfigurations::ListEntryPlaces(TFormEntryKind, int32_t, const std::string&, std::vector<TEntryPlace>&) {
  RaiseException(kUnsupported);
}
TCellHolder IFormConfigurations::ReadClassDecl(int32_t, const std::string&) { RaiseException(kUnsupported); }
std::string IFormConfigurations::ParentGUID(const std::string&) { RaiseException(kUnsupported); }

}  // namespace qx
