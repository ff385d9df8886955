#include "metaedit/persist/attr_paths.h"

#include "metaedit/constructor/meta_constructor.h"
#include "platform/format.h"

namespace qx {

namespace {

std::string TypeName(const TType* type) { return type == nullptr ? std::string() : type->Name; }

// n + 1 without overflow: an element read from outside may be any number (the highest wraps to a
// negative index, which names no slot).
int32_t NextIndex(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u); }

void PushRouteStep(std::vector<int32_t>& route, int32_t ida, int32_t second, int32_t elem, int32_t fourth) {
  route.insert(route.end(), {ida, second, NextIndex(elem), fourth});
}

}  // namespace

std::vector<TAttrPathItem> AttrPathItems(const TOMTypeAddr& addr) {
  std::vector<TAttrPathItem> items;
  TType* type = ModelTypeOrNil(addr.IDT);
  auto add = [&](int32_t ida, int32_t elem) {
    TAttrPathItem item{type, ida, AttrOfType(type, ida), elem};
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
  path->AddStepOf(static_cast<uint32_t>(addr.IDA), addr.Elem);
  return path;
}

std::unique_ptr<TOMAttrAddr> AtomPathToAttrAddr(int32_t idt, const TAtomCustomPath& path) {
  auto addr = TOMAttrAddr::CreateFor(idt, 0, 0);
  const int32_t count = path.StepCount();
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
  for (const TOMPathStep& step : addr.Steps) PushRouteStep(route, step.IDA, 2, step.Elem, 1);
  PushRouteStep(route, addr.IDA, 1, addr.Elem, NextIndex(element_offset));
  return route;
}

std::string AttrElementText(const TAttrPathItem& item) {
  if (item.Elem == 0 || item.Attr == nullptr) return {};
  if (item.Attr->PhysicFlag()) return item.Attr->ElementName(item.Elem);
  const std::array<uint8_t, 4> relation = TMetaConstructor::RelationBytes(item.Attr);
  if (relation[1] != rkEmbedding) return {};
  if (relation[2] == 0) return item.Attr->ElementName(item.Elem);
  // The backward end names its elements after the direct end's.
  const int32_t direct_ida = RequireMetaConstructor().CounterpartIDA(item.Type->IDT, item.IDA);
  const TAttr* direct = direct_ida == 0 ? nullptr : AttrOfType(item.Attr->ValueType(), direct_ida);
  return direct == nullptr ? std::string() : direct->ElementName(item.Elem);
}

std::string AttrAddrToText(const TOMAttrAddr& addr) {
  if (!IsValidAddr(&addr)) return addr.IsText ? addr.Text : std::string();
  std::string text;
  for (const TAttrPathItem& item : AttrPathItems(addr)) {
    if (item.Attr == nullptr) break;
    std::string name = item.Attr->Name;
    if (TMetaConstructor::IsRelationAttr(item.Attr)) {
      const std::string value_type = TypeName(item.Attr->ValueType());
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

}  // namespace qx
