/*
 * Builds, shows, rearranges and stores the session's tool bars. Tools are registered with the
 * manager first, a layout blob then recreates bars whose links find their tools by Id, and Show
 * turns a bar into a panel and has the tools put controls on it. A link joins a tool's list and a
 * bar's list, so freeing either side runs the link's destructor, which detaches it from the other.
 * Free notifications clear pointers to controls, panels, actions and tools that die elsewhere.
 * When a tool's visibility changes, its bars are asked to recompute theirs through a deferred
 * call.
 */
#include "runtime/client/session_toolbars.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "foundation/cells/errors.h"
#include "platform/ui/controls.h"
#include "runtime/core/app_signals.h"

namespace qx {

namespace {

constexpr int32_t kManagerBarsField = 1;
constexpr int32_t kManagerNextNumberField = 2;
constexpr int32_t kManagerKnownToolsField = 3;
constexpr int32_t kBarCaptionField = 1;
constexpr int32_t kBarLinksField = 2;
constexpr int32_t kBarDockHostField = 3;
constexpr int32_t kBarAutoHideField = 4;
constexpr int32_t kBarBoundsField = 5;
constexpr int32_t kLinkIdField = 1;
constexpr int32_t kLinkFlagField = 2;

// The bars alive now: a deferred visibility update reaches only these.
std::unordered_set<const TObject*>& LiveToolbars() {
  static std::unordered_set<const TObject*> bars;
  return bars;
}

// Runs from the message loop with a pointer that may have outlived its bar, so the address is
// looked up in the live set before anything is read through it.
void RunUpdateVisibility(TObject* object) {
  if (LiveToolbars().count(object) == 0) return;
  static_cast<TSCToolbar*>(object)->UpdateVisibility();
}

bool IsZeroRect(const TRect& r) { return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0; }

}  // namespace

// --- TSCTBTool ---

TSCTBTool::~TSCTBTool() {
  // The derived part of the tool is already gone here, so links freed below reach TSCTBTool's own
  // FreeControl, not an override.
  Destroying();
  // Taken out first: each link leaves this tool while it goes.
  std::unique_ptr<TObjList> links = std::move(links_);
  // With links_ now null, SetTool(nullptr) in each link's destructor skips the Extract and does
  // not touch the list being destroyed.
  links.reset();
}

void TSCTBTool::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  VisibleChanged();
}

TToolLink* TSCTBTool::GetLink(int index) const {
  // The list is made with the first link, so a tool never placed has none; the index error is
  // raised here instead of reading through null.
  if (links_ == nullptr) RaiseListIndexError(index);
  return ItemAs<TToolLink>(links_->Get(index));
}

TSCTBTool* TSCTBTool::FindTool(const TToolList* list, std::string_view id) {
  if (list == nullptr) return nullptr;
  for (int i = 0; i < list->Count(); ++i)
    if (TSCTBTool* tool = list->GetTool(i); tool != nullptr && tool->Id == id) return tool;
  return nullptr;
}

void TSCTBTool::FreeControl(TToolLink* link) {
  TComponent* control = link->Control();
  // Detaching first ends the link's watch and clears its pointer, so the delete that follows does
  // not notify the link.
  link->SetControl(nullptr);
  delete control;
}

// Links without a bar are skipped. A tool standing twice on one bar posts twice, and PostCallOnce
// folds that into one update.
void TSCTBTool::VisibleChanged() {
  for (int i = 0; i < LinkCount(); ++i)
    if (TSCToolbar* bar = GetLink(i)->Toolbar()) TSCToolbar::PostUpdateVisibility(bar);
}

// --- TActionTool ---

void TActionTool::SetAction(TQXAction* action) {
  // The watch on the old action ends before the pointer changes; otherwise the old action would
  // still notify a tool that no longer uses it.
  if (action_ != nullptr && action_ != action) action_->RemoveFreeNotification(this);
  action_ = action;
  if (action_ == nullptr) return;
  action_->FreeNotification(this);
  // RegisterTool compares Ids just once, at registration, so the action should be bound before the
  // tool is registered.
  Id = std::string(kActionToolIdPrefix) + action_->Name();
}

