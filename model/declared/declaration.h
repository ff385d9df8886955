// The declared model held in memory: the declaration with its type table and its registry of
// entities by UID, the types with their inheritance, and the lists of type references.
// decl_attrs.h adds attributes, sockets and resources, which live in sparse slot tables of their
// type or attribute.
//
// Identifiers are 1-based slots: IDT in the type table (which only grows; a type leaves the model
// through its Deleted flag), IDA in a type's attribute table (a child keeps its parents'
// attributes in the same slots), IDS in an attribute's socket table, IDF in a type's resource
// table. Every entity's identifier equals its slot; the tables set it. UIDs are unique across the
// declaration and persisted; the registry finds any entity by its UID. Lookups by identifier and
// by UID take constant time.
//
// One declaration is the global one (MDecl): the tables register the entities they are given in
// it, and types resolve IDTs through it. The declaration has no lock of its own: whoever loads,
// replaces, changes or saves it holds the process-wide metadata lock; readers take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/containers/containers.h"
#include "platform/object.h"
#include "platform/sync.h"

namespace qx {

class TDeclaration;
class TType;
class TAttr;
class TAttrs;
class TSocket;
class TResource;
class TResources;
class TFunctional;
class TAtomMeta;

// IDTs of the standard types, as the object model's start-up makes them (kStandardTypes).
constexpr int32_t kIDTAny = 1;             // "Типы данных", the root of every type
constexpr int32_t kIDTAtomic = 2;          // "Атомарные"
constexpr int32_t kIDTLogic = 4;           // "Логика"
constexpr int32_t kIDTChar = 5;            // "Символ"
constexpr int32_t kIDTOperation = 6;       // "Операция"
constexpr int32_t kIDTUnbounded = 9;       // "Неограниченные"
constexpr int32_t kIDTString = 10;         // "строка"
constexpr int32_t kIDTDate = 11;           // "Дата"
constexpr int32_t kIDTTime = 12;           // "Время"
constexpr int32_t kIDTEvent = 13;          // "Событие"
constexpr int32_t kIDTNumeric = 14;        // "Числовые типы"
constexpr int32_t kIDTNumber = 15;         // "Число"
constexpr int32_t kIDTModelEntity = 16;    // "Сущность модели"
constexpr int32_t kIDTAttribute = 18;      // "Атрибут"
constexpr int32_t kIDTTimeDiscretes = 20;  // "Временные дискреты"
constexpr int32_t kIDTCenturies = 21;      // "Века", the first time discrete
constexpr int32_t kIDTYears = 22;          // "Годы"
constexpr int32_t kIDTSeconds = 27;        // "Секунды", the last time discrete
constexpr int32_t kIDTStructure = 28;      // "Структура"
constexpr int32_t kIDTClassRoot = 29;      // "Класс"
constexpr int32_t kIDTSuperclass = 30;     // "Суперкласс"
constexpr int32_t kIDTStandardClass = 31;  // "Стандартный класс"
constexpr int32_t kStandardTypeCount = 31;
// The document type "Документ" whose values name blobs of the blob store; the type plug-in of the
// documents makes it under "Внешние данные" with this GUID.
inline constexpr char kBlobTypeGUID[] = "{01ABAA11-41B5-430C-AEA1-13144F426DA1}";
// The level of the structure upgrade steps that this model has.
constexpr int32_t kCurrentConstructorLevel = 14;

// Type kinds.
enum TTypeKindCode : uint8_t {
  tkcRoot = 0,
  tkcAtomic = 1,
  tkcEnumeration = 2,
  tkcUnbounded = 3,
  tkcStructure = 4,
  tkcClass = 5,
  tkcExternal = 6,  // values kept outside the object store, named by an external atom
};

// Base of the four entity classes.
class TDeclEntity : public TObject {
public:
  TDeclEntity() = default;
  // Leaves the registry it is in.
  ~TDeclEntity() override;
  TDeclEntity(const TDeclEntity&) = delete;
  TDeclEntity& operator=(const TDeclEntity&) = delete;

