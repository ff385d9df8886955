// The class constructor's forms and fields: the designer's visual way of building the object model.
//
// The constructor desktop (form type 4) is a desktop panel whose fields are the model's classes
// (TConstructClass: a class button with its name in a label below). The constructor form of a
// class (type 5, TConstructForm) is an internal window whose fields are the class's attributes
// (TConstructAttr, an edit with a functional button), its relations (TConstructRef, a split button
// that opens the related class's form) and class panels (TConstructClassPanel, a caption panel
// holding fields of the related class). Every field is bound to an attribute address; renaming a
// field in place renames the model's class or attribute in one model change, and a refused rename
// puts the model's text back without a message.
//
// TPlaceAnalyzer finds the attributes of the class behind an entity that no field shows yet:
// the system attributes (IDA 1 to 3), relations to the Superclass and sorting attributes never
// count as unplaced, and fields inside class panels belong to the related class.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forms/core/form_entity.h"
#include "model/om/om_addresses.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TOMAttr;
class TOMType;
class TQXButton;
class TQXCaptionPanel;
class TQXData;
class TQXDesktopPanel;
class TQXForm;
class TQXPopupMenu;
class TQXSplittedButton;
class TQXAction;

// The attributes of the analysed entity's class that no field shows.
class TPlaceAnalyzer : public TObject {
public:
  TPlaceAnalyzer() = default;
  explicit TPlaceAnalyzer(TScenarioEntity* entity) { SetEntity(entity); }

  // Walking up from the entity, the first class found: a form entity's class, a class panel's
  // related class (the value type of its attribute); nil when none.
  static std::unique_ptr<TOMTypeAddr> FindClassAddr(TScenarioEntity* entity);

  TScenarioEntity* Entity() const { return entity_; }
  // Analyses the entity; nothing when it is the one analysed already.
  void SetEntity(TScenarioEntity* entity);
  bool HasUnplaced() const { return has_unplaced_; }
  // Copies of the attribute addresses of the fields found (not those inside class panels).
  const std::vector<const TCustomValue*>& PlacedAddrs() const { return placed_view_; }
  void Analyse();

private:
  void CollectPlaced(TCustomScenarioEntity* entity);
  bool IsPlaced(TOMAttr* attr) const;

  TScenarioEntity* entity_ = nullptr;
  bool has_unplaced_ = false;
  std::vector<std::unique_ptr<TOMAttrAddr>> placed_;
  std::vector<const TCustomValue*> placed_view_;
};

// Whether the attribute is one the designer places: a live attribute that is no system attribute
// (IDA 1 to 3), no relation to the Superclass and no sorting attribute.
bool IsPlaceableAttr(TOMAttr& attr);

class TConstructDesktop : public TCustomFormEntity {
  QX_CLASS(TConstructDesktop, TCustomFormEntity)

public:
  explicit TConstructDesktop(TComponent* owner) : TCustomFormEntity(owner) {}
  ~TConstructDesktop() override;

  TQXDesktopPanel* DesktopPanel() const { return desktop_panel_; }
  // With a valid form address the panel's caption is the form's caption.
  void UpdateCaption();

  // --- overrides ---
  // The session shows the constructor desktop (out of run mode); the desktop panel in the
  // session's desktop layout with the session's painter.
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  // Out of run mode, after a load that lost part of the form: no save this time unless the user
  // agrees (never while the application terminates).
  void BeforeDestruction() override;
  int GetDesignKind() const override { return 1; }
  void GetKindCaption(std::string& text) override { text = "Конструкторский рабочий стол"; }

private:
  TQXDesktopPanel* desktop_panel_ = nullptr;
};

// An internal window of its own in the session's desktop, with the design grid; it never closes
// by itself: closing hides it and frees the entity from the message loop (after the load-error
// question, when the form lost part of its tree).
class TConstructCustomForm : public TCustomFormEntity {
  QX_CLASS(TConstructCustomForm, TCustomFormEntity)

public:
  explicit TConstructCustomForm(TComponent* owner) : TCustomFormEntity(owner) {}
  ~TConstructCustomForm() override;

  TQXForm* Window() const { return window_; }
  void HandleCloseQuery(TObject* sender, bool& allow);
  // Brings the window to the front with the focus.
  void BringToFront();

  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  int GetDesignKind() const override { return 1; }
  int GetContainerKind() const override { return 2; }

private:
  TQXForm* window_ = nullptr;
};

class TConstructForm : public TConstructCustomForm {
  QX_CLASS(TConstructForm, TConstructCustomForm)

public:
  explicit TConstructForm(TComponent* owner);
  ~TConstructForm() override;

  TQXButton* PlaceButton() const { return place_button_; }
  TQXButton* OverrideButton() const { return override_button_; }
  TQXAction* AncestorAction() const { return ancestor_action_; }
  TQXPopupMenu* FormMenu() const { return form_menu_; }

