/*
 * Picks the tasks whose UID fits the loaded declaration, runs their outstanding steps in
 * registration order and raises the version number kept on the root object as steps complete.
 * RunDataVersionTaskList reads the starting version once and hands it to RunFrom of each task.
 * RunFrom chooses the steps and reports each completed version through a callback, which decides
 * how far the stored number may rise. Blocks are opened on the global transaction engine, which
 * must exist by then. The registry holds plain pointers while a second list owns the tasks, so
 * registering and unregistering change both.
 */
#include "runtime/starter/dv_tasks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/long_job.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_qactions.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"
#include "model/om/om_variants.h"
#include "model/session/transaction_engine.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "platform/ansi_text.h"
#include "platform/format.h"

namespace qx {

namespace {

constexpr TIDO kRootIDO = 1;

TTransactionEngine& Engine() {
  TTransactionEngine* engine = TransactionEngine();
  if (engine == nullptr) RaiseError("not assigned(TransactionEngine)");
  return *engine;
}

// Null when there is no declaration, no root type or no such attribute; callers take that as "no
// versioning" and not as an error.
TAttr* DataVersionAttr() {
  TDeclaration* decl = MDecl();
  TType* root = decl == nullptr ? nullptr : decl->TypeByID(kIDTSuperclass);
  return root == nullptr ? nullptr : root->FindAttrByGUID(sysguid::kDataVersion);
}

// Function-local, so the channel is made when the first task that needs it is constructed; the
// task keeps only a reference to it.
const TSysLog& AllLog() {
  static const TSysLog log("DP_DataVersionAlteration");
  return log;
}
const TSysLog& ERPLog() {
  static const TSysLog log("ERPTaskDVAlt");
  return log;
}
const TSysLog& CourierlineLog() {
  static const TSysLog log("CourierlineTaskDVAlt");
  return log;
}

// Plain pointers in registration order, made on first use; the objects themselves belong to
// g_owned.
std::unique_ptr<std::vector<TTaskDVAlt*>> g_tasks;
std::vector<std::unique_ptr<TTaskDVAlt>> g_owned;
TTaskDVAlt* g_all_task = nullptr;
TTaskDVAlt* g_erp_task = nullptr;
TTaskDVAlt* g_courierline_task = nullptr;

// The one step of the "ForAll" task and of two solutions.
void AddPasswordStep(TTaskDVAlt& task) {
  auto step = std::make_unique<TTaskDVAltFunc>();
  step->Caption = "Подготовка к работе с пользователями";
  step->DataVersion = 1;
  step->InModify = true;
  step->Logged = true;
  step->Method = [](TTaskDVAlt& t) {
    // The result is ignored, so a name missing from the database is logged and the remaining names
    // are still handled.
    for (const char* name : {"admin", "designer", "system"}) t.SetDefaultPassword(name);
  };
  task.AddStep(std::move(step));
}

}  // namespace

bool DataVersionAvailable() {
  TDeclaration* decl = MDecl();
  return decl != nullptr && decl->MetaNumber != 0 && DataVersionAttr() != nullptr;
}

int32_t ReadDataVersion() {
  TAttr* attr = DataVersionAttr();
  if (attr == nullptr) return 0;
  long double value = 0;
  {
    TReadBlock block(Engine());
    std::unique_ptr<TStructVal> root = TStructVal::CreateByID(kRootIDO);
    std::unique_ptr<TCustomVal> read = root->ReadAttr(attr->IDA, 0);
    const TAtomValue* atom = ValAtom(read.get());
    if (atom != nullptr && !atom->IsNull()) value = atom->AsFloat();
  }
  // Written as a negated comparison so that NaN also ends up as 0, together with zero and negative
  // values.
  if (!(value > 0)) return 0;
  // Clamped before the cast, because converting an out-of-range floating value to an integer is
  // undefined.
  if (value > static_cast<long double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(std::trunc(value));
}

void WriteDataVersion(int32_t version) {
  TAttr* attr = DataVersionAttr();
  if (attr == nullptr) return;
  // The root must become current first: SetAttrFloat takes no object and writes to the current
  // one.
  if (!SetCurrentObjectAction(kRootIDO)) RaiseError("not SetCurrentObject(root)");
  if (!SetAttrFloat(attr->IDA, 0, version)) RaiseError("not SetAttrFloat(DataVersion)");
}

// --- TTaskDVAlt ---

void TTaskDVAlt::Run() { RunDataVersionTaskList({this}); }

// With start 3, a step of version 3 is skipped, one of version 4 runs, and one of version 0 runs
// whatever the start is. The metadata limit is tested first and holds back version 0 steps as
// well.
bool TTaskDVAlt::Applies(const TTaskDVAltFunc& step, int32_t start, int32_t meta_number) const {
  if (step.MinMetaNumber != 0 && meta_number < step.MinMetaNumber) return false;
  return step.DataVersion == 0 || step.DataVersion > start;
}

int32_t TTaskDVAlt::RunFrom(int32_t start, const TProgressReport& report) {
  // The declaration is not checked for null here; RunDataVersionTaskList has done that through
  // DataVersionAvailable before calling.
  const int32_t meta_number = MDecl()->MetaNumber;
  int32_t new_version = start;
  bool ran = false;
  {
    TLongJob job("{A047CEB0-3C4F-47B0-B3FA-A99B117E477C}", "Переход БД в новую версию.", kJobCounted, 0, StepCount());
    for (int32_t i = 1; i <= StepCount(); ++i) {
      TTaskDVAltFunc& step = Step(i);
      // Compared with start and not with new_version, otherwise the second of two steps sharing a
      // version would be skipped once the first had run.
      if (!Applies(step, start, meta_number)) continue;
      new_version = std::max(new_version, step.DataVersion);
      ran = true;
      if (step.Logged) log_.Write("Автоматическая корректировка данных: " + step.Caption);
      // The step closes its version when no later step of the same version runs; the version is
      // then recorded with it.
      bool closes = step.DataVersion != 0;
      bool finished = true;
      // Looks ahead to the next applying step that has a version, and no further, so steps are
      // expected in ascending order of version. For versions 1, 2, 2, 3 from start 0, the first 2
      // does not close, the second reports 2 as unfinished, and 3 reports itself as finished.
      for (int32_t j = i + 1; closes && j <= StepCount(); ++j) {
        const TTaskDVAltFunc& next = Step(j);
        if (next.DataVersion == 0 || !Applies(next, start, meta_number)) continue;
        if (next.DataVersion <= step.DataVersion) closes = false;
        finished = false;
        break;
      }
      {
        TLongJob step_job("{FAF6D75F-C0F2-4B6C-B28B-59228D2ACCE7}" + step.Caption, step.Caption, kJobTimed, 0, 0);
        if (step.InModify) {
          TModifyBlock block(Engine());
          step.Method(*this);
          // Reported while the block is still open, so the version is written in the same block as
          // the step's own changes.
          if (closes) report(step.DataVersion, finished, true);
        } else {
          step.Method(*this);
          if (closes) report(step.DataVersion, finished, false);
        }
      }
      job.Progress(i, "");
    }
  }
  // Steps of version 0 leave new_version equal to start, so a run of those alone logs no version
  // change.
  if (ran && new_version != start) log_.WriteFmt("Версия данных переведена в %d", new_version);
  return new_version;
}

void TTaskDVAlt::RecalcAttr(int32_t list_attr, int32_t attr) {
  // The two arrays are parallel: the path leads from the root through list_attr to attr.
  const uint32_t idas[] = {static_cast<uint32_t>(list_attr), static_cast<uint32_t>(attr)};
  const int32_t elements[] = {0, 0};
  std::unique_ptr<TAtomPath> path = MakePath(idas, elements);
  TAtomDataAddr root;
  root.SetObjectID(kRootIDO);
  RecalcAlongPath(root, *path);
}

std::vector<std::pair<TIDO, std::string>> TTaskDVAlt::ReadUsers() {
  std::vector<std::pair<TIDO, std::string>> users;
  TAttr* list_attr = TOMUsers::UserListAttr();
  TAttr* name_attr = TOMUsers::NameAttr();
  if (list_attr == nullptr || name_attr == nullptr) return users;
  std::unique_ptr<TStructVal> root = TStructVal::CreateByID(kRootIDO);
  std::unique_ptr<TCustomVal> read = root->ReadAttr(list_attr->IDA, 0);
  auto* list = dynamic_cast<TListVal*>(read.get());
  if (list == nullptr || list->Count() == 0) return users;
  for (list->First(); list->OnElement(); list->Next(false)) {
    auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
    // Entries that hold no object address, or a zero one, are left out before an object is created
    // for them.
    if (address == nullptr || address->ObjectID() == 0) continue;
    std::unique_ptr<TStructVal> user = TStructVal::CreateByID(address->ObjectID());
    std::string user_name;
    AttrText(*user, name_attr->IDA, 0, user_name);
    users.emplace_back(address->ObjectID(), std::move(user_name));
  }
  return users;
}

TIDO TTaskDVAlt::FindUserByName(const std::string& name) {
  for (const auto& [ido, user_name] : ReadUsers())
    if (AnsiSameText(user_name, name)) return ido;
  // Also reached when the model lacks the user list or name attribute, since ReadUsers then
  // returns an empty list.
  log_.WriteFmt("Внимание! Пользователь \"%s\" не найден в базе.", name);
  return 0;
}

bool TTaskDVAlt::SetDefaultPassword(const std::string& name) {
  const TIDO ido = FindUserByName(name);
  if (ido == 0) return false;
  // No password is built into the program: only a configured one is given, and only to a user
  // without a password (none stored, or the empty one), so a password its user chose stays.
  const std::string password = QXGlobalInfo().BuiltInUserPassword(name);
  // Nothing configured is not a failure: true here means only that the user was found.
  if (password.empty()) return true;
  TAttr* password_attr = TOMUsers::PasswordAttr();
  std::unique_ptr<TStructVal> user = TStructVal::CreateByID(ido);
  std::string stored;
  AttrText(*user, password_attr->IDA, 0, stored);
  if (!stored.empty() && !PasswordMatches(stored, "")) return true;
  // Selects the object that SetAttrString below writes to, so the order of these two calls
  // matters.
  RequireAction(SetCurrentObjectAction(ido), "Пользователь " + name);
  RequireAction(SetAttrString(password_attr->IDA, 0, HashPassword(password)), "Пароль пользователя " + name);
  return true;
}

// --- the runner ---

std::vector<TTaskDVAlt*>& DVAltTasks() {
  // Made on demand, so tasks can be registered whichever unit is initialized first.
  if (!g_tasks) g_tasks = std::make_unique<std::vector<TTaskDVAlt*>>();
  return *g_tasks;
}

void RunDataVersionTaskList(const std::vector<TTaskDVAlt*>& tasks) {
  if (!DataVersionAvailable()) return;
  const std::string task_uid = MDecl()->TaskUID;
  std::vector<TTaskDVAlt*> applying;
  for (TTaskDVAlt* task : tasks) {
    const std::string uid = task->GetTaskUID();
    // A task with an empty UID, which is what the base class returns, does not run even if the
    // declaration's UID is empty too.
    if (uid == "ForAll" || (!uid.empty() && uid == task_uid)) applying.push_back(task);
  }
  if (applying.empty()) return;
  const int32_t start = ReadDataVersion();
  // What each task has finished; a task done with all its steps holds nothing back, one not yet
  // run holds the start. The version stored is the lowest of them, so that a version is not
  // recorded while a later task still has its steps of that version to run.
  constexpr int32_t kAllDone = INT32_MAX;
  std::vector<int32_t> reached(applying.size(), start);
  int32_t written = start;
  int32_t highest = start;
  // Example with two tasks of one version 1 step each, from start 0: the first report gives
  // reached {done, 0}, the lowest is 0 and nothing is written. The second gives {done, done}, the
  // marker is replaced by highest, and 1 is written inside that step's block.
  auto store = [&](bool in_block) {
    int32_t lowest = *std::min_element(reached.begin(), reached.end());
    if (lowest == kAllDone) lowest = highest;
    // Skips repeated writes as well as lower ones, so the final store after each task usually
    // opens no block.
    if (lowest <= written) return;
    if (in_block) {
      WriteDataVersion(lowest);
    } else {
      TModifyBlock block(Engine());
      WriteDataVersion(lowest);
    }
    written = lowest;
  };
  for (size_t t = 0; t < applying.size(); ++t) {
    highest = std::max(highest, applying[t]->RunFrom(start, [&](int32_t version, bool finished, bool in_block) {
      // Updated here as well as from RunFrom's result, because store may need highest while
      // RunFrom is still running.
      highest = std::max(highest, version);
      reached[t] = finished ? kAllDone : version;
      store(in_block);
    }));
    // A task that had no versioned step to run reports nothing, so its hold is released here. A
    // version an earlier task completed can then be written, in a block of its own.
    reached[t] = kAllDone;
    store(false);
  }
}

void RunDataVersionTasks() { RunDataVersionTaskList(DVAltTasks()); }

TTaskDVAlt* RegisterDVAltTask(std::unique_ptr<TTaskDVAlt> task) {
  TTaskDVAlt* made = task.get();
  DVAltTasks().push_back(made);
  g_owned.push_back(std::move(task));
  return made;
}

void UnregisterDVAltTask(TTaskDVAlt* task) {
  if (task == nullptr) return;
  // Taken out of the registry before the object is freed, so the registry does not keep a dangling
  // pointer.
  std::erase(DVAltTasks(), task);
  std::erase_if(g_owned, [task](const std::unique_ptr<TTaskDVAlt>& owned) { return owned.get() == task; });
}

// --- the single-step tasks and their units ---

TSysUserPasswVAlt::TSysUserPasswVAlt() : TTaskDVAlt(AllLog()) { AddPasswordStep(*this); }
TERPTaskDVAlt::TERPTaskDVAlt() : TTaskDVAlt(ERPLog()) { AddPasswordStep(*this); }
TCourierlineTaskDVAlt::TCourierlineTaskDVAlt() : TTaskDVAlt(CourierlineLog()) { AddPasswordStep(*this); }

void StartDVAltTaskUnit(TTaskDVAlt*& slot, std::unique_ptr<TTaskDVAlt> task) {
  (void)task->Log();
  slot = RegisterDVAltTask(std::move(task));
}

void FinishDVAltTaskUnit(TTaskDVAlt*& slot) {
  UnregisterDVAltTask(slot);
  // With the slot cleared, finishing the unit a second time does nothing, as Unregister returns on
  // null.
  slot = nullptr;
}

void DataVersionAlterationInitialize() {
  (void)DVAltTasks();
  StartDVAltTaskUnit(g_all_task, std::make_unique<TSysUserPasswVAlt>());
}

void DataVersionAlterationFinalize() {
  FinishDVAltTaskUnit(g_all_task);
  // Only the pointer list goes. A unit finalized later gets a new empty list from DVAltTasks, and
  // its task is still freed through g_owned.
  g_tasks.reset();
}

void ERPTaskDVAltInitialize() { StartDVAltTaskUnit(g_erp_task, std::make_unique<TERPTaskDVAlt>()); }
void ERPTaskDVAltFinalize() { FinishDVAltTaskUnit(g_erp_task); }
void CourierlineTaskDVAltInitialize() {
  StartDVAltTaskUnit(g_courierline_task, std::make_unique<TCourierlineTaskDVAlt>());
}
void CourierlineTaskDVAltFinalize() { FinishDVAltTaskUnit(g_courierline_task); }

}  // namespace qx
