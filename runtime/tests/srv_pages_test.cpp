// The server half's pages over a real personal store: a folder whose items are listed through the
// back end of their reference and, sorted by number, through a sorting. The windows around the
// cursor, the filters and the key range, the cursor commands, the group's page writing, change
// detection, report pages, computed columns and command 26.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/declared/functional_base.h"
#include "model/om/om_vars.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/session_context.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/tests/model_tables.h"
#include "runtime/tests/srv_source_fixture.h"
#include "script/exec/value_streams.h"

namespace qx {
namespace {

using test::TServerSourceFixture;

class SrvPagesTest : public ::testing::Test, public TServerSourceFixture {
protected:
  SrvPagesTest() : TServerSourceFixture(true) {}
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }

  // Folder "f" with items i1..in (Номер i), folder "empty" without any; the items are written in
  // reverse, so that the base list and the sorting by number run opposite ways. Each item embeds a
  // point "Место" of the class "Точка" (a single value held inside the item). Unless the sorting is written, the folders hold no
  // value of it, as before the store first builds it.
  void BuildFolder(int32_t count, bool sorting_written = true) {
    test::TModelTables tables;
    tables.Classes = {{"Папка"}, {"Элемент"}, {"Точка"}};
    tables.Attrs = {{"Элемент", "Номер", "Число"}, {"Элемент", "Имя", "строка"}, {"Точка", "X", "Число"},
                    {"Элемент", "Место", "Точка"}};
    tables.Relations = {{"Элемент", "Папка", "Папка", "Элементы"}};
    tables.Sortings = {{"Папка", "ПоНомеру", "Элементы", "Номер", true, 0, 0, !sorting_written}};
    std::vector<test::TObjectRow> objects{{"f", "Папка"}, {"empty", "Папка"}};
    for (int32_t i = count; i >= 1; --i)
      objects.push_back({Item(i), "Элемент", {{"Номер", std::to_string(i)}, {"Имя", "имя" + std::to_string(i)}, {"Папка", "@f"}}});
    model_.Build(tables, objects);
    item_ = model_.Type("Элемент");
  }
  static std::string Item(int32_t i) { return "i" + std::to_string(i); }

  // The source of slot 1 lists the items of the folder, sorted by number unless plain.
  void ListFolder(const std::string& folder, bool sorted, int32_t page_size = 10) {
    client_->SetClassAddr(TOMTypeAddr::CreateFor(item_->IDT));
    client_->SetIsList(true);
    client_->SetPageSize(page_size);
    if (sorted) client_->SetSortingAttr(TOMAttrAddr::CreateFor(item_->IDT, model_.IDA("Элемент", "Номер"), 0));
    TDSLink* link = client_->NewLink();
    auto master = TOMAttrAddr::CreateFor(model_.Type("Папка")->IDT, model_.IDA("Папка", "Элементы"), 0);
    auto slave = TOMAttrAddr::CreateFor(item_->IDT, model_.IDA("Элемент", "Папка"), 0);
    link->SetMasterRefAddr(master.get());
    link->SetSlaveRefAddr(slave.get());
    Sync();
    Call(dscMasterKey, {true, 0, ObjectCell(model_.Object(folder))});
  }
  void SetCurrent(const std::string& key) { Call(dscSetCurrent, {ObjectCell(model_.Object(key))}); }
  // The item once more in the folder's sorting, under the key (its own entry stays).
  void InsertIntoSorting(const std::string& item, Extended key) {
    TransactionEngine()->BeginModify(test::TModelFixture::kUser);
    TActionDObjSetCurrent current;
    current.SetAddress(model_.Address("f"));
    TransactionEngine()->ExecuteAction(current);
    TActionListInsert action;
    action.SetValue(model_.Path("Папка", {"ПоНомеру"}));
    const std::unique_ptr<TAtomFloat> key_atom = TAtomFloat::CreateFrom(key);
    action.SetKey(key_atom->DataPointer(), key_atom->DataSize());
    const std::unique_ptr<TAtomDataAddr> data = model_.Address(item);
    action.SetData(data->DataPointer(), data->DataSize());
    TransactionEngine()->ExecuteAction(action);
    TransactionEngine()->EndModify(true);
  }
  // The variables named in the text are looked for in vars.
  void UserFilter(const std::string& text, TCustomDataSource* source = nullptr, TSCVarList* vars = nullptr) {
    if (source == nullptr) source = client_;
    TDSFilter filter;
    filter.SetClassAddr(TOMTypeAddr::CreateFor(item_->IDT));
    filter.Vars = vars;
    filter.SetText(text);
    source->Maker().PutCell(dsfUserFilter, filter.SaveToRecord());
    source->SetUserFilterUsed(true);
    Sync();
  }

  struct TPage {
    int32_t slot = 0;
    std::unique_ptr<TDSSelection> page;
  };
  // A further source of the class in the slot, both halves, a list or a single source.
  TCustomDataSource* AddSource(int32_t slot, TType* type, bool list) {
    TCustomDataSource* source = client_group_.AddSource(TClDataSource::StaticClass(), slot);
    client_transport_.Call("SrvDSGroup", dgcCreate, {slot});
    source->SetClassAddr(TOMTypeAddr::CreateFor(type->IDT));
    source->SetIsList(list);
    source->SetPageSize(10);
    Sync();
    return source;
  }
  TSrvDataSource* Server(int32_t slot) { return dynamic_cast<TSrvDataSource*>(server_group_.Source(slot)); }
  // Slot 1 lists the folders (the super object's list of the class), slot 2 the items of its
  // current folder through the folder's list and the item's reference back.
  TCustomDataSource* FoldersAndTheirItems() {
    client_->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Папка")->IDT));
    client_->SetIsList(true);
    client_->SetPageSize(10);
    TCustomDataSource* client_slave = AddSource(2, item_, true);
    TDSLink* link = client_slave->NewLink();
    auto master_ref = TOMAttrAddr::CreateFor(model_.Type("Папка")->IDT, model_.IDA("Папка", "Элементы"), 0);
    auto slave_ref = TOMAttrAddr::CreateFor(item_->IDT, model_.IDA("Элемент", "Папка"), 0);
    link->SetMasterRefAddr(master_ref.get());
    link->SetSlaveRefAddr(slave_ref.get());
    link->SetMasterSlot(1);
    Sync();
    return client_slave;
  }

