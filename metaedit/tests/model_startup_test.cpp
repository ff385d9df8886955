// The object model's start-up and the metadata manager over the real alteration sessions, the
// transaction engine and a personal store in a fresh working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/sha256.h"
#include "foundation/registry/app_config.h"
#include "foundation/tests/test_support.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/decl_keeper.h"
#include "model/om/meta_manager.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/tests/store_data_engine.h"
#include "model/transactions/actions.h"
#include "model/values/dobj_ref.h"
#include "platform/files.h"
#include "platform/tests/test_support.h"
#include "platform/ui_hooks.h"
#include "storage/personal/personal_service.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx {
namespace {

// What the data engine does for a new image, as far as these tests need it: objects 1, 2 and 3 of
// a new store, the image in object 2.
class TTestMetaObjects : public IMetaDataObjects {
public:
  TTestMetaObjects() { SetMetaDataObjects(this); }
  ~TTestMetaObjects() override { SetMetaDataObjects(nullptr); }
  void NewMetaObjects(const void* image, int32_t size) override {
    if (ThreadContext()->IsInitialVersion())
      for (TIDO ido = 1; ido <= 3; ++ido) HDSPService::CreateNew(ido == 1 ? kIDTSuperclass : 1, ido);
    HDSPService::CreateByID(kMetaDataIDO)->WriteData(image, size);
    ++Writes;
  }
  void OnNewMeta() override {}
  int Writes = 0;
};

// The store data engine that records the attributes it is asked to recalculate.
class TRecalcEngine : public testing::TStoreDataEngine {
public:
  bool RecalcPath(const TAtomPath* path) override {
    Recalculated.push_back(static_cast<int32_t>(path->LastAttr()));
    return true;
  }
  std::vector<int32_t> Recalculated;
};

// A type plug-in that records its runs and, in mode 0, ensures one atomic type.
std::vector<int32_t>* g_plugin_runs = nullptr;
class TTestPlugin : public TCustomTypePlugin {
public:
  void Execute(int32_t mode) override {
    if (g_plugin_runs != nullptr) g_plugin_runs->push_back(mode);
    EnsureAtomicType(mode != 0, "Картинка", MDecl()->Types->AtomicRoot(), "{0D7E1B52-5A0B-4C1E-9C1A-6B0D3E7A0001}");
  }
};

// The metadata constructor's unit for one start, connected to the start's alteration sessions.
class TConstructorUnit {
public:
  TConstructorUnit() { MetaConstructorInitialize(); }
  ~TConstructorUnit() { MetaConstructorFinalize(); }
  TConstructorUnit(const TConstructorUnit&) = delete;
  TConstructorUnit& operator=(const TConstructorUnit&) = delete;
};

// One start of the data layer: the store, the engines, the sessions, the object model, the manager.
class TStart {
public:
  TStart() {
    auto service = std::make_unique<personal::TPersonalObjectService>();
    service->Open();
    Service = service.get();
    SetObjService(std::move(service));
    RegisterTransactionActions();
    SetTransactionEngine(std::make_unique<TTransactionEngine>());
    alteration_ = std::make_unique<TMetaStructAlteration>();
    SetMetaAlteration(alteration_.get());
    constructor_ = std::make_unique<TConstructorUnit>();
    Model.CreateMetaConstructor();
    Manager.ObjectModel = &Model;
  }
  ~TStart() {
    Manager.Stop();
    alteration_->WaitSaveIdle();
    constructor_.reset();
    SetMetaAlteration(nullptr);
    alteration_.reset();
    Model.Shutdown();
    SetTransactionEngine(nullptr);
    SetObjService(nullptr);
  }
  TStart(const TStart&) = delete;
  TStart& operator=(const TStart&) = delete;

  void WaitSaved() { alteration_->WaitSaveIdle(); }
  // The number of transactions the store holds.
  int32_t Stored() const { return Service->LastTransactionID(); }

