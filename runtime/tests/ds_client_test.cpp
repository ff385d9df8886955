// The client data source on a local start's in-process transport: what it sends around each command
// (against a recording server half whose pages the tests set), the deferred and grouped page
// requests, the pushed messages and the report wait; then, against the real server halves over a
// personal store, a master list and its slave creating an object, the faults of calls and posts
// during a modification, and finishing a form whose apply fails.
#include "runtime/datasource/cl_data_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/images/image_manager.h"
#include "foundation/tests/test_support.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atom_registry.h"
#include "model/session/transaction_engine.h"
#include "model/values/session_context.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/ui/forms.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/model_tables.h"
#include "runtime/tests/recording_server.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/dataread/data_formula.h"
#include "storage/tests/personal_store_fixture.h"
#include "model/om/om_global.h"

namespace qx {
namespace {

using test::Describe;
using test::PageCell;
using test::TFakeHalf;
using test::TFakeServer;
using test::TRecorder;

using personal::testing::TWorkFolder;

// Each test drives client sources against recorded server halves instead of real ones: a test sets
// the page a half will answer with, calls the source, then compares server_.Take() with the
// expected commands as text. A record such as "102 0 1" is one page request for slots 0 and 1.
// Take also empties the record, so every expectation covers only what was sent since the previous
// Take.
class ClDataSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureDataUnits();
    // The log is closed before it is opened again, so a log another test left open does not keep
    // the lines; the tests here read them back from this test's own folder.
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    group_.SetTransport(&local_.Core);
  }
  void TearDown() override {
    // The sources go while the group still has its transport. The transport is taken from the
    // group afterwards, because local_.Core belongs to this fixture and dies with it.
    sources_.clear();
    group_.SetTransport(nullptr);
    SysLogShutdown();
  }
  std::string LogName() const { return folder_.Path() + "/test.log"; }

  // A source of the group on the loop-back transport, with its first page read.
  TClDataSource* NewSource() {
    // The fixture owns the source. Erasing the entry from sources_ is how a test frees one in the
    // middle of a request.
    sources_.emplace_back(group_.AddSource());
    TClDataSource* source = sources_.back().get();
    source->SetLoopBack(&local_.LoopBack);
    // One row is set before the first refresh, so the source starts with an object. With no rows
    // an edit would be refused with "Нет объекта для модификации".
    server_.Half(source->SlotIndex())->Page.RowCount = 1;
    server_.Half(source->SlotIndex())->Page.SetRowEntryCount(1);
    source->Refresh();
    Application->ProcessMessages();
    // The commands of this first refresh are thrown away, so a test begins with an empty record.
    server_.Take();
    return source;
  }
  TFakeHalf& Half(TClDataSource* source) { return *server_.Half(source->SlotIndex()); }
  // The source's page says it modifies in mode (what a server in that state reports).
  void PageSaysModifying(TClDataSource* source, uint8_t mode) {
    // The mode has to arrive through a page: a refresh takes over the mode the page reports, so a
    // mode set on the client alone would be lost at the next one. The request made here is dropped
    // from the record.
    Half(source).Page.ModifyMode = mode;
    source->Refresh();
    server_.Take();
  }
  // Routing.Seen keeps growing during the test, so a caller takes the count before the step and
  // compares the difference.
  size_t Count1035() const { return static_cast<size_t>(std::count(local_.Routing.Seen.begin(),
                                                                      local_.Routing.Seen.end(), WM_QX_LOOPBACK)); }

  // The order of the members matters: server_ is built on local_.Core and so must follow local_.
  // Destruction runs in reverse, which takes group_ and server_ away before the transport, and the
  // folder last.
  TWorkFolder folder_{{"[common]", "NetworkTimeout=50"}};
  test::TLocalStart local_;
  TFakeServer server_{local_.Core};
  TDSClGroup group_{nullptr};
  std::vector<std::unique_ptr<TClDataSource>> sources_;
};

