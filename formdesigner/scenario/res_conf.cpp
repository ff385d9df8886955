/*
 * Shows the store's form configurations in a tree, lets the user create, edit, delete and switch
 * them, and copies an open form into the current one or removes it. Commands ask FormConfManager
 * for the store when they run, and tree items only borrow configuration pointers, so no item may
 * be read once its configuration is gone. A command that switches the desktop or reloads a form
 * clones the form's address first, changes the store, then looks the form up again by that
 * address. Windows opened without waiting are tracked by pointer and dropped in Notification when
 * they are destroyed.
 */
#include "formdesigner/scenario/res_conf.h"

#include <algorithm>
#include <string>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/scenario/conf_props.h"
#include "forms/core/form_entity.h"
#include "forms/design/design_forms.h"
#include "foundation/cells/errors.h"
#include "foundation/identifiers/guid_text.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/form_conf_ops.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "platform/ui/forms.h"
#include "reports/graphic/report_entities.h"
#include "runtime/client/client_app.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/runtime_types.h"

namespace qx {

namespace {

const char kConfImage[] = "form::::classes";
const char kCurrentImage[] = "res>ok";
// Bit n stands for kind n: 2 + 4 + 8 + 16 = 30.
constexpr uint8_t kFormDesignKinds = 30;  // design kinds 1 to 4

// Ties a tree row to one configuration for the row's whole life. ConfigurationOf recognises rows
// by this type, so any other item counts as showing no configuration. The pointer is borrowed:
// deleting a row leaves the configuration alone, and the reverse leaves a row that must not be
// read.
class TConfItem : public TQXTreeItem {
public:
  TConfItem(TObject* parent, TFRConfiguration* configuration) : Configuration(configuration) { CreateIn(parent); }
  TFRConfiguration* const Configuration;
};

// Adds the configuration before its children, and each child's whole subtree before the next
// child. A base with children A and B, where A has a child C, gives the order base, A, C, B.
void AddConfigurationItems(TFormConfsTree* tree, TObject* parent, TFRConfiguration& configuration) {
  TQXCustomTreeItem* item = AddConfigurationItem(tree, parent, &configuration);
  for (const auto& child : configuration.Children) AddConfigurationItems(tree, item, *child);
}

TQXCustomTreeItem* FirstItem(TQXCustomTree* tree) {
  return tree->Items()->Count() > 0 ? tree->Items()->GetItem(0) : nullptr;
}

// The main window is the fallback when there is no session, no application or no main panel yet.
TWinControl* EditorParent(TClientSession* session) {
  TClientApplication* app = session != nullptr ? session->GetApplication() : nullptr;
  if (app != nullptr && app->GetMainPanel() != nullptr) return app->GetMainPanel();
  return MainWindow();
}

bool DefaultAsk(const std::string& caption, const std::string& text) { return Confirm(caption, text); }

// The address and declared type of the session's shown desktop; no address and type 3 without one.
std::unique_ptr<TOMFormAddr> ShownDesktop(TClientSession& session, uint8_t& form_type) {
  form_type = ftDesktop;
  const auto* shown = dynamic_cast<const TOMFormAddr*>(session.StartObject());
  if (!IsValidAddr(shown)) return nullptr;
  // The address can be valid while its form or declaration is not found; form_type then stays
  // ftDesktop and the address is still returned.
  if (TOMForm* form = OMGlobal()->FormByAddr(*shown); form != nullptr && form->Decl() != nullptr)
    form_type = form->Decl()->FormType;
  // A clone, because the callers reset the session's start object before they use this address
  // again.
  return shown->Clone();
}

}  // namespace

// Looked up anew on each call, so callers test the result for nullptr instead of keeping it. It is
// also nullptr while there is no object model at all.
TFRConfManager* FormConfManager() {
  return OMGlobal() != nullptr ? dynamic_cast<TFRConfManager*>(OMGlobal()->FormConfManager()) : nullptr;
}

// Compares by object identity, not by GUID, so the target must be the manager's own object.
// Without a manager nothing is refused.
void RefuseCurrentTarget(const TFRConfiguration& target) {
  TFRConfManager* manager = FormConfManager();
  if (manager != nullptr && &target == manager->CurrentConfiguration())
    RaiseError("Нельзя копировать формы в активную конфигурацию. \r\nСперва переключитесь на другую конфигурацию.");
}

// --- the tree routines ---

TFRConfiguration* TFormConfsTree::ConfigurationOf(TQXCustomTreeItem* item) {
  // The cast also turns a null item into nullptr, so callers may pass the tree's selection without
  // testing it.
  auto* conf_item = dynamic_cast<TConfItem*>(item);
  return conf_item != nullptr ? conf_item->Configuration : nullptr;
}

TQXCustomTreeItem* AddConfigurationItem(TFormConfsTree* tree, TObject* parent, TFRConfiguration* configuration) {
  auto* item = new TConfItem(parent, configuration);
  ShowConfigurationItem(tree, item);
  return item;
}

void FillConfigurationTree(TFormConfsTree* tree) {
  TUpdateScope update(tree);
  DeleteAllItems(tree);
  // The tree is passed twice: as the tree that shows the rows and as the parent of the top row.
  // Without a manager the tree simply stays empty.
  if (TFRConfManager* manager = FormConfManager()) AddConfigurationItems(tree, tree, *manager->BaseConfiguration());
  tree->SelectFirstIfNone();
  tree->FullExpand();
}

void ShowConfigurationItem(TFormConfsTree* tree, TQXCustomTreeItem* item) {
  TFRConfiguration* configuration = TFormConfsTree::ConfigurationOf(item);
  if (configuration == nullptr) return;
  // This static cast holds because a non-null configuration proves that the item is a TConfItem,
  // which derives from TQXTreeItem.
  auto* row = static_cast<TQXTreeItem*>(item);
  row->GetTextContainer()->SetText(configuration->Name);
  // The choice dialog leaves ShowCurrent off, so its rows get a caption and no mark.
  if (!tree->ShowCurrent) return;
  TFRConfManager* manager = FormConfManager();
  const bool current = manager != nullptr && manager->CurrentConfiguration() == configuration;
  // Set in both cases, so that showing the rows again after a switch takes the mark off the
  // previously current one.
  row->GetImageContainer()->SetImageName(current ? kCurrentImage : "");
}

TQXCustomTreeItem* FindConfigurationItem(TFormConfsTree* tree, const TFRConfiguration* configuration) {
  for (TQXCustomTreeItem* item = FirstItem(tree); item != nullptr; item = item->GetNext())
    if (TFormConfsTree::ConfigurationOf(item) == configuration) return item;
  return nullptr;
}

// --- forms ---

TCustomFormEntity* OpenConfForm(TClientSession& session, const TOMFormAddr& address) {
  TFormLoadParams params;
  params.SetObjectAddr(address.Clone());
  session.LoadForm(params);
  auto* entity = dynamic_cast<TCustomFormEntity*>(params.Entity);
  TOMForm* form = OMGlobal()->FormByAddr(address);
  // A form that is not found, or has no declaration, counts as ftNone and so leaves the session's
  // start object as it is.
  const uint8_t form_type = form != nullptr && form->Decl() != nullptr ? form->Decl()->FormType : static_cast<uint8_t>(ftNone);
  if (entity != nullptr && (form_type == ftDesktop || form_type == ftConstructDesktop)) {
    // The start object and start entity are replaced together, so that the session's desktop
    // address and its loaded entity refer to the same form. The session gets its own clone, as the
    // caller keeps the address.
    session.SetStartObject(address.Clone());
    session.SetStartEntity(entity);
  }
  return entity;
}

void CloseFormEntity(TCustomFormEntity* form) {
  if (auto* design = dynamic_cast<TDesignCustomForm*>(form))
    design->Close();
  else
    TCustomScenarioEntity::FreeEntity(form);
}

// --- TConfSelectDialog ---

TConfSelectDialog::TConfSelectDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Выбор конфигурации");
  GetIconContainer()->SetImageName("view");
  SetButtons(kDialogOk | kDialogCancel);
  tree_ = CreateInLayout<TFormConfsTree>();
  // Double click and Enter share the Ok action, the one UpdateActions enables or disables.
  tree_->DblClickAction = OkAction();
  tree_->EnterAction = OkAction();
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  SetFocusedControl(tree_);
}

