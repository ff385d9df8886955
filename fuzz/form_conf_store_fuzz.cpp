// Form configurations from outside. Parts: the configuration store's structured-storage file, then a
// form resource file (".fr" in the "Forms" folder). The store lists and reads every configuration
// record, class declaration and entry it holds, writes, deletes (a pending pack), packs and answers
// its size; the resource file is loaded, saved back and loaded again.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/identifiers/guid_text.h"
#include "fuzz/fuzz_support.h"
#include "metaedit/persist/form_conf_store.h"
#include "metaedit/persist/form_res_files.h"
#include "platform/files.h"
#include "platform/sysutils.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

struct TClassOf {
  std::string guid;
  int32_t class_key;
};

// The configuration folders and their class folders, read through a read-only storage.
std::vector<TClassOf> ClassFolders(const std::string& file) {
  std::vector<TClassOf> found;
  fuzz::Guarded([&] {
    auto storage = CreateStructuredStorage();
    storage->Initialize(file, fmOpenRead | fmShareDenyNone);
    TStringList guids, classes;
    storage->FolderNames("\\", guids);
    for (int i = 0; i < guids.Count() && found.size() < 40; ++i) {
      fuzz::Guarded([&] {
        storage->FolderNames("\\" + guids[i] + "\\", classes);
        for (int k = 0; k < classes.Count() && found.size() < 40; ++k)
          found.push_back({guids[i], StrToIntDef(classes[k], 0)});
      });
    }
  });
  return found;
}

void ReadStore(TFRStoreGPSS& store, const std::vector<TClassOf>& classes) {
  TStringList guids;
  fuzz::Guarded([&] { store.ListConfigurations(guids); });
  for (int i = 0; i < guids.Count() && i < 40; ++i) {
    fuzz::Guarded([&] { (void)store.ReadConfiguration(guids[i]); });
  }
  fuzz::Guarded([&] { TCellHolder map(store.ReadConvMap()); });
  for (const TClassOf& c : classes) {
    fuzz::Guarded([&] { TCellHolder decl(store.ReadClassDecl(c.class_key, c.guid)); });
    for (TFormEntryKind kind : {fekDecl, fekRes, fekHistory}) {
      TStringList forms;
      fuzz::Guarded([&] { store.ListEntries(kind, c.class_key, forms, c.guid); });
      for (int k = 0; k < forms.Count() && k < 20; ++k) {
        TFormResKey key;
        key.ClassKey = c.class_key;
        if (!HexToGUID(forms[k], key.FormGUID)) continue;
        fuzz::Guarded([&] { TCellHolder entry(store.ReadEntry(kind, key, c.guid)); });
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Form resource files live below the start-up folder: the scratch folder here.
  SetStartupDir(g_scratch.Root());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 2);
  const std::string& dir = g_scratch.Fresh();
  const std::string file = dir + "forms.stg";
  if (!fuzz::Part(parts, 0).empty()) fuzz::WriteBytes(file, fuzz::Part(parts, 0));
  const std::vector<TClassOf> classes = ClassFolders(file);
  fuzz::Guarded([&] {
    TFRStoreGPSS store(file);
    ReadStore(store, classes);
    TFormResKey key;
    key.ClassKey = classes.empty() ? 1 : classes.front().class_key;
    HexToGUID("0123456789ABCDEF0123456789ABCDEF", key.FormGUID);
    const std::string guid = classes.empty() ? "{00000000-0000-0000-0000-000000000001}" : classes.front().guid;
    fuzz::Guarded([&] {
      TCellHolder cell(StrCell("форма"));
      store.WriteEntry(fekRes, key, guid, cell.get());
    });
    fuzz::Guarded([&] { store.DeleteEntry(fekRes, key, guid); });
    fuzz::Guarded([&] { (void)store.EntryExists(fekDecl, key, guid); });
    fuzz::Guarded([&] {
      TFRConfiguration configuration;
      configuration.Name = "Проверка";
      configuration.GUID = guid;
      store.WriteConfiguration(configuration);
    });
    fuzz::Guarded([&] { store.Pack(); });
    ReadStore(store, classes);
    fuzz::Guarded([&] { (void)store.FileSize(); });
  });
  // The form resource file.
  TGUID form{};
  HexToGUID("00112233445566778899AABBCCDDEEFF", form);
  fuzz::WriteBytes(FormResFolder() + GUIDToHex(form) + ".fr", fuzz::Part(parts, 1));
  fuzz::Guarded([&] {
    TCellHolder cell = LoadFormResFile(form);
    if (cell.get() == nullptr) return;
    SaveFormResFile(form, cell.release());
    TCellHolder again(LoadFormResFile(form));
  });
  return 0;
}
