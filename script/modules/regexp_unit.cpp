/*
 * Lets scripts build a regular expression with NEW, run it over a string with EXEC and read a
 * group back with MATCH. The three function classes have no fields: what passes between calls
 * lives in the TValueRegExp, which holds the compiled expression and its last run. A script
 * therefore has to keep the value NEW gave it and hand that same value to EXEC, then to MATCH.
 */
#include "script/modules/regexp_unit.h"

#include <memory>
#include <string_view>

#include "platform/format.h"
#include "script/core/typed_decl.h"

namespace qx {

namespace {

constexpr const char* kRegExpClass = "RegExp";

// REGEXP evaluated; anything but a regular-expression value (nil and absence included) raises the
// invalid-cast error.
TValuePtr<TValueRegExp> RegExpArg(const TParams& params, TContext* context) {
  TValuePtr<> value = TFunctionDecl::EvalParam(params, "REGEXP", context);
  // The cast of a null pointer gives null, so one test covers both a missing value and one of
  // another type.
  auto* regexp = dynamic_cast<TValueRegExp*>(value.get());
  if (regexp == nullptr) RaiseInvalidCast();
  return TValuePtr<TValueRegExp>::Share(regexp);
}

class TFD_RXNew : public TTypedFunctionDecl {
public:
  TFD_RXNew()
      : TTypedFunctionDecl("NEW", "Создание нового рег. выражения из строки STR.", {"STR"}, {},
                           AtomType("TAtomString"), AtomType(kRegExpClass)) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    return MakeValue<TValueRegExp>(GetParamText(params, context, "STR"));
  }
};

class TFD_RXExec : public TTypedFunctionDecl {
public:
  TFD_RXExec()
      : TTypedFunctionDecl("EXEC",
                           "Исполнить регулярное выражение REGEXP над строкой STR. Возвращает логику, true - если "
                           "выражение подошло.",
                           {"REGEXP", "STR"}, {{"REGEXP", AtomType(kRegExpClass)}, {"STR", AtomType("TAtomString")}},
                           NoType(), AtomType("TAtomLogic")) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    // Evaluated before STR, so a wrong REGEXP raises before STR's expression has run.
    TValuePtr<TValueRegExp> regexp = RegExpArg(params, context);
    TValuePtr<> text = EvalParam(params, "STR", context);
    return NewLogicValue(regexp->Exec(ScriptValueText(text.get())));
  }
};

class TFD_RXMatch : public TTypedFunctionDecl {
public:
  TFD_RXMatch()
      : TTypedFunctionDecl("MATCH", "Взять NUM-результат выборки из регулярного выражения REGEXP.", {"REGEXP", "NUM"},
                           {{"REGEXP", AtomType(kRegExpClass)}, {"NUM", AtomType("TAtomFloat")}}, NoType(),
                           AtomType("TAtomString")) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<TValueRegExp> regexp = RegExpArg(params, context);
    TValuePtr<> number = EvalParam(params, "NUM", context);
    return NewStringValue(regexp->Match(ScriptValueInt(number.get())));
  }
};

}  // namespace

bool TValueRegExp::Exec(std::string_view text) {
  // When construction throws, Expr stays null and the next Exec tries again.
  if (Expr == nullptr) Expr = std::make_unique<TRegExpr>(expression_);
  return Expr->Exec(text);
}

std::string TValueRegExp::Match(int32_t group) const {
  // The null test covers MATCH before EXEC. A group number comes straight from the script: 14 is
  // still passed on, while 15 or -1 gives an empty text, not an error.
  if (Expr == nullptr || group < 0 || group > kMaxGroup) return {};
  return Expr->Match(group);
}

void TValueRegExp::AsText(std::string& text) const { text = Format("RX=%s", expression_); }

TValuePtr<> TValueRegExp::Clone() const { return MakeValue<TValueRegExp>(expression_); }

// Gives the value itself and not a Clone: a copy would take the run of EXEC with it, and a later
// MATCH on the script's value would find nothing.
TValuePtr<> TValueRegExp::Evaluate(TContext*) { return TValuePtr<>::Share(this); }

void TValueRegExp::GetType(TContext*, TValuePhys& type) { SetValueType(type, TValuePhys::kAtom, kRegExpClass); }

void TFuncUnitRegExp::RegisterFunctions(TContext* context) {
  DeclareFunction(context, std::make_unique<TFD_RXNew>());
  DeclareFunction(context, std::make_unique<TFD_RXExec>());
  DeclareFunction(context, std::make_unique<TFD_RXMatch>());
}

}  // namespace qx
