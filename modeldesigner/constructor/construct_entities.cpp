/*
 * Draws the classes and attributes of a data model as controls on design forms and writes the
 * user's edits back to the model. A field stores an attribute address, resolves it through Attr()
 * on each use and redraws in UpdateView, so an edit is made in the model first and then read back.
 * CreateVisual builds the controls, AfterLoad completes them once saved data is in, and
 * DestroyVisual removes them. The plugin's Changed signal makes forms and class panels run
 * TPlaceAnalyzer again, which decides whether their "place" button shows.
 */
#include "modeldesigner/constructor/construct_entities.h"

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "forms/core/entity_icons.h"
#include "forms/design/decorations.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/signals.h"
#include "foundation/graphics/colors.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/type_editing.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/embed_page.h"
#include "modeldesigner/dialogs/in_func_page.h"
#include "modeldesigner/dialogs/model_change.h"
#include "platform/ui/controls.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

// This key is part of the saved form data: LoadFromMaker looks for the same string that
// SaveToMaker wrote, so a changed key would no longer find addresses already stored.
constexpr const char* kAttrAddrValue = "AttrAddr";
constexpr const char* kPlaceHint = "Разместить неразмещенные сущности";

// A button's click signal came from the left button or a key (a button takes every mouse
// button's click; the right one belongs to the design menu).
bool IsLeftClick(intptr_t param) {
  // The signal carries its click info as a pointer packed into an integer; a zero parameter means
  // no info and counts as a left click.
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  return info == nullptr || info->Button == mbLeft;
}
constexpr const char* kUserInputHint = "Доступен ввод пользователя.\nНажмите для выбора функционала.";
constexpr TColor kButtonGrey = 0xE0E0E0;
constexpr int kBlendWeight = 50;

// Null covers three cases alike: the address is invalid, no object model is loaded, or the address
// leads to something that is not a type. Callers therefore need only one check.
TOMType* TypeOf(const TOMTypeAddr* addr) {
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return nullptr;
  return dynamic_cast<TOMType*>(EntityOfAddrOrNil(*addr));
}

TOMAttr* AttrOf(const TOMAttrAddr* addr) {
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return nullptr;
  return dynamic_cast<TOMAttr*>(EntityOfAddrOrNil(*addr));
}

// A failed icon lookup yields no image instead of an exception, so one entity without an icon
// cannot stop a whole form from being drawn.
std::unique_ptr<TQXImage> IconOf(const TObject* entity) {
  try {
    return GetEntityIcon(entity);
  } catch (const Exception&) {
    return nullptr;
  }
}

// The image and hint of an attribute's incoming functional; "edit" and the input hint without one.
void FuncLook(TOMAttr& attr, std::string& image, std::string& hint) {
  // Fallbacks run from specific to general. A declared function with identifier "Sum" gives image
  // "Sum"; with an empty identifier it gives "function" but keeps its description as the hint; a
  // functional that is not a TFuncEx, or has no declaration, gives "function" and an empty hint.
  const TFunctional* func = attr.Decl->FunctionalOfKind(2);
  if (func == nullptr) {
    image = "edit";
    hint = kUserInputHint;
    return;
  }
  const auto* fx = dynamic_cast<const TFuncEx*>(func);
  const TFuncDecl* decl = fx != nullptr ? fx->Decl : nullptr;
  image = decl != nullptr && !decl->Identifier.empty() ? decl->Identifier : "function";
  hint = decl != nullptr ? decl->Description : std::string();
}

// An empty text also switches the hint off, so a control reused for another functional does not
// keep showing the earlier hint.
void SetPanelHint(TQXCustomPanel* panel, const std::string& hint) {
  panel->SetHint(hint);
  panel->SetShowHint(!hint.empty());
}

// The host dialog of one property page, parented like the form holding the field and placed next
// to the control; whether it was confirmed.
bool RunPageDialog(TQXCustomPanel* next_to, const std::string& caption,
                   const std::function<TQXPropPanelCustom*(TComponent* owner)>& make_page) {
  // Declared outside the block so that the layout scope covers only the dialog's construction and
  // has ended before the page is made and the dialog runs.
  std::unique_ptr<TQXPropHostDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TQXPropHostDialog>(nullptr);
  }
  // The dialog is passed as the page's owner, so it has to exist before the page does.
  TQXPropPanelCustom* page = make_page(dialog.get());
  dialog->SetName(page->ClassName());
  dialog->SetPropPanel(page);
  dialog->GetCaptionContainer()->SetText(caption);
  // Without a control to stand next to, or when that control is in no internal form, the main
  // window becomes the parent.
  TQXCustomForm* form = next_to != nullptr ? FindInternalForm(next_to) : nullptr;
  TWinControl* parent = form != nullptr ? form->Parent() : MainWindow();
  dialog->SetParent(parent);
  if (next_to != nullptr && parent != nullptr) {
    // The point (Width, 0) is the control's top right corner. A control 100 wide whose corner is
    // at screen (300, 200) gives (400, 200), which is then turned into the parent's client
    // coordinates because SetBounds works relative to the parent.
    const TPoint at = parent->ScreenToClient(next_to->ClientToScreen({next_to->Width(), 0}));
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  }
  return RunDesignerDialog(*dialog);
}

