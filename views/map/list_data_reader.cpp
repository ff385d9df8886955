/*
 * Packs a list of reading tasks into a blob, rebuilds them by class name on the other side, runs
 * them and returns their results by position. The asking side calls AddTask, PackRequest and later
 * UnpackResults on the same reader; the serving side calls LoadRequest, then Execute. Nothing but
 * its position links a result to its task, so the list must stay unchanged between packing and
 * unpacking. LoadRequest also needs the class registry, which ListDataReaderInitialize creates.
 */
#include "views/map/list_data_reader.h"

#include <string>

#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atom_registry.h"
#include "model/om/om_data_reader.h"
#include "model/values/values.h"

namespace qx {

namespace {

// These names are the packet format: saving and loading both use them, so both halves must agree
// on a change.
constexpr char kTasksValue[] = "tasks";
constexpr char kClassValue[] = "_class";
constexpr char kObjAddrValue[] = "ObjAddr";
constexpr char kPathValue[] = "Path";
constexpr char kOutFuncValue[] = "OutFunc";

std::unique_ptr<TClassList> g_reader_task_classes;

// A raw cell of the atom's bytes; no bytes for a null atom.
PCell AtomBytesCell(const TAtomValue& atom) {
  return CellCreate(ctNone, TAtomValue::DataPointer(&atom), TAtomValue::DataSize(&atom));
}

// The atom set from a raw cell's bytes: nil or no bytes make it null.
void LoadAtomBytes(TAtomValue& atom, const PCell cell) {
  // Only a raw cell passes; an integer or string cell raises instead of having its bytes taken as
  // an address or a path.
  if (cell != nullptr && CellType(cell) != ctNone) RaiseError("Несовпадение типов");
  atom.SetData(CellData(cell), CellDataSize(cell));
}

// A blob from the other half, checked before anything walks it.
void CheckPacket(const PCell packet) {
  if (CellType(packet) != ctObject) RaiseError("Несовпадение типов");
  ObjValidate(packet);
}

}  // namespace

const TSysLog& ListDataReaderLog() {
  static const TSysLog log("omListDataReader");
  return log;
}

// --- TCustomReaderTask ---

void TCustomReaderTask::SaveParams(TComponentSaver&) const {}
void TCustomReaderTask::LoadParams(TComponentSaver&) {}
void TCustomReaderTask::Run() {}
// An empty holder still takes the task's field in the results, so the tasks after it keep their
// positions.
TCellHolder TCustomReaderTask::GetResult() const { return TCellHolder(); }
void TCustomReaderTask::SetResult(const PCell) {}

// --- TSingleReaderTask ---

TSingleReaderTask::TSingleReaderTask()
    : obj_addr_(std::make_unique<TAtomDataAddr>()), path_(std::make_unique<TAtomPath>()) {}

// Nil becomes a fresh atom, so the pointer is never nil and SaveParams, LoadParams and Run can
// dereference it unchecked. SetPath keeps the same rule.
void TSingleReaderTask::SetObjAddr(std::unique_ptr<TAtomDataAddr> address) {
  obj_addr_ = address != nullptr ? std::move(address) : std::make_unique<TAtomDataAddr>();
}

void TSingleReaderTask::SetPath(std::unique_ptr<TAtomPath> path) {
  path_ = path != nullptr ? std::move(path) : std::make_unique<TAtomPath>();
}

void TSingleReaderTask::SaveParams(TComponentSaver& saver) const {
  saver.WriteValue(kObjAddrValue, AtomBytesCell(*obj_addr_));
  saver.WriteValue(kPathValue, AtomBytesCell(*path_));
  saver.WriteValue(kOutFuncValue, IntCell(OutFunc));
}

void TSingleReaderTask::LoadParams(TComponentSaver& saver) {
  LoadAtomBytes(*obj_addr_, saver.ReadValue(kObjAddrValue));
  LoadAtomBytes(*path_, saver.ReadValue(kPathValue));
  OutFunc = CellToInt(saver.ReadValue(kOutFuncValue));
}

void TSingleReaderTask::Run() {
  // Cleared first, so a repeated run whose object has since gone ends empty and not with the
  // earlier value. A null address, object id 0, an object not found and a deleted one all end this
  // way, without an error.
  result_.reset();
  if (obj_addr_->IsNull() || obj_addr_->ObjectID() == 0) return;
  std::unique_ptr<TStructVal> object;
  if (!TryStructValFor(*obj_addr_, object) || object->IsDeleted()) return;
  std::unique_ptr<TCustomVal> value = ReadPathValue(*object, *path_, OutFunc, nullptr, nullptr);
  // The value read dies with this call, so the task keeps its own clone. A value without an atom
  // leaves the result empty.
  if (const TAtomValue* atom = ValAtom(value.get())) result_ = atom->Clone();
}

TCellHolder TSingleReaderTask::GetResult() const { return TCellHolder(AtomValueToCell(result_.get())); }

// Mirrors GetResult: the asking side's task ends up holding the atom that Run stored on the
// serving side.
void TSingleReaderTask::SetResult(const PCell cell) { result_ = CellToAtomValue(cell); }

// --- the registry ---

TClassList* ReaderTaskClasses() { return g_reader_task_classes.get(); }

void ListDataReaderInitialize() {
  g_reader_task_classes = std::make_unique<TClassList>(TCustomReaderTask::StaticClass());
  // LoadTasks creates tasks by name from this registry, so a further task class has to be
  // registered before a request naming it arrives.
  g_reader_task_classes->RegisterClass(TSingleReaderTask::StaticClass());
}

void ListDataReaderFinalize() { g_reader_task_classes.reset(); }

// --- TListDataReader ---

TListDataReader::TListDataReader(bool owns_tasks) : tasks_(owns_tasks ? okObject : okNone) {}

TListDataReader::~TListDataReader() = default;

void TListDataReader::AddTask(TCustomReaderTask* task) { tasks_.Add(task); }

void TListDataReader::ClearTasks() { tasks_.Clear(); }

TCustomReaderTask* TListDataReader::GetTask(int32_t index) const {
  // Indexes run from 1 to Count, like the packet's fields: task 3 is field 3 of both request and
  // results.
  tasks_.CheckIndex(index, false, true);
  return static_cast<TCustomReaderTask*>(tasks_.GetItem(index));
}

PObj TListDataReader::PackRequest() const {
  TObjMaker tasks = TObjMaker::CreateNew();
  PackTasks(tasks);
  TObjMaker request = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(request, kTasksValue, tasks.ExtractObj(true));
  return request.ExtractObj(true);
}

void TListDataReader::PackTasks(TObjMaker& maker) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    const TCustomReaderTask* task = GetTask(i);
    // Each task gets a level of its own, so the same value names can repeat from task to task.
    TMakerLevel level(maker, i);
    TComponentSaver saver(maker);
    // LoadTasks needs the class name before the parameters, because only the created object knows
    // which ones to read.
    saver.WriteValue(kClassValue, StrCell(task->ClassName()));
    task->SaveParams(saver);
  }
}

