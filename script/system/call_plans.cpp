#include "script/system/call_plans.h"

#include <utility>
#include <vector>

#include "model/atoms/float_engine.h"
#include "script/core/typed_decl.h"
#include "script/system/block_context.h"
#include "script/system/system_unit.h"
#include "script/system/var_site.h"

namespace qx {

namespace {

enum TNodeKind : uint8_t {
  nkConst,    // a value that evaluates to itself (nil included)
  nkVar,      // VAR of a constant name
  nkSet,      // VARSET of a constant name whose variable exists
  nkArith,    // arg: TSystemArith
  nkCompare,  // arg: the accepted orders
  nkNot,
  nkNeg,
  nkLogic,  // arg: 1 AND, 0 OR
  nkIf,
  nkParam,  // a user function's parameter
  nkWhile,  // __WHILE
  nkForEach,  // __FOREACH
  nkOther,  // a call of another kind, run as it is
};

// One value of the planned tree: the root call is node 0, and every node's arguments come after it.
struct TNode {
  TNodeKind kind = nkConst;
  uint8_t arg = 0;
  // Its quick ways may know its number or truth: constants, variables, parameters and the
  // operators and conditions over them (a call of another kind never gives one).
  bool quick = true;
  // The calls the tree's run has entered when it comes to this value, the plan's own call not
  // counted (its root: 0): the nesting its calls run at.
  int32_t level = 0;
  int32_t a = -1, b = -1, c = -1;  // the argument nodes in the declaration's order (-1: absent)
  TValue* value = nullptr;         // the value itself (a call: the call)
  TFunctionDecl* decl = nullptr;   // the declaration found for the call
  const TSharedObj* decl_holder = nullptr;  // its holder, pinned while the call works
  TVarValueHolder* holder = nullptr;  // nkVar (nil: no such variable), nkSet
  TVarSite* site = nullptr;           // nkVar, nkSet: the call's site, which must still stand at each run
  int32_t loop = -1;                  // nkWhile, nkForEach: its body (TSystemPlan::loops_)
};

// What one run of a plan carries through its nodes.
struct TRun {
  TContext* context;
  bool dirty;  // a call of the run may have changed the contexts: the plan must be checked again
};

class TSystemPlan final : public TCallPlan {
public:
  explicit TSystemPlan(TContext* context) : context_(context) {}

  // Plans the call; false when the root is no call of a planned kind.
  bool Make(TValueFunction* call) {
    const int32_t root = Add(call, 0);
    if (nodes_[root].kind == nkOther || nodes_[root].kind == nkConst) return false;
    MadeFor(context_);
    return true;
  }

  // Plans one statement (a loop's body that is no block) for the plan's context.
  void MakeStatement(TValue* statement) {
    roots_.push_back(Add(statement, 0));
    MadeFor(context_);
  }

  // Plans a block's statements (the block's context is the plan's): each statement a root.
  void MakeStatements(TValueListSimple* statements) {
    statements_ = statements;
    planned_count_ = statements->Count();
    for (TValue* statement : statements->Items())
      if (statement != nullptr) roots_.push_back(Add(statement, 0));
    MadeFor(context_);
  }

  // The statements run as RunStatements runs them, in the context the plan fits, where the list
  // is the one planned. The variables' sites are checked at the first run of a loop's run
  // (sites_checked false): no host code that could change a name runs between the body's runs.
  void RunStatementsIn(TContext* context, bool& sites_checked) {
    if (!sites_checked) sites_checked = SitesStand();
    // One statement (MakeStatement) or a block's list of them.
    TValue* planned = statements_ != nullptr ? statements_ : nodes_[roots_[0]].value;
    if (!sites_checked || CallDepthLeft() <= height_ ||
        (statements_ != nullptr && statements_->Count() != planned_count_)) {
      if (statements_ != nullptr) RunStatements(statements_, context);
      else TFunctionDecl::EvalArg(planned, context);
      return;
    }
    TValuePtr<> keep = TValuePtr<>::Share(planned);
    TRunning running(*this);
    TRun run{context, false};
    for (const int32_t root : roots_) Value(root, run);
  }

  TValuePtr<> Run(TValueFunction* call, TContext* context) override {
    // A run that would nest deeper than calls may goes the way that raises the nesting error.
    if (CallDepthLeft() <= height_ || !SitesStand()) return call->EvaluateUnplanned(context);
    TValuePtr<> keep = TValuePtr<>::Share(call);
    TRunning running(*this);
    TRun run{context, false};
    return Value(0, run);
  }

