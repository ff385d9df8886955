// The design side of object-map element kinds (unit "DP_MapExt"): the properties dialog of a kind
// with one page per property, the design plug-in whose actions create the four kinds on a map
// type's form and open a kind's properties, and the mapper that offers them only there.
//
// The class constructor lies above this folder: placing a new kind and finding the class of the
// selected entity go through the hooks it registers at its start (MapConstructorHooks).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "controls/dialogs/tree_page_dialog.h"
#include "reports/map/map_dialogs.h"
#include "reports/map/map_kinds.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"

namespace qx {

class TDesignAction;
class TQXCheckBox;
class TQXData;
class TQXImageSelector;
class TQXImagePanel;
class TQXMemo;

// What the class constructor lends the map's design actions.
struct TMapConstructorHooks {
  // The entity placed at the selection's placement point inside the selection's entity.
  std::function<void(TScenarioEntity* entity)> PlaceField;
  // The class of the nearest form entity or class panel above the entity; nil when none.
  std::function<std::unique_ptr<TOMTypeAddr>(TScenarioEntity* entity)> FindClassAddr;
};
TMapConstructorHooks& MapConstructorHooks();

// --- property pages ---

class TDMapAttrPropCustomPanel : public TQXPropPanelCustom {
  QX_CLASS(TDMapAttrPropCustomPanel, TQXPropPanelCustom)

public:
  explicit TDMapAttrPropCustomPanel(TComponent* owner);
  TDMapAttrCustomProperty* Property() const { return property_.get(); }
  // Takes a copy of the property; the caption follows it ("[Свойство пустое]" without one).
  virtual void SetProperty(std::unique_ptr<TDMapAttrCustomProperty> property);
  // The kind whose property the page edits; its super class roots the pickers.
  TCustomDMapAttr* Kind = nullptr;

private:
  std::unique_ptr<TDMapAttrCustomProperty> property_;
};

class TDMapAttrPropPicturePanel : public TDMapAttrPropCustomPanel {
  QX_CLASS(TDMapAttrPropPicturePanel, TDMapAttrPropCustomPanel)

public:
  explicit TDMapAttrPropPicturePanel(TComponent* owner);
  TQXImageSelector* Selector() const { return selector_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXImageSelector* selector_ = nullptr;
};

class TDMapAttrPropTextPanel : public TDMapAttrPropCustomPanel {
  QX_CLASS(TDMapAttrPropTextPanel, TDMapAttrPropCustomPanel)

public:
  explicit TDMapAttrPropTextPanel(TComponent* owner);
  TQXMemo* Memo() const { return memo_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXMemo* memo_ = nullptr;
};

class TDMapAttrPropFlagPanel : public TDMapAttrPropCustomPanel {
  QX_CLASS(TDMapAttrPropFlagPanel, TDMapAttrPropCustomPanel)

public:
  explicit TDMapAttrPropFlagPanel(TComponent* owner);
  TQXCheckBox* Box() const { return box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXCheckBox* box_ = nullptr;
};

class TDMapAttrPropDataValuePanel : public TDMapAttrPropCustomPanel {
  QX_CLASS(TDMapAttrPropDataValuePanel, TDMapAttrPropCustomPanel)

public:
  explicit TDMapAttrPropDataValuePanel(TComponent* owner);
  TDMapAttrDataValueProperty* Value() const { return dynamic_cast<TDMapAttrDataValueProperty*>(Property()); }
  TQXData* AttrField() const { return attr_field_; }
  TQXImagePanel* FuncLabel() const { return func_label_; }
  TQXData* RefField() const { return ref_field_; }

  // The attribute-and-function choice (rooted at the super class).
  void ChooseAttr();
  // The reference attribute chosen in the entity selection dialog.
  void ChooseRef();
  // Only with a reference attribute: the selection options, the default ones when none.
  void EditSetting();
  // Only with a reference attribute: the form options, made for the reference's target class.
  void EditForms();
  // The two fields and the functional's label.
  void Refresh();
  bool LoadValues() override;

private:
  TQXData* attr_field_ = nullptr;
  TQXImagePanel* func_label_ = nullptr;
  TQXData* ref_field_ = nullptr;
};

class TDMapAttrPropsDialog : public TQXTreePageDialog {
  QX_CLASS(TDMapAttrPropsDialog, TQXTreePageDialog)

public:
  explicit TDMapAttrPropsDialog(TComponent* owner) : TQXTreePageDialog(owner) {}
};

// The properties dialog of the kind: false without pages or when cancelled; on OK each property
// takes its page's copy, in order, and the kind applies them.
bool EditKindProperties(TWinControl* parent, TCustomDMapAttr* kind);

// --- the design plug-in and its mapper ---

class TDMapActionsPlugin : public TCoreClientPlugin {
  QX_CLASS(TDMapActionsPlugin, TCoreClientPlugin)

public:
  explicit TDMapActionsPlugin(TCustomApplication* application);
  ~TDMapActionsPlugin() override;
  static TDMapActionsPlugin* Current();
  // "LabelForDMap", "PicForDMap", "LogicPicForDMap", "ValueForDMap", "DMapAttrProps"; nil else.
  TDesignAction* ActionByName(const std::string& name) const;
  void SessionStarted() override;

  // A new kind of the class on the selected entity, placed by the constructor, shown, focused;
  // freed when a step fails.
  TCustomDMapAttr* CreateKind(TClass cls);
  // The selected entity's properties dialog (the entity must be a kind).
  bool EditSelectedKind();

private:
  std::vector<TDesignAction*> actions_;
};

class TDMapActionsMapper : public TCustomActionMapper {
  QX_CLASS(TDMapActionsMapper, TCustomActionMapper)

public:
  explicit TDMapActionsMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The plug-in and the mapper join their registries (the kinds: DPMapExtInitialize).
void DPMapActionsInitialize();
// The unit's start in the program: the kinds, then the plug-in and the mapper.
void DPMapExtUnitInitialize();

}  // namespace qx
