// The data import in a local designer start: the server half's two commands through the real
// transport handler, then synchronisation, ordering and row import over "txt" tables into the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/tests/import_session.h"
#include "foundation/tests/test_support.h"
#include "model/om/om_users.h"
#include "model/transactions/actions.h"
#include "runtime/client/server_session.h"

namespace qx {
namespace {

using test::TCountingServer;
using test::TRecordingProgress;

// Drives the import from two ends and reads the results back from the store. The first tests call
// the plugin's commands directly, feeding ApplyRow with packed transactions built by Transaction
// and SetName. The later ones write text files, add them as tables to the shared scheme_, bind
// columns to attributes and normally run SynchronizeScheme before ImportAll or ImportTable. That
// order matters, because synchronising puts the object found in the store into each row's state,
// and the import then works from that state and leaves its own result or error there.
class DataImportLocal : public test::ImportSessionFixture {
protected:
  // A transaction of the actions, packed (the caller's).
  static PObj Transaction(std::initializer_list<TCustomTransactionAction*> actions) {
    // The transaction is local and dies on return, so its blob is copied out for the caller. The
    // actions are only borrowed: a temporary such as SetName(...).get() written in the call lives
    // until the whole calling expression ends, which is long enough for it to be journalled here.
    std::unique_ptr<TTransaction> transaction = TTransaction::CreateNew(0, 0);
    // Journalling follows the list order, and the order has meaning: the action that creates or
    // selects an object stands before the values meant for it.
    for (TCustomTransactionAction* action : actions) TTransactionEngine::JournalInTransaction(*transaction, *action, 0);
    return ObjCopy(transaction->Point()->Blob());
  }
  std::unique_ptr<TActionSetAtomValue> SetName(const std::string& cls, const std::string& text) {
    auto set = std::make_unique<TActionSetAtomValue>();
    // The path has one step, the attribute's number within the class together with element 0. The
    // action names no object itself, so it needs a create or select action ahead of it in the same
    // transaction.
    const uint32_t idas[] = {static_cast<uint32_t>(model_.IDA(cls, "Имя"))};
    const int32_t elements[] = {0};
    set->SetValue(MakePath(idas, elements));
    std::unique_ptr<TAtomString> atom = TAtomString::CreateFrom(text);
    set->SetData(TAtomValue::DataPointer(atom.get()), TAtomValue::DataSize(atom.get()));
    return set;
  }
  // The cast is dereferenced without a check, so this may be called only once the model is started
  // and the application's session is a TServerSession. It returns the live session, and a change
  // made through it affects the calls that follow.
  TServerSession& Server() { return *dynamic_cast<TServerSession*>(app_->ServerSession()); }
};

TEST_F(DataImportLocal, FindObjectComparesWholeTextsAndAnswersTheFirstInTheList) {
  // Two goods share a name and differ in price, so a search by name has two candidates and a
  // search by price just one. The third good supplies a text that the batch look-up can find
  // beside the one under test.
  StartModel({{"g1", "Товар", {{"Имя", "пара"}, {"Цена", "15"}}},
              {"g2", "Товар", {{"Имя", "пара"}, {"Цена", "2"}}},
              {"g3", "Товар", {{"Имя", "один"}}}});
  const int32_t idt = model_.Type("Товар")->IDT;
  const int32_t name = model_.IDA("Товар", "Имя"), price = model_.IDA("Товар", "Цена");
  // The first in the class's list (whatever order the store keeps it in) and the one priced 15.
  const TIDO first = Objects("Товар").front();
  // Zero stands for "no object" throughout, so the search starts from it and the check after the
  // loop proves that a match was found.
  TIDO priced = 0;
  for (TIDO ido : Objects("Товар"))
    if (Text(ido, "Товар", "Цена") == "15") priced = ido;
  ASSERT_NE(priced, 0u);
  ASSERT_EQ(Text(first, "Товар", "Имя"), "пара");
  TIDO one = 0;
  for (TIDO ido : Objects("Товар"))
    if (Text(ido, "Товар", "Имя") == "один") one = ido;
  struct Case {
    const char* name;
    int32_t ida;
    std::string text;
    TIDO expected;
  };
  // Each case gives the attribute to search, the text and the object expected. The price cases
  // show that numbers are compared as text too: "15" finds the good, while "15.0" has the same
  // value and finds nothing.
  const Case cases[] = {
      {"text of two objects", name, "пара", first},
      {"a leading blank", name, " пара", 0},
      {"other letter case", name, "Пара", 0},
      {"the number as written", price, "15", priced},
      {"other decimals", price, "15.0", 0},
      {"no object has it", name, "нет", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Plugin().FindObjectByText(idt, c.ida, 0, c.text), c.expected);
    // The same answer among other texts in one pass of the list, a text asked twice answered twice.
    const std::vector<uint32_t> many = Plugin().FindObjectsByTexts(idt, c.ida, 0, {"нет", c.text, "один", c.text});
    // Answers keep the order and the count of the questions, with 0 for a text not found. For the
    // shared name the result is {0, first, one, first}. For price "15" it is {0, priced, 0,
    // priced}, since "один" is a name and no good has it as a price.
    EXPECT_EQ(many, (std::vector<uint32_t>{0, c.expected, c.ida == name ? one : 0, c.expected}));
  }
  // No questions give an empty answer, not an error.
  EXPECT_EQ(Plugin().FindObjectsByTexts(idt, name, 0, {}), std::vector<uint32_t>{});
  // An unknown class or attribute, and the users' password, come back as errors of the call.
  EXPECT_THROW(Plugin().FindObjectByText(9999, name, 0, "пара"), Exception);
  EXPECT_THROW(Plugin().FindObjectByText(idt, 9999, 0, "пара"), Exception);
  EXPECT_THROW(Plugin().FindObjectsByTexts(9999, name, 0, {"пара"}), Exception);
  EXPECT_THROW(Plugin().FindObjectsByTexts(idt, 9999, 0, {"пара"}), Exception);
  TType* users = TOMUsers::UserClass();
  ASSERT_NE(users, nullptr);
  EXPECT_THROW(Plugin().FindObjectByText(users->IDT, TOMUsers::PasswordAttr()->IDA, 0, ""), Exception);
  EXPECT_THROW(Plugin().FindObjectsByTexts(users->IDT, TOMUsers::PasswordAttr()->IDA, 0, {""}), Exception);
  // The calls that threw must not leave a thread context behind, or later work on this thread
  // would run inside it.
  EXPECT_EQ(ThreadContext(), nullptr);
}

TEST_F(DataImportLocal, ApplyRowCommitsOneObjectOrAnswersTheErrorAndChangesNothing) {
  StartModel({{"g1", "Товар", {{"Имя", "старый"}}}});
  const int32_t goods = model_.Type("Товар")->IDT;
  const TIDO existing = Objects("Товар").front();

  // This action is packed more than once, here and again in the first refused case, so packing
  // must leave it usable.
  TActionCreateNewObject create;
  create.SetTypeID(goods);
  std::string error;
  const TIDO made = Plugin().ApplyRow(Transaction({&create, SetName("Товар", "новый").get()}), error);
  EXPECT_EQ(error, "");
  ASSERT_NE(made, 0u);
  EXPECT_EQ(Text(made, "Товар", "Имя"), "новый");

  TActionDObjSetCurrent current;
  current.SetAddress(TAtomDataAddr::CreateFor(existing));
  // With a select action in front, the row goes to the object at that address, and the returned
  // identifier is that object's own, not a new one.
  EXPECT_EQ(Plugin().ApplyRow(Transaction({&current, SetName("Товар", "переписан").get()}), error), existing);
  EXPECT_EQ(Text(existing, "Товар", "Имя"), "переписан");

  // Refused rows: the error text in field 3, the store as it was.
  TActionSetAtomValue unknown_attr;
  const uint32_t idas[] = {9999};
  const int32_t elements[] = {0};
  unknown_attr.SetValue(MakePath(idas, elements));
  TActionCreateNewObject system_type;
  // Either branch gives a type number below 32: the users' class when its own number is that low,
  // otherwise 4.
  system_type.SetTypeID(TOMUsers::UserClass()->IDT < 32 ? TOMUsers::UserClass()->IDT : 4);
  TActionDObjDelete deletion;
  deletion.SetAddress(TAtomDataAddr::CreateFor(existing));
  // Carries the identifier of an object that already exists. It is not one of the refused cases:
  // it is sent after them, and must produce a different object and leave the existing one alone.
  TActionCreateNewObject chosen_ido;
  chosen_ido.SetTypeID(goods);
  chosen_ido.IDO = static_cast<int32_t>(existing);
  struct Case {
    const char* name;
    std::vector<TCustomTransactionAction*> actions;
  };
  // Several cases begin with an action that is valid alone, so they show that a later failure also
  // undoes or prevents the earlier part of the row. The last case owns its action through a raw
  // pointer, which is freed after the loop.
  const Case cases[] = {
      {"fails in the data engine", {&create, &unknown_attr}},
      {"a delete action", {&deletion}},
      {"a delete after the object", {&current, &deletion}},
      {"a system type", {&system_type}},
      {"nothing but values", {SetName("Товар", "x").release()}},
  };
  // Taken after the two successful rows, so it holds both goods. Comparing whole lists catches an
  // object that was added as well as one that was removed.
  const std::vector<TIDO> before = Objects("Товар");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Packed by hand because the Transaction helper takes an initializer list, and a case keeps
    // its actions in a vector.
    std::unique_ptr<TTransaction> transaction = TTransaction::CreateNew(0, 0);
    for (TCustomTransactionAction* action : c.actions) TTransactionEngine::JournalInTransaction(*transaction, *action, 0);
    // Cleared so that a message left by the previous case cannot satisfy the check for a non-empty
    // error.
    error.clear();
    EXPECT_EQ(Plugin().ApplyRow(ObjCopy(transaction->Point()->Blob()), error), 0u);
    EXPECT_NE(error, "");
    EXPECT_EQ(Objects("Товар"), before);
    EXPECT_EQ(Text(existing, "Товар", "Имя"), "переписан");
    EXPECT_EQ(ThreadContext(), nullptr) << "the modify block is closed";
  }
  // Index 4 is the "nothing but values" case, whose action was released from its unique_ptr. A
  // case inserted before it shifts the index, and this line must then change too.
  delete cases[4].actions[0];
  // A new object's identifier is the engine's, whatever the sender put into the action.
  const TIDO fresh = Plugin().ApplyRow(Transaction({&chosen_ido, SetName("Товар", "свой").get()}), error);
  EXPECT_NE(fresh, 0u);
  EXPECT_NE(fresh, existing);
  EXPECT_EQ(Text(existing, "Товар", "Имя"), "переписан");
  // An empty request: no object, no error.
  TObjMaker& reply = Plugin().ImportConnection()->Call(TDataImportPlugin::kCmdApplyRow, {});
  EXPECT_EQ(reply.GetInt(2), 0);
  EXPECT_EQ(reply.GetStr(3), "");
}

TEST_F(DataImportLocal, OnlyTheDesignersSessionIsServed) {
  StartModel({{"g1", "Товар", {{"Имя", "пара"}}}});
  std::unique_ptr<std::vector<TIDO>> users = OMUsers().UserIDs();
  // The size is checked before the list is indexed by user kind below.
  ASSERT_GE(users->size(), 4u);
  const TIDO designer = Server().User;
  ASSERT_EQ(designer, (*users)[kUserKindDesigner]);
  // Only the session's user changes; the connection and the plugin stay the same, so the refusals
  // below depend on the user alone.
  Server().User = (*users)[kUserKindUser];
  TActionCreateNewObject create;
  create.SetTypeID(model_.Type("Товар")->IDT);
  std::string error;
  // The commands report a refusal differently: ApplyRow returns 0 and fills the error text, while
  // both look-ups throw.
  EXPECT_EQ(Plugin().ApplyRow(Transaction({&create}), error), 0u);
  EXPECT_EQ(error, "Импорт данных доступен только дизайнеру");
  EXPECT_THROW(Plugin().FindObjectByText(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0, "пара"), Exception);
  EXPECT_THROW(Plugin().FindObjectsByTexts(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0, {"пара"}), Exception);
  // The designer is put back before the store is read, and the last look-up repeats one that was
  // refused, to show that the session still works afterwards.
  Server().User = designer;
  EXPECT_EQ(Objects("Товар").size(), 1u);
  EXPECT_NE(Plugin().FindObjectByText(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0, "пара"), 0u);
}

TEST_F(DataImportLocal, AnUnknownCommandIsLoggedAndAnsweredEmpty) {
  StartModel();
  TObjMaker& reply = Plugin().ImportConnection()->Call(7, {int32_t{1}});
  EXPECT_EQ(reply.FieldCount(0), 0);
  // The whole list is compared, so one unknown command must write exactly one line to this
  // channel.
  EXPECT_EQ(SysLogChannelLines(LogFile(), "DataImport"),
            std::vector<std::string>{"Серверная сторона плагина TDataImportPluginполучила неивестную команду: 7"});
}

// --- synchronisation and import ---

TEST_F(DataImportLocal, AUniqueColumnGivesOneObjectPerValue) {
  StartModel();
  // The first line names the columns and is not data. Columns are then counted from 1 and row
  // states from 0, so StateOf(0) belongs to the line "a", "1".
  WriteTxt("goods.txt", {{"name", "price"}, {"a", "1"}, {"b", "2"}, {"a", "3"}});
  const int goods = AddTable("goods.txt", "Товар");
  Bind(goods, 1, "Товар", "Имя");
  Bind(goods, 2, "Товар", "Цена");
  scheme_->ToggleUnique(*Table(goods), *Table(goods)->Column(1));
  Open();
  // Passes the calls on to the real plugin and counts them, so the store still changes while the
  // test sees how many were made.
  TCountingServer server(Plugin());
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, server, progress));
  EXPECT_TRUE(scheme_->Synchronized);
  // Three data lines become two rows, because "a" occurs twice in the unique column.
  EXPECT_EQ(Table(goods)->RowCount(), 2);
  EXPECT_EQ(server.Finds, 2) << "one look-up per row of the unique view";
  EXPECT_EQ(server.Passes, 1) << "all in one pass of the class's list";
  EXPECT_FALSE(SynchronizeScheme(*scheme_, server, progress)) << "already synchronised";
  ASSERT_TRUE(CanImportAll(*scheme_));
  ImportAll(*scheme_, server, progress);
  EXPECT_EQ(server.Applied, 2);
  EXPECT_EQ(Names("Товар"), (std::vector<std::string>{"a", "b"}));
  // The lines with "a" carry the prices 1 and 3, and the object gets 1: the later duplicate
  // neither overwrites the first nor makes an object.
  EXPECT_EQ(Text(Table(goods)->StateOf(0).Object(), "Товар", "Цена"), "1") << "the first row of a value";
  EXPECT_EQ(progress.Errors, std::vector<std::string>{});
}

