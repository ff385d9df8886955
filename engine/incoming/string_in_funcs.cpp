/*
 * Computes text results, and one numeric check value, from the parameters of incoming functionals.
 * Each class lists its parameters in FillDecl, gives their types in ParamType and does its work in
 * Execute, or in CalcFull for the class that walks many values per parameter. Parameters are
 * addressed by their 1-based position, so the order of the AddParam calls, the type tables and the
 * numbers read while computing must stay in step. Results leave through SingleModifierOf(exec),
 * mostly by way of SetResultText or SetResultOrNil. Between runs nothing is kept except the count
 * of failed regular expressions.
 */
#include "engine/incoming/string_in_funcs.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/text/numbers.h"
#include "foundation/text/string_tools.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Handed to FillInDecl as the kind of result: the text-producing classes pass the first, the check
// value the second.
constexpr uint8_t kResultString = 10;
constexpr uint8_t kResultNumeric = 14;

// "строка" for the text parameters, "Числовые типы" for the numeric ones, "Логика" for the flags;
// an index beyond the list is the case error "Param".
enum TParamKind { pkText, pkNumber, pkLogic };
TType* TypeOfKind(TParamKind kind) {
  switch (kind) {
    case pkText:
      return TypeByIDOrNil(kIDTString);
    case pkNumber:
      return TypeByIDOrNil(kIDTNumeric);
    case pkLogic:
      return TypeByIDOrNil(kIDTLogic);
  }
  // Reached only by a value outside the three enumerators, since every case above returns.
  RaiseCaseError("Param");
}
// N is deduced from the caller's table, so adding an entry there widens the accepted range by
// itself. Parameter numbers start at 1 and the table at 0: with {pkText, pkNumber}, parameter 2
// reads kinds[1] and parameter 3 is the case error.
template <size_t N>
TType* TypeOfParam(const TParamKind (&kinds)[N], int32_t param_index) {
  if (param_index < 1 || static_cast<size_t>(param_index) > N) RaiseCaseError("Param", param_index);
  return TypeOfKind(kinds[param_index - 1]);
}

// A whole number read from a parameter, held within the 32-bit range the positions and counts of a
// text take (a NaN is 0), so that no conversion of a wild value is undefined.
int64_t ClampedWhole(Extended x) {
  // A NaN compares false with both bounds and would slip through to the cast, so it is sorted out
  // first.
  if (std::isnan(x)) return 0;
  constexpr Extended low = std::numeric_limits<int32_t>::min();
  constexpr Extended high = std::numeric_limits<int32_t>::max();
  // Bounds are applied before the conversion: 3e9 becomes 2147483647. The cast drops any fraction,
  // so callers round or truncate beforehand as their parameter demands.
  return static_cast<int64_t>(x < low ? low : x > high ? high : x);
}

// The text from the 1-based character position on.
std::string FromChar(const std::string& text, size_t position) { return text.substr(Utf8Offset(text, position)); }

// ASCII digits only: a sign, a blank or an empty text gives false, so a caller may take an
// accepted text as a non-negative decimal number.
bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Shared by the classes: a parameter's text, and the result as a string or, for an empty text, nil.
std::string ParamText(TIncomingFunc& func, const TFullInExec& exec, int32_t param_index) {
  // The value read is owned by the temporary and released at the end of this statement; the caller
  // gets a string of its own.
  return ValString(func.ReadParamExec(exec, param_index).get());
}

// Stores the text even when it is empty. The formatting, joining, overlay and counter classes use
// it, so their result is not turned into nil.
void SetResultText(const TAtomIncomingFunc& func, const TFullInExec& exec, const std::string& text) {
  SingleModifierOf(exec).SetNewValue(func.ResultText(text));
}

// For the classes that extract a part of a text, where finding nothing must clear the attribute.
void SetResultOrNil(const TAtomIncomingFunc& func, const TFullInExec& exec, const std::string& text) {
  if (text.empty())
    SingleModifierOf(exec).SetNewValue(nullptr);
  else
    SetResultText(func, exec, text);
}

