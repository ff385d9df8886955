#include "runtime/datasource/srv_data_source.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "engine/functionals/func_services.h"
#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/tree_stream.h"
#include "foundation/files/syslog.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_data_reader.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/transact_errors.h"
#include "model/values/values.h"
#include "platform/format.h"
#include "platform/string_list.h"
#include "runtime/cell_streams.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/dataread/list_search.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/srv_helpers.h"
#include "runtime/records/replica_limits.h"
#include "script/exec/value_streams.h"

namespace qx {

using namespace srv_detail;

namespace {

// Whether an attribute address of the client reaches the users' password: through its own steps,
// or through the path it becomes below an object of the type (what an action applies it to).
bool NamesSecret(const TOMAttrAddr& addr, const TType* object_type) {
  // The address's own steps are tested first because they need no object type. With a null type
  // this is the whole test.
  for (const TAttrPathItem& item : AttrPathItems(addr))
    if (IsSecretAttr(item.Attr)) return true;
  return object_type != nullptr && PathNamesSecret(object_type, *OMAddrToAtomPath(addr));
}

// A required address parameter of a command.
template <class T>
std::unique_ptr<T> AddrParam(const TObjMaker& params, int32_t field) {
  std::unique_ptr<T> addr = ValueFromCellAs<T>(params.GetCell(field));
  // Callers dereference the result at once, so a null address has to end the command here.
  if (addr == nullptr) RaiseError("Не задан адрес");
  return addr;
}

// Before these commands HandleMessage ends the open modifications of the slave sources, so their
// edits are in place when the master changes or moves. Other commands, such as dscReadValue or
// dscRecalc, run with those modifications still open.
bool AppliesSlavesFirst(int32_t command) {
  switch (command) {
    case dscSetColumnValue: case dscMove: case dscBeginModify: case dscEndModify: case dscSetCurrent:
    case dscDelete: case dscSearch: case dscSetValue: case dscClearValue:
      return true;
    default:
      return false;
  }
}

const char* ModifyTypeName(TDSModifyType mode) {
  switch (mode) {
    case dmtEdit: return "dmtEdit";
    case dmtNew: return "dmtNew";
    default: return "dmtNone";
  }
}

// Marks a source busy while a walk over its links is inside it: links may run in a circle.
class TWalkMark {
public:
  // The old flag is read into entered_ before the body sets it. In a circle A, B, A the second
  // mark on A finds the flag set, so Entered is false and its destructor leaves the flag to the
  // first mark.
  explicit TWalkMark(bool& mark) : mark_(mark), entered_(!mark) { mark_ = true; }
  ~TWalkMark() {
    if (entered_) mark_ = false;
  }
  TWalkMark(const TWalkMark&) = delete;
  TWalkMark& operator=(const TWalkMark&) = delete;
  bool Entered() const { return entered_; }

private:
  bool& mark_;
  bool entered_;
};

}  // namespace

const TSysLog& ServerDSLog() {
  static const TSysLog log("SC_ServerDS");
  return log;
}

// --- TSrvDataSource ---

TSrvDataSource::TSrvDataSource(TComponent* owner)
    : TCustomDataSource(owner),
      current_row_reader_(std::make_unique<TCortegeReader>()),
      row_reader_(std::make_unique<TCortegeReader>()),
      sorting_props_(std::make_unique<TDSSortingProps>()) {
  outside_filter_signal_ = new TSignal(this);
  outside_filter_names_ = new TSignal(this);
}

TSrvDataSource::~TSrvDataSource() {
  Lock();
  if (ModifyMode() != dmtNone) {
    try {
      EndModify(false, false);
    } catch (const std::exception& e) {
      // An exception leaving a destructor would end the process, so a failed end of the
      // modification is only logged.
      ServerDSLog().Write(FailureText(e));
    }
  }
}

TClass TSrvDataSource::PeerClass() const {
  // The client class is looked up by name, so this half needs no reference to its code; without a
  // global class list the result is null.
  TClassList* classes = GlobalClassList();
  return classes != nullptr ? classes->FindClass("TClDataSource") : nullptr;
}

const TOMDObjAddr* TSrvDataSource::CurrentObject() const {
  // During a modification its own object comes first, so reads and changes go to the object being
  // edited even when the source's current address differs.
  return modification_.Object() != nullptr ? modification_.Object() : CurrentObjectAddr();
}

// Null without a group or with a group of another kind. Seance then returns null too, and
// SeanceUser turns that into an error.
TDSSrvGroup* TSrvDataSource::SrvGroup() const { return dynamic_cast<TDSSrvGroup*>(Group()); }

TSCSeance* TSrvDataSource::Seance() const {
  TDSSrvGroup* group = SrvGroup();
  return group != nullptr ? group->Seance : nullptr;
}

// --- record fields ---

void TSrvDataSource::FieldChanged(const PRoute route) {
  // The base class handles the change first; after that the first place of the route tells which
  // derived state is out of date.
  TCustomDataSource::FieldChanged(route);
  const int len = RouteLen(route);
  if (len < 1) return;
  switch (route[0]) {
    case dsfUserFilter:
      // The parsed formula belongs to the old filter text, so it goes together with the filter
      // kinds.
      user_filter_formula_.reset();
      ResetFilterKinds();
      break;
    case dsfUserFilterUsed:
      ResetFilterKinds();
      break;
    case dsfFilters:
      if (len >= 2) LoadSourceFilter(route[len - 1]);
      ResetFilterKinds();
      break;
    case dsfSortingProps: {
      // The properties are built aside and swapped in at the end: a record that fails validation
      // raises before the swap and the old ones stay. An absent cell gives the defaults.
      auto props = std::make_unique<TDSSortingProps>();
      if (const PCell cell = Maker().GetCell(dsfSortingProps)) {
        ObjValidate(cell);
        TObjMaker view(cell, false);
        props->LoadFromRecord(view);
      }
      sorting_props_ = std::move(props);
      // ResetList raises for a source without a list, hence the test.
      if (IsList()) ResetList();
      break;
    }
    case dsfSortingAttr:
    case dsfActiveMasterLink:
      ResetList();
      break;
    case dsfInverted:
      direction_ = Inverted() ? -1 : 1;
      break;
    default:
      break;
  }
}

void TSrvDataSource::LoadSourceFilter(int32_t entry) {
  // The entry is a 1-based field index. It is bounded before the resize below, so a far-off index
  // cannot make the vector huge.
  if (entry < 1 || entry > kMaxReplicaIndex) return;
  // The vector only grows: entry 3 on an empty vector makes three slots, and the first two stay
  // null until their records arrive.
  if (static_cast<int32_t>(source_filters_.size()) < entry) source_filters_.resize(static_cast<size_t>(entry));
  std::unique_ptr<TDSFilter>& filter = source_filters_[static_cast<size_t>(entry - 1)];
  PRoute route = MakeRoute({dsfFilters, entry});
  const PCell record = Maker().GetCellAt(route);
  RouteFree(route);
  if (record == nullptr) {
    // Only the filter goes; its slot stays, so that the other filters keep their positions.
    filter.reset();
    return;
  }
  if (filter == nullptr) filter = NewFilter();
  filter->LoadFromRecord(record);
}

void TSrvDataSource::ResetFilterKinds() {
  // Nothing is computed here. FiltersActive works the kinds out on its next call, so several field
  // changes in a row cost one computation.
  filter_kinds_ = 0;
  filter_kinds_known_ = false;
}

std::unique_ptr<TAtomValue> TSrvDataSource::FilterValue(const TOMAddr& addr, int32_t out_func) {
  // An attribute is read from FilterObject, a variable from the source's variables. Any other
  // address, a missing object or an unknown variable gives null.
  if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(&addr)) {
    if (FilterObject == nullptr) return nullptr;
    std::unique_ptr<TCustomVal> value =
        ReadPathValue(*FilterObject, *OMAddrToAtomPath(*attr), out_func, nullptr, nullptr);
    const TAtomValue* atom = ValAtom(value.get());
    // The atom is part of the value that ends with this block, so the caller gets a clone.
    return atom != nullptr ? atom->Clone() : nullptr;
  }
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(&addr)) {
    if (!Vars()->Contains(var)) return nullptr;
    const TAtomValue* atom = ValAtom(Vars()->GetValue(var)->GetValue());
    return atom != nullptr ? atom->Clone() : nullptr;
  }
  return nullptr;
}

