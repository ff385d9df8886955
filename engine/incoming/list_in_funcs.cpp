/*
 * Keeps list attributes in step with their sources: a plain collection, ranges that must not
 * overlap, a chain of linked objects, an intersection and a union; a last functional takes one
 * atom out of a list. CalcFull rebuilds a list result from its parameters, while the On methods
 * apply the change that an impulse carries. The range and chain classes put their extra work into
 * InsertElement and DeleteCurrent, then pass on to TInFunc_ListOfValues. The result list from the
 * execution's modifier is the shared state, and its cursor selects the element DeleteCurrent
 * removes, so code that moves the cursor has to mind the place.
 */
#include "engine/incoming/list_in_funcs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/atoms_time.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"
#include "platform/format.h"

namespace qx {

namespace {

constexpr uint8_t kListResultShapes = 156;
// A buffered recalculation writes a progress line after this many elements: 1200 elements give
// lines at 500 and 1000.
constexpr int32_t kProgressStep = 500;

// Constness is dropped because searching and walking a list move its cursor. Anything but a list,
// nil included, gives nil, which Holds and EachElement accept.
TListVal* AsList(const TCustomVal* value) { return dynamic_cast<TListVal*>(const_cast<TCustomVal*>(value)); }

// Whether the list holds an element equal in key and value; the list's cursor moves.
bool Holds(TListVal* list, const TAtomValue* key, const TAtomValue* value) {
  // A nil or empty list holds nothing and is not searched.
  return list != nullptr && list->Count() > 0 && list->Locate(0, key, value);
}

// Calls each(key, value) for every element of the list from the first.
template <class F>
void EachElement(TListVal* list, F each) {
  if (list == nullptr) return;
  // The position is set anew from the index on each pass, so a callback may move the cursor.
  // Afterwards the cursor stays where the walk left it; a caller that needs its old place pushes
  // it before and pops it after.
  for (int32_t i = 0; i < list->Count(); ++i) {
    list->SetPosition(i);
    each(list->CurrentKey(), list->CurrentValue());
  }
}

// Keeps the list's unique-key check off for a while.
class TUniqueOff {
public:
  explicit TUniqueOff(TListVal& list) : list_(list), unique_(list.Unique) { list_.Unique = false; }
  // Restores the setting found at the start, not a fixed true, and does so on an early return or
  // an exception as well.
  ~TUniqueOff() { list_.Unique = unique_; }
  // A copy would restore the setting a second time, possibly after somebody else had changed it.
  TUniqueOff(const TUniqueOff&) = delete;
  TUniqueOff& operator=(const TUniqueOff&) = delete;

private:
  TListVal& list_;
  bool unique_;
};

// Answers a borrowed list or raises, so callers need no nil test.
TListVal& ResultList(const TFullInExec& exec) {
  TListModifier* modifier = exec.ListModifier();
  if (modifier == nullptr || modifier->List() == nullptr) RaiseAlgorithmError("not assigned(ListModifier)");
  return *modifier->List();
}

// One source per parameter of the two-list functionals; a second one is logged and wins.
void KeepSingleSource(TParamAccumRec& rec) {
  if (rec.Accumulated != nullptr) InFuncSimplestLog().Write("Должен быть единственный параметр");
  rec.Accumulated = TCustomVal::Clone(rec.Current, true);
}

// ImpulseParam answers 0 without an impulse, which ends here in the case error instead of reading
// a wrong parameter.
int32_t OtherParam(int32_t param_index) {
  switch (param_index) {
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      RaiseCaseError("Param");
  }
}

void FillTwoListDecl(TInFuncDecl& decl, TClass cls, const char* caption, const char* sign, const char* identifier,
                     const char* description) {
  FillInDecl(decl, cls, caption, sign, identifier, kIDTAny, kListResultShapes);
  decl.Description = description;
  decl.Params.AddParam("Первый список", "", true, false);
  decl.Params.AddParam("Второй список", "", true, false);
}

}  // namespace

// --- TInFunc_ListOfValues ---

void TInFunc_ListOfValues::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_ListOfValues::StaticClass(), "Список значений", "L=", "scroll", kIDTAny, kListResultShapes);
  decl.Description = "Содержит весь список значений, поданых на параметр";
  decl.Params.AddParam("=", "", true, true);
}

