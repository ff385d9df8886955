/*
 * Converts attribute addresses to atom paths, blob routes, captions and formula texts, and parses
 * formula texts back into addresses. Captions and formula texts are built from AttrPathItems,
 * which resolves each attribute in the class reached so far and stops at the first one it cannot
 * find. AttrAddrToPathText and PathTextToAttrAddr form a pair: the escapes, parentheses and
 * bracketed element numbers written by the first are what the second reads, so their syntax must
 * change together. Values are read by turning the address into an atom path first.
 */
#include "metaedit/persist/attr_paths.h"

#include "foundation/cells/errors.h"
#include "foundation/text/string_tools.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/om/om_data_reader.h"
#include "platform/ansi_text.h"
#include "platform/format.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// n + 1 without overflow: an element read from outside may be any number (the highest wraps to a
// negative index, which names no slot).
int32_t NextIndex(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u); }

void PushRouteStep(std::vector<int32_t>& route, int32_t ida, int32_t second, int32_t elem, int32_t fourth) {
  // Each step takes exactly four entries, the count AttrAddrRoute reserves for. The element is
  // stored one higher, so element 0 becomes 1.
  route.insert(route.end(), {ida, second, NextIndex(elem), fourth});
}

std::string EscapedName(std::string_view name) {
  static const TCharSet chars("().:<>");
  std::string result;
  EscapeChars(name, chars, result);
  return result;
}

std::string Unescaped(std::string_view text) {
  std::string result;
  UnescapeChars(text, result);
  return result;
}

// One item of a formula text: the name, whether it had parentheses, the name inside them, the
// element text and the number in angle brackets (trimmed, still escaped).
struct TPathTextItem {
  std::string Name;
  bool HasParens = false;
  std::string Inner;
  std::string ElemText;
  std::string Number;
};

// The lazy "(.+?)" stops at the first ">", so that an element of a later item is not swallowed.
constexpr char kPathTextExpression[] = "([^:.\\(]+)(\\(([^\\)]*)\\))?(:([^.<]+)(<(.+?)>)?)?\\.?";

// Firm(Employer):Main<2>.Name splits into two items. The first has Name "Firm", Inner "Employer",
// ElemText "Main" and Number "2"; the second has only Name "Name".
std::vector<TPathTextItem> SplitPathText(std::string_view text) {
  std::vector<TPathTextItem> items;
  TRegExpr expression(kPathTextExpression);
  // Positions count from 1. The next search starts after the whole match, its dot included, and a
  // match has at least one character of name, so the loop moves forward each time.
  for (size_t from = 1; expression.Exec(text, from); from = expression.MatchPos(0) + expression.MatchLen(0)) {
    // Every item but the last is a step.
    if (items.size() > static_cast<size_t>(kMaxOMPathSteps)) RaiseError("Ошибка в адресе атрибута");
    // Group 2 includes the parentheses themselves, so "Firm()" sets HasParens with an empty Inner.
    // That is how a relation attribute without a name is written, and FindPathAttr then searches
    // by value type.
    items.push_back({Trim(expression.Match(1)), !expression.Match(2).empty(), Trim(expression.Match(3)),
                     Trim(expression.Match(5)), Trim(expression.Match(7))});
  }
  if (items.empty()) RaiseError("Ошибка в адресе атрибута");
  return items;
}

