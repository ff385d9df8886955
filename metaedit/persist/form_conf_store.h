// Form configurations and their stores. A configuration is a named layer of form declarations, form
// resources and form histories; configurations form a tree (see form_conf_manager.h), a child
// overriding what its ancestors hold. TFRStoreGPSS keeps one or more configurations in one
// structured-storage file:
//
//   "\<GUID>_conf.qxo"                         the configuration's record (a property bag: Version,
//                                              Name, GUID, ParentGUID, Type)
//   "\<GUID>\<class key>\class_decl"           the class's form declaration in that configuration
//   "\<GUID>\<class key>\<kind>\<form>.qxo"    one entry; kind "decl", "res" or "history", the form
//                                              GUID as 32 hexadecimal characters
//   "\conv_map"                                the store's conversion map
//
// Every file holds exactly one cell written from its start; a shorter rewrite keeps the file's former
// length, and readers never look past the cell. Deleting an entry only marks the store for packing:
// the next other operation compacts it once, inside a long job. Every write and deletion is flushed
// to the device before it returns, so a save the designer made survives a crash of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "metaedit/persist/structured_storage.h"
#include "model/forms/form_keys.h"
#include "platform/object.h"
#include "platform/string_list.h"

namespace qx {

class TFRStoreCustom;

// Configuration types: 0 kept in the manager's main store, 1 in a store file of its own; other values
// keep no store.
constexpr uint8_t kConfInMainStore = 0;
constexpr uint8_t kConfOwnStore = 1;
constexpr int32_t kConfVersion = 3;

// One configuration's record and tree node; it owns its children.
class TFRConfiguration : public TObject {
 public:
  std::string Name;
  std::string GUID;
  std::string ParentGUID;  // empty only for the base configuration
  uint8_t Type = kConfInMainStore;
  TFRConfiguration* Parent = nullptr;
  std::vector<std::unique_ptr<TFRConfiguration>> Children;
  TFRStoreCustom* Store = nullptr;  // not owned
  int32_t Version = kConfVersion;

  // The record: a packed object blob holding the property bag (the caller owns it).
  TCellHolder SaveToCell() const;
  // Fills the fields from a record; a missing value reads as 0 or empty.
  void LoadFromCell(const PCell record);
};

// The abstract store of configurations and their entries. Cells read are the caller's to free; cells
// written stay the caller's.
class TFRStoreCustom : public TObject {
 public:
  virtual void WriteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid, const PCell cell) = 0;
  virtual PCell ReadEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) = 0;
  virtual void DeleteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) = 0;
  virtual bool EntryExists(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) = 0;
  // Adds the form GUID texts of the kind folder, in stored order; the list is not cleared.
  virtual void ListEntries(TFormEntryKind kind, int32_t class_key, TStringList& list, const std::string& conf_guid) = 0;
  // Adds the GUID of every configuration record; the list is not cleared.
  virtual void ListConfigurations(TStringList& list) = 0;
  virtual std::unique_ptr<TFRConfiguration> ReadConfiguration(const std::string& guid) = 0;
  virtual void WriteConfiguration(const TFRConfiguration& configuration) = 0;
  // The record and the configuration's whole folder.
  virtual void DeleteConfiguration(const std::string& guid) = 0;
  virtual PCell ReadClassDecl(int32_t class_key, const std::string& conf_guid) = 0;
  virtual void WriteClassDecl(int32_t class_key, const PCell cell, const std::string& conf_guid) = 0;
  virtual PCell ReadConvMap() = 0;
  virtual void WriteConvMap(const PCell cell) = 0;
  // Removes empty folders and compacts.
  virtual void Pack() = 0;
  // Closes the storage (so its closing trim has run) and answers the file's length.
  virtual int64_t FileSize() = 0;
};

// Long jobs of the store.
inline constexpr char kScenarioPackJobId[] = "555F6932629A404E90E5C31EDE18F2A8";
inline constexpr char kStorePackJobId[] = "20C13544AC4A4B12951C23037DCC37BB";

class TFRStoreGPSS : public TFRStoreCustom {
 public:
  explicit TFRStoreGPSS(std::string file_name) : file_name_(std::move(file_name)) {}

  void WriteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid, const PCell cell) override;
  PCell ReadEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) override;
  void DeleteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) override;
  bool EntryExists(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) override;
  void ListEntries(TFormEntryKind kind, int32_t class_key, TStringList& list, const std::string& conf_guid) override;
  void ListConfigurations(TStringList& list) override;
  std::unique_ptr<TFRConfiguration> ReadConfiguration(const std::string& guid) override;
  void WriteConfiguration(const TFRConfiguration& configuration) override;
  void DeleteConfiguration(const std::string& guid) override;
  PCell ReadClassDecl(int32_t class_key, const std::string& conf_guid) override;
  void WriteClassDecl(int32_t class_key, const PCell cell, const std::string& conf_guid) override;
  PCell ReadConvMap() override;
  void WriteConvMap(const PCell cell) override;
  void Pack() override;
  int64_t FileSize() override;

  const std::string& FileName() const { return file_name_; }
  bool PackPending() const { return pack_pending_; }

 private:
  // Opens the storage on first use (creating the file) and compacts when a pack is pending.
  IGpStructuredStorage& Storage();
  PCell ReadFile(const std::string& path);
  void WriteFile(const std::string& path, const PCell cell);

  std::string file_name_;
  std::shared_ptr<IGpStructuredStorage> storage_;
  bool pack_pending_ = false;
};

}  // namespace qx
