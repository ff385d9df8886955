/*
 * Turns formula text into a tree whose leaves hold an attribute address, a variable address or a
 * constant, and turns that tree back into text or into a record. Operands read from text stay raw
 * strings until PrepareItem resolves them; LoadTree builds the same items straight from a record,
 * and the text is then regenerated from the tree. Both ways end in SetItemClass, which gives an
 * operand its value class. ClassAddr and Vars must be set before text is resolved, since names are
 * looked up through them. A filter must also have compiled to a logic result before Matches really
 * tests an object.
 */
#include "runtime/dataread/data_formula.h"

#include <limits>

#include "engine/functionals/outgoing_base.h"
#include "engine/functionals/source_funcs.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/text/string_tools.h"
#include "foundation/text/text_scanner.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/attr_paths.h"
#include "model/atoms/atom_registry.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_vars.h"
#include "platform/regexpr.h"
#include "runtime/records/var_list.h"

namespace qx {

namespace {

// ClassCode() is compared with these two codes before an address is cast to TOMAttrAddr or
// TOMVarAddr; the static_casts rest on that test.
constexpr uint8_t kAttrAddrCode = 2;
constexpr uint8_t kVarAddrCode = 6;
// Records deeper than any tree a formula text can make are refused.
constexpr int32_t kRecordMaxDepth = kFormulaMaxOperators + kFormulaMaxBrackets;

[[noreturn]] void RaiseSyntax() { RaiseError("Ошибка в синтаксисе"); }

const TCharSet& BraceChars() {
  static const TCharSet chars("{|}");
  return chars;
}

// Without escaping, a "|" in a name would read as the start of the functional's number, and a "}"
// as the end of the block.
std::string Escaped(std::string_view text) {
  std::string result;
  EscapeChars(text, BraceChars(), result);
  return result;
}

std::string Unescaped(std::string_view text) {
  std::string result;
  UnescapeChars(text, result);
  return result;
}

// The text between the braces of "%{…}" or "${…}" when the text has that form.
bool BraceBlock(std::string_view text, char sign, std::string_view& inner) {
  // The shortest block, "%{}", has three characters and yields an empty inner text. The result is
  // a view into text, so text must outlive it.
  if (text.size() < 3 || text[0] != sign || text[1] != '{' || text.back() != '}') return false;
  inner = text.substr(2, text.size() - 3);
  return true;
}

TAttr* FinalAttr(const TOMAttrAddr& addr) {
  std::vector<TAttrPathItem> items = AttrPathItems(addr);
  return items.empty() ? nullptr : items.back().Attr;
}

}  // namespace

// --- items ---

void TDataFormulaItem::SetEnabled(bool value) {
  // Recursion stops at a missing child, because dynamic_cast of nil gives nil.
  enabled_ = value;
  for (TCustomFormulaItem* child : {Left(), Right()})
    if (auto* item = dynamic_cast<TDataFormulaItem*>(child)) item->SetEnabled(value);
}

// --- operand texts ---

void OperandText(const TOMAddr* addr, int32_t out_func, std::string& text) {
  text.clear();
  if (addr == nullptr || !addr->IsValid()) return;
  if (addr->ClassCode() == kAttrAddrCode) {
    text = "%{" + Escaped(AttrAddrToPathText(static_cast<const TOMAttrAddr&>(*addr)));
    // Functional 0 is left out of the text; ResolveItem reads a missing number as 0, so the round
    // trip holds.
    if (out_func != 0) text += "|" + std::to_string(out_func);
    text += "}";
  } else if (addr->ClassCode() == kVarAddrCode) {
    TOMCustomVar* var = SCVarOf(static_cast<const TOMVarAddr*>(addr));
    // A variable address whose variable cannot be found gives "${}", not an error.
    text = "${" + Escaped(var == nullptr ? std::string() : var->GetName()) + "}";
  } else {
    RaiseError("Неверный адрес");
  }
}

std::string OperandText(const TOMAddr* addr, int32_t out_func) {
  std::string text;
  OperandText(addr, out_func, text);
  return text;
}

// --- the data-value formula ---

TDataValueFormula::TDataValueFormula() = default;
TDataValueFormula::~TDataValueFormula() { SetRoot(nullptr); }

// The unchecked casts to TDataFormulaItem throughout this class rely on this: an override must
// return that class or a descendant.
std::unique_ptr<TCustomFormulaItem> TDataValueFormula::NewItem() const { return std::make_unique<TDataFormulaItem>(); }

void TDataValueFormula::ParseOperand(TQXParser& parser, const std::vector<std::string_view>& stops, std::string& text) {
  // A braced operand is taken up to its closing brace without regard to stops, so an operator sign
  // inside a name does not cut it short. The text is put together again in the form BraceBlock
  // expects.
  for (std::string_view sign : {std::string_view("%"), std::string_view("$")}) {
    if (!parser.Match(sign)) continue;
    std::string inner;
    parser.ExpectBlock("{", "}", inner);
    text = std::string(sign) + "{" + inner + "}";
    return;
  }
  // The qualified call is needed: the virtual ReadOperand leads back here and would recurse
  // without end.
  TAtomValueFormula::ReadOperand(parser, stops, text);
}

void TDataValueFormula::ReadOperand(TQXParser& parser, const std::vector<std::string_view>& stops, std::string& text) {
  ParseOperand(parser, stops, text);
}

void TDataValueFormula::PrepareItem(TCustomFormulaItem& item) {
  if (!item.IsOperator) ResolveItem(static_cast<TDataFormulaItem&>(item));
}

// Call it once per operand text. The text is cleared at the end, so a second call would find it
// empty and drop the address or constant set by the first.
void TDataValueFormula::ResolveItem(TDataFormulaItem& item) {
  const std::string text = item.Text;
  std::string_view inner;
  item.SetAddr(nullptr);
  item.SetValue(nullptr);
  item.OutFunc = 0;
  if (BraceBlock(text, '%', inner)) {
    // Group 1 is the path and group 3 the number: "A.B|2" gives "A.B" and "2", while "A.B" gives
    // an empty number. A "|" belonging to a name is still escaped here, so unescaping has to come
    // after the split.
    TRegExpr expression("^([^|]+)(\\|(\\d+))?$");
    if (!expression.Exec(inner)) RaiseSyntax();
    const std::string path = Unescaped(expression.Match(1));
    const std::string number = expression.Match(3);
    // Nine digits reach at most 999999999, which fits an int32_t, so std::stoi below cannot
    // overflow.
    if (number.size() > 9) RaiseSyntax();
    std::unique_ptr<TOMAttrAddr> addr;
    try {
      if (class_addr_ != nullptr) addr = PathTextToAttrAddr(path, *class_addr_);
    } catch (const EQXException&) {
      // A path that names no attribute of the class; a number that is none passes on.
    }
    // Reached also when no class address is set, as addr is then still nil.
    if (addr == nullptr) RaiseErrorFmt("Не найден атрибут \"%s\"", path);
    item.SetAddr(std::move(addr));
    item.OutFunc = number.empty() ? 0 : std::stoi(number);
  } else if (BraceBlock(text, '$', inner)) {
    const std::string name = Unescaped(inner);
    TOMVarAddr* var = Vars == nullptr ? nullptr : Vars->FindByName(name);
    if (var == nullptr) RaiseErrorFmt("Не найдена переменная \"%s\"", name);
    // The item owns its address, so it takes a copy and leaves the list's own entry alone.
    item.SetAddr(var->Clone());
  } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    // The size test keeps a lone quote out of this branch; two quotes give an empty string
    // constant. Just the outer pair is removed, so "a"b" holds a"b, and ItemText writes it back
    // unchanged.
    item.SetValue(TAtomString::CreateFrom(std::string_view(text).substr(1, text.size() - 2)));
  } else if (!text.empty()) {
    item.SetValue(AtomFromText(text));
  }
  SetItemClass(item);
  item.Text.clear();
}

