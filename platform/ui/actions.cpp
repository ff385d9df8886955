/*
 * Spreads an action's state to the clients bound to it. A property setter stores the new value,
 * passes it to the attached TActionLink objects, then calls Change, which tells every link and
 * fires OnChange. Link and action point at each other, and TBasicActionLink::SetAction keeps both
 * sides in step, also when either is destroyed.
 */
#include "platform/ui/actions.h"

#include <algorithm>

namespace qx {

TShortCut ShortCut(uint16_t key, TShiftState shift) {
  // A larger key would run into the modifier bits, so it gives scNone. Key 0x41 with ssCtrl gives
  // 0x4041.
  if (key & 0xFF00) return scNone;
  TShortCut result = key;
  if (shift.Contains(ssShift)) result |= scShift;
  if (shift.Contains(ssCtrl)) result |= scCtrl;
  if (shift.Contains(ssAlt)) result |= scAlt;
  return result;
}

// Leaves the action's list, which would otherwise keep a pointer to a dead link.
TBasicActionLink::~TBasicActionLink() { SetAction(nullptr); }

void TBasicActionLink::SetAction(TBasicAction* action) {
  if (action == action_) return;
  if (action_ != nullptr) action_->UnRegisterChanges(this);
  action_ = action;
  if (action_ != nullptr) action_->RegisterChanges(this);
}

TBasicAction::~TBasicAction() {
  // Links outlive nothing: each client forgets the action.
  while (!clients_.empty()) clients_.back()->SetAction(nullptr);
  OnChange = nullptr;
  OnExecute = nullptr;
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

void TBasicAction::RegisterChanges(TBasicActionLink* link) {
  // A link is listed once, so one UnRegisterChanges removes it fully.
  if (std::find(clients_.begin(), clients_.end(), link) == clients_.end()) clients_.push_back(link);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* link) {
  auto at = std::find(clients_.begin(), clients_.end(), link);
  if (at != clients_.end()) clients_.erase(at);
}

void TBasicAction::Change() {
  // Walks a copy, since a link may register or unregister during the call and change clients_.
  for (TBasicActionLink* link : std::vector<TBasicActionLink*>(clients_)) link->Change();
  if (OnChange) OnChange(this);
}

namespace {

// Plain TBasicActionLink objects have no property setters and are skipped; they hear of the change
// through Change alone.
template <typename F>
void ForActionLinks(const std::vector<TBasicActionLink*>& clients, F f) {
  for (TBasicActionLink* link : std::vector<TBasicActionLink*>(clients))
    if (auto* action_link = dynamic_cast<TActionLink*>(link)) f(*action_link);
}

}  // namespace

void TCustomAction::SetCaption(const std::string& value) {
  if (value == caption_) return;
  // Stored before the links are told: a client that reads Caption() sees the new text, and one
  // that sets the same text again stops at the comparison above.
  caption_ = value;
  ForActionLinks(Clients(), [&](TActionLink& l) { l.SetCaption(value); });
  Change();
}

void TCustomAction::SetHint(const std::string& value) {
  if (value == hint_) return;
  hint_ = value;
  ForActionLinks(Clients(), [&](TActionLink& l) { l.SetHint(value); });
  Change();
}

void TCustomAction::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  ForActionLinks(Clients(), [&](TActionLink& l) { l.SetEnabled(value); });
  Change();
}

void TCustomAction::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  ForActionLinks(Clients(), [&](TActionLink& l) { l.SetVisible(value); });
  Change();
}

void TCustomAction::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  ForActionLinks(Clients(), [&](TActionLink& l) { l.SetChecked(value); });
  Change();
}

void TCustomAction::SetShortCut(TShortCut value) {
  if (value == shortcut_) return;
  shortcut_ = value;
  ForActionLinks(Clients(), [&](TActionLink& l) { l.SetShortCut(value); });
  Change();
}

}  // namespace qx
