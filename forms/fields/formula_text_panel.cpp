/*
 * Wraps one multi-line memo, built once in the constructor, and passes the formula text to and
 * from it unparsed; loading goes through the silent setter.
 */
#include "forms/fields/formula_text_panel.h"

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"

namespace qx {

TFormulaTextPanel::TFormulaTextPanel(TComponent* owner) : TQXCustomPanel(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 5);
  text_edit_ = CreateMemo(true, "", 4);
}

std::string TFormulaTextPanel::GetText() const { return text_edit_->Text()->Text(); }

void TFormulaTextPanel::SetText(const std::string& text) { text_edit_->SetTextSilently(text); }

}  // namespace qx