void TDataValueFormula::SetItemClass(TDataFormulaItem& item) const {
  // Nil stands for an unknown class and remains on each early return below, so a class from an
  // earlier address does not linger.
  item.AtomClass = nullptr;
  const TOMAddr* addr = item.Addr();
  if (addr == nullptr) {
    if (item.Value() != nullptr) item.AtomClass = item.Value()->ClassType();
    return;
  }
  if (!addr->IsValid()) return;
  if (addr->ClassCode() == kVarAddrCode) {
    TOMCustomVar* var = SCVarOf(static_cast<const TOMVarAddr*>(addr));
    TOMType* type = var == nullptr ? nullptr : var->GetVarType();
    if (type != nullptr && type->Decl != nullptr) item.AtomClass = AtomClassForType(type->Decl->IDT);
    return;
  }
  if (addr->ClassCode() != kAttrAddrCode) return;
  TAttr* attr = FinalAttr(static_cast<const TOMAttrAddr&>(*addr));
  if (attr == nullptr) return;
  TType* type = attr->ValueType();
  if (item.OutFunc != 0) {
    // With a functional the operand has the class of the functional's result. Dropping the
    // attribute's type first leaves the class nil, not wrong, when the result type cannot be
    // determined.
    type = nullptr;
    const TFuncDelcList& decls = FuncManager().OutgoingDecls();
    // Positions count from 1. The number comes from text or a record and may be anything; one
    // outside the list leaves the class unknown without raising.
    if (item.OutFunc > 0 && item.OutFunc <= decls.Count()) {
      std::unique_ptr<TFunctional> func = FuncManager().CreateFunc(fkOutgoing, item.OutFunc, 0, attr);
      try {
        if (auto* outgoing = dynamic_cast<TOutgoingFunc*>(func.get())) type = outgoing->ResultType();
      } catch (const Exception&) {
        // A position whose class is not built yet declares no result.
      }
    }
  }
  if (type != nullptr) item.AtomClass = AtomClassForType(type->IDT);
}

