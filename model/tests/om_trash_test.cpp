#include "model/om/om_trash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/test_support.h"
#include "model/om/om_qactions.h"
#include "model/om/om_startup.h"
#include "model/tests/om_fixture.h"
#include "model/transactions/actions.h"

namespace qx {
namespace {

using testing::TOMDataEngine;
using testing::TOMFixture;

// Records the objects made to disappear (the real engine erases them), and files a copy of every
// action run with the collect flag in the session's collect list, as the real engine does.
class TTrashDataEngine : public TOMDataEngine {
public:
  std::vector<TIDO> Disappeared;  // under mutex when sessions run on several threads
  std::mutex mutex;
  void ExecuteAction(TCustomTransactionAction& action, uint8_t flags) override {
    TOMDataEngine::ExecuteAction(action, flags);
    if ((flags & kExecCollect) != 0 && (flags & kExecNoCopy) == 0) ThreadContext()->CollectList()->Add(action.Clone(1));
  }
  void Disappear(TIDO ido, TCustomTransactionAction* action) override {
    EXPECT_NE(dynamic_cast<TDisappearObj*>(action), nullptr);
    std::lock_guard<std::mutex> guard(mutex);
    Disappeared.push_back(ido);
  }
};

class TrashTest : public TOMFixture {
protected:
  void SetUp() override {
    TOMFixture::SetUp();
    trash_engine_ = UseDataEngine<TTrashDataEngine>();
    trash_attr_ = test::AddTestAttr(decl_.TypeByID(kIDTSuperclass), "_____dobjtrash", decl_.TypeByID(kIDTClassRoot),
                                   PhysicMulti2Outside);
    trash_attr_->GUID = sysguid::kTrash;
    trash_ = std::make_unique<TDObjTrash>();
  }
  void TearDown() override {
    trash_.reset();
    TOMFixture::TearDown();
  }
  // New objects, marked deleted when asked; in the open modify session.
  std::vector<TIDO> MakeObjects(int n, bool deleted) {
    std::vector<TIDO> made;
    for (int i = 0; i < n; ++i) {
      const TIDO ido = CreateOf(doc_->IDT);
      if (deleted) TStructVal::CreateByID(ido)->ObjectHeader()[kObjHdrDeleted] = 1;
      made.push_back(ido);
    }
    return made;
  }
  // Lists the addresses of objects 100001.. straight on the root object's trash list.
  void FillTrash(int n) {
    InModify([&] {
      Journalled();
      std::unique_ptr<TStructVal> root = TStructVal::CreateByID(1);
      std::unique_ptr<TCustomVal> read = root->ReadAttr(trash_attr_->IDA, 0);
      auto* list = dynamic_cast<TListVal*>(read.get());
      for (int i = 1; i <= n; ++i) list->Add(nullptr, TAtomDataAddr::CreateFor(100000 + i).get());
      root->WriteAttr(trash_attr_->IDA, 0, list);
      list->Release();
    });
  }
  // One journalled action, so that the session is stored (the trash works inside the sessions of
  // deletions and restorations).
  void Journalled() { (void)SetCurrentObjectAction(1); }
  // The identifier of the stored trash list on the root object as the session sees it.
  TIDO StoredListID() {
    std::unique_ptr<TCustomVal> read = TStructVal::CreateByID(1)->ReadAttr(trash_attr_->IDA, 0);
    return dynamic_cast<TOuterListVal&>(*read).ListID;
  }
  int32_t CountNow() {
    trash_->Open();
    const int32_t count = trash_->Count();
    trash_->Close();
    return count;
  }
  uint8_t InTrashByte(TIDO ido) {
    uint8_t header[kObjHeaderSize];
    TStructVal::CreateByID(ido)->ReadObjectHeader(header);
    return header[kObjHdrInTrash];
  }

  // The global transaction engine with the trash's automatic clean-up on: due above 1 + 2 entries.
  void AutoClearing() {
    folder_->WriteConfig({"[object_service]", "ArchiveDeep=0", "[users]", "PasswordHashLimits=min", "[objtrash]",
                          "autoclear=1", "clearminimum=1", "keepminimum=2"});
    trash_.reset();
    (void)engine_.release();
    SetTransactionEngine(std::make_unique<TTransactionEngine>());
    engine_.reset(TransactionEngine());
    RegisterTransactionActions();
    trash_ = std::make_unique<TDObjTrash>();
  }

