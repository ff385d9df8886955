/*
 * Fills drop-down trees with the model's types, or a flat list with precisions, and converts
 * between the chosen item and the value it stands for. Type items carry the type they show, so
 * GetSelectedTypeAddr and SelectTypeAddr can go from item to address and back; precision items
 * carry an integer instead. Types are looked up in OMGlobal while filling, so TypeID has to be set
 * before TExactnessCombo::Fill.
 */
#include "forms/core/type_combos.h"

#include <vector>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"

namespace qx {

namespace {

// The drop-down tree as a hierarchy: only the text highlighted, lines and buttons, the default
// indent, quick search.
void ShowAsHierarchy(TQXTree* tree) {
  tree->SetRowSelect(false);
  tree->SetShowLines(true);
  tree->SetShowButtons(true);
  tree->SetIndent(24);
  tree->QuickSearchAction()->SetEnabled(true);
}

// An item of the type under the parent, its descendants below it to the full depth.
void AddTypeItem(TObject* parent, TOMType* type) {
  auto* item = new TQXTreeItem(parent, "", "");
  // The item above is made with empty texts because this call supplies caption and icon; the
  // binding is what GetSelectedTypeAddr later reads back.
  SetControlEntity(item, type, kEntityIcon | kEntityCaption | kEntityBind);
  // NextChildType steps from nullptr to the first child and returns false after the last, so a
  // type without children ends the recursion at once.
  for (TOMType* child = nullptr; type->NextChildType(child);) AddTypeItem(item, child);
}

struct TExactnessItem {
  const char* Caption;
  int32_t Value;
};

// A number's Value is its count of decimal places, so the step is 10 to the power of minus Value:
// 3 gives 0,001, 0 gives 1 and -2 gives 100. The 10 of the first item means no limit.
const std::vector<TExactnessItem> kNumberItems = {{"Без ограничения", 10}, {"0,0001", 4}, {"0,001", 3},
                                                  {"0,01", 2},             {"0,1", 1},    {"1", 0},
                                                  {"10", -1},              {"100", -2},   {"1000", -3}};
// The three lists of units share one scale, so a unit has the same Value wherever it occurs: a day
// is 3 for dates and events, an hour is 4 for times and events.
const std::vector<TExactnessItem> kDateItems = {{"До дня", 3}, {"До месяца", 2}, {"До года", 1}, {"До столетия", 0}};
const std::vector<TExactnessItem> kTimeItems = {{"До секунды", 6}, {"До минуты", 5}, {"До часа", 4}};
const std::vector<TExactnessItem> kEventItems = {{"До секунды", 6}, {"До минуты", 5}, {"До часа", 4},
                                                 {"До дня", 3},     {"До месяца", 2}, {"До года", 1},
                                                 {"До столетия", 0}};

}  // namespace

const TOMTypeAddr* GetSelectedTypeAddr(const TQXComboBox& combo) {
  TQXCustomTreeItem* item = combo.SelectedItem();
  // An item bound to some other kind of entity gives nullptr too, because of the dynamic_cast.
  return item != nullptr ? dynamic_cast<const TOMTypeAddr*>(GetControlEntity(item)) : nullptr;
}

void SelectTypeAddr(TQXComboBox& combo, const TOMTypeAddr* type_addr) {
  combo.SetSelected(type_addr != nullptr ? FindTreeItemOfEntity(*combo.Tree(), type_addr) : nullptr);
}

// --- TQXTypeHierarchyCombo ---

TQXTypeHierarchyCombo::TQXTypeHierarchyCombo(TComponent* owner) : TQXComboBox(owner) {
  ShowAsHierarchy(Tree());
  tree_manager_ = new TOMTypeHierarchyTreeManager(this);
  tree_manager_->SetTree(Tree());
}

TQXTypeHierarchyCombo::~TQXTypeHierarchyCombo() = default;

void TQXTypeHierarchyCombo::Refill() {
  // The chosen item may go with the refill: the choice is kept by its address.
  std::unique_ptr<TOMTypeAddr> chosen;
  if (const TOMTypeAddr* addr = GetSelectedTypeAddr(*this)) chosen = addr->Clone();
  SetSelected(nullptr);
  tree_manager_->Refill(nullptr);
  Tree()->FullExpand();
  if (chosen != nullptr) SelectTypeAddr(*this, chosen.get());
}

// --- TOMTypesCombo ---

TOMTypesCombo::TOMTypesCombo(TComponent* owner) : TQXComboBox(owner) {
  ShowAsHierarchy(Tree());
  Tree()->SetFrame(fsSolid);
  Tree()->SetFrameWidth(1);
  {
    // Below the tree in the drop-down's column (no spacing).
    TLayoutGuard guard;
    SetCurrentLayout(DropPanel()->OwnLayout());
    all_types_ = CreateCheckBox("Показать все типы", nullptr);
  }
  all_types_->SetColor(Tree()->Color());
  // As the drop-down's list, a click on it leaves the focus with the combo: the focus moving
  // away would close the drop-down, and the keys of a quick search go on into the list.
  all_types_->SetOption(poFocusable, false);
  all_types_->SetOption(poAlwaysFocused, true);
  // Toggling the box ends with nothing chosen, even if the new list still offers the earlier type.
  all_types_->OnChange = [this](TObject*) {
    Refill();
    SetSelected(nullptr);
  };
}

TOMTypesCombo::~TOMTypesCombo() = default;

void TOMTypesCombo::GetDropSize(TSize& size) {
  TQXComboBox::GetDropSize(size);
  size.cy = 200;
}

void TOMTypesCombo::Refill() {
  if (all_types_->Checked())
    FillAllTypes();
  else
    FillBasicTypes();
  Tree()->FullExpand();
}

void TOMTypesCombo::FillAllTypes() {
  // Cleared before the model is looked up, so without a model the list ends up empty and not
  // stale.
  Clear();
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) return;
  // Updates are held until the whole tree is in; the early return sits above this line so that
  // BeginUpdate is not left open.
  Tree()->BeginUpdate();
  for (int32_t root_idt : {kIDTAtomic, kIDTClassRoot})
    if (TOMType* root = global->TypeByID(root_idt))
      for (TOMType* child = nullptr; root->NextChildType(child);) AddTypeItem(Tree(), child);
  Tree()->EndUpdate();
}

