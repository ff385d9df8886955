// Small outgoing functionals that derive a value from the stored one: a recalculation of the read
// attribute, the stored number split by the side of its object (income or expense), the stored
// value laid into the attribute's template mask, and numbers and dates in words.
//
//   TAtomOutgoingFunc <- TOutFunc_Recalc, TOutFunc_InterleavingSignum, TOutFunc_InterleavingOnlyComing,
//                        TOutFunc_InterleavingOnlyExpense, TOutFunc_StrTemplate, TOutFunc_NumInWords,
//                        TOutFunc_NumInWordsValuta, TOutFunc_DateInWords, TOutFunc_DateInWordsGenitive
//
// Two start-up units: "omOutFunc_Recalc" plugs the recalculation, the interleaving and the template,
// "omOutFunc_NumInWords" the words; each keeps a log channel of its name.
#pragma once

#include <memory>
#include <string>

#include "engine/functionals/outgoing_base.h"

namespace qx {

class TSysLog;

const TSysLog& OutFuncRecalcLog();
const TSysLog& OutFuncNumInWordsLog();
void OutFuncRecalcInitialize();
void OutFuncRecalcFinalize();
void OutFuncNumInWordsInitialize();
void OutFuncNumInWordsFinalize();

// Reading through it asks the data engine to recompute the read attribute of the object (every
// element for element 0 of an attribute with elements) and answers a result that holds no value.
// Sources of any shape (188); the result type is the root of all types.
class TOutFunc_Recalc : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_Recalc, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The stored number X (no value counts as 0) by the side of the object, its data address's root
// tag (1 income, 2 expense), as a value of the owner's declared type: Signum -X for an expense
// object, else X; OnlyComing 0 for an expense object, else X; OnlyExpense 0 for an income object,
// else X. Source "Число" with 168.
class TOutFunc_InterleavingSignum : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_InterleavingSignum, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return AType(); }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_InterleavingOnlyComing : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_InterleavingOnlyComing, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return AType(); }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_InterleavingOnlyExpense : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_InterleavingOnlyExpense, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return AType(); }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The text of the stored atom (empty without one), laid into the read attribute's template mask
// when it has one, as a "строка". Sources of any shape (188); the template engine's errors travel up.
class TOutFunc_StrTemplate : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_StrTemplate, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The stored number (0 when absent) in Russian words: its integer part, or (Valuta) the amount
// with the rouble and kopeck words; no stored value gives the empty text. Source "Числовые типы"
// with 168; a "строка".
class TOutFunc_NumInWords : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_NumInWords, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_NumInWordsValuta : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_NumInWordsValuta, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The stored date in words, the month in the nominative (Genitive: in the genitive), at the owner's
// precision (century, year, month, else day); no date or the zero date gives the empty text. Source
// "Дата" with 168; a "строка".
class TOutFunc_DateInWords : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_DateInWords, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_DateInWordsGenitive : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_DateInWordsGenitive, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

}  // namespace qx
