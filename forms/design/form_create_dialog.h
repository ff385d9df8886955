// The dialog that creates a form of a class: its name, its type (data, constructor, report form,
// desktop or constructor desktop) and its kind (object or list). Callers preset the type and the
// kind and may lock either; the last chosen type and kind are kept per user under the dialog's
// class name ("Type", "Kind": the item indexes).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/dialogs/dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TOMType;

class TFormCreateDialog : public TQXPropDialog {
  QX_CLASS(TFormCreateDialog, TQXPropDialog)

public:
  // "Создание формы": the edit "Название", the combos "Тип" and "Вид формы".
  explicit TFormCreateDialog(TComponent* owner);
  // The state written while the dialog is whole.
  ~TFormCreateDialog() override;

  // The class the form is created in; not owned.
  TOMType* OwnerType = nullptr;
  // The type and kind selected when the dialog opens; 0 keeps the stored choice.
  uint8_t PresetType = 0;
  uint8_t PresetKind = 0;
  // A combo that may not be changed shows no drop-down button.
  bool TypeChangeable = true;
  bool KindChangeable = true;
  // The created form after Ok; owned by the dialog.
  std::unique_ptr<TOMFormAddr> FormAddr;

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXComboBox* TypeBox() const { return type_box_; }
  TQXComboBox* KindBox() const { return kind_box_; }

protected:
  void LoadState(TConfigStore& store) override;
  void SaveState(TConfigStore& store) override;
  void BeforeShow() override;
  // A new form of the chosen type and kind in OwnerType, declared in the current configuration.
  bool Apply() override;

private:
  TQXEdit* name_edit_ = nullptr;
  TQXComboBox* type_box_ = nullptr;
  TQXComboBox* kind_box_ = nullptr;
};

}  // namespace qx
