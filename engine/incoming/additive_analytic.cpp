/*
 * Keeps a list of running totals by key and gives it back to readers as single amounts. The
 * incoming functional turns each impulse into contributions of key, amount and sign;
 * ApplyContribution puts one into the list by shifting the total at its key and those after it,
 * then announces it as a delete or insert of the amount. CalcFull rebuilds the list, in one sorted
 * pass when the sums are exact. The stored list holds no leading zero and no total equal to the
 * one before it. The outgoing functional wraps a copy of the list in TAdditiveList, which reads
 * each element as the difference between neighbouring totals.
 */
#include "engine/incoming/additive_analytic.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/functionals/param_sockets.h"
#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/transact_errors.h"

namespace qx {

namespace {

constexpr uint8_t kListResultShapes = 152;
constexpr uint8_t kListSourceShapes = 156;

const char* const kForbidden = "недопустимый вызов";

// A missing amount counts as zero, so adding and removing are the same calculation with one side
// left out.
Extended AmountOf(const TAtomValue* amount) { return amount == nullptr ? 0 : amount->AsFloat(); }

// A copy of the amount, negated when asked.
std::unique_ptr<TAtomValue> SignedCopy(const TAtomValue* amount, bool negative) {
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(amount);
  if (negative && copy != nullptr) copy->SetFloat(-copy->AsFloat());
  return copy;
}

// The list functions below need a list modifier with a list in it; its absence is an algorithm
// error, not an empty list.
TListModifier& RunningList(const TFullInExec& exec) {
  TListModifier* modifier = exec.ListModifier();
  if (modifier == nullptr || modifier->List() == nullptr) RaiseAlgorithmError("not assigned(ListModifier)");
  return *modifier;
}

// The modifier announces a contribution while it lives, an ordinary change again afterwards.
class TAnnouncing {
public:
  // Bound to scope, so the mark is also taken back when announcing throws.
  explicit TAnnouncing(TModifier& modifier) : modifier_(modifier) { modifier_.Announcement = 1; }
  ~TAnnouncing() { modifier_.Announcement = 0; }
  TAnnouncing(const TAnnouncing&) = delete;
  TAnnouncing& operator=(const TAnnouncing&) = delete;

private:
  TModifier& modifier_;
};

}  // namespace

const TSysLog& AdditiveAnalyticLog() {
  static const TSysLog log("omInFunc_AdditiveAnalytic");
  return log;
}

void AdditiveAnalyticInitialize() {
  AdditiveAnalyticLog();
  FuncManager().PlugFuncClass(fkIncoming, TInFunc_AdditiveAnalytic::StaticClass());
  FuncManager().PlugFuncClass(fkOutgoing, TOutFunc_AdditiveAnalytic::StaticClass());
}

void AdditiveAnalyticFinalize() {}

// --- TInFunc_AdditiveAnalytic ---

void TInFunc_AdditiveAnalytic::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_AdditiveAnalytic::StaticClass(), "Аддитивная аналитика", "A+", "func_analytic_add",
             kIDTNumber, kListResultShapes);
  // The second parameter is the subtracted one: the handlers test for number 2, so the order of
  // these two calls matters.
  decl.Params.AddParam("A+", "", true, true);
  decl.Params.AddParam("A+(neg)", "", true, true);
}

uint8_t TInFunc_AdditiveAnalytic::ParamMode(int32_t) const { return 1; }

uint8_t TInFunc_AdditiveAnalytic::ParamShapes(int32_t) const { return kShapesAnySimple; }

TType* TInFunc_AdditiveAnalytic::ParamType(int32_t) const { return TypeByIDOrNil(kIDTNumeric); }

TFuncEx* TInFunc_AdditiveAnalytic::BindAttr(TType* owner_type, TAttr* attr) {
  TListIncomingFunc::BindAttr(owner_type, attr);
  TAttr* owner = attr != nullptr ? attr : Owner;
  if (owner == nullptr) return this;
  // Totals are kept as finely as the finest participant: with 2 digits on the owner and 4 on a
  // source, Precision becomes 4. A coarser source never lowers it.
  int16_t precision = owner->Exactness;
  for (int32_t param = 1; param <= 2; ++param) {
    TSocket* socket = nullptr;
    while (owner->NextSocket(socket, 0xFF)) {
      if (!IsParamSocketOf(*socket, Role, param)) continue;
      int32_t element = 0;
      if (const TAttr* source = RouteSourceAttr(*socket, element)) precision = std::max(precision, source->Exactness);
    }
  }
  Precision = precision;
  return this;
}

