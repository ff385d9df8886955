/*
 * Parses a text into a tree of operands and operators, writes it back as text and, for atom
 * formulas, calculates it. Operators must be registered before SetText, since Parse takes both its
 * operators and the stops that end an operand from that table. SetText parses and then runs
 * PrepareItem over the tree, children first; Calculate walks it in the same order, so each
 * operator finds its operands' values and classes ready. Nodes own their children and point into
 * the operator table, which must outlive them.
 */
#include "engine/functionals/text_formula.h"

#include "foundation/cells/errors.h"
#include "foundation/text/text_masks.h"
#include "foundation/text/text_scanner.h"
#include "model/atoms/atoms_time.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

[[noreturn]] void RaiseFormulaParse(const std::string& message, int32_t position) {
  throw EFormulaParse(message, position);
}

[[noreturn]] void RaiseCalcError() { RaiseError("Ошибка вычисления"); }

bool IsTimeClass(TAtomClass cls) {
  return cls == TAtomDate::Class() || cls == TAtomTime::Class() || cls == TAtomEvent::Class();
}

// The class "+" gives for its operands' classes, nil for a pair it has no result for. The
// calculation and the inferred result class both ask here, so a formula that compiles calculates.
TAtomClass AddResultClass(TAtomClass ca, TAtomClass cb) {
  const TAtomClass f = TAtomFloat::Class();
  const TAtomClass s = TAtomString::Class();
  if (ca == f && cb == f) return f;
  // A string takes a string, a number or a date, time or event on either side. Number plus date,
  // or date plus date, has no string in it and falls through to nil.
  if ((ca == s && (cb == f || cb == s || IsTimeClass(cb))) || (cb == s && (ca == f || IsTimeClass(ca)))) return s;
  return nullptr;
}

}  // namespace

// --- items ---

TCustomFormulaItem::~TCustomFormulaItem() = default;

// The item takes ownership and becomes the child's parent; nil empties the place. The child that
// stood there before is destroyed, so whoever wants to keep it must call TakeLeft first.
void TCustomFormulaItem::SetLeft(std::unique_ptr<TCustomFormulaItem> item) {
  if (item != nullptr) item->parent_ = this;
  left_ = std::move(item);
}

void TCustomFormulaItem::SetRight(std::unique_ptr<TCustomFormulaItem> item) {
  if (item != nullptr) item->parent_ = this;
  right_ = std::move(item);
}

// The parent link is cleared before the child is handed over, so a detached subtree does not point
// at a node that may be freed before it.
std::unique_ptr<TCustomFormulaItem> TCustomFormulaItem::TakeLeft() {
  if (left_ != nullptr) left_->parent_ = nullptr;
  return std::move(left_);
}

std::unique_ptr<TCustomFormulaItem> TCustomFormulaItem::TakeRight() {
  if (right_ != nullptr) right_->parent_ = nullptr;
  return std::move(right_);
}

// --- the custom formula ---

TCustomFormula::~TCustomFormula() = default;

void TCustomFormula::SetRoot(std::unique_ptr<TCustomFormulaItem> item) {
  if (item.get() != root_.get()) root_ = std::move(item);
}

namespace {

// Left, right, then the node itself: ComputeItem relies on this order, as it reads the results
// stored in both children.
template <class F>
void PostOrder(TCustomFormulaItem* item, const F& visit) {
  if (item == nullptr) return;
  PostOrder(item->Left(), visit);
  PostOrder(item->Right(), visit);
  visit(*item);
}

}  // namespace

void TCustomFormula::Calculate() {
  PostOrder(root_.get(), [this](TCustomFormulaItem& item) { ComputeItem(item); });
}

void TCustomFormula::PrepareItem(TCustomFormulaItem&) {}

void TCustomFormula::PrepareAll() {
  PostOrder(root_.get(), [this](TCustomFormulaItem& item) { PrepareItem(item); });
}

// --- the text formula ---

struct TTextFormula::TReadState {
  TQXParser parser;
  // Views of the names held in ops_, so they are good only while the table is unchanged, which
  // holds for the one Parse this state lives through.
  std::vector<std::string_view> stops;
  int32_t brackets = 0;
  // Counts over the whole text and is never lowered, while brackets is the depth open at the
  // moment: "(a)+(b)" reaches 2 for neither.
  int32_t operators = 0;
};

TTextFormula::TTextFormula() = default;
TTextFormula::~TTextFormula() {
  // The nodes point into the operator table: free them first.
  SetRoot(nullptr);
}

