// The string and formatting incoming functionals: a format with numbered placeholders, the
// concatenation of values' texts, texts joined by a separator, a right-aligned overlay, a counter
// kept as text, parts of a text by position, by delimiter and by regular expression, and a check
// value of a text. Each computes one string (the check value one number) from its parameters and
// recalculates in full on every run. A parameter's text is its string atom's; a missing value reads
// as the empty text and another atom is the invalid-cast error. Where a class says so an empty
// result clears the attribute instead of storing an empty string.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/functionals/incoming_base.h"

namespace qx {

// Parameter 1 is the format, parameters 2 to 31 the placeholders "#1" to "#30". "#N" (one or two
// digits) stands for placeholder N's values joined by the separator, "#0" and "#00" for nothing,
// "##" for "#". A format beginning with "##" and one more character takes that character and a
// blank as the separator (", " otherwise) and loses the three. Among a placeholder's values, one of
// at least four characters with "#" first and third gives the suffix after the joined values (from
// its fourth character), another beginning with "#" the separator from then on (from its third
// character); neither is joined, and empty values are skipped.
class TInFunc_StrFormat : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_StrFormat, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return 172; }
  // The sources' texts joined; an empty text so far takes the source's.
  void AccumulateParam(TParamAccumRec& rec) override;
  bool ParamFlagB(int32_t) const override { return true; }
  bool ParamTriggers(int32_t) const override { return false; }
  void Execute(TFullInExec& exec, uint8_t mode) override;

private:
  // The texts of the placeholder parameter's values joined as the format says.
  std::string Joined(const TFullInExec& exec, int32_t param_index, const std::string& separator);
};

// The texts of parameters 1 to 10 that have a value, in order; numbers and dates in their text form.
class TInFunc_StrConcatenation : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_StrConcatenation, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // "Неограниченные"; a constant computes in "строка".
  TType* ParamType(int32_t param_index) const override;
  TType* ParamTypeEx(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return 172; }
  bool ParamFlagB(int32_t) const override { return true; }
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// The non-empty texts of every value of parameters 2 to 11, joined by parameter 1's text.
class TInFunc_StringUnion : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_StringUnion, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t) const override { return kShapesSingleSimple; }
  bool AcceptsParam(int32_t, const TCustomVal*) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
  // A changed source recalculates in full: the union has no cheaper way to follow one.
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
};

// Parameter 2's text laid right-aligned over parameter 1's: "00000" and "12" give "00012".
class TInFunc_StringReduction : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_StringReduction, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Parameter 1 read as a decimal number (0 unless it is digits only) plus 1, zero-filled to at least
// parameter 2's width: "0041" and 4 give "0042", "A7" gives "1". Digits beyond a 32-bit number are
// the conversion error.
class TInFunc_StringAutoInc : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_StringAutoInc, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Up to parameter 3's count of characters of parameter 1 from the 1-based position of parameter 2,
// both rounded halves away from zero; nil for an empty source, a bound below 1 or an empty result.
class TInFunc_StrCopy : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_StrCopy, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// The text of parameter 1 before (or, with parameter 3, after) the first (with parameter 4, the
// last) occurrence of parameter 2's delimiter; nil when there is none or the result is empty.
class TInFunc_StrCopyByDelim : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_StrCopyByDelim, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Group N (parameter 3) of the first match of the expression (parameter 2) in the text (parameter
// 1); N 0 means the element being computed for an array attribute, else 1. Nil for an empty text or
// expression, no match or an empty group. An expression that does not compile gives nil and is
// logged once per functional.
class TInFunc_RegExpr : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_RegExpr, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
  // How often the expression failed to compile.
  int32_t ErrorCount() const { return error_count_.load(); }

private:
  std::atomic<int32_t> error_count_{0};
};

// The check value of parameter 1's text, over its code page 1251 bytes (as stored check values were
// made), as a signed 32-bit number; 0 for the empty text: "abc" gives 582, "я" 510.
class TInFunc_CRC : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_CRC, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

}  // namespace qx