std::string TActionTool::GetCaption() const { return action_ != nullptr ? action_->Caption() : std::string(); }

std::string TActionTool::GetCategory() const { return action_ != nullptr ? action_->Category() : std::string(); }

std::string TActionTool::GetImageName() const {
  return action_ != nullptr ? action_->ImageName() : std::string();
}

void TActionTool::CreateControl(TToolLink* link) {
  TSCToolbar* bar = link->Toolbar();
  // Without a panel there is nowhere to put a button. The link then stays without a control, and
  // the next Show that makes a panel asks again.
  if (action_ == nullptr || bar == nullptr || bar->Panel() == nullptr) return;
  link->SetControl(bar->Panel()->AddActionButton(action_));
}

void TActionTool::Notification(TComponent* component, TComponentOperation operation) {
  TSCTBTool::Notification(component, operation);
  // Id is left alone, so stored layouts can still name the tool after its action is freed;
  // caption, category and image become empty.
  if (operation == opRemove && component == action_) action_ = nullptr;
}

// --- TSpacerTool ---

TSpacerTool::TSpacerTool(TComponent* owner) : TSCTBTool(owner) {
  // The Id is a constant, so a manager accepts one spacer tool; further separators are further
  // links to that same tool.
  Id = kSpacerToolId;
  AllowMultiple = true;
}

std::string TSpacerTool::GetCaption() const { return "——— Разделитель ———"; }

void TSpacerTool::CreateControl(TToolLink* link) {
  TSCToolbar* bar = link->Toolbar();
  if (bar == nullptr || bar->Panel() == nullptr) return;
  link->SetControl(bar->Panel()->AddSeparator());
}

// --- TToolLink ---

TToolLink* TToolLink::CreateFor(TSCTBTool* tool, TSCToolbar* toolbar) {
  auto* link = new TToolLink(nullptr);
  link->SetTool(tool);
  link->SetToolbar(toolbar);
  return link;
}

TToolLink::~TToolLink() {
  Destroying();
  // Must come before SetTool(nullptr), because the control is freed through the tool.
  if (control_ != nullptr) FreeControl();
  SetTool(nullptr);
  SetToolbar(nullptr);
  extra_.reset();
  // Reached with a control still set when the link has no tool, or when a tool's FreeControl left
  // it in place.
  if (control_ != nullptr) {
    TComponent* control = control_;
    SetControl(nullptr);
    delete control;
  }
}

void TToolLink::SetTool(TSCTBTool* tool) {
  if (tool == tool_) return;
  // links_ is null while the tool is being destroyed, since its destructor has moved the list out.
  // Extract takes the link out without freeing it, as the link lives on.
  if (tool_ != nullptr && tool_->links_ != nullptr) tool_->links_->Extract(this);
  tool_ = tool;
  if (tool_ == nullptr) return;
  if (tool_->links_ == nullptr) tool_->links_ = std::make_unique<TObjList>(okObject);
  tool_->links_->Add(this);
}

void TToolLink::SetToolbar(TSCToolbar* toolbar) {
  if (toolbar == toolbar_) return;
  if (toolbar_ != nullptr) toolbar_->links_.Extract(this);
  toolbar_ = toolbar;
  if (toolbar_ != nullptr) toolbar_->links_.Add(this);
}

// The previous control is no longer watched but is not freed; that is left to the caller, as in
// FreeControl.
void TToolLink::SetControl(TComponent* control) {
  if (control == control_) return;
  if (control_ != nullptr) control_->RemoveFreeNotification(this);
  control_ = control;
  if (control_ != nullptr) control_->FreeNotification(this);
}

void TToolLink::SetExtra(std::unique_ptr<TObject> extra) { extra_ = std::move(extra); }

void TToolLink::CreateControl() {
  if (tool_ != nullptr) tool_->CreateControl(this);
}

void TToolLink::FreeControl() {
  if (tool_ != nullptr) tool_->FreeControl(this);
}