TConfSelectDialog::~TConfSelectDialog() = default;

void TConfSelectDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  FillConfigurationTree(tree_);
  tree_->SelectFirstIfNone();
  // Sets Ok for the row selected by the fill. If that is the base and the base is current, the
  // dialog opens with Ok disabled until another row is chosen.
  UpdateActions();
}

void TConfSelectDialog::UpdateActions() {
  TFRConfManager* manager = FormConfManager();
  TFRConfiguration* selected = SelectedConfiguration();
  OkAction()->SetEnabled(selected != nullptr && manager != nullptr && selected != manager->CurrentConfiguration());
}

// --- TResConfDialog ---

TResConfDialog::TResConfDialog(TComponent* owner) : TQXStoredForm(owner) {
  GetCaptionContainer()->SetText("Конфигурации форм");
  GetIconContainer()->SetImageName(kConfImage);
  StoreState = true;
  Ask = DefaultAsk;
  RunNewProps = [](TConfProps& props) { return props.Execute(); };
  RunSelect = [](TConfSelectDialog& dialog) { return dialog.Execute(); };
  // Builds an action owned by the dialog, with its caption repeated as the hint. The handler is
  // captured by value because the action outlives this constructor.
  const auto make = [this](const char* caption, const char* image, std::function<void()> handler) {
    TQXAction* action = TQXAction::CreateWithShortCut(this, caption, image, 0, [handler](TObject*) { handler(); });
    action->SetHint(caption);
    return action;
  };
  new_ = make("Создать конфигурацию", "add", [this] { NewConfiguration(); });
  edit_ = make("Редактировать свойства конфигурации", "edit", [this] { EditProperties(); });
  delete_ = make("Удалить конфигурацию", "delete", [this] { RemoveConfiguration(); });
  make_current_ = make("Установить текущую конфигурацию", kCurrentImage, [this] { MakeCurrent(); });
  sync_ = make("Синхронизировать с другой конфигурацией", "res>apply", [this] { StartSync(); });
  group_copy_ = make("Групповое копирование форм", "editcopy", [this] { StartGroupCopy(); });
  OpenLayout(this, lkColumn, 0, 0);
  TQXToolBar* bar = CreateToolBar(0, 0, -1);
  menu_ = new TQXPopupMenu(this);
  // One list feeds both the tool bar and the context menu, so their order and separators stay the
  // same; a null entry becomes a separator in both. The casts are needed because a braced list
  // must hold a single type. The actions have to exist before this loop.
  for (TQXAction* action : {new_, edit_, sync_, group_copy_, static_cast<TQXAction*>(nullptr), delete_,
                            static_cast<TQXAction*>(nullptr), make_current_}) {
    auto* item = new TQXMenuItem(menu_);
    if (action == nullptr) {
      item->SetCaption("-");
      bar->AddSeparator();
    } else {
      item->SetAction(action);
      bar->AddAction(action);
    }
    menu_->Items()->Add(item);
  }
  // Without their windows the two commands have nothing to open.
  sync_->SetVisible(static_cast<bool>(OpenSync));
  // Both installers are read once, here: a window installed later shows its command only in an
  // editor created after that.
  group_copy_->SetVisible(static_cast<bool>(OpenGroupCopy));
  tree_ = CreateInLayout<TFormConfsTree>();
  tree_->ShowCurrent = true;
  // Double click on the current configuration does nothing, since MakeCurrent returns early for
  // it.
  tree_->DblClickAction = make_current_;
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  tree_->ClickSignal()->Connect(SignalMethod<&TResConfDialog::TreeClicked>(this));
  SetFocusedControl(tree_);
  SetBounds(0, 0, 320, 360);
}

