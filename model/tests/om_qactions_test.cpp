/*
 * Tests recalculation along a path, and the helpers that write, read and search objects. For a
 * path of two steps a registered collector answers a queue of elements, which the data engine then
 * recalculates in sessions committed by batches; a path of one step goes to the engine as a single
 * call. The tests stand in for the collector and hook into the engine through OnRecalc, then judge
 * the outcome by the order of calls, the number of written sessions, the log and the committed
 * values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "foundation/startup/long_job.h"
#include "model/om/om_qactions.h"
#include "platform/format.h"
#include "model/om/om_variants.h"
#include "model/tests/om_fixture.h"

namespace qx {
namespace {

using testing::kDocName;
using testing::kDocNumber;
using testing::kDocRef;
using testing::TOMFixture;

// Both ends are included: Range(11, 13) gives 11, 12, 13. A start above the end gives an empty
// list.
std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> numbers;
  for (int32_t i = from; i <= to; ++i) numbers.push_back(i);
  return numbers;
}
// Keeps order and repeats, which the expected call lists need: Range(1, 3) joined with Range(1, 5)
// is 1, 2, 3, 1, 2, 3, 4, 5.
std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class OMQActionsTest : public TOMFixture {
protected:
  void TearDown() override {
    // The collector is registered globally, so it would otherwise stay in place for the next test.
    SetRecalcCollector(nullptr);
    TOMFixture::TearDown();
  }
  // count Doc objects, committed; their identifiers in order.
  std::vector<TIDO> MakeDocs(int32_t count) {
    std::vector<TIDO> docs;
    // All the objects are created in one modify block, which is over before a test starts counting
    // commits.
    InModify([&] {
      for (int32_t i = 0; i < count; ++i) docs.push_back(CreateOf(doc_->IDT));
    });
    return docs;
  }
  // A collector that answers one element per document (the Number attribute, element 0).
  void CollectDocs(const std::vector<TIDO>& docs) {
    // The list is captured by value because the collector is called after this function has
    // returned. The check inside requires that collection runs in a read block.
    SetRecalcCollector([docs](const TAtomDataAddr&, const TAtomPath&, int32_t) {
      EXPECT_TRUE(ThreadContext()->InRead());
      auto queue = std::make_unique<TRecalcQueue>();
      for (TIDO ido : docs) queue->Append(std::make_unique<TRecalcElem>(TAtomDataAddr::CreateFor(ido), 0, kDocNumber));
      return queue;
    });
  }
  // Two steps are enough to take the route through the collector. The path reads "/7.0/6.0/" as
  // text: attribute 7, element 0, then attribute 6, element 0.
  static std::unique_ptr<TAtomPath> TwoSteps() {
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(kDocRef, 0);
    path->AddStepOf(kDocNumber, 0);
    return path;
  }
};

// When element 14 of 25 fails, elements 1 to 10 are already committed, but the work on 11 to 13
// goes with the failed session. Processing returns to 11 and commits after each element, so 11 to
// 14 are called twice. If 14 fails again, it is skipped, the rest go on, and the answer is false.
// A single failure that the second pass gets over still answers true.
TEST_F(OMQActionsTest, BatchRecalculationCommitsEveryTenAndFallsBackToOneByOne) {
  struct Case {
    const char* name;
    int32_t count;
    int32_t failing;  // the element that fails (0: none)
    bool always;      // it fails every time, else only the first time
    std::vector<int32_t> calls;    // the elements recalculated, in order
    std::vector<int32_t> commits;  // the elements after which a session was committed
    std::vector<std::string> log;
    bool result;
  } cases[] = {
      {"no failure", 25, 0, false, Range(1, 25), {10, 20, 25}, {}, true},
      {"element 14 fails once", 25, 14, false, Join({Range(1, 14), Range(11, 25)}), Join({{10}, Range(11, 25)}),
       {"Внимание! При пересчете произошла ошибка.", "Изменен режим пересчета. Теперь по-одному объекту."}, true},
      {"element 14 always fails", 25, 14, true, Join({Range(1, 14), Range(11, 25)}),
       Join({{10}, Range(11, 13), Range(15, 25)}),
       {"Внимание! При пересчете произошла ошибка.", "Изменен режим пересчета. Теперь по-одному объекту.",
        "Внимание! При пересчете произошла ошибка."},
       false},
      {"element 3 of the first batch fails once", 5, 3, false, Join({Range(1, 3), Range(1, 5)}), Range(1, 5),
       {"Внимание! При пересчете произошла ошибка.", "Изменен режим пересчета. Теперь по-одному объекту."}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log keeps growing from case to case, so only the entries after this mark belong to the
    // current one.
    const size_t log_before = LogTexts("omQActions").size();
    const std::vector<TIDO> docs = MakeDocs(c.count);
    CollectDocs(docs);
    std::vector<int32_t> calls;
    // Runs parallel to calls: the number of sessions written at the moment each call began.
    std::vector<int32_t> commits_before;
    bool failed_once = false;
    engine_data_->OnRecalc = [&](TIDO ido) {
      // Turns an identifier into a position counted from 1, which relies on MakeDocs getting
      // consecutive identifiers.
      const int32_t element = static_cast<int32_t>(ido - docs.front()) + 1;
      calls.push_back(element);
      commits_before.push_back(counting_->Written);
      // With always unset, failed_once lets the same element pass on the second attempt.
      if (element == c.failing && (c.always || !failed_once)) {
        failed_once = true;
        throw ETransactError("отказ пересчета");
      }
      bool changed = false;
      // Each successful call writes the four-byte value 7 to its document, so the committed state
      // later shows whether that element's work was kept.
      const uint32_t mark = 7;
      engine_data_->SetAtomValueOf(TAtomDataAddr::CreateFor(ido).get(), testing::PathTo(kDocName).get(), &mark, 4,
                                   changed);
    };
    const int32_t commits_at_start = counting_->Written;
    EXPECT_EQ(RecalcAlongPath(*TAtomDataAddr::CreateFor(docs.front()), *TwoSteps()), c.result);
    EXPECT_EQ(ThreadContext(), nullptr);
    EXPECT_EQ(calls, c.calls);
    // A commit happened after a call when the next call (or the end) sees one more.
    std::vector<int32_t> commits;
    // In the case without failures the counter is the same before calls 1 to 10 and one higher
    // before call 11, so 10 is recorded. The last call has no successor and is compared with the
    // final counter.
    for (size_t k = 0; k < calls.size(); ++k) {
      const int32_t after = k + 1 < calls.size() ? commits_before[k + 1] : counting_->Written;
      if (after > commits_before[k]) commits.push_back(calls[k]);
    }
    // Collecting the queue must not commit anything: the counter has not moved when the first
    // element is reached.
    EXPECT_EQ(commits_before.front(), commits_at_start);
    EXPECT_EQ(commits, c.commits);
    const std::vector<std::string> log = LogTexts("omQActions");
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(log_before), log.end()), c.log);
    for (int32_t element = 1; element <= c.count; ++element) {
      // Only an element that fails both times keeps 0. Elements whose first write was lost with
      // the failed session hold 7 from the second pass.
      const bool lost = c.always && element == c.failing;
      EXPECT_EQ(Committed(docs[static_cast<size_t>(element - 1)], kDocName), lost ? 0u : 7u) << element;
    }
    // The hook refers to locals of this loop pass, so it is removed before they go out of scope.
    engine_data_->OnRecalc = nullptr;
  }
}

TEST_F(OMQActionsTest, TheLongJobsCarryThePathInTheirIdentifiers) {
  CreateLongJobManager(folder_->Path() + "/нет/qxjobman");  // never starts: the jobs work unannounced
  const std::vector<TIDO> docs = MakeDocs(3);
  const std::string path_text = "/7.0/6.0/";
  std::vector<std::string> seen;
  SetRecalcCollector([&](const TAtomDataAddr&, const TAtomPath&, int32_t) {
    // A job is found by its prefix followed by the path's text. During collection its maximum is
    // still 0; the processing job has 3, the length of the queue.
    TLongJob* job = LongJobManager()->FindJob(kRecalcCollectJobID + path_text);
    if (job != nullptr) seen.push_back(Format("%s max=%d flags=%d", job->Caption, job->Max, job->Flags));
    auto queue = std::make_unique<TRecalcQueue>();
    for (TIDO ido : docs) queue->Append(std::make_unique<TRecalcElem>(TAtomDataAddr::CreateFor(ido), 0, kDocNumber));
    return queue;
  });
  engine_data_->OnRecalc = [&](TIDO) {
    // Position counts the elements already finished, so the three calls see 0, 1 and 2.
    TLongJob* job = LongJobManager()->FindJob(kRecalcProcessJobID + path_text);
    if (job != nullptr)
      seen.push_back(Format("%s max=%d flags=%d at %d", job->Caption, job->Max, job->Flags, job->Position));
    // The collection job must be gone by the time the first element is processed.
    EXPECT_EQ(LongJobManager()->FindJob(kRecalcCollectJobID + path_text), nullptr);
  };
  EXPECT_TRUE(RecalcAlongPath(*TAtomDataAddr::CreateFor(docs[0]), *TwoSteps()));
  EXPECT_EQ(seen, (std::vector<std::string>{"Формирование списка max=0 flags=1", "Обработка списка max=3 flags=0 at 0",
                                            "Обработка списка max=3 flags=0 at 1",
                                            "Обработка списка max=3 flags=0 at 2"}));
  FreeLongJobManager();
}

// One step needs no collector: none is registered here, and the engine gets the whole path in one
// call.
TEST_F(OMQActionsTest, AShortPathRunsInOneSessionAndAFailureAnswersFalse) {
  const std::vector<TIDO> docs = MakeDocs(1);
  auto one = std::make_unique<TAtomPath>();
  one->AddStepOf(kDocNumber, 0);
  EXPECT_TRUE(RecalcAlongPath(*TAtomDataAddr::CreateFor(docs[0]), *one));
  EXPECT_EQ(engine_data_->Recalcs, (std::vector<std::string>{"along " + std::to_string(docs[0]) + "/6.0/ 0"}));
  engine_data_->OnRecalc = [](TIDO) { throw ETransactError("отказ"); };
  // An error from the engine is turned into false, and no session may be left open on the thread.
  EXPECT_FALSE(RecalcAlongPath(*TAtomDataAddr::CreateFor(docs[0]), *one));
  EXPECT_EQ(ThreadContext(), nullptr);
}

// Unlike an error during recalculation, one raised while collecting reaches the caller. The null
// thread context afterwards shows that the read block was closed on the way out.
TEST_F(OMQActionsTest, AFailedCollectionPassesOnWithTheReadBlockClosed) {
  SetRecalcCollector([](const TAtomDataAddr&, const TAtomPath&, int32_t) -> std::unique_ptr<TRecalcQueue> {
    throw ETransactError("обход не удался");
  });
  EXPECT_EQ(ErrorOf<ETransactError>([&] { RecalcAlongPath(*TAtomDataAddr::CreateFor(1), *TwoSteps()); }),
            "обход не удался");
  EXPECT_EQ(ThreadContext(), nullptr);
  // With no collector registered, a longer path raises an error of its own and does not answer
  // false.
  SetRecalcCollector(nullptr);
  EXPECT_EQ(ErrorOf([&] { RecalcAlongPath(*TAtomDataAddr::CreateFor(1), *TwoSteps()); }),
            "Ядро данных не подключено");
}

TEST_F(OMQActionsTest, SettersWriteTheTransactionObjectAndReadersReadIt) {
  TIDO doc = 0;
  TIDO other = 0;
  InModify([&] {
    // The setters name no object; they write to the transaction's current one. The other document
    // is created first so that the writes below go to doc and leave this one empty, as the reads
    // later expect.
    other = CreateOf(doc_->IDT);
    // Inside a lambda a failed ASSERT leaves only the lambda, and the test goes on after the
    // block.
    ASSERT_TRUE(CreateObjectAction(doc_, doc));
    SetAttrString(kDocName, 0, "имя");
    SetAttrFloat(kDocNumber, 0, 2.5);
    SetAttrRef(kDocRef, 0, other);
  });
  InRead<int>([&] {
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(doc);
    std::string text;
    AttrText(*value, kDocName, 0, text);
    EXPECT_EQ(text, "имя");
    EXPECT_EQ(AttrFloat(*value, kDocNumber, 0), 2.5);
    EXPECT_EQ(AttrObjectID(*value, kDocRef, 0), other);
    // The Obj readers take an identifier where the plain ones take a value already read; both must
    // find the same reference.
    EXPECT_EQ(ObjAttrObjectID(doc, kDocRef, 0), other);
    EXPECT_FALSE(AttrIsEmpty(*value, kDocRef, 0));
    EXPECT_EQ(ObjAttrStructVal(doc, kDocRef, 0)->ObjectID(), other);
    // Nothing referred to: no value; an empty text; a number read off a text is no atom mismatch.
    EXPECT_EQ(ObjAttrStructVal(other, kDocRef, 0), nullptr);
    EXPECT_TRUE(AttrIsEmpty(*TStructVal::CreateByID(other), kDocRef, 0));
    AttrText(*TStructVal::CreateByID(other), kDocName, 0, text);
    EXPECT_EQ(text, "");
    // Asking a text attribute for a reference or a list count raises; it does not answer zero.
    EXPECT_THROW(AttrObjectID(*value, kDocName, 0), EInvalidCast);
    EXPECT_THROW(AttrListCount(*value, kDocName, 0), EInvalidCast);
    return 0;
  });
  // The current object moves only to another object.
  InModify([&] {
    EXPECT_TRUE(SetCurrentObjectAction(other));
    SetStringAtPath("второй", std::vector<uint32_t>{kDocName}, std::vector<int32_t>{0});
    EXPECT_TRUE(RecalcAttrAction(kDocNumber, 0));
  });
  // The action passes on only the path. The engine is asked about the current object, without an
  // identifier.
  EXPECT_EQ(engine_data_->Recalcs, (std::vector<std::string>{"current/6.0/"}));
  // A path needs an element for each attribute identifier; two identifiers with one element are
  // refused.
  EXPECT_EQ(ErrorOf([] { MakePath(std::vector<uint32_t>{1, 2}, std::vector<int32_t>{0}); }),
            "Length(AElements) < Length(AIDAs)");
}

TEST_F(OMQActionsTest, ReferencesFromVariantsOwnWhatTheyMake) {
  const std::vector<TIDO> docs = MakeDocs(1);
  InRead<int>([&] {
    // Every integer variant type in this list is taken as an object identifier. The value is
    // created from it, so the reference owns it.
    for (uint16_t type : {varSmallint, varInteger, varShortInt, varByte, varWord, varLongWord, varInt64}) {
      std::unique_ptr<TDObjRef> ref = DObjRefFromVariant(TVariant::OfInt(docs[0], type));
      EXPECT_TRUE(ref->Owned()) << type;
      EXPECT_EQ(ref->Val()->ObjectID(), docs[0]);
    }
    std::unique_ptr<TStructVal> held = TStructVal::CreateByID(docs[0]);
    {
      // A structure handed in is borrowed: the reference points at the same value and must not
      // free it. The inner block ends the reference first, so the check after it can tell.
      std::unique_ptr<TDObjRef> ref = DObjRefFromVariant(TVariant::OfObject(held.get()));
      EXPECT_FALSE(ref->Owned());
      EXPECT_EQ(ref->Val(), held.get());
    }
    EXPECT_EQ(held->ObjectID(), docs[0]);  // still alive after the reference went
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(docs[0]);
    // An address is not a value in itself. The object is created from it, and the reference owns
    // the result although the variant held an object.
    std::unique_ptr<TDObjRef> by_address = DObjRefFromVariant(TVariant::OfObject(address.get()));
    EXPECT_TRUE(by_address->Owned());
    EXPECT_EQ(by_address->Val()->ObjectID(), docs[0]);

    // A text atom is neither a structure nor an address, so it is refused, as is a variant of a
    // type that cannot name an object. An identifier where lists begin gets its own message.
    std::unique_ptr<TAtomString> text = TAtomString::CreateFrom("x");
    EXPECT_EQ(ErrorOf([&] { DObjRefFromVariant(TVariant::OfObject(text.get())); }), "IF ... ELSE ...: Obj is ");
    EXPECT_EQ(ErrorOf([] { DObjRefFromVariant(TVariant::OfType(varDouble)); }), "CASE OUT OF RANGE: VarType(ADObj)");
    EXPECT_EQ(ErrorOf([] { DObjRefFromVariant(TVariant::OfInt(kIDOFirstList, varLongWord)); }),
              "Вместо объекта получен список");
    return 0;
  });
}

TEST_F(OMQActionsTest, FindInListByAttrSkipsItemsThatCannotBeRead) {
  TIDO target = 0;
  TIDO first = 0;
  TIDO unreadable = 0;
  TIDO third = 0;
  TIDO lost = 0;
  InModify([&] {
    target = CreateOf(doc_->IDT);
    first = CreateOf(doc_->IDT);
    SetAttrRef(kDocRef, 0, first);
    // No reference is set on this one, because creating it has made it the current object.
    unreadable = CreateOf(users_->IDT);  // users have no attribute 7: reading it raises
    third = CreateOf(doc_->IDT);
    SetAttrRef(kDocRef, 0, target);
    lost = third + 100;  // no such object
  });
  InModify([&] {
    std::unique_ptr<TCustomVal> made = ValueEngine().NewValueByPhysic(doc_, PhysicMulti2Outside);
    // The list pointer only views the value, which made still owns.
    auto* list = dynamic_cast<TListVal*>(made.get());
    ASSERT_NE(list, nullptr);
    // The order matters: the search for target has to pass a document that refers elsewhere and an
    // item that raises before it reaches the match in third place.
    for (TIDO ido : {first, unreadable, third, lost}) list->Add(nullptr, TAtomDataAddr::CreateFor(ido).get());
    std::unique_ptr<TAtomDataAddr> wanted = TAtomDataAddr::CreateFor(target);
    std::unique_ptr<TStructVal> found = FindInListByAttr(list, kDocRef, 0, *wanted);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ObjectID(), third);
    std::unique_ptr<TAtomDataAddr> nobody = TAtomDataAddr::CreateFor(lost);
    // No document refers to this address, so the search runs through all four items, including the
    // missing object at the end, and answers null without raising.
    EXPECT_EQ(FindInListByAttr(list, kDocRef, 0, *nobody), nullptr);
    // A null list is accepted and gives no match.
    EXPECT_EQ(FindInListByAttr(nullptr, kDocRef, 0, *wanted), nullptr);
    // The search by number passes over the same unreadable items; no document was given a number,
    // so nothing equals 1.
    EXPECT_EQ(FindInListByNumber(list, kDocNumber, 0, 1), nullptr);
    list->Release();
  });
}

}  // namespace
}  // namespace qx