void TInFunc_AdditiveAnalytic::AssignFrom(const TFunctional& source) {
  TListIncomingFunc::AssignFrom(source);
  // A source of another class has no Precision to give, and the present one stays.
  if (const auto* s = dynamic_cast<const TInFunc_AdditiveAnalytic*>(&source)) Precision = s->Precision;
}

Extended TInFunc_AdditiveAnalytic::Rounded(Extended x) const { return RoundHalfAway(x, Precision); }

void TInFunc_AdditiveAnalytic::InsertTotal(TFullInExec& exec, TListVal& list, const TAtomValue* key, Extended total) {
  std::unique_ptr<TAtomValue> value = list.NewValueAtom(false);
  value->SetFloat(total);
  InsertElement(exec, key, value.get());
}

// Adds the difference to the current total and each one after it, keeping the list free of
// repeats. With totals 10, 15, 20 and -5 applied from the second on, 15 becomes 10, equals its
// predecessor and is deleted, and 20 becomes 15.
void TInFunc_AdditiveAnalytic::UpdateFromCurrent(TFullInExec& exec, TListVal& list, Extended difference) {
  if (!list.OnElement()) return;
  // The total before the current element, carried along as the walk rewrites them.
  bool has_previous = list.Position() > 0;
  Extended previous = 0;
  if (has_previous) {
    const int32_t position = list.Position();
    previous = AmountOf(list.ValueAt(position - 1));
    list.SetPosition(position);
  }
  bool more = true;
  while (more && list.OnElement()) {
    // Asked before the element is touched: once the last element is deleted, the cursor can no
    // longer tell whether it was the last.
    more = !list.IsAtLast();
    const Extended total = Rounded(AmountOf(list.CurrentValue()) + difference);
    // A leading zero is not kept, nor a total equal to the one before it; the cursor then stands
    // on the element that followed.
    if (has_previous ? total == previous : total == 0) {
      // The previous total stays as it is, because the next element now follows the same
      // predecessor.
      DeleteCurrent(exec);
      continue;
    }
    std::unique_ptr<TAtomValue> value = list.NewValueAtom(false);
    value->SetFloat(total);
    RewriteCurrent(exec, value.get());
    previous = total;
    has_previous = true;
    if (more) list.MoveBy(1);
  }
}

// Puts one amount, or the replacement of an old by a new one, into the totals. Adding 5 at key 2
// to totals 10 at key 1 and 17 at key 3 inserts 15 and raises 17 to 22. A contribution without a
// key is ignored and not announced.
void TInFunc_AdditiveAnalytic::ApplyContribution(TFullInExec& exec, const TAtomValue* old_amount, bool negative,
                                                 const TAtomValue* key, const TAtomValue* new_amount) {
  if (key == nullptr || key->IsNull()) return;
  TListVal& list = *RunningList(exec).List();
  // A replacement is applied as one difference: 5 becoming 8 shifts the totals by 3 in a single
  // walk.
  Extended difference = AmountOf(new_amount) - AmountOf(old_amount);
  if (negative) difference = -difference;
  if (list.Count() == 0) {
    const Extended total = Rounded(difference);
    if (total != 0) InsertTotal(exec, list, key, total);
  } else if (list.Locate(0, key, nullptr)) {
    UpdateFromCurrent(exec, list, difference);
  } else {
    // The exact search failed, so this one is used for the place where the key belongs; the total
    // just before it is the base of the new one.
    list.Locate(3, key, nullptr);
    const int32_t place = list.Position();
    Extended base = 0;
    if (place > 0) {
      list.SetPosition(place - 1);
      base = AmountOf(list.CurrentValue());
    }
    const Extended total = Rounded(base + difference);
    bool stands_after = true;
    if (total != base) {
      InsertTotal(exec, list, key, total);
      // The walk must begin after the inserted element, whose total already holds the difference.
      // A move of less than one means that nothing follows.
      stands_after = list.MoveBy(1) == 1;
    } else {
      // Nothing is inserted when the total would repeat its base. Reading the base moved the
      // cursor back, so it is set on the following element again.
      list.SetPosition(place);
      stands_after = place < list.Count();
    }
    if (stands_after) UpdateFromCurrent(exec, list, difference);
  }
  // Announced last, when the totals already include the change.
  Announce(exec, old_amount, negative, key, new_amount);
}

