// The users of an application: data objects of the system class "_____Users", each with a login
// name and a password, all listed on the model's root object (object 1) in the inverse attribute of
// the users class's super-object reference. TOMUsers (one global instance) looks users up, checks a
// login, names a user and creates the four built-in users in an empty store; TOMUser is the light
// view of one user.
//
// Passwords are never kept in the clear: the password attribute holds the self-describing Argon2id
// text "$argon2id$…" of libsodium (salted, slow), checked in constant time. A stored value without
// that prefix is a password of an older store kept in the clear: it is accepted once, compared in
// constant time, and rewritten as a hash in the same transaction.
//
// The kind of a user (system, admin, designer, user) comes from its identity, never from its name:
// the built-in users are the four users that the empty store got first, so they hold the four lowest
// user identifiers, with the built-in names in that order. No other user can take a built-in name
// (in any letter case), so no later user reaches those kinds. Logs on the channel "omUsers".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "platform/object.h"
#include "storage/obj_service.h"

namespace qx {

class TAtomCustomPath;
class TSysLog;
class TType;
class TAttr;

// The log channel "omUsers".
const TSysLog& UsersLog();

// GUIDs of the users class and its attributes.
constexpr const char* kUsersClassGUID = "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}";
constexpr const char* kUserNameAttrGUID = "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}";
// The password attribute's GUID (kUserPasswordAttrGUID) and its test IsSecretAttr live with the
// attributes (model/declared/decl_attrs.h), so that values mask it in their texts.
// The password attribute is read and written by TOMUsers alone (the login's check, the rewrite of
// a clear password, the built-in passwords the start gives): every other reader (scripts, the data
// sources' commands and pages, anything built on the tuple reader) gets nothing of it, and every
// other writer is refused with this text.
extern const char* const kSecretAttrRefused;  // "Пароль пользователя недоступен"
// True when a step of the path is the password attribute: each step's attribute is looked up in
// the type the step before leads to, from the given type on. Nil type: false.
bool PathNamesSecret(const TType* type, const TAtomCustomPath& path);
// The users' local variables object (an embedding relation of the users class).
constexpr const char* kUserVarsAttrGUID = "{27070BF3-5C2C-4D17-ADCC-1812BA9F392A}";

// User kinds: the index of a built-in user.
constexpr int32_t kUserKindSystem = 0;
constexpr int32_t kUserKindAdmin = 1;
constexpr int32_t kUserKindDesigner = 2;
constexpr int32_t kUserKindUser = 3;

struct TUserInf {
  std::string Name;
  std::string Password;
};
// "system", "admin", "designer", "user", in this order. The password each gets when created is
// the configuration's users\<name>password (empty by default).
extern const std::array<TUserInf, 4> DefaultUsers;

// --- password texts ---
// The Argon2id cost of new hashes: the interactive one, or, only where cheap hashes are allowed
// (a build with the tests), the cheapest when the setting says "min".
struct TPasswordHashCost {
  unsigned long long Ops = 0;
  size_t Mem = 0;
  bool operator==(const TPasswordHashCost&) const = default;
};
TPasswordHashCost PasswordHashCost(std::string_view setting, bool cheap_allowed);
// The Argon2id text of the password, at the cost users\PasswordHashLimits asks for; outside a
// build with the tests "min" is refused (logged once) and the interactive cost holds.
std::string HashPassword(std::string_view password);
// The stored text is a hash made by HashPassword (it starts with "$argon2id$").
bool IsPasswordHash(std::string_view stored);
// The password against a stored text: a hash is verified, a clear text compared in constant time
// (for its length).
bool PasswordMatches(std::string_view stored, std::string_view password);

// One user, read in the open block.
class TOMUser : public TObject {
public:
  // With an identifier: reads the name and derives the kind from the identity. With 0: "system",
  // kind 0.
  explicit TOMUser(TIDO ido);

  TIDO IDO = 0;
  std::string Name;
  int32_t UserKind = kUserKindUser;
};

class TOMUsers : public TObject {
public:
  // The users class and its attributes, looked up by GUID in the global declaration; nil when the
  // declaration has none.
  static TType* UserClass();
  static TAttr* NameAttr();
  static TAttr* PasswordAttr();
  // The inverse of the users class's super-object reference (an attribute of the root object).
  static TAttr* UserListAttr();

  // Checks the login. Outside any block it runs in a modify block of its own, inside a modify block
  // in a nested one (a rewrite joins the caller's transaction), inside a read-only block in that
  // block. False without a declaration or with data version 1. The first user whose name equals
  // the name without regard to case decides: true when its password matches (ido receives its
  // identifier); a later user of the same name is never considered. A matching clear password is
  // rewritten as a hash; in a read-only block it cannot be, so it is refused there (logged). Errors
  // pass on after the block is closed.
  bool Authorise(const std::string& name, const std::string& password, TIDO& ido);
  // The same check in a read block of its own, writing nothing: a matching password stored in
  // the clear is accepted and left as it is (the login's check before the data start, which
  // Authorise follows once it passed).
  bool VerifyLogin(const std::string& name, const std::string& password, TIDO& ido);
  // The identifiers of all users in list order; empty without a declaration or with data version
  // 1; nil when reading fails (logged). In a read block of its own.
  std::unique_ptr<std::vector<TIDO>> UserIDs();
  // The login name, in a read block of its own; "system" for 0.
  std::string UserName(TIDO ido);
  // The text of the user's desktop list (desktop form GUIDs, comma-separated), in the open block;
  // empty when the users class has no such attribute.
  std::string UserDesktops(TIDO ido);
  // The index of the name among the built-in names without regard to case; 3 for any other name.
  static int32_t UserKindByName(std::string_view name);
  // The kind of the user by its identity, in the open block: the built-in kind for a built-in
  // user, 3 for everyone else.
  int32_t UserKindOf(TIDO ido);
  // In a read block: when the user list has any element, nothing. Otherwise one modify session
  // creates the four built-in users with their configured passwords, committed at the end; any
  // failure ends it without commit and passes on.
  void CreateDefaultUsers();
  // Inside a running modify block: a new user object (the transaction object) with the name and
  // the password's hash. A name equal to a built-in name in any letter case raises.
  void CreateUserObject(const std::string& name, const std::string& password);

private:
  void CreateUser(const std::string& name, const std::string& password);
  // What a matching password stored in the clear does: rewritten as a hash, refused (a read-only
  // block cannot rewrite it), or accepted as it is (a check that writes nothing).
  enum TClearPassword { kClearRewritten, kClearRefused, kClearAccepted };
  bool AuthoriseIn(const std::string& name, const std::string& password, TIDO& ido, TClearPassword clear);
  // (identifier, name) of every user, in list order, in the open block.
  std::vector<std::pair<TIDO, std::string>> ReadUsers();
  bool HasDeclaration();
};

// The global instance (made on first use); the unit's initialization and finalization.
TOMUsers& OMUsers();
void InitOMUsersUnit();
void DoneOMUsersUnit();

}  // namespace qx