// The state is saved here, while the tree and actions of this class still exist, and not left to a
// base destructor.
TResConfDialog::~TResConfDialog() { SaveStateOnce(); }

void TResConfDialog::BeforeShow() {
  TQXStoredForm::BeforeShow();
  FillConfigurationTree(tree_);
  UpdateActions();
}

// Compares the selection with the manager's objects by pointer. For a base B with child A and
// grandchild C that is current, deletion is off for B and C but on for A, even though C goes with
// it; RemoveConfiguration handles that case.
void TResConfDialog::UpdateActions() {
  TFRConfManager* manager = FormConfManager();
  TFRConfiguration* selected = tree_->SelectedConfiguration();
  const bool any = selected != nullptr && manager != nullptr;
  const bool current = any && selected == manager->CurrentConfiguration();
  const bool base = any && selected == manager->BaseConfiguration();
  new_->SetEnabled(any);
  edit_->SetEnabled(any);
  sync_->SetEnabled(any);
  delete_->SetEnabled(any && !base && !current);
  make_current_->SetEnabled(any && !current);
  group_copy_->SetEnabled(current);
}

// Refreshes the rows in place instead of refilling the tree, so selection and expansion are kept.
// It reads each row's configuration, so rows of deleted configurations must be gone by now.
void TResConfDialog::ShowAllItems() {
  for (TQXCustomTreeItem* item = FirstItem(tree_); item != nullptr; item = item->GetNext())
    ShowConfigurationItem(tree_, item);
  tree_->Invalidate();
}

