// Whether the value of a reference may be chosen freely: the server half asks it for every column
// of a page whose edit attribute is a direct reference. The answer comes from the reference-value
// selector, which lives in the form components above this subsystem; their start-up unit installs
// it with SetRefChoice, so this subsystem never includes them. Without one installed no reference
// counts as choosable (a column whose editability cannot be computed is shown as not editable).
//
// The same unit installs the maker of running choices (IRefSelector), through which the server half
// of a selection setting walks the levels of a choice and tests candidates with a level's filters.
//
// Called inside the caller's read block, on the thread that runs the server half.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

class TStructVal;

// The filters of one level of a choice: which candidates of the level's list may be chosen.
class IRefFilters {
public:
  virtual ~IRefFilters() = default;
  virtual std::unique_ptr<IRefFilters> Clone() const = 0;
  // A candidate opened as a structure value.
  virtual bool Accept(TStructVal& candidate) const = 0;
  // The text of every filter, in order.
  virtual void AddTexts(std::vector<std::string>& texts) const = 0;
};

// A running choice of a reference's value (its levels: 1 the reference's own values, k + 1 those
// of the call path's step k).
class IRefSelector {
public:
  virtual ~IRefSelector() = default;
  virtual void SetPrimeObjAddr(std::unique_ptr<TAtomDataAddr> address) = 0;
  virtual bool Exec_Begin() = 0;
  virtual bool Select_Exec(const TAtomDataAddr& cur_oa, int32_t cur_pos) = 0;
  virtual bool Up_Exec(const TAtomDataAddr& cur_oa, int32_t cur_pos) = 0;
  virtual bool Select_Avail(const TAtomDataAddr& cur_oa, int32_t cur_pos) = 0;
  virtual bool Up_Avail(const TAtomDataAddr& cur_oa, int32_t cur_pos) = 0;
  virtual int32_t CurPos() const = 0;
  // The object whose list the level shows, the list attribute, the object the cursor rests on.
  virtual const TAtomDataAddr* CurOA() const = 0;
  virtual const TAtomPath* CurPath() const = 0;
  virtual const TAtomDataAddr* FocusAddr() const = 0;
  // A copy of the level's filters; nil when the level has none.
  virtual std::unique_ptr<IRefFilters> CopyFilters() const = 0;
};

// A new choice of the reference at prime_ref_path below the prime object, along the call path;
// hier_avail lets the moves walk object hierarchies.
using TRefSelectorMaker = std::unique_ptr<IRefSelector> (*)(std::unique_ptr<TAtomDataAddr> prime_obj_addr,
                                                            std::unique_ptr<TAtomPath> prime_ref_path,
                                                            std::unique_ptr<TAtomPath> call_path, bool direction,
                                                            bool hier_avail);
// Nil uninstalls.
void SetRefSelectorMaker(TRefSelectorMaker maker);
// "Выбор значения ссылки недоступен" without an installed maker.
std::unique_ptr<IRefSelector> NewRefSelector(std::unique_ptr<TAtomDataAddr> prime_obj_addr,
                                             std::unique_ptr<TAtomPath> prime_ref_path,
                                             std::unique_ptr<TAtomPath> call_path, bool direction, bool hier_avail);

}  // namespace qx
