#include "metaedit/persist/old_conf_stores.h"

#include <cstring>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/registry/registry.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/regexpr.h"

namespace qx {

namespace {

// The GUID part of a configuration record's name, when the name is one.
bool ConfigurationName(TRegExpr& expression, const std::string& name, std::string& guid) {
  // The guid is set only on a match, so a failed test leaves the caller's former value in place.
  if (!expression.Exec(name)) return false;
  guid = expression.Match(1);
  return true;
}

// A key of the registry, open for one operation.
class TRegKey {
public:
  TRegKey(TAbstractRegistry& registry, const std::string& path, bool create)
      : registry_(registry), handle_(create ? registry.CreateKey(0, path) : registry.OpenKey(0, path)) {
    if (create && handle_ == -1) throw ERegistry("Не удалось создать ключ");
  }
  ~TRegKey() {
    if (handle_ != -1) registry_.CloseKey(handle_);
  }
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  bool Open() const { return handle_ != -1; }
  int32_t Handle() const { return handle_; }
  // Nil when the value is missing or not one whole cell.
  TCellHolder ReadCell(const std::string& name) {
    if (!Open()) return TCellHolder();
    const int32_t size = registry_.GetDataSize(handle_, name);
    return size < 0 ? TCellHolder() : ReadWholeCell(registry_, handle_, name, size);
  }
  void WriteCell(const std::string& name, const PCell cell) {
    if (!registry_.WriteBuffer(handle_, name, CellSize(cell), cell)) throw ERegistry("Не удалось записать ячейку");
  }

private:
  TAbstractRegistry& registry_;
  int32_t handle_;
};

// Base "Scenario", guid "Forms" and type 12 give Scenario\Forms\12; the form number is then a
// value name within that key.
std::string ResourceKey(const std::string& base, const std::string& guid, int32_t type_id) {
  return Format("%s\\%s\\%d", base.c_str(), guid.c_str(), type_id);
}

// Guid "Forms", type 12 and form 3 give \Forms\12\3_res.qxo.
std::string ResourcePath(const std::string& guid, int32_t type_id, int32_t form_id) {
  return Format("\\%s\\%d\\%d_res.qxo", guid.c_str(), type_id, form_id);
}

std::string RecordPath(const std::string& guid) { return Format("\\%s_conf.qxo", guid.c_str()); }

// Shared end of both LoadConfiguration methods. The blob stays with the caller's holder, as the
// fields are copied out of it. Store and Parent are left null for the caller to set.
std::unique_ptr<TFROldConfiguration> ConfigurationFrom(const PCell blob, const std::string& guid) {
  if (blob == nullptr) RaiseError(Format("Конфигурация %s не найдена", guid.c_str()));
  auto configuration = std::make_unique<TFROldConfiguration>();
  configuration->LoadFromBlob(blob);
  return configuration;
}

}  // namespace

// --- TFROldConfiguration ---

TFROldConfiguration::~TFROldConfiguration() {
  // Takes the owned subtree down while this object's other fields are still alive, since the
  // children's Parent pointers lead here.
  Children.clear();
}

void TFROldConfiguration::LoadFromBlob(const PCell blob) {
  // Checked before anything is read, so a damaged blob raises with all fields still at their
  // former values.
  ObjValidate(blob);
  TObjMaker maker(blob, false);
  auto text = [&](std::string_view name) {
    const PCell cell = TComponentSaver::ReadNamedValue(maker, name);
    return cell != nullptr ? CellToStr(cell) : std::string();
  };
  Name = text("Name");
  GUID = text("GUID");
  ParentGUID = text("ParentGUID");
  const PCell type = TComponentSaver::ReadNamedValue(maker, "Type");
  Type = type != nullptr ? CellToInt(type) : 0;
}

TCellHolder TFROldConfiguration::SaveToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(maker, "Name", StrCell(Name));
  TComponentSaver::WriteNamedValue(maker, "GUID", StrCell(GUID));
  TComponentSaver::WriteNamedValue(maker, "ParentGUID", StrCell(ParentGUID));
  TComponentSaver::WriteNamedValue(maker, "Type", IntCell(Type));
  return TCellHolder(maker.ExtractObj(true));
}

