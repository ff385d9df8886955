// The object-model browser: the designer's window over the class model (TOMBrowserDialog
// "Браузер объектной модели") and the plug-in that opens it (TClassBrowserPlugin, "Список классов",
// Ctrl+B, enabled only in a designer's session; several browsers may be open).
//
// The class tree has four groupings: 0 "Наследование" (the descendants of "Класс"), 1 "Владение"
// (under the Superclass, each class under the class its owner reference points to), 2 "Задачи"
// (every live class in a folder named after its task, an empty name for none), 3 "Внешние типы"
// (the descendants of the system class of external data). Deleted classes never show. Beside the
// tree: the selected class's attributes (plain ones, relation ends) and forms; on further tabs the
// value types and the session's global variables.
//
// Adding a class puts its item where the grouping places it and selects it; in grouping 3 the
// tree is filled anew instead (a new class is an external type only when it descends from the
// external data's class, which the creation dialog never makes). Deleting asks "Вы уверены ?"
// first, deletes inside one model change and fills the tree anew; a failing deletion cancels its
// change and leaves the tree as it was.
//
// Stored state (the window's section): "ClassViewMode" (the grouping), "Spacer" and "AttrSpacer"
// (the two split positions, hundredths of a percent), INT cells, read back when present.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/stored_form.h"
#include "model/om/om_addresses.h"
#include "runtime/core/plugins.h"

namespace qx {

class TOMAttrListPanel;
class TOMFormListPanel;
class TOMType;
class TOMTypeListPanel;
class TQXAction;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXPopupMenu;
class TQXSpacer;
class TQXTabControl;
class TQXTree;
class TSCVarList;
class TVarListPanel;

// The groupings of the class tree.
constexpr uint8_t kBrowseInheritance = 0;
constexpr uint8_t kBrowseOwnership = 1;
constexpr uint8_t kBrowseTasks = 2;
constexpr uint8_t kBrowseExternal = 3;

class TOMBrowserDialog : public TQXStoredForm {
  QX_CLASS(TOMBrowserDialog, TQXStoredForm)

public:
  explicit TOMBrowserDialog(TComponent* owner);
  ~TOMBrowserDialog() override;

  uint8_t Mode() const { return mode_; }
  // The grouping and the tree filled anew.
  void SetMode(uint8_t mode);
  // The session's variables for the variables page; not owned.
  TSCVarList* VarList = nullptr;
  // Runs a class dialog modally, true for Ok; by default its Execute.
  std::function<bool(TQXCustomDialog& dialog)> RunDialog;
  // Asks a yes-or-no question; by default a message box.
  std::function<bool(const std::string& caption, const std::string& text)> Ask;

  // The stored state, the grouping shown (no change event), the tree filled, the pages loaded.
  void BeforeShow() override;
  void LoadState(TConfigStore& store) override;
  void SaveState(TConfigStore& store) override;

  // With painting locked: the tree emptied and filled by the grouping, every item expanded.
  void FillTree();
  // The class of the selected item; nil for a folder or without a selection.
  const TOMTypeAddr* SelectedTypeAddr() const;
  // The item bound to the class; nil when the tree shows none.
  TQXCustomTreeItem* ItemOfClass(int32_t idt) const;
  void UpdateActions();
  // The attribute pages and the forms page for the selected class.
  void SelectionChanged();

  // The creation dialog by the grouping; on Ok the new class's item placed and selected.
  void AddClass();
  // After the question: the selected class deleted inside a model change, the tree filled anew.
  void DeleteClass();
  // The class properties of the selected class; on Ok its item's caption and icon renewed.
  void ClassProps();

  TQXTabControl* Tabs() const { return tabs_; }
  TQXTabControl* ClassTabs() const { return class_tabs_; }
  TQXTree* Tree() const { return tree_; }
  TQXComboBox* ModeCombo() const { return mode_combo_; }
  TQXSpacer* Spacer() const { return spacer_; }
  TQXSpacer* AttrSpacer() const { return attr_spacer_; }
  TOMAttrListPanel* AttrPage() const { return attr_page_; }
  TOMAttrListPanel* RelationPage() const { return relation_page_; }
  TOMFormListPanel* FormPage() const { return form_page_; }
  TOMTypeListPanel* TypePage() const { return type_page_; }
  TVarListPanel* VarPage() const { return var_page_; }
  TQXAction* AddAction() const { return add_; }
  TQXAction* DeleteAction() const { return delete_; }
  TQXAction* PropsAction() const { return props_; }
  TQXPopupMenu* TreeMenu() const { return menu_; }

private:
  // The combo shows the grouping without its change event.
  void ShowModeInCombo();
  TQXCustomTreeItem* AddClassItem(TObject* parent, TOMType* type);
  void AddDescendants(TObject* parent, TOMType* type);
  void AddOwned(TObject* parent, TOMType* owner);
  TQXCustomTreeItem* TaskFolder(const std::string& task);
  bool Run(TQXCustomDialog& dialog);
  void PlaceDialog(TQXCustomForm& dialog);

  uint8_t mode_ = kBrowseInheritance;
  TQXTabControl* tabs_ = nullptr;
  TQXTabControl* class_tabs_ = nullptr;
  TQXTree* tree_ = nullptr;
  TQXComboBox* mode_combo_ = nullptr;
  TQXSpacer* spacer_ = nullptr;
  TQXSpacer* attr_spacer_ = nullptr;
  TOMAttrListPanel* attr_page_ = nullptr;
  TOMAttrListPanel* relation_page_ = nullptr;
  TOMFormListPanel* form_page_ = nullptr;
  TOMTypeListPanel* type_page_ = nullptr;
  TVarListPanel* var_page_ = nullptr;
  TQXAction* add_ = nullptr;
  TQXAction* delete_ = nullptr;
  TQXAction* props_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  bool filling_combo_ = false;
};

class TClassBrowserPlugin : public TCoreClientPlugin {
  QX_CLASS(TClassBrowserPlugin, TCoreClientPlugin)

public:
  // The action, disabled, in the application's actions.
  explicit TClassBrowserPlugin(TCustomApplication* application);

  TQXAction* BrowserAction() const { return browser_; }

  // Disabled; in a designer's session on the session's tool bars and enabled.
  void SessionStarted() override;
  void SessionStopped() override;
  // A browser owned by the session in the main panel, next to the action, over the session's
  // variables; shown without waiting. Answers it.
  TOMBrowserDialog* ShowBrowser();

private:
  TQXAction* browser_;
};

// The unit's start-up: the plug-in registered.
void ClassBrowserInitialize();

}  // namespace qx
