// Scripts whose runs with call plans must give what their runs without plans give: the cases of
// the plans' tests (script/tests/call_plans_test.cpp), which the plans' fuzz target also starts from,
// and the switch both use to run them without plans.
#pragma once

#include <vector>

#include "script/core/call_plan.h"

namespace qx::test {

// Calls planned as the program plans them, or (planned false) none: every call runs as it is.
class TPlansOrNone {
public:
  explicit TPlansOrNone(bool planned) : maker_(PlanMaker()) {
    if (!planned) SetPlanMaker(nullptr);
  }
  ~TPlansOrNone() { SetPlanMaker(maker_); }
  TPlansOrNone(const TPlansOrNone&) = delete;
  TPlansOrNone& operator=(const TPlansOrNone&) = delete;

private:
  TPlanMaker maker_;
};

// Each run three times over one tree in one root.
inline const char* const kPlannedScripts[] = {
    // numbers set in place, and a number another variable shares left alone
    "$i := 0; $s := 0; WHILE $i < 100 DO ($i := $i + 1; $s := $s + $i); $s",
    "$a := 1; $b := $a; $i := 0; WHILE $i < 5 DO ($b := $b + 1; $i := $i + 1); $a * 100 + $b",
    "$a := 2; $i := 0; WHILE $i < 4 DO ($a := $a * $a - $a / 2 + (-$a); $i := $i + 1); $a",
    // strings, truths and mixed operands through the operators' own work
    "$t := ''; $i := 0; WHILE $i < 5 DO ($t := $t + 'x' + $i; $i := $i + 1); $t",
    "$t := 'a'; $i := 0; WHILE $i < 3 DO ($t := $t + TRUE; $i := $i + 1); $t",
    "$r := 0; $i := 0; WHILE $i < 6 DO ($r := $r + (IF $i > 2 AND NOT ($i = 4) OR $i = 0 THEN 1 ELSE 10); $i := $i + 1); $r",
    // a nil operand, a variable that does not exist yet and then does
    "$i := 0; $r := ''; WHILE $i < 3 DO ($r := $r + ($u + 1); IF $i = 1 THEN $u := 5; $i := $i + 1); $r",
    // errors: their texts and positions, at the first run and when a plan would run
    "$i := 0; WHILE $i < 3 DO ($x := 10 / (2 - $i); $i := $i + 1); $x",
    "$z := 'a'; $i := 0; WHILE $i < 3 DO ($x := IF $i = 2 THEN $z - 1 ELSE $i; $i := $i + 1); $x",
    "$i := 0; WHILE $i < 3 DO ($x := NOT (IF $i = 2 THEN 1 ELSE TRUE); $i := $i + 1); $x",
    "$i := 0; WHILE $i < 3 DO ($x := -(IF $i = 2 THEN 'z' ELSE 1); $i := $i + 1); $x",
    "$i := 0; WHILE $i < 3 DO ($x := (IF $i = 2 THEN ERROR('stop') ELSE 1) + 1; $i := $i + 1); $x",
    "$l := [1]; $i := 0; WHILE $i < 3 DO ($x := $i + (IF $i = 2 THEN $l ELSE 1); $i := $i + 1); $x",
    // a variable shadowed and a function replaced in the middle of a statement or a loop
    "$x := 1; $r := $x + (NEWVAR('X', 5) + $x); $r * 10 + $x",
    "FUNC F(P) (P); $x := 1; $r := 0; $i := 0; WHILE $i < 3 DO ($r := $x + F(IF $i = 2 THEN NEWVAR('X', 5) ELSE 0) + $x; $i := $i + 1); $r",
    "FUNC F(P) (P); $x := 1; $i := 0; WHILE $i < 3 DO ($x := F(IF $i = 2 THEN NEWVAR('X', 5) ELSE 0) + 1; $i := $i + 1); $x",
    "$x := 1; $r := 0; $i := 0; WHILE $i < 4 DO ($r := $r * 10 + $x; IF $i = 1 THEN NEWVAR('X', 5); $r := $r * 10 + $x; $i := $i + 1); $r",
    "FUNC F(X) (X + 1); $r := 0; $i := 0; WHILE $i < 4 DO ($r := $r * 10 + F($i); IF $i = 1 THEN FUNC F(X) (X * 3); $i := $i + 1); $r",
    "$s := 1; $i := 0; WHILE $i < 4 DO ($i := 1 - (0 - $i); IF $i = 2 THEN FUNC ADD(A, B) (A * B); $s := $s + 3); $s",
    "$v := 1; $r := 0; $i := 0; WHILE $i < 3 DO ($r := $r + ($v := $v + 1) + $v; $i := $i + 1); $r",
    // parameters by name, evaluated at every use in the caller's context
    "FUNC TWICE(X) (X + X); $c := 0; $i := 0; WHILE $i < 3 DO ($r := TWICE($c := $c + 1); $i := $i + 1); $r * 100 + $c",
    "FUNC F(X) (X * X + X); $i := 0; $s := 0; WHILE $i < 5 DO ($s := $s + F($i + 1); $i := $i + 1); $s",
    "FUNC FIB(N) (IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(12)",
    "FUNC F(N) (IF N <= 0 THEN 0 ELSE 1 + F(N - 1)); F(199)",
    "FUNC F() (F()); F()",
    // loops left early, and the loops' own variables
    "$i := 0; WHILE $i < 10 DO ($i := $i + 1; IF $i = 4 THEN BREAK; $RESULT := $i); $i",
    "$n := 0; FOREACH [1, 2, 3, 4] DO (IF $CUR = 3 THEN CONTINUE; $n := $n + $CUR); $n",
    "$n := 0; $k := 0; WHILE $k < 3 DO (FOREACH [1, 2, 3] DO $n := $n + $CUR * $k; $k := $k + 1); $n",
    "$a := 1; $n := 0; FOREACH [$a, $a + 1, $a * 10, , 7] DO ($n := $n * 100 + $CUR; $a := $a + 1); $n",
    "$l := [1, 2, 3, 4, 5]; $n := 0; FOREACH $l DO IF $CUR = 4 THEN BREAK ELSE $n := $n + $CUR; $n",
    "$n := 0; FOREACH [1, 2, 3] DO ($RESULT := $RESULT + $CUR; $n := $n + 1)",
    "$n := 0; FOREACH [1, 2, 3, 4] DO $n := $n + (IF $CUR = 3 THEN NEWVAR('CUR', 10) ELSE $CUR); $n",
    "$x := 1; $n := 0; FOREACH [1, 2, 3, 4] DO $n := $n * 10 + (IF $CUR = 2 THEN NEWVAR('X', 5) ELSE $x); $n",
    "$v := 5; $n := 0; FOREACH $v DO $n := 1; $n",
    "$n := ''; FOREACH ['a', 1, TRUE, 'b'] DO $n := $n + $CUR; $n",
    // a FOREACH body of one number statement, its elements through $CUR's register
    "$n := 0; FOREACH [1, 2, 3, 4, 5, 6] DO $n := $n + $CUR * 2; $n",
    "$n := 0; FOREACH [1, 2, 3, 4.5, 5, 6] DO $n := $n * 2 + $CUR; $n",
    "$n := 0; FOREACH [1, 2, 3, 'a', 5, 6] DO $n := $n + $CUR; $n",
    "$n := 0; FOREACH [1, 2, 3, , 5, 6] DO $n := $n + $CUR; $n",
    "$n := 0; FOREACH [1, 2, 3, $n + 100, 5, 6] DO $n := $n + $CUR; $n",
    "$n := 0; FOREACH [1, 2, 3, 4, TRUE, 6] DO $n := $n + 1; $n",
    "$n := 0; FOREACH [1, 2, 3, 4, 5, 6] DO $CUR := $CUR * 10 + $n; $n",
    "$n := 0; FOREACH [1, 2, 3, 4, 0, 6, 7] DO $n := $n + 12 / $CUR; $n",
    "$n := 4611686018427387000; FOREACH [1000, 1000, 1000, 1000, 1000] DO $n := $n + $CUR; $n",
    "$n := 0; FOREACH [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12] DO $n := $n + (IF $CUR > 6 THEN 1 ELSE 0); $n",
    // a list a variable holds walked in each round of an outer loop, the loop's context kept from
    // one walk to the next: its $RESULT and $CUR as new at each walk (a first element that reads
    // $CUR, a variable the body makes in it, $RESULT summed), another list in the variable, a walk
    // of the outer walk's $CUR, the walks left early or stopped by an error
    "$l := [1, 2, 3]; $n := 0; $k := 0; WHILE $k < 5 DO (FOREACH $l DO $n := $n + $CUR * $k; $k := $k + 1); $n",
    "$l := [$CUR + 1, 5]; $n := 0; FOREACH [10, 20, 30] DO (FOREACH $l DO $n := $n * 10 + $CUR; $n := $n + 0); $n",
    "$CUR := 7; $a := [1, 2]; $b := [$CUR + 1, 5]; $l := $a; $n := 0; $k := 0; WHILE $k < 4 DO (FOREACH $l DO "
    "$n := $n * 10 + $CUR; IF $k = 1 THEN $l := $b; $k := $k + 1); $n",
    "$l := [1, 2, 3]; $r := ''; $k := 0; WHILE $k < 3 DO (FOREACH $l DO $r := $r + $T + NEWVAR('T', $CUR); $k := $k + 1); $r",
    "$l := [1, 2]; $k := 0; $r := 0; WHILE $k < 3 DO ($r := $r * 100 + (FOREACH $l DO $RESULT := $RESULT + $CUR); "
    "$k := $k + 1); $r",
    "$a := [1, 2]; $b := [10, 20, 30]; $l := $a; $k := 0; $n := 0; WHILE $k < 4 DO (FOREACH $l DO $n := $n + $CUR; "
    "IF $k = 1 THEN $l := $b; $k := $k + 1); $n",
    "$l := ['a', 1, 2]; $n := ''; $k := 0; WHILE $k < 3 DO (FOREACH $l DO $n := $n + $CUR; $k := $k + 1); $n",
    "$l := [1, 2, 3]; $n := 0; $k := 0; WHILE $k < 4 DO (FOREACH $l DO IF $CUR = 2 THEN BREAK ELSE $n := $n + $CUR; "
    "$k := $k + 1); $n",
    "$l := [1, 2, 3]; $n := 0; $k := 0; WHILE $k < 4 DO (FOREACH $l DO (IF $CUR = $k THEN CONTINUE; $n := $n * 10 + $CUR); "
    "$k := $k + 1); $n",
    "$l := [1, 2]; $n := 0; FOREACH $l DO FOREACH $l DO $n := $n * 10 + $CUR; $n",
    "$m := [[1, 2], [3, 4]]; $n := 0; $k := 0; WHILE $k < 2 DO (FOREACH $m DO FOREACH $CUR DO $n := $n * 10 + $CUR; "
    "$k := $k + 1); $n",
    "$l := [0, 5]; $k := 0; $n := 0; WHILE $k < 3 DO (FOREACH $l DO $n := $n + 10 / ($CUR + 2 - $k); $k := $k + 1); $n",
    "$l := [1, 2]; $k := 0; $n := 0; WHILE $k < 3 DO (FOREACH $l DO $CUR := $CUR * 10 + $n; $n := $n + 1; $k := $k + 1); $n",
    "$l := [2, 3]; $n := 0; FUNC F() (FOREACH $l DO $n := $n + $CUR); $k := 0; WHILE $k < 3 DO (F(); $k := $k + 1); $n",
    // a body of one statement without parentheses, over registers and beside them
    "$i := 0; $t := ''; WHILE $i < 6 DO $t := $t + ($i := $i + 1); $t",
    "$i := 0; WHILE $i < 8 DO $i := $i + (IF $i = 5 THEN 'x' ELSE 1); $i",
    "$i := 0; WHILE $i < 9 DO $i := $i + 12 / (6 - $i); $i",
    "$i := 0; WHILE $i < 9 DO IF $i = 6 THEN BREAK ELSE $i := $i + 1; $i",
    "$i := 0; $n := 0; WHILE $i < 9 DO $n := $n + (IF ($i := $i + 1) = 4 THEN CONTINUE ELSE $i); $n",
    "$i := 0; WHILE $i < 7 DO $RESULT := ($i := $i + 1) * 10",
    "$x := 1; $i := 0; WHILE $i < 6 DO $i := $i + $x + (IF $i = 3 THEN NEWVAR('X', 0) ELSE 0); $i * 10 + $x",
    "FUNC F(X) (X * 2 + 1); $i := 0; WHILE $i < 50 DO $i := F($i); $i",
    "$k := 0; $n := 0; WHILE $k < 3 DO ($j := 0; WHILE $j < 4 DO $j := $j + 1; $n := $n * 10 + $j + $k; $k := $k + 1); $n",
    // a FOREACH body of one number statement in parentheses
    "$n := 0; FOREACH [1, 2, 3, 4, 5, 6] DO ($n := $n + $CUR * 2); $n",
    "$n := 0; FOREACH [1, 2, 3, 'a', 5, 6] DO ($n := $n + $CUR); $n",
    "$n := 0; FOREACH [1, 2, 3, 4, 0, 6, 7] DO (($n := $n + 12 / $CUR)); $n",
    // a statement IF whose branches are number statements, over registers: the branch taken set,
    // the other never touched (nor its variable written back), a step of a branch handed back
    "$i := 0; WHILE $i < 20 DO IF $i > 5 THEN $i := $i + 1 ELSE $i := $i + 2; $i",
    "$i := 0; WHILE $i < 20 DO (IF $i > 5 THEN ($i := $i + 1) ELSE $i := $i + 2); $i",
    "$i := 0; $n := 0; WHILE $i < 20 DO (IF $i - $i / 3 * 3 < 1 THEN $n := $n + $i; $i := $i + 1); $n",
    "$i := 0; $n := 0; WHILE $i < 9 DO ($i := $i + 1; IF $i > 2 AND $i < 6 OR $i = 8 THEN 7 ELSE $n := $n * 10 + $i); $n",
    "$y := 5; $z := 6; $i := 0; WHILE $i < 10 DO ($i := $i + 1; IF $i = 7 THEN $y := $i * 3; IF $i = 70 THEN $z := $i * 3 ELSE 0); $y * 100 + $z",
    "$a := 1; $b := $a; $i := 0; WHILE $i < 5 DO ($i := $i + 1; IF $i > 2 THEN $b := $b + 1); $a * 100 + $b",
    "$i := 0; $x := 0; WHILE $i < 9 DO ($i := $i + 1; IF $i > 3 THEN $x := $x + 12 / (6 - $i) ELSE $x := $x - 1); $x",
    "$x := 1; $i := 0; WHILE $i < 70 DO (IF $i < 100 THEN $x := $x * 2 ELSE $x := 0; $i := $i + 1); $x",
    "$x := 0; $i := 0; WHILE $i < 6 DO ($i := $i + 1; IF $i = 4 THEN $x := $x + 0.5 ELSE $x := $x + 1); $x",
    "$x := 0; $i := 0; WHILE $i < 6 DO ($i := $i + 1; IF $i = 4 THEN $x := 'a' ELSE $x := $x + 1); $x",
    "$t := TRUE; $i := 0; WHILE $i < 6 DO (IF $t THEN $i := $i + 1 ELSE $i := $i + 2; IF $i = 3 THEN $t := FALSE); $i",
    "$i := 0; WHILE $i < 7 DO ($i := $i + 1; IF $i > 3 THEN $RESULT := $i * 10)",
    "$k := 0; $n := 0; WHILE $k < 4 DO ($j := 0; WHILE $j < 5 DO IF $j = $k THEN $j := $j + 2 ELSE $j := $j + 1; "
    "$n := $n * 10 + $j; $k := $k + 1); $n",
    "$n := 0; FOREACH [1, 2, 3, 4, 5, 6] DO IF $CUR > 3 THEN $n := $n + $CUR ELSE $n := $n - 1; $n",
    "$n := 0; FOREACH [1, 2, 3, 'a', 5] DO IF $CUR > 1 THEN $n := $n + 1; $n",
    "$n := 0; FOREACH [5, 4, 2, 0, 3] DO (IF $CUR < 3 THEN $n := $n + 12 / $CUR ELSE $n := $n + 1); $n",
    // branches that are blocks of number statements: a step refused after the branch's first
    // statements wrote (a division by zero, a product out of the integers' range) hands back the
    // whole IF, which then runs as if none of it had run; a statement of another kind, and one
    // that makes a variable in the block's own context, leave the IF to the plans
    "$i := 0; $s := 0; WHILE $i < 30 DO IF $i < 10 THEN ($i := $i + 1; $s := $s + 1) ELSE ($i := $i + 2; $s := $s + 2); $s",
    "$i := 0; $s := 0; WHILE $i < 20 DO (IF $i < 10 THEN ($i := $i + 1; $s := $s + $i) ELSE ($s := $s * 2; $i := $i + 2); "
    "$s := $s - 1); $s",
    "$i := 0; $x := 0; WHILE $i < 9 DO IF $i > 3 THEN ($i := $i + 1; $x := $x + 12 / (7 - $i)) ELSE ($i := $i + 1; $x := $x - 1); $x",
    "$x := 1; $i := 0; WHILE $i < 70 DO IF $i < 100 THEN ($i := $i + 1; $x := $x * 2) ELSE $x := 0; $x * 1000 + $i",
    "$x := 1; $i := 0; WHILE $i < 70 DO IF $i >= 100 THEN 0 ELSE ($i := $i + 1; $x := $x * 2; $i := $i + 0); $x + $i",
    "$i := 0; $t := ''; WHILE $i < 6 DO IF $i < 3 THEN ($i := $i + 1; $t := $t + 'x') ELSE ($i := $i + 1; $t := $t + $i); $t",
    "$i := 0; $n := 0; WHILE $i < 6 DO IF $i < 3 THEN ($i := $i + 1; $new := $i) ELSE ($i := $i + 1; $n := $n + $i); $n * 10 + $i",
    "$n := 0; $m := 0; FOREACH [1, 2, 3, 4, 0, 6] DO IF $CUR < 5 THEN ($n := $n + $CUR; $m := $m + 12 / $CUR) "
    "ELSE ($n := $n - 1; $m := $m + 1); $n * 1000 + $m",
    "$n := 0; $m := 0; FOREACH [1, 2, 3, 4, 5, 6] DO IF $CUR > 2 THEN ($n := $n + $CUR; $m := $m + 1; $n := $n * 2) ELSE $m := $m - 1; $n * 1000 + $m",
    // a variable that holds a list, and one that changes kind
    "$l := [1, 2]; $i := 0; WHILE $i < 3 DO ($m := $l; $i := $i + 1); $m",
    "$x := 'a'; $r := ''; $i := 0; WHILE $i < 6 DO ($i := $i + 1; IF $i = 3 THEN $x := 1; $r := $r + ($x + $i)); $r",
    // loops of numbers alone, run over registers from their third round
    "$i := 0; $x := 1; WHILE $i < 9 DO ($i := $i + 1; $x := -$x; $p := $i * 2; $s := $p + 1); $x * 100 + $s",
    "$x := 0; $i := 0; WHILE $x < 1 DO ($x := $x + 0.1; $i := $i + 1); $i",
    "$i := 0; WHILE NOT ($i >= 7) AND ($i < 100 OR $i > 200) DO $i := $i + 1; $i",
    "$i := 0; WHILE NOT ($i >= 7) AND ($i < 100 OR $i > 200) DO ($i := $i + 1); $i",
    "$i := 0; $j := 0; WHILE $i < 20 AND ($j = 0 OR 1 / $j > 0) DO ($i := $i + 1); $i",
    "$i := 0; WHILE 1 / (5 - $i) > 0 OR $i < 9 DO ($i := $i + 1); $i",
    "$i := 0; $x := 1; WHILE $i < 9 DO ($i := $i + 1; $x := $x + 10 / (6 - $i)); $x",
    "$x := 5; $l := [$x]; $i := 0; WHILE $i < 5 DO ($x := $x + 1; $i := $i + 1); $l",
    "$i := 0; WHILE $i < 5 DO ($i := $i + 1; $RESULT := $i * 2)",
    "$i := 0; $s := 'a'; WHILE $i < 5 DO ($i := $i + 1; $s := $s + 1); $s",
    "$k := 0; $n := 0; WHILE $k < 4 DO ($j := 0; WHILE $j < 5 DO ($j := $j + 1; $n := $n + $j * $k); $k := $k + 1); $n",
    "FUNC G() ($i := 0; $s := 0; WHILE $i < $n DO ($i := $i + 1; $s := $s + $i); $s); $n := 5; $a := G(); $n := 10; $a * 1000 + G()",
    // number statements over registers beside statements run by the plan
    "$i := 0; $t := ''; WHILE $i < 5 DO ($i := $i + 1; $t := $t + $i); $t",
    "$i := 0; $n := 0; WHILE $i < 10 DO ($i := $i + 1; IF $i = 3 OR $i = 7 THEN CONTINUE; $n := $n + $i); $n",
    "$i := 0; $n := 0; $x := 1; WHILE $i < 8 DO ($i := $i + 1; IF $i = 4 THEN ($x := 0.5; CONTINUE); $n := $n + $i * 2 + $x); $n",
    "$i := 0; $n := 0; WHILE $i < 6 DO ($i := $i + 1; IF $i = 4 THEN NEWVAR('N', 100); $n := $n + $i); $n",
    "$i := 0; $x := 0; WHILE $i < 6 DO ($i := $i + 1; $x := $x + 1; IF $i = 4 THEN $x := 'a'); $x",
    "$i := 0; $x := 0; WHILE $i < 6 DO ($x := $x + 1; IF $i = 3 THEN $x := 0.5; $i := $i + 1); $x",
    "$i := 0; $x := 0; WHILE $i < 6 DO ($x := $x + 1; IF $i = 3 THEN $i := 'z' ELSE $i := $i + 1); $x",
    "$i := 0; $s := 0; WHILE $i < 9 DO ($i := $i + 1; $s := $s + $i; $e := IF $i = 6 THEN ERROR('stop') ELSE 0); $s",
    "$i := 0; $s := 0; WHILE $i < 9 DO ($i := $i + 1; IF $i = 5 THEN BREAK; $s := $s + $i); $s * 100 + $i",
    "$i := 0; $s := 0; WHILE $i < 9 DO ($i := $i + 1; $s := $s + $i * 2; IF $i = 5 THEN FUNC MUL(A, B) (A - B)); $s",
    // over integers: a step out of their range, a negative zero, a fraction read or made
    "$x := 1; $i := 0; WHILE $i < 70 DO ($x := $x * 2; $i := $i + 1); $x",
    "$x := 0; $i := 0; WHILE $i < 6 DO ($x := $x - 2000000000000000000; $i := $i + 1); $x",
    "$x := 0; $i := 0; WHILE $i < 6 DO ($x := $x + 2000000000000000000; $i := $i + 1); $x",
    "$x := 0; $i := 0; WHILE $i < 5 DO ($i := $i + 1; $y := $x * (0 - 3)); $y",
    "$x := 0; $i := 0; WHILE $i < 5 DO ($i := $i + 1; $y := -$x); $y",
    "$x := 0; $i := 0; WHILE $i < 5 DO ($i := $i + 1; $y := -($x * 1)); $y",
    "$i := 0; $x := 0.5; WHILE $i < 5 DO ($i := $i + 1; $x := $x * 3 - $i); $x",
    "$i := 0; $x := 7; WHILE $i < 5 DO ($i := $i + 1; $x := $x * 0.5 + $i); $x",
    // a list's elements read (LIST::GET) and appended (LIST::PUSH) through the variable that holds it
    "USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 10 DO (LIST::PUSH($l, $i * 2); $i := $i + 1); "
    "$n := 0; $i := 0; WHILE $i < 10 DO ($n := $n + LIST::GET($l, $i); $i := $i + 1); $n",
    "USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 6 DO ($i := $i + 1; LIST::PUSH($l, $i)); $l",
    "USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 6 DO LIST::PUSH($l, $i := $i + 1); LIST::COUNT($l)",
    "USE LIST; $l := LIST::NEW(); LIST::PUSH($l, 5); LIST::PUSH($l, 7); $n := 0; $i := 0; "
    "WHILE $i < 9 DO ($n := $n + LIST::GET($l, $i); $i := $i + 1); $n",
    "USE LIST; $l := LIST::NEW(); LIST::PUSH($l, 5); LIST::PUSH($l, 7); $n := 0; $i := 0; "
    "WHILE $i < 8 DO ($n := $n * 10 + LIST::GET($l, $i / 4 - 0.2); $i := $i + 1); $n",
    "USE LIST; $l := LIST::NEW(); LIST::PUSH($l, 5); LIST::PUSH($l, 7); $n := 0; $i := 0; "
    "WHILE $i < 8 DO ($n := $n * 10 + LIST::GET($l, -0.5 + $i * 0); $i := $i + 1); $n",
    "USE LIST; $l := LIST::NEW(); LIST::PUSH($l, 5); LIST::PUSH($l, 'x'); LIST::PUSH($l, 1.5); $n := ''; $i := 0; "
    "WHILE $i < 6 DO ($n := $n + LIST::GET($l, $i - $i / 3 * 3 + 0); $i := $i + 1); $n",
    "USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 8 DO (LIST::PUSH($l, $i); $i := $i + 1); $n := 0; $i := 0; "
    "WHILE $i < 8 DO ($n := $n + LIST::GET($l, $i); IF $i = 3 THEN $l := [100, 200, 300, 400, 500, 600, 700, 800]; $i := $i + 1); $n",
    "USE LIST; $l := LIST::NEW(); LIST::PUSH($l, 1); LIST::PUSH($l, 3); LIST::PUSH($l, 9); $i := 0; "
    "WHILE LIST::GET($l, $i) < 5 DO $i := $i + 1; $i",
    "USE LIST; $l := [TRUE, TRUE, FALSE, TRUE]; $i := 0; WHILE LIST::GET($l, $i) DO $i := $i + 1; $i",
    "USE LIST; $l := [1, , 3]; $n := 0; $i := 0; WHILE $i < 3 DO ($n := $n + LIST::GET($l, $i); $i := $i + 1); $n",
    "USE LIST; $l := LIST::NEW(); $n := 0; $i := 0; WHILE $i < 3 DO ($n := $n + LIST::GET($l, $i / 4 - 0.2); $i := $i + 1); $n",
    "USE LIST; $v := 5; $i := 0; WHILE $i < 3 DO (LIST::PUSH($v, $i); $i := $i + 1); $v",
    "USE LIST; $l := [1, 2]; $i := 0; WHILE $i < 3 DO (LIST::PUSH($l, $i); $i := $i + 1); $l",
    "USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 4 DO ($c := LIST::COUNT(LIST::PUSH($l, $i)); $i := $i + 1); $c",
    // appends over registers: the value a variable holds (also one no round writes), a number
    // computed afresh, to a list read by index in the same rounds, and a list variable set anew
    "USE LIST; $l := LIST::NEW(); $j := 7; $i := 0; WHILE $i < 6 DO (LIST::PUSH($l, $i); LIST::PUSH($l, $j); "
    "$i := $i + 1); $l",
    "USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 6 DO (LIST::PUSH($l, -$i * 1.5); $i := $i + 1); $l",
    "USE LIST; $l := [1]; $n := 0; $i := 0; WHILE $i < 6 DO ($n := $n + LIST::GET($l, $i); LIST::PUSH($l, $n); "
    "$i := $i + 1); $l",
    "USE LIST; $l := LIST::NEW(); $m := $l; $i := 0; WHILE $i < 6 DO (LIST::PUSH($l, $i); IF $i = 3 THEN $l := [9]; "
    "$i := $i + 1); LIST::COUNT($m) * 100 + LIST::COUNT($l)",
    "USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 6 DO (LIST::PUSH($l, $i); IF $i = 3 THEN $l := 'x'; "
    "$i := $i + 1); $l",
    "USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 6 DO (LIST::PUSH($l, $i); $i := $i + 1; $i := $i + 0.5); $l",
    // functions of one statement planned inline: each use of a parameter its argument read then
    "FUNC SQ(X) (X * X); $i := 0; $s := 0; WHILE $i < 6 DO ($s := $s + SQ($i + 1); $i := $i + 1); $s",
    "FUNC F(X) (X); $i := 0; WHILE $i < 9 DO ($i := F($i + 1)); $i",
    "FUNC F(X) (X); $i := 0; WHILE $i < 9 DO ($i := $i + 1; $j := F($i)); $j",
    "FUNC F(X, Y) (X + Y); $i := 0; $s := 0; WHILE $i < 5 DO ($s := $s + F($i); $i := $i + 1); $s",
    "FUNC F(X) (X + 1); $i := 0; $s := 0; WHILE $i < 5 DO ($s := $s + F(F($i) * 2); $i := $i + 1); $s",
    "FUNC LESS(A, B) (A < B); $i := 0; WHILE LESS($i, 10) DO $i := $i + 1; $i",
    "FUNC INV(X) (1 / X); $i := -3; $s := 0; WHILE $i < 3 DO ($s := $s + INV($i); $i := $i + 1); $s",
    "FUNC G(X) (X + $k); $k := 10; $i := 0; $s := 0; WHILE $i < 5 DO ($s := $s + G($i); IF $i = 2 THEN $k := 100; $i := $i + 1); $s",
    "FUNC G(K) (K * 10 + $k); $k := 1; $i := 0; $s := 0; WHILE $i < 5 DO ($s := $s + G($i); $i := $i + 1); $s",
    "FUNC G(X) (X * 2); FUNC F(X) (G(X) + 1); $i := 0; $s := 0; WHILE $i < 5 DO ($s := $s + F($i); $i := $i + 1); $s",
    "FUNC F(X) (X + 1); $i := 0; $s := 0; WHILE $i < 5 DO ($s := $s + F($i); IF $i = 2 THEN FUNC F(X) (X * 100); $i := $i + 1); $s",
    "FUNC F(X) ($g := X; X); $i := 0; WHILE $i < 5 DO $i := F($i + 1); $i * 10 + $g",
    "FUNC F(X) (X + 1); $t := 'a'; $i := 0; WHILE $i < 4 DO ($t := F($t); $i := $i + 1); $t",
    // the quick ways' truths: a variable's, a parameter's, a list element's; AND and OR stopping
    // before an operand they do not read; a parameter's argument shared, not a new number
    "$t := TRUE; $s := 'x'; $r := 0; $i := 0; WHILE $i < 4 DO ($r := $r + (IF $t OR $s > 1 THEN 1 ELSE 2); "
    "IF $i = 1 THEN $t := FALSE; $i := $i + 1); $r",
    "$f := FALSE; $s := 'x'; $r := 0; $i := 0; WHILE $i < 4 DO ($r := $r + (IF $f AND $s THEN 1 ELSE 2); $i := $i + 1); $r",
    "FUNC T(X) (X OR FALSE); $n := 0; $i := 0; WHILE $i < 5 DO ($n := $n + (IF T($i > 2) THEN 1 ELSE 0); $i := $i + 1); $n",
    "USE LIST; $l := [TRUE, FALSE, 1]; $n := 0; $i := 0; WHILE $i < 6 DO ($n := $n + (IF LIST::GET($l, $i / 2) THEN 1 ELSE 10); "
    "$i := $i + 1); $n",
    "FUNC F(X) (X); $a := 3; $i := 0; WHILE $i < 3 DO ($b := F($a); $b := $b + 1; $i := $i + 1); $a * 10 + $b",
    // IF inside the numbers and truths computed over registers: only the branch taken runs, so a
    // branch that is no number (or a division by zero) matters only in the rounds that take it
    "$x := 0; $i := 0; WHILE $i < 6 DO ($x := $x + (IF $i < 4 THEN $i * 2 ELSE $i / 0); $i := $i + 1); $x",
    "$x := 0; $i := 0; WHILE $i < 6 DO ($x := $x * 2 + (IF $i < 4 THEN 1 ELSE 'z'); $i := $i + 1); $x",
    "$x := 0; $i := 0; WHILE $i < 9 DO ($x := $x + (IF $i < 3 THEN 1 ELSE IF $i < 6 THEN 0.5 ELSE -$i); $i := $i + 1); $x",
    "$x := 1; $i := 0; WHILE $i < 5 DO ($x := $x * (IF $i = 3 THEN 0.5 ELSE 3); $i := $i + 1); $x",
    "$i := 0; WHILE IF $i < 5 THEN TRUE ELSE $i < 7 AND $i / 0 > 0 DO $i := $i + 1; $i",
    "$t := TRUE; $n := 0; $i := 0; WHILE $i < 6 DO ($n := $n + (IF (IF $i > 2 THEN $t ELSE NOT $t) THEN 10 ELSE 1); "
    "IF $i = 4 THEN $t := 'x'; $i := $i + 1); $n",
    "FUNC G(X) (IF X > 2 THEN X * 2 ELSE X - 1); $s := 0; $i := 0; WHILE $i < 6 DO ($s := $s + G($i + 1); $i := $i + 1); $s",
    "USE LIST; $l := [1, 2, TRUE, 4]; $n := 0; FOREACH [0, 1, 2, 3] DO $n := $n + (IF $CUR = 2 THEN 100 ELSE LIST::GET($l, $CUR)); $n",
    // strings joined into the one a variable alone holds, and left alone where another value shares it
    "$s := 'abcdefgh'; $i := 0; WHILE $i < 7 DO ($s := $s + $s; $i := $i + 1); $s",
    "$s := 'a'; $i := 0; WHILE $i < 4 DO ($s := $i + $s; $s := 'x' + $s; $i := $i + 1); $s",
    "$s := 'a'; $u := ''; $i := 0; WHILE $i < 5 DO ($s := $s + 'b'; IF $i = 1 THEN $u := $s; $i := $i + 1); $u + '|' + $s",
    "USE LIST; $l := LIST::NEW(); $s := 'k'; $i := 0; WHILE $i < 4 DO ($s := $s + 'v'; LIST::PUSH($l, $s); $i := $i + 1); "
    "LIST::GET($l, 0) + LIST::GET($l, 3) + $s",
    "$a := 'p'; $b := 'q'; $t := $a; $i := 0; WHILE $i < 3 DO ($t := $a + $b; $a := $t; $i := $i + 1); $t + $a",
    "$s := 'z'; $i := 0; WHILE $i < 3 DO ($r := ($s := $s + 'y'); $i := $i + 1); $r + $s",
    // a statement of more calls than the registers a run keeps at hand, its values no numbers
    "$t := ''; $i := 0; WHILE $i < 4 DO ($t := $t + 'a' + $i + 'b' + ($i * 2) + 'c' + ($i - 1) + 'd' + "
    "(IF $i > 1 THEN 'e' + $i ELSE 'f' + ($i + 1)) + 'g' + (NOT ($i = 2) OR $i > 2) + 'h'; $i := $i + 1); $t",
    // errors raised deep inside the values of a statement: each at the call that raises it
    "$c := 'c'; $i := 0; WHILE $i < 4 DO ($x := 'a' + ('b' + ((IF $i = 2 THEN $c ELSE TRUE) AND $i < 9)); $i := $i + 1); $x",
    "$y := 'x'; $i := 0; $r := ''; WHILE $i < 4 DO ($r := $r + ((IF $i = 2 THEN $y ELSE FALSE) OR $i > 9); $i := $i + 1); $r",
    "$y := 'y'; $i := 0; $r := ''; WHILE $i < 4 DO ($r := $r + (IF (IF $i = 2 THEN $y ELSE TRUE) AND $i < 2 THEN 'p' ELSE 'q'); "
    "$i := $i + 1); $r",
    // a loop inside a statement's values, its condition a value read as a truth, left by BREAK in the
    // middle of an operator's arguments
    "$i := 0; $r := 'a' + (WHILE (IF $i = 3 THEN BREAK ELSE 'x') + 'y' = 'xy' DO $i := $i + 1) + $i; $r",
    "$k := 0; $r := ''; WHILE $k < 3 DO ($i := 0; $r := $r + (WHILE $i < $k DO $i := $i + 1) + '/' + $i; "
    "$k := $k + 1); $r",
};

// Scripts run one after another in one root that holds the variables A, B, I, P, Q and W, each three
// times over its own tree: what a loop left in its variables when an error stopped it is what the
// next script reads.
inline const std::vector<std::vector<const char*>> kScriptsInOneRoot = {
    // stopped in the middle of a round: the statements before the one that failed have set theirs
    {"$i := 0; $w := 0; WHILE $i < 8 DO ($i := $i + 1; $w := $w + $i; $q := 100 / (6 - $i)); 0",
     "$w * 1000 + $i + $q / 1000"},
    // stopped at the first statement of a round, and in the condition
    {"$i := 0; $w := 0; WHILE $i < 8 DO ($q := 100 / (6 - $i); $i := $i + 1; $w := $w + $i); 0",
     "$w * 1000 + $i + $q / 1000"},
    {"$i := 0; $w := 0; WHILE 10 / (6 - $i) > 0 DO ($i := $i + 1; $w := $w + $i); 0", "$w * 1000 + $i"},
    // stopped in the first round over registers, before a statement that sets a variable none reads
    {"$i := 0; $p := 5; WHILE $i < 8 DO ($q := 100 / (2 - $i); $i := $i + 1; $p := $i * 3); 0", "$p * 1000 + $i"},
    // stopped by an error of a statement the plan runs, after number statements of its round
    {"$i := 0; $w := 0; WHILE $i < 8 DO ($i := $i + 1; $w := $w + $i; $p := IF $i = 6 THEN ERROR('stop') ELSE $i); 0",
     "$w * 1000 + $i + $p / 1000"},
    // and of one that touches none of the numbers the steps keep
    {"$i := 0; $w := 0; $t := 'a'; WHILE $i < 8 DO ($i := $i + 1; $w := $w + $i; $t := $t + 'x'; "
     "$p := IF $t = 'axxxxxx' THEN $t - 1 ELSE 0); 0",
     "$w * 1000 + $i"},
    // a FOREACH stopped by an error of its body, after elements run through registers
    {"$w := 0; FOREACH [1, 2, 3, 4, 5, 0, 7] DO $w := $w + 60 / $CUR; 0", "$w"},
    // stopped in a round whose IF over registers set its branch's variable, and in an IF's branch
    {"$i := 0; $w := 0; WHILE $i < 8 DO ($i := $i + 1; IF $i > 2 THEN $w := $w + $i ELSE $w := $w - 1; "
     "$q := 100 / (6 - $i)); 0",
     "$w * 1000 + $i + $q / 1000"},
    {"$i := 0; $w := 0; WHILE $i < 8 DO ($i := $i + 1; $w := $w + $i; IF $i > 2 THEN $q := 100 / (6 - $i)); 0",
     "$w * 1000 + $i + $q / 1000"},
    // stopped by a step of a branch of several statements: what the branch's first statements
    // wrote (a variable no step reads too) is as the IF's own run leaves it
    {"$i := 0; $w := 0; WHILE $i < 8 DO IF $i > 2 THEN ($i := $i + 1; $w := $w + 100 / (6 - $i)) ELSE ($i := $i + 1; "
     "$w := $w - 1); 0",
     "$w * 1000 + $i"},
    {"$p := 'a'; $i := 0; WHILE $i < 6 DO IF $i = 4 THEN ($p := $i * 2; $q := 10 / ($i - 4)) ELSE $i := $i + 1; 0",
     "$p + '/' + $i"},
    {"$w := 0; $p := 0; FOREACH [1, 2, 3, 0, 5] DO IF $CUR >= 0 THEN ($w := $w + 1; $p := $p + 60 / $CUR); 0",
     "$w * 1000 + $p"},
    // a walk of a kept loop context stopped at its first element
    {"$l := [0, 5]; $k := 0; $w := 0; WHILE $k < 3 DO (FOREACH $l DO $w := $w + 10 / ($CUR + 2 - $k); $k := $k + 1); 0",
     "$w * 1000 + $k"},
    // a variable other values share keeps what it held until a round sets it
    {"$a := 7; $b := $a; $i := 0; WHILE $i < 5 DO ($i := $i + 1; $b := $b + 100 / (3 - $i)); 0", "$b * 100 + $a"},
};

}  // namespace qx::test
