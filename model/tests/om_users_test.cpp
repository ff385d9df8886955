/*
 * Checks user accounts against a fixture store: creating built-in and ordinary users, logging in,
 * deriving the user's kind, and replacing clear passwords by hashes. Tests put users into the
 * store, log in through one TOMUsers object and then read the stored password back to see what the
 * login wrote. Logins run outside a session unless the test opens one, because an open read or
 * modify block changes what a login may write. The last tests need no store and check the hash
 * functions alone.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "model/om/om_qactions.h"
#include "model/om/om_users.h"
#include "model/om/om_variants.h"
#include "model/tests/om_fixture.h"
#include "foundation/tests/test_support.h"
#include "platform/codepage.h"

namespace qx {
namespace {

using testing::TOMFixture;
using testing::kUserName;
using testing::kUserPassword;

class OMUsersTest : public TOMFixture {
protected:
  // The stored password text of the user.
  std::string StoredPassword(TIDO ido) {
    // Reads in a session of its own. Called between sessions, it shows what was committed, so a
    // dropped rewrite does not appear.
    return InRead<std::string>([&] {
      std::string text;
      AttrText(*TStructVal::CreateByID(ido), kUserPassword, 0, text);
      return text;
    });
  }
  // Matches the name exactly, letter case included, unlike a login. Gives 0 when nobody has the
  // name, the same value a refused login gives. The store must already have a user list.
  TIDO IDOf(const std::string& name) {
    std::unique_ptr<std::vector<TIDO>> ids = users_unit_.UserIDs();
    for (TIDO ido : *ids)
      if (users_unit_.UserName(ido) == name) return ido;
    return 0;
  }
  // A user whose password is kept the old way, in the clear.
  TIDO AddClearUser(const std::string& name, const std::string& password) {
    TIDO ido = 0;
    // The new object becomes the current one, and both attribute writes go to it. Going round
    // CreateUserObject skips its refusal of built-in names and its hashing, so the tests can store
    // a user called "designer" or a password in the clear.
    InModify([&] {
      CreateObjectAction(users_, ido);
      SetAttrString(kUserName, 0, name);
      SetAttrString(kUserPassword, 0, password);
    });
    return ido;
  }
  bool Login(const std::string& name, const std::string& password, TIDO* ido = nullptr) {
    // Starts at 0 and is handed out even after a refusal, so callers can check that a failed login
    // gives no identifier.
    TIDO found = 0;
    const bool ok = users_unit_.Authorise(name, password, found);
    if (ido != nullptr) *ido = found;
    return ok;
  }

  TOMUsers users_unit_;
};

TEST_F(OMUsersTest, TheFourBuiltInUsersLogInWithEmptyPasswordsStoredAsHashes) {
  users_unit_.CreateDefaultUsers();
  std::unique_ptr<std::vector<TIDO>> ids = users_unit_.UserIDs();
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(ids->size(), 4u);
  std::vector<std::string> names;
  for (TIDO ido : *ids) {
    names.push_back(users_unit_.UserName(ido));
    EXPECT_TRUE(IsPasswordHash(StoredPassword(ido))) << StoredPassword(ido);
  }
  // The order counts as well as the names: built-in kinds depend on these users being the oldest
  // in the store.
  EXPECT_EQ(names, (std::vector<std::string>{"system", "admin", "designer", "user"}));
  // The same objects are the class's object list on the root object.
  EXPECT_EQ(InRead<int32_t>([&] {
              std::unique_ptr<TListVal> list = ClassObjectList(users_);
              // -1 tells a missing list from an empty one; the count is taken before the list is
              // released.
              const int32_t count = list == nullptr ? -1 : list->Count();
              if (list != nullptr) list->Release();
              return count;
            }),
            4);
  EXPECT_EQ(ClassObjectList(decl_.TypeByID(kIDTClassRoot)), nullptr);  // no super-object reference

  // A null user means that identifier 0 is expected. The names vary in case to show that it is
  // ignored, while " " against an empty password shows that blanks are not trimmed.
  struct Case {
    const char* name;
    const char* password;
    bool ok;
    const char* user;  // whose identifier Authorise gives
  } cases[] = {
      {"ADMIN", "", true, "admin"},  {"admin", "x", false, nullptr}, {"Designer", "", true, "designer"},
      {"user", " ", false, nullptr}, {"nobody", "", false, nullptr}, {"SyStEm", "", true, "system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    TIDO ido = 0;
    EXPECT_EQ(Login(c.name, c.password, &ido), c.ok);
    EXPECT_EQ(ido, c.user == nullptr ? 0 : IDOf(c.user));
  }
}

class OMUsersConfiguredTest : public OMUsersTest {
protected:
  std::vector<std::string> ConfigLines() override {
    // The added lines carry no section header, so they belong to whichever section the fixture's
    // own lines end with.
    std::vector<std::string> lines = TOMFixture::ConfigLines();
    // The configuration files are in code page 1251.
    lines.insert(lines.end(), {Utf8ToCp1251("adminpassword=Секрет-1"), "designerpassword=d"});
    return lines;
  }
};

TEST_F(OMUsersConfiguredTest, BuiltInPasswordsComeFromTheConfigurationAndCompareExactly) {
  users_unit_.CreateDefaultUsers();
  // Only the name ignores case: "секрет-1" and a trailing blank are both refused. "user" has no
  // configured password here and keeps the empty one.
  struct Case {
    const char* name;
    const char* password;
    bool ok;
  } cases[] = {
      {"Admin", "Секрет-1", true}, {"admin", "", false}, {"admin", "секрет-1", false}, {"admin", "Секрет-1 ", false},
      {"designer", "d", true},     {"designer", "D", false}, {"user", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Login(c.name, c.password), c.ok) << c.name << "/" << c.password;
}

TEST_F(OMUsersTest, KindsComeFromIdentityAndBuiltInNamesAreRefused) {
  users_unit_.CreateDefaultUsers();
  // A kind is also the index of its user in DefaultUsers, so the loop relies on the kinds running
  // without gaps from 0 for system to 3 for user.
  for (int32_t kind = kUserKindSystem; kind <= kUserKindUser; ++kind) {
    const TIDO ido = IDOf(DefaultUsers[static_cast<size_t>(kind)].Name);
    EXPECT_EQ(InRead<int32_t>([&] { return TOMUser(ido).UserKind; }), kind);
  }
  // Identifier 0 stands for the system user, although no stored object is looked up by name here.
  EXPECT_EQ(InRead<std::string>([&] { return TOMUser(0).Name; }), "system");
  EXPECT_EQ(InRead<int32_t>([&] { return TOMUser(0).UserKind; }), kUserKindSystem);

  for (const char* name : {"Admin", "DESIGNER", "system", "uSer"}) {
    // Opened by hand so that the transaction can be dropped after the expected error; the refused
    // creation must not be committed.
    engine_->BeginModify();
    ExpectQX([&] { users_unit_.CreateUserObject(name, "p"); },
             std::string("Имя пользователя \"") + name + "\" зарезервировано для встроенного пользователя");
    engine_->EndModify(false);
  }
  // A user that takes a built-in name by a plain write does not get that kind.
  InModify([&] { users_unit_.CreateUserObject("guest", "p"); });
  // Looked up before the renaming below, since IDOf would no longer find "guest" afterwards.
  const TIDO guest = IDOf("guest");
  InModify([&] {
    SetCurrentObjectAction(guest);
    SetAttrString(kUserName, 0, "Designer");
  });
  EXPECT_EQ(InRead<int32_t>([&] { return TOMUser(guest).UserKind; }), kUserKindUser);
}

TEST_F(OMUsersTest, UserKindByNameIgnoresCase) {
  struct Case {
    // Whole names are compared: "admins" is not taken for "admin", and any name that is not built
    // in, the empty one included, gives kind 3.
    const char* name;
    int32_t kind;
  } cases[] = {{"Designer", 2}, {"SYSTEM", 0}, {"admin", 1}, {"user", 3}, {"guest", 3}, {"", 3}, {"admins", 3}};
  for (const Case& c : cases) EXPECT_EQ(TOMUsers::UserKindByName(c.name), c.kind) << c.name;
}

TEST_F(OMUsersTest, WithoutTheBuiltInOrderNobodyGetsABuiltInKind) {
  // The first user of the store is not "system": the oldest users are no built-in block.
  AddClearUser("designer", "");
  users_unit_.CreateDefaultUsers();  // the list is not empty: nothing is made
  ASSERT_EQ(users_unit_.UserIDs()->size(), 1u);
  const TIDO first = IDOf("designer");
  EXPECT_EQ(InRead<int32_t>([&] { return users_unit_.UserKindOf(first); }), kUserKindUser);
}

TEST_F(OMUsersTest, OnlyTheFirstUserOfANameInListOrderIsConsidered) {
  // Both creations succeed, since nothing here demands unique names. Lookup ignores case and stops
  // at the first match, so "second" is compared with Anna's password and refused.
  InModify([&] {
    users_unit_.CreateUserObject("Anna", "first");
    users_unit_.CreateUserObject("ANNA", "second");
  });
  const std::vector<TIDO> ids = *users_unit_.UserIDs();
  ASSERT_EQ(ids.size(), 2u);
  TIDO ido = 0;
  EXPECT_TRUE(Login("anna", "first", &ido));
  EXPECT_EQ(ido, ids[0]);
  EXPECT_FALSE(Login("anna", "second"));
}

TEST_F(OMUsersTest, AClearPasswordIsAcceptedOnceAndRewrittenAsAHash) {
  const TIDO ido = AddClearUser("old", "пароль");
  ASSERT_EQ(StoredPassword(ido), "пароль");

  // Differs only in the case of the first letter, which is enough for a clear password to be
  // refused.
  EXPECT_FALSE(Login("old", "Пароль"));
  EXPECT_EQ(StoredPassword(ido), "пароль");  // a failed login changes nothing

  TIDO found = 0;
  EXPECT_TRUE(Login("OLD", "пароль", &found));
  EXPECT_EQ(found, ido);
  const std::string stored = StoredPassword(ido);
  EXPECT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(Login("old", "пароль"));
  EXPECT_EQ(StoredPassword(ido), stored);  // a hash is kept as it is
  EXPECT_FALSE(Login("old", "пароль2"));
}

TEST_F(OMUsersTest, InAReadBlockHashesAreCheckedAndClearPasswordsRefused) {
  users_unit_.CreateDefaultUsers();
  const TIDO old = AddClearUser("old", "p");
  engine_->BeginRead();
  // Checking a hash needs no write, so it works inside a read block.
  EXPECT_TRUE(Login("admin", ""));
  EXPECT_FALSE(Login("admin", "x"));
  EXPECT_FALSE(Login("old", "p"));  // it could not be rewritten here
  engine_->EndRead();
  // Read after the block has ended, to show that the refused login left the text alone.
  EXPECT_EQ(StoredPassword(old), "p");
  EXPECT_TRUE(Login("old", "p"));  // outside the block it is, once
  EXPECT_TRUE(IsPasswordHash(StoredPassword(old)));
}

// The check before a data start: hashes and clear passwords are both verified, nothing is written.
TEST_F(OMUsersTest, VerifyingALoginWritesNothing) {
  users_unit_.CreateDefaultUsers();
  const TIDO old = AddClearUser("old", "p");
  struct TCase {
    const char* name;
    const char* password;
    TIDO expected;  // 0: refused
  };
  const TCase cases[] = {
      {"ADMIN", "", IDOf("admin")}, {"admin", "x", 0}, {"Old", "p", old}, {"old", "P", 0}, {"nobody", "", 0}};
  // The identifier must be 0 after a refusal, not that of the user whose name matched.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    TIDO found = 0;
    EXPECT_EQ(users_unit_.VerifyLogin(c.name, c.password, found), c.expected != 0);
    EXPECT_EQ(found, c.expected);
  }
  EXPECT_EQ(StoredPassword(old), "p");  // still in the clear: only Authorise rewrites it
}

TEST_F(OMUsersTest, TheUpgradeJoinsTheCallersTransaction) {
  const TIDO ido = AddClearUser("old", "p");
  engine_->BeginModify();
  // The login succeeds even though its rewrite is lost later. The password then stays in the
  // clear, and a later login can convert it.
  EXPECT_TRUE(Login("old", "p"));
  engine_->EndModify(false);  // the caller drops its transaction, and the rewrite with it
  EXPECT_EQ(StoredPassword(ido), "p");
}

TEST_F(OMUsersTest, NothingIsAuthorisedInANewDatabase) {
  users_unit_.CreateDefaultUsers();
  engine_->BeginModify();
  // Version 1 makes the open session count as one on a new database: the four users are stored,
  // yet no login passes. Their list may be null or empty, and both are accepted.
  ThreadContext()->SetDataVersion(1);
  EXPECT_FALSE(Login("admin", ""));
  EXPECT_TRUE(users_unit_.UserIDs() == nullptr || users_unit_.UserIDs()->empty());
  engine_->EndModify(false);
}

TEST_F(OMUsersTest, DefaultUsersAreMadeOnlyInAStoreWithoutUsers) {
  users_unit_.CreateDefaultUsers();
  // The second call finds four users and adds nothing; otherwise there would be eight.
  users_unit_.CreateDefaultUsers();
  EXPECT_EQ(users_unit_.UserIDs()->size(), 4u);
}

TEST(PasswordTexts, HashesVerifyAndClearTextsCompareExactly) {
  ::qx::personal::testing::TWorkFolder folder({"[users]", "PasswordHashLimits=min"});
  const std::string hash = HashPassword("секрет");
  EXPECT_TRUE(IsPasswordHash(hash));
  EXPECT_NE(HashPassword("секрет"), hash);  // salted
  // Stored text that is no hash is compared as it stands, so "abc" matches "abc" and empty matches
  // empty. The damaged hash must give a plain refusal, not an error.
  struct Case {
    std::string stored;
    const char* password;
    bool ok;
  } cases[] = {{hash, "секрет", true}, {hash, "Секрет", false}, {hash, "", false}, {"abc", "abc", true},
               {"abc", "abC", false},   {"abc", "abcd", false},  {"", "", true},    {"$argon2id$broken", "x", false}};
  for (const Case& c : cases) EXPECT_EQ(PasswordMatches(c.stored, c.password), c.ok) << c.stored << "/" << c.password;
}

// The cheapest hash cost is only for the builds with the tests: elsewhere "min" means the
// interactive cost.
TEST(PasswordTexts, TheCheapestHashCostNeedsABuildWithTheTests) {
  const TPasswordHashCost interactive{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
  const TPasswordHashCost cheapest{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
  // The setting ignores case but must be the whole word: "minimal", like an empty setting, falls
  // back to the interactive cost.
  struct Case {
    const char* setting;
    bool cheap_allowed;
    TPasswordHashCost cost;
  } cases[] = {{"min", true, cheapest},         {"MIN", true, cheapest},        {"min", false, interactive},
               {"interactive", true, interactive}, {"", true, interactive},   {"minimal", true, interactive}};
  for (const Case& c : cases)
    EXPECT_TRUE(PasswordHashCost(c.setting, c.cheap_allowed) == c.cost) << c.setting << "/" << c.cheap_allowed;
}

}  // namespace
}  // namespace qx
