// The form-configuration stores of earlier versions, read (and written) by the scenario conversion:
// one inside a registry file, one inside a structured-storage file. A configuration is a record
// (a property bag with "Name", "GUID", "ParentGUID" and "Type") plus the resources of its forms,
// each addressed by the form's type (class) and old form number.
//
//   registry store, below the key BaseKey:
//     value "<GUID>_conf"                              the configuration's record (a cell)
//     value "<form number>" of key "<GUID>\<type>"     a resource (a cell)
//   structured-storage store:
//     "\<GUID>_conf.qxo"                               the record, one cell from the file's start
//     "\<GUID>\<type>\<form number>_res.qxo"           a resource, one cell
//
// Only names whose GUID part has no underscore count as configurations. Blobs read are the caller's
// to free; blobs written stay the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "metaedit/persist/structured_storage.h"
#include "platform/object.h"
#include "platform/string_list.h"

namespace qx {

class TAbstractRegistry;
class TFROldStoreCustom;

class TFROldConfiguration : public TObject {
public:
  ~TFROldConfiguration() override;

  std::string Name;
  std::string GUID;
  std::string ParentGUID;  // empty for a root
  int32_t Type = 0;
  TFROldConfiguration* Parent = nullptr;
  std::vector<std::unique_ptr<TFROldConfiguration>> Children;
  TFROldStoreCustom* Store = nullptr;  // not owned

  // A missing text reads as empty, a missing Type as 0.
  void LoadFromBlob(const PCell blob);
  // A new object blob.
  TCellHolder SaveToBlob() const;
  // Leaves the old parent's children (which hand it over) and joins the new parent's; the answer is
  // the configuration as the new parent's child, or, without a parent, its owner's pointer.
  std::unique_ptr<TFROldConfiguration> SetParent(TFROldConfiguration* parent,
                                                 std::unique_ptr<TFROldConfiguration> self = nullptr);
};

class TFROldStoreCustom : public TObject {
public:
  virtual void SaveResource(int32_t type_id, int32_t form_id, const std::string& guid, const PCell blob) = 0;
  // Nil when the resource is not stored.
  virtual PCell LoadResource(int32_t type_id, int32_t form_id, const std::string& guid) = 0;
  virtual void DeleteResource(int32_t type_id, int32_t form_id, const std::string& guid) = 0;
  virtual bool ResourceExists(int32_t type_id, int32_t form_id, const std::string& guid) = 0;
  // Appends the GUIDs.
  virtual void ListConfigurations(TStringList& list) = 0;
  // Raises when the record is missing or cannot be read.
  virtual std::unique_ptr<TFROldConfiguration> LoadConfiguration(const std::string& guid) = 0;
  virtual void SaveConfiguration(const TFROldConfiguration& configuration) = 0;
  // The record and every resource of the configuration.
  virtual void DeleteConfiguration(const std::string& guid) = 0;
};

// Over an open registry (not owned); each operation opens the key it needs and closes it again.
// Nothing is flushed here: the registry's owner flushes or closes it.
class TFROldStoreReg : public TFROldStoreCustom {
public:
  TFROldStoreReg(TAbstractRegistry& registry, std::string base_key)
      : registry_(registry), BaseKey(std::move(base_key)) {}

  // A resource equal byte for byte to the stored one is not written again.
  void SaveResource(int32_t type_id, int32_t form_id, const std::string& guid, const PCell blob) override;
  PCell LoadResource(int32_t type_id, int32_t form_id, const std::string& guid) override;
  void DeleteResource(int32_t type_id, int32_t form_id, const std::string& guid) override;
  bool ResourceExists(int32_t type_id, int32_t form_id, const std::string& guid) override;
  void ListConfigurations(TStringList& list) override;
  std::unique_ptr<TFROldConfiguration> LoadConfiguration(const std::string& guid) override;
  void SaveConfiguration(const TFROldConfiguration& configuration) override;
  void DeleteConfiguration(const std::string& guid) override;

private:
  TAbstractRegistry& registry_;

public:
  std::string BaseKey;
};

// Over a structured-storage file, opened on first use (created when missing). A deleted resource
// marks the container for compaction, which runs before the next listing, existence test, load or
// save.
class TFROldStoreGPSS : public TFROldStoreCustom {
public:
  explicit TFROldStoreGPSS(std::string file_name) : FileName(std::move(file_name)) {}

  void SaveResource(int32_t type_id, int32_t form_id, const std::string& guid, const PCell blob) override;
  PCell LoadResource(int32_t type_id, int32_t form_id, const std::string& guid) override;
  void DeleteResource(int32_t type_id, int32_t form_id, const std::string& guid) override;
  bool ResourceExists(int32_t type_id, int32_t form_id, const std::string& guid) override;
  void ListConfigurations(TStringList& list) override;
  std::unique_ptr<TFROldConfiguration> LoadConfiguration(const std::string& guid) override;
  void SaveConfiguration(const TFROldConfiguration& configuration) override;
  void DeleteConfiguration(const std::string& guid) override;

  // Closes the container (its last flush runs); the next operation opens it again.
  void Close();
  bool NeedsCompact() const { return needs_compact_; }

  std::string FileName;

private:
  IGpStructuredStorage& Storage();
  void CompactIfNeeded();
  PCell ReadCell(const std::string& path);
  void WriteCell(const std::string& path, const PCell cell);

  std::shared_ptr<IGpStructuredStorage> storage_;
  bool needs_compact_ = false;
};

}  // namespace qx
