// Additive analytics: running balances by key. TInFunc_AdditiveAnalytic keeps a list attribute of
// (key, running total) pairs in key order: a contribution of amount A at key K raises the total of K
// and of every later key by A. Contributions come from parameter 1 "A+" (added) and parameter 2
// "A+(neg)" (subtracted); a source value is a list of (key, amount) pairs or one amount with its key.
// The list stays compact: a total equal to the one before it is not stored, nor a leading zero.
// TOutFunc_AdditiveAnalytic reads such a list back as the amounts per key, through the read-only
// view TAdditiveList, and hands on the contributions a wave announces, not the rewritten totals.
//
// The unit's log channel is "omInFunc_AdditiveAnalytic".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "model/values/list_values.h"

namespace qx {

class TSysLog;

// The unit's log channel.
const TSysLog& AdditiveAnalyticLog();
// The unit's start: the channel, and both classes plugged into their registry positions.
void AdditiveAnalyticInitialize();
void AdditiveAnalyticFinalize();

class TInFunc_AdditiveAnalytic : public TListIncomingFunc {
  QX_CLASS(TInFunc_AdditiveAnalytic, TListIncomingFunc)

public:
  // The decimal digits totals are rounded to (halves away from zero); set by BindAttr.
  int16_t Precision = 0;

  void FillDecl(TInFuncDecl& decl) const override;
  // 1 for every parameter.
  uint8_t ParamMode(int32_t param_index) const override;
  // 184 for every parameter.
  uint8_t ParamShapes(int32_t param_index) const override;
  // The standard type "Числовые типы".
  TType* ParamType(int32_t param_index) const override;
  // Precision becomes the largest precision of the owner attribute and of the source attribute of
  // every socket that feeds parameter 1 or 2.
  TFuncEx* BindAttr(TType* owner_type, TAttr* attr) override;
  void AssignFrom(const TFunctional& source) override;

  // Clears the list, then adds every source of parameter 1 and subtracts every source of parameter 2,
  // and announces each contribution. When every step rounds exactly (SumsExactly) the totals are
  // summed in key order and written once, n log n; otherwise one contribution after the other.
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnDelete(TFullInExec& exec, TListDeleteIID& data) override;

  // The core step: the contribution moves from old_amount to new_amount at the key (either amount
  // may be nil, both are negated when negative). Nothing at all for a nil or null key. Each element
  // the running totals change is deleted and inserted through the list operations and announced as
  // an ordinary change; then the contribution itself is announced (the modifier's Announcement 1,
  // back to 0 afterwards, also on error): a delete of the old amount and an insert of the new one at
  // the key.
  void ApplyContribution(TFullInExec& exec, const TAtomValue* old_amount, bool negative, const TAtomValue* key,
                         const TAtomValue* new_amount);
  // Each pair of a list of amounts, or one single amount at the atom of keys, as a new (Add) or an
  // old (Remove) contribution.
  void AddContributions(TFullInExec& exec, const TCustomVal* amounts, bool negative, const TCustomVal* keys);
  void RemoveContributions(TFullInExec& exec, const TCustomVal* amounts, bool negative, const TCustomVal* keys);

private:
  // One contribution of a full calculation, copied off its source.
  struct TContribution {
    std::unique_ptr<TAtomValue> Key;
    std::unique_ptr<TAtomValue> Amount;
    bool Negative = false;
  };
  // The contributions of a source value, each pair of a list or the one amount at the atom of keys,
  // copied; a nil or null key gives none.
  void CollectContributions(const TCustomVal* amounts, bool negative, const TCustomVal* keys,
                            std::vector<TContribution>& into) const;
  // Whether summing the contributions in key order gives, total by total, what applying them one by
  // one gives.
  bool SumsExactly(const std::vector<TContribution>& contributions) const;
  // Totals rounded to Precision.
  Extended Rounded(Extended x) const;
  // The update from the current element to the end: every total moves by difference.
  void UpdateFromCurrent(TFullInExec& exec, TListVal& list, Extended difference);
  void InsertTotal(TFullInExec& exec, TListVal& list, const TAtomValue* key, Extended total);
  void Announce(TFullInExec& exec, const TAtomValue* old_amount, bool negative, const TAtomValue* key,
                const TAtomValue* new_amount);
  void ApplyEach(TFullInExec& exec, const TCustomVal* amounts, bool negative, const TCustomVal* keys, bool as_new);
};

// A read-only view of a running-total list as the amounts per key: each element's value is its total
// less the total before it (the first element's own total). It owns the list it wraps. Every write
// raises "недопустимый вызов" ("Недопустимый вызов" for loading, saving and clearing).
class TAdditiveList : public TListValEx {
public:
  // Without a list, at position -1.
  TAdditiveList() = default;
  // Over the list (taken over), whose header it copies, at position 0.
  explicit TAdditiveList(std::unique_ptr<TListVal> list);
  ~TAdditiveList() override;

  TListVal* Wrapped() const { return list_.get(); }

  int32_t Count() const override;
  // Nil off the elements; cached until the position changes.
  const TAtomValue* CurrentValue() const override;
  const TAtomValue* CurrentKey() const override;
  int32_t Position() const override { return position_; }
  // Any element position or Count; else "невозможно установить заданную позицию".
  void SetPosition(int32_t position) override;
  void Add(const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent() override;
  // On the wrapped list, whose position the view then takes.
  bool Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) override;
  int32_t MoveBy(int32_t n) override;
  // "Count = 0" for an empty view.
  void First() override;
  // The last element; "Count = 0" for an empty view.
  void Last() override;
  // The wrapped list's position stack; a restored position is the view's again.
  void PushPosition() override;
  void PopPosition() override;

  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  void SaveTo(THDSPoint& point) const override;
  void Clear() override;
  // The header and, from another view, a clone of its list; deep requires a view ("недопустимый
  // вызов" for another source) and writes "нежелательный вызов" on the unit's channel.
  void AssignFrom(const TCustomVal& source, bool deep) override;

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TAdditiveList>(); }

private:
  // The wrapped total at a position (0 without one).
  Extended TotalAt(int32_t position) const;
  void Moved(int32_t position);

  std::unique_ptr<TListVal> list_;
  int32_t position_ = -1;
  mutable std::unique_ptr<TAtomValue> value_;
  mutable int32_t value_at_ = -1;
  mutable std::unique_ptr<TAtomValue> key_;
  mutable int32_t key_at_ = -1;
};

class TOutFunc_AdditiveAnalytic : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_AdditiveAnalytic, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // "недопустимый вызов" in an iteration (a counter other than 0); else a TAdditiveList over a clone
  // of the stored list (a result holding nothing without one).
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // Only announced contributions pass: element rewrites of the totals do not.
  bool IsPlainRequest(const TModifier& modifier) const override { return modifier.Announcement == 1; }
  // The owner attribute's key type identifier and key complexity.
  void GetOwnerKeyInfo(const TOwnerKeyInfo* info, int32_t y, TOwnerKeyInfo& rec) const override;
};

}  // namespace qx
