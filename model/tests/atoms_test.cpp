/*
 * Checks the atom value classes through their common interface with GoogleTest: text, number and
 * raw-byte forms, null and empty states, comparison, copying, rounding and the cells atoms are
 * stored in. Most tests walk a table whose rows name a class reference; Create or CreateWithData
 * makes the atom, one form is put in, and another is read back and compared with the row. Error
 * texts are compared word for word, so rewording a message in the atom code breaks these tests.
 * The number and date texts depend on format settings shared by the process, which the fixture
 * resets around each test. The last group turns atoms into cells and back through the registry of
 * class numbers, whose values are part of the stored form.
 */
#include "model/atoms/atoms.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/containers/containers.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms_time.h"
#include "platform/codepage.h"
#include "platform/extended.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using test::Bytes;
using test::RawOf;

// The stored form of a float. The buffer gets its full size first because ExtendedToBytes writes
// through a bare pointer and cannot grow it.
Bytes ExtendedBytes(long double x) {
  Bytes b(kExtendedBytes);
  ExtendedToBytes(x, b.data());
  return b;
}

// Lowest byte first, the order in which an index atom keeps its number: 0x80000000 becomes 0, 0,
// 0, 0x80. Each cast keeps just the low eight bits of the shifted value.
Bytes LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Takes the bytes as they stand, with no change of code page, so the caller must pass text that is
// already in the stored encoding.
Bytes Str(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The expected texts hold a decimal comma and dates with dots, so they depend on the format
// settings. These are reset before a test, against what ran earlier, and after it, so that nothing
// leaks into the next one.
class AtomsTest : public ::testing::Test {
protected:
  void SetUp() override { ResetFormatSettings(); }
  void TearDown() override { ResetFormatSettings(); }
};

// The third check compares class references, not names: an atom must lead back to the same class
// object that created it, since other tests and the registry compare classes by that identity.
TEST_F(AtomsTest, ClassNamesAreTheKindsOwn) {
  const std::vector<std::pair<TAtomClass, std::string>> rows = {
      {TAtomLogic::Class(), "TAtomLogic"},         {TAtomChar::Class(), "TAtomChar"},
      {TAtomOperation::Class(), "TAtomOperation"}, {TAtomDayOfWeek::Class(), "TAtomDayOfWeek"},
      {TAtomMonthOfYear::Class(), "TAtomMonthOfYear"}, {TAtomString::Class(), "TAtomString"},
      {TAtomFloat::Class(), "TAtomFloat"},         {TAtomIndex::Class(), "TAtomIndex"},
  };
  for (const auto& [cls, name] : rows) {
    EXPECT_EQ(cls->ClassName(), name);
    EXPECT_EQ(cls->Create()->ClassName(), name);
    EXPECT_EQ(cls->Create()->ClassType(), cls);
  }
}

// A fixed size of 0 marks a kind of variable length, here the string. A newly created atom is null
// whatever its kind, and then reports size 0 and no data pointer even where the fixed size is 10
// or 4.
TEST_F(AtomsTest, KindPropertiesFollowTheTable) {
  struct Row {
    TAtomClass cls;
    int32_t fixed;
    bool numeric;
  };
  const Row rows[] = {
      {TAtomLogic::Class(), 1, true},     {TAtomChar::Class(), 1, true},        {TAtomOperation::Class(), 1, true},
      {TAtomDayOfWeek::Class(), 1, true}, {TAtomMonthOfYear::Class(), 1, true}, {TAtomString::Class(), 0, false},
      {TAtomFloat::Class(), 10, true},    {TAtomIndex::Class(), 4, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls->ClassName());
    EXPECT_EQ(r.cls->FixedSize(), r.fixed);
    auto atom = r.cls->Create();
    EXPECT_EQ(atom->IsNumeric(), r.numeric);
    EXPECT_TRUE(atom->IsNull());
    EXPECT_EQ(atom->DataSize(), 0);
    EXPECT_EQ(atom->DataPointer(), nullptr);
  }
}

// Stored bytes come back unchanged, boundaries of every kind included.
TEST_F(AtomsTest, RawDataRoundTrips) {
  struct Row {
    TAtomClass cls;
    Bytes raw;
  };
  // Holds the codes 1 to 255 as raw code page bytes, not UTF-8. Code 0 is left to the row with a
  // zero between two letters, which shows that length comes from the size and not from a
  // terminator.
  std::string all_cp1251;
  for (int c = 1; c <= 255; ++c) all_cp1251 += static_cast<char>(c);
  // Raw loading checks the size but not the meaning: a day of the week with code 200 is kept
  // although only 0 to 6 name a day. The string of 70000 bytes is longer than a 16-bit length
  // could express.
  std::vector<Row> rows = {
      {TAtomLogic::Class(), {0}},
      {TAtomLogic::Class(), {1}},
      {TAtomChar::Class(), {0}},
      {TAtomChar::Class(), {0x98}},
      {TAtomChar::Class(), {255}},
      {TAtomOperation::Class(), {0}},
      {TAtomOperation::Class(), {14}},
      {TAtomDayOfWeek::Class(), {0}},
      {TAtomDayOfWeek::Class(), {6}},
      {TAtomDayOfWeek::Class(), {200}},
      {TAtomMonthOfYear::Class(), {0}},
      {TAtomMonthOfYear::Class(), {11}},
      {TAtomString::Class(), {'a'}},
      {TAtomString::Class(), Str(all_cp1251)},
      {TAtomString::Class(), {'a', 0, 'b'}},
      {TAtomString::Class(), Bytes(70000, 0xE0)},
      {TAtomIndex::Class(), LE32(0)},
      {TAtomIndex::Class(), LE32(1)},
      {TAtomIndex::Class(), LE32(0x7FFFFFFF)},
      {TAtomIndex::Class(), LE32(0x80000000)},
      {TAtomIndex::Class(), LE32(0xFFFFFFFF)},
  };
  // Bytes are compared, so -0.0 must keep its sign bit although it equals 0.0 as a number.
  // LDBL_TRUE_MIN is a denormal and would be lost if the value passed through a double on the way.
  for (long double x : {0.0L, -0.0L, 1.0L, -2.5L, LDBL_MAX, -LDBL_MAX, LDBL_MIN, LDBL_TRUE_MIN, LDBL_EPSILON,
                        std::numeric_limits<long double>::infinity(), -std::numeric_limits<long double>::infinity()}) {
    rows.push_back({TAtomFloat::Class(), ExtendedBytes(x)});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls->ClassName() + " of " + std::to_string(r.raw.size()) + " bytes");
    auto atom = r.cls->CreateWithData(r.raw.data(), static_cast<int32_t>(r.raw.size()));
    EXPECT_FALSE(atom->IsNull());
    EXPECT_EQ(RawOf(*atom), r.raw);
    // And through a copy made from those bytes.
    auto again = r.cls->CreateWithData(atom->DataPointer(), atom->DataSize());
    EXPECT_EQ(RawOf(*again), r.raw);
    // Floats are excused from Equals because the rows include infinities: infinity minus infinity
    // is not a number, so a comparison by tolerance need not call them equal. The byte comparison
    // above already covers them.
    EXPECT_TRUE(atom->Equals(again.get()) || r.cls == TAtomFloat::Class());
  }
}

