// The DB module: how scripts read and change the object model. GET reads the value at a path of an
// object through the host's cached tuple reader and shows it to the script without copying; SET
// writes an atomic value and CREATE makes an object, each as a transaction action; TRANSREAD and
// TRANSWRITE run their BODY inside a read or write block of the transaction engine. GET, SET and
// CREATE open no block of their own: the script wraps them, or the host already holds one.
//
// The host says which object the script works on, which reader it reads through and which user the
// script's blocks run for by publishing a TFuncGetParams under kDBParamsItem in the script's
// context. A call that needs them where no host published them fails as an ordinary error (the
// script sees "Внутренняя ошибка скрипта"); the text naming the function and the missing item goes
// to the log channel "FunctionUnitDB", since the script's error drops it.
//
// Transaction errors of the read and of the actions reach the script as EScript with their own text.
// The users' password is no script's: GET of it reads nothing (nil) and SET of it fails with the
// script error kSecretAttrRefused (om_users.h), for every user the script acts for.
#pragma once

#include <cstdint>

#include "platform/object.h"
#include "script/core/contexts.h"

namespace qx {

class TAtomDataAddr;
class TCachedReader;
class TSysLog;

// The item a host publishes its TFuncGetParams under.
constexpr const char* kDBParamsItem = "funcs/get/params";

// The log channel "FunctionUnitDB".
const TSysLog& DBUnitLog();

// What the host tells the DB functions. Stored in the script's context (SetItem, local), which owns
// it; the reader and the address stay the host's and must outlive the script's run.
class TFuncGetParams : public TObject {
public:
  // GET reads through it; the values it keeps stay alive in the script values that hold them.
  TCachedReader* Reader = nullptr;
  // The object of GET and SET without OBJADDR (the host's current object).
  const TAtomDataAddr* ObjectAddr = nullptr;
  // The session's authenticated user: TRANSREAD and TRANSWRITE open their blocks for it, so a write
  // transaction the script commits records who made it (0 counts as the system).
  int32_t User = 0;
  // The type CREATE makes without IDT: the structure's type under the script functional, 0 under a
  // data source.
  int32_t DefaultTypeID = 0;
};

// The DB parameters a lookup of kDBParamsItem from the context finds; nil when none.
TFuncGetParams* FindDBParams(const TContext* context);

class TFuncUnitDB : public TFuncUnitCustom {
public:
  TFuncUnitDB() : TFuncUnitCustom("DB") {}

protected:
  // GET, SET, TRANSREAD, TRANSWRITE, CREATE, SUPEROBJ, ISREEXEC.
  void RegisterFunctions(TContext* context) override;
};

}  // namespace qx