void TResConfDialog::NewConfiguration() {
  TFRConfManager* manager = FormConfManager();
  TQXCustomTreeItem* parent_item = tree_->GetSelected();
  TFRConfiguration* parent = TFormConfsTree::ConfigurationOf(parent_item);
  // A new configuration always needs a selected parent, so this command cannot create a second
  // root.
  if (manager == nullptr || parent == nullptr) return;
  std::unique_ptr<TConfProps> props;
  {
    // The scope covers only the constructor, which builds the dialog's controls; the parent and
    // target are set after it closes.
    TLayoutScope scope;
    props = std::make_unique<TConfProps>(nullptr);
  }
  props->New = std::make_unique<TFRConfiguration>();
  props->New->Version = kConfVersion;
  props->New->Name = "Новая конфигурация";
  props->New->GUID = NewGUIDHex();
  props->New->ParentGUID = parent->GUID;
  // The window edits the object it holds in New, so until Ok the store knows nothing of it.
  props->Configuration = props->New.get();
  // Copied before the dialog runs, because New may no longer hold the object afterwards.
  const std::string guid = props->New->GUID;
  props->SetParent(Parent());
  props->SetTarget(new_->Target());
  // Ok alone is not enough: while IsNew still holds, the configuration has not been stored, and no
  // row is added.
  if (!RunNewProps(*props) || props->IsNew()) return;
  // The row must borrow the object the manager owns, so it is looked up by GUID and not taken from
  // the window, which is destroyed on return.
  if (TFRConfiguration* added = manager->FindConfiguration(guid)) {
    TQXCustomTreeItem* item = AddConfigurationItem(tree_, parent_item, added);
    parent_item->SetExpanded(true);
    tree_->SetSelected(item);
  }
  UpdateActions();
}

void TResConfDialog::EditProperties() {
  TFRConfiguration* selected = tree_->SelectedConfiguration();
  if (selected == nullptr) return;
  TConfProps* props = nullptr;
  {
    TLayoutScope scope;
    props = new TConfProps(this);
  }
  // Owns the window until it is shown. If a step before that throws, the window is deleted, and
  // Notification takes it out of props_ if it was already there.
  std::unique_ptr<TConfProps> held(props);
  props->Configuration = selected;
  props->Session = Session;
  props->SetParent(Parent());
  props->SetTarget(edit_->Target());
  // Must be requested for every window put into props_: the removal notice is what keeps dead
  // pointers out of the list.
  props->FreeNotification(this);
  props_.push_back(props);
  props->Show();
  held.release();
}

void TResConfDialog::Notification(TComponent* component, TComponentOperation operation) {
  TQXStoredForm::Notification(component, operation);
  if (operation != opRemove) return;
  // Only the pointer values are compared; the component is already partly destroyed and must not
  // be cast down or read.
  auto it = std::find(props_.begin(), props_.end(), component);
  if (it == props_.end()) return;
  // The window is being destroyed and its own members are gone: every item is shown again, which
  // also shows a name the window changed.
  props_.erase(it);
  ShowAllItems();
}

