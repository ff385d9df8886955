/*
 * Keeps the registered page classes in one list and their availability functions in a map beside
 * it, both reset together.
 */
#include "runtime/client/app_options.h"

#include <map>
#include <memory>

namespace qx {

namespace {

std::unique_ptr<TClassList> g_classes;
std::map<TClass, bool (*)()> g_availability;

}  // namespace

TClassList* AppOptionPanelClasses() { return g_classes.get(); }

void AppOptionPanelClassesInitialize() {
  g_classes = std::make_unique<TClassList>(TAppOptPropPanelCustom::StaticClass());
  g_availability.clear();
}

void AppOptionPanelClassesFinalize() {
  g_availability.clear();
  g_classes.reset();
}

void RegisterAppOptionPanelClass(TClass cls, bool (*is_available)()) {
  g_classes->RegisterClass(cls);
  // A null function leaves no entry, which AppOptionPanelAvailable reads as available; registering
  // comes first, so a refused class adds none.
  if (is_available != nullptr) g_availability[cls] = is_available;
}

bool AppOptionPanelAvailable(TClass cls) {
  auto found = g_availability.find(cls);
  return found == g_availability.end() || found->second();
}

}  // namespace qx
