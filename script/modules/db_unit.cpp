#include "script/modules/db_unit.h"

#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_data_reader.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"
#include "model/values/values.h"
#include "platform/format.h"
#include "script/core/typed_decl.h"

namespace qx {

namespace {

// The data object of the superobject: the first reserved object identifier.
constexpr uint32_t kSuperObjectID = 1;

// The DB parameters a call needs; without them the call fails, and the log says why (the script
// only sees the internal error).
TFuncGetParams& RequireParams(const TContext* context, std::string_view function) {
  TFuncGetParams* params = FindDBParams(context);
  if (params == nullptr) {
    const std::string text = Format("DB::%s: хост скрипта не опубликовал параметры DB (\"%s\")", function, kDBParamsItem);
    DBUnitLog().Write(text);
    RaiseError(text);
  }
  return *params;
}

// The step's answer; a transaction error becomes a script error with the same text and no position
// (the enclosing call gives it its own).
template <class F>
auto ScriptErrorsFrom(F&& step) {
  try {
    return step();
  } catch (const ETransactError& e) {
    throw EScript(e.Message(), 0);
  }
}

// The atom of an atom value; nil or another value raises the invalid-cast error.
TAtomValue* AtomOf(const TValue* value) {
  TValueAtomCustom* atom_value = value == nullptr ? nullptr : const_cast<TValue*>(value)->AsAtomValue();
  if (atom_value == nullptr) RaiseInvalidCast();
  return atom_value->GetAtom();
}

// The atom as exactly the class T; anything else raises the invalid-cast error.
template <class T>
const T& AtomArg(const TValue* value) {
  const T* atom = AtomAs<T>(AtomOf(value));
  if (atom == nullptr) RaiseInvalidCast();
  return *atom;
}

// The address OBJADDR evaluated to when the call gives it (nil is no address), else the host's
// current object.
const TAtomDataAddr& ObjectOf(const TParams& params, const TValue* address_value, const TContext* context,
                              std::string_view function) {
  if (params.Find("OBJADDR") != nullptr) return AtomArg<TAtomDataAddr>(address_value);
  const TAtomDataAddr* address = RequireParams(context, function).ObjectAddr;
  if (address == nullptr) RaiseErrorFmt("DB::%s: хост скрипта не указал объект", function);
  return *address;
}

// A value cell over a copy of the argument's atom; nil when the argument is absent or nil.
std::unique_ptr<TAtomVal> ParamCell(const TParams& params, std::string_view name, TContext* context) {
  TValuePtr<> value = TFunctionDecl::EvalParam(params, name, context);
  if (value == nullptr) return nullptr;
  return std::make_unique<TAtomVal>(TAtomValue::Clone(AtomOf(value.get())));
}

class TFD_Get : public TTypedFunctionDecl {
public:
  TFD_Get()
      : TTypedFunctionDecl("GET",
                           "Получение значения из базы. По умолчанию идет обращение к объекту в переменной "
                           "$__curobject.",
                           {"PATH", "OBJADDR", "OUTFUNC", "PARAM1", "PARAM2"}, {{"PATH", AtomType("TAtomPath")}},
                           NoType(), AnyType()) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> path_value = EvalParam(params, "PATH", context);
    const TAtomPath& path = AtomArg<TAtomPath>(path_value.get());
    TValuePtr<> address_value = EvalParam(params, "OBJADDR", context);
    TFuncGetParams& db = RequireParams(context, "GET");
    const TAtomDataAddr& address = ObjectOf(params, address_value.get(), context, "GET");
    TValuePtr<> func_value = EvalParam(params, "OUTFUNC", context);
    const int32_t func_id = ScriptValueInt(func_value.get());
    const std::unique_ptr<TAtomVal> far_value = ParamCell(params, "PARAM1", context);
    const std::unique_ptr<TAtomVal> near_value = ParamCell(params, "PARAM2", context);
    if (db.Reader == nullptr) RaiseError("DB::GET: хост скрипта не дал читателя");
    TSharedObj* holder = ScriptErrorsFrom(
        [&] { return db.Reader->ReadShared(address, path, far_value.get(), near_value.get(), func_id); });
    TObject* read = holder == nullptr ? nullptr : holder->GetObject();
    if (read == nullptr) return nullptr;
    if (dynamic_cast<TAtomVal*>(read) != nullptr) return MakeValue<TValueAtomOM>(TSharedObj::CreateShared(holder));
    if (dynamic_cast<TListVal*>(read) != nullptr) return MakeValue<TValueListOM>(TSharedObj::CreateShared(holder));
    RaiseError("Прочитано не поддерживаемое значение");
  }
};

class TFD_Set : public TTypedFunctionDecl {
public:
  TFD_Set()
      : TTypedFunctionDecl("SET", "Запись значения в базу.", {"PATH", "VALUE", "OBJADDR", "OUTFUNC"},
                           {{"PATH", AtomType("TAtomPath")},
                            {"VALUE", AtomType()},
                            {"OBJADDR", AtomType("TAtomDataAddr")},
                            {"OUTFUNC", AtomType("TAtomFloat")}},
                           NoType(), AtomType()) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> path_value = EvalParam(params, "PATH", context);
    const TAtomPath& path = AtomArg<TAtomPath>(path_value.get());
    TValuePtr<> address_value = EvalParam(params, "OBJADDR", context);
    const TAtomDataAddr& address = ObjectOf(params, address_value.get(), context, "SET");
    TValuePtr<> value = EvalParam(params, "VALUE", context);
    const TAtomValue* atom = value == nullptr ? nullptr : AtomOf(value.get());
    TValuePtr<> func_value = EvalParam(params, "OUTFUNC", context);
    const int32_t func_id = ScriptValueInt(func_value.get());

