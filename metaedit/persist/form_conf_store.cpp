#include "metaedit/persist/form_conf_store.h"

#include "foundation/cells/blob.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/startup/long_job.h"
#include "platform/files.h"
#include "platform/format.h"

namespace qx {

// --- TFRConfiguration ---

TCellHolder TFRConfiguration::SaveToCell() const {
  TObjMaker maker = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(maker, "Version", IntCell(Version));
  TComponentSaver::WriteNamedValue(maker, "Name", StrCell(Name));
  TComponentSaver::WriteNamedValue(maker, "GUID", StrCell(GUID));
  TComponentSaver::WriteNamedValue(maker, "ParentGUID", StrCell(ParentGUID));
  TComponentSaver::WriteNamedValue(maker, "Type", IntCell(Type));
  return TCellHolder(maker.ExtractObj(true));
}

void TFRConfiguration::LoadFromCell(const PCell record) {
  ObjValidate(record);
  TObjMaker maker(record, false);
  auto int_value = [&](std::string_view name) {
    const PCell cell = TComponentSaver::ReadNamedValue(maker, name);
    // A record without "Version" therefore gives 0, not the kConfVersion a new object starts with,
    // and one without "Type" counts as kConfInMainStore.
    return cell != nullptr ? CellToInt(cell) : 0;
  };
  auto text_value = [&](std::string_view name) {
    const PCell cell = TComponentSaver::ReadNamedValue(maker, name);
    return cell != nullptr ? CellToStr(cell) : std::string();
  };
  Version = int_value("Version");
  Name = text_value("Name");
  GUID = text_value("GUID");
  ParentGUID = text_value("ParentGUID");
  Type = static_cast<uint8_t>(int_value("Type"));
}

// --- TFRStoreGPSS ---

namespace {

// The record lies beside the configuration's folder, not in it, so removing a configuration takes
// two deletions.
std::string RecordPath(const std::string& guid) { return "\\" + guid + "_conf.qxo"; }
std::string ClassFolder(const std::string& guid, int32_t class_key) { return Format("\\%s\\%d", {guid, class_key}); }
std::string KindFolder(const std::string& guid, int32_t class_key, TFormEntryKind kind) {
  return ClassFolder(guid, class_key) + "\\" + std::string(FormEntryKindText(kind));
}
// For configuration "Forms", class key 42 and a resource this gives "\Forms\42\res\", then the
// form GUID in hexadecimal and ".qxo".
std::string EntryPath(TFormEntryKind kind, const TFormResKey& key, const std::string& guid) {
  return KindFolder(guid, key.ClassKey, kind) + "\\" + GUIDToHex(key.FormGUID) + ".qxo";
}
const char kConvMapPath[] = "\\conv_map";
const char kConfSuffix[] = "_conf.qxo";

// Depth first; true when the folder holds no file and every subfolder was removable. Removable
// subfolders are deleted on the way.
bool RemoveEmptyFolders(IGpStructuredStorage& storage, const std::string& folder) {
  TStringList names;
  storage.FolderNames(folder, names);
  bool removable = true;
  for (int i = 0; i < names.Count(); ++i) {
    const std::string sub = folder + names[i] + "\\";
    // Children are settled before their parent, so a chain of empty folders goes in one pass. One
    // file deep down keeps every folder above it, while empty siblings are still deleted. The
    // starting folder itself is left to the caller.
    if (RemoveEmptyFolders(storage, sub)) storage.Delete(sub);
    else removable = false;
  }
  storage.FileNames(folder, names);
  return removable && names.Count() == 0;
}

}  // namespace

IGpStructuredStorage& TFRStoreGPSS::Storage() {
  if (!storage_) {
    auto storage = CreateStructuredStorage();
    storage->Initialize(file_name_, qx::FileExists(file_name_) ? kStgOpenMode : kStgCreateMode);
    // The member is set only after Initialize succeeds; if that raises, storage_ stays empty and
    // the next call tries again.
    storage_ = std::move(storage);
  }
  if (pack_pending_) {
    TLongJob job(kScenarioPackJobId, "Упаковка сценария", kJobTimed, 0, 0);
    storage_->Compact();
    // Cleared after Compact, so a compaction that raises stays pending for the next call.
    pack_pending_ = false;
  }
  return *storage_;
}

PCell TFRStoreGPSS::ReadFile(const std::string& path) {
  IGpStructuredStorage& storage = Storage();
  // A missing file is an ordinary answer, returned as nullptr; callers use it to tell an absent
  // entry from a stored one.
  if (!storage.FileExists(path)) return nullptr;
  auto file = storage.OpenFile(path, kStgOpenMode);
  return CellLoadFromStream(*file);
}

void TFRStoreGPSS::WriteFile(const std::string& path, const PCell cell) {
  {
    // The inner block releases the file object before the flush below. Storage() has also opened
    // the storage by then, so storage_ can be used directly.
    auto file = Storage().OpenFile(path, kStgCreateMode);
    CellSaveToStream(cell, *file);
  }
  storage_->Flush();
}

void TFRStoreGPSS::WriteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid, const PCell cell) {
  WriteFile(EntryPath(kind, key, conf_guid), cell);
}

