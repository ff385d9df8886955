// The string tools over outside texts: the input gives the text and the patterns.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text/string_tools.h"
#include "fuzz/fuzz_support.h"
#include "platform/string_list.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 4);
  const std::string text = fuzz::Part(parts, 0);
  const std::string a = fuzz::Part(parts, 1);
  const std::string b = fuzz::Part(parts, 2);
  // The length of the first pattern, not its content, picks the numeric arguments below: n stays
  // in 0..39, so 45 bytes give 5.
  const int n = static_cast<int>(a.size() % 40);
  std::string out;
  fuzz::Guarded([&] { (void)ReplaceAll(text, a, b); });
  fuzz::Guarded([&] { (void)ReplaceAllIgnoreCase(text, a, b); });
  fuzz::Guarded([&] { (void)ReplaceHash(text, b); });
  fuzz::Guarded([&] { (void)RepeatString(a, n); });
  fuzz::Guarded([&] { (void)PosFrom(a, text, n); });
  fuzz::Guarded([&] { (void)IndexOfText(text, {std::string_view(a), std::string_view(b)}); });
  fuzz::Guarded([&] {
    TEnumSubStrRec state;
    // An empty pattern falls back to a comma. The cast through unsigned char keeps a byte such as
    // 0xE9 at 0xE9 where plain char is signed, instead of sign-extending it.
    EnumSubStrInit(text, a.empty() ? U',' : static_cast<char32_t>(static_cast<unsigned char>(a[0])), state);
    for (int i = 0; i < 100000 && EnumSubStrNext(state); ++i) {
    }
  });
  fuzz::Guarded([&] {
    TStringList list;
    SplitByString(text, list, a);
    JoinStrings(&list, b, (n & 1) != 0, out);
  });
  fuzz::Guarded([&] {
    // The unescaper gets the escaper's own output here and the raw text in the next step.
    EscapeChars(text, TCharSet(a), out);
    std::string back;
    UnescapeChars(out, back);
  });
  fuzz::Guarded([&] { UnescapeChars(text, out); });
  fuzz::Guarded([&] {
    EscapeControlChars(text, out);
    std::string back;
    UnescapeControlChars(out, back);
  });
  fuzz::Guarded([&] { UnescapeControlChars(text, out); });
  // The first number runs from -2 to 37, so negative values are covered too.
  fuzz::Guarded([&] { ShortenText(text, n - 2, n % 3, out); });
  // The two low bits of n choose the flags: n = 2 gives false, true.
  fuzz::Guarded([&] { TextBeforeOrAfter(text, a, (n & 1) != 0, (n & 2) != 0, out); });
  fuzz::Guarded([&] {
    int column = 0, line = 0;
    // Positions run from -3 (n = 0) to 270 (n = 39), before the text and past the end of a short
    // one.
    CaretPos(text, n * 7 - 3, column, line);
  });
  fuzz::Guarded([&] { OemToAnsiText(text, out); });
  fuzz::Guarded([&] { SetCRLF(out = text); });
  return 0;
}
