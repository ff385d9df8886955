// The SYSTEM module's call plans (script/core/call_plan.h): a call of a variable, an assignment,
// an operator, a condition or a parameter, with the calls of the same kinds in its arguments,
// made ready for one context. Each call of the plan keeps the declaration, the variable holder
// or the parameter it found there; a run goes through them in the tree's order, computing numbers
// and truths without values in between, and sets a number a variable alone holds in place. Those
// numbers and truths come from programs over registers (one op set, plan_ops.h), one a node, made
// at the node's first quick run and run by the one runner that also runs the loops' programs.
//
// Where the quick way does not hold for a call of the plan (an operand that is no number, a
// division by zero, an error to raise, a call of another kind), that call runs as it would
// without the plan, with its arguments: nothing of it has run yet, so it runs once, as it would
// have. After a call that may have changed the contexts (a call of another kind, a parameter's
// argument) the rest of the run checks that the plan still fits before it uses what it found, and
// runs the rest without the plan where it does not.
//
// A parenthesised expression (a block of one statement) and a call of a script function whose body
// is one statement have the quick ways of that statement: the function's names are found from the
// frame its call's run would use, and each use of a parameter is the call's argument, planned in
// the caller's context and read at that use. LIST::GET and LIST::PUSH of a list a variable holds
// read and append through the variable's holder.
//
// Loops (WHILE, FOREACH) are planned at their first run. A WHILE whose body is a block runs the
// block's statements by a plan of their own, made for the block's kept context once the body has
// run twice in a row there; a FOREACH sets $CUR through the holder it found in the loop's context
// and runs its body by a plan for that context from the second element on; it keeps that context
// (and so the plan) for its next run where the body left it holding $RESULT and $CUR alone, and a
// body of one number statement then runs over registers from the first element. A WHILE whose
// condition is numbers alone then runs its rounds by a program over registers: its statements
// that set numbers computed over variables holding numbers are steps over the registers (64-bit
// integers where every number is whole and there is no division), and so are its statements IF
// over a condition of numbers that choose between such statements, blocks of them or nothing (a
// step of a block refused puts back what the block's statements before it wrote), the others by the
// statements' plan with the numbers put back into their holders before them and read again after
// them; one guard a round checks that both plans still fit.
#pragma once

#include <cstdint>
#include <memory>

#include "script/core/call_plan.h"
#include "script/system/number_ops.h"
#include "script/system/plan_ops.h"

namespace qx {

// A declaration tells the plan maker what its calls are by its op (TFunctionDecl::PlanKind, a
// TPlanOp of plan_ops.h); PlanArg qualifies opCompare: bit n set where the order n (0 less,
// 1 equal, 2 greater) answers true.

// The plan of the call in the context, nil when its declaration there has no op of its own.
std::unique_ptr<TCallPlan> MakeSystemPlan(TValueFunction* call, TContext* context);

}  // namespace qx