void TInFunc_AdditiveAnalytic::Announce(TFullInExec& exec, const TAtomValue* old_amount, bool negative,
                                        const TAtomValue* key, const TAtomValue* new_amount) {
  TListModifier& modifier = RunningList(exec);
  TAnnouncing announcing(modifier);
  modifier.SetKey(TAtomValue::Clone(key));
  // The old amount leaves before the new one comes, both under the key set above. Listeners get
  // the amounts with their sign, not the running totals.
  if (old_amount != nullptr) {
    modifier.Kind = lmkDelete;
    modifier.SetData(SignedCopy(old_amount, negative));
    FuncServices().AnnounceListChange(exec);
  }
  if (new_amount != nullptr) {
    modifier.Kind = lmkInsert;
    modifier.SetData(SignedCopy(new_amount, negative));
    FuncServices().AnnounceListChange(exec);
  }
}

void TInFunc_AdditiveAnalytic::ApplyEach(TFullInExec& exec, const TCustomVal* amounts, bool negative,
                                         const TCustomVal* keys, bool as_new) {
  std::vector<TContribution> contributions;
  // The contributions are gathered as copies first, so changing the totals cannot disturb the walk
  // over the source.
  CollectContributions(amounts, negative, keys, contributions);
  for (const TContribution& c : contributions) {
    if (as_new)
      ApplyContribution(exec, nullptr, negative, c.Key.get(), c.Amount.get());
    else
      ApplyContribution(exec, c.Amount.get(), negative, c.Key.get(), nullptr);
  }
}

void TInFunc_AdditiveAnalytic::AddContributions(TFullInExec& exec, const TCustomVal* amounts, bool negative,
                                                const TCustomVal* keys) {
  ApplyEach(exec, amounts, negative, keys, true);
}

void TInFunc_AdditiveAnalytic::RemoveContributions(TFullInExec& exec, const TCustomVal* amounts, bool negative,
                                                   const TCustomVal* keys) {
  ApplyEach(exec, amounts, negative, keys, false);
}

// Rebuilds the totals from both parameters, the second one subtracted. Both ways below announce
// each contribution; the sorted one does so after all totals are written.
void TInFunc_AdditiveAnalytic::CalcFull(TFullInExec& exec) {
  ClearAll(exec);
  std::vector<TContribution> contributions;
  for (int32_t param = 1; param <= 2; ++param) {
    WalkParam(*this, exec, param, false, [&](const TCustomVal* value, const TCustomVal* key) {
      CollectContributions(value, param == 2, key, contributions);
      return true;
    });
  }
  if (!SumsExactly(contributions)) {
    // Amounts finer than the precision round on every step: only the one-by-one order gives the
    // totals it gives.
    for (const TContribution& c : contributions)
      ApplyContribution(exec, nullptr, c.Negative, c.Key.get(), c.Amount.get());
    return;
  }
  // Every step of the one-by-one order rounds to the same decimal, so the totals are those of the
  // contributions in key order: one sort and one pass, each total written once, instead of every
  // later total rewritten for each contribution.
  std::vector<size_t> order(contributions.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort works on indexes, so the contributions keep their order for the announcements at the
  // end, and the stable sort keeps arrival order within equal keys.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return TAtomValue::CompareOp(contributions[a].Key.get(), coLess, contributions[b].Key.get());
  });
  TListVal& list = *RunningList(exec).List();
  Extended running = 0;
  Extended stored = 0;  // the last total written; a leading zero is not written
  for (size_t i = 0; i < order.size();) {
    const TAtomValue* key = contributions[order[i]].Key.get();
    // Gathers all contributions of one key before anything is written. For (2, 5), (1, 10), (2,
    // -5) the total is 10 at key 1, then 15 and 10 again at key 2.
    for (; i < order.size() && TAtomValue::CompareOp(contributions[order[i]].Key.get(), coEqual, key); ++i) {
      const TContribution& c = contributions[order[i]];
      const Extended amount = AmountOf(c.Amount.get());
      running = Rounded(running + (c.Negative ? -amount : amount));
    }
    // A key whose amounts cancel out adds no element, as in the one-by-one order; in that example
    // only key 1 is written.
    if (running == stored) continue;
    InsertTotal(exec, list, key, running);
    stored = running;
  }
  for (const TContribution& c : contributions) Announce(exec, nullptr, c.Negative, c.Key.get(), c.Amount.get());
}

