// The steps of a loop's program over registers (call_plans.cpp's TNumberLoop), one line per step:
// what it reads and writes. Registers are numbered apart for numbers (n: Extended, or 64-bit
// integers in a run over whole numbers) and truths (t). A step that writes a number register may
// be the last step of a number statement; it then also marks its variable written (arg kMarks).
// A step the quick way does not take (number_ops.h answers false) writes nothing and hands its
// statement back to the plans: the uniform fallback is opPlan's, a statement run the usual way.
#pragma once

#include <cstdint>

namespace qx {

enum TPlanOp : uint8_t {
  opAdd,      // n[dst] = n[a] + n[b]
  opSub,      // n[dst] = n[a] - n[b]
  opMul,      // n[dst] = n[a] * n[b]
  opDiv,      // n[dst] = n[a] / n[b]; refused where n[b] is 0 (and never made over integers)
  opNeg,      // n[dst] = -n[a]
  opCompare,  // t[dst] = the order of n[a] and n[b] is one of arg's (bit n: order n answers true)
  opNot,      // t[dst] = not t[a]
  opAnd,      // t[dst] = t[a] and t[b] (both computed: neither has an effect)
  opOr,       // t[dst] = t[a] or t[b]
  opElement,  // n[dst] = the number of element n[a] of source list b (LIST::GET); refused for no number
  opTest,     // the loop ends where t[a] is false (the condition's last step)
  opPlan,     // statement a runs the usual way, by the plan of the statements (arg kApart: it touches no register)
  opRound,    // a round ran whole: the next begins at step 0 where the plans still fit
};

// One step: its op, its qualifier and its registers.
struct TPlanStep {
  TPlanOp code;
  uint8_t arg;  // opCompare: the accepted orders; a number statement's last step: kMarks; opPlan: kApart
  uint16_t dst, a, b;
};

}  // namespace qx
