// What the benchmarks of a list's pages share: the two halves of a list source in slot 1, joined by
// two transports in memory on one thread, listing the items of a folder object through a master
// link, with the columns the benchmark gives; Page() is command 102 and the client reading the
// pages of the reply.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "runtime/dataread/seance.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/model_tables.h"

namespace qx::bench {

struct TListPageSpec {
  const char* ItemClass = "Элемент";
  const char* FolderClass = "Папка";
  // The folder's list attribute and the item's reference back.
  const char* ListAttr = "Элементы";
  const char* BackAttr = "Папка";
  // The key of the folder object.
  const char* Folder = "f";
  int32_t PageSize = 10;
  // The item's attribute the list is sorted by; none when nil.
  const char* SortAttr = nullptr;
  int32_t User = 7;
};

class TListPageSide {
public:
  // The source made, linked to the folder, and given the columns (sent as command 2).
  TListPageSide(test::TModelFixture& model, const TListPageSpec& spec, const TASCList& columns) : model_(model) {
    TMemoryTransport::Join(client_transport_, server_transport_);
    seance_.User = spec.User;
    client_group_.Slots().SetOwnsSources(true);
    client_group_.SetTransport(&client_transport_);
    server_group_.SetTransport(&server_transport_);
    server_group_.Seance = &seance_;
    client_ = client_group_.AddSource(TClDataSource::StaticClass(), 1);
    client_transport_.Call("SrvDSGroup", dgcCreate, {1});
    server_ = dynamic_cast<TSrvDataSource*>(server_group_.Source(1));
    TType* item = model.Type(spec.ItemClass);
    client_->SetClassAddr(TOMTypeAddr::CreateFor(item->IDT));
    client_->SetIsList(true);
    client_->SetPageSize(spec.PageSize);
    if (spec.SortAttr != nullptr)
      client_->SetSortingAttr(TOMAttrAddr::CreateFor(item->IDT, model.IDA(spec.ItemClass, spec.SortAttr), 0));
    TDSLink* link = client_->NewLink();
    auto master = TOMAttrAddr::CreateFor(model.Type(spec.FolderClass)->IDT, model.IDA(spec.FolderClass, spec.ListAttr), 0);
    auto slave = TOMAttrAddr::CreateFor(item->IDT, model.IDA(spec.ItemClass, spec.BackAttr), 0);
    link->SetMasterRefAddr(master.get());
    link->SetSlaveRefAddr(slave.get());
    Sync();
    Call(dscMasterKey, {true, 0, ObjectCell(model.Object(spec.Folder))});
    TObjMaker record = TObjMaker::CreateNew();
    {
      TMakerLevel level(record, 1);
      columns.SaveToRecord(record);
    }
    client_transport_.Post("TSrvDataSource1", dscColumns, {&record});
    Sync();
  }
  ~TListPageSide() {
    for (int32_t slot = server_group_.Count(); slot >= 1; --slot) delete server_group_.Source(slot);
    for (int32_t slot = client_group_.Count(); slot >= 1; --slot) delete client_group_.Source(slot);
    client_group_.SetTransport(nullptr);
    server_group_.SetTransport(nullptr);
  }
  TListPageSide(const TListPageSide&) = delete;
  TListPageSide& operator=(const TListPageSide&) = delete;

  // Command 102 for the list; the pages of the reply as the client reads them.
  std::vector<std::unique_ptr<TDSSelection>> Pages() {
    TObjMaker record = TObjMaker::CreateNew();
    {
      TMakerLevel level(record, 1);
      record.PutInt(1, 1);
    }
    TObjMaker& reply = client_transport_.Call("SrvDSGroup", dgcPages, {&record, false});
    TCellHolder cell(CellClone(reply.GetCell(1)));
    TCellReadStream stream;
    stream.SetCell(cell.get());
    std::vector<std::unique_ptr<TDSSelection>> pages;
    while (stream.Position() < stream.Size()) {
      stream.ReadInt();
      pages.push_back(std::make_unique<TDSSelection>());
      pages.back()->ReadPage(stream);
    }
    return pages;
  }
  void Sync() {
    while (server_transport_.ProcessMessages() + client_transport_.ProcessMessages() > 0) {
    }
  }
  void Call(int32_t command, std::initializer_list<TMakerValue> params) {
    client_transport_.Call("TSrvDataSource1", command, params);
  }
  static PCell ObjectCell(TIDO ido) {
    auto addr = TOMDObjAddr::CreateForObject(ido);
    return TCustomValue::ToCell(addr.get()).release();
  }
  TCustomDataSource* Client() const { return client_; }
  TSrvDataSource* Server() const { return server_; }

protected:
  test::TModelFixture& model_;

private:
  TMemoryTransport client_transport_{nullptr};
  TMemoryTransport server_transport_{nullptr};
  TDSGroup client_group_{nullptr};
  TDSSrvGroup server_group_{nullptr};
  TSCSeance seance_;
  TCustomDataSource* client_ = nullptr;
  TSrvDataSource* server_ = nullptr;
};

}  // namespace qx::bench
