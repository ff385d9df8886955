// The model the direct selection's tests read: warehouses ("Склад": a name) and goods ("Товар": a
// name, a price and a reference to their warehouse), the goods named "Товар <i>" with price i and
// warehouse w<i mod 3>; and the tasks the tests give a reader: an address, a path of attribute
// names and an outgoing functional, with the text each should read.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/tests/model_tables.h"
#include "views/map/list_data_reader.h"

namespace qx::test {

inline const char* const kWarehouseNames[] = {"Север", "Юг", "Запад"};
// The goods of the remote tests' store (tests/tcp_host/selection_host.cpp).
inline constexpr int32_t kRemoteGoods = 250;

inline TModelTables SelectionTables() {
  TModelTables tables;
  tables.Classes = {{"Склад"}, {"Товар"}};
  tables.Attrs = {{"Склад", "Имя", "строка"}, {"Товар", "Имя", "строка"}, {"Товар", "Цена", "Число"}};
  tables.Relations = {{"Товар", "Склад", "Склад", "Товары"}};
  return tables;
}

inline std::vector<TObjectRow> SelectionObjects(int32_t goods) {
  std::vector<TObjectRow> rows;
  for (int32_t w = 0; w < 3; ++w) rows.push_back({"w" + std::to_string(w), "Склад", {{"Имя", kWarehouseNames[w]}}});
  for (int32_t i = 1; i <= goods; ++i)
    rows.push_back({"g" + std::to_string(i), "Товар",
                    {{"Имя", "Товар " + std::to_string(i)}, {"Цена", std::to_string(i)}, {"Склад", "@w" + std::to_string(i % 3)}}});
  return rows;
}

// The text of a task's result; "<none>" without one.
inline std::string ResultText(const TSingleReaderTask& task) {
  return task.Result() == nullptr ? "<none>" : task.Result()->GetText();
}

// A single-value task at the path below the object (nil: an empty address).
inline std::unique_ptr<TSingleReaderTask> ReadTask(std::unique_ptr<TAtomDataAddr> address, std::unique_ptr<TAtomPath> path,
                                                   int32_t out_func = 0) {
  auto task = std::make_unique<TSingleReaderTask>();
  task->SetObjAddr(std::move(address));
  task->SetPath(std::move(path));
  task->OutFunc = out_func;
  return task;
}

// What a reader names in the model: the goods' objects (1-based by their number) and the
// attributes' identifiers, taken from the fixture that wrote them or from the host's file.
struct TSelectionIds {
  std::vector<uint32_t> Goods;  // Goods[i - 1]: the object of good i
  int32_t Name = 0;             // Товар.Имя
  int32_t Price = 0;            // Товар.Цена
  int32_t Ref = 0;              // Товар.Склад
  int32_t WarehouseName = 0;    // Склад.Имя
};

inline TSelectionIds SelectionIdsOf(const TModelFixture& model, int32_t goods) {
  TSelectionIds ids;
  for (int32_t i = 1; i <= goods; ++i) ids.Goods.push_back(model.Object("g" + std::to_string(i)));
  ids.Name = model.IDA("Товар", "Имя");
  ids.Price = model.IDA("Товар", "Цена");
  ids.Ref = model.IDA("Товар", "Склад");
  ids.WarehouseName = model.IDA("Склад", "Имя");
  return ids;
}

// What the selection's server program wrote of its model (selection_server.h).
inline TSelectionIds ReadSelectionIds(const std::string& folder) {
  TSelectionIds ids;
  std::ifstream in(folder + "ids.txt");
  in >> ids.Name >> ids.Price >> ids.Ref >> ids.WarehouseName;
  for (uint32_t ido = 0; in >> ido;) ids.Goods.push_back(ido);
  return ids;
}

inline std::unique_ptr<TAtomPath> StepsPath(std::initializer_list<int32_t> idas) {
  auto path = std::make_unique<TAtomPath>();
  for (int32_t ida : idas) path->AddStepOf(static_cast<uint32_t>(ida), 0);
  return path;
}

// The i-th (from 0) of the mixed tasks over the goods: a good's name, its price, its warehouse's
// name, that name through the functional upper_case; with the text it reads.
struct TMixedTask {
  std::unique_ptr<TSingleReaderTask> Task;
  std::string Expected;
};
inline TMixedTask MixedTask(const TSelectionIds& ids, int32_t i, int32_t upper_case) {
  const int32_t goods = static_cast<int32_t>(ids.Goods.size());
  const int32_t good = i % goods + 1;
  auto address = [&] { return TAtomDataAddr::CreateFor(ids.Goods[static_cast<size_t>(good - 1)]); };
  const std::string warehouse = kWarehouseNames[good % 3];
  switch (i % 4) {
    case 0:
      return {ReadTask(address(), StepsPath({ids.Name})), "Товар " + std::to_string(good)};
    case 1:
      return {ReadTask(address(), StepsPath({ids.Price})), std::to_string(good)};
    case 2:
      return {ReadTask(address(), StepsPath({ids.Ref, ids.WarehouseName})), warehouse};
    default:
      return {ReadTask(address(), StepsPath({ids.Ref, ids.WarehouseName}), upper_case),
              warehouse == "Север" ? "СЕВЕР" : warehouse == "Юг" ? "ЮГ" : "ЗАПАД"};
  }
}

}  // namespace qx::test