  TRecalcEngine DataEngine;
  TTestMetaObjects Objects;
  personal::TPersonalObjectService* Service = nullptr;
  TObjectModel Model;
  TMetaManager Manager;

private:
  std::unique_ptr<TMetaStructAlteration> alteration_;
  std::unique_ptr<TConstructorUnit> constructor_;
};


// The standard types, the system classes and attributes: names, kinds, parents and GUIDs.
std::vector<std::string> ModelText() {
  std::vector<std::string> lines;
  TType* t = nullptr;
  while (MDecl()->NextType(t)) {
    std::string line = std::to_string(t->IDT) + " " + t->Name + " k" + std::to_string(t->Kind) + " " + t->GUID;
    for (int32_t i = 1; i <= t->Ancestors.Count(); ++i) line += " <" + std::to_string(t->Ancestors.Items(i)->IDT);
    lines.push_back(line);
    TAttr* a = nullptr;
    while (t->NextAttr(a))
      if (t->Attrs->StateOf(a->IDA) == amrsBase)
        lines.push_back("  " + std::to_string(a->IDA) + " " + a->Name + " " + std::to_string(DeclEntityID(a->AType)) +
                        " p" + std::to_string(a->Physic) + " e" + std::to_string(a->Exactness) + " s" +
                        std::to_string(a->Store) + " " + a->GUID);
  }
  return lines;
}

class ModelStartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::make_unique<personal::testing::TWorkFolder>(
        std::vector<std::string>{"[object_service]", "ArchiveDeep=0"});
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    TUIHooks hooks;
    hooks.ShowMessageBox = [](const std::string&, const std::string&, uint32_t) { return 1; };
    hooks_ = std::make_unique<TScopedUIHooks>(hooks);
    DeclarationKeeper().Cancel = false;
  }
  void TearDown() override {
    hooks_.reset();
    SysLogShutdown();
    folder_.reset();
  }

  std::string LogName() const { return folder_->Path() + "/test.log"; }
  std::string MetaFile(const std::string& name) const { return folder_->Path() + "/meta/" + name; }
  std::vector<std::string> Logged(const std::string& channel) { return SysLogChannelLines(LogName(), channel); }
  void ClearLog() {
    SysLogShutdown();
    std::filesystem::remove(LogName());
    SysLogInit(kSysLogToFile, LogName(), "");
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line == text) return true;
    return false;
  }
  // The version of the image in a meta file; empty when there is none.
  static std::string FileVersion(const std::string& path) {
    if (!FileExists(path)) return {};
    TCellHolder blob(ObjLoadFromFile(path));
    return MetaImageVersion(blob.get());
  }

  std::unique_ptr<personal::testing::TWorkFolder> folder_;
  std::unique_ptr<TScopedUIHooks> hooks_;
};

TEST_F(ModelStartupTest, ADesignersFirstStartBuildsSavesAndCommitsTheSecondLoadsTheSameModel) {
  std::vector<std::string> model;
  std::string version;
  {
    TStart start;
    start.Manager.Init(armLocal, kUserKindDesigner);
    start.Manager.Start(true);  // a new store
    start.WaitSaved();
    model = ModelText();
    version = MDecl()->MetaUID;
    // The standard types and the system classes.
    ASSERT_GE(MDecl()->Types->Count(), 34);
    EXPECT_EQ(MDecl()->ConstructorLevel, kInitialMetaVersion);
    EXPECT_FALSE(MDecl()->Building);
    for (const char* guid : {kUsersClassGUID, sysguid::kLocalVars, sysguid::kInternalData, sysguid::kExternalData})
      EXPECT_NE(MDecl()->Types->FindByGUID(guid), nullptr) << guid;
    // "MetaLocal.xml" holds the model as it is now, and so does the store.
    EXPECT_EQ(FileVersion(MetaFile(kMetaLocalFile)), version);
    EXPECT_EQ(start.Stored(), 1);
    EXPECT_EQ(start.Objects.Writes, 1);
    std::string db_version;
    start.Manager.DBVersion(db_version);
    EXPECT_EQ(db_version, version);
    EXPECT_FALSE(start.Manager.LocalDiffers());
    EXPECT_TRUE(start.Manager.HasState(kMetaStateInit | kMetaStateLocalSaving, false));
  }
  const std::vector<std::string> manager_lines = Logged("omMetaManager");
  EXPECT_TRUE(Has(manager_lines,
                  "метаданные взяты из транзакции, но не помещены в локальное хранилище, так как пользователь - дизайнер"));
  {
    TStart start;
    start.Manager.Init(armLocal, kUserKindDesigner);
    start.Manager.Start(false);
    start.WaitSaved();
    EXPECT_EQ(ModelText(), model);
    EXPECT_EQ(MDecl()->MetaUID, version);  // nothing was missing: no alteration, no save
    EXPECT_EQ(FileVersion(MetaFile(kMetaLocalFile)), version);
    EXPECT_EQ(start.Stored(), 1);  // and nothing applied to the store again
  }
}