TEST_F(DataImportLocal, ARowFoundInTheStoreIsWrittenOverWithRowAction2) {
  StartModel({{"g1", "Товар", {{"Имя", "a"}, {"Цена", "1"}}}});
  const TIDO existing = Objects("Товар").front();
  WriteTxt("goods.txt", {{"name", "price"}, {"a", "5"}, {"z", "6"}});
  const int goods = AddTable("goods.txt", "Товар");
  Bind(goods, 1, "Товар", "Имя");
  Bind(goods, 2, "Товар", "Цена");
  scheme_->ToggleUnique(*Table(goods), *Table(goods)->Column(1));
  Open();
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  // The unique name "a" is what ties row 0 to the stored good. "z" matches nothing, so row 1 keeps
  // object 0.
  EXPECT_EQ(Table(goods)->StateOf(0).Object(), existing);
  EXPECT_EQ(Table(goods)->StateOf(1).Object(), 0u);
  Table(goods)->EditState(0).SetRowAction(kRowActionOverwrite);
  // Written over without an object: refused on the row before sending.
  Table(goods)->EditState(1).SetRowAction(kRowActionOverwrite);
  // Created after the synchronisation, so it counts the import's calls alone. Of the two rows only
  // the one with an object reaches the server.
  TCountingServer server(Plugin());
  ImportTable(*Table(goods), server, progress);
  EXPECT_EQ(server.Applied, 1);
  EXPECT_EQ(Objects("Товар"), std::vector<TIDO>{existing});
  EXPECT_EQ(Text(existing, "Товар", "Цена"), "5");
  EXPECT_EQ(Table(goods)->StateOf(0).ImportedObject(), existing);
  const TRowState& refused = Table(goods)->StateOf(1);
  // The mask tests just the error bit, and other flags on the row do not matter here.
  EXPECT_EQ(refused.Flags() & kRowFlagError, kRowFlagError);
  EXPECT_EQ(refused.ErrorDescription(), "[1]:  ... объект для записи поверх не найден");
}

