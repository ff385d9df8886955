/*
 * Implements the script functions that work on list values. Each call evaluates LIST first,
 * through shared helpers that settle what a nil list means, then the remaining parameters, and
 * then uses the operations of TValueListCustom. DELETE, INSERT and PUSH change the list they were
 * given and return that same list, while POP and EXTRACT return the element they removed. INDEXOF
 * is the exception in evaluation: its condition is run once per element tried, in a child context.
 */
#include "script/modules/list_unit.h"

#include <memory>
#include <string_view>

#include "script/core/typed_decl.h"
#include "script/system/call_plans.h"

namespace qx {

namespace {

// Every function but NEW answers any; the parameters not named give no constraint.
class TListFunction : public TTypedFunctionDecl {
public:
  TListFunction(std::string_view name, std::string_view description, std::vector<std::string> params,
                std::vector<TParamType> types)
      : TTypedFunctionDecl(name, description, std::move(params), std::move(types), NoType(), AnyType()) {}
};

const TParamType kList{"LIST", ListType()};
const TParamType kNum{"NUM", AtomType("TAtomFloat")};

// The element as a function gives it: nil stays nil, anything else is evaluated in the context (an
// atom or a list is itself, with one more reference).
TValuePtr<> Take(TValue* element, TContext* context) { return TFunctionDecl::EvalArg(element, context); }

// LIST evaluated; nil when absent or nil, else it must be a list.
TValuePtr<> ListArg(const TParams& params, TContext* context) {
  // ListValueOf is called only for its check, so a value of another kind fails here, before the
  // caller evaluates its other parameters. Nil passes, because callers treat it differently: COUNT
  // gives 0, INDEXOF gives -1, INSERT and PUSH start a new list, and the others that take LIST
  // fail in RequireList.
  TValuePtr<> list = TFunctionDecl::EvalParam(params, "LIST", context);
  if (list != nullptr) ListValueOf(list.get());
  return list;
}

// LIST evaluated, which must be a list (absent or nil: the invalid-cast error).
TValueListCustom* RequireList(const TValuePtr<>& list) { return ListValueOf(list.get()); }

// LIST evaluated, or a new empty simple list when it is absent or nil.
TValuePtr<> ListOrNew(const TParams& params, TContext* context) {
  // A new list is known only to the caller of this helper. Pushing 5 to a nil list therefore
  // returns a one-element list, but a variable that held nil stays nil unless the script assigns
  // the result to it.
  TValuePtr<> list = ListArg(params, context);
  if (list == nullptr) return MakeValue<TValueListSimple>();
  return list;
}

// Brings a script number to a whole index: 1.9 becomes 1 and -0.5 becomes 0. No range is checked
// here; the index goes to the list operation as it is.
int32_t NumberArg(const TParams& params, std::string_view name, TContext* context) {
  TValuePtr<> number = TFunctionDecl::EvalParam(params, name, context);
  return ScriptValueInt(number.get());
}

class TFD_ListCount : public TListFunction {
public:
  TFD_ListCount()
      : TListFunction("COUNT", "Возвращает количество элементов списка LIST.", {"LIST"}, {kList}) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListArg(params, context);
    return NewFloatValue(list == nullptr ? 0 : list->AsListValue()->Count());
  }
};

class TFD_ListDelete : public TListFunction {
public:
  TFD_ListDelete()
      : TListFunction("DELETE",
                      "Удаление NUM-элемента списка LIST. Нумерация элементов списка начинается с нуля. Возвращает "
                      "сам список.",
                      {"LIST", "NUM"}, {kList, kNum}) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListArg(params, context);
    // The number is evaluated before RequireList runs, so with a nil list any effect of the NUM
    // expression has already happened when the call fails.
    const int32_t index = NumberArg(params, "NUM", context);
    RequireList(list)->Delete(index);
    return list;
  }
};

class TFD_ListGet : public TListFunction {
public:
  TFD_ListGet()
      : TListFunction("GET",
                      "Получение NUM-элемента списка LIST. Нумерация элементов списка начинается с нуля.",
                      {"LIST", "NUM"}, {kList, kNum}) {
    PlanKind = opElement;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListArg(params, context);
    const int32_t index = NumberArg(params, "NUM", context);
    // The local holder keeps the list alive while the element is taken, which matters when LIST is
    // a temporary result that nothing else refers to.
    return Take(RequireList(list)->Item(index), context);
  }
};

class TFD_ListInsert : public TListFunction {
public:
  TFD_ListInsert()
      : TListFunction("INSERT", "Вставка значения VALUE в список LIST в позицию POS. Возвращается список LIST.",
                      {"LIST", "POS", "VALUE"}, {kList, {"POS", AtomType("TAtomFloat")}, {"VALUE", AnyType()}}) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListOrNew(params, context);
    const int32_t index = NumberArg(params, "POS", context);
    // VALUE is evaluated last, after LIST and POS, and before Insert is entered; if it fails, the
    // list has not been changed by this call.
    list->AsListValue()->Insert(index, EvalParam(params, "VALUE", context));
    return list;
  }
};

