// The conversion of a personal store into a standard store under "qxs": what is copied, the gaps,
// the options, a standard store that already holds data, and power cuts during the conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/files/syslog.h"
#include "foundation/tests/test_support.h"
#include "platform/files.h"
#include "platform/power_cut.h"
#include "runtime/starter/store_convertor.h"
#include "storage/personal/personal_service.h"
#include "storage/personal/transact_store.h"
#include "storage/personal/unitary_store.h"
#include "storage/standard/standard_store.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx {
namespace {

using personal::testing::BlobBytes;
using personal::testing::FileBytes;
using personal::testing::MakeObject;
using personal::testing::MakeTransaction;
using personal::testing::TWorkFolder;

// Each fixture test builds a personal store in a working folder, runs ConvertPersonalStore over it
// and judges the result by the files left, the packed objects read back and the log lines.
// MakePersonalStore writes the input, StandardObjects opens the output as a standard store, and
// Tree takes byte snapshots that show whether a folder was touched. The helpers keep their stores
// in local scope, so that nothing holds the files open while a conversion or a snapshot runs. The
// power-cut test does without the fixture: it redirects the start-up folder itself and converts
// again after each cut.
std::string JournalName() { return personal::TPersonalObjectService::TransactStoreFileName(); }
std::string DataName() { return personal::TPersonalObjectService::DataStoreFileName(); }
std::string Qxs(const std::string& name) { return IncludeTrailingPathDelimiter(ConvertedStoreFolder() + name); }

// The personal store of the start-up folder: the objects and lists given (by identifier, with a
// payload each) in one committed version, and journalled transactions 1..transactions.
void MakePersonalStore(const std::map<TIDO, std::string>& objects, int32_t transactions, bool with_data = true) {
  // Some tests remove this folder between their cases, so it is made again here before a store
  // file is opened in it.
  ForceDirectories(personal::TPersonalObjectService::StoreFolder());
  // With no transactions the journal is not even opened, so the personal store consists of its
  // data file alone.
  if (transactions > 0) {
    personal::TUnitaryTransactStore journal(JournalName());
    for (int32_t id = 1; id <= transactions; ++id) {
      TObjHolder t(MakeTransaction(id, "t" + std::to_string(id)));
      journal.Write(id, t.get(), false);
    }
  }
  if (!with_data) return;
  personal::TUnitaryStore data(DataName());
  // All objects go into a single version, however many there are. The data file thus stands at
  // version 1 while the journal can run ahead of it, as with transactions = 3.
  data.BeginVersion();
  for (const auto& [ido, payload] : objects) {
    TObjHolder obj(MakeObject(ido, payload));
    data.WriteStamped(ido, obj.get());
  }
  data.CommitVersion();
}

// What the standard store holds: the packed bytes of each identifier asked for that it has.
std::map<TIDO, std::string> StandardObjects(const std::vector<TIDO>& idos, uint32_t* version = nullptr) {
  std::map<TIDO, std::string> found;
  // The standard store needs Open and Start before it is read, and Stop and Close afterwards.
  // DBVersion is taken while the store is still started.
  enterprise::TStandartQXStore store(Qxs("WorkArea"), "", Qxs("RollBack"));
  store.Open();
  store.Start();
  for (TIDO ido : idos) {
    // Identifiers the store lacks are left out of the map instead of failing, so a caller can ask
    // for gaps too and compare the whole map with what it expects.
    if (!store.ObjExists(ido)) continue;
    TObjHolder blob(store.ObjRead(ido));
    found[ido] = BlobBytes(blob.get());
  }
  if (version != nullptr) *version = store.DBVersion;
  store.Stop();
  store.Close();
  return found;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // A folder that does not exist gives an empty map, so "absent before and after" compares as
  // unchanged.
  if (!std::filesystem::exists(folder, ec)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file()) files[entry.path().string()] = FileBytes(entry.path().string());
  return files;
}

class StoreConvertorTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::make_unique<TWorkFolder>();
    // Logging is closed first and then opened on a file in this test's own folder, so that Lines()
    // finds what this test's conversions wrote.
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
  }
  void TearDown() override {
    // The log file lies inside the working folder, so logging ends before the folder object is
    // released.
    SysLogShutdown();
    folder_.reset();
  }
  std::string LogName() const { return folder_->Path() + "/test.log"; }
  std::vector<std::string> Lines() { return SysLogChannelLines(LogName(), "DataStoreConvertor"); }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::unique_ptr<TWorkFolder> folder_;
};