TType* TInFunc_ListOfValues::ParamType(int32_t) const { return ValueType(); }

// Rebuilds the whole list in one of two ways. The direct way clears the result and adds while
// walking; the buffered way, chosen by the attribute's RecalcBuffered, first copies all the
// sources and touches the result after the walk has ended.
void TInFunc_ListOfValues::CalcFull(TFullInExec& exec) {
  // Held over both ways, so the list's own uniqueness check does not interfere while the sources
  // are added one after another.
  TUniqueOff unique_off(ResultList(exec));
  if (exec.Attr() == nullptr || !exec.Attr()->RecalcBuffered) {
    ClearAll(exec);
    WalkParam(*this, exec, 1, false, [&](const TCustomVal* value, const TCustomVal* key) {
      AddElements(exec, key, false, value);
      return true;
    });
    return;
  }
  // Copies are needed because the walk merely lends its value and key. Both vectors grow in the
  // same callback, also for a source without a value, so equal indexes belong to one source.
  std::vector<std::unique_ptr<TCustomVal>> values, keys;
  WalkParam(*this, exec, 1, false, [&](const TCustomVal* value, const TCustomVal* key) {
    values.push_back(TCustomVal::Clone(value, true));
    keys.push_back(TCustomVal::Clone(key, true));
    return true;
  });
  // Cleared after the walk, so the old result still stands while the sources are being read.
  ClearAll(exec);
  const int32_t count = static_cast<int32_t>(values.size());
  // Counted from 1 so that the progress line shows the number of elements done; the index into the
  // vectors is therefore one less.
  for (int32_t i = 1; i <= count; ++i) {
    AddElements(exec, keys[static_cast<size_t>(i - 1)].get(), false, values[static_cast<size_t>(i - 1)].get());
    // The format's closing lone percent sign gives nothing.
    if (i % kProgressStep == 0)
      InFuncSimplestLog().WriteFmt("Идет пересчет: %d из %d: %s ", i, count, exec.Attr()->FullName());
  }
}

// Ref1 is the old value, Ref3 the new one, and Ref2 the key that serves both. The old value goes
// first: a change from 5 to 7 deletes 5, then adds 7; either half is skipped when its reference
// holds nothing.
void TInFunc_ListOfValues::OnDirect(TFullInExec& exec, TDirectIID& data) {
  const TCustomVal* key = RefVal(data.Ref2.get());
  if (const TCustomVal* old_value = RefVal(data.Ref1.get())) DeleteElements(exec, key, true, old_value);
  if (const TCustomVal* new_value = RefVal(data.Ref3.get())) AddElements(exec, key, false, new_value);
}

// Here Ref1 is the value and Ref2 the key, and the phase tells whether the value arrives or
// leaves; OnDirect uses the same references differently.
void TInFunc_ListOfValues::OnData(TFullInExec& exec, TURDataIID& data) {
  switch (data.Phase()) {
    case wpReset:
      return AddElements(exec, RefVal(data.Ref2.get()), false, RefVal(data.Ref1.get()));
    case wpUnset:
      return DeleteElements(exec, RefVal(data.Ref2.get()), true, RefVal(data.Ref1.get()));
    default:
      RaiseCaseError("D.Phase");
  }
}

void TInFunc_ListOfValues::OnEvent(TFullInExec& exec, TUREventIID& data) {
  // Tested before the walk, because the callback below takes any phase other than wpReset as a
  // deletion.
  if (data.Phase() != wpReset && data.Phase() != wpUnset) RaiseCaseError("UR.Phase");
  // Just the sources this impulse concerns are walked; the rest of the result stays untouched.
  WalkParam(*this, exec, ImpulseParam(exec), true, [&](const TCustomVal* value, const TCustomVal* key) {
    if (data.Phase() == wpReset)
      AddElements(exec, key, false, value);
    else
      DeleteElements(exec, key, true, value);
    return true;
  });
}

