// Attributes, sockets and resources of the declared model, and the sparse slot tables that hold
// them. A slot holds a state and an entity: Base (declared here, owned), Inherited (the entity of
// an ancestor, not owned), Redefined (an owned copy that overrides the inherited one; attributes
// and resources) or Hole (empty). A live entity sits in a slot that is not a hole and is not
// deleted. Each table keeps its entities' identifiers equal to their slots and registers every
// entity it is given in the global declaration.
//
// An attribute owns its socket table and up to three functionals (initialising, calculating,
// limiting); a socket owns its outgoing and source functionals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "platform/string_list.h"

namespace qx {

enum TAttrsRecState : uint8_t { amrsBase = 0, amrsInherited = 1, amrsRedefined = 2, amrsHole = 3 };
enum TSocketsRecState : uint8_t { srsBase = 0, srsInherited = 1, srsHole = 2 };
enum TResRecState : uint8_t { rrsBase = 0, rrsInherited = 1, rrsRedefined = 2, rrsHole = 3 };

enum TSocketKind : uint8_t { skMain = 0, skParam = 1, skTrpGet = 2, skTrpSet = 3, skConstant = 4 };
enum TSocketVector : uint8_t { svOut = 0, svIn = 1 };

// Bits of TAttr::Flags.
constexpr int kAttrIsDynamic = 0;
constexpr int kAttrIsAutoFill = 1;
constexpr int kAttrIsLateFill = 2;
constexpr int kAttrKeyUnique = 3;
constexpr int kAttrIsObjHEntry = 5;

// Bits of TSocket::SockFlags the wave reads: the receiver's element is the sender's (0), the socket
// hands a change on when a value is set (2), unset (3) or reset (4), the reverse mark (5).
constexpr int kSockSameElement = 0;
constexpr int kSockEmitOnSet = 2;
constexpr int kSockEmitOnUnset = 3;
constexpr int kSockEmitOnReset = 4;
constexpr int kSockReverse = 5;

// The value an attribute's or socket's identifier gets while it is destroyed.
constexpr int32_t kDestroyedID = 888888;

// Slot records; memory only.
struct TAttrsRec {
  uint8_t State = amrsHole;
  TAttr* Attr = nullptr;
  int32_t SourceIDT = 0;  // inherited slot: the parent the attribute is taken from
};
struct TSocketsRec {
  uint8_t State = srsHole;
  TSocket* Socket = nullptr;
  uint8_t Mark = 0;  // non-zero switches the socket off for the owning attribute
};
struct TResourcesRec {
  uint8_t State = rrsHole;
  TResource* Resource = nullptr;
};

// What the slot tables need to know of each record.
template <class R>
struct TSlotTraits;
template <>
struct TSlotTraits<TAttrsRec> {
  using E = TAttr;
  static constexpr uint8_t kInherited = amrsInherited;
  static constexpr uint8_t kHole = amrsHole;
  static TAttr*& Entity(TAttrsRec& rec) { return rec.Attr; }
  static TAttr* Entity(const TAttrsRec& rec) { return rec.Attr; }
  static void SetID(TAttr* entity, int32_t id);
};
template <>
struct TSlotTraits<TSocketsRec> {
  using E = TSocket;
  static constexpr uint8_t kInherited = srsInherited;
  static constexpr uint8_t kHole = srsHole;
  static TSocket*& Entity(TSocketsRec& rec) { return rec.Socket; }
  static TSocket* Entity(const TSocketsRec& rec) { return rec.Socket; }
  static void SetID(TSocket* entity, int32_t id);
};
template <>
struct TSlotTraits<TResourcesRec> {
  using E = TResource;
  static constexpr uint8_t kInherited = rrsInherited;
  static constexpr uint8_t kHole = rrsHole;
  static TResource*& Entity(TResourcesRec& rec) { return rec.Resource; }
  static TResource* Entity(const TResourcesRec& rec) { return rec.Resource; }
  static void SetID(TResource* entity, int32_t id);
};

// The slot operations the three tables share. Identifiers outside 1..Count raise the list index
// error.
template <class R>
class TDeclSlots {
public:
  using T = TSlotTraits<R>;
  using E = typename T::E;

