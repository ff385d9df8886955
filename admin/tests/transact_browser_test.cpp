// The transaction browser in a local designer start: journalled transactions rendered by the server
// half through the real handlers, the client's cache, range, filter and saved file, and the list
// window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "admin/tools/transact_browser.h"
#include "admin/tools/transact_list.h"
#include "controls/core/actions.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/cells/cells.h"
#include "foundation/tests/test_support.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/transactions/transaction.h"
#include "platform/files.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"
#include "platform/ui/test_support.h"
#include "runtime/client/server_session.h"
#include "storage/obj_service.h"

namespace qx {
namespace {

// Journals transactions in a local designer session and checks how they come out as lines of text,
// who may read them, and how the list window shows, filters and saves them. Commit runs the
// actions through the engine, while Journal only writes them down; Lines then fetches the text by
// number through the client half. Expected lines are built from the ids of the model that
// StartModel makes, so StartModel comes first in each fixture test. The tests of the range and of
// the filter expression call plain functions and need no session.
class TransactBrowserLocal : public test::DesignerFormsFixture {
protected:
  // Client and ServerHalf look their plug-ins up in the application's list, so the browser has to
  // be registered on top of the base fixture's set.
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    TransactBrowserInitialize();
  }
  void TearDown() override {
    // The hooks are static and outlive the window and the fixture. One left set would go on
    // cancelling or answering the filter question in a later test.
    TTransactListDialog::CancelAt = nullptr;
    TTransactListDialog::ChooseFilter = nullptr;
    // The format settings are shared too: the metadata test changes the decimal separator and does
    // not put it back itself.
    ResetFormatSettings();
    DesignerFormsFixture::TearDown();
  }
  void StartModel() {
    test::TModelTables tables;
    tables.Classes = {{"Город"}, {"Клиент"}};
    tables.Attrs = {{"Город", "Имя", "строка"}, {"Клиент", "Имя", "строка"}, {"Клиент", "Телефон", "строка"}};
    tables.Relations = {{"Клиент", "Город", "Город"}};
    // "nameless" is stored without its "Имя", for the case of a reference to an object that has no
    // name to show.
    StartWithModel(tables, {{"tver", "Город", {{"Имя", "Тверь"}}},
                            {"nameless", "Город"},
                            {"ivan", "Клиент", {{"Имя", "Иван"}}},
                            {"petr", "Клиент", {{"Имя", "Пётр"}}}});
    // Objects of both classes are named by their "Имя".
    for (const char* cls : {"Город", "Клиент"}) model_.Type(cls)->NameAttr = model_.Attr(cls, "Имя");
  }

  // Returns the first plug-in of the list that is a T. RaiseError must not return here, since
  // there would be no object to refer to.
  template <class T>
  T& PluginOf() {
    const TObjList& plugins = app_->Plugins();
    for (int i = 0; i < plugins.Count(); ++i)
      if (auto* plugin = dynamic_cast<T*>(static_cast<TCoreCustomPlugin*>(plugins.Get(i)))) return *plugin;
    RaiseError("нет плагина");
  }
  TTransactBrowserPlugin& Client() { return PluginOf<TTransactBrowserPlugin>(); }
  TTransactBrowserSrvPlugin& ServerHalf() { return PluginOf<TTransactBrowserSrvPlugin>(); }
  // Needs a running local session, whose server session lives in this process; the tests use it to
  // read the user and to change it.
  TServerSession& Server() { return *dynamic_cast<TServerSession*>(app_->ServerSession()); }