void TDataValueFormula::ItemText(const TCustomFormulaItem& custom_item, std::string& text) const {
  const auto& item = static_cast<const TDataFormulaItem&>(custom_item);
  if (item.Addr() != nullptr) {
    OperandText(item.Addr(), item.OutFunc, text);
  } else if (item.Value() == nullptr) {
    // An operand not yet resolved has neither address nor constant, so its raw text is shown.
    text = item.Text;
  } else if (item.Value()->ClassType() == TAtomString::Class()) {
    text = "\"" + item.Value()->GetText() + "\"";
  } else {
    text = item.Value()->GetText();
  }
}

// The class itself is dropped here; the call is made for the errors it raises on operands that do
// not fit.
void TDataValueFormula::Compile() { (void)ResultClass(); }

// --- records ---

void TDataValueFormula::SaveItem(const TDataFormulaItem& item, TObjMaker& bag) const {
  TComponentSaver::WriteNamedValue(bag, "AType", IntCell(item.AType()));
  TComponentSaver::WriteNamedValue(bag, "InBrackets", BoolCell(item.Bracketed));
  if (item.Op != nullptr) TComponentSaver::WriteNamedValue(bag, "Operation", StrCell(item.Op->Name));
  if (item.Addr() != nullptr) {
    TComponentSaver::WriteNamedValue(bag, "Addr", item.Addr()->ToCell().release());
    if (item.OutFunc != 0) TComponentSaver::WriteNamedValue(bag, "OutFunc", IntCell(item.OutFunc));
  } else if (item.Value() != nullptr) {
    TComponentSaver::WriteNamedValue(bag, "Value", AtomValueToCell(item.Value()).release());
  }
}

