/*
 * Creates the metadata a model cannot run without and keeps the registry of type plug-ins. Types
 * and attributes are made through the constructor held in g_constructor; the plain one here adds a
 * type to the global declaration, copies its parent's slots and hands later attributes down to the
 * descendants. BuildInitialTypeTree fills an empty declaration from kStandardTypes, while
 * EnsureSystemClasses works on a declaration that already has a Superclass, adds what is missing
 * and runs the plug-ins. Both need the alteration service and an installed constructor beforehand.
 */
#include "model/om/om_startup.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/atoms/value_physic.h"
#include "model/declared/functional_base.h"
#include "model/editing/alteration_intf.h"
#include "model/om/om_entities.h"
#include "model/om/om_users.h"
#include "model/transactions/transaction.h"
#include "platform/format.h"

namespace qx {

// The rows must stay in IDT order, with a parent above its children. BuildInitialTypeTree does not
// read the IDT column: it looks a parent up by number among the types already added, so row 15
// with parent 14 works only if "Числовые типы" was the fourteenth type added. A row inserted in
// the middle would shift the numbers used by the Parent column and the constants below.
const TStandardTypeSpec kStandardTypes[kStandardTypeCount] = {
    {1, "Типы данных", tkcRoot, 0, "types\\list", 0},
    {2, "Атомарные", tkcAtomic, 1, "types\\ksokoban", 0},
    {3, "Перечисления", tkcEnumeration, 2, "types\\colors", 0},
    {4, "Логика", tkcEnumeration, 3, "types\\ok", 0},
    {5, "Символ", tkcEnumeration, 3, "types\\metric", 0},
    {6, "Операция", tkcEnumeration, 3, "types\\package_system", 0},
    {7, "День недели", tkcEnumeration, 3, "types\\unit_count", 0},
    {8, "Месяц года", tkcEnumeration, 3, "types\\network", 0},
    {9, "Неограниченные", tkcUnbounded, 2, "types\\vector_active_right", 0},
    {10, "строка", tkcUnbounded, 9, "types\\font", 0},
    {11, "Дата", tkcUnbounded, 9, "types\\date", 3},
    {12, "Время", tkcUnbounded, 9, "types\\kalarm", 6},
    {13, "Событие", tkcUnbounded, 9, "types\\karm", 6},
    {14, "Числовые типы", tkcUnbounded, 9, "types\\kruler", 2},
    {15, "Число", tkcUnbounded, 14, "types\\NUMBERS 41", 2},
    {16, "Сущность модели", tkcUnbounded, 14, "types\\classes", 2},
    {17, "Тип данных", tkcUnbounded, 16, "types\\fonts", 2},
    {18, "Атрибут", tkcUnbounded, 16, "types\\kthememgr", 2},
    {19, "Соединитель", tkcUnbounded, 16, "types\\nfs_unmount", 2},
    {20, "Временные дискреты", tkcUnbounded, 15, "types\\clock", 0},
    {21, "Века", tkcUnbounded, 20, "types\\clock", 0},
    {22, "Годы", tkcUnbounded, 20, "types\\clock", 0},
    {23, "Месяца", tkcUnbounded, 20, "types\\clock", 0},
    {24, "Дни", tkcUnbounded, 20, "types\\clock", 0},
    {25, "Часы", tkcUnbounded, 20, "types\\clock", 0},
    {26, "Минуты", tkcUnbounded, 20, "types\\clock", 0},
    {27, "Секунды", tkcUnbounded, 20, "types\\clock", 0},
    {28, "Структура", tkcStructure, 1, "types\\create_class", 0},
    {29, "Класс", tkcClass, 28, "types\\create_child_class", 0},
    {30, "Суперкласс", tkcClass, 29, "types\\bookmark", 0},
    {31, "Стандартный класс", tkcClass, 29, "types\\form_obj", 0},
};

namespace {

constexpr uint8_t kExternalKind = 6;
// These five are IDT numbers of rows in kStandardTypes and must be changed together with the
// table.
constexpr int32_t kIDTModelEntity = 16;
constexpr int32_t kIDTLogic = 4;
constexpr int32_t kIDTDate = 11;
constexpr int32_t kIDTNumericRoot = 14;
constexpr int32_t kIDTAtomicRoot = 2;
// The slot number "Объект" gets in the root class, where CreateType adds it third, after "Тип" and
// "Удален". Descendants inherit slots in place, so the number holds for them too.
constexpr int32_t kIDAObject = 3;  // "Объект"

// Not owned: whoever installs a constructor must take it out before freeing it, as TObjectModel
// does.
std::atomic<IModelConstructor*> g_constructor{nullptr};

IMetaAlteration& RequireAlteration() {
  IMetaAlteration* a = MetaAlteration();
  if (a == nullptr) RaiseError("сессии изменения метаданных не подключены", false);
  return *a;
}

IModelConstructor& RequireConstructor() {
  IModelConstructor* c = g_constructor.load();
  if (c == nullptr) RaiseError("конструктор метаданных не установлен", false);
  return *c;
}

TDeclaration& RequireDecl() {
  TDeclaration* d = MDecl();
  if (d == nullptr) RaiseError("not assigned(MDecl)", false);
  return *d;
}

std::map<std::string, TTypePluginMaker>& PluginMakers() {
  // A function-local static is built on first use, so a plug-in may register itself from a static
  // initialiser of another unit, whatever the order of initialisation.
  static std::map<std::string, TTypePluginMaker> makers;
  return makers;
}
std::mutex& PluginLock() {
  static std::mutex lock;
  return lock;
}

// Runs body inside an alteration that ends with saving, or without it on an error, which goes on.
template <class F>
void InAlteration(F&& body) {
  IMetaAlteration& a = RequireAlteration();
  a.BeginAlteration();
  try {
    body();
  } catch (...) {
    a.EndAlteration(false);
    throw;
  }
  // Kept outside the try block, so that an error raised by the saving itself does not end the same
  // alteration a second time.
  a.EndAlteration(true);
}

// Appends an attribute slot to the type and the matching inherited slot to each live descendant,
// in IDT order, so that a child keeps its parents' attributes in the same slots.
void PlaceAttr(TType* owner, TAttr* attr) {
  const int32_t slot = owner->Attrs->AddSlot(amrsBase, attr);
  TDeclaration& d = RequireDecl();
  // Going up by IDT works because a type is made after its parent: when a child is reached, its
  // parent already has the new slot and can be found as the source below.
  for (int32_t idt = owner->IDT + 1; idt <= d.Types->Count(); ++idt) {
    TType* child = d.Types->ByID(idt);
    if (child == nullptr || child->Deleted || !child->ISA(owner)) continue;
    // The slot must land at the same number in the child. If the owner's new slot is 4, a child
    // with 3 attributes fits; one that already has a fourth of its own raises. The owner has its
    // slot by then, so callers rely on the surrounding alteration being ended without saving.
    if (child->AttrCount() != slot - 1)
      RaiseError(Format("размещение атрибута у наследника невозможно: %s", child->Name), false);
    TType* source = nullptr;
    // The slot records the first ancestor that already carries the attribute, not necessarily the
    // type that introduced it; if no ancestor qualifies, the owner's IDT is recorded.
    for (int32_t i = 1; i <= child->Ancestors.Count(); ++i)
      if (child->Ancestors.Items(i)->AttrCount() >= slot && child->Ancestors.Items(i)->ISA(owner)) {
        source = child->Ancestors.Items(i);
        break;
      }
    child->Attrs->AddSlot(amrsInherited, attr, source == nullptr ? owner->IDT : source->IDT);
  }
}

TAttr* NewAttr(TType* owner, std::string_view name, TType* value_type, uint8_t physic) {
  auto* attr = new TAttr;
  attr->Name = std::string(name);
  attr->AType = value_type;
  attr->Physic = physic;
  PlaceAttr(owner, attr);
  return attr;
}

TSocket* NewSocket(TAttr* attr, uint8_t kind, uint8_t vector) {
  auto* socket = new TSocket;
  socket->Kind = kind;
  socket->Vector = vector;
  attr->Sockets->AddSlot(srsBase, socket);
  return socket;
}

// The class's own "Объект": an inherited one is redefined in the class, which is new and has no
// descendants, so that a socket put on it concerns this class alone.
TAttr* OwnObjectAttr(TType* type) {
  TAttrs& slots = *type->Attrs;
  // A slot that is not inherited already belongs to this class and is used as it is, so a second
  // call makes no second redefinition.
  if (slots.StateOf(kIDAObject) != amrsInherited) return slots.ByID(kIDAObject);
  TAttr* own = slots.ByID(kIDAObject)->CreateRedefinition().release();
  slots.Put(kIDAObject, own);  // an inherited slot frees nothing
  slots.SetState(kIDAObject, amrsRedefined);
  return own;
}

// The back connection that fills the list end of a relation (on the Superclass) from its direct
// end: parameter 1 of the list's list-of-values functional is fed along one step through the list
// itself, back over the direct end, from the "Объект" attribute of the direct end's class, whose
// value (the object's address) is handed on unchanged. An object's address is fed when it is set
// (S on the end socket); a change of the direct end takes the object out of the list it leaves and
// puts it into the one it joins (U and R on the set step). These sockets are what the metadata
// constructor finds either end from the other by, and the declaration keeper stores and rebinds.
void AddBackConnection(TAttr* list, TType* direct_owner, TAttr* direct) {
  TAttr* object = OwnObjectAttr(direct_owner);
  TSocket* target = NewSocket(list, skMain, svIn);
  target->Code1 = 1;  // the parameter
  target->Code2 = 2;  // the calculation place
  TSocket* get = NewSocket(list, skTrpGet, svOut);
  TSocket* set = NewSocket(direct, skTrpSet, svOut);
  set->SetFlag(kSockEmitOnUnset, true);
  set->SetFlag(kSockEmitOnReset, true);
  TSocket* end = NewSocket(object, skMain, svOut);
  end->SetFlag(kSockEmitOnSet, true);
  end->SetOutFunc(FuncManager().CreateFuncByName(fkOutgoing, "TOutFunc_AtomEqual", 0, object));
  target->GetA = list;
  target->GetS = get;
  // Both steps write into the target and read from the "Объект" end.
  for (TSocket* step : {get, set}) {
    step->SetA = list;
    step->SetS = target;
    step->GetA = object;
    step->GetS = end;
  }
  // Closes the ring: the set step points at this end socket and the end socket points back at the
  // set step, so either can be reached from the other.
  end->SetA = direct;
  end->SetS = set;
}

}  // namespace

void SetModelConstructor(IModelConstructor* constructor) { g_constructor.store(constructor); }
IModelConstructor* ModelConstructor() { return g_constructor.load(); }

// --- the plain constructor ---

TType* TPlainModelConstructor::CreateType(std::string_view name, uint8_t kind, TType* parent, int16_t precision,
                                          PCell icon) {
  TDeclaration& d = RequireDecl();
  auto* type = new TType;
  type->Name = std::string(name);
  type->Kind = kind;
  type->Exactness = precision;
  type->SetIcon(icon);
  if (parent != nullptr) {
    type->Ancestors.Add(parent);
    // Holes are copied along with live slots to keep the numbering equal. With slot 2 of three
    // empty in the parent, the child also gets a hole at 2 and its third attribute stays at 3.
    for (int32_t i = 1; i <= parent->AttrCount(); ++i)
      type->Attrs->AddSlot(parent->Attrs->IsHole(i) ? amrsHole : amrsInherited, parent->Attrs->ByID(i),
                           parent->IDT);
  }
  // Must come before any NewAttr: the check for the root class reads the type's IDT, and PlaceAttr
  // starts its walk over the descendants from that number.
  d.Types->Add(type);
  if (kind != tkcClass) return type;
  // The order of these three calls fixes the slot numbers that later classes inherit. The value
  // types are found by number, so rows 16 and 4 of the table must have been added earlier.
  if (type->IDT == kIDTClassRoot) {
    NewAttr(type, "Тип", d.Types->ByID(kIDTModelEntity), PhysicSingle);
    NewAttr(type, "Удален", d.Types->ByID(kIDTLogic), PhysicSingle);
    NewAttr(type, "Объект", type, PhysicOutside);
  }
  TType* standard = d.Types->StandardClassType();
  TType* superclass = d.Types->SuperclassType();
  // The count tells the first level below the standard class from deeper ones. A direct child
  // inherits three slots, so 3 < 4 and it gets "суперобъект" as its fourth; a class below that one
  // inherits four and is joined to the Superclass through its parent's attribute.
  if (parent != nullptr && standard != nullptr && superclass != nullptr && parent->ISA(standard) &&
      type->AttrCount() < 4) {
    TAttr* up = NewAttr(type, "суперобъект", superclass, PhysicOutside);
    up->X1 = RelationDescriptor(1, rkSingle, 0, 1);
    TAttr* list = NewAttr(superclass, "", type, PhysicMulti2Outside);
    // Differs from the direct end's descriptor in the direction byte alone, 1 instead of 0, which
    // adds 65536 to X1.
    list->X1 = RelationDescriptor(1, rkSingle, 1, 1);
    list->SetCalcFunc(FuncManager().CreateFuncByName(fkIncoming, "TInFunc_ListOfValues", 2, list));
    // Comes last because it hangs sockets on both ends, and the parameter they feed belongs to the
    // functional set just above.
    AddBackConnection(list, type, up);
  }
  return type;
}

TType* TPlainModelConstructor::CreateSettingsClass(std::string_view name) {
  TDeclaration& d = RequireDecl();
  TType* superclass = d.Types->SuperclassType();
  if (superclass == nullptr) RaiseError("нет возможности создать настройки", false);
  // Placed below the root class and not below the standard one, so CreateType adds no
  // "суперобъект" and no list. The accordance relation made next is the only link to the
  // Superclass.
  TType* type = CreateType(name, tkcClass, d.Types->ClassRoot(), 0, nullptr);
  CreateRelation(superclass, type, 1, 0, rkAccordance);
  return type;
}

TAttr* TPlainModelConstructor::CreateAttr(TType* owner, std::string_view name, TType* value_type, uint8_t physic) {
  return NewAttr(owner, name, value_type, physic);
}

TAttr* TPlainModelConstructor::CreateRelation(TType* from, TType* to, uint8_t multiplicity, uint8_t direction,
                                              uint8_t kind) {
  TAttr* attr = NewAttr(from, "", to, PhysicOutside);
  attr->X1 = RelationDescriptor(multiplicity, kind, direction, 1);
  return attr;
}

// --- type plug-ins ---

TType* TCustomTypePlugin::EnsureAtomicType(bool find_only, std::string_view name, TType* parent,
                                           std::string_view guid) {
  TDeclaration& d = RequireDecl();
  TType* found = d.Types->FindByGUID(guid);
  // With find_only a miss answers nil and opens no alteration, so a plug-in can look its type up
  // without changing the metadata.
  if (found != nullptr || find_only) return found;
  if (parent == nullptr) RaiseError("не удалось получить предка", false);
  if (!parent->ISA(d.Types->ByID(kIDTAtomicRoot))) RaiseError("передок не атомарный тип", false);
  TType* made = nullptr;
  InAlteration([&] {
    made = RequireConstructor().CreateType(name, parent->Kind, parent, 0, nullptr);
    // Set inside the alteration, so that it is saved with the type; the lookup after the block
    // finds the type by this GUID alone.
    made->GUID = std::string(guid);
  });
  // A saved alteration keeps the declaration in memory: the type made is still the one in it.
  return MDecl()->Types->FindByGUID(guid);
}

void RegisterTypePlugin(const std::string& class_name, TTypePluginMaker maker) {
  std::lock_guard<std::mutex> lock(PluginLock());
  PluginMakers()[class_name] = std::move(maker);
}

int32_t TypePluginCount() {
  std::lock_guard<std::mutex> lock(PluginLock());
  return static_cast<int32_t>(PluginMakers().size());
}

void ClearTypePlugins() {
  std::lock_guard<std::mutex> lock(PluginLock());
  PluginMakers().clear();
}

// --- the object model ---

TObjectModel::TObjectModel() = default;

TObjectModel::~TObjectModel() {
  // Dropped before anything else, so that a restored declaration cannot call back into an object
  // that is being destroyed.
  connections_.reset();
  if (ModelConstructor() == plain_.get()) SetModelConstructor(nullptr);
}

void TObjectModel::CreateMetaConstructor() {
  // A constructor installed earlier is kept, and plain_ then stays empty.
  if (ModelConstructor() != nullptr) return;
  plain_ = std::make_unique<TPlainModelConstructor>();
  SetModelConstructor(plain_.get());
}

void TObjectModel::BuildInitialTypeTree() {
  IMetaAlteration& a = RequireAlteration();
  a.CreateEmptyDeclaration();
  a.BeginAlteration();
  TDeclaration* d = MDecl();
  // Marks the declaration as under construction while the table is being added; both the normal
  // path and the error path clear it before the alteration ends.
  d->Building = true;
  d->ConstructorLevel = kInitialMetaVersion;
  try {
    // Asked for inside the try block, so that a missing constructor also ends the alteration just
    // begun.
    IModelConstructor& c = RequireConstructor();
    for (const TStandardTypeSpec& row : kStandardTypes) {
      TType* parent = row.Parent == 0 ? nullptr : MDecl()->Types->ByID(row.Parent);
      c.CreateType(row.Name, row.Kind, parent, row.Precision, IconCellFromAddress(row.Icon, 2));
    }
  } catch (...) {
    // The declaration is fetched anew and checked, because the error may have left none.
    if (MDecl() != nullptr) MDecl()->Building = false;
    a.EndAlteration(false);
    throw;
  }
  MDecl()->Building = false;
  a.EndAlteration(true);
}

void TObjectModel::EnsureSystemClasses() {
  IMetaAlteration& a = RequireAlteration();
  bool begun = false;
  // Begins the alteration before the first creation only.
  auto begin = [&] {
    // The flag is set only after BeginAlteration returns. If that call raises, the handler below
    // does not end an alteration that never started, and a model that already has everything opens
    // none here.
    if (begun) return;
    a.BeginAlteration();
    begun = true;
  };
  try {
    TDeclaration& d = RequireDecl();
    TTypes& types = *d.Types;
    IModelConstructor& c = RequireConstructor();
    TType* superclass = types.SuperclassType();
    if (superclass == nullptr) RaiseError("not assigned(Superclass)", false);

    auto ensure_type = [&](const char* guid, auto make) {
      TType* t = types.FindByGUID(guid);
      if (t != nullptr) return t;
      begin();
      t = make();
      // Set right after creation, since the next start recognises the type by it; without it a
      // second copy would be made.
      t->GUID = guid;
      return t;
    };
    auto ensure_attr = [&](TType* owner, const char* guid, auto make) {
      TAttr* attr = owner->FindAttrByGUID(guid);
      if (attr != nullptr) return attr;
      begin();
      attr = make();
      attr->GUID = guid;
      return attr;
    };
    auto simple = [&](TType* owner, const char* name, TType* value_type, uint8_t physic) {
      // Owner, name and type are captured by value because the returned lambda outlives this
      // call's parameters; the constructor is captured by reference, as it lives through the whole
      // method.
      return [&c, owner, name, value_type, physic] { return c.CreateAttr(owner, name, value_type, physic); };
    };

    TType* users = ensure_type(kUsersClassGUID, [&] {
      return c.CreateType("_____Users", tkcClass, types.StandardClassType(), 0, nullptr);
    });
    ensure_attr(users, kUserNameAttrGUID, simple(users, "_____name", types.StringType(), PhysicSingle));
    ensure_attr(users, kUserPasswordAttrGUID, simple(users, "_____password", types.StringType(), PhysicSingle));
    ensure_attr(users, sysguid::kUserDesktops, simple(users, "_____desktops", types.StringType(), PhysicSingle));
    ensure_attr(superclass, sysguid::kTrash,
                simple(superclass, "_____dobjtrash", types.ClassRoot(), PhysicMulti2Outside));
    ensure_attr(superclass, sysguid::kDataVersion,
                simple(superclass, "Версия данных", types.ByID(kIDTNumericRoot), PhysicSingle));
    TType* local_vars = ensure_type(sysguid::kLocalVars, [&] {
      return c.CreateType("Локальные переменные", tkcClass, types.StandardClassType(), 0, nullptr);
    });
    ensure_attr(users, kUserVarsAttrGUID, [&] {
      TAttr* attr = c.CreateRelation(users, local_vars, 1, 0, rkEmbedding);
      // CreateRelation leaves the attribute unnamed, so the name is given here.
      attr->Name = "_____localvars";
      return attr;
    });
    ensure_attr(superclass, sysguid::kCurrentUser, [&] {
      TAttr* attr = c.CreateAttr(superclass, "текущий пользователь", users, PhysicOutside);
      attr->Store = 2;
      return attr;
    });
    TType* internal = ensure_type(sysguid::kInternalData, [&] {
      TType* t = c.CreateSettingsClass("_____InternalData");
      // Relies on CreateSettingsClass having just appended its relation as the Superclass's last
      // attribute. Nothing may add an attribute to the Superclass between the two lines, or the
      // GUID would go to the wrong one.
      TAttr* link = superclass->Attrs->ByID(superclass->AttrCount());
      if (link != nullptr) link->GUID = sysguid::kInternalDataLink;
      return t;
    });
    ensure_attr(internal, sysguid::kInternalID, simple(internal, "ID", types.StringType(), PhysicSingle));
    ensure_attr(internal, sysguid::kInternalKeys, simple(internal, "Keys", types.StringType(), PhysicMulti1));
    ensure_attr(internal, sysguid::kEffectiveStart,
                simple(internal, "Номер эффективного запуска", types.ByID(kIDTNumericRoot), PhysicSingle));
    ensure_attr(internal, sysguid::kFirstStartDate, [&] {
      TAttr* attr = c.CreateAttr(internal, "Дата первого запуска", types.ByID(kIDTDate), PhysicSingle);
      // The same precision as the "Дата" row of the standard table.
      attr->Exactness = 3;
      return attr;
    });
    ensure_type(sysguid::kExternalData, [&] {
      return c.CreateType("Внешние данные", kExternalKind, types.AtomicRoot(), 0, nullptr);
    });
    // Runs after the system entities exist and inside the try block: if an alteration was begun
    // above, a failing plug-in ends it without saving.
    RunTypePlugins(0);
  } catch (...) {
    if (begun) a.EndAlteration(false);
    throw;
  }
  if (begun) a.EndAlteration(true);
}

void TObjectModel::ConnectRestoreSignal() {
  IMetaAlteration& a = RequireAlteration();
  // Replaces the earlier connection object, so a repeated call leaves this model holding just one.
  connections_.reset(TSignalConnections::CreateFor(this));
  connections_->Connect(&a.OnDeclarationRestored(), SignalMethod<&TObjectModel::OnMetaRestored>(this));
}

void TObjectModel::OnMetaRestored(TObject*, intptr_t) { RunTypePlugins(1); }

void TObjectModel::RunTypePlugins(int32_t mode) {
  std::vector<TTypePluginMaker> makers;
  {
    std::lock_guard<std::mutex> lock(PluginLock());
    // The makers are copied under the lock and run outside it. The mutex is not recursive, so a
    // plug-in that registered another one while the lock was held would block itself.
    for (const auto& [name, maker] : PluginMakers()) makers.push_back(maker);
  }
  for (const TTypePluginMaker& make : makers) {
    // An error in one plug-in goes to the caller and the later ones are not run.
    std::unique_ptr<TCustomTypePlugin> plugin = make();
    plugin->Execute(mode);
  }
}

void TObjectModel::Shutdown() {
  FreeTransactionActionRegistry();
  {
    TLockGuard lock(MetadataLock());
    // Declared after the lock and therefore destroyed before it: the declaration is freed while
    // the lock is still held, and MDecl() already answers nil by then.
    std::unique_ptr<TDeclaration> old(MDecl());
    SetMDecl(nullptr);
  }
  // The global pointer is cleared before plain_ is freed, otherwise ModelConstructor() would hand
  // out a dangling pointer. A constructor installed by someone else is left alone.
  if (ModelConstructor() == plain_.get()) SetModelConstructor(nullptr);
  plain_.reset();
}

}  // namespace qx
