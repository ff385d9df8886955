/*
 * Implements the script language's built-in calls: variables, blocks, conditions, loops, exits,
 * module use, user functions, and the logic, arithmetic and comparison operators. The built-ins
 * are declaration objects whose Execute gets its arguments unevaluated, with a context, so the
 * declaration itself decides what runs, where and how often. Many calls first try a quick run that
 * gives a number, a truth or a borrowed value; when it is refused, the ordinary evaluation follows
 * and raises the errors. BREAK, CONTINUE and RETURN travel as C++ exceptions, which the loops and
 * the run of a user function catch. A user function keeps one call frame between calls and reuses
 * it only while it still fits. RegisterFunctions declares the built-ins in a context and installs
 * the plan maker.
 */
#include "script/system/system_unit.h"

#include <cmath>
#include <typeinfo>
#include <utility>
#include <vector>

#include "model/atoms/atoms_time.h"
#include "model/atoms/float_engine.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "script/core/typed_decl.h"
#include "script/system/block_context.h"
#include "script/system/call_plans.h"
#include "script/system/number_ops.h"
#include "script/system/var_site.h"

namespace qx {

namespace {

TValuePtr<> LogicValue(bool truth) { return NewLogicValue(truth); }

// The argument names the functions bind their calls' arguments by (TParams::Bind).
constexpr std::string_view kListArgs[] = {"LIST"};
// The order matters: TFD_If picks its branch by position, 1 for a true condition and 2 for a false
// one.
constexpr std::string_view kIfArgs[] = {"LOGIC", "TRUE", "FALSE"};
constexpr std::string_view kForEachArgs[] = {"LIST", "FUNC"};
constexpr std::string_view kWhileArgs[] = {"COND", "FUNC"};
constexpr std::string_view kValArgs[] = {"VAL"};
constexpr std::string_view kBinaryArgs[] = {"A", "B"};


// The argument's value in the context; a number that a quick run computes comes as a new value
// without the call's run (the same value a run would make).
TValuePtr<> EvalValueArg(TValue* arg, TContext* context) {
  Extended number;
  // The quick run is asked for new numbers only (the true argument). A call of VAR refuses that
  // request, so its value still comes from EvalArg as the shared value, not as a copy. Arguments
  // that are no calls go straight to EvalArg.
  if (arg != nullptr && arg->Inline == TValue::kCall && TryNumber(arg, context, CallDepthLeft(), true, number))
    return NewFloatValue(number);
  return TFunctionDecl::EvalArg(arg, context);
}

// The truth of the argument's value as ScriptValueLogic gives it; a quick run is tried first.
bool EvalTruthArg(TValue* arg, TContext* context) {
  // A refused quick run may have written to its result, so the truth is used only when TryTruth
  // answers true; otherwise it is taken anew from the evaluated value.
  bool truth = false;
  if (arg != nullptr && TryTruth(arg, context, CallDepthLeft(), truth)) return truth;
  TValuePtr<> value = TFunctionDecl::EvalArg(arg, context);
  return ScriptValueLogic(value.get());
}

// --- variables --------------------------------------------------------------------------------


class TFD_NewVar : public TTypedFunctionDecl {
public:
  TFD_NewVar()
      : TTypedFunctionDecl("NEWVAR",
                        "Объявление новой переменной в своем логическом блоке, переменной присваивается значение "
                        "VALUE. Функция возвращает переданное значение VALUE.",
                        {"NAME", "VALUE"}, {{"NAME", AtomType("TAtomString")}, {"VALUE", AnyType()}}, NoType(), AnyType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    // Without a site the name is computed from the NAME argument, and that happens before VALUE is
    // evaluated.
    TVarSite* site = TVarSite::Of(params, AsciiUpper);
    const std::string name = site != nullptr ? site->Name() : UpperCase(GetParamText(params, context, "NAME"));
    TValuePtr<> value = EvalValueArg(params.Bind(kVarArgs)[1], context);
    // The last argument is true here, as where the loops set up $RESULT and $CUR in their own
    // context; VARSET passes false to set a variable that may live further out.
    SetScriptVar(context, name, value, true);
    return value;
  }
};

class TFD_Var : public TTypedFunctionDecl {
public:
  TFD_Var()
      : TTypedFunctionDecl("VAR", "Взять значение переменной.", {"NAME"}, {}, AtomType("TAtomString"), AnyType()) {
    // Registers the quick runs beside the op: Number and Truth read an atom's content, Peek lends
    // the value itself. All three go through Held, so they serve only calls that have a variable
    // site.
    PlanKind = opVar;
    NumberRun = Number;
    TruthRun = Truth;
    PeekRun = Peek;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValue* value = nullptr;
    if (TVarSite* site = TVarSite::Of(params, LocaleUpper)) {
      TVarValueHolder* holder = site->Find(context);
      // The holder keeps ownership here. A variable that is not found and one that holds nil give
      // the same answer, nil.
      value = holder == nullptr ? nullptr : holder->Value.get();
    } else {
      value = GetScriptVar(context, AnsiUpperCase(GetParamText(params, context, "NAME")));
    }
    return value == nullptr ? nullptr : value->Evaluate(context);
  }

private:
  // The variable's value (borrowed) as Execute finds it; nil when there is none.
  static TValue* Held(TValueFunction* call, TContext* context) {
    // A call without a site, whose name has to be computed, yields nil here. The quick runs then
    // refuse and Execute evaluates the name.
    TVarSite* site = TVarSite::Of(call->Params, LocaleUpper);
    TVarValueHolder* holder = site == nullptr ? nullptr : site->Find(context);
    return holder == nullptr ? nullptr : holder->Value.get();
  }
  // Execute shares the variable's value: never a new one.
  static bool Number(TFunctionDecl*, TValueFunction* call, TContext* context, int32_t, bool only_new,
                     Extended& number) {
    // The caller wants a value nobody else holds, while this call would hand out the variable's
    // own. Answering with a number would turn a shared value into a separate copy, so the request
    // is refused before the lookup.
    if (only_new) return false;
    TValue* value = Held(call, context);
    // The inline tag is what makes the static_cast below valid; a value of another kind is refused
    // and left to Execute.
    if (value == nullptr || value->Inline != TValue::kInlineFloat) return false;
    number = static_cast<TValueAtomIn<TAtomFloat>*>(value)->Atom.Value();
    return true;
  }
  // Answers only for a variable that holds a logic atom. A variable holding a number, for one, is
  // refused here, and its truth is then worked out by ScriptValueLogic in EvalTruthArg.
  static bool Truth(TFunctionDecl*, TValueFunction* call, TContext* context, int32_t, bool& truth) {
    TValue* value = Held(call, context);
    if (value == nullptr || value->Inline != TValue::kInlineLogic) return false;
    truth = static_cast<TValueAtomIn<TAtomLogic>*>(value)->Atom.Value();
    return true;
  }
  // The pointer returned is borrowed from the variable's holder, so a caller must finish with it
  // before anything can set the variable again. Values that are not inline atoms are refused.
  static TValue* Peek(TFunctionDecl*, TValueFunction* call, TContext* context, int32_t) {
    TValue* value = Held(call, context);
    return value != nullptr && value->IsInlineAtom() ? value : nullptr;
  }
};

class TFD_VarSet : public TTypedFunctionDecl {
public:
  TFD_VarSet()
      : TTypedFunctionDecl("VARSET", "Установить значение переменной.", {"NAME", "VALUE"},
                        {{"NAME", AtomType("TAtomString")}, {"VALUE", AnyType()}}, NoType(), AnyType()) {
    PlanKind = opSet;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    // Only the fact that there is a site is remembered, not the pointer, because evaluating the
    // value can make the site stale. The pointer is fetched again at each use below.
    const bool by_site = TVarSite::Of(params, LocaleUpper) != nullptr;
    std::string name;
    // A computed name is evaluated before the value, keeping the order of the arguments; with a
    // site there is nothing to evaluate yet.
    if (!by_site) name = AnsiUpperCase(GetParamText(params, context, "NAME"));
    TValue* arg = params.Bind(kVarArgs)[1];
    Extended number = 0;
    TValuePtr<> value;
    if (arg != nullptr && arg->Inline == TValue::kCall && TryNumber(arg, context, CallDepthLeft(), true, number)) {
      // A quick run changed nothing, so the site stands; a number the variable alone holds takes
      // the new one in place of a new value (nothing else can tell the two apart).
      TVarSite* site = by_site ? TVarSite::Of(params, LocaleUpper) : nullptr;
      // PutNumber both stores the number and supplies the call's result, so this path ends here.
      // When the site finds no holder, a new value is made and the general path below deals with
      // the variable.
      if (TVarValueHolder* holder = site == nullptr ? nullptr : site->Find(context)) return PutNumber(*holder, number);
      value = NewFloatValue(number);
    } else {
      value = TFunctionDecl::EvalArg(arg, context);
    }
    // Taken again: the value's run may have run this call too.
    TVarSite* site = by_site ? TVarSite::Of(params, LocaleUpper) : nullptr;
    if (site == nullptr) {
      // The call began with a site, so its name was never computed, and the value's run has since
      // taken the site away. The name is needed now for the lookup by name.
      if (by_site) name = AnsiUpperCase(GetParamText(params, context, "NAME"));
      SetScriptVar(context, name, value, false);
      return value;
    }
    // The value's run may have changed the contexts: the site looks again when it must.
    PutByName(*site, context, value);
    return value;
  }
};

// --- blocks, conditions and loops -----------------------------------------------------------------

class TFD_Block : public TTypedFunctionDecl {
public:
  TFD_Block()
      : TTypedFunctionDecl("BLOCK",
                        "Исполняет последовательно каждый элемент списка list, возвращает значение последнего "
                        "элемента.",
                        {"LIST"}, {}, ListType(), AnyType()) {
    PlanKind = opBlock;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    // The local reference holds the list for the whole run, since RunStatements works on a plain
    // pointer into it.
    TValuePtr<> list = EvalArg(params.Bind(kListArgs)[0], context);
    if (list == nullptr) return nullptr;
    TValueListCustom* statements = ListValueOf(list.get());
    // The statements run in the block's own context, not the caller's, while the list itself was
    // evaluated in the caller's. The object must outlive RunStatements, which uses the context it
    // lends.
    TKeptBlockContext block(params, context);
    return RunStatements(statements, block.get());
  }
};

class TFD_If : public TTypedFunctionDecl {
public:
  TFD_If()
      : TTypedFunctionDecl("__IF",
                        "Выполнение по условию, если Logic - true возвращается ветка true, иначе возвращаяется "
                        "ветка false.",
                        {"LOGIC", "TRUE", "FALSE"}, {{"LOGIC", AtomType("TAtomLogic")}}, AnyType(), AnyType()) {
    PlanKind = opIf;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    const bool truth = EvalTruthArg(params.Bind(kIfArgs)[0], context);
    // Only the chosen branch is evaluated, in the caller's context. With a false condition the
    // index is 2 and the TRUE argument is never touched, so its side effects do not happen.
    return EvalArg(params.Bind(kIfArgs)[truth ? 1 : 2], context);
  }
};


class TFD_ForEach : public TTypedFunctionDecl {
public:
  TFD_ForEach()
      : TTypedFunctionDecl("__FOREACH",
                        "Исполнить функцию func для каждого элемента списка list. В переменной $CUR находится "
                        "значение текущего элемента. Возвращает значение переменной $RESULT. Функция Break "
                        "прерывает исполнение цикла.",
                        {"LIST", "FUNC"}, {{"LIST", ListType()}}, NoType(), AnyType()) {
    PlanKind = opForEach;
    // Loops are planned at their first run, since one run already repeats the body many times.
    PlanAtOnce = true;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TContext loop(context);
    // $RESULT is created in the loop's own context and starts as nil. LoopResult therefore finds
    // this one, not the $RESULT of an enclosing loop, and a loop that sets nothing returns nil.
    SetScriptVar(&loop, ResultVar(), nullptr, true);
    // The list is evaluated once, in the loop's context and outside both try blocks. A BREAK or
    // CONTINUE thrown while the list is computed therefore goes on to an enclosing loop or
    // function.
    TValuePtr<> list_value = EvalArg(params.Bind(kForEachArgs)[0], &loop);
    if (list_value != nullptr) {
      TValueListCustom* list = ListValueOf(list_value.get());
      std::unique_ptr<TValueListIteratorCustom> it = list->CreateIterator();
      // The nesting of the two handlers gives the exits their meaning: CONTINUE is caught around
      // one run of the body, so the iterator moves on, while BREAK is caught outside the while and
      // ends the loop.
      try {
        while (it->MoveNext()) {
          // Charged once for each element, before $CUR is set and the body runs; an empty list
          // costs no step here.
          SpendStep();
          TValue* element = it->Current();
          // The element is evaluated before it becomes $CUR, so a list element that is a call runs
          // at its turn and the body sees its result. A nil element still gets its round, with
          // $CUR nil.
          SetScriptVar(&loop, CurVar(), element == nullptr ? nullptr : element->Evaluate(&loop), true);
          try {
            EvalArg(params.Bind(kForEachArgs)[1], &loop);
          } catch (const EScriptContinue&) {
          }
        }
      } catch (const EScriptBreak&) {
      }
    }
    // Reached after the last element, after BREAK and for a nil list alike, so a loop cut short
    // still returns the $RESULT it had gathered.
    return LoopResult(loop);
  }
};

class TFD_While : public TTypedFunctionDecl {
public:
  TFD_While()
      : TTypedFunctionDecl("__WHILE",
                        "Цикл While. Исполняется, пока условние верно. Возвращает значение переменной $RESULT. "
                        "Функция Break прерывает исполнение цикла.",
                        {"COND", "FUNC"}, {{"COND", AtomType("TAtomLogic")}}, AnyType(), AnyType()) {
    PlanKind = opWhile;
    PlanAtOnce = true;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    // The body runs in this one context for all rounds, so a variable it declares there lasts from
    // round to round. The condition does not see such a variable, as it is evaluated in the
    // caller's context.
    TContext loop(context);
    SetScriptVar(&loop, ResultVar(), nullptr, true);
    try {
      // The condition reads the caller's context, not the loop's.
      for (;;) {
        // The condition stands inside the outer try but outside the inner one. A BREAK raised
        // while it is computed ends this loop, whereas a CONTINUE raised there leaves it for an
        // enclosing handler.
        if (!EvalTruthArg(params.Bind(kWhileArgs)[0], context)) break;
        // Charged only once the condition held: a loop of three rounds tests its condition four
        // times and spends three steps here.
        SpendStep();
        try {
          EvalArg(params.Bind(kWhileArgs)[1], &loop);
        } catch (const EScriptContinue&) {
        }
      }
    } catch (const EScriptBreak&) {
    }
    return LoopResult(loop);
  }
};

// --- exits and errors -------------------------------------------------------------------------

class TFD_Break : public TTypedFunctionDecl {
public:
  TFD_Break() : TTypedFunctionDecl("BREAK", "Прервать исполнение текущего блока.", {}, {}, NoType(), NoType()) {}
  // The nearest loop running on the stack catches this. Where a user function's body runs nearer
  // than a loop, TFunctionMacroDecl::Execute catches it first and the function returns nil.
  TValuePtr<> Execute(TContext*, const TParams&) override { throw EScriptBreak(); }
};

class TFD_Continue : public TTypedFunctionDecl {
public:
  TFD_Continue()
      : TTypedFunctionDecl("CONTINUE", "Переход на следующую итерацию цикла.", {}, {}, NoType(), NoType()) {}
  // Ends one run of a loop's body, or, like BREAK, the whole run of a user function when no loop
  // inside that function catches it first.
  TValuePtr<> Execute(TContext*, const TParams&) override { throw EScriptContinue(); }
};

class TFD_Return : public TTypedFunctionDecl {
public:
  TFD_Return()
      : TTypedFunctionDecl("RETURN", "Выход из функции, или из программы с возвратом значения VAL.", {"VAL"}, {},
                        AnyType(), AnyType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    // The value is evaluated before the throw, still in the context of the RETURN call, and
    // travels inside the exception. The loops do not catch this type, so it passes through them up
    // to the function's run, which takes the value out.
    throw EScriptReturn(EvalParam(params, "VAL", context));
  }
};

class TFD_Error : public TTypedFunctionDecl {
public:
  TFD_Error()
      : TTypedFunctionDecl("ERROR", "Генерация ошибки исполнения скрипта.", {"MSG"}, {}, AtomType("TAtomString"), AnyType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    throw EScript(GetParamText(params, context, "MSG"), 0);
  }
};

// --- modules and user functions ---------------------------------------------------------------

class TFD_Use : public TTypedFunctionDecl {
public:
  TFD_Use()
      : TTypedFunctionDecl("__USE", "Использование списка LIST программных модулей.", {"LIST"}, {},
                        AtomType("TAtomString"), NoType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list_value = EvalParam(params, "LIST", context);
    TFuncUnitMan* manager = GetUnitManager(context);
    // Checked before the list is looked at, so a context without a module manager raises even when
    // LIST is nil.
    if (manager == nullptr) RaiseException("В контексте не найден менеджер модулей");
    if (list_value == nullptr) return nullptr;
    std::unique_ptr<TValueListIteratorCustom> it = ListValueOf(list_value.get())->CreateIterator();
    while (it->MoveNext()) {
      const std::string name = ScriptValueText(it->Current());
      // The module's context becomes a parent of this one, which lets names declared in the module
      // be found from here without copying its declarations.
      context->AddParent(manager->GetUnit(name)->GetContext());
    }
    return nullptr;
  }
  // The modules are also attached as soon as the call is parsed, so the text after it can already
  // use their functions. LIST is therefore evaluated at parse time too, and must not depend on
  // values that exist only at run time.
  void OnCallParsed(TContext* context, TParams& params) override { Execute(context, params); }
};

// Defines a function up to three times: once its parameter list is parsed, once the whole call is
// parsed, and when the call runs. The first definition has no body yet, but it makes the name and
// the parameters known while the body is parsed, which lets a function call itself.
class TFD_NewFunc : public TTypedFunctionDecl {
public:
  TFD_NewFunc()
      : TTypedFunctionDecl("NEWFUNC", "Определение новой функции", {"NAME", "PARAMLIST", "FUNCLIST"},
                        {{"NAME", AtomType("TAtomString")}, {"PARAMLIST", ListType("TAtomString")}, {"FUNCLIST", ListType()}},
                        NoType(), NoType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    Define(context, params, false);
    return nullptr;
  }
  // The arguments get a new child context, so that what is declared for them does not have to land
  // in the context of the NEWFUNC call itself.
  std::unique_ptr<TContext> GetArgContext(TContext* context) override { return std::make_unique<TContext>(context); }
  void OnParamParsed(TContext* context, TParams& params, std::string_view param_name) override {
    // The moment matters: the parameters must be declared after their list is known and before
    // FUNCLIST, which uses them, is parsed.
    if (param_name == "PARAMLIST") Define(context, params, true);
  }
  void OnCallParsed(TContext* context, TParams& params) override { Define(context, params, false); }

private:
  static void Define(TContext* context, const TParams& params, bool at_parse) {
    auto decl = std::make_unique<TFunctionMacroDecl>();
    decl->Name = UpperCase(GetParamText(params, context, "NAME"));
    std::vector<std::string> names;
    if (TValuePtr<> list_value = EvalParam(params, "PARAMLIST", context)) {
      std::unique_ptr<TValueListIteratorCustom> it = ListValueOf(list_value.get())->CreateIterator();
      while (it->MoveNext()) {
        TValue* element = it->Current();
        // Nil elements are dropped, not kept as unnamed parameters: a list of A, nil and B gives
        // the two parameters A and B.
        if (element == nullptr) continue;
        TValuePtr<> name_value = element->Evaluate(context);
        names.push_back(UpperCase(ScriptValueText(name_value.get())));
      }
    }
    for (const std::string& name : names) {
      decl->AddParam(name);
      // These parameters are placeholders that only make the names known to the parser. They have
      // no argument, so running one would give nil; the real ones are made for each call frame in
      // NewFrame.
      if (at_parse) {
        auto param = std::make_unique<TFunctionParam>();
        param->Name = name;
        DeclareFunction(context, std::move(param));
      }
    }
    // The argument is taken as written and shared, not evaluated: its statements must run at each
    // call of the function, not at its definition. Without FUNCLIST the body stays nil and a call
    // returns nil.
    if (TValue* body = params.Find("FUNCLIST")) {
      ListValueOf(body);
      decl->Body = TValuePtr<>::Share(body);
    }
    DeclareFunction(context, std::move(decl));
  }
};

// --- logic and arithmetic -----------------------------------------------------------------------

class TFD_Not : public TTypedFunctionDecl {
public:
  TFD_Not()
      : TTypedFunctionDecl("NOT", "Логическое \"НЕ\"", {"VAL"}, {}, AtomType("TAtomLogic"), AtomType("TAtomLogic")) {
    PlanKind = opNot;
    TruthRun = Truth;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    return LogicValue(!EvalTruthArg(params.Bind(kValArgs)[0], context));
  }

private:
  static bool Truth(TFunctionDecl*, TValueFunction* call, TContext* context, int32_t depth_left, bool& truth) {
    // A refused run leaves the truth unspecified, so the inversion happens only after the
    // operand's run has answered.
    if (!TryTruth(call->Params.Bind(kValArgs)[0], context, depth_left, truth)) return false;
    truth = !truth;
    return true;
  }
};

class TFD_Neg : public TTypedFunctionDecl {
public:
  TFD_Neg()
      : TTypedFunctionDecl("NEG", "Отрицание (минус)", {"VAL"}, {}, AtomType("TAtomFloat"), AtomType("TAtomFloat")) {
    PlanKind = opNeg;
    NumberRun = Number;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> value = EvalArg(params.Bind(kValArgs)[0], context);
    Extended number = 0;
    // Over Extended numbers Negate always succeeds, so its answer needs no check here; only the
    // integer form refuses, for zero.
    Negate(ScriptValueFloat(value.get()), number);
    return NewFloatValue(number);
  }

private:
  static bool Number(TFunctionDecl*, TValueFunction* call, TContext* context, int32_t depth_left, bool,
                     Extended& number) {
    // One variable serves as both operand and result, which works because Negate takes its operand
    // by value. The operand may be a shared number (false is passed down), as the negation is a
    // new number anyway.
    return TryNumber(call->Params.Bind(kValArgs)[0], context, depth_left, false, number) && Negate(number, number);
  }
};

class TFD_Logic : public TTypedFunctionDecl {
public:
  TFD_Logic(std::string_view name, std::string_view description, bool is_and)
      : TTypedFunctionDecl(name, description, {"A", "B"}, {}, AtomType("TAtomLogic"), AtomType("TAtomLogic")), is_and_(is_and) {
    PlanKind = is_and ? opAnd : opOr;
    TruthRun = Truth;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    const bool a = EvalTruthArg(params.Bind(kBinaryArgs)[0], context);
    // AND stops at false, OR at true: B is then not evaluated.
    if (a != is_and_) return LogicValue(a);
    return LogicValue(EvalTruthArg(params.Bind(kBinaryArgs)[1], context));
  }

private:
  // Stops early just as Execute does: for AND with a false A, the truth differs from is_and_ and
  // false is the answer without B. If B then refuses its quick run, the whole run is refused and
  // Execute starts again from A.
  static bool Truth(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left, bool& truth) {
    TValue* const* args = call->Params.Bind(kBinaryArgs);
    if (!TryTruth(args[0], context, depth_left, truth)) return false;
    if (truth != static_cast<TFD_Logic*>(decl)->is_and_) return true;
    return TryTruth(args[1], context, depth_left, truth);
  }
  // Holds the value of A that makes B necessary: true for AND, false for OR.
  bool is_and_;
};

std::string AtomText(const TAtomValue* atom) { return atom == nullptr ? std::string() : atom->GetText(); }

template <class T>
const T* As(const TAtomValue* atom) {
  return AtomAs<T>(atom);
}

// The numbers both arguments of a binary call give, when quick runs know them.
bool BinaryNumbers(TValueFunction* call, TContext* context, int32_t depth_left, Extended& a, Extended& b) {
  TValue* const* args = call->Params.Bind(kBinaryArgs);
  // On refusal the first number may already be written while the second is not, so callers must
  // drop both.
  return TryNumber(args[0], context, depth_left, false, a) && TryNumber(args[1], context, depth_left, false, b);
}

// An arithmetic operator's quick run over two numbers (false where the operator would raise an
// error).
bool BinaryNumberRun(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left, bool,
                     Extended& number) {
  Extended a = 0, b = 0;
  // The declaration's PlanKind doubles as the operator to compute, so this one function serves
  // ADD, SUB, MUL and DIV. For 6 / 0 Arith answers false, and the full run then raises the error.
  return BinaryNumbers(call, context, depth_left, a, b) && Arith(static_cast<TPlanOp>(decl->PlanKind), a, b, number);
}

// What an arithmetic operator's Compute answers for two float atoms of the numbers; nil where it
// raises an error.
TValuePtr<> ArithValue(TFunctionDecl* decl, Extended a, Extended b) {
  Extended number = 0;
  // Nil means that no number came out, not that the result is a nil value. Callers must test for
  // it and take the path that raises the error.
  return Arith(static_cast<TPlanOp>(decl->PlanKind), a, b, number) ? NewFloatValue(number) : nullptr;
}

// TTypedFunctionDecl's declaration with TFD_BinaryFunction's run.
class TBinaryBase : public TFD_BinaryFunction {
public:
  TBinaryBase(std::string_view name, std::string_view description, TValuePhys param_type, TValuePhys result_type)
      : param_type_(std::move(param_type)), result_type_(std::move(result_type)) {
    Declare(name, description, {"A", "B"});
  }
  void GetResultType(TContext*, const TParams&, TValuePhys& type) override { type = result_type_; }
  void GetParamType(TContext*, std::string_view, TValuePhys& type) override { type = param_type_; }

private:
  TValuePhys param_type_;
  TValuePhys result_type_;
};

class TFD_Add : public TBinaryBase {
public:
  TFD_Add() : TBinaryBase("ADD", "Сумма A и B", AtomType(), AtomType()) {
    PlanKind = opAdd;
    NumberRun = BinaryNumberRun;
  }
  TValuePtr<> ComputeNumbers(Extended a, Extended b) override { return ArithValue(this, a, b); }
  TValuePtr<> Compute(const TAtomValue* a, const TAtomValue* b) override {
    // The classes are compared exactly and once, so the two commonest pairs, numbers and strings,
    // are settled without a class search. A nil atom gets a nil class and matches neither.
    const TAtomClass class_a = a == nullptr ? nullptr : a->ClassType();
    const TAtomClass class_b = b == nullptr ? nullptr : b->ClassType();
    const TAtomClass float_class = TAtomFloat::Class();
    const TAtomClass string_class = TAtomString::Class();
    const auto* fa = class_a == float_class ? static_cast<const TAtomFloat*>(a) : nullptr;
    const auto* fb = class_b == float_class ? static_cast<const TAtomFloat*>(b) : nullptr;
    const auto* sa = class_a == string_class ? static_cast<const TAtomString*>(a) : nullptr;
    const auto* sb = class_b == string_class ? static_cast<const TAtomString*>(b) : nullptr;
    if (fa != nullptr && fb != nullptr) return ArithValue(this, fa->Value(), fb->Value());
    if (sa != nullptr && sb != nullptr) {
      // Joined as stored: both texts came through code page 1251 already, and the round trip is
      // exact, so converting them out and back would give these same characters.
      std::string joined;
      joined.reserve(sa->RawValue().size() + sb->RawValue().size());
      joined.append(sa->RawValue()).append(sb->RawValue());
      return NewStringValueRaw(joined);
    }
    if (((sa != nullptr && fb != nullptr) || (fa != nullptr && sb != nullptr)) &&
        static_cast<unsigned char>(FormatSettings().DecimalSeparator) < 0x80) {
      // A number's text is then ASCII, the same in code page 1251: joined as stored, as two
      // strings are.
      const std::string number = FloatToText(fa != nullptr ? fa->Value() : fb->Value());
      const std::string& text = sa != nullptr ? sa->RawValue() : sb->RawValue();
      std::string joined;
      joined.reserve(text.size() + number.size());
      if (sa != nullptr) joined.append(text).append(number);
      else joined.append(number).append(text);
      return NewStringValueRaw(joined);
    }
    // Reached only when the decimal separator is not ASCII: the number's text may then hold such a
    // character, so the joined text goes through NewStringValue and its conversion, not the raw
    // form.
    if ((sa != nullptr && fb != nullptr) || (fa != nullptr && sb != nullptr))
      return NewStringValue(AtomText(a) + AtomText(b));
    // The date must be the left operand; a number plus a date matches no case and ends in the
    // error below. Adding 2.9 moves the date by 2 days, and adding -2.9 moves it back by 2.
    if (const auto* da = As<TAtomDate>(a); da != nullptr && fb != nullptr) {
      // Whole days toward zero; a day number outside the date range cannot be summed.
      const Extended days = std::trunc(fb->Value());
      const Extended day = static_cast<Extended>(da->Value()) + days;
      // The range is checked in Extended before the cast, because converting a floating value that
      // does not fit uint32_t is undefined in C++. A sum that fails the check, an infinity or a
      // NaN falls through to the error.
      if (std::isfinite(days) && day >= 0 && day <= static_cast<Extended>(UINT32_MAX))
        return MakeValue<TValueAtom>(TAtomDate::CreateFrom(static_cast<uint32_t>(day)));
    } else if (sa != nullptr) {
      // A string on the left accepts an operand of another class too and joins its text, so "on "
      // plus a date is text. The same pair the other way round is an error.
      return NewStringValue(AtomText(a) + AtomText(b));
    }
    RaiseException(Format("Невозможно суммировать переданные аргументы: \"%s\" и \"%s\"", AtomText(a), AtomText(b)));
  }
};

class TFD_Arith : public TBinaryBase {
public:
  TFD_Arith(std::string_view name, std::string_view description, TPlanOp op, const char* error)
      : TBinaryBase(name, description, AtomType("TAtomFloat"), AtomType("TAtomFloat")), error_(error) {
    PlanKind = op;
    NumberRun = BinaryNumberRun;
  }
  TValuePtr<> ComputeNumbers(Extended a, Extended b) override { return ArithValue(this, a, b); }
  TValuePtr<> Compute(const TAtomValue* a, const TAtomValue* b) override {
    const auto* fa = As<TAtomFloat>(a);
    const auto* fb = As<TAtomFloat>(b);
    // The operands are not converted: a string that looks like a number is refused here. The check
    // must come before the values are read, since either pointer may be nil.
    if (fa == nullptr || fb == nullptr) RaiseException(Format(error_, AtomText(a), AtomText(b)));
    const Extended x = fa->Value(), y = fb->Value();
    if (TValuePtr<> result = ArithValue(this, x, y)) return result;
    // A division by zero, the one case Arith leaves to the operator.
    if (x == 0) RaiseInvalidOp();
    // Only a non-zero dividend gets here, as in 5 / 0; 0 / 0 has already raised the invalid
    // operation above.
    RaiseException("Floating point division by zero");
  }

private:
  // Only the pointer is kept, so the text must live as long as the declaration, as the string
  // literals passed below do. It needs two %s places, for the texts of both operands.
  const char* error_;
};

// 0 less, 1 equal, 2 greater; only two atoms of one of the comparable classes.
int CompareAtoms(const TAtomValue* a, const TAtomValue* b) {
  if (a != nullptr && b != nullptr) {
    const TAtomClass class_a = a->ClassType();
    // Two numbers go through CompareNumbers, the same comparison the quick runs and plans use, so
    // equality within the tolerance does not depend on which way a comparison ran.
    if (class_a == TAtomFloat::Class() && b->ClassType() == class_a)
      return CompareNumbers(static_cast<const TAtomFloat*>(a)->Value(), static_cast<const TAtomFloat*>(b)->Value());
  }
  const bool same = a != nullptr && b != nullptr && a->ClassType() == b->ClassType();
  const TAtomClass cls = same ? a->ClassType() : nullptr;
  // Operands of different classes raise an error even for EQUAL and NOTEQUAL: comparing 1 with "1"
  // does not answer false. Two atoms of the same class are refused as well when that class is not
  // in this list.
  if (!same || !(cls == TAtomFloat::Class() || cls == TAtomString::Class() || cls == TAtomLogic::Class() ||
                 cls == TAtomEvent::Class() || cls == TAtomDate::Class() || cls == TAtomTime::Class())) {
    RaiseException(Format("Невозможно сравнить переданные аргументы: [%s и %s] \"%s\" и \"%s\"",
                           a == nullptr ? std::string("nil") : a->ClassName(),
                           b == nullptr ? std::string("nil") : b->ClassName(), AtomText(a), AtomText(b)));
  }
  return TAtomValue::Compare(a, b);
}

// One class serves the six comparisons; they differ only in the mask of accepted orders. For
// LESSEQUAL the mask is 0b011: 3 against 5 gives order 0 and 5 against 5 gives order 1, both
// accepted, while 5 against 3 gives order 2, whose bit is clear.
class TFD_CompareCustom : public TBinaryBase {
public:
  // accepted: bit n set when the comparison result n makes the answer true.
  TFD_CompareCustom(std::string_view name, std::string_view description, unsigned accepted)
      : TBinaryBase(name, description, AtomType(), AtomType("TAtomLogic")), accepted_(accepted) {
    PlanKind = opCompare;
    // The same mask goes to the plans, so a planned comparison accepts the same orders as Compute.
    // The three orders fit well within the uint8_t.
    PlanArg = static_cast<uint8_t>(accepted);
    TruthRun = Truth;
  }
  TValuePtr<> Compute(const TAtomValue* a, const TAtomValue* b) override {
    return NewLogicValue(Accepts(accepted_, CompareAtoms(a, b)));
  }
  // Unlike the arithmetic operators this never answers nil, so when both operands give numbers,
  // TFD_BinaryFunction::Execute always finishes on its quick path.
  TValuePtr<> ComputeNumbers(Extended a, Extended b) override {
    return NewLogicValue(Accepts(accepted_, CompareNumbers(a, b)));
  }

private:
  static bool Truth(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left, bool& truth) {
    Extended a = 0, b = 0;
    if (!BinaryNumbers(call, context, depth_left, a, b)) return false;
    truth = Accepts(static_cast<TFD_CompareCustom*>(decl)->accepted_, CompareNumbers(a, b));
    return true;
  }

