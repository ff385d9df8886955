#include "script/system/call_plans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/atoms/float_engine.h"
#include "platform/exceptions.h"
#include "script/core/typed_decl.h"
#include "script/system/block_context.h"
#include "script/system/plan_ops.h"
#include "script/system/system_unit.h"
#include "script/system/var_site.h"

namespace qx {

namespace {

// One value of the planned tree: the root call is node 0, and every node's arguments come after it.
struct TNode {
  // What the node does (plan_ops.h): opCall, opConst, opVar, opSet, the operators, opIf,
  // opParam, opBlock (a block of one statement, whose quick ways are the statement's), opUser (a
  // script function of one statement planned inline: its quick ways are the statement's, each
  // parameter read as the call's argument at that use), opStatements (a block of several
  // statements, each a node of 'items'), opWhile, opForEach, opElement (a = the list, b = the
  // index) and opAppend (a = the list, b = the value).
  TPlanOp op = opConst;
  uint8_t arg = 0;  // opCompare: the accepted orders
  // Its quick ways may know its number or truth: constants, variables, parameters and the
  // operators and conditions over them (a call of another kind never gives one).
  bool quick = true;
  // The calls the tree's run has entered when it comes to this value, the plan's own call not
  // counted (its root: 0): the nesting its calls run at.
  int32_t level = 0;
  int32_t a = -1, b = -1, c = -1;  // the argument nodes in the declaration's order (-1: absent)
  std::vector<int32_t> items;      // opStatements: its statements' nodes, in the list's order
  TValue* value = nullptr;         // the value itself (a call: the call)
  TFunctionDecl* decl = nullptr;   // the declaration found for the call
  const TSharedObj* decl_holder = nullptr;  // its holder, pinned while the call works
  TVarValueHolder* holder = nullptr;  // opVar (nil: no such variable), opSet
  TVarSite* site = nullptr;           // opVar, opSet: the call's site, which must still stand at each run
  TValueListSimple* list = nullptr;   // opBlock, opUser, opStatements: the list of the statements, which must still hold them
  int32_t loop = -1;                  // opWhile, opForEach: its body (TSystemPlan::loops_)
  int32_t parent = -1;                // the node whose call runs this one (-1: a root)
  // Its steps in the plan's value program, [begin, end): its value in its v register after them,
  // or its truth in its t register where its parent reads it as a truth (none for a constant
  // read as a value).
  uint16_t begin = 0, end = 0;
};

// What one run of a plan carries through its nodes: its registers (a value and a truth a node,
// the value program's, plan_ops.h), each run its own, and the pins of the operators whose
// arguments run. A truth register is always written before it is read.
class TRun {
public:
  TRun(TContext* run_context, size_t nodes) : context(run_context), count_(nodes) {
    if (nodes > kOnStack) {
      values_heap_ = std::make_unique<TValuePtr<>[]>(nodes);
      truths_heap_ = std::make_unique<uint8_t[]>(nodes);
      v = values_heap_.get();
      t = truths_heap_.get();
    } else {
      // Only the registers the plan has, on the stack.
      v = reinterpret_cast<TValuePtr<>*>(values_stack_);
      for (size_t k = 0; k < nodes; ++k) new (&v[k]) TValuePtr<>();
      t = truths_stack_;
    }
  }
  ~TRun() {
    if (count_ <= kOnStack)
      for (size_t k = 0; k < count_; ++k) v[k].~TValuePtr<>();
  }
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

  TContext* context;
  bool dirty = false;  // a call of the run may have changed the contexts: the plan must be checked again
  TValuePtr<>* v;
  uint8_t* t;
  std::vector<TSharedObj::TPin> pins;

private:
  static constexpr size_t kOnStack = 16;
  size_t count_;
  alignas(TValuePtr<>) unsigned char values_stack_[kOnStack * sizeof(TValuePtr<>)];
  uint8_t truths_stack_[kOnStack];
  std::unique_ptr<TValuePtr<>[]> values_heap_;
  std::unique_ptr<uint8_t[]> truths_heap_;
};

// The number of a float atom value, the truth of a logic one: false for any other value.
bool FloatOf(const TValue* value, Extended& number) {
  if (value == nullptr || value->Inline != TValue::kInlineFloat) return false;
  number = static_cast<const TValueAtomIn<TAtomFloat>*>(value)->Atom.Value();
  return true;
}
bool LogicOf(const TValue* value, bool& truth) {
  if (value == nullptr || value->Inline != TValue::kInlineLogic) return false;
  truth = static_cast<const TValueAtomIn<TAtomLogic>*>(value)->Atom.Value();
  return true;
}

// The variable holds a number (a float atom value).
bool HoldsNumber(const TVarValueHolder* holder) {
  const TValue* held = holder->Value.get();
  return held != nullptr && held->Inline == TValue::kInlineFloat;
}

// The list a variable holds (borrowed), as VAR answers it; nil where it holds none.
TValueListSimple* HeldList(const TVarValueHolder* holder) {
  TValue* held = holder->Value.get();
  if (held == nullptr || held->Inline == TValue::kCall) return nullptr;
  TValueListCustom* list = held->AsListValue();
  return list == nullptr ? nullptr : list->AsSimpleList();
}

// The element of a list at an index as LIST::GET reads the index (ScriptValueInt): borrowed, nil
// where the index is outside the list (where GET raises its error).
TValue* ElementAt(TValueListSimple* list, Extended index) {
  // The index cut toward zero, as the conversion reads it: -0.5 is element 0, of a list that has one.
  const Extended at = std::trunc(index);
  if (!(at >= 0) || at >= static_cast<Extended>(list->Items().size())) return nullptr;
  return list->Items()[static_cast<size_t>(at)];
}

// A program over registers (plan_ops.h), of one of two kinds, run by one runner (Rounds).
//
// A quick way's program (TProgram(true), made by TSystemPlan::Register for one node of a
// plan): the number or the truth the node's run would answer, computed without values in between.
// Its steps read each variable and each parameter's argument at the step, AND and OR stop where
// their calls stop, and it ends at opAnswer; a step the quick way does not take (an operand that
// is no number, a division by zero) ends the run without an answer, and the node runs the usual
// way. Runs of such a program change nothing in it (its registers are the run's own), so a run
// may come to it again through a parameter's argument.
//
// The program of a WHILE loop whose condition is numbers alone: comparisons, NOT, AND and OR over
// arithmetic on variables and number constants. Its statements that are numbers alone too (a
// VARSET of such arithmetic to a variable that exists, over variables that hold numbers) become
// steps over registers; every other statement runs by the plan of the statements, as the loop's
// own run would run it. The condition and the number statements read and write nothing but their
// variables and run no other call: the variables are read into registers at the start and after
// each other statement, and their numbers go back into the holders as the VARSETs would have left
// them before each other statement and when the loop ends or hands a step back to the plans.
//
// Every step is the plans' quick way of it (the same Extended arithmetic, the float atoms'
// comparison); a step the quick way does not take (a division by zero) is refused before it
// writes anything, and the plans run it with what follows.
class TProgram {
public:
  // Its steps (plan_ops.h).
  using TOpCode = TPlanOp;

  // A quick way's program ('at_step'), else a loop's.
  explicit TProgram(bool at_step = false) : at_step_(at_step) {}

  // --- making ---------------------------------------------------------------------------------

  // A quick way's program reads variables and arguments at their steps.
  bool AtStep() const { return at_step_; }
  // The number (truth: the truth) the variable holds when the step runs, into a new register.
  uint16_t ReadAtStep(TVarValueHolder* holder, bool truth) {
    loads_.push_back(holder);
    return Step(opVar, truth ? 1 : 0, 0, static_cast<uint16_t>(loads_.size() - 1), truth);
  }
  // The number (how 1: a new number; 2: the truth) of the parameter's argument, read as the
  // parameter's call at nesting 'level' reads it.
  uint16_t Argument(TFunctionParam* param, int32_t level, uint8_t how) {
    params_.push_back(TParamRead{param, level});
    return Step(opParam, how, 0, static_cast<uint16_t>(params_.size() - 1), how == 2);
  }
  // AND (stop_at false) and OR (true) over truth register 'a' and what the steps from here to
  // Land compute: those are skipped where 'a' decides.
  size_t Skip(uint16_t a, bool stop_at) {
    ops_.push_back(TOp{opSkip, static_cast<uint8_t>(stop_at ? 1 : 0), 0, a, 0});
    return ops_.size() - 1;
  }
  void Land(size_t skip, uint16_t truth) {
    ops_[skip].dst = truth;
    ops_[skip].b = static_cast<uint16_t>(ops_.size());
  }
  // IF over truth register 'condition': the steps of its true branch follow, those of its false
  // branch from Otherwise on, and both leave the answer in one register (Answered) before the
  // steps go on from EndIf. Only the branch taken runs: a step of the other is never refused.
  struct TBranch {
    size_t skip;  // the jump to the false branch
    size_t jump;  // the true branch's jump past the false one
    uint16_t answer;
    bool truth;
  };
  TBranch If(uint16_t condition, bool truth) {
    TBranch branch{};
    branch.truth = truth;
    branch.answer = truth ? ConstTruth(false) : Const(0);
    branch.skip = ops_.size();
    ops_.push_back(TOp{opSkip, 0, ConstTruth(false), condition, 0});
    return branch;
  }
  void Answered(const TBranch& branch, uint16_t reg) {
    ops_.push_back(TOp{opMove, static_cast<uint8_t>(branch.truth ? 1 : 0), branch.answer, reg, 0});
  }
  void Otherwise(TBranch& branch) {
    branch.jump = ops_.size();
    ops_.push_back(TOp{opJump, 0, 0, 0, 0});
    ops_[branch.skip].b = static_cast<uint16_t>(ops_.size());
  }
  uint16_t EndIf(const TBranch& branch) {
    ops_[branch.jump].b = static_cast<uint16_t>(ops_.size());
    return branch.answer;
  }
  // A quick way's program ends with its answer.
  void EndAnswer(uint16_t reg, bool truth) {
    ops_.push_back(TOp{opAnswer, static_cast<uint8_t>(truth ? 1 : 0), 0, reg, 0});
    condition_end_ = static_cast<uint32_t>(ops_.size());
  }

  // The register of the variable's number, read at the loop's start (and after each statement run
  // by the plan) where a step reads it.
  uint16_t Read(TVarValueHolder* holder) {
    const uint16_t reg = Var(holder);
    vars_[VarIndex(reg)].read = true;
    return reg;
  }
  uint16_t Const(Extended number) {
    if (!WholeNumber(number)) whole_ = false;
    numbers_.push_back(number);
    return static_cast<uint16_t>(numbers_.size() - 1);
  }
  // The number LIST::GET answers for the list the variable holds, at the index in register
  // 'index'.
  uint16_t Element(TVarValueHolder* holder, uint16_t index, bool truth = false) {
    return Step(opElement, truth ? 1 : 0, index, SourceOf(holder), truth);
  }
  // A statement of LIST::PUSH to the list the variable 'list' holds: of a new value of the number
  // in register 'number', or (shared) of the value the variable of that register holds, as its
  // own run pushes it.
  void AppendStatement(TVarValueHolder* list, uint16_t number, bool shared) {
    const uint16_t var = shared ? static_cast<uint16_t>(VarIndex(number)) : 0;
    ops_.push_back(TOp{opAppend, static_cast<uint8_t>(shared ? 1 : 0), var, number, SourceOf(list)});
    ends_.push_back(static_cast<uint32_t>(ops_.size()));
    tracked_ = true;
  }
  uint16_t ConstTruth(bool truth) {
    truths_.push_back(truth ? 1 : 0);
    return static_cast<uint16_t>(truths_.size() - 1);
  }
  // A step into a new register, a truth's or a number's; the condition's steps until
  // EndCondition, then each number statement's until its EndStatement.
  uint16_t Op(TOpCode code, uint8_t arg, uint16_t a, uint16_t b, bool truth) {
    if (code == opDiv) whole_ = false;
    return Step(code, arg, a, b, truth);
  }
  void EndCondition(uint16_t truth) {
    ops_.push_back(TOp{opTest, 0, 0, truth, 0});
    condition_end_ = static_cast<uint32_t>(ops_.size());
  }
  // The statements, numbered in their order from 0 (the plan's statements' order), end each with
  // one of these two. A number statement: its last step writes the variable's register instead of
  // its own, and marks it written.
  void EndStatement(TVarValueHolder* holder) {
    const uint16_t reg = Var(holder);
    TVarReg& var = vars_[VarIndex(reg)];
    if (var.first_write < 0) var.first_write = static_cast<int32_t>(ends_.size());
    ops_.back().dst = reg;
    ops_.back().arg = kMarks;
    ends_.push_back(static_cast<uint32_t>(ops_.size()));
  }
  // A number statement that is a branch of an IF statement: its last step writes the variable's
  // register and marks it written, as EndStatement's does, but only where the branch runs, so the
  // steps mark what they write; the IF's statement ends after both branches (EndIfStatement).
  void EndBranchStatement(TVarValueHolder* holder) {
    ops_.back().dst = Var(holder);
    ops_.back().arg = kMarks;
    tracked_ = true;
  }
  void EndIfStatement() { ends_.push_back(static_cast<uint32_t>(ops_.size())); }
  // A statement that runs by the plan.
  void PlanStatement() {
    ops_.push_back(TOp{opPlan, 0, 0, static_cast<uint16_t>(ends_.size()), 0});
    ends_.push_back(static_cast<uint32_t>(ops_.size()));
    planned_ = true;
    tracked_ = true;
  }
  // After the last statement.
  void EndRound() { ops_.push_back(TOp{opRound, 0, 0, 0, 0}); }
  // Statement 'statement', which runs by the plan, stands apart: it neither reads nor sets a
  // variable the steps read or write and runs nothing but the plan's own kinds, so it can change
  // no context and no register's variable, save by an effect its run reports
  // (TSteps::Statement's 'clean').
  void MarkApart(int32_t statement) {
    for (TOp& op : ops_)
      if (op.code == opPlan && op.a == statement) op.arg = kApart;
  }
  // A parenthesised expression's block or an inline function's body the program sees through,
  // which must still hold its one statement when the program runs.
  void Keep(const TValueListSimple* list, int32_t statements = 1) { lists_.push_back(TKept{list, statements}); }
  // A branch of several number statements (IfStatement) saves the registers of the variables they
  // write, with their written marks, before its steps (SaveBranch) and puts them back where a step
  // of it is refused (until EndSave): the IF handed back then runs whole, as if none of it had run.
  size_t SaveBranch(const std::vector<TVarValueHolder*>& holders) {
    TSaved saved;
    saved.begin = static_cast<uint32_t>(ops_.size());
    for (TVarValueHolder* holder : holders) {
      const uint16_t reg = Var(holder);
      if (std::any_of(saved.regs.begin(), saved.regs.end(), [&](const TSavedReg& r) { return r.reg == reg; })) continue;
      const uint16_t shadow = Const(0);
      ops_.push_back(TOp{opMove, kSave, shadow, reg, 0});
      saved.regs.push_back(TSavedReg{reg, shadow});
    }
    saves_.push_back(std::move(saved));
    return saves_.size() - 1;
  }
  void EndSave(size_t save) { saves_[save].end = static_cast<uint32_t>(ops_.size()); }
  // The registers fit their 16-bit numbers.
  bool Fits() const { return numbers_.size() < 0xFFFF && truths_.size() < 0xFFFF && ends_.size() < 0xFFFF; }
  // Some statement runs by the plan.
  bool Planned() const { return planned_; }
  // The register the steps read the variable's number from; -1 where they read none.
  int32_t ReadRegister(const TVarValueHolder* holder) const {
    for (const TVarReg& var : vars_)
      if (var.holder == holder && var.read) return var.reg;
    return -1;
  }
  // Puts a number into a read register between rounds (TSteps::Stand), as Read would have read it;
  // false where a run over integers cannot take it.
  bool Put(int32_t reg, Extended number) {
    if (whole_run_) return WholeOf(number, wholes_[static_cast<size_t>(reg)]);
    numbers_[static_cast<size_t>(reg)] = number;
    return true;
  }
  // The variable has a register.
  bool HasRegister(const TVarValueHolder* holder) const {
    for (const TVarReg& var : vars_)
      if (var.holder == holder) return true;
    for (const TSource& source : sources_)
      if (source.holder == holder) return true;
    return false;
  }

