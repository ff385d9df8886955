// Property templates (unit "TemplateProp"): a template is a named set of property values that the
// designer applies to components in one step, like a style. Every component gets the property
// "Шаблон свойств" (TTemplatePropAdapter), whose value is the set of all the component's current
// values; its tool-bar editor lists the user's templates, and choosing one writes the template's
// active values into the component (for a selection, into every selected component). Templates are
// made from a component's current values in an edit dialog and kept per user by
// TPropTemplatePlugin, stored when the session ends.
//
// Stored forms (object blobs, 1-based fields):
//   value       1 STR Id; 2 the value's cell (a copy); 3 BOOL Active
//   value set   1 a record whose fields 1..n are the value records, in order; 2 STR Name
//   list        fields 1..n: the value-set records of the templates, in order
// The list lives packed in the configuration store "TPropTemplatePlugin", value "Templates";
// TCPropTemplate's cell is the packed value-set record.
//
// A stored list that cannot be read does not stop the session: the error is logged, the session
// starts with no templates, and the stored value stays as it is until templates are stored again.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "forms/design/prop_framework.h"
#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "foundation/containers/containers.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXComboBox;
class TQXEdit;
class TQXPopupMenu;
class TQXTree;
class TQXCustomTreeItem;

constexpr const char* kTemplatePropId = "98E993575A8542CC8E87D90B6BF3CAAF";
constexpr const char* kTemplatePropCaption = "Шаблон свойств";
constexpr const char* kNoTemplateCaption = "[ Не по шаблону ]";
constexpr const char* kTemplatesStore = "TPropTemplatePlugin";
constexpr const char* kTemplatesValue = "Templates";

// One stored value of a property.
class TPropValue : public TObject {
public:
  std::string Id;
  // Made by the property's SaveValue; owned.
  TCellHolder Value;
  // The value belongs to the template (false when made from a property).
  bool Active = false;
};

// A set of values; as a template it applies through its active values only.
class TComValues : public TObject {
public:
  std::string Name;

  // The name and a copy of every value.
  void Assign(const TComValues& source);
  // A copy; nil for nil.
  static std::unique_ptr<TComValues> Clone(const TComValues* source);
  // Appends an inactive value of the property's Id and SaveValue.
  void AddFromProp(const TComPropCustom& prop);
  // The first value of the Id (exact), or nil.
  TPropValue* Find(const std::string& id) const;
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }
  TPropValue* ValueAt(int32_t index) const { return values_.at(static_cast<size_t>(index)).get(); }
  void Clear() { values_.clear(); }

  // The value-set record at the maker's current place; the values replace what was there.
  void LoadFrom(TObjMaker& maker);
  void SaveTo(TObjMaker& maker) const;

  // Every active value of the template has a value of the same Id in values whose cell is
  // byte-equal; a template without an active value matches everything.
  static bool MatchesTemplate(const TComValues& templ, const TComValues& values);

private:
  std::vector<std::unique_ptr<TPropValue>> values_;
};

// The templates, owning them.
class TTemplateList : public TObjList {
public:
  TTemplateList() : TObjList(okObject) {}
  TComValues* GetTemplate(int index) const { return ItemAs<TComValues>(Get(index)); }
  // A copy of every set of the source.
  void Assign(const TTemplateList& source);
  // The blob is validated first; a blob that is no list raises the blob's and cells' errors and
  // leaves the list as it was.
  void LoadFromCell(const PCell cell);
  // A new packed blob; the caller owns it.
  TCellHolder SaveToCell() const;
};

class TCPropTemplate : public TComPropCustom {
  QX_CLASS(TCPropTemplate, TComPropCustom)

public:
  TComValues* Values() const { return values_.get(); }
  // Takes the set (the old one freed) and always notifies the editors.
  void SetValue(std::unique_ptr<TComValues> values);

  // No inspector editor.
  TListPropEditor* CreateListEditor() override { return nullptr; }
  TTBPropEditor* CreateToolbarEditor() override;
  // A copy of the source's set (invalid cast for another kind).
  void AssignFrom(const TComPropCustom& source) override;
  // The packed value-set record; an empty record without a set.
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;

private:
  std::unique_ptr<TComValues> values_;
};

// Offers the template property on every component.
class TTemplatePropAdapter : public TComPropAdapter {
  QX_CLASS(TTemplatePropAdapter, TComPropAdapter)

public:
  TTemplatePropAdapter();
  static bool Supports(TObject*) { return true; }
  // A snapshot of every other property of the component, none active, unnamed.
  void ReadProp(TComPropCustom* prop) override;
  // Each other property with an active value in the set takes it and fires Changed.
  void WriteProp(TComPropCustom* prop) override;
};

