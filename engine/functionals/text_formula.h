// Text formulas: short infix expressions over atom values written by a designer, such as
// x >= 10 and x < 100. The unit reads a text into a tree of items (operands and operators with
// priorities), writes a tree back as text and calculates it children first. TTextFormula is the
// framework: the item class, how an operand is read and how a leaf gets its value are virtual.
// TAtomValueFormula adds the thirteen operators over object-model atoms; the text-formula limit and
// the data-value formulas and filters of the runtime derive from it.
//
// Grouping: a new operator binds below the last operator made only when its priority is higher and
// that operator was not bracketed; otherwise it takes the whole tree so far as its left operand. So
// a + b * c * d groups as *(+(a, *(b, c)), d).
//
// Formula texts may come from outside (a client's filter), so the reader bounds the nesting of
// brackets and the number of operators: every walk over a tree recurses once per level, and those
// bounds keep the deepest tree far from the end of the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/atoms/atoms.h"
#include "platform/exceptions.h"
#include "platform/object.h"

namespace qx {

class TQXParser;
class TTextMaskMatch;

// The deepest nesting of brackets a formula text may hold.
constexpr int32_t kFormulaMaxBrackets = 64;
// The most operators one formula may hold.
constexpr int32_t kFormulaMaxOperators = 1000;

// A parse error with the 0-based offset in the text where reading stopped.
class EFormulaParse : public Exception {
public:
  EFormulaParse(std::string message, int32_t position) : Exception(std::move(message)), Position(position) {}
  int32_t Position;
};

// One registered operator.
struct TFormulaOp {
  std::string Name;  // at most 10 characters, matched case-sensitively
  uint8_t Binary = 1;
  int32_t Opcode = 0;
  int32_t Priority = 0;  // higher binds tighter
};

// A node of the item tree: a leaf holding its operand text, or an operator node. A unary operator
// node has an empty leaf on the left and its operand on the right.
class TCustomFormulaItem : public TObject {
public:
  TCustomFormulaItem() = default;
  ~TCustomFormulaItem() override;
  TCustomFormulaItem(const TCustomFormulaItem&) = delete;
  TCustomFormulaItem& operator=(const TCustomFormulaItem&) = delete;

  // 0 for an operand, 1 for an operator node.
  int32_t AType() const { return IsOperator ? 1 : 0; }

  TCustomFormulaItem* Left() const { return left_.get(); }
  TCustomFormulaItem* Right() const { return right_.get(); }
  TCustomFormulaItem* Parent() const { return parent_; }
  // Set the child (freeing the one it replaces) and make this node its parent.
  void SetLeft(std::unique_ptr<TCustomFormulaItem> item);
  void SetRight(std::unique_ptr<TCustomFormulaItem> item);
  std::unique_ptr<TCustomFormulaItem> TakeLeft();
  std::unique_ptr<TCustomFormulaItem> TakeRight();

  bool Bracketed = false;
  std::string Text;  // the operand text of a leaf
  bool IsOperator = false;
  const TFormulaOp* Op = nullptr;  // into the formula's operator table; nil for a leaf

private:
  std::unique_ptr<TCustomFormulaItem> left_;
  std::unique_ptr<TCustomFormulaItem> right_;
  TCustomFormulaItem* parent_ = nullptr;
};

class TCustomFormula : public TObject {
public:
  TCustomFormula() = default;
  ~TCustomFormula() override;
  TCustomFormula(const TCustomFormula&) = delete;
  TCustomFormula& operator=(const TCustomFormula&) = delete;

  TCustomFormulaItem* Root() const { return root_.get(); }
  // Frees the old tree when the item differs from it.
  void SetRoot(std::unique_ptr<TCustomFormulaItem> item);
  // ComputeItem for every node, children first; nothing without a root.
  void Calculate();

  // Called for every node after a successful parse (children first); nothing here.
  virtual void PrepareItem(TCustomFormulaItem& item);
  virtual void ComputeItem(TCustomFormulaItem& item) = 0;
  virtual void PrepareAll();

private:
  std::unique_ptr<TCustomFormulaItem> root_;
};

class TTextFormula : public TCustomFormula {
public:
  TTextFormula();
  ~TTextFormula() override;