  bool Number(TContext*, int32_t depth_left, bool only_new, Extended& number) override {
    if (depth_left <= height_ || !SitesStand()) return false;
    TRunning running(*this);
    return only_new ? NewNumber(0, depth_left, number) : NumberOf(0, depth_left, number);
  }

  bool Truth(TContext*, int32_t depth_left, bool& truth) override {
    if (depth_left <= height_ || !SitesStand()) return false;
    TRunning running(*this);
    return TruthOf(0, depth_left, truth);
  }

private:
  // --- making ---------------------------------------------------------------------------------

  // What a loop's plan keeps of its body: the block it runs and the plan of the block's statements,
  // made in the block's context when the body has run twice in a row there.
  struct TLoopBody {
    TValue* body = nullptr;               // the FUNC argument
    TValue* list = nullptr;               // __FOREACH: the LIST argument
    TValueFunction* block = nullptr;      // the body as a block of a list of statements, else nil
    TValueListSimple* statements = nullptr;
    std::unique_ptr<TSystemPlan> plan;
    TSeenTwice seen;  // the block's context as the body's runs found it
  };

  int32_t Add(TValue* value, int32_t level) {
    const auto index = static_cast<int32_t>(nodes_.size());
    nodes_.emplace_back();
    nodes_[index].value = value;
    nodes_[index].level = level;
    if (level + 1 > height_) height_ = level + 1;
    if (value == nullptr || value->Inline != TValue::kCall) {
      // Evaluates to itself.
      nodes_[index].quick = value != nullptr && (value->Inline == TValue::kInlineFloat || value->Inline == TValue::kInlineLogic);
      return index;
    }
    auto* call = static_cast<TValueFunction*>(value);
    call->MarkPlanned();
    TFunctionDecl* decl = call->ResolveDecl(context_);
    TNode node;
    node.value = value;
    node.level = level;
    node.decl = decl;
    node.decl_holder = call->ResolveHolder(context_);
    node.kind = nkOther;
    node.quick = false;
    const TSystemPlanKind kind = decl == nullptr ? spkNone : static_cast<TSystemPlanKind>(decl->PlanKind);
    const TParams& params = call->Params;
    switch (kind) {
      case spkVar:
        if (TVarSite* site = TVarSite::Of(params, LocaleUpper); site != nullptr && site->Stands()) {
          node.kind = nkVar;
          node.quick = true;
          node.site = site;
          sites_.push_back(site);
          node.holder = site->Find(context_);
        }
        break;
      case spkVarSet:
        if (TVarSite* site = TVarSite::Of(params, LocaleUpper); site != nullptr && site->Stands()) {
          if (TVarValueHolder* holder = site->Find(context_)) {
            node.kind = nkSet;
            node.site = site;
            sites_.push_back(site);
            node.holder = holder;
            node.a = Add(params.Find("VALUE"), level + 1);
          }
        }
        break;
      case spkArith:
      case spkCompare:
      case spkLogic:
        node.kind = kind == spkArith ? nkArith : kind == spkCompare ? nkCompare : nkLogic;
        node.arg = decl->PlanArg;
        node.a = Add(params.Find("A"), level + 1);
        node.b = Add(params.Find("B"), level + 1);
        node.quick = nodes_[node.a].quick && nodes_[node.b].quick;
        break;
      case spkNot:
      case spkNeg:
        node.kind = kind == spkNot ? nkNot : nkNeg;
        node.a = Add(params.Find("VAL"), level + 1);
        node.quick = nodes_[node.a].quick;
        break;
      case spkIf:
        node.kind = nkIf;
        node.a = Add(params.Find("LOGIC"), level + 1);
        node.b = Add(params.Find("TRUE"), level + 1);
        node.c = Add(params.Find("FALSE"), level + 1);
        break;
      case spkParam:
        node.kind = nkParam;
        node.quick = true;
        break;
      case spkWhile: {
        node.kind = nkWhile;
        node.a = Add(params.Find("COND"), level + 1);
        TLoopBody body;
        body.body = params.Find("FUNC");
        // The body's block is found from the loop's own context, which holds only the loop's
        // variables: what a look-up from here finds.
        if (body.body != nullptr && body.body->Inline == TValue::kCall) {
          auto* block = static_cast<TValueFunction*>(body.body);
          TFunctionDecl* block_decl = block->ResolveDecl(context_);
          TValue* list = block->Params.Find("LIST");
          TValueListCustom* list_value = list == nullptr || list->Inline == TValue::kCall ? nullptr : list->AsListValue();
          if (block_decl != nullptr && block_decl->PlanKind == spkBlock && list_value != nullptr &&
              list_value->AsSimpleList() != nullptr) {
            block->MarkPlanned();
            body.block = block;
            body.statements = list_value->AsSimpleList();
          }
        }
        node.loop = static_cast<int32_t>(loops_.size());
        loops_.push_back(std::move(body));
        break;
      }
      case spkForEach: {
        node.kind = nkForEach;
        node.a = -1;
        TLoopBody body;
        body.list = params.Find("LIST");
        body.body = params.Find("FUNC");
        node.loop = static_cast<int32_t>(loops_.size());
        loops_.push_back(std::move(body));
        break;
      }
      case spkBlock:
      case spkNone:
        break;
    }
    nodes_[index] = std::move(node);
    return index;
  }

