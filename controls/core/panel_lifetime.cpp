#include "controls/core/panel_lifetime.h"

#include <algorithm>

#include "foundation/cells/errors.h"

namespace qx {

void TPanelLifetime::CallDestroyHandlers() {
  if (destroy_handlers_ == nullptr) return;
  const std::unique_ptr<std::vector<TPanelMethod>> handlers = std::move(destroy_handlers_);
  for (auto it = handlers->rbegin(); it != handlers->rend(); ++it) it->Code(it->Object, this, 0);
}

void TPanelLifetime::AddDestroyHandler(const TPanelMethod& method) {
  if (destroy_handlers_ == nullptr) destroy_handlers_ = std::make_unique<std::vector<TPanelMethod>>();
  destroy_handlers_->push_back(method);
}

void TPanelLifetime::RemoveDestroyHandler(const TPanelMethod& method) {
  if (destroy_handlers_ != nullptr) {
    auto it = std::find(destroy_handlers_->begin(), destroy_handlers_->end(), method);
    if (it != destroy_handlers_->end()) {
      destroy_handlers_->erase(it);
      return;
    }
  }
  RaiseError("Событие не зарегистрировано");
}

void TPanelLifetime::Release() {
  if (GetState(psReleased)) return;
  PostMessage(Handle(), WM_QX_RELEASE, 0, 0);
  SetStateBit(psReleased, true);
  CallDestroyHandlers();
}

}  // namespace qx