    TTransactionEngine& engine = InstalledTransactionEngine();
    TActionDObjSetCurrent current;
    current.SetAddress(CloneDataAddr(&address));
    ScriptErrorsFrom([&] { return engine.ExecuteAction(current); });
    // A script never sets a user's password: that is TOMUsers's alone.
    if (PathNamesSecret(TStructVal::CreateFor(address)->Type(), path)) throw EScript(kSecretAttrRefused, 0);
    TActionSetAtomValue set;
    set.SetValue(ClonePath(&path));
    set.SetData(TAtomValue::DataPointer(atom), TAtomValue::DataSize(atom));  // no atom: an empty value
    set.OutFunc = func_id;
    ScriptErrorsFrom([&] { return engine.ExecuteAction(set); });
    return value;
  }
};

class TFD_CreateObject : public TTypedFunctionDecl {
public:
  TFD_CreateObject()
      : TTypedFunctionDecl("CREATE", "Создание нового объекта", {"IDT"}, {{"IDT", AtomType("TAtomFloat")}}, NoType(),
                           AtomType("TAtomDataAddr")) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    int32_t type_id = 0;
    if (params.Find("IDT") != nullptr) {
      TValuePtr<> idt = EvalParam(params, "IDT", context);
      type_id = ScriptValueInt(idt.get());
    } else {
      type_id = RequireParams(context, "CREATE").DefaultTypeID;
    }
    TActionCreateNewObject action;
    action.SetTypeID(type_id);
    ScriptErrorsFrom([&] { return InstalledTransactionEngine().ExecuteAction(action); });
    return MakeValue<TValueAtom>(TAtomDataAddr::CreateFor(static_cast<uint32_t>(action.IDO)));
  }
};

// BODY in the caller's context inside a read block the engine opens for the host's user; the block
// is closed however BODY ends.
class TFD_TransRead : public TTypedFunctionDecl {
public:
  TFD_TransRead()
      : TTypedFunctionDecl("TRANSREAD",
                           "Исполнение BODY внутри транзакции на чтение. Возвращает результат исполнения BODY.",
                           {"BODY"}, {{"BODY", AnyType()}}, NoType(), AnyType()) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TReadBlock read(InstalledTransactionEngine(), RequireParams(context, "TRANSREAD").User);
    return EvalParam(params, "BODY", context);
  }
};

// BODY inside a write block for the host's user: committed when BODY ends, rolled back before a
// failure of BODY goes on. RETURN, BREAK and CONTINUE end BODY without failing it, so they commit.
class TFD_TransWrite : public TTypedFunctionDecl {
public:
  TFD_TransWrite()
      : TTypedFunctionDecl("TRANSWRITE",
                           "Исполнение BODY внутри транзакции на запись. Возвращает результат исполнения BODY.",
                           {"BODY"}, {{"BODY", AnyType()}}, NoType(), AnyType()) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TTransactionEngine& engine = InstalledTransactionEngine();
    TModifyBlock write(engine, RequireParams(context, "TRANSWRITE").User);
    try {
      return EvalParam(params, "BODY", context);
    } catch (const EScriptHidden&) {
      write.Commit();  // a control-flow exit ends BODY without failing it
      throw;
    }
  }
};

class TFD_SuperObjectAddr : public TTypedFunctionDecl {
public:
  TFD_SuperObjectAddr()
      : TTypedFunctionDecl("SUPEROBJ", "Адрес суперобъекта. ", {}, {}, NoType(), AtomType("TAtomDataAddr")) {}
  TValuePtr<> Execute(TContext*, const TParams&) override {
    return MakeValue<TValueAtom>(TAtomDataAddr::CreateFor(kSuperObjectID));
  }
};

class TFD_isReexec : public TTypedFunctionDecl {
public:
  TFD_isReexec()
      : TTypedFunctionDecl("ISREEXEC", "Флаг переисполнения транзакций.", {}, {}, NoType(), AtomType("TAtomLogic")) {}
  TValuePtr<> Execute(TContext*, const TParams&) override {
    return MakeValue<TValueAtom>(TAtomLogic::CreateFrom(QXGlobalInfo().Replaying.load() != 0));
  }
};

}  // namespace

const TSysLog& DBUnitLog() {
  static const TSysLog log("FunctionUnitDB");
  return log;
}

TFuncGetParams* FindDBParams(const TContext* context) {
  return context == nullptr ? nullptr : dynamic_cast<TFuncGetParams*>(context->Find(kDBParamsItem));
}

void TFuncUnitDB::RegisterFunctions(TContext* context) {
  DeclareFunction(context, std::make_unique<TFD_Get>());
  DeclareFunction(context, std::make_unique<TFD_Set>());
  DeclareFunction(context, std::make_unique<TFD_TransRead>());
  DeclareFunction(context, std::make_unique<TFD_TransWrite>());
  DeclareFunction(context, std::make_unique<TFD_CreateObject>());
  DeclareFunction(context, std::make_unique<TFD_SuperObjectAddr>());
  DeclareFunction(context, std::make_unique<TFD_isReexec>());
}

}  // namespace qx
