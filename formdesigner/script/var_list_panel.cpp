/*
 * Lets a user list, create, edit and delete scenario variables in a tree page with two modal
 * dialogs. The page works on a TSCVarList it does not own; each row is bound to a variable
 * address, and the variable itself is looked up from that address when needed. The create dialog
 * commits a new variable to the model and hands back its address, which the page then adds to the
 * list and the tree. Model edits go through InModelChange, while current values live in the list
 * and are sent on by Flush. The caller has to set VarList and Mode before the page is loaded.
 */
#include "formdesigner/script/var_list_panel.h"

#include <string>
#include <utility>
#include <vector>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "platform/guid.h"
#include "platform/scope_close.h"
#include "platform/ui/controls.h"
#include "runtime/client/client_app.h"
#include "runtime/core/app_base.h"
#include "runtime/records/om_value.h"
#include "runtime/records/var_list.h"

namespace qx {

namespace {

constexpr int32_t kMemoMinHeight = 70;

// The position in this array is the number kept in TOMRefVar::InitMode: 0 for the first text, 1
// for the second. Reordering the entries would change the meaning of modes already set.
const char* const kInitModes[2] = {"Напрямую из глобальной переменной", "Поискать в окружении"};

bool DefaultRun(TQXCustomDialog& dialog) { return dialog.Execute(); }

// Shows or hides a labelled control with its label.
void ShowLabelled(TQXCustomPanel* control, bool visible) {
  // A control without a label is accepted; then just the control itself is switched.
  if (TQXImagePanel* label = GetControlLabel(control)) label->SetVisible(visible);
  control->SetVisible(visible);
}

TQXComboBox* CreateInitModeCombo() {
  TQXComboBox* combo = CreateComboBox("Режим инициализации", 0, nullptr);
  // The index goes in as the item's data, so SelectByData and GetSelectedData work directly with
  // InitMode values.
  for (int32_t i = 0; i < 2; ++i) combo->AddItem(kInitModes[i], "", i);
  combo->SelectByData(0);
  return combo;
}

TQXMemo* CreateTallMemo(const std::string& caption) {
  TQXMemo* memo = CreateMemo(true, caption, 1);
  memo->Constraints()->SetMinHeight(kMemoMinHeight);
  return memo;
}

// The text of a variable's initial value; empty without one.
std::string InitText(const TOMCustomVar* var) {
  // A null variable is fine here, since dynamic_cast passes null through. A variable that is not a
  // TOMStoredVar, or an initial value that is not a TOMValue, also ends up as an empty string.
  const auto* stored = dynamic_cast<const TOMStoredVar*>(var);
  const auto* value = stored != nullptr ? dynamic_cast<const TOMValue*>(stored->InitValue()) : nullptr;
  return value != nullptr && value->Value() != nullptr ? value->Value()->GetText() : std::string();
}

// A value of the variable's type read from the text; nil for an empty text.
std::unique_ptr<TCustomValue> InitValueFromText(const TOMCustomVar& var, const std::string& text) {
  if (text.empty()) return nullptr;
  TOMType* type = var.GetVarType();
  // The value is built from the variable's type and physic, so both must be set on the variable
  // before this is called. Without a type or its declaration the type id is 0.
  auto value = std::make_unique<TOMValue>(type != nullptr && type->Decl != nullptr ? type->Decl->IDT : 0,
                                          var.GetValPhys());
  value->GetValue()->SetText(text);
  return value;
}

std::string TypeCaption(const TOMCustomVar* var) {
  // Null variables and variables without a type give an empty caption, so callers need no check of
  // their own.
  TOMType* type = var != nullptr ? var->GetVarType() : nullptr;
  return type != nullptr ? GetEntityCaption(type) : std::string();
}

// The dialog in the window that holds the control (else the main window), next to the target.
void PlaceNextTo(TQXCustomForm& dialog, TControl* holder, TControl* target) {
  TCustomForm* window = holder != nullptr ? GetParentForm(holder) : nullptr;
  // The dialog becomes a sibling of the holder's window, not its child. The main window serves
  // when there is no holder, no window around it, or that window has no parent.
  dialog.SetParent(window != nullptr && window->Parent() != nullptr ? window->Parent() : MainWindow());
  if (target != nullptr) dialog.SetTarget(target);
}

// Runs fn inside a model change: ended when it returns, cancelled when it raises.
template <class Fn>
void InModelChange(Fn&& fn) {
  // Stands before the try block, so a failure to begin is not answered with a cancel of a change
  // that never started.
  OMGlobal()->BeginChange();
  try {
    fn();
  } catch (...) {
    OMGlobal()->CancelChange();
    // The error goes on to the caller after the cancel, so code placed after an InModelChange call
    // runs only when the change has ended normally.
    throw;
  }
  // Outside the try block as well: an exception from EndChange itself does not lead to
  // CancelChange.
  OMGlobal()->EndChange();
}

// The session's variables in "Выбор переменной", in the main window next to the target; a copy of
// the chosen address, nil on Cancel.
std::unique_ptr<TOMVarAddr> PickSessionVar(TControl* target, const std::function<bool(TQXCustomDialog&)>& run) {
  // The dialog gets a pointer to this vector, so it is declared before the dialog and therefore
  // destroyed after it. Moving it below would leave the dialog with a dangling pointer during its
  // destruction.
  std::vector<TOMEntity*> entities;
  for (TOMCustomVar* var : SessionVars()) entities.push_back(var);
  std::unique_ptr<TOMSelectDialog> dialog;
  {
    // The scope covers construction alone and closes before the dialog is placed and run.
    TLayoutScope scope;
    dialog.reset(new TOMSelectDialog(nullptr));
  }
  dialog->GetCaptionContainer()->SetText("Выбор переменной");
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow());
  if (target != nullptr) dialog->SetTarget(target);
  dialog->Items = &entities;
  // An empty run function falls back to Execute; a false result from either counts as Cancel.
  if (!(run ? run(*dialog) : dialog->Execute())) return nullptr;
  const auto* chosen = dynamic_cast<const TOMVarAddr*>(dialog->GetSelectedValue());
  // Cloned because the dialog is destroyed on return. Null also comes back after Ok when the
  // selection is not a variable address.
  return chosen != nullptr ? chosen->Clone() : nullptr;
}

}  // namespace

