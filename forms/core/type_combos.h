// Combo boxes of the designer that offer model types and precisions. Each item of a type combo is
// bound to its type's address (owned by the item; callers copy what they keep).
//
// - TQXTypeHierarchyCombo: the hierarchy below its tree manager's root, drop-down fully
//   expanded, lines and expand buttons shown, quick search.
// - TOMTypesCombo: the basic types ("строка", "Логика", "Дата", "Число", each with its
//   descendants) or, with the check box "Показать все типы" below the drop-down tree, every type
//   below "Атомарные" and below "Класс" (the two roots get no item); 200 pixels high.
// - TExactnessCombo: the precisions of a type (numbers: decimal places kept, 10 no limit; dates,
//   times and events: the finest unit kept, 0 century ... 6 second); no items for another type.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/widgets/combo_box.h"
#include "model/om/om_addresses.h"

namespace qx {

class TOMTypeHierarchyTreeManager;
class TQXCheckBox;

class TQXTypeHierarchyCombo : public TQXComboBox {
  QX_CLASS(TQXTypeHierarchyCombo, TQXComboBox)

public:
  explicit TQXTypeHierarchyCombo(TComponent* owner);
  ~TQXTypeHierarchyCombo() override;

  // Callers set its root and ShowRoot before Refill.
  TOMTypeHierarchyTreeManager* TreeManager() const { return tree_manager_; }
  // Refills and expands the whole drop-down tree; the chosen type stays chosen while offered.
  void Refill();

private:
  TOMTypeHierarchyTreeManager* tree_manager_ = nullptr;
};

class TOMTypesCombo : public TQXComboBox {
  QX_CLASS(TOMTypesCombo, TQXComboBox)

public:
  explicit TOMTypesCombo(TComponent* owner);
  ~TOMTypesCombo() override;

  TQXCheckBox* AllTypesBox() const { return all_types_; }
  // FillAllTypes with the check box on, else FillBasicTypes; then the whole tree expanded.
  void Refill();
  void FillAllTypes();
  void FillBasicTypes();
  void GetDropSize(TSize& size) override;

private:
  TQXCheckBox* all_types_ = nullptr;
};

// The chosen item's type address (owned by the item); nil when none.
const TOMTypeAddr* GetSelectedTypeAddr(const TQXComboBox& combo);
// Chooses the item that shows the address; none: nothing chosen.
void SelectTypeAddr(TQXComboBox& combo, const TOMTypeAddr* type_addr);

class TExactnessCombo : public TQXComboBox {
  QX_CLASS(TExactnessCombo, TQXComboBox)

public:
  explicit TExactnessCombo(TComponent* owner) : TQXComboBox(owner) {}

  // The IDT of the type whose precisions are offered.
  int32_t TypeID = 0;
  // The items of TypeID's kind (ISA, first match: numeric types, date, time, event).
  void Fill();
  // The chosen item's value; 0 when none.
  int32_t GetExactness() const;
  void SelectExactness(int32_t value);
};

}  // namespace qx