// Each case puts the source into a state through its page, runs one call and expects the exact
// message. The empty record afterwards shows that the check is made on the client, before any
// command leaves it.
TEST_F(ClDataSourceTest, TheOwnChecksRaiseBeforeAnythingIsSent) {
  TClDataSource* source = NewSource();
  TClDataSource* other = NewSource();
  // The link belongs to the second source. Passing it to the first one is what the last case
  // refuses.
  TDSLink* foreign = other->NewLink();
  server_.Take();
  struct TCase {
    const char* name;
    uint8_t page_mode;
    int32_t rows;
    std::function<void()> act;
    std::string message;
  };
  const std::vector<TCase> cases = {
      {"begin while modifying", 2, 1, [&] { source->BeginModify(2, nullptr); }, "Модификации уже идет"},
      {"edit without objects", 0, 0, [&] { source->BeginModify(1, nullptr); }, "Нет объекта для модификации"},
      {"apply without modification", 0, 1, [&] { source->ApplyModify(true, false); }, "Модификации не было"},
      {"end without modification", 0, 1, [&] { source->EndModify(false, false); }, "Модификации не было"},
      {"recalculate while modifying", 1, 1, [&] { source->Recalc(1, *TOMAttrAddr::CreateFor(40, 1, 0)); },
       "Завершите модификацию перед пересчетом"},
      {"a link of another source", 0, 1, [&] { source->SetLinkMasterObject(foreign, nullptr); },
       "Связь не относится к этому источнику"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The row count is set before PageSaysModifying, whose refresh carries both the rows and the
    // mode to the client.
    Half(source).Page.RowCount = c.rows;
    PageSaysModifying(source, c.page_mode);
    // ErrorOf gives "no error" when nothing was raised, so a missing check fails here as a wrong
    // text.
    EXPECT_EQ(ErrorOf<Exception>(c.act), c.message);
    EXPECT_EQ(server_.Take(), std::vector<std::string>{});
  }
}

// RequestRefresh only posts a loop-back message and sets RefreshPending; the command goes out when
// that message is handled. The second request finds one already waiting and adds nothing: one
// message, one 102, one step of SelectionVersion.
TEST_F(ClDataSourceTest, TwoRefreshRequestsBeforeTheDeferredRefreshRunSendOneCommandAndRefreshOnce) {
  TClDataSource* source = NewSource();
  const size_t posted_before = Count1035();
  const int32_t version = source->SelectionVersion;
  source->RequestRefresh();
  source->RequestRefresh();
  EXPECT_TRUE(source->RefreshPending);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{});  // nothing until the current message is over
  Application->ProcessMessages();
  EXPECT_EQ(Count1035() - posted_before, 1u);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 " + std::to_string(source->SlotIndex())});
  EXPECT_EQ(source->SelectionVersion, version + 1);
  EXPECT_FALSE(source->RefreshPending);
  // A held source asks for nothing, not even later.
  source->BeginUpdate();
  source->RequestRefresh();
  Application->ProcessMessages();
  // The hold is checked when the request is made: the flag is not even set, so no refresh is left
  // waiting for the release.
  EXPECT_FALSE(source->RefreshPending);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{});
  source->EndUpdate();
}

// BeginUpdate holds a source back from its own Refresh and from the group's. RefreshAll names only
// the free slots in its single command, and sends no command at all when none is left, rather than
// one with an empty list.
TEST_F(ClDataSourceTest, HeldSourcesAreLeftOutOfTheGroupCall) {
  TClDataSource* a = NewSource();
  TClDataSource* b = NewSource();
  const std::string slot_a = std::to_string(a->SlotIndex());
  const std::string slot_b = std::to_string(b->SlotIndex());
  a->BeginUpdate();
  a->Refresh();
  EXPECT_EQ(server_.Take(), std::vector<std::string>{});
  group_.RefreshAll();
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 " + slot_b});
  b->BeginUpdate();
  group_.RefreshAll();
  EXPECT_EQ(server_.Take(), std::vector<std::string>{});
  a->EndUpdate();
  b->EndUpdate();
  // The version is taken after both releases, so the step of one counted below belongs to the
  // group call. The single 102 in the record also shows that EndUpdate by itself sent nothing for
  // the refreshes missed during the hold.
  const int32_t version_a = a->SelectionVersion;
  group_.RefreshAll();
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 " + slot_a + " " + slot_b});
  EXPECT_EQ(a->SelectionVersion, version_a + 1);
}

