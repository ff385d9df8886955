// The designer's page of scenario variables and its two dialogs.
//
// TVarListPanel ("Список переменных", image "scroll:object") edits a variable list (TSCVarList, not
// owned) in one of two modes (bit 0 global, bit 1 local):
//   global mode (the object-model browser's "Глобальные переменные"): only variables whose class is
//     exactly TOMGlobalVar are shown; every other one is passed over, so a local variable or a
//     reference in the list hides none of the global ones after it;
//   local mode (a data source's variables): every variable of the list is shown.
// Its list has the columns "Имя", "Тип", "Описание"; each row shows the variable's icon and caption,
// its type's icon and caption and its description, and owns a copy of the variable's address.
// Commands: "Создать глобальную переменную" (global mode), "Создать локальную переменную",
// "Добавить существующую глобальную переменную", "Добавить ссылку на глобальную переменную" (local
// mode), "Удалить переменную" and "Изменить переменную" (the list's default action; both enabled
// with a selection). Creating and editing let the list replicate its changes (Flush); adding an
// existing global variable does not, so it goes out with the next replication. Deleting takes the
// variable out of the list and, unless the page is in local mode and the variable is global, also
// deletes it from the model inside a model change (cancelled when deleting fails).
//
// TVarCreateDialog creates a variable of its kind (0 local, 1 global, 2 reference) inside a model
// change; a local or global variable needs a type ("Необходимо указать тип переменной"). Any failure
// frees the new variable, cancels the change and goes on (the dialog stays open).
//
// TVarPropsDialog edits one variable: the initial value, the kept-between-sessions flag, the
// initialisation mode of a reference, the name and description of a local or global one (a
// reference's are its global variable's and read-only) inside a model change, and then the
// variable's current value in the list from the text of "Значение" (announced as changed).
//
// The initial value is typed in "Инициализация" as the text of a value of the variable's type; an
// empty text means no initial value.
//
// Dialogs run through the page's RunDialog (by default Execute), which tests replace. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/prop_dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TControl;
class TOMCustomVar;
class TQXAction;
class TQXButton;
class TQXCheckBox;
class TQXComboBox;
class TQXCustomForm;
class TQXCustomTreeItem;
class TQXData;
class TQXEdit;
class TQXMemo;
class TQXPopupMenu;
class TQXTypeHierarchyCombo;
class TSCVarList;

// Bits of TVarListPanel::Mode.
constexpr uint8_t kVarModeGlobal = 1;
constexpr uint8_t kVarModeLocal = 2;

// The kinds of TVarCreateDialog.
enum TVarKind : uint8_t { vkLocal = 0, vkGlobal = 1, vkReference = 2 };

class TVarCreateDialog : public TQXPropDialog {
  QX_CLASS(TVarCreateDialog, TQXPropDialog)

public:
  // "Создание переменной", image "new".
  explicit TVarCreateDialog(TComponent* owner);

  uint8_t Kind = vkLocal;
  // The created variable's address after Ok (owned by the dialog).
  const TOMVarAddr* Result() const { return result_.get(); }
  std::unique_ptr<TOMVarAddr> TakeResult() { return std::move(result_); }

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXTypeHierarchyCombo* TypeCombo() const { return type_combo_; }
  TQXData* InitField() const { return init_field_; }
  TQXData* GlobalVarField() const { return global_var_field_; }
  TQXCheckBox* SaveValueBox() const { return save_value_box_; }
  TQXComboBox* InitModeCombo() const { return init_mode_combo_; }
  TQXMemo* AboutMemo() const { return about_memo_; }
  // The global variable chosen for a reference (not owned; nil when none).
  TOMCustomVar* ChosenGlobalVar() const { return chosen_global_; }
  void SetChosenGlobalVar(TOMCustomVar* var);
  // The session's global variables in "Выбор переменной"; the chosen one is shown.
  void ChooseGlobalVar();

  std::function<bool(TQXCustomDialog& dialog)> RunDialog;

