/*
 * Brings form configurations from version 1 through 2 to 3 by replacing the GUID of a form that
 * redefines an inherited one with the GUID of the form it redefines. The convert map, loaded from
 * the current store on first use, and the declaration's form slots together yield the override
 * map, which both corrections look GUIDs up in. ForEachConfiguration feeds each correction the
 * configurations of the current store and of the forms folder, and a correction passes over those
 * not at the version it expects. So RunCorrection2 has to come before RunCorrection3. The run
 * state and the convert map are file-wide, and the paths in the state must be set before the first
 * store access.
 */
#include "metaedit/persist/scenario_correct.h"

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/startup/long_job.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/forms/form_decls.h"
#include "model/forms/form_value_walk.h"
#include "model/om/om_addresses.h"
#include "platform/files.h"
#include "platform/format.h"

namespace qx {

namespace {

constexpr char kCommonLog[] = "ScenarioCorrectCommon";
constexpr char kCorrect2Log[] = "ScenarioCorrect2";
constexpr char kCorrect3Log[] = "ScenarioCorrect3";
constexpr char kBaseGUID[] = "Forms";
// 0.01 ms as a fraction of a day.
constexpr double kStampStep = 1.0 / 8640000000.0;

TCorrectGlobalConf g_conf;
// Null until GetConvertMap loads it, which is also how SaveConvertMap knows that there is nothing
// to write.
std::unique_ptr<TConvertMap> g_map;

// The form GUIDs of the kind's entries of the class in the configuration.
std::vector<TGUID> ListedForms(TFRConfiguration& conf, TFormEntryKind kind, int32_t idt) {
  TStringList names;
  conf.Store->ListEntries(kind, idt, names, conf.GUID);
  std::vector<TGUID> guids;
  for (int i = 0; i < names.Count(); ++i) {
    TGUID guid{};
    // Entry names that do not parse as a GUID are skipped, so the result can be shorter than the
    // store's list.
    if (HexToGUID(names[i], guid)) guids.push_back(guid);
  }
  return guids;
}

// An entry already copied to its base GUID and waiting for deletion. Deletion is put off until the
// copying for the whole configuration is done, so an exception during copying leaves the source
// entries in place.
struct TResDelRec {
  TFormEntryKind Kind;
  TFormResKey FormKey;
};

// Correction 2's first pass for one form: the redefining form's entries copied to the base GUID.
void MoveOverridingForm(TFRConfiguration& conf, const TC2Map& map, const TFormResKey& key,
                        std::vector<TResDelRec>& pending) {
  TC2MapRec* rec = map.FindByGUID(key.FormGUID);
  if (rec == nullptr) return;
  TFRStoreCustom& store = *conf.Store;
  // The class key stays the same and just the GUID changes, so the copy lands beside the class's
  // other forms and not on the ancestor's own entry.
  TFormResKey base{key.ClassKey, rec->BaseGUID};
  TCellHolder decl_blob(store.ReadEntry(fekDecl, key, conf.GUID));
  // Without a declaration nothing is copied or queued, so the form's history and resource also
  // stay under the old GUID.
  if (decl_blob.get() == nullptr) {
    TSysLog::WriteTo(kCorrect2Log, "Декларация не получена");
    return;
  }
  TFormDecl decl;
  decl.LoadFromBlob(decl_blob.get());
  // The declaration carries its own GUID inside the blob and must be rewritten to agree with the
  // new key; history and resource are copied as they are.
  decl.GUID = rec->BaseGUID;
  TCellHolder moved(decl.ToBlob());
  store.WriteEntry(fekDecl, base, conf.GUID, moved.get());
  pending.push_back({fekDecl, key});
  const struct {
    TFormEntryKind kind;
    const char* missing;
  } copies[] = {{fekHistory, "История формы не получена"}, {fekRes, "Ресурс формы не получен"}};
  for (const auto& copy : copies) {
    TCellHolder entry(store.ReadEntry(copy.kind, key, conf.GUID));
    // A missing history or resource is logged and does not stop the other one from being moved.
    if (entry.get() == nullptr) {
      TSysLog::WriteTo(kCorrect2Log, copy.missing);
      continue;
    }
    store.WriteEntry(copy.kind, base, conf.GUID, entry.get());
    pending.push_back({copy.kind, key});
  }
}

// Works in two passes: the first moves redefining forms to their base GUIDs, the second stamps
// declarations and rewrites addresses in resources. The second pass lists the forms again, after
// the deletions, so it meets the moved forms under their new GUIDs.
void CorrectConfiguration2(TFRConfiguration& conf, const TC2Map& map) {
  if (conf.Version != 1) return;
  TFRStoreCustom& store = *conf.Store;
  const std::vector<TType*> classes = LiveClasses();
  std::vector<TResDelRec> pending;
  for (TType* type : classes)
    for (const TGUID& guid : ListedForms(conf, fekDecl, type->IDT))
      MoveOverridingForm(conf, map, {type->IDT, guid}, pending);
  for (const TResDelRec& rec : pending) store.DeleteEntry(rec.Kind, rec.FormKey, conf.GUID);
  pending.clear();

  TConvertMap& convert = GetConvertMap();
  // Stamps start at the run's time and grow by kStampStep, so unconverted forms keep the order in
  // which they are listed. With a day count near 45000 a double resolves about 7e-12, well below
  // the step of about 1.16e-10, so neighbouring stamps stay distinct.
  double stamp = CorrectGlobalConf().Time;
  for (TType* type : classes) {
    for (const TGUID& guid : ListedForms(conf, fekDecl, type->IDT)) {
      const TFormResKey key{type->IDT, guid};
      // Converted forms keep their old order (the form number), before every form made later.
      double value = 0;
      // A moved form is found here through the base form's record. Its form number is the same,
      // because BuildOverrideMap pairs records with equal IDF. Form number 7, for instance, gives
      // the stamp 7.0, far below a present-day time.
      if (TCVMapRec* rec = convert.FindByGUID(guid)) {
        value = rec->IDF;
      } else {
        value = stamp;
        stamp += kStampStep;
      }
      TCellHolder decl_blob(store.ReadEntry(fekDecl, key, conf.GUID));
      if (decl_blob.get() != nullptr) {
        TFormDecl decl;
        decl.LoadFromBlob(decl_blob.get());
        // A stamp that is already there is kept. The declaration is handled before the resource,
        // so a form whose resource is missing still gets its stamp.
        if (decl.CreateTime == 0) {
          decl.CreateTime = value;
          TCellHolder written(decl.ToBlob());
          store.WriteEntry(fekDecl, key, conf.GUID, written.get());
        }
      }
      TCellHolder resource(store.ReadEntry(fekRes, key, conf.GUID));
      if (resource.get() == nullptr) {
        TSysLog::WriteTo(kCorrect2Log, "Ресурс формы не получен");
        continue;
      }
      // Addresses in any form may point to a moved one, so resources of forms that were not moved
      // themselves go through the walker too.
      TCellHolder remapped(RewriteValueCells(resource.get(), nullptr, [&map](TCustomValue& v, TObject*, PCell& r) {
        RemapOverriddenFormAddr(map, v, r);
      }));
      store.WriteEntry(fekRes, key, conf.GUID, remapped.get());
    }
  }
  // The version is stored after the forms have been handled; if an exception ends the work
  // earlier, the stored version is not raised and the next run takes the configuration up again.
  conf.Version = 2;
  store.WriteConfiguration(conf);
  store.Pack();
}

void CorrectConfiguration3(TFRConfiguration& conf, const TC2Map& map) {
  if (conf.Version != 2) return;
  TFRStoreCustom& store = *conf.Store;
  for (TType* type : LiveClasses()) {
    TCellHolder blob(store.ReadClassDecl(type->IDT, conf.GUID));
    if (blob.get() == nullptr) continue;
    TFormTypeDecl decl;
    decl.LoadFromBlob(blob.get());
    bool replaced = false;
    // The loop runs over pointers into decl, so an assignment through guid changes the declaration
    // that is written below.
    for (TGUID* guid : {&decl.NewFormGUID, &decl.EditFormGUID, &decl.ListFormGUID, &decl.ViewFormGUID}) {
      // A map record can hold a null GUID, since LoadFromBlob leaves it null when the cell is
      // absent. The second test keeps an unset default form from matching such a record and
      // turning into a real one.
      if (TC2MapRec* rec = map.FindByGUID(*guid); rec != nullptr && *guid != GUID_NULL) {
        *guid = rec->BaseGUID;
        replaced = true;
      }
    }
    if (!replaced) continue;
    TCellHolder written(decl.ToBlob());
    store.WriteClassDecl(type->IDT, written.get(), conf.GUID);
    TSysLog::WriteTo(kCorrect3Log,
                     "Произведена корректировка форм по умолчанию в классе \"" + type->Name + "\"");
  }
  conf.Version = 3;
  store.WriteConfiguration(conf);
}

}  // namespace

TCorrectGlobalConf& CorrectGlobalConf() { return g_conf; }

std::vector<TType*> LiveClasses() {
  std::vector<TType*> classes;
  TDeclaration* decl = MDecl();
  if (decl == nullptr) return classes;
  TType* cursor = nullptr;
  // NextType moves the cursor itself, and a null cursor starts the walk.
  while (decl->NextType(cursor))
    if (cursor->IsClass() && !cursor->Deleted) classes.push_back(cursor);
  return classes;
}

// --- TConvertMap ---

TCVMapRec* TConvertMap::FindByForm(int32_t idt, int32_t idf) const {
  for (const auto& rec : Items)
    if (rec->IDT == idt && rec->IDF == idf) return rec.get();
  return nullptr;
}

TCVMapRec* TConvertMap::FindByUID(int32_t uid) const {
  for (const auto& rec : Items)
    if (rec->UID == uid) return rec.get();
  return nullptr;
}

TCVMapRec* TConvertMap::FindByGUID(const TGUID& guid) const {
  for (const auto& rec : Items)
    if (rec->GUID == guid) return rec.get();
  return nullptr;
}

// Does not look for duplicates; the Find methods return the first match, so an earlier record
// wins. The returned pointer stays valid while Items grows, because the vector holds owning
// pointers and not the records themselves.
TCVMapRec* TConvertMap::Add(int32_t idt, const TGUID& guid, int32_t uid, int32_t idf) {
  auto rec = std::make_unique<TCVMapRec>();
  rec->IDT = idt;
  rec->GUID = guid;
  rec->UID = uid;
  rec->IDF = idf;
  Items.push_back(std::move(rec));
  return Items.back().get();
}

void TConvertMap::LoadFromBlob(const PCell blob) {
  ObjValidate(blob);
  TObjMaker maker = TObjMaker::CreateOn(blob, false);
  TMakerLevel list(maker, 1);
  const int32_t count = maker.FieldCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel level(maker, i);
    TGUID guid{};
    if (const PCell cell = maker.GetCell(4); cell != nullptr) CellToGUID(cell, guid);
    // The stored fields are 1 IDT, 2 IDF, 3 UID and 4 GUID, while Add takes uid before idf, hence
    // field 3 ahead of field 2. SaveToBlob must keep the same numbers.
    Add(maker.GetInt(1), guid, maker.GetInt(3), maker.GetInt(2));
  }
}