// A source freed while a page request nested in the announcing of another one runs leaves every
// running announcement, the outer one too: it is not announced afterwards (the sanitizer build sees
// a freed source announced).
TEST_F(ClDataSourceTest, ASourceFreedDuringANestedRequestIsAnnouncedByNoRequest) {
  // The nesting runs like this: the request for a and b announces a, a's handler asks for c, c's
  // handler frees b, and control returns to the outer request, where b would be next. That request
  // must have forgotten b by then.
  TClDataSource* a = NewSource();
  TClDataSource* b = NewSource();
  TClDataSource* c = NewSource();
  int b_heard = 0;
  TRecorder b_recorder;
  b_recorder.OnHeard = [&](intptr_t) { ++b_heard; };
  b->OnSelectionChanged().Connect(b_recorder.Method());
  // a's page is announced first: it asks for c's page, and c's announcement frees b.
  TRecorder a_recorder;
  a_recorder.OnHeard = [&](intptr_t) {
    // Only the first announcement of a asks for c; the guard keeps a repeated one from nesting
    // again. The recorder stores the parameter before it calls OnHeard, so the size is already 1
    // during the first call.
    if (a_recorder.Params.size() == 1) group_.RefreshSource(c, false);
  };
  a->OnSelectionChanged().Connect(a_recorder.Method());
  TRecorder c_recorder;
  c_recorder.OnHeard = [&](intptr_t) {
    // Erasing the owner frees b at once. From here on the pointer b is dangling and must not be
    // used, which is why the checks below look only at the counter and the recorders.
    std::erase_if(sources_, [&](const auto& s) { return s.get() == b; });
  };
  c->OnSelectionChanged().Connect(c_recorder.Method());
  TDSList both;
  both.Add(a);
  both.Add(b);
  group_.RefreshSources(&both, false);
  EXPECT_EQ(a_recorder.Params.size(), 1u);
  EXPECT_EQ(c_recorder.Params.size(), 1u);
  EXPECT_EQ(b_heard, 0) << "freed before its turn: never announced";
  // Both the inner and the outer announcement have ended, so no running request is left registered
  // with the group.
  EXPECT_EQ(group_.Announcing(), nullptr);
}

// Outside a modification a move is command 7 and a page request. During one, the apply comes first
// (17, then 9 with t), then the moving event, then command 7, whose third argument is now f
// instead of t.
TEST_F(ClDataSourceTest, AMoveDuringAModificationAppliesItFirstAndDropsTheKeptRows) {
  TClDataSource* source = NewSource();
  const std::string pages = "102 " + std::to_string(source->SlotIndex());
  source->Move(0, 1);
  EXPECT_EQ(server_.Take(), (std::vector<std::string>{"7 0,1,t", pages}));

  TRecorder moving;
  // The event is written into the server's own record, so its place among the commands can be
  // checked as one sequence.
  moving.OnHeard = [&](intptr_t) { server_.Log.push_back("moving"); };
  source->OnMoving().Connect(moving.Method());
  source->BeginModify(2, nullptr);
  EXPECT_EQ(source->ModifyMode, 2);
  // The server's page must agree that mode 2 is on, and the Take inside also drops what
  // BeginModify sent, leaving only the commands of the move.
  PageSaysModifying(source, 2);
  source->Move(0, 1);
  EXPECT_EQ(server_.Take(), (std::vector<std::string>{"17", "9 t,f", "moving", "7 0,1,f", pages}));
  EXPECT_EQ(source->ModifyMode, 0);
}

// Whether the pages are read depends on the mode and on apply, not on the handler's answer: with
// aamApplyAndClose an applying end skips the refresh even when nobody asks to close, as the second
// case shows. CloseRequested needs all three: that mode, an apply and a handler that says yes. An
// end without apply sends no 17.
TEST_F(ClDataSourceTest, AnApplyingEndRefreshesUnlessTheFormClosesOnApply) {
  TClDataSource* source = NewSource();
  const std::string pages = "102 " + std::to_string(source->SlotIndex());
  struct TCase {
    TAutoApplyMode mode;
    bool apply;
    bool close_asked;
    std::vector<std::string> sent;
    bool close_requested;
  };
  const std::vector<TCase> cases = {
      {aamApplyAndClose, true, true, {"17", "9 t,f"}, true},
      {aamApplyAndClose, true, false, {"17", "9 t,f"}, false},
      {aamApplyAndClose, false, true, {"9 f,f", pages}, false},
      {aamApply, true, true, {"17", "9 t,f", pages}, false},
      {aamOff, true, true, {"17", "9 t,f", pages}, false},
  };
  bool ask_close = false;
  TRecorder closer;
  closer.OnHeard = [&](intptr_t param) {
    // The event passes the address of a bool as its parameter. A handler asks for the close by
    // setting it to true; left alone, it means no.
    if (ask_close) *reinterpret_cast<bool*>(param) = true;
  };
  source->OnAutoApplyClose().Connect(closer.Method());
  for (const TCase& c : cases) {
    SCOPED_TRACE(Format("mode %d apply %d", static_cast<int32_t>(c.mode), c.apply ? 1 : 0));
    source->AutoApplyMode = c.mode;
    // One source serves all the cases, so the request left by the first one is cleared before the
    // next.
    source->CloseRequested = false;
    ask_close = c.close_asked;
    PageSaysModifying(source, 2);
    source->EndModify(c.apply, false);
    EXPECT_EQ(server_.Take(), c.sent);
    EXPECT_EQ(source->CloseRequested, c.close_requested);
    EXPECT_EQ(source->ModifyMode, 0);
  }
}