  // One write transaction of the designer running the actions; its journal number.
  int32_t Commit(std::initializer_list<TCustomTransactionAction*> actions) {
    {
      // The inner braces end the write block before the journal is asked for its last number, so
      // the number returned is the one of this transaction.
      TModifyBlock write(*TransactionEngine(), static_cast<int32_t>(Server().GetUser()));
      for (TCustomTransactionAction* action : actions) TransactionEngine()->ExecuteAction(*action);
    }
    return ObjService()->LastTransactionID();
  }
  // A transaction of the actions written straight into the journal, as a peer's store holds it
  // (nothing runs); its number.
  int32_t Journal(std::initializer_list<TCustomTransactionAction*> actions) {
    std::unique_ptr<TTransaction> transaction = TTransaction::CreateNew(0, 0);
    // No write block sets the user here, so it is put into the transaction by hand.
    transaction->SetUserValue(static_cast<int32_t>(Server().GetUser()));
    for (TCustomTransactionAction* action : actions) TTransactionEngine::JournalInTransaction(*transaction, *action, 0);
    // The engine gives no number on this path, so the next free one is taken: after a last number
    // of 12 the transaction is stored as 13. This keeps the numbering without gaps for tests that
    // count from the last number.
    const int32_t number = ObjService()->LastTransactionID() + 1;
    ObjService()->PutTransaction(number, transaction->Point()->Blob(), 0);
    return number;
  }
  static std::unique_ptr<TActionDObjSetCurrent> SetCurrent(TIDO ido) {
    auto action = std::make_unique<TActionDObjSetCurrent>();
    action->SetAddress(TAtomDataAddr::CreateFor(ido));
    return action;
  }
  // The path names attributes and no object. The value belongs to whichever object is current at
  // that point of the transaction, so a SetCurrent or a create action has to stand before it.
  std::unique_ptr<TActionSetAtomValue> SetValue(const std::vector<std::string>& path_names, const TAtomValue& atom,
                                                const std::string& cls = "Клиент") {
    auto action = std::make_unique<TActionSetAtomValue>();
    action->SetValue(model_.Path(cls, path_names));
    action->SetData(atom.DataPointer(), atom.DataSize());
    return action;
  }
  std::unique_ptr<TActionSetAtomValue> SetText(const std::string& attr, const std::string& text,
                                               const std::string& cls = "Клиент") {
    std::unique_ptr<TAtomString> atom = TAtomString::CreateFrom(text);
    return SetValue({attr}, *atom, cls);
  }
  // The line texts of the transaction, detailed or short, fetched through the client half.
  std::vector<std::string> Lines(int32_t number, bool detailed = true) {
    // A number without a text gives an empty list, the same as a text without lines; a test that
    // must tell them apart calls GetTransactionText itself. Exceptions of the rendering pass
    // through to the caller.
    std::vector<std::string> lines;
    const PObj text = Client().GetTransactionText(number, detailed);
    if (text == nullptr) return lines;
    TObjMaker record(text, false);
    // Lines are counted from 1. While the TMakerLevel lives, the record reads the fields of that
    // line: 2 is the user, 3 the text.
    for (int32_t i = 1; i <= record.Count(0); ++i) {
      TMakerLevel line(record, i);
      lines.push_back(record.GetStr(3));
    }
    return lines;
  }
  // Joins the matching lines in their order, each with a line end, so that one comparison checks
  // texts, order and count. The prefix is case-sensitive: "Set" finds the detailed lines and not
  // the short form's "set:". Nothing found gives "".
  static std::string Prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
    std::string joined;
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) joined += line + "\n";
    return joined;
  }
  std::string IDO(const std::string& key) { return std::to_string(model_.Object(key)); }
};