// The same file imported again by a scheme of its own (as after a restart): the synchronisation
// finds every row's object, and a full import with the rows left as they are writes over them.
TEST_F(DataImportLocal, ImportingTheSameFileAgainWritesOverTheObjectsFoundAndMakesNoSecondOne) {
  StartModel();
  // The code unique; the city a reference to a table of the city column's values, unique by name.
  auto import_goods = [this](const std::vector<std::vector<std::string>>& lines) {
    scheme_.reset();  // the last scheme's driver lets the file go
    WriteTxt("goods.txt", lines);
    scheme_ = std::make_unique<TImportDataScheme>();
    const int goods = AddTable("goods.txt", "Товар");
    Bind(goods, 1, "Товар", "Код");
    Bind(goods, 2, "Товар", "Имя");
    Bind(goods, 4, "Товар", "Цена");
    scheme_->ToggleUnique(*Table(goods), *Table(goods)->Column(1));
    const int cities = scheme_->AddReferenceTable(*Table(goods), *Table(goods)->Column(3));
    // Must come before the bind of the same column below, because setting a reference clears the
    // column's attribute.
    scheme_->SetColumnReference(*Table(goods)->Column(3), cities, 1);
    Bind(goods, 3, "Товар", "Город");
    scheme_->SetTableClass(*Table(cities), TOMTypeAddr::CreateFor(model_.Type("Город")->IDT).get());
    Bind(cities, 1, "Город", "Имя");
    TRecordingProgress progress;
    EXPECT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
    EXPECT_TRUE(CanImportAll(*scheme_));
    // Collected after synchronising and before importing, so it shows what the look-up found and
    // not what the import made. Goods rows come first, then city rows.
    std::vector<uint32_t> found;
    for (int table : {goods, cities})
      for (int row = 0; row < Table(table)->RowCount(); ++row) found.push_back(Table(table)->StateOf(row).Object());
    TCountingServer server(Plugin());
    ImportAll(*scheme_, server, progress);
    EXPECT_EQ(progress.Errors, std::vector<std::string>{});
    // Holds for both runs: a row that is written over is sent just like a row that creates, so two
    // goods and two cities always make four calls.
    EXPECT_EQ(server.Applied, 4) << "two goods, two cities";
    return found;
  };
  const std::vector<std::vector<std::string>> first = {
      {"code", "name", "city", "price"}, {"1", "a", "Paris", "5"}, {"2", "b", "Rome", "6"}};
  EXPECT_EQ(import_goods(first), (std::vector<uint32_t>{0, 0, 0, 0})) << "nothing in the store yet";
  const std::vector<TIDO> goods = Objects("Товар");
  const std::vector<TIDO> cities = Objects("Город");
  ASSERT_EQ(goods.size(), 2u);
  ASSERT_EQ(cities.size(), 2u);

  // Again with a new price and name: every row found, written over.
  const std::vector<uint32_t> found =
      import_goods({{"code", "name", "city", "price"}, {"1", "a2", "Paris", "7"}, {"2", "b", "Rome", "6"}});
  // The new scheme remembers nothing of the first run, so these matches come from the store: the
  // codes "1" and "2" find the goods although one name has changed, and the city names find the
  // cities.
  EXPECT_EQ(found, (std::vector<uint32_t>{goods[0], goods[1], cities[0], cities[1]}));
  EXPECT_EQ(Objects("Товар"), goods) << "no second good";
  EXPECT_EQ(Objects("Город"), cities) << "no second city";
  EXPECT_EQ(Names("Товар"), (std::vector<std::string>{"a2", "b"}));
  EXPECT_EQ(Text(goods[0], "Товар", "Цена"), "7");
  for (size_t i = 0; i < goods.size(); ++i) {
    // The object is read inside a read block that lasts for one pass of the loop. Each good has
    // its own city in file order, so good i must refer to city i.
    TReadBlock read(*TransactionEngine());
    EXPECT_EQ(AttrObjectID(*TStructVal::CreateByID(goods[i]), model_.IDA("Товар", "Город"), 0), cities[i]) << i;
  }
}

