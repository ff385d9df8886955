/*
 * Decides one candidate at a time whether a stored object passes the filters of a TRVSFilters,
 * asked in the order they were added. Some filters read the level and call path back from the list
 * passed to them, so both must be set before IsActive or Accept is asked. Accept goes by Enabled
 * alone and does not ask IsActive, so Enabled has to be refreshed when the level changes; a new
 * filter starts switched off. Clone copies a list by creating each filter anew and calling its
 * Assign.
 */
#include "forms/selector/rvs_filters.h"

#include <algorithm>

#include "engine/functionals/func_services.h"
#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"
#include "model/values/list_values.h"
#include "platform/format.h"

namespace qx {

namespace {

std::string AtomDebug(const TAtomValue* atom) { return TAtomValue::DebugText(atom); }

std::string TypeText(const TType* type) {
  return type == nullptr ? std::string("nil") : Format("%s(%d)", type->Name, type->IDT);
}

// Two atoms name the same thing: addresses by object and steps (root tags aside), other atoms of
// one class by their data; atoms of different classes never do.
bool SameAtom(const TAtomValue* a, const TAtomValue* b) {
  // Two nil atoms match, nil and an atom do not. Past this line both pointers are set, which the
  // calls on a and b rely on.
  if (a == nullptr || b == nullptr) return a == b;
  const auto* address_a = dynamic_cast<const TAtomDataAddr*>(a);
  const auto* address_b = dynamic_cast<const TAtomDataAddr*>(b);
  if (address_a != nullptr || address_b != nullptr) return SameDataAddress(address_a, address_b);
  return a->ClassType() == b->ClassType() && TAtomValue::Equals(a, b);
}

// Some element of the keyed list value has the key.
bool ListHasKey(const TCustomVal* value, const TAtomValue* key) {
  // The scan moves the list's current position, hence the dropped const and the PushPosition and
  // PopPosition around the loop. A value that is nil or no list holds no key, so both key filters
  // let the candidate pass.
  auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(value));
  if (list == nullptr) return false;
  list->PushPosition();
  bool found = false;
  for (int32_t i = 0; i < list->Count() && !found; ++i) {
    list->SetPosition(i);
    found = SameAtom(list->CurrentKey(), key);
  }
  list->PopPosition();
  return found;
}

// Level 0 answers false too, here without the log line that the direct filter writes.
bool FirstLevelOnly(const TRVSFilters& filters) { return filters.CurCallPos == 1; }

template <class F>
const F& SourceAs(const TRVSFilterCustom& source) {
  // The reference cast throws std::bad_cast for a source of another class. Clone meets this
  // condition by creating the target from the source's own class.
  return dynamic_cast<const F&>(source);
}

}  // namespace

const TSysLog& RefValSelectorLog() {
  static const TSysLog log("omRefValSelector");
  return log;
}

bool TryDescend(TStructVal& value, int32_t ida, int32_t element) {
  const TAttr* attr = value.AttrByID(ida);
  if (attr == nullptr || attr->Deleted || !value.HasObjectAt(ida, element)) return false;
  value.Descend(ida, element);
  return true;
}

// --- TRVSFilterCustom ---

void TRVSFilterCustom::Assign(const TRVSFilterCustom& source) { Enabled = source.Enabled; }

std::string TRVSFilterCustom::GetText() const {
  // Derived texts begin with this one, so a switched-off locker reads "TRVSFilterLocker (off):
  // false".
  return Enabled ? ClassName() : Format("%s (off)", ClassName());
}

// --- TRVSFilterDirect ---

bool TRVSFilterDirect::Accept(TStructVal& candidate, const TRVSFilters& filters) const {
  // The walk moves the value it works on, and the filters after this one still need the candidate
  // at its own place.
  std::unique_ptr<TStructVal> copy = candidate.Copy();
  const int32_t count = Path == nullptr ? 0 : Path->StepCount();
  // Candidates of level k already stand behind the first k - 1 steps of Path, so the walk starts
  // at step k. With 3 steps, level 2 follows steps 2 and 3; level 4 follows none and compares the
  // candidate itself with Value.
  for (int32_t i = std::max(filters.CurCallPos, 1); i <= count; ++i) {
    if (!TryDescend(*copy, static_cast<int32_t>(Path->StepAttr(i)), Path->StepElement(i))) return true;
  }
  std::unique_ptr<TAtomDataAddr> reached = AddressOf(*copy);
  return SameAtom(reached.get(), Value.get());
}

