// The form-configuration manager over a scenario's stores as it finds them: "Scenario.stg" (part
// 0) and up to eight ".stg" files of the folder "Forms" (parts 1..8). The manager is built (its
// tree loaded), every configuration walked and its entries of the form classes 1 to 16 listed, with
// and without its parents, and read; an entry written and deleted, a configuration of each type added
// and deleted; and the manager built again over what that left. A damaged store raises the store's
// error, never crashes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/identifiers/guid_text.h"
#include "fuzz/fuzz_support.h"
#include "metaedit/persist/form_conf_manager.h"
#include "platform/string_list.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

constexpr TFormEntryKind kKinds[] = {fekDecl, fekRes, fekHistory};

void ReadConfiguration(TFRConfManager& manager, const TFRConfiguration& configuration, int depth, int& visits) {
  if (depth > 6 || ++visits > 40) return;
  for (int32_t class_key = 1; class_key <= 16; ++class_key) {
    for (TFormEntryKind kind : kKinds) {
      TStringList names;
      fuzz::Guarded([&] { manager.ListEntries(kind, class_key, configuration.GUID, names); });
      for (int i = 0; i < names.Count() && i < 8; ++i) {
        fuzz::Guarded([&] {
          TFormResKey key;
          key.ClassKey = class_key;
          if (!HexToGUID(names[i], key.FormGUID)) return;
          TCellHolder cell(manager.ReadEntry(kind, key, configuration.GUID));
        });
      }
      fuzz::Guarded([&] {
        TStringList all;
        manager.ListEntriesWithParents(kind, class_key, configuration.GUID, all);
        std::vector<IFormConfigurations::TEntryPlace> places;
        manager.ListEntryPlaces(kind, class_key, configuration.GUID, places);
      });
    }
    fuzz::Guarded([&] { TCellHolder decl(manager.ReadClassDecl(class_key, configuration.GUID)); });
  }
  fuzz::Guarded([&] { (void)manager.ParentGUID(configuration.GUID); });
  for (const auto& child : configuration.Children) ReadConfiguration(manager, *child, depth + 1, visits);
}

void Change(TFRConfManager& manager) {
  fuzz::Guarded([&] {
    TFormResKey key;
    key.ClassKey = 3;
    HexToGUID("0123456789ABCDEF0123456789ABCDEF", key.FormGUID);
    TCellHolder cell(StrCell("форма"));
    manager.WriteEntry(fekDecl, key, "", cell.get());
    TCellHolder back(manager.ReadEntry(fekDecl, key, ""));
    manager.DeleteEntry(fekDecl, key, "");
  });
  for (uint8_t type : {kConfInMainStore, kConfOwnStore}) {
    fuzz::Guarded([&] {
      auto configuration = std::make_unique<TFRConfiguration>();
      configuration->GUID = type == kConfOwnStore ? "FUZZ-OWN" : "FUZZ-MAIN";
      configuration->ParentGUID = manager.CurrentGUID();
      configuration->Name = "добавленная";
      configuration->Type = type;
      TFRConfiguration* added = manager.AddConfiguration(std::move(configuration));
      manager.SetCurrent(added);
      (void)manager.SelectConfigurationByName("Базовая");
      manager.DeleteConfiguration(added->GUID);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 9);
  const std::string& dir = g_scratch.Fresh();
  const std::string store = dir + "Scenario.stg";
  const std::string folder = dir + "Forms";
  if (!fuzz::Part(parts, 0).empty()) fuzz::WriteBytes(store, fuzz::Part(parts, 0));
  for (size_t i = 1; i < parts.size(); ++i) fuzz::WriteBytes(folder + "/c" + std::to_string(i) + ".stg", parts[i]);
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<TFRConfManager> manager;
    fuzz::Guarded([&] { manager = std::make_unique<TFRConfManager>(store, folder); });
    if (manager == nullptr) return 0;
    int visits = 0;
    if (manager->BaseConfiguration() != nullptr) ReadConfiguration(*manager, *manager->BaseConfiguration(), 0, visits);
    if (round == 0) Change(*manager);
  }
  return 0;
}
