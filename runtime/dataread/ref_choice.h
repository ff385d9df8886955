// Whether the value of a reference may be chosen freely: the server half asks it for every column
// of a page whose edit attribute is a direct reference. The answer comes from the reference-value
// selector, which lives in the form components above this subsystem; their start-up unit installs
// it with SetRefChoice, so this subsystem never includes them. Without one installed no reference
// counts as choosable (a column whose editability cannot be computed is shown as not editable).
//
// Called inside the caller's read block, on the thread that runs the server half.
#pragma once

#include "model/atoms/atoms_path.h"

namespace qx {

class IRefChoice {
public:
  virtual ~IRefChoice() = default;
  // The reference at ref_path below the object (its last step the reference and its element).
  virtual bool CanChoose(const TAtomDataAddr& object, const TAtomPath& ref_path) = 0;
};

// The installed answer is not owned; nil uninstalls.
void SetRefChoice(IRefChoice* choice);
// False without an installed answer.
bool RefCanChoose(const TAtomDataAddr& object, const TAtomPath& ref_path);

}  // namespace qx