// An 80-bit float has a 64-bit mantissa, so 1 + 2^-63 differs from 1 in its last bit alone; a
// double with 53 bits would turn it into exactly 1. As a double, 2.675 lies slightly below itself
// and would give 2,67.
TEST_F(AtomsTest, NumberKeepsAllEightyBits) {
  // 1 + 2^-63 exists only in the 80-bit format.
  const long double x = 1.0L + std::ldexp(1.0L, -63);
  auto atom = TAtomFloat::CreateFrom(x);
  auto back = TAtomFloat::Class()->CreateWithData(atom->DataPointer(), atom->DataSize());
  EXPECT_EQ(static_cast<TAtomFloat&>(*back).Value(), x);
  // 2.675 rounds up only when it never passed through a double.
  auto text = TAtomFloat::Class()->Create();
  text->SetText("2,675");
  text->ApplyPrecision(2);
  EXPECT_EQ(text->GetText(), "2,68");
}

// Texts read back to themselves; the second column is the text the atom writes.
TEST_F(AtomsTest, TextRoundTrips) {
  struct Row {
    TAtomClass cls;
    std::string in;
    std::string out;
    // False where 18 significant digits cannot carry the number: -9223372036854775808 is written
    // as -9,22337203685477581E18, which reads back as -9223372036854775810, two away and far
    // outside the tolerance.
    bool same_value = true;  // the text keeps the value (within the float tolerance)
  };
  // Built by count because a string made from the literal would end at the zero and come out
  // empty.
  const std::string nul(1, '\0');
  // Characters without a place in code page 1251 become one question mark each, so two Japanese
  // characters give two. A character atom keeps the first character of a longer text, and an empty
  // text gives it code 0. An index accepts the signed 32-bit range too and wraps it: -1 becomes
  // 4294967295. Float text stops at ten decimals, so 0,00000000001 is written as 0 and still
  // counts as the same value by tolerance.
  const std::vector<Row> rows = {
      {TAtomLogic::Class(), "true", "true"},
      {TAtomLogic::Class(), " да ", "true"},
      {TAtomLogic::Class(), "Y", "true"},
      {TAtomLogic::Class(), "false", "false"},
      {TAtomLogic::Class(), "нет", "false"},
      {TAtomLogic::Class(), "N", "false"},
      {TAtomChar::Class(), "A", "A"},
      {TAtomChar::Class(), "Жук", "Ж"},
      {TAtomChar::Class(), "ё", "ё"},
      {TAtomChar::Class(), "\xC2\x98", "\xC2\x98"},  // the one unassigned byte of the code page
      {TAtomChar::Class(), "я", "я"},
      {TAtomChar::Class(), "", nul},
      {TAtomChar::Class(), nul, nul},
      {TAtomChar::Class(), "Ω", "?"},
      {TAtomOperation::Class(), "doTransfer", "doTransfer"},
      {TAtomOperation::Class(), "coInside", "coInside"},
      {TAtomOperation::Class(), "больше или равно", "coMoreEqual"},
      {TAtomOperation::Class(), "COLESS", "coLess"},
      {TAtomDayOfWeek::Class(), "Понедельник", "Понедельник"},
      {TAtomDayOfWeek::Class(), "Воскресенье", "Воскресенье"},
      {TAtomMonthOfYear::Class(), "Январь", "Январь"},
      {TAtomMonthOfYear::Class(), "Декабрь", "Декабрь"},
      {TAtomString::Class(), "abc", "abc"},
      {TAtomString::Class(), "  Привет, мир  ", "  Привет, мир  "},
      {TAtomString::Class(), "ёЁ№€", "ёЁ№€"},
      {TAtomString::Class(), "日本", "??"},
      {TAtomString::Class(), "", ""},
      {TAtomFloat::Class(), "0", "0"},
      {TAtomFloat::Class(), "1,5", "1,5"},
      {TAtomFloat::Class(), "1.5", "1,5"},
      {TAtomFloat::Class(), "-3,5", "-3,5"},
      {TAtomFloat::Class(), "0,0000000001", "0,0000000001"},
      {TAtomFloat::Class(), "0,00000000001", "0"},
      {TAtomFloat::Class(), "123456789012345678", "123456789012345678"},
      {TAtomFloat::Class(), "999999999999999999", "999999999999999999"},
      // Past 18 digits the text is the exponent form of 18 significant digits.
      {TAtomFloat::Class(), "-9223372036854775808", "-9,22337203685477581E18", false},
      {TAtomFloat::Class(), "1e300", "1E300"},
      {TAtomFloat::Class(), "-1,18973149535723176E4932", "-1,18973149535723176E4932"},
      {TAtomFloat::Class(), "3,6451995318824746E-4951", "0"},  // the smallest denormal
      {TAtomFloat::Class(), "1e5", "100000"},
      {TAtomIndex::Class(), "0", "0"},
      {TAtomIndex::Class(), "2147483647", "2147483647"},
      {TAtomIndex::Class(), "2147483648", "2147483648"},
      {TAtomIndex::Class(), "4294967295", "4294967295"},
      {TAtomIndex::Class(), "-1", "4294967295"},
      {TAtomIndex::Class(), "-2147483648", "2147483648"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls->ClassName() + " \"" + r.in + "\"");
    auto atom = r.cls->Create();
    atom->SetText(r.in);
    // Holds for the empty string and the empty character text as well: setting a text gives the
    // atom a value, even an empty one, and does not make it null.
    EXPECT_FALSE(atom->IsNull());
    EXPECT_EQ(atom->GetText(), r.out);
    EXPECT_EQ(atom->AsText(), r.out);
    // Reads the written text again: the output must be a fixed point, so that saving and loading a
    // second time changes nothing more, even in the row where the first writing lost digits.
    auto again = r.cls->Create();
    again->SetText(atom->GetText());
    EXPECT_EQ(again->GetText(), r.out);
    // Compared with the flag, not merely expected true, so the row that loses digits must really
    // come out unequal.
    EXPECT_EQ(again->Equals(atom.get()), r.same_value);
  }
}