  bool Deleted = false;   // removed from the model, keeps its slot
  uint32_t UID = 0;       // 0 until registered
  uint32_t Revision = 0;  // the metadata editing's change number; 0 for a new copy
  bool IsHidden = false;

  // IDT, IDA, IDS or IDF.
  virtual int32_t ID() const = 0;
  // The Name of a type, attribute or resource; empty for a socket.
  virtual std::string EntityName() const { return {}; }
  // Copies Deleted, UID, Revision and IsHidden; each class adds its own fields.
  virtual void Assign(const TDeclEntity& source);
  // Deleted and IsHidden equal in both.
  virtual bool SameFlags(const TDeclEntity& other) const;
  bool IsUserDefined() const { return ID() > kStandardTypeCount; }
  static bool SameAs(const TDeclEntity* a, const TDeclEntity* b) { return a == b; }

private:
  friend class TDeclaration;
  // Where the entity is registered, and under which UID (the field may have changed since).
  TDeclaration* registered_in_ = nullptr;
  uint32_t registered_uid_ = 0;
};

// The identifier, UID or Name of an entity; 0 or "" for nil.
int32_t DeclEntityID(const TDeclEntity* entity);
uint32_t EntityUID(const TDeclEntity* entity);
std::string EntityName(const TDeclEntity* entity);

// A list of type references (owns nothing), 1-based.
class TTypeList {
public:
  TTypeList() = default;
  // A parent list: every change of it moves ParentListsGeneration, by which the declarations know
  // that their indexes of direct children are out of date.
  struct TParentList {};
  explicit TTypeList(TParentList) : parent_list_(true) {}

  void Add(TType* type) {
    items_.push_back(type);
    Touched();
  }
  // The type of the IDT in the global declaration; 0 adds nil.
  void AddByIDT(int32_t idt);
  void AddUnique(TType* type);
  void AddMaybeUnique(TType* type, bool unique);
  // Each item unique.
  void AddAll(const TTypeList* list);
  void Assign(const TTypeList* list);
  void Clear() {
    items_.clear();
    Touched();
  }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Outside 1..Count the list index error.
  TType* Items(int32_t index) const;
  TType* First() const { return items_.empty() ? nullptr : items_.front(); }
  static TType* First(const TTypeList* list) { return list == nullptr ? nullptr : list->First(); }
  bool Contains(const TType* type) const { return IndexOf(type) != 0; }
  // 1-based; 0 when absent.
  int32_t IndexOf(const TType* type) const;
  // Equal counts and every item of List contained.
  bool SameSet(const TTypeList* list) const;
  // No item of this list is in List.
  bool Disjoint(const TTypeList* list) const;

  // Moves with every change of any parent list of the process.
  static uint64_t ParentListsGeneration();
  // Of a parent list: how many changes it had and the generation its first one moved to (0 when
  // it had none). A copy has had none: its changes moved no generation.
  uint32_t Changes() const { return changes_; }
  uint64_t FirstChange() const { return first_change_; }

  TTypeList(const TTypeList& other) : items_(other.items_), parent_list_(other.parent_list_) {}
  TTypeList& operator=(const TTypeList& other) {
    items_ = other.items_;
    parent_list_ = other.parent_list_;
    Touched();
    return *this;
  }

private:
  void Touched() {
    if (!parent_list_) return;
    const uint64_t generation = NoteParentListChange();
    if (changes_++ == 0) first_change_ = generation;
  }
  // Answers the generation it moved to.
  static uint64_t NoteParentListChange();

  std::vector<TType*> items_;
  bool parent_list_ = false;
  uint32_t changes_ = 0;
  uint64_t first_change_ = 0;
};

// Run-time lists of incoming functionals under 1-based keys (functionals not owned).
class TFuncLists {
public:
  void Add(int32_t key, TFunctional* func);
  // Nil when the key has no list.
  const std::vector<TFunctional*>* ListOf(int32_t key) const;
  int32_t Count() const { return static_cast<int32_t>(lists_.size()); }

private:
  std::vector<std::unique_ptr<std::vector<TFunctional*>>> lists_;
};

class TType : public TDeclEntity {
public:
  TType();
  ~TType() override;