bool RunFuncDialog(TQXCustomPanel* next_to, const TOMAttrAddr& addr, const std::string& caption) {
  // Capturing the address by reference is sound here because RunPageDialog calls the lambda before
  // it returns. The page gets its own clone, so it does not depend on the caller's address object.
  return RunPageDialog(next_to, caption, [&addr](TComponent* owner) {
    auto* page = new TOMInFuncPropPanel(owner);
    page->FuncKind = 2;
    page->SetAttrAddr(addr.Clone());
    return page;
  });
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Starts the caption panel's or window's header edit; a committed edit calls back with the text.
void WireCaptionEdit(TQXFormHeader* header, const std::function<void(const std::string&)>& edited) {
  header->OnTextDblClick = [header](TQXTextContainer*) { header->StartCaptionEdit(); };
  if (header->TextCount() == 0) return;
  TQXTextContainer* caption = header->GetText(0);
  caption->OnEditEnd = [caption, edited](TObject*, uint8_t& flags) {
    // Only bit 2 is tested, so flags of 2 or 3 report the text while 0 or 1 drop it.
    if ((flags & 2) != 0) edited(caption->Text());
  };
}

}  // namespace

// --- TPlaceAnalyzer ---

std::unique_ptr<TOMTypeAddr> TPlaceAnalyzer::FindClassAddr(TScenarioEntity* entity) {
  // The walk starts at the entity itself and the nearest form or class panel decides. A panel
  // whose related class cannot be resolved ends the search with null; it does not fall through to
  // the class of the form around it.
  for (TCustomScenarioEntity* e = entity; e != nullptr; e = e->Parent()) {
    if (auto* form = dynamic_cast<TCustomFormEntity*>(e)) {
      const TOMTypeAddr* addr = form->GetTypeAddr();
      return addr != nullptr ? addr->Clone() : nullptr;
    }
    if (auto* panel = dynamic_cast<TConstructClassPanel*>(e)) {
      TOMType* related = panel->RelatedClass();
      return related != nullptr ? related->Address()->Clone() : nullptr;
    }
  }
  return nullptr;
}

void TPlaceAnalyzer::SetEntity(TScenarioEntity* entity) {
  // Setting the same entity again does not repeat the analysis, so later changes among its
  // children go unseen by this analyzer. Null is let through each time, which clears the results.
  if (entity == entity_ && entity != nullptr) return;
  entity_ = entity;
  Analyse();
}

// Gathers addresses depth first, so fields nested in other containers count as placed too.
void TPlaceAnalyzer::CollectPlaced(TCustomScenarioEntity* entity) {
  for (int i = 0; i < entity->GetChildCount(); ++i) {
    TCustomScenarioEntity* child = entity->GetChild(i);
    if (auto* field = dynamic_cast<TConstructCustomField*>(child); field != nullptr && field->AttrAddr() != nullptr) {
      placed_.push_back(field->AttrAddr()->Clone());
      // The view holds raw pointers to addresses owned by placed_. They survive growth of that
      // vector, because only the unique_ptrs move, but both lists must be cleared together.
      placed_view_.push_back(placed_.back().get());
    }
    // The fields inside a class panel belong to the related class.
    if (dynamic_cast<TConstructClassPanel*>(child) == nullptr) CollectPlaced(child);
  }
}

// Compares resolved attributes and not addresses, so two different addresses that lead to the same
// attribute match. An address that no longer resolves matches nothing, as the attribute passed in
// is a real one.
bool TPlaceAnalyzer::IsPlaced(TOMAttr* attr) const {
  for (const auto& addr : placed_)
    if (IsValidAddr(addr.get()) && EntityOfAddrOrNil(*addr) == attr) return true;
  return false;
}

// Decides what counts as missing from a form. IDs 1 to 3 are refused while ID 4 goes on to the
// other tests; deleted attributes, second relation roles and relations to a superclass are refused
// as well. A relation with no value type is still placeable.
bool IsPlaceableAttr(TOMAttr& attr) {
  if (attr.IsDeleted() || (attr.ID() >= 1 && attr.ID() <= 3) || attr.IsRelationRole2()) return false;
  return !(attr.IsRelation() && attr.ValueType != nullptr && attr.ValueType->Decl->IsSuperclass());
}

void TPlaceAnalyzer::Analyse() {
  placed_.clear();
  placed_view_.clear();
  has_unplaced_ = false;
  if (entity_ == nullptr) return;
  // The temporary address lives until the end of this full expression, which is long enough for
  // TypeOf; the resulting type pointer does not refer to it.
  TOMType* type = TypeOf(FindClassAddr(entity_).get());
  CollectPlaced(entity_);
  // The placed list is filled even when no class is found, but has_unplaced_ then stays false and
  // the button is hidden.
  if (type == nullptr) return;
  TOMAttr* attr = nullptr;
  // NextAttr advances the attribute passed to it, starting from null. The loop stops at the first
  // unplaced attribute, since only a yes or no is needed.
  while (type->NextAttr(attr)) {
    if (IsPlaceableAttr(*attr) && !IsPlaced(attr)) {
      has_unplaced_ = true;
      return;
    }
  }
}

