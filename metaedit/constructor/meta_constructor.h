// The metadata constructor: the one engine of model design. This unit holds what the running
// program asks of it about relations: the relation descriptor of an attribute, the counterpart of a
// reference attribute found through the sockets of the relation's back connection, the attribute
// reached through the counterpart and back, and the sorting attributes over a relation. It is
// installed as the object-model wrappers' constructor (IOMMetaConstructor) and as the start-up's
// (IModelConstructor) by its unit's start.
//
// The relation descriptor is the low 32 bits of TAttr::X1: byte 0 multiplicity, 1 kind (TRelKind),
// 2 direction (the side, 0 or 1), 3 role (1 end of a relation, 2 sorting attribute, 0 none).
//
// Every query reads the global declaration and raises EQXException with the texts below.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "foundation/components/signals.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/editing/alteration_intf.h"
#include "model/editing/meta_addr.h"
#include "model/om/om_entities.h"
#include "model/meta/meta_routes.h"
#include "model/om/om_startup.h"
#include "platform/object.h"

namespace qx {

class TConnection;
class TCustomSource;
class TRelation;
class TVAttr;
class TVSocket;
class TVType;

// One step of a transport chain as its sockets hold it.
struct TChainStep {
  std::unique_ptr<TInterimMetaRouteUnit> Unit;  // what the step is, as a route holds it
  std::unique_ptr<TSocketAddr> Get;             // its get transport
  std::unique_ptr<TSocketAddr> Set;             // its set transport; nil when it has none
  bool Active = false;                          // the get transport carries U or R
};

constexpr uint8_t kRelationRole = 1;
constexpr uint8_t kSortingRole = 2;

class TMetaConstructor : public TObject, public IOMMetaConstructor, public IModelConstructor {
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

  // --- upgrade and maintenance (meta_upgrade.cpp) ---
  // Brings the loaded model to kCurrentConstructorLevel: nothing at that level; a newer model
  // raises "конструктор метаданных младше метаданных"; an older one runs, in one session, every
  // upgrade step its level calls for, then takes the current level and is saved. An error ends the
  // session without saving (the model stays as loaded) and passes on.
  void UpgradeMetadata() override;
  // The activity adjustment of every connection (the incoming main sockets in base slots that are
  // switched on, in the order of types, attributes and sockets), the walk started again after each
  // one that changed (logged "Осуществлена коррекция соединения: ..." and applied), until a walk
  // finds nothing. More corrections than three times the connections of the model stop it with the
  // algorithm error "CorrectConnections: коррекция соединений не сходится": connections that keep
  // changing each other would never settle. A change of the number of live types or attributes
  // raises "(tc1 <> tc2) or (ac1 <> ac2)".
  void CorrectConnections();
  // The attribute's main functional is exactly TInFunc_AnySimpleEqualWithoutUnset and the socket,
  // own and incoming main, is fed straight from an end socket (no further link) whose outgoing
  // functional is TOutFunc_EqualWithLogicLocker: the value may be unset, the functional must take it.
  bool NeedsFuncCorrection(const TType* type, int32_t ida, int32_t ids);
  // The main functional := TInFunc_AnySimpleEqual, the socket activated again, one log line
  // "<type>.<attr>: автоматическая корректировка функционала".
  void CorrectFunc(int32_t type_idt, int32_t ida, int32_t ids);
  void CorrectFuncIfNeeded(const TType* type, int32_t ida, int32_t ids);
  // The sockets NeedsFuncCorrection holds for, over the live types and their own attributes.
  std::unique_ptr<TAddrList> FuncCorrectionList();
  void CorrectAllFuncs();
  // Removes the socket slots that are holes or deleted sockets in the whole family of their
  // attribute, the later sockets moving down; logged on the constructor's channel. The session
  // opens at the first removal and is saved at the end; an error after it ends the session without
  // saving and passes on, one before it ends the pass silently.
  void OptimizeSockets();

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