// Parameters named by a prefix and their numbers 1 to count.
void AddNumberedParams(TInFuncDecl& decl, const std::string& prefix, int count, bool multi,
                       std::initializer_list<int> opts) {
  // The number belongs to the name, not to the position: where another parameter was added first,
  // as in TInFunc_StringUnion, the name ending in 1 is parameter 2.
  for (int i = 1; i <= count; ++i) WithOpts(decl.Params.AddParam(prefix + IntToStr(i), "", false, multi), opts);
}

}  // namespace

// --- TInFunc_StrFormat ---

void TInFunc_StrFormat::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_StrFormat::StaticClass(), "Форматирование строки", "str_format", "", kResultString,
             kShapesSingleSimple);
  decl.Description =
      "Вместо идентификатора параметра (#1, #2, ...) вставляет его значение.Для вставки символа \"#\" пишите "
      "\"##\". Например, \"Параметр ##1=#1\".";
  decl.Params.AddParam("Строка формата", "");
  // The format has position 1, so placeholder "#N" is parameter N + 1; Execute relies on this
  // shift. The last argument lets a placeholder have several values, which Joined walks.
  for (int i = 1; i <= 30; ++i) WithOpts(decl.Params.AddParam(Format("#%d", i), "", false, true), {3});
}

TType* TInFunc_StrFormat::ParamType(int32_t) const { return TypeByIDOrNil(kIDTString); }

void TInFunc_StrFormat::AccumulateParam(TParamAccumRec& rec) {
  // With nothing gathered so far there is no text to extend, so the current source is taken over
  // by KeepLastParam. Later sources are appended in place without a separator, and a source with
  // no value leaves the text as it was.
  if (rec.Accumulated == nullptr || rec.Accumulated->GetText().empty()) {
    KeepLastParam(rec);
    return;
  }
  if (rec.Current != nullptr) rec.Accumulated->SetText(rec.Accumulated->GetText() + rec.Current->GetText());
}

// The separator is copied because a value may replace it during the walk; the next placeholder
// starts again from the one the format chose.
std::string TInFunc_StrFormat::Joined(const TFullInExec& exec, int32_t param_index, const std::string& separator) {
  std::string sep = separator;
  std::string suffix;
  std::string joined;
  WalkParam(*this, exec, param_index, false, [&](const TCustomVal* value, const TCustomVal*) {
    const std::string text = ValString(value);
    if (text.empty()) return true;
    const size_t length = Utf8Length(text);
    // The longer control form is tested first, as it would also match the shorter one. The third
    // character is fetched by Utf8Copy because the second may take several bytes. "#x#." sets the
    // suffix "."; "#x;" sets the separator ";"; "#5" is too short for either and is joined as
    // plain text.
    if (length >= 4 && text[0] == '#' && Utf8Copy(text, 3, 1) == "#")
      suffix = FromChar(text, 4);
    else if (length >= 3 && text[0] == '#')
      sep = FromChar(text, 3);
    else
      AppendWithSep(joined, text, sep);
    return true;
  });
  // The suffix waits until the walk is over, so the last one given wins, and a placeholder with no
  // joined values yields nothing rather than a bare suffix.
  if (!joined.empty()) joined += suffix;
  return joined;
}

