// The bases of incoming functionals: the functionals in an attribute's places 1 (initialisation,
// "Инициализация"), 2 (calculation, "Вычисление", the only place with reverse execution) and 3
// (restriction, "Ограничение", a limit). A computing functional builds the attribute's value from
// its parameters, which the attribute's parameter sockets feed; a limit accepts or refuses a new
// value. The declaration of an incoming class (TInFuncDecl) lists its parameters.
//
//   TFuncEx <- TIncomingFunc <- TCalcIncomingFunc <- TAtomIncomingFunc, TListIncomingFunc
//                            <- TLimitIncomingFunc <- TStdLimitIncomingFunc
//
// Every class's FillDecl calls its parent's first, then sets its own texts, class, result type and
// shapes and adds its parameters. The data engine reaches the functionals only through these
// virtual operations; what the functionals ask of the engine goes through IFuncServices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_services.h"
#include "engine/functionals/result_values.h"
#include "model/declared/functional_base.h"
#include "model/values/modifiers.h"
#include "platform/classes.h"

namespace qx {

class TModifyCustom;

// --- shape sets: one byte of the value shapes a value, a parameter or a source has ---
constexpr uint8_t kShapeAlways = 128;
constexpr uint8_t kShapeSingle = 32;
constexpr uint8_t kShapeSeveral = 16;
constexpr uint8_t kShapeSimple = 8;
constexpr uint8_t kShapeInterval = 4;
constexpr uint8_t kShapesSingleSimple = 168;
constexpr uint8_t kShapesSingleInterval = 164;
constexpr uint8_t kShapesAnySimple = 184;
constexpr uint8_t kShapesAnyInterval = 180;
constexpr uint8_t kShapesAnything = 252;
// A source fits when every bit of its set is in the accepted set.
inline bool ShapesFit(uint8_t source, uint8_t accepted) { return (source & accepted) == source; }

// One parameter of an incoming class.
class TInParam : public TObject {
public:
  uint8_t ParamMulti = 0;  // several sockets may feed it
  std::string Hint;
  std::string Name;
  uint8_t ParamList = 0;  // its values are lists
  int32_t Index = 0;      // 1-based position, set when added
  // Options set by the classes after adding the parameter: 1 to 5 for the metadata check, 6 for
  // reverse execution, 7 for automatic reference filling.
  uint8_t ParamOpt1 = 0, ParamOpt2 = 0, ParamOpt3 = 0, ParamOpt4 = 0, ParamOpt5 = 0, ParamOpt6 = 0, ParamOpt7 = 0;
  // What the metadata constructor reads when it builds a connection to the parameter: its chain may
  // not carry the U (the R) mark, the parameter takes its value passively, (for the first parameter
  // of a detalization) the detalization mark, and it may be fed actively through an outgoing
  // functional that otherwise serves no active connection. All 0 at creation.
  uint8_t RefusesU = 0, RefusesR = 0, Passive = 0, Detalization = 0, ActiveCapable = 0;
};

class TInParamList {
public:
  // Appends a new parameter, stores its position in index and answers it for its flags.
  TInParam* AddParam(const std::string& name, const std::string& hint, int32_t& index, bool param_list = false,
                     bool param_multi = false);
  TInParam* AddParam(const std::string& name, const std::string& hint, bool param_list = false, bool param_multi = false);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Outside 1..Count the list index error.
  TInParam* GetItem(int32_t index) const;

private:
  std::vector<std::unique_ptr<TInParam>> items_;
};

class TInFuncDecl : public TFuncDecl {
public:
  TInParamList Params;
  uint8_t ResultIDT = 1;  // the standard type of the result: 1 any
  uint8_t ResultShapes = kShapesAnything;
  uint8_t HandlesOwnSet = 0;  // the engine calls OnOwnValueSet when the attribute is set directly
};

// A chosen subset of incoming declarations, as the model and form editors pass them around; it does
// not own them.
class TInFuncDeclList {
public:
  void Add(TInFuncDecl* decl) { items_.push_back(decl); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Outside 1..Count the list index error.
  TInFuncDecl* GetItem(int32_t index) const;

private:
  std::vector<TInFuncDecl*> items_;
};

// --- records handed between the data engine and the incoming functionals ---

// The execution record of one run of an incoming functional: the change being built (a
// TSingleModifier or TListModifier), the object being computed, the owner attribute, the socket
// bit (element) and the impulse that started the run (nil for a full calculation).
class TFullInExec : public TInExec {
public:
  TFullInExec(TIncomingImpulse* impulse, TStructVal* obj, TModifier* modifier, TAttr* attr, int32_t bit,
              uint8_t flag = 0)
      : TInExec(flag), impulse_(impulse), obj_(obj), modifier_(modifier), attr_(attr), bit_(bit) {}