// --- renames ---

bool RenameClass(int32_t idt, const std::string& name) {
  // The type rules would give a taken name a number of its own: a name another type has is refused.
  const TType* named = MDecl() != nullptr ? MDecl()->Types->FindByName(name) : nullptr;
  // The class's own current name passes, because the type found then has the same IDT. If another
  // type holds the name, nothing is changed and false is returned.
  if (name.empty() || (named != nullptr && named->IDT != idt)) return false;
  try {
    {
      // The inner block closes the change scope before the wrapper is rebound, so Rebind runs
      // after the scope's work is done.
      TModelChangeScope change;
      std::unique_ptr<TVType> edit = TVType::CreateForIDT(idt, true);
      edit->Props().name = name;
      edit->Apply();
    }
    if (TOMType* wrapper = OMGlobal()->TypeByID(idt)) wrapper->Rebind();
    return true;
  } catch (const std::exception&) {
    // Failures are reported only through the result. The caption handlers ignore it and redraw
    // from the model, so a refused name is replaced on screen by the current one.
    return false;
  }
}

// Unlike RenameClass, this makes no check of its own for an empty or taken name; it reports false
// only if creating, applying or closing the edit throws.
bool RenameAttr(const TOMAttrAddr& addr, const std::string& name) {
  try {
    TModelChangeScope change;
    std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*addr.ToAttrAddr(), true);
    edit->Props().Name = name;
    edit->Apply();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

TColor AttrButtonColor(TOMAttr& attr) {
  // A nonzero Store takes priority, so such an attribute gets this colour whether or not it can be
  // edited. Otherwise CanEdit picks between the two colours in the next line.
  if (attr.Decl->Store != 0) return static_cast<TColor>(BlendColors(kButtonGrey, 0x00FFFF, kBlendWeight));
  return static_cast<TColor>(BlendColors(kButtonGrey, attr.CanEdit() ? 0x00FF00 : 0x0000FF, kBlendWeight));
}

// --- TConstructDesktop ---

TConstructDesktop::~TConstructDesktop() {
  // The destructors in this code call Destroying() first, while the object still has its own
  // dynamic type; after a destructor body ends, virtual calls reach only the base class versions.
  Destroying();
  // The entity forgets its visual as the panel goes (it watches it).
  delete desktop_panel_;
  desktop_panel_ = nullptr;
}

void TConstructDesktop::CreateVisual() {
  TClientSession* session = GetSession();
  // The session is switched to the design desktop before the base class and the panel are set up.
  // With no session the base part still runs, but no panel is made and the other methods find a
  // null pointer.
  if (session != nullptr) session->SetDesignDesktop(true);
  TCustomFormEntity::CreateVisual();
  if (session == nullptr) return;
  desktop_panel_ = CreateDesktopPanel(*session, 1u << 5);
  SetVisual(desktop_panel_);
  if (!IsLoading()) UpdateCaption();
}

void TConstructDesktop::DestroyVisual() {
  // The member is cleared before the base teardown, so code reached from there sees no panel. The
  // saved pointer is deleted last, and deleting null does nothing. The other DestroyVisual methods
  // that own a control use the same order.
  TQXDesktopPanel* panel = desktop_panel_;
  desktop_panel_ = nullptr;
  TCustomFormEntity::DestroyVisual();
  delete panel;
}

void TConstructDesktop::UpdateCaption() {
  if (desktop_panel_ == nullptr || !IsValidAddr(FormAddr()) || OMGlobal() == nullptr) return;
  std::string caption;
  // If the form is not found the caption stays empty and overwrites the old text.
  if (TOMForm* form = OMGlobal()->FormByAddr(*FormAddr())) GetEntityCaption(form, caption);
  desktop_panel_->GetCaptionContainer()->SetText(caption);
}

void TConstructDesktop::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  ShowVisual();
  UpdateCaption();
}

void TConstructDesktop::BeforeDestruction() {
  TClientSession* session = GetSession();
  // The checks are ordered so that the user is asked last, and only in design mode after load
  // errors. A refusal sets the skip flag before the base class continues its destruction.
  if (session != nullptr && !session->RunMode() && LoadErrors() && !ConfirmSaveAfterErrors()) SetSkipNextSave(true);
  TCustomFormEntity::BeforeDestruction();
}

// --- TConstructCustomForm ---

TConstructCustomForm::~TConstructCustomForm() { Destroying(); }

