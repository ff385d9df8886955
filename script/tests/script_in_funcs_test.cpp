// The script functionals over the engine's stand-in services: what a script's result makes of the
// attribute's value, the modules its context offers, the functional's parameters through OMPARAMS,
// the declarations and the registry's positions.
#include "script/functional/script_in_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "model/declared/functional_base.h"
#include "script/modules/fiscal_units.h"

namespace qx::test {
namespace {

// Each test computes through a newly made functional, so what a case expects depends only on the
// owner type, the script and the sources it names.
class ScriptInFuncTest : public InFuncTest {
protected:
  // The new value of an owner of the type computed by the script (nil for no script), with the
  // other parameters' sources; "<nil>" for no new value, else the error's message.
  std::string Compute(int32_t owner_idt, const char* script,
                      std::vector<std::pair<int32_t, std::unique_ptr<TCustomVal>>> sources = {}) {
    // The owner's type is set before the functional is made on attr_, because the same script can
    // succeed for one type and fail for another: RETURN(5) gives "5" for a number and a type error
    // for a string.
    Owner(owner_idt);
    // The services outlive a single call, and a test calls this once per row, so sources left by
    // the previous row would be read as parameters of this one.
    services_.Sources.clear();
    // Parameter 1 is the script text. A null script leaves it without a source, which is a
    // different case from a source holding the empty text.
    if (script != nullptr) services_.AddSource(1, Text(script));
    for (auto& [param, value] : sources) services_.AddSource(param, std::move(value));
    try {
      return Run(*MakeFunc<TInFunc_Sсript>(&attr_), 1, nullptr);
    } catch (const Exception& e) {
      // The message takes the place of the value, so one expected column serves both successes and
      // failures.
      return e.Message();
    }
  }
};

// The owner's type decides along with the script: a list for a number owner is a cast error. A
// value reached before BREAK is not kept, so "1; BREAK" gives no new value rather than 1.
TEST_F(ScriptInFuncTest, TheScriptsResultBecomesTheAttributesValue) {
  const struct {
    int32_t owner;
    const char* script;
    const char* value;
  } cases[] = {
      {kIDTNumber, "RETURN(5)", "5"},
      {kIDTNumber, "2 + 3", "5"},
      {kIDTString, "RETURN(5)", "Ошибка атомарных типов: TAtomString и TAtomFloat"},
      {kIDTString, "'текст'", "текст"},
      {kIDTLogic, "1 < 2", "true"},
      {kIDTNumber, "$none", "<nil>"},
      {kIDTNumber, "1; BREAK", "<nil>"},
      {kIDTNumber, "[1, 2]", "Invalid class typecast"},
      {kIDTNumber, nullptr, "<nil>"},
      {kIDTNumber, "", "<nil>"},
      {kIDTNumber, "(1", "Ожидается \")\""},
      {kIDTNumber, "ERROR('сбой расчета')", "сбой расчета"},
      // without an object being computed there is no current object
      {kIDTNumber, "IF $__CUROBJECT THEN 1 ELSE 2", "2"},
  };
  // A null script is named in words, since the failure message has no text of its own to show for
  // it.
  for (const auto& c : cases)
    EXPECT_EQ(Compute(c.owner, c.script), c.value) << (c.script == nullptr ? "no script" : c.script);
}

// A module the context does not know fails at USE, before the trailing 5 can become the result. An
// unopened STR fails differently: the parser stops at the name and reports leftover text.
TEST_F(ScriptInFuncTest, TheContextOffersItsOwnModules) {
  const struct {
    const char* script;
    const char* value;
  } cases[] = {
      {"USE SYSTEM, DB, LIST, DEBUG, STR, OMPARAMS, DATE; 5", "5"},
      // FR and SHTRIHMFRK only once the fiscal registers have installed their makers
      {"USE FR; 5", "Неизвестное имя модуля FR"},
      {"USE SHTRIHMFRK; 5", "Неизвестное имя модуля SHTRIHMFRK"},
      {"USE REGEXP; 5", "Неизвестное имя модуля REGEXP"},
      {"USE FILE; 5", "Неизвестное имя модуля FILE"},
      {"USE DS; 5", "Неизвестное имя модуля DS"},
      {"USE DIALOGS; 5", "Неизвестное имя модуля DIALOGS"},
      // OMPARAMS is open from the start, STR only once used
      {"PARAMNUM6() + 1", "4"},
      {"USE STR; STR::NUM('3')", "3"},
      {"STR::NUM('3')", "В конце лиший текст"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int32_t, std::unique_ptr<TCustomVal>>> sources;
    // OMPARAMS numbers start after the script text, so PARAMNUM6 reads parameter 7: 3 + 1 gives
    // the expected "4". The source is moved into the call and has to be built anew for each row.
    sources.emplace_back(7, Number(3));
    EXPECT_EQ(Compute(kIDTNumber, c.script, std::move(sources)), c.value) << c.script;
  }
}

class TMadeFRUnit : public TFuncUnitCustom {
public:
  // The name passed to the base is the one the test looks the module up by; no functions are
  // needed for that.
  TMadeFRUnit() : TFuncUnitCustom("FR") {}

protected:
  void RegisterFunctions(TContext*) override {}
};

TEST_F(ScriptInFuncTest, TheModuleFRComesFromTheInstalledMaker) {
  // The setter hands back the maker it replaces. That one must be kept, because the setting
  // reaches beyond this test and the module test above expects USE FR to fail.
  const TFuncUnitMaker before =
      SetFRUnitMaker([]() -> std::unique_ptr<TFuncUnitCustom> { return std::make_unique<TMadeFRUnit>(); });
  std::unique_ptr<TContext> context = CreateInFuncScriptContext();
  // The old maker returns before the lookup, so the context is expected to have obtained its
  // module while it was being created.
  SetFRUnitMaker(before);
  EXPECT_EQ(GetUnitManager(context.get())->GetUnit("FR")->Name, "FR");
}

TEST_F(ScriptInFuncTest, OMParamsReadTheFunctionalsParameters) {
  std::vector<std::pair<int32_t, std::unique_ptr<TCustomVal>>> sources;
  sources.emplace_back(2, Text("второй"));
  sources.emplace_back(6, Text("шестой"));
  sources.emplace_back(11, Number(11));
  sources.emplace_back(17, Logic(true));
  // Function number n reads parameter n + 1: PARAMSTR1 reads 2, PARAMSTR5 reads 6, PARAMNUM10
  // reads 11 and PARAMLOGIC16 reads 17. The leading string makes every + a concatenation, so the
  // number and the truth arrive as text.
  EXPECT_EQ(Compute(kIDTString, "PARAMSTR1() + '/' + OMPARAMS::PARAMSTR5() + '/' + PARAMNUM10() + '/' + PARAMLOGIC16()",
                    std::move(sources)),
            "второй/шестой/11/true");
  EXPECT_EQ(Compute(kIDTLogic, "PARAMLOGIC20()"), "<nil>");
  // Parameter 17 held true in the first call. It is nil here because Compute drops the earlier
  // sources, and a nil result gives no new value.
  EXPECT_EQ(Compute(kIDTLogic, "PARAMLOGIC16()"), "<nil>");
}

TEST_F(ScriptInFuncTest, TheSourceFunctionalGivesItsText) {
  Owner(kIDTString);
  // Without a source this functional answers the empty text, where the script functional answers
  // "<nil>".
  EXPECT_EQ(Run(*MakeFunc<TInFunc_ScriptSource>(&attr_), 1, nullptr), "");
  services_.AddSource(1, Text("RETURN $x"));
  // The text comes back as written and is not run.
  EXPECT_EQ(Run(*MakeFunc<TInFunc_ScriptSource>(&attr_), 0, nullptr), "RETURN $x");
}

TEST_F(ScriptInFuncTest, TheDeclarations) {
  Owner(kIDTNumber);
  struct TDeclCase {
    std::unique_ptr<TCalcIncomingFunc> func;
    const char* caption;
    int32_t params;
  };
  // The 21 parameters are the script text and four groups of five: strings 2 to 6, numbers 7 to
  // 11, dates 12 to 16 and logic values 17 to 21.
  TDeclCase cases[2] = {{MakeFunc<TInFunc_Sсript>(&attr_), "Скрипт", 21},
                        {MakeFunc<TInFunc_ScriptSource>(&attr_), "Источник скрипта", 1}};
  for (TDeclCase& c : cases) {
    std::unique_ptr<TFuncDecl> made = c.func->CreateDecl();
    const auto& decl = static_cast<const TInFuncDecl&>(*made);
    EXPECT_EQ(decl.Caption, c.caption);
    EXPECT_EQ(decl.Sign, c.caption);
    EXPECT_EQ(decl.Description, c.caption);
    EXPECT_EQ(decl.Identifier, "");
    EXPECT_EQ(decl.ResultIDT, 2);
    EXPECT_EQ(decl.ResultShapes, 172);
    // A wrong count ends the test here, before any parameter is fetched by its index. Indexes
    // start at 1.
    ASSERT_EQ(decl.Params.Count(), c.params);
    EXPECT_EQ(decl.Params.GetItem(1)->Name, "Текст скрипта");
    EXPECT_EQ(decl.Params.GetItem(1)->ParamOpt1, 1);
    EXPECT_EQ(decl.Params.GetItem(1)->ParamOpt3, 1);
  }
  std::unique_ptr<TFuncDecl> made = cases[0].func->CreateDecl();
  const auto& decl = static_cast<const TInFuncDecl&>(*made);
  // The first and last parameter of each group are checked, which pins the group borders. These
  // names count within their group while OMPARAMS counts across all of them, so ParamNum1 is what
  // PARAMNUM6 reads.
  const struct {
    int32_t index;
    const char* name;
    int32_t type;
  } params[] = {{2, "ParamStr1", kIDTString},     {6, "ParamStr5", kIDTString},   {7, "ParamNum1", kIDTNumeric},
                {11, "ParamNum5", kIDTNumeric},   {12, "ParamDate1", kIDTDate},   {16, "ParamDate5", kIDTDate},
                {17, "ParamLogic1", kIDTLogic},   {21, "ParamLogic5", kIDTLogic}};
  for (const auto& p : params) {
    EXPECT_EQ(decl.Params.GetItem(p.index)->Name, p.name);
    EXPECT_EQ(decl.Params.GetItem(p.index)->ParamOpt1, 0) << p.name;
    EXPECT_EQ(decl.Params.GetItem(p.index)->ParamOpt3, 1) << p.name;
    EXPECT_EQ(cases[0].func->ParamType(p.index), decl_.Type(p.type)) << p.name;
  }
  EXPECT_EQ(cases[0].func->ParamType(1), decl_.Type(kIDTString));
  EXPECT_EQ(cases[1].func->ParamType(1), decl_.Type(kIDTString));
}

// There is no fixture here, so the test sets up and finalizes the registry itself; the manager is
// initialized before the script classes are plugged in.
TEST(ScriptInFuncUnit, TheStartUpPlugsBothClassesIntoTheirPositions) {
  FuncManagerInitialize();
  ScriptInFuncsInitialize();
  // The class is checked by name, by position and by its own ClassName, so a change to just one of
  // the three shows up here.
  EXPECT_EQ(FuncManager().IndexOfClassName(kScriptFuncClassName, fkIncoming), 77);
  EXPECT_EQ(FuncManager().FuncClass(fkIncoming, 77), TInFunc_Sсript::StaticClass());
  EXPECT_EQ(std::string(TInFunc_Sсript::StaticClass()->ClassName()), kScriptFuncClassName);
  EXPECT_EQ(FuncManager().FuncClass(fkIncoming, 78), TInFunc_ScriptSource::StaticClass());
  TStandardDeclaration decl;
  TAttr attr;
  attr.AType = decl.Type(kIDTNumber);
  std::unique_ptr<TFunctional> made = FuncManager().CreateFuncByName(fkIncoming, kScriptFuncClassName, 2, &attr);
  // The cast also gives null when nothing was created, so this covers both a missing functional
  // and one of the wrong class.
  EXPECT_NE(dynamic_cast<TInFunc_Sсript*>(made.get()), nullptr);
  FuncManagerFinalize();
}

}  // namespace
}  // namespace qx::test