void TInFunc_ListOfValues::OnInsert(TFullInExec& exec, TListInsertIID& data) {
  AddElement(exec, data.Key(), false, data.Data());
}

void TInFunc_ListOfValues::OnDelete(TFullInExec& exec, TListDeleteIID& data) {
  DeleteElement(exec, data.Key(), true, data.Data());
}

// --- TInFunc_ListOfNonIntersectionRange ---

void TInFunc_ListOfNonIntersectionRange::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_ListOfNonIntersectionRange::StaticClass(), "Список непересекающихся интервалов",
             "Список непересекающихся интервалов", "scroll", kIDTAny, kListResultShapes);
  decl.Description = "При пересечении интервалов - ошибка";
  decl.Params.AddParam("интервалы", "", true, true);
  WithOpts(decl.Params.AddParam("Строка ошибки", ""), {1, 2, 3});
  WithOpts(decl.Params.AddParam("НЕ контролировать[false]", ""), {1, 2, 3});
}

TType* TInFunc_ListOfNonIntersectionRange::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 2:
      return TypeByIDOrNil(kIDTString);
    case 3:
      return TypeByIDOrNil(kIDTLogic);
    default:
      return ValueType();
  }
}

// The list parameter keeps the inherited shapes; the error text and the switch take a single
// simple value.
uint8_t TInFunc_ListOfNonIntersectionRange::ParamShapes(int32_t param_index) const {
  return param_index == 1 ? TInFunc_ListOfValues::ParamShapes(param_index) : kShapesSingleSimple;
}

namespace {

// A bound as the overlap test compares it: a number exactly, a date, time or event as a whole number.
Extended OverlapBound(const TAtomValue* bound, Extended x) {
  // The bound supplies its class alone, and x is the number compared. With halves going to even, a
  // date number of 2.5 becomes 2 and 3.5 becomes 4, while a float bound leaves 2.5 as it is.
  return dynamic_cast<const TAtomFloat*>(bound) != nullptr ? x : RoundHalfEven(x);
}

// The common part runs from the greater low bound to the lesser high one, and both ends belong to
// the ranges. So 1..5 and 5..9 overlap (5 >= 5), while 1..5 and 6..9 do not (5 < 6).
bool Overlap(const TAtomRange& a, const TAtomRange& b) {
  const Extended low = std::max(a.LowBound()->AsFloat(), b.LowBound()->AsFloat());
  const Extended high = std::min(a.HighBound()->AsFloat(), b.HighBound()->AsFloat());
  // The class is taken from the bounds of a even when the number came from b, so both ranges are
  // expected to have bounds of the same kind. For dates rounding decides: a high of 9.6 and a low
  // of 10.4 both become 10 and count as an overlap.
  return OverlapBound(a.HighBound(), high) >= OverlapBound(a.LowBound(), low);
}

}  // namespace

void TInFunc_ListOfNonIntersectionRange::InsertElement(TFullInExec& exec, const TAtomValue* key,
                                                       const TAtomValue* value) {
  const auto* range = dynamic_cast<const TAtomRange*>(value);
  TListVal& list = ResultList(exec);
  // A range is tested if it has both bounds in order, the checks are not suspended and the list
  // already holds something. Parameter 3 stands last so that it is read when the cheaper tests
  // have passed; without a value it leaves the control on. A value that is not tested is still
  // inserted below.
  const bool tested = !BothEmpty(key, value) && range != nullptr && !range->HasNullBound() &&
                      !(exec.Attr() != nullptr && exec.Attr()->ChecksSuspended) && !range->IsReversed() &&
                      list.Count() > 0 && !ValLogic(ReadParamExec(exec, 3).get(), false);
  if (tested) {
    bool overlaps = false;
    // The test walks the result list itself, so its cursor is put back before the insertion.
    list.PushPosition();
    EachElement(&list, [&](const TAtomValue*, const TAtomValue* element) {
      const auto* other = dynamic_cast<const TAtomRange*>(element);
      // Stored elements with a missing bound or reversed bounds are passed over, as they could
      // have entered without a test.
      if (other != nullptr && !other->HasNullBound() && !other->IsReversed() && Overlap(*other, *range))
        overlaps = true;
    });
    list.PopPosition();
    // Raised after the cursor is back and before the insertion, so a refused range leaves the list
    // as it was. The configured text, if there is one, replaces the standard message.
    if (overlaps) {
      std::unique_ptr<TCustomVal> text = ReadParamExec(exec, 2);
      RaiseTransact(text != nullptr ? ValText(text.get())
                                    : Format("Атрибут %s: интервалы пересекаются",
                                             exec.Attr() == nullptr ? std::string() : exec.Attr()->FullName()));
    }
  }
  TInFunc_ListOfValues::InsertElement(exec, key, value);
}

