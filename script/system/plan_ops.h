// The call plans' one op set (call_plans.cpp), one line per op. An op is what a declaration is to
// the plan maker (TFunctionDecl::PlanKind, 0 for a call of no op of its own), what a node of a
// planned tree does with its argument nodes a, b and c, and what a step of a program over
// registers reads and writes. Registers are numbered apart for numbers (n: Extended, or 64-bit
// integers in a run over whole numbers) and truths (t). A step that writes a number register may
// be the last step of a number statement; it then also marks its variable written (arg kMarks).
// Where the quick way of an op does not hold (number_ops.h answers false, an operand is no number),
// the node runs the usual way, as opCall does, and a step hands its statement back to the plans.
//
// A plan's values are a program too: each node has a value register v (an owned reference) and a
// truth register t, numbered as the nodes are, and its steps ("value step" below) write them, dst
// being the node. A node's steps are its opTry, its arguments' steps and its own op's step, with
// IF, AND and OR as jumps; a value step raises its errors as the call of node a would (the node's
// own, or for opTruth the node that reads the truth), and every call around it passes them on.
//
// What the plans know of each op besides its line here is one row of their op table
// (call_plans.cpp): what a program over registers takes of its nodes, what its work touches, how
// its calls become nodes and its value step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

enum TPlanOp : uint8_t {
  opCall = 0,  // node: a call of no op of its own, run the usual way (the uniform fallback)
  opConst,     // node: a value that evaluates to itself (nil included); it has no value step
  opVar,       // VAR of a constant name: its variable's value; step: n[dst] (arg 1: t[dst]) = the number
               // (the truth) variable b holds now, refused for none
  opSet,       // node: VARSET of a constant name whose variable exists, a = the value; value step: v[dst] = the set value
  opAdd,       // ADD: n[dst] = n[a] + n[b]
  opSub,       // SUB: n[dst] = n[a] - n[b]
  opMul,       // MUL: n[dst] = n[a] * n[b]
  opDiv,       // DIV: n[dst] = n[a] / n[b]; refused where n[b] is 0 (and never a step over integers)
  opNeg,       // NEG: n[dst] = -n[a]
  opCompare,   // the comparisons: t[dst] = the order of n[a] and n[b] is one of arg's (bit n: order n answers true)
  opNot,       // NOT: t[dst] = not t[a]
  opAnd,       // AND: t[dst] = t[a] and t[b], after opSkip stopped at a false t[a]; value step: v[dst] = t[dst]
  opOr,        // OR: t[dst] = t[a] or t[b], after opSkip stopped at a true t[a]; value step: v[dst] = t[dst]
  opIf,        // node: __IF, a = the condition, b the value where true, c where false
  opParam,     // a user function's parameter: its argument in the caller's context; step: n[dst] = the
               // number of parameter b's argument (arg 1: a new number; arg 2: t[dst], its truth)
  opBlock,     // BLOCK; node: a block of one statement (a parenthesised expression), a = the statement
  opStatements,  // node: a block of several statements, run the usual way; a loop's program takes its
                 // statements as number statements where it is a branch of an IF statement
  opUser,      // a function defined by a script; node: one of one statement planned inline, a = the statement
  opWhile,     // node: __WHILE, a = the condition, its body a loop of the plan
  opForEach,   // node: __FOREACH, its list and body a loop of the plan
  opElement,   // LIST::GET: n[dst] (arg 1: t[dst]) = the number (the truth) of element n[a] of source list b; refused for none
  opAppend,    // node: LIST::PUSH, a = the list, b = the value; step: to source list b a new value of n[a]
               // (arg 1: the value variable dst holds, its number put into it first)
  opSkip,      // step: where t[a] is arg, t[dst] = arg and the steps go on at step b (AND, OR stop there;
               // IF, with arg 0, goes to its false branch)
  opJump,      // step: the steps go on at step b (the end of IF's true branch)
  opMove,      // step: n[dst] = n[a] (arg 1: t[dst] = t[a]; value step: v[dst] = v[a]), IF's answer from either branch;
               // arg 2: with its written mark, the save of a branch's variable (put back where the branch is refused)
  opAnswer,    // step: the program's answer is n[a] (arg 1: t[a]); the run ends
  opTest,      // step: the loop ends where t[a] is false (the condition's last step)
  opPlan,      // step: statement a runs the usual way, by the plan of the statements (arg kApart: it touches no register)
  opRound,     // step: a round ran whole; the next begins at step 0 where the plans still fit
  opTry,       // value step: where the plan no longer fits, v[dst] = node dst's call run the usual way; else
               // its quick ways of arg (kTry*), and where one answers the steps go on at b (b + 1 for kAsTruth)
  opTruth,     // value step: t[dst] = the truth of v[dst] as a call's run reads an argument's (its error: node a's)
};

// What an opTry step tries before its node's arguments run (its arg).
constexpr uint8_t kAsTruth = 1;     // the truth alone, into t[dst] (a node whose value is read as a truth)
constexpr uint8_t kTryNumber = 2;   // the node's number as a new value
constexpr uint8_t kTryTruth = 4;    // the node's truth as a new logic value
constexpr uint8_t kTryAtoms = 8;    // an operator over two arguments that evaluate to themselves
constexpr uint8_t kTrySet = 16;     // VARSET: two strings joined in place, a number set in place
constexpr uint8_t kTryList = 32;    // LIST::PUSH: the list its variable holds, else the call runs the usual way
constexpr uint8_t kPin = 64;        // the operator's declaration pinned until its step

// How many ops there are: the rows of the plans' op table (call_plans.cpp).
constexpr size_t kPlanOpCount = opTruth + 1;

// One step of a program over registers: its op, its qualifier and its registers.
struct TPlanStep {
  TPlanOp code;
  uint8_t arg;  // opCompare: the accepted orders; a number statement's last step: kMarks; opPlan: kApart
  uint16_t dst, a, b;
};

}  // namespace qx
