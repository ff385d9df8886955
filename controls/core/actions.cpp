/*
 * Runs commands on behalf of a target object, passes image changes on to the linked controls, and
 * keeps ordered lists of actions that can be searched by name or shortcut. ExecuteShortCut on a
 * list leads to ExecuteFor on an action, which holds the target only while the handler runs; the
 * hook installed at start-up lets the panel layer read it in that time. Lists and disablers do not
 * own their actions: they register for free notifications and drop the pointer when an action is
 * destroyed.
 */
#include "controls/core/actions.h"

#include <algorithm>

#include "controls/core/panel.h"
#include "foundation/cells/errors.h"
#include "platform/exceptions.h"

namespace qx {

// --- TQXCustomAction ---

bool TQXCustomAction::Execute() {
  bool result = false;
  try {
    // A disabled or hidden action does nothing and reports false, which lets ExecuteShortCut go on
    // to the next match.
    if (Enabled() && Visible()) result = TCustomAction::Execute();
  } catch (...) {
    // The target is cleared on the failing path as well; otherwise a later plain Execute would run
    // with a stale object.
    target_ = nullptr;
    throw;
  }
  target_ = nullptr;
  return result;
}

bool TQXCustomAction::ExecuteFor(TObject* target) {
  // Execute clears the target again even when the action is disabled, so it never outlasts this
  // call.
  target_ = target;
  return Execute();
}

void TQXCustomAction::SetImageName(const std::string& value) {
  if (value == image_name_) return;
  image_name_ = value;
  // Walks a copy, so a link that comes or goes during the update does not disturb the loop. Links
  // of any other kind are passed over; Change then announces the new state.
  for (TBasicActionLink* link : std::vector<TBasicActionLink*>(Clients())) {
    if (auto* panel_link = dynamic_cast<TQXCustomActionLink*>(link)) panel_link->SetImageName(value);
    else if (auto* menu_link = dynamic_cast<TQXCustomMenuActionLink*>(link)) menu_link->SetImageName(value);
  }
  Change();
}

TShortCut TQXCustomAction::ShortCutAt(int32_t index) const {
  if (index == 0) return ShortCut();
  // Index 0 is the main shortcut and the extras start at 1, so an index equal to their number is
  // still valid: with two extras, 2 reads the second and 3 raises an error. The error reports the
  // position among the extras, here 2.
  if (index < 0 || index > static_cast<int32_t>(extra_shortcuts_.size()))
    RaiseListIndexError(index - 1);
  return extra_shortcuts_[static_cast<size_t>(index - 1)];
}

bool TQXCustomAction::HasShortCut(TShortCut shortcut) const {
  return ShortCut() == shortcut ||
         std::find(extra_shortcuts_.begin(), extra_shortcuts_.end(), shortcut) != extra_shortcuts_.end();
}

// --- TQXAction ---

TQXAction* TQXAction::CreateCategorized(TComponent* owner, const std::string& category, const std::string& caption,
                                        const std::string& hint, const std::string& image_name,
                                        TNotifyEvent on_execute) {
  // The owner frees the action, as with any component, so the returned pointer is only a reference
  // to it.
  auto* action = new TQXAction(owner);
  action->SetCategory(category);
  action->SetCaption(caption);
  action->SetHint(hint);
  action->SetImageName(image_name);
  action->OnExecute = std::move(on_execute);
  return action;
}

TQXAction* TQXAction::CreateNamed(TComponent* owner, const std::string& name, const std::string& category,
                                  const std::string& caption, const std::string& hint, const std::string& image_name,
                                  TNotifyEvent on_execute) {
  TQXAction* action = CreateCategorized(owner, category, caption, hint, image_name, std::move(on_execute));
  action->SetName(name);
  return action;
}

TQXAction* TQXAction::CreateWithShortCut(TComponent* owner, const std::string& caption, const std::string& image_name,
                                         TShortCut shortcut, TNotifyEvent on_execute) {
  auto* action = new TQXAction(owner);
  action->SetCaption(caption);
  // The caption doubles as the hint; use CreateCategorized where the two must differ.
  action->SetHint(caption);
  action->SetImageName(image_name);
  action->SetShortCut(shortcut);
  action->OnExecute = std::move(on_execute);
  return action;
}

TQXAction* TQXAction::CreateNamedWithShortCut(TComponent* owner, const std::string& name, const std::string& caption,
                                              const std::string& image_name, TShortCut shortcut,
                                              TNotifyEvent on_execute) {
  auto* action = new TQXAction(owner);
  action->SetCaption(caption);
  action->SetName(name);
  action->SetHint(caption);
  action->SetImageName(image_name);
  action->SetShortCut(shortcut);
  action->OnExecute = std::move(on_execute);
  return action;
}

// --- TQXActionList ---

TQXActionList::~TQXActionList() {
  // Only the registrations made by AddAction are withdrawn; the actions themselves live on.
  for (TQXCustomAction* action : std::vector<TQXCustomAction*>(actions_)) RemoveFreeNotification(action);
}

void TQXActionList::AddAction(TQXCustomAction* action) {
  if (action == nullptr) return;
  const bool present = std::find(actions_.begin(), actions_.end(), action) != actions_.end();
  // The check runs before the early return, so adding a listed action again still detects a clash
  // with another one. Two unnamed actions clash as well, since their empty names are equal. An
  // error leaves the list unchanged.
  if (CheckNames) {
    for (TQXCustomAction* other : actions_)
      if (other != action && other->Name() == action->Name()) RaiseError("Совпадение имени");
  }
  if (present) return;
  actions_.push_back(action);
  // Makes the action's destruction reach Notification, which takes the pointer out of the list.
  action->FreeNotification(this);
}

void TQXActionList::InsertAction(int32_t index, TQXCustomAction* action) {
  if (action == nullptr) return;
  // Adding first applies the name check and the registration, and guarantees that the search below
  // finds the action. For a listed action the call is therefore a move.
  AddAction(action);
  actions_.erase(std::find(actions_.begin(), actions_.end(), action));
  // Clamped after the removal, so the index refers to the list without the action: moving A to 2
  // in A, B, C gives B, C, A, and a larger index gives the same.
  const int32_t at = std::clamp(index, 0, Count());
  actions_.insert(actions_.begin() + at, action);
}

void TQXActionList::AddActions(std::initializer_list<TQXCustomAction*> actions) {
  // If one action is refused with an error, those before it stay in the list.
  for (TQXCustomAction* action : actions) AddAction(action);
}

void TQXActionList::RemoveAction(TQXCustomAction* action) {
  auto at = std::find(actions_.begin(), actions_.end(), action);
  // An action that is not listed, or null, is ignored.
  if (at == actions_.end()) return;
  actions_.erase(at);
  RemoveFreeNotification(action);
}

TQXCustomAction* TQXActionList::FindByName(const std::string& name) const {
  // The first match in list order wins; names can repeat when CheckNames is off.
  for (TQXCustomAction* action : actions_)
    if (action->Name() == name) return action;
  return nullptr;
}

TQXCustomAction* TQXActionList::FindByShortCut(TShortCut shortcut) const {
  // Unlike ExecuteShortCut, this also returns a disabled or hidden action.
  for (TQXCustomAction* action : actions_)
    if (action->HasShortCut(shortcut)) return action;
  return nullptr;
}

bool TQXActionList::ExecuteShortCut(TShortCut shortcut, TComponent* target) {
  // A handler may change the list: walk a copy and skip what has gone meanwhile.
  const std::vector<TQXCustomAction*> snapshot = actions_;
  for (TQXCustomAction* action : snapshot) {
    // Compares the pointer only, before anything is read through it: an action destroyed by an
    // earlier handler has already left actions_ through Notification.
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) continue;
    if (action->HasShortCut(shortcut) && action->ExecuteFor(target)) return true;
  }
  return false;
}