class TFD_ListPop : public TListFunction {
public:
  TFD_ListPop() : TListFunction("POP", "Извлечение последнего значения из списка LIST.", {"LIST"}, {kList}) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListArg(params, context);
    TValueListCustom* items = RequireList(list);
    const int32_t last = items->Count() - 1;
    // The element must be taken before Delete: the holder has its own reference, so the value
    // outlives its removal from the list. This order also leaves the list untouched when
    // evaluating the element fails. With three elements, last is 2, and the list is left with
    // elements 0 and 1.
    TValuePtr<> taken = Take(items->Item(last), context);
    items->Delete(last);
    return taken;
  }
};

class TFD_ListPush : public TListFunction {
public:
  TFD_ListPush()
      : TListFunction("PUSH", "Добавление значения VALUE в конец списка LIST. Возвращается список LIST.",
                      {"LIST", "VALUE"}, {kList, {"VALUE", AnyType()}}) {
    PlanKind = opAppend;
  }
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListOrNew(params, context);
    list->AsListValue()->Add(EvalParam(params, "VALUE", context));
    return list;
  }
};

class TFD_ListExtract : public TListFunction {
public:
  TFD_ListExtract()
      : TListFunction("EXTRACT",
                      "Извлечение NUM-элемента из списка LIST. Нумерация с нуля. Возвращается извлеченный элемент.",
                      {"LIST", "NUM"}, {kList, kNum}) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListArg(params, context);
    const int32_t index = NumberArg(params, "NUM", context);
    TValueListCustom* items = RequireList(list);
    // Same order as in POP: take first, then delete, so that the returned value does not depend on
    // the list's reference.
    TValuePtr<> taken = Take(items->Item(index), context);
    items->Delete(index);
    return taken;
  }
};

// The index of the first element for which COND holds, with the element as the variable CUR of a
// child context (gone with it afterwards); -1 when none does.
class TFD_ListIndexOf : public TListFunction {
public:
  TFD_ListIndexOf()
      : TListFunction("INDEXOF", "Определение позиции значения в списке LIST, соответствующего условию COND.",
                      {"LIST", "COND"}, {kList, {"COND", AtomType("TAtomLogic")}}) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListArg(params, context);
    if (list == nullptr) return NewFloatValue(-1);
    // The condition is fetched unevaluated, because it has to be computed again for each element
    // with a new CUR. A call without COND gives -1, the same as no match.
    TValue* cond = params.Find("COND");
    if (cond == nullptr) return NewFloatValue(-1);
    // CUR is set in the child, which keeps the loop's variable out of the caller's own context.
    TContext child(context);
    std::unique_ptr<TValueListIteratorCustom> it = list->AsListValue()->CreateIterator();
    static const TVarKey cur("CUR");
    for (int32_t index = 0; it->MoveNext(); ++index) {
      SetScriptVar(&child, cur, Take(it->Current(), &child), true);
      TValuePtr<> holds = cond->Evaluate(&child);
      // The first match ends the search. For the elements 3, 8 and 12 and a condition that CUR
      // exceeds 5, index 0 fails and index 1 holds, so the result is 1 and 12 is never tried.
      if (ScriptValueLogic(holds.get())) return NewFloatValue(index);
    }
    return NewFloatValue(-1);
  }
};

// Derives directly from TTypedFunctionDecl because its result is declared as a list, whereas
// TListFunction fixes the result type to any.
class TFD_ListNew : public TTypedFunctionDecl {
public:
  TFD_ListNew()
      : TTypedFunctionDecl("NEW",
                           "Создание нового переменного списка, если передан список SRCLIST, то возвращается его "
                           "копия.",
                           {"SRCLIST"}, {}, ListType(), ListType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> source = EvalParam(params, "SRCLIST", context);
    if (source == nullptr) return MakeValue<TValueListSimple>();
    // A source that is not a list fails in ListValueOf; otherwise the script gets the clone and
    // can change it without adding to or removing from the source list.
    return ListValueOf(source.get())->Clone();
  }
};

class TFD_ListLast : public TListFunction {
public:
  TFD_ListLast() : TListFunction("LAST", "Последний элемент списка LIST.", {"LIST"}, {kList}) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = ListArg(params, context);
    TValueListCustom* items = RequireList(list);
    // An empty list gives nil here, before an index of -1 could be asked for. A nil list is
    // different: it has already failed in RequireList.
    if (items->Count() == 0) return nullptr;
    return Take(items->Item(items->Count() - 1), context);
  }
};

}  // namespace

void TFuncUnitList::RegisterFunctions(TContext* context) {
  DeclareFunction(context, std::make_unique<TFD_ListCount>());
  DeclareFunction(context, std::make_unique<TFD_ListDelete>());
  DeclareFunction(context, std::make_unique<TFD_ListGet>());
  DeclareFunction(context, std::make_unique<TFD_ListInsert>());
  DeclareFunction(context, std::make_unique<TFD_ListPop>());
  DeclareFunction(context, std::make_unique<TFD_ListPush>());
  DeclareFunction(context, std::make_unique<TFD_ListExtract>());
  DeclareFunction(context, std::make_unique<TFD_ListIndexOf>());
  DeclareFunction(context, std::make_unique<TFD_ListNew>());
  DeclareFunction(context, std::make_unique<TFD_ListLast>());
}

}  // namespace qx