void TResConfDialog::RemoveConfiguration() {
  TFRConfManager* manager = FormConfManager();
  TQXCustomTreeItem* item = tree_->GetSelected();
  TFRConfiguration* selected = TFormConfsTree::ConfigurationOf(item);
  if (manager == nullptr || selected == nullptr) return;
  if (!Ask("Удаление конфигурации", "Действительно хотите удалить конфигурацию\n\r со всеми ее формами?")) return;
  // A copy of the GUID, to be compared after the deletion: a difference means that the current
  // configuration went with the subtree.
  const std::string current = manager->CurrentGUID();
  uint8_t shown_type = ftDesktop;
  // Remembered before the deletion, while the desktop's form can still be found and its type read.
  std::unique_ptr<TOMFormAddr> shown = Session != nullptr ? ShownDesktop(*Session, shown_type) : nullptr;
  manager->DeleteConfiguration(selected->GUID);
  // The items of the removed subtree go first: the windows' going shows the items that are left.
  delete item;
  // The properties windows would outlive the configurations they edit.
  while (!props_.empty()) delete props_.back();
  if (manager->CurrentGUID() == current) {
    UpdateActions();
    return;
  }
  // The current configuration was in the deleted subtree: its parent is current now.
  if (Session != nullptr) {
    Session->SetStartEntity(nullptr);
    Session->SetStartObject(nullptr);
  }
  ShowDesktopAfterSwitch(std::move(shown), shown_type);
}

void TResConfDialog::MakeCurrent() {
  TFRConfManager* manager = FormConfManager();
  TFRConfiguration* selected = tree_->SelectedConfiguration();
  // The test for the current configuration also covers double click and direct calls, so no
  // needless question or desktop reload follows.
  if (manager == nullptr || selected == nullptr || selected == manager->CurrentConfiguration()) return;
  if (!Ask("Смена конфигурации", "Сейчас произойдет перезагрузка рабочего стола.\r\nПродолжить ?")) return;
  uint8_t shown_type = ftDesktop;
  // Taken before the start object is cleared below, since after that the session no longer knows
  // which desktop was shown.
  std::unique_ptr<TOMFormAddr> shown = Session != nullptr ? ShownDesktop(*Session, shown_type) : nullptr;
  // The session lets go of the old desktop before the switch, so nothing loaded from the former
  // configuration stays as its start entity.
  if (Session != nullptr) {
    Session->SetStartEntity(nullptr);
    Session->SetStartObject(nullptr);
  }
  manager->SetCurrent(selected);
  ShowDesktopAfterSwitch(std::move(shown), shown_type);
}

// Expects the store to be switched already. The tree and actions are refreshed first, so they are
// right even when no desktop is found and the error is raised; the switch itself is not undone
// then.
void TResConfDialog::ShowDesktopAfterSwitch(std::unique_ptr<TOMFormAddr> shown, uint8_t shown_type) {
  ShowAllItems();
  UpdateActions();
  TOMForm* chosen = nullptr;
  if (shown != nullptr)
    if (TOMForm* form = OMGlobal()->FormByAddr(*shown); form != nullptr && !form->IsDeleted()) chosen = form;
  TOMType* superclass = OMGlobal()->SuperclassType();
  if (chosen == nullptr && superclass != nullptr) {
    const auto* class_addr = static_cast<const TOMTypeAddr*>(superclass->GetAddr());
    // The first match wins. With a constructor desktop shown before (type 4) the order is 4, 3, 4;
    // with a user desktop it is 3, 3, 4. The repeat costs a lookup and cannot change the result.
    // The casts give the braced list one element type.
    for (uint8_t form_type : {shown_type, static_cast<uint8_t>(ftDesktop), static_cast<uint8_t>(ftConstructDesktop)})
      if (chosen == nullptr) chosen = FindClassForm(*class_addr, form_type, fkObject);
  }
  if (chosen == nullptr) RaiseError("Не найдено ни одного рабочего стола для показа");
  // Without a session the search still runs and can raise the error, but nothing is shown.
  if (Session != nullptr) Session->SetStartObject(chosen->Address()->Clone());
}

void TResConfDialog::StartSync() {
  TFRConfManager* manager = FormConfManager();
  // The selected configuration is the source and may be the current one; only the target is
  // restricted.
  TFRConfiguration* source = tree_->SelectedConfiguration();
  if (manager == nullptr || source == nullptr) return;
  std::unique_ptr<TConfSelectDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TConfSelectDialog>(nullptr);
  }
  dialog->SetParent(Parent());
  dialog->SetTarget(sync_->Target());
  if (!RunSelect(*dialog)) return;
  TFRConfiguration* target = dialog->SelectedConfiguration();
  if (target == nullptr) return;
  // The dialog's Ok is already disabled for the current configuration; this check also holds when
  // RunSelect is replaced by something that skips the dialog. It raises, so OpenSync is not
  // reached.
  RefuseCurrentTarget(*target);
  if (OpenSync) OpenSync(*this, source->GUID, target->GUID);
}

