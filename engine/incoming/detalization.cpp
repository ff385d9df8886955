/*
 * Turns a source list of data-object addresses into newly created detail objects that point back
 * to the object owning the list attribute. A full calculation or a change notice picks the source,
 * either the parameter read again or the value carried by the notice, and hands it to
 * BuildDetails. BuildDetails asks the functional's virtual methods which attribute to fill, where
 * the class comes from and which sources to skip, queues the transaction actions, then runs them.
 * The two families have separate bases and declare the same virtuals independently, so the shared
 * steps are templates over the functional class. Parameter numbers tie FillDecl, ParamType,
 * ParamShapes and the readers together and have to change together.
 */
#include "engine/incoming/detalization.h"

#include <string>
#include <vector>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/transactions/actions.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"

namespace qx {

namespace {

constexpr uint8_t kDetailShapes = 152;
constexpr uint8_t kSingleShapes = 168;
constexpr uint8_t kAnyShapes = 252;

const char* const kDescriptionEx = "Создание списка объектов по исходному списку с указанием атрибута заполнения";
const char* const kTypeAttrHint =
    "Берется тип атрибута. Атрибут должен располагаться в классе, чей список используется, как источник значения.";

// The const is dropped because walking a list moves its position and releasing it changes its
// state, so a list passed in as const does not come back untouched. Null and any value that is not
// a list both give nullptr.
TListVal* AsList(const TCustomVal* value) { return dynamic_cast<TListVal*>(const_cast<TCustomVal*>(value)); }

// The type a value belongs to: its type, or its attribute's declared type.
TType* DeclaredTypeOf(const TCustomVal* value) {
  // A null value, or an entity that is neither a type nor an attribute, gives nullptr.
  // FirstAttrOfType answers 0 for that, so no attribute is picked by type.
  if (value == nullptr) return nullptr;
  if (auto* type = dynamic_cast<TType*>(value->Entity)) return type;
  auto* attr = dynamic_cast<TAttr*>(value->Entity);
  return attr == nullptr ? nullptr : attr->AType;
}

// Appends the source list after whatever the base FillDecl declared, so the base call has to come
// first: the list becomes parameter 1 in the first family and 2 in the second.
void FillDetailDecl(TInFuncDecl& decl, TClass cls, const char* source_name) {
  decl.FuncClass = cls;
  decl.ResultIDT = kIDTClassRoot;
  decl.ResultShapes = kDetailShapes;
  WithOpts(decl.Params.AddParam(source_name, "", false, true), {1, 3});
}

// Runs after the parent's FillDecl and overwrites the class the parent has set. With the order
// reversed, the declaration would carry the parent's class and caption.
void FillDetailCaption(TInFuncDecl& decl, TClass cls, const char* caption, const char* description) {
  decl.FuncClass = cls;
  decl.Caption = caption;
  decl.Description = description;
}

// Ex and Ex2: the autofill attribute and the type attribute after the source list.
void AddExParams(TInFuncDecl& decl) {
  // The two parameters take the next free numbers, 2 and 3 after source parameter 1, or 3 and 4
  // after source parameter 2. The numbers given to SourceAttrOf rely on this order.
  WithOpts(decl.Params.AddParam("атриубт для автозаполнения", "", false, true), {1, 2, 3});
  WithOpts(decl.Params.AddParam("Атриубт - тип создаваемого объекта.", kTypeAttrHint, false, true), {1, 2, 3});
}

// ExActive and ExActive2: the source list takes lists, and the sorted list of present objects.
void AddActiveParams(TInFuncDecl& decl, int32_t source) {
  // The argument is the source list's own number, 1 or 2. The sorted list is appended last and so
  // becomes parameter 4 or 5, the number GetObjSortedList reads.
  decl.Params.GetItem(source)->ParamList = 1;
  WithOpts(decl.Params.AddParam("Список, сортированный по адресу объекта", ""), {1, 2, 3});
}

// States 0 and 2 ask for a recalculation whatever the attribute is. In the other states only a
// list attribute can ask for one, and only when its list is empty; a single value in state 1 or 3
// is left as it is.
bool NeedsDetailRecalc(const TNeedsRecalcRec& rec) {
  if (rec.Obj == nullptr || rec.Attr == nullptr) return false;
  const uint8_t state = rec.Obj->AttrValueState(rec.Attr->IDA, rec.Element);
  if (state == 0 || state == 2) return true;
  if (!rec.Attr->IsMulti()) return false;
  if (state == 3) {
    // In state 3 the pending change decides and the stored list is not read. A modifier that is
    // missing, is not a list change or carries no list counts as no need to recalculate.
    TModifier* pending = rec.Obj->AttrModifier(rec.Attr->IDA, rec.Element);
    TListModifier* change = pending == nullptr ? nullptr : pending->AsListModifier();
    return change != nullptr && change->List() != nullptr && change->List()->Count() == 0;
  }
  if (state != 1) return false;
  std::unique_ptr<TCustomVal> stored = rec.Obj->ReadAttr(rec.Attr->IDA, rec.Element);
  const TListVal* list = AsList(stored.get());
  return list != nullptr && list->Count() == 0;
}

// The attribute at the far end of the socket that feeds the parameter; 0 when none.
int32_t SourceAttrOf(TIncomingFunc& func, const TFullInExec& exec, int32_t param_index) {
  // The call also hands back an address through this variable. It is dropped here, since the
  // callers need just the attribute's identifier.
  std::unique_ptr<TAtomDataAddr> ref;
  const TAttr* attr = func.ParamSourceAttrExec(exec, param_index, ref);
  return attr == nullptr ? 0 : attr->IDA;
}

// Parameter sorted_param as a list; anything else is a fault of the metadata, logged.
std::unique_ptr<TCustomVal> SortedListOf(TIncomingFunc& func, const TFullInExec& exec, int32_t sorted_param,
                                         const char* class_name) {
  // A parameter that yields no value is logged too. The nullptr does not stop the build:
  // BuildDetails then has no list to compare with and skips no source on that account.
  std::unique_ptr<TCustomVal> value = func.ReadParamExec(exec, sorted_param);
  if (AsList(value.get()) != nullptr) return value;
  DetalizationLog().Write(std::string(class_name) +
                          ".GetObjSortedList: Ошибка в построеных метаданных. Источникм значения ожидался список.");
  return nullptr;
}

std::unique_ptr<TActionSetAtomValue> SetAction(int32_t ida, int32_t element, const TAtomValue& value) {
  auto set = std::make_unique<TActionSetAtomValue>();
  set->SetValue(OneStep(ida, element));
  set->SetData(value.RawData(), value.RawSize());
  return set;
}

// The details of the source addresses, and of one more address: the actions are made first, then
// executed in order with the session's transaction object kept.
template <class TFunc>
void BuildDetails(TFunc& func, TFullInExec& exec, TListVal* source_list, TType* source_type,
                  const TAtomDataAddr* single_addr) {
  if (QXGlobalInfo().Replaying.load() != 0) return;
  const bool has_list = source_list != nullptr && source_list->Count() > 0;
  // Null addresses are sorted out before the metadata is looked at, so an empty source ends
  // quietly even when the list attribute has no counterpart.
  const bool has_single = single_addr != nullptr && !single_addr->IsNull();
  if (!has_list && !has_single) return;
  TAttr& owner = *exec.Attr();
  // The new object is never inserted into the owner's list directly. It receives the owner's
  // address in this counterpart attribute, so without one there is no way to attach a detail and
  // the build raises.
  TAttr* back = owner.PairedAttr;
  if (back == nullptr) RaiseError("атрибут не является ссылочным");
  int32_t element = 0;
  // The autofill and type attributes are looked up once and hold for the whole batch. The element
  // is an output of AutoFillAttr and is used later when the source address is written.
  const int32_t auto_fill = func.AutoFillAttr(exec, owner.ValueType(), element, source_type);
  const int32_t type_from = func.TypeAttr(exec);
  TType* detail = owner.ValueType();
  // This variable owns the sorted list and the pointer below only borrows it, so it has to live
  // until the last source has been checked.
  std::unique_ptr<TCustomVal> sorted = func.GetObjSortedList(exec);
  TListVal* present = func.UsesSortedList() ? AsList(sorted.get()) : nullptr;
  const TAtomDataAddr* owner_addr = exec.Obj() == nullptr ? nullptr : exec.Obj()->Address();
  if (owner_addr == nullptr) RaiseError("not assigned(Obj)");

  // Queuing everything first means that an error raised while a source is examined leaves no
  // half-made batch: nothing has been executed by then. Two accepted sources with autofill give
  // six actions: create, link, fill, then create, link, fill.
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  auto one_detail = [&](const TAtomValue* atom) {
    const auto* source = dynamic_cast<const TAtomDataAddr*>(atom);
    if (source == nullptr || source->IsNull()) return;
    // The list is searched as it was read before the loop. No action runs in between, so details
    // queued for earlier sources do not influence this check.
    if (present != nullptr && present->Locate(0, nullptr, source)) return;
    TType* made = detail;
    // The source object's type attribute may narrow the class but not leave it: its value type is
    // taken only if it is the detail class or derived from it. Otherwise, or when the source has
    // no such attribute, the list's own class stays.
    if (type_from != 0) {
      std::unique_ptr<TStructVal> source_obj = TStructVal::CreateFor(*source);
      const TAttr* type_attr = source_obj->AttrByID(type_from);
      TType* typed = type_attr == nullptr ? nullptr : type_attr->ValueType();
      if (typed != nullptr && detail != nullptr && typed->ISA(detail)) made = typed;
    }
    if (made == nullptr) RaiseError("not assigned(DetailClass)");
    // The order within a group matters. The set actions name an attribute and an element but no
    // object, so they work on the object that the creation before them has made current. Moving a
    // link or fill ahead of its creation would write to another object.
    auto create = std::make_unique<TActionCreateNewObject>();
    create->SetTypeID(made->IDT);
    actions.push_back(std::move(create));
    actions.push_back(SetAction(back->IDA, back->PhysicFlag() ? 1 : 0, *owner_addr));
    if (auto_fill != 0) actions.push_back(SetAction(auto_fill, element, *source));
  };
  if (has_list) {
    for (int32_t i = 0; i < source_list->Count(); ++i) {
      source_list->SetPosition(i);
      one_detail(source_list->CurrentValue());
    }
  }
  // The single address goes through the same checks as a list element, including the search in the
  // sorted list.
  if (has_single) one_detail(single_addr);
  if (source_list != nullptr) source_list->Release();

  TSessionContext* session = ThreadContext();
  if (session == nullptr) RaiseError("not assigned(ThreadContext)");
  TStructVal* current = session->TransactObject();
  // Each creation replaces the session's transaction object, so a copy is kept to put back. When
  // there was none, null is put back, which keeps the last detail from staying current.
  std::unique_ptr<TStructVal> saved = current == nullptr ? nullptr : current->Copy();
  try {
    for (const auto& action : actions) DataEngine().ExecuteAction(*action, kExecCollect);
  } catch (...) {
    // The caller's object is restored before the error travels on. Actions executed before the
    // failure are not undone here.
    session->SetTransactObject(std::move(saved));
    throw;
  }
  session->SetTransactObject(std::move(saved));
}

// The value read stays owned here while BuildDetails walks it. A value that is not a list becomes
// a null list and, with no single address either, nothing is built.
template <class TFunc>
void BuildFromParam(TFunc& func, TFullInExec& exec, int32_t source_param) {
  std::unique_ptr<TCustomVal> source = func.ReadParamExec(exec, source_param);
  BuildDetails(func, exec, AsList(source.get()), DeclaredTypeOf(source.get()), nullptr);
}

template <class TFunc>
void BuildFromValue(TFunc& func, TFullInExec& exec, const TCustomVal* value) {
  BuildDetails(func, exec, AsList(value), DeclaredTypeOf(value), nullptr);
}

// The flag tells "no value in this notice" from "the value is null". With the flag set, a null
// value builds nothing and the parameter is not read instead.
template <class TFunc>
void BuildOnPhase(TFunc& func, TFullInExec& exec, TWavePhase phase, const TCustomVal* value, bool has_value,
                  int32_t source_param) {
  switch (phase) {
    case wpReset:
      if (has_value)
        BuildFromValue(func, exec, value);
      else
        BuildFromParam(func, exec, source_param);
      return;
    // Details made earlier stay when the source is unset; nothing is deleted here.
    case wpUnset:
      return;
    default:
      RaiseCaseError("D.Phase");
  }
}

// The first attribute of the detail class whose value type is (derived from) the source's type.
int32_t FirstAttrOfType(TType* detail_type, TType* source_type) {
  // The walk starts from a null attribute and NextAttr moves it on. When several attributes fit,
  // the first one in that order wins, so the order of the class's attributes decides which is
  // filled.
  if (detail_type == nullptr || source_type == nullptr) return 0;
  TAttr* attr = nullptr;
  while (detail_type->NextAttr(attr)) {
    TType* value_type = attr->ValueType();
    if (value_type != nullptr && value_type->ISA(source_type)) return attr->IDA;
  }
  return 0;
}

}  // namespace

const TSysLog& DetalizationLog() {
  // Created on the first call and kept until the program ends, so the reference returned can be
  // held.
  static const TSysLog log("omInFuncDetalization");
  return log;
}

void DetalizationInitialize() {
  DetalizationLog();
  // TInFunc_DetalizationEx2 is not plugged in here; in this unit it serves as the base of
  // TInFunc_DetalizationExActive2.
  for (TClass cls : {TInFunc_DetalizationSimple::StaticClass(), TInFunc_DetalizationEx::StaticClass(),
                     TInFunc_DetalizationExActive::StaticClass(), TInFunc_DetalizationExActive2::StaticClass()})
    FuncManager().PlugFuncClass(fkIncoming, cls);
}

void DetalizationFinalize() {}

// --- the first family ---

void TInFunc_CustomListRef::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillDetailDecl(decl, TInFunc_CustomListRef::StaticClass(), "исходный список");
}

