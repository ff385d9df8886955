/*
 * Installs a static adapter that passes template calls on to the mask engine; finalization takes
 * it out again.
 */
#include "runtime/core/template_service.h"

#include "engine/functionals/template_text.h"
#include "script/masks/template_masks.h"

namespace qx {

namespace {

class TMaskTemplateText : public ITemplateText {
public:
  void ValueToTemplateText(std::string_view value_text, std::string_view template_text, std::string& text) override {
    // The qualifier is needed: the bare name would find this method and recurse.
    qx::ValueToTemplateText(value_text, template_text, text);
  }
};

TMaskTemplateText& MaskTemplateText() {
  static TMaskTemplateText engine;
  return engine;
}

}  // namespace

void TemplateServiceInitialize() { SetTemplateText(&MaskTemplateText()); }

void TemplateServiceFinalize() { SetTemplateText(nullptr); }

}  // namespace qx
