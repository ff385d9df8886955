/*
 * Checks a store of form configurations, the manager that arranges them in a tree over a main
 * store and extra store files, and form resources kept as plain files. The fixture gives a test
 * its own folder, and the paths for the store and the manager derive from it. Several tests end
 * the object under test first and then open the same file again, raw or through a new manager, so
 * they judge what reached the disk and not what memory still holds. That order matters: the file
 * has to be let go before it is opened a second time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/cells/blob.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/startup/long_job.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/form_conf_store.h"
#include "metaedit/persist/form_res_files.h"
#include "platform/files.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// A file that cannot be opened gives an empty vector, so a missing log shows up as a failed
// comparison and not as an exception.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Copies the list in its own order, so a comparison checks the order of the names as well as the
// names.
std::vector<std::string> Names(const TStringList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

// Different n give different GUIDs: the low byte of the base is zero, so n = 3 gives D1 =
// 0x01020303 and even 255 carries nothing over.
TGUID GuidOf(uint8_t n) {
  TGUID guid{};
  guid.D1 = 0x01020300u + n;
  return guid;
}

// The GUID depends on n alone, so Key(7, 1) and Key(8, 1) share it and differ by class.
TFormResKey Key(int32_t class_key, uint8_t n) {
  TFormResKey key;
  MakeFormResKey(class_key, GuidOf(n), key);
  return key;
}

// The type chooses where the configuration is kept: kConfOwnStore gives it a file in Folder(),
// kConfInMainStore leaves it in the main store.
std::unique_ptr<TFRConfiguration> Conf(const std::string& guid, const std::string& parent, const std::string& name,
                                       uint8_t type) {
  auto configuration = std::make_unique<TFRConfiguration>();
  configuration->GUID = guid;
  configuration->ParentGUID = parent;
  configuration->Name = name;
  configuration->Type = type;
  return configuration;
}

class FormConfTest : public ::testing::Test {
 protected:
  // The folder is made before TMPDIR is pointed at it, so it is not looked for inside itself.
  void SetUp() override {
    dir_ = MakePrivateTempDir("frconf");
    // Copied into a string before setenv, which may invalidate the pointer getenv returned. A
    // variable that was unset and one that was empty are both remembered as "", and TearDown
    // unsets it in either case.
    previous_tmp_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (previous_tmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", previous_tmp_.c_str(), 1);
    // With an error_code the removal does not throw, so a file that cannot be deleted does not
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The name is appended directly, so dir_ has to end with a separator. Folder() does not end with
  // one, which is why the tests add "/" after it.
  std::string Store() const { return dir_ + "Scenario.stg"; }
  std::string Folder() const { return dir_ + "Forms"; }
  // A new manager on the same two paths each time: a second call reads back what an earlier
  // manager left on the disk.
  std::unique_ptr<TFRConfManager> Manager() { return std::make_unique<TFRConfManager>(Store(), Folder()); }

  std::string dir_;
  std::string previous_tmp_;
};

TEST_F(FormConfTest, ANewScenarioGetsTheBaseConfigurationRecord) {
  {
    auto manager = Manager();
    ASSERT_NE(manager->CurrentConfiguration(), nullptr);
    EXPECT_EQ(manager->CurrentConfiguration(), manager->BaseConfiguration());
    EXPECT_EQ(manager->CurrentGUID(), "Forms");
  }
  // The inner block has ended, so the manager no longer holds the file when the raw storage opens
  // it.
  auto storage = CreateStructuredStorage();
  storage->Initialize(Store(), kStgOpenMode);
  TStringList names;
  storage->FileNames("\\", names);
  // The record is named after the GUID of its configuration: "Forms" gives "Forms_conf.qxo". It is
  // the one file in the root of a new scenario.
  EXPECT_EQ(Names(names), std::vector<std::string>{"Forms_conf.qxo"});
  auto file = storage->OpenFile("\\Forms_conf.qxo", kStgOpenMode);
  TCellHolder record(CellLoadFromStream(*file));
  TObjMaker maker(record.get(), false);
  EXPECT_EQ(CellToInt(TComponentSaver::ReadNamedValue(maker, "Version")), 3);
  EXPECT_EQ(CellToStr(TComponentSaver::ReadNamedValue(maker, "Name")), "Базовая");
  EXPECT_EQ(CellToStr(TComponentSaver::ReadNamedValue(maker, "GUID")), "Forms");
  EXPECT_EQ(CellToStr(TComponentSaver::ReadNamedValue(maker, "ParentGUID")), "");
  EXPECT_EQ(CellToInt(TComponentSaver::ReadNamedValue(maker, "Type")), 0);
}

TEST_F(FormConfTest, StoreEntriesFilesAndListings) {
  TFRStoreGPSS store(Store());
  const TFormResKey key = Key(5, 1);
  // The file keeps the length of this cell after the short one is written over it, as checked at
  // the end. Reading must therefore stop where the short cell ends and not take in the old tail.
  TCellHolder long_cell(StrCell(std::string(300, 'l')));
  store.WriteEntry(fekRes, key, "Forms", long_cell.get());
  TCellHolder short_cell(StrCell("short"));
  store.WriteEntry(fekRes, key, "Forms", short_cell.get());  // a shorter rewrite
  TCellHolder read(store.ReadEntry(fekRes, key, "Forms"));
  EXPECT_EQ(CellToStr(read.get()), "short");
  EXPECT_TRUE(store.EntryExists(fekRes, key, "Forms"));
  // The kind is part of an entry's place: the same key under another kind is a different entry,
  // and a missing one reads as null without an error.
  EXPECT_EQ(store.ReadEntry(fekDecl, key, "Forms"), nullptr);

  // The name put in first shows that listing appends and does not clear the list. The two later
  // calls are judged by the folders they must not leave behind, tested at the end.
  TStringList list;
  list.Add("kept");
  store.ListEntries(fekRes, 5, list, "Forms");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"kept", GUIDToHex(GuidOf(1))}));
  store.ListEntries(fekHistory, 5, list, "Forms");  // a missing kind: nothing, and nothing created
  store.ListEntries(fekRes, 6, list, "Forms");

  // A configuration whose GUID contains an underscore is written but left out of the listing.
  // "Forms" is absent too, since a store opened without the manager makes no base record.
  TFRConfiguration underscored;
  underscored.GUID = "A_B";
  store.WriteConfiguration(underscored);
  TFRConfiguration plain;
  plain.GUID = "C1";
  store.WriteConfiguration(plain);
  TStringList guids;
  store.ListConfigurations(guids);
  EXPECT_EQ(Names(guids), std::vector<std::string>{"C1"});

  const int64_t size = store.FileSize();  // closes the storage
  EXPECT_GT(size, 0);
  auto storage = CreateStructuredStorage();
  storage->Initialize(Store(), kStgOpenMode);
  const std::string entry = "\\Forms\\5\\res\\" + GUIDToHex(GuidOf(1)) + ".qxo";
  ASSERT_TRUE(storage->FileExists(entry));
  // The expected size comes from saving the same cell to memory, so the test does not depend on
  // the layout of a cell.
  TMemoryStream long_bytes;
  CellSaveToStream(long_cell.get(), long_bytes);
  EXPECT_EQ(storage->OpenFile(entry, kStgOpenMode)->Size(), long_bytes.Size());  // kept its former length
  EXPECT_FALSE(storage->FolderExists("\\Forms\\5\\history"));
  EXPECT_FALSE(storage->FolderExists("\\Forms\\6"));
}

TEST_F(FormConfTest, DeletionsCompactOnceAtTheNextOperationAndPackKeepsClassDeclarations) {
  // The variable is set before the job manager is created and cleared after it is freed, and the
  // record is read once that manager is gone.
  const std::string record = dir_ + "jobs.txt";
  setenv("QX_FAKE_JOBMAN_LOG", record.c_str(), 1);
  CreateLongJobManager(QX_FAKE_JOBMAN);
  {
    TFRStoreGPSS store(Store());
    TCellHolder cell(StrCell(std::string(5000, 'x')));
    for (uint8_t n = 1; n <= 3; ++n) store.WriteEntry(fekDecl, Key(7, n), "Forms", cell.get());
    store.WriteEntry(fekRes, Key(8, 1), "Forms", cell.get());
    store.WriteClassDecl(8, cell.get(), "Forms");
    // Two deletions in a row leave a single compaction pending, and the next operation, even a
    // mere query, carries it out before PackPending turns false.
    store.DeleteEntry(fekDecl, Key(7, 1), "Forms");
    store.DeleteEntry(fekDecl, Key(7, 2), "Forms");
    EXPECT_TRUE(store.PackPending());
    store.EntryExists(fekDecl, Key(7, 3), "Forms");  // compacts here, once
    EXPECT_FALSE(store.PackPending());
    store.DeleteEntry(fekDecl, Key(7, 3), "Forms");
    store.DeleteEntry(fekRes, Key(8, 1), "Forms");
    store.Pack();
    TCellHolder decl(store.ReadClassDecl(8, "Forms"));
    EXPECT_EQ(CellToStr(decl.get()), std::string(5000, 'x'));
    store.FileSize();
  }
  FreeLongJobManager();
  unsetenv("QX_FAKE_JOBMAN_LOG");
  std::vector<std::string> added;
  for (const std::string& line : Lines(record)) {
    // Keeps the lines that begin with "cmd 2 " and cuts them at "|flags", so the flags are not
    // compared. Four entries were deleted, yet three jobs are expected, in this order.
    if (line.rfind("cmd 2 ", 0) == 0) added.push_back(line.substr(0, line.find("|flags")));
  }
  EXPECT_EQ(added, (std::vector<std::string>{"cmd 2 555F6932629A404E90E5C31EDE18F2A8|Упаковка сценария|-|1",
                                             "cmd 2 555F6932629A404E90E5C31EDE18F2A8|Упаковка сценария|-|1",
                                             "cmd 2 20C13544AC4A4B12951C23037DCC37BB|Упаковка хранилища|-|2"}));

  auto storage = CreateStructuredStorage();
  storage->Initialize(Store(), kStgOpenMode);
  EXPECT_FALSE(storage->FolderExists("\\Forms\\7"));       // emptied kind and class folders are gone
  EXPECT_FALSE(storage->FolderExists("\\Forms\\8\\res"));
  // The class folder stays because the declaration still lies in it, while class 7 had nothing
  // left once its three entries were deleted.
  EXPECT_TRUE(storage->FileExists("\\Forms\\8\\class_decl"));
}

TEST_F(FormConfTest, TheTreeTheCurrentConfigurationAndEntriesWithParents) {
  {
    auto manager = Manager();
    // The tree is Forms, then A below it in its own file, then B below A in the main store. The
    // block closes the manager before the store is opened by hand.
    manager->AddConfiguration(Conf("A", "Forms", "Конфигурация A", kConfOwnStore));
    manager->AddConfiguration(Conf("B", "A", "B", kConfInMainStore));
  }
  // A record whose parent is in no store: written by hand, as an older program could leave it.
  {
    TFRStoreGPSS store(Store());
    store.WriteConfiguration(*Conf("LOST", "NOWHERE", "lost", kConfInMainStore));
  }
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before the manager looks through the folder.
  std::ofstream(Folder() + "/junk.stg") << "not a storage";

  auto manager = Manager();
  EXPECT_EQ(manager->CurrentGUID(), "A");  // B is deeper but kept in the main store
  EXPECT_EQ(manager->FindConfiguration("LOST"), nullptr);
  // The search by name ignores surrounding spaces and case, for Cyrillic letters too.
  EXPECT_EQ(manager->FindConfigurationByName("  конфигурация a "), manager->FindConfiguration("A"));
  EXPECT_EQ(manager->ExtraStoreCount(), 1u);  // A's file; the junk file is no storage

  TCellHolder cell(StrCell("form"));
  // B holds entry 1, A holds 1 and 2, the base holds 2 and 3. Listing from B upwards takes the
  // nearest holder: 1 from B, 2 from A, 3 from the base, with no entry listed twice.
  manager->WriteEntry(fekDecl, Key(3, 1), "B", cell.get());
  manager->WriteEntry(fekDecl, Key(3, 2), "A", cell.get());
  manager->WriteEntry(fekDecl, Key(3, 1), "A", cell.get());
  manager->WriteEntry(fekDecl, Key(3, 3), "Forms", cell.get());
  manager->WriteEntry(fekDecl, Key(3, 2), "Forms", cell.get());
  TStringList list;
  manager->ListEntriesWithParents(fekDecl, 3, "B", list);
  ASSERT_EQ(Names(list), (std::vector<std::string>{GUIDToHex(GuidOf(1)), GUIDToHex(GuidOf(2)), GUIDToHex(GuidOf(3))}));
  EXPECT_EQ(list.Objects(0), manager->FindConfiguration("B"));
  EXPECT_EQ(list.Objects(1), manager->FindConfiguration("A"));
  EXPECT_EQ(list.Objects(2), manager->BaseConfiguration());
  std::vector<IFormConfigurations::TEntryPlace> places;
  manager->ListEntryPlaces(fekDecl, 3, "B", places);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].ConfGUID, "B");
  EXPECT_EQ(places[1].ConfGUID, "A");
  EXPECT_EQ(places[2].ConfGUID, "Forms");
  EXPECT_EQ(places[2].Name, GUIDToHex(GuidOf(3)));
  EXPECT_EQ(manager->ParentGUID("B"), "A");
  EXPECT_EQ(manager->ParentGUID("Forms"), "");
  int changes = 0;
  // The count reaches 1 although A was already current, so a successful selection notifies even
  // without a change. The unknown name returns false and notifies nobody.
  manager->SetChangeHandler([&] { ++changes; });
  EXPECT_TRUE(manager->SelectConfigurationByName(" конфигурация a"));
  EXPECT_FALSE(manager->SelectConfigurationByName("нет такой"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(manager->CurrentGUID(), "A");
  // The handler refers to the local counter, so it is taken off as soon as the count has been
  // checked.
  manager->SetChangeHandler(nullptr);

  manager->AddConfiguration(Conf("D", "A", "D", kConfOwnStore));
  // Dropped first: a plain assignment would build the new manager while the old one still had the
  // stores open. D is now the deepest configuration with its own store, at two levels against one
  // for A, so it becomes current.
  manager.reset();
  manager = Manager();
  EXPECT_EQ(manager->CurrentGUID(), "D");
}

TEST_F(FormConfTest, RefusalsAndStoreFileNames) {
  auto manager = Manager();
  // The parent is what tells the three refused additions apart: a valid one with a GUID already in
  // use, an empty one that would make a second base, and one that names nothing.
  const std::pair<std::function<void()>, std::string> errors[] = {
      {[&] { manager->GetConfiguration("nope"); }, "Неверный GUID конфигурации"},
      {[&] { manager->UpdateConfiguration("Forms"); }, "Базовую конфигурацию изменять нельзя"},
      {[&] { manager->DeleteConfiguration("Forms"); }, "Базовую конфигурацию удалять нельзя"},
      {[&] { manager->AddConfiguration(Conf("Forms", "Forms", "x", 0)); }, "Конфигурация с таким GUID уже есть"},
      {[&] { manager->AddConfiguration(Conf("N", "", "x", 0)); }, "Вторая базовая конфигурация не возможна"},
      {[&] { manager->AddConfiguration(Conf("N", "none", "x", 0)); }, "Неверный GUID родительской конфигурации"},
      {[&] { manager->UpdateConfiguration("none"); }, "Неверный GUID конфигурации"},
      {[&] { manager->DeleteConfiguration("none"); }, "Неверный GUID конфигурации"},
  };
  for (const auto& [call, text] : errors) EXPECT_EQ(ErrorText(call), text);

  // Names may repeat because the GUID identifies a configuration. For the file, "/" and ":" become
  // "_", and the second "a_b_c" gets the suffix "_1".
  manager->AddConfiguration(Conf("G1", "Forms", "a/b:c", kConfOwnStore));
  manager->AddConfiguration(Conf("G2", "Forms", "a/b:c", kConfOwnStore));
  EXPECT_TRUE(FileExists(Folder() + "/a_b_c.stg"));
  EXPECT_TRUE(FileExists(Folder() + "/a_b_c_1.stg"));
}

TEST_F(FormConfTest, DeletingChildrenFirstRemovesEmptyStoresAndMovesTheCurrentConfiguration) {
  auto manager = Manager();
  manager->AddConfiguration(Conf("A", "Forms", "A", kConfOwnStore));
  manager->AddConfiguration(Conf("B", "A", "B", kConfInMainStore));
  manager->AddConfiguration(Conf("C", "A", "C", kConfOwnStore));
  manager->SetCurrent(manager->FindConfiguration("C"));
  std::vector<std::string> changes;
  // Records the current GUID at the moment of the call, so the single "Forms" below shows one
  // notification for three deleted configurations, sent when the new current one was already in
  // place.
  manager->OnChange = [&](TFRConfManager& m) { changes.push_back(m.CurrentGUID()); };

  manager->DeleteConfiguration("A");
  // The current configuration lay inside the deleted subtree: the deleted one's parent is current.
  EXPECT_EQ(changes, std::vector<std::string>{"Forms"});
  EXPECT_EQ(manager->CurrentConfiguration(), manager->BaseConfiguration());
  EXPECT_TRUE(manager->BaseConfiguration()->Children.empty());
  EXPECT_FALSE(FileExists(Folder() + "/A.stg"));
  EXPECT_FALSE(FileExists(Folder() + "/C.stg"));
  EXPECT_EQ(manager->ExtraStoreCount(), 0u);
  // B had no file of its own, so its deletion shows in the main store, where just the base record
  // is left.
  TStringList guids;
  manager->MainStore().ListConfigurations(guids);
  EXPECT_EQ(Names(guids), std::vector<std::string>{"Forms"});

  // A form editor that outlived its configuration saves nothing and is not failed.
  SysLogShutdown();
  SysLogInit(kSysLogToFile, dir_ + "test.log", "");
  TCellHolder cell(StrCell("form"));
  manager->WriteEntry(fekRes, Key(1, 1), "B", cell.get());
  // The log is shut down before it is read, so that the message is looked for in a finished file.
  SysLogShutdown();
  bool logged = false;
  for (const std::string& line : Lines(dir_ + "test.log")) {
    logged |= line.find("FormResMan") != std::string::npos &&
              line.find("Сохранение формы проигнорировано, т.к. её конфигурация была удалена") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(FormConfTest, TheModelMakesItsConfigurationsThroughTheInstalledFactory) {
  // The factory is shared by the whole process: it is cleared first to show that creation then
  // returns null, and cleared again at the end so that later tests do not inherit it.
  SetFormConfigurationsFactory(nullptr);
  EXPECT_EQ(CreateFormConfigurations(Store(), Folder()), nullptr);
  RegisterFormConfigurations();
  auto configurations = CreateFormConfigurations(Store(), Folder());
  ASSERT_NE(configurations, nullptr);
  EXPECT_EQ(configurations->CurrentGUID(), "Forms");
  SetFormConfigurationsFactory(nullptr);
}

TEST_F(FormConfTest, FormResourceFiles) {
  // The start-up folder is global as well, so the former one is kept and put back at the end.
  const std::string previous = StartupDir();
  SetStartupDir(dir_);
  EXPECT_EQ(LoadFormResFile(GuidOf(9)).get(), nullptr);
  EXPECT_FALSE(FormResFileExists(GuidOf(9)));
  SaveFormResFile(GuidOf(9), StrCell("ресурс"));  // creates "Forms" below the start-up folder
  EXPECT_EQ(FormResFolder(), dir_ + "Forms/");
  EXPECT_TRUE(FileExists(dir_ + "Forms/" + GUIDToHex(GuidOf(9)) + ".fr"));
  TCellHolder loaded(LoadFormResFile(GuidOf(9)));
  EXPECT_EQ(CellToStr(loaded.get()), "ресурс");
  SaveFormResFile(GuidOf(9), StrCell("r"));  // replaced whole
  TCellHolder again(LoadFormResFile(GuidOf(9)));
  EXPECT_EQ(CellToStr(again.get()), "r");
  SetStartupDir(previous);
}

}  // namespace
}  // namespace qx
