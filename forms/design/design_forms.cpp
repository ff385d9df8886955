/*
 * Implements the forms that open from the form designer's data: windowed forms, list forms with a
 * grid, and the desktop, with the plug-in that creates, exports and imports them. The plug-in
 * picks a class from the form's declaration; CreateVisual then builds the window or panel and a
 * first data source, and AfterLoad places and shows it. Closing runs from Close through the
 * virtual DoClose, which either posts the free to the application loop or, for a form of a
 * reference choice, hands the decision to the setting. ModeChanged keeps captions, actions and the
 * stored window size in step with run and design mode.
 */
#include "forms/design/design_forms.h"

#include <algorithm>

#include "controls/core/actions.h"

#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "forms/core/entity_icons.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/grid.h"
#include "foundation/graphics/geometry.h"
#include "foundation/cells/cells.h"
#include "foundation/components/signals.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/app_config.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/form_conf_store.h"
#include "metaedit/persist/form_export.h"
#include "model/forms/form_decls.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "platform/ui/file_dialogs.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/session_settings.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

const char kInfoImage[] = "res>info";

// The declaration of the form an address names; nil for an invalid address or a vanished form.
TFormDecl* FormDeclOf(const TOMFormAddr* addr) {
  // OMGlobal() is tested before use, so a call without the global model yields nil as well.
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return nullptr;
  TOMForm* form = OMGlobal()->FormByAddr(*addr);
  return form != nullptr ? form->Decl() : nullptr;
}

// Yields an empty string where FormDeclOf would yield nil, so callers can pass the result straight
// to a caption.
std::string FormCaptionOf(const TOMFormAddr* addr) {
  std::string caption;
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return caption;
  if (TOMForm* form = OMGlobal()->FormByAddr(*addr)) GetEntityCaption(form, caption);
  return caption;
}

}  // namespace

// --- TDesignCustomForm ---

TDesignCustomForm::TDesignCustomForm(TComponent* owner)
    : TCustomFormEntity(owner),
      close_signal_(new TSignal(this)),
      refresh_action_(TQXAction::CreateWithShortCut(this, "Обновить данные", "res>apply", ShortCut('R', {ssCtrl}),
                                                    [this](TObject*) { RefreshData(); })) {
  // The AfterLoad methods of the derived forms show their window or panel themselves.
  ShowAfterLoad = false;
  // Has to happen in this constructor: TDesignForm's constructor hooks OnChange of the directory
  // right after it.
  SetDirectory(std::make_unique<TDSDirectory>());
  SetOptions(Options() | OptTrackSource);
}

TDesignCustomForm::~TDesignCustomForm() {
  Destroying();
  // Its posted calls (the focus, the free after Close) must not reach it any more.
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
}

// The flag stops a close_signal_ handler that calls Close again from emitting twice. A DoClose
// that returns false resets it, so the form can be closed later; after true it stays set until the
// posted free runs.
void TDesignCustomForm::Close() {
  if (closing_) return;
  closing_ = true;
  close_signal_->Emit(0);
  if (!DoClose()) closing_ = false;
}

bool TDesignCustomForm::DoClose() {
  // Freed through FreeEntity from the loop: the call is revoked should the entity go first (with
  // its session, say).
  if (TClientApplication* app = ClientApplication())
    app->PostCall(DeferredMethod<&TDesignCustomForm::FreeClosed>(this));
  return true;
}

void TDesignCustomForm::FreeClosed() { FreeEntity(this); }

void TDesignCustomForm::UpdateFormActions() { refresh_action_->SetVisible(InRunMode()); }

// The flag is set even when there was nothing to refresh: it records that the start has happened,
// and TDesignDesktop::ModeChanged waits for it.
void TDesignCustomForm::StartData() {
  TClientSession* session = GetSession();
  if (session != nullptr && session->GetDSGroup() != nullptr && OwnDataSources() != nullptr)
    session->GetDSGroup()->RefreshSources(OwnDataSources(), false);
  data_started_ = true;
}

// Unlike StartData it passes true to RefreshSources and tells the user. Without a session or a
// source group it ends silently; with a group but no own sources the notification still appears.
void TDesignCustomForm::RefreshData() {
  TClientSession* session = GetSession();
  if (session == nullptr || session->GetDSGroup() == nullptr) return;
  if (OwnDataSources() != nullptr) session->GetDSGroup()->RefreshSources(OwnDataSources(), true);
  ShowNotification("Данные обновлены", "", kInfoImage);
}

// Sets the source's actual class only where it differs from the source's own. With own IDT 7 and
// form type 7 the id becomes 0; with form type 9, or no own class, it becomes the form's IDT.
void TDesignCustomForm::UpdateActualClass() {
  TCustomDataSource* source = DataSource();
  const TOMTypeAddr* type_addr = GetTypeAddr();
  if (source == nullptr || type_addr == nullptr) return;
  const TOMTypeAddr* own = source->ClassAddr();
  source->SetActualClassId(own != nullptr && own->IDT == type_addr->IDT ? 0 : type_addr->IDT);
}

