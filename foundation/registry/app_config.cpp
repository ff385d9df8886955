/*
 * Reads settings from ini texts into one list and keeps typed settings as registry cells. The
 * global configuration is built under a mutex on first use: each source parses its text and adds
 * "section\key" values to a shared list, where priority decides between equal names. Lookups then
 * go to that list without reading a source again. The typed store opens its registry key on first
 * need and owns the last cell it read, so a cell it returned is valid only until a later read or
 * write replaces it.
 */
#include "foundation/registry/app_config.h"

#include <mutex>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/qx_registry.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Guards making and freeing g_config, not the lookups in it; a reference from GetConfigValue must
// not be used after DoneAppConfig.
std::mutex g_config_mutex;
std::unique_ptr<TAppConfig> g_config;

const char* const kStoreRoot = "Config\\Store\\";

bool ParseBoolText(std::string_view text) {
  const std::string t = LowerCase(Trim(text));
  if (t == "true" || t == "yes" || t == "y" || t == "1") return true;
  if (t == "false" || t == "no" || t == "n" || t == "0") return false;
  RaiseError("константа не распознана");
}

// Takes off one matching pair only: a lone quote or a mixed pair stays, and blanks inside the
// quotes are kept.
std::string StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

// --- TACValueList ---

void TACValueList::Add(std::unique_ptr<TACValue> value) {
  std::string name = AnsiUpperCase(value->Name);
  auto it = values_.find(name);
  if (it == values_.end()) {
    values_.emplace(std::move(name), std::move(value));
  } else if (it->second->Priority <= value->Priority) {
    // On equal priority the later value wins. That can happen within one source: key "c" in
    // section "a\b" and key "b\c" in section "a" both give "a\b\c".
    it->second = std::move(value);
  }
}

const TACValue* TACValueList::Find(std::string_view name) const {
  auto it = values_.find(AnsiUpperCase(name));
  return it == values_.end() ? nullptr : it->second.get();
}

// --- TIniText ---

void TIniText::SetText(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  SetStrings(lines);
}

void TIniText::SetStrings(const TStringList& lines) {
  // Both are cleared together, as the index holds places in sections_; a second call replaces the
  // text rather than adding to it.
  sections_.clear();
  section_index_.clear();
  Section* current = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      if (FindSection(name) != nullptr) {
        // Its lines are skipped until a header with a new name comes.
        current = nullptr;  // a repeated section is not read
      } else {
        // Entered before the push, while size() is still the place the new section will take, and
        // before the name is moved away.
        section_index_.emplace(AnsiUpperCase(name), sections_.size());
        sections_.push_back({std::move(name), {}, {}});
        // Growing the vector may move its elements, so the pointer is taken anew after each push.
        current = &sections_.back();
      }
      continue;
    }
    // The first "=" divides: "a=b=c" gives key "a" and value "b=c". Lines ahead of the first
    // section have no current section and are skipped.
    size_t eq = line.find('=');
    if (current == nullptr || eq == std::string::npos) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    std::string value = Trim(std::string_view(line).substr(eq + 1));
    // Runs after trimming, so quotes are the way to keep blanks at a value's ends.
    if (strip_quotes_) value = StripQuotes(value);
    // The first reading of a key counts.
    if (current->index.emplace(AnsiUpperCase(key), current->values.size()).second)
      current->values.emplace_back(std::move(key), std::move(value));
  }
}

const TIniText::Section* TIniText::FindSection(std::string_view section) const {
  auto it = section_index_.find(AnsiUpperCase(section));
  // The pointer leads into sections_ and holds until the text is set again.
  return it == section_index_.end() ? nullptr : &sections_[it->second];
}

std::vector<std::string> TIniText::ReadSections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::string> TIniText::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const auto& kv : s->values) keys.push_back(kv.first);
  return keys;
}

std::string TIniText::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  if (const Section* s = FindSection(section)) {
    auto it = s->index.find(AnsiUpperCase(key));
    // A key that is present with nothing after "=" answers the empty text, not the default.
    if (it != s->index.end()) return s->values[it->second].second;
  }
  return std::string(def);
}

TQXIniFileOnReg::TQXIniFileOnReg() {
  TConfigStore store("IniFile");
  // The cell belongs to the local store, which therefore has to live until the text has been
  // parsed.
  PCell text = store.ReadValue("Text");
  if (text != nullptr) SetText(CellToStr(text));
}

// --- Sources ---

void TACSourceIniFileCustom::ReadIni(const TIniText& ini) {
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section)) {
      // The key was just listed, so the default is not reached. Section "Net" with key "Port"
      // becomes "Net\Port".
      Target->Add(std::make_unique<TACValue>(section + "\\" + key, ini.ReadString(section, key, ""), Priority));
    }
  }
}