void TDataValueFormula::LoadItem(TDataFormulaItem& item, TObjMaker& bag) {
  item.IsOperator = CellToInt(TComponentSaver::ReadNamedValue(bag, "AType")) != 0;
  item.Bracketed = CellToBool(TComponentSaver::ReadNamedValue(bag, "InBrackets"));
  if (item.IsOperator) {
    PCell operation = TComponentSaver::ReadNamedValue(bag, "Operation");
    item.Op = operation == nullptr ? nullptr : FindOperator(CellToStr(operation));
    // LoadTree reads Op->Binary without a test, so an operator item must not leave here without
    // its operator.
    if (item.Op == nullptr) RaiseSyntax();
    return;
  }
  if (PCell addr_cell = TComponentSaver::ReadNamedValue(bag, "Addr")) {
    std::unique_ptr<TCustomValue> value = CreateValueFromCell(addr_cell);
    // The cell may hold a value of another kind, so its code is checked before the cast. Until
    // release() the unique_ptr still owns the value and frees it if this raises.
    if (value == nullptr || (value->ClassCode() != kAttrAddrCode && value->ClassCode() != kVarAddrCode))
      RaiseError("Неверный адрес");
    item.SetAddr(std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(value.release())));
    item.OutFunc = CellToInt(TComponentSaver::ReadNamedValue(bag, "OutFunc"));
  } else if (PCell atom_cell = TComponentSaver::ReadNamedValue(bag, "Value")) {
    item.SetValue(CellToAtomValue(atom_cell));
  }
  // The value class is not part of the record and is worked out again from the address or
  // constant.
  SetItemClass(item);
}

void TDataValueFormula::SaveTree(const TDataFormulaItem& item, TObjMaker& maker) const {
  {
    // The inner block closes this level before position 2 is opened; otherwise the children would
    // be written beneath the item's named values.
    TMakerLevel bag(maker, 1);
    SaveItem(item, maker);
  }
  if (item.Left() == nullptr && item.Right() == nullptr) return;
  TMakerLevel children(maker, 2);
  if (item.Left() != nullptr) {
    TMakerLevel left(maker, 1);
    SaveTree(static_cast<const TDataFormulaItem&>(*item.Left()), maker);
  }
  if (item.Right() != nullptr) {
    TMakerLevel right(maker, 2);
    SaveTree(static_cast<const TDataFormulaItem&>(*item.Right()), maker);
  }
}

std::unique_ptr<TCustomFormulaItem> TDataValueFormula::LoadTree(TObjMaker& maker, int32_t depth) {
  // The depth is tested on entry, before anything is created, which bounds the recursion whatever
  // the record contains.
  if (depth > kRecordMaxDepth || !maker.IsNode(1)) RaiseSyntax();
  std::unique_ptr<TCustomFormulaItem> made = NewItem();
  auto& item = static_cast<TDataFormulaItem&>(*made);
  {
    TMakerLevel bag(maker, 1);
    LoadItem(item, maker);
  }
  // Children recorded under an operand are ignored.
  if (!item.IsOperator) return made;
  if (!maker.IsNode(2)) RaiseSyntax();
  TMakerLevel children(maker, 2);
  if (maker.IsNode(1)) {
    TMakerLevel left(maker, 1);
    item.SetLeft(LoadTree(maker, depth + 1));
  } else if (item.Op->Binary == 0) {
    // An operator that is not binary may lack its left record and gets an empty item instead, so a
    // loaded operator has both children. A binary one without it is refused.
    item.SetLeft(NewItem());
  } else {
    RaiseSyntax();
  }
  if (!maker.IsNode(2)) RaiseSyntax();
  TMakerLevel right(maker, 2);
  item.SetRight(LoadTree(maker, depth + 1));
  return made;
}

