/*
 * Lets a designer session pick the desktop it shows and switch between editing and running. The
 * plug-in owns the two actions and opens the list dialog, which fills its tree from the forms of
 * the Superclass. A choice travels one way: a radio item becomes checked, its change handler runs
 * DesktopChecked, ChooseDesktop emits the signal, and the plug-in hands a clone of the address to
 * the session. Session and mode signals reach UpdateActions through StateChanged, which recomputes
 * the actions from the session's state. The plug-in's list_ marks an open dialog and is cleared by
 * Notification when the dialog goes.
 */
#include "formdesigner/scenario/scenario_control.h"

#include <string>

#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/components/signals.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/entity_captions.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/scope_close.h"
#include "platform/ui/messages.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

// The function keys have consecutive virtual-key codes, so F1 (0x70) plus 4 is F5 (0x74).
constexpr uint16_t kKeyF5 = VK_F1 + 4;
const char kDesktopsImage[] = "desktops";
const char kCategory[] = "Системные";

// A group of the list: the desktops of one form type.
class TDesktopGroupItem : public TQXTreeItem {
public:
  TDesktopGroupItem(TObject* parent, uint8_t form_type)
      : TQXTreeItem(parent, form_type == ftDesktop ? "Пользовательские" : "Конструкторские",
                    form_type == ftDesktop ? "special_field" : "configure"),
        FormType(form_type) {}
  const uint8_t FormType;
};

// A desktop of the list, bound to its form's address.
class TDesktopItem : public TQXRadioItem {
public:
  using TQXRadioItem::TQXRadioItem;
  // Null from construction until BindDesktopItem fills it. ItemAddr hands out a bare pointer into
  // it, so such a pointer dies with the item or with the next binding.
  std::unique_ptr<TOMFormAddr> Addr;
};

bool IsDesktopType(uint8_t form_type) { return form_type == ftDesktop || form_type == ftConstructDesktop; }

}  // namespace

// --- TOMDesktopListDialog ---

TOMDesktopListDialog::TOMDesktopListDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Список рабочих столов");
  GetIconContainer()->SetImageName(kDesktopsImage);
  SetWidth(200);
  StoreState = true;
  desktop_chosen_ = new TSignal(this);
  const auto make = [this](const char* caption, const char* image, const char* category,
                           std::function<void()> handler) {
    TQXAction* action = TQXAction::CreateWithShortCut(this, caption, image, 0, [handler](TObject*) { handler(); });
    action->SetHint(caption);
    action->SetCategory(category);
    return action;
  };
  add_user_ = make("Добавить рабочий стол пользователя", "special_field:::::new", "1",
                   [this] { CreateDesktop(ftDesktop); });
  add_constructor_ = make("Добавить рабочий стол конструктора", "configure:::::new", "1",
                          [this] { CreateDesktop(ftConstructDesktop); });
  delete_ = make("Удалить рабочий стол", "cancel", "1", [this] { DeleteDesktop(); });
  switch_ = make("Переключиться на рабочий стол", "ok", "2", [this] { SwitchToSelected(); });
  menu_ = new TQXPopupMenu(this);
  // The tool bar and the context menu share the same action objects, so one SetEnabled in
  // UpdateActions reaches both.
  for (TQXAction* action : {add_constructor_, add_user_, delete_, switch_}) {
    ToolBar()->AddAction(action);
    auto* item = new TQXMenuItem(menu_);
    item->SetAction(action);
    menu_->Items()->Add(item);
  }
  TQXTree* tree = Tree();
  tree->SetRowSelect(true);
  tree->DblClickAction = switch_;
  tree->EnterAction = switch_;
  tree->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  tree->ClickSignal()->Connect(SignalMethod<&TOMDesktopListDialog::TreeClicked>(this));
  AskName = [this](const std::string& caption, std::string& name) {
    return ShowInputDialog(caption, "Рабочий стол", name, Target() != nullptr ? dynamic_cast<TComponent*>(Target()) : nullptr);
  };
}

TOMDesktopListDialog::~TOMDesktopListDialog() { SaveStateOnce(); }

void TOMDesktopListDialog::SetDesktopAddr(std::unique_ptr<TOMFormAddr> address) { desktop_addr_ = std::move(address); }