// --- the command frame ---

void TSrvDataSource::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  // A closing source is held while the command runs. The Unlock below is reached after a failure
  // too, since the exception is caught and kept.
  const bool hold = command != 1 && Closing();
  if (hold) Lock();
  // A local caller may have a session of its own open on this thread: only what the command
  // itself left open is closed.
  TSessionContext* before = ThreadContext();
  const int32_t reads = before != nullptr ? before->ReadDeep() : 0;
  const int32_t modifies = before != nullptr ? before->ModifyDeep() : 0;
  // The failure is kept rather than thrown on, so that the unlocking and the closing of sessions
  // below come first.
  std::exception_ptr failure;
  try {
    // Inside the try block: if a slave's modification cannot be ended, the command does not run
    // and the failure is reported as its own.
    if (AppliesSlavesFirst(command)) ApplySlaveModifications();
    RunCommand(command, params, reply);
  } catch (...) {
    failure = std::current_exception();
  }
  if (hold) Unlock();
  TSessionContext* after = ThreadContext();
  // Left open means another context than before, or the same one at a greater depth. With a read
  // depth of 1 before and 3 after, two reads are ended below.
  const bool left_open = after != nullptr && (after != before || after->ReadDeep() > reads ||
                                              after->ModifyDeep() > modifies);
  // A session left open by dscNewLink stays open.
  if (command != dscNewLink && left_open) {
    ServerDSLog().Write("Сессия осталась открыта");
    ServerDSLog().WriteFmt("ProcessQuery Command=%d", command);
    try {
      // A context that was not there before is closed as a whole. In the same context only the
      // extra levels are ended; ThreadContext is compared again before each depth is read, because
      // ending a level may take the context away.
      if (after != before) {
        Engine().EmergencyClose();
      } else {
        while (ThreadContext() == after && after->ReadDeep() > reads) Engine().EndRead();
        while (ThreadContext() == after && after->ModifyDeep() > modifies) Engine().EndModify(false);
      }
    } catch (const std::exception& e) {
      ServerDSLog().Write(FailureText(e));
    }
  }
  if (failure == nullptr) return;
  // A caller with a reply record gets the exception itself. Without one nobody waits for an
  // answer, so the text is posted as dscError, provided there is a connection.
  if (reply != nullptr) std::rethrow_exception(failure);
  std::string text;
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    text = e.Message();
  } catch (const std::exception& e) {
    text = e.what();
  }
  if (Connection() != nullptr) Connection()->Post(dscError, {text});
}

