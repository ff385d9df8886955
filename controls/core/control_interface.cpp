/*
 * Routes each operation to the panel, the report item or the windowless object behind the wrapper.
 * The panel test comes first, then the registered adapter is asked, and TQXObject is considered
 * only for visibility and the entity. Where no kind fits, the call does nothing, returns an empty
 * result or raises, depending on the operation.
 */
#include "controls/core/control_interface.h"

#include "controls/core/scroll_panel.h"
#include "foundation/cells/errors.h"

namespace qx {

namespace {

IReportItemAdapter* g_report_adapter = nullptr;

// Being noreturn, it can end a function that has a result without a return statement after it.
[[noreturn]] void NotSupported() { RaiseError("Не поддерживается"); }

}  // namespace

void RegisterReportItemAdapter(IReportItemAdapter* adapter) { g_report_adapter = adapter; }
IReportItemAdapter* ReportItemAdapter() { return g_report_adapter; }

// A null object gives a null panel, so an empty wrapper falls through to the later cases.
TQXCustomPanel* TControlInterface::Panel() const { return dynamic_cast<TQXCustomPanel*>(object_); }

// A true answer also guarantees that an adapter is registered, which is why callers use
// g_report_adapter after it without a check.
bool TControlInterface::IsReportItem() const {
  return object_ != nullptr && g_report_adapter != nullptr && g_report_adapter->IsReportItem(object_);
}

TRect TControlInterface::GetBoundsRect() {
  if (TQXCustomPanel* panel = Panel()) return panel->BoundsRect();
  if (IsReportItem()) return g_report_adapter->GetBounds(object_);
  return {0, 0, 0, 0};
}

void TControlInterface::SetBoundsRect(const TRect& r) {
  if (TQXCustomPanel* panel = Panel())
    panel->SetBoundsRect(r);
  else if (IsReportItem())
    g_report_adapter->SetBoundsRect(object_, r);
}

TRect TControlInterface::GetInnerRect() {
  if (TQXCustomPanel* panel = Panel()) {
    // Children may live in another control than the panel itself, so the area is measured on that
    // host, in its own way if it is a panel and by its client area otherwise.
    TWinControl* host = panel->GetChildHost();
    if (auto* host_panel = dynamic_cast<TQXCustomPanel*>(host)) return host_panel->GetInnerRect();
    return host->ClientRect();
  }
  if (IsReportItem()) {
    // The inner area starts at the item's own origin: bounds (10, 20, 110, 70) give (0, 0, 100,
    // 50).
    const TRect b = g_report_adapter->GetBounds(object_);
    return {0, 0, b.Right - b.Left, b.Bottom - b.Top};
  }
  NotSupported();
}

TSignal* TControlInterface::GetBoundsSignal() {
  if (TQXCustomPanel* panel = Panel()) return panel->BoundsSignal();
  if (IsReportItem()) return g_report_adapter->BoundsSignal(object_);
  return nullptr;
}

TSignal* TControlInterface::GetClickSignal() {
  if (TQXCustomPanel* panel = Panel()) {
    // A scroll panel is clicked as a whole, whatever its children live in; so is a panel whose
    // children live in a client panel, which hands its mouse to the panel anyway.
    if (dynamic_cast<TQXCustomScrollPanel*>(panel) != nullptr) return panel->ClickSignal();
    auto* host = dynamic_cast<TQXCustomPanel*>(panel->GetChildHost());
    // A host that is no panel has no click signal to offer, so the outer panel's is used.
    if (host == nullptr || dynamic_cast<TQXClientPanel*>(host) != nullptr) return panel->ClickSignal();
    return host->ClickSignal();
  }
  if (IsReportItem()) return g_report_adapter->ClickSignal(object_);
  return nullptr;
}

bool TControlInterface::IsEditing() {
  // A panel counts as being edited exactly while it has a size editor.
  if (TQXCustomPanel* panel = Panel()) return panel->SizeEditor() != nullptr;
  if (IsReportItem()) return g_report_adapter->IsSelected(object_);
  NotSupported();
}

void TControlInterface::SetEditing(bool value) {
  if (TQXCustomPanel* panel = Panel()) {
    // Without this test a repeated true would ask for a second size editor on a panel that already
    // has one.
    if (value == IsEditing()) return;
    if (value)
      panel->CreateSizeEditor(true);
    else
      panel->FreeSizeEditor();
    return;
  }
  if (IsReportItem()) {
    g_report_adapter->SetSelected(object_, value);
    return;
  }
  NotSupported();
}

void TControlInterface::BeginEdit() {
  if (TQXCustomPanel* panel = Panel()) {
    // The designer's handles belong to design mode; in run mode the panel only takes the focus.
    if (DesignMode()) panel->CreateSizeEditor(true);
    panel->SetFocus();
    return;
  }
  if (IsReportItem()) {
    // Clearing has to come first, as it would otherwise undo the selection of this item too.
    g_report_adapter->ClearPageSelection(object_);
    g_report_adapter->SetSelected(object_, true);
    return;
  }
  NotSupported();
}

void TControlInterface::SetEnabled(bool value) {
  // Anything but a panel is silently ignored here, as in SetFocus, SetHint and SetTabOrder.
  if (TQXCustomPanel* panel = Panel()) panel->SetEnabled(value);
}

void TControlInterface::SetFocus() {
  if (TQXCustomPanel* panel = Panel()) panel->SetFocus();
}

void TControlInterface::SetHint(const std::string& text) {
  if (TQXCustomPanel* panel = Panel()) {
    panel->SetShowHint(true);
    panel->SetHint(text);
  }
}

void TControlInterface::SetTabOrder(int n) {
  if (TQXCustomPanel* panel = Panel()) panel->SetTabOrder(n);
}

void TControlInterface::SetVisible(bool value) {
  if (TQXCustomPanel* panel = Panel())
    panel->SetVisible(value);
  else if (!IsReportItem())
    if (auto* object = dynamic_cast<TQXObject*>(object_)) object->Properties()->SetVisible(value);
}

TObject* TControlInterface::GetEntity() {
  // For a component the Tag holds the entity's address, so code that wraps it must not use the Tag
  // for other numbers. The component test comes first here and in SetEntity; the two must agree.
  if (auto* component = dynamic_cast<TComponent*>(object_)) return reinterpret_cast<TObject*>(component->Tag());
  if (auto* object = dynamic_cast<TQXObject*>(object_)) return object->Entity();
  return nullptr;
}

void TControlInterface::SetEntity(TObject* entity) {
  if (auto* component = dynamic_cast<TComponent*>(object_))
    component->SetTag(reinterpret_cast<intptr_t>(entity));
  else if (auto* object = dynamic_cast<TQXObject*>(object_))
    object->SetEntity(entity);
}

}  // namespace qx
