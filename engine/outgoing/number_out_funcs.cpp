#include "engine/outgoing/number_out_funcs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/functionals/func_registry.h"
#include "engine/outgoing/out_results.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/float_engine.h"
#include "model/atoms/time_engine.h"
#include "model/values/list_values.h"
#include "platform/exceptions.h"

namespace qx {

namespace te = time_engine;

namespace {

Extended NumberOf(const TValRef* ref) { return ValFloat(TValRef::Val(ref), 0); }

// Keys of any atom may hold any float: they are held to +-2^53 days (where floats still count whole
// days), so the casts and the day arithmetic that follows stay defined.
constexpr Extended kKeyDayBound = 9007199254740992.0L;

// The day number of the current key and the weight of the current element.
int64_t KeyDay(const TListVal& list) {
  const TAtomValue* key = list.CurrentKey();
  if (key == nullptr) return 0;
  const Extended day = key->AsFloat();
  if (std::isnan(day)) return 0;
  return static_cast<int64_t>(std::clamp(day, -kKeyDayBound, kKeyDayBound));
}
Extended Weight(const TListVal& list) {
  const TAtomValue* value = list.CurrentValue();
  return value == nullptr ? 0 : value->AsFloat();
}

// The weight readers' declaration: a list of any atoms (152) and a required far parameter.
void WeightsDecl(TOutFuncDecl& decl, TClass cls, const char* caption, const char* far_caption) {
  Captioned(decl, cls, caption);
  decl.SourceIDT = kIDTAtomic;
  decl.SourceShapes = 152;
  decl.FarParam = 2;
  decl.FarCaption = far_caption;
}

// A bound that holds a day (not missing, not null, not the zero date).
bool HasDay(const TAtomValue* bound) { return bound != nullptr && !TAtomValue::IsEmpty(bound); }

// Start plus the whole days (their sign dropped), or nothing when that day lies past the date limit.
// The test runs on floats first: a weight over a tiny rate gives more days than any integer holds.
std::optional<int64_t> DayWithin(int64_t start, Extended whole_days) {
  const Extended days = std::fabs(whole_days);
  if (!(static_cast<Extended>(start) + days + 1 <= static_cast<Extended>(te::DayLimit))) return std::nullopt;
  return start + static_cast<int64_t>(days);
}

}  // namespace

void PlugNumberOutFuncs(TFuncManager& manager) {
  for (TClass cls : {
           TOutFunc_NumDistribution::StaticClass(),
           TOutFunc_NumberEqualZero::StaticClass(),
           TOutFunc_NumberInc::StaticClass(),
           TOutFunc_NumberDec::StaticClass(),
           TOutFunc_WeightByInterval::StaticClass(),
           TOutFunc_GetDateByWeight::StaticClass(),
       })
    manager.PlugFuncClass(fkOutgoing, cls);
}

// --- numbers ---

void TOutFunc_CustomNumber::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.FuncClass = nullptr;
  decl.Caption.clear();
  decl.Description.clear();
  decl.Sign.clear();
  decl.Identifier.clear();
  decl.SourceIDT = kOutIDTNumber;
  decl.SourceShapes = 168;
}

TType* TOutFunc_CustomNumberCompareWithZero::ResultType() const { return TypeByIDOrNil(kIDTLogic); }

std::unique_ptr<TOutResult> TOutFunc_CustomNumberCompareWithZero::Calculate(TOutExec& exec) {
  return Holding(ResultLogic(Test(ValFloat(StoredValue(exec), 0))));
}

bool TOutFunc_CustomNumberCompareWithZero::Test(Extended) const { AbstractError(); }

void TOutFunc_NumberEqualZero::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  Captioned(decl, StaticClass(), "Равно ли число нулю?", "=0?");
}

namespace {

// A new value of the functional's result type holding the stored number moved by delta.
std::unique_ptr<TOutResult> Moved(const TOutgoingFunc& func, const TOutExec& exec, Extended delta) {
  std::unique_ptr<TCustomVal> value = NewSingleValue(func.ResultType());
  SetValFloat(value.get(), ValFloat(StoredValue(exec), 0) + delta);
  return Holding(std::move(value));
}

// The modifier's new value becomes a copy of the edited value moved by delta.
void ReverseMoved(TOutReverseExec& exec, Extended delta) {
  TSingleModifier& modifier = ReverseSingleModifier(exec);
  std::unique_ptr<TCustomVal> stored = TCustomVal::Clone(ReverseValue(exec), true);
  if (stored != nullptr) SetValFloat(stored.get(), ValFloat(stored.get(), 0) + delta);
  modifier.SetNewValue(std::move(stored));
}

}  // namespace

void TOutFunc_NumberInc::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  Captioned(decl, StaticClass(), "+1", "+1");
  decl.AcceptsReverse = 1;
}

std::unique_ptr<TOutResult> TOutFunc_NumberInc::Calculate(TOutExec& exec) { return Moved(*this, exec, 1); }

void TOutFunc_NumberInc::ReverseExecute(TOutReverseExec& exec) { ReverseMoved(exec, -1); }

void TOutFunc_NumberDec::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  Captioned(decl, StaticClass(), "-1", "-1");
  decl.AcceptsReverse = 1;
}

std::unique_ptr<TOutResult> TOutFunc_NumberDec::Calculate(TOutExec& exec) { return Moved(*this, exec, -1); }

void TOutFunc_NumberDec::ReverseExecute(TOutReverseExec& exec) { ReverseMoved(exec, 1); }

// --- distribution ---