TEST_F(StoreConvertorTest, AJournalOnlyStoreGivesAnEmptyStandardStoreAndItsOptionsDecideTheRest) {
  struct TCase {
    uint8_t options;
    bool journal_kept;
  };
  // The options are bit flags. Both cases skip the journal, and only the second adds
  // kConvertDeleteOld, which is what decides whether the journal file survives.
  for (const TCase& c : {TCase{kConvertSkipJournal, true}, TCase{kConvertSkipJournal | kConvertDeleteOld, false}}) {
    SCOPED_TRACE(static_cast<int>(c.options));
    std::filesystem::remove_all(ConvertedStoreFolder());
    MakePersonalStore({}, 3, false);
    ConvertPersonalStore(c.options);
    EXPECT_TRUE(DirectoryExists(Qxs("WorkArea")));
    EXPECT_TRUE(StandardObjects({1, 2, 3, kIDOFirstList}).empty());
    EXPECT_EQ(FileExists(JournalName()), c.journal_kept);
    EXPECT_TRUE(Has(Lines(), "Перенос транзакций пропускается (так задано параметрически)"));
    EXPECT_TRUE(Has(Lines(), "ОК..."));
    // Neither of the conversion's two mark files may outlast a conversion that ran to its end.
    EXPECT_FALSE(FileExists(ConvertedStoreFolder() + "~converting"));
    EXPECT_FALSE(FileExists(ConvertedStoreFolder() + "~converted"));
    // The first case keeps its journal, so it is removed here for the next case to start afresh.
    // In the second case the file is already gone, and remove() then just returns false.
    std::filesystem::remove(JournalName());
  }
}

// Objects are numbered upwards from 1 and lists downwards from kIDOFirstList, so gaps are looked
// for in both directions. Objects 1, 2 and 4 leave a gap at 3, and the lists kIDOFirstList and
// kIDOFirstList - 2 leave one at 2147483646. Identifier 5 lies beyond the last object, so it is no
// gap and must not be logged.
TEST_F(StoreConvertorTest, ObjectsAndListsAreCopiedAndEachGapIsLoggedOnce) {
  const std::map<TIDO, std::string> objects = {
      {1, "первый"}, {2, "второй"}, {4, "четвертый"}, {kIDOFirstList, "список"}, {kIDOFirstList - 2, "другой"}};
  MakePersonalStore(objects, 0);
  std::map<TIDO, std::string> expected;
  {
    // The expected bytes are read before the conversion because kConvertDeleteOld removes the data
    // file. The inner scope closes the store before the conversion starts.
    personal::TUnitaryStore data(DataName());
    for (const auto& [ido, payload] : objects) {
      TObjHolder blob(data.ReadObject(ido));
      expected[ido] = BlobBytes(blob.get());
    }
  }
  ConvertPersonalStore(kConvertSkipJournal | kConvertDeleteOld);
  uint32_t version = 0;
  EXPECT_EQ(StandardObjects({1, 2, 3, 4, 5, kIDOFirstList, kIDOFirstList - 1, kIDOFirstList - 2}, &version), expected);
  EXPECT_EQ(version, 1u);
  const std::vector<std::string> lines = Lines();
  const struct {
    const char* line;
    long count;
  } gaps[] = {
      {"Внимание объект с IDO=3 отсутствует в базе! Пропущен.", 1},
      {"Внимание список с IDL=2147483646 отсутствует в базе! Пропущен.", 1},
      {"Внимание объект с IDO=5 отсутствует в базе! Пропущен.", 0},
  };
  for (const auto& gap : gaps) EXPECT_EQ(std::count(lines.begin(), lines.end(), gap.line), gap.count) << gap.line;
  EXPECT_FALSE(FileExists(DataName()));
}

