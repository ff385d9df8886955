// The list data reader (unit "omListDataReader"): many single values of the object model read
// with one request and one reply. The client fills a reader with tasks; the request packet carries
// them to the server half, which makes them again by class name from ReaderTaskClasses, runs them
// all inside one read block and answers one result packet, matched to the client's tasks by
// position only.
//
// Request packet (a packed object blob): a named-value record (component_saver.h) with one entry
// "tasks", a packed object blob whose fields 1..n are the tasks in list order, each a named-value
// record of "_class" (STR, the task's class name) and the task's own parameters.
// Result packet (a packed object blob): field i the result cell of task i, empty when the task has
// no result.
//
// Both packets come from the other half: LoadRequest and UnpackResults check every blob, field,
// type and size before they use it, and raise (never read out of bounds) on damaged bytes or an
// unknown class. Main thread of the half that uses the reader.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/containers/containers.h"
#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"

namespace qx {

class TSysLog;

// The log channel "omListDataReader".
const TSysLog& ListDataReaderLog();

// The base of reader tasks; every operation is empty here. Tasks are made by class name with the
// plain constructor, which prepares a descendant's fields.
class TCustomReaderTask : public TObject {
  QX_CLASS(TCustomReaderTask, TObject)

public:
  TCustomReaderTask() = default;

  // Writes the task's parameters as named values at the saver's record.
  virtual void SaveParams(TComponentSaver& saver) const;
  // Reads them back; values of another type or shape raise.
  virtual void LoadParams(TComponentSaver& saver);
  // Computes the result (server half, inside the reader's read block).
  virtual void Run();
  // The result as a new cell (the caller's), or nil.
  virtual TCellHolder GetResult() const;
  // Takes the result from a cell (client half); nil means no result.
  virtual void SetResult(const PCell cell);
};

// Reads one value: the atom at Path below the object ObjAddr names, through the outgoing
// functional at registry position OutFunc (0: the attribute's plain value).
class TSingleReaderTask : public TCustomReaderTask {
  QX_CLASS(TSingleReaderTask, TCustomReaderTask)

public:
  // ObjAddr and Path empty (null atoms), OutFunc 0, no result.
  TSingleReaderTask();

  const TAtomDataAddr* ObjAddr() const { return obj_addr_.get(); }
  const TAtomPath* Path() const { return path_.get(); }
  int32_t OutFunc = 0;
  // Nil when the task has no result.
  const TAtomValue* Result() const { return result_.get(); }

  // Each setter frees the old value; nil leaves an empty atom.
  void SetObjAddr(std::unique_ptr<TAtomDataAddr> address);
  void SetPath(std::unique_ptr<TAtomPath> path);

  // "ObjAddr" and "Path": raw cells (type 0) of the atoms' bytes, no bytes for a null atom;
  // "OutFunc": INT.
  void SaveParams(TComponentSaver& saver) const override;
  // An absent entry leaves an empty atom (0 for OutFunc); a cell of another type raises
  // "Несовпадение типов".
  void LoadParams(TComponentSaver& saver) override;
  // The result is cleared first. It is set when ObjAddr names an object (identifier not 0) that
  // exists at the address and is not deleted: the value ReadPathValue gives at Path through
  // OutFunc, when that value is an atom. A failing read raises.
  void Run() override;
  // The atom value cell (class number, then the atom's bytes).
  TCellHolder GetResult() const override;
  // CellToAtomValue of the cell; a cell that is not an atom value cell raises.
  void SetResult(const PCell cell) override;

private:
  std::unique_ptr<TAtomDataAddr> obj_addr_;
  std::unique_ptr<TAtomPath> path_;
  std::unique_ptr<TAtomValue> result_;
};

// The registry of reader task classes (restricted to TCustomReaderTask), made by the unit's
// initialization with TSingleReaderTask in it; nil outside the unit's life.
TClassList* ReaderTaskClasses();
void ListDataReaderInitialize();
void ListDataReaderFinalize();

class TListDataReader : public TObject {
public:
  // With owns_tasks the reader frees its tasks; without it they stay the caller's.
  explicit TListDataReader(bool owns_tasks);
  ~TListDataReader() override;
  TListDataReader(const TListDataReader&) = delete;
  TListDataReader& operator=(const TListDataReader&) = delete;

  bool OwnsTasks() const { return tasks_.OwnKind == okObject; }
  // Appends the task (taken by an owning reader).
  void AddTask(TCustomReaderTask* task);
  // Empties the list (freeing the tasks of an owning reader).
  void ClearTasks();
  // 1-based; "TIndexList.CheckIndex: неверный индекс" outside 1..Count.
  TCustomReaderTask* GetTask(int32_t index) const;
  int32_t Count() const { return tasks_.Count(); }

  // The request packet of the tasks (a new packed blob, the caller's).
  PObj PackRequest() const;
  // Replaces the tasks by those of a request packet; only an owning reader may load (a task made
  // here has no other owner). On failure the reader is left empty and the error goes on.
  void LoadRequest(const PCell packet);
  // Runs every task in order; the result packet (a new packed blob, the caller's).
  PObj Execute();
  // SetResult of task i with field i of the result packet, nil where the packet has none (every
  // task when the packet is nil).
  void UnpackResults(const PCell packet);

private:
  // Field i of the maker's record: "_class", then the task's SaveParams.
  void PackTasks(TObjMaker& maker) const;
  void LoadTasks(TObjMaker& maker);

  TIndexList tasks_;
};

}  // namespace qx
