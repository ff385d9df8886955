// The base of every input/output field placed on a form (edit boxes, combo boxes, check boxes,
// reference buttons, grid columns, image and report fields): a placed entity bound to a data
// source that owns one value source (data_part.h), which supplies and stores its value, and one
// scenario notifier, whose messages it shows around a change. The base wires the value source to
// the field, persists both, keeps the linked caption label in step, moves editing along the form's
// edit chain and lists the field's property pages; descendants make the control and show and edit
// the value.
//
// Named values of a stored field, after the inherited ones:
//   "DataPartClass"        STR      the value source's class (a member of DataPartClasses)
//   "DataPart"             record   the value source's stored record
//   "ValueChangeNotifier"  record   the notifier's record (only when it is not empty)
// A field without a value source stores none of the three; one stored without "DataPartClass"
// reads neither of the other two.
//
// The kinds register in EditableFieldClasses (class_registries.h) through
// RegisterEditableFieldClass, which keeps each kind's class functions: AcceptsValue and CanPlaceIn,
// which every kind declares, and GetFieldKindCaption, GetFieldIconName and GetPlacePriority, which
// a kind declares to change the base's.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_part.h"
#include "forms/fields/scenario_notifier.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TQXCheckBox;
class TScenarioNotifierPropPanel;

// How a field's caption label is made and kept in step: the decorations install it; without it a
// field has no label.
struct TLinkedLabelHooks {
  // A caption label linked to the field, at position 0 left, 1 above, 2 right, 3 below.
  std::function<void(TScenarioEntity& field, const std::string& text, int32_t position)> Create;
  std::function<void(TCustomScenarioEntity& label, const std::string& text)> SetText;
};
void SetLinkedLabelHooks(TLinkedLabelHooks hooks);

class TEditableDataFieldCustom : public TScenarioEntity {
  QX_CLASS(TEditableDataFieldCustom, TScenarioEntity)

public:
  // Follows the bound data source's change signal (option bit 2); the notifier made.
  explicit TEditableDataFieldCustom(TComponent* owner);
  // The value source, then the notifier, then the entity.
  ~TEditableDataFieldCustom() override;

  TCustomDataPart* DataPart() const { return data_part_.get(); }
  // Takes the value source: the same object again changes nothing; otherwise DetachDataPart, the
  // old one freed, the new one's OwnerField set, AttachDataPart, and its Activate on an active
  // field.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  TScenarioNotifier& Notifier() const { return *notifier_; }
  // 1 the value source asked for editing, 2 the edit chain reached the field.
  uint8_t EditReason = 0;
  // Published.
  bool ForceUpdateAfterEdit() const { return force_update_after_edit_; }
  void SetForceUpdateAfterEdit(bool value) { force_update_after_edit_ = value; }

  // A value source exists and is editable.
  bool IsFieldEditable();
  // Nothing unless IsFieldEditable; with the value source's AutoModify a modification of the
  // current object is opened unless one is; then BeginEdit.
  void BeginEditing(uint8_t reason);
  // Editing moves to the next edit stop of the form's edit chain; after the last one, with
  // AutoModify, every client source of the directory that is modifying with AutoApplyMode aamApply
  // or aamApplyAndClose is applied.
  void EditNext();
  // Not while loading, nor when the field has linked entities: a caption label (through the
  // installed hooks) with GetCaption as its text.
  void CreateLinkedLabel(int32_t position);
  // The first linked entity takes GetCaption as its text.
  void UpdateLinkedLabel();
  // The classes of EditableFieldClasses, in registry order, that accept the value and may be placed
  // in the parent.
  static std::unique_ptr<std::vector<TClass>> ListApplicableFieldKinds(const TFieldValueInfo& info,
                                                                     TCustomScenarioEntity* parent);

  // --- class functions, through the class's registration (the nearest registered ancestor) ---
  static void GetFieldKindCaption(TClass self, std::string& text);
  static void GetFieldIconName(TClass self, std::string& text);
  static int32_t GetPlacePriority(TClass self);
  // A class registered without AcceptsValue or CanPlaceIn raises "Abstract Error".
  static bool AcceptsValueOf(TClass cls, const TFieldValueInfo& info);
  static bool CanPlaceInOf(TClass cls, TCustomScenarioEntity* parent);
  static void FieldKindCaptionOf(TClass cls, std::string& text);
  static void FieldIconNameOf(TClass cls, std::string& text);
  static int32_t PlacePriorityOf(TClass cls);

  // --- virtual operations it adds, in slot order ---
  virtual void BeginEdit() {}
  virtual void DetachDataPart() {}
  // The value source gets the field's data source and session, and its events are wired; then
  // UpdateLinkedLabel (also without a value source).
  virtual void AttachDataPart();
  virtual void ShowValue() {}
  virtual void UpdateControlState() { UpdateLinkedLabel(); }

  // --- overrides ---
  void VisualCreated() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  bool IsEditable() const override;
  void UpdateView() override;
  void ModeChanged() override;
  // The value source's address; "Поле ввода/вывода" without one.
  void GetCaption(std::string& text) override;
  void GetDesignHint(std::string& text) override;
  void ListPropPanels(std::vector<TClass>& panels) override;

  static void DeclareProperties(TPropertyDeclarer<TEditableDataFieldCustom>& d);

private:
  // ForceUpdateAfterEdit: every source of the directory refreshed with its slaves in one call.
  void ForceUpdate();

  std::unique_ptr<TCustomDataPart> data_part_;
  bool force_update_after_edit_ = false;
  std::unique_ptr<TScenarioNotifier> notifier_;
};

// The class functions a field kind declares, kept with its registration.
struct TFieldKindFunctions {
  bool (*AcceptsValue)(TClass self, const TFieldValueInfo& info) = nullptr;
  bool (*CanPlaceIn)(TClass self, TCustomScenarioEntity* parent) = nullptr;
  void (*GetFieldKindCaption)(TClass self, std::string& text) = nullptr;
  void (*GetFieldIconName)(TClass self, std::string& text) = nullptr;
  int32_t (*GetPlacePriority)(TClass self) = nullptr;
};

// Registers the class in EditableFieldClasses with the functions, under the registry's rules.
void RegisterEditableFieldClass(TClass cls, const TFieldKindFunctions& functions);
template <class T>
void RegisterEditableFieldClass() {
  RegisterEditableFieldClass(T::StaticClass(), {&T::AcceptsValue, &T::CanPlaceIn, &T::GetFieldKindCaption,
                                                &T::GetFieldIconName, &T::GetPlacePriority});
}

// "Свойства поля ввода/вывода", image "list:apply".
class TDataFieldPropPanel : public TSEPropPanel {
  QX_CLASS(TDataFieldPropPanel, TSEPropPanel)

public:
  explicit TDataFieldPropPanel(TComponent* owner);
  TQXCheckBox* ForceUpdateBox() const { return force_update_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TEditableDataFieldCustom* Field() const { return dynamic_cast<TEditableDataFieldCustom*>(Entity()); }

  TQXCheckBox* force_update_box_ = nullptr;
};

// Hosts the notifier's page on the field's notifier, under that page's caption and image.
class TDataFieldNotifyPropPanel : public TSEPropPanel {
  QX_CLASS(TDataFieldNotifyPropPanel, TSEPropPanel)

public:
  explicit TDataFieldNotifyPropPanel(TComponent* owner);
  TScenarioNotifierPropPanel* NotifierPage() const { return notifier_page_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TScenarioNotifierPropPanel* notifier_page_ = nullptr;
};

}  // namespace qx
