// The conversion of a scenario's old form data and the corrections after it, over a declared model
// built by hand (a class with forms and a derived class that redefines one of them) and old stores
// written here by the project's own registry-file and structured-storage writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/registry.h"
#include "foundation/tests/test_support.h"
#include "metaedit/persist/old_conf_stores.h"
#include "metaedit/persist/scenario_convert.h"
#include "metaedit/tests/hand_built_model.h"
#include "model/forms/form_value_walk.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/power_cut.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx {
namespace {

using personal::testing::TWorkFolder;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

PCell OldAddr(int32_t idt, int32_t idf) {
  TOMFormAddrOld addr;
  addr.IDT = idt;
  addr.Index = idf;
  return addr.ToCell().release();
}

// A form resource: its fields hold the cells given, in order.
PCell Resource(std::vector<PCell> fields) {
  TObjMaker maker = TObjMaker::CreateNew();
  for (size_t i = 0; i < fields.size(); ++i) maker.PutValue(static_cast<int32_t>(i + 1), fields[i]);
  return maker.ExtractObj(true);
}

void WriteCellFile(const std::string& path, const PCell cell) {
  TMemoryStream bytes;
  CellSaveToStream(cell, bytes);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes.Memory()), bytes.Size());
}

// A copy of the blob whose root record's first field points far beyond its bytes: a blob walked
// unchecked reads outside them.
PCell DamagedCopy(const PCell blob) {
  PCell copy = CellClone(blob);
  auto* bytes = reinterpret_cast<uint8_t*>(copy);
  const uint32_t root = GetLE32(bytes + 4);  // the root's offset from the blob's start
  PutLE32(bytes + root + 4, 0x3FFFFFF0);     // the root record's slot 1
  return copy;
}

// What a field of a converted resource holds: "removed", "empty", "<IDT>:<GUID hex>" or "old".
std::string FieldText(const PCell resource, int32_t field) {
  TObjMaker maker = TObjMaker::CreateOn(resource, false);
  const PCell cell = maker.GetCell(field);
  if (cell == nullptr || IsEmptyFieldCell(cell)) return "removed";
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  if (auto* addr = dynamic_cast<TOMFormAddr*>(value.get()))
    return addr->IDT == 0 && addr->FormGUID == GUID_NULL ? "empty"
                                                         : std::to_string(addr->IDT) + ":" + GUIDToHex(addr->FormGUID);
  return "old";
}

