// Data sources, their groups and links: the names that join the two halves, the current object
// reaching the slaves, the form directory, the configuration image, and both halves of a local
// start on the in-process transport.
#include "runtime/datasource/data_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/attr_paths.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "model/values/session_context.h"
#include "platform/format.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/records_support.h"
#include "runtime/tests/unit_scopes.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// The order in which sources heard of their masters' moves.
std::vector<TCustomDataSource*>* g_heard = nullptr;

// A source that counts what it hears instead of acting on it. Tests read the counters directly,
// and the hook and the shared list are optional, so a plain instance needs no set-up.
class TRecordingSource : public TCustomDataSource {
  QX_CLASS(TRecordingSource, TCustomDataSource)

public:
  explicit TRecordingSource(TComponent* owner) : TCustomDataSource(owner) {}
  // The link's key is read during the call, so LastKey tells whether the key had already followed
  // the master when the slave was told. OnMove runs last: a hook that throws still leaves the move
  // counted and recorded.
  void MasterObjectChanged(TDSLink* link) override {
    ++Moves;
    LastKey = link->GetMasterKey() != nullptr;
    if (g_heard != nullptr) g_heard->push_back(this);
    if (OnMove) OnMove();
  }
  void LinkMasterAssigned(TDSLink*) override { ++Assigned; }
  int Moves = 0;
  int Assigned = 0;
  bool LastKey = false;
  std::function<void()> OnMove;
};

// The relations of the test model, as the metadata constructor would answer for them.
class TTestRelations : public IOMMetaConstructor {
public:
  // Keyed by type and attribute. The second byte of a record is the relation's kind; tests
  // overwrite it through index 1 to turn a single relation into a transfer one without rebuilding
  // anything.
  std::map<std::pair<int32_t, int32_t>, std::array<uint8_t, 4>> Records;
  std::map<std::pair<int32_t, int32_t>, int32_t> Counterparts;
  // direct (on the owner) and back (on the value type) are the two ends of one relation.
  void Relate(TType* owner, TAttr* direct, TType* target, TAttr* back) {
    // Both ends get the same kind and differ in the third byte only, 0 on the direct end and 1 on
    // the back end. Each end also names the other in Counterparts, so a lookup works from either
    // side.
    Records[{owner->IDT, direct->IDA}] = {1, rkSingle, 0, 1};
    Records[{target->IDT, back->IDA}] = {1, rkSingle, 1, 1};
    Counterparts[{owner->IDT, direct->IDA}] = back->IDA;
    Counterparts[{target->IDT, back->IDA}] = direct->IDA;
  }
  // A pair that was not related answers four zero bytes instead of raising, so code under test can
  // ask about any attribute, plain ones such as a name included.
  std::array<uint8_t, 4> RelationRecord(int32_t idt, int32_t ida) override {
    auto it = Records.find({idt, ida});
    return it == Records.end() ? std::array<uint8_t, 4>{} : it->second;
  }
  // 0 stands for no counterpart, the same answer for an unknown attribute and for one without a
  // relation.
  int32_t CounterpartIDA(int32_t idt, int32_t ida) override {
    auto it = Counterparts.find({idt, ida});
    return it == Counterparts.end() ? 0 : it->second;
  }
  // The relations here are for reading. The editing calls raise, so a test that strays into
  // changing metadata fails at once instead of passing on a silent no-op.
  void DeleteType(int32_t) override { RaiseNotImplemented(); }
  void DeleteAttr(const TAttrAddr&) override { RaiseNotImplemented(); }
  void DeleteSocket(const TSocketAddr&) override { RaiseNotImplemented(); }
  void SetSocketMark(const TSocketAddr&, uint8_t) override { RaiseNotImplemented(); }
};

// Gives each test a small model and two groups, one per half, joined by a pair of in-memory
// transports. Posts wait in a transport until a test calls ProcessMessages on it, which lets a
// test look at the state before and after delivery.
class DataSourceTest : public ::testing::Test {
protected:
  // Both halves' classes, and the metadata constructors put back as they were (some tests install
  // their own); the program's own units stay as they were.
  test::TTestClassList class_list_{true};
  test::TMetaConstructorScope meta_scope_;

  void SetUp() override {
    // Comes before the first use of the model. The types then follow their dependencies: firm_
    // before the person's employer attribute that points to it, person_ before employee_, which
    // takes it as parent.
    OMGlobalInitialize();
    TType* standard = model_.Decl().TypeByID(kIDTStandardClass);
    order_ = test::AddTestType(model_.Decl(), "Заказ", tkcClass, standard);
    // A person with a name and an employer; an employee is a person.
    firm_ = test::AddTestType(model_.Decl(), "Фирма", tkcClass, standard);
    firm_name_ = test::AddTestAttr(firm_, "Название", model_.Decl().TypeByID(test::kStringType), PhysicSingle);
    person_ = test::AddTestType(model_.Decl(), "Персона", tkcClass, standard);
    person_name_ = test::AddTestAttr(person_, "Имя", model_.Decl().TypeByID(test::kStringType), PhysicSingle);
    employer_ = test::AddTestAttr(person_, "Работодатель", firm_, PhysicOutside);
    employee_ = test::AddTestType(model_.Decl(), "Сотрудник", tkcClass, person_);
    // After the join a post on one transport is delivered by ProcessMessages on the other, so what
    // client_ sends is handled when server_transport_ is pumped.
    TMemoryTransport::Join(client_transport_, server_transport_);
    client_.SetTransport(&client_transport_);
    server_.SetTransport(&server_transport_);
    // The server's group owns its sources; the client's sources belong to their entities, here
    // to the test's group as well.
    server_.Slots().SetOwnsSources(true);
    client_.Slots().SetOwnsSources(true);
  }
  void TearDown() override { OMGlobalFinalize(); }

  // The cast holds because the class passed to AddSource is the one created. Slot 0 asks the group
  // to pick the first free slot, which is how several sources can be added in a row without
  // numbering them.
  TRecordingSource* Recording(TDSGroup& group, int32_t slot = 0) {
    return static_cast<TRecordingSource*>(group.AddSource(TRecordingSource::StaticClass(), slot));
  }
  std::unique_ptr<TOMTypeAddr> OrderAddr() const { return TOMTypeAddr::CreateFor(order_->IDT); }
  // A dynamic link of slave to master through their slots.
  static TDSLink* Link(TCustomDataSource* slave, TCustomDataSource* master) {
    // The link is created in the slave's list of masters and bound by slot number, not by pointer,
    // so both sources have to sit in the same group. Binding also enters the link in the master's
    // list of slaves.
    TDSLink* link = slave->NewLink();
    link->SetMasterSlot(master->SlotIndex());
    return link;
  }

  // The person's name, or (with a path) the name of the person's employer.
  std::unique_ptr<TOMAttrAddr> PersonName() const { return TOMAttrAddr::CreateFor(person_->IDT, person_name_->IDA, 0); }
  std::unique_ptr<TOMAttrAddr> EmployerName() const {
    // The type is the person, where the path starts, while the attribute is the firm's name, where
    // it ends. The step through the employer joins the two; without it the address would name an
    // attribute the person does not have.
    auto addr = TOMAttrAddr::CreateFor(person_->IDT, firm_name_->IDA, 0);
    addr->AddStep(employer_->IDA, 0);
    return addr;
  }

  test::TValueClassesScope classes_;
  test::TStandardModelScope model_;
  TType* order_ = nullptr;
  TType* firm_ = nullptr;
  TType* person_ = nullptr;
  TType* employee_ = nullptr;
  TAttr* firm_name_ = nullptr;
  TAttr* person_name_ = nullptr;
  TAttr* employer_ = nullptr;
  // Declared before the groups that hold their addresses. Members are destroyed in reverse order,
  // so the groups and the sources they own go while both transports still exist.
  TMemoryTransport client_transport_{nullptr};
  TMemoryTransport server_transport_{nullptr};
  TDSGroup client_{nullptr};
  TDSGroup server_{nullptr};
};