void TConstructCustomForm::CreateVisual() {
  TCustomFormEntity::CreateVisual();
  TClientSession* session = GetSession();
  if (session == nullptr) return;
  {
    TLayoutScope scope;
    window_ = new TQXForm(this);
  }
  // The window stays hidden while its contents load; AfterLoad shows it once that is finished.
  window_->SetVisible(false);
  window_->SetParent(session->DesktopPanel() != nullptr ? session->DesktopPanel()->GetChildHost() : nullptr);
  window_->SetPosition(0);
  // Load parameters are present only when a load supplied them. The button in them is the control
  // that opened the form, as set for instance in GoToAncestor, and becomes the window's target.
  if (TFormLoadParams* params = session->CurrentLoadParams(); params != nullptr && params->Button != nullptr)
    window_->SetTarget(params->Button);
  window_->OnCloseQuery = [this](TObject* sender, bool& allow) { HandleCloseQuery(sender, allow); };
  window_->SetOption(2, true);
  window_->Behaviour |= kFormEscapeCloses;
  window_->ClientPanel()->SetOption(poDesignSelect, true);
  window_->ClientPanel()->SetOption(poDesignGrid, true);
  SetVisual(window_);
}

void TConstructCustomForm::DestroyVisual() {
  TQXForm* window = window_;
  window_ = nullptr;
  TCustomFormEntity::DestroyVisual();
  delete window;
}

void TConstructCustomForm::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  if (window_ != nullptr) window_->SetVisible(true);
}

void TConstructCustomForm::HandleCloseQuery(TObject*, bool& allow) {
  // The window is never allowed to close by itself, because the entity owns it. A confirmed close
  // hides it and defers freeing the entity, so the window is not deleted inside its own event
  // handler.
  allow = false;
  if (!ConfirmCloseAfterErrors()) return;
  if (window_ != nullptr) window_->SetVisible(false);
  if (TClientApplication* app = ClientApplication()) app->DeferFree(this);
}

void TConstructCustomForm::BringToFront() {
  if (window_ == nullptr) return;
  window_->SetVisible(true);
  window_->BringToFront();
  window_->SetFocus();
}

// --- TConstructForm ---

TConstructForm::TConstructForm(TComponent* owner) : TConstructCustomForm(owner) {
  // Made in the constructor because UpdateCaption uses the action without a null check.
  ancestor_action_ = new TQXAction(this);
  ancestor_action_->SetImageName("up2");
  ancestor_action_->SetCaption("Перейти на предка");
  ancestor_action_->OnExecute = [this](TObject*) { GoToAncestor(); };
}

TConstructForm::~TConstructForm() {
  Destroying();
  // The signal belongs to the plugin and not to this form, so a connection left behind could call
  // a destroyed object. DestroyVisual disconnects too; the plugin may already be gone in either
  // place.
  if (TConstructorPlugin* plugin = TConstructorPlugin::Current())
    plugin->Changed()->Disconnect(SignalMethod<&TConstructForm::HandleChanged>(this));
}

void TConstructForm::CreateVisual() {
  TConstructCustomForm::CreateVisual();
  TQXForm* window = Window();
  if (window == nullptr) return;
  TQXFormHeader* header = window->Header();
  place_button_ = header->AddButton("place", kPlaceHint);
  place_button_->OnClick = [this](TObject*) { PlaceClick(); };
  override_button_ = header->AddButton("res>warning", "Форма предка!\rНажмите чтобы переопределить.");
  override_button_->OnClick = [this](TObject*) { OverrideClick(); };
  if (TConstructorPlugin* plugin = TConstructorPlugin::Current())
    plugin->Changed()->Connect(SignalMethod<&TConstructForm::HandleChanged>(this));
  WireCaptionEdit(header, [this](const std::string& text) { CaptionEdited(text); });
  if (TQXButton* icon = header->IconButton()) icon->OnClick = [this](TObject*) { IconClick(); };
  // This must come after the base class has made the window, since AddFormAction does nothing
  // without one. It also creates the icon's menu on first use.
  AddFormAction(ancestor_action_, kFormActionMenu);
  UpdateCaption();
}

void TConstructForm::DestroyVisual() {
  if (TConstructorPlugin* plugin = TConstructorPlugin::Current())
    plugin->Changed()->Disconnect(SignalMethod<&TConstructForm::HandleChanged>(this));
  place_button_ = nullptr;
  override_button_ = nullptr;
  TConstructCustomForm::DestroyVisual();
}

void TConstructForm::AddFormAction(TQXCustomAction* action, uint8_t places) {
  TQXForm* window = Window();
  if (window == nullptr || action == nullptr) return;
  // The place bits are independent: an action may go to the header, the menu, both or neither, and
  // its shortcut is registered in every case.
  if ((places & kFormActionHeader) != 0) window->Header()->AddButton(action->ImageName(), action->Hint())->SetAction(action);
  if ((places & kFormActionMenu) != 0) {
    if (form_menu_ == nullptr) form_menu_ = new TQXPopupMenu(this);
    TQXMenuItem::CreateForAction(form_menu_, action);
  }
  window->AddShortCutActions({action});
}

void TConstructForm::AfterLoad() {
  TConstructCustomForm::AfterLoad();
  // The place button is worked out here and not in CreateVisual because the answer depends on the
  // child fields, which are read during loading.
  if ((State() & StActive) == 0) return;
  UpdatePlaceButton();
  UpdateOverrideButton();
}

