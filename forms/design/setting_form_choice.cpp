/*
 * Adapts a form combo to the form-choice interface of the settings page. Start-up registers a
 * maker; each call of it builds a combo limited to list forms of a class and wraps it in an
 * adapter that passes calls on to it. The caller owns the adapter but not the combo.
 */
#include "forms/design/setting_form_choice.h"

#include <memory>
#include <string>
#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "forms/design/form_select.h"
#include "forms/fields/setting_page.h"
#include "model/forms/form_decls.h"

namespace qx {

namespace {

class TSettingFormCombo : public ISettingFormChoice {
public:
  explicit TSettingFormCombo(const std::string& caption) {
    combo_ = CreateLabelledControl<TFormSelectCombo>(caption, 1);
    combo_->FormType = ftClass;
    combo_->FormKind = fkList;
    combo_->Purpose = 2;
    // The handler captures this adapter and looks up its OnChange at each firing, so the page may
    // set OnChange later.
    combo_->OnChange = [this](TFormSelectCombo*) {
      if (OnChange) OnChange();
    };
  }
  // The combo can outlive this adapter, and its handler would then call through a dangling
  // pointer.
  ~TSettingFormCombo() override { combo_->OnChange = nullptr; }
  TQXCustomPanel* Control() const override { return combo_; }
  void SetClass(std::unique_ptr<TOMTypeAddr> class_addr) override { combo_->SetClass(std::move(class_addr)); }
  void SelectForm(const TOMFormAddr* form_addr) override { combo_->SelectForm(form_addr); }
  const TOMFormAddr* GetSelectedForm() const override { return combo_->GetSelectedForm(); }
  TQXAction* ViewAction() const override { return combo_->ViewAction(); }

private:
  TFormSelectCombo* combo_ = nullptr;  // owned by the page's panel
};

}  // namespace

void SettingFormChoiceInitialize() {
  SetSettingFormChoiceMaker([](const std::string& caption) -> std::unique_ptr<ISettingFormChoice> {
    return std::make_unique<TSettingFormCombo>(caption);
  });
}

void SettingFormChoiceFinalize() { SetSettingFormChoiceMaker(nullptr); }

}  // namespace qx