// The icon maker of the image manager: a string cell of the address and the store.
PCell TestIconCell(std::string_view text, int32_t store) {
  return StrCell(std::string(text) + "@" + std::to_string(store));
}

TEST_F(ModelStartupTest, TheStandardTypesTable) {
  TStart start;
  start.Manager.Init(armLocal, kUserKindDesigner);
  SetIconCellMaker(TestIconCell);
  start.Model.BuildInitialTypeTree();
  SetIconCellMaker(nullptr);
  ASSERT_EQ(MDecl()->Types->Count(), kStandardTypeCount);
  for (const TStandardTypeSpec& row : kStandardTypes) {
    TType* t = MDecl()->Types->ByID(row.IDT);
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(t->Name, row.Name);
    EXPECT_EQ(t->Kind, row.Kind);
    EXPECT_EQ(t->Exactness, row.Precision);
    EXPECT_EQ(CellToStr(t->Icon()), std::string(row.Icon) + "@2");
    if (row.Parent == 0) {
      EXPECT_EQ(t->Ancestors.Count(), 0);
    } else {
      ASSERT_EQ(t->Ancestors.Count(), 1);
      EXPECT_EQ(t->Ancestors.Items(1)->IDT, row.Parent);
    }
  }
  // Spot checks of the table itself, so that a shifted row cannot pass.
  EXPECT_STREQ(kStandardTypes[14].Icon, "types\\NUMBERS 41");
  EXPECT_EQ(kStandardTypes[10].Precision, 3);
  EXPECT_EQ(kStandardTypes[12].Precision, 6);
  EXPECT_EQ(kStandardTypes[19].Parent, 15);
  // Every class has "Тип", "Удален", "Объект" in slots 1 to 3.
  for (int32_t idt : {29, 30, 31}) {
    TType* t = MDecl()->Types->ByID(idt);
    ASSERT_GE(t->AttrCount(), 3) << idt;
    EXPECT_EQ(t->TypeAttr()->Name, "Тип");
    EXPECT_EQ(t->DeletedAttr()->Name, "Удален");
    EXPECT_EQ(t->ObjectAttr()->Name, "Объект");
  }
  EXPECT_EQ(ErrorText([&] { start.Model.BuildInitialTypeTree(); }), "assigned(MDecl)");
}

