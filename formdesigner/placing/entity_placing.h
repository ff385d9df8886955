// Placing object-model attributes on a form, a report page or a text report as ready-made scenario
// entities (unit "DP_OMEntities"). The designer's command "Разместить сущность" asks the placing
// wizard (place_wizard.h) which attributes of the current data source's class to place and as
// which view; each view kind (TPlaceAttrView) makes its entity with a value source, or with an own
// data source linked to the current one through the attribute, and the entities are laid out on
// the designer's grid from the point where the context menu was opened. "Свойства сущности" opens
// the property dialog of the selected entity.
//
// View kinds, lower priority preferred:
//   TDFView              one per editable-field class; the class's own caption, icon, tests and
//                        priority
//   TDFClassPanel        "Панель класса", a panel over a reference; form designer, place kind 1, 2
//   TDFGrid              "Таблица", a grid over a list; form designer, place kind 1, 2
//   TDFReportGrid        "Отчетная таблица", a report table with header, line and footer over a
//                        list; report page, place kind 2, 3
//   TDFRepTextVertTable  "Вертикальный список", a text list over a list; text report, place kind 2, 3
// The four last have priority 2. Views of equal priority keep the order they were listed in.
//
// Errors (EQXException, not quiet): "Нет источника данных", "Не удалось найти поле ввода/вывода
// подходящего типа", "IDE <> 0 and Struct <> vsArray", and for a panel, grid, report table or text
// list asked for with an outgoing functional the two refusals of kPanelOutFuncRefusal and
// kGridOutFuncRefusal; errors of the data-source link pass through.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_part.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TCustomDataSource;
class TOMAttr;
class TOMAttrAddr;
class TOMDesignPlaceEntityDialog;
class TOMType;
class TSEPropDialog;

extern const char kNoDataSourceError[];
extern const char kNoFittingViewError[];
extern const char kElementOfNonArrayError[];
extern const char kPanelOutFuncRefusal[];
extern const char kGridOutFuncRefusal[];

// What a view kind's CreateEntity gets.
struct TPlaceAttrParams {
  // The source to bind to, or to link the entity's own source from.
  TCustomDataSource* DataSource = nullptr;
  // Receives the new entity.
  TScenarioEntity* Parent = nullptr;
  // The placed attribute, element included; the view copies what it keeps.
  const TOMAttrAddr* AttrAddr = nullptr;
  // The class chosen on the wizard's "Уточните класс", or nil.
  TOMType* RefinedClass = nullptr;
  // Registry index of the outgoing functional; 0 none.
  int32_t OutFunc = 0;
};

// A kind of entity an attribute can be placed as.
class TPlaceAttrView {
public:
  virtual ~TPlaceAttrView() = default;
  virtual void GetCaption(std::string& text) = 0;
  virtual void GetImageName(std::string& text) = 0;
  virtual bool AcceptsValue(const TFieldValueInfo& info) = 0;
  virtual bool CanPlaceIn(TCustomScenarioEntity* target) = 0;
  // The new entity, a child of params.Parent, activated; on an error nothing is left behind.
  virtual TScenarioEntity* CreateEntity(const TPlaceAttrParams& params) = 0;
  virtual int32_t GetPriority() = 0;
};

using TPlaceViews = std::vector<std::unique_ptr<TPlaceAttrView>>;

// An input/output field of one class of the editable-field registry with a TDPAttr value source.
// The value source is the class registered for the attribute's type (RegisterPlacedAttrPart).
// A date attribute (the standard date type or one below it) gets its "SelectDate" action selected;
// a reference field takes the refined class as its successor class.
class TDFView : public TPlaceAttrView {
public:
  explicit TDFView(TClass field_class) : field_class_(field_class) {}
  TClass FieldClass() const { return field_class_; }
  void GetCaption(std::string& text) override;
  void GetImageName(std::string& text) override;
  bool AcceptsValue(const TFieldValueInfo& info) override;
  bool CanPlaceIn(TCustomScenarioEntity* target) override;
  TScenarioEntity* CreateEntity(const TPlaceAttrParams& params) override;
  int32_t GetPriority() override;

private:
  TClass field_class_;
};

// A decoration panel over an own object source: the refined class or the attribute's value type,
// a list exactly when the attribute is the backward end of a relation.
class TDFClassPanel : public TPlaceAttrView {
public:
  void GetCaption(std::string& text) override { text = "Панель класса"; }
  void GetImageName(std::string& text) override { text = "panel:classes"; }
  bool AcceptsValue(const TFieldValueInfo& info) override;
  bool CanPlaceIn(TCustomScenarioEntity* target) override;
  TScenarioEntity* CreateEntity(const TPlaceAttrParams& params) override;
  int32_t GetPriority() override { return 2; }
};

