#include "metaedit/persist/form_conf_manager.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

const TSysLog& Log() {
  static const TSysLog log("FormResMan");
  return log;
}

// Serves both as the key the base is read and written by and as the GUID that the store scan
// skips.
constexpr char kBaseGUID[] = "Forms";
constexpr char kBaseName[] = "Базовая";

// Base first, then depth first: each configuration before its children, children in list order.
template <class F>
TFRConfiguration* Walk(TFRConfiguration* configuration, const F& matches) {
  if (configuration == nullptr) return nullptr;
  if (matches(*configuration)) return configuration;
  for (auto& child : configuration->Children) {
    if (TFRConfiguration* found = Walk(child.get(), matches)) return found;
  }
  return nullptr;
}

// Climbs the Parent links; a nil configuration gives false.
bool IsAncestorOrSelf(const TFRConfiguration* ancestor, const TFRConfiguration* configuration) {
  for (; configuration != nullptr; configuration = configuration->Parent) {
    if (configuration == ancestor) return true;
  }
  return false;
}

// Moves every configuration of the pool whose ParentGUID is parent's GUID below parent, in pool order,
// each filled the same way before its next sibling is looked for.
void Attach(TFRConfiguration& parent, std::vector<std::unique_ptr<TFRConfiguration>>& pool) {
  for (size_t i = 0; i < pool.size();) {
    if (pool[i] && pool[i]->ParentGUID == parent.GUID) {
      std::unique_ptr<TFRConfiguration> child = std::move(pool[i]);
      // The child leaves the pool before the recursion, so no deeper call can meet it again. The
      // pool shrinks with each match, which also ends the restarts below.
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
      child->Parent = &parent;
      TFRConfiguration& added = *parent.Children.emplace_back(std::move(child));
      Attach(added, pool);
      i = 0;  // the pool changed below us
    } else {
      ++i;
    }
  }
}

void ReadStoreConfigurations(TFRStoreGPSS& store, std::vector<std::unique_ptr<TFRConfiguration>>& pool) {
  TStringList guids;
  store.ListConfigurations(guids);
  for (int i = 0; i < guids.Count(); ++i) {
    // Load reads the base on its own; taking it here too would put a second copy into the pool.
    if (guids[i] == kBaseGUID) continue;
    // A listed GUID that yields no configuration is passed over.
    if (auto configuration = store.ReadConfiguration(guids[i])) {
      configuration->Store = &store;
      pool.push_back(std::move(configuration));
    }
  }
}

}  // namespace

TFRConfManager::TFRConfManager(std::string store_file, std::string folder)
    : store_file_(std::move(store_file)), folder_(std::move(folder)) {
  Load();
}

TFRConfManager::~TFRConfManager() {
  // Configurations hold plain pointers to their stores, so the tree is released before the stores.
  // The current pointer is cleared directly, without SetCurrent, so the change handler does not
  // run during destruction.
  current_ = nullptr;
  base_.reset();
  stores_.clear();
  main_store_.reset();
}