  TDeclSlots() = default;
  // Frees the entities the slots own.
  ~TDeclSlots();
  TDeclSlots(const TDeclSlots&) = delete;
  TDeclSlots& operator=(const TDeclSlots&) = delete;

  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }
  bool InRange(int32_t id) const { return id >= 1 && id <= Count(); }
  // Appends a copy of the record; its entity gets the new Id and is registered.
  int32_t Add(const R& rec);
  void GetSlot(int32_t id, R& rec) const { rec = Slot(id); }
  // Nil for a hole.
  E* ByID(int32_t id) const { return T::Entity(Slot(id)); }
  // Nil for Id 0.
  E* ByIDOrNil(int32_t id) const { return id == 0 ? nullptr : ByID(id); }
  uint8_t StateOf(int32_t id) const { return Slot(id).State; }
  // The old entity is freed unless the slot is Inherited (meanwhile the slot reads as a hole);
  // the new one gets Id, is stored and registered.
  void Put(int32_t id, E* entity);
  void SetState(int32_t id, uint8_t state) { Slot(id).State = state; }
  // The old record goes to the caller, who takes its entity; the slot becomes a hole.
  void MakeHole(int32_t id, R& old);

protected:
  // The slot owns its entity.
  static bool Owns(uint8_t state) { return state != T::kInherited && state != T::kHole; }
  R& Slot(int32_t id);
  const R& Slot(int32_t id) const;
  // Stores the entity at Id with its identifier and registers it.
  void Store(int32_t id, E* entity);

  std::vector<R> slots_;
};

extern template class TDeclSlots<TAttrsRec>;
extern template class TDeclSlots<TSocketsRec>;
extern template class TDeclSlots<TResourcesRec>;

class TAttrs : public TDeclSlots<TAttrsRec> {
public:
  int32_t AddSlot(uint8_t state, TAttr* attr, int32_t source_idt = 0) { return Add({state, attr, source_idt}); }
  int32_t SourceIDT(int32_t id) const { return Slot(id).SourceIDT; }
  void SetSourceIDT(int32_t id, int32_t source_idt) { Slot(id).SourceIDT = source_idt; }
  bool IsHole(int32_t id) const { return Slot(id).State == amrsHole; }
};

class TSockets : public TDeclSlots<TSocketsRec> {
public:
  int32_t AddSlot(uint8_t state, TSocket* socket) { return Add({state, socket, 0}); }
  uint8_t MarksOf(int32_t id) const { return Slot(id).Mark; }
  void SetMarks(int32_t id, uint8_t marks) { Slot(id).Mark = marks; }
  // The state, then the socket as Put does; the old socket is freed only when the old state owned
  // it.
  void SetSlot(int32_t id, uint8_t state, TSocket* socket);
  // Frees a base slot's socket and removes the slot; the base sockets after it get their new IDS.
  void Delete(int32_t id);
};

class TResources : public TDeclSlots<TResourcesRec> {
public:
  int32_t AddSlot(uint8_t state, TResource* resource) { return Add({state, resource}); }
};

class TAttr : public TDeclEntity {
public:
  TAttr();
  ~TAttr() override;