void TToolLink::LoadFromMaker(TObjMaker& maker) {
  // ToolList must be set before loading, because a null list finds no tool. A found tool lists the
  // link at once, even before the link has a bar.
  SetTool(TSCTBTool::FindTool(ToolList, maker.GetStr(kLinkIdField)));
  Flag = maker.GetBool(kLinkFlagField);
}

void TToolLink::SaveToMaker(TObjMaker& maker) const {
  maker.PutStr(kLinkIdField, tool_ != nullptr ? tool_->Id : std::string());
  maker.PutBool(kLinkFlagField, Flag);
}

void TToolLink::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  // When Hide frees the panel along with its controls, this resets the link, which is how the next
  // Show knows to make a new control.
  if (operation == opRemove && component == control_) control_ = nullptr;
}

// --- TSCToolbar ---

TSCToolbar::TSCToolbar(TComponent* owner) : TCoreComponent(owner) { LiveToolbars().insert(this); }

TSCToolbar::~TSCToolbar() {
  Destroying();
  LiveToolbars().erase(this);
  links_.Clear();
  if (panel_ != nullptr) {
    TDockToolbar* panel = panel_;
    panel_ = nullptr;
    delete panel;
  }
}

void TSCToolbar::Show() {
  if (panel_ == nullptr) {
    TDockHostPanel* host = nullptr;
    if (!DockHost.empty() && DockMan() != nullptr) {
      host = DockMan()->FindHost(DockHost);
      if (host == nullptr && DockMan()->GetHostCount() > 0) host = DockMan()->GetHost(0);
    }
    auto* panel = new TDockToolbar(this);
    // Kept hidden while it is docked and filled; UpdateVisibility at the end decides whether it
    // appears.
    panel->SetVisible(false);
    // Set before docking and before the links make controls, since HostChanged and the tools'
    // CreateControl both read the bar's panel.
    panel_ = panel;
    panel->OnDockChanged = [this](TObject*, intptr_t) { HostChanged(); };
    panel->SetCaption(Caption);
    if (host != nullptr) {
      panel->DockTo(host);
    } else {
      panel->MakeFloating();
      if (!IsZeroRect(FloatBounds)) panel->SetFloatingBounds(FloatBounds);
    }
    for (int i = 0; i < LinkCount(); ++i)
      if (GetLink(i)->Control() == nullptr) GetLink(i)->CreateControl();
  }
  UpdateVisibility();
}

void TSCToolbar::Hide() {
  if (panel_ == nullptr) return;
  // Read before the panel goes, so that a floating bar can reopen at the same place.
  FloatBounds = panel_->GetScreenRect();
  TDockToolbar* panel = panel_;
  panel_ = nullptr;
  delete panel;
}

void TSCToolbar::UpdateVisibility() {
  if (panel_ == nullptr) return;
  // An AutoHide bar without links has no visible tool and is therefore hidden.
  const bool wanted = AutoHide ? HasVisibleTool() : true;
  if (wanted == panel_->Visible()) return;
  const HWND focused = GetFocus();
  panel_->SetVisible(wanted);
  // Focus is given back only if showing the panel moved it and FindControl still knows the window
  // that had it.
  if (wanted && focused != 0 && GetFocus() != focused && FindControl(focused) != nullptr) SetFocusWindow(focused);
}

void TSCToolbar::PostUpdateVisibility(TSCToolbar* toolbar) {
  if (toolbar == nullptr) return;
  if (AppSignals() == nullptr) {
    toolbar->UpdateVisibility();
    return;
  }
  TDeferredCall call;
  call.Code = &RunUpdateVisibility;
  // A plain pointer that does not keep the bar alive; RunUpdateVisibility checks it against the
  // live set.
  call.Object = toolbar;
  AppSignals()->PostCallOnce(call);
}

bool TSCToolbar::HasVisibleTool() const {
  for (int i = 0; i < LinkCount(); ++i)
    if (TSCTBTool* tool = GetLink(i)->Tool(); tool != nullptr && tool->Visible()) return true;
  return false;
}

