/*
 * Reads Boolean words, turns a "*" mask into a regular expression, and tests text against the
 * parts of a word mask, which are split at the first match and kept until the mask changes.
 */
#include "foundation/text/text_masks.h"

#include <cctype>

#include "foundation/cells/errors.h"
#include "platform/codepage.h"
#include "platform/ansi_text.h"
#include "platform/sysutils.h"

namespace qx {

bool ParseBool(std::string_view text) {
  const std::string t = Trim(AnsiLowerCase(text));
  if (t == "true" || t == "yes" || t == "y" || t == "1") return true;
  if (t == "false" || t == "no" || t == "n" || t == "0") return false;
  RaiseError("константа не распознана");
}

// The mask "a*.txt" gives "(?i)^a.*\.txt". The result grows in a local, so mask may be a view of
// expression itself.
void MaskToRegExpr(std::string_view mask, std::string& expression) {
  std::string out = "(?i)^";
  size_t pos = 0;
  while (pos < mask.size()) {
    const size_t begin = pos;
    const char32_t ch = Utf8Decode(mask, pos);
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (ch == '*') {
      out += ".*";
    } else {
      if (!plain) out += '\\';
      out.append(mask, begin, pos - begin);
    }
  }
  expression = std::move(out);
}

void TTextMaskMatch::SetMask(std::string_view mask) {
  if (mask == mask_) return;
  mask_.assign(mask);
  parts_made_ = false;
  parts_.clear();
  found_.clear();
}

// "ab**cd*" gives "ab" and "cd".
void TTextMaskMatch::MakeParts() {
  const std::string lower = AnsiLowerCase(mask_);
  size_t from = 0;
  while (from <= lower.size()) {
    size_t star = lower.find('*', from);
    if (star == std::string::npos) star = lower.size();
    if (star > from) parts_.push_back(lower.substr(from, star - from));
    from = star + 1;
  }
  found_.assign(parts_.size(), false);
  parts_made_ = true;
}

bool TTextMaskMatch::Matches(std::string_view text) {
  if (!parts_made_) MakeParts();
  const std::string lower = AnsiLowerCase(text);
  bool all = true;
  // Each part is searched from the start of the text, so "ab*bc" matches "abc". There is no early
  // exit, because found_ takes an answer for every part.
  for (size_t i = 0; i < parts_.size(); ++i) {
    found_[i] = lower.find(parts_[i]) != std::string::npos;
    all = all && found_[i];
  }
  return all;
}

}  // namespace qx
