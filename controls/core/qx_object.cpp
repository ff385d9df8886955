/*
 * Links a properties object to the element that owns it, which is either a panel or a TQXObject.
 * Each call finds out by a cast which kind the owner is, then passes record, visibility and change
 * notices on to it. The properties themselves hold the logical parent and, for owners that are not
 * panels, the visible flag.
 */
#include "controls/core/qx_object.h"

#include "controls/core/panel.h"
#include "foundation/cells/errors.h"

namespace qx {

int32_t TQXProperties::GetIndex() const {
  auto* control = dynamic_cast<TWinControl*>(owner_);
  if (control == nullptr || control->Parent() == nullptr) return 0;
  TWinControl* parent = control->Parent();
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (parent->Controls(i) == control) return i + 1;
  return 0;
}

void TQXProperties::SaveToRecord(TObjMaker& record) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(owner_)) panel->SaveToRecord(record);
}

void TQXProperties::LoadFromRecord(TObjMaker& record) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(owner_)) panel->LoadFromRecord(record);
}

void TQXProperties::SetParent(TObject* parent) {
  if (parent == parent_) return;
  NotifyChanging(kPropParent);
  parent_ = parent;
  NotifyChanged(kPropParent);
}

bool TQXProperties::GetVisible() const {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(owner_)) return panel->Visible();
  return flags_ & 1u;
}

void TQXProperties::SetVisible(bool visible) {
  if (visible == GetVisible()) return;
  // A panel keeps its own visibility, so the flag bit stays untouched and no notice is sent from
  // here.
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(owner_)) return panel->SetVisible(visible);
  NotifyChanging(kPropVisible);
  flags_ = static_cast<uint8_t>(visible ? flags_ | 1u : flags_ & ~1u);
  NotifyChanged(kPropVisible);
}

// Only a TQXObject hears of a change beforehand; a panel is told afterwards, through
// NotifyChanged.
void TQXProperties::NotifyChanging(int32_t code) {
  if (auto* object = dynamic_cast<TQXObject*>(owner_)) object->PropertiesChanging(code);
}

void TQXProperties::NotifyChanged(int32_t code) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(owner_))
    panel->PropertiesChanged(code);
  else if (auto* object = dynamic_cast<TQXObject*>(owner_))
    object->PropertiesChanged(code);
}

TQXObject::~TQXObject() {
  if (properties_ != nullptr) {
    // The handler runs while the properties and the owned object still exist.
    if (properties_->OnDestroy) properties_->OnDestroy(this);
    properties_.reset();
  }
  owned_.reset();
}

TQXProperties* TQXObject::Properties() {
  if (properties_ == nullptr) properties_ = CreateProperties();
  return properties_.get();
}

void TQXObject::Load(TObjMaker& record) {
  struct TFlag {
    bool& flag;
    ~TFlag() { flag = false; }
  } guard{loading_};
  loading_ = true;
  LoadFromRecord(record);
}

void TQXObject::SetOwnedObject(TObject* object) {
  // Resetting the pointer to the object it already holds would free that object and keep a
  // dangling pointer.
  if (object != nullptr && object == owned_.get()) RaiseAlgorithmError("TQXObject.SetOwnedObject: the object is held already");
  owned_.reset(object);
}

}  // namespace qx