TType* TInFunc_CustomListRef::ParamType(int32_t param_index) const {
  // Derived classes answer for the numbers they add and pass the rest down, so a number nobody
  // knows ends here as a case error.
  if (param_index != 1) RaiseCaseError("Param");
  return TypeByIDOrNil(kIDTStandardClass);
}

uint8_t TInFunc_CustomListRef::ParamShapes(int32_t param_index) const {
  if (param_index != 1) RaiseCaseError("Index");
  return kDetailShapes;
}

bool TInFunc_CustomListRef::NeedsRecalc(const TNeedsRecalcRec& rec) const { return NeedsDetailRecalc(rec); }

int32_t TInFunc_DetalizationCustom::AutoFillAttr(TFullInExec&, TType*, int32_t& element, TType*) {
  element = 0;
  return 0;
}

int32_t TInFunc_DetalizationCustom::TypeAttr(TFullInExec&) { return 0; }
bool TInFunc_DetalizationCustom::UsesSortedList() const { return false; }
std::unique_ptr<TCustomVal> TInFunc_DetalizationCustom::GetObjSortedList(TFullInExec&) { return nullptr; }

// The virtual methods are called on this object, so a derived class changes the result by
// overriding them and needs no CalcFull of its own.
void TInFunc_DetalizationCustom::CalcFull(TFullInExec& exec) { BuildFromParam(*this, exec, 1); }

