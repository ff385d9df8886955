// Orders and their lines for the tests of a sum over a list: an order's number may be computed from
// its client's discount (one reference on the way) or from its lines' amounts (a list on the way);
// the lines keep their order's list of lines as a designer's relation does. The sum is made as the
// designer makes it: the functional chosen, the route taken from the scanned candidates, applied.
#pragma once

#include <memory>
#include <string>

#include "engine/functionals/func_registry.h"
#include "engine/incoming/num_in_funcs.h"
#include "metaedit/constructor/attr_editing.h"
#include "model/meta/meta_routes.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {

inline TModelTables OrderTotalTables() {
  TModelTables t;
  t.Classes = {{"Заказ"}, {"Строка"}, {"Клиент"}};
  t.Attrs = {{"Заказ", "Номер", "строка"},
             {"Заказ", "Итого", "Число"},
             {"Заказ", "Суммы", "Число", PhysicMulti2},
             {"Строка", "Название", "строка"},
             {"Строка", "Сумма", "Число"},
             {"Клиент", "Скидка", "Число"}};
  t.Relations = {KeptRelation("Строка", "Заказ", "Заказ", "Строки"), {"Заказ", "Клиент", "Клиент", "Заказы"}};
  return t;
}

// Заказ.<attr> computed by the functional class, and a new route source of its parameter 1.
inline std::unique_ptr<TVSourceRoute> OrderSourceOf(const TModelFixture& model, const std::string& attr, TClass func) {
  const int32_t idt = model.Type("Заказ")->IDT;
  const int32_t ida = model.IDA("Заказ", attr);
  {
    TModelChangeScope change;
    std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(idt, ida), true);
    edit->Props().SetFuncIndex(2, FuncManager().IndexOfClass(func, fkIncoming));
    edit->Apply();
  }
  auto source = std::make_unique<TVSourceRoute>();
  source->CreateStd(*TElemAddr::Create(idt, ida, 0), 1, 2);
  return source;
}

// The candidate route end Заказ.Строки -> Строка.Сумма read through the atom equality; nil when the
// tree offers none.
inline const TMetaRouteTree* LineAmountEnd(const TModelFixture& model, const TMetaRouteTree& tree) {
  for (int32_t i = 1; i <= tree.ChildCount(); ++i) {
    const TMetaRouteTree& step = *tree.Child(i);
    const auto* unit = dynamic_cast<const TInterimMetaRouteUnit*>(step.Unit());
    if (unit == nullptr || unit->IDA != model.IDA("Заказ", "Строки")) continue;
    for (int32_t j = 1; j <= step.ChildCount(); ++j) {
      const auto* end = dynamic_cast<const TLastMetaRouteUnit*>(step.Child(j)->Unit());
      if (end != nullptr && end->IDA == model.IDA("Строка", "Сумма") &&
          end->OutFunc == FuncManager().EqualityFuncIndex(false, false))
        return step.Child(j);
    }
  }
  return nullptr;
}

// Заказ.Итого made the totalization of its lines' amounts; false when the route is not offered.
inline bool SumOrderLines(const TModelFixture& model) {
  std::unique_ptr<TVSourceRoute> source = OrderSourceOf(model, "Итого", TInFunc_NumTotalize::StaticClass());
  std::unique_ptr<TMetaRouteTree> tree = source->GetRouteTree(kRouteMain, 2, 1, nullptr);
  const TMetaRouteTree* end = tree != nullptr ? LineAmountEnd(model, *tree) : nullptr;
  if (end == nullptr) return false;
  source->SetRouteFromTree(kRouteMain, *end);
  TModelChangeScope change;
  TVSourceCustom::ApplySource(*source);
  return !source->IsNew();
}

}  // namespace qx::test
