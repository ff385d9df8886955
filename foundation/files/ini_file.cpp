/*
 * Parses an ini file into an ordered list of sections, each an ordered list of key and value
 * pairs, and turns such a list back into text. No parsed state is kept between calls: a lookup
 * runs Load and searches the result, and the typed reads convert what ReadString answers. A change
 * runs Load, edits that local list and hands it to Save together with the encoding Load reported.
 * Save writes what Load keeps, and Escape and Unescape are the pair that lets a value with line
 * breaks fit on one line.
 */
#include "foundation/files/ini_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Backslashes alone do not cause quoting: C:\new is written as it is, and Unescape leaves it alone
// because it has no quotes. A leading quote does, or Unescape could strip it: "a" is written as
// "\"a\"".
std::string Escape(std::string_view value) {
  if (value.find_first_of("\r\n") == std::string_view::npos && (value.empty() || value.front() != '"')) {
    return std::string(value);
  }
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Only a text of two or more characters that starts and ends with a quote is changed; a lone quote
// comes back as it is. A backslash that ends the inner text has nothing to escape and is kept.
std::string Unescape(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

TIniFile::TSections TIniFile::Load(TTextEncoding* encoding) const {
  TSections sections;
  // Set before the read, so that a missing file still gives the caller an encoding to save with.
  if (encoding != nullptr) *encoding = TTextEncoding::Cp1251;
  // A FIFO or a device is never read, nor a file larger than a cell may hold: such a file reads as
  // a missing one.
  std::string bytes;
  if (!ReadRegularFile(file_name_, kMaxCellSize, bytes)) return sections;
  const std::string text = TextFileToUtf8(bytes, encoding);
  // Sections and keys are found by their upper-case names, so that a long file is read in one pass
  // instead of comparing every name with all before it.
  std::unordered_map<std::string, size_t> section_index;
  // Parallel to sections: entry i holds the upper-case keys of sections[i], so the two must grow
  // together.
  std::vector<std::unordered_set<std::string>> known_keys;
  size_t current = 0;
  bool in_section = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // Lines are split at LF alone; Trim also takes off the CR of a CRLF line end.
    std::string line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // For "[ab]" the bracket is found at 3, which gives a length of 2; without a closing bracket
      // the rest of the line is the name.
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      // A repeated header continues the earlier section: after [A], [B], [a] the next keys go to
      // index 0, under the first spelling.
      const auto [it, added] = section_index.emplace(AnsiUpperCase(name), sections.size());
      if (added) {
        sections.push_back(TSection{std::move(name), {}});
        known_keys.emplace_back();
      }
      current = it->second;
      in_section = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    // The first line of a key counts, as the system's ini functions read it.
    if (known_keys[current].insert(AnsiUpperCase(key)).second) {
      // The split is at the first "=", so a=b=c gives key a and value b=c. Trim runs before
      // Unescape, which keeps blanks inside the quotes.
      sections[current].values.emplace_back(std::move(key), Unescape(Trim(std::string_view(line).substr(eq + 1))));
    }
  }
  return sections;
}

// The answer points into the caller's list, so it holds only while that list lives and does not
// grow.
const TIniFile::TSection* TIniFile::FindSection(const TSections& sections, std::string_view section) {
  for (const TSection& s : sections) {
    if (AnsiSameText(s.name, section)) return &s;
  }
  return nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const TSections sections = Load();
  if (const TSection* s = FindSection(sections, section)) {
    for (const auto& [k, v] : s->values) {
      if (AnsiSameText(k, key)) return true;
    }
  }
  return false;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const TSections sections = Load();
  if (const TSection* s = FindSection(sections, section)) {
    for (const auto& [k, v] : s->values) {
      // A key that is present with an empty value answers the empty text, not def.
      if (AnsiSameText(k, key)) return v;
    }
  }
  return std::string(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  return StrToIntDef(ReadString(section, key, ""), def);
}

long double TIniFile::ReadFloat(std::string_view section, std::string_view key, long double def) const {
  return StrToFloatDef(ReadString(section, key, ""), def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // def travels as 1 or 0, so falling back to it in ReadInteger gives the same truth value here.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

TDateTime TIniFile::ReadDateTime(std::string_view section, std::string_view key, TDateTime def) const {
  TDateTime value = 0;
  return TryStrToDateTime(ReadString(section, key, ""), value) ? value : def;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  const TSections sections = Load();
  if (const TSection* s = FindSection(sections, section)) {
    for (const auto& [k, v] : s->values) keys.push_back(k);
  }
  return keys;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  WriteStrings(section, {{std::string(key), std::string(value)}});
}

void TIniFile::WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values) {
  // A name that the line form cannot hold would forge other keys or sections.
  auto bad = [](std::string_view name, std::string_view forbidden) {
    return name.empty() || name.find_first_of(forbidden) != std::string_view::npos || name.front() == ';' ||
           name.front() == '[' || Trim(name).size() != name.size();
  };
  // All names are checked before Load, so a bad one leaves the file untouched. Values need no such
  // check, since Escape keeps them on one line.
  if (bad(section, "]\r\n")) RaiseErrorFmt("недопустимое имя секции ini-файла [%s]", std::string(section));
  for (const auto& [key, value] : values)
    if (bad(key, "=\r\n")) RaiseErrorFmt("недопустимое имя ключа ini-файла [%s]", key);
  TTextEncoding encoding;
  TSections sections = Load(&encoding);
  // The cast is sound because sections is a local, non-const list.
  TSection* s = const_cast<TSection*>(FindSection(sections, section));
  if (s == nullptr) s = &sections.emplace_back(TSection{std::string(section), {}});
  for (const auto& entry : values) {
    // The search also sees keys added by earlier rounds, so of a key given twice the last value
    // stays. A key already in the file keeps its place and spelling.
    auto it = std::find_if(s->values.begin(), s->values.end(),
                           [&](const auto& pair) { return AnsiSameText(pair.first, entry.first); });
    if (it != s->values.end()) it->second = entry.second;
    else s->values.push_back(entry);
  }
  Save(sections, encoding);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value) {
  WriteString(section, key, DateTimeToStr(value));
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  TTextEncoding encoding;
  TSections sections = Load(&encoding);
  TSection* s = const_cast<TSection*>(FindSection(sections, section));
  if (s == nullptr) return;
  auto it = std::find_if(s->values.begin(), s->values.end(), [&](const auto& pair) { return AnsiSameText(pair.first, key); });
  // With nothing to delete the file is not rewritten.
  if (it == s->values.end()) return;
  s->values.erase(it);
  Save(sections, encoding);
}

void TIniFile::Save(const TSections& sections, TTextEncoding encoding) const {
  std::string text;
  for (const TSection& s : sections) {
    text += "[" + s.name + "]\r\n";
    for (const auto& [k, v] : s.values) text += k + "=" + Escape(v) + "\r\n";
    // The blank line only separates sections for a reader; Load skips it.
    text += "\r\n";
  }
  WriteFileAtomic(file_name_, Utf8ToTextFile(text, encoding));
}

}  // namespace qx