void TConstructForm::UpdateCaption() {
  TOMType* type = TypeOf(GetTypeAddr());
  if (Window() != nullptr && type != nullptr) {
    Window()->GetCaptionContainer()->SetText(type->Decl->Name);
    Window()->GetIconContainer()->SetImage(IconOf(type));
  }
  // A class without a parent, or one that cannot be resolved, hides the ancestor action. In the
  // unresolved case the window keeps its previous caption and icon.
  TOMType* parent = type != nullptr ? type->ParentType() : nullptr;
  ancestor_action_->SetVisible(parent != nullptr);
  if (parent != nullptr) ancestor_action_->SetCaption("Перейти на предка " + Quoted(parent->Decl->Name));
  UpdateOverrideButton();
}

void TConstructForm::UpdateOverrideButton() {
  if (override_button_ == nullptr) return;
  TOMForm* form = IsValidAddr(FormAddr()) && OMGlobal() != nullptr ? OMGlobal()->FormByAddr(*FormAddr()) : nullptr;
  // The warning shows only while the class is using a form inherited from an ancestor; a form that
  // cannot be found hides it too.
  override_button_->SetVisible(form != nullptr && form->IsInherited());
}

void TConstructForm::UpdatePlaceButton() {
  if (place_button_ == nullptr) return;
  TPlaceAnalyzer analyzer(this);
  place_button_->SetVisible(analyzer.HasUnplaced());
}

void TConstructForm::HandleChanged(TObject*, intptr_t) { UpdatePlaceButton(); }

void TConstructForm::CaptionEdited(const std::string& text) {
  const TOMTypeAddr* type_addr = GetTypeAddr();
  if (IsValidAddr(type_addr)) RenameClass(type_addr->IDT, text);
  // Runs whether or not the rename succeeded, so the header ends up with the name the model really
  // holds.
  UpdateCaption();
}

void TConstructForm::OverrideClick() {
  if (!IsValidAddr(FormAddr())) return;
  if (ShowMessageBox("res>help", "Переопределить форму", "Продолжить ?", kDialogYes | kDialogNo) != mrYes) return;
  {
    // The change scope ends with this block, so the button is refreshed only after the override is
    // complete.
    TModelChangeScope change;
    TFormModifier::CreateFor(*FormAddr())->Override();
  }
  UpdateOverrideButton();
}

void TConstructForm::GoToAncestor() {
  TClientSession* session = GetSession();
  TOMType* type = TypeOf(GetTypeAddr());
  TOMType* parent = type != nullptr ? type->ParentType() : nullptr;
  if (session == nullptr || parent == nullptr) return;
  // If the ancestor has no construct form to find, the click does nothing.
  TOMForm* form = FindClassForm(*parent->Address(), ftConstruct, 0);
  if (form == nullptr) return;
  TFormLoadParams params;
  params.SetObjectAddr(form->Address()->Clone());
  params.Button = Window() != nullptr ? Window()->Header()->IconButton() : nullptr;
  session->LoadForm(params);
}

void TConstructForm::IconClick() {
  if (form_menu_ == nullptr) return;
  // With a single entry the icon click runs it directly, for example "go to ancestor" when nothing
  // else was added; with two or more the menu opens at the cursor.
  if (form_menu_->Items()->Count() == 1) {
    if (TMenuItem* item = form_menu_->Items()->Items(0); item->Action() != nullptr) item->Action()->Execute();
    return;
  }
  TPoint at{};
  GetCursorPos(at);
  form_menu_->Popup(at.X, at.Y);
}

namespace {

// "Разместить..." from the entity's top left, the entity selected.
void PlaceFrom(TScenarioEntity* entity) {
  TClientSession* session = entity->GetSession();
  TConstructorPlugin* plugin = TConstructorPlugin::Current();
  if (session == nullptr || plugin == nullptr) return;
  // The action takes no arguments, so its target is passed through the session's selection: the
  // position and the current entity must be set before Execute.
  session->Selection()->ClickPosition2 = {0, 0};
  session->Selection()->SetCurrent(entity);
  TDesignAction* action = plugin->ActionByName("PlaceConstruct");
  // Enabled explicitly, since the button asks for the action regardless of the state it was last
  // left in.
  action->SetEnabled(true);
  action->Execute();
}

}  // namespace

void TConstructForm::PlaceClick() { PlaceFrom(this); }

// --- TConstructCustomField ---

TConstructCustomField::~TConstructCustomField() { Destroying(); }

// Takes ownership of the address and then reports the change, so AttrAddrChanged already sees the
// new one.
void TConstructCustomField::SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) {
  attr_addr_ = std::move(addr);
  AttrAddrChanged();
}

TOMAttr* TConstructCustomField::Attr() const { return AttrOf(attr_addr_.get()); }

TOMType* TConstructCustomField::RelatedClass() const {
  TOMAttr* attr = Attr();
  // Null means either that the attribute is not resolved or that it is not a relation; a plain
  // attribute has no related class even if it has a value type.
  return attr != nullptr && attr->IsRelation() ? attr->ValueType : nullptr;
}

