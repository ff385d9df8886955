/*
 * Answers outgoing evaluations with text or with running numbers. The case functionals take the
 * text of the stored value, run it through the virtual Convert and wrap the outcome in a new
 * string value. The counters ignore the stored value: they build a key from the declaring class
 * and the attribute and ask the current thread's session for the next number under it. That key,
 * cached in the counter instance, is the one state kept between evaluations. Where a declaration
 * starts from a base class, the base fills it first and the class overwrites it afterwards.
 */
#include "engine/outgoing/string_out_funcs.h"

#include <utility>

#include "engine/functionals/func_registry.h"
#include "engine/functionals/func_services.h"
#include "engine/outgoing/out_results.h"
#include "foundation/cells/errors.h"
#include "model/atoms/float_engine.h"
#include "model/declared/decl_attrs.h"
#include "model/values/session_context.h"
#include "platform/ansi_text.h"
#include "platform/exceptions.h"

namespace qx {

namespace {

std::unique_ptr<TCustomVal> StringValue(const std::string& text) {
  std::unique_ptr<TCustomVal> value = NewSingleValue(TypeByIDOrNil(kIDTString));
  SetValString(value.get(), text);
  return value;
}

// "<declaring class>.<attribute's full name>", made on the first evaluation and kept in cache.
const std::string& CounterKey(const TOutExec& exec, std::string& cache) {
  // The first key sticks: later calls return it whatever object or attribute they carry, so an
  // instance has to serve one attribute. A made key holds at least the dot, so it cannot be
  // mistaken for an empty cache.
  if (!cache.empty()) return cache;
  TType* type = exec.Obj == nullptr ? nullptr : exec.Obj->Type();
  // The declaring class is used, not the object's own, so descendants share a counter: an
  // attribute declared in A and read on an object of its descendant B is still counted under
  // "A.<full name>".
  TType* declaring = type == nullptr || exec.Attr == nullptr ? nullptr : type->AttrDefiningType(exec.Attr->IDA);
  cache = (declaring == nullptr ? std::string() : declaring->Name) + "." +
          (exec.Attr == nullptr ? std::string() : exec.Attr->FullName());
  return cache;
}

int32_t NextSessionNumberOf(const std::string& key, const TAtomDataAddr* address) {
  TSessionContext* session = ThreadContext();
  if (session == nullptr) RaiseAlgorithmError("not assigned(ThreadContext)");
  return session->NextSessionNumber(key, address);
}

// The counters' common declaration on top of TOutFunc_AtomEqual's.
void CounterDecl(TOutFuncDecl& decl, TClass cls, const char* caption, const char* description, int32_t source_idt) {
  // Has to run after the inherited FillDecl, whose class, texts and source it replaces. The
  // caption serves as Sign too.
  decl.FuncClass = cls;
  SetDeclTexts(decl, caption, description, caption);
  decl.SourceIDT = static_cast<uint8_t>(source_idt);
  decl.SourceShapes = 172;
  decl.NoOldValue = 0;
  decl.AllowsMulti = 0;
  decl.AcceptsReverse = 0;
}

}  // namespace

void PlugStringOutFuncs(TFuncManager& manager) {
  for (TClass cls : {
           out_funcs::TSessionNumInc::StaticClass(),
           out_funcs::TSessionNumIncRelative::StaticClass(),
           out_funcs::TSessionNumIncInWords::StaticClass(),
           TOutFunc_StrUpperCase::StaticClass(),
           TOutFunc_StrLowerCase::StaticClass(),
           TOutFunc_ToStr::StaticClass(),
       })
    manager.PlugFuncClass(fkOutgoing, cls);
}

// --- case ---

void TOutFunc_StrToStrCustom::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  // The class comes from the instance, not from StaticClass, so descendants that call this method
  // need to add only their texts.
  decl.FuncClass = ClassTypeOf(this);
  decl.Caption.clear();
  decl.Description.clear();
  decl.Sign.clear();
  decl.Identifier.clear();
  decl.SourceIDT = kIDTString;
  decl.SourceShapes = 172;
  decl.NoOldValue = 1;
}