// --- TInFunc_ListChainMaker ---

void TInFunc_ListChainMaker::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_ListChainMaker::StaticClass(), "Создатель цепочки объектов.", "L=", "scroll",
             kIDTClassRoot, kListResultShapes);
  decl.Description = "Новый объект получает указатель на предыдущий.";
  decl.Params.AddParam("=", "", true, true);
  WithOpts(decl.Params.AddParam("Атриубт Prev в цепочке", ""), {1, 2, 3});
}

TType* TInFunc_ListChainMaker::ParamType(int32_t param_index) const {
  return param_index == 2 ? TypeByIDOrNil(kIDTClassRoot) : ValueType();
}

uint8_t TInFunc_ListChainMaker::ParamShapes(int32_t param_index) const {
  return param_index == 2 ? kShapesSingleSimple : TInFunc_ListOfValues::ParamShapes(param_index);
}

namespace {

// Puts nil, an atom of another class and an empty address together as no address, so callers have
// one test to make.
const TAtomDataAddr* AddressAtom(const TAtomValue* atom) {
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  return address == nullptr || address->IsEmpty() ? nullptr : address;
}

// The object's link in the attribute; nil when it has none.
std::unique_ptr<TAtomDataAddr> ReadLink(const TAtomDataAddr& obj, const TAttr& attr) {
  std::unique_ptr<TCustomVal> value = TStructVal::CreateFor(obj)->ReadAttr(attr.IDA, 0);
  const TAtomDataAddr* address = AddressAtom(ValAtom(value.get()));
  // The address lies inside the value read above, which ends with this function, so the caller
  // gets a copy of its own.
  return address == nullptr ? nullptr : CloneDataAddr(address);
}

// Writes the link (nil empties it) through the data engine, so that its wave runs.
void WriteLink(const TAtomDataAddr& obj, const TAttr& attr, const TAtomDataAddr* link) {
  // The path has one step, the attribute itself at element 0. Whether the write changed anything
  // is not passed on.
  TAtomPath path;
  path.AddStepOf(static_cast<uint32_t>(attr.IDA), 0);
  bool changed = false;
  DataEngine().SetAtomValueOf(&obj, &path, TAtomValue::DataPointer(link), TAtomValue::DataSize(link), changed);
}

}  // namespace

// Gives the attribute behind parameter 2, or nil during a replay; with nil the chain class writes
// no links and behaves as the plain list.
TAttr* TInFunc_ListChainMaker::PreviousAttr(const TFullInExec& exec) {
  if (QXGlobalInfo().Replaying != 0) return nullptr;
  std::unique_ptr<TAtomDataAddr> ref;
  return ParamSourceAttrExec(exec, 2, ref);
}

// Links a new object to the one that ends the list so far: with A, B in the list, adding C writes
// B into C's previous attribute. An object that already has a link there keeps it, and the first
// element gets none.
void TInFunc_ListChainMaker::InsertElement(TFullInExec& exec, const TAtomValue* key, const TAtomValue* value) {
  const TAtomDataAddr* listed = AddressAtom(value);
  TListVal& list = ResultList(exec);
  // The attribute is looked up just when there is an object to link and an element to link it to.
  TAttr* previous = listed == nullptr || list.Count() == 0 ? nullptr : PreviousAttr(exec);
  if (previous != nullptr) {
    list.PushPosition();
    list.Last();
    // Copied before the cursor goes back, since the current value belongs to the position at the
    // end of the list.
    std::unique_ptr<TAtomDataAddr> last = CloneDataAddr(AddressAtom(list.CurrentValue()));
    list.PopPosition();
    if (last != nullptr && ReadLink(*listed, *previous) == nullptr) WriteLink(*listed, *previous, last.get());
  }
  // Inserted after linking: with the new object already in the list, the last element could be
  // that object itself.
  TInFunc_ListOfValues::InsertElement(exec, key, value);
}