  // Appends an operator (the name cut to 10 characters).
  void AddOperator(std::string_view name, uint8_t binary, int32_t priority, int32_t opcode);
  // The first operator of that name (case-sensitive), or nil.
  const TFormulaOp* FindOperator(std::string_view name) const;
  int32_t OperatorCount() const { return static_cast<int32_t>(ops_.size()); }

  const std::string& Text() const { return text_; }
  // Parses and prepares a new text; on failure the old text is parsed and prepared again and the
  // error passes on (parse errors as EFormulaParse).
  void SetText(std::string_view new_text);
  // Builds the tree from Text.
  void Parse();
  // The text rebuilt from the tree; empty without a root.
  void AsText(std::string& text) const;
  std::string AsText() const;

  // A new node of the formula's item class.
  virtual std::unique_ptr<TCustomFormulaItem> NewItem() const = 0;
  // The text of a leaf; here its Text.
  virtual void ItemText(const TCustomFormulaItem& item, std::string& text) const;
  // Reads an unquoted operand: the text up to the first stop text (case-sensitive) or the end.
  virtual void ReadOperand(TQXParser& parser, const std::vector<std::string_view>& stops, std::string& text);

protected:
  void SetTextField(std::string_view text) { text_ = text; }

private:
  struct TReadState;
  std::unique_ptr<TCustomFormulaItem> ReadExpression(TReadState& state);
  std::unique_ptr<TCustomFormulaItem> ReadOperandItem(TReadState& state);
  const TFormulaOp* ReadOperator(TReadState& state) const;
  std::unique_ptr<TCustomFormulaItem> NewLeaf(std::string text) const;
  std::unique_ptr<TCustomFormulaItem> NewOp(const TFormulaOp* op) const;
  void ItemAsText(const TCustomFormulaItem& item, std::string& text) const;

  std::vector<std::unique_ptr<TFormulaOp>> ops_;  // registration order; nodes point into it
  std::string text_;
};

// A node with an atom value (owned).
class TAtomValueItem : public TCustomFormulaItem {
public:
  TAtomValue* Value() const { return value_.get(); }
  // Frees the old value.
  void SetValue(std::unique_ptr<TAtomValue> value) { value_ = std::move(value); }
  // The class of Value, or for a leaf the class chosen when it was prepared.
  TAtomClass AtomClass = nullptr;

private:
  std::unique_ptr<TAtomValue> value_;
};

// Opcodes of the atom operators.
enum TAtomFormulaOpcode : int32_t {
  afoAdd = 1,
  afoSub = 2,
  afoMul = 3,
  afoDiv = 4,
  afoEqual = 6,
  afoNotEqual = 7,
  afoGreater = 8,
  afoGreaterEqual = 9,
  afoLess = 10,
  afoLessEqual = 11,
  afoNot = 12,
  afoAnd = 13,
  afoOr = 14,
};

// The formula over atoms, with its thirteen operators (or, and, not, the six comparisons, + - * /).
// The item class stays abstract: descendants name theirs. For two strings, a >= b is true when the
// word mask b matches a, and a <= b when the mask a matches b.
class TAtomValueFormula : public TTextFormula {
public:
  TAtomValueFormula();
  ~TAtomValueFormula() override;

  // Nil without a root; else Calculate, then the root's value (owned by the node).
  TAtomValue* Value();
  // The class the formula gives, inferred from the tree; nil without a root. An operator that
  // cannot take its operands' classes raises "Ошибка вычисления".
  TAtomClass ResultClass() const;
  // Whether the text matches the word mask, ignoring case.
  bool MatchMask(std::string_view text, std::string_view mask);

  // Operator nodes only: the result atom from the operands' values; none raises "Ошибка вычисления".
  void ComputeItem(TCustomFormulaItem& item) override;

protected:
  // The value and class an operator node computes with for an operand node: here the node's own.
  // A descendant may stand in another for a node it does not evaluate, leaving the node untouched.
  virtual const TAtomValue* OperandValue(const TAtomValueItem& item, TAtomClass& cls) const;

private:
  TAtomClass ItemResultClass(const TCustomFormulaItem* item) const;
  std::unique_ptr<TTextMaskMatch> matcher_;
};

// The truth an atom stands for in and, or and not: present and not zero.
bool AtomTruth(const TAtomValue* atom);

}  // namespace qx
