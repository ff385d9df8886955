/*
 * Gives a model its basic types: it fills an empty declaration from a constant table, adds the
 * system classes and attributes that a GUID lookup does not find, and runs the registered type
 * plug-ins. The work goes through the metadata alteration service and the installed constructor,
 * and the Require helpers turn a missing one into an error. SetModelConstructor must therefore
 * have been called before BuildInitialTypeTree or EnsureSystemClasses. The plug-in makers sit in
 * one locked registry shared by the whole process, and after ConnectRestoreSignal the restore
 * signal runs the same plug-ins again in mode 1.
 */
#include "model/om/om_startup.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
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

// Parents stand above their children, because BuildInitialTypeTree creates the rows from top to
// bottom and looks each parent up by identifier. IDT is not handed to the constructor, so the
// table relies on types being numbered in creation order: "Число" is the 15th row, and row 20
// names it as Parent 15. A row inserted in the middle would shift the numbers after it.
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

// A borrowed pointer: nothing here deletes it, so whoever installs a constructor must keep it
// alive while it is installed.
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

// Built on first use, so a registration made during another unit's static initialization finds a
// ready map. Callers hold PluginLock while they touch it.
std::map<std::string, TTypePluginMaker>& PluginMakers() {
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
  TAlterationBlock session(RequireAlteration());
  body();
}

}  // namespace

void SetModelConstructor(IModelConstructor* constructor) { g_constructor.store(constructor); }
IModelConstructor* ModelConstructor() { return g_constructor.load(); }

// --- type plug-ins ---