void TConstructCustomField::AfterLoad() {
  TScenarioEntity::AfterLoad();
  if (attr_addr_ == nullptr) return;
  for (TCustomScenarioEntity* e = Parent(); e != nullptr; e = e->Parent()) {
    auto* form = dynamic_cast<TConstructForm*>(e);
    // Containers that are not a TConstructForm are passed over, and the break below stops at the
    // first form found, so outer forms have no effect.
    if (form == nullptr) continue;
    TOMForm* model_form = IsValidAddr(form->FormAddr()) ? OMGlobal()->FormByAddr(*form->FormAddr()) : nullptr;
    const TOMTypeAddr* type_addr = form->GetTypeAddr();
    // Only a form that belongs to the class itself has its fields moved to that class; an
    // inherited form keeps the addresses as loaded. A null result from RetargetAttrAddr leaves the
    // old address in place.
    if (model_form != nullptr && !model_form->IsInherited() && type_addr != nullptr)
      if (std::unique_ptr<TOMAttrAddr> retargeted = RetargetAttrAddr(*attr_addr_, *type_addr)) SetAttrAddr(std::move(retargeted));
    break;
  }
}

void TConstructCustomField::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  // When the value is absent the current address is left untouched, which matches SaveToMaker
  // writing nothing for a field without one.
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kAttrAddrValue)) SetAttrAddr(ValueFromCellAs<TOMAttrAddr>(cell));
}

void TConstructCustomField::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  // The cell is released from its smart pointer, so responsibility for it passes on with the call.
  if (attr_addr_ != nullptr) TComponentSaver::WriteNamedValue(maker, kAttrAddrValue, TCustomValue::ToCell(attr_addr_.get()).release());
}

void TConstructCustomField::PrepareVisual(TQXCustomPanel* control, int32_t width, int32_t height) {
  // The qualified name calls the base version directly, bypassing an override in the control's own
  // class.
  control->TQXCustomPanel::SetVisible(false);
  control->SetOption(poSizeEditor, true);
  control->SetOption(poDesignSelect, true);
  control->SetOption(poFullRepaint, true);
  // The default size is for newly created fields only; while loading it is skipped so that it does
  // not replace stored bounds.
  if (!IsLoading()) control->SetBounds(0, 0, width, height);
  control->SetParent(GetParentContainer());
  SetVisual(control);
}

// --- TConstructAttr ---

TConstructAttr::~TConstructAttr() { Destroying(); }

void TConstructAttr::CreateVisual() {
  TConstructCustomField::CreateVisual();
  field_ = new TQXData(this);
  field_->EditOnFocus = false;
  field_->SetShowButton(true);
  field_->OnButtonClick = [this](TObject*) { FuncClick(); };
  field_->OnEditDone = [this](TObject*, uint8_t& flags) {
    // The text is passed on only for a committed edit, by the same flag bit as in the caption
    // edits.
    if ((flags & 2) != 0) TextEdited(field_->Text()->Text());
  };
  PrepareVisual(field_, 100, 20);
}

void TConstructAttr::DestroyVisual() {
  TQXData* field = field_;
  field_ = nullptr;
  TConstructCustomField::DestroyVisual();
  delete field;
}

void TConstructAttr::AfterLoad() {
  // The base call may replace the address, so it has to come before UpdateView or the field would
  // show the old attribute.
  TConstructCustomField::AfterLoad();
  UpdateView();
}

void TConstructAttr::UpdateView() {
  if (field_ == nullptr) return;
  TQXButton* button = field_->GetButton();
  TOMAttr* attr = Attr();
  if (attr == nullptr) {
    // An attribute that cannot be resolved is shown by the text of its address, so the user can
    // still tell which one is meant.
    field_->SetTextSilently(AttrAddr() != nullptr ? AttrAddr()->AsText() : std::string());
    if (button != nullptr) button->Image()->SetImageName("res>help");
    return;
  }
  SetControlEntity(field_, attr, kEntityIcon | kEntityBind);
  field_->SetTextSilently(GetEntityCaption(attr));
  if (button == nullptr) return;
  button->SetColor(AttrButtonColor(*attr));
  std::string image, hint;
  FuncLook(*attr, image, hint);
  button->Image()->SetImageName(image);
  SetPanelHint(button, hint);
}

void TConstructAttr::TextEdited(const std::string& text) {
  if (AttrAddr() != nullptr) RenameAttr(*AttrAddr(), text);
  // Reading the caption back from the model undoes the typed text when the rename was refused.
  UpdateView();
}

void TConstructAttr::FuncClick() {
  TOMAttr* attr = Attr();
  if (attr == nullptr || field_ == nullptr) return;
  const std::string caption = "Функционал атрибута " + Quoted(GetEntityCaption(attr));
  if (RunFuncDialog(field_->GetButton(), *AttrAddr(), caption)) UpdateView();
}

// --- TConstructRef ---

TConstructRef::~TConstructRef() { Destroying(); }