// Groups are made with the tree itself as parent, so the top level is the one place to search. A
// missing group is created as a side effect, which is how Fill and CreateDesktop get groups for
// just the types in use.
TQXCustomTreeItem* TOMDesktopListDialog::GroupItem(uint8_t form_type) {
  TQXTreeItemList* top = Tree()->Items();
  for (int32_t i = 0; i < top->Count(); ++i)
    if (auto* group = dynamic_cast<TDesktopGroupItem*>(top->GetItem(i)); group != nullptr && group->FormType == form_type)
      return group;
  return new TDesktopGroupItem(Tree(), form_type);
}

const TOMFormAddr* TOMDesktopListDialog::ItemAddr(TQXCustomTreeItem* item) {
  auto* desktop = dynamic_cast<TDesktopItem*>(item);
  return desktop != nullptr ? desktop->Addr.get() : nullptr;
}

TQXRadioItem* TOMDesktopListDialog::FindDesktopItem(const TOMFormAddr& address) const {
  TQXTreeItemList* top = Tree()->Items();
  for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
    if (const TOMFormAddr* addr = ItemAddr(item); addr != nullptr && addr->Equals(address))
      return static_cast<TQXRadioItem*>(item);
  return nullptr;
}

void TOMDesktopListDialog::BindDesktopItem(TQXRadioItem* item, TOMForm& form) {
  // Valid because both callers pass a TDesktopItem they have just made; another kind of radio item
  // would break this cast.
  auto* desktop = static_cast<TDesktopItem*>(item);
  desktop->GetTextContainer()->SetText(form.Decl() != nullptr ? form.Decl()->Name : "");
  desktop->Addr = form.Address()->Clone();
  desktop->OnChange = [this](TObject* sender) { DesktopChecked(static_cast<TQXCustomTreeItem*>(sender)); };
}

void TOMDesktopListDialog::Fill() {
  TQXTree* tree = Tree();
  TUpdateScope update(tree);
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
  TOMType* superclass = OMGlobal() != nullptr ? OMGlobal()->SuperclassType() : nullptr;
  TOMForm* shown = IsValidAddr(desktop_addr_.get()) ? OMGlobal()->FormByAddr(*desktop_addr_) : nullptr;
  TOMForm* form = nullptr;
  while (superclass != nullptr && superclass->NextForm(form)) {
    TFormDecl* decl = form->Decl();
    if (form->IsDeleted() || decl == nullptr || !IsDesktopType(decl->FormType)) continue;
    auto* item = new TDesktopItem(GroupItem(decl->FormType));
    // Checked before BindDesktopItem attaches OnChange, so marking the current desktop does not
    // run DesktopChecked and emits nothing. Swapping the two steps would turn opening the list
    // into a choice.
    if (shown != nullptr) item->SetChecked(TOMEntity::SameEntity(form, shown));
    BindDesktopItem(item, *form);
  }
}

void TOMDesktopListDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  // The tree has to be filled before it can be expanded and get a selection, and UpdateActions
  // comes last to see that selection. An empty list leaves Ok, delete and switch disabled.
  Fill();
  Tree()->FullExpand();
  Tree()->SelectFirstIfNone();
  SetButtons(0);
  UpdateActions();
}

bool TOMDesktopListDialog::Apply() {
  const TOMFormAddr* selected = ItemAddr(Tree()->GetSelected());
  if (selected == nullptr) RaiseError("Необходимо указать рабочий стол");
  desktop_addr_ = selected->Clone();
  return true;
}

void TOMDesktopListDialog::UpdateActions() {
  const bool selected = Tree()->GetSelected() != nullptr;
  // A selected group enables these as well, so Apply, DeleteDesktop and SwitchToSelected check the
  // kind of item themselves.
  for (TQXAction* action : {OkAction(), delete_, switch_}) action->SetEnabled(selected);
}

void TOMDesktopListDialog::DesktopChecked(TQXCustomTreeItem* item) {
  auto* checked = dynamic_cast<TDesktopItem*>(item);
  // Unchecking the other items below can re-enter this method through their OnChange; this test
  // ends such a nested call. Without it the desktop just unchecked would be chosen.
  if (checked == nullptr || !checked->Checked()) return;
  TQXTreeItemList* top = Tree()->Items();
  for (TQXCustomTreeItem* other = top->Count() > 0 ? top->GetItem(0) : nullptr; other != nullptr;
       other = other->GetNext())
    if (auto* radio = dynamic_cast<TQXRadioItem*>(other); radio != nullptr && radio != checked) radio->SetChecked(false);
  ChooseDesktop(*checked->Addr);
}

