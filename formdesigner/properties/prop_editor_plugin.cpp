/*
 * Runs the designer's property editing for the current selection, through toolbar tools and
 * through one property window. The plugin keeps two sets of properties: all_props_, which the
 * tools edit for the whole session, and selection_, which is rebuilt whenever the selection
 * changes, a property is applied or the timer ticks. An edit in a tool or on the window's page
 * arrives at ApplyProp, is assigned to the matching property of selection_, and Rebuild then
 * brings the values back to both places. Values copied into the tools are assigned with their
 * signal blocked, otherwise a refresh would count as an edit and start another one.
 */
#include "formdesigner/properties/prop_editor_plugin.h"

#include <algorithm>

#include "controls/docking/dock_toolbar.h"
#include "platform/ui/messages.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"

namespace qx {

namespace {

// Set by the plugin's constructor and cleared by its destructor, so the accessor gives nil outside
// its lifetime.
TPropEditorPlugin* g_plugin = nullptr;

constexpr const char* kActionCaption = "Редактор свойств";
// The function key codes run in sequence, so F11 is ten after F1: 112 + 10 = 122.
constexpr uint16_t kKeyF11 = VK_F1 + 10;

// The property's value into the target, its editors refreshed, no Changed going out.
void AssignSilently(TComPropCustom& target, const TComPropCustom& source) {
  // The tools' Changed signals lead to ApplyProp, which calls Rebuild, which calls this function;
  // blocking the signal breaks that circle.
  TSignal* signal = target.ChangedSignal();
  signal->Block();
  try {
    target.AssignAndNotify(source);
  } catch (...) {
    // The signal must be unblocked on failure too, or the tool's later edits would go unnoticed.
    signal->Unblock(true);
    throw;
  }
  signal->Unblock(true);
}

}  // namespace

// --- TPropTool ---

TPropTool::TPropTool(TComponent* owner, TComPropCustom* prop) : TSCTBTool(owner), prop_(prop) {
  // The tool shares the property's Id, by which Rebuild finds the matching property of the
  // selection. The property itself is borrowed from the plugin's all_props_.
  Id = prop->Id;
  SetVisible(prop->Enabled());
}

TPropTool::~TPropTool() {
  // The links go with the base; their editors (bound to the property) go first, while this
  // class's FreeControl still runs.
  for (int i = 0; i < LinkCount(); ++i) FreeControl(GetLink(i));
}

std::string TPropTool::GetCaption() const { return prop_->GetDisplayCaption(); }

std::string TPropTool::GetCategory() const { return "Свойства\\" + prop_->Category; }

std::string TPropTool::GetImageName() const { return prop_ != nullptr ? prop_->Image : std::string(); }

void TPropTool::CreateControl(TToolLink* link) {
  TSCToolbar* bar = link->Toolbar();
  // A link without a toolbar panel gets no control.
  if (bar == nullptr || bar->Panel() == nullptr) return;
  std::unique_ptr<TTBPropEditor> editor(prop_->MakeToolbarEditor());
  auto* control = dynamic_cast<TQXCustomPanel*>(editor->GetControl());
  // The editor is still held by the local pointer here, so it is freed when its control is no
  // panel.
  if (control == nullptr) return;
  link->SetControl(control);
  // The link takes over the editor, which has to live as long as its control is shown.
  link->SetExtra(std::move(editor));
  bar->Panel()->AddControl(control);
}

void TPropTool::FreeControl(TToolLink* link) {
  // The link lets go of the control before the editor behind it is freed.
  link->SetControl(nullptr);
  link->SetExtra(nullptr);
}

void TPropTool::VisibleChanged() {
  TSCTBTool::VisibleChanged();
  // Hiding a tool also disables its property; a TCPropDSSelect, for one, then drops its source.
  // This touches the tool's own property, not the one in selection_.
  prop_->SetEnabled(Visible());
}

// --- TPropPluginDialogBind ---

TPropPluginDialogBind::TPropPluginDialogBind(TQXPropHostDialog* dialog, TPropEditorPlugin* plugin)
    : TComponent(dialog), dialog_(dialog), plugin_(plugin), connections_(TSignalConnections::CreateFor(this)) {
  // The dialog owns this object, so the bind goes when the window is destroyed.
  connections_->Connect(plugin->SelectionRebuiltSignal(), SignalMethod<&TPropPluginDialogBind::SelectionRebuilt>(this));
  connections_->Connect(plugin->ValuesChangedSignal(), SignalMethod<&TPropPluginDialogBind::ValuesChanged>(this));
  // The page is looked up once for this connection, so it must already be in the dialog when the
  // bind is created.
  if (TPropEditorPanel* page = Page())
    connections_->Connect(page->PropertyChangedSignal(), SignalMethod<&TPropPluginDialogBind::PageChanged>(this));
}

TPropEditorPanel* TPropPluginDialogBind::Page() const {
  return dynamic_cast<TPropEditorPanel*>(dialog_->PropPanel());
}

void TPropPluginDialogBind::SelectionRebuilt(TObject*, intptr_t) {
  TPropEditorPanel* page = Page();
  if (page == nullptr) return;
  // Rebuild has freed the selection the page was given before, so the new one is handed over
  // before the page loads from it.
  page->HoldSelection(plugin_->Selection());
  page->LoadValues();
}

void TPropPluginDialogBind::ValuesChanged(TObject*, intptr_t) {
  TPropEditorPanel* page = Page();
  if (page == nullptr) return;
  // ApplyProp sends this signal before its Rebuild and Refresh after one, so the current selection
  // is handed over again.
  page->HoldSelection(plugin_->Selection());
  page->SyncDisplayProps();
}

void TPropPluginDialogBind::PageChanged(TObject*, intptr_t param) {
  // The signal's integer parameter carries the pointer of the edited property.
  plugin_->ApplyProp(reinterpret_cast<TComPropCustom*>(param));
}

// --- TPropEditorPlugin ---

TPropEditorPlugin::TPropEditorPlugin(TCustomApplication* application)
    : TCoreClientPlugin(application), connections_(TSignalConnections::CreateFor(this)) {
  g_plugin = this;
  SetCaption(kActionCaption);
  Description = kActionCaption;
  ImageName = kPropPageImage;
  action_ = TQXAction::CreateNamedWithShortCut(this, kPropEditorActionName, kActionCaption, kPropPageImage,
                                               ShortCut(kKeyF11, {}), [this](TObject*) { OpenWindow(); });
  action_->SetHint(kActionCaption);
  // Stays off until a designer session starts.
  action_->SetEnabled(false);
  if (TClientApplication* app = GetClientApp()) app->AddActions({action_});
  selection_rebuilt_ = new TSignal(this);
  values_changed_ = new TSignal(this);
  refresh_timer_ = new TTimer(this);
  refresh_timer_->SetInterval(kPropRefreshInterval);
  refresh_timer_->SetEnabled(false);
  refresh_timer_->SetOnTimer([this](TObject*) { Refresh(); });
}

TPropEditorPlugin::~TPropEditorPlugin() {
  // Runs while the action, timer and connections still exist, since it uses all three.
  FreeSessionParts();
  if (g_plugin == this) g_plugin = nullptr;
}

TClientSession* TPropEditorPlugin::Session() const {
  return Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
}

TPropList* TPropEditorPlugin::FirstProps() const { return selection_ != nullptr ? selection_->FirstProps() : nullptr; }

TPropTool* TPropEditorPlugin::FindTool(const std::string& id) const {
  for (const auto& tool : tools_)
    if (tool->Id == id) return tool.get();
  return nullptr;
}

void TPropEditorPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = Session();
  // In a session that is no designer's, no tools are made and the action stays disabled.
  if (session == nullptr || !session->IsDesigner() || PropMan() == nullptr) return;
  session->AddToolbarActions({action_});
  connections_->Connect(session->Selection()->ChangeSignal(), SignalMethod<&TPropEditorPlugin::SelectionChanged>(this));
  action_->SetEnabled(true);
  // A set of properties of the plugin's own, separate from the selection's. The tools point into
  // it, so it must outlive them.
  all_props_ = PropMan()->AllProps();
  for (int32_t i = 0; i < all_props_->Count(); ++i) {
    TComPropCustom* prop = all_props_->PropAt(i);
    // Created without an owner because the unique_ptr in tools_ frees it.
    tools_.push_back(std::make_unique<TPropTool>(nullptr, prop));
    TPropTool* tool = tools_.back().get();
    session->ToolbarManager()->RegisterTool(tool);
    connections_->Connect(prop->ChangedSignal(), SignalMethod<&TPropEditorPlugin::ToolPropChanged>(this));
    // A tool stays hidden until Rebuild finds its property in the selection.
    tool->SetVisible(false);
  }
}

void TPropEditorPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  FreeSessionParts();
}

void TPropEditorPlugin::FreeSessionParts() {
  // Disconnected first, so that the teardown below does not call back into SelectionChanged or
  // ToolPropChanged. The method runs at session stop and again in the destructor, when it finds
  // nothing left to free.
  connections_->DisconnectAll();
  refresh_timer_->SetEnabled(false);
  if (bind_ != nullptr) {
    TQXPropHostDialog* dialog = bind_->Dialog();
    // The dialog is taken from the bind before bind_ is cleared, because deleting the dialog frees
    // the bind as well.
    bind_ = nullptr;
    delete dialog;
  }
  action_->SetEnabled(false);
  // The order matters: the window went first because its page was given selection_, and the tools
  // go before all_props_, whose properties they point to.
  selection_.reset();
  tools_.clear();
  all_props_.reset();
}

void TPropEditorPlugin::SelectionChanged(TObject*, intptr_t) { Rebuild(); }

void TPropEditorPlugin::ToolPropChanged(TObject* sender, intptr_t) { ApplyProp(static_cast<TComPropCustom*>(sender)); }

void TPropEditorPlugin::Rebuild() {
  selection_.reset();
  TClientSession* session = Session();
  std::vector<TObject*> components;
  if (session != nullptr) {
    TScenarioSelection* selected = session->Selection();
    for (int32_t i = 0; i < selected->Count(); ++i) components.push_back(selected->GetItem(i));
  }
  if (PropMan() != nullptr) selection_ = PropMan()->SelectionProps(components);
  // Reading every value is worth it only when someone listens, such as the open window. With it
  // closed, 40 tools and 2 of them on toolbars, at most 2 properties are read.
  const bool read_all = selection_rebuilt_->HasConnections();
  if (read_all && selection_ != nullptr) selection_->ReadAll();
  TPropList* first = FirstProps();
  for (const auto& tool : tools_) {
    // A tool placed on no toolbar has nothing to show and is skipped.
    if (tool->LinkCount() == 0) continue;
    TComPropCustom* prop = first != nullptr ? first->FindProp(tool->Id) : nullptr;
    if (prop == nullptr) {
      tool->SetVisible(false);
      continue;
    }
    // ReadAll has already fetched this value when there are listeners.
    if (!read_all) prop->Read();
    // The value goes in before the tool is shown, so it appears with the selection's value and not
    // the previous one.
    AssignSilently(*tool->Prop(), *prop);
    tool->SetVisible(true);
  }
  // With no properties to watch the timer stops; the next selection change calls Rebuild and can
  // start it again.
  refresh_timer_->SetEnabled(first != nullptr && first->Count() > 0);
  // Emitted last, when selection_ and the tools are up to date, because the window's page takes
  // the new selection in response.
  selection_rebuilt_->Emit(0);
}