std::vector<TOMCustomVar*> SessionVars() {
  std::vector<TOMCustomVar*> vars;
  // Each link from application to session to list may be missing; a gap anywhere gives an empty
  // vector, not an error. The pointers returned are not owned by the caller, and variables marked
  // deleted are left out.
  TClientApplication* app = ClientApplication();
  TCustomSession* session = app != nullptr ? app->GetSession() : nullptr;
  TSCVarList* list = session != nullptr ? session->Variables() : nullptr;
  if (list == nullptr) return vars;
  for (int32_t slot = 0; slot < list->Count(); ++slot)
    if (TOMCustomVar* var = SCVarOf(list->AddrAt(slot)); var != nullptr && !var->IsDeleted()) vars.push_back(var);
  return vars;
}

// --- TVarCreateDialog ---

TVarCreateDialog::TVarCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Создание переменной");
  GetIconContainer()->SetImageName("new");
  RunDialog = DefaultRun;
  // The current layout is remembered here and restored once the fields are created, because
  // OpenLayout makes later controls go into the page's column.
  TQXLayout* client = CurrentLayout();
  // The fields for all three kinds are created at once. Kind is not known yet in the constructor,
  // so BeforeShow picks the ones to display.
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  name_edit_ = CreateEdit("Имя", 0);
  type_combo_ = CreateLabelledControl<TQXTypeHierarchyCombo>("Тип значения", 0);
  init_field_ = CreateDataField("view", "Инициализация", 0, nullptr);
  global_var_field_ = CreateDataField("view", "Глобальная переменная", 0, [this](TObject*) { ChooseGlobalVar(); });
  // Read-only, so the text changes through SetChosenGlobalVar and stays in step with
  // chosen_global_.
  global_var_field_->SetOption(poReadOnly, true);
  save_value_box_ = CreateCheckBox("Сохранять содержимое между сеансами работы", nullptr);
  init_mode_combo_ = CreateInitModeCombo();
  about_memo_ = CreateTallMemo("Описание");
  SetCurrentLayout(client);
  SetBounds(Left(), Top(), 420, Height());
  FitHeightToMinSize();
  SetFocusedControl(name_edit_);
}

