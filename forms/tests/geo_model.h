// The model of the selector's end-to-end tests and benchmark: regions, their cities, the cities'
// streets and branches, and orders that name a branch, a city, a region and a street. An order's
// city follows its street and its branch (two direct dependencies, which must agree), its region
// follows its city. The street of an order is chosen along the call path (street's city, city's
// region): level 1 the streets, 2 the cities, 3 the regions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forms/selector/ref_val_selector.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {

inline TModelTables GeoTables() {
  TModelTables t;
  t.Classes = {{"Регион", ""}, {"Город", ""}, {"Улица", ""}, {"Филиал", ""}, {"Заказ", ""}};
  t.Attrs = {{"Регион", "Название", "строка"}, {"Город", "Название", "строка"}, {"Улица", "Название", "строка"}};
  t.Relations = {
      {"Город", "Регион", "Регион", "Города"},   {"Улица", "Город", "Город", "Улицы"},
      {"Филиал", "Город", "Город", "Филиалы"},   {"Заказ", "Филиал", "Филиал", "Заказы"},
      {"Заказ", "Город", "Город", "Заказы"},     {"Заказ", "Регион", "Регион", "Заказы"},
      {"Заказ", "Улица", "Улица", "Заказы"},
  };
  t.Directs = {
      {"Заказ", "Город", {"Улица", "Город"}},
      {"Заказ", "Город", {"Филиал", "Город"}},
      {"Заказ", "Регион", {"Город", "Регион"}},
  };
  return t;
}

// Two regions, three cities, four streets, a branch in Москва; orders as a model's functionals
// would have left them.
inline std::vector<TObjectRow> GeoObjects() {
  return {
      {"Московская", "Регион", {{"Название", "Московская"}}},
      {"Ленинградская", "Регион", {{"Название", "Ленинградская"}}},
      {"Москва", "Город", {{"Название", "Москва"}, {"Регион", "@Московская"}}},
      {"Химки", "Город", {{"Название", "Химки"}, {"Регион", "@Московская"}}},
      {"Питер", "Город", {{"Название", "Питер"}, {"Регион", "@Ленинградская"}}},
      {"Тверская", "Улица", {{"Название", "Тверская"}, {"Город", "@Москва"}}},
      {"Арбат", "Улица", {{"Название", "Арбат"}, {"Город", "@Москва"}}},
      {"Ленинградка", "Улица", {{"Название", "Ленинградка"}, {"Город", "@Химки"}}},
      {"Невский", "Улица", {{"Название", "Невский"}, {"Город", "@Питер"}}},
      {"ФилиалМосква", "Филиал", {{"Город", "@Москва"}}},
      // Nothing chosen yet.
      {"Новый", "Заказ", {}},
      // A street chosen, no branch: the city and the region follow the street.
      {"НаТверской", "Заказ", {{"Улица", "@Тверская"}, {"Город", "@Москва"}, {"Регион", "@Московская"}}},
      // The branch gives the city (and so the region); the street is still open.
      {"ОтФилиала", "Заказ", {{"Филиал", "@ФилиалМосква"}, {"Город", "@Москва"}, {"Регион", "@Московская"}}},
      // The branch and a street of its city.
      {"ФилиалИУлица", "Заказ",
       {{"Филиал", "@ФилиалМосква"}, {"Улица", "@Арбат"}, {"Город", "@Москва"}, {"Регион", "@Московская"}}},
  };
}

// A selector for the order's street along (street's city, city's region).
inline std::unique_ptr<TRefValSelector> StreetSelector(const TModelFixture& model, const std::string& order,
                                                       bool direction) {
  auto selector = std::make_unique<TRefValSelector>(model.Address(order), model.Path("Заказ", {"Улица"}),
                                                    model.Path("Улица", {"Город", "Регион"}), direction);
  selector->ObjHierAvail = true;
  return selector;
}

}  // namespace qx::test