// Closes the gap an inner element leaves: when B goes from A, B, C, B's forward link is emptied
// and A's is set to C. The previous links are not written here.
void TInFunc_ListChainMaker::DeleteCurrent(TFullInExec& exec) {
  TListVal& list = ResultList(exec);
  // An element at either end has no neighbours on both sides to join, so it is removed without
  // touching links.
  const bool inside = list.Count() > 2 && !list.AtStart() && !list.IsAtLast();
  TAttr* previous = inside ? PreviousAttr(exec) : nullptr;
  // The forward direction is the attribute paired with the previous one; without a pair no links
  // are rewritten.
  TAttr* forward = previous == nullptr ? nullptr : previous->PairedAttr;
  std::unique_ptr<TAtomDataAddr> removed = forward == nullptr ? nullptr : CloneDataAddr(AddressAtom(list.CurrentValue()));
  if (removed != nullptr) {
    if (std::unique_ptr<TAtomDataAddr> before = ReadLink(*removed, *previous)) {
      // Both neighbours are read before the first write, since emptying the removed object's
      // forward link would lose the way to the next one. If either is missing, nothing is written.
      if (std::unique_ptr<TAtomDataAddr> after = ReadLink(*removed, *forward)) {
        WriteLink(*removed, *forward, nullptr);
        WriteLink(*before, *forward, after.get());
      }
    }
  }
  // The removal comes last and acts on the current element, so the cursor must still stand on it.
  TInFunc_ListOfValues::DeleteCurrent(exec);
}

// --- TInFunc_ListIntersection ---

void TInFunc_ListIntersection::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillTwoListDecl(decl, TInFunc_ListIntersection::StaticClass(), "Пересечение списков", "L*", ":op_mul:scroll::scroll",
                  "Результат содержит елементы, которые есть и в первом и во втором параметрах");
}

TType* TInFunc_ListIntersection::ParamType(int32_t) const { return ValueType(); }

void TInFunc_ListIntersection::AccumulateParam(TParamAccumRec& rec) { KeepSingleSource(rec); }

// Changes the result in place instead of clearing it, so elements that stay are not removed and
// added again. With a result of 1, 2, 3, a first list of 2, 3, 4 and a second of 3, 4, the
// elements 1 and 2 go, 3 stays and 4 is added.
void TInFunc_ListIntersection::Rebuild(TFullInExec& exec, TListVal* first, TListVal* second) {
  if (first == nullptr || second == nullptr || first->Count() == 0 || second->Count() == 0) return ClearAll(exec);
  TListVal& result = ResultList(exec);
  // The index moves on just past a kept element, because a deletion brings the next one to the
  // same index. Holds moves the cursors of the two sources, so the result still stands on the
  // element to delete.
  for (int32_t i = 0; i < result.Count();) {
    result.SetPosition(i);
    if (Holds(first, result.CurrentKey(), result.CurrentValue()) &&
        Holds(second, result.CurrentKey(), result.CurrentValue()))
      ++i;
    else
      DeleteCurrent(exec);
  }
  EachElement(first, [&](const TAtomValue* key, const TAtomValue* value) {
    first->PushPosition();
    // The look into the result keeps out what is already there, including a second equal element
    // of the first list.
    if (Holds(second, key, value) && !Holds(&result, key, value)) InsertElement(exec, key, value);
    first->PopPosition();
  });
}

void TInFunc_ListIntersection::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> first = ReadParamExec(exec, 1);
  std::unique_ptr<TCustomVal> second = ReadParamExec(exec, 2);
  Rebuild(exec, AsList(first.get()), AsList(second.get()));
}