  // Command 102 for the slots; the pages as the client reads them.
  std::vector<TPage> Pages(const std::vector<int32_t>& slots, bool flag = false) {
    TObjMaker record = TObjMaker::CreateNew();
    {
      TMakerLevel level(record, 1);
      for (size_t i = 0; i < slots.size(); ++i) record.PutInt(static_cast<int32_t>(i + 1), slots[i]);
    }
    TObjMaker& reply = client_transport_.Call("SrvDSGroup", dgcPages, {&record, flag});
    TCellHolder cell(CellClone(reply.GetCell(1)));
    TCellReadStream stream;
    stream.SetCell(cell.get());
    std::vector<TPage> pages;
    while (stream.Position() < stream.Size()) {
      TPage got;
      got.slot = stream.ReadInt();
      got.page = std::make_unique<TDSSelection>();
      got.page->ReadPage(stream);
      pages.push_back(std::move(got));
    }
    return pages;
  }
  std::unique_ptr<TDSSelection> Page() {
    std::vector<TPage> pages = Pages({1});
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? nullptr : std::move(pages.front().page);
  }
  std::vector<std::string> Rows(const TDSSelection& page) const {
    std::vector<std::string> keys;
    for (int32_t i = 0; i < page.RowCount; ++i) {
      const TDSSelectionRow* row = const_cast<TDSSelection&>(page).Row(i);
      keys.push_back(row->Main->Address != nullptr ? model_.KeyOf(row->Main->Address->HeldDataAddr()) : "");
    }
    return keys;
  }
  static std::vector<std::string> Items(int32_t from, int32_t to) {
    std::vector<std::string> keys;
    for (int32_t i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) keys.push_back(Item(i));
    return keys;
  }
  std::string Current() const {
    const TOMDObjAddr* current = server_->CurrentObject();
    return current != nullptr ? model_.KeyOf(current->HeldDataAddr()) : "";
  }
  // Command 2 with columns: the name, then one computed column per script text.
  void Columns(const std::vector<std::string>& scripts) {
    TASCList columns;
    columns.AddContext(new TAttrSelectionContext(
        nullptr, TOMAttrAddr::CreateFor(item_->IDT, model_.IDA("Элемент", "Имя"), 0)));
    for (const std::string& text : scripts) {
      auto* column = new TAttrSelectionContext(nullptr, nullptr);
      column->SetScriptText(text);
      columns.AddContext(column);
    }
    TObjMaker record = TObjMaker::CreateNew();
    {
      TMakerLevel level(record, 1);
      columns.SaveToRecord(record);
    }
    Post(dscColumns, {&record});
  }
  static std::string ValueText(const TDSSelectionRow& row, int32_t index) {
    const PCell cell = row.GetValue(index);
    if (cell == nullptr) return "<none>";
    std::unique_ptr<TAtomValue> atom = CellToAtomValue(cell);
    return atom != nullptr ? atom->GetText() : "<none>";
  }

  // What command 20 posts back on the source's connection (record replication left out).
  std::vector<test::TPosted> ReportPosts() {
    std::vector<test::TPosted> posted = Post(dscReportPages);
    std::erase_if(posted, [](const test::TPosted& p) { return p.handler != "TClDataSource1"; });
    return posted;
  }

  test::TModelFixture model_;
  TType* item_ = nullptr;
};

TEST_F(SrvPagesTest, TheWindowAroundTheCurrentObjectIsFullWheneverTheListHasEnough) {
  BuildFolder(20);
  ListFolder("f", true);
  SetCurrent("i16");
  for (const int32_t cursor : {5, 0, 9}) {
    SCOPED_TRACE(cursor);
    server_->Selection().CurrentRow = cursor;
    SetCurrent("i16");
    std::unique_ptr<TDSSelection> page = Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Rows(*page), Items(cursor == 9 ? 7 : 11, cursor == 9 ? 16 : 20));
    EXPECT_EQ(page->CurrentRow, cursor == 9 ? 9 : 5);
    EXPECT_EQ(page->AbsIndex, 15);
    EXPECT_EQ(page->TotalCount, 20);
    EXPECT_EQ(page->NavFlags & (kNavBefore | kNavAfter), cursor == 9 ? kNavBefore | kNavAfter : kNavBefore);
    EXPECT_EQ(Current(), "i16");
  }
}

// From page to page the list is opened again at the current object. An entry the sorting gains
// between two pages before the object or behind it, or a key of the object that its entry no
// longer holds (written without the sorting), decide the next page as a look-up by the key would:
// centred on the object at its new place, or, where the key finds no entry, on the nearest row of
// the last page that is found.
TEST_F(SrvPagesTest, APageAfterTheSortedListChangedFindsTheCurrentObjectWhereItsKeyLeadsNow) {
  BuildFolder(20);
  ListFolder("f", true);
  auto insert = [&](const std::string& item, int32_t key) { InsertIntoSorting(item, key); };
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    std::vector<std::string> Rows;
    int32_t AbsIndex;
    const char* Current;
  };
  const std::vector<TCase> cases = {
      {"no change", [] {}, Items(5, 14), 9, "i10"},
      {"an entry behind it", [&] { insert("i1", 25); }, Items(5, 14), 9, "i10"},
      {"an entry before it", [&] { insert("i20", 0); }, Items(5, 14), 10, "i10"},
      {"a key its entry does not hold", [&] { model_.Set("i10", "Номер", "30"); }, Items(6, 15), 11, "i11"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    server_->Selection().CurrentRow = 5;
    SetCurrent("i10");
    std::unique_ptr<TDSSelection> before = Page();
    ASSERT_NE(before, nullptr);
    c.Change();
    std::unique_ptr<TDSSelection> page = Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Rows(*page), c.Rows);
    EXPECT_EQ(page->AbsIndex, c.AbsIndex);
    EXPECT_EQ(Current(), c.Current);
  }
}

