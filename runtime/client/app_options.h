// The application's option pages: every unit with program-wide settings registers one page class
// (a TAppOptPropPanelCustom descendant) in AppOptionPanelClasses while the program starts, and the
// options dialog shows one page of every registered class whose IsAvailable answers true, in the
// registry's order (class names, case counts), with no other sorting.
//
// IsAvailable is a class operation: a page class declares a static IsAvailable of its own to hide
// itself, and inherits its parent's otherwise; RegisterAppOptionPanelClass<T> keeps T's with the
// registration, so the dialog asks it without making a page.
//
// Main thread only; the registry lives between AppOptionPanelClassesInitialize and
// AppOptionPanelClassesFinalize.
#pragma once

#include "controls/dialogs/prop_dialogs.h"
#include "foundation/components/class_list.h"

namespace qx {

class TAppOptPropPanelCustom : public TQXPropPanelCustom {
  QX_CLASS(TAppOptPropPanelCustom, TQXPropPanelCustom)

public:
  explicit TAppOptPropPanelCustom(TComponent* owner) : TQXPropPanelCustom(owner) {}

  // The base: always.
  static bool IsAvailable() { return true; }
};

// nil outside the registry's life.
TClassList* AppOptionPanelClasses();
void AppOptionPanelClassesInitialize();
void AppOptionPanelClassesFinalize();

// Registers the page class (a TAppOptPropPanelCustom descendant) with its availability; the
// registry must exist. A second class of one name raises the registry's error.
void RegisterAppOptionPanelClass(TClass cls, bool (*is_available)());
template <class T>
void RegisterAppOptionPanelClass() {
  RegisterAppOptionPanelClass(T::StaticClass(), &T::IsAvailable);
}
// The class's registered availability asked; a class registered without one (or not at all) is
// available.
bool AppOptionPanelAvailable(TClass cls);

}  // namespace qx