TEST_F(DataImportLocal, AMissingReferencedValueBecomesARowThereAndItsObjectComesFirst) {
  StartModel();
  WriteTxt("clients.txt", {{"name", "city"}, {"c1", "Paris"}, {"c2", "Rome"}, {"c3", "Paris"}});
  WriteTxt("cities.txt", {{"name"}, {"Paris"}});
  // The referring table first, so that only the ordering brings the cities before it.
  const int clients = AddTable("clients.txt", "Клиент");
  const int cities = AddTable("cities.txt", "Город");
  Bind(clients, 1, "Клиент", "Имя");
  // The reference first: it clears the attribute, which is bound afterwards.
  scheme_->SetColumnReference(*Table(clients)->Column(2), cities, 1);
  Bind(clients, 2, "Клиент", "Город");
  Bind(cities, 1, "Город", "Имя");
  Open();
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  ASSERT_EQ(Table(cities)->RowCount(), 2) << "Rome added";
  EXPECT_EQ(Table(cities)->CellText(0, 1), "Rome");
  // The scheme holds the clients first, and the order comes out reversed because a client row
  // needs the identifier of its city's object.
  EXPECT_EQ(OrderTables(*scheme_), (std::vector<int>{cities, clients}));
  ImportAll(*scheme_, Plugin(), progress);
  EXPECT_EQ(Names("Город"), (std::vector<std::string>{"Paris", "Rome"}));
  const std::vector<TIDO> made = Objects("Клиент");
  ASSERT_EQ(made.size(), 3u);
  const std::vector<TIDO> city_objects = Objects("Город");
  // The first and third clients both name Paris and must share one city object; the second gets
  // the city made for the added row.
  EXPECT_EQ(CityOf(made[0]), city_objects[0]);
  EXPECT_EQ(CityOf(made[1]), city_objects[1]);
  EXPECT_EQ(CityOf(made[2]), city_objects[0]);
}