void TInFunc_StrFormat::Execute(TFullInExec& exec, uint8_t) {
  std::string sep = ", ";
  std::string format = ParamText(*this, exec, 1);
  // "##;#1" gives the separator "; " and leaves "#1" as the format. The third character may be
  // several bytes long, hence the offset of the fourth character instead of a fixed 3.
  if (Utf8Length(format) >= 3 && format.compare(0, 2, "##") == 0) {
    const size_t rest = Utf8Offset(format, 4);
    sep = format.substr(2, rest - 2) + " ";
    format.erase(0, rest);
  }
  // The placeholders are "#" followed by "#" or by one or two digits, found left to right; "#" and
  // the digits are single bytes, so the format is scanned bytewise.
  std::string out;
  // pos marks the first byte of the format not yet copied. Only the format is scanned, never the
  // output, so a "#" inside an inserted value stays literal.
  size_t pos = 0;
  for (size_t hash = format.find('#'); hash != std::string::npos; hash = format.find('#', pos)) {
    const size_t next = hash + 1;
    if (next < format.size() && format[next] == '#') {
      out.append(format, pos, hash - pos);
      out += '#';
      // Skipping both signs keeps the second from opening a placeholder: "##1=#1" gives "#1="
      // followed by the value of placeholder 1.
      pos = next + 1;
      continue;
    }
    size_t digits = 0;
    // At most two digits are taken, so "#123" is placeholder 12 followed by a literal "3".
    while (digits < 2 && next + digits < format.size() && format[next + digits] >= '0' && format[next + digits] <= '9')
      ++digits;
    if (digits == 0) {  // a lone "#" stays as it is
      out.append(format, pos, next - pos);
      pos = next;
      continue;
    }
    out.append(format, pos, hash - pos);
    const int32_t n = StrToInt(format.substr(next, digits));
    if (n != 0) out += Joined(exec, n + 1, sep);
    pos = next + digits;
  }
  out.append(format, pos);
  SetResultText(*this, exec, out);
}

// --- TInFunc_StrConcatenation ---

void TInFunc_StrConcatenation::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_StrConcatenation::StaticClass(), "Конкатенация строк", "s+", "", kResultString,
             kShapesSingleSimple);
  AddNumberedParams(decl, "Конкатенируемая строка №", 10, false, {3});
}

TType* TInFunc_StrConcatenation::ParamType(int32_t) const { return TypeByIDOrNil(kIDTUnbounded); }
TType* TInFunc_StrConcatenation::ParamTypeEx(int32_t) const { return TypeByIDOrNil(kIDTString); }

void TInFunc_StrConcatenation::Execute(TFullInExec& exec, uint8_t) {
  std::string out;
  // GetText is used instead of ParamText because the parameters accept any type, and ParamText
  // would refuse a value that is not a string. The bound must equal the count declared in
  // FillDecl.
  for (int32_t i = 1; i <= 10; ++i)
    if (std::unique_ptr<TCustomVal> value = ReadParamExec(exec, i)) out += value->GetText();
  SetResultText(*this, exec, out);
}

// --- TInFunc_StringUnion ---

void TInFunc_StringUnion::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_StringUnion::StaticClass(), "Объединение строк в одну с использованием разделителя", "SU",
             "", kResultString, kShapesSingleSimple);
  decl.Params.AddParam("Терминальная строка", "вставляется между строк");
  AddNumberedParams(decl, "Набор строк №", 10, true, {3});
}

TType* TInFunc_StringUnion::ParamType(int32_t) const { return TypeByIDOrNil(kIDTString); }

void TInFunc_StringUnion::CalcFull(TFullInExec& exec) {
  const std::string sep = ParamText(*this, exec, 1);
  std::string out;
  // Parameter 1 is the separator, so the ten sets sit at 2 to 11. One output string runs through
  // all of them, which puts the separator between sets too: "a", "b" in the first and "c" in the
  // second with "-" give "a-b-c".
  for (int32_t i = 2; i <= 11; ++i) {
    WalkParam(*this, exec, i, false, [&](const TCustomVal* value, const TCustomVal*) {
      const std::string text = ValString(value);
      if (!text.empty()) AppendWithSep(out, text, sep);
      return true;
    });
  }
  SetResultText(*this, exec, out);
}

// --- TInFunc_StringReduction ---

void TInFunc_StringReduction::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_StringReduction::StaticClass(), "Сведение строк", "Сведение строк", "", kResultString,
             kShapesSingleSimple);
  AddNumberedParams(decl, "Сводимая строка №", 2, false, {3});
}

TType* TInFunc_StringReduction::ParamType(int32_t) const { return TypeByIDOrNil(kIDTString); }