  int32_t IDA = 0;
  std::string Name;
  TType* AType = nullptr;  // declared value type
  int16_t Exactness = 0;
  uint8_t Physic = 0;  // the ValuePhysic byte
  std::unique_ptr<TSockets> Sockets;
  int32_t ElementCount = 0;
  TType* KeyType = nullptr;
  TStringList ElementNames;
  std::string AuxText;
  uint8_t KeyComplex = 0;
  int64_t X1 = 0;
  int16_t KeyEtn = 0;
  TTypeList VTL_TABOO;  // value types reported as forbidden
  TTypeList VTL_LEGAL;  // the narrowed domain; its first item is the value type
  uint8_t DelTrigger = 0;
  TAttr* PairedAttr = nullptr;  // run-time, set by the metadata constructor
  uint8_t RstrDelTrgr = 0;
  uint8_t RstrLackTrgr = 0;
  std::string IOMask;
  uint8_t Store = 0;
  uint8_t EVisibility = 0;
  int32_t StatCount1 = 0;  // run-time statistics of the data engine
  int32_t StatCount2 = 0;
  std::string GUID;
  uint16_t Flags = 0;
  // Run-time bytes the metadata constructor computes after every change of the metadata; the data
  // engine only reads them. IsMainKey: the attribute is its type's main key, the class-name
  // attribute PrimaryAttr (its waves run the two nil passes).
  bool IsMainKey = false;
  bool HasReverseSockets = false;
  bool HasListElemSockets = false;
  // Set by the metadata constructor for multi-valued attributes: a full recalculation of the list
  // reads all its sources first. ChecksSuspended: set for a while by data-version steps; the
  // checks of computed lists are not run.
  bool RecalcBuffered = false;
  bool ChecksSuspended = false;
  // Run-time marks of the metadata constructor's pass (HasListElemSockets is its list-output mark):
  // a hierarchy relation end, a list of references on the backward side of its relation, and a
  // value fed from the "Объект" attribute across a relation whose step sets a whole array or reads
  // a sorting.
  bool IsHierarchy = false;
  bool IsBackList = false;
  bool SourceThroughObject = false;

  int32_t ID() const override { return IDA; }
  std::string EntityName() const override { return Name; }
  // After the base fields: Name, Physic, AType, Exactness, flag bits 0-3 and 5, clones of the
  // functionals (owned by this attribute, whose Owner they name), the element and key fields,
  // AuxText, X1, both type lists, the triggers, IOMask, Store, EVisibility and GUID; not the
  // sockets, PairedAttr or the counters.
  void Assign(const TDeclEntity& source) override;
  // A new attribute of the same class, assigned from this one.
  std::unique_ptr<TAttr> Copy() const;
  // An empty attribute of the same class; every descendant answers its own class.
  virtual TAttr* NewOfSameClass() const { return new TAttr; }
  // A copy with UID, Revision and GUID cleared whose socket slots are Inherited slots on the same
  // sockets (holes stay holes), marks included.
  std::unique_ptr<TAttr> CreateRedefinition() const;

  TFunctional* InitFunc() const { return init_func_.get(); }
  TFunctional* CalcFunc() const { return calc_func_.get(); }
  TFunctional* LimitFunc() const { return limit_func_.get(); }
  // Take the functional; the one held before is freed.
  void SetInitFunc(std::unique_ptr<TFunctional> func) { Replace(init_func_, std::move(func)); }
  void SetCalcFunc(std::unique_ptr<TFunctional> func) { Replace(calc_func_, std::move(func)); }
  void SetLimitFunc(std::unique_ptr<TFunctional> func) { Replace(limit_func_, std::move(func)); }
  // 1 InitFunc, 2 CalcFunc, 3 LimitFunc, 0 and 4 nil; above 4 "CASE OUT OF RANGE: AInFuncKind".
  TFunctional* FunctionalOfKind(uint8_t role) const;

  void SetAType(TType* type) { AType = type; }
  void SetPairedAttr(TAttr* attr) { PairedAttr = attr; }
  void SetStatCount1(int32_t value) { StatCount1 = value; }
  void SetStatCount2(int32_t value) { StatCount2 = value; }
  void SetFlag(int bit, bool on);
  bool Flag(int bit) const { return bit >= 0 && bit < 16 && ((Flags >> bit) & 1) != 0; }

  // The first type of VTL_LEGAL, else AType.
  TType* ValueType() const;
  bool IsNarrowed() const { return ValueType() != AType; }
  int32_t NarrowedIDT() const;
  // "[U] " when KeyUnique; for a structured (or missing) AType the value type's name ("Attr"
  // without AType) and "_" Name when Name is not empty; otherwise Name.
  std::string FullName() const;
  // Line N when present and not empty, else "<N>".
  std::string ElementName(int32_t n) const;

