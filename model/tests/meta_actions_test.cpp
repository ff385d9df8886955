// The journalled metadata actions: the image kept whole in the journal, the receivers a new image
// reaches, and the obsolete scenario action.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/registry/global_info.h"
#include "model/session/transaction_engine.h"
#include "model/tests/session_fixture.h"
#include "model/tests/test_support.h"
#include "model/transactions/actions.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

using testing::TSessionFixture;

// The bytes of a blob in the compact form that files and stores carry.
std::vector<uint8_t> BlobBytes(PObj blob) {
  // CellSize counts the whole cell, header included, so two results are equal only when both the
  // header and the data agree. The work is done on a copy, which leaves the caller's image in its
  // own holder.
  TCellHolder packed(ObjCopy(blob));
  const auto* bytes = reinterpret_cast<const uint8_t*>(packed.get());
  return {bytes, bytes + CellSize(packed.get())};
}

// A small image: a few texts and numbers, as a keeper writes them.
PObj MakeImage(const std::string& version) {
  // The 3000 equal characters compress well, so the packed form is far shorter than the image and
  // the two can't be mistaken for each other. The caller owns the result; the tests put it
  // straight into a TObjHolder.
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(1, version);
  maker.PutInt(2, 14);
  maker.PutStr(3, std::string(3000, 'x'));
  return maker.ExtractObj(true);
}

// Records what the metadata actions hand on.
class TRecorder : public IMetaImageReceiver, public IMetaDataObjects {
public:
  // Both receiver slots are global and hold a plain pointer to this object. It has to live through
  // the commit and the replay that a test watches.
  TRecorder() {
    SetMetaImageReceiver(this);
    SetMetaDataObjects(this);
  }
  ~TRecorder() override {
    // The slots go back to null, not to what they held before. With two recorders alive at once,
    // the end of one would leave the other without calls.
    SetMetaImageReceiver(nullptr);
    SetMetaDataObjects(nullptr);
  }
  // The bytes are copied during the call, so later comparisons don't depend on how long the engine
  // keeps the image.
  void OnNewMeta(PObj image) override { Images.push_back(BlobBytes(image)); }
  void NewMetaObjects(const void* image, int32_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(image);
    Streams.emplace_back(bytes, bytes + size);
  }
  void OnNewMeta() override { ++Reactions; }

  std::vector<std::vector<uint8_t>> Images;
  std::vector<std::vector<uint8_t>> Streams;
  int Reactions = 0;
};

// Runs an action both ways through the engine of the session fixture: Commit executes it live and
// journals it, and Replay feeds a stored transaction back. With one recorder alive for both, their
// results can be compared.
class MetaActionsTest : public TSessionFixture {
protected:
  // Commits the action in a transaction of its own; answers what ExecuteAction answered.
  bool Commit(TCustomTransactionAction& action) {
    engine_->BeginModify();
    const bool done = engine_->ExecuteAction(action);
    // The transaction is closed even when ExecuteAction answers false; the answer is kept in done
    // and left for the test to judge.
    engine_->EndModify(true);
    return done;
  }
  void Replay(TTransaction& stored) {
    // ReplayStream borrows this pointer, so the holder must stay alive until the global is cleared
    // below.
    TObjHolder blob(ObjCopy(stored.Point()->Blob()));
    QXGlobalInfo().Replaying = 1;
    QXGlobalInfo().ReplayStream = blob.get();
    // The error is caught as text and checked last. An exception that left here directly would
    // skip the two resets and leave the replay state set for the tests that follow.
    const std::string error = ErrorText([&] { engine_->ReplayTransaction(blob.get()); });
    QXGlobalInfo().Replaying = 0;
    QXGlobalInfo().ReplayStream = nullptr;
    EXPECT_EQ(error, "<no error>");
  }
};

