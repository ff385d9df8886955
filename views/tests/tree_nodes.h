// The data tree's nodes over scripted pages, without a test framework (the node tests' fixture in
// tree_support.h and the benchmarks stand on it): a client session in run mode (not started: it
// only gives the entities their mode) whose data sources live on a local start's transport over
// the recording server half of runtime/tests/recording_server.h, so that each caller scripts the
// pages (rows of object numbers) and reads the commands sent (10 current object, 11 delete, 24
// master key, 102 pages). The tree is a TDPTree whose sources, its copies included, come from that
// group. Start needs the data units and the UI started; Stop undoes everything Start did.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls_units.h"
#include "controls/core/actions.h"
#include "controls/dialogs/message_box.h"
#include "controls/images/image_manager.h"
#include "foundation/components/class_list.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_session.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/recording_server.h"
#include "views/tree/data_tree.h"
#include "views/tree/tree_design.h"

namespace qx::test {

// A tree whose sources come from the fixture's group.
class TTestTree : public TDPTree {
  QX_CLASS(TTestTree, TDPTree)

public:
  explicit TTestTree(TComponent* owner) : TDPTree(owner) {}
  std::function<TClDataSource*()> MakeSource;
  TCustomDataSource* CreateDataSource() override { return MakeSource ? MakeSource() : nullptr; }
};

class TTreeNodes {
public:
  void Start() {
    ImageManInitialize();
    ActionsInitialize();
    ControlsInitialize();
    MessageBoxesInitialize();
    session_ = std::make_unique<TClientSession>(nullptr);
    local_holder_ = std::make_unique<TLocalStart>();
    server_holder_ = std::make_unique<TFakeServer>(local_holder_->Core);
    group_holder_ = std::make_unique<TDSClGroup>(nullptr);
    own_registry_ = GlobalClassList() == nullptr;
    if (own_registry_) CreateGlobalClassList();
    if (GlobalClassList()->LookupClass("TDPTreeItemRoot", nullptr) == nullptr) TreeCustomInitialize();
    group_holder_->SetTransport(&local().Core);
    host_.reset(new TForm(nullptr));
    host_->SetBounds(0, 0, 400, 300);
    host_->Show();
    SetMainWindow(host_.get());
    std::function<TClDataSource*()> make_source = [this] {
      TClDataSource* source = group_holder_->AddSource();
      source->SetLoopBack(&local().LoopBack);
      return source;
    };
    if (MakeEntity) {
      entity_ = MakeEntity(make_source);
    } else {
      tree_ = new TTestTree(nullptr);
      tree_->MakeSource = make_source;
      entity_ = tree_;
    }
    entity_->SetSession(session_.get());
    // A current object set through command 10 becomes the page's current row, as the server's
    // does; the keys of command 24 are kept by object number.
    server_holder_->Answer = [this](TFakeHalf& half, int32_t command, TObjMaker& params, TObjMaker*) {
      if (command == dscSetCurrent) {
        std::unique_ptr<TOMDObjAddr> addr = ValueFromCellAs<TOMDObjAddr>(params.GetCell(1));
        for (int32_t r = 0; addr != nullptr && r < half.Page.RowEntryCount(); ++r)
          if (CustomValuesEqual(half.Page.Row(r)->Main->Address.get(), addr.get())) half.Page.CurrentRow = r;
      }
      if (command == dscMasterKey) {
        std::unique_ptr<TOMDObjAddr> key = ValueFromCellAs<TOMDObjAddr>(params.GetCell(3));
        Keys.push_back(key != nullptr && key->HeldDataAddr() != nullptr ? key->HeldDataAddr()->ObjectID() : 0);
      }
    };
    entity_->SetDirectory(std::make_unique<TDSDirectory>());
    entity_->Activate();
    auto* visual = dynamic_cast<TControl*>(entity_->GetVisual());
    visual->SetParent(host_.get());
    visual->SetBounds(0, 0, 400, 300);
    visual->SetVisible(true);
    Application->ProcessMessages();
  }
  void Stop() {
    TCustomScenarioEntity::FreeEntity(entity_);
    entity_ = nullptr;
    tree_ = nullptr;
    templates_.clear();
    session_.reset();
    SetMainWindow(nullptr);
    host_.reset();
    group_holder_->SetTransport(nullptr);
    group_holder_.reset();
    server_holder_.reset();
    local_holder_.reset();
    if (own_registry_) {
      TreeCustomFinalize();
      FreeGlobalClassList();
    }
    Application->ProcessMessages();
    MessageBoxesFinalize();
    ControlsFinalize();
    ActionsFinalize();
    ImageManFinalize();
  }