void TResConfDialog::StartGroupCopy() {
  if (OpenGroupCopy) OpenGroupCopy(*this);
}

void TResConfDialog::TreeClicked(TObject*, intptr_t param) {
  // The signal passes the click details as a pointer packed into an integer.
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

// --- TResConfPlugin ---

TResConfPlugin::TResConfPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Конфигурации форм");
  Description = "Инструменты для работы с конфигурациями форм";
  ImageName = kConfImage;
  Ask = DefaultAsk;
  // The plug-in owns the three actions, so they outlast any editor window opened from them.
  editor_ = TQXAction::CreateNamedWithShortCut(this, "A0C105682FA7C4D05B73A5A43E48CCA3A", "Редактор конфигураций форм",
                                               kConfImage, 0, [this](TObject*) { ShowEditor(); });
  editor_->SetHint(editor_->Caption());
  // The captions of this action and the next are only initial: MapActions puts in the current
  // configuration's name whenever it offers one.
  add_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { AddFormToConfiguration(); }, "add", "",
                                     "Добавить в конфигурацию", "A7871EC61E4174B5EB1CE3D53CA9F5B8C", kFormDesignKinds);
  remove_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { RemoveFormFromConfiguration(); }, "delete", "",
                                        "Удалить из конфигурации", "AF805AC7E985B45719A161A532AA3C3AE",
                                        kFormDesignKinds);
}

TClientSession* TResConfPlugin::Session() const {
  // Any session that is not a client session is treated as no session.
  return Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
}

void TResConfPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = Session();
  if (session == nullptr) return;
  if (session->IsDesigner()) session->AddToolbarActions({editor_});
  // Set for each started session: the editor is for designers only, and stays disabled while its
  // window is open.
  editor_->SetEnabled(session->IsDesigner() && editor_window_ == nullptr);
  session->AddActions({add_, remove_});
}

void TResConfPlugin::ShowEditor() {
  TClientSession* session = Session();
  // Repeats the conditions of the action's state, so a direct call cannot open a second editor
  // either.
  if (session == nullptr || !session->IsDesigner() || editor_window_ != nullptr) return;
  TResConfDialog* editor = nullptr;
  {
    TLayoutScope scope;
    editor = new TResConfDialog(this);
  }
  try {
    new TQXActionDisabler(editor_, editor);
    editor->Session = session;
    editor->SetParent(EditorParent(session));
    editor->SetTarget(editor_->Target());
    // Requested before editor_window_ is set, so the pointer is never held without a notice that
    // clears it.
    editor->FreeNotification(this);
    editor_window_ = editor;
    editor->Show();
  } catch (...) {
    // Cleared before the deletion, so the plug-in keeps no pointer to a half-destroyed window and
    // a later call can open the editor again.
    editor_window_ = nullptr;
    delete editor;
    throw;
  }
}

void TResConfPlugin::Notification(TComponent* component, TComponentOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation == opRemove && component == editor_window_) editor_window_ = nullptr;
}

TCustomFormEntity* TResConfPlugin::SelectedFormOf(TClientSession& session) {
  TScenarioEntity* entity = session.Selection()->Current();
  if (entity == nullptr) return nullptr;
  // A page without a parent stands for itself and goes on to the ancestor search below.
  if (dynamic_cast<TReportPage*>(entity) != nullptr && entity->Parent() != nullptr)
    entity = dynamic_cast<TScenarioEntity*>(entity->Parent());
  // Tested again because the page's parent may be something other than a scenario entity.
  if (entity == nullptr) return nullptr;
  if (auto* form = dynamic_cast<TCustomFormEntity*>(entity)) return form;
  return dynamic_cast<TCustomFormEntity*>(entity->FindParentOfClass(TCustomFormEntity::StaticClass()));
}