TEST_F(MetaActionsTest, ANewImageIsJournalledAsClass11AndReplaysByteEqual) {
  TRecorder recorder;
  TObjHolder image(MakeImage("{A1}"));
  const std::vector<uint8_t> expected = BlobBytes(image.get());
  TActionNewMeta action;
  action.SetImageFromStream(image.get());
  ASSERT_TRUE(Commit(action));
  ASSERT_EQ(recorder.Images.size(), 1u);
  EXPECT_EQ(recorder.Images[0], expected);
  // The metadata object keeps the zlib stream of the image: the packed cell's data.
  ASSERT_EQ(recorder.Streams.size(), 1u);
  // CellData and CellDataSize leave the cell's header out, while BlobBytes takes it in. The
  // receiver is handed the bare stream, so the expected bytes are cut the same way.
  const std::vector<uint8_t> stream(CellData(action.Image()), CellData(action.Image()) + CellDataSize(action.Image()));
  EXPECT_EQ(recorder.Streams[0], stream);
  TCellHolder inflated(CellUnpack(stream.data(), static_cast<int32_t>(stream.size())));
  EXPECT_EQ(BlobBytes(inflated.get()), expected);

  std::unique_ptr<TTransaction> stored = LastStored();
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->Actions()->Count(), 1);
  TActionEntryHeader header;
  // Entries are numbered from 1, so this is the single action that was committed.
  stored->Actions()->EntryHeader(1, header);
  EXPECT_EQ(header.ClassIndex, 11);
  // No transaction object is asked for: the entry links to nothing and nothing is logged.
  EXPECT_EQ(header.PrevActionNumber, 0);
  for (const std::string& line : LogTexts("omDataEngine"))
    EXPECT_EQ(line.find("TransactObject"), std::string::npos) << line;

  Replay(*stored);
  // The recorder was not cleared after the commit. The second element is therefore what the replay
  // delivered, and it must match the first.
  ASSERT_EQ(recorder.Images.size(), 2u);
  EXPECT_EQ(recorder.Images[1], expected);
  EXPECT_EQ(recorder.Streams[1], stream);
}

TEST_F(MetaActionsTest, AReplayedScenarioChangesNothingAndSaysSo) {
  TRecorder recorder;
  TObjHolder image(MakeImage("scenario"));
  auto scenario = std::make_unique<TActionNewScenario>();
  scenario->SetImageFromStream(image.get());
  auto transaction = TTransaction::CreateNew(1, 0);
  // The action is put into the journal by hand, without being executed. What the recorder and the
  // log show afterwards comes from the replay alone.
  TTransactionEngine::JournalInTransaction(*transaction, *scenario, 0);
  TransactionHeader(transaction->Point()->Blob())[0] = 1;
  Replay(*transaction);
  EXPECT_TRUE(recorder.Images.empty());
  EXPECT_TRUE(recorder.Streams.empty());
  EXPECT_EQ(recorder.Reactions, 0);
  const std::vector<std::string> lines = LogTexts("TActionNewScenario");
  // Exactly one line is expected under the class name: the action reports that it is obsolete and
  // hands nothing to the receivers.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Действие ничего не делает, потому что уже устарело");
}

TEST_F(MetaActionsTest, TheReactionAfterNewMetadataGoesToTheDataEngine) {
  TRecorder recorder;
  TActionMetaOnNewMetaAfter action;
  ASSERT_TRUE(Commit(action));
  // The action carries no image. Its commit calls the OnNewMeta overload that takes no argument,
  // which the recorder only counts.
  EXPECT_EQ(recorder.Reactions, 1);
  std::unique_ptr<TTransaction> stored = LastStored();
  ASSERT_NE(stored, nullptr);
  TActionEntryHeader header;
  stored->Actions()->EntryHeader(1, header);
  EXPECT_EQ(header.ClassIndex, 18);
}

// These tests need no session or journal. They register the action classes and call Execute, Clone
// and LoadFromPoint directly.
class MetaActionUnitsTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterTransactionActions(); }
};

