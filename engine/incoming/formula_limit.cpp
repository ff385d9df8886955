#include "engine/incoming/formula_limit.h"

#include <string>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_users.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

bool IsSelfWord(const std::string& text) {
  const std::string word = LowerCase(Trim(text));
  return word == "x" || word == "?" || word == "self" || word == "value" || word == "val";
}

}  // namespace

// --- TXValueFormula ---

void TXValueFormula::PrepareItem(TCustomFormulaItem& custom_item) {
  if (custom_item.IsOperator) return;
  if (SelfValue == nullptr) RaiseAlgorithmError("not assigned(SelfValue)");
  auto& item = static_cast<TXFormulaItem&>(custom_item);
  item.IsSelf = IsSelfWord(item.Text);
  item.AtomClass = SelfValue->ClassType();
  if (item.IsSelf) {
    item.SetValue(SelfValue->Clone());
    return;
  }
  std::unique_ptr<TAtomValue> value = item.AtomClass->Create();
  // The empty leaf left of "not" only holds the place of an operand: read as a number or a date
  // its empty text would refuse every formula with "not" on such an attribute.
  const TCustomFormulaItem* parent = item.Parent();
  const bool placeholder = parent != nullptr && parent->Op != nullptr && parent->Op->Binary == 0 &&
                           parent->Left() == &item;
  if (!placeholder) value->SetText(item.Text);
  item.SetValue(std::move(value));
}

// --- TInLimit_TextFormula ---

void TInLimit_TextFormula::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInLimit_TextFormula::StaticClass(), "Текстовая формула", "Формула", "", kIDTAtomic,
             kShapesSingleSimple);
  decl.Description = "Проверка соответствия значения текстовой формуле";
  decl.Params.AddParam("Формула", "Текстовое представление Формулы");
}

TType* TInLimit_TextFormula::ParamType(int32_t) const { return TypeByIDOrNil(kIDTString); }

bool TInLimit_TextFormula::CheckValue(TLimitValParams& p) {
  const std::string text = ValString(ReadParamLimitVal(p, 1).get());
  // A text of blanks alone is no formula either: its tree would be empty and give no value.
  const std::string formula_text = Trim(text);
  if (formula_text.empty()) return true;
  const TCustomVal* new_value = p.Modifier == nullptr ? nullptr : p.Modifier->NewValue();
  if (new_value != nullptr && dynamic_cast<const TAtomVal*>(new_value) == nullptr) RaiseInvalidCast();
  // A cleared value has no atom to read the operands as: there is nothing to check.
  const TAtomValue* self = ValAtom(new_value);
  if (self == nullptr) return true;

  TXValueFormula formula;
  formula.SelfValue = self;
  formula.SetText(formula_text);
  auto* truth = dynamic_cast<const TAtomLogic*>(formula.Value());
  if (truth == nullptr) RaiseInvalidCast();
  if (truth->Value()) return true;
  // The refusal reaches the user and the log: a password never appears in it.
  const std::string value_text = IsSecretAttr(p.Attr) ? std::string("***") : new_value->GetText();
  p.ErrorText = Format("Новое значение атрибута: %s, равное: %s не соответствует ограничению: %s",
                       p.Attr == nullptr ? std::string() : p.Attr->Name, value_text, text);
  return false;
}

// --- the unit ---

const TSysLog& LimitTextFormulaLog() {
  static const TSysLog log("omLimitFunc_TextFormula");
  return log;
}

void LimitTextFormulaInitialize() {
  LimitTextFormulaLog();
  FuncManager().PlugFuncClass(fkIncoming, TInLimit_TextFormula::StaticClass());
}

void LimitTextFormulaFinalize() {}

}  // namespace qx
