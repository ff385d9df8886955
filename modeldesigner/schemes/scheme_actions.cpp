#include "modeldesigner/schemes/scheme_actions.h"

#include "platform/exceptions.h"

namespace qx {

namespace {

std::vector<std::unique_ptr<TQxschAction>>& Registry() {
  static std::vector<std::unique_ptr<TQxschAction>> actions;
  return actions;
}

}  // namespace

TQXSchemeElementCustom* TQxschActionParams::SelectedElement(int32_t index) const {
  return Root == nullptr ? nullptr : Root->FindById(Selection->Id(index));
}

TQXSchemeElementCustom* TQxschActionParams::PlacedElement(int32_t index) const {
  return Root == nullptr ? nullptr : Root->FindById(Placed.Id(index));
}

void RegisterSchemeAction(std::unique_ptr<TQxschAction> action, const std::string& caption, const std::string& group) {
  action->Name = action->ClassName();
  action->Caption = caption;
  action->Group = group;
  Registry().push_back(std::move(action));
}

void ClearSchemeActions() { Registry().clear(); }

int32_t SchemeActionCount() { return static_cast<int32_t>(Registry().size()); }

TQxschAction* GetSchemeAction(int32_t index) {
  if (index < 1 || index > SchemeActionCount()) RaiseListIndexError(index);
  return Registry()[static_cast<size_t>(index - 1)].get();
}

}  // namespace qx
