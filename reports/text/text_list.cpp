#include "reports/text/text_list.h"

#include "runtime/core/class_registries.h"

namespace qx {

TRepTextList::~TRepTextList() { Destroying(); }

void RepTextListInitialize() { EntityClasses()->RegisterClasses({TRepTextList::StaticClass()}); }

}  // namespace qx