void TPropEditorPlugin::ApplyProp(TComPropCustom* prop) {
  if (selection_ == nullptr || prop == nullptr) return;
  // The incoming property belongs to a tool or the page; the one in selection_ is found by Id, and
  // that is the one assigned.
  if (TPropList* first = FirstProps())
    if (TComPropCustom* target = first->FindProp(prop->Id)) target->AssignAndNotify(*prop);
  // Sent while selection_ is still the one just assigned, as the Rebuild below replaces it.
  values_changed_->Emit(0);
  Rebuild();
}

void TPropEditorPlugin::Refresh() {
  if (Session() == nullptr) return;
  // Reads the selection again on each tick, so changes made by other means reach the tools and the
  // window.
  Rebuild();
  values_changed_->Emit(0);
}

void TPropEditorPlugin::OpenWindow() {
  // There is one window at most: a second call brings the existing one forward.
  if (bind_ != nullptr) {
    TQXPropHostDialog* dialog = bind_->Dialog();
    dialog->Show();
    dialog->BringToFront();
    dialog->FocusForm();
    return;
  }
  TClientApplication* app = GetClientApp();
  auto* dialog = new TQXPropHostDialog(this);
  try {
    if (app != nullptr && app->GetMainPanel() != nullptr) dialog->SetParent(app->GetMainPanel());
    dialog->SetTarget(action_->Target());
    dialog->SetSpacerVisible(false);
    dialog->SetButtons(0);
    dialog->ClientLayout()->SetMargin(0);
    dialog->SetBounds(0, 0, 320, 480);
    auto* page = new TPropEditorPanel(dialog);
    page->SetBounds(0, 0, 320, 440);
    // The page has to be set before the bind is created below, since the bind connects to the
    // page's signal in its constructor.
    dialog->SetPropPanel(page);
    page->HoldSelection(selection_.get());
    // The values of the selection are read only while a window shows them: read them now.
    if (selection_ != nullptr) selection_->ReadAll();
    dialog->StoreState = true;
    bind_ = new TPropPluginDialogBind(dialog, this);
    // Asks to be told when the bind is freed with its dialog, so that Notification can clear the
    // pointer.
    bind_->FreeNotification(this);
    dialog->Show();
  } catch (...) {
    // The pointer is cleared before the dialog is deleted, as the dialog takes the bind with it.
    // The next call then starts afresh.
    bind_ = nullptr;
    delete dialog;
    throw;
  }
}

void TPropEditorPlugin::Notification(TComponent* component, TComponentOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  // After the window is gone, OpenWindow builds a new one instead of using the old pointer.
  if (operation == opRemove && component == bind_) bind_ = nullptr;
}

TPropEditorPlugin* PropEditorPlugin() { return g_plugin; }

void PropEditorPluginInitialize() { RegisterPluginClass<TPropEditorPlugin>(); }

}  // namespace qx
