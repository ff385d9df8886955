// The designer's model in a local designer session, for the tests of the route scanner and the
// value sources, and a route tree written out as one line per route.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "engine/functionals/outgoing_base.h"
#include "forms/tests/designer_model.h"
#include "forms/tests/form_session.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/meta/meta_routes.h"

namespace qx::test {

class DesignerModelFixture : public FormSessionFixture {
protected:
  void StartModel(const TModelTables& tables = DesignerModelTables()) {
    StartDesigner();
    model_.Build(tables, {});
  }
  int32_t IDT(const std::string& name) const { return model_.Type(name)->IDT; }
  static int32_t AtomEqual() { return FuncManager().EqualityFuncIndex(false, false); }

  TModelFixture model_;
};

// The declared model as text, one line per type and per attribute slot (deleted ones marked), with
// the fields the designer's dialogs change: compared before and after a refused change.
inline std::string ModelText() {
  std::string text;
  const TTypes* types = MDecl()->Types.get();
  for (int32_t idt = 1; idt <= types->Count(); ++idt) {
    const TType* type = types->ByID(idt);
    if (type == nullptr) continue;
    text += "T" + std::to_string(idt) + " " + type->Name + (type->Deleted ? " deleted" : "") + " task=" + type->Task +
            " name=" + std::to_string(type->NameAttr != nullptr ? type->NameAttr->IDA : 0) +
            " key=" + std::to_string(type->PrimaryAttr != nullptr ? type->PrimaryAttr->IDA : 0) +
            " parents=" + std::to_string(type->Ancestors.Count()) + " slots=" + std::to_string(type->AttrCount()) + "\n";
    for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (!type->IDAInRange(ida) || type->Attrs->IsHole(ida)) continue;
      const TAttr* attr = type->Attrs->ByID(ida);
      text += "  A" + std::to_string(ida) + " " + attr->Name + (attr->Deleted ? " deleted" : "") +
              " physic=" + std::to_string(attr->Physic) + " store=" + std::to_string(attr->Store) +
              " del=" + std::to_string(attr->DelTrigger) + " elems=" + std::to_string(attr->ElementCount) +
              " sockets=" + std::to_string(attr->SocketCount()) + "\n";
    }
  }
  return text;
}

// One line per leaf: the steps' attribute names (with ":g<n>" for an attribute element, ":s<n>"
// for a counterpart element, "(GPA)" and "(SPA)" for the whole-array flags and " as <class>" for a
// narrower class) and the end's name (with "[<element>]" and "(PA)"), joined by "/"; a depth
// marker is "#". Names are the attributes' own names ("" for unnamed relation ends, which take
// the value type's name in angle brackets).
inline std::string AttrLabel(const TAttr* attr) {
  return attr->Name.empty() ? "<" + attr->ValueType()->Name + ">" : attr->Name;
}

inline void CollectRoutes(const TMetaRouteTree& node, TType* type, const std::string& prefix,
                          std::multiset<std::string>& out) {
  for (int32_t i = 1; i <= node.ChildCount(); ++i) {
    const TMetaRouteTree& child = *node.Child(i);
    if (const auto* end = dynamic_cast<const TLastMetaRouteUnit*>(child.Unit())) {
      if (end->IDA == 0) {
        out.insert(prefix + "#");
        continue;
      }
      std::string text = prefix + AttrLabel(type->Attrs->ByID(end->IDA));
      if (end->Element != 0) text += "[" + std::to_string(end->Element) + "]";
      if (end->PA) text += "(PA)";
      out.insert(text);
      continue;
    }
    const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(child.Unit());
    const TAttr* attr = type->Attrs->ByID(step->IDA);
    TType* into = step->GetType != 0 ? TypeByIDOrNil(step->GetType) : attr->AType;
    std::string text = prefix + AttrLabel(attr);
    if (step->GetNumber != 0) text += ":g" + std::to_string(step->GetNumber);
    if (step->SetNumber != 0) text += ":s" + std::to_string(step->SetNumber);
    if (step->GetPA) text += "(GPA)";
    if (step->SetPA) text += "(SPA)";
    if (step->GetType != 0) text += " as " + into->Name;
    CollectRoutes(child, into, text + "/", out);
  }
}

inline std::multiset<std::string> Routes(const TMetaRouteTree& tree, TType* start) {
  std::multiset<std::string> out;
  CollectRoutes(tree, start, "", out);
  return out;
}

}  // namespace qx::test
