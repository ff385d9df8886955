/*
 * Turns the value stored for an attribute into a derived result when the attribute is read. The
 * two Initialize functions plug the classes into the function manager under fkOutgoing; from then
 * on FillDecl describes a functional and Calculate does the work on the TOutExec it is given. Most
 * Calculate bodies are thin and pass through three helpers: Interleaved for the sign rules,
 * NumberInWords and DateInWords for the texts. The functionals keep no state of their own between
 * calls, and apart from the recalculation they just read the stored value and answer a new one.
 */
#include "engine/outgoing/derived_out_funcs.h"

#include <utility>

#include "engine/functionals/func_registry.h"
#include "engine/functionals/func_services.h"
#include "engine/functionals/template_text.h"
#include "engine/outgoing/out_results.h"
#include "foundation/files/syslog.h"
#include "model/atoms/float_engine.h"
#include "model/atoms/time_engine.h"
#include "model/declared/decl_attrs.h"

namespace qx {

namespace te = time_engine;

namespace {

// Compared with the root tag of the object's address. A tag of 0, which RootTagOf gives without an
// object or address, matches neither side, so such a number passes through all three interleaving
// rules unchanged.
constexpr int32_t kIncome = 1;
constexpr int32_t kExpense = 2;

// Must run after the inherited FillDecl, because it overwrites fields of the same declaration. The
// caption is handed over twice, as the first and the third text.
void Declared(TOutFuncDecl& decl, TClass cls, const char* caption, const char* description, int32_t source_idt,
              uint8_t source_shapes, uint8_t no_old_value) {
  decl.FuncClass = cls;
  SetDeclTexts(decl, caption, description, caption);
  // The cast narrows to one byte, so a source type id above 255 would be silently cut to its low
  // eight bits.
  decl.SourceIDT = static_cast<uint8_t>(source_idt);
  decl.SourceShapes = source_shapes;
  decl.NoOldValue = no_old_value;
}

TType* StringType() { return TypeByIDOrNil(kIDTString); }

// Answers 0 both for a missing object and for an object without an address, so callers need no
// null checks of their own. The address object is owned here and freed on return.
int32_t RootTagOf(const TOutExec& exec) {
  if (exec.Obj == nullptr) return 0;
  std::unique_ptr<TAtomDataAddr> address = AddressOf(*exec.Obj);
  return address == nullptr ? 0 : address->RootTag();
}

// X, or 0 / -X, by the object's side, as a value of the owner's declared type.
template <class Split>
std::unique_ptr<TOutResult> Interleaved(const TOutgoingFunc& func, const TOutExec& exec, Split split) {
  // The container is made from the functional's own ResultType(), so the number comes out in the
  // type the owner declares, whatever type was stored. A missing stored value enters the split as
  // 0.
  std::unique_ptr<TCustomVal> value = NewSingleValue(func.ResultType());
  SetValFloat(value.get(), split(ValFloat(StoredValue(exec), 0), RootTagOf(exec)));
  return Holding(std::move(value));
}

// Absence is tested before the number is read, since ValFloat would turn it into 0 and the reader
// would get words for zero instead of an empty text. A stored 0 is still put into words.
std::unique_ptr<TOutResult> NumberInWords(const TOutgoingFunc& func, const TOutExec& exec, bool money) {
  const TCustomVal* stored = StoredValue(exec);
  return Holding(func.ResultText(stored == nullptr ? std::string() : MoneyToWords(money, ValFloat(stored, 0))));
}

// The owner's precision is its time unit plus 1: century, year, month, and day for the rest.
std::unique_ptr<TOutResult> DateInWords(const TOutgoingFunc& func, const TOutExec& exec, int form) {
  // Day number 0 stands for no date and must leave before the conversion to a packed date.
  const uint32_t day = ValDate(StoredValue(exec), 0);
  if (day == 0) return Holding(func.ResultText(std::string()));
  const int32_t unit = func.Exactness() - 1;
  // Exactness 1, 2 and 3 give kinds 0, 1 and 2. Exactness 4 gives unit 3 and exactness 0 gives
  // unit -1; both fall to kind 3, the full day.
  const int kind = unit >= 0 && unit <= 2 ? unit : 3;
  return Holding(func.ResultText(te::DateToWords(te::DayNumberToPackedDate(day), form, kind)));
}

}  // namespace

// The channel is a function-local static: it is built on the first call, so its use does not
// depend on the order in which static objects of different units are initialised.
const TSysLog& OutFuncRecalcLog() {
  static const TSysLog log("omOutFunc_Recalc");
  return log;
}

const TSysLog& OutFuncNumInWordsLog() {
  static const TSysLog log("omOutFunc_NumInWords");
  return log;
}

void OutFuncRecalcInitialize() {
  // The result is dropped on purpose: the call builds the log channel at start-up rather than at
  // the first message.
  OutFuncRecalcLog();
  for (TClass cls : {TOutFunc_Recalc::StaticClass(), TOutFunc_InterleavingSignum::StaticClass(),
                     TOutFunc_InterleavingOnlyComing::StaticClass(), TOutFunc_InterleavingOnlyExpense::StaticClass(),
                     TOutFunc_StrTemplate::StaticClass()})
    FuncManager().PlugFuncClass(fkOutgoing, cls);
}

// Takes nothing back: the plugged classes stay with the manager, and the log channel is destroyed
// with the other statics at program exit.
void OutFuncRecalcFinalize() {}

void OutFuncNumInWordsInitialize() {
  OutFuncNumInWordsLog();
  for (TClass cls : {TOutFunc_NumInWords::StaticClass(), TOutFunc_NumInWordsValuta::StaticClass(),
                     TOutFunc_DateInWords::StaticClass(), TOutFunc_DateInWordsGenitive::StaticClass()})
    FuncManager().PlugFuncClass(fkOutgoing, cls);
}

void OutFuncNumInWordsFinalize() {}

// --- recalculation ---

void TOutFunc_Recalc::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "Пересчет", "Исполняет пересчет значения атрибута", kIDTAny, 188, 1);
}