TEST_F(AtomsTest, EveryEnumeratedValueReadsBackFromItsText) {
  for (TAtomClass cls : {TAtomLogic::Class(), TAtomChar::Class(), TAtomOperation::Class(), TAtomDayOfWeek::Class(),
                         TAtomMonthOfYear::Class()}) {
    // Starting from nil, NextEnumValue moves the pointer to the first value of the list, then to
    // the next, and answers false after the last. The list owns these atoms; the loop only looks
    // at them.
    for (const TAtomValue* value = nullptr; NextEnumValue(cls, value);) {
      auto atom = cls->Create();
      atom->SetText(value->GetText());
      EXPECT_TRUE(atom->Equals(value)) << cls->ClassName() << " " << value->GetText();
    }
  }
}

// A failed SetText must leave the atom exactly as it was, null flag and bytes alike, so callers
// may catch the error and go on with the old value.
TEST_F(AtomsTest, TextsThatDoNotReadFailAndChangeNothing) {
  struct Row {
    TAtomClass cls;
    std::string text;
    std::string error;  // empty: the conversion error of the number parser
  };
  // The logic rows show how letters are folded: " MayBe " is reported as trimmed, lower-case
  // "maybe", while "Да" keeps its capital and so does not match "да". Only Latin letters are
  // folded, which is also why "Больше" fails as an operation. Days and months need the exact text,
  // without spaces around it. The two index numbers lie one step outside the accepted range at
  // either end.
  const std::vector<Row> rows = {
      {TAtomLogic::Class(), " MayBe ",
       "Не удалось загрузить значение [TAtomLogic] из строки: maybe / дополнительная информация: Константа "
       "логики не распознана"},
      {TAtomLogic::Class(), "Да",
       "Не удалось загрузить значение [TAtomLogic] из строки: Да / дополнительная информация: Константа "
       "логики не распознана"},
      {TAtomLogic::Class(), "НЕТ",
       "Не удалось загрузить значение [TAtomLogic] из строки: НЕТ / дополнительная информация: Константа "
       "логики не распознана"},
      {TAtomDayOfWeek::Class(), "понедельник", "Неизвестный день недели"},
      {TAtomDayOfWeek::Class(), " Вторник", "Неизвестный день недели"},
      {TAtomMonthOfYear::Class(), "январь", "Неизвестный месяц"},
      {TAtomOperation::Class(), "Больше", "Неизвестная операция"},
      {TAtomOperation::Class(), "", "Неизвестная операция"},
      {TAtomFloat::Class(), "12abc", ""},
      {TAtomFloat::Class(), "1.5,5", ""},
      {TAtomIndex::Class(), "abc", ""},
      {TAtomIndex::Class(), "4294967296", ""},
      {TAtomIndex::Class(), "-2147483649", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls->ClassName() + " \"" + r.text + "\"");
    // Both starting states are tried: from a null atom a failure must not leave a half-made value,
    // and from a filled one it must not clear the value.
    for (bool null_before : {true, false}) {
      auto atom = r.cls->Create();
      // 2 is a number that each kind in the table can hold: true for logic, code 1 for a day,
      // month or operation, since their numeric form counts from 1.
      if (!null_before) atom->SetFloat(2);
      const Bytes before = RawOf(*atom);
      if (r.error.empty()) {
        // The wording of number errors belongs to the parser, so only the exception type is
        // checked here.
        EXPECT_THROW(atom->SetText(r.text), EConvertError);
      } else {
        EXPECT_EQ(ErrorText([&] { atom->SetText(r.text); }), r.error);
      }
      EXPECT_EQ(atom->IsNull(), null_before);
      EXPECT_EQ(RawOf(*atom), before);
    }
  }
}

// "=" and "equal" mean transfer, that is assignment; the comparison for equality is "?=" or
// "isequal". Changing one group into the other would silently change the meaning of stored
// expressions written as text. Latin words match in either case, and the operation's own name is
// accepted too.
TEST_F(AtomsTest, OperationKeywords) {
  const std::vector<std::pair<TOperation, std::vector<std::string>>> table = {
      {doTransfer, {"=", "равно", "equal", "EQUAL"}},
      {doAdd, {"+", "add"}},
      {doSub, {"-", "sub"}},
      {doMul, {"*", "mul"}},
      {doDiv, {"/", "div"}},
      {loAND, {"&", "and", "и"}},
      {loOR, {"|", "or", "или"}},
      {loNOT, {"^", "not", "не"}},
      {coEqual, {"?=", "isequal", "is equal", "coequal"}},
      {coNotEqual, {"?<>", "not isequal", "not is equal"}},
      {coMore, {">", "more", "больше"}},
      {coMoreEqual, {">=", "more equal", "больше или равно", "comoreequal", "CoMoreEqual"}},
      {coLess, {"<", "less", "меньше"}},
      {coLessEqual, {"<=", "less equal", "меньше или равно"}},
      {coInside, {"inside", "INSIDE"}},
  };
  for (const auto& [op, words] : table) {
    for (const std::string& word : words) {
      TAtomOperation atom;
      atom.SetText(word);
      EXPECT_EQ(atom.Value(), op) << word;
    }
  }
}