PCell TConvertMap::SaveToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  {
    TMakerLevel list(maker, 1);
    for (size_t i = 0; i < Items.size(); ++i) {
      const TCVMapRec& rec = *Items[i];
      // Stored records are numbered from 1, so Items[0] goes to level 1, as LoadFromBlob expects.
      TMakerLevel level(maker, static_cast<int32_t>(i + 1));
      maker.PutInt(1, rec.IDT);
      maker.PutInt(2, rec.IDF);
      maker.PutInt(3, rec.UID);
      maker.PutValue(4, GUIDCell(rec.GUID));
    }
  }
  return maker.ExtractObj(true);
}

TConvertMap& GetConvertMap() {
  if (!g_map) {
    // The map is filled locally and published last, so a failed load leaves g_map null and the
    // next call tries again instead of using a partial map.
    auto map = std::make_unique<TConvertMap>();
    TCellHolder stored(OpenCurrentStore().ReadConvMap());
    if (stored.get() != nullptr) map->LoadFromBlob(stored.get());
    g_map = std::move(map);
  }
  return *g_map;
}

void SaveConvertMap() {
  if (!g_map) return;
  // Emptying g_map before the write lets the local pointer free the map even on an exception. A
  // later GetConvertMap reads the store again.
  std::unique_ptr<TConvertMap> map = std::move(g_map);
  TCellHolder blob(map->SaveToBlob());
  OpenCurrentStore().WriteConvMap(blob.get());
}

