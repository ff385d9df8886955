// The model the designer's dialogs are tried on: a dozen classes with plain, list, array and
// sorting (read-only) attributes, a single reference to a class that is no relation, one relation
// of each kind, one of them an embedding and one a self-reference, and a transfer reference of
// two elements.
//
//   Фирма      Название, Телефоны (list), Квартал (array of 3 elements "Первый", "Второй", "Третий"),
//              Город (single, to Город; back end Фирмы), Адрес (embedding, to Адрес; back end
//              Владелец, single), Сотрудники (back end of Сотрудник.Фирма), По имени (sorting
//              over Сотрудники by Имя)
//   Сотрудник  Имя, Фирма (single, to Фирма), Проекты (back end of Проект.Участник)
//   Адрес      Улица, Владелец
//   Город      Название, Фирмы, Договоры, Маршруты, Склады
//   Товар      Цвет (accordance, to Цвет)       Цвет      Товары
//   Поставка   Склад (chain, to Склад)          Склад     Поставки, Город (single inverse)
//   Проект     Участник (chaotic, to Сотрудник)
//   Договор    Город (enumeration), Ответственный (a Сотрудник, no relation)
//   Отдел      Родитель (internal, to Отдел), Подотделы
//   Маршрут    Путь (transfer, to Город, 2 elements)
#pragma once

#include "runtime/tests/model_tables.h"

namespace qx::test {

inline TModelTables DesignerModelTables() {
  TModelTables t;
  t.Classes = {{"Фирма"}, {"Сотрудник"}, {"Адрес"},   {"Город"},   {"Товар"}, {"Цвет"},
               {"Поставка"}, {"Склад"}, {"Проект"}, {"Договор"}, {"Отдел"}, {"Маршрут"}};
  t.Attrs = {{"Фирма", "Название", "строка"},
             {"Фирма", "Телефоны", "строка", PhysicMulti2},
             {"Фирма", "Квартал", "Число", PhysicFlagged, 3, {"Первый", "Второй", "Третий"}},
             {"Сотрудник", "Имя", "строка"},
             {"Адрес", "Улица", "строка"},
             {"Город", "Название", "строка"},
             {"Договор", "Ответственный", "Сотрудник"}};
  t.Relations = {{"Фирма", "Город", "Город", "Фирмы"},
                 {"Фирма", "Адрес", "Адрес", "Владелец", rkEmbedding, true},
                 {"Сотрудник", "Фирма", "Фирма", "Сотрудники"},
                 {"Товар", "Цвет", "Цвет", "Товары", rkAccordance},
                 {"Поставка", "Склад", "Склад", "Поставки", rkChain},
                 {"Проект", "Участник", "Сотрудник", "Проекты", rkChaotic},
                 {"Договор", "Город", "Город", "Договоры", rkEnumeration},
                 {"Отдел", "Родитель", "Отдел", "Подотделы", rkInternal},
                 {"Маршрут", "Путь", "Город", "Маршруты", rkTransfer, false, 2},
                 {"Склад", "Город", "Город", "Склады", rkSingleInv}};
  t.Sortings = {{"Фирма", "По имени", "Сотрудники", "Имя"}};
  return t;
}

}  // namespace qx::test