void TDesignCustomForm::FocusFirstEditStop() {
  if (!focus_pending_) return;
  // Cleared before the search, so a form without an edit stop does not try again at the next state
  // change.
  focus_pending_ = false;
  TCustomScenarioEntity* stop = GetFirstEditStop();
  auto* entity = dynamic_cast<TScenarioEntity*>(stop);
  if (entity != nullptr) entity->FocusVisual();
}

void TDesignCustomForm::CreateVisual() {
  TCustomFormEntity::CreateVisual();
  // A directory that already holds a source is left alone; otherwise the form gets one default
  // source of its own type.
  if (OwnDataSources() == nullptr || OwnDataSources()->Count() == 0) {
    TCustomDataSource* source = AddDataSource(true);
    if (source != nullptr) {
      SetDataSource(source);
      // Clone returns a pointer to a base type, so ownership is released, cast and wrapped again;
      // the source gets its own copy of the address.
      if (const TOMTypeAddr* type_addr = GetTypeAddr())
        source->SetClassAddr(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(type_addr->Clone().release())));
      const TFormDecl* decl = FormDeclOf(FormAddr());
      // A vanished form has no declaration and gives a plain, non-list source.
      source->SetIsList(decl != nullptr && decl->FormKind == fkList);
      source->SetDeleteProtect(true);
    }
  }
  TClientSession* session = GetSession();
  // CurrentLoadParams belongs to the load in progress, so the setting has to be picked up here.
  // TDesignForm::CreateVisual connects to it after this method returns.
  if (session != nullptr && session->CurrentLoadParams() != nullptr && session->CurrentLoadParams()->Setting != nullptr)
    SetSetting(session->CurrentLoadParams()->Setting);
  UpdateFormActions();
}

void TDesignCustomForm::SourceStateChanged() {
  // Posted rather than called, so the focus moves from the loop after the state change is done;
  // PostCallOnce keeps a run of changes from queueing one call after another. The destructor
  // revokes a call still waiting.
  if (focus_pending_)
    if (TClientApplication* app = ClientApplication())
      app->PostCallOnce(DeferredMethod<&TDesignCustomForm::FocusFirstEditStop>(this));
  TCustomFormEntity::SourceStateChanged();
}

void TDesignCustomForm::ModeChanged() {
  TCustomFormEntity::ModeChanged();
  // Follows the base call, so that the class and the actions are worked out for the new mode.
  UpdateActualClass();
  UpdateFormActions();
}

// --- TDesignForm ---

TDesignForm::TDesignForm(TComponent* owner)
    : TDesignCustomForm(owner),
      constructor_form_action_(TQXAction::CreateCategorized(this, "", "Конструкторская форма", "", "form",
                                                            [this](TObject*) { OpenConstructorForm(); })) {
  // A source added or removed later gets its signals through this handler.
  if (TDSDirectory* directory = Directory()) directory->OnChange = [this](TDSArray*) { HandleDirectoryChanged(); };
  SetOptions(Options() | OptTrackSource);
}

TDesignForm::~TDesignForm() {
  Destroying();
  // The directory may outlive this part of the object, and its handler captures this; it must be
  // unhooked before the members go.
  if (TDSDirectory* directory = Directory()) directory->OnChange = nullptr;
  // Applies when the window still exists here; after DestroyVisual window_ is nil and the size has
  // been stored there. An exception leaving a destructor would end the program, hence the catch.
  if (window_ != nullptr && InRunMode()) {
    try {
      SaveSize();
    } catch (const std::exception&) {
      // A size that cannot be stored costs the user only the size.
    }
  }
}

// One store per form, keyed by its GUID. A form without an address uses the bare prefix
// "UserForm".
std::string TDesignForm::SizeStoreName() {
  return Format("UserForm%s", {FormAddr() != nullptr ? GUIDToHex(FormAddr()->FormGUID) : std::string()});
}

void TDesignForm::CreateVisual() {
  TDesignCustomForm::CreateVisual();
  TClientSession* session = GetSession();
  // Without a session no window is made, and window_ stays nil; the other methods test for that.
  if ((State() & StActive) == 0 && session != nullptr) {
    {
      TLayoutScope scope;
      window_ = new TQXForm(this);
    }
    window_->SetVisible(false);
    window_->SetParent(session->DesktopPanel() != nullptr ? session->DesktopPanel()->GetChildHost() : nullptr);
    window_->SetPosition(0);
    // The control that started the load, such as the one OpenConstructorForm passes, becomes the
    // window's target.
    if (TFormLoadParams* params = session->CurrentLoadParams(); params != nullptr && params->Button != nullptr)
      window_->SetTarget(params->Button);
    // The handler refuses the window's own close and routes the wish through the entity's Close.
    window_->OnCloseQuery = [this](TObject* sender, bool& allow) { HandleCloseQuery(sender, allow); };
    window_->SetOption(2, true);  // 0x04: resizable
    window_->Behaviour |= kFormEscapeCloses;
    window_->ClientPanel()->SetOption(5, true);
    window_->ClientPanel()->SetOption(6, true);
    if (TQXButton* menu = window_->Header()->IconButton()) menu->OnClick = [this](TObject*) { ShowFormMenu(); };
    ancestor_button_ = window_->Header()->AddButton("res>warning", "Форма предка!\rНажмите чтобы переопределить.");
    ancestor_button_->OnClick = [this](TObject*) { OverrideForm(); };
    window_->Header()->OnTextDblClick = [this](TQXTextContainer*) { HandleHeaderEvent(); };
    SetVisual(window_);
    // The choice tells its forms through this signal whether to show, hide or go. DestroyVisual
    // disconnects it.
    if (TClientSetting* setting = GetSetting())
      if (TSignalConnections* connections = GetConnections())
        connections->Connect(&setting->EntitySignal(), SignalMethod<&TDesignForm::HandleSettingFormState>(this));
  }
  // Must come after window_ is set, as AddFormAction does nothing without it. The order counts
  // too: ShowFormMenu runs the first menu item directly in design mode, and that is the
  // constructor form action.
  AddFormAction(constructor_form_action_, kFormActionMenu);
  AddFormAction(RefreshAction(), kFormActionMenu);
  UpdateCaption();
}

