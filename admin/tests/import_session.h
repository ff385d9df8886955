// The fixture of the data import's tests: a local designer session over a personal store with the
// data-import plug-in and the table drivers, a model of cities, clients (each referring to a city)
// and goods with a name and a price, table files written into a private folder, and readers of
// what the store holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin/data_import.h"
#include "admin/exchange/import_run.h"
#include "admin/exchange/import_scheme.h"
#include "admin/exchange/table_driver.h"
#include "forms/tests/designer_fixture.h"
#include "model/om/om_qactions.h"
#include "model/om/om_variants.h"
#include "model/values/list_values.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace qx::test {

// Counts what the import asks of the server half, passing every call on.
class TCountingServer : public IImportServer {
public:
  explicit TCountingServer(IImportServer& inner) : inner_(inner) {}
  uint32_t FindObjectByText(int32_t idt, int32_t ida, int32_t element, const std::string& text) override {
    ++Finds;
    return inner_.FindObjectByText(idt, ida, element, text);
  }
  std::vector<uint32_t> FindObjectsByTexts(int32_t idt, int32_t ida, int32_t element,
                                           const std::vector<std::string>& texts) override {
    ++Passes;
    Finds += static_cast<int>(texts.size());
    return inner_.FindObjectsByTexts(idt, ida, element, texts);
  }
  uint32_t ApplyRow(PObj transaction, std::string& error) override {
    ++Applied;
    return inner_.ApplyRow(transaction, error);
  }
  int Finds = 0;   // texts looked up
  int Passes = 0;  // passes of a class's list for many texts
  int Applied = 0;

private:
  IImportServer& inner_;
};

// Records the server errors the import tells.
class TRecordingProgress : public IImportProgress {
public:
  void ServerError(const std::string& text) override { Errors.push_back(text); }
  std::vector<std::string> Errors;
};

class ImportSessionFixture : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    DataImportInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TableDriverInitialize();
    data_dir_ = IncludeTrailingPathDelimiter(MakePrivateTempDir("import"));
  }
  void TearDown() override {
    scheme_.reset();
    DesignerFormsFixture::TearDown();
    TableDriverFinalize();
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
  }
  void StartModel(const std::vector<TObjectRow>& objects = {}) {
    TModelTables tables;
    tables.Classes = {{"Город"}, {"Клиент"}, {"Товар"}};
    tables.Attrs = {{"Город", "Имя", "строка"},
                    {"Клиент", "Имя", "строка"},
                    {"Товар", "Имя", "строка"},
                    {"Товар", "Цена", "Число"},
                    {"Товар", "Код", "строка"}};
    tables.Relations = {{"Клиент", "Город", "Город"}, {"Товар", "Город", "Город"}};
    StartWithModel(tables, objects);
    scheme_ = std::make_unique<TImportDataScheme>();
  }

  TDataImportPlugin& Plugin() {
    const TObjList& plugins = app_->Plugins();
    for (int i = 0; i < plugins.Count(); ++i)
      if (auto* plugin = dynamic_cast<TDataImportPlugin*>(static_cast<TCoreCustomPlugin*>(plugins.Get(i)))) return *plugin;
    RaiseError("нет плагина импорта");
  }

  // A "txt" table: the header, then the rows, TAB-separated, CR LF, code page 1251.
  void WriteTxt(const std::string& name, const std::vector<std::vector<std::string>>& lines) const {
    std::string bytes;
    for (const auto& line : lines) {
      for (size_t i = 0; i < line.size(); ++i) bytes += (i == 0 ? "" : "\t") + Utf8ToCp1251(line[i]);
      bytes += "\r\n";
    }
    std::ofstream(data_dir_ + name, std::ios::binary) << bytes;
  }
  // Adds the file's table, its class set; its number.
  int AddTable(const std::string& file, const std::string& cls) {
    if (scheme_->DataPath().empty()) Open();
    const int number = scheme_->AddTable(data_dir_ + file);
    if (!cls.empty()) scheme_->SetTableClass(*Table(number), TOMTypeAddr::CreateFor(model_.Type(cls)->IDT).get());
    return number;
  }
  TIDSTable* Table(int number) { return scheme_->TableByNumber(number); }
  void Bind(int table, int column, const std::string& cls, const std::string& attr) {
    scheme_->BindColumn(*Table(table)->Column(column), TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, attr), 0).get());
  }
  // The client's city name through the relation (kind 3).
  void BindRelated(int table, int column) {
    auto addr = TOMAttrAddr::CreateFor(model_.Type("Клиент")->IDT, model_.IDA("Город", "Имя"), 0);
    addr->AddStep(model_.IDA("Клиент", "Город"), 0);
    scheme_->BindColumn(*Table(table)->Column(column), addr.get());
  }
  void Open() { scheme_->SetDataPath(data_dir_); }

  // Every object of the class: name -> IDO, in the class's list order as a vector of names.
  std::vector<std::string> Names(const std::string& cls) {
    std::vector<std::string> names;
    for (TIDO ido : Objects(cls)) names.push_back(Text(ido, cls, "Имя"));
    return names;
  }
  std::vector<TIDO> Objects(const std::string& cls) {
    std::vector<TIDO> objects;
    TReadBlock read(*TransactionEngine());
    std::unique_ptr<TListVal> list = ClassObjectList(model_.Type(cls));
    if (list == nullptr) return objects;
    for (list->First(); list->OnElement(); list->Next(false))
      if (auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue()); address != nullptr && address->ObjectID() != 0)
        objects.push_back(address->ObjectID());
    list->Release();
    return objects;
  }
  std::string Text(TIDO ido, const std::string& cls, const std::string& attr) {
    TReadBlock read(*TransactionEngine());
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(ido);
    std::unique_ptr<TCustomVal> value = object->ReadAttr(model_.IDA(cls, attr), 0);
    return ValText(value.get());
  }
  TIDO CityOf(TIDO client) {
    TReadBlock read(*TransactionEngine());
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(client);
    return AttrObjectID(*object, model_.IDA("Клиент", "Город"), 0);
  }

  std::string data_dir_;
  std::unique_ptr<TImportDataScheme> scheme_;
};

}  // namespace qx::test
