// The server program of the direct selection's remote runs: a server build over a personal store
// in a folder (runtime/tests/server_build.h) with the direct selection's server half, its store
// holding the model of selection_model.h, serving one client over loopback TCP. The remote tests'
// host (tests/tcp_host/) and the benchmark's server process run it.
//
// Before it listens it writes the model with the given number of goods (its metadata applied to
// the store, which a client's copy is checked against) and ids.txt into the folder: the
// identifiers of Товар.Имя, Товар.Цена, Товар.Склад and Склад.Имя on the first line, then the
// object of each good, one a line (ReadSelectionIds). Then it announces its port, serves the
// connection until the client leaves and answers 0; a failed start answers 2.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "model/om/meta_manager.h"
#include "runtime/tests/model_tables.h"
#include "runtime/tests/server_build.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/tests/selection_model.h"

namespace qx::test {

inline void WriteSelectionModel(const std::string& folder, int32_t goods) {
  TModelFixture model;
  model.Build(SelectionTables(), SelectionObjects(goods));
  GlobalMetaManager()->ApplyLocalToDB(true);
  const TSelectionIds ids = SelectionIdsOf(model, goods);
  std::ofstream out(folder + "ids.txt", std::ios::trunc);
  out << ids.Name << ' ' << ids.Price << ' ' << ids.Ref << ' ' << ids.WarehouseName << '\n';
  for (uint32_t ido : ids.Goods) out << ido << '\n';
}

// folder ends with "/" and holds config.ini.
inline int ServeSelection(const std::string& folder, int32_t goods, const std::function<void(uint16_t port)>& on_port) {
  TServerBuild build(folder, folder + "host.log");
  if (!build.Started()) return 2;
  ListDataReaderInitialize();
  WriteSelectionModel(folder, goods);
  DirectSelectionInitialize();

  ServeOneClient(on_port);
  ListDataReaderFinalize();
  return 0;
}

}  // namespace qx::test