class ScenarioConversionTest : public testing::HandBuiltModelTest {
protected:
  void SetUp() override {
    HandBuiltModelTest::SetUp();
    folder_ = std::make_unique<TWorkFolder>();
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    // "Товар" (IDT 3) with three forms, the third deleted; "Особый товар" (IDT 4) derives from it,
    // redefines form 1 and inherits forms 2 and 3.
    TType* root = StringAndRootClass();
    goods_ = Type("Товар", tkcClass, root);
    special_ = Type("Особый товар", tkcClass, goods_);
    card_ = Form(goods_, rrsBase, 101, "Карточка");
    list_ = Form(goods_, rrsBase, 102, "Список");
    gone_ = Form(goods_, rrsBase, 103, "Удаленная");
    gone_->Deleted = true;
    Form(goods_, rrsBase, 1234, "Поздняя");
    goods_->FormCreate = card_;
    special_card_ = Form(special_, rrsRedefined, 201, "Карточка особая");
    special_->Resources->AddSlot(rrsInherited, list_);
    special_->Resources->AddSlot(rrsInherited, gone_);
  }
  void TearDown() override {
    ResetCorrectGlobalConf();
    SysLogShutdown();
    folder_.reset();
    HandBuiltModelTest::TearDown();
  }
  TResource* Form(TType* type, uint8_t state, uint32_t uid, const std::string& name) {
    auto* form = new TResource;
    form->UID = uid;
    form->Name = name;
    form->Code1 = ftClass;
    form->Code2 = fkObject;
    type->Resources->AddSlot(state, form);
    return form;
  }
  std::string LogName() const { return folder_->Path() + "/test.log"; }
  std::vector<std::string> Lines(const std::string& channel) { return SysLogChannelLines(LogName(), channel); }
  bool Logged(const std::string& channel, const std::string& part) {
    const std::vector<std::string> lines = Lines(channel);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::string Path(const std::string& name) const { return folder_->Path() + "/" + name; }
  // The GUID the stored convert map gives the form of that unique number.
  TGUID MappedGUID(TFRStoreGPSS& store, int32_t uid) {
    TConvertMap map;
    TCellHolder blob(store.ReadConvMap());
    if (blob.get() != nullptr) map.LoadFromBlob(blob.get());
    TCVMapRec* rec = map.FindByUID(uid);
    return rec == nullptr ? GUID_NULL : rec->GUID;
  }

  // The designer's old registry store: the base configuration's forms 3.1 (with addresses), 3.2 and
  // 4.1, and a configuration "USER1" with form 3.2.
  void WriteOldRegistryStore() {
    TRegistry registry;
    registry.SetFileName(Path("Scenario.qxr"));
    registry.Open();
    TFROldStoreReg store(registry, "Scenario");
    TCellHolder card(Resource({OldAddr(3, 2), OldAddr(0, 0), OldAddr(3, 3), OldAddr(4, 1), OldAddr(3, 9)}));
    TCellHolder plain(Resource({OldAddr(3, 1)}));
    store.SaveResource(3, 1, "Forms", card.get());
    store.SaveResource(3, 2, "Forms", plain.get());
    store.SaveResource(4, 1, "Forms", plain.get());
    TFROldConfiguration user;
    user.GUID = "USER1";
    user.Name = "Пользовательская";
    user.ParentGUID = "Forms";
    store.SaveConfiguration(user);
    store.SaveResource(3, 2, "USER1", plain.get());
    registry.Close();
  }

  std::unique_ptr<TWorkFolder> folder_;
  TType* goods_ = nullptr;
  TType* special_ = nullptr;
  TResource* card_ = nullptr;
  TResource* list_ = nullptr;
  TResource* gone_ = nullptr;
  TResource* special_card_ = nullptr;
  testing::TAddressClassesScope addresses_;
};

TEST_F(ScenarioConversionTest, TheRegistryStoreIsConvertedAndCorrectedOnceAndASecondStartChangesNothing) {
  WriteOldRegistryStore();
  RunScenarioConversion(true);

  TFRStoreGPSS store(Path("ScenarioDesigner.stg"));
  const TGUID card = MappedGUID(store, 101);
  const TGUID list = MappedGUID(store, 102);
  const TGUID special_card = MappedGUID(store, 201);
  ASSERT_NE(card, GUID_NULL);
  ASSERT_NE(list, GUID_NULL);
  ASSERT_NE(special_card, GUID_NULL);
  EXPECT_EQ(MappedGUID(store, 103), GUID_NULL);  // no resource: never converted

  // The base configuration exists only once correction 2 saved it; both are at version 3.
  for (const auto& [guid, name] : {std::pair<std::string, std::string>{"Forms", "Базовая конфигурация"},
                                   {"USER1", "Пользовательская"}}) {
    std::unique_ptr<TFRConfiguration> conf = store.ReadConfiguration(guid);
    ASSERT_TRUE(conf) << guid;
    EXPECT_EQ(conf->Name, name);
    EXPECT_EQ(conf->Version, 3);
  }

  // The redefining form of the derived class now stands under the GUID of the form it redefines.
  EXPECT_FALSE(store.EntryExists(fekDecl, {4, special_card}, "Forms"));
  EXPECT_FALSE(store.EntryExists(fekRes, {4, special_card}, "Forms"));
  TCellHolder moved(store.ReadEntry(fekDecl, {4, card}, "Forms"));
  ASSERT_NE(moved.get(), nullptr);
  TFormDecl decl;
  decl.LoadFromBlob(moved.get());
  EXPECT_EQ(decl.GUID, card);
  EXPECT_EQ(decl.Name, "Карточка особая");
  EXPECT_EQ(decl.CreateTime, 1.0);  // the old form number keeps the old order
  EXPECT_TRUE(store.EntryExists(fekHistory, {4, card}, "Forms"));

  // The addresses of form 3.1, field by field.
  TCellHolder resource(store.ReadEntry(fekRes, {3, card}, "Forms"));
  ASSERT_NE(resource.get(), nullptr);
  const struct {
    int32_t field;
    std::string expected;
  } fields[] = {
      {1, "3:" + GUIDToHex(list)},  // a form of the class
      {2, "empty"},                 // a dummy address
      {3, "removed"},               // the deleted form
      {4, "4:" + GUIDToHex(card)},  // the redefining form, by the GUID it now has
      {5, "removed"},               // a form number the class does not have
  };
  for (const auto& f : fields) EXPECT_EQ(FieldText(resource.get(), f.field), f.expected) << "field " << f.field;
  EXPECT_TRUE(Logged("ScenarioConvert1", "Найден адрес пустышка в форме Conf="));
  EXPECT_TRUE(Logged("ScenarioConvert1", "Удаленная(3), UID=103 в форме Conf="));
  EXPECT_TRUE(Logged("ScenarioConvert1", "Причина: Форма удалена"));
  EXPECT_TRUE(Logged("ScenarioConvert1", "IDT=3, IDF=9 в форме Conf="));
  EXPECT_TRUE(Logged("ScenarioConvert1", "Причина: Неверный индекс формы"));

  // The class's default form "new" is the converted card.
  TCellHolder defaults_blob(store.ReadClassDecl(3, "Forms"));
  ASSERT_NE(defaults_blob.get(), nullptr);
  TFormTypeDecl defaults;
  defaults.LoadFromBlob(defaults_blob.get());
  EXPECT_EQ(defaults.NewFormGUID, card);

  (void)store.FileSize();
  const std::string before = Bytes(Path("ScenarioDesigner.stg"));
  RunScenarioConversion(true);
  EXPECT_EQ(Bytes(Path("ScenarioDesigner.stg")), before);
}

TEST_F(ScenarioConversionTest, AFailingRegistryConversionLeavesNoStore) {
  // A configuration record that is no cell fails step 1 after the store was begun.
  {
    TRegistry registry;
    registry.SetFileName(Path("Scenario.qxr"));
    registry.Open();
    const int32_t key = registry.CreateKey(0, "Scenario");
    registry.WriteBuffer(key, "BAD_conf", 3, "xyz");
    TFROldStoreReg store(registry, "Scenario");
    TCellHolder plain(Resource({OldAddr(3, 1)}));
    store.SaveResource(3, 1, "Forms", plain.get());
    registry.CloseKey(key);
    registry.Close();
  }
  EXPECT_THROW(RunScenarioConversion(true), std::exception);
  EXPECT_FALSE(FileExists(Path("ScenarioDesigner.stg")));
}

TEST_F(ScenarioConversionTest, ExternalFormsNamedByOldNumbersAreConvertedIntoTheirStore) {
  ForceDirectories(Path("Forms"));
  TCellHolder form(Resource({OldAddr(3, 2)}));
  const char* const files[] = {"x101.fr", "form.fr", "0123456789ABCDEF0123456789AB1234.fr", "x999.fr"};
  for (const char* name : files) WriteCellFile(Path("Forms/") + name, form.get());
  RunScenarioConversion(false);

  const struct {
    const char* name;
    bool converted;
  } cases[] = {
      {"x101.fr", true},                               // the form of unique number 101
      {"form.fr", false},                              // no number
      {"0123456789ABCDEF0123456789AB1234.fr", false},  // a current form file, named by its GUID
      {"x999.fr", false},                              // no such form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(Path("Forms/") + c.name), !c.converted);
    EXPECT_EQ(FileExists(Path("Forms/") + c.name + ".old"), c.converted);
  }
  TFRStoreGPSS current(Path("Scenario.stg"));
  const TGUID card = MappedGUID(current, 101);
  ASSERT_NE(card, GUID_NULL);
  EXPECT_EQ(MappedGUID(current, 1234), GUID_NULL);
  TFRStoreGPSS external(Path("Forms/extforms.stg"));
  TStringList names;
  external.ListConfigurations(names);
  ASSERT_EQ(names.Count(), 1);
  std::unique_ptr<TFRConfiguration> conf = external.ReadConfiguration(names[0]);
  EXPECT_EQ(conf->Name, "Внешние формы");
  EXPECT_EQ(conf->ParentGUID, "Forms");
  EXPECT_EQ(conf->Version, 3);
  TCellHolder resource(external.ReadEntry(fekRes, {3, card}, names[0]));
  ASSERT_NE(resource.get(), nullptr);
  EXPECT_EQ(FieldText(resource.get(), 1), "removed");  // form 3.2 was never converted
}

// A damaged external form is refused: it stays as it is, nothing is written for it, and the
// forms after it are converted. A damaged resource in an old store fails the start clearly.
TEST_F(ScenarioConversionTest, DamagedResourcesAreRefusedBeforeTheyAreWalked) {
  ForceDirectories(Path("Forms"));
  TCellHolder form(Resource({OldAddr(3, 2)}));
  TCellHolder damaged(DamagedCopy(form.get()));
  WriteCellFile(Path("Forms/x101.fr"), damaged.get());
  WriteCellFile(Path("Forms/x102.fr"), form.get());
  RunScenarioConversion(false);
  EXPECT_TRUE(FileExists(Path("Forms/x101.fr")));
  EXPECT_FALSE(FileExists(Path("Forms/x101.fr.old")));
  EXPECT_TRUE(FileExists(Path("Forms/x102.fr.old")));
  TFRStoreGPSS current(Path("Scenario.stg"));
  EXPECT_EQ(MappedGUID(current, 101), GUID_NULL) << "no record for the refused form";
  EXPECT_NE(MappedGUID(current, 102), GUID_NULL);

  {
    TRegistry registry;
    registry.SetFileName(Path("Scenario.qxr"));
    registry.Open();
    TFROldStoreReg store(registry, "Scenario");
    store.SaveResource(3, 1, "Forms", damaged.get());
    registry.Close();
  }
  try {
    RunScenarioConversion(true);
    ADD_FAILURE() << "converted";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Ресурс формы поврежден"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(FileExists(Path("ScenarioDesigner.stg")));
}

TEST_F(ScenarioConversionTest, OnlyConvertedConfigurationsAreCorrected) {
  // A current store whose map knows the redefining form 4.1 (GUID b) and the form 3.1 it redefines
  // (GUID a); configuration V1 came from a conversion, V3 was made by the current system.
  const TGUID a = NewGUID(), b = NewGUID();
  {
    TFRStoreGPSS store(Path("Scenario.stg"));
    TConvertMap map;
    map.Add(3, a, 101, 1);
    map.Add(4, b, 201, 1);
    TCellHolder map_blob(map.SaveToBlob());
    store.WriteConvMap(map_blob.get());
    for (int32_t version : {1, 3}) {
      TFRConfiguration conf;
      conf.GUID = "V" + std::to_string(version);
      conf.Name = conf.GUID;
      conf.ParentGUID = "Forms";
      conf.Version = version;
      store.WriteConfiguration(conf);
      TFormDecl decl;
      decl.GUID = b;
      decl.Name = "Карточка особая";
      TCellHolder decl_blob(decl.ToBlob());
      store.WriteEntry(fekDecl, {4, b}, conf.GUID, decl_blob.get());
      decl.GUID = a;
      decl.Name = "Карточка";
      TCellHolder base_blob(decl.ToBlob());
      store.WriteEntry(fekDecl, {3, a}, conf.GUID, base_blob.get());
      TCellHolder resource(Resource({TOMFormAddr::CreateFor(4, b)->ToCell().release()}));
      store.WriteEntry(fekRes, {4, b}, conf.GUID, resource.get());
      store.WriteEntry(fekRes, {3, a}, conf.GUID, resource.get());
    }
  }
  RunScenarioConversion(false);
  TFRStoreGPSS store(Path("Scenario.stg"));
  EXPECT_EQ(store.ReadConfiguration("V1")->Version, 3);
  EXPECT_FALSE(store.EntryExists(fekDecl, {4, b}, "V1"));
  EXPECT_TRUE(store.EntryExists(fekDecl, {4, a}, "V1"));
  TCellHolder remapped(store.ReadEntry(fekRes, {3, a}, "V1"));
  EXPECT_EQ(FieldText(remapped.get(), 1), "4:" + GUIDToHex(a));
  EXPECT_EQ(store.ReadConfiguration("V3")->Version, 3);
  EXPECT_TRUE(store.EntryExists(fekDecl, {4, b}, "V3"));
  EXPECT_FALSE(store.EntryExists(fekDecl, {4, a}, "V3"));
  TCellHolder kept(store.ReadEntry(fekRes, {3, a}, "V3"));
  EXPECT_EQ(FieldText(kept.get(), 1), "4:" + GUIDToHex(b));
  // The missing base configuration is made and corrected too.
  EXPECT_EQ(store.ReadConfiguration("Forms")->Name, "Базовая конфигурация");
}

// An old structured store of the forms folder with one configuration of one form; a second record
// that cannot be read makes its conversion fail.
class OldStructuredStoreTest : public ScenarioConversionTest {
protected:
  std::string MakeOldStore(bool broken) {
    ForceDirectories(Path("FormsDesigner"));
    const std::string file = Path("FormsDesigner/Склад.stg");
    {
      TFROldStoreGPSS store(file);
      TFROldConfiguration conf;
      conf.GUID = "C1";
      conf.Name = "Склад";
      conf.ParentGUID = "Forms";
      conf.Type = 1;
      store.SaveConfiguration(conf);
      TCellHolder form(Resource({OldAddr(3, 1)}));
      store.SaveResource(3, 2, "C1", form.get());
      store.Close();
    }
    if (broken) {
      auto storage = CreateStructuredStorage();
      storage->Initialize(file, kStgOpenMode);
      auto record = storage->OpenFile("\\BAD_conf.qxo", kStgCreateMode);
      record->Write("junk", 4);
    }
    return file;
  }
};

TEST_F(OldStructuredStoreTest, AnOldStoreIsRewrittenInPlaceKeepingTheOldFile) {
  const std::string file = MakeOldStore(false);
  RunScenarioConversion(true);
  EXPECT_TRUE(FileExists(ChangeFileExt(file, ".old")));
  EXPECT_FALSE(FileExists(ChangeFileExt(file, ".tmp")));
  TFRStoreGPSS store(file);
  EXPECT_FALSE(IsOldFormatStore(store));
  std::unique_ptr<TFRConfiguration> conf = store.ReadConfiguration("C1");
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->Version, 3);
  EXPECT_EQ(conf->Type, kConfOwnStore);
}

TEST_F(OldStructuredStoreTest, AStoreWhoseMovesACrashPartedIsPutInPlace) {
  // The state between the two moves: the old file aside, the whole new store beside it.
  const std::string file = MakeOldStore(false);
  RunScenarioConversion(true);
  ASSERT_TRUE(RenameFile(file, ChangeFileExt(file, ".tmp")));
  RunScenarioConversion(true);
  EXPECT_FALSE(FileExists(ChangeFileExt(file, ".tmp")));
  TFRStoreGPSS store(file);
  std::unique_ptr<TFRConfiguration> conf = store.ReadConfiguration("C1");
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->Version, 3);
}

TEST_F(OldStructuredStoreTest, AFailureLeavesTheOldFileAsItWasAndNoTemporaryFile) {
  struct TCase {
    const char* name;
    bool broken;
    int64_t failing_rename;  // 0: none
  };
  for (const TCase& c : {TCase{"an unreadable configuration", true, 0}, TCase{"the second rename", false, 2},
                         TCase{"the first rename", false, 1}}) {
    SCOPED_TRACE(c.name);
    const std::string file = MakeOldStore(c.broken);
    const std::string before = Bytes(file);
    if (c.failing_rename != 0) {
      TPowerCut::Start(folder_->Path() + "/");
      TPowerCut::InjectFault(TPowerCut::fkRename, c.failing_rename, EIO);
    }
    EXPECT_THROW(RunScenarioConversion(true), std::exception);
    if (c.failing_rename != 0) TPowerCut::Stop();
    EXPECT_EQ(Bytes(file), before);
    EXPECT_FALSE(FileExists(ChangeFileExt(file, ".tmp")));
    EXPECT_FALSE(FileExists(ChangeFileExt(file, ".old")));
    DeleteFile(file);
    DeleteFile(Path("ScenarioDesigner.stg"));
  }
}

}  // namespace
}  // namespace qx