void TDesignListForm::CreateVisual() {
  TDesignForm::CreateVisual();
  // A stored list form brings its own entities; only a new one with a window gets a grid here.
  if (IsLoading() || Window() == nullptr) return;
  auto* grid = static_cast<TDGrid*>(CreateEntity(TDGrid::StaticClass(), this));
  // Owns the grid until release(), so a failure in a step between does not leave it half built.
  TEntityHolder held(grid);
  grid->SetParent(this);
  // Activation has to precede the GridCtrl() call below, which needs the visual.
  grid->Activate();
  // The first source is the default one made in TDesignCustomForm::CreateVisual, unless the
  // directory already had others.
  if (OwnDataSources() != nullptr && OwnDataSources()->Count() > 0) grid->SetDataSource(OwnDataSources()->GetSource(0));
  grid->GridCtrl()->SetBoundsRect(RectDeflate(Window()->ClientPanel()->GetClientRect(), 10, 10));
  grid->ShowVisual();
  held.release();
}

void TDesignForm::DestroyVisual() {
  // Has to run while window_ is set, since SaveSize returns at once without it. In design mode
  // nothing is stored here: ModeChanged stored the size on leaving run mode.
  if (window_ != nullptr && InRunMode()) SaveSize();
  if (TClientSetting* setting = GetSetting())
    setting->EntitySignal().Disconnect(SignalMethod<&TDesignForm::HandleSettingFormState>(this));
  // The members go nil before the base class runs, so code called from there finds no window; the
  // window itself is deleted last. The header button is not deleted separately.
  TQXForm* window = window_;
  window_ = nullptr;
  ancestor_button_ = nullptr;
  TDesignCustomForm::DestroyVisual();
  delete window;
}

// The places form a bit mask, so one action can go to the header and the menu together. The
// shortcut is registered whatever the mask says, even for 0.
void TDesignForm::AddFormAction(TQXCustomAction* action, uint8_t places) {
  if (window_ == nullptr || action == nullptr) return;
  if ((places & kFormActionHeader) != 0) {
    TQXButton* button = window_->Header()->AddButton(action->ImageName(), action->Hint());
    button->SetAction(action);
  }
  if ((places & kFormActionMenu) != 0) {
    // Made with the first menu action; until then ShowFormMenu has nothing to show and returns.
    if (form_menu_ == nullptr) form_menu_ = new TQXPopupMenu(this);
    TQXMenuItem::CreateForAction(form_menu_, action);
  }
  window_->AddShortCutActions({action});
}

void TDesignForm::ShowFormMenu() {
  if (form_menu_ == nullptr) return;
  TMenuItem* first = form_menu_->Items()->Count() > 0 ? form_menu_->Items()->Items(0) : nullptr;
  // In run mode the menu pops up at the cursor. In design mode a click runs the first item's
  // action without a menu, and only an empty menu is still popped up.
  if (first == nullptr || InRunMode()) {
    TPoint at{};
    GetCursorPos(at);
    form_menu_->Popup(at.X, at.Y);
    return;
  }
  if (first->Action() != nullptr) first->Action()->Execute();
}

void TDesignForm::HandleCloseQuery(TObject*, bool& allow) {
  // The window never closes by itself: the entity does.
  allow = false;
  TClientSession* session = GetSession();
  // In design mode the user can keep a form with errors open; refusing here leaves everything as
  // it was.
  if (session != nullptr && session->DesignMode() && !ConfirmCloseAfterErrors()) return;
  bool modified = false, pending_new = false;
  if (const TDSList* sources = OwnDataSources()) {
    for (int i = 0; i < sources->Count(); ++i) {
      auto* source = dynamic_cast<TClDataSource*>(sources->GetSource(i));
      if (source == nullptr) continue;
      // The two flags are gathered over the whole list, and sources of another class are skipped.
      modified = modified || source->Modified;
      pending_new = pending_new || source->HasPendingNew();
    }
  }
  // The question appears only when both flags were found; otherwise the form goes straight to
  // Close without asking.
  if (modified && pending_new) {
    const int32_t answer =
        ShowMessageBox("res>help", "Закрытие формы", "Сохранить созданный объект ?", kDialogYes | kDialogNo | kDialogCancel);
    // An answer of 0 is treated like Cancel: the form stays open and nothing is ended.
    if (answer == mrCancel || answer == 0) return;
    // Yes applies the changes and No ends them unapplied. An exception from here skips Close, so
    // the form stays open.
    EndAllModifications(answer == mrYes);
  }
  Close();
}

