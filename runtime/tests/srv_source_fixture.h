// Shared by the tests and the benchmark of the server data source: a started data layer (a
// designer's local start in a fresh working folder) with a class "Документ" (a name and a number),
// a client and a server transport joined in memory, and the two halves of one source in slot 1:
// the client's a bare client half, the server's made by the group command as the client group
// makes it. Helpers send the commands as a client does and read what was stored.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/files/syslog.h"
#include "foundation/tests/test_support.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/atoms/atom_registry.h"
#include "model/declared/declaration.h"
#include "model/om/om_global.h"
#include "model/session/transaction_engine.h"
#include "model/tests/standard_types.h"
#include "model/transactions/actions.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/dataread/seance.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/memory_transport.h"
#include "storage/obj_service.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::test {

using personal::testing::TWorkFolder;

constexpr int32_t kSeanceUser = 77;

inline std::vector<std::string> StoreConfig(bool personal) {
  return {"[object_service]", personal ? "Personal=1" : "Personal=0", "ArchiveDeep=0", "[users]",
          "PasswordHashLimits=min"};
}

// What a posted message carried.
struct TPosted {
  std::string handler;
  int32_t command = 0;
  std::string text;  // field 1 as a text
  bool has_field = false;
};

class TServerSourceFixture {
public:
  explicit TServerSourceFixture(bool personal) : personal_(personal) {}

  // A fresh working folder, the data started, the class added, the halves of slot 1 made.
  void Start() {
    EnsureDataUnits();
    folder_ = std::make_unique<TWorkFolder>(StoreConfig(personal_));
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    DataStarterInitialize();
    Restart();
    AddModel();
    TMemoryTransport::Join(client_transport_, server_transport_);
    OpenSources();
  }
  // The halves of slot 1, the client's over the class of the tests.
  void OpenSources() {
    client_group_.Slots().SetOwnsSources(true);
    if (server_group_.Transport() == nullptr) {
      client_group_.SetTransport(&client_transport_);
      server_group_.SetTransport(&server_transport_);
    }
    server_group_.Seance = &seance_;
    seance_.User = kSeanceUser;
    client_ = client_group_.AddSource(TClDataSource::StaticClass(), 1);
    client_transport_.Call("SrvDSGroup", dgcCreate, {1});
    server_ = dynamic_cast<TSrvDataSource*>(server_group_.Source(1));
    client_->SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
    Sync();
  }
  void Stop() {
    FreeSources();
    client_group_.SetTransport(nullptr);
    server_group_.SetTransport(nullptr);
    if (ThreadContext() != nullptr) TransactionEngine()->EmergencyClose();
    if (DataStarter()->Started()) DataStarter()->Stop();
    OMGlobal()->ClearCaches();
    DataStarterFinalize();
    SysLogShutdown();
    folder_.reset();
  }
  // Both halves of every slot freed.
  void FreeSources() {
    for (int32_t slot = server_group_.Count(); slot >= 1; --slot) delete server_group_.Source(slot);
    for (int32_t slot = client_group_.Count(); slot >= 1; --slot) delete client_group_.Source(slot);
    server_ = nullptr;
    client_ = nullptr;
  }
  // The facade's wrappers of the last start name a declaration that is gone: a session's start
  // clears them, as here. The class of the tests is found again in the new declaration.
  void Restart() {
    DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
    OMGlobal()->ClearCaches();
    if (doc_ == nullptr) return;
    doc_ = MDecl()->TypeByID(doc_idt_);
    ASSERT_NE(doc_, nullptr) << "the class of the tests is not in the stored metadata";
    name_ = doc_->Attrs->ByID(name_ida_);
    number_ = doc_->Attrs->ByID(number_ida_);
  }

  // The class of the tests, added in an alteration session and saved with the local metadata, so
  // that a restart finds it again.
  void AddModel() {
    IMetaAlteration* alteration = MetaAlteration();
    alteration->BeginAlteration();
    TDeclaration& decl = *MDecl();
    doc_ = AddTestType(decl, "Документ", tkcClass, decl.TypeByID(kIDTStandardClass));
    name_ = AddTestAttr(doc_, "Имя", decl.TypeByID(kIDTString), PhysicSingle);
    number_ = AddTestAttr(doc_, "Номер", decl.TypeByID(15), PhysicSingle);
    alteration->EndAlteration(true);
    alteration->WaitSaveIdle();
    doc_idt_ = doc_->IDT;
    name_ida_ = name_->IDA;
    number_ida_ = number_->IDA;
  }

  std::string LogName() const { return folder_->Path() + "/test.log"; }
  std::vector<std::string> Lines(const std::string& channel) { return SysLogChannelLines(LogName(), channel); }