void TConstructRef::CreateVisual() {
  TConstructCustomField::CreateVisual();
  button_ = new TQXSplittedButton(this);
  TTextStyle style = button_->Text()->TextStyle();
  style.Include(tsWordWrap);
  button_->Text()->SetTextStyle(style);
  // The two parts of the split button have separate signals: the main part opens the related
  // class, the drop part opens the settings. Both handlers let only left clicks through.
  button_->ClickSignal()->Connect(SignalMethod<&TConstructRef::MainButtonClicked>(this));
  button_->DropButton()->ClickSignal()->Connect(SignalMethod<&TConstructRef::DropButtonClicked>(this));
  PrepareVisual(button_, 100, 30);
}

void TConstructRef::MainButtonClicked(TObject*, intptr_t param) {
  if (IsLeftClick(param)) MainClick();
}

void TConstructRef::DropButtonClicked(TObject*, intptr_t param) {
  if (IsLeftClick(param)) FuncClick();
}

void TConstructRef::DestroyVisual() {
  TQXSplittedButton* button = button_;
  button_ = nullptr;
  TConstructCustomField::DestroyVisual();
  delete button;
}

void TConstructRef::AfterLoad() {
  TConstructCustomField::AfterLoad();
  UpdateView();
}

void TConstructRef::UpdateView() {
  if (button_ == nullptr) return;
  TOMAttr* attr = Attr();
  TQXButton* drop = button_->DropButton();
  // A reference without a value type is treated like a missing attribute, because the icon below
  // is taken from that type.
  if (attr == nullptr || attr->ValueType == nullptr) {
    button_->Image()->SetImageName("res>help");
    button_->Text()->SetText(AttrAddr() != nullptr ? AttrAddr()->AsText() : std::string());
    return;
  }
  SetControlEntity(button_, attr, kEntityCaption | kEntityBind);
  button_->Image()->SetImage(IconOf(attr->ValueType));
  // The colour here depends on CanEdit alone; Store plays no part, unlike in AttrButtonColor.
  drop->SetColor(static_cast<TColor>(BlendColors(kButtonGrey, attr->CanEdit() ? 0x00FF00 : 0x0000FF, kBlendWeight)));
  std::string image, hint;
  // Embedding and accordance relations have fixed pictures, the latter chosen by direction; only
  // other relations show their incoming functional.
  if (attr->RelKind() == rkEmbedding) {
    image = "create_interface";
    hint = "Вложение";
  } else if (attr->RelKind() == rkAccordance) {
    image = attr->IsBackward() ? "role" : "ref16";
    hint = attr->IsBackward() ? "Функция (Соответствие)" : "Сущность (Соответствие)";
  } else {
    FuncLook(*attr, image, hint);
  }
  drop->Image()->SetImageName(image);
  SetPanelHint(drop, hint);
}

void TConstructRef::MainClick() {
  TOMType* related = RelatedClass();
  if (related != nullptr && TConstructorPlugin::Current() != nullptr)
    TConstructorPlugin::Current()->OpenClassForm(*related->Address(), button_);
}

void TConstructRef::FuncClick() {
  TOMAttr* attr = Attr();
  if (attr == nullptr || button_ == nullptr) return;
  const std::string name = Quoted(GetEntityCaption(attr));
  bool confirmed = false;
  // Only a direct embedding opens the connection page. A backward one shows the embedding picture
  // but opens the functional page, like other references.
  if (attr->RelKind() == rkEmbedding && attr->IsDirect()) {
    confirmed = RunPageDialog(button_->DropButton(), "Настройка подключения " + name, [this](TComponent* owner) {
      auto* page = new TOMEmbedPropPanel(owner);
      page->SetAttrAddr(AttrAddr()->Clone());
      return page;
    });
  } else {
    confirmed = RunFuncDialog(button_->DropButton(), *AttrAddr(), "Функционал ссылки " + name);
  }
  // A cancelled dialog leaves the view as it was.
  if (confirmed) UpdateView();
}

// --- TConstructClass ---

TConstructClass::~TConstructClass() { Destroying(); }

void TConstructClass::CreateVisual() {
  TConstructCustomField::CreateVisual();
  button_ = new TQXButton(this);
  button_->SetTransparent(true);
  button_->Image()->SetStyle(9);
  button_->ClickSignal()->Connect(SignalMethod<&TConstructClass::ButtonClicked>(this));
  PrepareVisual(button_, 40, 40);
  // At this point a new entity has no label to update, so UpdateView sets only the picture;
  // EnsureLabel then creates the label with the display name already in it.
  UpdateView();
  EnsureLabel();
}

void TConstructClass::DestroyVisual() {
  TQXButton* button = button_;
  button_ = nullptr;
  TConstructCustomField::DestroyVisual();
  delete button;
}

void TConstructClass::EnsureLabel() {
  // No label is made while loading, and an existing link means there already is one, so repeated
  // calls do not add a second. An entity without a parent gets none.
  if (IsLoading() || Link().Count() > 0 || Parent() == nullptr) return;
  TDecorLabel* label = CreateLabelFor(this, GetDisplayName(), kLabelBelow);
  StyleLabelOnPicture(label);
  TTextStyle style = label->Panel()->Text()->TextStyle();
  style.Include(tsHorizAlignCenter);
  style.Include(tsWordWrap);
  label->Panel()->Text()->SetTextStyle(style);
}