// Empty is wider than null: an atom holding the zero of its kind is empty although it has a value.
// Thus the first day, the first month, doTransfer, false and character 0 count as empty, while a
// single space does not.
TEST_F(AtomsTest, IsEmptyTable) {
  struct Row {
    std::unique_ptr<TAtomValue> atom;
    bool empty;
  };
  std::vector<Row> rows;
  rows.push_back({TAtomDayOfWeek::CreateFrom(0), true});
  rows.push_back({TAtomDayOfWeek::CreateFrom(1), false});
  rows.push_back({TAtomMonthOfYear::CreateFrom(0), true});
  rows.push_back({TAtomMonthOfYear::CreateFrom(11), false});
  rows.push_back({TAtomOperation::CreateFrom(doTransfer), true});
  rows.push_back({TAtomOperation::CreateFrom(coInside), false});
  rows.push_back({TAtomLogic::CreateFrom(false), true});
  rows.push_back({TAtomLogic::CreateFrom(true), false});
  rows.push_back({TAtomChar::CreateFrom(0), true});
  rows.push_back({TAtomChar::CreateFrom(' '), false});
  rows.push_back({TAtomString::CreateFrom(""), true});
  rows.push_back({TAtomString::CreateFrom(" "), false});
  rows.push_back({TAtomFloat::CreateFrom(0), true});
  rows.push_back({TAtomFloat::CreateFrom(1e-11L), true});  // within the float tolerance
  rows.push_back({TAtomFloat::CreateFrom(1e-9L), false});
  rows.push_back({TAtomIndex::CreateFrom(0), true});
  rows.push_back({TAtomIndex::CreateFrom(1), false});
  // Null atoms are empty too, whatever the kind.
  for (TAtomClass cls : {TAtomLogic::Class(), TAtomChar::Class(), TAtomString::Class(), TAtomFloat::Class(),
                         TAtomIndex::Class()}) {
    rows.push_back({cls->Create(), true});
  }
  for (const Row& r : rows) EXPECT_EQ(r.atom->IsEmpty(), r.empty) << r.atom->DebugText();
  // The static form exists so that a nil pointer can be asked: nil is empty as well.
  EXPECT_TRUE(TAtomValue::IsEmpty(nullptr));
}

// The answer is 0 for less, 1 for equal and 2 for greater, not the usual -1, 0 and 1. Nil sorts
// below any atom and equals nil, so a sort that uses this needs no check of its own.
TEST_F(AtomsTest, CompareWithNil) {
  auto a = TAtomFloat::CreateFrom(1);
  EXPECT_EQ(TAtomValue::Compare(a.get(), nullptr), 2);
  EXPECT_EQ(TAtomValue::Compare(nullptr, a.get()), 0);
  EXPECT_EQ(TAtomValue::Compare(nullptr, nullptr), 1);
  // A null atom is not nil: it compares by the zero it holds.
  auto null_atom = TAtomFloat::Class()->Create();
  EXPECT_EQ(null_atom->Compare(TAtomFloat::CreateFrom(0).get()), 1);
  EXPECT_EQ(null_atom->Compare(nullptr), 2);
}

TEST_F(AtomsTest, ThreeWayComparisonPerKind) {
  struct Row {
    std::unique_ptr<TAtomValue> a, b;
    int result;
  };
  std::vector<Row> rows;
  rows.push_back({TAtomLogic::CreateFrom(false), TAtomLogic::CreateFrom(true), 0});
  rows.push_back({TAtomLogic::CreateFrom(true), TAtomLogic::CreateFrom(true), 1});
  rows.push_back({TAtomChar::CreateFrom(200), TAtomChar::CreateFrom(100), 2});
  rows.push_back({TAtomDayOfWeek::CreateFrom(6), TAtomDayOfWeek::CreateFrom(0), 2});
  rows.push_back({TAtomMonthOfYear::CreateFrom(0), TAtomMonthOfYear::CreateFrom(11), 0});
  rows.push_back({TAtomOperation::CreateFrom(coLess), TAtomOperation::CreateFrom(coLess), 1});
  // Code page 1251 order: "ё" (0xB8) before "а" (0xE0), the reverse of the UTF-8 order; Latin first.
  rows.push_back({TAtomString::CreateFrom("ё"), TAtomString::CreateFrom("а"), 0});
  // Strings compare by code page bytes, without regard to language or case rules: "a" (97) is
  // greater than "A" (65), and a longer string is greater than its own beginning.
  rows.push_back({TAtomString::CreateFrom("Z"), TAtomString::CreateFrom("а"), 0});
  rows.push_back({TAtomString::CreateFrom("abc"), TAtomString::CreateFrom("ab"), 2});
  rows.push_back({TAtomString::CreateFrom("a"), TAtomString::CreateFrom("A"), 2});
  rows.push_back({TAtomFloat::CreateFrom(0.1L + 0.2L), TAtomFloat::CreateFrom(0.3L), 1});
  // The difference of 2e-10 is outside the tolerance, while the rounding error of 0.1 + 0.2 in the
  // row before is inside it.
  rows.push_back({TAtomFloat::CreateFrom(1), TAtomFloat::CreateFrom(1.0000000002L), 0});
  rows.push_back({TAtomFloat::CreateFrom(-LDBL_MAX), TAtomFloat::CreateFrom(LDBL_MAX), 0});
  // Must compare unsigned: taken as a signed number, 0xFFFFFFFF would be -1 and come out less than
  // 1.
  rows.push_back({TAtomIndex::CreateFrom(0xFFFFFFFF), TAtomIndex::CreateFrom(1), 2});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.a->DebugText() + " / " + r.b->DebugText());
    EXPECT_EQ(r.a->Compare(r.b.get()), r.result);
    // Swapping the operands mirrors the answer around 1: 0 becomes 2, 2 becomes 0 and 1 stays.
    // Each row therefore tests both directions, and Equals must agree with the answer 1.
    EXPECT_EQ(r.b->Compare(r.a.get()), 2 - r.result);
    EXPECT_EQ(r.a->Equals(r.b.get()), r.result == 1);
  }
}

TEST_F(AtomsTest, FloatTolerance) {
  EXPECT_TRUE(TAtomFloat::CreateFrom(0.1L + 0.2L)->Equals(TAtomFloat::CreateFrom(0.3L).get()));
  EXPECT_FALSE(TAtomFloat::CreateFrom(1.0L)->Equals(TAtomFloat::CreateFrom(1.0000000002L).get()));
}

