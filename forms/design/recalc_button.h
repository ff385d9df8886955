// The recalculation button: pressed in run mode it asks the server to compute values again, one
// command per option (a data source of the form by its directory index, an attribute and a kind:
// 0 reinitialise, 1 recalculate a single value, 2 recalculate a list of values), then reloads
// every page of the session. Its options are stored with the form as the named value "Options".
// TRecalcPlugin places it from the designer ("PlaceRecalcButton"); TRecalcActionMapper offers that
// on the form designer's containers; TRecalcPropPanel edits the options, one at a time in
// TRecalcOptionDialog.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "forms/core/stored_list.h"
#include "forms/design/action_buttons.h"
#include "model/om/om_addresses.h"

namespace qx {

class TCustomDataSource;
class TDSDirectory;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXData;
class TQXTree;

// "Реинициализация", "Пересчет одиночного значния", "Пересчет списка значений"; empty for another
// kind.
std::string RecalcKindName(uint8_t kind);

// Record: 1 INT Kind, 2 INT DirectoryIndex, 3 the attribute address's value cell when set.
class TRecalcOption : public TStoredListItem {
public:
  int32_t DirectoryIndex = 0;
  std::unique_ptr<TOMAttrAddr> AttrAddr;
  uint8_t Kind = 0;

  std::unique_ptr<TStoredListItem> CreateSame() const override { return std::make_unique<TRecalcOption>(); }
  void SaveTo(TObjMaker& maker) const override;
  // A stored address that is no attribute address raises.
  void LoadFrom(TObjMaker& maker) override;
  void Assign(const TStoredListItem& source) override;
};

class TRecalcOptions : public TStoredList {
public:
  std::unique_ptr<TStoredList> CreateSame() const override { return std::make_unique<TRecalcOptions>(); }
  std::unique_ptr<TStoredListItem> CreateItem() const override { return std::make_unique<TRecalcOption>(); }
  TRecalcOption* Option(int32_t index) const { return static_cast<TRecalcOption*>(Item(index)); }
};

class TRecalcButton : public TDActionButton {
  QX_CLASS(TRecalcButton, TDActionButton)

public:
  explicit TRecalcButton(TComponent* owner);
  ~TRecalcButton() override;

  TRecalcOptions* Options() const { return options_.get(); }
  void SetOptions(std::unique_ptr<TRecalcOptions> options) { options_ = std::move(options); }

  // In run mode with options, under the long job "Пересчёт": for each option in order, its
  // source's open modification applied and command 19 sent; then the session's group reloads
  // everything. An invalid address raises "Адрес атрибута некорректный" (no reload); a missing
  // source is logged on "DP_Recalc" and skipped.
  void Execute() override;
  // "Пересчет", image "calc::::apply".
  void CreateVisual() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // The inherited pages, then TRecalcPropPanel.
  void ListPropPanels(std::vector<TClass>& panels) override;

private:
  std::unique_ptr<TRecalcOptions> options_;
};

class TRecalcPlugin : public TCoreClientPlugin {
  QX_CLASS(TRecalcPlugin, TCoreClientPlugin)

public:
  explicit TRecalcPlugin(TCustomApplication* application);
  ~TRecalcPlugin() override;

  static TRecalcPlugin* Current();
  TDesignAction* PlaceAction() const { return place_action_; }
  void SessionStarted() override;

private:
  TDesignAction* place_action_ = nullptr;
};

class TRecalcActionMapper : public TCustomActionMapper {
  QX_CLASS(TRecalcActionMapper, TCustomActionMapper)

public:
  explicit TRecalcActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// "Пересчёт": the options as a tree ("Тип перерасчета", "Источник данных", "Атрибут", "Тип
// значения атрибута"), "Добавить пересчет" and "Удалить пересчет". Edits its own copy; applying
// gives the button a copy.
class TRecalcPropPanel : public TSEPropPanel {
  QX_CLASS(TRecalcPropPanel, TSEPropPanel)

public:
  explicit TRecalcPropPanel(TComponent* owner);

  TQXTree* Tree() const { return tree_; }
  TQXAction* AddAction() const { return add_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  TRecalcOptions& EditedOptions() { return options_; }

  bool LoadValues() override;
  bool ApplyChanges() override;
  // A new option on the button's own source, through the option dialog.
  void AddOption();
  void DeleteOption();

private:
  void AddRow(TRecalcOption* option);
  void UpdateActions();

  TRecalcOptions options_;
  std::vector<std::pair<TQXCustomTreeItem*, TRecalcOption*>> rows_;
  TDSDirectory* directory_ = nullptr;
  TQXTree* tree_ = nullptr;
  TQXAction* add_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
};

// "Перерасчет": one option's kind ("Тип перерасчета"), source ("Источник данных": the sources of
// the button's form directory) and attribute ("Атрибут", chosen in the entity dialog over the
// source's class). A change of kind or source clears the attribute; Ok is enabled only while the
// attribute is a valid address.
class TRecalcOptionDialog : public TQXPropDialog {
  QX_CLASS(TRecalcOptionDialog, TQXPropDialog)

public:
  explicit TRecalcOptionDialog(TComponent* owner);

  // Set before showing; not owned.
  TRecalcOption* Option = nullptr;
  TScenarioEntity* Button = nullptr;

  TQXComboBox* KindBox() const { return kind_box_; }
  TQXComboBox* SourceBox() const { return source_box_; }
  TQXData* AttrField() const { return attr_field_; }
  const TOMAttrAddr* ChosenAttr() const { return attr_.get(); }
  // Shows the address in the field (nil clears it) and updates Ok.
  void SetChosenAttr(std::unique_ptr<TOMAttrAddr> attr);
  // The entity dialog over the selected source's class; a chosen attribute goes to the field.
  void ChooseAttr();

protected:
  void BeforeShow() override;
  bool Apply() override;

private:
  TCustomDataSource* SelectedSource() const;
  void UpdateOk();

  TQXComboBox* kind_box_ = nullptr;
  TQXComboBox* source_box_ = nullptr;
  TQXData* attr_field_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attr_;
  bool loading_ = false;
};

// Edits the option in the dialog next to the button; true on Ok.
bool EditRecalcOption(TRecalcOption& option, TScenarioEntity* button);

// The unit "DP_Recalc": the plug-in, the mapper and the button's entity class.
void RecalcInitialize();

}  // namespace qx
