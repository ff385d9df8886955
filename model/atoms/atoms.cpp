/*
 * Implements the operations common to atoms and the enumerated, string, number and index kinds.
 * Stored bytes enter through SetData, which settles the null flag and passes them to the kind's
 * SetRawData; they leave through DataSize and DataPointer, which report nothing for a null atom.
 * Equals and Compare check the classes of both operands first, and the IsEqual and CompareData
 * overrides rely on that when they cast the other operand without a check of their own. Enumerated
 * kinds keep a byte code and translate it to names and to a 1-based index. Value lists and shared
 * atoms are function-local statics, built by the first call that needs them.
 */
#include "model/atoms/atoms.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/cells/errors.h"
#include "foundation/containers/containers.h"
#include "model/atoms/atoms_internal.h"
#include "model/atoms/float_engine.h"
#include "platform/codepage.h"
#include "platform/guid.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"

namespace qx {

// The enumerated kinds add a single byte to the base, so the three larger kinds stand for them
// here. A kind that outgrew the block would still work, but its memory would silently stop being
// recycled.
static_assert(sizeof(TAtomFloat) <= TAtomValue::kBlockSize &&
                  sizeof(TAtomIndex) <= TAtomValue::kBlockSize &&
                  sizeof(TAtomString) <= TAtomValue::kBlockSize,
              "an atom kind must fit its recycled block");

namespace {

using namespace atoms_internal;

// Indexed by the operation code, so the order must follow TOperation. TAtomOperation::SetText also
// reads these names back, so renaming one changes which texts are accepted.
const char* const kOperationNames[kOperationCount] = {
    "doTransfer", "doAdd",      "doSub",  "doMul",       "doDiv",  "loAND",       "loOR",    "loNOT",
    "coEqual",    "coNotEqual", "coMore", "coMoreEqual", "coLess", "coLessEqual", "coInside",
};

// The words must be written in lower case: SetText lowers the input, not the table, before
// comparing.
struct TOperationKeywords {
  TOperation Operation;
  std::initializer_list<std::string_view> Words;
};

// The first matching row wins, so a word should stand in one row. Transfer and equality are easily
// confused: "=" and "equal" give doTransfer, while "?=" and "isequal" give coEqual.
const TOperationKeywords kOperationKeywords[] = {
    {doTransfer, {"=", "равно", "equal"}},
    {doAdd, {"+", "add"}},
    {doSub, {"-", "sub"}},
    {doMul, {"*", "mul"}},
    {doDiv, {"/", "div"}},
    {loAND, {"&", "and", "и"}},
    {loOR, {"|", "or", "или"}},
    {loNOT, {"^", "not", "не"}},
    {coEqual, {"?=", "isequal", "is equal"}},
    {coNotEqual, {"?<>", "not isequal", "not is equal"}},
    {coMore, {">", "more", "больше"}},
    {coMoreEqual, {">=", "more equal", "больше или равно"}},
    {coLess, {"<", "less", "меньше"}},
    {coLessEqual, {"<=", "less equal", "меньше или равно"}},
    {coInside, {"inside"}},
};

// The position is the stored code, so reordering the names would change the meaning of data
// already saved: code 0 reads as "Понедельник", code 6 as "Воскресенье".
const char* const kDayNames[7] = {"Понедельник", "Вторник", "Среда",      "Четверг",
                                  "Пятница",     "Суббота", "Воскресенье"};
const char* const kMonthNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                     "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

// The name for a code inside the table; the decimal code for a byte that stored data or
// SetIndex put outside it.
template <size_t N>
std::string NameOf(const char* const (&names)[N], uint8_t code) {
  return code < N ? std::string(names[code]) : IntToStr(int32_t{code});
}

// Exact comparison, with no trimming or change of case. The position found is itself the code, and
// -1 lets the caller raise its own error.
template <size_t N>
int FindName(const char* const (&names)[N], std::string_view text) {
  for (size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<int>(i);
  return -1;
}

// A value list that owns its atoms, built once.
template <class Fill>
const TIndexList* MakeValueList(Fill fill) {
  // The fill functions release their atoms into this list, which then frees them.
  auto* list = new TIndexList(okObject);
  fill(*list);
  return list;
}

// Places in a list run from 1 to Count(), not from 0.
const TAtomValue* ListAtom(const TIndexList& list, int index) {
  return ItemAs<TAtomValue>(list.GetItem(index));
}

}  // namespace

std::string OperationName(uint8_t code) { return NameOf(kOperationNames, code); }

// --- TAtomMeta ---

std::unique_ptr<TAtomValue> TAtomMeta::CreateWithData(const void* data, int32_t size) const {
  // The fresh atom is null and SetData decides whether it stays so. If the kind refuses the size,
  // the exception frees the atom on its way out.
  std::unique_ptr<TAtomValue> atom = Create();
  atom->SetData(data, size);
  return atom;
}

// --- TAtomValue ---

void TAtomValue::AssignData(const TAtomValue& source) { SetData(source.DataPointer(), source.DataSize()); }

// A null atom has size 0, so two nulls are equal, but a null index (0 bytes) differs from an index
// holding 0 (4 bytes). Compare calls that same pair equal, because it looks at the values alone.
bool TAtomValue::IsEqual(const TAtomValue& other) const {
  const int32_t size = DataSize();
  if (size != other.DataSize()) return false;
  // The size test comes first because the pointers are nil for null atoms and must not reach
  // memcmp.
  return size == 0 || std::memcmp(DataPointer(), other.DataPointer(), static_cast<size_t>(size)) == 0;
}

int32_t TAtomValue::DataSize(const TAtomValue* atom) {
  if (atom == nullptr || atom->IsNull()) return 0;
  return atom->RawSize();
}

const uint8_t* TAtomValue::DataPointer(const TAtomValue* atom) {
  if (atom == nullptr || atom->IsNull()) return nullptr;
  return atom->RawData();
}

// A nil pointer and a size of zero or less are reduced to the same case, nil with size 0. The flag
// is set last, so when SetRawData raises on a bad size the atom keeps its former null state.
void TAtomValue::SetData(const void* data, int32_t size) {
  if (size <= 0) data = nullptr;
  SetRawData(static_cast<const uint8_t*>(data), data ? size : 0);
  null_ = data == nullptr;
}

// Zero means code 0 for the enumerated kinds, so false, Monday, January and doTransfer count as
// empty even when they were set explicitly.
bool TAtomValue::IsEmpty(const TAtomValue* atom) {
  return atom == nullptr || atom->IsNull() || atom->IsZero();
}

void TAtomValue::Assign(const TAtomValue* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  // Checked before anything is written, so a class mismatch leaves the target as it was.
  CheckClasses(this, source);
  null_ = source->null_;
  AssignData(*source);
  // The flag is copied again because the base AssignData goes through SetData, which derives it
  // from the size. An empty but non-null string has 0 bytes and would otherwise arrive as null.
  null_ = source->null_;
}

std::unique_ptr<TAtomValue> TAtomValue::Clone(const TAtomValue* atom) {
  if (atom == nullptr) return nullptr;
  // Created through the source's class reference, so the copy has the source's actual kind and
  // passes the class check in Assign.
  std::unique_ptr<TAtomValue> copy = atom->ClassType()->Create();
  copy->Assign(atom);
  return copy;
}

bool TAtomValue::Equals(const TAtomValue* a, const TAtomValue* b) {
  CheckClasses(a, b);
  // With at least one nil, comparing the pointers gives true just when both are nil.
  if (a == nullptr || b == nullptr) return a == b;
  return a->IsEqual(*b);
}

int TAtomValue::Compare(const TAtomValue* a, const TAtomValue* b) {
  CheckClasses(a, b);
  if (a == nullptr && b == nullptr) return kEqual;
  if (b == nullptr) return kGreater;
  if (a == nullptr) return kLess;
  return a->CompareData(*b);
}

// Compare runs first, so operands of different classes raise the class error even when the
// operation is invalid too. Arithmetic and logic codes and coInside end in the default branch.
bool TAtomValue::CompareOp(const TAtomValue* a, uint8_t operation, const TAtomValue* b) {
  const int r = Compare(a, b);
  switch (operation) {
    case coEqual: return r == kEqual;
    case coNotEqual: return r != kEqual;
    case coMore: return r == kGreater;
    case coMoreEqual: return r != kLess;
    case coLess: return r == kLess;
    case coLessEqual: return r != kGreater;
    default: RaiseError("case Operation of: out of range");
  }
}

std::string TAtomValue::DebugText(const TAtomValue* atom) {
  if (atom == nullptr) return "nil";
  return atom->ClassName() + ": " + atom->AsText();
}

void TAtomValue::CheckClasses(const TAtomValue* a, const TAtomValue* b) {
  if (a == nullptr || b == nullptr || a->ClassType() == b->ClassType()) return;
  RaiseErrorFmt("Ошибка атомарных типов: %s и %s", a->ClassName(), b->ClassName());
}

// --- TEnumAtom ---

int TEnumAtom::CompareData(const TAtomValue& other) const {
  return Order(value_, static_cast<const TEnumAtom&>(other).value_);
}

// Takes the first byte and ignores the rest. The code is not checked against the kind's list, so
// an unknown stored byte survives and is written back unchanged.
void TEnumAtom::SetRawData(const uint8_t* data, int32_t size) { value_ = data && size > 0 ? data[0] : 0; }

void TEnumAtom::SetFloat(Extended x) {
  const int64_t index = TruncToInt64(x);
  // Without this test the cast below could wrap onto a valid index: 4294967297 would become 1.
  // Out-of-range numbers leave the atom unchanged, while 2.9 is truncated to index 2.
  if (index < std::numeric_limits<int32_t>::min() || index > std::numeric_limits<int32_t>::max()) return;
  SetIndex(static_cast<int32_t>(index));
}

// Searches by value, so false gives 1 and true gives 2. A null atom matches no element, since its
// size is 0 against their 1, and gives 0.
int32_t TEnumAtom::IndexOf() const {
  const TIndexList* list = ClassType()->ValueList();
  if (list == nullptr) return 0;
  for (int i = 1; i <= list->Count(); ++i)
    if (Equals(ListAtom(*list, i))) return i;
  return 0;
}

// --- TAtomLogic ---

std::unique_ptr<TAtomLogic> TAtomLogic::CreateFrom(bool value) {
  auto atom = std::make_unique<TAtomLogic>();
  atom->SetValue(value);
  return atom;
}

std::string TAtomLogic::GetText() const { return Value() ? "true" : "false"; }

namespace {

// 0 false, 1 true, -1 not a logic constant.
int ParseLogic(std::string_view lowered) {
  if (lowered == "false" || lowered == "n" || lowered == "нет") return 0;
  if (lowered == "true" || lowered == "y" || lowered == "да") return 1;
  return -1;
}

}  // namespace

void TAtomLogic::SetText(std::string_view text) {
  const std::string lowered = LowerCase(Trim(text));
  const int value = ParseLogic(lowered);
  // Raised before SetValue, so unrecognised text leaves the previous value in place.
  if (value < 0) {
    RaiseError("Не удалось загрузить значение [" + ClassName() + "] из строки: " + lowered +
               " / дополнительная информация: Константа логики не распознана");
  }
  SetValue(value == 1);
}

bool TAtomLogic::CanParse(std::string_view text) { return ParseLogic(LowerCase(Trim(text))) >= 0; }

// The numbers follow the order of ValueList, false then true, so what AsFloat returns for a
// non-null false or true can be given back to SetFloat. Changing one order requires changing the
// other.
void TAtomLogic::SetIndex(int32_t index) {
  if (index == 2) SetValue(true);
  else if (index == 1) SetValue(false);
}

const TIndexList* TAtomLogic::ValueList() {
  static const std::unique_ptr<const TIndexList> list(MakeValueList([](TIndexList& l) {
    l.Add(CreateFrom(false).release());
    l.Add(CreateFrom(true).release());
  }));
  return list.get();
}

// --- TAtomChar ---

std::unique_ptr<TAtomChar> TAtomChar::CreateFrom(uint8_t code) {
  auto atom = std::make_unique<TAtomChar>();
  atom->SetValue(code);
  return atom;
}

std::string TAtomChar::GetText() const { return Cp1251ToUtf8(std::string(1, static_cast<char>(Code()))); }

void TAtomChar::SetText(std::string_view text) {
  if (text.empty()) {
    SetValue(0);
    return;
  }
  size_t pos = 0;
  // Decodes one code point and ignores the rest of the text: "Яблоко" stores code 223, the letter
  // "Я".
  const int code = CodePointToCp1251(Utf8Decode(text, pos));
  SetValue(code < 0 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(code));
}

void TAtomChar::SetIndex(int32_t index) {
  // 256 is the last index whose code fits the byte (255); 257 would wrap round to code 0.
  if (index >= 1 && index <= 256) SetValue(static_cast<uint8_t>(index - 1));
}

const TIndexList* TAtomChar::ValueList() {
  // Every code whose one-character text is not blank after trimming: 33 to 255.
  static const std::unique_ptr<const TIndexList> list(MakeValueList([](TIndexList& l) {
    // The counter is an int because a uint8_t could never exceed 255 and the loop would not end.
    for (int code = 0; code <= 255; ++code)
      if (code > ' ') l.Add(CreateFrom(static_cast<uint8_t>(code)).release());
  }));
  return list.get();
}

// --- TAtomOperation ---

std::unique_ptr<TAtomOperation> TAtomOperation::CreateFrom(TOperation value) {
  auto atom = std::make_unique<TAtomOperation>();
  atom->SetValue(value);
  return atom;
}

// Keywords are tried before operation names, and the text is matched whole, without trimming. The
// second loop lets GetText's names read back: "coMoreEqual" is lowered to "comoreequal" and gives
// code 11.
void TAtomOperation::SetText(std::string_view text) {
  const std::string lowered = LowerCase(text);
  for (const TOperationKeywords& row : kOperationKeywords) {
    for (std::string_view word : row.Words) {
      if (lowered == word) {
        SetValue(row.Operation);
        return;
      }
    }
  }
  for (int code = 0; code < kOperationCount; ++code) {
    if (lowered == LowerCase(kOperationNames[code])) {
      SetValue(static_cast<TOperation>(code));
      return;
    }
  }
  RaiseError("Неизвестная операция");
}

void TAtomOperation::SetIndex(int32_t index) {
  if (index >= 1 && index <= 256) SetCode(static_cast<uint8_t>(index - 1));
}

const TIndexList* TAtomOperation::ValueList() {
  static const std::unique_ptr<const TIndexList> list(MakeValueList([](TIndexList& l) {
    for (int code = 0; code < kOperationCount; ++code) l.Add(CreateFrom(static_cast<TOperation>(code)).release());
  }));
  return list.get();
}

// --- TAtomDayOfWeek ---

std::unique_ptr<TAtomDayOfWeek> TAtomDayOfWeek::CreateFrom(uint8_t day) {
  auto atom = std::make_unique<TAtomDayOfWeek>();
  atom->SetValue(day);
  return atom;
}

std::string TAtomDayOfWeek::GetText() const { return NameOf(kDayNames, Code()); }

void TAtomDayOfWeek::SetText(std::string_view text) {
  const int day = FindName(kDayNames, text);
  if (day < 0) RaiseError("Неизвестный день недели");
  SetValue(static_cast<uint8_t>(day));
}

// The limits are those of the byte, not of the week: index 1 stores code 0, Monday, while index 8
// stores code 7, which GetText shows as "7".
void TAtomDayOfWeek::SetIndex(int32_t index) {
  if (index >= 1 && index <= 256) SetValue(static_cast<uint8_t>(index - 1));
}

const TIndexList* TAtomDayOfWeek::ValueList() {
  static const std::unique_ptr<const TIndexList> list(MakeValueList([](TIndexList& l) {
    for (uint8_t day = 0; day < 7; ++day) l.Add(CreateFrom(day).release());
  }));
  return list.get();
}

// --- TAtomMonthOfYear ---

std::unique_ptr<TAtomMonthOfYear> TAtomMonthOfYear::CreateFrom(uint8_t month) {
  auto atom = std::make_unique<TAtomMonthOfYear>();
  atom->SetValue(month);
  return atom;
}

std::string TAtomMonthOfYear::GetText() const { return NameOf(kMonthNames, Code()); }

void TAtomMonthOfYear::SetText(std::string_view text) {
  const int month = FindName(kMonthNames, text);
  if (month < 0) RaiseError("Неизвестный месяц");
  SetValue(static_cast<uint8_t>(month));
}

void TAtomMonthOfYear::SetIndex(int32_t index) {
  if (index >= 1 && index <= 256) SetValue(static_cast<uint8_t>(index - 1));
}

const TIndexList* TAtomMonthOfYear::ValueList() {
  static const std::unique_ptr<const TIndexList> list(MakeValueList([](TIndexList& l) {
    // Added in code order, so the place in the list is the code + 1 and agrees with IndexOf.
    for (uint8_t month = 0; month < 12; ++month) l.Add(CreateFrom(month).release());
  }));
  return list.get();
}

// --- TAtomString ---

std::unique_ptr<TAtomString> TAtomString::CreateFrom(std::string_view utf8) {
  auto atom = std::make_unique<TAtomString>();
  atom->SetValue(utf8);
  return atom;
}

std::string TAtomString::Value() const { return Cp1251ToUtf8(value_); }

// Clears the null flag even for an empty text, which is how an empty string comes to differ from a
// null one.
void TAtomString::SetValue(std::string_view utf8) {
  value_ = Utf8ToCp1251(utf8);
  SetNullFlag(false);
}

// Unlike the base version this ignores the null flag, so a null string, whose characters were
// cleared, equals an empty one.
bool TAtomString::IsEqual(const TAtomValue& other) const {
  return value_ == static_cast<const TAtomString&>(other).value_;
}

int TAtomString::CompareData(const TAtomValue& other) const {
  // std::string compares its characters as unsigned bytes.
  const int c = value_.compare(static_cast<const TAtomString&>(other).value_);
  return c < 0 ? kLess : (c > 0 ? kGreater : kEqual);
}

const uint8_t* TAtomString::RawData() const { return reinterpret_cast<const uint8_t*>(value_.data()); }

void TAtomString::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) value_.clear();
  else value_.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

void TAtomString::SetText(std::string_view text) {
  // Trimming serves the comparison alone; other text is stored with its surrounding spaces.
  if (Trim(text) != "*uid") {
    SetValue(text);
    return;
  }
  std::string guid;
  try {
    guid = GUIDToString(NewGUID());
  } catch (const std::exception&) {
    RaiseError("GUID не получен");
  }
  SetValue(guid);
}

// A precision of zero or less means no limit. With precision 3, "Январь" becomes "Янв".
void TAtomString::ApplyPrecision(int16_t precision) {
  if (IsNull() || precision <= 0) return;
  // Code page 1251 holds one byte per character.
  if (value_.size() > static_cast<size_t>(precision)) value_.resize(static_cast<size_t>(precision));
}

// --- TAtomFloat ---

std::unique_ptr<TAtomFloat> TAtomFloat::CreateFrom(Extended value) {
  auto atom = std::make_unique<TAtomFloat>();
  atom->SetValue(value);
  return atom;
}

bool TAtomFloat::IsEqual(const TAtomValue& other) const {
  return FloatEquals(value_, static_cast<const TAtomFloat&>(other).value_);
}

int TAtomFloat::CompareData(const TAtomValue& other) const {
  const Extended b = static_cast<const TAtomFloat&>(other).value_;
  // The tolerance is tested before the order, so that Compare reports equal for exactly the pairs
  // that IsEqual accepts.
  if (FloatEquals(value_, b)) return kEqual;
  return value_ < b ? kLess : kGreater;
}

// The bytes are produced on demand in a buffer inside the atom. After SetValue the buffer holds
// the old number until RawData is called again.
const uint8_t* TAtomFloat::RawData() const {
  ExtendedToBytes(value_, raw_);
  return raw_;
}

void TAtomFloat::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr) {
    value_ = 0;
    return;
  }
  // The size is verified before any byte is read or the value changed, so a refused size leaves
  // the old number intact.
  if (size != kExtendedBytes) RaiseError("передан некорректный размер данных");
  value_ = BytesToExtended(data);
}