TEST_F(ModelStartupTest, AModelMissingOnlyTheFirstStartDateGetsExactlyThatAttribute) {
  TStart start;
  start.Manager.Init(armLocal, kUserKindDesigner);
  start.Manager.Start(true);
  start.WaitSaved();
  TType* internal = MDecl()->Types->FindByGUID(sysguid::kInternalData);
  ASSERT_NE(internal, nullptr);
  TAttr* date = internal->FindAttrByGUID(sysguid::kFirstStartDate);
  ASSERT_NE(date, nullptr);
  // Take it away (as an older model would lack it) and save that model.
  IMetaAlteration& alteration = *MetaAlteration();
  alteration.BeginAlteration();
  date->Deleted = true;
  alteration.EndAlteration(true);
  start.WaitSaved();
  std::vector<std::string> before = ModelText();

  const int32_t types = MDecl()->Types->Count();
  start.Model.EnsureSystemClasses();
  start.WaitSaved();
  std::vector<std::string> after = ModelText();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(MDecl()->Types->Count(), types);
  internal = MDecl()->Types->FindByGUID(sysguid::kInternalData);
  TAttr* made = internal->FindAttrByGUID(sysguid::kFirstStartDate);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name, "Дата первого запуска");
  EXPECT_EQ(made->Exactness, 3);
  EXPECT_EQ(DeclEntityID(made->AType), 11);
  EXPECT_EQ(made->Physic, 0);
  // Everything else is as it was.
  for (const std::string& line : before) EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
  EXPECT_EQ(FileVersion(MetaFile(kMetaLocalFile)), MDecl()->MetaUID);
}

