// The job manager's list of its parent's running jobs. A job is what the parent announced with
// AddJob, updated with UpdateJob and ends with RemoveJob; its Id is one text per kind of operation,
// which also keys the stored duration of timed jobs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace qx::jobman {

class TLongJob : public TObject {
public:
  std::string Id;
  std::string Caption;
  std::string Text;          // the latest UpdateJob's text; kept, not shown
  uint8_t Kind = 0;          // kJobCounted, kJobTimed or kJobIndeterminate
  uint8_t Flags = 0;         // kJobShowAtOnce, kJobCanPause, kJobCanCancel
  int32_t Max = 0;
  int32_t Position = 0;
  uint32_t StartTick = 0;    // tick count when the AddJob was handled
  int32_t LastDuration = 0;  // timed jobs: milliseconds of the previous run of this Id, 0 when none
};

// Jobs in arrival order, owned by the list.
class TLongJobs : public TObject {
public:
  void Add(std::unique_ptr<TLongJob> job);
  // Removes and frees the job; a job not in the list is left alone.
  void Remove(TLongJob* job);
  int32_t Count() const { return static_cast<int32_t>(jobs_.size()); }
  // The first job of exactly this Id (case-sensitive), nullptr when none.
  TLongJob* FindById(std::string_view id) const;
  // 0-based.
  TLongJob* GetJob(int32_t index) const { return jobs_.at(static_cast<size_t>(index)).get(); }
  // The same jobs in a plain list that owns none of them.
  std::vector<TLongJob*> CopyList() const;

private:
  std::vector<std::unique_ptr<TLongJob>> jobs_;
};

}  // namespace qx::jobman