void TTextFormula::AddOperator(std::string_view name, uint8_t binary, int32_t priority, int32_t opcode) {
  // Each operator is allocated on its own because nodes keep its address, which must survive the
  // growth of the table.
  auto op = std::make_unique<TFormulaOp>();
  // A name longer than 10 characters is cut, and the cut name is what the text must contain.
  op->Name = std::string(name.substr(0, 10));
  op->Binary = binary;
  op->Priority = priority;
  op->Opcode = opcode;
  ops_.push_back(std::move(op));
}

const TFormulaOp* TTextFormula::FindOperator(std::string_view name) const {
  for (const auto& op : ops_)
    if (op->Name == name) return op.get();
  return nullptr;
}

void TTextFormula::SetText(std::string_view new_text) {
  // An unchanged text returns at once, without parsing or preparing the items again.
  if (new_text == text_) return;
  std::string old_text = text_;
  text_ = new_text;
  try {
    Parse();
    PrepareAll();
  } catch (...) {
    // The new text has already destroyed the old tree, so the old text is put back and parsed
    // again to restore it.
    text_ = old_text;
    try {
      Parse();
      PrepareAll();
    } catch (...) {
      // If the old text fails as well, the formula is left with that text and no tree.
      SetRoot(nullptr);
    }
    // The inner handler has ended by now, so this rethrows the error of the new text and not one
    // from restoring the old.
    throw;
  }
}