// The commands of the table, one handler each over the source they reach.
class TSrvCommands {
public:
  using THandler = void (*)(TSrvDataSource& source, TObjMaker& params, TObjMaker* reply);
  // The command's handler; nil for a command the source leaves alone.
  static THandler Find(int32_t command);

private:
  static void Columns(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    if (!params.IsNode(1)) RaiseError("Повреждена запись колонок");
    TMakerLevel columns(params, 1);
    source.ASCList().LoadFromRecord(params, &source);
    source.readers_stale_ = true;
  }
  static void SetColumnValue(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    source.SetColumnValue(params.GetInt(1), params.GetCell(2), params.GetBool(3), params.GetBool(4));
  }
  static void NewLink(TSrvDataSource& source, TObjMaker&, TObjMaker*) { source.NewLink(); }
  static void DeleteLink(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    const int32_t index = params.GetInt(1);
    if (index < 0 || index >= source.MasterLinks().Count()) RaiseListIndexError(index);
    if (source.MasterLinks().Link(index) == source.list_link_) source.list_link_ = nullptr;
    source.MasterLinks().Delete(index);
  }
  static void Move(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    source.Move(params.GetInt(1), params.GetInt(2), params.GetBool(3));
  }
  static void BeginModify(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    const int32_t mode = params.GetInt(1);
    const std::unique_ptr<TOMTypeAddr> type_addr = ValueFromCellAs<TOMTypeAddr>(params.GetCell(2));
    source.BeginModify(mode == 2 ? dmtNew : dmtEdit, type_addr.get());
  }
  static void EndModify(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    source.EndModify(params.GetBool(1), params.GetBool(2));
  }
  static void SetCurrent(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    const std::unique_ptr<TOMDObjAddr> addr = ValueFromCellAs<TOMDObjAddr>(params.GetCell(1));
    if (addr != nullptr) source.CheckPeerAddress(*addr);
    source.SetCurrent(addr.get());
  }
  static void Delete(TSrvDataSource& source, TObjMaker&, TObjMaker*) { source.DeleteCurrent(true); }
  static void CanUndo(TSrvDataSource&, TObjMaker&, TObjMaker* reply) {
    if (reply != nullptr) reply->PutBool(1, false);
  }
  static void Search(TSrvDataSource& source, TObjMaker& params, TObjMaker* reply) {
    source.Search(*AddrParam<TOMAttrAddr>(params, 1), params.GetStr(2));
    if (reply != nullptr) reply->PutBool(1, true);
  }
  static void SetValue(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    const std::unique_ptr<TOMAttrAddr> attr = AddrParam<TOMAttrAddr>(params, 1);
    const std::unique_ptr<TAtomValue> value = CellToAtomValue(params.GetCell(2));
    source.SetValue(*attr, value.get(), true, params.GetInt(4));
  }
  static void ClearValue(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    source.ClearValue(*AddrParam<TOMAttrAddr>(params, 1));
  }
  static void Recalc(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    source.Recalc(params.GetInt(1), *AddrParam<TOMAttrAddr>(params, 2));
  }
  static void ReportPages(TSrvDataSource& source, TObjMaker&, TObjMaker*) { source.SendReportPages(); }
  static void ReadValue(TSrvDataSource& source, TObjMaker& params, TObjMaker* reply) {
    const std::unique_ptr<TOMAttrAddr> attr = AddrParam<TOMAttrAddr>(params, 1);
    const std::unique_ptr<TOMDObjAddr> object = ValueFromCellAs<TOMDObjAddr>(params.GetCell(3));
    if (object != nullptr) source.CheckPeerAddress(*object);
    std::unique_ptr<TOMValue> value = source.ReadValue(*attr, params.GetInt(2), object.get());
    if (reply != nullptr && value != nullptr) reply->PutCell(1, TCustomValue::ToCell(value.get()).release());
  }
  static void DescribeState(TSrvDataSource& source, TObjMaker&, TObjMaker* reply) {
    TCellHolder tree = source.DescribeState();
    if (reply != nullptr) reply->PutCell(1, tree.release());
  }
  static void MasterKey(TSrvDataSource& source, TObjMaker& params, TObjMaker*) {
    if (!params.GetBool(1)) return;
    const int32_t index = params.GetInt(2);
    if (index < 0 || index >= source.MasterLinks().Count()) RaiseListIndexError(index);
    TDSLink* link = source.MasterLinks().Link(index);
    std::unique_ptr<TOMDObjAddr> key = ValueFromCellAs<TOMDObjAddr>(params.GetCell(3));
    // A remote peer's key must be an object its master shows; a link without a master source has
    // no one to ask and takes the key it is given.
    if (auto* master = dynamic_cast<TSrvDataSource*>(link->Master()); master != nullptr && key != nullptr)
      master->CheckPeerAddress(*key);
    link->SetMasterKey(std::move(key));
    // A list found under the old key is stale.
    if (source.IsList()) source.ResetList();
  }
  static void HasPendingNew(TSrvDataSource& source, TObjMaker&, TObjMaker* reply) {
    if (reply != nullptr) reply->PutBool(1, source.PendingNew() != nullptr);
  }
  static void RunScript(TSrvDataSource& source, TObjMaker& params, TObjMaker* reply) {
    TValuePtr<> param = ScriptValueFromBlob(params.GetCell(2));
    TValuePtr<> result = source.RunScript(params.GetStr(1), param.get());
    TCellHolder answer(ScriptValueToBlob(result.get()));
    if (reply != nullptr) reply->PutCell(1, answer.release());
  }

  struct TEntry {
    int32_t command;
    THandler handler;
  };
  // dscFirstEmptyRequired has nothing to do on this side.
  static constexpr TEntry kTable[] = {
      {dscColumns, Columns},
      {dscSetColumnValue, SetColumnValue},
      {dscNewLink, NewLink},
      {dscDeleteLink, DeleteLink},
      {dscMove, Move},
      {dscBeginModify, BeginModify},
      {dscEndModify, EndModify},
      {dscSetCurrent, SetCurrent},
      {dscDelete, Delete},
      {dscCanUndo, CanUndo},
      {dscSearch, Search},
      {dscSetValue, SetValue},
      {dscClearValue, ClearValue},
      {dscRecalc, Recalc},
      {dscReportPages, ReportPages},
      {dscReadValue, ReadValue},
      {dscDescribeState, DescribeState},
      {dscMasterKey, MasterKey},
      {dscHasPendingNew, HasPendingNew},
      {dscRunScript, RunScript},
  };
};

