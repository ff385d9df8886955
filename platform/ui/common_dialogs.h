// The window system's colour and font dialogs. Each edits a value of its own (Color, Font) that the
// caller sets before Execute and reads after it: Execute answers true for Ok, with the chosen value
// in place, and false for Cancel, with the value as it was. A font keeps its Windows family name
// unless another family was chosen, and its colour, which the font dialog does not offer. Tests
// answer the dialogs through responders instead of showing them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/font.h"

namespace qx {

// CustomColors holds the dialog's custom colours as lines "ColorA=RRGGBB" ... (the letter names the
// slot, the value is a class-library colour in hexadecimal); after Ok it holds all 16 slots the
// window system keeps, "ColorA" to "ColorP". Lines past the sixteenth are not shown.
class TColorDialog {
public:
  TColor Color = 0;
  std::vector<std::string> CustomColors;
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

// The families of the installed screen fonts, in the window system's order (what a font choice
// offers).
std::vector<std::string> ScreenFontNames();

// Answer the dialogs instead of showing them: the responder gets the dialog's value to change and
// answers true for Ok, false for Cancel. Nil: show them.
void SetColorDialogResponder(std::function<bool(TColor& color)> responder);
// The same with the custom-colour lines to read and change; it comes before the plain responder.
void SetColorDialogCustomResponder(std::function<bool(TColor& color, std::vector<std::string>& custom_colors)> responder);
void SetFontDialogResponder(std::function<bool(TFont& font)> responder);

}  // namespace qx