bool TResConfPlugin::CloseSelectedForm(const char* caption, const char* question, TClosedForm& closed) {
  TClientSession* session = Session();
  TFRConfManager* manager = FormConfManager();
  if (session == nullptr || manager == nullptr || manager->CurrentConfiguration() == nullptr) return false;
  if (!Ask(caption, Format(question, {manager->CurrentConfiguration()->Name}))) return false;
  // Looked up after the answer, so that no form pointer is held while the question is open.
  TCustomFormEntity* form = SelectedFormOf(*session);
  if (form == nullptr || !IsValidAddr(form->FormAddr())) return false;
  closed.Session = session;
  closed.Manager = manager;
  // Everything needed later is copied out of the form here, as the pointer must not be used after
  // the close. The key is made from the cloned address for the same reason.
  closed.ConfGUID = form->ConfigurationGUID();
  closed.Address = form->FormAddr()->Clone();
  MakeFormResKey(closed.Address->IDT, closed.Address->FormGUID, closed.Key);
  // The close saves the form where it was loaded from; deferred frees complete in the loop.
  CloseFormEntity(form);
  ::qx::Application->ProcessMessages();
  return true;
}

void TResConfPlugin::AddFormToConfiguration() {
  TClosedForm closed;
  if (!CloseSelectedForm("Добавление в конфигурацию",
                         "Форма будет добавлена в конфигурацию \"%s\" и перезагружена.\n\rПродолжить?", closed))
    return;
  // The target is the current configuration, which RefuseCurrentTarget bars elsewhere because open
  // forms would save over the copies. Here the form is closed and saved to its source first, so
  // the copy includes the last edits and nothing overwrites it.
  CopyFormToConfiguration(*closed.Manager, closed.ConfGUID, closed.Manager->CurrentGUID(), closed.Key, false);
  OpenConfForm(*closed.Session, *closed.Address);
}

void TResConfPlugin::RemoveFormFromConfiguration() {
  TClosedForm closed;
  if (!CloseSelectedForm("Удаление из конфигурации",
                         "Форма будет удалена из конфигурации \"%s\" и перезагружена.\n\rПродолжить?", closed))
    return;
  // Deletes from the configuration the form was loaded from. MapActions offers this action only
  // when that is the current one, the one named in the question.
  DeleteFormFromConfiguration(*closed.Manager, closed.ConfGUID, closed.Key);
  TClientSession* session = closed.Session;
  const std::unique_ptr<TOMFormAddr>& address = closed.Address;
  // The lookup runs after the deletion, so a form found now comes from another configuration; the
  // reload shows that one.
  TOMForm* left = OMGlobal()->FormByAddr(*address);
  if (left != nullptr && !left->IsDeleted())
    OpenConfForm(*session, *address);
  else
    NotifyWarning("Форма удалена, но перезагрузить не \r\nполучилось по причине отсутствия формы.",
                  "Удаление из конфигурации");
}

// --- TActionResConfMapper ---

void TActionResConfMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TFRConfManager* manager = FormConfManager();
  if (Session == nullptr || manager == nullptr || manager->CurrentConfiguration() == nullptr) return;
  // The captions and handlers belong to the plug-in's own actions, so without the plug-in there is
  // nothing to offer.
  auto* plugin = dynamic_cast<TResConfPlugin*>(Session->GetApplication()->FindPlugin(TResConfPlugin::StaticClass()));
  if (plugin == nullptr) return;
  TCustomFormEntity* form = plugin->SelectedFormOf(*Session);
  if (form == nullptr) return;
  const std::string& name = manager->CurrentConfiguration()->Name;
  // At most one action is offered. With base G1 and current G2, a form loaded from G1 gets the add
  // action and one from G2 the remove action; with G1 current, a form from G1 gets neither.
  if (form->ConfigurationGUID() != manager->CurrentGUID()) {
    plugin->AddAction()->SetCaption(Format("Добавить в конфигурацию: %s", {name}));
    OfferAction(plugin->AddAction());
  } else if (manager->CurrentConfiguration() != manager->BaseConfiguration()) {
    plugin->RemoveAction()->SetCaption(Format("Удалить из конфигурации: %s", {name}));
    OfferAction(plugin->RemoveAction());
  }
}

// Both registrations are needed for the context actions: the mapper offers them, but finds them
// through the plug-in.
void ResConfInitialize() {
  RegisterPluginClass<TResConfPlugin>();
  ActionMapperClasses()->RegisterClasses({TActionResConfMapper::StaticClass()});
}

}  // namespace qx
