// The form-configuration manager: the tree of form configurations of a scenario, the stores that keep
// them and the current configuration. The base configuration ("Базовая", GUID "Forms", type 0) is the
// root; every other configuration hangs below the one whose GUID is its ParentGUID. Type-0
// configurations live in the main store ("Scenario.stg", or "ScenarioDesigner.stg" for the designer),
// type-1 configurations each in a ".stg" file of their own in the configurations folder ("Forms", or
// "FormsDesigner").
//
// Every operation taking a configuration GUID takes the empty GUID for the current configuration.
// When the current configuration, or an ancestor of it, is deleted, the deleted configuration's parent
// becomes current first (and OnChange fires), so the manager never points at a freed configuration.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metaedit/persist/form_conf_store.h"
#include "model/forms/form_keys.h"

namespace qx {

class TFRConfManager : public TObject, public IFormConfigurations {
 public:
  // Builds the manager and loads the configurations; on failure frees what it built and raises.
  TFRConfManager(std::string store_file, std::string folder);
  ~TFRConfManager() override;
  TFRConfManager(const TFRConfManager&) = delete;
  TFRConfManager& operator=(const TFRConfManager&) = delete;

  TFRConfiguration* FindConfiguration(const std::string& guid) const;
  // "Неверный GUID конфигурации" for a GUID not in the tree.
  TFRConfiguration* GetConfiguration(const std::string& guid) const;
  TFRConfiguration* FindConfigurationByName(const std::string& name) const;
  TFRConfiguration* CurrentConfiguration() const { return current_; }
  TFRConfiguration* BaseConfiguration() const { return base_.get(); }
  void SetCurrent(TFRConfiguration* configuration);
  // The tree takes the configuration (GUID, ParentGUID, Name and Type filled).
  TFRConfiguration* AddConfiguration(std::unique_ptr<TFRConfiguration> configuration);
  void UpdateConfiguration(const std::string& guid);
  // Deletes the configuration with its subtree, children first, last child first.
  void DeleteConfiguration(const std::string& guid);

  // IFormConfigurations
  std::string CurrentGUID() const override { return current_ != nullptr ? current_->GUID : std::string(); }
  PCell ReadEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) override;
  void WriteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid, const PCell cell) override;
  void DeleteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) override;
  void ListEntriesWithParents(TFormEntryKind kind, int32_t class_key, const std::string& conf_guid,
                              TStringList& list) override;
  void WriteClassDecl(int32_t class_key, const PCell cell) override;
  void ListEntryPlaces(TFormEntryKind kind, int32_t class_key, const std::string& conf_guid,
                       std::vector<TEntryPlace>& places) override;
  TCellHolder ReadClassDecl(int32_t class_key, const std::string& conf_guid) override;
  std::string ParentGUID(const std::string& conf_guid) override;
  void SetChangeHandler(std::function<void()> handler) override;
  // The name is trimmed.
  bool SelectConfigurationByName(const std::string& name) override;

  // The entries of that configuration only; the list is not cleared.
  void ListEntries(TFormEntryKind kind, int32_t class_key, const std::string& conf_guid, TStringList& list);

  const std::string& StoreFile() const { return store_file_; }
  const std::string& Folder() const { return folder_; }
  TFRStoreGPSS& MainStore() { return *main_store_; }
  size_t ExtraStoreCount() const { return stores_.size(); }

  std::function<void(TFRConfManager&)> OnChange;

 private:
  void Load();
  void DeleteTree(TFRConfiguration& configuration);

  std::string store_file_;
  std::string folder_;
  TFRConfiguration* current_ = nullptr;
  std::unique_ptr<TFRStoreGPSS> main_store_;
  std::vector<std::unique_ptr<TFRStoreGPSS>> stores_;
  std::unique_ptr<TFRConfiguration> base_;
};

// Installs the factory through which the object model makes its form configurations.
void RegisterFormConfigurations();

}  // namespace qx