void TFRConfManager::Load() {
  main_store_ = std::make_unique<TFRStoreGPSS>(store_file_);
  base_ = main_store_->ReadConfiguration(kBaseGUID);
  // With no base in the main store, a default one is made and written at once, so the next load
  // finds it.
  if (!base_) {
    base_ = std::make_unique<TFRConfiguration>();
    base_->Name = kBaseName;
    base_->GUID = kBaseGUID;
    base_->Type = kConfInMainStore;
    base_->Version = kConfVersion;
    main_store_->WriteConfiguration(*base_);
  }
  base_->Store = main_store_.get();

  std::vector<std::unique_ptr<TFRConfiguration>> pool;
  ReadStoreConfigurations(*main_store_, pool);
  for (const TDirEntry& entry : ListDirectory(folder_, "*.stg")) {
    if (entry.is_dir) continue;
    const std::string path = IncludeTrailingPathDelimiter(folder_) + entry.name;
    // A file that merely has the extension is skipped before a store is opened on it.
    if (!CreateStructuredStorage()->IsStructuredStorage(path)) continue;
    auto store = std::make_unique<TFRStoreGPSS>(path);
    ReadStoreConfigurations(*store, pool);
    // Moving the unique_ptr leaves the store object where it is, so the Store pointers set while
    // reading stay valid.
    stores_.push_back(std::move(store));
  }
  // A configuration whose chain of parents does not lead to the base, such as two naming each
  // other as parent, stays in the pool and is dropped with it when Load returns.
  Attach(*base_, pool);

  // The deepest type-1 configuration (the first met wins a tie), else the base.
  TFRConfiguration* chosen = nullptr;
  // Starting at -1 lets even depth 0 win, and the strict comparison below keeps the first of equal
  // depth. With A and C below the base and B below A, all of type kConfOwnStore, B is chosen at
  // depth 2.
  int chosen_depth = -1;
  // The lambda receives itself as a parameter because it cannot call itself by its own name.
  auto visit = [&](auto& self, TFRConfiguration& configuration, int depth) -> void {
    if (configuration.Type == kConfOwnStore && depth > chosen_depth) {
      chosen = &configuration;
      chosen_depth = depth;
    }
    for (auto& child : configuration.Children) self(self, *child, depth + 1);
  };
  visit(visit, *base_, 0);
  SetCurrent(chosen != nullptr ? chosen : base_.get());
}

TFRConfiguration* TFRConfManager::FindConfiguration(const std::string& guid) const {
  // Every lookup by GUID passes here, which is what makes an empty GUID mean the current
  // configuration throughout the class.
  const std::string wanted = guid.empty() ? CurrentGUID() : guid;
  return Walk(base_.get(), [&](const TFRConfiguration& c) { return c.GUID == wanted; });
}

// The raising form of FindConfiguration: its result is not nil, so callers use it without a test.
TFRConfiguration* TFRConfManager::GetConfiguration(const std::string& guid) const {
  TFRConfiguration* configuration = FindConfiguration(guid);
  if (configuration == nullptr) RaiseError("Неверный GUID конфигурации");
  return configuration;
}

// Spaces around either name and letter case do not count; among equal names the first in walk
// order is returned.
TFRConfiguration* TFRConfManager::FindConfigurationByName(const std::string& name) const {
  const std::string wanted = Trim(name);
  return Walk(base_.get(), [&](const TFRConfiguration& c) { return AnsiSameText(Trim(c.Name), wanted); });
}

void TFRConfManager::SetCurrent(TFRConfiguration* configuration) {
  // Set before the handler is called, so the handler already sees the new configuration. It is
  // called even when the same configuration is set again.
  current_ = configuration;
  if (OnChange) OnChange(*this);
}

TFRConfiguration* TFRConfManager::AddConfiguration(std::unique_ptr<TFRConfiguration> configuration) {
  // The test for an empty GUID is needed because the lookup would resolve it to the current
  // configuration and report a false duplicate.
  if (FindConfiguration(configuration->GUID) != nullptr && !configuration->GUID.empty()) {
    RaiseError("Конфигурация с таким GUID уже есть");
  }
  // Must come before the parent lookup, where an empty GUID would quietly select the current
  // configuration as parent.
  if (configuration->ParentGUID.empty()) RaiseError("Вторая базовая конфигурация не возможна");
  TFRConfiguration* parent = FindConfiguration(configuration->ParentGUID);
  if (parent == nullptr) RaiseError("Неверный GUID родительской конфигурации");

  // The reference is to the configuration itself, not to the vector's slot, so it stays valid when
  // more children are added.
  TFRConfiguration& added = *parent->Children.emplace_back(std::move(configuration));
  added.Parent = parent;
  // The type decides the store. A configuration of any other type joins the tree without being
  // written here.
  if (added.Type == kConfInMainStore) {
    added.Store = main_store_.get();
    main_store_->WriteConfiguration(added);
  } else if (added.Type == kConfOwnStore) {
    ForceDirectories(folder_);
    const std::string file_name =
        UniqueFileName(IncludeTrailingPathDelimiter(folder_) + ReplaceInvalidFileChars(added.Name, '_') + ".stg", false);
    auto store = std::make_unique<TFRStoreGPSS>(file_name);
    // The plain pointer is taken before the move on the next line empties the local unique_ptr.
    added.Store = store.get();
    stores_.push_back(std::move(store));
    added.Store->WriteConfiguration(added);
  }
  return &added;
}