void TVarCreateDialog::SetChosenGlobalVar(TOMCustomVar* var) {
  chosen_global_ = var;
  global_var_field_->Text()->SetText(var != nullptr ? GetEntityCaption(var) : std::string());
}

void TVarCreateDialog::ChooseGlobalVar() {
  // The nested selection uses this dialog's own RunDialog, which the page copies from itself. A
  // replacement runner set on the page thus reaches both levels. On Cancel the earlier choice is
  // kept.
  std::unique_ptr<TOMVarAddr> chosen = PickSessionVar(global_var_field_, RunDialog);
  if (chosen != nullptr) SetChosenGlobalVar(SCVarOf(chosen.get()));
}

// Kind must be set before the dialog is shown, since the caption, icon and visible fields are all
// derived from it here.
void TVarCreateDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  TOMTypeHierarchyTreeManager* manager = type_combo_->TreeManager();
  // The root is narrowed before Refill, so that the combo is filled from the new root.
  manager->SetRoot(TOMTypeAddr::CreateFor(2));  // "Атомарные"
  type_combo_->Refill();
  // True for the kinds that hold their own name, type, description and initial value; a reference
  // takes these from its global variable.
  const bool stored = Kind != vkReference;
  switch (Kind) {
    case vkLocal:
      GetCaptionContainer()->SetText("Создание локальной переменной");
      GetIconContainer()->SetImageName("localvar::::new");
      break;
    case vkGlobal:
      GetCaptionContainer()->SetText("Создание глобальной переменной");
      GetIconContainer()->SetImageName("globalvar::::new");
      break;
    default:
      GetCaptionContainer()->SetText("Создание ссылки на глобальную переменную");
      GetIconContainer()->SetImageName("globalvar::::new");
      break;
  }
  // For vkGlobal this shows name, type, initial value, description and the save box; vkLocal has
  // the same fields without the save box; vkReference has just the global variable and the
  // initialisation mode.
  ShowLabelled(init_mode_combo_, !stored);
  ShowLabelled(global_var_field_, !stored);
  save_value_box_->SetVisible(Kind == vkGlobal);
  ShowLabelled(init_field_, stored);
  ShowLabelled(about_memo_, stored);
  ShowLabelled(name_edit_, stored);
  ShowLabelled(type_combo_, stored);
  // The height is fitted again because the set of visible fields has just changed.
  FitHeightToMinSize();
}

bool TVarCreateDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  // Drops the address of an earlier attempt, so that a failure below cannot leave an old result
  // behind.
  result_.reset();
  const TOMTypeAddr* type_addr = GetSelectedTypeAddr(*type_combo_);
  TOMType* type = type_addr != nullptr && type_addr->IsValid() ? OMGlobal()->TypeByAddr(*type_addr) : nullptr;
  // Checked before the model change begins, so a missing type raises without anything to cancel.
  // References pass, as they have no type of their own here.
  if (Kind != vkReference && type == nullptr) RaiseError("Необходимо указать тип переменной");
  const TGUID guid = NewGUID();
  std::unique_ptr<TOMCustomVar> var;
  InModelChange([&] {
    if (Kind == vkReference) {
      auto ref = std::make_unique<TOMRefVar>();
      // The cast yields null when nothing was chosen or the choice is of another class;
      // GlobalVarID is then 0. Pointer and key are set together so that they agree.
      ref->GlobalVar = dynamic_cast<TOMGlobalVar*>(chosen_global_);
      ref->GlobalVarID = ref->GlobalVar != nullptr ? ref->GlobalVar->Key : 0;
      ref->InitMode = static_cast<int32_t>(init_mode_combo_->GetSelectedData());
      var = std::move(ref);
    } else {
      // Local and global variables share the TOMStoredVar setters below, so the branches differ
      // only in the class created and the save flag.
      std::unique_ptr<TOMStoredVar> stored;
      if (Kind == vkGlobal) {
        auto global = std::make_unique<TOMGlobalVar>();
        global->SetSaveValue(save_value_box_->Checked());
        stored = std::move(global);
      } else {
        stored = std::make_unique<TOMLocalVar>();
      }
      stored->SetName(name_edit_->Text()->Text());
      stored->SetVarType(type);
      stored->SetValPhys(PhysicSingle);
      stored->SetAbout(about_memo_->Text()->Text());
      // Must follow SetVarType and SetValPhys: InitValueFromText reads both from the variable to
      // decide how the text is held.
      stored->SetInitValue(InitValueFromText(*stored, init_field_->Text()->Text()));
      var = std::move(stored);
    }
    var->GUID = guid;
    // The model's table takes the variable over.
    TOMCustomVar* registered = var.get();
    // The unique_ptr keeps ownership until Commit has returned, so an exception frees the
    // variable. The raw pointer is needed afterwards because release empties var, while Key is
    // still to be read.
    registered->Commit();
    var.release();
    result_ = TOMVarAddr::CreateFor(registered->Key);
  });
  return true;
}