void TOMTypesCombo::FillBasicTypes() {
  Clear();
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) return;
  Tree()->BeginUpdate();
  for (int32_t idt : {kIDTString, kIDTLogic, kIDTDate, kIDTNumber})
    if (TOMType* type = global->TypeByID(idt)) AddTypeItem(Tree(), type);
  Tree()->EndUpdate();
}

// --- TExactnessCombo ---

void TExactnessCombo::Fill() {
  Clear();
  TOMGlobal* global = OMGlobal();
  // A TypeID of 0, the initial value, or one the model does not know leaves the list empty.
  TOMType* type = global != nullptr && TypeID > 0 ? global->TypeByID(TypeID) : nullptr;
  if (type == nullptr) return;
  auto isa = [&](int32_t idt) {
    TOMType* other = global->TypeByID(idt);
    return other != nullptr && type->Decl->ISA(other->Decl);
  };
  const std::vector<TExactnessItem>* items = isa(kIDTNumeric) ? &kNumberItems
                                             : isa(kIDTDate)  ? &kDateItems
                                             : isa(kIDTTime)  ? &kTimeItems
                                             : isa(kIDTEvent) ? &kEventItems
                                                              : nullptr;
  if (items == nullptr) return;
  for (const TExactnessItem& item : *items) AddItem(item.Caption, "", item.Value);
}

int32_t TExactnessCombo::GetExactness() const {
  // 0 is also the Value of "1" and "До столетия", so a caller that must tell no choice from those
  // has to look at SelectedItem.
  return SelectedItem() != nullptr ? static_cast<int32_t>(GetSelectedData()) : 0;
}

void TExactnessCombo::SelectExactness(int32_t value) { SelectByData(value); }

}  // namespace qx
