// The reference fields of forms: a button (TDRefButton, on forms and panels) and an icon with a
// caption below (TDRefIcon, on desktops) over an attribute value source whose attribute refers to
// objects. A click (left button or key; a right click is the design menu's) opens the form of the
// referenced object: for a single reference the object's
// form (purpose 1), for a list reference the list form (purpose 2), or, with CanCreate on an empty
// single reference in run mode, a form that creates a new object (purpose 0) whose backward
// reference points at the field's current object. The form is the one the field's form options
// give for the target class and purpose, else the class's default form; in design mode a missing
// form is created. The field shows the target class's icon unless the designer fixed its image.
//
// Target class: the options' class, else SuccTypeAddr when valid, else the attribute's type; in
// run mode a single reference whose class has subclasses asks the server for the class of the
// object it holds.
//
// Stored record: the published properties, "SuccTypeAddr" (a value cell, only when valid) and
// "FormOptions" (the options' blob, only when some role is set).
//
// Errors: "Неподдерживаемый тип ссылки" (an attribute that is neither a single nor a list
// reference), "По ссылке \"%s\" лежит объект класса \"%s\" не наследник класса ссылки \"%s\"",
// "Форма не назначена и не найдено ни одной доступной у класса", "Источник данных типа \"%s\" в
// загружаемой форме не найден".
//
// The form designer's pages a floor higher (the form-options page, the forms of a class) reach the
// fields through TRefFieldHooks, which the form list's unit installs.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_field.h"
#include "model/om/om_addresses.h"

namespace qx {

class TDPAttr;
class TFormLoadOptions;
class TOMAttr;
class TOMType;
class TQXButton;
class TQXCheckBox;
class TQXPropPanelCustom;

// The kinds of reference an attribute is.
enum class TRefKind : uint8_t { None, Single, List };

class TDCustomRefButton : public TEditableDataFieldCustom {
  QX_CLASS(TDCustomRefButton, TEditableDataFieldCustom)

public:
  explicit TDCustomRefButton(TComponent* owner);
  // Stops watching a modal form still open (the field goes with its own form).
  ~TDCustomRefButton() override;

  // --- published ---
  const TOMTypeAddr* SuccTypeAddr() const { return succ_type_addr_.get(); }
  // Frees the old address.
  void SetSuccTypeAddr(std::unique_ptr<TOMTypeAddr> value) { succ_type_addr_ = std::move(value); }
  bool CanCreate() const { return can_create_; }
  void SetCanCreate(bool value);
  bool ModalMode() const { return modal_mode_; }
  void SetModalMode(bool value) { modal_mode_ = value; }

  TQXButton* Button() const { return button_; }
  TFormLoadOptions* FormOptions() const { return form_options_.get(); }
  // Options for the design-time target class when there are none (and a class is known).
  void EnsureFormOptions();
  // The form opened with ModalMode that is still open; nil otherwise.
  TCustomScenarioEntity* ModalForm() const { return modal_form_; }

  // --- the reference ---
  // The value source when it is an attribute value source; nil otherwise.
  TDPAttr* AttrPart() const;
  // The attribute of the value source; nil without one.
  TOMAttr* Attr() const;
  // Single, List, or None for an attribute that is no reference (also without one).
  TRefKind RefKind() const;
  // True for a single reference, false for a list; "Неподдерживаемый тип ссылки" otherwise.
  bool IsSingleRef() const;
  // A valid attribute, one that a new object can be tied back to, and a single reference.
  bool IsCreatable() const;
  // The options' class, else SuccTypeAddr when valid, else the attribute's type; nil when none.
  TOMType* DesignTargetClass() const;
  // DesignTargetClass, in run mode replaced for a single reference by the class of the object the
  // reference holds on the current row when the class has subclasses.
  TOMType* TargetClass();
  // The click would create: creatable, CanCreate, a value source, run mode, no value.
  bool WillCreate();
  // Purpose 0 create, 1 a single reference's object, 2 a list reference.
  int32_t Purpose();
  // The form for the class and purpose: the options', else the class's default; nil when none.
  std::unique_ptr<TOMFormAddr> FormFor(TOMType& cls, int32_t purpose) const;
  // The click: the form opened as the header describes.
  void OpenForm();
  // Design mode always; run mode with rows and, for a single reference, a value source and either a
  // relation of kind 2, a value, or a creatable field with CanCreate.
  bool EnabledNow();
  void UpdateEnabled();
  // The forms of the design-time target class in the non-modal "ClassFormListDialog" next to the
  // field's control (the design action "ShowFormsAction").
  void ShowClassForms();