bool TRVSFilterDirect::IsActive(const TRVSFilters& filters) const {
  const int32_t level = filters.CurCallPos;
  if (level == 0) {
    RefValSelectorLog().Write("ERROR: AFilters.CurCallPos = 0, нет вылета только по доброте душевной");
    return false;
  }
  // Path starts at the values of level 1, so there are no earlier steps to compare and even a nil
  // Path counts as active.
  if (level == 1) return true;
  const int32_t count = Path == nullptr ? 0 : Path->StepCount();
  // Path must cover the k - 1 steps that lead to level k. With 2 steps, level 3 goes on (3 < 3 is
  // false) and level 4 answers false.
  if (count + 1 < level) return false;
  const TAtomPath* call_path = filters.CallPath();
  // The comparison below reads the call path's steps 1 to level - 1, so a shorter or nil call path
  // has to end here.
  if (call_path == nullptr || call_path->StepCount() < level - 1) return false;
  // One differing step means the candidates lie on another branch, where the rest of Path does not
  // apply. At level 3, steps 1 and 2 must agree.
  for (int32_t i = 1; i <= level - 1; ++i)
    if (call_path->Step(i) != Path->Step(i)) return false;
  return true;
}

void TRVSFilterDirect::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  const auto& from = SourceAs<TRVSFilterDirect>(source);
  Path = from.Path == nullptr ? nullptr : ClonePath(from.Path.get());
  Value = TAtomValue::Clone(from.Value.get());
}

std::string TRVSFilterDirect::GetText() const {
  return Format("%s: Path=%s, Value=%s", TRVSFilterCustom::GetText(), AtomDebug(Path.get()), AtomDebug(Value.get()));
}

// --- TRVSFilterLocker ---

std::string TRVSFilterLocker::GetText() const { return Format("%s: false", TRVSFilterCustom::GetText()); }

// --- TRVSFilterListKeyRestriction ---

bool TRVSFilterListKeyRestriction::Accept(TStructVal& candidate, const TRVSFilters&) const {
  const TType* type = candidate.Type();
  // The type is tested before the read because ListIDA belongs to objects of DObjType. A candidate
  // without a type passes as well.
  if (type == nullptr || !type->ISA(DObjType)) return true;
  std::unique_ptr<TCustomVal> list = candidate.ReadAttr(ListIDA, ListElem);
  return !ListHasKey(list.get(), KeyVal.get());
}

bool TRVSFilterListKeyRestriction::IsActive(const TRVSFilters& filters) const { return FirstLevelOnly(filters); }

void TRVSFilterListKeyRestriction::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  const auto& from = SourceAs<TRVSFilterListKeyRestriction>(source);
  ListIDA = from.ListIDA;
  ListElem = from.ListElem;
  KeyVal = TAtomValue::Clone(from.KeyVal.get());
  // The type is shared with the source, not cloned; the filter does not own it.
  DObjType = from.DObjType;
}

std::string TRVSFilterListKeyRestriction::GetText() const {
  return Format("%s: ListIDA=%d, ListElem=%d, KeyVal=%s, DObjType=%s", TRVSFilterCustom::GetText(), ListIDA, ListElem,
                AtomDebug(KeyVal.get()), TypeText(DObjType));
}

// --- TRVSFilterListKeyRestriction2 ---

bool TRVSFilterListKeyRestriction2::Accept(TStructVal& candidate, const TRVSFilters&) const {
  // With no list owner, nil or object 0, there are no keys to clash with, and nothing is opened.
  if (ListObj == nullptr || ListObj->ObjectID() == 0) return true;
  std::unique_ptr<TStructVal> holder = TStructVal::CreateFor(*ListObj);
  std::unique_ptr<TCustomVal> list = holder->ReadAttr(ListIDA, ListElem);
  // Here the candidate's own address is the key sought in a fixed object's list; the filter above
  // seeks a fixed key in the candidate's list.
  std::unique_ptr<TAtomDataAddr> address = AddressOf(candidate);
  return !ListHasKey(list.get(), address.get());
}

bool TRVSFilterListKeyRestriction2::IsActive(const TRVSFilters& filters) const { return FirstLevelOnly(filters); }