  bool IsInterval() const;
  bool IsSimple() const { return !IsInterval(); }
  bool IsOutside() const;
  bool IsMulti() const;
  bool IsSingle() const { return !IsMulti(); }
  bool PhysicFlag() const;
  bool PhysicFlagUnless(bool flag) const { return !flag && PhysicFlag(); }
  bool IsSingleScalar() const;
  bool IsLateFillRelation() const;
  bool IsTypeAttr() const { return IDA == 1; }
  bool IsDeletedAttr() const { return IDA == 2; }
  bool IsObjectAttr() const { return IDA == 3; }
  bool IsSuperObjectRef() const;

  int32_t SocketCount() const { return Sockets->Count(); }
  bool IDSInRange(int32_t ids) const { return Sockets->InRange(ids); }
  // In IDS order over slots that are not holes, whose socket is live, not pending removal and not
  // new in a running batch, and whose mark AND Mask is 0; Cursor becomes nil at the end.
  bool NextSocket(TSocket*& cursor, uint8_t mask) const;

private:
  static void Replace(std::unique_ptr<TFunctional>& place, std::unique_ptr<TFunctional> func);

  std::unique_ptr<TFunctional> init_func_;
  std::unique_ptr<TFunctional> calc_func_;
  std::unique_ptr<TFunctional> limit_func_;
};

class TSocket : public TDeclEntity {
public:
  TSocket() = default;
  ~TSocket() override;

  int32_t IDS = 0;
  int32_t Element = 0;
  uint8_t Kind = skMain;
  uint8_t Vector = svOut;
  int32_t Code1 = 0;
  TType* SocketType = nullptr;
  uint8_t Code2 = 0;
  uint8_t Code3 = 0;
  TAttr* SetA = nullptr;
  TAttr* GetCtxA = nullptr;
  TAttr* GetA = nullptr;
  TSocket* SetS = nullptr;
  TSocket* GetCtxS = nullptr;
  TSocket* GetS = nullptr;
  bool PendingRemoval = false;  // run-time
  bool NewMark = false;         // run-time: made in the current new-socket batch
  TAttr* GetCtxA2 = nullptr;
  TSocket* GetCtxS2 = nullptr;
  uint16_t SockFlags = 0;
  // Run-time bytes the metadata constructor computes after every change of the metadata; the data
  // engine only reads them. ClassFilter: objects reached through the socket must descend from it;
  // RootTagFilter (0 none): only addresses with this root tag pass; RootTagByte: the element is
  // carried as the root tag of the addresses the route yields.
  bool TargetHasElements = false;
  bool ListElemWise = false;
  bool NoEmit = false;
  bool RootTagByte = false;
  int32_t TargetElemCount = 0;
  int32_t RootTagFilter = 0;
  TType* ClassFilter = nullptr;
  // Run-time marks of the metadata constructor's pass. ListElemWise is its list-output mark,
  // TargetElemCount its linked element count, TargetHasElements its second-level mark and NoEmit
  // its consumer-parameter mark. SetStepMark: the transport sets a whole array on a single
  // attribute, or reads a sorting across a relation list; FarElement (0 none): the element of the
  // single array attribute across a relation step; ReverseThroughList: a reverse socket whose chain
  // passes a list transport; SecondParam: the first socket of its main socket's link-3 chain;
  // SuperObjectLink: the super-object reference's first socket in "Стандартный класс";
  // SourceActive: the S flag at the source end of an incoming socket's chain; ReverseReady: the
  // socket may carry its functional's reverse; HierarchySource: fed through a hierarchy relation.
  bool SetStepMark = false;
  int32_t FarElement = 0;
  bool ReverseThroughList = false;
  bool SecondParam = false;
  bool SuperObjectLink = false;
  bool SourceActive = false;
  bool ReverseReady = false;
  bool HierarchySource = false;

