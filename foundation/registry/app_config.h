// Settings. TAppConfig is the read-only application configuration: values named "section\key",
// merged from three sources in rising priority (the ini text kept in the registry file,
// "quorvantis.ini", "config.ini" in the start-up folder), read once and then answered from memory;
// section and key compare without regard to case. TConfigStore keeps typed settings of the
// installation as cells under the registry key "Config\Store\<store name>".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/cells/cells.h"
#include "platform/object.h"

namespace qx {

class TQXRegistry;
class TStringList;

// One configuration value. Only TAppConfig's empty value has neither name nor text.
class TACValue : public TObject {
public:
  TACValue() = default;
  TACValue(std::string name, std::string text, int32_t priority)
      : Name(std::move(name)), Text(std::move(text)), Priority(priority) {}

  bool IsEmpty() const { return Name.empty() && Text.empty(); }

  std::string Name;  // "section\key" as the source spells it
  std::string Text;
  int32_t Priority = 0;
};

// Values by upper-cased name; a value of higher priority is never replaced by one of lower.
class TACValueList : public TObject {
public:
  void Add(std::unique_ptr<TACValue> value);
  const TACValue* Find(std::string_view name) const;
  int Count() const { return static_cast<int>(values_.size()); }

private:
  std::map<std::string, std::unique_ptr<TACValue>> values_;
};

// An ini text in memory: sections of key=value lines, in the order of the text. Lines are trimmed;
// lines starting with ";" and lines without "=" are skipped; of a repeated section only the first
// counts, and of a repeated key the first value. Names compare without regard to case.
class TIniText : public TObject {
public:
  // With strip_quotes a value enclosed in a pair of double or single quotes loses them, as the
  // system's ini-file functions do.
  explicit TIniText(bool strip_quotes = false) : strip_quotes_(strip_quotes) {}

  void SetText(std::string_view text);
  void SetStrings(const TStringList& lines);
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;

private:
  // Names compare without regard to case: the indexes are keyed by the upper-cased name.
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // in the order read
    std::unordered_map<std::string, size_t> index;             // key -> its place in values
  };
  const Section* FindSection(std::string_view section) const;

  bool strip_quotes_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> section_index_;  // name -> its place in sections_
};

// The registry ini text: the value "Text" of the configuration store "IniFile", a string or a STR
// cell; empty when there is none.
class TQXIniFileOnReg : public TIniText {
public:
  TQXIniFileOnReg();
};

class TACSourceCustom : public TObject {
public:
  explicit TACSourceCustom(int32_t priority) : Priority(priority) {}
  virtual void Load() = 0;

  int32_t Priority;
  TACValueList* Target = nullptr;
};

class TACSourceIniFileCustom : public TACSourceCustom {
public:
  using TACSourceCustom::TACSourceCustom;

protected:
  // Adds every key of every section as "section\key".
  void ReadIni(const TIniText& ini);
};

// An ini file (code page 1251); contributes nothing when the file does not exist.
class TACSourceIniFile : public TACSourceIniFileCustom {
public:
  TACSourceIniFile(std::string path, int32_t priority) : TACSourceIniFileCustom(priority), Path(std::move(path)) {}
  void Load() override;

  std::string Path;
};

// The registry ini text; contributes nothing while no registry file is open.
class TACSourceRegIniFile : public TACSourceIniFileCustom {
public:
  using TACSourceIniFileCustom::TACSourceIniFileCustom;
  void Load() override;
};

class TAppConfig : public TObject {
public:
  void AddSource(std::unique_ptr<TACSourceCustom> source);
  // Reads every source, in the order added, into a new value list.
  void Load();
  // The merged value, or EmptyValue.
  const TACValue& GetValue(std::string_view name) const;
  const TACValue& EmptyValue() const { return empty_; }

private:
  std::vector<std::unique_ptr<TACSourceCustom>> sources_;
  std::unique_ptr<TACValueList> values_;
  TACValue empty_;
};

// Makes and loads the global configuration unless it exists; when loading raises, nothing is kept
// and the exception passes on.
void InitAppConfig();
// Frees the global configuration (the unit's finalization; the next GetConfigValue reads anew).
void DoneAppConfig();
// The merged value of section + "\" + key; never nil, owned by the configuration.
const TACValue& GetConfigValue(std::string_view section, std::string_view key);

// The default when the value is empty; else "true", "yes", "y", "1" / "false", "no", "n", "0"
// (trimmed, any case); any other text raises EQXException "константа не распознана".
bool ACValueAsBool(const TACValue& value, bool def);
// The default when empty; else StrToInt of the text (EConvertError for a non-number).
int32_t ACValueAsInt(const TACValue& value, int32_t def);
std::string ACValueAsStr(const TACValue& value, std::string_view def);

// Typed settings of the installation in the registry key "Config\Store\<store name>". A store
// object belongs to one thread.
class TConfigStore : public TObject {
public:
  explicit TConfigStore(std::string store_name);
  ~TConfigStore() override;
  TConfigStore(const TConfigStore&) = delete;
  TConfigStore& operator=(const TConfigStore&) = delete;

  // The stored value as a cell owned by the store until the next read (a string becomes a STR cell,
  // an integer an INT cell); nil when absent, leaving the last value valid. An empty stored cell
  // (what writing no cell leaves) raises ERegistry "Не удалось получить размер ячейки".
  PCell ReadValue(std::string_view name);
  // Takes the cell (nil allowed) and writes it only when it differs from the stored value.
  void WriteValue(std::string_view name, PCell cell);

  const std::string& StoreName() const { return store_name_; }

private:
  TQXRegistry& Key();

  std::string store_name_;
  std::unique_ptr<TQXRegistry> key_;
  TCellHolder last_;
};

}  // namespace qx