// Flattens a value into contributions. A list brings its own keys and the keys argument is not
// used; a single amount takes its key from there. Without an amount nothing is added.
void TInFunc_AdditiveAnalytic::CollectContributions(const TCustomVal* amounts, bool negative, const TCustomVal* keys,
                                                    std::vector<TContribution>& into) const {
  auto add = [&](const TAtomValue* key, const TAtomValue* amount) {
    if (key == nullptr || key->IsNull()) return;  // as ApplyContribution: nothing at all
    into.push_back({TAtomValue::Clone(key), TAtomValue::Clone(amount), negative});
  };
  if (const auto* list = dynamic_cast<const TListVal*>(amounts)) {
    // The walk moves the cursor: a copy leaves the source as it was.
    std::unique_ptr<TCustomVal> copy = list->Clone(true);
    auto& walk = static_cast<TListVal&>(*copy);
    for (int32_t i = 0; i < walk.Count(); ++i) {
      walk.SetPosition(i);
      add(walk.CurrentKey(), walk.CurrentValue());
    }
    return;
  }
  if (const TAtomValue* amount = ValAtom(amounts)) add(ValAtom(keys), amount);
}

// Decides whether CalcFull may sort. At precision 2, an amount of 0.125 changes when rounded and
// forces the one-by-one way, while 0.13 does not.
bool TInFunc_AdditiveAnalytic::SumsExactly(const std::vector<TContribution>& contributions) const {
  // Each amount already a decimal of the precision, and every sum far inside the 64 bits of the
  // mantissa: then each rounded step lands on the exact decimal sum, in any order.
  if (Precision < 0 || Precision > 9) return false;
  Extended scale = 1;
  for (int16_t i = 0; i < Precision; ++i) scale *= 10;
  Extended magnitude = 0;
  for (const TContribution& c : contributions) {
    const Extended amount = AmountOf(c.Amount.get());
    if (!std::isfinite(amount) || Rounded(amount) != amount) return false;
    // Absolute amounts are added up, so the bound holds for each partial sum in whatever order,
    // even when signs cancel.
    magnitude += std::fabs(amount);
  }
  // The bound is on the sum in units of the last digit: at precision 2, amounts of 1000000
  // altogether make 1e8, well below it.
  return magnitude * scale < 1e15L;
}

// Ref1 carries the old amount, Ref2 the key and Ref3 the new amount.
void TInFunc_AdditiveAnalytic::OnDirect(TFullInExec& exec, TDirectIID& data) {
  const bool negative = ImpulseParam(exec) == 2;
  const TCustomVal* old_value = RefVal(data.Ref1.get());
  const TCustomVal* second = RefVal(data.Ref2.get());
  const TCustomVal* new_value = RefVal(data.Ref3.get());
  // A single amount on either side makes this one replacement under one key, so old and new go
  // into the totals together.
  if (ValAtom(old_value) != nullptr || ValAtom(new_value) != nullptr) {
    ApplyContribution(exec, ValAtom(old_value), negative, ValAtom(second), ValAtom(new_value));
    return;
  }
  // Whole lists of (key, amount) pairs: the old one leaves, the new one comes.
  if (data.Ref1 != nullptr) RemoveContributions(exec, old_value, negative, second);
  if (data.Ref3 != nullptr) AddContributions(exec, new_value, negative, second);
}

// The phase gives the direction: wpUnset takes the amounts out, wpReset puts them in, another
// phase is an error.
void TInFunc_AdditiveAnalytic::OnData(TFullInExec& exec, TURDataIID& data) {
  const bool negative = ImpulseParam(exec) == 2;
  switch (data.Phase()) {
    case wpUnset:
      return RemoveContributions(exec, RefVal(data.Ref1.get()), negative, RefVal(data.Ref2.get()));
    case wpReset:
      return AddContributions(exec, RefVal(data.Ref1.get()), negative, RefVal(data.Ref2.get()));
    default:
      RaiseCaseError("D.Phase");
  }
}

