/*
 * Keeps the running jobs in a vector of owning pointers and finds them by linear search.
 */
#include "jobman/job_list.h"

#include <algorithm>

namespace qx::jobman {

void TLongJobs::Add(std::unique_ptr<TLongJob> job) { jobs_.push_back(std::move(job)); }

void TLongJobs::Remove(TLongJob* job) {
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [job](const auto& j) { return j.get() == job; });
  // Erasing destroys the job, so pointers to it obtained earlier from FindById, GetJob or CopyList
  // must not be used afterwards.
  if (it != jobs_.end()) jobs_.erase(it);
}

TLongJob* TLongJobs::FindById(std::string_view id) const {
  for (const auto& job : jobs_)
    if (job->Id == id) return job.get();
  return nullptr;
}

std::vector<TLongJob*> TLongJobs::CopyList() const {
  std::vector<TLongJob*> list;
  list.reserve(jobs_.size());
  for (const auto& job : jobs_) list.push_back(job.get());
  return list;
}

}  // namespace qx::jobman
