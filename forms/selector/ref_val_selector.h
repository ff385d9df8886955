// The reference-value selector: which objects may be chosen as the value of a reference attribute
// of a stored object, where the choice starts and how the user moves through the lists. The
// reference R is reached from the prime object along PrimeRefPath (its last step is R and R's
// element); the object that holds R is the holder. Above R's value type runs the call path: step 1
// is a reference of R's value type, step k + 1 one of the value type of step k. The levels of a
// choice: 1 lists values of R, k + 1 values of the call path's step k, the call path's count + 1 is
// the top, every object of the top class. A level's list is the list attribute CurPath of the
// object CurOA; FocusAddr is the object the cursor rests on; Filters say which candidates of the
// list are acceptable (rvs_filters.h). Where ObjHierAvail allows it, Select_Exec and Up_Exec also
// walk object hierarchies within a level.
//
// The model's rules come from the attributes' sockets: direct-reference functionals (TInFunc_Direct,
// parameter 2 the direct dependency, 4 the scenario rules), accordance and transfer relations,
// unique sortings over a relation, narrowed reference types; an attribute whose functional takes
// its value from another input is fixed, and a fixed reference may not be chosen (CanChoose).
//
// Every operation only reads, inside the caller's read block on the server half's main thread. An
// exception in Exec_Begin, Select_Exec, Up_Exec, Select_Avail or Up_Avail is first dumped on the
// log channel "omRefValSelector" (Dump), then passes on unchanged. Errors: "not (AFixByCount in [1,
// 2])" for another fixing count, "FixedIDO = ni" for a reference fixed downstream without a fixing
// object, the metadata constructor's "Оппозитный атрибут не получен" for a missing opposite.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "forms/selector/rvs_filters.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/values/values.h"
#include "platform/object.h"

namespace qx {

class TRefValSelector : public TObject {
public:
  // An attribute of a level: the attribute, its element and the type it was taken from.
  struct TLevelAttr {
    TAttr* Attr = nullptr;
    int32_t Element = 0;
    TType* Type = nullptr;
  };

  // Every field empty: the caller sets PrimeObjAddr and PrimeRefPath and asks CanChoose only.
  TRefValSelector();
  // Takes the address and both paths; ObjHierAvail starts false.
  TRefValSelector(std::unique_ptr<TAtomDataAddr> prime_obj_addr, std::unique_ptr<TAtomPath> prime_ref_path,
                  std::unique_ptr<TAtomPath> call_path, bool direction);
  ~TRefValSelector() override;
  TRefValSelector(const TRefValSelector&) = delete;
  TRefValSelector& operator=(const TRefValSelector&) = delete;

  // Each frees the old value; nil allowed.
  void SetPrimeObjAddr(std::unique_ptr<TAtomDataAddr> address) { prime_obj_addr_ = std::move(address); }
  void SetPrimeRefPath(std::unique_ptr<TAtomPath> path) { prime_ref_path_ = std::move(path); }
  void SetCallPath(std::unique_ptr<TAtomPath> path) { call_path_ = std::move(path); }
  const TAtomDataAddr* PrimeObjAddr() const { return prime_obj_addr_.get(); }
  const TAtomPath* PrimeRefPath() const { return prime_ref_path_.get(); }
  const TAtomPath* CallPath() const { return call_path_.get(); }
  bool Direction() const { return direction_; }

  // Object hierarchies may be walked by Select_Exec and Up_Exec (set before Exec_Begin).
  bool ObjHierAvail = false;

  // --- moves ---
  // The start of a choice: CurPos, CurOA, CurPath, FocusAddr and Filters.
  bool Exec_Begin();
  // One list down from the object chosen in the list of level cur_pos (or into its hierarchy
  // children). The new position is stored whatever the answer; the filters are rebuilt on success.
  bool Select_Exec(const TAtomDataAddr& cur_oa, int32_t cur_pos);
  // One list up from the current object of the list of level cur_pos (or to its hierarchy parent's
  // siblings), stored as Select_Exec stores it.
  bool Up_Exec(const TAtomDataAddr& cur_oa, int32_t cur_pos);
  // The answers of Select_Exec and Up_Exec; no field changes.
  bool Select_Avail(const TAtomDataAddr& cur_oa, int32_t cur_pos);
  bool Up_Avail(const TAtomDataAddr& cur_oa, int32_t cur_pos);

  // The reference may be chosen freely: the holder can be reached and nothing in the model
  // determines the value.
  bool CanChoose();
  // The filters of the current level for the prime object as it is now.
  void BuildFilters();

  // --- read-outs (the caller clones what it keeps) ---
  int32_t CurPos() const { return cur_pos_; }
  const TAtomDataAddr* CurOA() const { return cur_oa_.get(); }
  const TAtomPath* CurPath() const { return cur_path_.get(); }
  const TAtomDataAddr* FocusAddr() const { return focus_addr_.get(); }
  TRVSFilters* Filters() const { return filters_.get(); }

