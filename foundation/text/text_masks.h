// Boolean constants in text and word and file masks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace qx {

// "true", "yes", "y", "1" and "false", "no", "n", "0", trimmed, in any case; anything else raises
// "константа не распознана".
bool ParseBool(std::string_view text);
// "(?i)^" and the mask: ASCII letters and digits as they are, "*" as ".*", every other character
// escaped with a backslash.
void MaskToRegExpr(std::string_view mask, std::string& expression);

// A word mask: the parts between "*" must all occur in the text, in any order.
class TTextMaskMatch : public TObject {
public:
  explicit TTextMaskMatch(std::string_view mask = {}) : mask_(mask) {}
  // A different mask discards the parts.
  void SetMask(std::string_view mask);
  const std::string& Mask() const { return mask_; }
  // True when every part occurs in the lower-cased text; a mask without parts matches everything.
  bool Matches(std::string_view text);

private:
  void MakeParts();

  std::string mask_;
  bool parts_made_ = false;
  std::vector<std::string> parts_;  // lower-cased, empty ones dropped
  std::vector<bool> found_;
};

}  // namespace qx
