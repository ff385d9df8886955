// The metadata constructor: the one engine of model design. It is its parts together, each a class
// over the narrow core of relation queries (meta_core.h): type editing (type_editing.h), attribute
// editing (attr_editing.h), the design queries (design_queries.h), the routes of the sources
// (sources.h) and the upgrade (meta_upgrade.h), which stands on the editing and the routes. This
// class adds what joins them: the derived
// properties the data engine reads, user variables, relations and sockets, and what the running
// program asks of it. It is installed as the object-model wrappers' constructor
// (IOMMetaConstructor) and as the start-up's (IModelConstructor) by its unit's start.
//
// Every query reads the global declaration and raises EQXException with the texts below.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/components/signals.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/design_queries.h"
#include "metaedit/constructor/meta_core.h"
#include "metaedit/constructor/meta_upgrade.h"
#include "metaedit/constructor/sources.h"
#include "metaedit/constructor/type_editing.h"
#include "model/editing/alteration_intf.h"
#include "model/om/om_entities.h"
#include "model/om/om_startup.h"
#include "platform/object.h"

namespace qx {

class TRelation;
class TVSocket;

class TMetaConstructor : public TObject,
                         public IOMMetaConstructor,
                         public IModelConstructor,
                         public TMetaDesignQueries,
                         public TMetaUpgrade {
public:
  using TMetaTypeEditing::CreateType;

  // --- the derived properties (cached_props.cpp) ---
  // Recomputes what the data engine reads of the declaration instead of walking its sockets and
  // relations: the types' atom classes, hierarchy attributes, child counts and before-modify
  // functionals; the attributes' counterparts (PairedAttr) and marks; the sockets' marks and
  // linked element counts, the default outgoing functional of an outgoing socket without one and
  // the outgoing functionals' parameter bits; the grouping cache of TInFunc_Direct; the functionals
  // bound to their attributes; then FindSystemEntities and CheckConsistency(true). Nothing while
  // the declaration's CachesReady is set; with mark_valid it is set at the end. A relation end
  // whose back connection names a counterpart the model lacks raises "Оппозитный атрибут не
  // получен" and leaves the flag clear (an end without back connection keeps none).
  virtual void RecalcCachedProperties(bool mark_valid);
  // The system classes and attributes by their fixed GUIDs into TTypes::System; absent ones nil.
  void FindSystemEntities();
  // The model defects the data engine cannot work around: additive analytics without a key, and
  // incoming sources that open contexts and dynamic attributes may not have. With write_log and
  // issues, one block on the log: an empty line, a line of 54 "+", the warning and one line per
  // issue. Never raises, changes nothing.
  void CheckConsistency(bool write_log, bool& has_issues);
  // Runs RecalcCachedProperties(true) at every OnDeclarationChanged of the sessions, that is after
  // each saved session and each load; a connection made before is dropped.
  void ConnectTo(IMetaAlteration& alteration);

  // --- user variables (user_vars.cpp) ---
  // The first live attribute of Type of value type "Локальные переменные" and context mark 3, when
  // the users class has its local-variables attribute; false and nil otherwise.
  bool FindLocalVarsRef(const TType* type, TAttr*& attr);
  // An unnamed single reference (representation 0x08) to the local-variables class, context mark 3.
  TAttr* CreateLocalVarsRef(const TType* type);
  // "тип данных не позволяет создавать локальную пременную" for a class that is no settings class,
  // false (logged) for an attribute that is a user variable already, "системный атрибут не может
  // стать пользовательской переменной" for a system attribute.
  bool CanMakeUserVariable(const TType* type, int32_t ida);
  // The attribute's value kept per user: a copy in the local-variables class feeds it through the
  // local-variables reference along a passive, reverse connection.
  void MakeUserVariable(const TType* type, int32_t ida);
  bool IsUserVariable(const TType* type, int32_t ida);
  // A user variable keeps context mark 1 and loses its main functional.
  void ReleaseUserVariable(const TType* type, int32_t ida);

  // --- IOMMetaConstructor ---
  std::array<uint8_t, 4> RelationRecord(int32_t idt, int32_t ida) override;
  // 0 for an attribute that is not a reference or whose counterpart cannot be found.
  int32_t CounterpartIDA(int32_t idt, int32_t ida) override;
  // Each in a session of its own: the type or attribute deleted through its bound copy (which
  // refuses a standard type and a class-name attribute); a base socket deleted with its
  // conglomerate; a source socket's mark set in the type and below (1 switches it off, 0 on when it
  // may be active).
  void DeleteType(int32_t idt) override;
  void DeleteAttr(const TAttrAddr& addr) override;
  void DeleteSocket(const TSocketAddr& addr) override;
  void SetSocketMark(const TSocketAddr& addr, uint8_t mark) override;

  // --- IModelConstructor: what the start-up makes, each through an applied new copy ---
  // TMetaUpgrade::UpgradeMetadata.
  void UpgradeMetadata() override { TMetaUpgrade::UpgradeMetadata(); }
  TType* CreateType(std::string_view name, uint8_t kind, TType* parent, int16_t precision, PCell icon) override;
  // A class below "Класс" and an accordance relation from the Superclass to it (multiplicity 1,
  // direction 0, unnamed ends); without a Superclass "нет возможности создать настройки".
  TType* CreateSettingsClass(std::string_view name) override;
  // The same, then the new class's GUID text.
  TType* CreateSettingsClassWithGUID(std::string_view name, std::string_view guid);
  TAttr* CreateAttr(TType* owner, std::string_view name, TType* value_type, uint8_t physic) override;
  // The relation's attribute on From: an unnamed reference to To with its descriptor (role 1) and
  // the default triggers.
  TAttr* CreateRelation(TType* from, TType* to, uint8_t multiplicity, uint8_t direction, uint8_t kind) override;

  // --- relations (relations.cpp) ---
  // A new relation filled from these values and applied; returned when Keep is set, else freed
  // (nil). Key elements of 0 attributes are none.
  std::unique_ptr<TRelation> CreateRelation(bool keep, int32_t class1_idt, int32_t key1_element, int32_t key1_ida,
                                            int32_t key2_element, int32_t key2_ida, uint32_t multiplicity,
                                            uint8_t direction, uint8_t kind, std::string_view name2,
                                            std::string_view name1, int32_t class2_idt);
  // The same, answering the created base attribute.
  TAttr* CreateRelationGet(int32_t class1_idt, int32_t key1_element, int32_t key1_ida, int32_t key2_element,
                           int32_t key2_ida, uint32_t multiplicity, uint8_t direction, uint8_t kind,
                           std::string_view name2, std::string_view name1, int32_t class2_idt);

  // --- sockets (sockets.cpp) ---
  // A new base socket numbered one above every socket slot the attribute has in the type and its
  // descendants.
  std::unique_ptr<TSocketAddr> CreateSocketSlot(int32_t idt, int32_t ida, const TSocketProps& props);
  // The snapshot stored into the socket IDS of the attribute (links resolved by the alteration).
  void StoreSocket(int32_t idt, int32_t ida, const TSocketProps& props, int32_t ids);
  // Whether the socket may become its attribute's reverse socket; false with the first reason of:
  // not an incoming main socket, not feeding the main functional, a parameter that cannot run a
  // reverse, an outgoing functional at the source that cannot take one, a path through a list
  // transport for a parameter without iterative reverse.
  bool CanAssignReverse(int32_t idt, int32_t ida, std::string& reason, int32_t ids);
  // In one saved session: the reverse flag moved to the socket from another reverse socket of its
  // element (an array's element-0 sockets keep theirs). A socket already reverse or refused is
  // only logged and nothing changes.
  void AssignReverse(int32_t idt, int32_t ida, int32_t ids);
  // The flag cleared in one saved session; a socket without it is only logged.
  void ClearReverse(int32_t idt, int32_t ida, int32_t ids);
  // The reverse socket of the element among the attribute's live sockets: on an array attribute
  // one of the element itself is preferred to one of element 0; nil when none.
  static TSocket* FindReverseSocket(const TAttr* attr, int32_t element);
  // One line for the designer: element (width 2), kind word, the S, U and R marks, the vector and
  // the far end of the set chain; a constant socket's line is "конст"; a deleted one is prefixed
  // "[DELETED]! ". An unknown kind raises "CASE OUT OF RANGE: Socket.Kind".
  void SocketText(int32_t idt, int32_t ida, std::string& text, int32_t ids);

private:
  void OnAlterationDone(TObject* sender, intptr_t param);
  // The counterpart the pass caches for a relation end: none for an end without back connection;
  // else GetOppositeAttr, which raises when the model lacks it.
  TAttr* CachedOpposite(const TType* type, const TAttr* attr);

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