  // --- routes of the sources (sources.cpp) ---
  // The route the transport chain from the socket describes (IDS 0: nil): a step per get
  // transport, with the set socket the next socket's set link reaches, the active-step count
  // counting the get transports with U or R; the last unit from the first socket that is no get
  // transport. A broken chain raises "not NextGetStep".
  std::unique_ptr<TMetaRoute> RouteFromSocket(int32_t idt, int32_t ida, int32_t ids);
  // Step Count of the chain that starts at the get transport (IDT, IDA, IDS); a socket that is no
  // get transport met before raises the algorithm error "функция добралась до источника значения".
  TChainStep FollowChain(int32_t idt, int32_t ida, int32_t count, int32_t ids);
  // A bound copy of the socket the get chain from (IDT, IDA, IDS) ends at.
  std::unique_ptr<TVSocket> SourceSocketOf(int32_t idt, int32_t ida, int32_t ids);
  // The source the socket carries, read: a constant socket's source functional; for an incoming
  // main socket of TInFunc_Direct the grouping at parameter 5 and the direct source at 2; else a
  // connection. Another socket raises "сокет не является сокетом источника".
  std::unique_ptr<TCustomSource> SourceForSocket(const TSocketAddr& addr);
  // That source deleted, with its chains.
  void DeleteSourceAt(const TSocketAddr& addr);
  // The route hanging on link Slot (0 to 3) of the socket, which lies in the type of IDT; nil when
  // the link is empty.
  std::unique_ptr<TMetaRoute> RouteOnLink(int32_t idt, const TSocket& socket, int slot);
  // The type the route reaches from Type, each step moving to its get transition type or else to
  // the step attribute's value type; Attr its attribute the last unit names (nil when none).
  TType* ResolveRoute(TType* type, const TMetaRoute& route, TAttr*& attr);
  // Some step's attribute is not a reference attribute (an active connection may not pass it).
  bool RouteHasHalfLink(TType* type, const TMetaRoute& route);
  // "[nil]" for no route; else, for each step and then the last unit, the separator "  «-  " and
  // its text: the step attribute's full name with its elements, whole-array marks and transitions,
  // the end attribute's full name with its element, mark and the caption of an outgoing functional
  // other than the three standard equalities.
  std::string RouteText(TType* type, const TMetaRoute* route);

  // A new connection on the target element whose source route has no steps and ends at EndIDA of
  // the target's own class through EndFunc (a registry index; 0 none); the two routes become its
  // parameter routes. Applied and freed.
  void CreateConnection(uint8_t activity, int32_t target_idt, uint8_t func_kind,
                        std::unique_ptr<TMetaRoute> target_param_route, std::unique_ptr<TMetaRoute> source_param_route,
                        bool end_whole_array, int32_t end_func, int32_t end_element, int32_t end_ida,
                        bool all_elements, int32_t param_no, int32_t target_element, int32_t target_ida);
  // The same, passive (activity 2), feeding no functional (kind 4) and without parameter routes;
  // ParamNo then names the context attribute by its declaration entity number.
  void CreateConstantContextConnection(int32_t target_idt, bool end_whole_array, int32_t end_func,
                                       int32_t end_element, int32_t end_ida, bool all_elements, int32_t param_no,
                                       int32_t target_element, int32_t target_ida);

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

  // --- types (type_editing.cpp) ---
  // "Тип не найден" for an IDT that names no type.
  static TType* RequireType(int32_t idt);
  // The type and each of its descendants, once each, the type first.
  static std::vector<TType*> TypeFamily(TType* type);
  // The largest attribute (resource) slot count over the type and its descendants.
  static int32_t FamilyAttrCount(TType* type);
  static int32_t FamilyResourceCount(TType* type);
  // The precision rule of the atomic types (kinds 2 and 3): false with the rule's text.
  static bool CheckPrecision(const TType* type, int16_t precision, std::string& message);
  // In one conglomerate: the type from the snapshot; a structure or class gets its parents one by
  // one (AddParent), the class root its system attributes IDA 1 "Тип", 2 "Удален" and 3 "Объект",
  // a class below "Стандартный класс" its super-object link (a relation), a class below one of
  // those the Superclass's own list of it; then its class-name attribute is set.
  std::unique_ptr<TTypeAddr> CreateType(const TTypeProps& props);
  // The parent added after the type's others, the type's attribute and resource slots aligned with
  // the parent's (a different attribute or resource under a number the parent uses moves to a fresh
  // one) and inherited. A parent already there logs "такой предок уже есть" and changes nothing.
  void AddParent(int32_t type_idt, int32_t parent_idt);
  // Checks the attribute IDA (0: nothing) as the class-name attribute of a user type: single and
  // atomic; then, in the type and each descendant, every list of references to it (the opposite
  // end of the type's own single references and of its super-object) is keyed by the attribute:
  // the list's key type becomes the attribute's value type and its back connection takes the
  // attribute as its source parameter.
  void SetClassNameAttr(TType* type, int32_t ida);
  // A new type of one parent (0: none), applied.
  std::unique_ptr<TVType> NewTypeCopy(std::string_view name, uint8_t kind, int32_t parent_idt);
  // The same, answering the live type; with a GUID set through a bound copy afterwards.
  TType* NewType(std::string_view name, uint8_t kind, int32_t parent_idt);
  TType* NewTypeWithGUID(std::string_view name, std::string_view guid, int32_t parent_idt, uint8_t kind);
  // The snapshot stored into the type as it stands.
  void StoreType(int32_t idt, const TTypeProps& props);
  // The type's GUID through a bound copy that is applied; by the type's name: "Тип не найден".
  void SetTypeGUID(int32_t idt, std::string_view guid);
  void SetTypeGUIDByName(std::string_view type_name, std::string_view guid);