// One against two, equal operands and two against one cover the three possible answers of Compare,
// so each operator is fixed completely by its three flags.
TEST_F(AtomsTest, CompareOpTable) {
  auto one = TAtomIndex::CreateFrom(1);
  auto two = TAtomIndex::CreateFrom(2);
  struct Row {
    TOperation op;
    bool less, equal, greater;  // one against two, one against one, two against one
  };
  const Row rows[] = {
      {coEqual, false, true, false},    {coNotEqual, true, false, true}, {coMore, false, false, true},
      {coMoreEqual, false, true, true}, {coLess, true, false, false},    {coLessEqual, true, true, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(one->CompareOp(r.op, two.get()), r.less) << OperationName(r.op);
    EXPECT_EQ(one->CompareOp(r.op, one.get()), r.equal) << OperationName(r.op);
    EXPECT_EQ(two->CompareOp(r.op, one.get()), r.greater) << OperationName(r.op);
  }
  // Operations that are not comparisons must raise an error instead of answering false, which a
  // caller would take for a result.
  for (TOperation op : {doTransfer, doAdd, loNOT, coInside}) {
    EXPECT_EQ(ErrorText([&] { one->CompareOp(op, two.get()); }), "case Operation of: out of range");
  }
}

// There is no conversion between kinds, even where both are numeric. The message names the left
// operand's class first, so swapping the operands swaps the names, and a refused Assign leaves its
// target untouched.
TEST_F(AtomsTest, DifferentKindsDoNotMeet) {
  auto logic = TAtomLogic::CreateFrom(true);
  auto number = TAtomFloat::CreateFrom(1);
  const std::string error = "Ошибка атомарных типов: TAtomLogic и TAtomFloat";
  EXPECT_EQ(ErrorText([&] { logic->Compare(number.get()); }), error);
  EXPECT_EQ(ErrorText([&] { logic->Equals(number.get()); }), error);
  EXPECT_EQ(ErrorText([&] { logic->Assign(number.get()); }), error);
  EXPECT_EQ(ErrorText([&] { number->Compare(logic.get()); }), "Ошибка атомарных типов: TAtomFloat и TAtomLogic");
  EXPECT_TRUE(logic->Value());  // unchanged
  // Nil passes the check.
  EXPECT_FALSE(TAtomValue::Equals(logic.get(), nullptr));
  EXPECT_TRUE(TAtomValue::Equals(nullptr, nullptr));
}

TEST_F(AtomsTest, AtomFromTextChoosesTheKind) {
  struct Row {
    std::string text;
    TAtomClass cls;
    std::string result;
  };
  // The written text may differ from the text read: the date loses its leading zeros, the time
  // gains its seconds and the logic word becomes "true". A text that fits no other kind, the empty
  // one included, becomes a string.
  const std::vector<Row> rows = {
      {"12", TAtomFloat::Class(), "12"},
      {"-3,5", TAtomFloat::Class(), "-3,5"},
      {"01.02.2003", TAtomDate::Class(), "1.2.2003"},
      {"10:20", TAtomTime::Class(), "10:20:0"},
      {" да ", TAtomLogic::Class(), "true"},
      {"false", TAtomLogic::Class(), "false"},
      {"abc", TAtomString::Class(), "abc"},
      {"", TAtomString::Class(), ""},
  };
  for (const Row& r : rows) {
    auto atom = AtomFromText(r.text);
    EXPECT_EQ(atom->ClassType(), r.cls) << r.text;
    EXPECT_EQ(atom->GetText(), r.result) << r.text;
  }
  // A number is chosen for 12abc, which its SetText then refuses; so for a date without leading
  // zeros, which only the number's CanParse (anchored at the start only) accepts.
  for (std::string text : {"12abc", "1.2.2003"}) {
    // CanParse only picks the class; SetText then has to read the whole text. Its error is passed
    // to the caller, and there is no falling back to a string.
    EXPECT_TRUE(TAtomFloat::CanParse(text));
    EXPECT_THROW(AtomFromText(text), EConvertError) << text;
  }
}

// The text "*uid" is a command, not a value: spaces around it are ignored and a new identifier is
// stored instead, a different one at each call. Only lower case works; "*UID" remains ordinary
// text.
TEST_F(AtomsTest, StringUidMakesAGuid) {
  auto atom = TAtomString::Class()->Create();
  atom->SetText("  *uid ");
  TRegExpr guid("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
  EXPECT_TRUE(guid.Exec(atom->GetText())) << atom->GetText();
  auto other = TAtomString::Class()->Create();
  other->SetText("*uid");
  EXPECT_NE(other->GetText(), atom->GetText());
  atom->SetText("*UID");
  EXPECT_EQ(atom->GetText(), "*UID");
}

// Logic counts from 1 like the other enumerated kinds, so false is 1 and true is 2, unlike the raw
// bytes 0 and 1. SetFloat drops the fraction first: 2.9 gives 2 and so true, 1.7 gives 1 and so
// false. 0.5 gives 0, which names no value, so the atom stays null and reads as false.
TEST_F(AtomsTest, LogicNumericForm) {
  EXPECT_EQ(TAtomLogic::CreateFrom(false)->AsFloat(), 1);
  EXPECT_EQ(TAtomLogic::CreateFrom(true)->AsFloat(), 2);
  struct Row {
    long double x;
    bool null_after;
    bool value;
  };
  const Row rows[] = {{2.9L, false, true}, {1.7L, false, false}, {3, true, false}, {0.5L, true, false}, {-2, true, false}};
  for (const Row& r : rows) {
    TAtomLogic atom;
    atom.SetFloat(r.x);
    EXPECT_EQ(atom.IsNull(), r.null_after) << static_cast<double>(r.x);
    EXPECT_EQ(atom.Value(), r.value) << static_cast<double>(r.x);
  }
}

TEST_F(AtomsTest, EnumeratedNumericForms) {
  struct Row {
    TAtomClass cls;
    int32_t index;
    // One less than the index: character index 66 stores byte 65, the letter A, and month 12
    // stores 11.
    uint8_t code;  // the byte SetIndex (index) stores
  };
  const Row rows[] = {
      {TAtomChar::Class(), 1, 0},           {TAtomChar::Class(), 66, 65},         {TAtomChar::Class(), 256, 255},
      {TAtomOperation::Class(), 1, 0},      {TAtomOperation::Class(), 15, 14},   {TAtomDayOfWeek::Class(), 7, 6},
      {TAtomMonthOfYear::Class(), 12, 11},  {TAtomMonthOfYear::Class(), 1, 0},
  };
  for (const Row& r : rows) {
    auto atom = r.cls->Create();
    // The fraction of 0.75 shows that the number is cut and not rounded: 7.75 must give day 7,
    // code 6, whereas rounding would ask for an eighth day.
    atom->SetFloat(r.index + 0.75L);
    auto& e = static_cast<TEnumAtom&>(*atom);
    EXPECT_FALSE(atom->IsNull());
    EXPECT_EQ(e.Code(), r.code) << r.cls->ClassName();
    EXPECT_EQ(e.IndexOf(), r.index);
    EXPECT_EQ(atom->AsFloat(), r.index);
  }
  // Indexes that name no byte change nothing.
  for (TAtomClass cls : {TAtomChar::Class(), TAtomDayOfWeek::Class(), TAtomMonthOfYear::Class(), TAtomOperation::Class()}) {
    // 257 is one past the highest character index. 1e12 does not fit in 32 bits, so the range has
    // to be checked before the number is narrowed, or it could wrap round to a valid index.
    for (long double x : {0.0L, -1.0L, 257.0L, 1e12L}) {
      auto atom = cls->Create();
      atom->SetFloat(x);
      EXPECT_TRUE(atom->IsNull()) << cls->ClassName() << " " << static_cast<double>(x);
    }
  }
  // Not a number has no integer part to cut to, so it raises an error instead of being passed over
  // like an index out of range.
  EXPECT_THROW(TAtomDayOfWeek().SetFloat(std::nanl("")), Exception);
}

TEST_F(AtomsTest, ValueLists) {
  struct Row {
    TAtomClass cls;
    int count;
    std::string first, last;
  };
  const Row rows[] = {
      {TAtomLogic::Class(), 2, "false", "true"},
      {TAtomChar::Class(), 223, "!", "я"},
      {TAtomOperation::Class(), 15, "doTransfer", "coInside"},
      {TAtomDayOfWeek::Class(), 7, "Понедельник", "Воскресенье"},
      {TAtomMonthOfYear::Class(), 12, "Январь", "Декабрь"},
  };
  for (const Row& r : rows) {
    const TIndexList* list = r.cls->ValueList();
    // Stops the test here if there is no list, since the next line reads through the pointer.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), r.count);
    std::vector<std::string> texts;
    // Walks the list a second way: stepping must visit as many atoms as Count reports. For
    // characters that is 256 - 33 = 223, from "!" to "я" (code 255).
    for (const TAtomValue* v = nullptr; NextEnumValue(r.cls, v);) texts.push_back(v->GetText());
    ASSERT_EQ(static_cast<int>(texts.size()), r.count) << r.cls->ClassName();
    EXPECT_EQ(texts.front(), r.first);
    EXPECT_EQ(texts.back(), r.last);
  }
  EXPECT_EQ(TAtomString::Class()->ValueList(), nullptr);
  const TAtomValue* v = TAtomString::CreateFrom("x").release();
  // Keeps the atom under its own pointer because NextEnumValue takes v by reference and may move
  // it; freeing through v could then free the wrong thing. A kind without a list answers false at
  // once, even when given a value to start from.
  std::unique_ptr<const TAtomValue> owner(v);
  EXPECT_FALSE(NextEnumValue(TAtomString::Class(), v));
}

TEST_F(AtomsTest, CharacterValueListRunsThroughEveryCode) {
  // The character list begins at code 33; IndexOf is the code + 1 and is not the list place.
  EXPECT_EQ(TAtomChar::CreateFrom('A')->IndexOf(), 66);
  int expected = 33;
  for (const TAtomValue* v = nullptr; NextEnumValue(TAtomChar::Class(), v); ++expected)
    EXPECT_EQ(static_cast<const TAtomChar*>(v)->Value(), expected);
  // The loop must have run from 33 to 255 and left the counter one past the end; without this
  // check an empty walk would pass unnoticed.
  EXPECT_EQ(expected, 256);
  // A character outside the list steps to the first one.
  auto blank = TAtomChar::CreateFrom(' ');
  const TAtomValue* v = blank.get();
  ASSERT_TRUE(NextEnumValue(TAtomChar::Class(), v));
  EXPECT_EQ(static_cast<const TAtomChar*>(v)->Value(), 33);
}

// A null index still reads as 0, so Value alone cannot tell null from a stored zero; callers that
// care must ask IsNull. Size 0 makes the atom null even though the pointer is valid.
TEST_F(AtomsTest, SetDataAndClearMakeNull) {
  auto atom = TAtomIndex::CreateFrom(7);
  const uint8_t some[4] = {1, 0, 0, 0};
  atom->SetData(some, 0);  // no size means no data
  EXPECT_TRUE(atom->IsNull());
  EXPECT_EQ(atom->Value(), 0u);
  atom->SetData(some, 4);
  EXPECT_EQ(atom->Value(), 1u);
  atom->Clear();
  EXPECT_TRUE(atom->IsNull());
  EXPECT_EQ(atom->Value(), 0u);
}

// A fixed-size kind takes exactly its own size: nine bytes are refused for the ten of a float,
// three for the four of an index. The size is checked before anything is written, so the old value
// survives.
TEST_F(AtomsTest, WrongSizedRawDataIsRefused) {
  auto number = TAtomFloat::CreateFrom(5);
  const uint8_t nine[9] = {};
  EXPECT_EQ(ErrorText([&] { number->SetData(nine, 9); }), "передан некорректный размер данных");
  EXPECT_EQ(number->Value(), 5);
  EXPECT_FALSE(number->IsNull());
  auto index = TAtomIndex::CreateFrom(5);
  EXPECT_EQ(ErrorText([&] { index->SetData(nine, 3); }), "передан некорректный размер данных");
  EXPECT_EQ(index->Value(), 5u);
}

TEST_F(AtomsTest, AssignAndCloneKeepValueAndNullFlag) {
  // The empty string and the null logic atom both have no raw bytes, so comparing bytes alone
  // would not tell empty from null; this is why the null flag is checked separately.
  std::vector<std::unique_ptr<TAtomValue>> atoms;
  atoms.push_back(TAtomString::CreateFrom("текст"));
  atoms.push_back(TAtomString::CreateFrom(""));
  atoms.push_back(TAtomFloat::CreateFrom(-2.5L));
  atoms.push_back(TAtomIndex::CreateFrom(0xFFFFFFFF));
  atoms.push_back(TAtomChar::CreateFrom(0));
  atoms.push_back(TAtomLogic::Class()->Create());
  for (const auto& a : atoms) {
    auto copy = a->Clone();
    EXPECT_EQ(copy->ClassType(), a->ClassType());
    EXPECT_EQ(copy->IsNull(), a->IsNull());
    EXPECT_EQ(copy->GetText(), a->GetText());
    EXPECT_EQ(RawOf(*copy), RawOf(*a));
    // Assign over a different value.
    auto target = a->ClassType()->Create();
    // Gives the target a value first. For the null logic atom it becomes false, not null, so
    // Assign has to carry the null state over and may not simply skip a source without data.
    target->SetFloat(1);
    target->Assign(a.get());
    EXPECT_EQ(target->IsNull(), a->IsNull()) << a->DebugText();
    EXPECT_EQ(RawOf(*target), RawOf(*a));
    // Assigning nil clears the target instead of failing.
    target->Assign(nullptr);
    EXPECT_TRUE(target->IsNull());
  }
  EXPECT_EQ(TAtomValue::Clone(nullptr), nullptr);
}

// For strings, precision is a maximum length in characters, not UTF-8 bytes: three leaves "При",
// which is six bytes in UTF-8. Zero, a negative number or a limit beyond the length changes
// nothing.
TEST_F(AtomsTest, Precision) {
  auto s = TAtomString::CreateFrom("Привет");
  s->ApplyPrecision(3);
  EXPECT_EQ(s->Value(), "При");
  for (int16_t p : {0, -1, 3, 100}) {
    s->ApplyPrecision(p);
    EXPECT_EQ(s->Value(), "При");
  }
  struct Row {
    long double x;
    int16_t places;
    std::string text;
  };
  // For floats, precision is the number of decimals, and halves go away from zero: 0.5 gives 1
  // where rounding to even would give 0. Zero is a real setting here, unlike for strings, and a
  // negative one rounds left of the comma: with -2, 1250 becomes 1300.
  const Row rows[] = {{2.675L, 2, "2,68"}, {-2.675L, 2, "-2,68"}, {0.5L, 0, "1"}, {1250, -2, "1300"}, {1.23456L, 10, "1,23456"}};
  for (const Row& r : rows) {
    auto f = TAtomFloat::CreateFrom(r.x);
    f->ApplyPrecision(r.places);
    EXPECT_EQ(f->GetText(), r.text);
  }
  // Null atoms stay as they are.
  auto null_string = TAtomString::Class()->Create();
  null_string->ApplyPrecision(1);
  EXPECT_TRUE(null_string->IsNull());
  auto null_float = TAtomFloat::Class()->Create();
  null_float->ApplyPrecision(2);
  EXPECT_TRUE(null_float->IsNull());
  // Enumerations and indexes ignore it.
  auto index = TAtomIndex::CreateFrom(123456);
  index->ApplyPrecision(1);
  EXPECT_EQ(index->Value(), 123456u);
}

TEST_F(AtomsTest, DebugTextAndSharedAtoms) {
  EXPECT_EQ(TAtomValue::DebugText(nullptr), "nil");
  EXPECT_EQ(TAtomIndex::CreateFrom(5)->DebugText(), "TAtomIndex: 5");
  EXPECT_FALSE(AtomFalse()->Value());
  EXPECT_TRUE(AtomTrue()->Value());
  EXPECT_EQ(AtomOne()->Value(), 1);
  EXPECT_FALSE(AtomOne()->IsNull());
}

// --- Atom cells ---

TEST_F(AtomsTest, LogicTrueAsAnAtomCell) {
  // The cell's data is the class number in four bytes, lowest first, then the atom's raw bytes.
  // Logic has number 1 and true is the byte 1, hence 1, 0, 0, 0, 1.
  auto atom = TAtomLogic::CreateFrom(true);
  TCellHolder cell(AtomValueToCell(atom.get()));
  EXPECT_EQ(CellType(cell.get()), ctNone);
  const uint8_t* data = CellData(cell.get());
  EXPECT_EQ(Bytes(data, data + CellDataSize(cell.get())), (Bytes{1, 0, 0, 0, 1}));
  auto back = CellToAtomValue(cell.get());
  // Must stop the test on a mismatch, because the cast below is valid only for a logic atom.
  ASSERT_EQ(back->ClassType(), TAtomLogic::Class());
  EXPECT_TRUE(static_cast<TAtomLogic&>(*back).Value());
}

TEST_F(AtomsTest, AtomCellsRoundTrip) {
  struct Row {
    std::unique_ptr<TAtomValue> atom;
    int32_t number;
  };
  // Takes the ends of the ranges: the largest and the smallest float, date 0 and the highest
  // 32-bit date, and the last second of a day, 24 * 3600 - 1 = 86399.
  std::vector<Row> rows;
  rows.push_back({TAtomLogic::CreateFrom(false), 1});
  rows.push_back({TAtomDayOfWeek::CreateFrom(6), 2});
  rows.push_back({TAtomMonthOfYear::CreateFrom(11), 3});
  rows.push_back({TAtomString::CreateFrom("Строка"), 4});
  rows.push_back({TAtomFloat::CreateFrom(-LDBL_MAX), 5});
  rows.push_back({TAtomFloat::CreateFrom(LDBL_TRUE_MIN), 5});
  rows.push_back({TAtomDate::CreateFrom(0), 6});
  rows.push_back({TAtomDate::CreateFrom(0xFFFFFFFF), 6});
  rows.push_back({TAtomTime::CreateFrom(86399), 7});
  // Null atoms write only the four bytes of the number, so the kind survives although there is no
  // value.
  for (TAtomClass cls : {TAtomLogic::Class(), TAtomString::Class(), TAtomFloat::Class(), TAtomDate::Class()})
    rows.push_back({cls->Create(), AtomClassRegistry().NumberOf(cls)});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.atom->ClassName());
    TCellHolder cell(AtomValueToCell(r.atom.get()));
    ASSERT_EQ(CellDataSize(cell.get()), 4 + r.atom->DataSize());
    EXPECT_EQ(static_cast<int32_t>(GetLE32(CellData(cell.get()))), r.number);
    auto back = CellToAtomValue(cell.get());
    EXPECT_EQ(back->ClassType(), r.atom->ClassType());
    EXPECT_EQ(back->IsNull(), r.atom->IsNull());
    EXPECT_EQ(RawOf(*back), RawOf(*r.atom));
  }
}

