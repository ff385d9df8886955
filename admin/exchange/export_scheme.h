// The export scheme: which classes are written to table files, one file per class, and which
// attributes become the columns, each under the name it gets in the table (its element name). The
// scheme is one object blob, saved whole as an ".sde" file.
//
// Scheme root (TExportDataScheme): 1 STR export folder (empty: the start-up folder); 2 STR the
//   table driver's caption (a new scheme: the "txt" driver's); 3 the list of class records.
// Class record (TEDSClass): 1 value cell, the class address (TOMTypeAddr); 2 STR element name, the
//   base name of the class's table file; 3 the list of attribute records, in column order.
// Attribute record (TEDSAttr): 1 value cell, the attribute address (TOMAttrAddr, path steps reach
//   through relations); 2 STR element name, the column name.
//
// A scheme file comes from outside: LoadFromFile checks every record and cell type before anything
// uses it ("Файл схемы экспорта \"<file>\" поврежден: <what>"). Element names become file names:
// CheckExportScheme passes each through ReplaceInvalidFileChars and refuses an empty name, "." and
// "..", and two classes that would write one file; the users' password attribute is refused in a
// scheme wherever it is added.
//
// TExportTableWriter is the client's end of an export: each class's table is created through the
// scheme's driver when its first row arrives and closed when the next class begins or the export
// ends; a class without objects leaves no file; an existing file of that name is replaced.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/exchange/table_driver.h"
#include "foundation/components/obj_maker.h"
#include "model/om/om_addresses.h"
#include "runtime/records/distributed_maker.h"

namespace qx {

// "Не было посылки о типе класса"
extern const char* const kNoClassMessage;

class TEDSAttr : public TObjAddrMaker {
public:
  TOMAttrAddr* Attr() { return dynamic_cast<TOMAttrAddr*>(GetAddr(1)); }
  std::string ElementName() const { return GetStr(2); }
  void SetElementName(const std::string& name) { PutStr(2, name); }
};

class TEDSClass : public TObjAddrMaker {
public:
  TEDSClass();
  TOMTypeAddr* ClassAddr() { return dynamic_cast<TOMTypeAddr*>(GetAddr(1)); }
  std::string ElementName() const { return GetStr(2); }
  void SetElementName(const std::string& name) { PutStr(2, name); }
  int32_t AttrCount() const { return Count(3); }
  // 1-based.
  TEDSAttr* Attr(int32_t index);
  // Appends an attribute record; the users' password attribute raises kSecretAttrRefused and
  // nothing is added. Its index.
  int32_t AddAttr(const TOMAttrAddr& addr, const std::string& element_name);
  // Later records move up.
  void DeleteAttr(int32_t index);
};

class TExportDataScheme : public TObjMaker {
public:
  // An empty scheme with the "txt" driver.
  TExportDataScheme();
  // A view of the scheme blob (not owned).
  explicit TExportDataScheme(PObj obj);
  ~TExportDataScheme() override;

  std::string Folder() const { return GetStr(1); }
  void SetFolder(const std::string& folder) { PutStr(1, folder); }
  std::string DriverCaption() const { return GetStr(2); }
  void SetDriverCaption(const std::string& caption) { PutStr(2, caption); }

  int32_t ClassCount() const { return Count(3); }
  // 1-based.
  TEDSClass* Class(int32_t index);
  int32_t AddClass(const TOMTypeAddr& addr, const std::string& element_name);
  void DeleteClass(int32_t index);

  // Checks the file and replaces the whole scheme with it.
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;
  // Empties the scheme: no classes, no folder, the "txt" driver.
  void Clear();
};

// Every live attribute of the class's type but the type and deleted-flag attributes (IDA 1 and 2),
// relations and the users' password, under its name; appended to the class record.
void AutoFillClassAttrs(TEDSClass& cls);
// A class record for every live user class (IDT above 31), under its name.
void AutoFillClasses(TExportDataScheme& scheme);

// The refusals of an export before anything is written (see the top); the first raises.
void CheckExportScheme(TExportDataScheme& scheme);
// The table file of the class record: the folder (the start-up folder when empty), the element
// name made safe, the driver's extension.
std::string ExportFileName(TExportDataScheme& scheme, int32_t class_index, TTableDriverClass driver);

// What one written table holds: its file, its rows, and the TABs, CRs and LFs the "txt" driver
// wrote as blanks.
struct TExportedFile {
  std::string Path;
  int32_t Rows = 0;
  int64_t ReplacedChars = 0;
};

class TExportTableWriter {
public:
  // The scheme stays the caller's; "Драйвер \"%s\" не найден" when its driver is unknown.
  explicit TExportTableWriter(TExportDataScheme& scheme);
  ~TExportTableWriter();
  TExportTableWriter(const TExportTableWriter&) = delete;
  TExportTableWriter& operator=(const TExportTableWriter&) = delete;

  // A class begins (message 2): the previous table is closed, a new driver takes the class's file
  // and columns.
  void BeginClass(int32_t class_index);
  // One object's values (message 3): field j of the row is the text of attribute record j;
  // kNoClassMessage before any class began.
  void WriteRow(TObjMaker& row);
  // Closes the table open (also after an error).
  void Finish();
  const std::vector<TExportedFile>& Files() const { return files_; }
  // Told the class index after each class began (the window's progress).
  std::function<void(int32_t class_index)> OnClassBegun;

private:
  void CloseDriver();

  TExportDataScheme& scheme_;
  TTableDriverClass driver_class_;
  std::unique_ptr<TCustomTableDriver> driver_;
  std::vector<TExportedFile> files_;
};

}  // namespace qx