void TRVSFilterListKeyRestriction2::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  const auto& from = SourceAs<TRVSFilterListKeyRestriction2>(source);
  ListObj = from.ListObj == nullptr ? nullptr : CloneDataAddr(from.ListObj.get());
  ListIDA = from.ListIDA;
  ListElem = from.ListElem;
}

std::string TRVSFilterListKeyRestriction2::GetText() const {
  return Format("%s: ListObj=%s, ListIDA=%d, ListElem=%d", TRVSFilterCustom::GetText(), AtomDebug(ListObj.get()),
                ListIDA, ListElem);
}

// --- TRVSFilterRedefinedReference ---

bool TRVSFilterRedefinedReference::Accept(TStructVal& candidate, const TRVSFilters&) const {
  const TType* type = candidate.Type();
  // A candidate without a type is refused, unlike in the key restriction on DObjType.
  return type != nullptr && type->ISA(RedefinedType);
}

bool TRVSFilterRedefinedReference::IsActive(const TRVSFilters& filters) const { return FirstLevelOnly(filters); }

void TRVSFilterRedefinedReference::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  RedefinedType = SourceAs<TRVSFilterRedefinedReference>(source).RedefinedType;
}

std::string TRVSFilterRedefinedReference::GetText() const {
  return Format("%s: RedefinedType=%s", TRVSFilterCustom::GetText(), TypeText(RedefinedType));
}

// --- TRVSFilterConcreteObject ---

bool TRVSFilterConcreteObject::Accept(TStructVal& candidate, const TRVSFilters&) const {
  std::unique_ptr<TAtomDataAddr> address = AddressOf(candidate);
  // The match is compared with the wanted outcome: with Equal false, a candidate at Obj gives true
  // == false and fails, any other passes.
  return SameAtom(address.get(), Obj.get()) == Equal;
}

void TRVSFilterConcreteObject::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  const auto& from = SourceAs<TRVSFilterConcreteObject>(source);
  Obj = from.Obj == nullptr ? nullptr : CloneDataAddr(from.Obj.get());
  Equal = from.Equal;
}

std::string TRVSFilterConcreteObject::GetText() const {
  return Format("%s: Obj %s %s ", TRVSFilterCustom::GetText(), Equal ? "=" : "<>", AtomDebug(Obj.get()));
}

// --- TRVSFilters ---

void TRVSFilters::Add(std::unique_ptr<TRVSFilterCustom> filter) { items_.push_back(std::move(filter)); }

TRVSFilterCustom* TRVSFilters::Items(int32_t index) const {
  // Positions count from 1, the vector and the reported index from 0. With 3 filters, Items(3)
  // reads element 2 and Items(4) raises the error with 3.
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return items_[static_cast<size_t>(index - 1)].get();
}

bool TRVSFilters::Accept(TStructVal& candidate) const {
  // A switched-off filter is not asked at all, so a list whose filters are all off accepts like an
  // empty one.
  for (const auto& filter : items_)
    if (filter->Enabled && !filter->Accept(candidate, *this)) return false;
  return true;
}

std::unique_ptr<TRVSFilters> TRVSFilters::Clone(const TRVSFilters* filters) {
  if (filters == nullptr) return nullptr;
  auto copy = std::make_unique<TRVSFilters>();
  for (const auto& filter : filters->items_) {
    // The class is taken from the filter at run time, so a new filter class needs no change here,
    // only its own Assign for its fields.
    std::unique_ptr<TObject> made(ClassTypeOf(*filter)->Create());
    auto* same = dynamic_cast<TRVSFilterCustom*>(made.get());
    if (same == nullptr) RaiseAlgorithmError("not (Filter is TRVSFilterCustom)");
    // Ownership is given up only after the class check, so a raised error still frees the new
    // object. The list then owns the filter, and same stays valid for Assign because the vector
    // stores pointers.
    made.release();
    copy->Add(std::unique_ptr<TRVSFilterCustom>(same));
    same->Assign(*filter);
  }
  // Enabled came over with Assign, so with the same level and call path the copy filters alike
  // without IsActive being asked again.
  copy->CurCallPos = filters->CurCallPos;
  copy->call_path_ = filters->call_path_ == nullptr ? nullptr : ClonePath(filters->call_path_.get());
  return copy;
}

}  // namespace qx