TEST_F(TransactBrowserLocal, SetLinesNameTheObjectTheyChangeAndSetCurrentGivesNone) {
  StartModel();
  const std::string ivan = IDO("ivan"), petr = IDO("petr");
  const std::string name_attr = "Имя", phone_attr = "Телефон";

  // The unique_ptr temporaries live to the end of the full expression, so the raw pointers in the
  // list stay valid for the whole of Commit.
  const int32_t changes = Commit({SetCurrent(model_.Object("ivan")).get(), SetText("Имя", "Иван Петрович").get(),
                                  SetText("Телефон", "555").get()});
  TActionCreateNewObject create;
  create.SetTypeID(model_.Type("Клиент")->IDT);
  // Creating an object also makes it current, so the name is set without a SetCurrent before it.
  const int32_t created = Commit({&create, SetText("Имя", "Новый").get()});
  // Read only after Commit, because the object gets its id when the action runs.
  const std::string made = std::to_string(create.IDO);
  // Runs after the transaction that renamed ivan, so the expected line calls him "Иван Петрович",
  // while petr still has the model's name.
  const int32_t two = Commit({SetCurrent(model_.Object("ivan")).get(), SetText("Телефон", "1").get(),
                              SetCurrent(model_.Object("petr")).get(), SetText("Телефон", "2").get()});
  struct Case {
    const char* name;
    int32_t number;
    std::string sets;
  };
  const Case cases[] = {
      {"set-current and two changes", changes,
       "Set: Val=\"Иван Петрович\", Attr=" + name_attr + ", Type=Клиент, Name=Иван Петрович, IDO=" + ivan + "\n" +
           "Set: Val=\"555\", Attr=" + phone_attr + ", Type=Клиент, Name=Иван Петрович, IDO=" + ivan + "\n"},
      {"created then set", created,
       "Set: Val=\"Новый\", Attr=" + name_attr + ", Type=Клиент, Name=Новый, IDO=" + made + "\n"},
      {"two objects in turn", two,
       "Set: Val=\"1\", Attr=" + phone_attr + ", Type=Клиент, Name=Иван Петрович, IDO=" + ivan + "\n" +
           "Set: Val=\"2\", Attr=" + phone_attr + ", Type=Клиент, Name=Пётр, IDO=" + petr + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = Lines(c.number);
    EXPECT_EQ(Prefixed(lines, "Set"), c.sets);
    EXPECT_EQ(Prefixed(lines, "Error"), "");
    // Setting the current object must leave no line of its own; its effect shows only in the
    // object named by the lines after it.
    for (const std::string& line : lines) EXPECT_EQ(line.find("curr"), std::string::npos) << line;
  }
  EXPECT_EQ(Prefixed(Lines(created), "New"), "New: Type=Клиент, Name=Новый, IDO=" + made + "\n");
  // Each line carries the transaction's user.
  TObjMaker record(Client().GetTransactionText(changes, true), false);
  TMakerLevel first(record, 1);
  EXPECT_EQ(record.GetStr(2), "designer");
}

TEST_F(TransactBrowserLocal, AReferenceShowsTheNameOfANamedObjectOnly) {
  StartModel();
  std::unique_ptr<TAtomDataAddr> tver = TAtomDataAddr::CreateFor(model_.Object("tver"));
  std::unique_ptr<TAtomDataAddr> nameless = TAtomDataAddr::CreateFor(model_.Object("nameless"));
  const int32_t named = Commit({SetCurrent(model_.Object("ivan")).get(), SetValue({"Город"}, *tver).get()});
  const int32_t unnamed = Commit({SetCurrent(model_.Object("petr")).get(), SetValue({"Город"}, *nameless).get()});
  // The expected values start from the address's own text, so the test fixes just what is added to
  // it: the name in brackets, or nothing.
  const std::string tver_text = tver->GetText(), nameless_text = nameless->GetText();
  struct Case {
    const char* name;
    int32_t number;
    std::string value;
  };
  const Case cases[] = {
      {"a named object", named, "Val=\"" + tver_text + " (Тверь)\""},
      {"an unnamed object", unnamed, "Val=\"" + nameless_text + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sets = Prefixed(Lines(c.number), "Set: Val=");
    // The search runs on to ", Attr=". For the unnamed object this proves that the value ends
    // right after the address, with no empty brackets behind it.
    EXPECT_NE(sets.find("Set: " + c.value + ", Attr="), std::string::npos) << sets;
  }
}

TEST_F(TransactBrowserLocal, TheMetadataSizeFollowsTheDecimalSeparator) {
  StartModel();
  TActionNewMeta meta;
  // The content is 3145724 bytes, 4 short of 3 * 1048576. Divided by 1048576 this is 2.999996,
  // which two decimals show as 3.00.
  meta.SetImage(CellCreate(ctNone, nullptr, 3145728 - 4));
  // Only journalled: the image has a size but no metadata in it, so it must not be run against the
  // model.
  const int32_t number = Journal({&meta});
  struct Case {
    char separator;
    const char* line;
  };
  for (const Case& c : {Case{',', "New meta: Size=3,00 Mb"}, Case{'.', "New meta: Size=3.00 Mb"}}) {
    SCOPED_TRACE(c.line);
    FormatSettings().DecimalSeparator = c.separator;
    // Asked of the server half directly, so that each separator gets a fresh rendering and no text
    // kept on the client's side can answer the second case.
    TObjHolder text(ServerHalf().TransactionText(number, true));
    ASSERT_NE(text.get(), nullptr);
    TObjMaker record(text.get(), false);
    TMakerLevel line(record, 1);
    EXPECT_EQ(record.GetStr(3), c.line);
  }
}

TEST_F(TransactBrowserLocal, ThePasswordIsNeverRendered) {
  StartModel();
  const TIDO user = Server().GetUser();
  std::unique_ptr<TAtomString> secret = TAtomString::CreateFrom("тайна-123");
  auto set = std::make_unique<TActionSetAtomValue>();
  auto path = std::make_unique<TAtomPath>();
  // The path is built from the attribute's id, because the users' class is not among the tables
  // StartModel gives to the model.
  path->AddStepOf(static_cast<uint32_t>(TOMUsers::PasswordAttr()->IDA), 0);
  set->SetValue(std::move(path));
  set->SetData(secret->DataPointer(), secret->DataSize());
  // Journalled without running, so the password of the session's own user stays as it is.
  const int32_t number = Journal({SetCurrent(user).get(), set.get()});
  for (bool detailed : {true, false}) {
    SCOPED_TRACE(detailed ? "detailed" : "short");
    const std::vector<std::string> lines = Lines(number, detailed);
    ASSERT_FALSE(lines.empty());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    // Looking for the first word alone also catches a value that was cut or masked only in its
    // later part.
    EXPECT_EQ(all.find("тайна"), std::string::npos) << all;
    EXPECT_NE(all.find(detailed ? "Val=\"***\"" : "val=***"), std::string::npos) << all;
  }
}

TEST_F(TransactBrowserLocal, ShortLinesAndFailures) {
  StartModel();
  TActionCreateNewObject create;
  create.SetTypeID(model_.Type("Город")->IDT);
  const int32_t created = Commit({&create, SetText("Имя", "Тула", "Город").get()});
  const std::string city = std::to_string(model_.Type("Город")->IDT);
  const std::vector<std::string> lines = Lines(created, false);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "new: Город(" + city + ") ido=" + std::to_string(create.IDO));
  EXPECT_EQ(Prefixed(lines, "set:"),
            "set: attr=" + model_.Attr("Город", "Имя")->FullName() + " ida=" + std::to_string(model_.IDA("Город", "Имя")) +
                " val=Тула\n");
  // A value without a current object: the detailed form says which action failed and goes on, the
  // short form answers the error.
  const int32_t orphan = Journal({SetText("Имя", "x").get(), &create});

  // The set stands before the create, so no object is current when it is rendered. The create
  // action has already run above; journalled again it makes no second city but still gives its
  // line, which shows that the rendering went on after the error.
  const std::vector<std::string> detailed = Lines(orphan, true);
  ASSERT_EQ(detailed.size(), 2u);
  EXPECT_EQ(detailed[0], "Error: TActionSetAtomValue");
  EXPECT_EQ(detailed[1].rfind("New: Type=Город", 0), 0u) << detailed[1];
  // The error of the server half has to reach the caller through the client half, not turn into an
  // empty text.
  EXPECT_THROW(Lines(orphan, false), Exception);
  // A number the journal does not hold: no text, no rows.
  EXPECT_EQ(Client().GetTransactionText(ObjService()->LastTransactionID() + 5, true), nullptr);
  // A rendering that ended in an exception must not leave its context on the thread, where later
  // calls would find it.
  EXPECT_EQ(ThreadContext(), nullptr);
}

TEST_F(TransactBrowserLocal, OnlyDesignersAndAdministratorsAreServed) {
  StartModel();
  std::unique_ptr<std::vector<TIDO>> users = OMUsers().UserIDs();
  // The kind constants below serve as indexes into this list, so it has to be long enough for the
  // four of them.
  ASSERT_GE(users->size(), 4u);
  // The loop overwrites the server session's user; the value is kept to be put back at the end, so
  // that the session closes as the user it was started for.
  const TIDO designer = Server().User;
  const int32_t last = ObjService()->LastTransactionID();
  struct Case {
    const char* name;
    int kind;
    bool served;
  };
  for (const Case& c : {Case{"designer", kUserKindDesigner, true}, Case{"admin", kUserKindAdmin, true},
                        Case{"user", kUserKindUser, false}, Case{"system", kUserKindSystem, false}}) {
    SCOPED_TRACE(c.name);
    // Changing the user on the server side alone changes who is asking, without a new login; the
    // client half stays the same.
    Server().User = (*users)[c.kind];
    if (c.served) {
      EXPECT_EQ(Client().LastTransactionNumber(), last);
      EXPECT_NE(Client().GetTransactionText(last, false), nullptr);
    } else {
      // Caught by hand and not with EXPECT_THROW, because the message is compared as well.
      try {
        Client().LastTransactionNumber();
        ADD_FAILURE() << "answered";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), kTransactBrowserRefused);
      }
      EXPECT_THROW(Client().GetTransactionText(last, false), Exception);
    }
  }
  Server().User = designer;
}

