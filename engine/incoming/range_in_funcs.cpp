/*
 * Computes attribute values from intervals: their intersection, their union, an interval put
 * together from two bounds, and yes/no tests of whether values lie inside intervals. The folding
 * methods run over their sources through WalkParam, whose callback answers false to stop early,
 * and each CalcFull ends by handing one new value to the single modifier. The two tests share one
 * CalcFull: it first gathers the values of parameter 2 in a TState, then passes the intervals of
 * parameter 1 one by one to the virtual TestInterval. Finish is called only when no interval has
 * ended the calculation.
 */
#include "engine/incoming/range_in_funcs.h"

#include <algorithm>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/float_engine.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"

namespace qx {

namespace {

// Answers null when the value's atom is not an interval, so callers use it as a type test too. The
// pointer leads into the value and must not outlive it.
TAtomRange* RangeOf(const TCustomVal* value) { return dynamic_cast<TAtomRange*>(ValAtom(value)); }

bool IsOpen(const TAtomRange& range) { return range.HasNullBound(); }

Extended Low(const TAtomRange& range) { return range.LowBound()->AsFloat(); }
Extended High(const TAtomRange& range) { return range.HighBound()->AsFloat(); }

// The bounds are written as given and never swapped: the intersection relies on a low bound above
// the high one staying visible to IsReversed.
void SetBounds(TAtomRange& range, Extended low, Extended high) {
  range.LowBound()->SetFloat(low);
  range.HighBound()->SetFloat(high);
}

}  // namespace

// --- TInFunc_RangeIntersection ---

void TInFunc_RangeIntersection::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_RangeIntersection::StaticClass(), "Пересечение интервалов", "|-|*", "", kIDTAtomic,
             kShapesSingleInterval);
  decl.Description = "Результат - интервал, лежащий на пересечении переданных интервалов";
  decl.Params.AddParam("*", "Пересекаемые интервалы", false, true);
}

TType* TInFunc_RangeIntersection::ParamType(int32_t) const { return ValueType(); }

// The first interval becomes the accumulator and each later one narrows it: [1, 10] with [5, 20]
// gives max(1, 5) = 5 and min(10, 20) = 10, so [5, 10]. A further [12, 15] gives [12, 10], which
// is reversed, and the walk stops there.
void TInFunc_RangeIntersection::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> result;
  bool empty = false;
  WalkParam(*this, exec, 1, false, [&](const TCustomVal* value, const TCustomVal*) {
    const TAtomRange* range = RangeOf(value);
    // A source that is no interval is passed over and does not make the result empty.
    if (range == nullptr) return true;
    if (result == nullptr) {
      // A clone is needed because SetBounds later changes the accumulator in place, which must not
      // touch the source.
      result = TCustomVal::Clone(value, true);
      empty = range->IsReversed();
      return !empty;
    }
    TAtomRange& common = *RangeOf(result.get());
    if (IsOpen(*range) || range->IsReversed()) {
      empty = true;
      return false;
    }
    SetBounds(common, std::max(Low(common), Low(*range)), std::min(High(common), High(*range)));
    empty = common.IsReversed();
    return !empty;
  });
  // Finding no interval and finding no common part end alike, in a fresh result value instead of a
  // null one.
  SingleModifierOf(exec).SetNewValue(result == nullptr || empty ? NewResultValue() : std::move(result));
}

// --- TInFunc_RangeUnion ---

void TInFunc_RangeUnion::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_RangeUnion::StaticClass(), "Объединение интервалов", "|-|U", "", kIDTAtomic,
             kShapesSingleInterval);
  decl.Description = "Результат - интервал, включающий переданные интервалы";
  decl.Params.AddParam("U", "Объединяемые интервалы", false, true);
}

TType* TInFunc_RangeUnion::ParamType(int32_t) const { return ValueType(); }