void TOMDesktopListDialog::ChooseDesktop(const TOMFormAddr& address) {
  desktop_addr_ = address.Clone();
  // The receiver may replace the address; it sees the one of the choice.
  std::unique_ptr<TOMFormAddr> chosen = address.Clone();
  desktop_chosen_->Emit(reinterpret_cast<intptr_t>(chosen.get()));
  if (Visible()) FocusForm();
}

void TOMDesktopListDialog::SwitchToSelected() {
  // Checks the item instead of calling ChooseDesktop, so that DesktopChecked unchecks the others
  // on this path too. A group item fails the cast and nothing happens.
  if (auto* radio = dynamic_cast<TQXRadioItem*>(Tree()->GetSelected())) radio->SetChecked(true);
}

void TOMDesktopListDialog::CreateDesktop(uint8_t form_type) {
  std::string name;
  const char* caption =
      form_type == ftDesktop ? "Создание нового рабочего стола" : "Создание нового конструкторского стола";
  if (!AskName(caption, name)) return;
  TOMType* superclass = OMGlobal()->SuperclassType();
  if (superclass == nullptr) RaiseError("Класс Superclass не найден");
  std::unique_ptr<TOMFormAddr> address = CreateClassForm(*superclass, name, form_type, fkObject);
  TOMForm* form = OMGlobal()->FormByAddr(*address);
  if (form == nullptr) return;
  auto* item = new TDesktopItem(GroupItem(form_type));
  BindDesktopItem(item, *form);
  item->ExpandParents();
  Tree()->SetSelected(item);
  UpdateActions();
}

void TOMDesktopListDialog::DeleteDesktop() {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  // Points into the item's own Addr, so the item may be deleted only after the model work is
  // finished.
  const TOMFormAddr* address = ItemAddr(item);
  if (address == nullptr) return;
  // A failure in Delete or in EndChange cancels the change and leaves the item in the list. If the
  // form is already gone, nothing is deleted in the model and the item is still removed.
  OMGlobal()->BeginChange();
  try {
    if (TOMEntity* form = OMGlobal()->EntityByAddr(address)) form->Delete();
    OMGlobal()->EndChange();
  } catch (...) {
    OMGlobal()->CancelChange();
    throw;
  }
  delete item;
  UpdateActions();
}

void TOMDesktopListDialog::TreeClicked(TObject*, intptr_t param) {
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

// --- TScenarioControlPlugin ---

TScenarioControlPlugin::TScenarioControlPlugin(TCustomApplication* application)
    : TCoreClientPlugin(application),
      app_connections_(TSignalConnections::CreateFor(this)),
      session_connections_(TSignalConnections::CreateFor(this)) {
  SetCaption("Управление сценарием и рабочими столами");
  Description = "Переключает рабочие столы в режиме дизайнера и режим исполнения";
  Category = kCategory;
  ImageName = kDesktopsImage;
  desktops_ = TQXAction::CreateWithShortCut(this, "Выбор рабочего стола", kDesktopsImage, ShortCut('D', {ssCtrl}),
                                            [this](TObject*) { ShowDesktopList(); });
  desktops_->SetHint("Выбор рабочего стола");
  desktops_->SetCategory(kCategory);
  mode_ = TQXAction::CreateWithShortCut(this, "", "", ShortCut(kKeyF5, {}), [this](TObject*) { ToggleMode(); });
  mode_->SetCategory(kCategory);
  if (TClientApplication* app = GetClientApp()) app->AddActions({desktops_, mode_});
  UpdateActions();
  // Kept in a set of its own, apart from session_connections_, because SessionStopped cuts the
  // latter entirely while this link must last across sessions.
  app_connections_->Connect(application->SessionChangedSignal(), SignalMethod<&TScenarioControlPlugin::StateChanged>(this));
}

TScenarioControlPlugin::~TScenarioControlPlugin() = default;

TClientSession* TScenarioControlPlugin::DesignerSession() const {
  // Asked anew on each use and never stored, so the plug-in holds no pointer to a session that has
  // ended. Null covers no application, another session class and a session that is not a
  // designer's.
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  return session != nullptr && session->IsDesigner() ? session : nullptr;
}

void TScenarioControlPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  if (session == nullptr) return;
  if (session->IsDesigner()) {
    session->ToolbarEmulator()->AddAction(desktops_);
    session->ToolbarEmulator()->AddAction(mode_);
  }
  session_connections_->Connect(session->ModeChangedSignal(), SignalMethod<&TScenarioControlPlugin::StateChanged>(this));
  UpdateActions();
}

void TScenarioControlPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  session_connections_->DisconnectAll();
  UpdateActions();
}

void TScenarioControlPlugin::StateChanged(TObject*, intptr_t) { UpdateActions(); }

void TScenarioControlPlugin::UpdateActions() {
  TClientSession* session = DesignerSession();
  // The test of list_ keeps the action disabled when a session or mode signal arrives while the
  // list is open; the session test alone would enable it again.
  desktops_->SetEnabled(session != nullptr && list_ == nullptr);
  mode_->SetEnabled(session != nullptr && !session->DesignDesktop());
  const char* caption = "Изменение режима исполнения";
  const char* image = "construct";
  // Run mode shows the execution image. A designer session in design mode shows the construct
  // image with the editing caption, and without a designer session the neutral caption stays with
  // the construct image.
  if (session != nullptr && session->RunMode()) {
    caption = "Режим исполнения";
    image = "execution";
  } else if (session != nullptr) {
    caption = "Режим редакции";
  }
  mode_->SetCaption(caption);
  mode_->SetHint(caption);
  mode_->SetImageName(image);
}

void TScenarioControlPlugin::ShowDesktopList() {
  TClientSession* session = DesignerSession();
  if (session == nullptr || list_ != nullptr) return;
  TClientApplication* app = session->GetApplication();
  auto* dialog = new TOMDesktopListDialog(session);
  try {
    new TQXActionDisabler(desktops_, dialog);
    dialog->SetParent(app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel()) : MainWindow());
    dialog->SetTarget(desktops_->Target());
    const auto* shown = dynamic_cast<const TOMFormAddr*>(session->StartObject());
    dialog->SetDesktopAddr(shown != nullptr ? shown->Clone() : nullptr);
    app_connections_->Connect(dialog->DesktopChosen(), SignalMethod<&TScenarioControlPlugin::DesktopChosen>(this));
    // Set before Show, so that UpdateActions already counts the list as open if showing it raises
    // signals. FreeNotification makes the dialog's destruction arrive in Notification, which
    // clears the pointer.
    list_ = dialog;
    dialog->FreeNotification(this);
    dialog->Show();
  } catch (...) {
    // Cleared first, so that Notification no longer matches the dialog being deleted and the
    // pointer does not dangle.
    list_ = nullptr;
    delete dialog;
    throw;
  }
}

void TScenarioControlPlugin::ToggleMode() {
  TClientSession* session = DesignerSession();
  if (session == nullptr || session->DesignDesktop()) return;
  if (session->GetDSGroup() != nullptr && session->GetDSGroup()->HasModifying()) {
    NotifyWarning("Завершите модификацию данных", "Переключение режима исполнения невозможно");
    return;
  }
  session->SetDesignMode(!session->DesignMode());
}

void TScenarioControlPlugin::DesktopChosen(TObject*, intptr_t param) {
  TClientSession* session = DesignerSession();
  const auto* address = reinterpret_cast<const TOMFormAddr*>(param);
  if (session == nullptr || address == nullptr) return;
  // Cloned because ChooseDesktop destroys the address once the emission ends. UpdateActions
  // follows, since the new desktop may be a constructor one, and that disables the mode action.
  session->SetStartObject(address->Clone());
  UpdateActions();
}

void TScenarioControlPlugin::Notification(TComponent* component, TComponentOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  // Compares pointers without touching the component, which is already being destroyed. Clearing
  // list_ before UpdateActions is what lets the desktop action be enabled again.
  if (operation == opRemove && component == list_) {
    list_ = nullptr;
    UpdateActions();
  }
}

void ScenarioControlInitialize() { RegisterPluginClass<TScenarioControlPlugin>(); }

}  // namespace qx