TEST_F(ModelStartupTest, ACompleteModelStartsNoAlterationAndThePluginsStillRun) {
  std::vector<int32_t> runs;
  g_plugin_runs = &runs;
  RegisterTypePlugin("TTestPlugin", [] { return std::unique_ptr<TCustomTypePlugin>(std::make_unique<TTestPlugin>()); });
  {
    TStart start;
    start.Manager.Init(armLocal, kUserKindDesigner);
    start.Manager.Start(true);
    start.WaitSaved();
    EXPECT_EQ(runs, std::vector<int32_t>{0});
    ASSERT_NE(MDecl()->Types->FindByGUID("{0D7E1B52-5A0B-4C1E-9C1A-6B0D3E7A0001}"), nullptr);
    const std::string version = MDecl()->MetaUID;
    start.Model.EnsureSystemClasses();
    start.WaitSaved();
    EXPECT_EQ(runs, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(MDecl()->MetaUID, version);

    // A cancelled alteration rebuilds the declaration; the plug-ins look again and make nothing.
    const int32_t types = MDecl()->Types->Count();
    MetaAlteration()->BeginAlteration();
    MetaAlteration()->EndAlteration(false);
    EXPECT_EQ(runs, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(MDecl()->Types->Count(), types);
  }
  ClearTypePlugins();
  g_plugin_runs = nullptr;
}

// Raises in mode 0, after its own type was made.
class TFailingPlugin : public TCustomTypePlugin {
public:
  void Execute(int32_t mode) override {
    if (mode != 0) return;
    EnsureAtomicType(false, "Полуготовый", MDecl()->Types->AtomicRoot(), "{0D7E1B52-5A0B-4C1E-9C1A-6B0D3E7A0002}");
    RaiseError("сбой модуля типов", false);
  }
};

TEST_F(ModelStartupTest, AFailedEnsureLeavesNothingHalfMade) {
  TStart start;
  start.Manager.Init(armLocal, kUserKindDesigner);
  start.Manager.Start(true);
  start.WaitSaved();
  // An older model: no "Внешние данные" under its GUID, but a type of that name; "Локальные
  // переменные" renamed, which must not matter.
  MetaAlteration()->BeginAlteration();
  MDecl()->Types->FindByGUID(sysguid::kExternalData)->GUID.clear();
  MDecl()->Types->FindByGUID(sysguid::kLocalVars)->Name = "Переменные";
  MetaAlteration()->EndAlteration(true);
  start.WaitSaved();
  const std::vector<std::string> before = ModelText();
  const std::string version = MDecl()->MetaUID;

  RegisterTypePlugin("TFailingPlugin",
                     [] { return std::unique_ptr<TCustomTypePlugin>(std::make_unique<TFailingPlugin>()); });
  EXPECT_EQ(ErrorText([&] { start.Model.EnsureSystemClasses(); }), "сбой модуля типов");
  ClearTypePlugins();
  start.WaitSaved();
  // The new "Внешние данные" made before the failure is gone; the stored model is as it was.
  EXPECT_EQ(ModelText(), before);
  EXPECT_EQ(MDecl()->Types->FindByGUID(sysguid::kExternalData), nullptr);
  EXPECT_EQ(FileVersion(MetaFile(kMetaLocalFile)), version);

  const int32_t types = MDecl()->Types->Count();
  start.Model.EnsureSystemClasses();
  start.WaitSaved();
  EXPECT_EQ(MDecl()->Types->Count(), types + 1);  // only "Внешние данные" again
  TType* external = MDecl()->Types->FindByGUID(sysguid::kExternalData);
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(external->Kind, 6);
  EXPECT_EQ(external->Ancestors.Items(1)->IDT, 2);
  EXPECT_EQ(MDecl()->Types->FindByGUID(sysguid::kLocalVars)->Name, "Переменные");
}

TEST_F(ModelStartupTest, ApplyingTheLocalImageToTheDatabase) {
  TStart start;
  start.Manager.Init(armLocal, kUserKindDesigner);
  start.Manager.Start(true);
  start.WaitSaved();
  ASSERT_EQ(start.Stored(), 1);
  // Equal versions: only a forced apply writes the image again.
  start.Manager.ApplyLocalToDB(false);
  EXPECT_EQ(start.Stored(), 1);
  start.Manager.ApplyLocalToDB(true);
  EXPECT_EQ(start.Stored(), 2);
  EXPECT_FALSE(start.Manager.HasState(kMetaStateApplying, false));

  // A designer's change makes the local image differ; the commit hook recalculates once per version,
  // but not inside the manager's own apply.
  const std::string recalculated = start.Manager.LastRecalcVersion();
  std::string db_version;
  start.Manager.DBVersion(db_version);  // as the login's check reads it
  MetaAlteration()->BeginAlteration();
  ModelConstructor()->CreateType("Склад", tkcClass, MDecl()->Types->StandardClassType(), 0, nullptr);
  MetaAlteration()->EndAlteration(true);
  start.WaitSaved();
  EXPECT_TRUE(start.Manager.LocalDiffers());
  start.Manager.ApplyLocalToDB(false);
  EXPECT_EQ(start.Stored(), 3);
  start.Manager.DBVersion(db_version);
  EXPECT_EQ(db_version, MDecl()->MetaUID);
  start.Manager.CompareImages();
  EXPECT_FALSE(start.Manager.LocalDiffers());
  EXPECT_EQ(start.Manager.LastRecalcVersion(), recalculated);
  TransactionEngine()->BeginModify();
  TransactionEngine()->EndModify(true);
  EXPECT_EQ(start.Manager.LastRecalcVersion(), MDecl()->MetaUID);
}

TEST_F(ModelStartupTest, ANewSettingsRelationGetsItsObjectAtTheNextModification) {
  TStart start;
  start.Manager.Init(armLocal, kUserKindDesigner);
  start.Manager.Start(true);
  start.WaitSaved();
  // Nothing is made while the store holds only its first version.
  TransactionEngine()->BeginModify();
  TransactionEngine()->EndModify(true);
  EXPECT_TRUE(start.DataEngine.Recalculated.empty());
  start.Manager.ApplyLocalToDB(true);  // a second version; the manager's own commit recalculates nothing
  EXPECT_TRUE(start.DataEngine.Recalculated.empty());

  TType* superclass = MDecl()->Types->SuperclassType();
  TAttr* link = superclass->FindAttrByGUID(sysguid::kInternalDataLink);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link, superclass->Attrs->ByID(superclass->AttrCount()));
  const int32_t link_ida = link->IDA;
  // The relation as the metadata constructor binds it: late filled, with its counterpart. The
  // start-up's accordance relation has no back connection yet, so the session's end pairs it with
  // nothing; the counterpart is given afterwards.
  MetaAlteration()->BeginAlteration();
  link->SetFlag(2, true);
  MetaAlteration()->EndAlteration(true);
  start.WaitSaved();
  link->SetPairedAttr(MDecl()->Types->FindByGUID(sysguid::kInternalData)->FindAttrByGUID(sysguid::kInternalID));
  const int32_t stored = start.Stored();

  TransactionEngine()->BeginModify();
  TransactionEngine()->EndModify(true);
  EXPECT_EQ(start.DataEngine.Recalculated, std::vector<int32_t>{link_ida});
  EXPECT_EQ(start.Stored(), stored + 1);
  EXPECT_EQ(start.Manager.LastRecalcVersion(), MDecl()->MetaUID);
  // Once per version of the model.
  TransactionEngine()->BeginModify();
  TransactionEngine()->EndModify(true);
  EXPECT_EQ(start.DataEngine.Recalculated.size(), 1u);
}

TEST_F(ModelStartupTest, EnsuringAnAtomicType) {
  TStart start;
  start.Manager.Init(armLocal, kUserKindDesigner);
  start.Model.BuildInitialTypeTree();
  TTypes& types = *MDecl()->Types;
  EXPECT_EQ(TCustomTypePlugin::EnsureAtomicType(true, "Карта", types.AtomicRoot(), "{G1}"), nullptr);
  EXPECT_EQ(ErrorText([] { TCustomTypePlugin::EnsureAtomicType(false, "Карта", nullptr, "{G1}"); }),
            "не удалось получить предка");
  EXPECT_EQ(ErrorText([&] { TCustomTypePlugin::EnsureAtomicType(false, "Карта", types.ClassRoot(), "{G1}"); }),
            "передок не атомарный тип");
  TType* made = TCustomTypePlugin::EnsureAtomicType(false, "Карта", types.StringType(), "{G1}");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Kind, tkcUnbounded);
  EXPECT_EQ(made->Ancestors.Items(1)->IDT, kIDTString);
  // Found by GUID whatever its name. The name is changed outside an alteration: the background save
  // of the alteration above, which reads the declaration, ends first.
  start.WaitSaved();
  made->Name = "Другое имя";
  EXPECT_EQ(TCustomTypePlugin::EnsureAtomicType(false, "Карта", types.StringType(), "{G1}"), made);
  EXPECT_EQ(MDecl()->Types->Count(), kStandardTypeCount + 1);
}