// --- TVarPropsDialog ---

TVarPropsDialog::TVarPropsDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Свойства переменной");
  GetIconContainer()->SetImageName("globalvar::::view");
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  name_edit_ = CreateEdit("Имя", 0);
  type_field_ = CreateDataField("", "Тип значения", 0, nullptr);
  type_field_->SetOption(poReadOnly, true);
  init_field_ = CreateDataField("view", "Инициализация", 0, nullptr);
  global_var_field_ = CreateDataField("view", "Глобальная переменная", 0, nullptr);
  global_var_field_->SetOption(poReadOnly, true);
  save_value_box_ = CreateCheckBox("Сохранять содержимое между сеансами работы", nullptr);
  init_mode_combo_ = CreateInitModeCombo();
  about_memo_ = CreateTallMemo("Описание");
  value_memo_ = CreateTallMemo("Значение");
  SetCurrentLayout(client);
  SetBounds(Left(), Top(), 420, Height());
  FitHeightToMinSize();
  SetFocusedControl(name_edit_);
}

// Looked up from the address on each call instead of being cached, so no pointer to the variable
// is held between showing and applying. Callers have to handle null.
TOMCustomVar* TVarPropsDialog::Var() const { return SCVarOf(var_addr_.get()); }

void TVarPropsDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  TOMCustomVar* var = Var();
  // With no variable found both casts give null, so the dialog takes its non-reference form with
  // empty fields; Apply then raises.
  const bool reference = dynamic_cast<TOMRefVar*>(var) != nullptr;
  const bool global = dynamic_cast<TOMGlobalVar*>(var) != nullptr;
  ShowLabelled(global_var_field_, reference);
  ShowLabelled(init_mode_combo_, reference);
  save_value_box_->SetVisible(global);
  ShowLabelled(init_field_, !reference);
  name_edit_->SetOption(poReadOnly, reference);
  about_memo_->SetOption(poReadOnly, reference);
  // A reference shows its target and mode, and any other variable its initial value. These match
  // the fields made visible above.
  if (auto* ref = dynamic_cast<TOMRefVar*>(var)) {
    global_var_field_->Text()->SetText(ref->GlobalVar != nullptr ? GetEntityCaption(ref->GlobalVar) : std::string());
    init_mode_combo_->SelectByData(ref->InitMode);
  } else {
    init_field_->Text()->SetText(InitText(var));
  }
  if (auto* global_var = dynamic_cast<TOMGlobalVar*>(var)) save_value_box_->SetChecked(global_var->SaveValue());
  name_edit_->Text()->SetText(var != nullptr ? var->GetName() : std::string());
  type_field_->Text()->SetText(TypeCaption(var));
  about_memo_->SetTextSilently(var != nullptr ? var->GetAbout() : std::string());
  std::string value_text;
  // The current value comes from the list, not from the model. Without a list, an address or an
  // entry for it, the memo is left empty.
  if (VarList != nullptr && var_addr_ != nullptr && VarList->Contains(var_addr_.get()))
    value_text = VarList->GetValue(var_addr_.get())->GetValue()->GetText();
  value_memo_->SetTextSilently(value_text);
  FitHeightToMinSize();
}