void TDataValueFormula::LoadFromRecord(const PObj record) {
  // The old tree goes first: a nil record, or one that LoadTree refuses, leaves the formula
  // without root or text.
  SetRoot(nullptr);
  SetTextField("");
  if (record == nullptr) return;
  TObjMaker maker(record, false);
  SetRoot(LoadTree(maker, 0));
  SetTextField(AsText());
  try {
    // Compile is virtual, so for a filter this also runs the check for a logic result and sets
    // Valid.
    Compile();
  } catch (const Exception&) {
    // The formula stays as loaded; a filter stays not Valid.
  }
}

PObj TDataValueFormula::SaveToRecord() const {
  if (Root() == nullptr) return nullptr;
  TObjMaker maker = TObjMaker::CreateNew();
  SaveTree(static_cast<const TDataFormulaItem&>(*Root()), maker);
  return maker.ExtractObj(true);
}

// --- the filter ---

void TDSFilter::Compile() {
  // A filter compiled again is not valid until this compilation says so, also when it raises.
  valid_ = false;
  // Operands that do not fit raise here, before the result class is looked at.
  TDataValueFormula::Compile();
  if (Root() == nullptr) return;
  if (ResultClass() != TAtomLogic::Class()) RaiseError("Результат фильтра не логика");
  valid_ = true;
}

void TDSFilter::ComputeItem(TCustomFormulaItem& custom_item) {
  auto& item = static_cast<TDataFormulaItem&>(custom_item);
  // A disabled item is not evaluated and keeps what it holds (a constant, the class its operand
  // was compiled with): whoever reads it sees logic true instead (OperandValue, Matches).
  if (!item.Enabled()) return;
  // The item's address is read after the base class's step, so the value read for the current
  // object is the one that remains. Without a ReadValue the operand has no value.
  TDataValueFormula::ComputeItem(item);
  if (!item.IsOperator && item.Addr() != nullptr)
    item.SetValue(ReadValue ? ReadValue(*item.Addr(), item.OutFunc) : nullptr);
}

const TAtomValue* TDSFilter::OperandValue(const TAtomValueItem& item, TAtomClass& cls) const {
  if (static_cast<const TDataFormulaItem&>(item).Enabled()) return TDataValueFormula::OperandValue(item, cls);
  // The class is replaced together with the value, since the disabled item may have been compiled
  // as, say, a number. True is neutral in a conjunction but decides a disjunction.
  cls = TAtomLogic::Class();
  return AtomTrue();
}

bool TDSFilter::Matches() {
  // A filter that cannot be applied lets the object through. The root's state is tested here
  // because a disabled root is not computed and may still hold an older value.
  if (Root() == nullptr || !valid_ || !static_cast<TDataFormulaItem*>(Root())->Enabled()) return true;
  const auto* logic = dynamic_cast<const TAtomLogic*>(Value());
  // A missing result counts as false, so the object does not match.
  return logic != nullptr && logic->Value();
}

bool TDSFilter::Retarget() {
  if (ClassAddr() == nullptr || Root() == nullptr) return false;
  bool changed = false;
  // A stack of pending items replaces recursion; the order does not matter, as each item is
  // handled on its own.
  std::vector<TDataFormulaItem*> pending{static_cast<TDataFormulaItem*>(Root())};
  while (!pending.empty()) {
    TDataFormulaItem* item = pending.back();
    pending.pop_back();
    for (TCustomFormulaItem* child : {item->Left(), item->Right()})
      if (child != nullptr) pending.push_back(static_cast<TDataFormulaItem*>(child));
    if (item->Addr() == nullptr || item->Addr()->ClassCode() != kAttrAddrCode) continue;
    std::unique_ptr<TOMAttrAddr> moved =
        RetargetAttrAddr(static_cast<const TOMAttrAddr&>(*item->Addr()), *ClassAddr());
    // Nil leaves the operand's present address in place.
    if (moved == nullptr) continue;
    item->SetAddr(std::move(moved));
    // The attribute now addressed may have another type, so the operand's class is set anew. The
    // formula is not compiled again here; the result tells the caller that operands changed.
    SetItemClass(*item);
    changed = true;
  }
  return changed;
}

}  // namespace qx