// Works on the whole list carried by the change, without reading parameter 1 again.
void TInFunc_DetalizationCustom::OnDirect(TFullInExec& exec, TDirectIID& data) {
  BuildFromValue(*this, exec, RefVal(data.Ref3.get()));
}

void TInFunc_DetalizationCustom::OnEvent(TFullInExec& exec, TUREventIID& data) {
  BuildOnPhase(*this, exec, data.Phase(), nullptr, false, 1);
}

void TInFunc_DetalizationCustom::OnData(TFullInExec& exec, TURDataIID& data) {
  BuildOnPhase(*this, exec, data.Phase(), RefVal(data.Ref1.get()), true, 1);
}

// A single insertion into or removal from the source list neither makes nor removes a detail in
// this family.
void TInFunc_DetalizationCustom::OnInsert(TFullInExec&, TListInsertIID&) {}
void TInFunc_DetalizationCustom::OnDelete(TFullInExec&, TListDeleteIID&) {}

void TInFunc_DetalizationSimple::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationCustom::FillDecl(decl);
  FillDetailCaption(decl, TInFunc_DetalizationSimple::StaticClass(), "Детализация простая",
                    "Создание списка объектов по исходному списку с поиском атрибута автозаполнения");
  WithOpts(decl.Params.AddParam("автозаполнение", "Если не задано, то TRUE"), {1, 2, 3});
}