bool TVarPropsDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  TOMCustomVar* var = Var();
  // Raised before the model change starts, so the lambda below can rely on a variable being there.
  if (var == nullptr) RaiseError("Переменная не найдена");
  InModelChange([&] {
    if (auto* ref = dynamic_cast<TOMRefVar*>(var)) {
      ref->InitMode = static_cast<int32_t>(init_mode_combo_->GetSelectedData());
      // Leaves only the lambda, so EndChange and the value update below still run for a reference.
      // Its name and description are not written, as they are read-only in the dialog.
      return;
    }
    // The static_cast relies on each variable that is not a TOMRefVar being a TOMStoredVar, as
    // TOMLocalVar and TOMGlobalVar are. A new variable class outside that branch would need its
    // own case here.
    auto* stored = static_cast<TOMStoredVar*>(var);
    stored->SetInitValue(InitValueFromText(*stored, init_field_->Text()->Text()));
    if (auto* global_var = dynamic_cast<TOMGlobalVar*>(var)) global_var->SetSaveValue(save_value_box_->Checked());
    stored->SetName(name_edit_->Text()->Text());
    stored->SetAbout(about_memo_->Text()->Text());
  });
  // Runs after the model change has ended, so an exception here does not cancel the edits above.
  if (VarList != nullptr && VarList->Contains(var_addr_.get())) {
    VarList->GetValue(var_addr_.get())->GetValue()->SetText(value_memo_->Text()->Text());
    // Only marks the entry as changed; the page calls Flush once the dialog has closed with Ok.
    VarList->SetChanged(var_addr_.get());
  }
  return true;
}

// --- TVarListPanel ---

TVarListPanel::TVarListPanel(TComponent* owner) : TQXListPropPanel(owner) {
  Caption = "Список переменных";
  ImageName = "scroll:object";
  RunDialog = DefaultRun;
  auto make = [this](const char* caption, const char* image, TNotifyEvent handler) {
    return TQXAction::CreateCategorized(this, "", caption, caption, image, std::move(handler));
  };
  create_global_action_ = make("Создать глобальную переменную", "globalvar::::new", [this](TObject*) { CreateVar(vkGlobal); });
  create_local_action_ = make("Создать локальную переменную", "localvar::::new", [this](TObject*) { CreateVar(vkLocal); });
  add_global_action_ = make("Добавить существующую глобальную переменную", "globalvar::::add",
                            [this](TObject*) { AddExistingGlobal(); });
  add_ref_action_ = make("Добавить ссылку на глобальную переменную", "globalvar::::ref16",
                         [this](TObject*) { CreateVar(vkReference); });
  delete_action_ = make("Удалить переменную", "cancel", [this](TObject*) { DeleteVar(); });
  edit_action_ = make("Изменить переменную", "view", [this](TObject*) { EditVar(); });
  popup_menu_ = new TQXPopupMenu(this);
  // Toolbar and popup menu are built from the same action objects, so UpdateActions sets
  // visibility and enabling in one place. ButtonOf also depends on the toolbar buttons pointing to
  // these actions.
  for (TQXAction* action : {create_global_action_, create_local_action_, add_global_action_, add_ref_action_}) {
    ToolBar()->AddAction(action);
    TQXMenuItem::CreateForAction(popup_menu_, action);
  }
  ToolBar()->AddSeparator();
  TQXMenuItem::CreateSeparator(popup_menu_);
  for (TQXAction* action : {edit_action_, delete_action_}) {
    ToolBar()->AddAction(action);
    TQXMenuItem::CreateForAction(popup_menu_, action);
  }
  TQXTree* tree = Tree();
  tree->SetListStyle();
  tree->SetStriped(true);
  tree->AddColumn("Имя", "font", 200);
  tree->AddColumn("Тип", "unit", 200);
  tree->AddColumn("Описание", "res>info", 400);
  tree->SetColumnsVisible(true);
  tree->DblClickAction = edit_action_;
  tree->EnterAction = edit_action_;
  tree->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  tree->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    // Only the right button opens the menu. Popup takes screen coordinates, hence the conversion
    // from the tree's own.
    if (button != mbRight) return;
    const TPoint at = Tree()->ClientToScreen({x, y});
    popup_menu_->Popup(at.X, at.Y);
  };
}

