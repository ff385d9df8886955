/*
 * Finds the application's users in the object store, checks their logins and creates the built-in
 * ones. The class and its attributes are looked up by GUID, ReadUsers walks the root object's user
 * list, and AuthoriseIn compares the name and then the password, while its callers choose the kind
 * of block and what happens to a password stored in the clear. PasswordMatches verifies hashes and
 * remembers recent successes for a few seconds across threads. Methods that open no block of their
 * own need one opened by the caller, and ReadUsers also needs HasDeclaration to be true.
 */
#include "model/om/om_users.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_qactions.h"
#include "model/om/om_startup.h"
#include "model/om/om_variants.h"
#include "model/session/transaction_engine.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "platform/ansi_text.h"
#include "platform/clock.h"
#include "platform/format.h"

namespace qx {

namespace {

constexpr std::string_view kHashPrefix = "$argon2id$";

// The cheapest hash cost is for the test programs: a build without them refuses it.
#ifdef QX_TEST_BUILD
constexpr bool kCheapHashesAllowed = true;
#else
constexpr bool kCheapHashesAllowed = false;
#endif

// sodium_init may be called repeatedly and reports an earlier initialization with a positive
// result, so only a negative one is a failure. Hashing and checking both call this first and so
// depend on no start-up order.
void InitSodium() {
  if (sodium_init() < 0) RaiseError("Не удалось инициализировать библиотеку libsodium");
}

// A thread without a session context counts as not being at the initial version.
bool InitialVersion() {
  TSessionContext* context = ThreadContext();
  return context != nullptr && context->IsInitialVersion();
}

std::unique_ptr<TOMUsers> g_users;

}  // namespace

const TSysLog& UsersLog() {
  static const TSysLog log("omUsers");
  return log;
}

// The position in this array is the user kind, and UserKindOf also expects the built-in users to
// have been created in this order. Reordering it would change the kinds of users in existing
// stores.
const std::array<TUserInf, 4> DefaultUsers = {{{"system", ""}, {"admin", ""}, {"designer", ""}, {"user", ""}}};

// --- password texts ---

TPasswordHashCost PasswordHashCost(std::string_view setting, bool cheap_allowed) {
  if (cheap_allowed && AnsiSameText(setting, "min")) return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

// The salt is random, so hashing the same password twice gives two different texts; a password can
// be checked only through PasswordMatches, never by comparing two results of this function.
std::string HashPassword(std::string_view password) {
  InitSodium();
  const std::string setting = QXGlobalInfo().PasswordHashLimits();
  const TPasswordHashCost cost = PasswordHashCost(setting, kCheapHashesAllowed);
  if (!kCheapHashesAllowed && AnsiSameText(setting, "min")) {
    // Every new hash passes here, but the flag lets the message through once per process.
    static std::once_flag warned;
    std::call_once(warned, [] {
      UsersLog().Write("users\\PasswordHashLimits=min допустим только в сборке с тестами: пароли хэшируются "
                       "с параметрами interactive");
    });
  }
  // STRBYTES includes the terminating zero, which is where the string made below ends.
  char text[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(text, password.data(), password.size(), cost.Ops, cost.Mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    RaiseError("Не удалось вычислить хэш пароля");
  return std::string(text);
}

// A text shorter than the prefix yields a shorter piece, which compares unequal, so it counts as a
// clear password.
bool IsPasswordHash(std::string_view stored) { return stored.substr(0, kHashPrefix.size()) == kHashPrefix; }

namespace {

// The hashes a login has just verified. One login checks its password at three places (the login
// plug-in against the store as it stands, the data start, the server session), each at the
// hash's full cost; a pair that verified a moment ago is taken at once. The memory keeps no
// password: only a digest of the pair keyed with a random key of the process, for a few seconds.
class TVerifiedPasswords {
public:
  static constexpr uint32_t kKeepMs = 10000;

  // The digest is computed before the lock is taken, which keeps the locked part short. The loop
  // goes on after a hit instead of returning early. With kKeepMs at 10000, a pair noted at tick
  // 50000 is held up to tick 59999.
  bool Holds(std::string_view stored, std::string_view password) {
    const TDigest digest = DigestOf(stored, password);
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t now = GetTickCount();
    bool held = false;
    for (const TEntry& entry : entries_)
      if (TicksElapsed(entry.at, now) < kKeepMs && sodium_memcmp(entry.digest.data(), digest.data(), digest.size()) == 0)
        held = true;
    return held;
  }
  // The four slots are used in turn, so a fifth success overwrites the oldest one even if it is
  // still fresh; that login merely pays the full hash cost again.
  void Note(std::string_view stored, std::string_view password) {
    const TDigest digest = DigestOf(stored, password);
    std::lock_guard<std::mutex> guard(lock_);
    entries_[next_] = {digest, GetTickCount()};
    next_ = (next_ + 1) % entries_.size();
  }

private:
  using TDigest = std::array<unsigned char, crypto_generichash_BYTES>;
  struct TEntry {
    TDigest digest{};
    uint32_t at = 0;
  };
  // The stored text is part of the digest, so once a password is rewritten its earlier entry no
  // longer matches. The key is made on the first call and must then stay the same, or no noted
  // pair would be found again.
  TDigest DigestOf(std::string_view stored, std::string_view password) {
    std::call_once(key_made_, [this] { randombytes_buf(key_.data(), key_.size()); });
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), crypto_generichash_BYTES);
    // Lengths first, so that no other pair gives the same bytes.
    const uint64_t lengths[2] = {stored.size(), password.size()};
    // Without the lengths, "ab" with "c" and "a" with "bc" would both feed "abc"; with them the
    // input starts with 2, 1 or with 1, 2.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(lengths), sizeof lengths);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
    TDigest digest;
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
  }

  std::once_flag key_made_;
  std::array<unsigned char, crypto_generichash_KEYBYTES> key_{};
  std::mutex lock_;
  // Entries older than kKeepMs count for nothing; a fresh one is never taken by a stale.
  std::array<TEntry, 4> entries_{};
  size_t next_ = 0;
};

TVerifiedPasswords& VerifiedPasswords() {
  static TVerifiedPasswords* verified = new TVerifiedPasswords;  // never destroyed: logins may end late
  return *verified;
}

}  // namespace

// The form of the stored text decides the path: a hash is looked up among the recent successes and
// then verified at full cost, anything else is compared byte by byte.
bool PasswordMatches(std::string_view stored, std::string_view password) {
  InitSodium();
  if (IsPasswordHash(stored)) {
    if (VerifiedPasswords().Holds(stored, password)) return true;
    const std::string text(stored);  // the verifier reads a terminated text
    const bool matches = crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
    // Only successes are noted, so a wrong password costs a full verification on each try.
    if (matches) VerifiedPasswords().Note(stored, password);
    return matches;
  }
  // sodium_memcmp reads the same number of bytes from both texts, so unequal lengths must be
  // turned away first.
  if (stored.size() != password.size()) return false;
  return stored.empty() || sodium_memcmp(stored.data(), password.data(), stored.size()) == 0;
}

// --- TOMUser ---

TOMUser::TOMUser(TIDO ido) : IDO(ido) {
  // Identifier 0 has no stored object, so it is answered without touching the store.
  if (ido == 0) {
    Name = DefaultUsers[kUserKindSystem].Name;
    UserKind = kUserKindSystem;
    return;
  }
  std::unique_ptr<TStructVal> value = TStructVal::CreateByID(ido);
  TAttr* name_attr = TOMUsers::NameAttr();
  if (name_attr == nullptr) RaiseError("not assigned(TOMUsers.NameAttr)");
  AttrText(*value, name_attr->IDA, 0, Name);
  // UserKindOf reads the whole user list, so making many TOMUser objects reads that list once for
  // each.
  UserKind = OMUsers().UserKindOf(ido);
}

const char* const kSecretAttrRefused = "Пароль пользователя недоступен";

// Steps are numbered from 1. The secret attribute counts at any position, not just the last, and
// an attribute unknown to the current type ends the search with false.
bool PathNamesSecret(const TType* type, const TAtomCustomPath& path) {
  for (int32_t i = 1; type != nullptr && i <= path.StepCount(); ++i) {
    TAttr* attr = AttrOfType(type, static_cast<int32_t>(path.StepAttr(i)));
    if (attr == nullptr) return false;
    if (IsSecretAttr(attr)) return true;
    // The value type of this step is where the next step's attribute is looked up; a nil type ends
    // the loop.
    type = attr->ValueType();
  }
  return false;
}

// --- TOMUsers ---

TType* TOMUsers::UserClass() {
  TDeclaration* decl = MDecl();
  return decl == nullptr ? nullptr : decl->Types->FindByGUID(kUsersClassGUID);
}

TAttr* TOMUsers::NameAttr() {
  TType* type = UserClass();
  return type == nullptr ? nullptr : type->FindAttrByGUID(kUserNameAttrGUID);
}

TAttr* TOMUsers::PasswordAttr() {
  TType* type = UserClass();
  return type == nullptr ? nullptr : type->FindAttrByGUID(kUserPasswordAttrGUID);
}

// Goes from the users class to its super-object reference and from there to the paired attribute;
// a missing link on the way gives nil.
TAttr* TOMUsers::UserListAttr() {
  TType* type = UserClass();
  TAttr* super_ref = type == nullptr ? nullptr : type->SuperObjectAttr();
  return super_ref == nullptr ? nullptr : super_ref->PairedAttr;
}

// ReadUsers and AuthoriseIn dereference these three attributes unchecked, so callers ask this
// first.
bool TOMUsers::HasDeclaration() {
  return NameAttr() != nullptr && PasswordAttr() != nullptr && UserListAttr() != nullptr;
}

std::vector<std::pair<TIDO, std::string>> TOMUsers::ReadUsers() {
  std::vector<std::pair<TIDO, std::string>> users;
  std::unique_ptr<TStructVal> root = TStructVal::CreateByID(1);
  std::unique_ptr<TCustomVal> read = root->ReadAttr(UserListAttr()->IDA, 0);
  auto* list = dynamic_cast<TListVal*>(read.get());
  // The walk has not begun at this point, so there is nothing to release yet.
  if (list == nullptr || list->Count() == 0) return users;
  const int32_t name_ida = NameAttr()->IDA;
  try {
    for (list->First(); list->OnElement(); list->Next(false)) {
      auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      // Entries that hold no object address, or the address 0, are skipped, so the result can be
      // shorter than the list.
      if (address == nullptr || address->ObjectID() == 0) continue;
      const TIDO ido = address->ObjectID();
      std::unique_ptr<TStructVal> user = TStructVal::CreateByID(ido);
      std::string name;
      AttrText(*user, name_ida, 0, name);
      users.emplace_back(ido, std::move(name));
    }
  } catch (...) {
    // Reading a user can raise in the middle of the walk, so the list is released on this path as
    // well as after the loop.
    list->Release();
    throw;
  }
  list->Release();
  return users;
}

bool TOMUsers::Authorise(const std::string& name, const std::string& password, TIDO& ido) {
  TSessionContext* context = ThreadContext();
  // A context outside a modify session means a read-only block, where a clear password cannot be
  // rewritten; without a context the modify block below is opened.
  if (context != nullptr && !context->InModify()) return AuthoriseIn(name, password, ido, kClearRefused);
  bool matches = false;
  {
    TModifyBlock block(InstalledTransactionEngine());
    matches = AuthoriseIn(name, password, ido, kClearRewritten);
  }
  return matches;
}

// kClearAccepted keeps AuthoriseIn away from its writing branch, which is why a read block is
// enough.
bool TOMUsers::VerifyLogin(const std::string& name, const std::string& password, TIDO& ido) {
  bool matches = false;
  {
    TReadBlock read(InstalledTransactionEngine());
    matches = AuthoriseIn(name, password, ido, kClearAccepted);
  }
  return matches;
}

// ido is set only on success; on false it keeps the caller's value. The test for a declaration
// comes first because the lines after it dereference the attributes.
bool TOMUsers::AuthoriseIn(const std::string& name, const std::string& password, TIDO& ido, TClearPassword clear) {
  if (!HasDeclaration() || InitialVersion()) return false;
  for (const auto& [user, user_name] : ReadUsers()) {
    if (!AnsiSameText(user_name, name)) continue;
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(user);
    std::string stored;
    AttrText(*value, PasswordAttr()->IDA, 0, stored);
    if (!PasswordMatches(stored, password)) return false;
    // Reached only after the password has matched, so a failed login never changes the stored
    // text.
    if (!IsPasswordHash(stored) && clear != kClearAccepted) {
      // A clear password is good for one login only, the one that rewrites it.
      if (clear == kClearRefused) {
        UsersLog().Write(Format("Пароль пользователя %s хранится открытым текстом и не может быть заменен "
                                "хэшем в блоке чтения: вход отклонен",
                                user_name.c_str()));
        return false;
      }
      // SetAttrString names no object, so the user's object has to be made current first.
      SetCurrentObjectAction(user);
      SetAttrString(PasswordAttr()->IDA, 0, HashPassword(password));
      UsersLog().Write(Format("Пароль пользователя %s записан заново в виде хэша", user_name.c_str()));
    }
    ido = user;
    return true;
  }
  return false;
}

std::unique_ptr<std::vector<TIDO>> TOMUsers::UserIDs() {
  auto ids = std::make_unique<std::vector<TIDO>>();
  try {
    // Opened inside the try, so a failure to open the block also ends in the logged nil. Callers
    // must tell nil, a failed read, from an empty vector, no users.
    TReadBlock read(InstalledTransactionEngine());
    if (HasDeclaration() && !InitialVersion())
      for (const auto& user : ReadUsers()) ids->push_back(user.first);
  } catch (const std::exception& e) {
    UsersLog().Write(std::string("Не удалось прочитать список пользователей: ") + e.what());
    return nullptr;
  }
  return ids;
}

std::string TOMUsers::UserName(TIDO ido) {
  if (ido == 0) return DefaultUsers[kUserKindSystem].Name;
  std::string name;
  {
    TReadBlock read(InstalledTransactionEngine());
    TAttr* name_attr = NameAttr();
    if (name_attr == nullptr) RaiseError("not assigned(TOMUsers.NameAttr)");
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(ido);
    AttrText(*value, name_attr->IDA, 0, name);
  }
  return name;
}

std::string TOMUsers::UserDesktops(TIDO ido) {
  TType* type = UserClass();
  TAttr* attr = type == nullptr ? nullptr : type->FindAttrByGUID(sysguid::kUserDesktops);
  std::string text;
  // Identifier 0 has no object to read and so gives the empty text too.
  if (attr == nullptr || ido == 0) return text;
  std::unique_ptr<TStructVal> value = TStructVal::CreateByID(ido);
  AttrText(*value, attr->IDA, 0, text);
  return text;
}

// The array index is the answer: "Designer" gives 2, "anna" gives 3. This looks at the name alone;
// UserKindOf is the one that goes by identity.
int32_t TOMUsers::UserKindByName(std::string_view name) {
  for (size_t k = 0; k < DefaultUsers.size(); ++k)
    if (AnsiSameText(DefaultUsers[k].Name, name)) return static_cast<int32_t>(k);
  return kUserKindUser;
}

// Identifier 0 gives 3 here, although TOMUser treats it as the system user; its constructor
// handles 0 before it would call this.
int32_t TOMUsers::UserKindOf(TIDO ido) {
  if (ido == 0 || !HasDeclaration()) return kUserKindUser;
  std::vector<std::pair<TIDO, std::string>> users = ReadUsers();
  // With fewer than four users the built-in set cannot be complete, and the loops below index the
  // first four entries.
  if (users.size() < DefaultUsers.size()) return kUserKindUser;
  // ReadUsers gives list order, while the rule needs ascending identifiers. With identifiers 12,
  // 10, 13, 11 and 20, sorting puts 10 to 13 first: if they carry the built-in names in order, 12
  // is kind 2 and 20 is kind 3.
  std::sort(users.begin(), users.end());
  // The four oldest users are the built-in ones only while they still carry the built-in names in
  // creation order; otherwise nobody gets a built-in kind.
  for (size_t k = 0; k < DefaultUsers.size(); ++k)
    if (!AnsiSameText(users[k].second, DefaultUsers[k].Name)) return kUserKindUser;
  for (size_t k = 0; k < DefaultUsers.size(); ++k)
    if (users[k].first == ido) return static_cast<int32_t>(k);
  return kUserKindUser;
}

void TOMUsers::CreateDefaultUsers() {
  TTransactionEngine& engine = InstalledTransactionEngine();
  bool any = true;
  {
    TReadBlock read(engine);
    // A missing declaration counts as having users, so the method returns quietly instead of
    // raising in CreateUser.
    any = !HasDeclaration() || ObjAttrListCount(1, UserListAttr()->IDA, 0) > 0;
  }
  if (any) return;

  TModifyBlock block(engine);
  // One block covers all four, so that no partial set is committed. The order of creation matters
  // to UserKindOf, and CreateUser is called directly because CreateUserObject refuses exactly
  // these names.
  for (const TUserInf& user : DefaultUsers) CreateUser(user.Name, QXGlobalInfo().BuiltInUserPassword(user.Name));
}

// The check comes before anything is created, so a refused name leaves no object behind.
void TOMUsers::CreateUserObject(const std::string& name, const std::string& password) {
  for (const TUserInf& user : DefaultUsers)
    if (AnsiSameText(user.Name, name))
      RaiseError(Format("Имя пользователя \"%s\" зарезервировано для встроенного пользователя", name.c_str()));
  CreateUser(name, password);
}

void TOMUsers::CreateUser(const std::string& name, const std::string& password) {
  TType* type = UserClass();
  if (type == nullptr || !HasDeclaration()) RaiseError("not assigned(TOMUsers.UserClass)");
  TIDO ido = 0;
  // Creation must come first: it makes the new object the current one, to which the two attribute
  // writes then go.
  RequireAction(CreateObjectAction(type, ido), "Создание пользователя " + name);
  RequireAction(SetAttrString(NameAttr()->IDA, 0, name), "Имя пользователя " + name);
  RequireAction(SetAttrString(PasswordAttr()->IDA, 0, HashPassword(password)), "Пароль пользователя " + name);
}

// InitOMUsersUnit makes the instance during start-up; a call after DoneOMUsersUnit would make a
// fresh one.
TOMUsers& OMUsers() {
  if (!g_users) g_users = std::make_unique<TOMUsers>();
  return *g_users;
}

void InitOMUsersUnit() {
  UsersLog();
  OMUsers();
}

void DoneOMUsersUnit() { g_users.reset(); }

}  // namespace qx