void TSCToolbar::MoveLink(TToolLink* link, int index) {
  const int from = links_.IndexOf(link);
  if (from < 0) return;
  // The link was found, so the count is at least 1 and the clamp range is valid. With 4 links,
  // index 9 becomes 3 and index -2 becomes 0.
  links_.Move(from, std::clamp(index, 0, links_.Count() - 1));
}

TRect TSCToolbar::GetBounds() const { return panel_ != nullptr ? panel_->GetScreenRect() : FloatBounds; }

void TSCToolbar::HostChanged() {
  TDockHostPanel* host = panel_ != nullptr ? panel_->GetHost() : nullptr;
  DockHost = host != nullptr ? host->DockName() : std::string();
}

void TSCToolbar::LoadFromMaker(TObjMaker& maker) {
  Caption = maker.GetStr(kBarCaptionField);
  {
    // The inner scope ends this level before fields 3 to 5 are read, as those belong to the bar
    // record and not to its links. Stored items count from 1.
    TMakerLevel links(maker, kBarLinksField);
    const int32_t count = maker.Count(0);
    for (int32_t i = 1; i <= count; ++i) {
      auto link = std::make_unique<TToolLink>(nullptr);
      link->ToolList = ToolList;
      {
        TMakerLevel level(maker, i);
        link->LoadFromMaker(maker);
      }
      // A tool that no longer exists drops out of the bar.
      if (link->Tool() != nullptr) link.release()->SetToolbar(this);
    }
  }
  DockHost = maker.GetStr(kBarDockHostField);
  AutoHide = maker.GetBool(kBarAutoHideField);
  // Without a stored rectangle FloatBounds keeps its value, which for a newly made bar is all
  // zero, meaning unknown.
  if (PCell bounds = maker.GetCell(kBarBoundsField)) CellToRect(bounds, FloatBounds);
}

void TSCToolbar::SaveToMaker(TObjMaker& maker) const {
  maker.PutStr(kBarCaptionField, Caption);
  {
    TMakerLevel links(maker, kBarLinksField);
    for (int i = 0; i < LinkCount(); ++i) {
      TMakerLevel level(maker, i + 1);
      GetLink(i)->SaveToMaker(maker);
    }
  }
  maker.PutStr(kBarDockHostField, DockHost);
  maker.PutBool(kBarAutoHideField, AutoHide);
  // While a panel exists FloatBounds may be older than the position on screen, so the rectangle
  // comes from GetBounds.
  const TRect bounds = GetBounds();
  if (!IsZeroRect(bounds)) maker.PutCell(kBarBoundsField, RectCell(bounds));
}

void TSCToolbar::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation == opRemove && component == panel_) panel_ = nullptr;
}

// --- TSCToolbarManager ---

TSCToolbarManager::~TSCToolbarManager() {
  Destroying();
  // Bars go while the tools are still alive, because their links free controls through the tools.
  toolbars_.Clear();
  // The tools outlive the manager, so each must stop notifying it.
  for (int i = 0; i < tools_.Count(); ++i) tools_.GetTool(i)->RemoveFreeNotification(this);
  tools_.Clear();
}

void TSCToolbarManager::RegisterTool(TSCTBTool* tool) {
  if (tool == nullptr) return;
  // Checked before the tool is added, so a duplicate Id leaves the list unchanged.
  if (TSCTBTool::FindTool(&tools_, tool->Id) != nullptr) RaiseError("Повторный GUID");
  tools_.Add(tool);
  tool->FreeNotification(this);
}

TSCToolbar* TSCToolbarManager::AddToolbar(std::unique_ptr<TSCToolbar> toolbar) {
  TSCToolbar* bar = toolbar.get();
  toolbars_.Add(toolbar.release());
  bar->ToolList = &tools_;
  bar->Number = NextNumber++;
  return bar;
}

void TSCToolbarManager::RemoveToolbar(TSCToolbar* toolbar) { toolbars_.Remove(toolbar); }

