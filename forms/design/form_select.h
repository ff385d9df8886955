// Choosing which form of a class a component uses. TFormSelectCombo lists the forms of one class
// (filtered by form type and kind) with the special choices "[Форма запрещена]" and "[Форма по
// умолчанию]", and views or creates a form. TFormLoadOptPanel edits a form-load options tree: for
// the class and each of its subclasses, the form of each purpose (0 create, 1 modify, 2 list,
// 3 select), each a chosen form, the default form or forbidden. Every change of a combo is written
// into the options at once, so a host dialog's Cancel does not undo it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/combo_box.h"
#include "model/om/om_addresses.h"

namespace qx {

class TFormLoadOptions;
class TSignalConnections;
class TQXAction;
class TQXButton;
class TQXSpacer;
class TQXTree;

// Data of the special items.
constexpr int64_t kForbiddenFormItem = 1;
constexpr int64_t kDefaultFormItem = 2;

// Bits of TFormLoadOptPanel::Purposes: bit p shows the combo of purpose p.
constexpr uint8_t kPurposeCreate = 1;
constexpr uint8_t kPurposeModify = 2;
constexpr uint8_t kPurposeList = 4;
constexpr uint8_t kPurposeSelect = 8;

class TFormSelectCombo : public TQXCustomPanel {
  QX_CLASS(TFormSelectCombo, TQXCustomPanel)

public:
  // A sunken row: the combo, stretched, then the view and create buttons (25 x 25).
  explicit TFormSelectCombo(TComponent* owner);
  ~TFormSelectCombo() override;

  // Only forms of this type and kind are listed; 0 lists any.
  uint8_t FormType = 0;
  uint8_t FormKind = 0;
  // The purpose the choice serves: 0 create, 1 modify, 2 list, 3 select, 4 none.
  uint8_t Purpose = 0;
  bool ShowForbidden = false;
  bool ShowDefault = true;
  // Called with the combo after each change of the selection.
  std::function<void(TFormSelectCombo* combo)> OnChange;

  TQXComboBox* Combo() const { return combo_; }
  TQXAction* CreateAction() const { return create_action_; }
  TQXAction* ViewAction() const { return view_action_; }
  const TOMTypeAddr* ClassAddr() const { return class_addr_.get(); }
  // The choice is not "[Форма запрещена]".
  bool Allowed() const { return allowed_; }
  // Set before SelectForm(nil), which then picks the default or the forbidden item.
  void SetAllowed(bool value) { allowed_ = value; }

  // Takes the address (nil allowed); refills when it differs from the current class.
  void SetClass(std::unique_ptr<TOMTypeAddr> class_addr);
  // The form of the selected item; nil for the special items and without a selection.
  const TOMFormAddr* GetSelectedForm() const;
  // The item of the form (none selected when it is not listed); nil: the default item unless
  // forbidden items are shown and the choice is not allowed, else the forbidden item.
  void SelectForm(const TOMFormAddr* form_addr);
  // The items again: the special ones, then every live form of the class that passes the filters.
  void Refill();

  // The selected form, else the class's default form of the purpose: loaded by the session.
  // Raises in run mode.
  void ViewForm();
  // The creation dialog preset with the class, the type and the purpose's kind; the new form is
  // listed and selected.
  void CreateForm();

private:
  void ComboChanged();
  void UpdateViewAction();
  void MetaChanged(TObject* sender, intptr_t param);

  TQXComboBox* combo_ = nullptr;
  TQXAction* create_action_ = nullptr;
  TQXAction* view_action_ = nullptr;
  TQXButton* create_button_ = nullptr;
  std::unique_ptr<TOMTypeAddr> class_addr_;
  bool allowed_ = false;
  bool refilling_ = false;
  std::unique_ptr<TSignalConnections> connections_;
};

// The form-options page: the tree "Классы" of the options' class and its subclasses (only when
// the class has subclasses), and a combo per shown purpose.
class TFormLoadOptPanel : public TQXPropPanelCustom {
  QX_CLASS(TFormLoadOptPanel, TQXPropPanelCustom)

public:
  explicit TFormLoadOptPanel(TComponent* owner);

  // The tree edited; not owned; set by the host before the page is loaded.
  TFormLoadOptions* Options = nullptr;
  // The purposes whose combos are shown (kPurpose* bits).
  uint8_t Purposes = kPurposeCreate | kPurposeModify | kPurposeList | kPurposeSelect;

  TQXTree* ClassTree() const { return class_tree_; }
  // Purposes 0 to 3.
  TFormSelectCombo* PurposeCombo(int32_t purpose) const { return combos_[purpose]; }
  // The options node of the selected tree item; nil without a selection.
  TFormLoadOptions* SelectedNode() const;

  bool LoadValues() override;

private:
  void FillClassTree();
  void UpdateCombos();
  void ComboChanged(TFormSelectCombo* combo);

  TQXTree* class_tree_ = nullptr;
  TQXSpacer* spacer_ = nullptr;
  TFormSelectCombo* combos_[4] = {};
};

}  // namespace qx
