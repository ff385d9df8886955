/*
 * Edits a template written as a kind letter, an optional width and a mask between bars, where the
 * field's own mask can override an inherited one. ParseTemplate takes the text apart and
 * GetTemplate builds it again. The check box chooses between the two masks, and edited_text_ keeps
 * the typed mask while the box is off. Both masks share width_, so the setter called last decides
 * it.
 */
#include "controls/dialogs/template_field.h"

#include "controls/dialogs/layout_builder.h"
#include "platform/format.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"

namespace qx {

// The lists are function statics, so the returned reference stays valid after the call. An unknown
// kind gets an empty list.
const std::vector<std::string>& StandardTemplateMasks(uint8_t kind) {
  static const std::vector<std::string> none;
  static const std::vector<std::string> strings = {"*", "###-######", "000\\.000\\.000\\.000"};
  static const std::vector<std::string> numbers = {"@999999999990*999999", "@999 999 999 990*00",
                                                   "@999999999990.00", "@999 999 999 990", "999 999 999 990"};
  static const std::vector<std::string> dates = {"D.M.CY", "D MM CY", "D.M.CY h:m:s", "h:m:s"};
  switch (kind) {
    case kTemplateString: return strings;
    case kTemplateNumber: return numbers;
    case kTemplateDate: return dates;
    default: return none;
  }
}

TParsedTemplate ParseTemplate(const std::string& text) {
  TParsedTemplate result;
  if (text.empty()) return result;
  try {
    // The mask group is greedy and runs to the last bar, so "|s|a|b|" gives the mask "a|b". Text
    // that does not match leaves an empty mask and width 0.
    TRegExpr expression("^\\|([snd])([0-9]+)?\\|(.*)\\|$");
    if (!expression.Exec(text)) return result;
    std::string mask = expression.Match(3);
    const std::string width = expression.Match(2);
    int32_t w = width.empty() ? 0 : StrToInt(width);
    // A number without a width has its first dot replaced: "|n|@990.00|" gives the mask "@990*00"
    // and width 1. Written back as "|n1|@990*00|", it parses to the same mask again.
    if (expression.Match(1)[0] == 'n' && w == 0) {
      w = 1;
      const size_t dot = mask.find('.');
      if (dot != std::string::npos) mask[dot] = '*';
    }
    result.Mask = std::move(mask);
    result.Width = w;
  } catch (const Exception&) {
    // a width too large for an integer: no template, and no error for the caller
    result = {};
  }
  return result;
}

TTemplateField::TTemplateField(TComponent* owner) : TQXCustomPanel(owner) {
  SetFrameWidth(0);
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 0);
  check_ = CreateCheckBox("", [this](TObject*) {
    // The state is updated first, so a listener that calls GetTemplate from OnChange gets the new
    // result.
    UpdateState();
    Changed();
  });
  check_->SetHint("Переопределить");
  check_->SetShowHint(true);
  check_->SetHorzSizeMode(1);
  check_->TQXCustomPanel::SetVisible(true);

  combo_ = CreateComboBox("", 0, nullptr);
  combo_->SetEditable(true);
  combo_->TQXCustomPanel::SetVisible(true);
  // Typing, choosing a mask from the list, and accepting an edit (flags bit 1) all change the text.
  combo_->TQXEdit::OnChange = [this](TObject*) { ComboTextChanged(); };
  combo_->OnChange = [this](TObject*) { ComboTextChanged(); };
  combo_->OnEditDone = [this](TObject*, uint8_t& flags) {
    if (flags & 2) ComboTextChanged();
  };

  SetVertSizeMode(1);
  UpdateState();
}

void TTemplateField::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  // Clearing the selection empties the combo's text, which is no edit of the mask: the combo shows
  // the field's mask again afterwards.
  ++refilling_;
  combo_->SetSelected(nullptr);
  combo_->Clear();
  --refilling_;
  for (const std::string& mask : StandardTemplateMasks(kind)) combo_->AddItem(mask, "", 0);
  // The own mask survives a change of kind: "|s|###|" becomes "|n1|###|" when the field turns from
  // string to number.
  combo_->SetTextSilently(check_->Checked() ? own_mask_ : inherited_mask_);
}

std::string TTemplateField::GetTemplate() {
  // Also the result while the box is off, since UpdateState clears the own mask then.
  if (own_mask_.empty()) return {};
  std::string letter;
  switch (kind_) {
    case kTemplateString: letter = "s"; break;
    case kTemplateNumber:
      letter = "n";
      // Without a width, ParseTemplate would replace the first dot of the mask on the next read;
      // writing 1 keeps the mask as it is.
      if (width_ == 0) width_ = 1;
      break;
    case kTemplateDate: letter = "d"; break;
    default: return {};
  }
  return Format("|%s%s|%s|", {letter, width_ != 0 ? IntToStr(width_) : std::string(), own_mask_});
}

void TTemplateField::SetTemplate(const std::string& text) {
  const TParsedTemplate parsed = ParseTemplate(text);
  width_ = parsed.Width;
  own_mask_ = parsed.Mask;
  // UpdateState rebuilds the own mask from this text, so a mask typed earlier would come back if
  // it were not replaced here.
  edited_text_ = parsed.Mask;
  // The box has to be set first: UpdateState reads it and clears the own mask when it is off.
  UpdateCheck();
  UpdateState();
}

void TTemplateField::SetInheritedTemplate(const std::string& text) {
  const TParsedTemplate parsed = ParseTemplate(text);
  width_ = parsed.Width;
  inherited_mask_ = parsed.Mask;
  UpdateCheck();
  UpdateState();
}

void TTemplateField::UpdateCheck() {
  // Setting the box from here is no user's click: no reaction.
  TNotifyEvent saved = std::move(check_->OnChange);
  check_->OnChange = nullptr;
  check_->SetChecked(!own_mask_.empty());
  check_->OnChange = std::move(saved);
}

void TTemplateField::UpdateState() {
  if (check_->Checked()) {
    // With nothing typed yet, the override starts as a copy of the inherited mask: inherited
    // "D.M.CY" becomes the own mask and can be edited from there.
    own_mask_ = edited_text_.empty() ? inherited_mask_ : edited_text_;
    combo_->SetTextSilently(own_mask_);
    combo_->SetEnabled(true);
  } else {
    // Only the own mask goes; edited_text_ stays, so ticking the box again brings the typed mask
    // back.
    own_mask_.clear();
    combo_->SetTextSilently(inherited_mask_);
    combo_->SetEnabled(false);
  }
}

void TTemplateField::ComboTextChanged() {
  if (refilling_ > 0 || !check_->Checked()) return;  // the inherited mask shown, not edited
  // An emptied combo leaves the box on but the own mask empty, so GetTemplate returns an empty
  // string until something is typed or UpdateState falls back to the inherited mask.
  edited_text_ = combo_->GetText();
  own_mask_ = edited_text_;
  Changed();
}

void TTemplateField::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace qx
