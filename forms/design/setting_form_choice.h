// The form choice of a route's step on the reference-selection page (forms/fields/setting_page.h):
// the form combo of a class's list forms, registered with the page at start-up.
//
// Main thread only.
#pragma once

namespace qx {

// Registers the maker; the unit has nothing to finalize beyond removing it.
void SettingFormChoiceInitialize();
void SettingFormChoiceFinalize();

}  // namespace qx
