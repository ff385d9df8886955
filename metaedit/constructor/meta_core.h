// The narrow core of the metadata constructor: what every part of model design asks of the
// declared model. The relation descriptor of an attribute, the counterpart of a reference
// attribute found through the sockets of the relation's back connection, the attribute reached
// through the counterpart and back; the type or attribute an address names; a type's family. The
// parts (type and attribute editing, the design queries, the routes of the sources, the upgrade)
// are classes over this core, and TMetaConstructor (meta_constructor.h) is all of them together.
//
// The relation descriptor is the low 32 bits of TAttr::X1: byte 0 multiplicity, 1 kind (TRelKind),
// 2 direction (the side, 0 or 1), 3 role (1 end of a relation, 2 sorting attribute, 0 none).
//
// The core keeps no state: every query reads the global declaration and raises EQXException with
// the texts below. Here also the constructor's log channel and its way into the structure
// alteration, which every part uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/files/syslog.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/editing/alteration_intf.h"
#include "model/editing/meta_addr.h"
#include "model/om/om_entities.h"

namespace qx {

constexpr uint8_t kRelationRole = 1;
constexpr uint8_t kSortingRole = 2;

class TMetaCore {
public:
  // --- relation queries over one attribute (nil answers false or 0) ---
  static std::array<uint8_t, 4> RelationBytes(const TAttr* attr);
  static uint8_t RelationMultiplicity(const TAttr* attr) { return RelationBytes(attr)[0]; }
  static uint8_t RelationKind(const TAttr* attr) { return RelationBytes(attr)[1]; }
  static uint8_t RelationDirection(const TAttr* attr) { return RelationBytes(attr)[2]; }
  static uint8_t RelationRole(const TAttr* attr) { return RelationBytes(attr)[3]; }
  static bool IsRelationAttr(const TAttr* attr) { return RelationRole(attr) == kRelationRole; }
  static bool IsSortingAttr(const TAttr* attr) { return RelationRole(attr) == kSortingRole; }
  // The partner link is set, else the descriptor is not zero.
  static bool IsReferenceAttr(const TAttr* attr);
  static bool IsRelationList(const TAttr* attr) { return IsRelationAttr(attr) && attr->IsMulti(); }
  static bool IsHierarchyAttr(const TAttr* attr) { return RelationKind(attr) == rkInternal; }
  // The type's first attribute of the object-hierarchy kind and the attribute at its other end
  // (nil when it has none); false, both nil, when the type has no such attribute.
  bool HasHierarchyAttr(const TType* type, TAttr*& attr, TAttr*& other);

  // --- counterparts ---
  // The socket of the attribute that carries its relation's back connection: with direction 1 an
  // incoming main socket whose link-0 socket is fed from an "Объект" attribute; with direction 0 a
  // transport socket whose link 0 is an "Объект" attribute and whose link-1 attribute is another
  // relation attribute. The first such socket in a base slot, else the first one, else nil. A
  // non-reference attribute raises "атрибут не является ссылочным".
  TSocket* MainRefSocket(const TType* type, int32_t ida);
  // The IDA of the counterpart in the attribute's value type; 0 when the sockets lead to none.
  // A non-reference attribute raises "атрибут не является ссылочным"; a missing type or attribute
  // raises "Атрибут не найден".
  int32_t OppositeAttrID(const TType* type, int32_t ida);
  int32_t OppositeAttrIDByIDT(int32_t idt, int32_t ida);
  int32_t OppositeAttrIDByAddr(const TAttrAddr& addr);
  // The counterpart itself and the type holding it; "Оппозитный атрибут не получен" when none.
  TAttr* GetOppositeAttr(const TType* type, int32_t ida, TType*& opposite_type);
  TAttr* GetOppositeAttrByAddr(const TAttrAddr& addr);
  // The attribute of Type whose IDA is the counterpart's counterpart: for a sorting attribute its
  // base list, for a relation end the end itself.
  TAttr* GetBackAttr(const TType* type, int32_t ida);

  // --- types and attributes by number ---
  // "Тип не найден" for an IDT that names no type.
  static TType* RequireType(int32_t idt);
  // The type and each of its descendants, once each, the type first.
  static std::vector<TType*> TypeFamily(TType* type);
  // The largest attribute (resource) slot count over the type and its descendants.
  static int32_t FamilyAttrCount(TType* type);
  static int32_t FamilyResourceCount(TType* type);

protected:
  // "Атрибут не найден" for an IDA the type lacks.
  static TAttr* RequireAttr(const TType* type, int32_t ida);
};

// The unit's log channel "omMetaConstructor".
const TSysLog& MetaConstructorLog();
// The installed alteration sessions as the structure alteration; "сессии изменения метаданных не
// подключены" when none is installed.
TMetaStructAlteration& StructAlteration();

// Body(alteration) inside an alteration session (nested in the caller's) that ends with saving, or
// without it on an error, which passes on.
template <class F>
void InSavedSession(F&& body) {
  TMetaStructAlteration& alt = StructAlteration();
  TAlterationBlock session(alt);
  body(alt);
}

}  // namespace qx