// The tree is reached through the base class and its handlers capture this page. They are cleared
// first, so that selection changes during teardown do not call UpdateActions on a half-destroyed
// object.
TVarListPanel::~TVarListPanel() {
  if (Tree() != nullptr) {
    Tree()->OnSelectionChanged = nullptr;
    Tree()->OnMouseUp = nullptr;
  }
}

bool TVarListPanel::Run(TQXCustomDialog& dialog) { return RunDialog ? RunDialog(dialog) : dialog.Execute(); }

bool TVarListPanel::LoadValues() {
  // When the base class refuses to load, the rows and actions stay as they were.
  if (!TQXListPropPanel::LoadValues()) return false;
  Fill();
  UpdateActions();
  return true;
}

void TVarListPanel::ShowRow(TQXCustomTreeItem* item) {
  auto* row = static_cast<TQXTreeItem*>(item);
  const auto* addr = dynamic_cast<const TOMVarAddr*>(GetControlEntity(row));
  TOMCustomVar* var = SCVarOf(addr);
  // A row whose variable can no longer be found keeps its present texts.
  if (var == nullptr) return;
  // Only icon and caption are requested, without kEntityBind. The row has to keep the address
  // bound by AddRow, because SelectedAddr and later ShowRow calls read it back.
  SetControlEntity(row, var, kEntityIcon | kEntityCaption);
  auto* type_value = dynamic_cast<TQXItemValue*>(row->GetValue(1));
  if (TOMType* type = var->GetVarType(); type != nullptr && type_value != nullptr) {
    type_value->GetTextContainer()->SetText(GetEntityCaption(type));
    type_value->GetImageContainer(0)->SetImage(GetEntityIcon(type));
  } else if (type_value != nullptr) {
    type_value->GetTextContainer()->SetText("");
  }
  if (auto* about_value = dynamic_cast<TQXItemValue*>(row->GetValue(2)))
    about_value->GetTextContainer()->SetText(var->GetAbout());
}

TQXCustomTreeItem* TVarListPanel::AddRow(const TOMVarAddr& addr) {
  auto* row = new TQXTreeItem(Tree(), "", "");
  // Binding comes first, since ShowRow finds the variable through the row's bound address.
  SetControlEntity(row, &addr, kEntityBind);
  ShowRow(row);
  return row;
}

void TVarListPanel::Fill() {
  TQXTree* tree = Tree();
  // Repainting is held back while the old rows are deleted, last one first, and the new ones are
  // added.
  TUpdateScope update(tree);
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
  if (VarList != nullptr)
    for (int32_t slot = 0; slot < VarList->Count(); ++slot) {
      const TOMVarAddr* addr = VarList->AddrAt(slot);
      TOMCustomVar* var = SCVarOf(addr);
      if (var == nullptr) continue;
      // Mode is a bit mask. With 2 every variable found is shown; with 1 only those whose class is
      // exactly TOMGlobalVar, so a derived class would not match; with 3 the local bit wins and
      // all are shown; with 0 none are.
      const bool shown = (Mode & kVarModeLocal) != 0 ||
                         ((Mode & kVarModeGlobal) != 0 && ClassTypeOf(var) == TOMGlobalVar::StaticClass());
      if (shown) AddRow(*addr);
    }
}

// Mode is a plain field, so changing it later has no effect on the buttons until this is called
// again, nor on the rows until Fill is.
void TVarListPanel::UpdateActions() {
  const bool global = (Mode & kVarModeGlobal) != 0;
  const bool local = (Mode & kVarModeLocal) != 0;
  create_global_action_->SetVisible(global);
  for (TQXAction* action : {create_local_action_, add_global_action_, add_ref_action_}) action->SetVisible(local);
  const bool selected = SelectedAddr() != nullptr;
  delete_action_->SetEnabled(selected);
  edit_action_->SetEnabled(selected);
}

// The address belongs to the row, so the pointer is valid only while that row exists; clone it to
// keep it longer.
const TOMVarAddr* TVarListPanel::SelectedAddr() const {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  return item != nullptr ? dynamic_cast<const TOMVarAddr*>(GetControlEntity(item)) : nullptr;
}