TEST_F(TransactBrowserLocal, TheActionIsOnlyForDesignersAndAdministrators) {
  StartModel();
  EXPECT_TRUE(Client().Action()->Enabled());
  EXPECT_EQ(Client().Action()->Caption(), "Список транзакций");
  StartUser();
  EXPECT_FALSE(Client().Action()->Enabled());
  // An administrator's login (kind 3).
  app_->EndSession();
  // Lets the messages left by the closed session run before the next one starts.
  Application->ProcessMessages();
  TUserLoginInfo login;
  login.UserName = "designer";
  login.Password = test::kDesignerPassword;
  // Only the kind is the administrator's; name and password are the designer's.
  login.UserKind = 3;
  app_->StartSession(true, login);
  Application->ProcessMessages();
  EXPECT_TRUE(Client().Action()->Enabled());
}

// --- the client's range, filter and file ---

TEST(TransactListRange, FirstShowingAndFilling) {
  struct Initial {
    int32_t last;
    TTransactRange range;
  };
  // The first showing goes from last - 500, but not below 1, up to last. So 1000 gives 500, 502
  // gives 2, 501 gives 1, and 300 is raised from -200 to 1. With no transactions the result {1, 0}
  // is an empty range.
  for (const Initial& c : {Initial{300, {1, 300}}, Initial{1000, {500, 1000}}, Initial{501, {1, 501}},
                           Initial{502, {2, 502}}, Initial{0, {1, 0}}}) {
    SCOPED_TRACE(c.last);
    EXPECT_EQ(InitialTransactRange(c.last), c.range);
  }
  struct Fill {
    const char* name;
    std::string from, to;
    int32_t last;
    TTransactRange range;
  };
  // A "+n" counts from the start: 40 and "+10" end at 50. The end is then cut to the last number
  // (40 + 100 = 140 becomes 60), and a start above the end comes down to it: 900 and "+5" with a
  // last of 300 give {300, 300}. A last of -1 passes through into both ends.
  const Fill fills[] = {
      {"plus ten", "40", "+10", 1000, {40, 50}},
      {"plus beyond the last", "40", "+100", 60, {40, 60}},
      {"beyond the last", "1", "2000", 300, {1, 300}},
      {"from above to", "400", "300", 1000, {300, 300}},
      {"from above the last", "900", "+5", 300, {300, 300}},
      {"a negative last", "1", "10", -1, {-1, -1}},
  };
  for (const Fill& c : fills) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransactListRange(c.from, c.to, c.last), c.range);
  }
  // Each text is tried at both ends. A plus needs a number after it, and is a sign only at the
  // front.
  for (const char* bad : {"", "x", "+", "1+"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(TransactListRange(bad, "10", 100), EConvertError);
    EXPECT_THROW(TransactListRange("1", bad, 100), EConvertError);
  }
}

