// The class constructor's plug-in (the unit "DP_Constructor"): it loads the constructor desktop
// (form type 4) and the constructor forms of classes (type 5), opens the form of a class, places
// new fields, and owns the sixteen designer actions that create classes, attributes and relations
// through the model designer's dialogs, edit their properties and place what no field shows yet.
// TConstructActionMapper decides which of them the selection offers.
//
// Every creating action follows one pattern: the dialog at the selection's screen point, run
// modally (Cancel ends, nothing made); then a new field in the selected entity bound to what the
// dialog made, activated, placed on the grid at the selection's placement point, shown and
// focused. A failure after the field was made frees the field and passes the error on.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "forms/core/form_entity.h"
#include "model/om/om_addresses.h"
#include "modeldesigner/constructor/construct_entities.h"
#include "runtime/client/client_session.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TDesignAction;
class TOMType;
class TQXCustomDialog;
class TSignal;

// Load parameters of a class's constructor form: the class (owned).
class TConstructLoadParams : public TFormLoadParams {
public:
  std::unique_ptr<TOMTypeAddr> TypeAddr;
};

class TConstructorPlugin : public TCustomFormPlugin {
  QX_CLASS(TConstructorPlugin, TCustomFormPlugin)

public:
  // The sixteen actions and the change signal; the plug-in becomes the current one.
  explicit TConstructorPlugin(TCustomApplication* application);
  ~TConstructorPlugin() override;
  // The current plug-in; nil outside its life.
  static TConstructorPlugin* Current();

  // Emitted after "Разместить...": every constructor form and class panel updates its place button.
  TSignal* Changed() const { return changed_; }
  // By name ("CreateAttr", ...); nil for another name.
  TDesignAction* ActionByName(const std::string& name) const;

  // The sixteen actions join the session's in the order of the table.
  void SessionStarted() override;
  // A constructor desktop for form type 4, a constructor form for 5, a task for 6, owned by the
  // parameters' owner (else the session); a TConstructLoadParams's class goes to the entity.
  TCustomFormEntity* CreateFormEntity() override;
  // Forms of type 4 and 5 only.
  void LoadFormEntity() override;

  // The class's open constructor form brought forward; else its form (made when the class has
  // none: type 5, purpose 1) loaded into the session's desktop, the button as invoking control.
  void OpenClassForm(const TOMTypeAddr& class_addr, TComponent* button);
  // The entity placed on the grid at the selection's placement point inside the selection's entity.
  void PlaceField(TScenarioEntity* entity);

  // --- the handlers; each answers the first field made, nil when cancelled or nothing to do ---
  TConstructCustomField* CreateAttrExecute();
  TConstructCustomField* CreateAnalyticExecute();
  // Kinds of the class creation dialog: 2 subclass, 3 class, 4 settings, 6 unitary, 7 transfer.
  TConstructCustomField* CreateClassExecute(int32_t kind);
  TConstructCustomField* CreateRelation(uint8_t rel_kind);
  // Whether the dialog was confirmed.
  bool ClassPropsExecute();
  bool AttrPropsExecute();
  TConstructCustomField* PlaceExecute();

private:
  TDesignAction* AddDesignAction(const std::string& name, const std::string& caption, const std::string& image,
                                 TNotifyEvent on_execute);
  // The session, its selection's entity; nil when either is missing.
  TScenarioEntity* SelectedEntity() const;
  // The dialog in the main window's desktop panel at the selection's screen point.
  void PlaceDialog(TQXCustomDialog& dialog) const;
  // A new field of the class owned by the parent, bound to a copy of the address, made its child,
  // activated, placed, shown and focused; freed again when any step fails.
  TConstructCustomField* AddField(TClass field_class, TScenarioEntity* parent, const TOMAttrAddr& addr);

  TSignal* changed_;
  std::vector<TDesignAction*> actions_;
};

// Offers the constructor's actions for the selection.
class TConstructActionMapper : public TCustomActionMapper {
  QX_CLASS(TConstructActionMapper, TCustomActionMapper)

public:
  explicit TConstructActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The related class of a class-panel field or of a reference may get subclasses: its IDT is none
// of 1, 2, 9, 28, 29, 30.
bool MayHaveSubclasses(int32_t idt);

// The unit "DP_Constructor": the plug-in, the seven entity classes and the mapper.
void ConstructorInitialize();

}  // namespace qx
