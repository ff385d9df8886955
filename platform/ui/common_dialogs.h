// The window system's colour and font dialogs. Each edits a value of its own (Color, Font) that the
// caller sets before Execute and reads after it: Execute answers true for Ok, with the chosen value
// in place, and false for Cancel, with the value as it was. A font keeps its Windows family name
// unless another family was chosen, and its colour, which the font dialog does not offer. Tests
// answer the dialogs through responders instead of showing them.
#pragma once

#include <functional>
#include <memory>

#include "platform/font.h"

namespace qx {

class TColorDialog {
public:
  TColor Color = 0;
  bool Execute();
};

class TFontDialog {
public:
  TFontDialog();
  ~TFontDialog();
  TFontDialog(const TFontDialog&) = delete;
  TFontDialog& operator=(const TFontDialog&) = delete;

  // Owned by the dialog; callers Assign into it and from it.
  TFont* Font() const { return font_.get(); }
  bool Execute();

private:
  std::unique_ptr<TFont> font_;
};

// Answer the dialogs instead of showing them: the responder gets the dialog's value to change and
// answers true for Ok, false for Cancel. Nil: show them.
void SetColorDialogResponder(std::function<bool(TColor& color)> responder);
void SetFontDialogResponder(std::function<bool(TFont& font)> responder);

}  // namespace qx