void TSCToolbarManager::ShowAll() {
  for (int i = 0; i < ToolbarCount(); ++i) GetToolbar(i)->Show();
}

void TSCToolbarManager::LoadFromBlob(const PObj blob) {
  // Comes before the bars are cleared, so a blob that fails the check leaves the current layout
  // standing.
  ObjValidate(blob);
  TObjMaker maker(blob, false);
  toolbars_.Clear();
  {
    TMakerLevel bars(maker, kManagerBarsField);
    const int32_t count = maker.Count(0);
    for (int32_t i = 1; i <= count; ++i) {
      // The bar is added before its record is read, because AddToolbar supplies the ToolList its
      // links search. Tools must therefore be registered before loading, or their links are
      // dropped.
      TSCToolbar* bar = AddToolbar(std::make_unique<TSCToolbar>(nullptr));
      TMakerLevel level(maker, i);
      bar->LoadFromMaker(maker);
    }
  }
  // Replaces the count AddToolbar advanced above: three bars loaded into a new manager take
  // numbers 1 to 3, then NextNumber becomes the stored value instead of 4.
  NextNumber = maker.GetInt(kManagerNextNumberField);
  known_ids_.clear();
  if (maker.GetCell(kManagerKnownToolsField) != nullptr) {
    TMakerLevel known(maker, kManagerKnownToolsField);
    const int32_t count = maker.Count(0);
    for (int32_t i = 1; i <= count; ++i) known_ids_.push_back(maker.GetStr(i));
  }
}

PObj TSCToolbarManager::SaveToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  {
    TMakerLevel bars(maker, kManagerBarsField);
    for (int i = 0; i < ToolbarCount(); ++i) {
      TMakerLevel level(maker, i + 1);
      GetToolbar(i)->SaveToMaker(maker);
    }
  }
  maker.PutInt(kManagerNextNumberField, NextNumber);
  {
    TMakerLevel known(maker, kManagerKnownToolsField);
    // Writes the tools registered now, not known_ids_, so a tool absent at saving counts as new
    // when it is registered again and this layout is loaded.
    for (int i = 0; i < ToolCount(); ++i) maker.PutStr(i + 1, GetTool(i)->Id);
  }
  return maker.ExtractObj(true);
}

std::vector<TSCTBTool*> TSCToolbarManager::NewTools() const {
  std::vector<TSCTBTool*> tools;
  for (int i = 0; i < ToolCount(); ++i) {
    TSCTBTool* tool = GetTool(i);
    // Spacers and other non-action tools are never reported. With actions A, B and C registered, a
    // layout that knows A and B and shows only A yields just C: A has a link, and B is known.
    if (dynamic_cast<TActionTool*>(tool) == nullptr || tool->LinkCount() > 0) continue;
    if (std::find(known_ids_.begin(), known_ids_.end(), tool->Id) == known_ids_.end()) tools.push_back(tool);
  }
  return tools;
}

// With A, B and C registered in that order and a bar showing A, C, placing B finds A at index 0,
// so place becomes 1; the new link is appended at index 2 and moved to 1, giving A, B, C.
TToolLink* TSCToolbarManager::PlaceAtDefault(TSCTBTool* tool, TSCToolbar* bar) {
  int place = 0;
  const int registered = tools_.IndexOf(tool);
  // place is at least 1 once a neighbour is found, so 0 doubles as "none yet" and ends up meaning
  // the front of the bar. A tool that is not registered also goes to the front.
  for (int t = registered - 1; t >= 0 && place == 0; --t)
    for (int l = 0; l < bar->LinkCount(); ++l)
      if (bar->GetLink(l)->Tool() == GetTool(t)) {
        place = l + 1;
        break;
      }
  TToolLink* link = TToolLink::CreateFor(tool, bar);
  bar->MoveLink(link, place);
  return link;
}

void TSCToolbarManager::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  // Extract drops the entry without freeing it, since the tool is already being destroyed.
  if (operation == opRemove && component != nullptr) tools_.Extract(component);
}

}  // namespace qx