// Gaps are swallowed, since one interval has to hold all: [1, 3] and [8, 10] give [1, 10]. A
// reversed source is skipped and the walk goes on, whereas in the intersection it ends the walk.
void TInFunc_RangeUnion::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> result;
  WalkParam(*this, exec, 1, false, [&](const TCustomVal* value, const TCustomVal*) {
    const TAtomRange* range = RangeOf(value);
    if (range == nullptr || range->IsReversed()) return true;
    if (result == nullptr) {
      result = TCustomVal::Clone(value, true);
      return true;
    }
    TAtomRange& all = *RangeOf(result.get());
    SetBounds(all, std::min(Low(all), Low(*range)), std::max(High(all), High(*range)));
    return true;
  });
  SingleModifierOf(exec).SetNewValue(result == nullptr ? NewResultValue() : std::move(result));
}

// --- TInFunc_RangeAssembly ---

void TInFunc_RangeAssembly::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_RangeAssembly::StaticClass(), "Сборка интервала", "|-|<=", "", kIDTAtomic,
             kShapesSingleInterval);
  decl.Description = "Сборка интервалов";
  decl.Params.AddParam("Первое значение", "Первое значение", false, true);
  decl.Params.AddParam("Второе значение", "Второе значение", false, true);
}

TType* TInFunc_RangeAssembly::ParamType(int32_t) const { return ValueType(); }

// Each bound is filled on its own, so a missing parameter leaves that bound as NewResultValue made
// it. The two are not compared, so a low value above the high one is passed on as it is.
void TInFunc_RangeAssembly::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> result = NewResultValue();
  TAtomRange* range = RangeOf(result.get());
  // The attribute's value type must be an interval type; without one there are no bounds to fill.
  if (range == nullptr) RaiseAlgorithmError("not assigned(Range)");
  if (std::unique_ptr<TCustomVal> low = ReadParamExec(exec, 1)) range->LowBound()->Assign(ValAtom(low.get()));
  if (std::unique_ptr<TCustomVal> high = ReadParamExec(exec, 2)) range->HighBound()->Assign(ValAtom(high.get()));
  SingleModifierOf(exec).SetNewValue(std::move(result));
}

// --- TInFunc_RangeSubvalues, TInFunc_RangeAnySubvalues ---

void TInFunc_RangeSubvalues::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_RangeSubvalues::StaticClass(), "Вхождение всех значений во все интервалы", "|-|?vals", "",
             kIDTLogic, kShapesSingleSimple);
  decl.Description =
      "True, когда все значения входят во все интервалы. Значения могут быть как интервальные, так и атомарные.";
  decl.Params.AddParam("Интервалы", "Интервалы", false, true);
  decl.Params.AddParam("Значения", "Значения", false, true);
  decl.Params.AddParam("По-умолчанию, если интервалов нет",
                       "значение по умолчанию (если нет интервалов). TRUE, если не трогать");
  decl.Params.AddParam("Интервалы Min Pos", "для списка интервалов");
  decl.Params.AddParam("Интервалы Max Pos", "для списка интервалов");
}

void TInFunc_RangeAnySubvalues::FillDecl(TInFuncDecl& decl) const {
  // The inherited call supplies the five parameters; the class, caption and description it sets
  // are then replaced, so it has to come first.
  TInFunc_RangeSubvalues::FillDecl(decl);
  FillInDecl(decl, TInFunc_RangeAnySubvalues::StaticClass(), "Вхождение любого значений в любой интервал", "|-|?vals",
             "", kIDTLogic, kShapesSingleSimple);
  decl.Description =
      "True, когда любое значение входят в любой интервал. Значения могут быть как интервальные, так и атомарные.";
}

TType* TInFunc_RangeSubvalues::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
    case 2:
      return TypeByIDOrNil(kIDTAtomic);
    case 3:
      return TypeByIDOrNil(kIDTLogic);
    case 4:
    case 5:
      return TypeByIDOrNil(kIDTNumeric);
    default:
      RaiseCaseError("Param");
  }
}

uint8_t TInFunc_RangeSubvalues::ParamShapes(int32_t param_index) const {
  switch (param_index) {
    case 1:
      return 188;
    case 2:
      return 172;
    case 3:
    case 4:
    case 5:
      return kShapesSingleSimple;
    default:
      RaiseCaseError("index");
  }
}

