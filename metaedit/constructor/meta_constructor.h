// The metadata constructor: the one engine of model design. This unit holds what the running
// program asks of it about relations: the relation descriptor of an attribute, the counterpart of a
// reference attribute found through the sockets of the relation's back connection, the attribute
// reached through the counterpart and back, and the sorting attributes over a relation. It is
// installed as the object-model wrappers' constructor (IOMMetaConstructor) by its unit's start.
//
// The relation descriptor is the low 32 bits of TAttr::X1: byte 0 multiplicity, 1 kind (TRelKind),
// 2 direction (the side, 0 or 1), 3 role (1 end of a relation, 2 sorting attribute, 0 none).
//
// Every query reads the global declaration and raises EQXException with the texts below.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/components/signals.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/editing/alteration_intf.h"
#include "model/editing/meta_addr.h"
#include "model/om/om_entities.h"
#include "platform/object.h"

namespace qx {

constexpr uint8_t kRelationRole = 1;
constexpr uint8_t kSortingRole = 2;

class TMetaConstructor : public TObject, public IOMMetaConstructor {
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

  // --- the derived properties ---
  // Recomputes what the data engine reads of the declaration instead of walking its sockets: so
  // far the counterpart of every relation end that is not inherited (TAttr::PairedAttr, the
  // attribute OppositeAttrID gives in the end's value type), cleared on every other attribute; an
  // end whose sockets lead to no counterpart keeps none. Nothing while the declaration's
  // CachesReady is set; with mark_valid it is set at the end.
  void RecalcCachedProperties(bool mark_valid);
  // Runs RecalcCachedProperties(true) at every OnDeclarationChanged of the sessions, that is after
  // each saved session and each load; a connection made before is dropped.
  void ConnectTo(IMetaAlteration& alteration);

  // --- IOMMetaConstructor ---
  std::array<uint8_t, 4> RelationRecord(int32_t idt, int32_t ida) override;
  // 0 for an attribute that is not a reference or whose counterpart cannot be found.
  int32_t CounterpartIDA(int32_t idt, int32_t ida) override;
  // Structural deletions and socket marks come with the structural edits; until then they raise
  // "Не реализовано".
  void DeleteType(int32_t idt) override;
  void DeleteAttr(const TAttrAddr& addr) override;
  void DeleteSocket(const TSocketAddr& addr) override;
  void SetSocketMark(const TSocketAddr& addr, uint8_t mark) override;

private:
  static TAttr* RequireAttr(const TType* type, int32_t ida);
  void OnDeclarationChanged(TObject* sender, intptr_t param);

  std::unique_ptr<TSignalConnections> connections_;
};

// The one constructor; nil outside its unit's lifetime.
TMetaConstructor* GetMetaConstructor();
// The one constructor; "конструктор метаданных не установлен" outside its unit's lifetime.
TMetaConstructor& RequireMetaConstructor();
// Creates the constructor, installs it for the object-model wrappers and connects it to the
// installed alteration sessions (when there are any); Finalize uninstalls and frees it.
void MetaConstructorInitialize();
void MetaConstructorFinalize();

}  // namespace qx