// Null and an invalid address are accepted quietly: command 10 is left out and the pages are still
// read. With a valid address command 10 goes first, so the page that follows it can already show
// the new position.
TEST_F(ClDataSourceTest, SetCurrentSendsOnlyAValidAddressAndRefreshesEitherWay) {
  TClDataSource* source = NewSource();
  const std::string pages = "102 " + std::to_string(source->SlotIndex());
  // A default-constructed address names no object and counts as invalid.
  TOMDObjAddr invalid;
  const std::unique_ptr<TOMDObjAddr> valid = TOMDObjAddr::CreateForObject(5);
  struct TCase {
    const TOMDObjAddr* addr;
    std::vector<std::string> sent;
  };
  for (const TCase& c : std::vector<TCase>{{nullptr, {pages}}, {&invalid, {pages}}, {valid.get(), {"10 c", pages}}}) {
    source->SetCurrent(c.addr);
    EXPECT_EQ(server_.Take(), c.sent);
  }
}

TEST_F(ClDataSourceTest, APushedPageBelowTheLastIsAppliedAndLogged) {
  TClDataSource* source = NewSource();
  const std::string handler = Format("TClDataSource%d", source->SlotIndex());
  // The page is posted straight to the client handler of this slot, as a server pushes it without
  // being asked. Nothing reaches the source until ProcessMessages runs.
  auto push = [&](int32_t seq, int32_t rows) {
    TDSSelection page;
    page.Seq = seq;
    page.RowCount = rows;
    page.SetRowEntryCount(rows);
    local_.Core.Post(handler, 3, {PageCell(page)});
    Application->ProcessMessages();
  };
  push(1000, 1);
  push(1001, 2);
  EXPECT_TRUE(SysLogChannelLines(LogName(), "SC_ClientDS").empty());
  const int32_t version = source->SelectionVersion;
  // 999 comes after 1001, so the order is broken. The page is still taken over in full, with its
  // Seq and its three rows, and the only other effect is one line in the log; 1000 followed by
  // 1001 logged nothing.
  push(999, 3);
  EXPECT_EQ(source->Selection().Seq, 999);
  EXPECT_EQ(source->Selection().RowCount, 3);
  EXPECT_EQ(source->SelectionVersion, version + 1);
  EXPECT_EQ(SysLogChannelLines(LogName(), "SC_ClientDS"),
            std::vector<std::string>{"Внимание! Нарушение чередования выборок."});
}