void TInFunc_ListIntersection::OnDirect(TFullInExec& exec, TDirectIID& data) {
  const int32_t param_index = ImpulseParam(exec);
  const int32_t other_index = OtherParam(param_index);
  const TCustomVal* key = RefVal(data.Ref2.get());
  // What leaves one list cannot stay in the intersection, so the old value is deleted without
  // asking the other list.
  if (const TCustomVal* old_value = RefVal(data.Ref1.get())) DeleteElements(exec, key, false, old_value);
  const TCustomVal* new_value = RefVal(data.Ref3.get());
  // With no new value the result can but shrink, and the other parameter need not be read.
  if (new_value == nullptr) return;
  std::unique_ptr<TCustomVal> other = ReadParamExec(exec, other_index);
  if (TListVal* list = AsList(new_value)) {
    // Rebuild moves the cursors of its lists, so it works on a copy and not on the list the
    // impulse carries.
    std::unique_ptr<TCustomVal> copy = list->Clone(true);
    // The sides must not be swapped: Rebuild adds missing elements in the order of the first list.
    if (param_index == 1) return Rebuild(exec, AsList(copy.get()), AsList(other.get()));
    return Rebuild(exec, AsList(other.get()), AsList(copy.get()));
  }
  const TAtomValue* atom = ValAtom(new_value);
  const TAtomValue* key_atom = ValAtom(key);
  // A single value enters if the other list holds it under the same key and the result does not
  // have it yet.
  if (Holds(AsList(other.get()), key_atom, atom) && !LocateFirst(exec, key_atom, atom))
    InsertElement(exec, key_atom, atom);
}

void TInFunc_ListIntersection::OnInsert(TFullInExec& exec, TListInsertIID& data) {
  std::unique_ptr<TCustomVal> other = ReadParamExec(exec, OtherParam(ImpulseParam(exec)));
  if (Holds(AsList(other.get()), data.Key(), data.Data()) && !LocateFirst(exec, data.Key(), data.Data()))
    InsertElement(exec, data.Key(), data.Data());
}

void TInFunc_ListIntersection::OnDelete(TFullInExec& exec, TListDeleteIID& data) {
  DeleteElement(exec, data.Key(), false, data.Data());
}

// --- TInFunc_ListUnion ---

void TInFunc_ListUnion::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillTwoListDecl(decl, TInFunc_ListUnion::StaticClass(), "Объединение списков", "L+", ":add:scroll::scroll",
                  "Результат содержит елементы, которые есть или в первом списке или во втором или в обоих");
}

TType* TInFunc_ListUnion::ParamType(int32_t) const { return ValueType(); }

void TInFunc_ListUnion::AccumulateParam(TParamAccumRec& rec) { KeepSingleSource(rec); }

// Edits in place like the intersection, but an element stays if either list holds it: with 1, 2
// and 2, 3 as sources, a 5 in the result goes and 1 stays. One side may be nil, which Holds takes
// as empty and EachElement as nothing to walk.
void TInFunc_ListUnion::Rebuild(TFullInExec& exec, TListVal* first, TListVal* second) {
  const bool first_empty = first == nullptr || first->Count() == 0;
  const bool second_empty = second == nullptr || second->Count() == 0;
  if (first_empty && second_empty) return ClearAll(exec);
  TListVal& result = ResultList(exec);
  for (int32_t i = 0; i < result.Count();) {
    result.SetPosition(i);
    if (Holds(first, result.CurrentKey(), result.CurrentValue()) ||
        Holds(second, result.CurrentKey(), result.CurrentValue()))
      ++i;
    else
      DeleteCurrent(exec);
  }
  // Elements go through AddElement with true, where TInFunc_ListOfValues passes false; the other
  // additions of the union do the same, so the flag must be kept alike in all of them.
  for (TListVal* list : {first, second})
    EachElement(list, [&](const TAtomValue* key, const TAtomValue* value) { AddElement(exec, key, true, value); });
}