TType* TOutFunc_Recalc::ResultType() const { return TypeByIDOrNil(kIDTAny); }

std::unique_ptr<TOutResult> TOutFunc_Recalc::Calculate(TOutExec& exec) {
  // The work is a side effect on the object, so reading through this functional is not a pure
  // read. Without an object or an attribute nothing is recomputed, and the answer is the same
  // empty result.
  if (exec.Obj != nullptr && exec.Attr != nullptr) FuncServices().RecalcAttr(*exec.Obj, *exec.Attr, exec.Bit);
  return Holding(nullptr);
}

// --- interleaving ---

void TOutFunc_InterleavingSignum::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "расслоение: +/-", "расслоение: +/-", kOutIDTNumber, 168, 1);
}

std::unique_ptr<TOutResult> TOutFunc_InterleavingSignum::Calculate(TOutExec& exec) {
  // A stored 50 gives -50 for tag 2 and 50 for tag 1 or any other tag.
  return Interleaved(*this, exec, [](Extended x, int32_t side) { return side == kExpense ? -x : x; });
}

void TOutFunc_InterleavingOnlyComing::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "расслоение: только приход", "расслоение: только приход", kOutIDTNumber, 168, 1);
}

std::unique_ptr<TOutResult> TOutFunc_InterleavingOnlyComing::Calculate(TOutExec& exec) {
  // A stored 50 gives 0 for tag 2 and 50 for tag 1. The test is for expense, not for income, so an
  // object with tag 0 also keeps its 50.
  return Interleaved(*this, exec, [](Extended x, int32_t side) { return side == kExpense ? 0 : x; });
}

void TOutFunc_InterleavingOnlyExpense::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "расслоение: только расход", "расслоение: только расход", kOutIDTNumber, 168, 1);
}

std::unique_ptr<TOutResult> TOutFunc_InterleavingOnlyExpense::Calculate(TOutExec& exec) {
  // The mirror rule tests for income: 50 gives 0 for tag 1 and 50 for tag 2. With tag 0 both this
  // rule and the income one answer 50, so their results add up to X only for objects that have a
  // side.
  return Interleaved(*this, exec, [](Extended x, int32_t side) { return side == kIncome ? 0 : x; });
}

// --- template ---

void TOutFunc_StrTemplate::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "По шаблону", "К хранимому значению применяется пользовательский шаблон", kIDTAtomic,
           188, 1);
}

TType* TOutFunc_StrTemplate::ResultType() const { return StringType(); }

std::unique_ptr<TOutResult> TOutFunc_StrTemplate::Calculate(TOutExec& exec) {
  // ValAtom gives nil when there is no single atom to read, and the text then starts out empty. An
  // empty text is still laid into the mask, so the result may not be empty.
  const TAtomValue* atom = ValAtom(StoredValue(exec));
  std::string text = atom == nullptr ? std::string() : atom->GetText();
  if (exec.Attr != nullptr && !exec.Attr->IOMask.empty()) {
    std::string formatted;
    // The engine writes into a separate string, as the source text is also its input; the result
    // is moved back afterwards.
    TemplateText().ValueToTemplateText(text, exec.Attr->IOMask, formatted);
    text = std::move(formatted);
  }
  return Holding(ResultText(text));
}

// --- words ---

void TOutFunc_NumInWords::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "Прописью", "Прописью целая часть числа ... 345,321 -> стриста цорок пять",
           kIDTNumeric, 168, 0);
}
TType* TOutFunc_NumInWords::ResultType() const { return StringType(); }
std::unique_ptr<TOutResult> TOutFunc_NumInWords::Calculate(TOutExec& exec) { return NumberInWords(*this, exec, false); }

void TOutFunc_NumInWordsValuta::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "Прописью + рубли/копейки", "Прописью... 345 -> стриста цорок пять рублей 00 копеек",
           kIDTNumeric, 168, 0);
}
TType* TOutFunc_NumInWordsValuta::ResultType() const { return StringType(); }
std::unique_ptr<TOutResult> TOutFunc_NumInWordsValuta::Calculate(TOutExec& exec) {
  return NumberInWords(*this, exec, true);
}

void TOutFunc_DateInWords::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "Прописью / именительный падеж", "Прописью. 2006.12.11 -> 11 декабрь 2006 г.",
           kIDTDate, 168, 0);
}
TType* TOutFunc_DateInWords::ResultType() const { return StringType(); }
// Form 0 asks for the month in the nominative; the genitive class differs in passing 1.
std::unique_ptr<TOutResult> TOutFunc_DateInWords::Calculate(TOutExec& exec) { return DateInWords(*this, exec, 0); }

void TOutFunc_DateInWordsGenitive::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Declared(decl, StaticClass(), "Прописью / родительный падеж", "Прописью. 2006.12.11 -> 11 декабря 2006 г.",
           kIDTDate, 168, 0);
}
TType* TOutFunc_DateInWordsGenitive::ResultType() const { return StringType(); }
std::unique_ptr<TOutResult> TOutFunc_DateInWordsGenitive::Calculate(TOutExec& exec) {
  return DateInWords(*this, exec, 1);
}

}  // namespace qx