void TInFunc_StringReduction::Execute(TFullInExec& exec, uint8_t) {
  std::string out;
  for (int32_t i = 1; i <= 2; ++i) {
    std::unique_ptr<TCustomVal> value = ReadParamExec(exec, i);
    if (value == nullptr) continue;
    // The longer length; the new text's characters replace the last ones of what is there.
    const std::string text = ValString(value.get());
    const size_t have = Utf8Length(out);
    const size_t put = Utf8Length(text);
    // Lengths are in characters, not bytes. For "00000" and "12", have is 5 and put is 2, so the
    // first 3 characters are kept. A text at least as long as what is there replaces it whole; an
    // empty one changes nothing.
    out = have > put ? Utf8Copy(out, 1, static_cast<ptrdiff_t>(have - put)) + text : text;
  }
  SetResultText(*this, exec, out);
}

// --- TInFunc_StringAutoInc ---

void TInFunc_StringAutoInc::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_StringAutoInc::StaticClass(), "Строковый автоинкремент", "Строковый автоинкремент", "",
             kResultString, kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("Предыдущее значение", ""), {3});
  WithOpts(decl.Params.AddParam("Количество позиций", ""), {3});
}

TType* TInFunc_StringAutoInc::ParamType(int32_t param_index) const {
  static const TParamKind kinds[] = {pkText, pkNumber};
  return TypeOfParam(kinds, param_index);
}

void TInFunc_StringAutoInc::Execute(TFullInExec& exec, uint8_t) {
  const std::string previous = ParamText(*this, exec, 1);
  const int64_t width = ClampedWhole(TruncTowardZero(ValFloat(ReadParamExec(exec, 2).get())));
  // One past the largest 32-bit number is written as it is, not wrapped round to a negative one.
  const int64_t number = IsDigits(previous) ? int64_t{StrToInt(previous)} : 0;
  std::string out = IntToStr(number + 1);
  // The width is a minimum: "999" with 3 gives "1000" uncut, and a zero or negative width adds
  // nothing. The number is at least 1, so zeros never land in front of a minus sign.
  if (width > static_cast<int64_t>(out.size())) out.insert(0, static_cast<size_t>(width) - out.size(), '0');
  SetResultText(*this, exec, out);
}

// --- TInFunc_StrCopy ---

void TInFunc_StrCopy::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_StrCopy::StaticClass(), "Извлечение части строки", "Copy", "", kResultString,
             kShapesSingleSimple);
  for (const char* name : {"Исходная строка", "Первый символ", "Количество символов"})
    WithOpts(decl.Params.AddParam(name, "", false, true), {1, 3});
}

TType* TInFunc_StrCopy::ParamType(int32_t param_index) const {
  static const TParamKind kinds[] = {pkText, pkNumber, pkNumber};
  return TypeOfParam(kinds, param_index);
}

void TInFunc_StrCopy::Execute(TFullInExec& exec, uint8_t) {
  const std::string source = ParamText(*this, exec, 1);
  if (source.empty()) {
    SingleModifierOf(exec).SetNewValue(nullptr);
    return;
  }
  // Rounding comes before the range test, so a position of 0.5 counts as 1, while a count of 0.4
  // becomes 0 and gives nil.
  const int64_t from = ClampedWhole(RoundHalfAway(ValFloat(ReadParamExec(exec, 2).get())));
  const int64_t count = ClampedWhole(RoundHalfAway(ValFloat(ReadParamExec(exec, 3).get())));
  SetResultOrNil(*this, exec, from > 0 && count > 0 ? Utf8Copy(source, from, count) : std::string());
}

// --- TInFunc_StrCopyByDelim ---

void TInFunc_StrCopyByDelim::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_StrCopyByDelim::StaticClass(), "Извлечение части строки по разделителю", "DelimCopy", "",
             kResultString, kShapesSingleSimple);
  for (const char* name : {"Исходная строка", "Терминальные строки", "Взять строку после разделителя(false)",
                           "взять последний разделитель(false)"})
    WithOpts(decl.Params.AddParam(name, "", false, true), {1, 3});
}