// The next page, a scroll command and the page after it find the list where the last page left
// it while the list stands. An object entered once more just before its own entry, where that
// entry stood on the last page, is not taken for it: the page goes on from the entry its key finds.
TEST_F(SrvPagesTest, AnObjectEnteredAgainWhereItsEntryStoodIsNotTakenForIt) {
  BuildFolder(20);
  ListFolder("f", true);
  server_->Selection().CurrentRow = 5;
  SetCurrent("i10");
  EXPECT_EQ(Rows(*Page()), Items(5, 14));
  std::unique_ptr<TDSSelection> page = Page();
  EXPECT_EQ(Rows(*page), Items(5, 14)) << "the same page again";
  InsertIntoSorting("i10", 9.5);
  page = Page();
  const std::vector<std::string> centred{"i6", "i7", "i8", "i9", "i10", "i10", "i11", "i12", "i13", "i14"};
  EXPECT_EQ(Rows(*page), centred);
  EXPECT_EQ(page->AbsIndex, 10);
  EXPECT_EQ(Current(), "i10");
  // The last row's object once more before its entry, then a scroll by a row from that row.
  InsertIntoSorting("i14", 13.5);
  Call(dscMove, {3, 1, false});
  const std::vector<std::string> scrolled{"i7", "i8", "i9", "i10", "i10", "i11", "i12", "i13", "i14", "i15"};
  EXPECT_EQ(Rows(*Page()), scrolled);
  // With the list standing, a scroll goes on from the rows as they are.
  Call(dscMove, {3, 1, false});
  const std::vector<std::string> again{"i8", "i9", "i10", "i10", "i11", "i12", "i13", "i14", "i15", "i16"};
  EXPECT_EQ(Rows(*Page()), again);
}

// A view that shows no rows yet (a grid not laid out) asks for a page of none: the current object
// stays, and the page asked for once rows fit is built around it. A list without objects still
// has none.
TEST_F(SrvPagesTest, APageOfNoRowsKeepsTheCurrentObjectForThePageThatFollows) {
  BuildFolder(20);
  ListFolder("f", true);
  SetCurrent("i16");
  ASSERT_EQ(Current(), "i16");
  client_->SetPageSize(0);
  Sync();
  std::unique_ptr<TDSSelection> empty = Page();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->RowCount, 0);
  EXPECT_EQ(empty->AbsIndex, 15);
  EXPECT_EQ(empty->Rights & (kRightModify | kRightDelete), 0) << "nothing shown to change";
  EXPECT_EQ(Current(), "i16");
  client_->SetPageSize(10);
  Sync();
  std::unique_ptr<TDSSelection> page = Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Rows(*page), Items(11, 20));
  EXPECT_EQ(page->CurrentRow, 5);
  EXPECT_EQ(page->AbsIndex, 15);
  EXPECT_EQ(Current(), "i16");

  Call(dscMasterKey, {true, 0, ObjectCell(model_.Object("empty"))});
  client_->SetPageSize(0);
  Sync();
  EXPECT_EQ(Page()->RowCount, 0);
  EXPECT_EQ(Current(), "") << "the empty folder's list";
}

TEST_F(SrvPagesTest, AnEmptyListAndAnInvertedOne) {
  BuildFolder(20);
  ListFolder("empty", true);
  std::unique_ptr<TDSSelection> empty = Page();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->RowCount, 0);
  EXPECT_EQ(empty->CurrentRow, 0);
  EXPECT_EQ(empty->TotalCount, 0);
  EXPECT_EQ(empty->NavFlags, 0);

  Call(dscMasterKey, {true, 0, ObjectCell(model_.Object("f"))});
  client_->SetInverted(true);
  Sync();
  server_->Selection().CurrentRow = 0;
  server_->ClearCurrentObject();
  std::unique_ptr<TDSSelection> first = Page();
  EXPECT_EQ(Rows(*first), Items(20, 11));
  EXPECT_EQ(first->AbsIndex, 0);
  EXPECT_EQ(first->NavFlags & (kNavBefore | kNavAfter), kNavAfter);
  SetCurrent("i16");
  server_->Selection().CurrentRow = 0;
  std::unique_ptr<TDSSelection> page = Page();
  EXPECT_EQ(Rows(*page), Items(16, 7));
  EXPECT_EQ(page->AbsIndex, 4);
  EXPECT_EQ(page->NavFlags & (kNavBefore | kNavAfter), kNavBefore | kNavAfter);
}

TEST_F(SrvPagesTest, AUserFilterOnTheSortKeyIsARangeOfPositions) {
  BuildFolder(20);
  ListFolder("f", true);
  struct TCase {
    std::string formula;
    std::vector<std::string> rows;
    int32_t low;
    int32_t high;
  };
  const std::vector<TCase> cases = {
      {"%{Номер} >= 5 and %{Номер} < 9", Items(5, 8), 4, 8},
      {"9 > %{Номер} and 5 <= %{Номер}", Items(5, 8), 4, 8},
      {"%{Номер} < 1", {}, 0, 0},
      {"%{Номер} <= 1", {"i1"}, 0, 1},       // the first key itself
      {"%{Номер} < 1.5", {"i1"}, 0, 1},      // between the first two keys
      {"%{Номер} > 18", Items(19, 20), 18, 20},
      {"%{Номер} > 20", {}, 20, 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.formula);
    UserFilter(c.formula);
    server_->Selection().CurrentRow = 0;
    std::unique_ptr<TDSSelection> page = Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Rows(*page), c.rows);
    EXPECT_TRUE(page->Filtered);
    // The range is found again by each opening; the last one tells it.
    server_->BeginRead();
    server_->OpenList(false);
    EXPECT_EQ(server_->FilterKinds() & kFilterRange, kFilterRange);
    EXPECT_EQ(server_->RangeLow(), c.low);
    EXPECT_EQ(server_->RangeHigh(), c.high);
    server_->CloseList();
    server_->EndRead();
    EXPECT_EQ(server_->FilterKinds() & kFilterRange, 0u);
  }
  // A comparison under "or" cannot narrow: every element is tested.
  UserFilter("%{Номер} < 3 or %{Номер} > 19");
  server_->Selection().CurrentRow = 0;
  EXPECT_EQ(Rows(*Page()), (std::vector<std::string>{"i1", "i2", "i20"}));
}