TEST_F(DataImportLocal, ARelatedValueTheStoreLacksBlocksTheRowUntilSkipped) {
  StartModel({{"p", "Город", {{"Имя", "Paris"}}}});
  const TIDO paris = Objects("Город").front();
  WriteTxt("clients.txt", {{"name", "city"}, {"c1", "Paris"}, {"c2", "Rome"}});
  const int clients = AddTable("clients.txt", "Клиент");
  Bind(clients, 1, "Клиент", "Имя");
  BindRelated(clients, 2);
  // The scheme has no table of cities here. This kind of column finds its object in the store, so
  // a value missing there is a conflict and no row is added for it.
  ASSERT_EQ(Table(clients)->Column(2)->Kind(), 3);
  Open();
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  TIDSTable& table = *Table(clients);
  EXPECT_FALSE(RowConflicts(table, 0).Conflicts);
  // A judgement keeps two answers apart: whether the row has a conflict, and whether that conflict
  // stops the import. Skipping clears only the second.
  const TRowJudgement judged = RowConflicts(table, 1);
  EXPECT_TRUE(judged.Blocked);
  EXPECT_EQ(judged.Description, " / Есть конфликты в ячейках");
  EXPECT_EQ(CellConflictText(table, 2, 1), "Объект по ссылке отсутствует");
  // One blocked row is enough to hold back its table and the whole scheme, even though row 0 is
  // fine.
  EXPECT_FALSE(CanImportAll(*scheme_));
  EXPECT_FALSE(CanImportTable(*scheme_, &table));
  // Skipping the row or the value unblocks it.
  table.EditState(1).SetRowAction(kRowActionSkip);
  EXPECT_FALSE(RowConflicts(table, 1).Blocked);
  EXPECT_TRUE(RowConflicts(table, 1).Conflicts);
  // The row action is set back to normal, so the next check depends on the cell's flag alone.
  table.EditState(1).SetRowAction(kRowActionNormal);
  table.EditState(1).SetCellFlags(2, kCellFlagSkipped);
  EXPECT_FALSE(RowConflicts(table, 1).Blocked);
  ASSERT_TRUE(CanImportAll(*scheme_));
  ImportAll(*scheme_, Plugin(), progress);
  const std::vector<TIDO> made = Objects("Клиент");
  // Skipping the value does not skip the row: the second client is still made, only without a
  // city.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(CityOf(made[0]), paris);
  EXPECT_EQ(CityOf(made[1]), 0u) << "a skipped value sets no relation";
}

