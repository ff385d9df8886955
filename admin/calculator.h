// The user's calculator: a small window whose expression is evaluated on every change, and whose
// Ok puts the result on the clipboard and pastes it into the control that had the focus before.
//
// Expressions are text formulas (engine/functionals/text_formula.h) over floating-point numbers
// with the operators, in the order they are tried (so "+%" is found before "+"):
//   "+%" a + a*b/100   "-%" a - a*b/100   (priority 2)
//   "+" "-"                                (priority 0)
//   "*" "/"                                (priority 1)
//   "^" exp(ln a * b)  "%" a*b/100        (priority 2)
// They group as every text formula does: an operator binds below the last one only when its
// priority is higher, so 1+2*3^2*2 is (1+2*3^2)*2. An operand is a number in the locale's decimal
// separator; an empty operand (a leading minus, "2*-3"), a base of "^" that is not positive, a
// division by zero or any other result that is not a finite number is an error: the window then
// shows no result.
//
// Ctrl+Alt+C opens a calculator outside designer sessions (a designer's Ctrl+Alt+C belongs to the
// statistics window). Several calculators may be open at once. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "engine/functionals/text_formula.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXEdit;
class TQXImagePanel;

// A node of a float formula with its value.
class TFloatItem : public TCustomFormulaItem {
public:
  double Value = 0;
};

enum TFloatFormulaOpcode : int32_t {
  ffoAdd = 1,
  ffoSub = 2,
  ffoMul = 3,
  ffoDiv = 4,
  ffoPower = 5,
  ffoPercent = 6,
  ffoAddPercent = 7,
  ffoSubPercent = 8,
};

class TFloatFormula : public TTextFormula {
public:
  TFloatFormula();

  // The root's value after calculating every node; 0 without a tree. A failing operand or
  // operation raises (an operand's conversion error as EConvertError).
  double Evaluate();

  std::unique_ptr<TCustomFormulaItem> NewItem() const override;
  // A leaf: its text as a number; an operator node: its operation on its children's values.
  void ComputeItem(TCustomFormulaItem& item) override;
};

// The value as the calculator shows it: "%g" (15 significant digits) with the locale's decimal
// separator.
std::string FormatCalcResult(double value);

class TQXCalcDialog : public TQXPropDialog {
  QX_CLASS(TQXCalcDialog, TQXPropDialog)

public:
  explicit TQXCalcDialog(TComponent* owner);
  ~TQXCalcDialog() override;

  TQXEdit* ExpressionEdit() const { return expression_; }
  TQXEdit* ResultEdit() const { return result_; }
  TFloatFormula& Formula() { return *formula_; }

  // The expression parsed (only when its text changed) and evaluated; the result field shows the
  // value, or nothing after any error.
  void ExpressionChanged();

  // The control the result is pasted into: the one that had the focus when the window opened
  // (watched: a freed one is forgotten); nil pastes where the focus is.
  TWinControl* PasteTarget() const { return paste_target_; }
  void SetPasteTarget(TWinControl* control);

  // The result text goes to the clipboard (also an empty one) and a deferred Ctrl+V reaches the
  // paste target, given the focus first, once the window is gone.
  bool Apply() override;
  void BeforeShow() override;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  std::unique_ptr<TFloatFormula> formula_;
  TQXEdit* expression_;
  TQXEdit* result_;
  TWinControl* paste_target_ = nullptr;
};

class TCalcPlugin : public TCoreClientPlugin {
  QX_CLASS(TCalcPlugin, TCoreClientPlugin)

public:
  explicit TCalcPlugin(TCustomApplication* application);

  TQXAction* CalcAction() const { return action_; }

  // The action on the session's tool bar; it answers only outside designer sessions.
  void SessionStarted() override;
  void SessionStopped() override;
  // A new calculator owned by the plug-in, on the main window next to the component that invoked
  // the action (centred when the shortcut invoked it through the main panel), shown
  // without a modal loop with the keyboard focus in its expression; it pastes into the control
  // that had the focus before. Answers it.
  TQXCalcDialog* Execute();

  // Posts the paste of a closed calculator into the control (nil: where the focus is). When the
  // posted call runs, the control, while it is still there and can take it, gets the focus; then
  // Ctrl+V reaches whatever has the focus. Pastes run in the order they were posted.
  void PasteInto(TWinControl* control);
  ~TCalcPlugin() override;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  void PasteNext();

  TQXAction* action_;
  std::vector<TWinControl*> paste_targets_;  // posted and not yet pasted, watched (nil once freed)
};

// The unit "DP_Calculator": the plug-in.
void CalcInitialize();

}  // namespace qx