// Ends the modification of each source that is modifying, in list order. If one throws, those
// before it stay ended and those after it are not reached.
void TDesignForm::EndAllModifications(bool apply) {
  std::unique_ptr<TDSList> sources = GetDataSources(false);
  for (int i = 0; i < sources->Count(); ++i) {
    auto* source = dynamic_cast<TClDataSource*>(sources->GetSource(i));
    if (source == nullptr || !source->IsModifying()) continue;
    source->SetClosing(true);
    try {
      source->EndModify(apply, false);
    } catch (...) {
      // The closing mark is taken back on failure, because the form goes on living; on success it
      // stays set.
      source->SetClosing(false);
      throw;
    }
  }
}

void TDesignForm::HandleDirectoryChanged() {
  // During loading the signals wait: AfterLoad connects them in one go when the sources are there.
  if (!IsLoading()) ConnectSourceSignals();
}

// May run repeatedly, at each directory change and after the load: the IsConnected tests keep a
// source from calling a handler twice.
void TDesignForm::ConnectSourceSignals() {
  TSignalConnections* connections = GetConnections();
  std::unique_ptr<TDSList> sources = GetDataSources(false);
  for (int i = 0; connections != nullptr && i < sources->Count(); ++i) {
    auto* source = dynamic_cast<TClDataSource*>(sources->GetSource(i));
    if (source == nullptr) continue;
    const TSignalMethod result = SignalMethod<&TDesignForm::HandleFormResult>(this);
    if (!source->OnFormResult().IsConnected(result)) connections->Connect(&source->OnFormResult(), result);
    const TSignalMethod auto_close = SignalMethod<&TDesignForm::HandleAutoApplyClose>(this);
    if (!source->OnAutoApplyClose().IsConnected(auto_close)) connections->Connect(&source->OnAutoApplyClose(), auto_close);
  }
}

void TDesignForm::HandleFormResult(TObject*, intptr_t param) {
  // Results 0 and 2 close the form; another value leaves it open.
  if (param == 0 || param == 2) Close();
}

// The signal's parameter carries the address of a bool in the sender, or nil. Close frees the form
// only from the loop, so the sender can still read the answer after this returns.
void TDesignForm::HandleAutoApplyClose(TObject*, intptr_t param) {
  Close();
  if (auto* close = reinterpret_cast<bool*>(param)) *close = true;
}

bool TDesignForm::DoClose() {
  // A form of a reference choice asks the choice to step back; the choice shows, hides or frees
  // its forms itself (HandleSettingFormState).
  if (TClientSetting* setting = GetSetting()) {
    // Returning false makes Close reset its flag, so a form that the choice shows again can be
    // closed again.
    setting->SendStep(2);
    return false;
  }
  // Hidden at once, while the free waits for the loop.
  if (window_ != nullptr) window_->SetVisible(false);
  return TDesignCustomForm::DoClose();
}

void TDesignForm::HandleSettingFormState(TObject*, intptr_t param) {
  const auto* event = reinterpret_cast<const TSettingEntityEvent*>(param);
  // The signal goes to the forms of the choice alike; each reacts to its own events only.
  if (event == nullptr || event->Entity != this) return;
  switch (event->State) {
    case sesCurrent:
    case sesShown:
      if (window_ != nullptr) {
        window_->SetVisible(true);
        // A shown form that is not current stays visible but takes no input.
        window_->SetEnabled(event->State == sesCurrent);
      }
      break;
    case sesHidden:
      if (window_ != nullptr) window_->SetVisible(false);
      break;
    case sesClosed:
      // The choice is over: the form goes from the loop, as a closed one does (the setting that
      // tells it is going away itself).
      if (window_ != nullptr) window_->SetVisible(false);
      // Calls the base version by name: this class's DoClose would find the setting and send it
      // another step instead of posting the free.
      TDesignCustomForm::DoClose();
      break;
    default:
      break;
  }
}

void TDesignForm::UpdateCaption() {
  if (window_ != nullptr) {
    // Without a valid type the icon stays as it is; the caption is still set, to an empty text if
    // the form cannot be found.
    if (const TOMTypeAddr* type_addr = GetTypeAddr(); IsValidAddr(type_addr))
      window_->GetIconContainer()->SetImage(GetEntityIcon(type_addr));
    window_->GetCaptionContainer()->SetText(FormCaptionOf(FormAddr()));
  }
  UpdateAncestorButton();
  constructor_form_action_->SetVisible(!InRunMode());
}

void TDesignForm::UpdateAncestorButton() {
  if (ancestor_button_ == nullptr) return;
  TOMForm* form = IsValidAddr(FormAddr()) && OMGlobal() != nullptr ? OMGlobal()->FormByAddr(*FormAddr()) : nullptr;
  // Visible only in design mode and for an inherited form. After OverrideForm the state is read
  // afresh from the model.
  ancestor_button_->SetVisible(form != nullptr && !InRunMode() && form->IsInherited());
}