void TTextFormula::Parse() {
  SetRoot(nullptr);
  TReadState state;
  // The closing bracket is a stop like the operators, so that an operand inside brackets ends in
  // front of it.
  state.stops.push_back(")");
  for (const auto& op : ops_) state.stops.push_back(op->Name);
  state.parser.SetText(text_);
  try {
    std::unique_ptr<TCustomFormulaItem> root = ReadExpression(state);
    SetRoot(std::move(root));
    state.parser.SkipSpaces();
    // ReadExpression returns at the first thing that is no operator; in "1 + 2)" that is the
    // bracket, which is caught here.
    if (!state.parser.AtEnd()) RaiseError("В хвосте белиберда!");
  } catch (const Exception& e) {
    SetRoot(nullptr);
    // The reading methods raise without a position; it is added here from where the parser stood
    // when it failed.
    RaiseFormulaParse(e.Message(), state.parser.Pos() - 1);
  }
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::NewLeaf(std::string text) const {
  std::unique_ptr<TCustomFormulaItem> item = NewItem();
  item->Text = std::move(text);
  return item;
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::NewOp(const TFormulaOp* op) const {
  std::unique_ptr<TCustomFormulaItem> item = NewItem();
  item->IsOperator = true;
  item->Op = op;
  return item;
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::ReadExpression(TReadState& state) {
  std::unique_ptr<TCustomFormulaItem> root = ReadOperandItem(state);
  TCustomFormulaItem* last = root.get();
  while (const TFormulaOp* op = ReadOperator(state)) {
    if (++state.operators > kFormulaMaxOperators) RaiseError("Слишком длинная формула");
    std::unique_ptr<TCustomFormulaItem> node = NewOp(op);
    // Kept as a plain pointer because node is moved into the tree before its right operand is
    // read.
    TCustomFormulaItem* made = node.get();
    // In "2 + 3 * 4" the "*" (5) outranks "+" (4), so it takes 3 from the right of "+" and puts
    // itself there: 14. Equal priority goes to the other branch, so "8 - 3 - 2" groups as (8 - 3)
    // - 2 = 3. A bracketed operator is not opened up: "(2 + 3) * 4" gives 20.
    if (last->IsOperator && op->Priority > last->Op->Priority && !last->Bracketed) {
      node->SetLeft(last->TakeRight());
      last->SetRight(std::move(node));
      made->SetRight(ReadOperandItem(state));
    } else {
      node->SetLeft(std::move(root));
      root = std::move(node);
      made->SetRight(ReadOperandItem(state));
    }
    last = made;
  }
  return root;
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::ReadOperandItem(TReadState& state) {
  TQXParser& parser = state.parser;
  parser.SkipSpaces();
  if (parser.Match("(")) {
    if (++state.brackets > kFormulaMaxBrackets) RaiseError("Слишком глубокая вложенность скобок");
    std::unique_ptr<TCustomFormulaItem> item = ReadExpression(state);
    parser.SkipSpaces();
    if (!parser.Match(")")) RaiseError("Ожидается \")\"");
    --state.brackets;
    // Set on a single operand too, so "(5)" is written back with its brackets. It is a flag and
    // not a count: "((a))" comes back as "(a)".
    item->Bracketed = true;
    return item;
  }
  // Text between matching quotes becomes one leaf, so operators and blanks inside it are left
  // alone, and the quotes stay part of the leaf's text. When the closing quote is missing, the
  // position is restored and the text is read as a plain operand.
  for (std::string_view quote : {std::string_view("\""), std::string_view("'")}) {
    parser.PushPos();
    if (parser.Match(quote)) {
      std::string inner;
      parser.ReadUntil({quote}, inner);
      if (parser.Match(quote)) {
        parser.PopPos(true);
        return NewLeaf(std::string(quote) + inner + std::string(quote));
      }
    }
    parser.PopPos();
  }
  std::string text;
  ReadOperand(parser, state.stops, text);
  // Blanks and control characters off both ends.
  return NewLeaf(Trim(text));
}

const TFormulaOp* TTextFormula::ReadOperator(TReadState& state) const {
  state.parser.SkipSpaces();
  // The first registered name that matches is taken, not the longest, so the order of registration
  // matters.
  for (const auto& op : ops_)
    if (state.parser.Match(op->Name)) return op.get();
  return nullptr;
}

void TTextFormula::ReadOperand(TQXParser& parser, const std::vector<std::string_view>& stops, std::string& text) {
  parser.ReadUntil(std::span<const std::string_view>(stops), text);
}

void TTextFormula::ItemText(const TCustomFormulaItem& item, std::string& text) const { text = item.Text; }

void TTextFormula::ItemAsText(const TCustomFormulaItem& item, std::string& text) const {
  if (!item.IsOperator) {
    ItemText(item, text);
  } else {
    std::string right;
    if (item.Right() != nullptr) ItemAsText(*item.Right(), right);
    if (item.Op->Binary != 0) {
      std::string left;
      // The stored spacing is not kept: "1+2" is written back as "1 + 2".
      if (item.Left() != nullptr) ItemAsText(*item.Left(), left);
      text = left + " " + item.Op->Name + " " + right;
    } else {
      text = item.Op->Name + right;
    }
  }
  if (item.Bracketed) text = "(" + text + ")";
}

void TTextFormula::AsText(std::string& text) const {
  text.clear();
  if (Root() != nullptr) ItemAsText(*Root(), text);
}

std::string TTextFormula::AsText() const {
  std::string text;
  AsText(text);
  return text;
}

// --- the atom formula ---

bool AtomTruth(const TAtomValue* atom) { return atom != nullptr && !atom->IsZero(); }

// A larger priority binds tighter. Names that begin with another name must be registered before
// it: were "<" ahead of "<=", the text "a<=b" would be read as "<" with "=" left over.
TAtomValueFormula::TAtomValueFormula() {
  AddOperator("or", 1, 0, afoOr);
  AddOperator("and", 1, 1, afoAnd);
  AddOperator("not", 0, 2, afoNot);
  AddOperator("=", 1, 3, afoEqual);
  AddOperator("<>", 1, 3, afoNotEqual);
  AddOperator(">=", 1, 3, afoGreaterEqual);
  AddOperator(">", 1, 3, afoGreater);
  AddOperator("<=", 1, 3, afoLessEqual);
  AddOperator("<", 1, 3, afoLess);
  AddOperator("+", 1, 4, afoAdd);
  AddOperator("-", 1, 4, afoSub);
  AddOperator("*", 1, 5, afoMul);
  AddOperator("/", 1, 5, afoDiv);
}

TAtomValueFormula::~TAtomValueFormula() = default;

const TAtomValue* TAtomValueFormula::OperandValue(const TAtomValueItem& item, TAtomClass& cls) const {
  // The class comes from the item and not from the value, so an operand without a value still has
  // one: a nil number counts as 0 in arithmetic, and joined to a string it gives "0".
  cls = item.AtomClass;
  return item.Value();
}

TAtomValue* TAtomValueFormula::Value() {
  if (Root() == nullptr) return nullptr;
  // The whole tree is calculated at every call. The result remains the property of the root item,
  // so a caller must not free it or keep it past the next calculation.
  Calculate();
  return static_cast<TAtomValueItem*>(Root())->Value();
}

bool TAtomValueFormula::MatchMask(std::string_view text, std::string_view mask) {
  if (matcher_ == nullptr) matcher_ = std::make_unique<TTextMaskMatch>();
  matcher_->SetMask(mask);
  return matcher_->Matches(text);
}

void TAtomValueFormula::ComputeItem(TCustomFormulaItem& custom_item) {
  // Leaves are passed over: their value and class have to be in place before the walk starts.
  if (!custom_item.IsOperator) return;
  auto& item = static_cast<TAtomValueItem&>(custom_item);
  TAtomClass ca = nullptr;
  TAtomClass cb = nullptr;
  const TAtomValue* a = item.Left() == nullptr ? nullptr : OperandValue(static_cast<TAtomValueItem&>(*item.Left()), ca);
  const TAtomValue* b =
      item.Right() == nullptr ? nullptr : OperandValue(static_cast<TAtomValueItem&>(*item.Right()), cb);
  const TAtomClass f = TAtomFloat::Class();
  const TAtomClass s = TAtomString::Class();
  auto float_of = [](const TAtomValue* atom) { return atom == nullptr ? Extended(0) : atom->AsFloat(); };
  auto text_of = [](const TAtomValue* atom) { return atom == nullptr ? std::string() : atom->GetText(); };
  std::unique_ptr<TAtomValue> result;
  switch (item.Op->Opcode) {
    case afoAdd: {
      const TAtomClass sum = AddResultClass(ca, cb);
      if (sum == f)
        result = TAtomFloat::CreateFrom(float_of(a) + float_of(b));
      else if (sum == s)
        result = TAtomString::CreateFrom((ca == f ? FloatToStr(float_of(a)) : text_of(a)) +
                                         (cb == f ? FloatToStr(float_of(b)) : text_of(b)));
      break;
    }
    case afoSub:
      if (ca == f && cb == f) result = TAtomFloat::CreateFrom(float_of(a) - float_of(b));
      break;
    case afoMul:
      if (ca == f && cb == f) result = TAtomFloat::CreateFrom(float_of(a) * float_of(b));
      break;
    case afoDiv:
      if (ca == f && cb == f) result = TAtomFloat::CreateFrom(float_of(a) / float_of(b));
      break;
    case afoEqual:
      // As the cases here read it, Compare answers 0 for less, 1 for equal and 2 for greater.
      result = TAtomLogic::CreateFrom(TAtomValue::Compare(a, b) == 1);
      break;
    case afoNotEqual:
      result = TAtomLogic::CreateFrom(TAtomValue::Compare(a, b) != 1);
      break;
    case afoGreater:
      result = TAtomLogic::CreateFrom(TAtomValue::Compare(a, b) == 2);
      break;
    case afoGreaterEqual:
      // Between two strings this is no ordering but a mask test, with the text on the left and the
      // mask on the right. "<=" is the mirror image, with the mask on the left.
      if (ca == s && cb == s)
        result = TAtomLogic::CreateFrom(MatchMask(text_of(a), text_of(b)));
      else
        result = TAtomLogic::CreateFrom(TAtomValue::Compare(a, b) >= 1);
      break;
    case afoLess:
      result = TAtomLogic::CreateFrom(TAtomValue::Compare(a, b) == 0);
      break;
    case afoLessEqual:
      if (ca == s && cb == s)
        result = TAtomLogic::CreateFrom(MatchMask(text_of(b), text_of(a)));
      else
        result = TAtomLogic::CreateFrom(TAtomValue::Compare(a, b) <= 1);
      break;
    case afoNot:
      result = TAtomLogic::CreateFrom(!AtomTruth(b));
      break;
    case afoAnd:
      // Both sides were calculated before this node was reached, so there is no short cut: an
      // error on the right is raised even when the left is false.
      result = TAtomLogic::CreateFrom(AtomTruth(a) && AtomTruth(b));
      break;
    case afoOr:
      result = TAtomLogic::CreateFrom(AtomTruth(a) || AtomTruth(b));
      break;
    default:
      break;
  }
  // Operand classes that an operator has no result for end here, such as a string minus a number.
  if (result == nullptr) RaiseCalcError();
  item.SetValue(std::move(result));
  // The class is stored for the parent node, which reads it through OperandValue later in the same
  // walk. It is taken from the stored value because result has been moved away.
  item.AtomClass = item.Value()->ClassType();
}

// Works out the class from the leaves' classes without calculating anything; nil for an empty
// formula. Both sides are examined before the operator, so a sum or difference of unfit classes
// raises even beneath a comparison, whose own result is logic for operands of any class.
TAtomClass TAtomValueFormula::ItemResultClass(const TCustomFormulaItem* custom_item) const {
  if (custom_item == nullptr) return nullptr;
  const auto* item = static_cast<const TAtomValueItem*>(custom_item);
  if (!item->IsOperator) return item->AtomClass;
  const TAtomClass ca = ItemResultClass(item->Left());
  const TAtomClass cb = ItemResultClass(item->Right());
  const TAtomClass f = TAtomFloat::Class();
  const int32_t opcode = item->Op->Opcode;
  if (opcode == afoAdd) {
    if (const TAtomClass sum = AddResultClass(ca, cb)) return sum;
    RaiseCalcError();
  }
  // This test and the one for logic results rely on the order of the afo codes, so a new code must
  // be numbered inside the range whose result class it shares.
  if (opcode >= afoSub && opcode <= afoDiv) {
    if (ca == f && cb == f) return f;
    RaiseCalcError();
  }
  if (opcode >= afoEqual && opcode <= afoOr) return TAtomLogic::Class();
  RaiseCalcError();
}

TAtomClass TAtomValueFormula::ResultClass() const { return ItemResultClass(Root()); }

}  // namespace qx