TEST(TransactListFilter, MasksAndRegularExpressions) {
  struct Case {
    const char* text;
    bool regular;
    const char* subject;
    bool matches;
  };
  // A mask is tied to the start of the text but not to its end: "ab*c" takes "abcdef" and refuses
  // "xabc". Case is ignored, Cyrillic included, and characters other than the star stand for
  // themselves, so "a.c" does not take "abc". A regular expression is used as written and may
  // match anywhere, as "a.c" does in "xabc".
  const Case cases[] = {
      {"ab*c", false, "abc", true},
      {"ab*c", false, "abXYZc", true},
      {"ab*c", false, "ABxC", true},
      {"ab*c", false, "abcdef", true},
      {"ab*c", false, "xabc", false},
      {"ab*c", false, "ab", false},
      {"a.c", false, "abc", false},
      {"a.c", false, "a.c", true},
      {"(", false, "(x", true},
      {"Тв*ь", false, "тверь", true},
      {"a.c", true, "xabc", true},
      {"^\\d+$", true, "123", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.subject);
    // The expression is run and not compared as text, so the cases fix what it matches and leave
    // its spelling free.
    TRegExpr expression(TransactFilterExpression(c.text, c.regular));
    EXPECT_EQ(expression.Exec(c.subject), c.matches);
  }
  // An empty filter stays empty in both modes and does not become an expression; the list test
  // clears FilterText to see all rows again.
  EXPECT_EQ(TransactFilterExpression("", false), "");
  EXPECT_EQ(TransactFilterExpression("", true), "");
  // The same texts are good masks, where a bracket is an ordinary character, so the check may
  // refuse them only as regular expressions.
  for (const char* bad : {"(", "a[", "*x"}) {
    SCOPED_TRACE(bad);
    try {
      CheckTransactFilter(bad, true);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), kBadRegExpr);
    }
    EXPECT_NO_THROW(CheckTransactFilter(bad, false));
  }
}

