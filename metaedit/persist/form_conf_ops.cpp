/*
 * Copies, deletes, compares and reads single forms across configurations, going through the
 * manager for the entries. The loaders share one pattern: a cell read from the manager is held in
 * a TCellHolder and parsed into a fresh object, and a missing cell gives nullptr, which the other
 * functions test to choose their path. Copying and deleting change the stored entries first and
 * drop the object model's form caches last. Class declarations are read through the manager but
 * written straight to the configuration's store.
 */
#include "metaedit/persist/form_conf_ops.h"

#include <algorithm>

#include "foundation/cells/blob.h"
#include "model/declared/declaration.h"
#include "model/om/om_global.h"
#include "platform/format.h"

namespace qx {

namespace {

void DropClassForms() {
  if (TOMGlobal* global = OMGlobal()) global->DropFormCaches();
}

}  // namespace

void CopyFormToConfiguration(TFRConfManager& manager, const std::string& src_guid, const std::string& dest_guid,
                             const TFormResKey& key, bool keep_history) {
  for (TFormEntryKind kind : {fekDecl, fekRes, fekHistory}) {
    // The destination's own history, if it has one, stays as it is.
    if (kind == fekHistory && keep_history) continue;
    TCellHolder entry(manager.ReadEntry(kind, key, src_guid));
    // An entry the source lacks is skipped, so the destination's entry of that kind is left in
    // place.
    if (entry.get() == nullptr) continue;
    if (keep_history && CellType(entry.get()) == ctPacked) entry.reset(CellUnpack(entry.get()));
    manager.WriteEntry(kind, key, dest_guid, entry.get());
  }
  if (std::unique_ptr<TFormTypeDecl> source = LoadTypeDecl(manager, src_guid, key.ClassKey)) {
    std::unique_ptr<TFormTypeDecl> dest = LoadTypeDecl(manager, dest_guid, key.ClassKey);
    // A destination without a class declaration starts from a blank one, which then gets only the
    // defaults matched below.
    if (!dest) dest = std::make_unique<TFormTypeDecl>();
    bool set = false;
    const std::pair<const TGUID*, TGUID*> pairs[] = {{&source->NewFormGUID, &dest->NewFormGUID},
                                                     {&source->EditFormGUID, &dest->EditFormGUID},
                                                     {&source->ListFormGUID, &dest->ListFormGUID},
                                                     {&source->ViewFormGUID, &dest->ViewFormGUID}};
    for (const auto& [from, to] : pairs) {
      // Only defaults that name the copied form move over. If it is the source's New and List
      // form, those two change and the destination's Edit and View defaults stay.
      if (*from != key.FormGUID) continue;
      *to = key.FormGUID;
      set = true;
    }
    // Without a match nothing is saved, so a destination with no class declaration does not gain
    // an empty one.
    if (set) SaveTypeDecl(manager, dest_guid, key.ClassKey, *dest);
  }
  DropClassForms();
}

void DeleteFormFromConfiguration(TFRConfManager& manager, const std::string& conf_guid, const TFormResKey& key) {
  for (TFormEntryKind kind : {fekDecl, fekRes, fekHistory}) manager.DeleteEntry(kind, key, conf_guid);
  DropClassForms();
}

TFormHistoryRelation CompareFormHistories(TFRConfManager& manager, const std::string& conf_a,
                                          const std::string& conf_b, const TFormResKey& key) {
  std::unique_ptr<TFormHistory> histories[2];
  const std::string* confs[2] = {&conf_a, &conf_b};
  for (int i = 0; i < 2; ++i) {
    histories[i] = LoadFormHistory(manager, *confs[i], key);
    if (histories[i]) continue;
    // The first configuration lacking a history decides the answer, so B is not looked at when A
    // has none.
    return LoadFormDecl(manager, *confs[i], key) ? fhrNoHistory : fhrNoForm;
  }
  const std::vector<TFormHistoryRec>& a = histories[0]->Items;
  const std::vector<TFormHistoryRec>& b = histories[1]->Items;
  // With 3 records in A and 5 in B, the first 3 are compared; if they match, the sizes decide and
  // the answer is fhrBNewer.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i)
    if (!SameHistoryRec(a[i], b[i])) return fhrDiffer;
  if (a.size() == b.size()) return fhrEqual;
  return a.size() > b.size() ? fhrANewer : fhrBNewer;
}

std::unique_ptr<TFormDecl> LoadFormDecl(TFRConfManager& manager, const std::string& conf_guid, const TFormResKey& key) {
  TCellHolder blob(manager.ReadEntry(fekDecl, key, conf_guid));
  if (blob.get() == nullptr) return nullptr;
  auto decl = std::make_unique<TFormDecl>();
  decl->LoadFromBlob(blob.get());
  return decl;
}

std::unique_ptr<TFormHistory> LoadFormHistory(TFRConfManager& manager, const std::string& conf_guid,
                                              const TFormResKey& key) {
  TCellHolder blob(manager.ReadEntry(fekHistory, key, conf_guid));
  if (blob.get() == nullptr) return nullptr;
  auto history = std::make_unique<TFormHistory>();
  history->LoadFromBlob(blob.get());
  return history;
}

void FormCaption(TFRConfManager& manager, const std::string& conf_guid, const TFormResKey& key, std::string& text) {
  TType* type = MDecl() == nullptr ? nullptr : MDecl()->TypeByID(key.ClassKey);
  std::unique_ptr<TFormDecl> decl = LoadFormDecl(manager, conf_guid, key);
  // A missing class or declaration leaves its side of the dot empty; with both missing the text is
  // just ".".
  text = Format("%s.%s", type != nullptr ? type->Name.c_str() : "", decl ? decl->Name.c_str() : "");
}

std::unique_ptr<TFormTypeDecl> LoadTypeDecl(TFRConfManager& manager, const std::string& conf_guid, int32_t idt) {
  TCellHolder blob(manager.ReadClassDecl(idt, conf_guid));
  if (blob.get() == nullptr) return nullptr;
  auto decl = std::make_unique<TFormTypeDecl>();
  decl->LoadFromBlob(blob.get());
  return decl;
}

void SaveTypeDecl(TFRConfManager& manager, const std::string& conf_guid, int32_t idt, const TFormTypeDecl& decl) {
  TFRConfiguration* conf = manager.GetConfiguration(conf_guid);
  // A configuration whose type keeps no store has nowhere to write, so the call returns without
  // saving.
  if (conf->Store == nullptr) return;
  TCellHolder blob(decl.ToBlob());
  // The path needs the real GUID: conf_guid may be empty, meaning the current configuration.
  conf->Store->WriteClassDecl(idt, blob.get(), conf->GUID);
}

}  // namespace qx