  // Both ends handle what waits for them until nothing is left.
  void Sync() {
    while (server_transport_.ProcessMessages() + client_transport_.ProcessMessages() > 0) {
    }
  }
  TObjMaker& Call(int32_t command, std::initializer_list<TMakerValue> params = {}) {
    return client_transport_.Call("TSrvDataSource1", command, params);
  }
  std::string CallError(int32_t command, std::initializer_list<TMakerValue> params = {}) {
    return ErrorText([&] { Call(command, params); }, "no error");
  }
  // Posts the command, lets the server handle it, and answers what the client then got.
  std::vector<TPosted> Post(int32_t command, std::initializer_list<TMakerValue> params = {}) {
    client_transport_.Post("TSrvDataSource1", command, params);
    server_transport_.ProcessMessages();
    std::vector<TPosted> got;
    for (TObjHolder message = client_transport_.TakeMessage(); message.get() != nullptr;
         message = client_transport_.TakeMessage()) {
      const TTransportMessageInfo info = ReadTransportMessage(message.get());
      TPosted posted;
      posted.handler = info.HandlerName;
      posted.command = info.Command;
      TObjMaker view(message.get(), false);
      TMakerLevel params_level(view, tfParams);
      posted.has_field = view.GetCell(1) != nullptr;
      if (posted.has_field && CellType(view.GetCell(1)) == ctStr) posted.text = view.GetStr(1);
      got.push_back(posted);
    }
    return got;
  }

  // Command 2 with one column, the name.
  std::vector<TPosted> PostNameColumn() {
    TASCList columns;
    columns.AddContext(new TAttrSelectionContext(nullptr, TOMAttrAddr::CreateFor(doc_->IDT, name_->IDA, 0)));
    TObjMaker record = TObjMaker::CreateNew();
    {
      TMakerLevel level(record, 1);
      columns.SaveToRecord(record);
    }
    return Post(dscColumns, {&record});
  }
  PCell AttrCell(TAttr* attr) const {
    auto addr = TOMAttrAddr::CreateFor(doc_->IDT, attr->IDA, 0);
    return TCustomValue::ToCell(addr.get()).release();
  }
  static PCell TextCell(const std::string& text) { return AtomValueToCell(TAtomString::CreateFrom(text).get()).release(); }
  static PCell ObjectCell(TIDO ido) {
    auto addr = TOMDObjAddr::CreateForObject(ido);
    return TCustomValue::ToCell(addr.get()).release();
  }
  // Command 15 with a text for the attribute.
  void SetText(TAttr* attr, const std::string& text) { Call(dscSetValue, {AttrCell(attr), TextCell(text), false, 0}); }

  // A new committed object of the class, with the name given.
  TIDO NewDoc(const std::string& name) {
    TTransactionEngine& engine = *TransactionEngine();
    TActionCreateNewObject create;
    {
      TModifyBlock block(engine, kSeanceUser);
      create.SetTypeID(doc_->IDT);
      engine.ExecuteAction(create);
      TActionSetAtomValue set;
      set.SetValue(test_path(name_));
      auto atom = TAtomString::CreateFrom(name);
      set.SetData(atom->DataPointer(), atom->DataSize());
      engine.ExecuteAction(set);
    }
    return static_cast<TIDO>(create.IDO);
  }
  static std::unique_ptr<TAtomPath> test_path(TAttr* attr) {
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(static_cast<uint32_t>(attr->IDA), 0);
    return path;
  }

  // The stored text of the attribute ("<none>" without a value, "<no object>" for a missing or
  // deleted object), read in a read block of its own.
  std::string Stored(TIDO ido, TAttr* attr) {
    TReadBlock read(*TransactionEngine());
    try {
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(ido);
      std::unique_ptr<TCustomVal> value = object->ReadAttr(attr->IDA, 0);
      return value == nullptr || ValAtom(value.get()) == nullptr || ValAtom(value.get())->IsNull() ? "<none>"
                                                                                                  : value->GetText();
    } catch (const Exception&) {
      return "<no object>";
    }
  }
  // The object carries the deleted flag (IDA 2), which deleting sets.
  bool Deleted(TIDO ido) {
    TReadBlock read(*TransactionEngine());
    std::unique_ptr<TCustomVal> value = TStructVal::CreateByID(ido)->ReadAttr(2, 0);
    const auto* flag = dynamic_cast<const TAtomLogic*>(ValAtom(value.get()));
    return flag != nullptr && !flag->IsNull() && flag->Value();
  }
  uint32_t CurrentIDO() const {
    const TOMDObjAddr* current = server_->CurrentObject();
    return current != nullptr && current->HeldDataAddr() != nullptr ? current->HeldDataAddr()->ObjectID() : 0;
  }
  uint32_t ModifiedIDO() const {
    const TOMDObjAddr* modified = server_->ModifiedObject();
    return modified != nullptr ? modified->HeldDataAddr()->ObjectID() : 0;
  }
  // The last stored transaction.
  std::unique_ptr<TTransaction> LastStored() {
    TCustomObjService* service = ObjService();
    if (service->LastTransactionID() == 0) return nullptr;
    service->ReadLastTransaction();
    PObj blob = ObjCopy(service->Transaction);
    service->ReleaseTransaction();
    return TTransaction::CreateFromBlob(blob, true);
  }

  bool personal_;
  std::unique_ptr<TWorkFolder> folder_;
  TType* doc_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* number_ = nullptr;
  int32_t doc_idt_ = 0;
  int32_t name_ida_ = 0;
  int32_t number_ida_ = 0;
  TMemoryTransport client_transport_{nullptr};
  TMemoryTransport server_transport_{nullptr};
  TDSGroup client_group_{nullptr};
  TDSSrvGroup server_group_{nullptr};
  TSCSeance seance_;
  TCustomDataSource* client_ = nullptr;
  TSrvDataSource* server_ = nullptr;
};

}  // namespace qx::test