// A number within the tolerance of zero counts as zero, so IsEmpty is true for it too.
bool TAtomFloat::IsZero() const { return FloatEquals(value_, 0); }

std::string TAtomFloat::GetText() const { return FloatToText(value_); }

void TAtomFloat::SetText(std::string_view text) { SetValue(TextToFloat(text)); }

bool TAtomFloat::CanParse(std::string_view text) {
  // Anchored at the start alone, so "12,5 kg" passes as well as "12,5"; ".5" and "+5" do not,
  // because a digit must come first or right after the minus. The empty alternative makes the
  // fraction optional.
  TRegExpr re("^-?[0-9]+([,.][0-9]+|)");
  return re.Exec(text);
}

// Unlike for strings, a precision of 0 takes effect: 2.5 becomes 3. A null atom is left alone.
void TAtomFloat::ApplyPrecision(int16_t precision) {
  if (IsNull()) return;
  value_ = RoundToDecimals(precision, value_);
}

// --- TAtomIndex ---

std::unique_ptr<TAtomIndex> TAtomIndex::CreateFrom(uint32_t value) {
  auto atom = std::make_unique<TAtomIndex>();
  atom->SetValue(value);
  return atom;
}

// The order is unsigned, so an index set from the text "-1" is 4294967295 and sorts after every
// smaller pattern, not before 0.
int TAtomIndex::CompareData(const TAtomValue& other) const {
  return Order(value_, static_cast<const TAtomIndex&>(other).value_);
}