  // --- quick ways: they change nothing, and answer false where the run must go its own way ------

  static bool FloatOf(const TValue* value, Extended& number) {
    if (value == nullptr || value->Inline != TValue::kInlineFloat) return false;
    number = static_cast<const TValueAtomIn<TAtomFloat>*>(value)->Atom.Value();
    return true;
  }
  static bool LogicOf(const TValue* value, bool& truth) {
    if (value == nullptr || value->Inline != TValue::kInlineLogic) return false;
    truth = static_cast<const TValueAtomIn<TAtomLogic>*>(value)->Atom.Value();
    return true;
  }
  // The value a variable node reads (borrowed; nil when none). Only where its site stands.
  static TValue* Held(const TNode& node) { return node.holder == nullptr ? nullptr : node.holder->Value.get(); }
  static TFunctionParam* ParamOf(const TNode& node) { return static_cast<TFunctionParam*>(node.decl); }

  // NumberOf with the leaves read in place: most operands are variables and constants.
  [[gnu::always_inline]] bool OperandNumber(int32_t index, int32_t depth_left, Extended& number) const {
    const TNode& node = nodes_[index];
    if (node.kind == nkVar) return FloatOf(Held(node), number);
    if (node.kind == nkConst) return FloatOf(node.value, number);
    return NumberOf(index, depth_left, number);
  }

  // The number the node's run would answer.
  bool NumberOf(int32_t index, int32_t depth_left, Extended& number) const {
    const TNode& node = nodes_[index];
    if (!node.quick) return false;
    switch (node.kind) {
      case nkConst:
        return FloatOf(node.value, number);
      case nkVar:
        return FloatOf(Held(node), number);
      case nkArith:
      case nkNeg:
        return NewNumber(index, depth_left, number);
      case nkParam: {
        TFunctionParam* param = ParamOf(node);
        return TryNumber(param->Arg, param->Context, depth_left - node.level - 1, false, number);
      }
      default:
        return false;
    }
  }

  // The number the node's run would answer as a new value (not one it shares).
  bool NewNumber(int32_t index, int32_t depth_left, Extended& number) const {
    const TNode& node = nodes_[index];
    if (!node.quick) return false;
    switch (node.kind) {
      case nkArith: {
        Extended a = 0, b = 0;
        if (!OperandNumber(node.a, depth_left, a) || !OperandNumber(node.b, depth_left, b)) return false;
        switch (static_cast<TSystemArith>(node.arg)) {
          case saAdd:
            number = a + b;
            return true;
          case saSub:
            number = a - b;
            return true;
          case saMul:
            number = a * b;
            return true;
          case saDiv:
            if (b == 0) return false;
            number = a / b;
            return true;
        }
        return false;
      }
      case nkNeg:
        if (!NumberOf(node.a, depth_left, number)) return false;
        number = -number;
        return true;
      case nkParam: {
        TFunctionParam* param = ParamOf(node);
        return TryNumber(param->Arg, param->Context, depth_left - node.level - 1, true, number);
      }
      default:
        return false;
    }
  }

