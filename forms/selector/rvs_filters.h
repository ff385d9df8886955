// The filters of the reference-value selector: which candidates of the list a user is shown may
// become the reference's value. Each filter is derived from one rule of the object model (a
// direct-reference functional, an accordance, a unique keyed list, a narrowed reference type, a
// transfer reference, a value fixed elsewhere) and tests one candidate, a stored object opened as
// a structure value. A list of filters belongs to one level of a choice: its CurCallPos is the
// level (1 = values of the reference itself, k + 1 = values of the call path's step k) and its call
// path the chain of references above the reference's value type; a filter that does not concern
// the level is switched off (Enabled) by the selector and then takes no part in Accept.
//
// Texts (GetText): the class name, or "<class> (off)" while switched off, followed by the filter's
// own fields; atoms and paths in their debug form, a type as "<name>(<IDT>)" or "nil".
//
// Filters only read, inside the caller's read block; they share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/syslog.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/declaration.h"
#include "model/values/values.h"
#include "platform/classes.h"

namespace qx {

class TRVSFilters;

// The log channel "omRefValSelector" of the selector and its filters.
const TSysLog& RefValSelectorLog();

// One step down along (IDA, element) when it leads somewhere: false, the value unchanged, when the
// attribute is missing or deleted in the value's type or the reference is empty.
bool TryDescend(TStructVal& value, int32_t ida, int32_t element);

class TRVSFilterCustom : public TObject {
  QX_CLASS(TRVSFilterCustom, TObject)

public:
  // Set by the selector from IsActive for the level in force.
  bool Enabled = false;

  // Whether the candidate passes; filters the level of the list.
  virtual bool Accept(TStructVal& candidate, const TRVSFilters& filters) const = 0;
  // Whether the filter concerns the list's level.
  virtual bool IsActive(const TRVSFilters& filters) const = 0;
  // Enabled and each class's own fields (atoms and addresses cloned); the source is of this class.
  virtual void Assign(const TRVSFilterCustom& source);
  virtual std::string GetText() const;
};

// The candidate, followed along Path from the list's level, must reach Value; a path that cannot
// be followed (an empty reference on the way) lets the candidate pass.
class TRVSFilterDirect : public TRVSFilterCustom {
  QX_CLASS(TRVSFilterDirect, TRVSFilterCustom)

public:
  std::unique_ptr<TAtomPath> Path;
  std::unique_ptr<TAtomValue> Value;

  bool Accept(TStructVal& candidate, const TRVSFilters& filters) const override;
  // At level 1 always; at level k only when Path, one step longer than the level, starts with the
  // call path's first k - 1 steps. Level 0 logs "ERROR: AFilters.CurCallPos = 0, нет вылета только
  // по доброте душевной" and answers false.
  bool IsActive(const TRVSFilters& filters) const override;
  void Assign(const TRVSFilterCustom& source) override;
  // "<base>: Path=<path>, Value=<atom>".
  std::string GetText() const override;
};

// No candidate passes: the reference may not be chosen at all.
class TRVSFilterLocker : public TRVSFilterCustom {
  QX_CLASS(TRVSFilterLocker, TRVSFilterCustom)

public:
  bool Accept(TStructVal&, const TRVSFilters&) const override { return false; }
  bool IsActive(const TRVSFilters&) const override { return true; }
  // "<base>: false".
  std::string GetText() const override;
};

// A candidate of DObjType whose unique keyed list ListIDA (at ListElem) already has the key KeyVal
// fails; candidates of other types pass.
class TRVSFilterListKeyRestriction : public TRVSFilterCustom {
  QX_CLASS(TRVSFilterListKeyRestriction, TRVSFilterCustom)

public:
  int32_t ListIDA = 0;
  int32_t ListElem = 0;
  std::unique_ptr<TAtomValue> KeyVal;
  TType* DObjType = nullptr;

  bool Accept(TStructVal& candidate, const TRVSFilters& filters) const override;
  // At level 1 only.
  bool IsActive(const TRVSFilters& filters) const override;
  void Assign(const TRVSFilterCustom& source) override;
  // "<base>: ListIDA=%d, ListElem=%d, KeyVal=<atom>, DObjType=<type>".
  std::string GetText() const override;
};

// A candidate that already is a key of the unique keyed list ListIDA (at ListElem) of ListObj
// fails. The list is read for every candidate tested.
class TRVSFilterListKeyRestriction2 : public TRVSFilterCustom {
  QX_CLASS(TRVSFilterListKeyRestriction2, TRVSFilterCustom)

public:
  std::unique_ptr<TAtomDataAddr> ListObj;
  int32_t ListIDA = 0;
  int32_t ListElem = 0;

  bool Accept(TStructVal& candidate, const TRVSFilters& filters) const override;
  // At level 1 only.
  bool IsActive(const TRVSFilters& filters) const override;
  void Assign(const TRVSFilterCustom& source) override;
  // "<base>: ListObj=<address>, ListIDA=%d, ListElem=%d".
  std::string GetText() const override;
};

// Only candidates of RedefinedType (the type a holder's class narrows the reference to) pass.
class TRVSFilterRedefinedReference : public TRVSFilterCustom {
  QX_CLASS(TRVSFilterRedefinedReference, TRVSFilterCustom)

public:
  TType* RedefinedType = nullptr;

  bool Accept(TStructVal& candidate, const TRVSFilters& filters) const override;
  // At level 1 only.
  bool IsActive(const TRVSFilters& filters) const override;
  void Assign(const TRVSFilterCustom& source) override;
  // "<base>: RedefinedType=<type>".
  std::string GetText() const override;
};

// The candidate must be Obj (Equal) or must not be it.
class TRVSFilterConcreteObject : public TRVSFilterCustom {
  QX_CLASS(TRVSFilterConcreteObject, TRVSFilterCustom)

public:
  std::unique_ptr<TAtomDataAddr> Obj;
  bool Equal = true;

  bool Accept(TStructVal& candidate, const TRVSFilters& filters) const override;
  bool IsActive(const TRVSFilters&) const override { return true; }
  void Assign(const TRVSFilterCustom& source) override;
  // "<base>: Obj = <address> " or "<base>: Obj <> <address> ".
  std::string GetText() const override;
};

// The filters of one level, in the order they were added (1-based), owned.
class TRVSFilters : public TObject {
public:
  TRVSFilters() = default;
  TRVSFilters(const TRVSFilters&) = delete;
  TRVSFilters& operator=(const TRVSFilters&) = delete;

  int32_t CurCallPos = 0;

  void Add(std::unique_ptr<TRVSFilterCustom> filter);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Outside 1..Count the list index error.
  TRVSFilterCustom* Items(int32_t index) const;
  // Nil when none was given.
  const TAtomPath* CallPath() const { return call_path_.get(); }
  void SetCallPath(std::unique_ptr<TAtomPath> path) { call_path_ = std::move(path); }

  // True for an empty list; else every switched-on filter accepts (the first refusal ends it).
  bool Accept(TStructVal& candidate) const;
  // Nil for nil; else a copy of every filter (a new instance of its class, then Assign), the level
  // and the call path.
  static std::unique_ptr<TRVSFilters> Clone(const TRVSFilters* filters);
  // The list exists and holds a filter.
  static bool HasFilters(const TRVSFilters* filters) { return filters != nullptr && filters->Count() > 0; }

private:
  std::vector<std::unique_ptr<TRVSFilterCustom>> items_;
  std::unique_ptr<TAtomPath> call_path_;
};

}  // namespace qx
