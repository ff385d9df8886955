// The design queries of the metadata constructor: which functionals suit an attribute of a
// representation and a value type, what the designer may make from a type, which value sources a
// parameter takes, and the open contexts and constant feeds an attribute's value depends on. They
// only read the declaration.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "metaedit/constructor/meta_core.h"

namespace qx {

class TMetaDesignQueries : public virtual TMetaCore {
public:
  // --- applicability of functionals to an attribute of a representation and a value type ---
  // The incoming declaration at the registry position: a placeholder position always suits; with
  // Exclude, a class whose Options answer has bit 0 or bit 2 does not; otherwise the value type
  // must descend from the declaration's result type and the representation fit its shapes.
  bool IsApplicableInFunc(uint8_t physic, const TType* type, bool exclude, int32_t index) const;
  // In registry order, those that suit with Exclude: only limits (TLimitIncomingFunc and below)
  // when Limits is set, only the others otherwise.
  TInFuncDeclList ApplicableInFuncs(uint8_t physic, const TType* type, bool limits) const;
  // The same over the outgoing declarations (their source type and shapes), with no exclusion.
  bool IsApplicableOutFunc(uint8_t physic, const TType* type, int32_t index) const;
  std::vector<TOutFuncDecl*> ApplicableOutFuncs(uint8_t physic, const TType* type) const;

  // --- what the designer may do with a type ---
  // The Superclass or a user class; the same test for the child and relation actions below.
  static bool CanCreateAttr(const TType* type);
  static bool CanCreateChild(const TType* type) { return CanCreateAttr(type); }
  static bool CanCreateChild2(const TType* type) { return CanCreateAttr(type); }
  static bool CanCreateSingleRel(const TType* type) { return CanCreateAttr(type); }
  static bool CanCreateTransRel(const TType* type) { return CanCreateAttr(type); }
  static bool CanCreateEnumRel(const TType* type) { return CanCreateAttr(type); }
  static bool CanCreateEmbeddingRel(const TType* type) { return CanCreateAttr(type); }
  static bool CanCreateAccordanceRel(const TType* type) { return CanCreateAttr(type); }
  // The Superclass, or a user class without an attribute of kind rkInternal.
  static bool CanCreateInternalRel(const TType* type);
  // False for "Типы данных", "Атомарные", "Неограниченные", "Структура", "Класс" and "Суперкласс".
  static bool CanCreateSuccessor(const TType* type);
  static bool CanCreateSettingsClass(const TType* type) { return type != nullptr && type->IsSuperclass(); }
  // A user class that does not descend from "Стандартный класс".
  static bool IsSettingsClass(const TType* type);
  // The value-source kinds offered for a parameter of the incoming functional at the position: bit
  // 0 connection, 1 constant, 2 grouping, 3 direct source. 3 for every class but TInFunc_Direct,
  // which takes a connection for parameters 1 and 4, a direct source for 2, a grouping for 5.
  static uint8_t SourceKindsFor(int32_t func_index, int32_t param_no);

  // --- dependencies ---
  // The attributes of context mark 4 (open context) the attribute's value depends on, as addresses
  // with IDS 0, each attribute walked once. An array attribute with element 0 is walked for each
  // element. With WithConstants, those whose entity number is the parameter of one of the
  // attribute's constant feeds (feeding kind 4) are dropped.
  void CollectOpenContexts(TType* type, int32_t ida, bool with_constants, TAddrList& list, int32_t element = 0);
  // The incoming main sockets of feeding kind 4 of the attribute, of element 0 or Element and of
  // parameter ParamNo (0: any).
  void ConstSocketsOfParam(const TType* type, int32_t ida, TAddrList& list, int32_t param_no, int32_t element = 0);

private:
  void CollectOpenContextsOf(TType* type, int32_t ida, int32_t element,
                             std::vector<std::pair<const TAttr*, int32_t>>& visited, TAddrList& list);
};

}  // namespace qx