  // The captions, the image and the fields by Kind; the type tree rooted at "Атомарные".
  void BeforeShow() override;
  bool Apply() override;

private:
  std::unique_ptr<TOMVarAddr> result_;
  TOMCustomVar* chosen_global_ = nullptr;
  TQXEdit* name_edit_ = nullptr;
  TQXTypeHierarchyCombo* type_combo_ = nullptr;
  TQXData* init_field_ = nullptr;
  TQXData* global_var_field_ = nullptr;
  TQXCheckBox* save_value_box_ = nullptr;
  TQXComboBox* init_mode_combo_ = nullptr;
  TQXMemo* about_memo_ = nullptr;
};

class TVarPropsDialog : public TQXPropDialog {
  QX_CLASS(TVarPropsDialog, TQXPropDialog)

public:
  // "Свойства переменной", image "globalvar::::view".
  explicit TVarPropsDialog(TComponent* owner);

  const TOMVarAddr* VarAddr() const { return var_addr_.get(); }
  void SetVar(std::unique_ptr<TOMVarAddr> addr) { var_addr_ = std::move(addr); }
  // The list whose current value "Значение" shows and sets (not owned).
  TSCVarList* VarList = nullptr;

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXData* TypeField() const { return type_field_; }
  TQXData* InitField() const { return init_field_; }
  TQXData* GlobalVarField() const { return global_var_field_; }
  TQXCheckBox* SaveValueBox() const { return save_value_box_; }
  TQXComboBox* InitModeCombo() const { return init_mode_combo_; }
  TQXMemo* AboutMemo() const { return about_memo_; }
  TQXMemo* ValueMemo() const { return value_memo_; }

  void BeforeShow() override;
  bool Apply() override;

private:
  TOMCustomVar* Var() const;

  std::unique_ptr<TOMVarAddr> var_addr_;
  TQXEdit* name_edit_ = nullptr;
  TQXData* type_field_ = nullptr;
  TQXData* init_field_ = nullptr;
  TQXData* global_var_field_ = nullptr;
  TQXCheckBox* save_value_box_ = nullptr;
  TQXComboBox* init_mode_combo_ = nullptr;
  TQXMemo* about_memo_ = nullptr;
  TQXMemo* value_memo_ = nullptr;
};

class TVarListPanel : public TQXListPropPanel {
  QX_CLASS(TVarListPanel, TQXListPropPanel)

public:
  explicit TVarListPanel(TComponent* owner);
  ~TVarListPanel() override;

  // Set by the page's user; not owned.
  TSCVarList* VarList = nullptr;
  uint8_t Mode = kVarModeGlobal;
  // Runs a dialog modally; true for Ok. By default its Execute.
  std::function<bool(TQXCustomDialog& dialog)> RunDialog;

  TQXAction* CreateGlobalAction() const { return create_global_action_; }
  TQXAction* CreateLocalAction() const { return create_local_action_; }
  TQXAction* AddGlobalAction() const { return add_global_action_; }
  TQXAction* AddRefAction() const { return add_ref_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  TQXAction* EditAction() const { return edit_action_; }
  TQXPopupMenu* PopupMenu() const { return popup_menu_; }

  // Fill, then UpdateActions.
  bool LoadValues() override;
  // The rows of the list by the mode (see above), with painting locked.
  void Fill();
  // The create actions by the mode; delete and edit enabled with a selection.
  void UpdateActions();
  // The address of the selected row; nil without one.
  const TOMVarAddr* SelectedAddr() const;

  void CreateVar(uint8_t kind);
  // The session's variables in "Выбор переменной" next to the action's button; a copy of the
  // chosen address, nil on Cancel.
  std::unique_ptr<TOMVarAddr> SelectGlobalVar(TQXAction* action);
  void AddExistingGlobal();
  void DeleteVar();
  void EditVar();

private:
  TControl* ButtonOf(TQXAction* action) const;
  TQXCustomTreeItem* AddRow(const TOMVarAddr& addr);
  void ShowRow(TQXCustomTreeItem* item);
  void PlaceDialog(TQXCustomForm& dialog, TQXAction* action);
  bool Run(TQXCustomDialog& dialog);

  TQXAction* create_global_action_ = nullptr;
  TQXAction* create_local_action_ = nullptr;
  TQXAction* add_global_action_ = nullptr;
  TQXAction* add_ref_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXAction* edit_action_ = nullptr;
  TQXPopupMenu* popup_menu_ = nullptr;
};

// The variables of the session's own list (its global variables); nil entries left out.
std::vector<TOMCustomVar*> SessionVars();

}  // namespace qx