// The owning pointer lies in the old parent's Children and is taken from there, replacing any self
// passed in. A root has no such entry, so its owner must hand it over as self. Moving C from A to
// B takes the pointer out of A, pushes it onto B and returns null; moving C to no parent returns
// the pointer, and dropping that result destroys C.
std::unique_ptr<TFROldConfiguration> TFROldConfiguration::SetParent(TFROldConfiguration* parent,
                                                                    std::unique_ptr<TFROldConfiguration> self) {
  if (Parent != nullptr) {
    for (auto it = Parent->Children.begin(); it != Parent->Children.end(); ++it) {
      if (it->get() != this) continue;
      // Moved out before the erase, which would otherwise destroy this very object.
      self = std::move(*it);
      Parent->Children.erase(it);
      break;
    }
  }
  Parent = parent;
  if (parent == nullptr) return self;
  if (self) parent->Children.push_back(std::move(self));
  return nullptr;
}

// --- TFROldStoreReg ---

void TFROldStoreReg::SaveResource(int32_t type_id, int32_t form_id, const std::string& guid, const PCell blob) {
  TRegKey key(registry_, ResourceKey(BaseKey, guid, type_id), true);
  const std::string name = std::to_string(form_id);
  TCellHolder stored(key.ReadCell(name));
  // Sizes are compared first, because memcmp over the new blob's length would run past the end of
  // a shorter stored cell.
  if (stored.get() != nullptr && CellSize(stored.get()) == CellSize(blob) &&
      std::memcmp(stored.get(), blob, static_cast<size_t>(CellSize(blob))) == 0)
    return;
  key.WriteCell(name, blob);
}

PCell TFROldStoreReg::LoadResource(int32_t type_id, int32_t form_id, const std::string& guid) {
  TRegKey key(registry_, ResourceKey(BaseKey, guid, type_id), false);
  return key.ReadCell(std::to_string(form_id)).release();
}

void TFROldStoreReg::DeleteResource(int32_t type_id, int32_t form_id, const std::string& guid) {
  TRegKey key(registry_, ResourceKey(BaseKey, guid, type_id), false);
  // A missing key or value is passed over in silence, so a repeated deletion is no error.
  if (key.Open() && registry_.GetDataSize(key.Handle(), std::to_string(form_id)) >= 0)
    registry_.DeleteValue(key.Handle(), std::to_string(form_id));
}

bool TFROldStoreReg::ResourceExists(int32_t type_id, int32_t form_id, const std::string& guid) {
  TRegKey key(registry_, ResourceKey(BaseKey, guid, type_id), false);
  return key.Open() && registry_.GetDataSize(key.Handle(), std::to_string(form_id)) >= 0;
}

void TFROldStoreReg::ListConfigurations(TStringList& list) {
  TRegKey key(registry_, BaseKey, false);
  if (!key.Open()) return;
  // At least one character and no underscore before the suffix: "A1F_conf" yields A1F, while
  // "_conf" and "A_1_conf" yield nothing.
  TRegExpr expression("^([^_]+)_conf$");
  TRegSearchRec rec;
  std::string guid;
  for (bool found = registry_.FindFirst(key.Handle(), rec); found; found = registry_.FindNext(rec))
    if ((rec.Kind & rkKindMask) != rkKey && ConfigurationName(expression, rec.Name, guid)) list.Add(guid);
}

std::unique_ptr<TFROldConfiguration> TFROldStoreReg::LoadConfiguration(const std::string& guid) {
  TRegKey key(registry_, BaseKey, false);
  // A missing base key and a missing value both arrive as nil and raise the same not-found error.
  TCellHolder blob(key.ReadCell(guid + "_conf"));
  return ConfigurationFrom(blob.get(), guid);
}

void TFROldStoreReg::SaveConfiguration(const TFROldConfiguration& configuration) {
  TRegKey key(registry_, BaseKey, true);
  TCellHolder blob(configuration.SaveToBlob());
  key.WriteCell(configuration.GUID + "_conf", blob.get());
}