  int32_t IDT = 0;
  std::string Name;        // unique among live types
  TTypeList Ancestors{TTypeList::TParentList{}};  // direct parents in declared order
  uint8_t Kind = tkcRoot;  // TTypeKindCode
  std::unique_ptr<TAttrs> Attrs;
  int16_t Exactness = 0;
  int32_t PriorAnc = 0;  // honoured only while it names a live direct parent
  std::unique_ptr<TResources> Resources;
  std::string IOMask;
  std::string Task;
  TAttr* NameAttr = nullptr;
  TResource* FormModify = nullptr;
  TResource* FormCreate = nullptr;
  TResource* FormSelect = nullptr;
  TResource* FormList = nullptr;
  TAttr* HierarchyAttr = nullptr;  // run-time, computed by the metadata constructor
  int32_t CreatedCount = 0;        // run-time statistics
  // Run-time, computed by the metadata constructor: the atom class of the type's values and the
  // number of types that have this one as a direct parent.
  const TAtomMeta* AtomClass = nullptr;
  int32_t ChildCount = 0;
  std::string GUID;
  TAttr* PrimaryAttr = nullptr;
  // Run-time, kept by the value engine (AtomClassOf): the standard atomic type found among the
  // type's ancestors (its IDT, 0 for none) in the low 4 bits, above them the ancestry epoch it was
  // found in plus 1 (0: nothing found yet). One word, so that threads reading it see a whole pair.
  std::atomic<uint64_t> StandardAncestorMemo{0};

  int32_t ID() const override { return IDT; }
  std::string EntityName() const override { return Name; }
  // After the base fields: Name, Kind, the Ancestors references, PriorAnc, Exactness, a copy of
  // the icon, NameAttr, the form references, IOMask, Task, GUID and PrimaryAttr; not the tables.
  void Assign(const TDeclEntity& source) override;

  // The icon cell (owned) or nil.
  PCell Icon() const { return icon_; }
  // Takes the cell; the old one is freed.
  void SetIcon(PCell cell);
  void SetName(std::string_view value) { Name = value; }

  // --- inheritance ---
  // False when Other is nil; the type itself or, depth first, one of its ancestors is Other.
  bool ISA(const TType* other) const;
  // Default for a nil or empty list, else ISA some member.
  bool ISAAny(const TTypeList* list, bool default_value) const;
  // Depth first over the type and its ancestors: the first one that X derives from.
  TType* NearestAncestorOf(const TType* x);
  bool IsScalar() const { return Kind == tkcAtomic || Kind == tkcEnumeration || Kind == tkcUnbounded; }
  bool IsUnbounded() const { return Kind == tkcUnbounded; }
  bool IsStructured() const { return Kind == tkcStructure || Kind == tkcClass; }
  bool IsClass() const { return Kind == tkcClass; }
  bool IsExternal() const { return Kind == tkcExternal; }
  bool IsSuperclass() const { return IDT == kIDTSuperclass; }
  bool IsClassRoot() const;
  bool IsStandardClass() const;
  bool IsStandard() const { return IDT < kStandardTypeCount + 1; }
  bool IsUserClass() const { return IsClass() && IDT > kStandardTypeCount; }
  // The priority ancestor when it is live and a direct parent.
  TType* PriorAncestor() const;