  int32_t ID() const override { return IDS; }
  // After the base fields: Kind, Element, flag bits 0-5 and 7, the eight links, Vector, the codes,
  // clones of the functionals and SocketType.
  void Assign(const TDeclEntity& source) override;

  TFunctional* OutFunc() const { return out_func_.get(); }
  TFunctional* SrcFunc() const { return src_func_.get(); }
  void SetOutFunc(std::unique_ptr<TFunctional> func);
  void SetSrcFunc(std::unique_ptr<TFunctional> func);

  bool IsMain() const { return Kind == skMain; }
  bool IsParam() const { return Kind == skParam; }
  bool IsTransit() const { return Kind == skTrpGet || Kind == skTrpSet; }
  bool IsTrpGet() const { return Kind == skTrpGet; }
  bool IsTrpSet() const { return Kind == skTrpSet; }
  bool IsConstant() const { return Kind == skConstant; }
  bool IsIn() const { return Vector == svIn; }
  bool IsOut() const { return Vector == svOut; }

  // Link 0 Get, 1 Set, 2 first context, 3 second context; another direction
  // "CASE OUT OF RANGE: ADirection".
  TAttr* LinkAttr(int direction) const;
  TSocket* LinkSocket(int direction) const;
  TAttr* ContextAttr(bool second) const { return second ? GetCtxA2 : GetCtxA; }
  TSocket* ContextSocket(bool second) const { return second ? GetCtxS2 : GetCtxS; }

  void SetFlag(int bit, bool on);
  // Bits above 15 read as false.
  bool Flag(int bit) const { return bit >= 0 && bit < 16 && ((SockFlags >> bit) & 1) != 0; }

private:
  std::unique_ptr<TFunctional> out_func_;
  std::unique_ptr<TFunctional> src_func_;
};

class TResource : public TDeclEntity {
public:
  TResource() = default;

  int32_t IDF = 0;
  std::string Name;
  uint8_t Code1 = 0;
  uint8_t Code2 = 0;
  int32_t Value = 0;

  int32_t ID() const override { return IDF; }
  std::string EntityName() const override { return Name; }
  // After the base fields: Name, Code2, Code1, Value.
  void Assign(const TDeclEntity& source) override;
  std::unique_ptr<TResource> Copy() const;
  // An empty resource of the same class; every descendant answers its own class.
  virtual TResource* NewOfSameClass() const { return new TResource; }
  // A copy with UID and Revision cleared.
  std::unique_ptr<TResource> CopyAsNew() const;
};

// Socket-kind navigation of the metadata editing. Get: nil for kinds 1 and 4; kind 2 the attribute
// IDA of AltType (OtherType without it); kinds 0 and 3 that of OwnType. Set: OwnType's for kinds
// 0, 1 and 2, AltType's (or OtherType's) for kind 3, nil for 4. Type receives the type the
// attribute was taken from (nil when none); a kind above 4 is "CASE OUT OF RANGE: AKind".
TAttr* ResolveGetContext(TType* own_type, TType* other_type, uint8_t kind, TType*& type, TType* alt_type, int32_t ida);
TAttr* ResolveSetContext(TType* own_type, TType* other_type, uint8_t kind, TType*& type, TType* alt_type, int32_t ida);
// Nil for a nil owner or an identifier outside the table.
TAttr* AttrOfType(const TType* type, int32_t ida);

// The users' password attribute (the users class's, om/om_users.h): its values never reach a text,
// a log or a message in clear. The test compares the GUID without regard to case; nil is no such
// attribute.
constexpr const char* kUserPasswordAttrGUID = "{169C5EE2-E754-4627-BFAA-C38835546F40}";
bool IsSecretAttr(const TAttr* attr);
TResource* ResourceOfType(const TType* type, int32_t idf);
TSocket* SocketOfAttr(const TAttr* attr, int32_t ids);
// The type of IDT when IDT is not 0, else Type.
TType* TypeOrOther(TType* type, int32_t idt);

}  // namespace qx