TType* TInFunc_StrCopyByDelim::ParamType(int32_t param_index) const {
  static const TParamKind kinds[] = {pkText, pkText, pkLogic, pkLogic};
  return TypeOfParam(kinds, param_index);
}

void TInFunc_StrCopyByDelim::Execute(TFullInExec& exec, uint8_t) {
  const std::string source = ParamText(*this, exec, 1);
  // Stays empty for an empty source, in which case the other parameters are not read and the
  // result is nil.
  std::string part;
  if (!source.empty()) {
    const std::string delimiter = ParamText(*this, exec, 2);
    // Missing flags count as false, meaning the text before the first delimiter. For "a=b=c" and
    // "=": "a" by default, "b=c" with after, "a=b" with last, "c" with both.
    const bool after = ValLogic(ReadParamExec(exec, 3).get(), false);
    const bool last = ValLogic(ReadParamExec(exec, 4).get(), false);
    TextBeforeOrAfter(source, delimiter, after, last, part);
  }
  SetResultOrNil(*this, exec, part);
}

// --- TInFunc_RegExpr ---

void TInFunc_RegExpr::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_RegExpr::StaticClass(), "Разбор строки по регулярному выражению", "RegExpr", "",
             kResultString, kShapesSingleSimple);
  for (const char* name : {"Исходная строка", "Регулярное выражение", "Номер результата (def=1)"})
    WithOpts(decl.Params.AddParam(name, "", false, true), {1, 3});
}

TType* TInFunc_RegExpr::ParamType(int32_t param_index) const {
  static const TParamKind kinds[] = {pkText, pkText, pkNumber};
  return TypeOfParam(kinds, param_index);
}

void TInFunc_RegExpr::Execute(TFullInExec& exec, uint8_t) {
  const std::string text = ParamText(*this, exec, 1);
  // The expression is not read when there is no text to search, so a bad one goes unnoticed and
  // uncounted in that case.
  const std::string expression = text.empty() ? std::string() : ParamText(*this, exec, 2);
  std::string group;
  if (!expression.empty()) {
    std::unique_ptr<TRegExpr> regexpr;
    try {
      regexpr = std::make_unique<TRegExpr>(expression);
    } catch (const ERegExpr&) {
      // Every object computed with a bad expression fails the same way: say so once.
      if (error_count_.fetch_add(1) == 0) InFuncSimplestLog().Write("Регулярное выражение некорректно: " + expression);
    }
    if (regexpr != nullptr && regexpr->Exec(text)) {
      int64_t n = ClampedWhole(TruncTowardZero(ValFloat(ReadParamExec(exec, 3).get())));
      // The test follows truncation, so 0.9 also selects the default. In an array attribute
      // element 2 then takes group 2, letting one expression fill the elements.
      if (n == 0) n = exec.Attr() != nullptr && PhysicFlag(exec.Attr()->Physic) != 0 ? exec.ElemNum() : 1;
      group = regexpr->Match(static_cast<int>(n));
    }
  }
  SetResultOrNil(*this, exec, group);
}

// --- TInFunc_CRC ---

void TInFunc_CRC::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_CRC::StaticClass(), "CRC от строки", "CRC от строки", "", kResultNumeric,
             kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("Исходная строка", ""), {1, 3, 4});
}

TType* TInFunc_CRC::ParamType(int32_t) const { return TypeByIDOrNil(kIDTString); }

void TInFunc_CRC::Execute(TFullInExec& exec, uint8_t) {
  const std::string text = ParamText(*this, exec, 1);
  int32_t crc = 0;
  if (!text.empty()) {
    // The result depends on the bytes: "я" is one byte in code page 1251 but two in UTF-8, so
    // summing the UTF-8 text would not match for non-ASCII characters.
    const std::string bytes = Utf8ToCp1251(text);
    // A checksum above 2147483647 comes out negative through this cast.
    crc = static_cast<int32_t>(BufChecksum(bytes.data(), bytes.size()));
  }
  SingleModifierOf(exec).SetNewValue(ResultFloat(crc));
}

}  // namespace qx