void TACSourceIniFile::Load() {
  if (!FileExists(Path)) return;
  TMemoryStream file;
  file.LoadFromFile(Path);
  // A person writes these files with any editor: UTF-8 as well as the system's code page 1251.
  TIniText ini(true);
  ini.SetText(TextFileToUtf8(std::string_view(static_cast<const char*>(file.Memory()), static_cast<size_t>(file.Size()))));
  ReadIni(ini);
}

void TACSourceRegIniFile::Load() {
  {
    TLockGuard guard(RegistryLock());
    // Without an open registry the source ends here, before a configuration store is made.
    if (ProcessRegistry() == nullptr) return;
  }
  TQXIniFileOnReg ini;
  ReadIni(ini);
}

// --- TAppConfig ---

void TAppConfig::AddSource(std::unique_ptr<TACSourceCustom> source) { sources_.push_back(std::move(source)); }

void TAppConfig::Load() {
  // The old list is freed here, so references from an earlier GetValue end with a new Load. If a
  // source raises, the list keeps what was added up to then.
  values_ = std::make_unique<TACValueList>();
  for (auto& source : sources_) {
    source->Target = values_.get();
    source->Load();
  }
}

const TACValue& TAppConfig::GetValue(std::string_view name) const {
  // Before the first Load there is no list, and each name gives the empty value.
  const TACValue* value = values_ ? values_->Find(name) : nullptr;
  return value != nullptr ? *value : empty_;
}

namespace {

// A name present in all three sources takes its text from "config.ini", which has priority 3. The
// lock ends on return; lookups go on without it, as the list no longer changes after loading.
TAppConfig& GlobalConfig() {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  if (!g_config) {
    auto config = std::make_unique<TAppConfig>();
    config->AddSource(std::make_unique<TACSourceRegIniFile>(1));
    config->AddSource(std::make_unique<TACSourceIniFile>(ExpandStartupPath("quorvantis.ini"), 2));
    config->AddSource(std::make_unique<TACSourceIniFile>(ExpandStartupPath("config.ini"), 3));
    config->Load();  // an exception keeps nothing: the next call tries anew
    g_config = std::move(config);
  }
  return *g_config;
}

}  // namespace

void InitAppConfig() { GlobalConfig(); }

void DoneAppConfig() {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  g_config.reset();
}

const TACValue& GetConfigValue(std::string_view section, std::string_view key) {
  std::string name;
  name.reserve(section.size() + 1 + key.size());
  name.append(section).append("\\").append(key);
  return GlobalConfig().GetValue(name);
}

// A key written with no text still has a name, so it is not empty: the default is not used and
// ParseBoolText raises.
bool ACValueAsBool(const TACValue& value, bool def) { return value.IsEmpty() ? def : ParseBoolText(value.Text); }

int32_t ACValueAsInt(const TACValue& value, int32_t def) { return value.IsEmpty() ? def : StrToInt(value.Text); }

std::string ACValueAsStr(const TACValue& value, std::string_view def) {
  return value.IsEmpty() ? std::string(def) : value.Text;
}

// --- TConfigStore ---

TConfigStore::TConfigStore(std::string store_name) : store_name_(std::move(store_name)) {}

TConfigStore::~TConfigStore() = default;

// The registry key is opened at the first read or write, so making a store touches no registry.
TQXRegistry& TConfigStore::Key() {
  if (!key_) key_ = std::make_unique<TQXRegistry>(kStoreRoot + store_name_);
  return *key_;
}

PCell TConfigStore::ReadValue(std::string_view name) {
  TQXRegistry& key = Key();
  // One step, so that no other thread changes the value between its kind and its reading.
  TLockGuard guard(RegistryLock());
  // Returns before last_ is touched, which keeps the cell of the previous read valid.
  if (!key.ValueExists(name)) return nullptr;
  // From here the previous cell is gone, even when the reading below raises.
  last_.reset();
  switch (key.ValueKind(name)) {
    case 1:
      last_ = key.ReadCell(name);
      break;
    case 2:
      last_.reset(StrCell(key.ReadString(name)));
      break;
    case 3:
      last_.reset(IntCell(key.ReadInteger(name)));
      break;
    default:
      RaiseError("Недопустимый тип значения");
  }
  return last_.get();
}

void TConfigStore::WriteValue(std::string_view name, PCell cell) {
  // The last value read may come back to be written; the holder owns it from here on.
  if (cell != nullptr && cell == last_.get()) last_.release();
  // Takes ownership before the key is opened or read, so the cell is freed also when one of those
  // raises.
  TCellHolder holder(cell);
  TQXRegistry& key = Key();
  // Comparing and writing form one step for other threads. ReadValue takes the same lock again
  // inside, so it has to allow nesting within a thread.
  TLockGuard guard(RegistryLock());
  // This read replaces last_, which would free the caller's cell had it not been released above.
  // Afterwards last_ holds the value from before the write.
  PCell present = ReadValue(name);
  // A stored string or integer is compared as the cell ReadValue makes of it, so an equal value
  // leaves the stored kind as it is.
  if (!CellEqual(present, cell)) key.WriteCell(name, cell);
}

}  // namespace qx