  TIncomingImpulse* Impulse() const { return impulse_; }
  int32_t Bit() const { return bit_; }
  TModifier* Modifier() const override { return modifier_; }
  TStructVal* Obj() const override { return obj_; }
  TAttr* Attr() const override { return attr_; }
  int32_t ElemNum() const override { return bit_; }
  int32_t ParamI() const override { return 0; }

  // The data engine's modification record of the computed value (nil outside the engine), and
  // whether the run only evaluates and must not hand list changes on.
  TModifyCustom* Modify = nullptr;
  bool NoStore = false;

private:
  TIncomingImpulse* impulse_;
  TStructVal* obj_;
  TModifier* modifier_;
  TAttr* attr_;
  int32_t bit_;
};

// A limit's check of a new value; the limit fills ErrorText.
struct TLimitValParams {
  TStructVal* Obj = nullptr;
  TAttr* Attr = nullptr;
  int32_t Bit = 0;
  TModifier* Modifier = nullptr;
  std::string ErrorText;
};

// A limit's check of its condition when a parameter changed.
struct TLimitCondParams {
  TStructVal* Obj = nullptr;
  TAttr* Attr = nullptr;
  int32_t Bit = 0;
  int32_t Extra = 0;
  TIncomingImpulse* Impulse = nullptr;
  std::string ErrorText;
};

// Handed to the functionals of a type's before-modify list before a modification is committed: the
// modified object, the functional's owner attribute on its type, and the attribute the modification
// being committed changes.
struct TEventAttrBeforModifyParams {
  TStructVal* Obj = nullptr;
  TAttr* Attr = nullptr;
  TAttr* ModifiedAttr = nullptr;
};

// The state of one iterative reverse execution of a total: the parts of the old and of the new
// total not yet distributed over the elements.
class TNTIterateReverseSafe : public TObject {
public:
  long double OldRest = 0;
  long double NewRest = 0;
};

// The record of an iterative reverse execution. Owns its iteration object and its atom value.
class TIterativeReverseParams : public TObject {
public:
  TIterativeReverseParams(TModifier* modifier, int16_t word, int32_t number, int32_t bit, TAttr* attr,
                          TStructVal* obj)
      : Attr(attr), Obj(obj), Bit(bit), Number(number), Word(word), Modifier(modifier) {}

  TAttr* Attr;
  TStructVal* Obj;
  int32_t Bit;
  int32_t Number;
  std::unique_ptr<TValRef> Ref1, Ref2;
  int16_t Word;
  TModifier* Modifier;

