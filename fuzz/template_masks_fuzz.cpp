// Template texts as fields, report fields and functionals keep them in their settings, over value
// texts and typed keys: a template that does not parse, a value that does not fit and text read
// back give the engine's errors, never a crash or a hang; keys typed into the field text keep the
// caret within the text.
//
// Parts: the template, a value, a field text, then the keys (one byte each: 8 Backspace, 2 Delete,
// anything else a character; the next byte the caret, the one after it the selection).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "script/masks/template_masks.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 4);
  const std::string tmpl = fuzz::Part(parts, 0);
  const std::string value = fuzz::Part(parts, 1);
  const std::string field = fuzz::Part(parts, 2);
  const std::string keys = fuzz::Part(parts, 3);
  std::string text;
  fuzz::Guarded([&] { TemplateKind(tmpl); });
  fuzz::Guarded([&] { ValueToTemplateText(value, tmpl, text); });
  fuzz::Guarded([&] { TemplateToValueText(field, tmpl, text); });
  fuzz::Guarded([&] {
    std::u32string chars = Utf8ToChars(field);
    for (size_t i = 0; i + 2 < keys.size() && i < 3 * 64; i += 3) {
      const auto key = static_cast<unsigned char>(keys[i]);
      int32_t caret = 1 + static_cast<unsigned char>(keys[i + 1]) % (static_cast<int32_t>(chars.size()) + 1);
      const int32_t selected = static_cast<unsigned char>(keys[i + 2]) % 4;
      const std::u32string before = chars;
      TemplateTypeChar(tmpl, chars, key >= 0x80 ? U'а' + (key & 0x1F) : key, selected, caret);
      // The caret stays on the text (the one before, when nothing was done).
      const auto longest = static_cast<int32_t>(std::max(before.size(), chars.size()));
      if (caret < 1 || caret > longest + 1) std::abort();
      TemplateCheckText(tmpl, chars, caret);
    }
  });
  return 0;
}
