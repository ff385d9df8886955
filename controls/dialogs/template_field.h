// TTemplateField: the designer's editor of an input template ("|" kind letter [width] "|" mask "|").
// A check box "Переопределить" turns the field's own template on; an editable combo box offers the
// standard masks of the template's kind. While the override is off the combo shows the inherited
// template's mask, disabled, and the field's template is empty; turning it on again brings back the
// mask last edited.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"

namespace qx {

// Template kinds: 1 string "s", 2 number "n", 3 date "d"; other values offer no masks.
constexpr uint8_t kTemplateString = 1;
constexpr uint8_t kTemplateNumber = 2;
constexpr uint8_t kTemplateDate = 3;

// The standard masks of a kind, in the order offered; empty for another kind.
const std::vector<std::string>& StandardTemplateMasks(uint8_t kind);

// What a template text holds. A text that is empty or does not match gives an empty mask and
// width 0. A number template without a width (or width 0) gets width 1, and the first "." of its
// mask becomes "*", the mask's decimal separator mark.
struct TParsedTemplate {
  std::string Mask;
  int32_t Width = 0;
};
TParsedTemplate ParseTemplate(const std::string& text);

class TTemplateField : public TQXCustomPanel {
  QX_CLASS(TTemplateField, TQXCustomPanel)

public:
  explicit TTemplateField(TComponent* owner);

  TQXComboBox* Combo() const { return combo_; }
  TQXCheckBox* Check() const { return check_; }
  uint8_t Kind() const { return kind_; }
  // Refills the standard masks when the kind changes.
  void SetKind(uint8_t kind);
  int32_t Width() const { return width_; }
  const std::string& InheritedMask() const { return inherited_mask_; }
  const std::string& OwnMask() const { return own_mask_; }
  const std::string& EditedText() const { return edited_text_; }

  // Empty while the override is off; else "|letter[width]|own mask|" with the kind's letter (the
  // letter of the text set last is not kept).
  std::string GetTemplate();
  void SetTemplate(const std::string& text);
  void SetInheritedTemplate(const std::string& text);

  // After a click on the check box and after the combo's text changed or was accepted.
  TNotifyEvent OnChange;

private:
  void UpdateCheck();
  void UpdateState();
  void ComboTextChanged();
  void Changed();

  TQXComboBox* combo_ = nullptr;
  TQXCheckBox* check_ = nullptr;
  std::string inherited_mask_;
  std::string own_mask_;
  std::string edited_text_;
  uint8_t kind_ = 0;
  int32_t width_ = 0;
  int32_t refilling_ = 0;
};

}  // namespace qx