  // --- attributes ---
  TAttr* TypeAttr() const;
  TAttr* DeletedAttr() const;
  // Nil with fewer than 3 slots.
  TAttr* ObjectAttr() const;
  // Slot 4 when there are 4 slots and the type is not the super-class; else nil.
  TAttr* SuperObjectAttr() const;
  bool IsSystemIDA(int32_t ida) const { return IsUserClass() ? ida < 5 : ida < 4; }
  // Slots, holes included.
  int32_t AttrCount() const;
  bool IDAInRange(int32_t ida) const;
  // In IDA order over slots that are not holes and whose attribute is live; nil starts, false at
  // the end.
  bool NextAttr(TAttr*& cursor) const;
  TAttr* FindAttrByName(std::string_view name) const;
  // Skips any attribute whose IDA equals that of Except.
  TAttr* FindAttrByNameExcept(std::string_view name, const TAttr* except) const;
  TAttr* FindAttrByGUID(std::string_view text) const;
  // No live attribute of this type has the name, but the one in Except's slot (IDA: a child's
  // redefinition is the same attribute), and so for every live child type.
  bool IsAttrNameFree(std::string_view name, const TAttr* except) const;
  // As TTypes::UniqueTypeName with "Attr" for an empty base.
  void UniqueAttrName(std::string_view base, const TAttr* except, std::string& result) const;
  // NameAttr, else the first live plain attribute whose type is a string type.
  TAttr* DefaultNameAttr() const;
  // The next direct parent after Parent (nil: the first) that is live, has IDA in range and no
  // hole there.
  bool NextParentMatching(TType*& parent, int32_t ida) const;
  int32_t ParentsWithAttr(int32_t ida) const;
  // The source IDT of the slot when it is such a parent; else nil.
  TType* AttrSourceParent(int32_t ida) const;
  // Follows the first parent having the attribute; the last type reached.
  TType* AttrDefiningType(int32_t ida);
  // The type whose attribute owns socket IDS: base gives the type, a hole nil, inheritance goes
  // up. A broken chain raises "алгиритмическая ошибка" or "алгоритмическая ошибка".
  TType* SocketDefiningType(int32_t ida, int32_t ids);

  // --- resources ---
  int32_t ResourceCount() const;
  bool IDFInRange(int32_t idf) const;
  bool NextResource(TResource*& cursor) const;
  // Nil when the slot is base or a hole; else the first direct parent with IDF in range and no
  // hole there.
  TType* ResourceSourceParent(int32_t idf) const;
  int32_t ResourceParentsCount(int32_t idf) const;
  TType* ResourceRootType(int32_t idf);

  // --- run-time incoming functionals ---
  const TFuncLists* InFuncLists() const { return in_func_lists_.get(); }
  void SetFuncLists(std::unique_ptr<TFuncLists> list) { in_func_lists_ = std::move(list); }
  void AddIncomingFunc(int32_t key, TFunctional* func);
  // In insertion order; nil starts, false at the end.
  bool NextIncomingFunc(int32_t key, TFunctional*& cursor) const;
  void ClearIncomingFuncs() { in_func_lists_.reset(); }

private:
  PCell icon_ = nullptr;
  std::unique_ptr<TFuncLists> in_func_lists_;
};

// A if A ISA B, else B if B ISA A, else nil.
TType* NarrowerType(TType* a, TType* b);
bool TypesRelated(const TType* a, const TType* b);
// Over the live types of the global declaration in IDT order whose Ancestors contain Parent.
// TDeclaration::NextChildType.
bool NextChildType(const TType* parent, TType*& cursor);
// Nil for 0; otherwise the type of the global declaration.
TType* TypeByIDOrNil(int32_t idt);
// The attribute whose value names the objects of the type: its own NameAttr, else the one of the
// global declaration's class root, from which every class descends, else the standard one
// (DefaultNameAttr: the first live plain string attribute). Nil for nil and when there is none.
TAttr* CaptionAttrOf(const TType* type);

// The system classes and attributes, found by their fixed GUIDs after every change of the model
// (the metadata constructor fills them; nil while the model has none).
struct TSystemEntities {
  TType* UsersClass = nullptr;
  TAttr* UserName = nullptr;
  TAttr* UserPassword = nullptr;
  TAttr* UserAttr4 = nullptr;
  TAttr* DeletedObjectsTrash = nullptr;
  TAttr* SuperclassAttr2 = nullptr;
  TType* LocalVarsClass = nullptr;
  TAttr* UserLocalVars = nullptr;
  TAttr* CurrentUser = nullptr;
  TType* InternalDataClass = nullptr;
  TAttr* InternalID = nullptr;
  TAttr* InternalKeys = nullptr;
  TAttr* InternalAttr3 = nullptr;
  TAttr* InternalAttr4 = nullptr;
  TAttr* SuperclassInternalData = nullptr;
  TType* SystemClass16 = nullptr;
};

// The type table: owns its types, indexed by IDT.
class TTypes {
public:
  TSystemEntities System;  // run-time