  unsigned accepted_;
};


class TFD_Sub : public TFD_Arith {
public:
  TFD_Sub()
      : TFD_Arith("SUB", "Разность двух чисел A и B.", opSub,
                  "Невозможно вычислить разность над переданными аргументами: \"%s\" и \"%s\"") {}
};
class TFD_Mul : public TFD_Arith {
public:
  TFD_Mul()
      : TFD_Arith("MUL", "Произведение двух чисел", opMul,
                  "Невозможно перемножить переданные аргументы: \"%s\" и \"%s\"") {}
};
class TFD_Div : public TFD_Arith {
public:
  TFD_Div()
      : TFD_Arith("DIV", "Деление двух чисел", opDiv,
                  "Невозможно разделить переданные аргументы: \"%s\" и \"%s\"") {}
};
class TFD_And : public TFD_Logic {
public:
  TFD_And() : TFD_Logic("AND", "Логическое \"И\"", true) {}
};
class TFD_Or : public TFD_Logic {
public:
  TFD_Or() : TFD_Logic("OR", "Логическое \"ИЛИ\"", false) {}
};
class TFD_Equal : public TFD_CompareCustom {
public:
  TFD_Equal() : TFD_CompareCustom("EQUAL", "Равенство двух значений", 0b010) {}
};
class TFD_NotEqual : public TFD_CompareCustom {
public:
  // The complement of EQUAL's mask within the three orders, so for operands that can be compared
  // exactly one of the two answers true.
  TFD_NotEqual() : TFD_CompareCustom("NOTEQUAL", "Неравенство двух значений", 0b101) {}
};
class TFD_Less : public TFD_CompareCustom {
public:
  TFD_Less() : TFD_CompareCustom("LESS", "Значение A меньше B", 0b001) {}
};
class TFD_LessEqual : public TFD_CompareCustom {
public:
  TFD_LessEqual() : TFD_CompareCustom("LESSEQUAL", "Значение A меньше или равно B", 0b011) {}
};
class TFD_More : public TFD_CompareCustom {
public:
  TFD_More() : TFD_CompareCustom("MORE", "Значение A больше B", 0b100) {}
};
class TFD_MoreEqual : public TFD_CompareCustom {
public:
  TFD_MoreEqual() : TFD_CompareCustom("MOREEQUAL", "Значение A больше или равно B", 0b110) {}
};

}  // namespace

// ---------------------------------------------------------------------------------------------

TValuePtr<> RunStatements(TValueListCustom* list, TContext* context, size_t first) {
  // Stays nil for an empty list, or when first lies beyond the end. A nil statement is skipped
  // without clearing the result, so the statements A, nil return the value of A.
  TValuePtr<> result;
  if (TValueListSimple* simple = list->AsSimpleList()) {
    // As its iterator walks it: the list kept alive, the count read again at every step.
    TValuePtr<> keep = TValuePtr<>::Share(simple);
    for (size_t i = first; i < simple->Items().size(); ++i) {
      // Fetched by index at each step, because a statement that changes the list may move its
      // items; a pointer or iterator into Items kept across Evaluate could dangle.
      TValue* statement = simple->Items()[i];
      if (statement == nullptr) continue;
      result = statement->Evaluate(context);
    }
    return result;
  }
  std::unique_ptr<TValueListIteratorCustom> it = list->CreateIterator();
  for (size_t i = 0; it->MoveNext(); ++i) {
    TValue* statement = it->Current();
    // The position counts nil statements too, as the indexed walk above does, so first means the
    // same place in both kinds of list. The skipped statements are stepped over but not evaluated.
    if (statement == nullptr || i < first) continue;
    result = statement->Evaluate(context);
  }
  return result;
}

const TVarKey& ResultVar() {
  // Built once, at the first call, and then handed out by reference, so a loop does not make the
  // key anew for each run.
  static const TVarKey key("RESULT");
  return key;
}

const TVarKey& CurVar() {
  static const TVarKey key("CUR");
  return key;
}

// Takes its own reference to the value, because the callers' loop context, which holds the
// variable, is destroyed as they return.
TValuePtr<> LoopResult(TContext& loop) { return TValuePtr<>::Share(GetScriptVar(&loop, ResultVar())); }

TValuePtr<> TFD_BinaryFunction::Execute(TContext* context, const TParams& params) {
  {
    TValue* const* args = params.Bind(kBinaryArgs);
    // Three ways are tried, from the cheapest on: the operands' own atoms, their numbers, and at
    // last the full evaluation. Both operands must answer for a quick way to count, and falling
    // through repeats no side effect, since quick runs change nothing.
    const int32_t depth_left = CallDepthLeft();
    // Two values that evaluate to themselves: their atoms as the full run below reads them.
    if (TValue* peek_a = TryPeek(args[0], context, depth_left))
      if (TValue* peek_b = TryPeek(args[1], context, depth_left))
        return Compute(static_cast<TValueAtomCustom*>(peek_a)->GetAtom(),
                       static_cast<TValueAtomCustom*>(peek_b)->GetAtom());
    Extended x = 0, y = 0;
    if (TryNumber(args[0], context, depth_left, false, x) && TryNumber(args[1], context, depth_left, false, y))
      if (TValuePtr<> result = ComputeNumbers(x, y)) return result;
  }
  // Two separate statements fix the order, A before B; inside a single call's argument list C++
  // would leave it open.
  TValuePtr<> a = EvalArg(params.Bind(kBinaryArgs)[0], context);
  TValuePtr<> b = EvalArg(params.Bind(kBinaryArgs)[1], context);
  return Finish(std::move(a), std::move(b));
}

TValuePtr<> TFD_BinaryFunction::Finish(TValuePtr<> a, TValuePtr<> b) {
  // Two nil operands give nil without asking the operator, so even a comparison of nil with nil
  // returns nil and not a truth.
  if (a == nullptr && b == nullptr) return nullptr;
  const TValueAtomCustom* va = a == nullptr ? nullptr : a->AsAtomValue();
  const TValueAtomCustom* vb = b == nullptr ? nullptr : b->AsAtomValue();
  if ((a != nullptr && va == nullptr) || (b != nullptr && vb == nullptr))
    RaiseException("В операцию переданы неподдерживаемые операнды");
  const TAtomValue* atom_a = va == nullptr ? nullptr : va->GetAtom();
  const TAtomValue* atom_b = vb == nullptr ? nullptr : vb->GetAtom();
  // A nil operand is an empty atom of the other operand's class.
  std::unique_ptr<TAtomValue> stand_in;
  if (va == nullptr && atom_b != nullptr) {
    stand_in = atom_b->ClassType()->Create();
    atom_a = stand_in.get();
  } else if (vb == nullptr && atom_a != nullptr) {
    stand_in = atom_a->ClassType()->Create();
    atom_b = stand_in.get();
  }
  return Compute(atom_a, atom_b);
}

const std::string& TFunctionMacroDecl::CallModuleName(const TContext* call) {
  const TContext* start = call->LookupStart(TContext::spOther);
  const uint64_t epoch = TContext::Epoch(TContext::spOther);
  // The search for the module name is repeated only when the lookup starts from another context or
  // the epoch has moved. The result is a reference to the cached member, so a later call may
  // change what it refers to.
  if (module_serial_ != start->Serial() || module_epoch_ != epoch) {
    module_name_ = ModuleNameOf(start);
    module_serial_ = start->Serial();
    module_epoch_ = epoch;
  }
  return module_name_;
}

const std::vector<TDeclKeys>& TFunctionMacroDecl::ParamKeys(const std::string& module_name) {
  // The keys depend on both the module and the parameter names, so a change of either rebuilds
  // them, in the order of ParamNames. The raised counter is what lets TakeKeptFrame notice a frame
  // declared under older keys.
  if (keys_module_ != module_name || keys_names_ != ParamNames) {
    param_keys_.clear();
    for (const std::string& name : ParamNames) param_keys_.emplace_back(name, module_name);
    keys_module_ = module_name;
    keys_names_ = ParamNames;
    ++keys_made_;
  }
  return param_keys_;
}

std::unique_ptr<TFunctionMacroDecl::TCallFrame> TFunctionMacroDecl::NewFrame(const TParams& params,
                                                                             TContext* caller) {
  auto frame = std::make_unique<TCallFrame>();
  // The frame's parent is the context the function was defined in, not the caller's. The body
  // therefore sees the names around its definition, and reaches the caller's only through its
  // arguments.
  frame->context = std::make_unique<TContext>(Context);
  frame->parent = Context;
  frame->keys_made = keys_made_;
  TContext* call = frame->context.get();
  if (!ParamNames.empty()) {
    // Declaring the parameters adds no module: every one of them meets the same "unit".
    const std::vector<TDeclKeys>& keys = ParamKeys(CallModuleName(call));
    // Taken again because ParamKeys may just have rebuilt the keys. With the earlier count, a
    // fresh frame would look outdated at its next use and never be reused.
    frame->keys_made = keys_made_;
    call->Reserve(2 * ParamNames.size());
    frame->params.reserve(ParamNames.size());
    for (size_t i = 0; i < ParamNames.size(); ++i) {
      auto param = std::make_unique<TFunctionParam>();
      param->Name = ParamNames[i];
      param->Arg = params.Find(ParamNames[i]);
      // The context takes ownership of the parameter, so this pointer is kept for the frame's list
      // and lives as long as the frame's context does.
      TFunctionParam* raw = param.get();
      DeclareFunctionAt(call, std::move(param), keys[i]);
      // The argument was written in the caller's text, so it must be evaluated in the caller's
      // context. The body's context would find the function's own names instead.
      raw->Context = caller;
      frame->params.push_back(raw);
    }
  }
  // Recorded last, after the parameters are declared, so that only changes made by the body count
  // when KeepFrame compares.
  frame->changes = call->Changes();
  return frame;
}

void TFunctionMacroDecl::KeepFrame(std::unique_ptr<TCallFrame> frame) {
  // One frame is kept at most. In a recursion the inner call finishes first and its frame stays,
  // so the outer call's is dropped. A frame whose context the body changed, by declaring a
  // variable in it for instance, is dropped too, so the next call cannot see leftovers.
  if (frame == nullptr || kept_frame_ != nullptr || frame->context->Changes() != frame->changes) return;
  // Nothing of the finished call stays reachable through the kept parameters.
  for (TFunctionParam* param : frame->params) {
    param->Arg = nullptr;
    param->Context = nullptr;
  }
  kept_frame_ = std::move(frame);
}

std::unique_ptr<TFunctionMacroDecl::TCallFrame> TFunctionMacroDecl::TakeKeptFrame() {
  // Moving the frame out marks it as in use: a recursive call during this one finds none and makes
  // its own, so two running calls never share parameters.
  std::unique_ptr<TCallFrame> frame = std::move(kept_frame_);
  if (frame != nullptr) {
    // The parameter keys follow the module the function's context leads to (a context without
    // own items below it, as a new call's is, leads to the same).
    if (!ParamNames.empty()) {
      static const std::string kNoModule;
      ParamKeys(Context != nullptr ? CallModuleName(Context) : kNoModule);
    }
    // ParamKeys above may have raised keys_made_, which this test then catches. A frame made for
    // another defining context, older keys or another number of parameters is destroyed, and nil
    // tells the caller to make a new one.
    if (frame->parent != Context || frame->keys_made != keys_made_ || frame->params.size() != ParamNames.size())
      frame.reset();
  }
  return frame;
}

TContext* TFunctionMacroDecl::PlanFrame(const TParams& params, TContext* caller,
                                        std::vector<TFunctionParam*>& frame_params) {
  std::unique_ptr<TCallFrame> frame = TakeKeptFrame();
  if (frame == nullptr) frame = NewFrame(params, caller);
  // The address is read before the frame moves into kept_frame_; moving the unique_ptr does not
  // move the context, so the pointer stays valid while the frame is kept.
  TContext* context = frame->context.get();
  frame_params = frame->params;
  KeepFrame(std::move(frame));
  // The context is only lent: the function owns it through kept_frame_, and a later call may take
  // it. KeepFrame has cleared the parameters' Arg and Context, so the pointers in frame_params
  // carry no argument until they are bound again.
  return kept_frame_ != nullptr ? context : nullptr;
}

TValuePtr<> TFunctionMacroDecl::Execute(TContext* context, const TParams& params) {
  // A call may redefine this very function (from an argument evaluated in the defining context):
  // the body is held, and the caller holds the declaration for the time of the call.
  SpendStep();
  TValuePtr<> body = Body;
  std::unique_ptr<TCallFrame> frame = TakeKeptFrame();
  if (frame == nullptr) {
    frame = NewFrame(params, context);
  } else {
    // A reused frame has its parameters declared already and needs only this call's arguments.
    // Find answers by name, and a parameter that was given no argument stays nil and evaluates to
    // nil.
    for (size_t i = 0; i < ParamNames.size(); ++i) {
      frame->params[i]->Arg = params.Find(ParamNames[i]);
      frame->params[i]->Context = context;
    }
  }
  // The frame goes back however the call ends; KeepFrame keeps it only when the body left it as
  // it was.
  struct TGiveBack {
    TFunctionMacroDecl* decl;
    std::unique_ptr<TCallFrame>& frame;
    // Runs on return and on an exception alike. give_back is declared after frame, so it is
    // destroyed first and frame still exists at that point.
    ~TGiveBack() { decl->KeepFrame(std::move(frame)); }
  } give_back{this, frame};
  TContext* call = frame->context.get();
  if (body == nullptr) return nullptr;
  try {
    return RunStatements(ListValueOf(body.get()), call);
  } catch (EScriptReturn& e) {
    // Caught by a non-const reference so that the value can be moved out. It was evaluated before
    // the throw and owes nothing to the frame that is given back here.
    return std::move(e.Value);
  } catch (const EScriptContinue&) {
    // CONTINUE and BREAK stop at the function's border: a function called from a loop that runs
    // BREAK outside a loop of its own ends itself with nil, and the caller's loop goes on.
    return nullptr;
  } catch (const EScriptBreak&) {
    return nullptr;
  }
}

TFunctionMacroDecl::TFunctionMacroDecl() { PlanKind = opUser; }

void TFunctionMacroDecl::GetResultType(TContext*, const TParams&, TValuePhys& type) { SetAnyType(type); }
void TFunctionMacroDecl::GetParamType(TContext*, std::string_view, TValuePhys& type) { SetAnyType(type); }

TFunctionParam::TFunctionParam() {
  PlanKind = opParam;
  NumberRun = Number;
  TruthRun = Truth;
  PeekRun = Peek;
}

TValue* TFunctionParam::Peek(TFunctionDecl* decl, TValueFunction*, TContext*, int32_t depth_left) {
  const auto* param = static_cast<TFunctionParam*>(decl);
  // The context passed in is that of the body using the parameter, so it is ignored. The argument
  // is read in the caller's context stored at the call, as in Number, Truth and Execute.
  return TryPeek(param->Arg, param->Context, depth_left);
}

bool TFunctionParam::Number(TFunctionDecl* decl, TValueFunction*, TContext*, int32_t depth_left, bool only_new,
                            Extended& number) {
  const auto* param = static_cast<TFunctionParam*>(decl);
  return TryNumber(param->Arg, param->Context, depth_left, only_new, number);
}

bool TFunctionParam::Truth(TFunctionDecl* decl, TValueFunction*, TContext*, int32_t depth_left, bool& truth) {
  const auto* param = static_cast<TFunctionParam*>(decl);
  return TryTruth(param->Arg, param->Context, depth_left, truth);
}

TValuePtr<> TFunctionParam::Execute(TContext*, const TParams&) {
  // The argument is evaluated anew at each use and its result is not remembered. A body that reads
  // the parameter twice runs the argument's side effects twice, and one that never reads it does
  // not run them at all.
  return Arg == nullptr ? nullptr : Arg->Evaluate(Context);
}

void TFunctionParam::GetResultType(TContext*, const TParams&, TValuePhys& type) {
  // Without an argument, as for the placeholders declared while a function is being parsed,
  // nothing is known about the type and any type is reported.
  if (Arg == nullptr) {
    SetAnyType(type);
    return;
  }
  Arg->GetType(Context, type);
}

void TFuncUnitSystem::RegisterFunctions(TContext* context) {
  // The ops that the declarations carry in PlanKind mean something only to this plan maker, so it
  // is installed together with them.
  SetPlanMaker(MakeSystemPlan);
  auto add = [context](std::unique_ptr<TFunctionDecl> decl) { DeclareFunction(context, std::move(decl)); };
  add(std::make_unique<TFD_Use>());
  add(std::make_unique<TFD_NewVar>());
  add(std::make_unique<TFD_Var>());
  add(std::make_unique<TFD_VarSet>());
  add(std::make_unique<TFD_Block>());
  add(std::make_unique<TFD_ForEach>());
  add(std::make_unique<TFD_While>());
  add(std::make_unique<TFD_Break>());
  add(std::make_unique<TFD_Continue>());
  add(std::make_unique<TFD_Return>());
  add(std::make_unique<TFD_Error>());
  add(std::make_unique<TFD_If>());
  add(std::make_unique<TFD_NewFunc>());
  add(std::make_unique<TFD_Not>());
  add(std::make_unique<TFD_Neg>());
  add(std::make_unique<TFD_Add>());
  add(std::make_unique<TFD_Sub>());
  add(std::make_unique<TFD_Mul>());
  add(std::make_unique<TFD_Div>());
  add(std::make_unique<TFD_And>());
  add(std::make_unique<TFD_Or>());
  add(std::make_unique<TFD_Equal>());
  add(std::make_unique<TFD_NotEqual>());
  add(std::make_unique<TFD_Less>());
  add(std::make_unique<TFD_LessEqual>());
  add(std::make_unique<TFD_More>());
  add(std::make_unique<TFD_MoreEqual>());
}

}  // namespace qx