// Writes the configuration as it stands in memory, so the caller must change the object before
// this call.
void TFRConfManager::UpdateConfiguration(const std::string& guid) {
  TFRConfiguration* configuration = GetConfiguration(guid);
  if (configuration == base_.get()) RaiseError("Базовую конфигурацию изменять нельзя");
  if (configuration->Store != nullptr) configuration->Store->WriteConfiguration(*configuration);
}

void TFRConfManager::DeleteConfiguration(const std::string& guid) {
  TFRConfiguration* configuration = GetConfiguration(guid);
  // The base is the root and has no parent. Refusing it here guarantees the parent that the next
  // step may select and that DeleteTree needs.
  if (configuration == base_.get()) RaiseError("Базовую конфигурацию удалять нельзя");
  // Never leave the current configuration pointing into the subtree that goes away.
  if (IsAncestorOrSelf(configuration, current_)) SetCurrent(configuration->Parent);
  // Comes after the switch of the current configuration, so the change handler runs while the
  // whole subtree still exists.
  DeleteTree(*configuration);
}

void TFRConfManager::DeleteTree(TFRConfiguration& configuration) {
  while (!configuration.Children.empty()) DeleteTree(*configuration.Children.back());
  if (TFRStoreCustom* store = configuration.Store) {
    store->DeleteConfiguration(configuration.GUID);
    // The main store's file stays even when nothing is left in it. Another store is closed and its
    // file deleted once its last configuration is gone; a file holding two survives the first
    // deletion.
    if (store != main_store_.get()) {
      TStringList left;
      store->ListConfigurations(left);
      if (left.Count() == 0) {
        auto it = std::find_if(stores_.begin(), stores_.end(), [&](const auto& s) { return s.get() == store; });
        if (it != stores_.end()) {
          // Copied out first, because the erase destroys the store that knows the name.
          const std::string file_name = (*it)->FileName();
          stores_.erase(it);  // closes the file
          DeleteFile(file_name);
        }
      }
    }
  }
  TFRConfiguration* parent = configuration.Parent;
  auto& siblings = parent->Children;
  // Destroys the configuration the parameter refers to, so this must remain the last step.
  siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == &configuration; }));
}

PCell TFRConfManager::ReadEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) {
  TFRConfiguration* configuration = GetConfiguration(conf_guid);
  // The configuration's own GUID is passed on, since conf_guid may be empty. Without a store the
  // result is nil.
  return configuration->Store != nullptr ? configuration->Store->ReadEntry(kind, key, configuration->GUID) : nullptr;
}

void TFRConfManager::WriteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid, const PCell cell) {
  // Uses the lookup that does not raise: a form saved after its configuration was deleted is
  // logged and dropped instead of failing.
  TFRConfiguration* configuration = FindConfiguration(conf_guid);
  if (configuration == nullptr) {
    Log().Write("Сохранение формы проигнорировано, т.к. её конфигурация была удалена");
    return;
  }
  if (configuration->Store != nullptr) configuration->Store->WriteEntry(kind, key, configuration->GUID, cell);
}

// Unlike WriteEntry, an unknown configuration raises here.
void TFRConfManager::DeleteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf_guid) {
  TFRConfiguration* configuration = GetConfiguration(conf_guid);
  if (configuration->Store != nullptr) configuration->Store->DeleteEntry(kind, key, configuration->GUID);
}

// Lists the entries of this one configuration, without those of its parents.
void TFRConfManager::ListEntries(TFormEntryKind kind, int32_t class_key, const std::string& conf_guid, TStringList& list) {
  TFRConfiguration* configuration = GetConfiguration(conf_guid);
  if (configuration->Store != nullptr) configuration->Store->ListEntries(kind, class_key, list, configuration->GUID);
}