TFRStoreGPSS& OpenCurrentStore() {
  // StoreFile is read just at this first opening; changing it later has no effect until
  // ResetCorrectGlobalConf drops the store.
  if (!g_conf.Store) g_conf.Store = std::make_unique<TFRStoreGPSS>(g_conf.StoreFile);
  return *g_conf.Store;
}

void ResetCorrectGlobalConf() {
  g_map.reset();
  g_conf = TCorrectGlobalConf();
}

// --- the override map ---

TC2MapRec* TC2Map::FindByGUID(const TGUID& guid) const {
  for (const auto& rec : Items)
    if (rec->FormGUID == guid) return rec.get();
  return nullptr;
}

// Searches the ancestors depth first, in their listed order. A parent that has the slot as a base
// is the answer, one without the slot or with a hole is skipped, and one that inherits or
// redefines it is searched in turn. If class C redefines slot 3 of B, and B redefines it from A
// where it is a base, the result for C is A, not B.
TType* RedefinitionRoot(TType* type, int32_t idf) {
  for (int32_t i = 1; i <= type->Ancestors.Count(); ++i) {
    TType* parent = type->Ancestors.Items(i);
    if (parent == nullptr || !parent->Resources->InRange(idf)) continue;
    const uint8_t state = parent->Resources->StateOf(idf);
    if (state == rrsBase) return parent;
    if (state == rrsHole) continue;
    if (TType* root = RedefinitionRoot(parent, idf)) return root;
  }
  return nullptr;
}