void TListDataReader::LoadRequest(const PCell packet) {
  // The tasks made here have no other owner, so a reader that does not own its tasks is refused.
  // The old tasks go before the packet is checked: a bad packet leaves the reader empty, and so
  // does one without a task list, though without an error.
  if (!OwnsTasks()) RaiseAlgorithmError("OwnsTasks");
  ClearTasks();
  CheckPacket(packet);
  TObjMaker request(packet, false);
  const PCell tasks = TComponentSaver::ReadNamedValue(request, kTasksValue);
  if (tasks == nullptr) return;
  CheckPacket(tasks);
  TObjMaker maker(tasks, false);
  try {
    LoadTasks(maker);
  } catch (...) {
    // No half-read list remains: if the third of five tasks fails to load, the two already added
    // are dropped before the error goes on.
    ClearTasks();
    throw;
  }
}

void TListDataReader::LoadTasks(TObjMaker& maker) {
  TClassList* classes = ReaderTaskClasses();
  if (classes == nullptr) RaiseAlgorithmError("ReaderTaskClasses <> nil");
  const int32_t count = maker.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel level(maker, i);
    TComponentSaver saver(maker);
    const std::string name = CellToStr(saver.ReadValue(kClassValue));
    std::unique_ptr<TCustomReaderTask> task = classes->NewObject<TCustomReaderTask>(name);
    // The local pointer still owns the task here, so it is freed if loading its parameters raises.
    task->LoadParams(saver);
    AddTask(task.release());
  }
}

PObj TListDataReader::Execute() {
  TObjMaker results = TObjMaker::CreateNew();
  // Every task runs before the first result is packed; an error in any of them leaves by
  // exception, with no partial packet.
  for (int32_t i = 1; i <= Count(); ++i) GetTask(i)->Run();
  for (int32_t i = 1; i <= Count(); ++i) results.PutCell(i, GetTask(i)->GetResult().release());
  return results.ExtractObj(true);
}

void TListDataReader::UnpackResults(const PCell packet) {
  if (packet != nullptr) CheckPacket(packet);
  TObjMaker results(packet, false);
  // The reader's own count drives the loop, not the packet's. A nil packet hands nil to each task.
  for (int32_t i = 1; i <= Count(); ++i) GetTask(i)->SetResult(packet != nullptr ? results.GetCell(i) : nullptr);
}

}  // namespace qx