void TQXActionList::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // The component is being destroyed, so it is only compared by address and not used as an action.
  auto at = std::find(actions_.begin(), actions_.end(), component);
  if (at != actions_.end()) actions_.erase(at);
}

// --- TQXActionDisabler ---

TQXActionDisabler::TQXActionDisabler(TCustomAction* action, TComponent* owner_form)
    : TComponent(owner_form), action_(action) {
  // The action stays disabled for as long as this object lives; as a component of the owner form
  // it goes, at the latest, with the form.
  if (action_ != nullptr) {
    action_->FreeNotification(this);
    action_->SetEnabled(false);
  }
}

TQXActionDisabler::~TQXActionDisabler() {
  if (action_ != nullptr) {
    // Enables the action outright; the state it had before the constructor is not remembered.
    action_->SetEnabled(true);
    RemoveFreeNotification(action_);
  }
}

void TQXActionDisabler::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  // The action went first, so the destructor must not touch it.
  if (operation == opRemove && component == action_) action_ = nullptr;
}

// --- unit start-up ---

void ActionsInitialize() {
  // Lets the panel layer ask who invoked an action without depending on the action classes. For
  // any other component it returns false and leaves invoker unchanged; the target is null when the
  // action was not started through ExecuteFor.
  PanelHooks().ActionInvoker = [](TComponent* component, TObject*& invoker) {
    auto* action = dynamic_cast<TQXCustomAction*>(component);
    if (action == nullptr) return false;
    invoker = action->Target();
    return true;
  };
}

void ActionsFinalize() { PanelHooks().ActionInvoker = nullptr; }

}  // namespace qx
