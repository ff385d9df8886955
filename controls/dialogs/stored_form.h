// TQXStoredForm: an internal form that remembers its bounds, its maximised state and the state of
// chosen controls in the configuration store section named after it (its component name, or its
// class name when unnamed). The state is read each time BeforeShow runs and written once, when the
// form is destroyed; only with StoreState on, and no error of either ever reaches the user.
//
// Stored controls: a property page stands for the controls of its own list; every other control
// is kept under a key of its class name followed by its index among its parent's controls, its
// parent's index among the grandparent's, and so on up to the form. A spacer keeps its split
// position (hundredths of a percent), a tree its column widths (an object blob whose field 1 holds
// one integer per column); other controls write no value under their key and load nothing.
//
// The state is written from this class's destructor, after a descendant's destructor ran: a
// descendant that overrides SaveState calls SaveStateOnce in its own destructor. By then the
// object answers only this class's name, so an unnamed form takes the class name it had when it
// was shown, and one never shown writes nothing.
#pragma once

#include <string>
#include <vector>

#include "controls/core/internal_form.h"

namespace qx {

class TConfigStore;

class TQXStoredForm : public TQXForm {
  QX_CLASS(TQXStoredForm, TQXForm)

public:
  explicit TQXStoredForm(TComponent* owner);
  ~TQXStoredForm() override;

  bool StoreState = false;
  // Not owned.
  std::vector<TControl*>& StoredControls() { return stored_controls_; }

  std::string GetStoreName() const;
  // The key a control's state is kept under.
  std::string StoredControlKey(TControl* control) const;

  virtual void SaveState(TConfigStore& store);
  virtual void LoadState(TConfigStore& store);
  // Writes the state unless it was written already (errors swallowed).
  void SaveStateOnce();

  void BeforeShow() override;

private:
  void SaveControl(TConfigStore& store, TControl* control);
  void LoadControl(TConfigStore& store, TControl* control);

  std::vector<TControl*> stored_controls_;
  std::string class_name_;
  bool state_saved_ = false;
};

}  // namespace qx