// The template property's tool-bar editor: the templates in a combo with an edit button.
class TTemplateTBEditor : public TTBPropEditor {
  QX_CLASS(TTemplateTBEditor, TTBPropEditor)

public:
  TTemplateTBEditor();
  ~TTemplateTBEditor() override;

  TQXComboBox* Combo() const { return combo_; }
  TQXPopupMenu* Menu() const { return menu_; }
  TQXAction* AddAction() const { return add_action_; }
  TQXAction* EditListAction() const { return edit_list_action_; }
  TControl* GetControl() override;
  // The first template matching the property's set, else "[ Не по шаблону ]".
  void UpdateFromProp() override;
  void UpdateEnabled() override;
  // The items again from the plug-in's templates.
  void FillItems();
  // An item carrying a template chosen: a copy of it becomes the property's set, PropChanged.
  void ItemChosen();
  // "Добавить шаблон" and "Редактировать список шаблонов".
  void AddTemplate();
  void EditTemplates();

private:
  void TemplatesChanged(TObject* sender, intptr_t param);
  TCPropTemplate* Template() const;

  TQXComboBox* combo_;
  TQXPopupMenu* menu_;
  TQXAction* add_action_;
  TQXAction* edit_list_action_;
  TSignalConnections* connections_;
  bool filling_ = false;
};

// Edits a set given by its caller (not owned): its name and which of its values are active.
class TTemplateEditDialog : public TQXPropDialog {
  QX_CLASS(TTemplateEditDialog, TQXPropDialog)

public:
  explicit TTemplateEditDialog(TComponent* owner);
  ~TTemplateEditDialog() override;

  TComValues* Values = nullptr;
  TQXEdit* NameEdit() const { return name_edit_; }
  TQXTree* AvailableList() const { return available_; }
  TQXTree* ChosenList() const { return chosen_; }
  TQXAction* ChooseAction() const { return choose_action_; }
  TQXAction* UnchooseAction() const { return unchoose_action_; }

  // The caption a value's item shows: the display caption of the property of its Id, or the Id
  // itself when no adapter offers that Id any more.
  std::string CaptionOf(const TPropValue& value) const;
  void Choose();
  void Unchoose();
  void UpdateActions();

  void BeforeShow() override;
  // The set's name := the edit's text.
  bool Apply() override;

private:
  void Move(TQXTree* from, TQXTree* to, bool active);
  void AddItem(TQXTree* list, TPropValue* value);

  TQXEdit* name_edit_;
  TQXTree* available_;
  TQXTree* chosen_;
  TQXAction* choose_action_;
  TQXAction* unchoose_action_;
  std::unique_ptr<TPropList> all_props_;
};

// Edits a template list given by its caller (not owned), new templates starting from StartValues.
class TTemplListDialog : public TQXPropDialog {
  QX_CLASS(TTemplListDialog, TQXPropDialog)

public:
  explicit TTemplListDialog(TComponent* owner);
  ~TTemplListDialog() override;

  TTemplateList* Templates = nullptr;
  const TComValues* StartValues = nullptr;
  TQXTree* Tree() const { return tree_; }
  TQXAction* CreateAction() const { return create_action_; }
  TQXAction* ChangeAction() const { return change_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }

  TComValues* SelectedTemplate() const;
  void CreateTemplate();
  void ChangeTemplate();
  void DeleteTemplate();
  void UpdateActions();

  void BeforeShow() override;

private:
  void Fill();
  void TreeClicked(TObject* sender, intptr_t param);

  TQXTree* tree_;
  TQXPopupMenu* menu_;
  TQXAction* create_action_;
  TQXAction* change_action_;
  TQXAction* delete_action_;
};

class TPropTemplatePlugin : public TCoreClientPlugin {
  QX_CLASS(TPropTemplatePlugin, TCoreClientPlugin)

public:
  explicit TPropTemplatePlugin(TCustomApplication* application);
  ~TPropTemplatePlugin() override;

  TTemplateList& Templates() { return templates_; }
  TSignal* TemplatesChangedSignal() const { return templates_changed_; }
  void NotifyTemplatesChanged();

  // Loads the stored list when there is one; a list that cannot be read is logged and left
  // stored, the session starting with no templates.
  void SessionStarted() override;
  // Stores the packed list when it differs from the stored one; a list whose stored value could
  // not be read at the start and that nobody changed stays as stored.
  void SessionStopped() override;

private:
  TTemplateList templates_;
  TSignal* templates_changed_;
  bool keep_stored_ = false;
};

// The one plug-in while it lives; nil otherwise.
TPropTemplatePlugin* PropTemplatePlugin();

// The unit's initialization: the adapter in the manager, the plug-in class registered.
void PropTemplatesInitialize();

}  // namespace qx