std::string TConstructClass::GetDisplayName() const {
  TOMType* related = RelatedClass();
  // The class name is preferred; the address text stands in when the relation cannot be resolved,
  // and with no address the name is empty.
  if (related != nullptr) return related->Decl->Name;
  return AttrAddr() != nullptr ? AttrAddr()->AsText() : std::string();
}

void TConstructClass::UpdateView() {
  if (button_ == nullptr) return;
  TOMAttr* attr = Attr();
  if (attr == nullptr) {
    // Two failures look different: "res>help" means the attribute was not found, while "cancel"
    // means it was found but it or its class is deleted, or it has no class.
    button_->Image()->SetImageName("res>help");
  } else if (attr->IsDeleted() || attr->ValueType == nullptr || attr->ValueType->IsDeleted()) {
    button_->Image()->SetImageName("cancel");
  } else {
    button_->Image()->SetImage(IconOf(attr->ValueType));
    SetControlEntity(button_, attr, kEntityBind);
  }
  if (Link().Count() > 0)
    if (auto* label = dynamic_cast<TDecorLabel*>(Link().GetItem(0))) label->SetDefaultText(GetDisplayName());
}

void TConstructClass::ButtonClicked(TObject*, intptr_t param) {
  if (IsLeftClick(param)) Click();
}

void TConstructClass::Click() {
  TOMType* related = RelatedClass();
  if (related != nullptr && TConstructorPlugin::Current() != nullptr)
    TConstructorPlugin::Current()->OpenClassForm(*related->Address(), button_);
}

void TConstructClass::AfterLoad() {
  TConstructCustomField::AfterLoad();
  UpdateView();
}

// --- TConstructClassPanel ---

TConstructClassPanel::~TConstructClassPanel() {
  Destroying();
  if (TConstructorPlugin* plugin = TConstructorPlugin::Current())
    plugin->Changed()->Disconnect(SignalMethod<&TConstructClassPanel::HandleChanged>(this));
}

void TConstructClassPanel::CreateVisual() {
  TConstructCustomField::CreateVisual();
  panel_ = new TQXCaptionPanel(this);
  panel_->SetOption(poFocusable, true);
  panel_->Header()->SetOption(poDesignSelect, true);
  panel_->Header()->SetOption(poDesignGrid, true);
  // The sunken frame is a default for a new panel; a loading panel is not given it, as with the
  // bounds in PrepareVisual.
  if (!IsLoading()) panel_->SetFrame(fsSunken);
  PrepareVisual(panel_, 200, 100);
  WireCaptionEdit(panel_->Header(), [this](const std::string& text) { CaptionEdited(text); });
  place_button_ = panel_->Header()->AddButton("place", kPlaceHint);
  place_button_->OnClick = [this](TObject*) { PlaceClick(); };
  if (TConstructorPlugin* plugin = TConstructorPlugin::Current())
    plugin->Changed()->Connect(SignalMethod<&TConstructClassPanel::HandleChanged>(this));
  // This has to follow the creation of the place button, whose visibility it also sets.
  UpdateView();
}

void TConstructClassPanel::DestroyVisual() {
  if (TConstructorPlugin* plugin = TConstructorPlugin::Current())
    plugin->Changed()->Disconnect(SignalMethod<&TConstructClassPanel::HandleChanged>(this));
  TQXCaptionPanel* panel = panel_;
  panel_ = nullptr;
  place_button_ = nullptr;
  TConstructCustomField::DestroyVisual();
  delete panel;
}

void TConstructClassPanel::UpdateView() {
  if (panel_ == nullptr) return;
  TOMType* related = RelatedClass();
  // An unresolved class clears the header text, while the icon keeps its last image.
  panel_->Header()->GetText(0)->SetText(related != nullptr ? related->Decl->Name : std::string());
  if (TQXButton* icon = panel_->Header()->IconButton(); icon != nullptr && related != nullptr)
    icon->Image()->SetImage(IconOf(related));
  UpdatePlaceButton();
}

void TConstructClassPanel::UpdatePlaceButton() {
  if (place_button_ == nullptr) return;
  // A new analyzer is made on each call, so the answer reflects the present children. Because the
  // walk begins at this panel, the fields are compared with the related class and not with the
  // class of the enclosing form.
  TPlaceAnalyzer analyzer(this);
  place_button_->SetVisible(analyzer.HasUnplaced());
}

void TConstructClassPanel::HandleChanged(TObject*, intptr_t) { UpdatePlaceButton(); }

void TConstructClassPanel::CaptionEdited(const std::string& text) {
  // The header edit renames the related class itself, not the relation attribute this panel stands
  // for, so other views of that class are affected as well.
  if (TOMType* related = RelatedClass()) RenameClass(related->Decl->IDT, text);
  UpdateView();
}

void TConstructClassPanel::PlaceClick() { PlaceFrom(this); }

void TConstructClassPanel::AfterLoad() {
  TConstructCustomField::AfterLoad();
  // Repeated after loading because the fields inside the panel were not yet there when
  // CreateVisual first set the button.
  UpdatePlaceButton();
}

}  // namespace qx