namespace {

// A parameter's position, 0-based; -2 (no limit) when the parameter has no value.
int32_t PositionParam(const TCustomVal* value) { return (value == nullptr ? -1 : RoundToInt(ValFloat(value))) - 1; }

// Both ends belong to the interval: [1, 5] holds (2, 5) and the single number 5, kept as (5, 5),
// but not (4, 6).
bool Inside(const TAtomRange& interval, const std::pair<long double, long double>& value) {
  return Low(interval) <= value.first && value.second <= High(interval);
}

}  // namespace

// An open interval cannot be compared and answers with the default: a false default ends the
// calculation, a true one lets later intervals still turn the result to false.
bool TInFunc_RangeSubvalues::TestInterval(const TAtomRange& interval, TState& state) const {
  if (IsOpen(interval)) {
    state.Result = state.Default;
    return !state.Result;
  }
  for (const auto& value : state.Values) {
    if (!Inside(interval, value)) {
      // One value outside settles the matter. Answering true also skips Finish, so the default
      // cannot replace this false.
      state.Result = false;
      return true;
    }
    // Counts pairs that passed, not values: 2 values inside 3 intervals make 6. Finish only asks
    // whether it is zero.
    ++state.Count;
  }
  return false;
}

void TInFunc_RangeSubvalues::Finish(TState& state) const {
  if (state.Count == 0) state.Result = state.Default;
}

// One hit is enough and ends the walk; an open interval is skipped without being counted.
bool TInFunc_RangeAnySubvalues::TestInterval(const TAtomRange& interval, TState& state) const {
  if (IsOpen(interval)) return false;
  for (const auto& value : state.Values) {
    if (Inside(interval, value)) {
      state.Result = true;
      return true;
    }
    ++state.Count;
  }
  return false;
}

// After at least one comparison without a hit the answer is a real false; the default applies only
// when nothing was compared.
void TInFunc_RangeAnySubvalues::Finish(TState& state) const {
  if (state.Result) return;
  state.Result = state.Count > 0 ? false : state.Default;
}

void TInFunc_RangeSubvalues::CalcFull(TFullInExec& exec) {
  TState state;
  state.Result = StartResult();
  std::unique_ptr<TCustomVal> default_value = ReadParamExec(exec, 3);
  state.Default = default_value == nullptr ? true : ValLogic(default_value.get());
  // Positions become 0-based here: 2 and 4 turn into 1 and 3, so the second to fourth elements are
  // tested. A missing parameter gives -2 and a given 0 gives -1; the loop below takes any negative
  // number as no limit.
  const int32_t min_pos = PositionParam(ReadParamExec(exec, 4).get());
  const int32_t max_pos = PositionParam(ReadParamExec(exec, 5).get());
  // The values must be complete before the intervals are walked, because TestInterval runs through
  // all of them for each interval. A plain number 7 is stored as (7, 7), so one comparison serves
  // both kinds.
  WalkParam(*this, exec, 2, false, [&](const TCustomVal* value, const TCustomVal*) {
    if (value == nullptr || value->IsEmpty()) return true;
    if (const TAtomRange* range = RangeOf(value))
      state.Values.emplace_back(Low(*range), High(*range));
    else
      state.Values.emplace_back(ValFloat(value), ValFloat(value));
    return true;
  });
  bool ended = false;
  WalkParam(*this, exec, 1, false, [&](const TCustomVal* value, const TCustomVal*) {
    if (const TAtomRange* range = RangeOf(value)) {
      ended = TestInterval(*range, state);
      return !ended;
    }
    // The position limits apply to lists only; a single interval was tested above without them.
    // The const is cast away because reading an element means moving the list's current position.
    auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(value));
    if (list == nullptr || list->Count() == 0) return true;
    const int32_t start = min_pos < 0 ? 0 : min_pos;
    for (int32_t position = start; position < list->Count() && (max_pos < 0 || position <= max_pos); ++position) {
      list->SetPosition(position);
      const auto* element = dynamic_cast<const TAtomRange*>(list->CurrentValue());
      if (element != nullptr && TestInterval(*element, state)) {
        ended = true;
        // Leaves the element loop and stops the walk over further sources as well.
        return false;
      }
    }
    return true;
  });
  if (!ended) Finish(state);
  SingleModifierOf(exec).SetNewValue(ResultLogic(state.Result));
}

}  // namespace qx