// An empty string has no bytes to write, so its cell is the same as that of a null string: just
// the number. Reading cannot tell the two apart and answers null, so code that needs the
// difference cannot rely on a cell.
TEST_F(AtomsTest, EmptyStringCellReadsBackNull) {
  auto atom = TAtomString::CreateFrom("");
  EXPECT_FALSE(atom->IsNull());
  EXPECT_EQ(atom->DataSize(), 0);
  TCellHolder cell(AtomValueToCell(atom.get()));
  EXPECT_EQ(CellDataSize(cell.get()), 4);
  auto back = CellToAtomValue(cell.get());
  EXPECT_TRUE(back->IsNull());
  EXPECT_EQ(static_cast<TAtomString&>(*back).Value(), "");
}

TEST_F(AtomsTest, StringCellHoldsCodePage1251) {
  // The temporary atom is gone after this statement while the cell is still read below, so the
  // cell has to hold its own bytes. Four bytes of number and one per letter make six; UTF-8 would
  // need eight.
  TCellHolder cell(AtomValueToCell(TAtomString::CreateFrom("Яё").get()));
  EXPECT_EQ(CellDataSize(cell.get()), 6);
  EXPECT_EQ(CellData(cell.get())[4], 0xDF);
  EXPECT_EQ(CellData(cell.get())[5], 0xB8);
}