void TInFunc_AdditiveAnalytic::OnEvent(TFullInExec& exec, TUREventIID& data) {
  // Checked before the walk, so a wrong phase raises even when the parameter has no values, and
  // the lambda has just two cases to tell apart.
  if (data.Phase() != wpReset && data.Phase() != wpUnset) RaiseCaseError("UR.Phase");
  const int32_t param = ImpulseParam(exec);
  WalkParam(*this, exec, param, true, [&](const TCustomVal* value, const TCustomVal* key) {
    if (data.Phase() == wpReset)
      AddContributions(exec, value, param == 2, key);
    else
      RemoveContributions(exec, value, param == 2, key);
    return true;
  });
}

// One element of a source list has arrived: a contribution without an old amount. OnDelete is its
// mirror, without a new one.
void TInFunc_AdditiveAnalytic::OnInsert(TFullInExec& exec, TListInsertIID& data) {
  ApplyContribution(exec, nullptr, ImpulseParam(exec) == 2, data.Key(), data.Data());
}

void TInFunc_AdditiveAnalytic::OnDelete(TFullInExec& exec, TListDeleteIID& data) {
  ApplyContribution(exec, data.Data(), ImpulseParam(exec) == 2, data.Key(), nullptr);
}

// --- TAdditiveList ---

TAdditiveList::TAdditiveList(std::unique_ptr<TListVal> list) : list_(std::move(list)), position_(0) {
  if (list_ != nullptr) CopyHeader(*list_);
}

TAdditiveList::~TAdditiveList() = default;

int32_t TAdditiveList::Count() const { return list_ == nullptr ? 0 : list_->Count(); }

// Moves the cursor of the inner list and leaves it on the given position. The list must exist and
// the position be in range; CurrentValue checks both through Count.
Extended TAdditiveList::TotalAt(int32_t position) const {
  list_->SetPosition(position);
  return AmountOf(list_->CurrentValue());
}

// The amount at a place is its total less the one before: totals 10, 15, 12 read as 10, 5, -3. It
// is computed once per position and null outside the list. The pointer belongs to the view and
// holds until the cursor moves.
const TAtomValue* TAdditiveList::CurrentValue() const {
  if (position_ < 0 || position_ >= Count()) return nullptr;
  if (value_at_ != position_) {
    // The earlier total is read first, because the clone below needs the inner cursor left on the
    // current position.
    const Extended before = position_ == 0 ? 0 : TotalAt(position_ - 1);
    const Extended total = TotalAt(position_);
    value_ = TAtomValue::Clone(list_->CurrentValue());
    if (value_ != nullptr) value_->SetFloat(total - before);
    value_at_ = position_;
  }
  return value_.get();
}

const TAtomValue* TAdditiveList::CurrentKey() const {
  if (position_ < 0 || position_ >= Count()) return nullptr;
  if (key_at_ != position_) {
    list_->SetPosition(position_);
    key_ = TAtomValue::Clone(list_->CurrentKey());
    key_at_ = position_;
  }
  return key_.get();
}

// Each change of position must go through here: it drops the cached key and amount, which would
// otherwise be returned for a changed list or place.
void TAdditiveList::Moved(int32_t position) {
  position_ = position;
  value_at_ = key_at_ = -1;
}

void TAdditiveList::SetPosition(int32_t position) {
  // The position just behind the last element is allowed; key and value read as null there.
  if (position < 0 || position > Count()) RaiseError("невозможно установить заданную позицию");
  Moved(position);
}

// The view is read-only: its amounts are derived, so the changing calls raise an error.
void TAdditiveList::Add(const TAtomValue*, const TAtomValue*) { RaiseTransact(kForbidden); }

void TAdditiveList::DeleteCurrent() { RaiseTransact(kForbidden); }

void TAdditiveList::SetCurrentValue(const TAtomValue*) { RaiseTransact(kForbidden); }

