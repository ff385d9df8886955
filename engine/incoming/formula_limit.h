// The text-formula limit ("Текстовая формула", unit and log channel "omLimitFunc_TextFormula"): an
// attribute's restriction place accepts or refuses each new value by a text formula that its one
// parameter gives, such as x >= 0 and x <= 100. The words x, ?, self, value and val (in any case,
// blanks around them ignored) stand for the new value; every other operand is read as a value of
// the new value's atom class, so on a string attribute x >= abc tests the word mask abc. A false
// formula refuses the value with a message naming the attribute, the value and the formula; a
// formula that does not parse, cannot be calculated or gives no logic value is an error instead.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/text_formula.h"

namespace qx {

class TSysLog;

// A leaf that may name the checked value.
class TXFormulaItem : public TAtomValueItem {
public:
  bool IsSelf = false;
};

// The formula over the one value being checked.
class TXValueFormula : public TAtomValueFormula {
public:
  // The value being checked; not owned, and must outlive every parse.
  const TAtomValue* SelfValue = nullptr;

  std::unique_ptr<TCustomFormulaItem> NewItem() const override { return std::make_unique<TXFormulaItem>(); }
  // Leaves only: a self word gets a copy of SelfValue, any other operand a new atom of SelfValue's
  // class set from its text (quotes and case kept; the atom's conversion error passes on), the
  // empty leaf of a unary operator an empty atom of that class.
  void PrepareItem(TCustomFormulaItem& item) override;
};

class TInLimit_TextFormula : public TLimitIncomingFunc {
  QX_CLASS(TInLimit_TextFormula, TLimitIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // The standard string type for any parameter.
  TType* ParamType(int32_t param_index) const override;
  // True without a formula text; else the formula's truth for the modifier's new value, a refusal
  // filling P.ErrorText (the password attribute's value shown as "***").
  bool CheckValue(TLimitValParams& p) override;
  bool CheckCondition(TLimitCondParams&) override { return true; }
};

// The unit's log channel.
const TSysLog& LimitTextFormulaLog();

// The start-up unit "omLimitFunc_TextFormula": makes the log channel and plugs the limit into its
// registry position.
void LimitTextFormulaInitialize();
void LimitTextFormulaFinalize();

}  // namespace qx