  TTrashDataEngine* trash_engine_ = nullptr;
  TAttr* trash_attr_ = nullptr;  // the root object's trash list
  std::unique_ptr<TDObjTrash> trash_;
};

// The clean-up keeps the newest entries: with the default minimums (200 to clear, 1000 to keep)
// nothing goes up to 1200 entries, everything beyond 1000 above it, at most 1000 at once, from the
// front of the list.
TEST_F(TrashTest, CleaningSendsTheEntriesBeyondTheKeptMinimumCappedAtOneThousand) {
  struct TCase {
    int Entries;
    int Sent;
  };
  const std::vector<TCase> cases = {{1200, 0}, {1201, 201}, {2500, 1000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entries);
    InModify([&] { trash_->Purge(1 << 30); });  // empty for each case
    FillTrash(c.Entries);
    trash_engine_->Disappeared.clear();
    int32_t sent = -1;
    InModify([&] {
      EXPECT_EQ(trash_->NeedsClean(), c.Sent > 0);
      sent = trash_->Clean();
    });
    EXPECT_EQ(sent, c.Sent);
    ASSERT_EQ(static_cast<int>(trash_engine_->Disappeared.size()), c.Sent);
    for (int i = 0; i < c.Sent; ++i) EXPECT_EQ(trash_engine_->Disappeared[i], static_cast<TIDO>(100001 + i));
    EXPECT_EQ(InRead<int32_t>([&] { return CountNow(); }), c.Entries - c.Sent);
    EXPECT_FALSE(trash_->IsOpen());
  }
  EXPECT_EQ(LogTexts("omDObjTrash"), (std::vector<std::string>{"Корзина. На зачистку отправлено 201 объектов.",
                                                                "Корзина. На зачистку отправлено 1000 объектов."}));
}

TEST_F(TrashTest, PutAndTakeMarkTheObjectAndKeepTheListRight) {
  std::vector<TIDO> deleted, alive;
  InModify([&] {
    deleted = MakeObjects(2, true);
    alive = MakeObjects(1, false);
  });
  struct TCase {
    const char* Name;
    std::function<void()> Step;
    std::string Error;
    int32_t Count;
  };
  auto put = [&](TIDO ido) { return [this, ido] { trash_->Put(*TStructVal::CreateByID(ido)); }; };
  auto take = [&](TIDO ido) { return [this, ido] { trash_->Take(*TStructVal::CreateByID(ido)); }; };
  const std::vector<TCase> cases = {
      {"a live object", put(alive[0]), "попытка поместить в корзину действующий объект", 0},
      {"a deleted one", put(deleted[0]), "no error", 1},
      {"the same again", put(deleted[0]), "объект помечен, как уже присутствующий в корзине", 1},
      {"another", put(deleted[1]), "no error", 2},
      {"take one not in the trash", take(alive[0]), "элемент не найден", 2},
      {"take the first", take(deleted[0]), "no error", 1},
      {"put it back", put(deleted[0]), "no error", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    engine_->BeginModify();
    Journalled();
    const std::string error = ErrorOf(c.Step);
    engine_->EndModify(error == "no error");
    EXPECT_EQ(error, c.Error);
    EXPECT_FALSE(trash_->IsOpen());
    EXPECT_EQ(InRead<int32_t>([&] { return CountNow(); }), c.Count);
  }
  InRead<int>([&] {
    EXPECT_EQ(InTrashByte(deleted[0]), 1);
    EXPECT_EQ(InTrashByte(deleted[1]), 1);
    EXPECT_EQ(InTrashByte(alive[0]), 0);
    return 0;
  });
  InModify([&] {
    Journalled();
    trash_->Take(*TStructVal::CreateByID(deleted[1]));
  });
  InRead<int>([&] {
    EXPECT_EQ(InTrashByte(deleted[1]), 0);
    return 0;
  });
}

TEST_F(TrashTest, OnlyTheOutermostCloseFilesANewListOnTheRootObject) {
  std::vector<TIDO> deleted;
  InModify([&] {
    deleted = MakeObjects(1, true);
    EXPECT_EQ(StoredListID(), 0u);
    trash_->Open();
    trash_->Open();
    trash_->Put(*TStructVal::CreateByID(deleted[0]));  // the first entry makes the stored list
    trash_->Close();
    EXPECT_EQ(StoredListID(), 0u);
    EXPECT_EQ(trash_->Count(), 1);
    trash_->Close();
    EXPECT_NE(StoredListID(), 0u);
  });
  EXPECT_EQ(ErrorOf([&] { trash_->Close(); }), "алгоритмическая ошибка");
  EXPECT_EQ(ErrorOf([&] { (void)trash_->Count(); }), "некорректный доступ к корзине ");
  EXPECT_EQ(ErrorOf([&] { trash_->CheckOpen(); }), "некорректный доступ к корзине ");
  EXPECT_EQ(InRead<int32_t>([&] { return CountNow(); }), 1);
}

// With objtrash\autoclear on, the engine cleans after a commit that leaves the trash due, in a
// transaction of its own.
TEST_F(TrashTest, TheEngineCleansTheTrashAfterACommitThatMakesItDue) {
  AutoClearing();
  EXPECT_EQ(TransactionEngine()->Trash(), &trash_->AutoClean());
  EXPECT_EQ(DObjTrash(), trash_.get());

  InModify([&] {
    for (TIDO ido : MakeObjects(3, true)) trash_->Put(*TStructVal::CreateByID(ido));
  });
  EXPECT_TRUE(trash_engine_->Disappeared.empty());  // 3 is not above 1 + 2
  const int32_t written = counting_->Written;
  std::vector<TIDO> fourth;
  InModify([&] {
    fourth = MakeObjects(1, true);
    trash_->Put(*TStructVal::CreateByID(fourth[0]));
  });
  EXPECT_EQ(trash_engine_->Disappeared.size(), 2u);
  EXPECT_EQ(counting_->Written, written + 2);  // the commit and the clean-up's own
  EXPECT_EQ(InRead<int32_t>([&] { return CountNow(); }), 2);

  // A trash that cannot be read keeps no commit from going through.
  trash_attr_->GUID = "{00000000-0000-0000-0000-000000000000}";
  InModify([&] { MakeObjects(1, false); });
  EXPECT_EQ(counting_->Written, written + 3);
  EXPECT_EQ(ThreadContext(), nullptr);
  EXPECT_EQ(LogTexts("omDObjTrash").back(), "Корзина недоступна: некорректный доступ к корзине ");

  trash_.reset();
  EXPECT_EQ(TransactionEngine()->Trash(), nullptr);
  EXPECT_EQ(DObjTrash(), nullptr);
}

// Deletions on one thread fill the trash and clean it after their commits, while sessions on another
// thread ask whether a clean-up is due and count the entries, as every session's end does: each
// opening holds the list alone, so no count is torn and every deleted object ends up either listed
// or made to disappear, exactly once.
TEST_F(TrashTest, SessionsOnSeveralThreadsShareTheTrash) {
  AutoClearing();
  constexpr int kDeletions = 40;
  std::vector<TIDO> deleted;
  std::atomic<bool> done{false};
  std::atomic<int32_t> torn{0};
  std::thread deleter([&] {
    for (int i = 0; i < kDeletions; ++i) {
      InModify([&] {
        const TIDO ido = MakeObjects(1, true)[0];
        trash_->Put(*TStructVal::CreateByID(ido));
        deleted.push_back(ido);
      });
    }
    done = true;
  });
  std::thread reader([&] {
    while (!done) {
      InRead<int>([&] {
        (void)trash_->NeedsClean();
        const int32_t count = CountNow();
        if (count < 0 || count > kDeletions) ++torn;
        return 0;
      });
    }
  });
  deleter.join();
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_FALSE(trash_->IsOpen());
  std::vector<TIDO> listed;
  InRead<int>([&] {
    trash_->Open();
    // Each clean-up leaves the keep minimum; the ones after it did not make another due.
    EXPECT_GE(trash_->Count(), 2);
    EXPECT_LE(trash_->Count(), 3);
    trash_->Close();
    std::unique_ptr<TCustomVal> read = TStructVal::CreateByID(1)->ReadAttr(trash_attr_->IDA, 0);
    auto& list = dynamic_cast<TListVal&>(*read);
    for (int32_t i = 0; i < list.Count(); ++i) listed.push_back(CloneDataAddr(list.ValueAt(i))->ObjectID());
    list.Release();
    return 0;
  });
  std::vector<TIDO> accounted = trash_engine_->Disappeared;
  accounted.insert(accounted.end(), listed.begin(), listed.end());
  std::sort(accounted.begin(), accounted.end());
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(accounted, deleted);
}

}  // namespace
}  // namespace qx
