// The call plans' one op set (call_plans.cpp), one line per op. An op is what a declaration is to
// the plan maker (TFunctionDecl::PlanKind, 0 for a call of no op of its own), what a node of a
// planned tree does with its argument nodes a, b and c, and what a step of a loop's program over
// registers reads and writes. Registers are numbered apart for numbers (n: Extended, or 64-bit
// integers in a run over whole numbers) and truths (t). A step that writes a number register may
// be the last step of a number statement; it then also marks its variable written (arg kMarks).
// Where the quick way of an op does not hold (number_ops.h answers false, an operand is no number),
// the node runs the usual way, as opCall does, and a step hands its statement back to the plans.
#pragma once

#include <cstdint>

namespace qx {

enum TPlanOp : uint8_t {
  opCall = 0,  // node: a call of no op of its own, run the usual way (the uniform fallback)
  opConst,     // node: a value that evaluates to itself (nil included)
  opVar,       // VAR of a constant name: its variable's value; step: n[dst] (arg 1: t[dst]) = the number
               // (the truth) variable b holds now, refused for none
  opSet,       // node: VARSET of a constant name whose variable exists, a = the value
  opAdd,       // ADD: n[dst] = n[a] + n[b]
  opSub,       // SUB: n[dst] = n[a] - n[b]
  opMul,       // MUL: n[dst] = n[a] * n[b]
  opDiv,       // DIV: n[dst] = n[a] / n[b]; refused where n[b] is 0 (and never a step over integers)
  opNeg,       // NEG: n[dst] = -n[a]
  opCompare,   // the comparisons: t[dst] = the order of n[a] and n[b] is one of arg's (bit n: order n answers true)
  opNot,       // NOT: t[dst] = not t[a]
  opAnd,       // AND: t[dst] = t[a] and t[b], after opSkip stopped at a false t[a]
  opOr,        // OR: t[dst] = t[a] or t[b], after opSkip stopped at a true t[a]
  opIf,        // node: __IF, a = the condition, b the value where true, c where false
  opParam,     // a user function's parameter: its argument in the caller's context; step: n[dst] = the
               // number of parameter b's argument (arg 1: a new number; arg 2: t[dst], its truth)
  opBlock,     // BLOCK; node: a block of one statement (a parenthesised expression), a = the statement
  opUser,      // a function defined by a script; node: one of one statement planned inline, a = the statement
  opWhile,     // node: __WHILE, a = the condition, its body a loop of the plan
  opForEach,   // node: __FOREACH, its list and body a loop of the plan
  opElement,   // LIST::GET: n[dst] (arg 1: t[dst]) = the number (the truth) of element n[a] of source list b; refused for none
  opAppend,    // node: LIST::PUSH, a = the list, b = the value; step: to source list b a new value of n[a]
               // (arg 1: the value variable dst holds, its number put into it first)
  opSkip,      // step: where t[a] is arg, t[dst] = arg and the steps go on at step b (AND, OR stop there;
               // IF, with arg 0, goes to its false branch)
  opJump,      // step: the steps go on at step b (the end of IF's true branch)
  opMove,      // step: n[dst] = n[a] (arg 1: t[dst] = t[a]), IF's answer from either branch
  opAnswer,    // step: the program's answer is n[a] (arg 1: t[a]); the run ends
  opTest,      // step: the loop ends where t[a] is false (the condition's last step)
  opPlan,      // step: statement a runs the usual way, by the plan of the statements (arg kApart: it touches no register)
  opRound,     // step: a round ran whole; the next begins at step 0 where the plans still fit
};

// ADD, SUB, MUL or DIV.
inline bool IsArith(TPlanOp op) { return op >= opAdd && op <= opDiv; }
// An operator over two arguments A and B: the arithmetic, the comparisons, AND and OR.
inline bool IsBinary(TPlanOp op) { return IsArith(op) || op == opCompare || op == opAnd || op == opOr; }

// One step of a program over registers: its op, its qualifier and its registers.
struct TPlanStep {
  TPlanOp code;
  uint8_t arg;  // opCompare: the accepted orders; a number statement's last step: kMarks; opPlan: kApart
  uint16_t dst, a, b;
};

}  // namespace qx