TEST_F(SrvPagesTest, AListBlockClosesTheListHoweverItsScopeIsLeft) {
  BuildFolder(5);
  ListFolder("f", true);
  struct TCase {
    const char* name;
    std::function<void()> body;  // inside the block's scope
    std::string left;            // what leaves the scope; empty: nothing
  };
  const std::vector<TCase> cases = {
      {"the end of the scope", [] {}, ""},
      {"a nested block", [&] { TOpenListBlock inner(*server_, false); EXPECT_EQ(server_->OpenCount(), 2); }, ""},
      {"an exception", [] { RaiseError("тело"); }, "тело"},
      // The body closed the block's level itself: the block's own close fails.
      {"a failing close on a normal exit", [&] { server_->CloseList(); }, "Список не был открыт"},
      {"a failing close under an exception",
       [&] {
         server_->CloseList();
         RaiseError("тело");
       },
       "тело"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_->BeginRead();
    std::string left;
    try {
      TOpenListBlock list(*server_, false);
      EXPECT_EQ(server_->OpenCount(), 1);
      EXPECT_NE(server_->ListValue(), nullptr);
      c.body();
    } catch (const EQXException& e) {
      left = e.Message();
    }
    server_->EndRead();
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(server_->OpenCount(), 0);
    EXPECT_EQ(server_->ListValue(), nullptr);
  }
}

TEST_F(SrvPagesTest, TheCursorCommands) {
  BuildFolder(20);
  ListFolder("f", true);
  SetCurrent("i1");
  server_->Selection().CurrentRow = 0;
  EXPECT_EQ(Rows(*Page()), Items(1, 10));
  // Past the last row: the list steps on, the scroll map keeps the rows the client has.
  Call(dscMove, {0, 12, true});
  EXPECT_EQ(Current(), "i13");
  EXPECT_EQ(server_->Selection().CurrentRow, 9);
  ASSERT_NE(server_->Selection().ScrollMap(), nullptr);
  EXPECT_EQ(server_->Selection().ScrollMap()->Delta, -3);
  EXPECT_EQ(server_->Pages().PageFlags() & kNavBefore, kNavBefore);
  std::unique_ptr<TDSSelection> page = Page();
  EXPECT_EQ(Rows(*page), Items(4, 13));
  EXPECT_EQ(page->CurrentRow, 9);
  // Kept rows carry no tuple; new ones and the cursor row do.
  EXPECT_EQ(page->Row(0)->Main->Cortege(), nullptr);
  // A scroll without filters: the cursor object stays while it is visible, else the nearest row.
  Call(dscMove, {3, -2, false});
  EXPECT_EQ(Current(), "i11");
  EXPECT_EQ(Rows(*Page()), Items(2, 11));
  Call(dscMove, {3, 1, false});
  EXPECT_EQ(Current(), "i11");
  EXPECT_EQ(server_->Selection().CurrentRow, 8);
  EXPECT_EQ(Rows(*Page()), Items(3, 12));
  // To the end, then to the start.
  Call(dscMove, {2, 1, false});
  EXPECT_EQ(Current(), "i20");
  page = Page();
  EXPECT_EQ(Rows(*page), Items(11, 20));
  EXPECT_EQ(page->CurrentRow, 9);
  Call(dscMove, {2, -1, false});
  EXPECT_EQ(Current(), "i1");
  EXPECT_EQ(Rows(*Page()), Items(1, 10));
  // With a filter that takes nothing there is no current object at an end.
  UserFilter("%{Имя} = \"никто\"");
  Call(dscMove, {2, 1, false});
  EXPECT_EQ(Current(), "");
  // A scroll that cannot move changes nothing.
  UserFilter("%{Номер} > 0");
  server_->Selection().CurrentRow = 9;
  SetCurrent("i20");
  EXPECT_EQ(Rows(*Page()), Items(11, 20));
  Call(dscMove, {3, 5, false});
  EXPECT_EQ(Current(), "i20");
  EXPECT_EQ(Rows(*Page()), Items(11, 20));
  EXPECT_EQ(CallError(dscBeginModify, {1}), "no error");
  EXPECT_EQ(CallError(dscMove, {0, 1, false}), "Перемещение при модификации недопустимо");
  Call(dscEndModify, {false, false});
}

TEST_F(SrvPagesTest, AFilteredOutObjectUnderModificationAndANewObject) {
  BuildFolder(20);
  ListFolder("f", true, 5);
  UserFilter("%{Номер} <= 5");
  SetCurrent("i3");
  server_->Selection().CurrentRow = 2;
  EXPECT_EQ(Rows(*Page()), Items(1, 5));
  // Edited so that the filter refuses it, it is still shown while the edit lasts.
  Call(dscBeginModify, {1});
  Call(dscSetValue, {AttrCell(model_.Attr("Элемент", "Номер")), AtomValueToCell(TAtomFloat::CreateFrom(3).get()).release(), false, 0});
  std::unique_ptr<TDSSelection> page = Page();
  EXPECT_EQ(Rows(*page), Items(1, 5));
  Call(dscEndModify, {false, false});
  // A new object follows the cursor row and becomes it; the full page drops its first row.
  Call(dscBeginModify, {2});
  const TIDO made = CurrentIDO();
  page = Page();
  // The current object is new to the list: the page is centred on the row after the old cursor
  // row (i4), the new object follows it and the first row gives way.
  EXPECT_EQ(Rows(*page), (std::vector<std::string>{"i2", "i3", "i4", Format("#%u", made), "i5"}));
  EXPECT_EQ(page->CurrentRow, 3);
  EXPECT_EQ(page->Rights, 0);
  Call(dscEndModify, {false, false});
}

// A new object on a page with room for it is one row more after the cursor row: every row of the
// list stays on the page.
TEST_F(SrvPagesTest, ANewObjectOnAPageWithRoomKeepsEveryRowOfTheList) {
  BuildFolder(3);
  ListFolder("f", true, 5);
  SetCurrent("i2");
  server_->Selection().CurrentRow = 1;
  EXPECT_EQ(Rows(*Page()), Items(1, 3));
  Call(dscBeginModify, {2});
  const TIDO made = CurrentIDO();
  std::unique_ptr<TDSSelection> page = Page();
  EXPECT_EQ(Rows(*page), (std::vector<std::string>{"i1", "i2", "i3", Format("#%u", made)}));
  EXPECT_EQ(page->CurrentRow, 3);
  Call(dscEndModify, {false, false});
}

TEST_F(SrvPagesTest, TheGroupBuildsMastersFirstAndWritesNoSlotWithoutItsPage) {
  BuildFolder(3);
  TCustomDataSource* client_slave = FoldersAndTheirItems();
  TSrvDataSource* slave = Server(2);
  ASSERT_NE(slave, nullptr);
  SetCurrent("f");
  std::vector<TPage> pages = Pages({2, 1});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].slot, 1);
  EXPECT_EQ(Rows(*pages[0].page), (std::vector<std::string>{"f", "empty"}));
  EXPECT_EQ(pages[1].slot, 2);
  EXPECT_EQ(Rows(*pages[1].page), Items(3, 1));

  // A locked source builds no page and leaves nothing of itself in the cell.
  server_->Lock();
  pages = Pages({1, 2});
  server_->Unlock();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].slot, 2);
  EXPECT_EQ(Rows(*pages[0].page), Items(3, 1));

  // Command 104: only what changed is due again.
  client_transport_.Call("SrvDSGroup", dgcRefresh, {});
  EXPECT_TRUE(server_group_.PendingSources().empty());
  {
    TTransactionEngine& engine = *TransactionEngine();
    engine.BeginModify(test::kSeanceUser);
    TActionDObjSetCurrent set;
    set.SetAddress(model_.Address("i2"));
    engine.ExecuteAction(set);
    TActionSetAtomValue value;
    value.SetValue(model_.Path("Элемент", {"Имя"}));
    auto atom = TAtomString::CreateFrom("другое");
    value.SetData(atom->DataPointer(), atom->DataSize());
    engine.ExecuteAction(value);
    engine.EndModify(true);
  }
  client_transport_.Call("SrvDSGroup", dgcRefresh, {});
  ASSERT_EQ(server_group_.PendingSources().size(), 1u);
  EXPECT_EQ(server_group_.PendingSources()[0], slave);
  pages = Pages({});
  ASSERT_EQ(pages.size(), 1u);
  client_slave->SetUserFilterUsed(true);
  Sync();
  client_transport_.Call("SrvDSGroup", dgcRefresh, {});
  EXPECT_EQ(server_group_.PendingSources().size(), 1u);
}