TSrvCommands::THandler TSrvCommands::Find(int32_t command) {
  for (const TEntry& entry : kTable)
    if (entry.command == command) return entry.handler;
  return nullptr;
}

void TSrvDataSource::RunCommand(int32_t command, TObjMaker& params, TObjMaker* reply) {
  if (TSrvCommands::THandler handler = TSrvCommands::Find(command)) handler(*this, params, reply);
}

// --- scripts of the client half ---

// --- addresses from a remote peer ---

void TSrvDataSource::CheckPeerAddress(const TOMDObjAddr& addr) {
  TDSSrvGroup* group = SrvGroup();
  // Only sources of a group with a remote peer are checked. An invalid address passes, and
  // SetCurrent and ReadValue test validity themselves.
  if (group == nullptr || !group->RemotePeer || !addr.IsValid()) return;
  if (!ShowsObject(addr)) RaiseErrorFmt("Объект %s не доступен источнику данных", addr.AsText());
}

bool TSrvDataSource::ShowsObject(const TOMDObjAddr& addr) {
  // Addresses are compared by object id, the cheap places first: the current and the modified
  // object, the rows of the last page, the master keys. Only then is the database read.
  const uint32_t object = ObjectOf(&addr);
  if (object == ObjectOf(CurrentObjectAddr()) || object == ObjectOf(modification_.Object())) return true;
  if (TDSSelection* page = pages_.LastSelection()) {
    // The loop stays below the entry count, so Row adds no entries here.
    for (int32_t i = 0; i < page->RowEntryCount(); ++i)
      if (ObjectOf(page->Row(i)->Main->Address.get()) == object) return true;
  }
  for (int i = 0; i < MasterLinks().Count(); ++i)
    if (ObjectOf(MasterLinks().Link(i)->GetMasterKey()) == object) return true;
  // An element of the list: its reference back to the list's owner names the owner.
  if (!IsList() || ListLink() == nullptr || !IsValidAddr(ListLink()->SlaveRefAddr())) return false;
  const uint32_t owner = ObjectOf(ListLink()->GetMasterKey());
  // Without an owner there is nothing the element's reference could be compared with.
  if (owner == 0) return false;
  TReadBlock read = ReadBlock();
  try {
    // This finds elements outside the last page: the object's own reference back is read and must
    // name the list's owner, which avoids walking the list.
    std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*addr.HeldDataAddr());
    std::unique_ptr<TCustomVal> back =
        ReadPathValue(*value, *OMAddrToAtomPath(*ListLink()->SlaveRefAddr()), 0, nullptr, nullptr);
    const auto* back_addr = dynamic_cast<const TAtomDataAddr*>(ValAtom(back.get()));
    // Every object refers to the super object, owner of the class-wide lists: only an object of
    // the source's class (or a descendant) is an element of its list.
    TOMType* own = IsValidAddr(ClassAddr()) ? OMGlobal()->TypeByAddr(*ClassAddr()) : nullptr;
    TType* type = value->Type();
    return back_addr != nullptr && back_addr->ObjectID() == owner && own != nullptr && type != nullptr &&
           type->ISA(own->Decl);
  } catch (const Exception&) {
    return false;  // no such object, or one of another class
  }
}

// --- blocks ---

TTransactionEngine& TSrvDataSource::Engine() const {
  TTransactionEngine* engine = TransactionEngine();
  // Callers get a reference, so a missing engine has to raise here.
  if (engine == nullptr) RaiseError("not assigned(TransactionEngine)");
  return *engine;
}

int32_t TSrvDataSource::SeanceUser() const {
  TSCSeance* seance = Seance();
  // The blocks opened in this file take their user from here, so without a seance neither a read
  // nor a write starts.
  if (seance == nullptr) RaiseError("Сеанс источника данных не задан");
  return seance->User;
}

// Callers must pair this with EndRead themselves; ReadBlock ties the same thing to a scope.
void TSrvDataSource::BeginRead() { Engine().BeginRead(SeanceUser()); }

void TSrvDataSource::EndRead() { Engine().EndRead(); }

TReadBlock TSrvDataSource::ReadBlock() { return TReadBlock(Engine(), SeanceUser()); }

TModifyBlock TSrvDataSource::WriteBlock() { return TModifyBlock(Engine(), SeanceUser()); }

void TSrvDataSource::RunWriteTransaction(std::initializer_list<TCustomTransactionAction*> actions,
                                         const char* refused) {
  // The actions run in the given order within one block. A refused action raises when a text is
  // given, which skips the rest; with a null text it is passed over and the next one runs.
  TModifyBlock write = WriteBlock();
  for (TCustomTransactionAction* action : actions)
    if (!Engine().ExecuteAction(*action) && refused != nullptr) RaiseError(refused);
}

void TSrvDataSource::ApplyAction(TCustomTransactionAction& action) {
  const TOMDObjAddr* current = CurrentObject();
  if (!IsValidAddr(current)) RaiseError(kNoCurrentObject);
  // The current object is set by an action of the same transaction, placed first. Actions such as
  // the one in ClearValue carry only a path and take their object from it.
  TActionDObjSetCurrent set_current;
  set_current.SetAddress(DataAddrOf(*current));
  try {
    RunWriteTransaction({&set_current, &action}, kRefused);
  } catch (const ETransactError& e) {
    TSysLog::WriteTo("SC_ServerDS: транзакционная ошибка: ", e.Message());
    // The error is logged and goes on to the caller unchanged.
    throw;
  }
}

// --- page holding ---

void TSrvDataSource::Unlock() {
  if (--lock_count_ < 0) {
    // The count returns to 0 before the error, so later pairs of Lock and Unlock start balanced.
    lock_count_ = 0;
    RaiseError("Лишний вызов");
  }
}

