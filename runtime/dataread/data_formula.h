// Data-value formulas and data-source filters: text formulas over atoms whose operands may also
// name data. An operand is one of
//   %{path}     the attribute at the path, relative to the formula's class
//   %{path|n}   the same attribute read through outgoing functional n
//   ${name}     the scenario variable of that name
//   "text"      a string constant (inner quotes are not doubled)
//   anything else  an atom parsed from the text (numbers, dates, logic values, …)
// Inside the braces "{", "|", "}" and the backslash are written as a backslash and two hexadecimal
// digits of the character's code. A path is the names of its steps and of the attribute joined by
// ".", each followed by ":n" for a non-zero element.
//
// The record of a formula (one per item, recursively; a formula without a root has none):
//   1  named values: "AType" INT (0 operand, 1 operator), "InBrackets" BOOL, "Operation" STR (an
//      operator's name), then "Addr" (the address's value cell) with "OutFunc" INT when not 0, or,
//      without an address, "Value" (the atom cell of the constant)
//   2  a record: 1 the left item's record, 2 the right item's record (missing: no item)
// Records arrive from clients: loading checks every operator name and the tree's depth.
//
// TDSFilter is a formula that must give a logic value; its attribute and variable operands are read
// for each object tested through ReadValue, which the server data source supplies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/functionals/text_formula.h"
#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "model/om/om_addresses.h"

namespace qx {

class TQXParser;
class TSCVarList;

class TDataFormulaItem : public TAtomValueItem {
public:
  // The attribute (TOMAttrAddr) or variable (TOMVarAddr) address, or nil.
  TOMAddr* Addr() const { return addr_.get(); }
  // Replaces Addr (taken over).
  void SetAddr(std::unique_ptr<TOMAddr> addr) { addr_ = std::move(addr); }
  // Outgoing functional whose result an attribute operand reads; 0 the attribute's own value.
  int32_t OutFunc = 0;
  bool Enabled() const { return enabled_; }
  // Sets Enabled on the item and on every sub-item below it.
  void SetEnabled(bool value);

private:
  std::unique_ptr<TOMAddr> addr_;
  bool enabled_ = true;
};

// The operand text of an address: empty for nil or an invalid address, "%{path}" or "%{path|n}" for
// an attribute (its formula text, AttrAddrToPathText), "${name}" for a variable; any other address
// raises "Неверный адрес". Inside the braces "{", "|", "}" and the backslash are escaped.
void OperandText(const TOMAddr* addr, int32_t out_func, std::string& text);
std::string OperandText(const TOMAddr* addr, int32_t out_func);

class TDataValueFormula : public TAtomValueFormula {
public:
  TDataValueFormula();
  ~TDataValueFormula() override;

  const TOMTypeAddr* ClassAddr() const { return class_addr_.get(); }
  // Replaces ClassAddr (taken over).
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> type_addr) { class_addr_ = std::move(type_addr); }
  // The variables "$" operands name; not owned.
  TSCVarList* Vars = nullptr;

  // Builds the tree from a record (nil: no root), then compiles it; an error of the compilation is
  // ignored. A record that does not hold a formula raises "Ошибка в синтаксисе".
  void LoadFromRecord(const PObj record);
  // A new record of the tree (the caller owns it); nil without a root.
  PObj SaveToRecord() const;
  // The item's record at the maker's current route, and back.
  virtual void SaveItem(const TDataFormulaItem& item, TObjMaker& bag) const;
  virtual void LoadItem(TDataFormulaItem& item, TObjMaker& bag);

  // The engine's compilation: the result class of the tree (raising for operands that do not fit).
  virtual void Compile();

  // Reads "%{…}" and "${…}" whole; anything else as the engine reads it.
  void ParseOperand(TQXParser& parser, const std::vector<std::string_view>& stops, std::string& text);
  // Gives an operand its address or constant and its value class, then clears its text.
  void ResolveItem(TDataFormulaItem& item);

  std::unique_ptr<TCustomFormulaItem> NewItem() const override;
  void ItemText(const TCustomFormulaItem& item, std::string& text) const override;
  void ReadOperand(TQXParser& parser, const std::vector<std::string_view>& stops, std::string& text) override;
  void PrepareItem(TCustomFormulaItem& item) override;

protected:
  // The value class of an operand from its address or constant.
  void SetItemClass(TDataFormulaItem& item) const;

private:
  std::unique_ptr<TCustomFormulaItem> LoadTree(TObjMaker& maker, int32_t depth);
  void SaveTree(const TDataFormulaItem& item, TObjMaker& maker) const;

  std::unique_ptr<TOMTypeAddr> class_addr_;
};

class TDSFilter : public TDataValueFormula {
public:
  // Reads an operand's value for the object being tested: a new atom, or nil for no value.
  using TReadValue = std::function<std::unique_ptr<TAtomValue>(const TOMAddr& addr, int32_t out_func)>;
  TReadValue ReadValue;
  // The object ReadValue serves (the server data source); not owned.
  TObject* Owner = nullptr;
  // The compiled formula gives a logic value.
  bool Valid() const { return valid_; }

  // The engine's compilation; with a root, a result other than logic raises "Результат фильтра
  // не логика". The filter is Valid only when this compilation passed.
  void Compile() override;
  // True without a root, when not Valid or when the root is disabled; else the calculated truth
  // (false for a result that is not logic).
  bool Matches();
  // Points every attribute operand at ClassAddr; true when one changed.
  bool Retarget();

  // A disabled item is left as it is; an operand with an address reads its value.
  void ComputeItem(TCustomFormulaItem& item) override;

protected:
  // A disabled item counts as logic true.
  const TAtomValue* OperandValue(const TAtomValueItem& item, TAtomClass& cls) const override;

private:
  bool valid_ = false;
};

}  // namespace qx