TEST_F(StoreConvertorTest, TheJournalIsCopiedUnlessSkipped) {
  MakePersonalStore({{1, "x"}}, 2);
  ConvertPersonalStore(kConvertDeleteOld);
  const std::vector<std::string> lines = Lines();
  EXPECT_TRUE(Has(lines, "ТРАНЗАКЦИИ..."));
  enterprise::TStandartQXStore store(Qxs("WorkArea"), "", Qxs("RollBack"));
  store.Open();
  store.Start();
  // The last transaction must be 2, the highest identifier MakePersonalStore journalled, which
  // shows that the journal's content arrived and not only its log heading.
  EXPECT_EQ(store.LastTransactionID(), 2);
  store.Stop();
  store.Close();
  EXPECT_FALSE(FileExists(JournalName()));
}

TEST_F(StoreConvertorTest, DataBehindItsJournalIsNotConvertedWithoutTheJournal) {
  // One version in the data file, three in the journal: two would be lost.
  MakePersonalStore({{1, "x"}}, 3);
  // The snapshot proves that the refusal comes before any personal file is changed or deleted,
  // although kConvertDeleteOld is set.
  const auto personal_before = Tree(personal::TPersonalObjectService::StoreFolder());
  EXPECT_THROW(ConvertPersonalStore(kConvertSkipJournal | kConvertDeleteOld), std::exception);
  EXPECT_EQ(Tree(personal::TPersonalObjectService::StoreFolder()), personal_before);
  EXPECT_FALSE(DirectoryExists(Qxs("WorkArea")));
  // With the journal copied the standard store re-executes it itself.
  ConvertPersonalStore(kConvertDeleteOld);
  EXPECT_FALSE(FileExists(DataName()));
  EXPECT_EQ(StandardObjects({1}).size(), 1u);
}

TEST_F(StoreConvertorTest, AStandardStoreIsNeverOverwritten) {
  struct TCase {
    const char* name;
    bool personal;  // personal files to convert
  };
  for (const TCase& c : {TCase{"no personal files", false}, TCase{"a standard store that holds data", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(ConvertedStoreFolder());
    std::filesystem::remove_all(personal::TPersonalObjectService::StoreFolder());
    {
      // The standard store is filled and closed in its own scope, so its files are complete when
      // the snapshot below is taken.
      enterprise::TStandartQXStore store(Qxs("WorkArea"), "", Qxs("RollBack"));
      store.Open();
      store.Start();
      PObj obj = MakeObject(1, "стандартный");
      ObjPack(obj);
      TObjHolder held(obj);
      store.ObjWrite(1, held.get());
      store.Stop();
      store.Close();
    }
    if (c.personal) MakePersonalStore({{1, "личный"}, {2, "второй"}}, 2);
    const auto standard_before = Tree(ConvertedStoreFolder());
    const auto personal_before = Tree(personal::TPersonalObjectService::StoreFolder());
    // Deleting the old files is requested on purpose: personal data that was not converted must
    // survive even then.
    ConvertPersonalStore(kConvertSkipJournal | kConvertDeleteOld);
    EXPECT_EQ(Tree(ConvertedStoreFolder()), standard_before);
    EXPECT_EQ(Tree(personal::TPersonalObjectService::StoreFolder()), personal_before);
    const std::vector<std::string> lines = Lines();
    // Both cases write to the same log, so the case that expects no refusal has to run first; in
    // the other order it would find the line left by its predecessor.
    const bool refused = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Перенос данных отменен") != std::string::npos;
    });
    EXPECT_EQ(refused, c.personal);
  }
}