  explicit TTypes(TDeclaration* owner) : owner_(owner) {}
  TTypes(const TTypes&) = delete;
  TTypes& operator=(const TTypes&) = delete;

  // Takes the type, appends it, sets its IDT and registers it in the owning declaration.
  int32_t Add(TType* type);
  // Outside 1..Count the list index error.
  TType* ByID(int32_t idt) const { return ItemAs<TType>(list_.GetItem(idt)); }
  int32_t Count() const { return list_.Count(); }
  // The first live type in IDT order with exactly that name; nil when none.
  TType* FindByName(std::string_view text) const;
  TType* FindByGUID(std::string_view text) const;
  // Base trimmed ("Type" when empty); free when no live type but Except has it; then Base 1,
  // Base 2 and so on.
  void UniqueTypeName(std::string_view base, const TType* except, std::string& result) const;

  TType* DataTypesRoot() const { return ByID(1); }
  TType* AtomicRoot() const { return ByID(2); }
  TType* EnumerationsRoot() const { return ByID(3); }
  TType* LogicType() const { return ByID(4); }
  TType* CharType() const { return ByID(5); }
  TType* OperationType() const { return ByID(6); }
  TType* DayOfWeekType() const { return ByID(7); }
  TType* MonthOfYearType() const { return ByID(8); }
  TType* UnboundedRoot() const { return ByID(9); }
  TType* StringType() const { return ByID(10); }
  TType* DateType() const { return ByID(11); }
  TType* TimeType() const { return ByID(12); }
  TType* EventType() const { return ByID(13); }
  TType* NumericRoot() const { return ByID(14); }
  TType* NumberType() const { return ByID(15); }
  TType* ModelEntityType() const { return ByID(16); }
  TType* AttributeType() const { return ByID(18); }
  TType* TimeDiscretesRoot() const { return ByID(20); }
  TType* CenturiesType() const { return ByID(21); }
  TType* YearsType() const { return ByID(22); }
  TType* MonthsType() const { return ByID(23); }
  TType* DaysType() const { return ByID(24); }
  TType* HoursType() const { return ByID(25); }
  TType* MinutesType() const { return ByID(26); }
  TType* SecondsType() const { return ByID(27); }
  TType* StructureType() const { return ByID(28); }
  // The document type (kBlobTypeGUID); nil while the model has none.
  TType* BlobType() const { return FindByGUID(kBlobTypeGUID); }
  // These three answer nil when the table is too short.
  TType* ClassRoot() const { return Count() >= kIDTClassRoot ? ByID(kIDTClassRoot) : nullptr; }
  TType* SuperclassType() const { return Count() >= kIDTSuperclass ? ByID(kIDTSuperclass) : nullptr; }
  TType* StandardClassType() const {
    return Count() >= kIDTStandardClass ? ByID(kIDTStandardClass) : nullptr;
  }

private:
  bool NameTaken(std::string_view text, const TType* except) const;

  TIndexList list_{okObject};
  TDeclaration* owner_;
};

// The registry of entities by UID (owns nothing). Counter is the last UID given out.
class TDeclList {
public:
  uint32_t Counter = 0;

  // Counter + 1, stored and returned.
  uint32_t NextUID();
  // Nil for 0 or an empty place.
  TDeclEntity* ByUID(uint32_t uid) const;
  // Nil for 0; an entity of another class raises the invalid-cast error.
  TType* TypeAt(uint32_t uid) const;
  TAttr* AttrAt(uint32_t uid) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

private:
  friend class TDeclaration;
  // Sparse: a damaged image's huge UID costs one entry, not a table of that length.
  std::unordered_map<uint32_t, TDeclEntity*> items_;
};

class TDeclaration : public TObject {
public:
  TDeclaration();
  // Frees the types (and through their tables every owned entity), the registry and the
  // extension; stops being the global declaration.
  ~TDeclaration() override;
  TDeclaration(const TDeclaration&) = delete;
  TDeclaration& operator=(const TDeclaration&) = delete;