  TNTIterateReverseSafe* Iteration() const { return iteration_.get(); }
  TAtomVal* Value() const { return value_.get(); }
  // Each frees what it replaces.
  void SetIteration(std::unique_ptr<TNTIterateReverseSafe> iteration) { iteration_ = std::move(iteration); }
  void SetValue(std::unique_ptr<TAtomVal> value) { value_ = std::move(value); }

private:
  std::unique_ptr<TNTIterateReverseSafe> iteration_;
  std::unique_ptr<TAtomVal> value_;
};

// One source value handed to AccumulateParam: the accumulated value so far (owned, nil before the
// first source) and the current source value (borrowed).
struct TParamAccumRec {
  int32_t ParamIndex = 0;
  std::unique_ptr<TCustomVal> Accumulated;
  const TCustomVal* Current = nullptr;
};

// The owner attribute's key type identifier and key complexity, as a list of it takes them.
struct TOwnerKeyInfo {
  int32_t KeyIDT = 0;
  uint8_t KeyComplex = 0;
};

// Reverse execution: the value the parameter must take.
struct TReverseParamRec {
  TStructVal* Obj = nullptr;
  TAttr* Attr = nullptr;
  int32_t Bit = 0;
  int32_t ParamIndex = 0;
  TModifier* Modifier = nullptr;
};

// Reverse execution: one other source of the parameter (its value and companion); the calculation
// adjusts Target, the value the reverse socket's sources must take, by it.
struct TReverseApplyRec {
  TReverseParamRec Param;
  TCustomVal* Target = nullptr;
  const TCustomVal* Source = nullptr;
  const TCustomVal* Second = nullptr;
};

// After a reverse execution wrote the attribute's own value; the functional may still change the
// new value (the modifier's), which is then committed.
struct TOwnValueSetRec {
  TStructVal* Obj = nullptr;
  TAttr* Attr = nullptr;
  int32_t Element = 0;
  TCustomVal* NewValue = nullptr;
};

// Whether a stored list value must be recalculated before it is used.
struct TNeedsRecalcRec {
  TFunctional* Func = nullptr;
  TStructVal* Obj = nullptr;
  TAttr* Attr = nullptr;
  int32_t Element = 0;
  int32_t ParamIndex = 0;
};

// --- the bases ---

class TIncomingFunc : public TFuncEx {
  QX_CLASS(TIncomingFunc, TFuncEx)

public:
  // Makes a TInFuncDecl and fills it with FillDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Class operation: Caption "Custom входящий функционал", Identifier cleared, Sign and
  // Description the caption, FuncClass TIncomingFunc, ResultIDT 1, ResultShapes 252, HandlesOwnSet 0.
  virtual void FillDecl(TInFuncDecl& decl) const;
  // 0 here (1 for the additive analytic, 2 for list functionals).
  virtual uint8_t ParamMode(int32_t param_index) const;
  // The answer to the before-modify event; abstract here, reached through BeforeModify.
  virtual void DoBeforeModify(TEventAttrBeforModifyParams& params);
  // The type a source of the parameter must be related to; abstract here.
  virtual TType* ParamType(int32_t param_index) const;
  // The shape set the parameter accepts; abstract here.
  virtual uint8_t ParamShapes(int32_t param_index) const;
  // The type in which a constant socket's source functional computes the parameter: ParamType.
  virtual TType* ParamTypeEx(int32_t param_index) const;
  // False when the owner attribute has no key type; else the key type's IDT and complexity.
  virtual bool GetOwnerKeyInfo(int32_t index, TOwnerKeyInfo& rec) const;
  // Called by the parameter reader once per source value; abstract here.
  virtual void AccumulateParam(TParamAccumRec& rec);
  virtual bool ParamFlagA(int32_t param_index) const;
  virtual bool ParamFlagB(int32_t param_index) const;
  // Whether a socket of this parameter counts for readiness and recalculation; true.
  virtual bool ParamTriggers(int32_t param_index) const;
  virtual bool ParamTriggersDeep(int32_t param_index) const;
  virtual int32_t ExecOrder() const;
  // Bit 2 puts the functional into the before-modify list of its attribute's type; 0 here.
  virtual uint8_t Options() const;
  // DoBeforeModify.
  virtual void BeforeModify(TEventAttrBeforModifyParams& params);

  // The declaration as an incoming one (nil without one), and its parameter (list index error
  // outside the list).
  TInFuncDecl* InDecl() const;
  TInParam* ParamDecl(int32_t param_index) const;

  // --- reading parameters (the caller owns the answer; nil when no source gave a value) ---
  std::unique_ptr<TCustomVal> ReadParam(TStructVal* obj, TAttr* attr, int32_t param_index, TIncomingImpulse* impulse,
                                        int32_t bit);
  std::unique_ptr<TCustomVal> ReadParamExec(const TFullInExec& exec, int32_t param_index);
  std::unique_ptr<TCustomVal> ReadParamRec(const TReverseParamRec& rec, int32_t param_index);
  std::unique_ptr<TCustomVal> ReadParamReverse(const TIterativeReverseParams& params, int32_t param_index);
  std::unique_ptr<TCustomVal> ReadParamLimitVal(const TLimitValParams& p, int32_t param_index);
  std::unique_ptr<TCustomVal> ReadParamLimitCond(const TLimitCondParams& p, int32_t param_index);
  std::unique_ptr<TGetParamState> BeginParamWalk(TStructVal* obj, uint8_t flag, TIncomingImpulse* impulse,
                                                 int32_t param_index, int32_t bit, TAttr* attr);
  // The walk's next source: true with data.Value (nil for a source without a value) and
  // data.Second set, false at the end.
  static bool NextParamValue(TGetParamState& data) { return data.Next(); }
  static void EndParamWalk(TGetParamState& data) { data.Finish(); }
  TAttr* ParamSourceAttr(TIDO obj_id, TAttr* attr, std::unique_ptr<TAtomDataAddr>& ref, uint8_t in_func_kind,
                         int32_t param_index, int32_t bit);
  TAttr* ParamSourceAttrExec(const TFullInExec& exec, int32_t param_index, std::unique_ptr<TAtomDataAddr>& ref);

