// The object model's start-up: the foundation every model holds, new or loaded. TObjectModel
// builds the 31 standard types of an empty model, makes sure a loaded one has the system classes
// and attributes the runtime relies on (found by GUID, never by name), and runs the type plug-ins
// that other subsystems register to add their own atomic types.
//
// Every creation runs inside a metadata alteration (IMetaAlteration) that ends without saving on
// an error, which brings the previous declaration back: a failed start leaves nothing half made.
// Types and attributes are made through IModelConstructor, the part of the metadata constructor the
// start-up needs, which the metadata editing installs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cells.h"
#include "foundation/components/signals.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "platform/object.h"

namespace qx {

// The MetaVersion a new model starts with.
constexpr int32_t kInitialMetaVersion = 14;

// GUIDs of the system classes and attributes (those of the users class and its name and password are
// in om_users.h).
namespace sysguid {
inline constexpr char kUserDesktops[] = "{933288D6-9EE0-461A-BBE8-1D90C23799A0}";
inline constexpr char kTrash[] = "{E8E19616-FE21-442E-A2DD-0387C4F96712}";
inline constexpr char kDataVersion[] = "{BA3646FE-DD0F-40BF-B580-F85B9EC5AA4B}";
inline constexpr char kLocalVars[] = "{741162BB-3366-4247-BB31-4A8A34DE6A7C}";
inline constexpr char kCurrentUser[] = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
inline constexpr char kInternalData[] = "{378AF85F-127F-438E-B388-60419E7F5BAF}";
inline constexpr char kInternalDataLink[] = "{FDA7BE1A-D91C-4AEC-B652-A935C811064D}";
inline constexpr char kInternalID[] = "{A60C0900-B260-4E8E-8252-A7C1FBE8B91B}";
inline constexpr char kInternalKeys[] = "{F6DE3836-DDD4-4333-97D6-C0D31A9D35FB}";
inline constexpr char kEffectiveStart[] = "{29753B7C-779B-4A1D-A108-70B0C7CC926A}";
inline constexpr char kFirstStartDate[] = "{C8F12884-0E92-4792-A573-D1249D4DE140}";
inline constexpr char kExternalData[] = "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}";
}  // namespace sysguid

// One row of the standard type table.
struct TStandardTypeSpec {
  int32_t IDT;
  const char* Name;
  uint8_t Kind;
  int32_t Parent;  // 0: none
  const char* Icon;
  int16_t Precision;
};
extern const TStandardTypeSpec kStandardTypes[kStandardTypeCount];

// What the start-up needs of the metadata constructor. Each call applies at once inside the open
// alteration and answers the new entity of the global declaration.
class IModelConstructor {
public:
  virtual ~IModelConstructor() = default;
  // A type with one parent (or none); the icon cell is taken (nil: none). A class gets the system
  // attributes its place asks for.
  virtual TType* CreateType(std::string_view name, uint8_t kind, TType* parent, int16_t precision, PCell icon) = 0;
  // A class below "Класс" joined to the Superclass by an accordance relation (multiplicity 1,
  // direction 0), whose attribute is then the Superclass's last one.
  virtual TType* CreateSettingsClass(std::string_view name) = 0;
  virtual TAttr* CreateAttr(TType* owner, std::string_view name, TType* value_type, uint8_t physic) = 0;
  // The relation's attribute on From, of value type To.
  virtual TAttr* CreateRelation(TType* from, TType* to, uint8_t multiplicity, uint8_t direction, uint8_t kind) = 0;
  // Brings a model saved at an older level to the current one, or refuses it.
  virtual void UpgradeMetadata() = 0;
};

// The installed constructor; nil when none is.
void SetModelConstructor(IModelConstructor* constructor);
IModelConstructor* ModelConstructor();

// The relation descriptor kept in the low 32 bits of X1.
constexpr int64_t RelationDescriptor(uint8_t multiplicity, uint8_t kind, uint8_t direction, uint8_t role) {
  return static_cast<int64_t>(multiplicity) | static_cast<int64_t>(kind) << 8 |
         static_cast<int64_t>(direction) << 16 | static_cast<int64_t>(role) << 24;
}

// The base of the type plug-ins: mode 0 creates the plug-in's types when missing, mode 1 only looks
// them up again (after the declaration was rebuilt).
class TCustomTypePlugin : public TObject {
public:
  virtual void Execute(int32_t mode) = 0;

  // The type with that GUID when there is one; with FindOnly, else nil. Otherwise a new type of the
  // parent's kind below it, made in an alteration of its own. No parent: "не удалось получить
  // предка"; a parent that is not below "Атомарные": "передок не атомарный тип".
  static TType* EnsureAtomicType(bool find_only, std::string_view name, TType* parent, std::string_view guid);
};

// The registry of plug-in classes by name; the start-up runs them in name order. Registering a name
// again replaces its maker.
using TTypePluginMaker = std::function<std::unique_ptr<TCustomTypePlugin>()>;
void RegisterTypePlugin(const std::string& class_name, TTypePluginMaker maker);
int32_t TypePluginCount();
void ClearTypePlugins();

class TObjectModel : public TObject {
public:
  TObjectModel();
  ~TObjectModel() override;
  TObjectModel(const TObjectModel&) = delete;
  TObjectModel& operator=(const TObjectModel&) = delete;

  // The metadata editing installs its constructor at its unit's start; without one the start-up
  // raises "конструктор метаданных не установлен".
  void CreateMetaConstructor();
  // An empty global declaration with the 31 standard types, MetaVersion 14, in one alteration
  // saved at its end. A declaration already there raises "assigned(MDecl)".
  void BuildInitialTypeTree();
  // Creates the system entities that are missing, looked up by GUID in a fixed order, then runs the
  // plug-ins with mode 0. An alteration begins before the first creation only; it ends with saving,
  // or without on an error, which goes on.
  void EnsureSystemClasses();
  // After a cancelled alteration rebuilt the declaration, the plug-ins look their types up again.
  void ConnectRestoreSignal();
  // Each registered plug-in in name order: made, run, freed (also on error).
  void RunTypePlugins(int32_t mode);
  // Frees the action registry and the global declaration (under the metadata lock).
  void Shutdown();

private:
  void OnMetaRestored(TObject* sender, intptr_t param);

  std::unique_ptr<TSignalConnections> connections_;
};

}  // namespace qx