  std::unique_ptr<TTypes> Types;
  std::string MetaUID;       // GUID text renewed at each metadata modification
  bool CachesReady = false;  // run-time
  std::unique_ptr<TDeclList> UIDs;
  bool Building = false;  // run-time: the initial type tree is being built
  std::string TaskUID;
  int32_t ConstructorLevel = 0;
  int32_t MetaNumber = 0;
  std::string LastChange;

  // Nil does nothing. A UID of 0 is given the next one; the occupant of the UID is checked
  // ("другой тип сущности N", "несовпадение индексов N" with N 1 socket, 2 attribute, 3 type; a
  // resource replaces it unchecked) and the entity stored. On a conflict nothing is stored.
  void RegisterEntity(TDeclEntity* entity);
  TType* TypeByID(int32_t idt) const { return Types->ByID(idt); }
  TDeclEntity* EntityByUID(uint32_t uid) const { return UIDs->ByUID(uid); }
  // Over live types in IDT order; nil starts, false at the end.
  bool NextType(TType*& cursor) const;
  // Over the live types after Cursor (nil: from the start) in IDT order whose Ancestors contain
  // Parent; Cursor becomes nil at the end. Reads an index of direct children, made again when the
  // type table or any parent list has changed since it was made (safe for concurrent readers).
  bool NextChildType(const TType* parent, TType*& cursor) const;
  uint32_t MaxUID() const;
  void SetUIDCounter(uint32_t value) { UIDs->Counter = value; }
  uint32_t MaxRevision() const;
  // Value itself when some entity has it, else the smallest revision above it (true); false and 0
  // when there is neither.
  bool FindRevision(uint32_t value, uint32_t& found) const;
  PCell Extension() const { return extension_; }
  // Takes the cell; the old one is freed.
  void SetExtension(PCell cell);
  // Reports broken slot tables on the channel "omDeclaration" when LogIt is set; changes nothing.
  void CheckConsistency(bool log_it, int32_t* error_count) const;
  void CountLive(int32_t& type_count, int32_t& attr_count) const;
  // "Base", "Inherited", "Hole", "<?>".
  static void SlotStateName(uint8_t state, std::string& text);
  // 0 centuries … 6 seconds by the time discrete the type is or derives from; another type raises
  // "IF ... ELSE ...: AType.ISA[...".
  int32_t TimeDiscreteIndex(const TType* type) const;

private:
  friend class TDeclEntity;
  struct TChildIndex;
  void Unregister(TDeclEntity* entity);

  PCell extension_ = nullptr;
  std::unique_ptr<TChildIndex> child_index_;
};

// The global declaration (nil when there is none). The metadata editing owns it.
TDeclaration* MDecl();
void SetMDecl(TDeclaration* decl);
// Moves with every change of a parent list (as ParentListsGeneration) and of the global declaration
// (SetMDecl, the global one destroyed): what a type finds among its ancestors as the global
// declaration's types holds while it stays.
uint64_t AncestryEpoch();
// RegisterEntity in the global declaration, when there is one.
void RegisterInMDecl(TDeclEntity* entity);

// The process-wide metadata lock (recursive).
TCriticalSection& MetadataLock();

// The type icon: the composite image cell (type 13) of the image at an address text, made by the image
// manager of the control library, which installs the maker when it starts. Nil for an empty address and
// while no maker is installed (no icon); the caller owns the cell.
using TIconCellMaker = PCell (*)(std::string_view text, int32_t default_store);
void SetIconCellMaker(TIconCellMaker maker);
PCell IconCellFromAddress(std::string_view text, int32_t default_store = 2);

// The unit's start-up: the metadata lock and the log channel "omDeclaration".
void DeclarationInitialize();

}  // namespace qx