  // True when value is nil or the entity of its value is no class type; else the engine's check.
  bool ValueFitsAttr(TAttr* attr, const TCustomVal* value, uint8_t flag) const;
  // The engine's check of the address atom.
  bool AddrFitsAttr(TAttr* attr, const TAtomValue* atom, uint8_t flag) const;

protected:
  // AccumulateParam that keeps the last value: the previous accumulated value is freed, a clone of
  // the current one kept.
  static void KeepLastParam(TParamAccumRec& rec);
};

class TCalcIncomingFunc : public TIncomingFunc, public TResultValues<TCalcIncomingFunc> {
  QX_CLASS(TCalcIncomingFunc, TIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // The value the parameter must take for the attribute's new value (the caller's); abstract here.
  virtual std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec);
  // Once per source of that parameter; abstract here.
  virtual void ReverseApply(TReverseApplyRec& rec);
  virtual void ReverseIterate(TIterativeReverseParams& params);
  virtual void ReverseIterateDone(TIterativeReverseParams& params);
  // Mode 0 handles the impulse of exec, mode 1 recomputes fully; abstract here.
  virtual void Execute(TFullInExec& exec, uint8_t mode);
  virtual bool AcceptsParam(int32_t param_index, const TCustomVal* value) const;
  // Does nothing here.
  virtual void OnOwnValueSet(TOwnValueSetRec& rec);
  // False here.
  virtual bool NeedsRecalc(const TNeedsRecalcRec& rec) const;

  // An empty value of the owner attribute's value type with the owner's ValuePhysic parts; for an
  // array attribute the value of one element.
  std::unique_ptr<TCustomVal> NewResultValue() const;
};

// Single-value results.
class TAtomIncomingFunc : public TCalcIncomingFunc {
  QX_CLASS(TAtomIncomingFunc, TCalcIncomingFunc)

public:
  // 168 for an owner of simple values, 164 for intervals; another complexity "BaseComplex".
  uint8_t ParamShapes(int32_t param_index) const override;
  void AccumulateParam(TParamAccumRec& rec) override { KeepLastParam(rec); }
  // Mode 1 CalcFull; Mode 0 by the impulse data: TDirectIID OnDirect, TURDataIID OnData, TUREventIID
  // OnEvent, anything else "Data is ..."; another mode "mode".
  void Execute(TFullInExec& exec, uint8_t mode) override;
  // All abstract here.
  virtual void CalcFull(TFullInExec& exec);
  virtual void OnDirect(TFullInExec& exec, TDirectIID& data);
  virtual void OnEvent(TFullInExec& exec, TUREventIID& data);
  virtual void OnData(TFullInExec& exec, TURDataIID& data);
};

// List results. The execution's modifier is a TListModifier over the attribute's list.
class TListIncomingFunc : public TCalcIncomingFunc {
  QX_CLASS(TListIncomingFunc, TCalcIncomingFunc)

public:
  uint8_t ParamMode(int32_t param_index) const override;
  // 184 for simple owners, 180 for intervals; another complexity "BaseComplex".
  uint8_t ParamShapes(int32_t param_index) const override;
  void AccumulateParam(TParamAccumRec& rec) override { KeepLastParam(rec); }
  // As the atom base, with TListInsertIID to OnInsert and TListDeleteIID to OnDelete.
  void Execute(TFullInExec& exec, uint8_t mode) override;