  // A template list source at the next index of the tree's directory.
  TClDataSource* AddTemplate() {
    templates_.emplace_back(group_holder_->AddSource());
    TClDataSource* source = templates_.back().get();
    source->SetLoopBack(&local().LoopBack);
    source->SetIsList(true);
    const int32_t index = static_cast<int32_t>(templates_.size());
    source->SetDirectoryIndex(index);
    source->SetDirectory(entity_->Directory());
    entity_->Directory()->Put(index, source);
    server_holder_->Take();
    return source;
  }
  // The source's next pages list these objects.
  void SetRows(TClDataSource* source, const std::vector<uint32_t>& objects) {
    TDSSelection& page = server_holder_->Half(source->SlotIndex())->Page;
    page.RowCount = static_cast<int32_t>(objects.size());
    page.SetRowEntryCount(page.RowCount);
    for (size_t i = 0; i < objects.size(); ++i) page.Row(static_cast<int32_t>(i))->Main->Address = TOMDObjAddr::CreateForObject(objects[i]);
  }
  // The page of the source read again (its selection-changed signal fires).
  void Refresh(TClDataSource* source) {
    source->Refresh(false);
    Application->ProcessMessages();
  }
  // The copy that fills the list; nil when the list has no group.
  static TClDataSource* CopyOf(TQXTreeItemList* list) {
    auto* group = list != nullptr ? dynamic_cast<TDSListGroup*>(list->OwnedObject()) : nullptr;
    return group != nullptr ? group->Source() : nullptr;
  }
  // The object numbers of a list's nodes, in order.
  static std::vector<uint32_t> Objects(const TQXTreeItemList* list) {
    std::vector<uint32_t> objects;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      auto* record = dynamic_cast<TDSListItemRec*>(list->GetItem(i)->OwnedObject());
      const auto* addr = record != nullptr ? dynamic_cast<const TOMDObjAddr*>(record->Value()) : nullptr;
      objects.push_back(addr != nullptr && addr->HeldDataAddr() != nullptr ? addr->HeldDataAddr()->ObjectID() : 0);
    }
    return objects;
  }
  // A root with one data-source list on the template at index (and its children).
  static std::unique_ptr<TDPTreeItemRoot> RootWithList(int32_t index, TDPTreeItemDSList** list = nullptr) {
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto item = std::make_unique<TDPTreeItemDSList>(nullptr);
    item->SetDSIndex(index);
    if (list != nullptr) *list = item.get();
    root->AddChild(std::move(item));
    return root;
  }
  // The commands sent since the last look, the group's page calls left out.
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (std::string& text : server_holder_->Take())
      if (text.rfind("102", 0) != 0) commands.push_back(std::move(text));
    return commands;
  }
  // The group's page calls sent since the last look.
  std::vector<std::string> PageCalls() {
    std::vector<std::string> calls;
    for (std::string& text : server_holder_->Take())
      if (text.rfind("102", 0) == 0) calls.push_back(std::move(text));
    return calls;
  }

  // Made after the units: the routing listens to the hub the units started.
  std::unique_ptr<TLocalStart> local_holder_;
  std::unique_ptr<TFakeServer> server_holder_;
  std::unique_ptr<TDSClGroup> group_holder_;
  TLocalStart& local() const { return *local_holder_; }
  std::unique_ptr<TClientSession> session_;
  std::unique_ptr<TForm> host_;
  // Makes the entity Start uses (given the maker of its sources); a TTestTree when not set.
  std::function<TDPTreeCustom*(std::function<TClDataSource*()> make_source)> MakeEntity;
  TDPTreeCustom* entity_ = nullptr;
  // The entity when it is a TTestTree.
  TTestTree* tree_ = nullptr;
  std::vector<std::unique_ptr<TClDataSource>> templates_;
  bool own_registry_ = false;
  // The object numbers of the keys of command 24, in order.
  std::vector<uint32_t> Keys;
};

}  // namespace qx::test