TEST_F(DataImportLocal, AServerErrorStaysOnItsRowAndTheImportGoesOn) {
  StartModel();
  WriteTxt("goods.txt", {{"name"}, {"a"}, {"b"}, {"c"}});
  const int goods = AddTable("goods.txt", "Товар");
  Bind(goods, 1, "Товар", "Имя");
  Open();
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  // Row 1 names an object the store does not have.
  Table(goods)->EditState(1).SetObject(99999);
  Table(goods)->EditState(1).SetRowAction(kRowActionOverwrite);
  ImportTable(*Table(goods), Plugin(), progress);
  // The row after the failed one is still sent, so a refusal by the server costs one row and not
  // the rest of the table.
  EXPECT_EQ(Names("Товар"), (std::vector<std::string>{"a", "c"}));
  const TRowState& failed = Table(goods)->StateOf(1);
  EXPECT_EQ(failed.ImportedObject(), 0u);
  EXPECT_NE(failed.ServerError(), "");
  // The same text goes to the progress object and stays on the row, and it is reported once.
  EXPECT_EQ(progress.Errors, std::vector<std::string>{failed.ServerError()});
}

TEST_F(DataImportLocal, ACellTheAtomRefusesEndsTheImportWithTheErrorOnItsRow) {
  StartModel();
  WriteTxt("goods.txt", {{"name", "price"}, {"a", "1"}, {"b", "много"}, {"c", "3"}});
  const int goods = AddTable("goods.txt", "Товар");
  Bind(goods, 1, "Товар", "Имя");
  Bind(goods, 2, "Товар", "Цена");
  Open();
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  // A cell that cannot be converted is not treated like a server error: the exception leaves
  // ImportAll. Row 0 is already committed, row 1 gets the error and row 2 is not sent, although
  // its price is valid.
  EXPECT_THROW(ImportAll(*scheme_, Plugin(), progress), Exception);
  EXPECT_EQ(Names("Товар"), std::vector<std::string>{"a"}) << "rows sent stay imported";
  const TRowState& refused = Table(goods)->StateOf(1);
  EXPECT_EQ(refused.Flags() & kRowFlagError, kRowFlagError);
  // Searching backwards from position 0 tests for a prefix. Only the row number is fixed; the rest
  // of the text is left open.
  EXPECT_EQ(refused.ErrorDescription().rfind("[1]: ", 0), 0u) << refused.ErrorDescription();
}