TEST_F(ModelStartupTest, ModesAndTheirRefusals) {
  TStart start;
  EXPECT_EQ(ErrorText([&] { start.Manager.Init(3, 0); }), "CASE OUT OF RANGE: AMode");
  EXPECT_EQ(TMetaManager::FileNameForMode(armClient), "MetaClient.xml");
  EXPECT_EQ(TMetaManager::FileNameForMode(armLocal), "MetaLocal.xml");
  start.Manager.Init(armServer, 1);
  EXPECT_EQ(ErrorText([&] { start.Manager.StartLocalSaving(); }), "Mode <> armLocal");
  EXPECT_EQ(ErrorText([&] { start.Manager.Start(false); }), "В базе данных отсутствую метаданные");
  EXPECT_FALSE(start.Manager.PublishLocalAsAuto());  // not a local start: nothing
  EXPECT_FALSE(FileExists(MetaFile(kMetaAutoFile)));
  start.Manager.Init(armClient, 1);
  EXPECT_EQ(ErrorText([&] { start.Manager.Start(false); }), "клиент не получил метаданных");
  EXPECT_EQ(ErrorText([&] { start.Manager.ApplyNewMeta(nullptr); }), "not (Mode in [armServer, armLocal])");
  start.Manager.Init(armLocal, 1);
  EXPECT_EQ(ErrorText([&] { start.Manager.Start(false); }),
            "Локальный запуск не возможен, т.к. в базе отсутствуют метаданные");
}