TEST_F(TransactBrowserLocal, TheListFiltersCachesCancelsAndSavesTheShownRows) {
  StartModel();
  // The values are chosen for the mask used below: "abc-1" and "AB c" fit "ab*c" when case is
  // ignored, "zzz" does not.
  const int32_t a = Commit({SetCurrent(model_.Object("ivan")).get(), SetText("Телефон", "abc-1").get()});
  const int32_t b = Commit({SetCurrent(model_.Object("petr")).get(), SetText("Телефон", "zzz").get()});
  const int32_t c = Commit({SetCurrent(model_.Object("ivan")).get(), SetText("Телефон", "AB c").get()});
  // The numbers have to follow each other, because "+2" counted from the first must end exactly at
  // the third.
  ASSERT_EQ(c, b + 1);
  ASSERT_EQ(b, a + 1);
  TTransactListDialog* window = Client().OpenList();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->TotalEdit()->Text()->Text(), std::to_string(c));
  EXPECT_EQ(window->FromEdit()->Text()->Text(), std::to_string(InitialTransactRange(c).From));
  window->FromEdit()->SetTextSilently(std::to_string(a));
  window->ToEdit()->SetTextSilently("+2");
  window->FillList();
  const std::vector<TTransactRow> all = window->Rows();
  EXPECT_EQ(window->Tree()->Items()->Count(), static_cast<int32_t>(all.size()));
  // Taken after the list is filled: a change of the filter may not raise this count, since the
  // texts are already there.
  int requests = Client().TextRequests();

  // The mask "ab*c": a column starting with "ab" ... "c" in any case; the other texts are left out.
  TTransactListDialog::ChooseFilter = [](std::string& text, bool& regular) {
    // The mask has to begin as the column does, so it spells out the start of a detailed line up
    // to the opening quote of the value.
    text = "Set: Val=\"ab*c";
    regular = false;
    return true;
  };
  window->EditFilter();
  std::vector<std::string> shown;
  for (const TTransactRow& row : window->Rows()) shown.push_back(row.Number);
  EXPECT_EQ(shown, (std::vector<std::string>{std::to_string(a), std::to_string(c)}));
  EXPECT_EQ(Client().TextRequests(), requests) << "the texts come from the cache";
  Application->ProcessMessages();
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(window, TestOutputDir() + "/transact_list_filtered.png"));

  // An invalid expression is refused; the filter stays as it was.
  TTransactListDialog::ChooseFilter = [](std::string& text, bool& regular) {
    text = "(";
    regular = true;
    return true;
  };
  EXPECT_THROW(window->EditFilter(), Exception);
  // The hook has already answered true for the flag, so this shows that an answer is checked
  // before the window takes it over.
  EXPECT_FALSE(window->FilterIsRegular);

  // The saved file holds exactly the shown rows, TAB-separated, CR LF.
  const std::string folder = IncludeTrailingPathDelimiter(MakePrivateTempDir("transact"));
  window->SaveToFile(folder + "list.txt");
  // Read as binary, so that the line ends are compared byte for byte.
  std::ifstream in(folder + "list.txt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expected;
  for (const TTransactRow& row : window->Rows()) expected += row.Number + "\t" + row.Time + "\t" + row.User + "\t" + row.Text + "\r\n";
  EXPECT_EQ(bytes, expected);
  // Without this the comparison above would also hold for an empty list and an empty file.
  EXPECT_EQ(window->Rows().size(), 2u);

  // Cancelled after the first number: the rows fetched so far stay.
  window->FilterText.clear();
  // Positions count from 1. Stopping at 1 leaves the first transaction's rows in the list and the
  // other two unfetched, hence fewer rows than in the full list.
  TTransactListDialog::CancelAt = [](int32_t position) { return position == 1; };
  window->FillList();
  for (const TTransactRow& row : window->Rows()) EXPECT_EQ(row.Number, std::to_string(a));
  EXPECT_FALSE(window->Rows().empty());
  EXPECT_LT(window->Rows().size(), all.size());

  // A text that is no number changes nothing.
  const std::vector<TTransactRow> before = window->Rows();
  window->ToEdit()->SetTextSilently("x");
  // Both ends are converted before the rows are touched; otherwise a mistyped number would empty
  // the list.
  EXPECT_THROW(window->FillList(), EConvertError);
  EXPECT_EQ(window->Rows(), before);
  std::error_code ec;
  // The overload with an error code does not throw, so a folder that cannot be removed does not
  // fail the test.
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace qx