// The mark of a whole build found when the personal files are gone already goes: personal files that
// come back later (a store copied in) are never deleted unconverted because of it.
TEST_F(StoreConvertorTest, AMarkOfAWholeBuildWithoutPersonalFilesIsDropped) {
  MakePersonalStore({{1, "a"}}, 0);
  // Without kConvertDeleteOld the personal files stay, so the test removes them itself below and
  // sets the mark by hand.
  ConvertPersonalStore(kConvertSkipJournal);
  ASSERT_FALSE(StandardObjects({1}).empty());
  // The state a crash leaves between deleting the old files and dropping the mark.
  std::filesystem::remove_all(personal::TPersonalObjectService::StoreFolder());
  WriteFileAtomic(ConvertedStoreFolder() + "~converted", "");
  ConvertPersonalStore(kConvertSkipJournal | kConvertDeleteOld);
  EXPECT_FALSE(FileExists(ConvertedStoreFolder() + "~converted"));

  // The returning personal store holds a different payload under the same identifier. As the
  // standard store already has data, the conversion must leave these files alone, even with
  // deletion requested.
  MakePersonalStore({{1, "b"}}, 0);
  const auto personal_before = Tree(personal::TPersonalObjectService::StoreFolder());
  ConvertPersonalStore(kConvertSkipJournal | kConvertDeleteOld);
  EXPECT_EQ(Tree(personal::TPersonalObjectService::StoreFolder()), personal_before);
}

// A cut at any sync point of a conversion leaves what the next start's conversion finishes: the
// personal data in the standard store and no personal files, never neither.
TEST(StoreConvertorPowerCut, ACutLeavesTheOldStoreOrTheConvertedOne) {
  const std::map<TIDO, std::string> objects = {{1, "a"}, {2, "b"}, {3, "c"}, {kIDOFirstList, "l"}};
  // The start-up folder is global state that both lambdas redirect to the folder of the case at
  // hand, so it is saved here and put back after the run.
  const std::string saved_dir = StartupDir();
  TPowerCutCase test_case;
  test_case.name = "conversion";
  test_case.workload = [&](const std::string& folder) {
    SetStartupDir(ExcludeTrailingPathDelimiter(folder));
    MakePersonalStore(objects, 0);
    // The first acknowledgement marks the personal store as complete. A cut before it promises
    // nothing, which is why the check passes at once when acked < 1.
    PowerCutAck();
    ConvertPersonalStore(kConvertSkipJournal | kConvertDeleteOld);
    PowerCutAck();
  };
  test_case.check = [&](const std::string& folder, int64_t acked, uint64_t) -> std::string {
    if (acked < 1) return "";
    SetStartupDir(ExcludeTrailingPathDelimiter(folder));
    // The check plays the next start: it repeats the conversion with the same options on whatever
    // the cut left, and only then looks at the outcome.
    ConvertPersonalStore(kConvertSkipJournal | kConvertDeleteOld);
    std::vector<TIDO> idos;
    for (const auto& item : objects) idos.push_back(item.first);
    const std::map<TIDO, std::string> found = StandardObjects(idos);
    // A text returned from the check reports a failure and an empty one a pass. All four
    // identifiers are asked for, so a smaller map means that data was lost.
    if (found.size() != objects.size()) return "the standard store holds " + std::to_string(found.size()) + " objects";
    if (FileExists(DataName())) return "the personal data file is left";
    return "";
  };
  const TPowerCutReport report = RunPowerCuts(test_case, PowerCutPlanFromEnv(0, 3, 40));
  SetStartupDir(saved_dir);
  // More than one cut must have taken place, otherwise zero failures would prove nothing.
  EXPECT_GT(report.cuts, 1);
  EXPECT_EQ(report.failure_count, 0) << (report.failures.empty() ? "" : report.failures.front());
}

}  // namespace
}  // namespace qx