namespace {

// The source and, depth first, the server sources of its slave links, each once.
void WalkTree(TSrvDataSource* source, std::vector<TSrvDataSource*>& seen, const std::function<void(TSrvDataSource*)>& step) {
  if (std::find(seen.begin(), seen.end(), source) != seen.end()) return;
  // The source is recorded before the walk goes down, which ends a circle: from A to B and back, A
  // is already in the list. A source reached through two links is visited once as well.
  seen.push_back(source);
  step(source);
  for (int i = 0; i < source->SlaveLinks().Count(); ++i)
    if (auto* slave = dynamic_cast<TSrvDataSource*>(source->SlaveLinks().Link(i)->Slave())) WalkTree(slave, seen, step);
}

}  // namespace

void TSrvDataSource::LockTree() {
  std::vector<TSrvDataSource*> seen;
  WalkTree(this, seen, [](TSrvDataSource* source) { source->Lock(); });
}

void TSrvDataSource::UnlockTree() {
  // The links are walked anew, so they must not change between LockTree and UnlockTree: a source
  // that left the tree would stay locked, and one that joined would get an Unlock without its
  // Lock.
  std::vector<TSrvDataSource*> seen;
  WalkTree(this, seen, [](TSrvDataSource* source) { source->Unlock(); });
}

void TSrvDataSource::ApplySlaveModifications() {
  // Links may form a circle; a source whose walk is still running returns at once.
  TWalkMark mark(walking_links_);
  if (!mark.Entered()) return;
  for (int i = 0; i < SlaveLinks().Count(); ++i) {
    TDSLink* link = SlaveLinks().Link(i);
    // A blocked link shields its slave and whatever is reached through it.
    if (link->Blocked()) continue;
    auto* slave = dynamic_cast<TSrvDataSource*>(link->Slave());
    if (slave == nullptr) continue;
    // The deeper slaves come first, so each source ends its modification after those that depend
    // on it.
    slave->ApplySlaveModifications();
    if (slave->ModifyMode() != dmtNone) slave->EndModify(true, false);
  }
}

// --- modification ---

void TSrvDataSource::TellSlavesOfMaster() {
  for (int i = SlaveLinks().Count() - 1; i >= 0; --i) {
    // Telling a slave can remove links. The walk runs from the end and tests the index again, so
    // it never reads past the shortened list.
    if (i >= SlaveLinks().Count()) continue;
    TDSLink* link = SlaveLinks().Link(i);
    // The key is brought up to date before the slave is told, because the slave takes its master
    // object from the link.
    link->UpdateMasterKey();
    if (link->Slave() != nullptr) link->Slave()->MasterObjectChanged(link);
  }
}

// --- changes ---

void TSrvDataSource::RefuseSecretChange(const TOMAttrAddr& attr) {
  const TOMDObjAddr* current = CurrentObject();
  const TType* type = nullptr;
  if (IsValidAddr(current)) {
    // The type is read in a block of its own, which is closed before the caller starts its write
    // transaction.
    TReadBlock read = ReadBlock();
    try {
      type = TStructVal::CreateFor(*current->HeldDataAddr())->Type();
    } catch (const Exception&) {
      type = nullptr;  // no such object: the action finds none either
    }
  }
  if (NamesSecret(attr, type)) RaiseError(kSecretAttrRefused);
}

void TSrvDataSource::SetColumnValue(int32_t column, const PCell atom_cell, bool direct, bool plain) {
  const TAttrSelectionContext* entry =
      column >= 1 && column <= ASCList().Count() ? ASCList().Item(column - 1) : nullptr;
  // Columns count from 1 and the error names the 0-based index. A column without a valid attribute
  // address is refused in the same way, as it has nothing to write to.
  if (entry == nullptr || !IsValidAddr(entry->AttrAddr())) RaiseListIndexError(column - 1);
  // Only a direct change may come outside a modification.
  if (!direct && ModifyMode() == dmtNone) RaiseError("Не активен режим модификации");
  TAttr* attr = FinalAttr(*entry->AttrAddr());
  if (attr == nullptr) RaiseErrorFmt("Не найден атрибут \"%s\"", entry->AttrAddr()->AsText());
  // The attribute tells how the cell is to be read. Afterwards the value is set with functional 0
  // for a plain change, or with the column's own functional.
  const std::unique_ptr<TAtomValue> value = IntervalFromCell(attr, atom_cell);
  SetValue(*entry->AttrAddr(), value.get(), true, plain ? 0 : entry->OutFunc());
}

void TSrvDataSource::ClearValue(const TOMAttrAddr& attr) {
  // The refusal comes before the action is built, so no transaction is started for it.
  RefuseSecretChange(attr);
  TActionScenarioClear action;
  action.SetPath(ValuePath(attr));
  ApplyAction(action);
}

void TSrvDataSource::DeleteCurrent(bool refresh_others) {
  const TOMDObjAddr* current = CurrentObject();
  if (!IsValidAddr(current)) RaiseError(kNoCurrentObject);
  // The super object holds the extent of every class (a source of the Superclass shows it): it is
  // never deleted.
  const std::unique_ptr<TAtomDataAddr> super_object = FuncServices().SuperObjectAddr();
  if (super_object != nullptr && ObjectOf(current) == super_object->ObjectID()) RaiseError(kSuperObjectKept);
  TActionDObjDelete action;
  action.SetAddress(DataAddrOf(*current));
  RunWriteTransaction({&action}, "Объект не может быть удален");
  std::unique_ptr<TOMDObjAddr> next;
  TDSSelection* page = pages_.LastSelection();
  if (IsList() && page != nullptr && page->RowCount >= 2) {
    const int32_t rows = std::min(page->RowCount, page->RowEntryCount());
    const int32_t cursor = std::clamp(page->CurrentRow, 0, rows - 1);
    const int32_t row = cursor < rows - 1 ? cursor + 1 : cursor - 1;
    if (const TOMDObjAddr* addr = page->Row(row)->Main->Address.get()) next = addr->Clone();
  }
  SetCurrentObject(std::move(next));
  if (refresh_others) RefreshOthers();
}