  // The truth the node's run would answer as a logic value.
  bool TruthOf(int32_t index, int32_t depth_left, bool& truth) const {
    const TNode& node = nodes_[index];
    if (!node.quick) return false;
    switch (node.kind) {
      case nkConst:
        return LogicOf(node.value, truth);
      case nkVar:
        return LogicOf(Held(node), truth);
      case nkCompare: {
        Extended a = 0, b = 0;
        if (!OperandNumber(node.a, depth_left, a) || !OperandNumber(node.b, depth_left, b)) return false;
        // As two float atoms compare: equal within the float tolerance.
        const int order = FloatEquals(a, b) ? 1 : (a < b ? 0 : 2);
        truth = ((node.arg >> order) & 1U) != 0;
        return true;
      }
      case nkNot:
        if (!TruthOf(node.a, depth_left, truth)) return false;
        truth = !truth;
        return true;
      case nkLogic:
        if (!TruthOf(node.a, depth_left, truth)) return false;
        if (truth != (node.arg != 0)) return true;
        return TruthOf(node.b, depth_left, truth);
      case nkParam: {
        TFunctionParam* param = ParamOf(node);
        return TryTruth(param->Arg, param->Context, depth_left - node.level - 1, truth);
      }
      default:
        return false;
    }
  }

  // The value the node's run would answer shared, when it is one that evaluates to itself.
  TValue* Peek(int32_t index) const {
    const TNode& node = nodes_[index];
    TValue* value = node.kind == nkConst ? node.value : node.kind == nkVar ? Held(node) : nullptr;
    return value != nullptr && value->IsInlineAtom() ? value : nullptr;
  }

  // --- runs -----------------------------------------------------------------------------------

  // The node's call run as it would run without the plan, at its nesting.
  TValuePtr<> Unplanned(const TNode& node, TRun& run) {
    run.dirty = true;
    if (node.value == nullptr) return nullptr;
    TCallNestingBoost nesting(node.level);
    if (node.value->Inline == TValue::kCall)
      return static_cast<TValueFunction*>(node.value)->EvaluateUnplanned(run.context);
    return node.value->Evaluate(run.context);
  }

  // Every variable's site still stands for its call: a name's text changed in place (only a host
  // can do that, between runs) is seen at the start of the next run.
  bool SitesStand() const {
    for (const TVarSite* site : sites_)
      if (!site->Stands()) return false;
    return true;
  }

  // The plan still fits after what the run did so far (where it may have changed the contexts).
  bool Clean(TRun& run) const {
    if (!run.dirty) return true;
    if (!Fits(run.context)) return false;
    run.dirty = false;
    return true;
  }

  // The node's value as its run would answer it; an error without position from under a call is
  // placed at the call's end, as the call's run places it.
  TValuePtr<> Value(int32_t index, TRun& run) {
    const TNode& node = nodes_[index];
    if (node.kind == nkConst) return TValuePtr<>::Share(node.value);
    if (!Clean(run)) return Unplanned(node, run);
    try {
      return CallValue(index, node, run);
    } catch (...) {
      RethrowAsCall(node.value->EndPos);
    }
  }

  TValuePtr<> CallValue(int32_t index, const TNode& node, TRun& run) {
    switch (node.kind) {
      case nkConst:
        return TValuePtr<>::Share(node.value);
      case nkVar: {
        TValue* held = Held(node);
        if (held == nullptr) return nullptr;
        if (held->IsInlineAtom()) return TValuePtr<>::Share(held);
        // What VAR answers: the held value evaluated (a list answers itself).
        TValuePtr<> keep = TValuePtr<>::Share(held);
        run.dirty = true;
        TCallNestingBoost nesting(node.level + 1);
        return held->Evaluate(run.context);
      }
      case nkSet:
        return Set(node, run);
      case nkArith:
      case nkCompare: {
        if (node.quick) {
          if (node.kind == nkArith) {
            Extended number = 0;
            if (NewNumber(index, CallDepthLeft(), number)) return NewFloatValue(number);
          } else {
            bool truth = false;
            if (TruthOf(index, CallDepthLeft(), truth)) return NewLogicValue(truth);
          }
        }
        if (TValue* a = Peek(node.a))
          if (TValue* b = Peek(node.b)) return Compute(node, a, b);
        // Both arguments evaluated, then the operator's own work, as its run does it.
        TSharedObj::TPin pin(node.decl_holder);
        TValuePtr<> a = Value(node.a, run);
        TValuePtr<> b = Value(node.b, run);
        return static_cast<TFD_BinaryFunction*>(node.decl)->Finish(std::move(a), std::move(b));
      }
      case nkNeg: {
        Extended number = 0;
        if (NewNumber(index, CallDepthLeft(), number)) return NewFloatValue(number);
        TValuePtr<> a = Value(node.a, run);
        return NewFloatValue(-ScriptValueFloat(a.get()));
      }
      case nkNot: {
        bool truth = false;
        if (TruthOf(index, CallDepthLeft(), truth)) return NewLogicValue(truth);
        return NewLogicValue(!TruthValue(node.a, run));
      }
      case nkLogic: {
        bool truth = false;
        if (TruthOf(index, CallDepthLeft(), truth)) return NewLogicValue(truth);
        // AND stops at false, OR at true: B is then not evaluated.
        const bool a = TruthValue(node.a, run);
        if (a != (node.arg != 0)) return NewLogicValue(a);
        return NewLogicValue(TruthValue(node.b, run));
      }
      case nkIf:
        return Value(TruthValue(node.a, run) ? node.b : node.c, run);
      case nkParam: {
        TFunctionParam* param = ParamOf(node);
        run.dirty = true;
        if (param->Arg == nullptr) return nullptr;
        TCallNestingBoost nesting(node.level + 1);
        return param->Arg->Evaluate(param->Context);
      }
      case nkWhile:
        return While(node, run);
      case nkForEach:
        return ForEach(node, run);
      case nkOther:
        return Unplanned(node, run);
    }
    return nullptr;
  }