// A single source of the Superclass shows the one super object; a single source of a structure,
// slave through the master's embedded attribute, shows the master's nested point. The first page
// finds them whatever the flag of command 102 (a form just opened over its master); after it,
// without the flag both keep to their current object, and have none here.
TEST_F(SrvPagesTest, TheSingleObjectOfTheSuperclassAndOfAMastersEmbeddedPoint) {
  BuildFolder(3);
  ListFolder("f", true);
  SetCurrent("i2");
  TCustomDataSource* point = AddSource(2, model_.Type("Точка"), false);
  TDSLink* link = point->NewLink();
  auto embedded = TOMAttrAddr::CreateFor(item_->IDT, model_.IDA("Элемент", "Место"), 0);
  link->SetMasterRefAddr(embedded.get());
  link->SetMasterSlot(1);
  AddSource(3, MDecl()->Types->SuperclassType(), false);
  Sync();
  struct Round {
    const char* what;
    bool flag;
    bool found;
  } rounds[] = {{"first page, no flag", false, true}, {"no flag", false, false}, {"flag", true, true}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    Server(2)->ClearCurrentObject();
    Server(3)->ClearCurrentObject();
    std::vector<TPage> pages = Pages({2, 3}, round.flag);
    ASSERT_EQ(pages.size(), 2u);
    for (const TPage& got : pages) EXPECT_EQ(got.page->TotalCount, 1) << got.slot;
    const TPage& nested = pages[0].slot == 2 ? pages[0] : pages[1];
    const TPage& super = pages[0].slot == 3 ? pages[0] : pages[1];
    ASSERT_EQ(nested.page->RowCount, round.found ? 1 : 0);
    ASSERT_EQ(super.page->RowCount, round.found ? 1 : 0);
    if (!round.found) continue;
    const TAtomDataAddr* at = nested.page->Row(0)->Main->Address->HeldDataAddr();
    EXPECT_EQ(at->ObjectID(), model_.Object("i2"));
    ASSERT_EQ(at->StepCount(), 1);
    EXPECT_EQ(static_cast<int32_t>(at->StepAttr(1)), model_.IDA("Элемент", "Место"));
    EXPECT_TRUE(model_.IsSuperObject(super.page->Row(0)->Main->Address->HeldDataAddr()));
  }
}

// A sorting the folder does not yet hold is queued by the opening that finds it missing, and the
// source is due again in the same page request: its next page first runs the build, one write
// transaction. Here no functional computes the sorting, so the request fails with the build's
// error instead of queueing the list again and again; nothing stays queued or open. A folder
// without items needs no sorting.
TEST_F(SrvPagesTest, ASortedListTheOwnerLacksIsBuiltBeforeThePage) {
  BuildFolder(20, false);
  const std::unique_ptr<TAtomPath> sorting = model_.Path("Папка", {"ПоНомеру"});
  ListFolder("f", true);
  server_->Selection().CurrentRow = 0;
  EXPECT_EQ(ErrorOf<Exception>([&] { Pages({1}); }), "Список не удалось построить");
  EXPECT_EQ(server_->QueuedBuildCount(), 0);
  EXPECT_EQ(ThreadContext() != nullptr ? ThreadContext()->ModifyDeep() : 0, 0);
  EXPECT_EQ(model_.Listed(*model_.Address("f"), *sorting), std::vector<std::string>{});
  Call(dscMasterKey, {true, 0, ObjectCell(model_.Object("empty"))});
  EXPECT_EQ(Page()->RowCount, 0);
  EXPECT_EQ(server_->QueuedBuildCount(), 0);
  EXPECT_TRUE(server_group_.PendingSources().empty());
}