void TDesignForm::OverrideForm() {
  if (!IsValidAddr(FormAddr())) return;
  // A refusal leaves the form untouched, and the button stays.
  if (!Confirm("Переопределить форму", "Продолжить ?")) return;
  TFormModifier::CreateFor(*FormAddr())->Override();
  UpdateAncestorButton();
}

void TDesignForm::OpenConstructorForm() {
  TClientSession* session = GetSession();
  const TOMTypeAddr* type_addr = GetTypeAddr();
  if (session == nullptr || type_addr == nullptr || InRunMode()) return;
  TOMForm* form = FindClassForm(*type_addr, ftConstruct, 0);
  // The form is dereferenced right below, so the error has to leave the method here.
  if (form == nullptr) RaiseError("Форма не назначена и не найдено ни одной доступной у класса");
  const TOMFormAddr* addr = form->Address();
  // A constructor form that is already open is brought forward instead of loading a second one.
  if (ActivateOpenForm(*addr)) return;
  TFormLoadParams params;
  // The parameters own a copy, so the load does not depend on the model's address object.
  params.SetObjectAddr(addr->Clone());
  params.Button = constructor_form_action_->Target() != nullptr ? dynamic_cast<TComponent*>(constructor_form_action_->Target()) : nullptr;
  session->LoadForm(params);
}

void TDesignForm::AfterLoad() {
  TDesignCustomForm::AfterLoad();
  TClientSession* session = GetSession();
  if (window_ == nullptr || session == nullptr) return;
  // Both values at -1 mean that no position was asked for; one given value is enough to move the
  // window.
  if (TFormLoadParams* params = session->CurrentLoadParams(); params != nullptr && (params->Left != -1 || params->Top != -1)) {
    if (TWinControl* parent = window_->Parent()) {
      const TPoint at = parent->ScreenToClient({params->Left, params->Top});
      // Keeps the window inside its parent. With a parent 1000 wide and a window of 400, an X of
      // 750 becomes 600. For a window wider than the parent the inner max gives 0, which also
      // keeps the upper bound of std::clamp from falling below the lower one.
      const int32_t left = std::clamp(at.X, 0, std::max(0, parent->ClientWidth() - window_->Width()));
      const int32_t top = std::clamp(at.Y, 0, std::max(0, parent->ClientHeight() - window_->Height()));
      window_->SetBounds(left, top, window_->Width(), window_->Height());
    }
  }
  // Makes up for the directory changes that HandleDirectoryChanged skipped during loading.
  ConnectSourceSignals();
  // Set before the window is shown. Outside the session's design mode this step is left out.
  if (session->DesignMode())
    if (auto* stop = dynamic_cast<TScenarioEntity*>(GetFirstEditStop()))
      if (auto* control = dynamic_cast<TWinControl*>(stop->GetVisual())) window_->SetFocusedControl(control);
  window_->SetVisible(true);
  if (session->IsDesigner())
    if (TClientApplication* app = ClientApplication())
      app->PostCall(DeferredMethod<&TDesignForm::UpdateConfigHint>(this));
}

// Opens the properties of the form after a double click on the header text, in design mode only.
// The dialog works on a copy of the address.
void TDesignForm::HandleHeaderEvent() {
  if (InRunMode() || !IsValidAddr(FormAddr()) || window_ == nullptr) return;
  std::unique_ptr<TOMFormPropsDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMFormPropsDialog(nullptr));
  }
  dialog->SetParent(window_->Parent() != nullptr ? window_->Parent() : MainWindow());
  dialog->SetTarget(window_->Header());
  dialog->SetFormAddr(FormAddr()->Clone());
  if (!dialog->Execute()) return;
  // After an accepted dialog the hint, the caption and the actions are read again, as the dialog
  // may have changed what they show.
  UpdateConfigHint();
  UpdateCaption();
  UpdateFormActions();
  window_->Invalidate();
}

void TDesignForm::UpdateConfigHint() {
  if (window_ == nullptr || OMGlobal() == nullptr) return;
  auto* manager = dynamic_cast<TFRConfManager*>(OMGlobal()->FormConfManager());
  TFRConfiguration* configuration = manager != nullptr ? manager->FindConfiguration(ConfigurationGUID()) : nullptr;
  // Without a known configuration the header keeps the hint it had.
  if (configuration == nullptr) return;
  window_->Header()->SetHint(Format("Конфигурация: %s", {configuration->Name}));
  window_->Header()->SetShowHint(true);
}

void TDesignForm::ListPropPanels(std::vector<TClass>& panels) {
  // The inherited panels come first, and the form's own is appended after them.
  TDesignCustomForm::ListPropPanels(panels);
  panels.push_back(TFormPropPanel::StaticClass());
}

// Entering run mode restores the user's size and then applies the form's own resize setting; in
// design mode the window can be resized regardless of that setting.
void TDesignForm::ModeChanged() {
  TDesignCustomForm::ModeChanged();
  if (window_ != nullptr) {
    if (InRunMode()) {
      RestoreSize();
      window_->SetOption(2, can_resize_);
    } else {
      // Must precede Restore: SaveSize records whether the window is maximized, and after Restore
      // that would read false.
      SaveSize();
      if (window_->Maximized()) window_->Restore();
      window_->SetOption(2, true);
    }
  }
  UpdateCaption();
}

