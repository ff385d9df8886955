// Data-version tasks: the steps that bring the data of an older database up to what this program and
// its model expect. The root object (IDO 1) keeps the data version in its attribute "Версия данных";
// each task belongs to one applied solution (the declaration's task UID) or to all ("ForAll") and is a
// list of steps, each marked with the version it introduces (0: runs at every start, changes nothing).
// The data starter runs every task that applies at each start of the data layer in a data mode.
//
// Progress is durable version by version. Once the last step of a version has committed, the
// stored version is raised to it: in that step's own modify block when it has one, right after it
// otherwise (a recalculation, which commits in sessions of its own). So a failing step leaves the
// version of the last version finished, and the next start runs only what is left; steps of the
// failing step's version that committed before it run again (the attribute keeps whole numbers, so
// it cannot record part of a version). All tasks of one start compare against the version read
// before the first of them ran, and the version is never lowered, nor raised past a version whose
// steps a later task of the same start still has to run.
//
// Everything here runs on the main thread, outside any block of the transaction engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/object.h"
#include "storage/obj_service.h"

namespace qx {

class TSysLog;
class TTaskDVAlt;

// One step of a task.
class TTaskDVAltFunc : public TObject {
public:
  int32_t MinMetaNumber = 0;  // runs only when 0 or not above the declaration's metadata number
  int32_t DataVersion = 0;    // 0: at every start, without a version change
  std::string Caption;
  std::function<void(TTaskDVAlt&)> Method;
  bool Logged = false;    // the caption goes to the log first
  bool InModify = false;  // runs in a modify block of its own
};

// The stored data version (the whole part of the root's attribute); 0 without one. In a read block
// of its own.
int32_t ReadDataVersion();
// Inside an open modify block: the root object becomes current and takes the version.
void WriteDataVersion(int32_t version);
// True when the declaration has a metadata number and the model has the data-version attribute.
bool DataVersionAvailable();

class TTaskDVAlt : public TObject {
public:
  explicit TTaskDVAlt(const TSysLog& log) : log_(log) {}

  virtual std::string GetTaskUID() const { return {}; }
  // The steps that apply, against the version read now.
  virtual void Run();

  void AddStep(std::unique_ptr<TTaskDVAltFunc> step) { steps_.push_back(std::move(step)); }
  int32_t StepCount() const { return static_cast<int32_t>(steps_.size()); }
  // 1-based.
  TTaskDVAltFunc& Step(int32_t index) const { return *steps_.at(static_cast<size_t>(index - 1)); }
  const TSysLog& Log() const { return log_; }

  // --- the work the steps do, each a seam of its own ---
  // Recalculates attribute attr of every object the root reaches through its attribute list_attr.
  virtual void RecalcAttr(int32_t list_attr, int32_t attr);
  // The first user of the model's list named so (ignoring case); 0, logged on the task's channel
  // ("Внимание! Пользователь \"%s\" не найден в базе."), when there is none. In the open block.
  TIDO FindUserByName(const std::string& name);
  // (identifier, name) of every user in the model's list, in the open block.
  std::vector<std::pair<TIDO, std::string>> ReadUsers();
  // Inside a modify block: the user gets the configured password users\<name>password (hashed)
  // unless none is configured or the user has a password other than the empty one (which its user
  // may have chosen).
  // False when the user is missing.
  bool SetDefaultPassword(const std::string& name);

  // The run proper, used by RunDataVersionTasks: start is the version before the first task; the
  // last step of each version is reported with that version, inside the step's modify block when it
  // has one (finished: whether no step of a higher version follows). The answer is the highest
  // version that ran.
  using TProgressReport = std::function<void(int32_t version, bool finished, bool in_block)>;
  int32_t RunFrom(int32_t start, const TProgressReport& report);

private:
  bool Applies(const TTaskDVAltFunc& step, int32_t start, int32_t meta_number) const;

  const TSysLog& log_;
  std::vector<std::unique_ptr<TTaskDVAltFunc>> steps_;
};

// The registered tasks in order of registration (not owned).
std::vector<TTaskDVAlt*>& DVAltTasks();
// Runs every registered task whose UID is "ForAll" or the declaration's task UID.
void RunDataVersionTasks();
// The same over a list of tasks.
void RunDataVersionTaskList(const std::vector<TTaskDVAlt*>& tasks);

// The task of every solution ("ForAll") and the two solutions whose one step is the same.
class TSysUserPasswVAlt : public TTaskDVAlt {
public:
  TSysUserPasswVAlt();
  std::string GetTaskUID() const override { return "ForAll"; }
};
class TERPTaskDVAlt : public TTaskDVAlt {
public:
  TERPTaskDVAlt();
  std::string GetTaskUID() const override { return "{7821EEAF-007A-4A01-910D-9E8843719B7D}"; }
};
class TCourierlineTaskDVAlt : public TTaskDVAlt {
public:
  TCourierlineTaskDVAlt();
  std::string GetTaskUID() const override { return "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}"; }
};

// The units: "DP_DataVersionAlteration" makes the registry and the "ForAll" task; "ERPTaskDVAlt" and
// "CourierlineTaskDVAlt" one task each. Each makes its log channel; the finalizations free the task
// (and the last one the registry).
void DataVersionAlterationInitialize();
void DataVersionAlterationFinalize();
void ERPTaskDVAltInitialize();
void ERPTaskDVAltFinalize();
void CourierlineTaskDVAltInitialize();
void CourierlineTaskDVAltFinalize();

// For the units of the solutions' tasks: appends the task to the registry and keeps it; Unregister
// takes it out and frees it. The unit pair keeps the task in a slot of the unit.
TTaskDVAlt* RegisterDVAltTask(std::unique_ptr<TTaskDVAlt> task);
void UnregisterDVAltTask(TTaskDVAlt* task);
void StartDVAltTaskUnit(TTaskDVAlt*& slot, std::unique_ptr<TTaskDVAlt> task);
void FinishDVAltTaskUnit(TTaskDVAlt*& slot);

}  // namespace qx
