// The form designer's pages that the forms' own entities list among their property pages. The
// designer lies above this floor, so it registers its page classes here at start-up; until then
// (and after its finalization) the lists leave them out.
//
// Main thread only.
#pragma once

#include <vector>

#include "platform/classes.h"

namespace qx {

struct TDesignerPageClasses {
  // The common page of a placed entity: its data source and its hint.
  TClass Common = nullptr;
  // The value-source page of an editable field: the kind of its value source and its actions.
  TClass ValueSource = nullptr;
};

// The registered classes; the designer's unit sets and clears them.
TDesignerPageClasses& DesignerPageClasses();

// Appends page_class unless it is nil.
void AddDesignerPage(std::vector<TClass>& panels, TClass page_class);

}  // namespace qx
