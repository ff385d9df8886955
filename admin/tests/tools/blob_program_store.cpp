// The store of the document run of the real program (blob_program_test.sh), made by the designer's
// side of a test session. Not a test of its own: the script runs it in its folder.
//
// MakeBlobProgramStore.InFolder (QX_BLOB_STORE=<folder>): the document "смета.txt" with three
// versions, checked out by the designer, and a free document "заметки.txt"; the whole working
// folder copied to <folder>.
// MakeFirmsDocumentStore.InFolder (QX_FIRMS_DOCUMENT_STORE=<folder>): the firms' store
// (forms/tests/firms_store.h) whose firms also have a date "Основан" and a document "Устав", with
// the field on "Квартал" element "Второй", for the run that places both through the wizard.
// MakeFirmsCityStore.InFolder (QX_FIRMS_CITY_STORE=<folder>): that store with the cities "Москва"
// and "Тверь" and the cities' list form "Города" (a grid of their names), where a firm's city is
// chosen, for the run of the firms' object form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "admin/tools/blob_source.h"
#include "admin/tools/blob_store_plugin.h"
#include "admin/tools/users_plugin.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/firms_store.h"
#include "model/editing/alteration_intf.h"
#include "forms/tests/program_store.h"

namespace qx::test {
namespace {

class MakeBlobProgramStore : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    BlobStorePluginInitialize();
    UsersPluginInitialize();
    BlobSourceInitialize();
  }
};

TEST_F(MakeBlobProgramStore, InFolder) {
  const char* folder = std::getenv("QX_BLOB_STORE");
  ASSERT_NE(folder, nullptr) << "QX_BLOB_STORE names no folder";
  StartWithModel({}, {});
  TBlobStorePlugin& plugin = GetBlobStorePlugin();
  const std::string file = IncludeTrailingPathDelimiter(StartupDir()) + "смета.txt";
  std::ofstream(file, std::ios::binary) << "один";
  const int32_t id = plugin.CreateBlobFromFile(file);
  for (const char* text : {"два", "три"}) {
    std::ofstream(plugin.GetLocalCopy(id, 0, kBlobOpenEdit), std::ios::binary | std::ios::trunc) << text;
    plugin.CheckIn(id);
  }
  plugin.GetLocalCopy(id, 0, kBlobOpenEdit);
  const std::string notes = IncludeTrailingPathDelimiter(StartupDir()) + "заметки.txt";
  std::ofstream(notes, std::ios::binary) << "x";
  plugin.CreateBlobFromFile(notes);
  std::filesystem::remove(file);
  std::filesystem::remove(notes);
  TBlobInfo info;
  ASSERT_TRUE(plugin.GetBlobInfo(id, info, true));
  ASSERT_EQ(info.VersionCount, 3);
  ASSERT_NE(info.CheckOutUser, 0);
  PublishStore(*app_, folder);
}

class MakeFirmsDocumentStore : public FirmsStoreFixture {
protected:
  void RegisterPlugins() override {
    FirmsStoreFixture::RegisterPlugins();
    BlobStorePluginInitialize();
    UsersPluginInitialize();
    BlobSourceInitialize();
  }
  std::vector<TAttrRow> ExtraAttrs() override { return {{"Фирма", "Основан", "Дата"}, {"Фирма", "Устав", "Документ"}}; }
  // A date by the day, as the designer's attribute dialog gives a date attribute its type's
  // exactness (the builder leaves it at the century, which cuts every typed date to 1.1 of the
  // century's first year).
  // The change goes through a model alteration, which saves it with the model.
  void ModelBuilt() override {
    IMetaAlteration* alteration = MetaAlteration();
    alteration->BeginAlteration();
    model_.Attr("Фирма", "Основан")->Exactness = MDecl()->Types->DateType()->Exactness;
    alteration->EndAlteration(true);
    alteration->WaitSaveIdle();
  }
};

TEST_F(MakeFirmsDocumentStore, InFolder) {
  const char* folder = std::getenv("QX_FIRMS_DOCUMENT_STORE");
  if (folder == nullptr) GTEST_SKIP() << "QX_FIRMS_DOCUMENT_STORE names no folder";
  MakeStore(folder, {2});
}

class MakeFirmsCityStore : public MakeFirmsDocumentStore {
protected:
  std::vector<TObjectRow> ExtraObjects() override {
    return {{"moscow", "Город", {{"Название", "Москва"}}}, {"tver", "Город", {{"Название", "Тверь"}}}};
  }
  // The cities' list form, the class's list form that a choice of a city opens.
  void ModelBuilt() override {
    MakeFirmsDocumentStore::ModelBuilt();
    const int32_t city = model_.Type("Город")->IDT;
    std::unique_ptr<TOMFormAddr> list_addr = NewFormOf(city, "Города", ftClass, fkList);
    Session()->SetDesignMode(true);
    auto* list = Load<TDesignForm>(*list_addr);
    ASSERT_NE(list, nullptr);
    auto* grid = Child<TDGrid>(list);
    if (grid == nullptr) grid = Place<TDGrid>(list, false);
    auto* names = Place<TDGridEdit>(grid, false);
    names->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr::CreateFor(city, model_.IDA("Город", "Название"), 0)));
    names->UpdateView();
    names->ShowVisual();
    grid->ShowVisual();
    list->SaveResource();
    TCustomScenarioEntity::FreeEntity(list);
    Session()->SetDesignMode(false);
  }
};

TEST_F(MakeFirmsCityStore, InFolder) {
  const char* folder = std::getenv("QX_FIRMS_CITY_STORE");
  if (folder == nullptr) GTEST_SKIP() << "QX_FIRMS_CITY_STORE names no folder";
  MakeStore(folder, {2});
}

}  // namespace
}  // namespace qx::test