bool TAdditiveList::Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) {
  if (list_ == nullptr) return false;
  const bool found = list_->Locate(mode, key, value);
  // The cursor follows the inner list even when nothing was found, so the caller can use the place
  // where the search ended.
  Moved(list_->Position());
  return found;
}

int32_t TAdditiveList::MoveBy(int32_t n) {
  if (list_ == nullptr) return 0;
  const int32_t before = position_;
  // The inner cursor may stand elsewhere after a value was read, so it is set to the view's
  // position before moving. The result is the distance actually moved.
  list_->SetPosition(before);
  list_->MoveBy(n);
  Moved(list_->Position());
  return position_ - before;
}

void TAdditiveList::First() {
  if (Count() == 0) RaiseError("Count = 0");
  Moved(0);
}

void TAdditiveList::Last() {
  if (Count() == 0) RaiseError("Count = 0");
  Moved(Count() - 1);
}

void TAdditiveList::PushPosition() {
  if (list_ == nullptr) return;
  // The inner list saves its own cursor, which must first be brought to the view's position;
  // PopPosition then takes it back from there.
  list_->SetPosition(position_);
  list_->PushPosition();
}

void TAdditiveList::PopPosition() {
  if (list_ == nullptr) return;
  list_->PopPosition();
  Moved(list_->Position());
}

void TAdditiveList::LoadFromPoint(std::unique_ptr<THDSPoint>&, bool) { RaiseTransact("Недопустимый вызов"); }

void TAdditiveList::SaveTo(THDSPoint&) const { RaiseTransact("Недопустимый вызов"); }

void TAdditiveList::Clear() { RaiseTransact("Недопустимый вызов"); }

// From another view the inner list is copied along with the position. From another kind of value a
// plain copy takes the header only, and a deep one is refused.
void TAdditiveList::AssignFrom(const TCustomVal& source, bool deep) {
  CopyHeader(source);
  if (&source == this) return;
  const auto* view = dynamic_cast<const TAdditiveList*>(&source);
  if (deep) {
    if (view == nullptr) RaiseTransact(kForbidden);
    AdditiveAnalyticLog().Write("нежелательный вызов");
  }
  // A plain copy of a view keeps its amounts too: the parameter reader keeps plain copies of the
  // values it reads, and a view copied empty would read as no amounts at all.
  if (view == nullptr) return;
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(view->list_.get(), true);
  list_.reset(static_cast<TListVal*>(copy.release()));
  Moved(view->position_);
}

// --- TOutFunc_AdditiveAnalytic ---

void TOutFunc_AdditiveAnalytic::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TOutFunc_AdditiveAnalytic::StaticClass();
  decl.Caption = "аддитивная аналитика";
  decl.Description = decl.Caption;
  decl.Sign = decl.Caption;
  decl.SourceIDT = kIDTNumber;
  decl.IterMemory = 0;
  decl.OutOption1 = 1;
  decl.NoOldValue = 0;
  decl.AllowsMulti = 1;
  decl.AcceptsReverse = 0;
  decl.SourceShapes = kListSourceShapes;
}

std::unique_ptr<TOutResult> TOutFunc_AdditiveAnalytic::Calculate(TOutExec& exec) {
  // The whole list is given as one result, so a further iteration is refused.
  if (exec.Counter != 0) RaiseError(kForbidden);
  auto result = std::make_unique<TOutResult>();
  const auto* stored = dynamic_cast<const TListVal*>(TValRef::Val(exec.SourceRef.get()));
  if (stored == nullptr) return result;
  // The view moves the cursor of its list as it reads, so it gets a copy of its own and the stored
  // value stays untouched.
  std::unique_ptr<TCustomVal> copy = stored->Clone(true);
  auto view = std::make_unique<TAdditiveList>(std::unique_ptr<TListVal>(static_cast<TListVal*>(copy.release())));
  result->ValueRef = std::make_unique<TValRef>(std::move(view));
  return result;
}

void TOutFunc_AdditiveAnalytic::GetOwnerKeyInfo(const TOwnerKeyInfo*, int32_t, TOwnerKeyInfo& rec) const {
  rec.KeyIDT = KeyType() == nullptr ? 0 : KeyType()->IDT;
  rec.KeyComplex = KeyComplex();
}

}  // namespace qx
