// TPanelLifetime: the fourth floor of the panel (TQXCustomPanel in panel.h) — how it ends. Release
// frees the panel later, from its own window's message queue (WM_QX_RELEASE), so that a handler
// running inside the panel may let it go; the destroy handlers are called once, newest first, on
// Release or in the destructor, whichever comes first. The panel may own one object of its user's,
// freed with it.
#pragma once

#include <memory>
#include <vector>

#include "controls/core/panel_sizing.h"
#include "foundation/components/signals.h"

namespace qx {

// The panel's deferred free, posted to its own window.
constexpr uint32_t WM_QX_RELEASE = WM_USER + 1;

// A method (Sender) kept in the destroy handlers; two are equal when code and object are.
using TPanelMethod = TSignalMethod;

class TPanelLifetime : public TPanelSizing {
public:
  explicit TPanelLifetime(TComponent* owner) : TPanelSizing(owner) {}

  // Posts the deferred free once and calls the destroy handlers.
  void Release();
  void AddDestroyHandler(const TPanelMethod& method);
  // Raises "Событие не зарегистрировано" for a method never registered.
  void RemoveDestroyHandler(const TPanelMethod& method);
  void SetOwnedObject(TObject* object) { owned_.reset(object); }
  TObject* OwnedObject() const { return owned_.get(); }

protected:
  // Each handler once, newest first, with the panel as the sender; the list is gone afterwards.
  void CallDestroyHandlers();

private:
  std::unique_ptr<std::vector<TPanelMethod>> destroy_handlers_;
  std::unique_ptr<TObject> owned_;
};

}  // namespace qx