TType* TInFunc_DetalizationSimple::ParamType(int32_t param_index) const {
  return param_index == 2 ? TypeByIDOrNil(kIDTLogic) : TInFunc_DetalizationCustom::ParamType(param_index);
}

uint8_t TInFunc_DetalizationSimple::ParamShapes(int32_t param_index) const {
  return param_index == 2 ? kSingleShapes : TInFunc_DetalizationCustom::ParamShapes(param_index);
}

int32_t TInFunc_DetalizationSimple::AutoFillAttr(TFullInExec& exec, TType* detail_type, int32_t& element,
                                                 TType* source_type) {
  element = 0;
  std::unique_ptr<TCustomVal> fill = ReadParamExec(exec, 2);
  if (fill == nullptr || !ValLogic(fill.get(), false)) return 0;
  return FirstAttrOfType(detail_type, source_type);
}

void TInFunc_DetalizationEx::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationCustom::FillDecl(decl);
  FillDetailCaption(decl, TInFunc_DetalizationEx::StaticClass(), "Детализация расширенная", kDescriptionEx);
  AddExParams(decl);
}

TType* TInFunc_DetalizationEx::ParamType(int32_t param_index) const {
  return param_index == 2 || param_index == 3 ? TypeByIDOrNil(kIDTClassRoot)
                                              : TInFunc_DetalizationCustom::ParamType(param_index);
}