// The character kind has no standard number. Writing it does not fail but stores -1, and the error
// appears only when the cell is read, so a missing registration shows up late. Nil passes through
// both ways as nil.
TEST_F(AtomsTest, KindsWithoutNumberAreWrittenAsMinusOne) {
  TCellHolder cell(AtomValueToCell(TAtomChar::CreateFrom('x').get()));
  EXPECT_EQ(static_cast<int32_t>(GetLE32(CellData(cell.get()))), -1);
  EXPECT_EQ(ErrorText([&] { CellToAtomValue(cell.get()); }), "Класс атома не зарегистрирован: -1");
  EXPECT_EQ(AtomValueToCell(nullptr).get(), nullptr);
  EXPECT_EQ(CellToAtomValue(nullptr), nullptr);
}

// The checks go from the outside in: the cell must be of type ctNone and hold at least the four
// bytes of the number, then the number must be registered, then the rest must have the size the
// kind demands.
TEST_F(AtomsTest, MalformedAtomCellsAreRefused) {
  const uint8_t short_data[3] = {1, 0, 0};
  TCellHolder too_short(CellCreate(ctNone, short_data, 3));
  EXPECT_EQ(ErrorText([&] { CellToAtomValue(too_short.get()); }), "Несовпадение типов");
  TCellHolder wrong_type(IntCell(1));
  EXPECT_EQ(ErrorText([&] { CellToAtomValue(wrong_type.get()); }), "Несовпадение типов");
  // Number 5 selects the float; the nine bytes after it, one too few, are zero because the list
  // leaves them out.
  const uint8_t float_short[4 + 9] = {5, 0, 0, 0};
  TCellHolder bad_float(CellCreate(ctNone, float_short, sizeof float_short));
  EXPECT_EQ(ErrorText([&] { CellToAtomValue(bad_float.get()); }), "передан некорректный размер данных");
  const uint8_t date_short[4 + 2] = {6, 0, 0, 0, 1, 2};
  TCellHolder bad_date(CellCreate(ctNone, date_short, sizeof date_short));
  EXPECT_EQ(ErrorText([&] { CellToAtomValue(bad_date.get()); }), "передан некорректный размер данных");
  const uint8_t unknown[4] = {99, 0, 0, 0};
  TCellHolder unknown_cell(CellCreate(ctNone, unknown, 4));
  EXPECT_EQ(ErrorText([&] { CellToAtomValue(unknown_cell.get()); }), "Класс атома не зарегистрирован: 99");
}

