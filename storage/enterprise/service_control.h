// The owner of the enterprise engine's parts: the parameters, the store, the DAT, the cache, the
// cell table, the state table and the write manager. It starts them in that order over a store it
// makes when the parts start, and stops them in the reverse-dependent order.
#pragma once

#include <functional>
#include <memory>

#include "platform/object.h"
#include "storage/enterprise/cache.h"
#include "storage/enterprise/cell_table.h"
#include "storage/enterprise/state_table.h"
#include "storage/enterprise/write_manager.h"
#include "storage/qx_store.h"
#include "storage/service_errors.h"

namespace qx::enterprise {

using TStoreFactory = std::function<std::unique_ptr<TCustomQXStore>()>;

class TServiceControl : public TObject {
public:
  explicit TServiceControl(TStoreFactory make_store);
  // The standard store of the configured folders (TStandartQXStore::FromConfig).
  TServiceControl();
  // Stops a running engine.
  ~TServiceControl() override;
  TServiceControl(const TServiceControl&) = delete;
  TServiceControl& operator=(const TServiceControl&) = delete;

  // Loads the parameters from the configuration and starts the parts; a second Init raises
  // "Cant Init not Uninited service!".
  void Init();
  // The same with given parameters.
  void Init(const TServiceParameters& parameters);
  void StartParts();
  // Stops the parts; with clear the closed store's data are deleted. Open sessions make the state
  // table refuse, and the engine keeps running. After a failure of the writer the store is left as
  // a crash leaves it (not stopped, its work area not closed), so that its next start re-executes
  // the journal over what the writer did not write; clear is then refused.
  void Stop(bool clear);
  void Close();
  // Stop with clear, then the parts start again over the emptied store.
  void ClearData();
  // The consistency test of the cells: every DAT entry must name a cell of its own datum (following
  // redirected cells to their previous edition; loading cells are skipped). A mismatch goes to the
  // cell's error hook and sets CellTestError, after which the test only reminds of it now and then.
  // Takes the cell-table lock; callers hold the state table's MainLock.
  void CellTest();
  bool CellTestError = false;

  // The writer ended by a failure: the engine accepts no more commits.
  bool Failed() const { return WriteManager->Failed(); }

  TServiceParameters* Parameters() const { return parameters_.get(); }
  TCustomQXStore* Store() const { return store_.get(); }

  std::unique_ptr<TDAT> DAT;
  std::unique_ptr<TStateTable> StateTable;
  std::unique_ptr<TControlAccessTable> CellTable;
  std::unique_ptr<TCache> Cache;
  std::unique_ptr<TWriteManager> WriteManager;
  bool Inited = false;
  bool Running = false;

private:
  void Abandon();

  TStoreFactory make_store_;
  std::unique_ptr<TServiceParameters> parameters_;
  std::unique_ptr<TCustomQXStore> store_;
};

}  // namespace qx::enterprise
