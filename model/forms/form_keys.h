// Form keys and entry kinds: how the object model addresses the stored forms of a class in the form
// configurations. The configurations themselves (their tree, stores and files) belong to the metadata
// persistence above the model, which implements IFormConfigurations and installs it at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cells.h"
#include "platform/guid.h"
#include "platform/string_list.h"

namespace qx {

// The class that owns the form (its IDT) and the form's GUID.
struct TFormResKey {
  int32_t ClassKey = 0;
  TGUID FormGUID{};
};

inline void MakeFormResKey(int32_t class_key, const TGUID& form_guid, TFormResKey& key) {
  key.ClassKey = class_key;
  key.FormGUID = form_guid;
}

// Entry kinds: the form declaration, the form resource, the form's history record.
enum TFormEntryKind : uint8_t { fekDecl = 0, fekRes = 1, fekHistory = 2 };

// "decl", "res", "history".
std::string_view FormEntryKindText(TFormEntryKind kind);

// What the model asks of the form configurations. An empty configuration GUID means the current
// configuration. Cells read are the caller's to free; cells written stay the caller's.
class IFormConfigurations {
 public:
  virtual ~IFormConfigurations() = default;
  virtual std::string CurrentGUID() const = 0;
  virtual PCell ReadEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) = 0;
  // A configuration that no longer exists writes nothing (the editor that outlived it is not failed).
  virtual void WriteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid, const PCell cell) = 0;
  virtual void DeleteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) = 0;
  // The form GUID texts visible in the configuration, each with the configuration that holds it as
  // the item's object (nearest first).
  virtual void ListEntriesWithParents(TFormEntryKind kind, int32_t class_key, const std::string& conf_guid,
                                      TStringList& list) = 0;
  virtual void WriteClassDecl(int32_t class_key, const PCell cell) = 0;

  // What the model's form lists need beyond the above. The base raises "Операция конфигураций форм
  // не поддерживается" until the configurations implement them.
  struct TEntryPlace {
    std::string Name;      // the form GUID as 32 hex digits
    std::string ConfGUID;  // the configuration that holds the entry
  };
  // As ListEntriesWithParents, each entry with its configuration's GUID (nearest first).
  virtual void ListEntryPlaces(TFormEntryKind kind, int32_t class_key, const std::string& conf_guid,
                               std::vector<TEntryPlace>& places);
  // The class's default-forms declaration in that configuration, or nil.
  virtual TCellHolder ReadClassDecl(int32_t class_key, const std::string& conf_guid);
  // The parent configuration's GUID; empty for the base configuration.
  virtual std::string ParentGUID(const std::string& conf_guid);
  // Called whenever another configuration becomes current. The base keeps no handler.
  virtual void SetChangeHandler(std::function<void()>) {}
  // Makes the configuration of that name current (firing the change handler); false when there is
  // no such configuration.
  virtual bool SelectConfigurationByName(const std::string&) { return false; }
};

// Makes the form configurations of a scenario: the main store file and the folder of the
// configurations kept in files of their own. Installed by the metadata persistence at start-up.
using TFormConfigurationsFactory =
    std::unique_ptr<IFormConfigurations> (*)(const std::string& store_file, const std::string& folder);
void SetFormConfigurationsFactory(TFormConfigurationsFactory factory);
// Nil when no factory is installed.
std::unique_ptr<IFormConfigurations> CreateFormConfigurations(const std::string& store_file, const std::string& folder);

}  // namespace qx