void TFRConfManager::ListEntriesWithParents(TFormEntryKind kind, int32_t class_key, const std::string& conf_guid,
                                            TStringList& list) {
  for (TFRConfiguration* configuration = GetConfiguration(conf_guid); configuration != nullptr;
       configuration = configuration->Parent) {
    if (configuration->Store == nullptr) continue;
    TStringList names;
    configuration->Store->ListEntries(kind, class_key, names, configuration->GUID);
    for (int i = 0; i < names.Count(); ++i) {
      // The climb starts at the nearest configuration, so its entry hides a parent's of the same
      // name. With "A" in a child and "A" and "B" in the base, the list pairs A with the child and
      // B with the base. Names the caller already had in the list also count as seen. The attached
      // pointer is borrowed from the tree and ends with its configuration.
      if (list.IndexOf(names[i]) < 0) list.AddObject(names[i], static_cast<TObject*>(configuration));
    }
  }
}

void TFRConfManager::WriteClassDecl(int32_t class_key, const PCell cell) {
  // The empty GUID selects the current configuration; the caller cannot choose another.
  TFRConfiguration* configuration = GetConfiguration("");
  if (configuration->Store != nullptr) configuration->Store->WriteClassDecl(class_key, cell, configuration->GUID);
}

void TFRConfManager::ListEntryPlaces(TFormEntryKind kind, int32_t class_key, const std::string& conf_guid,
                                     std::vector<TEntryPlace>& places) {
  for (TFRConfiguration* configuration = GetConfiguration(conf_guid); configuration != nullptr;
       configuration = configuration->Parent) {
    if (configuration->Store == nullptr) continue;
    TStringList names;
    configuration->Store->ListEntries(kind, class_key, names, configuration->GUID);
    for (int i = 0; i < names.Count(); ++i) {
      const bool seen = std::any_of(places.begin(), places.end(), [&](const TEntryPlace& p) { return p.Name == names[i]; });
      // The same climb and hiding as in ListEntriesWithParents, but the GUID is copied, so the
      // result does not depend on the configuration staying alive.
      if (!seen) places.push_back({names[i], configuration->GUID});
    }
  }
}

TCellHolder TFRConfManager::ReadClassDecl(int32_t class_key, const std::string& conf_guid) {
  TFRConfiguration* configuration = GetConfiguration(conf_guid);
  if (configuration->Store == nullptr) return TCellHolder();
  return TCellHolder(configuration->Store->ReadClassDecl(class_key, configuration->GUID));
}

std::string TFRConfManager::ParentGUID(const std::string& conf_guid) {
  TFRConfiguration* parent = GetConfiguration(conf_guid)->Parent;
  // The base gives an empty text. A caller that climbs must stop there, since the empty GUID
  // passed back in would mean the current configuration.
  return parent != nullptr ? parent->GUID : std::string();
}

void TFRConfManager::SetChangeHandler(std::function<void()> handler) {
  // An empty handler must clear OnChange: wrapped in the lambda it would pass SetCurrent's test,
  // and calling it would throw.
  if (handler)
    OnChange = [handler = std::move(handler)](TFRConfManager&) { handler(); };
  else
    OnChange = nullptr;
}

// An unknown name gives false and leaves the current configuration alone; on success the change
// handler has already run when this returns.
bool TFRConfManager::SelectConfigurationByName(const std::string& name) {
  TFRConfiguration* configuration = FindConfigurationByName(Trim(name));
  if (configuration == nullptr) return false;
  SetCurrent(configuration);
  return true;
}

namespace {
std::unique_ptr<IFormConfigurations> MakeFormConfigurations(const std::string& store_file, const std::string& folder) {
  return std::make_unique<TFRConfManager>(store_file, folder);
}
}  // namespace

// Hands over just the function. Stores are opened when it is called, because the manager's
// constructor does the loading.
void RegisterFormConfigurations() { SetFormConfigurationsFactory(&MakeFormConfigurations); }

}  // namespace qx