// With an attribute name, the first live attribute of that name; without one, the first live
// relation attribute whose value type has the type name.
TAttr* FindPathAttr(const TType* type, std::string_view attr_name, std::string_view type_name) {
  const std::string attr = Unescaped(attr_name);
  const std::string value_type = Unescaped(type_name);
  for (TAttr* cursor = nullptr; type != nullptr && type->NextAttr(cursor);) {
    // Once an attribute name is given, the type name is not compared: "Firm(Employer)" finds the
    // attribute "Employer" whatever its value type is called.
    if (!attr.empty()) {
      if (AnsiSameText(cursor->Name, attr)) return cursor;
    } else if (TMetaConstructor::IsRelationAttr(cursor) && cursor->ValueType() != nullptr &&
               AnsiSameText(cursor->ValueType()->Name, value_type)) {
      return cursor;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<TAttrPathItem> AttrPathItems(const TOMTypeAddr& addr) {
  std::vector<TAttrPathItem> items;
  TType* type = ModelTypeOrNil(addr.IDT);
  auto add = [&](int32_t ida, int32_t elem) {
    TAttrPathItem item{type, ida, AttrOfType(type, ida), elem};
    // A deleted attribute counts as missing. Its item is still appended, with a null Attr, so
    // callers can see where the path broke; a missing class gives an empty list instead.
    if (item.Attr != nullptr && item.Attr->Deleted) item.Attr = nullptr;
    items.push_back(item);
    type = item.Attr == nullptr ? nullptr : item.Attr->ValueType();
    return item.Attr != nullptr;
  };
  if (type == nullptr) return items;
  for (const TOMPathStep& step : addr.Steps)
    if (!add(step.IDA, step.Elem)) return items;
  if (const auto* attr_addr = dynamic_cast<const TOMAttrAddr*>(&addr)) add(attr_addr->IDA, attr_addr->Elem);
  return items;
}

std::unique_ptr<TAtomPath> OMAddrToAtomPath(const TOMAttrAddr& addr) {
  auto path = std::make_unique<TAtomPath>();
  for (const TOMPathStep& step : addr.Steps) path->AddStepOf(static_cast<uint32_t>(step.IDA), step.Elem);
  // An atom path has no separate final attribute, so it becomes the last step: an address with two
  // steps gives a path of three.
  path->AddStepOf(static_cast<uint32_t>(addr.IDA), addr.Elem);
  return path;
}

std::unique_ptr<TOMAttrAddr> AtomPathToAttrAddr(int32_t idt, const TAtomCustomPath& path) {
  auto addr = TOMAttrAddr::CreateFor(idt, 0, 0);
  const int32_t count = path.StepCount();
  // The loop stops before the last path step, which becomes the final attribute. An empty path
  // leaves IDA and Elem at 0.
  for (int32_t i = 1; i < count; ++i) addr->AddStep(static_cast<int32_t>(path.StepAttr(i)), path.StepElement(i));
  if (count > 0) {
    addr->IDA = static_cast<int32_t>(path.StepAttr(count));
    addr->Elem = path.StepElement(count);
  }
  return addr;
}

std::vector<int32_t> AttrAddrRoute(const TOMAttrAddr& addr, int32_t element_offset) {
  std::vector<int32_t> route;
  route.reserve((addr.Steps.size() + 1) * 4);
  // With offset 0, a step through attribute 7 at element 0 adds 7, 2, 1, 1, and the final
  // attribute 9 at element 3 adds 9, 1, 4, 1.
  for (const TOMPathStep& step : addr.Steps) PushRouteStep(route, step.IDA, 2, step.Elem, 1);
  PushRouteStep(route, addr.IDA, 1, addr.Elem, NextIndex(element_offset));
  return route;
}

std::string AttrElementText(const TAttrPathItem& item) {
  if (item.Elem == 0 || item.Attr == nullptr) return {};
  if (item.Attr->PhysicFlag()) return item.Attr->ElementName(item.Elem);
  const std::array<uint8_t, 4> relation = TMetaConstructor::RelationBytes(item.Attr);
  // Without PhysicFlag, only an embedding relation has element names. For the rest the result is
  // empty, and the text builders write the element's number instead.
  if (relation[1] != rkEmbedding) return {};
  if (relation[2] == 0) return item.Attr->ElementName(item.Elem);
  // The backward end names its elements after the direct end's.
  const int32_t direct_ida = RequireMetaConstructor().CounterpartIDA(item.Type->IDT, item.IDA);
  // The counterpart is an attribute of the class at the other end, so it is looked up in the value
  // type and not in item.Type.
  const TAttr* direct = direct_ida == 0 ? nullptr : AttrOfType(item.Attr->ValueType(), direct_ida);
  return direct == nullptr ? std::string() : direct->ElementName(item.Elem);
}

std::string AttrAddrToText(const TOMAttrAddr& addr) {
  // A text-only address holds UIDs, which cannot be walked as running identifiers, so its stored
  // text is returned.
  if (!IsValidAddr(&addr)) return addr.IsText ? addr.Text : std::string();
  std::string text;
  for (const TAttrPathItem& item : AttrPathItems(addr)) {
    if (item.Attr == nullptr) break;
    std::string name = item.Attr->Name;
    if (TMetaConstructor::IsRelationAttr(item.Attr)) {
      const std::string value_type = EntityName(item.Attr->ValueType());
      // Relation attribute "Employer" to "Firm" gives "Firm(Employer)", and an unnamed one just
      // "Firm". The formula text keeps the empty parentheses in that case.
      name = name.empty() ? value_type : Format("%s(%s)", value_type, name);
    }
    if (item.Elem != 0) {
      const std::string element = AttrElementText(item);
      name += element.empty() ? Format(":%d", item.Elem) : ":" + element;
    }
    if (!text.empty()) text += ".";
    text += name;
  }
  return text;
}

void AtomPathToText(const TAtomCustomPath& path, std::string& text) {
  for (int32_t i = 1; i <= path.StepCount(); ++i) {
    // The path is appended to whatever text already holds. Starting from an empty text, attribute
    // 7 followed by attribute 9 at element 3 gives "7.9:3".
    if (!text.empty()) text += ".";
    text += Format("%d", static_cast<int32_t>(path.StepAttr(i)));
    if (path.StepElement(i) != 0) text += Format(":%d", path.StepElement(i));
  }
}

std::string AddrToKeyPathText(const TOMAttrAddr& addr) {
  std::string text;
  AtomPathToText(*OMAddrToAtomPath(addr), text);
  return text;
}

std::string AttrAddrToPathText(const TOMAttrAddr& addr) {
  if (!IsValidAddr(&addr)) return addr.IsText ? addr.Text : std::string();
  std::string text;
  for (const TAttrPathItem& item : AttrPathItems(addr)) {
    if (item.Attr == nullptr) break;
    std::string part = EscapedName(item.Attr->Name);
    if (TMetaConstructor::IsRelationAttr(item.Attr))
      part = Format("%s(%s)", EscapedName(EntityName(item.Attr->ValueType())), part);
    if (item.Elem != 0) {
      const std::string element = AttrElementText(item);
      // The number goes beside the name because the parser does not look elements up by name; it
      // reads the 2 from ":Main<2>".
      part += element.empty() ? Format(":%d", item.Elem) : Format(":%s<%d>", EscapedName(element), item.Elem);
    }
    if (!text.empty()) text += ".";
    text += part;
  }
  return text;
}

std::unique_ptr<TOMAttrAddr> PathTextToAttrAddr(std::string_view text, const TOMTypeAddr& class_addr) {
  const std::vector<TPathTextItem> items = SplitPathText(text);
  auto addr = TOMAttrAddr::CreateFor(class_addr.IDT, 0, 0);
  const TType* type = ModelTypeOrNil(class_addr.IDT);
  for (size_t i = 0; i < items.size(); ++i) {
    const TPathTextItem& item = items[i];
    const bool is_step = i + 1 < items.size();
    TAttr* attr = nullptr;
    // The bare name of a step is tried first as a relation's value type and then as an attribute
    // name, while a last item without parentheses is taken only as an attribute name. In
    // "Firm.Name", "Firm" can thus be a type and "Name" cannot.
    if (is_step || item.HasParens) {
      attr = FindPathAttr(type, item.Inner, item.Name);
      // A step through an attribute that is no relation is written by its name alone.
      if (attr == nullptr && !item.HasParens) attr = FindPathAttr(type, item.Name, {});
    } else {
      attr = FindPathAttr(type, item.Name, {});
    }
    if (attr == nullptr) RaiseErrorFmt("Атрибут \"%s\" не найден в классе \"%s\"", item.Name, EntityName(type));
    // The bracketed number wins over the element text, so ":Main<2>" and ":2" both give element 2.
    // Without brackets the element text must itself be a number.
    const std::string& number = item.Number.empty() ? item.ElemText : item.Number;
    const int32_t elem = number.empty() ? 0 : StrToInt(number);
    if (is_step) {
      addr->AddStep(attr->IDA, elem);
      type = attr->ValueType();
    } else {
      addr->IDA = attr->IDA;
      addr->Elem = elem;
    }
  }
  return addr;
}

std::string AttrCaption(const TType& type, const TAttr& attr, int32_t elem) {
  return AttrAddrToText(*TOMAttrAddr::CreateFor(type.IDT, attr.IDA, elem));
}

std::string AttrElementCaption(TOMAttr& attr, int32_t elem) {
  const std::string full_name = attr.Decl->FullName();
  if (elem == 0) return full_name;
  const TAttr* named = attr.Decl;
  // A backward relation other than an embedding takes its element names from the opposite
  // attribute, and keeps its own when there is no opposite.
  if (attr.IsBackward() && attr.RelKind() != rkEmbedding) {
    const TOMAttr* opposite = attr.OppositeAttr();
    if (opposite != nullptr) named = opposite->Decl;
  }
  return Format("%s:%s", full_name, named->ElementName(elem));
}

void EnterAttrRoute(TObjMaker& maker, const TOMAttrAddr& addr, int32_t element_offset) {
  maker.EnterRoute(AttrAddrRoute(addr, element_offset), true);
}

void DropUnnamedElements(TOMAttrAddr& addr) {
  const std::vector<TAttrPathItem> items = AttrPathItems(addr);
  // Items follow the steps in order with the final attribute last, so with two steps item 2 is the
  // final attribute. An element survives if its attribute has PhysicFlag or was not resolved.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Attr == nullptr || items[i].Attr->PhysicFlag()) continue;
    if (i < addr.Steps.size())
      addr.Steps[i].Elem = 0;
    else
      addr.Elem = 0;
  }
}

std::unique_ptr<TCustomVal> ReadValueAtAttrAddr(TStructVal& value, const TOMAttrAddr& addr) {
  return ReadPathValue(value, *OMAddrToAtomPath(addr), 0, nullptr, nullptr);
}

std::unique_ptr<TCustomVal> ReadValueAtAddr(const TOMDObjAddr& object, const TOMAttrAddr& addr) {
  const TAtomDataAddr none;
  const TAtomDataAddr* data_addr = object.HeldDataAddr();
  // An object that holds no data address gets a default-constructed one, so a value is still
  // created and read.
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(data_addr == nullptr ? none : *data_addr);
  return ReadValueAtAttrAddr(*value, addr);
}

}  // namespace qx