TEST_F(DataImportLocal, RowsThatCannotBeSentAreRefusedWithTheirReasons) {
  StartModel();
  WriteTxt("goods.txt", {{"name"}, {"a"}});
  WriteTxt("clients.txt", {{"name", "city"}, {"c1", "Paris"}});
  WriteTxt("cities.txt", {{"name"}, {"Paris"}});
  const int goods = AddTable("goods.txt", "");
  Bind(goods, 1, "Товар", "Имя");
  const int clients = AddTable("clients.txt", "Клиент");
  const int cities = AddTable("cities.txt", "Город");
  Bind(clients, 1, "Клиент", "Имя");
  // A reference without an attribute.
  scheme_->SetColumnReference(*Table(clients)->Column(2), cities, 1);
  Open();
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  TCountingServer server(Plugin());
  // Neither row can be sent: the goods table has no class although its column is bound, and the
  // clients' city column has a reference but no attribute. Both are refused before the server is
  // called.
  ImportTable(*Table(goods), server, progress);
  ImportTable(*Table(clients), server, progress);
  EXPECT_EQ(server.Applied, 0);
  EXPECT_EQ(Table(goods)->StateOf(0).ErrorDescription(), "[0]:  ... у таблицы не назначен класс");
  // Row messages count columns from 0, so Column(2) appears as 1.
  EXPECT_EQ(Table(clients)->StateOf(0).ErrorDescription(), "[0]:  ... у ссылочной колонки 1 нет атрибута");
  // A referenced row whose object was never made.
  Bind(clients, 2, "Клиент", "Город");
  ASSERT_EQ(Table(clients)->Column(2)->Kind(), 2);
  // The flag is still set from the first synchronisation, and while it is set SynchronizeScheme
  // returns false. Clearing it lets the scheme be synchronised again with the new binding.
  scheme_->Synchronized = false;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  // ImportTable sends this table alone and does not bring in the cities first, as ImportAll would.
  // The Paris row therefore has no object to refer to.
  ImportTable(*Table(clients), server, progress);
  EXPECT_EQ(Table(clients)->Column(2)->Kind(), 2);
  EXPECT_NE(Table(clients)->Column(2)->Attr(), nullptr);
  EXPECT_EQ(Table(clients)->StateOf(0).ErrorDescription(), "[0]:  ... объект по ссылке = NO_INDEX в колонке 1");
  EXPECT_EQ(server.Applied, 0);
  // One line for each refused row: the goods row once and the client row twice, for two different
  // reasons.
  EXPECT_EQ(SysLogChannelLines(LogFile(), "DataImport").size(), 3u);
}