// A value that is missing or of another cell type keeps the window's present one. With only a
// Width of 640 stored, the height does not change.
void TDesignForm::RestoreSize() {
  if (!can_resize_ || window_ == nullptr) return;
  TConfigStore store(SizeStoreName());
  int32_t width = window_->Width(), height = window_->Height();
  if (PCell cell = store.ReadValue("Width"); cell != nullptr && CellType(cell) == ctInt) width = CellToInt(cell);
  if (PCell cell = store.ReadValue("Height"); cell != nullptr && CellType(cell) == ctInt) height = CellToInt(cell);
  window_->SetBounds(window_->Left(), window_->Top(), width, height);
  // Comes after SetBounds, so the stored width and height are in place before the window is
  // maximized.
  if (PCell cell = store.ReadValue("Maximized"); cell != nullptr && CellType(cell) == ctBool && CellToBool(cell))
    window_->Maximize();
}

void TDesignForm::SaveSize() {
  if (!can_resize_ || window_ == nullptr) return;
  // The normal bounds, not the current ones: a maximized window would otherwise store the enlarged
  // size as its ordinary one.
  const TRect normal = window_->GetNormalBounds();
  TConfigStore store(SizeStoreName());
  store.WriteValue("Width", IntCell(std::max(0, normal.Right - normal.Left)));
  store.WriteValue("Height", IntCell(std::max(0, normal.Bottom - normal.Top)));
  store.WriteValue("Maximized", BoolCell(window_->Maximized()));
}

void TDesignForm::DeclareProperties(TPropertyDeclarer<TDesignForm>& d) {
  d.Boolean("CanResize", &TDesignForm::CanResize, &TDesignForm::SetCanResize);
}

// --- TDesignDesktop ---

TDesignDesktop::~TDesignDesktop() {
  Destroying();
  // The entity forgets its visual as the panel goes (it watches it).
  delete desktop_panel_;
  desktop_panel_ = nullptr;
}

void TDesignDesktop::BeforeDestruction() {
  TClientSession* session = GetSession();
  // A refused save is noted before the base class runs, so that its teardown skips the save.
  if (session != nullptr && session->DesignMode() && !ConfirmSaveAfterErrors()) SetSkipNextSave(true);
  TDesignCustomForm::BeforeDestruction();
}

void TDesignDesktop::CreateVisual() {
  TDesignCustomForm::CreateVisual();
  TClientSession* session = GetSession();
  // Without a session there is no panel; the methods below test desktop_panel_ for that reason.
  if (session == nullptr) return;
  // A design desktop ends the constructor desktop's hold on design mode.
  session->SetDesignDesktop(false);
  desktop_panel_ = CreateDesktopPanel(*session, 0x20);
  desktop_panel_->SetFrame(fsSolid);
  desktop_panel_->SetSides({fsLeft, fsTop, fsRight, fsBottom});
  desktop_panel_->SetFrameWidth(0);
  desktop_panel_->GetIconContainer()->SetImageName("desktop");
  // Needs the panel made above: AddFormAction registers the shortcut on it.
  AddFormAction(RefreshAction(), kFormActionMenu);
  SetVisual(desktop_panel_);
  // During a load the caption waits for AfterLoad.
  if (!IsLoading()) UpdateDesktopCaption();
}

void TDesignDesktop::DestroyVisual() {
  // Same order as in TDesignForm::DestroyVisual: member cleared, base torn down, panel deleted.
  // The destructor then finds nil, and its delete does nothing.
  TQXDesktopPanel* panel = desktop_panel_;
  desktop_panel_ = nullptr;
  TDesignCustomForm::DestroyVisual();
  delete panel;
}

void TDesignDesktop::UpdateDesktopCaption() {
  if (desktop_panel_ == nullptr || !IsValidAddr(FormAddr())) return;
  desktop_panel_->GetCaptionContainer()->SetText(Format("Рабочий стол \"%s\"", {FormCaptionOf(FormAddr())}));
}

// The panel appears here, once the load is through; the greeting is shown in run mode only.
void TDesignDesktop::AfterLoad() {
  TDesignCustomForm::AfterLoad();
  if (desktop_panel_ != nullptr) desktop_panel_->SetVisible(true);
  if (InRunMode()) ShowNotification(FormCaptionOf(FormAddr()), "Добро пожаловать в ...", kInfoImage);
  UpdateDesktopCaption();
}

void TDesignDesktop::ModeChanged() {
  TDesignCustomForm::ModeChanged();
  TClientSession* session = GetSession();
  // A mode change before StartData has run does not refresh. Afterwards a switch to run mode
  // refreshes the whole source group, not just the form's own sources.
  if (DataStarted() && session != nullptr && session->RunMode() && session->GetDSGroup() != nullptr)
    session->GetDSGroup()->RefreshAll();
}

// The mask goes to the base class; the shortcut is registered on the panel independently of it.
void TDesignDesktop::AddFormAction(TQXCustomAction* action, uint8_t places) {
  TDesignCustomForm::AddFormAction(action, places);
  if (desktop_panel_ != nullptr) desktop_panel_->AddShortCutActions({action});
}