  // --- virtual operations it adds ---
  // The target class's icon unless the designer fixed the image; the attribute bound to the
  // button.
  virtual void UpdateButtonImage();

  // --- overrides ---
  void DestroyVisual() override;
  void AfterLoad() override;
  void AttachDataPart() override;
  void ShowValue() override;
  void UpdateControlState() override;
  void ModeChanged() override;
  void UpdateView() override;
  void SourceStateChanged() override;
  void HintChanged() override;
  // The caption of the target class.
  void GetCaption(std::string& text) override;
  TQXImage* GetIcon() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // TRefFormPanel first, then the base's pages.
  void ListPropPanels(std::vector<TClass>& panels) override;

  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static int32_t GetPlacePriority(TClass) { return 1; }

  static void DeclareProperties(TPropertyDeclarer<TDCustomRefButton>& d);

protected:
  // The button of the kind (hidden, in the parent's client panel, the size when new), its click
  // handler.
  TQXButton* MakeButton(int32_t width, int32_t height);
  // The modal form gone: the field's form enabled again.
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  void SetFormEnabled(bool enabled);
  void OpenFormSteps(std::unique_ptr<TOMFormAddr> form_addr, TOMType& cls, int32_t purpose);
  void BeginNewObject(TCustomScenarioEntity& form, TOMType& cls);

  TQXButton* button_ = nullptr;
  std::unique_ptr<TOMTypeAddr> succ_type_addr_;
  bool can_create_ = false;
  bool modal_mode_ = false;
  std::unique_ptr<TFormLoadOptions> form_options_;
  TCustomScenarioEntity* modal_form_ = nullptr;
};

class TDRefButton : public TDCustomRefButton {
  QX_CLASS(TDRefButton, TDCustomRefButton)

public:
  explicit TDRefButton(TComponent* owner) : TDCustomRefButton(owner) {}
  // A button, 30 by 30 when new.
  void CreateVisual() override;

  // Forms and panels of the form designer.
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Кнопка класса"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "button:classes"; }
};

class TDRefIcon : public TDCustomRefButton {
  QX_CLASS(TDRefIcon, TDCustomRefButton)

public:
  explicit TDRefIcon(TComponent* owner) : TDCustomRefButton(owner) {}
  // A transparent button, 40 by 40 when new, with a caption label below.
  void CreateVisual() override;

  // Desktops of the form designer.
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Икона класса"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "classes"; }
};

// "Формы", image "::new::edit": the form-options page on the field's options (made for the class
// when missing), "Возможность создавать объект по ссылке при его отсутствии" (CanCreate, only for a
// creatable attribute) and "Модальное открытие формы" (ModalMode). The options page's mode: 3 for a
// single reference with the create box shown, 2 without it, 4 for a list reference; another
// attribute raises "Неизвестный тип ссылки".
class TRefFormPanel : public TSEPropPanel {
  QX_CLASS(TRefFormPanel, TSEPropPanel)

public:
  explicit TRefFormPanel(TComponent* owner);
  // Nil while no form designer installed its page.
  TQXPropPanelCustom* OptionsPage() const { return options_page_; }
  TQXCheckBox* CreateBox() const { return create_box_; }
  TQXCheckBox* ModalBox() const { return modal_box_; }
  // The mode the options page was last loaded with (0 before).
  uint8_t OptionsMode() const { return options_mode_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TDCustomRefButton* Field() const { return dynamic_cast<TDCustomRefButton*>(Entity()); }

  TQXPropPanelCustom* options_page_ = nullptr;
  TQXCheckBox* create_box_ = nullptr;
  TQXCheckBox* modal_box_ = nullptr;
  uint8_t options_mode_ = 0;
};

// What the reference fields need of the form designer's pages.
struct TRefFieldHooks {
  // The form-options page, made in the layout being built.
  std::function<TQXPropPanelCustom*(TComponent* owner)> CreateOptionsPage;
  // The page shows the options (not owned) in the mode (2, 3 or 4 as TRefFormPanel passes it).
  std::function<void(TQXPropPanelCustom& page, TFormLoadOptions* options, uint8_t mode)> BindOptionsPage;
  // The page of the forms of a class (it takes the address), owned by owner.
  std::function<TQXPropPanelCustom*(TComponent* owner, std::unique_ptr<TOMTypeAddr> class_addr)> CreateFormListPage;
};
void SetRefFieldHooks(TRefFieldHooks hooks);
const TRefFieldHooks& RefFieldHooks();

// The reference kinds as placeable entity classes and in EditableFieldClasses (part of the unit
// "DP_DataFields").
void RefFieldsInitialize();

}  // namespace qx