void TSrvDataSource::Recalc(int32_t kind, const TOMAttrAddr& attr) {
  if (ModifyMode() != dmtNone) RaiseError("При модификации недопустимо исполнение");
  // Kind 2 recalculates over the whole list, so a source without a list falls back to its current
  // object. This must come before the branch on kinds 0 and 1.
  if (kind == 2 && !IsList()) kind = 1;
  if (kind == 0 || kind == 1) {
    const TOMDObjAddr* current = CurrentObject();
    // Unlike ApplyAction, a missing current object is no error here: there is nothing to
    // recalculate.
    if (!IsValidAddr(current)) return;
    std::unique_ptr<TActionAttrOfObjectCustom> action;
    if (kind == 0) {
      action = std::make_unique<TActionBlinkValue>();
    } else {
      action = std::make_unique<TActionRecalc2>();
    }
    action->SetObject(DataAddrOf(*current));
    action->SetPath(OMAddrToAtomPath(attr));
    RunWriteTransaction({action.get()}, kRefused);
    return;
  }
  if (kind != 2) RaiseError("Неподдерживаемый тип пересчета");
  const auto* key = ListLink() != nullptr ? dynamic_cast<const TOMDObjAddr*>(ListLink()->GetMasterKey()) : nullptr;
  const TOMAttrAddr* master_ref = ListLink() != nullptr ? ListLink()->MasterRefAddr() : nullptr;
  // Without an owner object or a list attribute there is no list to go through, and the call ends
  // quietly.
  if (ObjectOf(key) == 0 || !IsValidAddr(master_ref)) return;
  TActionRecalcPath action;
  action.SetObject(DataAddrOf(*key));
  std::unique_ptr<TAtomPath> path = OMAddrToAtomPath(attr);
  // The action starts at the list's owner and not at an element, so the list attribute has to
  // become a step of the path.
  if (path->StepCount() > 0) {
    path->SetStep(1, {static_cast<uint32_t>(master_ref->IDA), master_ref->Elem});
  } else {
    path->AddStepOf(static_cast<uint32_t>(master_ref->IDA), master_ref->Elem);
  }
  {
    // This block ends before the write transaction below begins.
    TReadBlock read = ReadBlock();
    // Objects of the list that are not of the source's class stay as they are.
    TOMAttr* first = AttrOf(master_ref);
    TOMType* own = OMGlobal()->TypeByAddr(*ClassAddr());
    // The class is narrowed only for a path of two steps and when the source's class is a true
    // descendant of the list's value type. For equal classes IDT keeps its default.
    if (path->StepCount() == 2 && first != nullptr && first->ValueType != nullptr && own != nullptr &&
        own != first->ValueType && own->Decl->ISA(first->ValueType->Decl))
      action.IDT = own->Decl->IDT;
  }
  action.SetPath(std::move(path));
  RunWriteTransaction({&action}, kRefused);
}

// --- current object and reading ---

void TSrvDataSource::SetCurrent(const TOMDObjAddr* addr) {
  // An empty address leaves the current object as it was, so a search without a hit does not move
  // the cursor.
  if (!IsValidAddr(addr)) return;
  SetCurrentObject(addr->Clone());
  // The pages are centred after the object is set, because they take their position from it.
  pages_.CentreOnCurrent();
}

void TSrvDataSource::Search(const TOMAttrAddr& attr, const std::string& text) {
  // A search by the password would tell it: it is refused.
  TOMType* own = IsValidAddr(ClassAddr()) && OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*ClassAddr()) : nullptr;
  if (NamesSecret(attr, own != nullptr ? own->Decl : nullptr)) RaiseError(kSecretAttrRefused);
  if (!IsList()) RaiseError("Источник данных не списковый. Поиск не возможен.");
  if (ListLink() == nullptr) RaiseError("Не доступен список для поиска");
  if (!ListLink()->IsBackwardMasterRef()) RaiseError("Ссылка мастера должна быть обратной");
  std::unique_ptr<TOMDObjAddr> found;
  {
    TReadBlock read = ReadBlock();
    TAttr* decl = FinalAttr(attr);
    if (decl == nullptr) RaiseErrorFmt("Не найден атрибут \"%s\"", attr.AsText());
    // The value is made for the attribute's declaration, so the text is taken as a value of that
    // attribute's kind.
    std::unique_ptr<TAtomValue> value = ValueEngine().NewAtomForAttr(decl);
    value->SetText(text);
    // The parameters only borrow the attribute and the value, which must live until FindInList
    // returns.
    TListSearchParams params;
    params.Owner = dynamic_cast<const TOMDObjAddr*>(ListLink()->GetMasterKey());
    params.ListAttr = ListLink()->MasterRefAddr();
    params.KeyAttr = &attr;
    params.Value = value.get();
    params.FilterKey = sorting_props_->FilterKey();
    // With active filters a hit must pass Accepts, or the cursor would land on an object that the
    // list does not show.
    if (FiltersActive()) params.Accept = [this](const TAtomDataAddr& object) { return Accepts(object); };
    if (params.Owner != nullptr) found = FindInList(params);
  }
  SetCurrent(found.get());
}

