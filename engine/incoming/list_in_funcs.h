// The list incoming functionals: the list of every value reaching a parameter (also as a list of
// intervals that must not overlap, and as a chain of objects), the intersection and the union of two lists, kept element by
// element on impulses, and the value at the greatest key of a list. Every change of the result
// list goes through the element operations of TListIncomingFunc, which announce it.
#pragma once

#include <memory>

#include "engine/functionals/incoming_base.h"

namespace qx {

class TListVal;

// Every value of parameter 1, from every source, with its key.
class TInFunc_ListOfValues : public TListIncomingFunc {
  QX_CLASS(TInFunc_ListOfValues, TListIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  // Rebuilds the list with the unique-key check off. With the owner's RecalcBuffered the pairs are
  // read first, and every 500th pair logs "Идет пересчет: <i> из <n>: <attribute> ".
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnDelete(TFullInExec& exec, TListDeleteIID& data) override;
};

// A list of intervals that must not overlap: an inserted interval that meets one of the list (a
// shared end counts) raises the text of parameter 2 or "Атрибут %s: интервалы пересекаются".
// Number bounds compare exactly; date, time and event bounds as whole numbers (halves to even).
class TInFunc_ListOfNonIntersectionRange : public TInFunc_ListOfValues {
  QX_CLASS(TInFunc_ListOfNonIntersectionRange, TInFunc_ListOfValues)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  void InsertElement(TFullInExec& exec, const TAtomValue* key, const TAtomValue* value) override;
};

// A list of objects linked into a chain through their "previous" attribute, the one parameter 2
// is bound to, whose relation counterpart holds the forward link. An object listed behind others
// gets the last of them as its previous one (when it has none yet); an object removed from inside
// the chain hands its forward link to the object before it. No link is written while the journal
// is replayed or when parameter 2 reaches no attribute; the list itself always changes.
class TInFunc_ListChainMaker : public TInFunc_ListOfValues {
  QX_CLASS(TInFunc_ListChainMaker, TInFunc_ListOfValues)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // Parameter 2: "Класс".
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  void InsertElement(TFullInExec& exec, const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent(TFullInExec& exec) override;

private:
  // The "previous" attribute of the listed objects; nil while replaying or when none is reached.
  TAttr* PreviousAttr(const TFullInExec& exec);
};

// The elements present in both lists.
class TInFunc_ListIntersection : public TListIncomingFunc {
  QX_CLASS(TInFunc_ListIntersection, TListIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t Category() const override { return 4; }
  // One source per parameter: a second is logged ("Должен быть единственный параметр") and wins.
  void AccumulateParam(TParamAccumRec& rec) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnDelete(TFullInExec& exec, TListDeleteIID& data) override;

private:
  // The result from the two lists (nil: missing).
  void Rebuild(TFullInExec& exec, TListVal* first, TListVal* second);
};

// The elements present in at least one list.
class TInFunc_ListUnion : public TListIncomingFunc {
  QX_CLASS(TInFunc_ListUnion, TListIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t Category() const override { return 4; }
  // As the intersection's.
  void AccumulateParam(TParamAccumRec& rec) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnDelete(TFullInExec& exec, TListDeleteIID& data) override;

private:
  void Rebuild(TFullInExec& exec, TListVal* first, TListVal* second);
};

// The value at the greatest key of the list parameter; an empty value for a missing or empty list.
class TInFunc_ListMaxValue : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_ListMaxValue, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

}  // namespace qx
