// The job manager's own pictures: "img_clock", "ctl_close", "img_pause", "img_play" and
// "img_cancel", drawn here at first use as bitmap cells (no binary resources in the program). They
// are the program's built-in pictures, addressed "res>" + name; names the job manager does not draw
// fall back to the control library's built-in ones.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "controls/images/image_manager.h"

namespace qx::jobman {

// Name and packed bitmap cell of each picture, in name order.
const std::vector<std::pair<std::string, std::string>>& JobManImages();

// The built-in store of the job manager: its own pictures first, then the control library's.
class TJobManImageStore : public TImageResStore {
public:
  TJobManImageStore();
  TCellHolder ReadImage(const std::string& name) override;
  bool EnumNext(TImageItemEnumRec& rec) override;
};

// Puts TJobManImageStore in place of store 1 of the started image manager.
void InstallJobManImages();

}  // namespace qx::jobman