std::unique_ptr<TOMValue> TSrvDataSource::ReadValue(const TOMAttrAddr& attr, int32_t out_func,
                                                    const TOMDObjAddr* object) {
  if (object == nullptr) object = CurrentObject();
  if (!IsValidAddr(object)) return nullptr;
  std::unique_ptr<TOMValue> result;
  TReadBlock read = ReadBlock();
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*object->HeldDataAddr());
  std::unique_ptr<TCustomVal> read_value = ReadPathValue(*value, *OMAddrToAtomPath(attr), out_func, nullptr, nullptr);
  TAttr* decl = FinalAttr(attr);
  // An attribute never set reads as a null atom: that is no value too.
  const TAtomValue* atom = ValAtom(read_value.get());
  if (read_value != nullptr && decl != nullptr && (atom == nullptr || !atom->IsNull())) {
    // One element of an array is a value of its own: without the array bit, as the receiver makes it.
    const uint8_t physic = attr.Elem != 0 ? SetPhysicFlag(decl->Physic, 0) : decl->Physic;
    result = std::make_unique<TOMValue>(decl->AType != nullptr ? decl->AType->IDT : 0, physic);
    result->SetValue(std::move(read_value));
  }
  return result;
}

TCellHolder TSrvDataSource::DescribeState() {
  TStrTreeWrite tree;
  {
    TReadBlock read = ReadBlock();
    // A list is described open and positioned at the current object; one whose list cannot be
    // found is described without it.
    std::optional<TOpenListBlock> list_open;
    if (IsList()) {
      try {
        list_open.emplace(*this, true);
      } catch (const Exception&) {
        list_open.reset();
      }
    }
    tree.WriteItem("ModifyType", ModifyTypeName(ModifyMode()));
    tree.WriteItem("CurObject", "");
    if (const TOMDObjAddr* current = CurrentObject(); IsValidAddr(current)) {
      tree.BeginChildren();
      tree.WriteItem("Addr", current->AsText());
      TOMType* type = OMGlobal()->TypeOfObject(*current->HeldDataAddr());
      if (type != nullptr) {
        tree.WriteItem("Type", Format("%s(%d)", type->Decl->Name, type->Decl->IDT));
        tree.WriteItem("Attrs", "");
        tree.BeginChildren();
        std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*current->HeldDataAddr());
        for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
          std::string text;
          if (attr->IsRelation() && attr->RelKind() == rkEmbedding) {
            text = "[embedding]";
          } else if (IsSecretAttr(attr->Decl)) {
            text = "nil";  // the password is read by nobody here
          } else {
            std::unique_ptr<TCustomVal> value;
            try {
              value = object->ReadAttr(attr->ID(), 0);
            } catch (const Exception&) {
              value.reset();
            }
            const auto* list = dynamic_cast<const TListVal*>(value.get());
            const auto* ref = dynamic_cast<const TAtomDataAddr*>(ValAtom(value.get()));
            if (value == nullptr || (list == nullptr && ValAtom(value.get()) != nullptr && ValAtom(value.get())->IsNull())) {
              text = "nil";
            } else if (list != nullptr && list->Count() > 0) {
              text = Format("List of %d elem", list->Count());
            } else if (ref != nullptr && ref->ObjectID() != 0) {
              TOMType* ref_type = OMGlobal()->TypeOfObject(*ref);
              std::string name;
              OMGlobal()->ObjectText(*ref, name);
              text = Format("Class: %s, Name: %s", ref_type != nullptr ? ref_type->Decl->Name : std::string(), name);
            } else {
              text = value->GetText();
            }
          }
          tree.WriteItem(attr->Decl->FullName(), text.empty() ? " " : text);
        }
        tree.EndChildren();
      }
      tree.EndChildren();
    }
    if (IsList()) {
      tree.WriteItem("List", "");
      tree.BeginChildren();
      std::string owner_text = "nil";
      if (list_owner_ != nullptr) owner_text = list_owner_->DebugText();
      tree.WriteItem("Object", owner_text);
      const TOMAttrAddr* master_ref = ListLink() != nullptr ? ListLink()->MasterRefAddr() : nullptr;
      tree.WriteItem("RefAttrAddr", master_ref != nullptr ? master_ref->AsText() : std::string());
      if (list_owner_ != nullptr && list_path_ != nullptr) {
        const int32_t owner_type = OMGlobal()->ObjectTypeID(*list_owner_);
        tree.WriteItem("RealListAttrAddr", AtomPathToAttrAddr(owner_type, *list_path_)->AsText());
        tree.WriteItem("Count", std::to_string(list_ != nullptr ? list_->Count() : 0));
      }
      tree.WriteItem("Filters", "");
      tree.BeginChildren();
      if (FiltersActive()) {
        if ((filter_kinds_ & kFilterType) != 0) tree.WriteItem("Class", ClassAddr()->AsText());
        if ((filter_kinds_ & kFilterUser) != 0 && user_filter_formula_ != nullptr)
          tree.WriteItem("User", user_filter_formula_->AsText());
        if ((filter_kinds_ & kFilterSource) != 0)
          for (const auto& filter : source_filters_)
            if (filter != nullptr) tree.WriteItem("Dynamic", filter->AsText());
        if ((filter_kinds_ & kFilterOutside) != 0) {
          TStringList names;
          outside_filter_names_->Emit(reinterpret_cast<intptr_t>(&names));
          for (int32_t i = 0; i < names.Count(); ++i) tree.WriteItem("External", names[i]);
        }
      }
      tree.EndChildren();
      tree.EndChildren();
    }
  }
  return TCellHolder(tree.GetData());
}

// --- list and pages ---

TDSLink* TSrvDataSource::ListLink() {
  // The stored pointer counts only while it is still among the master links. It is compared and
  // not dereferenced, so a link that was removed elsewhere gives null.
  return list_link_ != nullptr && MasterLinks().IndexOf(list_link_) >= 0 ? list_link_ : nullptr;
}

void TSrvDataSource::RequireList() const {
  if (!IsList()) RaiseError("DS должен быть списковым");
}