void TOutFunc_NumDistribution::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  Captioned(decl, StaticClass(), "распределение");
  decl.SourceIDT = kOutIDTNumber;
  decl.SourceShapes = 168;
  decl.IterMemory = 1;
  decl.NearParam = 2;
  decl.NearCaption = "База распределяемой суммы";
  decl.FarParam = 2;
  decl.FarCaption = "База итогового значения";
}

void TOutFunc_NumDistribution::ParamInfo(int32_t, bool, TOutParamInfo& info) const {
  Pair(info, *this, kIDTNumeric, 168);
}

void TOutFunc_NumDistribution::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kIDTNumeric, 168);
}

void TOutFunc_NumDistribution::IterateBegin(TMemIterateParams& params) {
  auto state = std::make_unique<TNumDistributionSafe>();
  state->RestBase = NumberOf(params.Refs[1].get());
  state->RestSum = NumberOf(params.Refs[0].get());
  if (state->RestSum < 0) {
    state->Negative = 1;
    state->RestSum = -state->RestSum;
  }
  params.SetSecond(NewResultValue());
  params.SetState(std::move(state));
}

void TOutFunc_NumDistribution::IterateStep(TMemIterateParams& params) {
  auto* state = dynamic_cast<TNumDistributionSafe*>(params.State());
  if (state == nullptr || params.Second() == nullptr) RaiseAlgorithmError("not assigned(NumDistributionSafe)");
  const Extended base = NumberOf(params.Refs[3].get());
  const Extended share = state->RestBase != 0 ? base / state->RestBase * state->RestSum : 0;
  Extended part = DecimalRound(share, params.Word, kRoundTolerance);
  state->RestBase -= base;
  state->RestSum -= part;
  if (std::fabs(static_cast<double>(state->RestSum)) < 1e-11) state->RestSum = 0;
  if (state->RestSum < 0) {
    // Rounding took more than was left.
    part -= PowerOfTenNeg(params.Word);
    state->RestSum = 0;
  }
  SetValFloat(params.Second(), state->Negative != 0 ? -part : part);
}

// --- weights ---

void TOutFunc_WeightByInterval::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  WeightsDecl(decl, StaticClass(), "Вычисление веса за период в днях", "Интервал");
}

void TOutFunc_WeightByInterval::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kIDTDate, 164);
}

std::unique_ptr<TOutResult> TOutFunc_WeightByInterval::Calculate(TOutExec& exec) {
  const auto* interval = dynamic_cast<const TAtomRange*>(ValAtom(TValRef::Val(exec.FarRef.get())));
  TListVal* list = StoredList(exec);
  if (interval == nullptr || !HasDay(interval->LowBound()) || !HasDay(interval->HighBound())) return Holding(nullptr);
  const auto from = static_cast<int64_t>(interval->LowBound()->AsFloat());
  const auto till = static_cast<int64_t>(interval->HighBound()->AsFloat());
  if (from > till || list == nullptr || list->Count() == 0) return Holding(nullptr);
  // The last element whose key is not after the first day (the first element when every key is):
  // mode 3 names the place after it on every kind of list.
  list->Locate(3, interval->LowBound(), nullptr);
  list->SetPosition(list->Position() > 0 ? list->Position() - 1 : 0);
  int64_t key = KeyDay(*list);
  Extended weight = Weight(*list);
  if (till < key) return Holding(nullptr);
  Extended sum = 0;
  for (;;) {
    const int64_t start = key;
    const Extended rate = weight;
    int64_t end = till + 1;
    bool last = true;
    if (list->MoveBy(1) == 1) {
      key = KeyDay(*list);
      weight = Weight(*list);
      last = key >= till + 1;
      if (!last) end = key;
    }
    sum += rate * static_cast<Extended>(end - std::max(from, start));
    if (last) break;
  }
  std::unique_ptr<TCustomVal> value = NewSingleValue(ResultType());
  SetValFloat(value.get(), sum);
  return Holding(std::move(value));
}

void TOutFunc_GetDateByWeight::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  WeightsDecl(decl, StaticClass(), "Вычисление даты от начала аналитики по заданному весу", "Вес от начала аналитики");
}

void TOutFunc_GetDateByWeight::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kIDTNumeric, 168);
}

std::unique_ptr<TOutResult> TOutFunc_GetDateByWeight::Calculate(TOutExec& exec) {
  Extended rest = NumberOf(exec.FarRef.get());
  TListVal* list = StoredList(exec);
  if (rest < 0 || list == nullptr || list->Count() == 0) return Holding(nullptr);
  auto date = [&](int64_t day) {
    std::unique_ptr<TCustomVal> value = NewSingleValue(ResultType());
    SetValDate(value.get(), static_cast<uint32_t>(day));
    return Holding(std::move(value));
  };
  list->First();
  int64_t key = KeyDay(*list);
  Extended weight = Weight(*list);
  if (rest == 0) return date(key);
  for (;;) {
    const int64_t start = key;
    const Extended rate = weight;
    if (list->MoveBy(1) != 1) {
      // Weight left after the last key: at a rate of 0 it is never reached.
      if (rate == 0) return Holding(nullptr);
      const std::optional<int64_t> day = DayWithin(start, std::trunc(static_cast<double>(rest / rate)));
      return date(day.value_or(start - 1));
    }
    key = KeyDay(*list);
    weight = Weight(*list);
    const Extended left = rest - static_cast<Extended>(key - start) * rate;
    if (left < 0) {
      const std::optional<int64_t> day = DayWithin(start, RoundToDecimals(0, rest / rate));
      return date(day.value_or(key - 1));
    }
    rest = left;
    if (rest == 0) return date(key);
  }
}

}  // namespace qx
