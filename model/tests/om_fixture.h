// Shared by the tests of the users, quick actions and variant readers: the session fixture with a
// declaration of the standard types, the Superclass with the users list, the users class with its
// name and password (found by their GUIDs), and a class "Doc" with a name, a number and a
// reference; the system object 1 made in a committed session of its own. The data engine is the
// store data engine that also files every new user in the root object's users list (the real engine
// keeps that inverse list through its functionals) and records the recalculations it is asked for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/tests/session_fixture.h"
#include "model/tests/standard_types.h"
#include "model/values/list_values.h"

namespace qx::testing {

// IDAs.
constexpr int32_t kUsersList = 4;  // Superclass: the users list
constexpr int32_t kSuperRef = 4;   // Standard class and below: the super-object reference
constexpr int32_t kUserName = 5;
constexpr int32_t kUserPassword = 6;
constexpr int32_t kDocName = 5;
constexpr int32_t kDocNumber = 6;
constexpr int32_t kDocRef = 7;

class TOMDataEngine : public TStoreDataEngine {
public:
  int32_t UsersIDT = 0;
  // Called for every RecalcOf with the object's identifier; may raise.
  std::function<void(TIDO)> OnRecalc;
  std::vector<std::string> Recalcs;

  TIDO CreateObject(int32_t idt, TIDO ido) override {
    const TIDO made = TStoreDataEngine::CreateObject(idt, ido);
    if (idt == UsersIDT) {
      std::unique_ptr<TStructVal> root = TStructVal::CreateByID(1);
      std::unique_ptr<TCustomVal> read = root->ReadAttr(kUsersList, 0);
      auto* list = dynamic_cast<TListVal*>(read.get());
      std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(made);
      list->Add(nullptr, address.get());
      root->WriteAttr(kUsersList, 0, list);
      list->Release();
    }
    return made;
  }
  bool RecalcOf(const TAtomDataAddr* address, const TAtomPath* path) override {
    Recalcs.push_back(std::to_string(address->ObjectID()) + path->GetText());
    if (OnRecalc) OnRecalc(address->ObjectID());
    return true;
  }
  void RecalcAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) override {
    Recalcs.push_back("along " + std::to_string(address->ObjectID()) + path->GetText() + " " + std::to_string(idt));
    if (OnRecalc) OnRecalc(address->ObjectID());
  }
  bool RecalcPath(const TAtomPath* path) override {
    Recalcs.push_back("current" + path->GetText());
    return true;
  }
};

// Counts the transactions written to the journal: one per committed modify session.
class TCountingService : public personal::TPersonalObjectService {
public:
  int32_t Written = 0;
  int32_t WriteTransaction(int32_t id, PObj transaction, uint8_t flag) override {
    ++Written;
    return personal::TPersonalObjectService::WriteTransaction(id, transaction, flag);
  }
};

class TOMFixture : public TSessionFixture {
protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    folder_->WriteConfig(ConfigLines());
    SetObjService(nullptr);
    auto service = std::make_unique<TCountingService>();
    service->Open();
    service_ = counting_ = service.get();
    SetObjService(std::move(service));
    data_engine_.reset();
    engine_data_ = std::make_unique<TOMDataEngine>();
    // The quick actions reach the engine through the global one; the fixture keeps its pointer.
    SetTransactionEngine(std::unique_ptr<TTransactionEngine>(engine_.get()));
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    TType* super = decl_.TypeByID(kIDTSuperclass);
    TType* standard = decl_.TypeByID(kIDTStandardClass);
    for (TType* type : {super, standard}) {
      test::AddTestAttr(type, "Тип", decl_.TypeByID(15), PhysicSingle);
      test::AddTestAttr(type, "Удален", decl_.TypeByID(4), PhysicSingle);
      test::AddTestAttr(type, "Объект", decl_.TypeByID(kIDTClassRoot), PhysicOutside);
    }
    TAttr* super_ref = test::AddTestAttr(standard, "суперобъект", super, PhysicOutside);
    users_ = test::AddTestType(decl_, "_____Users", tkcClass, standard);
    users_->GUID = kUsersClassGUID;
    test::AddTestAttr(users_, "_____name", decl_.TypeByID(kIDTString), PhysicSingle)->GUID = kUserNameAttrGUID;
    test::AddTestAttr(users_, "_____password", decl_.TypeByID(kIDTString), PhysicSingle)->GUID =
        kUserPasswordAttrGUID;
    TAttr* list = test::AddTestAttr(super, "_____users", users_, PhysicMulti2Outside);
    super_ref->PairedAttr = list;
    doc_ = test::AddTestType(decl_, "Doc", tkcClass, standard);
    test::AddTestAttr(doc_, "Name", decl_.TypeByID(kIDTString), PhysicSingle);
    test::AddTestAttr(doc_, "Number", decl_.TypeByID(15), PhysicSingle);
    test::AddTestAttr(doc_, "Ref", doc_, PhysicOutside);
    engine_data_->UsersIDT = users_->IDT;

    InModify([&] { CreateOf(kIDTSuperclass, 1); });  // the system object
  }
  // In the open modify session; the new object is the transaction object.
  TIDO CreateOf(int32_t idt, TIDO ido = 0) {
    TActionCreateNewObject action;
    action.SetTypeID(idt);
    action.IDO = static_cast<int32_t>(ido);
    engine_->ExecuteAction(action);
    return static_cast<TIDO>(action.IDO);
  }
  void TearDown() override {
    if (ThreadContext() != nullptr) engine_->EmergencyClose();
    engine_data_.reset();
    SetMDecl(nullptr);
    (void)engine_.release();  // the global engine owns it
    SetTransactionEngine(nullptr);
    TSessionFixture::TearDown();
  }
  virtual std::vector<std::string> ConfigLines() {
    return {"[object_service]", "ArchiveDeep=0", "[users]", "PasswordHashLimits=min"};
  }

  // Replaces the data engine by a test's own kind (it installs itself while it lives).
  template <class E>
  E* UseDataEngine() {
    const int32_t users = engine_data_->UsersIDT;
    engine_data_.reset();
    auto engine = std::make_unique<E>();
    E* made = engine.get();
    engine_data_ = std::move(engine);
    engine_data_->UsersIDT = users;
    return made;
  }

  // Runs the body in a committed modify session.
  void InModify(const std::function<void()>& body) {
    TModifyBlock block(*engine_);
    body();
  }
  template <class T>
  T InRead(const std::function<T()>& body) {
    TReadBlock read(*engine_);
    return body();
  }

  TCountingService* counting_ = nullptr;
  TDeclaration decl_;
  TType* users_ = nullptr;
  TType* doc_ = nullptr;
  std::unique_ptr<TOMDataEngine> engine_data_;
};

}  // namespace qx::testing
