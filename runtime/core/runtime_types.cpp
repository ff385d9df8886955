/*
 * Builds a design action in one call and translates between two numberings of user kinds.
 */
#include "runtime/core/runtime_types.h"

#include <utility>

#include "foundation/cells/errors.h"

namespace qx {

TDesignAction* TDesignAction::CreateAction(TComponent* owner, TShortCut shortcut, TNotifyEvent on_execute,
                                           const std::string& image_name, const std::string& hint,
                                           const std::string& caption, const std::string& name,
                                           uint8_t entity_kinds) {
  // The owner frees the action; the caller gets a borrowed pointer and must not delete it.
  auto* action = new TDesignAction(owner);
  action->EntityKinds = entity_kinds;
  action->SetName(name);
  action->SetCaption(caption);
  action->SetHint(hint);
  action->SetImageName(image_name);
  action->OnExecute = std::move(on_execute);
  action->SetShortCut(shortcut);
  return action;
}

int32_t LoginKindToStartKind(int32_t user_kind) {
  // Kinds 1 and 3 change places, 0 and 2 stay: a login kind of 1 becomes 3.
  switch (user_kind) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: RaiseCaseError("AUSerKind");
  }
}

}  // namespace qx