TEST_F(DataImportLocal, ReferenceCyclesAreRefusedBeforeAnythingIsSent) {
  StartModel();
  WriteTxt("a.txt", {{"name", "ref"}, {"x", "y"}});
  WriteTxt("b.txt", {{"name", "ref"}, {"y", "x"}});
  const int a = AddTable("a.txt", "Клиент");
  const int b = AddTable("b.txt", "Город");
  Open();
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> references;  // (from table, to table), column 2 to column 1
    std::string error;
  };
  // These messages count columns from 1, unlike the row errors above. A cycle is spelled out as a
  // path that ends at the table it began with.
  const Case cases[] = {
      {"a direct self-reference", {{a, a}}, "Ссылка в колонке 2 в таблице \"a\" ссылается на свою же таблицу"},
      {"two tables", {{a, b}, {b, a}}, "Ссылки таблиц образуют цикл: a -> b -> a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both columns are unbound first, so each case is tested with its own references only.
    for (int t : {a, b}) scheme_->UnbindColumn(*Table(t)->Column(2));
    for (auto [from, to] : c.references) scheme_->SetColumnReference(*Table(from)->Column(2), to, 1);
    TCountingServer server(Plugin());
    TRecordingProgress progress;
    try {
      // Called without synchronising first: the cycle is found from the references alone.
      ImportAll(*scheme_, server, progress);
      // Reached only if the import returns normally. Without it, a cycle that went unnoticed would
      // pass the test.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
    EXPECT_EQ(server.Applied, 0);
    EXPECT_EQ(Objects("Клиент").size() + Objects("Город").size(), 0u);
  }
}

}  // namespace
}  // namespace qx