TType* TCustomTypePlugin::EnsureAtomicType(bool find_only, std::string_view name, TType* parent,
                                           std::string_view guid) {
  TDeclaration& d = RequireDecl();
  TType* found = d.Types->FindByGUID(guid);
  // The parent is examined only below this line, so a caller that merely looks a type up may pass
  // nil for it.
  if (found != nullptr || find_only) return found;
  if (parent == nullptr) RaiseError("не удалось получить предка", false);
  if (!parent->ISA(d.Types->ByID(kIDTAtomic))) RaiseError("передок не атомарный тип", false);
  TType* made = nullptr;
  InAlteration([&] {
    made = RequireConstructor().CreateType(name, parent->Kind, parent, 0, nullptr);
    // Set inside the alteration, so that the GUID is saved with the type and the lookup below can
    // find it.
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

// A RunTypePlugins already under way works on its own copy of the makers and is not cut short by
// this.
void ClearTypePlugins() {
  std::lock_guard<std::mutex> lock(PluginLock());
  PluginMakers().clear();
}

// --- the object model ---

TObjectModel::TObjectModel() = default;

// Drops the signal connections while the object is still whole, before its members and base are
// destroyed.
TObjectModel::~TObjectModel() { connections_.reset(); }

// Creates nothing: the reference is discarded, and the call serves as an early check that a
// constructor is installed.
void TObjectModel::CreateMetaConstructor() { RequireConstructor(); }

void TObjectModel::BuildInitialTypeTree() {
  IMetaAlteration& a = RequireAlteration();
  // Comes first, because the lines below dereference MDecl() and need the new declaration to be
  // there.
  a.CreateEmptyDeclaration();
  a.BeginAlteration();
  TDeclaration* d = MDecl();
  d->Building = true;
  d->ConstructorLevel = kInitialMetaVersion;
  try {
    // Fetched inside the try, so that a missing constructor also ends the alteration without
    // saving.
    IModelConstructor& c = RequireConstructor();
    for (const TStandardTypeSpec& row : kStandardTypes) {
      // Parent 0 marks a root, here only "Типы данных". Otherwise the parent was created by an
      // earlier pass of this loop: "Логика" names 3, made one pass before it.
      TType* parent = row.Parent == 0 ? nullptr : MDecl()->Types->ByID(row.Parent);
      c.CreateType(row.Name, row.Kind, parent, row.Precision, IconCellFromAddress(row.Icon, 2));
    }
  } catch (...) {
    // Cleared before the alteration ends, here as on the success path, so that Building covers the
    // creation of the rows and nothing after it.
    if (MDecl() != nullptr) MDecl()->Building = false;
    a.EndAlteration(false);
    throw;
  }
  MDecl()->Building = false;
  a.EndAlteration(true);
}

// The order follows the dependencies: the users class comes before the relation and the attribute
// that refer to it, and each class before its own attributes. On a model that already has every
// entity no session is begun here, and only the plug-ins run.
void TObjectModel::EnsureSystemClasses() {
  IMetaAlteration& a = RequireAlteration();
  std::optional<TAlterationBlock> session;
  // Begins the alteration before the first creation only.
  auto begin = [&] {
    if (!session) session.emplace(a);
  };
  TDeclaration& d = RequireDecl();
  TTypes& types = *d.Types;
  IModelConstructor& c = RequireConstructor();
  TType* superclass = types.SuperclassType();
  if (superclass == nullptr) RaiseError("not assigned(Superclass)", false);

  // An existing type is returned as it is, whatever its name or kind now is. A new one gets its
  // GUID at once, since without it the next start would not recognise the type and would create it
  // again.
  auto ensure_type = [&](const char* guid, auto make) {
    TType* t = types.FindByGUID(guid);
    if (t != nullptr) return t;
    begin();
    t = make();
    t->GUID = guid;
    return t;
  };
  // Looks only at the given owner, so the same GUID on another type does not count as found.
  auto ensure_attr = [&](TType* owner, const char* guid, auto make) {
    TAttr* attr = owner->FindAttrByGUID(guid);
    if (attr != nullptr) return attr;
    begin();
    attr = make();
    attr->GUID = guid;
    return attr;
  };
  // Returns a creator instead of an attribute, so that CreateAttr runs only when ensure_attr
  // misses the GUID. The arguments are captured by value because they are gone by the time the
  // creator is called.
  auto simple = [&](TType* owner, const char* name, TType* value_type, uint8_t physic) {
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
              simple(superclass, "Версия данных", types.ByID(kIDTNumeric), PhysicSingle));
  TType* local_vars = ensure_type(sysguid::kLocalVars, [&] {
    return c.CreateType("Локальные переменные", tkcClass, types.StandardClassType(), 0, nullptr);
  });
  // The creator renames the attribute because CreateRelation takes no name.
  ensure_attr(users, kUserVarsAttrGUID, [&] {
    TAttr* attr = c.CreateRelation(users, local_vars, 1, 0, rkEmbedding);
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
    // Attribute identifiers count from 1, so the one equal to AttrCount() is the last, which is
    // the link CreateSettingsClass has just added. It must get its GUID before anything else is
    // added to the superclass, or another attribute would be marked.
    TAttr* link = superclass->Attrs->ByID(superclass->AttrCount());
    if (link != nullptr) link->GUID = sysguid::kInternalDataLink;
    return t;
  });
  ensure_attr(internal, sysguid::kInternalID, simple(internal, "ID", types.StringType(), PhysicSingle));
  ensure_attr(internal, sysguid::kInternalKeys, simple(internal, "Keys", types.StringType(), PhysicMulti1));
  ensure_attr(internal, sysguid::kEffectiveStart,
              simple(internal, "Номер эффективного запуска", types.ByID(kIDTNumeric), PhysicSingle));
  ensure_attr(internal, sysguid::kFirstStartDate, [&] {
    TAttr* attr = c.CreateAttr(internal, "Дата первого запуска", types.ByID(kIDTDate), PhysicSingle);
    attr->Exactness = 3;
    return attr;
  });
  ensure_type(sysguid::kExternalData, [&] {
    return c.CreateType("Внешние данные", kExternalKind, types.AtomicRoot(), 0, nullptr);
  });
  // A session begun above is still open here and ends only when the function returns, so an
  // exception from a plug-in also ends it without saving.
  RunTypePlugins(0);
}

void TObjectModel::ConnectRestoreSignal() {
  IMetaAlteration& a = RequireAlteration();
  // Replaces earlier connections, so calling this again does not leave the handler connected
  // through the old object.
  connections_.reset(TSignalConnections::CreateFor(this));
  connections_->Connect(&a.OnDeclarationRestored(), SignalMethod<&TObjectModel::OnMetaRestored>(this));
}

void TObjectModel::OnMetaRestored(TObject*, intptr_t) { RunTypePlugins(1); }

// The makers are copied under the lock and run after it is released. The mutex is not recursive,
// so a plug-in that registers another one from Execute would otherwise block itself; such a
// newcomer waits for the next run.
void TObjectModel::RunTypePlugins(int32_t mode) {
  std::vector<TTypePluginMaker> makers;
  {
    std::lock_guard<std::mutex> lock(PluginLock());
    for (const auto& [name, maker] : PluginMakers()) makers.push_back(maker);
  }
  for (const TTypePluginMaker& make : makers) {
    // Lives for one pass, so a plug-in object cannot carry state from the mode 0 run to a mode 1
    // run.
    std::unique_ptr<TCustomTypePlugin> plugin = make();
    plugin->Execute(mode);
  }
}

void TObjectModel::Shutdown() {
  FreeTransactionActionRegistry();
  {
    TLockGuard lock(MetadataLock());
    // Declared after the lock and so destroyed before it is released: the declaration is freed
    // under the metadata lock, when the global pointer is already nil.
    std::unique_ptr<TDeclaration> old(MDecl());
    SetMDecl(nullptr);
  }
}

}  // namespace qx
