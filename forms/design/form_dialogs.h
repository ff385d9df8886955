// The dialogs around the forms of a class. TFormCreateDialog creates a form: its name, its type
// (data, constructor, report form, desktop or constructor desktop) and its kind (object or list);
// callers preset the type and the kind and may lock either; the last chosen type and kind are kept
// per user under the dialog's class name ("Type", "Kind": the item indexes). TOMFormPropsDialog
// renames a form (an inherited one is first overridden, after a question). TFormExportDialog
// writes a form's file.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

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

class TOMFormPropsDialog : public TQXPropDialog {
  QX_CLASS(TOMFormPropsDialog, TQXPropDialog)

public:
  // "Свойства формы": the edit "Имя" and the read-only "UID".
  explicit TOMFormPropsDialog(TComponent* owner);

  const TOMFormAddr* FormAddr() const { return form_addr_.get(); }
  void SetFormAddr(std::unique_ptr<TOMFormAddr> form_addr) { form_addr_ = std::move(form_addr); }
  TQXEdit* NameEdit() const { return name_edit_; }
  TQXEdit* GuidEdit() const { return guid_edit_; }

protected:
  // The declared name and the GUID as 32 hexadecimal digits.
  void BeforeShow() override;
  // An inherited form asks "Форма унаследована. Переопределить?" (No keeps the dialog open with
  // nothing changed) and is overridden; then the new name is declared.
  bool Apply() override;

private:
  std::unique_ptr<TOMFormAddr> form_addr_;
  TQXEdit* name_edit_ = nullptr;
  TQXEdit* guid_edit_ = nullptr;
};

class TFormExportDialog : public TQXPropDialog {
  QX_CLASS(TFormExportDialog, TQXPropDialog)

public:
  // "Экспорт формы": the read-only "Форма" and the file field "Имя файла формы" with its button.
  explicit TFormExportDialog(TComponent* owner);

  const TOMFormAddr* FormAddr() const { return form_addr_.get(); }
  void SetFormAddr(std::unique_ptr<TOMFormAddr> form_addr) { form_addr_ = std::move(form_addr); }
  TQXEdit* FormEdit() const { return form_edit_; }
  TQXData* FileField() const { return file_field_; }

  // The open-file dialog; the chosen name replaces the field's text.
  void ChooseFile();

protected:
  // The form's caption; the file name "<caption>.qxf" with the characters a file name may not
  // hold replaced by "_".
  void BeforeShow() override;
  // The name gets ".qxf" when it has no extension and the start-up folder when relative; the
  // form is exported and the notice "Форма экспортирована в файл" names the file.
  bool Apply() override;

private:
  std::unique_ptr<TOMFormAddr> form_addr_;
  TQXEdit* form_edit_ = nullptr;
  TQXData* file_field_ = nullptr;
};

}  // namespace qx