void TInFunc_ListUnion::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> first = ReadParamExec(exec, 1);
  std::unique_ptr<TCustomVal> second = ReadParamExec(exec, 2);
  Rebuild(exec, AsList(first.get()), AsList(second.get()));
}

// An old value that was a list leads to a rebuild from the new value and the other parameter.
// Otherwise the change is applied directly: with 5 in the other list, a change from 5 to 6 leaves
// 5 in place and adds 6.
void TInFunc_ListUnion::OnDirect(TFullInExec& exec, TDirectIID& data) {
  const int32_t param_index = ImpulseParam(exec);
  std::unique_ptr<TCustomVal> other = ReadParamExec(exec, OtherParam(param_index));
  const TCustomVal* key = RefVal(data.Ref2.get());
  const TCustomVal* old_value = RefVal(data.Ref1.get());
  const TCustomVal* new_value = RefVal(data.Ref3.get());
  if (AsList(old_value) != nullptr) {
    // If the new value is missing, this side is simply empty, and Rebuild keeps what the other
    // list holds.
    std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(new_value, true);
    if (param_index == 1) return Rebuild(exec, AsList(copy.get()), AsList(other.get()));
    return Rebuild(exec, AsList(other.get()), AsList(copy.get()));
  }
  if (old_value != nullptr && !Holds(AsList(other.get()), ValAtom(key), ValAtom(old_value)))
    DeleteElement(exec, ValAtom(key), true, ValAtom(old_value));
  if (new_value != nullptr) AddElements(exec, key, true, new_value);
}

void TInFunc_ListUnion::OnInsert(TFullInExec& exec, TListInsertIID& data) {
  AddElement(exec, data.Key(), true, data.Data());
}

void TInFunc_ListUnion::OnDelete(TFullInExec& exec, TListDeleteIID& data) {
  std::unique_ptr<TCustomVal> other = ReadParamExec(exec, OtherParam(ImpulseParam(exec)));
  // An element leaves the union when the other list does not hold it either, in both key and
  // value.
  if (!Holds(AsList(other.get()), data.Key(), data.Data())) DeleteElement(exec, data.Key(), true, data.Data());
}

// --- TInFunc_ListMaxValue ---

void TInFunc_ListMaxValue::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_ListMaxValue::StaticClass(), "Взятие значения при максимальном ключе", "Lmax", "", kIDTAny,
             172);
  decl.Params.AddParam("main", "");
}

TType* TInFunc_ListMaxValue::ParamType(int32_t) const { return ValueType(); }

// Takes the source from parameter 1 in mode 1 and from the impulse's new value in mode 0, where
// any other kind of impulse raises an error. With no source, a value that is no list or an empty
// list, the result stays as NewResultValue made it.
void TInFunc_ListMaxValue::Execute(TFullInExec& exec, uint8_t mode) {
  // Owns the value read in mode 1, as source merely borrows it; in mode 0 the impulse's reference
  // holds the value instead.
  std::unique_ptr<TCustomVal> read;
  const TCustomVal* source = nullptr;
  switch (mode) {
    case 1:
      read = ReadParamExec(exec, 1);
      source = read.get();
      break;
    case 0: {
      auto* direct = exec.Impulse() == nullptr ? nullptr : dynamic_cast<TDirectIID*>(exec.Impulse()->Data());
      if (direct == nullptr) RaiseIfElseError("Data is ...");
      source = RefVal(direct->Ref3.get());
      break;
    }
    default:
      RaiseCaseError("mode");
  }
  std::unique_ptr<TCustomVal> result = NewResultValue();
  // Moving to the last element would shift the cursor of the source list, so a copy is moved
  // instead.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(source, true);
  if (TListVal* list = AsList(copy.get()); list != nullptr && list->Count() > 0) {
    // No keys are compared: the last element has the greatest key when the list is kept in
    // ascending key order. From 1:a, 3:c the result is c.
    list->Last();
    if (TAtomValue* atom = ValAtom(result.get())) atom->Assign(list->CurrentValue());
  }
  SingleModifierOf(exec).SetNewValue(std::move(result));
}

}  // namespace qx