  // A plan's value program, made step by step as the plan's nodes are (TSystemPlan::Add).
  size_t Size() const { return ops_.size(); }
  size_t Emit(TOpCode code, uint8_t arg, uint16_t dst, uint16_t a, uint16_t b = 0) {
    ops_.push_back(TOp{code, arg, dst, a, b});
    return ops_.size() - 1;
  }
  TPlanStep& At(size_t step) { return ops_[step]; }
  const TPlanStep& At(size_t step) const { return ops_[step]; }
  // Drops the steps from 'size' on (those of a node's arguments that only its quick ways read).
  void Truncate(size_t size) { ops_.resize(size); }

  // --- runs -----------------------------------------------------------------------------------

  // opSkip's work in every program: true where t[a] is arg, with t[dst] = arg (the steps then go
  // on at step b).
  [[gnu::always_inline]] static bool Skips(const TPlanStep& op, uint8_t* const t) {
    if (t[op.a] != op.arg) return false;
    t[op.dst] = op.arg;
    return true;
  }

  // A run of a value program's steps from 'first' until 'last', over the run's registers.
  template <typename TStepsT>
  void Values(TValuePtr<>* v, uint8_t* t, size_t first, size_t last, TStepsT& steps) const {
    const_cast<TProgram*>(this)->Rounds<TValuePtr<>, false>(v, t, nullptr, 0, steps, first, last);
  }

  // A quick way's run: its answer, false where a step did not take the quick way (or a
  // parenthesised expression's block no longer holds its statement). 'depth_left' is the nesting
  // the node's call runs at, as TryNumber takes it.
  bool Answer(int32_t depth_left, Extended* number, bool* truth) const {
    if (!ListsStand()) return false;
    // The run's own registers, the constants in them.
    constexpr size_t kOnStack = 24;
    Extended n_stack[kOnStack];
    uint8_t t_stack[kOnStack];
    TSource s_stack[4];
    std::vector<Extended> n_heap;
    std::vector<uint8_t> t_heap;
    std::vector<TSource> s_heap;
    Extended* n = n_stack;
    uint8_t* t = t_stack;
    TSource* sources = s_stack;
    if (numbers_.size() > kOnStack) n = (n_heap = numbers_).data();
    else std::copy(numbers_.begin(), numbers_.end(), n);
    if (truths_.size() > kOnStack) t = (t_heap = truths_).data();
    else std::copy(truths_.begin(), truths_.end(), t);
    if (sources_.size() > std::size(s_stack)) {
      s_heap.resize(sources_.size());
      sources = s_heap.data();
    }
    // Each list as its variable holds it now; none where it holds none (opElement is then refused).
    for (size_t k = 0; k < sources_.size(); ++k) sources[k] = TSource{sources_[k].holder, HeldList(sources_[k].holder)};
    struct TNone final : TSteps {
    } none;
    const TOutcome outcome =
        const_cast<TProgram*>(this)->Rounds<Extended, false>(n, t, sources, depth_left, none);
    if (outcome.end != endAnswer) return false;
    if (truth != nullptr) *truth = t[outcome.statement] != 0;
    else *number = n[outcome.statement];
    return true;
  }

  // Reads the variables' numbers: false where a variable a step reads holds no number (or a
  // parenthesised expression's block no longer holds its statement). Where the program has no
  // division and every number it starts from is whole, it runs over 64-bit integers.
  bool Load() {
    if (!ListsStand()) return false;
    bool whole = whole_;
    if (!Read(whole)) return false;
    written_.assign(numbers_.size(), 0);
    rounds_ = 0;
    whole_run_ = whole;
    if (whole) {
      // The constants and the steps' own registers (the variables' were read whole).
      for (size_t reg = 0; reg < numbers_.size(); ++reg)
        if (!IsRead(reg)) WholeOf(numbers_[reg], wholes_[reg]);
    }
    return true;
  }

  // What a run of rounds came to.
  enum TEnd : uint8_t {
    endFalse,      // the condition is false: the loop is over
    endCondition,  // a step of the condition must run the usual way
    endStatement,  // a step of a number statement must (TOutcome::statement), with the rest of its round
    endAfter,      // statement TOutcome::statement ran by the plan: the rest of its round runs the usual way
    endGuard,      // after a round the plans no longer fit their contexts
    endAnswer,     // a quick way's program answered (TOutcome::statement: its register)
  };
  struct TOutcome {
    TEnd end;
    int32_t statement;
  };
  // What the rounds need of the plans: the run of a statement by the plan (false where it left its
  // round by CONTINUE; 'clean' false where its run may have changed the contexts), and the guard
  // of a round, or of what follows a statement run by the plan.
  class TSteps {
  public:
    // A program without statements run by the plan never asks.
    virtual bool Statement(int32_t /*statement*/, bool& /*clean*/) { return true; }
    // A quick way's program never asks.
    virtual bool Stand() { return false; }

  protected:
    ~TSteps() = default;
  };
  // Runs rounds from the condition on. Every number a run wrote is in its holder when it ends,
  // by an error of a statement run by the plan too.
  TOutcome RunRounds(TSteps& steps) {
    TOutcome outcome{};
    try {
      uint8_t* const t = truths_.data();
      const TSource* const sources = sources_.data();
      constexpr int32_t kNoArguments = 0;  // a loop's steps read no parameter
      if (tracked_)
        outcome = whole_run_ ? Rounds<int64_t, true>(wholes_.data(), t, sources, kNoArguments, steps)
                             : Rounds<Extended, true>(numbers_.data(), t, sources, kNoArguments, steps);
      else
        outcome = whole_run_ ? Rounds<int64_t, false>(wholes_.data(), t, sources, kNoArguments, steps)
                             : Rounds<Extended, false>(numbers_.data(), t, sources, kNoArguments, steps);
    } catch (...) {
      Store();
      throw;
    }
    // A program of number statements alone has written, by the end, what its rounds run whole
    // and the statements before the one it ended at wrote.
    if (!tracked_)
      for (const TVarReg& var : vars_)
        if (var.first_write >= 0 && (rounds_ > 0 || (outcome.end == endStatement && var.first_write < outcome.statement)))
          written_[var.reg] = 1;
    Store();
    return outcome;
  }

private:
  static constexpr uint8_t kMarks = 1;  // TOp::arg of a number statement's last step
  static constexpr uint8_t kApart = 1;  // TOp::arg of opPlan: PlanStatement's 'apart'
  static constexpr uint8_t kSave = 2;   // TOp::arg of opMove: a number saved with its written mark

  // A list the program sees through and the statements it must still hold.
  struct TKept {
    const TValueListSimple* list;
    int32_t statements;
  };
  bool ListsStand() const {
    for (const TKept& kept : lists_)
      if (kept.list->Count() != kept.statements) return false;
    return true;
  }
  // The registers a branch of several statements saved (SaveBranch), for its steps [begin, end).
  struct TSavedReg {
    uint16_t reg, shadow;
  };
  struct TSaved {
    uint32_t begin = 0, end = 0;
    std::vector<TSavedReg> regs;
  };

  using TOp = TPlanStep;
  struct TVarReg {
    TVarValueHolder* holder;
    uint16_t reg;
    bool read;
    int32_t first_write;  // the first statement that writes it, -1: none
  };
  // A variable that holds the list opElement reads, and that list as it was last read.
  struct TSource {
    TVarValueHolder* holder;
    TValueListSimple* list;
  };
  // A parameter opParam reads, and the nesting its call runs at.
  struct TParamRead {
    TFunctionParam* param;
    int32_t level;
  };

  // The source of the list the variable holds.
  uint16_t SourceOf(TVarValueHolder* holder) {
    size_t source = 0;
    while (source < sources_.size() && sources_[source].holder != holder) ++source;
    if (source == sources_.size()) sources_.push_back(TSource{holder, nullptr});
    return static_cast<uint16_t>(source);
  }

  // A step into a new register, a truth's or a number's.
  uint16_t Step(TOpCode code, uint8_t arg, uint16_t a, uint16_t b, bool truth) {
    const uint16_t dst = truth ? ConstTruth(false) : Const(0);
    ops_.push_back(TOp{code, arg, dst, a, b});
    return dst;
  }

  uint16_t Var(TVarValueHolder* holder) {
    for (const TVarReg& var : vars_)
      if (var.holder == holder) return var.reg;
    const uint16_t reg = Const(0);
    vars_.push_back(TVarReg{holder, reg, false, -1});
    return reg;
  }
  bool IsRead(size_t reg) const {
    for (const TVarReg& var : vars_)
      if (var.reg == reg) return var.read;
    return false;
  }
  size_t VarIndex(uint16_t reg) const {
    size_t index = 0;
    while (vars_[index].reg != reg) ++index;
    return index;
  }
  // The read variables' numbers into the Extended registers, and into the integer ones while
  // 'whole' is set ('whole' cleared where one is not whole); the source lists read afresh.
  bool Read(bool& whole) {
    for (TSource& source : sources_)
      if ((source.list = HeldList(source.holder)) == nullptr) return false;
    if (whole) wholes_.resize(numbers_.size());
    for (const TVarReg& var : vars_) {
      if (!var.read) continue;
      if (!HoldsNumber(var.holder)) return false;
      const Extended number = static_cast<const TValueAtomIn<TAtomFloat>*>(var.holder->Value.get())->Atom.Value();
      numbers_[var.reg] = number;
      if (whole && !WholeOf(number, wholes_[var.reg])) whole = false;
    }
    return true;
  }
  // After a statement run by the plan: the read variables' numbers into the registers of the run's
  // kind; false where one no longer holds a number of that kind.
  bool Reread() {
    bool whole = whole_run_;
    return Read(whole) && whole == whole_run_;
  }
  // Puts the numbers the steps wrote since the registers were last read back into their holders.
  void Store() {
    for (const TVarReg& var : vars_) Store(var);
  }
  void Store(const TVarReg& var) {
    if (written_[var.reg] == 0) return;
    written_[var.reg] = 0;
    const Extended number = whole_run_ ? static_cast<Extended>(wholes_[var.reg]) : numbers_[var.reg];
    TValuePtr<> kept = PutNumber(*var.holder, number);
  }

  // A whole number well inside the 64-bit integers' range, as that integer. A sum, a difference
  // or a product of integers that still fits them is the Extended one exactly (its 64-bit
  // mantissa holds every such integer), and their comparison is the float atoms' one. Negative
  // zero is none: the integers have no sign for it.
  //
  // Shifted by 1.5 * 2^63 the number lies in [2^63, 2^64), where the mantissa's last bit is 1:
  // the shift rounds it to a whole number and keeps that in the mantissa, so shifting back gives
  // the number again exactly when it was whole (no truncation through the x87 control word).
  static bool WholeOf(Extended number, int64_t& whole) {
    constexpr Extended kLimit = 4611686018427387904.0L;        // 2^62
    constexpr Extended kShift = 13835058055282163712.0L;       // 1.5 * 2^63
    constexpr uint64_t kShiftBits = 13835058055282163712ULL;   // its mantissa
    if (!(number > -kLimit && number < kLimit)) return false;  // NaN too
    const Extended shifted = number + kShift;
    if (shifted - kShift != number || (number == 0 && std::signbit(number))) return false;
    uint64_t mantissa = 0;
    std::memcpy(&mantissa, &shifted, sizeof(mantissa));  // the first 8 bytes (platform/extended.h)
    whole = static_cast<int64_t>(mantissa - kShiftBits);
    return true;
  }
  static bool WholeNumber(Extended number) {
    int64_t whole = 0;
    return WholeOf(number, whole);
  }