PCell TFRStoreGPSS::ReadEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) {
  return ReadFile(EntryPath(kind, key, conf_guid));
}

void TFRStoreGPSS::DeleteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) {
  // A run of deletions compacts once, at the next other operation.
  if (!storage_) Storage();
  // Uses storage_ rather than Storage(), which would compact for the deletion before this one and
  // so once per entry in a run.
  storage_->Delete(EntryPath(kind, key, conf_guid));
  pack_pending_ = true;
  storage_->Flush();
}

bool TFRStoreGPSS::EntryExists(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) {
  return Storage().FileExists(EntryPath(kind, key, conf_guid));
}

void TFRStoreGPSS::ListEntries(TFormEntryKind kind, int32_t class_key, TStringList& list, const std::string& conf_guid) {
  IGpStructuredStorage& storage = Storage();
  const std::string folder = KindFolder(conf_guid, class_key, kind);
  // No folder means no entry of this kind was stored for the class; the list is left unchanged.
  if (!storage.FolderExists(folder)) return;
  TStringList names;
  storage.FileNames(folder, names);
  // Names lose their ".qxo", leaving the form GUID text. The class_decl file lies one folder
  // higher and so never appears here.
  for (int i = 0; i < names.Count(); ++i) list.Add(ChangeFileExt(names[i], ""));
}

void TFRStoreGPSS::ListConfigurations(TStringList& list) {
  TStringList names;
  Storage().FileNames("\\", names);
  const std::string_view suffix = kConfSuffix;
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names[i];
    // The suffix has 9 characters, so "Forms_conf.qxo" with 14 yields "Forms". A name that is
    // nothing but the suffix is passed over, as it would give an empty GUID.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string guid = name.substr(0, name.size() - suffix.size());
    // A remaining underscore rules the name out: "A_B_conf.qxo" leaves "A_B", which is not listed.
    if (guid.find('_') == std::string::npos) list.Add(guid);
  }
}

std::unique_ptr<TFRConfiguration> TFRStoreGPSS::ReadConfiguration(const std::string& guid) {
  TCellHolder record(ReadFile(RecordPath(guid)));
  if (record.get() == nullptr) return nullptr;
  // Only the recorded fields are filled; Parent, Children and Store keep their defaults until the
  // caller links the node into a tree.
  auto configuration = std::make_unique<TFRConfiguration>();
  configuration->LoadFromCell(record.get());
  return configuration;
}

void TFRStoreGPSS::WriteConfiguration(const TFRConfiguration& configuration) {
  TCellHolder record(configuration.SaveToCell());
  WriteFile(RecordPath(configuration.GUID), record.get());
}

void TFRStoreGPSS::DeleteConfiguration(const std::string& guid) {
  IGpStructuredStorage& storage = Storage();
  storage.Delete(RecordPath(guid));
  // The trailing backslash names the folder with the configuration's entries and class
  // declarations.
  storage.Delete("\\" + guid + "\\");
  storage.Flush();
}

PCell TFRStoreGPSS::ReadClassDecl(int32_t class_key, const std::string& conf_guid) {
  return ReadFile(ClassFolder(conf_guid, class_key) + "\\class_decl");
}

void TFRStoreGPSS::WriteClassDecl(int32_t class_key, const PCell cell, const std::string& conf_guid) {
  WriteFile(ClassFolder(conf_guid, class_key) + "\\class_decl", cell);
}

PCell TFRStoreGPSS::ReadConvMap() { return ReadFile(kConvMapPath); }

void TFRStoreGPSS::WriteConvMap(const PCell cell) { WriteFile(kConvMapPath, cell); }

void TFRStoreGPSS::Pack() {
  IGpStructuredStorage& storage = Storage();
  TLongJob job(kStorePackJobId, "Упаковка хранилища", kJobIndeterminate, 0, 0);
  // Empty folders go first so that the compaction after it covers the room they took. The result
  // is ignored, since the root is never deleted.
  RemoveEmptyFolders(storage, "\\");
  storage.Compact();
}

int64_t TFRStoreGPSS::FileSize() {
  // The storage must be closed before measuring, as closing can still change the file's length. A
  // pending pack stays marked and runs when the storage is next opened.
  storage_.reset();
  const int64_t size = qx::FileSize(file_name_);
  if (size < 0) throw EInOutError(Format("Не удалось определить размер файла \"%s\"", {file_name_}), errno);
  return size;
}

}  // namespace qx
