// The variable value source (unit "DP_VarsPart"): TDPVar binds a field to a scenario variable seen
// through the field's data source. The field shows the variable's value and writes a new value
// back into the variable (which marks it changed for the server half) and the source then asks
// for a deferred refresh.
//
// When the value is read again: after the data source's first selection change (later ones are
// not the variable's business), after every change of this variable in the global-variable list,
// after a switch into run mode, and after the variable or the data source changed. A data source
// that has no global-variable list of its own is given the session's.
//
// Also here: the value source's page (TDPVarPropPanel), the designer's plug-in with the action
// that places a field for a variable (TVarsPlugin, "PlaceVarAction"), its mapper and the placement
// dialog (TVarPlaceDialog).
//
// Stored: the published EditMode and "Template", then "VarAddr" (the address's value cell, only
// when there is an address) beside the base's "Actions".
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "forms/fields/data_field.h"
#include "forms/fields/data_part_pages.h"
#include "model/om/om_addresses.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TDSList;
class TDSSelectCombo;
class TSCVarList;
class TType;

class TDPVar : public TDPCustomText {
  QX_CLASS(TDPVar, TDPCustomText)

public:
  explicit TDPVar(TComponent* owner) : TDPCustomText(owner) {}
  // Without owner, for a copy of the address.
  static std::unique_ptr<TDPVar> CreateFor(const TOMVarAddr& var_addr);

  // Nil without an address.
  const TOMVarAddr* VarAddr() const { return var_addr_.get(); }
  // Nothing for the address held; otherwise the old one freed and the new one taken: the value
  // class becomes that of the variable's type (none without an address), the value is read again
  // and the state changed.
  void SetVarAddr(std::unique_ptr<TOMVarAddr> value);
  bool ValueRead() const { return value_read_; }

  // The variable's type (nil without an address or variable) and read options.
  TType* VarType() const;
  uint8_t VarPhysic() const;
  // The data source's global-variable list, given the session's when it has none; nil without a
  // data source.
  TSCVarList* GlobalVarList();

  // --- overrides ---
  bool CanModify() override;
  // Nil for an invalid address; else a value of the variable's type and read options.
  std::unique_ptr<TAtomVal> CreateValue() override;
  // The variable's value through the data source once after each invalidation; cleared without a
  // data source.
  void RefreshValue() override;
  // The inherited step (a modification opened, "Не допустима модификация" outside run mode), then
  // a copy of the value into the variable and a deferred refresh of the source.
  void ApplyValue() override;
  void GetAddressText(std::string& text) override;
  void DataSourceChanged(TClDataSource* old_source) override;
  void GetKindDescription(std::string& text) override { text = "Ввод/вывод значения переменной источника данных"; }
  void Activate() override;
  // The template of the variable's type; empty without an address.
  void GetTemplate(std::string& text) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

  // --- class functions ---
  static void GetKindCaption(TClass, std::string& text) { text = "Переменная"; }
  static TClass GetPropPanelClass(TClass);

  // --- signals ---
  // The global list's change signal: the variable (a TOMVarAddr*) changed.
  void VariableChanged(TObject* sender, intptr_t param);
  // The data source's first selection change; disconnects itself.
  void FirstSelectionChanged(TObject* sender, intptr_t param);
  // The session's design/run switch.
  void SessionModeChanged(TObject* sender, intptr_t param);

private:
  std::unique_ptr<TOMVarAddr> var_addr_;
  bool value_read_ = false;
};

// A combo box "Переменная" of the variables of the value source's global-variable list (empty
// without a data source); applying sets the value source's address to a copy of the chosen one.
class TDPVarPropPanel : public TDataPartPropPanel {
  QX_CLASS(TDPVarPropPanel, TDataPartPropPanel)

public:
  explicit TDPVarPropPanel(TComponent* owner);
  TQXComboBox* VarBox() const { return var_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXComboBox* var_box_ = nullptr;
};

// "Размещение переменной": a data source, one of its global variables, and a field kind that
// suits the variable in the parent entity. OK is enabled only while a kind is chosen.
class TVarPlaceDialog : public TQXPropDialog {
  QX_CLASS(TVarPlaceDialog, TQXPropDialog)

public:
  explicit TVarPlaceDialog(TComponent* owner);
  ~TVarPlaceDialog() override;

  // The sources offered (the caller's), the one proposed and the entity the field goes into;
  // fills the three inputs.
  void Setup(const TDSList* sources, TCustomDataSource* proposed, TCustomScenarioEntity* parent);

  TDSSelectCombo* SourceBox() const { return source_box_; }
  TQXComboBox* VarBox() const { return var_box_; }
  TQXComboBox* KindBox() const { return kind_box_; }

  // --- the result ---
  TCustomDataSource* ChosenSource() const;
  // Nil while no variable is chosen; the dialog's.
  const TOMVarAddr* ChosenVar() const;
  // Nil while no kind is chosen.
  TClass ChosenKind() const;

  // A change of the source refills the variables, of the variable the kinds, of the kind OK.
  void SourceChanged();
  void VarChanged();
  void KindChanged();

private:
  TDSSelectCombo* source_box_ = nullptr;
  TQXComboBox* var_box_ = nullptr;
  TQXComboBox* kind_box_ = nullptr;
  TCustomScenarioEntity* parent_ = nullptr;
  std::vector<TClass> kinds_;
};

// "Переменные": the design action "PlaceVarAction", added to each session as it starts.
class TVarsPlugin : public TCoreClientPlugin {
  QX_CLASS(TVarsPlugin, TCoreClientPlugin)

public:
  explicit TVarsPlugin(TCustomApplication* application);
  ~TVarsPlugin() override;

  TDesignAction* PlaceVarAction() const { return place_var_action_; }
  // The current plug-in; nil outside its life.
  static TVarsPlugin* Current();

  void SessionStarted() override;
  // The selected entity's own sources, "Нет источника данных" without one; the dialog; a field of
  // the chosen kind for the chosen variable, placed at the selection's point (a failure frees it
  // and passes on). Nil when the dialog was cancelled.
  TEditableDataFieldCustom* PlaceVar();
  // Puts the field of the kind for the variable into the entity at the point, on the source; what
  // the dialog's choice leads to.
  TEditableDataFieldCustom* PlaceField(TScenarioEntity* parent, TClass kind, const TOMVarAddr& var_addr,
                                       TCustomDataSource* source, TPoint point);
  // Runs the dialog modally; true for OK. Tests put their own answer here.
  std::function<bool(TVarPlaceDialog& dialog)> RunDialog;

private:
  TDesignAction* place_var_action_ = nullptr;
};

// Offers "PlaceVarAction" for a selected container that has a data source.
class TVarsActionMapper : public TCustomActionMapper {
  QX_CLASS(TVarsActionMapper, TCustomActionMapper)

public:
  explicit TVarsActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The unit "DP_VarsPart": TDPVar in DataPartClasses, the plug-in and the mapper.
void VarsPartInitialize();

}  // namespace qx