// Reference variables get their values before the first page: kind 0 from the session's global
// variables, kind 1 from the nearest master that lists the variable, else from the session's.
// The user filter compares the number with the variable, so the value found decides the page.
TEST_F(SrvPagesTest, ReferenceVariablesResolvedBeforeTheFirstPageDecideItsRows) {
  BuildFolder(20);
  auto* limit = new TOMGlobalVar;
  limit->SetName("Предел");
  limit->SetVarType(OMGlobal()->TypeByID(15));
  limit->SetValPhys(PhysicSingle);
  limit->Commit();
  const std::unique_ptr<TOMVarAddr> global = TOMVarAddr::CreateFor(limit->Key);
  TSCVarList session_vars(nullptr);
  session_vars.Add(global->Clone());
  SetValFloat(session_vars.GetValue(global.get())->GetValue(), 5);
  struct TCase {
    const char* name;
    int32_t kind;
    bool master_lists_it;
    std::vector<std::string> rows;
  };
  const std::vector<TCase> cases = {
      {"kind 0: the session's value", 0, true, Items(4, 1)},
      {"kind 1: the master's value", 1, true, Items(2, 1)},
      {"kind 1, no master lists it: the session's value", 1, false, Items(4, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreeSources();
    OpenSources();
    TCustomDataSource* client_slave = FoldersAndTheirItems();
    auto* ref = new TOMRefVar;
    ref->GlobalVar = limit;
    ref->GlobalVarID = limit->Key;
    ref->InitMode = c.kind;
    ref->Commit();
    const std::unique_ptr<TOMVarAddr> own = TOMVarAddr::CreateFor(ref->Key);
    for (TCustomDataSource* source : {static_cast<TCustomDataSource*>(server_), static_cast<TCustomDataSource*>(Server(2))})
      source->SetGlobalVars(&session_vars);
    Server(2)->Vars()->Add(own->Clone());
    if (c.master_lists_it) {
      server_->Vars()->Add(global->Clone());
      SetValFloat(server_->Vars()->GetValue(global.get())->GetValue(), 3);
    }
    TSCVarList names(nullptr);
    names.Add(own->Clone());
    UserFilter("%{Номер} < ${Предел}", client_slave, &names);
    SetCurrent("f");
    std::vector<TPage> pages = Pages({1, 2});
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].slot, 2);
    EXPECT_EQ(Rows(*pages[1].page), c.rows);
    EXPECT_TRUE(Server(2)->VarsResolved());
  }
}

// A form's master and slave over a personal store of 100,000 items: the folders' list and the
// items of its current folder sorted by number, both pages in one call. Moves of the master and of
// the slave, a page step that keeps rows, a scroll, a user filter located as a key range, and a
// change through command 15 that moves an item within the sorted list.
TEST_F(SrvPagesTest, AMasterAndItsSortedSlaveOverAHundredThousandObjects) {
  constexpr int32_t kCount = 100000;
  BuildFolder(kCount);
  TCustomDataSource* client_slave = FoldersAndTheirItems();
  client_slave->SetSortingAttr(TOMAttrAddr::CreateFor(item_->IDT, model_.IDA("Элемент", "Номер"), 0));
  Sync();
  TSrvDataSource* slave = Server(2);
  auto slave_call = [&](int32_t command, std::initializer_list<TMakerValue> params) {
    client_transport_.Call("TSrvDataSource2", command, params);
  };
  auto slave_current = [&] {
    const TOMDObjAddr* current = slave->CurrentObject();
    return current != nullptr ? model_.KeyOf(current->HeldDataAddr()) : std::string();
  };
  struct TSeen {
    std::vector<std::string> master;
    std::vector<std::string> slave;
    int32_t slave_cursor = 0;
    int32_t slave_index = 0;
  };
  auto both = [&] {
    std::vector<TPage> pages = Pages({2, 1});
    TSeen seen;
    EXPECT_EQ(pages.size(), 2u);
    if (pages.size() != 2) return seen;
    EXPECT_EQ(pages[0].slot, 1);
    seen.master = Rows(*pages[0].page);
    seen.slave = Rows(*pages[1].page);
    seen.slave_cursor = pages[1].page->CurrentRow;
    seen.slave_index = pages[1].page->AbsIndex;
    return seen;
  };
  const std::vector<std::string> folders{"f", "empty"};

  SetCurrent("f");
  TSeen seen = both();
  EXPECT_EQ(seen.master, folders);
  EXPECT_EQ(seen.slave, Items(1, 10));
  EXPECT_EQ(slave->Selection().TotalCount, kCount);
  // The master moves to the empty folder and back.
  Call(dscMove, {0, 1, false});
  EXPECT_EQ(both().slave, std::vector<std::string>{});
  Call(dscMove, {0, -1, false});
  EXPECT_EQ(both().slave, Items(1, 10));

  // To the end of the slave, then to the middle: the window centred on the cursor row.
  slave_call(dscMove, {2, 1, false});
  EXPECT_EQ(slave_current(), Item(kCount));
  seen = both();
  EXPECT_EQ(seen.slave, Items(kCount - 9, kCount));
  EXPECT_EQ(seen.slave_cursor, 9);
  slave->Selection().CurrentRow = 5;
  slave_call(dscSetCurrent, {ObjectCell(model_.Object("i50000"))});
  seen = both();
  EXPECT_EQ(seen.slave, Items(49995, 50004));
  EXPECT_EQ(seen.slave_cursor, 5);
  EXPECT_EQ(seen.slave_index, 49999);
  // A page forward keeping rows: six steps past the last row, the cursor on the last row.
  slave_call(dscMove, {1, 1, true});
  EXPECT_EQ(slave_current(), "i50010");
  seen = both();
  EXPECT_EQ(seen.slave, Items(50001, 50010));
  EXPECT_EQ(seen.slave_cursor, 9);
  // A scroll by a page: the cursor object leaves the window, the nearest row takes it.
  slave_call(dscMove, {3, 10, false});
  EXPECT_EQ(slave_current(), "i50011");
  EXPECT_EQ(both().slave, Items(50011, 50020));

  // A user filter: a range of ten located on the sort key, and a test of the name.
  UserFilter("%{Номер} >= 70000 and %{Номер} < 70010 and %{Имя} <> \"другое\"", client_slave);
  slave->Selection().CurrentRow = 0;
  slave_call(dscMove, {2, -1, false});
  EXPECT_EQ(both().slave, Items(70000, 70009));
  EXPECT_EQ(slave_current(), "i70000");

  // Command 15 renames i70005, which the filter then refuses.
  slave_call(dscSetCurrent, {ObjectCell(model_.Object("i70005"))});
  slave_call(dscBeginModify, {1});
  slave_call(dscSetValue, {AttrCell(model_.Attr("Элемент", "Имя")), TextCell("другое"), false, 0});
  slave_call(dscEndModify, {true, false});
  slave->Selection().CurrentRow = 0;
  slave_call(dscMove, {2, -1, false});
  std::vector<std::string> filtered = Items(70000, 70004);
  for (const std::string& key : Items(70006, 70009)) filtered.push_back(key);
  EXPECT_EQ(both().slave, filtered);
  // Without the filter it is in its place again.
  client_slave->SetUserFilterUsed(false);
  Sync();
  slave->Selection().CurrentRow = 5;
  slave_call(dscSetCurrent, {ObjectCell(model_.Object("i70005"))});
  EXPECT_EQ(both().slave, Items(70000, 70009));
}

