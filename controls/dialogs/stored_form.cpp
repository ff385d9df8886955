#include "controls/dialogs/stored_form.h"

#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "foundation/registry/app_config.h"

namespace qx {
namespace {

int32_t IndexInParent(TControl* control) {
  TWinControl* parent = control->Parent();
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (parent->Controls(i) == control) return i;
  return -1;
}

}  // namespace

TQXStoredForm::TQXStoredForm(TComponent* owner) : TQXForm(owner) {}

TQXStoredForm::~TQXStoredForm() { SaveStateOnce(); }

std::string TQXStoredForm::GetStoreName() const {
  if (!Name().empty()) return Name();
  // Inside the destructor the object no longer answers its own class: the name taken while it was
  // whole stands.
  return class_name_.empty() ? ClassName() : class_name_;
}

std::string TQXStoredForm::StoredControlKey(TControl* control) const {
  std::string key = control->ClassName();
  for (TControl* c = control; c != nullptr && c != this && c->Parent() != nullptr; c = c->Parent())
    key += std::to_string(IndexInParent(c));
  return key;
}

void TQXStoredForm::SaveStateOnce() {
  if (state_saved_) return;
  state_saved_ = true;
  // An unnamed form never shown cannot tell its class any more: its section is unknown.
  if (Name().empty() && class_name_.empty()) return;
  try {
    TConfigStore store(GetStoreName());
    SaveState(store);
  } catch (...) {
    // The state is a convenience: losing it never troubles the user.
  }
}

void TQXStoredForm::BeforeShow() {
  TQXForm::BeforeShow();
  class_name_ = ClassName();
  try {
    TConfigStore store(GetStoreName());
    LoadState(store);
  } catch (...) {
    // Default bounds stay.
  }
}

void TQXStoredForm::SaveState(TConfigStore& store) {
  if (!StoreState) return;
  store.WriteValue("Maximized", BoolCell(Maximized()));
  store.WriteValue("Rect", RectCell(GetNormalBounds()));
  for (TControl* control : stored_controls_) SaveControl(store, control);
}

void TQXStoredForm::LoadState(TConfigStore& store) {
  if (!StoreState) return;
  try {
    const bool maximized = CellToBool(store.ReadValue("Maximized"));
    if (PCell cell = store.ReadValue("Rect")) {
      TRect r;
      CellToRect(cell, r);
      if (maximized)
        SetBoundsRect(r);
      else
        SetBounds(Left(), Top(), r.Right - r.Left, r.Bottom - r.Top);
    }
    if (maximized) Maximize();
  } catch (...) {
    // An unreadable entry leaves the bounds as they are.
  }
  for (TControl* control : stored_controls_) LoadControl(store, control);
}

void TQXStoredForm::SaveControl(TConfigStore& store, TControl* control) {
  if (auto* page = dynamic_cast<TQXPropPanelCustom*>(control)) {
    for (TControl* child : page->StoredControls()) SaveControl(store, child);
    return;
  }
  // One control that cannot be saved does not cost the others theirs.
  try {
    const std::string key = StoredControlKey(control);
    if (auto* spacer = dynamic_cast<TQXSpacer*>(control)) {
      store.WriteValue(key, IntCell(spacer->GetPositionInt()));
    } else if (auto* tree = dynamic_cast<TQXCustomTree*>(control)) {
      TObjMaker maker = TObjMaker::CreateNew();
      {
        TMakerLevel level(maker, 1);
        for (int32_t i = 0; i < tree->ColumnCount(); ++i) maker.PutInt(i + 1, tree->Column(i)->Width());
      }
      store.WriteValue(key, maker.ExtractObj(true));
    } else {
      store.WriteValue(key, nullptr);
    }
  } catch (...) {
    // The layout is a convenience: failing to keep it must not stop the form from closing.
  }
}

void TQXStoredForm::LoadControl(TConfigStore& store, TControl* control) {
  if (auto* page = dynamic_cast<TQXPropPanelCustom*>(control)) {
    for (TControl* child : page->StoredControls()) LoadControl(store, child);
    return;
  }
  try {
    PCell cell = store.ReadValue(StoredControlKey(control));
    if (cell == nullptr) return;
    if (auto* spacer = dynamic_cast<TQXSpacer*>(control)) {
      spacer->SetPositionInt(CellToInt(cell));
    } else if (auto* tree = dynamic_cast<TQXCustomTree*>(control)) {
      TCellHolder copy(CellClone(cell));
      ObjValidate(copy.get());
      TObjMaker maker = TObjMaker::CreateOn(copy.release(), true);
      TMakerLevel level(maker, 1);
      const int32_t count = std::min(maker.Count(0), tree->ColumnCount());
      for (int32_t i = 0; i < count; ++i) {
        const int32_t width = maker.GetInt(i + 1);
        if (width > 0) tree->Column(i)->SetWidth(width);
      }
    }
  } catch (...) {
    // A stored layout that cannot be read leaves the control as it was made.
  }
}

}  // namespace qx