  // Window caption and icon from the class; the ancestor action shown for a class with a parent.
  void UpdateCaption();
  // Visible exactly while the form is inherited from an ancestor's.
  void UpdateOverrideButton();
  // Visible exactly while the class has attributes no field shows.
  void UpdatePlaceButton();
  // Renames the class; a refusal is swallowed and the caption restored.
  void CaptionEdited(const std::string& text);
  // "Продолжить ?": the form gets a declaration of its own.
  void OverrideClick();
  // The parent class's constructor form, when there is one.
  void GoToAncestor();
  // One menu item: its action runs; otherwise the menu pops up at the mouse.
  void IconClick();
  // "Разместить..." from the form's top left.
  void PlaceClick();
  void HandleChanged(TObject* sender, intptr_t param);

  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  // Bit 0: a header button bound to the action; bit 1: an item of the form's menu.
  void AddFormAction(TQXCustomAction* action, uint8_t places) override;
  void GetKindCaption(std::string& text) override { text = "Форма класса"; }

private:
  TQXButton* place_button_ = nullptr;
  TQXButton* override_button_ = nullptr;
  TQXAction* ancestor_action_;
  TQXPopupMenu* form_menu_ = nullptr;
};

// Registered so that stored forms naming it load.
class TConstructTask : public TConstructCustomForm {
  QX_CLASS(TConstructTask, TConstructCustomForm)

public:
  explicit TConstructTask(TComponent* owner) : TConstructCustomForm(owner) {}
};

// A field bound to an attribute address (published "AttrAddr").
class TConstructCustomField : public TScenarioEntity {
  QX_CLASS(TConstructCustomField, TScenarioEntity)

public:
  explicit TConstructCustomField(TComponent* owner) : TScenarioEntity(owner) {}
  ~TConstructCustomField() override;

  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  // Frees the old address, then AttrAddrChanged.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr);
  // The attribute the address names now; nil without one.
  TOMAttr* Attr() const;
  // The attribute's value type for a relation; nil otherwise.
  TOMType* RelatedClass() const;

  virtual void AttrAddrChanged() {}

  // Inside a constructor form that is not inherited: the address readdressed from the form's class.
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  int GetDesignKind() const override { return 1; }

protected:
  // The visual hidden, with the design options, in the parent's container.
  void PrepareVisual(TQXCustomPanel* control, int32_t width, int32_t height);

private:
  std::unique_ptr<TOMAttrAddr> attr_addr_;
};

class TConstructAttr : public TConstructCustomField {
  QX_CLASS(TConstructAttr, TConstructCustomField)

public:
  explicit TConstructAttr(TComponent* owner) : TConstructCustomField(owner) {}
  ~TConstructAttr() override;

  TQXData* Field() const { return field_; }
  // A committed edit renames the attribute; a refusal is swallowed and the text restored.
  void TextEdited(const std::string& text);
  // The functional page of the attribute in a host dialog.
  void FuncClick();

  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void UpdateView() override;
  void GetKindCaption(std::string& text) override { text = "Атрибут"; }

private:
  TQXData* field_ = nullptr;
};

class TConstructRef : public TConstructCustomField {
  QX_CLASS(TConstructRef, TConstructCustomField)

public:
  explicit TConstructRef(TComponent* owner) : TConstructCustomField(owner) {}
  ~TConstructRef() override;

  TQXSplittedButton* Button() const { return button_; }
  // The related class's constructor form.
  void MainClick();
  // The relation's functional (an embedding's direct end: its connection page).
  void FuncClick();

  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void UpdateView() override;
  void GetKindCaption(std::string& text) override { text = "Ссылка"; }

private:
  // The button's clicks: the left button (or a key) runs the command, the right one only brings
  // the design menu.
  void MainButtonClicked(TObject* sender, intptr_t param);
  void DropButtonClicked(TObject* sender, intptr_t param);

  TQXSplittedButton* button_ = nullptr;
};

class TConstructClass : public TConstructCustomField {
  QX_CLASS(TConstructClass, TConstructCustomField)

public:
  explicit TConstructClass(TComponent* owner) : TConstructCustomField(owner) {}
  ~TConstructClass() override;

  TQXButton* Button() const { return button_; }
  // Unless loading or linked already: a label with the class's name below the button.
  void EnsureLabel();
  // The related class's name (the address text without a valid address).
  std::string GetDisplayName() const;
  void Click();

  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void UpdateView() override;
  void GetKindCaption(std::string& text) override { text = "Класс"; }

private:
  // Left button or key: Click; the right button only brings the design menu.
  void ButtonClicked(TObject* sender, intptr_t param);

  TQXButton* button_ = nullptr;
};

class TConstructClassPanel : public TConstructCustomField {
  QX_CLASS(TConstructClassPanel, TConstructCustomField)

public:
  explicit TConstructClassPanel(TComponent* owner) : TConstructCustomField(owner) {}
  ~TConstructClassPanel() override;

  TQXCaptionPanel* Panel() const { return panel_; }
  TQXButton* PlaceButton() const { return place_button_; }
  // Renames the related class; a refusal is swallowed and the caption restored.
  void CaptionEdited(const std::string& text);
  void UpdatePlaceButton();
  void PlaceClick();
  void HandleChanged(TObject* sender, intptr_t param);

  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void UpdateView() override;
  int GetContainerKind() const override { return 2; }
  void GetKindCaption(std::string& text) override { text = "Панель класса"; }

private:
  TQXCaptionPanel* panel_ = nullptr;
  TQXButton* place_button_ = nullptr;
};

// Renames a class or an attribute in one model change; false when the model refused (nothing
// changed, nothing shown).
bool RenameClass(int32_t idt, const std::string& name);
bool RenameAttr(const TOMAttrAddr& addr, const std::string& name);

// The colour of an attribute's functional button: $E0E0E0 blended with yellow for a stored mode
// other than 0, else with green when the attribute accepts the user's input, else with red.
TColor AttrButtonColor(TOMAttr& attr);

}  // namespace qx