void TFROldStoreReg::DeleteConfiguration(const std::string& guid) {
  TRegKey key(registry_, BaseKey, false);
  if (!key.Open()) return;
  registry_.DeleteValue(key.Handle(), guid + "_conf");
  registry_.DeleteValue(key.Handle(), guid);
}

// --- TFROldStoreGPSS ---

IGpStructuredStorage& TFROldStoreGPSS::Storage() {
  if (!storage_) {
    auto storage = CreateStructuredStorage();
    storage->Initialize(FileName, FileExists(FileName) ? kStgOpenMode : kStgCreateMode);
    // Set only after Initialize has succeeded, so a failed opening leaves the member empty and the
    // next call tries again.
    storage_ = std::move(storage);
  }
  return *storage_;
}

// A pending compaction outlives the closing: the next call that checks the flag opens the file
// again and compacts it.
void TFROldStoreGPSS::Close() { storage_.reset(); }

void TFROldStoreGPSS::CompactIfNeeded() {
  if (!needs_compact_) return;
  Storage().Compact();
  // Cleared last, so a compaction that raises is tried again.
  needs_compact_ = false;
}

PCell TFROldStoreGPSS::ReadCell(const std::string& path) {
  IGpStructuredStorage& storage = Storage();
  if (!storage.FileExists(path)) return nullptr;
  auto file = storage.OpenFile(path, kStgOpenMode);
  return CellLoadFromStream(*file);
}

void TFROldStoreGPSS::WriteCell(const std::string& path, const PCell cell) {
  IGpStructuredStorage& storage = Storage();
  // Made anew: a shorter cell leaves nothing of the former one behind.
  storage.Delete(path);
  auto file = storage.OpenFile(path, kStgCreateMode);
  CellSaveToStream(cell, *file);
}

void TFROldStoreGPSS::SaveResource(int32_t type_id, int32_t form_id, const std::string& guid, const PCell blob) {
  CompactIfNeeded();
  WriteCell(ResourcePath(guid, type_id, form_id), blob);
}

PCell TFROldStoreGPSS::LoadResource(int32_t type_id, int32_t form_id, const std::string& guid) {
  CompactIfNeeded();
  return ReadCell(ResourcePath(guid, type_id, form_id));
}

void TFROldStoreGPSS::DeleteResource(int32_t type_id, int32_t form_id, const std::string& guid) {
  Storage().Delete(ResourcePath(guid, type_id, form_id));
  // Several deletions in a row thus cost one compaction.
  needs_compact_ = true;
}

bool TFROldStoreGPSS::ResourceExists(int32_t type_id, int32_t form_id, const std::string& guid) {
  CompactIfNeeded();
  return Storage().FileExists(ResourcePath(guid, type_id, form_id));
}

void TFROldStoreGPSS::ListConfigurations(TStringList& list) {
  CompactIfNeeded();
  TStringList names;
  Storage().FileNames("\\", names);
  TRegExpr expression("^([^_]+)_conf\\.qxo$");
  std::string guid;
  for (int i = 0; i < names.Count(); ++i)
    if (ConfigurationName(expression, names[i], guid)) list.Add(guid);
}

std::unique_ptr<TFROldConfiguration> TFROldStoreGPSS::LoadConfiguration(const std::string& guid) {
  TCellHolder blob(ReadCell(RecordPath(guid)));
  return ConfigurationFrom(blob.get(), guid);
}

void TFROldStoreGPSS::SaveConfiguration(const TFROldConfiguration& configuration) {
  TCellHolder blob(configuration.SaveToBlob());
  WriteCell(RecordPath(configuration.GUID), blob.get());
}

void TFROldStoreGPSS::DeleteConfiguration(const std::string& guid) {
  IGpStructuredStorage& storage = Storage();
  storage.Delete(RecordPath(guid));
  // The trailing separator names the folder that holds the configuration's resources.
  storage.Delete("\\" + guid + "\\");
}

}  // namespace qx
