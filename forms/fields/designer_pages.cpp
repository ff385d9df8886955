#include "forms/fields/designer_pages.h"

namespace qx {

TDesignerPageClasses& DesignerPageClasses() {
  static TDesignerPageClasses classes;
  return classes;
}

void AddDesignerPage(std::vector<TClass>& panels, TClass page_class) {
  if (page_class != nullptr) panels.push_back(page_class);
}

}  // namespace qx