std::unique_ptr<TC2Map> BuildOverrideMap() {
  auto map = std::make_unique<TC2Map>();
  TConvertMap& convert = GetConvertMap();
  TDeclaration* decl = MDecl();
  for (const auto& rec : convert.Items) {
    TType* type = decl == nullptr ? nullptr : decl->TypeByID(rec->IDT);
    // An unknown class or a form number outside its slots counts as a hole, so it is logged and
    // skipped below.
    const uint8_t state =
        type != nullptr && type->Resources->InRange(rec->IDF) ? type->Resources->StateOf(rec->IDF) : static_cast<uint8_t>(rrsHole);
    if (state == rrsInherited || state == rrsHole) {
      TSysLog::WriteTo(kCommonLog, Format("Неожиданное состояние формы %d.%d", rec->IDT, rec->IDF));
      continue;
    }
    // What passes here without being redefined needs no entry, as such a form keeps its own GUID.
    if (state != rrsRedefined) continue;
    TType* root = RedefinitionRoot(type, rec->IDF);
    if (root == nullptr) {
      TSysLog::WriteTo(kCommonLog,
                       Format("Почему-то не найден предок переопределенной формы %d.%d", rec->IDT, rec->IDF));
      continue;
    }
    // A redefinition keeps the slot number: if form 12.3 has its root in class 5, the record
    // looked up is 5.3, and its GUID becomes the base GUID.
    TCVMapRec* base = convert.FindByForm(root->IDT, rec->IDF);
    if (base == nullptr) {
      TSysLog::WriteTo(kCommonLog,
                       Format("Не найдена запись к карте конвертации формы %d.%d", root->IDT, rec->IDF));
      continue;
    }
    auto item = std::make_unique<TC2MapRec>();
    item->FormGUID = rec->GUID;
    // Points into the convert map without owning the record, so the override map must not be used
    // after SaveConvertMap or ResetCorrectGlobalConf has freed that map.
    item->MapRec = rec.get();
    item->BaseGUID = base->GUID;
    map->Items.push_back(std::move(item));
  }
  return map;
}