TEST_F(DataSourceTest, TheHalvesOfSlotOneAreNamedAfterBothClasses) {
  // Both groups are empty, so each source lands in slot 1. The slot number ends every name below,
  // and equal slots are what make the two halves find each other.
  TCustomDataSource* cl = client_.AddSource(TClDataSource::StaticClass(), 0);
  TCustomDataSource* srv = server_.AddSource(TSrvDataSource::StaticClass(), 0);
  ASSERT_EQ(cl->SlotIndex(), 1);
  // Each name is listed once as own and once as peer. What one half calls its own has to be
  // exactly what the other half posts to, for the record, the variables and the connection alike.
  struct Case {
    TCustomDataSource* source;
    std::string own_maker, peer_maker, own_vars, peer_vars, own_connection, peer_connection;
  };
  const Case cases[] = {
      {cl, "TClDataSourceMaker1", "TSrvDataSourceMaker1", "TClDataSourceVars1", "TSrvDataSourceVars1",
       "TClDataSource1", "TSrvDataSource1"},
      {srv, "TSrvDataSourceMaker1", "TClDataSourceMaker1", "TSrvDataSourceVars1", "TClDataSourceVars1",
       "TSrvDataSource1", "TClDataSource1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.source->Maker().OwnName(), c.own_maker);
    EXPECT_EQ(c.source->Maker().RemoteName, c.peer_maker);
    EXPECT_EQ(c.source->Vars()->Maker().OwnName(), c.own_vars);
    EXPECT_EQ(c.source->Vars()->Maker().RemoteName, c.peer_vars);
    ASSERT_NE(c.source->Connection(), nullptr);
    EXPECT_EQ(c.source->Connection()->OwnName(), c.own_connection);
    EXPECT_EQ(c.source->Connection()->RemoteName(), c.peer_connection);
  }
  // Each transport knows the handlers of its own half: the client's names are looked up on the
  // client's side, the server's on the server's.
  EXPECT_NE(client_transport_.FindHandler("TClDataSourceMaker1"), nullptr);
  EXPECT_NE(server_transport_.FindHandler("TSrvDataSource1"), nullptr);

  // A setting made on the client reaches the server's record.
  cl->SetName("Заказы");
  // The setter on the client has only posted the change. The server's copy is compared after this
  // call because nothing is applied there earlier.
  server_transport_.ProcessMessages();
  EXPECT_EQ(srv->Name(), "Заказы");
}

TEST_F(DataSourceTest, VariablesGoToTheirOwnList) {
  TCustomDataSource* cl = client_.AddSource(TClDataSource::StaticClass(), 0);
  TCustomDataSource* srv = server_.AddSource(TSrvDataSource::StaticClass(), 0);
  // Describes a variable, commits it and returns an address built from its key. The same steps
  // serve local and global variables; the class of the object passed in decides which list a
  // source will use for the address.
  auto make = [](TOMStoredVar* var) {
    var->SetName("Сумма");
    var->SetVarType(OMGlobal()->TypeByID(test::kNumberType));
    var->SetValPhys(PhysicSingle);
    var->Commit();
    return TOMVarAddr::CreateFor(var->Key);
  };
  auto local = make(new TOMLocalVar);
  auto global = make(new TOMGlobalVar);
  // The source gets a copy, so the same address can be added to the server's half further down and
  // still be used for lookups in between.
  cl->Vars()->Add(local->Clone());
  TOMValue value(test::kNumberType, PhysicSingle);
  SetValFloat(value.GetValue(), 7.5L);

  // A global address is not looked for among the source's own variables. With no session list set
  // the write is refused, not dropped.
  EXPECT_EQ(RaisedText<Exception>([&] { cl->SetVarValue(*global, value); }), "Глобальные переменные сессии не заданы");
  TSCVarList session_vars(nullptr);
  session_vars.Add(global->Clone());
  // The source writes into the list it was given. The result is therefore read from session_vars
  // itself, not back through the source.
  cl->SetGlobalVars(&session_vars);
  cl->SetVarValue(*global, value);
  EXPECT_EQ(ValText(session_vars.GetValue(global.get())->Value()), "7,5");

  // The local variable was added to the source's own list at the start, so this write needs no
  // session list and leaves the one above alone.
  cl->SetVarValue(*local, value);
  EXPECT_EQ(ValText(cl->GetVarValue(*local)->Value()), "7,5");
  // The source's own variables reach the server half with the next flush.
  srv->Vars()->Add(local->Clone());
  cl->Vars()->Flush();
  server_transport_.ProcessMessages();
  EXPECT_EQ(ValText(srv->GetVarValue(*local)->Value()), "7,5");
}

// Posts hand-made messages to the server's record and checks that a cell of the wrong type or a
// route the record does not have is refused whole, with one error in the message loop and no
// growth of the record.
TEST_F(DataSourceTest, AFieldFromThePeerMustHaveTheRecordsShape) {
  client_.AddSource(TClDataSource::StaticClass(), 0);
  TCustomDataSource* srv = server_.AddSource(TSrvDataSource::StaticClass(), 0);
  TCellHolder junk(IntCell(1));
  // The cell comes from a function, so it is made only when its case runs and is then handed over
  // to the post. A function that returns null stands for a message without a value.
  struct Case {
    const char* what;
    std::vector<int32_t> route;
    std::function<PCell()> cell;
    bool refused;
  };
  // A route is a chain of field numbers: {dsfLinks, 1, lfMasterSlot} goes to the links, then to
  // link 1, then to its master slot. The refusals cover both ways to go wrong, a bad cell at a
  // good route and a good cell at a bad route.
  const Case cases[] = {
      {"a name", {dsfName}, [] { return StrCell("Имя"); }, false},
      {"a class address", {dsfClassAddr}, [this] { return TCustomValue::ToCell(OrderAddr().get()).release(); }, false},
      {"a cleared class", {dsfClassAddr}, [] { return PCell(nullptr); }, false},
      {"a link's master slot", {dsfLinks, 1, lfMasterSlot}, [] { return IntCell(2); }, false},
      {"an object address as the class",
       {dsfClassAddr}, [] { return TCustomValue::ToCell(TOMDObjAddr::CreateForObject(3).get()).release(); }, true},
      {"a number as IsList", {dsfIsList}, [] { return IntCell(1); }, true},
      {"attribute options that are no blob", {dsfAttrOptions}, [] { return IntCell(1); }, true},
      {"a field the record has not", {19}, [] { return IntCell(1); }, true},
      {"the unused field 6", {6}, [] { return IntCell(1); }, true},
      {"a text as a link's slot", {dsfLinks, 1, lfMasterSlot}, [] { return StrCell("2"); }, true},
      {"a type address as a link's reference",
       {dsfLinks, 1, lfMasterRefAddr}, [this] { return TCustomValue::ToCell(OrderAddr().get()).release(); }, true},
      {"a route below a plain field", {dsfPageSize, 1}, [] { return IntCell(1); }, true},
  };
  for (const Case& c : cases) {
    // Errors pile up in the transport, so the list is emptied for each case. Otherwise the check
    // for exactly one error would count those of earlier cases.
    server_transport_.LoopErrors.clear();
    // The number of top-level fields before the post. A refused route such as {19} would show here
    // if the record had been stretched to reach the field before the check.
    const int32_t before = srv->Maker().Count(0);
    TRouteHolder path(MakeRoute(c.route.data(), static_cast<int>(c.route.size())));
    TCellHolder route(RouteCell(path.get()));
    PCell cell = c.cell();
    // A missing value is sent by leaving the second parameter out, not by passing an empty cell.
    // For the class address that is a valid message, which clears the field.
    if (cell != nullptr) {
      client_transport_.Post("TSrvDataSourceMaker1", 1, {route.release(), cell});
    } else {
      client_transport_.Post("TSrvDataSourceMaker1", 1, {route.release()});
    }
    // A refusal inside a handler does not come out of this call. It is collected in LoopErrors,
    // which is why the checks read that list instead of expecting a throw.
    server_transport_.ProcessMessages();
    if (c.refused) {
      ASSERT_EQ(server_transport_.LoopErrors.size(), 1u) << c.what;
      EXPECT_NE(server_transport_.LoopErrors[0].find("Повреждено сообщение записи TSrvDataSourceMaker1"),
                std::string::npos)
          << c.what << ": " << server_transport_.LoopErrors[0];
      EXPECT_EQ(srv->Maker().Count(0), before) << c.what;
    } else {
      EXPECT_TRUE(server_transport_.LoopErrors.empty()) << c.what;
    }
  }
}

TEST_F(DataSourceTest, ANewSourceHasOnlyForceMasterModifyApply) {
  TClDataSource source(nullptr);
  EXPECT_TRUE(source.ForceMasterModifyApply());
  EXPECT_FALSE(source.IsList());
  EXPECT_FALSE(source.DeleteProtect());
  std::vector<int32_t> filled;
  // Fields are numbered from 1 and Count(0) is the last one, hence the inclusive bound. Collecting
  // every filled field, not just testing the known one, makes a new default show up as a failure.
  for (int32_t i = 1; i <= source.Maker().Count(0); ++i)
    if (source.Maker().GetCell(i) != nullptr) filled.push_back(i);
  EXPECT_EQ(filled, std::vector<int32_t>{dsfForceMasterModifyApply});
}

TEST_F(DataSourceTest, SlavesHearOfAnotherObjectOnly) {
  TRecordingSource* master = Recording(client_);
  TRecordingSource* slave = Recording(client_);
  Link(slave, master);
  // The master had no object, so this is a real move: one call, and the link already has a key
  // when the slave hears of it.
  master->SetCurrentObject(TOMDObjAddr::CreateForObject(5));
  EXPECT_EQ(slave->Moves, 1);
  EXPECT_TRUE(slave->LastKey);
  // Same object 5 but another root tag. The two addresses differ as values, yet the slaves' data
  // depends on the object alone, so no second call is expected.
  auto same = TOMDObjAddr::CreateForObject(5);
  same->DataAddr().SetRootTag(7);
  master->SetCurrentObject(std::move(same));
  EXPECT_EQ(slave->Moves, 1) << "another address of the same object";
  master->SetCurrentObject(nullptr);
  EXPECT_EQ(slave->Moves, 2);
  EXPECT_FALSE(slave->LastKey) << "the key follows the master";
  // The object was already cleared two steps above, so clearing again changes nothing and the
  // count stays at 2.
  master->ClearCurrentObject();
  EXPECT_EQ(slave->Moves, 2);
}

TEST_F(DataSourceTest, AMoveIsToldWhenTheStoredObjectChanges) {
  // An address of the object with a root tag and a step inside it; one without a data address; one
  // of object 0.
  auto object = [](uint32_t ido) { return TOMDObjAddr::CreateForObject(ido); };
  // Points to a place within the object, by root tag and step. The object number is unchanged,
  // which is the case that must not count as a move.
  auto inside = [](uint32_t ido) {
    auto addr = TOMDObjAddr::CreateForObject(ido);
    addr->DataAddr().SetRootTag(2);
    addr->DataAddr().AddStepOf(12, 1);
    return addr;
  };
  // Takes a number and ignores it so that it fits the same function type as the others; the table
  // can then combine any start with any end.
  auto bare = [](uint32_t) { return std::make_unique<TOMDObjAddr>(); };
  auto none = [](uint32_t) { return std::unique_ptr<TOMDObjAddr>(); };
  using TMake = std::function<std::unique_ptr<TOMDObjAddr>(uint32_t)>;
  struct Case {
    const char* what;
    TMake from, to;
    bool told;
  };
  // An address without a data address and one of object 0 both count as no object. Going from nil
  // to either is silent, while going between either the first of them and a real object is told.
  const Case cases[] = {
      {"nil to an object", none, object, true},
      {"an object to nil", object, none, true},
      {"to another object", object, [](uint32_t ido) { return TOMDObjAddr::CreateForObject(ido + 1); }, true},
      {"to a place inside the same object", object, inside, false},
      {"an address without a data address to an object", bare, object, true},
      {"an object to an address without a data address", object, bare, true},
      {"nil to an address without a data address", none, bare, false},
      {"nil to object 0", none, [](uint32_t) { return TOMDObjAddr::CreateForObject(0); }, false},
  };
  for (const Case& c : cases) {
    // A fresh group for each row, so the current object left by one row is not the starting point
    // of the next.
    TDSGroup group(nullptr);
    group.Slots().SetOwnsSources(true);
    auto* master = static_cast<TRecordingSource*>(group.AddSource(TRecordingSource::StaticClass(), 0));
    auto* slave = static_cast<TRecordingSource*>(group.AddSource(TRecordingSource::StaticClass(), 0));
    Link(slave, master);
    master->SetCurrentObject(c.from(5));
    // Setting the start can itself be a move, so the count is taken after it. For an object going
    // to nil the start gives 1 call and the change makes it 2; for nil to a bare address it stays
    // 0.
    const int before = slave->Moves;
    master->SetCurrentObject(c.to(5));
    EXPECT_EQ(slave->Moves, before + (c.told ? 1 : 0)) << c.what;
  }
}

TEST_F(DataSourceTest, SlavesAreToldFromTheLastLinkToTheFirst) {
  TRecordingSource* master = Recording(client_);
  std::vector<TCustomDataSource*> slaves;
  // Links are made in the order the slaves are created, so that order is also the order of the
  // master's list of slave links.
  for (int i = 0; i < 3; ++i) {
    TRecordingSource* slave = Recording(client_);
    Link(slave, master);
    slaves.push_back(slave);
  }
  std::vector<TCustomDataSource*> heard;
  // The global points to a local vector and is set back to null right after the one move. Left
  // set, later moves in other tests would push into a vector that no longer exists.
  g_heard = &heard;
  master->SetCurrentObject(TOMDObjAddr::CreateForObject(1));
  g_heard = nullptr;
  // The slaves were linked first to last and heard last to first, so the creation order is turned
  // round before comparing. Walking backwards keeps the indexes still to be visited valid if a
  // slave drops its own link.
  std::reverse(slaves.begin(), slaves.end());
  EXPECT_EQ(heard, slaves);
}

TEST_F(DataSourceTest, TheThreadsSessionIsRestoredAroundEachSlave) {
  TRecordingSource* master = Recording(client_);
  TRecordingSource* slave = Recording(client_);
  Link(slave, master);
  // Taken before the move as the value to get back to. It may well be null; the test compares
  // pointers and does not use the session.
  TSessionContext* before = ThreadContext();
  // A slave that switches the thread to another session and then fails.
  alignas(TSessionContext) static unsigned char other[sizeof(TSessionContext)];
  slave->OnMove = [] {
    // The buffer is raw storage and no session is ever constructed in it. Only its address
    // matters, as a pointer that differs from the one before, so nothing may read through it.
    SetThreadContext(reinterpret_cast<TSessionContext*>(other));
    // Failing after the switch forces the restore onto the exception path. A restore written as a
    // plain statement after the call would be skipped here.
    RaiseError("сбой");
  };
  // The error is not swallowed: the caller that set the object receives the slave's exception, and
  // the thread's session is back in place by then.
  EXPECT_THROW(master->SetCurrentObject(TOMDObjAddr::CreateForObject(2)), Exception);
  EXPECT_EQ(ThreadContext(), before);
}

TEST_F(DataSourceTest, DirectoryRegistration) {
  // Declared before the sources, so it is destroyed after them and each source leaves a directory
  // that still exists. The next test turns this order round.
  TDSDirectory directory;
  int changes = 0;
  // Counts assignments to slots, not sources. Registering counts 1, and moving a source counts 2,
  // since the old slot is cleared and the new one filled.
  directory.OnChange = [&changes](TDSArray*) { ++changes; };
  TClDataSource unnumbered(nullptr);
  unnumbered.SetDirectory(&directory);
  EXPECT_EQ(directory.Count(), 0) << "index 0: in no directory";
  EXPECT_EQ(changes, 0);

  TClDataSource a(nullptr);
  // With the index set first, joining the directory registers the source in one assignment.
  a.SetDirectoryIndex(2);
  a.SetDirectory(&directory);
  EXPECT_EQ(directory.Source(2), &a);
  EXPECT_EQ(changes, 1);
  {
    // Lives in its own block so that its destructor runs before slot 2 is looked at again. A
    // source that cleared its index blindly on the way out would wipe the registration of the
    // other one.
    TClDataSource b(nullptr);
    b.SetDirectoryIndex(2);
    EXPECT_EQ(RaisedText<Exception>([&] { b.SetDirectory(&directory); }), "DS с заданным индексом уже зарегистрирован");
    EXPECT_EQ(b.Directory(), nullptr) << "a refused registration leaves the source in no directory";
  }
  EXPECT_EQ(directory.Source(2), &a) << "a failed registration never clears another source's slot";

  // Changing the index of a registered source moves it: slot 2 is emptied and slot 4 filled, which
  // takes the count from 1 to 3.
  a.SetDirectoryIndex(4);
  EXPECT_EQ(directory.Source(2), nullptr);
  EXPECT_EQ(directory.Source(4), &a);
  EXPECT_EQ(changes, 3) << "OnChange after every assignment, clearing included";
  EXPECT_EQ(directory.FindByClass(*OrderAddr(), false), nullptr);
  // The class is set long after the registration, and the source is found at once: the directory
  // compares the sources' present classes and needs no second registration.
  a.SetClassAddr(OrderAddr());
  EXPECT_EQ(directory.FindByClass(*OrderAddr(), false), &a);
  // The standard class is the parent of the orders' class. A search for the parent does not find a
  // source of the child.
  EXPECT_EQ(directory.FindByClass(*TOMTypeAddr::CreateFor(kIDTStandardClass), false), nullptr);

  // A source of the parent class answers only when descendants count.
  TClDataSource people(nullptr);
  people.SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
  people.SetDirectoryIndex(5);
  people.SetDirectory(&directory);
  // The employee type descends from the person type. The source shows people, so it fits employees
  // only when the second argument allows a source of an ancestor class.
  const auto employees = TOMTypeAddr::CreateFor(employee_->IDT);
  EXPECT_EQ(directory.FindByClass(*employees, false), nullptr);
  EXPECT_EQ(directory.FindByClass(*employees, true), &people);
  EXPECT_EQ(directory.FindByClass(*TOMTypeAddr::CreateFor(person_->IDT), true), &people);
}

TEST_F(DataSourceTest, AFreedDirectoryOnlyForgetsItsSources) {
  TClDataSource a(nullptr);
  {
    // The directory sits in the inner block and goes first while the source is still registered in
    // it. The source's pointer has to be null afterwards, or its own destructor would reach into
    // freed memory.
    TDSDirectory directory;
    a.SetDirectoryIndex(1);
    a.SetDirectory(&directory);
  }
  EXPECT_EQ(a.Directory(), nullptr);
}

// A source whose registration the directory refused keeps no pointer to it: the directory may go
// first, and the source's own end must not touch it (the sanitizer build sees the freed memory).
TEST_F(DataSourceTest, ASourceRefusedByItsDirectoryOutlivesIt) {
  // There are two ways to meet a taken slot: joining the directory with an index already set, or
  // taking an index when already in the directory. Both have to end with the source in no
  // directory.
  struct TCase {
    const char* name;
    bool by_index;  // the clash comes with the index, else with the directory
  };
  for (const TCase& c : {TCase{"joining the directory", false}, TCase{"taking the index", true}}) {
    SCOPED_TRACE(c.name);
    // Kept outside the block and on the heap, so the directory is gone when the source is used
    // again and the moment of its destruction is under the test's control.
    auto late = std::make_unique<TClDataSource>(nullptr);
    {
      TDSDirectory directory;
      TClDataSource first(nullptr);
      first.SetDirectoryIndex(1);
      first.SetDirectory(&directory);
      if (c.by_index) {
        // Joining with index 0 succeeds and registers nothing. The clash comes with the index on
        // the next step, and the refusal takes the source out of the directory it had already
        // joined.
        late->SetDirectory(&directory);
        EXPECT_THROW(late->SetDirectoryIndex(1), Exception);
      } else {
        late->SetDirectoryIndex(1);
        EXPECT_THROW(late->SetDirectory(&directory), Exception);
      }
      EXPECT_EQ(late->Directory(), nullptr);
      EXPECT_EQ(directory.Source(1), &first);
    }
    late->SetDirectoryIndex(2);  // no directory to touch
    late.reset();
  }
}

TEST_F(DataSourceTest, AddSourceChoosesTheFirstFreeSlot) {
  struct Case {
    std::vector<int32_t> taken;
    int32_t chosen;
  };
  // A gap is filled before the list grows: with 1, 2 and 4 taken the new source gets 3. With 1 to
  // 3 taken there is no gap and it gets 4, and an empty group starts at 1.
  const Case cases[] = {{{1, 2, 4}, 3}, {{1, 2, 3}, 4}, {{}, 1}};
  for (const Case& c : cases) {
    TDSGroup group(nullptr);
    group.SetTransport(&client_transport_);
    for (int32_t slot : c.taken) group.AddSource(TClDataSource::StaticClass(), slot);
    TCustomDataSource* added = group.AddSource(TClDataSource::StaticClass(), 0);
    EXPECT_EQ(added->SlotIndex(), c.chosen);
    EXPECT_EQ(group.Source(c.chosen), added);
    // Choosing is for slot 0 only. A slot asked for by number that is already occupied is refused
    // and not replaced by a free one.
    EXPECT_EQ(RaisedText<Exception>([&] { group.AddSource(TClDataSource::StaticClass(), c.chosen); }),
              "Источник данных с заданным индексом уже зарегистрирован");
    // The test frees the sources itself, since this group was not told to own them. Slots that
    // hold nothing give null, which delete accepts.
    for (int32_t i = 1; i <= group.Count(); ++i) delete group.Source(i);
    EXPECT_EQ(group.Source(c.chosen), nullptr) << "a freed source leaves its slot";
  }
}

// The two lists play different parts. Deleting from the slave's list of masters frees the link,
// while deleting from the master's list of slaves only takes the master away from it.
TEST_F(DataSourceTest, DeletingALinkFromEitherList) {
  TRecordingSource* master = Recording(client_);
  TRecordingSource* slave = Recording(client_);
  Link(slave, master);
  ASSERT_EQ(master->SlaveLinks().Count(), 1);
  slave->MasterLinks().Delete(0);
  EXPECT_EQ(master->SlaveLinks().Count(), 0) << "the freed link left its master";

  TDSLink* kept = Link(slave, master);
  // Binding may already have called LinkMasterAssigned, so the count is taken here and only the
  // change caused by the deletion is checked.
  const int assigned = slave->Assigned;
  // The link belongs to the slave and survives there without a master. The slave is told through
  // LinkMasterAssigned, exactly once.
  master->SlaveLinks().Delete(0);
  ASSERT_EQ(slave->MasterLinks().Count(), 1);
  EXPECT_EQ(slave->MasterLinks().Link(0), kept);
  EXPECT_EQ(kept->Master(), nullptr);
  EXPECT_EQ(slave->Assigned, assigned + 1);
}

TEST_F(DataSourceTest, ActiveMasterLinkIsNilOutsideTheList) {
  TRecordingSource* master = Recording(client_);
  TRecordingSource* slave = Recording(client_);
  EXPECT_EQ(slave->ActiveMasterLink(), nullptr);
  TDSLink* link = Link(slave, master);
  slave->SetActiveMasterLink(link);
  EXPECT_EQ(slave->ActiveMasterLink(), link);
  // Writes the field directly, past the setter, as a stored record could contain it. There is one
  // link, so index 5 points outside the list and has to read as no active link instead of raising.
  slave->Maker().PutInt(dsfActiveMasterLink, 5);
  EXPECT_EQ(slave->ActiveMasterLink(), nullptr);
}

TEST_F(DataSourceTest, AStaticLinkBindsOnceItsMasterIsRegistered) {
  TDSDirectory directory;
  TRecordingSource* slave = Recording(client_);
  slave->SetDirectoryIndex(1);
  slave->SetDirectory(&directory);
  TDSLink* link = slave->NewLink();
  // Names a directory index where nobody is registered yet. That is allowed: the link keeps the
  // number and stays without a master.
  link->SetStaticMasterIndex(2);
  EXPECT_EQ(link->Master(), nullptr);
  // Refreshing while the master is still absent is harmless and can be repeated later; it neither
  // raises nor drops the link.
  slave->RefreshLinks();
  EXPECT_EQ(link->Master(), nullptr);

  TRecordingSource* master = Recording(client_);
  master->SetDirectoryIndex(2);
  master->SetDirectory(&directory);
  EXPECT_EQ(link->Master(), nullptr);
  // The registration alone changed nothing, as the check above shows. Links are resolved only when
  // the slave refreshes, so whoever registers a master late has to trigger this.
  slave->RefreshLinks();
  EXPECT_EQ(link->Master(), master);
  // Binding through the directory also fills in the slot, so from here on the link looks like one
  // that was bound by slot.
  EXPECT_EQ(link->MasterSlot(), master->SlotIndex());
  EXPECT_EQ(link->KindsText(), "активная");
}

TEST_F(DataSourceTest, InsertOrderedPutsSlavesAfterTheirMasters) {
  // A chain: the master of a slave that is itself the master of another.
  TRecordingSource* master = Recording(client_);
  TRecordingSource* slave = Recording(client_);
  TRecordingSource* slave_of_slave = Recording(client_);
  TRecordingSource* other = Recording(client_);
  Link(slave, master);
  Link(slave_of_slave, slave);
  std::vector<TCustomDataSource*> order = {master, slave, slave_of_slave, other};
  // next_permutation stops after the last ordering, so starting from the sorted one is what makes
  // the loop cover all 24 orders of the four sources.
  std::sort(order.begin(), order.end());
  do {
    std::vector<TCustomDataSource*> list;
    for (TCustomDataSource* s : order) TDSGroup::InsertOrdered(list, s);
    // A source can be offered twice, for example once for itself and once as another's master. The
    // second insertion must not add it again, which the size check would show as 5.
    TDSGroup::InsertOrdered(list, order.front());  // again: left where it is
    ASSERT_EQ(list.size(), 4u);
    const auto at = [&list](TCustomDataSource* s) { return std::find(list.begin(), list.end(), s); };
    // Only the linked sources have a required order, and the whole chain is checked. The unrelated
    // source may stand anywhere.
    EXPECT_LT(at(master), at(slave));
    EXPECT_LT(at(slave), at(slave_of_slave));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(DataSourceTest, OnlyStaticLinksSurviveTheFormConfiguration) {
  TDSDirectory directory;
  TRecordingSource* master = Recording(client_);
  master->SetClassAddr(OrderAddr());
  master->SetDirectoryIndex(1);
  master->SetDirectory(&directory);
  TRecordingSource* source = Recording(client_);
  source->SetName("Строки");
  source->SetClassAddr(OrderAddr());
  source->SetIsList(true);
  source->SetDeleteProtect(true);
  // This source gets an index but does not join the directory, so slot 3 stays free there for the
  // copy loaded from its configuration.
  source->SetDirectoryIndex(3);
  source->AttrOptions().SetClass(order_->IDT);
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(TOMAttrAddr::CreateFor(order_->IDT, 5, 0));
  option->SetMustInit(true);
  source->AttrOptions().Add(std::move(option));
  // The last argument asks for a static link. It is identified by the master's directory index,
  // here 1, which still means something after loading, unlike a slot of a running group.
  TDSLink* fixed = source->AddLink(master, nullptr, true);
  ASSERT_NE(fixed, nullptr);
  fixed->SetBlocked(true);
  fixed->SetOwner(true);
  auto ref = TOMAttrAddr::CreateFor(order_->IDT, 6, 0);
  fixed->SetMasterRefAddr(ref.get());
  // Goes to the same master as the static link, so only its kind can explain its absence: the
  // loaded source must come back with one link, not two.
  Link(source, master);  // dynamic

  TObjMaker bag = TObjMaker::CreateNew();
  source->SaveWithLinks(bag);
  TObjHolder stored(bag.ExtractObj(true));

  TRecordingSource* loaded = Recording(client_);
  // Joining before loading matters twice: the index read from the configuration registers the
  // source in slot 3, and the static link can find its master under index 1.
  loaded->SetDirectory(&directory);
  TObjMaker view(stored.get(), false);
  loaded->LoadWithLinks(view);
  EXPECT_EQ(loaded->Name(), "Строки");
  EXPECT_TRUE(CustomValuesEqual(loaded->ClassAddr(), OrderAddr().get()));
  EXPECT_TRUE(loaded->IsList());
  EXPECT_TRUE(loaded->DeleteProtect());
  EXPECT_EQ(loaded->DirectoryIndex(), 3);
  EXPECT_EQ(directory.Source(3), loaded);
  ASSERT_EQ(loaded->AttrOptions().Count(), 1);
  EXPECT_TRUE(loaded->AttrOptions().Item(0)->MustInit());
  EXPECT_TRUE(loaded->AttrOptions().Changed) << "the next flush replicates them";
  ASSERT_EQ(loaded->MasterLinks().Count(), 1);
  TDSLink* link = loaded->MasterLinks().Link(0);
  EXPECT_EQ(link->StaticMasterIndex(), 1u);
  EXPECT_TRUE(link->Blocked());
  EXPECT_TRUE(link->Owner());
  EXPECT_TRUE(CustomValuesEqual(link->MasterRefAddr(), ref.get()));
  EXPECT_EQ(link->Master(), master) << "resolved through the directory";
}

TEST_F(DataSourceTest, AClassChangeRetargetsOptionsSortingAndLinks) {
  TDSAttrOptions options;
  options.SetClass(person_->IDT);
  for (bool through_employer : {false, true}) {
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(through_employer ? EmployerName() : PersonName());
    options.Add(std::move(option));
  }
  // Adding the options marked the list as changed. The flag is cleared so that the later check
  // speaks of the class change alone.
  options.Changed = false;
  // An employee is a person, so the plain name exists in the new class too: the address keeps its
  // attribute and gets the new type. Two options go in, one remains.
  options.SetClass(employee_->IDT);
  ASSERT_EQ(options.Count(), 1) << "the option reached only through a path is deleted";
  EXPECT_EQ(options.Item(0)->AttrAddr()->IDT, employee_->IDT);
  EXPECT_EQ(options.Item(0)->AttrAddr()->IDA, person_name_->IDA);
  EXPECT_TRUE(options.Changed);

  TDSSortingProps props;
  props.SetDefaultSortAttr(PersonName());
  props.SetFilterKey(EmployerName());
  props.FindOrAdd(*PersonName());
  // Sorting is treated differently from the options: the filter key that goes through the employer
  // is kept with its one step, and only its starting type is changed.
  props.Retarget(*TOMTypeAddr::CreateFor(employee_->IDT));
  EXPECT_EQ(props.DefaultSortAttr()->IDT, employee_->IDT);
  EXPECT_EQ(props.FilterKey()->IDT, employee_->IDT);
  EXPECT_EQ(props.FilterKey()->StepCount(), 1);
  EXPECT_EQ(props.Attr(0)->AttrAddr->IDT, employee_->IDT);

  TRecordingSource* master = Recording(client_);
  TRecordingSource* source = Recording(client_);
  source->SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
  source->SetSortingAttr(PersonName());
  TDSLink* link = Link(source, master);
  link->SetSlaveRefAddr(PersonName().get());
  source->SetClassAddr(TOMTypeAddr::CreateFor(employee_->IDT));
  // The results are checked after this call, when both the sorting attribute and the link's
  // reference on the slave's side have followed the source from person to employee.
  source->Rebind();
  EXPECT_EQ(source->SortingAttr()->IDT, employee_->IDT);
  EXPECT_EQ(link->SlaveRefAddr()->IDT, employee_->IDT);
}

TEST_F(DataSourceTest, TheQueryReadsTheColumnsOfTheKindsAsked) {
  // The test uses the real metadata constructor, not the relations stub, and closes it again at
  // the end.
  MetaConstructorInitialize();
  TClDataSource source(nullptr);
  source.SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
  // Describes one output column. The function number differs between most of them, so a number
  // found in the query tells which column it came from.
  struct Column {
    const char* what;
    std::unique_ptr<TOMAttrAddr> addr;
    uint8_t kind;
    int32_t out_func;
    bool nested = false;
    bool param = false;
  };
  // Two columns here can reach the name: the current row's and the one with a parameter. The kind
  // 9, nested and attribute-less columns are there to be left out under every mask.
  Column columns[] = {
      {"current row", PersonName(), 0, 0},
      {"every row", EmployerName(), 1, 0},
      {"kind 9", PersonName(), 9, 4},
      {"nested", PersonName(), 1, 5, true},
      {"no attribute", TOMAttrAddr::CreateFor(person_->IDT, 0, 0), 1, 6},
      {"with a parameter", PersonName(), 1, 7, false, true},
  };
  // The client half's columns belong to their entities, here to the test.
  std::vector<std::unique_ptr<TAttrSelectionContext>> owned;
  for (Column& c : columns) {
    // Constructing a column with the source is enough for the source to use it when building a
    // query. The vector is declared after the source, so the columns are destroyed before it.
    auto* column = owned.emplace_back(std::make_unique<TAttrSelectionContext>(&source, std::move(c.addr))).get();
    column->SetKind(c.kind);
    column->SetOutFunc(c.out_func);
    if (c.nested) column->SetNestedAddr(TOMDObjAddr::CreateForObject(1));
    if (c.param) column->SetOutFuncNearParam(std::make_unique<TOMValue>(test::kNumberType, PhysicSingle));
  }
  // The mask has one bit per kind: bit 0 for kind 0, bit 1 for kind 1. The expected lists hold a
  // function number and a key for each entry.
  struct Case {
    uint8_t kinds;
    std::vector<std::pair<int32_t, intptr_t>> name_funcs, employer_funcs;
  };
  // With 0b01 only the current row's column is read, so the employer's name is missing. With 0b10
  // the name has just {7, 6}: function 7, and key 6 for the column that was made sixth. 0xFF adds
  // nothing to 0b11, so kind 9 is not picked up by a full mask.
  const Case cases[] = {
      {0b11, {{0, 0}, {7, 6}}, {{0, 0}}},
      {0b10, {{7, 6}}, {{0, 0}}},
      {0b01, {{0, 0}}, {}},
      {0xFF, {{0, 0}, {7, 6}}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TCQuery> query = source.BuildQuery(c.kinds, nullptr);
    auto funcs = [&query](const TOMAttrAddr& addr) {
      std::vector<std::pair<int32_t, intptr_t>> found;
      TCElem* elem = query->FindElem(*OMAddrToAtomPath(addr), false);
      // Functions are numbered from 1. A path the query does not contain gives a null element and
      // so an empty list, which is what the case with no employer column expects.
      for (int32_t i = 1; elem != nullptr && i <= elem->Funcs.Count(); ++i)
        found.emplace_back(elem->Funcs.Item(i).FuncID, elem->Funcs.Item(i).Key);
      return found;
    };
    EXPECT_EQ(funcs(*PersonName()), c.name_funcs) << int(c.kinds);
    EXPECT_EQ(funcs(*EmployerName()), c.employer_funcs) << int(c.kinds);
  }
  MetaConstructorFinalize();
}

TEST_F(DataSourceTest, LinksBuiltFromRelations) {
  TAttr* staff = test::AddTestAttr(firm_, "Сотрудники", person_, PhysicOutside);
  TTestRelations relations;
  relations.Relate(person_, employer_, firm_, staff);
  // The global now points to a local object, so it has to be reset before the test ends. Lookups
  // of relations made by the sources from here on are answered from the maps.
  SetOMMetaConstructor(&relations);
  TRecordingSource* firms = Recording(client_);
  firms->SetClassAddr(TOMTypeAddr::CreateFor(firm_->IDT));
  auto staff_addr = TOMAttrAddr::CreateFor(firm_->IDT, staff->IDA, 0);
  auto employer_addr = TOMAttrAddr::CreateFor(person_->IDT, employer_->IDA, 0);

  // Placed against the firms through their staff: one link, its opposite on the people's side.
  TRecordingSource* people = Recording(client_);
  people->SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
  // The address is the master's end of the relation. The slave's end is not given; it comes from
  // the counterpart of the staff attribute, which is the employer.
  people->BuildLinksTo(firms, staff_addr.get());
  ASSERT_EQ(people->MasterLinks().Count(), 1);
  TDSLink* link = people->MasterLinks().Link(0);
  EXPECT_EQ(link->Master(), firms);
  EXPECT_TRUE(CustomValuesEqual(link->MasterRefAddr(), staff_addr.get()));
  EXPECT_TRUE(CustomValuesEqual(link->SlaveRefAddr(), employer_addr.get()));
  EXPECT_FALSE(link->IsStatic());

  // Placed against the firms without an address: the people's own relation to firms finds them.
  TRecordingSource* others = Recording(client_);
  others->SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
  others->BuildLinksTo(firms, nullptr);
  ASSERT_EQ(others->MasterLinks().Count(), 1);
  EXPECT_EQ(others->MasterLinks().Link(0)->Master(), firms);
  EXPECT_TRUE(CustomValuesEqual(others->MasterLinks().Link(0)->MasterRefAddr(), staff_addr.get()));
  // -1 means the link goes to the very source that was passed in. A master found one step further
  // up is given level 0, as a later test shows.
  EXPECT_EQ(others->MasterLinks().Link(0)->DynamicLevel(), -1);
  // Built again: the relation is linked already.
  others->BuildLinksTo(firms, nullptr);
  EXPECT_EQ(others->MasterLinks().Count(), 1);

  // Masters that follow each other in a circle are searched once each.
  TRecordingSource* a = Recording(client_);
  TRecordingSource* b = Recording(client_);
  Link(a, b);
  Link(b, a);
  TRecordingSource* circled = Recording(client_);
  circled->SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
  // Neither source in the circle has a class, so no relation can be found and the search has to
  // visit both. The test would not return if a source already seen were searched again.
  circled->BuildLinksTo(a, nullptr);
  EXPECT_EQ(circled->MasterLinks().Count(), 0);

  // A deleted reference makes no link; unrelated classes a link without a master.
  employer_->Deleted = true;
  // Null is the answer for a reference that can no longer be followed, so a caller has to check
  // the result before using the link.
  EXPECT_EQ(people->AddLink(firms, employer_addr.get(), false), nullptr);
  employer_->Deleted = false;
  // Here a link does come back, but with no master bound. A caller therefore cannot take a
  // non-null result as proof of a working link.
  TDSLink* loose = people->AddLink(firms, nullptr, false);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->Master(), nullptr);
  EXPECT_EQ(RaisedText<Exception>([&] { people->AddLink(nullptr, nullptr, false); }), "MasterDS = nil");
  SetOMMetaConstructor(nullptr);
}

TEST_F(DataSourceTest, QueryOfALinkByATransferRelationCarriesTheSlavesReference) {
  TAttr* staff = test::AddTestAttr(firm_, "Сотрудники", person_, PhysicOutside);
  TTestRelations relations;
  relations.Relate(person_, employer_, firm_, staff);
  SetOMMetaConstructor(&relations);
  TRecordingSource* firms = Recording(client_);
  firms->SetClassAddr(TOMTypeAddr::CreateFor(firm_->IDT));
  TRecordingSource* people = Recording(client_);
  people->SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
  auto staff_addr = TOMAttrAddr::CreateFor(firm_->IDT, staff->IDA, 0);
  people->BuildLinksTo(firms, staff_addr.get());
  ASSERT_EQ(people->MasterLinks().Count(), 1);
  TDSLink* link = people->MasterLinks().Link(0);
  EXPECT_TRUE(people->BuildQuery(0b11, link)->KeyPaths.empty());  // a single relation keys nothing

  // Only the kind in the record changes; the sources and their link stay as built. The next query
  // already follows it, so the kind is looked up when a query is built and not kept in the link.
  relations.Records[{person_->IDT, employer_->IDA}][1] = rkTransfer;
  std::unique_ptr<TCQuery> query = people->BuildQuery(0b11, link);
  ASSERT_EQ(query->KeyPaths.size(), 1u);
  EXPECT_EQ(query->KeyPaths[0]->PathText(), OMAddrToAtomPath(*link->SlaveRefAddr())->PathText());
  // Adds a path equal to the one BuildQuery put in. Paths are compared by content, since this is a
  // newly made object, and the list stays at one.
  query->AddKeyPath(*OMAddrToAtomPath(*link->SlaveRefAddr()));
  EXPECT_EQ(query->KeyPaths.size(), 1u);  // each path once
  // The key comes from the link passed in, not from the links the source has. Without one the same
  // source builds a query with no key path.
  EXPECT_TRUE(people->BuildQuery(0b11, nullptr)->KeyPaths.empty());
  SetOMMetaConstructor(nullptr);
}

TEST_F(DataSourceTest, MasterLinkRefsAreTheSlaveReferencesThatCarryTheKey) {
  TAttr* staff = test::AddTestAttr(firm_, "Сотрудники", person_, PhysicOutside);
  TTestRelations relations;
  relations.Relate(person_, employer_, firm_, staff);
  relations.Records[{person_->IDT, employer_->IDA}][1] = rkTransfer;
  SetOMMetaConstructor(&relations);
  auto employer_at = [this](int32_t elem) { return TOMAttrAddr::CreateFor(person_->IDT, employer_->IDA, elem); };
  struct Case {
    const char* what;
    std::unique_ptr<TOMAttrAddr> slave_ref;
    bool listed;
  };
  // A reference is listed only if it leads through a transfer relation and names element 0. The
  // other rows each break one condition, and the last has no reference at all, which is skipped
  // without an error.
  Case cases[] = {
      {"a transfer relation at element 0", employer_at(0), true},
      {"a transfer relation at element 1", employer_at(1), false},
      {"an attribute of no relation", PersonName(), false},
      {"no slave reference", nullptr, false},
  };
  TRecordingSource* master = Recording(client_);
  TRecordingSource* people = Recording(client_);
  // One link per row, in the order of the table. The single row to be listed comes first, so its
  // place among the results equals its place among the links, and the copy check below relies on
  // that.
  for (Case& c : cases) Link(people, master)->SetSlaveRefAddr(c.slave_ref.get());
  std::unique_ptr<TValueList> refs = people->GetMasterLinkRefs();
  // Holds plain pointers into the table, which keeps owning the addresses and outlives this list.
  std::vector<const TOMAttrAddr*> expected;
  for (const Case& c : cases)
    if (c.listed) expected.push_back(c.slave_ref.get());
  ASSERT_EQ(refs->Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < refs->Count(); ++i) {
    EXPECT_TRUE(CustomValuesEqual(refs->Items(i), expected[static_cast<size_t>(i)]));
    EXPECT_NE(refs->Items(i), people->MasterLinks().Link(i)->SlaveRefAddr()) << "a copy";
  }
  // A relation of another kind carries no key.
  relations.Records[{person_->IDT, employer_->IDA}][1] = rkSingle;
  EXPECT_EQ(people->GetMasterLinkRefs()->Count(), 0);
  SetOMMetaConstructor(nullptr);
}

TEST_F(DataSourceTest, OwnRelationsAreLinkedWhenTheAddressGivesNoLink) {
  TAttr* staff = test::AddTestAttr(firm_, "Сотрудники", person_, PhysicOutside);
  TAttr* number = test::AddTestAttr(order_, "Номер", model_.Decl().TypeByID(test::kStringType), PhysicSingle);
  TTestRelations relations;
  relations.Relate(person_, employer_, firm_, staff);
  SetOMMetaConstructor(&relations);
  auto staff_addr = TOMAttrAddr::CreateFor(firm_->IDT, staff->IDA, 0);
  TRecordingSource* firms = Recording(client_);
  firms->SetClassAddr(TOMTypeAddr::CreateFor(firm_->IDT));
  // Orders follow the firms; people have no relation to orders.
  TRecordingSource* orders = Recording(client_);
  orders->SetClassAddr(OrderAddr());
  Link(orders, firms);
  struct Case {
    const char* what;
    TCustomDataSource* master;
    std::unique_ptr<TOMAttrAddr> addr;
    int32_t level;
  };
  // In the first row the address leads nowhere, and the person's own relation links straight to
  // the firms, level -1. In the second the order's number is plain text and people have no
  // relation to orders, so the search goes on to the master of the orders and finds the firms at
  // level 0.
  Case cases[] = {
      {"an attribute the firm does not have", firms, TOMAttrAddr::CreateFor(firm_->IDT, 999, 0), -1},
      {"an attribute of the orders that leads elsewhere", orders, TOMAttrAddr::CreateFor(order_->IDT, number->IDA, 0),
       0},
  };
  for (Case& c : cases) {
    // A new source for each row, so its list of masters starts empty and the count of one link
    // belongs to this row.
    TRecordingSource* people = Recording(client_);
    people->SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
    people->BuildLinksTo(c.master, c.addr.get());
    ASSERT_EQ(people->MasterLinks().Count(), 1) << c.what;
    TDSLink* link = people->MasterLinks().Link(0);
    EXPECT_EQ(link->Master(), firms) << c.what;
    EXPECT_TRUE(CustomValuesEqual(link->MasterRefAddr(), staff_addr.get())) << c.what;
    EXPECT_EQ(link->DynamicLevel(), c.level) << c.what;
  }
  SetOMMetaConstructor(nullptr);
}

TEST_F(DataSourceTest, AnIndexBeyondTheBoundGrowsNoArray) {
  TDSDirectory directory;
  TClDataSource source(nullptr);
  source.SetDirectoryIndex(2);
  source.SetDirectory(&directory);
  const std::string beyond = "Индекс источника данных %d вне допустимых пределов";
  // The largest integer, the first value past the bound and a negative one. The checks after each
  // show that the refusal comes before any change: the old index, its registration and the
  // directory's size are all as before.
  for (int32_t index : {INT32_MAX, kMaxDSIndex + 1, -1}) {
    EXPECT_EQ(RaisedText<Exception>([&] { source.SetDirectoryIndex(index); }), Format(beyond, index)) << index;
    EXPECT_EQ(source.DirectoryIndex(), 2) << "nothing changed";
    EXPECT_EQ(directory.Source(2), &source);
    EXPECT_EQ(directory.Count(), 2);
  }
  // The bound itself is still allowed. The source moves there and the directory grows to that
  // size, which later checks use to see that nothing grew further.
  source.SetDirectoryIndex(kMaxDSIndex);
  EXPECT_EQ(directory.Source(kMaxDSIndex), &source);
  // The directory checks the bound on its own as well, so a direct Put is refused just like an
  // index set through a source.
  EXPECT_EQ(RaisedText<Exception>([&] { directory.Put(kMaxDSIndex + 1, nullptr); }), Format(beyond, kMaxDSIndex + 1));
  EXPECT_EQ(directory.Count(), kMaxDSIndex);

  // A damaged form configuration: its index is refused before the directory grows.
  TObjMaker bag = TObjMaker::CreateNew();
  TClDataSource saved(nullptr);
  saved.SaveWithLinks(bag);
  {
    // Moves into the saved entry for the length of the block. It has to be left again before
    // loading, which starts from the top of the bag.
    TMakerLevel entry(bag, 1);
    TComponentSaver::WriteNamedValue(bag, "DirectoryIndex", IntCell(INT32_MAX));
  }
  TClDataSource loaded(nullptr);
  // In the directory before the load, so a bad index that slipped through would be registered at
  // once and make the array grow.
  loaded.SetDirectory(&directory);
  EXPECT_EQ(RaisedText<Exception>([&] { loaded.LoadWithLinks(bag); }), Format(beyond, INT32_MAX));
  EXPECT_EQ(directory.Count(), kMaxDSIndex);

  // A group's slots have the same bound.
  TDSGroup group(nullptr);
  EXPECT_EQ(RaisedText<Exception>([&] { group.AddSource(TClDataSource::StaticClass(), kMaxDSIndex + 1); }),
            Format(beyond, kMaxDSIndex + 1));
  // The slot was refused before the group's list was extended; a list that grew first would show a
  // count here.
  EXPECT_EQ(group.Count(), 0);
}

TEST_F(DataSourceTest, CaptionsAndDescriptions) {
  TClDataSource source(nullptr);
  std::string text;
  source.GetCaption(text);
  // With neither a name nor a class there is nothing to show, and the result is an empty text, not
  // an error.
  EXPECT_EQ(text, "");
  EXPECT_EQ(source.GetClassImage(), nullptr);
  person_->SetIcon(StrCell("картинка"));
  source.SetClassAddr(TOMTypeAddr::CreateFor(person_->IDT));
  EXPECT_EQ(source.GetClassImage(), person_->Icon());
  EXPECT_EQ(source.GetActualType()->Decl, person_);
  // The actual class may be narrower than the declared one. It changes what GetActualType answers,
  // while the caption stays that of the declared class.
  source.SetActualClassId(employee_->IDT);
  EXPECT_EQ(source.GetActualType()->Decl, employee_);
  source.GetCaption(text);
  EXPECT_EQ(text, "Персона");
  EXPECT_EQ(GetEntityCaption(&source), "Персона");
  // A name of its own takes precedence over the class caption used until now.
  source.SetName("Люди");
  source.GetCaption(text);
  EXPECT_EQ(text, "Люди");
  source.GetDescription(text);
  // Searching for the prefix at position 0 only, so the test fixes how the description begins and
  // leaves the text in the brackets open.
  EXPECT_EQ(text.rfind("Люди (", 0), 0u) << text;
}

TEST_F(DataSourceTest, AClassAddressWithAPathIsRefused) {
  TClDataSource source(nullptr);
  auto addr = OrderAddr();
  addr->AddStep(5, 0);
  // The setter takes the address as it is. The path is refused later, in ClassChanged, so code
  // that sets a class has not validated it yet.
  source.SetClassAddr(std::move(addr));
  EXPECT_EQ(RaisedText<Exception>([&] { source.ClassChanged(); }), "Недопустим адрес класса с путем");
  source.SetClassAddr(OrderAddr());
  // After a refusal the source can be given a proper address and used again. The class then
  // reaches the attribute options as well.
  source.ClassChanged();
  EXPECT_EQ(source.AttrOptions().ClassId(), order_->IDT);
}

// The two halves of a local start on the in-process core transport, posts delivered by the
// message loop: links bound from field 6 on both, settings in one batch per source, a page read
// back equal.
TEST_F(DataSourceTest, BothHalvesOfASessionOnTheInProcessTransport) {
  test::TLocalStart local;
  // One transport serves both halves here. Their handlers do not collide because the names begin
  // with the class of the source, which differs between client and server.
  TClientCoreTransport& core = local.Core;
  TDSGroup client(nullptr), server(nullptr);
  client.SetTransport(&core);
  server.SetTransport(&core);
  server.Slots().SetOwnsSources(true);
  client.Slots().SetOwnsSources(true);
  // Master and slave are added in the same order on both sides, so they take slots 1 and 2 in each
  // group. The halves are paired by slot, and another order would cross them.
  TCustomDataSource* cl_master = client.AddSource(TClDataSource::StaticClass(), 0);
  TCustomDataSource* cl_slave = client.AddSource(TClDataSource::StaticClass(), 0);
  TCustomDataSource* srv_master = server.AddSource(TSrvDataSource::StaticClass(), 0);
  TCustomDataSource* srv_slave = server.AddSource(TSrvDataSource::StaticClass(), 0);

  // Settings made on the client reach each server half in one batch.
  TClDataSource settings(nullptr);
  settings.SetName("Заказы");
  settings.SetClassAddr(OrderAddr());
  settings.SetIsList(true);
  settings.SetDependModify(true);
  for (TCustomDataSource* cl : {cl_master, cl_slave}) {
    // PostedCount is the number of posts still waiting. Four settings must add one post, which
    // shows that Assign groups its changes instead of sending each field.
    const int32_t posted = core.PostedCount();
    cl->Assign(&settings);
    EXPECT_EQ(core.PostedCount(), posted + 1);
  }
  Application->ProcessMessages();
  EXPECT_EQ(core.PostedCount(), 0) << "delivered, nothing posted back";
  for (TCustomDataSource* srv : {srv_master, srv_slave}) {
    EXPECT_EQ(srv->Name(), "Заказы");
    EXPECT_TRUE(srv->IsList());
    EXPECT_TRUE(srv->DependModify());
    EXPECT_TRUE(CustomValuesEqual(srv->ClassAddr(), OrderAddr().get()));
    EXPECT_EQ(srv->AttrOptions().ClassId(), order_->IDT) << "the class arrived: ClassChanged ran";
  }

  // Attribute options flushed on the client reload on the server.
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(TOMAttrAddr::CreateFor(order_->IDT, 5, 0));
  option->SetMustInit(true);
  cl_master->AttrOptions().Add(std::move(option));
  // Flushing posts the options and clears the flag, so a second flush has nothing new to report.
  cl_master->FlushAttrOptions();
  EXPECT_FALSE(cl_master->AttrOptions().Changed);
  Application->ProcessMessages();
  ASSERT_EQ(srv_master->AttrOptions().Count(), 1);
  EXPECT_TRUE(srv_master->AttrOptions().Item(0)->MustInit());
  // Options that arrive from the peer are not marked as changed. If they were, the server would
  // have something to send back for every message it received.
  EXPECT_FALSE(srv_master->AttrOptions().Changed);

  // The client builds the link: command 5 makes the server's half, then field 6 binds it.
  const int32_t posted = core.PostedCount();
  cl_slave->BuildLinksTo(cl_master, nullptr);
  EXPECT_EQ(core.PostedCount(), posted + 2) << "command 5 and one batch";
  ASSERT_EQ(cl_slave->MasterLinks().Count(), 1);
  EXPECT_EQ(cl_slave->MasterLinks().Link(0)->Master(), cl_master);
  Application->ProcessMessages();
  // The server made its own link and bound it by slot: the client's master sits in slot 1, so the
  // server's link goes to the source in its own slot 1.
  ASSERT_EQ(srv_slave->MasterLinks().Count(), 1);
  TDSLink* srv_link = srv_slave->MasterLinks().Link(0);
  EXPECT_EQ(srv_link->Master(), srv_master);
  EXPECT_EQ(srv_master->SlaveLinks().Count(), 1);

  // A page built on the server reads back equal on the client.
  TDSSelection page;
  page.Seq = 1;
  page.RowCount = 1;
  page.TotalCount = 1;
  page.Row(0)->Main->Address = TOMDObjAddr::CreateForObject(8);
  page.Row(0)->SetValue(1, StrCell("первый"));
  TCellWriteStream writer;
  page.WritePage(writer);
  TDSSelection received;
  // A small receiver that reads the page from the first parameter of the message. It fills a
  // selection owned by the test, so the result is still there after the handler is removed.
  struct TPageSink : TObject {
    void Handle(int32_t, TObjMaker& params, TObjMaker*) {
      TCellReadStream reader;
      reader.SetCell(params.GetCell(1));
      Page->ReadPage(reader);
    }
    TDSSelection* Page = nullptr;
  } sink;
  sink.Page = &received;
  // The registration holds the address of a local object, so it is taken back after the delivery
  // and before that object goes.
  core.RegisterHandler("PageSink", MessageHandler<&TPageSink::Handle>(&sink));
  core.Post("PageSink", 3, {writer.ToCell().release()});
  EXPECT_EQ(received.RowCount, 0) << "posted, not yet delivered";
  Application->ProcessMessages();
  core.UnregisterHandler("PageSink");
  TCellWriteStream again;
  // The page received is written out once more, and the two cells are compared. That covers
  // everything a page carries, not just the fields this test happens to read.
  received.WritePage(again);
  TCellHolder sent_page(writer.ToCell());
  TCellHolder read_page(again.ToCell());
  EXPECT_TRUE(CellEqual(sent_page.get(), read_page.get()));
  EXPECT_EQ(CellToStr(received.Row(0)->GetValue(1)), "первый");
  // Errors in handlers are collected by the loop and do not fail the test by themselves, so they
  // are checked here for the whole session, with the first one as the message.
  EXPECT_TRUE(local.LoopErrors.empty()) << (local.LoopErrors.empty() ? "" : local.LoopErrors[0]);
}

}  // namespace
}  // namespace qx