// --- TDesignFormPlugin ---

namespace {

// Holds the plug-in constructed last; its destructor clears the pointer only if it is still its
// own.
TDesignFormPlugin* g_design_form_plugin = nullptr;
// Design kinds 2 (form designer), 3 (report form) and 4 (text report).
constexpr uint8_t kFormActionKinds = 28;
const char kFormFileFilter[] = "Формы (*.qxf)|*.qxf|Все Файлы|*.*";

// Where a dialog of the designer opens: on the main panel, next to the action's control.
TWinControl* MainPanel() {
  // Falls back to the main window while the application or its main panel does not exist yet.
  TClientApplication* app = ClientApplication();
  return app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow();
}

}  // namespace

TDesignFormPlugin::TDesignFormPlugin(TCustomApplication* application) : TCustomFormPlugin(application) {
  // The mask 28 is 4 + 8 + 16, bits 2, 3 and 4, one for each design kind the three actions serve.
  form_prop_action_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { ShowFormProperties(); }, "form::::view",
                                                  "", "Свойства формы", "FormProp", kFormActionKinds);
  export_action_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { ExportForm(); }, "form::::arrows\\place", "",
                                               "Экспорт формы", "FormExportAction", kFormActionKinds);
  import_action_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { ImportForm(); },
                                               "form::::arrows\\reference", "", "Импорт формы", "FormImportAction",
                                               kFormActionKinds);
  g_design_form_plugin = this;
}

TDesignFormPlugin::~TDesignFormPlugin() {
  Destroying();
  if (g_design_form_plugin == this) g_design_form_plugin = nullptr;
}

TDesignFormPlugin* TDesignFormPlugin::Current() { return g_design_form_plugin; }

void TDesignFormPlugin::SessionStarted() {
  TCustomFormPlugin::SessionStarted();
  if (TClientSession* session = ClientSession())
    for (TDesignAction* action : {form_prop_action_, export_action_, import_action_}) session->AddAction(action);
}

// Only the first selected item counts: the form is looked up from it through FindParentOfClass. An
// empty selection gives nil, and the three actions then do nothing.
TCustomFormEntity* TDesignFormPlugin::SelectedForm() const {
  TClientSession* session = ClientSession();
  TScenarioSelection* selection = session != nullptr ? session->Selection() : nullptr;
  if (selection == nullptr || selection->Count() == 0) return nullptr;
  return dynamic_cast<TCustomFormEntity*>(selection->GetItem(0)->FindParentOfClass(TCustomFormEntity::StaticClass()));
}

// Unlike TDesignForm::HandleHeaderEvent it does not look at the dialog's result and updates no
// caption itself.
void TDesignFormPlugin::ShowFormProperties() {
  TCustomFormEntity* form = SelectedForm();
  if (form == nullptr || !IsValidAddr(form->FormAddr())) return;
  std::unique_ptr<TOMFormPropsDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMFormPropsDialog(nullptr));
  }
  dialog->SetParent(MainPanel());
  dialog->SetTarget(dynamic_cast<TControl*>(form_prop_action_->Target()));
  dialog->SetFormAddr(form->FormAddr()->Clone());
  dialog->Execute();
}

void TDesignFormPlugin::ExportForm() {
  TCustomFormEntity* form = SelectedForm();
  // If the user declines to go on with errors in the form, nothing is stored or exported.
  if (form == nullptr || !IsValidAddr(form->FormAddr()) || !form->ConfirmSaveAfterErrors()) return;
  // Stored before the dialog opens, so edits made since the last save are in the resource by then.
  form->StoreResource();
  std::unique_ptr<TFormExportDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TFormExportDialog(nullptr));
  }
  dialog->SetParent(MainPanel());
  dialog->SetTarget(dynamic_cast<TControl*>(export_action_->Target()));
  dialog->SetFormAddr(form->FormAddr()->Clone());
  dialog->Execute();
}

// Replaces an open form by the content of a file: import, free the old entity, load it again by
// address. The free function is called as qx::ImportForm because this method hides its name.
void TDesignFormPlugin::ImportForm() {
  TCustomFormEntity* form = SelectedForm();
  TClientSession* session = ClientSession();
  if (form == nullptr || session == nullptr || !IsValidAddr(form->FormAddr())) return;
  TOpenDialog dialog;
  dialog.Title = "Укажите файл формы для импорта ресурса";
  dialog.Filter = kFormFileFilter;
  dialog.Options = kOpenFileMustExist | kOpenEnableSizing;
  if (!dialog.Execute()) return;
  // Copied now because the form, with its own address, is freed before the reload needs it.
  std::unique_ptr<TOMFormAddr> form_addr = form->FormAddr()->Clone();
  const TOMTypeAddr* class_addr = form->GetTypeAddr();
  if (!IsValidAddr(class_addr)) RaiseError("Форма не найдена");
  // The file is read and checked before anything changes: a damaged one leaves the open form as
  // it is.
  qx::ImportForm(*class_addr, dialog.FileName, form_addr.get());
  // The open form still holds the old content; saving it while it is freed would overwrite what
  // was just imported.
  form->SetSkipNextSave(true);
  // From here on form and class_addr must not be used; only the copied address goes on.
  TCustomScenarioEntity::FreeEntity(form);
  TFormLoadParams params;
  params.SetObjectAddr(std::move(form_addr));
  session->LoadForm(params);
  ShowNotification("Форма успешно импортирована", "", kInfoImage);
}

