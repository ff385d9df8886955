// The placing wizard "Размещение сущности": the designer picks the data source to place from, one
// or several attributes of its class (or elements of array attributes), optionally, under
// "Дополнительно", an outgoing functional through which a single attribute is shown, the kind of
// entity to make of it, and for a reference to a class with descendants the exact class on a
// second page "Уточните класс". The wizard only collects the choice; the placing command
// (entity_placing.h) places.
//
// The caller sets the source list (SetDSList), DataSource, TargetEntity and Views before running
// it and reads GetSelectedAddrs, GetRefinedClass, ChosenView, OutFunc and DataSource after OK. OK
// is enabled when a field type is chosen or several attributes are, and, where the class can be
// refined, a class is chosen on the second page. Filling the field types lets the errors of
// ApplicableViews through (an element of an attribute that is not an array).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "controls/dialogs/master_dialog.h"
#include "formdesigner/placing/entity_placing.h"

namespace qx {

class TDSList;
class TDSSelectCombo;
class TOMTreeManager;
class TQXCheckBox;
class TQXSpacer;
class TValueList;

// The entity tree's filter word; "Дополнительно" adds kTmSuperclassLinks.
constexpr uint32_t kPlaceEntityTreeFlags = 17144;

class TOMDesignPlaceEntityDialog : public TQXMasterDialog {
  QX_CLASS(TOMDesignPlaceEntityDialog, TQXMasterDialog)

public:
  explicit TOMDesignPlaceEntityDialog(TComponent* owner);
  ~TOMDesignPlaceEntityDialog() override;

  // Owned; filled by the caller.
  TPlaceViews Views;
  TCustomDataSource* DataSource = nullptr;
  TCustomScenarioEntity* TargetEntity = nullptr;
  // Set on apply from the chosen field type; unchanged when none is chosen.
  TPlaceAttrView* ChosenView = nullptr;
  // Registry index of the chosen outgoing functional; 0 none.
  int32_t OutFunc = 0;

  // Takes the list over; the previous one goes.
  void SetDSList(std::unique_ptr<TDSList> list);
  const TDSList* DSList() const { return ds_list_.get(); }
  // Copies of the selected entity-tree addresses in selection order (element -1 as 0).
  std::vector<std::unique_ptr<TOMAttrAddr>> GetSelectedAddrs() const;
  // The class chosen on "Уточните класс" while refining is possible; nil otherwise.
  TOMType* GetRefinedClass() const;
  // Exactly one attribute selected whose value type is a user class with descendants.
  bool CanRefineClass() const;

  TDSSelectCombo* SourceCombo() const { return source_combo_; }
  TQXTree* EntityTree() const { return entity_tree_; }
  TQXTree* OutFuncList() const { return out_func_list_; }
  TQXTree* FieldTypeList() const { return field_type_list_; }
  TQXTree* ClassTree() const { return class_tree_; }
  TQXCheckBox* ExtraCheck() const { return extra_check_; }
  TOMTreeManager* TreeManager() const { return tree_manager_; }
  TQXMasterPage* MainPage() const { return main_page_; }
  TQXMasterPage* ClassPage() const { return class_page_; }
  // The view of each field-type item, in list order.
  std::vector<TPlaceAttrView*> ListedViews() const;

  void BeforeShow() override;
  TQXMasterPage* GetNextPage() override;
  void ShowPage(TQXMasterPage* page) override;
  void UpdateState() override;
  bool Apply() override;

private:
  void SourceChanged();
  void ApplyExtra();
  void FillEntityTree();
  void EntitySelectionChanged();
  void FillOutFuncs();
  void OutFuncChanged();
  void FillFieldTypes();
  void FillClassTree();
  bool IsEntityItemEnabled(TQXCustomTreeItem* item) const;
  // The attribute of the single selected address and its element; nil unless exactly one.
  TOMAttr* SingleAttr(int32_t* element) const;
  static void ClearTree(TQXTree* tree);

  std::unique_ptr<TDSList> ds_list_;
  std::unique_ptr<TValueList> master_link_refs_;
  std::vector<const TOMAttrAddr*> flip_addrs_;
  TOMTreeManager* tree_manager_ = nullptr;
  TQXMasterPage* main_page_ = nullptr;
  TQXMasterPage* class_page_ = nullptr;
  TDSSelectCombo* source_combo_ = nullptr;
  TQXTree* entity_tree_ = nullptr;
  TQXTree* out_func_list_ = nullptr;
  TQXTree* field_type_list_ = nullptr;
  TQXTree* class_tree_ = nullptr;
  TQXSpacer* entity_splitter_ = nullptr;
  TQXSpacer* func_splitter_ = nullptr;
  TQXCheckBox* extra_check_ = nullptr;
  std::vector<std::pair<TQXCustomTreeItem*, int32_t>> out_funcs_;
  std::vector<std::pair<TQXCustomTreeItem*, TPlaceAttrView*>> field_types_;
  bool shown_ = false;
};

}  // namespace qx