uint8_t TInFunc_DetalizationEx::ParamShapes(int32_t param_index) const {
  if (param_index == 2) return kSingleShapes;
  if (param_index == 3) return kAnyShapes;
  return TInFunc_DetalizationCustom::ParamShapes(param_index);
}

// The parameter's value is not read: what counts is which attribute feeds it. If nothing feeds it
// the answer is 0, and the detail gets its back reference but no source address.
int32_t TInFunc_DetalizationEx::AutoFillAttr(TFullInExec& exec, TType*, int32_t& element, TType*) {
  element = 0;
  return SourceAttrOf(*this, exec, 2);
}

// The identifier found here is looked up in each source object, so the attribute feeding parameter
// 3 has to belong to the source's class to have an effect.
int32_t TInFunc_DetalizationEx::TypeAttr(TFullInExec& exec) { return SourceAttrOf(*this, exec, 3); }

void TInFunc_DetalizationExActive::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationEx::FillDecl(decl);
  FillDetailCaption(decl, TInFunc_DetalizationExActive::StaticClass(), "НЕ Использовать (просто свободный индекс)",
                    kDescriptionEx);
  AddActiveParams(decl, 1);
}

TType* TInFunc_DetalizationExActive::ParamType(int32_t param_index) const {
  return param_index == 4 ? TypeByIDOrNil(kIDTClassRoot) : TInFunc_DetalizationEx::ParamType(param_index);
}

uint8_t TInFunc_DetalizationExActive::ParamShapes(int32_t param_index) const {
  return param_index == 4 ? kDetailShapes : TInFunc_DetalizationEx::ParamShapes(param_index);
}

std::unique_ptr<TCustomVal> TInFunc_DetalizationExActive::GetObjSortedList(TFullInExec& exec) {
  return SortedListOf(*this, exec, 4, "TInFunc_DetalizationExActive");
}

// --- the second family ---

void TInFunc_CustomListRef2::FillDecl(TInFuncDecl& decl) const {
  // The base declares the list of values first, which is why the source list appended next is
  // parameter 2.
  TInFunc_ListOfValues::FillDecl(decl);
  FillDetailDecl(decl, TInFunc_CustomListRef2::StaticClass(), "Исходный список");
}

TType* TInFunc_CustomListRef2::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
      return TInFunc_ListOfValues::ParamType(param_index);
    case 2:
      return TypeByIDOrNil(kIDTStandardClass);
    default:
      RaiseCaseError("Param");
  }
}

uint8_t TInFunc_CustomListRef2::ParamShapes(int32_t param_index) const {
  switch (param_index) {
    case 1:
      return TInFunc_ListOfValues::ParamShapes(param_index);
    case 2:
      return kDetailShapes;
    default:
      RaiseCaseError("Index");
  }
}

bool TInFunc_CustomListRef2::NeedsRecalc(const TNeedsRecalcRec& rec) const { return NeedsDetailRecalc(rec); }

int32_t TInFunc_DetalizationCustom2::AutoFillAttr(TFullInExec&, TType*, int32_t& element, TType*) {
  element = 0;
  return 0;
}

int32_t TInFunc_DetalizationCustom2::TypeAttr(TFullInExec&) { return 0; }
bool TInFunc_DetalizationCustom2::UsesSortedList() const { return false; }
std::unique_ptr<TCustomVal> TInFunc_DetalizationCustom2::GetObjSortedList(TFullInExec&) { return nullptr; }

// Anything but an impulse through parameter 1 builds from parameter 2, so a run started by another
// parameter reads the source list afresh.
void TInFunc_DetalizationCustom2::CalcFull(TFullInExec& exec) {
  if (ImpulseParam(exec) == 1) return TInFunc_ListOfValues::CalcFull(exec);
  BuildFromParam(*this, exec, 2);
}

void TInFunc_DetalizationCustom2::OnDirect(TFullInExec& exec, TDirectIID& data) {
  if (ImpulseParam(exec) == 1) return TInFunc_ListOfValues::OnDirect(exec, data);
  BuildFromValue(*this, exec, RefVal(data.Ref3.get()));
}