  // --- attributes (attr_editing.cpp) ---
  // A new base attribute numbered one above every attribute number of the type and its
  // descendants.
  std::unique_ptr<TAttrAddr> CreateAttrSlot(int32_t idt, const TAttrProps& props);
  // The snapshot stored into the attribute, then its type lists given to the sorting attributes
  // built on it.
  void StoreAttr(int32_t idt, int32_t ida, const TAttrProps& props);
  // The allowed and forbidden type lists of the list IDA copied to every sorting attribute whose
  // base list it is, in the type and its descendants.
  void PropagateTypeLists(TType* type, int32_t ida);
  // The functional of kind 1 (initialization), 2 (main) or 3 (limiting) := the registered class
  // (nil: none), through a bound copy; another kind raises "CASE OUT OF RANGE: AFuncKind".
  void SetFunctional(int32_t idt, int32_t ida, uint8_t func_kind, TClass func_class);
  // One property each, through a bound copy that is applied.
  void SetPrecision(int32_t idt, int32_t ida, int16_t precision);
  void RenameAttr(int32_t idt, int32_t ida, std::string_view name);
  void SetContextMark(int32_t idt, int32_t ida, uint8_t mark);
  void SetHidden(int32_t idt, int32_t ida, bool hidden);
  void SetAttrGUID(int32_t idt, int32_t ida, std::string_view guid);
  // By the attribute's name in the type (or the type's name): "Атрибут не найден", "Тип не найден".
  void SetAttrGUIDByName(int32_t idt, std::string_view attr_name, std::string_view guid);
  void SetAttrGUIDByTypeName(std::string_view type_name, std::string_view attr_name, std::string_view guid);
  // A new attribute of these properties, applied.
  std::unique_ptr<TVAttr> NewAttrCopy(int32_t idt, std::string_view name, int16_t precision,
                                      std::string_view element_names, int32_t dimension, uint8_t key_complex,
                                      int32_t key_type_idt, TClass main_func_class, uint8_t physic,
                                      int32_t value_type_idt);
  // Representation 0x00.
  TAttr* NewSimpleAttr(int32_t idt, std::string_view name, int16_t precision, int32_t value_type_idt);

  // --- dependencies (design_queries.cpp) ---
  // The attributes of context mark 4 (open context) the attribute's value depends on, as addresses
  // with IDS 0, each attribute walked once. An array attribute with element 0 is walked for each
  // element. With WithConstants, those whose entity number is the parameter of one of the
  // attribute's constant feeds (feeding kind 4) are dropped.
  void CollectOpenContexts(TType* type, int32_t ida, bool with_constants, TAddrList& list, int32_t element = 0);
  // The incoming main sockets of feeding kind 4 of the attribute, of element 0 or Element and of
  // parameter ParamNo (0: any).
  void ConstSocketsOfParam(const TType* type, int32_t ida, TAddrList& list, int32_t param_no, int32_t element = 0);

protected:
  // The step of CorrectConnections that judges one connection: its automatic activity rule.
  virtual void AdjustConnection(TConnection& connection, bool& changed);

private:
  static TAttr* RequireAttr(const TType* type, int32_t ida);
  bool TakeChainStep(int32_t& idt, int32_t& ida, int32_t& ids, TChainStep& step);
  void KeyListsOf(TType* type, int32_t name_ida);
  void AddClassRootAttrs(TType* root);
  // The class's super-object reference (IDA 4, "суперобъект") and the Superclass's list of its
  // objects, which a back connection keeps filled: the two ends of one relation.
  void CreateSuperObjectLink(TType* type);
  // A class below one that has the super-object reference: not the class root, the Superclass,
  // "Стандартный класс" or a class right below the class root.
  static bool NeedsOwnSuperclassList(const TType* type);
  // The Superclass's own list of the class's objects, fed along the class's inherited
  // super-object reference.
  void CreateSuperclassList(TType* type);
  void CollectOpenContextsOf(TType* type, int32_t ida, int32_t element,
                             std::vector<std::pair<const TAttr*, int32_t>>& visited, TAddrList& list);
  void OnAlterationDone(TObject* sender, intptr_t param);
  // The counterpart the pass caches for a relation end: none for an end without back connection;
  // else GetOppositeAttr, which raises when the model lacks it.
  TAttr* CachedOpposite(const TType* type, const TAttr* attr);

  std::unique_ptr<TSignalConnections> connections_;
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

// The one constructor; nil outside its unit's lifetime.
TMetaConstructor* GetMetaConstructor();
// The one constructor; "конструктор метаданных не установлен" outside its unit's lifetime.
TMetaConstructor& RequireMetaConstructor();
// Creates the constructor, installs it for the object-model wrappers and connects it to the
// installed alteration sessions (when there are any); Finalize uninstalls and frees it.
void MetaConstructorInitialize();
void MetaConstructorFinalize();

}  // namespace qx