  // Deletes the list's current element: the modifier becomes a delete of clones of the current
  // value and key, the element goes, and the change is announced.
  virtual void DeleteCurrent(TFullInExec& exec);
  // Nothing when both are empty; else the modifier becomes an insert of clones, the pair is added
  // (a unique-key violation gets the owner attribute and the object's address and goes on), and
  // the change is announced.
  virtual void InsertElement(TFullInExec& exec, const TAtomValue* key, const TAtomValue* value);
  // The current element takes the value in its place: announced as DeleteCurrent and InsertElement
  // of the same key would announce it (the delete of the old value, then the insert of the new),
  // the list changed in place, without moving its elements.
  void RewriteCurrent(TFullInExec& exec, const TAtomValue* value);
  // All abstract here.
  virtual void CalcFull(TFullInExec& exec);
  virtual void OnDirect(TFullInExec& exec, TDirectIID& data);
  virtual void OnEvent(TFullInExec& exec, TUREventIID& data);
  virtual void OnData(TFullInExec& exec, TURDataIID& data);
  virtual void OnInsert(TFullInExec& exec, TListInsertIID& data);
  virtual void OnDelete(TFullInExec& exec, TListDeleteIID& data);

  static bool BothEmpty(const TAtomValue* key, const TAtomValue* value);
  // Nothing when both are empty or the value's object does not suit the attribute; the first equal
  // element is deleted; none found with must_exist raises ETransactError
  // "элемент списка не найден:  value=<value>/<key>".
  void DeleteElement(TFullInExec& exec, const TAtomValue* key, bool must_exist, const TAtomValue* value);
  // Nothing when both are empty or the value does not suit; with skip_if_present an equal element
  // is kept; else InsertElement.
  void AddElement(TFullInExec& exec, const TAtomValue* key, bool skip_if_present, const TAtomValue* value);
  // Over every pair of a list value (from its first element), or once over the atoms of single
  // values.
  void DeleteElements(TFullInExec& exec, const TCustomVal* keys, bool must_exist, const TCustomVal* values);
  void AddElements(TFullInExec& exec, const TCustomVal* keys, bool skip_if_present, const TCustomVal* values);
  // False when both are empty, else the list's Locate with the mode.
  bool LocateElement(TFullInExec& exec, int32_t mode, const TAtomValue* key, const TAtomValue* value);
  bool LocateFirst(TFullInExec& exec, const TAtomValue* key, const TAtomValue* value) {
    return LocateElement(exec, 0, key, value);
  }
  // Deletes every element, each announced as a change of its own.
  void ClearAll(TFullInExec& exec);

private:
  // The execution's list modifier and its list; "not assigned(ListModifier)" without them.
  static TListModifier& ListModifierOf(TFullInExec& exec);
  void ApplyToPairs(TFullInExec& exec, const TCustomVal* keys, const TCustomVal* values,
                    void (TListIncomingFunc::*apply)(TFullInExec&, const TAtomValue*, bool, const TAtomValue*),
                    bool flag);
};

// Limits: accept or refuse a new value.
class TLimitIncomingFunc : public TIncomingFunc {
  QX_CLASS(TLimitIncomingFunc, TIncomingFunc)

public:
  uint8_t ParamShapes(int32_t) const override { return kShapesSingleSimple; }
  void AccumulateParam(TParamAccumRec& rec) override { KeepLastParam(rec); }
  // Whether the new value is accepted; abstract here.
  virtual bool CheckValue(TLimitValParams& p);
  virtual bool CheckCondition(TLimitCondParams& p);
  bool LimitValue(TLimitValParams& p) { return CheckValue(p); }
  bool LimitCondition(TLimitCondParams& p) { return CheckCondition(p); }
};

// A limit with parameter 1 "Текст ошибки": the texts of all its sources, joined without a separator,
// become the error text of a check.
class TStdLimitIncomingFunc : public TLimitIncomingFunc {
  QX_CLASS(TStdLimitIncomingFunc, TLimitIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // The standard string type for parameter 1; another index is abstract here.
  TType* ParamType(int32_t param_index) const override;
  // Parameter 1 joins the texts; the others keep the last value.
  void AccumulateParam(TParamAccumRec& rec) override;
  // DoCheckValue, then the text of parameter 1 into P.ErrorText.
  bool CheckValue(TLimitValParams& p) override;
  bool CheckCondition(TLimitCondParams& p) override;
  // Abstract here.
  virtual bool DoCheckValue(TLimitValParams& p);
  virtual bool DoCheckCondition(TLimitCondParams& p);
};

// The declaration of the class the registry holds at the incoming position of the standard
// equality (is_list false) or list of values (is_list true).
TInFuncDecl* StdIncomingDecl(bool is_list);

}  // namespace qx