// Chooses the class from the declaration: a desktop by type alone, a class form by its kind,
// object or list. Other combinations, and a form that no longer exists, give nil.
TCustomFormEntity* TDesignFormPlugin::CreateFormEntity() {
  TClientSession* session = ClientSession();
  TFormLoadParams* params = LoadParams();
  if (session == nullptr || params == nullptr) return nullptr;
  const TFormDecl* decl = FormDeclOf(dynamic_cast<const TOMFormAddr*>(params->ObjectAddr()));
  if (decl == nullptr) return nullptr;
  TClass cls = nullptr;
  if (decl->FormType == ftDesktop)
    cls = TDesignDesktop::StaticClass();
  else if (decl->FormType == ftClass && decl->FormKind == fkObject)
    cls = TDesignObjectForm::StaticClass();
  else if (decl->FormType == ftClass && decl->FormKind == fkList)
    cls = TDesignListForm::StaticClass();
  if (cls == nullptr) return nullptr;
  // The session owns the form unless the load parameters name another owner.
  TComponent* owner = params->Owner != nullptr ? params->Owner : session;
  return static_cast<TCustomFormEntity*>(TCustomScenarioEntity::CreateEntity(cls, owner));
}

void TDesignFormPlugin::LoadFormEntity() {
  TFormLoadParams* params = LoadParams();
  if (params == nullptr) return;
  const TFormDecl* decl = FormDeclOf(dynamic_cast<const TOMFormAddr*>(params->ObjectAddr()));
  // Types other than class form and desktop end here without reaching the base class.
  if (decl == nullptr || (decl->FormType != ftClass && decl->FormType != ftDesktop)) return;
  TCustomFormPlugin::LoadFormEntity();
  TClientSession* session = ClientSession();
  // Follows the base load, which has to put the entity into params->Entity first. Only a desktop
  // in run mode gets its data started here.
  if (auto* desktop = dynamic_cast<TDesignDesktop*>(params->Entity); desktop != nullptr && session != nullptr && session->RunMode())
    desktop->StartData();
}

// --- TDesignFormActionMapper ---

void TDesignFormActionMapper::MapActions() {
  // Without a session or a selection no actions are offered.
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  if (selection == nullptr || selection->Count() == 0) return;
  // The class constructor offers its own actions.
  if (TCustomScenarioEntity::GetEntityDesignKind(selection->GetItem(0)) == 1) return;
  // Looked up by name, so an action that is not registered is simply passed over.
  if (TQXCustomAction* visual = Session->Actions()->FindByName("VisualProps")) OfferAction(visual);
  // One design form anywhere in the selection is enough to suppress the deletion for the whole
  // selection; the loop stops at the first.
  bool form_selected = false;
  for (int32_t i = 0; i < selection->Count() && !form_selected; ++i)
    form_selected = dynamic_cast<TDesignCustomForm*>(selection->GetItem(i)) != nullptr;
  // A design form is never deleted from the designer's surface, whoever offers the deletion.
  if (TQXCustomAction* remove = Session->Actions()->FindByName("DeleteAction")) {
    if (form_selected)
      SuppressAction(remove);
    else
      OfferAction(remove);
  }
  // The form actions need the plug-in and a form found from the first selected item, the same one
  // its handlers will work on.
  TDesignFormPlugin* plugin = TDesignFormPlugin::Current();
  if (plugin == nullptr || plugin->SelectedForm() == nullptr) return;
  OfferAction(plugin->FormPropAction());
  OfferAction(plugin->ExportAction());
  OfferAction(plugin->ImportAction());
}

// --- TFormPropPanel ---

TFormPropPanel::TFormPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Свойства формы";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  resize_box_ = CreateCheckBox("Пользователь может изменять размер", nullptr);
}

// For an entity of another class the box keeps its state; the result is true either way.
bool TFormPropPanel::LoadValues() {
  if (auto* form = dynamic_cast<TDesignForm*>(Entity())) resize_box_->SetChecked(form->CanResize());
  return true;
}

bool TFormPropPanel::ApplyChanges() {
  // Writes the box back to the same property that LoadValues read.
  if (auto* form = dynamic_cast<TDesignForm*>(Entity())) form->SetCanResize(resize_box_->Checked());
  return true;
}

// Registers the entity classes that CreateFormEntity instantiates, the plug-in that does so, and
// the mapper that offers its actions.
void DesignFormsInitialize() {
  EntityClasses()->RegisterClasses(
      {TDesignDesktop::StaticClass(), TDesignObjectForm::StaticClass(), TDesignListForm::StaticClass()});
  RegisterPluginClass<TDesignFormPlugin>();
  ActionMapperClasses()->RegisterClasses({TDesignFormActionMapper::StaticClass()});
}

}  // namespace qx
