#include "model/tests/standard_types.h"

namespace qx::test {

const TStandardTypeRow kStandardTypeRows[kStandardTypeCount] = {
    {1, "Типы данных", tkcRoot, 0},
    {2, "Атомарные", tkcAtomic, 1},
    {3, "Перечисления", tkcEnumeration, 2},
    {4, "Логика", tkcEnumeration, 3},
    {5, "Символ", tkcEnumeration, 3},
    {6, "Операция", tkcEnumeration, 3},
    {7, "День недели", tkcEnumeration, 3},
    {8, "Месяц года", tkcEnumeration, 3},
    {9, "Неограниченные", tkcUnbounded, 2},
    {10, "строка", tkcUnbounded, 9},
    {11, "Дата", tkcUnbounded, 9},
    {12, "Время", tkcUnbounded, 9},
    {13, "Событие", tkcUnbounded, 9},
    {14, "Числовые типы", tkcUnbounded, 9},
    {15, "Число", tkcUnbounded, 14},
    {16, "Сущность модели", tkcUnbounded, 14},
    {17, "Тип данных", tkcUnbounded, 16},
    {18, "Атрибут", tkcUnbounded, 16},
    {19, "Соединитель", tkcUnbounded, 16},
    {20, "Временные дискреты", tkcUnbounded, 15},
    {21, "Века", tkcUnbounded, 20},
    {22, "Годы", tkcUnbounded, 20},
    {23, "Месяца", tkcUnbounded, 20},
    {24, "Дни", tkcUnbounded, 20},
    {25, "Часы", tkcUnbounded, 20},
    {26, "Минуты", tkcUnbounded, 20},
    {27, "Секунды", tkcUnbounded, 20},
    {28, "Структура", tkcStructure, 1},
    {29, "Класс", tkcClass, 28},
    {30, "Суперкласс", tkcClass, 29},
    {31, "Стандартный класс", tkcClass, 29},
};

void BuildStandardTypes(TDeclaration& Decl, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const TStandardTypeRow& row = kStandardTypeRows[i];
    auto* type = new TType;
    type->Name = row.Name;
    type->Kind = row.Kind;
    if (row.Parent != 0) type->Ancestors.Add(Decl.Types->ByID(row.Parent));
    Decl.Types->Add(type);
  }
}

TType* AddTestType(TDeclaration& decl, const std::string& name, uint8_t kind, TType* parent) {
  auto* type = new TType;
  type->Name = name;
  type->Kind = kind;
  if (parent != nullptr) {
    type->Ancestors.Add(parent);
    for (int32_t i = 1; i <= parent->Attrs->Count(); ++i)
      type->Attrs->AddSlot(amrsInherited, parent->Attrs->ByID(i), parent->IDT);
  }
  decl.Types->Add(type);
  return type;
}

TAttr* AddTestAttr(TType* type, const std::string& name, TType* value_type, uint8_t physic, uint8_t store) {
  auto* attr = new TAttr;
  attr->Name = name;
  attr->AType = value_type;
  attr->Physic = physic;
  attr->Store = store;
  type->Attrs->AddSlot(amrsBase, attr);
  return attr;
}

}  // namespace qx::test