  // __WHILE: the loop's own context with its $RESULT, the condition read in the caller's
  // context before every run of the body in the loop's.
  TValuePtr<> While(const TNode& node, TRun& run) {
    TLoopBody& body = loops_[node.loop];
    TContext loop(run.context);
    SetScriptVar(&loop, ResultVar(), nullptr, true);
    bool sites_checked = false;
    try {
      for (;;) {
        if (!TruthValue(node.a, run)) break;
        try {
          // The body's block stands as planned while the plan fits (the condition may have
          // declared a function of the same name).
          RunBody(node, body, loop, sites_checked, Clean(run));
        } catch (const EScriptContinue&) {
        }
        // The body may have changed what the condition finds.
        run.dirty = true;
      }
    } catch (const EScriptBreak&) {
    }
    return LoopResult(loop);
  }

  // __FOREACH: the loop's own context with its $RESULT; the list evaluated there, then for each
  // element its value in $CUR and the body run there, by a plan of the body for the loop's context
  // from the second element on (the context stays as it is while the body leaves it so).
  TValuePtr<> ForEach(const TNode& node, TRun& run) {
    TLoopBody& body = loops_[node.loop];
    TContext loop(run.context);
    SetScriptVar(&loop, ResultVar(), nullptr, true);
    run.dirty = true;  // the list's and the body's runs may change anything
    TValuePtr<> list_value;
    {
      TCallNestingBoost nesting(node.level + 1);
      list_value = TFunctionDecl::EvalArg(body.list, &loop);
    }
    if (list_value == nullptr) return LoopResult(loop);
    TValueListCustom* list = ListValueOf(list_value.get());
    std::unique_ptr<TValueListIteratorCustom> it = list->CreateIterator();
    TVarValueHolder* current = nullptr;  // $CUR's holder in the loop's context, once it has one
    uint64_t current_changes = 0;        // the loop context's Changes when it was found
    std::unique_ptr<TSystemPlan> plan;   // the body's, for this run's loop context
    TSeenTwice seen;
    bool sites_checked = true;
    try {
      while (it->MoveNext()) {
        TValue* element = it->Current();
        TValuePtr<> value;
        if (element != nullptr) {
          TCallNestingBoost nesting(node.level + 1);
          value = element->Evaluate(&loop);
        }
        if (current != nullptr && loop.Changes() == current_changes) {
          // The holder SetScriptVar would keep: the new value goes in before the old one goes.
          TValuePtr<> old = std::exchange(current->Value, std::move(value));
        } else {
          SetScriptVar(&loop, CurVar(), std::move(value), true);
          TContext::TItemKind kind = TContext::ikOther;
          TContext* owner = nullptr;
          TObject* found = loop.FindItem(CurVar().Key(), true, owner, kind);
          current = kind == TContext::ikVariable ? static_cast<TVarValueHolder*>(found) : nullptr;
          current_changes = loop.Changes();
        }
        try {
          TCallNestingBoost nesting(node.level + 1);
          if (plan != nullptr && plan->Fits(&loop) && !plan->Running()) {
            plan->RunStatementsIn(&loop, sites_checked);
          } else if (body.body != nullptr && body.body->Inline == TValue::kCall && seen.Again(&loop) &&
                     (plan == nullptr || !plan->Running())) {
            // The body ran before in the loop's context as it stands: it gets a plan for it.
            plan = std::make_unique<TSystemPlan>(&loop);
            plan->MakeStatement(body.body);
            plan->RunStatementsIn(&loop, sites_checked);
          } else {
            TFunctionDecl::EvalArg(body.body, &loop);
          }
        } catch (const EScriptContinue&) {
        }
      }
    } catch (const EScriptBreak&) {
    }
    return LoopResult(loop);
  }