TControl* TVarListPanel::ButtonOf(TQXAction* action) const {
  for (int i = 0; i < ToolBar()->ControlCount(); ++i)
    if (auto* button = dynamic_cast<TQXButton*>(ToolBar()->Controls(i)); button != nullptr && button->Action() == action)
      return button;
  // Null when no button carries the action; PlaceNextTo then sets no target for the dialog.
  return nullptr;
}

void TVarListPanel::PlaceDialog(TQXCustomForm& dialog, TQXAction* action) { PlaceNextTo(dialog, this, ButtonOf(action)); }

void TVarListPanel::CreateVar(uint8_t kind) {
  if (VarList == nullptr) return;
  std::unique_ptr<TVarCreateDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TVarCreateDialog(nullptr));
  }
  // Any kind other than global or local falls to the reference action, matching the default case
  // in the dialog's BeforeShow.
  TQXAction* action = kind == vkGlobal ? create_global_action_ : kind == vkLocal ? create_local_action_ : add_ref_action_;
  PlaceDialog(*dialog, action);
  dialog->Kind = kind;
  dialog->RunDialog = RunDialog;
  // By the time a result exists, Apply has already committed the variable to the model; what
  // follows only brings the list and the tree up to date.
  if (!Run(*dialog) || dialog->Result() == nullptr) return;
  // The list receives its own copy, because the dialog still owns Result and frees it when this
  // method returns.
  VarList->Add(dialog->Result()->Clone());
  TQXCustomTreeItem* row = AddRow(*dialog->Result());
  Tree()->SetSelected(row);
  Tree()->ScrollIntoView(row);
  VarList->Flush();
  UpdateActions();
}

std::unique_ptr<TOMVarAddr> TVarListPanel::SelectGlobalVar(TQXAction* action) {
  return PickSessionVar(ButtonOf(action), RunDialog);
}

void TVarListPanel::AddExistingGlobal() {
  if (VarList == nullptr) return;
  std::unique_ptr<TOMVarAddr> addr = SelectGlobalVar(add_global_action_);
  // A variable already in the list is ignored silently, which prevents duplicate rows.
  if (addr == nullptr || VarList->Contains(addr.get())) return;
  // The row is made before the address is moved into the list; afterwards addr is empty and could
  // not be dereferenced.
  TQXCustomTreeItem* row = AddRow(*addr);
  VarList->Add(std::move(addr));
  Tree()->SetSelected(row);
  UpdateActions();
}

void TVarListPanel::DeleteVar() {
  const TOMVarAddr* addr = SelectedAddr();
  if (addr == nullptr || VarList == nullptr) return;
  TOMCustomVar* var = SCVarOf(addr);
  // A local variable or a reference is deleted from the model in either mode. A global one is
  // deleted with Mode 1, but with Mode 2 it merely leaves this list and stays in the model.
  const bool from_model = dynamic_cast<TOMGlobalVar*>(var) == nullptr || (Mode & kVarModeGlobal) != 0;
  // If this raises, the list and the row are left untouched. An address without a variable skips
  // this step but is still removed from both.
  if (var != nullptr && from_model) InModelChange([&] { OMGlobal()->DeleteEntity(addr); });
  // Must come before the row is deleted, because addr points into that row.
  VarList->Remove(addr);
  delete Tree()->GetSelected();
  VarList->Flush();
  UpdateActions();
}

void TVarListPanel::EditVar() {
  const TOMVarAddr* addr = SelectedAddr();
  if (addr == nullptr) return;
  std::unique_ptr<TVarPropsDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TVarPropsDialog(nullptr));
  }
  PlaceDialog(*dialog, edit_action_);
  // The dialog gets its own copy of the address and the page's list before it runs, as both are
  // read in its BeforeShow.
  dialog->SetVar(addr->Clone());
  dialog->VarList = VarList;
  if (!Run(*dialog)) return;
  // Only the edited row is refreshed, so the selection and the other rows stay in place.
  ShowRow(Tree()->GetSelected());
  if (VarList != nullptr) VarList->Flush();
}

}  // namespace qx