TEST_F(MetaActionUnitsTest, WithoutReceiversOrImageNothingHappens) {
  TActionNewMeta empty;
  // No receiver is set here either, yet the missing image is what gets reported, so that check
  // comes before the search for a receiver.
  EXPECT_EQ(ErrorText([&] { empty.Execute(); }), "нет образа метаданных");
  TObjHolder image(MakeImage("v"));
  TActionNewMeta action;
  action.SetImageFromStream(image.get());
  // With an image present the action gets one step further and stops at the missing receiver.
  EXPECT_EQ(ErrorText([&] { action.Execute(); }), "Не реализовано");
  TActionMetaOnNewMetaAfter after;
  EXPECT_EQ(ErrorText([&] { after.Execute(); }), "Не реализовано");
}

TEST_F(MetaActionUnitsTest, CopiesTextsAndTheTransactionObject) {
  TObjHolder image(MakeImage("copy"));
  TActionNewMeta original;
  original.SetImageFromStream(image.get());
  auto clone = original.Clone(kCloneModeEngine);
  // The cast is to a reference, so a clone of another class throws here and fails the test.
  auto& copy = dynamic_cast<TActionNewMeta&>(*clone);
  ASSERT_NE(copy.Image(), nullptr);
  // The pointers differ while the cells are equal, so the clone has its own cell and doesn't share
  // the original's.
  EXPECT_NE(copy.Image(), original.Image());
  EXPECT_TRUE(CellEqual(copy.Image(), original.Image()));

  // 2044 data bytes make a cell of exactly 2 Kbytes.
  TActionNewMeta meta;
  meta.SetImage(CellCreate(ctPacked, nullptr, 2044));
  TActionNewScenario scenario;
  // 508 data bytes and a 4-byte header make 512 bytes, shown as 0,50 Кбайт.
  scenario.SetImage(CellCreate(ctPacked, nullptr, 508));
  // The expected texts have a decimal comma, so the format settings are put into a known state
  // before the numbers are formatted.
  ResetFormatSettings();
  EXPECT_EQ(meta.DebugText(), "метаданные 2,00 Кбайт");
  EXPECT_EQ(scenario.DebugText(), "сценарий 0,50 Кбайт");
  // An action without an image counts as size zero and still gives a text.
  EXPECT_EQ(TActionNewMeta().DebugText(), "метаданные 0,00 Кбайт");

  struct TCase {
    const TCustomTransactionAction* Action;
    bool Needs;
  };
  const TActionMetaOnNewMetaAfter after;
  const TActionDObjSetCurrent set_current;
  const TActionDObjDelete del;
  // Of these five actions only TActionDObjDelete asks for a transaction object. ClassName goes
  // into the trace to show which one failed.
  for (const TCase& c : {TCase{&meta, false}, TCase{&scenario, false}, TCase{&after, false},
                         TCase{&set_current, false}, TCase{&del, true}}) {
    SCOPED_TRACE(c.Action->ClassName());
    EXPECT_EQ(c.Action->NeedsTransactObject(), c.Needs);
  }
}

TEST_F(MetaActionUnitsTest, AnEntryWhoseImageIsNotOneCellIsDamaged) {
  auto point = HDSPPtr::CreateEmpty(true);
  const uint8_t broken[] = {0x10, 0, 0, 17, 1, 2};  // says 16 bytes, holds 6
  point->WriteDataAt(1, broken, sizeof broken);
  TActionNewMeta action;
  EXPECT_EQ(ErrorText([&] { action.LoadFromPoint(*point); }), "Запись журнала транзакций повреждена: образ метаданных");
  // A failed load leaves no half-read image behind.
  EXPECT_EQ(action.Image(), nullptr);

  auto empty = HDSPPtr::CreateEmpty(true);
  // The failed load above already left the image null. A cell is set first so that the null seen
  // after loading from an empty point proves that the load clears it.
  action.SetImage(CellCreate(ctPacked, nullptr, 4));
  action.LoadFromPoint(*empty);
  EXPECT_EQ(action.Image(), nullptr);
}

}  // namespace
}  // namespace qx