  // One run of a loop's body in the loop's context: a block of statements by its own plan where
  // one fits the block's context, else as the body's call runs.
  void RunBody(const TNode& node, TLoopBody& body, TContext& loop, bool& sites_checked, bool fitting) {
    if (body.block == nullptr || !fitting) {
      TCallNestingBoost nesting(node.level + 1);
      TFunctionDecl::EvalArg(body.body, &loop);
      return;
    }
    try {
      TKeptBlockContext block(body.block->Params, &loop);
      TContext* context = block.get();
      bool fits = body.plan != nullptr && body.plan->Fits(context);
      if (!fits) {
        // A block context seen twice in a row as it is gets a plan of the statements for it.
        if (body.seen.Again(context) && (body.plan == nullptr || !body.plan->Running())) {
          body.plan = std::make_unique<TSystemPlan>(context);
          body.plan->MakeStatements(body.statements);
          sites_checked = true;  // made just now
          fits = true;
        }
      }
      // The block's statements run where they would: below the loop's call and the block's.
      TCallNestingBoost nesting(node.level + 2);
      if (fits && !body.plan->Running())
        body.plan->RunStatementsIn(context, sites_checked);
      else
        RunStatements(body.statements, context);
    } catch (...) {
      RethrowAsCall(body.block->EndPos);
    }
  }

  // The truth of an argument's value as the call's run reads it (the quick way first).
  bool TruthValue(int32_t index, TRun& run) {
    bool truth = false;
    if (Clean(run) && TruthOf(index, CallDepthLeft(), truth)) return truth;
    TValuePtr<> value = Value(index, run);
    return ScriptValueLogic(value.get());
  }

  // A binary operator's work over two values that evaluate to themselves, as its run does it.
  static TValuePtr<> Compute(const TNode& node, TValue* a, TValue* b) {
    return static_cast<TFD_BinaryFunction*>(node.decl)
        ->Compute(static_cast<TValueAtomCustom*>(a)->GetAtom(), static_cast<TValueAtomCustom*>(b)->GetAtom());
  }

  // VARSET: the value, then the variable set where it lives.
  TValuePtr<> Set(const TNode& node, TRun& run) {
    Extended number = 0;
    if (NewNumber(node.a, CallDepthLeft(), number)) {
      // The quick way changed nothing, so the holder stands.
      return PutNumber(*node.holder, number);
    }
    TValuePtr<> value = Value(node.a, run);
    if (run.dirty && (!Fits(run.context) || !node.site->Stands())) {
      // The value's run changed the contexts: the variable is looked for again, as VARSET does.
      auto* call = static_cast<TValueFunction*>(node.value);
      if (TVarSite* site = TVarSite::Of(call->Params, LocaleUpper)) {
        PutByName(*site, run.context, value);
      } else {
        SetScriptVar(run.context, AnsiUpperCase(TFunctionDecl::GetParamText(call->Params, run.context, "NAME")),
                     value, false);
      }
      return value;
    }
    run.dirty = false;
    TValuePtr<> old = std::exchange(node.holder->Value, value);
    return value;
  }

  TContext* context_;
  std::vector<TNode> nodes_;
  std::vector<TLoopBody> loops_;
  std::vector<const TVarSite*> sites_;  // of the variables' nodes
  // A block's statements (MakeStatements): the list, how many it held, and their roots.
  TValueListSimple* statements_ = nullptr;
  int32_t planned_count_ = 0;
  std::vector<int32_t> roots_;
  int32_t height_ = 0;  // the deepest level of the nodes, plus one
};

}  // namespace

std::unique_ptr<TCallPlan> MakeSystemPlan(TValueFunction* call, TContext* context) {
  auto plan = std::make_unique<TSystemPlan>(context);
  if (!plan->Make(call)) return nullptr;
  return plan;
}

}  // namespace qx