const uint8_t* TAtomIndex::RawData() const {
  PutLE32(raw_, value_);
  return raw_;
}

void TAtomIndex::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr) {
    value_ = 0;
    return;
  }
  // At least 4 bytes are needed and any further ones are ignored, whereas TAtomFloat insists on
  // its exact size.
  if (size < 4) RaiseError("передан некорректный размер данных");
  value_ = GetLE32(data);
}

// Going through uint64_t keeps the low 32 bits: -1 becomes 4294967295, and 4294967296 becomes 0.
void TAtomIndex::SetFloat(Extended x) { SetValue(static_cast<uint32_t>(static_cast<uint64_t>(TruncToInt64(x)))); }

// Widened to 64 bits so that values above 2147483647 are not printed as negative.
std::string TAtomIndex::GetText() const { return IntToStr(int64_t{value_}); }

void TAtomIndex::SetText(std::string_view text) {
  // The signed form is what the stored texts hold; the unsigned one is what GetText writes, so
  // that every index reads back.
  int64_t value = 0;
  // Accepts -2147483648 to 4294967295. "-1" is stored as 4294967295 and comes back from GetText as
  // "4294967295", which is accepted again as the same index.
  if (TryStrToInt64(text, value) && value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<uint32_t>::max()) {
    SetValue(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    return;
  }
  SetValue(static_cast<uint32_t>(StrToInt(text)));  // raises the conversion error
}

// --- Shared atoms and enumeration ---

const TAtomLogic* AtomFalse() {
  // Callers receive a pointer to an atom that the static owns, so they must not free it.
  static const std::unique_ptr<const TAtomLogic> atom = TAtomLogic::CreateFrom(false);
  return atom.get();
}

const TAtomLogic* AtomTrue() {
  static const std::unique_ptr<const TAtomLogic> atom = TAtomLogic::CreateFrom(true);
  return atom.get();
}

const TAtomFloat* AtomOne() {
  static const std::unique_ptr<const TAtomFloat> atom = TAtomFloat::CreateFrom(1.0L);
  return atom.get();
}

bool NextEnumValue(TAtomClass cls, const TAtomValue*& atom) {
  const TIndexList* list = cls ? cls->ValueList() : nullptr;
  if (list == nullptr) {
    atom = nullptr;
    return false;
  }
  // The place in the list, not IndexOf: for characters IndexOf is the code + 1, and stepping by
  // it would skip 33 characters at a time.
  int place = 0;
  if (atom != nullptr) {
    for (int i = 1; i <= list->Count(); ++i) {
      // Matches by value, so the caller may pass an atom of its own instead of one from the list;
      // an atom of another class raises the class error. A null atom equals no element and starts
      // again from the first.
      if (TAtomValue::Equals(ListAtom(*list, i), atom)) {
        place = i;
        break;
      }
    }
  }
  // For logic the steps are nil, false, true, nil. The nil that ends the walk would start it over
  // if passed in again, so a loop must stop on the false result.
  atom = place + 1 <= list->Count() ? ListAtom(*list, place + 1) : nullptr;
  return atom != nullptr;
}

}  // namespace qx