  // --- levels and rules ---
  // From R in the holder's type, for i = 1..level the call path's step i in the declared value type
  // of the attribute before; a step naming no attribute raises "Атрибут IDA=%d отсутствует в типе
  // %s".
  TLevelAttr AttrAtLevel(TType* holder_type, int32_t level) const;
  // Another input of the attribute's functional of kind func_kind (a main incoming socket of
  // parameter 2 or 3 other than excluded) already gives it a value: fix_by_count such values (1 or
  // 2), an empty one counting when its own source is fixed. Chains deeper than 15 attributes count
  // as not fixed. fixed_ido (optional) receives the object the last value named, else 0.
  bool IsFixedByInputs(int32_t fix_by_count, TStructVal& holder, int32_t ida, int32_t depth, TIDO* fixed_ido,
                       const TSocket* excluded, uint8_t func_kind, int32_t element);
  // An attribute that copies this one through the direct parameter of a direct-reference
  // functional is itself fixed, by its inputs or further downstream. A dependency already on the
  // walk is not followed again, so a circle of direct dependencies ends.
  bool IsFixedDownstream(TStructVal& holder, int32_t ida, int32_t element, TIDO* fixed_ido);
  // The attributes of the type on which the attribute depends through direct-reference functionals
  // (parameters 1 and 2), followed transitively, each as a one-step path (IDA, element), each
  // (IDA, element) once. The element argument does not narrow the walk.
  static std::vector<std::unique_ptr<TAtomPath>> DirectSources(int32_t idt, int32_t ida, int32_t element);

  // The selector's state on the log channel, under a title line, after the text when not empty.
  void Dump(const std::string& text) const;

private:
  // The holder (the object that holds R), R and R's element.
  struct TPrime {
    std::unique_ptr<TStructVal> Holder;
    TAttr* Ref = nullptr;
    int32_t Element = 0;
  };
  // A position computed by a move.
  struct TMove {
    int32_t CurPos = 0;
    std::unique_ptr<TAtomDataAddr> CurOA;
    std::unique_ptr<TAtomPath> CurPath;
    std::unique_ptr<TAtomDataAddr> FocusAddr;
  };
  // The walk of IsFixedDownstream: (object, steps of its address, IDA, element).
  using TDownstreamStep = std::tuple<TIDO, std::string, int32_t, int32_t>;

  TPrime ResolvePrime() const;
  bool IsPrimeMulti() const;
  // CurOA the super object, CurPath the list of every object of the class.
  static void SetTopList(TMove& move, TType* type);
  bool HierAvailFor(const TType* type) const;
  int32_t LevelOfType(TType* holder_type, const TType* type) const;
  // The opposite of the attribute at the level, with element 0.
  std::unique_ptr<TAtomPath> OppositeAtLevel(TType* holder_type, int32_t level) const;
  int32_t CallCount() const { return call_path_ == nullptr ? 0 : call_path_->StepCount(); }

  bool BeginStart(TPrime& prime, const TAtomDataAddr* value, TMove& move);
  bool RuleStart(TPrime& prime, const TAtomDataAddr* value, TMove& move);
  void WalkDown(TPrime& prime, TMove& move);
  void AdjustForDirectFilters(TPrime& prime, const TAtomDataAddr* value);
  bool SelectMove(const TAtomDataAddr& cur_oa, int32_t cur_pos, TMove& move);
  bool UpMove(const TAtomDataAddr& cur_oa, int32_t cur_pos, TMove& move);
  // Select_Exec and Up_Exec: the fields cleared, the move stored, the filters rebuilt on success.
  bool ExecMove(bool up, const TAtomDataAddr& cur_oa, int32_t cur_pos);
  void Store(TMove& move);
  void ApplyFilterPos();

  void CollectDirect(TPrime& prime, const TAtomPath& path, TAttr& attr, int32_t element, bool fixed);
  void CollectListKeys(TPrime& prime);
  // The counted sortings over the relation attribute for the holder, each with what its key is.
  struct TKeyedList {
    TType* Type = nullptr;
    TAttr* List = nullptr;
    TAttr* KeyAttr = nullptr;
    int32_t KeyElement = 0;
    int32_t ListElement = 0;
  };
  std::vector<TKeyedList> KeyedListsOver(TStructVal& holder, TAttr& relation) const;
  bool IsFixedDownstreamWalk(TStructVal& holder, int32_t ida, int32_t element, TIDO* fixed_ido,
                             std::set<TDownstreamStep>& walked);

  std::unique_ptr<TAtomDataAddr> prime_obj_addr_;
  std::unique_ptr<TAtomDataAddr> focus_addr_;
  std::unique_ptr<TAtomPath> call_path_;
  std::unique_ptr<TAtomPath> prime_ref_path_;
  int32_t cur_pos_ = 0;
  std::unique_ptr<TAtomDataAddr> cur_oa_;
  bool direction_ = false;
  std::unique_ptr<TRVSFilters> filters_;
  std::unique_ptr<TAtomPath> cur_path_;
  // The holder's attributes (IDA, element) on the chain of direct copies BuildFilters follows.
  std::set<std::pair<int32_t, int32_t>> walked_direct_;
};

// Installs the selector as the server half's answer whether a reference may be chosen freely and as
// the maker of the running choices of selection settings (runtime/dataread/ref_choice.h), for the
// start-up unit of the form components; Finalize removes both.
void RefValChoiceInitialize();
void RefValChoiceFinalize();

}  // namespace qx
