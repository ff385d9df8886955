// The client side of the data import: synchronisation of a scheme's tables with each other and with
// the objects in the database, the judging of rows (conflicts, blocked rows), the order of the
// tables for a full import and the import of rows, each row one write transaction sent to the server
// half. Rows are addressed through each table's unique view everywhere.
//
// Synchronise: every row state of every table that is not deleted gets object 0 and no server
// error; a table with a unique column has its unique index built anew and its unique view on (else
// off); rows of a table whose unique column is bound find their objects by the column's text
// (IImportServer::FindObjectByText); every table-reference column (kind 2) is linked: its link index
// holds for each row the referenced table's row with that value, a value the referenced table lacks
// becoming a row added there; every related column (kind 3) gets, per row, the object found by its
// text (0 none). Then the scheme is Synchronized. An error of the server ends the synchronisation with
// Synchronized false.
//
// Judging (RowConflicts): a related value whose object was not found is a cell conflict; it blocks
// the row unless the row is skipped or the value is. A table is blocked when a row is; CanImportAll
// needs a synchronised scheme without a blocked table.
//
// OrderTables: referenced tables (kind 2) and the tables of the related classes (kind 3, the class
// itself) before the tables referring to them. A column that refers to its own table raises "Ссылка
// в колонке %d в таблице \"%s\" ссылается на свою же таблицу"; a cycle through two or more tables
// raises "Ссылки таблиц образуют цикл: A -> B -> A" before anything is sent.
//
// Importing a table: a skipped row is passed over; for any other row the transaction is built
// (BuildRowTransaction) with its reasons: it writes over the row's object when the row has one
// (found by the synchronisation or made by an earlier import, whatever the row action) or when the
// row action is "write over", else it creates a new object; a row with reasons gets the error flag and "[<row>]:
// <reasons>" and is not sent; otherwise the server applies it: the answered object becomes the row's
// object and imported object, or the server's error text is stored on the row and told
// (IImportProgress::ServerError). A cell text the attribute's atom refuses raises the atom's error:
// it ends the import there (rows sent stay imported) and is stored on that row too. Transport errors
// pass on.
//
// Reasons refused before sending, besides the missing references of the transaction: a table
// without a class, a reference column without an attribute, the row action "write over" on a row
// without an object.
//
// The log lines go to the channel "DataImport". Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "admin/exchange/import_scheme.h"
#include "foundation/cells/blob.h"

namespace qx {

// What the import asks of the server half.
class IImportServer {
public:
  virtual ~IImportServer() = default;
  // The IDO of the first object of the class whose attribute (IDA, element) has exactly the text;
  // 0 when none. Errors pass on.
  virtual uint32_t FindObjectByText(int32_t idt, int32_t ida, int32_t element, const std::string& text) = 0;
  // FindObjectByText of each text, in one pass of the class's list: the objects in the texts'
  // order. Errors pass on.
  virtual std::vector<uint32_t> FindObjectsByTexts(int32_t idt, int32_t ida, int32_t element,
                                                   const std::vector<std::string>& texts) = 0;
  // Applies one row's transaction (taken over): the IDO of the row's object, or 0 with the server's
  // error text in error.
  virtual uint32_t ApplyRow(PObj transaction, std::string& error) = 0;
};

// Progress windows and notifications of the import; every operation does nothing here.
class IImportProgress {
public:
  virtual ~IImportProgress() = default;
  virtual void Open(const std::string& /*caption*/, int /*maximum*/) {}
  virtual void Retitle(const std::string& /*caption*/) {}
  virtual void Step() {}
  virtual void Close() {}
  // Lets pending window messages run.
  virtual void ProcessMessages() {}
  // A server error of a row, shown with the caption "Сервер :".
  virtual void ServerError(const std::string& /*text*/) {}
};

// The message of an error as the import stores and answers it.
std::string ImportErrorText(const std::exception& e);

// Shown instead of synchronising when CanSynchronize is false.
extern const char* const kCannotSynchronize;

// A key index over one column (0-based over the column records) of a table, read through the
// table's unique view; also the plain link list of a column.
class TTableIndexList : public TCustomIndexList {
public:
  TTableIndexList(TIDSTable* table, int column) : table_(table), column_(column) {}
  static const TIndexListMeta& Class();
  TIndexListClass ClassType() const override { return &Class(); }
  int KeyCount() override { return table_ == nullptr ? 0 : table_->RowCount(); }
  PCell KeyAt(int row) override { return table_ == nullptr ? nullptr : table_->TableCell(column_, row); }

private:
  TIDSTable* table_;  // not owned
  int column_;
};

// False (nothing done) when the scheme cannot be synchronised.
bool SynchronizeScheme(TImportDataScheme& scheme, IImportServer& server, IImportProgress& progress);

struct TRowJudgement {
  bool Conflicts = false;
  bool Blocked = false;
  // " / Есть конфликты в ячейках" with conflicts, else empty.
  std::string Description;
};
TRowJudgement RowConflicts(TIDSTable& table, int row);
// "Объект по ссылке отсутствует" for a cell conflict, else empty; column from 1.
std::string CellConflictText(TIDSTable& table, int column, int row);
bool CellHasConflict(TIDSTable& table, int column, int row);
// True when a row has conflicts; blocked when a row is blocked.
bool TableConflicts(TIDSTable& table, bool& blocked);
bool SchemeConflicts(TImportDataScheme& scheme, bool& blocked);
// Synchronised and no table blocked.
bool CanImportAll(TImportDataScheme& scheme);
// A synchronised scheme, the table neither deleted nor blocked.
bool CanImportTable(TImportDataScheme& scheme, TIDSTable* table);

// The numbers of the tables that are not deleted, referenced ones first (see the top).
std::vector<int> OrderTables(TImportDataScheme& scheme);

// The packed transaction of the row (the caller's), and the reasons it cannot be sent (each
// " ... " + reason; empty when it can).
PObj BuildRowTransaction(TIDSTable& table, int row, std::string& reasons);

void ImportTable(TIDSTable& table, IImportServer& server, IImportProgress& progress);
// OrderTables, every table in that order, then NotifyChanged(true).
void ImportAll(TImportDataScheme& scheme, IImportServer& server, IImportProgress& progress);

}  // namespace qx