  // The rounds over registers of either kind. Over integers a step whose Extended result would
  // not be what they hold (one outside their range, a negative zero) is refused before it writes.
  // With statements run by the plan (kMixed), each number statement marks its variable written;
  // without, what was written follows from where the run ended (RunRounds).
  //
  // A plan's value program (TNumber a value reference: its registers own what they hold) runs its
  // steps from 'first' until 'last', each by its op's value step in the plan's op table (TStepsT's
  // Step), the jumps by the same work as in the other programs (Skips). It notes the step it is
  // at in steps.at, so that an error is raised as that step's call raises it.
  template <typename TNumber, bool kMixed, typename TStepsT>
  [[gnu::noinline]] TOutcome Rounds(TNumber* const n, uint8_t* const t, const TSource* const sources, int32_t depth_left,
                  TStepsT& steps, size_t first = 0, size_t last = 0) {
    constexpr bool kValues = std::is_same_v<TNumber, TValuePtr<>>;
    constexpr bool kWhole = std::is_same_v<TNumber, int64_t>;
    const TOp* const ops = ops_.data();
    if constexpr (kValues) {
      for (size_t i = first; i != last; ++i) {
        steps.at = i;
        if (const size_t next = steps.Step(ops[i]); next != 0) i = next - 1;
      }
      return TOutcome{endAnswer, -1};
    } else {
    uint8_t* const w = written_.data();
    for (size_t i = first;; ++i) {
      const TOp& op = ops[i];
      switch (op.code) {
        // Each with its op known, so that Arith comes down to its one operator.
        case opAdd:
          if (!Arith(opAdd, n[op.a], n[op.b], n[op.dst])) return Refuse(n, i);
          if constexpr (kMixed) w[op.dst] |= op.arg;
          break;
        case opSub:
          if (!Arith(opSub, n[op.a], n[op.b], n[op.dst])) return Refuse(n, i);
          if constexpr (kMixed) w[op.dst] |= op.arg;
          break;
        case opMul:
          if (!Arith(opMul, n[op.a], n[op.b], n[op.dst])) return Refuse(n, i);
          if constexpr (kMixed) w[op.dst] |= op.arg;
          break;
        case opDiv:  // never made over integers: a division keeps the program in Extended
          if (!Arith(opDiv, n[op.a], n[op.b], n[op.dst])) return Refuse(n, i);
          if constexpr (kMixed) w[op.dst] |= op.arg;
          break;
        case opNeg:
          if (!Negate(n[op.a], n[op.dst])) return Refuse(n, i);
          if constexpr (kMixed) w[op.dst] |= op.arg;
          break;
        case opCompare:
          t[op.dst] = Accepts(op.arg, CompareNumbers(n[op.a], n[op.b])) ? 1 : 0;
          break;
        case opNot:
          t[op.dst] = t[op.a] ^ 1U;
          break;
        // Both sides are taken: a step of either changes nothing, and one refused hands the
        // whole condition back to the plans, which stop where AND and OR stop.
        case opAnd:
          t[op.dst] = t[op.a] & t[op.b];
          break;
        case opOr:
          t[op.dst] = t[op.a] | t[op.b];
          break;
        case opElement: {
          TValueListSimple* const list = sources[op.b].list;
          if (list == nullptr) return Refuse(n, i);
          TValue* element = nullptr;
          if constexpr (kWhole) {
            const std::vector<TValue*>& items = list->Items();
            if (n[op.a] >= 0 && static_cast<uint64_t>(n[op.a]) < items.size()) element = items[static_cast<size_t>(n[op.a])];
          } else {
            element = ElementAt(list, n[op.a]);
          }
          if (op.arg == 1) {
            // Its truth (a quick way's step).
            bool truth = false;
            if (!LogicOf(element, truth)) return Refuse(n, i);
            t[op.dst] = truth ? 1 : 0;
            break;
          }
          if (element == nullptr || element->Inline != TValue::kInlineFloat) return Refuse(n, i);
          const Extended number = static_cast<const TValueAtomIn<TAtomFloat>*>(element)->Atom.Value();
          if constexpr (kWhole) {
            if (!WholeOf(number, n[op.dst])) return Refuse(n, i);
          } else {
            n[op.dst] = number;
          }
          break;
        }
        case opVar: {
          // A quick way's step (the variables of a loop's program are read into its registers).
          const TValue* held = loads_[op.b]->Value.get();
          if (op.arg == 1) {
            bool truth = false;
            if (!LogicOf(held, truth)) return Refuse(n, i);
            t[op.dst] = truth ? 1 : 0;
          } else {
            Extended number = 0;
            if (!FloatOf(held, number)) return Refuse(n, i);
            if constexpr (kWhole) return Refuse(n, i);
            else n[op.dst] = number;
          }
          break;
        }
        case opParam: {
          // A quick way's step: the argument as the parameter's call reads it, one call deeper.
          const TParamRead& read = params_[op.b];
          const int32_t below = depth_left - read.level - 1;
          if (op.arg == 2) {
            bool truth = false;
            if (!TryTruth(read.param->Arg, read.param->Context, below, truth)) return Refuse(n, i);
            t[op.dst] = truth ? 1 : 0;
          } else {
            Extended number = 0;
            if (!TryNumber(read.param->Arg, read.param->Context, below, op.arg == 1, number)) return Refuse(n, i);
            if constexpr (kWhole) return Refuse(n, i);
            else n[op.dst] = number;
          }
          break;
        }
        case opSkip:
          if (Skips(op, t)) i = static_cast<size_t>(op.b) - 1;
          break;
        case opJump:
          i = static_cast<size_t>(op.b) - 1;
          break;
        case opAppend: {
          TValueListSimple* const list = sources[op.b].list;
          // A list the parser made is refused by Add: its error is the call's to raise.
          if (list == nullptr || list->IsConst != 0) return Refuse(n, i);
          if (op.arg == 1) {
            // What the variable holds, its number put into it first where a step wrote one.
            const TVarReg& var = vars_[op.dst];
            Store(var);
            list->Add(TValuePtr<>::Share(var.holder->Value.get()));
          } else {
            list->Add(NewFloatValue(static_cast<Extended>(n[op.a])));
          }
          break;
        }
        case opMove:
          if (op.arg == 1) {
            t[op.dst] = t[op.a];
          } else {
            n[op.dst] = n[op.a];
            if (op.arg == kSave) w[op.dst] = w[op.a];
          }
          break;
        case opAnswer:
          return TOutcome{endAnswer, static_cast<int32_t>(op.a)};
        case opTest:
          if (t[op.a] == 0) return TOutcome{endFalse, -1};
          break;
        case opPlan: {
          bool clean = true;
          if (op.arg == kApart) {
            // None of the registers' variables is its: they stay as they are.
            steps.Statement(op.a, clean);
            if (clean) break;
            Store();
          } else {
            // The statement reads and writes the holders.
            Store();
          }
          const bool whole_round = op.arg == kApart || steps.Statement(op.a, clean);
          const bool stands = steps.Stand() && Reread();
          if (!whole_round) {
            // Left by CONTINUE: the round is over.
            if (!stands) return TOutcome{endGuard, -1};
            i = ops_.size() - 2;
          } else if (!stands) {
            return TOutcome{endAfter, op.a};
          }
          break;
        }
        case opRound:
          SpendStep();
          ++rounds_;
          if (!steps.Stand()) return TOutcome{endGuard, -1};
          i = static_cast<size_t>(-1);
          break;
        default:
          // No step of a program over registers (a value step): the plans take it.
          return Refuse(n, i);
      }
    }
    }
  }

  // Refused(index), after a branch of several statements put back what its steps before it wrote.
  template <typename TNumber>
  TOutcome Refuse(TNumber* const n, size_t index) {
    for (const TSaved& saved : saves_) {
      if (index < saved.begin || index >= saved.end) continue;
      for (const TSavedReg& r : saved.regs) {
        n[r.reg] = n[r.shadow];
        written_[r.reg] = written_[r.shadow];
      }
    }
    return Refused(index);
  }

  // The end at the step ops_[index], refused before it wrote.
  TOutcome Refused(size_t index) const {
    if (index < condition_end_) return TOutcome{endCondition, -1};
    const auto statement = std::upper_bound(ends_.begin(), ends_.end(), index) - ends_.begin();
    return TOutcome{endStatement, static_cast<int32_t>(statement)};
  }

  std::vector<Extended> numbers_;  // the variables', the constants' and the steps' numbers
  std::vector<int64_t> wholes_;    // the same as integers, in a run over them
  std::vector<uint8_t> written_;   // by register: written since the registers were last read
  bool whole_ = true;              // no division, and every constant whole (WholeNumber)
  bool whole_run_ = false;         // this run is over integers
  bool planned_ = false;           // some statement runs by the plan
  bool tracked_ = false;           // the steps mark what they write (a statement runs by the plan or appends)
  int64_t rounds_ = 0;             // the rounds run whole since Load
  std::vector<uint8_t> truths_;
  std::vector<TVarReg> vars_;
  std::vector<TSource> sources_;
  std::vector<TVarValueHolder*> loads_;  // the variables opVar reads
  std::vector<TParamRead> params_;       // the parameters opParam reads
  bool at_step_ = false;                 // a quick way's program
  std::vector<TKept> lists_;
  std::vector<TSaved> saves_;
  std::vector<TOp> ops_;
  uint32_t condition_end_ = 0;      // the condition's steps and its test end here
  std::vector<uint32_t> ends_;      // each statement's end in ops_
};

class TSystemPlan final : public TCallPlan {
public:
  explicit TSystemPlan(TContext* context) : context_(context), at_(context) {}

  // Plans the call; false when the root is no call of a planned kind.
  bool Make(TValueFunction* call) {
    const int32_t root = Add(call, 0);
    if (nodes_[root].op == opCall || nodes_[root].op == opConst || too_big_) return false;
    MadeFor(context_);
    return true;
  }

  // Plans one statement (a loop's body that is no block) for the plan's context.
  void MakeStatement(TValue* statement) {
    roots_.push_back(Add(statement, 0));
    root_items_.push_back(0);
    MadeFor(context_);
  }

  // Plans a block's statements (the block's context is the plan's): each statement a root.
  void MakeStatements(TValueListSimple* statements) {
    statements_ = statements;
    planned_count_ = statements->Count();
    for (size_t item = 0; item < statements->Items().size(); ++item) {
      if (TValue* statement = statements->Items()[item]) {
        roots_.push_back(Add(statement, 0));
        root_items_.push_back(item);
      }
    }
    MadeFor(context_);
  }

  // The statements run as RunStatements runs them from the list's item 'first' on (a block's; 0
  // for one statement), in the context the plan fits, where the list is the one planned. The
  // variables' sites are checked at the first run of a loop's run (sites_checked false): no host
  // code that could change a name runs between the body's runs.
  void RunStatementsIn(TContext* context, bool& sites_checked, size_t first = 0) {
    if (!sites_checked) sites_checked = SitesStand();
    // One statement (MakeStatement) or a block's list of them.
    TValue* planned = statements_ != nullptr ? statements_ : nodes_[roots_[0]].value;
    if (!sites_checked || CallDepthLeft() <= height_ || !ListStands() || too_big_) {
      if (statements_ != nullptr) RunStatements(statements_, context, first);
      else if (first == 0) TFunctionDecl::EvalArg(planned, context);
      return;
    }
    TValuePtr<> keep = TValuePtr<>::Share(planned);
    TRunning running(*this);
    TRun run(context, nodes_.size());
    for (size_t k = 0; k < roots_.size(); ++k)
      if (root_items_[k] >= first) Value(roots_[k], run);
  }

