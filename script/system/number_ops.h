// The arithmetic, the negation and the comparison of the SYSTEM module's operators over numbers,
// in one home for every way a script computes them: the operators' own runs over float atoms,
// their quick runs and call plans (call_plans.h), and the loops' steps over registers, in Extended
// and in 64-bit integers. Each answers false, leaving its result untouched, where the operator
// gives no number: a division by zero, whose error the operator's own run raises, or over integers
// a result the Extended arithmetic would not give exactly (one outside their range, a negative
// zero).
#pragma once

#include <cstdint>

#include "model/atoms/float_engine.h"
#include "script/system/plan_ops.h"

namespace qx {

// The four operators are opAdd, opSub, opMul and opDiv; any other op gives no number.
[[gnu::always_inline]] inline bool Arith(TPlanOp op, Extended a, Extended b, Extended& result) {
  switch (op) {
    case opAdd:
      result = a + b;
      return true;
    case opSub:
      result = a - b;
      return true;
    case opMul:
      result = a * b;
      return true;
    case opDiv:
      if (b == 0) return false;
      result = a / b;
      return true;
    default:
      return false;
  }
}

// Over integers that the Extended mantissa holds exactly (a sum, difference or product that fits
// 64 bits is the Extended one), with no division: it would leave the integers.
[[gnu::always_inline]] inline bool Arith(TPlanOp op, int64_t a, int64_t b, int64_t& result) {
  int64_t r = 0;
  switch (op) {
    case opAdd:
      if (__builtin_add_overflow(a, b, &r)) return false;
      break;
    case opSub:
      if (__builtin_sub_overflow(a, b, &r)) return false;
      break;
    case opMul:
      // A zero product of a negative factor is a negative zero in Extended.
      if (__builtin_mul_overflow(a, b, &r) || (r == 0 && (a < 0 || b < 0))) return false;
      break;
    default:
      return false;
  }
  result = r;
  return true;
}

[[gnu::always_inline]] inline bool Negate(Extended a, Extended& result) {
  result = -a;
  return true;
}
// The negation of an integer zero is a negative zero in Extended.
[[gnu::always_inline]] inline bool Negate(int64_t a, int64_t& result) {
  if (a == 0) return false;
  result = -a;
  return true;
}

// The order of two numbers as two float atoms compare them (0 less, 1 equal, 2 greater): equal
// within the float tolerance (FloatEquals). Whole numbers that differ, differ by at least 1.
[[gnu::always_inline]] inline int CompareNumbers(Extended a, Extended b) {
  return FloatEquals(a, b) ? 1 : (a < b ? 0 : 2);
}
[[gnu::always_inline]] inline int CompareNumbers(int64_t a, int64_t b) { return a == b ? 1 : (a < b ? 0 : 2); }

// A comparison's answer: 'accepted' has bit n set where the order n answers true.
[[gnu::always_inline]] inline bool Accepts(unsigned accepted, int order) { return ((accepted >> order) & 1U) != 0; }

}  // namespace qx
