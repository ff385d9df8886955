// Small types that the sessions, the data sources and the form components share: the kind of a data
// source's modification, the parameters and result of one form load, a designer plug-in's action
// offered in the design menus of chosen entity kinds, and the mapping from a login's user kind to
// the user kind of the data start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/core/actions.h"
#include "model/atoms/value_cells.h"
#include "platform/classes.h"

namespace qx {

class TClientSetting;

enum TDSModifyType : uint8_t {
  dmtNone,  // no modification
  dmtEdit,  // the current object is being edited
  dmtNew,   // a new object is being created
};

// One request to load a form: filled by the caller, completed by the handler that loads it.
class TFormLoadParams : public TObject {
public:
  TFormLoadParams() = default;
  TFormLoadParams(const TFormLoadParams&) = delete;
  TFormLoadParams& operator=(const TFormLoadParams&) = delete;

  // The address of the class, object or form for which a form is wanted; owned.
  TCustomValue* ObjectAddr() const { return object_addr_.get(); }
  // Frees the current address and takes the given one.
  void SetObjectAddr(std::unique_ptr<TCustomValue> value) { object_addr_ = std::move(value); }

  // The form entity the load produced; nil when no handler loaded a form.
  TObject* Entity = nullptr;
  // The component on whose behalf the form is loaded.
  TComponent* Owner = nullptr;
  // The button or action that asked for the form.
  TComponent* Button = nullptr;
  // The caller's setting that the new form takes over.
  TClientSetting* Setting = nullptr;
  // Screen position of the new form; -1, -1: default placement.
  int32_t Left = -1;
  int32_t Top = -1;
  // Load the form without showing it.
  bool NoVisual = false;

private:
  std::unique_ptr<TCustomValue> object_addr_;
};

// An action of a designer plug-in, a candidate for the design popup menus of the entity design
// kinds in EntityKinds (bit k: kind k, kinds 0 to 7).
class TDesignAction : public TQXAction {
  QX_CLASS(TDesignAction, TQXAction)

public:
  explicit TDesignAction(TComponent* owner) : TQXAction(owner) {}
  // Owned by owner; EntityKinds, the name, caption, hint, image, execute handler and shortcut are
  // set in that order.
  static TDesignAction* CreateAction(TComponent* owner, TShortCut shortcut, TNotifyEvent on_execute,
                                     const std::string& image_name, const std::string& hint,
                                     const std::string& caption, const std::string& name, uint8_t entity_kinds);

  uint8_t EntityKinds = 0;
  // Whether the action is offered for an entity of the design kind.
  bool OfferedFor(int32_t design_kind) const {
    return design_kind >= 0 && design_kind <= 7 && (EntityKinds >> design_kind & 1) != 0;
  }
};

// A login's user kind (0 system, 1 user, 2 designer, 3 administrator) as the data start's user
// kind (0 system, 1 admin, 2 designer, 3 user). Any other value raises "CASE OUT OF RANGE: AUSerKind".
int32_t LoginKindToStartKind(int32_t user_kind);

}  // namespace qx