TType* TOutFunc_StrToStrCustom::ResultType() const { return TypeByIDOrNil(kIDTString); }

std::unique_ptr<TOutResult> TOutFunc_StrToStrCustom::Calculate(TOutExec& exec) {
  std::string text = ValText(StoredValue(exec));
  // Convert edits this local string in place, so the stored value keeps its own case.
  Convert(text);
  return Holding(StringValue(text));
}

void TOutFunc_StrToStrCustom::Convert(std::string&) const { AbstractError(); }

void TOutFunc_StrUpperCase::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  SetDeclTexts(decl, "Верхний регистр (аБв->АБВ)", "Преобразует все символы в верхний регистр.", "UpperCase");
}

void TOutFunc_StrUpperCase::Convert(std::string& text) const { text = AnsiUpperCase(text); }

void TOutFunc_StrLowerCase::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  SetDeclTexts(decl, "Нижний регистр (аБв->абв)", "Преобразует все символы строки в нижний регистр.", "LowerCase");
}

void TOutFunc_StrLowerCase::Convert(std::string& text) const { text = AnsiLowerCase(text); }

// --- text form ---

void TOutFunc_ToStr::FillDecl(TOutFuncDecl& decl) const {
  decl.FuncClass = StaticClass();
  decl.Caption = "В строку (только для отладки)";
  decl.Description = "Например, можно посмотреть списковые атрибуты.";
  decl.SourceIDT = kIDTAtomic;
  decl.SourceShapes = 188;
  decl.NoOldValue = 1;
}

TType* TOutFunc_ToStr::ResultType() const { return TypeByIDOrNil(kIDTString); }

std::unique_ptr<TOutResult> TOutFunc_ToStr::Calculate(TOutExec& exec) {
  return Holding(StringValue(ValText(StoredValue(exec))));
}

// --- session counters ---

namespace out_funcs {

void TSessionNumInc::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  // Overwrites what TOutFunc_AtomEqual has just declared; in the opposite order the record would
  // describe the equality instead.
  CounterDecl(decl, StaticClass(), "Сессионный инкремент", "Инкрементирует числовое значение в пределах выборки",
              kIDTAny);
}

int32_t TSessionNumInc::NextNumber(const TOutExec& exec, const TAtomDataAddr* address) {
  return NextSessionNumberOf(CounterKey(exec, counter_key_text_), address);
}

std::unique_ptr<TOutResult> TSessionNumInc::Calculate(TOutExec& exec) {
  return Holding(ResultFloat(NextNumber(exec, nullptr)));
}

void TSessionNumIncRelative::FillDecl(TOutFuncDecl& decl) const {
  TSessionNumInc::FillDecl(decl);
  CounterDecl(decl, StaticClass(), "Сессионный инкремент относительный",
              "Инкрементирует числовое значение в пределах объекта в пределах выборки", kIDTAny);
}

std::unique_ptr<TOutResult> TSessionNumIncRelative::Calculate(TOutExec& exec) {
  // Without an object the address is nil and the numbering runs on as in TSessionNumInc. With
  // objects read in the order A, A, B, A the answers are 1, 2, 1, 1.
  std::unique_ptr<TAtomDataAddr> address = exec.Obj == nullptr ? nullptr : AddressOf(*exec.Obj);
  return Holding(ResultFloat(NextNumber(exec, address.get())));
}

void TSessionNumIncInWords::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  CounterDecl(decl, StaticClass(), "Сессионный инкремент прописью",
              "Инкрементирует числовое значение в пределах выборки", kIDTAtomic);
}

TType* TSessionNumIncInWords::ResultType() const { return TypeByIDOrNil(kIDTString); }

std::unique_ptr<TOutResult> TSessionNumIncInWords::Calculate(TOutExec& exec) {
  // This class does not descend from TSessionNumInc but makes its key in the same way, so both
  // kinds placed on one attribute draw from the same session counter.
  const int32_t number = NextSessionNumberOf(CounterKey(exec, counter_key_text_), nullptr);
  return Holding(ResultText(MoneyToWords(false, number)));
}

}  // namespace out_funcs

}  // namespace qx
