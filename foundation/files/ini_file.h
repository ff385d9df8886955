// An ini file as the system's ini functions see it: every read takes the file as it is now and every
// change is written through at once, so two objects over one file never undo each other's writes.
// Sections of "key=value" lines, section and key names compared without regard to case. The file is
// read as UTF-8 when it is UTF-8 (with or without a byte-order mark), else as code page 1251
// (TextFileToUtf8), and a change writes it back in the encoding it was read in; a new file is code
// page 1251. A change replaces the file as a whole (written beside it, flushed and renamed), so a
// crash leaves the old or the new file.
//
// Values are single lines. A value holding a line break, or one that starts with a double quote, is
// written quoted with backslash escapes (\\, \", \r, \n); a quoted value is read back unescaped. A value
// of an older file that was quoted reads without its quotes, as the system's ini functions always read
// it, so files written before stay readable.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/object.h"

namespace qx {

class TIniFile : public TObject {
 public:
  // A missing file reads as empty until the first write creates it.
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

  const std::string& FileName() const { return file_name_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // A number in the locale's form (its decimal separator); a missing or unreadable value answers def.
  long double ReadFloat(std::string_view section, std::string_view key, long double def) const;
  // An integer: 0 false, any other true; a missing or unreadable value answers def.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // The date-time text form of the locale; a missing or unreadable value answers def.
  TDateTime ReadDateTime(std::string_view section, std::string_view key, TDateTime def) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The keys of the section in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;

  // A section name holding "]" or a line break, a key holding "=" or a line break, an empty name, or
  // one starting with ";" or "[" or with blanks around it raises.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);
  // Several keys of one section in one rewrite of the file: a crash leaves all of them or none.
  void WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct TSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  using TSections = std::vector<TSection>;
  TSections Load(TTextEncoding* encoding = nullptr) const;
  void Save(const TSections& sections, TTextEncoding encoding) const;
  static const TSection* FindSection(const TSections& sections, std::string_view section);

  std::string file_name_;
};

}  // namespace qx