TEST_F(SrvPagesTest, ReportPagesOfAListAndOfASingleSource) {
  BuildFolder(3);
  ListFolder("f", true);
  std::vector<test::TPosted> posted = ReportPosts();
  ASSERT_EQ(posted.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(posted[i].has_field) << i;
  EXPECT_EQ(posted[3].command, dscReportPage);
  EXPECT_FALSE(posted[3].has_field);
  // A single source without an object: the end only.
  client_->SetIsList(false);
  Sync();
  server_->ClearCurrentObject();
  Call(dscMasterKey, {true, 0, nullptr});
  posted = ReportPosts();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FALSE(posted[0].has_field);
}

// Command 20 on a list whose single slave follows each object through its reference: each report
// page of the list is followed by one of the slave with that object's folder. The report numbers
// with counters of its own: the session's go on afterwards as they were.
TEST_F(SrvPagesTest, AReportsSingleSlaveFollowsEachObjectAndTheReportNumbersOnItsOwn) {
  BuildFolder(3);
  ListFolder("f", true);
  TCustomDataSource* slave = AddSource(2, model_.Type("Папка"), false);
  TDSLink* link = slave->NewLink();
  auto ref = TOMAttrAddr::CreateFor(item_->IDT, model_.IDA("Элемент", "Папка"), 0);
  link->SetMasterRefAddr(ref.get());
  link->SetMasterSlot(1);
  Sync();
  // The master asks a receiver about every object it reports: the receiver takes a number.
  struct TNumbering : TObject {
    void Ask(TObject*, intptr_t) { Numbers.push_back(ThreadContext()->NextSessionNumber("строка", nullptr)); }
    std::vector<int32_t> Numbers;
  } numbering;
  server_->OutsideFilterSignal().Connect(SignalMethod<&TNumbering::Ask>(&numbering));
  server_->ResetFilterKinds();

  TransactionEngine()->BeginRead(test::kSeanceUser);
  EXPECT_EQ(ThreadContext()->NextSessionNumber("строка", nullptr), 1);
  std::vector<test::TPosted> posted = Post(dscReportPages);
  EXPECT_EQ(numbering.Numbers, (std::vector<int32_t>{1, 2, 3})) << "the report's own counters";
  EXPECT_EQ(ThreadContext()->NextSessionNumber("строка", nullptr), 2) << "the session's, as they were";
  TransactionEngine()->EndRead();
  server_->OutsideFilterSignal().Disconnect(SignalMethod<&TNumbering::Ask>(&numbering));

  std::vector<bool> slave_pages;
  for (const test::TPosted& p : posted)
    if (p.handler == "TClDataSource2" && p.command == dscReportPage) slave_pages.push_back(p.has_field);
  EXPECT_EQ(slave_pages, (std::vector<bool>{true, true, true})) << "one page with an object per item";
  TSrvDataSource* slave_half = Server(2);
  ASSERT_NE(slave_half, nullptr);
  TDSSelectionRow* row = slave_half->Selection().Row(0);
  ASSERT_NE(row->Main->Address, nullptr);
  EXPECT_EQ(model_.KeyOf(row->Main->Address->HeldDataAddr()), "f");
}

// A column read through an outgoing functional may be edited only through one that takes reverse
// execution, and where the engine allows the change; without a functional the engine alone decides.
TEST_F(SrvPagesTest, AColumnThroughAnOutgoingFunctionalIsEditableOnlyWhenItWritesBack) {
  BuildFolder(3);
  ListFolder("f", true);
  SetCurrent("i1");
  struct TCase {
    const char* name;
    const char* functional;  // nil: none
    bool editable;
  };
  const TCase cases[] = {
      {"the number itself", nullptr, true},
      {"plus one, which writes back", "TOutFunc_NumberInc", true},
      {"in words, which does not", "TOutFunc_NumInWords", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t functional = c.functional != nullptr ? FuncManager().IndexOfClassName(c.functional, fkOutgoing) : 0;
    ASSERT_TRUE(c.functional == nullptr || functional != 0);
    auto number = TOMAttrAddr::CreateFor(item_->IDT, model_.IDA("Элемент", "Номер"), 0);
    auto* column = new TAttrSelectionContext(nullptr, number->Clone());
    column->SetOutFunc(functional);
    column->SetEditRefAddr(number->Clone());
    TASCList columns;
    columns.AddContext(column);
    TObjMaker record = TObjMaker::CreateNew();
    {
      TMakerLevel level(record, 1);
      columns.SaveToRecord(record);
    }
    Post(dscColumns, {&record});
    std::unique_ptr<TDSSelection> page = Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->CanEdit(*column), c.editable);
  }
}

TEST_F(SrvPagesTest, ComputedColumnsAreParsedOncePerText) {
  BuildFolder(12);
  ListFolder("f", true, 5);
  Columns({"1 + 2", "", "UNKNOWNFUNC(1)"});
  server_->Selection().CurrentRow = 0;
  SetCurrent("i1");
  std::unique_ptr<TDSSelection> page = Page();
  ASSERT_EQ(page->RowCount, 5);
  for (int32_t i = 0; i < page->RowCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ValueText(*page->Row(i), 2), "3");
    EXPECT_EQ(ValueText(*page->Row(i), 3), "<none>");
    EXPECT_EQ(ValueText(*page->Row(i), 4), "### ошибка вычисления");
    EXPECT_NE(page->Row(i)->Main->Cortege(), nullptr);
  }
  ASSERT_GE(server_->ColumnScripts().size(), 2u);
  TValue* parsed = server_->ColumnScripts()[1]->Script();
  ASSERT_NE(parsed, nullptr);
  Call(dscMove, {1, 1, false});
  Page();
  EXPECT_EQ(server_->ColumnScripts()[1]->Script(), parsed);
  Columns({"2 * 3"});
  page = Page();
  EXPECT_EQ(ValueText(*page->Row(0), 2), "6");
  EXPECT_NE(server_->ColumnScripts()[1]->Digest(), TMD5Digest{});
}