// A class of the start-up below "Стандартный класс" and the Superclass's list of its objects: the
// class's own super-object reference (IDA 4) and the list are the two ends of one relation, each
// the other's counterpart.
void ExpectObjectListPaired(TType* type) {
  ASSERT_NE(type, nullptr);
  SCOPED_TRACE(type->Name);
  TType* superclass = MDecl()->Types->SuperclassType();
  TAttr* up = type->SuperObjectAttr();
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Name, "суперобъект");
  EXPECT_EQ(type->Attrs->StateOf(up->IDA), amrsBase);  // the class's own, not inherited
  EXPECT_EQ(up->ValueType(), superclass);
  TAttr* list = up->PairedAttr;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(superclass->Attrs->ByID(list->IDA), list);
  EXPECT_EQ(list->ValueType(), type);
  EXPECT_TRUE(list->IsMulti());
  EXPECT_EQ(list->PairedAttr, up);
}

TEST_F(ModelStartupTest, EveryStartPairsTheObjectListsOfTheStartUpsClasses) {
  struct TCase {
    const char* Name;
    int32_t Mode;
    uint8_t UserKind;
    bool NewStore;
    bool Cancel;    // then an alteration is cancelled, which reads the stored image back
    bool AddClass;  // then a session makes a class below "Стандартный класс"
  };
  const TCase cases[] = {
      {"a designer's first start builds the model", armLocal, kUserKindDesigner, true, false, false},
      {"a designer's later start reads the local file", armLocal, kUserKindDesigner, false, false, false},
      {"a user's start reads the database", armLocal, kUserKindUser, false, false, false},
      {"the server reads the database", armServer, kUserKindUser, false, false, false},
      {"a client reads its file", armClient, kUserKindUser, false, false, false},
      {"a cancelled alteration reads the image back", armLocal, kUserKindDesigner, false, true, false},
      {"a designer's session makes a class", armLocal, kUserKindDesigner, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Mode == armClient)
      std::filesystem::copy_file(folder_->Path() + "/Client/Update/meta/MetaClient.xml", MetaFile(kMetaClientFile),
                                 std::filesystem::copy_options::overwrite_existing);
    TStart start;
    start.Manager.Init(c.Mode, c.UserKind);
    start.Manager.Start(c.NewStore);
    start.WaitSaved();
    if (c.Cancel) {
      MetaAlteration()->BeginAlteration();
      MetaAlteration()->EndAlteration(false);
    }
    if (c.AddClass) {
      MetaAlteration()->BeginAlteration();
      ModelConstructor()->CreateType("Склад", tkcClass, MDecl()->Types->StandardClassType(), 0, nullptr);
      MetaAlteration()->EndAlteration(true);
      start.WaitSaved();
      TType* made = nullptr;
      for (TType* t = nullptr; MDecl()->NextType(t);)
        if (t->Name == "Склад") made = t;
      ExpectObjectListPaired(made);
    }
    ExpectObjectListPaired(MDecl()->Types->FindByGUID(kUsersClassGUID));
    ExpectObjectListPaired(MDecl()->Types->FindByGUID(sysguid::kLocalVars));
    EXPECT_EQ(TOMUsers::UserListAttr(), TOMUsers::UserClass()->SuperObjectAttr()->PairedAttr);
  }
}

// A database made by a designer's start; its image version.
std::string MakeDatabase(TStart& start) {
  start.Manager.Init(armLocal, kUserKindDesigner);
  start.Manager.Start(true);
  start.WaitSaved();
  return MDecl()->MetaUID;
}