TEST_F(AtomsTest, AtomClassRegistry) {
  // A registry of its own, so that the trial number 40 does not stay in the shared one that the
  // other tests use.
  TAtomClassRegistry registry;
  registry.RegisterAtomClass(TAtomChar::Class(), 40);
  // A taken number is refused even for another class, and the first owner keeps it. The refused
  // class remains without a number, and -1 cannot be given out because it is what cells of
  // unregistered kinds carry.
  EXPECT_EQ(ErrorText([&] { registry.RegisterAtomClass(TAtomIndex::Class(), 40); }),
            "Класс уже зарегистрирован под переданной константой");
  EXPECT_EQ(registry.ClassOf(40), TAtomChar::Class());
  EXPECT_EQ(registry.NumberOf(TAtomIndex::Class()), kNoAtomNumber);
  EXPECT_THROW(registry.RegisterAtomClass(TAtomIndex::Class(), -1), EQXException);
  // A cell written through this registry reads back through it.
  TCellHolder cell(AtomValueToCell(TAtomChar::CreateFrom('q').get(), registry));
  EXPECT_EQ(CellToAtomValue(cell.get(), registry)->GetText(), "q");

  // These numbers stand in stored cells. Giving one to another class would make existing cells
  // read back as the wrong kind, so a new kind needs a number that is still free.
  const std::vector<std::pair<int32_t, TAtomClass>> standard = {
      {1, TAtomLogic::Class()}, {2, TAtomDayOfWeek::Class()}, {3, TAtomMonthOfYear::Class()},
      {4, TAtomString::Class()}, {5, TAtomFloat::Class()},    {6, TAtomDate::Class()},
      {7, TAtomTime::Class()},
  };
  for (const auto& [number, cls] : standard) {
    EXPECT_EQ(AtomClassRegistry().ClassOf(number), cls);
    // Tries the shared registry itself; as each attempt is refused, it is unchanged for the tests
    // that follow.
    EXPECT_EQ(ErrorText([&] { RegisterAtomClass(TAtomIndex::Class(), number); }),
              "Класс уже зарегистрирован под переданной константой");
  }
}

}  // namespace
}  // namespace qx