void TInFunc_DetalizationCustom2::OnEvent(TFullInExec& exec, TUREventIID& data) {
  if (ImpulseParam(exec) == 1) return TInFunc_ListOfValues::OnEvent(exec, data);
  BuildOnPhase(*this, exec, data.Phase(), nullptr, false, 2);
}

void TInFunc_DetalizationCustom2::OnData(TFullInExec& exec, TURDataIID& data) {
  if (ImpulseParam(exec) == 1) return TInFunc_ListOfValues::OnData(exec, data);
  BuildOnPhase(*this, exec, data.Phase(), RefVal(data.Ref1.get()), true, 2);
}

void TInFunc_DetalizationCustom2::OnInsert(TFullInExec& exec, TListInsertIID& data) {
  // Changes arriving through another parameter are ignored at this level;
  // TInFunc_DetalizationExActive2 overrides the insertion to handle parameter 2.
  if (ImpulseParam(exec) == 1) TInFunc_ListOfValues::OnInsert(exec, data);
}

void TInFunc_DetalizationCustom2::OnDelete(TFullInExec& exec, TListDeleteIID& data) {
  if (ImpulseParam(exec) == 1) TInFunc_ListOfValues::OnDelete(exec, data);
}

void TInFunc_DetalizationEx2::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationCustom2::FillDecl(decl);
  FillDetailCaption(decl, TInFunc_DetalizationEx2::StaticClass(), "Детализация расширенная", kDescriptionEx);
  AddExParams(decl);
}

TType* TInFunc_DetalizationEx2::ParamType(int32_t param_index) const {
  return param_index == 3 || param_index == 4 ? TypeByIDOrNil(kIDTClassRoot)
                                              : TInFunc_DetalizationCustom2::ParamType(param_index);
}

uint8_t TInFunc_DetalizationEx2::ParamShapes(int32_t param_index) const {
  if (param_index == 3) return kSingleShapes;
  if (param_index == 4) return kAnyShapes;
  return TInFunc_DetalizationCustom2::ParamShapes(param_index);
}

int32_t TInFunc_DetalizationEx2::AutoFillAttr(TFullInExec& exec, TType*, int32_t& element, TType*) {
  // The numbers are one higher than in the first family because the list of values takes parameter
  // 1: autofill is 3 and the type attribute 4.
  element = 0;
  return SourceAttrOf(*this, exec, 3);
}

int32_t TInFunc_DetalizationEx2::TypeAttr(TFullInExec& exec) { return SourceAttrOf(*this, exec, 4); }

void TInFunc_DetalizationExActive2::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationEx2::FillDecl(decl);
  FillDetailCaption(decl, TInFunc_DetalizationExActive2::StaticClass(), "Детализация активная 2",
                    "Можно ставить вместо обратной ссылки! Поддерживает целевой список в актуальном состоянии");
  AddActiveParams(decl, 2);
}

TType* TInFunc_DetalizationExActive2::ParamType(int32_t param_index) const {
  return param_index == 5 ? TypeByIDOrNil(kIDTClassRoot) : TInFunc_DetalizationEx2::ParamType(param_index);
}

uint8_t TInFunc_DetalizationExActive2::ParamShapes(int32_t param_index) const {
  return param_index == 5 ? kDetailShapes : TInFunc_DetalizationEx2::ParamShapes(param_index);
}

std::unique_ptr<TCustomVal> TInFunc_DetalizationExActive2::GetObjSortedList(TFullInExec& exec) {
  return SortedListOf(*this, exec, 5, "TInFunc_DetalizationExActive2");
}

// The parameter is tested for 2 explicitly, so an insertion into the sorted list of parameter 5
// makes no detail. Removal is not overridden, so an address taken out of the source list leaves
// its detail in place.
void TInFunc_DetalizationExActive2::OnInsert(TFullInExec& exec, TListInsertIID& data) {
  if (ImpulseParam(exec) == 1) return TInFunc_ListOfValues::OnInsert(exec, data);
  if (ImpulseParam(exec) != 2) return;
  // Only the inserted address is passed, with no list: adding one to a source of five queues at
  // most three actions, and the other five are not examined. The list still supplies the source
  // type. Data that is not an address casts to null and builds nothing.
  BuildDetails(*this, exec, nullptr, DeclaredTypeOf(data.List()), dynamic_cast<const TAtomDataAddr*>(data.Data()));
}

}  // namespace qx