TEST_F(ModelStartupTest, TheServerAppliesADifferentAutoFileOnceAndLogsItsDigest) {
  struct TCase {
    const char* Name;
    bool Same;          // the auto file holds the database's version
    const char* Config;  // meta\AutoApply
    bool Applied;
  };
  const TCase cases[] = {
      {"same version", true, nullptr, false},
      {"new version", false, nullptr, true},
      {"switched off", false, "AutoApply=0", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    folder_->WriteConfig({"[object_service]", "ArchiveDeep=0", "[meta]", c.Config ? c.Config : ""});
    std::string db_version;
    std::string auto_version;
    {
      TStart start;
      db_version = MakeDatabase(start);
      if (!c.Same) {
        // The designer changes the model and publishes it for automatic application.
        MetaAlteration()->BeginAlteration();
        ModelConstructor()->CreateType("Склад", tkcClass, MDecl()->Types->StandardClassType(), 0, nullptr);
        MetaAlteration()->EndAlteration(true);
        start.WaitSaved();
      }
      auto_version = MDecl()->MetaUID;
      ASSERT_TRUE(start.Manager.PublishLocalAsAuto());
    }
    ASSERT_EQ(FileVersion(MetaFile(kMetaAutoFile)), auto_version);
    TCellHolder auto_blob(ObjLoadFromFile(MetaFile(kMetaAutoFile)));
    ClearLog();
    const std::string digest = MetaImageDigest(auto_blob.get());
    {
      // The digest an administrator gets from the file itself.
      std::ifstream in(MetaFile(kMetaAutoFile), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(digest, SHA256Hex(bytes.data(), bytes.size()));
    }
    {
      TStart start;
      start.Manager.Init(armServer, 1);
      start.Manager.Start(false);
      start.WaitSaved();
      const std::vector<std::string> lines = Logged("omMetaManager");
      EXPECT_EQ(Has(lines, "Файл автоприменения содержит ту же версию метаданных... пропускается"), c.Same);
      EXPECT_EQ(Has(lines, "SHA-256 примененного файла: " + digest), c.Applied);
      EXPECT_EQ(MDecl()->MetaUID, c.Applied ? auto_version : db_version);
      std::string now;
      start.Manager.DBVersion(now);
      EXPECT_EQ(now, c.Applied ? auto_version : db_version);
      // The clients' copy is the database image.
      EXPECT_EQ(FileVersion(folder_->Path() + "/Client/Update/meta/MetaClient.xml"), now);
      EXPECT_EQ(start.Stored(), c.Applied ? 2 : 1);
      if (c.Applied) {
        // The image it replaced stays in the journal: the first transaction's new-metadata action.
        start.Service->ReadTransaction(1);
        auto first = TTransaction::CreateFromBlob(ObjCopy(start.Service->Transaction), true);
        start.Service->ReleaseTransaction();
        auto action = TTransactionEngine::LoadAction(*first->Actions(), 1);
        auto& meta = dynamic_cast<TActionNewMeta&>(*action);
        TCellHolder replaced(CellUnpack(meta.Image()));
        EXPECT_EQ(MetaImageVersion(replaced.get()), db_version);
      }
    }
    std::filesystem::remove_all(folder_->Path() + "/meta");
    std::filesystem::remove_all(folder_->Path() + "/Client");
    for (const auto& entry : std::filesystem::directory_iterator(folder_->Path()))
      if (entry.path().filename() != "config.ini" && entry.path().filename() != "test.log")
        std::filesystem::remove_all(entry.path());
  }
}

TEST_F(ModelStartupTest, AUserStartsFromTheDatabaseAndTheClientFromItsFile) {
  std::string version;
  {
    TStart start;
    version = MakeDatabase(start);
  }
  std::filesystem::remove(MetaFile(kMetaLocalFile));
  {
    TStart start;
    start.Manager.Init(armLocal, 1);
    start.Manager.Start(false);
    EXPECT_EQ(MDecl()->MetaUID, version);
    EXPECT_FALSE(FileExists(MetaFile(kMetaLocalFile)));
  }
  {
    TStart start;
    start.Manager.Init(armServer, 1);
    start.Manager.Start(false);
  }
  std::filesystem::copy_file(folder_->Path() + "/Client/Update/meta/MetaClient.xml", MetaFile(kMetaClientFile));
  {
    TStart start;
    start.Manager.Init(armClient, 1);
    start.Manager.Start(false);
    EXPECT_EQ(MDecl()->MetaUID, version);
    EXPECT_EQ(ErrorText([&] { start.Manager.OnNewMeta(nullptr); }),
              "Алгоритмическая ошибка ... в режиме \"клиент\" получено недопустимое событие");
  }
}

}  // namespace
}  // namespace qx