void TSrvDataSource::ResetList() {
  RequireList();
  // Clearing the owner, the paths and the stamps makes the next opening find the list anew;
  // nothing is read here.
  list_owner_.reset();
  list_path_.reset();
  sort_key_path_.reset();
  owner_stamp_ = 0;
  list_stamp_ = 0;
  readers_stale_ = true;
}

void TSrvDataSource::LinkMasterAssigned(TDSLink*) {
  if (IsList()) ResetList();
}

void TSrvDataSource::MasterObjectChanged(TDSLink* link) {
  if (link->Blocked()) return;
  if (link == ListLink()) ResetList();
  // A source without a list loses its current object when any master changes, a list only when its
  // own list link does.
  if ((IsList() && ListLink() == link) || !IsList()) ClearCurrentObject();
  auto* master = dynamic_cast<TSrvDataSource*>(link->Master());
  // While the master is reporting, the pages go out at once. Otherwise the source waits among the
  // pending ones until the group writes pages.
  if (master != nullptr && master->Reporting()) {
    SendReportPages();
  } else if (TDSSrvGroup* group = SrvGroup()) {
    group->JoinPending(this);
  }
}

bool TSrvDataSource::FiltersActive() {
  // The kinds are computed once and kept, including whether the outside signal had connections at
  // that moment. A later change shows only after ResetFilterKinds.
  if (!filter_kinds_known_) {
    filter_kinds_ = 0;
    if (IsList()) {
      if (UserFilterUsed()) filter_kinds_ |= kFilterUser;
      // Null slots are entries without a record and do not count as filters.
      if (std::any_of(source_filters_.begin(), source_filters_.end(), [](const auto& f) { return f != nullptr; }))
        filter_kinds_ |= kFilterSource;
      if (outside_filter_signal_->HasConnections()) filter_kinds_ |= kFilterOutside;
      if (ListLink() != nullptr) {
        TOMAttr* master_ref = AttrOf(ListLink()->MasterRefAddr());
        TOMType* own = IsValidAddr(ClassAddr()) ? OMGlobal()->TypeByAddr(*ClassAddr()) : nullptr;
        // A backward list attribute can hold objects of its whole value type. If the source's
        // class is another one, the type filter narrows the list to it, and filter_type_ is set
        // together with the bit.
        if (master_ref != nullptr && master_ref->IsBackward() && own != nullptr && own != master_ref->ValueType) {
          filter_kinds_ |= kFilterType;
          filter_type_ = own->Decl;
        }
        const TOMAttrAddr* slave_ref = ListLink()->SlaveRefAddr();
        if (IsValidAddr(slave_ref) && slave_ref->Elem != 0) filter_kinds_ |= kFilterTag;
      }
    }
    filter_kinds_known_ = true;
  }
  return filter_kinds_ != 0;
}

void TSrvDataSource::RefreshOthers() {
  TDSGroup* group = Group();
  if (group == nullptr) return;
  // Slots count from 1. An empty slot or a source of another kind fails the cast and is passed
  // over.
  for (int32_t slot = 1; slot <= group->Count(); ++slot) {
    auto* other = dynamic_cast<TSrvDataSource*>(group->Source(slot));
    if (other != nullptr && other != this) other->RefreshIfChanged();
  }
}

// --- TDSSrvGroup ---

TDSSrvGroup::TDSSrvGroup(TComponent* owner) : TDSGroup(owner) { Slots().SetOwnsSources(true); }

TDSSrvGroup::~TDSSrvGroup() = default;

void TDSSrvGroup::TransportChanged() {
  TDSGroup::TransportChanged();
  if (Transport() == nullptr) {
    // Without a transport the old connection is dropped, so no message arrives through it.
    SetGroupConnection(nullptr);
    return;
  }
  SetGroupConnection(std::make_unique<TTransportConnection>(
      Transport(), MessageHandler<&TDSSrvGroup::HandleMessage>(this), "ClDSGroup", "SrvDSGroup"));
}

void TDSSrvGroup::SourceRemoved(TCustomDataSource* source) {
  TDSGroup::SourceRemoved(source);
  // The pending list holds plain pointers, so a removed source must leave it or the next page
  // writing would touch a dead object.
  std::erase(pending_, source);
}

void TDSSrvGroup::JoinPending(TSrvDataSource* source) { TDSGroup::InsertOrdered(pending_, source); }

void TDSSrvGroup::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  switch (command) {
    case dgcCreate: {
      // The slot comes from the peer: the slot array grows to it.
      const int32_t slot = params.GetInt(1);
      if (slot < 0 || slot > kMaxReplicaIndex) RaiseListIndexError(slot - 1);
      AddSource(TSrvDataSource::StaticClass(), slot);
      break;
    }
    case dgcFree:
      if (TCustomDataSource* source = Source(params.GetInt(1))) delete source;
      break;
    case dgcPages: {
      if (params.IsNode(1)) {
        TMakerLevel slots(params, 1);
        for (int32_t i = 1; i <= params.Count(0); ++i)
          if (auto* source = dynamic_cast<TSrvDataSource*>(Source(params.GetInt(i)))) JoinPending(source);
      }
      TCellHolder pages = WritePages(params.GetBool(2));
      if (reply != nullptr) reply->PutCell(1, pages.release());
      break;
    }
    case dgcRefresh:
      for (int32_t slot = 1; slot <= Count(); ++slot)
        if (auto* source = dynamic_cast<TSrvDataSource*>(Source(slot))) source->RefreshIfChanged();
      break;
    default:
      break;
  }
}

void SrvDataSourceClassesInitialize() {
  // Registering puts the class into the global list, where classes are found by name, as PeerClass
  // does for the client half. Without that list nothing happens.
  if (TClassList* classes = GlobalClassList()) classes->RegisterClasses({TSrvDataSource::StaticClass()});
}

}  // namespace qx