TEST_F(SrvPagesTest, CommandTwentySixSeesTheCurrentObjectAndItsParameter) {
  BuildFolder(3);
  ListFolder("f", true);
  SetCurrent("i2");
  auto param = TValuePtr<>::Adopt(new TValueAtom(TAtomString::CreateFrom("пар")));
  TObjMaker& reply = Call(dscRunScript, {"RETURN($PARAM)", ScriptValueToBlob(param.get())});
  TValuePtr<> result = ScriptValueFromBlob(reply.GetCell(1));
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result->AsAtomValue(), nullptr);
  EXPECT_EQ(result->AsAtomValue()->GetAtom()->GetText(), "пар");
  TObjMaker& object = Call(dscRunScript, {"RETURN($__CUROBJECT)", ScriptValueToBlob(param.get())});
  TValuePtr<> current = ScriptValueFromBlob(object.GetCell(1));
  ASSERT_NE(current, nullptr);
  const auto* addr = dynamic_cast<const TAtomDataAddr*>(current->AsAtomValue()->GetAtom());
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->ObjectID(), model_.Object("i2"));
  EXPECT_NE(CallError(dscRunScript, {"RETURN((", ScriptValueToBlob(param.get())}), "no error");
}

TEST_F(SrvPagesTest, AScrollWhenTheLastPageHasNoRowsChangesNothing) {
  BuildFolder(20);
  // The last page was of an empty list; the key then moves to a folder with items.
  ListFolder("empty", true);
  EXPECT_EQ(Page()->RowCount, 0);
  Call(dscMasterKey, {true, 0, ObjectCell(model_.Object("f"))});
  EXPECT_EQ(CallError(dscMove, {3, 25, false}), "no error");
  EXPECT_EQ(server_->Selection().ScrollMap(), nullptr);
  // The report pages leave no rows of the last page behind either.
  SetCurrent("i3");
  EXPECT_EQ(Page()->RowCount, 10);
  ReportPosts();
  const std::string reported = Current();
  EXPECT_EQ(CallError(dscMove, {3, 25, false}), "no error");
  EXPECT_EQ(server_->Selection().ScrollMap(), nullptr);
  EXPECT_EQ(Current(), reported);
  EXPECT_EQ(Page()->RowCount, 10);
}

TEST_F(SrvPagesTest, MoveAmountsOfThePeerStopAtTheEndsOfTheList) {
  BuildFolder(20);
  ListFolder("f", true);
  struct Case {
    int32_t kind;
    int32_t amount;
    const char* current;
  };
  // From i5 on the page i1..i10: sane amounts, then the extremes a peer may send.
  const Case cases[] = {
      {0, 3, "i8"},           {1, 1, "i15"},           {3, 4, "i5"},           {0, INT32_MAX, "i20"},
      {0, INT32_MIN, "i1"},   {1, INT32_MAX, "i20"},   {1, INT32_MIN, "i1"},   {1, -INT32_MAX, "i1"},
      {3, INT32_MAX, "i11"},  {3, INT32_MIN, "i5"},
  };
  for (const bool filtered : {false, true}) {
    if (filtered) UserFilter("%{Номер} > 0");
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (filtered ? "filtered " : "") << c.kind << " by " << c.amount);
      server_->Selection().CurrentRow = 4;
      SetCurrent("i5");
      ASSERT_EQ(Rows(*Page()), Items(1, 10));
      EXPECT_EQ(CallError(dscMove, {c.kind, c.amount, false}), "no error");
      EXPECT_EQ(Page()->RowCount, 10);
      EXPECT_EQ(Current(), c.current);
    }
  }
}

TEST_F(SrvPagesTest, RowsAScrollKeepsLeaveThePageUnchangedForChangeDetection) {
  BuildFolder(20);
  // Each item of the first page written in a transaction of its own: the rows' stamps differ.
  for (int32_t i = 1; i <= 11; ++i) {
    TTransactionEngine& engine = *TransactionEngine();
    engine.BeginModify(test::kSeanceUser);
    TActionDObjSetCurrent set;
    set.SetAddress(model_.Address(Item(i)));
    engine.ExecuteAction(set);
    TActionSetAtomValue value;
    value.SetValue(model_.Path("Элемент", {"Имя"}));
    auto atom = TAtomString::CreateFrom("новое" + std::to_string(i));
    value.SetData(atom->DataPointer(), atom->DataSize());
    engine.ExecuteAction(value);
    engine.EndModify(true);
  }
  ListFolder("f", true);
  server_->Selection().CurrentRow = 0;
  SetCurrent("i1");
  EXPECT_EQ(Rows(*Page()), Items(1, 10));
  client_transport_.Call("SrvDSGroup", dgcRefresh, {});
  ASSERT_TRUE(server_group_.PendingSources().empty());
  // One row past the last: the page shifts by one and keeps nine rows.
  Call(dscMove, {0, 10, true});
  ASSERT_NE(server_->Selection().ScrollMap(), nullptr);
  EXPECT_EQ(server_->Selection().ScrollMap()->Delta, -1);
  EXPECT_EQ(Rows(*Page()), Items(2, 11));
  client_transport_.Call("SrvDSGroup", dgcRefresh, {});
  EXPECT_TRUE(server_group_.PendingSources().empty());
}

TEST_F(SrvPagesTest, ReportPagesAfterAPageCoverTheWholeList) {
  BuildFolder(20);
  ListFolder("f", true);
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered" : "plain");
    if (filtered) UserFilter("%{Номер} > 0");
    SetCurrent("i16");
    EXPECT_EQ(Page()->RowCount, 10);
    // Every item, then the end.
    EXPECT_EQ(ReportPosts().size(), 21u);
  }
}

}  // namespace
}  // namespace qx