// A grid over a list source made by the grid's directory owner.
class TDFGrid : public TPlaceAttrView {
public:
  void GetCaption(std::string& text) override { text = "Таблица"; }
  void GetImageName(std::string& text) override { text = "grid"; }
  bool AcceptsValue(const TFieldValueInfo& info) override;
  bool CanPlaceIn(TCustomScenarioEntity* target) override;
  TScenarioEntity* CreateEntity(const TPlaceAttrParams& params) override;
  int32_t GetPriority() override { return 2; }
};

// A report table 150 high over an own list source, with a header, a data line and a footer of 50
// each.
class TDFReportGrid : public TPlaceAttrView {
public:
  void GetCaption(std::string& text) override { text = "Отчетная таблица"; }
  void GetImageName(std::string& text) override { text = "grid"; }
  bool AcceptsValue(const TFieldValueInfo& info) override;
  bool CanPlaceIn(TCustomScenarioEntity* target) override;
  TScenarioEntity* CreateEntity(const TPlaceAttrParams& params) override;
  int32_t GetPriority() override { return 2; }
};

// A text report's list over an own list source.
class TDFRepTextVertTable : public TPlaceAttrView {
public:
  void GetCaption(std::string& text) override { text = "Вертикальный список"; }
  void GetImageName(std::string& text) override { text = "grid"; }
  bool AcceptsValue(const TFieldValueInfo& info) override;
  bool CanPlaceIn(TCustomScenarioEntity* target) override;
  TScenarioEntity* CreateEntity(const TPlaceAttrParams& params) override;
  int32_t GetPriority() override { return 2; }
};

// What an attribute's value looks like to the view kinds: a relation end is a data address, else
// the value type's atom class; an element (element_index non-zero) of an array is one value, of
// anything else kElementOfNonArrayError; through an outgoing functional (out_func non-zero) the
// functional's result type and shape. No atom class: the info's AtomClass stays nil.
TFieldValueInfo AttrValueInfo(TOMAttr* attr, int32_t element_index, int32_t out_func);

// The views that accept the attribute's value and can be placed in the target, by ascending
// priority, equal priorities in the order of views; not owning. Empty without an atom class.
std::vector<TPlaceAttrView*> ApplicableViews(const TPlaceViews& views, TOMAttr* attr, int32_t element_index,
                                             TCustomScenarioEntity* target, int32_t out_func);

// The value-source class a field placed on an attribute of the type with the GUID, or of a type
// below it, gets instead of TDPAttr (a descendant of TDPAttr, registered in DataPartClasses): the
// unit that owns the class registers it, a second registration for one GUID replaces the first.
// Without one, or while the model has no such type, the field gets a TDPAttr.
void RegisterPlacedAttrPart(const std::string& type_guid, TClass part_class);

// One TDFView per class of the editable-field registry in its order, then a class panel, a grid, a
// report table and a text list.
TPlaceViews StandardPlaceViews();

class TDesignOMEntityPlugin : public TCoreClientPlugin {
  QX_CLASS(TDesignOMEntityPlugin, TCoreClientPlugin)

public:
  // The texts and the two actions (design kinds 2, 3, 4; no shortcut).
  explicit TDesignOMEntityPlugin(TCustomApplication* application);
  ~TDesignOMEntityPlugin() override;
  // The current plug-in; nil outside its life.
  static TDesignOMEntityPlugin* Current();

  TDesignAction* PlaceAction() const { return place_action_; }
  TDesignAction* SEPropsAction() const { return se_props_action_; }

  // Both actions join the session's.
  void SessionStarted() override;

  // The placing of the selection's entity (see the .cpp); the new entities, the last focused.
  // Cancelled: none, and nothing changed.
  std::vector<TScenarioEntity*> PlaceExecute();
  // The property dialog of the selected entity next to its visual; OK refreshes the entity's view.
  // Nothing without a selected entity.
  void SEPropsExecute();

  // Run the wizard and the property dialog modally; true for OK. Tests answer them.
  std::function<bool(TOMDesignPlaceEntityDialog& wizard)> RunWizard;
  std::function<bool(TSEPropDialog& dialog)> RunPropDialog;

private:
  TDesignAction* place_action_ = nullptr;
  TDesignAction* se_props_action_ = nullptr;
};

class TDOMEActionMapper : public TCustomActionMapper {
  QX_CLASS(TDOMEActionMapper, TCustomActionMapper)

public:
  explicit TDOMEActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  // Placing where the entity can hold others and its directory has sources; the property dialog
  // where the entity lists pages; the decoration panel where the place kind is 1 or 2.
  void MapActions() override;
};

// The unit: the plug-in and its mapper.
void EntityPlacingInitialize();

}  // namespace qx