void RemapOverriddenFormAddr(const TC2Map& map, TCustomValue& value, PCell& replacement) {
  auto* addr = dynamic_cast<TOMFormAddr*>(&value);
  if (addr == nullptr || addr->IsText || !addr->IsValid()) return;
  TC2MapRec* rec = map.FindByGUID(addr->FormGUID);
  if (rec == nullptr) return;
  // The visited value is left untouched. A changed clone goes out as a cell whose ownership passes
  // to replacement, which the early returns leave as it was.
  std::unique_ptr<TOMFormAddr> remapped = addr->Clone();
  remapped->FormGUID = rec->BaseGUID;
  replacement = remapped->ToCell().release();
}

// --- the run over the configurations ---

void ForEachConfiguration(const std::function<void(TFRConfiguration&)>& callback) {
  TFRStoreGPSS& store = OpenCurrentStore();
  TStringList listed;
  store.ListConfigurations(listed);
  // The list was taken before the callback, so a base configuration that the callback stores is
  // not visited a second time below. Until a callback writes it, it exists just in memory.
  if (listed.IndexOf(kBaseGUID) < 0) {
    TFRConfiguration base;
    base.GUID = kBaseGUID;
    base.Name = "Базовая конфигурация";
    base.Version = 1;
    base.Type = kConfInMainStore;
    base.Store = &store;
    callback(base);
  }
  for (int i = 0; i < listed.Count(); ++i) {
    std::unique_ptr<TFRConfiguration> conf = store.ReadConfiguration(listed[i]);
    if (!conf) continue;
    conf->Store = &store;
    callback(*conf);
  }
  for (const TDirEntry& entry : ListDirectory(CorrectGlobalConf().FormsFolder, "*.stg")) {
    if (entry.is_dir) continue;
    TFRStoreGPSS other(PathCombine(CorrectGlobalConf().FormsFolder, entry.name));
    TStringList names;
    other.ListConfigurations(names);
    for (int i = 0; i < names.Count(); ++i) {
      std::unique_ptr<TFRConfiguration> conf = other.ReadConfiguration(names[i]);
      if (!conf) continue;
      // The configuration borrows the store, which is closed at the end of this file's turn, so a
      // callback must not keep either of them.
      conf->Store = &other;
      callback(*conf);
    }
  }
}

void RunCorrection2() {
  TLongJob job("D48674074CB4482490F288997F7B22AE", "Коррект-ка сценария #2", kJobTimed, 0, 0);
  std::unique_ptr<TC2Map> map;
  ForEachConfiguration([&map](TFRConfiguration& conf) {
    if (conf.Version != 1) return;
    // Built for the first configuration that needs it and then reused. When none is at version 1,
    // the convert map is not read on this account.
    if (!map) map = BuildOverrideMap();
    CorrectConfiguration2(conf, *map);
  });
}

void RunCorrection3() {
  TLongJob job("E461D6E8B34E49D69766C0ECFBA18BA8", "Коррект-ка сценария #3", kJobTimed, 0, 0);
  std::unique_ptr<TC2Map> map;
  ForEachConfiguration([&map](TFRConfiguration& conf) {
    if (conf.Version != 2) return;
    // Correction 2 does not alter the convert map, so rebuilding from it gives the same
    // redefinitions, now applied to the default forms.
    if (!map) map = BuildOverrideMap();
    CorrectConfiguration3(conf, *map);
  });
}

}  // namespace qx