  TValuePtr<> Run(TValueFunction* call, TContext* context) override {
    // A run that would nest deeper than calls may goes the way that raises the nesting error.
    if (CallDepthLeft() <= height_ || !SitesStand()) return call->EvaluateUnplanned(context);
    TValuePtr<> keep = TValuePtr<>::Share(call);
    TRunning running(*this);
    TRun run(context, nodes_.size());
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

  // The op table holds one row an op, in the ops' order.
  static constexpr bool RowsInOrder();

private:
  // --- making ---------------------------------------------------------------------------------

  // What a FOREACH keeps of its body's program over registers.
  struct TElementRun {
    std::unique_ptr<TProgram> numbers;
    const TSystemPlan* made_for = nullptr;
    uint8_t refused = 0;
  };

  // What a loop's plan keeps of its body: the block it runs and the plan of the block's statements,
  // made in the block's context when the body has run twice in a row there.
  struct TLoopBody {
    TValue* body = nullptr;               // the FUNC argument
    TValue* list = nullptr;               // __FOREACH: the LIST argument
    TValueFunction* block = nullptr;      // the body as a block of a list of statements, else nil
    TValueListSimple* statements = nullptr;
    std::unique_ptr<TSystemPlan> plan;
    TSeenTwice seen;  // the block's context as the body's runs found it
    // The loop's program over registers (WHILE), made for the plan of the statements it was made
    // with where the loop is one of numbers alone; after a few rounds handed back it is not tried.
    std::unique_ptr<TProgram> numbers;
    const TSystemPlan* numbers_for = nullptr;
    uint8_t numbers_refused = 0;
    // __FOREACH: the loop's context kept from its last run, holding its $RESULT and $CUR alone (both
    // nil between runs), with $CUR's holder and the context's Changes once that was stored; the
    // plan of the body (plan, seen) is made for it, and the body's program over registers.
    std::unique_ptr<TContext> kept;
    TVarValueHolder* kept_current = nullptr;
    uint64_t kept_changes = 0;
    TElementRun elements;
  };

  // A script function's call planned inline (opUser): while its statement is planned, names are
  // found from the frame the call's run would find them from, and each use of a parameter plans
  // the call's argument in the caller's context in its place.
  struct TInline {
    const std::vector<TFunctionParam*>& params;  // the frame's, in ParamNames order
    const std::vector<std::string>& names;       // ParamNames
    const TParams& args;                         // the call's arguments
    TContext* caller;
  };

  // The one statement of a list that holds only it; nil for any other value.
  static TValueListSimple* OneStatement(TValue* value) {
    TValueListCustom* list = value == nullptr || value->Inline == TValue::kCall ? nullptr : value->AsListValue();
    TValueListSimple* simple = list == nullptr ? nullptr : list->AsSimpleList();
    return simple != nullptr && simple->Count() == 1 && simple->Items()[0] != nullptr ? simple : nullptr;
  }

  // The list of a block of two statements or more, none of them nil; nil for any other value.
  static TValueListSimple* SeveralStatements(TValue* value) {
    TValueListCustom* list = value == nullptr || value->Inline == TValue::kCall ? nullptr : value->AsListValue();
    TValueListSimple* simple = list == nullptr ? nullptr : list->AsSimpleList();
    if (simple == nullptr || simple->Count() < 2) return nullptr;
    for (const TValue* statement : simple->Items())
      if (statement == nullptr) return nullptr;
    return simple;
  }

  // The index of the function's parameter the call reads while a function is planned inline, else -1.
  int32_t InlineParam(TValueFunction* call) {
    TFunctionDecl* decl = call->ResolveDecl(at_);
    for (size_t i = 0; i < inline_->params.size(); ++i) {
      if (decl == inline_->params[i]) {
        call->MarkPlanned();
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }

  // How a node's parent reads its value (what its steps in the value program end with).
  enum TUse : uint8_t {
    useValue,  // its value, in its v register
    useTruth,  // its truth, in its t register, as a call's run reads an argument's truth
    useSet,    // the value a VARSET sets, whose quick number the VARSET's opTry tried
  };

  // What the lowering of a call node works with (Add), and what it leaves for EndSteps: the tries
  // of its opTry, and 'own' where the node's work is its one step, which runs none of its
  // arguments by the program.
  struct TLowering {
    int32_t index;
    int32_t level;
    TUse use;
    TPlanOp op;  // its declaration's
    const TParams& params;
    TNode node;
    uint8_t tries = 0;
    bool own = true;
  };

  // --- the op table: an op's properties, its lowering and its value step in one row ----------

  // How a node of the op becomes a number or a truth of a program over registers (Register).
  enum TForm : uint8_t {
    formNone,      // it is none
    formConst,     // a constant's number or truth
    formVar,       // a variable's: a loop's program reads it at its start, a quick way's at the step
    formParam,     // a quick way's: the parameter's argument, read at the step
    formOperator,  // its operands (TOpRow::a, b), then the op's step
    formSkip,      // AND, OR: A, a skip past B where A decides, B, then the op's step
    formBranch,    // IF: the condition, then the answer of the branch it chose
    formThrough,   // a block of one statement, an inline function: the statement's, its list kept
    formElement,   // LIST::GET of the list a variable holds
  };
  // What an operand is read as.
  enum TOperand : uint8_t { argNone, argNumber, argTruth };
  // What Register gives of the node.
  static constexpr uint8_t kNumberOut = 1;
  static constexpr uint8_t kTruthOut = 2;
  static constexpr uint8_t kTruthAtStep = 4;  // its truth only in a quick way's program
  static constexpr uint8_t kBoth = kNumberOut | kTruthOut;
  // Its traits.
  static constexpr uint8_t kPure = 1;       // its own work changes no context (Apart)
  static constexpr uint8_t kHolder = 2;     // it reads or sets a variable through the holder it found
  static constexpr uint8_t kNewNumber = 4;  // its run answers a number as a new value

  struct TValueSteps;
  using TLower = void (TSystemPlan::*)(TLowering&);
  using TValueStep = size_t (TValueSteps::*)(const TPlanStep&);
  struct TOpRow {
    TPlanOp op;
    TForm form;
    uint8_t yields;  // kNumberOut, kTruthOut, kTruthAtStep
    TOperand a, b;   // formOperator's operands
    uint8_t traits;  // kPure, kHolder, kNewNumber
    TLower lower;    // how a call of its declarations becomes its node (nil: the node stays opCall)
    TValueStep step;  // its step in a plan's value program (None: a value program holds none)
  };
  static const TOpRow kOps[kPlanOpCount];

  // A node's number as a register of the value program (kNoNode where there are too many).
  static constexpr uint16_t kNoNode = 0xFFFF;
  static uint16_t Reg(int32_t index) {
    return index < 0 || index >= kNoNode ? kNoNode : static_cast<uint16_t>(index);
  }

  // Plans the value as node of its parent, with its steps in the value program after those made
  // so far.
  int32_t Add(TValue* value, int32_t level, int32_t parent = -1, TUse use = useValue) {
    if (inline_ != nullptr && value != nullptr && value->Inline == TValue::kCall) {
      if (const int32_t param = InlineParam(static_cast<TValueFunction*>(value)); param >= 0) {
        // The parameter's run evaluates the argument in the caller's context, one call deeper.
        TInline* body = std::exchange(inline_, nullptr);
        TContext* frame = std::exchange(at_, body->caller);
        const int32_t arg = Add(body->args.Find(body->names[param]), level + 1, parent, use);
        at_ = frame;
        inline_ = body;
        return arg;
      }
    }
    const auto index = static_cast<int32_t>(nodes_.size());
    if (index >= kNoNode) too_big_ = true;
    const uint16_t reg = Reg(index);
    nodes_.emplace_back();
    nodes_[index].value = value;
    nodes_[index].level = level;
    nodes_[index].parent = parent;
    if (level + 1 > height_) height_ = level + 1;
    if (value == nullptr || value->Inline != TValue::kCall) {
      // Evaluates to itself: no step, save the truth its parent reads.
      nodes_[index].quick = value != nullptr && (value->Inline == TValue::kInlineFloat || value->Inline == TValue::kInlineLogic);
      nodes_[index].begin = StepNumber(values_.Size());
      if (use == useTruth) values_.Emit(opTruth, 0, reg, Reg(parent));
      nodes_[index].end = StepNumber(values_.Size());
      return index;
    }
    // Its opTry, whose tries are known once its op is.
    const size_t begin = values_.Size();
    values_.Emit(opTry, 0, reg, reg);
    auto* call = static_cast<TValueFunction*>(value);
    call->MarkPlanned();
    TFunctionDecl* decl = call->ResolveDecl(at_);
    TLowering lowering{index, level, use, decl == nullptr ? opCall : static_cast<TPlanOp>(decl->PlanKind), call->Params,
                       TNode{}};
    TNode& node = lowering.node;
    node.value = value;
    node.level = level;
    node.parent = parent;
    node.decl = decl;
    node.decl_holder = call->ResolveHolder(at_);
    node.op = opCall;
    node.quick = false;
    // A call of no op of its own stays opCall.
    if (lowering.op < kPlanOpCount) {
      const TLower lower = kOps[lowering.op].lower;
      if (lower != nullptr) (this->*lower)(lowering);
    }
    nodes_[index] = std::move(node);
    EndSteps(index, begin, use, lowering.tries, lowering.own);
    return index;
  }

  // --- the lowering of each op's calls (TOpRow::lower) --------------------------------------

  void LowerVar(TLowering& l) {
    if (TVarSite* site = TVarSite::Of(l.params, LocaleUpper); site != nullptr && site->Stands()) {
      l.node.op = opVar;
      l.node.quick = true;
      l.node.site = site;
      sites_.push_back(site);
      l.node.holder = site->Find(at_);
    }
  }

  void LowerSet(TLowering& l) {
    TVarSite* site = TVarSite::Of(l.params, LocaleUpper);
    if (site == nullptr || !site->Stands()) return;
    TVarValueHolder* holder = site->Find(at_);
    if (holder == nullptr) return;
    l.node.op = opSet;
    l.node.site = site;
    sites_.push_back(site);
    l.node.holder = holder;
    l.node.a = Add(l.params.Find("VALUE"), l.level + 1, l.index, useSet);
    l.tries = kTrySet;
    l.own = false;
  }

  // NOT, NEG.
  void LowerUnary(TLowering& l) {
    l.node.op = l.op;
    l.node.a = Add(l.params.Find("VAL"), l.level + 1, l.index, l.op == opNot ? useTruth : useValue);
    l.node.quick = nodes_[l.node.a].quick;
    // NEG's own number under a VARSET is what the VARSET's opTry tried.
    l.tries = l.op == opNot ? kTryTruth : l.use == useSet ? 0 : kTryNumber;
    l.own = false;
  }

  // The arithmetic and the comparisons.
  void LowerOperator(TLowering& l) {
    l.node.op = l.op;
    l.node.arg = l.node.decl->PlanArg;
    l.node.a = Add(l.params.Find("A"), l.level + 1, l.index);
    l.node.b = Add(l.params.Find("B"), l.level + 1, l.index);
    l.node.quick = nodes_[l.node.a].quick && nodes_[l.node.b].quick;
    // An operator's own number under a VARSET is what the VARSET's opTry tried.
    l.tries = kTryAtoms | kPin;
    if (l.node.quick) l.tries |= l.op == opCompare ? kTryTruth : l.use == useSet ? 0 : kTryNumber;
    l.own = false;
  }

  // AND stops at a false A, OR at a true one: a jump past B's steps, the truth in the node's
  // register; else B's truth moved into it.
  void LowerLogic(TLowering& l) {
    const uint16_t reg = Reg(l.index);
    l.node.op = l.op;
    l.node.a = Add(l.params.Find("A"), l.level + 1, l.index, useTruth);
    const size_t past_b = values_.Emit(opSkip, l.op == opOr ? 1 : 0, reg, Reg(l.node.a));
    l.node.b = Add(l.params.Find("B"), l.level + 1, l.index, useTruth);
    values_.Emit(opMove, 1, reg, Reg(l.node.b));
    values_.At(past_b).b = StepNumber(values_.Size());
    l.node.quick = nodes_[l.node.a].quick && nodes_[l.node.b].quick;
    l.tries = kTryTruth;
    l.own = false;
  }

  // The condition's truth, then a jump to the false branch or the true branch and a jump past the
  // false one; each branch's value moved into the IF's register.
  void LowerIf(TLowering& l) {
    const uint16_t reg = Reg(l.index);
    l.node.op = opIf;
    l.node.a = Add(l.params.Find("LOGIC"), l.level + 1, l.index, useTruth);
    const size_t to_false = values_.Emit(opSkip, 0, Reg(l.node.a), Reg(l.node.a));
    l.node.b = Add(l.params.Find("TRUE"), l.level + 1, l.index);
    values_.Emit(opMove, 0, reg, Reg(l.node.b));
    const size_t past_false = values_.Emit(opJump, 0, reg, reg);
    values_.At(to_false).b = StepNumber(values_.Size());
    l.node.c = Add(l.params.Find("FALSE"), l.level + 1, l.index);
    values_.Emit(opMove, 0, reg, Reg(l.node.c));
    values_.At(past_false).b = StepNumber(values_.Size());
    l.own = false;
    // Its quick ways are a jump over the branch not taken.
    l.node.quick = nodes_[l.node.a].quick && nodes_[l.node.b].quick && nodes_[l.node.c].quick;
  }

  void LowerParam(TLowering& l) {
    l.node.op = opParam;
    l.node.quick = true;
  }

  // The condition's steps, jumped over: the loop's step runs them before each round.
  void LowerWhile(TLowering& l) {
    const uint16_t reg = Reg(l.index);
    l.node.op = opWhile;
    const size_t over = values_.Emit(opJump, 0, reg, reg);
    l.node.a = Add(l.params.Find("COND"), l.level + 1, l.index, useTruth);
    values_.At(over).b = StepNumber(values_.Size());
    l.own = false;
    TLoopBody body;
    body.body = l.params.Find("FUNC");
    // The body's block is found from the loop's own context, which holds only the loop's
    // variables: what a look-up from here finds.
    if (body.body != nullptr && body.body->Inline == TValue::kCall) {
      auto* block = static_cast<TValueFunction*>(body.body);
      TFunctionDecl* block_decl = block->ResolveDecl(at_);
      TValue* list = block->Params.Find("LIST");
      TValueListCustom* list_value = list == nullptr || list->Inline == TValue::kCall ? nullptr : list->AsListValue();
      if (block_decl != nullptr && block_decl->PlanKind == opBlock && list_value != nullptr &&
          list_value->AsSimpleList() != nullptr) {
        block->MarkPlanned();
        body.block = block;
        body.statements = list_value->AsSimpleList();
      }
    }
    l.node.loop = static_cast<int32_t>(loops_.size());
    loops_.push_back(std::move(body));
  }

  void LowerForEach(TLowering& l) {
    l.node.op = opForEach;
    l.node.a = -1;
    TLoopBody body;
    body.list = l.params.Find("LIST");
    // A list a variable holds is read through the variable: a look-up from the loop's new
    // context, which holds only $RESULT then, finds what one from here finds.
    if (body.list != nullptr && body.list->Inline == TValue::kCall) {
      const int32_t list = Add(body.list, l.level + 1, l.index);
      if (nodes_[list].op == opVar && nodes_[list].site->Name() != "RESULT") l.node.a = list;
    }
    body.body = l.params.Find("FUNC");
    l.node.loop = static_cast<int32_t>(loops_.size());
    loops_.push_back(std::move(body));
  }

  void LowerBlock(TLowering& l) {
    // A parenthesised expression: the block's context stays bare while its statement is one of
    // the quick kinds, and the quick ways read no context, so they are the statement's.
    if (TValueListSimple* list = OneStatement(l.params.Find("LIST"))) {
      l.node.op = opBlock;
      l.node.list = list;
      l.node.a = Add(list->Items()[0], l.level + 1);
      l.node.quick = nodes_[l.node.a].quick;
    } else if (TValueListSimple* several = SeveralStatements(l.params.Find("LIST"))) {
      // A block of several statements runs the usual way; its statements are nodes for the
      // loops' programs over registers (a branch of an IF statement), which take them where
      // each is a number statement, so that the block's context stays bare as it does then.
      l.node.op = opStatements;
      l.node.list = several;
      for (TValue* statement : several->Items()) l.node.items.push_back(Add(statement, l.level + 1));
    }
  }

  // A function of one statement, not one met inside another's: its frame adds nothing to what its
  // quick ways read, and its parameters are its arguments read at each use.
  void LowerUser(TLowering& l) {
    auto* user = static_cast<TFunctionMacroDecl*>(l.node.decl);
    TValueListSimple* list = inline_ == nullptr ? OneStatement(user->Body.get()) : nullptr;
    if (list == nullptr) return;
    std::vector<TFunctionParam*> frame_params;
    TContext* frame = user->PlanFrame(l.params, at_, frame_params);
    if (frame == nullptr) return;
    TInline body{frame_params, user->ParamNames, l.params, at_};
    inline_ = &body;
    TContext* caller = std::exchange(at_, frame);
    l.node.a = Add(list->Items()[0], l.level + 1);
    at_ = caller;
    inline_ = nullptr;
    l.node.op = opUser;
    l.node.list = list;
    l.node.quick = nodes_[l.node.a].quick;
  }

  void LowerElement(TLowering& l) {
    l.node.op = opElement;
    l.node.a = Add(l.params.Find("LIST"), l.level + 1);
    l.node.b = Add(l.params.Find("NUM"), l.level + 1);
    // Its quick ways read the list a variable holds.
    l.node.quick = nodes_[l.node.a].op == opVar && nodes_[l.node.b].quick;
  }

  // Its list is read through the variable (opTry's kTryList), never run.
  void LowerAppend(TLowering& l) {
    l.node.op = opAppend;
    const size_t list_steps = values_.Size();
    l.node.a = Add(l.params.Find("LIST"), l.level + 1, l.index);
    values_.Truncate(list_steps);
    l.node.b = Add(l.params.Find("VALUE"), l.level + 1, l.index);
    l.tries = kTryList;
    l.own = false;
  }

  // Ends the steps of call node 'index' that began with its opTry at 'begin': those of a node
  // whose own step runs none of its arguments are that step alone (after an opTry for its
  // truth's quick way, where its parent reads it as a truth); the others' opTry gets its tries
  // and the step past the node's own.
  void EndSteps(int32_t index, size_t begin, TUse use, uint8_t tries, bool own) {
    TNode& node = nodes_[index];
    const uint16_t reg = Reg(index);
    if (own) {
      values_.Truncate(begin);
      if (use == useTruth) values_.Emit(opTry, kAsTruth, reg, reg, StepNumber(begin + 2));
      values_.Emit(node.op, 0, reg, reg);
    } else {
      // IF's branches moved their values into its register.
      if (node.op != opIf) values_.Emit(node.op, 0, reg, reg);
      if (use == useTruth) tries = static_cast<uint8_t>((tries & ~kTryTruth) | kAsTruth);
      TPlanStep& entry = values_.At(begin);
      entry.arg = tries;
      entry.b = StepNumber(values_.Size());
    }
    if (use == useTruth) values_.Emit(opTruth, 0, reg, Reg(node.parent));
    node.begin = StepNumber(begin);
    node.end = StepNumber(values_.Size());
  }

  // A step's number in the value program (0 where there are too many: the plan is not run).
  uint16_t StepNumber(size_t step) {
    if (step >= kNoNode) too_big_ = true;
    return static_cast<uint16_t>(step < kNoNode ? step : 0);
  }

  // --- quick ways: they change nothing, and answer false where the run must go its own way ------

  // The value a variable node reads (borrowed; nil when none). Only where its site stands.
  static TValue* Held(const TNode& node) { return node.holder == nullptr ? nullptr : node.holder->Value.get(); }
  static TFunctionParam* ParamOf(const TNode& node) { return static_cast<TFunctionParam*>(node.decl); }

  // What a quick way answers of a node, computed by its program (Register).
  enum TQuickWay : uint8_t {
    qwNumber,     // the number the node's run would answer
    qwNewNumber,  // the number it would answer as a new value (not one it shares)
    qwTruth,      // the truth it would answer as a logic value
  };

  bool NumberOf(int32_t index, int32_t depth_left, Extended& number) const {
    const TProgram* program = Quick(index, qwNumber);
    return program != nullptr && program->Answer(depth_left, &number, nullptr);
  }
  bool NewNumber(int32_t index, int32_t depth_left, Extended& number) const {
    const TProgram* program = Quick(index, qwNewNumber);
    return program != nullptr && program->Answer(depth_left, &number, nullptr);
  }
  bool TruthOf(int32_t index, int32_t depth_left, bool& truth) const {
    const TProgram* program = Quick(index, qwTruth);
    return program != nullptr && program->Answer(depth_left, nullptr, &truth);
  }

  // The node's program for the quick way, made at its first use; nil where the node has none.
  const TProgram* Quick(int32_t index, TQuickWay way) const {
    if (!nodes_[index].quick) return nullptr;
    if (quick_.size() < nodes_.size()) quick_.resize(nodes_.size());
    TQuickPrograms& programs = quick_[index];
    const auto bit = static_cast<uint8_t>(1U << way);
    if ((programs.made & bit) == 0) {
      programs.made |= bit;
      programs.ways[way] = QuickProgramOf(index, way);
    }
    return programs.ways[way].get();
  }

  std::unique_ptr<TProgram> QuickProgramOf(int32_t index, TQuickWay way) const {
    if (way == qwNewNumber) {
      // Only an operator's or a parameter's run makes a new number.
      if (!NewNumberOf(nodes_, index)) return nullptr;
    }
    auto program = std::make_unique<TProgram>(true);
    const bool truth = way == qwTruth;
    const int32_t reg = Register(nodes_, index, *program, truth, way == qwNewNumber);
    if (reg < 0) return nullptr;
    program->EndAnswer(static_cast<uint16_t>(reg), truth);
    if (!program->Fits()) return nullptr;
    return program;
  }

  // The element LIST::GET answers shared (borrowed) where its quick way knows it: an index the
  // quick ways give within the list a variable holds, at an element that evaluates to itself
  // (what GET answers for it is the element); nil else.
  TValue* ElementOf(const TNode& node, int32_t depth_left) const {
    TValueListSimple* list = ListOf(nodes_[node.a]);
    Extended index = 0;
    if (list == nullptr || !NumberOf(node.b, depth_left, index)) return nullptr;
    TValue* element = ElementAt(list, index);
    return element != nullptr && element->IsInlineAtom() ? element : nullptr;
  }

  // The list a variable node's variable holds (borrowed); nil for any other node or value.
  static TValueListSimple* ListOf(const TNode& node) {
    return node.op == opVar && node.holder != nullptr ? HeldList(node.holder) : nullptr;
  }

  // The block of a parenthesised expression, or the body of a function planned inline, still holds
  // the statement it was planned with.

  // The value the node's run would answer shared, when it is one that evaluates to itself.
  [[gnu::always_inline]] TValue* Peek(int32_t index) const {
    const TNode& node = nodes_[index];
    if (node.op == opElement) return node.quick ? ElementOf(node, CallDepthLeft()) : nullptr;
    TValue* value = node.op == opConst ? node.value : node.op == opVar ? Held(node) : nullptr;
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

  // A block's list holds as many statements as it was planned with (one statement: always).
  bool ListStands() const { return statements_ == nullptr || statements_->Count() == planned_count_; }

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

  // The node's value as its run would answer it, by its steps in the value program.
  TValuePtr<> Value(int32_t index, TRun& run) {
    Exec(index, run);
    return Take(index, run);
  }

  // The truth of an argument's value as the call's run reads it, by the node's steps (it is read
  // as a truth: they end with it).
  bool TruthValue(int32_t index, TRun& run) {
    Exec(index, run);
    return run.t[index] != 0;
  }

  // The value in the node's register, handed over (a constant's own value, shared).
  TValuePtr<> Take(int32_t index, TRun& run) const {
    const TNode& node = nodes_[index];
    return node.op == opConst ? TValuePtr<>::Share(node.value) : std::move(run.v[index]);
  }

  // Runs the node's steps over the run's registers. An error is raised as the calls it passes
  // through on its way up from the step's call to the node raise it: each places an error
  // without position at its end.
  void Exec(int32_t index, TRun& run) {
    const TNode& node = nodes_[index];
    if (node.begin == node.end) return;
    const size_t pins = run.pins.size();
    TValueSteps steps{*this, run, node.begin};
    try {
      // A call whose quick way answers at its opTry (the common case of a statement) needs no
      // more of the steps: the runner is entered only for the rest.
      size_t first = node.begin;
      const TPlanStep& entry = values_.At(first);
      if (entry.code == opTry) {
        first = steps.Try(entry);
        if (first == 0) first = static_cast<size_t>(node.begin) + 1;
        else if (first >= node.end) return;
      }
      values_.Values(run.v, run.t, first, node.end, steps);
    } catch (...) {
      // What the steps left in the registers of the node's calls goes, as their runs' values go
      // when an error leaves them.
      while (run.pins.size() > pins) run.pins.pop_back();
      for (size_t k = static_cast<size_t>(index); k < nodes_.size() && Within(static_cast<int32_t>(k), index); ++k)
        run.v[k] = nullptr;
      const uint16_t from = values_.At(steps.at).a;
      PlaceFrom(from == kNoNode ? -1 : from, node.parent);
    }
  }

  // Node 'index' is node 'root' or one of the nodes its calls run (the nodes of a call follow it).
  bool Within(int32_t index, int32_t root) const {
    while (index > root) index = nodes_[index].parent;
    return index == root;
  }

  // Passes the error being handled up through the calls of node 'index' and its parents below
  // node 'stop', each placing it as its run would (RethrowAsCall).
  [[noreturn]] void PlaceFrom(int32_t index, int32_t stop) const {
    if (index == stop || index < 0) throw;
    try {
      RethrowAsCall(nodes_[index].value->EndPos);
    } catch (...) {
      PlaceFrom(nodes_[index].parent, stop);
    }
  }

  // The work of the value program's steps (TProgram::Rounds), for one run of the plan; the
  // register of a step's node is v[op.dst] (t[op.dst]).
  struct TValueSteps {
    TSystemPlan& plan;
    TRun& run;
    size_t at = 0;  // the step being run

    // The step's work (its op's row): the step to go on at, 0 for the next one.
    [[gnu::always_inline]] size_t Step(const TPlanStep& op) { return (this->*kOps[op.code].step)(op); }

    // An op no value program holds (a constant, an IF, the loops' own steps): reaching one is a
    // fault of the lowering, raised rather than run.
    [[noreturn]] size_t None(const TPlanStep&) { AbstractError(); }

    // opTry: the step to go on at where the plan no longer fits or a quick way answered; 0 else.
    size_t Try(const TPlanStep& op) {
      const TNode& node = plan.nodes_[op.dst];
      TValuePtr<>& value = run.v[op.dst];
      if (!plan.Clean(run)) {
        value = plan.Unplanned(node, run);
        return op.b;
      }
      const uint8_t tries = op.arg;
      // VARSET's and LIST::PUSH's first (a statement's call, most often): their nodes have no
      // quick ways of their own, so what else opTry tries never answers for them.
      if ((tries & kTrySet) != 0) {
        // Two strings joined, where the numbers' quick way would not hold; nothing ran, so the
        // holder stands.
        if (TValuePtr<> joined = plan.JoinInPlace(node)) {
          value = std::move(joined);
          return op.b;
        }
        // The quick way changed nothing, so the holder stands.
        Extended number = 0;
        if (plan.nodes_[node.a].quick && plan.NewNumber(node.a, CallDepthLeft(), number)) {
          value = PutNumber(*node.holder, number);
          return op.b;
        }
      }
      if ((tries & kTryList) != 0) {
        // The list first, then the value, as LIST::PUSH's run takes them.
        TValueListSimple* list = ListOf(plan.nodes_[node.a]);
        if (list == nullptr) {
          value = plan.Unplanned(node, run);
          return op.b;
        }
        value = TValuePtr<>::Share(list);
      }
      if ((tries & kAsTruth) != 0) {
        bool truth = false;
        if (plan.TruthOf(op.dst, CallDepthLeft(), truth)) {
          run.t[op.dst] = truth ? 1 : 0;
          return static_cast<size_t>(op.b) + 1;  // past its opTruth
        }
      }
      if ((tries & kTryNumber) != 0) {
        Extended number = 0;
        if (plan.NewNumber(op.dst, CallDepthLeft(), number)) {
          value = NewFloatValue(number);
          return op.b;
        }
      }
      if ((tries & kTryTruth) != 0) {
        bool truth = false;
        if (plan.TruthOf(op.dst, CallDepthLeft(), truth)) {
          value = NewLogicValue(truth);
          return op.b;
        }
      }
      if ((tries & kTryAtoms) != 0) {
        if (TValue* a = plan.Peek(node.a)) {
          if (TValue* b = plan.Peek(node.b)) {
            value = Compute(node, a, b);
            return op.b;
          }
        }
      }
      // Pinned while its arguments run and it works, as its run pins it.
      if ((tries & kPin) != 0) run.pins.emplace_back(node.decl_holder);
      return 0;
    }

    size_t Truth(const TPlanStep& op) {
      TValuePtr<> value = plan.Take(op.dst, run);
      run.t[op.dst] = ScriptValueLogic(value.get()) ? 1 : 0;
      return 0;
    }
    // IF's answer from either branch (arg 1: a truth).
    size_t Move(const TPlanStep& op) {
      if (op.arg == 1) run.t[op.dst] = run.t[op.a];
      else run.v[op.dst] = plan.Take(op.a, run);
      return 0;
    }
    // The jumps, as in the other programs.
    size_t Skip(const TPlanStep& op) { return TProgram::Skips(op, run.t) ? op.b : 0; }
    size_t Jump(const TPlanStep& op) { return op.b; }

    // Both arguments evaluated, then the operator's own work, as its run does it.
    size_t Binary(const TPlanStep& op) {
      const TNode& node = plan.nodes_[op.dst];
      TValuePtr<> a = plan.Take(node.a, run);
      TValuePtr<> b = plan.Take(node.b, run);
      run.v[op.dst] = static_cast<TFD_BinaryFunction*>(node.decl)->Finish(std::move(a), std::move(b));
      run.pins.pop_back();
      return 0;
    }
    size_t Neg(const TPlanStep& op) {
      TValuePtr<> a = plan.Take(plan.nodes_[op.dst].a, run);
      Extended number = 0;
      Negate(ScriptValueFloat(a.get()), number);
      run.v[op.dst] = NewFloatValue(number);
      return 0;
    }
    size_t Not(const TPlanStep& op) { run.v[op.dst] = NewLogicValue(run.t[plan.nodes_[op.dst].a] == 0); return 0; }
    // AND, OR: the truth their jumps left.
    size_t Logic(const TPlanStep& op) { run.v[op.dst] = NewLogicValue(run.t[op.dst] != 0); return 0; }

    // VARSET: the value, then the variable set where it lives.
    size_t Set(const TPlanStep& op) {
      const TNode& node = plan.nodes_[op.dst];
      TValuePtr<> value = plan.Take(node.a, run);
      if (run.dirty && (!plan.Fits(run.context) || !node.site->Stands())) {
        // The value's run changed the contexts: the variable is looked for again, as VARSET does.
        auto* call = static_cast<TValueFunction*>(node.value);
        if (TVarSite* site = TVarSite::Of(call->Params, LocaleUpper)) {
          PutByName(*site, run.context, value);
        } else {
          SetScriptVar(run.context, AnsiUpperCase(TFunctionDecl::GetParamText(call->Params, run.context, "NAME")),
                       value, false);
        }
      } else {
        run.dirty = false;
        TValuePtr<> old = std::exchange(node.holder->Value, value);
      }
      run.v[op.dst] = std::move(value);
      return 0;
    }

    // LIST::PUSH, after opTry put the list into the register: the value added to it.
    size_t Append(const TPlanStep& op) {
      const TNode& node = plan.nodes_[op.dst];
      TValuePtr<> value = plan.Take(node.b, run);
      static_cast<TValueListSimple*>(run.v[op.dst].get())->Add(std::move(value));
      return 0;
    }

    // The steps of the nodes whose arguments run by no step of the program: each runs the usual
    // way where the plan no longer fits.
    bool Bare(const TPlanStep& op) {
      if (plan.Clean(run)) return false;
      run.v[op.dst] = plan.Unplanned(plan.nodes_[op.dst], run);
      return true;
    }
    size_t Var(const TPlanStep& op) {
      if (Bare(op)) return 0;
      const TNode& node = plan.nodes_[op.dst];
      TValuePtr<>& value = run.v[op.dst];
      TValue* held = Held(node);
      if (held == nullptr || held->IsInlineAtom()) {
        value = TValuePtr<>::Share(held);
        return 0;
      }
      // What VAR answers: the held value evaluated (a list answers itself).
      TValuePtr<> keep = TValuePtr<>::Share(held);
      run.dirty = true;
      TCallNestingBoost nesting(node.level + 1);
      value = held->Evaluate(run.context);
      return 0;
    }
    size_t Param(const TPlanStep& op) {
      if (Bare(op)) return 0;
      const TNode& node = plan.nodes_[op.dst];
      TFunctionParam* param = ParamOf(node);
      run.dirty = true;
      if (param->Arg == nullptr) {
        run.v[op.dst] = nullptr;
        return 0;
      }
      TCallNestingBoost nesting(node.level + 1);
      run.v[op.dst] = param->Arg->Evaluate(param->Context);
      return 0;
    }
    // A parenthesised expression, an inline function: the statement's quick ways, else the call
    // runs as it is.
    size_t Block(const TPlanStep& op) {
      if (Bare(op)) return 0;
      const TNode& node = plan.nodes_[op.dst];
      TValuePtr<>& value = run.v[op.dst];
      if (node.quick) {
        Extended number = 0;
        if (plan.NewNumber(op.dst, CallDepthLeft(), number)) {
          value = NewFloatValue(number);
          return 0;
        }
        bool truth = false;
        if (plan.TruthOf(op.dst, CallDepthLeft(), truth)) {
          value = NewLogicValue(truth);
          return 0;
        }
      }
      value = plan.Unplanned(node, run);
      return 0;
    }
    size_t Element(const TPlanStep& op) {
      if (Bare(op)) return 0;
      const TNode& node = plan.nodes_[op.dst];
      if (node.quick) {
        if (TValue* element = plan.ElementOf(node, CallDepthLeft())) {
          run.v[op.dst] = TValuePtr<>::Share(element);
          return 0;
        }
      }
      run.v[op.dst] = plan.Unplanned(node, run);
      return 0;
    }
    size_t Loop(const TPlanStep& op) {
      if (Bare(op)) return 0;
      const TNode& node = plan.nodes_[op.dst];
      run.v[op.dst] = op.code == opWhile ? plan.While(node, run) : plan.ForEach(node, run);
      return 0;
    }
    // opCall, the uniform fallback: the call runs the usual way.
    size_t Call(const TPlanStep& op) { run.v[op.dst] = plan.Unplanned(plan.nodes_[op.dst], run); return 0; }
  };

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
        SpendStep();
        bool planned = false;
        try {
          // The body's block stands as planned while the plan fits (the condition may have
          // declared a function of the same name).
          planned = RunBody(node, body, loop, sites_checked, Clean(run));
        } catch (const EScriptContinue&) {
        }
        // The body may have changed what the condition finds.
        run.dirty = true;
        if (planned && RunNumbers(node, body, loop, run, sites_checked)) break;
      }
    } catch (const EScriptBreak&) {
    }
    return LoopResult(loop);
  }

  // The loop's rounds by its program over registers, right after a round its plans ran, where the
  // loop's condition is numbers alone: true when its condition came out false (the loop is over);
  // false where the plans go on from the condition, a statement handed back run with the rest of
  // its round.
  bool RunNumbers(const TNode& node, TLoopBody& body, TContext& loop, TRun& run, bool& sites_checked) {
    constexpr uint8_t kRefusalsKept = 8;
    if (body.numbers_refused >= kRefusalsKept) return false;
    if (body.numbers_for != body.plan.get()) {
      body.numbers = NumberLoopOf(node.a, *body.plan);
      body.numbers_for = body.plan.get();
    }
    TProgram* numbers = body.numbers.get();
    if (numbers == nullptr || !sites_checked || !body.plan->ListStands() || !Clean(run)) return false;
    if (numbers->Planned()) return RunMixed(node, body, loop, run, sites_checked);
    if (!numbers->Load()) return false;
    // Rounds of numbers alone change nothing but their variables: only another thread could
    // change what the plans found.
    struct TPure final : TProgram::TSteps {
      TPure(const TSystemPlan& plan, TContext* context) : plan_(plan), context_(context) {}
      bool Stand() override { return plan_.Fits(context_); }
      const TSystemPlan& plan_;
      TContext* context_;
    } steps(*this, run.context);
    const TProgram::TOutcome outcome = numbers->RunRounds(steps);
    int64_t first = -1;
    if (RoundsOver(outcome, body, first)) return true;
    if (first < 0) {
      if (outcome.end == TProgram::endGuard) run.dirty = true;
      return false;
    }
    // The statement handed back, with the rest of its round.
    try {
      RunBody(node, body, loop, sites_checked, Clean(run), static_cast<size_t>(first));
    } catch (const EScriptContinue&) {
    }
    run.dirty = true;
    return false;
  }

  // Where a loop goes after its rounds over registers ended (RunNumbers, RunMixed): true where it
  // is over, its condition having come out false; else 'first' is the item of the body's list the
  // rest of the round begins at, -1 where none of the round is left (the plans go on from the
  // condition). A step handed back counts against the program.
  static bool RoundsOver(const TProgram::TOutcome& outcome, TLoopBody& body, int64_t& first) {
    first = -1;
    switch (outcome.end) {
      case TProgram::endFalse:
        return true;
      case TProgram::endCondition:
      case TProgram::endAnswer:  // a loop's program has no answer
        ++body.numbers_refused;
        break;
      case TProgram::endGuard:
        break;
      case TProgram::endStatement:
        ++body.numbers_refused;
        first = static_cast<int64_t>(body.plan->root_items_[outcome.statement]);
        break;
      case TProgram::endAfter:
        first = static_cast<int64_t>(body.plan->root_items_[outcome.statement]) + 1;
        break;
    }
    return false;
  }

  // RunNumbers for a program with statements run by the plan of the statements: those run in the
  // block's kept context, held for the whole run, and after each of them the run goes on only
  // while both plans still fit their contexts and the block's context stays bare (a round that
  // leaves something in it ends as the plans end it).
  bool RunMixed(const TNode& node, TLoopBody& body, TContext& loop, TRun& run, bool& sites_checked) {
    TProgram* numbers = body.numbers.get();
    TSystemPlan& statements = *body.plan;
    try {
      // A body that is no block runs its statement in the loop's context.
      std::optional<TKeptBlockContext> block;
      TContext* context = &loop;
      if (body.block != nullptr) {
        block.emplace(body.block->Params, &loop);
        context = block->get();
      }
      // The statements run where they would: below the loop's call (and the block's).
      TCallNestingBoost nesting(node.level + (body.block != nullptr ? 2 : 1));
      if (!statements.Fits(context) || statements.Running() || CallDepthLeft() <= statements.height_ ||
          statements.too_big_ || !numbers->Load())
        return false;
      TValuePtr<> keep = TValuePtr<>::Share(statements.statements_);
      struct TMixed final : TProgram::TSteps {
        TMixed(TSystemPlan& outer, TSystemPlan& inner, TContext* caller, TContext* block)
            : outer_(outer), inner_(inner), caller_(caller), block_(block), step_(block, inner.nodes_.size()) {}
        // Each statement's run over the registers of the whole run: a statement leaves none of
        // them holding anything, however it ends.
        bool Statement(int32_t statement, bool& clean) override {
          try {
            step_.dirty = false;
            inner_.Value(inner_.roots_[statement], step_);
            clean = !step_.dirty;
            return true;
          } catch (const EScriptContinue&) {
            clean = false;
            return false;
          }
        }
        // The block's context stays bare while the plan of its statements fits it.
        bool Stand() override { return outer_.Fits(caller_) && inner_.Fits(block_); }
        TSystemPlan& outer_;
        TSystemPlan& inner_;
        TContext* caller_;
        TContext* block_;
        TRun step_;
      } steps(*this, statements, run.context, context);
      TProgram::TOutcome outcome{};
      {
        TRunning running(statements);
        outcome = numbers->RunRounds(steps);
      }
      run.dirty = true;
      int64_t rest = -1;  // where the rest of the round begins in the block's list
      if (RoundsOver(outcome, body, rest)) return true;
      if (rest < 0) return false;
      const auto first = static_cast<size_t>(rest);
      // The rest of the round, in the block its first statements ran in.
      try {
        if (statements.Fits(context) && sites_checked)
          statements.RunStatementsIn(context, sites_checked, first);
        else if (statements.statements_ != nullptr)
          RunStatements(statements.statements_, context, first);
        else if (first == 0)
          TFunctionDecl::EvalArg(body.body, context);
      } catch (const EScriptContinue&) {
      }
      return false;
    } catch (...) {
      if (body.block == nullptr) throw;
      RethrowAsCall(body.block->EndPos);
    }
  }

  // The program of this plan's WHILE condition (node 'condition') and the body's statements
  // (their plan), nil where the condition is not one of numbers alone.
  std::unique_ptr<TProgram> NumberLoopOf(int32_t condition, const TSystemPlan& statements) const {
    if (statements.roots_.empty()) return nullptr;
    auto numbers = std::make_unique<TProgram>();
    const int32_t truth = Register(nodes_, condition, *numbers, true);
    if (truth < 0) return nullptr;
    numbers->EndCondition(static_cast<uint16_t>(truth));
    std::vector<size_t> planned;
    for (size_t k = 0; k < statements.roots_.size(); ++k) {
      // What a statement that is none of the steps' kinds added is dropped.
      TProgram before = *numbers;
      if (NumberStatement(statements.nodes_, statements.roots_[k], *numbers)) continue;
      *numbers = before;
      if (IfStatement(statements.nodes_, statements.roots_[k], *numbers)) continue;
      *numbers = before;
      if (PushStatement(statements.nodes_, statements.roots_[k], *numbers)) continue;
      *numbers = std::move(before);
      numbers->PlanStatement();
      planned.push_back(k);
    }
    numbers->EndRound();
    // Which statements run by the plan stand apart from the registers, now that all are known.
    for (const size_t k : planned)
      if (statements.Apart(statements.roots_[k], *numbers)) numbers->MarkApart(static_cast<int32_t>(k));
    if (!numbers->Fits()) return nullptr;
    return numbers;
  }

  // The node's tree runs nothing but the kinds of the plan that change no context, and none of its
  // variables has a register in the program (TProgram::PlanStatement's 'apart').
  bool Apart(int32_t index, const TProgram& numbers) const {
    const TNode& node = nodes_[index];
    const uint8_t traits = kOps[node.op].traits;
    if ((traits & kPure) == 0) return false;
    if ((traits & kHolder) != 0 && (node.holder == nullptr || numbers.HasRegister(node.holder))) return false;
    for (const int32_t arg : {node.a, node.b, node.c})
      if (arg >= 0 && !Apart(arg, numbers)) return false;
    return true;
  }

  // The node's run answers a number as a new value, not one it shares (an operator's, a
  // parameter's): what parentheses and inline functions stand for is their statement's.
  static bool NewNumberOf(const std::vector<TNode>& nodes, int32_t index) {
    while (kOps[nodes[index].op].form == formThrough) index = nodes[index].a;
    return (kOps[nodes[index].op].traits & kNewNumber) != 0;
  }

  // The statement a statement in parentheses is (as its quick ways are): the node inside its
  // blocks, which the program keeps.
  static int32_t Unparenthesised(const std::vector<TNode>& nodes, int32_t root, TProgram& numbers) {
    while (nodes[root].op == opBlock) {
      numbers.Keep(nodes[root].list);
      root = nodes[root].a;
    }
    return root;
  }

  // Adds the statement (node 'root') as the next number one where it is a VARSET of a number
  // computed afresh over variables that hold numbers now; false where it is none (what it added
  // is then to be dropped).
  static bool NumberStatement(const std::vector<TNode>& nodes, int32_t root, TProgram& numbers, bool branch = false) {
    const TNode& set = nodes[Unparenthesised(nodes, root, numbers)];
    if (set.op != opSet || set.holder == nullptr) return false;
    // A number computed afresh (VARSET sets it in place): what parentheses and inline functions
    // stand for is an operator's.
    if (!NewNumberOf(nodes, set.a)) return false;  // GET answers a shared value
    if (Register(nodes, set.a, numbers, false) < 0) return false;
    if (branch) numbers.EndBranchStatement(set.holder);
    else numbers.EndStatement(set.holder);
    return true;
  }

  // Adds the statement (node 'root') as the next one where it is an IF over a condition of numbers
  // alone whose branches are each one number statement (as NumberStatement takes it) or a value
  // that evaluates to itself (an absent ELSE too): the branch the condition chooses runs as its
  // statement would. A step of the branch handed back hands back the IF with it: nothing of the
  // IF has run then but its condition, which changes nothing. False where it is none (what it
  // added is then to be dropped).
  static bool IfStatement(const std::vector<TNode>& nodes, int32_t root, TProgram& numbers) {
    const TNode& node = nodes[Unparenthesised(nodes, root, numbers)];
    if (node.op != opIf) return false;
    const int32_t condition = Register(nodes, node.a, numbers, true);
    if (condition < 0) return false;
    TProgram::TBranch branch = numbers.If(static_cast<uint16_t>(condition), false);
    if (!BranchStatement(nodes, node.b, numbers)) return false;
    numbers.Otherwise(branch);
    if (!BranchStatement(nodes, node.c, numbers)) return false;
    numbers.EndIf(branch);
    numbers.EndIfStatement();
    return true;
  }
  static bool BranchStatement(const std::vector<TNode>& nodes, int32_t arm, TProgram& numbers) {
    const TNode& node = nodes[arm];
    if (node.op == opConst) return node.value == nullptr || node.value->IsInlineAtom();
    if (node.op != opStatements) return NumberStatement(nodes, arm, numbers, true);
    // A block of number statements, which leaves its context bare: its statements one after
    // another, what they write saved before them for a step of them refused.
    std::vector<TVarValueHolder*> written;
    for (const int32_t item : node.items) {
      const TNode& set = nodes[Unparenthesised(nodes, item, numbers)];
      if (set.op != opSet || set.holder == nullptr) return false;
      written.push_back(set.holder);
    }
    numbers.Keep(node.list, static_cast<int32_t>(node.items.size()));
    const size_t save = numbers.SaveBranch(written);
    for (const int32_t item : node.items)
      if (!NumberStatement(nodes, item, numbers, true)) return false;
    numbers.EndSave(save);
    return true;
  }

  // Adds the statement (node 'root') as the next one where it is LIST::PUSH, to the list a variable
  // holds now, of a variable that holds a number now or of a number computed afresh; false where
  // it is none (what it added is then to be dropped).
  static bool PushStatement(const std::vector<TNode>& nodes, int32_t root, TProgram& numbers) {
    const TNode& push = nodes[Unparenthesised(nodes, root, numbers)];
    if (push.op != opAppend) return false;
    const TNode& list = nodes[push.a];
    if (list.op != opVar || list.holder == nullptr || HeldList(list.holder) == nullptr) return false;
    const TNode& value = nodes[push.b];
    if (value.op == opVar) {
      // The value the variable holds, as VAR answers it.
      if (value.holder == nullptr || !HoldsNumber(value.holder)) return false;
      numbers.AppendStatement(list.holder, numbers.Read(value.holder), true);
      return true;
    }
    if (!NewNumberOf(nodes, push.b)) return false;
    const int32_t reg = Register(nodes, push.b, numbers, false);
    if (reg < 0) return false;
    numbers.AppendStatement(list.holder, static_cast<uint16_t>(reg), false);
    return true;
  }

  // The register of the node's number (truth: its truth) in the program, after the steps that
  // compute it; -1 where the node is not one of numbers (truths) alone, by its op's row. In a
  // loop's program a variable is read into its register before the steps, and must hold a number
  // now; a quick way's reads it at its step, as it does a parameter's argument (a new number where
  // 'fresh', as the root of qwNewNumber).
  static int32_t Register(const std::vector<TNode>& nodes, int32_t index, TProgram& numbers, bool truth,
                          bool fresh = false) {
    const TNode& node = nodes[index];
    const TOpRow& row = kOps[node.op];
    if ((row.yields & (truth ? kTruthOut : kNumberOut)) == 0) return -1;
    if (truth && (row.yields & kTruthAtStep) != 0 && !numbers.AtStep()) return -1;
    switch (row.form) {
      case formConst: {
        Extended number = 0;
        bool logic = false;
        if (truth) return LogicOf(node.value, logic) ? numbers.ConstTruth(logic) : -1;
        return FloatOf(node.value, number) ? numbers.Const(number) : -1;
      }
      case formVar:
        if (node.holder == nullptr) return -1;
        if (numbers.AtStep()) return numbers.ReadAtStep(node.holder, truth);
        return HoldsNumber(node.holder) ? numbers.Read(node.holder) : -1;
      case formParam:
        return numbers.AtStep() ? numbers.Argument(ParamOf(node), node.level, truth ? 2 : fresh ? 1 : 0) : -1;
      case formOperator: {
        const int32_t a = Register(nodes, node.a, numbers, row.a == argTruth);
        const int32_t b = a < 0 || row.b == argNone ? a : Register(nodes, node.b, numbers, row.b == argTruth);
        if (b < 0) return -1;
        return numbers.Op(node.op, node.arg, static_cast<uint16_t>(a), row.b == argNone ? 0 : static_cast<uint16_t>(b),
                          truth);
      }
      case formSkip: {
        // AND stops at false, OR at true: B's steps are then skipped.
        const int32_t a = Register(nodes, node.a, numbers, true);
        if (a < 0) return -1;
        const size_t skip = numbers.Skip(static_cast<uint16_t>(a), node.op == opOr);
        const int32_t b = Register(nodes, node.b, numbers, true);
        if (b < 0) return -1;
        const uint16_t result = numbers.Op(node.op, 0, static_cast<uint16_t>(a), static_cast<uint16_t>(b), true);
        numbers.Land(skip, result);
        return result;
      }
      case formBranch:
        return IfRegister(nodes, node, numbers, truth);
      case formThrough:
        numbers.Keep(node.list);
        return Register(nodes, node.a, numbers, truth, fresh);
      case formElement:
        return ElementRegister(nodes, node, numbers, truth);
      case formNone:
        break;
    }
    return -1;
  }

  // The register of IF's answer, a number (truth: a truth), after the steps of the branch its
  // condition chose.
  static int32_t IfRegister(const std::vector<TNode>& nodes, const TNode& node, TProgram& numbers, bool truth) {
    const int32_t condition = Register(nodes, node.a, numbers, true);
    if (condition < 0) return -1;
    TProgram::TBranch branch = numbers.If(static_cast<uint16_t>(condition), truth);
    for (const int32_t arm : {node.b, node.c}) {
      if (arm == node.c) numbers.Otherwise(branch);
      const int32_t reg = Register(nodes, arm, numbers, truth);
      if (reg < 0) return -1;
      numbers.Answered(branch, static_cast<uint16_t>(reg));
    }
    return numbers.EndIf(branch);
  }

  // The register of LIST::GET's number (truth: its truth) of the list a variable holds: in a
  // loop's program one that holds a list now.
  static int32_t ElementRegister(const std::vector<TNode>& nodes, const TNode& node, TProgram& numbers, bool truth) {
    const TNode& list = nodes[node.a];
    if (list.op != opVar || list.holder == nullptr || (!numbers.AtStep() && HeldList(list.holder) == nullptr))
      return -1;
    const int32_t at = Register(nodes, node.b, numbers, false);
    return at < 0 ? -1 : numbers.Element(list.holder, static_cast<uint16_t>(at), truth);
  }

  // __FOREACH: the loop's own context with its $RESULT; the list evaluated there, then for each
  // element its value in $CUR and the body run there, by a plan of the body for the loop's context
  // once it ran twice in a row there (the context stays as it is while the body leaves it so).
  //
  // The context is kept for the next run where the body left it holding $RESULT and $CUR alone:
  // the next run takes it where it hangs below the same context, unchanged, and nothing reads $CUR
  // before the first element sets it (the list is the one a variable holds, its first element a
  // value that evaluates to itself), so that it stands as a new one would and the body's plan
  // still fits it.
  TValuePtr<> ForEach(const TNode& node, TRun& run) {
    TLoopBody& body = loops_[node.loop];
    run.dirty = true;  // the list's and the body's runs may change anything
    // The list the variable holds, where the plan found one: a list evaluates to itself.
    TValueListSimple* held = node.a >= 0 ? ListOf(nodes_[node.a]) : nullptr;
    std::unique_ptr<TContext> loop_holder;
    TVarValueHolder* current = nullptr;  // $CUR's holder in the loop's context, once it has one
    uint64_t current_changes = 0;        // the loop context's Changes when it was found
    bool sites_checked = false;
    if (held != nullptr && body.kept != nullptr && body.kept->HangsBelow(run.context) &&
        (held->Count() == 0 || held->Items()[0] == nullptr || held->Items()[0]->IsInlineAtom())) {
      loop_holder = std::move(body.kept);
      current = body.kept_current;
      current_changes = body.kept_changes;
    } else {
      loop_holder = std::make_unique<TContext>(run.context);
      SetScriptVar(loop_holder.get(), ResultVar(), nullptr, true);
    }
    TContext& loop = *loop_holder;
    TValuePtr<> list_value;
    if (held != nullptr) {
      list_value = TValuePtr<>::Share(held);
    } else {
      TCallNestingBoost nesting(node.level + 1);
      list_value = TFunctionDecl::EvalArg(body.list, &loop);
    }
    if (list_value == nullptr) return LoopResult(loop);
    TValueListCustom* list = ListValueOf(list_value.get());
    std::unique_ptr<TValueListIteratorCustom> it = list->CreateIterator();
    TValue* handed_back = nullptr;  // an element the registers took and handed back
    bool has_handed_back = false;
    try {
      while (has_handed_back || it->MoveNext()) {
        const bool again = has_handed_back;
        if (!again) SpendStep();
        TValue* element = again ? handed_back : it->Current();
        has_handed_back = false;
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
        TSystemPlan* plan = body.plan.get();
        const bool fits = plan != nullptr && plan->Fits(&loop) && !plan->Running();
        if (fits && !sites_checked) sites_checked = plan->SitesStand();
        // This element and those that follow by the body's program over registers, from $CUR's
        // holder (not an element it handed back just now).
        bool registers_refused = false;  // they took none of this element: not tried again for it
        if (fits && !again && current != nullptr && sites_checked && HoldsNumber(current)) {
          const TElementsEnd end =
              ElementsByRegisters(*plan, body.elements, *it, current, &loop, true, handed_back, has_handed_back);
          if (end == elEnded) break;
          if (end == elGoneOn) continue;
          registers_refused = true;
        }
        bool planned = false;
        try {
          TCallNestingBoost nesting(node.level + 1);
          if (fits) {
            plan->RunStatementsIn(&loop, sites_checked);
            planned = true;
          } else if (body.body != nullptr && body.body->Inline == TValue::kCall && body.seen.Again(&loop) &&
                     (plan == nullptr || !plan->Running())) {
            // The body ran before in the loop's context as it stands: it gets a plan for it.
            body.plan = std::make_unique<TSystemPlan>(&loop);
            body.elements = TElementRun{};
            body.plan->MakeStatement(body.body);
            sites_checked = true;  // made just now
            body.plan->RunStatementsIn(&loop, sites_checked);
            planned = true;
          } else {
            TFunctionDecl::EvalArg(body.body, &loop);
          }
        } catch (const EScriptContinue&) {
        }
        if (planned && !registers_refused && current != nullptr && sites_checked &&
            ElementsByRegisters(*body.plan, body.elements, *it, current, &loop, false, handed_back,
                                has_handed_back) == elEnded)
          break;
      }
    } catch (const EScriptBreak&) {
    }
    TValuePtr<> result = LoopResult(loop);
    // Kept where the body left the context holding $RESULT and $CUR alone, both then nil.
    if (current != nullptr && loop.Changes() == current_changes && loop.OwnItems() == 2) {
      TContext::TItemKind kind = TContext::ikOther;
      TContext* owner = nullptr;
      TObject* found = loop.FindItem(ResultVar().Key(), true, owner, kind);
      if (kind == TContext::ikVariable) {
        TValuePtr<> left = std::exchange(static_cast<TVarValueHolder*>(found)->Value, nullptr);
        TValuePtr<> last = std::exchange(current->Value, nullptr);
        body.kept = std::move(loop_holder);
        body.kept_current = current;
        body.kept_changes = current_changes;
      }
    }
    return result;
  }

  // How a run of elements by registers ended.
  enum TElementsEnd : uint8_t {
    elNotRun,   // the registers took none: the element runs the usual way
    elEnded,    // the list ended
    elGoneOn,   // the usual way goes on, with the element taken and handed back, if any
  };

  // Right after the body ran by its plan (or, 'from_holder', for the element $CUR's holder holds
  // now, whose body has not run), the elements that follow by the body's program over registers
  // where the body is one number statement (a VARSET of arithmetic over variables that hold
  // numbers, $CUR among them): each element that is a number atom goes into $CUR's register
  // without a value in between (an atom evaluates to itself, and nothing but the body reads $CUR
  // while the loop's context stands as the plan found it).
  TElementsEnd ElementsByRegisters(TSystemPlan& statements, TElementRun& run, TValueListIteratorCustom& it,
                                   TVarValueHolder* current, TContext* loop, bool from_holder, TValue*& handed_back,
                                   bool& has_handed_back) {
    constexpr uint8_t kRefusalsKept = 8;
    if (run.refused >= kRefusalsKept) return from_holder ? elNotRun : elGoneOn;
    if (run.made_for != &statements) {
      run.numbers = ElementProgramOf(statements);
      run.made_for = &statements;
    }
    TProgram* numbers = run.numbers.get();
    if (numbers == nullptr || !numbers->Load()) return from_holder ? elNotRun : elGoneOn;
    struct TElements final : TProgram::TSteps {
      TElements(TProgram& numbers, TSystemPlan& plan, TValueListIteratorCustom& it, TContext* loop, int32_t reg)
          : numbers_(numbers), plan_(plan), it_(it), loop_(loop), reg_(reg) {}
      // The next element into $CUR's register: false at the list's end, where the plan no longer
      // fits, or at an element the registers cannot take (kept in 'taken').
      bool Stand() override {
        if (!plan_.Fits(loop_)) return false;
        if (!it_.MoveNext()) {
          ended_ = true;
          return false;
        }
        TValue* element = it_.Current();
        taken_ = element;
        const bool number = element != nullptr && element->Inline == TValue::kInlineFloat;
        if (reg_ < 0 ? element != nullptr && element->IsInlineAtom()
                     : number && numbers_.Put(reg_, static_cast<TValueAtomIn<TAtomFloat>*>(element)->Atom.Value()))
          return true;
        has_taken_ = true;
        return false;
      }
      TProgram& numbers_;
      TSystemPlan& plan_;
      TValueListIteratorCustom& it_;
      TContext* loop_;
      int32_t reg_;
      bool ended_ = false;
      TValue* taken_ = nullptr;  // the last element taken
      bool has_taken_ = false;   // and handed back
    } steps(*numbers, statements, it, loop, numbers->ReadRegister(current));
    TRunning running(statements);
    // The element the holder holds was read with the other variables.
    if (from_holder) steps.taken_ = current->Value.get();
    // A step the registers refused (a division by zero) hands its element back: nothing of the
    // body's run for it has been done.
    if ((from_holder || steps.Stand()) && numbers->RunRounds(steps).end == TProgram::endStatement)
      steps.has_taken_ = true;
    if (steps.has_taken_) {
      ++run.refused;
      handed_back = steps.taken_;
      has_handed_back = true;
    }
    return steps.ended_ ? elEnded : elGoneOn;
  }

  // The program of a FOREACH body of one number statement (its plan's), nil for any other body.
  static std::unique_ptr<TProgram> ElementProgramOf(const TSystemPlan& statements) {
    if (statements.statements_ != nullptr || statements.roots_.size() != 1) return nullptr;
    auto numbers = std::make_unique<TProgram>();
    numbers->EndCondition(numbers->ConstTruth(true));
    const TProgram before = *numbers;
    if (!NumberStatement(statements.nodes_, statements.roots_[0], *numbers)) {
      *numbers = before;
      if (!IfStatement(statements.nodes_, statements.roots_[0], *numbers)) return nullptr;
    }
    numbers->EndRound();
    if (!numbers->Fits()) return nullptr;
    return numbers;
  }

  // One run of a loop's body in the loop's context: a block of statements by its own plan where
  // one fits the block's context, else as the body's call runs; true where the plan ran it. A run
  // of the rest of a round (a block's statements from its item 'first' on) has its block.
  bool RunBody(const TNode& node, TLoopBody& body, TContext& loop, bool& sites_checked, bool fitting,
               size_t first = 0) {
    if (body.block == nullptr) return RunStatementBody(node, body, loop, sites_checked, fitting, first);
    // The rest of a round goes on in the block its first statements ran in.
    if (!fitting && first == 0) {
      TCallNestingBoost nesting(node.level + 1);
      TFunctionDecl::EvalArg(body.body, &loop);
      return false;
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
      if (fits && !body.plan->Running()) {
        body.plan->RunStatementsIn(context, sites_checked, first);
        return true;
      }
      RunStatements(body.statements, context, first);
      return false;
    } catch (...) {
      RethrowAsCall(body.block->EndPos);
    }
  }

  // RunBody for a body that is no block, one statement run in the loop's context: by a plan of it
  // made for that context once the body has run twice in a row there (as a block's statements get
  // theirs), else as it is. Nothing follows the statement in its round (first > 0).
  bool RunStatementBody(const TNode& node, TLoopBody& body, TContext& loop, bool& sites_checked, bool fitting,
                        size_t first) {
    if (first > 0) return false;
    TCallNestingBoost nesting(node.level + 1);
    if (fitting && body.body != nullptr && body.body->Inline == TValue::kCall) {
      bool fits = body.plan != nullptr && body.plan->Fits(&loop);
      if (!fits && body.seen.Again(&loop) && (body.plan == nullptr || !body.plan->Running())) {
        body.plan = std::make_unique<TSystemPlan>(&loop);
        body.plan->MakeStatement(body.body);
        sites_checked = true;  // made just now
        fits = true;
      }
      if (fits && !body.plan->Running()) {
        body.plan->RunStatementsIn(&loop, sites_checked);
        return true;
      }
    }
    TFunctionDecl::EvalArg(body.body, &loop);
    return false;
  }

  // A binary operator's work over two values that evaluate to themselves, as its run does it.
  static TValuePtr<> Compute(const TNode& node, TValue* a, TValue* b) {
    return static_cast<TFD_BinaryFunction*>(node.decl)
        ->Compute(static_cast<TValueAtomCustom*>(a)->GetAtom(), static_cast<TValueAtomCustom*>(b)->GetAtom());
  }

  // VARSET of ADD over two values that are strings as they stand (nothing runs to give them) to a
  // variable that alone holds a string: the joined characters go into that string; nil else.
  [[gnu::always_inline]] TValuePtr<> JoinInPlace(const TNode& node) const {
    const TNode& add = nodes_[node.a];
    if (add.op != opAdd) return nullptr;
    TValue* a = Peek(add.a);
    TValue* b = a == nullptr || a->Inline != TValue::kInlineString ? nullptr : Peek(add.b);
    if (b == nullptr || b->Inline != TValue::kInlineString) return nullptr;
    return PutJoinedInPlace(*node.holder, static_cast<TValueAtomIn<TAtomString>*>(a)->Atom.RawValue(),
                            static_cast<TValueAtomIn<TAtomString>*>(b)->Atom.RawValue());
  }

  TContext* context_;
  TContext* at_;               // where the names of the values being planned are found
  TInline* inline_ = nullptr;  // the function being planned inline
  std::vector<TNode> nodes_;
  TProgram values_;        // the value program: each node's steps (TNode::begin, end)
  bool too_big_ = false;   // too many nodes or steps for the value program's numbers: never run
  // Each node's programs of its quick ways (TQuickWay), made at their first use.
  struct TQuickPrograms {
    std::unique_ptr<TProgram> ways[3];
    uint8_t made = 0;  // bit n: ways[n] was made (nil: the node has none)
  };
  mutable std::vector<TQuickPrograms> quick_;
  std::vector<TLoopBody> loops_;
  std::vector<const TVarSite*> sites_;  // of the variables' nodes
  // A block's statements (MakeStatements): the list, how many it held, and their roots.
  TValueListSimple* statements_ = nullptr;
  int32_t planned_count_ = 0;
  std::vector<int32_t> roots_;
  std::vector<size_t> root_items_;  // each root's item in the list
  int32_t height_ = 0;  // the deepest level of the nodes, plus one
};

// The op table: one row an op, in the ops' order (TSystemPlan::TOpRow).
constexpr TSystemPlan::TOpRow TSystemPlan::kOps[kPlanOpCount] = {
    // op          form          yields                a          b          traits              lowering                     value step
    {opCall,       formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::Call},
    {opConst,      formConst,    kBoth,                argNone,   argNone,   kPure,              nullptr,                     &TValueSteps::None},
    {opVar,        formVar,      kBoth | kTruthAtStep, argNone,   argNone,   kPure | kHolder,    &TSystemPlan::LowerVar,      &TValueSteps::Var},
    {opSet,        formNone,     0,                    argNone,   argNone,   kPure | kHolder,    &TSystemPlan::LowerSet,      &TValueSteps::Set},
    {opAdd,        formOperator, kNumberOut,           argNumber, argNumber, kPure | kNewNumber, &TSystemPlan::LowerOperator, &TValueSteps::Binary},
    {opSub,        formOperator, kNumberOut,           argNumber, argNumber, kPure | kNewNumber, &TSystemPlan::LowerOperator, &TValueSteps::Binary},
    {opMul,        formOperator, kNumberOut,           argNumber, argNumber, kPure | kNewNumber, &TSystemPlan::LowerOperator, &TValueSteps::Binary},
    {opDiv,        formOperator, kNumberOut,           argNumber, argNumber, kPure | kNewNumber, &TSystemPlan::LowerOperator, &TValueSteps::Binary},
    {opNeg,        formOperator, kNumberOut,           argNumber, argNone,   kPure | kNewNumber, &TSystemPlan::LowerUnary,    &TValueSteps::Neg},
    {opCompare,    formOperator, kTruthOut,            argNumber, argNumber, kPure,              &TSystemPlan::LowerOperator, &TValueSteps::Binary},
    {opNot,        formOperator, kTruthOut,            argTruth,  argNone,   kPure,              &TSystemPlan::LowerUnary,    &TValueSteps::Not},
    {opAnd,        formSkip,     kTruthOut,            argTruth,  argTruth,  kPure,              &TSystemPlan::LowerLogic,    &TValueSteps::Logic},
    {opOr,         formSkip,     kTruthOut,            argTruth,  argTruth,  kPure,              &TSystemPlan::LowerLogic,    &TValueSteps::Logic},
    {opIf,         formBranch,   kBoth,                argNone,   argNone,   kPure,              &TSystemPlan::LowerIf,       &TValueSteps::None},
    {opParam,      formParam,    kBoth,                argNone,   argNone,   kNewNumber,         &TSystemPlan::LowerParam,    &TValueSteps::Param},
    {opBlock,      formThrough,  kBoth,                argNone,   argNone,   kPure,              &TSystemPlan::LowerBlock,    &TValueSteps::Block},
    {opStatements, formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::Call},
    {opUser,       formThrough,  kBoth,                argNone,   argNone,   0,                  &TSystemPlan::LowerUser,     &TValueSteps::Block},
    {opWhile,      formNone,     0,                    argNone,   argNone,   0,                  &TSystemPlan::LowerWhile,    &TValueSteps::Loop},
    {opForEach,    formNone,     0,                    argNone,   argNone,   0,                  &TSystemPlan::LowerForEach,  &TValueSteps::Loop},
    {opElement,    formElement,  kBoth | kTruthAtStep, argNone,   argNone,   0,                  &TSystemPlan::LowerElement,  &TValueSteps::Element},
    {opAppend,     formNone,     0,                    argNone,   argNone,   0,                  &TSystemPlan::LowerAppend,   &TValueSteps::Append},
    {opSkip,       formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::Skip},
    {opJump,       formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::Jump},
    {opMove,       formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::Move},
    {opAnswer,     formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::None},
    {opTest,       formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::None},
    {opPlan,       formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::None},
    {opRound,      formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::None},
    {opTry,        formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::Try},
    {opTruth,      formNone,     0,                    argNone,   argNone,   0,                  nullptr,                     &TValueSteps::Truth},
};

constexpr bool TSystemPlan::RowsInOrder() {
  for (size_t op = 0; op < kPlanOpCount; ++op)
    if (kOps[op].op != op) return false;
  return true;
}
static_assert(TSystemPlan::RowsInOrder(), "the op table holds one row an op, in the ops' order");

}  // namespace

std::unique_ptr<TCallPlan> MakeSystemPlan(TValueFunction* call, TContext* context) {
  auto plan = std::make_unique<TSystemPlan>(context);
  if (!plan->Make(call)) return nullptr;
  return plan;
}

}  // namespace qx