// The number of expected answers sets how often the wait is called. With two pages the calls give
// true, true, false: each page answers one wait, and the empty message after them ends the report.
// With no message at all the first wait gives false after the time-out, sets no flag and logs one
// line.
TEST_F(ClDataSourceTest, TheReportWaitAnswersEachPageAndEndsAtTheNilPageOrTheTimeOut) {
  TClDataSource* source = NewSource();
  EXPECT_EQ(source->ReportTimeout, 50u);  // common\NetworkTimeout
  struct TCase {
    const char* name;
    int32_t pages;  // report pages the server sends before the end; -1 sends nothing at all
    std::vector<bool> answers;
    uint8_t flags;  // ReportFlags after the last wait
    size_t timeouts;
  };
  const std::vector<TCase> cases = {
      {"nil page only", 0, {false}, kReportEnded, 0},
      {"two pages, then the end", 2, {true, true, false}, kReportEnded, 0},
      {"no answer", -1, {false}, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    source->ReportFlags = 0;
    server_.Answer = [&](TFakeHalf& half, int32_t command, TObjMaker&, TObjMaker*) {
      // With -1 the half stays silent: neither a page nor the closing empty message is posted, so
      // only the time-out can end the wait.
      if (command != dscReportPages || c.pages < 0) return;
      const std::string client = Format("TClDataSource%d", half.Slot);
      for (int32_t i = 1; i <= c.pages; ++i) {
        TDSSelection page;
        page.RowCount = 1;
        page.SetRowEntryCount(1);
        // The pages are numbered from 1, so the wait with index i must show AbsIndex i + 1. A page
        // lost or taken out of order would be noticed.
        page.AbsIndex = i;
        local_.Core.Post(client, dscReportPage, {PageCell(page)});
      }
      local_.Core.Post(client, dscReportPage, {});
    };
    TFakeClock clock;
    // The fake clock is in place before the report is requested, so the time-out of 50 is measured
    // on it and not on real time.
    TScopedClock scoped(clock);
    // The log is shared by all the cases, so only the lines added by this one are counted.
    const size_t logged = SysLogChannelLines(LogName(), "SC_ClientDS").size();
    source->RequestReport();
    std::vector<bool> answers;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      answers.push_back(source->RequestReportPage());
      if (answers.back()) {
        EXPECT_TRUE(source->Selection().IsReportPage);
        EXPECT_EQ(source->Selection().AbsIndex, static_cast<int32_t>(i + 1));
      }
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(source->ReportFlags, c.flags);
    EXPECT_TRUE(source->ReportQueue().empty());
    EXPECT_EQ(SysLogChannelLines(LogName(), "SC_ClientDS").size() - logged, c.timeouts);
  }
  // A skipped wait answers from the last one and keeps the queue.
  source->ReportFlags = kReportGotPage | kReportSkipWait;
  EXPECT_TRUE(source->RequestReportPage());
  // The skip flag is used up by the one call, so the next wait is a real one again. kReportGotPage
  // stays, and it is what made the answer true.
  EXPECT_EQ(source->ReportFlags, kReportGotPage);
}

// --- against the real server halves ---

class ClDataSourceStoreTest : public ::testing::Test {
protected:
  // The model and its two objects come first, then the transport, and then both groups are put on
  // the same Core, so that a client source talks to the server half with its slot number. TearDown
  // undoes this from the end.
  void SetUp() override {
    test::EnsureDataUnits();
    model_.Start();
    test::TModelTables tables;
    tables.Classes = {{"Док"}};
    tables.Attrs = {{"Док", "Имя", "строка"}, {"Док", "Номер", "Число"}};
    // Two stored objects, neither with a number. The tests count on these names: a list shows at
    // least two rows, and the filters tell "а" from "б".
    model_.Build(tables, {{"a", "Док", {{"Имя", "а"}}}, {"b", "Док", {{"Имя", "б"}}}});
    local_ = std::make_unique<test::TLocalStart>();
    group_.SetTransport(&local_->Core);
    server_group_.SetTransport(&local_->Core);
    server_group_.Seance = &seance_;
    seance_.User = test::TModelFixture::kUser;
  }
  void TearDown() override {
    // The sources are freed while both groups still have their transport. The transport goes only
    // when neither group refers to it, and the model stops last.
    FreeSources();
    group_.SetTransport(nullptr);
    server_group_.SetTransport(nullptr);
    local_.reset();
    model_.Stop();
  }
  void FreeSources() {
    // The columns were built with a pointer to their source, so they go before it.
    columns_.clear();
    sources_.clear();
  }
  TAttr* Attr(const char* name) const { return model_.Attr("Док", name); }
  // Nothing is read here: a test first adds its columns, links and options and then calls
  // RefreshAll. A page of 20 rows holds every object the tests make, so counting the rows of one
  // page counts the whole list.
  TClDataSource* NewSource(bool list) {
    sources_.emplace_back(group_.AddSource());
    TClDataSource* source = sources_.back().get();
    source->SetLoopBack(&local_->LoopBack);
    source->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Док")->IDT));
    source->SetIsList(list);
    source->SetPageSize(20);
    return source;
  }
  TSrvDataSource* Server(TClDataSource* source) const {
    // Both halves share the slot index, which is how the server side of a client source is found.
    // The cast gives null if that slot holds another kind of source.
    return dynamic_cast<TSrvDataSource*>(server_group_.Source(source->SlotIndex()));
  }
  TAttrSelectionContext* Column(TClDataSource* source, TAttr* attr, uint8_t kind) {
    columns_.push_back(std::make_unique<TAttrSelectionContext>(
        source, TOMAttrAddr::CreateFor(model_.Type("Док")->IDT, attr->IDA, 0)));
    columns_.back()->SetKind(kind);
    return columns_.back().get();
  }
  static TCellHolder Text(const std::string& text) {
    return TCellHolder(AtomValueToCell(TAtomString::CreateFrom(text).get()));
  }
  static TCellHolder Number(double x) { return TCellHolder(AtomValueToCell(TAtomFloat::CreateFrom(x).get())); }
  // A is the kind of atom the cell is read into. Text is the default; the numeric column is read
  // with TAtomFloat, and 7 then comes back as "7".
  template <class A = TAtomString>
  std::string ValueAt(TClDataSource* source, TAttrSelectionContext* column, int32_t row) {
    TAtomVal value(std::make_unique<A>());
    source->ReadColumnValueAt(*column, row, value);
    return value.GetText();
  }
  // The stored text of the attribute, in a read block of its own.
  static std::string Stored(TIDO ido, int32_t ida) {
    // The block is declared before the value, so the value is released while the block is still
    // open. The text is returned as a copy.
    TReadBlock read;
    std::unique_ptr<TCustomVal> value = TStructVal::CreateByID(ido)->ReadAttr(ida, 0);
    return value != nullptr ? value->GetText() : "<none>";
  }
  // No block of the data layer is left open on this thread.
  static bool NoBlockOpen() {
    const TSessionContext* context = ThreadContext();
    // A thread that never opened a block may have no context at all, and that counts as closed
    // too. Otherwise both the read and the modify depth must be zero.
    return context == nullptr || (context->ReadDeep() == 0 && context->ModifyDeep() == 0);
  }
  void RequireName(TClDataSource* source) {
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(TOMAttrAddr::CreateFor(model_.Type("Док")->IDT, Attr("Имя")->IDA, 0));
    // With this option an apply is refused while the name is empty, which gives the form test a
    // failure it can cause at will.
    option->SetMustInit(true);
    source->AttrOptions().Add(std::move(option));
  }

  test::TModelFixture model_;
  std::unique_ptr<test::TLocalStart> local_;
  TDSClGroup group_{nullptr};
  TDSSrvGroup server_group_{nullptr};
  TSCSeance seance_;
  std::vector<std::unique_ptr<TClDataSource>> sources_;
  std::vector<std::unique_ptr<TAttrSelectionContext>> columns_;
};

// A new object made in the master list is applied, and the refresh after it must bring both pages:
// the list grows by one row, stands on the new object, and the linked slave shows the same one.
// Then everything held in memory is dropped and the values are read from the store.
TEST_F(ClDataSourceStoreTest, ANewObjectOfTheMasterReachesBothPagesInOneCallAndIsStored) {
  TClDataSource* master = NewSource(true);
  TClDataSource* slave = NewSource(false);
  TDSLink* link = slave->NewLink();
  // The link names its master by slot number, not by pointer, and has to be set before the first
  // RefreshAll.
  link->SetMasterSlot(master->SlotIndex());
  TAttrSelectionContext* master_name = Column(master, Attr("Имя"), 1);
  TAttrSelectionContext* master_number = Column(master, Attr("Номер"), 0);
  TAttrSelectionContext* slave_name = Column(slave, Attr("Имя"), 0);
  group_.RefreshAll();
  const int32_t listed = master->Selection().RowCount;
  ASSERT_GE(listed, 2);

  master->BeginModify(2, nullptr);
  EXPECT_EQ(master->ModifyMode, 2);
  master->SetColumnValue(*master_name, Text("новый"), false, false);
  master->SetColumnValue(*master_number, Number(7), false, false);
  EXPECT_TRUE(master->Modified);
  // Taken right before EndModify, so exactly one new page of the slave is allowed for the whole
  // apply.
  const int32_t slave_version = slave->SelectionVersion;
  master->EndModify(true, false);
  EXPECT_EQ(master->ModifyMode, 0);
  EXPECT_FALSE(master->Modified);
  // The master's refresh brought the slave's page in the same call.
  EXPECT_EQ(slave->SelectionVersion, slave_version + 1);

  ASSERT_EQ(master->Selection().RowCount, listed + 1);
  std::vector<std::string> names;
  for (int32_t row = 0; row < master->Selection().RowCount; ++row) names.push_back(ValueAt(master, master_name, row));
  for (const char* name : {"а", "б", "новый"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(ValueAt(master, master_name, master->Selection().CurrentRow), "новый");
  EXPECT_EQ(ValueAt<TAtomFloat>(master, master_number, master->Selection().CurrentRow), "7");
  ASSERT_TRUE(slave->HasObjects());
  EXPECT_EQ(ValueAt(slave, slave_name, slave->Selection().CurrentRow), "новый");
  ASSERT_NE(master->GetCurrentObject(), nullptr);
  // The id is copied out now, since the current object goes away with the sources below. The two
  // attribute ids are read before the restart for the same use.
  const TIDO made = static_cast<TIDO>(master->GetCurrentObject()->HeldDataAddr()->ObjectID());
  EXPECT_TRUE(slave->GetCurrentObject()->Equals(*master->GetCurrentObject()));

  const int32_t name_ida = Attr("Имя")->IDA;
  const int32_t number_ida = Attr("Номер")->IDA;
  FreeSources();
  DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
  // Without clearing the caches the check could be answered from memory and would prove nothing
  // about the store.
  OMGlobal()->ClearCaches();
  EXPECT_EQ(Stored(made, name_ida), "новый");
  EXPECT_EQ(Stored(made, number_ida), "7");
}

// Three ways in which the halves can disagree are tried on one open edit: a call that raises, a
// post that fails later, and a modification ended on the server alone. After each the client's
// mode must match the server's at the next refresh, and no data block may stay open.
TEST_F(ClDataSourceStoreTest, FailuresOfACallAndOfAPostDuringAModificationLeaveThePagesStateAndNoBlock) {
  TClDataSource* source = NewSource(true);
  TAttrSelectionContext* name = Column(source, Attr("Имя"), 1);
  group_.RefreshAll();
  source->BeginModify(1, nullptr);
  source->SetColumnValue(*name, Text("правка"), false, false);

  // A call the server half refuses: the error reaches the caller, the modification stays open.
  const std::unique_ptr<TOMAttrAddr> unknown = TOMAttrAddr::CreateFor(model_.Type("Док")->IDT, 999, 0);
  // Only the fact of an error is checked, not its text.
  EXPECT_NE(ErrorOf<Exception>([&] { source->SetValue(*unknown, Text("x"), false, 0); }), "no error");
  EXPECT_TRUE(NoBlockOpen());
  // The refresh brings the server's own view of the mode. Still 1 afterwards means that the
  // refused call did not end the edit on either side.
  source->Refresh();
  EXPECT_EQ(source->ModifyMode, 1);
  EXPECT_EQ(Server(source)->ModifyMode(), dmtEdit);

  // A post the server half refuses comes back as 14 and is shown under "Сервер :".
  ImageManInitialize();
  // Posted past the source's methods, straight on the connection. The source has no links, so
  // index 5 is out of range on the server. A post returns no result, and the failure becomes
  // visible only when the messages are processed.
  source->Connection()->Post(dscDeleteLink, {5});
  Application->ProcessMessages();
  // The error was shown to the user and did not escape into the message loop.
  EXPECT_TRUE(local_->LoopErrors.empty());
  ASSERT_NE(NotificationWindow(), nullptr);
  EXPECT_EQ(NotificationWindow()->TitlePanel()->Text()->Text(), "Сервер :");
  EXPECT_EQ(NotificationWindow()->MessagePanel()->Text()->Text(), "List index out of bounds (5)");
  // The window is freed by the test, and before the image manager started for it is shut down.
  delete NotificationWindow();
  ImageManFinalize();
  EXPECT_TRUE(NoBlockOpen());
  source->Refresh();
  EXPECT_EQ(source->ModifyMode, 1);

  // The server's state wins: its modification ended behind the client's back.
  Server(source)->EndModify(false, false);
  // The client learns nothing from the server's EndModify until it asks for a page. The refresh
  // then clears the mode and Modified, so the unsaved "правка" is dropped.
  EXPECT_TRUE(source->IsModifying());
  source->Refresh();
  EXPECT_EQ(source->ModifyMode, 0);
  EXPECT_FALSE(source->Modified);
  EXPECT_TRUE(NoBlockOpen());
}

// Kinds 0 and 1 apply the new object and fail, because the required name is empty; kind 2 ends
// without that check although the name is just as empty. After a failure both halves must be back
// in the state before the finish: not closing, not locked, still in mode 2 and able to read pages.
TEST_F(ClDataSourceStoreTest, AFinishedFormWhoseApplyFailsIsNoLongerClosingAndGetsItsPages) {
  TClDataSource* source = NewSource(true);
  Column(source, Attr("Имя"), 1);
  RequireName(source);
  group_.RefreshAll();
  TRecorder results;
  source->OnFormResult().Connect(results.Method());
  struct TCase {
    int32_t kind;
    bool fails;
  };
  for (const TCase& c : std::vector<TCase>{{0, true}, {1, true}, {2, false}}) {
    SCOPED_TRACE(c.kind);
    source->BeginModify(2, nullptr);
    const std::string error = ErrorOf<Exception>([&] { source->FinishForm(c.kind); });
    if (!c.fails) {
      EXPECT_EQ(error, "no error");
      EXPECT_EQ(source->ModifyMode, 0);
      EXPECT_EQ(results.Params.back(), c.kind);
      continue;
    }
    EXPECT_EQ(error, "Применение невозможно:\rПоле \"Имя\" не заполнено");
    // Messages the failed finish left behind are handled first, so the state is checked after
    // everything has settled.
    Application->ProcessMessages();
    EXPECT_FALSE(source->Closing());
    EXPECT_FALSE(Server(source)->Closing());
    EXPECT_FALSE(Server(source)->IsLocked());
    const int32_t version = source->SelectionVersion;
    source->Refresh();
    EXPECT_EQ(source->SelectionVersion, version + 1);
    EXPECT_EQ(source->ModifyMode, 2);
    // The modification that survived is dropped without apply. Otherwise the next case would fail
    // at BeginModify with "Модификации уже идет".
    source->EndModify(false, false);
  }
  // Only the successful finish announced a result; the two failures announced none.
  EXPECT_EQ(results.Params, std::vector<intptr_t>{2});
}

// The user filter has a text and a separate switch, while data-source filters work as long as they
// are in the list. Both are checked by the rows the server returns, and the text also by saving
// and loading.
TEST_F(ClDataSourceStoreTest, FilterTextsAndDataSourceFiltersReachTheServerHalf) {
  TClDataSource* source = NewSource(true);
  TAttrSelectionContext* name = Column(source, Attr("Имя"), 1);
  source->SetUserFilterText("%{Имя} = \"а\"");
  EXPECT_EQ(source->GetUserFilterText(), "%{Имя} = \"а\"");
  source->SetUserFilterUsed(true);
  group_.RefreshAll();
  ASSERT_EQ(source->Selection().RowCount, 1);
  EXPECT_EQ(ValueAt(source, name, 0), "а");

  // Data-source filters take the first free position; a removed one frees its entry.
  source->SetUserFilterUsed(false);
  auto filter = [&](const std::string& text) {
    auto made = std::make_unique<TDSFilter>();
    made->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Док")->IDT));
    made->SetText(text);
    return made;
  };
  const std::unique_ptr<TDSFilter> not_a = filter("%{Имя} <> \"а\"");
  const std::unique_ptr<TDSFilter> not_b = filter("%{Имя} <> \"б\"");
  // The source takes plain pointers and the test keeps the ownership. The same filter object can
  // therefore be removed and added again.
  source->AddFilter(not_a.get());
  source->AddFilter(not_b.get());
  EXPECT_EQ(source->Filters(), (std::vector<TDSFilter*>{not_a.get(), not_b.get()}));
  source->RemoveFilter(not_a.get());
  source->AddFilter(not_a.get());
  // Removing not_a frees position 0 and adding it again fills that gap, so the order is the old
  // one. Appending would have given not_b, not_a.
  EXPECT_EQ(source->Filters(), (std::vector<TDSFilter*>{not_a.get(), not_b.get()}));
  group_.RefreshAll();
  std::vector<std::string> names;
  for (int32_t row = 0; row < source->Selection().RowCount; ++row) names.push_back(ValueAt(source, name, row));
  // Both filters apply together: one excludes "а", the other "б", so neither name may appear.
  EXPECT_EQ(std::count(names.begin(), names.end(), "а"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "б"), 0);
  source->RemoveFilter(not_b.get());
  group_.RefreshAll();
  names.clear();
  for (int32_t row = 0; row < source->Selection().RowCount; ++row) names.push_back(ValueAt(source, name, row));
  // With not_b gone "б" is listed again, once; a removed filter must not linger on the server.
  EXPECT_EQ(std::count(names.begin(), names.end(), "б"), 1);

  // The form configuration keeps the user filter.
  TObjMaker bag = TObjMaker::CreateNew();
  source->SaveToMaker(bag);
  TClDataSource loaded(nullptr);
  loaded.SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Док")->IDT));
  loaded.LoadFromMaker(bag);
  // The text is saved although the filter was switched off at that moment.
  EXPECT_EQ(loaded.GetUserFilterText(), "%{Имя} = \"а\"");
}

}  // namespace
}  // namespace qx
